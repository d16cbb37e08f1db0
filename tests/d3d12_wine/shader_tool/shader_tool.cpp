// Build tool of the D3D12 tests, run under Wine: compiles HLSL test shaders with the platform's
// shader compiler, assembles the compute test shader from its tokens (the compiler here knows no
// read-write resources), and writes every shader's bytes as arrays into one header.
//
//   d3d12_shader_tool OUTPUT.h NAME=PROFILE:FILE.hlsl...
#include "shader_tool/dxbc.h"

#include <windows.h>

#include <d3dcompiler.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace Vesmer::Dxbc;

// out[i] = 3i + 7 for every thread i of 64-thread groups, into the typed buffer u0:
//   dcl_globalFlags refactoringAllowed
//   dcl_uav_typed_buffer (uint,uint,uint,uint) u0
//   dcl_input vThreadID.x
//   dcl_temps 1
//   dcl_thread_group 64, 1, 1
//   imad r0.x, vThreadID.x, l(3), l(7)
//   store_uav_typed u0.xyzw, vThreadID.xxxx, r0.xxxx
//   ret
std::vector<uint32_t> fillProgram() {
    return program(ComputeShaderVersion50, {
        opcodeToken(DCL_GLOBAL_FLAGS, 1, GlobalFlagRefactoringAllowed),
        opcodeToken(DCL_UAV_TYPED, 4, ResourceDimensionBuffer << 11), resourceOperand(UNORDERED_ACCESS_VIEW), 0,
            ReturnTypeUint * 0x1111,
        opcodeToken(DCL_INPUT, 2), maskOperand(INPUT_THREAD_ID, 0x1, false),
        opcodeToken(DCL_TEMPS, 2), 1,
        opcodeToken(DCL_THREAD_GROUP, 4), 64, 1, 1,
        opcodeToken(IMAD, 8), maskOperand(TEMP, 0x1, true), 0, selectOperand(INPUT_THREAD_ID, 0, false),
            scalarImmediate(), 3, scalarImmediate(), 7,
        opcodeToken(STORE_UAV_TYPED, 6), maskOperand(UNORDERED_ACCESS_VIEW, 0xF, true), 0,
            swizzleOperand(INPUT_THREAD_ID, SwizzleX, false), swizzleOperand(TEMP, SwizzleX, true), 0,
        opcodeToken(RET, 1),
    });
}

bool readFile(const std::string &path, std::string &text) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    std::ostringstream contents;
    contents << file.rdbuf();
    text = contents.str();
    return true;
}

void writeArray(std::ostream &out, const std::string &name, const uint8_t *bytes, size_t size) {
    out << "inline constexpr unsigned char " << name << "[] = {";
    for (size_t i = 0; i < size; i++) {
        out << (i % 16 == 0 ? "\n    " : " ") << unsigned(bytes[i]) << ",";
    }
    out << "\n};\n\n";
}

// NAME=PROFILE:FILE: compiles FILE's main for PROFILE and writes it as NAME.
bool compileShader(std::ostream &out, const std::string &argument) {
    const size_t equals = argument.find('=');
    const size_t colon = argument.find(':', equals + 1);
    if (equals == std::string::npos || colon == std::string::npos) {
        fprintf(stderr, "d3d12_shader_tool: \"%s\" is not NAME=PROFILE:FILE.\n", argument.c_str());
        return false;
    }
    const std::string name = argument.substr(0, equals);
    const std::string profile = argument.substr(equals + 1, colon - equals - 1);
    const std::string path = argument.substr(colon + 1);
    std::string source;
    if (!readFile(path, source)) {
        fprintf(stderr, "d3d12_shader_tool: cannot read %s.\n", path.c_str());
        return false;
    }
    ID3DBlob *code = nullptr;
    ID3DBlob *errors = nullptr;
    const HRESULT result = D3DCompile(source.data(), source.size(), path.c_str(), nullptr, nullptr, "main",
        profile.c_str(), 0, 0, &code, &errors);
    if (errors != nullptr) {
        fprintf(stderr, "%.*s\n", int(errors->GetBufferSize()), static_cast<const char *>(errors->GetBufferPointer()));
        errors->Release();
    }
    if (FAILED(result) || code == nullptr) {
        fprintf(stderr, "d3d12_shader_tool: compiling %s failed with error code 0x%lX.\n", path.c_str(),
            static_cast<unsigned long>(result));
        return false;
    }
    writeArray(out, name, static_cast<const uint8_t *>(code->GetBufferPointer()), code->GetBufferSize());
    code->Release();
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        fputs("usage: d3d12_shader_tool OUTPUT.h NAME=PROFILE:FILE.hlsl...\n", stderr);
        return 2;
    }
    std::ostringstream out;
    out << "// Made by d3d12_shader_tool from tests/d3d12_wine/shaders and its own tokens: do not edit.\n"
        << "#pragma once\n\nnamespace Vesmer::D3D12TestShaders {\n\n";
    for (int i = 2; i < argc; i++) {
        if (!compileShader(out, argv[i])) {
            return 1;
        }
    }
    const std::vector<uint8_t> fill = computeContainer(fillProgram());
    writeArray(out, "fillCs", fill.data(), fill.size());
    out << "} // namespace Vesmer::D3D12TestShaders\n";

    std::ofstream file(argv[1], std::ios::binary);
    file << out.str();
    if (!file.flush()) {
        fprintf(stderr, "d3d12_shader_tool: cannot write %s.\n", argv[1]);
        return 1;
    }
    return 0;
}

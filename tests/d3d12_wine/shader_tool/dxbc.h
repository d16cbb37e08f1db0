// Shader containers of the DXBC format as the D3D12 test shaders need them: the container's
// checksum, a container around a shader program and the input and output signature chunks a
// compute shader leaves empty, and the tokens of shader-model 5.0 programs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace Vesmer::Dxbc {

// The checksum stored at bytes 4 to 19 of a container: MD5's rounds over everything after it,
// with the bit count placed as the format places it rather than as MD5 does.
std::array<uint32_t, 4> checksum(const uint8_t *container, size_t size);

// A container of one compute-shader program (its tokens, version and length first) with empty
// input and output signatures, checksum filled in.
std::vector<uint8_t> computeContainer(const std::vector<uint32_t> &program);

// --- Shader-model 5.0 program tokens ------------------------------------------------------------

enum Opcode : uint32_t {
    IMAD = 35,
    RET = 62,
    DCL_INPUT = 95,
    DCL_TEMPS = 104,
    DCL_GLOBAL_FLAGS = 106,
    DCL_THREAD_GROUP = 155,
    DCL_UAV_TYPED = 156,
    STORE_UAV_TYPED = 164,
};

enum OperandType : uint32_t {
    TEMP = 0,
    IMMEDIATE32 = 4,
    UNORDERED_ACCESS_VIEW = 30,
    INPUT_THREAD_ID = 32,
};

constexpr uint32_t ComputeShaderVersion50 = (5u << 16) | (5u << 4) | 0u;
constexpr uint32_t GlobalFlagRefactoringAllowed = 1u << 11;
constexpr uint32_t ResourceDimensionBuffer = 1;
constexpr uint32_t ReturnTypeUint = 4;

// An instruction's first token: `controls` are the opcode-specific bits 11 to 23.
constexpr uint32_t opcodeToken(Opcode opcode, uint32_t length, uint32_t controls = 0) {
    return opcode | controls | (length << 24);
}

// Operands of four components. `mask` picks written components (bit 0 x ... bit 3 w);
// `swizzle` gives a source component per slot (0 x ... 3 w, packed two bits each from x);
// `select` picks one component; each with an index of one dimension or none.
uint32_t maskOperand(OperandType type, uint32_t mask, bool indexed);
uint32_t swizzleOperand(OperandType type, uint32_t swizzle, bool indexed);
uint32_t selectOperand(OperandType type, uint32_t component, bool indexed);
// A resource declaration's operand: no components, one index.
uint32_t resourceOperand(OperandType type);
// A one-component immediate operand; the value token follows it.
uint32_t scalarImmediate();

// Swizzles: the same component in every slot, and the identity.
constexpr uint32_t SwizzleX = 0x00;
constexpr uint32_t SwizzleXYZW = 0xE4;

// A program: version and length tokens followed by `instructions`.
std::vector<uint32_t> program(uint32_t version, std::initializer_list<uint32_t> instructions);

} // namespace Vesmer::Dxbc

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shaders/shader_compiler.h"

namespace {

using Vesmer::RenderShaderFormat;
using Vesmer::ShaderCompileResult;
using Vesmer::ShaderCompiler;

TEST(ShaderCompiler, LinuxHasNoTextCompiler) {
    testing::internal::CaptureStderr();
    EXPECT_TRUE(Vesmer::loadDynamicLibraries()) << "set-up must go on without the compiler";
    ShaderCompiler compiler;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    const std::vector<uint8_t> library = {1, 2, 3, 4};
    const Vesmer::ShaderLinkLibrary libraries[] = {{library, "RasterPSEntry"}, {library, "RasterPSLibrary"}};
    struct Row {
        const char* what;
        std::function<ShaderCompileResult()> call;
    };
    const Row rows[] = {
        {"compile to DXIL", [&] { return compiler.compile("float4 main() : SV_Target { return 0; }", "PSMain", "lib_6_3", RenderShaderFormat::DXIL); }},
        {"compile to SPIR-V", [&] { return compiler.compile("", "VSMain", "vs_6_3", RenderShaderFormat::SPIRV); }},
        {"link", [&] { return compiler.link("PSMain", "ps_6_3", libraries, RenderShaderFormat::DXIL); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        testing::internal::CaptureStderr();
        const ShaderCompileResult result = row.call();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "[vesmer] shader compiler not available on this platform\n");
        EXPECT_FALSE(result.succeeded());
        EXPECT_TRUE(result.blob.empty());
        EXPECT_EQ(result.error, "Shader compilation error: shader compiler not available on this platform");
    }
}

}  // namespace

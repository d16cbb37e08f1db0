#include "shaders/shader_compiler.h"

#include <cstdio>

namespace Vesmer {

namespace {

// No compiler for generated shader text exists on this platform. Vulkan does not need one:
// its specialised shaders come from prebuilt SPIR-V through the renderer's own specializer.
constexpr const char *Unavailable = "shader compiler not available on this platform";

ShaderCompileResult unavailable() {
    fprintf(stderr, "[vesmer] %s\n", Unavailable);
    return {{}, std::string("Shader compilation error: ") + Unavailable};
}

} // namespace

bool loadDynamicLibraries() {
    // Nothing to load here, and the application's set-up goes on without a text compiler.
    return true;
}

ShaderCompiler::ShaderCompiler() = default;

ShaderCompiler::~ShaderCompiler() = default;

ShaderCompileResult ShaderCompiler::compile(std::string_view, std::string_view, std::string_view,
    RenderShaderFormat) const {
    return unavailable();
}

ShaderCompileResult ShaderCompiler::link(std::string_view, std::string_view, std::span<const ShaderLinkLibrary>,
    RenderShaderFormat) const {
    return unavailable();
}

} // namespace Vesmer

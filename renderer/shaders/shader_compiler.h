// Compiles generated shader text and links shader libraries, for the backend that builds its
// specialised shaders from text. One compiler exists, owned by the shader cache and shared by
// its shader threads. Failures are results, never exceptions: a shader thread reports the
// message and goes on.
#pragma once

#include "rhi/render_enums.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Vesmer {

// Loads the shader compiler's libraries; false when a required one is missing, and the
// application's set-up then gives up. Runs once, on the application's thread, before any
// ShaderCompiler exists.
bool loadDynamicLibraries();

struct ShaderCompileResult {
    std::vector<uint8_t> blob; // the compiled or linked shader; empty on failure
    std::string error;         // empty on success, else "Shader compilation error: " and the reason

    bool succeeded() const { return error.empty(); }
};

// One input of a link: a compiled library and the name it is registered under.
struct ShaderLinkLibrary {
    std::span<const uint8_t> blob;
    std::string_view name;
};

class ShaderCompiler {
public:
    ShaderCompiler();
    ~ShaderCompiler();
    ShaderCompiler(const ShaderCompiler &) = delete;
    ShaderCompiler &operator=(const ShaderCompiler &) = delete;

    // Both may run on several shader threads at once.
    ShaderCompileResult compile(std::string_view source, std::string_view entryPoint, std::string_view targetProfile,
        RenderShaderFormat format) const;
    ShaderCompileResult link(std::string_view entryPoint, std::string_view targetProfile,
        std::span<const ShaderLinkLibrary> libraries, RenderShaderFormat format) const;
};

} // namespace Vesmer

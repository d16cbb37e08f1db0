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

// One library of the DirectX shader compiler, by file name, loaded from the program's folder.
struct DynamicLibrary {
    const char *name;
    bool required;
};

// Loads the shader compiler's libraries ("libdxil.so", then "libdxcompiler.so") from the
// program's own folder; they stay loaded for the life of the process. False, with a line on
// standard error, when a required one is missing, and the application's set-up then gives up.
// Neither is required on this platform: only the Direct3D 12 backend, which is not built here,
// compiles shader text, so without them ShaderCompiler answers every call with an error.
// Runs once, on the application's thread, before any ShaderCompiler exists.
bool loadDynamicLibraries();
// The same from a given folder (ending in '/', or empty for the search path) and list, in
// order: the first required library that fails stops the loading.
bool loadDynamicLibraries(const std::string &folder, std::span<const DynamicLibrary> libraries);
// The folder of the program at `path` as read from the system, `length` being what the read
// answered into a buffer of `capacity` characters: false when the read failed (0) or filled the
// buffer (the path may be cut); else the part up to and including the last '/'.
bool programFolder(const char *path, size_t length, size_t capacity, std::string &folder);
// For tests: compilers made afterwards find no library, as before any was loaded (the loaded
// ones stay in the process).
void forgetDynamicLibraries();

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

namespace dxc {
class Compiler;
class Utils;
}

class ShaderCompiler {
public:
    // Makes the compiler's compiler and utility objects with the loaded library; a line on
    // standard error says which could not be made.
    ShaderCompiler();
    ~ShaderCompiler();
    ShaderCompiler(const ShaderCompiler &) = delete;
    ShaderCompiler &operator=(const ShaderCompiler &) = delete;

    // Both may run on several shader threads at once.
    ShaderCompileResult compile(std::string_view source, std::string_view entryPoint, std::string_view targetProfile,
        RenderShaderFormat format) const;
    ShaderCompileResult link(std::string_view entryPoint, std::string_view targetProfile,
        std::span<const ShaderLinkLibrary> libraries, RenderShaderFormat format) const;

    // The compile arguments for a format and target profile; empty for a format that cannot be
    // compiled to.
    static std::vector<std::wstring> compileArguments(RenderShaderFormat format, std::string_view targetProfile);

private:
    dxc::Compiler *m_compiler = nullptr;
    dxc::Utils *m_utils = nullptr;
    void *m_createInstance = nullptr;
};

} // namespace Vesmer

/*
 * Loads the DirectX shader compiler at run time and uses it to turn shader text, or already
 * compiled libraries, into shader blobs. The loader leaves the library's entry point in a
 * file-wide pointer, and the ShaderCompiler constructor reads it to make its own objects, so
 * loading has to come before construction: a compiler made earlier answers each later call with an
 * error. Compiling and linking both wrap their inputs as blobs, run the library and pass its
 * result object to one helper that extracts the bytes or the message. Failures are printed to
 * standard error and returned as results.
 */
#include "shaders/shader_compiler.h"

#include "shaders/hlsl/dxc_api.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Vesmer {

namespace {

// Without the compiler's library no text can be compiled. Vulkan does not need it: its
// specialised shaders come from prebuilt SPIR-V through the renderer's own specializer.
constexpr const char *Unavailable = "shader compiler not available on this platform";

// The libraries in load order. The compiler library finds the validator beside itself.
constexpr DynamicLibrary Libraries[] = {{"libdxil.so", false}, {"libdxcompiler.so", false}};
// The longest program path accepted is 519 bytes, since a read that fills the buffer is taken as
// cut.
constexpr size_t PathCapacity = 520;

// The loaded compiler's entry point; null until loaded. Written once on the application's
// thread before any compiler exists.
dxc::CreateInstance g_createInstance = nullptr;

// The fixed prefix keeps the error text non-empty even when the reason is empty, so succeeded()
// stays false for every result made here.
ShaderCompileResult failure(const std::string &reason) {
    fprintf(stderr, "[vesmer] %s\n", reason.c_str());
    return {{}, "Shader compilation error: " + reason};
}

std::string hex(dxc::HResult result) {
    char text[16];
    // The step through uint32_t stops sign extension where unsigned long has 64 bits: -2147467259
    // prints as 0x80004005, not 0xFFFFFFFF80004005. Ten characters and the zero fit the buffer.
    snprintf(text, sizeof(text), "0x%lX", static_cast<unsigned long>(static_cast<uint32_t>(result)));
    return text;
}

// Names and profiles are ASCII; each byte becomes one wide character.
std::wstring wide(std::string_view text) { return std::wstring(text.begin(), text.end()); }

// Releases a compiler object when it goes out of scope.
template <typename T>
struct Owned {
    T *object = nullptr;
    Owned() = default;
    // A copy would hold the same pointer and release the object a second time.
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
    ~Owned() {
        if (object != nullptr) {
            object->Release();
        }
    }
    // Gives the library the slot to write its new object into. Whatever the slot held is not
    // released first, so pass it only while the owner is empty.
    T **out() { return &object; }
    T *operator->() const { return object; }
};

// The result's blob, or the compiler's message when its status is a failure.
ShaderCompileResult takeResult(dxc::OperationResult *result) {
    dxc::HResult status = 0;
    // Two answers are checked: whether the status could be read at all, and then the status
    // itself, which carries the outcome of the compile or link.
    if (dxc::failed(result->GetStatus(&status)) || dxc::failed(status)) {
        Owned<dxc::BlobEncoding> errors;
        if (dxc::failed(result->GetErrorBuffer(errors.out())) || errors.object == nullptr) {
            return failure("Failed to get shader compiler error");
        }
        const char *text = static_cast<const char *>(errors->GetBufferPointer());
        // A null buffer becomes an empty message; the result still counts as a failure because of
        // the prefix added by failure().
        const std::string message = text != nullptr ? std::string(text, errors->GetBufferSize()) : std::string();
        // The buffer may end in its own terminating zero.
        return failure(message.substr(0, message.find('\0')));
    }
    Owned<dxc::Blob> blob;
    if (dxc::failed(result->GetResult(blob.out())) || blob.object == nullptr) {
        return failure("the shader compiler gave no result");
    }
    // The bytes are copied out because the blob is released when this function returns.
    const auto *bytes = static_cast<const uint8_t *>(blob->GetBufferPointer());
    return {std::vector<uint8_t>(bytes, bytes + blob->GetBufferSize()), {}};
}

} // namespace

// For "/opt/game/viewer" with length 16 the folder is "/opt/game/". A length equal to the capacity
// is refused because readlink cuts a long path without saying so. On false, folder is left as it
// was.
bool programFolder(const char *path, size_t length, size_t capacity, std::string &folder) {
    if (length == 0 || length >= capacity) {
        return false;
    }
    // readlink writes no terminating zero, so the text is bounded by its length alone.
    const std::string_view full(path, length);
    const size_t slash = full.find_last_of('/');
    folder = slash == std::string_view::npos ? std::string() : std::string(full.substr(0, slash + 1));
    return true;
}

// Stopping at a missing required library does not undo earlier work: libraries already loaded stay
// loaded, and an entry point already found stays set.
bool loadDynamicLibraries(const std::string &folder, std::span<const DynamicLibrary> libraries) {
    for (const DynamicLibrary &library : libraries) {
        const std::string path = folder + library.name;
        // RTLD_NOW makes an unresolved symbol fail here rather than at a later call, and
        // RTLD_LOCAL keeps the library's symbols out of the lookups of others. The handle is never
        // closed, so the stored entry point stays valid.
        void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            if (library.required) {
                // dlerror clears its message when read, so it is read once, and it may answer
                // null.
                const char *reason = dlerror();
                fprintf(stderr, "dlopen with path %s failed: %s\n", path.c_str(), reason != nullptr ? reason : "");
                return false;
            }
            continue;
        }
        // A library without this symbol simply stays loaded. When several export it, the last in
        // the list wins, so the order of the list matters.
        if (void *entry = dlsym(handle, "DxcCreateInstance"); entry != nullptr) {
            g_createInstance = reinterpret_cast<dxc::CreateInstance>(entry);
        }
    }
    return true;
}

bool loadDynamicLibraries() {
    char path[PathCapacity];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path));
    std::string folder;
    if (!programFolder(path, length < 0 ? 0 : static_cast<size_t>(length), sizeof(path), folder)) {
        // A path that filled the buffer sets no errno, so ENAMETOOLONG is reported in its place.
        fprintf(stderr, "readlink of /proc/self/exe failed with error code 0x%X\n",
            static_cast<unsigned>(length < 0 ? errno : ENAMETOOLONG));
        return false;
    }
    return loadDynamicLibraries(folder, Libraries);
}

// Compilers that already exist go on working, since each keeps its own copy of the entry point.
void forgetDynamicLibraries() { g_createInstance = nullptr; }

ShaderCompiler::ShaderCompiler() {
    if (g_createInstance == nullptr) {
        return; // compile and link answer that no compiler is loaded
    }
    // link makes its linker through this copy, so it does not depend on the file-wide pointer
    // after construction.
    m_createInstance = reinterpret_cast<void *>(g_createInstance);
    dxc::HResult result = g_createInstance(dxc::CompilerClass, dxc::CompilerInterface, reinterpret_cast<void **>(&m_compiler));
    if (dxc::failed(result) || m_compiler == nullptr) {
        // Cleared so that the destructor does not release whatever a failed call left in the
        // pointer.
        m_compiler = nullptr;
        fprintf(stderr, "DxcCreateInstance(DxcCompiler) failed with error code %s.\n", hex(result).c_str());
        return;
    }
    result = g_createInstance(dxc::UtilsClass, dxc::UtilsInterface, reinterpret_cast<void **>(&m_utils));
    if (dxc::failed(result) || m_utils == nullptr) {
        // The compiler object is kept until destruction, but compile and link need both objects
        // and so answer with the unavailable error.
        m_utils = nullptr;
        fprintf(stderr, "DxcCreateInstance(DxcUtils) failed with error code %s.\n", hex(result).c_str());
    }
}

ShaderCompiler::~ShaderCompiler() {
    if (m_compiler != nullptr) {
        m_compiler->Release();
    }
    if (m_utils != nullptr) {
        m_utils->Release();
    }
}

// The profile is searched for its stage name: "vs_6_0" adds the y inversion, "lib_6_3" adds the
// ray tracing options and "ps_6_0" adds nothing.
std::vector<std::wstring> ShaderCompiler::compileArguments(RenderShaderFormat format, std::string_view targetProfile) {
    switch (format) {
    case RenderShaderFormat::DXIL:
        return {L"-Qstrip_debug", L"-Qstrip_reflect"};
    case RenderShaderFormat::SPIRV: {
        // The layout option makes buffers follow the DirectX packing rules instead of the Vulkan
        // defaults.
        std::vector<std::wstring> arguments = {L"-Qstrip_debug", L"-spirv", L"-fvk-use-dx-layout"};
        if (targetProfile.size() >= 2 && targetProfile.find("vs") != std::string_view::npos) {
            // Vulkan's clip space has y pointing down, so the vertex stage negates the position's
            // y.
            arguments.push_back(L"-fvk-invert-y");
        } else if (targetProfile.size() >= 3 && targetProfile.find("lib") != std::string_view::npos) {
            // SPV_KHR_ray_tracing requires SPIR-V 1.4, so the target environment and the extension
            // go together.
            arguments.push_back(L"-fspv-target-env=vulkan1.1spirv1.4");
            arguments.push_back(L"-fspv-extension=SPV_KHR_ray_tracing");
        }
        return arguments;
    }
    default:
        return {};
    }
}

ShaderCompileResult ShaderCompiler::compile(std::string_view source, std::string_view entryPoint,
    std::string_view targetProfile, RenderShaderFormat format) const {
    if (m_compiler == nullptr || m_utils == nullptr) {
        return failure(Unavailable);
    }
    // Has to come before compileArguments, whose empty list for other formats would otherwise be
    // passed on as a compile without options.
    if (format != RenderShaderFormat::DXIL && format != RenderShaderFormat::SPIRV) {
        return failure("no shader format to compile to");
    }
    Owned<dxc::BlobEncoding> sourceBlob;
    // A pinned blob refers to the caller's bytes without copying them, so the source has to stay
    // alive until the blob is released at the end of this call.
    const dxc::HResult pinned = m_utils->CreateBlobFromPinned(source.data(), static_cast<uint32_t>(source.size()), 0,
        sourceBlob.out());
    if (dxc::failed(pinned) || sourceBlob.object == nullptr) {
        return failure("CreateBlobFromPinned failed with error code " + hex(pinned) + ".");
    }
    const std::vector<std::wstring> arguments = compileArguments(format, targetProfile);
    // These pointers borrow from the argument strings, which must not change or go away before
    // Compile returns.
    std::vector<const wchar_t *> pointers;
    for (const std::wstring &argument : arguments) {
        pointers.push_back(argument.c_str());
    }
    const std::wstring entry = wide(entryPoint);
    const std::wstring profile = wide(targetProfile);
    Owned<dxc::OperationResult> result;
    // No defines and no include handler are passed, so the source text has to be complete in
    // itself.
    const dxc::HResult compiled = m_compiler->Compile(sourceBlob.object, L"", entry.c_str(), profile.c_str(),
        pointers.data(), static_cast<uint32_t>(pointers.size()), nullptr, 0, nullptr, result.out());
    // An error in the shader text still produces a result object, whose status and message
    // takeResult reads. The return code is used only when there is no object.
    if (result.object == nullptr) {
        return failure("Compile failed with error code " + hex(compiled) + ".");
    }
    return takeResult(result.object);
}

ShaderCompileResult ShaderCompiler::link(std::string_view entryPoint, std::string_view targetProfile,
    std::span<const ShaderLinkLibrary> libraries, RenderShaderFormat format) const {
    (void)format; // the libraries decide what is linked
    if (m_compiler == nullptr || m_utils == nullptr) {
        return failure(Unavailable);
    }
    const auto createInstance = reinterpret_cast<dxc::CreateInstance>(m_createInstance);
    // Each call has its own linker, so libraries registered by one thread's link are not seen by
    // another's.
    Owned<dxc::Linker> linker;
    const dxc::HResult created =
        createInstance(dxc::LinkerClass, dxc::LinkerInterface, reinterpret_cast<void **>(linker.out()));
    if (dxc::failed(created) || linker.object == nullptr) {
        return failure("DxcCreateInstance(DxcLinker) failed with error code " + hex(created) + ".");
    }
    std::vector<std::wstring> names;
    for (const ShaderLinkLibrary &library : libraries) {
        Owned<dxc::BlobEncoding> blob;
        const dxc::HResult pinned = m_utils->CreateBlobFromPinned(library.blob.data(),
            static_cast<uint32_t>(library.blob.size()), 0, blob.out());
        if (dxc::failed(pinned) || blob.object == nullptr) {
            return failure("CreateBlobFromPinned failed with error code " + hex(pinned) + ".");
        }
        names.push_back(wide(library.name));
        // Registers the library under the same name that is passed to Link below.
        const dxc::HResult registered = linker->RegisterLibrary(names.back().c_str(), blob.object);
        if (dxc::failed(registered)) {
            return failure("RegisterLibrary failed with error code " + hex(registered) + ".");
        }
    }
    // Collected only after the last name is added: growth of the vector moves the strings, and a
    // short string keeps its characters inside itself, so pointers taken earlier could dangle.
    std::vector<const wchar_t *> pointers;
    for (const std::wstring &name : names) {
        pointers.push_back(name.c_str());
    }
    const std::wstring entry = wide(entryPoint);
    const std::wstring profile = wide(targetProfile);
    Owned<dxc::OperationResult> result;
    const dxc::HResult linked = linker->Link(entry.c_str(), profile.c_str(), pointers.data(),
        static_cast<uint32_t>(pointers.size()), nullptr, 0, result.out());
    if (result.object == nullptr) {
        return failure("Link failed with error code " + hex(linked) + ".");
    }
    return takeResult(result.object);
}

} // namespace Vesmer

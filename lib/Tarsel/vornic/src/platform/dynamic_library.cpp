#include "platform/dynamic_library.h"

#include <dlfcn.h>

namespace vornic::platform {

void* open_library(const std::filesystem::path& absolute_path) {
    // Only absolute paths: a bare name would send the loader through its search path.
    if (!absolute_path.is_absolute()) return nullptr;
    return ::dlopen(absolute_path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* library_symbol(void* library, const char* name) {
    if (!library) return nullptr;
    return ::dlsym(library, name);
}

void close_library(void* library) {
    if (library) ::dlclose(library);
}

}  // namespace vornic::platform

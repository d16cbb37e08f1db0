// Shared libraries that mods bring: opened by absolute path, each keeping its
// own symbols to itself, every reference bound at once.
#pragma once

#include <filesystem>

namespace vornic::platform {

// Null when the file cannot be opened as a library. The path must be absolute.
void* open_library(const std::filesystem::path& absolute_path);
// Null when the library has no such symbol.
void* library_symbol(void* library, const char* name);
void close_library(void* library);

}  // namespace vornic::platform

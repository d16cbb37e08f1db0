#pragma once

// The renderer's platform layer: every operating-system call of the application
// area goes through here, so another platform replaces this header's one source.

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "app/user_configuration.h"

namespace Vesmer {

// The API that Automatic stands for on this platform.
UserConfiguration::GraphicsAPI platformDefaultGraphicsAPI();

// The per-user folder for application data that is not shared between machines
// ($XDG_DATA_HOME, else ~/.local/share). Empty when neither is known, which
// callers treat as "no files".
std::filesystem::path localAppDataFolder();

// Flushes a written file to the disk; false when it cannot be opened or synced.
bool syncFileToDisk(const std::filesystem::path& path);

// Longest thread name the system keeps, in bytes, without the terminator.
inline constexpr size_t MaxThreadNameBytes = 15;

// Names the calling thread; the name must already fit MaxThreadNameBytes.
bool setPlatformThreadName(std::string_view name);

// Sets the calling thread's nice value; raising priority above the default may be
// refused without privileges, which reports false.
bool setPlatformThreadNice(int niceValue);
int platformThreadNice();

} // namespace Vesmer

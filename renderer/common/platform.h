#pragma once

// The renderer's platform layer: every operating-system call of the application
// area goes through here, so another platform replaces this header's one source.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/user_configuration.h"

namespace Vesmer {

// The API that Automatic stands for on this platform.
UserConfiguration::GraphicsAPI platformDefaultGraphicsAPI();

// The per-user folder for application data that is not shared between machines
// ($XDG_DATA_HOME, else ~/.local/share). Empty when neither is known, which
// callers treat as "no files".
std::filesystem::path localAppDataFolder();

// Longest thread name the system keeps, in bytes, without the terminator.
inline constexpr size_t MaxThreadNameBytes = 15;

// Names the calling thread; the name must already fit MaxThreadNameBytes.
bool setPlatformThreadName(std::string_view name);
// The calling thread's name; empty when the system does not tell.
std::string currentPlatformThreadName();

// Sets the calling thread's nice value; raising priority above the default may be
// refused without privileges, which reports false.
bool setPlatformThreadNice(int niceValue);
int platformThreadNice();
// The calling thread's id as the system knows it, for the two calls below.
int platformThreadId();
// The nice value of another thread of this process, and setting it; lowering it
// (raising the thread's priority) may be refused without privileges, which
// reports false.
int platformThreadNiceOf(int threadId);
bool setPlatformThreadNiceOf(int threadId, int niceValue);

// Where `path` really is, links followed, spelled canonically: the whole path resolved by the
// system in one lookup (a path-only open, then the name the descriptor table gives it), where
// the standard library's canonical walk looks up every prefix again, a cost that grows with the
// square of the depth. That walk answers where the descriptor table cannot name the file or no
// descriptor is left. False when the path does not exist or cannot be reached.
bool platformCanonicalPath(const std::filesystem::path& path, std::filesystem::path& canonical);

// What platformReadRegularFile came to.
enum class PlatformFileRead : uint8_t {
    Read,       // content holds the whole file
    NotOpened,  // the open failed (systemError says why)
    NotRegular, // a folder, FIFO, socket or device: never read
    TooLarge,   // more than maxBytes, by its size or by what a read found
    ReadFailed, // a read failed (systemError says why)
};

// Reads the regular file at `path` whole into `content`, when it holds at most `maxBytes`. The
// file is opened without blocking, so a FIFO with no writer (or a device that would wait) is
// answered at once, and its type is checked on the opened descriptor, so the name cannot be
// swapped between the check and the read. A size above the bound is refused unread; otherwise
// at most maxBytes + 1 bytes are read from that descriptor, so a file that grows meanwhile is
// refused as too large rather than read past the bound. content is empty unless Read.
PlatformFileRead platformReadRegularFile(const std::filesystem::path& path, uint64_t maxBytes, std::string& content,
                                         int& systemError);

// A whole file mapped read-only. Every field is empty (fd -1, view null, size 0)
// unless the mapping succeeded.
struct PlatformFileMapping {
    int fd = -1;
    const uint8_t* view = nullptr;
    int64_t size = 0;
};

// Opens the file, reads its size and maps all of it. A failed step prints one
// line naming the call and the system's error text on standard error, releases
// what earlier steps acquired and answers false. An empty file cannot be mapped.
bool platformMapFileReadOnly(const std::filesystem::path& path, PlatformFileMapping& mapping);
// Unmaps and closes what the mapping holds and empties it.
void platformUnmapFile(PlatformFileMapping& mapping);

} // namespace Vesmer

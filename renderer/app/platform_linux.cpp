/*
 * Implements the platform layer with POSIX and Linux calls: folder lookup, file syncing, and the
 * name and nice value of the calling thread. The functions share no state, and failures are not
 * logged but show in the results.
 */
#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "app/platform.h"

namespace Vesmer {

UserConfiguration::GraphicsAPI platformDefaultGraphicsAPI() {
    // Vulkan is the only graphics API this platform offers.
    return UserConfiguration::GraphicsAPI::Vulkan;
}

std::filesystem::path localAppDataFolder() {
    // The base-directory rules ignore relative values.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome != nullptr && dataHome[0] == '/') {
        return std::filesystem::path(dataHome);
    }

    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        // Without a usable HOME the user database decides. pw_dir points into storage that a later
        // getpwuid call may overwrite, so it is copied into the returned path right away.
        const passwd* entry = getpwuid(getuid());
        home = entry != nullptr ? entry->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] != '/') {
        return {};
    }
    return std::filesystem::path(home) / ".local" / "share";
}

bool syncFileToDisk(const std::filesystem::path& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // fsync flushes the file itself, so a fresh read-only descriptor also covers what another
    // stream wrote and closed.
    const bool synced = fsync(fd) == 0;
    close(fd);
    return synced;
}

bool setPlatformThreadName(std::string_view name) {
    if (name.size() > MaxThreadNameBytes) {
        return false;
    }
    // A string_view need not end in a null byte, which pthread_setname_np requires.
    const std::string terminated(name);
    return pthread_setname_np(pthread_self(), terminated.c_str()) == 0;
}

bool setPlatformThreadNice(int niceValue) {
    // On Linux the nice value of a thread id applies to that thread alone.
    const id_t thread = static_cast<id_t>(syscall(SYS_gettid));
    return setpriority(PRIO_PROCESS, thread, niceValue) == 0;
}

int platformThreadNice() {
    const id_t thread = static_cast<id_t>(syscall(SYS_gettid));
    // getpriority returns -1 both for an error and for a real nice value of -1; with errno cleared
    // first, only an error leaves it set.
    errno = 0;
    return getpriority(PRIO_PROCESS, thread);
}

} // namespace Vesmer

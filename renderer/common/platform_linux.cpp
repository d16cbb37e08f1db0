#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "common/platform.h"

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
        const passwd* entry = getpwuid(getuid());
        home = entry != nullptr ? entry->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] != '/') {
        return {};
    }
    return std::filesystem::path(home) / ".local" / "share";
}

bool setPlatformThreadName(std::string_view name) {
    if (name.size() > MaxThreadNameBytes) {
        return false;
    }
    const std::string terminated(name);
    return pthread_setname_np(pthread_self(), terminated.c_str()) == 0;
}

std::string currentPlatformThreadName() {
    char name[MaxThreadNameBytes + 1] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) {
        return {};
    }
    return name;
}

bool setPlatformThreadNice(int niceValue) {
    // On Linux the nice value of a thread id applies to that thread alone.
    return setPlatformThreadNiceOf(platformThreadId(), niceValue);
}

int platformThreadNice() { return platformThreadNiceOf(platformThreadId()); }

int platformThreadId() { return static_cast<int>(syscall(SYS_gettid)); }

int platformThreadNiceOf(int threadId) {
    errno = 0;
    return getpriority(PRIO_PROCESS, static_cast<id_t>(threadId));
}

bool setPlatformThreadNiceOf(int threadId, int niceValue) {
    return setpriority(PRIO_PROCESS, static_cast<id_t>(threadId), niceValue) == 0;
}

bool platformCanonicalPath(const std::filesystem::path& path, std::filesystem::path& canonical) {
    const int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd >= 0) {
        char name[PATH_MAX];
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t length = readlink(link.c_str(), name, sizeof(name));
        close(fd);
        if (length > 0 && static_cast<size_t>(length) < sizeof(name) && name[0] == '/') {
            canonical = std::string(name, static_cast<size_t>(length));
            return true;
        }
    } else if (errno != EMFILE && errno != ENFILE) {
        return false; // missing, a loop, no access: the walk fails as well
    }
    std::error_code error;
    canonical = std::filesystem::canonical(path, error);
    return !error;
}

PlatformFileRead platformReadRegularFile(const std::filesystem::path& path, uint64_t maxBytes, std::string& content,
                                         int& systemError) {
    content.clear();
    systemError = 0;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        systemError = errno;
        return PlatformFileRead::NotOpened;
    }
    struct stat status{};
    if (fstat(fd, &status) != 0) {
        systemError = errno;
        close(fd);
        return PlatformFileRead::ReadFailed;
    }
    if (!S_ISREG(status.st_mode)) {
        close(fd);
        return PlatformFileRead::NotRegular;
    }
    const uint64_t size = status.st_size > 0 ? static_cast<uint64_t>(status.st_size) : 0;
    if (size > maxBytes) {
        close(fd);
        return PlatformFileRead::TooLarge;
    }
    // The size is a first guess: a file that grows meanwhile is read until the bound is passed.
    const uint64_t most = maxBytes + 1;
    content.resize(static_cast<size_t>(size + 1 < most ? size + 1 : most));
    size_t held = 0;
    for (;;) {
        if (held == content.size()) {
            if (held >= most) {
                break;
            }
            content.resize(static_cast<size_t>(std::min<uint64_t>(most, uint64_t(held) * 2 + 65536)));
        }
        const ssize_t got = read(fd, content.data() + held, content.size() - held);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            systemError = errno;
            close(fd);
            content.clear();
            return PlatformFileRead::ReadFailed;
        }
        if (got == 0) {
            break;
        }
        held += static_cast<size_t>(got);
    }
    close(fd);
    content.resize(held);
    if (held > maxBytes) {
        content.clear();
        content.shrink_to_fit();
        return PlatformFileRead::TooLarge;
    }
    return PlatformFileRead::Read;
}

bool platformMapFileReadOnly(const std::filesystem::path& path, PlatformFileMapping& mapping) {
    mapping = PlatformFileMapping();
    // Non-blocking, so that a FIFO at the path cannot stall the caller; it is
    // refused below as not a regular file.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        std::fprintf(stderr, "open for %s failed with error %d (%s).\n", path.string().c_str(), error,
                     std::strerror(error));
        return false;
    }

    struct stat status{};
    if (fstat(fd, &status) != 0) {
        const int error = errno;
        std::fprintf(stderr, "fstat failed with error %d (%s).\n", error, std::strerror(error));
        close(fd);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        std::fprintf(stderr, "%s is not a regular file.\n", path.string().c_str());
        close(fd);
        return false;
    }

    const size_t length = static_cast<size_t>(status.st_size);
    void* view = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
    if (view == MAP_FAILED) {
        const int error = errno;
        std::fprintf(stderr, "mmap failed with error %d (%s).\n", error, std::strerror(error));
        close(fd);
        return false;
    }

    mapping.fd = fd;
    mapping.view = static_cast<const uint8_t*>(view);
    mapping.size = static_cast<int64_t>(status.st_size);
    return true;
}

void platformUnmapFile(PlatformFileMapping& mapping) {
    if (mapping.view != nullptr) {
        munmap(const_cast<uint8_t*>(mapping.view), static_cast<size_t>(mapping.size));
    }
    if (mapping.fd >= 0) {
        close(mapping.fd);
    }
    mapping = PlatformFileMapping();
}

} // namespace Vesmer

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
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

namespace {

// Opens `path` with `flags`: with `followLinks` false through openat2, refusing every link on the
// way (ELOOP), or ENOSYS where the kernel or a sandbox has no openat2 (asked once).
int openPath(const std::filesystem::path& path, int flags, bool followLinks) {
    if (followLinks) {
        return open(path.c_str(), flags);
    }
#ifdef SYS_openat2
    static std::atomic<bool> missing{false};
    if (!missing.load(std::memory_order_relaxed)) {
        open_how how{};
        how.flags = static_cast<uint64_t>(flags);
        how.resolve = RESOLVE_NO_SYMLINKS;
        const long fd = syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof(how));
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) {
            return static_cast<int>(fd);
        }
        // A seccomp filter may answer EPERM for a call it does not know; a plain open of a path
        // cannot fail with EPERM.
        missing.store(true, std::memory_order_relaxed);
    }
#endif
    errno = ENOSYS;
    return -1;
}

} // namespace

PlatformRegularFile::~PlatformRegularFile() {
    if (m_fd >= 0) {
        close(m_fd);
    }
}

PlatformFileRead PlatformRegularFile::open(const std::filesystem::path& path, bool followLinks, int& systemError) {
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    m_size = 0;
    systemError = 0;
    const int fd = openPath(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, followLinks);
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
    // O_NONBLOCK is the only status flag it was opened with: the reads now wait.
    if (fcntl(fd, F_SETFL, 0) != 0) {
        systemError = errno;
        close(fd);
        return PlatformFileRead::ReadFailed;
    }
    m_fd = fd;
    m_size = status.st_size > 0 ? static_cast<uint64_t>(status.st_size) : 0;
    return PlatformFileRead::Read;
}

int64_t PlatformRegularFile::read(void* data, uint64_t count, int& systemError) {
    systemError = 0;
    uint64_t held = 0;
    while (held < count) {
        // One read is held below SSIZE_MAX, as the system requires.
        const size_t ask = static_cast<size_t>(std::min<uint64_t>(count - held, uint64_t(1) << 30));
        const ssize_t got = ::read(m_fd, static_cast<uint8_t*>(data) + held, ask);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            systemError = errno;
            return -1;
        }
        if (got == 0) {
            break;
        }
        held += static_cast<uint64_t>(got);
    }
    return static_cast<int64_t>(held);
}

uint64_t PlatformRegularFile::sizeNow() const {
    struct stat status{};
    if (m_fd < 0 || fstat(m_fd, &status) != 0) {
        return m_size;
    }
    return status.st_size > 0 ? static_cast<uint64_t>(status.st_size) : 0;
}

PlatformFileRead platformReadRegularFile(const std::filesystem::path& path, uint64_t maxBytes, std::string& content,
                                         int& systemError) {
    content.clear();
    PlatformRegularFile file;
    const PlatformFileRead opened = file.open(path, true, systemError);
    if (opened != PlatformFileRead::Read) {
        return opened;
    }
    const uint64_t size = file.size();
    if (size > maxBytes) {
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
        const int64_t got = file.read(content.data() + held, content.size() - held, systemError);
        if (got < 0) {
            content.clear();
            return PlatformFileRead::ReadFailed;
        }
        held += static_cast<size_t>(got);
        if (held < content.size()) {
            break; // the end of the file
        }
    }
    content.resize(held);
    if (held > maxBytes) {
        content.clear();
        content.shrink_to_fit();
        return PlatformFileRead::TooLarge;
    }
    return PlatformFileRead::Read;
}

bool platformFileStatus(const std::filesystem::path& path, bool followLinks, PlatformFileStatus& status,
                        int& systemError) {
    status = PlatformFileStatus();
    systemError = 0;
    struct stat found{};
    if (followLinks) {
        if (stat(path.c_str(), &found) != 0) {
            systemError = errno;
            return false;
        }
    } else {
        // O_PATH opens nothing: no device is touched and a FIFO never waits.
        const int fd = openPath(path, O_PATH | O_CLOEXEC, false);
        if (fd < 0) {
            systemError = errno;
            return false;
        }
        const int result = fstat(fd, &found);
        systemError = result != 0 ? errno : 0;
        close(fd);
        if (result != 0) {
            return false;
        }
    }
    status.regular = S_ISREG(found.st_mode);
    status.size = status.regular && found.st_size > 0 ? static_cast<uint64_t>(found.st_size) : 0;
    return true;
}

namespace {

PlatformEntryType entryTypeOf(mode_t mode) {
    return S_ISREG(mode) ? PlatformEntryType::Regular
        : S_ISDIR(mode)  ? PlatformEntryType::Folder
        : S_ISLNK(mode)  ? PlatformEntryType::Link
                         : PlatformEntryType::Other;
}

} // namespace

bool platformReadFolder(const std::filesystem::path& folder, bool followLink, std::vector<PlatformFolderEntry>& entries,
                        int& systemError) {
    entries.clear();
    systemError = 0;
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        systemError = errno;
        return false;
    }
    DIR* listing = fdopendir(fd);
    if (listing == nullptr) {
        systemError = errno;
        close(fd);
        return false;
    }
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(listing);
        if (entry == nullptr) {
            systemError = errno;
            break;
        }
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) {
            continue;
        }
        PlatformEntryType type = PlatformEntryType::Unknown;
        switch (entry->d_type) {
        case DT_REG: type = PlatformEntryType::Regular; break;
        case DT_DIR: type = PlatformEntryType::Folder; break;
        case DT_LNK: type = PlatformEntryType::Link; break;
        case DT_UNKNOWN: {
            // Some file systems leave the type out of the listing.
            struct stat status{};
            if (fstatat(dirfd(listing), name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
                type = entryTypeOf(status.st_mode);
            }
            break;
        }
        default: type = PlatformEntryType::Other; break;
        }
        entries.push_back({name, type});
    }
    closedir(listing);
    if (systemError != 0) {
        entries.clear();
        return false;
    }
    return true;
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

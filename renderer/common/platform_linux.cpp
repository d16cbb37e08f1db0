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

namespace {

PlatformPathSeams g_pathSeams;

void beforeEachCall() {
    if (g_pathSeams.beforeEachCall != nullptr) {
        g_pathSeams.beforeEachCall(g_pathSeams.context);
    }
}

#ifdef SYS_openat2
// Whether the system has openat2, asked once with a call that no kernel having it accepts (an
// argument size below the first version's): such a kernel answers EINVAL, where a kernel without
// the call, or a sandbox filter that does not know it, answers ENOSYS or EPERM whatever the
// arguments. So an EPERM of a real call is that path's answer (a plain open can be denied too, by
// a file-access policy), never a sign that the call is missing.
bool openat2Present() {
    static const bool present = [] {
        open_how how{};
        const long fd = syscall(SYS_openat2, AT_FDCWD, ".", &how, size_t(0));
        if (fd >= 0) {
            close(static_cast<int>(fd));
            return false;
        }
        return errno == EINVAL;
    }();
    return present;
}

// Set once a real call answers ENOSYS: the call is missing after all, and is not asked again.
std::atomic<bool> g_openat2Missing{false};
#endif

// openat2 with every link refused; -1 with ENOSYS where the system has no openat2.
int openat2RefusingLinks(int base, const char* path, int flags) {
#ifdef SYS_openat2
    if (!g_openat2Missing.load(std::memory_order_relaxed) && openat2Present()) {
        open_how how{};
        how.flags = static_cast<uint64_t>(flags);
        how.resolve = RESOLVE_NO_SYMLINKS;
        beforeEachCall();
        errno = g_pathSeams.openat2Error;
        const long fd = errno != 0 ? -1 : syscall(SYS_openat2, base, path, &how, sizeof(how));
        if (fd >= 0 || errno != ENOSYS) {
            return static_cast<int>(fd);
        }
        if (g_pathSeams.openat2Error == 0) {
            g_openat2Missing.store(true, std::memory_order_relaxed);
        }
    }
#else
    (void)base;
    (void)path;
    (void)flags;
#endif
    errno = ENOSYS;
    return -1;
}

// Where an open that refused to follow `name` (below the folder `at`) failed with ENOTDIR, whether
// that is because `name` is a link, which the caller is told as ELOOP.
int linkOrNotFolder(int at, const char* name) {
    struct stat status{};
    return fstatat(at, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode) ? ELOOP : ENOTDIR;
}

// Opens `path` below `base` with `flags` one component at a time, each folder opened path-only
// relative to the one before without following a link, and the last with `flags` and O_NOFOLLOW:
// a link anywhere answers ELOOP, as openat2 refusing links does. Empty and "." components are
// passed over. Holds two descriptors at most; the work is linear in the path.
int openByComponents(int base, std::string_view path, int flags) {
    int current = base;
    bool owned = false;
    auto fail = [&](int error) {
        if (owned) {
            close(current);
        }
        errno = error;
        return -1;
    };
    if (!path.empty() && path[0] == '/') {
        beforeEachCall();
        current = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (current < 0) {
            return -1;
        }
        owned = true;
    }
    // The next component from `start`, or an empty view where none is left.
    auto next = [&path](size_t& start) {
        while (start < path.size()) {
            const size_t end = std::min(path.find('/', start), path.size());
            const std::string_view component = path.substr(start, end - start);
            start = end + 1;
            if (!component.empty() && component != ".") {
                return component;
            }
        }
        return std::string_view();
    };
    size_t start = 0;
    std::string name(next(start));
    if (name.empty()) {
        name = "."; // the folder itself
    }
    for (;;) {
        const std::string_view following = next(start);
        beforeEachCall();
        if (following.empty()) {
            const int fd = openat(current, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) {
                const int error = errno;
                return fail(error == ENOTDIR && (flags & O_DIRECTORY) != 0 ? linkOrNotFolder(current, name.c_str())
                                                                           : error);
            }
            struct stat status{};
            // A path-only open of a link opens the link itself.
            if ((flags & O_PATH) != 0 && (fstat(fd, &status) != 0 || S_ISLNK(status.st_mode))) {
                close(fd);
                return fail(ELOOP);
            }
            if (owned) {
                close(current);
            }
            return fd;
        }
        const int fd = openat(current, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            return fail(error == ENOTDIR ? linkOrNotFolder(current, name.c_str()) : error);
        }
        if (owned) {
            close(current);
        }
        current = fd;
        owned = true;
        name.assign(following);
    }
}

// Opens `path` below `base` (a descriptor, or AT_FDCWD) with `flags`, every link refused (ELOOP):
// through openat2, or by components where the system has none. A path longer than the system takes
// in one call is opened in parts, each a folder below the one before (links refused in each).
int openRefusingLinks(int base, const std::string& path, int flags) {
    const int fd = openat2RefusingLinks(base, path.c_str(), flags | O_CLOEXEC);
    if (fd >= 0 || (errno != ENOSYS && (errno != ENAMETOOLONG || path.size() < PATH_MAX))) {
        return fd;
    }
    if (errno == ENOSYS) {
        return openByComponents(base, path, flags);
    }
    const size_t cut = path.rfind('/', PATH_MAX - 2);
    if (cut == std::string::npos || cut == 0) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const int folder = openat2RefusingLinks(base, path.substr(0, cut).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return -1;
    }
    const int opened = openRefusingLinks(folder, path.substr(cut + 1), flags);
    const int error = errno;
    close(folder);
    errno = error;
    return opened;
}

constexpr int RegularFileFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

} // namespace

PlatformPathSeams& platformPathSeams() { return g_pathSeams; }

PlatformFolder::~PlatformFolder() { close(); }

PlatformFolder& PlatformFolder::operator=(PlatformFolder&& other) noexcept {
    if (this != &other) {
        close();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

void PlatformFolder::close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool PlatformFolder::openBelow(const PlatformFolder& folder, std::string_view relative, int& systemError) {
    close();
    m_fd = openRefusingLinks(folder.descriptor(), relative.empty() ? std::string(".") : std::string(relative),
                             O_PATH | O_DIRECTORY);
    systemError = m_fd < 0 ? errno : 0;
    return m_fd >= 0;
}

bool PlatformFolder::open(const std::filesystem::path& path, int& systemError) {
    close();
    m_fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    systemError = m_fd < 0 ? errno : 0;
    return m_fd >= 0;
}

PlatformRegularFile::~PlatformRegularFile() {
    if (m_fd >= 0) {
        close(m_fd);
    }
}

PlatformFileRead PlatformRegularFile::open(const std::filesystem::path& path, bool followLinks, int& systemError) {
    release();
    const int fd = followLinks ? ::open(path.c_str(), RegularFileFlags) : openRefusingLinks(AT_FDCWD, path.native(),
                                                                                           RegularFileFlags);
    return adopt(fd, systemError);
}

PlatformFileRead PlatformRegularFile::openBelow(const PlatformFolder& folder, std::string_view relative,
                                                int& systemError) {
    release();
    return adopt(openRefusingLinks(folder.descriptor(), std::string(relative), RegularFileFlags), systemError);
}

void PlatformRegularFile::release() {
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    m_size = 0;
}

PlatformFileRead PlatformRegularFile::adopt(int fd, int& systemError) {
    systemError = 0;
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

bool platformFileStatusBelow(const PlatformFolder& folder, std::string_view relative, PlatformFileStatus& status,
                             int& systemError) {
    status = PlatformFileStatus();
    systemError = 0;
    // O_PATH opens nothing: no device is touched and a FIFO never waits.
    const int fd = openRefusingLinks(folder.descriptor(), std::string(relative), O_PATH);
    if (fd < 0) {
        systemError = errno;
        return false;
    }
    struct stat found{};
    const int result = fstat(fd, &found);
    systemError = result != 0 ? errno : 0;
    close(fd);
    if (result != 0) {
        return false;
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

bool platformLookAt(const PlatformFolder* folder, const std::filesystem::path& path, PlatformEntryType& type,
                    uint64_t& size, int& systemError) {
    struct stat status{};
    beforeEachCall();
    if (fstatat(folder != nullptr ? folder->descriptor() : AT_FDCWD, path.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        systemError = errno;
        return false;
    }
    systemError = 0;
    type = entryTypeOf(status.st_mode);
    size = S_ISREG(status.st_mode) && status.st_size > 0 ? static_cast<uint64_t>(status.st_size) : 0;
    return true;
}

bool platformReadLink(const PlatformFolder* folder, const std::filesystem::path& path, std::string& target,
                      int& systemError) {
    char buffer[PATH_MAX];
    beforeEachCall();
    const ssize_t length = readlinkat(folder != nullptr ? folder->descriptor() : AT_FDCWD, path.c_str(), buffer,
                                      sizeof(buffer));
    if (length < 0) {
        systemError = errno;
        return false;
    }
    if (static_cast<size_t>(length) == sizeof(buffer)) {
        systemError = ENAMETOOLONG; // cut short: no target of a link is that long
        return false;
    }
    systemError = 0;
    target.assign(buffer, static_cast<size_t>(length));
    return true;
}

bool platformReadFolderBelow(const PlatformFolder& folder, std::string_view relative, size_t maxEntries,
                             std::vector<PlatformFolderEntry>& entries, bool& more, int& systemError,
                             PlatformFolder* keep) {
    entries.clear();
    more = false;
    systemError = 0;
    const int fd = openRefusingLinks(folder.descriptor(), relative.empty() ? std::string(".") : std::string(relative),
                                     O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
        systemError = errno;
        return false;
    }
    // The listing is read straight from the descriptor: a directory stream would examine the
    // descriptor again (a status and two flag calls), three system calls for each folder that
    // the open above has settled already. A folder's listing costs its open, its reads (two for a
    // small folder: the second tells the end) and its close.
    alignas(8) char buffer[32768];
    bool done = false;
    while (!done) {
        const long got = syscall(SYS_getdents64, fd, buffer, sizeof(buffer));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            systemError = errno;
            break;
        }
        if (got == 0) {
            break;
        }
        for (long offset = 0; offset < got;) {
            // struct linux_dirent64: inode, offset, record length, type, then the name.
            const char* record = buffer + offset;
            unsigned short length = 0;
            std::memcpy(&length, record + 16, sizeof(length));
            const unsigned char entryType = static_cast<unsigned char>(record[18]);
            const char* name = record + 19;
            offset += length;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) {
                continue;
            }
            if (entries.size() == maxEntries) {
                more = true;
                done = true;
                break;
            }
            PlatformEntryType type = PlatformEntryType::Unknown;
            switch (entryType) {
            case DT_REG: type = PlatformEntryType::Regular; break;
            case DT_DIR: type = PlatformEntryType::Folder; break;
            case DT_LNK: type = PlatformEntryType::Link; break;
            case DT_UNKNOWN: {
                // Some file systems leave the type out of the listing.
                struct stat status{};
                if (fstatat(fd, name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
                    type = entryTypeOf(status.st_mode);
                }
                break;
            }
            default: type = PlatformEntryType::Other; break;
            }
            entries.push_back({name, type});
        }
    }
    if (systemError != 0) {
        close(fd);
        entries.clear();
        more = false;
        return false;
    }
    if (keep != nullptr) {
        keep->close();
        keep->m_fd = fd;
    } else {
        close(fd);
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

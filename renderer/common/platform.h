#pragma once

// The renderer's platform layer: every operating-system call of the application
// area goes through here, so another platform replaces this header's one source.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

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

struct PlatformFolderEntry;

// A folder held open (a path-only descriptor, or a listing's), for paths to be looked up below it. Closed when it
// goes. Its descriptor is only read after open, so threads may look paths up below one folder at once.
class PlatformFolder {
public:
    PlatformFolder() = default;
    PlatformFolder(const PlatformFolder&) = delete;
    PlatformFolder& operator=(const PlatformFolder&) = delete;
    ~PlatformFolder();

    // Takes the other's descriptor, closing its own.
    PlatformFolder& operator=(PlatformFolder&& other) noexcept;

    // Opens the folder at `path`, links on its way followed: false with the system's error.
    bool open(const std::filesystem::path& path, int& systemError);
    // Opens the folder `relative` names below `folder`, every link refused (see below): false
    // with the system's error.
    bool openBelow(const PlatformFolder& folder, std::string_view relative, int& systemError);
    void close();
    bool isOpen() const { return m_fd >= 0; }
    int descriptor() const { return m_fd; }

private:
    friend bool platformReadFolderBelow(const PlatformFolder&, std::string_view, size_t,
                                        std::vector<PlatformFolderEntry>&, bool&, int&, PlatformFolder*);

    int m_fd = -1;
};

// Paths below a PlatformFolder are looked up with every link refused: a link anywhere on the way,
// the last component included, fails the look-up with ELOOP, so a file found is known to be where
// the path spells it, below the folder. The system does that in one call (openat2) where it has it,
// in a few for a path longer than it takes in one call (each part opened below the one before).
// Where openat2 is missing (ENOSYS: an older kernel, a sandbox that does not know the call) the path
// is walked one component at a time from the folder's descriptor, each opened relative to the one
// before without following a link, so nothing is checked and then opened again by name. Any other
// error of openat2 (an EPERM, say) is that look-up's answer alone. Paths are relative, their
// components separated by '/'.

// The seams tests set to reach the walk and the moments between its steps. Set them only while no
// look-up runs; they are never set outside tests.
struct PlatformPathSeams {
    // When not 0, every openat2 call answers this error without asking the system: ENOSYS as
    // where the system has none, another as a refusal of that one path.
    int openat2Error = 0;
    // Called before each open of a path or of one of its components below a folder, each look
    // at an entry (platformLookAt) and each read of a link (platformReadLink).
    void (*beforeEachCall)(void* context) = nullptr;
    void* context = nullptr;
};
PlatformPathSeams& platformPathSeams();

// What platformReadRegularFile came to.
enum class PlatformFileRead : uint8_t {
    Read,       // content holds the whole file
    NotOpened,  // the open failed (systemError says why)
    NotRegular, // a folder, FIFO, socket or device: never read
    TooLarge,   // more than maxBytes, by its size or by what a read found
    ReadFailed, // a read failed (systemError says why)
};

// A regular file open for reading. The open does not block, so a FIFO with no writer (or a device
// that would wait) is answered at once, and the type is checked on the opened descriptor, so the
// name cannot be swapped between the check and the reads. From then on the file is read as any
// file is, each read waiting for its bytes: kept non-blocking, a file system that cannot give the
// bytes at once (one over a network, one in user space) answers EAGAIN, which is no fault of the
// file. Retrying that instead would spin, with nothing to wait on (a regular file always polls
// ready), and any bound on the retries would fail a file that is only slow. Closed when it goes.
class PlatformRegularFile {
public:
    PlatformRegularFile() = default;
    PlatformRegularFile(const PlatformRegularFile&) = delete;
    PlatformRegularFile& operator=(const PlatformRegularFile&) = delete;
    ~PlatformRegularFile();

    // Read when the file is open; NotOpened, NotRegular or ReadFailed (the descriptor could not be
    // examined or set to wait) otherwise, with nothing held. With `followLinks` false a link
    // anywhere on the path fails the open with ELOOP, so a file opened is known to be spelled as
    // the path spells it (looked up as below a PlatformFolder, from the working folder).
    PlatformFileRead open(const std::filesystem::path& path, bool followLinks, int& systemError);
    // The same for `relative` below `folder`, every link refused (see PlatformFolder).
    PlatformFileRead openBelow(const PlatformFolder& folder, std::string_view relative, int& systemError);
    // The size found when it was opened.
    uint64_t size() const { return m_size; }
    // Reads until `count` bytes are in `data` or the file ends: the bytes read, fewer than `count`
    // only at the end; -1 when a read failed (systemError says why).
    int64_t read(void* data, uint64_t count, int& systemError);
    // The size the descriptor gives now; as found when it was opened when it cannot be asked.
    uint64_t sizeNow() const;
    // The descriptor (-1 when none is held), for a look at how it is set.
    int descriptor() const { return m_fd; }

private:
    void release();
    // Takes `fd` (-1 when the open failed, errno telling why) if it is a regular file.
    PlatformFileRead adopt(int fd, int& systemError);

    int m_fd = -1;
    uint64_t m_size = 0;
};

// Reads the regular file at `path` whole into `content`, when it holds at most `maxBytes`, opened
// and read as PlatformRegularFile does. A size above the bound is refused unread; otherwise at
// most maxBytes + 1 bytes are read from that descriptor, so a file that grows meanwhile is refused
// as too large rather than read past the bound. content is empty unless Read.
PlatformFileRead platformReadRegularFile(const std::filesystem::path& path, uint64_t maxBytes, std::string& content,
                                         int& systemError);

// An entry of a folder, of the type its listing gives (Unknown where neither the listing nor a
// look at the entry could tell).
enum class PlatformEntryType : uint8_t { Regular, Folder, Link, Other, Unknown };

// What a path names, looked up once.
struct PlatformFileStatus {
    bool regular = false;
    uint64_t size = 0; // of a regular file
};

// Looks `relative` up once below `folder`, every link refused (see PlatformFolder); false with the
// system's error when it cannot.
bool platformFileStatusBelow(const PlatformFolder& folder, std::string_view relative, PlatformFileStatus& status,
                             int& systemError);

// Looks at the entry `path` names, relative to `folder` (as it is when null), without following a
// link at its end (links on the way to it are followed): its type, and its size when it is a
// regular file. False with the system's error.
bool platformLookAt(const PlatformFolder* folder, const std::filesystem::path& path, PlatformEntryType& type,
                    uint64_t& size, int& systemError);
// The target of the link at `path`, relative to `folder` (as it is when null), as the link holds
// it; false with the system's error (EINVAL when it is no link).
bool platformReadLink(const PlatformFolder* folder, const std::filesystem::path& path, std::string& target,
                      int& systemError);

struct PlatformFolderEntry {
    std::string name;
    PlatformEntryType type = PlatformEntryType::Unknown;
};

// The entries of the folder `relative` names below `folder` ("" for `folder` itself), every link
// refused, but "." and "..", in the listing's order: at most `maxEntries` of them, `more` telling
// whether the listing holds others past those. Read at once: the folder's descriptor is closed
// again before this returns. The types come with the listing; an entry the listing gives none for
// is looked at without following it (relative to the open folder). False with the system's error,
// and no entries, when the folder cannot be opened or read. With `keep` the folder's descriptor is
// not closed but held there (what it held before closed), for paths below it to be looked up from.
bool platformReadFolderBelow(const PlatformFolder& folder, std::string_view relative, size_t maxEntries,
                             std::vector<PlatformFolderEntry>& entries, bool& more, int& systemError,
                             PlatformFolder* keep = nullptr);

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

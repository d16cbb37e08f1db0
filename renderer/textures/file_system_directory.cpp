#include "textures/file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/platform.h"
#include "kalvo/keyed_hash.h"

namespace Vesmer {

namespace fs = std::filesystem;

struct FileSystemDirectory::Root {
    PlatformFolder folder;
    std::string canonical; // the folder's canonical path; "" for the file system's root "/"
};

// The files whose path in the folder holds a '\', as the walks met them: each under its pack path
// (the path read with '\' as '/', in its normal form), with its spelling in the folder. Walks add
// to it while look-ups read it; a look-up asks only once a walk has added something.
struct FileSystemDirectory::Backslashed {
    std::shared_mutex mutex;
    std::atomic<bool> any{false};
    kalvo::KeyedMap<std::string, std::string> spellings;

    // Records `spelling` as the file of the pack path `normal`: false when another spelling
    // already is.
    bool add(const std::string &normal, const std::string &spelling) {
        std::unique_lock<std::shared_mutex> lock(mutex);
        const auto [found, added] = spellings.try_emplace(normal, spelling);
        any.store(true, std::memory_order_release);
        return added || found->second == spelling;
    }

    // The spelling recorded for `normal`; "" for none.
    std::string find(const std::string &normal) {
        if (!any.load(std::memory_order_acquire)) {
            return {};
        }
        std::shared_lock<std::shared_mutex> lock(mutex);
        const auto found = spellings.find(normal);
        return found != spellings.end() ? found->second : std::string();
    }
};

namespace {

fs::path pathFromUtf8(std::string_view text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

// --- Following links, counted -------------------------------------------------------------------

// What following a path's links came to.
enum class Followed : uint8_t {
    File,    // a regular file inside the pack
    NoFile,  // nothing, a folder or something other than a regular file
    Outside, // a place outside the pack, known from the path and the targets alone
    Loop,    // more links than MaxPackLinksFollowed, or a link met again while its target is followed
    Spent,   // more steps than allowed
    Failed,  // a look the system refused (systemError says why)
};

// The steps one following may take, and those it took: `own` steps, then as many as it can draw
// from `shared` (none when null), the pack's allowance for followings that need more.
struct LinkWork {
    uint64_t own;
    std::atomic<uint64_t> *shared = nullptr;
    uint64_t spent = 0;
    bool sharedSpent = false; // the shared allowance could not give what was asked

    // Whether `steps` more may be taken; they are then counted as taken.
    bool charge(uint64_t steps) {
        const uint64_t after = spent + steps;
        const uint64_t need = after <= own ? 0 : after - std::max(spent, own);
        if (need != 0) {
            if (shared == nullptr) {
                return false;
            }
            uint64_t left = shared->load(std::memory_order_relaxed);
            do {
                if (left < need) {
                    sharedSpent = true;
                    return false;
                }
            } while (!shared->compare_exchange_weak(left, left - need, std::memory_order_relaxed));
        }
        spent = after;
        return true;
    }
};

// The steps a look costs whose path has `depth` components for the system to walk.
uint64_t callSteps(uint32_t depth) {
    return PackLinkCallSteps + PackLinkComponentSteps * depth;
}

// Follows `path` from the folder `position` (absolute, canonical, "" for "/"), each link read and
// its target taken in place of it, as the system would, and says where it leads relative to the
// pack's folder `root` (canonical too), looked at through `folder` where it lies below it and
// `folder` is open. `position` holds only folders found to be folders, so a ".." in a target is
// its lexical parent. Nothing outside the pack is looked at: the pack's folder and those above it
// are taken as the folders they are, and a path or target that reaches anywhere else is Outside
// from its text alone, before any look (its link read from inside the pack is the last look made).
// Every component taken and every look counts against `work`; the pieces still
// to take are the path and at most MaxPackLinksFollowed targets, each shorter than a page.
Followed followLinks(const PlatformFolder &folder, const std::string &root, std::string position,
    std::string_view path, LinkWork &work, std::string &canonical, uint64_t &size, int &systemError) {
    struct Piece {
        std::string text;
        size_t next = 0;    // past the end once every component was taken
        std::string origin; // the link (absolute) whose target it is; "" for the path
    };
    std::vector<Piece> pieces;
    pieces.push_back({std::string(path), 0, {}});
    const uint32_t rootDepth = uint32_t(std::count(root.begin(), root.end(), '/'));
    uint32_t depth = uint32_t(std::count(position.begin(), position.end(), '/'));
    uint32_t links = 0;
    auto more = [&pieces] {
        return std::any_of(pieces.begin(), pieces.end(), [](const Piece &piece) { return piece.next <= piece.text.size(); });
    };
    // Whether `position` lies below the pack's folder, and whether it may be looked at from there.
    auto inside = [&] {
        return position.size() > root.size() && position.compare(0, root.size(), root) == 0 &&
            position[root.size()] == '/';
    };
    auto below = [&] { return folder.isOpen() && inside(); };
    // Asks the system about `position`, charged by the components it walks: what `ask` answers, or
    // nothing when the steps are spent.
    auto look = [&](auto ask) -> std::optional<bool> {
        const bool inside = below();
        if (!work.charge(callSteps(inside ? depth - rootDepth : depth))) {
            return std::nullopt;
        }
        return inside ? ask(&folder, pathFromUtf8(std::string_view(position).substr(root.size() + 1)))
                      : ask(nullptr, pathFromUtf8(position.empty() ? std::string_view("/") : std::string_view(position)));
    };
    bool file = false;
    while (!pieces.empty()) {
        Piece &piece = pieces.back();
        if (piece.next > piece.text.size()) {
            pieces.pop_back();
            continue;
        }
        const size_t end = std::min(piece.text.find('/', piece.next), piece.text.size());
        const std::string_view component = std::string_view(piece.text).substr(piece.next, end - piece.next);
        piece.next = end + 1;
        if (!work.charge(1)) {
            return Followed::Spent;
        }
        if (component.empty() || component == ".") {
            continue;
        }
        if (component == "..") {
            if (depth > 0) {
                position.resize(position.rfind('/'));
                depth--;
            }
            continue;
        }
        const size_t parent = position.size();
        position += '/';
        position += component;
        depth++;
        if (!inside()) {
            // The pack's folder and the folders above it are known folders (its path is
            // canonical): taken without a look. Anywhere else is outside the pack, known from the
            // text alone, and never looked at.
            if (position.size() <= root.size() && root.compare(0, position.size(), position) == 0 &&
                (position.size() == root.size() || root[position.size()] == '/')) {
                continue;
            }
            return Followed::Outside;
        }
        PlatformEntryType type = PlatformEntryType::Unknown;
        const std::optional<bool> looked = look([&](const PlatformFolder *at, const fs::path &where) {
            return platformLookAt(at, where, type, size, systemError);
        });
        if (!looked) {
            return Followed::Spent;
        }
        if (!*looked) {
            return systemError == ENOENT || systemError == ENOTDIR ? Followed::NoFile : Followed::Failed;
        }
        if (type == PlatformEntryType::Link) {
            // A link met again while its own target is still being followed (every piece on the
            // stack is) would be met again and again: a loop, known at once.
            if (!work.charge(pieces.size())) {
                return Followed::Spent;
            }
            if (++links > MaxPackLinksFollowed ||
                std::any_of(pieces.begin(), pieces.end(), [&](const Piece &open) { return open.origin == position; })) {
                systemError = ELOOP;
                return Followed::Loop;
            }
            std::string target;
            const std::optional<bool> read = look([&](const PlatformFolder *at, const fs::path &where) {
                return platformReadLink(at, where, target, systemError);
            });
            if (!read) {
                return Followed::Spent;
            }
            if (!*read) {
                return Followed::Failed;
            }
            std::string origin = position;
            position.resize(parent);
            depth--;
            if (target.empty()) {
                return Followed::NoFile;
            }
            if (target[0] == '/') {
                position.clear();
                depth = 0;
            }
            pieces.push_back({std::move(target), 0, std::move(origin)});
            continue;
        }
        if (type == PlatformEntryType::Folder) {
            continue;
        }
        // Anything but a folder ends the path: with more to come, as "file/x" or "file/", it
        // names nothing.
        if (more() || type != PlatformEntryType::Regular) {
            return Followed::NoFile;
        }
        file = true;
        break;
    }
    if (!file) {
        return Followed::NoFile; // a folder
    }
    if (!inside()) {
        return Followed::Outside;
    }
    canonical = position.substr(root.size() + 1);
    return Followed::File;
}

// --- The walk -------------------------------------------------------------------------------------

// Why the walk skipped an entry, one kind of line each.
enum class Skip : uint8_t { TooDeep, Unreadable, BrokenLink, LinkWork, Count };

const char *const SkipKinds[] = {
    "folders whose files would lie too deep",
    "entries that could not be read",
    "links that could not be followed",
    "links not followed once the walk's links had taken their steps",
};

// The lines of one walk of the pack at `pack`: MaxSkippedEntryLines of each kind, each naming the
// entry by its path in the pack, quoted as an archive's lines quote its entries' names, then one
// line counting the rest of the kind when the walk goes.
class SkipLines {
public:
    explicit SkipLines(fs::path pack) : m_pack(std::move(pack)) {}
    SkipLines(const SkipLines &) = delete;
    SkipLines &operator=(const SkipLines &) = delete;
    ~SkipLines() {
        for (size_t kind = 0; kind < size_t(Skip::Count); kind++) {
            if (m_counts[kind] > MaxSkippedEntryLines) {
                std::fprintf(stderr, "[vesmer] texture pack %s: skipped %llu more %s\n", m_pack.c_str(),
                    static_cast<unsigned long long>(m_counts[kind] - MaxSkippedEntryLines), SkipKinds[kind]);
            }
        }
    }

    void report(Skip kind, std::string_view relative, const std::string &why) {
        if (++m_counts[size_t(kind)] <= MaxSkippedEntryLines) {
            std::fprintf(stderr, "[vesmer] texture pack %s: skipped entry %s: %s\n", m_pack.c_str(),
                quotedPackName(relative).c_str(), why.c_str());
        }
    }

private:
    fs::path m_pack;
    uint64_t m_counts[size_t(Skip::Count)] = {};
};

// The traversal of a folder pack: every regular file below the base, links to files included
// while they stay inside the pack; folders are descended into but never yielded, and links to
// folders are not followed. A folder is read whole below the pack's open folder, links refused,
// and closed before the walk goes into it, so the walk holds no descriptor between files, however
// deep the pack. The listing tells each entry's type, so regular files and folders cost no look-up
// of their own; only links (and entries the listing gives no type) are looked at. An entry that
// cannot be read (a link loop, a folder without access) and a folder whose files would lie deeper
// than a pack path may reach are skipped (see SkipLines), and the rest of the pack is still
// traversed, up to the limits' entries and path bytes. Files come in the order of a depth-first
// walk over each folder's listing, a folder's files right after it.
class FileSystemDirectoryIterator final : public FileSystemIteratorImplementation {
public:
    FileSystemDirectoryIterator() = default;
    // A base that cannot be read throws: there is no pack to traverse.
    // `namesFile` tells whether a pack path names a file as the folder spells it.
    FileSystemDirectoryIterator(std::shared_ptr<const FileSystemDirectory::Root> root, const fs::path &baseFolder,
        const PackFolderLimits &limits, std::atomic<uint64_t> *linkSteps,
        std::shared_ptr<FileSystemDirectory::Backslashed> backslashed, std::function<bool(const std::string &)> namesFile)
        : m_walk(std::make_unique<Walk>(baseFolder)), m_root(std::move(root)), m_baseFolder(baseFolder), m_limits(limits),
          m_linkSteps(linkSteps), m_backslashed(std::move(backslashed)), m_namesFile(std::move(namesFile)) {
        Level base;
        int systemError = m_root == nullptr ? ENOENT : 0;
        bool more = false;
        if (m_root == nullptr ||
            !platformReadFolderBelow(m_root->folder, "", remainingEntries(), base.entries, more, systemError)) {
            throw fs::filesystem_error("cannot read the texture pack's folder", baseFolder,
                std::error_code(systemError, std::system_category()));
        }
        m_walk->listed += base.entries.size();
        m_walk->levels.push_back(std::move(base));
        if (more) {
            cut();
        }
        skipToFile();
    }

    const std::string &current() override { return m_current; }

    bool currentIsCanonical() const override { return m_canonical; }

    void increment() override {
        m_walk->levels.back().next++;
        skipToFile();
    }

    bool equals(const FileSystemIteratorImplementation &other) const override {
        const auto *directory = dynamic_cast<const FileSystemDirectoryIterator *>(&other);
        return directory != nullptr && m_walk == directory->m_walk;
    }

private:
    // A folder being walked: its path relative to the base ("" for the base), its entries and the
    // next to look at.
    struct Level {
        std::string relative;
        std::vector<PlatformFolderEntry> entries;
        size_t next = 0;
    };
    // Two iterators are equal only when they are one walk, or both at the end (no walk).
    struct Walk {
        explicit Walk(const fs::path &pack) : lines(pack) {}

        std::vector<Level> levels; // the folders entered, the innermost last
        uint64_t listed = 0;       // entries read from listings
        uint64_t pathBytes = 0;    // of the files yielded
        uint64_t linkSteps = 0;    // spent on links
        bool cut = false;          // a listing was cut at the entries' bound: no folder is entered
        SkipLines lines;
        // The folder of the level `heldLevels` (1 the pack's own; 0 none), held open while the walk
        // goes through its entries without yielding a file, so that its folders are each opened
        // by their one name below it however deep it lies; and the level whose folder the walk
        // entered a folder of last since it yielded a file.
        PlatformFolder held;
        size_t heldLevels = 0;
        size_t enteredFrom = 0;
    };

    uint64_t remainingEntries() const {
        return m_limits.entries - std::min(m_limits.entries, m_walk->listed);
    }

    // One line naming the bound the walk reached.
    void reportBound(const char *what, uint64_t bound) const {
        std::fprintf(stderr,
            "[vesmer] texture pack %s holds more than %llu %s (the bound of a folder pack); its files past "
            "them are left out\n",
            m_baseFolder.c_str(), static_cast<unsigned long long>(bound), what);
    }

    // A listing was cut at the entries' bound: the entries read are still walked, but no further
    // folder is read.
    void cut() {
        reportBound("entries", m_limits.entries);
        m_walk->cut = true;
    }

    // Enters the folder at the current position unless it is too deep or cannot be read: the walk
    // then stands on the folder's first entry, and goes on after the folder once it is done. A
    // folder put in its place as a link since it was listed is not followed.
    void enter(const std::string &relative) {
        if (m_walk->cut) {
            return;
        }
        const size_t depth = m_walk->levels.size(); // components of `relative`
        if (depth >= MaxPackPathComponents) {
            m_walk->lines.report(Skip::TooDeep, relative,
                "its files would lie deeper than " + std::to_string(MaxPackPathComponents) + " path components");
            return;
        }
        Level inner;
        int systemError = 0;
        bool more = false;
        // A folder is opened below the pack's folder by its whole path, or, once the walk enters
        // a second folder of one parent without a file between, below the parent by its name: the
        // parent is opened once more and held while the walk stays in it, and the look-up of
        // each of its folders costs the system one component instead of the whole depth.
        const PlatformFolder *parent = &m_root->folder;
        std::string_view name = relative;
        const Level &outer = m_walk->levels.back();
        if (depth > 1 && m_walk->heldLevels != depth && m_walk->enteredFrom == depth) {
            int heldError = 0;
            m_walk->heldLevels = m_walk->held.openBelow(m_root->folder, outer.relative, heldError) ? depth : 0;
        }
        m_walk->enteredFrom = depth;
        if (depth > 1 && m_walk->heldLevels == depth) {
            parent = &m_walk->held;
            name = name.substr(outer.relative.size() + 1);
        }
        PlatformFolder kept;
        if (!platformReadFolderBelow(*parent, name, remainingEntries(), inner.entries, more, systemError, &kept)) {
            m_walk->lines.report(Skip::Unreadable, relative,
                std::error_code(systemError, std::system_category()).message());
            return;
        }
        m_walk->listed += inner.entries.size();
        inner.relative = relative;
        const bool empty = inner.entries.empty();
        m_walk->levels.push_back(std::move(inner));
        if (!empty) {
            // The walk goes into it: its own folders are opened below it, the parent let go.
            m_walk->held = std::move(kept);
            m_walk->heldLevels = depth + 1;
        }
        if (more) {
            cut();
        }
    }

    // A link at `relative`, in the folder `folder`: whether it leads to a file inside the pack.
    bool follows(const std::string &folder, const std::string &name, const std::string &relative) {
        const std::string spent = "the walk's links took their " + std::to_string(m_limits.walkLinkSteps) + " steps";
        LinkWork work{m_limits.walkLinkSteps - std::min(m_limits.walkLinkSteps, m_walk->linkSteps)};
        if (work.own == 0) {
            m_walk->lines.report(Skip::LinkWork, relative, spent);
            return false;
        }
        std::string canonical;
        uint64_t size = 0;
        int systemError = 0;
        const std::string &root = m_root->canonical;
        const Followed followed = followLinks(m_root->folder, root, folder.empty() ? root : root + "/" + folder, name,
            work, canonical, size, systemError);
        m_walk->linkSteps += work.spent;
        m_linkSteps->fetch_add(work.spent, std::memory_order_relaxed);
        switch (followed) {
        case Followed::File: return true;
        case Followed::NoFile:
        case Followed::Outside: return false; // a link to nowhere or out of the pack is only absent
        case Followed::Spent: m_walk->lines.report(Skip::LinkWork, relative, spent); return false;
        case Followed::Loop:
        case Followed::Failed: break;
        }
        m_walk->lines.report(Skip::BrokenLink, relative, std::error_code(systemError, std::system_category()).message());
        return false;
    }

    // Whether the entry at the current position is a file to yield, its path then current;
    // folders are entered.
    bool standsOnFile() {
        Level &level = m_walk->levels.back();
        const PlatformFolderEntry &entry = level.entries[level.next];
        const std::string relative = level.relative.empty() ? entry.name : level.relative + "/" + entry.name;
        m_canonical = false;
        // A '\\' reads as '/', as in an archive's names and the database's paths: "x\\a.png" is the
        // pack's "x/a.png", and a folder "x\\" holds the files "x/...". A name that no path of the
        // pack can spell ("C:" at the root) is no part of it.
        const bool backslashed = relative.find('\\') != std::string::npos;
        const PackPath kind = normalisePackPath(backslashed ? slashedPackPath(relative) : relative, m_current);
        if (kind != PackPath::File && !(backslashed && kind == PackPath::NoFile)) {
            return false;
        }
        PlatformEntryType type = entry.type;
        if (type == PlatformEntryType::Unknown) {
            uint64_t size = 0;
            int systemError = 0;
            if (!platformLookAt(&m_root->folder, pathFromUtf8(relative), type, size, systemError)) {
                m_walk->lines.report(Skip::Unreadable, relative,
                    std::error_code(systemError, std::system_category()).message());
                return false;
            }
        }
        if (kind != PackPath::File && type != PlatformEntryType::Folder) {
            return false;
        }
        bool file = false;
        switch (type) {
        case PlatformEntryType::Regular:
            // Reached through folders alone: the path is the file's own spelling.
            m_canonical = !backslashed;
            file = true;
            break;
        case PlatformEntryType::Folder: enter(relative); return false;
        case PlatformEntryType::Link: file = follows(level.relative, entry.name, relative); break;
        case PlatformEntryType::Other:
        case PlatformEntryType::Unknown: return false;
        }
        // Of files whose paths read alike, as of an archive's entries, the pack holds one: the file
        // spelled as the path reads, else the first a walk met.
        if (file && backslashed && (m_namesFile(m_current) || !m_backslashed->add(m_current, relative))) {
            return false;
        }
        if (file && m_walk->pathBytes + m_current.size() > m_limits.pathBytes) {
            reportBound("bytes of file paths", m_limits.pathBytes);
            m_walk = nullptr;
            return false;
        }
        m_walk->pathBytes += file ? m_current.size() : 0;
        return file;
    }

    void skipToFile() {
        while (m_walk != nullptr) {
            Level &level = m_walk->levels.back();
            if (level.next == level.entries.size()) {
                if (m_walk->heldLevels == m_walk->levels.size()) {
                    m_walk->held.close();
                    m_walk->heldLevels = 0;
                }
                m_walk->levels.pop_back();
                if (m_walk->levels.empty()) {
                    m_walk = nullptr;
                } else {
                    m_walk->levels.back().next++;
                }
                continue;
            }
            const size_t levels = m_walk->levels.size();
            if (standsOnFile()) {
                // No descriptor is held between files.
                m_walk->held.close();
                m_walk->heldLevels = 0;
                m_walk->enteredFrom = 0;
                return;
            }
            if (m_walk != nullptr && m_walk->levels.size() == levels) {
                level.next++; // not entered
            }
        }
    }

    std::unique_ptr<Walk> m_walk; // null at the end
    std::shared_ptr<const FileSystemDirectory::Root> m_root;
    fs::path m_baseFolder;
    PackFolderLimits m_limits;
    std::atomic<uint64_t> *m_linkSteps = nullptr;
    std::shared_ptr<FileSystemDirectory::Backslashed> m_backslashed;
    std::function<bool(const std::string &)> m_namesFile;
    std::string m_current;    // the file's path relative to the base
    bool m_canonical = false; // whether m_current was reached without a link
};

// The folder at `baseFolder`, opened, with its canonical path; null when either cannot be had.
std::shared_ptr<FileSystemDirectory::Root> openRoot(const fs::path &baseFolder) {
    std::error_code error;
    const fs::path canonical = fs::canonical(baseFolder, error);
    if (error) {
        return nullptr;
    }
    auto root = std::make_shared<FileSystemDirectory::Root>();
    root->canonical = canonical.native() == "/" ? std::string() : canonical.native();
    int systemError = 0;
    root->folder.open(canonical, systemError);
    return root;
}

} // namespace

FileSystemDirectory::FileSystemDirectory(const fs::path &baseFolder, const PackFolderLimits &limits)
    : m_baseFolder(baseFolder), m_limits(limits), m_linkSteps(std::make_shared<std::atomic<uint64_t>>(0)),
      m_sharedLinkSteps(limits.sharedLinkSteps), m_backslashed(std::make_shared<Backslashed>()),
      m_end(std::make_shared<FileSystemDirectoryIterator>()) {
    std::shared_ptr<Root> root = openRoot(baseFolder);
    if (root != nullptr && root->folder.isOpen()) {
        m_root = std::move(root);
    }
}

FileSystemDirectory::~FileSystemDirectory() = default;

std::shared_ptr<const FileSystemDirectory::Root> FileSystemDirectory::root() const {
    return m_root != nullptr ? m_root : openRoot(m_baseFolder);
}

uint64_t FileSystemDirectory::linkSteps() const {
    return m_linkSteps->load(std::memory_order_relaxed);
}

FileSystemIterator FileSystemDirectory::begin() const {
    std::shared_ptr<const Root> folder = root();
    if (folder != nullptr && !folder->folder.isOpen()) {
        folder = nullptr;
    }
    return std::make_shared<FileSystemDirectoryIterator>(std::move(folder), m_baseFolder, m_limits, m_linkSteps.get(),
        m_backslashed, [this](const std::string &normal) {
            std::string canonical;
            uint64_t size = 0;
            return locateSpelled(normal, canonical, size);
        });
}

FileSystemIterator FileSystemDirectory::end() const {
    return m_end;
}

namespace {

// Whether a look-up that refused links settles that the path names nothing: a name missing, or a
// file where a folder should be, along real folders, which following links meets in the same
// place. Any other failure (a link on the way, no descriptor left) is settled by following links.
bool namesNothing(int systemError) {
    return systemError == ENOENT || systemError == ENOTDIR;
}

} // namespace

bool FileSystemDirectory::locate(const std::string &path, std::string &canonical, uint64_t &size) const {
    std::string normal;
    if (normalisePackPath(path, normal) != PackPath::File) {
        return false;
    }
    if (locateSpelled(normal, canonical, size)) {
        return true;
    }
    // A file a walk found by a name holding '\\' is the pack's file of that name read with '/'.
    const std::string spelling = m_backslashed->find(normal);
    if (spelling.empty() || !locateSpelled(spelling, canonical, size)) {
        return false;
    }
    if (canonical == spelling) {
        canonical = std::move(normal);
    }
    return true;
}

bool FileSystemDirectory::locateSpelled(const std::string &normal, std::string &canonical, uint64_t &size) const {
    const std::shared_ptr<const Root> folder = root();
    if (folder == nullptr) {
        return false;
    }
    int systemError = ENOENT;
    if (folder->folder.isOpen()) {
        // With links refused, a file found is where the path says: one look-up answers, its
        // spelling the path's own.
        PlatformFileStatus status;
        if (platformFileStatusBelow(folder->folder, normal, status, systemError)) {
            canonical = normal;
            size = status.size;
            return status.regular;
        }
        if (namesNothing(systemError)) {
            return false;
        }
    }
    return follow(*folder, normal, canonical, size);
}

bool FileSystemDirectory::follow(const Root &folder, const std::string &normal, std::string &canonical,
    uint64_t &size) const {
    LinkWork work{m_limits.linkSteps, &m_sharedLinkSteps};
    int systemError = 0;
    const Followed followed =
        followLinks(folder.folder, folder.canonical, folder.canonical, normal, work, canonical, size, systemError);
    m_linkSteps->fetch_add(work.spent, std::memory_order_relaxed);
    if (work.sharedSpent && !m_sharedSpentSaid.exchange(true)) {
        std::fprintf(stderr,
            "[vesmer] texture pack %s: following its links took the pack's %llu steps; a path whose links take "
            "more than %llu steps to follow now names nothing\n",
            m_baseFolder.c_str(), static_cast<unsigned long long>(m_limits.sharedLinkSteps),
            static_cast<unsigned long long>(m_limits.linkSteps));
    }
    return followed == Followed::File;
}

bool FileSystemDirectory::open(const std::string &path, PlatformRegularFile &file) const {
    std::string normal;
    if (normalisePackPath(path, normal) != PackPath::File) {
        return false;
    }
    if (openSpelled(normal, file)) {
        return true;
    }
    const std::string spelling = m_backslashed->find(normal);
    return !spelling.empty() && openSpelled(spelling, file);
}

bool FileSystemDirectory::openSpelled(const std::string &normal, PlatformRegularFile &file) const {
    const std::shared_ptr<const Root> folder = root();
    if (folder == nullptr || !folder->folder.isOpen()) {
        return false;
    }
    int systemError = 0;
    const PlatformFileRead opened = file.openBelow(folder->folder, normal, systemError);
    if (opened != PlatformFileRead::NotOpened || namesNothing(systemError)) {
        return opened == PlatformFileRead::Read;
    }
    std::string canonical;
    uint64_t size = 0;
    // The canonical spelling holds no link, and is opened with links refused again: a link put on
    // the way since is refused, and nothing outside the folder is read.
    return follow(*folder, normal, canonical, size) &&
        file.openBelow(folder->folder, canonical, systemError) == PlatformFileRead::Read;
}

namespace {

// Exactly `size` bytes of the open file into `data`, and no more: false when it ends sooner, a
// read fails or it holds more than that (it grew since its size was found), `now` then its size
// as the descriptor tells. Callers reuse one buffer for many files, so a short read would leave
// another file's bytes in the tail.
bool readExactly(PlatformRegularFile &file, uint8_t *data, uint64_t size, uint64_t &now) {
    int systemError = 0;
    const int64_t got = file.read(data, size, systemError);
    FileSystem::countContentBytes(got > 0 ? uint64_t(got) : 0);
    if (got < 0 || uint64_t(got) != size) {
        now = file.sizeNow();
        return false;
    }
    uint8_t more = 0;
    const int64_t beyond = file.read(&more, 1, systemError);
    if (beyond != 0) {
        FileSystem::countContentBytes(beyond > 0 ? uint64_t(beyond) : 0);
        now = std::max(file.sizeNow(), size + 1);
        return false;
    }
    return true;
}

std::atomic<uint64_t> contentBytesReadCount{0};

} // namespace

uint64_t FileSystem::contentBytesRead() {
    return contentBytesReadCount.load(std::memory_order_relaxed);
}

void FileSystem::countContentBytes(uint64_t bytes) {
    contentBytesReadCount.fetch_add(bytes, std::memory_order_relaxed);
}

bool FileSystem::loadStart(const std::string &path, std::vector<uint8_t> &bytes, uint64_t maxBytes,
    uint64_t &size) const {
    if (!loadWhole(path, bytes, MaxReplacementFileBytes, size)) {
        return false;
    }
    if (size > maxBytes) {
        bytes.resize(maxBytes);
    }
    return true;
}

bool FileSystem::loadWhole(const std::string &path, std::vector<uint8_t> &bytes, uint64_t maxBytes,
    uint64_t &size) const {
    size = getSize(path);
    if (size == 0 || size > maxBytes) {
        return false;
    }
    bytes.resize(size);
    if (!load(path, bytes.data(), size)) {
        // Not read past the size first found; what the file holds now tells why.
        size = getSize(path);
        return false;
    }
    return true;
}

std::string FileSystem::findFile(const std::string &path) const {
    std::string canonical = makeCanonical(path);
    return !canonical.empty() && exists(canonical) ? canonical : std::string();
}

bool FileSystemDirectory::load(const std::string &path, uint8_t *data, uint64_t size) const {
    PlatformRegularFile file;
    uint64_t now = 0;
    return open(path, file) && file.size() <= size && readExactly(file, data, size, now);
}

bool FileSystemDirectory::loadWhole(const std::string &path, std::vector<uint8_t> &bytes, uint64_t maxBytes,
    uint64_t &size) const {
    size = 0;
    PlatformRegularFile file;
    if (!open(path, file)) {
        return false;
    }
    size = file.size();
    if (size == 0 || size > maxBytes) {
        return false;
    }
    bytes.resize(size);
    uint64_t now = 0;
    if (!readExactly(file, bytes.data(), size, now)) {
        // A file that grew after its size was found is not read past that size, and is refused:
        // `size` tells how large it is now.
        size = now;
        return false;
    }
    return true;
}

bool FileSystemDirectory::loadStart(const std::string &path, std::vector<uint8_t> &bytes, uint64_t maxBytes,
    uint64_t &size) const {
    size = 0;
    PlatformRegularFile file;
    if (!open(path, file)) {
        return false;
    }
    size = file.size();
    if (size == 0) {
        return false;
    }
    uint64_t now = 0;
    if (size <= maxBytes) {
        bytes.resize(size);
        if (!readExactly(file, bytes.data(), size, now)) {
            size = now;
            return false;
        }
        return true;
    }
    bytes.resize(maxBytes);
    int systemError = 0;
    const int64_t got = file.read(bytes.data(), maxBytes, systemError);
    countContentBytes(got > 0 ? uint64_t(got) : 0);
    if (got < 0 || uint64_t(got) != maxBytes) {
        // Shorter now than its size said: what it holds now tells why.
        size = file.sizeNow();
        return false;
    }
    return true;
}

uint64_t FileSystemDirectory::getSize(const std::string &path) const {
    std::string canonical;
    uint64_t size = 0;
    return locate(path, canonical, size) ? size : 0;
}

// Like an archive's entries, only files count: a database path that names a folder or a pipe
// must not take the place of a file.
bool FileSystemDirectory::exists(const std::string &path) const {
    std::string canonical;
    uint64_t size = 0;
    return locate(path, canonical, size);
}

std::string FileSystemDirectory::makeCanonical(const std::string &path) const {
    std::string canonical;
    uint64_t size = 0;
    return locate(path, canonical, size) ? canonical : std::string();
}

std::string FileSystemDirectory::findFile(const std::string &path) const {
    std::string canonical, normal;
    uint64_t size = 0;
    // A link may lead to a file that no path of the pack can name (below a folder named "C:", or
    // deeper than a pack path may be): makeCanonical spells it, but exists of that spelling fails.
    if (!locate(path, canonical, size) || normalisePackPath(canonical, normal) != PackPath::File) {
        return {};
    }
    return canonical;
}

} // namespace Vesmer

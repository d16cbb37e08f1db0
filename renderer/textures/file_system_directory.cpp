#include "textures/file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "common/platform.h"

namespace Vesmer {

namespace fs = std::filesystem;

namespace {

fs::path pathFromUtf8(const std::string &text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string utf8Of(const fs::path &path) {
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

// Whether `path` is `root` or lies below it; both canonical.
bool isInside(const fs::path &path, const fs::path &root) {
    auto [rootEnd, pathEnd] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    (void)pathEnd;
    return rootEnd == root.end();
}

// One line for an entry of a folder pack that the traversal leaves out.
void reportSkipped(const fs::path &path, const std::string &why) {
    std::fprintf(stderr, "[vesmer] skipped %s in a texture pack: %s\n", path.c_str(), why.c_str());
}

// The traversal of a folder pack: every regular file below the base, links to files included
// while they stay inside the pack; folders are descended into but never yielded, and links to
// folders are not followed. A folder is read whole and closed before the walk goes into it, so
// the walk holds one descriptor at most, however deep the pack. The listing tells each entry's
// type, so regular files and folders cost no look-up of their own; only links (and entries the
// listing gives no type) are looked at. An entry that cannot be read (a link loop, a folder
// without access) and a folder whose files would lie deeper than a pack path may reach are
// skipped with one line, and the rest of the pack is still traversed. Files come in the order of
// a depth-first walk over each folder's listing, a folder's files right after it.
class FileSystemDirectoryIterator final : public FileSystemIteratorImplementation {
public:
    FileSystemDirectoryIterator() = default;
    // A base that cannot be read throws: there is no pack to traverse.
    explicit FileSystemDirectoryIterator(const fs::path &baseFolder)
        : m_walk(std::make_unique<Walk>()), m_baseFolder(baseFolder) {
        std::error_code error;
        m_canonicalBase = fs::canonical(baseFolder, error);
        Level base;
        int systemError = 0;
        if (!platformReadFolder(baseFolder, true, base.entries, systemError)) {
            throw fs::filesystem_error("cannot read the texture pack's folder", baseFolder,
                std::error_code(systemError, std::system_category()));
        }
        m_walk->levels.push_back(std::move(base));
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
        std::vector<Level> levels; // the folders entered, the innermost last
    };

    // Enters the folder at the current position unless it is too deep or cannot be read: the walk
    // then stands on the folder's first entry, and goes on after the folder once it is done. A
    // folder put in its place as a link since it was listed is not followed.
    void enter(const fs::path &full, const std::string &relative) {
        const size_t depth = m_walk->levels.size(); // components of `relative`
        if (depth >= MaxPackPathComponents) {
            reportSkipped(full, "its files would lie deeper than " + std::to_string(MaxPackPathComponents) +
                " path components");
            return;
        }
        Level inner;
        int systemError = 0;
        if (!platformReadFolder(full, false, inner.entries, systemError)) {
            reportSkipped(full, std::error_code(systemError, std::system_category()).message());
            return;
        }
        inner.relative = relative;
        m_walk->levels.push_back(std::move(inner));
    }

    // An entry the listing did not settle: a link, or one of a type the listing did not give.
    // Whether it is a file to yield; a folder (not a link to one) is entered.
    bool looksAt(const fs::path &full, const std::string &relative, bool link) {
        std::error_code error;
        if (!link) {
            const fs::file_status linkStatus = fs::symlink_status(full, error);
            if (error) {
                reportSkipped(full, error.message());
                return false;
            }
            if (fs::is_directory(linkStatus)) {
                enter(full, relative);
                return false;
            }
            if (!fs::is_symlink(linkStatus)) {
                m_canonical = fs::is_regular_file(linkStatus);
                return m_canonical;
            }
        }
        const fs::file_status status = fs::status(full, error);
        if (error) {
            // A link loop or a link to nowhere.
            if (error != std::errc::no_such_file_or_directory) {
                reportSkipped(full, error.message());
            }
            return false;
        }
        fs::path target;
        return fs::is_regular_file(status) && platformCanonicalPath(full, target) &&
            isInside(target, m_canonicalBase);
    }

    // Whether the entry at the current position is a file to yield, its path then current;
    // folders are entered.
    bool standsOnFile() {
        Level &level = m_walk->levels.back();
        const PlatformFolderEntry &entry = level.entries[level.next];
        const std::string relative = level.relative.empty() ? entry.name : level.relative + "/" + entry.name;
        m_canonical = false;
        // A name that no path of the pack can spell ("C:" at the root) is no part of it.
        if (normalisePackPath(relative, m_current) != PackPath::File) {
            return false;
        }
        switch (entry.type) {
        case PlatformEntryType::Regular:
            // Reached through folders alone: the path is the file's own spelling.
            m_canonical = true;
            return true;
        case PlatformEntryType::Folder: enter(m_baseFolder / pathFromUtf8(relative), relative); return false;
        case PlatformEntryType::Other: return false;
        case PlatformEntryType::Link: return looksAt(m_baseFolder / pathFromUtf8(relative), relative, true);
        case PlatformEntryType::Unknown: break;
        }
        return looksAt(m_baseFolder / pathFromUtf8(relative), relative, false);
    }

    void skipToFile() {
        while (m_walk != nullptr) {
            Level &level = m_walk->levels.back();
            if (level.next == level.entries.size()) {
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
                return;
            }
            if (m_walk->levels.size() == levels) {
                level.next++; // not entered
            }
        }
    }

    std::unique_ptr<Walk> m_walk; // null at the end
    fs::path m_baseFolder;
    fs::path m_canonicalBase;
    std::string m_current;    // the file's path relative to the base
    bool m_canonical = false; // whether m_current was reached without a link
};

} // namespace

FileSystemDirectory::FileSystemDirectory(const fs::path &baseFolder)
    : m_baseFolder(baseFolder), m_end(std::make_shared<FileSystemDirectoryIterator>()) {
    std::error_code error;
    m_canonicalBase = fs::canonical(baseFolder, error);
    if (error) {
        m_canonicalBase.clear();
    }
}

bool FileSystemDirectory::canonicalBase(fs::path &root) const {
    if (!m_canonicalBase.empty()) {
        root = m_canonicalBase;
        return true;
    }
    std::error_code error;
    root = fs::canonical(m_baseFolder, error);
    return !error;
}

FileSystemIterator FileSystemDirectory::begin() const {
    return std::make_shared<FileSystemDirectoryIterator>(m_baseFolder);
}

FileSystemIterator FileSystemDirectory::end() const {
    return m_end;
}

namespace {

// Whether a look-up that refused links settles that the path names nothing: a name missing, or a
// file where a folder should be, along real folders, which the look-up that follows links meets
// in the same place. Any other failure (a link on the way, a system that cannot refuse links, a
// path too long once spelled from the canonical root) is asked again following links.
bool namesNothing(int systemError) {
    return systemError == ENOENT || systemError == ENOTDIR;
}

} // namespace

bool FileSystemDirectory::locate(const std::string &path, std::string &canonical, uint64_t &size) const {
    std::string normal;
    fs::path root;
    if (normalisePackPath(path, normal) != PackPath::File || !canonicalBase(root)) {
        return false;
    }
    // Spelled from the canonical root with links refused, a file found is where the path says:
    // one look-up answers, its spelling the path's own.
    PlatformFileStatus status;
    int systemError = 0;
    if (platformFileStatus(root / pathFromUtf8(normal), false, status, systemError)) {
        canonical = normal;
        size = status.size;
        return status.regular;
    }
    if (namesNothing(systemError)) {
        return false;
    }
    // Where the file really is, links followed: it must lie in the pack.
    fs::path full;
    if (!platformCanonicalPath(m_baseFolder / pathFromUtf8(normal), full) || !isInside(full, root) ||
        !platformFileStatus(full, true, status, systemError) || !status.regular) {
        return false;
    }
    canonical = utf8Of(full.lexically_relative(root));
    size = status.size;
    return true;
}

bool FileSystemDirectory::open(const std::string &path, PlatformRegularFile &file) const {
    std::string normal;
    fs::path root;
    if (normalisePackPath(path, normal) != PackPath::File || !canonicalBase(root)) {
        return false;
    }
    int systemError = 0;
    PlatformFileRead opened = file.open(root / pathFromUtf8(normal), false, systemError);
    if (opened != PlatformFileRead::NotOpened || namesNothing(systemError)) {
        return opened == PlatformFileRead::Read;
    }
    fs::path full;
    if (!platformCanonicalPath(m_baseFolder / pathFromUtf8(normal), full) || !isInside(full, root)) {
        return false;
    }
    // Spelled canonically the place holds no link, so the place checked is the place read: a link
    // put on the way since is refused (followed only where the system cannot refuse it).
    opened = file.open(full, false, systemError);
    if (opened == PlatformFileRead::NotOpened && systemError == ENOSYS) {
        opened = file.open(full, true, systemError);
    }
    return opened == PlatformFileRead::Read;
}

namespace {

// Exactly `size` bytes of the open file into `data`, and no more: false when it ends sooner, a
// read fails or it holds more than that (it grew since its size was found), `now` then its size
// as the descriptor tells. Callers reuse one buffer for many files, so a short read would leave
// another file's bytes in the tail.
bool readExactly(PlatformRegularFile &file, uint8_t *data, uint64_t size, uint64_t &now) {
    int systemError = 0;
    const int64_t got = file.read(data, size, systemError);
    if (got < 0 || uint64_t(got) != size) {
        now = file.sizeNow();
        return false;
    }
    uint8_t more = 0;
    if (file.read(&more, 1, systemError) != 0) {
        now = std::max(file.sizeNow(), size + 1);
        return false;
    }
    return true;
}

} // namespace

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

#include "textures/file_system.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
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

// The names in a folder, read whole: the folder is closed again before this returns.
std::vector<fs::path> readFolder(const fs::path &folder, std::error_code &error) {
    std::vector<fs::path> names;
    fs::directory_iterator listing(folder, error);
    for (; !error && listing != fs::directory_iterator(); listing.increment(error)) {
        names.push_back(listing->path().filename());
    }
    return names;
}

// The traversal of a folder pack: every regular file below the base, links to files included
// while they stay inside the pack; folders are descended into but never yielded, and links to
// folders are not followed. A folder is read whole and closed before the walk goes into it, so
// the walk holds one descriptor at most, however deep the pack. An entry that cannot be read (a
// link loop, a folder without access) and a folder whose files would lie deeper than a pack path
// may reach are skipped with one line, and the rest of the pack is still traversed. Files come
// in the order of a depth-first walk over each folder's listing, a folder's files right after it.
class FileSystemDirectoryIterator final : public FileSystemIteratorImplementation {
public:
    FileSystemDirectoryIterator() = default;
    // A base that cannot be read throws: there is no pack to traverse.
    explicit FileSystemDirectoryIterator(const fs::path &baseFolder)
        : m_walk(std::make_unique<Walk>()), m_baseFolder(baseFolder) {
        std::error_code error;
        m_canonicalBase = fs::canonical(baseFolder, error);
        Level base;
        base.names = readFolder(baseFolder, error);
        if (error) {
            throw fs::filesystem_error("cannot read the texture pack's folder", baseFolder, error);
        }
        m_walk->levels.push_back(std::move(base));
        skipToFile();
    }

    const std::string &current() override { return m_current; }

    void increment() override {
        m_walk->levels.back().next++;
        skipToFile();
    }

    bool equals(const FileSystemIteratorImplementation &other) const override {
        const auto *directory = dynamic_cast<const FileSystemDirectoryIterator *>(&other);
        return directory != nullptr && m_walk == directory->m_walk;
    }

private:
    // A folder being walked: its path relative to the base, its names and the next to look at.
    struct Level {
        fs::path relative;
        std::vector<fs::path> names;
        size_t next = 0;
    };
    // Two iterators are equal only when they are one walk, or both at the end (no walk).
    struct Walk {
        std::vector<Level> levels; // the folders entered, the innermost last
    };

    // Enters the folder at the current position unless it is too deep or cannot be read: the walk
    // then stands on the folder's first name, and goes on after the folder once it is done.
    void enter(const fs::path &full, const fs::path &relative) {
        const size_t depth = m_walk->levels.size(); // components of `relative`
        if (depth >= MaxPackPathComponents) {
            reportSkipped(full, "its files would lie deeper than " + std::to_string(MaxPackPathComponents) +
                " path components");
            return;
        }
        std::error_code error;
        Level inner;
        inner.names = readFolder(full, error);
        if (error) {
            reportSkipped(full, error.message());
            return;
        }
        inner.relative = relative;
        m_walk->levels.push_back(std::move(inner));
    }

    // Whether the entry at the current position is a file to yield, its path then current;
    // folders are entered.
    bool standsOnFile() {
        Level &level = m_walk->levels.back();
        const fs::path relative = level.relative / level.names[level.next];
        // A name that no path of the pack can spell ("C:" at the root) is no part of it.
        if (normalisePackPath(utf8Of(relative), m_current) != PackPath::File) {
            return false;
        }
        const fs::path full = m_baseFolder / relative;
        std::error_code error;
        const fs::file_status linkStatus = fs::symlink_status(full, error);
        if (error) {
            reportSkipped(full, error.message());
            return false;
        }
        if (fs::is_directory(linkStatus)) {
            enter(full, relative);
            return false;
        }
        const fs::file_status status = fs::status(full, error);
        if (error) {
            // A link loop or a link to nowhere.
            if (error != std::errc::no_such_file_or_directory) {
                reportSkipped(full, error.message());
            }
            return false;
        }
        if (!fs::is_regular_file(status)) {
            return false;
        }
        if (fs::is_symlink(linkStatus)) {
            fs::path target;
            if (!platformCanonicalPath(full, target) || !isInside(target, m_canonicalBase)) {
                return false;
            }
        }
        return true;
    }

    void skipToFile() {
        while (m_walk != nullptr) {
            Level &level = m_walk->levels.back();
            if (level.next == level.names.size()) {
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
    std::string m_current; // the file's path relative to the base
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

// The pack-relative path as a path below the base, in its normal form: false for one that is
// empty, names a folder, is absolute, climbs with ".." or is deeper than a pack path may be.
bool relativeInside(const std::string &path, fs::path &relative) {
    std::string normal;
    if (normalisePackPath(path, normal) != PackPath::File) {
        return false;
    }
    relative = pathFromUtf8(normal);
    return true;
}

} // namespace

bool FileSystemDirectory::resolveExisting(const std::string &path, fs::path &out) const {
    fs::path relative, root;
    if (!relativeInside(path, relative) || !canonicalBase(root)) {
        return false;
    }
    // Where the file really is, links followed: it must lie in the pack.
    return platformCanonicalPath(m_baseFolder / relative, out) && isInside(out, root);
}

namespace {

// The size of a regular file: anything else (a folder, a pipe) has none and is never opened.
bool regularFileSize(const fs::path &full, uint64_t &size) {
    std::error_code error;
    const uint64_t found = fs::file_size(full, error);
    if (error) {
        return false;
    }
    size = found;
    return true;
}

// Exactly `size` bytes of the file: callers reuse one buffer for many files, so a short read
// would leave another file's bytes in the tail.
bool readExactly(const fs::path &full, uint8_t *data, uint64_t size) {
    std::ifstream file(full, std::ios::binary);
    if (!file) {
        return false;
    }
    file.read(reinterpret_cast<char *>(data), std::streamsize(size));
    return uint64_t(file.gcount()) == size;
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

bool FileSystemDirectory::load(const std::string &path, uint8_t *data, uint64_t size) const {
    fs::path full;
    uint64_t fileSize = 0;
    if (!resolveExisting(path, full) || !regularFileSize(full, fileSize) || fileSize > size) {
        return false;
    }
    return readExactly(full, data, size);
}

bool FileSystemDirectory::loadWhole(const std::string &path, std::vector<uint8_t> &bytes, uint64_t maxBytes,
    uint64_t &size) const {
    size = 0;
    fs::path full;
    if (!resolveExisting(path, full) || !regularFileSize(full, size) || size == 0 || size > maxBytes) {
        return false;
    }
    bytes.resize(size);
    std::ifstream file(full, std::ios::binary);
    if (!file) {
        return false;
    }
    file.read(reinterpret_cast<char *>(bytes.data()), std::streamsize(size));
    if (uint64_t(file.gcount()) != size) {
        return false;
    }
    // A file that grew after its size was asked is not read past that size, and is refused:
    // `size` tells how large it is now.
    if (file.peek() != std::ifstream::traits_type::eof()) {
        uint64_t now = 0;
        size = regularFileSize(full, now) && now > size ? now : size + 1;
        return false;
    }
    return true;
}

uint64_t FileSystemDirectory::getSize(const std::string &path) const {
    fs::path full;
    uint64_t size = 0;
    return resolveExisting(path, full) && regularFileSize(full, size) ? size : 0;
}

namespace {

bool isRegularFile(const fs::path &full) {
    std::error_code error;
    return fs::is_regular_file(fs::status(full, error));
}

} // namespace

// One walk of the path through the file system each. Like an archive's entries, only files
// count: a database path that names a folder or a pipe must not take the place of a file.
bool FileSystemDirectory::exists(const std::string &path) const {
    fs::path full;
    return resolveExisting(path, full) && isRegularFile(full);
}

std::string FileSystemDirectory::makeCanonical(const std::string &path) const {
    fs::path full, root;
    if (!resolveExisting(path, full) || !isRegularFile(full) || !canonicalBase(root)) {
        return {};
    }
    return utf8Of(full.lexically_relative(root));
}

} // namespace Vesmer

#include "textures/file_system.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <system_error>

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
void reportSkipped(const fs::path &path, const std::error_code &error) {
    std::fprintf(stderr, "[vesmer] skipped %s in a texture pack: %s\n", path.c_str(), error.message().c_str());
}

// The traversal of a folder pack: every regular file below the base, links to files included
// while they stay inside the pack; folders are descended into but never yielded, and links to
// folders are not followed. An entry that cannot be read (a link loop, a folder without access)
// is skipped with one line, and the rest of the pack is still traversed.
class FileSystemDirectoryIterator final : public FileSystemIteratorImplementation {
public:
    FileSystemDirectoryIterator() = default;
    // A base that cannot be read throws: there is no pack to traverse.
    explicit FileSystemDirectoryIterator(const fs::path &baseFolder)
        : m_traversal(baseFolder), m_baseFolder(baseFolder) {
        std::error_code error;
        m_canonicalBase = fs::canonical(baseFolder, error);
        skipToFile();
    }

    const std::string &current() override {
        if (!m_cacheValid) {
            // The traversal's paths start with the base as given, so the relative part needs no
            // look at the disk.
            m_current = utf8Of(m_traversal->path().lexically_relative(m_baseFolder));
            m_cacheValid = true;
        }
        return m_current;
    }

    void increment() override {
        m_cacheValid = false;
        advance();
        skipToFile();
    }

    bool equals(const FileSystemIteratorImplementation &other) const override {
        const auto *directory = dynamic_cast<const FileSystemDirectoryIterator *>(&other);
        return directory != nullptr && m_traversal == directory->m_traversal;
    }

private:
    // The next entry; a failed read of a folder ends the traversal rather than throwing.
    void advance() {
        std::error_code error;
        const fs::path at = m_traversal->path();
        m_traversal.increment(error);
        if (error) {
            reportSkipped(at, error);
            m_traversal = {};
        }
    }

    void skipToFile() {
        for (; m_traversal != fs::recursive_directory_iterator(); advance()) {
            const fs::directory_entry &entry = *m_traversal;
            std::error_code error;
            const fs::file_status linkStatus = entry.symlink_status(error);
            if (error) {
                reportSkipped(entry.path(), error);
                continue;
            }
            if (fs::is_directory(linkStatus)) {
                // A folder that cannot be opened would end the traversal when it is entered.
                fs::directory_iterator probe(entry.path(), error);
                if (error) {
                    reportSkipped(entry.path(), error);
                    m_traversal.disable_recursion_pending();
                }
                continue;
            }
            const fs::file_status status = entry.status(error);
            if (error) {
                // A link loop or a link to nowhere.
                if (error != std::errc::no_such_file_or_directory) {
                    reportSkipped(entry.path(), error);
                }
                continue;
            }
            if (!fs::is_regular_file(status)) {
                continue;
            }
            if (fs::is_symlink(linkStatus)) {
                const fs::path target = fs::canonical(entry.path(), error);
                if (error || !isInside(target, m_canonicalBase)) {
                    continue;
                }
            }
            return;
        }
    }

    fs::recursive_directory_iterator m_traversal;
    fs::path m_baseFolder;
    fs::path m_canonicalBase;
    std::string m_current;
    bool m_cacheValid = false;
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

// The pack-relative path as a path below the base: false for an empty, absolute or climbing one.
bool relativeInside(const std::string &path, fs::path &relative) {
    if (path.empty()) {
        return false;
    }
    relative = pathFromUtf8(path);
    if (relative.has_root_path()) {
        return false;
    }
    for (const fs::path &component : relative) {
        if (component == "..") {
            return false;
        }
    }
    return true;
}

} // namespace

bool FileSystemDirectory::resolve(const std::string &path, fs::path &out) const {
    fs::path relative, root;
    if (!relativeInside(path, relative) || !canonicalBase(root)) {
        return false;
    }
    // A link inside the pack may still lead out of it.
    std::error_code error;
    out = m_baseFolder / relative;
    const fs::path target = fs::weakly_canonical(out, error);
    return !error && isInside(target, root);
}

bool FileSystemDirectory::resolveExisting(const std::string &path, fs::path &out) const {
    fs::path relative, root;
    if (!relativeInside(path, relative) || !canonicalBase(root)) {
        return false;
    }
    // Where the file really is, links followed: it must lie in the pack.
    std::error_code error;
    out = fs::canonical(m_baseFolder / relative, error);
    return !error && isInside(out, root);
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
    return load(path, bytes.data(), size);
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
    return readExactly(full, bytes.data(), size);
}

uint64_t FileSystemDirectory::getSize(const std::string &path) const {
    fs::path full;
    uint64_t size = 0;
    return resolveExisting(path, full) && regularFileSize(full, size) ? size : 0;
}

bool FileSystemDirectory::exists(const std::string &path) const {
    fs::path full;
    if (!resolve(path, full)) {
        return false;
    }
    std::error_code error;
    return fs::exists(full, error);
}

std::string FileSystemDirectory::makeCanonical(const std::string &path) const {
    fs::path full;
    if (!resolve(path, full)) {
        return {};
    }
    std::error_code error;
    const fs::path canonical = fs::canonical(full, error);
    fs::path root;
    if (error || !canonicalBase(root)) {
        return {};
    }
    return utf8Of(canonical.lexically_relative(root));
}

} // namespace Vesmer

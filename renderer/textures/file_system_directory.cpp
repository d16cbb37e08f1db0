#include "textures/file_system.h"

#include <algorithm>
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

bool isRegularFile(const fs::path &path) {
    std::error_code error;
    return fs::is_regular_file(fs::status(path, error));
}

// The traversal of a folder pack: every regular file below the base, links to files included
// while they stay inside the pack; folders are descended into but never yielded, and links to
// folders are not followed.
class FileSystemDirectoryIterator final : public FileSystemIteratorImplementation {
public:
    FileSystemDirectoryIterator() = default;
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
        ++m_traversal;
        skipToFile();
    }

    bool equals(const FileSystemIteratorImplementation &other) const override {
        const auto *directory = dynamic_cast<const FileSystemDirectoryIterator *>(&other);
        return directory != nullptr && m_traversal == directory->m_traversal;
    }

private:
    void skipToFile() {
        for (; m_traversal != fs::recursive_directory_iterator(); ++m_traversal) {
            const fs::directory_entry &entry = *m_traversal;
            if (!entry.is_regular_file()) {
                continue;
            }
            if (entry.is_symlink()) {
                std::error_code error;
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
    : m_baseFolder(baseFolder), m_end(std::make_shared<FileSystemDirectoryIterator>()) {}

FileSystemIterator FileSystemDirectory::begin() const {
    return std::make_shared<FileSystemDirectoryIterator>(m_baseFolder);
}

FileSystemIterator FileSystemDirectory::end() const {
    return m_end;
}

bool FileSystemDirectory::resolve(const std::string &path, fs::path &out) const {
    if (path.empty()) {
        return false;
    }
    const fs::path relative = pathFromUtf8(path);
    if (relative.has_root_path()) {
        return false;
    }
    for (const fs::path &component : relative) {
        if (component == "..") {
            return false;
        }
    }
    // A link inside the pack may still lead out of it.
    std::error_code error;
    const fs::path root = fs::canonical(m_baseFolder, error);
    if (error) {
        return false;
    }
    out = m_baseFolder / relative;
    const fs::path target = fs::weakly_canonical(out, error);
    return !error && isInside(target, root);
}

bool FileSystemDirectory::load(const std::string &path, uint8_t *data, uint64_t size) const {
    fs::path full;
    if (!resolve(path, full) || !isRegularFile(full)) {
        return false;
    }
    std::error_code error;
    const uint64_t fileSize = fs::file_size(full, error);
    if (error || fileSize > size) {
        return false;
    }
    std::ifstream file(full, std::ios::binary);
    if (!file) {
        return false;
    }
    // Callers reuse one buffer for many files: a short read would leave another file's bytes
    // in the tail.
    file.read(reinterpret_cast<char *>(data), std::streamsize(size));
    return uint64_t(file.gcount()) == size;
}

uint64_t FileSystemDirectory::getSize(const std::string &path) const {
    fs::path full;
    if (!resolve(path, full) || !isRegularFile(full)) {
        return 0;
    }
    std::error_code error;
    const uint64_t size = fs::file_size(full, error);
    return error ? 0 : size;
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
    if (error) {
        return {};
    }
    const fs::path root = fs::canonical(m_baseFolder, error);
    if (error) {
        return {};
    }
    return utf8Of(canonical.lexically_relative(root));
}

} // namespace Vesmer

// Zip packs read through the zip library over a read-only mapping of the archive. Stored entries
// are read and checked (size, CRC-32) by the library; compressed ones are read raw and decoded
// here in one call (the library has no zstd), their CRC-32 checked here.
#include "textures/file_system.h"

#include <zip.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/mapped_file.h"

namespace Vesmer {

namespace {

constexpr uint32_t ZipMethodStored = 0;
constexpr uint32_t ZipMethodDeflate = 8;
constexpr uint32_t ZipMethodZstd = 93;

namespace ZipKind {
enum : uint32_t { Stored = 0, Deflate = 1, Zstd = 2 };
}

// One file kept from the archive. The zip library finds the local header by the entry's index.
struct FileSystemZipEntry {
    uint64_t index = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint32_t crc = 0;
    uint32_t kind = ZipKind::Stored;
    bool sizesPossible = true; // false: listed, but without a size, and it never loads
};

using ZipTable = std::unordered_map<std::string, FileSystemZipEntry>;

// Why an entry of the archive never loads, whatever its data holds.
enum class Unreadable : uint8_t {
    No,
    ImpossibleSizes,
    TooLarge,
    Method,
    Encrypted,
};

Unreadable unreadable(const FileSystemZipEntry &entry) {
    if (!entry.sizesPossible) {
        return Unreadable::ImpossibleSizes;
    }
    return entry.uncompressedSize > MaxReplacementFileBytes ? Unreadable::TooLarge : Unreadable::No;
}

// An entry left out because another with a name that reads alike is kept, or left out for a reason
// of its own (its method, its encryption) while such an entry may be kept. Reported once the whole
// central directory is read, against the entry kept in the end.
struct SkippedEntry {
    uint64_t index = 0;
    uint16_t method = 0;
    Unreadable why = Unreadable::No; // No: it can load, and the kept one comes before it
};

enum class EntryPlace : uint8_t { Pack, NotInPack, TooDeep };

// Where an archive entry lies: its name with '\' read as '/', in normal form, the base prefix
// removed (`name`, for Pack). Folders, names that would lead out of the archive and names outside
// the base folder are no part of the pack; names of the pack deeper than a pack path may be are
// TooDeep.
EntryPlace placeOf(std::string stored, const std::string &basePrefix, std::string &name) {
    std::replace(stored.begin(), stored.end(), '\\', '/');
    // The whole name is read in normal form before its depth counts: only the components below
    // the base folder do, and only entries inside it.
    if (normalisePackPath(stored, name, std::numeric_limits<uint32_t>::max()) != PackPath::File) {
        return EntryPlace::NotInPack;
    }
    if (!basePrefix.empty()) {
        if (name.compare(0, basePrefix.size(), basePrefix) != 0 || name.size() == basePrefix.size()) {
            return EntryPlace::NotInPack;
        }
        name.erase(0, basePrefix.size());
    }
    const size_t components = size_t(std::count(name.begin(), name.end(), '/')) + 1;
    return components > MaxPackPathComponents ? EntryPlace::TooDeep : EntryPlace::Pack;
}

// An archive's name for a message, quoted: control bytes are written as \xNN, so the line stays one
// and no byte of the name reaches the terminal as a command, and '"' and '\' as \x22 and \x5C, so
// a name can neither end its quotes early nor be taken for another name's escapes.
std::string quotedName(std::string_view name) {
    std::string quoted = "\"";
    for (const char c : name) {
        const auto byte = uint8_t(c);
        if (byte < 0x20 || byte == 0x7F || c == '"' || c == '\\') {
            char escaped[5];
            std::snprintf(escaped, sizeof(escaped), "\\x%02X", unsigned(byte));
            quoted += escaped;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

std::string rawName(zip_t *archive, uint64_t index) {
    const char *name = zip_get_name(archive, zip_uint64_t(index), ZIP_FL_ENC_RAW);
    return name != nullptr ? name : "";
}

std::string whyUnreadable(const SkippedEntry &skipped) {
    switch (skipped.why) {
    case Unreadable::ImpossibleSizes: return "it states sizes its data cannot have";
    case Unreadable::TooLarge:
        return "it states more than " + std::to_string(MaxReplacementFileBytes >> 20) + " MiB";
    case Unreadable::Method: return "compression method " + std::to_string(skipped.method) + " is not read";
    case Unreadable::Encrypted: return "it is encrypted";
    default: return "";
    }
}

// A zip library archive over the mapping. One archive object must not be used by two threads at
// once, so every load takes a handle of its own for the duration of the read.
struct ZipHandle {
    zip_t *archive = nullptr;
    std::vector<uint8_t> compressed; // compressed data, read whole before decoding

    ~ZipHandle() {
        if (archive != nullptr) {
            zip_discard(archive);
        }
    }
};

std::unique_ptr<ZipHandle> openHandle(const MappedFile &mapped) {
    zip_error_t error;
    zip_error_init(&error);
    auto handle = std::make_unique<ZipHandle>();
    zip_source_t *source = zip_source_buffer_create(mapped.data(), zip_uint64_t(mapped.size()), 0, &error);
    if (source != nullptr) {
        handle->archive = zip_open_from_source(source, ZIP_RDONLY, &error);
        if (handle->archive == nullptr) {
            zip_source_free(source);
        }
    }
    zip_error_fini(&error);
    return handle->archive != nullptr ? std::move(handle) : nullptr;
}

// Whether an entry's stated sizes could be true of its data: a stored entry holds its
// size, compressed data lies inside the archive, and the decoded size is within what
// the method can make of the compressed bytes (deflate at most 1032 bytes per byte;
// zstd at most one 128 KiB block per 4-byte block). Readers size their buffers by
// the stated size, so an entry whose size lies answers no size at all: it would
// cost memory it never fills.
bool sizesArePossible(uint32_t kind, uint64_t compressedSize, uint64_t size, uint64_t archiveSize) {
    if (compressedSize > archiveSize) {
        return false;
    }
    switch (kind) {
    case ZipKind::Stored: return size == compressedSize;
    case ZipKind::Deflate: return size <= compressedSize * 1032 + 1024;
    default: return size <= (compressedSize / 4 + 1) * (128 << 10);
    }
}

// Reads exactly `size` bytes of an opened entry, then makes sure the entry ends there: the
// library checks an entry's CRC-32 and size as it reaches the end.
bool readWhole(zip_file_t *file, uint8_t *data, uint64_t size) {
    uint64_t total = 0;
    while (total < size) {
        const zip_int64_t read = zip_fread(file, data + total, size - total);
        if (read <= 0) {
            return false;
        }
        total += uint64_t(read);
    }
    uint8_t extra = 0;
    return zip_fread(file, &extra, 1) == 0;
}

class FileSystemZipIterator final : public FileSystemIteratorImplementation {
public:
    FileSystemZipIterator(const ZipTable *table, ZipTable::const_iterator position)
        : m_table(table), m_position(position) {}

    const std::string &current() override { return m_position->first; }
    void increment() override { ++m_position; }
    bool equals(const FileSystemIteratorImplementation &other) const override {
        const auto *zip = dynamic_cast<const FileSystemZipIterator *>(&other);
        return zip != nullptr && zip->m_table == m_table && zip->m_position == m_position;
    }

private:
    const ZipTable *m_table;
    ZipTable::const_iterator m_position;
};

} // namespace

struct FileSystemZip::Implementation {
    ZipTable table;
    FileSystemIterator endIterator;
    std::filesystem::path archivePath;
    MappedFile mapped;
    std::string basePrefix;
    bool opened = false;

    mutable std::mutex handlesMutex;
    mutable std::vector<std::unique_ptr<ZipHandle>> idleHandles;

    std::unique_ptr<ZipHandle> takeHandle() const {
        {
            std::lock_guard<std::mutex> lock(handlesMutex);
            if (!idleHandles.empty()) {
                std::unique_ptr<ZipHandle> handle = std::move(idleHandles.back());
                idleHandles.pop_back();
                return handle;
            }
        }
        return openHandle(mapped);
    }

    void returnHandle(std::unique_ptr<ZipHandle> handle) const {
        std::lock_guard<std::mutex> lock(handlesMutex);
        idleHandles.push_back(std::move(handle));
    }

    bool readEntry(ZipHandle &handle, const FileSystemZipEntry &entry, uint8_t *data) const;
};

std::unique_ptr<FileSystemZip> FileSystemZip::create(const std::filesystem::path &archivePath,
    const std::string &baseFolder) {
    auto implementation = std::make_unique<Implementation>();
    implementation->archivePath = archivePath;
    implementation->basePrefix = baseFolder.empty() ? std::string() : baseFolder + "/";
    if (!implementation->mapped.open(archivePath)) {
        return nullptr;
    }
    std::unique_ptr<ZipHandle> handle = openHandle(implementation->mapped);
    implementation->opened = handle != nullptr;
    if (!implementation->opened) {
        return nullptr;
    }

    const zip_int64_t count = zip_get_num_entries(handle->archive, 0);
    const std::string &prefix = implementation->basePrefix;
    ZipTable &table = implementation->table;
    uint64_t tooDeep = 0;
    std::vector<SkippedEntry> skipped;
    std::string name;
    for (zip_int64_t i = 0; i < count; i++) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        constexpr zip_uint64_t Needed = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC |
            ZIP_STAT_COMP_METHOD;
        if (zip_stat_index(handle->archive, zip_uint64_t(i), ZIP_FL_ENC_RAW, &stat) != 0 ||
            (stat.valid & Needed) != Needed || stat.name == nullptr) {
            implementation->opened = false;
            break;
        }
        // Names are kept as the pack's database paths are read: "./a//b.png" is "a/b.png".
        const EntryPlace place = placeOf(stat.name, prefix, name);
        if (place != EntryPlace::Pack) {
            tooDeep += place == EntryPlace::TooDeep ? 1 : 0;
            continue;
        }
        FileSystemZipEntry entry;
        entry.index = zip_uint64_t(i);
        switch (stat.comp_method) {
        case ZipMethodStored: entry.kind = ZipKind::Stored; break;
        case ZipMethodDeflate: entry.kind = ZipKind::Deflate; break;
        case ZipMethodZstd: entry.kind = ZipKind::Zstd; break;
        default: skipped.push_back({entry.index, stat.comp_method, Unreadable::Method}); continue;
        }
        if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && stat.encryption_method != ZIP_EM_NONE) {
            skipped.push_back({entry.index, stat.comp_method, Unreadable::Encrypted}); // packs carry no passwords
            continue;
        }
        entry.sizesPossible = sizesArePossible(entry.kind, stat.comp_size, stat.size, implementation->mapped.size());
        entry.compressedSize = stat.comp_size;
        entry.uncompressedSize = stat.size;
        entry.crc = stat.crc;
        // Of the entries whose names read alike, the first that can load is kept: one that never
        // loads (which a hostile or careless writer can put anywhere) must not hide one that does.
        auto [kept, inserted] = table.try_emplace(name, entry);
        if (!inserted) {
            const Unreadable keptWhy = unreadable(kept->second), newWhy = unreadable(entry);
            if (keptWhy != Unreadable::No && newWhy == Unreadable::No) {
                skipped.push_back({kept->second.index, 0, keptWhy});
                kept->second = entry;
            } else {
                skipped.push_back({entry.index, 0, newWhy});
            }
        }
    }
    if (!implementation->opened) {
        return nullptr;
    }
    uint64_t impossible = 0;
    for (const auto &[path, entry] : table) {
        impossible += entry.sizesPossible ? 0 : 1;
    }
    if (impossible != 0) {
        std::fprintf(stderr, "[vesmer] %s: %llu entries state sizes their data cannot have; they do not load\n",
            archivePath.c_str(), static_cast<unsigned long long>(impossible));
    }
    if (tooDeep != 0) {
        std::fprintf(stderr, "[vesmer] %s: %llu entries are deeper than %u path components; they are left out\n",
            archivePath.c_str(), static_cast<unsigned long long>(tooDeep), MaxPackPathComponents);
    }
    // One line for each entry that shares its name with the one kept, in the archive's order, up to
    // MaxSkippedEntryLines: an archive can hold a million names that read alike, and a million
    // lines would bury every other message. The rest are counted in one line.
    std::sort(skipped.begin(), skipped.end(),
        [](const SkippedEntry &a, const SkippedEntry &b) { return a.index < b.index; });
    uint64_t alike = 0;
    for (const SkippedEntry &entry : skipped) {
        const std::string stored = rawName(handle->archive, entry.index);
        placeOf(stored, prefix, name);
        const auto kept = table.find(name);
        if (kept == table.end()) {
            continue; // left out for its own reason, and no other entry has its name
        }
        if (alike++ >= MaxSkippedEntryLines) {
            continue;
        }
        const std::string because = entry.why == Unreadable::No ? "the kept one comes first" :
            "this entry never loads (" + whyUnreadable(entry) + ")";
        std::fprintf(stderr, "[vesmer] %s: entry %s is skipped: its name reads as %s like that of entry %s, "
            "which is kept: %s\n",
            archivePath.c_str(), quotedName(stored).c_str(), quotedName(prefix + name).c_str(),
            quotedName(rawName(handle->archive, kept->second.index)).c_str(), because.c_str());
    }
    if (alike > MaxSkippedEntryLines) {
        std::fprintf(stderr, "[vesmer] %s: %llu more entries whose names read like another's are skipped\n",
            archivePath.c_str(), static_cast<unsigned long long>(alike - MaxSkippedEntryLines));
    }
    implementation->returnHandle(std::move(handle));
    implementation->endIterator =
        std::make_shared<FileSystemZipIterator>(&implementation->table, implementation->table.cend());
    return std::unique_ptr<FileSystemZip>(new FileSystemZip(std::move(implementation)));
}

FileSystemZip::FileSystemZip(std::unique_ptr<Implementation> implementation)
    : m_implementation(std::move(implementation)) {}

FileSystemZip::~FileSystemZip() = default;

FileSystemIterator FileSystemZip::begin() const {
    return std::make_shared<FileSystemZipIterator>(&m_implementation->table, m_implementation->table.cbegin());
}

FileSystemIterator FileSystemZip::end() const {
    return m_implementation->endIterator;
}

bool FileSystemZip::Implementation::readEntry(ZipHandle &handle, const FileSystemZipEntry &entry,
    uint8_t *data) const {
    if (entry.kind == ZipKind::Stored) {
        zip_file_t *file = zip_fopen_index(handle.archive, entry.index, 0);
        if (file == nullptr) {
            return false;
        }
        const bool read = readWhole(file, data, entry.uncompressedSize);
        return zip_fclose(file) == 0 && read;
    }

    // Compressed data is read raw, whole: a read that would run past the archive fails even
    // when the stream itself ends early, and both decoders take it in one call.
    // Data longer than the archive cannot be there; no memory is spent on it.
    if (entry.compressedSize > uint64_t(mapped.size())) {
        return false;
    }
    zip_file_t *file = zip_fopen_index(handle.archive, entry.index, ZIP_FL_COMPRESSED);
    if (file == nullptr) {
        return false;
    }
    handle.compressed.resize(entry.compressedSize);
    const bool read = readWhole(file, handle.compressed.data(), entry.compressedSize);
    if (zip_fclose(file) != 0 || !read) {
        return false;
    }
    uint8_t none = 0;
    uint8_t *output = entry.uncompressedSize != 0 ? data : &none;
    if (entry.kind == ZipKind::Zstd) {
        const size_t decoded =
            ZSTD_decompress(output, entry.uncompressedSize, handle.compressed.data(), entry.compressedSize);
        if (ZSTD_isError(decoded) || decoded != entry.uncompressedSize) {
            return false;
        }
    } else {
        z_stream stream{};
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
            return false;
        }
        stream.next_in = handle.compressed.data();
        stream.avail_in = uInt(entry.compressedSize);
        stream.next_out = output;
        stream.avail_out = uInt(entry.uncompressedSize);
        const int result = inflate(&stream, Z_FINISH);
        const uint64_t produced = stream.total_out;
        inflateEnd(&stream);
        if (result != Z_STREAM_END || produced != entry.uncompressedSize) {
            return false;
        }
    }
    // Sizes are far below the 4 GiB zlib's crc32 takes in one call.
    return uint32_t(crc32(0, output, uInt(entry.uncompressedSize))) == entry.crc;
}

bool FileSystemZip::load(const std::string &path, uint8_t *data, uint64_t size) const {
    const Implementation &self = *m_implementation;
    auto found = self.table.find(path);
    if (found == self.table.end()) {
        return false;
    }
    const FileSystemZipEntry &entry = found->second;
    if (!entry.sizesPossible || size < entry.uncompressedSize || entry.uncompressedSize > MaxReplacementFileBytes) {
        return false;
    }
    std::unique_ptr<ZipHandle> handle = self.takeHandle();
    if (handle == nullptr) {
        return false;
    }
    bool loaded = false;
    try {
        loaded = self.readEntry(*handle, entry, data);
    } catch (const std::bad_alloc &) {
        loaded = false;
    }
    self.returnHandle(std::move(handle));
    return loaded;
}

uint64_t FileSystemZip::getSize(const std::string &path) const {
    auto found = m_implementation->table.find(path);
    return found != m_implementation->table.end() && found->second.sizesPossible ? found->second.uncompressedSize : 0;
}

bool FileSystemZip::exists(const std::string &path) const {
    return m_implementation->table.count(path) != 0;
}

std::string FileSystemZip::makeCanonical(const std::string &path) const {
    return path;
}

} // namespace Vesmer

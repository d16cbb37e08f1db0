// Zip packs read through the zip library over a read-only mapping of the archive. The archive's
// end records are read here first, so that an archive whose central directory would cost more
// than a pack may is refused before the library reads it. One library archive per pack reads the
// directory once; a load copies its entry's raw bytes out through it under a lock, then decodes
// them (the library has no zstd) and checks them (size, CRC-32) here, outside the lock.
#include "textures/file_system.h"

#include <zip.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <string_view>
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
// `name` is its name in normal form: most often the library's own copy of the stored name, or its
// end (the base folder's prefix left out), else a copy the table keeps.
struct FileSystemZipEntry {
    uint64_t index = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    const char *name = nullptr;
    uint32_t crc = 0;
    uint16_t nameBytes = 0;
    uint8_t kind = ZipKind::Stored;
    bool sizesPossible = true; // false: listed, but without a size, and it never loads
};
static_assert(MaxPackPathBytes <= std::numeric_limits<uint16_t>::max());

// The files of a pack by name, in the archive's order. A hash map of a node and a string per
// entry would cost about 140 bytes beside a copy of each name, where the library's own record of
// an entry already costs nearly 300 and holds the name: here an entry is 40 bytes, its name is
// the library's wherever the normal form is spelled as stored, and an open-addressed index keeps
// 4 to 8 bytes more. Sized once for the archive's entries, so that building it moves nothing.
class ZipTable {
public:
    explicit ZipTable(uint64_t entries = 0) {
        m_entries.reserve(entries);
        uint64_t slots = 16;
        while (slots < entries * 2) {
            slots *= 2;
        }
        m_slots.assign(slots, 0);
    }

    // The entry of `name`, added as `entry` when the table has none: its position, and whether it
    // was added. `stored` is where the library keeps the entry's name; the table refers to it
    // when it ends with `name`, else keeps a copy. At most the count given at construction.
    std::pair<size_t, bool> add(std::string_view name, std::string_view stored, const FileSystemZipEntry &entry) {
        uint32_t &slot = m_slots[slotOf(name)];
        if (slot != 0) {
            return {slot - 1, false};
        }
        FileSystemZipEntry added = entry;
        added.name = stored.size() >= name.size() && stored.substr(stored.size() - name.size()) == name
            ? stored.data() + (stored.size() - name.size())
            : copyOf(name);
        added.nameBytes = uint16_t(name.size());
        m_entries.push_back(added);
        slot = uint32_t(m_entries.size());
        return {m_entries.size() - 1, true};
    }

    const FileSystemZipEntry *find(std::string_view name) const {
        const uint32_t slot = m_slots[slotOf(name)];
        return slot != 0 ? &m_entries[slot - 1] : nullptr;
    }

    static std::string_view nameOf(const FileSystemZipEntry &entry) {
        return std::string_view(entry.name, entry.nameBytes);
    }

    size_t size() const { return m_entries.size(); }
    FileSystemZipEntry &operator[](size_t position) { return m_entries[position]; }
    const FileSystemZipEntry &operator[](size_t position) const { return m_entries[position]; }

private:
    // Where the slot holding `name`'s entry (its position + 1) is, or the empty one where it
    // would go.
    size_t slotOf(std::string_view name) const {
        const size_t mask = m_slots.size() - 1;
        for (size_t at = std::hash<std::string_view>()(name) & mask;; at = (at + 1) & mask) {
            const uint32_t slot = m_slots[at];
            if (slot == 0 || nameOf(m_entries[slot - 1]) == name) {
                return at;
            }
        }
    }

    // A copy of `name` that stays where it is: names are kept in blocks that never move.
    const char *copyOf(std::string_view name) {
        constexpr size_t BlockBytes = 64 << 10; // holds any name (MaxPackPathBytes)
        if (m_copies.empty() || BlockBytes - m_copiedBytes < name.size()) {
            m_copies.push_back(std::make_unique<char[]>(BlockBytes));
            m_copiedBytes = 0;
        }
        char *copy = m_copies.back().get() + m_copiedBytes;
        std::copy(name.begin(), name.end(), copy);
        m_copiedBytes += name.size();
        return copy;
    }

    std::vector<FileSystemZipEntry> m_entries;
    std::vector<uint32_t> m_slots; // at most half full
    std::vector<std::unique_ptr<char[]>> m_copies;
    size_t m_copiedBytes = 0; // of the last block
};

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

enum class EntryPlace : uint8_t { Pack, NotInPack, TooDeep, TooLong };

// Where an archive entry lies: its name with '\' read as '/', in normal form, the base prefix
// removed (`name`, for Pack). Folders, names that would lead out of the archive and names outside
// the base folder are no part of the pack; names of the pack deeper or longer than a pack path
// may be are TooDeep or TooLong.
EntryPlace placeOf(std::string stored, const std::string &basePrefix, std::string &name) {
    std::replace(stored.begin(), stored.end(), '\\', '/');
    // The whole name is read in normal form before its depth and length count: only the part
    // below the base folder does, and only for entries inside it.
    if (normalisePackPath(stored, name, std::numeric_limits<uint32_t>::max(),
            std::numeric_limits<size_t>::max()) != PackPath::File) {
        return EntryPlace::NotInPack;
    }
    if (!basePrefix.empty()) {
        if (name.compare(0, basePrefix.size(), basePrefix) != 0 || name.size() == basePrefix.size()) {
            return EntryPlace::NotInPack;
        }
        name.erase(0, basePrefix.size());
    }
    const size_t components = size_t(std::count(name.begin(), name.end(), '/')) + 1;
    if (components > MaxPackPathComponents) {
        return EntryPlace::TooDeep;
    }
    return name.size() > MaxPackPathBytes ? EntryPlace::TooLong : EntryPlace::Pack;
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

// --- What the library's reading of the central directory would cost ------------------------------

uint16_t read16(const uint8_t *bytes) {
    return uint16_t(bytes[0] | bytes[1] << 8);
}

uint32_t read32(const uint8_t *bytes) {
    return uint32_t(read16(bytes)) | uint32_t(read16(bytes + 2)) << 16;
}

uint64_t read64(const uint8_t *bytes) {
    return uint64_t(read32(bytes)) | uint64_t(read32(bytes + 4)) << 32;
}

uint64_t saturatingSum(uint64_t a, uint64_t b) {
    return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max() : a + b;
}

constexpr uint32_t EndSignature = 0x06054B50;
constexpr uint32_t Zip64LocatorSignature = 0x07064B50;
constexpr uint32_t Zip64EndSignature = 0x06064B50;
constexpr uint32_t CentralSignature = 0x02014B50;
constexpr uint64_t EndBytes = 22;
constexpr uint64_t Zip64LocatorBytes = 20;
constexpr uint64_t Zip64EndBytes = 56;
constexpr uint64_t CentralRecordBytes = 46; // without its name, extra field and comment
// The library looks for end records in the archive's last bytes: the longest comment, the record
// and a zip64 locator before it.
constexpr uint64_t EndSearchBytes = 0xFFFF + EndBytes + Zip64LocatorBytes;

// How many records the library reads of a plain (not zip64) central directory of `bytes` bytes
// whose end record states `stated` entries; at most `budget` + 1, so that the count costs no more
// than the bound. Some writers state the count of an archive past 65,535 entries modulo 65,536,
// and the library reads on, 65,536 records at a time, while the directory holds more records.
uint64_t centralRecords(const uint8_t *directory, uint64_t bytes, uint64_t stated, uint64_t budget) {
    uint64_t left = bytes, count = 0, allowed = stated;
    const uint8_t *record = directory;
    while (left > 0 && count <= budget) {
        if (count == allowed) {
            if (left < CentralRecordBytes) {
                break;
            }
            allowed += 0x10000;
        }
        // The library stops at a record that is not one, or runs past the directory's end.
        if (left < CentralRecordBytes || read32(record) != CentralSignature) {
            break;
        }
        const uint64_t size = CentralRecordBytes + read16(record + 28) + read16(record + 30) + read16(record + 32);
        count++;
        if (size > left) {
            break;
        }
        left -= size;
        record += size;
    }
    return count;
}

// Why the zip library must not read the archive's central directory, or "" when what its end
// records state keeps within `limits`. The library takes every end record signature in the
// archive's last EndSearchBytes (the first 20 of them left for a zip64 locator) whose disk fields
// it accepts, and reads the directory each one names: a hostile archive can name one directory
// thousands of times, so what all of them state counts together. A zip64 end record's entries
// count whether or not its directory is there, as the library sets aside a record for each
// before it looks; a plain end record's directory, when it lies before the record, is walked for
// the records the library would read past the count stated.
std::string pastLimits(const uint8_t *data, uint64_t size, const PackArchiveLimits &limits) {
    const uint64_t window = std::min(size, EndSearchBytes);
    const uint64_t windowStart = size - window;
    uint32_t records = 0;
    uint64_t entries = 0, bytes = 0;
    auto stating = [&](const std::string &one, const std::string &many) {
        return records == 1 ? one : "its " + std::to_string(records) + " end records state " + many;
    };
    for (uint64_t at = window == EndSearchBytes ? Zip64LocatorBytes : 0; at + EndBytes <= window; at++) {
        const uint8_t *end = data + windowStart + at;
        if (read32(end) != EndSignature) {
            continue;
        }
        const uint64_t endAt = windowStart + at;
        uint64_t stated = 0, directoryBytes = 0, directoryAt = 0;
        bool zip64 = false;
        if (at >= Zip64LocatorBytes && read32(end - Zip64LocatorBytes) == Zip64LocatorSignature) {
            const uint64_t locatorAt = endAt - Zip64LocatorBytes;
            const uint64_t recordAt = read64(end - Zip64LocatorBytes + 8);
            if (recordAt > locatorAt || locatorAt - recordAt < Zip64EndBytes) {
                continue;
            }
            const uint8_t *record = data + recordAt;
            if (read32(record) != Zip64EndSignature || read64(record + 24) != read64(record + 32)) {
                continue;
            }
            zip64 = true;
            stated = read64(record + 32);
            directoryBytes = read64(record + 40);
            directoryAt = read64(record + 48);
        } else {
            if (read32(end + 4) != 0 || read16(end + 8) != read16(end + 10)) {
                continue;
            }
            stated = read16(end + 10);
            directoryBytes = read32(end + 12);
            directoryAt = read32(end + 16);
        }
        records++;
        entries = saturatingSum(entries, stated);
        bytes = saturatingSum(bytes, directoryBytes);
        if (entries > limits.entries) {
            return stating("it states " + std::to_string(entries) + " entries",
                std::to_string(entries) + " entries in all") + ", more than " + std::to_string(limits.entries);
        }
        if (bytes > limits.directoryBytes) {
            return stating("it states a central directory of " + std::to_string(bytes) + " bytes",
                "central directories of " + std::to_string(bytes) + " bytes in all") + ", more than " +
                std::to_string(limits.directoryBytes);
        }
        const bool commentFits = read16(end + 20) <= window - at - EndBytes;
        if (zip64 || directoryAt > endAt || directoryBytes > endAt - directoryAt || !commentFits) {
            continue; // a zip64 directory is read only as far as stated; this one is not read at all
        }
        const uint64_t budget = limits.entries - (entries - stated);
        const uint64_t found = centralRecords(data + directoryAt, directoryBytes, stated, budget);
        if (found > budget) {
            return (records == 1 ? std::string("its central directory holds")
                                 : "its " + std::to_string(records) + " central directories hold") +
                " more than " + std::to_string(limits.entries) + " entries" + (records == 1 ? "" : " in all");
        }
        entries += found > stated ? found - stated : 0;
    }
    return "";
}

// How many central directories the library has read, for every pack of the process.
std::atomic<uint64_t> directoryReadCount{0};

// A zip library archive over the mapping: it reads the central directory.
zip_t *openArchive(const MappedFile &mapped) {
    directoryReadCount++;
    zip_error_t error;
    zip_error_init(&error);
    zip_t *archive = nullptr;
    zip_source_t *source = zip_source_buffer_create(mapped.data(), zip_uint64_t(mapped.size()), 0, &error);
    if (source != nullptr) {
        archive = zip_open_from_source(source, ZIP_RDONLY, &error);
        if (archive == nullptr) {
            zip_source_free(source);
        }
    }
    zip_error_fini(&error);
    return archive;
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

// Reads exactly `size` bytes of an opened entry, then makes sure the entry ends there.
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
    FileSystemZipIterator(const ZipTable *table, size_t position) : m_table(table), m_position(position) {}

    const std::string &current() override {
        if (!m_named) {
            m_current = ZipTable::nameOf((*m_table)[m_position]);
            m_named = true;
        }
        return m_current;
    }
    void increment() override {
        ++m_position;
        m_named = false;
    }
    bool equals(const FileSystemIteratorImplementation &other) const override {
        const auto *zip = dynamic_cast<const FileSystemZipIterator *>(&other);
        return zip != nullptr && zip->m_table == m_table && zip->m_position == m_position;
    }

private:
    const ZipTable *m_table;
    size_t m_position;
    std::string m_current;
    bool m_named = false;
};

} // namespace

struct FileSystemZip::Implementation {
    ZipTable table;
    FileSystemIterator endIterator;
    std::filesystem::path archivePath;
    MappedFile mapped;
    std::string basePrefix;
    bool opened = false;

    // The one library archive of the pack, over `mapped`. It is no object two threads may use at
    // once: every use after construction holds the mutex.
    zip_t *archive = nullptr;
    mutable std::mutex archiveMutex;

    ~Implementation() {
        if (archive != nullptr) {
            zip_discard(archive);
        }
    }

    // Copies the entry's data as the archive holds it (compressedSize bytes) to `out`.
    bool readRaw(const FileSystemZipEntry &entry, uint8_t *out) const;
    bool readEntry(const FileSystemZipEntry &entry, uint8_t *data) const;
};

std::unique_ptr<FileSystemZip> FileSystemZip::create(const std::filesystem::path &archivePath,
    const std::string &baseFolder, const PackArchiveLimits &limits) {
    auto implementation = std::make_unique<Implementation>();
    implementation->archivePath = archivePath;
    implementation->basePrefix = baseFolder.empty() ? std::string() : baseFolder + "/";
    if (!implementation->mapped.open(archivePath)) {
        return nullptr;
    }
    const std::string past =
        pastLimits(implementation->mapped.data(), uint64_t(implementation->mapped.size()), limits);
    if (!past.empty()) {
        std::fprintf(stderr, "[vesmer] %s: %s; the archive is not read\n", archivePath.c_str(), past.c_str());
        return nullptr;
    }
    implementation->archive = openArchive(implementation->mapped);
    implementation->opened = implementation->archive != nullptr;
    if (!implementation->opened) {
        return nullptr;
    }
    zip_t *archive = implementation->archive;

    const zip_int64_t count = zip_get_num_entries(archive, 0);
    // The end records bound what the library reads; a table of positions holds 32 bits of them.
    if (count < 0 || uint64_t(count) > limits.entries || uint64_t(count) >= std::numeric_limits<uint32_t>::max()) {
        return nullptr;
    }
    const std::string &prefix = implementation->basePrefix;
    ZipTable &table = implementation->table;
    table = ZipTable(uint64_t(count));
    uint64_t tooDeep = 0, tooLong = 0;
    std::vector<SkippedEntry> skipped;
    std::string name;
    for (zip_int64_t i = 0; i < count; i++) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        constexpr zip_uint64_t Needed = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC |
            ZIP_STAT_COMP_METHOD;
        if (zip_stat_index(archive, zip_uint64_t(i), ZIP_FL_ENC_RAW, &stat) != 0 ||
            (stat.valid & Needed) != Needed || stat.name == nullptr) {
            implementation->opened = false;
            break;
        }
        // Names are kept as the pack's database paths are read: "./a//b.png" is "a/b.png".
        const EntryPlace place = placeOf(stat.name, prefix, name);
        if (place != EntryPlace::Pack) {
            tooDeep += place == EntryPlace::TooDeep ? 1 : 0;
            tooLong += place == EntryPlace::TooLong ? 1 : 0;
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
        // stat.name is the library's own copy of the name, kept until the archive is discarded.
        const auto [position, added] = table.add(name, stat.name, entry);
        if (!added) {
            FileSystemZipEntry &kept = table[position];
            const Unreadable keptWhy = unreadable(kept), newWhy = unreadable(entry);
            if (keptWhy != Unreadable::No && newWhy == Unreadable::No) {
                skipped.push_back({kept.index, 0, keptWhy});
                entry.name = kept.name;
                entry.nameBytes = kept.nameBytes;
                kept = entry;
            } else {
                skipped.push_back({entry.index, 0, newWhy});
            }
        }
    }
    if (!implementation->opened) {
        return nullptr;
    }
    uint64_t impossible = 0;
    for (size_t position = 0; position < table.size(); position++) {
        impossible += table[position].sizesPossible ? 0 : 1;
    }
    if (impossible != 0) {
        std::fprintf(stderr, "[vesmer] %s: %llu entries state sizes their data cannot have; they do not load\n",
            archivePath.c_str(), static_cast<unsigned long long>(impossible));
    }
    if (tooDeep != 0) {
        std::fprintf(stderr, "[vesmer] %s: %llu entries are deeper than %u path components; they are left out\n",
            archivePath.c_str(), static_cast<unsigned long long>(tooDeep), MaxPackPathComponents);
    }
    if (tooLong != 0) {
        std::fprintf(stderr, "[vesmer] %s: %llu entries have paths longer than %zu bytes; they are left out\n",
            archivePath.c_str(), static_cast<unsigned long long>(tooLong), MaxPackPathBytes);
    }
    // One line for each entry that shares its name with the one kept, in the archive's order, up to
    // MaxSkippedEntryLines: an archive can hold a million names that read alike, and a million
    // lines would bury every other message. The rest are counted in one line.
    std::sort(skipped.begin(), skipped.end(),
        [](const SkippedEntry &a, const SkippedEntry &b) { return a.index < b.index; });
    uint64_t alike = 0;
    for (const SkippedEntry &entry : skipped) {
        const std::string stored = rawName(archive, entry.index);
        placeOf(stored, prefix, name);
        const FileSystemZipEntry *kept = table.find(name);
        if (kept == nullptr) {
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
            quotedName(rawName(archive, kept->index)).c_str(), because.c_str());
    }
    if (alike > MaxSkippedEntryLines) {
        std::fprintf(stderr, "[vesmer] %s: %llu more entries whose names read like another's are skipped\n",
            archivePath.c_str(), static_cast<unsigned long long>(alike - MaxSkippedEntryLines));
    }
    implementation->endIterator =
        std::make_shared<FileSystemZipIterator>(&implementation->table, implementation->table.size());
    return std::unique_ptr<FileSystemZip>(new FileSystemZip(std::move(implementation)));
}

FileSystemZip::FileSystemZip(std::unique_ptr<Implementation> implementation)
    : m_implementation(std::move(implementation)) {}

FileSystemZip::~FileSystemZip() = default;

FileSystemIterator FileSystemZip::begin() const {
    return std::make_shared<FileSystemZipIterator>(&m_implementation->table, 0);
}

FileSystemIterator FileSystemZip::end() const {
    return m_implementation->endIterator;
}

bool FileSystemZip::Implementation::readRaw(const FileSystemZipEntry &entry, uint8_t *out) const {
    std::lock_guard<std::mutex> lock(archiveMutex);
    zip_file_t *file = zip_fopen_index(archive, entry.index, ZIP_FL_COMPRESSED);
    if (file == nullptr) {
        return false;
    }
    const bool read = readWhole(file, out, entry.compressedSize);
    return zip_fclose(file) == 0 && read;
}

bool FileSystemZip::Implementation::readEntry(const FileSystemZipEntry &entry, uint8_t *data) const {
    uint8_t none = 0;
    uint8_t *output = entry.uncompressedSize != 0 ? data : &none;
    if (entry.kind == ZipKind::Stored) {
        // Its data is the file (its sizes were found equal): read straight into place.
        if (!readRaw(entry, output)) {
            return false;
        }
    } else {
        // Compressed data is read whole: a read that would run past the archive fails even when
        // the stream itself ends early, and both decoders take it in one call. Data longer than
        // the archive cannot be there; no memory is spent on it.
        if (entry.compressedSize > uint64_t(mapped.size())) {
            return false;
        }
        std::vector<uint8_t> compressed(entry.compressedSize);
        if (!readRaw(entry, compressed.data())) {
            return false;
        }
        if (entry.kind == ZipKind::Zstd) {
            const size_t decoded =
                ZSTD_decompress(output, entry.uncompressedSize, compressed.data(), entry.compressedSize);
            if (ZSTD_isError(decoded) || decoded != entry.uncompressedSize) {
                return false;
            }
        } else {
            z_stream stream{};
            if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
                return false;
            }
            stream.next_in = compressed.data();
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
    }
    // Sizes are far below the 4 GiB zlib's crc32 takes in one call.
    return uint32_t(crc32(0, output, uInt(entry.uncompressedSize))) == entry.crc;
}

bool FileSystemZip::load(const std::string &path, uint8_t *data, uint64_t size) const {
    const Implementation &self = *m_implementation;
    const FileSystemZipEntry *found = self.table.find(path);
    if (found == nullptr) {
        return false;
    }
    const FileSystemZipEntry &entry = *found;
    if (!entry.sizesPossible || size < entry.uncompressedSize || entry.uncompressedSize > MaxReplacementFileBytes) {
        return false;
    }
    try {
        return self.readEntry(entry, data);
    } catch (const std::bad_alloc &) {
        return false;
    }
}

uint64_t FileSystemZip::getSize(const std::string &path) const {
    const FileSystemZipEntry *found = m_implementation->table.find(path);
    return found != nullptr && found->sizesPossible ? found->uncompressedSize : 0;
}

bool FileSystemZip::exists(const std::string &path) const {
    return m_implementation->table.find(path) != nullptr;
}

std::string FileSystemZip::makeCanonical(const std::string &path) const {
    return path;
}

uint64_t FileSystemZip::directoryReads() {
    return directoryReadCount;
}

} // namespace Vesmer

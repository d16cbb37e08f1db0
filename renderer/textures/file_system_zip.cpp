// Zip packs read through the project's zip reader (kalvo/zip_reader.h) over a read-only mapping
// of the archive: the reader reads the end records and the central directory once, within the
// pack's bounds, and keeps one record per entry; the pack keeps its own table of the entries' names
// in normal form beside it. A load checks the entry's local header, decodes its data straight out
// of the mapping and checks its size and CRC-32: nothing is shared that a load writes, so threads
// load at once without a lock.
#include "textures/file_system.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/mapped_file.h"
#include "kalvo/keyed_hash.h"
#include "kalvo/zip_reader.h"

namespace Vesmer {

namespace {

// One file kept from the archive: its entry in the reader, and its name in normal form, most
// often the end of the stored name in the mapping (the base folder's prefix left out), else a
// copy the table keeps.
struct FileSystemZipEntry {
    const char *name = nullptr;
    uint32_t index = 0; // in the reader's entries
    uint16_t nameBytes = 0;
    bool sizesPossible = true; // false: listed, but without a size, and it never loads
    bool tooLarge = false;     // states more than MaxReplacementFileBytes: never loads
};
static_assert(MaxPackPathBytes <= std::numeric_limits<uint16_t>::max());

// The files of a pack by name, in the archive's order: an entry is 16 bytes, its name is the
// archive's wherever the normal form is spelled as stored, and an open-addressed index of
// linear probing keeps 8 to 16 bytes more. Names are hashed under the process's secret
// (kalvo::keyed_hash): an archive's names cannot be chosen to share one run of slots, which would
// make each entry added or looked up walk all of them. Sized once for the archive's entries, so
// that building it moves nothing.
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
    // was added. `stored` is where the archive keeps the entry's name; the table refers to it
    // when it ends with `name`, else keeps a copy. At most the count given at construction.
    std::pair<size_t, bool> add(std::string_view name, std::string_view stored, const FileSystemZipEntry &entry) {
        uint32_t &slot = m_slots[slotOf(name, m_probes)];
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
        uint64_t probes = 0;
        const uint32_t slot = m_slots[slotOf(name, probes)];
        return slot != 0 ? &m_entries[slot - 1] : nullptr;
    }

    static std::string_view nameOf(const FileSystemZipEntry &entry) {
        return std::string_view(entry.name, entry.nameBytes);
    }

    size_t size() const { return m_entries.size(); }
    FileSystemZipEntry &operator[](size_t position) { return m_entries[position]; }
    const FileSystemZipEntry &operator[](size_t position) const { return m_entries[position]; }
    // The slots looked at while entries were added.
    uint64_t probes() const { return m_probes; }

private:
    // Where the slot holding `name`'s entry (its position + 1) is, or the empty one where it
    // would go; each slot looked at counts in `probes`.
    size_t slotOf(std::string_view name, uint64_t &probes) const {
        const size_t mask = m_slots.size() - 1;
        for (size_t at = size_t(kalvo::keyed_hash(name)) & mask;; at = (at + 1) & mask) {
            probes++;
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
    uint64_t m_probes = 0;
};

// Why an entry of the archive never loads, whatever its data holds.
enum class Unreadable : uint8_t {
    No,
    NotPlaced,
    ImpossibleSizes,
    TooLarge,
    Method,
    Encrypted,
};

Unreadable unreadable(const FileSystemZipEntry &entry, const kalvo::zip::Entry &stored) {
    if (!entry.sizesPossible) {
        return Unreadable::ImpossibleSizes;
    }
    if (entry.tooLarge) {
        return Unreadable::TooLarge;
    }
    return stored.placed ? Unreadable::No : Unreadable::NotPlaced;
}

// An entry left out because another with a name that reads alike is kept, or left out for a reason
// of its own (its method, its encryption) while such an entry may be kept. Reported once the whole
// central directory is read, against the entry kept in the end.
struct SkippedEntry {
    uint32_t index = 0;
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

std::string whyUnreadable(const SkippedEntry &skipped, const kalvo::zip::Archive &archive) {
    switch (skipped.why) {
    case Unreadable::NotPlaced: return archive.place_fault(archive.entries()[skipped.index]);
    case Unreadable::ImpossibleSizes: return "it states sizes its data cannot have";
    case Unreadable::TooLarge:
        return "it states more than " + std::to_string(MaxReplacementFileBytes >> 20) + " MiB";
    case Unreadable::Method: return "compression method " + std::to_string(skipped.method) + " is not read";
    case Unreadable::Encrypted: return "it is encrypted";
    default: return "";
    }
}

// How many central directories have been read, for every pack of the process.
std::atomic<uint64_t> directoryReadCount{0};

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
    std::unique_ptr<kalvo::zip::Archive> archive;
    // For each kept entry, whether a load of it has failed and said why: one line per entry,
    // however often it is asked for.
    std::unique_ptr<std::atomic<bool>[]> reported;

    // The entry's one line saying why it does not load, unless it was written already.
    void reportOnce(const FileSystemZipEntry &found, const kalvo::zip::Entry &entry, const std::string &why) const {
        if (!reported[size_t(&found - &table[0])].exchange(true, std::memory_order_relaxed)) {
            std::fprintf(stderr, "[vesmer] %s: entry %s does not load: %s\n", archivePath.c_str(),
                quotedPackName(entry.name()).c_str(), why.c_str());
        }
    }
};

std::unique_ptr<FileSystemZip> FileSystemZip::create(const std::filesystem::path &archivePath,
    const std::string &baseFolder, const PackArchiveLimits &limits) {
    auto refuse = [&](const std::string &why) {
        std::fprintf(stderr, "[vesmer] %s: %s; the archive is not read\n", archivePath.c_str(), why.c_str());
        return nullptr;
    };
    auto implementation = std::make_unique<Implementation>();
    implementation->archivePath = archivePath;
    implementation->basePrefix = baseFolder.empty() ? std::string() : baseFolder + "/";
    // An empty file cannot be mapped; it is said as what it is.
    std::error_code error;
    if (std::filesystem::is_regular_file(archivePath, error) && std::filesystem::file_size(archivePath, error) == 0 &&
        !error) {
        return refuse("it is empty");
    }
    if (!implementation->mapped.open(archivePath)) {
        return nullptr; // the mapping's own line says why
    }
    const uint64_t archiveBytes = uint64_t(implementation->mapped.size());
    std::string why;
    implementation->archive = kalvo::zip::Archive::open(implementation->mapped.data(), archiveBytes,
        kalvo::zip::Limits{limits.entries, limits.directoryBytes}, why);
    if (implementation->archive == nullptr) {
        return refuse(why);
    }
    directoryReadCount++;
    const std::vector<kalvo::zip::Entry> &entries = implementation->archive->entries();
    // The table holds 32-bit positions.
    if (entries.size() >= std::numeric_limits<uint32_t>::max()) {
        return refuse("it holds " + std::to_string(entries.size()) + " entries");
    }

    const std::string &prefix = implementation->basePrefix;
    ZipTable &table = implementation->table;
    table = ZipTable(entries.size());
    uint64_t tooDeep = 0, tooLong = 0;
    std::vector<SkippedEntry> skipped;
    std::string name;
    for (uint32_t i = 0; i < uint32_t(entries.size()); i++) {
        const kalvo::zip::Entry &stored = entries[i];
        // Names are kept as the pack's database paths are read: "./a//b.png" is "a/b.png".
        const EntryPlace place = placeOf(std::string(stored.name()), prefix, name);
        if (place != EntryPlace::Pack) {
            tooDeep += place == EntryPlace::TooDeep ? 1 : 0;
            tooLong += place == EntryPlace::TooLong ? 1 : 0;
            continue;
        }
        if (stored.method != kalvo::zip::method_stored && stored.method != kalvo::zip::method_deflate &&
            stored.method != kalvo::zip::method_zstd) {
            skipped.push_back({i, stored.method, Unreadable::Method});
            continue;
        }
        if (stored.encrypted()) {
            skipped.push_back({i, stored.method, Unreadable::Encrypted}); // packs carry no passwords
            continue;
        }
        FileSystemZipEntry entry;
        entry.index = i;
        entry.sizesPossible = kalvo::zip::sizes_possible(stored, archiveBytes);
        entry.tooLarge = stored.size > MaxReplacementFileBytes;
        // Of the entries whose names read alike, the first that can load is kept: one that never
        // loads (which a hostile or careless writer can put anywhere) must not hide one that does.
        const auto [position, added] = table.add(name, stored.name(), entry);
        if (!added) {
            FileSystemZipEntry &kept = table[position];
            const Unreadable keptWhy = unreadable(kept, entries[kept.index]), newWhy = unreadable(entry, stored);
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
    implementation->reported = std::make_unique<std::atomic<bool>[]>(table.size());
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
        const std::string_view stored = entries[entry.index].name();
        placeOf(std::string(stored), prefix, name);
        const FileSystemZipEntry *kept = table.find(name);
        if (kept == nullptr) {
            continue; // left out for its own reason, and no other entry has its name
        }
        if (alike++ >= MaxSkippedEntryLines) {
            continue;
        }
        const std::string because = entry.why == Unreadable::No ? "the kept one comes first" :
            "this entry never loads (" + whyUnreadable(entry, *implementation->archive) + ")";
        std::fprintf(stderr, "[vesmer] %s: entry %s is skipped: its name reads as %s like that of entry %s, "
            "which is kept: %s\n",
            archivePath.c_str(), quotedPackName(stored).c_str(), quotedPackName(prefix + name).c_str(),
            quotedPackName(entries[kept->index].name()).c_str(), because.c_str());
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

bool FileSystemZip::load(const std::string &path, uint8_t *data, uint64_t size) const {
    const Implementation &self = *m_implementation;
    const FileSystemZipEntry *found = self.table.find(path);
    if (found == nullptr) {
        return false;
    }
    const kalvo::zip::Entry &entry = self.archive->entries()[found->index];
    if (!found->sizesPossible || found->tooLarge || size < entry.size) {
        return false;
    }
    std::string why;
    try {
        why = self.archive->read(entry, data);
    } catch (const std::bad_alloc &) {
        return false;
    }
    // The decoder writes no more than the entry states.
    countContentBytes(entry.size);
    if (why.empty()) {
        return true;
    }
    self.reportOnce(*found, entry, why);
    return false;
}

bool FileSystemZip::loadStart(const std::string &path, std::vector<uint8_t> &bytes, uint64_t maxBytes,
    uint64_t &size) const {
    const Implementation &self = *m_implementation;
    size = 0;
    const FileSystemZipEntry *found = self.table.find(path);
    if (found == nullptr || !found->sizesPossible) {
        return false;
    }
    const kalvo::zip::Entry &entry = self.archive->entries()[found->index];
    size = entry.size;
    if (size == 0 || found->tooLarge) {
        return false;
    }
    // The vector grows as the data decodes; bad_alloc reaches the caller.
    const std::string why = self.archive->read(entry, bytes, maxBytes);
    countContentBytes(bytes.size());
    if (why.empty()) {
        return true;
    }
    self.reportOnce(*found, entry, why);
    return false;
}

uint64_t FileSystemZip::getSize(const std::string &path) const {
    const FileSystemZipEntry *found = m_implementation->table.find(path);
    return found != nullptr && found->sizesPossible ? m_implementation->archive->entries()[found->index].size : 0;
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

uint64_t FileSystemZip::nameTableProbes() const {
    return m_implementation->table.probes();
}

} // namespace Vesmer

/*
 * Identifies a graphics microcode by hashing growing prefixes of its text and data segments in
 * console memory and comparing them with a database of known builds. The constructor sorts the
 * records by size, and the matching relies on that order. Detection scans both segments, looks for
 * a build listed by both matched records, and hands back that build's family table with its flags
 * rewritten. When either segment goes unmatched, it prints whatever name the data segment carries
 * and returns null.
 */
#include "display_list/gbi_registry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <xxhash.h>

#include "common/rdram_view.h"

namespace Vesmer {

namespace {

// The number of bytes the unknown-microcode report searches for a name.
constexpr uint32_t NameWindowSize = 2048;

// Owns the streaming hash state for one segment's scan. Copying is deleted because two copies
// would free the same state.
struct MatcherState {
    GBIRegistry::SegmentMatcher matcher;

    // If the state cannot be allocated it stays null, and matchSegment then stalls instead of
    // hashing.
    explicit MatcherState(uint32_t address) {
        matcher.state = XXH3_createState();
        if (matcher.state != nullptr) {
            XXH3_64bits_reset(matcher.state);
        }
        matcher.readOffset = address;
    }
    ~MatcherState() { XXH3_freeState(matcher.state); }
    MatcherState(const MatcherState&) = delete;
    MatcherState& operator=(const MatcherState&) = delete;
};

bool contains(const std::vector<uint32_t>& list, uint32_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

} // namespace

GBIRegistry::GBIRegistry(GBIDatabase database) : m_database(std::move(database)) {
    installExtendedCommands();
    // Detection feeds each segment once, growing: records by ascending size.
    const auto bySize = [](const GBISegmentRecord& a, const GBISegmentRecord& b) { return a.size < b.size; };
    // The sort is stable because the last match wins in matchSegment: among records of equal size,
    // database order decides.
    std::stable_sort(m_database.textRecords.begin(), m_database.textRecords.end(), bySize);
    std::stable_sort(m_database.dataRecords.begin(), m_database.dataRecords.end(), bySize);
}

GBIRegistry::~GBIRegistry() = default;

GBIHandlerTable& GBIRegistry::rdpTable() {
    GBIHandlerTable& table = m_tables[static_cast<uint32_t>(GBIFamily::RDP)];
    // Unsupported doubles as the mark of a table that has not been set up yet.
    if (table.family == GBIFamily::Unsupported) {
        table.family = GBIFamily::RDP;
        table.installRDPHandlers(false);
    }
    return table;
}

void GBIRegistry::setupTable(GBIHandlerTable& table, GBIFamily family) {
    // By family number; the unsupported and raw RDP tables have no set-up.
    static constexpr void (*Setups[GBIFamilyCount])(GBIHandlerTable&) = {
        nullptr,       nullptr,    setupF3D,     setupF3DGE007, setupF3DPD,  setupF3DWaveRace,
        setupF3DEX,    setupF3DEX2, setupF3DZEX2, setupS2DEX,    setupS2DEX2, setupL3DEX2,
    };
    table.family = family;
    // The RDP handlers go in first, so whatever the family's set-up writes afterwards stands.
    table.installRDPHandlers(true);
    const auto setup = Setups[static_cast<uint32_t>(family)];
    if (setup != nullptr) {
        setup(table);
    }
}

// Extends the running hash to the record's size, then compares digests. With sizes 0x800, 0x800
// and 0x1000, the first call feeds 0x800 bytes, the second reuses the digest and the third feeds
// 0x800 more. An unsorted list would compare a short record with the digest of a longer prefix.
void GBIRegistry::matchSegment(const RDRAMView& rdram, SegmentMatcher& matcher, int32_t recordIndex,
                               const GBISegmentRecord& record, int32_t& matchIndex) {
    if (record.size > matcher.hashedBytes && !matcher.stalled) {
        const uint32_t extra = record.size - matcher.hashedBytes;
        const uint8_t* bytes = rdram.read(matcher.readOffset, extra, "microcode segment");
        if (bytes == nullptr || matcher.state == nullptr) {
            // The segment runs out of console memory: no longer prefix can match.
            matcher.stalled = true;
        } else {
            // The bytes are hashed as they lie in host memory, without the reordering the name
            // report applies, so database hashes must be taken the same way.
            XXH3_64bits_update(matcher.state, bytes, extra);
            matcher.digest = XXH3_64bits_digest(matcher.state);
            matcher.readOffset += extra;
            matcher.hashedBytes += extra;
        }
    }
    const bool hashed = record.size <= matcher.hashedBytes;
    if (hashed && matcher.digest == record.hash) {
        // A later match overwrites an earlier one, so the longest matching prefix wins.
        matchIndex = recordIndex;
    }
    // A placeholder record prints the digest its real entry would need. After a stall, the size
    // printed is the shorter length actually hashed.
    if (record.hash == GBIPlaceholderHash) {
        std::printf("HASH: 0x%016llXULL SIZE: 0x%X\n", static_cast<unsigned long long>(matcher.digest),
                    matcher.hashedBytes);
    }
}

GBIHandlerTable* GBIRegistry::detectGBI(const RDRAMView& rdram, uint32_t textAddress, uint32_t dataAddress) {
    int32_t textMatch = -1;
    int32_t dataMatch = -1;
    {
        MatcherState text(textAddress);
        for (size_t i = 0; i < m_database.textRecords.size(); ++i) {
            matchSegment(rdram, text.matcher, static_cast<int32_t>(i), m_database.textRecords[i], textMatch);
        }
    }
    {
        MatcherState data(dataAddress);
        for (size_t i = 0; i < m_database.dataRecords.size(); ++i) {
            matchSegment(rdram, data.matcher, static_cast<int32_t>(i), m_database.dataRecords[i], dataMatch);
        }
    }
    if (textMatch < 0 || dataMatch < 0) {
        std::fprintf(stderr, "[vesmer] Unable to find a matching GBI in the current database. This game is not "
                             "supported in HLE.\n");
        reportUnrecognizedMicrocode(rdram, dataAddress);
        return nullptr;
    }

    const std::vector<uint32_t>& textBuilds = m_database.textRecords[textMatch].descriptors;
    const std::vector<uint32_t>& dataBuilds = m_database.dataRecords[dataMatch].descriptors;
    int64_t shared = -1;
    // No early exit: the last build in the text record's order that the data record also lists is
    // taken. Text {3, 5, 7} with data {5, 3} gives 5.
    for (uint32_t build : textBuilds) {
        if (contains(dataBuilds, build)) {
            shared = build;
        }
    }
    // The upper bound catches a record that names a build beyond the descriptor list.
    if (shared < 0 || shared >= static_cast<int64_t>(m_database.descriptors.size())) {
        std::fprintf(stderr, "[vesmer] Unable to find a GBI that is shared between the text and data segment. Is the "
                             "GBI database configured incorrectly?\n");
        return nullptr;
    }

    const GBIDescriptor& descriptor = m_database.descriptors[static_cast<size_t>(shared)];
    const uint32_t familyIndex = static_cast<uint32_t>(descriptor.family);
    if (familyIndex >= GBIFamilyCount) {
        return nullptr;
    }
    GBIHandlerTable& table = m_tables[familyIndex];
    if (table.family == GBIFamily::Unsupported) {
        setupTable(table, descriptor.family);
    }
    // Builds of one family share a table, so these flags also change for anyone holding the
    // pointer from an earlier detection.
    table.lite = descriptor.lite;
    table.noN = descriptor.noN;
    table.rej = descriptor.rej;
    table.hBuild = descriptor.hBuild;
    table.pointLighting = descriptor.pointLighting;
    // Points into m_database, whose descriptors must therefore stay in place. A failed detection
    // returns earlier and leaves the previous build here.
    m_lastDetected = &descriptor;
    return &table;
}

void GBIRegistry::reportUnrecognizedMicrocode(const RDRAMView& rdram, uint32_t dataAddress) {
    // The window in the console's byte order, as far as console memory reaches.
    char window[NameWindowSize];
    uint32_t length = 0;
    if (rdram.contains(dataAddress, 0)) {
        // Rounded down to whole words so that i ^ 3 below stays inside the bytes read. With 6
        // bytes left the length is 4; a length of 6 would reach index 7.
        const uint64_t reach = (rdram.size() - dataAddress) & ~uint64_t(3);
        length = static_cast<uint32_t>(std::min<uint64_t>(NameWindowSize, reach));
    }
    const uint8_t* bytes = length != 0 ? rdram.read(dataAddress, length, "microcode name") : nullptr;
    if (bytes == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < length; ++i) {
        window[i] = static_cast<char>(bytes[i ^ 3]);
    }

    const std::string_view all(window, length);
    const size_t start = all.find("RSP");
    if (start == std::string_view::npos) {
        return;
    }
    size_t stop = start;
    // The name ends at the first byte of 10 or less, such as a line feed or zero. The unsigned
    // cast keeps bytes from 0x80 up from counting as negative where char is signed.
    while (stop < all.size() && static_cast<uint8_t>(all[stop]) > 10) {
        ++stop;
    }
    const std::string_view name = all.substr(start, stop - start);
    // The view has no terminating zero, so the length is passed explicitly.
    std::fprintf(stderr, "[vesmer] Detected name in data: %.*s\n", static_cast<int>(name.size()), name.data());
    if (name.size() <= 4) {
        return;
    }

    // Hides the list helper of the same name and searches only the extracted name, not the whole
    // window.
    const auto contains = [&](const char* text) { return name.find(text) != std::string_view::npos; };
    uint32_t word = 0;
    uint16_t half = 0;
    if (contains("F3DEX") && contains("2.")) {
        if (rdram.readWord(uint64_t(dataAddress) + 0x410, word, "microcode name") &&
            rdram.readHalf(uint64_t(dataAddress) + 0x414, half, "microcode name")) {
            // The half-word holds one less than its share of the size, hence the added 1: a word
            // of 0x80 and a half-word of 0xF7F give 0x1000.
            std::fprintf(stderr, "[vesmer] Detected text size is 0x%X\n", word + half + 1);
        }
        if (rdram.readHalf(uint64_t(dataAddress) + 0x380, half, "microcode name")) {
            std::fprintf(stderr, "[vesmer] Estimated data size is 0x%X\n", half);
        }
    }
    // Same sum as above, read from this family's own offsets; nothing is printed unless both reads
    // succeed.
    if (contains("2.") && contains("S2DEX")) {
        if (rdram.readWord(uint64_t(dataAddress) + 0x31C, word, "microcode name") &&
            rdram.readHalf(uint64_t(dataAddress) + 0x320, half, "microcode name")) {
            std::fprintf(stderr, "[vesmer] Detected text size is 0x%X\n", word + half + 1);
        }
    }
}

} // namespace Vesmer

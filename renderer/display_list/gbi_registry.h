#pragma once

#include <cstdint>

#include "display_list/gbi.h"
#include "display_list/gbi_database.h"

struct XXH3_state_s;

namespace Vesmer {

class RDRAMView;

// The twelve handler tables, one per family, and the microcode identification
// that chooses among them. A family's table is set up the first time one of its
// builds is detected and kept for the registry's life; later detections only
// rewrite its build flags.
class GBIRegistry {
public:
    // The working state of one segment's scan: records arrive in ascending size,
    // so the segment is hashed once, growing.
    struct SegmentMatcher {
        uint32_t hashedBytes = 0;
        XXH3_state_s* state = nullptr;  // streaming XXH3-64, seed 0
        uint64_t readOffset = 0;  // console offset of the next byte to feed
        uint64_t digest = 0;
        bool stalled = false;  // the segment ran past the console memory
    };

    explicit GBIRegistry(GBIDatabase database = builtInGBIDatabase());
    ~GBIRegistry();
    GBIRegistry(const GBIRegistry&) = delete;
    GBIRegistry& operator=(const GBIRegistry&) = delete;

    // The raw RDP table, set up on first use.
    GBIHandlerTable& rdpTable();
    GBIHandlerTable& table(GBIFamily family) { return m_tables[static_cast<uint32_t>(family)]; }

    // Identifies the microcode whose segments start at these console offsets
    // (masked by the caller); the family's table, or null with a message.
    GBIHandlerTable* detectGBI(const RDRAMView& rdram, uint32_t textAddress, uint32_t dataAddress);
    // One record's comparison; recordIndex becomes the match index on a match.
    void matchSegment(const RDRAMView& rdram, SegmentMatcher& matcher, int32_t recordIndex,
                      const GBISegmentRecord& record, int32_t& matchIndex);
    // Names the microcode from the text its data segment carries; prints only.
    void reportUnrecognizedMicrocode(const RDRAMView& rdram, uint32_t dataAddress);

    // The database in the order detection scans it (records by ascending size).
    const GBIDatabase& database() const { return m_database; }
    // The build of the last successful detection, or null.
    const GBIDescriptor* lastDetected() const { return m_lastDetected; }

private:
    void setupTable(GBIHandlerTable& table, GBIFamily family);

    GBIDatabase m_database;
    GBIHandlerTable m_tables[GBIFamilyCount];
    const GBIDescriptor* m_lastDetected = nullptr;
};

} // namespace Vesmer

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "display_list/gbi.h"

namespace Vesmer {

// One known microcode build and the flags its family's table takes over.
struct GBIDescriptor {
    std::string id;
    GBIFamily family = GBIFamily::Unsupported;
    uint8_t lite = 0;
    uint8_t noN = 0;
    uint8_t rej = 0;
    uint8_t hBuild = 0;
    uint8_t pointLighting = 0;
};

// One known prefix of a microcode segment: the XXH3-64 (seed 0) of its first size
// bytes as they lie in console memory (host word order, nothing swapped), and the
// builds whose segment starts with them (indices into GBIDatabase::descriptors).
struct GBISegmentRecord {
    uint32_t size = 0;
    uint64_t hash = 0;
    std::vector<uint32_t> descriptors;
};

// A record whose hash is this prints the digest of its prefix when scanned, so a
// new build can be entered.
constexpr uint64_t GBIPlaceholderHash = 0xFFFFFFFFFFFFFFFFull;

// The builds that microcode identification knows, with the prefixes of their text
// and data segments. Held by value: the registry sorts its own copy, and tests
// build databases of their own.
struct GBIDatabase {
    std::vector<GBIDescriptor> descriptors;
    std::vector<GBISegmentRecord> textRecords;
    std::vector<GBISegmentRecord> dataRecords;

    // Index of the build with this id, or -1.
    int32_t find(const std::string& id) const;
    // Appends a build and returns its index.
    uint32_t addDescriptor(const GBIDescriptor& descriptor);
};

// The built-in database: every known build, and the segment records whose sizes
// and hashes are known. Builds without records are never detected.
const GBIDatabase& builtInGBIDatabase();

} // namespace Vesmer

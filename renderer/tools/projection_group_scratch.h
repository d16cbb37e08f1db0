#pragma once

#include <cstdint>
#include <vector>

namespace Vesmer {

// Lists and counters that the tools keep per projection group while they inspect
// a frame; the frame renderer only clears them with the group and carries them.
struct ProjectionGroupScratch {
    std::vector<uint32_t> lists[2];
    uint32_t counters[3] = {};
};

// Empties both lists, keeping their storage, and zeroes the counters. Called for
// every projection group newly appended to a framebuffer pair.
void resetProjectionGroupScratch(ProjectionGroupScratch& scratch);

} // namespace Vesmer

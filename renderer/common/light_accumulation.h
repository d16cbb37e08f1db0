#pragma once

#include <cstdint>
#include <vector>

#include "common/transform_math.h"

namespace Vesmer {

// The console lights of one direction seen by a projection group's lit draws:
// their colours summed, each weighted by its own squared brightness, and the
// sum of those weights.
struct LightAccumulation {
    Float3 direction;      // the console's direction bytes / 127
    Float3 weightedColor;  // sum of colour x weight
    float weight = 0.0f;   // sum of the weights
};

// What a projection group gathers of its draws' console lights, from which the
// renderer can estimate one light for the group.
struct GroupLightAccumulation {
    std::vector<LightAccumulation> lights;  // one entry per distinct direction, in order of first use
    std::vector<LightAccumulation> edited;  // the tools' working list, emptied with the accumulation
    Float3 ambientSum;                      // ambient colours, 0-1 each
    uint32_t ambientCount = 0;
};

// Empties both lists, keeping their storage, and zeroes the ambient sum and
// count. Called for every projection group newly appended to a framebuffer pair.
void clearLightAccumulation(GroupLightAccumulation& accumulation);

} // namespace Vesmer

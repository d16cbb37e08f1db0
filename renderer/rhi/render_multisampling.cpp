#include "rhi/render_types.h"

namespace Vesmer {

namespace {

struct SamplePattern {
    uint32_t count;
    RenderMultisamplingLocation locations[8];
};

// Fixed positions in sixteenths of a pixel from the centre, spread so that no two samples share
// a row or a column.
constexpr SamplePattern SamplePatterns[] = {
    {2, {{2, 2}, {6, 6}}},
    {4, {{3, 1}, {7, 3}, {1, 5}, {5, 7}}},
    {8, {{4, 2}, {3, 5}, {6, 4}, {2, 1}, {1, 6}, {0, 3}, {5, 7}, {7, 0}}},
};

} // namespace

RenderMultisampling::RenderMultisampling(uint32_t sampleCount, bool customLocationsWanted) {
    if (!customLocationsWanted) {
        return;
    }
    this->sampleCount = sampleCount;
    if (sampleCount <= 1) {
        return;
    }
    sampleLocationsEnabled = true;
    for (const SamplePattern &pattern : SamplePatterns) {
        if (pattern.count == sampleCount) {
            for (uint32_t i = 0; i < pattern.count; i++) {
                sampleLocations[i] = pattern.locations[i];
            }
        }
    }
}

} // namespace Vesmer

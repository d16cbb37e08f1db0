/*
 * Checks what the constructor makes of an asked sample count and the wish for custom sample
 * locations: the count kept, the enabled flag and the whole position array. Expected lists give
 * just the meaningful positions and are padded with zeros before comparing.
 */
#include "rhi/render_types.h"

#include <gtest/gtest.h>

#include <vector>

namespace Vesmer {
namespace {

struct Position {
    int x;
    int y;
    bool operator==(const Position &other) const { return x == other.x && y == other.y; }
};

// Copies the whole array rather than the first sampleCount entries, so leftovers in unused slots
// are compared too.
std::vector<Position> positionsOf(const RenderMultisampling &multisampling) {
    std::vector<Position> positions;
    for (const RenderMultisamplingLocation &location : multisampling.sampleLocations) {
        positions.push_back({location.x, location.y});
    }
    return positions;
}

// Fills up with (0, 0) to the array's fixed length, so an empty list means that all positions are
// zero.
std::vector<Position> padded(std::vector<Position> positions) {
    positions.resize(RenderMultisampling::MaxLocations, {0, 0});
    return positions;
}

// The two constructor arguments, then the state they must produce.
struct Row {
    uint32_t askedCount;
    bool customWanted;
    uint32_t count;
    bool enabled;
    std::vector<Position> positions;
};

TEST(RenderMultisampling, FixedSamplePositionsPerCount) {
    const Row rows[] = {
        {2, true, 2, true, {{2, 2}, {6, 6}}},
        {4, true, 4, true, {{3, 1}, {7, 3}, {1, 5}, {5, 7}}},
        {8, true, 8, true, {{4, 2}, {3, 5}, {6, 4}, {2, 1}, {1, 6}, {0, 3}, {5, 7}, {7, 0}}},
        // Single-sampled with custom locations: no positions, no flag.
        {1, true, 1, false, {}},
        // Custom locations not wanted: single-sampled whatever count was asked.
        {8, false, 1, false, {}},
        {4, false, 1, false, {}},
        // A count without a table keeps zero positions but still enables them.
        {16, true, 16, true, {}},
    };
    for (const Row &row : rows) {
        // Counts 4 and 8 occur with and without custom locations, so the trace needs both
        // arguments to name a row.
        SCOPED_TRACE(testing::Message() << row.askedCount << (row.customWanted ? " custom" : " plain"));
        const RenderMultisampling multisampling(row.askedCount, row.customWanted);
        EXPECT_EQ(multisampling.sampleCount, row.count);
        EXPECT_EQ(multisampling.sampleLocationsEnabled, row.enabled);
        EXPECT_EQ(positionsOf(multisampling), padded(row.positions));
    }
}

TEST(RenderMultisampling, DefaultIsSingleSampled) {
    const RenderMultisampling multisampling;
    EXPECT_EQ(multisampling.sampleCount, 1u);
    EXPECT_FALSE(multisampling.sampleLocationsEnabled);
    EXPECT_EQ(positionsOf(multisampling), padded({}));
}

} // namespace
} // namespace Vesmer

/*
 * Tests how the VI registers are copied into a snapshot and what is derived from it: framebuffer
 * address, visibility, shown size, scales and gamma. Most tests set the fields of a VI directly;
 * the first goes through a HostInfo, whose pointers lead to the latched words, to check slots and
 * masks. Further tests cover which register changes count as a change of geometry, and the history
 * that keeps three snapshots and estimates a frame rate from three intervals.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>

#include "app/host_info.h"
#include "app/vi.h"

namespace vi_snapshot_test {

using Vesmer::HostInfo;
using Vesmer::VI;
using Vesmer::VIHistory;

constexpr uint32_t Blank = 0, Reserved = 1, Color16 = 2, Color32 = 3;
constexpr uint32_t GammaBit = 0x8, SerrateBit = 0x40;

// Fourteen latched VI words behind a HostInfo, as the host wires them.
struct LatchedRegisters {
    std::array<uint32_t, 14> words{};
    HostInfo info{};

    LatchedRegisters() {
        // The order here is the index order of words, on which the test of slots and masks relies
        // when it expects index + 1 in each field.
        uint32_t** slots[] = {&info.viStatusReg, &info.viOriginReg, &info.viWidthReg,   &info.viIntrReg,
                              &info.viCurrentReg, &info.viBurstReg, &info.viVSyncReg,   &info.viHSyncReg,
                              &info.viLeapReg,    &info.viHStartReg, &info.viVStartReg, &info.viVBurstReg,
                              &info.viXScaleReg,  &info.viYScaleReg};
        for (size_t i = 0; i < words.size(); ++i) {
            *slots[i] = &words[i];
        }
    }
};

TEST(VISnapshot, ReadsEachRegisterFromItsSlotWithItsMask) {
    LatchedRegisters regs;
    for (size_t i = 0; i < regs.words.size(); ++i) {
        // Every register gets all high bits set plus its index, so a swapped slot
        // or a missing or extra mask shows.
        regs.words[i] = 0xFFFFF000u | static_cast<uint32_t>(i + 1);
    }
    // Origin keeps its low 24 bits, width, intr, current and vSync lose bits 12 and up, and the
    // rest come through whole.
    const VI vi(regs.info);
    EXPECT_EQ(vi.status, 0xFFFFF001u);
    EXPECT_EQ(vi.origin, 0x00FFF002u);
    EXPECT_EQ(vi.width, 0x003u);
    EXPECT_EQ(vi.intr, 0x004u);
    EXPECT_EQ(vi.current, 0x005u);
    EXPECT_EQ(vi.burst, 0xFFFFF006u);
    EXPECT_EQ(vi.vSync, 0x007u);
    EXPECT_EQ(vi.hSync, 0xFFFFF008u);
    EXPECT_EQ(vi.leap, 0xFFFFF009u);
    EXPECT_EQ(vi.hStart, 0xFFFFF00Au);
    EXPECT_EQ(vi.vStart, 0xFFFFF00Bu);
    EXPECT_EQ(vi.vBurst, 0xFFFFF00Cu);
    EXPECT_EQ(vi.xScale, 0xFFFFF00Du);
    EXPECT_EQ(vi.yScale, 0xFFFFF00Eu);
}

TEST(VISnapshot, FramebufferAddressStepsBackOverTheFirstLine) {
    struct Row {
        const char* what;
        uint32_t status;
        uint32_t origin;
        uint32_t width;
        uint32_t current;
        uint8_t siz;
        uint32_t address;
    };
    // The step is one line in bytes: 320 * 2 = 0x280 for 16-bit and 320 * 4 = 0x500 for 32-bit. An
    // odd field with serrate set steps back two lines, so 0x500 becomes 0. An origin smaller than
    // the step stays as it is instead of wrapping, and types without a pixel size take no step.
    const Row rows[] = {
        {"16-bit progressive", Color16, 0x500, 320, 0, 2, 0x280},
        {"16-bit odd field", Color16 | SerrateBit, 0x500, 320, 1, 2, 0x000},
        {"16-bit even field", Color16 | SerrateBit, 0x500, 320, 0, 2, 0x280},
        {"odd current without serrate", Color16, 0x500, 320, 1, 2, 0x280},
        {"32-bit progressive", Color32, 0x1000, 320, 0, 3, 0xB00},
        {"origin below the step", Color16, 0x100, 320, 0, 2, 0x100},
        {"origin exactly one line", Color16, 0x280, 320, 0, 2, 0x000},
        {"reserved colour type", Reserved, 0x500, 320, 0, 0, 0x500},
        {"blank", Blank, 0x500, 320, 0, 0, 0x500},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        VI vi;
        vi.status = r.status;
        vi.origin = r.origin;
        vi.width = r.width;
        vi.current = r.current;
        EXPECT_EQ(vi.fbSiz(), r.siz);
        EXPECT_EQ(vi.fbAddress(), r.address);
    }
}

TEST(VISnapshot, VisibleNeedsAColourTypeAndAHorizontalStart) {
    struct Row {
        uint32_t status;
        uint32_t hStart;
        bool visible;
    };
    // The start is in bits 16 to 25, here 0x6C. The last row sets bits 26 to 31 alone, so its
    // start still reads as zero. The reserved type counts as visible; blank does not.
    const Row rows[] = {
        {Color16, 0x006C02EC, true},
        {Color32, 0x006C02EC, true},
        {Reserved, 0x006C02EC, true},
        {Blank, 0x006C02EC, false},
        {Color16, 0x000002EC, false},   // end only
        {Color16, 0xFC0002EC, false},   // bits above the start field do not count
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.status);
        SCOPED_TRACE(r.hStart);
        VI vi;
        vi.status = r.status;
        vi.hStart = r.hStart;
        EXPECT_EQ(vi.isVisible(), r.visible);
    }
}

TEST(VISnapshot, ShownSizeHalvesSerratedDoubleWidthAndRoundsHeightToFour) {
    struct Row {
        const char* what;
        uint32_t status;
        uint32_t width;
        uint32_t hStart;
        uint32_t xScale;
        uint32_t vStart;
        uint32_t yScale;
        uint32_t shownWidth;
        uint32_t shownHeight;
    };
    // The horizontal span is 0x2EC - 0x6C = 640 and the vertical one 474 half-lines, or 237 lines.
    // Heights get 4 added and are then rounded down to a multiple of 4: 237 gives 240, while 240
    // moves on to 244. The y scale and the doubling for two fields come before the rounding, so
    // 474 gives 476 and not twice 240.
    const Row rows[] = {
        // span 640 / 2 = 320 < 640 / 1.875: both fields side by side.
        {"serrate, double width", Color16 | SerrateBit, 640, 0x006C02EC, 0x200, 0x002501FF, 0x400, 320, 476},
        {"progressive keeps width", Color16, 640, 0x006C02EC, 0x200, 0x002501FF, 0x400, 640, 240},
        // span 640 / 1 = 640 > 341.3: a single field.
        {"serrate, single width", Color16 | SerrateBit, 640, 0x006C02EC, 0x400, 0x002501FF, 0x400, 640, 240},
        {"computed 240 gives 244", Color16, 320, 0x006C02EC, 0x200, 0x002501FF + 6, 0x400, 320, 244},
        {"computed 236 gives 240", Color16, 320, 0x006C02EC, 0x200, 0x002501FF - 2, 0x400, 320, 240},
        {"y scale 2.0 doubles", Color16, 320, 0x006C02EC, 0x200, 0x002501FF, 0x800, 320, 476},
        {"y scale 0.5 halves", Color16, 320, 0x006C02EC, 0x200, 0x002501FF, 0x200, 320, 120},
        // Registers that show nothing give no height instead of a wrapped one.
        {"zero width", Color16, 0, 0x006C02EC, 0x200, 0x002501FF, 0x400, 0, 0},
        {"end before start", Color16, 320, 0x006C02EC, 0x200, 0x01FF0025, 0x400, 320, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        VI vi;
        vi.status = r.status;
        vi.width = r.width;
        vi.hStart = r.hStart;
        vi.xScale = r.xScale;
        vi.vStart = r.vStart;
        vi.yScale = r.yScale;
        const std::array<uint32_t, 4> rect = vi.viewRect();
        EXPECT_EQ(rect[0], r.shownWidth);
        EXPECT_EQ(rect[1], r.shownHeight);
        // The size comes first in the array; the last two elements stay zero.
        EXPECT_EQ(rect[2], 0u);
        EXPECT_EQ(rect[3], 0u);
    }
}

TEST(VISnapshot, ScalesOffsetsAndGamma) {
    VI vi;
    vi.xScale = 0x0200F200;  // offset 0x020 above the field; bits 12-15 are not the scale
    vi.yScale = 0x01000400;
    // The scale is the low 12 bits over 1024, so 0x200 is 0.5 and its inverse 2. The offset comes
    // from the upper half: 0x200 / 1024 = 0.5 for x and 0x100 / 1024 = 0.25 for y.
    EXPECT_FLOAT_EQ(vi.xScaleInverse(), 2.0f);
    EXPECT_FLOAT_EQ(vi.yScaleInverse(), 1.0f);
    EXPECT_FLOAT_EQ(vi.xScaleOffset(), 512.0f / 1024.0f);
    EXPECT_FLOAT_EQ(vi.yScaleOffset(), 256.0f / 1024.0f);

    vi.xScale = 0x01230000;
    // A zero scale gives infinity, not an error or a substitute value, so code using the inverse
    // has to expect it.
    EXPECT_TRUE(std::isinf(vi.xScaleInverse()));

    EXPECT_FLOAT_EQ(vi.gamma(), 1.0f);
    vi.status = Color16 | GammaBit;
    EXPECT_FLOAT_EQ(vi.gamma(), 0.45454544f);

    EXPECT_EQ(VI::screenRect().width, 640);
    EXPECT_EQ(VI::cropRect().height, 480);
}

TEST(VISnapshot, GeometryChangesAreASubsetOfDifferences) {
    VI base;
    base.status = Color16;
    base.origin = 0x100000;
    base.width = 320;
    base.hStart = 0x006C02EC;
    base.vStart = 0x002501FF;
    base.xScale = 0x200;
    base.yScale = 0x400;

    struct Row {
        const char* what;
        // Lambdas without captures convert to this plain function pointer.
        void (*change)(VI&);
        bool differs;
        bool sameGeometry;
    };
    // Geometry covers width, the start and end fields, and the scales with their offsets. Origin
    // changes whenever buffers are swapped, so it must not count. Bits outside the fields make
    // snapshots differ but leave the geometry the same.
    const Row rows[] = {
        {"nothing", [](VI&) {}, false, true},
        {"intr only", [](VI& v) { v.intr = 2; }, true, true},
        {"origin (double buffering)", [](VI& v) { v.origin = 0x200000; }, true, true},
        {"width", [](VI& v) { v.width = 640; }, true, false},
        {"horizontal end", [](VI& v) { v.hStart = 0x006C02ED; }, true, false},
        {"vertical start", [](VI& v) { v.vStart = 0x002601FF; }, true, false},
        {"bits above the start field", [](VI& v) { v.hStart |= 0x04000000; }, true, true},
        {"x scale", [](VI& v) { v.xScale = 0x400; }, true, false},
        {"y scale offset", [](VI& v) { v.yScale = 0x00100400; }, true, false},
        {"bits between scale and offset", [](VI& v) { v.xScale |= 0x0000F000; }, true, true},
        {"leap", [](VI& v) { v.leap = 0x0C150C15; }, true, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Starts from a fresh copy for each row, so changes do not add up.
        VI changed = base;
        r.change(changed);
        EXPECT_EQ(changed.differs(base), r.differs);
        EXPECT_EQ(base.differs(changed), r.differs);
        EXPECT_EQ(changed.sameGeometry(base), r.sameGeometry);
    }
}

TEST(VIHistoryTest, EstimatesTheRateOnlyFromThreeEqualIntervals) {
    struct Row {
        std::array<uint32_t, 3> intervals;
        uint32_t rate;
    };
    // The rate is 60 divided by the common interval in whole numbers, so 7 gives 8. Unequal
    // intervals give 0, and so do three zeros, which must not lead to a division by zero.
    const Row rows[] = {
        {{1, 1, 1}, 60}, {{2, 2, 2}, 30}, {{3, 3, 3}, 20}, {{4, 4, 4}, 15},
        {{2, 2, 3}, 0},  {{3, 2, 2}, 0},  {{0, 0, 0}, 0},  {{7, 7, 7}, 8},
    };
    for (const Row& r : rows) {
        // Writes the intervals as decimal digits, so {2, 2, 3} shows as 223 in a failure.
        SCOPED_TRACE(r.intervals[0] * 100 + r.intervals[1] * 10 + r.intervals[2]);
        VIHistory history;
        for (uint32_t interval : r.intervals) {
            history.pushFrameInterval(interval);
        }
        EXPECT_EQ(history.estimatedFrameRate(), r.rate);
    }
    EXPECT_EQ(VIHistory().estimatedFrameRate(), 0u);
}

TEST(VIHistoryTest, KeepsTheLastThreeSnapshotsAndIntervals) {
    VIHistory history;
    EXPECT_EQ(history.current().viewWidth, 0u);
    for (uint32_t i = 1; i <= 4; ++i) {
        VI vi;
        vi.origin = i * 0x1000;
        history.pushSnapshot(vi, i * 100);
        EXPECT_EQ(history.current().vi.origin, i * 0x1000);
        EXPECT_EQ(history.current().viewWidth, i * 100);
    }
    // Four pushes wrapped once: the oldest remaining one is the second.
    EXPECT_EQ(history.entryIndex, 1u);
    EXPECT_EQ(history.entries[2].vi.origin, 0x2000u);

    // An old unequal interval drops out after three new ones.
    history.pushFrameInterval(5);
    for (int i = 0; i < 2; ++i) {
        history.pushFrameInterval(2);
    }
    // The intervals held are now 5, 2, 2, so there is no estimate. One more 2 pushes out the 5,
    // and 60 / 2 gives 30.
    EXPECT_EQ(history.estimatedFrameRate(), 0u);
    history.pushFrameInterval(2);
    EXPECT_EQ(history.estimatedFrameRate(), 30u);
}

} // namespace

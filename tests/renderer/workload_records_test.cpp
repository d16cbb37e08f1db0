/*
 * Pins the bookkeeping that the renderer's frame records do as commands arrive, using hand-made
 * values and no display list. A Workload is reset for a frame and given framebuffer pairs; a
 * projection group is opened on the current pair, and draws then go into that group while the pair
 * folds their modes and scissors into summaries. That order matters, because each step writes to
 * whatever the step before opened last. Storage outlives a reset, so the counts, not the vector
 * sizes, say what belongs to the current frame. The last test checks the transform address map on
 * its own against a std::multimap.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "app/workload.h"

namespace workload_records_test {

using Vesmer::DrawCall;
using Vesmer::FramebufferOperation;
using Vesmer::FramebufferPair;
using Vesmer::ProjectionGroup;
using Vesmer::TransformAddressMap;
using Vesmer::Workload;

// The cycle type is a two-bit field at bits 20 and 21, not a set of flags. OneCycle is zero, so
// OR-ing it in changes nothing and just names the mode.
constexpr uint32_t OneCycle = 0u << 20, TwoCycle = 1u << 20, CopyCycle = 2u << 20, FillCycle = 3u << 20;
constexpr uint32_t ForceBlend = 1u << 14;
constexpr uint32_t ZCompare = 1u << 4, ZUpdate = 1u << 5;

// The scissor is left as DrawCall constructs it, which is null. The scissor union test depends on
// that for its middle draw.
DrawCall makeDraw(uint32_t otherModeH, uint32_t otherModeL) {
    DrawCall draw;
    draw.otherModeH = otherModeH;
    draw.otherModeL = otherModeL;
    draw.triangleCount = 2;
    return draw;
}

// Opens a group of the given type on the workload's current pair and adds draws.
void addDraws(Workload& workload, uint32_t type, const std::vector<DrawCall>& draws) {
    // Needs an earlier addFramebufferPair: the current index is 0 even while the workload has no
    // pair, so it does not show whether an element is there.
    FramebufferPair& pair = workload.framebufferPairs[workload.currentFramebufferPairIndex()];
    // A new group is opened on each call, even if the last one has the same type, and the draws
    // below land in it.
    pair.addProjectionGroup(0, type);
    for (const DrawCall& draw : draws) {
        pair.addDraw(draw);
    }
}

TEST(WorkloadRecords, EmptyWorkloadStartsWithAnAppendedPair) {
    Workload workload;
    workload.reset(7);
    EXPECT_EQ(workload.frameCounter, 7u);
    EXPECT_EQ(workload.framebufferPairCount, 0u);
    // With no pairs the index must stay at 0; a plain count minus one would wrap to 0xFFFFFFFF.
    EXPECT_EQ(workload.currentFramebufferPairIndex(), 0u);
    EXPECT_TRUE(workload.addFramebufferPair(0x100000, 0, 2, 320, 0x200000));
    EXPECT_EQ(workload.framebufferPairCount, 1u);
    EXPECT_EQ(workload.currentFramebufferPairIndex(), 0u);
}

TEST(WorkloadRecords, PairWithoutDrawsOrOperationsIsReusedForTheNextImages) {
    Workload workload;
    workload.reset(0);
    ASSERT_TRUE(workload.addFramebufferPair(0x100000, 0, 2, 320, 0x200000));
    // False means no pair was appended and pair 0 was overwritten. All five values differ from the
    // first call, so one left stale would show below.
    EXPECT_FALSE(workload.addFramebufferPair(0x300000, 1, 3, 0x10280, 0x400000));
    ASSERT_EQ(workload.framebufferPairCount, 1u);
    // Read only before the next append, which may grow the vector and move its elements.
    const FramebufferPair& pair = workload.framebufferPairs[0];
    EXPECT_EQ(pair.colorAddress, 0x300000u);
    EXPECT_EQ(pair.colorFmt, 1u);
    EXPECT_EQ(pair.colorSiz, 3u);
    EXPECT_EQ(pair.colorWidth, 0x0280u) << "the width is kept to its low 16 bits";
    EXPECT_EQ(pair.depthAddress, 0x400000u);

    // A pair with only a start operation is not empty: the next image appends.
    workload.framebufferPairs[0].startOperations.push_back(FramebufferOperation{FramebufferOperation::WriteChanges{}});
    EXPECT_TRUE(workload.addFramebufferPair(0x500000, 0, 2, 320, 0x200000));
    // And a pair with a draw is not empty either.
    addDraws(workload, ProjectionGroup::Triangle, {makeDraw(OneCycle, 0)});
    EXPECT_TRUE(workload.addFramebufferPair(0x600000, 0, 2, 320, 0x200000));
    // Pair 0 was held by its operation and pair 1 by its draw, so the last call made pair 2.
    EXPECT_EQ(workload.framebufferPairCount, 3u);
    EXPECT_EQ(workload.currentFramebufferPairIndex(), 2u);
}

TEST(WorkloadRecords, FewerPairsThanLastFrameKeepTheStorage) {
    Workload workload;
    workload.reset(0);
    for (uint32_t i = 0; i < 5; ++i) {
        // The draws added after this keep each pair from being reused; without them all five calls
        // would refill pair 0 and the size check would fail.
        workload.addFramebufferPair(0x100000 + i * 0x10000, 0, 2, 320, 0);
        addDraws(workload, ProjectionGroup::Rectangle, {makeDraw(FillCycle, 0), makeDraw(OneCycle, 0)});
    }
    ASSERT_EQ(workload.framebufferPairs.size(), 5u);
    // Addresses are taken at all three levels (pairs, groups, draws), since keeping the outer
    // vector while rebuilding an inner one would still allocate every frame.
    const FramebufferPair* pairsBefore = workload.framebufferPairs.data();
    const ProjectionGroup* groupsBefore = workload.framebufferPairs[0].projectionGroups.data();
    const DrawCall* drawsBefore = workload.framebufferPairs[0].projectionGroups[0].draws.data();

    workload.reset(1);
    for (uint32_t i = 0; i < 2; ++i) {
        workload.addFramebufferPair(0x100000 + i * 0x10000, 0, 2, 320, 0);
        addDraws(workload, ProjectionGroup::Rectangle, {makeDraw(FillCycle, 0)});
    }
    // The size stays at the five pairs of the earlier frame while the count drops to two. Code
    // that walks the pairs must stop at the count, or it runs into leftover storage.
    EXPECT_EQ(workload.framebufferPairs.size(), 5u);
    EXPECT_EQ(workload.framebufferPairCount, 2u);
    // Pairs, groups and draws were reset in place, not reallocated.
    EXPECT_EQ(workload.framebufferPairs.data(), pairsBefore);
    EXPECT_EQ(workload.framebufferPairs[0].projectionGroups.data(), groupsBefore);
    EXPECT_EQ(workload.framebufferPairs[0].projectionGroups[0].draws.data(), drawsBefore);
    EXPECT_EQ(workload.framebufferPairs[0].projectionGroupCount, 1u);
    // The first frame put two draws in this group, this one puts one; drawCount is the figure to
    // trust, not draws.size().
    EXPECT_EQ(workload.framebufferPairs[0].projectionGroups[0].drawCount, 1u);
    EXPECT_EQ(workload.framebufferPairs[0].drawCount, 1u);
}

TEST(WorkloadRecords, ResetClearsTheFrameValuesAndTheFirstPair) {
    Workload workload;
    workload.reset(0);
    workload.addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
    // Used again after the second reset, which works because reset keeps the pair storage in
    // place. No pair is added after that reset, so the checks show that reset itself clears the
    // first pair.
    FramebufferPair& pair = workload.framebufferPairs[0];
    // This draw turns depthRead and depthWrite on and fillOnly off, so the checks after the reset
    // start from values that have to change.
    addDraws(workload, ProjectionGroup::Perspective, {makeDraw(OneCycle, ZCompare | ZUpdate)});
    pair.colorChanged = true;
    pair.depthChanged = true;
    pair.restoreNeeded = true;
    pair.pairFlags = 1;
    pair.flushReason = 5;
    pair.discardedFramebuffers.push_back(0x300000);
    pair.endOperations.push_back(FramebufferOperation{FramebufferOperation::WriteChanges{}});
    pair.drawColorArea.set(0, 0, 16, 16);
    workload.drawCallCount = 9;
    workload.gameFrameRate = 30;
    workload.workloadId = 4;
    workload.extendedScale = 2.0f;

    workload.reset(12);
    EXPECT_EQ(workload.frameCounter, 12u);
    EXPECT_EQ(workload.drawCallCount, 0u);
    EXPECT_EQ(workload.gameFrameRate, 0u);
    EXPECT_EQ(workload.workloadId, 0u);
    EXPECT_EQ(workload.extendedScale, 1.0f);
    EXPECT_EQ(pair.drawCount, 0u);
    EXPECT_EQ(pair.projectionGroupCount, 0u);
    EXPECT_FALSE(pair.depthRead);
    EXPECT_FALSE(pair.depthWrite);
    // Fill-only starts out true and draws can only take it away, so the cleared state is true,
    // unlike the other flags.
    EXPECT_TRUE(pair.fillOnly);
    EXPECT_FALSE(pair.restoreNeeded);
    EXPECT_EQ(pair.pairFlags, 0u);
    EXPECT_EQ(pair.flushReason, 0u);
    EXPECT_TRUE(pair.discardedFramebuffers.empty());
    EXPECT_TRUE(pair.endOperations.empty());
    EXPECT_TRUE(pair.drawColorArea.isNull());
    // A reused pair must not report its earlier image as changed.
    EXPECT_FALSE(pair.colorChanged);
    EXPECT_FALSE(pair.depthChanged);
}

TEST(WorkloadRecords, LastProjectionGroupMatchesOnlySameIndexAndType) {
    FramebufferPair pair;
    // This pair has no group yet, so the lookup must give an empty result and not index a group
    // before the first.
    EXPECT_FALSE(pair.lastProjectionGroupMatches(0, ProjectionGroup::Perspective).has_value());
    EXPECT_EQ(pair.addProjectionGroup(3, ProjectionGroup::Perspective), 0u);
    EXPECT_EQ(pair.addProjectionGroup(4, ProjectionGroup::Orthographic), 1u);
    // Comparing the optional with 1 passes only if it holds a value and that value is the last
    // group's index.
    EXPECT_EQ(pair.lastProjectionGroupMatches(4, ProjectionGroup::Orthographic), 1u);
    EXPECT_FALSE(pair.lastProjectionGroupMatches(4, ProjectionGroup::Perspective).has_value());
    EXPECT_FALSE(pair.lastProjectionGroupMatches(3, ProjectionGroup::Perspective).has_value())
        << "only the last group is considered";
}

TEST(WorkloadRecords, DrawsFoldDepthCycleAndDitherIntoThePair) {
    FramebufferPair pair;
    pair.reset();
    pair.addProjectionGroup(0, ProjectionGroup::Rectangle);
    // The dither mode sits in bits 6 and 7 of otherModeH: 1 << 6 is mode 1, and 3 << 6 further
    // down is mode 3.
    pair.addDraw(makeDraw(FillCycle | (1u << 6), 0));
    EXPECT_TRUE(pair.fillOnly);
    EXPECT_FALSE(pair.depthRead);
    pair.addDraw(makeDraw(OneCycle | (1u << 6), ZCompare));
    EXPECT_FALSE(pair.fillOnly) << "a 1-cycle rectangle is not a fill";
    pair.addDraw(makeDraw(FillCycle | (3u << 6), ZUpdate));
    EXPECT_FALSE(pair.fillOnly) << "fill-only never comes back";
    // The read flag comes from the second draw and the write flag from the third; each stays set
    // once a draw has set it.
    EXPECT_TRUE(pair.depthRead);
    EXPECT_TRUE(pair.depthWrite);
    EXPECT_EQ(pair.drawCount, 3u);
    // The first two draws use mode 1 and the third mode 3, hence two and one.
    const uint32_t expected[4] = {0, 2, 0, 1};
    for (int mode = 0; mode < 4; ++mode) {
        EXPECT_EQ(pair.ditherCounts[mode], expected[mode]) << "dither mode " << mode;
    }

    FramebufferPair triangles;
    triangles.reset();
    triangles.addProjectionGroup(0, ProjectionGroup::Triangle);
    triangles.addDraw(makeDraw(FillCycle, 0));
    EXPECT_FALSE(triangles.fillOnly) << "only rectangle groups can be fill-only";
}

TEST(WorkloadRecords, GroupScissorIsTheUnionOfNonNullDrawScissors) {
    FramebufferPair pair;
    pair.reset();
    pair.addProjectionGroup(0, ProjectionGroup::Triangle);
    DrawCall first = makeDraw(OneCycle, 0);
    first.scissor.set(8, 8, 40, 40);
    // Placed between the two real scissors so that it would show if a null rectangle restarted the
    // union or stretched it.
    DrawCall nullScissor = makeDraw(OneCycle, 0);  // the reset scissor
    DrawCall second = makeDraw(OneCycle, 0);
    second.scissor.set(-4, 16, 20, 80);
    pair.addDraw(first);
    pair.addDraw(nullScissor);
    pair.addDraw(second);
    const ProjectionGroup& group = pair.projectionGroups[0];
    EXPECT_EQ(group.drawCount, 3u);
    // Smallest left and top, largest right and bottom: min(8, -4) = -4, min(8, 16) = 8, max(40,
    // 20) = 40, max(40, 80) = 80.
    EXPECT_EQ(group.groupScissor, Vesmer::SubpixelRect(-4, 8, 40, 80));

    // A new group starts from the reset scissor and no draws.
    pair.addProjectionGroup(1, ProjectionGroup::Triangle);
    EXPECT_TRUE(pair.projectionGroups[1].groupScissor.isNull());
    EXPECT_EQ(pair.projectionGroups[1].drawCount, 0u);
}

TEST(WorkloadRecords, EarlyPresentHoldsBackOnlyTheSingleBlendColourRectangle) {
    constexpr uint32_t FirstCycleFade = 0x0C840000u;
    // The same blender choice as the first-cycle value, moved two bits down: 0x0C840000 >> 2 =
    // 0x03210000. Each second-cycle field lies just below its first-cycle one.
    constexpr uint32_t SecondCycleFade = 0x03210000u;
    struct Row {
        const char* what;
        uint32_t groupType;
        uint32_t otherModeH;
        uint32_t otherModeL;
        int drawCount;
        bool allowed;
    };
    // Three rows are held back. In 2-cycle mode force blend decides which cycle's fade counts: the
    // second with it, the first without it. The "other blender" row differs from the fade in one
    // bit, 0x00040000, so the match has to be exact there.
    const Row rows[] = {
        {"1-cycle, force blend, first-cycle fade", ProjectionGroup::Rectangle, OneCycle, ForceBlend | FirstCycleFade, 1,
         false},
        {"1-cycle without force blend", ProjectionGroup::Rectangle, OneCycle, FirstCycleFade, 1, true},
        {"two such draws", ProjectionGroup::Rectangle, OneCycle, ForceBlend | FirstCycleFade, 2, true},
        {"2-cycle without force blend, second-cycle fade", ProjectionGroup::Rectangle, TwoCycle, SecondCycleFade, 1,
         true},
        {"2-cycle with force blend, second-cycle fade", ProjectionGroup::Rectangle, TwoCycle,
         ForceBlend | SecondCycleFade, 1, false},
        {"2-cycle without force blend, first-cycle fade", ProjectionGroup::Rectangle, TwoCycle, FirstCycleFade, 1,
         false},
        {"1-cycle, force blend, other blender", ProjectionGroup::Rectangle, OneCycle, ForceBlend | 0x0C800000u, 1,
         true},
        {"copy mode", ProjectionGroup::Rectangle, CopyCycle, ForceBlend | FirstCycleFade, 1, true},
        {"fill mode", ProjectionGroup::Rectangle, FillCycle, ForceBlend | FirstCycleFade, 1, true},
        {"not a rectangle", ProjectionGroup::Triangle, OneCycle, ForceBlend | FirstCycleFade, 1, true},
        {"no draws", ProjectionGroup::Rectangle, OneCycle, ForceBlend | FirstCycleFade, 0, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        FramebufferPair pair;
        pair.reset();
        pair.addProjectionGroup(0, r.groupType);
        // For the row without draws the group is opened but stays empty, so the answer must not
        // depend on reading a first draw.
        for (int i = 0; i < r.drawCount; ++i) {
            pair.addDraw(makeDraw(r.otherModeH, r.otherModeL));
        }
        EXPECT_EQ(pair.allowsEarlyPresent(), r.allowed);
    }
}

TEST(WorkloadRecords, FramebufferOperationTypeFollowsItsStep) {
    FramebufferOperation write{FramebufferOperation::WriteChanges{0x100000, 3}};
    FramebufferOperation copy{FramebufferOperation::CreateTileCopy{}};
    FramebufferOperation reinterpret{FramebufferOperation::ReinterpretTile{}};
    EXPECT_EQ(write.type(), FramebufferOperation::Type::WriteChanges);
    EXPECT_EQ(copy.type(), FramebufferOperation::Type::CreateTileCopy);
    EXPECT_EQ(reinterpret.type(), FramebufferOperation::Type::ReinterpretTile);
    // Pins the number as well as the name, so renumbering the enumerators fails here.
    EXPECT_EQ(static_cast<uint32_t>(reinterpret.type()), 3u);
}

// Matrix addresses are recorded as they come, out of order and repeated, and
// must read as an ordered multimap holds them (by address, equal addresses in
// recording order) however often they were read in between, and be found by
// address in recording order.
TEST(WorkloadRecords, TransformAddressesReadAsAnOrderedMultimap) {
    using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;
    Pairs many;  // more than a sort handles by insertion alone
    for (uint32_t i = 0; i < 64; ++i) {
        // 7 * i % 5 runs 0, 2, 4, 1, 3 and repeats, so 64 entries share five addresses, 12 or 13
        // each, out of order. The rising index shows whether equal addresses kept their recording
        // order.
        many.push_back({0x1000 + 0x40 * ((7 * i) % 5), i});
    }
    struct Row {
        const char* name;
        Pairs added;
        size_t readAfter;  // read in order after this many as well (0: only at the end)
    };
    const Row rows[] = {
        {"in order, one repeated", {{0x100, 1}, {0x140, 2}, {0x140, 3}, {0x200, 4}}, 0},
        {"out of order, repeated", {{0x300, 1}, {0x100, 2}, {0x300, 3}, {0x200, 4}, {0x100, 5}, {0x300, 6}}, 0},
        {"read in order, then earlier addresses", {{0x200, 1}, {0x300, 2}, {0x100, 3}, {0x200, 4}, {0x100, 5}}, 2},
        {"read out of order, then more of both", {{0x300, 1}, {0x100, 2}, {0x300, 3}, {0x100, 4}}, 2},
        {"many, read halfway", many, 32},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TransformAddressMap map;
        // Leaves an entry for clear to remove; the lookup of 0x5000 below must find nothing.
        map.add(0x5000, 99);
        map.clear();  // a new frame: nothing of the last is left
        // A fitting reference because std::multimap keeps equal keys in the order they were
        // inserted.
        std::multimap<uint32_t, uint32_t> expected;
        for (size_t i = 0; i < row.added.size(); ++i) {
            map.add(row.added[i].first, row.added[i].second);
            expected.insert(row.added[i]);
            // A read in the middle must not fix the order for good. In the "read out of order"
            // row, indices 1 and 2 are read as 2, 1, and after two more adds the whole must read
            // 2, 4, 1, 3. A readAfter of 0 never matches, as i + 1 starts at 1.
            if (i + 1 == row.readAfter) {
                EXPECT_EQ(map, expected);
            }
        }
        EXPECT_EQ(map, expected);
        // Most rows lack some of these addresses, so lookups that must find nothing are covered
        // too. In the second row 0x100 must give 2 and then 5.
        for (const uint32_t address : {0x100u, 0x200u, 0x300u, 0x1000u, 0x1080u, 0x5000u}) {
            std::vector<uint32_t> found;
            map.forEachAt(address, [&found](uint32_t index) { found.push_back(index); });
            std::vector<uint32_t> want;
            const auto range = expected.equal_range(address);
            for (auto entry = range.first; entry != range.second; ++entry) {
                want.push_back(entry->second);
            }
            EXPECT_EQ(found, want) << std::hex << address;
        }
    }
}

} // namespace

// Frame matching and the per-frame uploaders: which transforms, cameras and tiles of two game frames
// pair up, and what the uploaders then blend and hand to the GPU, on the recording render interface.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "workload/workload.h"
#include "framebuffer/buffer_uploader.h"
#include "workload/frame_matcher.h"
#include "workload/frame_uploaders.h"
#include "framebuffer_recording_kit.h"
#include "support/recording_render_interface.h"
#include "tools/presets.h"

namespace Vesmer {
namespace {

// Group id of transforms and cameras that carry no id of their own. In these tests they pair
// through their draws or their camera's cluster, whereas id 0 never pairs at all.
constexpr uint32_t DrawsOnly = 0xFFFFFFFF;
// Projection origin that leaves a projection open to horizontal narrowing. Tests pass 0 instead
// where a projection has to keep its width.
constexpr uint16_t NoOrigin = 2048;
// Rectangles are in quarter pixels, hence the factor 4: 320 x 240 pixels become 1280 x 960 units,
// and a 200 pixel wide scissor further down is written as 800.
const SubpixelRect FullScreen(0, 0, 320 * 4, 240 * 4);

// Matrices here act on row vectors, so the translation sits in row 3 and a view is multiplied by
// its projection from the left. Expectations read a blended position back from [3][0].
Matrix4 translated(float x, float y = 0.0f, float z = 0.0f) {
    Matrix4 m = Matrix4::identity();
    m[3][0] = x;
    m[3][1] = y;
    m[3][2] = z;
    return m;
}

// The signs put -sin in [0][2], so atan2(-m[0][2], m[0][0]) gives the angle back. The blending
// test relies on this to measure a half turned matrix.
Matrix4 rotatedY(float degrees) {
    const float r = degrees * 3.14159265f / 180.0f;
    Matrix4 m = Matrix4::identity();
    m[0][0] = std::cos(r);
    m[0][2] = -std::sin(r);
    m[2][0] = std::sin(r);
    m[2][2] = std::cos(r);
    return m;
}

// Interpolation settings of a transform group: id, decomposition, then the modes.
TransformGroup groupRecord(uint32_t id, uint8_t ordering = 0, uint8_t position = 1, uint8_t rotation = 1,
                           uint8_t decompose = 1) {
    // Fields are set one by one so that a test states just what it varies. Settings C and D stay 0
    // here; the tests of velocities and of tiles switch them on in a copy, because without them
    // neither is matched.
    TransformGroup group;
    group.groupId = id;
    group.interpolationSwitch = decompose;
    group.position = position;
    group.rotation = rotation;
    group.scale = 0;
    group.settingA = 0;
    group.settingB = 0;
    group.settingC = 0;
    group.settingD = 0;
    group.ordering = ordering;
    return group;
}

// Builds one game frame in a workload slot: one 320x240 pair and whatever the test adds.
class FrameBuilder {
public:
    // The reset lets a loop over rows rebuild the same slot. It leaves a default entry 0 in the
    // transform lists, so the first transform a test adds has index 1.
    explicit FrameBuilder(Workload& workload, uint32_t colorAddress = 0x00100000) : w(workload) {
        w.reset(1);
        w.addFramebufferPair(colorAddress, 0, 2, 320, 0);
        w.framebufferPairs[0].scissorArea = FullScreen;
    }

    // A transform group record; answers its index.
    uint32_t record(const TransformGroup& group) {
        // Views and worlds append to this one list, so a record's index differs from its
        // transform's index. Look it up through worldGroupIndices or viewProjGroupIndices.
        w.transformGroups.push_back(group);
        return static_cast<uint32_t>(w.transformGroups.size() - 1);
    }
    // The view lists run in parallel: each call must append one entry to each of them, or the
    // returned index would name different cameras in different lists. The viewport is a copy of
    // the default one.
    uint32_t view(const Matrix4& view, const TransformGroup& group, const Matrix4& projection = Matrix4::identity(),
                  uint16_t origin = NoOrigin) {
        w.viewTransforms.push_back(view);
        w.projTransforms.push_back(projection);
        w.viewProjTransforms.push_back(multiplyMatrix(view, projection));
        w.viewports.push_back(w.viewports[0]);
        w.projectionOrigins.push_back(origin);
        w.viewProjGroupIndices.push_back(record(group));
        return static_cast<uint32_t>(w.viewTransforms.size() - 1);
    }
    // As with views, the lists run in parallel and each must grow by one per call. Every transform
    // gets its own group record, even when the settings are equal.
    uint32_t world(const Matrix4& m, const TransformGroup& group) {
        w.worldTransforms.push_back(m);
        w.worldGroupIndices.push_back(record(group));
        w.worldSegmentedAddresses.push_back(0);
        w.worldPhysicalAddresses.push_back(0);
        // Taken before the transform has vertices, so it names the first one that a following
        // vertices() call adds. Calling world() twice in a row gives both transforms the same
        // first vertex.
        w.transformFirstVertices.push_back(w.vertexCount());
        return static_cast<uint32_t>(w.worldTransforms.size() - 1);
    }
    // Vertices recorded under the last world transform.
    void vertices(const std::vector<int16_t>& positions) {
        // Positions come as x, y, z triples and a trailing incomplete triple is dropped.
        // Velocities start at zero, so a nonzero one after matching was written by the matcher.
        for (size_t i = 0; i < positions.size() / 3; ++i) {
            w.posShorts.insert(w.posShorts.end(), positions.begin() + 3 * i, positions.begin() + 3 * i + 3);
            w.velShorts.insert(w.velShorts.end(), {0, 0, 0});
            w.worldIndices.push_back(static_cast<uint16_t>(w.worldTransforms.size() - 1));
        }
    }
    // Both axes share one mask and one origin, and the lower right edge lies 64 beyond the upper
    // left: uls 12.5 goes with lrt 76.5. The RDP tile and the draw tile with its texture hash must
    // be appended together, as one index serves both lists.
    uint32_t tile(float uls, uint64_t hash, int32_t mask = 32) {
        RDPTile tile;
        tile.masks = mask;
        tile.maskt = mask;
        tile.uls = uls;
        tile.ult = uls;
        tile.lrs = uls + 64;
        tile.lrt = uls + 64;
        w.rdpTiles.push_back(tile);
        DrawCallTile drawTile;
        drawTile.hash = hash;
        w.drawTiles.push_back(drawTile);
        return static_cast<uint32_t>(w.rdpTiles.size() - 1);
    }
    // Opens a group of the given type over view-projection transform v.
    uint32_t group(uint32_t type, uint32_t v, uint32_t pairIndex = 0) {
        // The returned index is the group's place within its pair, not within the workload. Later
        // draw() calls on that pair go to this group until another is opened.
        return w.framebufferPairs[pairIndex].addProjectionGroup(v, type);
    }
    // A draw in the last group over world transforms [first, last] and tiles [tileIndex, +tileCount).
    DrawCall& draw(uint16_t first, uint16_t last, uint64_t combine = 1, uint32_t tileIndex = 0,
                   uint32_t tileCount = 0, const SubpixelRect& scissor = FullScreen, uint32_t pairIndex = 0) {
        // A group must have been opened in the pair first, since the last group is looked up as
        // count minus one. Equal defaults give equal draws, which lets tests make many candidates
        // for one another by leaving the arguments out.
        DrawCall draw;
        draw.minWorldIndex = first;
        draw.maxWorldIndex = last;
        draw.combine = combine;
        draw.triangleCount = 1;
        draw.tileIndex = tileIndex;
        draw.tileCount = tileCount;
        draw.scissor = scissor;
        FramebufferPair& pair = w.framebufferPairs[pairIndex];
        pair.addDraw(draw);
        // The pair does not know the workload's total, so the builder keeps it in step by hand.
        ++w.drawCallCount;
        ProjectionGroup& group = pair.projectionGroups[pair.projectionGroupCount - 1];
        // Answers the stored draw rather than the local copy, so that a test can still change it,
        // as in draw(2, 2).triangleCount = 5.
        return group.draws[group.drawCount - 1];
    }

    Workload& w;
};

// Two or three game frames in the queue's slots, matched as the workload thread does: the
// matchers alternate and each frame is matched against the one before.
class FrameMatchingTest : public FramebufferRecordingTest {
protected:
    // Matches slot against the frame matched before it (none for the first).
    FrameMatcher& matchSlot(uint32_t slot) {
        // The two matchers swap roles on every call. Since current starts at 1, the first call
        // works in matcher 0 and takes the still empty matcher 1 as the frame before. Slot numbers
        // play no part in the order: the frame before is whichever slot was matched last.
        previous = current;
        current ^= 1;
        // Collecting comes first, as it gives this matcher the frame that match() then compares
        // with the other matcher's. The list of slots has one entry here.
        matchers[current].collect(workloads, &slot, 1);
        // The last two arguments are results: they tell whether velocities were uploaded and
        // whether tiles moved for this match, and tests read them from the fixture afterwards.
        matchers[current].match(worker.get(), workloads, matchers[previous], velocityUploader.get(),
                                velocitiesUploaded, tilesMoved);
        return matchers[current];
    }
    // Reads the matcher used last, so it is meaningful only for the slot passed to the latest
    // matchSlot() call.
    const FrameMatchState& state(uint32_t slot) { return matchers[current].matchStates[slot]; }

    // The context of one display frame at the given weights.
    FrameUploadContext context(float weight, float previousWeight, bool interpolating = true,
                               float horizontalFactor = 1.0f) {
        // Weights run from 0, the frame before, to 1, the current frame. The first is for the
        // moment being shown and the second for the moment shown before it: a move from 0 to 10 at
        // 0.5 and 0.25 gives 5 and 2.5.
        FrameUploadContext result;
        result.worker = worker.get();
        result.workloads = workloads;
        result.current = &matchers[current];
        // A null state is how blending is turned off; the weights then no longer matter.
        result.interpolationState = interpolating ? &matchers[previous] : nullptr;
        result.currentWeight = weight;
        result.previousWeight = previousWeight;
        result.horizontalFactor = horizontalFactor;
        return result;
    }

    // The matrices the uploader staged for buffer `index` of the slot.
    std::vector<Matrix4> stagedMatrices(const Workload& workload, DrawDataBuffer index, size_t count) {
        const auto* upload = dynamic_cast<const RecordingBuffer*>(workload.drawDataBuffers[index].uploadBuffer.get());
        std::vector<Matrix4> matrices(count);
        // The buffer may be larger than asked for, so only a shorter one is a failure. ADD_FAILURE
        // is used because the fatal assertions can't be used in a function that returns a value;
        // callers check the size of the result before indexing it.
        if (upload == nullptr || upload->contents().size() < count * sizeof(Matrix4)) {
            ADD_FAILURE() << "nothing staged for buffer " << index;
            return {};
        }
        std::memcpy(matrices.data(), upload->contents().data(), count * sizeof(Matrix4));
        return matrices;
    }

    // Runs an uploader's two steps and waits for its staging copies.
    template <typename Uploader>
    void run(Uploader& uploader, const FrameUploadContext& frame) {
        // The order matters: upload() stages what interpolate() has just computed, and the staged
        // bytes may be read only after the wait. Copies to the GPU buffers are not recorded here;
        // a test that wants them calls recordCopies() itself.
        uploader.setup(device.get());
        uploader.interpolate(frame);
        uploader.upload(frame);
        uploader.uploader()->wait();
    }

    Workload workloads[4];
    // Two are enough, because a match needs only the state of the frame directly before it.
    FrameMatcher matchers[2];
    // Starting values chosen so that the first matchSlot() call flips to matcher 0.
    int current = 1;
    int previous = 0;
    std::unique_ptr<BufferUploader> velocityUploader;
    bool velocitiesUploaded = false;
    bool tilesMoved = false;

    void SetUp() override {
        // The base class has to go first, since the uploader is built on its device.
        FramebufferRecordingTest::SetUp();
        velocityUploader = std::make_unique<BufferUploader>(device.get());
    }
};

// --- Matching ----------------------------------------------------------------------------------

TEST_F(FrameMatchingTest, TransformsWithAnIdPairByIdInOrderOfAppearance) {
    struct Row {
        const char* name;
        std::vector<uint32_t> currentIds;
        std::vector<uint32_t> previousIds;
        std::vector<int> expected;  // previous transform (1-based, as entry 0 is the default), or -1
    } const rows[] = {
        {"equal ids pair first with first", {7, 5, 7}, {7, 7, 5}, {1, 3, 2}},
        {"id 0 is never matched", {0, 4}, {0, 4}, {-1, 2}},
        {"an id missing before", {9}, {8}, {-1}},
        {"more current than previous", {5, 5, 5}, {5}, {1, -1, -1}},
    };
    // Each row rebuilds slots 0 and 1, but the matchers carry over, so from the second row on slot
    // 0 is matched against the row before. The expectations therefore look at slot 1 only.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FrameBuilder before(workloads[0]);
        for (uint32_t id : row.previousIds) {
            // All transforms of a frame stand at the same place, so distance can't decide between
            // them. With previous ids 7, 7, 5 and current ids 7, 5, 7, the first 7 takes transform
            // 1, the 5 takes 3 and the second 7 takes 2.
            before.world(translated(1), groupRecord(id));
        }
        FrameBuilder now(workloads[1]);
        for (uint32_t id : row.currentIds) {
            now.world(translated(2), groupRecord(id));
        }
        matchSlot(0);
        matchSlot(1);
        // Checked before the single matches, so that a frame left out of interpolation fails once
        // and clearly.
        ASSERT_TRUE(state(1).interpolate);
        EXPECT_FALSE(state(1).worldMatches[0].matched) << "the default transform has no id";
        for (size_t i = 0; i < row.expected.size(); ++i) {
            const TransformMatch& match = state(1).worldMatches[i + 1];
            EXPECT_EQ(match.matched, row.expected[i] >= 0) << "transform " << i + 1;
            // The previous index is compared only for matched transforms; an unmatched one makes
            // no promise about it.
            if (row.expected[i] >= 0) {
                EXPECT_EQ(match.previousIndex, static_cast<uint32_t>(row.expected[i])) << "transform " << i + 1;
            }
        }
    }
}

TEST_F(FrameMatchingTest, DrawMatchedTransformsGoToTheCheapestCandidateAndNeverToAMirror) {
    Matrix4 mirrored = translated(0);
    // Negating one axis turns the determinant from 1 to -1. Blending between the two would pass
    // through a flattened matrix, so being nearest must not be enough.
    mirrored[0][0] = -1.0f;
    struct Row {
        const char* name;
        Matrix4 previousA, previousB;  // the previous frame's two transforms, drawn alike
        int expectedA, expectedB;      // previous transform of current A (at x 0) and B (at x 100)
    } const rows[] = {
        {"nearest wins, not the order of drawing", translated(98), translated(1), 2, 1},
        {"in order when nearest", translated(1), translated(98), 1, 2},
        {"a sign-flipped determinant stays unmatched", mirrored, translated(200), -1, 2},
    };
    // In the first row A at 0 is 1 away from previous transform 2 and B at 100 is 2 away from
    // previous transform 1, while pairing in drawing order would cost 98 and 99. In the last row
    // the mirror stands exactly where A does, yet A stays unmatched and B takes the transform at
    // 200.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FrameBuilder before(workloads[0]);
        const uint32_t camera = before.view(Matrix4::identity(), groupRecord(DrawsOnly));
        before.world(row.previousA, groupRecord(DrawsOnly));
        before.world(row.previousB, groupRecord(DrawsOnly));
        before.group(ProjectionGroup::Perspective, camera);
        // The two draws have the same combiner and shape, so each is a candidate for both draws of
        // the other frame and only the transforms can decide.
        before.draw(1, 1);
        before.draw(2, 2);
        FrameBuilder now(workloads[1]);
        // The result is dropped because both frames are built in the same order, so the camera has
        // the same index in each and the one from the earlier frame can be reused.
        now.view(Matrix4::identity(), groupRecord(DrawsOnly));
        now.world(translated(0), groupRecord(DrawsOnly));
        now.world(translated(100), groupRecord(DrawsOnly));
        now.group(ProjectionGroup::Perspective, camera);
        now.draw(1, 1);
        now.draw(2, 2);
        matchSlot(0);
        matchSlot(1);
        const int expected[2] = {row.expectedA, row.expectedB};
        for (int i = 0; i < 2; ++i) {
            const TransformMatch& match = state(1).worldMatches[1 + i];
            EXPECT_EQ(match.matched, expected[i] >= 0) << "transform " << 1 + i;
            if (expected[i] >= 0) {
                EXPECT_EQ(match.previousIndex, static_cast<uint32_t>(expected[i])) << "transform " << 1 + i;
            }
        }
    }
}

TEST_F(FrameMatchingTest, OnlyDrawsOfEqualStateAndShapePairTheirTransforms) {
    // All transforms are within 1 of each other, so distance gives no reason to refuse a pair. The
    // first draws differ in combiner alone, 0x10 against 0x11; the second share combiner 0x20 and
    // differ in triangle count, 5 against 6.
    FrameBuilder before(workloads[0]);
    const uint32_t camera = before.view(Matrix4::identity(), groupRecord(DrawsOnly));
    before.world(translated(0), groupRecord(DrawsOnly));
    before.world(translated(0), groupRecord(DrawsOnly));
    before.group(ProjectionGroup::Perspective, camera);
    before.draw(1, 1, 0x10);
    before.draw(2, 2, 0x20).triangleCount = 5;
    FrameBuilder now(workloads[1]);
    now.view(Matrix4::identity(), groupRecord(DrawsOnly));
    now.world(translated(1), groupRecord(DrawsOnly));
    now.world(translated(1), groupRecord(DrawsOnly));
    now.group(ProjectionGroup::Perspective, camera);
    now.draw(1, 1, 0x11);  // another combiner
    now.draw(2, 2, 0x20).triangleCount = 6;  // another shape
    matchSlot(0);
    matchSlot(1);
    EXPECT_FALSE(state(1).worldMatches[1].matched);
    EXPECT_FALSE(state(1).worldMatches[2].matched);
}

TEST_F(FrameMatchingTest, ManyDrawsOfOneKeyStillPairTheCheapestTransforms) {
    // 200 draws of one key on each side pair every draw with every other: 40,000 candidates that
    // name only four pairs of transforms.
    auto build = [](Workload& workload, float offset) {
        FrameBuilder frame(workload);
        const uint32_t camera = frame.view(Matrix4::identity(), groupRecord(DrawsOnly));
        frame.world(translated(offset), groupRecord(DrawsOnly));
        frame.world(translated(offset + 100), groupRecord(DrawsOnly));
        frame.group(ProjectionGroup::Perspective, camera);
        // Draws of the two transforms alternate, so candidates for all four pairs are mixed
        // throughout the list instead of lying in blocks.
        for (int i = 0; i < 100; ++i) {
            frame.draw(1, 1);
            frame.draw(2, 2);
        }
    };
    // The earlier frame stands at 1 and 101, the current one at 0 and 100. Equal indices are 1
    // apart, while the crossed pairs are 101 and 99 apart, so each transform must find its own
    // index.
    build(workloads[0], 1);
    build(workloads[1], 0);
    matchSlot(0);
    matchSlot(1);
    for (uint32_t t = 1; t <= 2; ++t) {
        EXPECT_TRUE(state(1).worldMatches[t].matched) << t;
        EXPECT_EQ(state(1).worldMatches[t].previousIndex, t);
    }
}

TEST_F(FrameMatchingTest, EqualClusterDistancesPairInIndexOrder) {
    // Two pairs of one camera make two clusters on each side, all four distances 0. Each
    // cluster's camera carries an id, so only the clusters paired in index order match views.
    auto build = [](Workload& workload) {
        FrameBuilder frame(workload, 0x00100000);
        // The two views are identical except for their ids, 11 and 22. Crossing the clusters would
        // cost just as little, but the ids would then differ and both views would stay unmatched.
        const uint32_t first = frame.view(translated(3), groupRecord(11));
        const uint32_t second = frame.view(translated(3), groupRecord(22));
        frame.group(ProjectionGroup::Perspective, first);
        frame.draw(0, 0);
        // The builder opens one pair only, so the second is added directly. Its group and draw
        // must name pair index 1, or they would land in the first pair.
        workload.addFramebufferPair(0x00200000, 0, 2, 320, 0);
        frame.group(ProjectionGroup::Perspective, second, 1);
        frame.draw(0, 0, 1, 0, 0, FullScreen, 1);
        return std::pair{first, second};
    };
    build(workloads[0]);
    // Both builds give the same indices, so those of the current frame also serve as the expected
    // previous ones.
    const auto [first, second] = build(workloads[1]);
    matchSlot(0);
    const FrameMatcher& matcher = matchSlot(1);
    ASSERT_EQ(matcher.perspectiveClusters.size(), 2u);
    EXPECT_TRUE(state(1).viewMatches[first].matched);
    EXPECT_EQ(state(1).viewMatches[first].previousIndex, first);
    EXPECT_TRUE(state(1).viewMatches[second].matched);
    EXPECT_EQ(state(1).viewMatches[second].previousIndex, second);
}

TEST_F(FrameMatchingTest, CamerasWithoutAnIdFollowTheirClusterEvenWhenTheyMovedFar) {
    FrameBuilder before(workloads[0]);
    // Position and rotation modes of 2 in place of the default 1, with decomposition asked for, so
    // that the expectations below show these settings being overruled.
    const uint32_t camera = before.view(translated(0), groupRecord(DrawsOnly, 0, 2, 2));
    // No draws are added to any group in this test: the cameras have to pair through their groups
    // alone.
    before.group(ProjectionGroup::Perspective, camera);
    // The view is created while the argument is evaluated, right after the perspective camera, so
    // its index is camera + 1.
    before.group(ProjectionGroup::Orthographic, before.view(translated(0), groupRecord(0)));
    FrameBuilder now(workloads[1]);
    now.view(translated(5000), groupRecord(DrawsOnly, 0, 2, 2));
    now.group(ProjectionGroup::Perspective, camera);
    now.group(ProjectionGroup::Orthographic, now.view(translated(0), groupRecord(0)));
    matchSlot(0);
    matchSlot(1);
    const TransformMatch& view = state(1).viewMatches[camera];
    ASSERT_TRUE(view.matched);
    // Such a camera is always blended whole, whatever its group's modes say.
    EXPECT_TRUE(view.interpolateTranslation);
    EXPECT_TRUE(view.interpolateRotation);
    // The group asked for decomposition; the camera is expected to be blended as a whole matrix
    // instead.
    EXPECT_FALSE(view.snapshots.decompose);
    EXPECT_FALSE(state(1).viewMatches[camera + 1].matched) << "a camera with id 0 is never matched";
}

TEST(TileMatching, ShiftsFollowScrollsButNotWrapsOrJumps) {
    // With mask 32 the limit is 64. A move of 63 replaces the old shift 7, while a move of 64 in
    // either direction keeps it. In the wrap row the tile was predicted at 0 + 100 and is found at
    // -28: the gap of 128 is four whole masks, so the texture looks the same there and the shift
    // of 100 stands.
    struct Row {
        const char* name;
        int32_t mask;
        int32_t clampMirror;
        float before, now, oldShift;
        float expectedShift;
        bool moved;
    } const rows[] = {
        {"a scroll becomes the shift", 32, 0, 10, 20, 0, 10, true},
        {"just under two masks", 32, 0, 0, 63, 7, 63, true},
        {"a jump of two masks keeps the shift", 32, 0, 0, 64, 7, 7, true},
        {"a jump back of two masks keeps it", 32, 0, 64, 0, 7, 7, true},
        {"landing on the predicted texel after a wrap keeps it", 32, 0, 0, -28, 100, 100, true},
        {"a clamped axis has no wraps", 32, 2, 10, 10, 4, 0, false},
        {"without a mask nothing scrolls", 0, 0, 10, 20, 4, 4, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RDPTile before;
        // Both axes and all four edges get the same values, so one expected shift per row holds
        // for all four coordinates.
        before.masks = before.maskt = row.mask;
        before.cms = before.cmt = row.clampMirror;
        before.uls = before.ult = before.lrs = before.lrt = row.before;
        RDPTile now = before;
        now.uls = now.ult = now.lrs = now.lrt = row.now;
        TileMatch previousRecord;
        // The shift found one frame earlier is what predicts the tile's position now, so it is
        // seeded by hand here.
        for (float& shift : previousRecord.tileShift) {
            shift = row.oldShift;
        }
        TileMatch record;
        // The result is false only in the row whose shift comes out as 0. A kept shift still
        // counts as movement, even without a mask.
        EXPECT_EQ(matchTile(now, before, record, &previousRecord), row.moved);
        EXPECT_EQ(record.matched, 1);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(record.tileShift[i], row.expectedShift) << "coordinate " << i;
            // The start of the blend is derived from the new position and the old shift, not taken
            // from the earlier tile: in the wrap row it is -28 - 100 = -128, although the tile
            // stood at 0. That way a wrap does not show as a jump.
            EXPECT_EQ(record.previous[i], row.now - row.oldShift) << "coordinate " << i;
        }
    }
}

TEST_F(FrameMatchingTest, TilesPairThroughTheirDrawsByTextureAndSampling) {
    auto build = [](Workload& workload, float uls, int32_t mask) {
        FrameBuilder frame(workload);
        const uint32_t camera = frame.view(Matrix4::identity(), groupRecord(DrawsOnly));
        TransformGroup scrolling = groupRecord(DrawsOnly);
        // Tiles are paired only for draws whose world transform has this setting on.
        scrolling.settingD = 1;
        frame.world(Matrix4::identity(), scrolling);
        frame.tile(uls, 0xAAAA);
        frame.tile(uls, 0xBBBB, mask);
        frame.tile(uls, 0xCCCC);
        frame.group(ProjectionGroup::Perspective, camera);
        // One draw covers all three tiles, so its pairing is the same for each and differences in
        // the result come from the tiles themselves.
        frame.draw(1, 1, 1, 0, 3);
        return camera;
    };
    build(workloads[0], 0, 32);
    build(workloads[1], 10, 16);  // tile 1 samples with another mask now
    // Changed after building and before matching. The draw still pairs with its earlier self, and
    // only this tile drops out.
    workloads[1].drawTiles[2].hash = 0xDDDD;  // tile 2 shows another texture
    matchSlot(0);
    matchSlot(1);
    EXPECT_TRUE(tilesMoved);
    EXPECT_EQ(state(1).tileMatches[0].matched, 1);
    // Tile 0 went from 0 to 10 with mask 32, well below the limit of two masks, so the whole move
    // becomes the shift.
    EXPECT_EQ(state(1).tileMatches[0].tileShift[0], 10.0f);
    EXPECT_EQ(state(1).tileMatches[1].matched, 0);
    EXPECT_EQ(state(1).tileMatches[2].matched, 0);

    // Without the tile byte of the draw's transform nothing pairs.
    build(workloads[2], 20, 32);
    // The camera's record was added first, so the record of world transform 1 has to be found
    // through its index list.
    workloads[2].transformGroups[workloads[2].worldGroupIndices[1]].settingD = 0;
    matchSlot(2);
    // The flag was true after the match before, so this also shows that each match sets it anew.
    EXPECT_FALSE(tilesMoved);
    EXPECT_EQ(state(2).tileMatches[0].matched, 0);
}

TEST_F(FrameMatchingTest, VelocitiesOnlyWhenPositionsChanged) {
    struct Row {
        const char* name;
        std::vector<int16_t> before, now;
        std::vector<int16_t> velocities;  // of the current frame after matching
        bool uploaded;
    } const rows[] = {
        {"same positions", {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}, {0, 0, 0, 0, 0, 0}, false},
        {"moved", {1, 2, 3, 4, 5, 6}, {2, 2, 3, 4, 5, 16}, {1, 0, 0, 0, 0, 10}, true},
        {"16-bit wrap", {-32768, 0, 0}, {32767, 0, 0}, {-1, 0, 0}, true},
        {"other vertex count", {1, 2, 3}, {5, 5, 5, 6, 6, 6}, {0, 0, 0, 0, 0, 0}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // An id other than 0 pairs the transforms without draws, which keeps this test to
        // positions alone.
        TransformGroup moving = groupRecord(42);
        // Velocities are computed only for transforms with this setting on.
        moving.settingC = 1;
        FrameBuilder before(workloads[0]);
        before.world(translated(0), moving);
        before.vertices(row.before);
        FrameBuilder now(workloads[1]);
        now.world(translated(1), moving);
        now.vertices(row.now);
        matchSlot(0);
        matchSlot(1);
        ASSERT_TRUE(state(1).worldMatches[1].matched);
        // A velocity is the current position minus the earlier one, kept to 16 bits: 16 - 6 = 10,
        // and 32767 - (-32768) = 65535, which wraps to -1. With one vertex before and two now
        // there is no counterpart for each vertex, so the zeros stay.
        EXPECT_EQ(workloads[1].velShorts, row.velocities);
        EXPECT_EQ(velocitiesUploaded, row.uploaded);
        // Finish this row's copies before the next row resets the slots they read from.
        velocityUploader->wait();
    }
}

// --- Hostile indices --------------------------------------------------------------------------

TEST_F(FrameMatchingTest, IndicesPastTheirListsAreSkipped) {
    auto build = [](Workload& workload) {
        FrameBuilder frame(workload);
        const uint32_t camera = frame.view(Matrix4::identity(), groupRecord(DrawsOnly));
        TransformGroup all = groupRecord(DrawsOnly);
        all.settingC = 1;
        all.settingD = 1;
        frame.world(translated(1), all);
        frame.vertices({1, 1, 1});
        frame.tile(0, 7);
        frame.group(ProjectionGroup::Perspective, camera);
        // Each draw has its own combiner, 1 to 5, so it can pair only with the same draw of the
        // other frame and every bad range is really walked.
        frame.draw(1, 1, 1, 0, 1);             // sound: pairs transform 1 and tile 0
        frame.draw(1, 900, 2);                 // transforms past the list
        // The last index is the largest 16-bit value, so a 16-bit counter running up to and
        // including it would never end.
        frame.draw(0xFFF0, 0xFFFF, 3);         // a range far past it
        frame.draw(1, 1, 4, 0xFFFFFFF0, 2);    // tiles past the list, index near wrapping
        frame.draw(1, 1, 5, 0, 200);           // a tile count past the list
        return camera;
    };
    build(workloads[0]);
    build(workloads[1]);
    // A group record index, a first vertex and a cluster's transform past their lists.
    workloads[1].worldGroupIndices.push_back(5000);
    // This becomes transform 2, whose group record index 5000 lies past the records; it is
    // expected to stay unmatched.
    workloads[1].worldTransforms.push_back(translated(9));
    // The last entry at this point belongs to transform 1, the sound one. It must still match, but
    // its vertices can't be found, as the frame holds a single one.
    workloads[1].transformFirstVertices.back() = 4000;
    workloads[1].transformFirstVertices.push_back(1u << 30);
    // No view-projection transform 777 exists, so the group can't be placed in a cluster and the
    // count below stays at 1.
    workloads[1].framebufferPairs[0].addProjectionGroup(777, ProjectionGroup::Perspective);
    workloads[0].posShorts[0] = 9;  // positions differ, so velocities would be written
    matchSlot(0);
    matchSlot(1);
    EXPECT_TRUE(state(1).worldMatches[1].matched);
    EXPECT_EQ(state(1).worldMatches[1].previousIndex, 1u);
    EXPECT_FALSE(state(1).worldMatches[2].matched);
    EXPECT_EQ(state(1).tileMatches[0].matched, 1);
    EXPECT_FALSE(velocitiesUploaded) << "the first vertex lies past the vertices";
    EXPECT_EQ(matchers[current].perspectiveClusters.size(), 1u) << "the group naming no transform joins none";
}

TEST_F(FrameMatchingTest, DrawsOfMembersPastTheTenBitsOfAPackedTagKeepTheirOwnTransforms) {
    // 1025 groups of one camera make one cluster. Member 1024's draw pairs transform 2; a tag
    // packing the member number in 10 bits would name member 0's draw and pair transform 1.
    auto build = [](Workload& workload) {
        FrameBuilder frame(workload);
        const uint32_t camera = frame.view(Matrix4::identity(), groupRecord(DrawsOnly));
        frame.world(translated(0), groupRecord(DrawsOnly));
        frame.world(translated(0), groupRecord(DrawsOnly));
        for (int g = 0; g < 1025; ++g) {
            frame.group(ProjectionGroup::Perspective, camera);
        }
        // Added straight to group 0, because the builder's draw() always goes to the last group.
        // Both frames get the same draw here; the earlier one is changed after building.
        workload.framebufferPairs[0].projectionGroups[0].addDraw([] {
            DrawCall draw;
            draw.minWorldIndex = draw.maxWorldIndex = 1;
            draw.combine = 0x77;
            return draw;
        }());
        DrawCall draw;
        draw.minWorldIndex = draw.maxWorldIndex = 2;
        draw.combine = 0x55;
        workload.framebufferPairs[0].projectionGroups[1024].addDraw(draw);
    };
    build(workloads[0]);
    build(workloads[1]);
    // Member 0's draw now has combiner 0x78 before and 0x77 now, so transform 1 has nothing to
    // pair with. Since 1024 modulo 1024 is 0, a shortened member number would show up as a match
    // on transform 1.
    workloads[0].framebufferPairs[0].projectionGroups[0].draws[0].combine = 0x78;  // unpaired before
    matchSlot(0);
    const FrameMatcher& matcher = matchSlot(1);
    ASSERT_EQ(matcher.perspectiveClusters.size(), 1u);
    ASSERT_EQ(matcher.perspectiveClusters[0].size(), 1025u);
    EXPECT_FALSE(state(1).worldMatches[1].matched);
    EXPECT_TRUE(state(1).worldMatches[2].matched);
    EXPECT_EQ(state(1).worldMatches[2].previousIndex, 2u);
}

// --- Uploaders ----------------------------------------------------------------------------------

TEST_F(FrameMatchingTest, WorldTransformsAreBlendedToBothMomentsWithTheirInverseTransposes) {
    // Parts are blended once the frame before has its own decomposed snapshot, that is from the
    // second matched frame on: the first frame here only starts the transforms' records.
    for (const uint32_t slot : {2u, 0u}) {
        FrameBuilder before(workloads[slot]);
        before.world(translated(0), groupRecord(1));
        before.world(rotatedY(0), groupRecord(2));
        matchSlot(slot);
    }
    FrameBuilder now(workloads[1]);
    now.world(translated(10), groupRecord(1));
    now.world(rotatedY(90), groupRecord(2));
    matchSlot(1);
    ASSERT_TRUE(state(1).worldMatches[2].matched);
    // Both snapshots have to be valid before the blend is checked; otherwise the rotation below
    // could not be blended by parts.
    ASSERT_TRUE(state(1).worldMatches[2].snapshots.slots[0].valid && state(1).worldMatches[2].snapshots.slots[1].valid);

    TransformUploader uploader;
    // The command list is open before the uploader runs, so that a copy recorded too early would
    // be seen by the count of 0 below.
    list()->begin();
    run(uploader, context(0.5f, 0.25f));
    const std::vector<Matrix4> current = stagedMatrices(workloads[1], WorldTransformsBuffer, 3);
    const std::vector<Matrix4> before25 = stagedMatrices(workloads[1], PrevWorldTransformsBuffer, 3);
    const std::vector<Matrix4> inverse = stagedMatrices(workloads[1], InvTWorldTransformsBuffer, 3);
    ASSERT_EQ(current.size(), 3u);
    ASSERT_EQ(before25.size(), 3u);
    ASSERT_EQ(inverse.size(), 3u);
    EXPECT_NEAR(current[1][3][0], 5.0f, 1e-4f);
    EXPECT_NEAR(before25[1][3][0], 2.5f, 1e-4f);
    // The inverse moves by -5 in [3][0], and transposing carries that to [0][3]. The next check
    // makes sure it is not left in the old place too.
    EXPECT_NEAR(inverse[1][0][3], -5.0f, 1e-4f) << "the inverse's translation, transposed";
    EXPECT_NEAR(inverse[1][3][0], 0.0f, 1e-6f);
    // Halfway through a quarter turn about y.
    EXPECT_NEAR(std::atan2(-current[2][0][2], current[2][0][0]) * 180.0f / 3.14159265f, 45.0f, 0.05f);
    // The angle alone would not prove a real rotation. Averaging the two matrices entry by entry
    // gives the row (0.5, 0, -0.5), also at 45 degrees but with squared length 0.5; only a blended
    // rotation keeps length 1.
    EXPECT_NEAR(current[2][0][0] * current[2][0][0] + current[2][0][2] * current[2][0][2], 1.0f, 1e-4f);
    EXPECT_EQ(current[0], Matrix4::identity()) << "the default transform, unmatched, as it stands";
    EXPECT_EQ(commandsOf("copyBufferRegion").size(), 0u) << "copies are recorded with the frame";
    uploader.uploader()->recordCopies(worker.get());
    // One copy for each buffer: current, previous and inverse transposed world transforms.
    EXPECT_EQ(commandsOf("copyBufferRegion").size(), 3u);
}

TEST_F(FrameMatchingTest, WithoutInterpolationCurrentAndPreviousTransformsAreTheSame) {
    FrameBuilder before(workloads[0]);
    before.world(translated(0), groupRecord(1));
    FrameBuilder now(workloads[1]);
    now.world(translated(10), groupRecord(1));
    matchSlot(0);
    matchSlot(1);
    TransformUploader uploader;
    // The weights are the same as in the blending test, to show that they have no effect once
    // blending is off: both moments get the frame's own translation of 10.
    run(uploader, context(0.5f, 0.25f, false));
    const std::vector<Matrix4> current = stagedMatrices(workloads[1], WorldTransformsBuffer, 2);
    const std::vector<Matrix4> previousMoment = stagedMatrices(workloads[1], PrevWorldTransformsBuffer, 2);
    ASSERT_EQ(current.size(), 2u);
    EXPECT_EQ(current, previousMoment);
    EXPECT_EQ(current[1], translated(10));
    EXPECT_EQ(stagedMatrices(workloads[1], InvTWorldTransformsBuffer, 2)[1][0][3], -10.0f);
}

TEST_F(FrameMatchingTest, AMovingViewUploadsItsBlendedViewProjection) {
    Matrix4 projection = Matrix4::identity();
    projection[2][3] = 1.0f;  // perspective divide by z
    FrameBuilder before(workloads[0]);
    // Origin 0, together with the default horizontal factor of 1, keeps the projection as given,
    // so the products below can be compared exactly.
    const uint32_t camera = before.view(translated(0), groupRecord(DrawsOnly), projection, 0);
    before.group(ProjectionGroup::Perspective, camera);
    before.draw(0, 0);
    FrameBuilder now(workloads[1]);
    now.view(translated(10), groupRecord(DrawsOnly), projection, 0);
    now.group(ProjectionGroup::Perspective, camera);
    now.draw(0, 0);
    matchSlot(0);
    matchSlot(1);
    ProjectionUploader uploader;
    run(uploader, context(0.5f, 0.25f));
    const std::vector<Matrix4> staged = stagedMatrices(workloads[1], ViewProjTransformsBuffer, 2);
    ASSERT_EQ(staged.size(), 2u);
    EXPECT_EQ(staged[camera], multiplyMatrix(translated(5), projection));
    // The moment shown before is read from the workload's own table; only the current moment is
    // looked up in the staged buffer.
    EXPECT_EQ(workloads[1].prevViewProjTransforms[camera], multiplyMatrix(translated(2.5f), projection));
    EXPECT_EQ(staged[0], Matrix4::identity()) << "a transform no group draws with stays";
}

TEST_F(FrameMatchingTest, ScrollingTilesAreBlendedFromWhereTheLastStepPredicts) {
    // uls 0, 10, 20 over three game frames: the last step starts from 20 - 10.
    auto build = [](Workload& workload, float uls) {
        FrameBuilder frame(workload);
        const uint32_t camera = frame.view(Matrix4::identity(), groupRecord(DrawsOnly));
        TransformGroup scrolling = groupRecord(DrawsOnly);
        scrolling.settingD = 1;
        frame.world(Matrix4::identity(), scrolling);
        frame.tile(uls, 0x1234);
        frame.tile(uls, 0x5678 + static_cast<uint64_t>(uls));  // another texture every frame
        frame.group(ProjectionGroup::Perspective, camera);
        frame.draw(1, 1, 1, 0, 2);
    };
    build(workloads[0], 0);
    build(workloads[1], 10);
    build(workloads[2], 20);
    matchSlot(0);
    matchSlot(1);
    matchSlot(2);
    TileUploader uploader;
    // The last match starts tile 0 at 20 - 10 = 10, and a quarter of the way to 20 is 12.5. The
    // lower edge goes from 74 to 84 in the same way and gives 76.5.
    run(uploader, context(0.25f, 0.0f));
    EXPECT_EQ(workloads[2].interpRdpTiles[0].uls, 12.5f);
    EXPECT_EQ(workloads[2].interpRdpTiles[0].lrt, 76.5f);
    EXPECT_EQ(workloads[2].interpRdpTiles[1].uls, 20.0f) << "unmatched";
    const auto* staged = dynamic_cast<const RecordingBuffer*>(workloads[2].drawDataBuffers[RDPTilesBuffer].uploadBuffer.get());
    ASSERT_NE(staged, nullptr);
    RDPTile first;
    std::memcpy(&first, staged->contents().data(), sizeof(first));
    EXPECT_EQ(first.uls, 12.5f);

    // At weight 0 a matched tile shows where it starts; without interpolation nothing is submitted.
    run(uploader, context(0.0f, 0.0f));
    EXPECT_EQ(workloads[2].interpRdpTiles[0].uls, 10.0f);
    // A new uploader, so that any copy recorded below could come only from the run without
    // interpolation.
    TileUploader idle;
    run(idle, context(0.5f, 0.0f, false));
    list()->begin();
    idle.uploader()->recordCopies(worker.get());
    EXPECT_EQ(commandsOf("copyBufferRegion").size(), 0u);
}

TEST_F(FrameMatchingTest, ProjectionsAreNarrowedByListAndScissorShape) {
    struct Row {
        const char* name;
        // The same 200 x 240 scissor appears with both types: it keeps a perspective projection
        // wide but does not stop an orthographic one from being narrowed. The scissor starting at
        // 4 misses the left edge by a single pixel.
        uint32_t type;
        SubpixelRect scissor;
        uint16_t origin;
        bool narrowed;
    } const rows[] = {
        {"perspective filling the pair, wider than high", ProjectionGroup::Perspective, FullScreen, NoOrigin, true},
        {"perspective 200 x 240", ProjectionGroup::Perspective, {0, 0, 800, 960}, NoOrigin, false},
        {"perspective not reaching the pair's left edge", ProjectionGroup::Perspective, {4, 0, 1280, 960}, NoOrigin,
         false},
        {"orthographic 200 x 240", ProjectionGroup::Orthographic, {0, 0, 800, 960}, NoOrigin, true},
        {"with a horizontal origin", ProjectionGroup::Perspective, FullScreen, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FrameBuilder now(workloads[1]);
        const uint32_t camera = now.view(Matrix4::identity(), groupRecord(0), Matrix4::identity(), row.origin);
        now.group(row.type, camera);
        now.draw(0, 0, 1, 0, 0, row.scissor);
        // Set again once the draw is in, so that each row's scissor is judged against the full 320
        // x 240 area.
        now.w.framebufferPairs[0].scissorArea = FullScreen;
        matchSlot(1);
        ProjectionUploader uploader;
        run(uploader, context(1.0f, 1.0f, false, 1.333f));
        // Narrowing divides the horizontal scale by the factor: 1 / 1.333 is about 0.75. The
        // vertical scale must stay at 1.
        const float expected = row.narrowed ? 1.0f / 1.333f : 1.0f;
        EXPECT_FLOAT_EQ(workloads[1].interpProjTransforms[camera][0][0], expected);
        EXPECT_FLOAT_EQ(workloads[1].prevProjTransforms[camera][0][0], expected);
        EXPECT_FLOAT_EQ(workloads[1].interpProjTransforms[camera][1][1], 1.0f);
        EXPECT_FLOAT_EQ(workloads[1].projTransforms[camera][0][0], 1.0f) << "the frame's own table stays";
    }
}

TEST_F(FrameMatchingTest, PresetLightsOfTheFrameReachItsPerspectiveGroupsOnly) {
    PresetLightsLibrary library;
    PresetLights& lamps = library.presets["lamps"];
    lamps.enabled = true;
    LightDescription lamp;
    lamp.position = {10.0f, 20.0f, 30.0f};
    lamp.diffuseColor = {2.0f, 0.5f, 0.25f};
    lamps.lights["lamp"].description = lamp;
    // A second light in the same enabled preset, itself switched off. It is the reason the frame
    // is expected to hold one light and not two.
    LightEntry off;
    off.enabled = false;
    lamps.lights["off"] = off;

    FrameBuilder frame(workloads[0]);
    // Near and far differ by 50 in y and so form two perspective clusters; the light has to reach
    // both, not just the first.
    const uint32_t near = frame.view(translated(0), groupRecord(DrawsOnly));
    const uint32_t far = frame.view(translated(0, 50), groupRecord(DrawsOnly));
    const uint32_t flat = frame.view(translated(0, 0, 7), groupRecord(DrawsOnly));
    const uint32_t nearGroup = frame.group(ProjectionGroup::Perspective, near);
    frame.draw(0, 0);
    const uint32_t farGroup = frame.group(ProjectionGroup::Perspective, far);
    frame.draw(0, 0);
    const uint32_t flatGroup = frame.group(ProjectionGroup::Orthographic, flat);
    frame.draw(0, 0);
    // A group that already holds a light of its own (the estimated one) keeps it first.
    LightDescription estimated;
    // Any value that makes this light differ from the lamp will do, so that the order of the two
    // can be checked.
    estimated.pointRadius = 1.0f;
    workloads[0].framebufferPairs[0].projectionGroups[nearGroup].addLight(estimated);
    // The lights are only gathered in the workload here. They reach the groups during matching, so
    // this has to come before matchSlot().
    appendPresetLights(library, workloads[0].frameLights);
    ASSERT_EQ(workloads[0].frameLights.size(), 1u);

    const FrameMatcher& matcher = matchSlot(0);
    ASSERT_EQ(matcher.perspectiveClusters.size(), 2u);
    const auto lights = [&](uint32_t group) {
        const ProjectionGroup& g = workloads[0].framebufferPairs[0].projectionGroups[group];
        // Only the first lightCount entries belong to the group; the container may hold more than
        // that.
        return std::vector<LightDescription>(g.groupLights.begin(), g.groupLights.begin() + g.lightCount);
    };
    EXPECT_EQ(lights(nearGroup), (std::vector<LightDescription>{estimated, lamp}));
    EXPECT_EQ(lights(farGroup), std::vector<LightDescription>{lamp});
    EXPECT_TRUE(lights(flatGroup).empty());
}

TEST_F(FrameMatchingTest, AViewOverrideReplacesOnlyItsListsPerspectiveGroupsUninterpolated) {
    auto build = [](Workload& workload, float x) {
        FrameBuilder frame(workload);
        const uint32_t near = frame.view(translated(x), groupRecord(DrawsOnly), Matrix4::identity(), 0);
        const uint32_t far = frame.view(translated(x, 50), groupRecord(DrawsOnly), Matrix4::identity(), 0);
        const uint32_t flat = frame.view(translated(x, 0, 7), groupRecord(DrawsOnly), Matrix4::identity(), 0);
        frame.group(ProjectionGroup::Perspective, near);
        frame.draw(0, 0);
        frame.group(ProjectionGroup::Perspective, far);
        frame.draw(0, 0);
        frame.group(ProjectionGroup::Orthographic, flat);
        frame.draw(0, 0);
        return std::array<uint32_t, 3>{near, far, flat};
    };
    build(workloads[0], 0);
    const auto [nearView, farView, flatView] = build(workloads[1], 10);
    // Kept as a reference to the workload's own record, so that switching it off at the end
    // changes what the matcher sees.
    ViewOverride& viewOverride = workloads[1].viewOverride;
    viewOverride.enabled = true;
    // Counts perspective clusters, so 0 is the near camera's and the far one in cluster 1 must be
    // left alone.
    viewOverride.matchedListIndex = 0;
    viewOverride.view = translated(-3);
    // A rotation is no real projection, but it differs from the identity the groups were built
    // with, so the product shows which matrix was used.
    viewOverride.projection = rotatedY(30);
    matchSlot(0);
    const FrameMatcher& matcher = matchSlot(1);
    ASSERT_EQ(matcher.perspectiveClusters.size(), 2u);
    EXPECT_TRUE(matcher.hasViewOverride(workloads));
    ProjectionUploader uploader;
    run(uploader, context(0.5f, 0.25f));
    const Workload& w = workloads[1];
    EXPECT_EQ(w.interpViewTransforms[nearView], translated(-3));
    // Both moments get the override as it stands. Had the camera been blended it would be at 5 and
    // 2.5, like the cameras that were not replaced.
    EXPECT_EQ(w.prevViewTransforms[nearView], translated(-3));
    EXPECT_EQ(w.interpViewProjTransforms[nearView], multiplyMatrix(translated(-3), rotatedY(30)));
    EXPECT_EQ(w.interpViewTransforms[farView], translated(5, 50));
    EXPECT_EQ(w.interpViewTransforms[flatView], translated(5, 0, 7));

    viewOverride.enabled = false;
    // The answer follows the workload at the time of the call, without matching again.
    EXPECT_FALSE(matcher.hasViewOverride(workloads));
}

} // namespace
} // namespace Vesmer

// One small frame through the F3DEX2 commands: matrices decoded exactly, the
// vertices recorded with their clip and screen positions, the triangles' face
// indices under each culling mode, the draw in its projection group and the
// drawn areas of the framebuffer pair; then triangle bounds at their edges.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "display_list/rdp.h"
#include "display_list/rsp.h"
#include "support/display_list_kit.h"

namespace rsp_triangles_test {

using namespace fh_test;
using namespace fh_test::gbi;
using Vesmer::Float4;
using Vesmer::Matrix4;

// The scene's physical base: modelview at +0, projection at +0x40, viewport at +0x80 and vertices
// from +0x100. It starts exactly at 1 MiB, so these tests need the 2 MiB memory.
constexpr uint32_t Data = 0x100000;  // segment 6
// Resolves to the scene's base only after the list has set segment 6, so that command must come
// before any that uses this address.
constexpr uint32_t Segmented = 0x06000000;
constexpr uint32_t ListAt = 0x1000;

constexpr uint32_t CullFront = 0x200;
constexpr uint32_t CullBack = 0x400;
// Bit 5 of the low other mode word, which the list writes as a field of length 1 at shift 5.
constexpr uint32_t ZUpdate = 0x20;

// Gives an empty rectangle a fixed text, so tables can state areas as strings. The numbers are
// quarter pixels: left,top and then right,bottom.
std::string area(const Vesmer::SubpixelRect& rect) { return rect.isNull() ? "none" : describeRect(rect); }

// Widens the elements, so index tables of different integer types can be compared with one kind of
// expected list.
template <typename T>
std::vector<uint32_t> asU32(const std::vector<T>& list) {
    return std::vector<uint32_t>(list.begin(), list.end());
}

// One culling case with what the submitted frame must then hold. Faces and areas are separate
// expectations because a triangle can be recorded and counted without covering any pixels.
struct GoldenRow {
    const char* name;
    uint32_t geometryMode;
    bool zUpdate;
    Command triangles;
    std::vector<uint32_t> faces;
    uint32_t triangleCount;
    const char* colorArea;
    const char* depthArea;
};

TEST(RSPGoldenFrame, OneQuadThroughEveryCullingMode) {
    // The quad's corners land at (40,180), (280,180), (280,60) and (40,60) on screen. In quarter
    // pixels that is the area 160,240 to 1120,720 used in the table.
    const Command counterClockwise = f3dex2::tri2(0, 1, 2, 0, 2, 3);
    // The same two triangles with their last two corners swapped, which turns them to face the
    // other way.
    const Command clockwise = f3dex2::tri2(0, 2, 1, 0, 3, 2);
    const GoldenRow rows[] = {
        {"no culling", 0, true, counterClockwise, {0, 1, 2, 0, 2, 3}, 2, "160,240 1120,720", "160,240 1120,720"},
        {"no depth update", 0, false, counterClockwise, {0, 1, 2, 0, 2, 3}, 2, "160,240 1120,720", "none"},
        {"back faces culled", CullBack, true, counterClockwise, {0, 1, 2, 0, 2, 3}, 2, "160,240 1120,720",
         "160,240 1120,720"},
        // Facing away: recorded and counted, but nothing is drawn.
        {"back faces culled, clockwise", CullBack, true, clockwise, {0, 2, 1, 0, 3, 2}, 2, "none", "none"},
        // Reversed so that the GPU culls back faces; reversed, the quad faces away.
        {"front faces culled", CullFront, true, counterClockwise, {2, 1, 0, 3, 2, 0}, 2, "none", "none"},
        {"both culled", CullFront | CullBack, true, counterClockwise, {}, 0, "none", "none"},
    };
    for (const GoldenRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Memory and harness are new for each row, so faces, draws and areas start from nothing.
        TestRdram memory(1u << 21);
        auto harness = RendererHarness::withF3DEX2(memory);
        writeQuadScene(memory, Data);
        DisplayListBuilder list(memory, ListAt);
        // Order matters in this list. The segment comes before the addresses that use it, and
        // matrices and viewport come before the vertices, which are transformed when they are
        // loaded. Images, scissor and modes are in place before the triangles.
        list << f3dex2::segment(6, Data) << rdp::setColorImage(0, 2, 320, 0x180000) << rdp::setDepthImage(0x1C0000)
             << rdp::setScissor(0, 0, 0, 4 * 320, 4 * 240) << f3dex2::geometryMode(0xFFFFFFFF, row.geometryMode)
             << f3dex2::setOtherModeL(5, 1, row.zUpdate ? ZUpdate : 0)
             << f3dex2::mtx(Segmented, f3dex2::MtxLoad | f3dex2::MtxNoPush)
             << f3dex2::mtx(Segmented + 0x40, f3dex2::MtxLoad | f3dex2::MtxProjection)
             << f3dex2::viewport(Segmented + 0x80) << f3dex2::vtx(4, 0, Segmented + 0x100) << row.triangles
             << f3dex2::end();
        harness->runDisplayList(ListAt);
        // Submitting closes the pending draw and hands the frame over; the checks read the
        // submitted frame, not the one being built.
        harness->submitFrame();
        const Vesmer::Workload& frame = harness->submitted();

        EXPECT_EQ(frame.faceIndices, row.faces);
        // Entry 0 can be read even when the frame counts no pairs, and its areas are then null.
        const Vesmer::FramebufferPair& pair = frame.framebufferPairs[0];
        EXPECT_EQ(area(pair.drawColorArea), row.colorArea);
        EXPECT_EQ(area(pair.drawDepthArea), row.depthArea);
        // With both faces culled no triangle is recorded, so neither a draw nor a framebuffer pair
        // is counted and there is no group to look into.
        if (row.triangleCount == 0) {
            EXPECT_EQ(frame.framebufferPairCount, 0u);
            EXPECT_EQ(frame.drawCallCount, 0u);
            continue;
        }
        // One draw in one perspective group over the first recorded projection.
        ASSERT_EQ(frame.framebufferPairCount, 1u);
        ASSERT_EQ(pair.projectionGroupCount, 1u);
        const Vesmer::ProjectionGroup& group = pair.projectionGroups[0];
        EXPECT_EQ(group.type, Vesmer::ProjectionGroup::Perspective);
        // Index 0 is the default transform that each workload starts with, so the first projection
        // loaded by the list is 1. The world indices below follow the same rule.
        EXPECT_EQ(group.transformIndex, 1u);
        ASSERT_EQ(group.drawCount, 1u);
        EXPECT_EQ(group.draws[0].triangleCount, row.triangleCount);
        EXPECT_EQ(group.draws[0].minWorldIndex, 1);
        EXPECT_EQ(group.draws[0].maxWorldIndex, 1);
        // The scissor area grows only along with a drawn area: a draw whose triangles all face
        // away leaves it null.
        EXPECT_EQ(pair.scissorArea.isNull(), row.colorArea == std::string("none"));
    }
}

// The list contains no triangles, so everything checked here is recorded by the matrix and vertex
// commands themselves.
TEST(RSPGoldenFrame, VerticesAndTransformsAreRecordedOnce) {
    TestRdram memory(1u << 21);
    auto harness = RendererHarness::withF3DEX2(memory);
    writeQuadScene(memory, Data);
    DisplayListBuilder list(memory, ListAt);
    list << f3dex2::segment(6, Data) << f3dex2::mtx(Segmented, f3dex2::MtxLoad | f3dex2::MtxNoPush)
         << f3dex2::mtx(Segmented + 0x40, f3dex2::MtxLoad | f3dex2::MtxProjection)
         << f3dex2::viewport(Segmented + 0x80) << f3dex2::vtx(4, 0, Segmented + 0x100) << f3dex2::end();
    harness->runDisplayList(ListAt);
    // The frame is read while still being built; nothing is submitted in this test.
    const Vesmer::Workload& frame = harness->workload();

    // Three shorts for each vertex, in load order; the colours below take four bytes each.
    EXPECT_EQ(frame.posShorts, (std::vector<int16_t>{-4, -4, 4, 4, -4, 4, 4, 4, 4, -4, 4, 4}));
    EXPECT_EQ(frame.colorBytes, (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA,
                                                      0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00}));
    // Three components for each of the four vertices, zero because there is no earlier frame to
    // move from.
    EXPECT_EQ(frame.velShorts, std::vector<int16_t>(12, 0));
    // All four vertices point at the one loaded matrix of each kind, entry 1, while fog keeps
    // using the default entry 0.
    EXPECT_EQ(asU32(frame.worldIndices), (std::vector<uint32_t>{1, 1, 1, 1}));
    EXPECT_EQ(asU32(frame.viewProjIndices), (std::vector<uint32_t>{1, 1, 1, 1}));
    EXPECT_EQ(asU32(frame.fogIndices), (std::vector<uint32_t>{0, 0, 0, 0}));
    EXPECT_EQ(asU32(frame.lightCounts), (std::vector<uint32_t>{0, 0, 0, 0}));

    // Entry 0 of every table is the seeded default; the loads follow it.
    Matrix4 modelView = Matrix4::identity();
    modelView[0][0] = modelView[1][1] = modelView[2][2] = 0.5f;
    modelView[3][2] = -6.0f;
    // The elements not set stay zero, m33 among them, so nothing is split off as a view. That is
    // why the view transform below is the identity and the projection equals the merged matrix.
    Matrix4 projection;
    projection[0][0] = 1.5f;
    projection[1][1] = 1.0f;
    projection[2][2] = -1.0f;
    projection[2][3] = -1.0f;
    projection[3][2] = -2.0f;
    ASSERT_EQ(frame.worldTransforms.size(), 2u);
    EXPECT_EQ(frame.worldTransforms[0], Matrix4::identity());
    EXPECT_EQ(frame.worldTransforms[1], modelView);
    ASSERT_EQ(frame.viewProjTransforms.size(), 2u);
    EXPECT_EQ(frame.viewProjTransforms[1], projection);
    EXPECT_EQ(frame.projTransforms[1], projection);
    EXPECT_EQ(frame.viewTransforms[1], Matrix4::identity());
    EXPECT_EQ(frame.viewports[1].scale, (Vesmer::Float3{160.0f, 120.0f, 0.5f}));
    EXPECT_EQ(frame.viewports[1].translate, (Vesmer::Float3{160.0f, 120.0f, 0.5f}));
    EXPECT_EQ(frame.projectionOrigins, (std::vector<uint16_t>{0, 2048}));
    // Both forms of the address are kept: the segmented one as the command gave it and the
    // physical one after segment 6 was applied.
    EXPECT_EQ(frame.worldSegmentedAddresses, (std::vector<uint32_t>{0, Segmented}));
    EXPECT_EQ(frame.worldPhysicalAddresses, (std::vector<uint32_t>{0, Data}));
    EXPECT_EQ(frame.transformFirstVertices, (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(frame.worldGroupIndices, (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(frame.viewProjGroupIndices, (std::vector<uint32_t>{0, 0}));
    // Keyed by physical address. Modelview and projection both map to 1 because each index counts
    // within its own table.
    EXPECT_EQ(frame.transformAddressMap,
              (std::multimap<uint32_t, uint32_t>{{Data, 1}, {Data + 0x40, 1}}));

    // clip = (0.75 x, 0.5 y, 4 - 0.5 z, 6 - 0.5 z); screen = (clip.x / w x 160
    // + 160, clip.y / -w x 120 + 120, clip.z / w x 0.5 + 0.5).
    const std::vector<Float4> clips = {{-3, -2, 2, 4}, {3, -2, 2, 4}, {3, 2, 2, 4}, {-3, 2, 2, 4}};
    const std::vector<Float4> screens = {{40, 180, 0.75f, 0}, {280, 180, 0.75f, 0}, {280, 60, 0.75f, 0},
                                         {40, 60, 0.75f, 0}};
    EXPECT_EQ(frame.transformedPositions, clips);
    EXPECT_EQ(frame.screenPositions, screens);
    for (uint32_t slot = 0; slot < 4; ++slot) {
        // Vertex slots and recorded vertices are numbered separately; they agree here because this
        // is the first load of the frame.
        EXPECT_EQ(harness->rsp().vertexDrawIndex[slot], slot);
        EXPECT_TRUE(harness->rsp().isVertexLoaded(slot));
    }
}

// Bounds of single triangles given straight as screen positions: quarter-pixel
// truncation and rounding up, the scissor, and positions that are not finite.
class TriangleBoundsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Replaces any harness from an earlier call, which lets a test call this again to start
        // over with an empty workload.
        harness = RendererHarness::withF3DEX2(memory);
        harness->rdp().setColorImage(0, 2, 320, 0x180000);
        harness->rdp().setScissor(0, 0, 0, 4 * 320, 4 * 240);
        // The contents do not matter, since the tests overwrite the results. The load is needed so
        // that slots 0 to 2 count as loaded and have recorded vertices behind them.
        writeVertices(memory, 0x8000, {{}, {}, {}});
        harness->rsp().loadVertices(0x8000, 3, 0);
    }

    // Places the three recorded vertices on screen and draws them.
    void draw(const Float4 (&positions)[3]) {
        Vesmer::Workload& frame = harness->workload();
        for (uint32_t i = 0; i < 3; ++i) {
            // Written after the vertices were transformed, so the positions reach the bounds code
            // exactly as given, including values that no ordinary matrix would produce. The slot
            // has to be translated to its recorded vertex first.
            frame.screenPositions[harness->rsp().vertexDrawIndex[i]] = positions[i];
        }
        harness->rsp().drawTriangle(0, 1, 2);
    }

    const Vesmer::FramebufferPair& pair() { return harness->workload().framebufferPairs[0]; }

    TestRdram memory{1u << 20};
    std::unique_ptr<RendererHarness> harness;
};

TEST_F(TriangleBoundsTest, EdgesAreQuarterPixelsClippedToTheScissor) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        const char* name;
        Float4 positions[3];
        const char* colorArea;
    };
    // Left and top are truncated to quarter pixels, 10.25 to 41. Right and bottom are rounded up
    // to whole pixels first, 20.5 to 21 x 4 = 84 and 7.75 to 8 x 4 = 32. The scissor then cuts at
    // 0 and at 1280,960.
    const Row rows[] = {
        {"fractions", {{10.25f, 5, 0, 0}, {20.5f, 5, 0, 0}, {15, 7.75f, 0, 0}}, "41,20 84,32"},
        {"negative edges", {{-1.5f, -0.25f, 0, 0}, {2, 3, 0, 0}, {0, 3, 0, 0}}, "0,0 8,12"},
        {"past the scissor", {{300, 200, 0, 0}, {400, 300, 0, 0}, {300, 300, 0, 0}}, "1200,800 1280,960"},
        {"far away", {{1e12f, 1e12f, 0, 0}, {2e12f, 1e12f, 0, 0}, {1e12f, 2e12f, 0, 0}}, "none"},
        {"w was 0", {{inf, 5, 0, 0}, {20, 5, 0, 0}, {15, 8, 0, 0}}, "none"},
        {"singular projection", {{nan, nan, 0, 0}, {20, 5, 0, 0}, {15, 8, 0, 0}}, "none"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Starts over for each row: areas only grow and faces are appended, so a second row would
        // otherwise see the first row's area and six indices.
        SetUp();
        draw(row.positions);
        EXPECT_EQ(area(pair().drawColorArea), row.colorArea);
        // Recorded and counted all the same.
        EXPECT_EQ(harness->workload().faceIndices.size(), 3u);
        EXPECT_EQ(harness->state.pendingDrawCall.triangleCount, 1u);
    }
}

TEST_F(TriangleBoundsTest, ANullScissorGrowsNothing) {
    // Left and top at 8 lie beyond right and bottom at 4, so the rectangle is empty.
    harness->rdp().setScissor(0, 8, 8, 4, 4);
    draw({{10, 10, 0, 0}, {20, 10, 0, 0}, {10, 20, 0, 0}});
    EXPECT_TRUE(pair().drawColorArea.isNull());
    EXPECT_TRUE(pair().scissorArea.isNull());
    // The draw still counts its triangle: bounds decide what area is touched, not what is
    // recorded.
    EXPECT_EQ(harness->state.pendingDrawCall.triangleCount, 1u);
}

TEST_F(TriangleBoundsTest, TexelRangesOfTheDrawsTilesFollowItsVertices) {
    // Two tiles of the pending draw; texture coordinates in texels.
    Vesmer::Workload& frame = harness->workload();
    // Three tiles, of which the pending draw gets the last two; tile 0 is there to show that a
    // neighbour is left alone.
    frame.drawTiles.resize(3);
    for (Vesmer::DrawCallTile& tile : frame.drawTiles) {
        // A reset range has its minimum at INT_MAX and its maximum at INT_MIN, so the first finite
        // coordinate replaces both.
        tile.resetTexcoordRange();
    }
    harness->state.pendingDrawCall.tileIndex = 1;
    harness->state.pendingDrawCall.tileCount = 2;
    // The tiles are set by hand: no changed attribute may rebuild them.
    harness->state.drawAttributeChanges.clear();
    const float texcoords[3][2] = {{1.5f, -2.25f}, {7.0f, 3.5f}, {-0.5f, 12.0f}};
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t p = harness->rsp().vertexDrawIndex[i];
        // Coordinates are stored in pairs by recorded vertex, s at 2p and t at 2p + 1.
        frame.texcoords[2 * p] = texcoords[i][0];
        frame.texcoords[2 * p + 1] = texcoords[i][1];
    }
    harness->rsp().drawTriangle(0, 1, 2);
    for (uint32_t tile = 1; tile < 3; ++tile) {
        SCOPED_TRACE(tile);
        const Vesmer::DrawCallTile& range = frame.drawTiles[tile];
        EXPECT_EQ(range.minS, 0);  // -0.5 truncated
        EXPECT_EQ(range.maxS, 7);
        // Truncation goes toward zero, so -2.25 becomes -2 and not -3.
        EXPECT_EQ(range.minT, -2);
        EXPECT_EQ(range.maxT, 12);
    }
    // Still at its reset value, since tile 0 lies before the draw's first tile.
    EXPECT_EQ(frame.drawTiles[0].minS, INT_MAX);
}

// A run of triangles widens the tile's texel range as the triangles one by one
// do: a coordinate pair with a part that is not finite widens nothing, also
// among finite pairs, and a triangle with no finite pair leaves the range as it
// was.
TEST_F(TriangleBoundsTest, RunsWidenTexelRangesAsSingleTrianglesDo) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        const char* name;
        float texcoords[3][2];
        int32_t minS, minT, maxS, maxT;
    };
    // Minimums are truncated and maximums rounded up. In the third row the pair (7, inf) is
    // dropped as a whole, so the largest s is 1.5, which becomes 2. In the second row the smallest
    // t left is 3.5, which becomes 3.
    const Row rows[] = {
        {"every pair finite", {{1.5f, -2.25f}, {7.0f, 3.5f}, {-0.5f, 12.0f}}, 0, -2, 7, 12},
        {"an s not a number", {{nan, -2.25f}, {7.0f, 3.5f}, {-0.5f, 12.0f}}, 0, 3, 7, 12},
        {"an infinite t", {{1.5f, -2.25f}, {7.0f, inf}, {-0.5f, 12.0f}}, 0, -2, 2, 12},
        {"no pair finite", {{nan, 1.0f}, {2.0f, -inf}, {inf, inf}}, INT_MAX, INT_MAX, INT_MIN, INT_MIN},
    };
    Vesmer::Workload& frame = harness->workload();
    frame.drawTiles.resize(1);
    harness->state.pendingDrawCall.tileIndex = 0;
    harness->state.pendingDrawCall.tileCount = 1;
    // The tile is set by hand: no changed attribute may rebuild it.
    harness->state.drawAttributeChanges.clear();
    const uint32_t triangle[1][3] = {{0, 1, 2}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (uint32_t i = 0; i < 3; ++i) {
            const uint32_t p = harness->rsp().vertexDrawIndex[i];
            frame.texcoords[2 * p] = row.texcoords[i][0];
            frame.texcoords[2 * p + 1] = row.texcoords[i][1];
        }
        // Both paths get the same vertices and the same expected values, so a difference between
        // them fails under the name of the path that is wrong.
        for (const bool run : {false, true}) {
            SCOPED_TRACE(run ? "run" : "one by one");
            // Ranges only widen, so without a reset the second path would pass on what the first
            // one left behind.
            frame.drawTiles[0].resetTexcoordRange();
            if (run) {
                harness->rsp().drawTriangleRun(triangle, 1);
            } else {
                harness->rsp().drawTriangles(triangle, 1);
            }
            const Vesmer::DrawCallTile& range = frame.drawTiles[0];
            EXPECT_EQ(range.minS, row.minS);
            EXPECT_EQ(range.minT, row.minT);
            EXPECT_EQ(range.maxS, row.maxS);
            EXPECT_EQ(range.maxT, row.maxT);
        }
    }
}

// A run longer than the run handler gathers at once (whose triangles a caller
// may hand over together) records every triangle, as the general path does.
TEST_F(TriangleBoundsTest, RunsLongerThanABatchRecordEveryTriangle) {
    // Three full batches and a remainder of five, so the test covers both the step from one batch
    // to the next and the last, partly filled one.
    const uint32_t count = 3 * Vesmer::RSP::RunTriangles + 5;
    const auto triangles = std::make_unique<uint32_t[][3]>(count);
    for (uint32_t t = 0; t < count; ++t) {
        // The corners rotate from triangle to triangle: 0,1,2, then 1,2,0, then 2,0,1. The winding
        // stays the same while neighbouring triangles differ, so records that are out of order
        // show up in the comparison.
        triangles[t][0] = t % 3;
        triangles[t][1] = (t + 1) % 3;
        triangles[t][2] = (t + 2) % 3;
    }
    const uint32_t (*list)[3] = triangles.get();
    Vesmer::Workload& frame = harness->workload();
    harness->rsp().drawTriangles(list, count);
    // Copied because the run below appends to the same vector.
    const std::vector<uint32_t> general = frame.faceIndices;
    harness->rsp().drawTriangleRun(list, count);
    // Must hold before the second half is compared, since that half is cut out at the size of the
    // first.
    ASSERT_EQ(frame.faceIndices.size(), 2 * general.size());
    EXPECT_EQ(std::vector<uint32_t>(frame.faceIndices.begin() + static_cast<ptrdiff_t>(general.size()),
                                    frame.faceIndices.end()),
              general);
    // Both calls add to one pending draw, so its count covers the two passes together.
    EXPECT_EQ(harness->state.pendingDrawCall.triangleCount, 2 * count);
}

} // namespace

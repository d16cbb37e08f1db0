// The floor triangle under a point, and the two triangle queries it stands on:
// plan containment and the floor plane's height, checked against a
// double-precision reference.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "support/seams.h"
#include "world_fixture.h"
#include "world/world.h"

namespace world_test {
namespace {

using Tri = fh_test::LevelBuilder::Tri;
using Cell = fh_test::LevelBuilder::Cell;

constexpr float k_no_floor = -30000.0f;
constexpr float k_vertical_factor = 0.25f;

// Plan (x, z) corners in the winding the game's containment test accepts, with a
// height per corner.
Tri tri(float x0, float z0, float y0, float x1, float z1, float y1, float x2, float z2, float y2) {
    Tri t;
    t.v = {{{x0, y0, z0}, {x1, y1, z1}, {x2, y2, z2}}};
    return t;
}

class FloorTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        for (uint32_t i = 0; i < 3; ++i) level.set_u32(0x800A9A98 + 4 * i, (i + 1) % 3);
        level.set_f32(0x800A9B38, k_no_floor);
        level.set_f32(0x800A9B3C, k_vertical_factor);
    }

    // Cell A (x 0..10) holds a flat floor at 0 in two halves, a ceiling at 5 over
    // its lower half and a bridge across x = 10 at height 1; cell B (x 10..20)
    // holds the same bridge, a ramp y = (x - 10) / 2 and a vertical triangle on x = 15.
    void build_two_cells() {
        Tri bridge = tri(8, 0, 1, 8, 10, 1, 12, 5, 1);
        cells = {
            {0, 0, 10, 10,
             {tri(0, 0, 0, 0, 10, 0, 10, 0, 0), tri(10, 10, 0, 10, 0, 0, 0, 10, 0), tri(0, 0, 5, 0, 10, 5, 10, 0, 5),
              bridge}},
            {10, 0, 20, 10,
             {bridge, tri(10, 0, 0, 10, 10, 0, 20, 0, 5), tri(20, 10, 5, 20, 0, 5, 10, 10, 0),
              tri(15, 2, 0, 15, 8, 0, 15, 5, 9)}},
        };
        level.collision(1, cells);
    }

    // The reference: containment and heights in double precision, the nearest
    // in height first found.
    static bool contains(const Tri& t, double x, double z) {
        for (int i = 0; i < 3; ++i) {
            const auto& a = t.v[i];
            const auto& b = t.v[(i + 1) % 3];
            double c = (x - a.x) * (double(b.z) - a.z) + (double(a.x) - b.x) * (z - a.z);
            if (c < 0) return false;
        }
        return true;
    }
    static double height(const Tri& t, double x, double z) {
        double d1[3] = {double(t.v[1].x) - t.v[0].x, double(t.v[1].y) - t.v[0].y, double(t.v[1].z) - t.v[0].z};
        double d2[3] = {double(t.v[2].x) - t.v[1].x, double(t.v[2].y) - t.v[1].y, double(t.v[2].z) - t.v[1].z};
        double nx = d1[1] * d2[2] - d1[2] * d2[1], ny = d1[2] * d2[0] - d1[0] * d2[2], nz = d1[0] * d2[1] - d1[1] * d2[0];
        if (ny == 0) return (double(t.v[0].y) + t.v[1].y + t.v[2].y) * k_vertical_factor;
        return ((t.v[0].z - z) * nz + (t.v[0].x - x) * nx + t.v[0].y * ny) / ny;
    }
    int reference(double x, double y, double z) const {
        int best = -1, index = 0;
        double best_d = 0;
        for (const Cell& c : cells) {
            bool holds = c.min_x <= x && x <= c.max_x && c.min_z <= z && z <= c.max_z;
            for (const Tri& t : c.tris) {
                if (holds && contains(t, x, z)) {
                    double d = std::fabs(y - height(t, x, z));
                    if (best < 0 || d < best_d) {
                        best = index;
                        best_d = d;
                    }
                }
                ++index;
            }
        }
        return best;
    }

    // Logs each triangle the floor search tests for containment, in `tested`,
    // and lets the real test answer.
    void log_containment_tests() {
        fakes.fake("tri_contains_xz").then([this](uint8_t* rd, kalvo_context* ctx) {
            tested.push_back(static_cast<uint32_t>(ctx->r4));
            fh_test::call_real("game::tri_contains_xz", rd, ctx);
        });
    }

    uint32_t find(float x, float y, float z) { return call(game::world_find_floor_tri, {W, fbits(x), fbits(y), fbits(z)}).v0; }

    std::vector<Cell> cells;
    std::vector<uint32_t> tested;
};

TEST_F(FloorTest, NearestInHeightAgainstTheReference) {
    build_two_cells();
    struct Row {
        const char* what;
        float x, y, z;
        int want;  // stored triangle index, -1 for none
    };
    const Row rows[] = {
        {"above the floor, below the ceiling's middle", 2, 2, 2, 0},
        {"nearer the ceiling", 2, 4, 2, 2},
        {"on the bridge", 9, 1.2f, 5, 3},
        {"upper half, only floor", 5, 3, 9, 1},
        {"ramp", 16, 3, 2, 5},
        {"ramp upper half", 18, 4, 8, 6},
        {"border x = 10: first found among equals", 10, 0, 1, 1},
        {"border on the bridge", 10, 1, 5, 3},
        {"vertical triangle in plan", 15, 2.25f, 5, 7},
        {"outside every cell", 25, 0, 5, -1},
        {"below every cell", 5, 0, -1, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        int ref = reference(r.x, r.y, r.z);
        EXPECT_EQ(ref, r.want) << "the reference disagrees with the hand-made answer";
        EXPECT_EQ(find(r.x, r.y, r.z), r.want < 0 ? 0u : level.tri(r.want));
    }
}

TEST_F(FloorTest, SeededPointsAgainstTheReference) {
    build_two_cells();
    std::mt19937 rng(1147);
    std::uniform_real_distribution<float> px(-2, 22), py(-3, 8), pz(-2, 12);
    for (int i = 0; i < 400; ++i) {
        float x = px(rng), y = py(rng), z = pz(rng);
        int ref = reference(x, y, z);
        SCOPED_TRACE(testing::Message() << x << ", " << y << ", " << z);
        EXPECT_EQ(find(x, y, z), ref < 0 ? 0u : level.tri(ref));
        if (HasFailure()) return;
    }
}

TEST_F(FloorTest, OnlyTheHoldingCellsTrianglesAreTested) {
    build_two_cells();
    log_containment_tests();
    find(5, 0, 5);
    EXPECT_EQ(tested, (std::vector<uint32_t>{level.tri(0), level.tri(1), level.tri(2), level.tri(3)}));
    tested.clear();
    find(15, 0, 5);
    EXPECT_EQ(tested, (std::vector<uint32_t>{level.tri(4), level.tri(5), level.tri(6), level.tri(7)}));
    tested.clear();
    find(10, 0, 5);
    EXPECT_EQ(tested.size(), 8u) << "a border point belongs to both cells";
    tested.clear();
    find(30, 0, 5);
    EXPECT_TRUE(tested.empty());
}

TEST_F(FloorTest, WalkStopsAtTheEndOfItsBlocks) {
    build_two_cells();
    log_containment_tests();
    // Patched counts: cell B claims 1000 triangles and the block 50 cells.
    uint32_t cells_block = level.floor_cells();
    level.set_u32(cells_block + 8 + 20 + 0x10, 1000);
    level.set_u32(cells_block + 4, 50);
    EXPECT_EQ(find(16, 3, 2), level.tri(5));
    for (uint32_t t : tested) EXPECT_LE(t, level.tri(7));
    EXPECT_EQ(tested.size(), 4u);
}

TEST_F(FloorTest, ContainmentAndHeightOfOneTriangle) {
    build_two_cells();
    const uint32_t ramp = level.tri(5);
    struct Row {
        float x, z;
        uint32_t inside;
    };
    const Row rows[] = {{12, 2, 1}, {10, 0, 1}, {10, 10, 1}, {15, 5, 1}, {15.01f, 5, 0}, {9.99f, 5, 0}, {12, -0.01f, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.x << ", " << r.z);
        EXPECT_EQ(call(game::tri_contains_xz, {ramp, fbits(r.x), fbits(r.z)}).v0, r.inside);
        fh_test::CallResult h = call(game::floor_height_at, {ramp, fbits(r.x), fbits(r.z)});
        EXPECT_NEAR(h.f0, (r.x - 10) / 2, 1e-5);
    }
    EXPECT_EQ(call(game::tri_contains_xz, {0, fbits(1e9f), fbits(-1e9f)}).v0, 1u) << "no triangle";
    EXPECT_EQ(call(game::floor_height_at, {0, fbits(1), fbits(1)}).f0, k_no_floor);
    // The vertical triangle answers its corners' heights times the factor anywhere.
    EXPECT_EQ(call(game::floor_height_at, {level.tri(7), fbits(-100), fbits(100)}).f0, 9 * k_vertical_factor);
}

TEST_F(FloorTest, TheNormalIsKeptForTheTriangleLastAsked) {
    build_two_cells();
    const uint32_t ramp = level.tri(5), flat = level.tri(0);
    call(game::floor_height_at, {ramp, fbits(12), fbits(2)});
    EXPECT_EQ(word(fh_test::LevelBuilder::floor_normal_key), ramp);
    // A stale normal under the key is used as it stands: flat normal (0, 1, 0)
    // makes the ramp read its first corner's height.
    level.set_floats(0x800E6F48, {0, 1, 0});
    EXPECT_EQ(call(game::floor_height_at, {ramp, fbits(18), fbits(2)}).f0, 0.0f);
    // Asking another triangle computes its own, and the ramp is computed again after.
    call(game::floor_height_at, {flat, fbits(1), fbits(1)});
    EXPECT_EQ(word(fh_test::LevelBuilder::floor_normal_key), flat);
    EXPECT_NEAR(call(game::floor_height_at, {ramp, fbits(18), fbits(2)}).f0, 4.0f, 1e-5);
    // The builder clears the key when it rebuilds the triangles.
    build_two_cells();
    EXPECT_EQ(word(fh_test::LevelBuilder::floor_normal_key), 0u);
}

TEST(F16Test, WidensTheUpperHalf) {
    struct Row {
        uint32_t half;
        float want;
    };
    const Row rows[] = {{0x3F80, 1.0f}, {0xBF80, -1.0f}, {0x4120, 10.0f}, {0x0000, 0.0f}, {0x7F80, INFINITY},
                        {0x13F80, 1.0f}};
    for (const Row& r : rows) {
        fh_test::GameCaller caller(fh_test::console_memory());
        EXPECT_EQ(caller.call(game::f16_to_float, {r.half}).f0, r.want) << std::hex << r.half;
    }
    fh_test::GameCaller caller(fh_test::console_memory());
    EXPECT_TRUE(std::signbit(caller.call(game::f16_to_float, {0x8000}).f0));
}

}  // namespace
}  // namespace world_test

// Queries on the collision triangles: the floor below a point, walls, normals
// and their shared caches, materials, level crossings and the building of
// triangles from level data, checked against double-precision geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "collision_fixture.h"
#include "world/collision/collision.h"
#include "world/world.h"

namespace collision_test {
namespace {

using world_test::fbits;
using MeshTri = fh_test::LevelBuilder::MeshTri;
using Std = fh_test::StandardLevel;

constexpr uint32_t floor_key = 0x800B1968, unit_key = 0x800B196C, upper_key = 0x800B1960, upper_unit_key = 0x800B1964,
                   surface_key = 0x800B1970;

class TrianglesTest : public CollisionTest {
protected:
    uint32_t find_below(uint32_t skip, float x, float y, float z) {
        return call(game::floor_find_below, {skip, fbits(x), fbits(y), fbits(z)}).v0;
    }
    uint32_t wall(uint32_t tri) { return call(game::floor_wall_faces, {tri}).v0; }
    V3 normal(kalvo_func f, uint32_t tri) {
        call(f, {scratch, tri});
        return vec(scratch);
    }
};

// The reference search over the stored triangles in cell order, in double
// precision. `margin` receives how close the decision came to flipping: the
// smallest edge distance of a triangle near the point, or the gap to the next
// candidate.
int reference_below(const std::vector<std::array<V3, 3>>& tris, const std::vector<std::array<double, 5>>& cells,
                    double x, double y, double z, int skip, double* margin) {
    int best = -1, index = 0;
    double best_d = 0, second = 1e30;
    *margin = 1e30;
    for (const auto& c : cells) {
        const bool holds = c[0] <= x && x <= c[2] && c[1] <= z && z <= c[3];
        for (int n = 0; n < static_cast<int>(c[4]); ++n, ++index) {
            if (!holds || index == skip) continue;
            const auto& t = tris[index];
            bool inside = true;
            for (int i = 0; i < 3; ++i) {
                const V3 a = t[i], b = t[(i + 1) % 3];
                double e = (x - a.x) * (b.z - a.z) + (a.x - b.x) * (z - a.z);
                double len = std::hypot(b.x - a.x, b.z - a.z);
                if (len > 0) *margin = std::min(*margin, std::fabs(e) / len);
                if (e < 0) inside = false;
            }
            if (!inside) continue;
            const V3 nrm = cross(sub(t[1], t[0]), sub(t[2], t[1]));
            double h = nrm.y == 0 ? (t[0].y + t[1].y + t[2].y) / 3
                                  : ((t[0].z - z) * nrm.z + (t[0].x - x) * nrm.x + t[0].y * nrm.y) / nrm.y;
            *margin = std::min(*margin, std::fabs(y - h));
            if (!(h < y)) continue;
            double d = y - h;
            if (best < 0 || d < best_d) {
                if (best >= 0) second = std::min(second, best_d);
                best = index;
                best_d = d;
            } else {
                second = std::min(second, d);
            }
        }
    }
    if (best >= 0 && second < 1e30) *margin = std::min(*margin, second - best_d);
    return best;
}

TEST_F(TrianglesTest, FloorBelowMatchesBruteForceOnRandomPoints) {
    Std std_level(level);
    std::vector<std::array<V3, 3>> tris;
    for (uint32_t i = 0; i < Std::strip_first + Std::strip_length; ++i)
        tris.push_back({corner(level.tri(i), 0), corner(level.tri(i), 1), corner(level.tri(i), 2)});
    const std::vector<std::array<double, 5>> cells = {{0, 0, 10, 10, 2}, {10, 0, 20, 10, 4}, {20, 0, 26, 1, 6}};
    const uint32_t seed = std::random_device{}();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::printf("floor search seed %u\n", seed);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> px(-1, 27), py(-2, 12), pz(-1, 11);
    std::uniform_int_distribution<int> pskip(-4, static_cast<int>(tris.size()) - 1);
    int checked = 0, found = 0;
    for (int i = 0; i < 10000; ++i) {
        const float x = px(rng), y = py(rng), z = pz(rng);
        const int skip = pskip(rng) < 0 ? -1 : pskip(rng);
        double margin;
        const int ref = reference_below(tris, cells, x, y, z, skip, &margin);
        if (margin < 1e-3) continue;  // too close to call in single precision
        ++checked;
        found += ref >= 0;
        const uint32_t got = find_below(skip < 0 ? 0 : level.tri(skip), x, y, z);
        ASSERT_EQ(got, ref < 0 ? 0u : level.tri(ref)) << x << ", " << y << ", " << z << " skip " << skip;
    }
    EXPECT_GT(checked, 9500);
    EXPECT_GT(found, 3000) << "the points should mostly have a floor";
}

TEST_F(TrianglesTest, FloorBelowEdgeCases) {
    Std s(level);
    // A floor exactly at the point's height does not count: the flat floor at 0.
    EXPECT_EQ(find_below(0, 5, 0, 5), 0u);
    EXPECT_EQ(find_below(0, 5, 0.5f, 3), s.tri(Std::flat_a));
    // The skipped triangle is passed over for the next one below.
    EXPECT_EQ(find_below(0, 13, 6, 2.5f), s.tri(Std::wall));
    EXPECT_EQ(find_below(s.tri(Std::wall), 13, 6, 2.5f), s.tri(Std::slope_a));
    // On the shared edge x = 10 both floors are at 0: the first met wins (cell 0).
    EXPECT_EQ(find_below(0, 10, 1, 5), s.tri(Std::flat_b));
    EXPECT_EQ(find_below(s.tri(Std::flat_b), 10, 1, 5), s.tri(Std::slope_a));
    // Outside every cell.
    EXPECT_EQ(find_below(0, 30, 5, 5), 0u);
}

TEST_F(TrianglesTest, FloorBelowNeverWalksPastTheTriangles) {
    Std s(level);
    const uint32_t cells = level.floor_cells();
    // Cell 0 claims a negative count (none), cell 1 far more than exist.
    level.set_u32(cells + 8 + 0x10, 0xFFFFFFF0);
    level.set_u32(cells + 8 + 20 + 0x10, 100000);
    // Cell 1's run now starts at index 0 and ends with the block: the slope is
    // still the nearest floor below, and no triangle past the block is read.
    EXPECT_EQ(find_below(0, 15, 20, 5), s.tri(Std::slope_a));
    EXPECT_EQ(find_below(0, 5, 1, 5), 0u) << "cell 0 holds nothing";
}

TEST_F(TrianglesTest, WallsByFlagAndSlope) {
    // Unit normal y of each slope: flat 1, 45 degrees 0.7071, steep 0.2425, vertical 0.
    struct Slope {
        const char* what;
        std::array<std::array<float, 4>, 3> v;
    };
    const Slope slopes[] = {
        {"flat", {{{0, 0, 0, 0}, {0, 0, 4, 0}, {4, 0, 0, 0}}}},
        {"45 degrees", {{{0, 0, 0, 0}, {0, 0, 4, 0}, {4, 4, 0, 0}}}},
        {"steep", {{{0, 0, 0, 0}, {0, 0, 4, 0}, {1, 4, 0, 0}}}},
        {"vertical", {{{0, 0, 0, 0}, {0, 0, 4, 0}, {0, 4, 0, 0}}}},
    };
    const float threshold = k(0x800A9B1C);
    for (const Slope& s : slopes) {
        for (uint16_t flags : {0x0, 0x8, 0x2000, 0x2008}) {
            SCOPED_TRACE(testing::Message() << s.what << " flags " << flags);
            const uint32_t t = lone(s.v, flags);
            const V3 n = floor_normal(t);
            const bool steep = n.y / length(n) <= threshold || length(n) == 0;
            const bool want = (flags & 0x2000) ? steep : (flags & 0x8) != 0;
            EXPECT_EQ(wall(t) != 0, want);
        }
    }
    // At the threshold exactly: the upward part equal to it is a wall, just above it is not.
    const uint32_t t = lone(slopes[1].v, 0x2000);
    const float up = static_cast<float>(normal(game::tri_unit_normal, t).y);
    level.set_f32(0x800A9B1C, up);
    EXPECT_EQ(wall(t), 1u);
    level.set_f32(0x800A9B1C, std::nextafter(up, 0.0f));
    EXPECT_EQ(wall(t), 0u);
    // A normal that is not a number is no wall.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(wall(lone({{{0, nan, 0, 0}, {0, 0, 4, 0}, {4, 0, 0, 0}}}, 0x2000)), 0u);
    EXPECT_EQ(wall(0), 0u);
}

TEST_F(TrianglesTest, NormalsAgainstDoublePrecision) {
    Std s(level);
    for (uint32_t i = 0; i < Std::strip_first; ++i) {
        SCOPED_TRACE(i);
        const uint32_t t = s.tri(i);
        const V3 want = floor_normal(t);
        const V3 got = normal(game::tri_normal, t);
        EXPECT_DOUBLE_EQ(got.x, want.x);
        EXPECT_DOUBLE_EQ(got.y, want.y);
        EXPECT_DOUBLE_EQ(got.z, want.z);
        const V3 unit = normal(game::tri_unit_normal, t);
        const double len = length(want);
        EXPECT_NEAR(unit.x, want.x / len, 1e-6);
        EXPECT_NEAR(unit.y, want.y / len, 1e-6);
        EXPECT_NEAR(unit.z, want.z / len, 1e-6);
    }
    // The upper plane on (x, w, z) faces the other way from a parallel floor.
    const uint32_t t = lone({{{0, 0, 0, 3}, {0, 0, 4, 3}, {4, 0, 0, 3}}});
    const V3 up = normal(game::tri_upper_normal, t), fl = floor_normal(t);
    EXPECT_EQ(up.y, -fl.y);
    EXPECT_EQ(word(upper_key), t);
}

TEST_F(TrianglesTest, NoTriangleAnswersFixedValues) {
    EXPECT_EQ(normal(game::tri_normal, 0).y, k(0x800A9B2C));
    EXPECT_EQ(vec(0x800E6F48).y, k(0x800A9B2C)) << "the null normal is cached under key 0";
    EXPECT_EQ(word(floor_key), 0u);
    level.set_u32(unit_key, 0x1234);
    EXPECT_EQ(normal(game::tri_unit_normal, 0).y, k(0x800A9B30));
    EXPECT_EQ(word(unit_key), 0u);
    EXPECT_EQ(normal(game::tri_upper_normal, 0).y, k(0x800A9B40));
    EXPECT_EQ(call(game::floor_height_at, {0, fbits(1), fbits(2)}).f0, k(0x800A9B38));
    EXPECT_EQ(call(game::tri_floor_material, {0}).v0, 0u);
    EXPECT_EQ(call(game::tri_wall_material, {0}).v0, 0u);
    EXPECT_EQ(call(game::tri_level_crossing, {0, scratch, scratch, scratch}).v0, 0u);
}

TEST_F(TrianglesTest, CachesAreSharedAcrossRoutinesAndKeepOneTriangle) {
    Std s(level);
    const uint32_t a = s.tri(Std::flat_a), b = s.tri(Std::slope_a);
    const uint32_t v1 = word(a + 8);
    // A through the floor height, B through the normal: the cache now holds B.
    call(game::floor_height_at, {a, fbits(1), fbits(1)});
    EXPECT_EQ(word(floor_key), a);
    normal(game::tri_normal, b);
    EXPECT_EQ(word(floor_key), b);
    // Moving one of A's vertices: asking for A again computes the new normal.
    level.set_f32(v1 + 4, 4.0f);
    const V3 moved = normal(game::tri_normal, a);
    EXPECT_DOUBLE_EQ(moved.z, floor_normal(a).z);
    EXPECT_NE(moved.z, 0.0);
    // A twice with a vertex moved in between: the second answer is the cached one.
    level.set_f32(v1 + 4, 0.0f);
    const V3 cached = normal(game::tri_normal, a);
    EXPECT_EQ(cached.z, moved.z) << "A, A keeps the old normal";
    // The wall test fills the unit cache from the same floor cache.
    kalvo::write_u16(rdram, a + 2, 0x2000);
    wall(a);
    EXPECT_EQ(word(unit_key), a);
    const V3 unit = vec(0x800E6F58);
    EXPECT_NEAR(unit.z, moved.z / length(moved), 1e-6) << "the unit normal of the cached (old) normal";
    // The upper plane's caches are filled by the geometry routines alike.
    call(game::tri_upper_unit_normal, {scratch, b});
    EXPECT_EQ(word(upper_key), b);
    EXPECT_EQ(word(upper_unit_key), b);
}

TEST_F(TrianglesTest, MaterialsAndLevelCrossings) {
    Std s(level);
    const uint32_t t = s.tri(Std::slope_a), surf = level.surface(1);
    kalvo::write_u8(rdram, surf + 0x58, 7);
    kalvo::write_u8(rdram, surf + 0x59, 9);
    EXPECT_EQ(call(game::tri_floor_material, {t}).v0, 7u);
    EXPECT_EQ(call(game::tri_wall_material, {t}).v0, 9u);

    level.set_f32(surf + 0x20, 4.0f);
    const uint32_t a = scratch + 0x10, b = scratch + 0x20, out = scratch + 0x30;
    auto crossing = [&](float ay, float by) {
        set_vec(a, 12, ay, 5);
        set_vec(b, 12, by, 5);
        level.set_f32(out, -99.0f);
        return call(game::tri_level_crossing, {t, a, b, out}).v0;
    };
    EXPECT_EQ(crossing(0, 8), 0u) << "without flag 0x1 there is no level";
    EXPECT_EQ(f32(out), -99.0f);
    kalvo::write_u16(rdram, t + 2, 0x1);
    struct Row {
        float ay, by;
        uint32_t want;
        float t;
    };
    const Row rows[] = {{0, 8, 1, 0.5f}, {4, 8, 0, 0.0f}, {0, 4, 0, 1.0f}, {8, 0, 1, 0.5f}, {5, 8, 0, -1.0f / 3}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.ay << " -> " << r.by);
        EXPECT_EQ(crossing(r.ay, r.by), r.want);
        EXPECT_FLOAT_EQ(f32(out), r.t);
    }
    EXPECT_EQ(crossing(3, 3), 0u) << "a level segment";
    EXPECT_EQ(f32(out), -99.0f);
    EXPECT_EQ(word(surface_key), t);
    EXPECT_EQ(word(surface_key + 4), surf);
}

TEST_F(TrianglesTest, BuildFromLevelChecksIndicesAndForgetsTheCaches) {
    const uint32_t vertices = scratch + 0x100, tris = scratch + 0x400, in = scratch, out = tris + 32 * 2;
    for (uint32_t key = 0x800B1960; key <= 0x800B1970; key += 4) level.set_u32(key, out);
    at(in).u16(3).u16(0x2041).u16(0).u16(2).u16(7).u16(1).u16(0xFFFF).u16(9).u32(0xCAFEF00D);
    call(game::tri_build_from_level, {out, in, vertices, 3, tris, 4});
    EXPECT_EQ(kalvo::read_u16(rdram, out), 3u);
    EXPECT_EQ(kalvo::read_u16(rdram, out + 2), 0x2041u);
    EXPECT_EQ(word(out + 4), vertices);
    EXPECT_EQ(word(out + 8), vertices + 32);
    EXPECT_EQ(word(out + 0xC), vertices) << "vertex 7 of 3 becomes vertex 0";
    EXPECT_EQ(word(out + 0x10), tris + 32);
    EXPECT_EQ(word(out + 0x14), 0u) << "0xFFFF is no neighbour";
    EXPECT_EQ(word(out + 0x18), 0u) << "triangle 9 of 4 is no neighbour";
    EXPECT_EQ(word(out + 0x1C), 0xCAFEF00Du);
    for (uint32_t key = 0x800B1960; key <= 0x800B1970; key += 4) EXPECT_EQ(word(key), 0u) << std::hex << key;
}

TEST_F(TrianglesTest, VertexScaleScalesFourFloats) {
    level.set_floats(scratch, {1.5f, -2.0f, 3.0f, 0.25f});
    call(game::vertex_scale, {scratch});
    const float s = k(0x800A9B28);
    EXPECT_EQ(f32(scratch), 1.5f * s);
    EXPECT_EQ(f32(scratch + 4), -2.0f * s);
    EXPECT_EQ(f32(scratch + 8), 3.0f * s);
    EXPECT_EQ(f32(scratch + 12), 0.25f * s);
}

}  // namespace
}  // namespace collision_test

// Walks over the triangle graph (region marks and heights, flood clears),
// centroids, edge headings and normals, wall yaws, boxes and plan rectangles.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "collision_fixture.h"
#include "world/collision/collision.h"
#include "world/world.h"

namespace collision_test {
namespace {

using world_test::fbits;
using MeshTri = fh_test::LevelBuilder::MeshTri;
using Std = fh_test::StandardLevel;

class WalksTest : public CollisionTest {
protected:
    // The flags are the halfword at offset 2 of a triangle. set_flags replaces all of them, so a
    // test that wants to keep other bits has to pass them too.
    uint16_t flags(uint32_t tri) const { return kalvo::read_u16(rdram, tri + 2); }
    void set_flags(uint32_t tri, uint16_t f) { kalvo::write_u16(rdram, tri + 2, f); }
};

TEST_F(WalksTest, RegionMarksStartOnlyAtFlag2AndStayOnTheSurface) {
    Std s(level);
    // No start without flag 0x2, even when the neighbours have it.
    set_flags(s.strip(1), 0x2);
    // Only the start needs flag 0x2. Strip 1 has it here and strip 0 does not, so nothing may be
    // marked; further down flat_b is marked without ever having it.
    call(game::tri_region_mark, {s.strip(0)});
    for (uint32_t i = 0; i < Std::strip_length; ++i) EXPECT_EQ(flags(s.strip(i)) & 0x4, 0) << i;
    // From flat_a the region is the flat quad: the slope beyond (another surface) stays.
    set_flags(s.tri(Std::flat_a), 0x2);
    call(game::tri_region_mark, {s.tri(Std::flat_a)});
    EXPECT_EQ(flags(s.tri(Std::flat_a)), 0x6);
    EXPECT_EQ(flags(s.tri(Std::flat_b)), 0x4);
    EXPECT_EQ(flags(s.tri(Std::slope_a)) & 0x4, 0);
    EXPECT_EQ(flags(s.tri(Std::slope_b)) & 0x4, 0);
    // Unmarking takes away 0x4 alone, so flat_a goes from 0x6 back to 0x2 and can start a region
    // again.
    call(game::tri_region_unmark, {s.tri(Std::flat_a)});
    EXPECT_EQ(flags(s.tri(Std::flat_a)), 0x2);
    EXPECT_EQ(flags(s.tri(Std::flat_b)), 0);
    // The walks themselves take the surface to follow.
    call(game::tri_region_mark_walk, {s.tri(Std::flat_b), 1});
    EXPECT_EQ(flags(s.tri(Std::flat_b)), 0) << "flat_b is not of surface 1";
    // Called directly, the walk does not ask for flag 0x2: slope_a has no flags at this point and
    // its neighbour still gets marked.
    call(game::tri_region_mark_walk, {s.tri(Std::slope_a), 1});
    EXPECT_EQ(flags(s.tri(Std::slope_b)), 0x4);
    call(game::tri_region_unmark_walk, {s.tri(Std::slope_b), 1});
    EXPECT_EQ(flags(s.tri(Std::slope_a)), 0);
    // Nothing is expected of a null triangle except that the call returns.
    call(game::tri_region_mark, {0});
}

TEST_F(WalksTest, RegionHeightMovesTheSharedVertices) {
    Std s(level);
    // All five cache keys are filled with a triangle of the region, so that finding zeros later
    // shows they were cleared. A key left behind would let flat_a be answered from values computed
    // before the move.
    for (uint32_t key = 0x800B1960; key <= 0x800B1970; key += 4) level.set_u32(key, s.tri(Std::flat_a));
    call(game::tri_region_set_height, {s.tri(Std::flat_b), fbits(3)});
    for (uint32_t v = 0; v < 4; ++v) EXPECT_EQ(f32(level.vertex(v) + 4), 3.0f) << v;
    EXPECT_EQ(f32(level.vertex(4) + 4), 10.0f) << "the slope's top is not of the region";
    EXPECT_EQ(f32(word(s.strip(0) + 4) + 4), 2.0f) << "another region";
    for (uint32_t key = 0x800B1960; key <= 0x800B1970; key += 4) EXPECT_EQ(word(key), 0u) << "the caches forget";
    // The flat floor's height now follows: asking for it computes the moved plane.
    EXPECT_EQ(call(game::floor_height_at, {s.tri(Std::flat_a), fbits(1), fbits(1)}).f0, 3.0f);
    // A height that is not a number sets nothing.
    call(game::tri_region_set_height, {s.tri(Std::flat_b), fbits(std::numeric_limits<float>::quiet_NaN())});
    // The 3 set before must still be there, which shows that the NaN was refused before any vertex
    // was written.
    for (uint32_t v = 0; v < 4; ++v) EXPECT_EQ(f32(level.vertex(v) + 4), 3.0f) << v;
}

TEST_F(WalksTest, LongRegionsFinishWithoutExhaustingTheStack) {
    // A walk that called itself once per triangle would nest up to 20000 deep on this strip. The
    // height starts from the last triangle and the other two walks from the first, so the strip is
    // crossed in both directions.
    constexpr uint32_t count = 20000;
    fh_test::build_strip(level, count, 0, 0x2 | 0x8000);
    call(game::tri_region_mark, {level.tri(0)});
    call(game::tri_region_set_height, {level.tri(count - 1), fbits(5)});
    call(game::tri_flood_clear_8000, {level.tri(0)});
    for (uint32_t i = 0; i < count; ++i) {
        // One value checks two walks: 0x8002 gains 0x4 from the marking and loses 0x8000 to the
        // flood clear, leaving 0x6. ASSERT stops at the first bad triangle instead of reporting
        // thousands.
        ASSERT_EQ(flags(level.tri(i)), 0x6) << i;
        ASSERT_EQ(f32(word(level.tri(i) + 4) + 4), 5.0f) << i;
    }
}

TEST_F(WalksTest, FloodClearsStopAtAGap) {
    Std s(level);
    for (uint16_t flag : {uint16_t(0x8000), uint16_t(0x1000)}) {
        SCOPED_TRACE(flag);
        // Triangle 2 lacks the flag and so forms the gap. For 0x8000 the strip starts as 0x8001,
        // 0x8001, 0x1, 0x8001 and so on; the walk clears the first two, stops at the gap and
        // leaves the rest. The extra 0x1 shows that no other bit is touched.
        for (uint32_t i = 0; i < Std::strip_length; ++i) set_flags(s.strip(i), i == 2 ? 0x1 : flag | 0x1);
        call(flag == 0x8000 ? game::tri_flood_clear_8000 : game::tri_flood_clear_1000, {s.strip(0)});
        for (uint32_t i = 0; i < Std::strip_length; ++i)
            EXPECT_EQ(flags(s.strip(i)), i < 3 ? 0x1 : (flag | 0x1)) << i;
    }
    // The start loses the flag whether or not it had it.
    set_flags(s.strip(4), 0x9000);
    // 0x9000 is 0x8000 with 0x1000, and only the flag this routine is for may go.
    call(game::tri_flood_clear_8000, {s.strip(4)});
    EXPECT_EQ(flags(s.strip(4)), 0x1000);
}

TEST_F(WalksTest, CentroidsAgreeBitForBit) {
    Std s(level);
    const uint32_t t = s.tri(Std::slope_b);
    call(game::floor_tri_centroid, {t, scratch});
    const float k = this->k(0x800A9B50);
    float a[3], b[3], c[3];
    for (int i = 0; i < 3; ++i) {
        a[i] = f32(word(t + 4) + 4 * i);
        b[i] = f32(word(t + 8) + 4 * i);
        c[i] = f32(word(t + 12) + 4 * i);
    }
    for (int i : {0, 2}) {
        // The sums and products must stay in this order and in float. Adding the three corners
        // first is the same in exact arithmetic but can round differently, and the comparison is
        // on the bits.
        const float want = ((a[i] + b[i]) * k + (b[i] + c[i]) * k + (c[i] + a[i]) * k) * 0.33333334f;
        EXPECT_EQ(std::bit_cast<uint32_t>(f32(scratch + 4 * i)), std::bit_cast<uint32_t>(want)) << i;
    }
    // The centroid is a point in plan: its y is written as zero although slope_b does not lie at
    // that height.
    EXPECT_EQ(f32(scratch + 4), 0.0f);
    // Distances of centroids in plan, against double precision.
    const uint32_t u = s.tri(Std::flat_a);
    // The plan centroids are (10/3, 10/3) and (50/3, 20/3), so the distance is hypot(40/3, 10/3),
    // about 13.74.
    const double d = std::hypot((0 + 0 + 10) / 3.0 - (20 + 20 + 10) / 3.0, (0 + 10 + 0) / 3.0 - (10 + 0 + 10) / 3.0);
    EXPECT_NEAR(call(game::tri_centroid_distance, {u, t}).f0, d, 1e-5);
    EXPECT_EQ(call(game::tri_centroid_distance, {t, t}).f0, 0.0f);
}

TEST_F(WalksTest, EdgeHeadingsNormalsAndWallYaws) {
    struct Row {
        const char* what;
        float bx, bz;  // the edge runs from (0, 0) to (bx, bz)
        double heading;
    };
    // The heading is acos(dx / plan length), negated unless dz is below zero. For (3, -3) that is
    // acos(0.7071) = pi/4, kept; for (-3, 3) it is 3 pi/4, negated. An edge without plan length
    // gives 0 instead of dividing by zero.
    const Row rows[] = {
        {"along +x (dz = 0): the negated branch", 4, 0, -0.0},
        {"dz < 0 keeps acos", 3, -3, M_PI / 4},
        {"dz > 0 negates", -3, 3, -3 * M_PI / 4},
        {"no plan length", 0, 0, 0},
    };
    const float length = k(0x800A9B48);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The edge's end is raised by 1 to show that height is ignored. Measured in space, the
        // edge along +x would give acos(4 / 4.123), about 0.245, and not zero.
        const uint32_t t = lone({{{0, 0, 0, 0}, {r.bx, 1, r.bz, 0}, {7, 0, 7, 0}}});
        const float h = call(game::tri_edge_heading, {t, 0}).f0;
        EXPECT_NEAR(h, r.heading, 2e-3);
        if (r.bz == 0 && r.bx != 0) {
            // The closeness check above cannot tell -0.0 from 0.0, so the sign is looked at
            // separately.
            EXPECT_TRUE(std::signbit(h));
        }
        call(game::tri_edge_normal, {scratch, t, 0});
        const V3 n = vec(scratch);
        EXPECT_EQ(n.y, 0);
        EXPECT_NEAR(std::hypot(n.x, n.z), length, 1e-5);
        // The normal keeps its full length even for an edge without plan length, but then there is
        // no direction to be perpendicular to.
        if (r.bx != 0 || r.bz != 0) {
            EXPECT_NEAR(n.x * r.bx + n.z * r.bz, 0, 2e-2) << "across the edge";
        }
    }
    // Wall yaws: the vertical triangle's normal (-16, 0, 0) faces -x.
    const uint32_t wall = lone({{{0, 0, 0, 0}, {0, 0, 4, 0}, {0, 4, 0, 0}}}, 0x8);
    // Flag 0x8 alone makes this triangle a wall; the floor below has no flags and gets exactly 0.
    EXPECT_NEAR(call(game::tri_wall_yaw, {wall}).f0, -M_PI / 2, 2e-3);
    const uint32_t floor = lone({{{0, 0, 0, 0}, {0, 0, 4, 0}, {4, 0, 0, 0}}});
    EXPECT_EQ(call(game::tri_wall_yaw, {floor}).f0, 0.0f) << "not a wall";
}

TEST_F(WalksTest, BoxesAndPlanRectangles) {
    const uint32_t box = scratch, pts = scratch + 0x40;
    level.set_floats(pts, {1, 2, 3, -1, 5, 0, 4, -2, 9});
    // A filler that none of the points contain, so an untouched box can be recognised.
    for (uint32_t i = 0; i < 6; ++i) level.set_f32(box + 4 * i, 77);
    call(game::bounds3_from_points, {box, 0, pts});
    EXPECT_EQ(f32(box), 77.0f) << "nothing for no points";
    call(game::bounds3_from_points, {box, 1, pts});
    const float one[6] = {1, 2, 3, 1, 2, 3};
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(f32(box + 4 * i), one[i]) << i;
    call(game::bounds3_from_points, {box, 3, pts});
    // The three smallest coordinates come first, then the three largest, each axis taken on its
    // own: -1 comes from the second point, -2 and 9 from the third.
    const float all[6] = {-1, -2, 0, 4, 5, 9};
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(f32(box + 4 * i), all[i]) << i;
    level.set_floats(pts + 0x30, {-7, 0, 20});
    call(game::bounds3_extend, {box, 0xFFFFFFFF, pts + 0x30});
    EXPECT_EQ(f32(box), -1.0f) << "nothing for a negative count";
    // The point (-7, 0, 20) widens the box only at its smallest x, word 0, and its largest z, word
    // 5 at offset 20.
    call(game::bounds3_extend, {box, 1, pts + 0x30});
    EXPECT_EQ(f32(box), -7.0f);
    EXPECT_EQ(f32(box + 20), 20.0f);

    const uint32_t rect = scratch + 0x80;
    call(game::rect_from_points_xz, {rect, 3, pts});
    // Smallest x and z, then largest x and z. The heights -2 and 5 must not appear, which would
    // show y being read in place of z.
    const float plan[4] = {-1, 0, 4, 9};
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(f32(rect + 4 * i), plan[i]) << i;
    call(game::rect_extend_xz, {rect, 1, pts + 0x30});
    EXPECT_EQ(f32(rect), -7.0f);
    EXPECT_EQ(f32(rect + 12), 20.0f);
}

}  // namespace
}  // namespace collision_test

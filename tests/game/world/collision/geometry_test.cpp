// Triangle geometry: upper-plane heights, climbs and slope angles, segment hits,
// the downhill pull and the tilt quaternions, against double precision (and
// single precision bit for bit where the order of the sums is fixed).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

#include "collision_fixture.h"
#include "world/collision/collision.h"

namespace collision_test {
namespace {

using world_test::fbits;
using MeshTri = fh_test::LevelBuilder::MeshTri;
using Std = fh_test::StandardLevel;

// Rotates v by the unit quaternion q = {x, y, z, w}.
V3 rotate(const double q[4], V3 v) {
    const V3 u{q[0], q[1], q[2]};
    const V3 t = scale(cross(u, v), 2);
    const V3 c = cross(u, t);
    return {v.x + q[3] * t.x + c.x, v.y + q[3] * t.y + c.y, v.z + q[3] * t.z + c.z};
}

class GeometryTest : public CollisionTest {
protected:
    void quat(kalvo_func f, uint32_t tri, double q[4]) {
        call(f, {scratch, tri});
        for (int i = 0; i < 4; ++i) q[i] = f32(scratch + 4 * i);
    }
    float climb(kalvo_func f, uint32_t tri, float x1, float z1, float x2, float z2) {
        return call(f, {tri, fbits(x1), fbits(z1), fbits(x2), fbits(z2)}).f0;
    }
};

TEST_F(GeometryTest, TiltsTurnUpOntoTheNormal) {
    const uint32_t seed = std::random_device{}();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::printf("tilt seed %u\n", seed);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> h(-3, 3);
    for (int i = 0; i < 200; ++i) {
        // A floor tilted at random (never past vertical) with an upper plane above it.
        const float y1 = h(rng), y2 = h(rng), w0 = h(rng) + 10, w1 = h(rng) + 10, w2 = h(rng) + 10;
        const uint32_t t = lone({{{0, 0, 0, w0}, {0, y1, 4, w1}, {4, y2, 0, w2}}});
        double q[4];
        quat(game::tri_tilt_quat, t, q);
        const V3 n = scale(floor_normal(t), 1 / length(floor_normal(t)));
        // Within a few table steps of straight up the game's table arccosine is
        // too coarse for the tolerance below.
        if (n.y > 0.999) continue;
        const V3 up = rotate(q, {0, 1, 0});
        EXPECT_NEAR(up.x, n.x, 5e-3) << i;
        EXPECT_NEAR(up.y, n.y, 5e-3) << i;
        EXPECT_NEAR(up.z, n.z, 5e-3) << i;
        EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1, 1e-5);
        EXPECT_NEAR(f32(0x800D33C4), std::sqrt(q[0] * q[0] + q[2] * q[2]), 1e-6)
            << "the half angle's sine is left in the scratch word";
        // The upper plane on (x, w, z) faces down: its tilt turns up onto that.
        quat(game::tri_upper_tilt_quat, t, q);
        const V3 a{0, 0, 0}, b{0, 0, 4}, c{4, 0, 0};
        const V3 pa{a.x, w0, a.z}, pb{b.x, w1, b.z}, pc{c.x, w2, c.z};
        V3 un = cross(sub(pc, pb), sub(pb, pa));
        un = scale(un, 1 / length(un));
        if (un.y < -0.999) continue;
        const V3 turned = rotate(q, {0, 1, 0});
        EXPECT_NEAR(turned.x, un.x, 5e-3) << i;
        EXPECT_NEAR(turned.y, un.y, 5e-3) << i;
        if (HasFailure()) return;
    }
}

TEST_F(GeometryTest, FlatFloorTiltIsTheIdentity) {
    Std s(level);
    double q[4];
    quat(game::tri_tilt_quat, s.tri(Std::flat_a), q);
    EXPECT_EQ(q[0], 0);
    EXPECT_EQ(q[1], 0);
    EXPECT_EQ(q[2], 0);
    EXPECT_EQ(q[3], k(0x800A9AFC));
    quat(game::tri_tilt_quat, 0, q);
    EXPECT_EQ(q[3], k(0x800A9AFC)) << "no triangle: straight up";
    EXPECT_EQ(word(0x800B196C), 0u);
    call(game::tri_upper_unit_normal, {scratch, 0});
    EXPECT_EQ(f32(scratch + 4), k(0x800A9AA4));
}

TEST_F(GeometryTest, UpperHeightsAgreeBitForBit) {
    const uint32_t t = lone({{{0, 0, 0, 2}, {0, 0, 4, 3}, {4, 0, 0, 5}}});
    // The plane on (x, w, z) through the three upper heights, in single precision
    // and the game's order.
    const float ax = 0, aw = 2, az = 0, bx = 0, bw = 3, bz = 4, cx = 4, cw = 5, cz = 0;
    const float e1x = bx - ax, e1y = bw - aw, e1z = bz - az, e2x = cx - bx, e2y = cw - bw, e2z = cz - bz;
    const float nx = e2y * e1z - e2z * e1y, ny = e2z * e1x - e2x * e1z, nz = e2x * e1y - e2y * e1x;
    for (float x : {0.0f, 1.5f, 3.25f}) {
        for (float z : {0.0f, 0.75f, 2.5f}) {
            const float want = ((ax - x) * nx + (az - z) * nz + aw * ny) / ny;
            const float got = call(game::tri_upper_height, {t, fbits(x), fbits(z)}).f0;
            EXPECT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(want)) << x << ", " << z;
            EXPECT_NEAR(got, 2 + x * 0.75 + z * 0.25, 1e-5);
        }
    }
    // A vertical upper plane: the mean of the three w values (factor one third).
    const uint32_t v = lone({{{1, 0, 0, 0}, {1, 0, 4, 0}, {1, 0, 2, 9}}});
    EXPECT_FLOAT_EQ(call(game::tri_upper_height, {v, fbits(7), fbits(7)}).f0, 3.0f);
    EXPECT_EQ(call(game::tri_upper_height, {0, fbits(7), fbits(7)}).f0, 0.0f);
}

TEST_F(GeometryTest, ClimbsAndSlopeAngles) {
    Std s(level);
    const uint32_t slope = s.tri(Std::slope_a), flat = s.tri(Std::flat_a);
    const float none = k(0x800A9AC8);
    EXPECT_FLOAT_EQ(climb(game::tri_climb_cos, slope, 11, 5, 12, 5), std::sqrt(0.5f)) << "45 degrees up";
    EXPECT_EQ(climb(game::tri_climb_cos, slope, 12, 5, 11, 5), none) << "downhill";
    EXPECT_EQ(climb(game::tri_climb_cos, slope, 12, 2, 12, 6), none) << "level";
    EXPECT_EQ(climb(game::tri_climb_cos, 0, 1, 1, 2, 2), none);
    // The signed angle: up the slope pi/4, down it -pi/4, level the negated branch.
    EXPECT_NEAR(climb(game::tri_slope_angle, slope, 11, 5, 12, 5), M_PI / 4, 2e-3);
    EXPECT_NEAR(climb(game::tri_slope_angle, slope, 12, 5, 11, 5), -M_PI / 4, 2e-3);
    const float level_angle = climb(game::tri_slope_angle, flat, 1, 1, 2, 2);
    EXPECT_TRUE(std::signbit(level_angle)) << "level takes the negative branch";
    EXPECT_NEAR(level_angle, 0, 2e-2);
    EXPECT_EQ(climb(game::tri_slope_angle, flat, 1, 1, 1, 1), 0.0f) << "no distance";
    EXPECT_EQ(climb(game::tri_slope_angle, 0, 1, 1, 2, 2), 0.0f);
}

TEST_F(GeometryTest, SegmentHitsOfTheFloorAndUpperPlanes) {
    Std s(level);
    const uint32_t flat = s.tri(Std::flat_a), p = scratch + 0x40, q = scratch + 0x50, t = scratch + 0x60;
    auto hit = [&](kalvo_func f, uint32_t tri, V3 a, V3 b) {
        set_vec(p, float(a.x), float(a.y), float(a.z));
        set_vec(q, float(b.x), float(b.y), float(b.z));
        level.set_f32(t, -9);
        return call(f, {tri, p, q, t}).v0;
    };
    EXPECT_EQ(hit(game::tri_segment_hit, flat, {1, 2, 1}, {1, -2, 1}), 1u);
    EXPECT_EQ(f32(t), 0.5f);
    EXPECT_EQ(hit(game::tri_segment_hit, flat, {30, 2, 30}, {30, -2, 30}), 1u) << "the plane, not the triangle";
    EXPECT_EQ(hit(game::tri_segment_hit, flat, {1, 0, 1}, {1, -2, 1}), 0u) << "starting on the plane: t = 0";
    EXPECT_EQ(f32(t), 0.0f);
    EXPECT_EQ(hit(game::tri_segment_hit, flat, {1, 1, 1}, {1, 3, 1}), 0u) << "moving away";
    EXPECT_EQ(f32(t), k(0x800A9AE4));
    EXPECT_EQ(hit(game::tri_segment_hit, flat, {1, 4, 1}, {1, 1, 1}), 0u) << "short of the plane";
    EXPECT_EQ(f32(t), 4.0f / 3);
    EXPECT_EQ(hit(game::tri_segment_hit, 0, {1, 2, 1}, {1, -6, 1}), 1u) << "no triangle: the plane y = 0";
    EXPECT_EQ(f32(t), 0.25f);
    // The upper plane (w = 6 everywhere) faces down: entered from below.
    const uint32_t roof = [&] {
        for (uint32_t i = 0; i < 3; ++i) level.set_f32(word(flat + 4 + 4 * i) + 12, 6);
        return flat;
    }();
    level.set_u32(0x800B1960, 0);
    EXPECT_EQ(hit(game::tri_upper_segment_hit, roof, {1, 2, 1}, {1, 10, 1}), 1u);
    EXPECT_EQ(f32(t), 0.5f);
    EXPECT_EQ(hit(game::tri_upper_segment_hit, roof, {1, 10, 1}, {1, 2, 1}), 0u);
    EXPECT_EQ(f32(t), k(0x800A9AEC));
    EXPECT_EQ(hit(game::tri_upper_segment_hit, 0, {1, 2, 1}, {1, 10, 1}), 0u);
    EXPECT_EQ(f32(t), -9.0f) << "nothing written for no triangle";
}

TEST_F(GeometryTest, SlopePullAndEdgeQuaternion) {
    Std s(level);
    // Flat ground pulls nowhere; the slope pulls along its fall line (x, y) only.
    call(game::tri_slope_accel, {scratch, s.tri(Std::flat_a), fbits(3)});
    EXPECT_EQ(length(vec(scratch)), 0);
    call(game::tri_slope_accel, {scratch, s.tri(Std::slope_a), fbits(3)});
    const V3 pull = vec(scratch);
    EXPECT_NEAR(pull.z, 0, 1e-6);
    EXPECT_NEAR(pull.x, pull.y, 1e-5) << "along the 45-degree fall line";
    // d = -(1, 1, 0) / sqrt 2, scaled by d.y x s x k.
    EXPECT_NEAR(std::fabs(pull.x), 0.5 * 3 * k(0x800A9AB4), 1e-5);
    call(game::tri_slope_accel, {scratch, 0, fbits(3)});
    EXPECT_EQ(length(vec(scratch)), 0);

    // A zero-length edge turns by heading 0: only the fixed tilt about x.
    const uint32_t t = [&] {
        MeshTri m;
        m.v = {0, 0, 1};
        level.mesh(1, {{2, 0, 2, 0}, {5, 0, 1, 0}}, {m}, {{0, 0, 1, 1, 1}});
        return level.tri(0);
    }();
    call(game::tri_edge_quat, {scratch, t, 0});
    const double b = k(0x800A9B14);
    EXPECT_NEAR(f32(scratch), std::sin(b), 1e-5);
    EXPECT_NEAR(f32(scratch + 4), 0, 1e-6);
    EXPECT_NEAR(f32(scratch + 8), 0, 1e-6);
    EXPECT_NEAR(f32(scratch + 12), std::cos(b), 1e-5);
}

}  // namespace
}  // namespace collision_test

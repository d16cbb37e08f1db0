// A view's frustum planes from an analytic camera against double precision, and
// the point, point-set and box tests against them: exact boundaries, NaN, a
// degenerate box as a point, point sets spread around the volume, random boxes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "../world_fixture.h"
#include "collision_fixture.h"
#include "support/maths_data.h"
#include "world/world.h"

namespace world_test {
namespace {

using namespace game;

using collision_test::V3;
using collision_test::cross;
using collision_test::dot;
using collision_test::length;
using collision_test::scale;
using collision_test::sub;

// Points p with dot(n, p) equal to d lie on the plane, and a larger product puts them on the outer
// side. The tests count a point as inside when dot(n, p) - d is at most zero, so flipping the sign
// of a normal without its d would no longer describe the same plane.
struct PlaneD {
    V3 n;
    double d;
};

V3 add(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
// A zero vector comes back unchanged, since dividing by its length would give NaN and every later
// comparison with it would be false.
V3 unit(V3 a) {
    double l = length(a);
    return l == 0 ? a : scale(a, 1.0 / l);
}

class ViewTestsTest : public WorldTest {
protected:
    // The six planes take 16 bytes each, 0x60 in all, and so end before the eye at 0x100. The four
    // corners of 12 bytes each fill 0x110 up to 0x140, short of the point at 0x200.
    static constexpr uint32_t planes = scratch, eye = scratch + 0x100, corners = scratch + 0x110;
    static constexpr uint32_t point = scratch + 0x200, box = scratch + 0x220, list = scratch + 0x300;
    static constexpr uint32_t k_parallel = 0x800A9A90;

    void SetUp() override {
        WorldTest::SetUp();
        fh_test::write_game_maths_data(rdram);
        // An odd value that no segment in these tests reaches as a real fraction, so getting it
        // back shows that the parallel case was taken. It is written last so that it stands over
        // whatever the earlier set-up put there.
        level.set_f32(k_parallel, 123.5f);
    }

    // Narrows to the floats the game reads. A test that needs an exact reference reads the value
    // back with get, so that the rounding done here does not show up as an error of the game.
    void put(uint32_t a, V3 v) { level.set_floats(a, {float(v.x), float(v.y), float(v.z)}); }
    V3 get(uint32_t a) const {
        return {kalvo::read_f32(rdram, a), kalvo::read_f32(rdram, a + 4), kalvo::read_f32(rdram, a + 8)};
    }
    float f(uint32_t a) const { return kalvo::read_f32(rdram, a); }

    // A camera at e looking along forward with the far corners at half extents
    // (a, b) and distance far; returns the six planes in double, as built from
    // the corners the game is given.
    std::array<PlaneD, 6> build(V3 e, V3 right, V3 up, double a, double b, double far) {
        // With right along +x and up along +y the cross product is +z, so forward comes out as -z.
        // Both vectors must be of unit length and perpendicular, or the far corners would not sit
        // at the asked distance and half extents.
        V3 fwd = scale(cross(right, up), -1.0);
        V3 centre = add(e, scale(fwd, far));
        V3 c[4] = {add(centre, add(scale(right, a), scale(up, b))), add(centre, add(scale(right, -a), scale(up, b))),
                   add(centre, add(scale(right, a), scale(up, -b))), add(centre, add(scale(right, -a), scale(up, -b)))};
        put(eye, e);
        for (uint32_t i = 0; i < 4; ++i) put(corners + 12 * i, c[i]);
        // The game's words: the corners as the floats it reads.
        V3 E = get(eye), C1 = get(corners), C2 = get(corners + 12), C3 = get(corners + 24), C4 = get(corners + 36);
        // The planes stay in scratch afterwards, and point_in and box_in test against whatever is
        // there. A test therefore calls build, or fills the planes itself, before using them.
        call(cam_build_frustum_planes, {planes, eye, corners, corners + 12, corners + 24, corners + 36});
        auto through = [](V3 n, V3 on) {
            n = unit(n);
            return PlaneD{n, dot(n, on)};
        };
        // The order of the subtractions decides which way the normal points. For right +x and up
        // +y it is (0, -2b, 0) x (-2a, 0, 0) = (0, 0, -4ab), which is forward and so out of the
        // volume.
        PlaneD far_plane = through(cross(sub(C4, C2), sub(C2, C1)), C1);
        // Right, left, far, bottom, top, and last the plane through the eye that faces backwards.
        // The order must be that of the planes in memory, because the results are compared index
        // by index.
        return {through(cross(sub(C3, C1), sub(C1, E)), E), through(cross(sub(C2, C4), sub(C4, E)), E), far_plane,
                through(cross(sub(C4, C3), sub(C3, E)), E), through(cross(sub(C1, C2), sub(C2, E)), E),
                PlaneD{scale(far_plane.n, -1.0), dot(scale(far_plane.n, -1.0), E)}};
    }

    bool point_in(V3 p) {
        put(point, p);
        return call(cam_point_in_frustum, {planes, point}).v0 != 0;
    }
    bool box_in(V3 lo, V3 hi) {
        put(box, lo);
        put(box + 12, hi);
        return call(cam_box_in_frustum, {planes, box}).v0 != 0;
    }
    void set_plane(uint32_t a, float nx, float ny, float nz, float d) { level.set_floats(a, {nx, ny, nz, d}); }
};

const V3 kEye{3, 4, -2};
const V3 kRight = unit({1, 0, 1});
// Already perpendicular to kRight, as -0.3 + 0 + 0.3 = 0. The projection the tests apply before
// building only removes rounding, but it keeps the camera square if either vector is changed.
const V3 kUp = unit({-0.3, 1, 0.3});

TEST_F(ViewTestsTest, FrustumFromAnAnalyticCameraMatchesDoublePrecision) {
    V3 up = unit(sub(kUp, scale(kRight, dot(kUp, kRight))));
    auto want = build(kEye, kRight, up, 40, 30, 100);
    for (uint32_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        V3 n = get(planes + 16 * i);
        EXPECT_NEAR(n.x, want[i].n.x, 1e-5);
        EXPECT_NEAR(n.y, want[i].n.y, 1e-5);
        EXPECT_NEAR(n.z, want[i].n.z, 1e-5);
        EXPECT_NEAR(f(planes + 16 * i + 12), want[i].d, 1e-3);
        EXPECT_NEAR(length(n), 1.0, 1e-5);
    }
    // The normals point out: the eye's own neighbourhood ahead is inside, each
    // side, the far end and behind the eye are out.
    V3 fwd = scale(cross(kRight, up), -1.0);
    // At 50 of 100 units ahead the half extents have shrunk to half of 40 and 30, that is 20
    // across and 15 up. The offsets of 25 and 20 below therefore lie just past each side, and 101
    // just past the far end.
    EXPECT_TRUE(point_in(add(kEye, scale(fwd, 50))));
    EXPECT_FALSE(point_in(add(kEye, scale(fwd, -1))));
    EXPECT_FALSE(point_in(add(kEye, scale(fwd, 101))));
    EXPECT_FALSE(point_in(add(add(kEye, scale(fwd, 50)), scale(kRight, 25))));
    EXPECT_FALSE(point_in(add(add(kEye, scale(fwd, 50)), scale(kRight, -25))));
    EXPECT_FALSE(point_in(add(add(kEye, scale(fwd, 50)), scale(up, 20))));
    EXPECT_FALSE(point_in(add(add(kEye, scale(fwd, 50)), scale(up, -20))));

    // Random points away from every plane agree with the double planes.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-120, 120);
    int checked = 0;
    for (int k = 0; k < 400; ++k) {
        V3 p = add(kEye, {u(rng), u(rng), u(rng)});
        bool inside = true, near_edge = false;
        // Every plane is looked at, even after one has excluded the point, so closeness to any of
        // the six drops it. Within 0.01 of a plane single precision may fall on either side, and
        // neither answer would be wrong.
        for (auto& pl : want) {
            double s = dot(pl.n, p) - pl.d;
            near_edge |= std::fabs(s) < 1e-2;
            inside &= s <= 0;
        }
        if (near_edge) continue;
        ++checked;
        EXPECT_EQ(point_in(p), inside) << p.x << " " << p.y << " " << p.z;
    }
    // Guards against the filter above skipping so many points that the comparison proves little.
    EXPECT_GT(checked, 300);
}

TEST_F(ViewTestsTest, PlaneThroughThreePointsAndSegmentCrossing) {
    V3 p0{1, 2, 3}, p1{4, -1, 2}, p2{0, 5, -2};
    put(point, p0);
    put(point + 12, p1);
    put(point + 24, p2);
    call(plane_from_points, {planes, point, point + 12, point + 24});
    // The same order of subtractions as for the far plane, with p0, p1 and p2 in the places of C1,
    // C2 and C4. Here it is (-4, 6, -4) x (3, -3, -1) = (-18, -16, -6) before scaling; exchanging
    // two points would turn the normal round.
    V3 n = unit(cross(sub(p2, p1), sub(p1, p0)));
    V3 got = get(planes);
    EXPECT_NEAR(got.x, n.x, 1e-6);
    EXPECT_NEAR(got.y, n.y, 1e-6);
    EXPECT_NEAR(got.z, n.z, 1e-6);
    EXPECT_NEAR(f(planes + 12), dot(n, p0), 1e-5);

    // y = 2 with the outside above: where segments cross it.
    set_plane(planes, 0, 1, 0, 2);
    // The parameter is the distance from a to the plane over the change from a to b, and it is not
    // clamped to the segment: from y = 10 to y = 6 it is (2 - 10) / (6 - 10) = 2. For the parallel
    // row the divisor would be zero.
    struct Row {
        V3 a, b;
        float want;
    } rows[] = {
        {{0, 0, 0}, {0, 4, 0}, 0.5f},      // crosses halfway
        {{1, 2, 1}, {1, 9, 3}, 0.0f},      // starts on the plane, runs outward
        {{0, 3, 0}, {5, 3, 7}, 123.5f},    // parallel: the game's constant
        {{0, 10, 0}, {0, 6, 0}, 2.0f},     // the line's crossing lies beyond the segment
    };
    for (auto& r : rows) {
        put(point, r.a);
        put(point + 12, r.b);
        EXPECT_FLOAT_EQ(call(plane_segment_param, {planes, point, point + 12}).f0, r.want);
    }
}

TEST_F(ViewTestsTest, BoxAgainstOnePlaneAtItsBoundaries) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A box is outside when even its innermost corner is, so each axis adds the smaller of normal
    // times lo and normal times hi. For (0.6, -0.8, 0) and the unit box that is 0 - 0.8 + 0 =
    // -0.8: inside for d = 0, outside for d = -1. The NaN rows need a test that accepts on sum <=
    // d, since one that rejects on sum > d would let them in.
    struct Row {
        const char* what;
        float n[3], d;
        float lo[3], hi[3];
        uint32_t want;
    } rows[] = {
        {"minimum sum equal to d is not outside", {1, 0, 0}, 5, {5, 0, 0}, {9, 1, 1}, 1},
        {"minimum sum just above d is outside", {1, 0, 0}, 5, {5.001f, 0, 0}, {9, 1, 1}, 0},
        {"a negative normal takes the maximum corner", {-1, 0, 0}, -5, {0, 0, 0}, {5, 1, 1}, 1},
        {"a negative normal past the corner is out", {-1, 0, 0}, -5, {0, 0, 0}, {4.9f, 1, 1}, 0},
        {"mixed axes add their smaller products", {0.6f, -0.8f, 0}, 0, {0, 0, 0}, {1, 1, 1}, 1},
        {"mixed axes wholly out", {0.6f, -0.8f, 0}, -1, {0, 0, 0}, {1, 1, 1}, 0},
        {"a NaN box counts as outside", {1, 0, 0}, 5, {nan, 0, 0}, {nan, 1, 1}, 0},
        {"a NaN distance counts as outside", {1, 0, 0}, nan, {0, 0, 0}, {1, 1, 1}, 0},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.what);
        set_plane(planes, r.n[0], r.n[1], r.n[2], r.d);
        level.set_floats(box, {r.lo[0], r.lo[1], r.lo[2], r.hi[0], r.hi[1], r.hi[2]});
        EXPECT_EQ(call(box_in_plane, {planes, box}).v0, r.want);
        // The frustum test with five planes that hold everything agrees.
        for (uint32_t i = 1; i < 6; ++i) set_plane(planes + 16 * i, 0, 0, 0, 1);
        // Plane 0 is still the row's own. The others have a zero normal and d = 1, so a finite box
        // gives 0 <= 1 and passes them, leaving plane 0 to decide.
        EXPECT_EQ(call(cam_box_in_frustum, {planes, box}).v0, r.want);
    }
}

TEST_F(ViewTestsTest, PointBoxesAgreeWithThePointTestAndRandomBoxesWithDouble) {
    V3 up = unit(sub(kUp, scale(kRight, dot(kUp, kRight))));
    auto want = build(kEye, kRight, up, 40, 30, 100);
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-130, 130), size(0, 30);
    for (int k = 0; k < 200; ++k) {
        V3 p = add(kEye, {u(rng), u(rng), u(rng)});
        put(point, p);
        V3 pf = get(point);
        // With both corners equal the smaller product on each axis is the point's own, so the box
        // test comes down to the point test. No margin is needed because both sides are the game's
        // answers on the same floats.
        EXPECT_EQ(box_in(pf, pf), point_in(pf)) << k;
    }
    int checked = 0;
    for (int k = 0; k < 400; ++k) {
        V3 lo = add(kEye, {u(rng), u(rng), u(rng)});
        V3 hi = add(lo, {size(rng), size(rng), size(rng)});
        put(box, lo);
        put(box + 12, hi);
        // Read back so that the reference works on the rounded corners the game sees.
        lo = get(box);
        hi = get(box + 12);
        bool in = true, near_edge = false;
        for (auto& pl : want) {
            double s = std::min(pl.n.x * lo.x, pl.n.x * hi.x) + std::min(pl.n.y * lo.y, pl.n.y * hi.y) +
                       std::min(pl.n.z * lo.z, pl.n.z * hi.z) - pl.d;
            near_edge |= std::fabs(s) < 1e-2;
            if (s > 0) {
                in = false;
                // Once a plane excludes the box, the later ones cannot change the answer, so their
                // closeness need not drop the sample. A close call on this plane or an earlier one
                // still does.
                break;
            }
        }
        if (near_edge) continue;
        ++checked;
        EXPECT_EQ(call(cam_box_in_frustum, {planes, box}).v0, in ? 1u : 0u) << k;
    }
    EXPECT_GT(checked, 300);
}

TEST_F(ViewTestsTest, PointSetsNeedOneInnerPointPerPlane) {
    V3 up = unit(sub(kUp, scale(kRight, dot(kUp, kRight))));
    build(kEye, kRight, up, 40, 30, 100);
    V3 fwd = scale(cross(kRight, up), -1.0);
    V3 beyond_far = add(kEye, scale(fwd, 150)), behind = add(kEye, scale(fwd, -5)), inside = add(kEye, scale(fwd, 20));
    auto points = [&](std::initializer_list<V3> ps) {
        // Each use writes from the start of the list again, so only the latest set can be tested.
        uint32_t a = list;
        for (V3 p : ps) put(a, p), a += 12;
        return static_cast<uint32_t>(ps.size());
    };
    // The first point is outside the far plane only, and the second is inside it but outside the
    // others. Neither is in the volume, yet the set passes: a result of 1 means that no single
    // plane rules the set out, not that some point is visible.
    uint32_t n = points({beyond_far, behind});
    EXPECT_FALSE(point_in(beyond_far));
    EXPECT_FALSE(point_in(behind));
    EXPECT_EQ(call(cam_points_in_frustum, {planes, n, list}).v0, 1u) << "each plane has one of them inside";

    n = points({beyond_far, add(beyond_far, scale(fwd, 10))});
    EXPECT_EQ(call(cam_points_in_frustum, {planes, n, list}).v0, 0u);
    EXPECT_EQ(call(cam_points_in_frustum_no_far, {planes, n, list}).v0, 1u) << "the far plane is skipped";
    // At 20 units ahead the half width is 8, so 200 to the right is far outside. The point behind
    // the eye is also on the outer side of the right plane, so that plane rejects both.
    n = points({behind, add(inside, scale(kRight, 200))});
    EXPECT_EQ(call(cam_points_in_frustum_no_far, {planes, n, list}).v0, 0u) << "no point inside the right plane";

    points({inside});
    // The list holds a point that would pass, so the zero results come from the count alone.
    // 0xFFFFFFFF has to be read as -1, not as a huge number of points.
    EXPECT_EQ(call(cam_points_in_frustum, {planes, 0, list}).v0, 0u) << "zero points";
    EXPECT_EQ(call(cam_points_in_frustum, {planes, 0xFFFFFFFFu, list}).v0, 0u) << "a negative count";
    // With one point, that point must be inside every plane, which is the point test again.
    for (V3 p : {inside, behind, beyond_far}) {
        points({p});
        EXPECT_EQ(call(cam_points_in_frustum, {planes, 1, list}).v0, point_in(p) ? 1u : 0u);
    }
}

}  // namespace
}  // namespace world_test

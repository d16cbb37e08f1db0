// Quads of an eight-corner box, their sides, entries and insides in space and in
// the three projections, and plan circles.
#include <gtest/gtest.h>

#include <cmath>

#include "collision_fixture.h"
#include "world/collision/collision.h"

namespace collision_test {
namespace {

using world_test::fbits;

// Every test works on records in scratch memory: eight box corners of 12 bytes, a quad of four
// corners with its normal behind them at +0x30, and a small area for argument points. The helpers
// write these records and hand their addresses to the game functions, so a quad stays in place
// until the next face or corner write.
class QuadsTest : public CollisionTest {
protected:
    // The box x 1..3, y 0..2 (top at 2), z 4..8, corners numbered as the
    // actor-contact code builds them: the top ring, then each corner's foot.
    void write_box() {
        const float x0 = 1, x1 = 3, top = 2, bottom = 0, z0 = 4, z1 = 8;
        const float ring[4][2] = {{x0, z1}, {x1, z1}, {x1, z0}, {x0, z0}};
        for (uint32_t k = 0; k < 4; ++k) {
            // Corner k of the ring goes to slot k and its foot to slot k + 4. For k = 2 the top
            // corner (3, 2, 4) is at byte 24 and the foot (3, 0, 4) at byte 72. The face functions
            // pick corners by slot, so another order would turn or twist the faces.
            set_vec(box + 12 * k, ring[k][0], top, ring[k][1]);
            set_vec(box + 12 * (k + 4), ring[k][0], bottom, ring[k][1]);
        }
    }
    void face(kalvo_func f) { call(f, {quad, box}); }
    V3 quad_normal() const { return vec(quad + 0x30); }
    // The area is shared with segment(), so the returned address holds this point just until the
    // next helper call writes there.
    uint32_t point_arg(V3 p) {
        set_vec(points, float(p.x), float(p.y), float(p.z));
        return points;
    }
    // Start and end are stored back to back, 12 bytes apart. The out address goes along as a
    // fourth argument, and the plane crossing test passes 0 for it because it has no result to
    // store.
    uint32_t segment(kalvo_func f, V3 a, V3 b, uint32_t out) {
        set_vec(points, float(a.x), float(a.y), float(a.z));
        set_vec(points + 12, float(b.x), float(b.y), float(b.z));
        return call(f, {quad, points, points + 12, out}).v0;
    }
    // The coordinates travel as raw float bits in integer arguments, which is why they go through
    // fbits. Which axes u and v stand for depends on the function: x and z, y and z, or x and y.
    uint32_t inside2(kalvo_func f, float u, float v) { return call(f, {quad, fbits(u), fbits(v)}).v0; }
    // Five units exceed the box's largest half extent, 2 along z, so a point moved out from the
    // centre ends in front of the face it was moved towards.
    static V3 add_out(V3 p, V3 direction) { return {p.x + 5 * direction.x, p.y + 5 * direction.y, p.z + 5 * direction.z}; }
    // A quad in the plane x = 5, heights 0, 0, 4, 4.
    void face_vertical() {
        set_vec(quad, 5, 0, 0);
        set_vec(quad + 12, 5, 0, 2);
        set_vec(quad + 24, 5, 4, 2);
        set_vec(quad + 36, 5, 4, 0);
        call(game::coll_quad_compute_normal, {quad});
    }

    // These are set while the fixture is constructed, before SetUp runs, so scratch needs its
    // value by then.
    const uint32_t box = scratch, quad = scratch + 0x100, points = scratch + 0x200, out = scratch + 0x300;
};

TEST_F(QuadsTest, BoxFacesPointOutOfTheBox) {
    write_box();
    struct Row {
        const char* what;
        kalvo_func f;
        V3 outward;
    };
    const Row rows[] = {
        {"top", game::coll_quad_normal, {0, 1, 0}},       {"x min", game::coll_box_face_xmin, {-1, 0, 0}},
        {"x max", game::coll_box_face_xmax, {1, 0, 0}},   {"z min", game::coll_box_face_zmin, {0, 0, -1}},
        {"z max", game::coll_box_face_zmax, {0, 0, 1}},   {"bottom", game::coll_box_face_bottom, {0, -1, 0}},
    };
    const V3 centre{2, 1, 6};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        face(r.f);
        const V3 n = quad_normal();
        // A positive dot product rules out a flipped normal and the near-zero cross product rules
        // out a tilted one; together they fix the direction without demanding a length.
        EXPECT_GT(dot(n, r.outward), 0);
        EXPECT_NEAR(length(cross(n, r.outward)), 0, 1e-9) << "along the axis";
        EXPECT_EQ(call(game::coll_quad_point_behind, {quad, point_arg(centre)}).v0, 1u) << "the box is behind every face";
        EXPECT_EQ(call(game::coll_quad_point_behind, {quad, point_arg(add_out(centre, r.outward))}).v0, 0u);
    }
}

TEST_F(QuadsTest, EntriesAgainstDoublePrecision) {
    write_box();
    face(game::coll_box_face_xmax);  // the plane x = 3, normal +x
    // The two answers differ on purpose. Crossing needs both ends on different sides, in either
    // direction, while entering needs a front to back direction and is not limited to the segment:
    // from x 7 to 5 the plane x = 3 lies at t = (7 - 3) / (7 - 5) = 2, which enters but does not
    // cross.
    struct Row {
        const char* what;
        V3 a, b;
        uint32_t crosses, enters;
        double t;
    };
    const Row rows[] = {
        {"in from the front", {5, 1, 6}, {2, 1, 5}, 1, 1, 2.0 / 3},
        {"out through the back", {2, 1, 5}, {5, 1, 6}, 1, 0, 0},
        {"short of the plane: t beyond 1", {7, 1, 6}, {5, 1, 6}, 0, 1, 2},
        {"along the plane", {3, 0, 5}, {3, 2, 7}, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(segment(game::coll_segment_crosses_plane, r.a, r.b, 0), r.crosses);
        // The preset shows that t is written even without an entry: the result then is the game's
        // own constant and not the -1 left here.
        level.set_f32(out, -1);
        EXPECT_EQ(segment(game::coll_quad_segment_t, r.a, r.b, out), r.enters);
        EXPECT_NEAR(f32(out), r.enters ? r.t : k(0x800A9DFC), 1e-6);
        // Unlike the t query, this function must leave its output alone when there is no entry, so
        // the preset has to survive.
        set_vec(out, -1, -1, -1);
        EXPECT_EQ(segment(game::coll_segment_crosses_edge, r.a, r.b, out), r.enters);
        // The first row gives t = (5 - 3) / (5 - 2) = 2/3, so the expected point has x = 5 - 3 *
        // 2/3 = 3 and z = 6 - 2/3, about 5.33.
        const V3 want = r.enters ? V3{r.a.x + (r.b.x - r.a.x) * r.t, r.a.y + (r.b.y - r.a.y) * r.t,
                                      r.a.z + (r.b.z - r.a.z) * r.t}
                                 : V3{-1, -1, -1};
        EXPECT_NEAR(vec(out).x, want.x, 1e-6);
        EXPECT_NEAR(vec(out).z, want.z, 1e-6);
    }
    // A degenerate quad (one point four times): nothing is behind it, nothing crosses or enters it.
    for (uint32_t i = 0; i < 4; ++i) set_vec(quad + 12 * i, 1, 1, 1);
    // Four equal corners give a zero normal, and with it no side of the plane can be told from the
    // other, so all the tests below have to answer no.
    call(game::coll_quad_compute_normal, {quad});
    EXPECT_EQ(length(quad_normal()), 0);
    EXPECT_EQ(call(game::coll_quad_point_behind, {quad, point_arg({0, -5, 0})}).v0, 0u);
    EXPECT_EQ(segment(game::coll_segment_crosses_plane, {0, 0, 0}, {5, 5, 5}, 0), 0u);
    EXPECT_EQ(segment(game::coll_quad_segment_t, {0, 0, 0}, {5, 5, 5}, out), 0u);
    EXPECT_EQ(f32(out), k(0x800A9DFC));
    EXPECT_EQ(segment(game::coll_segment_crosses_edge, {0, 0, 0}, {5, 5, 5}, out), 0u);
}

TEST_F(QuadsTest, InsideInSpaceAndInProjections) {
    write_box();
    face(game::coll_quad_normal);  // the top: x 1..3, z 4..8 at y = 2
    struct Row {
        float x, z;
        uint32_t plan;
    };
    // Seen from above the border is outside; inside strictly within.
    for (const Row& r : {Row{2, 6, 1}, Row{1, 6, 0}, Row{3, 5, 0}, Row{2, 4, 0}, Row{2, 8, 0}, Row{0.9f, 6, 0}}) {
        SCOPED_TRACE(testing::Message() << r.x << ", " << r.z);
        EXPECT_EQ(inside2(game::coll_point_in_quad, r.x, r.z), r.plan);
        // In space the projection onto the quad counts, the border inside, any height.
        const uint32_t in3d = r.x >= 1 && r.x <= 3 && r.z >= 4 && r.z <= 8;
        // The height 9 is far above the quad at y 2, so a yes shows that distance along the normal
        // plays no part.
        EXPECT_EQ(call(game::coll_point_in_quad_3d, {quad, fbits(r.x), fbits(9), fbits(r.z)}).v0, in3d);
    }
    // The same top seen from below (corners reversed) answers the same.
    face(game::coll_box_face_bottom);
    EXPECT_EQ(inside2(game::coll_point_in_quad, 2, 6), 1u);
    EXPECT_EQ(inside2(game::coll_point_in_quad, 1, 6), 0u);
    // Along x (y, z) and along z (x, y) the border is inside, from either side.
    for (kalvo_func f : {game::coll_box_face_xmin, game::coll_box_face_xmax}) {
        face(f);
        // Arguments are y, then z. The x min and x max faces have opposite normals, so running
        // both shows that the answer does not depend on the winding.
        EXPECT_EQ(inside2(game::coll_point_in_quad_yz, 1, 6), 1u);
        EXPECT_EQ(inside2(game::coll_point_in_quad_yz, 2, 4), 1u) << "top and z border";
        EXPECT_EQ(inside2(game::coll_point_in_quad_yz, 0, 8), 1u) << "corner";
        EXPECT_EQ(inside2(game::coll_point_in_quad_yz, 2.01f, 6), 0u);
        EXPECT_EQ(inside2(game::coll_point_in_quad_yz, 1, 8.01f), 0u);
    }
    for (kalvo_func f : {game::coll_box_face_zmin, game::coll_box_face_zmax}) {
        face(f);
        EXPECT_EQ(inside2(game::coll_point_in_quad_xy, 2, 1), 1u);
        EXPECT_EQ(inside2(game::coll_point_in_quad_xy, 3, 2), 1u) << "corner";
        EXPECT_EQ(inside2(game::coll_point_in_quad_xy, 0.99f, 1), 0u);
        EXPECT_EQ(inside2(game::coll_point_in_quad_xy, 2, -0.01f), 0u);
    }
}

// The slope, the shift and the circle share the points area, so each argument is written right
// before the call that uses it.
TEST_F(QuadsTest, HeightTranslationAndCircles) {
    // A sloped quad y = 1 + x / 2 over x 0..2, z 0..2.
    set_vec(quad, 0, 1, 0);
    set_vec(quad + 12, 0, 1, 2);
    set_vec(quad + 24, 2, 2, 2);
    set_vec(quad + 36, 2, 2, 0);
    call(game::coll_quad_compute_normal, {quad});
    // The last x, 5, is outside the quad, where the height still follows the plane: 1 + 5 / 2 =
    // 3.5.
    for (float x : {0.0f, 0.5f, 1.75f, 5.0f}) EXPECT_FLOAT_EQ(call(game::coll_quad_height_at, {quad, fbits(x), fbits(1)}).f0, 1 + x / 2);
    set_vec(points, 1, -1, 3);
    // The fourth corner (2, 2, 0) moved by (1, -1, 3) has to land on (3, 1, 3).
    call(game::coll_quad_translate, {quad, points});
    EXPECT_EQ(vec(quad + 36).x, 3);
    EXPECT_EQ(vec(quad + 36).y, 1);
    EXPECT_EQ(vec(quad + 36).z, 3);
    // A vertical quad answers its corners' heights times the game's factor.
    face_vertical();
    // A plane with a horizontal normal has no single height at a given x and z, so the answer
    // comes from the corner heights, whose sum is 8, and ignores the position (7, 7).
    EXPECT_EQ(call(game::coll_quad_height_at, {quad, fbits(7), fbits(7)}).f0, (0 + 0 + 4 + 4) * k(0x800A9E04));

    const uint32_t circle = scratch + 0x400;
    set_vec(points, 1, 50, 1);
    // The radius follows the 12-byte centre at +0xC and its square is stored at +0x10, here 2 and
    // 4. The squared value is enough for the containment test: (3 - 1)^2 = 4 is still inside,
    // while 3.01 gives about 4.04 and is out.
    call(game::coll_circle_set, {circle, points, fbits(2)});
    EXPECT_EQ(f32(circle + 0xC), 2);
    EXPECT_EQ(f32(circle + 0x10), 4);
    auto contains = [&](V3 p) { return call(game::coll_circle_contains_xz, {circle, point_arg(p)}).v0; };
    EXPECT_EQ(contains({3, -100, 1}), 1u) << "on the radius, any height";
    EXPECT_EQ(contains({3.01, 0, 1}), 0u);
    // The two ends are compared, not the path between them: one end inside and one outside counts
    // as a crossing, while a chord through the whole circle does not.
    auto crosses = [&](V3 a, V3 b) {
        set_vec(points + 0x20, float(a.x), float(a.y), float(a.z));
        set_vec(points + 0x30, float(b.x), float(b.y), float(b.z));
        return call(game::coll_segment_crosses_circle, {circle, points + 0x20, points + 0x30}).v0;
    };
    EXPECT_EQ(crosses({1, 0, 1}, {9, 0, 1}), 1u);
    EXPECT_EQ(crosses({0, 0, 1}, {2, 0, 1}), 0u) << "both inside";
    EXPECT_EQ(crosses({-9, 0, 1}, {9, 0, 1}), 0u) << "both outside, through the circle";
}

}  // namespace
}  // namespace collision_test

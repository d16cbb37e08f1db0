// The plane response over its response types, and the cylinder turned into its
// tangent plane, against double-precision geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "collision_fixture.h"
#include "world/collision/collision.h"

namespace collision_test {
namespace response_test {

using world_test::fbits;

// SetUp stores default_query at query_pointer, so the tests can read the results of a hit at fixed
// offsets from default_query.
constexpr uint32_t query_pointer = 0x800EA264, default_query = 0x800EA4C8;

// Builds the move request at mr by hand and calls the plane and cylinder responses directly, so
// each field that a response reads or writes can be set and checked on its own. The tests rely on
// mr + 8 holding the nearest fraction so far: a hit lowers it, and a later call on the same
// request must beat it.
class ResponseTest : public CollisionTest {
protected:
    void SetUp() override {
        CollisionTest::SetUp();
        level.set_u32(query_pointer, default_query);
        mover = level.alloc(872);
        at(mr).u32(mover).u32(cls);
        set_move({0, 0, 0}, {4, 0, 0});
        set_velocity({3, 1, -1});
        // Both words are needed for the full response. With both cleared, as at the end of
        // ResponseTypesAgainstDoublePrecision, type 2 stops at the contact and leaves velocity and
        // slide target unwritten.
        level.set_u32(mr + 0x8C, 1);
        level.set_u32(mr + 0x90, 1);
    }
    // Keeps the three views of a step consistent: start in the mover, target at +0x4C, difference
    // at +0x58. It also puts the fraction at +8 back to 1, which forgets earlier hits. The
    // previous-pass fields from +0x64 on are not reset, so tests that depend on them set them
    // themselves.
    void set_move(V3 from, V3 to) {
        set_vec(mover + 4, float(from.x), float(from.y), float(from.z));
        set_vec(mr + 0x4C, float(to.x), float(to.y), float(to.z));
        set_vec(mr + 0x58, float(to.x - from.x), float(to.y - from.y), float(to.z - from.z));
        level.set_f32(mr + 8, 1.0f);
    }
    void set_velocity(V3 v) { set_vec(mover + 0x18, float(v.x), float(v.y), float(v.z)); }
    // Vectors are passed by address through scratch memory and floats as their bit patterns. The
    // result is 1 for an accepted hit and 0 for a rejected plane.
    uint32_t plane(V3 n, V3 p, uint32_t one_sided, int32_t type, float friction = 0.25f, uint32_t behind = 0) {
        set_vec(normal_at, float(n.x), float(n.y), float(n.z));
        set_vec(point_at, float(p.x), float(p.y), float(p.z));
        return call(game::func_00277AA8,
                    {mr, normal_at, point_at, one_sided, static_cast<uint32_t>(type), fbits(friction), behind})
            .v0;
    }
    // The centre goes into the slot that plane() uses for its normal, so the two helpers overwrite
    // each other's input. The height limits are passed top first, and they count only when check
    // is set.
    uint32_t cylinder(V3 c, float r, uint32_t check, float top, float bottom, uint32_t front, int32_t type,
                      uint32_t behind = 0) {
        set_vec(normal_at, float(c.x), float(c.y), float(c.z));
        return call(game::coll_cylinder_response, {mr, normal_at, fbits(r), check, fbits(top), fbits(bottom), front,
                                                   static_cast<uint32_t>(type), fbits(0.25f), behind})
            .v0;
    }
    // Copies the 0xAC bytes of the request as raw words, so a comparison is bit for bit and also
    // notices a change that compares equal as a float, such as 0 to -0.
    std::vector<uint32_t> request_words() const {
        std::vector<uint32_t> w;
        for (uint32_t i = 0; i < 0xAC; i += 4) w.push_back(word(mr + i));
        return w;
    }

    uint32_t mover = 0;
    // The blocks must not overlap: the request ends at scratch + 0x2AC, below normal_at, and the
    // 12 bytes of the normal end at 0x30C, below point_at.
    const uint32_t cls = scratch + 0x100, mr = scratch + 0x200, normal_at = scratch + 0x300, point_at = scratch + 0x310;
};

// The responses in double precision (unit normal u, restitution e, friction f,
// constants of 1).
V3 project(V3 v, V3 u) { return sub(v, scale(u, dot(v, u))); }
// With e = 0 this equals project(), and with e = 1 it mirrors the normal part at full strength.
V3 reflect(V3 v, V3 u, double e) { return sub(v, scale(u, (1 + e) * dot(v, u))); }
// Stretches the projected vector back to the length of v. A v straight along u projects to zero
// and has no direction left to stretch, so zero is returned instead of dividing by it.
V3 keep_speed(V3 v, V3 u) {
    V3 p = project(v, u);
    double l = length(p);
    return l == 0 ? p : scale(p, length(v) / l);
}
V3 add(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
// Goes a quarter of the way from a to b; type 5 uses it between the plain projection and the
// speed-keeping one.
V3 blend(V3 a, V3 b) { return add(a, scale(sub(b, a), 0.25)); }

void expect_near(V3 got, V3 want, const char* what) {
    EXPECT_NEAR(got.x, want.x, 1e-5) << what;
    EXPECT_NEAR(got.y, want.y, 1e-5) << what;
    EXPECT_NEAR(got.z, want.z, 1e-5) << what;
}

// Each row has one reason to be refused. Comparing the whole request, not just the return value,
// proves that a refused plane leaves no partial result behind.
TEST_F(ResponseTest, RejectedPlanesLeaveTheRequestUntouched) {
    struct Row {
        const char* what;
        V3 n, p;
        uint32_t one_sided;
        int32_t type;
        uint32_t behind;
        float fraction;
        uint32_t prev_kind;
    };
    // The step is (4, 0, 0), so the plane x = 2 lies at t = 0.5. The fourth row starts with the
    // fraction already at 0.5, which shows that an equal t is refused. The plane x = -1 gives t =
    // 1 / -4 = -0.25.
    const Row rows[] = {
        {"type 0", {-1, 0, 0}, {2, 0, 0}, 0, 0, 0, 1, 0},
        {"parallel step (d = 0)", {0, 1, 0}, {0, -1, 0}, 0, 2, 0, 1, 0},
        {"one-sided, met from its back", {1, 0, 0}, {2, 0, 0}, 1, 2, 0, 1, 0},
        {"not nearer than the hit so far", {-1, 0, 0}, {2, 0, 0}, 0, 2, 0, 0.5f, 0},
        {"behind the start", {-1, 0, 0}, {-1, 0, 0}, 0, 2, 0, 1, 0},
        {"the plane of the previous pass", {-1, 0, 0}, {2, 0, 0}, 0, 2, 0, 1, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        set_move({0, 0, 0}, {4, 0, 0});
        level.set_f32(mr + 8, r.fraction);
        level.set_u32(mr + 0x84, r.prev_kind);
        // Stored for every row, but it counts only where prev_kind is 1; the other rows that use
        // the same normal must fail for their own reason.
        set_vec(mr + 0x64, -1, 0, 0);
        // Taken after the row's set-up, so only writes made by the call itself can make the
        // comparison fail.
        const std::vector<uint32_t> before = request_words();
        EXPECT_EQ(plane(r.n, r.p, r.one_sided, r.type, 0.25f, r.behind), 0u);
        EXPECT_EQ(request_words(), before);
    }
    // The same planes are hits once the reason is gone.
    level.set_u32(mr + 0x84, 0);
    // The step is set again before each of these calls because an accepted hit lowers the fraction
    // at mr + 8 and would hide the next plane.
    set_move({0, 0, 0}, {4, 0, 0});
    EXPECT_EQ(plane({1, 0, 0}, {2, 0, 0}, 0, 2), 1u) << "two-sided, met from its back";
    set_move({0, 0, 0}, {4, 0, 0});
    EXPECT_EQ(plane({-1, 0, 0}, {-1, 0, 0}, 0, 2, 0.25f, 1), 1u) << "behind, allowed";
    EXPECT_EQ(f32(mr + 8), k(0x800A9D88)) << "a fraction below the bound is raised to it";
    set_move({0, 0, 0}, {4, 0, 0});
    // Kind 2 makes the vector at +0x64 a cylinder's centre, so the plane must not be taken for the
    // one met before although the numbers match.
    level.set_u32(mr + 0x84, 2);
    set_vec(mr + 0x64, -1, 0, 0);
    EXPECT_EQ(plane({-1, 0, 0}, {2, 0, 0}, 0, 2), 1u) << "a cylinder's centre equal to the normal does not count";
    // Equal t: the second plane at the same fraction is not nearer.
    set_move({0, 0, 0}, {4, 0, 0});
    level.set_u32(mr + 0x84, 0);
    EXPECT_EQ(plane({-1, 0, 0}, {2, 0, 0}, 0, 2), 1u);
    // There is no set_move in between, so the fraction is still 0.5. This plane gives t = -4 / -8
    // = 0.5 with a different normal, so only the fraction can refuse it.
    EXPECT_EQ(plane({-2, 0, 1}, {2, 0, 0}, 0, 2), 0u);
}

// Runs one hit through each response type and compares code, kind, velocity and slide target. The
// normal is deliberately not of unit length: the stored normals must come back as passed, while
// the response has to work with the unit direction.
TEST_F(ResponseTest, ResponseTypesAgainstDoublePrecision) {
    const V3 n{-2, 0.5, 1}, p{2, 0, 0}, x{0, 0, 0}, target{4, 1, 0}, v{3, 1, -1};
    const V3 m = sub(target, x);
    // Here t = -4 / -7.5, about 0.533, which puts the contact near (2.133, 0.533, 0). The
    // remaining part of the step, rest, gets the same treatment as the velocity.
    const double t = dot(n, sub(p, x)) / dot(n, m), f = 0.25, e = 0.75;
    const V3 u = scale(n, 1 / length(n)), contact = add(x, scale(m, t)), rest = scale(m, 1 - t);
    level.set_f32(cls + 0xC, float(e));
    struct Row {
        int32_t type;
        uint32_t grounded;
        uint32_t code, kind;
        V3 velocity, slide;
    };
    // Added along the unit normal to the slide target in the rows of kind 1. The bouncing rows,
    // type 3 and type 6 when not grounded, go without it.
    const V3 push = scale(u, 0.2048);
    // Type 6 follows type 2 when grounded and type 3 otherwise. Type 1 zeroes the velocity but
    // keeps the -7 filler in the slide target, and type 7 keeps both velocity and target as they
    // were.
    const Row rows[] = {
        {1, 0, 2, 0, {0, 0, 0}, {-7, -7, -7}},
        {2, 0, 3, 1, scale(project(v, u), 1 - f), add(add(contact, scale(project(rest, u), 1 - f)), push)},
        {3, 0, 3, 0, scale(reflect(v, u, e), 1 - f), add(contact, scale(reflect(rest, u, e), 1 - f))},
        {4, 0, 3, 1, keep_speed(v, u), add(add(contact, keep_speed(rest, u)), push)},
        {5, 0, 3, 1, scale(blend(project(v, u), keep_speed(v, u)), 1 - f),
         add(add(contact, scale(blend(project(rest, u), keep_speed(rest, u)), 1 - f)), push)},
        {6, 1, 3, 1, scale(project(v, u), 1 - f), add(add(contact, scale(project(rest, u), 1 - f)), push)},
        {6, 0, 3, 0, scale(reflect(v, u, e), 1 - f), add(contact, scale(reflect(rest, u, e), 1 - f))},
        {7, 0, 1, 0, v, target},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "type " << r.type << " grounded " << r.grounded);
        set_move(x, target);
        level.set_u32(mr + 0x94, r.grounded);
        set_vec(mr + 0x1C, -7, -7, -7);
        // 9 is not a kind that a row expects, so a matching kind must have been written by this
        // call.
        level.set_u32(mr + 0x88, 9);
        ASSERT_EQ(plane(n, p, 1, r.type, float(f)), 1u);
        EXPECT_NEAR(f32(mr + 8), t, 1e-6);
        expect_near(vec(mr + 0x28), contact, "contact");
        expect_near(vec(default_query + 0xE0), n, "query normal");
        EXPECT_EQ(word(mr + 0xC), r.code);
        EXPECT_EQ(word(mr + 0x88), r.kind);
        if (r.kind == 1) expect_near(vec(mr + 0x70), n, "contact normal");
        expect_near(vec(mr + 0x10), r.velocity, "velocity");
        expect_near(vec(mr + 0x1C), r.slide, "slide target");
    }
    // Type 8 records the hit and writes no response.
    set_move(x, target);
    // Filler values that type 8 has to leave alone. The -5 velocity is also what the last check of
    // this test looks for, so it must survive until then.
    level.set_u32(mr + 0xC, 0xAB);
    set_vec(mr + 0x10, -5, -5, -5);
    EXPECT_EQ(plane(n, p, 1, 8), 1u);
    EXPECT_NEAR(f32(mr + 8), t, 1e-6);
    expect_near(vec(mr + 0x28), contact, "contact");
    EXPECT_EQ(word(mr + 0xC), 0xABu);
    EXPECT_EQ(f32(mr + 0x10), -5.0f);
    // Without another counted hit to come the step stops at the contact (code 2),
    // and without physics the velocity is left alone.
    set_move(x, target);
    level.set_u32(mr + 0x8C, 0);
    level.set_u32(mr + 0x90, 0);
    set_vec(mr + 0x1C, -7, -7, -7);
    EXPECT_EQ(plane(n, p, 1, 2), 1u);
    EXPECT_EQ(word(mr + 0xC), 2u);
    EXPECT_EQ(f32(mr + 0x1C), -7.0f);
    EXPECT_EQ(f32(mr + 0x10), -5.0f);
}

// Type 3 either bounces (code 3, kind 0), slides (code 3, kind 1) or stops (code 2), depending on
// the restitution and on the length of the step.
TEST_F(ResponseTest, Type3BouncesAtTheRestitutionThreshold) {
    const float threshold = k(0x800A9D8C);
    struct Row {
        const char* what;
        float restitution;
        V3 to;
        uint32_t code, kind;
    };
    // The plane crosses the diagonal at (0.01, 0.01, 0), so the first two steps meet it at t =
    // 0.02 / 0.1 = 0.2 and the long one at 0.005. nextafter gives the largest float below the
    // threshold, which pins the comparison to the exact value.
    const Row rows[] = {
        {"restitution at the threshold bounces", threshold, {0.05, 0.05, 0}, 3, 0},
        {"below it a short step slides", std::nextafter(threshold, 0.0f), {0.05, 0.05, 0}, 3, 1},
        {"below it a long step still bounces", std::nextafter(threshold, 0.0f), {2, 2, 0}, 3, 0},
        {"a short step with no plan length stops", 0, {0.001, 0.05, 0}, 2, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        level.set_f32(cls + 0xC, r.restitution);
        set_move({0, 0, 0}, r.to);
        level.set_u32(mr + 0x88, 9);
        ASSERT_EQ(plane({-1, -1, 0}, {0.01, 0.01, 0}, 0, 3), 1u);
        EXPECT_EQ(word(mr + 0xC), r.code);
        EXPECT_EQ(word(mr + 0x88), r.kind);
    }
}

TEST_F(ResponseTest, CylinderEntryAgainstADoubleRayCircleTest) {
    // A new seed is drawn on each run; it is traced and printed so that a failing case can be
    // replayed by putting that number here.
    const uint32_t seed = std::random_device{}();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::printf("cylinder seed %u\n", seed);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> pos(-5, 5), rad(0.5f, 3);
    int hits = 0, checked = 0;
    for (int i = 0; i < 2000; ++i) {
        // The three heights differ on purpose. The test is made in plan and the height check is
        // off, so y must have no influence.
        const V3 x{pos(rng), 0, pos(rng)}, to{pos(rng), 1, pos(rng)}, c{pos(rng), 7, pos(rng)};
        const float r = rad(rng);
        // The reference: the first s in [0, 1) where the plan segment enters the circle.
        const double mx = to.x - x.x, mz = to.z - x.z, dx = c.x - x.x, dz = c.z - x.z;
        const double l2 = mx * mx + mz * mz;
        if (l2 < 1e-6) continue;
        // along is the distance to the point of the line nearest the centre, h2 the squared half
        // chord. A step from (0, 0) to (4, 0) with the centre at (2, 0) and r = 1 gives along = 2,
        // h2 = 1 and s = (2 - 1) / 4 = 0.25.
        const double along = (dx * mx + dz * mz) / std::sqrt(l2);
        const double h2 = double(r) * r - (dx * dx + dz * dz - along * along);
        const double s = (along - std::sqrt(std::max(h2, 0.0))) / std::sqrt(l2);
        // Near a tangent, or with the entry close to either end of the step, float and double may
        // decide differently, so these cases are left out.
        if (std::fabs(h2) < 1e-3 || std::fabs(s) < 1e-4 || std::fabs(s - 1) < 1e-4) continue;
        const bool want = h2 > 0 && s >= 0 && s < 1;
        ++checked;
        set_move(x, to);
        level.set_u32(mr + 0x84, 0);
        const uint32_t got = cylinder(c, r, 0, 0, 0, 0, 7);
        ASSERT_EQ(got, want ? 1u : 0u) << i;
        if (!want) continue;
        ++hits;
        EXPECT_NEAR(f32(mr + 8), s, 1e-4);
        // Kind, centre and radius of this hit at +0x88, +0x70 and +0x80 have their previous-pass
        // counterparts at +0x84, +0x64 and +0x7C, which CylinderEdgeCases fills in.
        EXPECT_EQ(word(mr + 0x88), 2u);
        EXPECT_EQ(vec(mr + 0x70).x, c.x);
        EXPECT_EQ(f32(mr + 0x80), r);
    }
    // Guards the test itself: if the filters dropped too many cases or hardly a step hit, the loop
    // would pass without proving much.
    EXPECT_GT(checked, 1800);
    EXPECT_GT(hits, 200);
}

TEST_F(ResponseTest, CylinderEdgeCases) {
    // A tangent step: h^2 = 0 is no hit.
    set_move({0, 0, -1}, {4, 0, -1});
    EXPECT_EQ(cylinder({2, 0, 0}, 1, 0, 0, 0, 0, 2), 0u);
    // Entry at x = 1 (t = 0.25), y = 0.25 on the way up: the height band is inclusive.
    struct Row {
        float top, bottom;
        uint32_t hit;
    };
    // The first two rows put a limit exactly on the entry height of 0.25, the last two move it
    // past by 0.0001.
    for (const Row& r : {Row{0.25f, 0, 1}, Row{1, 0.25f, 1}, Row{0.2499f, 0, 0}, Row{1, 0.2501f, 0}}) {
        SCOPED_TRACE(testing::Message() << r.bottom << ".." << r.top);
        set_move({0, 0, 0}, {4, 1, 0});
        level.set_u32(mr + 0x84, 0);
        EXPECT_EQ(cylinder({2, 0, 0}, 1, 1, r.top, r.bottom, 0, 2), r.hit);
    }
    // Front only: a step away from the axis is no hit; the same cylinder again is
    // not met in the next pass.
    set_move({3.5, 0, 0}, {7, 0, 0});
    level.set_u32(mr + 0x84, 0);
    // The start is 1.5 from the axis, inside the radius of 2, and the entry lies behind it at s =
    // (-1.5 - 2) / 7 = -0.5. Hits behind the start are allowed in both calls, so only the front
    // flag separates them.
    EXPECT_EQ(cylinder({2, 0, 0}, 2, 0, 0, 0, 1, 2, 1), 0u);
    EXPECT_EQ(cylinder({2, 0, 0}, 2, 0, 0, 0, 0, 2, 1), 1u) << "inside, allowed behind";
    set_move({0, 0, 0}, {4, 0, 0});
    set_vec(mr + 0x64, 2, 0, 0);
    level.set_f32(mr + 0x7C, 1);
    level.set_u32(mr + 0x84, 2);
    EXPECT_EQ(cylinder({2, 0, 0}, 1, 0, 0, 0, 0, 2), 0u);
    // Centre and kind still match the previous pass, so the radius alone makes this a new
    // cylinder. Its entry is at x = 0.5, t = 0.125.
    EXPECT_EQ(cylinder({2, 0, 0}, 1.5f, 0, 0, 0, 0, 2), 1u) << "another radius is another cylinder";
    // A step with no plan length never enters.
    set_move({0, 0, 0}, {0, 3, 0});
    level.set_u32(mr + 0x84, 0);
    // The start is inside the circle and hits behind it are allowed, so the refusal comes from the
    // missing plan length alone.
    EXPECT_EQ(cylinder({0.5, 0, 0}, 1, 0, 0, 0, 0, 2, 1), 0u);
}

}  // namespace
}  // namespace collision_test

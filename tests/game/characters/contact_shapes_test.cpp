// Contact shapes of class-2 actors: the box in world space, landings, the
// highest-platform bookkeeping, pass-through profiles and carrying.
#include <gtest/gtest.h>

#include <bit>
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "characters/characters.h"
#include "game/characters/services_fixture.h"

namespace services_test {
namespace {

// Address of a pointer, not of the data itself. SetUp aims it at 0x80480000, and the landing test
// expects result addresses at fixed offsets from that base.
constexpr uint32_t query_ptr = 0x800EA264;

class ContactShapesTest : public ServicesTest {
protected:
    void SetUp() override {
        // The base set-up has to run first, since the writes and take() below work on the memory
        // it prepares.
        ServicesTest::SetUp();
        // The game's side-face builders, as its data lists them.
        uint32_t list = 0x800AD9A0;
        // The zero at the end terminates the list of builder addresses, so it must stay last.
        for (uint32_t f : {0x002799A8u, 0x00279A74u, 0x00279B40u, 0x00279C0Cu, 0u}) {
            set_word(list, f);
            list += 4;
        }
        profile = take(32);
        // Byte +4 of the profile is its surface type. 2 lets contacts happen and is passed on to
        // the response calls, while 0 makes the mover pass through.
        kalvo::write_u8(rdram, profile + 4, 2);
        set_word(query_ptr, 0x80480000);
    }
    // A class-2 platform at (x, y, z), yaw 0, upright.
    uint32_t platform(uint16_t shape, float x, float y, float z, uint32_t class_flags = 0) {
        uint32_t p = actor();
        Class c = class_of(2, p).u16(0x18, shape).flags(class_flags);
        // Radius 1.5, width 4, height 3 and depth 2. All four differ, so an expected corner or
        // span shows which field was used.
        c.f(0x1C, 1.5f).f(0x20, 4.0f).f(0x24, 3.0f).f(0x28, 2.0f);
        set_pos(p, x, y, z);
        set_float(p + 0x4C, 1.0f);
        set_float(p + 0x5C, 1.0f);
        return p;
    }
    uint32_t mover(float radius, float height, uint32_t flags = 0) {
        uint32_t m = actor();
        class_of(1, m).f(0x24, radius).f(0x2C, height);
        set_flags(m, flags);
        // Health above 0 keeps the mover from counting as down, in which case its height would
        // come from a field that is not set here.
        kalvo::write_u16(rdram, m + 0x16C, 10);
        return m;
    }
    // Eight corners of three floats fill the 96 bytes. Corners 0 to 3 are the top, in the order
    // (-x, +z), (+x, +z), (+x, -z), (-x, -z), and 4 to 7 lie below them in the same order. Passing
    // 0 for m gives the platform's own box, not widened for a mover.
    std::array<V3, 8> box(uint32_t p, uint32_t m = 0) {
        uint32_t b = take(96);
        EXPECT_EQ(call(game::coll_actor_box, {p, b, m}).v0, b);
        std::array<V3, 8> out;
        for (uint32_t i = 0; i < 8; ++i) out[i] = vec(b + 12 * i);
        return out;
    }
    // A work record for mover m moving from its position to the target.
    uint32_t work(uint32_t m, float tx, float ty, float tz, float length = 0.0f) {
        // The start of the move is not stored here. It comes from the mover's own position, so a
        // test sets that separately with set_pos. Length at +0x5C is the distance moved, which the
        // carrying test relies on.
        uint32_t w = take(0xB0);
        set_word(w, m);
        set_word(w + 4, profile);
        set_vec(w + 0x4C, tx, ty, tz);
        set_float(w + 0x5C, length);
        return w;
    }
    // Replaces the final landing decision with a fixed answer, so a test controls whether a
    // landing happens and can inspect the arguments that reached it.
    void landing_decides(uint32_t answer) { fakes.fake("func_00277AA8").args({"work", "normal", "quad", "one_sided"}).returns(answer); }
    uint32_t profile = 0;
};

#define EXPECT_CORNER(c, x_, y_, z_)       \
    do {                                   \
        EXPECT_NEAR((c).x, (x_), 1e-5);    \
        EXPECT_NEAR((c).y, (y_), 1e-5);    \
        EXPECT_NEAR((c).z, (z_), 1e-5);    \
    } while (0)

TEST_F(ContactShapesTest, BoxCornersInWorldSpace) {
    uint32_t p = platform(2, 10, 0, 0);
    auto c = box(p);
    EXPECT_CORNER(c[0], 8, 3, 1);
    EXPECT_CORNER(c[1], 12, 3, 1);
    EXPECT_CORNER(c[2], 12, 3, -1);
    EXPECT_CORNER(c[3], 8, 3, -1);
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_CORNER(c[k + 4], c[k].x, 0, c[k].z);
    }
    // A quarter turn swaps the extents.
    set_float(p + 0x70, float(std::numbers::pi / 2));
    auto t = box(p);
    // Comparing extremes instead of single corners leaves the direction of the turn out of the
    // check. Width 4 now runs along z, from -2 to 2, and depth 2 along x, from 9 to 11.
    double xmin = 1e9, xmax = -1e9, zmin = 1e9, zmax = -1e9;
    for (V3 v : t) {
        xmin = std::min(xmin, v.x);
        xmax = std::max(xmax, v.x);
        zmin = std::min(zmin, v.z);
        zmax = std::max(zmax, v.z);
    }
    EXPECT_NEAR(xmin, 9, 1e-5);
    EXPECT_NEAR(xmax, 11, 1e-5);
    EXPECT_NEAR(zmin, -2, 1e-5);
    EXPECT_NEAR(zmax, 2, 1e-5);
}

TEST_F(ContactShapesTest, MoversWidenTheBoxAndReachBelowIt) {
    uint32_t p = platform(2, 10, 0, 0);
    uint32_t other = mover(0.5f, 1.75f);
    auto c = box(p, other);
    // The side moves out by the mover's radius, 8 - 0.5 = 7.5, and the bottom drops by its height,
    // 0 - 1.75, so the mover's position can be tested as a single point. The top stays at 3.
    EXPECT_CORNER(c[0], 7.5, 3, 1.5);
    EXPECT_CORNER(c[6], 12.5, -1.75, -1.5);
    uint32_t character = mover(0.5f, 1.75f, 0x08000000);
    c = box(p, character);
    // Flag 0x08000000 on the mover scales its radius by a constant before the box is widened. The
    // height below the box is not scaled.
    EXPECT_CORNER(c[0], 10 - 2 - 0.5 * K(0x800A813C), 3, 1 + 0.5 * K(0x800A813C));
    EXPECT_CORNER(c[5], 10 + 2 + 0.5 * K(0x800A813C), -1.75, 1 + 0.5 * K(0x800A813C));
    // A cylinder grows by the radius only.
    uint32_t cyl = platform(1, 0, 0, 0);
    c = box(cyl, other);
    // Half extent 1.5 + 0.5 = 2 on both axes. Width and depth are ignored, and the bottom stays at
    // 0 instead of dropping by the mover's height.
    EXPECT_CORNER(c[1], 2, 3, 2);
    EXPECT_CORNER(c[7], -2, 0, -2);
}

TEST_F(ContactShapesTest, ClassFlag1PutsTheBottomOnTheFloorAndTheSquareSitsOnItsFloor) {
    uint32_t tri = lone({{{-50, -5, -50, 0}, {50, -5, -50, 0}, {0, -5, 50, 0}}});
    uint32_t p = platform(2, 10, 0, 0, 0x1);
    set_word(p + 0x10, tri);
    auto c = box(p);
    // The bottom comes from the triangle at +0x10, which lies at y = -5, while the top still comes
    // from the platform's own y plus its height of 3.
    for (uint32_t k = 4; k < 8; ++k) EXPECT_NEAR(c[k].y, -5, 1e-6) << k;
    EXPECT_NEAR(c[0].y, 3, 1e-6);
    uint32_t s = platform(0, 10, 0, 4);
    set_word(s + 0x10, tri);
    // The large mover proves that a square is not widened. Its extents and thickness are
    // constants, and its top is measured from the floor triangle, not from the platform's y of 0.
    c = box(s, mover(9, 9));
    float top = -5 + K(0x800A8138);
    EXPECT_CORNER(c[0], 10 + K(0x800A8130), top, 4 + K(0x800A8134));
    EXPECT_CORNER(c[2], 10 + K(0x800A8134), top, 4 + K(0x800A8130));
    EXPECT_CORNER(c[4], 10 + K(0x800A8130), top - K(0x800A8134), 4 + K(0x800A8134));
}

TEST_F(ContactShapesTest, PlatformTopFollowsTheShape) {
    uint32_t p = platform(2, 10, 1, 0);
    // The point lies inside the footprint, and the top is the platform's y of 1 plus its height of
    // 3. Both entry points must agree.
    EXPECT_NEAR(call(game::coll_platform_top_at, {p, fbits(10.5f), fbits(0.5f)}).f0, 4.0, 1e-6);
    EXPECT_NEAR(call(game::actor_platform_top_at, {p, fbits(10.5f), fbits(0.5f)}).f0, 4.0, 1e-6);
}

TEST_F(ContactShapesTest, LandingClearsOnlyAFall) {
    landing_decides(1);
    for (float vy : {-2.0f, 2.0f}) {
        for (uint32_t flags : {0u, 0x10000000u}) {
            uint32_t p = platform(2, 10, 0, 0);
            uint32_t m = mover(0.5f, 1.0f, flags);
            set_vec(m + 0x18, 0, vy, 0);
            uint32_t w = work(m, 10, 0, 0), quad = take(0x40);
            EXPECT_EQ(call(game::coll_land_on_quad, {w, p, m, quad}).v0, 1u);
            // +0x1C is the vertical part of the velocity vector at +0x18. A landing stops a fall
            // but keeps a rise, so a mover going up at 2.0 is not held back.
            EXPECT_EQ(f32(m + 0x1C), vy < 0 ? 0.0f : vy);
            EXPECT_EQ(word(m + 0x30), p);
            // A landing sets 0x8000 on the platform, and mover flag 0x10000000 adds 0x10000 to it.
            EXPECT_EQ(word(p + 0x168), flags != 0 ? 0x18000u : 0x8000u);
        }
    }
}

TEST_F(ContactShapesTest, NoLandingLeavesTheMoverAlone) {
    landing_decides(0);
    uint32_t p = platform(2, 10, 0, 0), m = mover(0.5f, 1.0f);
    set_vec(m + 0x18, 0, -2, 0);
    EXPECT_EQ(call(game::coll_land_on_quad, {work(m, 0, 0, 0), p, m, take(0x40)}).v0, 0u);
    EXPECT_EQ(f32(m + 0x1C), -2.0f);
    EXPECT_EQ(word(m + 0x30), 0u);
}

TEST_F(ContactShapesTest, AMoveOntoTheBoxTopLandsAndFillsTheResults) {
    landing_decides(1);
    uint32_t p = platform(2, 10, 0, 0), m = mover(0.5f, 1.0f);
    set_pos(m, 10.25f, 5, 0.25f);
    set_vec(m + 0x18, 0, -3, 0);
    // The move runs from y = 5 to y = 1 and so crosses the box top at 3, inside the footprint.
    uint32_t w = work(m, 10.25f, 1, 0.25f);
    call(game::coll_test_actor_shape, {w, p});
    EXPECT_EQ(word(m + 0x30), p);
    EXPECT_EQ(f32(m + 0x1C), 0.0f);
    EXPECT_EQ(word(w + 0x48), p);
    EXPECT_EQ(word(w + 0x34), 0x80480000u + 0x8C);
    EXPECT_EQ(word(w + 0x38), 0x80480000u + 0x88);
    EXPECT_EQ(word(w + 0x44), 0x80480000u + 0x84);
    // The landing is decided on the top face, one-sided, with surface type 2.
    auto calls = fakes.calls_of("func_00277AA8");
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().a[3], 0u);
    // Four arguments travel in registers, so the fifth is read from the caller's stack at +0x10.
    // It matches byte +4 of the profile.
    EXPECT_EQ(word(calls.back().sp + 0x10), 2u);
}

TEST_F(ContactShapesTest, CylinderSideSpansFromTheMoversFeetOrBelowItsHeight) {
    // The response is faked to answer 0, so the test checks just the arguments handed to it. The
    // distance is not filtered beforehand: the mover is ten units away and the call is still
    // expected.
    fakes.fake("coll_cylinder_response").args({"work", "centre", "radius", "height_check"}).stack(0x10, "top")
        .stack(0x14, "bottom").stack(0x1C, "type").returns(0);
    landing_decides(0);
    for (uint32_t flags : {0u, 0x1u}) {
        uint32_t p = platform(1, 10, 2, 0, flags), m = mover(0.5f, 1.75f);
        set_pos(m, 20, 6, 0);
        call(game::coll_test_actor_shape, {work(m, 21, 6, 0), p});
        auto calls = fakes.calls_of("coll_cylinder_response");
        ASSERT_FALSE(calls.empty());
        const auto& c = calls.back();
        EXPECT_EQ(c.a[1], p + 4);
        EXPECT_EQ(std::bit_cast<float>(c.a[2]), 1.5f + 0.5f);
        EXPECT_EQ(std::bit_cast<float>(word(c.sp + 0x10)), 2.0f + 3.0f);
        // With class flag 0x1 the side reaches down to the mover's feet at y = 6. Otherwise it
        // ends one mover height below the platform, 2 - 1.75 = 0.25.
        EXPECT_EQ(std::bit_cast<float>(word(c.sp + 0x14)), flags != 0 ? 6.0f : 2.0f - 1.75f);
        EXPECT_EQ(word(c.sp + 0x1C), 2u);  // the profile's surface type
    }
}

TEST_F(ContactShapesTest, PassingProfilesAndOtherSurfacesMeetNothing) {
    // The landing is set to succeed, so a contact that slipped past the filters would show up in
    // the fields checked below.
    landing_decides(1);
    uint32_t p = platform(2, 10, 0, 0), m = mover(0.5f, 1.0f);
    set_pos(m, 10.25f, 5, 0.25f);
    kalvo::write_u8(rdram, profile + 4, 0);
    uint32_t w = work(m, 10.25f, 1, 0.25f);
    call(game::coll_test_actor_shape, {w, p});
    EXPECT_EQ(word(m + 0x30), 0u);
    EXPECT_EQ(word(w + 0x48), 0u);
    EXPECT_TRUE(fakes.calls_of("func_00277AA8").empty());
    // The passing profile, whatever its byte.
    kalvo::write_u8(rdram, 0x800EA618 + 4, 2);
    // This profile is recognised by its address. Its byte holds 2, which would otherwise allow the
    // contact.
    set_word(w + 4, 0x800EA618);
    call(game::coll_test_actor_shape, {w, p});
    EXPECT_EQ(word(m + 0x30), 0u);
    // A floor square on another surface than the mover's.
    kalvo::write_u8(rdram, profile + 4, 2);
    // The ordinary profile has to be restored first, or the square would be skipped because of the
    // profile and not because the surfaces 0 and 1 differ.
    set_word(w + 4, profile);
    uint32_t t0 = take(16), t1 = take(16);
    kalvo::write_u16(rdram, t0, 0);
    kalvo::write_u16(rdram, t1, 1);
    uint32_t sq = platform(0, 10, 0, 0);
    set_word(sq + 0x10, t1);
    set_word(m + 0x10, t0);
    call(game::coll_test_actor_shape, {w, sq});
    EXPECT_EQ(word(m + 0x30), 0u);
    EXPECT_EQ(word(sq + 0x168), 0u);
}

TEST_F(ContactShapesTest, BookkeepingKeepsTheHigherPlatform) {
    landing_decides(0);
    uint32_t m = mover(0.5f, 1.0f);
    set_pos(m, 30, 50, 30);  // far from both squares: no landing, only the bookkeeping
    uint32_t low = platform(0, 10, 1, 0), high = platform(0, 10, 4, 0);
    uint32_t w = work(m, 30, 50, 30);
    call(game::coll_test_actor_shape, {w, low});
    EXPECT_EQ(word(m + 0x30), low);
    // Low, high, low covers both directions: a higher platform replaces the one recorded at +0x30,
    // and a lower one met later leaves it in place.
    call(game::coll_test_actor_shape, {w, high});
    EXPECT_EQ(word(m + 0x30), high);
    call(game::coll_test_actor_shape, {w, low});
    EXPECT_EQ(word(m + 0x30), high);
}

TEST_F(ContactShapesTest, AMovingPlatformCarriesWhatStandsOnItsTop) {
    struct Case {
        uint16_t shape;
        float y;
        bool carried;
    };
    // Box top at 3; the platform moved up by 0.5.
    const Case cases[] = {
        {2, 3.0f, true}, {2, 3.5f, true}, {2, 3.51f, false}, {2, 2.9f, false},
        {0, 2.9f, true}, {0, -10.0f, true}, {0, 0.5f, true}, {5, 3.2f, false},
    };
    for (const Case& c : cases) {
        uint32_t p = platform(c.shape, 10, 0, 0);
        uint32_t a = mover(0.5f, 1.0f, 0x10000000);
        set_pos(a, 10.25f, c.y, 0.25f);
        set_vec(a + 0x18, 0, -1, 0);
        // The roles are reversed here: the platform is the mover in the work record, and the actor
        // standing on it is what gets tested.
        uint32_t w = work(p, 0, 0, 0, 0.5f);
        float top = 3.0f;
        if (c.shape == 0) {
            auto b = box(p);
            top = float(b[0].y);
            // Relative to the square's own top.
            set_pos(a, 10.25f, c.y - 3.0f + top, 0.25f);
        }
        float y = f32(a + 8);
        call(game::coll_actor_contact, {w, a});
        if (c.carried) {
            // A carried actor is placed a small constant above the top, not exactly on it, and its
            // fall of -1 is cleared as in a landing.
            EXPECT_NEAR(f32(a + 8), top + K(0x800A8144), 1e-5) << c.shape << " " << c.y;
            EXPECT_EQ(word(a + 0x30), p);
            EXPECT_EQ(f32(a + 0x1C), 0.0f);
            EXPECT_EQ(word(p + 0x168), 0x18000u);
        } else {
            EXPECT_EQ(f32(a + 8), y) << c.shape << " " << c.y;
            EXPECT_EQ(word(a + 0x30), 0u);
            EXPECT_EQ(word(p + 0x168), 0u);
        }
    }
    // No move, no carrying.
    uint32_t p = platform(2, 10, 0, 0), a = mover(0.5f, 1.0f);
    set_pos(a, 10.25f, 3.1f, 0.25f);
    // 3.1 would be within reach after a move of 0.5, but with length 0 the actor is left
    // unattached.
    call(game::coll_actor_contact, {work(p, 0, 0, 0, 0.0f), a});
    EXPECT_EQ(word(a + 0x30), 0u);
}

}  // namespace
}  // namespace services_test

// The floor surface's current: when it applies, the push and its easing, the
// turns and the facing step, and the vertical part.
#include <gtest/gtest.h>

#include <cmath>

#include "characters/characters.h"
#include "game/characters/services_fixture.h"
#include "math/math.h"

namespace services_test {
namespace {

class SurfaceCurrentTest : public ServicesTest {
protected:
    // Builds just the fields the current reads from a floor surface: the flags at +0x52, the
    // strength at +0x5D and the direction in three signed bytes from +0x5F. The casts keep the
    // sign as two's complement, so -40 is stored as 0xD8.
    uint32_t surface(uint16_t flags, uint8_t strength, int8_t dx = 0, int8_t dy = 0, int8_t dz = 0) {
        uint32_t s = take(0x80);
        kalvo::write_u16(rdram, s + 0x52, flags);
        kalvo::write_u8(rdram, s + 0x5D, strength);
        kalvo::write_u8(rdram, s + 0x5F, static_cast<uint8_t>(dx));
        kalvo::write_u8(rdram, s + 0x60, static_cast<uint8_t>(dy));
        kalvo::write_u8(rdram, s + 0x61, static_cast<uint8_t>(dz));
        return s;
    }
    uint32_t grounded_actor() {
        uint32_t a = actor();
        // Behaviour 0x280 makes an actor count as grounded, so its current applies without the
        // surface flag 0x8000.
        set_word(a + 0x168, 0x280);
        return a;
    }
    void apply(uint32_t r, uint32_t s, uint32_t enabled = 1) { call(game::actor_apply_motion, {r, s, disp, enabled}); }
    // The heading of the push the current wants (direction bytes dx, dz).
    float push_heading(int8_t dx, int8_t dz, uint8_t strength) {
        // The products are formed per axis before the heading is taken, because one test compares
        // the resulting yaw with this value bit for bit.
        float k = strength * K(0x800A809C);
        return heading(float(dx) * K(0x800A8098) * k, float(dz) * K(0x800A8098) * k);
    }
    float heading(float x, float z) {
        uint32_t v = take(16);
        set_vec(v, x, 0, z);
        // Uses the game's own heading routine, so expected and actual angles share its range and
        // rounding.
        return call(game::vec3_heading, {v}).f0;
    }
    float yaw(uint32_t a) { return f32(a + 0x70); }

    void SetUp() override {
        ServicesTest::SetUp();
        disp = take(16);
    }
    uint32_t disp = 0;
};

TEST_F(SurfaceCurrentTest, PushWithoutEnableEasesTheCurrentTowardZero) {
    uint32_t r = record(3);
    set_vec(r + 0x24, 4, 1, 2);
    set_vec(disp, 10, 10, 10);
    // The last argument switches the push off. The direction bytes of 100 must then have no
    // effect, and the current eases toward zero: with t = 0.5 its x goes from 4 to 2 and its z
    // from 2 to 1.
    apply(r, surface(0x100 | 0x8000, 50, 100, 100, 100), 0);
    float t = 50 * K(0x800AD998);  // 0.5, below the limit
    EXPECT_FLOAT_EQ(f32(r + 0x24), 4 - 4 * t);
    EXPECT_FLOAT_EQ(f32(r + 0x2C), 2 - 2 * t);
    EXPECT_FLOAT_EQ(f32(disp), 10 + (4 - 4 * t));
    // The vertical part does not enter the displacement. It acts on the record's own vertical
    // value at +0x1C, checked below.
    EXPECT_EQ(f32(disp + 4), 10.0f);
    EXPECT_FLOAT_EQ(f32(disp + 8), 10 + (2 - 2 * t));
    // Vertical: V.y eases with the rest, then settles by its own rate, and the
    // record is lifted by the constant and its share of V.y.
    float eased = 1 - 1 * t;
    float vy = eased + (0 - eased) * K(0x800A80BC);
    EXPECT_FLOAT_EQ(f32(r + 0x28), vy);
    EXPECT_FLOAT_EQ(f32(r + 0x1C), K(0x800A80C4) + 2 * (K(0x800A80C0) * vy));
}

TEST_F(SurfaceCurrentTest, EasingRateIsClampedAndWithoutPushItSettlesByItsOwnRate) {
    uint32_t r = record(3);
    set_vec(r + 0x24, 4, 2, 0);
    // The 7 is a marker: without flag 0x100 the lift must not touch it, although the current
    // itself still eases.
    set_vec(r + 0x18, 0, 7, 0);
    apply(r, surface(0x8000, 200));  // t = 2.0, clamped to 0.8
    EXPECT_FLOAT_EQ(f32(r + 0x24), 4 - 4 * K(0x800A80B8));
    float eased = 2 - 2 * K(0x800A80B8);
    // The second easing of the vertical part takes its rate from 0x800A80C8 here. With flag 0x100
    // and nothing to push, the test above expects the rate at 0x800A80BC instead.
    EXPECT_FLOAT_EQ(f32(r + 0x28), eased + (0 - eased) * K(0x800A80C8));
    EXPECT_EQ(f32(r + 0x1C), 7.0f);  // no lift without a push
}

TEST_F(SurfaceCurrentTest, WhenTheCurrentApplies) {
    struct Case {
        const char* what;
        uint8_t kind;
        uint32_t behaviour;
        uint16_t flags;
        bool applies;
    };
    const Case cases[] = {
        {"prop without 0x8000", 3, 0, 0x0, false},
        {"prop with 0x8000", 3, 0, 0x8000, true},
        {"grounded actor", 1, 0x280, 0x0, true},
        {"actor in the air", 1, 0, 0x0, false},
        {"actor in the air with 0x8000", 1, 0, 0x8000, true},
        {"grounded actor, behaviour 0x40000", 1, 0x280 | 0x40000, 0x8000, false},
        {"grounded actor, behaviour 0x20000", 1, 0x280 | 0x20000, 0x8000, false},
    };
    for (const Case& c : cases) {
        uint32_t r = record(c.kind);
        set_word(r + 0x168, c.behaviour);
        // A current that applies eases only partly, since strength 10 gives t = 0.1 and 4 becomes
        // 3.6, so it stays nonzero. One that does not apply is cleared at once, and that
        // difference tells the cases apart.
        set_vec(r + 0x24, 4, 4, 4);
        apply(r, surface(c.flags, 10));
        if (c.applies) {
            EXPECT_NE(f32(r + 0x24), 0.0f) << c.what;
        } else {
            EXPECT_VEC_EQ(vec(r + 0x24), 0, 0, 0);
        }
    }
}

TEST_F(SurfaceCurrentTest, TurnsByStrength) {
    // Flag 0x200 adds the turn to the yaw and 0x400 subtracts it, both by the same amount, which
    // grows with the strength.
    for (uint16_t turn : {0x200, 0x400}) {
        uint32_t a = grounded_actor();
        set_float(a + 0x70, 1.0f);
        apply(a, surface(0x100 | turn, 30));
        float r = (30 + K(0x800A80A0)) * K(0x800A80A4);
        EXPECT_FLOAT_EQ(yaw(a), turn == 0x200 ? 1.0f + r : 1.0f - r);
    }
    // No push: no turn.
    uint32_t a = grounded_actor();
    set_float(a + 0x70, 1.0f);
    apply(a, surface(0x200, 30));
    EXPECT_EQ(yaw(a), 1.0f);
}

TEST_F(SurfaceCurrentTest, FacingStepEndsExactlyOnTheHeading) {
    float h = push_heading(-40, -100, 100);
    // Starts one degree (0.017453292 radians) to either side of the heading. At strength 100 the
    // step must stop on the heading and not pass it, hence the exact comparison.
    for (float start : {h - 0.017453292f, h + 0.017453292f}) {
        uint32_t a = grounded_actor();
        set_float(a + 0x70, start);
        apply(a, surface(0x100 | 0x2000, 100, -40, 0, -100));
        EXPECT_EQ(yaw(a), h) << start;
    }
    // A small strength steps by its rate toward it.
    uint32_t a = grounded_actor();
    h = push_heading(-40, -100, 2);
    // The gap of half a radian is larger than one step at strength 2, so the yaw moves by the
    // plain rate and does not arrive.
    set_float(a + 0x70, h - 0.5f);
    apply(a, surface(0x100 | 0x2000, 2, -40, 0, -100));
    EXPECT_FLOAT_EQ(yaw(a), (h - 0.5f) + 2 * K(0x800AD99C) * K(0x800A80B0));
}

TEST_F(SurfaceCurrentTest, FacingTurnsTheShortWayAcrossPi) {
    float h = heading(5, 120);  // near -pi
    ASSERT_LT(h, -3.0f);
    uint32_t a = grounded_actor();
    // The plain difference h - 3.1 is below -6.1, but across pi the heading is less than 0.19
    // away. The yaw must therefore rise, even though the heading is the smaller number.
    set_float(a + 0x70, 3.1f);
    apply(a, surface(0x100 | 0x2000, 1, 5, 0, 120));
    float step = 1 * K(0x800AD99C) * K(0x800A80B0);
    EXPECT_FLOAT_EQ(yaw(a), 3.1f + step);
    // And the other way round.
    float h2 = heading(-5, 120);  // near +pi, or its equal below -pi
    ASSERT_TRUE(h2 > 3.0f || h2 < -3.15f) << h2;
    uint32_t b = grounded_actor();
    set_float(b + 0x70, -3.1f);
    apply(b, surface(0x100 | 0x2000, 1, -5, 0, 120));
    // Turning down uses its own constant at 0x800A80B4, while turning up uses the one at
    // 0x800A80B0.
    EXPECT_FLOAT_EQ(yaw(b), -3.1f - 1 * K(0x800AD99C) * K(0x800A80B4));
}

TEST_F(SurfaceCurrentTest, PushAddsToTheDisplacementAndAnUpwardPushStopsTheFall) {
    uint32_t a = grounded_actor();
    // The record starts with a downward value of -3. It must be gone from the result below: an
    // upward push replaces it and does not add to it.
    set_vec(a + 0x18, 0, -3, 0);
    apply(a, surface(0x100, 10, 64, 32, -64));
    float k = K(0x800A8098) * (10 * K(0x800A809C));
    float t = 10 * K(0x800AD998);
    // The current starts at zero, so one step brings it to the share t of the full push. The
    // displacement receives this eased value, not the whole push.
    EXPECT_FLOAT_EQ(f32(a + 0x24), 64 * k * t);
    EXPECT_FLOAT_EQ(f32(a + 0x2C), -64 * k * t);
    EXPECT_FLOAT_EQ(f32(disp), 64 * k * t);
    EXPECT_FLOAT_EQ(f32(disp + 8), -64 * k * t);
    // An upward push has no second settling step, so the vertical current is just its eased share.
    float vy = 32 * k * t;
    EXPECT_FLOAT_EQ(f32(a + 0x28), vy);
    EXPECT_FLOAT_EQ(f32(a + 0x1C), K(0x800A80C4) + 2 * (K(0x800A80C0) * vy));
}

}  // namespace
}  // namespace services_test

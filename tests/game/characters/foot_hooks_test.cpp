// The on-foot state hooks over real state changes: turning and pitching with the
// turn factor and wall surfaces, standing against walking, idle animations, the
// walk that comes to a stop and the jump's lift.
#include <gtest/gtest.h>

#include "character_fixture.h"

namespace character_test {
namespace {

// Calls the stand, walk and jump hooks on one character record and reads back the heading, pitch,
// state and animation they leave. The state changes run for real on rows that SetUp provides for
// states 0 to 7; only the surface lookup is faked, and it returns whatever surf holds. Tuning
// values are set to round numbers so that results can be worked out by hand. The record lives on
// between calls within a test, so cases put back the fields that an earlier call moved.
class FootHooksTest : public CharacterTest {
protected:
    static constexpr uint32_t c = records, surface = 0x80790000, cls = 0x807A0000;
    static constexpr uint32_t turn = 0xAF8, pitch = 0xAFC, side = 0xB00, forward = 0xB04, held = 0xB0C;
    static constexpr uint32_t aim_mode = 0xC0C, vy = 0x1C, anim_done = 0x102;

    void SetUp() override {
        CharacterTest::SetUp();
        fakes.fake("actor_surface_record").args({"actor"}).then([this](uint8_t*, kalvo_context* ctx) {
            // The cast through int32_t sign-extends the address, the form a 32-bit address takes
            // in a wider MIPS register.
            ctx->r2 = static_cast<gpr>(static_cast<int32_t>(surf));
        });
        for (int32_t s = 0; s < 8; ++s) state_row(s, 0, 1.0f, 0);
        // With a frame factor of 1 a single call advances by one whole step.
        at(frame_time_factor).f32(1.0f);
        // Turn factor and easing, pitch easing, pitch factors.
        at(0x800ADBC0).f32(1.0f).f32(0.5f).f32(0.5f).f32(1.0f).f32(1.0f).f32(1.0f);
        // Each table is ten floats, 0x28 bytes, and the tables start 0x30 apart. That leaves room
        // for two more floats after the first, at 0x800A8418, and after the second, at 0x800A8448,
        // which are set below.
        for (uint32_t base : {0x800A83F0u, 0x800A8420u, 0x800A8450u}) {
            // Kb, Ka, Kc, Kd, Ke, Kf, Kg, Kh, Ki, Kj
            at(base).f32(0.0f).f32(1.0f).f32(1.0f).f32(1.0f).f32(1.0f).f32(1.0f).f32(1.0f).f32(1.0f).f32(-1.0f).f32(1.0f);
        }
        at(0x800A8418).f32(0.1f).f32(-0.1f);  // turn thresholds of the standing animations
        at(0x800A8448).f32(0.5f).f32(2.0f);   // lift time, lift factor
        s16_at(c + ch::state, 2);
    }
    // The body actor is at the start of the record, so the same address serves as both character
    // and actor.
    void hook(kalvo_func f) { call(f, {c, c}); }
    int16_t state() const { return s16(c + ch::state); }
    int32_t anim() const { return static_cast<int32_t>(word(c + ch::anim_id)); }

    uint32_t surf = 0;
};

// Turn input 1 with factor 1 and easing 0.5 gives a heading of 0.5. A factor of 0 or surface bit
// 0x2000 alone holds it at 0, but with 0x4000 set as well the character turns again.
TEST_F(FootHooksTest, TurnFactorZeroOrAWallSurfaceKeepsTheHeadingWhilePitchMoves) {
    struct Case {
        float factor;
        uint32_t wall;
        float heading;
    } cases[] = {{1.0f, 0, 0.5f}, {0.0f, 0, 0.0f}, {1.0f, 0x2000, 0.0f}, {1.0f, 0x6000, 0.5f}};
    for (const Case& k : cases) {
        at(0x800ADBC0).f32(k.factor);
        surf = surface;
        at(surface + 0x50).u32(k.wall);
        // Heading and pitch build on their old values, so both start from 0 in every case.
        at(c + game::actor::heading).f32(0.0f);
        at(c + ch::view_pitch).f32(0.0f);
        at(c + turn).f32(1.0f);
        // The pitch input acts with its sign reversed: -1 moves the view pitch up to 0.5.
        at(c + pitch).f32(-1.0f);
        s16_at(c + ch::state, 2);
        hook(game::player_state_stand);
        EXPECT_EQ(f32(c + game::actor::heading), k.heading) << k.factor << " " << k.wall;
        EXPECT_EQ(f32(c + ch::view_pitch), 0.5f) << "pitch eases halfway to 1";
        EXPECT_EQ(anim(), k.heading > 0.1f ? 2910 : 1) << "a turn past the threshold picks the turning animation";
    }
}

// In aim mode 2 forward input does not start a walk, but side input does. The last case has a
// forward input of negative zero, which must count as no input although its bits are not all zero.
TEST_F(FootHooksTest, StandingWalksOnSideInputButNotOnForwardInputWhileAiming) {
    struct Case {
        int32_t aim;
        float side, forward;
        int16_t to;
    } cases[] = {{2, 0.0f, 1.0f, 2}, {2, 0.5f, 0.0f, 3}, {0, 0.0f, 1.0f, 3}, {0, 0.0f, -0.0f, 2}};
    for (const Case& k : cases) {
        s16_at(c + ch::state, 2);
        at(c + aim_mode).s32(k.aim);
        at(c + side).f32(k.side);
        at(c + forward).f32(k.forward);
        hook(game::player_state_stand);
        EXPECT_EQ(state(), k.to) << k.aim << " " << k.side << " " << k.forward;
    }
}

// Animations 4400 and 4405 are left playing while the done flag is 0. Once it is set, standing
// goes back to animation 1.
TEST_F(FootHooksTest, IdleAnimationPlaysToItsEnd) {
    at(c + ch::anim_id).s32(4400);
    hook(game::player_state_stand);
    EXPECT_EQ(anim(), 4400);
    at(c + ch::anim_id).s32(4405);
    hook(game::player_state_stand);
    EXPECT_EQ(anim(), 4405);
    s16_at(c + anim_done, 1);
    hook(game::player_state_stand);
    EXPECT_EQ(anim(), 1);
    // The done flag is still set here, so the new choice comes from this behaviour bit, which
    // replaces animation 1 with 2600.
    at(c + game::actor::behaviour).u32(0x1000);
    hook(game::player_state_stand);
    EXPECT_EQ(anim(), 2600);
}

TEST_F(FootHooksTest, WalkThatHasStoppedStandsWithTheWalkAnimationKept) {
    s16_at(c + ch::state, 3);
    state_row(2, 0, 1.0f, 0);
    // Both speeds are zero, so the walk hook changes to standing but leaves its own animation 2010
    // in place.
    hook(game::player_state_walk);
    EXPECT_EQ(state(), 2);
    EXPECT_EQ(anim(), 2010);
    // Still moving backward: walking on, the backward animation.
    s16_at(c + ch::state, 3);
    at(c + ch::forward_speed).f32(-1.0f);
    hook(game::player_state_walk);
    EXPECT_EQ(state(), 3);
    EXPECT_EQ(anim(), 2015);
    // The side speed of 2 is larger than the backward speed of 1, so the backward animation gives
    // way to 2010.
    at(c + ch::side_speed).f32(2.0f);
    hook(game::player_state_walk);
    EXPECT_EQ(anim(), 2010) << "sidestepping faster than walking";
}

TEST_F(FootHooksTest, JumpHoldKeepsTheLiftUntilItsTime) {
    at(c + game::actor::class_record).u32(cls);
    at(cls + 0x20).f32(3.0f);
    s16_at(c + ch::state, 4);
    at(c + held).u32(0x10);
    // A quarter of a unit is inside the lift time of 0.5, and with the button held the rise speed
    // is set again: 3 x 2 = 6, whatever it was before.
    at(c + ch::state_time).f32(0.25f);
    at(c + vy).f32(1.0f);
    hook(game::player_state_jump);
    EXPECT_EQ(f32(c + vy), 6.0f) << "class jump speed x the lift factor";
    EXPECT_EQ(state(), 4);
    // Reaching the lift time exactly already ends the hold: the state moves on to 5 and the rise
    // speed keeps its 1.
    at(c + ch::state_time).f32(0.5f);
    at(c + vy).f32(1.0f);
    hook(game::player_state_jump);
    EXPECT_EQ(state(), 5) << "the lift time has run out";
    EXPECT_EQ(f32(c + vy), 1.0f);
    s16_at(c + ch::state, 4);
    // The time is back at 0, so only the released button can end the lift here.
    at(c + ch::state_time).f32(0.0f);
    at(c + held).u32(0);
    hook(game::player_state_jump);
    EXPECT_EQ(state(), 5) << "released early";
}

}  // namespace
}  // namespace character_test

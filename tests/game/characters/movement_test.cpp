// Ground and free movement from the input block: the dash cooldown, braking past
// a limit, the aim mode that stops walking forward, the speed power-up, the jump
// press of free movement and the level sequence that freezes both. Every angle
// offset is 0 and the heading 0, so forward motion runs along z exactly.
#include <gtest/gtest.h>

#include <vector>

#include "character_fixture.h"

namespace character_test {
namespace {

class MovementTest : public CharacterTest {
protected:
    static constexpr uint32_t c = records, b = records;  // the body is the record's first actor
    static constexpr uint32_t params = 0x800ADB54, free_params = 0x800ADB9C;
    static constexpr uint32_t side_input = 0xB00, forward_input = 0xB04, held = 0xB0C, pressed = 0xB10;
    static constexpr uint32_t power_up = 0xACC, aim_mode = 0xC0C, dash_a = 0xB2C, dash_b = 0xB30, cooldown = 0xB34;
    static constexpr uint32_t target = 0xB40, vy = 0x1C;
    static constexpr uint32_t collision_record = 0x80770000;

    void SetUp() override {
        CharacterTest::SetUp();
        fakes.fake("levelflow_in_window").then([this](uint8_t*, kalvo_context* ctx) { ctx->r2 = in_window ? 1 : 0; });
        at(frame_time_factor).f32(1.0f);
        // On foot: accel, limit, decel, side accel, side limit, side decel, dash, dash decay.
        at(params).f32(1.0f).f32(5.0f).f32(2.0f).f32(1.0f).f32(4.0f).f32(0.5f).f32(6.0f).f32(1.0f);
        // Free: accel, limit, decel, dash, dash decay, rise, rise limit, impulse.
        at(free_params).f32(1.0f).f32(5.0f).f32(2.0f).f32(6.0f).f32(1.0f).f32(0.5f).f32(2.0f).f32(3.0f);
        at(0x800A8300).f32(1.0f).f32(1.0f).f32(3.0f);  // limit factors, over-limit brake factor
        at(0x800A8310).f32(3.0f);
        at(0x800A8318).f32(0.5f);
        at(0x800A8320).f32(1.0f).f32(1.0f).f32(1.0f);
        at(0x800A8330).f32(2.0f);
        at(0x800A8334).f32(3.0f).f32(3.0f).f32(1.0f).f32(1.0f).f32(0.5f).f32(1.0f).f32(1.0f).f32(1.0f).f32(1.0f);
        at(0x800A8364).f32(4.0f);
        at(c + ch::motion_scale).f32(1.0f);
        // The free movement's aim: heading 0 through the identity tilt.
        at(0x800A7BBC).f32(1.0f);
        at(b + game::actor::body_tilt).f32(0.0f).f32(0.0f).f32(0.0f).f32(1.0f);
        s16_at(c + ch::state, 3);
        at(state_table + 24 * 3 + 8).u32(collision_record);
        at(collision_record + 8).f32(1.0f);
    }
    void ground() { call(game::player_move_ground, {c, b, params}); }
    void free() { call(game::player_move_3d, {c, b, free_params}); }
    actor_test::V3 moved() const { return vec(c + target); }

    std::vector<uint32_t> words() const {
        std::vector<uint32_t> w;
        for (uint32_t a = c; a < c + ch::size; a += 4) w.push_back(word(a));
        return w;
    }

    bool in_window = false;
};

TEST_F(MovementTest, CooldownRefusesADashAndFallsByTheFrameFactor) {
    at(frame_time_factor).f32(0.5f);
    at(c + cooldown).f32(1.0f);
    at(c + pressed).u32(0x8 | 0x1);
    ground();
    EXPECT_EQ(f32(c + dash_a), 0.0f);
    EXPECT_EQ(f32(c + dash_b), 0.0f);
    EXPECT_EQ(f32(c + cooldown), 0.5f);
    ground();
    EXPECT_EQ(f32(c + cooldown), 0.0f) << "the pass that ends the cooldown still refuses";
    EXPECT_EQ(f32(c + dash_a), 0.0f);
    ground();
    EXPECT_EQ(f32(c + dash_a), 6.0f) << "then the dash starts";
    EXPECT_EQ(f32(c + dash_b), 6.0f);
    EXPECT_EQ(f32(c + cooldown), 2.0f);
    // Both dash axes run along the heading when their offsets are 0.
    EXPECT_VEC_EQ(moved(), 0.0, 0.0, 12.0);
}

TEST_F(MovementTest, OverTheLimitBrakesEvenWithInput) {
    at(c + ch::forward_speed).f32(10.0f);
    at(c + ch::side_speed).f32(-9.0f);
    at(c + forward_input).f32(1.0f);
    at(c + side_input).f32(-1.0f);
    ground();
    EXPECT_EQ(f32(c + ch::forward_speed), 4.0f) << "10 - decel 2 x factor 3";
    EXPECT_EQ(f32(c + ch::side_speed), -7.5f) << "-9 + side decel 0.5 x factor 3";
}

TEST_F(MovementTest, AimModeTwoStopsForwardAccelerationOnly) {
    at(c + aim_mode).s32(2);
    at(c + ch::forward_speed).f32(1.0f);
    at(c + forward_input).f32(1.0f);
    at(c + side_input).f32(1.0f);
    ground();
    EXPECT_EQ(f32(c + ch::forward_speed), 0.0f) << "decays instead";
    EXPECT_EQ(f32(c + ch::side_speed), 1.0f);
    at(c + aim_mode).s32(0);
    ground();
    EXPECT_EQ(f32(c + ch::forward_speed), 1.0f);
}

TEST_F(MovementTest, PowerUpDoublesBothLimits) {
    struct Case {
        float power_up;
        float forward, side;
    } cases[] = {{0.0f, 8.0f - 6.0f, 6.0f - 1.5f}, {3.0f, 9.0f, 7.0f}};
    for (const Case& k : cases) {
        at(c + power_up).f32(k.power_up);
        at(c + ch::forward_speed).f32(8.0f);
        at(c + ch::side_speed).f32(6.0f);
        at(c + forward_input).f32(1.0f);
        at(c + side_input).f32(1.0f);
        ground();
        EXPECT_EQ(f32(c + ch::forward_speed), k.forward) << k.power_up;
        EXPECT_EQ(f32(c + ch::side_speed), k.side) << k.power_up;
    }
}

TEST_F(MovementTest, WalkingIsLimitedAndScaledByTheTimeStep) {
    at(c + ch::motion_scale).f32(0.5f);
    at(c + ch::forward_speed).f32(4.5f);
    at(c + forward_input).f32(1.0f);
    at(c + target).f32(1.0f).f32(2.0f).f32(3.0f);
    ground();
    EXPECT_EQ(f32(c + ch::forward_speed), 5.0f);
    EXPECT_VEC_EQ(moved(), 1.0, 2.0, 3.0 + 2.5);
}

TEST_F(MovementTest, FreeJumpPressAddsTheImpulseAndStartsTheCooldown) {
    at(c + pressed).u32(0x10);
    at(c + forward_input).f32(1.0f);
    at(b + vy).f32(1.0f);
    free();
    EXPECT_EQ(f32(b + vy), 4.0f);
    EXPECT_EQ(f32(c + cooldown), 4.0f);
    EXPECT_VEC_EQ(moved(), 0.0, 0.0, 1.0);
    // Held, the jump rises toward its limit; refused by the cooldown, no impulse.
    at(c + held).u32(0x10);
    at(b + vy).f32(0.0f);
    free();
    EXPECT_EQ(f32(b + vy), 0.5f);
    EXPECT_EQ(f32(c + cooldown), 3.0f);
}

TEST_F(MovementTest, FreeMovementSinksFasterWhileMoving) {
    at(c + ch::forward_speed).f32(2.0f);
    at(b + vy).f32(-1.0f);
    free();
    // Speed 2 decays to 0 (decel 2), so nothing moves and nothing sinks.
    EXPECT_EQ(f32(b + vy), -1.0f);
    at(c + forward_input).f32(1.0f);
    at(c + ch::forward_speed).f32(4.0f);
    free();
    EXPECT_EQ(f32(c + ch::forward_speed), 5.0f);
    EXPECT_EQ(f32(b + vy), -1.0f - 5.0f / (5.0f * 1.0f) * 1.0f) << "|u'+w'| / (limit x K) x rate x step";
}

TEST_F(MovementTest, NothingChangesInsideALevelFlowWindow) {
    in_window = true;
    at(c + pressed).u32(0x1F);
    at(c + forward_input).f32(1.0f);
    at(c + side_input).f32(1.0f);
    at(c + cooldown).f32(1.0f);
    const std::vector<uint32_t> before = words();
    ground();
    free();
    EXPECT_EQ(words(), before);
}

}  // namespace
}  // namespace character_test

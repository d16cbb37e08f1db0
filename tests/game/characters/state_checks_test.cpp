// The update's state checks over real state changes (rows without hooks), the
// knock-down, the jump and landing checks, and the air supply under water with
// the damage it deals and the bubbles it draws from the random generator.
#include <gtest/gtest.h>

#include "character_fixture.h"

namespace character_test {
namespace {

// Lets the checks run through the real state change. Rows without hooks or animations keep the
// effects to state, duration and time, so a test reads the outcome straight from the record. surf
// and grounded steer the two actor queries.
class StateChecksTest : public CharacterTest {
protected:
    static constexpr uint32_t c = records, surface = 0x80780000;
    static constexpr uint32_t behaviour = game::actor::behaviour, vy = 0x1C, air_time = 0xB3C, aim_mode = 0xC0C;
    static constexpr uint32_t air = 0xC2C, debt = 0xC30, bubbles = 0xC34, ran_out = 0xC38;

    void SetUp() override {
        CharacterTest::SetUp();
        fakes.fake("actor_surface_record").args({"actor"}).then([this](uint8_t*, kalvo_context* ctx) {
            ctx->r2 = static_cast<gpr>(static_cast<int32_t>(surf));
        });
        fakes.fake("actor_on_ground").args({"actor"}).then([this](uint8_t*, kalvo_context* ctx) { ctx->r2 = grounded; });
        fakes.fake("player_take_damage").args({"character", "body", "damage", "attacker"});
        fakes.fake("rand_next");
        // Row s gets the duration 1 + s, so the duration alone tells which row was taken: 13.0
        // means state 12.
        for (int32_t s = 0; s < 24; ++s) state_row(s, 0, 1.0f + static_cast<float>(s), 0);
        at(frame_time_factor).f32(1.0f);
        at(0x800A82F8).f32(-2.0f).f32(0.5f);  // slow-fall floor, jump air time
        in_state(2);
    }
    void in_state(int16_t s) {
        s16_at(c + ch::state, s);
        // 7.0 marks the time as untouched; a completed state change sets it to 0.
        at(c + ch::state_time).f32(7.0f);
    }
    uint32_t check(kalvo_func f) { return call(f, {c, c}).v0; }
    int16_t state() const { return s16(c + ch::state); }

    uint32_t surf = 0;
    uint32_t grounded = 0;
};

TEST_F(StateChecksTest, SlidingSurfaceEntersTwelveExceptFromTwelveOrThirteen) {
    surf = surface;
    at(surface + 0x44).u32(0x1000000);
    // From these two states the check has to refuse without re-entering, which the kept 7.0 shows.
    for (int16_t from : {13, 12}) {
        in_state(from);
        EXPECT_EQ(check(game::player_check_surface_12), 0u) << from;
        EXPECT_EQ(state(), from);
        EXPECT_EQ(f32(c + ch::state_time), 7.0f);
    }
    in_state(3);
    EXPECT_EQ(check(game::player_check_surface_12), 1u);
    EXPECT_EQ(state(), 12);
    EXPECT_EQ(f32(c + ch::duration), 13.0f) << "the row's duration";
    surf = 0;
    in_state(3);
    EXPECT_EQ(check(game::player_check_surface_12), 0u) << "no surface";
}

TEST_F(StateChecksTest, HoldingSurfaceReentersEighteenEachPassWithTheTimeReset) {
    surf = surface;
    at(surface + 0x52).u16(0x1000);
    // Unlike the check for 12, this one fires from its own state: 18 is entered again, so
    // previous_state becomes 18 too and the time restarts.
    in_state(18);
    EXPECT_EQ(check(game::player_check_surface_18), 1u);
    EXPECT_EQ(state(), 18);
    EXPECT_EQ(s16(c + ch::previous_state), 18);
    EXPECT_EQ(f32(c + ch::state_time), 0.0f);
    // The surface still has its bit set, so the refusal comes from the air time alone.
    at(c + air_time).f32(0.1f);
    in_state(2);
    EXPECT_EQ(check(game::player_check_surface_18), 0u) << "in the air";
    EXPECT_EQ(state(), 2);
}

TEST_F(StateChecksTest, FallingChecksFollowTheBehaviourWordAndTheVerticalSpeed) {
    // Bit 0x80 leads to 11, but not from state 8. Bit 0x200 leads to 9 when the speed is downward
    // yet above the floor of -2.0: -1.0 passes, while -2.0, -3.0 and a rising 0.5 do not. Bit
    // 0x20000 or state 10 blocks it.
    struct Case {
        uint32_t behaviour;
        float vy;
        int16_t from, to;
    } cases[] = {
        {0x80, 0.0f, 2, 11},       {0x80, 0.0f, 8, 8},       {0x200, -1.0f, 2, 9}, {0x200, -3.0f, 2, 2},
        {0x200, 0.5f, 2, 2},       {0x20200, -1.0f, 2, 2},   {0x200, -1.0f, 10, 10}, {0x200, -2.0f, 2, 2},
    };
    for (const Case& k : cases) {
        at(c + behaviour).u32(k.behaviour);
        at(c + vy).f32(k.vy);
        in_state(k.from);
        EXPECT_EQ(check(game::player_check_falling), k.to != k.from ? 1u : 0u) << k.behaviour << " " << k.vy;
        EXPECT_EQ(state(), k.to) << k.behaviour << " " << k.vy << " from " << k.from;
    }
}

TEST_F(StateChecksTest, SwimmingNeedsBit0x800WithoutBit0x80) {
    struct Case {
        uint32_t behaviour;
        int16_t from, to;
    } cases[] = {{0x800, 2, 14}, {0x880, 2, 2}, {0x800, 14, 14}, {0x0, 2, 2}};
    for (const Case& k : cases) {
        at(c + behaviour).u32(k.behaviour);
        in_state(k.from);
        check(game::player_check_swim);
        EXPECT_EQ(state(), k.to) << k.behaviour << " from " << k.from;
    }
}

TEST_F(StateChecksTest, KnockDownChoosesByTheBehaviourWordAndIgnoresTheState) {
    // Bit 0x80 wins over the top bit: 0x80000080 gives 20, while 0x80000000 alone gives 21. Each
    // case starts in 19, so the last one enters 19 again and just the restarted time shows it.
    struct Case {
        uint32_t behaviour;
        int16_t to;
    } cases[] = {{0x200, 20}, {0x80, 20}, {0x80000000, 21}, {0x80000080, 20}, {0x0, 19}};
    for (const Case& k : cases) {
        at(c + behaviour).u32(k.behaviour);
        in_state(19);
        call(game::player_enter_knockdown, {c});
        EXPECT_EQ(state(), k.to) << std::hex << k.behaviour;
        EXPECT_EQ(f32(c + ch::state_time), 0.0f);
    }
    in_state(3);
    // A null character has to be ignored; the state of c stays 3.
    call(game::player_enter_knockdown, {0});
    EXPECT_EQ(state(), 3);
}

TEST_F(StateChecksTest, JumpNeedsThePressNoAimNoFlightAndLittleAirTime) {
    // The air-time limit is inclusive: 0.5 still jumps and 0.6 does not. Each refused case breaks
    // one condition.
    struct Case {
        int32_t aim;
        float air;
        uint32_t behaviour, pressed;
        bool jumps;
    } cases[] = {
        {0, 0.5f, 0, 0x10, true},  {0, 0.6f, 0, 0x10, false}, {2, 0.0f, 0, 0x10, false},
        {0, 0.0f, 0x1000, 0x10, false}, {0, 0.0f, 0, 0x8, false},
    };
    for (const Case& k : cases) {
        in_state(2);
        at(c + aim_mode).s32(k.aim);
        at(c + air_time).f32(k.air);
        at(c + behaviour).u32(k.behaviour);
        at(c + ch::pressed_actions).u32(k.pressed);
        EXPECT_EQ(check(game::player_try_jump), k.jumps ? 1u : 0u) << k.aim << " " << k.air;
        EXPECT_EQ(state(), k.jumps ? 4 : 2);
    }
}

TEST_F(StateChecksTest, LandingNeedsTheGroundAndNoRise) {
    // A vertical speed of exactly 0 still lands; 0.1 upward is refused even on the ground.
    struct Case {
        float vy;
        uint32_t ground;
        bool lands;
    } cases[] = {{0.0f, 1, true}, {-1.0f, 1, true}, {0.1f, 1, false}, {-1.0f, 0, false}};
    for (const Case& k : cases) {
        in_state(5);
        at(c + vy).f32(k.vy);
        grounded = k.ground;
        EXPECT_EQ(check(game::player_check_land), k.lands ? 1u : 0u) << k.vy << " " << k.ground;
        EXPECT_EQ(state(), k.lands ? 2 : 5);
    }
}

class DrowningTest : public StateChecksTest {
protected:
    void SetUp() override {
        // The base sets the frame factor to 1.0, so one step applies the rates below unscaled.
        StateChecksTest::SetUp();
        // Air use, debt rate, debt limit, debt relief per health, least relief,
        // bubble rate, bubble period.
        at(0x800A82DC).f32(2.0f).f32(1.0f).f32(3.0f).f32(0.01f).f32(0.5f).f32(0.4f).f32(1.0f);
    }
    void step() { call(game::player_drown_step, {c, c}); }
};

TEST_F(DrowningTest, AirIsUsedFirstAndClearsTheDebt) {
    at(c + air).f32(3.0f);
    at(c + debt).f32(2.5f);
    // 3.0 - 2.0 leaves 1.0. The second step would reach -1.0 and stops at 0.
    step();
    EXPECT_EQ(f32(c + air), 1.0f);
    EXPECT_EQ(f32(c + debt), 0.0f);
    step();
    EXPECT_EQ(f32(c + air), 0.0f) << "clamped";
    EXPECT_TRUE(fakes.calls_of("player_take_damage").empty());
}

TEST_F(DrowningTest, DamageGrowsAsHealthFalls) {
    // The step adds 1.0 to the debt of 2.5, and 3.5 passes the limit of 3.0, so damage is dealt.
    // The debt then falls by health * 0.01 but at least 0.5: health 150 takes off 1.5, while
    // health 1 would give 0.01 and takes off 0.5.
    struct Case {
        int16_t health;
        uint32_t damage;
        float debt_after;
    } cases[] = {{150, 1, 3.5f - 1.5f}, {200, 1, 3.5f - 2.0f}, {100, 2, 3.5f - 1.0f}, {1, 5, 3.5f - 0.5f}};
    for (const Case& k : cases) {
        fakes.clear_calls();
        s16_at(c + ch::health, k.health);
        at(c + debt).f32(2.5f);
        at(c + ran_out).u32(0);
        step();
        const auto hits = fakes.calls_of("player_take_damage");
        ASSERT_EQ(hits.size(), 1u) << k.health;
        EXPECT_EQ(hits[0].a[0], c);
        EXPECT_EQ(hits[0].a[2], k.damage) << k.health;
        EXPECT_EQ(hits[0].a[3], 0u);
        // The fifth argument: in the MIPS o32 convention the first 16 bytes of the argument area
        // on the stack belong to the four register arguments.
        EXPECT_EQ(word(hits[0].sp + 16), 0u);
        EXPECT_FLOAT_EQ(f32(c + debt), k.debt_after) << k.health;
        EXPECT_EQ(word(c + ran_out), 1u);
    }
}

TEST_F(DrowningTest, OneRandomDrawPerBubblePeriodOnceTheAirRanOut) {
    at(c + ran_out).u32(1);
    s16_at(c + ch::health, 100);
    // The remainder carries over: 0.4, 0.8, then 1.2 ends a period and leaves 0.2, then 0.6, and
    // 1.0 ends the second and leaves 0. Restarting from 0 after a period would give just one draw
    // in five steps.
    for (int i = 0; i < 5; ++i) step();  // 0.4 per step: periods end on steps 3 and 5
    EXPECT_EQ(fakes.calls_of("rand_next").size(), 2u);
    EXPECT_FLOAT_EQ(f32(c + bubbles), 0.0f);
}

}  // namespace
}  // namespace character_test

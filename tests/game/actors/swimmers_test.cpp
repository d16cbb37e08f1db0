// Swimmers: the cruising height between the floor and the liquid's surface, the
// attack and turn-away choices by temperament and route goal, the bite on
// contact, the body step (pitch, pulse, route offsets) and the home choice.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "actors/moving_kinds.h"
#include "level_kind_fixture.h"

namespace actor_test {
namespace {

namespace ac = game::actor;
namespace bh = game::behaviour;
namespace sw = game::swimmer;
namespace gl = game::goal;

class SwimmerTest : public LevelKindTest {
protected:
    static constexpr uint32_t table_at = 0x800B0F00;
    void SetUp() override {
        LevelKindTest::SetUp();
        table(table_at, {{4}, {7}, {11}, {17}, {25}});
        level.set_u32(b + bh::state_table, table_at);
        other = level.actor(2);
        level.set_u32(b + bh::route_goal, other);
        level.set_f32(0x800A8DA4, 1.0f);  // bob amplitude, frequency 0: cos 1
        level.set_f32(0x800A8DB0, 1.0f);
        level.set_f32(0x800A8DB4, 8.0f);
        level.set_f32(0x800A8DB8, 0.5f);
        level.set_f32(0x800A8DBC, 0.3f);
        level.set_f32(0x800A8DA8, 100.0f);
        level.set_f32(0x800A8DAC, -100.0f);
        level.set_f32(cls + sw::attack_distance, 10.0f);
        kind = 0;
        distance = 5.0f;
        yaw = 0.0f;
        floor_y = -10.0f;
        surface = 0.0f;
        draws = 0;
        if (!first_set_up()) return;
        fakes.fake("actor_drive_movement").args({"actor", "behaviour", "goal", "route"}).then(
            [this](uint8_t* r, kalvo_context* c) {
                const uint32_t g = static_cast<uint32_t>(c->r6) + gl::route;
                kalvo::write_u32(r, g + gl::kind, static_cast<uint32_t>(kind));
                kalvo::write_u32(r, g + gl::actor, other);
                kalvo::write_f32(r, g + gl::yaw_delta, yaw);
                kalvo::write_f32(r, g + gl::distance, distance);
                kalvo::write_f32(r, g + gl::flat_distance, distance);
            });
        fakes.fake("actor_relation_compute").args({"actor", "behaviour", "relation"});
        fakes.fake("actor_turn_toward").args({"actor", "behaviour", "rate", "turn"});
        fakes.fake("actor_floor_height").args({"actor", "offset"}).then(
            [this](uint8_t*, kalvo_context* c) { c->f0.fl = floor_y; });
        fakes.fake("actor_surface_param").args({"actor"}).then(
            [this](uint8_t*, kalvo_context* c) { c->f0.fl = surface; });
        fakes.fake("rand_float_range").f12("low").f14("high").then(
            [this](uint8_t*, kalvo_context* c) { c->f0.fl = static_cast<float>(++draws); });
        fakes.fake("actor_msg_init").args({"message", "party", "amount", "reach"}).stack(0x10, "kind");
        fakes.fake("actor_deliver_message").args({"actor", "behaviour", "message", "on"});
    }
    void swim_at(float state_time) {
        level.set_f32(b + bh::state_time, state_time);
        hook(game::swimmer_swim);
    }
    uint32_t other = 0;
    int32_t kind = 0;
    float distance = 0, yaw = 0, floor_y = 0, surface = 0;
    int draws = 0;
};

TEST_F(SwimmerTest, CruisingHeightBetweenFloorAndSurface) {
    struct Case {
        const char* name;
        float floor, surface, cruise, start, home_y;
    };
    const Case cases[] = {
        {"no liquid: at most 0", -10.0f, 0.0f, 5.0f, 1.0f, 0.0f},
        {"inside the liquid", -10.0f, 20.0f, 5.0f, 6.0f, 6.0f},
        {"floor above the surface: the floor first", 3.0f, 0.0f, -5.0f, 3.0f, 3.0f},
        {"bob under the floor is lifted", -4.0f, 20.0f, -6.0f, -4.0f, -4.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        set_state(4);
        floor_y = c.floor;
        surface = c.surface;
        level.set_f32(b + sw::cruise_height, c.cruise);
        level.set_f32(b + sw::home + 4, c.start);
        swim_at(0.5f);
        EXPECT_EQ(f32(b + sw::home + 4), c.home_y);
    }
}

TEST_F(SwimmerTest, AttackOrTurnAwayByTemperament) {
    struct Case {
        const char* name;
        uint8_t mode;
        int32_t kind;
        float distance, yaw, time;
        int state;
    };
    const Case cases[] = {
        {"mode 5 inside the class distance", 5, 0, 5.0f, 0.0f, 2.0f, 17},
        {"mode 5 too early", 5, 0, 5.0f, 0.0f, 0.5f, 4},
        {"mode 5 beyond", 5, 0, 15.0f, 0.0f, 2.0f, 4},
        {"mode 5 circling the companion", 5, 1, 5.0f, 0.0f, 2.0f, 4},
        {"mode 3 near, facing left", 3, 0, 5.0f, -0.4f, 2.0f, 7},
        {"mode 3 near, too far right", 3, 0, 5.0f, 0.4f, 2.0f, 4},
        {"mode 3 near, facing right", 3, 0, 5.0f, 0.2f, 2.0f, 7},
        {"mode 3 beyond", 3, 0, 9.0f, 0.0f, 2.0f, 4},
        {"mode 3 with the companion", 3, 1, 5.0f, 0.0f, 2.0f, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        set_state(4);
        kalvo::write_u8(rdram, cls + sw::mode, c.mode);
        kind = c.kind;
        distance = c.distance;
        yaw = c.yaw;
        swim_at(c.time);
        EXPECT_EQ(state(), c.state);
    }
}

TEST_F(SwimmerTest, BitesOnlyTheRouteGoalWhileDashing) {
    level.set_floats(b + sw::start, {1.0f, 2.0f, 3.0f});
    level.set_floats(b + sw::home, {7.0f, 7.0f, 7.0f});
    level.set_u32(sw::query_result, 0);
    level.set_u32(sw::query_hit, other);
    set_state(4);
    hook(game::swimmer_on_moved);
    EXPECT_TRUE(fakes.calls_of("actor_deliver_message").empty()) << "not dashing";
    EXPECT_VEC_EQ(vec(b + sw::home), 7.0f, 7.0f, 7.0f);
    set_state(17);
    level.set_u32(sw::query_hit, level.actor(3));
    hook(game::swimmer_on_moved);
    EXPECT_TRUE(fakes.calls_of("actor_deliver_message").empty()) << "another actor";
    EXPECT_EQ(state(), 17);
    // A stopped move sends the swimmer home to its initial position.
    level.set_u32(sw::query_result, 1);
    level.set_u32(sw::query_hit, other);
    hook(game::swimmer_on_moved);
    EXPECT_VEC_EQ(vec(b + sw::home), 1.0f, 2.0f, 3.0f);
    const auto init = fakes.calls_of("actor_msg_init");
    ASSERT_EQ(init.size(), 1u);
    EXPECT_EQ(init[0].a[1], a);
    EXPECT_EQ(init[0].a[2], 2u);
    EXPECT_EQ(init[0].a[3], fbits(25.6f));
    EXPECT_EQ(word(init[0].sp + 0x10), 0x80000u);
    const auto sent = fakes.calls_of("actor_deliver_message");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].a[0], other);
    EXPECT_EQ(sent[0].a[1], other + ac::behaviour);
    EXPECT_EQ(sent[0].a[2], init[0].a[0]);
    EXPECT_EQ(state(), 7);
}

TEST_F(SwimmerTest, BodyStepScaleAndRouteOffsets) {
    level.set_f32(0x800A8D64, 100.0f);  // the scale returns at once
    level.set_f32(0x800A8D60, 100.0f);
    level.set_f32(0x800A8D4C, 2.0f);
    level.set_f32(0x800A8D50, 1.5f);
    level.set_f32(0x800A8D54, 0.5f);
    level.set_f32(0x800A8D58, 1.0f);
    level.set_f32(0x800A8D5C, 0.75f);
    level.set_f32(b + sw::base_scale, 2.0f);
    // Health 0: the scale stays, the offsets are drawn x, y, z after the timer.
    level.set_floats(a + ac::scale, {3.0f, 3.0f, 3.0f});
    hook(game::swimmer_body_step);
    EXPECT_VEC_EQ(vec(a + ac::scale), 3.0f, 3.0f, 3.0f);
    EXPECT_EQ(f32(b + sw::offset_timer), 1.0f);
    EXPECT_VEC_EQ(vec(b + sw::route_offset), 2.0f, 3.0f, 4.0f);
    // The timer still runs: no draw until it is out.
    hook(game::swimmer_body_step);
    EXPECT_EQ(draws, 4);
    // Alive and calm: back to the base scale.
    kalvo::write_u16(rdram, b + bh::health, 5);
    hook(game::swimmer_body_step);
    EXPECT_VEC_EQ(vec(a + ac::scale), 2.0f, 2.0f, 2.0f);
    // Agitated: the pulse.
    set_state(25);
    level.set_f32(b + bh::state_time, 0.25f);
    hook(game::swimmer_body_step);
    const float m = 2.0f, cs = std::cos(0.25f * 2.0f);
    const float s = m + (1.0f + cs) * 0.5f * (1.5f * m - m);
    EXPECT_FLOAT_EQ(f32(a + ac::scale), 2.0f * 0.75f * s);
    EXPECT_FLOAT_EQ(f32(a + ac::scale + 4), 2.0f * 1.5f * s);
    EXPECT_FLOAT_EQ(f32(a + ac::scale + 8), 2.0f * 1.5f * s);
}

TEST_F(SwimmerTest, HomeChoiceAndTemperament) {
    struct Case {
        uint8_t mode;
        int previous;
        int state;
    };
    const Case cases[] = {{4, 11, 25}, {4, 25, 7}, {3, 25, 11}, {3, 11, 7}, {5, 4, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.mode) << " " << c.previous);
        SetUp();
        set_state(7);
        kalvo::write_u8(rdram, cls + sw::mode, c.mode);
        kalvo::write_u8(rdram, b + bh::previous_state, static_cast<uint8_t>(c.previous));
        hook(game::swimmer_pick_home);
        EXPECT_EQ(state(), c.state);
    }
    // Around the route-goal actor: radius, angle and height from three draws.
    SetUp();
    level.set_f32(0x800A8DE0, 0.5f);
    level.set_floats(other + ac::position, {10.0f, 4.0f, -5.0f});
    level.set_f32(other + ac::heading, 0.5f);
    level.set_f32(b + sw::home + 4, 2.0f);
    kalvo::write_u8(rdram, cls + sw::mode, 3);
    hook(game::swimmer_pick_home);
    EXPECT_FLOAT_EQ(f32(b + sw::home), 10.0f + 1.0f * std::sin(0.5f + 2.0f));
    EXPECT_FLOAT_EQ(f32(b + sw::home + 8), -5.0f + 1.0f * std::cos(0.5f + 2.0f));
    EXPECT_FLOAT_EQ(f32(b + sw::cruise_height), 0.5f * (4.0f + 2.0f) + 3.0f);
}

TEST_F(SwimmerTest, EnteringACruiseAndTheWaits) {
    level.set_f32(0x800A8DE4, 4.0f);
    level.set_f32(0x800A8DE8, 0.7f);
    level.set_floats(a + ac::scale, {1.25f, 9.0f, 9.0f});
    level.set_f32(b + sw::pitch, 0.5f);
    hook(game::func_002494AC);
    EXPECT_EQ(word(b + bh::after_move_hook), 0x002493ECu);
    EXPECT_EQ(f32(b + bh::state_time), 1.0f);
    EXPECT_EQ(f32(b + sw::pitch), 0.0f);
    EXPECT_EQ(f32(b + sw::turn_rate), 0.7f);
    EXPECT_EQ(f32(b + sw::base_scale), 1.25f);
    // The second wait marks the actor when it turns away; its entry clears it.
    set_state(11);
    set_flags(a, sw::bitten);
    hook(game::func_00249740);
    EXPECT_EQ(flags(a), 0u);
    EXPECT_EQ(f32(b + sw::wait), 2.0f);
    level.set_f32(b + bh::state_time, 1.0f);
    hook(game::func_0024978C);
    EXPECT_EQ(state(), 11);
    level.set_f32(b + bh::state_time, 2.0f);
    hook(game::func_0024978C);
    EXPECT_EQ(state(), 7);
    EXPECT_EQ(flags(a) & sw::bitten, sw::bitten);
}

}  // namespace
}  // namespace actor_test

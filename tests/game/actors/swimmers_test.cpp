// Swimmers: the cruising height between the floor and the liquid's surface, the
// attack and turn-away choices by temperament and route goal, the bite on
// contact, the body step (pitch, pulse, route offsets), the home choice, the rest
// and wait handlers over frames of the real AI step, the swim to the route point,
// the dash and the shared steering step.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "actors/moving_kinds.h"
#include "level_kind_fixture.h"

namespace actor_test {
namespace swimmers_test {

namespace ac = game::actor;
namespace bh = game::behaviour;
namespace sw = game::swimmer;
namespace gl = game::goal;
namespace rl = game::relation;

// The swimmers' think hook in these tests: the current row's per-frame handler,
// as the kinds' think hooks run it.
constexpr uint32_t think_at = 0x00300000;
void row_think(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t row = kalvo::read_u32(rdram, static_cast<uint32_t>(ctx->r5) + game::behaviour::state_row);
    const uint32_t hook = row == 0 ? 0 : kalvo::read_u32(rdram, row + game::state_row::frame_hook);
    if (hook != 0) kalvo::get_function(hook)(rdram, ctx);
}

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
        rise = 0.0f;
        reach = 100.0f;
        if (!first_set_up()) return;
        fakes.fake("actor_drive_movement").args({"actor", "behaviour", "goal", "route"}).then(
            [this](uint8_t* r, kalvo_context* c) {
                const uint32_t g = static_cast<uint32_t>(c->r6) + gl::route;
                kalvo::write_u32(r, g + gl::kind, static_cast<uint32_t>(kind));
                kalvo::write_u32(r, g + gl::actor, other);
                kalvo::write_f32(r, g + gl::yaw_delta, yaw);
                kalvo::write_f32(r, g + gl::distance, distance);
                kalvo::write_f32(r, g + gl::flat_distance, distance);
                kalvo::write_f32(r, g + gl::offset + 4, rise);
            });
        fakes.fake("actor_relation_compute").args({"actor", "behaviour", "relation"}).then(
            [this](uint8_t* r, kalvo_context* c) { kalvo::write_f32(r, static_cast<uint32_t>(c->r6) + rl::distance, reach); });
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
    float vspeed() const { return f32(a + ac::velocity + 4); }
    float last_turn_rate() const {
        const auto c = fakes.calls_of("actor_turn_toward");
        return c.empty() ? -99.0f : std::bit_cast<float>(c.back().a[2]);
    }
    uint32_t other = 0;
    int32_t kind = 0;
    float distance = 0, yaw = 0, floor_y = 0, surface = 0;
    float rise = 0;   // the route point's height above the swimmer (goal +0x60)
    float reach = 0;  // the relation's distance: half the climb's limit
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

// The shared steering step: the climb accelerates toward the route point's
// height within twice the relation's distance, then the kind's limits hold it
// (the upper one first); the turn is at the swimmer's own rate.
TEST_F(SwimmerTest, SteeringStepClimbsWithinItsLimitsAndTurns) {
    level.set_f32(0x800A8E30, 1.5f);   // upper
    level.set_f32(0x800A8E34, -1.0f);  // lower
    struct Case {
        const char* name;
        float speed, rise, reach, after;
    };
    // Frame time 0.5: the speed gains half the rise.
    const Case cases[] = {
        {"within the limits", 0.0f, 2.0f, 10.0f, 1.0f},
        {"above the upper limit", 1.0f, 4.0f, 10.0f, 1.5f},
        {"below the lower limit", 0.0f, -6.0f, 10.0f, -1.0f},
        {"the relation's distance limits first", 0.0f, 8.0f, 0.25f, 0.5f},
        {"already at the distance's limit", 0.5f, 8.0f, 0.25f, 0.5f},
    };
    const uint32_t g = level.alloc(gl::record_size), rel = level.alloc(rl::size);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        level.set_f32(a + ac::velocity + 4, c.speed);
        level.set_f32(g + gl::route + gl::offset + 4, c.rise);
        level.set_f32(g + gl::route + gl::yaw_delta, -0.375f);
        level.set_f32(rel + rl::distance, c.reach);
        level.set_f32(b + sw::turn_rate, 0.625f);
        call(game::swimmer_steer_step, {a, b, g, rel});
        EXPECT_EQ(vspeed(), c.after);
        const auto turns = fakes.calls_of("actor_turn_toward");
        ASSERT_FALSE(turns.empty());
        EXPECT_EQ(turns.back().a[0], a);
        EXPECT_EQ(turns.back().a[1], b);
        EXPECT_EQ(turns.back().a[2], fbits(0.625f));
        EXPECT_EQ(turns.back().a[3], fbits(-0.375f));
    }
    EXPECT_TRUE(fakes.calls_of("actor_drive_movement").empty()) << "the caller's goal and relation are used";
}

// The swim to the route point: the turn rate and the animation speed approach
// the kind's values, the drive asks for the route and the target, the climb
// keeps to its own limits, and the swimmer rests (4) once the minimum time is
// over and it is near the point, or after the longest time.
TEST_F(SwimmerTest, SwimToTheRoutePointThenRest) {
    auto constants = [this] {
        level.set_f32(0x800A8DEC, 1.0f);  // step, half a unit a frame
        level.set_f32(0x800A8DF0, 2.0f);  // turn rate target
        level.set_f32(0x800A8DF4, 0.25f); // animation speed target
        level.set_f32(0x800A8DF8, 1.5f);  // upper climb
        level.set_f32(0x800A8DFC, -1.0f); // lower climb
        level.set_f32(0x800A8E00, 1.0f);  // minimum time
        level.set_f32(0x800A8E04, 3.0f);  // near
        level.set_f32(0x800A8E08, 5.0f);  // longest time
    };
    struct Case {
        const char* name;
        float time, flat;
        int state;
    };
    const Case cases[] = {
        {"near, before the minimum time", 1.0f, 2.0f, 11},
        {"near, after it", 1.5f, 2.0f, 4},
        {"far", 1.5f, 4.0f, 11},
        {"far, after the longest time", 5.5f, 4.0f, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        constants();
        set_state(11);
        distance = c.flat;
        rise = 8.0f;
        yaw = 0.125f;
        level.set_f32(b + sw::turn_rate, 1.0f);
        level.set_f32(b + bh::anim_speed_factor, 1.0f);
        level.set_f32(b + bh::state_time, c.time);
        hook(game::func_00249520);
        EXPECT_EQ(state(), c.state);
        EXPECT_EQ(f32(b + sw::turn_rate), 1.5f);
        EXPECT_EQ(f32(b + bh::anim_speed_factor), 0.5f);
        EXPECT_EQ(vspeed(), 1.5f) << "4 wanted, held at the upper limit";
        EXPECT_EQ(last_turn_rate(), 1.5f) << "the rate after this frame's approach";
        const auto drives = fakes.calls_of("actor_drive_movement");
        ASSERT_EQ(drives.size(), 1u);
        EXPECT_EQ(drives[0].a[3], 1u) << "the route";
        EXPECT_EQ(word(drives[0].sp + 0x10), 1u) << "and the target";
        const auto relations = fakes.calls_of("actor_relation_compute");
        ASSERT_EQ(relations.size(), 1u);
        EXPECT_EQ(relations[0].a[0], a);
        EXPECT_EQ(relations[0].a[1], b);
    }
}

// The rest: a random wait drawn on entry, then, frame by frame through the AI
// step, the animation slows toward the kind's value and the climb stops, until
// the state time reaches the wait and the swimmer turns away (7), unmarked.
TEST_F(SwimmerTest, RestsFrameByFrameThenTurnsAway) {
    use_code({{think_at, row_think}});
    table(table_at, {{4, 0x00249684, 0x002496B8}, {7}, {11, 0x00249740, 0x0024978C}});
    level.set_u32(b + bh::think_hook, think_at);
    level.set_f32(0x800A8E0C, 3.0f);   // the rest's longest wait
    level.set_f32(0x800A8E10, 0.25f);  // its animation speed
    level.set_f32(b + bh::anim_speed_factor, 1.0f);
    level.set_f32(a + ac::velocity + 4, 1.5f);
    set_state(4);
    const auto wait_draw = fakes.calls_of("rand_float_range");
    ASSERT_EQ(wait_draw.size(), 1u);
    EXPECT_EQ(wait_draw[0].f12, 0.0f);
    EXPECT_EQ(wait_draw[0].f14, 3.0f);
    EXPECT_EQ(f32(b + sw::wait), 1.0f) << "the first draw";
    // Frame time 0.5: the speed factor falls by 0.1, the climb by 0.512 a frame.
    const float factors[] = {0.9f, 0.8f}, speeds[] = {0.988f, 0.476f};
    const int states[] = {4, 7};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i + 1);
        level.set_f32(frame_time_factor, 0.5f);
        hook(game::actor_ai_step);
        EXPECT_FLOAT_EQ(f32(b + bh::anim_speed_factor), factors[i]);
        EXPECT_FLOAT_EQ(vspeed(), speeds[i]);
        EXPECT_EQ(state(), states[i]);
    }
    EXPECT_EQ(flags(a) & sw::bitten, 0u);

    // The second wait draws between its own bounds and marks the swimmer when
    // it turns away.
    level.set_f32(0x800A8E14, 0.5f);
    level.set_f32(0x800A8E18, 0.75f);
    level.set_f32(0x800A8E1C, 2.0f);
    set_state(11);
    const auto second = fakes.calls_of("rand_float_range");
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[1].f12, 0.5f);
    EXPECT_EQ(second[1].f14, 0.75f);
    EXPECT_EQ(f32(b + sw::wait), 2.0f);
    int frames = 0;
    while (state() == 11 && frames < 10) {
        level.set_f32(frame_time_factor, 0.5f);
        hook(game::actor_ai_step);
        ++frames;
        EXPECT_EQ((flags(a) & sw::bitten) != 0, state() == 7);
    }
    EXPECT_EQ(frames, 4) << "a wait of 2.0 at 0.5 a frame";
    EXPECT_FLOAT_EQ(f32(b + bh::anim_speed_factor), 1.2f) << "four steps of 0.1 toward 2.0";
    EXPECT_EQ(vspeed(), 0.0f);
}

// The dash: no side offset (its height kept), a faster animation and turn, the
// climb held to the dash's own limits.
TEST_F(SwimmerTest, DashGoesStraightAtTheRoutePoint) {
    level.set_f32(0x800A8E20, 3.0f);
    level.set_f32(0x800A8E24, 4.0f);
    level.set_f32(0x800A8E28, 1.0f);
    level.set_f32(0x800A8E2C, -2.0f);
    level.set_floats(b + sw::route_offset, {5.0f, 6.0f, 7.0f});
    level.set_f32(b + bh::anim_speed_factor, 1.0f);
    level.set_f32(b + sw::turn_rate, 1.0f);
    rise = -8.0f;
    set_state(17);
    hook(game::func_00249824);
    EXPECT_VEC_EQ(vec(b + sw::route_offset), 0.0f, 6.0f, 0.0f);
    EXPECT_FLOAT_EQ(f32(b + bh::anim_speed_factor), 1.1f) << "step 0.2 at frame time 0.5";
    EXPECT_EQ(f32(b + sw::turn_rate), 1.25f) << "step 0.5 at frame time 0.5";
    EXPECT_EQ(vspeed(), -2.0f) << "-4 wanted, held at the lower limit";
    EXPECT_EQ(last_turn_rate(), 1.25f);
    EXPECT_EQ(fakes.calls_of("actor_drive_movement").size(), 1u);
    EXPECT_EQ(state(), 17);
}

}  // namespace
}  // namespace actor_test

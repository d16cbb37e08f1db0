// The armed kinds' shared services: the weighted action choice over its
// enables, bands and cool-down (wrand lists real, rand_next scripted), the side
// step's chance and direction (actor_threat_side faked), the alert tiers, skill
// and its lerp, the spawner release and the level-end check, and the sensors and
// look-at step of the fighter kind.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <numbers>

#include "actor_fixture.h"
#include "actors/actors.h"

namespace actor_test {
namespace {

namespace ac = game::actor;
namespace bh = game::behaviour;
namespace gl = game::goal;

// Each test plays one actor record `a`, its behaviour part `b` inside it, and one goal record.
// Random numbers come from `draws`, so a test fixes which way a chance falls. Table tests call
// SetUp again for each row, which is why SetUp must bear being run many times within one test.
class AiServicesTest : public ActorTest {
protected:
    // A repeated call hands out new records and empties `draws`, so a row has to write its class,
    // goal and draws after this call, not before it.
    void SetUp() override {
        ActorTest::SetUp();
        draws.clear();
        a = level.alloc(ac::size);
        b = a + ac::behaviour;
        goal = level.alloc(gl::record_size);
        // The early return keeps rand_next from being faked twice in a test. The fake stays valid
        // for later rows because it reads `draws` through `this` when called.
        if (!first_set_up()) return;
        fakes.fake("rand_next").then([this](uint8_t*, kalvo_context* ctx) {
            // ASSERT_FALSE returns from the lambda only: the test is marked as failed, but the
            // code under test runs on without a result being set. An empty queue is thus how a
            // case says that no number may be drawn.
            ASSERT_FALSE(draws.empty()) << "an unexpected draw";
            kalvo::set_result_u32(ctx, draws.front());
            draws.pop_front();
        });
    }
    // A class record of classes 1 and 12 with the action fields of the cases.
    uint32_t fighter_class(uint32_t id) {
        // The distances are spaced so that a case can enable one action without another. A target
        // at 9 is past 19's reach of 3 but within 18's reach of 10, and a target at 2 is within
        // both.
        const uint32_t c = level.alloc(0x80);
        level.set_u32(c, id);
        level.set_f32(c + 0x28, 0.0f);   // depth
        level.set_f32(c + 0x40, 5.0f);   // reach of 15
        level.set_f32(c + 0x44, 20.0f);  // band of 16
        level.set_f32(c + 0x48, 40.0f);  // band of 17
        level.set_f32(c + 0x4C, 3.0f);   // reach of 19
        level.set_f32(c + 0x50, 10.0f);  // reach of 18
        // Seven halfwords, 0x5C to 0x68, get their low 15 bits set, so that no enable field in
        // them rules an action out. A test that wants an action off clears bits afterwards.
        for (uint32_t f = 0x5C; f <= 0x68; f += 2) kalvo::write_u16(rdram, c + f, 0x7FFF);
        return c;
    }
    // The goal holds two records of the same layout, the target's and the route's. Distances are
    // written directly rather than worked out from positions, so the cases need not place the
    // actors. A route of 0 stands for no route actor.
    void set_goal(uint32_t target, int32_t target_kind, float target_distance, uint32_t route, int32_t route_kind,
                  float route_distance) {
        level.set_u32(goal + gl::target + gl::kind, static_cast<uint32_t>(target_kind));
        level.set_u32(goal + gl::target + gl::actor, target);
        level.set_f32(goal + gl::target + gl::distance, target_distance);
        level.set_u32(goal + gl::route + gl::kind, static_cast<uint32_t>(route_kind));
        level.set_u32(goal + gl::route + gl::actor, route);
        level.set_f32(goal + gl::route + gl::distance, route_distance);
    }
    int32_t pick() { return static_cast<int32_t>(call(game::actor_pick_weighted_action, {a, b, goal}).v0); }

    uint32_t a = 0, b = 0, goal = 0;
    // Taken from the front, one entry per rand_next call. Tests check that it is empty at the end,
    // so both a missing draw and an extra one are caught.
    std::deque<uint32_t> draws;
};

// Each row sets up an actor, a goal and the scripted draws, then checks both the action chosen and
// the number of draws used. Rows come in pairs around a limit, so a change of a comparison from
// inclusive to exclusive shows up in one of them.
TEST_F(AiServicesTest, WeightedActionChoice) {
    const uint32_t other = level.alloc(ac::size);
    level.set_class(other, level.class_record(1));
    struct Case {
        const char* what;
        uint32_t cls;
        int32_t target_kind;
        float target_distance;
        bool route;
        float route_distance;
        uint16_t type;
        float cooldown;
        // The draw is reduced by the total weight, and the walk stops at the first running sum
        // that reaches it. With a first weight of 100, a draw of 100 still takes the first entry
        // and 101 goes to the second. With a single entry of weight 100, 101 becomes 1 and picks
        // that entry.
        std::deque<uint32_t> draws;
        int32_t chosen;
    } cases[] = {
        {"class 1, target at 0: only 19", 1, 0, 0.0f, false, 0.0f, 0, 0.0f, {12345}, 19},
        {"target at 2: 19 then 18, r 100 picks 19", 1, 0, 2.0f, false, 0.0f, 0, 0.0f, {100}, 19},
        {"r 101 picks 18", 1, 0, 2.0f, false, 0.0f, 0, 0.0f, {101}, 18},
        {"class 12 at 0: 15 first", 12, 0, 0.0f, false, 0.0f, 0, 0.0f, {100}, 15},
        {"class 12 at 0: then 19", 12, 0, 0.0f, false, 0.0f, 0, 0.0f, {101}, 19},
        {"route at 15 inside the band of 16", 1, 0, 9.0f, true, 15.0f, 0, 0.0f, {100}, 16},
        {"route at 25 inside the band of 16", 1, 0, 9.0f, true, 25.0f, 0, 0.0f, {100}, 16},
        {"route at 25.01 outside: 18 alone", 1, 0, 9.0f, true, 25.01f, 0, 0.0f, {100}, 18},
        {"cool-down 0.5: no 18 or 19", 1, 0, 2.0f, false, 0.0f, 0, 0.5f, {}, 0},
        {"type 1009 under its minimum: no 18", 1, 0, 3.0f, false, 0.0f, 1009, 0.0f, {101}, 19},
        {"target kind 3 enables nothing", 1, 3, 0.0f, false, 0.0f, 0, 0.0f, {}, 0},
    };
    level.set_f32(0x800A8AFC, 5.0f);
    level.set_f32(0x800A8B00, 5.0f);
    level.set_f32(0x800A8B04, 4.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // These constants have to be in place after SetUp and before the pick. With the 20 in the
        // class record, a tolerance of 5 on each side gives the band 15 to 25 for action 16, both
        // ends included; 25.01 falls out.
        level.set_f32(0x800A8AFC, 5.0f);
        level.set_f32(0x800A8B00, 5.0f);
        level.set_f32(0x800A8B04, 4.0f);
        level.set_class(a, fighter_class(c.cls));
        const uint32_t t = level.alloc(ac::size);
        level.set_class(t, level.class_record(1));
        kalvo::write_u16(rdram, a + ac::type_code, c.type);
        level.set_f32(b + bh::close_cooldown, c.cooldown);
        // The route actor is given only when the row asks for it, so a route distance of 0 in the
        // other rows is not taken for a route at hand.
        set_goal(t, c.target_kind, c.target_distance, c.route ? other : 0, 0, c.route_distance);
        draws = c.draws;
        EXPECT_EQ(pick(), c.chosen);
        // Rows with no draws expect 0: when no action is enabled, the choice must end before a
        // number is taken, or the game's random sequence would shift.
        EXPECT_TRUE(draws.empty()) << "every scripted draw taken";
    }
}

// Three ways to get 0, told apart by how far the choice gets. `draws` stays empty throughout, so a
// number drawn in any of them fails the test.
TEST_F(AiServicesTest, ActionChoiceThatDoesNothing) {
    const uint32_t t = level.alloc(ac::size);
    level.set_class(t, level.class_record(1));
    level.set_class(a, fighter_class(1));
    // Mode 3 enables nothing.
    set_goal(t, 0, 0.0f, 0, 0, 0.0f);
    // The target at distance 0 would give action 19 to a class-1 actor in mode 0, so the 0
    // expected here is due to the mode alone.
    kalvo::write_u8(rdram, b + bh::movement_mode, 3);
    EXPECT_EQ(pick(), 0);
    // Route kind 4: 0 at once, the list not even cleared.
    kalvo::write_u8(rdram, b + bh::movement_mode, 0);
    set_goal(t, 0, 0.0f, t, gl::class5, 0.0f);
    // Faked only now, so the pick above ran the real function. From here on the fake records
    // whether the list was touched.
    fakes.fake("wrand_clear");
    EXPECT_EQ(pick(), 0);
    EXPECT_TRUE(fakes.calls_of("wrand_clear").empty());
    // A class other than 1 and 12 gets 0 and the list is left alone.
    set_goal(t, 0, 0.0f, 0, 0, 0.0f);
    level.set_class(a, fighter_class(4));
    EXPECT_EQ(pick(), 0);
    EXPECT_TRUE(fakes.calls_of("wrand_clear").empty());
    // With a class record pointer of 0 the choice must still return 0.
    level.set_class(a, 0);
    EXPECT_EQ(pick(), 0);
}

// The chance is 0.01 x skill x 100 + 10: skill 0 gives 10 and skill 100 gives 110. The step is
// tried when the draw is below the chance, so 9 fires and 10 does not. Only then is the threat's
// side asked for, and its sign selects state 10 or 9.
TEST_F(AiServicesTest, SideStepChanceAndDirection) {
    struct Case {
        const char* what;
        uint8_t skill;
        uint32_t draw;
        int32_t threat;
        int32_t state;  // 0 none
    } cases[] = {
        {"skill 0: chance 10, r 9 fires", 0, 9, 1, 10},
        {"r 10 does not", 0, 10, 1, 0},
        {"skill 100: chance 110", 100, 109, 1, 10},
        {"r 110 does not", 100, 110, 1, 0},
        {"threat -1: state 9", 0, 0, -1, 9},
        {"threat 0: nothing", 0, 0, 0, 0},
    };
    // Static, so that the fake, installed once before the loop, can read the value of the current
    // row without a capture.
    static int32_t threat;
    fakes.fake("actor_threat_side").args({"a", "b", "other", "angle"}).then([](uint8_t*, kalvo_context* ctx) {
        kalvo::set_result_s32(ctx, threat);
    });
    fakes.fake("actor_set_state").args({"", "", "state"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        level.set_floats(0x800A8B08, {0.01f, 100.0f, 10.0f});
        level.set_class(a, fighter_class(1));
        kalvo::write_u8(rdram, b + bh::skill, c.skill);
        const uint32_t t = level.alloc(ac::size);
        level.set_u32(b + bh::target, t);
        threat = c.threat;
        fakes.clear_calls();
        draws = {c.draw};
        call(game::actor_random_side_step, {a, b});
        EXPECT_TRUE(draws.empty());
        const auto threats = fakes.calls_of("actor_threat_side");
        // This repeats the chance for the two skills in the table; a row with another skill needs
        // its own limit here. A threat of 0 still counts as fired, because the side is asked for
        // although no state follows.
        const bool fired = c.draw < (c.skill == 0 ? 10u : 110u);
        ASSERT_EQ(threats.size(), fired ? 1u : 0u);
        if (fired) {
            EXPECT_EQ(threats[0].a[2], t);
            // 0.2617994 is pi / 12, an angle of 15 degrees.
            EXPECT_EQ(std::bit_cast<float>(threats[0].a[3]), 0.2617994f);
        }
        const auto states = fakes.calls_of("actor_set_state");
        ASSERT_EQ(states.size(), c.state == 0 ? 0u : 1u);
        if (c.state != 0) { EXPECT_EQ(states[0].a[2], static_cast<uint32_t>(c.state)); }
    }
    // A chance of 0 or less still draws once, and never fires.
    SetUp();
    // With skill 0 the chance is just the last constant, -5, so even the lowest draw, 0, must not
    // fire.
    level.set_floats(0x800A8B08, {0.01f, 100.0f, -5.0f});
    level.set_class(a, fighter_class(1));
    fakes.clear_calls();
    draws = {0};
    call(game::actor_random_side_step, {a, b});
    EXPECT_TRUE(draws.empty());
    EXPECT_TRUE(fakes.calls_of("actor_threat_side").empty());
    // A mode whose side-step field is 0 draws nothing.
    kalvo::write_u16(rdram, word(a + ac::class_record) + 0x5C, 0x7FE0);
    // 0x7FE0 is 0x7FFF without its low five bits, which is where the side-step field lies. `draws`
    // was emptied by the call before, so a draw here would fail in the fake.
    call(game::actor_random_side_step, {a, b});
}

TEST_F(AiServicesTest, AlertTiersSkillAndLerp) {
    constexpr uint32_t disturbance = 0x800AF38C;
    // Tiers 1, 2 and 3 take these three values in order.
    level.set_floats(0x800A8BCC, {10.0f, 20.0f, 30.0f});
    const uint32_t point = level.alloc(12);
    level.set_floats(point, {1.0f, 2.0f, 3.0f});
    level.set_floats(disturbance, {-1.0f, -1.0f, -1.0f});
    call(game::actor_raise_alert_to_tier, {a, b, point, 3});
    EXPECT_EQ(f32(b + bh::alert), 30.0f);
    EXPECT_VEC_EQ(vec(disturbance), 1.0f, 2.0f, 3.0f);

    // The point is set to a marker again, so that the check after the loop can show that none of
    // the following calls wrote it.
    level.set_floats(disturbance, {-1.0f, -1.0f, -1.0f});
    level.set_f32(b + bh::alert, 25.0f);
    call(game::actor_raise_alert_to_tier, {a, b, point, 2});
    // Tier 2 is worth 20, below the present 25: an alert is raised, never lowered, and the
    // disturbance point stays as it was.
    EXPECT_EQ(f32(b + bh::alert), 25.0f);
    for (uint32_t tier : {0u, 4u}) {
        level.set_f32(b + bh::alert, 0.0f);
        call(game::actor_raise_alert_to_tier, {a, b, point, tier});
        EXPECT_EQ(f32(b + bh::alert), 0.0f);
    }
    EXPECT_VEC_EQ(vec(disturbance), -1.0f, -1.0f, -1.0f);

    kalvo::write_u8(rdram, b + bh::skill, 250);
    // Skill is one byte and must stop at its ends. 250 + 10 would wrap to 4, and 5 - 10 below
    // would wrap to 251.
    call(game::beh_skill_add, {a, b, 10});
    EXPECT_EQ(byte(b + bh::skill), 255);
    kalvo::write_u8(rdram, b + bh::skill, 5);
    call(game::beh_skill_sub, {a, b, 10});
    EXPECT_EQ(byte(b + bh::skill), 0);
    kalvo::write_u8(rdram, b + bh::skill, 128);
    level.set_f32(0x800A8BF8, 1.0f / 256.0f);
    // 128 / 256 = 0.5, so the result lies halfway from 0 to 10.
    EXPECT_EQ(call(game::beh_skill_lerp, {a, b, fbits(0.0f), fbits(10.0f)}).f0, 5.0f);

    // Modes and slots.
    call(game::beh_set_all_slots_2, {a, b});
    call(game::beh_set_slot_byte, {a, b, 1, 0xFF});
    call(game::actor_set_move_mode, {a, b, 1});
    // The mode picks the slot: mode 1 reads slot 1, whose 0xFF comes back sign-extended as -1.
    // Slots 0 and 2 keep the 2 written to all of them.
    EXPECT_EQ(static_cast<int32_t>(call(game::beh_current_slot_byte, {a, b}).v0), -1);
    EXPECT_EQ(static_cast<int32_t>(call(game::func_00246788, {a, b, 0}).v0), 2);
    EXPECT_EQ(call(game::beh_get_slot_byte, {a, b, 2}).v0, 2u);
    EXPECT_EQ(call(game::actor_move_mode_byte, {a, b}).v0, 1u);
}

// Two parts: what a spawned actor gives back to its spawner when it goes, by the spawner's class,
// and then when the class-12 actors let the level end.
TEST_F(AiServicesTest, SpawnerReleaseAndLevelEnd) {
    const uint32_t spawner = level.alloc(ac::size), sb = spawner + ac::behaviour;
    level.set_u32(b + bh::spawner, spawner);
    fakes.fake("trig_fire_for_actor").args({"actor", "mask", "source"});
    // Class 3: the last live actor with spawns remaining fires nothing.
    level.set_class(spawner, level.class_record(3));
    level.set_u32(sb + bh::carried, 1);
    level.set_u32(sb + bh::spawns_left, 1);
    // `carried` falls from 1 to 0, but one spawn is left, so the spawner is not finished and its
    // trigger must not fire.
    call(game::actor_release_from_spawner, {a, b});
    EXPECT_EQ(word(sb + bh::carried), 0u);
    EXPECT_TRUE(fakes.calls_of("trig_fire_for_actor").empty());
    // The first release used up the count, so it is put back to make the next release the last one
    // again, this time with no spawns left.
    level.set_u32(sb + bh::carried, 1);
    level.set_u32(sb + bh::spawns_left, 0);
    call(game::actor_release_from_spawner, {a, b});
    const auto fired = fakes.calls_of("trig_fire_for_actor");
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].a[0], spawner);
    EXPECT_EQ(fired[0].a[1], 0x400000u);
    EXPECT_EQ(fired[0].a[2], spawner);
    // Class 12: by the spawn kind.
    level.set_class(spawner, level.class_record(12));
    level.set_u32(sb + bh::pause_time, 5);
    level.set_u32(sb + bh::kind2_count, 7);
    for (uint8_t kind : {1, 2, 3}) {
        kalvo::write_u8(rdram, b + bh::spawn_kind, kind);
        call(game::actor_release_from_spawner, {a, b});
    }
    // Three releases, one for each kind, lower each counter by one only: a counter belongs to one
    // kind and ignores the others.
    EXPECT_EQ(word(sb + bh::pause_time), 4u);
    EXPECT_EQ(word(sb + bh::kind2_count), 6u);
    level.set_u32(b + bh::spawner, 0);
    call(game::actor_release_from_spawner, {a, b});

    // Level end: a class-12 actor in state 39 blocks; all in 40 and 47 end it for
    // the first character while its results flag is 0.
    const uint32_t list = W + 0xC88, count = W + 0xE88;
    const uint32_t boss1 = level.alloc(ac::size), boss2 = level.alloc(ac::size), other = level.alloc(ac::size);
    const uint32_t c12 = level.class_record(12);
    level.set_class(boss1, c12);
    level.set_class(boss2, c12);
    level.set_class(other, level.class_record(1));
    level.set_u32(list, boss1);
    level.set_u32(list + 4, other);
    level.set_u32(list + 8, boss2);
    level.set_u32(count, 3);
    const uint32_t chars = level.alloc(2 * 5568);
    level.set_u32(0x800CBE4C, chars);
    level.set_u32(0x800CBE50, 2);
    fakes.fake("level_show_results").args({"character"});
    kalvo::write_u8(rdram, boss1 + ac::behaviour + bh::state, 40);
    kalvo::write_u8(rdram, boss2 + ac::behaviour + bh::state, 39);
    // State 3 would not allow the end for a class-12 actor, but this one is class 1, so the check
    // must pass over it.
    kalvo::write_u8(rdram, other + ac::behaviour + bh::state, 3);
    call(game::actor_level_end_check_class12);
    EXPECT_TRUE(fakes.calls_of("level_show_results").empty());
    kalvo::write_u8(rdram, boss2 + ac::behaviour + bh::state, 47);
    call(game::actor_level_end_check_class12);
    const auto shown = fakes.calls_of("level_show_results");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].a[0], chars);
    // The flag lies inside the first of the two 5568-byte records. Once it is set, the next check
    // shows no results for either character, so the call count stays at 1.
    kalvo::write_u8(rdram, chars + 0x1585, 1);
    call(game::actor_level_end_check_class12);
    EXPECT_EQ(fakes.calls_of("level_show_results").size(), 1u);
}

// ---- look-at and the player sensor ------------------------------------------------------

class LookTest : public AiServicesTest {
protected:
    // Unlike the base SetUp, this one installs its fakes without a guard. A name can be faked once
    // per test, so tests of this fixture must not call SetUp again in a loop.
    void SetUp() override {
        AiServicesTest::SetUp();
        level.set_f32(frame_time_factor, 1.0f);
        level.set_f32(0x800A89EC, 1.0f);
        level.set_f32(0x800A89F0, -1.0f);
        level.set_f32(0x800A8A98, 0.5f);
        level.set_floats(0x800A8A80, {-0.5f, 0.5f, -1.0f, 1.0f, -0.2f, 0.2f});
        data = level.offset_block({0x20});
        const uint32_t e = level.entry(data, 0);
        kalvo::write_u8(rdram, e + 0x18, 1);
        kalvo::write_u8(rdram, e + 0x19, 2);
        kalvo::write_u8(rdram, e + 0x1A, 2);
        // The lambda reads `look_data` at each call, so a test can make the resource absent by
        // setting it to 0, while `data` keeps the block's address for later comparison.
        fakes.fake("res_get").then([this](uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, look_data); });
        look_data = data;
        fakes.fake("res_release").args({"", "entry"});
        fakes.fake("actor_height").returns_f0(0.0f);
    }
    uint32_t data = 0, look_data = 0;
};

TEST_F(LookTest, LookAnglesApproachPerJoint) {
    // The look condition fails (no row flag): 0.1 per joint, n = 2, ratio 0.5 at
    // frame time 1 relaxes to 0.05.
    level.set_f32(b + bh::look_yaw, 0.1f);
    level.set_f32(b + bh::look_pitch, -0.1f);
    kalvo::write_u16(rdram, b + bh::health, 100);
    call(game::actor_update_look_angles, {a, b});
    EXPECT_FLOAT_EQ(f32(b + bh::look_yaw), 0.05f);
    EXPECT_FLOAT_EQ(f32(b + bh::look_pitch), -0.05f);
    const auto released = fakes.calls_of("res_release");
    // The look data is acquired and released within one update; a missing release would leave it
    // held after every frame.
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].a[1], data);

    // A target to the actor's right (x = +10 from yaw 0) is a turn of -pi/2;
    // the look yaw is its negation, clamped to 0.5 unless the type is 2003.
    const uint32_t t = level.alloc(ac::size);
    level.set_position(t, 10.0f, 0.0f, 0.0f);
    level.set_u32(b + bh::target, t);
    // Flag 0x2 lets the look condition hold, so from here the angles approach the target instead
    // of relaxing to 0.
    level.set_u32(b + bh::row_flags, 0x2);
    level.set_f32(b + bh::look_yaw, 0.0f);
    call(game::actor_update_look_angles, {a, b});
    // The clamped 0.5 shared by two joints is 0.25, and one frame at ratio 0.5 covers half of the
    // way from 0: 0.125.
    EXPECT_NEAR(f32(b + bh::look_yaw), 0.5f * 0.5f / 2, 1e-6);  // half of the clamped 0.5, shared by 2
    kalvo::write_u16(rdram, a + ac::type_code, 2003);
    // The yaw goes back to 0 because each update starts from the stored angle. Without the clamp
    // the share is pi / 4, and half of it is about 0.393.
    level.set_f32(b + bh::look_yaw, 0.0f);
    call(game::actor_update_look_angles, {a, b});
    EXPECT_NEAR(f32(b + bh::look_yaw), (std::numbers::pi / 2) * 0.5 / 2, 2e-3);

    // A joint count of 0 keeps the angles.
    kalvo::write_u8(rdram, level.entry(data, 0) + 0x1A, 0);
    level.set_f32(b + bh::look_yaw, 0.3f);
    call(game::actor_update_look_angles, {a, b});
    EXPECT_EQ(f32(b + bh::look_yaw), 0.3f);
    // No look data: nothing, nothing released.
    fakes.clear_calls();
    look_data = 0;
    call(game::actor_update_look_angles, {a, b});
    EXPECT_TRUE(fakes.calls_of("res_release").empty());
}

// The distance is cut to a whole number before it is compared with the range: 0.9 becomes 0 and is
// within 0, 1.0 is not, and 100.5 becomes 100 and is within 100. The last two rows use the largest
// range, so only the handling of values that fit no 32-bit word can reject them.
TEST_F(LookTest, PlayerInRange) {
    const uint32_t ch = level.alloc(5568);
    fakes.fake("player_find_nearest_alive").args({"pool"}).returns(ch);
    struct Case {
        const char* what;
        float distance;
        uint32_t range;
        int16_t state;
        bool found;
    } cases[] = {
        {"0.9 within range 0", 0.9f, 0, 0, true},
        {"1.0 is not", 1.0f, 0, 0, false},
        {"state 1 never", 0.0f, 100, 1, false},
        {"within 100", 100.5f, 100, 0, true},
        {"a NaN distance never", std::numeric_limits<float>::quiet_NaN(), 0xFFFFFFFFu, 0, false},
        {"a distance past every word never", 1e20f, 0xFFFFFFFFu, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        level.set_position(ch, c.distance, 0.0f, 0.0f);
        kalvo::write_u16(rdram, ch + 0xAAC, static_cast<uint16_t>(c.state));
        EXPECT_EQ(call(game::actor_find_player_in_range, {a, c.range}).v0, c.found ? ch : 0u);
    }
    // The pool starts four bytes below the word in which the level-end test stores its character
    // array.
    EXPECT_EQ(fakes.calls_of("player_find_nearest_alive")[0].a[0], 0x800CBE48u);
}

TEST_F(LookTest, GoalAtPositionAndProbeEffects) {
    level.set_position(a, 1.0f, 2.0f, 3.0f);
    EXPECT_EQ(call(game::goal_fill_at_position, {a, 0, goal, 0}).v0, 2u);
    EXPECT_EQ(word(goal + gl::kind), 2u);
    EXPECT_VEC_EQ(vec(goal + gl::point), 1, 2, 3);
    // The flat point is the same position with its height set to 0.
    EXPECT_VEC_EQ(vec(goal + gl::flat_point), 1, 0, 3);
    EXPECT_EQ(f32(goal + gl::distance), 0.0f);

    // Rows are pairs of mask and effect, 8 bytes each. There is room for four and three are
    // filled; the last must match nothing for the counts below to hold.
    const uint32_t rows = level.alloc(4 * 8);
    const uint32_t effects[3] = {level.alloc(16), level.alloc(16), level.alloc(16)};
    const uint32_t masks[3] = {0x1, 0x6, 0x8};
    for (uint32_t i = 0; i < 3; ++i) {
        level.set_u32(rows + 8 * i, masks[i]);
        level.set_u32(rows + 8 * i + 4, effects[i]);
    }
    fakes.fake("rand_float_range").returns_f0(0.75f);
    fakes.fake("fx_spawn_at_probe_hit").args({"record", "x", "y", "z"}).stack(0x10, "effect").stack(0x14, "r");
    EXPECT_EQ(call(game::actor_spawn_probe_effects, {a, 0, 0x9, rows}).v0, 0u);
    // 0x9 shares a bit with masks 0x1 and 0x8 but none with 0x6, so rows 0 and 2 spawn. The scan
    // goes on past a row that does not match, and a random number is taken only for the rows that
    // do.
    EXPECT_EQ(fakes.calls_of("rand_float_range").size(), 2u);
    const auto spawned = fakes.calls_of("fx_spawn_at_probe_hit");
    ASSERT_EQ(spawned.size(), 2u);
    EXPECT_EQ(spawned[0].a[0], effects[0]);
    EXPECT_EQ(spawned[1].a[0], effects[2]);
    EXPECT_EQ(std::bit_cast<float>(spawned[1].a[1]), 1.0f);
}

}  // namespace
}  // namespace actor_test

// The fighter kind's per-frame steps: combat (flight mode, action choice,
// arrival by route-goal kind, turning on the spot), aim (bursts and the
// connected attack), fire, the path and hit animation callbacks, and the corpse.
// The goal record is what a faked actor_drive_movement writes, the action
// choice, the side step and the path services are faked, rand_next scripted.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "actor_fixture.h"
#include "actors/actors.h"

namespace actor_test {
namespace {

namespace ac = game::actor;
namespace bh = game::behaviour;
namespace fg = game::fighter;
namespace gl = game::goal;

// What the faked movement service reports for one frame. The target half decides whether an action
// may be chosen, the route half decides arrival and turning. The default route distance of 100
// lies beyond both arrival reaches, so a case must ask for an arrival.
struct Goal {
    uint32_t target = 0;
    float target_delta = 0.0f, target_distance = 0.0f;
    int32_t route_kind = 0;
    float route_delta = 0.0f, route_distance = 100.0f;
};

// Calls the per-frame steps directly. The real movement service is replaced by one that copies
// goal into the record the step passes in, so a test controls what the step believes about its
// surroundings.
class FighterStepsTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        place_class_one_actor(a, b, c);
        row = level.alloc(32);
        // A speed that no other constant here has; reading 1.75 back from the behaviour block
        // shows that the step took it from this row.
        level.set_f32(row + 0x14, 1.75f);
        waypoint = level.alloc(32);
        goal = Goal{};
        states.clear();
        draws.clear();
        action = 0;
        // Reaches, turn thresholds and turn rates, each its own value.
        level.set_f32(0x800A8B60, 0.5f);    // facing for an action
        level.set_f32(0x800A8B68, 10.0f);   // arrival reach of waypoints and cover
        level.set_f32(0x800A8B6C, 20.0f);   // arrival reach of other goals
        level.set_f32(0x800A8B74, 1.0f);    // turn on the spot, left
        level.set_f32(0x800A8B78, 2.0f);    // turn on the spot, right
        level.set_f32(0x800A8B3C, 0.125f);  // route turn rate
        if (!first_set_up()) return;
        // Unlike a bare recorder this also installs the row, because the aim step reads the row's
        // animation speed right after it has changed the state. It does not touch entered_state,
        // so a change there is the step's own.
        fakes.fake("actor_set_state").args({"actor", "behaviour", "state"}).then([this](uint8_t* m, kalvo_context* x) {
            states.push_back(static_cast<int32_t>(x->r6));
            const uint32_t bb = static_cast<uint32_t>(x->r5);
            kalvo::write_u8(m, bb + bh::state, static_cast<uint8_t>(x->r6));
            kalvo::write_u32(m, bb + bh::state_row, row);
        });
        fakes.fake("actor_drive_movement").args({"actor", "behaviour", "goal", "route"}).stack(0x10, "target")
            .then([this](uint8_t*, kalvo_context* x) {
                // The third argument is the address of the caller's goal record. goal is read when
                // the call comes, so a test can change it between two frames without registering
                // the fake again.
                const uint32_t g = static_cast<uint32_t>(x->r6);
                level.set_u32(g + gl::target + gl::actor, goal.target);
                level.set_f32(g + gl::target + gl::yaw_delta, goal.target_delta);
                level.set_f32(g + gl::target + gl::distance, goal.target_distance);
                level.set_u32(g + gl::route + gl::kind, static_cast<uint32_t>(goal.route_kind));
                level.set_f32(g + gl::route + gl::yaw_delta, goal.route_delta);
                level.set_f32(g + gl::route + gl::distance, goal.route_distance);
            });
        fakes.fake("actor_relation_compute").args({"actor", "behaviour", "relation"});
        fakes.fake("actor_turn_toward").args({"actor", "behaviour", "rate", "delta"});
        // The answer is whatever action holds at the time of the call; 0 is the default.
        fakes.fake("actor_pick_weighted_action").then([this](uint8_t*, kalvo_context* x) {
            kalvo::set_result_s32(x, action);
        });
        fakes.fake("actor_random_side_step").args({"actor"});
        fakes.fake("path_waypoint_point").args({"follower"}).then([this](uint8_t*, kalvo_context* x) {
            kalvo::set_result_u32(x, waypoint);
        });
        fakes.fake("path_waypoint_advance").args({"follower", "actor"});
        fakes.fake("rand_next").then([this](uint8_t*, kalvo_context* x) {
            // The assertion leaves the lambda on failure, which keeps front() from being called on
            // an empty deque. A test that leaves draws empty thereby claims that nothing random
            // happens.
            ASSERT_FALSE(draws.empty()) << "an unexpected draw";
            kalvo::set_result_u32(x, draws.front());
            draws.pop_front();
        });
        // Each table answers the mask it was given as the id.
        fakes.fake("actor_pick_anim_from_table").args({"actor", "", "table", "mask"}).then(
            [](uint8_t*, kalvo_context* x) { kalvo::set_result_u32(x, static_cast<uint32_t>(x->r7)); });
        // A negative variant stands for an animation without a usable variant and makes the caller
        // fall back.
        fakes.fake("actor_choose_anim_variant").args({"actor", "id", "avoid"}).then([this](uint8_t*, kalvo_context* x) {
            kalvo::set_result_s32(x, variant);
        });
        // The mode-0 choosers: heavy, hard, base and alternate hit animations.
        fakes.fake("func_002435A8").returns(4000);
        // Distinct ids, so the returned animation tells which chooser was asked.
        fakes.fake("func_002434D0").returns(3000);
        fakes.fake("func_00243320").returns(2000);
        fakes.fake("func_002433F8").returns(2500);
        fakes.fake("actor_stop_attached_sound").args({"actor"});
        fakes.fake("actor_return_to_pool").args({"actor"});
        fakes.fake("beh_pursue_step").args({"actor"});
    }
    size_t count(const char* name) const { return fakes.calls_of(name).size(); }
    // The three bytes belong to movement modes 0, 1 and 2 in that order.
    void slots(uint8_t s0, uint8_t s1, uint8_t s2) {
        for (uint32_t i = 0; i < 3; ++i) kalvo::write_u8(rdram, b + fg::slots + i, i == 0 ? s0 : i == 1 ? s1 : s2);
    }
    void set_state_byte(int8_t s) { kalvo::write_u8(rdram, b + bh::state, static_cast<uint8_t>(s)); }
    void set_anim(int16_t id) { kalvo::write_u16(rdram, b + bh::row_anim, static_cast<uint16_t>(id)); }
    void set_played(uint8_t n) { kalvo::write_u8(rdram, b + bh::play_count, n); }

    uint32_t a = 0, b = 0, c = 0, row = 0, waypoint = 0;
    Goal goal;
    int32_t action = 0, variant = 0;
    std::vector<int32_t> states;
    // Consumed from the front. Tests that script draws also check that none is left over, so too
    // few draws fail as well as too many.
    std::deque<uint32_t> draws;
};

// The target lies 0.25 off, inside the facing limit of 0.5, so an action is asked for. The walk
// state is entered first and the action replaces it within the same frame, which is why two states
// are recorded. A frame that enters an action makes no side step.
TEST_F(FighterStepsTest, FlyingModeEntersAWalkStateThatAnActionReplaces) {
    kalvo::write_u8(rdram, b + bh::movement_mode, 2);
    slots(3, 3, 3);
    const uint32_t t = level.alloc(ac::size);
    for (int32_t kind : {gl::path, gl::other}) {
        SCOPED_TRACE(kind);
        states.clear();
        goal = Goal{t, 0.25f, 5.0f, kind, 0.0f, 100.0f};
        action = 17;
        call(game::fighter_combat_step, {a, b});
        EXPECT_EQ(states, (std::vector<int32_t>{kind == gl::path ? 3 : 4, 17}));
        EXPECT_EQ(count("actor_random_side_step"), 0u);
    }
    EXPECT_EQ(flags(a) & ac::root_motion, ac::root_motion);
}

// With 12 in slot 0 an answer of 18 is dropped: no state, no side step. The answer stays 18 for
// the second frame, where 0.75 lies outside the facing limit of 0.5, so it is not asked for and
// the normal walk follows.
TEST_F(FighterStepsTest, SlotTwelveNeverEntersEighteen) {
    slots(12, 0, 0);
    const uint32_t t = level.alloc(ac::size);
    goal = Goal{t, 0.25f, 5.0f, gl::other, 0.0f, 100.0f};
    action = 18;
    call(game::fighter_combat_step, {a, b});
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(count("actor_random_side_step"), 0u) << "the frame ends without a side step";
    // Outside the facing angle no action is asked for and the walk goes on.
    goal.target_delta = 0.75f;
    call(game::fighter_combat_step, {a, b});
    EXPECT_EQ(states, std::vector<int32_t>{4});
    EXPECT_EQ(count("actor_random_side_step"), 1u);
}

// The reach counts as arrived: exactly 10.0 or 20.0 arrives, while 10.5 or 20.5 keeps walking. Bit
// 0x1 of the waypoint separates stopping there in state 12 from moving on to the next one. The
// flags of 0x2 in the first row show that other bits do not stop the actor.
TEST_F(FighterStepsTest, ArrivalByRouteGoalKind) {
    struct Case {
        const char* what;
        int32_t kind;
        float distance;
        uint16_t waypoint_flags;
        std::vector<int32_t> states;
        size_t advanced, side_steps;
    } cases[] = {
        {"waypoint, bit 0x1 clear: advance only", gl::path, 10.0f, 0x2, {}, 1, 0},
        {"waypoint, bit 0x1 set: 12", gl::path, 10.0f, 0x1, {12}, 0, 1},
        {"cover actor: 14", gl::cover, 10.0f, 0, {14}, 0, 1},
        {"other goal: 11", gl::other, 20.0f, 0, {11}, 0, 1},
        {"waypoint farther: 3", gl::path, 10.5f, 0, {3}, 0, 1},
        {"other goal farther: 4", gl::other, 20.5f, 0, {4}, 0, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SetUp();
        kalvo::write_u16(rdram, waypoint + 0x14, k.waypoint_flags);
        // No target, so the outcome rests on the route half alone.
        goal = Goal{0, 0.0f, 0.0f, k.kind, 0.0f, k.distance};
        call(game::fighter_combat_step, {a, b});
        EXPECT_EQ(states, k.states);
        EXPECT_EQ(count("path_waypoint_advance"), k.advanced);
        EXPECT_EQ(count("actor_random_side_step"), k.side_steps);
    }
}

// A negative delta is measured against 1.0 and a positive one against 2.0, both exclusive. The
// pair 1.5 and -1.5 would give the opposite states if the two thresholds were exchanged. The route
// distance of 50 is past every reach, so no arrival interferes.
TEST_F(FighterStepsTest, TurningOnTheSpotPastEitherThreshold) {
    struct Case {
        float delta;
        int32_t state;
    } cases[] = {{-1.0f, 4}, {-1.01f, 6}, {2.0f, 4}, {2.01f, 6}, {1.5f, 4}, {-1.5f, 6}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.delta);
        SetUp();
        goal = Goal{0, 0.0f, 0.0f, gl::other, k.delta, 50.0f};
        call(game::fighter_combat_step, {a, b});
        EXPECT_EQ(states, std::vector<int32_t>{k.state});
        const auto turns = fakes.calls_of("actor_turn_toward");
        ASSERT_EQ(turns.size(), 1u);
        // Recorded arguments are raw register words, so the floats are compared by their bit
        // patterns.
        EXPECT_EQ(turns[0].a[2], fbits(0.125f));
        EXPECT_EQ(turns[0].a[3], fbits(k.delta));
    }
    // In state 6 before a play-through the walk state stays.
    SetUp();
    set_state_byte(6);
    goal = Goal{0, 0.0f, 0.0f, gl::other, 0.0f, 50.0f};
    call(game::fighter_combat_step, {a, b});
    EXPECT_TRUE(states.empty());
    // Entering no state does not cut the frame short: the side step still follows.
    EXPECT_EQ(count("actor_random_side_step"), 1u);
}

// The play count needed is 2.0 + 1.0 x (128 / 64) = 4. Counts 0 to 3 keep firing and 4 is the
// first that ends the burst in state 11.
TEST_F(FighterStepsTest, BurstCountFromSkill) {
    level.set_f32(0x800A8BA8, 2.0f);
    level.set_f32(0x800A8BA4, 1.0f);
    level.set_f32(0x800A8BA0, 1.0f / 64.0f);
    kalvo::write_u8(rdram, b + bh::skill, 128);
    set_anim(4520);
    for (uint8_t played = 0; played <= 4; ++played) {
        SCOPED_TRACE(int(played));
        states.clear();
        set_played(played);
        call(game::fighter_aim_step, {a, b});
        if (played < 4) EXPECT_TRUE(states.empty());
        else EXPECT_EQ(states, std::vector<int32_t>{11});
    }
}

// Two things are needed for the reaction: the connected bit and a class record that enables it for
// the current mode. The second half leaves the class field clear and must fall through to the
// normal end of the burst.
TEST_F(FighterStepsTest, ConnectedAttackReacts) {
    slots(3, 0, 0);
    kalvo::write_u16(rdram, c + 0x68, 0x1);  // the special field of mode 0
    level.set_u32(b + bh::flags, fg::connected);
    set_anim(4520);
    call(game::fighter_aim_step, {a, b});
    EXPECT_EQ(states, std::vector<int32_t>{20});
    // The bit is still set after the reaction, so this step does not use it up.
    EXPECT_EQ(word(b + bh::flags) & fg::connected, fg::connected);
    // The step marks the new state as already entered and copies the row's speed itself.
    EXPECT_EQ(byte(b + bh::entered_state), 20);
    EXPECT_EQ(f32(b + bh::row_anim_speed), 1.75f);
    EXPECT_EQ(count("actor_random_side_step"), 1u);
    // Without an enabled mode the burst goes on.
    SetUp();
    slots(3, 0, 0);
    level.set_u32(b + bh::flags, fg::connected);
    set_anim(4520);
    set_played(9);
    call(game::fighter_aim_step, {a, b});
    EXPECT_EQ(states, std::vector<int32_t>{11});
}

// The animation id decides whether a shot was fired: 4400 and 4554 count, 4300 does not. Without a
// shot the step goes to 11 whatever the timer says. After a shot the timer decides between 21 and
// another round.
TEST_F(FighterStepsTest, FireStepEntersTwentyOneOnlyAfterAShot) {
    struct Case {
        const char* what;
        int16_t anim;
        float timer;
        int32_t state;  // -1 none
        // 0 means untouched. 0xFF matches none of the states used here, so the running state
        // counts as not yet entered and starts over.
        uint8_t entered;
    } cases[] = {
        {"shot, timer out: 21", 4400, 0.5f, 21, 0},
        {"no shot: 11", 4300, 0.5f, 11, 0},
        {"no shot, time left: 11", 4300, 5.0f, 11, 0},
        {"shot, time left: again", 4554, 5.0f, -1, 0xFF},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SetUp();
        set_anim(k.anim);
        set_played(1);
        level.set_f32(b + fg::step_timer, k.timer);
        call(game::fighter_fire_step, {a, b});
        if (k.state < 0) EXPECT_TRUE(states.empty());
        else EXPECT_EQ(states, std::vector<int32_t>{k.state});
        EXPECT_EQ(byte(b + bh::entered_state), k.entered);
        // The connected bit goes together with state 21; the other ways out leave it clear.
        EXPECT_EQ(word(b + bh::flags) & fg::connected, 0u + (k.state == 21 ? fg::connected : 0));
        EXPECT_EQ(flags(a) & ac::root_motion, k.state < 0 ? 0u : ac::root_motion);
    }
}

// Two masks of the waypoint, each with its own table. As the faked table answers with the mask,
// the returned id shows which one was taken. A random draw is made just when both masks are set:
// 500 takes the second, 1501, which is 501 past a thousand, takes the first.
TEST_F(FighterStepsTest, PathAnimationFromTheWaypointsMasks) {
    struct Case {
        uint16_t mask_a, mask_b;
        std::deque<uint32_t> draws;
        int32_t id;
    } cases[] = {{0, 0, {}, 0}, {0, 7, {}, 7}, {9, 0, {}, 9}, {9, 7, {500}, 7}, {9, 7, {1501}, 9}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.mask_a << " " << k.mask_b);
        SetUp();
        kalvo::write_u16(rdram, waypoint + 0x16, k.mask_a);
        kalvo::write_u16(rdram, waypoint + 0x18, k.mask_b);
        kalvo::write_u8(rdram, b + bh::movement_mode, 1);
        // A copy, so the pops do not eat into the table.
        draws = k.draws;
        EXPECT_EQ(static_cast<int32_t>(call(game::fighter_path_anim, {a, b}).v0), k.id);
        EXPECT_TRUE(draws.empty());
        for (const auto& p : fakes.calls_of("actor_pick_anim_from_table"))
            EXPECT_EQ(p.a[2], p.a[3] == k.mask_a ? 0x800AE5A0u : 0x800AE630u);
    }
}

// The request bits form a ladder: 0x400000 heavy, 0x100000 hard, 0x80000 base. A stage is passed
// over when its class field is clear or no variant exists, and the request bit is lowered to the
// stage really used. Without a request the current animation decides: up to 2024 the alternate
// one, from 2025 the base.
TEST_F(FighterStepsTest, HitAnimationFallsBackByStage) {
    struct Case {
        const char* what;
        uint32_t request;
        uint16_t heavy, hard, hit;
        int32_t variant;
        int16_t current;
        int32_t id;
        uint32_t request_after;
    } cases[] = {
        {"heavy with its field", 0x400000, 1, 1, 1, 0, 0, 4000, 0x400000},
        {"heavy without field: hard", 0x400000, 0, 1, 1, 0, 0, 3000, 0x100000},
        {"heavy, no field anywhere: base", 0x400000, 0, 0, 0, 0, 0, 2000, 0x80000},
        {"hard without a variant: base", 0x100000, 1, 1, 0, -1, 0, 2000, 0x80000},
        {"no request, in the hit range: alternate", 0, 1, 1, 1, 0, 2024, 2500, 0},
        {"no request, past the hit range: base", 0, 1, 1, 1, 0, 2025, 2000, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SetUp();
        kalvo::write_u16(rdram, c + 0x70, k.heavy);
        kalvo::write_u16(rdram, c + 0x6E, k.hard);
        kalvo::write_u16(rdram, c + 0x6C, k.hit);
        variant = k.variant;
        set_anim(k.current);
        level.set_u32(b + bh::flags, k.request | 0x1);
        EXPECT_EQ(static_cast<int32_t>(call(game::fighter_hit_anim, {a, b}).v0), k.id);
        // Bit 0x1 is no request bit and has to survive the change.
        EXPECT_EQ(word(b + bh::flags), k.request_after | 0x1);
    }
    SetUp();
    // The first word of the class record is the class number.
    level.set_u32(c, 5);
    EXPECT_EQ(call(game::fighter_hit_anim, {a, b}).v0, 0u) << "classes 1 and 12 only";
}

TEST_F(FighterStepsTest, CorpseSquashCompoundsThenLeavesThePool) {
    level.set_f32(0x800A8BBC, 3.0f);    // removal time
    level.set_f32(0x800A8BC0, 0.5f);    // last squash
    level.set_f32(0x800A8BC4, 0.125f);  // squash per unit of time
    level.set_f32(0x800A8BC8, 1.0f);
    level.set_floats(a + ac::scale, {1.0f, 1.0f, 1.0f});
    set_flags(a, ac::active | ac::state_changed | ac::pooled);
    kalvo::write_u16(rdram, a + ac::attach_mask, 0x3);
    level.set_f32(b + bh::state_time, 2.0f);
    call(game::fighter_corpse_step, {a, b});
    call(game::fighter_corpse_step, {a, b});
    // 1.25 twice on x and z, 0.75 twice on y.
    EXPECT_VEC_EQ(vec(a + ac::scale), 1.5625, 0.5625, 1.5625);
    EXPECT_EQ(count("actor_return_to_pool"), 0u);
    // Bit 0x2 of the attach mask is dropped and the other bit kept.
    EXPECT_EQ(u16(a + ac::attach_mask), 0x1);
    level.set_f32(b + bh::state_time, 3.5f);
    call(game::fighter_corpse_step, {a, b});
    EXPECT_EQ(count("actor_return_to_pool"), 1u);
    EXPECT_EQ(flags(a), ac::pooled);
    // Past the removal time the fixed 0.5 applies. The running formula would have given 1.0 -
    // 0.125 x 3.5 = 0.5625 as the factor.
    EXPECT_EQ(f32(a + ac::scale + 4), 0.5625f * 0.5f);
}

}  // namespace
}  // namespace actor_test

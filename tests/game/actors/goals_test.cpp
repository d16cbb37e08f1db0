// An AI actor's goals and steering: the goal-kind rules in their order, the two
// goals the drive fills (choices faked), the yaw convention and the rate-limited
// turn, steering by probe moves (the probe move faked to block the first k), and
// whether an armed actor aims past the actor's left or right.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "actor_fixture.h"
#include "actors/actors.h"

namespace actor_test {
namespace {

namespace ac = game::actor;
namespace bh = game::behaviour;
namespace gl = game::goal;
constexpr float pi = std::numbers::pi_v<float>;

class GoalsTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        a = level.alloc(ac::size);
        b = a + ac::behaviour;
        goal = level.alloc(gl::record_size);
        level.set_f32(frame_time_factor, 1.0f);
        level.set_f32(0x800A89EC, 1.0f);
        level.set_f32(0x800A89F0, -1.0f);
        level.set_f32(0x800A89A8, 1.0f);
        level.set_f32(0x800A89AC, -1.0f);
        kalvo::write_u16(rdram, b + bh::health, 100);
        // Out of the actor's frame slot unless a test puts it there.
        level.set_u32(0x800C3994, 7);
        if (!first_set_up()) return;
        fakes.fake("actor_radius").returns_f0(1.0f);
        fakes.fake("actor_depth").returns_f0(1.0f);
        fakes.fake("actor_choose_target").args({"a", "b", "seek", "route"}).then([this](uint8_t*, kalvo_context* ctx) {
            kalvo::set_result_u32(ctx, chosen_target);
        });
        fakes.fake("actor_route_to_goal").args({"a", "b", "goal", "keep"}).returns(1);
        fakes.fake("path_waypoint_point").args({"follower"}).then([this](uint8_t*, kalvo_context* ctx) {
            kalvo::set_result_u32(ctx, waypoint);
        });
    }
    uint32_t with_class(uint32_t id) {
        const uint32_t r = level.alloc(ac::size);
        level.set_class(r, level.class_record(id));
        return r;
    }
    int32_t kind(uint32_t g) { return static_cast<int32_t>(call(game::actor_goal_kind, {a, b, g}).v0); }
    float yaw_to(float x, float y, float z) {
        return call(game::actor_yaw_delta_to_point, {a, fbits(x), fbits(y), fbits(z)}).f0;
    }

    uint32_t a = 0, b = 0, goal = 0, waypoint = 0, chosen_target = 0;
};

TEST_F(GoalsTest, GoalKindRulesInOrder) {
    const uint32_t companion = with_class(1), class5 = with_class(5), cover = with_class(1), other = with_class(1);
    kalvo::write_u16(rdram, cover + ac::type_code, 4300);
    level.set_u32(b + bh::owner, companion);
    level.set_class(a, level.class_record(1));
    struct Case {
        const char* what;
        uint16_t health;
        int8_t set;
        int8_t state;
        uint32_t cls;
        uint32_t second;
        uint8_t follow;
        uint32_t g;
        int32_t kind;
    } cases[] = {
        {"health 0", 0, 0, 0, 1, 0, 0, other, 5},
        {"roaming in state 3", 100, 10, 3, 1, 0, 0, other, 6},
        {"roaming in state 7: the next rule", 100, 10, 7, 1, 0, 0, other, 0},
        {"class 12 wandering", 100, 0, 0, 12, 0x80, 0, other, 6},
        {"class 1 with the bit", 100, 0, 0, 1, 0x80, 0, other, 0},
        {"companion", 100, 0, 0, 1, 0, 0, companion, 1},
        {"class 5", 100, 0, 0, 1, 0, 0, class5, 4},
        {"type 4300", 100, 0, 0, 1, 0, 0, cover, 7},
        {"other", 100, 0, 0, 1, 0, 0, other, 0},
        {"none, follower on", 100, 0, 0, 1, 0, 2, 0, 3},
        {"none", 100, 0, 0, 1, 0, 0, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kalvo::write_u16(rdram, b + bh::health, c.health);
        kalvo::write_u8(rdram, b + bh::mode, static_cast<uint8_t>(c.set));
        kalvo::write_u8(rdram, b + bh::state, static_cast<uint8_t>(c.state));
        level.set_u32(word(a + ac::class_record), c.cls);
        level.set_u32(b + bh::second_flags, c.second);
        kalvo::write_u8(rdram, b + bh::path, c.follow);
        EXPECT_EQ(kind(c.g), c.kind);
    }
}

TEST_F(GoalsTest, YawConventionAndTurning) {
    EXPECT_NEAR(yaw_to(0, 0, -10), 0.0f, 1e-3);
    EXPECT_NEAR(yaw_to(10, 0, 0), -pi / 2, 2e-3);
    EXPECT_NEAR(yaw_to(-10, 0, 0), pi / 2, 2e-3);
    EXPECT_NEAR(yaw_to(0, 0, 10), -pi, 1e-3);
    EXPECT_EQ(yaw_to(0, 5, 0), 0.0f);
    // Turned a quarter to the left, the point ahead on -x is straight ahead.
    level.set_f32(a + ac::heading, pi / 2);
    EXPECT_NEAR(yaw_to(-10, 0, 0), 0.0f, 2e-3);

    struct Case {
        float yaw, rate, delta, frame, turned;
    } cases[] = {
        {0.0f, 2.0f, 0.5f, 1.0f, 0.5f},  {0.0f, 2.0f, 0.5f, 0.5f, 0.25f},  {0.0f, 2.0f, 3.0f, 0.5f, 1.0f},
        {0.0f, 2.0f, -0.1f, 2.0f, -0.1f}, {0.0f, 0.2f, -1.0f, 1.0f, -0.2f},
    };
    for (const Case& c : cases) {
        level.set_f32(a + ac::heading, c.yaw);
        level.set_f32(frame_time_factor, c.frame);
        call(game::actor_turn_toward, {a, 0, fbits(c.rate), fbits(c.delta)});
        EXPECT_FLOAT_EQ(f32(a + ac::heading), c.yaw + c.turned) << c.delta << " at " << c.frame;
    }
    level.set_f32(a + ac::heading, 3.0f);
    call(game::actor_add_yaw, {a, fbits(0.5f)});
    EXPECT_FLOAT_EQ(f32(a + ac::heading), 3.5f - 2 * pi);

    level.set_position(a, 1, 2, 3);
    level.set_f32(a + ac::lift, 1.0f);
    EXPECT_EQ(call(game::actor_dist2_to_target, {a, fbits(2), fbits(5), fbits(3)}).f0, 1.0f + 4.0f);
    EXPECT_EQ(call(game::actor_dist2_xz, {a, fbits(2), fbits(50), fbits(5)}).f0, 1.0f + 4.0f);
}

TEST_F(GoalsTest, TargetGoals) {
    // Without the target flag: kind 2 at the actor's own spot, all offsets 0.
    level.set_position(a, 4, 5, 6);
    for (uint32_t i = 0; i < gl::size; i += 4) level.set_u32(goal + i, 0xDEADBEEF);
    fh_test::GameCaller caller(rdram);
    caller.call(game::actor_drive_movement, {a, b, goal, 0, 0});
    EXPECT_EQ(word(goal + gl::kind), 2u);
    EXPECT_EQ(word(goal + gl::actor), 0u);
    EXPECT_EQ(f32(goal + gl::yaw_delta), 0.0f);
    EXPECT_VEC_EQ(vec(goal + gl::point), 4, 5, 6);
    EXPECT_VEC_EQ(vec(goal + gl::offset), 0, 0, 0);
    EXPECT_EQ(f32(goal + gl::distance), 0.0f);
    EXPECT_VEC_EQ(vec(goal + gl::flat_point), 4, 0, 6);
    EXPECT_VEC_EQ(vec(goal + gl::flat_offset), 0, 0, 0);
    EXPECT_EQ(f32(goal + gl::flat_distance), 0.0f);
    EXPECT_TRUE(fakes.calls_of("actor_choose_target").empty());

    // Kind 2: the home point, the home heading less the yaw, wrapped.
    level.set_position(a, 0, 0, 0);
    level.set_f32(a + ac::heading, -3.0f);
    level.set_floats(b + bh::floor_point, {0, 0, -8});
    level.set_f32(b + bh::heading_84, 3.0f);
    call(game::actor_target_goal, {a, b, 0, goal});
    EXPECT_EQ(word(goal + gl::kind), 2u);
    EXPECT_VEC_EQ(vec(goal + gl::point), 0, 0, -8);
    EXPECT_FLOAT_EQ(f32(goal + gl::yaw_delta), 6.0f - 2 * pi);
    EXPECT_EQ(f32(goal + gl::distance), 8.0f);

    // In its frame slot the actor chooses its target; with the keep bit it does not.
    const uint32_t t = with_class(1);
    level.set_position(t, 10, 0, 0);
    level.set_f32(a + ac::heading, 0.0f);
    chosen_target = t;
    kalvo::write_u8(rdram, b + bh::frame_slot, 7);
    call(game::actor_target_goal, {a, b, 0, goal});
    EXPECT_EQ(word(b + bh::target), t);
    const auto chosen = fakes.calls_of("actor_choose_target");
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].a[2], 1u);
    EXPECT_EQ(chosen[0].a[3], 0u);
    EXPECT_EQ(word(goal + gl::kind), 0u);
    EXPECT_EQ(word(goal + gl::actor), t);
    EXPECT_NEAR(f32(goal + gl::yaw_delta), -pi / 2, 2e-3);
    level.set_u32(b + bh::flags, bh::keep_target);
    call(game::actor_target_goal, {a, b, 0, goal});
    EXPECT_EQ(fakes.calls_of("actor_choose_target").size(), 1u);

    // Health 0 with a target: kind 5, still at the target's position.
    kalvo::write_u16(rdram, b + bh::health, 0);
    call(game::actor_target_goal, {a, b, 0, goal});
    EXPECT_EQ(word(goal + gl::kind), 5u);
    EXPECT_VEC_EQ(vec(goal + gl::point), 10, 0, 0);

    // A path: the waypoint, its fixed heading when it holds the follower; a path
    // without a waypoint gives the home goal instead of reading address 0.
    kalvo::write_u16(rdram, b + bh::health, 100);
    level.set_u32(b + bh::target, 0);
    kalvo::write_u8(rdram, b + bh::path, 2);
    waypoint = level.alloc(0x1C);
    level.set_floats(waypoint, {0, 0, -3, 0, 1.0f});
    kalvo::write_u16(rdram, waypoint + 0x14, 1);
    call(game::actor_target_goal, {a, b, 0, goal});
    EXPECT_EQ(word(goal + gl::kind), 3u);
    EXPECT_VEC_EQ(vec(goal + gl::point), 0, 0, -3);
    EXPECT_EQ(f32(goal + gl::yaw_delta), 1.0f);
    waypoint = 0;
    call(game::actor_target_goal, {a, b, 0, goal});
    EXPECT_EQ(word(goal + gl::kind), 2u);
    EXPECT_VEC_EQ(vec(goal + gl::point), 0, 0, -8);
}

TEST_F(GoalsTest, RouteGoals) {
    level.set_class(a, level.class_record(3));
    const uint32_t r = with_class(1);
    level.set_position(r, 0, 0, -10);
    level.set_u32(b + bh::route_goal, r);
    level.set_floats(b + bh::goal_offset, {0, 0, 2});
    kalvo::write_u8(rdram, b + bh::path, 1);
    // The route heading steers: with no obstacle the straight turn toward the
    // probe ahead along the heading, here pi (the probe is behind).
    fakes.fake("actor_move_by_class_profile").returns(0);
    level.set_f32(b + bh::route_heading, 0.0f);
    call(game::actor_route_goal, {a, b, 0, goal + gl::route});
    const uint32_t g = goal + gl::route;
    EXPECT_EQ(word(g + gl::kind), 0u);
    EXPECT_EQ(word(g + gl::actor), r);
    // -10 + 2, pulled toward the actor by both radii (2).
    EXPECT_NEAR(f32(g + gl::point + 8), -6.0f, 1e-5);
    EXPECT_NEAR(f32(g + gl::point), 0.0f, 1e-2);
    EXPECT_NEAR(std::fabs(f32(g + gl::yaw_delta)), pi, 1e-3);
    EXPECT_EQ(byte(b + bh::path), 2);
    kalvo::write_u8(rdram, b + bh::path, 3);
    call(game::actor_route_goal, {a, b, 0, goal + gl::route});
    EXPECT_EQ(byte(b + bh::path), 4);
    // Type 2004 is not pulled.
    kalvo::write_u16(rdram, a + ac::type_code, 2004);
    call(game::actor_route_goal, {a, b, 0, goal + gl::route});
    EXPECT_NEAR(f32(g + gl::point + 8), -8.0f, 1e-5);

    // Re-planning: in the slot the chooser picks the route goal (route flag);
    // with the keep bit the route to the present goal is searched instead.
    kalvo::write_u8(rdram, b + bh::frame_slot, 7);
    fakes.clear_calls();
    call(game::actor_route_goal, {a, b, 0, goal + gl::route});
    auto chosen = fakes.calls_of("actor_choose_target");
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].a[2], 0u);
    EXPECT_EQ(chosen[0].a[3], 1u);
    EXPECT_EQ(word(b + bh::route_goal), 0u);
    EXPECT_EQ(word(g + gl::kind), 2u) << "no route goal: home";
    level.set_u32(b + bh::route_goal, r);
    level.set_u32(b + bh::flags, bh::keep_route_goal | bh::replan_route);
    kalvo::write_u8(rdram, b + bh::frame_slot, 0);
    fakes.clear_calls();
    call(game::actor_route_goal, {a, b, 0, goal + gl::route});
    EXPECT_TRUE(fakes.calls_of("actor_choose_target").empty());
    const auto routed = fakes.calls_of("actor_route_to_goal");
    ASSERT_EQ(routed.size(), 1u);
    EXPECT_EQ(routed[0].a[2], r);
    EXPECT_EQ(word(b + bh::flags), bh::keep_route_goal) << "the re-plan request is cleared";
}

TEST_F(GoalsTest, SteeringAroundBlockedProbes) {
    level.set_floats(0x800A89B0, {0.25f, 0.0f, 0.01f, -0.01f});  // step, bias, inc, dec
    level.set_f32(a + ac::heading, 0.0f);
    static int blocked;
    static int probes;
    fakes.fake("actor_move_by_class_profile").then([](uint8_t*, kalvo_context* ctx) {
        kalvo::set_result_u32(ctx, probes++ < blocked ? 1 : 0);
    });
    const float straight = -pi / 2;  // the probe at +x
    auto steer = [&](uint32_t flags) {
        set_flags(a, flags);
        fh_test::GameCaller caller(rdram);
        return caller.call(game::actor_steer_around, {a, fbits(10), 0, 0, 0, fbits(2.0f)}).f0;
    };
    struct Case {
        int blocked;
        float delta;
        int probes;
    } cases[] = {
        {0, straight, 1},
        {1, straight - 0.25f - 0.01f, 2},
        {2, straight + 0.25f + 0.01f, 3},
        {3, straight - 0.5f - 0.01f, 4},
        {11, straight, 11},
    };
    for (const Case& c : cases) {
        blocked = c.blocked;
        probes = 0;
        EXPECT_NEAR(steer(ac::posed), c.delta, 2e-3) << c.blocked;
        EXPECT_EQ(probes, c.probes);
    }
    // Without obstacle avoidance no probe is made.
    blocked = 100;
    probes = 0;
    EXPECT_NEAR(steer(0), straight, 2e-3);
    EXPECT_EQ(probes, 0);
}

TEST_F(GoalsTest, ThreatSide) {
    level.set_floats(0x800A89C0, {0.5f, 1.0f, -1.0f});
    level.set_floats(0x800A89DC, {0.0f, 0.0f, 1.0f, 1.0f});
    fakes.fake("actor_height").returns_f0(1.0f);
    auto side = [&](uint32_t o) {
        return static_cast<int32_t>(call(game::actor_threat_side, {a, b, o, fbits(pi)}).v0);
    };
    EXPECT_EQ(side(0), 0);
    // An unarmed character: no ammunition.
    const uint32_t ch = level.alloc(5568), body = ch;
    set_flags(body, ac::character_body);
    level.set_u32(body + 0x1CC, ch);
    level.set_u32(ch + 0xB0C, 0x2000);
    level.set_position(body, 1, 0, 10);
    fakes.fake("player_weapon_ammo").returns(0);
    EXPECT_EQ(side(body), 0);
    // A class-1 actor below animation 4300 is unarmed; at 4300 it aims, and the
    // side flips with the side it stands on.
    const uint32_t o = with_class(1);
    kalvo::write_u16(rdram, o + ac::behaviour + bh::row_anim, 4299);
    level.set_position(o, 1, 0, 10);
    EXPECT_EQ(side(o), 0);
    kalvo::write_u16(rdram, o + ac::behaviour + bh::row_anim, 4300);
    // Its aim: the heading as a half-angle turn, no body tilt.
    level.set_floats(0x800A7BB8, {0.0f, 0.5f});
    level.set_floats(o + ac::body_tilt, {0, 0, 0, 1});
    const int32_t right = side(o);
    level.set_position(o, -1, 0, 10);
    const int32_t left = side(o);
    EXPECT_NE(right, 0);
    EXPECT_EQ(left, -right);
}

}  // namespace
}  // namespace actor_test

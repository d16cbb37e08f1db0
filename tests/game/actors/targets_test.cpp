// Target and route-goal choice on a level-builder world: objectives walked
// downward by number, the route search faked (its answers scripted, its word
// checked), candidates rejected for the call or skipped for sight, the aiming
// cone and the alert, the wander draws and the pause; and the line of sight with
// the collision move faked.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <numbers>
#include <vector>

#include "actor_fixture.h"
#include "actors/actors.h"

namespace actor_test {
namespace {

namespace ac = game::actor;
namespace bh = game::behaviour;
constexpr uint32_t objective_list = 0x800C2B78, level_word = 0x800C42FC, route_word = 0x800AE4F8;

class TargetsTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        routes.clear();
        floats.clear();
        draws.clear();
        searches.clear();
        sight_blocked.clear();
        level.actors(4);
        a = level.actor(0);
        b = a + ac::behaviour;
        level.set_u32(0x800C3994, 0);
        kalvo::write_u16(rdram, b + bh::health, 100);
        if (!first_set_up()) return;
        fakes.fake("floor_route_next_point")
            .args({"actor", "x", "y", "z"})
            .stack(0x10, "region")
            .stack(0x14, "parameter")
            .stack(0x18, "out")
            .stack(0x1C, "keep")
            .then([this](uint8_t* rdram, kalvo_context* ctx) {
                searches.push_back(kalvo::read_u32(rdram, route_word));
                const bool found = !routes.empty() && routes.front();
                if (!routes.empty()) routes.pop_front();
                const uint32_t out = kalvo::arg_u32(rdram, ctx, 6);
                kalvo::write_f32(rdram, out, 10.0f);
                kalvo::write_f32(rdram, out + 4, 0.0f);
                kalvo::write_f32(rdram, out + 8, 0.0f);
                kalvo::set_result_u32(ctx, found ? 1 : 0);
            });
        fakes.fake("player_find_nearest_alive").returns(0);
        fakes.fake("world_find_nearest_class5").then([this](uint8_t*, kalvo_context* ctx) {
            kalvo::set_result_u32(ctx, nearest5);
        });
        fakes.fake("actor_has_line_of_sight").args({"a", "", "c"}).then([this](uint8_t*, kalvo_context* ctx) {
            bool blocked = !sight_blocked.empty() && sight_blocked.front();
            if (!sight_blocked.empty()) sight_blocked.pop_front();
            kalvo::set_result_u32(ctx, blocked ? 1 : 0);
        });
        fakes.fake("actor_in_aim_cone").then([this](uint8_t*, kalvo_context* ctx) {
            kalvo::set_result_u32(ctx, in_cone ? 1 : 0);
        });
        fakes.fake("actor_raise_alert_to_tier").args({"", "b", "point", "tier"});
        fakes.fake("actor_set_state").args({"", "", "state"});
        fakes.fake("rand_float_range").then([this](uint8_t*, kalvo_context* ctx) {
            ASSERT_FALSE(floats.empty()) << "an unexpected float draw";
            ctx->f0.fl = floats.front();
            floats.pop_front();
        });
        fakes.fake("rand_next").then([this](uint8_t*, kalvo_context* ctx) {
            ASSERT_FALSE(draws.empty()) << "an unexpected draw";
            kalvo::set_result_u32(ctx, draws.front());
            draws.pop_front();
        });
        fakes.fake("world_find_floor_tri").returns(0);
        fakes.fake("class_flags_0010").then([this](uint8_t*, kalvo_context* ctx) {
            kalvo::set_result_u32(ctx, tethered ? 1 : 0);
        });
        fakes.fake("class_extra_param").returns_f0(1.0f);
        fakes.fake("heap_free").args({"", "block"});
    }
    uint32_t choose(uint32_t seek, uint32_t route) {
        return call(game::actor_choose_target, {a, b, seek, route}).v0;
    }
    uint32_t objective(int16_t number, uint32_t slot, float x) {
        const uint32_t o = level.alloc(ac::size);
        level.set_class(o, level.class_record(13, number));
        level.set_position(o, x, 0, 0);
        level.set_u32(objective_list + 4 * slot, o);
        return o;
    }
    uint32_t actor_of(uint32_t i, uint32_t cls, float x) {
        const uint32_t r = level.actor(i);
        level.set_class(r, level.class_record(cls));
        level.set_position(r, x, 0, 0);
        return r;
    }

    uint32_t a = 0, b = 0, nearest5 = 0;
    bool in_cone = true, tethered = false;
    std::deque<bool> routes, sight_blocked;
    std::deque<float> floats;
    std::deque<uint32_t> draws;
    std::vector<uint32_t> searches;  // the route word as each search began
};

TEST_F(TargetsTest, ObjectivesWalkDownward) {
    level.set_class(a, level.class_record(12));
    const uint32_t o3 = objective(3, 0, 5.0f);
    objective(5, 1, 1.0f);
    level.set_u32(b + bh::top_objective, 4);
    level.set_u32(b + bh::next_objective, 0);
    level.set_f32(0x800A8934, 0.25f);
    routes = {true, true};
    EXPECT_EQ(choose(0, 1), o3);
    EXPECT_EQ(word(b + bh::top_objective), 3u);
    EXPECT_EQ(word(b + bh::next_objective), 0u);
    // Searched twice (the test, then kept), the word set during each search only.
    const auto searched = fakes.calls_of("floor_route_next_point");
    ASSERT_EQ(searched.size(), 2u);
    EXPECT_EQ(std::bit_cast<float>(searched[0].a[1]), 5.0f) << "toward objective 3";
    EXPECT_EQ(kalvo::read_u32(rdram, searched[0].sp + 0x14), 0u) << "no state row: route parameter 0";
    EXPECT_EQ(searches, (std::vector<uint32_t>{1, 1}));
    EXPECT_EQ(word(route_word), 0u);
    EXPECT_EQ(kalvo::read_u32(rdram, searched[1].sp + 0x1C), 1u) << "the second search keeps its route";
    // The heading to the next point (+x from the origin) plus the offset.
    EXPECT_NEAR(f32(b + bh::route_heading), -std::numbers::pi / 2 + 0.25, 2e-3);

    // In the level whose word is 500 the objective list is not read.
    SetUp();
    level.set_class(a, level.class_record(12));
    objective(3, 0, 5.0f);
    level.set_u32(b + bh::top_objective, 4);
    level.set_u32(level_word, 500);
    routes = {true};
    EXPECT_EQ(choose(0, 1), 0u);
}

TEST_F(TargetsTest, RouteModeRejectionsAndHome) {
    // Class 1 in route mode with +0x33 = 0 rejects everything: no goal, the home
    // becomes its position and triangle.
    level.set_class(a, level.class_record(1));
    level.set_position(a, 3, 4, 5);
    level.set_u32(a + ac::floor_tri, 0x80123450);
    nearest5 = actor_of(1, 5, 10.0f);
    routes = {true, true};
    EXPECT_EQ(choose(0, 1), 0u);
    EXPECT_VEC_EQ(vec(b + bh::floor_point), 3, 4, 5);
    EXPECT_EQ(word(b + bh::floor_tri_a4), 0x80123450u);
    EXPECT_EQ(fakes.calls_of("floor_route_next_point").size(), 1u) << "only the default goal's search";

    // A failed route rejects only within the call: the second candidate is routed.
    SetUp();
    level.set_class(a, level.class_record(1));
    kalvo::write_u8(rdram, b + bh::permissions, 1);
    nearest5 = actor_of(1, 5, 2.0f);
    const uint32_t companion = actor_of(2, 1, 6.0f);
    level.set_u32(b + bh::owner, companion);
    routes = {false, true};
    EXPECT_EQ(choose(0, 1), companion);
    routes = {true};
    EXPECT_EQ(choose(0, 1), nearest5) << "the next call takes the nearer one again";

    // The route parameter of the current row; 0 without one.
    const uint32_t row = level.alloc(32);
    level.set_u32(row + 0x0C, 77);
    level.set_u32(b + bh::state_row, row);
    fakes.clear_calls();
    routes = {true};
    choose(0, 1);
    EXPECT_EQ(kalvo::read_u32(rdram, fakes.calls_of("floor_route_next_point")[0].sp + 0x14), 77u);
}

TEST_F(TargetsTest, SeekModeSightConeAndAlert) {
    // A candidate blocked from sight is skipped, not rejected: the next call takes it.
    level.set_class(a, level.class_record(3));
    nearest5 = actor_of(1, 5, 2.0f);
    const uint32_t companion = actor_of(2, 1, 6.0f);
    level.set_u32(b + bh::owner, companion);
    sight_blocked = {true, false};
    EXPECT_EQ(choose(1, 0), companion);
    EXPECT_EQ(choose(1, 0), nearest5);
    EXPECT_TRUE(fakes.calls_of("actor_raise_alert_to_tier").empty()) << "other classes raise no alert";

    // Class 1 whose class needs the aiming cone: out of the cone only with +0x33,
    // and then without the alert; inside, with the alert at tier 3.
    SetUp();
    const uint32_t c = level.class_record(1, 0, 0x8000);
    level.set_class(a, c);
    nearest5 = actor_of(1, 5, 2.0f);
    in_cone = false;
    EXPECT_EQ(choose(1, 0), 0u);
    kalvo::write_u8(rdram, b + bh::permissions, 1);
    EXPECT_EQ(choose(1, 0), nearest5);
    EXPECT_TRUE(fakes.calls_of("actor_raise_alert_to_tier").empty());
    in_cone = true;
    EXPECT_EQ(choose(1, 0), nearest5);
    const auto alerts = fakes.calls_of("actor_raise_alert_to_tier");
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].a[1], b);
    EXPECT_EQ(alerts[0].a[2], nearest5 + ac::position);
    EXPECT_EQ(alerts[0].a[3], 3u);
    in_cone = true;
}

TEST_F(TargetsTest, WanderPointsAndPause) {
    // Class 12 asked to wander: three draws miss the floor, the last stays with
    // triangle 0.
    level.set_class(a, level.class_record(12));
    level.set_u32(b + bh::second_flags, 0x40);
    level.set_floats(0x800A8940, {-100.0f, 100.0f, 10.0f});
    floats = {1, -1, 2, -2, 3, -3};
    kalvo::write_u8(rdram, b + bh::path, 1);  // keeps the objectives and players out
    choose(0, 1);
    EXPECT_EQ(word(b + bh::second_flags), 0x80u);
    EXPECT_VEC_EQ(vec(b + bh::wander_point), 13, 0, -13);
    EXPECT_EQ(word(b + bh::wander_tri), 0u);
    EXPECT_TRUE(floats.empty());

    // A tethered roamer whose draws all fall outside falls back to home after 8.
    SetUp();
    level.set_class(a, level.class_record(3));
    kalvo::write_u8(rdram, b + bh::mode, 10);
    kalvo::write_u16(rdram, a + ac::type_code, 101);
    level.set_floats(b + bh::floor_point, {50, 0, 50});
    level.set_floats(0x800A8974, {-100.0f, 100.0f, 0.0f});
    level.set_f32(0x800A8990, 1.0f);
    level.set_f32(0x800A8994, 2.0f);
    tethered = true;
    floats = std::deque<float>(16, 5.0f);
    draws = {245};
    choose(1, 0);
    EXPECT_TRUE(floats.empty()) << "two draws, then seven more pairs";
    EXPECT_VEC_EQ(vec(b + bh::wander_point), 50, 0, 50);
    EXPECT_EQ(f32(b + bh::wander_timer), 5.0f + 2.0f);
    tethered = false;

    // Another roaming type: 15000 of 60000 pauses in state 11 for the drawn time.
    SetUp();
    level.set_class(a, level.class_record(3));
    kalvo::write_u8(rdram, b + bh::mode, 10);
    floats = {3.5f};
    draws = {15000};
    fakes.clear_calls();
    EXPECT_EQ(choose(1, 0), 0u);
    EXPECT_EQ(f32(b + bh::pause_time), 3.5f);
    EXPECT_EQ(f32(b + bh::wander_timer), 3.5f);
    const auto states = fakes.calls_of("actor_set_state");
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].a[2], 11u);
    // While the wander timer runs nothing is drawn.
    EXPECT_EQ(choose(1, 0), 0u);
}

TEST_F(TargetsTest, StoredRouteIsFreedOnlyWhenSet) {
    level.set_class(a, level.class_record(12));
    kalvo::write_u8(rdram, b + bh::path, 1);
    // A stored route without a route goal: freed, cleared, objectives reopened.
    level.set_u32(b + bh::route, 0x80234560);
    routes = {true};
    choose(0, 1);
    const auto freed = fakes.calls_of("heap_free");
    ASSERT_EQ(freed.size(), 1u);
    EXPECT_EQ(freed[0].a[1], 0x80234560u);
    EXPECT_EQ(word(b + bh::route), 0u);
    EXPECT_EQ(word(b + bh::top_objective), 0xFFu);
    // With a route goal the stored route is followed at once.
    const uint32_t g = actor_of(1, 13, 4.0f);
    level.set_u32(b + bh::route_goal, g);
    level.set_u32(b + bh::route, 0x80234560);
    routes = {true};
    EXPECT_EQ(choose(0, 1), g);
    EXPECT_EQ(kalvo::read_u32(rdram, fakes.calls_of("floor_route_next_point").back().sp + 0x1C), 1u);
}

TEST_F(TargetsTest, ProtectedActorsInLevel500StopAt112) {
    // Every candidate blocked from sight is tried once: the number of sight
    // tests is the number of candidates.
    constexpr uint32_t n = 115;
    level.actors(n + 1);
    a = level.actor(0);
    b = a + ac::behaviour;
    level.set_class(a, level.class_record(12));
    kalvo::write_u16(rdram, b + bh::health, 100);
    level.set_u32(level_word, 500);
    level.set_f32(0x800A8964, 0.5f);
    const uint32_t c1 = level.class_record(1);
    for (uint32_t i = 1; i <= n; ++i) {
        const uint32_t p = level.actor(i);
        level.set_class(p, c1);
        kalvo::write_u16(rdram, p + ac::type_code, 7300);
        kalvo::write_u16(rdram, p + ac::behaviour + bh::health, i == 1 ? 50 : 100);  // the first at half: not added
        kalvo::write_u16(rdram, p + ac::behaviour + bh::start_health, 100);
    }
    sight_blocked = std::deque<bool>(200, true);
    fakes.clear_calls();
    EXPECT_EQ(choose(1, 0), 0u);
    EXPECT_EQ(fakes.calls_of("actor_has_line_of_sight").size(), 112u);
    EXPECT_NE(fakes.calls_of("actor_has_line_of_sight")[0].a[2], level.actor(1));
}

// ---- the line of sight ---------------------------------------------------------------------

class SightTest : public ActorTest {};

TEST_F(SightTest, LineOfSightRestoresTheOther) {
    const uint32_t a = level.alloc(ac::size), c = level.alloc(ac::size);
    level.set_position(a, 0, 0, 0);
    for (uint32_t i = 0; i < 52; ++i) kalvo::write_u8(rdram, c + i, static_cast<uint8_t>(0x11 + i));
    std::vector<uint8_t> before(52);
    for (uint32_t i = 0; i < 52; ++i) before[i] = byte(c + i);
    static uint32_t hit_on;
    hit_on = 0;
    fakes.fake("actor_height").returns_f0(1.0f);
    auto scribble = [c](uint8_t* rdram, kalvo_context* ctx) {
        for (uint32_t i = 0; i < 52; ++i) kalvo::write_u8(rdram, c + i, 0xEE);
        kalvo::write_u32(rdram, 0x800EA4C8, hit_on);
        kalvo::set_result_u32(ctx, 1);
    };
    fakes.fake("coll_move").args({"mover", "x", "y", "z"}).stack(0x10, "query").then(scribble);
    EXPECT_NE(call(game::actor_has_line_of_sight, {a, 0, c}).v0, 0u);
    for (uint32_t i = 0; i < 52; ++i) EXPECT_EQ(byte(c + i), before[i]) << i;
    const auto moved = fakes.calls_of("coll_move");
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].a[0], c);
    EXPECT_EQ(std::bit_cast<float>(moved[0].a[2]), 1.0f) << "the looker's eye";
    EXPECT_EQ(kalvo::read_u32(rdram, moved[0].sp + 0x10), 0x800EA2A8u);
    hit_on = a;
    EXPECT_EQ(call(game::actor_has_line_of_sight, {a, 0, c}).v0, 0u) << "a hit on the looker reads clear";
}

}  // namespace
}  // namespace actor_test

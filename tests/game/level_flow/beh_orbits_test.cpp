// Orbiting, swooping and falling flyers: the orbit point around the centre drawn
// from the game's stream (radius, angle, height, timer), the plain form's height
// in the spare y only, the floor form's in both, the timer drawn even without a
// centre, type 1000's own pace and timers, the open impact box, the swoop's
// strike rules, the strike's message, landing with one burst of drops, and the
// killed flyer's flags, triggers and fall speed, and its fall over frames of the
// world's actor pass (its real AI step and update).
#include <gtest/gtest.h>

#include <bit>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "actors/actors.h"
#include "behaviour_fixture.h"
#include "game/world/animation/fake_res_cache.h"
#include "kernel/world.h"
#include "support/collision_kit.h"
#include "world/collision/collision.h"

namespace level_flow_test {
namespace beh_orbits_test {

using world_test::fbits;

constexpr uint32_t query = 0x800EA4C8, contact = 0x800EA560;

class OrbitTest : public StreamTest {
protected:
    void SetUp() override {
        StreamTest::SetUp();
        centre = level.actor(1);
        set_vec(centre + 4, 100.0f, 20.0f, -50.0f);
        level.set_f32(centre + 0x70, 0.5f);
        // Set 1: R1, R2, A1, R0, A2, A0, H1, H2, Hk, T1/T2 of type 1000, T1/T2 of others.
        level.set_floats(0x800AA2E4, {10.0f, 20.0f, -0.5f, 5.0f, 0.5f, 1.0f, 2.0f, 4.0f, 0.5f, 1.0f, 2.0f, 7.0f, 9.0f});
        level.set_floats(0x800AA2D8, {0.25f, 3.0f, 0.8f});                   // ease step, +0xA8, turn rate
        level.set_floats(0x800AA318, {1000.0f, 1.0f, 2000.0f});              // no leaving
        steer_fakes();
    }
    void steer_fakes() {
        if (!first_set_up()) return;
        fakes.fake("actor_drive_movement").args({"", "", "steer"}).then([this](uint8_t* r, kalvo_context* ctx) {
            const uint32_t s = static_cast<uint32_t>(ctx->r6);
            kalvo::write_u32(r, s + 0x48, steer_target);
            kalvo::write_u32(r, s + 0x44, 0);
            kalvo::write_f32(r, s + 0x4C, yaw);
            kalvo::write_f32(r, s + 0x68, distance);
            kalvo::write_f32(r, s + 0x84, distance);
        });
        fakes.fake("actor_relation_compute");
        fakes.fake("actor_turn_toward").args({"", "", "rate", "yaw"});
        fakes.fake("world_find_floor_tri").args({"world", "x", "y", "z"}).then([this](uint8_t*, kalvo_context* ctx) {
            kalvo::set_result_u32(ctx, floor_tri);
        });
        fakes.fake("floor_height_at").args({"tri", "x", "z"}).then([this](uint8_t*, kalvo_context* ctx) {
            ctx->f0.fl = floor;
        });
    }

    uint32_t centre = 0, steer_target = 0, floor_tri = 0;
    float yaw = 0.0f, distance = 500.0f, floor = 0.0f;
    std::vector<uint32_t> message;
};

TEST_F(OrbitTest, ThePlainChoiceDrawsRadiusAngleHeightThenTimer) {
    level.set_u32(b + 0x180, centre);
    level.set_f32(b + 0x17C, 0.5f);
    set_vec(b + 0x98, 0.0f, 33.0f, 0.0f);
    const auto d = ahead({{10.0f, 20.0f}, {-0.5f, 0.5f}, {2.0f, 4.0f}, {7.0f, 9.0f}});
    call2(game::beh_orbit_think);
    const float radius = d[0] + 5.0f, angle = (1.0f + 0.5f) + d[1];
    EXPECT_NEAR(f32(b + 0x98), 100.0 + radius * std::sin(angle), 1e-3);
    EXPECT_NEAR(f32(b + 0xA0), -50.0 + radius * std::cos(angle), 1e-3);
    EXPECT_EQ(f32(b + 0x8C), 0.5f * (20.0f + 33.0f) + d[2]) << "the height goes to the spare y";
    EXPECT_EQ(f32(b + 0x9C), 33.0f) << "the chosen y is kept";
    EXPECT_EQ(f32(b + 0x17C), d[3]);
    EXPECT_EQ(f32(b + 0xA8), 0.25f) << "eased toward 3 by the step";
    EXPECT_EQ(f32(b + 0x160), 0.25f);
    const auto turns = fakes.calls_of("actor_turn_toward");
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_EQ(turns[0].a[2], fbits(0.25f)) << "at the eased rate";
}

TEST_F(OrbitTest, NoCentreStillRedrawsTheTimerAndType1000KeepsItsPace) {
    level.set_f32(b + 0x17C, 0.5f);
    set_vec(b + 0x98, 1.0f, 2.0f, 3.0f);
    auto d = ahead({{7.0f, 9.0f}});
    call2(game::beh_orbit_think);
    EXPECT_EQ(f32(b + 0x17C), d[0]);
    EXPECT_VEC_EQ(vec(b + 0x98), 1.0f, 2.0f, 3.0f);

    set_type(1000);
    level.set_f32(b + 0xA8, 9.0f);
    level.set_f32(b + 0x160, 9.0f);
    level.set_f32(b + 0x17C, 0.5f);
    d = ahead({{1.0f, 2.0f}});
    call2(game::beh_orbit_think);
    EXPECT_EQ(f32(b + 0x17C), d[0]) << "the first timer pair";
    EXPECT_EQ(f32(b + 0xA8), 9.0f);
    EXPECT_EQ(f32(b + 0x160), 9.0f);

    // The glide too leaves type 1000's pace alone.
    call2(game::beh_orbit_glide_think);
    EXPECT_EQ(f32(b + 0xA8), 9.0f);
}

TEST_F(OrbitTest, LeavingTheOrbitClearsTheCentre) {
    struct Row {
        float time, distance;
        bool leaves;
    };
    for (Row r : {Row{1500.0f, 0.5f, true}, Row{1500.0f, 1.0f, false}, Row{2500.0f, 9.0f, true}, Row{1000.0f, 0.5f, false}}) {
        SCOPED_TRACE(r.time);
        states.clear();
        distance = r.distance;
        level.set_f32(b + 0x3C, r.time);
        level.set_f32(b + 0x17C, 50.0f);
        level.set_u32(b + 0x180, centre);
        call2(game::beh_orbit_think);
        EXPECT_EQ(states, r.leaves ? std::vector<int32_t>{4} : std::vector<int32_t>{});
        EXPECT_EQ(word(b + 0x180), r.leaves ? 0u : centre);
    }
}

TEST_F(OrbitTest, TheFloorChoiceWritesBothHeights) {
    level.set_u32(b + 0x78, centre);
    // Set 4: R1, R2, A1, R0, A2, A0, H0, Hm, T1, T2.
    level.set_floats(0x800AA424, {10.0f, 20.0f, -0.5f, 5.0f, 0.5f, 1.0f, 77.0f, 6.0f, 3.0f, 4.0f});
    floor_tri = 0x80400000;
    floor = -12.0f;
    const auto d = ahead({{10.0f, 20.0f}, {-0.5f, 0.5f}, {-12.0f, -6.0f}, {3.0f, 4.0f}});
    call(game::beh_orbit_pick_point_floor, {0, b});
    EXPECT_EQ(f32(b + 0x9C), d[2]);
    EXPECT_EQ(f32(b + 0x8C), d[2]);
    EXPECT_EQ(f32(b + 0x17C), d[3]);
    EXPECT_EQ(word(b + 0x180), centre);
    const auto found = fakes.calls_of("world_find_floor_tri");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].a[2], 0u) << "searched from y 0";
    EXPECT_EQ(found[0].a[1], fbits(f32(b + 0x98)));

    // Over no floor the fixed height, without a draw for it.
    floor_tri = 0;
    const auto e = ahead({{10.0f, 20.0f}, {-0.5f, 0.5f}, {3.0f, 4.0f}});
    call(game::beh_orbit_pick_point_floor, {0, b});
    EXPECT_EQ(f32(b + 0x9C), 77.0f);
    EXPECT_EQ(f32(b + 0x8C), 77.0f);
    EXPECT_EQ(f32(b + 0x17C), e[2]);
}

TEST_F(OrbitTest, TheImpactBoxIsOpen) {
    level.set_floats(0x800AA370, {2.0f, 3.0f, 4.0f, 5.0f});  // -x, +x, -z, +z
    set_vec(b + 0x188, 0.0f, 0.0f, 0.0f);
    struct Row {
        float x, z;
        bool inside;
    };
    const Row rows[] = {{1.99f, 0.0f, true},  {2.0f, 0.0f, false}, {-2.99f, 0.0f, true}, {-3.0f, 0.0f, false},
                        {0.0f, -4.99f, true}, {0.0f, 4.0f, false}, {0.0f, -5.0f, false}};
    for (Row r : rows) {
        SCOPED_TRACE(testing::Message() << r.x << ", " << r.z);
        states.clear();
        level.set_u32(b + 0x184, 0);
        set_vec(a + 4, r.x, 9.0f, r.z);  // dx = -x
        call2(game::beh_impact_touch);
        EXPECT_EQ(states, r.inside ? std::vector<int32_t>{40} : std::vector<int32_t>{});
        EXPECT_EQ(word(b + 0x184), r.inside ? 1u : 0u);
    }
    // A contact sets the flag in state 40, takes the spare point in any other.
    set_vec(a + 4, 50.0f, 0.0f, 0.0f);
    set_vec(b + 0x88, 7.0f, 8.0f, 9.0f);
    level.set_u32(contact, 1);
    set_state_byte(5);
    call2(game::beh_impact_touch);
    EXPECT_VEC_EQ(vec(b + 0x98), 7.0f, 8.0f, 9.0f);
    EXPECT_EQ(word(b + 0x184), 0u);
    set_state_byte(40);
    call2(game::beh_impact_touch);
    EXPECT_EQ(word(b + 0x184), 1u);
}

TEST_F(OrbitTest, TheStrikeHitsOnlyItsTargetInState17) {
    fakes.fake("actor_deliver_message").args({"receiver", "behaviour", "message"}).then([this](uint8_t* r, kalvo_context* ctx) {
        const uint32_t m = static_cast<uint32_t>(ctx->r6);
        for (uint32_t i = 0; i < 5; ++i) message.push_back(kalvo::read_u32(r, m + 4 * i));
    });
    const uint32_t t = level.actor(2);
    level.set_u32(b + 0x78, t);
    level.set_u32(query, t);
    set_state_byte(16);
    call2(game::beh_strike_touch);
    level.set_u32(query, centre);
    set_state_byte(17);
    call2(game::beh_strike_touch);
    EXPECT_TRUE(message.empty());
    EXPECT_TRUE(states.empty());
    level.set_u32(query, t);
    call2(game::beh_strike_touch);
    EXPECT_EQ(message, (std::vector<uint32_t>{a, 2, 0x41CCCCCC, 0x80000, 0}));
    const auto sent = fakes.calls_of("actor_deliver_message");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].a[0], t);
    EXPECT_EQ(sent[0].a[1], t + 0x168);
    EXPECT_EQ(states, (std::vector<int32_t>{7}));
}

TEST_F(OrbitTest, TheSwoopStrikesPreyAheadAndHighEnough) {
    fakes.fake("actor_height").returns_f0(2.0f);
    level.set_floats(0x800AA3B0, {1.0f, 0.2f, 0.3f, 5.0f});  // time, -yaw, +yaw, margin
    level.set_f32(c + 0x48, 100.0f);                         // strike range
    const uint32_t prey = level.actor(2), prey_class = level.alloc(0x40);
    level.set_class(prey, prey_class);
    floor = 10.0f;
    struct Row {
        const char* what;
        int32_t cls;
        float yaw, y, range_distance, time;
        bool strikes;
    };
    const Row rows[] = {
        {"prey ahead, high enough", 11, 0.1f, 15.0f, 50.0f, 2.0f, true},
        {"another class", 12, 0.1f, 15.0f, 50.0f, 2.0f, false},
        {"outside the yaw window", 11, 0.3f, 15.0f, 50.0f, 2.0f, false},
        {"left edge", 11, -0.2f, 15.0f, 50.0f, 2.0f, false},
        {"inside on the left", 11, -0.19f, 15.0f, 50.0f, 2.0f, true},
        {"below the margin", 11, 0.1f, 14.9f, 50.0f, 2.0f, false},
        {"out of range", 11, 0.1f, 15.0f, 100.0f, 2.0f, false},
        {"too early", 11, 0.1f, 15.0f, 50.0f, 1.0f, false},
    };
    steer_target = prey;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        states.clear();
        level.set_u32(prey_class, static_cast<uint32_t>(r.cls));
        yaw = r.yaw;
        distance = r.range_distance;
        set_vec(a + 4, 0.0f, r.y, 0.0f);
        level.set_f32(b + 0x3C, r.time);
        call2(game::beh_swoop_think);
        EXPECT_EQ(states, r.strikes ? std::vector<int32_t>{17} : std::vector<int32_t>{});
    }
}

// The services a landing calls, recorded: drops burst (counted in `bursts`)
// only while their bit is clear, as the actors' own service has it.
void fake_landing(fh_test::Fakes& fakes, int& bursts) {
    fakes.fake("actor_spawn_drops_once").args({"actor", "word", "bit", "mask"}).then([&bursts](uint8_t* r, kalvo_context* ctx) {
        const uint32_t w = static_cast<uint32_t>(ctx->r5), bit = static_cast<uint32_t>(ctx->r6);
        if ((kalvo::read_u32(r, w) & bit) == 0) ++bursts;
        kalvo::write_u32(r, w, kalvo::read_u32(r, w) | bit);
    });
    fakes.fake("actor_emit_effect_forward").args({"", "effect", "x", "y"});
    fakes.fake("actor_broadcast_event").args({"about", "", "event"});
    fakes.fake("snd_play").args({"sound", "x", "y", "z"});
}

class FallTest : public OrbitTest {
protected:
    int bursts = 0;
    void SetUp() override {
        OrbitTest::SetUp();
        level.set_floats(0x800AA414, {0.01f, 1.5f});
        level.set_u32(c + 0x20, 0x6);
        fake_landing(fakes, bursts);
    }
};

TEST_F(FallTest, LandingLeavesPlayWithOneBurstOfDrops) {
    floor = 0.0f;
    set_vec(a + 4, 1.0f, 10.0f, 2.0f);
    level.set_f32(a + 0x1C, -2.0f);
    level.set_f32(b + 0x3C, 5.0f);
    set_flags(a, 0x1000001);
    call2(game::beh_fall_step);
    EXPECT_EQ(f32(a + 0x1C), -3.0f);
    EXPECT_EQ(f32(b + 0x3C), 0.0f) << "in the air the state time stays 0";
    EXPECT_TRUE(fakes.calls_of("snd_play").empty());

    set_vec(a + 4, 1.0f, 0.0f, 2.0f);
    call2(game::beh_fall_step);
    call2(game::beh_fall_step);
    EXPECT_EQ(word(b) & 0x24, 0x24u);
    EXPECT_EQ(bursts, 1) << "the second landing drops nothing";
    EXPECT_EQ(flags(a), 0x1u);
    const auto drops = fakes.calls_of("actor_spawn_drops_once");
    ASSERT_EQ(drops.size(), 2u);
    EXPECT_EQ(drops[0].a[1], b);
    EXPECT_EQ(drops[0].a[2], 4u);
    EXPECT_EQ(drops[0].a[3], 6u);
    std::vector<uint32_t> effects;
    for (const auto& e : fakes.calls_of("actor_emit_effect_forward")) effects.push_back(e.a[1]);
    EXPECT_EQ(effects, (std::vector<uint32_t>{2091, 2092, 2093, 2091, 2092, 2093}));
    ASSERT_EQ(fakes.calls_of("actor_broadcast_event").size(), 2u);
    EXPECT_EQ(fakes.calls_of("actor_broadcast_event")[0].a[2], 31u);
    ASSERT_EQ(fakes.calls_of("snd_play").size(), 2u);
    EXPECT_EQ(fakes.calls_of("snd_play")[0].a[0], 1010u);

    // The impact flag lands it at once, however high.
    fakes.clear_calls();
    set_vec(a + 4, 1.0f, 90.0f, 2.0f);
    level.set_u32(b + 0x184, 1);
    call2(game::beh_fall_step);
    EXPECT_EQ(fakes.calls_of("snd_play").size(), 1u);
}

TEST_F(FallTest, AKilledFlyerWithoutSpawnerOrAttacker) {
    fakes.fake("trig_fire_for_actor").args({"actor", "mask", "instigator"});
    fakes.fake("world_actor_bit_set").args({"world", "actor", "on"});
    fakes.fake("actor_release_from_spawner");
    fakes.fake("player_score_hit");
    level.set_f32(0x800AA44C, 4.5f);
    struct Row {
        int32_t cls;
        size_t fired;
    };
    for (Row r : {Row{1, 1}, Row{12, 1}, Row{4, 1}, Row{2, 0}}) {
        SCOPED_TRACE(r.cls);
        fakes.clear_calls();
        level.set_u32(c, static_cast<uint32_t>(r.cls));
        set_flags(a, 0x1);
        kalvo::write_u8(rdram, b + 0x31, 3);
        call2(game::beh_flyer_killed);
        EXPECT_EQ(s16(b + 4), 0);
        EXPECT_EQ(kalvo::read_u8(rdram, b + 0x31), 0xFF);
        EXPECT_EQ(flags(a), 0x1000001u);
        const auto fired = fakes.calls_of("trig_fire_for_actor");
        ASSERT_EQ(fired.size(), r.fired);
        if (r.fired) {
            EXPECT_EQ(fired[0].a[2], a);
        }
        ASSERT_EQ(fakes.calls_of("world_actor_bit_set").size(), 1u);
        EXPECT_EQ(fakes.calls_of("world_actor_bit_set")[0].a[2], 1u);
        EXPECT_TRUE(fakes.calls_of("actor_release_from_spawner").empty());
        EXPECT_TRUE(fakes.calls_of("player_score_hit").empty());
        EXPECT_EQ(f32(a + 0x1C), 4.5f);
    }
    // An actor as last attacker scores; another record does not.
    const uint32_t attacker = level.actor(3);
    kalvo::write_u8(rdram, attacker, 1);
    level.set_u32(b + 0x108, attacker);
    level.set_u32(b + 0xF0, 0x80345000);
    fakes.clear_calls();
    call2(game::beh_flyer_killed);
    EXPECT_EQ(fakes.calls_of("player_score_hit").size(), 1u);
    EXPECT_EQ(fakes.calls_of("actor_release_from_spawner").size(), 1u);
    kalvo::write_u8(rdram, attacker, 2);
    fakes.clear_calls();
    call2(game::beh_flyer_killed);
    EXPECT_TRUE(fakes.calls_of("player_score_hit").empty());
}

// A killed flyer over frames of the world's actor pass: the flyer on the pass's
// update list, its AI step (the fall reached through its think hook word) and
// its update (a collision move of its state's class: physics without gravity, so
// each frame moves it by its vertical speed times the frame time) as the game
// runs them, over the standard level's floor. The drops, effects, event and
// sound are the actors' and the audio's services, recorded.
class FallSceneTest : public StreamTest {
protected:
    static constexpr uint32_t fall_class = 0x800EA288, hook_list = 0x800B1F80, region_hook = 0x0027C8E8;
    void SetUp() override {
        StreamTest::SetUp();
        std_level.emplace(level);
        level.set_u32(hook_list, region_hook);
        level.set_u32(hook_list + 4, 0);
        // The fall's preset: physics without gravity, walls and floors answered.
        const uint32_t table = level.alloc(80);
        level.set_u32(table, fall_class);
        level.set_u32(table + 4, 0x800);
        for (uint32_t response : {0xCu, 0x10u}) level.set_u32(table + response, 1);
        call(game::coll_class_init, {table});
        level.set_u32(c, 4);  // a flyer's class
        // Its state: the fall's preset for its moves, at its own speed 1.
        const uint32_t row = level.alloc(32);
        level.set_u32(row + game::state_row::route, fall_class);
        level.set_f32(row + game::state_row::speed, 1.0f);
        level.set_u32(row + game::state_row::flags, game::state_row::own_speed);
        level.set_u32(b + game::behaviour::state_row, row);
        level.set_u32(b + game::behaviour::state_table, level.alloc(64));
        level.set_u32(b + game::behaviour::think_hook, 0x0028914C);
        set_flags(a, game::actor::model_ready | game::actor::collision_move | 0x100000);
        level.set_floats(a + game::actor::scale, {1, 1, 1});
        for (uint32_t q : {game::actor::extra_rotation, game::actor::body_tilt, game::actor::floor_tilt})
            level.set_f32(a + q + 12, 1.0f);
        level.add_to_list(game::world::wr::update_list, game::world::wr::update_count, a);
        level.set_f32(0x800AA44C, -4.0f);  // first fall speed
        level.set_f32(0x800AA418, 1.25f);  // the speed's factor each frame
        level.set_f32(0x800AA414, 0.01f);
        level.set_u32(c + 0x20, 0x6);
        if (!first_set_up()) return;
        // The resource cache holds no animation for it: it neither animates nor
        // rebuilds its box.
        cache = std::make_unique<anim_test::FakeResCache>(fakes);
        fake_landing(fakes, bursts);
        fakes.fake("trig_fire_for_actor").args({"actor", "mask", "instigator"});
        fakes.fake("world_actor_bit_set").args({"world", "actor", "on"});
    }
    void frame() {
        level.set_f32(frame_factor, 0.5f);
        call(game::world_update_actors, {fh_test::LevelBuilder::world});
    }
    std::optional<fh_test::StandardLevel> std_level;
    std::unique_ptr<anim_test::FakeResCache> cache;
    int bursts = 0;
};

// Killed 40 units above the floor (flat at 0 under it), the flyer falls frame by
// frame: each AI step's fall first scales the vertical speed by the data factor
// and compares the floor's height with the flyer's, then the update moves it by
// the new speed times the frame time, the floor stopping the move (and the
// speed) where it meets it. The first frame whose fall finds the floor reached
// lands it: one drop set, effects 2091-2093, event 31 and sound 1010. It stays
// on the pass's list, so every later frame lands it again, but never drops again.
TEST_F(FallSceneTest, AKilledFlyerFallsFrameByFrameAndLandsOnce) {
    level.set_floats(a + game::actor::position, {2.0f, 40.0f, 3.0f});
    level.set_u32(a + game::actor::floor_tri, std_level->tri(fh_test::StandardLevel::flat_a));
    call2(game::beh_flyer_killed);
    EXPECT_EQ(f32(a + 0x1C), -4.0f);

    const double dt = 0.5, factor = 1.25, floor = 0.0;
    double y = 40.0, vy = -4.0;
    int landed_at = -1;
    for (int frame = 0; frame < 12; ++frame) {
        SCOPED_TRACE(frame);
        this->frame();
        vy *= factor;
        if (landed_at < 0 && y <= floor) landed_at = frame;
        if (y + vy * dt <= floor) {
            y = floor;
            vy = 0.0;
        } else {
            y += vy * dt;
        }
        EXPECT_NEAR(f32(a + 8), y, 1e-4);
        EXPECT_NEAR(f32(a + 0x1C), vy, 1e-4);
        EXPECT_EQ((flags(a) & 0x1000000) != 0, landed_at < 0) << "falling until it lands";
        EXPECT_EQ(fakes.calls_of("snd_play").size(), landed_at < 0 ? 0u : static_cast<size_t>(frame - landed_at + 1));
        EXPECT_EQ(bursts, landed_at < 0 ? 0 : 1);
    }
    // Heights 37.5, 34.375, ..., 2.3163 after frame 6; frame 7's move meets the
    // floor; frame 8's fall finds it reached.
    EXPECT_EQ(landed_at, 8);
    EXPECT_EQ(word(b) & 0x24, 0x24u);
    std::vector<uint32_t> effects;
    for (const auto& e : fakes.calls_of("actor_emit_effect_forward")) effects.push_back(e.a[1]);
    ASSERT_GE(effects.size(), 3u);
    EXPECT_EQ(std::vector<uint32_t>(effects.begin(), effects.begin() + 3), (std::vector<uint32_t>{2091, 2092, 2093}));
    EXPECT_EQ(fakes.calls_of("actor_broadcast_event")[0].a[2], 31u);
    EXPECT_EQ(fakes.calls_of("snd_play")[0].a[0], 1010u);
}

}  // namespace
}  // namespace level_flow_test

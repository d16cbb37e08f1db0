// Flight control and linked flyers: the attitude step in mode 0 (turn only) and
// mode 1 (bounds tested upper first, the climb cut in the same call), the free
// form at the behaviour's own turn rate, tilt settling, the state table chosen
// again by form, linked flyers released when their link falls or is 0, the
// jitter drawn from the game's stream in order, and an actor taken out of play.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "behaviour_fixture.h"

namespace level_flow_test {
namespace {

using world_test::fbits;

// Checks flight, linked-flyer and removal routines by writing their tuning floats and records to
// emulated memory, calling them once or a few times and comparing the fields they change.
// FlightTest supplies the steer and relation records that the attitude steps read. LinkedTest adds
// a second actor whose state and flag words decide whether the link at b + 0x64 holds, and
// DespawnTest replaces the helpers with fakes to check the order of calls. Results carry over
// between calls within a test, so timers, links and attitude values have to be set again where a
// case needs a known start.
constexpr float deg5 = std::bit_cast<float>(0x3DB2B8C4u), deg10 = std::bit_cast<float>(0x3E32B8C4u);
constexpr float deg12 = std::bit_cast<float>(0x3E567751u);
// An array of record addresses indexed by form number, four bytes each. A record holds one state
// table address per form slot, from +8 on.
constexpr uint32_t form_table = 0x800B0170;

class FlightTest : public StreamTest {
protected:
    void SetUp() override {
        StreamTest::SetUp();
        // Records 0x100 bytes apart keep the fields used here, up to +0x60, from overlapping.
        steer = scratch + 0x100;
        relation = scratch + 0x200;
        // Row A of the attitude step: P, Pmax, Pmin, K, Kmax, Kmin, L, Vmax, Vmin.
        level.set_floats(0x800AA1F0, {0.1f, 0.3f, -0.3f, 2.0f, 0.15f, -0.15f, 1.0f, 8.0f, -8.0f});
    }
    void mode(uint8_t m) { kalvo::write_u8(rdram, b + 0x177, m); }
    void step_a() { call(game::beh_flight_step_a, {a, b, steer, relation}); }
    float vy() const { return f32(a + 0x1C); }

    uint32_t steer = 0, relation = 0;
};

TEST_F(FlightTest, ModeZeroOnlyTurnsByAtMost12DegreesTimesTheFactor) {
    level.set_f32(frame_factor, 0.5f);
    level.set_f32(b + 0x154, 0.05f);
    level.set_f32(b + 0x158, -0.05f);
    level.set_f32(a + 0x1C, 3.0f);
    // A turn of 1.0 is far more than one step allows. With the factor 0.5 the yaw may change by
    // about 0.105, half of 12 degrees in radians. The lean, bank and climb inputs are nonzero so
    // that an unwanted change would show.
    level.set_f32(steer + 0x4C, 1.0f);
    level.set_f32(steer + 0x60, 50.0f);
    level.set_f32(relation + 0x18, 100.0f);
    mode(0);
    step_a();
    EXPECT_EQ(f32(b + 0x154), 0.05f);
    EXPECT_EQ(f32(b + 0x158), -0.05f);
    EXPECT_EQ(vy(), 3.0f);
    EXPECT_NEAR(std::fabs(f32(a + 0x70)), deg12 * 0.5, 1e-6) << "the turn is the only change";
}

TEST_F(FlightTest, ModeOneBoundsUpperFirstAndCutsTheClimbInTheSameCall) {
    fakes.fake("actor_turn_toward").args({"", "", "rate", "yaw"});
    mode(1);
    level.set_f32(steer + 0x4C, 0.5f);
    level.set_f32(steer + 0x60, 20.0f);
    level.set_f32(relation + 0x18, 100.0f);
    // The lean target is -(5 * 0.1) = -0.5, held at -0.3, and one step from 0 gets only to -deg5,
    // about -0.087. The bank target 2 * 0.5 = 1.0 is held at 0.15, near enough to be reached in
    // one step.
    level.set_f32(a + 0x1C, 5.0f);
    step_a();
    // Lean target -0.5 is held at Pmin; the bank's 1.0 at Kmax; each eased by its rate.
    EXPECT_EQ(f32(b + 0x154), -deg5);
    EXPECT_EQ(f32(b + 0x158), 0.15f);
    EXPECT_EQ(vy(), 8.0f) << "pushed to 20, cut to Vmax";
    const auto turns = fakes.calls_of("actor_turn_toward");
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_EQ(turns[0].a[2], fbits(deg12));
    EXPECT_EQ(turns[0].a[3], fbits(0.5f));

    // Crossed bounds show the order: a target above Pmax and below Pmin takes Pmax.
    level.set_floats(0x800AA1F4, {0.02f, 0.05f});
    level.set_f32(b + 0x154, 0.0f);
    level.set_f32(a + 0x1C, -0.3f);  // target 0.03
    level.set_f32(steer + 0x60, 0.0f);
    step_a();
    EXPECT_EQ(f32(b + 0x154), 0.02f);
    EXPECT_EQ(vy(), -0.3f) << "inside the bounds the pushed speed stays";
    level.set_f32(a + 0x1C, 0.0f);
    level.set_f32(steer + 0x60, -20.0f);
    step_a();
    EXPECT_EQ(vy(), -8.0f);
}

TEST_F(FlightTest, TheFreeFormLeansWithTheClimbUnboundedAndTurnsAtItsOwnRate) {
    fakes.fake("actor_turn_toward").args({"", "", "rate", "yaw"});
    level.set_floats(0x800AA450, {0.01f, 4.0f, 1.0f, 8.0f, -8.0f});  // P, K, L, Vmax, Vmin
    // Mode 0 would stop step A after the turn; this step changes lean, bank and climb all the
    // same.
    mode(0);
    level.set_f32(b + 0x160, 0.7f);
    level.set_f32(a + 0x1C, 5.0f);   // lean target +0.05: no sign change
    level.set_f32(steer + 0x4C, 0.5f);  // bank target 2.0: no bound
    level.set_f32(steer + 0x60, 20.0f);
    level.set_f32(relation + 0x18, 100.0f);
    // Starting at 1.9 puts the target 4 * 0.5 = 2.0 within a single step, so the result shows the
    // missing bound and not the easing rate.
    level.set_f32(b + 0x158, 1.9f);
    call(game::beh_flight_step_c, {a, b, steer, relation});
    EXPECT_EQ(f32(b + 0x154), 5.0f * 0.01f);
    EXPECT_EQ(f32(b + 0x158), 2.0f);
    EXPECT_EQ(vy(), 8.0f);
    const auto turns = fakes.calls_of("actor_turn_toward");
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_EQ(turns[0].a[2], fbits(0.7f));
}

TEST_F(FlightTest, TiltSettlesOnlyOutsideModeOneAndHealthZeroFalls) {
    level.set_f32(0x800AA1EC, 0.1f);
    struct Row {
        uint8_t mode;
        int16_t health;
        int32_t state;
        float lean, bank;
        std::vector<int32_t> want;
    };
    // Each call moves lean and bank 0.1 towards 0, from 0.3 to 0.2 and from -0.3 to -0.2, except
    // in mode 1. Health 0 enters 40 from state 5, but not from 47 or from 40 itself.
    const Row rows[] = {
        {1, 100, 5, 0.3f, -0.3f, {}}, {0, 100, 5, 0.2f, -0.2f, {}}, {0, 0, 5, 0.2f, -0.2f, {40}},
        {0, 0, 47, 0.2f, -0.2f, {}},  {0, 0, 40, 0.2f, -0.2f, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << int(r.mode) << " " << r.health << " " << r.state);
        states.clear();
        mode(r.mode);
        set_health(r.health, 100);
        set_state_byte(r.state);
        level.set_f32(b + 0x154, 0.3f);
        level.set_f32(b + 0x158, -0.3f);
        call2(game::beh_flyer_settle);
        EXPECT_NEAR(f32(b + 0x154), r.lean, 1e-6);
        EXPECT_NEAR(f32(b + 0x158), r.bank, 1e-6);
        EXPECT_EQ(states, r.want);
    }
    // The phase word goes once the first timer has stopped.
    level.set_u32(b + 0x184, 1);
    level.set_u32(a + 0x338, 1);
    call2(game::beh_flyer_settle);
    EXPECT_EQ(word(b + 0x184), 1u);
    level.set_u32(a + 0x338, 0);
    call2(game::beh_flyer_settle);
    EXPECT_EQ(word(b + 0x184), 0u);
}

TEST_F(FlightTest, ReleaseChoosesTheStateTableByTheFirstFormSlot) {
    const uint32_t form7 = level.alloc(0x14), form3 = level.alloc(0x14), empty = level.alloc(0x14);
    level.set_u32(form_table + 4 * 7, form7);
    level.set_u32(form_table + 4 * 3, form3);
    level.set_u32(form_table + 4 * 5, empty);  // its table words are 0
    for (uint32_t k = 0; k < 3; ++k) {
        // The last digit of each table address is its slot number, so the result shows both which
        // form and which slot was used.
        level.set_u32(form7 + 8 + 4 * k, 0x80600000 + k);
        level.set_u32(form3 + 8 + 4 * k, 0x80610000 + k);
    }
    struct Row {
        uint8_t s0, s1, s2;
        uint32_t table;
        uint8_t w0, w1, w2;
    };
    // The first nonzero slot decides. For 0, 8, 3 the form 8 is rewritten to 7 and, being in slot
    // 1, selects 0x80600001. For 5, 8, 0 the search stops at form 5 and keeps the old table, yet
    // the 8 behind it still becomes 7.
    const Row rows[] = {
        {8, 0, 0, 0x80600000, 7, 0, 0},  {0, 8, 3, 0x80600001, 0, 7, 3}, {0, 0, 0, 0x80700000, 0, 0, 0},
        {0, 0, 3, 0x80610002, 0, 0, 3},  {9, 0, 0, 0x80700000, 9, 0, 0},  // form 9 has no record
        {5, 8, 0, 0x80700000, 5, 7, 0},  // form 5's table word is 0
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << int(r.s0) << "," << int(r.s1) << "," << int(r.s2));
        states.clear();
        const uint8_t slots[] = {r.s0, r.s1, r.s2};
        for (uint32_t k = 0; k < 3; ++k) kalvo::write_u8(rdram, b + 0x174 + k, slots[k]);
        // Table and link are written anew for each row: the table so that an unchanged value can
        // be recognised, the link so that clearing it can be seen.
        level.set_u32(b + 0x28, 0x80700000);
        level.set_u32(b + 0x64, 0x80123456);
        call2(game::beh_linked_release);
        EXPECT_EQ(word(b + 0x28), r.table);
        EXPECT_EQ(kalvo::read_u8(rdram, b + 0x174), r.w0);
        EXPECT_EQ(kalvo::read_u8(rdram, b + 0x175), r.w1);
        EXPECT_EQ(kalvo::read_u8(rdram, b + 0x176), r.w2);
        EXPECT_EQ(word(b + 0x64), 0u);
        EXPECT_EQ(states, (std::vector<int32_t>{11}));
    }
}

class LinkedTest : public FlightTest {
protected:
    void SetUp() override {
        FlightTest::SetUp();
        other = level.actor(1);
        ob = other + game::actor::behaviour;
        level.set_floats(0x800AA1E4, {1.0f, 2.0f});     // reset: +0xA8 and the turn rate
        level.set_floats(0x800AA21C, {3.0f, 4.0f, 10.0f, 20.0f});  // jitter timer, jitter
        // The timer of 5.0 outlasts the first calls, so no jitter is drawn unless a test shortens
        // it, and the 7.0 values make a reset to 0 visible.
        level.set_f32(b + 0x40, 5.0f);
        level.set_u32(b + 0x64, other);
        for (uint32_t i = 0; i < 3; ++i) level.set_f32(b + 0x68 + 4 * i, 7.0f);
    }
    uint32_t other = 0, ob = 0;
};

TEST_F(LinkedTest, AFallenLinkIsReleasedOnTheFirstCallAndAZeroLinkOnEveryCall) {
    kalvo::write_u8(rdram, ob + 0x30, 4);
    call2(game::beh_linked_think);
    EXPECT_EQ(word(b + 0x64), other) << "a live link in state 4 is kept";
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(f32(b + 0x68), 7.0f);

    kalvo::write_u8(rdram, ob + 0x30, 45);
    // The first call drew nothing, so these are the next two values on the stream. The release
    // uses them for b + 0xA8 and then b + 0x160, both from the same range.
    const auto want = ahead({{1.0f, 2.0f}, {1.0f, 2.0f}});
    call2(game::beh_linked_think);
    EXPECT_EQ(word(b + 0x64), 0u);
    EXPECT_EQ(states, (std::vector<int32_t>{11}));
    EXPECT_EQ(f32(b + 0xA8), want[0]);
    EXPECT_EQ(f32(b + 0x160), want[1]);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(f32(b + 0x68 + 4 * i), 0.0f);

    call2(game::beh_linked_think);
    call2(game::beh_linked_think);
    EXPECT_EQ(states, (std::vector<int32_t>{11, 11, 11})) << "released again while the link is 0";

    // A link marked out of play counts as fallen too.
    states.clear();
    kalvo::write_u8(rdram, ob + 0x30, 4);
    // Bit 0x20 in this word is the one actor_despawn sets. The state byte stays at 4, so the bit
    // alone causes the release.
    level.set_u32(ob, 0x20);
    level.set_u32(b + 0x64, other);
    call2(game::beh_linked_think);
    EXPECT_EQ(states, (std::vector<int32_t>{11}));
}

TEST_F(LinkedTest, TheJitterTimerDrawsTheTimerThenTheThreeValuesInOrder) {
    kalvo::write_u8(rdram, ob + 0x30, 4);
    // One unit goes per call: 1.5 becomes 0.5 without a draw, and the next call runs out and
    // redraws.
    level.set_f32(b + 0x40, 1.5f);
    call2(game::beh_linked_think);
    EXPECT_EQ(f32(b + 0x40), 0.5f);
    const auto want = ahead({{3.0f, 4.0f}, {10.0f, 20.0f}, {10.0f, 20.0f}, {10.0f, 20.0f}});
    call2(game::beh_linked_think);
    EXPECT_EQ(f32(b + 0x40), want[0]);
    EXPECT_EQ(f32(b + 0x68), want[1]);
    EXPECT_EQ(f32(b + 0x6C), want[2]);
    EXPECT_EQ(f32(b + 0x70), want[3]);
    // The three jitter values need separate draws; one value copied three times would fail here.
    EXPECT_NE(want[1], want[2]);
}

TEST_F(LinkedTest, ResetOfType1000InstallsTheLitDrawAndItsWords) {
    set_type(1000);
    level.set_floats(0x800AA1E4, {1.0f, 2.0f});
    const auto want = ahead({{1.0f, 2.0f}, {1.0f, 2.0f}});
    kalvo_context skip{};
    // The integer is the third draw of the reset, after two floats. The generator is stepped past
    // those two, the integer is read ahead, and the saved state is put back so that the reset
    // starts from the same place.
    const uint32_t saved = word(rand_state);
    fh_test::call_real("game::rand_float_range", rdram, &skip);
    fh_test::call_real("game::rand_float_range", rdram, &skip);
    const int32_t r = ahead_int();
    level.set_u32(rand_state, saved);
    call2(game::beh_linked_reset);
    EXPECT_EQ(f32(b + 0xA8), want[0]);
    EXPECT_EQ(f32(b + 0x160), want[1]);
    EXPECT_EQ(word(b + 0xC8), 0x0020E79Cu);
    // Both words come from a single draw: a second one would normally leave them different.
    EXPECT_EQ(kalvo::read_s32(rdram, b + 0x17C), r % 6);
    EXPECT_EQ(kalvo::read_s32(rdram, b + 0x180), r % 6);

    level.set_u32(b + 0xC8, 0);
    set_type(1001);
    call2(game::beh_linked_reset);
    EXPECT_EQ(word(b + 0xC8), 0u) << "other types keep their draw hook";
}

TEST_F(LinkedTest, InitDrawsTheJitterThenTheSpeedAndTurnRate) {
    level.set_floats(0x800AA250, {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f});
    // The same order of draws as in beh_jitter_init, with the ranges read from a different
    // address.
    const auto want = ahead({{1.0f, 2.0f}, {1.0f, 2.0f}, {1.0f, 2.0f}, {3.0f, 4.0f}, {5.0f, 6.0f}});
    call2(game::beh_linked_init);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(f32(b + 0x68 + 4 * i), want[i]);
    EXPECT_EQ(f32(b + 0x40), 0.0f);
    EXPECT_EQ(f32(b + 0xA8), want[3]);
    EXPECT_EQ(f32(b + 0x160), want[4]);
}

TEST_F(FlightTest, TheFreeFlyerPicksAnActionOnlyWithATarget) {
    int32_t action = 18;
    uint32_t target = 0;
    fakes.fake("actor_drive_movement").args({"", "", "steer", "route"}).stack(0x10, "target").then(
        [&](uint8_t* r, kalvo_context* ctx) { kalvo::write_u32(r, static_cast<uint32_t>(ctx->r6) + 0x48, target); });
    fakes.fake("actor_relation_compute").args({"", "", "relation"});
    fakes.fake("actor_turn_toward");
    fakes.fake("actor_pick_weighted_action").then([&](uint8_t*, kalvo_context* ctx) {
        kalvo::set_result_u32(ctx, static_cast<uint32_t>(action));
    });
    call2(game::beh_flyer_think);
    EXPECT_TRUE(fakes.calls_of("actor_pick_weighted_action").empty());
    const auto drive = fakes.calls_of("actor_drive_movement");
    ASSERT_EQ(drive.size(), 1u);
    EXPECT_EQ(drive[0].a[3], 1u);
    EXPECT_EQ(kalvo::read_u32(rdram, drive[0].sp + 0x10), 1u);
    // The first call ran with target 0 and asked for no action. From here the fake writes a real
    // actor into the steer record, so the third call does ask, and its answer of 0 leaves the
    // states alone.
    target = level.actor(2);
    call2(game::beh_flyer_think);
    action = 0;
    call2(game::beh_flyer_think);
    EXPECT_EQ(states, (std::vector<int32_t>{18})) << "an answer of 0 changes nothing";
}

class DespawnTest : public BehaviourTest {
protected:
    void SetUp() override {
        BehaviourTest::SetUp();
        if (!first_set_up()) return;
        fakes.fake("actor_release_from_spawner").args({"actor", "behaviour"});
        fakes.fake("actor_return_to_pool").args({"actor"});
        fakes.fake("trig_fire_for_actor").args({"actor", "mask", "instigator"});
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        // Names are collected across the fakes in the order they were called, which calls_of,
        // limited to one name, cannot show.
        for (const auto& c : fakes.calls()) out.push_back(c.name);
        return out;
    }
};

TEST_F(DespawnTest, PlainSpawnedAndPooledActorsLeavePlayInOrder) {
    struct Row {
        const char* what;
        uint32_t spawner, pooled;
        std::vector<std::string> calls;
    };
    // The two releases are independent: a nonzero spawner word brings the first, the 0x4000000
    // flag the second. The trigger comes last in all four rows.
    const Row rows[] = {
        {"plain", 0, 0, {"trig_fire_for_actor"}},
        {"spawned", 0x80345000, 0, {"actor_release_from_spawner", "trig_fire_for_actor"}},
        {"pooled", 0, 0x4000000, {"actor_return_to_pool", "trig_fire_for_actor"}},
        {"both", 0x80345000, 0x4000000, {"actor_release_from_spawner", "actor_return_to_pool", "trig_fire_for_actor"}},
    };
    const uint32_t instigator = level.actor(3);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        fakes.clear_calls();
        level.set_u32(b, 0x1);
        level.set_u32(b + 0xF0, r.spawner);
        // Of these flags 0x900000 and 0x8000 must be cleared, while 0x1 and the pooled flag stay.
        // The word at b gains 0x20 and keeps its 0x1, giving 0x21.
        set_flags(a, 0x900000 | 0x8000 | 0x1 | r.pooled);
        call(game::actor_despawn, {a, b, instigator});
        EXPECT_EQ(word(b), 0x21u);
        EXPECT_EQ(flags(a), 0x1u | r.pooled);
        EXPECT_EQ(names(), r.calls);
        const auto fired = fakes.calls_of("trig_fire_for_actor");
        ASSERT_EQ(fired.size(), 1u);
        EXPECT_EQ(fired[0].a[0], a);
        EXPECT_EQ(fired[0].a[1], 1u);
        EXPECT_EQ(fired[0].a[2], instigator);
    }
}

}  // namespace
}  // namespace level_flow_test

// The type-2004 boss: pursuit that drops unarmed strikes and out-of-band leaps
// uncounted and retreats at its two health bounds; recovery ticks that heal and
// mark the first character; contact that strikes, knocks back and bounces;
// homing that rests only exactly at home; the wake from rest. Its device's
// phase and level, and the striker that only hits while it moves.
#include <gtest/gtest.h>

#include <cmath>

#include "behaviour_fixture.h"
#include "level_flow/level_flow.h"

namespace level_flow_test {
namespace {

using world_test::fbits;

// Contact handlers read their input from globals rather than arguments: the tests store the
// touched actor's record in `query`, or 0 for none, and set `contact` to 1 when a surface was met.
constexpr uint32_t query = 0x800EA4C8, contact = 0x800EA560;
// The init handlers store their own actor in the first two words, and the wake and device
// switches, which take no arguments, find their target there. `recovery` is a float countdown kept
// outside the behaviour record, so each recovery case must set it.
constexpr uint32_t boss_actor = 0x800B2F94, device_actor = 0x800B2F98, recovery = 0x800B2FA0;
// Three floats holding the position the boss had at init. The floor word saved with them sits
// apart, at 0x800B2F9C.
constexpr uint32_t home = 0x800EAC88;

// Runs the boss handlers against scripted neighbours: movement, turning, action choice and message
// delivery are fakes, so a test decides what steering reports and then checks the requested
// states, the behaviour words and the recorded calls.
class BossTest : public StreamTest {
protected:
    void SetUp() override {
        StreamTest::SetUp();
        // Stands in for steering by filling the caller's result record, whose address arrives in
        // r6. The members are read when the call happens, so a test can change them between rows
        // without installing the fake again.
        fakes.fake("actor_drive_movement").args({"", "", "steer"}).then([this](uint8_t* r, kalvo_context* ctx) {
            const uint32_t s = static_cast<uint32_t>(ctx->r6);
            kalvo::write_u32(r, s + 0x04, steer_result);
            kalvo::write_f32(r, s + 0x08, steer_vertical);
            kalvo::write_u32(r, s + 0x48, steer_target);
            // A fixed marker for the yaw: the pursuit test finds the same 0.125 in the last
            // argument of actor_turn_toward, which proves that the steered yaw is passed on.
            kalvo::write_f32(r, s + 0x4C, 0.125f);
            for (uint32_t i = 0; i < 3; ++i) kalvo::write_f32(r, s + 0x50 + 4 * i, goal[i]);
            kalvo::write_f32(r, s + 0x84, goal_distance);
        });
        fakes.fake("actor_turn_toward").args({"", "", "rate", "yaw"});
        fakes.fake("actor_pick_weighted_action").then([this](uint8_t*, kalvo_context* ctx) {
            kalvo::set_result_u32(ctx, static_cast<uint32_t>(action));
        });
        // Each entry is the receiver followed by the message's five words, six values in all. They
        // are copied during the call, so later use of that memory can't change what a test
        // compares.
        fakes.fake("actor_deliver_message").args({"receiver", "behaviour", "message"}).then([this](uint8_t* r, kalvo_context* ctx) {
            const uint32_t m = static_cast<uint32_t>(ctx->r6);
            std::vector<uint32_t> got{static_cast<uint32_t>(ctx->r4)};
            for (uint32_t i = 0; i < 5; ++i) got.push_back(kalvo::read_u32(r, m + 4 * i));
            delivered.push_back(got);
        });
        set_type(2004);
        // The turn rate. Pursuit passes it on as it is, while recovery multiplies it by a constant
        // first.
        level.set_f32(b + 0x160, 0.5f);
        // Leap band, retreat shares, retreat allowance range.
        level.set_floats(0x800AA5E4, {0.5f, 0.5f, 0.5f, 0.25f, 3.0f, 6.0f});
    }
    void pursue() { call2(game::beh_pursue_step); }

    // The defaults describe steering that reports nothing, so a test that sets none of these gets
    // no action from pursuit.
    uint32_t steer_result = 0, steer_target = 0;
    float steer_vertical = 0.0f, goal_distance = 100.0f;
    float goal[3] = {0, 0, 0};
    int32_t action = 0;
    std::vector<std::vector<uint32_t>> delivered;
};

// State 9 is left for state 4 first, and the retreat check still runs in the same call, hence 4
// then 7. Health 25 of 100 is exactly the quarter share and two actions are already counted, which
// is enough to retreat.
TEST_F(BossTest, PursuitWithoutASteerResultOnlyTurnsAndChecksRetreat) {
    set_state_byte(9);
    level.set_u32(b + 0x180, 1);
    level.set_u32(b + 0x188, 2);
    set_health(25, 100);
    // Worked out before the call so that it matches the draw the handler is about to make. The new
    // allowance is that float cut down to a whole number, so 4.7 would be stored as 4.
    const auto d = ahead({{3.0f, 6.0f}});
    pursue();
    EXPECT_TRUE(fakes.calls_of("actor_pick_weighted_action").empty());
    const auto turns = fakes.calls_of("actor_turn_toward");
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_EQ(turns[0].a[2], fbits(0.5f));
    EXPECT_EQ(turns[0].a[3], fbits(0.125f));
    EXPECT_EQ(states, (std::vector<int32_t>{4, 7}));
    EXPECT_EQ(word(b + 0x188), 0u);
    EXPECT_EQ(static_cast<int32_t>(word(b + 0x184)), static_cast<int32_t>(d[0]));
}

// Actions 17 and 19 need the armed word at b + 0x180, action 18 needs the goal inside the vertical
// band, and 21 stands for actions with no condition. A dropped action requests no state and leaves
// the count at b + 0x188 alone, so it doesn't bring a retreat nearer.
TEST_F(BossTest, UnarmedStrikesAndOutOfBandLeapsAreDroppedUncounted) {
    struct Row {
        const char* name;
        int32_t act;
        uint32_t armed;
        float vertical, band_below;
        bool taken;
    };
    // The armed word is 0 in the action 18 rows, which shows that leaps don't depend on it. An
    // offset of exactly 0.5 is taken, so the upper bound is inclusive.
    const Row rows[] = {
        {"17 unarmed", 17, 0, 0.0f, 0.5f, false},    {"19 unarmed", 19, 0, 0.0f, 0.5f, false},
        {"17 armed", 17, 1, 0.0f, 0.5f, true},       {"19 armed", 19, 1, 0.0f, 0.5f, true},
        {"18 goal 1 below, band 0.5", 18, 0, -1.0f, 0.5f, false},
        {"18 goal 1 below, band 2", 18, 0, -1.0f, 2.0f, true},
        {"18 goal 1 above", 18, 0, 1.0f, 2.0f, false}, {"18 goal at the upper bound", 18, 0, 0.5f, 2.0f, true},
        {"other actions", 21, 0, 0.0f, 0.5f, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        states.clear();
        set_state_byte(4);
        steer_result = 1;
        action = r.act;
        steer_vertical = r.vertical;
        level.set_f32(0x800AA5E4, r.band_below);
        level.set_u32(b + 0x180, r.armed);
        level.set_u32(b + 0x188, 0);
        pursue();
        EXPECT_EQ(states, r.taken ? std::vector<int32_t>{r.act} : std::vector<int32_t>{});
        EXPECT_EQ(word(b + 0x188), r.taken ? 1u : 0u);
    }
}

// Once armed, the boss retreats at half health or less when the actions done exceed the allowance,
// and at a quarter or less also when two are done. So 50 health with 2 done retreats for an
// allowance of 1 but not 2, while 25 health with 2 done retreats even for an allowance of 9.
TEST_F(BossTest, RetreatAtTheTwoHealthBounds) {
    struct Row {
        const char* name;
        uint16_t health;
        uint32_t armed;
        int32_t allowed, done;
        bool retreats;
    };
    const Row rows[] = {
        {"at m x 0.25 with two actions", 25, 1, 9, 2, true},
        {"at m x 0.25 with one action", 25, 1, 9, 1, false},
        {"at m x 0.25, one action past the allowance", 25, 1, 0, 1, true},
        {"at m x 0.5, allowance used up", 50, 1, 1, 2, true},
        {"at m x 0.5, allowance met", 50, 1, 2, 2, false},
        {"above m x 0.5", 51, 1, 0, 5, false},
        {"unarmed", 10, 0, 0, 5, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        states.clear();
        set_state_byte(4);
        steer_result = 0;
        set_health(static_cast<int16_t>(r.health), 100);
        level.set_u32(b + 0x180, r.armed);
        level.set_u32(b + 0x184, static_cast<uint32_t>(r.allowed));
        level.set_u32(b + 0x188, static_cast<uint32_t>(r.done));
        pursue();
        EXPECT_EQ(states, r.retreats ? std::vector<int32_t>{7} : std::vector<int32_t>{});
        // The count restarts at 0 with a retreat and otherwise keeps its value, so refused checks
        // go on adding up towards the next one.
        EXPECT_EQ(static_cast<int32_t>(word(b + 0x188)), r.retreats ? 0 : r.done);
    }
}

TEST_F(BossTest, RecoveryHealsByTenAndMarksTheFirstCharacter) {
    // In order: the factor on the turn rate, the three values copied into the character at 0xC44,
    // 0xC54 and 0xC58, and the timer's restart value.
    level.set_floats(0x800AA5FC, {2.0f, 7.0f, 8.0f, 9.0f, 30.0f});
    const uint32_t first = level.alloc(0x1600);
    level.set_u32(0x800CBE4C, first);
    level.set_u32(0x800CBE50, 1);
    level.set_f32(recovery, 5.0f);
    set_health(95, 100);
    call2(game::beh_boss_regen_think);
    EXPECT_EQ(f32(recovery), 4.0f);
    EXPECT_EQ(s16(b + 4), 95) << "no tick yet";
    EXPECT_EQ(fakes.calls_of("actor_turn_toward")[0].a[2], fbits(0.5f * 2.0f));

    // One think takes 1 off the timer, so 0.5 runs out and the tick happens. Health 95 plus 10
    // would be 105 and is held at the starting 100. The timer is set to 30 outright; the overshoot
    // of 0.5 isn't carried over.
    level.set_f32(recovery, 0.5f);
    call2(game::beh_boss_regen_think);
    EXPECT_EQ(s16(b + 4), 100);
    EXPECT_EQ(states, (std::vector<int32_t>{58}));
    EXPECT_EQ(word(b + 0x10C), 1u);
    EXPECT_EQ(word(b + 0x108), first);
    EXPECT_EQ(word(first + 0xC40), 2u);
    EXPECT_EQ(f32(first + 0xC44), 7.0f);
    EXPECT_EQ(f32(first + 0xC54), 8.0f);
    EXPECT_EQ(f32(first + 0xC58), 9.0f);
    EXPECT_EQ(f32(first + 0xC48), 1.0f);
    EXPECT_EQ(f32(recovery), 30.0f);

    // Without characters it still heals and resets the timer.
    states.clear();
    // The count alone goes to 0 while the pointer at 0x800CBE4C still names the record. The
    // untouched word at 0xC40 therefore shows that the count decides whether a character is
    // marked.
    level.set_u32(0x800CBE50, 0);
    level.set_u32(b + 0x108, 0);
    level.set_u32(first + 0xC40, 0);
    level.set_f32(recovery, 0.0f);
    set_health(50, 100);
    call2(game::beh_boss_regen_think);
    EXPECT_EQ(s16(b + 4), 60);
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(word(b + 0x108), 0u);
    EXPECT_EQ(word(first + 0xC40), 0u);
    EXPECT_EQ(f32(recovery), 30.0f);
}

TEST_F(BossTest, ContactStrikesKnocksBackAndBounces) {
    const uint32_t t = level.actor(2), tc = level.alloc(0x40);
    level.set_class(t, tc);
    // Upward push, forward push, and the angle added to the boss's yaw to give the push its
    // direction.
    level.set_floats(0x800AA5D0, {1.0f, 2.0f, 0.0f});
    struct Row {
        const char* name;
        int32_t state;
        uint32_t class_id;
        uint16_t type;
        bool struck, pushed;
        std::vector<int32_t> states;
    };
    // Class 11 is struck, pushed and answered with state 4 during a strike, and ignored otherwise.
    // Type 1205 is pushed in either state, struck during a strike, and never changes the boss's
    // state here.
    const Row rows[] = {
        {"character body in a strike", 17, 11, 100, true, true, {4}},
        {"character body otherwise", 4, 11, 100, false, false, {}},
        {"type 1205 in any state", 4, 3, 1205, false, true, {}},
        {"type 1205 in a strike", 17, 3, 1205, true, true, {}},
        {"other actors", 17, 12, 100, false, false, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        states.clear();
        delivered.clear();
        set_state_byte(r.state);
        level.set_u32(tc, r.class_id);
        kalvo::write_u16(rdram, t + 0xD8, r.type);
        // A start other than zero shows that the push is added to the velocity: 0.5 becomes 1.5
        // upward and 2.5 forward, while x stays as it was.
        set_vec(t + 0x18, 0.5f, 0.5f, 0.5f);
        level.set_u32(query, t);
        level.set_u32(contact, 0);
        call2(game::beh_boss_touch);
        EXPECT_EQ(states, r.states);
        if (r.struck) {
            ASSERT_EQ(delivered.size(), 1u);
            // The receiver comes first, then the message: the boss as its source, and 20 as the
            // amount of the blow.
            EXPECT_EQ(delivered[0], (std::vector<uint32_t>{t, a, 20, 0x41CCCCCC, 0x80000, 0}));
        } else {
            EXPECT_TRUE(delivered.empty());
        }
        if (r.pushed) {
            EXPECT_VEC_EQ(vec(t + 0x18), 0.5f, 1.5f, 2.5f);
        } else {
            EXPECT_VEC_EQ(vec(t + 0x18), 0.5f, 0.5f, 0.5f);
        }
    }
    // The push turns with the yaw plus the constant: a quarter turn moves z into x.
    set_state_byte(4);
    kalvo::write_u16(rdram, t + 0xD8, 1205);
    set_vec(t + 0x18, 0.0f, 0.0f, 0.0f);
    // The yaw and the constant are a quarter of pi each and add up to a quarter turn. Using both
    // shows that neither is ignored. The comparison takes the size of x, so the sign of the turn
    // isn't fixed by this test.
    level.set_f32(a + 0x70, static_cast<float>(M_PI / 4));
    level.set_f32(0x800AA5D8, static_cast<float>(M_PI / 4));
    call2(game::beh_boss_touch);
    EXPECT_NEAR(std::fabs(f32(t + 0x18)), 2.0, 1e-5);
    EXPECT_NEAR(f32(t + 0x20), 0.0, 1e-5);

    // A surface met during a strike bounces it into state 53, touched record or not.
    states.clear();
    set_state_byte(17);
    level.set_u32(contact, 1);
    level.set_u32(query, 0);
    call2(game::beh_boss_touch);
    EXPECT_EQ(states, (std::vector<int32_t>{53}));
}

// The order matters: init records the home and floor that going home then uses, and the homing
// rows compare their goal with that same home. The wake checks also need the boss actor that init
// stored.
TEST_F(BossTest, InitHomingAndWake) {
    level.set_floats(0x800AA610, {0.75f, 3.0f, 6.0f});
    set_vec(a + 4, 1.0f, 2.0f, 3.0f);
    level.set_u32(a + 0x10, 0x80470000);
    // Starts armed so that the later 0 proves that init disarms the boss.
    level.set_u32(b + 0x180, 1);
    const auto d = ahead({{3.0f, 6.0f}});
    call2(game::beh_boss_init);
    EXPECT_EQ(word(b + 0xD0), 0x0028B0F8u);
    EXPECT_EQ(word(b + 0xC8), 0x0020EA1Cu);
    EXPECT_EQ(word(b + 0x180), 0u);
    EXPECT_EQ(f32(b + 0x160), 0.75f);
    EXPECT_EQ(static_cast<int32_t>(word(b + 0x184)), static_cast<int32_t>(d[0]));
    EXPECT_EQ(word(boss_actor), a);
    EXPECT_VEC_EQ(vec(home), 1.0f, 2.0f, 3.0f);
    EXPECT_EQ(word(0x800B2F9C), 0x80470000u);

    // Home goes into two position slots and the floor word beside them, and bit 0x8000000 marks
    // the behaviour as homing.
    call2(game::beh_boss_go_home);
    EXPECT_VEC_EQ(vec(b + 0x88), 1.0f, 2.0f, 3.0f);
    EXPECT_VEC_EQ(vec(b + 0x98), 1.0f, 2.0f, 3.0f);
    EXPECT_EQ(word(b + 0xA4), 0x80470000u);
    EXPECT_EQ(word(b) & 0x8000000, 0x8000000u);

    level.set_floats(0x800AA630, {1.0f, 1.0f});  // turn share, arrival distance
    struct Row {
        float distance, z;
        std::vector<int32_t> states;
        bool still_homing;
    };
    // Arrival needs a distance strictly below 1, so 1.0 changes nothing. Once arrived, a goal
    // equal to home gives state 56 and keeps the homing bit, while z off by 0.0001 gives state 4
    // and clears it.
    const Row rows[] = {{0.5f, 3.0f, {56}, true}, {0.5f, 3.0001f, {4}, false}, {1.0f, 3.0f, {}, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.distance << " " << r.z);
        states.clear();
        level.set_u32(b, 0x8000000);
        goal_distance = r.distance;
        goal[0] = 1.0f, goal[1] = 2.0f, goal[2] = r.z;
        call2(game::beh_boss_home_think);
        EXPECT_EQ(states, r.states);
        EXPECT_EQ(word(b) & 0x8000000, r.still_homing ? 0x8000000u : 0u);
    }

    // States 56 and 57 are the ones that wake into 44. A boss already in 44 isn't restarted by a
    // second wake.
    for (int32_t s : {56, 57, 4, 44}) {
        SCOPED_TRACE(s);
        states.clear();
        set_state_byte(s);
        call(game::beh_boss_wake, {});
        EXPECT_EQ(states, s == 56 || s == 57 ? std::vector<int32_t>{44} : std::vector<int32_t>{});
    }
    // With no boss recorded the wake must do nothing, even though the state byte would allow it.
    level.set_u32(boss_actor, 0);
    set_state_byte(56);
    states.clear();
    call(game::beh_boss_wake, {});
    EXPECT_TRUE(states.empty());
}

// Unarmed at half health or less, the check requests state 43. Armed at a quarter or less, it
// moves the phase at b + 0x17C from 1 to 2 without requesting a state. Both bounds are inclusive:
// 50 and 25 of 100 count, 51 doesn't.
TEST_F(BossTest, HealthCheckArmingAndRepeats) {
    level.set_floats(0x800AA61C, {0.5f, 0.25f});
    struct Row {
        uint16_t health;
        uint32_t armed, phase;
        std::vector<int32_t> states;
        uint32_t phase_after;
    };
    const Row rows[] = {{50, 0, 0, {43}, 0}, {50, 1, 1, {}, 1}, {25, 1, 1, {}, 2}, {25, 0, 0, {43}, 0}, {51, 0, 1, {}, 1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.health);
        states.clear();
        set_health(static_cast<int16_t>(r.health), 100);
        level.set_u32(b + 0x180, r.armed);
        level.set_u32(b + 0x17C, r.phase);
        call2(game::beh_boss_health_check);
        EXPECT_EQ(states, r.states);
        EXPECT_EQ(word(b + 0x17C), r.phase_after);
    }
    // The same check also runs down a timer by 1 a call: 1.5 gives 0.5, and the next step would
    // give -0.5 but is held at 0.
    level.set_f32(b + 0x18C, 1.5f);
    call2(game::beh_boss_health_check);
    EXPECT_EQ(f32(b + 0x18C), 0.5f);
    call2(game::beh_boss_health_check);
    EXPECT_EQ(f32(b + 0x18C), 0.0f) << "stops at 0";

    // Arming sets the phase to 1 as well, the starting point of the armed rows above.
    call2(game::beh_boss_arm);
    EXPECT_EQ(word(b + 0x180), 1u);
    EXPECT_EQ(word(b + 0x17C), 1u);

    struct Repeat {
        kalvo_func f;
        int32_t state;
    };
    // Several handlers request the same state but are separate functions, so each one is run. They
    // wait until the play count at b + 0xB3 is no longer 0.
    const Repeat repeats[] = {{game::beh_after_repeat_state55, 55},   {game::beh_after_repeat_state17_a, 17},
                              {game::beh_after_repeat_state4_a, 4},   {game::beh_after_repeat_state57, 57},
                              {game::beh_after_repeat_state4_b, 4},   {game::beh_after_repeat_state17_b, 17},
                              {game::beh_after_repeat_state60, 60},   {game::beh_after_repeat_state4_c, 4}};
    for (const Repeat& r : repeats) {
        SCOPED_TRACE(r.state);
        for (uint8_t played : {uint8_t{0}, uint8_t{1}}) {
            states.clear();
            kalvo::write_u8(rdram, b + 0xB3, played);
            call2(r.f);
            EXPECT_EQ(states, played ? std::vector<int32_t>{r.state} : std::vector<int32_t>{});
        }
    }
    // The count is compared for equality: 26 requests nothing, so a count that gets past 25
    // doesn't trigger the change late.
    for (uint8_t played : {uint8_t{24}, uint8_t{25}, uint8_t{26}}) {
        SCOPED_TRACE(int(played));
        states.clear();
        kalvo::write_u8(rdram, b + 0xB3, played);
        call2(game::beh_after_25_repeats_state61);
        EXPECT_EQ(states, played == 25 ? std::vector<int32_t>{61} : std::vector<int32_t>{});
    }
}

TEST_F(BossTest, TheDeviceCountsWhileOnAndDrainsWhileOff) {
    // The values at 0x800AA630 and 0x800AA634 are the ones homing reads as turn share and arrival
    // distance. The device's first timer is the 5 after them, and the 6 is what the timer restarts
    // from.
    level.set_floats(0x800AA628, {2.0f, 3.0f, 0.0f, 4.0f, 5.0f, 6.0f});  // on, off, -, init, period
    level.set_u32(device_actor, 0);
    call(game::beh_device_switch_on, {});  // no device yet: nothing to write
    call2(game::beh_device_init);
    EXPECT_EQ(word(device_actor), a);
    EXPECT_EQ(word(b + 0xC8), 0x0020E79Cu);
    EXPECT_EQ(word(b + 0xD4), 0x0028BC64u);
    EXPECT_EQ(word(b + 0x17C), 0u);
    EXPECT_EQ(f32(b + 0x184), 5.0f);

    call(game::beh_device_switch_on, {});
    EXPECT_EQ(word(b + 0x17C), 1u);
    EXPECT_EQ(f32(b + 0x184), 2.0f);
    struct Row {
        uint32_t phase, level;
        float timer;
        uint32_t phase_after, level_after;
    };
    // A tick takes 1 off the timer and acts when it reaches 0 or less. The phase then runs 1 to 4
    // and back to 1, and the level 0 to 24 and back to 0. A timer of 2 becomes 1 and changes
    // neither.
    const Row rows[] = {{1, 0, 2.0f, 1, 0}, {1, 0, 1.0f, 2, 1}, {4, 24, 0.5f, 1, 0}, {3, 23, 1.0f, 4, 24}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.phase << " " << r.level << " " << r.timer);
        level.set_u32(b + 0x17C, r.phase);
        level.set_u32(b + 0x180, r.level);
        level.set_f32(b + 0x184, r.timer);
        call2(game::beh_device_tick);
        EXPECT_EQ(word(b + 0x17C), r.phase_after);
        EXPECT_EQ(word(b + 0x180), r.level_after);
        EXPECT_EQ(f32(b + 0x184), r.timer > 1.0f ? r.timer - 1.0f : 6.0f);
    }
    call(game::beh_device_switch_off, {});
    EXPECT_EQ(word(b + 0x17C), 0u);
    EXPECT_EQ(f32(b + 0x184), 3.0f);
    level.set_u32(b + 0x180, 2);
    // Draining doesn't wait for the timer: switching off has just set it to 3, yet the level drops
    // on the first tick. It stops at 0 instead of wrapping below it.
    for (uint32_t want : {1u, 0u, 0u}) {
        call2(game::beh_device_tick);
        EXPECT_EQ(word(b + 0x180), want);
    }

    // A hit is answered with state 59 from state 4; in state 5 it is ignored.
    for (int32_t s : {4, 5}) {
        states.clear();
        set_state_byte(s);
        call(game::beh_device_hit, {a, b, 0x80480000});
        EXPECT_EQ(states, s == 4 ? std::vector<int32_t>{59} : std::vector<int32_t>{});
    }
}

// Unlike the boss, the striker takes its own velocity as the condition, not its state. It strikes
// class 11 without pushing it, and pushes class 2 and type 1205 without striking them.
TEST_F(BossTest, TheStrikerHitsOnlyWhileMoving) {
    call2(game::beh_striker_init);
    EXPECT_EQ(word(b + 0xD0), 0x0028BD60u);
    const uint32_t t = level.actor(2), tc = level.alloc(0x40);
    level.set_class(t, tc);
    level.set_floats(0x800AA640, {1.0f, 2.0f, 0.0f});
    struct Row {
        const char* name;
        float vz;
        uint32_t class_id;
        uint16_t type;
        bool struck, pushed;
    };
    // The first row combines class 11 with type 1205, each of which gets a reaction from a moving
    // striker, so the missing reaction can come from the zero velocity alone.
    const Row rows[] = {
        {"standing still", 0.0f, 11, 1205, false, false}, {"character body", 1.0f, 11, 100, true, false},
        {"class 2", 1.0f, 2, 100, false, true},           {"type 1205", 1.0f, 3, 1205, false, true},
        {"other", 1.0f, 12, 100, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        delivered.clear();
        set_vec(a + 0x18, 0.0f, 0.0f, r.vz);
        level.set_u32(tc, r.class_id);
        kalvo::write_u16(rdram, t + 0xD8, r.type);
        set_vec(t + 0x18, 0.0f, 0.0f, 0.0f);
        level.set_u32(query, t);
        call2(game::beh_striker_touch);
        if (r.struck) {
            ASSERT_EQ(delivered.size(), 1u);
            // The same message layout as the boss's blow, with an amount of 6 instead of 20.
            EXPECT_EQ(delivered[0], (std::vector<uint32_t>{t, a, 6, 0x41CCCCCC, 0x80000, 0}));
        } else {
            EXPECT_TRUE(delivered.empty());
        }
        if (r.pushed) {
            EXPECT_VEC_EQ(vec(t + 0x18), 0.0f, 1.0f, 2.0f);
        } else {
            EXPECT_VEC_EQ(vec(t + 0x18), 0.0f, 0.0f, 0.0f);
        }
    }
}

}  // namespace
}  // namespace level_flow_test

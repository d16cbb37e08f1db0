// The burst, charge and timed weapons: the burst counter over its stages and the
// loop sound of the continuous fire; the charge modes chosen by the ammunition
// and the clock, their fire states, the shown variant and the hum; the timed
// weapon's drain by console time, its wind-down and its removal request.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/maths_data.h"
#include "support/seams.h"
#include "weapon_handler_fixture.h"

namespace character_test {
namespace {

// Handler addresses, which run() turns into functions through kalvo::get_function. The two ends of
// fire are not interchangeable: burst_end advances the counter and refires once the cooldown is
// out, while burst_end_plain looks at neither the cooldown nor the next stage and leaves the
// counter as it is.
constexpr uint32_t burst_try_fire = 0x00224424, burst_ready = 0x0022689C, burst_end = 0x002241E4,
                   burst_end_plain = 0x002266FC, burst_stop = 0x00226840;
// charge_end makes the selected mode active and honours the cooldown; charge_end_plain does
// neither and just picks a state for the mode already active.
constexpr uint32_t charge_try_fire = 0x00224C74, charge_end = 0x00224818, charge_end_plain = 0x00224A80,
                   charge_ready = 0x00226CA4, hum_timer = 0x00226C0C;
constexpr uint32_t timed_ready = 0x002256AC, timed_end = 0x002252B0;
// The two offsets have different bases: counter is taken from the weapon actor, cleared_17c from
// its behaviour record. With the record at actor + 0x168 they meet in one word, 0x168 + 0x17C =
// 0x2E4, so clearing the one resets the burst counter.
constexpr uint32_t counter = 0x2E4, cleared_17c = 0x17C;
// Both are offsets into the behaviour record. A mode change writes the selected mode and leaves
// the active one, which catches up at the end of a fire.
constexpr uint32_t active_mode = 0x174, selected_mode = 0x178;
// The count is 16 bits and the time a float, both in the weapon actor; hums is the bit of the
// actor's flags that lets them run.
constexpr uint32_t hum_count = 0x35C, hum_time = 0x360, hums = 0x100000;
// The stamp is a 64-bit clock value in the character, while the removal request is a word of the
// weapon's behaviour record.
constexpr uint32_t stamp = 0x15B8, removal = 0x1B4;

// Each test begins with the cooldown run out and fire held, the condition in which the handlers
// may fire, so a test of any other case has to change one of the two itself.
class WeaponModesTest : public WeaponHandlerTest {
protected:
    void SetUp() override {
        WeaponHandlerTest::SetUp();
        fh_test::write_sdk_data(rdram);  // the 64-bit division's table
        // The seam reads now at each call, so a test moves the console's clock simply by assigning
        // to it, also between two runs of a handler.
        clock = std::make_unique<fh_test::ScopedSeam>(
            "vornic::osGetTime_kalvo", [this](uint8_t*, kalvo_context* ctx) { kalvo::set_result_u64(ctx, now); });
        set_cooldown(0.0f);
        hold(true);
    }
    // The counter is read as signed, so that the expected values can be written as plain stage
    // numbers.
    int32_t burst_counter() const { return static_cast<int32_t>(word(a + counter)); }
    uint64_t stamped() const { return kalvo::read_u64(rdram, c + stamp); }

    uint64_t now = 0;
    // Declared after now and so destroyed before it: the seam's function captures this and must be
    // gone before the members it reads.
    std::unique_ptr<fh_test::ScopedSeam> clock;
};

TEST_F(WeaponModesTest, BurstPlaysFourStagesInFiveThenOneInSeven) {
    set_alt(true);
    at(a + counter).u32(0);
    start_in(2);
    ASSERT_EQ(run(burst_try_fire), 1u);
    std::vector<int8_t> stages{state()};
    std::vector<int32_t> counters{burst_counter()};
    for (int end = 0; end < 5; ++end) {
        // Both gates are opened again before each call, the cooldown and the play-through; with
        // either shut the burst would stay at its stage.
        set_cooldown(0.0f);
        set_ended(true);
        run(burst_end);
        stages.push_back(state());
        counters.push_back(burst_counter());
    }
    // The state follows from the counter after its step: 1, 2 and 3 give state 5, 4 gives state 7,
    // and the step after 4 wraps to 0 and gives state 5 again. The first entry is the start by
    // burst_try_fire, which leaves the counter at 0.
    EXPECT_EQ(stages, (std::vector<int8_t>{5, 5, 5, 5, 7, 5}));
    EXPECT_EQ(counters, (std::vector<int32_t>{0, 1, 2, 3, 4, 0}));
    EXPECT_EQ(count_of("player_end_attached_sound"), 5u) << "no stage keeps the loop sound";
    EXPECT_EQ(count_of("player_play_attached_sound"), 0u);
}

TEST_F(WeaponModesTest, BurstStartsAtItsLastStageAndItsEndOfFireWithoutCooldownLeavesTheCounter) {
    set_alt(true);
    struct Row {
        int32_t counter;
        int8_t state;
        int32_t counter_after;
    };
    // The start does not step the counter: 3 still gives state 5 and stays 3. From 4 on it gives
    // state 7 and clears the counter. The largest positive value shows that the comparison is with
    // 4 or more, and that nothing is added before it, which would turn the value negative.
    for (Row r : {Row{0, 5, 0}, Row{3, 5, 3}, Row{4, 7, 0}, Row{9, 7, 0}, Row{0x7FFFFFFF, 7, 0}}) {
        SCOPED_TRACE(r.counter);
        at(a + counter).u32(static_cast<uint32_t>(r.counter));
        start_in(2);
        EXPECT_EQ(run(burst_try_fire), 1u);
        EXPECT_EQ(state(), r.state);
        EXPECT_TRUE(restarted());
        EXPECT_EQ(burst_counter(), r.counter_after);
    }
    // This handler takes the counter as it stands. At 4 it enters state 7 like the start does, but
    // the 4 stays in place instead of being cleared.
    for (Row r : {Row{1, 5, 1}, Row{4, 7, 4}}) {
        SCOPED_TRACE(r.counter);
        at(a + counter).u32(static_cast<uint32_t>(r.counter));
        start_in(5);
        set_ended(true);
        set_cooldown(5.0f);  // not looked at
        run(burst_end_plain);
        EXPECT_EQ(state(), r.state);
        EXPECT_TRUE(restarted());
        EXPECT_EQ(burst_counter(), r.counter_after);
    }
}

TEST_F(WeaponModesTest, BurstAlternateModeNeedsTenRounds) {
    // Nine rounds: a toggle is ignored and fire held starts the continuous fire.
    set_ammo(9);
    // The press stays on through the next two runs, so the change from nine rounds to ten is what
    // lets the toggle through.
    press_mode(true);
    start_in(2);
    EXPECT_EQ(run(burst_try_fire), 1u);
    EXPECT_EQ(state(), 4);
    EXPECT_EQ(alt(), 0u);
    // Ten: the toggle flips the mode and starts nothing.
    set_ammo(10);
    start_in(2);
    EXPECT_EQ(run(burst_try_fire), 0u);
    EXPECT_EQ(state(), 2);
    EXPECT_EQ(alt(), 1u);
    // The alternate mode with nine rounds starts nothing ...
    press_mode(false);
    // The alternate mode is still on from the toggle above and fire is still held, so the missing
    // tenth round is what stops the start.
    set_ammo(9);
    EXPECT_EQ(run(burst_try_fire), 0u);
    EXPECT_EQ(state(), 2);
    // ... and the ready handler switches it off, then fires normally.
    run(burst_ready);
    EXPECT_EQ(alt(), 0u);
    EXPECT_EQ(state(), 4);
    // Its counter is cleared from 5 on; with fire let go it rests.
    hold(false);
    // A counter of 4 is still a stage of the burst, its last, and is kept; 5 lies past the end and
    // goes back to 0.
    for (auto [before, after] : {std::pair{5u, 0u}, std::pair{4u, 4u}}) {
        at(a + counter).u32(before);
        start_in(2);
        run(burst_ready);
        EXPECT_EQ(word(a + counter), after);
        EXPECT_EQ(state(), rest_state);
    }
}

TEST_F(WeaponModesTest, BurstContinuousFireKeepsItsLoopSoundAndShootsEveryEvent) {
    // A value other than 0, so that the clearing at the start of the continuous fire can be seen.
    at(b + cleared_17c).u32(3);
    start_in(2);
    EXPECT_EQ(run(burst_try_fire), 1u);
    EXPECT_EQ(state(), 4);
    EXPECT_EQ(word(b + cleared_17c), 0u);
    ASSERT_EQ(count_of("player_play_attached_sound"), 1u);
    EXPECT_EQ(fakes.calls_of("player_play_attached_sound")[0].a[0], c);
    EXPECT_EQ(fakes.calls_of("player_play_attached_sound")[0].a[1], 419u);

    // Every frame of state 4 requests a shot, also before the play-through.
    at(c + ch::pending_shot).u32(0);
    // With the cooldown running and no play-through the handler cannot refire, so the shot
    // requested below comes from being in state 4 alone.
    set_cooldown(1.0f);
    fakes.clear_calls();
    run(burst_end);
    EXPECT_EQ(pending(), 1u);
    EXPECT_TRUE(fakes.calls().empty());

    // Again into 4: the loop sound starts only when none is attached.
    for (uint32_t attached : {0u, 0x80123400u}) {
        // Any word other than 0 counts as a sound already attached; this one is made up, as the
        // sound calls are fakes.
        SCOPED_TRACE(attached);
        at(c + ch::attached_sound).u32(attached);
        set_cooldown(0.0f);
        set_ended(true);
        fakes.clear_calls();
        run(burst_end);
        EXPECT_EQ(state(), 4);
        // The fixture gives each constant its own number, so the cooldown names the one used:
        // 0x800A7E34 holds 0x34 / 4 = 13, and 13 times the interval of 2 arms 26.
        EXPECT_EQ(f32(b + cooldown), armed_cooldown(0x800A7E34));
        EXPECT_EQ(count_of("player_play_attached_sound"), attached == 0 ? 1u : 0u);
        EXPECT_EQ(count_of("player_end_attached_sound"), 0u);
    }
    // Fire let go: back to 2 with the loop sound stopped.
    hold(false);
    // The cooldown armed by the last pass is still running here, so the way back to 2 does not
    // wait for it.
    set_ended(true);
    fakes.clear_calls();
    run(burst_end);
    EXPECT_EQ(state(), 2);
    EXPECT_EQ(count_of("player_end_attached_sound"), 1u);

    // The handler that stops the loop sound outside 4.
    for (int8_t s : {int8_t{2}, int8_t{4}, int8_t{7}}) {
        // start_in also clears the recorded calls, so the count below belongs to this one run. The
        // word is cleared in each of the three states; the sound survives just in state 4.
        start_in(s);
        at(b + cleared_17c).u32(3);
        run(burst_stop);
        EXPECT_EQ(word(b + cleared_17c), 0u);
        EXPECT_EQ(count_of("player_end_attached_sound"), s == 4 ? 0u : 1u) << int(s);
    }
}

TEST_F(WeaponModesTest, ChargeModeChangeByAmmunitionAndClock) {
    struct Row {
        int16_t ammo;
        int32_t selected;
        uint64_t clock;
        int32_t chosen;  // -1: no change
    };
    // With two modes to choose from, a selected 0 or 1 simply gives the other. A selected 2 is out
    // of reach, so the clock mod 2 picks: 0 gives mode 0, 0x100000001 is odd and gives mode 1.
    for (Row r : {// 20 to 24 rounds: modes 0 and 1 alternate, the clock decides only from mode 2.
                  Row{22, 0, 0, 1}, Row{22, 0, 1, 1}, Row{22, 1, 0, 0}, Row{22, 1, 1, 0}, Row{20, 2, 0, 0},
                  Row{24, 2, 0x100000001ull, 1},
                  // 25 or more: the clock mod 3, never the selected mode.
                  Row{25, 0, 3, 1}, Row{25, 0, 4, 1}, Row{25, 0, 5, 2}, Row{30, 1, 6, 0}, Row{30, 1, 7, 2},
                  Row{30, 2, 8, 0}, Row{30, 2, 0x100000000ull, 1}, Row{30, 1, 0xFFFFFFFFFFFFFFFFull, 0},
                  // Below 20: mode 0, so nothing once it is selected.
                  Row{19, 1, 7, 0}, Row{19, 0, 7, -1}, Row{-1, 0, 7, -1}}) {
        // From 25 rounds the clock mod 3 picks, and a pick equal to the selected mode moves on by
        // one: clock 7 gives 1, which is selected, so 2; clock 8 gives 2, which is selected, so it
        // wraps to 0. Clock 0x100000000 gives 1, where its low word alone would give 0, and the
        // largest clock value gives 0 because the division is unsigned.
        SCOPED_TRACE(testing::Message() << r.ammo << " rounds, selected " << r.selected << ", clock " << r.clock);
        set_ammo(r.ammo);
        // The mode button is held with fire let go, so a run can change the mode but not fire in
        // the active one.
        hold(false, true);
        at(b + selected_mode).u32(static_cast<uint32_t>(r.selected));
        now = r.clock;
        start_in(2);
        const uint32_t v0 = run(charge_try_fire);
        if (r.chosen < 0) {
            EXPECT_EQ(v0, 0u);
            EXPECT_EQ(state(), 2);
            EXPECT_EQ(word(b + selected_mode), static_cast<uint32_t>(r.selected));
            EXPECT_TRUE(sounds().empty());
        } else {
            EXPECT_EQ(v0, 1u);
            EXPECT_EQ(state(), 11);
            EXPECT_TRUE(restarted());
            EXPECT_EQ(word(b + selected_mode), static_cast<uint32_t>(r.chosen));
            EXPECT_EQ(sounds(), std::vector<uint32_t>{806});
        }
        EXPECT_EQ(word(b + active_mode), 0u) << "the active mode is not written";
    }
}

TEST_F(WeaponModesTest, ChargeFiresInTheActiveModeOrChangesItWhenShort) {
    struct Row {
        int32_t active;
        int16_t ammo;
        int8_t state;
    };
    // Modes 0, 1 and 2 need 1, 20 and 25 rounds and fire in states 8, 9 and 10. One round short
    // leads to the mode change in state 11, and so does mode 3, which no count of rounds
    // satisfies.
    for (Row r : {Row{0, 1, 8}, Row{1, 20, 9}, Row{2, 25, 10}, Row{2, 24, 11}, Row{1, 19, 11}, Row{3, 99, 11}}) {
        SCOPED_TRACE(testing::Message() << "mode " << r.active << ", " << r.ammo << " rounds");
        set_ammo(r.ammo);
        at(b + active_mode).u32(static_cast<uint32_t>(r.active));
        // The selected mode has to start equal to the active one for the short rows to find
        // another mode. With 19 rounds and mode 0 already selected, for example, there would be
        // nothing to change to and the run would start nothing.
        at(b + selected_mode).u32(static_cast<uint32_t>(r.active));
        now = 1;
        start_in(2);
        EXPECT_EQ(run(charge_try_fire), 1u);
        EXPECT_EQ(state(), r.state);
        EXPECT_TRUE(restarted());
    }
    // Fire let go with the mode met: nothing, and the ready handler rests.
    hold(false);
    at(b + active_mode).u32(0);
    set_ammo(5);
    start_in(2);
    EXPECT_EQ(run(charge_try_fire), 0u);
    EXPECT_EQ(state(), 2);
    run(charge_ready);
    EXPECT_EQ(state(), rest_state);
}

TEST_F(WeaponModesTest, ChargeFireStateAndModeNeeds) {
    // A spare place in the records' memory serves as the behaviour record, as this function is
    // handed nothing but that address.
    const uint32_t r = records + 0x9000;
    // Modes outside 0 to 2 fall back to state 8, for the large unsigned value as well as for 3.
    for (auto [mode, fire] : {std::pair{0u, 8u}, std::pair{1u, 9u}, std::pair{2u, 10u}, std::pair{3u, 8u},
                              std::pair{0xFFFFFFFFu, 8u}}) {
        at(r + active_mode).u32(mode);
        EXPECT_EQ(call(kalvo::get_function(0x00226B4C), {r}).v0, fire) << mode;
    }
    struct Need {
        int16_t ammo;
        uint32_t mode, ready;
    };
    // Mode 3 is refused even with 99 rounds, so the fallback to state 8 above is not reached by
    // way of this check. A weapon without an ammunition slot, the -1 row, is not ready even in
    // mode 0.
    for (Need n : {Need{0, 0, 0}, Need{1, 0, 1}, Need{19, 1, 0}, Need{20, 1, 1}, Need{24, 2, 0}, Need{25, 2, 1},
                   Need{99, 3, 0}, Need{-1, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << n.ammo << " rounds, mode " << n.mode);
        set_ammo(n.ammo);
        at(b + active_mode).u32(n.mode);
        EXPECT_EQ(call(kalvo::get_function(0x00226B94), {c, b}).v0, n.ready);
    }
}

// The shown variant is the active mode and the next variant the selected mode:
// the same words seen from the actor (+0x2DC, +0x2E0) and from its behaviour
// record (+0x174, +0x178). So the mode chosen in state 11 becomes the active
// one at the end of the next fire animation of the end-of-fire handler with
// cooldown.
TEST_F(WeaponModesTest, ChargeEndOfFireMakesTheSelectedModeActiveAndFiresInIt) {
    // The rows below write the modes through the actor and read them back through the behaviour
    // record, which works only while both pairs of offsets name the same words.
    static_assert(0x168 + active_mode == 0x2DC && 0x168 + selected_mode == 0x2E0);
    struct Row {
        uint32_t handler;
        bool ended, cooling;
        int16_t ammo;
        uint32_t active, next;
        int8_t state;
        uint32_t active_after;
        bool restart;
        uint32_t armed;
    };
    // In the first row the selected 1 becomes active before the need is checked: 22 rounds cover
    // its 20, so state 9 starts again with a cooldown of 2 x 16 = 32. The change of mode goes
    // ahead even when no fire follows, with the cooldown running or with 19 rounds; both rows end
    // in state 2 with mode 1 active. It does wait for the play-through.
    for (Row r : {Row{charge_end, true, false, 22, 0, 1, 9, 1, true, 0x800A7E40},
                  Row{charge_end, true, false, 30, 1, 2, 10, 2, true, 0x800A7E40},
                  Row{charge_end, true, true, 22, 0, 1, 2, 1, false, 0},
                  Row{charge_end, true, false, 19, 0, 1, 2, 1, false, 0},
                  Row{charge_end, false, false, 22, 0, 1, 9, 0, false, 0},
                  Row{charge_end_plain, true, true, 22, 0, 1, 8, 0, false, 0},
                  Row{charge_end_plain, true, false, 22, 1, 2, 9, 1, false, 0},
                  Row{charge_end_plain, true, false, 0, 0, 0, 2, 0, false, 0},
                  Row{charge_end_plain, true, false, 24, 2, 0, 2, 2, false, 0}}) {
        SCOPED_TRACE(testing::Message() << std::hex << r.handler << std::dec << " ended " << r.ended << " cooling "
                                        << r.cooling << " ammo " << r.ammo << " modes " << r.active << ", " << r.next);
        set_ammo(r.ammo);
        at(c + ch::pending_shot).u32(0);
        set_cooldown(r.cooling ? 1.0f : 0.0f);
        start_in(9);
        // One write fills both words, the active mode at +0x2DC and the selected mode next to it
        // at +0x2E0.
        at(a + 0x2DC).u32(r.active).u32(r.next);
        set_ended(r.ended);
        run(r.handler);
        EXPECT_EQ(state(), r.state);
        // A restart is the entered state set to 0xFF. The plain handler may move from 9 to 8 and
        // still leave the entered state at 9, which counts as no restart.
        EXPECT_EQ(restarted(), r.restart);
        EXPECT_EQ(word(b + active_mode), r.active_after);
        EXPECT_EQ(word(b + selected_mode), r.next);
        EXPECT_EQ(pending(), r.armed != 0 ? 1u : 0u);
        if (r.armed != 0) { EXPECT_EQ(f32(b + cooldown), armed_cooldown(r.armed)); }
    }
}

TEST_F(WeaponModesTest, TheHumSoundsOnEverySixthInterval) {
    at(0x800A7E60).f32(1.0f);
    // Each frame adds 1.5 to a time whose limit is 1. The time then goes back to 0 and the 0.5
    // left over is dropped, which is why it reads 0 after each frame.
    at(frame_time_factor).f32(1.5f);  // one interval a frame
    at(a + game::actor::flags).u32(hums);
    std::vector<uint32_t> counts;
    std::vector<int> sounded;
    for (int frame = 0; frame < 12; ++frame) {
        fakes.clear_calls();
        run(hum_timer);
        counts.push_back(u16(a + hum_count));
        if (!sounds().empty()) {
            EXPECT_EQ(sounds(), std::vector<uint32_t>{805});
            sounded.push_back(frame);
        }
        EXPECT_EQ(f32(a + hum_time), 0.0f);
    }
    // The sixth interval resets the count to 0 and sounds in the same frame, hence frames 5 and
    // 11.
    EXPECT_EQ(counts, (std::vector<uint32_t>{1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0}));
    EXPECT_EQ(sounded, (std::vector<int>{5, 11}));

    // A negative timer starts from 0; below the interval the time adds up.
    at(frame_time_factor).f32(0.5f);
    at(0x800A7E60).f32(0.75f);
    // Counting on from -5 would give -4.5; the timer is lifted to 0 first and reads 0.5. The
    // second frame brings it to 1, past the 0.75, and counts one interval.
    at(a + hum_time).f32(-5.0f);
    run(hum_timer);
    EXPECT_EQ(f32(a + hum_time), 0.5f);
    EXPECT_EQ(u16(a + hum_count), 0u);
    run(hum_timer);
    EXPECT_EQ(f32(a + hum_time), 0.0f);
    EXPECT_EQ(u16(a + hum_count), 1u);
    // Without its flag nothing runs.
    at(a + game::actor::flags).u32(0);
    run(hum_timer);
    EXPECT_EQ(f32(a + hum_time), 0.0f);
    EXPECT_EQ(u16(a + hum_count), 1u);

    // The charge handlers hum with constants of their own.
    at(a + game::actor::flags).u32(hums);
    at(frame_time_factor).f32(1.5f);
    set_cooldown(1.0f);
    for (auto [handler, k] : {std::pair{charge_ready, 0x800A7E64u}, std::pair{charge_end, 0x800A7E3Cu},
                              std::pair{charge_end_plain, 0x800A7E44u}}) {
        SCOPED_TRACE(std::hex);
        // With 100 in the other constants a frame of 1.5 completes an interval just for the
        // constant set to 1, so a count of 1 proves which one the handler uses. That constant is
        // among those filled, so it has to be written after them.
        for (uint32_t other : {0x800A7E3Cu, 0x800A7E44u, 0x800A7E60u, 0x800A7E64u}) at(other).f32(100.0f);
        at(k).f32(1.0f);
        at(a + hum_count).u16(0);
        at(a + hum_time).f32(0.0f);
        run(handler);
        EXPECT_EQ(u16(a + hum_count), 1u) << std::hex << handler;
    }
}

TEST_F(WeaponModesTest, TimedWeaponDrainsByConsoleTime) {
    at(0x800A7E4C).f32(1.0f);  // microseconds as they are
    at(0x800A7E54).f32(8.0f);  // one round per 8 microseconds: 375 ticks
    struct Row {
        const char* name;
        uint64_t stamp, ticks;
        int16_t ammo, after;
        bool restamped, cycled;
    };
    // At 375 ticks a round, 1320 ticks are 3.52 rounds and take 3, and 3750 ticks are 10 rounds
    // but take just the 2 there are. In the high word row, adding 750 carries out of the stamp's
    // low word, so a 32-bit difference would not do. An empty weapon neither moves its stamp nor
    // cycles again.
    for (Row r : {Row{"a long frame takes several", 1000, 1320, 10, 7, true, false},
                  Row{"a short frame keeps the stamp", 1000, 300, 10, 10, false, false},
                  Row{"exactly one interval", 1000, 375, 10, 9, true, false},
                  Row{"never below 0, then the next weapon", 1000, 3750, 2, 0, true, true},
                  Row{"the last round", 1000, 400, 1, 0, true, true},
                  Row{"the stamp's high word counts", 0x1FFFFFFF0ull, 750, 10, 8, true, false},
                  Row{"nothing left", 1000, 3750, 0, 0, false, false}}) {
        SCOPED_TRACE(r.name);
        set_ammo(r.ammo);
        kalvo::write_u64(rdram, c + stamp, r.stamp);
        now = r.stamp + r.ticks;
        at(c + ch::pending_shot).u32(0);
        start_in(5);
        // No row has -2 rounds, so a value left over from an earlier row cannot pass for this
        // one's.
        ammo_when_cycled = -2;
        run(timed_end);
        EXPECT_EQ(rounds(), r.after);
        EXPECT_EQ(stamped(), r.restamped ? now : r.stamp);
        EXPECT_EQ(pending(), 1u) << "every frame of the continuous fire shoots";
        const std::vector<fh_test::FakeCall> cycles = fakes.calls_of("player_cycle_weapon");
        ASSERT_EQ(cycles.size(), r.cycled ? 1u : 0u);
        if (r.cycled) {
            EXPECT_EQ(cycles[0].a[0], c);
            // The address handed over lies in the character itself, not in the weapon actor, so it
            // is not b.
            EXPECT_EQ(cycles[0].a[1], c + 0x168);
            EXPECT_EQ(cycles[0].a[2], 1u);
            EXPECT_EQ(ammo_when_cycled, r.ammo) << "before the count is stored";
        }
    }
    // The short frames add up from the old stamp.
    set_ammo(10);
    kalvo::write_u64(rdram, c + stamp, 1000);
    // 300 ticks are less than one round's 375, so the stamp stays at 1000. At 1600 the difference
    // is 600 and takes one round. Had the first run moved the stamp, two frames of 300 would take
    // nothing.
    now = 1300;
    start_in(5);
    run(timed_end);
    now = 1600;
    run(timed_end);
    EXPECT_EQ(rounds(), 9);
    EXPECT_EQ(stamped(), 1600u);
    // Outside the continuous fire nothing drains.
    now = 100000;
    start_in(4);
    at(c + ch::pending_shot).u32(0);
    run(timed_end);
    EXPECT_EQ(rounds(), 9);
    EXPECT_EQ(pending(), 0u);
}

TEST_F(WeaponModesTest, TimedWeaponEndOfFire) {
    struct Row {
        int8_t from;
        bool held, repeat, alt, cooling;
        int8_t to;
        bool armed;
    };
    // A refire needs fire held, a repeating weapon and no cooldown. It swaps 4 and 5 in the normal
    // mode; in the alternate mode 4 and 5 first go through 6, and 2 and 6 lead to 7. Without a
    // refire, letting go or a running cooldown takes 4 and 5 to 6, while 6 and 2 end in 2. A
    // weapon that does not repeat goes from 4 straight to 2.
    for (Row r : {Row{4, true, true, false, false, 5, true}, Row{5, true, true, false, false, 4, true},
                  Row{2, true, true, true, false, 7, true}, Row{6, true, true, true, false, 7, true},
                  Row{4, true, true, true, false, 6, true}, Row{5, true, true, true, false, 6, true},
                  Row{4, true, false, false, false, 2, false}, Row{4, false, true, false, false, 6, false},
                  Row{5, false, true, false, false, 6, false}, Row{5, true, true, false, true, 6, false},
                  Row{2, false, true, false, false, 2, false}, Row{6, false, true, false, false, 2, false}}) {
        SCOPED_TRACE(testing::Message() << "from " << int(r.from) << " held " << r.held << " repeat " << r.repeat
                                        << " alt " << r.alt << " cooling " << r.cooling);
        hold(r.held);
        set_repeat(r.repeat);
        set_alt(r.alt);
        set_cooldown(r.cooling ? 1.0f : 0.0f);
        now = 5000;
        // With the stamp equal to the clock no time has passed, so the rows that start in state 5
        // drain nothing and show the change of state by itself.
        kalvo::write_u64(rdram, c + stamp, now);
        at(c + ch::pending_shot).u32(0);
        start_in(r.from);
        set_ended(true);
        run(timed_end);
        EXPECT_EQ(state(), r.to);
        EXPECT_EQ(restarted(), r.armed);
        if (r.armed) { EXPECT_EQ(f32(b + cooldown), armed_cooldown(0x800A7E50)); }
        // The shot of each frame in state 5 goes by the state after the change: the rows that
        // leave 5 for 6 without arming request none.
        EXPECT_EQ(pending(), r.armed || r.to == 5 ? 1u : 0u);
    }
    // The end of state 7 stops the hum of both weapon actors and changes nothing else.
    for (bool ended : {false, true}) {
        at(a + game::actor::flags).u32(hums | 1);
        // The extra bit must survive, as the whole word is compared below: just the hum's bit is
        // taken out, and not before the state has played through.
        at(c + ch::third_person + game::actor::flags).u32(hums | 2);
        start_in(7);
        set_ended(ended);
        run(timed_end);
        EXPECT_EQ(state(), 7);
        EXPECT_EQ(word(a + game::actor::flags) & hums, ended ? 0u : hums);
        EXPECT_EQ(word(c + ch::third_person + game::actor::flags), ended ? 2u : hums | 2);
    }
}

TEST_F(WeaponModesTest, TimedWeaponReadyStampsTheFireStartAndTheRemovalRequestRemovesWeapon7) {
    now = 0x123456789ull;
    // An old stamp that the start of the fire has to replace. If it stayed, the first drain would
    // charge for all the time since then.
    kalvo::write_u64(rdram, c + stamp, 7);
    start_in(2);
    run(timed_ready);
    EXPECT_EQ(state(), 4);
    EXPECT_EQ(stamped(), now);
    // A toggle flips the mode and rests without a stamp.
    now = 99;
    press_mode(true);
    start_in(2);
    run(timed_ready);
    EXPECT_EQ(alt(), 1u);
    EXPECT_EQ(state(), rest_state);
    EXPECT_EQ(stamped(), 0x123456789ull);

    // The request comes before everything else in both handlers: fire is held, the toggle is
    // pressed and the state has played through, yet the state stays 5.
    for (uint32_t handler : {timed_ready, timed_end}) {
        SCOPED_TRACE(std::hex);
        at(b + removal).u32(1);
        start_in(5);
        set_ended(true);
        run(handler);
        const std::vector<fh_test::FakeCall> removed = fakes.calls_of("player_remove_weapon");
        ASSERT_EQ(removed.size(), 1u) << std::hex << handler;
        EXPECT_EQ(removed[0].a[0], c);
        // The fixture's character holds weapon 4, so the 7 is the handlers' own number and not
        // read from the current weapon.
        EXPECT_EQ(removed[0].a[1], 7u);
        EXPECT_EQ(removed[0].a[2], 1u);
        EXPECT_EQ(state(), 5);
    }
}

}  // namespace
}  // namespace character_test

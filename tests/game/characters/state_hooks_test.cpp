// The water, wall, arc and knock-down timeout hooks over real state changes, with
// the movement, jump, sound and random routines faked: the pairs that flip on the
// movement amount alone, the two step sounds, the wall let go, the arc's halfway
// point and its zero length, and the timeouts back to standing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "character_fixture.h"

namespace character_test {
namespace state_hooks_test {

// Stands in for the address of a state's enter hook. Rows that carry it raise g_entered on a real
// state change, which tells such a change apart from a plain rewrite of the state field.
constexpr uint32_t enter_hook_at = 0x00300000;
int g_entered = 0;
void enter_hook(uint8_t*, kalvo_context*) { ++g_entered; }

class StateHooksTest : public CharacterTest {
protected:
    // The character and the actor are the same record here, so the character offsets and the actor
    // offsets address one block of memory. A value written through b is visible through c.
    static constexpr uint32_t c = records, b = records;
    static constexpr uint32_t forward_input = 0xB04, arc_time = 0xC18, arc_surface = 0xC1C, arc_start = 0xC20;
    static constexpr uint32_t target = 0xB40, timer_flags = 0x338, surface = 0x80790000;

    void SetUp() override {
        CharacterTest::SetUp();
        g_entered = 0;
        use_code({{enter_hook_at, enter_hook}});
        // Every state from 0 to 21 gets a row without an enter hook, so a change into any of them
        // finds a row to read. Tests that count entries overwrite single rows afterwards.
        for (int32_t s = 0; s < 22; ++s) state_row(s, 0, 1.0f, 0);
        for (const char* n : {"player_move_ground", "player_move_3d", "player_mark_attached_actors", "player_sway_stand",
                              "cue_voice_event_138_139", "actor_surface_param", "tri_wall_yaw"})
            fakes.fake(n).args({"character"});
        fakes.fake("player_try_jump").returns(0);
        fakes.fake("actor_surface_record").returns(0);
        fakes.fake("world_surface_record").returns(0);
        fakes.fake("tri_max_vertex_above").returns_f0(100.0f);
        fakes.fake("tri_min_vertex_below").returns_f0(100.0f);
        // The lambda reads the member at the time of the call, so a test can set wall to 0 between
        // two runs and the next run sees no wall face.
        fakes.fake("floor_wall_faces").then([this](uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, wall); });
        fakes.fake("snd_play").args({"sound", "x", "y", "z"});
        fakes.fake("rand_float_scaled").f12("scale").returns_f0(0.75f);
        fakes.fake("cue_voice_event").args({"actor", "event", "fallback", "arg"});
        // One unit of time per frame, so timers in these tests move by exactly 1.0 with each run
        // unless a test sets another factor.
        at(frame_time_factor).f32(1.0f);
    }
    int16_t state() const { return s16(c + ch::state); }
    void run(kalvo_func hook) { call(hook, {c, b}); }

    uint32_t wall = 1;
};

TEST_F(StateHooksTest, PairsFlipOnTheMovementAmountWithoutEnterHookOrTimeReset) {
    struct Case {
        kalvo_func hook;
        int16_t still, moving;
        uint32_t behaviour;  // keeps the hook in its pair
    } cases[] = {{game::player_hook_states_8_9, 8, 9, 0x200 | 0x20000},
                 {game::player_hook_states_10_11, 10, 11, 0x80},
                 {game::player_hook_states_12_13, 12, 13, 0x80000000}};
    for (const Case& k : cases) {
        // Both rows carry the enter hook and durations of 5 and 6. The duration field is set to
        // 1.0 below, so a flip made through a full state change would show in g_entered or in the
        // duration.
        state_row(k.still, enter_hook_at, 5.0f, 0);
        state_row(k.moving, enter_hook_at, 6.0f, 0);
        at(b + game::actor::behaviour).u32(k.behaviour);
        s16_at(c + ch::state, k.still);
        at(c + ch::state_time).f32(3.0f);
        at(c + ch::duration).f32(1.0f);
        // An amount of 1.5 must flip the pair to its moving state, and 0.0 in the second run must
        // flip it back. The state time of 3.0 has to survive both flips.
        at(c + ch::move_amount).f32(1.5f);
        run(k.hook);
        EXPECT_EQ(state(), k.moving);
        at(c + ch::move_amount).f32(0.0f);
        run(k.hook);
        EXPECT_EQ(state(), k.still);
        EXPECT_EQ(f32(c + ch::state_time), 3.0f);
        EXPECT_EQ(f32(c + ch::duration), 1.0f) << "no state change steps";
    }
    EXPECT_EQ(g_entered, 0);
    // Out of the water, each leaves by a real state change.
    for (const Case& k : cases) {
        // With no behaviour bits left, the same three hooks must go to state 3 and restart the
        // state time from 0, unlike the flips above.
        at(b + game::actor::behaviour).u32(0);
        s16_at(c + ch::state, k.still);
        run(k.hook);
        EXPECT_EQ(state(), 3) << k.still;
        EXPECT_EQ(f32(c + ch::state_time), 0.0f);
    }
    // The calls are not cleared within this test, so the single cue covers the flips as well as
    // the three exits: one hook out of three speaks, and it speaks once.
    EXPECT_EQ(fakes.calls_of("cue_voice_event_138_139").size(), 1u) << "only the swim cues leaving the water";
}

TEST_F(StateHooksTest, StepSoundsRestartFromZeroWadingAndFromARandomTimeSwimming) {
    at(0x800A84D0).f32(0.5f).f32(2.0f);  // wading: speed, interval
    at(0x800A8518).f32(0.5f).f32(2.0f).f32(3.0f);  // swimming: speed, interval, random scale
    s16_at(0x800ADBD8 + 0x22, 77);
    s16_at(0x800ADBFC + 0x22, 88);
    set_vec(b + game::actor::position, 1.0f, 2.0f, 3.0f);
    at(c + ch::move_amount).f32(1.5f);
    struct Case {
        kalvo_func hook;
        uint32_t behaviour;
        uint32_t sound;
        float restart;
    } cases[] = {{game::player_hook_states_8_9, 0x200 | 0x20000, 77, 0.0f},
                 {game::player_hook_states_10_11, 0x80, 88, 0.75f}};
    for (const Case& k : cases) {
        fakes.clear_calls();
        at(b + game::actor::behaviour).u32(k.behaviour);
        // The timer gains 1.0 per run: 0.5 becomes 1.5, still under the interval of 2.0, and the
        // second run takes it past 2.0, which plays the sound and restarts the timer.
        at(c + ch::step_timer).f32(0.5f);
        run(k.hook);
        EXPECT_EQ(f32(c + ch::step_timer), 1.5f);
        EXPECT_TRUE(fakes.calls_of("snd_play").empty());
        run(k.hook);
        // Wading restarts from 0. Swimming restarts from the faked random result, 0.75, so the
        // next interval is shorter by a random share.
        EXPECT_EQ(f32(c + ch::step_timer), k.restart);
        const auto sounds = fakes.calls_of("snd_play");
        ASSERT_EQ(sounds.size(), 1u) << k.sound;
        EXPECT_EQ(sounds[0].a[0], k.sound);
        // Float arguments are recorded as raw register bits, so the position is compared through
        // fbits.
        EXPECT_EQ(sounds[0].a[1], fbits(1.0f));
        EXPECT_EQ(sounds[0].a[3], fbits(3.0f));
    }
    // The loop clears the calls before each case, so this draw belongs to the swimming case. Its
    // scale is the third swimming constant.
    EXPECT_EQ(fakes.calls_of("rand_float_scaled").at(0).f12, 3.0f);
    // Too slow: the timer runs, no sound.
    fakes.clear_calls();
    // The amount of 0.25 is under the wading speed of 0.5, while a timer of 5.0 is already past
    // the interval of 2.0, so the time is not what holds the sound back.
    at(c + ch::move_amount).f32(0.25f);
    at(c + ch::step_timer).f32(5.0f);
    run(game::player_hook_states_8_9);
    EXPECT_TRUE(fakes.calls_of("snd_play").empty());
}

TEST_F(StateHooksTest, WallHookLetsGoOnceTheWallFlagClears) {
    // Standing gets an enter hook here, so letting go of the wall can be checked as one real state
    // change.
    state_row(2, enter_hook_at, 1.0f, 0);
    s16_at(c + ch::state, 14);
    at(b + game::actor::behaviour).u32(0x800);
    at(c + ch::view_pitch).f32(0.3f);
    run(game::player_hook_wall_move);
    EXPECT_EQ(state(), 14);
    EXPECT_EQ(word(c + ch::anim_id), 2620u) << "hanging still";
    at(b + game::actor::behaviour).u32(0);
    // The pitch is written again so that the 0.0 expected below must come from letting go,
    // whatever the first run left in the field.
    at(c + ch::view_pitch).f32(0.3f);
    run(game::player_hook_wall_move);
    EXPECT_EQ(state(), 2);
    EXPECT_EQ(f32(c + ch::view_pitch), 0.0f);
    EXPECT_EQ(g_entered, 1);
    ASSERT_EQ(fakes.calls_of("player_mark_attached_actors").size(), 1u);
    EXPECT_EQ(fakes.calls_of("player_mark_attached_actors")[0].a[0], c);
    // No wall face under the body lets go as well.
    s16_at(c + ch::state, 14);
    // The wall flag is set again, so the missing face alone has to cause the change.
    at(b + game::actor::behaviour).u32(0x800);
    wall = 0;
    run(game::player_hook_wall_move);
    EXPECT_EQ(state(), 2);
}

TEST_F(StateHooksTest, ArcFollowsItsCurveAndEndsAtItsLength) {
    at(0x800A85DC).f32(2.0f);
    at(c + arc_surface).u32(surface);
    // The first three floats are the end point (10, 8, -6) and the fourth is the arc's height.
    // From the start (2, 4, 6) the way to go is (8, 4, -12).
    at(surface + 0x34).f32(10.0f).f32(8.0f).f32(-6.0f).f32(4.0f);
    at(c + arc_start).f32(2.0f).f32(4.0f).f32(6.0f);
    at(surface + 0x5C).u8(0).u8(0).u8(2);  // the byte +0x5E: 2 seconds, 30 units
    at(c + arc_time).f32(0.0f);
    // With 15 units per frame the length of 30 takes two runs: the first lands on the halfway
    // point, the second reaches the end and leaves the state.
    at(frame_time_factor).f32(15.0f);
    s16_at(c + ch::state, 7);
    run(game::player_hook_arc);
    // u = 0.5: x = 2 + 0.5 * 8, z = 6 + 0.5 * -12, y = 4 + 0.5 * 4 + 2 * 0.25 * 4.
    EXPECT_VEC_EQ(vec(c + target), 6.0f, 8.0f, 0.0f);
    EXPECT_EQ(state(), 7);
    run(game::player_hook_arc);
    EXPECT_EQ(state(), 2) << "the arc's length reached";
    // A length of 0 ends in the first frame, the target untouched.
    at(surface + 0x5C).u8(0).u8(0).u8(0);
    at(c + arc_time).f32(0.0f);
    // A marker value: a zero length must not be divided by, and the target has to keep these ones
    // because no point of the curve is computed.
    set_vec(c + target, 1.0f, 1.0f, 1.0f);
    s16_at(c + ch::state, 7);
    run(game::player_hook_arc);
    EXPECT_EQ(state(), 2);
    EXPECT_VEC_EQ(vec(c + target), 1.0f, 1.0f, 1.0f);
}

TEST_F(StateHooksTest, EachTimeoutReturnsToStandingOnce) {
    for (kalvo_func hook : {game::player_hook_timeout_a, game::player_hook_timeout_b, game::player_hook_timeout_c}) {
        fakes.clear_calls();
        s16_at(c + ch::state, 19);
        // At 1.0 per frame, 1.5 leaves 0.5 after the first frame and runs out in the second. The
        // timer must then read exactly 0.0, not the negative remainder.
        at(c + ch::knockdown_timer).f32(1.5f);
        // Bit 0x1 is set beside 0x8 to show that the timeout clears one bit and does not wipe the
        // whole word.
        at(b + timer_flags).u32(0x8 | 0x1);
        // As the update runs it: while the knock-down state is current.
        for (int frame = 0; frame < 4; ++frame)
            if (state() == 19) run(hook);
        EXPECT_EQ(state(), 2);
        EXPECT_EQ(f32(c + ch::knockdown_timer), 0.0f);
        EXPECT_EQ(word(b + timer_flags), 0x1u) << "the knock-down-pending bit alone";
        const auto cues = fakes.calls_of("cue_voice_event");
        ASSERT_EQ(cues.size(), 1u);
        // Event 13 with a fallback of -1, which means none, and the flat argument set. The loop
        // stops calling the hook once state 19 is left, so a second cue would mean it spoke before
        // the timeout.
        EXPECT_EQ((std::vector<uint32_t>{cues[0].a[0], cues[0].a[1], cues[0].a[2], cues[0].a[3]}),
                  (std::vector<uint32_t>{c, 13, 0xFFFFFFFF, 1}));
    }
}

}  // namespace
}  // namespace character_test

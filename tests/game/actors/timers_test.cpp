// The actor timers frame by frame: timer 0's scale ramp with and without a
// hold, its clamps and the shortened duration; timer 1's type flicker and end
// with the character's actors shown again; arming from the random draw and the
// clock; the push of an actor whose timer 0 runs; the doubled value; and the
// reset of whatever runs.
#include <gtest/gtest.h>

#include <vector>

#include "actors/actors.h"
#include "actor_fixture.h"
#include "support/seams.h"

namespace actor_test {
namespace {

using namespace game;
namespace af = game::actor;
namespace bf = game::behaviour;

// Each timer has two sets of tuning values. actor_timer0_ramp reads the first address of each
// pair, the separate step calls read the second. A timer 0 set is seven floats (0x1C bytes) and
// ends exactly where the timer 1 set begins: 0x800A7C4C + 0x1C = 0x800A7C68. One float too many
// would therefore spill into the other timer's values.
constexpr uint32_t k_timer0_values = 0x800A7C4C, k_timer0_step_values = 0x800A7CA8;
constexpr uint32_t k_timer1_values = 0x800A7C68, k_timer1_step_values = 0x800A7CC4;
constexpr uint32_t k_type_table = 0x800A7C3C;
constexpr uint32_t k_push_lift = 0x800A7C94;
constexpr uint32_t k_char_type = 0x15A0, k_char_weapon_flags = 0x45C, k_char_model_flags = 0x7C4;
constexpr uint32_t k_char_15b0 = 0x15B0;
// Arming timer 1 clears this bit in both the weapon and the model flag words of the character, and
// the end or a reset of the timer sets it again.
constexpr uint32_t k_shown = 0x00100000;

// Fields stand in the order timer0_values writes them to memory. The slope is negative while the
// factor rises, so it acts as base - slope * x: 1 + 0.25 * 3 = 1.75 at x = 3. At x = 4, the ramp
// length, that gives 2, the same as the hold, so the defaults join without a jump.
struct Timer0Values {
    float longest = 100, hold = 2.0f, ramp = 4, slope = -0.25f, base = 1.0f, lowest = 0.5f, highest = 3.0f;
};

class TimersTest : public ActorTest {
protected:
    static constexpr uint32_t a = 0x80300000, other = 0x80301000, character = 0x80310000;

    void SetUp() override {
        ActorTest::SetUp();
        // One call then counts exactly one frame, which lets the tests below index their expected
        // values by call.
        level.set_f32(frame_time_factor, 1.0f);
        timer0_values(k_timer0_values, {});
        level.set_floats(k_timer1_values, {100, 3});
        level.set_floats(0x800A7C84, {10, 20});  // timer 0's random bounds
        level.set_floats(0x800A7C8C, {30, 40});  // timer 1's
        // The upper half of each entry is filler: the shown type is stored as 16 bits, so entry 2
        // must come out as 102 with nothing of 0xAB000000 left.
        for (uint32_t i = 0; i < 4; ++i) level.set_u32(k_type_table + 4 * i, 0xAB000000u | (100 + i));
        level.set_f32(k_push_lift, 7.0f);
        // Three different axis values make a swapped or shared axis visible. Scale starts equal to
        // the normal scale, the reference that expect_scale_factor multiplies.
        set_vec(a + af::normal_scale, 2, 4, 8);
        set_vec(a + af::scale, 2, 4, 8);
    }
    void timer0_values(uint32_t at, Timer0Values v) {
        level.set_floats(at, {v.longest, v.hold, v.ramp, v.slope, v.base, v.lowest, v.highest});
    }
    void start_timer0(uint32_t actor, float duration) {
        // The bit is ORed in so that a timer 1 already running keeps its own bit; start_timer1
        // does the same the other way round.
        level.set_u32(actor + af::timer_flags, word(actor + af::timer_flags) | 1);
        level.set_f32(actor + af::timer0_duration, duration);
        level.set_f32(actor + af::timer0_elapsed, 0);
    }
    // A running timer 1 of the owned actor: the character shows `from` and returns to it.
    void start_timer1(float duration, uint16_t from, uint16_t shown) {
        level.set_u32(a + af::behaviour + bf::owner, character);
        level.set_u32(a + af::timer_flags, word(a + af::timer_flags) | 2);
        level.set_f32(a + af::timer1_duration, duration);
        level.set_f32(a + af::timer1_elapsed, 0);
        // The return type and the shown type are adjacent big-endian halfwords, so one writer
        // fills both, in this order.
        fh_test::BeWriter(rdram, a + af::timer1_return_type).u16(from).u16(shown);
        level.set_u32(character + k_char_type, from);
        // The character starts out hidden, as arming would leave it. The low bits 0x3 and 0x5 are
        // bystanders that must survive when the shown bit comes back.
        level.set_u32(character + k_char_weapon_flags, 0x3);
        level.set_u32(character + k_char_model_flags, 0x5);
    }
    // The factor applies to the normal scale, not to the last scale, so successive steps do not
    // compound: after 1.25 and then 1.5 the x axis is 3, not 3.75.
    void expect_scale_factor(float factor) {
        EXPECT_VEC_EQ(vec(a + af::scale), 2 * factor, 4 * factor, 8 * factor);
    }
};

// Scale factors after each step with the ramp 1 + x/4 over 4 frames and a hold
// of 2; a row ends with the step that ends the timer.
TEST_F(TimersTest, Timer0RampsHoldsAndEndsFrameByFrame) {
    struct Row {
        const char* what;
        float duration, lowest, highest;
        std::vector<float> factors;
    };
    // A step scales by the time elapsed before it and counts its frame afterwards. Within the
    // ramp, x is the smaller of elapsed and remaining time. For duration 6, elapsed 3 gives 1.75,
    // while elapsed 4 leaves 2 frames and gives 1.5. For duration 10, elapsed 4 to 6 are at least
    // 4 frames from both ends and hold at 2.
    const Row rows[] = {
        {"under twice the ramp: in and out, no hold", 6, 0.5f, 3, {1, 1.25f, 1.5f, 1.75f, 1.5f, 1.25f}},
        {"long enough to hold", 10, 0.5f, 3, {1, 1.25f, 1.5f, 1.75f, 2, 2, 2, 1.75f, 1.5f, 1.25f}},
        {"clamped to both bounds", 10, 1.2f, 1.6f, {1.2f, 1.25f, 1.5f, 1.6f, 1.6f, 1.6f, 1.6f, 1.6f, 1.5f, 1.25f}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Timer0Values v;
        v.lowest = r.lowest;
        v.highest = r.highest;
        timer0_values(k_timer0_values, v);
        start_timer0(a, r.duration);
        for (size_t i = 0; i < r.factors.size(); ++i) {
            SCOPED_TRACE(i);
            call(actor_timer0_ramp, {a});
            // The last entry of a row only counts the step: that call brings elapsed up to the
            // duration and ends the timer, so the checks after the loop apply instead.
            if (i + 1 < r.factors.size()) {
                expect_scale_factor(r.factors[i]);
                EXPECT_EQ(f32(a + af::timer0_elapsed), float(i + 1));
                EXPECT_EQ(word(a + af::timer_flags), 1u);
            }
        }
        // The end puts back the normal scale without clamping. In the third row the running factor
        // stays at 1.2 or above, yet the final one is 1.
        expect_scale_factor(1);
        EXPECT_EQ(word(a + af::timer_flags), 0u);
        EXPECT_EQ(f32(a + af::timer0_duration), 0.0f);
        EXPECT_EQ(f32(a + af::timer0_elapsed), 0.0f);
    }
}

// The cut to the longest duration happens in the step, not when the timer starts, so a duration
// written directly into the actor is caught as well.
TEST_F(TimersTest, Timer0DurationAboveTheLongestIsShortenedOnTheFirstStep) {
    start_timer0(a, 500);
    call(actor_timer0_ramp, {a});
    EXPECT_EQ(f32(a + af::timer0_duration), 100.0f);
    expect_scale_factor(1);

    // actor_timer0_step reads its own copy of the values, flag or not.
    Timer0Values own;
    // Both values differ from the ramp's set, which would give a duration of 100 and a factor of
    // 1. The results 50 and 3 can come only from the step's own set.
    own.longest = 50;
    own.base = 3.0f;
    timer0_values(k_timer0_step_values, own);
    level.set_u32(a + af::timer_flags, 0);
    level.set_f32(a + af::timer0_duration, 500);
    level.set_f32(a + af::timer0_elapsed, 0);
    call(actor_timer0_step, {a});
    EXPECT_EQ(f32(a + af::timer0_duration), 50.0f);
    expect_scale_factor(3);
}

TEST_F(TimersTest, Timer1FlickersAtBothEndsThenRestoresTypeAndActors) {
    // Types after each step of a 10-frame timer: they alternate while elapsed or
    // remaining time is under the flicker span, and the spans' edges do not flicker.
    struct Row {
        float span;
        std::vector<uint32_t> types;
    };
    // Timer 1 counts its frame first and then picks the type, unlike timer 0. With span 3, elapsed
    // 1 and 2 swap 7 to 9 and back to 7, and elapsed 3 is the edge and settles on 9. Near the end,
    // elapsed 8 leaves 2 and swaps to 7, and elapsed 9 leaves 1 and swaps to 9. With span 2, only
    // elapsed 1 and 9 swap.
    const Row rows[] = {{3, {9, 7, 9, 9, 9, 9, 9, 7, 9}}, {2, {9, 9, 9, 9, 9, 9, 9, 9, 7}}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.span);
        level.set_floats(k_timer1_values, {100, r.span});
        start_timer1(10, 7, 9);
        for (size_t i = 0; i < r.types.size(); ++i) {
            SCOPED_TRACE(i);
            // The ramp call drives timer 1 too, even though timer 0's bit is clear here.
            call(actor_timer0_ramp, {a});
            EXPECT_EQ(word(character + k_char_type), r.types[i]);
            EXPECT_EQ(word(a + af::timer_flags), 2u);
            EXPECT_EQ(word(character + k_char_weapon_flags), 0x3u) << "hidden while it runs";
        }
        // The tenth step reaches the duration. It restores type 7 whichever type the flicker left:
        // 9 in the first row, already 7 in the second.
        call(actor_timer0_ramp, {a});
        EXPECT_EQ(word(character + k_char_type), 7u);
        EXPECT_EQ(word(a + af::timer_flags), 0u);
        EXPECT_EQ(f32(a + af::timer1_duration), 0.0f);
        EXPECT_EQ(f32(a + af::timer1_elapsed), 0.0f);
        EXPECT_EQ(word(character + k_char_weapon_flags), 0x3u | k_shown);
        EXPECT_EQ(word(character + k_char_model_flags), 0x5u | k_shown);
    }

    // The step of its own copy shortens to its own longest duration.
    start_timer1(500, 7, 9);
    // The ramp's set still has 100 as its longest duration, so 20 shows which set was read.
    level.set_floats(k_timer1_step_values, {20, 3});
    call(actor_timer1_step, {a});
    EXPECT_EQ(f32(a + af::timer1_duration), 20.0f);
}

// Without an owner there is no character whose type could change. The timer is left pending with
// its bit set, not ended, through both ways of stepping it.
TEST_F(TimersTest, Timer1WithoutOwnerIsIdle) {
    start_timer1(10, 7, 9);
    level.set_u32(a + af::behaviour + bf::owner, 0);
    call(actor_timer0_ramp, {a});
    call(actor_timer1_step, {a});
    EXPECT_EQ(f32(a + af::timer1_elapsed), 0.0f) << "time is not even counted";
    EXPECT_EQ(word(a + af::timer_flags), 2u);
    EXPECT_EQ(word(character + k_char_type), 7u);
}

TEST_F(TimersTest, ArmingDrawsDurationsAndPicksTypesByEntryOrClock) {
    // The fake returns 33, which lies outside timer 0's bounds of 10 to 20 and timer 1's of 30 to
    // 40 are checked separately, so the stored duration is seen to be the draw itself.
    fakes.fake("rand_float_range").f12("low").f14("high").returns_f0(33.0f);
    fakes.fake("actor_timer1_armed").args({"character"}).returns(0);
    uint64_t now = 0x0000000600000011ull;  // low word & 3 = 1, high word & 3 = 2
    fh_test::ScopedSeam clock("vornic::osGetTime_kalvo", [&](uint8_t*, kalvo_context* ctx) { kalvo::set_result_u64(ctx, now); });

    call(actor_arm_random_timer0, {a});
    EXPECT_EQ(word(a + af::timer_flags), 1u);
    EXPECT_EQ(f32(a + af::timer0_duration), 33.0f);
    ASSERT_EQ(fakes.calls_of("rand_float_range").size(), 1u);
    EXPECT_EQ(fakes.calls_of("rand_float_range")[0].f12, 10.0f);
    EXPECT_EQ(fakes.calls_of("rand_float_range")[0].f14, 20.0f);
    level.set_f32(a + af::timer0_elapsed, 5);
    call(actor_arm_random_timer0, {a});
    EXPECT_EQ(f32(a + af::timer0_elapsed), 5.0f) << "arming while it runs changes nothing";
    EXPECT_EQ(fakes.calls_of("rand_float_range").size(), 1u);

    struct Row {
        uint32_t entry;
        uint16_t shown;
    };
    // Entry 2 is within the four-entry table and is used directly. Entries 7 and 0xFFFFFFFF are
    // outside it, so the low clock word picks: 0x11 & 3 = 1, hence 101. Masking 7 would have given
    // 103, and the high clock word 102.
    for (Row r : {Row{2, 102}, Row{7, 101}, Row{0xFFFFFFFF, 101}}) {
        SCOPED_TRACE(r.entry);
        level.set_u32(a + af::timer_flags, 0);
        level.set_u32(a + af::behaviour + bf::owner, character);
        level.set_u32(character + k_char_type, 0x00050007);
        level.set_u32(character + k_char_weapon_flags, 0x3 | k_shown);
        level.set_u32(character + k_char_model_flags, 0x5 | k_shown);
        fakes.clear_calls();
        call(actor_arm_random_timer1, {a, r.entry});
        EXPECT_EQ(word(a + af::timer_flags), 2u);
        EXPECT_EQ(f32(a + af::timer1_duration), 33.0f);
        EXPECT_EQ(fakes.calls_of("rand_float_range").at(0).f12, 30.0f);
        EXPECT_EQ(fakes.calls_of("actor_timer1_armed").at(0).a[0], character);
        EXPECT_EQ(u16(a + af::timer1_return_type), 7u) << "the low half of the type word";
        EXPECT_EQ(u16(a + af::timer1_shown_type), r.shown);
        EXPECT_EQ(word(character + k_char_type), 0x00050007u) << "shown only with the next step";
        EXPECT_EQ(word(character + k_char_weapon_flags), 0x3u);
        EXPECT_EQ(word(character + k_char_model_flags), 0x5u);
    }
}

// Both refusals come before the random draw, so a refused arming uses up no random number. The
// owner is checked first, since actor_timer1_armed is asked about that character.
TEST_F(TimersTest, Timer1IsNotArmedWithoutOwnerOrWhileTheOwnerRunsOne) {
    fakes.fake("rand_float_range").returns_f0(33.0f);
    uint32_t armed = 0;
    fakes.fake("actor_timer1_armed").then([&](uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, armed); });
    call(actor_arm_random_timer1, {a, 1});
    EXPECT_EQ(word(a + af::timer_flags), 0u) << "no owner";
    EXPECT_TRUE(fakes.calls_of("actor_timer1_armed").empty());
    level.set_u32(a + af::behaviour + bf::owner, character);
    armed = 1;
    call(actor_arm_random_timer1, {a, 1});
    EXPECT_EQ(word(a + af::timer_flags), 0u) << "the owner runs one";
    EXPECT_TRUE(fakes.calls_of("rand_float_range").empty());
}

TEST_F(TimersTest, PushOnlyWhenExactlyThePushedTimerRuns) {
    fakes.fake("actor_msg_init").args({"message", "actor", "kind", "a3"}).stack(0x10, "flags").stack(0x14, "last");
    uint32_t pushed_by_at_delivery = 0;
    // The field is sampled inside the delivery because a check after the call could not tell
    // whether the pusher was recorded before or after the message went out.
    fakes.fake("actor_deliver_message").args({"actor", "behaviour", "message"}).then([&](uint8_t* rd, kalvo_context*) {
        pushed_by_at_delivery = kalvo::read_u32(rd, other + af::behaviour + bf::pushed_by);
    });
    struct Row {
        uint32_t pusher_flags, pushed_flags;
        bool pushed;
    };
    // Only bit 0 decides: it must be set on the pushed actor and clear on the pusher. The last row
    // has timer 1 running on both sides and still pushes.
    for (Row r : {Row{0, 1, true}, Row{1, 1, false}, Row{0, 0, false}, Row{1, 0, false}, Row{2, 3, true}}) {
        SCOPED_TRACE(testing::Message() << r.pusher_flags << " " << r.pushed_flags);
        fakes.clear_calls();
        level.set_u32(a + af::timer_flags, r.pusher_flags);
        level.set_u32(other + af::timer_flags, r.pushed_flags);
        set_vec(a + af::position, 1, 2, 3);
        set_vec(other + af::position, 2, 2.5f, 1);
        set_vec(other + af::velocity, 0.5f, 0, 0);
        level.set_u32(other + af::behaviour + bf::pushed_by, 0);
        call(actor_push_target, {a, other});
        if (!r.pushed) {
            EXPECT_TRUE(fakes.calls().empty());
            EXPECT_VEC_EQ(vec(other + af::velocity), 0.5f, 0, 0);
            continue;
        }
        ASSERT_EQ(fakes.calls().size(), 2u);
        const fh_test::FakeCall& init = fakes.calls()[0];
        const fh_test::FakeCall& deliver = fakes.calls()[1];
        EXPECT_EQ(init.name, "actor_msg_init");
        EXPECT_EQ((std::vector<uint32_t>{init.a[1], init.a[2], init.a[3]}), (std::vector<uint32_t>{other, 5, 0}));
        EXPECT_EQ(init.shown[4].second, fh_test::show_word(0x80000));
        EXPECT_EQ(init.shown[5].second, fh_test::show_word(0));
        EXPECT_EQ(deliver.a[0], other);
        EXPECT_EQ(deliver.a[1], other + af::behaviour);
        EXPECT_EQ(deliver.a[2], init.a[0]) << "the message built";
        EXPECT_EQ(pushed_by_at_delivery, a);
        // The push is the offset from pusher to pushed, (1, 0.5, -2), times 102.4 and not
        // normalized, added to the velocity already there. The lift of 7 goes to y alone, giving
        // 51.2 + 7 = 58.2.
        EXPECT_VEC_EQ(vec(other + af::velocity), 0.5f + 102.4f, 0.5f * 102.4f + 7.0f, -2.0f * 102.4f);
    }
    // No actor on either side: nothing.
    fakes.clear_calls();
    // The pushed actor still has timer 0 running from the last row, so the missing pusher alone
    // stops this call.
    call(actor_push_target, {0, other});
    call(actor_push_target, {a, 0});
    EXPECT_TRUE(fakes.calls().empty());
}

TEST_F(TimersTest, BoostDoublesOnlyWhileTimer0Runs) {
    const uint32_t rec = 0x80320000;
    struct Row {
        uint32_t flags;
        int32_t value, want;
    };
    // The value is signed and doubled in place at offset 4 of the record. Flags 2, timer 1 alone,
    // leave it unchanged.
    for (Row r : {Row{1, 7, 14}, Row{1, -3, -6}, Row{1, 0, 0}, Row{0, 7, 7}, Row{2, -3, -3}}) {
        SCOPED_TRACE(testing::Message() << r.flags << " " << r.value);
        level.set_u32(a + af::timer_flags, r.flags);
        level.set_u32(rec + 4, uint32_t(r.value));
        call(actor_boost_while_timer0, {a, rec});
        EXPECT_EQ(int32_t(word(rec + 4)), r.want);
    }
}

TEST_F(TimersTest, ResetEndsBothTimersAndClearsTheCharacterWord) {
    start_timer0(a, 10);
    call(actor_timer0_ramp, {a});
    start_timer1(10, 7, 9);
    // This second step advances both timers: timer 0 scales by 1.25 and timer 1 shows type 9. The
    // reset therefore has a changed scale and a changed type to undo.
    call(actor_timer0_ramp, {a});
    ASSERT_EQ(word(character + k_char_type), 9u);
    // All of the low four bits are set along with four higher ones. The reset clears the low four
    // and must leave 0xF0 as it was.
    level.set_u32(a + af::timer_flags, 0xF0 | 0xF);
    level.set_u32(character + k_char_15b0, 0x1234);
    set_flags(a, af::character_body);
    fh_test::BeWriter(rdram, a + af::type).u8(1);
    call(actor_reset_timer_flags, {a});
    EXPECT_EQ(word(a + af::timer_flags), 0xF0u);
    expect_scale_factor(1);
    EXPECT_EQ(word(character + k_char_type), 7u);
    EXPECT_EQ(word(character + k_char_weapon_flags), 0x3u | k_shown);
    EXPECT_EQ(word(character + k_char_15b0), 0u);

    // Flag 0x8 of an actor of no character only goes itself.
    level.set_u32(a + af::timer_flags, 0x8);
    level.set_u32(character + k_char_15b0, 0x1234);
    // The owner still points at the character here, so it is the actor's flags, not the owner
    // pointer, that keep the character word from being cleared.
    set_flags(a, 0);
    call(actor_reset_timer_flags, {a});
    EXPECT_EQ(word(a + af::timer_flags), 0u);
    EXPECT_EQ(word(character + k_char_15b0), 0x1234u);
    // A character's actor without an owner has nothing to clear.
    level.set_u32(a + af::timer_flags, 0x8);
    set_flags(a, af::character_plain);
    level.set_u32(a + af::behaviour + bf::owner, 0);
    call(actor_reset_timer_flags, {a});
    EXPECT_EQ(word(a + af::timer_flags), 0u);
}

}  // namespace
}  // namespace actor_test

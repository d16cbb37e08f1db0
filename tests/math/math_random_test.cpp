// Random streams and the frame-time helpers.
#include <cmath>
#include <limits>

#include "math/data.h"
#include "math/math.h"
#include "math_fixture.h"

namespace math_test {
namespace math_random_test {

using game::math_data::rand_state;
using game::math_data::rand_state_alt;

class MathRandomTest : public MathTest {};

TEST_F(MathRandomTest, SeededMainStreamGivesItsKnownValues) {
    call(game::rand_seed);
    // Seeding gives both streams the same start value, so later checks can tell which of them
    // moved.
    EXPECT_EQ(kalvo::read_u32(rdram, rand_state), 0xE3F635E3u);
    EXPECT_EQ(kalvo::read_u32(rdram, rand_state_alt), 0xE3F635E3u);
    struct Row {
        uint32_t state, value;
    };
    // The result is the new state with its 16-bit halves swapped and bit 31 cleared: 0x51CDB5C6
    // becomes 0xB5C651CD, then 0x35C651CD.
    const Row rows[] = {{0x51CDB5C6, 0x35C651CD}, {0x78BFDD5F, 0x5D5F78BF}, {0x079016FA, 0x16FA0790}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.state);
        EXPECT_EQ(call(game::rand_next).v0, r.value);
        EXPECT_EQ(kalvo::read_u32(rdram, rand_state), r.state);
    }
    EXPECT_EQ(kalvo::read_u32(rdram, rand_state_alt), 0xE3F635E3u) << "the second stream moved";
}

TEST_F(MathRandomTest, StreamsAreIndependent) {
    call(game::rand_seed);
    // Interleaving the second stream leaves the main sequence as it was, and the
    // second stream runs the same sequence from the same seed.
    EXPECT_EQ(call(game::rand_next_alt).v0, 0x35C651CDu);
    EXPECT_EQ(call(game::rand_next_alt).v0, 0x5D5F78BFu);
    EXPECT_EQ(call(game::rand_next).v0, 0x35C651CDu);
    EXPECT_EQ(call(game::rand_next_alt).v0, 0x16FA0790u);
    EXPECT_EQ(call(game::rand_next).v0, 0x5D5F78BFu);
    // Three draws on the second stream and two on the main one leave each state at its own
    // position in the shared sequence.
    EXPECT_EQ(kalvo::read_u32(rdram, rand_state_alt), 0x079016FAu);
    EXPECT_EQ(kalvo::read_u32(rdram, rand_state), 0x78BFDD5Fu);
}

TEST_F(MathRandomTest, ValuesStayBelowBit31) {
    // Starting from all ones, 64 draws must each be non-negative when read as a signed word.
    at(rand_state).u32(0xFFFFFFFF);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(call(game::rand_next).v0 & 0x80000000u, 0u);
}

TEST_F(MathRandomTest, FloatSamplesUseTheirOwnBitsOfTheStep) {
    // The sample uses the upper half of the state, 0x51CD = 20941, so the result is 2 * 20941 /
    // 32768, about 1.278.
    call(game::rand_seed);
    // The first step's top bits below bit 31 are 20941; the scale 1/32768 is exact.
    EXPECT_EQ(call_f(game::rand_float_scaled, 2.0f).f0, 41882.0f / 32768.0f);
    EXPECT_EQ(kalvo::read_u32(rdram, rand_state), 0x51CDB5C6u);

    // Seeding again makes this sample use the same first step as the one above.
    call(game::rand_seed);
    // The swapped value mod 10000 is 9517: weight 0.9517 for the first bound.
    float r = call_f(game::rand_float_range, 10.0f, 20.0f).f0;
    // The weight belongs to the first bound, so a large remainder lands near 10: 9.517 + 0.966 =
    // 10.483.
    EXPECT_NEAR(r, 10.0f * 0.9517f + 0.0483f * 20.0f, 1e-5f);
    // One float sample takes exactly one step of the main stream and none of the second.
    EXPECT_EQ(kalvo::read_u32(rdram, rand_state), 0x51CDB5C6u);
    EXPECT_EQ(kalvo::read_u32(rdram, rand_state_alt), 0xE3F635E3u);
}

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

TEST_F(MathRandomTest, ApproachMovesTowardTheTargetWithoutPassingIt) {
    struct Row {
        float value, target, step, frame, want;
    };
    // The step is a positive size multiplied by the frame factor, and its direction comes from the
    // target: 5 toward 1 with frame 0.5 gives 4.5. From 4.5 toward 5 a full step would reach 5.5,
    // so it stops at 5.
    const Row rows[] = {
        {1, 5, 1, 1, 2},        {4.5f, 5, 1, 1, 5},   {5, 1, 1, 0.5f, 4.5f}, {1.2f, 1, 1, 1, 1},
        {3, 3, 100, 1, 3},      {-1, -4, 2, 1, -3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.value << " -> " << r.target);
        set_frame(r.frame);
        EXPECT_EQ(call_f(game::math_approach, r.value, r.target, {0, 0, bits(r.step)}).f0, r.want);
    }
    // A NaN value stays NaN and does not snap to the target.
    EXPECT_TRUE(std::isnan(call_f(game::math_approach, nan, 3, {0, 0, bits(1)}).f0));
}

TEST_F(MathRandomTest, ApproachZeroStopsAtZero) {
    struct Row {
        float value, step, frame, want;
    };
    // The same positive step serves both signs: 2 - 0.5 * 2 = 1 and -2 + 0.5 = -1.5. A step of 1
    // from 0.5 would cross zero, so the result is 0.
    const Row rows[] = {{2, 0.5f, 2, 1}, {0.5f, 1, 1, 0}, {-2, 0.5f, 1, -1.5f}, {-0.2f, 1, 1, 0}, {0, 5, 1, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value);
        set_frame(r.frame);
        EXPECT_EQ(call_f(game::math_approach_zero, r.value, r.step).f0, r.want);
    }
}

TEST_F(MathRandomTest, AccelerateClampsOnlyInTheAccelerationsDirection) {
    // The factor against the current speed is 2.
    struct Row {
        float speed, accel, limit, frame, want;
    };
    // Braking from 5 with -1 subtracts 2 and gives 3. A speed of 12 already past the limit is kept
    // while accelerating further. Zero acceleration acts like the positive direction: 12 is cut to
    // 10, but -12 stays.
    const Row rows[] = {
        {0, 1, 10, 1, 1},       {0, 1, 10, 0.5f, 0.5f}, {9.5f, 1, 10, 1, 10},  {-9.5f, -1, 10, 1, -10},
        {12, 1, 10, 1, 12},     {-12, -1, 10, 1, -12},  {5, -1, 10, 1, 3},     {-5, 1, 10, 1, -3},
        {12, 0, 10, 1, 10},     {-12, 0, 10, 1, -12},   {-10, 2, 10, 1, -6},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.speed << " + " << r.accel);
        set_frame(r.frame);
        EXPECT_EQ(call_f(game::math_accelerate_clamped, r.speed, r.accel, {0, 0, bits(r.limit)}).f0, r.want);
    }
}

TEST_F(MathRandomTest, ApproachRatioTakesAFractionOfTheGap) {
    struct Row {
        float cur, target, fraction, frame, want;
    };
    // The move is gap * fraction * frame: 10 * 0.5 * 0.5 = 2.5. A fraction of 1 or more lands on
    // the target, even with a frame of 0.
    const Row rows[] = {
        {0, 10, 0.5f, 1, 5}, {10, 0, 0.5f, 1, 5}, {0, 10, 0.5f, 0.5f, 2.5f},
        {0, 10, 3, 1, 10},   {10, 0, 3, 1, 0},    {0, 10, 1, 0, 10},  // the snap fraction ignores the frame
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.cur << " -> " << r.target << " by " << r.fraction);
        set_frame(r.frame);
        set(slot(0), r.cur);
        // The current value is passed by address and updated in place, so the result is read from
        // the slot.
        call(game::math_approach_ratio, {slot(0), bits(r.target), bits(r.fraction)});
        EXPECT_EQ(f(slot(0)), r.want);
    }
}

TEST_F(MathRandomTest, IntegerStepTruncatesAndClamps) {
    struct Row {
        int32_t value, rate, limit;
        float frame;
        int32_t want;
    };
    // The product of rate and frame is cut toward zero before it is added; rounding down would
    // turn -2.9 into -3 and give 7. The sign of the rate picks which limit applies, with zero
    // counted as positive.
    const Row rows[] = {
        {10, 29, 100, 0.1f, 12},     // 2.9 adds 2
        {10, -29, 100, 0.1f, 8},     // -2.9 adds -2
        {95, 29, 100, 2, 100},       // capped at the limit
        {-95, -29, 100, 2, -100},    // raised to -limit
        {150, 0, 100, 1, 100},       // a zero rate caps from above
        {-150, 0, 100, 1, -150},     // ... and leaves a value below -limit
        {-150, -1, 100, 1, -100},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.value << " + " << r.rate);
        set_frame(r.frame);
        // The casts keep the bit patterns of negative arguments, and the returned word is read as
        // signed again.
        EXPECT_EQ(static_cast<int32_t>(call(game::math_step_int_clamped,
                                            {static_cast<uint32_t>(r.value), static_cast<uint32_t>(r.rate),
                                             static_cast<uint32_t>(r.limit)}).v0),
                  r.want);
    }
}

TEST_F(MathRandomTest, TimerCountsDownByTheFrame) {
    struct Row {
        float timer, frame;
        uint32_t done;
        float left;
    };
    // Reaching exactly 0 counts as done. With 0.5 left and a frame of 1 the timer stops at 0
    // instead of going to -0.5, and a timer already at 0 reports done again.
    const Row rows[] = {{1, 1, 1, 0}, {1.5f, 1, 0, 0.5f}, {0.5f, 1, 1, 0}, {0, 0, 1, 0}, {3, 0.25f, 0, 2.75f}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.timer);
        set_frame(r.frame);
        set(slot(0), r.timer);
        EXPECT_EQ(call(game::math_timer_countdown, {slot(0)}).v0, r.done);
        EXPECT_EQ(f(slot(0)), r.left);
    }
}

}  // namespace
}  // namespace math_test

// Packed channel streams written by the host packer, decoded by the game's
// component decoders and the channel decoder: the three coding modes, the
// cubic segments against hand-computed values, the channel block's layout, and
// the rotation channels' smoothing (float32 order) and normalising.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <vector>

#include "anim_fixture.h"
#include "support/anim_packer.h"
#include "support/data_blocks.h"
#include "world/animation/animation.h"

namespace anim_test {
namespace {

using C = AnimConstants;
using fh_test::BitPacker;
using fh_test::anim_pack::Range;
using fh_test::anim_pack::Segment;
namespace pack = fh_test::anim_pack;

class StreamTest : public AnimTest {
protected:
    static constexpr uint32_t cursor_slot = scratch;

    // Writes the packed stream and points the cursor just past the first
    // component's skipped bits, as the channel decoder calls a component decoder.
    uint32_t start(const BitPacker& p) {
        p.write(rdram, stream);
        uint32_t c = call(game::bitptr_from_addr, {stream}).v0 + 31;
        at(cursor_slot).u32(c);
        return c;
    }
    void set_range_mode(uint32_t mode, float low = 0, float high = 0) {
        at(game::anim::range_mode).u32(mode);
        at(game::anim::global_low).f32(low);
        at(game::anim::global_high).f32(high);
    }
    // Frame k of the component written from `first`.
    float frame(uint32_t first, uint32_t k) const { return f32(first + 16 * k); }
    uint32_t decode_channels(uint32_t block, uint32_t n, uint32_t components, uint32_t frames, uint32_t width,
                             uint32_t mode) {
        return call(game::anim_decode_channels, {stream, block, n, components, frames, width, mode}).v0;
    }
    uint32_t channel(uint32_t block, uint32_t k) const { return block + word(block + 4 + 4 * k); }
    void fill(uint32_t address, uint32_t words, uint32_t value) {
        for (uint32_t i = 0; i < words; ++i) at(address + 4 * i).u32(value);
    }
};

TEST_F(StreamTest, QuantisedSamplesSpanTheirRange) {
    BitPacker p;
    pack::quantised(p, Range::floats(0.0f, 1.0f), 8, {255, 0, 128});
    uint32_t c = start(p);
    set_range_mode(1);
    call(game::anim_decode_quantised, {cursor_slot, out, 3});
    EXPECT_EQ(frame(out, 0), 1.0f);
    EXPECT_EQ(frame(out, 1), 0.0f);
    EXPECT_FLOAT_EQ(frame(out, 2), 128.0f / 255.0f);
    EXPECT_EQ(word(cursor_slot), c + 64 + 6 + 3 * 8);

    // Range mode 0: 6-bit fractions of the global range.
    BitPacker q;
    pack::quantised(q, Range::fractions(21, 63), 2, {0, 3});
    c = start(q);
    set_range_mode(0, -3.0f, 3.0f);
    call(game::anim_decode_quantised, {cursor_slot, out, 2});
    EXPECT_FLOAT_EQ(frame(out, 0), 6.0f * (21.0f / 63.0f) - 3.0f);
    EXPECT_FLOAT_EQ(frame(out, 1), 3.0f);
    EXPECT_EQ(word(cursor_slot), c + 12 + 6 + 2 * 2);

    // A width of 0 has no levels: every frame is the low end.
    BitPacker z;
    pack::quantised(z, Range::floats(-2.5f, 4.0f), 0, {0, 0});
    start(z);
    set_range_mode(1);
    call(game::anim_decode_quantised, {cursor_slot, out, 2});
    EXPECT_EQ(frame(out, 0), -2.5f);
    EXPECT_EQ(frame(out, 1), -2.5f);
}

TEST_F(StreamTest, RawFloatsKeepTheirBitPatterns) {
    const uint32_t patterns[] = {0x7FC00001, 0x80000000, 0x00000001, 0x3F800000, 0xFF800000};
    BitPacker p;
    pack::skip_field(p);
    for (uint32_t v : patterns) p.put(v, 32);
    uint32_t c = start(p);
    call(game::anim_decode_raw, {cursor_slot, out, 5});
    for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(word(out + 16 * k), patterns[k]) << k;
    EXPECT_EQ(word(cursor_slot), c + 5 * 32);
}

TEST_F(StreamTest, ACurveOfWidthZeroIsFlat) {
    BitPacker p;
    pack::curve(p, Range::floats(2.0f, 6.0f), 0, {{3, {0, 0, 0, 0}}});
    start(p);
    set_range_mode(1);
    call(game::anim_decode_curve, {cursor_slot, out, 3});
    for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(frame(out, k), 2.0f + 4.0f * C::flat_curve_level) << k;
}

// With K1 = 1/3 and K3 = 1 a segment passes through its control values, scaled
// by the value step and offset by the low end, at 0, 1/4, 1/2 and all of its span.
TEST_F(StreamTest, ASegmentMeetsItsControlValues) {
    BitPacker p;
    // 4 bits over [1, 31]: step 2.
    pack::curve(p, Range::floats(1.0f, 31.0f), 4, {{5, {3, 7, 1, 12}}});
    start(p);
    set_range_mode(1);
    call(game::anim_decode_curve, {cursor_slot, out, 5});
    EXPECT_NEAR(frame(out, 0), 7.0f, 1e-4);
    EXPECT_NEAR(frame(out, 1), 15.0f, 1e-4);
    EXPECT_NEAR(frame(out, 2), 3.0f, 1e-4);
    EXPECT_NEAR(frame(out, 4), 25.0f, 1e-4);
}

// Segments of 4 and 6 frames on one line of slope 4: frames 0-3 from segment 0
// (u = 0..3), 4-9 from segment 1 (u = 0..5); two frames past the data stay on
// the last segment instead of walking into the bits that follow.
TEST_F(StreamTest, SegmentsFollowInTimeAndTheSearchStopsAtTheLast) {
    BitPacker p;
    pack::curve(p, Range::floats(0.0f, 63.0f), 6, {{4, {0, 3, 6, 12}}, {6, {16, 21, 26, 36}}});
    p.put(0xFFFFFFFF, 32).put(0xFFFFFFFF, 32);  // what a walk past the end would read
    uint32_t c = start(p);
    set_range_mode(1);
    call(game::anim_decode_curve, {cursor_slot, out, 12});
    for (uint32_t k = 0; k < 12; ++k) EXPECT_NEAR(frame(out, k), 4.0f * k, 1e-3) << k;
    uint32_t data = c + 6 + 64 + 6;
    EXPECT_EQ(word(cursor_slot), data + 2 * (4 * 6 + 6));

    // The working record: going back restarts at segment 0.
    uint32_t curve = scratch + 0x100;
    at(cursor_slot).u32(c);
    call(game::curve_begin, {curve, cursor_slot});
    EXPECT_EQ(word(cursor_slot), data);
    EXPECT_EQ(call(game::curve_data_start, {curve}).v0, data);
    EXPECT_NEAR(call(game::curve_eval_at, {curve, fbits(7.0f)}).f0, 28.0f, 1e-3);
    EXPECT_EQ(word(curve + 0x28), 1u);
    EXPECT_EQ(word(curve + 0x24), 4u);
    EXPECT_NEAR(call(game::curve_eval, {curve, fbits(1.5f)}).f0, 6.0f, 1e-3);
    EXPECT_EQ(word(curve + 0x28), 0u);
    call(game::curve_seek, {curve, 9});
    EXPECT_EQ(word(curve + 0x28), 1u);
    EXPECT_EQ(word(curve + 0x20), 6u);
    // A time below zero is frame 0's segment.
    EXPECT_NEAR(call(game::curve_eval_at, {curve, fbits(-0.5f)}).f0, -2.0f, 1e-3);

    EXPECT_EQ(call(game::curve_poly_eval, {fbits(1.0f), fbits(2.0f), fbits(3.0f), fbits(4.0f), 0, fbits(2.0f)}).f0,
              (2.0f * 2.0f + 1.0f) + 3.0f * 2.0f * 2.0f + 4.0f * 2.0f * 2.0f * 2.0f);
}

TEST_F(StreamTest, ChannelBlocksAreLaidOutAndTranslationsLeftAsDecoded) {
    BitPacker p;
    std::vector<float> values;
    for (uint32_t k = 0; k < 2; ++k)
        for (uint32_t j = 0; j < 3; ++j) {
            pack::raw(p, {10.0f * k + j, 10.0f * k + j + 0.5f});
        }
    p.write(rdram, stream);
    fill(out, 64, 0xA5A5A5A5);
    EXPECT_EQ(decode_channels(out, 2, 3, 2, 1, 2), 1u);
    EXPECT_EQ(word(out), 2u);
    EXPECT_EQ(word(out + 4), 16u);
    EXPECT_EQ(word(out + 8), 48u);
    EXPECT_EQ(word(out + 12), 80u);
    for (uint32_t k = 0; k < 2; ++k)
        for (uint32_t s = 0; s < 2; ++s) {
            uint32_t f = channel(out, k) + 16 * s;
            for (uint32_t j = 0; j < 3; ++j) EXPECT_EQ(f32(f + 4 * j), 10.0f * k + j + 0.5f * s);
            EXPECT_EQ(word(f + 12), 0xA5A5A5A5u) << "a translation's fourth float is not written";
        }

    // An unknown mode lays the block out and decodes nothing.
    fill(out, 64, 0xA5A5A5A5);
    EXPECT_EQ(decode_channels(out, 2, 3, 2, 0, 3), 0u);
    EXPECT_EQ(word(out + 12), 80u);
    EXPECT_EQ(word(channel(out, 0)), 0xA5A5A5A5u);
}

// W = 1, F = 3, weight 1: frame 0 is (v2 + v0 + v1) / 3 in that order; frame 1
// uses the new frame 0, frame 2 the new frames 1 and 0. x takes values where
// another order or the old frame 0 gives a plainly different result; w is 1.
TEST_F(StreamTest, RotationSmoothingRunsInPlaceInFrameOrder) {
    const float v[3] = {16777216.0f, 1.0f, -16777216.0f};
    BitPacker p;
    pack::raw(p, {v[0], v[1], v[2]});
    pack::raw(p, {0.0f, 0.0f, 0.0f});
    pack::raw(p, {0.0f, 0.0f, 0.0f});
    pack::raw(p, {1.0f, 1.0f, 1.0f});
    p.write(rdram, stream);
    decode_channels(out, 1, 4, 3, 1, 2);

    float s0 = ((0.0f + v[2]) + v[0]) + v[1];
    s0 = s0 / 3.0f;
    float s1 = ((0.0f + s0) + v[1]) + v[2];
    s1 = s1 / 3.0f;
    float s2 = ((0.0f + s1) + v[2]) + s0;
    s2 = s2 / 3.0f;
    ASSERT_EQ(s0, 1.0f / 3.0f);
    const float smoothed[3] = {s0, s1, s2};
    for (uint32_t k = 0; k < 3; ++k) {
        double len = std::sqrt(double(smoothed[k]) * smoothed[k] + 1.0);
        uint32_t f = channel(out, 0) + 16 * k;
        EXPECT_NEAR(f32(f), smoothed[k] / len, 1e-6) << k;
        EXPECT_NEAR(f32(f + 12), 1.0 / len, 1e-6 / len) << k;
        EXPECT_EQ(f32(f + 4), 0.0f);
    }
}

TEST_F(StreamTest, RotationsComeOutOfUnitLengthAndTheWindowStaysInside) {
    const uint32_t seed = std::random_device{}();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    BitPacker p;
    for (uint32_t k = 0; k < 2; ++k)
        for (uint32_t j = 0; j < 4; ++j) pack::raw(p, {value(rng), value(rng), value(rng)});
    p.write(rdram, stream);

    auto decoded = [&](uint32_t width) {
        decode_channels(out, 2, 4, 3, width, 2);
        std::vector<float> frames;
        for (uint32_t k = 0; k < 2; ++k)
            for (uint32_t i = 0; i < 12; ++i) frames.push_back(f32(channel(out, k) + 4 * i));
        return frames;
    };
    std::vector<float> plain = decoded(0);
    for (uint32_t k = 0; k < 6; ++k) {
        double len = 0;
        for (uint32_t j = 0; j < 4; ++j) len += double(plain[4 * k + j]) * plain[4 * k + j];
        EXPECT_NEAR(std::sqrt(len), 1.0, 1e-6) << k;
    }
    // A half-width past F counts as F; a negative one as none.
    EXPECT_EQ(decoded(7), decoded(3));
    EXPECT_EQ(decoded(0xFFFFFFFE), plain);
}

// Smoothing whose window visits exceed what any animation needs (2048 frames
// of two channels over the whole clip) is a damaged header: the block is laid
// out, nothing decoded, and the result says so; the translations, which are
// never smoothed, decode whatever the width.
TEST_F(StreamTest, SmoothingBeyondAnyAnimationDecodesNothing) {
    BitPacker p;
    for (uint32_t j = 0; j < 8; ++j) pack::raw(p, std::vector<float>(2048, 0.5f));
    p.write(rdram, stream);
    fill(out, 64, 0xCDCDCDCD);
    EXPECT_EQ(decode_channels(out, 2, 4, 2048, 2048, 2), 0u);
    EXPECT_EQ(word(out), 2u) << "the block is laid out";
    EXPECT_EQ(word(channel(out, 0)), 0xCDCDCDCDu) << "nothing decoded";
    EXPECT_EQ(decode_channels(out, 2, 3, 2048, 2048, 2), 1u);
    EXPECT_EQ(f32(channel(out, 0)), 0.5f);
}

// The two passes of a packed 3-entry block: translations in range mode 1 (raw
// float ranges), rotations in range mode 0 from the global rotation range.
TEST_F(StreamTest, DecodeParts) {
    BitPacker t, r;
    pack::quantised(t, Range::floats(10.0f, 20.0f), 4, {15, 0});
    pack::quantised(t, Range::floats(0.0f, 1.0f), 1, {1, 1});
    pack::quantised(t, Range::floats(-4.0f, 4.0f), 2, {0, 3});
    for (uint32_t j = 0; j < 4; ++j) pack::quantised(r, Range::fractions(0, 63), 1, {j == 3 ? 1u : 0u, 1});
    fh_test::DataBlock packed = fh_test::DataBlock::offsets({
        fh_test::DataBlock::words({0, 2, 1, 0, 1, 1}),
        fh_test::DataBlock::bytes(t.bytes()),
        fh_test::DataBlock::bytes(r.bytes()),
    });
    packed.write(rdram, stream);
    uint32_t decoded = out;
    call(game::blk_build_init, {decoded, 3});
    call(game::blk_build_append, {decoded, 0, 24});
    call(game::blk_build_append, {decoded, 0, 16 + 32});
    call(game::blk_build_append, {decoded, 0, 16 + 32});
    EXPECT_EQ(call(game::anim_decode_parts, {stream, decoded}).v0, 1u);

    uint32_t tb = channel(decoded, 1), rb = channel(decoded, 2);
    EXPECT_EQ(word(tb), 1u);
    EXPECT_EQ(f32(channel(tb, 0)), 20.0f);
    EXPECT_EQ(f32(channel(tb, 0) + 16), 10.0f);
    EXPECT_EQ(f32(channel(tb, 0) + 4), 1.0f);
    EXPECT_EQ(f32(channel(tb, 0) + 8), -4.0f);
    EXPECT_EQ(f32(channel(tb, 0) + 24), 4.0f);
    // Rotation frame 0 is (-1, -1, -1, 1) / 2 and frame 1 (1, 1, 1, 1) / 2.
    for (uint32_t j = 0; j < 4; ++j) {
        EXPECT_NEAR(f32(channel(rb, 0) + 4 * j), j == 3 ? 0.5f : -0.5f, 1e-6) << j;
        EXPECT_NEAR(f32(channel(rb, 0) + 16 + 4 * j), 0.5f, 1e-6) << j;
    }
    EXPECT_EQ(word(game::anim::range_mode), 0u);
}

}  // namespace
}  // namespace anim_test

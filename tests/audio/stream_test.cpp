// The stream codec: its bit reader and code decoder on hand-built streams and
// trees, the FFT against a direct transform, the start, the ring and the load
// filter's commands, and the bounds kept on hostile streams.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>

#include "audio/library/library_kit.h"
#include "audio/stream/stream.h"
#include "support/maths_data.h"

namespace fh_test {
namespace {

// The ring is made of 512-byte slots, each holding one block of 256 16-bit samples. The first
// decoded block lands in slot 1 (ring + 512) and the second in slot 2 (ring + 1024).
constexpr uint32_t state = 0x800F0278, ring = 0x800F0530;
constexpr uint32_t code_tables = 0x800B45BC;

// Lays out in emulated memory the tables the codec reads, so that each test supplies just a
// stream. The tables are small and regular on purpose of easy sums: a test can work out by hand
// which bits give which values.
class StreamTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        write_sdk_data(rdram);
        // Both tables are indexed by field width. Width 3 has mask 7 and sign bit 4; width 16 has
        // mask 0xFFFF and sign bit 0x8000. Width 0 gets a sign of 0 apart, because w - 1 would
        // wrap and make the shift undefined.
        BeWriter masks = at(0x800B43B0), signs = at(0x800B43D4);
        for (uint32_t w = 0; w <= 16; ++w) {
            masks.u16(static_cast<uint16_t>((1u << w) - 1));
            signs.u16(static_cast<uint16_t>(w == 0 ? 0 : 1u << (w - 1)));
        }
        // Sixteen band edges at 16, 32, up to 256 split the 256 coefficients evenly. The step for
        // parameter p is p + 1, so a parameter of 63 divides by 64.
        BeWriter edges = at(0x800B43F8), steps = at(0x800B4418);
        for (uint32_t b = 0; b < 16; ++b) edges.u16(static_cast<uint16_t>(16 * (b + 1)));
        for (uint32_t i = 0; i < 64; ++i) steps.f32(static_cast<float>(i + 1));
        // In order: two factors and two angles for the rotation tables, a full circle, the scale,
        // the gain, the rounding half and the two sample limits. The last test writes this row
        // again with other angles and a gain of 1000.
        at(0x800AB0B8).f32(1.0f).f32(0.125f).f32(0.01f).f32(0.02f).f32(6.2831855f).f32(1.0f).f32(1.0f).f32(0.5f)
            .f32(32767.0f).f32(-32768.0f);
        // The sizes fit the tables of a 128-point transform: two of 64 floats and one of 128
        // words.
        at(0x800B43A0).u32(place(256)).u32(place(256)).u32(place(512)).s32(0);
        // The tree: 00 literal 3, 01 escape (16 bits), 10 run 0 (7, 8, 9), 11 end.
        tree = place(0x24);
        const uint32_t nodes = place(28), runs = place(440);
        // A node is a pair of halfwords: the next node for bit 0 and for bit 1, or 0x800 and a
        // code for a leaf. Bits 0, 1 lead from node 0 to node 1 to node 4, whose 0x900 is the
        // escape; 1, 0 lead through node 2 to node 5, whose 0xA00 is run 0.
        at(nodes).s16(1).s16(2).s16(3).s16(4).s16(5).s16(6).s16(0x800).u16(3).s16(0x800).u16(0x900).s16(0x800)
            .u16(0xA00).s16(0x800).u16(0xB00);
        at(runs + 0xA0).u32(7).u32(8).u32(9);
        // The 3 matches the count of values in run 0 above.
        at(runs + 0x1A0).s32(3);
        // An escape code is followed by this many raw bits.
        at(tree + 0x0E).u16(16);
        at(tree + 0x1C).u32(runs).u32(nodes);
        // Records: band deltas (to 16), then coefficients to 2 + 1 = 3, to 6, and the rest.
        at(code_tables).u32(1).s32(16).s32(0).u32(0).u32(tree);
        // A record takes 20 bytes, and its second and third words add up to the index where it
        // ends: 2 + 1 = 3 here, 4 + 2 = 6 in the next.
        at(code_tables + 20).u32(0).s32(2).s32(1).u32(0).u32(tree);
        at(code_tables + 40).u32(0).s32(4).s32(2).u32(0).u32(tree);
        // An end of 1000 lies beyond the 256 coefficients of a block, so no block runs past the
        // last record.
        at(code_tables + 60).u32(0).s32(1000).s32(0).u32(0).u32(tree);
    }
    // A stream file of `blocks` with these bitstream words.
    uint32_t file(int32_t blocks, const std::vector<uint16_t>& words, uint32_t where = 0) {
        // The bitstream starts right after the 12-byte header. A nonzero address puts the file
        // there without reserving space, which the end-of-memory test uses.
        const uint32_t f = where != 0 ? where : place(12 + 2 * static_cast<uint32_t>(words.size()) + 16);
        BeWriter w = at(f);
        w.u32(22050).s32(blocks).u32(0x1234);
        for (uint16_t v : words) w.u16(v);
        return f;
    }
    // Returns the play length in microseconds. The extra word receives the sample rate, which most
    // tests here have no use for.
    uint32_t start(uint32_t f) {
        const uint32_t word = place(4);
        return call(game::strm_start, {f, 22050, word}).v0;
    }
    std::vector<uint16_t> halves_at(uint32_t a, uint32_t n) const {
        std::vector<uint16_t> v;
        for (uint32_t i = 0; i < n; ++i) v.push_back(kalvo::read_u16(rdram, a + 2 * i));
        return v;
    }
    // A stream of up to three blocks, each with zero parameters and coefficients.
    std::vector<uint16_t> silent_blocks(int n) {
        std::vector<uint16_t> w(6, 0);  // the first block's 16 six-bit parameters
        // The code decoder keeps what is left of its word: end of the first
        // block's coefficients, then for each later block the end of its deltas
        // and of its coefficients.
        w.push_back(static_cast<uint16_t>(0xFFFF0000u >> (2 + 4 * (n - 1))));
        // One block needs one end code, giving 0xC000; two blocks need three, giving 0xFC00; three
        // need five, giving 0xFFC0.
        return w;
    }
    // A type-2 load filter at sample 0 and the DMEM position word.
    uint32_t filter(uint32_t base = 0x1000) {
        // Also sets outp, so it has to run before pull. A base of 0 makes a wave without data.
        const uint32_t table = place(20), f = place(72);
        at(table).u32(base).s32(0).u8(2);
        kalvo::write_u32(rdram, f + 0x28, table);
        outp = place(4);
        return f;
    }
    // Asks the filter for count samples at DMEM position out and returns the commands it wrote.
    // The list is rewritten from list_start on each pull, while the stream position carries over,
    // so successive pulls continue the same stream.
    std::vector<AudioCommand> pull(uint32_t f, uint16_t out, int32_t count) {
        kalvo::write_u16(rdram, outp, out);
        const uint32_t end = call_at(0x002A1A88, {f, outp, static_cast<uint32_t>(count), 0, list_start}).v0;
        return read_commands(rdram, list_start, end);
    }
    static AudioCommand setbuff(uint32_t in, uint32_t bytes) { return audio_command(aop::setbuff, 0, in, bytes); }
    // The command carries a physical address: 0x800F0530 becomes 0x000F0530.
    static AudioCommand load(uint32_t from) { return audio_command(aop::loadbuff, 0, 0, from & 0x1FFFFFFF); }

    uint32_t tree = 0, outp = 0;
};

TEST_F(StreamTest, TheBitReaderTakesFieldsAcrossWordsAndExtendsSigns) {
    std::mt19937 rng(7);
    std::vector<uint16_t> words;
    // The widths below sum to 97 bits, and each is read as three fields, unsigned and then signed:
    // 582 bits in all, within the 640 made here.
    for (int i = 0; i < 40; ++i) words.push_back(static_cast<uint16_t>(rng()));
    start(file(1, words));
    const uint32_t out = place(64);
    size_t bit = 0;
    // Reads bit by bit from the top of each word. Its position advances in step with the codec's
    // own, so one wrong field length upsets the comparisons after it.
    auto reference = [&](uint32_t width) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < width; ++i, ++bit) v = (v << 1) | ((words[bit / 16] >> (15 - bit % 16)) & 1);
        return v;
    };
    for (uint32_t width : {3u, 16u, 7u, 13u, 16u, 1u, 11u, 9u, 16u, 5u}) {
        for (bool sign : {false, true}) {
            ASSERT_EQ(call(game::strm_read_bits, {out, width, 3, sign ? 1u : 0u, state}).v0, 1u);
            for (uint32_t i = 0; i < 3; ++i) {
                uint32_t want = reference(width);
                // Copies the sign bit upwards: a 3-bit 101 has bit 4 set and becomes 0xFFFD, which
                // is -3.
                if (sign && (want & (1u << (width - 1)))) want |= ~((1u << width) - 1);
                EXPECT_EQ(kalvo::read_u16(rdram, out + 2 * i), static_cast<uint16_t>(want)) << "width " << width << " signed " << sign;
            }
        }
    }
}

TEST_F(StreamTest, TheCodeDecoderTakesLiteralsEscapesRunsAndEndsAndMovesOnThroughTheRecords) {
    // 00 literal, 01 escape + 0xBEEF, 10 run (7, 8, 9), 11 end.
    start(file(1, {0x1BEE, 0xFB00}));
    const uint32_t out = place(32), moved = place(4);
    // The 0x5555 fill shows how far the decoder writes: index 8 must keep it when 8 values are
    // asked for.
    for (uint32_t i = 0; i < 10; ++i) kalvo::write_u16(rdram, out + 2 * i, 0x5555);
    // Decoding begins at the second record, the first of those for coefficients. The end code
    // fills the remaining three of the 8 values with zeros, and they count in the result.
    EXPECT_EQ(call(game::strm_decode_codes, {code_tables + 20, out, 8, moved, state}).v0, 8u);
    EXPECT_EQ(halves_at(out, 9), (std::vector<uint16_t>{3, 0xBEEF, 7, 8, 9, 0, 0, 0, 0x5555}));
    // The run passed the first record's end (3), the end passed the second's (6).
    EXPECT_EQ(kalvo::read_u16(rdram, moved), 2);
}

TEST_F(StreamTest, ARunIsCutAtTheValuesAskedFor) {
    start(file(1, {0x1BEE, 0xFB00}));
    const uint32_t out = place(32), moved = place(4);
    for (uint32_t i = 0; i < 10; ++i) kalvo::write_u16(rdram, out + 2 * i, 0x5555);
    // With 4 values asked for, the literal and the escape leave room for two of the run's three,
    // so the 9 is dropped and index 4 stays untouched.
    EXPECT_EQ(call(game::strm_decode_codes, {code_tables + 20, out, 4, moved, state}).v0, 4u);
    EXPECT_EQ(halves_at(out, 6), (std::vector<uint16_t>{3, 0xBEEF, 7, 8, 0x5555, 0x5555}));
}

TEST_F(StreamTest, AnEndAmongTheDeltasEndsThemWithZeros) {
    // Block 1: parameters 5 (six bits each); block 2: deltas 3, 3, end.
    std::vector<uint16_t> w;
    // 16 fields of 000101: 96 bits.
    std::vector<int> bits;
    // The value 5 is written as six bits, highest first: 000101.
    for (int i = 0; i < 16; ++i)
        for (int b = 5; b >= 0; --b) bits.push_back((5 >> b) & 1);
    // Block 1's coefficients: end; block 2's deltas 3, 3, end, and its coefficients' end:
    // the code decoder goes on with the rest of its word.
    for (int b : {1, 1, 0, 0, 0, 0, 1, 1, 1, 1}) bits.push_back(b);
    while (bits.size() % 16) bits.push_back(0);
    // Packs the bits into 16-bit words, first bit on top. The 96 + 10 bits are padded to 112,
    // which makes seven words.
    for (size_t i = 0; i < bits.size(); i += 16) {
        uint16_t v = 0;
        for (size_t j = 0; j < 16; ++j) v = static_cast<uint16_t>((v << 1) | bits[i + j]);
        w.push_back(v);
    }
    start(file(2, w));
    EXPECT_EQ(static_cast<int32_t>(call(game::strm_parse_block, {state}).v0), 1);
    EXPECT_EQ(halves_at(state + 0x18, 16), std::vector<uint16_t>(16, 5));
    EXPECT_EQ(static_cast<int32_t>(call(game::strm_parse_block, {state}).v0), 1);
    std::vector<uint16_t> want(16, 5);
    // Deltas add to the previous block's parameters: 5 + 3 = 8 for the first two bands, while the
    // zeros after the end code leave the others at 5.
    want[0] = want[1] = 8;
    EXPECT_EQ(halves_at(state + 0x18, 16), want);
    EXPECT_EQ(halves_at(0x800EF650, 16), want) << "the previous parameters follow";
}

TEST_F(StreamTest, TheFftMatchesADirectTransformInBothDirections) {
    for (uint32_t n : {8u, 128u}) {
        const uint32_t cos_t = place(4 * n), sin_t = place(4 * n), rev = place(4 * n), data = place(8 * n);
        // Half a circle of twiddles is enough for the transform. The sine is stored negated, which
        // matches the negative exponent of direction 1.
        for (uint32_t j = 0; j < n / 2; ++j) {
            kalvo::write_f32(rdram, cos_t + 4 * j, static_cast<float>(std::cos(2 * M_PI * j / n)));
            kalvo::write_f32(rdram, sin_t + 4 * j, static_cast<float>(-std::sin(2 * M_PI * j / n)));
        }
        call(game::strm_bitrev_init, {rev, n});
        std::mt19937 rng(n);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        for (int dir : {-1, 1}) {
            std::vector<std::complex<double>> x(n);
            for (uint32_t k = 0; k < n; ++k) {
                x[k] = {u(rng), u(rng)};
                kalvo::write_f32(rdram, data + 8 * k, static_cast<float>(x[k].real()));
                kalvo::write_f32(rdram, data + 8 * k + 4, static_cast<float>(x[k].imag()));
            }
            call(game::strm_fft, {data, n, static_cast<uint32_t>(dir), cos_t, sin_t, rev});
            double largest = 0, worst = 0;
            for (uint32_t k = 0; k < n; ++k) {
                std::complex<double> want = 0;
                // The direct sum has exponent -dir * 2 pi m k / n and no division by n, so neither
                // direction is expected to scale its result.
                for (uint32_t m = 0; m < n; ++m) want += x[m] * std::polar(1.0, -dir * 2 * M_PI * m * k / n);
                const std::complex<double> got(kalvo::read_f32(rdram, data + 8 * k), kalvo::read_f32(rdram, data + 8 * k + 4));
                largest = std::max(largest, std::abs(want));
                worst = std::max(worst, std::abs(got - want));
            }
            // The error is taken relative to the largest output, so that bins close to zero do not
            // fail on float rounding.
            EXPECT_LT(worst / largest, 1e-4) << "n " << n << " direction " << dir;
        }
    }
}

TEST_F(StreamTest, TheBitReversalTableIsThePermutation) {
    const uint32_t rev = place(512);
    call(game::strm_bitrev_init, {rev, 8});
    std::vector<uint32_t> got;
    for (uint32_t k = 0; k < 8; ++k) got.push_back(kalvo::read_u32(rdram, rev + 4 * k));
    EXPECT_EQ(got, (std::vector<uint32_t>{0, 4, 2, 6, 1, 5, 3, 7}));
    call(game::strm_bitrev_init, {rev, 128});
    for (uint32_t k = 0; k < 128; ++k) {
        uint32_t r = 0;
        // Bit b moves to bit 6 - b, so index 1 holds 64 and index 3 holds 96.
        for (uint32_t b = 0; b < 7; ++b) r |= ((k >> b) & 1) << (6 - b);
        ASSERT_EQ(kalvo::read_u32(rdram, rev + 4 * k), r) << k;
    }
}

TEST_F(StreamTest, StartArmsTheStreamAndGivesItsLengthInMicroseconds) {
    const uint32_t f = file(100, {}), word = place(4);
    // 100 blocks of 256 samples at 22050 Hz last 1160997.7 microseconds; the fraction is cut off,
    // not rounded.
    EXPECT_EQ(call(game::strm_start, {f, 22050, word}).v0, 1160997u);
    EXPECT_EQ(kalvo::read_u32(rdram, word), 22050u);
    EXPECT_EQ(kalvo::read_u32(rdram, state + 0x04), 0x1234u);
    EXPECT_EQ(kalvo::read_u32(rdram, state + 0x08), f);
    EXPECT_EQ(kalvo::read_s32(rdram, state + 0x10), 100);
    EXPECT_EQ(kalvo::read_u32(rdram, state + 0x14), f + 12);
    EXPECT_EQ(call(game::strm_blocks_left, {}).v0, 100u);
    call(game::strm_stop, {});
    EXPECT_EQ(call(game::strm_blocks_left, {}).v0, 0u);
}

TEST_F(StreamTest, AOneBlockStreamGivesTwoHundredFiftySixSamplesThenSilence) {
    start(file(1, silent_blocks(1)));
    const uint32_t f = filter();
    const uint32_t slot1 = ring + 512;
    // The block's 256 samples are 512 bytes, and the load asks for 8 more. The missing 112 samples
    // are cleared as 224 bytes from 0x140 + 512 = 0x340.
    EXPECT_EQ(pull(f, 0x140, 368), (std::vector<AudioCommand>{setbuff(0x140, 520), load(slot1),
                                                             audio_command(aop::clearbuff, 0, 0x340, 224)}));
    EXPECT_EQ(call(game::strm_blocks_left, {}).v0, 0u) << "the block is decoded";
    EXPECT_EQ(pull(f, 0x140, 16), (std::vector<AudioCommand>{audio_command(aop::clearbuff, 0, 0x140, 32)}));
}

TEST_F(StreamTest, APullAcrossABlockBoundaryLoadsTheOldBlocksRestThenTheNewBlock) {
    start(file(2, silent_blocks(2)));
    const uint32_t f = filter();
    pull(f, 0x140, 200);
    // The first pull used 200 samples, or 400 bytes, of slot 1. The 56 left make 112 bytes, and
    // the other 144 samples, 288 bytes, come from slot 2 and go 112 bytes further on. Each load
    // again asks for 8 bytes more.
    EXPECT_EQ(pull(f, 0x140, 200), (std::vector<AudioCommand>{setbuff(0x140, 120), load(ring + 512 + 400),
                                                             setbuff(0x140 + 112, 296), load(ring + 1024)}));
}

TEST_F(StreamTest, AnOutputPositionOffEightMovesEachLoadIntoPlace) {
    start(file(1, silent_blocks(1)));
    const uint32_t f = filter();
    // The load goes to 0x144 rounded up to a multiple of eight, 0x148, and the 32 bytes are then
    // moved down to the position asked for.
    EXPECT_EQ(pull(f, 0x144, 16), (std::vector<AudioCommand>{setbuff(0x148, 40), load(ring + 512),
                                                            audio_command(aop::dmemmove, 0, 0x148, (0x144u << 16) | 32)}));
}

TEST_F(StreamTest, AWaveWithoutDataClearsEvenForNoSamples) {
    const uint32_t f = filter(0);
    // The clear command is issued even with a length of 0, so the list is not empty.
    EXPECT_EQ(pull(f, 0x140, 0), (std::vector<AudioCommand>{audio_command(aop::clearbuff, 0, 0x140, 0)}));
}

TEST_F(StreamTest, BandParametersIndexTheStepTableWithinItsSixtyFourSteps) {
    const uint32_t out = place(1024);
    struct Row {
        int16_t parameter;
        float step;
    };
    // Parameters are clamped to 0..63 before the lookup: 70 uses step 64 and -5 uses step 1. For
    // 63 the coefficient 100 becomes 100 / 64 = 1.5625.
    for (const Row r : {Row{63, 64.0f}, Row{0, 1.0f}, Row{70, 64.0f}, Row{-5, 1.0f}}) {
        kalvo::write_u16(rdram, state + 0x18, static_cast<uint16_t>(r.parameter));
        kalvo::write_u16(rdram, state + 0xB8, 100);
        call(game::strm_dequantize, {out, state + 0x18});
        EXPECT_EQ(kalvo::read_f32(rdram, out), (100.0f / r.step) * 1.0f) << "parameter " << r.parameter;
    }
}

TEST_F(StreamTest, AStreamThatRunsOffTheEndOfMemoryEndsInsteadOfReadingOn) {
    // The 12-byte header and two words end exactly at 0x80800000. That leaves 32 bits where the
    // first block's parameters need 96.
    start(file(3, {0, 0}, 0x807FFFF0));
    EXPECT_EQ(call(game::strm_next_block, {}).v0, 0u);
    EXPECT_EQ(call(game::strm_blocks_left, {}).v0, 0u);
    const uint32_t f = filter();
    EXPECT_EQ(pull(f, 0x140, 16), (std::vector<AudioCommand>{audio_command(aop::clearbuff, 0, 0x140, 32)}));
}

TEST_F(StreamTest, TwoBlocksDecodeToTheDirectSumsOfTheirFoldRotationsTransformAndOverlap) {
    // Angles that make the tables the usual twiddles, a scale of 1 and a gain of 1000.
    const float c1 = 1.0f, c2 = 0.125f, c3 = static_cast<float>(M_PI / 128), c4 = static_cast<float>(M_PI / 64);
    at(0x800AB0B8).f32(c1).f32(c2).f32(c3).f32(c4).f32(6.2831855f).f32(1.0f).f32(1000.0f).f32(0.5f).f32(32767.0f)
        .f32(-32768.0f);
    // Block 1: parameters 0 (step 1), coefficient 0 = 3 (literal), end. Block 2: no
    // deltas (end), coefficient 0 = -7 (escape), end.
    std::vector<int> bits(96, 0);
    // Read in pairs: literal and end for block 1, then the end of block 2's deltas and its escape
    // code.
    for (int b : {0, 0, 1, 1, 1, 1, 0, 1}) bits.push_back(b);
    // The escape's 16 raw bits hold -7 as 0xFFF9.
    for (int k = 15; k >= 0; --k) bits.push_back((0xFFF9 >> k) & 1);
    for (int b : {1, 1}) bits.push_back(b);
    while (bits.size() % 16) bits.push_back(0);
    std::vector<uint16_t> words;
    for (size_t i = 0; i < bits.size(); i += 16) {
        uint16_t v = 0;
        for (size_t j = 0; j < 16; ++j) v = static_cast<uint16_t>((v << 1) | bits[i + j]);
        words.push_back(v);
    }
    start(file(2, words));
    const uint32_t first = call(game::strm_next_block, {}).v0, second = call(game::strm_next_block, {}).v0;
    ASSERT_EQ(first, ring + 512);
    ASSERT_EQ(second, ring + 1024);

    // Carries the real parts of one block into the next, so the model has to be run on the blocks
    // in stream order. It starts at zero, as nothing precedes block 1.
    std::vector<double> overlap(128, 0.0);
    // Computes one block in double precision straight from the formulas, sharing no tables with
    // the codec.
    auto model = [&](double coefficient) {
        std::vector<std::complex<double>> z(128), y(128);
        std::vector<double> x(256, 0.0);
        x[0] = coefficient;
        for (int k = 0; k < 128; ++k) {
            const double a = static_cast<double>(c3) * (k * static_cast<double>(c1) + static_cast<double>(c2));
            // Folds 256 coefficients into 128 complex values by pairing one from the front with
            // one from the back: k = 1 takes x[2] and x[253].
            z[static_cast<size_t>(k)] = std::complex<double>(x[2 * k], x[255 - 2 * k]) * std::polar(1.0, a);
        }
        for (int k = 0; k < 128; ++k)
            for (int m = 0; m < 128; ++m) y[static_cast<size_t>(k)] += z[static_cast<size_t>(m)] * std::polar(1.0, 2 * M_PI * m * k / 128);
        std::vector<int> out(256);
        // Rounds halves away from zero and clamps to 16 bits: 2.5 gives 3, -2.5 gives -3 and 40000
        // gives 32767.
        auto r = [](double v) {
            v = v >= 0 ? std::min(v + 0.5, 32767.0) : std::max(v - 0.5, -32768.0);
            return static_cast<int>(std::trunc(v));
        };
        for (int k = 0; k < 128; ++k) {
            const double b = k * static_cast<double>(c4);
            // This equals (1 - i) times the unit rotation by b.
            const std::complex<double> w(std::cos(b) + std::sin(b), std::sin(b) - std::cos(b));
            const std::complex<double> v = y[static_cast<size_t>(k)] * w;
            const double a = static_cast<double>(c3) * (k * static_cast<double>(c1) + static_cast<double>(c2));
            const double p = overlap[static_cast<size_t>(k)];
            // Even samples are filled from the front and odd ones from the back, so the two writes
            // together cover all 256 places.
            out[static_cast<size_t>(2 * k)] = r(1000.0 * (v.imag() * std::sin(a) + p * std::cos(a)));
            out[static_cast<size_t>(255 - 2 * k)] = r(1000.0 * (p * std::sin(a) - v.imag() * std::cos(a)));
            overlap[static_cast<size_t>(k)] = v.real();
        }
        return out;
    };
    for (const auto& [slot, coefficient] : {std::pair{first, 3.0}, std::pair{second, -7.0}}) {
        const std::vector<int> want = model(coefficient);
        int loudest = 0;
        for (uint32_t i = 0; i < 256; ++i) {
            const int got = kalvo::read_s16(rdram, slot + 2 * i);
            // One step of difference is allowed, since float and double results may round to
            // neighbouring integers.
            ASSERT_NEAR(got, want[i], 1) << "coefficient " << coefficient << " sample " << i;
            loudest = std::max(loudest, std::abs(got));
        }
        EXPECT_GT(loudest, 1000) << "the block is not silent";
    }
}

}  // namespace
}  // namespace fh_test

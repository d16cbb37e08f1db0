// ADPCM decoding against values worked out by hand. The test data segment
// weighs the residual by 0x0800 and scales by 0x0020, so a coefficient of
// 0x0800 is 1.0 and output = sum >> 11.
#include <gtest/gtest.h>

#include <array>

#include "audio/asp_fixture.h"

namespace fh_test {
namespace {

constexpr uint32_t codebook_address = 0x80080000;
constexpr uint32_t loop_address = 0x80061000;
constexpr uint32_t frames_address = 0x80070000;
constexpr uint32_t marker_address = 0x80072000;

using Row8 = std::array<int16_t, 8>;
struct Predictor {
    Row8 a{};
    Row8 b{};
};

// One compressed frame: header (scale, predictor) and sixteen 4-bit codes.
std::vector<uint8_t> frame(uint32_t scale, uint32_t predictor, const std::array<int, 16>& codes) {
    std::vector<uint8_t> f = {static_cast<uint8_t>((scale << 4) | predictor)};
    for (int i = 0; i < 16; i += 2) f.push_back(static_cast<uint8_t>(((codes[i] & 0xF) << 4) | (codes[i + 1] & 0xF)));
    return f;
}

class AdpcmTest : public AspTest {
protected:
    std::vector<Predictor> book = std::vector<Predictor>(4);
    std::vector<uint8_t> data;

    void write_inputs(const std::vector<int16_t>& state, const std::vector<int16_t>& loop_state) {
        BeWriter cb(rdram, codebook_address);
        for (const Predictor& p : book) {
            for (int16_t v : p.a) cb.s16(v);
            for (int16_t v : p.b) cb.s16(v);
        }
        BeWriter f(rdram, frames_address);
        for (uint8_t b : data) f.u8(b);
        write_samples(state_address, state);
        write_samples(loop_address, loop_state);
    }

    // Loads codebook and frames, fills the output area with a marker, and decodes.
    void decode(uint32_t flags, uint32_t count) {
        const uint32_t in_bytes = static_cast<uint32_t>((data.size() + 7) & ~7u);
        std::vector<Cmd> list = {cmd(op_codebook, 0, 32 * static_cast<uint32_t>(book.size()), codebook_address),
                                 cmd(op_buffers, 0, 0x000, halves(0, in_bytes == 0 ? 8 : in_bytes)),
                                 cmd(op_load, 0, 0, frames_address)};
        for (uint32_t i = 0; i < 0x100; i += 16) list.push_back(cmd(op_move, 0, 0x400, halves(0x100 + i, 16)));
        list.push_back(cmd(op_loop, 0, 0, loop_address));
        list.push_back(cmd(op_buffers, 0, 0x000, halves(0x100, count)));
        list.push_back(cmd(op_adpcm, flags, 0, state_address));
        write_samples(marker_address, std::vector<int16_t>(8, 0x7777));
        list.insert(list.begin(), {cmd(op_buffers, 0, 0x400, halves(0, 16)), cmd(op_load, 0, 0, marker_address)});
        ASSERT_EQ(run(list), 1u);
    }

    std::vector<int16_t> decoded(uint32_t n) const { return buffer(0x100 + 32, n); }
    std::vector<int16_t> state_after() const { return samples_at(state_address, 16); }
};

constexpr std::array<int, 16> ramp_codes = {0, 1, 2, 3, 4, 5, 6, 7, -8, -7, -6, -5, -4, -3, -2, -1};

TEST_F(AdpcmTest, ZeroPredictorGivesCodeTimesTwoToTheScale) {
    struct Row {
        uint32_t scale;
        int32_t factor;
    };
    // Scales of 12 and more all decode like 12.
    for (const Row r : {Row{0, 1}, Row{1, 2}, Row{4, 16}, Row{11, 2048}, Row{12, 4096}, Row{13, 4096}, Row{15, 4096}}) {
        SCOPED_TRACE(r.scale);
        data = frame(r.scale, 3, ramp_codes);
        write_inputs(std::vector<int16_t>(16, 0), {});
        decode(f_init, 32);
        std::vector<int16_t> want;
        for (int c : ramp_codes) want.push_back(static_cast<int16_t>(c * r.factor));
        EXPECT_EQ(decoded(16), want);
        EXPECT_EQ(state_after(), want);  // the state record is the last frame
    }
}

TEST_F(AdpcmTest, PredictionFromCoefficientsAndThePreviousSamples) {
    // Row B = 1.0, 0.5: every output adds the residuals before it through B.
    book[2].b = {0x0800, 0x0400, 0, 0, 0, 0, 0, 0};
    data = frame(0, 2, {1, -2, 3, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0});
    write_inputs(std::vector<int16_t>(16, 0), {});
    decode(f_init, 32);
    EXPECT_EQ(decoded(16), (std::vector<int16_t>{1, -1, 1, 2, 1, 0, 0, 5, 5, 2, 0, 0, 0, 0, 0, 0}));

    // Row A = 1.0 everywhere: zero codes repeat the state's sample 14.
    book[1].a = {0x0800, 0x0800, 0x0800, 0x0800, 0x0800, 0x0800, 0x0800, 0x0800};
    data = frame(0, 1, {});
    std::vector<int16_t> state(16, 0);
    state[14] = -1234;
    state[15] = 999;
    write_inputs(state, {});
    decode(0, 16);
    EXPECT_EQ(decoded(16), std::vector<int16_t>(16, -1234));

    // Two products of -32768·-32768 sum to 2^31, which wraps at 32 bits.
    book[0].a = {-0x8000, 0, 0, 0, 0, 0, 0, 0};
    book[0].b = {-0x8000, 0, 0, 0, 0, 0, 0, 0};
    data = frame(0, 0, {});
    state[14] = -0x8000;
    state[15] = -0x8000;
    write_inputs(state, {});
    decode(0, 16);
    EXPECT_EQ(decoded(1), std::vector<int16_t>{-32768});
}

TEST_F(AdpcmTest, CountsDecodeWholeFrames) {
    struct Row {
        uint32_t count;
        uint32_t frames;
    };
    for (const Row r : {Row{0, 0}, Row{1, 1}, Row{16, 1}, Row{32, 1}, Row{33, 2}}) {
        SCOPED_TRACE(r.count);
        data = frame(0, 0, ramp_codes);
        const auto second = frame(1, 0, ramp_codes);
        data.insert(data.end(), second.begin(), second.end());
        write_inputs(std::vector<int16_t>(16, 0), {});
        decode(f_init, r.count);
        const std::vector<int16_t> out = decoded(48);
        for (uint32_t i = 0; i < 48; ++i) {
            const int16_t want = i < 16 * r.frames ? static_cast<int16_t>(ramp_codes[i % 16] * (1 << (i / 16))) : 0x7777;
            EXPECT_EQ(out[i], want) << i;
        }
    }
}

TEST_F(AdpcmTest, StateAndLoopStateWithNothingToDecode) {
    std::vector<int16_t> state, loop;
    for (int16_t i = 0; i < 16; ++i) {
        state.push_back(static_cast<int16_t>(100 + i));
        loop.push_back(static_cast<int16_t>(-100 - i));
    }
    struct Row {
        uint32_t flags;
        std::vector<int16_t> want;  // the state record afterwards (and the output's first 32 bytes)
    };
    const Row rows[] = {
        {f_init, std::vector<int16_t>(16, 0)},
        {f_init | f_loop, std::vector<int16_t>(16, 0)},
        {0, state},
        {f_loop, loop},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.flags);
        data = frame(0, 0, ramp_codes);
        write_inputs(state, loop);
        decode(r.flags, 0);
        EXPECT_EQ(state_after(), r.want);
        EXPECT_EQ(buffer(0x100, 16), r.want);
        EXPECT_EQ(samples_at(loop_address, 16), loop);  // never written
    }
}

TEST_F(AdpcmTest, LoopStateFeedsThePredictionAndTwoCallsEqualOne) {
    // Row B = 1.0 everywhere: each output is the previous last sample plus the
    // running sum of the residuals, so the decode is a ramp from sample 15.
    book[0].b = {0x0800, 0x0800, 0x0800, 0x0800, 0x0800, 0x0800, 0x0800, 0x0800};
    const auto ones = frame(0, 0, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    std::vector<int16_t> state(16, 0), loop(16, 0);
    state[15] = 1000;
    loop[15] = -1000;
    data = ones;
    write_inputs(state, loop);
    decode(f_loop, 16);
    std::vector<int16_t> want;
    for (int16_t i = 1; i <= 16; ++i) want.push_back(static_cast<int16_t>(-1000 + i));
    EXPECT_EQ(decoded(16), want);
    EXPECT_EQ(samples_at(loop_address, 16), loop);

    // One call of two frames.
    data = ones;
    data.insert(data.end(), ones.begin(), ones.end());
    write_inputs(state, loop);
    decode(0, 64);
    const std::vector<int16_t> whole = decoded(32);
    // Two calls of one frame each, the second from the state the first saved.
    data = ones;
    write_inputs(state, loop);
    decode(0, 32);
    std::vector<int16_t> pieces = decoded(16);
    data = ones;
    BeWriter f(rdram, frames_address);
    for (uint8_t b : data) f.u8(b);
    decode(0, 32);
    const std::vector<int16_t> second = decoded(16);
    pieces.insert(pieces.end(), second.begin(), second.end());
    EXPECT_EQ(pieces, whole);
    EXPECT_EQ(whole[31], 1032);
}

}  // namespace
}  // namespace fh_test

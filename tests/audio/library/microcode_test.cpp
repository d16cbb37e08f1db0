// The library's command lists run through the native audio microcode: a voice
// started by a client, its samples fetched through the sample windows from a
// cartridge of the test's own, decoded, resampled, mixed and stored, and what
// comes out compared with what an independent computation predicts.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "audio/library/library.h"
#include "audio/library/library_kit.h"
#include "audio/manager.h"

namespace fh_test {
namespace {

constexpr int32_t frame_samples = 368;  // slices of 160, 160 and 48
constexpr uint32_t wave_rom = 0x4000;   // the sample base is 0: wave bases are cartridge offsets
constexpr int32_t rate = 32000;

class MicrocodeTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        lay_out_segment_for_library();
        build_synth({.voices = 2, .updates = 32, .rate = rate, .dma_setup = game_dma_setup});
        setup_sample_dma();
        rom.assign(0x10000, 0);
    }

    // A client that starts `table` on a voice at its first call (time 0) at pitch
    // 1.0, volume 0x6000, pan 64, all dry, no ramp; and, when `stop_after` is set,
    // stops it that many microseconds later.
    void start_voice(uint32_t table, int32_t stop_after = 0) {
        const uint32_t voice = place(28), request = place(8);
        at(request).s16(5).s16(0).u8(0);
        add_client([=, this](Client& c) {
            if (c.param_samples.size() == 1) {
                EXPECT_EQ(call(game::syn_alloc_voice, {globals, voice, request}).v0, 1u);
                call(game::syn_start_voice_params,
                     {globals, voice, table, std::bit_cast<uint32_t>(1.0f), 0x6000, 64, 0, 0});
                return stop_after != 0 ? stop_after : 100000000;
            }
            call(game::syn_stop_voice, {globals, voice});
            return 100000000;
        });
    }

    // The dry gain of each side for volume 0x6000 at pan 64, as a factor.
    double gain(int side) const {
        const int32_t volume = (0x6000 * 0x6000) >> 15;
        const int32_t target = (eqpower(side == 0 ? 64 : 63) * volume) >> 15;
        return target / 32768.0 * (eqpower(0) / 32768.0);
    }
    // Every stereo pair equals the source's sample `delay` earlier through the
    // gains; got[0] is the source's sample `first` (before the delay).
    void expect_output(const std::vector<std::array<int16_t, 2>>& got, const std::vector<int16_t>& source,
                       int64_t first = 0) {
        for (size_t n = 0; n < got.size(); ++n) {
            const int64_t k = first + static_cast<int64_t>(n) - resample_delay;
            const double x = k >= 0 && k < static_cast<int64_t>(source.size()) ? source[static_cast<size_t>(k)] : 0.0;
            for (int side = 0; side < 2; ++side)
                ASSERT_NEAR(got[n][side], x * gain(side), 2.0) << "sample " << n << (side == 0 ? " left" : " right");
        }
    }
    void write_rom_samples(uint32_t at, const std::vector<int16_t>& samples) {
        for (size_t i = 0; i < samples.size(); ++i) {
            rom[at + 2 * i] = static_cast<uint8_t>(static_cast<uint16_t>(samples[i]) >> 8);
            rom[at + 2 * i + 1] = static_cast<uint8_t>(samples[i]);
        }
    }
};

std::vector<int16_t> sine(int n) {
    std::vector<int16_t> x;
    for (int k = 0; k < n; ++k) x.push_back(static_cast<int16_t>(std::lround(10000.0 * std::sin(2 * M_PI * k / 50.0))));
    return x;
}

TEST_F(MicrocodeTest, ARawSineComesOutDelayedAndScaledAcrossSliceAndFrameSeams) {
    const std::vector<int16_t> x = sine(1000);
    write_rom_samples(wave_rom, x);
    start_voice(raw_wave(wave_rom, 2000));
    std::vector<std::array<int16_t, 2>> out = render(frame_samples);
    const std::vector<std::array<int16_t, 2>> second = render(frame_samples);
    out.insert(out.end(), second.begin(), second.end());
    expect_output(out, x);
    EXPECT_GT(std::abs(out[14][0]), 3000) << "the sine is heard, not silence";
    EXPECT_NE(out[14][0], out[14][1]) << "pan 64 weighs the sides apart";
}

TEST_F(MicrocodeTest, AnAdpcmLoopPlaysOnceRoundThenOnToTheEndThenSilence) {
    Book book;
    book.predictors.resize(2);
    for (int i = 0; i < 8; ++i) book.predictors[1][1][static_cast<size_t>(i)] = static_cast<int16_t>(2048 >> (i + 1));
    std::vector<uint8_t> frames;
    for (int f = 0; f < 6; ++f) {
        std::array<int, 16> codes{};
        for (int i = 0; i < 16; ++i) codes[static_cast<size_t>(i)] = ((f * 5 + i * 3) % 15) - 7;
        const std::vector<uint8_t> one = adpcm_frame(6 + static_cast<uint32_t>(f % 3), static_cast<uint32_t>(f % 2), codes);
        frames.insert(frames.end(), one.begin(), one.end());
    }
    const std::vector<int16_t> decoded = decode_adpcm(book, frames);
    ASSERT_EQ(decoded.size(), 96u);
    std::copy(frames.begin(), frames.end(), rom.begin() + wave_rom);
    std::array<int16_t, 16> loop_state{};
    std::copy(decoded.begin() + 16, decoded.begin() + 32, loop_state.begin());  // the frame at the loop start
    start_voice(adpcm_wave(wave_rom, 54, write_book(book), adpcm_loop(16, 80, 1, loop_state)));

    // Pulls of 48 samples: 0-47, then 48-79 and the loop's 16-31, then on from 32.
    std::vector<std::array<int16_t, 2>> out;
    for (int f = 0; f < 5; ++f) {
        const std::vector<std::array<int16_t, 2>> one = render(48);
        out.insert(out.end(), one.begin(), one.end());
    }
    std::vector<int16_t> want(decoded.begin(), decoded.begin() + 80);
    want.insert(want.end(), decoded.begin() + 16, decoded.end());
    expect_output(out, want);
    EXPECT_GT(std::abs(out[30][0]), 100) << "the decoded wave is heard";
}

TEST_F(MicrocodeTest, AStopTimedWithinAFrameSilencesFromItsSampleExactly) {
    const std::vector<int16_t> x = sine(1000);
    write_rom_samples(wave_rom, x);
    // Due again at 368 + 96 samples: 464 samples of 1/32000 s.
    start_voice(raw_wave(wave_rom, 2000), 464 * 1000000 / rate);
    render(frame_samples);
    const std::vector<std::array<int16_t, 2>> second = render(frame_samples);
    expect_output(std::vector<std::array<int16_t, 2>>(second.begin(), second.begin() + 96), x, frame_samples);
    EXPECT_NE(second[95][0], 0) << "still heard at sample 95";
    for (size_t n = 96; n < second.size(); ++n) {
        ASSERT_EQ(second[n][0], 0) << "sample " << n;
        ASSERT_EQ(second[n][1], 0) << "sample " << n;
    }
}

}  // namespace
}  // namespace fh_test

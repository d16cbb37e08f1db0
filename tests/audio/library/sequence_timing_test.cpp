// A compressed sequence played by the compressed player on the real synthesizer
// and rendered by the native audio microcode: where each note starts is worked
// out from first principles (the player's event schedule, each handler delay
// converted to samples as the frame converts it, call times rounded down to 16),
// and the rendered output shows every onset there and the played pitch.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>

#include "audio/library/library.h"
#include "audio/library/sequence_kit.h"
#include "audio/library/sequences.h"
#include "audio/manager.h"

namespace fh_test {
namespace sequence_timing_test {

constexpr int32_t rate = 22050;
constexpr int32_t frame_samples = 368;
constexpr uint32_t wave_rom = 0x4000;
constexpr int32_t period = 50;  // samples of the sine at its own pitch
constexpr int32_t release = 5000;

struct Note {
    uint32_t tick, duration;
    uint8_t key;
};
constexpr Note notes[] = {{0, 48, 60}, {96, 48, 60}, {240, 96, 67}};

class SequenceTimingTest : public SequenceTest {
protected:
    void SetUp() override {
        SequenceTest::SetUp();
        lay_out_segment_for_library();
        build_synth({.voices = 4, .updates = 64, .rate = rate, .dma_setup = game_dma_setup});
        setup_sample_dma();
        rom.assign(0x10000, 0);
        for (int k = 0; k < 1000; ++k) {
            const int16_t v = static_cast<int16_t>(std::lround(10000.0 * std::cos(2 * M_PI * k / period)));
            rom[wave_rom + 2 * k] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
            rom[wave_rom + 2 * k + 1] = static_cast<uint8_t>(v);
        }
    }

    // Microseconds to samples as the frame converts a handler's delay, with the
    // kit's constants (scale 10^-6, bias 0), in single precision.
    static int64_t to_samples(int64_t us) {
        float f = static_cast<float>(us) * static_cast<float>(rate);
        f = f * 1e-6f;
        f = f + 0.0f;
        return static_cast<int64_t>(f);
    }
};

TEST_F(SequenceTimingTest, NotesStartAtTheScheduledSampleAndSoundAtTheirPitch) {
    SoundSpec sound;
    sound.attack = 0;
    sound.decay = 1000;
    sound.release = release;
    sound.decay_vol = sound.attack_vol;
    sound.wave = raw_wave(wave_rom, 2000, raw_loop(0, 1000, 0xFFFFFFFF));
    InstrumentSpec inst;
    inst.sounds = {sound};
    const uint32_t bank = write_bank({write_instrument(inst)});

    std::vector<int32_t> landed;
    ScopedSeam start("game::syn_start_voice_params", [&](uint8_t* rdram, kalvo_context* ctx) {
        const uint32_t voice = static_cast<uint32_t>(ctx->r5);
        call_real("game::syn_start_voice_params", rdram, ctx);
        const uint32_t pv = kalvo::read_u32(rdram, voice + 0x08);
        const uint32_t mixer = kalvo::read_u32(rdram, pv + 0x0C);
        landed.push_back(kalvo::read_s32(rdram, kalvo::read_u32(rdram, mixer + 0x40) + 0x04));
    });

    use_real_synth();
    new_player({.voices = 4, .events = 64});
    CseqTrack t;
    uint32_t at = 0;
    for (const Note& n : notes) {
        t.delta(n.tick - at).note(0, n.key, 100, n.duration);
        at = n.tick;
    }
    t.delta(400 - at).end();
    const uint32_t seq = place(248);
    call(game::cseq_init, {seq, put(cseq_data({{0, t}}, 96))});
    call(game::cseqp_set_seq, {player, seq});
    call(game::cseqp_set_bank, {player, bank});
    call(game::cseqp_play, {player});

    // The player's schedule: API ticks every frame time, the sequence's steps at
    // tick x 5208 (500000 x 1/96 truncated), note-offs after their durations and
    // note ends a release later; the handler runs once at each distinct time.
    const int64_t uspt = 5208;
    const int64_t horizon = 400 * uspt;
    std::set<int64_t> times = {0};
    for (int64_t tick = 16000; tick < horizon; tick += 16000) times.insert(tick);
    for (const Note& n : notes) {
        const int64_t on = n.tick * uspt, off = on + n.duration * uspt;
        times.insert(on);
        times.insert(off);
        times.insert(off + release);
    }
    std::vector<int64_t> want;
    int64_t sample = 0, previous = 0;
    for (int64_t time : times) {
        sample += to_samples(time - previous);
        previous = time;
        for (const Note& n : notes)
            if (n.tick * uspt == time) want.push_back(sample & ~int64_t{15});
    }
    ASSERT_EQ(want.size(), 3u);

    std::vector<std::array<int16_t, 2>> out;
    const int64_t end = want[2] + 12000;
    while (static_cast<int64_t>(out.size()) < end) {
        const std::vector<std::array<int16_t, 2>> one = render(frame_samples);
        out.insert(out.end(), one.begin(), one.end());
    }
    ASSERT_EQ(landed.size(), 3u);
    for (size_t n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(landed[n], want[n]) << "the start update's sample";
        const size_t onset = static_cast<size_t>(want[n]) + resample_delay;
        for (int side = 0; side < 2; ++side) {
            EXPECT_EQ(out[onset - 1][static_cast<size_t>(side)], 0) << "silent before the onset";
            EXPECT_GT(std::abs(out[onset][static_cast<size_t>(side)]), 1000) << "heard from the onset";
        }
    }

    // The third note, 7 semitones above the base key, by its zero crossings.
    const size_t from = static_cast<size_t>(want[2]) + 200, to = static_cast<size_t>(want[2]) + 10000;
    std::vector<size_t> rises;
    for (size_t i = from; i < to; ++i)
        if (out[i - 1][0] < 0 && out[i][0] >= 0) rises.push_back(i);
    ASSERT_GT(rises.size(), 100u);
    const double measured = static_cast<double>(rises.back() - rises.front()) / static_cast<double>(rises.size() - 1);
    const double expected = period * std::pow(2.0, -7.0 / 12.0);
    EXPECT_NEAR(measured, expected, expected * 0.005);
}

}  // namespace
}  // namespace fh_test

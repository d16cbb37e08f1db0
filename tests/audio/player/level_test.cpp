// An effect through the whole sound road below the game: the sound player starts
// it on the library's sound player, the synthesizer builds the frame's commands and
// the audio microcode renders them. The level that comes out is worked out from
// the volume curve, the option factor, the sound's attack volume and the mixer's
// equal-power gains, independently of the code that applies them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "audio/player/player_kit.h"
#include "support/maths_data.h"

namespace fh_test {
namespace level_test {

namespace sn = game::snd;

constexpr int32_t rate = 22050;
constexpr int32_t frame_samples = 368;
constexpr int32_t period = 64;  // samples of the sine at its own pitch
constexpr double amplitude = 20000.0;
constexpr uint32_t wave_offset = 0x100;  // from the sample base
constexpr uint8_t attack_volume = 127;

class SoundLevel : public PlayerTest {
protected:
    SoundLevel() {
        fake_sndp = false;
        synth_options = {.voices = 4, .updates = 64, .rate = rate, .dma_setup = game_dma_setup};
    }

    void SetUp() override {
        PlayerTest::SetUp();
        lay_out_segment_for_library();
        // A looped raw 16-bit sine of 16 periods, played at its own pitch.
        rom.assign(sn::sample_rom + wave_offset + 4 * 16 * period, 0);
        for (int k = 0; k < 16 * period; ++k) {
            const auto v = static_cast<uint16_t>(std::lround(amplitude * std::cos(2 * M_PI * k / period)));
            rom[sn::sample_rom + wave_offset + 2 * k] = static_cast<uint8_t>(v >> 8);
            rom[sn::sample_rom + wave_offset + 2 * k + 1] = static_cast<uint8_t>(v);
        }
        SoundSpec sound;
        sound.attack = 0;
        sound.decay = -1;  // held at the attack volume
        sound.release = 20000;
        sound.attack_vol = attack_volume;
        sound.wave = raw_wave(wave_offset, 2 * 16 * period, raw_loop(0, 16 * period, 0xFFFFFFFF));
        sound_specs = {sound};
        // One flat layer: the loudest curve entry, no envelopes, no pitch change.
        set_up({.defs = {DefSpec{.id = 7, .layers = {LayerSpec{.sound = 0, .volume = 0, .pitch = 0}}}}, .bank_sounds = 1});
        setup_sample_dma();
        write_game_maths_data(rdram);
        at(sn::cg::range_sq).f32(1e6f);
    }

    // Audio frames as the audio thread makes them: the synthesizer's frame (which
    // handles the library's play and volume events), then the sound player's update.
    std::vector<std::array<int16_t, 2>> frames(int count) {
        std::vector<std::array<int16_t, 2>> out;
        for (int i = 0; i < count; ++i) {
            const auto one = render(frame_samples);
            out.insert(out.end(), one.begin(), one.end());
            update();
        }
        return out;
    }
};

// The volume the sound player sends, from the curve's loudest entry and the
// effects option, as single-precision products truncated.
int32_t sent_volume() {
    const float curve = static_cast<float>(std::trunc(30000.0 * std::pow(90.0 * (1.0 / 90.0), 5.0)));
    const float header = 255.0f * (1.0f / 255.0f);
    const auto volume = static_cast<int32_t>(curve * header);
    const float factor = 50.0f * 0.01f;
    return static_cast<int32_t>(static_cast<float>(volume) * factor);
}

TEST_F(SoundLevel, FlatLoopedSineReachesTheOutputAtTheComputedLevel) {
    call(game::snd_set_flat, {player_address, 1});
    const int32_t handle = start_effect(7);
    ASSERT_GE(handle, 0);

    const std::vector<std::array<int16_t, 2>> out = frames(12);
    int heard = 0;
    for (size_t i = 0; i < frame_samples; ++i) heard += out[i][0] != 0;
    EXPECT_GT(heard, frame_samples / 2) << "the start plays in the first audio frame";
    // The library's sound player scales by the attack volume out of 127; the
    // mixer squares the volume, pans it to the middle with the equal-power table
    // and passes the dry share of an unmixed voice.
    const double voice = static_cast<double>(sent_volume() * attack_volume / 127);
    const double squared = voice * voice / 32768.0;
    const double dry = eqpower(0) / 32768.0;
    const double want[2] = {amplitude * (eqpower(64) * squared / 32768.0) / 32768.0 * dry,
                            amplitude * (eqpower(63) * squared / 32768.0) / 32768.0 * dry};

    // Skip the start and take whole periods of the steady part.
    const size_t from = 4 * frame_samples, to = from + 40 * period;
    ASSERT_GE(out.size(), to);
    for (size_t side = 0; side < 2; ++side) {
        SCOPED_TRACE(side);
        int16_t high = 0, low = 0;
        for (size_t i = from; i < to; ++i) {
            high = std::max(high, out[i][side]);
            low = std::min(low, out[i][side]);
        }
        EXPECT_GT(want[side], 1000.0) << "a level well above rounding";
        EXPECT_NEAR(high, want[side], 2.0);
        EXPECT_NEAR(-low, want[side], 2.0);
    }
}

}  // namespace
}  // namespace fh_test

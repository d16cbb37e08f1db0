// The game's sound from the cartridge to the host's output: a child process boots
// the kernel-run kit's cartridge with a sound set of its own (one instrument whose
// one sound is a looped raw 16-bit sine, a flat one-layer effect, a compressed
// sequence of two notes) on the real runtime, the host's microcode lookup, audio
// output and VI-tick hook, and SDL's dummy driver. Its play mode starts the effect
// flat at frame 1, stops it at frame 20 and asks for the sequence at frame 30. The
// output is kept twice: the 22050 Hz buffers as the audio interface hands them over
// (the output's dump file) and the 48000 Hz floats queued on the device (the queue
// tap). The parent checks onset, level, pitch, note timing and buffer seams against
// values worked out from the sound set's own numbers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/library/sequence_kit.h"
#include "audio/manager.h"
#include "audio/player/player_kit.h"
#include "audio/queue_tap.h"
#include "audio/sound.h"
#include "fh_os/fh_os.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "support/audio_data.h"
#include "support/cartridge.h"
#include "support/game_run.h"
#include "support/seams.h"
#include "support/test_game.h"
#include "translated/audio/audio.h"  // the game's, not the console OS's audio.h

namespace fh_test {
namespace {

using ::testing::ExitedWithCode;
namespace sn = game::snd;
namespace am = game::audio_manager;

constexpr uint32_t k_enter = 0x81F00000, k_retrace = 0x81F00010, k_draw = 0x81F00020;
constexpr int k_effect_frame = 1, k_stop_frame = 20, k_music_frame = 30, k_last_frame = 180;
constexpr uint32_t k_effect_id = 7, k_music_id = 5;

constexpr int32_t k_rate = 22050, k_frame = 368, k_period = 64;
constexpr double k_amplitude = 20000.0;
constexpr uint8_t k_attack_volume = 127;
constexpr int32_t k_release_us = 20000;
constexpr uint32_t k_wave_offset = 0x100;  // the sine's place after the sample base
constexpr uint32_t k_division = 96, k_second_tick = 192, k_note_ticks = 96;
constexpr int32_t k_us_per_tick = 500000 / 96;

// ---- the cartridge --------------------------------------------------------------------------------

// The bank file at the bank region's start, its pointers for the address the pager
// gives that region (as the kit's own sound set): one instrument of one sound, a
// sine of period 64 looped for ever, key 60 at its own pitch; attack 0, the decay
// held at the attack volume, a release of 20 ms.
void write_bank(CartridgeBuilder& rom) {
    constexpr uint32_t region = 0x00480000;
    constexpr size_t at = sn::bank_rom;
    auto ptr = [](uint32_t offset) { return region + offset; };
    rom.u32(at + 0x04, ptr(0x20)).u32(at + 0x0C, ptr(0x20));
    rom.u16(at + 0x20, 1).u16(at + 0x22, 1).u32(at + 0x24, ptr(0x30));  // bank file: one bank
    rom.u16(at + 0x30, 1).u16(at + 0x32, 0).u32(at + 0x34, 0).u32(at + 0x38, 0).u32(at + 0x3C, ptr(0x40));
    rom.u32(at + 0x40, 0x7F400500).u32(at + 0x44, 0).u32(at + 0x48, 0).u16(at + 0x4C, 200).u16(at + 0x4E, 1);
    rom.u32(at + 0x50, ptr(0x60));
    rom.u32(at + 0x60, ptr(0x80)).u32(at + 0x64, ptr(0xA0)).u32(at + 0x68, ptr(0xC0)).u8(at + 0x6C, 64).u8(at + 0x6D, 127);
    rom.u32(at + 0x80, 0).u32(at + 0x84, 0xFFFFFFFF).u32(at + 0x88, k_release_us);
    rom.u8(at + 0x8C, k_attack_volume).u8(at + 0x8D, k_attack_volume);
    rom.u8(at + 0xA0, 0).u8(at + 0xA1, 127).u8(at + 0xA2, 0).u8(at + 0xA3, 127).u8(at + 0xA4, 60).u8(at + 0xA5, 0);
    rom.u32(at + 0xC0, k_wave_offset).u32(at + 0xC4, 2 * 16 * k_period).u8(at + 0xC8, 1).u32(at + 0xCC, ptr(0xE0));
    rom.u32(at + 0xE0, 0).u32(at + 0xE4, 16 * k_period).u32(at + 0xE8, 0xFFFFFFFF);
    for (int k = 0; k < 16 * k_period; ++k)
        rom.u16(sn::sample_rom + k_wave_offset + 2 * static_cast<size_t>(k),
                static_cast<uint16_t>(std::lround(k_amplitude * std::cos(2 * M_PI * k / k_period))));
}

std::vector<uint8_t> cartridge() {
    CartridgeBuilder rom = boot_cartridge(TestGame().internal_name);
    play_mode_rows(rom, k_enter, k_retrace, k_draw);
    write_bank(rom);
    // The definitions: the flat effect's one layer (the loudest curve entry, no
    // envelopes, pitch ratio 1) and the music piece, a sequence of key 60 at tick 0
    // and key 67 at tick 192, 96 ticks each, at 500000 us a quarter note.
    CseqTrack track;
    track.delta(0).note(0, 60, 127, k_note_ticks).delta(k_second_tick).note(0, 67, 127, k_note_ticks).delta(200).end();
    SoundData data;
    data.defs = {DefSpec{.id = k_effect_id, .layers = {LayerSpec{.sound = 0, .priority = 50, .volume = 0, .pitch = 0}}}};
    data.pieces = {PieceSpec{.id = k_music_id, .header = 300, .fade = 0.5f, .data = cseq_data({{0, track}}, k_division)}};
    std::vector<uint8_t> region = sound_definition_region(data).image();
    region.resize((region.size() + 3) & ~size_t{3}, 0);  // the image stays whole words
    rom.bytes(sn::def_rom, region);
    return rom.big_endian();
}

// ---- the child -------------------------------------------------------------------------------------

struct Run {
    int frame = 0;
    int32_t handle = -1;
    uint32_t effect_counter = 0, stop_counter = 0, music_counter = 0;
    std::atomic<int> buffers{0}, odd_buffers{0};
    std::atomic<bool> done{false};
};
Run g_run;

void play_enter(uint8_t*, kalvo_context*) {}
void play_retrace(uint8_t*, kalvo_context*) {}

void play_draw(uint8_t* rdram, kalvo_context* ctx) {
    if (g_run.done) return;
    const int frame = ++g_run.frame;
    if (frame == k_effect_frame) {
        g_run.effect_counter = kalvo::read_u32(rdram, am::frame_counter);
        g_run.handle = static_cast<int32_t>(game::kernel::call(game::snd_play_flat, rdram, ctx, {k_effect_id, 0}));
    } else if (frame == k_stop_frame) {
        g_run.stop_counter = kalvo::read_u32(rdram, am::frame_counter);
        game::kernel::call(game::snd_stop_handle, rdram, ctx, {static_cast<uint32_t>(g_run.handle)});
    } else if (frame == k_music_frame) {
        g_run.music_counter = kalvo::read_u32(rdram, am::frame_counter);
        game::kernel::call(game::snd_music_play, rdram, ctx, {k_music_id, 0});
    } else if (frame == k_last_frame) {
        g_run.done = true;
    }
}

void entry(uint8_t* rdram, kalvo_context* ctx) {
    start_with_play_mode(rdram, ctx, {k_enter, k_retrace, k_draw, play_enter, play_retrace, play_draw});
}

// The video set-up's buffers and sound set, the sound player's constants and the
// options' volumes: music 100, effects 50, voices 80, stereo on. The options'
// factor is 0.01 at set-up and at every update alike.
void video_buffers(uint8_t* rdram, kalvo_context*) {
    write_video_buffers(rdram);
    write_player_constants(rdram);
    kalvo::write_f32(rdram, sn::k::option_scale2, 0.01f);
    BeWriter(rdram, sn::opts::music_volume).u16(100).u16(50).u16(80).u8(1);
}

void write_floats(const std::string& path, const std::vector<float>& floats) {
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(floats.data(), sizeof(float), floats.size(), f);
        std::fclose(f);
    }
}

void run_child(const std::string& floats_path) {
    dup2(STDERR_FILENO, STDOUT_FILENO);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SDL_InitSubSystem(SDL_INIT_AUDIO);
    fh::open_audio_output();
    clear_queue_tap();

    std::vector<std::unique_ptr<ScopedSeam>> seams;
    seams.push_back(std::make_unique<ScopedSeam>("game::video_alloc_buffers", video_buffers));
    // The options keep the volumes written above; no world, characters, menus or effects.
    for (const char* name : {"game::options_set_defaults", "game::world_init", "game::cam_fade_from_black",
                             "game::char_pool_init", "game::char_pool_respawn_all", "game::fx_system_init",
                             "game::screen_fade_reset", "game::menu_list_init", "game::gfx2d_nop"})
        seams.push_back(std::make_unique<ScopedSeam>(name, [](uint8_t*, kalvo_context*) {}));
    seams.push_back(std::make_unique<ScopedSeam>("fh::osAiSetNextBuffer_fh", [](uint8_t* rdram, kalvo_context* ctx) {
        ++g_run.buffers;
        if (static_cast<uint32_t>(ctx->r5) != 4 * k_frame) ++g_run.odd_buffers;
        call_real("fh::osAiSetNextBuffer_fh", rdram, ctx);
    }));

    GameRun run;
    run.image = cartridge();
    run.entry = entry;
    run.input = idle_pads();
    run.done = [] { return g_run.done.load(); };
    run.folder_tag = "sound_run";
    run.configure = [](kalvo::RuntimeConfiguration& config) {
        config.rsp.get_microcode = fh::microcode_for_task;
        config.audio.push_samples = fh::queue_audio_samples;
        config.audio.pending_frames = fh::pending_audio_frames;
        config.audio.set_rate = fh::set_audio_rate;
        config.events.on_vi_tick = fh::vi_tick_hook;
    };
    run_game_in_child(run);
    write_floats(floats_path, queued_floats());
    std::fprintf(stderr, "counters %u %u %u handle %d buffers %d odd %d\n", g_run.effect_counter, g_run.stop_counter,
                 g_run.music_counter, g_run.handle, g_run.buffers.load(), g_run.odd_buffers.load());
    std::fflush(stderr);
    _exit(0);
}

// ---- the parent's measures -------------------------------------------------------------------------

// The dump holds (right, left) pairs of the game's rate; the floats (left, right) of 48000 Hz.
struct Stereo {
    std::vector<double> left, right;
};

Stereo read_dump(const std::string& path) {
    const std::vector<uint8_t> bytes = read_file(path);
    Stereo out;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        int16_t right, left;
        std::memcpy(&right, &bytes[i], 2);
        std::memcpy(&left, &bytes[i + 2], 2);
        out.left.push_back(left);
        out.right.push_back(right);
    }
    return out;
}

Stereo read_floats(const std::string& path) {
    const std::vector<uint8_t> bytes = read_file(path);
    Stereo out;
    for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        float left, right;
        std::memcpy(&left, &bytes[i], 4);
        std::memcpy(&right, &bytes[i + 4], 4);
        out.left.push_back(left);
        out.right.push_back(right);
    }
    return out;
}

// The first index from `from` whose magnitude exceeds `threshold`, or -1.
int64_t first_above(const std::vector<double>& v, int64_t from, double threshold) {
    for (size_t i = static_cast<size_t>(std::max<int64_t>(from, 0)); i < v.size(); ++i)
        if (std::abs(v[i]) > threshold) return static_cast<int64_t>(i);
    return -1;
}

// The first index from `from` after which `quiet` samples in a row stay at or below `threshold`.
int64_t first_quiet(const std::vector<double>& v, int64_t from, double threshold, int64_t quiet) {
    int64_t run = 0;
    for (size_t i = static_cast<size_t>(std::max<int64_t>(from, 0)); i < v.size(); ++i) {
        run = std::abs(v[i]) <= threshold ? run + 1 : 0;
        if (run == quiet) return static_cast<int64_t>(i) - quiet + 1;
    }
    return -1;
}

// The frequency from rising zero crossings between two indices, at `rate`.
double frequency(const std::vector<double>& v, int64_t from, int64_t to, double rate) {
    std::vector<double> rises;
    for (int64_t i = std::max<int64_t>(from, 1); i < to && i < static_cast<int64_t>(v.size()); ++i) {
        const double a = v[static_cast<size_t>(i - 1)], b = v[static_cast<size_t>(i)];
        if (a < 0 && b >= 0) rises.push_back(static_cast<double>(i - 1) + a / (a - b));
    }
    if (rises.size() < 20) return 0;
    return rate * static_cast<double>(rises.size() - 1) / (rises.back() - rises.front());
}

double peak(const std::vector<double>& v, int64_t from, int64_t to) {
    double p = 0;
    for (int64_t i = from; i < to; ++i) p = std::max(p, std::abs(v[static_cast<size_t>(i)]));
    return p;
}

double rms(const std::vector<double>& v, int64_t from, int64_t to) {
    double sum = 0;
    for (int64_t i = from; i < to; ++i) sum += v[static_cast<size_t>(i)] * v[static_cast<size_t>(i)];
    return std::sqrt(sum / static_cast<double>(to - from));
}

// The largest step between neighbours within [i - 4, i + 4].
double step_near(const std::vector<double>& v, int64_t i) {
    double s = 0;
    for (int64_t j = i - 4; j <= i + 4; ++j) s = std::max(s, std::abs(v[static_cast<size_t>(j)] - v[static_cast<size_t>(j - 1)]));
    return s;
}

int16_t eqpower(int i) { return audio_eqpower(i); }

std::string temp_path(const char* env, const char* suffix) {
    if (const char* set = std::getenv(env)) return set;
    const std::string path =
        (std::filesystem::temp_directory_path() / ("fh_sound_run_" + std::to_string(getpid()) + suffix)).string();
    setenv(env, path.c_str(), 1);  // the child runs this test again and finds the same paths
    return path;
}

TEST(GameSoundRun, AnEffectAndASequenceFromTheCartridgeReachTheHostOutputAsComputed) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string dump_path = temp_path("FH_AUDIO_DUMP", ".s16");
    const std::string floats_path = temp_path("FH_TEST_SOUND_FLOATS", ".f32");
    std::string report;
    EXPECT_EXIT(run_child(floats_path), ExitedWithCode(0), ::testing::Truly([&report](const std::string& text) {
                    report = text;
                    return true;
                }));
    const Stereo dump = read_dump(dump_path), floats = read_floats(floats_path);
    std::filesystem::remove(dump_path);
    std::filesystem::remove(floats_path);
    unsetenv("FH_AUDIO_DUMP");
    unsetenv("FH_TEST_SOUND_FLOATS");

    EXPECT_THAT(report, ::testing::Not(::testing::ContainsRegex("\\[game\\] (snd|audio|strm|alSnd)\\w* .*not translated")));
    uint32_t effect_counter = 0, stop_counter = 0, music_counter = 0;
    int handle = -1, buffers = 0, odd = -1;
    const size_t at = report.find("counters ");
    ASSERT_NE(at, std::string::npos) << report;
    ASSERT_EQ(std::sscanf(report.c_str() + at, "counters %u %u %u handle %d buffers %d odd %d", &effect_counter,
                          &stop_counter, &music_counter, &handle, &buffers, &odd),
              6);
    EXPECT_GE(handle, 0);

    // One 1472-byte buffer per audio frame, all of them in the dump.
    EXPECT_EQ(odd, 0);
    EXPECT_EQ(static_cast<int64_t>(dump.left.size()), static_cast<int64_t>(buffers) * k_frame);
    ASSERT_GT(dump.left.size(), static_cast<size_t>(music_counter + 200) * k_frame);

    // Onset: the effect is heard first in the audio frame after the one in progress
    // at its start, at the sound player's next tick.
    const int64_t tick_samples = static_cast<int64_t>(std::ceil(16000e-6 * k_rate));
    const int64_t onset = first_above(dump.left, 0, 0);
    ASSERT_GE(onset, 0);
    EXPECT_GE(onset, static_cast<int64_t>(effect_counter) * k_frame);
    EXPECT_LE(onset, static_cast<int64_t>(effect_counter + 1) * k_frame + tick_samples);

    // Level: the curve's loudest entry 30000 times the effects factor 0.5, scaled by
    // the attack volume out of 127; the mixer squares it, pans it to the middle with
    // the equal-power table and passes the dry share of an unmixed voice. Measured
    // from the second 8-sample group, before the effect bus returns anything.
    const int32_t sent = static_cast<int32_t>(30000.0f * 0.5f);
    const double voice = static_cast<double>(sent * k_attack_volume / 127);
    const double squared = voice * voice / 32768.0;
    const double dry = eqpower(0) / 32768.0;
    const double want_left = k_amplitude * (eqpower(64) * squared / 32768.0) / 32768.0 * dry;
    const double want_right = k_amplitude * (eqpower(63) * squared / 32768.0) / 32768.0 * dry;
    const int64_t level_from = onset + 8, level_to = onset + 960;
    EXPECT_NEAR(peak(dump.left, level_from, level_to), want_left, 2.0);
    EXPECT_NEAR(peak(dump.right, level_from, level_to), want_right, 2.0);

    // The same in the floats: scaled by 1/65536 at the host's full volume.
    const int64_t f_onset = first_above(floats.left, 0, 0.5 / 65536.0);
    ASSERT_GE(f_onset, 0);
    const double ratio = 48000.0 / k_rate;
    const int64_t f_from = f_onset + static_cast<int64_t>(8 * ratio) + 16;
    const int64_t f_to = f_onset + static_cast<int64_t>(960 * ratio);
    EXPECT_NEAR(rms(floats.left, f_from, f_to), want_left / std::sqrt(2.0) / 65536.0, 0.02 * want_left / std::sqrt(2.0) / 65536.0);

    // Pitch of the effect: 22050 / 64 Hz in the floats.
    const double base = static_cast<double>(k_rate) / k_period;
    const int64_t f_stop = f_onset + static_cast<int64_t>((stop_counter - effect_counter - 1) * k_frame * ratio);
    EXPECT_NEAR(frequency(floats.left, f_from, f_stop, 48000.0), base, base * 0.005);

    // The sequence: two notes, a fifth apart, the second 192 ticks after the first.
    const double threshold = 200;
    const int64_t quiet_after_effect = first_quiet(dump.left, onset, 0, k_frame);
    ASSERT_GE(quiet_after_effect, 0);
    const int64_t note1 = first_above(dump.left, static_cast<int64_t>(music_counter) * k_frame, threshold);
    ASSERT_GT(note1, quiet_after_effect);
    const int64_t gap = first_quiet(dump.left, note1, threshold, 4000);
    ASSERT_GT(gap, note1);
    const int64_t note2 = first_above(dump.left, gap, threshold);
    ASSERT_GT(note2, gap);
    // The sequence player's handler runs at each of its event times (the notes, the
    // first note's end and release) and at its 16000 us ticks, whose phase against the
    // notes the run does not show; each delay becomes samples truncated, so the
    // notes lie apart by the sum of the truncated steps between them.
    const auto to_samples = [](int64_t us) {
        return static_cast<int64_t>(static_cast<float>(us) * static_cast<float>(k_rate) * 1e-6f);
    };
    const int64_t second_us = int64_t{k_second_tick} * k_us_per_tick, off_us = int64_t{k_note_ticks} * k_us_per_tick;
    int64_t least = INT64_MAX, most = 0;
    for (int64_t phase = 0; phase < 16000; phase += 250) {
        std::vector<int64_t> times = {off_us, off_us + k_release_us, second_us};
        for (int64_t t = phase; t < second_us; t += 16000)
            if (t > 0) times.push_back(t);
        std::sort(times.begin(), times.end());
        times.erase(std::unique(times.begin(), times.end()), times.end());
        int64_t sum = 0, previous = 0;
        for (int64_t t : times) sum += to_samples(t - previous), previous = t;
        least = std::min(least, sum);
        most = std::max(most, sum);
    }
    EXPECT_GE(note2 - note1, least - 16);
    EXPECT_LE(note2 - note1, most + 16);
    const int64_t note_samples = to_samples(off_us);
    // Each buffer becomes a whole number of frames at 48000 Hz (the converter rounds),
    // so places in the floats follow the buffers: buffer k's stretch starts at k
    // times the floats per buffer, and a sample lies at its share within its buffer.
    const double per_buffer = static_cast<double>(floats.left.size()) / buffers;
    EXPECT_NEAR(per_buffer, k_frame * ratio, 1.0);
    const auto in_floats = [&](int64_t sample) {
        return f_onset + static_cast<int64_t>(static_cast<double>(sample - onset) * per_buffer / k_frame);
    };
    const auto seam_in_floats = [&](int64_t seam) { return static_cast<int64_t>(std::lround(static_cast<double>(seam / k_frame) * per_buffer)); };
    const double fifth = base * std::pow(2.0, 7.0 / 12.0);
    EXPECT_NEAR(frequency(floats.left, in_floats(note1 + 200), in_floats(note1 + note_samples - 200), 48000.0), base, base * 0.005);
    EXPECT_NEAR(frequency(floats.left, in_floats(note2 + 200), in_floats(note2 + note_samples - 200), 48000.0), fifth, fifth * 0.005);

    // Buffer seams: where one 368-sample buffer meets the next, no step is larger
    // than the largest step of the same tone within the buffers plus 2 LSB in the
    // dump, so the game's buffers join without a gap or an overlap. At the seam's
    // place in the floats the host's converter, which sees each buffer with four
    // frames of the one before and zeros after, leaves a ripple of a few per cent of
    // a step. Where the tone's steepest part falls on a seam, which depends on when
    // the game started the notes, ripple and step add up (15 % over the largest step
    // seen); a lost frame there would double the step.
    struct Part {
        int64_t from, to;
    };
    const Part parts[] = {{onset + 16, onset + static_cast<int64_t>(stop_counter - effect_counter - 1) * k_frame},
                          {note1 + 16, note1 + note_samples - 16},
                          {note2 + 16, note2 + note_samples - 16}};
    const auto near_seam = [](int64_t i, int64_t seam_of_i, int64_t reach) {
        const int64_t r = i % seam_of_i;
        return r <= reach || seam_of_i - r <= reach;
    };
    int seams = 0;
    for (const Part& part : parts) {
        // The tone's own largest steps, in the dump and in the floats, away from every seam.
        double largest = 0, f_largest = 0;
        for (int64_t i = part.from; i < part.to; ++i)
            if (!near_seam(i, k_frame, 2))
                largest = std::max(largest, std::abs(dump.left[static_cast<size_t>(i)] - dump.left[static_cast<size_t>(i - 1)]));
        for (int64_t i = part.from / k_frame * k_frame + k_frame; i + k_frame < part.to; i += k_frame)
            for (int64_t j = seam_in_floats(i) + 8; j < seam_in_floats(i + k_frame) - 8; ++j)
                f_largest = std::max(f_largest, std::abs(floats.left[static_cast<size_t>(j)] - floats.left[static_cast<size_t>(j - 1)]));
        ASSERT_GT(largest, 100.0);
        for (int64_t s = (part.from / k_frame + 1) * k_frame; s < part.to; s += k_frame) {
            ++seams;
            EXPECT_LE(std::abs(dump.left[static_cast<size_t>(s)] - dump.left[static_cast<size_t>(s - 1)]), largest + 2)
                << "dump seam " << s;
            EXPECT_LE(step_near(floats.left, seam_in_floats(s)), 1.5 * f_largest + 2 / 65536.0) << "float seam at " << s;
        }
    }
    EXPECT_GT(seams, 40);
}

}  // namespace
}  // namespace fh_test

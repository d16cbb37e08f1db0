// Test kit of the game's sound player: the sound data regions built from data
// blocks (definitions with their layers, envelopes, music and stream pieces, one
// instrument bank), the player's constants as these tests choose them, a camera
// view the listener seams answer, scripted random numbers, and a recording fake of
// the library's sound player whose sounds change state when the test says so.
//
// Constants chosen here: option volumes scale by 0.01 at set-up and 0.02 per
// update; the pitch table holds 2^((i - 48) / 12) for i = 0..96 and a pitch of s
// semitones reads position s + 48; pan is trunc(s x 63.5 + 63.5); the volume curve
// is 30000 (a / 90)^5; gains, curves and scales are 1; the hearing range is 1000.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/library/sequence_kit.h"
#include "audio/player/player.h"
#include "support/data_blocks.h"

namespace fh_test {

// One layer (sound_def) of a definition.
struct LayerSpec {
    int16_t sound = 0;
    int16_t delay = 0;
    int8_t priority = 10;
    int8_t chance = 100;
    uint16_t flags = 0;
    int16_t vol_env = -1, pitch_env = -1, pan_env = -1;
    int8_t fx = 0;
    int8_t volume = 0;  // a curve index: 0 is the loudest
    int16_t pitch = 0;
    int16_t random_lo = 0, random_hi = 0;
};

struct DefSpec {
    uint32_t id = 1;
    uint32_t weight = 1;
    uint8_t gain_lo = 255, gain_hi = 255;
    uint16_t caption = 0;
    std::vector<LayerSpec> layers = {LayerSpec{}};
};

// An envelope record: short-float values given as floats.
struct EnvSpec {
    float base = 0, start = 0, target = 0;
    int16_t length = 1, hold = 0;
};

// A music or stream piece: the header word, the fade time and the data.
struct PieceSpec {
    uint32_t id = 0;
    uint32_t header = 50;
    float fade = 1.0f;
    std::vector<uint8_t> data = {};  // empty: the data entry is 0
};

struct SoundData {
    std::vector<DefSpec> defs = {};
    std::vector<EnvSpec> vol_envs = {}, pitch_envs = {}, pan_envs = {};
    std::vector<PieceSpec> pieces = {};
    int bank_sounds = 4;
};

// One call of the library sound player as the fake saw it.
struct SndpOp {
    std::string op;  // "alloc", "free", "play", "stop", "vol", "pan", "pitch", "fx", "priority"
    int32_t sound = -1;
    uint32_t value = 0;
    bool operator==(const SndpOp&) const = default;
};
void PrintTo(const SndpOp& op, std::ostream* os);

class PlayerTest : public SequenceTest {
protected:
    static constexpr uint32_t player_address = game::snd::player;
    static constexpr uint32_t sound_heap = 0x80400000;
    static constexpr uint32_t sound_heap_bytes = 0x80000;
    static constexpr uint32_t bank_region = 0x80500000;
    static constexpr uint32_t def_region = 0x80540000;
    static constexpr uint32_t view = 0x805F0000;
    static constexpr uint32_t view2 = 0x805F1000;

    void SetUp() override;
    void TearDown() override;

    // A test that renders sound clears this before SetUp: the library's sound
    // player then runs for real on the synthesizer set_up builds from these options
    // and with these bank sounds (when given).
    bool fake_sndp = true;
    SynthOptions synth_options{};
    std::vector<SoundSpec> sound_specs;

    // Writes both regions and runs the real set-up (the audio manager recorded).
    void set_up(const SoundData& data);
    // The i-th sound record of the bank's first instrument, in the order written.
    std::vector<uint32_t> bank_sounds;

    // The player's fields.
    uint32_t word(uint32_t offset) const { return kalvo::read_u32(rdram, player_address + offset); }
    int16_t half(uint32_t offset) const { return kalvo::read_s16(rdram, player_address + offset); }
    float f32(uint32_t offset) const { return kalvo::read_f32(rdram, player_address + offset); }
    uint32_t slot(int k) const { return player_address + game::snd::sp::slots + game::snd::ch::size * k; }
    uint32_t slot_word(int k, uint32_t offset) const { return kalvo::read_u32(rdram, slot(k) + offset); }
    uint32_t array() const { return player_address + game::snd::sp::channels; }
    uint32_t queue() const { return player_address + game::snd::sp::queue; }
    uint32_t stream() const { return player_address + game::snd::sp::stream; }
    uint32_t music() const { return player_address + game::snd::sp::music; }

    // Sets the listener view: listener position, identity matrix, hearing range.
    void place_view(uint32_t v, float x, float y, float z, float range = 1000.0f);

    // Game calls.
    int32_t start_effect(int32_t id, float x = 0, float y = 0, float z = 0, uint32_t owner = 0, int32_t key = -1);
    int32_t start_voice(int32_t index, uint32_t owner = 0);
    void update();  // snd_frame_update
    int32_t pick(int32_t id, int32_t previous);

    // Scripted random numbers: each call takes the next; an empty script is a failure.
    std::deque<uint32_t> rand_values, rand_alt_values;
    std::deque<float> rand_scaled_values, rand_range_values;
    int rand_calls = 0;

    // The fake library sound player.
    std::vector<SndpOp> ops;
    std::map<int32_t, int32_t> states;  // sound id -> state (0 stopped)
    std::map<int32_t, uint32_t> allocated;  // sound id -> ALSound
    bool allocation_fails = false;
    bool plays_at_once = true;  // a play makes the target's state 1 at once (a frame has run)
    int32_t target = -1;
    std::vector<SndpOp> ops_of(const std::string& op) const;
    void clear_ops() { ops.clear(); }

    // Voice-cue fakes.
    std::map<int32_t, bool> captioned;  // definition index -> has a caption
    std::vector<std::pair<uint32_t, int32_t>> captions;  // (voice slot, definition index)

    std::vector<std::unique_ptr<ScopedSeam>> player_seams;
    void fake_library_sound_player();
    void seam(const char* name, SeamReplacement r) { player_seams.push_back(std::make_unique<ScopedSeam>(name, std::move(r))); }
    uint32_t listener = view;  // what cam_nearest_listener answers
    uint32_t mgr_syn_config = 0, mgr_priority = 0, mgr_config = 0;
    std::vector<std::array<uint32_t, 8>> mgr_configs;  // syn config words and mgr config words seen
};

// The player's constants as these tests choose them (see the top of this file).
void write_player_constants(uint8_t* rdram);
// The definition region of the sound data: definitions, envelopes and pieces.
DataBlock sound_definition_region(const SoundData& data);

// Short float of a float (upper half of its bits).
uint16_t short_float(float f);

}  // namespace fh_test

// Test kit of the sequence readers and players: writers of compressed sequences
// and of MIDI files, a bank writer, the game's constants as these tests choose
// them, and recording fakes of the synthesizer's voice operations.
//
// Constants chosen here: quarter notes per tick is 1 / division (K = 1); ticks
// to seconds divides by division x 10^6 and back multiplies by it; the 0-cent
// ratio is 1, one cent up and down 2^(+-1/1200); oscillator defaults are
// tremolo 127 and vibrato 1; channel pitch bends start at 1; 2^31 is 2^31.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/library/library_kit.h"

namespace fh_test {

// The bytes of a track as its builder appends them, deltas as variable-length numbers.
class TrackBytes {
public:
    uint32_t size() const { return static_cast<uint32_t>(m_bytes.size()); }
    const std::vector<uint8_t>& data() const { return m_bytes; }

protected:
    void append_varlen(uint32_t v);
    void append(std::initializer_list<uint8_t> b) { m_bytes.insert(m_bytes.end(), b); }

private:
    std::vector<uint8_t> m_bytes;
};

// A compressed-format track: a delta before every event, the events in the
// format's encoding. Bytes are not compressed unless the test writes codes.
class CseqTrack : public TrackBytes {
public:
    CseqTrack& delta(uint32_t ticks) {
        append_varlen(ticks);
        return *this;
    }
    CseqTrack& bytes(std::initializer_list<uint8_t> b) {
        append(b);
        return *this;
    }
    // A MIDI event; a note-on takes its duration in ticks.
    CseqTrack& midi(uint8_t status, uint8_t b1, uint8_t b2);
    CseqTrack& program(uint8_t channel, uint8_t program);
    CseqTrack& note(uint8_t channel, uint8_t key, uint8_t velocity, uint32_t duration);
    CseqTrack& tempo(uint32_t us_per_quarter);
    CseqTrack& loop_start();
    // The loop end jumps back to the byte at `target` (an offset in this track).
    CseqTrack& loop_end(uint8_t count, uint8_t current, uint32_t target);
    CseqTrack& end();
};
std::vector<uint8_t> varlen_bytes(uint32_t v);

// The sequence data: 16 track offsets (absent tracks 0), the division, the tracks.
std::vector<uint8_t> cseq_data(const std::vector<std::pair<int, CseqTrack>>& tracks, uint32_t division);

// A MIDI track of a standard MIDI file (format 0).
class MidiTrack : public TrackBytes {
public:
    MidiTrack& delta(uint32_t ticks) {
        append_varlen(ticks);
        return *this;
    }
    MidiTrack& bytes(std::initializer_list<uint8_t> b) {
        append(b);
        return *this;
    }
    MidiTrack& tempo(uint32_t us_per_quarter);
    MidiTrack& end();
};
std::vector<uint8_t> midi_file(const MidiTrack& track, uint16_t division, uint16_t format = 0, uint16_t tracks = 1);

// One call of a synthesizer voice operation as a fake saw it.
struct VoiceOp {
    std::string name;             // "alloc", "start", "vol", "pan", "pitch", "fxmix", "priority", "stop", "free"
    uint32_t voice = 0;
    std::vector<uint32_t> args;   // the arguments after the voice
    int32_t clock = 0;            // the player's clock at the call
};

class SequenceTest : public LibraryTest {
protected:
    static constexpr uint32_t player_config = 0x80180400;
    void SetUp() override;
    void TearDown() override;
    void write_sequence_constants();

    // Bytes into console memory at a fresh place; their address.
    uint32_t put(const std::vector<uint8_t>& bytes);

    // A bank: instruments of sounds, each sound with its envelope, key map and
    // wave table. The records' addresses are kept for the tests.
    struct SoundSpec {
        uint8_t key_min = 0, key_max = 127, vel_min = 0, vel_max = 127, base = 60;
        int8_t detune = 0;
        int32_t attack = 1000, decay = 2000, release = 3000;
        uint8_t attack_vol = 127, decay_vol = 100, pan = 64, volume = 127;
        uint32_t wave = 0x80170000;
    };
    struct InstrumentSpec {
        uint8_t volume = 127, pan = 64, priority = 5;
        uint8_t tremolo[4] = {0, 0, 0, 0}, vibrato[4] = {0, 0, 0, 0};
        int16_t bend_range = 200;
        std::vector<SoundSpec> sounds = std::vector<SoundSpec>(1); // one sound of the defaults
    };
    uint32_t write_instrument(const InstrumentSpec& spec);
    std::vector<uint32_t> sound_records(uint32_t instrument) const;
    uint32_t write_bank(const std::vector<uint32_t>& instruments, uint32_t percussion = 0);

    // A player record made by cseqp_new (or mseqp_new) from the synthesizer heap.
    struct PlayerOptions {
        int32_t voices = 4, events = 64;
        uint8_t channels = 16;
        uint32_t osc_init = 0, osc_update = 0, osc_stop = 0;
        bool midi = false;
    };
    uint32_t new_player(const PlayerOptions& o);
    uint32_t new_player() { return new_player(PlayerOptions{}); }
    uint32_t player = 0;

    // One handler call: the delay it returned.
    int32_t handler();
    // Handler calls until every event due by `us` is handled (the clock passes it).
    void run_until(int32_t us);
    int32_t clock() const;
    int32_t state() const;

    // A queued event as a test reads it: its kind, time from now and words.
    struct Queued {
        int16_t kind;
        int32_t at;
        uint32_t w4, w8, w12;
    };
    std::vector<Queued> queued() const;
    std::vector<Queued> queued(int16_t kind) const;
    // The same with the event the next handler call takes first (due now, at 0).
    std::vector<Queued> upcoming(int16_t kind) const;
    // Posts an event into the player's queue (as a command routine would).
    void post(int16_t kind, uint32_t w4, uint32_t w8, uint32_t w12, int32_t delay);
    // A MIDI message handled at once through the player's MIDI routine.
    void midi(uint8_t status, uint8_t b1, uint8_t b2, uint32_t duration = 0);

    // The voice operations the players call, recorded and not run; a test that
    // wants the real synthesizer calls use_real_synth() before new_player.
    std::vector<VoiceOp> ops;
    std::vector<VoiceOp> ops_named(const std::string& name) const;
    void use_real_synth() { m_fake = false; }
    int reports = 0;  // audlib_report calls

    // The voice states in the allocated list.
    std::vector<uint32_t> allocated() const;

private:
    void install_fakes();
    std::vector<std::unique_ptr<ScopedSeam>> m_seams;
    bool m_fake = true;
    bool m_fakes_installed = false;
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> m_sounds;
};

}  // namespace fh_test

/*
 * Builds big-endian sequences, MIDI files and banks, and drives a sequence player over them while
 * recording what it asks of the synthesizer. Track builders append events, cseq_data or midi_file
 * adds the header, and put places the bytes in console memory. new_player installs the fakes
 * unless real voices were chosen, fills the configuration and keeps the record's address in
 * player. The handler calls, queue readers and event helpers work on that record by fixed offsets,
 * so new_player must come first. Faked voice calls land in ops in call order.
 */
#include "audio/library/sequence_kit.h"

#include <cmath>

#include "audio/library/library.h"
#include "audio/library/sequences.h"

namespace fh_test {

// ---- writers ---------------------------------------------------------------------------------

std::vector<uint8_t> varlen_bytes(uint32_t v) {
    // The lowest seven bits go last without the top bit, and higher groups are put in front with
    // it set. 200 becomes 0x81 0x48, and 0 still gives one byte.
    std::vector<uint8_t> out = {static_cast<uint8_t>(v & 0x7F)};
    for (v >>= 7; v != 0; v >>= 7) out.insert(out.begin(), static_cast<uint8_t>(0x80 | (v & 0x7F)));
    return out;
}

void TrackBytes::append_varlen(uint32_t v) {
    const std::vector<uint8_t> b = varlen_bytes(v);
    m_bytes.insert(m_bytes.end(), b.begin(), b.end());
}

CseqTrack& CseqTrack::midi(uint8_t status, uint8_t b1, uint8_t b2) { return bytes({status, b1, b2}); }
// A program change has one data byte, so it can't go through midi, which writes two.
CseqTrack& CseqTrack::program(uint8_t channel, uint8_t program) {
    return bytes({static_cast<uint8_t>(0xC0 | channel), program});
}
// The duration follows the velocity as a variable-length number, in place of a separate note-off
// event.
CseqTrack& CseqTrack::note(uint8_t channel, uint8_t key, uint8_t velocity, uint32_t duration) {
    midi(static_cast<uint8_t>(0x90 | channel), key, velocity);
    append_varlen(duration);
    return *this;
}
// The three tempo bytes follow the type directly, with no length byte as in MidiTrack::tempo. Bits
// above the 24th are dropped; 500000 is written as 07 A1 20.
CseqTrack& CseqTrack::tempo(uint32_t t) {
    return bytes({0xFF, 0x51, static_cast<uint8_t>(t >> 16), static_cast<uint8_t>(t >> 8), static_cast<uint8_t>(t)});
}
CseqTrack& CseqTrack::loop_start() { return bytes({0xFF, 0x2E, 0x00, 0xFF}); }
CseqTrack& CseqTrack::loop_end(uint8_t count, uint8_t current, uint32_t target) {
    // The event is 8 bytes long and the jump is counted back from the byte after it. With 20 bytes
    // in the track and target 4, that is 28 - 4 = 24. The event's delta must already be appended,
    // since size() is taken here, and target must not lie past the event's end or the subtraction
    // wraps.
    const uint32_t after = size() + 8;
    const uint32_t d = after - target;
    return bytes({0xFF, 0x2D, count, current, static_cast<uint8_t>(d >> 24), static_cast<uint8_t>(d >> 16),
                  static_cast<uint8_t>(d >> 8), static_cast<uint8_t>(d)});
}
CseqTrack& CseqTrack::end() { return bytes({0xFF, 0x2F}); }

std::vector<uint8_t> cseq_data(const std::vector<std::pair<int, CseqTrack>>& tracks, uint32_t division) {
    // The header is 16 offsets of 4 bytes and the division at 0x40, so the first track written
    // starts at 0x44. Track numbers must stay within 0 to 15: 16 would overwrite the division.
    std::vector<uint8_t> out(0x44, 0);
    auto put32 = [&out](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    put32(0x40, division);
    for (const auto& [n, track] : tracks) {
        // The offset is the size before the track is appended, counted from the start of the data.
        // Tracks lie in the order given, whatever their numbers.
        put32(4 * static_cast<size_t>(n), static_cast<uint32_t>(out.size()));
        out.insert(out.end(), track.data().begin(), track.data().end());
    }
    return out;
}

MidiTrack& MidiTrack::tempo(uint32_t t) {
    return bytes({0xFF, 0x51, 0x03, static_cast<uint8_t>(t >> 16), static_cast<uint8_t>(t >> 8), static_cast<uint8_t>(t)});
}
MidiTrack& MidiTrack::end() { return bytes({0xFF, 0x2F, 0x00}); }

// The format and track count go into the header as given; one track chunk follows whatever the
// count says.
std::vector<uint8_t> midi_file(const MidiTrack& track, uint16_t division, uint16_t format, uint16_t tracks) {
    std::vector<uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
    for (uint16_t v : {format, tracks, division}) {
        out.push_back(static_cast<uint8_t>(v >> 8));
        out.push_back(static_cast<uint8_t>(v));
    }
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    // The chunk length counts the track's bytes alone, without the 8 bytes of its tag and length.
    const uint32_t n = static_cast<uint32_t>(track.data().size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(n >> (24 - 8 * i)));
    out.insert(out.end(), track.data().begin(), track.data().end());
    return out;
}

// ---- the fixture -----------------------------------------------------------------------------

void SequenceTest::SetUp() {
    LibraryTest::SetUp();
    write_sequence_constants();
    m_seams.push_back(std::make_unique<ScopedSeam>("game::audlib_report", [this](uint8_t*, kalvo_context*) { ++reports; }));
}

void SequenceTest::TearDown() {
    // The seams' lambdas hold this fixture, so they are removed before the base fixture is taken
    // down.
    m_seams.clear();
    LibraryTest::TearDown();
}

// The qualified name is needed: inside the class the plain one finds this member, which takes no
// arguments.
void SequenceTest::write_sequence_constants() { fh_test::write_sequence_constants(rdram); }

uint32_t SequenceTest::put(const std::vector<uint8_t>& bytes) {
    const uint32_t a = place(static_cast<uint32_t>(bytes.size()) + 4);
    write_bytes(a, bytes);
    return a;
}

// Envelope, key map and sound records are written first, because the instrument ends in a table of
// the sounds' addresses. The fixed part takes 16 bytes: four settings, four tremolo and four
// vibrato bytes, the bend range and the sound count.
uint32_t SequenceTest::write_instrument(const InstrumentSpec& spec) {
    std::vector<uint32_t> sounds;
    for (const SoundSpec& s : spec.sounds) {
        const uint32_t env = place(16), map = place(8), sound = place(16);
        at(env).s32(s.attack).s32(s.decay).s32(s.release).u8(s.attack_vol).u8(s.decay_vol);
        at(map).u8(s.vel_min).u8(s.vel_max).u8(s.key_min).u8(s.key_max).u8(s.base).u8(static_cast<uint8_t>(s.detune));
        at(sound).u32(env).u32(map).u32(s.wave).u8(s.pan).u8(s.volume);
        sounds.push_back(sound);
    }
    const uint32_t inst = place(0x10 + 4 * static_cast<uint32_t>(sounds.size()));
    BeWriter w = at(inst);
    w.u8(spec.volume).u8(spec.pan).u8(spec.priority).u8(0);
    for (uint8_t b : spec.tremolo) w.u8(b);
    for (uint8_t b : spec.vibrato) w.u8(b);
    w.s16(spec.bend_range).s16(static_cast<int16_t>(sounds.size()));
    for (uint32_t s : sounds) w.u32(s);
    m_sounds.emplace_back(inst, sounds);
    return inst;
}

std::vector<uint32_t> SequenceTest::sound_records(uint32_t instrument) const {
    for (const auto& [inst, sounds] : m_sounds)
        if (inst == instrument) return sounds;
    // An address that write_instrument did not return gives an empty list.
    return {};
}

uint32_t SequenceTest::write_bank(const std::vector<uint32_t>& instruments, uint32_t percussion) {
    // Count, a zero half-word, a zero word and the percussion pointer make 12 bytes; the
    // instrument pointers start at 0x0C.
    const uint32_t bank = place(0x0C + 4 * static_cast<uint32_t>(instruments.size()));
    BeWriter w = at(bank);
    w.s16(static_cast<int16_t>(instruments.size())).s16(0).u32(0).u32(percussion);
    for (uint32_t i : instruments) w.u32(i);
    return bank;
}

void SequenceTest::install_fakes() {
    // A test may make several players, but the fakes go in once, so a voice call is recorded once.
    if (m_fakes_installed) return;
    m_fakes_installed = true;
    struct Fake {
        const char* seam;
        const char* name;
        int args;  // after the synthesizer and the voice
    };
    static constexpr Fake fakes[] = {{"game::syn_alloc_voice", "alloc", 1},    {"game::syn_start_voice_params", "start", 6},
                                     {"game::syn_set_vol", "vol", 2},          {"game::syn_set_pan", "pan", 1},
                                     {"game::syn_set_pitch", "pitch", 1},      {"game::syn_set_fxmix", "fxmix", 1},
                                     {"game::syn_set_priority", "priority", 1}, {"game::syn_stop_voice", "stop", 0},
                                     {"game::syn_free_voice", "free", 0}};
    for (const Fake& f : fakes) {
        // Each lambda keeps its own copy of the entry, since it runs long after this loop.
        // Argument 0 is the synthesizer and 1 the voice, so the recorded ones start at 2.
        m_seams.push_back(std::make_unique<ScopedSeam>(f.seam, [this, f](uint8_t* rdram, kalvo_context* ctx) {
            VoiceOp op{f.name, kalvo::arg_u32(rdram, ctx, 1), {}, player != 0 ? kalvo::read_s32(rdram, player + 0x1C) : 0};
            for (int i = 0; i < f.args; ++i) op.args.push_back(kalvo::arg_u32(rdram, ctx, 2 + static_cast<unsigned>(i)));
            ops.push_back(op);
            // Every fake answers 1, so a request for a voice counts as granted.
            kalvo::set_result_u32(ctx, 1);
        }));
    }
    // The synthesizer is not told of the player, so the test drives it through handler and
    // run_until.
    m_seams.push_back(std::make_unique<ScopedSeam>("game::syn_add_player", [](uint8_t*, kalvo_context*) {}));
}

uint32_t SequenceTest::new_player(const PlayerOptions& o) {
    // The heap is set up only while its first word is 0; a second player allocates from the same
    // heap after the first.
    if (kalvo::read_u32(rdram, heap) == 0) call(game::audlib_heap_init, {heap, heap_area, heap_bytes});
    if (m_fake) install_fakes();
    // Field order is the record's layout: the two skipped bytes put the heap pointer at offset 12,
    // with the three oscillator routines after it.
    at(player_config).s32(o.voices).s32(o.events).u8(o.channels).u8(0x5A).skip(2).u32(heap).u32(o.osc_init)
        .u32(o.osc_update).u32(o.osc_stop);
    // The member is set before the constructor runs, because the fakes read the clock through it.
    player = place(136);
    call(o.midi ? game::mseqp_new : game::cseqp_new, {player, player_config});
    return player;
}

int32_t SequenceTest::handler() {
    // The handler's address comes from the record, so the same call serves both kinds of player.
    const uint32_t address = kalvo::read_u32(rdram, player + 0x08);
    return static_cast<int32_t>(call_at(address, {player}).v0);
}

void SequenceTest::run_until(int32_t us) {
    // The test is <= so that an event due exactly at us is still handled. The cap ends the loop if
    // the clock stops moving.
    for (int n = 0; clock() <= us && n < 100000; ++n) handler();
}

int32_t SequenceTest::clock() const { return kalvo::read_s32(rdram, player + 0x1C); }
int32_t SequenceTest::state() const { return kalvo::read_s32(rdram, player + 0x2C); }

std::vector<SequenceTest::Queued> SequenceTest::queued() const {
    std::vector<Queued> out;
    int32_t at = 0;
    for (uint32_t item = kalvo::read_u32(rdram, player + 0x48 + 8); item != 0 && out.size() < 1000;
         item = kalvo::read_u32(rdram, item)) {
        // Each item stores its delay after the item before it, so the sum gives its time: delays
        // 100, 0 and 50 read as 100, 100 and 150.
        at += kalvo::read_s32(rdram, item + 8);
        out.push_back({kalvo::read_s16(rdram, item + 12), at, kalvo::read_u32(rdram, item + 16),
                       kalvo::read_u32(rdram, item + 20), kalvo::read_u32(rdram, item + 24)});
    }
    return out;
}

std::vector<SequenceTest::Queued> SequenceTest::upcoming(int16_t kind) const {
    std::vector<Queued> out;
    // The event to be handled next has already left the queue and sits at +0x38, so it is listed
    // first with time 0.
    const uint32_t e = player + 0x38;
    if (kalvo::read_s16(rdram, e) == kind)
        out.push_back({kind, 0, kalvo::read_u32(rdram, e + 4), kalvo::read_u32(rdram, e + 8), kalvo::read_u32(rdram, e + 12)});
    for (const Queued& q : queued(kind)) out.push_back(q);
    return out;
}

std::vector<SequenceTest::Queued> SequenceTest::queued(int16_t kind) const {
    std::vector<Queued> out;
    // Times are summed over the whole queue before the filter, so skipped events still count
    // towards those after them.
    for (const Queued& q : queued())
        if (q.kind == kind) out.push_back(q);
    return out;
}

void SequenceTest::post(int16_t kind, uint32_t w4, uint32_t w8, uint32_t w12, int32_t delay) {
    const uint32_t e = place(16);
    at(e).s16(kind).s16(0).u32(w4).u32(w8).u32(w12);
    call(game::evtq_post, {player + 0x48, e, static_cast<uint32_t>(delay)});
}

void SequenceTest::midi(uint8_t status, uint8_t b1, uint8_t b2, uint32_t duration) {
    const uint32_t e = place(16);
    // The event has kind 1 and a zero first word, then the message bytes and the duration. It goes
    // straight to the MIDI routine, past the queue, so the clock does not move.
    at(e).s16(1).s16(0).u32(0).u8(status).u8(b1).u8(b2).u8(0).u32(duration);
    const bool is_midi_player = kalvo::read_u32(rdram, player + 0x08) == 0x002937E4;
    call(is_midi_player ? game::mseqp_handle_midi : game::cseqp_handle_midi, {player, e});
}

std::vector<VoiceOp> SequenceTest::ops_named(const std::string& name) const {
    std::vector<VoiceOp> out;
    for (const VoiceOp& op : ops)
        if (op.name == name) out.push_back(op);
    return out;
}

std::vector<uint32_t> SequenceTest::allocated() const {
    std::vector<uint32_t> out;
    // Voice states are linked through their first word; the limit of 100 ends the walk if the list
    // loops.
    for (uint32_t s = kalvo::read_u32(rdram, player + 0x64); s != 0 && out.size() < 100; s = kalvo::read_u32(rdram, s))
        out.push_back(s);
    return out;
}

}  // namespace fh_test

/*
 * Puts the sound player's whole world into emulated memory and stands in for the functions around
 * it. SetUp writes the game's constants, replaces the random, camera, caption, region and manager
 * calls, and sets the options. A test then calls set_up with its sound data, which builds the
 * synthesizer, the bank and the definition region and ends with the game's own initialisation.
 * After that, starts and updates run the real game code, and by default a fake library sound
 * player logs in ops what the game asks of it.
 */
#include "audio/player/player_kit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>

#include "audio/manager.h"
#include "support/data_blocks.h"

namespace fh_test {

namespace sn = game::snd;

// GoogleTest finds this by argument-dependent lookup, so a failed comparison of logs prints calls
// such as play(3, 0) rather than raw bytes.
void PrintTo(const SndpOp& op, std::ostream* os) { *os << op.op << "(" << op.sound << ", " << op.value << ")"; }

// Keeps the upper half of a single: the sign, the exponent and the top 7 fraction bits. The rest
// is cut off, not rounded, so 0.5 survives exactly as 0x3F00 while 0.2 becomes 0x3E4C, which is
// 0.19921875.
uint16_t short_float(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return static_cast<uint16_t>(b >> 16);
}

namespace {
// The full bit pattern, for floats that are handed to a game call as plain argument words.
uint32_t fbits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// One layer record in the game's big-endian layout. The order of the pushes is the layout, so a
// field moved or resized here shifts everything after it.
std::vector<uint8_t> layer_bytes(const LayerSpec& l) {
    std::vector<uint8_t> b;
    auto h = [&](uint16_t v) {
        b.push_back(static_cast<uint8_t>(v >> 8));
        b.push_back(static_cast<uint8_t>(v));
    };
    h(static_cast<uint16_t>(l.sound));
    h(static_cast<uint16_t>(l.delay));
    b.push_back(static_cast<uint8_t>(l.priority));
    b.push_back(static_cast<uint8_t>(l.chance));
    h(l.flags);
    h(static_cast<uint16_t>(l.vol_env));
    h(static_cast<uint16_t>(l.pitch_env));
    h(static_cast<uint16_t>(l.pan_env));
    b.push_back(static_cast<uint8_t>(l.fx));
    b.push_back(static_cast<uint8_t>(l.volume));
    h(static_cast<uint16_t>(l.pitch));
    h(static_cast<uint16_t>(l.random_lo));
    h(static_cast<uint16_t>(l.random_hi));
    // Fills the record from 0x16 to 0x18 bytes, the element size its array is declared with.
    h(0);
    return b;  // 0x18 bytes
}

// One envelope record of six halfwords, 12 bytes. The three levels are shortened floats, so values
// that need more than 7 fraction bits lose precision.
std::vector<uint8_t> env_bytes(const EnvSpec& e) {
    std::vector<uint8_t> b;
    auto h = [&](uint16_t v) {
        b.push_back(static_cast<uint8_t>(v >> 8));
        b.push_back(static_cast<uint8_t>(v));
    };
    h(short_float(e.base));
    h(short_float(e.start));
    h(short_float(e.target));
    h(static_cast<uint16_t>(e.length));
    h(static_cast<uint16_t>(e.hold));
    h(0);
    return b;
}

DataBlock word_array(const std::vector<uint32_t>& values) {
    std::vector<std::vector<uint8_t>> elements;
    for (uint32_t v : values) elements.push_back(be_words({v}));
    return DataBlock::array(4, elements);
}

DataBlock env_array(const std::vector<EnvSpec>& envs) {
    std::vector<std::vector<uint8_t>> elements;
    for (const EnvSpec& e : envs) elements.push_back(env_bytes(e));
    // The 12 has to equal the length that env_bytes produces.
    return DataBlock::array(12, elements);
}
}  // namespace

// Builds two nested offset tables, one for effects and one for music pieces. In the effects part
// the ids, weights and definitions are parallel: entry i of each belongs to the same sound, so
// they are filled in one loop.
DataBlock sound_definition_region(const SoundData& data) {
    std::vector<uint32_t> ids, weights;
    std::vector<DataBlock> defs;
    for (const DefSpec& d : data.defs) {
        ids.push_back(d.id);
        weights.push_back(d.weight);
        std::vector<std::vector<uint8_t>> layers;
        for (const LayerSpec& l : d.layers) layers.push_back(layer_bytes(l));
        // A definition is four bytes, the two gains and a big-endian caption number, followed by
        // its array of layers.
        defs.push_back(DataBlock::offsets(
            {DataBlock::bytes({d.gain_lo, d.gain_hi, static_cast<uint8_t>(d.caption >> 8), static_cast<uint8_t>(d.caption)}),
             DataBlock::array(0x18, layers)}));
    }
    std::vector<uint32_t> piece_ids;
    std::vector<DataBlock> pieces;
    for (const PieceSpec& p : data.pieces) {
        piece_ids.push_back(p.id);
        const uint16_t fade = short_float(p.fade);
        // The piece's 8-byte header: the 32-bit header word, the shortened fade time and two zero
        // bytes.
        pieces.push_back(DataBlock::bytes({static_cast<uint8_t>(p.header >> 24), static_cast<uint8_t>(p.header >> 16),
                                           static_cast<uint8_t>(p.header >> 8), static_cast<uint8_t>(p.header),
                                           static_cast<uint8_t>(fade >> 8), static_cast<uint8_t>(fade), 0, 0}));
        // Each piece adds two blocks, so piece i has its header at entry 2i and its data at 2i +
        // 1, while the id array has a single entry for it.
        pieces.push_back(DataBlock::bytes(p.data.empty() ? std::vector<uint8_t>{} : p.data));
    }
    return DataBlock::offsets({
        DataBlock::offsets({word_array(ids), word_array(weights), DataBlock::offsets(defs), env_array(data.vol_envs),
                            env_array(data.pitch_envs), env_array(data.pan_envs)}),
        DataBlock::offsets({word_array(piece_ids), DataBlock::offsets(pieces)}),
    });
}

// Runs before set_up, because the game's initialisation there already needs the constants, the
// options and the replaced functions in place.
void PlayerTest::SetUp() {
    SequenceTest::SetUp();
    write_player_constants(rdram);
    // Values come from the test's queue in order. An empty queue fails the test but still returns
    // 0, so the game code runs on to its end.
    seam("game::rand_next", [this](uint8_t*, kalvo_context* ctx) {
        ++rand_calls;
        EXPECT_FALSE(rand_values.empty()) << "rand_next without a scripted value";
        uint32_t v = 0;
        if (!rand_values.empty()) v = rand_values.front(), rand_values.pop_front();
        kalvo::set_result_u32(ctx, v);
    });
    seam("game::rand_next_alt", [this](uint8_t*, kalvo_context* ctx) {
        ++rand_calls;
        EXPECT_FALSE(rand_alt_values.empty()) << "rand_next_alt without a scripted value";
        uint32_t v = 0;
        if (!rand_alt_values.empty()) v = rand_alt_values.front(), rand_alt_values.pop_front();
        kalvo::set_result_u32(ctx, v);
    });
    // Unlike the two integer generators, the float ones do not count their calls and quietly give
    // 0 when nothing is scripted. The result goes back in f0, the float return register.
    seam("game::rand_float_scaled", [this](uint8_t*, kalvo_context* ctx) {
        float v = 0;
        if (!rand_scaled_values.empty()) v = rand_scaled_values.front(), rand_scaled_values.pop_front();
        ctx->f0.fl = v;
    });
    seam("game::rand_float_range", [this](uint8_t*, kalvo_context* ctx) {
        float v = 0;
        if (!rand_range_values.empty()) v = rand_range_values.front(), rand_range_values.pop_front();
        ctx->f0.fl = v;
    });
    // Reads listener at the time of the call, so a test can change it between updates.
    seam("game::cam_nearest_listener", [this](uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, listener); });
    seam("game::char_find_by_camera", [](uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, 0); });
    seam("game::cue_sound_has_caption", [this](uint8_t*, kalvo_context* ctx) {
        kalvo::set_result_u32(ctx, captioned[static_cast<int32_t>(ctx->r4)] ? 1 : 0);
    });
    seam("game::cue_caption_start", [this](uint8_t*, kalvo_context* ctx) {
        captions.emplace_back(static_cast<uint32_t>(ctx->r4), static_cast<int32_t>(ctx->r5));
    });
    // The ROM address tells the two regions apart; a request for any other address gets 0.
    seam("game::vm_region_create", [](uint8_t*, kalvo_context* ctx) {
        const uint32_t rom = static_cast<uint32_t>(ctx->r6);
        kalvo::set_result_u32(ctx, rom == sn::bank_rom ? bank_region : rom == sn::def_rom ? def_region : 0);
    });
    // Copies the fields out during the call, since both structures belong to the caller and may
    // not outlive it.
    seam("game::audio_mgr_create", [this](uint8_t* r, kalvo_context* ctx) {
        const uint32_t syn = static_cast<uint32_t>(ctx->r4), mgr = static_cast<uint32_t>(ctx->r6);
        mgr_priority = static_cast<uint32_t>(ctx->r5);
        mgr_configs.push_back({kalvo::read_u32(r, syn), kalvo::read_u32(r, syn + 4), kalvo::read_u32(r, syn + 8),
                               kalvo::read_u32(r, syn + 0x14), kalvo::read_u8(r, syn + 0x1C), kalvo::read_u32(r, syn + 0x20),
                               kalvo::read_u32(r, mgr), kalvo::read_u32(r, mgr + 4)});
        mgr_config = kalvo::read_u32(r, mgr + 8);
    });
    // The choice is made here, so a fixture that wants the real library must clear fake_sndp
    // before SetUp, for instance in its constructor.
    if (fake_sndp) fake_library_sound_player();
    place_view(view, 0, 0, 0);
    place_view(view2, 0, 0, 0);
    // Options: music 100, effects 50, voices 80, stereo on.
    at(sn::opts::music_volume).u16(100).u16(50).u16(80).u8(1);
    at(sn::opts::game_mode).u32(0);
}

// A small model of the library's sound player: allocated holds the ids in use, states holds 0 for
// stopped and 1 for playing, and target is the selected sound. No time passes in it, so a sound
// ends only when it is stopped or when a test sets its state to 0.
void PlayerTest::fake_library_sound_player() {
    seam("game::alSndpNew", [](uint8_t*, kalvo_context*) {});
    // Hands out the lowest free id of 17. With none free, or with allocation_fails set, it returns
    // -1, and that attempt is logged too.
    seam("game::alSndpAllocate", [this](uint8_t*, kalvo_context* ctx) {
        int32_t id = -1;
        if (!allocation_fails)
            for (int32_t i = 0; i < 17 && id < 0; ++i)
                if (!allocated.count(i)) id = i;
        if (id >= 0) {
            allocated[id] = static_cast<uint32_t>(ctx->r5);
            states[id] = 0;
        }
        ops.push_back({"alloc", id, static_cast<uint32_t>(ctx->r5)});
        kalvo::set_result_s32(ctx, id);
    });
    seam("game::alSndpDeallocate", [this](uint8_t*, kalvo_context* ctx) {
        const int32_t id = static_cast<int16_t>(ctx->r5);
        ops.push_back({"free", id, 0});
        // A sound that is still playing stays allocated: the call is logged but its id is not
        // handed out again.
        if (states[id] == 0) allocated.erase(id);
    });
    // Play, stop, volume, pan, pitch, effects mix and state calls carry no sound id and act on the
    // one selected here. The selection itself is not logged; each entry records the target
    // instead.
    seam("game::alSndpSetSound", [this](uint8_t*, kalvo_context* ctx) { target = static_cast<int16_t>(ctx->r5); });
    seam("game::alSndpGetState", [this](uint8_t*, kalvo_context* ctx) { kalvo::set_result_s32(ctx, states[target]); });
    seam("game::alSndpPlay", [this](uint8_t*, kalvo_context*) {
        ops.push_back({"play", target, 0});
        // With plays_at_once off the state stays 0 after a play, and the test decides when the
        // sound begins.
        if (plays_at_once && states[target] == 0) states[target] = 1;
    });
    seam("game::alSndpStop", [this](uint8_t*, kalvo_context*) {
        ops.push_back({"stop", target, 0});
        // Stops at once, with no stopping state in between.
        states[target] = 0;
    });
    seam("game::alSndpSetVol", [this](uint8_t*, kalvo_context* ctx) {
        // The volume is a signed halfword, so it is sign-extended before being stored in the
        // unsigned log value.
        ops.push_back({"vol", target, static_cast<uint32_t>(static_cast<int16_t>(ctx->r5))});
    });
    seam("game::alSndpSetPan", [this](uint8_t*, kalvo_context* ctx) { ops.push_back({"pan", target, static_cast<uint32_t>(ctx->r5) & 0xFF}); });
    // The pitch arrives as the raw bits of a float in an integer register and is logged that way.
    seam("game::alSndpSetPitch", [this](uint8_t*, kalvo_context* ctx) { ops.push_back({"pitch", target, static_cast<uint32_t>(ctx->r5)}); });
    seam("game::alSndpSetFXMix", [this](uint8_t*, kalvo_context* ctx) { ops.push_back({"fx", target, static_cast<uint32_t>(ctx->r5) & 0xFF}); });
    // The one setter here that names its sound itself, so it logs the id from r5 and not the
    // target.
    seam("game::alSndpSetPriority", [this](uint8_t*, kalvo_context* ctx) {
        ops.push_back({"priority", static_cast<int16_t>(ctx->r5), static_cast<uint32_t>(ctx->r6) & 0xFF});
    });
}

void PlayerTest::TearDown() {
    // The replacements capture this test object, so they are removed before the base class takes
    // down the rest.
    player_seams.clear();
    SequenceTest::TearDown();
}

// Each f32 in a chain writes the next word, so the order and number of values must match how the
// constants lie in memory; one value too many would overwrite the neighbour.
void write_player_constants(uint8_t* rdram) {
    auto at = [rdram](uint32_t address) { return BeWriter(rdram, address); };
    namespace k = sn::k;
    // Turns an option from 0 to 100 into a factor: the effects option of 50 becomes 0.5.
    at(k::option_scale).f32(0.01f);
    at(k::pan_scale).f32(127.0f);
    at(k::option_scale2).f32(0.02f);
    at(k::stream_volume_cap).f32(0.5f);
    at(k::pan_near).f32(1.0f).f32(1.0f).f32(63.5f);
    at(k::mode40).f32(12.0f).f32(12.0f).f32(48.0f).f32(48.0f).f32(1.0f);  // ..pitch_max, pitch_a0, pitch_b0
    at(k::gain_byte).f32(1.0f / 255.0f).f32(1.0f);                       // gain byte scale, gain "same"
    at(k::curve0_k0).f32(1.0f).f32(1.0f).f32(1.0f).f32(1.0f);             // curve at the start, fixed gain
    at(k::curve1_k0).f32(1.0f).f32(1.0f).f32(1.0f).f32(1.0f);             // curve in the update, pitch scale reset
    at(k::pitch_a1).f32(48.0f).f32(1.0f).f32(100.0f).f32(10.0f).f32(0.0f);  // .., range minima, stop gain
    at(k::priority_scale).f32(1.0f).f32(2147483648.0f).f32(1.0f).f32(1.0f);  // .., claim pitch scale, reset gain
    at(k::curve_c1).f32(1.0f / 90.0f).f32(30000.0f).f32(1.0f).f32(1.0f);  // curve, init gain, linear K
    at(k::pitch_a2).f32(48.25f).f32(1.0f).f32(1.0f / 255.0f).f32(1.0f);  // snd_pitch_ratio falls between entries
    at(k::curve2_k0).f32(1.0f).f32(1.0f).f32(1.0f);
    // Music: fade default 1, factors 1, sent volume x 100, fades from 100 x the volume
    // over at least 0.5 at 10 steps per unit, duck steps 0.25.
    at(k::music_fade_default).f32(1.0f).f32(1.0f).f32(100.0f).f32(1.0f).f32(1.0f).f32(100.0f).f32(100.0f).f32(0.5f)
        .f32(10.0f).f32(1.0f).f32(0.0f).f32(0.25f).f32(0.25f).f32(1.0f).f32(100.0f).f32(0.5f).f32(10.0f).f32(1.0f)
        .f32(1.0f).f32(100.0f).f32(1.0f).f32(1.0f).f32(100.0f).f32(1.0f).f32(100.0f);
    // Streams: gain header / 1000, pitch rate / 22050, volume x 1000.
    at(k::stream_gain).f32(0.001f).f32(1.0f / 22050.0f).f32(1000.0f);
    at(k::stream_gain2).f32(0.001f);
    BeWriter table(rdram, sn::cg::pitch_table);
    // 97 semitone ratios with 1.0 at entry 48: entry 0 is 1/16, entry 60 is 2.0 and entry 96 is
    // 16.
    for (int i = 0; i <= 96; ++i) table.f32(static_cast<float>(std::pow(2.0, (i - 48) / 12.0)));
}

// Places a listener with an identity matrix, so positions relative to it differ from world
// positions by an offset alone.
void PlayerTest::place_view(uint32_t v, float x, float y, float z, float range) {
    at(v + sn::view::listener).f32(x).f32(y).f32(z);
    BeWriter m(rdram, v + sn::view::matrix);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m.f32(r == c ? 1.0f : 0.0f);
    at(v + sn::view::range).f32(range);
    at(v + sn::view::surface).u32(0);
}

// Call once per test, after the base SetUp. Everything the initialisation reads is written first,
// and the initialisation comes last.
void PlayerTest::set_up(const SoundData& data) {
    build_synth(synth_options);
    // The bank: one instrument, its sound pointers stored in reverse for the set-up to sort.
    InstrumentSpec inst;
    inst.sounds.assign(static_cast<size_t>(data.bank_sounds), SoundSpec{});
    // Given specs replace the default sounds altogether, and bank_sounds in the data then has no
    // effect on the number.
    if (!sound_specs.empty()) inst.sounds = sound_specs;
    const uint32_t instrument = write_instrument(inst);
    bank_sounds = sound_records(instrument);
    // The member keeps the ascending order as the expected result, while memory gets the reverse:
    // addresses A < B < C are stored as C, B, A.
    std::sort(bank_sounds.begin(), bank_sounds.end());
    const uint32_t sounds = instrument + 0x10;
    for (size_t i = 0; i < bank_sounds.size(); ++i)
        kalvo::write_u32(rdram, sounds + 4 * static_cast<uint32_t>(i), bank_sounds[bank_sounds.size() - 1 - i]);
    const uint32_t bank = write_bank({instrument});
    // Word +4: the music's bank file; word +0xC: the effects' bank file. Both name the one bank.
    at(bank_region).u32(0).u32(bank_region + 0x200).u32(0).u32(bank_region + 0x100);
    // The bank file is two halfwords of 1 followed by a pointer to the single bank.
    at(bank_region + 0x100).u16(1).u16(1).u32(bank);
    at(bank_region + 0x200).u16(1).u16(1).u32(bank);

    sound_definition_region(data).write(rdram, def_region);
    at(sn::opts::heap_base).u32(sound_heap);
    at(sn::opts::heap_length).u32(sound_heap_bytes);
    call(game::snd_player_init, {player_address});
}

// Returns the handle as a signed number, so a refused start reads as -1. The position is passed as
// float bits in the argument words.
int32_t PlayerTest::start_effect(int32_t id, float x, float y, float z, uint32_t owner, int32_t key) {
    return static_cast<int32_t>(call(game::snd_start_effect, {player_address, static_cast<uint32_t>(id), fbits(x), fbits(y),
                                                              fbits(z), 0, owner, static_cast<uint32_t>(key)})
                                    .v0);
}

int32_t PlayerTest::start_voice(int32_t index, uint32_t owner) {
    return static_cast<int32_t>(
        call(game::snd_start_voice, {player_address, static_cast<uint32_t>(index), 0, 0, 0, 0, owner}).v0);
}

void PlayerTest::update() { call(game::snd_frame_update, {player_address}); }

int32_t PlayerTest::pick(int32_t id, int32_t previous) {
    return static_cast<int32_t>(
        call(game::snd_pick_variant, {player_address, static_cast<uint32_t>(id), static_cast<uint32_t>(previous)}).v0);
}

// Picks out the calls of one kind in the order they were made.
std::vector<SndpOp> PlayerTest::ops_of(const std::string& op) const {
    std::vector<SndpOp> out;
    for (const SndpOp& o : ops)
        if (o.op == op) out.push_back(o);
    return out;
}

}  // namespace fh_test

// The sixteen effect channels and the staging slot: the volume curve, the choice
// of a channel by priority (stealing the lowest strictly lower one), the claim and
// start parameters of a channel (pitch with random detune, volume with random gain
// and distance, pan), and the per-frame update of each active channel (delayed
// starts, envelopes, positional gain and pan, stop requests and release).
#include <cmath>
#include <cstring>

#include "audio/library/sequences.h"
#include "audio/library/sndplayer.h"
#include "audio/player/player.h"
#include "kernel/calls.h"
#include "kernel/world.h"
#include "math/math.h"
#include "rendering/rendering.h"
#include "world/world.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
using kernel::write_s16;
using namespace snd;

// Hands a float over as its raw bits, because call() passes 32-bit integer arguments. A numeric
// cast would turn a ratio of 1.5 into 1; memcpy keeps the bit pattern without breaking aliasing
// rules.
uint32_t bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}
// The reverse of bits(), for a float that arrives in an integer argument register, as the ratio of
// snd_channel_set_pitch does.
float from_bits(uint32_t b) {
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

// The array's first word is the address of the owning player, so the slots begin 4 bytes in: slot
// 2 lies at array + 4 + 2 * ch::size. k is not checked; it must be 0..15 for an effect channel or
// the staging index.
uint32_t slot_at(uint32_t array, int32_t k) { return array + 4 + ch::size * static_cast<uint32_t>(k); }
uint32_t owner_of(uint8_t* rdram, uint32_t slot) { return read_u32(rdram, slot + ch::owner); }
// The ids are stored as s16 and widened with their sign, so the empty mark 0xFFFF comes back as
// 0xFFFFFFFF and still compares equal to -1.
uint32_t sound_id_of(uint8_t* rdram, uint32_t player, int32_t k) {
    return static_cast<uint32_t>(int32_t{read_s16(rdram, player + sp::sound_ids + 2 * static_cast<uint32_t>(k))});
}
uint32_t flags_of(uint8_t* rdram, uint32_t slot) { return read_u32(rdram, slot + ch::flags); }
// A slot counts as used from the moment a claim writes its sound field until release or a reset
// puts -1 back. A claimed sound still waiting out its delay, and one already asked to stop, are
// therefore both in use.
bool in_use(uint8_t* rdram, uint32_t slot) { return read_s32(rdram, slot + ch::sound) != -1; }
// Index of the channel being claimed, or -1. snd_channel_claim sets it and takes it back only when
// the allocation fails; after a successful claim it is still set on return, which keeps the update
// and search loops off a channel whose parameters are not complete.
int32_t reserved_of(uint8_t* rdram, uint32_t player) { return read_s16(rdram, player + sp::reserved); }

// Envelope values are kept in 16 bits. The conversion follows the console's calling convention,
// taking the word in the first argument and returning in f0, so a value held in ctx->f0 does not
// survive this call.
float widen(uint8_t* rdram, kalvo_context* ctx, uint32_t address) {
    call(f16_to_float, rdram, ctx, {read_u16(rdram, address)});
    return ctx->f0.fl;
}
// Stores v in the 16-bit form, rounding it to what that form can hold. Code that narrows and then
// widens the same field works on from the rounded value, and the order of such steps affects the
// result.
void narrow(uint8_t* rdram, kalvo_context* ctx, uint32_t address, float v) {
    ctx->f12.fl = v;
    float_to_f16(rdram, ctx);
    kalvo::write_u16(rdram, address, static_cast<uint16_t>(ctx->r2));
}

// Selects slot k's library sound as the player's target.
void select(uint8_t* rdram, kalvo_context* ctx, uint32_t player, int32_t k) {
    // The library's play, stop, state, volume, pan and pitch calls take no sound id and act on the
    // sound selected last. Each of them needs this selection first, and anything that selects
    // another slot in between redirects them.
    call(alSndpSetSound, rdram, ctx, {player + sp::sndp, sound_id_of(rdram, player, k)});
}
void select_slot(uint8_t* rdram, kalvo_context* ctx, uint32_t slot) {
    select(rdram, ctx, owner_of(rdram, slot), read_s32(rdram, slot + ch::index));
}

// The stop request: no more following; the library sound is stopped now unless
// the slot was claimed during this very update, which keeps its handle and is
// stopped by its own update. The staging slot owns no library sound (its entry
// would be the allocation counter that follows the sixteen), so only its handle
// goes.
void stop_request(uint8_t* rdram, kalvo_context* ctx, uint32_t slot) {
    const uint32_t player = owner_of(rdram, slot);
    // Both fields are written before the early return below, so a stop that has to wait is
    // remembered in the slot and snd_channel_update carries it out once the sound is running.
    write_u32(rdram, slot + ch::stop, 1);
    write_u32(rdram, slot + ch::follow, 0);
    if (read_u32(rdram, slot + ch::claimed_at) == read_u32(rdram, player + sp::updates)) return;
    const int32_t k = read_s32(rdram, slot + ch::index);
    if (k >= 0 && k < effect_channels) {
        select(rdram, ctx, player, k);
        // State 0 means that the sound is not playing, so there is nothing to stop.
        if (call(alSndpGetState, rdram, ctx, {player + sp::sndp}) != 0) call(alSndpStop, rdram, ctx, {player + sp::sndp});
    }
    // Only the handle is dropped here. The sound field, the priority and the library sound stay,
    // so the channel remains in use until a later update finds state 0 and calls release.
    write_u32(rdram, slot + ch::handle, static_cast<uint32_t>(-1));
}

// Gives the library sound back and marks the slot free. The index must be one of the sixteen
// effect channels, because it selects an entry of the id table. The id has to be read for the
// deallocation before its entry becomes -1. Handle, group and flags keep their old values until
// the next claim.
void release(uint8_t* rdram, kalvo_context* ctx, uint32_t slot) {
    const uint32_t player = owner_of(rdram, slot);
    const int32_t k = read_s32(rdram, slot + ch::index);
    call(alSndpDeallocate, rdram, ctx, {player + sp::sndp, sound_id_of(rdram, player, k)});
    write_s16(rdram, player + sp::sound_ids + 2 * static_cast<uint32_t>(k), -1);
    write_s16(rdram, slot + ch::priority, 0);
    write_u32(rdram, slot + ch::request, static_cast<uint32_t>(-1));
    write_u32(rdram, slot + ch::sound, static_cast<uint32_t>(-1));
    write_s16(rdram, slot + ch::bank_index, -1);
    write_u32(rdram, slot + ch::tag, static_cast<uint32_t>(-1));
}

// Outcome of one ramp step. held: the hold count is still running; reached: the value was already
// at its target and was not touched; moved: a new value short of the target; clamped: this step
// arrived at the target. Callers tell clamped from reached so that the final value is still sent
// once.
enum class Ramp { held, reached, moved, clamped };

// One step of an envelope's ramp toward its target; the hold counts down first.
Ramp ramp_step(uint8_t* rdram, kalvo_context* ctx, uint32_t slot, uint32_t envelope, uint32_t current, uint32_t step) {
    const int16_t hold = read_s16(rdram, slot + envelope + env::hold);
    if (hold > 0) {
        write_s16(rdram, slot + envelope + env::hold, static_cast<int16_t>(hold - 1));
        return Ramp::held;
    }
    const float s = read_f32(rdram, slot + step), t = widen(rdram, ctx, slot + envelope + env::target);
    float c = read_f32(rdram, slot + current);
    // The step is start minus target per update, so a negative step means a rising ramp. Rising
    // ramps go on while the target is above the current value, falling ones while it is below; an
    // equal or unordered comparison counts as reached.
    if (!(s < 0.0f ? t > c : c > t)) return Ramp::reached;
    // Subtracting moves the value toward the target in both directions. From 0 to 1 with length 4
    // the step is -0.25 and the values are 0.25, 0.5, 0.75 and 1, the last reported as clamped.
    c = c - s;
    const bool clamped = s < 0.0f ? c >= t : t >= c;  // reached or overshot: held at the target
    if (clamped) c = t;
    write_f32(rdram, slot + current, c);
    return clamped ? Ramp::clamped : Ramp::moved;
}

// Step and start of a ramp from the envelope copy: (start - target) / length.
void start_ramp(uint8_t* rdram, kalvo_context* ctx, uint32_t slot, uint32_t envelope, uint32_t current, uint32_t step) {
    // A length of 0 makes the step infinite, and the first ramp_step then lands on the target at
    // once. If start and target are also equal the step is not a number, and ramp_step reports
    // reached without changing anything.
    const float start = widen(rdram, ctx, slot + envelope + env::start);
    const float target = widen(rdram, ctx, slot + envelope + env::target);
    const float length = static_cast<float>(read_s16(rdram, slot + envelope + env::length));
    write_f32(rdram, slot + step, (start - target) / length);
    write_f32(rdram, slot + current, start);
}

// Each slot works on a copy of its own, since the hold count is run down and the base value
// overwritten while the sound plays. Working in the shared table would alter the envelope for
// later sounds.
void copy_envelope(uint8_t* rdram, uint32_t from, uint32_t to) {
    for (uint32_t i = 0; i < env::size; ++i) kalvo::write_u8(rdram, to + i, kalvo::read_u8(rdram, from + i));
}

// A pitch in semitones as a ratio: linear between the pitch table's entries.
float pitch_ratio(uint8_t* rdram, float semitones, uint32_t a, uint32_t b) {
    // a shifts the lowest pitch to entry 0 and b scales semitones to table entries. An x of 3.25
    // gives entry 3 plus a quarter of the way to entry 4. x is not checked against the table, so
    // callers must pass pitches that it covers.
    const float x = (semitones + read_f32(rdram, a)) * read_f32(rdram, b);
    const int32_t i = TRUNC_W_S(x);
    const int16_t lo = static_cast<int16_t>(i), hi = static_cast<int16_t>(i + 1);
    const float t0 = read_f32(rdram, cg::pitch_table + 4 * static_cast<uint32_t>(int32_t{lo}));
    // A whole x needs no neighbour, so the table's last entry can be used without reading past its
    // end.
    if (x == static_cast<float>(i)) return t0;
    const float t1 = read_f32(rdram, cg::pitch_table + 4 * static_cast<uint32_t>(int32_t{hi}));
    return t0 + (t1 - t0) * (x - static_cast<float>(i));
}

// The volume curve's entry for a volume index. The table has 91 entries; an
// index outside -90..90 (which the definitions must not hold) reads the quietest.
int16_t curve_at(uint8_t* rdram, float index) {
    // 64 bits, so that negating the lowest 32-bit value cannot overflow. The fraction is cut
    // before the sign is dropped: -12.7 becomes -12 and reads entry 12, the same as +12.
    int64_t i = TRUNC_W_S(index);
    if (i < 0) i = -i;
    if (i > 90) i = 90;
    return read_s16(rdram, cg::curve + 2 * static_cast<uint32_t>(i));
}

// Gain by distance of the slot's position from the view's listener, shaped by
// the slot's curve: with u the linear nearness, e = K1 - u, curve 0 gives K1 - e,
// curve 1 K2 - e^2 and curve 2 K2 - e^3.
float curve_gain(uint8_t* rdram, uint32_t slot, uint32_t v, uint32_t k0) {
    // Works on squared distances throughout, which avoids a square root. k0 is the address of
    // three consecutive floats. If all three were 1 and the squared distance a quarter of
    // range_sq, u would be 0.75 and e 0.25, giving 0.75 on curve 0, 0.9375 on curve 1 and about
    // 0.984 on curve 2.
    float d2 = 0.0f;
    for (uint32_t i = 0; i < 3; ++i) {
        const float d = read_f32(rdram, slot + ch::position + 4 * i) - read_f32(rdram, v + view::listener + 4 * i);
        d2 = d2 + d * d;
    }
    const float range = read_f32(rdram, cg::range_sq);
    const float K0 = read_f32(rdram, k0), K1 = read_f32(rdram, k0 + 4), K2 = read_f32(rdram, k0 + 8);
    // At or beyond the range the nearness is 0. The test also covers a range of 0, since d2 is at
    // least 0 and the division is then skipped.
    const float u = d2 >= range ? 0.0f : K0 - d2 / range;
    const float e = K1 - u;
    // snd_channel_claim stores only 0 or 1 here; any other value takes the cubic curve.
    switch (kalvo::read_u8(rdram, slot + ch::curve)) {
    case 0: return K1 - e;
    case 1: return K2 - e * e;
    default: return K2 - e * e * e;
    }
}

// A random gain between header bytes lo and hi (scaled by the float at f).
float random_gain(uint8_t* rdram, kalvo_context* ctx, uint32_t lo_byte, uint32_t hi_byte, uint32_t f, uint32_t same) {
    const float scale = read_f32(rdram, f);
    const float lo = static_cast<float>(lo_byte) * scale, hi = static_cast<float>(hi_byte) * scale;
    // A low bound equal to the constant at same settles the gain whatever hi is, and equal bounds
    // settle it too. Neither case draws a number, so the random generator advances only for a real
    // range.
    if (lo == read_f32(rdram, same)) return read_f32(rdram, same);
    if (hi == lo) return lo;
    ctx->f12.fl = hi - lo;
    rand_float_scaled(rdram, ctx);
    return lo + ctx->f0.fl;
}

// Detune in whole semitones between the layer's bounds; with a negative low
// bound the first draw's sign decides the second's.
int32_t random_detune(kalvo_context* ctx, uint8_t* rdram, int16_t lo_bound, int16_t hi_bound) {
    const float lo = static_cast<float>(lo_bound), hi = static_cast<float>(hi_bound);
    // The argument registers are loaded again for the second draw because the first call may have
    // changed them. Both draws are made whatever the bounds are, and the final sum is cut toward
    // zero: 2.9 gives 2 and -2.9 gives -2.
    ctx->f12.fl = hi;
    ctx->f14.fl = lo;
    rand_float_range(rdram, ctx);
    const float r1 = ctx->f0.fl;
    ctx->f12.fl = hi;
    ctx->f14.fl = lo;
    rand_float_range(rdram, ctx);
    const float r2 = ctx->f0.fl;
    return TRUNC_W_S(lo + (r1 < 0.0f ? -r2 : r2));
}

// The volume is cut to a whole number and then to 16 signed bits, so it has to stay at or below
// 32767; 32768 would arrive as -32768.
void send_volume(uint8_t* rdram, kalvo_context* ctx, uint32_t slot, float volume) {
    select_slot(rdram, ctx, slot);
    call(alSndpSetVol, rdram, ctx,
         {owner_of(rdram, slot) + sp::sndp, static_cast<uint32_t>(static_cast<int16_t>(TRUNC_W_S(volume)))});
}
void send_pan(uint8_t* rdram, kalvo_context* ctx, uint32_t slot, int32_t pan) {
    select_slot(rdram, ctx, slot);
    call(alSndpSetPan, rdram, ctx, {owner_of(rdram, slot) + sp::sndp, static_cast<uint32_t>(pan) & 0xFF});
}
// Only the product with the slot's pitch scale reaches the library. ch::pitch is not written here,
// so callers that want the ratio kept for a later resend store it themselves.
void send_pitch(uint8_t* rdram, kalvo_context* ctx, uint32_t slot, float ratio) {
    select_slot(rdram, ctx, slot);
    call(alSndpSetPitch, rdram, ctx, {owner_of(rdram, slot) + sp::sndp, bits(read_f32(rdram, slot + ch::pitch_scale) * ratio)});
}

// Puts a slot into its free state without touching the library, so a sound it still held would not
// be deallocated. The one gain argument fills both the gain and the pitch scale, and the flat
// setting is copied from the player, which must have it set beforehand.
void reset_slot(uint8_t* rdram, uint32_t slot, uint32_t player, int32_t index, float gain) {
    write_u32(rdram, slot + ch::owner, player);
    write_u32(rdram, slot + ch::index, static_cast<uint32_t>(index));
    write_u32(rdram, slot + ch::request, static_cast<uint32_t>(-1));
    write_u32(rdram, slot + ch::sound, static_cast<uint32_t>(-1));
    write_s16(rdram, slot + ch::bank_index, -1);
    write_s16(rdram, slot + ch::priority, 0);
    write_u32(rdram, slot + ch::start_request, static_cast<uint32_t>(-1));
    write_u32(rdram, slot + ch::delay_left, 0);
    write_f32(rdram, slot + ch::gain, gain);
    write_f32(rdram, slot + ch::pitch_scale, gain);
    for (uint32_t f : {ch::cleared_54, ch::cleared_58, ch::flags, ch::stop}) write_u32(rdram, slot + f, 0);
    write_u32(rdram, slot + ch::tag, static_cast<uint32_t>(-1));
    write_u32(rdram, slot + ch::flat, read_u32(rdram, player + sp::flat));
}

void init_pan(uint8_t* rdram, kalvo_context* ctx, uint32_t slot, uint32_t def) {
    const uint32_t player = owner_of(rdram, slot);
    // 64 is the centre and stands unless a case below replaces it. All the cases write only the
    // slot; the pan reaches the library from snd_channel_update_pan or an explicit set.
    write_s16(rdram, slot + ch::pan, 64);
    const int16_t index = read_s16(rdram, def + layer::pan_env);
    if (index == -1) {
        write_u32(rdram, slot + ch::pan_env_on, 0);
        const bool positioned = read_u32(rdram, slot + ch::flat) == 0 && read_u32(rdram, player + sp::stereo) != 0;
        if (!positioned) return;
        // Groups below voice_group take the player's default pan, the others the pan of their
        // position as seen from the current view. With no view the centre stays.
        if (read_s32(rdram, slot + ch::group) < voice_group) {
            write_s16(rdram, slot + ch::pan, kalvo::read_s8(rdram, player + sp::default_pan));
        } else if (const uint32_t v = read_u32(rdram, player + sp::view); v != 0) {
            write_s16(rdram, slot + ch::pan,
                      static_cast<int16_t>(call(snd_pan_for_position, rdram, ctx, {slot + ch::position, v})));
        }
        return;
    }
    // With an envelope, position and stereo setting are not consulted here. The pan begins at the
    // ramp's start value, so the slot holds a usable pan before the first step.
    copy_envelope(rdram, read_u32(rdram, player + sp::pan_envs) + env::size * static_cast<uint32_t>(int32_t{index}),
                  slot + ch::pan_env);
    start_ramp(rdram, ctx, slot, ch::pan_env, ch::pan_cur, ch::pan_step);
    write_u32(rdram, slot + ch::pan_env_on, 1);
    write_s16(rdram, slot + ch::pan, static_cast<int16_t>(TRUNC_W_S(read_f32(rdram, slot + ch::pan_cur))));
}
}  // namespace

// snd_channel_init_pitch 0x00270960  a0=slot a1=sound_def a2=pitch mode bits (0x40 up, 0x80 down)
void snd_channel_init_pitch(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t slot = arg(ctx, 0), def = arg(ctx, 1), mode = arg(ctx, 2);
    const uint32_t player = owner_of(rdram, slot);
    write_u32(rdram, slot + ch::cleared_58, 0);
    write_u32(rdram, slot + ch::cleared_54, 0);
    // The envelope's base field is the working value for the whole routine, even when the layer
    // has no envelope. Every step below reads it back and rounds it to 16 bits again.
    const uint32_t base = slot + ch::pitch_env + env::base;
    const int16_t index = read_s16(rdram, def + layer::pitch_env);
    // Index -1 means no envelope, and the pitch comes from the layer itself. Otherwise the whole
    // envelope is copied, including its base.
    if (index == -1)
        narrow(rdram, ctx, base, static_cast<float>(read_s16(rdram, def + layer::pitch)));
    else
        copy_envelope(rdram, read_u32(rdram, player + sp::pitch_envs) + env::size * static_cast<uint32_t>(int32_t{index}),
                      slot + ch::pitch_env);
    const int32_t detune =
        random_detune(ctx, rdram, read_s16(rdram, def + layer::random_lo), read_s16(rdram, def + layer::random_hi));
    narrow(rdram, ctx, base, widen(rdram, ctx, base) + static_cast<float>(detune));
    if (mode & 0x40) narrow(rdram, ctx, base, widen(rdram, ctx, base) + read_f32(rdram, k::mode40));
    if (mode & 0x80) narrow(rdram, ctx, base, widen(rdram, ctx, base) - read_f32(rdram, k::mode80));
    // Written as not-below, so a pitch equal to the limit or one that cannot be compared also
    // becomes the limit. This keeps the lookup below from running off the upper end of the pitch
    // table.
    if (!(widen(rdram, ctx, base) < read_f32(rdram, k::pitch_max))) narrow(rdram, ctx, base, read_f32(rdram, k::pitch_max));
    // The ramp runs between the envelope's own start and target; detune, mode bits and limit act
    // on the base only. A layer with this flag must name an envelope, or the ramp uses what an
    // earlier sound left in the slot's copy.
    if (flags_of(rdram, slot) & flag::pitch_ramp) start_ramp(rdram, ctx, slot, ch::pitch_env, ch::pitch_cur, ch::pitch_step);
    const float ratio = pitch_ratio(rdram, widen(rdram, ctx, base), k::pitch_a0, k::pitch_b0);
    write_f32(rdram, slot + ch::pitch, ratio);
    // From here on the base holds a ratio and no longer semitones, so it must not go through
    // pitch_ratio a second time.
    narrow(rdram, ctx, base, ratio);
}

// snd_channel_init_volume 0x00270C60  a0=slot a1=sound_def
void snd_channel_init_volume(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t slot = arg(ctx, 0), def = arg(ctx, 1);
    const uint32_t player = owner_of(rdram, slot);
    const uint32_t base = slot + ch::vol_env + env::base;
    const int16_t index = read_s16(rdram, def + layer::vol_env);
    if (index == -1)
        narrow(rdram, ctx, base, static_cast<float>(kalvo::read_s8(rdram, def + layer::volume)));
    else
        copy_envelope(rdram, read_u32(rdram, player + sp::vol_envs) + env::size * static_cast<uint32_t>(int32_t{index}),
                      slot + ch::vol_env);
    const uint32_t v = read_u32(rdram, player + sp::view);
    float g;
    // The layer's flags are read from the definition here, while flat comes from the slot, where
    // the claim put it. With a fixed layer, a flat slot or no view, one constant serves as both
    // the level factor and the slot's gain.
    if ((read_u16(rdram, def + layer::flags) & flag::fixed) || read_u32(rdram, slot + ch::flat) == 1 || v == 0) {
        g = read_f32(rdram, k::fixed_gain);
        write_f32(rdram, slot + ch::gain, g);
    } else {
        // Two separate factors: g is the random level, multiplied into the volume once below, and
        // the slot's gain is the distance part, which snd_channel_update_volume applies at each
        // send. The player's start_header must point at the sound being started, as its first two
        // bytes are the random bounds.
        const uint32_t header = read_u32(rdram, player + sp::start_header);
        g = random_gain(rdram, ctx, kalvo::read_u8(rdram, header), kalvo::read_u8(rdram, header + 1), k::gain_byte,
                        k::gain_same);
        write_f32(rdram, slot + ch::gain, curve_gain(rdram, slot, v, k::curve0_k0));
    }
    if (!(flags_of(rdram, slot) & flag::vol_ramp)) {
        // Without a ramp the base is an index into the volume curve. An entry of 20000 with g =
        // 0.5 gives a volume of 10000.
        const int32_t volume = TRUNC_W_S(static_cast<float>(curve_at(rdram, widen(rdram, ctx, base))) * g);
        write_u32(rdram, slot + ch::volume, static_cast<uint32_t>(volume));
        write_u32(rdram, slot + ch::base_volume, static_cast<uint32_t>(volume));
        return;
    }
    start_ramp(rdram, ctx, slot, ch::vol_env, ch::vol_cur, ch::vol_step);
    // The curve entry has to be taken before the base is overwritten below, because the base
    // changes from a curve index to a level. The ramp updates rely on that and multiply the base
    // by the current ramp value without another lookup.
    const float t = static_cast<float>(curve_at(rdram, widen(rdram, ctx, base)));
    // Cut to a whole number twice: an entry of 20001 at a ramp value of 0.5 gives 10000, and g =
    // 0.75 then gives 7500.
    const float inner = static_cast<float>(TRUNC_W_S(t * read_f32(rdram, slot + ch::vol_cur)));
    write_u32(rdram, slot + ch::volume, static_cast<uint32_t>(TRUNC_W_S(inner * g)));
    narrow(rdram, ctx, base, t * g);
    write_u32(rdram, slot + ch::base_volume, static_cast<uint32_t>(TRUNC_W_S(widen(rdram, ctx, base))));
}

// snd_channel_update_volume 0x00270FF8  a0=slot
void snd_channel_update_volume(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t slot = arg(ctx, 0);
    const uint32_t player = owner_of(rdram, slot), flags = flags_of(rdram, slot);
    const float scale = read_f32(rdram, player + ((flags & flag::voice) ? sp::voice_factor : sp::effect_factor));
    // Fixed sounds ignore gain and ramps. They are sent again on every update, so a changed voice
    // or effect factor takes effect on them at once.
    if (flags & flag::fixed) {
        send_volume(rdram, ctx, slot, static_cast<float>(read_s32(rdram, slot + ch::volume)) * scale);
        return;
    }
    const uint32_t v = read_u32(rdram, player + sp::view);
    // The slot's position and range_sq must be current by now; snd_channel_update refreshes both
    // before it calls this routine.
    if ((flags & flag::positional) && read_u32(rdram, slot + ch::flat) == 0 && v != 0)
        write_f32(rdram, slot + ch::gain, curve_gain(rdram, slot, v, k::curve1_k0));
    if (flags & flag::vol_ramp) {
        const Ramp r = ramp_step(rdram, ctx, slot, ch::vol_env, ch::vol_cur, ch::vol_step);
        // A ramp that is holding or has finished sends nothing. The step that arrives at the
        // target goes on, so the final level is sent.
        if (r == Ramp::held || r == Ramp::reached) return;
        // A step of 0 or more together with a target of 0 is a fade-out that has just ended, so
        // the sound is asked to stop. Ramps that rise, or that fall to a level above 0, play on.
        if (r == Ramp::clamped && read_f32(rdram, slot + ch::vol_step) >= 0.0f &&
            widen(rdram, ctx, slot + ch::vol_env + env::target) == 0.0f)
            stop_request(rdram, ctx, slot);
        const float base = widen(rdram, ctx, slot + ch::vol_env + env::base);
        write_u32(rdram, slot + ch::volume, static_cast<uint32_t>(TRUNC_W_S(base * read_f32(rdram, slot + ch::vol_cur))));
    } else if (!(flags & flag::positional)) {
        return;
    }
    // A volume of 20000 with gain 0.5 and factor 0.5 is sent as 5000.
    send_volume(rdram, ctx, slot,
                static_cast<float>(read_s32(rdram, slot + ch::volume)) * read_f32(rdram, slot + ch::gain) * scale);
}

// snd_channel_update_pan 0x00271370  a0=slot
void snd_channel_update_pan(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t slot = arg(ctx, 0);
    const uint32_t player = owner_of(rdram, slot);
    // In mono the centre is sent on every update, while the slot's own pan and its envelope stand
    // still. A ramp resumes where it was if stereo comes back.
    if (read_u32(rdram, player + sp::stereo) == 0) {
        send_pan(rdram, ctx, slot, 64);
        return;
    }
    if (read_u32(rdram, slot + ch::pan_env_on) != 0) {
        const Ramp r = ramp_step(rdram, ctx, slot, ch::pan_env, ch::pan_cur, ch::pan_step);
        // Only a step that changed the value is sent. While the envelope holds or after it has
        // ended, the position or the centre below decides the stored pan.
        if (r == Ramp::moved || r == Ramp::clamped) {
            const int32_t pan = TRUNC_W_S(read_f32(rdram, slot + ch::pan_cur));
            write_s16(rdram, slot + ch::pan, static_cast<int16_t>(pan));
            send_pan(rdram, ctx, slot, pan);
            write_u32(rdram, cg::last_ramp_pan, static_cast<uint32_t>(pan));
            return;
        }
    }
    const uint32_t v = read_u32(rdram, player + sp::view);
    if ((flags_of(rdram, slot) & flag::positional) && read_u32(rdram, slot + ch::flat) == 0 && v != 0) {
        const int32_t pan = static_cast<int32_t>(call(snd_pan_for_position, rdram, ctx, {slot + ch::position, v}));
        write_s16(rdram, slot + ch::pan, static_cast<int16_t>(pan));
        send_pan(rdram, ctx, slot, pan);
        return;
    }
    // Only the slot's field changes here; the library keeps the pan it was sent last.
    write_s16(rdram, slot + ch::pan, 64);
}

// snd_channel_reset_pitch_scale 0x00271598  a0=slot
void snd_channel_reset_pitch_scale(uint8_t* rdram, kalvo_context* ctx) {
    write_f32(rdram, arg(ctx, 0) + ch::pitch_scale, read_f32(rdram, k::pitch_scale_reset));
}

// snd_channel_update_pitch 0x002715A8  a0=slot
// A positional channel's pitch is sent again on every fourth update.
void snd_channel_update_pitch(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t slot = arg(ctx, 0);
    const uint32_t player = owner_of(rdram, slot), flags = flags_of(rdram, slot);
    bool resend = false;
    // The player's update counter is shared, so all its positional channels fall due in the same
    // update. The scale is reset first, so whichever send follows, from the ramp or from the
    // resend, uses the reset value.
    if ((flags & flag::positional) && (read_u32(rdram, player + sp::updates) & 3) == 0) {
        write_f32(rdram, slot + ch::pitch_scale, read_f32(rdram, k::pitch_scale_reset));
        resend = true;
    }
    // Waiting for started keeps the hold count and the ramp from running during a start delay.
    // When the ramp moves, its own send replaces the resend, so the pitch goes out at most once
    // per update.
    if ((flags & flag::pitch_ramp) && (flags & flag::started)) {
        const Ramp r = ramp_step(rdram, ctx, slot, ch::pitch_env, ch::pitch_cur, ch::pitch_step);
        if (r == Ramp::moved || r == Ramp::clamped) {
            const float ratio = pitch_ratio(rdram, read_f32(rdram, slot + ch::pitch_cur), k::pitch_a1, k::pitch_b1);
            write_f32(rdram, slot + ch::pitch, ratio);
            send_pitch(rdram, ctx, slot, ratio);
            return;
        }
    }
    if (resend) send_pitch(rdram, ctx, slot, read_f32(rdram, slot + ch::pitch));
}

// snd_channel_update 0x00271808  a0=slot: one channel's per-frame update.
// A delayed start that falls due is played and marked started, so from then on
// it runs its parameter updates and is released when its sound ends (rather
// than being played again every update until something stops it).
void snd_channel_update(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t slot = arg(ctx, 0);
    const uint32_t player = owner_of(rdram, slot);
    // The first half works out how far the sound carries for the nearest listener. The result goes
    // into one global that the gain code reads, so it has to be settled for this slot before its
    // volume is updated.
    const uint32_t v = call(cam_nearest_listener, rdram, ctx, {opts::camera_manager, slot + ch::position});
    const uint32_t chr = call(char_find_by_camera, rdram, ctx, {v});
    bool set = true;
    float range = 0.0f;
    if (kalvo::read_u8(rdram, opts::range_mode) == 0 && chr != 0 &&
        (read_u32(rdram, chr + 0xC0C) == 1 || read_u32(rdram, chr + 0xC0C) == 2)) {
        const uint32_t surface = read_u32(rdram, v + view::surface);
        const uint32_t record = surface != 0 ? call(world_surface_record, rdram, ctx, {opts::world, surface}) : 0;
        if (record != 0) {
            const float lo = read_f32(rdram, k::range_min_surface), r = read_f32(rdram, record + 0x10);
            range = lo > r ? lo : r;
        } else {
            // With no surface record the range is left alone, and range_sq keeps the value that an
            // earlier update stored.
            set = false;
        }
    } else {
        // The range has a lower limit: with a minimum of 500 and a view range of 300, 500 is used.
        // The surface branch does the same with its own minimum.
        const float lo = read_f32(rdram, k::range_min_view), r = read_f32(rdram, v + view::range);
        range = lo > r ? lo : r;
    }
    // Stored squared, to be compared directly with squared distances.
    if (set) write_f32(rdram, cg::range_sq, range * range);

    const uint32_t sndp = player + sp::sndp;
    // This selection serves the state query and the delayed play further down.
    select_slot(rdram, ctx, slot);
    const uint32_t state = call(alSndpGetState, rdram, ctx, {sndp});
    const uint32_t flags = flags_of(rdram, slot);
    // A gain at or below the threshold, or a ramped volume that has come down to 0, turns into a
    // stop. The gain tested is the one from the previous update or from the start, as this
    // update's volume step comes later.
    if (!(read_f32(rdram, slot + ch::gain) > read_f32(rdram, k::stop_gain)) ||
        ((flags & flag::vol_ramp) && read_s32(rdram, slot + ch::volume) == 0))
        write_u32(rdram, slot + ch::stop, 1);
    // A playing sound is stopped and the slot left as it is; a later update that finds state 0
    // releases it.
    if (state != 0 && read_u32(rdram, slot + ch::stop) != 0) {
        stop_request(rdram, ctx, slot);
        return;
    }
    const int32_t delay = read_s32(rdram, slot + ch::delay);
    // Delay 2 takes three updates: the first leaves 1 and sets pending, the second leaves 0, and
    // the third finds pending without started and plays. Once that sound ends both flags are set,
    // so the test below fails and the slot is released.
    if (state == 0 && delay > 0) {
        write_u32(rdram, slot + ch::delay, static_cast<uint32_t>(delay - 1));
        write_u32(rdram, slot + ch::flags, flags | flag::pending);
        return;
    }
    if ((flags & (flag::started | flag::pending)) == flag::pending) {
        call(alSndpPlay, rdram, ctx, {sndp});
        write_u32(rdram, slot + ch::flags, flags | flag::started);
        return;
    }
    if (state != 0) {
        // The followed position is read before the three updates because gain and pan are worked
        // out from the slot's copy.
        if (const uint32_t follow = read_u32(rdram, slot + ch::follow); follow != 0)
            for (uint32_t i = 0; i < 3; ++i)
                write_u32(rdram, slot + ch::position + 4 * i, read_u32(rdram, follow + 4 * i));
        call(snd_channel_update_volume, rdram, ctx, {slot});
        call(snd_channel_update_pan, rdram, ctx, {slot});
        call(snd_channel_update_pitch, rdram, ctx, {slot});
        return;
    }
    // State 0 with no start outstanding: the sound has ended, and the channel becomes free.
    release(rdram, ctx, slot);
}

// snd_channel_pick 0x00271AE8  a0=channel array a1=key a2=bank index a3=priority (s16)
// -> v0=free or stolen channel 0..15, 16 (the staging slot) or -1
// Priority 100 is never stolen; among equal lowest priorities the later slot is.
void snd_channel_pick(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t array = arg(ctx, 0);
    const int16_t p = static_cast<int16_t>(arg(ctx, 3));
    const uint32_t player = read_u32(rdram, array);
    const int32_t reserved = reserved_of(rdram, player);
    int32_t candidate = -1;
    int16_t best = p;
    for (int32_t k = 0; k < effect_channels; ++k) {
        const uint32_t slot = slot_at(array, k);
        // The first free channel ends the search at once, even when an earlier busy one could have
        // been taken. The reserved channel does not count as free.
        if (!in_use(rdram, slot) && k != reserved) {
            kalvo::set_result_s32(ctx, k);
            return;
        }
        const int16_t q = read_s16(rdram, slot + ch::priority);
        // best starts at p and only sinks, so the lowest priority wins and a tie goes to the later
        // slot. A new sound of 50 against 30, 20 and 20 picks the third. An equal priority is not
        // enough to take a channel.
        if (q < p && q <= best && q != 100) {
            best = q;
            candidate = k;
        }
    }
    int32_t result = -1;
    if (candidate >= 0) {
        // The candidate has no library sound to wait for, so it can be handed out directly, but
        // not ahead of a waiting request of higher priority. The list is circular: a head that
        // points to itself means nobody waits.
        if (static_cast<int32_t>(sound_id_of(rdram, player, candidate)) == -1) {
            const uint32_t head = player + sp::queue + rq::waiting;
            const uint32_t first = read_u32(rdram, head + rq::next);
            if (first == head || p >= read_s16(rdram, first + rq::slot + ch::priority)) result = candidate;
        } else {
            // The victim cannot be reused yet, since its library sound has to stop and be released
            // first. The new sound goes to the staging slot in the meantime. If that slot already
            // holds a request the answer is -1, and the victim is stopped all the same.
            stop_request(rdram, ctx, slot_at(array, candidate));
            if (read_s32(rdram, slot_at(array, staging) + ch::request) == -1) result = staging;
        }
    }
    kalvo::set_result_s32(ctx, result);
}

// snd_channel_claim 0x00271C84  a0=channel array a1=sound_def a2=start argument a3=handle
// -> v0=the slot, or 0 when the sound is not started
// A bank index outside the instrument's sounds (negative ones too) starts nothing.
void snd_channel_claim(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t array = arg(ctx, 0), def = arg(ctx, 1), start_arg = arg(ctx, 2), handle = arg(ctx, 3);
    const uint32_t player = read_u32(rdram, array);
    const int16_t n = read_s16(rdram, def + layer::sound);
    const uint32_t inst = read_u32(rdram, read_u32(rdram, player + sp::first_bank) + audlib::bank::instruments);
    // Checked before the lock is taken, so this return needs no unlock. Every return after
    // snd_lock has to release it.
    if (n < 0 || n >= read_s16(rdram, inst + audlib::instrument::sound_count)) {
        kalvo::set_result_u32(ctx, 0);
        return;
    }
    call(snd_lock, rdram, ctx, {player});
    const int8_t chance = kalvo::read_s8(rdram, def + layer::chance);
    const int8_t priority = kalvo::read_s8(rdram, def + layer::priority);
    int32_t k = -1;
    // A chance of 100 skips the random draw. Otherwise the remainder decides: with a chance of 30,
    // remainders 0 to 29 start the sound and 30 to 99 drop it.
    if (chance == 100 || static_cast<int32_t>(call(rand_next_alt, rdram, ctx, {})) % 100 < chance) {
        // snd_channel_pick is entered directly, so its four arguments are placed in the registers
        // by hand, sign-extended as the console keeps 32-bit values.
        ctx->r4 = kernel::sign_extend(array);
        ctx->r5 = kernel::sign_extend(start_arg);
        ctx->r6 = kernel::sign_extend(static_cast<uint32_t>(int32_t{n}));
        ctx->r7 = kernel::sign_extend(static_cast<uint32_t>(int32_t{priority}));
        snd_channel_pick(rdram, ctx);
        k = static_cast<int32_t>(ctx->r2);
    }
    if (k == -1) {
        call(snd_unlock, rdram, ctx, {player});
        kalvo::set_result_u32(ctx, 0);
        return;
    }
    const uint32_t slot = slot_at(array, k);
    // The serial number is used up only when the claim succeeds; a failed allocation leaves the
    // counter as it was.
    const uint32_t serial = read_u32(rdram, player + sp::requests);
    // The staging slot gets no library sound. staging_sound merely marks it as occupied, and its
    // request number is what snd_channel_pick tests to see whether it is taken.
    if (k == staging) {
        write_u32(rdram, slot + ch::handle, handle);
        write_u32(rdram, slot + ch::request, serial);
        write_u32(rdram, player + sp::requests, serial + 1);
        write_u32(rdram, slot + ch::sound, staging_sound);
    } else {
        // Reserved before the allocation, so that a loop over the channels leaves this one alone
        // while it is half filled in.
        write_s16(rdram, player + sp::reserved, static_cast<int16_t>(k));
        const uint32_t sounds = inst + audlib::instrument::sounds;  // the pointers lie in the record
        const int32_t id = static_cast<int32_t>(
            call(alSndpAllocate, rdram, ctx, {player + sp::sndp, read_u32(rdram, sounds + 4 * static_cast<uint32_t>(n))}));
        write_s16(rdram, player + sp::sound_ids + 2 * static_cast<uint32_t>(k), static_cast<int16_t>(id));
        // No library sound was available. The slot goes back to free and the reservation is
        // lifted, otherwise the channel would be skipped from then on.
        if (id == -1) {
            write_u32(rdram, slot + ch::request, static_cast<uint32_t>(-1));
            write_u32(rdram, slot + ch::sound, static_cast<uint32_t>(-1));
            write_s16(rdram, slot + ch::priority, 0);
            write_s16(rdram, player + sp::reserved, -1);
            call(snd_unlock, rdram, ctx, {player});
            kalvo::set_result_u32(ctx, 0);
            return;
        }
        kalvo::write_u16(rdram, player + sp::allocations, static_cast<uint16_t>(read_u16(rdram, player + sp::allocations) + 1));
        write_u32(rdram, slot + ch::handle, handle);
        write_u32(rdram, slot + ch::request, serial);
        write_u32(rdram, player + sp::requests, serial + 1);
        write_u32(rdram, slot + ch::sound, static_cast<uint32_t>(id));
        write_u32(rdram, slot + ch::delay, static_cast<uint32_t>(int32_t{read_s16(rdram, def + layer::delay)}));
        // The float-to-unsigned conversion of the console's compiler: above 2^31 the
        // threshold is taken off first.
        const float x = static_cast<float>(priority) * read_f32(rdram, k::priority_scale);
        const float threshold = read_f32(rdram, k::u32_threshold);
        const uint32_t u = x < threshold ? static_cast<uint32_t>(TRUNC_W_S(x))
                                         : static_cast<uint32_t>(TRUNC_W_S(x - threshold)) | 0x80000000u;
        // Only the low byte is stored and handed to the library, so the scaled priority has to fit
        // in 0..255.
        kalvo::write_u8(rdram, cg::sdk_priority, static_cast<uint8_t>(u));
        call(alSndpSetPriority, rdram, ctx, {player + sp::sndp, static_cast<uint32_t>(id), u & 0xFF});
    }
    write_u32(rdram, slot + ch::stop, 0);
    // Group, flat and tag come from the player's fields for the start in progress, so the caller
    // must fill those in before claiming.
    write_u32(rdram, slot + ch::group, static_cast<uint32_t>(int32_t{read_s16(rdram, player + sp::start_group)}));
    write_u32(rdram, slot + ch::flat, read_u32(rdram, player + sp::flat));
    write_u32(rdram, slot + ch::tag, read_u32(rdram, player + sp::start_tag));
    write_s16(rdram, slot + ch::priority, priority);
    // Starting values only; snd_channel_init_params replaces volume, pitch and pan. The position
    // is not written by the claim and still belongs to the slot's previous sound.
    write_u32(rdram, slot + ch::base_volume, 32000);
    write_u32(rdram, slot + ch::volume, 32000);
    write_f32(rdram, slot + ch::pitch, 0.0f);
    write_s16(rdram, slot + ch::pan, 64);
    write_s16(rdram, slot + ch::bank_index, n);
    write_s16(rdram, slot + ch::key, static_cast<int16_t>(start_arg));
    write_s16(rdram, slot + ch::fx, kalvo::read_s8(rdram, def + layer::fx));
    // Marks the update in which the slot was claimed. stop_request compares it with the player's
    // counter and only notes the stop if the two are equal.
    write_u32(rdram, slot + ch::claimed_at, read_u32(rdram, player + sp::updates));
    write_f32(rdram, slot + ch::pitch_scale, read_f32(rdram, k::pitch_scale_claim));
    const uint16_t def_flags = read_u16(rdram, def + layer::flags);
    // The upper two bits of the layer's flags choose the distance curve and the lower fourteen
    // become the slot's flags: 0x4021 gives curve 1 and flags 0x0021.
    kalvo::write_u8(rdram, slot + ch::curve, def_flags > 0x3FFF ? 1 : 0);
    write_u32(rdram, slot + ch::flags, def_flags & 0x3FFFu);
    write_u32(rdram, slot + ch::follow, 0);
    call(snd_unlock, rdram, ctx, {player});
    kalvo::set_result_u32(ctx, slot);
}

// snd_channel_reset 0x00272030  a0=slot a1=sound player a2=index
void snd_channel_reset(uint8_t* rdram, kalvo_context* ctx) {
    reset_slot(rdram, arg(ctx, 0), arg(ctx, 1), static_cast<int32_t>(arg(ctx, 2)), read_f32(rdram, k::reset_gain));
}

// snd_channels_init 0x00272088  a0=channel array a1=sound player
// The volume curve: entry 90 - a = C2 (a C1)^5, so index 0 is the loudest.
void snd_channels_init(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t array = arg(ctx, 0), player = arg(ctx, 1);
    write_u32(rdram, array, player);
    const double c1 = read_f32(rdram, k::curve_c1), c2 = read_f32(rdram, k::curve_c2);
    // The fifth power makes the level drop steeply: a = 90 fills entry 0 with the maximum, a = 45
    // gives a thirty-second of it in entry 45, and a = 0 leaves entry 90 at 0.
    for (int32_t a = 0; a <= 90; ++a) {
        const double x = static_cast<double>(a) * c1;
        const int32_t v = TRUNC_W_D(c2 * (x * x * x * x * x));
        write_s16(rdram, cg::curve + 2 * static_cast<uint32_t>(90 - a), static_cast<int16_t>(v));
    }
    const float gain = read_f32(rdram, k::init_gain);
    // Covers the staging slot as well as the sixteen channels.
    for (int32_t i = 0; i < slot_count; ++i) reset_slot(rdram, slot_at(array, i), player, i, gain);
}

// snd_channel_state 0x00272180  a0=channel array a1=index -> v0=library state of its sound
void snd_channel_state(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t player = read_u32(rdram, arg(ctx, 0));
    // This changes the player's target as a side effect, and the state stays in the result
    // register as this routine's own result.
    select(rdram, ctx, player, static_cast<int32_t>(arg(ctx, 1)));
    call(alSndpGetState, rdram, ctx, {player + sp::sndp});
}

// snd_channel_play 0x002721E8  a0=channel array a1=index: plays the selected sound, marks it started.
void snd_channel_play(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t array = arg(ctx, 0);
    const uint32_t slot = slot_at(array, static_cast<int32_t>(arg(ctx, 1)));
    // No selection is made here: the index only decides which slot is marked, so the caller must
    // have selected the same channel's sound. The started flag lets the pitch ramp run and keeps
    // snd_channel_update from playing a pending sound again.
    call(alSndpPlay, rdram, ctx, {read_u32(rdram, array) + sp::sndp});
    write_u32(rdram, slot + ch::flags, flags_of(rdram, slot) | flag::started);
}

// snd_channel_replace_same 0x0027224C  a0=channel array a1=group a2=bank index -> v0=stopped channel or -1
void snd_channel_replace_same(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t array = arg(ctx, 0), group = arg(ctx, 1);
    const int16_t bank_index = static_cast<int16_t>(arg(ctx, 2));
    const int32_t reserved = reserved_of(rdram, read_u32(rdram, array));
    for (int32_t k = 0; k < effect_channels; ++k) {
        const uint32_t slot = slot_at(array, k);
        if (!in_use(rdram, slot) || k == reserved) continue;
        // The playing channel must carry the replace flag itself. Only the first match is stopped,
        // and it stays in use until its sound has ended.
        if (read_u32(rdram, slot + ch::group) == group && (flags_of(rdram, slot) & flag::replace) &&
            read_s16(rdram, slot + ch::bank_index) == bank_index) {
            stop_request(rdram, ctx, slot);
            kalvo::set_result_s32(ctx, k);
            return;
        }
    }
    kalvo::set_result_s32(ctx, -1);
}

// snd_group_busy 0x00272378  a0=channel array a1=group -> v0=1 when one of its channels plays on
void snd_group_busy(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t array = arg(ctx, 0), group = arg(ctx, 1);
    const int32_t reserved = reserved_of(rdram, read_u32(rdram, array));
    uint32_t busy = 0;
    for (int32_t k = 0; k < effect_channels && busy == 0; ++k) {
        const uint32_t slot = slot_at(array, k);
        // A claimed sound that has not begun counts as busy, while one already asked to stop does
        // not, even if it can still be heard.
        if (in_use(rdram, slot) && k != reserved && read_u32(rdram, slot + ch::group) == group &&
            read_u32(rdram, slot + ch::stop) == 0)
            busy = 1;
    }
    kalvo::set_result_u32(ctx, busy);
}

// snd_channel_stop 0x002723D4  a0=channel array a1=index
void snd_channel_stop(uint8_t* rdram, kalvo_context* ctx) {
    stop_request(rdram, ctx, slot_at(arg(ctx, 0), static_cast<int32_t>(arg(ctx, 1))));
}

// snd_channels_stop_all 0x00272474  a0=channel array: every active channel but the one being started
void snd_channels_stop_all(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t array = arg(ctx, 0);
    const int32_t reserved = reserved_of(rdram, read_u32(rdram, array));
    for (int32_t k = 0; k < effect_channels; ++k)
        if (in_use(rdram, slot_at(array, k)) && k != reserved) stop_request(rdram, ctx, slot_at(array, k));
}

// snd_channel_set_position 0x0027257C  a0=slot a1=x, y, z a2=position to follow or 0
void snd_channel_set_position(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t slot = arg(ctx, 0), pos = arg(ctx, 1);
    // The coordinates are copied as raw words. The address to follow is kept and read again on
    // each update while the sound plays, so it must stay valid until a stop request or a new claim
    // clears it.
    for (uint32_t i = 0; i < 3; ++i) write_u32(rdram, slot + ch::position + 4 * i, read_u32(rdram, pos + 4 * i));
    write_u32(rdram, slot + ch::follow, arg(ctx, 2));
}

// snd_channel_set_group 0x0027259C  a0=slot a1=group
void snd_channel_set_group(uint8_t* rdram, kalvo_context* ctx) { write_u32(rdram, arg(ctx, 0) + ch::group, arg(ctx, 1)); }

// snd_channel_init_params 0x002725A4  a0=slot a1=sound_def a2=pitch mode bits
void snd_channel_init_params(uint8_t* rdram, kalvo_context* ctx) {
    // Needs a claimed slot whose position is already set: the claim supplies the flags that select
    // the ramps, and the volume and pan steps work from the position.
    const uint32_t slot = arg(ctx, 0), def = arg(ctx, 1), mode = arg(ctx, 2);
    call(snd_channel_init_pitch, rdram, ctx, {slot, def, mode});
    call(snd_channel_init_volume, rdram, ctx, {slot, def});
    init_pan(rdram, ctx, slot, def);
}

// snd_channels_update 0x00272714  a0=channel array: every active channel but the one being started.
void snd_channels_update(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t array = arg(ctx, 0);
    const int32_t reserved = reserved_of(rdram, read_u32(rdram, array));
    int32_t n = 0;
    for (int32_t k = 0; k < effect_channels; ++k) {
        const uint32_t slot = slot_at(array, k);
        if (!in_use(rdram, slot) || k == reserved) continue;
        call(snd_channel_update, rdram, ctx, {slot});
        // Counts channels visited, including those released during this pass. updated_max keeps
        // the highest count so far.
        ++n;
    }
    write_u32(rdram, cg::updated, static_cast<uint32_t>(n));
    if (n > read_s32(rdram, cg::updated_max)) write_u32(rdram, cg::updated_max, static_cast<uint32_t>(n));
}

// snd_channel_find_tag 0x002727C0  a0=channel array a1=group a2=tag -> v0=first channel with both, or -1
void snd_channel_find_tag(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t array = arg(ctx, 0), group = arg(ctx, 1), tag = arg(ctx, 2);
    const int32_t reserved = reserved_of(rdram, read_u32(rdram, array));
    for (int32_t k = 0; k < effect_channels; ++k) {
        const uint32_t slot = slot_at(array, k);
        if (!in_use(rdram, slot) || k == reserved) continue;
        // A channel that was asked to stop still matches until it is released.
        if (read_u32(rdram, slot + ch::group) == group && read_u32(rdram, slot + ch::tag) == tag) {
            kalvo::set_result_s32(ctx, k);
            return;
        }
    }
    kalvo::set_result_s32(ctx, -1);
}

// snd_channels_stop_group 0x0027281C  a0=channel array a1=group: all 17 slots, in use or not
void snd_channels_stop_group(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t array = arg(ctx, 0), group = arg(ctx, 1);
    // Unlike snd_channels_stop_all this takes in the reserved channel and the staging slot, so a
    // sound that has not started yet is stopped too. The group field outlives a release, so a free
    // slot still matches the last group it had.
    for (int32_t k = 0; k < slot_count; ++k)
        if (read_u32(rdram, slot_at(array, k) + ch::group) == group) stop_request(rdram, ctx, slot_at(array, k));
}

// snd_channels_stop_tag 0x002728F4  a0=channel array a1=tag: all 17 slots, in use or not
void snd_channels_stop_tag(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t array = arg(ctx, 0), tag = arg(ctx, 1);
    // Release and reset leave -1 in the tag, so a free slot matches only a search for -1.
    for (int32_t k = 0; k < slot_count; ++k)
        if (read_u32(rdram, slot_at(array, k) + ch::tag) == tag) stop_request(rdram, ctx, slot_at(array, k));
}

// snd_distance_gain 0x002729CC  a0=position a1=listener position -> f0=linear gain, 0 out of range
void snd_distance_gain(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t pos = arg(ctx, 0), listener = arg(ctx, 1);
    float d2 = 0.0f;
    for (uint32_t i = 0; i < 3; ++i) {
        const float d = read_f32(rdram, pos + 4 * i) - read_f32(rdram, listener + 4 * i);
        d2 = d2 + d * d;
    }
    // The same nearness as in curve_gain with a constant of its own and no shaping. It depends on
    // the range that the last snd_channel_update stored, not on one chosen for these two
    // positions.
    const float range = read_f32(rdram, cg::range_sq);
    kalvo::set_result_f32(ctx, d2 >= range ? 0.0f : read_f32(rdram, k::linear_k) - d2 / range);
}

// snd_pitch_ratio 0x00272A3C  f12=semitones -> f0=pitch ratio
void snd_pitch_ratio(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_f32(ctx, pitch_ratio(rdram, ctx->f12.fl, k::pitch_a2, k::pitch_b2));
}

// snd_random_detune 0x00272ACC  a0=low bound (s16) a1=high bound (s16) -> v0=detune in semitones (s16)
void snd_random_detune(uint8_t* rdram, kalvo_context* ctx) {
    const int16_t lo = static_cast<int16_t>(arg(ctx, 0)), hi = static_cast<int16_t>(arg(ctx, 1));
    kalvo::set_result_s32(ctx, static_cast<int16_t>(random_detune(ctx, rdram, lo, hi)));
}

// snd_random_gain 0x00272B5C  a0=low byte a1=high byte -> f0=random gain
void snd_random_gain(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t lo = arg(ctx, 0) & 0xFF, hi = arg(ctx, 1) & 0xFF;
    kalvo::set_result_f32(ctx, random_gain(rdram, ctx, lo, hi, k::gain2_byte, k::gain2_same));
}

// snd_distance_curve 0x00272BD8  a0=slot a1=camera_view -> f0=curve gain of the slot's position
void snd_distance_curve(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_f32(ctx, curve_gain(rdram, arg(ctx, 0), arg(ctx, 1), k::curve2_k0));
}

// snd_channel_set_volume 0x00272CAC  a0=slot a1=volume (s16)
void snd_channel_set_volume(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t slot = arg(ctx, 0);
    select_slot(rdram, ctx, slot);
    // Sent as given, without gain or factor and without storing it in the slot, so the next volume
    // send from snd_channel_update_volume replaces it.
    call(alSndpSetVol, rdram, ctx, {owner_of(rdram, slot) + sp::sndp, static_cast<uint32_t>(int32_t{static_cast<int16_t>(arg(ctx, 1))})});
}

// snd_channel_set_pitch 0x00272D04  a0=slot a1=ratio (f32 bits): sent times the slot's pitch scale
void snd_channel_set_pitch(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t slot = arg(ctx, 0);
    // The ratio is not stored in the slot, so a later ramp step or positional resend goes back to
    // the slot's own pitch.
    send_pitch(rdram, ctx, slot, from_bits(arg(ctx, 1)));
}

// snd_channel_set_pan 0x00272D6C  a0=slot a1=pan (byte)
void snd_channel_set_pan(uint8_t* rdram, kalvo_context* ctx) {
    send_pan(rdram, ctx, arg(ctx, 0), static_cast<int32_t>(arg(ctx, 1) & 0xFF));
}

// snd_channel_get_state 0x00272DC0  a0=slot -> v0=library state of its sound
void snd_channel_get_state(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t slot = arg(ctx, 0);
    select_slot(rdram, ctx, slot);
    call(alSndpGetState, rdram, ctx, {owner_of(rdram, slot) + sp::sndp});
}

// snd_channel_start 0x00272E04  a0=slot: plays the player's current target
void snd_channel_start(uint8_t* rdram, kalvo_context* ctx) {
    // Neither selects the slot's sound nor sets the started flag; the slot serves only to find the
    // player.
    call(alSndpPlay, rdram, ctx, {owner_of(rdram, arg(ctx, 0)) + sp::sndp});
}

// snd_channel_request_stop 0x00272E24  a0=slot
void snd_channel_request_stop(uint8_t* rdram, kalvo_context* ctx) { stop_request(rdram, ctx, arg(ctx, 0)); }

// snd_channel_release 0x00272EA4  a0=slot
void snd_channel_release(uint8_t* rdram, kalvo_context* ctx) { release(rdram, ctx, arg(ctx, 0)); }

// snd_channel_init_pan 0x00272F18  a0=slot a1=sound_def
void snd_channel_init_pan(uint8_t* rdram, kalvo_context* ctx) { init_pan(rdram, ctx, arg(ctx, 0), arg(ctx, 1)); }

// snd_channel_release_at 0x0027305C  a0=channel array a1=index -> v0=0
void snd_channel_release_at(uint8_t* rdram, kalvo_context* ctx) {
    release(rdram, ctx, slot_at(arg(ctx, 0), static_cast<int32_t>(arg(ctx, 1))));
    kalvo::set_result_u32(ctx, 0);
}

}  // namespace game

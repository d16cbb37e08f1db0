// The one stream of the sound player: long sounds decoded by the game's transform
// codec and played through one library sound. A new start replaces the playing
// stream; the update moves the record from requested through starting to playing,
// and through stopping when a start or a stop arrives while one plays.
#include <cstring>

#include "audio/library/sndplayer.h"
#include "audio/player/player.h"
#include "audio/stream/stream.h"
#include "characters/characters.h"
#include "kernel/calls.h"
#include "math/math.h"
#include "rendering/rendering.h"
#include "sdk/sdk.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
using namespace snd;

constexpr uint32_t stream_rate = 22050;

float from_bits(uint32_t b) {
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}
uint32_t bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

uint32_t owner_of(uint8_t* rdram, uint32_t rec) { return read_u32(rdram, rec + st::owner); }
uint32_t held_sound(uint8_t* rdram, uint32_t rec) { return static_cast<uint32_t>(int32_t{read_s16(rdram, rec + st::sound + 2)}); }

// The entries of the music and stream id array equal to `id`: v0 of the search,
// first and last in the two words.
bool find_run(uint8_t* rdram, kalvo_context* ctx, uint32_t player, int16_t id, int32_t& first, int32_t& last) {
    constexpr uint32_t frame = 0x28;
    const uint32_t words = kalvo::open_frame(ctx, frame) + 0x20;
    const uint32_t found = kernel::call_stacked(
        util_bsearch_u32_run, rdram, ctx,
        {read_u32(rdram, player + sp::piece_ids), read_u32(rdram, player + sp::piece_count),
         static_cast<uint32_t>(int32_t{id}), words, words + 4});
    first = read_s32(rdram, words);
    last = read_s32(rdram, words + 4);
    kalvo::close_frame(ctx, frame);
    return found != 0;
}

// One of the run's entries, all equally likely (100 each).
int32_t draw_entry(uint8_t* rdram, kalvo_context* ctx, int32_t first, int32_t last) {
    if (first == last) return first;
    const uint32_t total = 100u * static_cast<uint32_t>(last - first + 1);
    const uint32_t r = call(rand_next, rdram, ctx, {}) % total;
    int32_t pick = first;
    uint32_t sum = 100;
    while (sum < r && pick != last) {
        ++pick;
        sum += 100;
    }
    return pick;
}
}  // namespace

// snd_start_stream 0x0026FEBC  a0=sound player a1=id a2=speaker or 0 -> v0=start count or -1
// A speaker's stream shows the caption of a definition chosen for the same id.
void snd_start_stream(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t player = arg(ctx, 0), owner = arg(ctx, 2);
    const int16_t id = static_cast<int16_t>(arg(ctx, 1));
    const float cap = read_f32(rdram, k::stream_volume_cap), voice = read_f32(rdram, player + sp::voice_factor);
    const float volume = cap < voice ? cap : voice;
    if (owner != 0) {
        if (const uint32_t slot = read_u32(rdram, owner + 0x334); slot != 0) {
            const int32_t index = static_cast<int32_t>(call(snd_pick_variant, rdram, ctx, {player, static_cast<uint32_t>(int32_t{id}), 0}));
            if (index != -1) call(cue_caption_start, rdram, ctx, {slot, static_cast<uint32_t>(index), 0, 0});
        }
    }
    const int32_t stream_id = id >= 30000 ? id - 30000 : id;
    call(snd_stream_play, rdram, ctx, {player + sp::stream, static_cast<uint32_t>(stream_id), bits(volume), 64});
}

// snd_stream_update 0x00274DE8  a0=stream record: once per sound-player update, under the lock.
// A stop that finds no library sound held (its allocation failed) ends at once
// instead of waiting on a sound that does not exist.
void snd_stream_update(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t rec = arg(ctx, 0), player = owner_of(rdram, rec), sndp = player + sp::sndp;
    call(snd_lock, rdram, ctx, {player});
    switch (read_s32(rdram, rec + st::state)) {
    case st::requested_state: {
        write_u32(rdram, st::codec_state, 0);
        kalvo::write_u8(rdram, st::codec_state + 4, 2);
        write_f32(rdram, st::codec_state + 8, 0.0f);
        write_u32(rdram, rec + st::state, st::starting);
        const uint32_t block = read_u32(rdram, player + sp::piece_block), entry = read_u32(rdram, rec + st::entry);
        const uint32_t header = call(blk_entry, rdram, ctx, {block, 2 * entry});
        write_f32(rdram, rec + st::gain, static_cast<float>(read_u32(rdram, header)) * read_f32(rdram, k::stream_gain));
        const uint32_t data = call(blk_entry, rdram, ctx, {block, 2 * entry + 1});
        write_u32(rdram, st::codec_data, data);
        constexpr uint32_t frame = 0x20;
        const uint32_t rate_word = kalvo::open_frame(ctx, frame) + 0x18;
        const uint32_t length = call(strm_start, rdram, ctx, {data, stream_rate, rate_word});
        const int32_t rate = read_s32(rdram, rate_word);
        kalvo::close_frame(ctx, frame);
        write_u32(rdram, read_u32(rdram, st::sound_record) + 4, length);
        const int32_t id = static_cast<int32_t>(call(alSndpAllocate, rdram, ctx, {sndp, st::sound_record}));
        write_u32(rdram, rec + st::sound, static_cast<uint32_t>(id));
        if (id < 0) break;
        write_u32(rdram, rec + st::state, st::playing);
        call(alSndpSetSound, rdram, ctx, {sndp, static_cast<uint32_t>(id)});
        call(alSndpSetPitch, rdram, ctx, {sndp, bits(static_cast<float>(rate) * read_f32(rdram, k::stream_pitch))});
        const float volume = static_cast<float>(read_s32(rdram, rec + st::volume)) * read_f32(rdram, rec + st::gain);
        call(alSndpSetVol, rdram, ctx, {sndp, static_cast<uint32_t>(static_cast<int16_t>(TRUNC_W_S(volume)))});
        call(alSndpSetPan, rdram, ctx, {sndp, read_u32(rdram, rec + st::pan) & 0xFF});
        call(alSndpSetPriority, rdram, ctx, {sndp, static_cast<uint32_t>(id), 127});
        call(alSndpPlay, rdram, ctx, {sndp});
        write_u32(rdram, rec + st::requested, static_cast<uint32_t>(-1));
        break;
    }
    case st::stopping: {
        const bool held = read_s32(rdram, rec + st::sound) >= 0;
        if (held) {
            call(alSndpSetSound, rdram, ctx, {sndp, held_sound(rdram, rec)});
            if (call(alSndpGetState, rdram, ctx, {sndp}) != 0) break;
        }
        call(strm_stop, rdram, ctx, {});
        if (held) call(alSndpDeallocate, rdram, ctx, {sndp, held_sound(rdram, rec)});
        write_u32(rdram, rec + st::sound, static_cast<uint32_t>(-1));
        write_u32(rdram, rec + st::state, read_s32(rdram, rec + st::requested) >= 0 ? st::requested_state : st::idle);
        break;
    }
    case st::playing:
        call(strm_blocks_left, rdram, ctx, {});
        break;
    default:
        break;
    }
    call(snd_unlock, rdram, ctx, {player});
}

// snd_stream_play 0x00275014  a0=stream record a1=stream id a2=volume (f32 bits) a3=pan
// -> v0=the new start count, or -1 when the id has no entry
// A start while a stream plays stops it first; the update starts the new one.
void snd_stream_play(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t rec = arg(ctx, 0), id = arg(ctx, 1);
    const float volume = from_bits(arg(ctx, 2));
    const uint32_t player = owner_of(rdram, rec), sndp = player + sp::sndp;
    call(snd_lock, rdram, ctx, {player});
    write_u32(rdram, rec + st::requested, id);
    const uint32_t starts = read_u32(rdram, rec + st::starts) + 1;
    write_u32(rdram, rec + st::starts, starts);
    int32_t first = 0, last = 0;
    if (!find_run(rdram, ctx, player, static_cast<int16_t>(id), first, last)) {
        write_u32(rdram, rec + st::requested, static_cast<uint32_t>(-1));
        call(snd_unlock, rdram, ctx, {player});
        kalvo::set_result_s32(ctx, -1);
        return;
    }
    write_u32(rdram, rec + st::entry, static_cast<uint32_t>(draw_entry(rdram, ctx, first, last)));
    write_u32(rdram, rec + st::pan, 64);
    write_u32(rdram, rec + st::volume, static_cast<uint32_t>(TRUNC_W_S(volume * read_f32(rdram, k::stream_volume))));
    if (read_s32(rdram, rec + st::sound) < 0 || read_s32(rdram, rec + st::state) == st::stopping) {
        write_u32(rdram, rec + st::state, st::requested_state);
    } else {
        call(alSndpSetSound, rdram, ctx, {sndp, held_sound(rdram, rec)});
        call(alSndpStop, rdram, ctx, {sndp});
        write_u32(rdram, rec + st::state, st::stopping);
    }
    call(snd_unlock, rdram, ctx, {player});
    kalvo::set_result_u32(ctx, starts);
}

// snd_stream_init 0x002751D4  a0=stream record a1=sound player
void snd_stream_init(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t rec = arg(ctx, 0);
    write_u32(rdram, rec + st::owner, arg(ctx, 1));
    write_u32(rdram, rec + st::starts, static_cast<uint32_t>(-1));
    write_u32(rdram, rec + st::state, st::idle);
    write_u32(rdram, rec + st::requested, static_cast<uint32_t>(-1));
    write_u32(rdram, rec + st::volume, 0);
    write_u32(rdram, rec + st::pan, 64);
    write_u32(rdram, rec + st::sound, static_cast<uint32_t>(-1));
}

// snd_stream_record_stop 0x002751FC  a0=stream record: only a starting or playing stream stops.
void snd_stream_record_stop(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t rec = arg(ctx, 0), sndp = owner_of(rdram, rec) + sp::sndp;
    const int32_t state = read_s32(rdram, rec + st::state);
    if (state != st::playing && state != st::starting) return;
    write_u32(rdram, rec + st::requested, static_cast<uint32_t>(-1));
    write_u32(rdram, rec + st::state, st::stopping);
    if (read_s32(rdram, rec + st::sound) >= 0) {
        call(alSndpSetSound, rdram, ctx, {sndp, held_sound(rdram, rec)});
        call(alSndpStop, rdram, ctx, {sndp});
    }
}

// snd_stream_pick_variant 0x00275274  a0=stream record a1=stream id (s16) a2=previous pick (s16, 0 none)
// -> v0=entry index or -1
void snd_stream_pick_variant(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t rec = arg(ctx, 0);
    const int16_t id = static_cast<int16_t>(arg(ctx, 1)), previous = static_cast<int16_t>(arg(ctx, 2));
    int32_t first = 0, last = 0;
    if (!find_run(rdram, ctx, owner_of(rdram, rec), id, first, last)) {
        kalvo::set_result_s32(ctx, -1);
        return;
    }
    int32_t pick = draw_entry(rdram, ctx, first, last);
    if (first != last && previous != 0 && previous == pick) pick = pick == last ? pick - 1 : pick + 1;
    kalvo::set_result_s32(ctx, pick);
}

// snd_stream_entry 0x0027538C  a0=stream record a1=entry index -> v0=its codec data (sets the gain)
void snd_stream_entry(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t rec = arg(ctx, 0), entry = arg(ctx, 1);
    const uint32_t block = read_u32(rdram, owner_of(rdram, rec) + sp::piece_block);
    const uint32_t header = call(blk_entry, rdram, ctx, {block, 2 * entry});
    write_f32(rdram, rec + st::gain, static_cast<float>(read_u32(rdram, header)) * read_f32(rdram, k::stream_gain2));
    call(blk_entry, rdram, ctx, {block, 2 * entry + 1});
}

}  // namespace game

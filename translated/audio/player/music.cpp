// The music record: the game stores the id of the piece it wants; once per
// sound-player update the state machine looks it up, fades the playing piece out,
// loads and starts the new sequence on the one compressed sequence player, keeps
// its volume in line with the music setting and the duck, and notices when a piece
// has ended. Also the sound system's start-up entry.
#include <cstring>

#include "audio/library/library.h"
#include "audio/library/records.h"
#include "audio/library/sequences.h"
#include "audio/player/player.h"
#include "kernel/calls.h"
#include "rendering/rendering.h"
#include "sdk/sdk.h"
#include "world/world.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
using namespace snd;

float from_bits(uint32_t b) {
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

uint32_t seqp_of(uint8_t* rdram, uint32_t rec) { return read_u32(rdram, rec + mu::seqp); }
float scale_of(uint8_t* rdram, uint32_t rec) { return read_f32(rdram, read_u32(rdram, rec + mu::owner) + sp::music_factor); }
float base_of(uint8_t* rdram, uint32_t rec) { return static_cast<float>(read_s32(rdram, rec + mu::base_volume)); }

// Sends a volume factor to the sequence player as trunc(f x K), a 16-bit value.
void send(uint8_t* rdram, kalvo_context* ctx, uint32_t rec, float f, uint32_t k) {
    const int32_t v = TRUNC_W_S(f * read_f32(rdram, k));
    call(cseqp_set_vol, rdram, ctx, {seqp_of(rdram, rec), static_cast<uint32_t>(int32_t{static_cast<int16_t>(v)})});
}

// Looks the piece up: v0 of the search; its data (0 when not found) and, when
// found, its base volume and fade time (`fallback` when the header's is not positive).
uint32_t look_up(uint8_t* rdram, kalvo_context* ctx, uint32_t rec, int32_t id, uint32_t fallback) {
    const uint32_t player = read_u32(rdram, rec + mu::owner);
    const int32_t i = static_cast<int32_t>(call(util_bsearch_u32, rdram, ctx,
                                                {read_u32(rdram, player + sp::piece_ids),
                                                 read_u32(rdram, player + sp::piece_count), static_cast<uint32_t>(id)}));
    if (i == -1) return 0;
    const uint32_t block = read_u32(rdram, player + sp::piece_block);
    const uint32_t data = call(blk_entry, rdram, ctx, {block, 2 * static_cast<uint32_t>(i) + 1});
    const uint32_t header = call(blk_entry, rdram, ctx, {block, 2 * static_cast<uint32_t>(i)});
    write_u32(rdram, rec + mu::base_volume, read_u32(rdram, header));
    call(f16_to_float, rdram, ctx, {kalvo::read_u16(rdram, header + 4)});
    const float t = ctx->f0.fl;
    write_f32(rdram, rec + mu::fade_time, t > 0.0f ? t : read_f32(rdram, fallback));
    return data;
}

// Reader set-up, sequence, bank, effects depth 0 on all sixteen channels, volume, play.
void start_sequence(uint8_t* rdram, kalvo_context* ctx, uint32_t rec, uint32_t factor, uint32_t k) {
    const uint32_t seqp = seqp_of(rdram, rec), cseq = read_u32(rdram, rec + mu::cseq);
    call(cseq_init, rdram, ctx, {cseq, read_u32(rdram, rec + mu::data)});
    call(cseqp_set_seq, rdram, ctx, {seqp, cseq});
    call(cseqp_set_bank, rdram, ctx, {seqp, read_u32(rdram, read_u32(rdram, rec + mu::bank_file) + 4)});
    for (uint32_t c = 0; c < 16; ++c) call(cseqp_set_channel_fx, rdram, ctx, {seqp, c, 0});
    const float f = read_f32(rdram, factor) * scale_of(rdram, rec) * base_of(rdram, rec);
    send(rdram, ctx, rec, f, k);
    write_f32(rdram, rec + mu::sent, f);
    call(cseqp_play, rdram, ctx, {seqp});
}

// The playing state's volume: with the duck on always sent, else only when it changed.
void apply_volume(uint8_t* rdram, kalvo_context* ctx, uint32_t rec, uint32_t duck_k, uint32_t plain_k, uint32_t k) {
    if (read_u32(rdram, rec + mu::duck) != 0) {
        const float f = read_f32(rdram, duck_k) * scale_of(rdram, rec) * base_of(rdram, rec) * read_f32(rdram, rec + mu::duck_level);
        send(rdram, ctx, rec, f, k);
        write_f32(rdram, rec + mu::sent, f);
        return;
    }
    const float f = read_f32(rdram, plain_k) * scale_of(rdram, rec) * base_of(rdram, rec);
    if (f != read_f32(rdram, rec + mu::sent)) {
        send(rdram, ctx, rec, f, k);
        write_f32(rdram, rec + mu::sent, f);
    }
}

// A fade-out from the last sent volume over the piece's fade time, never shorter than `min`.
void begin_fade(uint8_t* rdram, uint32_t rec, uint32_t from, uint32_t min, uint32_t rate) {
    write_u32(rdram, rec + mu::flags, mu::fade_running);
    write_u32(rdram, rec + mu::state, mu::fading);
    const int32_t volume = TRUNC_W_S(read_f32(rdram, from) * read_f32(rdram, rec + mu::sent));
    write_u32(rdram, rec + mu::fade_volume, static_cast<uint32_t>(volume));
    float t = read_f32(rdram, rec + mu::fade_time);
    if (t < read_f32(rdram, min)) t = read_f32(rdram, min);
    write_f32(rdram, rec + mu::fade_time, t);
    write_f32(rdram, rec + mu::fade_step, static_cast<float>(volume) / (read_f32(rdram, rate) * t));
}
}  // namespace

// snd_music_update 0x002730F8  a0=music record: the state machine, once per sound-player update.
void snd_music_update(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t rec = arg(ctx, 0);
    int32_t state = read_s32(rdram, rec + mu::state);
    if (state == mu::lookup) {
        const int32_t id = read_s32(rdram, rec + mu::requested);
        if (id == -1) {
            write_u32(rdram, rec + mu::state, mu::idle);
            return;
        }
        const uint32_t data = look_up(rdram, ctx, rec, id, k::music_fade_default);
        if (data == 0) {
            write_u32(rdram, rec + mu::data, 0);
            write_u32(rdram, rec + mu::state, mu::missing);
            write_u32(rdram, mu::missing_wait, 0);
            write_u32(rdram, rec + mu::flags, 0);
            return;
        }
        write_u32(rdram, rec + mu::data, data);
        write_u32(rdram, rec + mu::started, 1);
        state = mu::start;
    }
    switch (state) {
    case mu::start:
        start_sequence(rdram, ctx, rec, k::music_start, k::music_play);
        write_u32(rdram, rec + mu::flags, 0);
        write_u32(rdram, rec + mu::state, mu::idle);
        write_u32(rdram, mu::playing_id, read_u32(rdram, rec + mu::requested));
        return;
    case mu::fading:
        if (read_u32(rdram, rec + mu::flags) & mu::fade_done) {
            write_u32(rdram, rec + mu::flags, 0);
            write_u32(rdram, mu::playing_id, static_cast<uint32_t>(-1));
            write_u32(rdram, rec + mu::state, read_s32(rdram, rec + mu::requested) < 0 ? mu::idle : mu::lookup);
        }
        return;
    case mu::missing: {
        const uint32_t waited = read_u32(rdram, mu::missing_wait) + 1;
        write_u32(rdram, mu::missing_wait, waited);
        if (waited >= 10) {
            write_u32(rdram, mu::playing_id, static_cast<uint32_t>(-1));
            write_u32(rdram, rec + mu::state, mu::lookup);
        }
        return;
    }
    default:
        break;
    }
    if (read_s32(rdram, mu::playing_id) > 0 && call(cseqp_get_state, rdram, ctx, {seqp_of(rdram, rec)}) == 0) {
        write_u32(rdram, mu::playing_id, 0);
        write_u32(rdram, rec + mu::requested, 0);
    } else {
        apply_volume(rdram, ctx, rec, k::music_duck, k::music_plain, k::music_send);
    }
    const int32_t playing = read_s32(rdram, mu::playing_id);
    if (read_s32(rdram, rec + mu::requested) == playing) return;
    if (playing <= 0) {
        write_u32(rdram, rec + mu::flags, 0);
        write_u32(rdram, rec + mu::state, mu::lookup);
        return;
    }
    begin_fade(rdram, rec, k::fade_from, k::fade_min, k::fade_rate);
}

// snd_music_init 0x002734D4  a0=music record a1=sound player: the record and its sequence player.
void snd_music_init(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t rec = arg(ctx, 0), player = arg(ctx, 1);
    write_u32(rdram, rec + mu::owner, player);
    write_u32(rdram, rec + mu::requested, static_cast<uint32_t>(-1));
    write_u32(rdram, rec + mu::state, mu::idle);
    write_u32(rdram, rec + mu::flags, 0);
    constexpr uint32_t frame = 0x30;
    const uint32_t config = kalvo::open_frame(ctx, frame) + 0x10;
    namespace sc = audlib::seqp_config;
    write_u32(rdram, config + sc::max_voices, 16);
    write_u32(rdram, config + sc::max_events, 192);
    kalvo::write_u8(rdram, config + sc::max_channels, 16);
    kalvo::write_u8(rdram, config + sc::debug_flags, 0);
    write_u32(rdram, config + sc::heap, player + sp::heap);
    for (uint32_t f : {sc::osc_init, sc::osc_update, sc::osc_stop}) write_u32(rdram, config + f, 0);
    const uint32_t seqp = audlib::heap_take(rdram, ctx, player + sp::heap, 1, 124, "the music's sequence player", "snd_music_init");
    write_u32(rdram, rec + mu::seqp, seqp);
    call(cseqp_new, rdram, ctx, {seqp, config});
    kalvo::close_frame(ctx, frame);
    write_u32(rdram, rec + mu::cseq, audlib::heap_take(rdram, ctx, player + sp::heap, 1, 248, "the music's sequence reader", "snd_music_init"));
    write_u32(rdram, rec + mu::base_volume, 50);
    write_u32(rdram, rec + mu::duck, 0);
    const float init = read_f32(rdram, k::music_init);
    write_f32(rdram, rec + mu::fade_time, init);
    write_f32(rdram, rec + mu::duck_level, init);
    write_f32(rdram, rec + mu::duck_target, init);
    write_u32(rdram, rec + mu::fade_step, read_u32(rdram, k::music_init_step));
}

// snd_music_fade_update 0x002735B4  a0=music record: the fade-out step, else the duck's slide.
void snd_music_fade_update(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t rec = arg(ctx, 0);
    const uint32_t flags = read_u32(rdram, rec + mu::flags);
    if (flags & mu::fade_running) {
        const int32_t volume = read_s32(rdram, rec + mu::fade_volume);
        call(cseqp_set_vol, rdram, ctx, {seqp_of(rdram, rec), static_cast<uint32_t>(int32_t{static_cast<int16_t>(volume)})});
        int32_t next = TRUNC_W_S(static_cast<float>(volume) - read_f32(rdram, rec + mu::fade_step));
        if (next <= 0) {
            next = 0;
            call(cseqp_stop, rdram, ctx, {seqp_of(rdram, rec)});
            write_u32(rdram, rec + mu::flags, flags | mu::fade_done);
        }
        write_u32(rdram, rec + mu::fade_volume, static_cast<uint32_t>(next));
        return;
    }
    if (read_u32(rdram, rec + mu::duck) == 0) return;
    const float target = read_f32(rdram, rec + mu::duck_target);
    float level = read_f32(rdram, rec + mu::duck_level);
    if (level > target) {
        level -= read_f32(rdram, k::duck_down);
        if (level < target) level = target;
    } else if (level < target) {
        level += read_f32(rdram, k::duck_up);
        if (level > target) level = target;
    }
    write_f32(rdram, rec + mu::duck_level, level);
}

// snd_music_select 0x0027369C  a0=music record a1=music id -> v0=1 when found (+0x0C = its data or 0)
void snd_music_select(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t rec = arg(ctx, 0);
    const uint32_t data = look_up(rdram, ctx, rec, static_cast<int32_t>(arg(ctx, 1)), k::select_default);
    write_u32(rdram, rec + mu::data, data);
    kalvo::set_result_u32(ctx, data != 0 ? 1 : 0);
}

// snd_music_begin_fade 0x00273758  a0=music record: fades the piece out; the request becomes 0.
void snd_music_begin_fade(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t rec = arg(ctx, 0);
    begin_fade(rdram, rec, k::req_fade_from, k::req_fade_min, k::req_fade_rate);
    write_u32(rdram, rec + mu::requested, 0);
}

// snd_music_duck_on 0x002737C0  a0=music record: the volume slides toward 0.
void snd_music_duck_on(uint8_t* rdram, kalvo_context* ctx) {
    write_u32(rdram, arg(ctx, 0) + mu::duck, 1);
    write_f32(rdram, arg(ctx, 0) + mu::duck_target, 0.0f);
}

// snd_music_duck_off 0x002737D0  a0=music record
void snd_music_duck_off(uint8_t* rdram, kalvo_context* ctx) {
    write_u32(rdram, arg(ctx, 0) + mu::duck, 0);
    write_u32(rdram, arg(ctx, 0) + mu::duck_target, read_u32(rdram, k::duck_off_target));
}

// snd_music_halt 0x002737E4  a0=music record: no piece wanted, the player stopping.
void snd_music_halt(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t rec = arg(ctx, 0);
    write_u32(rdram, rec + mu::requested, static_cast<uint32_t>(-1));
    call(cseqp_stop, rdram, ctx, {seqp_of(rdram, rec)});
}

// snd_music_lookup 0x0027380C  a0=music record a1=music id -> v0=its sequence data or 0
void snd_music_lookup(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, look_up(rdram, ctx, arg(ctx, 0), static_cast<int32_t>(arg(ctx, 1)), k::lookup_default));
}

// snd_music_set_volume 0x002738C0  a0=music record a1=volume factor (f32 bits)
void snd_music_set_volume(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t rec = arg(ctx, 0);
    const float f = from_bits(arg(ctx, 1));
    send(rdram, ctx, rec, f, k::set_volume);
    write_f32(rdram, rec + mu::sent, f);
}

// snd_music_apply_volume 0x00273914  a0=music record
void snd_music_apply_volume(uint8_t* rdram, kalvo_context* ctx) {
    apply_volume(rdram, ctx, arg(ctx, 0), k::apply_a, k::apply_b, k::apply_c);
}

// snd_music_start_sequence 0x002739D4  a0=music record
void snd_music_start_sequence(uint8_t* rdram, kalvo_context* ctx) {
    start_sequence(rdram, ctx, arg(ctx, 0), k::start_a, k::start_b);
}

// snd_init 0x00273AA0: sets up the whole sound system (the main thread's start-up).
void snd_init(uint8_t* rdram, kalvo_context* ctx) { call(snd_player_init, rdram, ctx, {player}); }

}  // namespace game

// The sound player's set-up (which also creates the audio manager), its lock,
// the per-frame update the audio thread runs after submitting a frame's task, the
// sound-definition index, the weighted choice among the variants of a sound id,
// and the pan of a position as seen from a listener.
#include <cmath>
#include <cstdio>

#include "audio/audio.h"
#include "audio/library/library.h"
#include "audio/library/records.h"
#include "audio/library/sequences.h"
#include "audio/library/sndplayer.h"
#include "audio/manager.h"
#include "audio/player/player.h"
#include "events/errors.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "math/math.h"
#include "os/entry_points.h"
#include "rendering/rendering.h"
#include "sdk/sdk.h"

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

// A cartridge region of the sound data; the set-up cannot go on without it.
uint32_t map_region(uint8_t* rdram, kalvo_context* ctx, uint32_t bytes, uint32_t rom, const char* what) {
    const uint32_t region = call(vm_region_create, rdram, ctx, {bytes, 0, rom});
    if (region == 0) {
        char line[160];
        std::snprintf(line, sizeof line, "The sound player could not map the %s (0x%X bytes from ROM 0x%X).", what, bytes,
                      rom);
        vornic::report_error(line);
        vornic::exit_with_error(__FILE__, __LINE__, "snd_player_init", 1);
    }
    return region;
}

void refresh_factors(uint8_t* rdram, uint32_t player, uint32_t scale) {
    const float k = read_f32(rdram, scale);
    write_f32(rdram, player + sp::effect_factor, static_cast<float>(read_u16(rdram, opts::effect_volume)) * k);
    write_f32(rdram, player + sp::music_factor, static_cast<float>(read_u16(rdram, opts::music_volume)) * k);
    write_f32(rdram, player + sp::voice_factor, static_cast<float>(read_u16(rdram, opts::voice_volume)) * k);
    write_u32(rdram, player + sp::stereo, static_cast<uint32_t>(kalvo::read_s8(rdram, opts::stereo)));
}
}  // namespace

// snd_player_init 0x0026EAC8  a0=sound player
void snd_player_init(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t player = arg(ctx, 0);
    call(counting_lock_init, rdram, ctx, {player + sp::lock});
    call(snd_lock, rdram, ctx, {player});
    write_u32(rdram, player + sp::cleared_d8, 0);
    call(audlib_heap_init, rdram, ctx, {player + sp::heap, read_u32(rdram, opts::heap_base), read_u32(rdram, opts::heap_length)});

    constexpr uint32_t frame = 0x48;
    const uint32_t sp_ = kalvo::open_frame(ctx, frame);
    const uint32_t syn = sp_ + 0x18, mgr = sp_ + 0x3C;
    namespace sc = audlib::syn_config;
    write_u32(rdram, syn + sc::virtual_voices, 33);
    write_u32(rdram, syn + sc::physical_voices, 33);
    write_u32(rdram, syn + sc::updates, 128);
    write_u32(rdram, syn + sc::heap, player + sp::heap);
    kalvo::write_u8(rdram, syn + sc::fx_type, 6);
    write_u32(rdram, syn + sc::fx_params, opts::fx_params);
    write_u32(rdram, mgr + audio_manager::mgr_config::rate, 22050);
    write_u32(rdram, mgr + audio_manager::mgr_config::fields, 1);
    write_u32(rdram, mgr + audio_manager::mgr_config::list_capacity, 2048);
    call(audio_mgr_create, rdram, ctx, {syn, read_u32(rdram, opts::thread_priority), mgr});
    kalvo::close_frame(ctx, frame);

    write_u32(rdram, audio_manager::sample_base, sample_rom);
    const uint32_t banks = map_region(rdram, ctx, bank_bytes, bank_rom, "instrument banks");
    write_u32(rdram, player + sp::music + mu::bank_file, read_u32(rdram, banks + 4));
    const uint32_t bank_file = read_u32(rdram, banks + 0xC);
    write_u32(rdram, player + sp::bank_file, bank_file);
    write_u32(rdram, player + sp::first_bank, read_u32(rdram, bank_file + 4));

    call(snd_banks_init, rdram, ctx, {player});
    call(snd_music_init, rdram, ctx, {player + sp::music, player});
    call(snd_sort_sounds, rdram, ctx, {read_u32(rdram, read_u32(rdram, player + sp::first_bank) + audlib::bank::instruments)});

    write_u32(rdram, player + sp::sndp_config + audlib::sndp_config::max_sounds, 17);
    write_u32(rdram, player + sp::sndp_config + audlib::sndp_config::max_events, 192);
    write_u32(rdram, player + sp::sndp_config + audlib::sndp_config::heap, player + sp::heap);
    call(alSndpNew, rdram, ctx, {player + sp::sndp, player + sp::sndp_config});

    for (int32_t i = 0; i < effect_channels; ++i) write_s16(rdram, player + sp::sound_ids + 2 * i, -1);
    write_s16(rdram, player + sp::reserved, -1);
    write_s16(rdram, player + sp::start_group, -1);
    for (uint32_t f : {sp::updates, sp::requests, sp::start_header, sp::view}) write_u32(rdram, player + f, 0);
    kalvo::write_u8(rdram, player + sp::default_pan, 64);

    call(snd_requests_init, rdram, ctx, {player + sp::queue, player});
    call(snd_channels_init, rdram, ctx, {player + sp::channels, player});

    refresh_factors(rdram, player, k::option_scale);
    write_u32(rdram, player + sp::flat, 0);
    write_u32(rdram, player + sp::ambient_enable, 1);

    call(snd_stream_init, rdram, ctx, {player + sp::stream, player});
    write_u32(rdram, ready, 1);
    call(snd_unlock, rdram, ctx, {player});
}

// snd_banks_init 0x0026EDC4  a0=sound player: maps the definition region and indexes it.
void snd_banks_init(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t player = arg(ctx, 0);
    const uint32_t region = map_region(rdram, ctx, def_bytes, def_rom, "sound definitions");
    write_u32(rdram, player + sp::def_region, region);
    const uint32_t e0 = call(blk_entry, rdram, ctx, {region, 0});
    uint32_t a[6];
    for (uint32_t i = 0; i < 6; ++i) a[i] = call(blk_entry, rdram, ctx, {e0, i});
    write_u32(rdram, player + sp::def_block, a[2]);
    write_u32(rdram, player + sp::def_count, read_u32(rdram, a[2]));
    write_u32(rdram, player + sp::def_ids, a[0] + 8);
    write_u32(rdram, player + sp::def_weights, a[1] + 8);
    write_u32(rdram, player + sp::vol_envs, a[3] + 8);
    write_u32(rdram, player + sp::pitch_envs, a[4] + 8);
    write_u32(rdram, player + sp::pan_envs, a[5] + 8);
    write_u32(rdram, player + sp::vol_env_count, read_u32(rdram, a[3] + 4));
    write_u32(rdram, player + sp::pitch_env_count, read_u32(rdram, a[4] + 4));
    write_u32(rdram, player + sp::pan_env_count, read_u32(rdram, a[5] + 4));
    const uint32_t e1 = call(blk_entry, rdram, ctx, {region, 1});
    const uint32_t b0 = call(blk_entry, rdram, ctx, {e1, 0});
    write_u32(rdram, player + sp::piece_ids, b0 + 8);
    write_u32(rdram, player + sp::piece_count, read_u32(rdram, b0 + 4));
    write_u32(rdram, player + sp::piece_block, call(blk_entry, rdram, ctx, {e1, 1}));
}

// snd_frame_update 0x0026FCF0  a0=sound player; on the audio thread while the frame's task runs.
void snd_frame_update(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t player = arg(ctx, 0);
    refresh_factors(rdram, player, k::option_scale2);
    call(snd_lock, rdram, ctx, {player});
    call(snd_channels_update, rdram, ctx, {player + sp::channels});
    call(snd_unlock, rdram, ctx, {player});
    call(snd_request_update, rdram, ctx, {player + sp::queue});
    call(snd_stream_update, rdram, ctx, {player + sp::stream});
    call(snd_music_fade_update, rdram, ctx, {player + sp::music});
    call(snd_music_update, rdram, ctx, {player + sp::music});
    call(snd_ambient_tick, rdram, ctx, {player});
    write_u32(rdram, player + sp::updates, read_u32(rdram, player + sp::updates) + 1);
}

// snd_lock 0x0027007C  a0=sound player. Not re-entrant: a holder that takes it again waits for ever.
void snd_lock(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t player = arg(ctx, 0);
    vornic::__osDisableInt_kalvo(rdram, ctx);
    const uint32_t holders = read_u32(rdram, player + sp::lock_count);
    write_u32(rdram, player + sp::lock_count, holders + 1);
    vornic::__osRestoreInt_kalvo(rdram, ctx);
    if (holders != 0) call(vornic::osRecvMesg_kalvo, rdram, ctx, {player + sp::lock, 0, kernel::os_mesg_block});
}

// snd_unlock 0x002700E0  a0=sound player: wakes one waiter when there is one.
void snd_unlock(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t player = arg(ctx, 0);
    vornic::__osDisableInt_kalvo(rdram, ctx);
    const uint32_t holders = read_u32(rdram, player + sp::lock_count);
    if (holders == 1) {
        write_u32(rdram, player + sp::lock_count, 0);
        vornic::__osRestoreInt_kalvo(rdram, ctx);
        return;
    }
    write_u32(rdram, player + sp::lock_count, holders - 1);
    vornic::__osRestoreInt_kalvo(rdram, ctx);
    call(vornic::osSendMesg_kalvo, rdram, ctx, {player + sp::lock, 0, kernel::os_mesg_block});
}

// snd_ambient_tick 0x002701BC  a0=sound player
// The ambient sound restarts every fourth update at the listener nearest the
// world's origin, only once the player is set up and only in the play mode.
void snd_ambient_tick(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t player = arg(ctx, 0);
    const int32_t id = read_s32(rdram, player + sp::ambient_id);
    if (read_u32(rdram, ready) == 0 || read_u32(rdram, player + sp::ambient_enable) == 0 ||
        read_s32(rdram, opts::game_mode) != opts::ambient_mode || id <= 0)
        return;
    constexpr uint32_t frame = 0x28;
    const uint32_t origin = kalvo::open_frame(ctx, frame) + 0x18;
    for (uint32_t i = 0; i < 3; ++i) write_u32(rdram, origin + 4 * i, 0);
    const uint32_t v = call(cam_nearest_listener, rdram, ctx, {opts::camera_manager, origin});
    kalvo::close_frame(ctx, frame);
    if ((read_u32(rdram, player + sp::updates) & 3) != 0) return;
    kernel::call_stacked(snd_start_effect, rdram, ctx,
                         {player, static_cast<uint32_t>(id), read_u32(rdram, v + view::listener),
                          read_u32(rdram, v + view::listener + 4), read_u32(rdram, v + view::listener + 8), 0, 0,
                          static_cast<uint32_t>(-1)});
}

// snd_set_effect_volume 0x0027026C  a0=sound player a1=factor (f32 bits)
void snd_set_effect_volume(uint8_t* rdram, kalvo_context* ctx) { write_u32(rdram, arg(ctx, 0) + sp::effect_factor, arg(ctx, 1)); }

// snd_set_music_volume 0x00270274  a0=sound player a1=factor as an unsigned integer
void snd_set_music_volume(uint8_t* rdram, kalvo_context* ctx) {
    write_f32(rdram, arg(ctx, 0) + sp::music_factor, static_cast<float>(arg(ctx, 1)));
}

// snd_set_voice_volume 0x0027029C  a0=sound player a1=factor (f32 bits)
void snd_set_voice_volume(uint8_t* rdram, kalvo_context* ctx) { write_u32(rdram, arg(ctx, 0) + sp::voice_factor, arg(ctx, 1)); }

// snd_volume_env_entry 0x002702A4  a0=sound player a1=index -> v0=volume envelope record
void snd_volume_env_entry(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, read_u32(rdram, arg(ctx, 0) + sp::vol_envs) + env::size * arg(ctx, 1));
}

// snd_pitch_env_entry 0x002702BC  a0=sound player a1=index -> v0=pitch envelope record
void snd_pitch_env_entry(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, read_u32(rdram, arg(ctx, 0) + sp::pitch_envs) + env::size * arg(ctx, 1));
}

// snd_pan_env_entry 0x002702D4  a0=sound player a1=index -> v0=pan envelope record
void snd_pan_env_entry(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, read_u32(rdram, arg(ctx, 0) + sp::pan_envs) + env::size * arg(ctx, 1));
}

// snd_set_flat 0x002703D0  a0=sound player a1=flat flag
void snd_set_flat(uint8_t* rdram, kalvo_context* ctx) { write_u32(rdram, arg(ctx, 0) + sp::flat, arg(ctx, 1)); }

// snd_get_flat 0x002703D8  a0=sound player -> v0=flat flag
void snd_get_flat(uint8_t* rdram, kalvo_context* ctx) { kalvo::set_result_u32(ctx, read_u32(rdram, arg(ctx, 0) + sp::flat)); }

// snd_set_ambient_enable 0x002703E4  a0=sound player a1=enable
void snd_set_ambient_enable(uint8_t* rdram, kalvo_context* ctx) {
    write_u32(rdram, arg(ctx, 0) + sp::ambient_enable, arg(ctx, 1));
}

// snd_set_view 0x002703EC  a0=sound player a1=camera_view
void snd_set_view(uint8_t* rdram, kalvo_context* ctx) { write_u32(rdram, arg(ctx, 0) + sp::view, arg(ctx, 1)); }

// snd_get_stereo 0x002703F4  a0=sound player -> v0=stereo flag
void snd_get_stereo(uint8_t* rdram, kalvo_context* ctx) { kalvo::set_result_u32(ctx, read_u32(rdram, arg(ctx, 0) + sp::stereo)); }

// snd_set_stereo 0x00270400  a0=sound player a1=stereo flag
void snd_set_stereo(uint8_t* rdram, kalvo_context* ctx) { write_u32(rdram, arg(ctx, 0) + sp::stereo, arg(ctx, 1)); }

// snd_sndp_of 0x00270408  a0=sound player -> v0=its library sound player
void snd_sndp_of(uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, arg(ctx, 0) + sp::sndp); }

// snd_channel_count_handle 0x00270464  a0=sound player a1=handle -> v0=slots (of 17) carrying it
void snd_channel_count_handle(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t player = arg(ctx, 0), handle = arg(ctx, 1);
    call(snd_lock, rdram, ctx, {player});
    uint32_t n = 0;
    for (int32_t i = 0; i < slot_count; ++i)
        if (read_u32(rdram, player + sp::slots + ch::size * i + ch::handle) == handle) ++n;
    call(snd_unlock, rdram, ctx, {player});
    kalvo::set_result_u32(ctx, n);
}

// snd_reset_marks_of 0x00270554  a0=sound player: no channel follows a position any more.
void snd_reset_marks_of(uint8_t* rdram, kalvo_context* ctx) {
    call(snd_channels_clear_words, rdram, ctx, {arg(ctx, 0) + sp::channels});
}

// snd_stop_stream_of 0x00270570  a0=sound player
void snd_stop_stream_of(uint8_t* rdram, kalvo_context* ctx) {
    call(snd_stream_record_stop, rdram, ctx, {arg(ctx, 0) + sp::stream});
}

// snd_sort_sounds 0x0027058C  a0=instrument: its sound pointers ascending by address.
void snd_sort_sounds(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t inst = arg(ctx, 0);
    const int32_t count = read_s16(rdram, inst + audlib::instrument::sound_count);
    const uint32_t sounds = inst + audlib::instrument::sounds;  // the pointers lie in the record
    for (int32_t i = 0; i < count; ++i)
        for (int32_t j = i + 1; j < count; ++j) {
            const uint32_t a = read_u32(rdram, sounds + 4 * i), b = read_u32(rdram, sounds + 4 * j);
            if (b < a) {
                write_u32(rdram, sounds + 4 * i, b);
                write_u32(rdram, sounds + 4 * j, a);
            }
        }
}

// snd_find_channel 0x00270614  a0=sound player a1=request id -> v0=slot 0..16 with it, or -1
void snd_find_channel(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t player = arg(ctx, 0);
    const int32_t request = static_cast<int32_t>(arg(ctx, 1));
    int32_t found = -1;
    if (request != -1)
        for (int32_t i = 0; i < slot_count && found < 0; ++i)
            if (read_s32(rdram, player + sp::slots + ch::size * i + ch::request) == request) found = i;
    kalvo::set_result_s32(ctx, found);
}

// snd_pick_variant 0x00270658  a0=sound player a1=sound id (s16) a2=previous pick (s16, 0 none)
// -> v0=definition index, or -1 when the id has none
// A run whose weights add up to 0 yields its first without a draw (the draw
// would divide by the total).
void snd_pick_variant(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t player = arg(ctx, 0);
    const int16_t id = static_cast<int16_t>(arg(ctx, 1)), previous = static_cast<int16_t>(arg(ctx, 2));
    const int32_t count = read_s32(rdram, player + sp::def_count);
    if (count == 0) {
        kalvo::set_result_s32(ctx, -1);
        return;
    }
    constexpr uint32_t frame = 0x28;
    const uint32_t words = kalvo::open_frame(ctx, frame) + 0x20;
    const uint32_t found = kernel::call_stacked(
        util_bsearch_u32_run, rdram, ctx,
        {read_u32(rdram, player + sp::def_ids), static_cast<uint32_t>(count), static_cast<uint32_t>(int32_t{id}), words,
         words + 4});
    const int32_t first = read_s32(rdram, words), last = read_s32(rdram, words + 4);
    kalvo::close_frame(ctx, frame);
    if (found == 0) {
        kalvo::set_result_s32(ctx, -1);
        return;
    }
    if (first == last) {
        kalvo::set_result_s32(ctx, first);
        return;
    }
    const uint32_t weights = read_u32(rdram, player + sp::def_weights);
    uint32_t total = 0;
    for (int32_t i = first; i <= last; ++i) total += 10 * read_u32(rdram, weights + 4 * i);
    if (total == 0) {
        kalvo::set_result_s32(ctx, first);
        return;
    }
    const uint32_t r = call(rand_next, rdram, ctx, {}) % total;
    int32_t pick = first;
    uint32_t sum = 10 * read_u32(rdram, weights + 4 * first);
    while (sum < r) {
        ++pick;
        if (pick == last) break;
        sum += 10 * read_u32(rdram, weights + 4 * pick);
    }
    if (previous != 0 && previous == pick) pick = pick == last ? pick - 1 : pick + 1;
    kalvo::set_result_s32(ctx, pick);
}

// snd_def_entry 0x002707C0  a0=sound player a1=definition index (s16) -> v0=its header
void snd_def_entry(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t d = call(blk_entry, rdram, ctx,
                            {read_u32(rdram, arg(ctx, 0) + sp::def_block), static_cast<uint32_t>(int32_t{static_cast<int16_t>(arg(ctx, 1))})});
    call(blk_entry, rdram, ctx, {d, 0});
}

// snd_def_layers 0x002707F0  a0=sound player a1=definition index (s16) -> v0=its layer array block
void snd_def_layers(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t d = call(blk_entry, rdram, ctx,
                            {read_u32(rdram, arg(ctx, 0) + sp::def_block), static_cast<uint32_t>(int32_t{static_cast<int16_t>(arg(ctx, 1))})});
    call(blk_entry, rdram, ctx, {d, 1});
}

// snd_pan_for_position 0x00270820  a0=position a1=camera_view -> v0=pan 0..127
// The sine of the angle off the view's axis, signed by the side: straight ahead,
// behind, or too near horizontally all give the centre.
void snd_pan_for_position(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t pos = arg(ctx, 0), v = arg(ctx, 1);
    constexpr uint32_t frame = 0x38;
    const uint32_t d = kalvo::open_frame(ctx, frame) + 0x18, r = d + 0x10;
    for (uint32_t i = 0; i < 3; ++i)
        write_f32(rdram, d + 4 * i, read_f32(rdram, v + view::listener + 4 * i) - read_f32(rdram, pos + 4 * i));
    const float dx = read_f32(rdram, d), dz = read_f32(rdram, d + 8);
    int32_t pan = 64;
    if (!(dx * dx + dz * dz < read_f32(rdram, k::pan_near))) {
        call(mtx_mul_dir_transposed, rdram, ctx, {v + view::matrix, d, r});
        write_f32(rdram, r + 4, 0.0f);
        call(vec3_normalize, rdram, ctx, {r});
        const float x = read_f32(rdram, r), y = read_f32(rdram, r + 4), z = read_f32(rdram, r + 8);
        ctx->f12.fl = x * 0.0f + y * 0.0f + z * read_f32(rdram, k::pan_axis);
        math_acosf(rdram, ctx);
        ctx->f12.fl = ctx->f0.fl;
        sinf(rdram, ctx);
        float s = ctx->f0.fl;
        if (x != 0.0f) {
            s = x < 0.0f ? -std::fabs(s) : std::fabs(s);
            const float half = read_f32(rdram, k::pan_half);
            pan = TRUNC_W_S(s * half + half);
        }
    }
    kalvo::close_frame(ctx, frame);
    kalvo::set_result_s32(ctx, pan);
}

// snd_channels_clear_words 0x0027255C  a0=channel array: word +0x4C of all 17 slots = 0
void snd_channels_clear_words(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t array = arg(ctx, 0);
    for (int32_t i = 0; i < slot_count; ++i) write_u32(rdram, array + 4 + ch::size * i + ch::follow, 0);
}

// snd_update 0x00273F2C: the sound player's per-frame update (from the audio frame).
void snd_update(uint8_t* rdram, kalvo_context* ctx) { call(snd_frame_update, rdram, ctx, {player}); }

// snd_player_lock 0x00274120: the lock the audio frame holds around the synthesizer's walk.
void snd_player_lock(uint8_t* rdram, kalvo_context* ctx) { call(snd_lock, rdram, ctx, {player}); }

// snd_player_unlock 0x00274144
void snd_player_unlock(uint8_t* rdram, kalvo_context* ctx) { call(snd_unlock, rdram, ctx, {player}); }

}  // namespace game

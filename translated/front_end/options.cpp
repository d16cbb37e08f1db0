// The game's settings record (game_options): its defaults at boot and the item
// callbacks of the option pages that show and change its volumes, switches,
// split orientation, control choice and display configuration.
#include "audio/audio.h"
#include "front_end/front_end.h"
#include "front_end/menu.h"
#include "front_end/options.h"
#include "kernel/kernel.h"
#include "sdk/sdk.h"

namespace game {

namespace {
using kalvo::read_s16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_u16;
using kalvo::write_u32;
using kalvo::write_u8;
using namespace menu;
namespace go = options;
using options::set_value_text;
using options::suppress_confirm_sound;

constexpr uint32_t k_game_state = 0x800C2760, k_current_mode = k_game_state + kernel::state::current_mode;
constexpr uint32_t k_default_scores = 0x800B1E80;
constexpr uint32_t k_number_format = 0x800A9D60;
constexpr uint32_t k_music_text = 0x800BE500, k_effects_text = 0x800BE514, k_voice_text = 0x800BE534;
constexpr uint32_t k_choice_0 = 0x800BE4BC, k_choice_1 = 0x800BE4C4;
constexpr uint32_t k_split_0 = 0x800BE4E4, k_split_1 = 0x800BE4D8;
constexpr uint32_t k_stereo_on = 0x800BE544, k_stereo_off = 0x800BE54C;
constexpr uint32_t k_switch_on = 0x800BE56C, k_switch_off = 0x800BEB9C;
constexpr uint32_t k_screen_aspect = 0x800CBF80;
constexpr uint32_t k_ram_size = 0x800E1AA8, k_four_mb = 0x400000;
constexpr uint32_t k_effect_sample = 353, k_voice_sample = 1055;
constexpr int32_t k_volume_step = 8, k_volume_max = 256;
constexpr int32_t k_mode_play = 13;

// The defaults of one player set-up record; bytes +7 and +0x11 are nobody's.
void reset_player_record(uint8_t* rdram, uint32_t r, uint32_t index) {
    write_u8(rdram, r + 0, 0);
    write_u8(rdram, r + 1, 0);
    write_u8(rdram, r + 2, static_cast<uint8_t>(index));
    write_u8(rdram, r + 3, static_cast<uint8_t>(index));
    for (uint32_t i = 8; i < 0x10; ++i) write_u8(rdram, r + i, 0);
    for (uint32_t i = 4; i < 7; ++i) write_u8(rdram, r + i, 0);
    write_u8(rdram, r + 0x10, 0);
}

// menu_step_value (page, value, step, minimum, maximum, wrap).
int32_t step_value(uint8_t* rdram, kalvo_context* ctx, uint32_t page, int32_t v, int32_t step, int32_t lo, int32_t hi,
                   bool wrap) {
    return S32(call_stacked(menu_step_value, rdram, ctx, {page, U32(v), U32(step), U32(lo), U32(hi), wrap ? 1u : 0u}));
}

int32_t adjust_volume(uint8_t* rdram, kalvo_context* ctx, uint32_t field) {
    const uint32_t a = go::record + field;
    const int32_t v = step_value(rdram, ctx, kernel::arg(ctx, 1), read_s16(rdram, a), k_volume_step, 0, k_volume_max,
                                 false);
    write_u16(rdram, a, static_cast<uint16_t>(v));
    write_u32(rdram, suppress_confirm_sound, 1);
    return v;
}

void volume_text(uint8_t* rdram, kalvo_context* ctx, uint32_t field, uint32_t buffer) {
    const uint32_t it = kernel::arg(ctx, 0);
    call(sprintf, rdram, ctx, {buffer, k_number_format, U32(read_s16(rdram, go::record + field) >> 3)});
    set_value_text(rdram, it, buffer);
    kalvo::set_result_u32(ctx, 0);
}

void adjust_choice(uint8_t* rdram, kalvo_context* ctx, uint32_t field) {
    const uint32_t a = go::record + field;
    write_u8(rdram, a, static_cast<uint8_t>(step_value(rdram, ctx, kernel::arg(ctx, 1), read_u8(rdram, a), 1, 0, 1, true)));
}

// Values other than 0 and 1 leave the text as it was.
void choice_text(uint8_t* rdram, kalvo_context* ctx, uint32_t field, uint32_t text0, uint32_t text1) {
    const uint8_t v = read_u8(rdram, go::record + field);
    if (v == 0) set_value_text(rdram, kernel::arg(ctx, 0), text0);
    else if (v == 1) set_value_text(rdram, kernel::arg(ctx, 0), text1);
    kalvo::set_result_u32(ctx, 0);
}

void switch_text(uint8_t* rdram, kalvo_context* ctx, uint32_t field, uint32_t on, uint32_t off) {
    set_value_text(rdram, kernel::arg(ctx, 0), read_u8(rdram, go::record + field) != 0 ? on : off);
    kalvo::set_result_u32(ctx, 0);
}

void toggle(uint8_t* rdram, kalvo_context* ctx, uint32_t field) {
    const uint32_t a = go::record + field;
    write_u8(rdram, a, read_u8(rdram, a) == 0 ? 1 : 0);
    kalvo::set_result_u32(ctx, 0);
}
}  // namespace

// options_set_defaults 0x00276728  a0=game_options
void options_set_defaults(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t r = kernel::arg(ctx, 0);
    write_u8(rdram, r + go::stereo, 1);
    write_u16(rdram, r + go::music_volume, 128);
    write_u16(rdram, r + go::effects_volume, 256);
    write_u16(rdram, r + go::voice_volume, 256);
    write_u32(rdram, r + go::characters, 15);
    write_u8(rdram, r + go::time_limit, 5);
    write_u8(rdram, r + go::arena, 0xFF);
    for (uint32_t f : {go::captions, go::marker, go::unused_15}) write_u8(rdram, r + f, 0);
    write_u32(rdram, r + go::cheats_on, 0);
    write_u32(rdram, r + go::cheats_unlocked, 0);
    write_u8(rdram, r + go::split, 0);
    write_u8(rdram, r + go::score_limit, 0);
    write_u8(rdram, r + go::player_count, 2);
    for (uint32_t i = 0; i < go::mp_players; ++i) reset_player_record(rdram, r + go::mp_setup + go::setup_bytes * i, i);
    reset_player_record(rdram, r + go::single_setup, 0);
    write_u8(rdram, r + go::single_setup + go::ps::active, 1);
    write_u8(rdram, r + go::multiplayer, 0);
    write_u8(rdram, r + go::setups_in_use, 1);
    for (uint32_t i = 0; i < go::score_words; ++i)
        write_u32(rdram, r + go::high_scores + 4 * i, read_u32(rdram, k_default_scores + 4 * i));
}

// opt_player_record_reset 0x0027687C  a0=player_setup a1=index
void opt_player_record_reset(uint8_t* rdram, kalvo_context* ctx) {
    reset_player_record(rdram, kernel::arg(ctx, 0), kernel::arg(ctx, 1));
}

// opt_empty_1 0x002768C0 and opt_empty_2 0x002768C8
void opt_empty_1(uint8_t*, kalvo_context*) {}
void opt_empty_2(uint8_t*, kalvo_context*) {}

// opt_page_mute_music 0x002768D0  a0=page a1=list: no music under the options while playing
void opt_page_mute_music(uint8_t* rdram, kalvo_context* ctx) {
    if (kalvo::read_s32(rdram, k_current_mode) == k_mode_play) call(snd_music_mute, rdram, ctx, {});
}

// opt_page_music_preview 0x002768FC  a0=page a1=list -> v0=0
// While playing, the music is heard only with the cursor on its volume item (3).
void opt_page_music_preview(uint8_t* rdram, kalvo_context* ctx) {
    if (kalvo::read_s32(rdram, k_current_mode) == k_mode_play) {
        if (read_s16(rdram, kernel::arg(ctx, 0) + pg::cursor) == 3) call(snd_music_unmute, rdram, ctx, {});
        else call(snd_music_mute, rdram, ctx, {});
    }
    kalvo::set_result_u32(ctx, 0);
}

// opt_choice_adjust 0x0027694C  a0=item a1=page a2=list -> v0=0
void opt_choice_adjust(uint8_t* rdram, kalvo_context* ctx) {
    adjust_choice(rdram, ctx, go::single_setup + go::ps::control);
    kalvo::set_result_u32(ctx, 0);
}

// opt_choice_text 0x0027699C  a0=item -> v0=0
void opt_choice_text(uint8_t* rdram, kalvo_context* ctx) {
    choice_text(rdram, ctx, go::single_setup + go::ps::control, k_choice_0, k_choice_1);
}

// opt_split_adjust 0x002769EC  a0=item a1=page a2=list -> v0=0
// The camera rebuilds its projection from the screen size from now on.
void opt_split_adjust(uint8_t* rdram, kalvo_context* ctx) {
    adjust_choice(rdram, ctx, go::split);
    write_u32(rdram, k_screen_aspect, 256);
    kalvo::set_result_u32(ctx, 0);
}

// opt_split_text 0x00276A44  a0=item -> v0=0
void opt_split_text(uint8_t* rdram, kalvo_context* ctx) { choice_text(rdram, ctx, go::split, k_split_0, k_split_1); }

// opt_music_volume_adjust 0x00276A94  a0=item a1=page a2=list -> v0=0
void opt_music_volume_adjust(uint8_t* rdram, kalvo_context* ctx) {
    adjust_volume(rdram, ctx, go::music_volume);
    kalvo::set_result_u32(ctx, 0);
}

// opt_music_volume_text 0x00276AF0  a0=item -> v0=0
void opt_music_volume_text(uint8_t* rdram, kalvo_context* ctx) {
    volume_text(rdram, ctx, go::music_volume, k_music_text);
}

// opt_effects_volume_adjust 0x00276B30  a0=item a1=page a2=list -> v0=0
// A sample effect at the new volume, alone.
void opt_effects_volume_adjust(uint8_t* rdram, kalvo_context* ctx) {
    adjust_volume(rdram, ctx, go::effects_volume);
    call(snd_stop_all, rdram, ctx, {});
    call(snd_play_flat, rdram, ctx, {k_effect_sample, 0});
    kalvo::set_result_u32(ctx, 0);
}

// opt_effects_volume_text 0x00276B9C  a0=item -> v0=0
void opt_effects_volume_text(uint8_t* rdram, kalvo_context* ctx) {
    volume_text(rdram, ctx, go::effects_volume, k_effects_text);
}

// opt_voice_volume_adjust 0x00276BDC  a0=item a1=page a2=list -> v0=0
void opt_voice_volume_adjust(uint8_t* rdram, kalvo_context* ctx) {
    adjust_volume(rdram, ctx, go::voice_volume);
    call(snd_play_stream, rdram, ctx, {k_voice_sample, 0});
    kalvo::set_result_u32(ctx, 0);
}

// opt_voice_volume_text 0x00276C40  a0=item -> v0=0
void opt_voice_volume_text(uint8_t* rdram, kalvo_context* ctx) {
    volume_text(rdram, ctx, go::voice_volume, k_voice_text);
}

// opt_stereo_text 0x00276C80  a0=item -> v0=0
void opt_stereo_text(uint8_t* rdram, kalvo_context* ctx) {
    switch_text(rdram, ctx, go::stereo, k_stereo_on, k_stereo_off);
}

// opt_stereo_toggle 0x00276CBC  a0=item a1=page a2=list -> v0=0
void opt_stereo_toggle(uint8_t* rdram, kalvo_context* ctx) { toggle(rdram, ctx, go::stereo); }

// opt_captions_text 0x00276CE4  a0=item -> v0=0
void opt_captions_text(uint8_t* rdram, kalvo_context* ctx) {
    switch_text(rdram, ctx, go::captions, k_switch_on, k_switch_off);
}

// opt_captions_toggle 0x00276D20  a0=item a1=page a2=list -> v0=0
void opt_captions_toggle(uint8_t* rdram, kalvo_context* ctx) { toggle(rdram, ctx, go::captions); }

// opt_marker_text 0x00276D3C  a0=item -> v0=0
void opt_marker_text(uint8_t* rdram, kalvo_context* ctx) {
    switch_text(rdram, ctx, go::marker, k_switch_on, k_switch_off);
}

// opt_marker_toggle 0x00276D78  a0=item a1=page a2=list -> v0=0
void opt_marker_toggle(uint8_t* rdram, kalvo_context* ctx) { toggle(rdram, ctx, go::marker); }

// opt_video_mode_update 0x00276D94  a0=item -> v0=0
// With 4 MB there is no room for the larger frame buffers, so there is no choice.
void opt_video_mode_update(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t it = kernel::arg(ctx, 0);
    const uint32_t flags = read_u32(rdram, it + item::flags);
    write_u32(rdram, it + item::flags, read_u32(rdram, k_ram_size) == k_four_mb ? flags & ~f_visible : flags | f_visible);
    write_u32(rdram, it + item::data, call(video_row_name, rdram, ctx, {}));
    kalvo::set_result_u32(ctx, 0);
}

// opt_video_mode_adjust 0x00276DF4  a0=item a1=page a2=list -> v0=0
void opt_video_mode_adjust(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t it = kernel::arg(ctx, 0);
    call(video_cycle_row, rdram, ctx, {});
    write_u32(rdram, it + item::data, call(video_row_name, rdram, ctx, {}));
    write_u32(rdram, k_screen_aspect, 256);
    kalvo::set_result_u32(ctx, 0);
}

}  // namespace game

// The HUD pieces of the character pool: the match's time left, the enemy health
// marker over a character's view, the kill message every player sees, and the
// pool's HUD pass that draws each player's HUD in its own view.
#include <bit>

#include "actors/character_record.h"
#include "characters/characters.h"
#include "characters/hud.h"
#include "front_end/front_end.h"
#include "kernel/calls.h"
#include "rendering/display_list.h"
#include "rendering/rendering.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_u32;
using kalvo::write_u8;
using kernel::arg;
using kernel::call;
using kernel::call_stacked;
namespace ch = character;
namespace cp = char_pool;

uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }
float k(uint8_t* rdram, uint32_t address) { return read_f32(rdram, address); }
uint32_t word_of(int32_t v) { return static_cast<uint32_t>(v); }

// The screen record's (or a camera_view's) 2D scales.
constexpr uint32_t s_scale_x = 0xB0, s_scale_y = 0xB4;
constexpr uint32_t screen_width = 0x800BD6A0, screen_height = 0x800BD6A4;
constexpr uint32_t camera_manager = 0x800CBF48;

// The time left: minutes and seconds from the game's data constants, and a
// separator that shows 7 of every 15 units.
constexpr uint32_t k_time_scale = 0x800A8620, k_minutes = 0x800A8624, k_place = 0x800A8628;
constexpr uint32_t k_seconds = 0x800A862C, k_rise = 0x800A8630, k_minutes_left = 0x800A8634;
constexpr uint32_t separator_text = 0x800A861C;
constexpr int32_t separator_period = 15, separator_from = 8;

// The marker: image 950 at the block's place, 951 by its state, the gauge over it.
constexpr uint32_t image_marker = 950, image_marker_state = 951;
constexpr uint32_t k_state1_x = 0x800A8638, k_state1_y = 0x800A863C;
constexpr uint32_t k_state2_x = 0x800A8640, k_state2_y = 0x800A8644;
constexpr uint32_t set_env_colour = 0xFB000000, colour_white = 0xFFFFFFFF;

// Kill messages: four buffers of 49 bytes after the index of the next one.
constexpr uint32_t kill_buffers = 0x38, kill_buffer_size = 49, kill_buffer_count = 4;
constexpr uint32_t kill_text_limit = kill_buffer_size - 1;
constexpr uint32_t self_kill_text = 0x800BEA78, kill_text = 0x800BEA90;

// Copies a zero-ended text after `used` characters of the buffer, never past the
// limit; returns the characters now used. A null text adds nothing.
uint32_t put_text(uint8_t* rdram, uint32_t buffer, uint32_t used, uint32_t text) {
    if (text == 0) return used;
    for (uint32_t i = 0; used < kill_text_limit; ++i) {
        const uint8_t c = read_u8(rdram, text + i);
        if (c == 0) break;
        write_u8(rdram, buffer + used++, c);
    }
    return used;
}

uint32_t put_space(uint8_t* rdram, uint32_t buffer, uint32_t used) {
    if (used < kill_text_limit) write_u8(rdram, buffer + used++, ' ');
    return used;
}
}  // namespace

// hud_draw_time_left 0x00236120  a0=character pool header a1=screen record
void hud_draw_time_left(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t screen = arg(ctx, 1);
    const float left = read_f32(rdram, match::time_left);
    if (!(left > 0.0f)) return;
    const float sx = read_f32(rdram, screen + s_scale_x), sy = read_f32(rdram, screen + s_scale_y);
    const float t = left * k(rdram, k_time_scale);
    const int32_t minutes = TRUNC_W_S(t * k(rdram, k_minutes));
    const int32_t seconds = TRUNC_W_S(t - CVT_S_W(minutes) * k(rdram, k_seconds));
    const float x = CVT_S_W(read_s32(rdram, screen_width)) * k(rdram, k_place);
    const float y = CVT_S_W(read_s32(rdram, screen_height)) * k(rdram, k_place) - k(rdram, k_rise) * sy;
    call(text_begin, rdram, ctx, {});
    call_stacked(sprite_draw_number, rdram, ctx,
                 {word_of(minutes), bits(x - k(rdram, k_minutes_left) * sx), bits(y), bits(sx), bits(sy), 1, 1, 0});
    call_stacked(sprite_draw_number, rdram, ctx,
                 {word_of(seconds), bits(x + 2.0f * sx), bits(y), bits(sx), bits(sy), 0, 1, 2});
    if (TRUNC_W_S(left) % separator_period >= separator_from)
        call(text_draw_string, rdram, ctx, {separator_text, word_of(TRUNC_W_S(x - sx)), word_of(TRUNC_W_S(y)), 255});
}

// hud_draw_marker 0x002362F8  a0=character a1=screen record or camera_view
void hud_draw_marker(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0), screen = arg(ctx, 1);
    const float sx = read_f32(rdram, screen + s_scale_x), sy = read_f32(rdram, screen + s_scale_y);
    const float mx = read_f32(rdram, c + ch::marker_x), my = read_f32(rdram, c + ch::marker_y);
    const uint32_t x = word_of(TRUNC_W_S(mx * sx)), y = word_of(TRUNC_W_S(my * sy));
    dl::append(rdram, set_env_colour, colour_white);
    call_stacked(sprite_draw, rdram, ctx, {image_marker, 0, x, y, bits(sx), bits(sy), 0});
    const uint32_t state = read_u32(rdram, c + ch::marker_state);
    if (state == 1 || state == 2) {
        const uint32_t kx = state == 1 ? k_state1_x : k_state2_x, ky = state == 1 ? k_state1_y : k_state2_y;
        call_stacked(sprite_draw, rdram, ctx,
                     {image_marker_state, state - 1, word_of(TRUNC_W_S((mx + k(rdram, kx)) * sx)),
                      word_of(TRUNC_W_S((my + k(rdram, ky)) * sy)), bits(sx), bits(sy), 0});
    }
    call_stacked(sprite_draw_scaled, rdram, ctx, {image_marker, 1, x, y, read_u32(rdram, c + ch::marker_fraction), 0});
}

// hud_post_kill_message 0x002364A0  a0=character pool header a1=first name a2=second name
// The first name and a space, then the self-kill text when both names are one
// pointer, else the kill text, a space and the second name. The game writes it
// unbounded: here it is cut at the buffer's 48 characters and its zero. Every
// player with a view sees it; the four buffers are used in turn.
void hud_post_kill_message(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t h = arg(ctx, 0), a = arg(ctx, 1), b = arg(ctx, 2);
    const uint32_t n = read_u32(rdram, h + cp::kill_buffer) % kill_buffer_count;
    const uint32_t buffer = h + kill_buffers + kill_buffer_size * n;
    uint32_t used = put_space(rdram, buffer, put_text(rdram, buffer, 0, a));
    if (a == b) {
        used = put_text(rdram, buffer, used, self_kill_text);
    } else {
        used = put_text(rdram, buffer, put_space(rdram, buffer, put_text(rdram, buffer, used, kill_text)), b);
    }
    write_u8(rdram, buffer + used, 0);
    for (uint32_t c = read_u32(rdram, h + cp::used_head); c != 0; c = read_u32(rdram, c + ch::next)) {
        const uint32_t view = read_u32(rdram, c + ch::view);
        if (view != 0) call(hud_msg_post, rdram, ctx, {camera_manager, view, buffer});
    }
    write_u32(rdram, h + cp::kill_buffer, (n + 1) % kill_buffer_count);
}

// char_pool_draw_hud 0x00236ABC  a0=character pool header a1=camera_view
void char_pool_draw_hud(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t h = arg(ctx, 0), v = arg(ctx, 1);
    call(cam_emit_projection, rdram, ctx, {v});
    for (uint32_t c = read_u32(rdram, h + cp::used_head); c != 0; c = read_u32(rdram, c + ch::next))
        if (read_u32(rdram, c + ch::view) == v) call(hud_draw_player, rdram, ctx, {c, v});
}

}  // namespace game

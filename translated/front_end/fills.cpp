// Untextured 2D drawing (flat rectangles, outlines and bevelled boxes for menus,
// screens and panels), the whole-screen fade's state and its per-frame step, and
// a few small routines of the same code file.
#include "front_end/draw2d.h"
#include "front_end/front_end.h"
#include "kernel/kernel.h"
#include "rendering/rendering.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u32;
using namespace draw2d;

// Fade state 0 none, 1 dark, 2 fading in, 3 fading out; the level rises toward
// its full value while fading in.
constexpr uint32_t k_fade_state = 0x800E6F00;
constexpr uint32_t k_fade_level = 0x800E6F04;
constexpr uint32_t k_frame_time_factor = 0x800AB698;
// Game data: the full level, the fade-in rate, the maximum and the fade-out rate.
constexpr uint32_t k_fade_full = 0x800A9968;
constexpr uint32_t k_fade_in_rate = 0x800A996C;
constexpr uint32_t k_fade_max = 0x800A9970;
constexpr uint32_t k_fade_out_rate = 0x800A9974;

constexpr int32_t k_render_flat = 21, k_combine_flat = 25;
constexpr uint32_t k_prim_colour_full = 0xFA00FFFF;  // minimum level and level fraction 0xFF

// A fill-rectangle coordinate: negatives clamp to 0, then 10 bits in 10.2 form.
uint32_t field(int32_t v) { return (U32(v < 0 ? 0 : v) & 0x3FF) << 2; }
uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return ((r & 0xFF) << 24) | ((g & 0xFF) << 16) | ((b & 0xFF) << 8) | (a & 0xFF);
}
void fill(uint8_t* rdram, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    append(rdram, 0xF6000000 | (field(x1) << 12) | field(y1), (field(x0) << 12) | field(y0));
}
void colour_fill(uint8_t* rdram, uint32_t colour, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    append(rdram, pipe_sync, 0);
    append(rdram, k_prim_colour_full, colour);
    fill(rdram, x0, y0, x1, y1);
}
uint32_t lighter(uint32_t c) { return (c & 0xFF) * 2 > 255 ? 255 : (c & 0xFF) * 2; }
uint32_t darker(uint32_t c) { return (c & 0xFF) / 2; }
}  // namespace

// gfx2d_outline_rect 0x002648A0  a0=x0 a1=y0 a2=x1 a3=y1 sp+16=thickness sp+20..32=red, green, blue, alpha
void gfx2d_outline_rect(uint8_t* rdram, kalvo_context* ctx) {
    const int32_t x0 = S32(ctx->r4), y0 = S32(ctx->r5), x1 = S32(ctx->r6), y1 = S32(ctx->r7);
    const int32_t t = kalvo::arg_s32(rdram, ctx, 4);
    append(rdram, pipe_sync, 0);
    append(rdram, k_prim_colour_full,
           rgba(kalvo::arg_u32(rdram, ctx, 5), kalvo::arg_u32(rdram, ctx, 6), kalvo::arg_u32(rdram, ctx, 7),
                kalvo::arg_u32(rdram, ctx, 8)));
    fill(rdram, x0, y0, x1, y0 + t);
    fill(rdram, x0, y1 - t, x1, y1);
    fill(rdram, x0, y0 + t, x0 + t, y1 - t);
    fill(rdram, x1 - t, y0 + t, x1, y1 - t);
}

// gfx2d_bevel_box 0x00264AE0  a0=x0 a1=y0 a2=x1 a3=y1 sp+16=border sp+20=sunken flag
// sp+24..36=red, green, blue, alpha
// The light bands (top, right) and dark bands (bottom, left) swap when sunken.
void gfx2d_bevel_box(uint8_t* rdram, kalvo_context* ctx) {
    const int32_t x0 = S32(ctx->r4), y0 = S32(ctx->r5), x1 = S32(ctx->r6), y1 = S32(ctx->r7);
    const int32_t t = kalvo::arg_s32(rdram, ctx, 4);
    const bool sunken = kalvo::arg_u32(rdram, ctx, 5) != 0;
    const uint32_t r = kalvo::arg_u32(rdram, ctx, 6), g = kalvo::arg_u32(rdram, ctx, 7),
                   b = kalvo::arg_u32(rdram, ctx, 8), a = kalvo::arg_u32(rdram, ctx, 9);
    const uint32_t light = rgba(lighter(r), lighter(g), lighter(b), a), dark = rgba(darker(r), darker(g), darker(b), a);
    const uint32_t colour_a = sunken ? dark : light, colour_b = sunken ? light : dark;
    colour_fill(rdram, rgba(r, g, b, a), x0, y0, x1, y1);
    colour_fill(rdram, colour_a, x0, y0, x1, y0 + t);
    colour_fill(rdram, colour_a, x1 - t, y0, x1, y1);
    colour_fill(rdram, colour_b, x0, y1 - t, x1, y1);
    colour_fill(rdram, colour_b, x0, y0, x0 + t, y1);
}

// screen_fade_reset 0x00268968  (no arguments)
void screen_fade_reset(uint8_t* rdram, kalvo_context*) {
    write_u32(rdram, k_fade_state, 0);
    write_f32(rdram, k_fade_level, read_f32(rdram, k_fade_full));
}

// screen_fade_step 0x00268988  (no arguments); once per rendered frame, still in multiplayer
void screen_fade_step(uint8_t* rdram, kalvo_context*) {
    if (kalvo::read_u8(rdram, multiplayer_flag) != 0) return;
    const int32_t state = read_s32(rdram, k_fade_state);
    const float step = read_f32(rdram, k_frame_time_factor);
    float level = read_f32(rdram, k_fade_level);
    if (state == 2) {
        level = level + step * read_f32(rdram, k_fade_in_rate);
        const float max = read_f32(rdram, k_fade_max);
        if (level >= max) {
            write_u32(rdram, k_fade_state, 0);
            level = max;
        }
        write_f32(rdram, k_fade_level, level);
    } else if (state == 3) {
        level = level - step * read_f32(rdram, k_fade_out_rate);
        if (level <= 0.0f) {
            write_u32(rdram, k_fade_state, 1);
            level = 0.0f;
        }
        write_f32(rdram, k_fade_level, level);
    }
}

// gfx2d_nop 0x00268A64  a0=overlay2d_record
void gfx2d_nop(uint8_t*, kalvo_context*) {}

// gfx2d_begin_fill 0x00268BA4  (no arguments)
void gfx2d_begin_fill(uint8_t* rdram, kalvo_context* ctx) {
    append(rdram, pipe_sync, 0);
    append(rdram, cycle_type_w0, 0);
    call(static_0_0020BC94, rdram, ctx, {k_render_flat});
    call(func_0020B708, rdram, ctx, {k_combine_flat});
}

// gfx2d_fill_rect 0x00268C04  a0=x0 a1=y0 a2=x1 a3=y1 sp+16..28=red, green, blue, alpha
void gfx2d_fill_rect(uint8_t* rdram, kalvo_context* ctx) {
    colour_fill(rdram,
                rgba(kalvo::arg_u32(rdram, ctx, 4), kalvo::arg_u32(rdram, ctx, 5), kalvo::arg_u32(rdram, ctx, 6),
                     kalvo::arg_u32(rdram, ctx, 7)),
                S32(ctx->r4), S32(ctx->r5), S32(ctx->r6), S32(ctx->r7));
}

// util_free_at 0x00268EE0  a0=address of a handle word; the word is left as it is
void util_free_at(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t handle = read_u32(rdram, U32(ctx->r4));
    if (handle != 0) call(heap_free, rdram, ctx, {0, handle});
}

// util_vec2_from_shorts 0x0026A828  a0=out a1, a2=signed 16-bit values
void util_vec2_from_shorts(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t out = U32(ctx->r4);
    write_f32(rdram, out, CVT_S_W(static_cast<int16_t>(ctx->r5)));
    write_f32(rdram, out + 4, CVT_S_W(static_cast<int16_t>(ctx->r6)));
}

}  // namespace game

// The running sequence's screen overlays, drawn over each camera view by the
// view overlay pass: a flat rectangle over the view's viewport in the colour and
// opacity of the overlay track at the clock, and two black letterbox bars at the
// top and bottom of the screen that narrow the picture to the sequence's aspect.
// The bars grow during the ramp time before the camera window opens and shrink
// during the ramp time after it closes.
#include <bit>

#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "level_flow/sequence.h"
#include "math/math.h"
#include "rendering/display_list.h"
#include "rendering/rendering.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::set_result_f32;
using kalvo::set_result_u32;
using kalvo::write_f32;
using kalvo::write_u32;
using kalvo::write_u8;
using kernel::arg;
using kernel::call;
using namespace level_flow::seq;

// Game data: the interpolations' 1 (colour, the pass's alpha, the query's
// alpha), the byte scales of red, green, blue and alpha, the transparency's 1,
// and the letterbox's whole-bar factor, height factor, ramp time and the 1 of its
// lead-in and lead-out.
constexpr uint32_t colour_one = 0x800AA66C, pass_alpha_one = 0x800AA6BC, query_alpha_one = 0x800AA724;
constexpr uint32_t byte_scales[4] = {0x800AA6C0, 0x800AA6C8, 0x800AA6D0, 0x800AA6D8};
constexpr uint32_t transparency_one = 0x800AA6E0;
constexpr uint32_t bar_whole = 0x800AA67C, bar_factor = 0x800AA680, ramp_time = 0x800AA684;
constexpr uint32_t lead_in_one = 0x800AA688, lead_out_one = 0x800AA68C;

constexpr uint32_t view_width = 0x2A8, view_height = 0x2AC, view_x = 0x2B0, view_y = 0x2B4;
constexpr uint32_t alpha_of = 0x0C, time_of = 0x10;
constexpr int32_t bar_render_mode = 19, bar_combine_mode = 25;

uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }
float from_bits(uint32_t v) { return std::bit_cast<float>(v); }

// The console's float-to-unsigned conversion: values from 2^31 up lose 2^31
// first and get bit 31 back; out-of-range values give the indefinite word.
uint32_t to_unsigned(float v) {
    constexpr float top = 2147483648.0f;
    if (v >= top) return U32(TRUNC_W_S(v - top)) | 0x80000000u;
    return U32(TRUNC_W_S(v));
}

// The overlay keys around t: `after` the first key from 1 whose time is >= t,
// `before` the one in front of it and u the fraction between them; outside the
// keys the first or the last is taken whole.
struct Sample {
    uint32_t before, after;
    float u;
    bool whole;
};
Sample sample(uint8_t* rdram, uint32_t track, float t) {
    const uint32_t n = read_u32(rdram, track + 4), keys = track + 8;
    const uint32_t last = keys + overlay_key_size * (n - 1);
    if (t <= read_f32(rdram, keys + time_of)) return {keys, keys, 0.0f, true};
    if (t >= read_f32(rdram, last + time_of)) return {last, last, 0.0f, true};
    uint32_t k = keys + overlay_key_size;
    while (k < last && read_f32(rdram, k + time_of) < t) k += overlay_key_size;
    const uint32_t p = k - overlay_key_size;
    const float span = read_f32(rdram, k + time_of) - read_f32(rdram, p + time_of);
    return {p, k, span != 0.0f ? (t - read_f32(rdram, p + time_of)) / span : 0.0f, false};
}

// The overlay alpha of the loaded sequence at t, with `one` the interpolation's 1.
float alpha_at(uint8_t* rdram, kalvo_context* ctx, float t, uint32_t one) {
    const uint32_t track = call(levelflow_overlay_track, rdram, ctx, {});
    if (track == 0 || read_u32(rdram, track + 4) == 0) return 0.0f;
    const Sample s = sample(rdram, track, t);
    if (s.whole) return read_f32(rdram, s.before + alpha_of);
    return (read_f32(rdram, one) - s.u) * read_f32(rdram, s.before + alpha_of) +
           s.u * read_f32(rdram, s.after + alpha_of);
}

// The bar's y in 10.2 fixed point: a negative or unconvertible value is 0.
uint32_t fixed_y(int32_t v) { return v < 0 ? 0 : (U32(v) << 2) & 0xFFC; }
}  // namespace

// levelflow_overlay_colour_at 0x0028CE20  a0=out a1=time (float bits) -> v0=out:
// the overlay track's colour at the time, (0, 0, 0) for an empty track or none.
void levelflow_overlay_colour_at(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t out = arg(ctx, 0);
    const float t = from_bits(arg(ctx, 1));
    const uint32_t track = call(levelflow_overlay_track, rdram, ctx, {});
    for (uint32_t c = 0; c < 12; c += 4) write_f32(rdram, out + c, 0.0f);
    if (track != 0 && read_u32(rdram, track + 4) != 0) {
        const Sample s = sample(rdram, track, t);
        if (s.whole) {
            for (uint32_t c = 0; c < 12; c += 4) write_u32(rdram, out + c, read_u32(rdram, s.before + c));
        } else {
            const uint32_t sp = kalvo::open_frame(ctx, 0x30), scaled = sp + 0x18;
            call(vec3_scale, rdram, ctx, {out, s.before, bits(read_f32(rdram, colour_one) - s.u)});
            call(vec3_scale, rdram, ctx, {scaled, s.after, bits(s.u)});
            call(vec3_add, rdram, ctx, {out, out, scaled});
            kalvo::close_frame(ctx, 0x30);
        }
    }
    set_result_u32(ctx, out);
}

// levelflow_draw_letterbox 0x0028D248: the two black bars over the whole screen
// width, at the size the clock gives them.
void levelflow_draw_letterbox(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t lf = flow_record(rdram);
    if (lf == 0) return;
    const int32_t width = read_s32(rdram, kernel::frame::screen_width);
    const int32_t height = read_s32(rdram, kernel::frame::screen_height);
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const float whole_bar = read_f32(rdram, bar_factor) * (h - w / read_f32(rdram, lf + lf::letterbox_aspect));
    const float clock = read_f32(rdram, lf + lf::clock), ramp = read_f32(rdram, ramp_time);
    const float window_start = read_f32(rdram, lf + lf::window_start), window_end = read_f32(rdram, lf + lf::window_end);
    float f = read_f32(rdram, bar_whole);
    if (window_start > clock) {
        const float one = read_f32(rdram, lead_in_one), part = (window_start - clock) / ramp;
        f = one - (part < one ? part : one);
    }
    if (clock > window_end) {
        const float one = read_f32(rdram, lead_out_one), part = (clock - window_end) / ramp;
        f = one - (part < one ? part : one);
    }
    const float bar = f * whole_bar;

    dl::append(rdram, 0xE7000000, 0);
    dl::append(rdram, 0xE3000A01, 0);
    call(static_0_0020BC94, rdram, ctx, {U32(bar_render_mode)});
    call(func_0020B708, rdram, ctx, {U32(bar_combine_mode)});
    dl::append(rdram, 0xFA00FFFF, 0x000000FF);
    const uint32_t right = width < 0 ? 0 : (U32(width) & 0x3FF) << 14;
    dl::append(rdram, 0xF6000000 | right | fixed_y(TRUNC_W_S(bar)), 0);
    const float below = h - bar;
    dl::append(rdram, 0xF6000000 | right | fixed_y(height), (to_unsigned(below > 0.0f ? below : 0.0f) << 2) & 0xFFC);
}

// levelflow_draw_overlays 0x0028D4A0  a0=camera view: the overlay rectangle
// over the view's viewport and the letterbox, while a sequence runs; otherwise
// only the letterbox, and only when it is always shown.
void levelflow_draw_overlays(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t view = arg(ctx, 0), lf = flow_record(rdram);
    if (lf == 0 || read_u32(rdram, lf + lf::running) == 0) {
        if (read_u32(rdram, letterbox_always) != 0) call(levelflow_draw_letterbox, rdram, ctx, {});
        return;
    }
    const uint32_t x0 = to_unsigned(read_f32(rdram, view + view_x)), y0 = to_unsigned(read_f32(rdram, view + view_y));
    const uint32_t x1 = to_unsigned(static_cast<float>(x0) + read_f32(rdram, view + view_width));
    const uint32_t y1 = to_unsigned(static_cast<float>(y0) + read_f32(rdram, view + view_height));
    const float clock = read_f32(rdram, lf + lf::clock);

    const uint32_t sp = kalvo::open_frame(ctx, 0x30), colour = sp + 0x18, rgba = sp + 0x24;
    call(levelflow_overlay_colour_at, rdram, ctx, {colour, bits(clock)});
    const float alpha = alpha_at(rdram, ctx, clock, pass_alpha_one);
    const float values[4] = {read_f32(rdram, colour), read_f32(rdram, colour + 4), read_f32(rdram, colour + 8), alpha};
    for (uint32_t i = 0; i < 4; ++i)
        write_u8(rdram, rgba + i, static_cast<uint8_t>(to_unsigned(values[i] * read_f32(rdram, byte_scales[i]))));
    write_f32(rdram, overlay_transparency, read_f32(rdram, transparency_one) - alpha);
    kernel::call_stacked(gfx_draw_filled_rect, rdram, ctx, {kernel::game_state, rgba, x0, y0, x1, y1});
    kalvo::close_frame(ctx, 0x30);
    call(levelflow_draw_letterbox, rdram, ctx, {});
}

// levelflow_set_letterbox_always 0x0028E71C  a0=value -> v0=a0
void levelflow_set_letterbox_always(uint8_t* rdram, kalvo_context* ctx) {
    write_u32(rdram, letterbox_always, arg(ctx, 0));
    set_result_u32(ctx, arg(ctx, 0));
}

// levelflow_overlay_alpha_at 0x0028EBC0  f12=time -> f0=the overlay alpha of the
// loaded sequence at the time (0 for an empty track or none)
void levelflow_overlay_alpha_at(uint8_t* rdram, kalvo_context* ctx) {
    const float t = ctx->f12.fl;
    set_result_f32(ctx, alpha_at(rdram, ctx, t, query_alpha_one));
}

}  // namespace game

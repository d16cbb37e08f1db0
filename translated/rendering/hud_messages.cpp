// HUD message lines: short timed texts on a camera view (an item picked up, a
// trigger's message, a voice cue's caption). Each line is a hud_message record
// from the camera manager's pool of sixteen, linked into its view's list with the
// oldest at the head; posting takes a free record, or the posting view's oldest
// line when none is free. The 2D overlay pass draws every view's lines from the
// top down, fades them in, holds them and fades them out, and gives finished
// lines back to the pool.
#include "front_end/front_end.h"
#include "kernel/kernel.h"
#include "math/data.h"
#include "rendering/camera.h"
#include "rendering/data.h"
#include "rendering/rendering.h"
#include "sdk/sdk.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u32;
using kalvo::write_u8;
using namespace rendering_data;
using camera::call;
namespace cm = camera_manager_field;
namespace cv = camera_view_field;
namespace lf = list_field;

// hud_message, 36 bytes; linked through its first two words.
namespace hm {
constexpr uint32_t hold_timer = 0x08;
constexpr uint32_t hold_time = 0x0C;
constexpr uint32_t state = 0x10;
constexpr uint32_t alpha = 0x14;
constexpr uint32_t id = 0x18;  // key of a keyed line, number of a numbered one, else -1
constexpr uint32_t numbered = 0x1C;  // byte
constexpr uint32_t text = 0x20;
constexpr uint32_t size = 36;
}  // namespace hm

enum State : int32_t { done = 0, fading_in = 1, holding = 2, fading_out = 3 };

// Game-data floats: the hold time of a plain post and the factors of the given ones.
constexpr uint32_t k_post_hold_time = 0x800A96C8;
constexpr uint32_t k_timed_factor = 0x800A96D0;
constexpr uint32_t k_keyed_factor = 0x800A96D8;
constexpr uint32_t k_number_factor = 0x800A96E0;
// Heap tag of the line block (a name string of the game's data).
constexpr uint32_t k_message_tag = 0x800A9558;
constexpr uint32_t k_alloc_flags = 0x23;

// The overlay's text placement (game-data floats) and the numbered lines' format.
constexpr uint32_t k_default_view_x = 0x800A9670;
constexpr uint32_t k_single_view_x = 0x800A9674;
constexpr uint32_t k_multi_view_x = 0x800A9678;
constexpr uint32_t k_single_view_y = 0x800A967C;
constexpr uint32_t k_multi_view_y = 0x800A9680;
constexpr uint32_t k_multi_scale = 0x800A9684;
constexpr uint32_t k_line_spacing = 0x800A9688;
constexpr uint32_t k_number_format = 0x800A9668;

// Text words of the front end.
constexpr uint32_t k_text_font = 0x800E6F0C;
constexpr uint32_t k_text_state = 0x800E6EF0;
constexpr uint32_t k_text_align = 0x800E6F08;
constexpr uint32_t k_message_font = 2;
enum Align : uint32_t { align_left = 0, align_centre = 1, align_right = 2 };

// The overlay's frame: outgoing arguments, then a numbered line's printed text
// (64 bytes with its terminator), a copy of the line's text cut to what can show,
// and the work area sprintf prints into.
constexpr uint32_t k_line_buffer = 0x20;
constexpr uint32_t k_line_bytes = 64;
constexpr uint32_t k_text_copy = k_line_buffer + k_line_bytes;
constexpr uint32_t k_work = k_text_copy + k_line_bytes;
constexpr uint32_t k_work_bytes = 256;
constexpr uint32_t k_overlay_frame = k_work + k_work_bytes;

void write_s32(uint8_t* rdram, uint32_t address, int32_t v) { write_u32(rdram, address, static_cast<uint32_t>(v)); }

// A damaged list cannot hold the frame: no list walk goes past the pool's size
// many times over.
constexpr uint32_t k_walk_limit = 256;

void give_back(uint8_t* rdram, kalvo_context* ctx, uint32_t manager, uint32_t view, uint32_t line) {
    call(rdram, ctx, list_remove, {view + cv::messages, line});
    call(rdram, ctx, list_prepend, {manager + cm::free_messages, line});
}

// A line for `view`, cleared and at the tail of its list, or 0.
uint32_t take_line(uint8_t* rdram, kalvo_context* ctx, uint32_t manager, uint32_t view) {
    if (read_u8(rdram, view + cv::enabled) == 0) return 0;
    uint32_t from = manager + cm::free_messages;
    uint32_t line = read_u32(rdram, from + lf::head);
    if (line == 0) {
        from = view + cv::messages;
        line = read_u32(rdram, from + lf::head);
        if (line == 0) return 0;
    }
    call(rdram, ctx, hud_msg_clear, {line});
    call(rdram, ctx, list_remove, {from, line});
    call(rdram, ctx, list_append, {view + cv::messages, line});
    return line;
}

// hud_msg_post's set-up of a new line: fading in from alpha 0, no key.
uint32_t post(uint8_t* rdram, kalvo_context* ctx, uint32_t manager, uint32_t view, uint32_t text) {
    uint32_t line = take_line(rdram, ctx, manager, view);
    if (line == 0) return 0;
    write_s32(rdram, line + hm::state, fading_in);
    write_u8(rdram, line + hm::numbered, 0);
    write_u32(rdram, line + hm::text, text);
    write_s32(rdram, line + hm::alpha, 0);
    write_s32(rdram, line + hm::id, -1);
    write_f32(rdram, line + hm::hold_time, read_f32(rdram, k_post_hold_time));
    return line;
}

float arg_float(uint8_t* rdram, const kalvo_context* ctx, unsigned n) {
    return camera::from_bits(kalvo::arg_u32(rdram, ctx, n));
}

// Characters of the zero-terminated text at `text`, counting no further than `limit`.
uint32_t text_length(uint8_t* rdram, uint32_t text, uint32_t limit) {
    uint32_t n = 0;
    while (n < limit && read_u8(rdram, text + n) != 0) ++n;
    return n;
}

// The most characters the numbered-line format can print with a text of at most
// `text_max` characters and one word number, or k_unbounded when the format asks
// for more than those two arguments, for the number as a text, or for something
// whose length is not bounded here (a '*' field, a float, a pointer or count
// conversion).
constexpr uint32_t k_unbounded = 0xFFFFFFFF;
uint32_t printed_bound(uint8_t* rdram, uint32_t format, uint32_t text_max) {
    constexpr uint32_t k_format_limit = 128;
    uint32_t bound = 0, arguments = 0;
    for (uint32_t i = 0; i < k_format_limit; ++i) {
        uint8_t c = read_u8(rdram, format + i);
        if (c == 0) return bound;
        if (c != '%') {
            ++bound;
            continue;
        }
        uint32_t width = 0, precision = 0;
        bool in_precision = false;
        for (c = read_u8(rdram, format + ++i); c != 0; c = read_u8(rdram, format + ++i)) {
            if (c == '.') {
                in_precision = true;
            } else if (c >= '0' && c <= '9') {
                uint32_t& n = in_precision ? precision : width;
                if (n < 1000) n = n * 10 + (c - '0');
            } else if (c != '-' && c != '+' && c != ' ' && c != '#' && c != 'l' && c != 'h') {
                break;
            }
            if (i >= k_format_limit) return k_unbounded;
        }
        uint32_t field;
        switch (c) {
        case '%': field = 1; break;
        case 's':
            // Only the first argument is a text: a second '%s' would take the
            // number for an address.
            if (arguments != 0) return k_unbounded;
            field = text_max;
            break;
        case 'c': field = 1; break;
        case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': field = 24 + precision; break;
        default: return k_unbounded;
        }
        if (c != '%' && ++arguments > 2) return k_unbounded;
        bound += width > field ? width : field;
    }
    return k_unbounded;
}

// The text of a numbered line, printed into the 64-byte buffer at `buffer` and
// cut there: the format with the line's text and its number through the SDK's
// sprintf. sprintf prints into a work area of the frame and the buffer takes
// what fits; the text is passed as a copy cut to what can show, so no format and
// no text can make the print run past the frame. A format whose length cannot
// be bounded so prints nothing but the cut text.
void print_numbered(uint8_t* rdram, kalvo_context* ctx, uint32_t sp, uint32_t line) {
    uint32_t buffer = sp + k_line_buffer, copy = sp + k_text_copy, work = sp + k_work;
    uint32_t text = read_u32(rdram, line + hm::text);
    uint32_t n = text_length(rdram, text, k_line_bytes - 1);
    for (uint32_t i = 0; i < n; ++i) write_u8(rdram, copy + i, read_u8(rdram, text + i));
    write_u8(rdram, copy + n, 0);

    uint32_t source = copy;
    if (printed_bound(rdram, k_number_format, n) < k_work_bytes) {
        call(rdram, ctx, sprintf, {work, k_number_format, copy, read_u32(rdram, line + hm::id)});
        source = work;
    }
    uint32_t m = text_length(rdram, source, k_line_bytes - 1);
    for (uint32_t i = 0; i < m; ++i) write_u8(rdram, buffer + i, read_u8(rdram, source + i));
    write_u8(rdram, buffer + m, 0);
}

// One frame of a line's life: fade in over two frames, hold, fade out over two.
void step_line(uint8_t* rdram, uint32_t line) {
    int32_t alpha = read_s32(rdram, line + hm::alpha);
    switch (read_s32(rdram, line + hm::state)) {
    case fading_in:
        alpha += 128;
        if (alpha > 254) {
            alpha = 255;
            write_s32(rdram, line + hm::state, holding);
            write_f32(rdram, line + hm::hold_timer, read_f32(rdram, line + hm::hold_time));
        }
        break;
    case holding: {
        float timer = read_f32(rdram, line + hm::hold_timer) - read_f32(rdram, math_data::frame_time_factor);
        write_f32(rdram, line + hm::hold_timer, timer);
        alpha = 255;
        if (timer < 0.0f) write_s32(rdram, line + hm::state, fading_out);
        break;
    }
    case fading_out:
        alpha -= 128;
        if (alpha < 0) {
            alpha = 0;
            write_s32(rdram, line + hm::state, done);
        }
        break;
    default: break;
    }
    write_s32(rdram, line + hm::alpha, alpha);
}

}  // namespace

namespace camera {

void alloc_message_lines(uint8_t* rdram, kalvo_context* ctx, uint32_t manager, uint32_t n, const char* caller) {
    uint64_t wanted = uint64_t{n} * hm::size;
    if (wanted > 0xFFFFFFFFu) heap_exhausted(caller, "the camera message lines", 0xFFFFFFFFu);
    uint32_t bytes = static_cast<uint32_t>(wanted);
    write_u32(rdram, manager + cm::message_count, n);
    uint32_t handle = call_v0(rdram, ctx, heap_alloc_tagged, {0, bytes, k_alloc_flags, k_message_tag});
    if (handle == 0) heap_exhausted(caller, "the camera message lines", bytes);
    uint32_t lines = read_u32(rdram, handle);
    write_u32(rdram, manager + cm::message_block, handle);
    write_u32(rdram, manager + cm::message_lines, lines);
    for (uint32_t i = 0; i < bytes; i += 4) write_u32(rdram, lines + i, 0);
}

void free_message_lines(uint8_t* rdram, kalvo_context* ctx, uint32_t manager) {
    call(rdram, ctx, res_purge, {0});
    uint32_t handle = read_u32(rdram, manager + cm::message_block);
    if (handle == 0) return;
    call(rdram, ctx, heap_free, {0, handle});
    write_u32(rdram, manager + cm::message_block, 0);
    write_u32(rdram, manager + cm::message_lines, 0);
    write_u32(rdram, manager + cm::message_count, 0);
}

}  // namespace camera

// hud_msg_post 0x0025FA00  a0=camera_manager a1=camera_view a2=text -> v0=line or 0
void hud_msg_post(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, post(rdram, ctx, U32(ctx->r4), U32(ctx->r5), U32(ctx->r6)));
}

// hud_msg_post_timed 0x0025FADC  a0=camera_manager a1=camera_view a2=text a3=hold time (float)
// -> v0=line or 0
void hud_msg_post_timed(uint8_t* rdram, kalvo_context* ctx) {
    float t = arg_float(rdram, ctx, 3);
    uint32_t line = post(rdram, ctx, U32(ctx->r4), U32(ctx->r5), U32(ctx->r6));
    if (line != 0) write_f32(rdram, line + hm::hold_time, t * read_f32(rdram, k_timed_factor));
    kalvo::set_result_u32(ctx, line);
}

// hud_msg_post_keyed 0x0025FBDC  a0=camera_manager a1=camera_view a2=text a3=id
// sp+16=hold time (float) -> v0=line or 0. A line of that id already on the view
// is refreshed in place.
void hud_msg_post_keyed(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t manager = U32(ctx->r4), view = U32(ctx->r5), text = U32(ctx->r6);
    int32_t id = S32(ctx->r7);
    float t = arg_float(rdram, ctx, 4);

    uint32_t line = read_u32(rdram, view + cv::messages + lf::head);
    for (uint32_t walked = 0; line != 0 && walked < k_walk_limit; ++walked) {
        if (read_s32(rdram, line + hm::id) == id) break;
        line = read_u32(rdram, line + 4);
    }
    if (line != 0 && read_s32(rdram, line + hm::id) != id) line = 0;
    if (line == 0) line = post(rdram, ctx, manager, view, text);
    if (line != 0) {
        if (read_s32(rdram, line + hm::state) == holding)
            write_f32(rdram, line + hm::hold_timer, read_f32(rdram, line + hm::hold_time));
        write_u32(rdram, line + hm::text, text);
        write_s32(rdram, line + hm::id, id);
        write_f32(rdram, line + hm::hold_time, t * read_f32(rdram, k_keyed_factor));
    }
    kalvo::set_result_u32(ctx, line);
}

// hud_msg_post_number 0x0025FD24  a0=camera_manager a1=camera_view a2=format a3=number
// sp+16=hold time (float) -> v0=line or 0
void hud_msg_post_number(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t number = U32(ctx->r7);
    float t = arg_float(rdram, ctx, 4);
    uint32_t line = post(rdram, ctx, U32(ctx->r4), U32(ctx->r5), U32(ctx->r6));
    if (line != 0) {
        write_u8(rdram, line + hm::numbered, 1);
        write_u32(rdram, line + hm::id, number);
        write_f32(rdram, line + hm::hold_time, t * read_f32(rdram, k_number_factor));
    }
    kalvo::set_result_u32(ctx, line);
}

// hud_msg_take 0x0025FE50  a0=camera_manager a1=camera_view -> v0=line (not set up) or 0
void hud_msg_take(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, take_line(rdram, ctx, U32(ctx->r4), U32(ctx->r5)));
}

// hud_msg_release 0x0025FEF0  a0=camera_manager a1=camera_view a2=line
void hud_msg_release(uint8_t* rdram, kalvo_context* ctx) {
    give_back(rdram, ctx, U32(ctx->r4), U32(ctx->r5), U32(ctx->r6));
}

// hud_msg_clear 0x0025FF34  a0=line
void hud_msg_clear(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t line = U32(ctx->r4);
    write_s32(rdram, line + hm::state, done);
    write_s32(rdram, line + hm::id, 0);
}

// hud_msg_pool_alloc 0x002603B8  a0=camera_manager a1=number of lines. The records
// go on the free list in the manager's set-up, not here.
void hud_msg_pool_alloc(uint8_t* rdram, kalvo_context* ctx) {
    camera::alloc_message_lines(rdram, ctx, U32(ctx->r4), U32(ctx->r5), "hud_msg_pool_alloc");
}

// hud_msg_pool_free 0x00260488  a0=camera_manager
void hud_msg_pool_free(uint8_t* rdram, kalvo_context* ctx) { camera::free_message_lines(rdram, ctx, U32(ctx->r4)); }

// hud_draw_2d_overlay 0x0025ECD0  a0=camera_manager a1=camera_view
void hud_draw_2d_overlay(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t manager = U32(ctx->r4), view = U32(ctx->r5);
    uint32_t sp = kalvo::open_frame(ctx, k_overlay_frame);

    call(rdram, ctx, text_begin, {});
    write_u32(rdram, k_text_font, k_message_font);
    write_u32(rdram, k_text_state, 1);
    call(rdram, ctx, text_set_color, {200, 200, 0});

    bool multiplayer = read_u8(rdram, multiplayer_flag) != 0;
    float view_x = read_f32(rdram, view + cv::x), view_y = read_f32(rdram, view + cv::y);
    float scaled_w = read_f32(rdram, view + cv::scaled_width), scaled_h = read_f32(rdram, view + cv::scaled_height);
    float x;
    if (view == manager + cm::default_view) {
        write_u32(rdram, k_text_align, align_right);
        x = CVT_S_W(read_u32(rdram, screen_width)) - scaled_w * read_f32(rdram, k_default_view_x);
    } else if (multiplayer) {
        write_u32(rdram, k_text_align, align_centre);
        x = view_x + read_f32(rdram, view + cv::width) * read_f32(rdram, k_multi_view_x);
    } else {
        write_u32(rdram, k_text_align, align_left);
        x = view_x + scaled_w * read_f32(rdram, k_single_view_x);
    }
    float y = view_y + scaled_h * read_f32(rdram, multiplayer ? k_multi_view_y : k_single_view_y);
    float sx = scaled_w, sy = scaled_h;
    if (multiplayer) {
        float scale = read_f32(rdram, k_multi_scale);
        sx = scaled_w * scale;
        sy = scaled_h * scale;
    }
    ctx->f12.fl = sx;
    ctx->f14.fl = sy;
    text_set_scale(rdram, ctx);
    uint32_t text_x = U32(TRUNC_W_S(x));
    float spacing = read_f32(rdram, k_line_spacing);

    uint32_t line = read_u32(rdram, view + cv::messages + lf::head);
    for (uint32_t walked = 0; line != 0 && walked < k_walk_limit; ++walked) {
        uint32_t next = read_u32(rdram, line + 4);
        if (read_s32(rdram, line + hm::state) == done) {
            give_back(rdram, ctx, manager, view, line);
        } else {
            uint32_t text = read_u32(rdram, line + hm::text);
            if (read_u8(rdram, line + hm::numbered) != 0) {
                print_numbered(rdram, ctx, sp, line);
                text = sp + k_line_buffer;
            }
            call(rdram, ctx, text_draw_string,
                 {text, text_x, U32(TRUNC_W_S(y)), U32(read_s32(rdram, line + hm::alpha))});
            step_line(rdram, line);
            if (read_s32(rdram, line + hm::state) == done) give_back(rdram, ctx, manager, view, line);
        }
        y = y + sy * spacing;
        line = next;
    }

    kalvo::close_frame(ctx, k_overlay_frame);
}

}  // namespace game

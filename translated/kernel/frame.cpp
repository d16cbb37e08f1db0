// One game frame's display list and graphics task. Three frame records rotate,
// each drawing into its own frame buffer; the display lists alternate between two
// buffers by dl_parity. The frame render opens the list, lets the current mode
// draw, lays the fade rectangle over the picture, closes the list and hands the
// task to the scheduler, or, when the resource cache withdrew the frame's
// protection, returns the frame as done at once. Then it moves the mode fade.
#include "characters/characters.h"
#include "front_end/front_end.h"
#include "kernel/calls.h"
#include "kernel/fade.h"
#include "kernel/kernel.h"
#include "level_flow/level_flow.h"
#include "os/entry_points.h"
#include "rendering/display_list.h"
#include "rendering/rendering.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
using kernel::write_s16;
using dl::append;
namespace fr = kernel::frame_record;
namespace fm = kernel::frame;
namespace lp = kernel::loop;
namespace gs = kernel::state;
namespace st = kernel::sched_task;
namespace ot = kernel::os_task;

uint32_t current_record(uint8_t* rdram, uint32_t state) { return read_u32(rdram, state + gs::current_frame); }

// A signed coordinate as the rectangle commands take it: negative values give 0.
uint32_t non_negative(int32_t v) { return v < 0 ? 0u : static_cast<uint32_t>(v); }

// Full sync and end of list, then the list's length and retrace count into the record.
void close_list(uint8_t* rdram, uint32_t record) {
    append(rdram, 0xE9000000, 0);
    append(rdram, 0xDF000000, 0);
    write_u32(rdram, record + fr::dl_length, read_u32(rdram, fm::gfx_dl_ptr) - read_u32(rdram, record + fr::dl_start));
    write_u32(rdram, record + fr::retrace_count, read_u32(rdram, lp::retraces_per_frame));
}

// Submits the closed frame, or returns it as done when the resource cache says it
// must not be drawn; the current record then stays for the next frame.
void submit_or_return(uint8_t* rdram, kalvo_context* ctx, uint32_t state, uint32_t record) {
    if (call(res_frame_end, rdram, ctx, {0}) != 0) {
        call(gfx_submit_frame_tasks, rdram, ctx, {state, record});
    } else {
        call(vornic::osSendMesg_kalvo, rdram, ctx, {lp::main_queue, record + fr::done_message, kernel::os_mesg_block});
    }
}

// The frame's opening that the frame render and gfx_frame_open share.
void begin_list(uint8_t* rdram, kalvo_context* ctx, uint32_t state) {
    call(res_frame_begin, rdram, ctx, {0, read_u32(rdram, lp::dl_parity)});
    call(tex_invalidate_cache, rdram, ctx, {});
    call(gfx_invalidate_mode_cache, rdram, ctx, {});
    call(gfx_begin_frame, rdram, ctx, {state});
}

// The scissor's lower-right coordinate for a screen size: (size - 1) scaled, truncated, 12 bits.
uint32_t scissor_edge(int32_t size, float k) {
    const float edge = static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(size) - 1)) * k;
    return static_cast<uint32_t>(kalvo::checked_convert<int32_t, float>(edge)) & 0xFFF;
}

// A full-screen fill for the frames the video mode selection asked to clear.
void append_screen_clear(uint8_t* rdram) {
    const uint32_t lrx = non_negative(read_s32(rdram, fm::screen_width) - 1);
    const uint32_t lry = non_negative(read_s32(rdram, fm::screen_height) - 1);
    append(rdram, 0xE7000000, 0);
    append(rdram, 0xE3000A01, 0x00300000);
    append(rdram, 0xFCFFFFFF, 0xFFFE793C);
    append(rdram, 0xE200001C, 0);
    append(rdram, 0xF7000000, 0x00010001);
    append(rdram, 0xF6000000 | ((lrx << 14) & 0xFFC000) | ((lry & 0x3FF) << 2), 0);
}

// Alpha of the black fade rectangle for a fade level: opaque below 0, clear above
// the data's clear level, else the low byte of the complement of the scaled level.
uint32_t fade_alpha(uint8_t* rdram, float level, uint32_t constants) {
    if (level < 0.0f) return 255;
    if (level > read_f32(rdram, constants)) return 0;
    const int32_t scaled = kalvo::checked_convert<int32_t, float>(level * read_f32(rdram, constants + 4));
    return ~static_cast<uint32_t>(scaled) & 0xFF;
}
}  // namespace

void kernel::draw_fade_rectangle(uint8_t* rdram, kalvo_context* ctx, uint32_t state, uint32_t constants) {
    const uint32_t alpha = fade_alpha(rdram, read_f32(rdram, state + gs::fade_level), constants);
    // The colour's four bytes live in this routine's own stack frame, as on the console.
    const uint32_t colour = kalvo::open_frame(ctx, 8);
    write_u32(rdram, colour, alpha);  // r, g, b = 0
    kernel::call_stacked(gfx_draw_filled_rect, rdram, ctx,
                         {state, colour, 0, 0, read_u32(rdram, fm::screen_width), read_u32(rdram, fm::screen_height)});
    kalvo::close_frame(ctx, 8);
}

// Fade in to the data's end level; fade out until below the end threshold, then
// hand over to the switch pseudo-mode, which fades the new mode in.
void kernel::step_mode_fade(uint8_t* rdram, uint32_t state, uint32_t constants) {
    const float factor = read_f32(rdram, lp::frame_time_factor);
    const float speed = read_f32(rdram, constants);
    float level = read_f32(rdram, state + gs::fade_level);
    switch (kalvo::read_s16(rdram, state + gs::fade_state)) {
        case kernel::fade_in: {
            const float step =
                factor < read_f32(rdram, constants + 12) ? read_f32(rdram, constants + 16) : factor * speed;
            level = level + step;
            const float end = read_f32(rdram, constants + 20);
            if (level >= end) {
                level = end;
                write_s16(rdram, state + gs::fade_state, kernel::fade_none);
            }
            write_f32(rdram, state + gs::fade_level, level);
            break;
        }
        case kernel::fade_out:
            if (level > 0.0f) {
                level = level - speed * factor;
                if (level < 0.0f) level = 0.0f;
            } else {
                level = level - read_f32(rdram, constants + 4);
            }
            write_f32(rdram, state + gs::fade_level, level);
            if (level < read_f32(rdram, constants + 8)) {
                write_u32(rdram, state + gs::current_mode, kernel::mode_switch);
                write_f32(rdram, state + gs::fade_level, 0.0f);
                write_s16(rdram, state + gs::fade_state, kernel::fade_in);
            }
            break;
        default:
            break;
    }
}

// gfx_begin_frame 0x00206C30  a0=game_state: opens the current record's display
// list with the segment, the static set-up lists, the depth image, this parity's
// viewport and the scissor.
void gfx_begin_frame(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t state = arg(ctx, 0);
    write_u32(rdram, fm::gfx_dl_ptr, read_u32(rdram, current_record(rdram, state) + fr::dl_start));
    append(rdram, 0xDB060000, 0);
    append(rdram, 0xDE000000, fm::setup_list_a);
    append(rdram, 0xD9FFFFFF, 0x00800000);
    append(rdram, 0xDE000000, fm::setup_list_b);
    append(rdram, 0xFE000000, read_u32(rdram, fm::depth_image));

    const int32_t w = read_s32(rdram, fm::screen_width), h = read_s32(rdram, fm::screen_height);
    const uint32_t viewport = fm::viewports + 16 * (read_u32(rdram, lp::dl_parity) & 1);
    const int16_t sx = static_cast<int16_t>(2 * static_cast<uint32_t>(w));
    const int16_t sy = static_cast<int16_t>(2 * static_cast<uint32_t>(h));
    const int16_t words[8] = {sx, sy, 0x3FF, 0, sx, sy, 0, 0};
    for (uint32_t i = 0; i < 8; ++i) write_s16(rdram, viewport + 2 * i, words[i]);
    append(rdram, 0xDC080008, viewport);

    const float k = read_f32(rdram, fm::scissor_scale);
    append(rdram, 0xED000000, (scissor_edge(w, k) << 12) | scissor_edge(h, k));
}

// game_frame_render 0x00207948  a0=game_state: one frame (see the file's head).
void game_frame_render(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t state = arg(ctx, 0);
    begin_list(rdram, ctx, state);
    const uint32_t record = current_record(rdram, state);

    call(cam_update_all, rdram, ctx, {state + gs::camera_manager});
    call(caption_update_all, rdram, ctx, {lp::caption_records});
    call(game_update_controllers, rdram, ctx, {state});
    call(cont_track_paks, rdram, ctx, {});

    const uint32_t row = kernel::mode_row::table + kernel::mode_row::size * read_u32(rdram, state + gs::current_mode);
    const uint32_t draw = read_u32(rdram, row + kernel::mode_row::draw);
    if (draw != 0) call(kalvo::get_function(draw), rdram, ctx, {state});

    kernel::draw_fade_rectangle(rdram, ctx, state, fm::fade_clear_level);
    const uint32_t clears = read_u32(rdram, fm::video_clear_frames);
    if (clears != 0) {
        append_screen_clear(rdram);
        write_u32(rdram, fm::video_clear_frames, clears - 1);
    }
    close_list(rdram, record);
    write_u32(rdram, state + gs::frame_cleared, 0);
    submit_or_return(rdram, ctx, state, record);

    call(screen_fade_step, rdram, ctx, {state + gs::overlay});
    kernel::step_mode_fade(rdram, state, fm::fade_speed);
    call(levelflow_update, rdram, ctx, {});
}

// gfx_draw_filled_rect 0x002095C4  a0=game_state a1=colour bytes r, g, b, a a2=x0
// a3=y0 sp+0x10=x1 sp+0x14=y1: a filled rectangle in whole pixels; nothing when
// the colour is fully transparent.
void gfx_draw_filled_rect(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t colour = arg(ctx, 1);
    const uint32_t x0 = non_negative(kalvo::arg_s32(rdram, ctx, 2)), y0 = non_negative(kalvo::arg_s32(rdram, ctx, 3));
    const uint32_t x1 = non_negative(kalvo::arg_s32(rdram, ctx, 4)), y1 = non_negative(kalvo::arg_s32(rdram, ctx, 5));
    const uint32_t r = read_u8(rdram, colour), g = read_u8(rdram, colour + 1), b = read_u8(rdram, colour + 2),
                   a = read_u8(rdram, colour + 3);
    if (a == 0) return;
    append(rdram, 0xE7000000, 0);
    append(rdram, 0xE3000A01, 0);
    call(static_0_0020BC94, rdram, ctx, {fm::fill_render_mode});
    call(func_0020B708, rdram, ctx, {fm::fill_combine_mode});
    append(rdram, 0xFA00FFFF, r << 24 | g << 16 | b << 8 | a);
    append(rdram, 0xF6000000 | ((x1 << 14) & 0xFFC000) | ((y1 << 2) & 0xFFC),
           ((x0 << 14) & 0xFFC000) | ((y0 << 2) & 0xFFC));
}

// gfx_fill_rect_direct 0x00206A98  a0=game_state a1=ulx a2=lrx a3=uly sp+0x10=lry:
// clears a rectangle of the depth buffer by filling it as a colour image, then
// points the colour image back at the frame's buffer. Coordinates are whole
// pixels, 10 bits each.
void gfx_fill_rect_direct(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t state = arg(ctx, 0);
    const uint32_t ulx = arg(ctx, 1) & 0x3FF, lrx = arg(ctx, 2) & 0x3FF, uly = arg(ctx, 3) & 0x3FF;
    const uint32_t lry = kalvo::arg_u32(rdram, ctx, 4) & 0x3FF;
    const uint32_t image = 0xFF100000 | ((read_u32(rdram, fm::screen_width) - 1) & 0xFFF);
    append(rdram, 0xE7000000, 0);
    call(static_0_0020BC94, rdram, ctx, {fm::depth_fill_render_mode});
    append(rdram, image, read_u32(rdram, fm::depth_image));
    append(rdram, 0xE7000000, 0);
    append(rdram, 0xE3000A01, 0x00300000);
    append(rdram, 0xF7000000, 0xFFFCFFFC);
    append(rdram, 0xF6000000 | lrx << 14 | lry << 2, ulx << 14 | uly << 2);
    append(rdram, 0xE7000000, 0);
    append(rdram, image, read_u32(rdram, current_record(rdram, state) + fr::framebuffer));
    append(rdram, 0xE7000000, 0);
    append(rdram, 0xE3000A01, 0x00100000);
}

// gfx_frame_open 0x00209874: opens a frame outside the frame step (loading
// screens); the caller appends its own commands.
void gfx_frame_open(uint8_t* rdram, kalvo_context* ctx) { begin_list(rdram, ctx, kernel::game_state); }

// gfx_frame_close 0x002098B8: closes and submits the frame gfx_frame_open began;
// no fade, mode draw, controller or camera update.
void gfx_frame_close(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t record = current_record(rdram, kernel::game_state);
    close_list(rdram, record);
    submit_or_return(rdram, ctx, kernel::game_state, record);
}

// game_frames_init  a0=game_state: the three records' frame-done kinds and frame
// buffers, then the first current record.
void game_frames_init(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t state = arg(ctx, 0);
    for (uint32_t i = 0; i < fr::count; ++i) {
        const uint32_t record = state + fr::size * i;
        write_s16(rdram, record + fr::done_message, kernel::msg_kind_frame_done);
        write_u32(rdram, record + fr::framebuffer, read_u32(rdram, fm::framebuffers + 4 * i));
    }
    call(gfx_next_frame_record, rdram, ctx, {state});
}

// gfx_next_frame_record  a0=game_state: counts the frame, flips the parity and
// makes the next record of the rotation current with this parity's list buffer.
void gfx_next_frame_record(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t state = arg(ctx, 0);
    const uint32_t counter = read_u32(rdram, kernel::frame_counter) + 1;
    write_u32(rdram, kernel::frame_counter, counter);
    // The rotation has the three records of game_state; a record count outside 1
    // to 3 in the data is taken as 3 rather than selecting a record past them.
    uint32_t records = read_u32(rdram, kernel::pacing::frame_record_count);
    if (records == 0 || records > fr::count) records = fr::count;
    const uint32_t index = counter % records;
    write_u32(rdram, lp::mode_frame_counter, read_u32(rdram, lp::mode_frame_counter) + 1);
    const uint32_t parity = 1 - read_u32(rdram, lp::dl_parity);
    write_u32(rdram, lp::dl_parity, parity);
    const uint32_t record = state + fr::size * index;
    write_u32(rdram, state + gs::current_frame, record);
    write_u32(rdram, record + fr::dl_start, read_u32(rdram, parity == 1 ? fm::dl_buffer_1 : fm::dl_buffer_0));
    write_u32(rdram, record + fr::selected, 0);
}

// gfx_submit_frame_tasks  a0=game_state a1=frame record: fills the record's
// graphics task, submits it and selects the next record.
void gfx_submit_frame_tasks(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t state = arg(ctx, 0), record = arg(ctx, 1);
    const uint32_t output = read_u32(rdram, fm::rdp_output);
    const struct {
        uint32_t offset, value;
    } fields[] = {
        {st::next, 0},
        {st::flags, st::needs_rsp | st::needs_rdp | st::last_task},
        {st::framebuffer, read_u32(rdram, record + fr::framebuffer)},
        {st::type, st::type_graphics},
        {ot::flags, 0},
        {ot::ucode_boot, fm::ucode_boot},
        {ot::ucode_boot_size, fm::ucode_boot_size},
        {ot::ucode, fm::ucode},
        {ot::ucode_size, fm::ucode_size},
        {ot::ucode_data, fm::ucode_data},
        {ot::ucode_data_size, fm::ucode_data_size},
        {ot::dram_stack, 0},
        {ot::dram_stack_size, 0},
        {st::output_buffer, output},
        {st::output_buffer_end, output + read_u32(rdram, fm::rdp_output_length)},
        {ot::data, read_u32(rdram, record + fr::dl_start)},
        {ot::data_size, read_u32(rdram, record + fr::dl_length)},
        {ot::yield_data, fm::yield_buffer},
        {ot::yield_data_size, fm::yield_buffer_size},
        {st::reply_queue, lp::main_queue},
        {st::reply_message, record + fr::done_message},
    };
    for (const auto& f : fields) write_u32(rdram, record + f.offset, f.value);
    call(vornic::osWritebackDCacheAll_kalvo, rdram, ctx, {});
    call(sched_submit_task, rdram, ctx, {kernel::sched::record, record});
    call(gfx_next_frame_record, rdram, ctx, {state});
}

// gfx_init_quad_vertices: the four unit-quad vertices (x, y, z, s, t), white and opaque.
void gfx_init_quad_vertices(uint8_t* rdram, kalvo_context*) {
    const int16_t vertices[4][5] = {{-1, 0, 1, 0, 0}, {1, 0, 1, 1024, 0}, {1, 0, -1, 1024, 1024}, {-1, 0, -1, 0, 1024}};
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t v = fm::quad_vertices + 16 * i;
        const int16_t* x = vertices[i];
        const int16_t halves[6] = {x[0], x[1], x[2], 0, x[3], x[4]};
        for (uint32_t h = 0; h < 6; ++h) write_s16(rdram, v + 2 * h, halves[h]);
        write_u32(rdram, v + 12, 0xFFFFFFFF);
    }
}

}  // namespace game

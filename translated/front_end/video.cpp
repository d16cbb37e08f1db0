// The game's video mode and its buffers: the display configuration rows (a stock
// VI mode for row 0, a mode built by recentring and rescaling a stock one for the
// larger rows), the options menu's row cycling within a pixel budget that
// depends on the RAM size, the retrace check that applies a change while the
// picture is blanked, and the start-up allocation of the frame, depth,
// display-list, graphics-task and sound buffers.
#include "front_end/front_end.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "os/entry_points.h"
#include "rendering/rendering.h"
#include "sdk/sdk.h"

namespace game {

namespace {
using kalvo::read_s32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::write_u32;
using kernel::call;
using kernel::call_stacked;

constexpr uint32_t k_tv_type = 0x80000300;  // 0 PAL, 1 NTSC, 2 MPAL
constexpr uint32_t k_rows_ntsc = 0x800BD6D0, k_rows_pal = 0x800BD75C;
constexpr uint32_t k_count_ntsc = 0x800BD6C8, k_count_pal = 0x800BD6CC;
constexpr uint32_t k_row_bytes = 28;
namespace row {
constexpr uint32_t w = 0x00, h = 0x04, x = 0x08, y = 0x0C, p = 0x10, q = 0x14, aa = 0x18;
}
// The selected row: -1 until first used, then 0..3 (the name of the word comes
// from its other readers, which test it against 1).
constexpr uint32_t k_selected = 0x800BD6A8;
constexpr uint32_t k_applied = 0x800BD6AC;
constexpr uint32_t k_blank_countdown = 0x800BD6B0;
constexpr uint32_t k_screen_w = 0x800BD6A0, k_screen_h = 0x800BD6A4;
constexpr uint32_t k_aa_copies[] = {0x800BD6C0, 0x800BD6B8, 0x800BD6B4};
constexpr uint32_t k_aa_mode = 0x800BD6B8;
constexpr uint32_t k_stock_numbers = 0x800BD834;  // 3 x 8 words, the number in each word's low half
constexpr uint32_t k_vi_modes = 0x800B3590, k_vi_mode_bytes = 80;
constexpr uint32_t k_stock_in_use = 0x801033B0;  // s16
constexpr uint32_t k_custom_mode = 0x801033B8;
constexpr uint32_t k_default_view_viewports = 0x800CBF48;
constexpr uint32_t k_row_names[] = {0x800BD7F4, 0x800BD7FC, 0x800BD808, 0x800BD820};
constexpr uint32_t k_ram_size = 0x800E1AA8, k_heap_top = 0x800E1AAC;
constexpr uint32_t k_four_mb = 0x400000;

// VI mode record.
namespace vi {
constexpr uint32_t width = 0x08, h_start = 0x1C, x_scale = 0x20, field0 = 0x28, field1 = 0x3C;
constexpr uint32_t origin = 0x00, y_scale = 0x04, v_start = 0x08;
}  // namespace vi

// Special features.
constexpr uint32_t k_dither_on = 0x40, k_dither_off = 0x80, k_divot_off = 0x20, k_gamma_off = 0x2;

// Buffer globals and the blocks' sizes and tags.
constexpr uint32_t k_colour_buffers = 0x80103E0C, k_depth_buffer = 0x80103E30, k_dl_halves = 0x80103E38,
                   k_task_block = 0x80103E08, k_task_size = 0x80103E04, k_sound_block = 0x80103E00,
                   k_sound_size = 0x80103E34;
constexpr uint32_t k_small_frame_bytes = 614400, k_small_buffer = 153600;
constexpr uint32_t k_large_depth_bytes = 345600, k_large_colour_bytes = 1036800, k_large_buffer = 345600;
constexpr uint32_t k_dl_bytes = 0x40000, k_dl_half = 0x20000, k_task_bytes = 0xA000, k_sound_bytes = 0x21000;
constexpr uint32_t k_tag_small = 0x800BCA7C, k_tag_depth = 0x800BCA60, k_tag_colour = 0x800BCA6C,
                   k_tag_dl = 0x800BCA8C, k_tag_task = 0x800BCA9C, k_tag_sound = 0x800BCAA4;
constexpr uint32_t k_heap_flags = 35;
namespace rec {
constexpr uint32_t allocated = 0x00, dl = 0x04, task = 0x08, colour = 0x0C, depth = 0x10, sound = 0x14;
}

void ensure_selected(uint8_t* rdram) {
    if (read_s32(rdram, k_selected) == -1) write_u32(rdram, k_selected, read_u32(rdram, k_ram_size) == k_four_mb ? 0 : 1);
}

// The console's division of a begin/end span, guarded: a zero span (or the one
// quotient that overflows) keeps `fallback`.
uint32_t scale(int32_t size, int32_t shift, int32_t span, uint32_t fallback) {
    const int64_t num = static_cast<int32_t>(U32(size) << shift);
    if (span == 0) return fallback;
    const int64_t q = num / span;
    return q > INT32_MAX || q < INT32_MIN ? fallback : U32(static_cast<int32_t>(q));
}
uint32_t halves(int32_t begin, int32_t end) { return (U32(begin) << 16) | (U32(end) & 0xFFFF); }

struct Span {
    int32_t begin, end;
};
// The recentred span of a stock begin/end pair for a picture of `size` lines or
// pixels moved by `offset` and trimmed by `trim`.
Span recentre(uint32_t stock, int32_t size, int32_t offset, int32_t trim) {
    const int32_t b = static_cast<int16_t>(stock >> 16), e = static_cast<int16_t>(stock);
    const int32_t c = b + (e - b) / 2;
    return {c - offset - size / 2 + trim / 2, c - offset + size / 2 - 2 * trim};
}

uint32_t block_of(uint8_t* rdram, uint32_t handle) { return handle != 0 ? read_u32(rdram, handle) : 0; }

void free_buffers(uint8_t* rdram, kalvo_context* ctx, uint32_t record) {
    for (uint32_t off : {rec::dl, rec::task, rec::colour, rec::depth, rec::sound}) {
        const uint32_t w = read_u32(rdram, record + off);
        if (w != 0) call(heap_free, rdram, ctx, {0, w});
    }
    for (uint32_t off = 0; off < 24; off += 4) write_u32(rdram, record + off, 0);
}
}  // namespace

// video_select_mode 0x00400000  applies the selected row
void video_select_mode(uint8_t* rdram, kalvo_context* ctx) {
    ensure_selected(rdram);
    const uint32_t tv = read_u32(rdram, k_tv_type);
    uint32_t table;
    if (tv == 1 || tv == 2) table = k_rows_ntsc;
    else if (tv == 0) table = k_rows_pal;
    else return;
    const uint32_t r = table + k_row_bytes * read_u32(rdram, k_selected);
    const uint32_t aa = read_u32(rdram, r + row::aa);
    for (uint32_t a : k_aa_copies) write_u32(rdram, a, aa);
    write_u32(rdram, k_screen_w, read_u32(rdram, r + row::w));
    write_u32(rdram, k_screen_h, read_u32(rdram, r + row::h));
    call_stacked(video_set_mode, rdram, ctx,
                 {read_u32(rdram, r + row::w), read_u32(rdram, r + row::h), read_u32(rdram, r + row::x),
                  read_u32(rdram, r + row::y), read_u32(rdram, r + row::p), read_u32(rdram, r + row::q)});
    call(vornic::osViSetSpecialFeatures_kalvo, rdram, ctx, {aa != 0 ? k_dither_on : k_dither_off});
    call(vornic::osViSetSpecialFeatures_kalvo, rdram, ctx, {k_divot_off});
    call(vornic::osViSetSpecialFeatures_kalvo, rdram, ctx, {k_gamma_off});
}

// video_build_mode 0x00400160  a0=W a1=H a2=X a3=Y sp+16=P sp+20=Q
// The built ends never pass the stock ends; the scales come from the unclamped
// spans. A zero span keeps the stock scale word.
void video_build_mode(uint8_t* rdram, kalvo_context* ctx) {
    const int32_t w = S32(kernel::arg(ctx, 0)), h = S32(kernel::arg(ctx, 1)), x = S32(kernel::arg(ctx, 2)),
                  y = S32(kernel::arg(ctx, 3));
    const int32_t p = kalvo::arg_s32(rdram, ctx, 4), q = kalvo::arg_s32(rdram, ctx, 5);
    const uint32_t stock = k_vi_modes + k_vi_mode_bytes * read_u16(rdram, k_stock_in_use);
    const uint32_t m = k_custom_mode;
    call(memcpy, rdram, ctx, {m, stock, k_vi_mode_bytes});

    const uint32_t hs = read_u32(rdram, stock + vi::h_start);
    const Span hspan = recentre(hs, w, x, p);
    const int32_t he = static_cast<int16_t>(hs);
    write_u32(rdram, m + vi::x_scale, scale(w, 10, hspan.end - hspan.begin, read_u32(rdram, stock + vi::x_scale)));
    write_u32(rdram, m + vi::h_start, halves(hspan.begin, hspan.end > he ? he : hspan.end));

    const uint32_t stock_y = read_u32(rdram, stock + vi::field0 + vi::y_scale);
    const uint32_t vs0 = read_u32(rdram, stock + vi::field0 + vi::v_start);
    const Span v0 = recentre(vs0, h, y, q);
    const uint32_t ys = scale(h, 11, v0.end - v0.begin, stock_y);
    for (uint32_t field : {vi::field0, vi::field1}) {
        const uint32_t vs = read_u32(rdram, stock + field + vi::v_start);
        const Span v = recentre(vs, h, y, q);
        const int32_t ve = static_cast<int16_t>(vs);
        write_u32(rdram, m + field + vi::v_start, halves(v.begin, v.end - 3 < ve ? v.end - 3 : ve));
        write_u32(rdram, m + field + vi::y_scale, (stock_y & 0xFFFF0000u) | (ys & 0xFFFF));
    }
    write_u32(rdram, m + vi::field0 + vi::origin, 0);
    write_u32(rdram, m + vi::field1 + vi::origin, U32(w) * 2);
    write_u32(rdram, m + vi::width, U32(w));
    call(vornic::osViSetMode_kalvo, rdram, ctx, {m});
}

// video_cycle_row 0x00400444  the next row within the RAM's pixel budget
// With no rows nothing changes; when no row fits, the selected row stays.
void video_cycle_row(uint8_t* rdram, kalvo_context*) {
    const bool pal = read_u32(rdram, k_tv_type) == 0;
    const uint32_t table = pal ? k_rows_pal : k_rows_ntsc;
    const int32_t count = read_s32(rdram, pal ? k_count_pal : k_count_ntsc);
    if (count <= 0) return;
    const int64_t budget = read_u32(rdram, k_ram_size) == k_four_mb ? 76800 : 172800;
    int32_t selected = read_s32(rdram, k_selected);
    for (int32_t step = 0; step < count; ++step) {
        selected = static_cast<int32_t>((static_cast<int64_t>(selected) + 1) % count);
        if (selected < 0) selected += count;
        const uint32_t r = table + k_row_bytes * U32(selected);
        const int64_t pixels = static_cast<int64_t>(read_s32(rdram, r + row::w)) * read_s32(rdram, r + row::h);
        if (pixels <= budget) {
            write_u32(rdram, k_selected, U32(selected));
            break;
        }
    }
    write_u32(rdram, k_blank_countdown, 4);
}

// video_set_row 0x004005C4  a0=row: selected and applied at once
void video_set_row(uint8_t* rdram, kalvo_context* ctx) {
    write_u32(rdram, k_selected, kernel::arg(ctx, 0));
    call(video_select_mode, rdram, ctx, {});
}

// video_refresh_mode 0x004005E8  the retrace check
void video_refresh_mode(uint8_t* rdram, kalvo_context* ctx) {
    ensure_selected(rdram);
    const int32_t countdown = read_s32(rdram, k_blank_countdown);
    if ((countdown == 0 && read_s32(rdram, k_applied) != read_s32(rdram, k_selected)) || countdown == 1) {
        call(video_select_mode, rdram, ctx, {});
        write_u32(rdram, k_applied, read_u32(rdram, k_selected));
    }
}

// video_row_name 0x004006A4  -> v0=name text of the selected row
void video_row_name(uint8_t* rdram, kalvo_context* ctx) {
    const int32_t r = read_s32(rdram, k_selected);
    kalvo::set_result_u32(ctx, r >= 1 && r <= 3 ? k_row_names[r] : k_row_names[0]);
}

// video_set_mode 0x00400710  a0=W a1=H a2=X a3=Y sp+16=P sp+20=Q
void video_set_mode(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = kernel::arg(ctx, 0), h = kernel::arg(ctx, 1), x = kernel::arg(ctx, 2), y = kernel::arg(ctx, 3);
    const uint32_t p = kalvo::arg_u32(rdram, ctx, 4), q = kalvo::arg_u32(rdram, ctx, 5);
    const uint32_t tv = read_u32(rdram, k_tv_type);
    const uint32_t t = tv == 0 ? 1 : tv == 2 ? 2 : 0;
    const uint32_t k = (S32(w) > 320 ? 5 : 0) + (read_u32(rdram, k_aa_mode) != 0 ? 2 : 0);
    const uint16_t number = read_u16(rdram, k_stock_numbers + 2 + 32 * t + 4 * k);
    kalvo::write_u16(rdram, k_stock_in_use, number);
    if (read_s32(rdram, k_selected) != 0) call_stacked(video_build_mode, rdram, ctx, {w, h, x, y, p, q});
    else call(vornic::osViSetMode_kalvo, rdram, ctx, {k_vi_modes + k_vi_mode_bytes * number});
    call(cam_layout_viewports, rdram, ctx, {k_default_view_viewports});
}

// video_alloc_buffers 0x0040BF20  a0=video_buffer_record
// Up to 6 MB of RAM: four 320 x 240 buffers (three colour, one depth) in one
// block under the heap's top; more: three 480 x 360 colour buffers and a depth
// buffer in cleared blocks at fixed places below the top of RAM.
void video_alloc_buffers(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t record = kernel::arg(ctx, 0);
    free_buffers(rdram, ctx, record);
    const uint32_t ram = read_u32(rdram, k_ram_size);
    uint32_t colour[3], depth;
    if (ram <= 0x5FFFFF) {
        const uint32_t top = read_u32(rdram, k_heap_top);
        const uint32_t e = call(res_alloc_entry, rdram, ctx,
                                {0, top - k_small_frame_bytes, k_small_frame_bytes, k_tag_small});
        write_u32(rdram, record + rec::colour, e);
        write_u32(rdram, record + rec::depth, 0);
        const uint32_t b = block_of(rdram, e);
        for (uint32_t i = 0; i < 3; ++i) colour[i] = b + k_small_buffer * i;
        depth = b + 3 * k_small_buffer;
    } else {
        const uint32_t top = 0x80000000u + ram;
        const uint32_t de =
            call(res_alloc_entry, rdram, ctx, {0, top - 0x100000, k_large_depth_bytes, k_tag_depth});
        const uint32_t ce =
            call(res_alloc_entry, rdram, ctx, {0, top - 0x200000, k_large_colour_bytes, k_tag_colour});
        const uint32_t d = block_of(rdram, de), c = block_of(rdram, ce);
        // Without a block there is nothing to clear.
        if (d != 0) call(util_fill_bytes, rdram, ctx, {d, 0, k_large_depth_bytes});
        if (c != 0) call(util_fill_bytes, rdram, ctx, {c, 0, k_large_colour_bytes});
        write_u32(rdram, record + rec::depth, de);
        write_u32(rdram, record + rec::colour, ce);
        for (uint32_t i = 0; i < 3; ++i) colour[i] = c + k_large_buffer * i;
        depth = d;
    }
    const uint32_t dl = call(heap_alloc_tagged, rdram, ctx, {0, k_dl_bytes, k_heap_flags, k_tag_dl});
    write_u32(rdram, record + rec::dl, dl);
    const uint32_t task = call(heap_alloc_tagged, rdram, ctx, {0, k_task_bytes, k_heap_flags, k_tag_task});
    write_u32(rdram, record + rec::task, task);
    const uint32_t sound = call(heap_alloc_tagged, rdram, ctx, {0, k_sound_bytes, k_heap_flags, k_tag_sound});
    write_u32(rdram, record + rec::sound, sound);

    for (uint32_t i = 0; i < 3; ++i) write_u32(rdram, k_colour_buffers + 4 * i, colour[i]);
    write_u32(rdram, k_depth_buffer, depth);
    const uint32_t dl_block = block_of(rdram, dl);
    write_u32(rdram, k_dl_halves, dl_block);
    write_u32(rdram, k_dl_halves + 4, dl_block + k_dl_half);
    write_u32(rdram, k_task_block, block_of(rdram, task));
    write_u32(rdram, k_task_size, k_task_bytes);
    write_u32(rdram, k_sound_block, block_of(rdram, sound));
    write_u32(rdram, k_sound_size, k_sound_bytes);
    write_u32(rdram, record + rec::allocated, 1);
}

// fb_record_clear 0x0040C1E8  a0=video_buffer_record
void fb_record_clear(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t record = kernel::arg(ctx, 0);
    for (uint32_t off = 0; off < 24; off += 4) write_u32(rdram, record + off, 0);
}

// video_free_buffers 0x0040C204  a0=video_buffer_record
void video_free_buffers(uint8_t* rdram, kalvo_context* ctx) { free_buffers(rdram, ctx, kernel::arg(ctx, 0)); }

}  // namespace game

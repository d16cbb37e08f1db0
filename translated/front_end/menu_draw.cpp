// The standard drawing of a menu page: every visible item laid out by kind and
// font in the page's camera view, the panel with its background image and
// bevelled border around them, the pulsing highlight of the cursor item, and the
// text drawing the text items share. Everything fades with the page's delay and
// opening progress.
#include "front_end/draw2d.h"
#include "front_end/front_end.h"
#include "front_end/menu.h"
#include "sdk/sdk.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::read_u8;
inline void write_s32(uint8_t* rdram, uint32_t a, int32_t v) { kalvo::write_u32(rdram, a, U32(v)); }
using kalvo::write_u32;
using draw2d::trunc;
using namespace menu;

// The shadow byte at 0x14 and the three colour bytes from 0x15 to 0x17 fill the last word of the
// 24-byte record, so they are read one byte at a time.
constexpr uint32_t k_fonts = 0x800BD8A0, k_font_bytes = 24;
namespace font {
constexpr uint32_t number = 0x00, cell = 0x04, line = 0x08, scale_x = 0x0C, scale_y = 0x10, shadow = 0x14,
                   colour = 0x15;
}
// Eight entries of 16 bytes, one per bit of the top flag byte, with three floats read from each.
// They end at 0x800BBCF8, where the brightness constants begin.
constexpr uint32_t k_colour_table = 0x800BBC78;
constexpr uint32_t k_frame_counter = 0x800AB690;
constexpr uint32_t k_centre_fraction = 0x800BBD2C, k_panel_alpha = 0x800BBD30, k_pulse_freq = 0x800BBD40,
                   k_pulse_offset = 0x800BBD44, k_pulse_amp = 0x800BBD48, k_bright_cursor = 0x800BBCF8,
                   k_bright_selectable = 0x800BBCFC, k_bright_other = 0x800BBD00, k_text_alpha = 0x800BBD04;
constexpr uint32_t k_shadow_dx = 0x800C437C, k_shadow_dy = 0x800C4380;
constexpr int32_t k_panel_image = 50;

// Camera view fields.
namespace cv {
constexpr uint32_t scale_x = 0xB0, scale_y = 0xB4, vp_w = 0x2A8, vp_h = 0x2AC, vp_x = 0x2B0, vp_y = 0x2B4;
}

// menu_item_rect.
namespace rc {
constexpr uint32_t index = 0x00, width = 0x04, height = 0x08, left = 0x0C, right = 0x10, top = 0x14, bottom = 0x18;
constexpr uint32_t bytes = 28;
}  // namespace rc

// Host copy of a layout record. read_rect fills it by position, so the member order must stay that
// of the rc offsets.
struct Rect {
    int32_t index, width, height, left, right, top, bottom;
};
Rect read_rect(uint8_t* rdram, uint32_t a) {
    return {read_s32(rdram, a + rc::index), read_s32(rdram, a + rc::width),  read_s32(rdram, a + rc::height),
            read_s32(rdram, a + rc::left),  read_s32(rdram, a + rc::right), read_s32(rdram, a + rc::top),
            read_s32(rdram, a + rc::bottom)};
}
void write_rect(uint8_t* rdram, uint32_t a, const Rect& r) {
    write_s32(rdram, a + rc::index, r.index);
    write_s32(rdram, a + rc::width, r.width);
    write_s32(rdram, a + rc::height, r.height);
    write_s32(rdram, a + rc::left, r.left);
    write_s32(rdram, a + rc::right, r.right);
    write_s32(rdram, a + rc::top, r.top);
    write_s32(rdram, a + rc::bottom, r.bottom);
}
// Starts at width and so keeps the index word. With right and bottom at zero, the first item
// placed relative to a predecessor starts from the origin.
void clear_layout(uint8_t* rdram, uint32_t l) {
    for (uint32_t off = rc::width; off < rc::bytes; off += 4) write_u32(rdram, l + off, 0);
}

// The masked bits must equal one of the three values exactly; none, or a combination, selects
// record 0. For example 0x80 gives choice 2, the record at k_fonts + 48.
uint32_t font_record(uint32_t flags) {
    const uint32_t choice = (flags & f_fonts) == 0x40 ? 1 : (flags & f_fonts) == 0x80 ? 2 : (flags & f_fonts) == 0x100 ? 3 : 0;
    return k_fonts + k_font_bytes * choice;
}
// A font number outside 0 to 3 leaves the current text font as it was.
void make_current(uint8_t* rdram, uint32_t fr) {
    const int32_t n = read_s32(rdram, fr + font::number);
    if (n >= 0 && n <= 3) write_s32(rdram, draw2d::text_font, n);
}
int32_t string_width(uint8_t* rdram, kalvo_context* ctx, uint32_t text) {
    return S32(call(func_002662B8, rdram, ctx, {text}));
}
// Both factors scale the result, so a page with either one at zero draws with zero alpha.
float fade(uint8_t* rdram, uint32_t page) {
    return read_f32(rdram, page + pg::delay) * read_f32(rdram, page + pg::progress);
}
// Values from 2^31 up do not fit a signed conversion, so 2^31 is taken off first and put back as
// the top bit: 3000000000 becomes 852516352, then 3000000000 again. Smaller values take the signed
// path.
uint32_t to_unsigned(float v) {
    constexpr float k_top = 2147483648.0f;
    if (v >= k_top) return U32(trunc(v - k_top)) | 0x80000000u;
    return U32(trunc(v));
}

// A fill-rectangle coordinate: negatives are written as 0.
uint32_t coord(int32_t v) { return U32(v < 0 ? 0 : v); }
// The first word carries the lower right corner and the second the upper left, in quarter pixels:
// x is shifted by 2 for the fraction and by 12 for its field, hence 14. The masks keep ten bits of
// whole pixels, so 1024 would wrap to 0.
void fill(uint8_t* rdram, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    draw2d::append(rdram, 0xF6000000u | ((coord(x1) << 14) & 0xFFC000) | ((coord(y1) << 2) & 0xFFC),
                   ((coord(x0) << 14) & 0xFFC000) | ((coord(y0) << 2) & 0xFFC));
}

// The four-pixel bevelled border of the panel.
void draw_border(uint8_t* rdram, const Rect& p, uint32_t alpha) {
    // Top, right, bottom and left edge in drawing order, each in its own shade.
    struct Edge {
        uint32_t rgb;
        int kind;
    } edges[] = {{0xBCAE96, 0}, {0xA48F74, 1}, {0x4F3B39, 2}, {0x372521, 3}};
    for (const Edge& e : edges) {
        // The RDP needs a pipe sync before the primitive colour changes, or rectangles still being
        // drawn could take the new colour.
        draw2d::append(rdram, draw2d::pipe_sync, 0);
        // Set primitive colour, with red, green and blue in the upper 24 bits and alpha in the low
        // byte: 0xBCAE96 at alpha 128 becomes 0xBCAE9680.
        draw2d::append(rdram, 0xFA00FFFF, (e.rgb << 8) | (alpha & 0xFF));
        // Successive lines move outward from 8 pixels off the panel. With p.left at 40, the left
        // edge starts at x = 32, 31, 30 and 29.
        for (int32_t i = 0; i < 4; ++i) {
            switch (e.kind) {
                case 0: fill(rdram, p.left - 8 - i, p.top - 8 - i, p.right + 8 + i, p.top - 7 - i); break;
                case 1: fill(rdram, p.right + 8 + i, p.top - 8 - i, p.right + 9 + i, p.bottom + 9 + i); break;
                case 2: fill(rdram, p.left - 8 - i, p.bottom + 8 + i, p.right + 8 + i, p.bottom + 9 + i); break;
                default: fill(rdram, p.left - 8 - i, p.top - 8 - i, p.left - 7 - i, p.bottom + 8 + i); break;
            }
        }
    }
}
}  // namespace

// menu_item_layout 0x004011C4  a0=item a1=layout record (keeps the previous item's values) a2=page
void menu_item_layout(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t it = kernel::arg(ctx, 0), l = kernel::arg(ctx, 1), page = kernel::arg(ctx, 2);
    const uint32_t view = read_u32(rdram, page + pg::view);
    const float sx = read_f32(rdram, view + cv::scale_x), sy = read_f32(rdram, view + cv::scale_y);
    const uint32_t flags = read_u32(rdram, it + item::flags), data = read_u32(rdram, it + item::data);
    const uint32_t fr = font_record(flags);
    // The record still describes the previously laid out item; its right and bottom edges are
    // needed below, before they are overwritten.
    Rect r = read_rect(rdram, l);
    // A kind without a case below keeps this size of one unit by one.
    int32_t w = 1, h = 1;
    switch (read_s16(rdram, it + item::kind)) {
        case 0:
            make_current(rdram, fr);
            w = string_width(rdram, ctx, data);
            h = read_s32(rdram, fr + font::line);
            break;
        case 1:
            make_current(rdram, fr);
            w = read_s32(rdram, data);
            h = read_s32(rdram, fr + font::line);
            break;
        case 2:
            // The query leaves the record's size as it was for a missing image.
            call(sprite_get_size, rdram, ctx, {read_u32(rdram, data), 0, l + rc::width, l + rc::height});
            w = read_s32(rdram, l + rc::width);
            h = read_s32(rdram, l + rc::height);
            break;
        case 3:
            w = r.width;
            h = r.height;
            break;
        case kind_actor:
            w = read_s32(rdram, data + 0x24);
            h = read_s32(rdram, data + 0x28);
            break;
        case kind_prop:
            w = read_s32(rdram, data + 0x1C);
            h = read_s32(rdram, data + 0x20);
            break;
        case 6:
            // A character item takes the font's fixed cell width, so no string is measured and the
            // current font is not touched.
            w = read_s32(rdram, fr + font::cell);
            h = read_s32(rdram, fr + font::line);
            break;
        case 7:
            make_current(rdram, fr);
            // Formats the value afresh through its getter, so the measured width follows the
            // present value. The text sits in a buffer that the next menu_value_text call
            // overwrites.
            w = string_width(rdram, ctx, call(menu_value_text, rdram, ctx, {it}));
            h = read_s32(rdram, fr + font::line);
            break;
        default:
            break;
    }
    r.width = trunc(CVT_S_W(w) * sx);
    r.height = trunc(CVT_S_W(h) * sy);
    const float x = CVT_S_W(read_s16(rdram, it + item::x)) * sx, y = CVT_S_W(read_s16(rdram, it + item::y)) * sy;
    // f_x_same wins over f_x_after and ignores the item's own x. Otherwise x counts from the
    // previous right edge or from zero: at scale 1, x = 10 after a right edge of 100 gives 110.
    // r.right must not be updated before this line.
    if ((flags & f_x_same) == 0) r.left = (flags & f_x_after) != 0 ? trunc(CVT_S_W(r.right) + x) : trunc(x);
    r.right = r.left + r.width;
    // The same rule downwards, with the previous bottom edge: y = 6 after a bottom of 40 gives 46
    // at scale 1.
    if ((flags & f_y_same) == 0) r.top = (flags & f_y_after) != 0 ? trunc(CVT_S_W(r.bottom) + y) : trunc(y);
    r.bottom = r.top + r.height;
    write_rect(rdram, l, r);
}

// menu_page_draw 0x004027A0  a0=page a1=list
// The panel's height is the largest item bottom: items laid out from y = 0 are
// framed exactly. The panel and the highlight change the RDP mode outside the
// draw-mode cache, so each resets it.
void menu_page_draw(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t page = kernel::arg(ctx, 0), list = kernel::arg(ctx, 1);
    const uint32_t view = list - lst::view_offset;
    const gpr saved_sp = ctx->r29;
    // The records live on the console stack because the callees take their addresses. The 112
    // bytes hold 16 for the callees' argument area, three 28-byte rectangles and two size words,
    // 108 in all, rounded up to keep the stack aligned to 8. Both exits must restore r29.
    const uint32_t frame = U32(saved_sp) - 112;
    ctx->r29 = kernel::sign_extend(frame);
    const uint32_t l = frame + 16, rr = l + rc::bytes, pr = rr + rc::bytes, size_w = pr + rc::bytes, size_h = size_w + 4;
    const int32_t n = read_s32(rdram, page + pg::count);
    const float sx = read_f32(rdram, view + cv::scale_x), sy = read_f32(rdram, view + cv::scale_y);

    // These seeds survive when no item is visible; the width is then -1024 - 1024 = -2048 and the
    // routine leaves before drawing anything.
    int32_t min_x = 1024, max_right = -1024, max_bottom = -1024;
    clear_layout(rdram, l);
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t it = item_at(rdram, page, i);
        // A hidden item does not touch the layout record, so the next visible one is placed
        // relative to the last visible one. The drawing pass must skip the same items to get the
        // same positions.
        if ((read_u32(rdram, it + item::flags) & f_visible) == 0) continue;
        call(menu_item_layout, rdram, ctx, {it, l, page});
        const Rect r = read_rect(rdram, l);
        min_x = r.left < min_x ? r.left : min_x;
        max_right = r.right > max_right ? r.right : max_right;
        max_bottom = r.bottom > max_bottom ? r.bottom : max_bottom;
    }
    const int32_t width = max_right - min_x, height = max_bottom;
    if (width < 0 || max_bottom < 0) {
        ctx->r29 = saved_sp;
        return;
    }
    const float centre = read_f32(rdram, k_centre_fraction);
    // The page offset is scaled by the view, the viewport values are not. If the fraction were
    // 0.5, a viewport 320 wide at 0 with page x = 10 and scale 1 would put the centre at 170.
    const float cx = read_f32(rdram, view + cv::vp_w) * centre + read_f32(rdram, view + cv::vp_x) +
                     CVT_S_W(read_s16(rdram, page + pg::x)) * sx;
    const float cy = read_f32(rdram, view + cv::vp_h) * centre + read_f32(rdram, view + cv::vp_y) +
                     CVT_S_W(read_s16(rdram, page + pg::y)) * sy;
    // Halving is in integers, so an odd size loses a pixel between the edges: width 101 around 160
    // spans 110 to 210, while p.width stays 101.
    Rect p{0, width, height, trunc(cx - CVT_S_W(width / 2)), trunc(cx + CVT_S_W(width / 2)),
           trunc(cy - CVT_S_W(height / 2)), trunc(cy + CVT_S_W(height / 2))};
    write_rect(rdram, pr, p);
    const float f = fade(rdram, page);

    if ((read_u32(rdram, page + pg::flags) & pg::flag_panel) != 0) {
        call(gfx2d_begin_fill, rdram, ctx, {});
        const int32_t a = trunc(f * read_f32(rdram, k_panel_alpha));
        call(sprite_begin, rdram, ctx, {U32(a)});
        // The size query does not write for a missing image, so the words are zeroed first. A zero
        // size then skips the sprite and the division by it, but the border is still drawn.
        write_u32(rdram, size_w, 0);
        write_u32(rdram, size_h, 0);
        call(sprite_get_size, rdram, ctx, {k_panel_image, 0, size_w, size_h});
        const int32_t w = read_s32(rdram, size_w), h = read_s32(rdram, size_h);
        if (w != 0 && h != 0) {
            // The image reaches 8 pixels past the panel on all sides, up to where the border
            // starts. A panel 200 wide with an image 64 wide is stretched by 216 / 64 = 3.375.
            call_stacked(sprite_draw, rdram, ctx,
                         {k_panel_image, 0, U32(static_cast<int16_t>(p.left - 8)), U32(static_cast<int16_t>(p.top - 8)),
                          draw2d::bits(CVT_S_W(p.right - p.left + 16) / CVT_S_W(w)),
                          draw2d::bits(CVT_S_W(p.bottom - p.top + 16) / CVT_S_W(h)), 0});
        }
        // The sprite set-up replaced the first fill set-up, so it is made again for the border's
        // rectangles.
        call(gfx2d_begin_fill, rdram, ctx, {});
        draw_border(rdram, p, U32(a));
    }

    // The second pass must start from the same cleared record as the first, or relative items
    // would move away from the measured panel.
    clear_layout(rdram, l);
    // Matches neither the fonts 0 to 3 nor the 4 of image items, so the first of them sets up its
    // own drawing mode.
    write_s32(rdram, draw_mode_cache, -1);
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t it = item_at(rdram, page, i);
        const uint32_t flags = read_u32(rdram, it + item::flags);
        if ((flags & f_visible) == 0) continue;
        write_s32(rdram, l + rc::index, i);
        call(menu_item_layout, rdram, ctx, {it, l, page});
        const Rect lr = read_rect(rdram, l);
        // Layout positions are relative to the panel's corner. The shifted copy goes to a separate
        // record, since the next item's layout still needs the unshifted one.
        Rect r{i, lr.width, lr.height, p.left + lr.left, p.left + lr.right, p.top + lr.top, p.top + lr.bottom};
        // The placement flags are tried in turn and a later one overrides an earlier one: centre,
        // left, right, own place. The first three change only the horizontal edges. Centring width
        // 51 on 160 gives 135 to 186.
        if ((flags & f_centre) != 0) {
            r.left = trunc(cx - CVT_S_W(lr.width / 2));
            r.right = r.left + lr.width;
        }
        if ((flags & f_left) != 0) {
            r.left = p.left;
            r.right = p.left + lr.width;
        }
        if ((flags & f_right) != 0) {
            r.left = p.right - lr.width;
            r.right = p.right;
        }
        // Takes the layout position as it is, without the panel's offset, in both directions.
        if ((flags & f_own_place) != 0) {
            r.left = lr.left;
            r.top = lr.top;
            r.right = lr.left + lr.width;
            r.bottom = lr.top + lr.height;
        }
        write_rect(rdram, rr, r);
        // The highlight goes down before the item's own draw callback, so the item appears on top
        // of it.
        if (i == read_s16(rdram, page + pg::cursor)) {
            call(gfx2d_begin_fill, rdram, ctx, {});
            const uint32_t frames = read_u32(rdram, k_frame_counter) * 10;
            // sinf takes its argument in f12 and returns in f0, so the integer argument list is
            // empty.
            ctx->f12.fl = static_cast<float>(static_cast<double>(frames)) * read_f32(rdram, k_pulse_freq);
            call(sinf, rdram, ctx, {});
            const float s = ctx->f0.fl;
            const float amp = read_f32(rdram, k_pulse_amp);
            // The sine swings the alpha around a middle value. With an offset of 0 and an
            // amplitude of 50 it runs from 0 to 100 on a fully open page. Only the low byte is
            // kept, so 300 would come out as 44.
            const uint32_t alpha = to_unsigned(((s + read_f32(rdram, k_pulse_offset)) * amp + amp) * read_f32(rdram, page + pg::delay) *
                                         read_f32(rdram, page + pg::progress)) &
                                  0xFF;
            // f_highlight overrides f_no_highlight. The cache is reset below even when no box is
            // drawn, because the fill set-up has already run.
            if ((flags & f_no_highlight) == 0 || (flags & f_highlight) != 0)
                call_stacked(gfx2d_bevel_box, rdram, ctx,
                             {U32(r.left - 4), U32(r.top), U32(r.right + 4), U32(r.bottom), 0, 0, 255, 0, 10, alpha});
            write_s32(rdram, draw_mode_cache, -1);
        }
        // The callback comes from the item's template. Both rectangles lie in this frame, so their
        // addresses must not be kept after the call.
        call_at(read_u32(rdram, read_u32(rdram, it + item::tmpl) + it::draw), rdram, ctx, {it, rr, pr, page});
    }
    ctx->r29 = saved_sp;
}

// menu_item_draw_text 0x00401548  a0=item a1=item rectangle a3=page sp+16=string
void menu_item_draw_text(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t it = kernel::arg(ctx, 0), r = kernel::arg(ctx, 1), page = kernel::arg(ctx, 3);
    const uint32_t text = kalvo::arg_u32(rdram, ctx, 4);
    const uint32_t flags = read_u32(rdram, it + item::flags);
    const uint32_t fr = font_record(flags);
    const int32_t number = read_s32(rdram, fr + font::number);
    // A run of items in one font sets up text drawing once; a different font, an image item or the
    // highlight in between changes the cached number and forces a new set-up.
    if (read_s32(rdram, draw_mode_cache) != number) {
        call(text_begin, rdram, ctx, {});
        make_current(rdram, fr);
        write_s32(rdram, draw_mode_cache, number);
    }
    // The cursor test comes first, so the cursor item gets the cursor brightness whether it is
    // selectable or not.
    const float b = read_s16(rdram, page + pg::cursor) == read_s32(rdram, r + rc::index) ? read_f32(rdram, k_bright_cursor)
                    : (flags & f_selectable) != 0                                      ? read_f32(rdram, k_bright_selectable)
                                                                                       : read_f32(rdram, k_bright_other);
    const uint32_t code = flags >> 24;
    float c[3];
    // Exactly one bit in the top flag byte picks a table colour: 0x04 has its bit at position 2,
    // so the entry lies 32 bytes in. With no bit or several, the font's own colour is used.
    if (code != 0 && (code & (code - 1)) == 0) {
        const uint32_t entry = k_colour_table + 16 * U32(__builtin_ctz(code));
        for (uint32_t k = 0; k < 3; ++k) c[k] = read_f32(rdram, entry + 4 * k);
    } else {
        for (uint32_t k = 0; k < 3; ++k) c[k] = CVT_S_W(read_u8(rdram, fr + font::colour + k));
    }
    uint32_t rgb[3];
    for (uint32_t k = 0; k < 3; ++k) {
        // Brightness may exceed 1, so the product is capped: 200 at 1.5 gives 300, stored as 255.
        const int32_t v = trunc(c[k] * b);
        rgb[k] = U32(v > 255 ? 255 : v);
    }
    call(text_set_color, rdram, ctx, {rgb[0], rgb[1], rgb[2]});
    // One byte serves as both shadow offsets and as the text shadow setting. It is written for
    // each string, so the previous font's shadow does not carry over.
    const uint32_t shadow = read_u8(rdram, fr + font::shadow);
    write_u32(rdram, k_shadow_dx, shadow);
    write_u32(rdram, k_shadow_dy, shadow);
    write_u32(rdram, draw2d::text_shadow, shadow);
    const uint32_t view = read_u32(rdram, page + pg::view);
    ctx->f12.fl = read_f32(rdram, fr + font::scale_x) * read_f32(rdram, view + cv::scale_x);
    ctx->f14.fl = read_f32(rdram, fr + font::scale_y) * read_f32(rdram, view + cv::scale_y);
    call(text_set_scale, rdram, ctx, {});
    // menu_draw_label_value_item leaves the alignment at 2 after its second string, so it must be
    // put back to 0 here for the left edge to be the start of the text.
    write_u32(rdram, draw2d::text_align, 0);
    const float d = read_f32(rdram, page + pg::delay), p = read_f32(rdram, page + pg::progress);
    call(text_draw_string, rdram, ctx,
         {text, U32(read_s32(rdram, r + rc::left)), U32(read_s32(rdram, r + rc::top)),
          U32(trunc(d * (read_f32(rdram, k_text_alpha) * p)))});
}

}  // namespace game

// The story text screen: pages of centred lines over a full-screen image, each
// fading in, holding for its time and fading out; a black veil over the image
// that clears once a marked line's page begins; the title after the last page.
#include "front_end/draw2d.h"
#include "front_end/front_end.h"
#include "kernel/kernel.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u32;
using draw2d::bits;
using draw2d::trunc;
using kernel::call;
using kernel::call_stacked;

// The script is a flat array of 20-byte records. Consecutive records form a page, closed by a
// terminator record that is not itself drawn, and the next page starts right after it.
constexpr uint32_t k_script = 0x800C0E88, k_record_bytes = 20;
namespace rec {
// In a terminator, step holds the page's hold time instead of a line height.
constexpr uint32_t flags = 0x0, step = 0x4, scale = 0x8, colour = 0xC, text = 0x10;
}
constexpr uint32_t f_terminator = 0x2, f_end = 0x1, f_veil = 0x10, f_font_kind = 0xC;
constexpr uint32_t kind_small = 4, kind_large = 8;
// A page whose terminator does not come within this many records ends there.
constexpr uint32_t k_page_limit = 256;

// story_init must set this state before story_step advances it and story_draw reads it.
constexpr uint32_t k_page = 0x801040A8, k_fade = 0x801040AC, k_finished = 0x801040B0, k_hold = 0x801040B4,
                   k_veil = 0x801040B8, k_veil_fading = 0x801040BC, k_phase = 0x801040C0;
constexpr int32_t phase_hold = 0, phase_in = 1, phase_out = 2;
constexpr int32_t k_veil_start = 180, k_veil_step = 8;

constexpr uint32_t k_fade_in = 0x800BD63C, k_fade_full = 0x800BD640, k_fade_out = 0x800BD644,
                   k_scaled_gap = 0x800BD648, k_small_scale = 0x800BD64C, k_text_alpha = 0x800BD654;
constexpr uint32_t k_colours = 0x800BCDD8, k_colour_bytes = 16, k_colour_rows = 11;
constexpr uint32_t k_frame_time = 0x800AB698;
constexpr uint32_t k_game_state = 0x800C2760;
constexpr uint32_t k_screen_w = 0x800BD6A0, k_screen_h = 0x800BD6A4;
// The default view's 2D scale is the screen's.
constexpr uint32_t k_screen_view = 0x800CBF88, k_scale_x = k_screen_view + 0xB0, k_scale_y = k_screen_view + 0xB4;
constexpr int32_t k_image = 1030;

uint32_t flags_of(uint8_t* rdram, uint32_t r) { return read_u32(rdram, r + rec::flags); }

// Returns the record that closes the page. If the first record is already a terminator, the result
// equals page, so loops up to it run zero times and the page shows no text but still holds. At the
// limit it returns page + 5120 bytes, and callers treat that record as the terminator.
uint32_t terminator_of(uint8_t* rdram, uint32_t page) {
    uint32_t r = page;
    for (uint32_t i = 0; i < k_page_limit && (flags_of(rdram, r) & f_terminator) == 0; ++i) r += k_record_bytes;
    return r;
}

// Both bits must be looked at together: kinds 0 and 0xC are unscaled, so testing for any set bit
// would wrongly include 0xC.
bool scaled(uint32_t flags) {
    const uint32_t kind = flags & f_font_kind;
    return kind == kind_small || kind == kind_large;
}

// A line's height on the screen.
float line_step(uint8_t* rdram, uint32_t r, float ys) {
    float h = read_f32(rdram, r + rec::step) * ys;
    if (scaled(flags_of(rdram, r))) h += read_f32(rdram, k_scaled_gap) * ys;
    return h;
}

// The fade level is not reset here; story_step calls this only after the fade-out has brought it
// to 0.
void begin_page(uint8_t* rdram, uint32_t page) {
    const uint32_t end = terminator_of(rdram, page);
    for (uint32_t r = page; r != end; r += k_record_bytes)
        if ((flags_of(rdram, r) & f_veil) != 0) write_u32(rdram, k_veil_fading, 1);
    // Loaded now but counted down only in phase_hold, so the fade-in does not shorten the reading
    // time.
    write_f32(rdram, k_hold, read_f32(rdram, end + rec::step));
    write_u32(rdram, k_phase, phase_in);
}
}  // namespace

// story_step 0x0040DC20: once per retrace
void story_step(uint8_t* rdram, kalvo_context* ctx) {
    if (read_s32(rdram, k_finished) != 0) return;
    // The veil runs independently of the page phases, and story_step never clears the flag, so
    // fading continues across page changes. From 180 in steps of 8, the 22nd call leaves 4 and the
    // 23rd would give -4, which is clamped to 0.
    if (read_s32(rdram, k_veil_fading) != 0) {
        const int32_t veil = read_s32(rdram, k_veil) - k_veil_step;
        write_u32(rdram, k_veil, U32(veil < 0 ? 0 : veil));
    }
    // One phase runs per call, so a phase change takes effect on the next call. The fades move by
    // a fixed amount per call, while the hold counts down by the frame time.
    switch (read_s32(rdram, k_phase)) {
        case phase_hold: {
            const float hold = read_f32(rdram, k_hold) - read_f32(rdram, k_frame_time);
            write_f32(rdram, k_hold, hold);
            if (hold < 0.0f) {
                write_f32(rdram, k_hold, 0.0f);
                write_u32(rdram, k_phase, phase_out);
            }
            break;
        }
        case phase_in: {
            const float fade = read_f32(rdram, k_fade) + read_f32(rdram, k_fade_in);
            write_f32(rdram, k_fade, fade);
            if (fade >= read_f32(rdram, k_fade_full)) {
                // Clamped so that an overshoot does not carry into the text alpha or lengthen the
                // fade-out.
                write_f32(rdram, k_fade, read_f32(rdram, k_fade_full));
                write_u32(rdram, k_phase, phase_hold);
            }
            break;
        }
        case phase_out: {
            const float fade = read_f32(rdram, k_fade) - read_f32(rdram, k_fade_out);
            write_f32(rdram, k_fade, fade);
            if (fade <= 0.0f) {
                write_f32(rdram, k_fade, 0.0f);
                // k_page still names the page that just faded out; one record past its terminator
                // is the next page.
                const uint32_t next = terminator_of(rdram, read_u32(rdram, k_page)) + k_record_bytes;
                write_u32(rdram, k_page, next);
                // The end flag is tested only on the first record after a terminator, not on lines
                // within a page.
                if ((flags_of(rdram, next) & f_end) != 0) {
                    // Makes later calls return at the top, so the exit request is made once, and
                    // stops story_draw before it reads the end record as a page.
                    write_u32(rdram, k_finished, 1);
                    call(game_exit_mode10_reason1, rdram, ctx, {k_game_state});
                } else {
                    begin_page(rdram, next);
                }
            }
            break;
        }
        default: break;
    }
}

// story_draw 0x0040DE20: the image, the veil, then the page's lines centred on the screen
void story_draw(uint8_t* rdram, kalvo_context* ctx) {
    const float xs = read_f32(rdram, k_scale_x), ys = read_f32(rdram, k_scale_y);
    const int32_t screen_w = read_s32(rdram, k_screen_w), screen_h = read_s32(rdram, k_screen_h);
    call(sprite_begin, rdram, ctx, {255});
    call_stacked(sprite_draw, rdram, ctx, {U32(k_image), 0, 0, 0, bits(xs), bits(ys), 0});
    call(gfx2d_begin_fill, rdram, ctx, {});
    // Drawn after the image and before the text, so the veil darkens only the image; its level is
    // the last argument, the alpha.
    call_stacked(gfx2d_fill_rect, rdram, ctx, {0, 0, U32(screen_w), U32(screen_h), 0, 0, 0, read_u32(rdram, k_veil)});
    if (read_s32(rdram, k_finished) != 0) return;

    // Must precede the per-line settings, because it resets colour, scale, alignment and shadow to
    // defaults.
    call(text_begin, rdram, ctx, {});
    write_u32(rdram, draw2d::text_shadow, 1);
    // With alignment 1, text_draw_string moves x left by the measured width times a centring
    // factor, so every line can be given the middle of the screen.
    write_u32(rdram, draw2d::text_align, 1);
    const uint32_t page = read_u32(rdram, k_page), end = terminator_of(rdram, page);
    float height = 0.0f;
    // Uses the same line_step as the drawing loop below; if the two differed, the block would no
    // longer be centred. For a screen height of 240 and lines totalling 60, y starts at 120 - 30 =
    // 90.
    for (uint32_t r = page; r != end; r += k_record_bytes) height += line_step(rdram, r, ys);
    float y = CVT_S_W(screen_h) / 2.0f - height / 2.0f;
    const uint32_t alpha = U32(trunc(read_f32(rdram, k_fade) * read_f32(rdram, k_text_alpha)));
    for (uint32_t r = page; r != end; r += k_record_bytes) {
        // The remainder keeps the row inside the 11-row table: colour 12 reads row 1, 16 bytes in.
        const uint32_t colour = k_colours + k_colour_bytes * (read_u32(rdram, r + rec::colour) % k_colour_rows);
        call(text_set_color, rdram, ctx,
             {U32(trunc(read_f32(rdram, colour))), U32(trunc(read_f32(rdram, colour + 4))),
              U32(trunc(read_f32(rdram, colour + 8)))});
        const uint32_t kind = flags_of(rdram, r) & f_font_kind;
        // Lines of other kinds set no scale and draw with the one left by the previous scaled
        // line, or by text_begin if there was none.
        if (kind == kind_large || kind == kind_small) {
            float sx = read_f32(rdram, r + rec::scale) * xs, sy = ys;
            if (kind == kind_small) {
                sx = sx * read_f32(rdram, k_small_scale);
                sy = sy * read_f32(rdram, k_small_scale);
            }
            // text_set_scale takes its arguments from the float registers f12 and f14, so they are
            // set directly and the argument list stays empty.
            ctx->f12.fl = sx;
            ctx->f14.fl = sy;
            call(text_set_scale, rdram, ctx, {});
        }
        // The shadow is drawn at this alpha less 64, not below 0, so it appears later and vanishes
        // earlier than the text: at alpha 100 it has 36, at 64 none.
        call(text_draw_string, rdram, ctx, {read_u32(rdram, r + rec::text), U32(screen_w / 2), U32(trunc(y)), alpha});
        y += line_step(rdram, r, ys);
    }
}

// story_init 0x0040E154: the first page fading in under the full veil
void story_init(uint8_t* rdram, kalvo_context*) {
    write_u32(rdram, k_page, k_script);
    write_f32(rdram, k_fade, 0.0f);
    write_u32(rdram, k_finished, 0);
    write_u32(rdram, k_veil, U32(k_veil_start));
    write_u32(rdram, k_veil_fading, 0);
    write_u32(rdram, k_phase, phase_in);
    write_f32(rdram, k_hold, read_f32(rdram, terminator_of(rdram, k_script) + rec::step));
}

}  // namespace game

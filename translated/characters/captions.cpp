// Captions: the text of a spoken line in a dark band with the speaker's
// portrait, shown while the level flow's window is open in play with the
// captions option on. The sound player's start arms the speaker's voice slot
// and lays the text out once into one of four records; each frame the record
// fades in, scrolls when it outgrows the band, lingers after the line and fades
// out, and the drawing reveals the glyphs in step with the line's progress.
#include "audio/player/player.h"
#include "characters/characters.h"
#include "characters/voice.h"
#include "front_end/front_end.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "level_flow/sequence.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u16;
using kalvo::write_u32;
using kalvo::write_u8;
using kernel::arg;
using kernel::call;
using kernel::call_stacked;
using namespace voice;
namespace cr = voice::caption;

constexpr uint32_t k_text_table = 0x800AE02C, k_text_entries = 148;
constexpr uint32_t k_portrait_frames = 0x800ADF6C;
constexpr uint32_t k_glyph_frames = 0x800C4412;  // byte per character, two apart
constexpr uint8_t no_glyph = 0xFF;
constexpr uint32_t k_text_font = 0x800E6F0C;
constexpr int32_t caption_font = 2;
constexpr uint32_t k_gfx_dl_ptr = 0x800CD9B8;
constexpr int32_t portrait_image = 502, glyph_image = 1;

constexpr uint32_t k_held_length = 0x800A87AC, k_margin = 0x800A87B0, k_one_line_scroll = 0x800A87B4;
constexpr uint32_t k_fade_in = 0x800A8864, k_fade_full = 0x800A8868, k_linger = 0x800A886C;
constexpr uint32_t k_linger_scroll = 0x800A8870, k_fade_out = 0x800A8874;
constexpr uint32_t k_alpha = 0x800A8878, k_band_top = 0x800A887C, k_band_height = 0x800A8880;
constexpr uint32_t k_band_alpha = 0x800A8884, k_portrait_scale = 0x800A888C;
constexpr uint32_t k_progress_full = 0x800A8890, k_progress_done = 0x800A8894;
constexpr uint32_t k_line_height = 0x800A8898, k_band_foot = 0x800A889C, k_last_end = 0x800A88A0;
constexpr uint32_t k_fixed_point = 0x800A88A4;
constexpr uint32_t k_upper_row = 0x800A88E4, k_lower_row = 0x800A88E8;

constexpr uint16_t kind_held = 15;
constexpr uint16_t state_fade_in = 0, state_shown = 1, state_linger = 2, state_fade_out = 3, state_done = 4;
constexpr uint32_t scroll_length = 8;
// A text longer than this is not measured further: the layout could not hold it.
constexpr uint32_t text_limit = cr::line_limit * cr::line_chars + 1;

struct Scales {
    float x, y;
};
Scales main_scales(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t view = call(game_screen_record, rdram, ctx, {game_state});
    return {read_f32(rdram, view + view_scale_x), read_f32(rdram, view + view_scale_y)};
}

float factor(uint8_t* rdram) { return read_f32(rdram, frame_time_factor); }

uint32_t def_word_of(uint8_t* rdram, kalvo_context* ctx, int32_t d) {
    const uint32_t def = call(snd_def_entry, rdram, ctx, {sound_player, static_cast<uint32_t>(d)});
    return read_u16(rdram, def + def_word);
}

void append(uint8_t* rdram, uint32_t w0, uint32_t w1) {
    const uint32_t at = read_u32(rdram, k_gfx_dl_ptr);
    write_u32(rdram, k_gfx_dl_ptr, at + 8);
    write_u32(rdram, at, w0);
    write_u32(rdram, at + 4, w1);
}

int32_t char_width(uint8_t* rdram, kalvo_context* ctx, uint8_t c) {
    return static_cast<int32_t>(call(text_char_width, rdram, ctx, {c}));
}
// A character's width in screen pixels.
int32_t scaled_width(uint8_t* rdram, kalvo_context* ctx, uint8_t c, float xs) {
    return trunc(CVT_S_W(char_width(rdram, ctx, c)) * xs);
}

// The text of the first table entry with this sound id, or 0.
uint32_t text_of(uint8_t* rdram, uint32_t id) {
    for (uint32_t i = 0; i < k_text_entries; ++i)
        if (read_u32(rdram, k_text_table + 8 * i) == id) return read_u32(rdram, k_text_table + 8 * i + 4);
    return 0;
}

// The float to unsigned word conversion of the console's code (halves above
// 2^31 go through the subtraction), defined for every input.
uint32_t to_unsigned(float v) {
    if (v >= 2147483648.0f) return static_cast<uint32_t>(trunc(v - 2147483648.0f)) ^ 0x80000000u;
    return static_cast<uint32_t>(trunc(v));
}

// Breaks the text into the record's lines by the band's width: a line ends after
// the last space that fits, or with the text. A word wider than the band (or a
// band of no width) breaks at the character that overflows, one character at
// the least; no line holds more than 99 characters and no record more than 20
// lines, so the layout always ends inside the record.
int32_t lay_out(uint8_t* rdram, kalvo_context* ctx, uint32_t r, uint32_t text, Scales sc) {
    const int32_t max = wrap_sub(read_s32(rdram, screen_width), trunc(sc.x * k(rdram, k_margin)));
    uint32_t total = 0;
    while (total < text_limit && read_u8(rdram, text + total) != 0) ++total;
    uint32_t p = text, copied = 0;
    float fraction = 0.0f;
    int32_t lines = 0;
    while (read_u8(rdram, p) != 0 && p < text + total && lines < static_cast<int32_t>(cr::line_limit)) {
        const uint32_t line = r + cr::lines + cr::line_size * static_cast<uint32_t>(lines);
        write_f32(rdram, line + cr::line_start, fraction);
        int32_t w = 0;
        uint32_t b = p, q = p;
        while (w < max) {
            const uint8_t c = read_u8(rdram, q++);
            if (c == ' ') b = q;
            w = trunc(CVT_S_W(w) + CVT_S_W(char_width(rdram, ctx, c)) * sc.x);
            if (read_u8(rdram, q) == 0 || q >= text + total) break;
        }
        if (read_u8(rdram, q) == 0 || q >= text + total) {
            b = q;
        } else if (b == p) {
            b = q > p + 1 ? q - 1 : p + 1;
        }
        if (b - p > cr::line_chars) b = p + cr::line_chars;
        int32_t width = 0;
        uint32_t n = 0;
        for (; p + n < b; ++n) {
            const uint8_t c = read_u8(rdram, p + n);
            write_u8(rdram, line + n, c);
            width = wrap_add(width, scaled_width(rdram, ctx, c, sc.x));
        }
        write_u8(rdram, line + n, 0);
        write_u32(rdram, line + cr::line_width, static_cast<uint32_t>(width));
        copied += n;
        fraction = static_cast<float>(copied) / static_cast<float>(total);
        write_f32(rdram, line + cr::line_end, fraction);
        ++lines;
        p = b;
    }
    return lines;
}

// One frame of a running scroll: the text moves up by `step` for eight frames.
void scroll_step(uint8_t* rdram, uint32_t r, float step) {
    if (read_u32(rdram, r + cr::scrolling) == 0) return;
    write_f32(rdram, r + cr::scroll, read_f32(rdram, r + cr::scroll) - step);
    const uint32_t steps = read_u32(rdram, r + cr::scroll_steps) + 1;
    write_u32(rdram, r + cr::scroll_steps, steps);
    if (steps >= scroll_length) write_u32(rdram, r + cr::scrolling, 0);
}
}  // namespace

// cue_caption_start 0x00239838  a0=voice slot a1=definition index a2=group flag a3=leader flag
// -> f0=the line's length (0.0 when nothing was armed)
// Arms the slot for the line and, when captions show, lays out its text. No free
// record or no text for the line: the slot speaks without a caption.
void cue_caption_start(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t s = arg(ctx, 0), group = arg(ctx, 2), leader = arg(ctx, 3);
    const int32_t d = static_cast<int32_t>(arg(ctx, 1));
    kalvo::set_result_f32(ctx, 0.0f);
    const uint32_t owner = read_u32(rdram, s + slot::owner);
    const uint16_t type = owner == 0 ? 0 : read_u16(rdram, owner + actor_type);
    if (call(levelflow_in_window, rdram, ctx, {}) != 0 && (type < 100 || type > 148)) return;

    write_u32(rdram, s + slot::definition, static_cast<uint32_t>(d));
    const uint32_t v = def_word_of(rdram, ctx, d);
    uint16_t expression = static_cast<uint16_t>(v >> 12);
    float length = static_cast<float>((v >> 2) & 0x3FF);
    write_u16(rdram, s + slot::expression, expression);
    write_f32(rdram, s + slot::length, length);
    if (length == 0.0f) {
        write_u16(rdram, s + slot::mode, slot::idle);
        return;
    }
    write_u16(rdram, s + slot::mode, slot::speaking);
    write_f32(rdram, s + slot::remaining, length);
    if (expression == kind_held) {
        // A held line keeps its face open-mouthed for the game's fixed length.
        expression = 1;
        length = k(rdram, k_held_length);
        write_u32(rdram, s + slot::hold, 1);
        write_u16(rdram, s + slot::expression, expression);
        write_f32(rdram, s + slot::length, length);
    } else {
        write_u32(rdram, s + slot::hold, 0);
    }
    write_u32(rdram, s + slot::caption, 0);
    kalvo::set_result_f32(ctx, length);
    if (call(caption_enabled, rdram, ctx, {}) == 0 || expression == 0 || (group != 0 && leader != 1)) return;

    // The sorted id table gives the definition's sound id; an index outside it has none.
    if (d < 0 || static_cast<uint32_t>(d) >= read_u32(rdram, sound_id_count)) return;
    const uint32_t id = read_u32(rdram, read_u32(rdram, sound_id_table) + 4 * static_cast<uint32_t>(d));
    const uint32_t text = text_of(rdram, id);
    if (text == 0) return;
    const uint32_t r = call(caption_find_free, rdram, ctx, {});
    if (r == 0) return;

    write_u16(rdram, r + cr::state, state_fade_in);
    write_f32(rdram, r + cr::fade, 0.0f);
    call(text_begin, rdram, ctx, {});
    write_u32(rdram, k_text_font, caption_font);
    const Scales sc = main_scales(rdram, ctx);
    const int32_t lines = lay_out(rdram, ctx, r, text, sc);
    write_u32(rdram, r + cr::line_count, static_cast<uint32_t>(lines));
    write_f32(rdram, r + cr::linger, 0.0f);
    write_u32(rdram, r + cr::scrolling, 0);
    write_u32(rdram, r + cr::scroll_steps, 0);
    // A single line starts low in the band and scrolls up into place.
    write_f32(rdram, r + cr::scroll, lines == 1 ? CVT_S_W(trunc(sc.y * k(rdram, k_one_line_scroll))) : 0.0f);
    write_u32(rdram, r + cr::y, call(caption_next_y, rdram, ctx, {}));
    write_u32(rdram, r + cr::in_use, 1);
    write_u32(rdram, r + cr::slot, s);
    write_u32(rdram, r + cr::group, group);
    write_u32(rdram, s + slot::caption, r);
}

// caption_step 0x0023A134  a0=voice slot -> v0=1 once its caption has finished
void caption_step(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t s = arg(ctx, 0);
    const uint32_t r = read_u32(rdram, s + slot::caption);
    uint32_t finished = 0;
    if (r != 0) {
        const float f = factor(rdram);
        switch (read_u16(rdram, r + cr::state)) {
        case state_fade_in: {
            const float fade = read_f32(rdram, r + cr::fade) + f * k(rdram, k_fade_in);
            write_f32(rdram, r + cr::fade, fade);
            if (fade >= k(rdram, k_fade_full)) {
                write_f32(rdram, r + cr::fade, k(rdram, k_fade_full));
                write_u16(rdram, r + cr::state, state_shown);
            }
            break;
        }
        case state_shown:
            scroll_step(rdram, r, main_scales(rdram, ctx).y);
            if (read_u16(rdram, s + slot::mode) == slot::closing) {
                write_u16(rdram, r + cr::state, state_linger);
                write_f32(rdram, r + cr::linger, k(rdram, k_linger));
            }
            break;
        case state_linger: {
            scroll_step(rdram, r, k(rdram, k_linger_scroll));
            const float left = read_f32(rdram, r + cr::linger) - f;
            write_f32(rdram, r + cr::linger, left);
            if (left <= 0.0f) {
                write_f32(rdram, r + cr::linger, 0.0f);
                write_u16(rdram, r + cr::state, state_fade_out);
            }
            break;
        }
        case state_fade_out: {
            const float fade = read_f32(rdram, r + cr::fade) - f * k(rdram, k_fade_out);
            write_f32(rdram, r + cr::fade, fade);
            if (fade <= 0.0f) {
                write_f32(rdram, r + cr::fade, 0.0f);
                write_u16(rdram, r + cr::state, state_done);
            }
            break;
        }
        case state_done: finished = 1; break;
        default: break;
        }
    }
    kalvo::set_result_u32(ctx, finished);
}

// caption_draw_one 0x0023A2E0  a0=voice slot
// The band with the speaker's portrait (none for a speaker without a frame),
// then the text revealed as far as the line has been spoken.
void caption_draw_one(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t s = arg(ctx, 0);
    const uint32_t r = read_u32(rdram, s + slot::caption);
    if (r == 0) return;
    const uint32_t owner = read_u32(rdram, s + slot::owner);
    const uint16_t type = owner == 0 ? 0 : read_u16(rdram, owner + actor_type);
    int32_t frame = 0;
    if (read_u32(rdram, r + cr::group) == 0)
        frame = read_s16(rdram, k_portrait_frames + 2 * (static_cast<uint32_t>(type) - 101));
    else
        frame = type == 103 || type == 127 ? 20 : 21;
    const uint32_t alpha = static_cast<uint32_t>(trunc(read_f32(rdram, r + cr::fade) * k(rdram, k_alpha))) & 0xFF;
    const Scales sc = main_scales(rdram, ctx);
    const int32_t top = wrap_sub(read_s32(rdram, r + cr::y), trunc(k(rdram, k_band_top) * sc.y));
    const int32_t height = trunc(k(rdram, k_band_height) * sc.y);
    if (frame != -1) {
        call(gfx2d_begin_fill, rdram, ctx, {});
        const uint32_t band_alpha = to_unsigned(CVT_S_W(alpha) * k(rdram, k_band_alpha)) & 0xFF;
        call_stacked(gfx2d_fill_rect, rdram, ctx,
                     {0, static_cast<uint32_t>(top), read_u32(rdram, screen_width), static_cast<uint32_t>(wrap_add(top, height)),
                      0, 0, 0, band_alpha});
        call(sprite_begin, rdram, ctx, {alpha});
        const float scale = k(rdram, k_portrait_scale);
        const int16_t y = static_cast<int16_t>(wrap_add(top, wrap_sub(height, 25) / 2));
        call_stacked(sprite_draw, rdram, ctx,
                     {portrait_image, static_cast<uint32_t>(frame), 20, static_cast<uint32_t>(static_cast<int32_t>(y)),
                      fbits(scale), fbits(scale), 0});
    }
    float progress = k(rdram, k_progress_done);
    if (read_u16(rdram, s + slot::mode) == slot::speaking)
        progress = k(rdram, k_progress_full) - read_f32(rdram, s + slot::remaining) / read_f32(rdram, s + slot::length);
    call(caption_draw_text, rdram, ctx, {r, alpha, fbits(progress)});
}

// caption_draw_text 0x0023A510  a0=caption record a1=alpha a2=progress (float bits)
// The lines whose share of the text has begun, each up to the pixel width the
// progress reaches; lines scrolled above the band are cut at its top.
void caption_draw_text(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t r = arg(ctx, 0), alpha = arg(ctx, 1) & 0xFF;
    const float progress = std::bit_cast<float>(arg(ctx, 2));
    const Scales sc = main_scales(rdram, ctx);
    call(text_begin, rdram, ctx, {});
    call(text_set_color, rdram, ctx, {255, 255, 255});
    ctx->f12.fl = sc.x;
    ctx->f14.fl = sc.y;
    call(text_set_scale, rdram, ctx, {});
    append(rdram, 0xE7000000, 0);
    append(rdram, 0xFA000000, 0xFFFFFF00 | alpha);
    append(rdram, 0xFB000000, 0xFFFFFFFF);
    write_u32(rdram, k_text_font, caption_font);

    float offset = read_f32(rdram, r + cr::scroll);
    const int32_t h = trunc(sc.y * k(rdram, k_line_height));
    const int32_t foot = trunc(sc.y * k(rdram, k_band_foot));
    const int32_t y = read_s32(rdram, r + cr::y);
    int32_t count = read_s32(rdram, r + cr::line_count);
    if (count > static_cast<int32_t>(cr::line_limit)) count = cr::line_limit;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t line = r + cr::lines + cr::line_size * static_cast<uint32_t>(i);
        const float start = read_f32(rdram, line + cr::line_start), end = read_f32(rdram, line + cr::line_end);
        if (!(start <= progress)) break;
        const int32_t clip = offset < 0.0f ? trunc(-offset) : 0;
        if (clip < h) {
            const int32_t width = read_s32(rdram, line + cr::line_width);
            int32_t budget = width;
            if (progress < end) budget = trunc(CVT_S_W(width) * (progress - start) / (end - start));
            // A line whose fractions are broken reveals nothing rather than a negative run.
            if (budget < 0) budget = 0;
            int32_t x = 0;
            const int32_t row = trunc(CVT_S_W(y) + offset + CVT_S_W(clip));
            for (uint32_t n = 0; n < cr::line_chars && budget != 0; ++n) {
                const uint8_t c = read_u8(rdram, line + n);
                if (c == 0) break;
                const int32_t w = scaled_width(rdram, ctx, c, sc.x);
                const int32_t drawn = budget < w ? budget : w;
                const uint8_t glyph = read_u8(rdram, k_glyph_frames + 2u * c);
                if (glyph != no_glyph)
                    call_stacked(caption_draw_glyph, rdram, ctx,
                                 {glyph_image, glyph, static_cast<uint32_t>(wrap_add(x, 49)), static_cast<uint32_t>(row),
                                  static_cast<uint32_t>(drawn), static_cast<uint32_t>(clip)});
                x = wrap_add(x, drawn);
                budget -= drawn;
            }
        }
        offset += CVT_S_W(h);
        if (CVT_S_W(foot) <= offset && end != k(rdram, k_last_end)) {
            write_u32(rdram, r + cr::scrolling, 1);
            write_u32(rdram, r + cr::scroll_steps, 0);
        }
    }
}

// caption_draw_glyph 0x0023A830  a0=image id a1=frame a2=x a3=y sp+16=width (not read)
// sp+20=rows clipped at the top
// One glyph tile as a texture rectangle, its clipped rows skipped in the load.
void caption_draw_glyph(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t id = arg(ctx, 0), frame = arg(ctx, 1);
    const int32_t x = static_cast<int32_t>(arg(ctx, 2)), y = static_cast<int32_t>(arg(ctx, 3));
    const int32_t clip = kalvo::arg_s32(rdram, ctx, 5);
    const uint32_t image = call(world_get_image_flags, rdram, ctx, {world::record, id, 4, 1});
    if (image == 0) return;
    const uint32_t out = kalvo::open_frame(ctx, 0x20) + 0x18;
    call(sprite_frame_select, rdram, ctx, {image, frame, out, out + 4});
    const uint32_t tile = read_u32(rdram, out);
    kalvo::close_frame(ctx, 0x20);
    if (tile != 0) {
        const int32_t width = read_s32(rdram, tile + 8), height = read_s32(rdram, tile + 0xC);
        const int32_t visible = wrap_sub(height, clip);
        if (visible > 0) {
            const Scales sc = main_scales(rdram, ctx);
            const uint32_t texels = tile + 16 + static_cast<uint32_t>(static_cast<int64_t>(clip) * width / 2);
            const int32_t s_step = sc.x == 0.0f ? 1024 : trunc(1024.0f / sc.x);
            const int32_t t_step = sc.y == 0.0f ? 1024 : trunc(1024.0f / sc.y);
            const float fixed = k(rdram, k_fixed_point);
            const uint32_t x0 = static_cast<uint32_t>(x) * 4, y0 = static_cast<uint32_t>(y) * 4;
            const uint32_t x1 = static_cast<uint32_t>(trunc((CVT_S_W(x) + sc.x * CVT_S_W(width)) * fixed));
            const uint32_t y1 = static_cast<uint32_t>(trunc((CVT_S_W(y) + sc.y * CVT_S_W(visible)) * fixed));
            call(sprite_load_i4, rdram, ctx, {texels, static_cast<uint32_t>(width), static_cast<uint32_t>(visible)});
            append(rdram, 0xE4000000 | (x1 & 0xFFF) << 12 | (y1 & 0xFFF), (x0 & 0xFFF) << 12 | (y0 & 0xFFF));
            append(rdram, 0xE1000000, 0);
            append(rdram, 0xF1000000, static_cast<uint32_t>(s_step) << 16 | (static_cast<uint32_t>(t_step) & 0xFFFF));
            call(res_mark_frame_use, rdram, ctx, {0, image});
        }
    }
    call(res_release, rdram, ctx, {0, image});
}

// caption_enabled 0x0023D220  -> v0=1 while captions show: in play, in the level
// flow's window, with the captions option on
void caption_enabled(uint8_t* rdram, kalvo_context* ctx) {
    const bool on = read_s32(rdram, game_mode) == mode_play && call(levelflow_in_window, rdram, ctx, {}) != 0 &&
                    read_u8(rdram, captions_option) != 0;
    kalvo::set_result_u32(ctx, on ? 1 : 0);
}

// cue_sound_has_caption 0x0023D274  a0=definition index -> v0=1 when the line has a caption
void cue_sound_has_caption(uint8_t* rdram, kalvo_context* ctx) {
    const int32_t d = static_cast<int32_t>(arg(ctx, 0));
    kalvo::set_result_u32(ctx, d != -1 && def_word_of(rdram, ctx, d) > 4095 ? 1 : 0);
}

// cue_sound_length 0x0023D2B8  a0=definition index -> v0=the length word, f0=the same as a float
// (-1 and 0.0 for index -1)
void cue_sound_length(uint8_t* rdram, kalvo_context* ctx) {
    const int32_t d = static_cast<int32_t>(arg(ctx, 0));
    if (d == -1) {
        kalvo::set_result_s32(ctx, -1);
        kalvo::set_result_f32(ctx, 0.0f);
        return;
    }
    const uint32_t length = def_word_of(rdram, ctx, d) & 0xFFF;
    kalvo::set_result_u32(ctx, length);
    kalvo::set_result_f32(ctx, static_cast<float>(length));
}

// caption_draw_all 0x0023D448  a0=pool header
// Every slot's caption, oldest slot first, while captions show.
void caption_draw_all(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t p = arg(ctx, 0);
    if (read_s32(rdram, game_mode) != mode_play || call(levelflow_in_window, rdram, ctx, {}) == 0 ||
        read_u8(rdram, captions_option) == 0)
        return;
    const uint32_t limit = read_u32(rdram, p + pool::count);
    uint32_t n = 0;
    for (uint32_t s = read_u32(rdram, p + pool::used_list + pool::list_head); s != 0 && n < limit;
         s = read_u32(rdram, s + slot::next), ++n)
        call(caption_draw_one, rdram, ctx, {s});
}

// caption_reset_all 0x0023D868  (no arguments)
// Frees the four records and forgets every slot's caption; bands start upper again.
void caption_reset_all(uint8_t* rdram, kalvo_context*) {
    for (uint32_t i = 0; i < cr::record_count; ++i) {
        write_u32(rdram, cr::records + cr::size * i + cr::in_use, 0);
        write_u32(rdram, cr::records + cr::size * i + cr::group, 0);
    }
    const uint32_t limit = read_u32(rdram, pool::header + pool::count);
    uint32_t n = 0;
    for (uint32_t s = read_u32(rdram, pool::header + pool::used_list + pool::list_head); s != 0 && n < limit;
         s = read_u32(rdram, s + slot::next), ++n)
        write_u32(rdram, s + slot::caption, 0);
    write_u32(rdram, cr::count, 0);
}

// caption_find_free 0x0023D8C8  -> v0=the first free caption record, or 0
void caption_find_free(uint8_t* rdram, kalvo_context* ctx) {
    for (uint32_t i = 0; i < cr::record_count; ++i) {
        const uint32_t r = cr::records + cr::size * i;
        if (read_u32(rdram, r + cr::in_use) == 0) return kalvo::set_result_u32(ctx, r);
    }
    kalvo::set_result_u32(ctx, 0);
}

// caption_release 0x0023D90C  a0=caption record
void caption_release(uint8_t* rdram, kalvo_context* ctx) { write_u32(rdram, arg(ctx, 0) + cr::in_use, 0); }

// caption_next_y 0x0023D914  -> v0=the text row of the next band
// Bands alternate between the top and the bottom of the screen.
void caption_next_y(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t count = read_u32(rdram, cr::count);
    const float ys = main_scales(rdram, ctx).y;
    const int32_t row = (count & 1) == 0 ? trunc(ys * k(rdram, k_upper_row))
                                         : trunc(CVT_S_W(read_s32(rdram, screen_height)) - ys * k(rdram, k_lower_row));
    write_u32(rdram, cr::count, count + 1);
    kalvo::set_result_s32(ctx, row);
}

}  // namespace game

// The 2D text layer: the text state (colour, scale, alignment, font, drop
// shadow), the five font tables built at start-up, measuring, and the two glyph
// loops that draw a string either as texture rectangles or as quads of the shared
// vertex buffer (text laid on a tilted plane). The glyph machinery here (frame
// selection, the 4-bit intensity load, the scissored texture rectangle, the quad)
// is also what the sprite routines draw with.
#include "front_end/draw2d.h"
#include "front_end/front_end.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "math/math.h"
#include "rendering/rendering.h"

namespace game {

namespace draw2d {

uint32_t get_image(uint8_t* rdram, kalvo_context* ctx, int32_t id, uint32_t flags) {
    return call(world_get_image_flags, rdram, ctx, {world_record, static_cast<uint32_t>(id), flags, 1});
}
void mark_used(uint8_t* rdram, kalvo_context* ctx, uint32_t entry) { call(res_mark_frame_use, rdram, ctx, {0, entry}); }
void release(uint8_t* rdram, kalvo_context* ctx, uint32_t entry) { call(res_release, rdram, ctx, {0, entry}); }

Frame select_frame(uint8_t* rdram, kalvo_context* ctx, uint32_t entry, int32_t frame) {
    constexpr uint32_t locals = 0x20;
    const uint32_t out = kalvo::open_frame(ctx, locals) + 0x10;
    call(sprite_frame_select, rdram, ctx, {entry, static_cast<uint32_t>(frame), out, out + 4});
    Frame f{kalvo::read_u32(rdram, out), kalvo::read_u8(rdram, out + 4)};
    kalvo::close_frame(ctx, locals);
    return f;
}

void draw_frame_tiles(uint8_t* rdram, kalvo_context* ctx, uint32_t f, uint8_t format, float x, float y, float sx,
                      float sy) {
    const uint32_t columns = kalvo::read_u16(rdram, f + frame::columns), rows = kalvo::read_u16(rdram, f + frame::rows);
    uint32_t tile = f + frame::tiles;
    for (uint32_t r = 0; r < rows; ++r) {
        float column_x = x;
        uint32_t h = 0;
        for (uint32_t c = 0; c < columns; ++c) {
            const uint32_t w = kalvo::read_u32(rdram, tile);
            h = kalvo::read_u32(rdram, tile + 4);
            if (format == format_colour_mask)
                call_stacked(sprite_draw_tile_rgba16_mask, rdram, ctx,
                             {tile + 8, tile + 8 + 2 * w * h, bits(column_x), bits(y), w, h, bits(sx), bits(sy)});
            else
                call_stacked(sprite_draw_tile_i4, rdram, ctx, {tile + 8, bits(column_x), bits(y), w, h, bits(sx), bits(sy)});
            column_x = column_x + CVT_S_W(w) * sx;
            tile += tile_bytes(format, w, h);
        }
        y = y + CVT_S_W(h) * sy;
    }
}

int32_t texel_step(float scale) { return scale == 0.0f ? 1024 : trunc(1024.0f / scale); }

namespace {
// Corners compare as the 16-bit values the command macro narrows them to.
bool positive_corner(int32_t v) { return static_cast<int16_t>(v) > 0; }
// The texture start moved inward by the part of the rectangle clipped at 0.
uint32_t clipped_start(int32_t corner, int32_t step) {
    if (static_cast<int16_t>(corner) >= 0) return 0;
    int32_t term = S32(U32(static_cast<int16_t>(corner)) * U32(step)) >> 7;
    if (step < 0 && term < 0) term = 0;
    return U32(-term);
}
}  // namespace

void scissored_texture_rect(uint8_t* rdram, float x, float y, uint32_t w, uint32_t h, float sx, float sy,
                            float factor) {
    const int32_t dsdx = texel_step(sx), dtdy = texel_step(sy);
    const int32_t ulx = trunc(x * factor), uly = trunc(y * factor);
    const int32_t lrx = trunc((x + CVT_S_W(w) * sx) * factor), lry = trunc((y + CVT_S_W(h) * sy) * factor);
    const uint32_t w0 = 0xE4000000u | (positive_corner(lrx) ? (U32(lrx) & 0xFFF) << 12 : 0) |
                        (positive_corner(lry) ? U32(lry) & 0xFFF : 0);
    const uint32_t w1 = (positive_corner(ulx) ? (U32(ulx) & 0xFFF) << 12 : 0) | (positive_corner(uly) ? U32(uly) & 0xFFF : 0);
    append(rdram, w0, w1);
    append(rdram, 0xE1000000, (clipped_start(ulx, dsdx) << 16) | (clipped_start(uly, dtdy) & 0xFFFF));
    append(rdram, 0xF1000000, (U32(dsdx) << 16) | (U32(dtdy) & 0xFFFF));
}

}  // namespace draw2d

namespace {
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_s8;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u16;
using kalvo::write_u32;
using kalvo::write_u8;
using namespace draw2d;

// Game data: the scales text_begin and text_begin_perspective set, the distances
// of the tilted plane, the centring factors of the two string forms, and the 10.2
// conversion factor of the intensity tiles.
constexpr uint32_t k_text_scale = 0x800A9848;
constexpr uint32_t k_perspective_scale = 0x800A984C;
constexpr uint32_t k_plane_distance = 0x800A9850;
constexpr uint32_t k_plane_distance_mode_1 = 0x800A9854;
constexpr uint32_t k_centre_rect = 0x800A98CC;
constexpr uint32_t k_centre_quads = 0x800A98D0;
constexpr uint32_t k_tile_factor = 0x800A98D8;
constexpr uint32_t k_quad_tag = 0x800A9828;

constexpr uint32_t k_video_mode = 0x800BD6A8;
constexpr uint32_t k_screen_height = 0x800BD6A4;
constexpr uint32_t k_default_view = 0x800CBF88;
constexpr uint32_t k_tilt_angle = 0xBF1C61AB;  // -35 degrees in radians

constexpr int32_t k_combine_text = 29, k_render_text = 21;
constexpr uint32_t k_quad_bytes = 0x8000, k_quad_vertices = 2048, k_alloc_flags = 0x23;

// Font index -> font table number and image id.
struct Font {
    uint32_t table;
    int32_t image;
};
constexpr Font k_fonts[] = {{2, 3}, {1, 2}, {0, 1}, {3, 6}, {4, 7}};
constexpr uint32_t k_font_sources[] = {0x800B1674, 0x800B1578, 0x800B147C, 0x800B177C, 0x800B1878};
// A source table ends at its first code of 0x80 or more; this many entries at most
// stand in for an end a damaged table lacks.
constexpr uint32_t k_font_source_limit = 1024;

uint32_t font_table(uint32_t n) { return overlay + ov::fonts + ov::font_bytes * n; }
bool font_valid(int32_t font) { return font >= 0 && font < 5; }
int32_t current_font(uint8_t* rdram) { return read_s32(rdram, text_font); }

// Codes of 0x80 and more have no entry: they measure 0 and draw nothing.
uint8_t glyph_of(uint8_t* rdram, uint32_t table, uint8_t c) {
    return c < font_entries ? read_u8(rdram, table + 2u * c) : no_glyph;
}
int32_t width_of(uint8_t* rdram, uint32_t table, uint8_t c) {
    return c < font_entries ? read_s8(rdram, table + 2u * c + 1) : 0;
}

void begin_text_modes(uint8_t* rdram, kalvo_context* ctx, uint32_t perspective) {
    append(rdram, pipe_sync, 0);
    append(rdram, cycle_type_w0, 0);
    call(func_0020B708, rdram, ctx, {k_combine_text});
    call(static_0_0020BC94, rdram, ctx, {k_render_text});
    append(rdram, texture_on_w0, texture_on_w1);
    append(rdram, lut_w0, 0);
    append(rdram, perspective_w0, perspective);
    append(rdram, filter_w0, filter_bilinear);
}

void set_text_defaults(uint8_t* rdram, float scale) {
    write_u32(rdram, overlay + ov::colour, 200);
    write_u32(rdram, overlay + ov::colour + 4, 200);
    write_u32(rdram, overlay + ov::colour + 8, 50);
    write_f32(rdram, text_scale_x, scale);
    write_f32(rdram, text_scale_y, scale);
    write_u32(rdram, overlay + ov::shadow_dx, 2);
    write_u32(rdram, overlay + ov::shadow_dy, 2);
    write_u32(rdram, text_shadow, 1);
    write_u32(rdram, text_align, 1);
    write_u32(rdram, text_font, 1);
}

uint32_t colour_rgb(uint8_t* rdram) {
    uint32_t rgb = 0;
    for (uint32_t i = 0; i < 3; ++i) rgb = (rgb << 8) | (read_u32(rdram, overlay + ov::colour + 4 * i) & 0xFF);
    return rgb << 8;
}

// text_draw_string and text_draw_string_quads: alignment, the shadow pass, the text pass.
void draw_string(uint8_t* rdram, kalvo_context* ctx, kalvo_func loop, uint32_t centre_factor, bool shadow_reduced) {
    const uint32_t text = U32(ctx->r4);
    int32_t x = S32(ctx->r5);
    const int32_t y = S32(ctx->r6), alpha = S32(ctx->r7);
    const int32_t align = read_s32(rdram, text_align);
    if (align != 0) {
        float w = CVT_S_W(call(func_002662B8, rdram, ctx, {text})) * read_f32(rdram, text_scale_x);
        if (align != 2) w = w * read_f32(rdram, centre_factor);
        x = x - trunc(w);
    }
    if (read_s32(rdram, text_shadow) != 0) {
        int32_t shadow_alpha = shadow_reduced ? alpha - 64 : alpha & 0xFF;
        if (shadow_alpha < 0) shadow_alpha = 0;
        append(rdram, pipe_sync, 0);
        append(rdram, prim_colour, U32(shadow_alpha) & 0xFF);
        append(rdram, env_colour, 0x000000FF);
        const int32_t dx = read_s32(rdram, overlay + ov::shadow_dx), dy = read_s32(rdram, overlay + ov::shadow_dy);
        call(loop, rdram, ctx, {text, bits(CVT_S_W(x + dx)), bits(CVT_S_W(y + dy))});
    }
    const uint32_t rgb = colour_rgb(rdram);
    append(rdram, pipe_sync, 0);
    append(rdram, prim_colour, rgb | (U32(alpha) & 0xFF));
    append(rdram, env_colour, rgb | 0xFF);
    call(loop, rdram, ctx, {text, bits(CVT_S_W(x)), bits(CVT_S_W(y))});
}
}  // namespace

// gfx2d_quads_alloc 0x00264790  a0=overlay2d_record
// A failed allocation leaves both words 0, so the quad loop draws nothing.
void gfx2d_quads_alloc(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t record = U32(ctx->r4);
    const uint32_t handle = call(heap_alloc_tagged, rdram, ctx, {0, k_quad_bytes, k_alloc_flags, k_quad_tag});
    const uint32_t data = handle != 0 ? read_u32(rdram, handle) : 0;
    write_u32(rdram, record + ov::quad_handle, handle);
    write_u32(rdram, record + ov::quad_data, data);
    if (data == 0) return;
    static constexpr int16_t corner[4][4] = {{-1, 1, 0, 0}, {1, 1, 0x800, 0}, {1, -1, 0x800, 0x800}, {-1, -1, 0, 0x800}};
    for (uint32_t i = 0; i < k_quad_vertices; ++i) {
        const uint32_t v = data + vtx::bytes * i;
        const int16_t* c = corner[i % 4];
        write_u16(rdram, v + vtx::x, static_cast<uint16_t>(c[0]));
        write_u16(rdram, v + vtx::y, static_cast<uint16_t>(c[1]));
        write_u16(rdram, v + vtx::z, static_cast<uint16_t>(-300));
        write_u16(rdram, v + vtx::flag, 0);
        write_u16(rdram, v + vtx::s, static_cast<uint16_t>(c[2]));
        write_u16(rdram, v + vtx::t, static_cast<uint16_t>(c[3]));
        write_u32(rdram, v + vtx::colour, 0xFFFFFFFF);
    }
}

// text_begin 0x00265F44  (no arguments)
void text_begin(uint8_t* rdram, kalvo_context* ctx) {
    begin_text_modes(rdram, ctx, 0);
    set_text_defaults(rdram, read_f32(rdram, k_text_scale));
}

// text_begin_perspective 0x00266078  (no arguments)
// Text on a plane tilted back by 35 degrees, seen through the default view's
// projection; both frames' matrices are written, the current one is loaded.
void text_begin_perspective(uint8_t* rdram, kalvo_context* ctx) {
    begin_text_modes(rdram, ctx, 0x00080000);
    set_text_defaults(rdram, read_f32(rdram, k_perspective_scale));
    write_u16(rdram, overlay + ov::quad_count, 0);
    call(cam_emit_projection, rdram, ctx, {k_default_view});

    constexpr uint32_t locals = 0x50;
    const uint32_t m = kalvo::open_frame(ctx, locals) + 0x10;
    const float d = read_f32(rdram, read_u32(rdram, k_video_mode) == 1 ? k_plane_distance_mode_1 : k_plane_distance);
    const int32_t half_height = read_s32(rdram, k_screen_height) / 2;
    call(mtx_rotate_x, rdram, ctx, {m, k_tilt_angle});
    call(mtx_translate_local, rdram, ctx, {m, bits(0.0f), bits(0.0f), bits(d)});
    call(mtx_add_translation, rdram, ctx, {m, bits(0.0f), bits(-CVT_S_W(half_height)), bits(-d)});
    call(mtx_f2l, rdram, ctx, {m, overlay + ov::matrices});
    call(mtx_f2l, rdram, ctx, {m, overlay + ov::matrices + 64});
    kalvo::close_frame(ctx, locals);

    append(rdram, load_modelview, overlay + ov::matrices + 64 * read_u32(rdram, dl_parity));
    append(rdram, 0xD9FFFBFF, 0);
}

// func_002662B8 0x002662B8  a0=text -> v0=the sum of its advance widths in the current font
// A text of no address (an empty slot of a text table) measures 0: console
// address 0 is no memory.
void func_002662B8(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t text = U32(ctx->r4);
    const int32_t font = current_font(rdram);
    int32_t sum = 0;
    if (font_valid(font) && text != 0) {
        const uint32_t table = font_table(k_fonts[font].table);
        for (uint8_t c; (c = read_u8(rdram, text)) != 0; ++text) sum += width_of(rdram, table, c);
    }
    kalvo::set_result_s32(ctx, sum);
}

// func_00266380 0x00266380  a0=text a1=x a2=y (float bits)
// The glyphs as texture rectangles; the pen is never rounded. A text of no
// address draws nothing.
void func_00266380(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t text = U32(ctx->r4);
    float x = from_bits(U32(ctx->r5));
    const float y = from_bits(U32(ctx->r6));
    const int32_t font = current_font(rdram);
    if (!font_valid(font) || text == 0) return;
    const uint32_t table = font_table(k_fonts[font].table);
    const uint32_t image = get_image(rdram, ctx, k_fonts[font].image, 4);
    if (image == 0) return;
    mark_used(rdram, ctx, image);
    for (uint8_t c; (c = read_u8(rdram, text)) != 0; ++text) {
        const uint8_t glyph = glyph_of(rdram, table, c);
        const float sx = read_f32(rdram, text_scale_x), sy = read_f32(rdram, text_scale_y);
        if (glyph != no_glyph) {
            const Frame f = select_frame(rdram, ctx, image, glyph);
            if (f.data != 0) call_stacked(sprite_draw_frame_i4, rdram, ctx, {f.data, bits(x), bits(y), bits(sx), bits(sy)});
        }
        x = x + CVT_S_W(width_of(rdram, table, c)) * sx;
    }
    release(rdram, ctx, image);
}

// func_002665B8 0x002665B8  a0=text a1=x a2=y (float bits)
// The glyphs as quads of the vertex buffer, until the frame's 512 quads are used.
// A text of no address draws nothing.
void func_002665B8(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t text = U32(ctx->r4);
    float x = from_bits(U32(ctx->r5));
    const float y_float = from_bits(U32(ctx->r6));
    if (read_u32(rdram, overlay + ov::quad_data) == 0 || text == 0) return;
    const int32_t font = current_font(rdram);
    if (!font_valid(font)) return;
    const uint32_t table = font_table(k_fonts[font].table);
    const uint32_t image = get_image(rdram, ctx, k_fonts[font].image, 4);
    if (image == 0) return;
    mark_used(rdram, ctx, image);
    const int16_t y = static_cast<int16_t>(trunc(y_float));
    for (uint8_t c; (c = read_u8(rdram, text)) != 0; ++text) {
        if (read_s16(rdram, overlay + ov::quad_count) >= ov::quad_limit) break;
        const uint8_t glyph = glyph_of(rdram, table, c);
        const float sx = read_f32(rdram, text_scale_x), sy = read_f32(rdram, text_scale_y);
        if (glyph != no_glyph) {
            const Frame f = select_frame(rdram, ctx, image, glyph);
            if (f.data != 0)
                call_stacked(sprite_draw_frame_quad, rdram, ctx,
                             {f.data, U32(static_cast<int16_t>(trunc(x))), U32(y), bits(sx), bits(sy)});
        }
        x = x + CVT_S_W(width_of(rdram, table, c)) * sx;
    }
    release(rdram, ctx, image);
}

// text_draw_string 0x00266828  a0=text a1=x a2=y a3=alpha
void text_draw_string(uint8_t* rdram, kalvo_context* ctx) { draw_string(rdram, ctx, func_00266380, k_centre_rect, true); }

// text_draw_string_quads 0x00266A68  a0=text a1=x a2=y a3=alpha
void text_draw_string_quads(uint8_t* rdram, kalvo_context* ctx) {
    draw_string(rdram, ctx, func_002665B8, k_centre_quads, false);
}

// sprite_load_i4 0x00267264  a0=texels a1=width a2=height
// The standard 4-bit block load: through tile 7 as 16-bit texels, then tile 0.
void sprite_load_i4(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t data = U32(ctx->r4), w = U32(ctx->r5), h = U32(ctx->r6);
    uint32_t words = (w * h + 3) >> 2;
    if (words > 2048) words = 2048;
    const uint32_t lrs = words - 1;
    const uint32_t per_word = w / 16;
    const uint32_t dxt = per_word >= 1 ? (2047 + per_word) / per_word : 2048;
    append(rdram, 0xFD900000, data);
    append(rdram, 0xF5900000, 0x07000000);
    append(rdram, load_sync, 0);
    append(rdram, 0xF3000000, 0x07000000 | ((lrs & 0xFFF) << 12) | (dxt & 0xFFF));
    append(rdram, pipe_sync, 0);
    append(rdram, 0xF5800000 | (((((w >> 1) + 7) >> 3) & 0x1FF) << 9), 0);
    append(rdram, 0xF2000000, ((((w - 1) << 2) & 0xFFF) << 12) | (((h - 1) << 2) & 0xFFF));
}

// sprite_draw_tile_i4 0x002673EC  a0=texels a1=x a2=y (float bits) a3=width sp+16=height
// sp+20=x scale sp+24=y scale
void sprite_draw_tile_i4(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t data = U32(ctx->r4), w = U32(ctx->r7);
    const float x = from_bits(U32(ctx->r5)), y = from_bits(U32(ctx->r6));
    const uint32_t h = kalvo::arg_u32(rdram, ctx, 4);
    const float sx = arg_f32(rdram, ctx, 5), sy = arg_f32(rdram, ctx, 6);
    call(sprite_load_i4, rdram, ctx, {data, w, h});
    scissored_texture_rect(rdram, x, y, w, h, sx, sy, read_f32(rdram, k_tile_factor));
}

// sprite_draw_frame_quad 0x00267A9C  a0=frame a1=x a2=y (s16) a3=x scale sp+16=y scale
// The frame's first tile on the next quad of the buffer; callers check the limit.
void sprite_draw_frame_quad(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t f = U32(ctx->r4);
    const int16_t x = static_cast<int16_t>(ctx->r5), y = static_cast<int16_t>(ctx->r6);
    const float sx = from_bits(U32(ctx->r7)), sy = arg_f32(rdram, ctx, 4);
    const int16_t k = read_s16(rdram, overlay + ov::quad_count);
    write_u16(rdram, overlay + ov::quad_count, static_cast<uint16_t>(k + 1));
    const uint32_t quad = read_u32(rdram, overlay + ov::quad_data) + 64u * static_cast<uint32_t>(k);
    const uint32_t w = read_u32(rdram, f + frame::tiles), h = read_u32(rdram, f + frame::tiles + 4);
    call(sprite_load_i4, rdram, ctx, {f + frame::tiles + 8, w, h});
    const int16_t x1 = static_cast<int16_t>(trunc(CVT_S_W(x) + CVT_S_W(w) * sx));
    const int16_t y1 = static_cast<int16_t>(trunc(CVT_S_W(y) + CVT_S_W(h) * sy));
    const uint16_t s = static_cast<uint16_t>(w << 6), t = static_cast<uint16_t>(h << 6);
    const int16_t corners[4][2] = {{x, y}, {x1, y}, {x1, y1}, {x, y1}};
    const uint16_t st[4][2] = {{0, 0}, {s, 0}, {s, t}, {0, t}};
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t v = quad + vtx::bytes * i;
        write_u16(rdram, v + vtx::x, static_cast<uint16_t>(corners[i][0]));
        write_u16(rdram, v + vtx::y, static_cast<uint16_t>(corners[i][1]));
        write_u16(rdram, v + vtx::s, st[i][0]);
        write_u16(rdram, v + vtx::t, st[i][1]);
    }
    append(rdram, vertices_4, quad);
    append(rdram, 0x06040200, 0x00000604);
}

// text_char_width_default 0x002688B4  a0=character -> v0=its advance width in font table 1
void text_char_width_default(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_s32(ctx, width_of(rdram, font_table(1), static_cast<uint8_t>(ctx->r4)));
}

// text_init 0x002688D0  a0=overlay2d_record
void text_init(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t record = U32(ctx->r4);
    call(screen_fade_reset, rdram, ctx, {});
    for (uint32_t n = 0; n < 5; ++n)
        call(text_font_build, rdram, ctx, {0, k_font_sources[n], record + ov::fonts + ov::font_bytes * n});
    write_u32(rdram, record + ov::quad_handle, 0);
    write_u32(rdram, record + ov::quad_data, 0);
    call(screen_fade_reset, rdram, ctx, {});
}

// gfx2d_quads_free 0x00268A6C  a0=overlay2d_record
void gfx2d_quads_free(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t record = U32(ctx->r4);
    const uint32_t handle = read_u32(rdram, record + ov::quad_handle);
    if (handle != 0) call(heap_free, rdram, ctx, {0, handle});
    write_u32(rdram, record + ov::quad_handle, 0);
    write_u32(rdram, record + ov::quad_data, 0);
}

// sprite_frame_select 0x00268AA8  a0=resource entry a1=frame a2=out data address a3=out format byte
// A frame count of 0 or less selects nothing (data 0), where the console would
// divide by it.
void sprite_frame_select(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t entry = U32(ctx->r4), out_data = U32(ctx->r6), out_format = U32(ctx->r7);
    const int32_t frame_number = S32(ctx->r5);
    write_u32(rdram, out_data, 0);
    if (entry == 0) return;
    const uint32_t image = read_u32(rdram, entry);
    const int32_t count = read_s16(rdram, image);
    if (count <= 0) return;
    const int32_t index = frame_number >= 0 ? static_cast<int32_t>(U32(frame_number) % U32(count)) : frame_number % count;
    const uint32_t row = image + 8 + 8 * U32(index);
    write_u8(rdram, out_format, read_u8(rdram, row + 4));
    write_u32(rdram, out_data, image + read_u32(rdram, row));
}

// text_set_color 0x00268CEC  a0=red a1=green a2=blue
void text_set_color(uint8_t* rdram, kalvo_context* ctx) {
    write_u32(rdram, overlay + ov::colour, U32(ctx->r4));
    write_u32(rdram, overlay + ov::colour + 4, U32(ctx->r5));
    write_u32(rdram, overlay + ov::colour + 8, U32(ctx->r6));
}

// text_set_scale 0x00268D04  f12=x scale f14=y scale
void text_set_scale(uint8_t* rdram, kalvo_context* ctx) {
    write_f32(rdram, text_scale_x, ctx->f12.fl);
    write_f32(rdram, text_scale_y, ctx->f14.fl);
}

// text_char_width 0x00268E24  a0=character -> v0=its advance width in the current font
void text_char_width(uint8_t* rdram, kalvo_context* ctx) {
    const int32_t font = current_font(rdram);
    const uint8_t c = static_cast<uint8_t>(ctx->r4);
    kalvo::set_result_s32(ctx, font_valid(font) ? width_of(rdram, font_table(k_fonts[font].table), c) : 0);
}

// sprite_draw_frame_i4 0x00269214  a0=frame a1=x a2=y a3=x scale sp+16=y scale (float bits)
void sprite_draw_frame_i4(uint8_t* rdram, kalvo_context* ctx) {
    draw_frame_tiles(rdram, ctx, U32(ctx->r4), 1, from_bits(U32(ctx->r5)), from_bits(U32(ctx->r6)),
                     from_bits(U32(ctx->r7)), arg_f32(rdram, ctx, 4));
}

// text_font_build 0x002694EC  a1=source table a2=font table
// Every entry starts without a glyph (widths are kept); a later source entry for
// the same code wins.
void text_font_build(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t source = U32(ctx->r5);
    const uint32_t table = U32(ctx->r6);
    for (uint32_t c = 0; c < font_entries; ++c) write_u8(rdram, table + 2 * c, no_glyph);
    for (uint32_t n = 0; n < k_font_source_limit; ++n, source += 3) {
        const uint8_t code = read_u8(rdram, source);
        if (code >= font_entries) break;
        write_u8(rdram, table + 2u * code, read_u8(rdram, source + 2));
        write_u8(rdram, table + 2u * code + 1, read_u8(rdram, source + 1));
    }
}

}  // namespace game

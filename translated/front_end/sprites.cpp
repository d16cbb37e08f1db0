// The game's 2D images: HUD icons, menu panels, digits, gauges that fill by a
// fraction, images mapped onto prepared quads and raw images drawn in bands.
// Images are resources looked up by id through the world record; each frame is a
// grid of tiles small enough for texture memory, either 4-bit intensity tiles
// (drawn with the text machinery) or colour-with-mask tiles (a 16-bit RGBA block
// at texture word 0 and a 4-bit mask at word 0x100, for the two-cycle combiner).
#include "front_end/draw2d.h"
#include "front_end/front_end.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "rendering/rendering.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_u16;
using kalvo::write_u32;
using namespace draw2d;

// Game data: the full-gauge value and the 10.2 factors of the two gauge forms,
// the digits' shadow offset, the factor of colour-with-mask tiles, the centring
// factor of sprite_draw, the raw image's byte factors and the mesh allocation tag.
constexpr uint32_t k_gauge_full = 0x800A9838;
constexpr uint32_t k_gauge_vertical_factor = 0x800A983C;
constexpr uint32_t k_gauge_horizontal_factor = 0x800A9840;
constexpr uint32_t k_digit_shadow_offset = 0x800A9844;
constexpr uint32_t k_colour_tile_factor = 0x800A98D4;
constexpr uint32_t k_sprite_centre = 0x800A98DC;
constexpr uint32_t k_raw_row_factor = 0x800A9948;
constexpr uint32_t k_raw_column_factor = 0x800A9958;
constexpr uint32_t k_mesh_tag = 0x800A9930;

constexpr int32_t k_digit_image = 4;
constexpr uint32_t k_digit_advance = 0x800B1468;  // s16 per digit
// The buffer holds the ten digits of a word; leading zeros stop there too.
constexpr uint32_t k_digit_limit = 32;

constexpr int32_t k_combine_sprite = 27, k_render_sprite = 25;
constexpr uint32_t k_mesh_flags = 0x23;
constexpr uint32_t k_rect_steps_one = 0x04000400;

// image_mesh fields.
namespace mesh {
constexpr uint32_t handle = 0x00, vertices = 0x04, count = 0x08, width = 0x0C, height = 0x10;
}

uint32_t tile_size_field(uint32_t w, uint32_t h) {
    return ((((w - 1) << 2) & 0xFFF) << 12) | (((h - 1) << 2) & 0xFFF);
}
uint32_t block_dxt(uint32_t per_word) { return per_word >= 1 ? (2047 + per_word) / per_word : 2048; }
uint32_t lower_field(int32_t v) { return U32(v) & 0xFFF; }

void draw_digits(uint8_t* rdram, kalvo_context* ctx, bool right, int32_t count, float x, float y, float sx,
                 float sy) {
    call_stacked(sprite_draw_digits, rdram, ctx,
                 {right ? 1u : 0u, U32(count), bits(x), bits(y), bits(sx), bits(sy)});
}

// One mesh's tile loop: load each tile and draw its quad (triangle order by format).
void tiles_on_quads(uint8_t* rdram, kalvo_context* ctx, bool colour_mask) {
    const uint32_t f = U32(ctx->r4), m = U32(ctx->r5);
    const uint32_t tiles = U32(read_u16(rdram, f + frame::columns)) * read_u16(rdram, f + frame::rows);
    const int32_t vertex_count = kalvo::read_s32(rdram, m + mesh::count);
    const uint32_t quads = vertex_count > 0 ? U32(vertex_count) / 4 : 0;
    const uint32_t base = read_u32(rdram, m + mesh::vertices);
    uint32_t tile = f + frame::tiles;
    for (uint32_t k = 0; k < tiles && k < quads; ++k) {
        const uint32_t w = read_u32(rdram, tile), h = read_u32(rdram, tile + 4);
        if (colour_mask) {
            call(sprite_load_rgba16_mask, rdram, ctx, {tile + 8, tile + 8 + 2 * w * h, w, h});
            append(rdram, vertices_4, base + 64 * k);
            append(rdram, 0x06000204, 0x00040600);
            tile += tile_bytes_colour_mask(w, h);
        } else {
            call(sprite_load_i4, rdram, ctx, {tile + 8, w, h});
            append(rdram, vertices_4, base + 64 * k);
            append(rdram, 0x06040200, 0x00000604);
            tile += tile_bytes_i4(w, h);
        }
    }
}
}  // namespace

// sprite_draw_scaled 0x00264F8C  a0=image a1=frame a2=x a3=y sp+16=fraction (float bits)
// sp+20=horizontal flag
// A gauge of colour-with-mask tiles: a vertical one (one tile column) filled from
// the bottom, a horizontal one (one tile row) from the left. Fractions outside 0
// to the full value are held there, so no tile loop runs past the frame.
void sprite_draw_scaled(uint8_t* rdram, kalvo_context* ctx) {
    const int32_t id = S32(ctx->r4), frame_number = S32(ctx->r5);
    int32_t x = S32(ctx->r6);
    const int32_t y = S32(ctx->r7);
    const float fraction = arg_f32(rdram, ctx, 4);
    const bool horizontal = kalvo::arg_u32(rdram, ctx, 5) != 0;
    const uint32_t view = call(game_screen_record, rdram, ctx, {game_state});
    const float sx = read_f32(rdram, view + 0xB0), sy = read_f32(rdram, view + 0xB4);
    const int32_t dsdx = texel_step(sx), dtdy = texel_step(sy);
    const uint32_t steps = (U32(dsdx) << 16) | (U32(dtdy) & 0xFFFF);

    const uint32_t image = get_image(rdram, ctx, id, 4);
    if (image == 0) return;
    const Frame f = select_frame(rdram, ctx, image, frame_number);
    if (f.data != 0 && !horizontal) {
        const float full = read_f32(rdram, k_gauge_full), k4 = read_f32(rdram, k_gauge_vertical_factor);
        const uint32_t rows = read_u16(rdram, f.data + frame::rows);
        const int32_t total = read_u16(rdram, f.data + frame::height);
        int32_t skip = trunc(CVT_S_W(total) * (full - fraction));
        skip = skip < 0 ? 0 : skip > total ? total : skip;
        int32_t top = trunc(CVT_S_W(y) + CVT_S_W(skip) * sy);
        uint32_t tile = f.data + frame::tiles;
        const uint32_t w0 = read_u32(rdram, tile), h0 = read_u32(rdram, tile + 4);
        // A first tile of height 0 cannot be divided by: no rows are skipped then.
        uint32_t skipped = h0 != 0 ? U32(skip) / h0 : 0;
        const uint32_t rest = h0 != 0 ? U32(skip) % h0 : 0;
        if (skipped > rows) skipped = rows;
        tile += skipped * tile_bytes_colour_mask(w0, h0);
        for (uint32_t i = skipped; i < rows; ++i) {
            const uint32_t w = read_u32(rdram, tile), h = read_u32(rdram, tile + 4);
            const bool first = i == skipped;
            const uint32_t visible = first && rest <= h ? h - rest : h;
            const uint32_t colour = tile + 8 + (first ? rest * w * 2 : 0);
            const uint32_t mask = tile + 8 + 2 * w * h + (first ? (rest * w) / 2 : 0);
            call(sprite_load_rgba16_mask, rdram, ctx, {colour, mask, w, visible});
            const int32_t lrx = trunc((CVT_S_W(x) + CVT_S_W(w) * sx) * k4);
            const int32_t lry = trunc((CVT_S_W(top) + CVT_S_W(visible) * sy) * k4);
            append(rdram, 0xE4000000 | (lower_field(lrx) << 12) | lower_field(lry),
                   ((U32(x) & 0x3FF) << 14) | ((U32(top) & 0x3FF) << 2));
            append(rdram, 0xE1000000, 0);
            append(rdram, 0xF1000000, steps);
            top = trunc(CVT_S_W(top) + CVT_S_W(visible) * sy);
            tile += tile_bytes_colour_mask(w, h);
        }
    } else if (f.data != 0) {
        const float k4 = read_f32(rdram, k_gauge_horizontal_factor);
        const uint32_t columns = read_u16(rdram, f.data + frame::columns);
        const int32_t total = read_u16(rdram, f.data + frame::width);
        int32_t visible = trunc(CVT_S_W(total) * fraction);
        visible = visible < 0 ? 0 : visible > total ? total : visible;
        int32_t acc = 0;
        uint32_t tile = f.data + frame::tiles;
        for (uint32_t c = 0; c < columns; ++c) {
            const uint32_t w = read_u32(rdram, tile), h = read_u32(rdram, tile + 4);
            const bool last = S32(U32(visible)) < S32(U32(acc) + w);
            const int32_t vw = last ? visible - acc : S32(w);
            call(sprite_load_rgba16_mask, rdram, ctx, {tile + 8, tile + 8 + 2 * w * h, w, h});
            const uint32_t upper_left = (((U32(x) & 0x3FF) << 2) << 12) | ((U32(y) & 0x3FF) << 2);
            append(rdram, 0xE4000000 | (((U32(x + vw) & 0x3FF) << 2) << 12) | ((U32(y) + h) & 0x3FF) << 2, upper_left);
            append(rdram, 0xE1000000, 0);
            append(rdram, 0xF1000000, k_rect_steps_one);
            const int32_t lrx = trunc((CVT_S_W(x) + CVT_S_W(vw) * sx) * k4);
            const int32_t lry = trunc((CVT_S_W(y) + CVT_S_W(h) * sy) * k4);
            append(rdram, 0xE4000000 | (lower_field(lrx) << 12) | lower_field(lry), upper_left);
            append(rdram, 0xE1000000, 0);
            append(rdram, 0xF1000000, steps);
            x = trunc(CVT_S_W(x) + CVT_S_W(w) * sx);
            acc += vw;
            tile += tile_bytes_colour_mask(w, h);
            if (last) break;
        }
    }
    mark_used(rdram, ctx, image);
    release(rdram, ctx, image);
}

// sprite_draw_number 0x00265B40  a0=value a1=x a2=y a3=x scale sp+16=y scale (float bits)
// sp+20=right-align flag sp+24=shadow flag sp+28=minimum digits
// Draws |value| in digit images (no sign), with leading zeros up to the minimum.
void sprite_draw_number(uint8_t* rdram, kalvo_context* ctx) {
    const int32_t value = S32(ctx->r4);
    const float x = from_bits(U32(ctx->r5)), y = from_bits(U32(ctx->r6)), sx = from_bits(U32(ctx->r7));
    const float sy = arg_f32(rdram, ctx, 4);
    const bool right = kalvo::arg_u32(rdram, ctx, 5) != 0, shadow = kalvo::arg_u32(rdram, ctx, 6) != 0;
    const int32_t minimum = kalvo::arg_s32(rdram, ctx, 7);
    // Unsigned, so the most negative word also gives its own digits.
    uint32_t v = value < 0 ? 0u - U32(value) : U32(value);
    uint32_t n = 0;
    for (; v >= 10; v /= 10) kalvo::write_u8(rdram, digit_buffer + n++, static_cast<uint8_t>(v % 10));
    kalvo::write_u8(rdram, digit_buffer + n++, static_cast<uint8_t>(v));
    while (S32(n) < minimum && n < k_digit_limit) kalvo::write_u8(rdram, digit_buffer + n++, 0);
    if (shadow) {
        const float k = read_f32(rdram, k_digit_shadow_offset);
        append(rdram, prim_colour, 0x000000A0);
        append(rdram, env_colour, 0x000000A0);
        draw_digits(rdram, ctx, right, S32(n), x + k, y + k, sx, sy);
    }
    uint32_t rgb = 0;
    for (uint32_t i = 0; i < 3; ++i) rgb = (rgb << 8) | (read_u32(rdram, overlay + ov::colour + 4 * i) & 0xFF);
    append(rdram, prim_colour, (rgb << 8) | 0xFF);
    append(rdram, env_colour, (rgb << 8) | 0xFF);
    draw_digits(rdram, ctx, right, S32(n), x, y, sx, sy);
}

// sprite_load_rgba16_mask 0x00266C88  a0=colour texels a1=mask texels a2=width a3=height
// The mask goes to texture word 0x100 through tile 7 and is described by tile 0
// first; then the colour block at word 0 becomes tile 0 and the mask tile 1.
void sprite_load_rgba16_mask(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t colour = U32(ctx->r4), mask = U32(ctx->r5), w = U32(ctx->r6), h = U32(ctx->r7);
    const uint32_t size = tile_size_field(w, h);
    uint32_t mask_words = (w * h + 3) >> 2;
    if (mask_words > 2048) mask_words = 2048;
    append(rdram, 0xFD900000, mask);
    append(rdram, 0xF5900100, 0x07000000);
    append(rdram, load_sync, 0);
    append(rdram, 0xF3000000, 0x07000000 | (((mask_words - 1) & 0xFFF) << 12) | (block_dxt(w / 16) & 0xFFF));
    append(rdram, pipe_sync, 0);
    append(rdram, 0xF5800100 | (((((w >> 1) + 7) >> 3) & 0x1FF) << 9), 0);
    append(rdram, 0xF2000000, size);
    int32_t texels = S32(w * h - 1);
    if (texels > 2047) texels = 2047;
    append(rdram, 0xFD100000, colour);
    append(rdram, 0xF5100000, 0x07000000);
    append(rdram, load_sync, 0);
    append(rdram, 0xF3000000, 0x07000000 | ((U32(texels) & 0xFFF) << 12) | (block_dxt(w / 4) & 0xFFF));
    append(rdram, pipe_sync, 0);
    append(rdram, 0xF5100000 | ((((w * 2 + 7) >> 3) & 0x1FF) << 9), 0);
    append(rdram, 0xF2000000, size);
    append(rdram, 0xF5800100 | (((w / 16) & 0x1FF) << 9), 0x01000000);
    append(rdram, 0xF2000000, 0x01000000 | size);
}

// sprite_draw_tile_rgba16_mask 0x00266FD0  a0=colour texels a1=mask texels a2=x a3=y (float bits)
// sp+16=width sp+20=height sp+24=x scale sp+28=y scale
void sprite_draw_tile_rgba16_mask(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t colour = U32(ctx->r4), mask = U32(ctx->r5);
    const float x = from_bits(U32(ctx->r6)), y = from_bits(U32(ctx->r7));
    const uint32_t w = kalvo::arg_u32(rdram, ctx, 4), h = kalvo::arg_u32(rdram, ctx, 5);
    const float sx = arg_f32(rdram, ctx, 6), sy = arg_f32(rdram, ctx, 7);
    call(sprite_load_rgba16_mask, rdram, ctx, {colour, mask, w, h});
    scissored_texture_rect(rdram, x, y, w, h, sx, sy, read_f32(rdram, k_colour_tile_factor));
}

// sprite_draw 0x00267680  a0=image a1=frame a2=x a3=y (s16) sp+16=x scale sp+20=y scale
// (float bits) sp+24=centre flag
void sprite_draw(uint8_t* rdram, kalvo_context* ctx) {
    const int32_t id = S32(ctx->r4), frame_number = S32(ctx->r5);
    int32_t x = S32(ctx->r6), y = S32(ctx->r7);
    const float sx = arg_f32(rdram, ctx, 4), sy = arg_f32(rdram, ctx, 5);
    const bool centre = kalvo::arg_u32(rdram, ctx, 6) != 0;
    const uint32_t image = get_image(rdram, ctx, id, 4);
    if (image == 0) return;
    const Frame f = select_frame(rdram, ctx, image, frame_number);
    if (f.data == 0) {
        release(rdram, ctx, image);
        return;
    }
    if (centre) {
        const float c = read_f32(rdram, k_sprite_centre);
        x = trunc(CVT_S_W(x) - CVT_S_W(read_u16(rdram, f.data + frame::width)) * sx * c);
        y = trunc(CVT_S_W(y) - CVT_S_W(read_u16(rdram, f.data + frame::height)) * sy * c);
    }
    // The pen starts at x and y as the 16-bit values the game passes.
    draw_frame_tiles(rdram, ctx, f.data, f.format, CVT_S_W(static_cast<int16_t>(x)), CVT_S_W(static_cast<int16_t>(y)),
                     sx, sy);
    mark_used(rdram, ctx, image);
    release(rdram, ctx, image);
}

// sprite_draw_on_quads 0x00267C98  a0=image a1=frame a2=image_mesh
// A mesh without vertices (its allocation failed) draws nothing.
void sprite_draw_on_quads(uint8_t* rdram, kalvo_context* ctx) {
    const int32_t id = S32(ctx->r4), frame_number = S32(ctx->r5);
    const uint32_t m = U32(ctx->r6);
    const uint32_t image = get_image(rdram, ctx, id, 0);
    if (image == 0) return;
    const Frame f = select_frame(rdram, ctx, image, frame_number);
    if (f.data != 0) {
        call(f.format == format_colour_mask ? sprite_frame_on_quads_rgba16_mask : sprite_frame_on_quads_i4, rdram, ctx,
             {f.data, m});
        mark_used(rdram, ctx, image);
    }
    release(rdram, ctx, image);
}

// sprite_build_quads 0x00267F14  a0=image a1=frame a2=out image_mesh
// One quad per tile at the tile's place in the frame, texture coordinates in
// 10.5 form. The image is given back with heap_free, as the game does.
void sprite_build_quads(uint8_t* rdram, kalvo_context* ctx) {
    const int32_t id = S32(ctx->r4), frame_number = S32(ctx->r5);
    const uint32_t m = U32(ctx->r6);
    write_u32(rdram, m + mesh::handle, 0);
    write_u32(rdram, m + mesh::vertices, 0);
    write_u32(rdram, m + mesh::count, 0);
    const uint32_t image = get_image(rdram, ctx, id, 3);
    if (image == 0) return;
    const Frame f = select_frame(rdram, ctx, image, frame_number);
    if (f.data != 0) {
        const uint32_t columns = read_u16(rdram, f.data + frame::columns), rows = read_u16(rdram, f.data + frame::rows);
        const uint32_t n = columns * rows;
        write_u32(rdram, m + mesh::count, 4 * n);
        write_u32(rdram, m + mesh::width, read_u16(rdram, f.data + frame::width));
        write_u32(rdram, m + mesh::height, read_u16(rdram, f.data + frame::height));
        const uint32_t handle = call(heap_alloc_tagged, rdram, ctx, {0, vtx::bytes * 4 * n, k_mesh_flags, k_mesh_tag});
        const uint32_t base = handle != 0 ? read_u32(rdram, handle) : 0;
        if (base == 0) {
            write_u32(rdram, m + mesh::handle, 0);
            write_u32(rdram, m + mesh::count, 0);
        } else {
            write_u32(rdram, m + mesh::handle, handle);
            write_u32(rdram, m + mesh::vertices, base);
            for (uint32_t i = 0; i < 4 * n; ++i) {
                const uint32_t v = base + vtx::bytes * i;
                write_u32(rdram, v, 0);
                write_u32(rdram, v + 4, 0);
                write_u32(rdram, v + 8, 0);
                write_u32(rdram, v + vtx::colour, 0xFFFFFFFF);
            }
            uint32_t tile = f.data + frame::tiles, v = base;
            int32_t py = 0;
            for (uint32_t r = 0; r < rows; ++r) {
                int32_t px = 0, h = 0;
                for (uint32_t c = 0; c < columns; ++c) {
                    const int32_t w = kalvo::read_s32(rdram, tile);
                    h = kalvo::read_s32(rdram, tile + 4);
                    const int32_t corners[4][4] = {
                        {px, py, 0, 0}, {px + w, py, w << 7, 0}, {px + w, py + h, w << 7, h << 7}, {px, py + h, 0, h << 7}};
                    for (const auto& corner : corners) {
                        write_u16(rdram, v + vtx::x, static_cast<uint16_t>(corner[0]));
                        write_u16(rdram, v + vtx::y, static_cast<uint16_t>(corner[1]));
                        write_u16(rdram, v + vtx::s, static_cast<uint16_t>(corner[2]));
                        write_u16(rdram, v + vtx::t, static_cast<uint16_t>(corner[3]));
                        v += vtx::bytes;
                    }
                    px += w;
                    tile += tile_bytes(f.format, U32(w), U32(h));
                }
                py += h;
            }
        }
    }
    call(heap_free, rdram, ctx, {0, image});
}

// sprite_draw_raw_image 0x0026814C  a0=image a1=alpha a2=x a3=y
// An image of 4, 8 or 16 bits per texel in bands of 32 rows and blocks of 64 or
// 32 columns; other depths have no load form and draw nothing.
void sprite_draw_raw_image(uint8_t* rdram, kalvo_context* ctx) {
    const int32_t id = S32(ctx->r4);
    const uint32_t alpha = U32(ctx->r5);
    const int32_t x = S32(ctx->r6), y = S32(ctx->r7);
    const uint32_t entry = call(world_get_image, rdram, ctx, {world_record, U32(id), 4, 1});
    if (entry == 0) return;
    const uint32_t image = read_u32(rdram, entry);
    const uint32_t width = read_u16(rdram, image), height = read_u16(rdram, image + 2), depth = read_u16(rdram, image + 4);
    const uint32_t texels = image + 8;
    if (depth != 4 && depth != 8 && depth != 16) {
        release(rdram, ctx, entry);
        return;
    }
    mark_used(rdram, ctx, entry);
    append(rdram, pipe_sync, 0);
    append(rdram, cycle_type_w0, 0);
    append(rdram, texture_on_w0, texture_on_w1);
    append(rdram, filter_w0, filter_bilinear);
    append(rdram, perspective_w0, 0);
    append(rdram, 0xFCFFFFFF, 0xFFFCF67B);
    append(rdram, 0xE200001C, 0x00504240);
    append(rdram, 0xFA00FFFF, 0xFFFFFF00 | (alpha & 0xFF));
    if (depth == 16) {
        append(rdram, lut_w0, 0);
    } else {
        const uint32_t table = texels + width * height * depth / 8;
        append(rdram, lut_w0, 0x00008000);
        append(rdram, 0xFD100000, table);
        append(rdram, 0xE8000000, 0);
        append(rdram, 0xF5000100, 0x07000000);
        append(rdram, load_sync, 0);
        append(rdram, 0xF0000000, depth == 4 ? 0x0703C000 : 0x073FC000);
        append(rdram, pipe_sync, 0);
    }
    const uint32_t row_bytes = U32(trunc(CVT_S_W(S32(width * depth)) * read_f32(rdram, k_raw_row_factor)));
    const float column_factor = read_f32(rdram, k_raw_column_factor);
    for (uint32_t band = 0; band < height; band += 32) {
        const uint32_t rows = height - band < 32 ? height - band : 32;
        const int32_t band_y = y + S32(band);
        const uint32_t band_data = texels + band * row_bytes;
        for (uint32_t column = 0; column < width;) {
            const uint32_t block = width - column >= 64 ? 64 : 32;
            const uint32_t address = band_data + U32(trunc(CVT_S_W(S32(column * depth)) * column_factor));
            const uint32_t load_corner = ((((block - 1) << 2) & 0xFFF) << 12) | (((rows - 1) << 2) & 0xFFF);
            if (depth == 4) {
                append(rdram, 0xFD480000 | ((width / 2 - 1) & 0xFFF), address);
                append(rdram, 0xF5480000 | (((block / 16) & 0x1FF) << 9), 0x07000000);
                append(rdram, load_sync, 0);
                append(rdram, 0xF4000000, 0x07000000 | (((block - 1) & 0x7FF) << 13) | (((rows - 1) << 2) & 0xFFF));
                append(rdram, pipe_sync, 0);
                append(rdram, 0xF5400000 | (((block / 16) & 0x1FF) << 9), 0);
            } else {
                const uint32_t format = depth == 8 ? 0x00480000 : 0x00100000;
                const uint32_t line = depth == 8 ? block / 8 : block / 4;
                append(rdram, 0xFD000000 | format | ((width - 1) & 0xFFF), address);
                append(rdram, 0xF5000000 | format | ((line & 0x1FF) << 9), 0x07000000);
                append(rdram, load_sync, 0);
                append(rdram, 0xF4000000, 0x07000000 | load_corner);
                append(rdram, pipe_sync, 0);
                append(rdram, 0xF5000000 | format | ((line & 0x1FF) << 9), 0);
            }
            append(rdram, 0xF2000000, load_corner);
            append(rdram, 0xE4000000 | ((U32(x + S32(column + block)) & 0x3FF) << 14) |
                              ((U32(band_y + S32(rows)) & 0x3FF) << 2),
                   ((U32(x + S32(column)) & 0x3FF) << 14) | (U32(band_y * 4) & 0xFFC));
            append(rdram, 0xE1000000, 0);
            append(rdram, 0xF1000000, k_rect_steps_one);
            column += block;
        }
    }
    release(rdram, ctx, entry);
}

// sprite_get_size 0x00268B0C  a0=image a1=frame a2=out width word a3=out height word
// A missing image or frame leaves the out words as they were.
void sprite_get_size(uint8_t* rdram, kalvo_context* ctx) {
    const int32_t id = S32(ctx->r4), frame_number = S32(ctx->r5);
    const uint32_t out_w = U32(ctx->r6), out_h = U32(ctx->r7);
    const uint32_t image = get_image(rdram, ctx, id, 4);
    if (image == 0) return;
    const Frame f = select_frame(rdram, ctx, image, frame_number);
    if (f.data != 0) {
        write_u32(rdram, out_w, read_u16(rdram, f.data + frame::width));
        write_u32(rdram, out_h, read_u16(rdram, f.data + frame::height));
    }
    release(rdram, ctx, image);
}

// sprite_begin 0x00268D1C  a0=alpha
void sprite_begin(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t alpha = U32(ctx->r4);
    append(rdram, pipe_sync, 0);
    append(rdram, cycle_type_w0, 0x00100000);
    call(func_0020B708, rdram, ctx, {k_combine_sprite});
    call(static_0_0020BC94, rdram, ctx, {k_render_sprite});
    append(rdram, env_colour, 0xFFFFFF00 | (alpha & 0xFF));
    append(rdram, texture_on_w0, texture_on_w1);
    append(rdram, lut_w0, 0);
    append(rdram, perspective_w0, 0);
    append(rdram, filter_w0, filter_bilinear);
}

// sprite_draw_frame_rgba16_mask 0x00268F08  a0=frame a1=x a2=y a3=x scale sp+16=y scale (float bits)
void sprite_draw_frame_rgba16_mask(uint8_t* rdram, kalvo_context* ctx) {
    draw_frame_tiles(rdram, ctx, U32(ctx->r4), format_colour_mask, from_bits(U32(ctx->r5)), from_bits(U32(ctx->r6)),
                     from_bits(U32(ctx->r7)), arg_f32(rdram, ctx, 4));
}

// sprite_frame_on_quads_rgba16_mask 0x002690D0  a0=frame a1=image_mesh
void sprite_frame_on_quads_rgba16_mask(uint8_t* rdram, kalvo_context* ctx) { tiles_on_quads(rdram, ctx, true); }

// sprite_frame_on_quads_i4 0x002693BC  a0=frame a1=image_mesh
void sprite_frame_on_quads_i4(uint8_t* rdram, kalvo_context* ctx) { tiles_on_quads(rdram, ctx, false); }

// sprite_draw_quad 0x00269560  a0=image a1=frame a2=x a3=y (s16) sp+16=x scale sp+20=y scale
void sprite_draw_quad(uint8_t* rdram, kalvo_context* ctx) {
    const int32_t id = S32(ctx->r4), frame_number = S32(ctx->r5);
    const uint32_t x = U32(ctx->r6), y = U32(ctx->r7);
    const uint32_t sx = kalvo::arg_u32(rdram, ctx, 4), sy = kalvo::arg_u32(rdram, ctx, 5);
    if (read_u32(rdram, overlay + ov::quad_data) == 0 || read_s16(rdram, overlay + ov::quad_count) >= ov::quad_limit)
        return;
    const uint32_t image = get_image(rdram, ctx, id, 4);
    if (image == 0) return;
    const Frame f = select_frame(rdram, ctx, image, frame_number);
    if (f.data != 0) {
        call_stacked(sprite_draw_frame_quad, rdram, ctx, {f.data, x, y, sx, sy});
        mark_used(rdram, ctx, image);
    }
    release(rdram, ctx, image);
}

// sprite_draw_digits 0x00269630  a0=right-align flag a1=digit count a2=x a3=y sp+16=x scale
// sp+20=y scale (float bits)
// Left-aligned, the most significant digit is drawn first from x; right-aligned,
// x is the right edge and the least significant digit is drawn first.
void sprite_draw_digits(uint8_t* rdram, kalvo_context* ctx) {
    const bool right = U32(ctx->r4) != 0;
    const int32_t count = S32(ctx->r5);
    const float y = from_bits(U32(ctx->r7)), sx = arg_f32(rdram, ctx, 4), sy = arg_f32(rdram, ctx, 5);
    float pen = from_bits(U32(ctx->r6));
    const uint32_t n = count < 0 ? 0 : count > S32(k_digit_limit) ? k_digit_limit : U32(count);
    const uint32_t y16 = U32(static_cast<int16_t>(trunc(y)));
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t digit = kalvo::read_u8(rdram, digit_buffer + (right ? i : n - 1 - i));
        const float advance = CVT_S_W(read_s16(rdram, k_digit_advance + 2u * digit)) * sx;
        if (right) pen = pen - advance;
        call_stacked(sprite_draw, rdram, ctx,
                     {U32(k_digit_image), digit, U32(static_cast<int16_t>(trunc(pen))), y16, bits(sx), bits(sy), 0});
        if (!right) pen = pen + advance;
    }
}

}  // namespace game

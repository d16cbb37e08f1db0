// The level's backdrop: an image from the level data on the inside of a box of
// four walls and a lid. The level load loads the image named by the level
// settings and builds the box's vertex buffer; the rendering draws the box from
// the state words while the enabled flag is set, and the level unload frees both.
#include <bit>

#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "level_flow/level_flow.h"
#include "rendering/rendering.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_u16;
using kalvo::write_u32;
using kalvo::write_u8;
using kernel::arg;
using kernel::call;
using kernel::call_stacked;
using namespace level_flow::backdrop;

// Game data: the box's left edge, the quad height per width, the wall distance,
// the two normal signs and the normal length; the tags of the two loads.
constexpr uint32_t left_edge = 0x800AA030;
constexpr uint32_t height_ratio = 0x800AA034;
constexpr uint32_t wall_distance = 0x800AA03C;
constexpr uint32_t normal_front = 0x800AA040;
constexpr uint32_t normal_back = 0x800AA044;
constexpr uint32_t normal_length = 0x800AA048;
constexpr uint32_t image_tag = 0x800AA010;
constexpr uint32_t buffer_tag = 0x800AA01C;
constexpr uint32_t settings_backdrop = 0x14;  // s16 image index of the level settings
constexpr uint32_t vertex_size = 16;
constexpr uint32_t quad_size = 4 * vertex_size;
constexpr uint32_t walls = 4;
constexpr uint32_t alloc_flags = 3;
constexpr int32_t box_width = 100;
constexpr uint16_t tex_right = 0x1000, tex_bottom = 0x800;

// The console's sh of a truncated float: the low half of the word conversion
// (a value out of the word's range gives the conversion's defined result).
uint16_t short_of(float v) { return static_cast<uint16_t>(TRUNC_W_S(v)); }
uint8_t byte_of(float v) { return static_cast<uint8_t>(TRUNC_W_S(v)); }

void put_vertex(uint8_t* rdram, uint32_t v, float x, float y, float z, uint16_t s, uint16_t t) {
    write_u16(rdram, v, short_of(x));
    write_u16(rdram, v + 2, short_of(y));
    write_u16(rdram, v + 4, short_of(z));
    write_u16(rdram, v + 8, s);
    write_u16(rdram, v + 10, t);
    write_u8(rdram, v + 15, 255);
}
}  // namespace

// backdrop_quad 0x00284090  a0=four vertices a1..a3=x, y, z of the top-left
// corner (float bits) sp+0x10=width sp+0x14=height step (negative: downward)
// sp+0x1C=wall 0..3. The quad is laid out in the x-y plane at depth z, then
// turned onto its wall with the wall's normal.
void backdrop_quad(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t v = arg(ctx, 0);
    const float x = std::bit_cast<float>(arg(ctx, 1)), y = std::bit_cast<float>(arg(ctx, 2));
    const float z = std::bit_cast<float>(arg(ctx, 3));
    const float w = std::bit_cast<float>(kalvo::arg_u32(rdram, ctx, 4));
    const float h = std::bit_cast<float>(kalvo::arg_u32(rdram, ctx, 5));
    const uint32_t wall = kalvo::arg_u32(rdram, ctx, 7);
    put_vertex(rdram, v, x, y, z, 0, 0);
    put_vertex(rdram, v + vertex_size, x + w, y, z, tex_right, 0);
    put_vertex(rdram, v + 2 * vertex_size, x + w, y + h, z, tex_right, tex_bottom);
    put_vertex(rdram, v + 3 * vertex_size, x, y + h, z, 0, tex_bottom);

    const float front = read_f32(rdram, normal_front), back = read_f32(rdram, normal_back);
    float n[3] = {0, 0, 0};
    switch (wall) {
        case 0: n[2] = front; break;
        case 1: n[0] = front; break;
        case 2: n[2] = back; break;
        case 3: n[0] = back; break;
        default: break;  // the game passes 0 to 3: another wall stays as laid out
    }
    const float length = read_f32(rdram, normal_length);
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t at = v + k * vertex_size;
        const int16_t vx = read_s16(rdram, at), vz = read_s16(rdram, at + 4);
        int32_t nx = vx, nz = vz;
        switch (wall) {
            case 1: nx = vz; nz = -vx; break;
            case 2: nx = -vx; nz = -vz; break;
            case 3: nx = -vz; nz = vx; break;
            default: break;
        }
        write_u16(rdram, at, static_cast<uint16_t>(nx));
        write_u16(rdram, at + 4, static_cast<uint16_t>(nz));
        for (uint32_t c = 0; c < 3; ++c) write_u8(rdram, at + 12 + c, byte_of(length * n[c]));
    }
}

// backdrop_build 0x00283DAC: the vertex buffer of the four walls, row by row
// from the top, and the lid's four corners. A failed allocation leaves the
// enabled flag clear, so nothing is drawn through a missing buffer.
void backdrop_build(uint8_t* rdram, kalvo_context* ctx) {
    if (read_u32(rdram, enabled) == 0) return;
    const int32_t cols = read_s32(rdram, columns), nrows = read_s32(rdram, rows);
    // The load builds only for at least one column and row; a word changed since
    // would size the buffer wrongly.
    if (cols < 1 || nrows < 1) {
        write_u32(rdram, enabled, 0);
        return;
    }
    const uint32_t bytes = static_cast<uint32_t>(cols) * static_cast<uint32_t>(nrows) * quad_size * walls + quad_size;
    const uint32_t handle = call(heap_alloc_tagged, rdram, ctx, {0, bytes, alloc_flags, buffer_tag});
    write_u32(rdram, buffer, handle);
    if (handle == 0) {
        write_u32(rdram, vertices, 0);
        write_u32(rdram, enabled, 0);
        return;
    }
    const uint32_t data = read_u32(rdram, handle);
    write_u32(rdram, vertices, data);

    const float w = static_cast<float>(box_width / cols);
    const float a = w * read_f32(rdram, height_ratio);
    const float x0 = read_f32(rdram, left_edge), z = read_f32(rdram, wall_distance);
    uint32_t quad = data;
    for (uint32_t wall = 0; wall < walls; ++wall) {
        float y = a * static_cast<float>(nrows);
        for (int32_t r = 0; r < nrows; ++r) {
            float x = x0;
            for (int32_t c = 0; c < cols; ++c) {
                call_stacked(backdrop_quad, rdram, ctx,
                             {quad, std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(y), std::bit_cast<uint32_t>(z),
                              std::bit_cast<uint32_t>(w), std::bit_cast<uint32_t>(-a), 0, wall});
                quad += quad_size;
                x = x + w;
            }
            y = y - a;
        }
    }
    // The lid: the top-left corner of each wall's first quad, facing down.
    const uint32_t wall_bytes = static_cast<uint32_t>(cols) * static_cast<uint32_t>(nrows) * quad_size;
    for (uint32_t wall = 0; wall < walls; ++wall) {
        const uint32_t from = data + wall * wall_bytes, to = quad + wall * vertex_size;
        for (uint32_t i = 0; i < vertex_size; i += 4) write_u32(rdram, to + i, read_u32(rdram, from + i));
        write_u8(rdram, to + 12, 0);
        write_u8(rdram, to + 13, 0x80);
        write_u8(rdram, to + 14, 0);
    }
}

// backdrop_load 0x00283C68: the current level's backdrop image (the level
// settings' index into the world's backdrop table), its header and its box.
// No entry, a failed load or an image under one column or row leaves the flag
// clear (an image that loaded stays until the level is unloaded).
void backdrop_load(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = world::record;
    const uint32_t table = read_u32(rdram, w + world::wr::backdrop_table);
    const uint32_t settings = read_u32(rdram, w + world::wr::settings);
    // A level whose settings did not load has no backdrop to name.
    if (table == 0 || settings == 0) {
        write_u32(rdram, enabled, 0);
        return;
    }
    const int32_t n = static_cast<int32_t>(read_u32(rdram, table));
    const int32_t i = read_s16(rdram, settings + settings_backdrop);
    // -1 is the data's "none"; other negative indices would read before the table.
    if (n <= 0 || i < 0 || i >= n) {
        write_u32(rdram, enabled, 0);
        return;
    }
    write_u32(rdram, enabled, 1);
    const uint32_t sp = kalvo::open_frame(ctx, 0x20);
    const uint32_t position = call(blk_table_entry_sized, rdram, ctx,
                                   {table, read_u32(rdram, w + world::wr::backdrop_base), static_cast<uint32_t>(i), sp + 0x18});
    const uint32_t size = read_u32(rdram, sp + 0x18);
    kalvo::close_frame(ctx, 0x20);
    const uint32_t entry = call_stacked(res_get, rdram, ctx, {0, position, size, alloc_flags, 0, 0, image_tag, 1});
    write_u32(rdram, image, entry);
    if (entry == 0) {
        write_u32(rdram, enabled, 0);
        return;
    }
    const uint32_t header = call(blk_entry, rdram, ctx, {read_u32(rdram, entry), 0});
    const int32_t width_px = read_s16(rdram, header), height_px = read_s16(rdram, header + 2);
    write_u32(rdram, width, static_cast<uint32_t>(width_px));
    write_u32(rdram, height, static_cast<uint32_t>(height_px));
    write_u32(rdram, third, static_cast<uint32_t>(static_cast<int32_t>(read_s16(rdram, header + 4))));
    for (uint32_t c = 0; c < 3; ++c) write_u8(rdram, colour + c, read_u8(rdram, header + 6 + c));
    write_u8(rdram, colour + 3, 255);
    const int32_t cols = width_px / 64, nrows = height_px / 32;
    write_u32(rdram, columns, static_cast<uint32_t>(cols));
    write_u32(rdram, rows, static_cast<uint32_t>(nrows));
    // A negative size counts as none (the buffer's size would be meaningless).
    if (cols >= 1 && nrows >= 1) call(backdrop_build, rdram, ctx, {});
    else write_u32(rdram, enabled, 0);
}

// backdrop_reset 0x00284870: no image, no buffer, no backdrop.
void backdrop_reset(uint8_t* rdram, kalvo_context*) {
    write_u32(rdram, image, 0);
    write_u32(rdram, buffer, 0);
    write_u32(rdram, enabled, 0);
}

// backdrop_release 0x00284890: frees the image and the vertex buffer; the
// enabled flag keeps its value (the next level's load sets it anew).
void backdrop_release(uint8_t* rdram, kalvo_context* ctx) {
    for (uint32_t word : {image, buffer}) {
        const uint32_t entry = read_u32(rdram, word);
        if (entry == 0) continue;
        call(heap_free, rdram, ctx, {0, entry});
        write_u32(rdram, word, 0);
    }
}

}  // namespace game

// A character's HUD panel (a 64 x 64 canvas of 4-bit colour indices, its
// palette, the textured quad it is drawn on and two vertex sets of image 501)
// and the character pool's record array, which owns the panels.
#include "actors/character_record.h"
#include "characters/characters.h"
#include "front_end/front_end.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "sdk/sdk.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u16;
using kalvo::write_u32;
using kalvo::write_u8;
using kernel::arg;
using kernel::call;
namespace ch = character;
namespace cp = char_pool;
namespace ov = overlay;

constexpr uint32_t k_panel_image = 501;
constexpr uint32_t k_depth = 0x800A99B8;
constexpr uint32_t k_alloc_flags = 35;
constexpr uint32_t k_alloc_tag = 0x800A85E0;

// RGBA 5-5-5-1: transparent black, then bright and dark shade pairs of red,
// green, cyan, white and yellow for the radar's dots, and four single marks.
constexpr uint16_t k_palette[15] = {0x0000, 0xF801, 0x7801, 0x07C1, 0x03C1, 0x03FF, 0x01DF, 0xFFFF,
                                    0x7BDF, 0xFFC1, 0x7BC1, 0x423F, 0x47D1, 0xFFD1, 0xFA11};

struct QuadVertex {
    int16_t x, y, s, t;
};
// The canvas's 64 x 64 texels: s and t in the console's fixed point (64 << 7).
constexpr QuadVertex k_quad[4] = {{0, 0, 0, 0}, {64, 0, 8192, 0}, {64, 64, 8192, 8192}, {0, 64, 0, 8192}};
constexpr uint32_t k_vertex_size = 16;

// The largest record count whose array size fits the console's 32-bit sizes.
constexpr uint32_t k_max_records = 0xFFFFFFFFu / ch::size;
}  // namespace

// char_build_overlay_vertices (static, no console address)  a0=char_overlay a1=x a2=y
void char_build_overlay_vertices(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t p = arg(ctx, 0);
    const int32_t x = static_cast<int32_t>(arg(ctx, 1)), y = static_cast<int32_t>(arg(ctx, 2));
    call(image_build_vertices, rdram, ctx, {k_panel_image, 1, p + ov::set_variant_1});
    call(image_build_vertices, rdram, ctx, {k_panel_image, 2, p + ov::set_variant_2});
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t v = p + ov::quad + k_vertex_size * i;
        write_u16(rdram, v + 0, static_cast<uint16_t>(k_quad[i].x));
        write_u16(rdram, v + 2, static_cast<uint16_t>(k_quad[i].y));
        write_u16(rdram, v + 4, 0);
        write_u16(rdram, v + 6, 0);
        write_u16(rdram, v + 8, static_cast<uint16_t>(k_quad[i].s));
        write_u16(rdram, v + 10, static_cast<uint16_t>(k_quad[i].t));
        for (uint32_t b = 12; b < 16; ++b) write_u8(rdram, v + b, 255);
    }
    write_f32(rdram, p + ov::x, static_cast<float>(x));
    write_f32(rdram, p + ov::y, static_cast<float>(y));
    write_f32(rdram, p + ov::depth, read_f32(rdram, k_depth));
    call(char_overlay_clear_canvas, rdram, ctx, {p});
    for (uint32_t i = 0; i < 15; ++i) write_u16(rdram, p + ov::palette + 2 * i, k_palette[i]);
}

// char_pool_alloc_array 0x00239150  a0=char_pool a1=record count
// A zeroed array of records, on no list yet; one that cannot be had (or whose
// size does not fit 32 bits) leaves the pool without records.
void char_pool_alloc_array(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t h = arg(ctx, 0), n = arg(ctx, 1);
    const uint32_t entry =
        n <= k_max_records ? call(heap_alloc_tagged, rdram, ctx, {0, n * ch::size, k_alloc_flags, k_alloc_tag}) : 0;
    if (entry == 0) {
        for (uint32_t w : {cp::entry, cp::first, cp::count}) write_u32(rdram, h + w, 0);
        return;
    }
    write_u32(rdram, h + cp::count, n);
    write_u32(rdram, h + cp::entry, entry);
    write_u32(rdram, h + cp::first, read_u32(rdram, entry));
    call(util_fill_bytes, rdram, ctx, {read_u32(rdram, h + cp::first), 0, n * ch::size});
}

// char_pool_free_array 0x002391CC  a0=char_pool a1=handed to cont_set_rumble_all
// Rumble off, the resource cache purged, then the panels and the array freed.
// Every record of the array gives back its panel, also those bound to a port
// that no player used: a record that was never bound holds zero sets, which
// free nothing. The lists are left as they are.
void char_pool_free_array(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t h = arg(ctx, 0);
    call(cont_set_rumble_all, rdram, ctx, {0, arg(ctx, 1)});
    call(res_purge, rdram, ctx, {0});
    const uint32_t entry = read_u32(rdram, h + cp::entry);
    if (entry == 0) return;
    const uint32_t first = read_u32(rdram, h + cp::first), n = read_u32(rdram, h + cp::count);
    for (uint32_t i = 0; i < n; ++i) call(util_free_pair, rdram, ctx, {first + ch::size * i + ch::overlay});
    call(heap_free, rdram, ctx, {0, entry});
    for (uint32_t w : {cp::entry, cp::first, cp::count}) write_u32(rdram, h + w, 0);
}

// util_free_pair 0x0026A7E0  a0=char_overlay: frees its two image-501 vertex blocks
// (the set words are left as they are)
void util_free_pair(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t p = arg(ctx, 0);
    call(image_vertex_set_free, rdram, ctx, {p + ov::set_variant_1});
    call(image_vertex_set_free, rdram, ctx, {p + ov::set_variant_2});
}

}  // namespace game

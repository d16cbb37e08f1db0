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
using kalvo::read_u32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
namespace ch = character;
namespace cp = char_pool;
namespace ov = overlay;

constexpr uint32_t k_alloc_flags = 35;
constexpr uint32_t k_alloc_tag = 0x800A85E0;

// The largest record count whose array size fits the console's 32-bit sizes.
constexpr uint32_t k_max_records = 0xFFFFFFFFu / ch::size;
}  // namespace

// char_build_overlay_vertices (static, no console address)  a0=char_overlay a1=x a2=y
// The panel's set-up is the front end's radar set-up: the two image-501 vertex
// sets, the quad, the position and depth, the cleared canvas and the palette.
void char_build_overlay_vertices(uint8_t* rdram, kalvo_context* ctx) {
    hud_radar_setup(rdram, ctx, arg(ctx, 0), static_cast<int32_t>(arg(ctx, 1)), static_cast<int32_t>(arg(ctx, 2)));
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

// util_free_pair 0x0026A7E0  a0=char_overlay: frees the blocks of its two image-501
// vertex sets that have one (the set words are left as they are)
void util_free_pair(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t p = arg(ctx, 0);
    call(util_free_at, rdram, ctx, {p + ov::set_variant_1});
    call(util_free_at, rdram, ctx, {p + ov::set_variant_2});
}

}  // namespace game

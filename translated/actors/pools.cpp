// Pools of fixed records on a free and a used list under one 12-byte header, and
// the world's pool of eight repellers: points of the level that push nearby
// positions along the line to them.
#include <cmath>

#include "actors/actors.h"
#include "kernel/calls.h"
#include "kernel/world.h"
#include "math/math.h"
#include "world/collision/collision.h"

namespace game {

namespace {
using collision::arg_float;
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u16;
using kalvo::write_u32;
using kernel::call;

constexpr uint32_t k_strength = 0x800A7AF0;
constexpr uint32_t k_curve_k1 = 0x800A7AE8;
constexpr uint32_t k_curve_k2 = 0x800A7AEC;

void set_link(uint8_t* rdram, uint32_t record, uint32_t link, uint32_t to) {
    if (record != 0) write_u32(rdram, record + link, to);
}
}  // namespace

// repel_push_point 0x002164D8  a0=pool header a1-a3=position x, y, z (float bits)
// sp+0x10=sum vector (added to) sp+0x14=float (each acting point lowers it)
// An active point acts inside its radius, measured as the sum of the axis
// distances; the push falls off along the curve K1 - d / r.
void repel_push_point(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t header = U32(ctx->r4);
    float x = arg_float(rdram, ctx, 1), y = arg_float(rdram, ctx, 2), z = arg_float(rdram, ctx, 3);
    uint32_t sum = kalvo::arg_u32(rdram, ctx, 4), level = kalvo::arg_u32(rdram, ctx, 5);
    float k1 = read_f32(rdram, k_curve_k1), k2 = read_f32(rdram, k_curve_k2);
    uint32_t sp = kalvo::open_frame(ctx, 0x20), v = sp + 0x10;
    // The pool holds eight records; a longer chain is not one of its lists.
    uint32_t r = read_u32(rdram, header + pool::used_head);
    for (uint32_t n = 0; r != 0 && n < repeller::count; ++n, r = read_u32(rdram, r + pool::next)) {
        if (read_u16(rdram, r + repeller::active) == 0) continue;
        float rx = CVT_S_W(read_s16(rdram, r + repeller::position));
        float ry = CVT_S_W(read_s16(rdram, r + repeller::position + 2));
        float rz = CVT_S_W(read_s16(rdram, r + repeller::position + 4));
        float d = std::fabs(x - rx) + std::fabs(y - ry) + std::fabs(z - rz);
        float radius = CVT_S_W(read_u16(rdram, read_u32(rdram, r + repeller::entry)));
        if (!(d < radius)) continue;
        write_f32(rdram, v, rx - x);
        write_f32(rdram, v + 4, ry - y);
        write_f32(rdram, v + 8, rz - z);
        call(vec3_normalize, rdram, ctx, {v});
        float s = (k1 - d / radius) * k2;
        for (uint32_t i = 0; i < 12; i += 4) write_f32(rdram, sum + i, read_f32(rdram, sum + i) + read_f32(rdram, v + i) * s);
        write_f32(rdram, level, read_f32(rdram, level) - s);
    }
    kalvo::close_frame(ctx, 0x20);
}

// actor_init_small_pool8 0x00216678  a0=pool header, its eight 24-byte records after it
void actor_init_small_pool8(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t header = U32(ctx->r4), first = header + pool::header_size;
    float strength = read_f32(rdram, k_strength);
    for (uint32_t i = 0; i < repeller::count; ++i) {
        uint32_t r = first + repeller::size * i;
        write_u32(rdram, r + pool::previous, i == 0 ? 0 : r - repeller::size);
        write_u32(rdram, r + pool::next, i + 1 == repeller::count ? 0 : r + repeller::size);
        write_u32(rdram, r + repeller::entry, 0);
        write_u16(rdram, r + repeller::active, 0);
        write_f32(rdram, r + repeller::strength, strength);
    }
    write_u32(rdram, header + pool::free_head, first);
    write_u32(rdram, header + pool::used_head, 0);
    write_u32(rdram, header + pool::used_tail, 0);
}

// repel_take_for_entry 0x002166F8  a0=pool header a1=index into the world's stride table
// -> v0=the record taken, 0 when the pool is empty
void repel_take_for_entry(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t header = U32(ctx->r4);
    uint32_t entry = call(world_block84_entry, rdram, ctx, {world::record, U32(ctx->r5)});
    call(repel_pool_take, rdram, ctx, {header, entry});
}

// repel_pool_take 0x00216734  a0=pool header a1=world entry -> v0=the record, now
// inactive and at the head of the used list; 0 when none is free
void repel_pool_take(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t header = U32(ctx->r4), entry = U32(ctx->r5);
    uint32_t r = read_u32(rdram, header + pool::free_head);
    if (r == 0) return kalvo::set_result_u32(ctx, 0);
    uint32_t next_free = read_u32(rdram, r + pool::next);
    write_u32(rdram, header + pool::free_head, next_free);
    set_link(rdram, next_free, pool::previous, 0);
    uint32_t head = read_u32(rdram, header + pool::used_head);
    if (head == 0) write_u32(rdram, header + pool::used_tail, r);
    write_u32(rdram, r + repeller::entry, entry);
    write_u16(rdram, r + repeller::active, 0);
    write_u32(rdram, r + pool::previous, 0);
    write_u32(rdram, r + pool::next, head);
    set_link(rdram, head, pool::previous, r);
    write_u32(rdram, header + pool::used_head, r);
    kalvo::set_result_u32(ctx, r);
}

// obj_list_unlink 0x00216788  a0=pool header a1=a record of its used list
// Gives the record back to the head of the free list; every pool with this
// header uses it.
void obj_list_unlink(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t header = U32(ctx->r4), r = U32(ctx->r5);
    uint32_t prev = read_u32(rdram, r + pool::previous), next = read_u32(rdram, r + pool::next);
    write_u32(rdram, prev != 0 ? prev + pool::next : header + pool::used_head, next);
    write_u32(rdram, next != 0 ? next + pool::previous : header + pool::used_tail, prev);
    uint32_t free_head = read_u32(rdram, header + pool::free_head);
    write_u32(rdram, r + pool::previous, 0);
    write_u32(rdram, r + pool::next, free_head);
    set_link(rdram, free_head, pool::previous, r);
    write_u32(rdram, header + pool::free_head, r);
}

}  // namespace game

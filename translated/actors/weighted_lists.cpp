// Weighted random lists: a caller builds up to 24 {value, weight} pairs on its
// stack and draws one value, or draws from a table of pairs in the game's data.
// A pick takes one number of the game's random sequence, and none when there is
// nothing to pick from.
#include "actors/actors.h"
#include "kernel/calls.h"
#include "math/math.h"

namespace game {

namespace {
using kalvo::read_s16;
using kalvo::set_result_s32;
using kalvo::set_result_u32;
using kalvo::write_u16;
using kernel::call;
namespace wl = wrand_list;

// The pick over the entries from `first` (4 bytes each, value then weight): the
// weights up to the first value -1, and no further than `limit` entries, are
// summed; the draw r = rand_next mod total picks the first entry whose running
// sum reaches r. A total of 0 (all weights 0, or -1 first) picks -1 and draws
// nothing, where the console would divide by zero.
int32_t pick(uint8_t* rdram, kalvo_context* ctx, uint32_t first, uint32_t limit) {
    int32_t total = 0;
    for (uint32_t i = 0; i < limit && read_s16(rdram, first + 4 * i) != -1; ++i)
        total += read_s16(rdram, first + 4 * i + 2);
    if (total == 0) return -1;
    const int32_t r = static_cast<int32_t>(call(rand_next, rdram, ctx, {})) % total;
    int32_t sum = 0;
    for (uint32_t i = 0; i < limit && read_s16(rdram, first + 4 * i) != -1; ++i) {
        sum += read_s16(rdram, first + 4 * i + 2);
        if (sum >= r) return read_s16(rdram, first + 4 * i);
    }
    return -1;
}
}  // namespace

// wrand_pick_table 0x00262BD0  a0=rows {s16 value, s16 weight} ended by value -1
// -> v0=the value picked, -1 when none
// A table that does not end within 256 rows ends there.
void wrand_pick_table(uint8_t* rdram, kalvo_context* ctx) {
    set_result_s32(ctx, pick(rdram, ctx, U32(ctx->r4), wl::table_rows));
}

// wrand_clear 0x00262C94  a0=list
void wrand_clear(uint8_t* rdram, kalvo_context* ctx) { write_u16(rdram, U32(ctx->r4) + wl::count, 0); }

// wrand_add 0x00262C9C  a0=list a1=value a2=weight -> v0=1 when added, 0 when the list is full
void wrand_add(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t list = U32(ctx->r4);
    const int16_t count = read_s16(rdram, list + wl::count);
    if (count == wl::capacity) return set_result_u32(ctx, 0);
    const uint32_t e = list + wl::entries + 4 * static_cast<uint32_t>(count);
    write_u16(rdram, e, static_cast<uint16_t>(U32(ctx->r5)));
    write_u16(rdram, e + 2, static_cast<uint16_t>(U32(ctx->r6)));
    write_u16(rdram, list + wl::count, static_cast<uint16_t>(count + 1));
    set_result_u32(ctx, 1);
}

// wrand_pick 0x00262CE0  a0=list -> v0=the value picked, -1 when none
// The list gets its end marker after the last entry; an empty one draws nothing.
void wrand_pick(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t list = U32(ctx->r4);
    const int16_t count = read_s16(rdram, list + wl::count);
    if (count <= 0) return set_result_s32(ctx, -1);
    write_u16(rdram, list + wl::entries + 4 * static_cast<uint32_t>(count), 0xFFFF);
    set_result_s32(ctx, pick(rdram, ctx, list + wl::entries, static_cast<uint32_t>(count)));
}

}  // namespace game

// Reading the level's blocks from the world code: offset-table entries with their
// ends, so that walks can stop at the end of the entry they walk, and the class
// of an actor.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"
#include "kernel/world.h"

namespace game::world {

inline uint32_t block_count(uint8_t* rdram, uint32_t block) { return kalvo::read_u32(rdram, block); }
// Entry i of an offset-table block, and the address just past it.
inline uint32_t block_entry(uint8_t* rdram, uint32_t block, uint32_t i) {
    return block + kalvo::read_u32(rdram, block + 4 + 4 * i);
}
inline uint32_t block_entry_end(uint8_t* rdram, uint32_t block, uint32_t i) { return block_entry(rdram, block, i + 1); }
// Entry i of a separate offset table whose offsets count from `base`.
inline uint32_t table_entry(uint8_t* rdram, uint32_t table, uint32_t base, uint32_t i) {
    return base + kalvo::read_u32(rdram, table + 4 + 4 * i);
}
// Whether `size` bytes from `at` lie inside [start, end), without wrapping.
inline bool fits(uint32_t at, uint32_t size, uint32_t start, uint32_t end) {
    return at >= start && uint64_t{at} + size <= end;
}
// The class id (+0 of the class record) of an actor.
inline uint32_t actor_class(uint8_t* rdram, uint32_t actor) {
    return kalvo::read_u32(rdram, kalvo::read_u32(rdram, actor + 0x14));
}

// A per-frame list of the world record: its entries, as many as its count says
// and its capacity holds.
inline uint32_t list_count(uint8_t* rdram, uint32_t w, uint32_t count_word, uint32_t capacity) {
    int32_t n = kalvo::read_s32(rdram, w + count_word);
    return n <= 0 ? 0 : (static_cast<uint32_t>(n) < capacity ? static_cast<uint32_t>(n) : capacity);
}

// The resource entry of fetched cell i, the cell data (the entry's block) and its box record.
inline uint32_t cell_entry(uint8_t* rdram, uint32_t w, uint32_t i) {
    return kalvo::read_u32(rdram, w + wr::cells + 8 * i);
}
inline uint32_t cell_data(uint8_t* rdram, uint32_t w, uint32_t i) {
    return kalvo::read_u32(rdram, cell_entry(rdram, w, i));
}
inline uint32_t cell_box(uint8_t* rdram, uint32_t w, uint32_t i) {
    return kalvo::read_u32(rdram, w + wr::cells + 8 * i + 4);
}

// Index, over the actor array, of the actors from +0xF0 (or 0 for the whole
// array) to +0xF4 - 1.
struct ActorRange {
    uint32_t array, first, end;
};
inline ActorRange actor_range(uint8_t* rdram, uint32_t w, bool whole) {
    int32_t first = whole ? 0 : kalvo::read_s32(rdram, w + wr::actor_first);
    int32_t end = kalvo::read_s32(rdram, w + wr::actor_count);
    if (first < 0) first = 0;
    if (end < first) end = first;
    return {kalvo::read_u32(rdram, w + wr::actors), static_cast<uint32_t>(first), static_cast<uint32_t>(end)};
}

// A rectangle in plan (x and z), and the overlap test of the world's culling:
// strict on every edge, so rectangles that only touch do not overlap.
struct Plan {
    float min_x, min_z, max_x, max_z;
};
// Four floats min x, min z, max x, max z (cells, views, the active area).
inline Plan plan_at(uint8_t* rdram, uint32_t a) {
    return {kalvo::read_f32(rdram, a), kalvo::read_f32(rdram, a + 4), kalvo::read_f32(rdram, a + 8),
            kalvo::read_f32(rdram, a + 12)};
}
// The plan of a box of six floats min x, y, z, max x, y, z.
inline Plan plan_of_box(uint8_t* rdram, uint32_t box) {
    return {kalvo::read_f32(rdram, box), kalvo::read_f32(rdram, box + 8), kalvo::read_f32(rdram, box + 12),
            kalvo::read_f32(rdram, box + 20)};
}
inline bool overlaps(const Plan& a, const Plan& b) {
    return a.min_x < b.max_x && a.max_x > b.min_x && a.min_z < b.max_z && a.max_z > b.min_z;
}

// The records of sub-block `sub` of a fetched cell's data ({stride, count} then
// the records), as many as the count says and the sub-block holds.
struct Records {
    uint32_t first, count;
};
inline Records cell_records(uint8_t* rdram, uint32_t data, uint32_t sub, uint32_t size) {
    uint32_t at = block_entry(rdram, data, sub), end = block_entry_end(rdram, data, sub);
    uint32_t n = kalvo::read_u32(rdram, at + 4);
    uint32_t room = end > at && end - at > 8 ? (end - at - 8) / size : 0;
    return {at + 8, n < room ? n : room};
}

// The camera views of the frame, from the camera manager's first view along their
// links; the walk gives up after more views than the manager can hold.
inline constexpr uint32_t max_views = 64;
template <typename F>
inline bool any_view(uint8_t* rdram, F&& test) {
    uint32_t v = kalvo::read_u32(rdram, first_view);
    for (uint32_t n = 0; v != 0 && n < max_views; ++n, v = kalvo::read_u32(rdram, v + view::next))
        if (test(v)) return true;
    return false;
}

// The target total: the totals of the target actors of the whole array whose done
// count, scaled by the game-data float at `scale`, is below their total.
inline uint32_t count_targets(uint8_t* rdram, uint32_t w, uint32_t scale) {
    const ActorRange range = actor_range(rdram, w, true);
    const float k = kalvo::read_f32(rdram, scale);
    uint32_t sum = 0;
    for (uint32_t i = range.first; i < range.end; ++i) {
        const uint32_t a = range.array + actor_size * i;
        if (kalvo::read_u16(rdram, a + actor::kind_id) != target_type) continue;
        const uint32_t total = kalvo::read_u16(rdram, a + actor::target_total);
        if (static_cast<float>(kalvo::read_u16(rdram, a + actor::bit_id)) * k < static_cast<float>(total)) sum += total;
    }
    return sum;
}

// The share of the targets still to be done. With no targets at the start there
// is nothing to fill: the ratio is 0 rather than a division by 0.
inline float gauge_ratio(uint8_t* rdram, uint32_t w) {
    const int32_t total = kalvo::read_s32(rdram, w + wr::target_initial);
    if (total == 0) return 0.0f;
    return static_cast<float>(kalvo::read_s32(rdram, w + wr::target_remaining)) / static_cast<float>(total);
}

// A target gauge at the place the game-data floats at `x` and `y` give, filled by
// the share of the world's targets left.
inline void place_gauge(uint8_t* rdram, uint32_t w, uint32_t gauge, uint32_t x, uint32_t y) {
    kalvo::write_f32(rdram, gauge + 0xC, kalvo::read_f32(rdram, x));
    kalvo::write_f32(rdram, gauge + 0x10, kalvo::read_f32(rdram, y));
    kalvo::write_f32(rdram, gauge + 8, gauge_ratio(rdram, w));
}

// A float converted to an unsigned word as the console's compiler does it (values
// from 2^31 up through the signed conversion of value - 2^31), with the runtime's
// checked conversion for what no unsigned word holds.
inline uint32_t to_unsigned(float v) {
    constexpr float top = 2147483648.0f;
    return v >= top ? static_cast<uint32_t>(kalvo::checked_convert<int32_t, float>(v - top)) | 0x80000000u
                    : static_cast<uint32_t>(kalvo::checked_convert<int32_t, float>(v));
}
}  // namespace game::world

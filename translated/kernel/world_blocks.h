// Reading the level's blocks from the world code: offset-table entries with their
// ends, so that walks can stop at the end of the entry they walk, and the class
// of an actor.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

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

}  // namespace game::world

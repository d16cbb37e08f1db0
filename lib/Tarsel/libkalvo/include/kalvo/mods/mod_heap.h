// The mod heap: the console memory after the placed mod code, up to the end of
// the RDRAM view, from which mods allocate.
#pragma once

#include <cstdint>

namespace kalvo::mods {

// Sets the heap up from `start` (rounded up to 16 bytes) to the end of the RDRAM
// view and prints its offset and size. Called once per game start.
void setup_mod_heap(uint8_t* rdram, uint32_t start);
// Offset of the heap's start from the RDRAM base, and its size in bytes; both 0
// before the first set-up.
uint32_t mod_heap_offset();
uint32_t mod_heap_size();

}  // namespace kalvo::mods

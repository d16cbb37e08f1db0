// The game kernel: boot, threads, main loop, heap, DMA, worker and loader threads.
// Every routine takes its arguments in the context's registers and the console
// stack, as the game calls it.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

namespace game {

// ---- scaffolds.cpp: routines whose own area is not translated yet ----------------
KALVO_FUNC void boot_game(uint8_t* rdram, kalvo_context* ctx);  // 0x00209C34

}  // namespace game

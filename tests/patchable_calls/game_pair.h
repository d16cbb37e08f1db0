// A game-shaped callee and its caller, compiled as game code is (game_pair.cpp).
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

extern "C" {
// v0 = a0 + 1.
void fh_pair_increment(uint8_t* rdram, kalvo_context* ctx);
// For i below a2, increment(a0 + i * a1), masked by a3, folded into two running values kept
// in registers across each call; v0 their mix.
void fh_pair_fold(uint8_t* rdram, kalvo_context* ctx);
}

// What fh_pair_fold gives, worked out without a call.
uint64_t fh_pair_expected_fold(uint64_t base, uint64_t step, uint64_t count, uint64_t mask);

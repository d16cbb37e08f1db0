// A small game-shaped function and a caller compiled beside it, built as the program's game
// code is (optimised, with no sanitizer check in their bodies, whose calls would tell the
// caller's compiler that the callee clobbers every register anyway, as nothing tells it in the
// build players run). The patched-callee test patches a replacement over the callee; the check
// of callers relying on a patchable callee's registers reads them built once with the
// declaration game functions had before (it must find the caller) and once with KALVO_FUNC (it
// must find nothing).
#include "patchable_calls/game_pair.h"

#ifdef FH_GAME_PAIR_INLINE_ONLY
#define GAME_PAIR_FUNC __attribute__((noinline, noclone, aligned(16), used))
#else
#define GAME_PAIR_FUNC KALVO_FUNC
#endif

// Small enough that a compiler that could see it would know it leaves almost every register
// alone.
extern "C" GAME_PAIR_FUNC void fh_pair_increment(uint8_t*, kalvo_context* ctx) { ctx->r2 = ctx->r4 + 1; }

extern "C" GAME_PAIR_FUNC void fh_pair_fold(uint8_t* rdram, kalvo_context* ctx) {
    const uint64_t base = ctx->r4, step = ctx->r5, count = ctx->r6, mask = ctx->r7;
    uint64_t fold = 0;
    uint64_t mix = 1;
    for (uint64_t i = 0; i < count; ++i) {
        ctx->r4 = base + i * step;
        fh_pair_increment(rdram, ctx);
        fold = fold * 31 + (ctx->r2 & mask);
        mix ^= fold + i;
    }
    ctx->r2 = fold ^ mix;
}

uint64_t fh_pair_expected_fold(uint64_t base, uint64_t step, uint64_t count, uint64_t mask) {
    uint64_t fold = 0;
    uint64_t mix = 1;
    for (uint64_t i = 0; i < count; ++i) {
        fold = fold * 31 + ((base + i * step + 1) & mask);
        mix ^= fold + i;
    }
    return fold ^ mix;
}

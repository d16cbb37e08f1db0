// A caller compiled beside a small game-shaped function, for the check that finds
// callers relying on a patchable callee's registers: built once with the
// declaration game functions had before (the check must find the caller) and once
// with KALVO_FUNC (it must find nothing).
#include <cstdint>
#include <cstdio>

#include "kalvo/runtime.h"

#ifdef FH_FIXTURE_INLINE_ONLY
#define FIXTURE_FUNC __attribute__((noinline, noclone, aligned(16), used))
#else
#define FIXTURE_FUNC KALVO_FUNC
#endif

extern "C" FIXTURE_FUNC void fixture_increment(uint8_t*, kalvo_context* ctx) { ctx->r2 = ctx->r4 + 1; }

extern "C" FIXTURE_FUNC void fixture_fold(uint8_t* rdram, kalvo_context* ctx) {
    const uint64_t base = ctx->r4, step = ctx->r5, count = ctx->r6, mask = ctx->r7;
    uint64_t fold = 0;
    uint64_t mix = 1;
    for (uint64_t i = 0; i < count; ++i) {
        ctx->r4 = base + i * step;
        fixture_increment(rdram, ctx);
        fold = fold * 31 + (ctx->r2 & mask);
        mix ^= fold + i;
    }
    ctx->r2 = fold ^ mix;
}

int main(int argc, char**) {
    uint8_t memory[16] = {};
    kalvo_context ctx{};
    ctx.r4 = static_cast<uint64_t>(argc);
    ctx.r5 = 7;
    ctx.r6 = 10;
    ctx.r7 = 0xFFFF;
    fixture_fold(memory, &ctx);
    std::printf("%llu\n", static_cast<unsigned long long>(ctx.r2));
    return 0;
}

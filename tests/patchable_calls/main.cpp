// The game pair as a program of its own, for the check's own test.
#include <cstdio>

#include "patchable_calls/game_pair.h"

int main(int argc, char**) {
    uint8_t memory[16] = {};
    kalvo_context ctx{};
    ctx.r4 = static_cast<uint64_t>(argc);
    ctx.r5 = 7;
    ctx.r6 = 10;
    ctx.r7 = 0xFFFF;
    fh_pair_fold(memory, &ctx);
    std::printf("%llu\n", static_cast<unsigned long long>(ctx.r2));
    return ctx.r2 == fh_pair_expected_fold(static_cast<uint64_t>(argc), 7, 10, 0xFFFF) ? 0 : 1;
}

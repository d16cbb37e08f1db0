// The console C library's byte copy and string scans.
#include "sdk/sdk.h"

namespace game {

using namespace kalvo;

// memcpy 0x002A05A8  a0=destination a1=source a2=count -> v0=destination
// Copies upward one byte at a time; overlapping ranges are the caller's problem.
void memcpy(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t dst = static_cast<uint32_t>(ctx->r4);
    uint32_t src = static_cast<uint32_t>(ctx->r5);
    uint32_t count = static_cast<uint32_t>(ctx->r6);
    for (uint32_t i = 0; i < count; ++i) write_u8(rdram, dst + i, read_u8(rdram, src + i));
    set_result_u32(ctx, dst);
}

// strchr 0x002A05D0  a0=string a1=character -> v0=address of the first match, or 0
// The match is tested before the terminator, so searching for 0 finds the terminator.
void strchr(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t s = static_cast<uint32_t>(ctx->r4);
    uint8_t c = static_cast<uint8_t>(ctx->r5);
    for (;; ++s) {
        uint8_t b = read_u8(rdram, s);
        if (b == c) {
            set_result_u32(ctx, s);
            return;
        }
        if (b == 0) break;
    }
    set_result_u32(ctx, 0);
}

// strlen 0x002A0608  a0=string -> v0=bytes before the first zero byte
void strlen(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t s = static_cast<uint32_t>(ctx->r4);
    uint32_t n = 0;
    while (read_u8(rdram, s + n) != 0) ++n;
    set_result_u32(ctx, n);
}

}  // namespace game

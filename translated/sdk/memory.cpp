// The game's byte, search and bit-array helpers and its sine easing curve.
// Bytes are walked in console order (address A lives at A xor 3 of the host
// word), so every byte access goes through the accessors.
#include "sdk/sdk.h"

namespace game {

using namespace kalvo;

// util_move_bytes 0x0026A878  a0=destination a1=source a2=count
// Overlap-safe: forward into a lower destination, backward otherwise, by words
// when all three are multiples of 4.
void util_move_bytes(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t dst = static_cast<uint32_t>(ctx->r4);
    uint32_t src = static_cast<uint32_t>(ctx->r5);
    uint32_t count = static_cast<uint32_t>(ctx->r6);
    if (count == 0) return;
    if (((dst | src | count) & 3) == 0) {
        uint32_t words = count >> 2;
        if (dst < src) {
            for (uint32_t i = 0; i < words; ++i) write_u32(rdram, dst + 4 * i, read_u32(rdram, src + 4 * i));
        } else {
            for (uint32_t i = words; i-- > 0;) write_u32(rdram, dst + 4 * i, read_u32(rdram, src + 4 * i));
        }
        return;
    }
    if (dst < src) {
        for (uint32_t i = 0; i < count; ++i) write_u8(rdram, dst + i, read_u8(rdram, src + i));
    } else {
        for (uint32_t i = count; i-- > 0;) write_u8(rdram, dst + i, read_u8(rdram, src + i));
    }
}

// util_fill_bytes 0x0026A944  a0=destination a1=byte value a2=count (unsigned)
void util_fill_bytes(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t dst = static_cast<uint32_t>(ctx->r4);
    uint8_t value = static_cast<uint8_t>(ctx->r5);
    uint32_t count = static_cast<uint32_t>(ctx->r6);
    for (uint32_t i = 0; i < count; ++i) write_u8(rdram, dst + i, value);
}

// util_bsearch_u32 0x0026A968  a0=sorted u32 array a1=count a2=key -> v0=lowest index holding key, or -1
void util_bsearch_u32(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t array = static_cast<uint32_t>(ctx->r4);
    uint32_t count = static_cast<uint32_t>(ctx->r5);
    uint32_t key = static_cast<uint32_t>(ctx->r6);
    if (count == 0) {
        set_result_s32(ctx, -1);
        return;
    }
    uint32_t lo = 0;
    uint32_t hi = count - 1;
    while (lo < hi) {
        uint32_t mid = (lo + hi) >> 1;
        if (key > read_u32(rdram, array + 4 * mid)) lo = mid + 1;
        else hi = mid;
    }
    set_result_s32(ctx, read_u32(rdram, array + 4 * lo) == key ? static_cast<int32_t>(lo) : -1);
}

// util_bsearch_u32_run 0x0026A9D0  a0=sorted u32 array a1=count a2=key a3=first-index word,
// stack+16=last-index word -> v0=1 when found (both words written), 0 otherwise (neither written)
void util_bsearch_u32_run(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t array = static_cast<uint32_t>(ctx->r4);
    int32_t count = static_cast<int32_t>(ctx->r5);
    uint32_t key = static_cast<uint32_t>(ctx->r6);
    uint32_t first_out = static_cast<uint32_t>(ctx->r7);
    uint32_t last_out = arg_u32(rdram, ctx, 4);
    if (count == 0) {
        set_result_s32(ctx, 0);
        return;
    }
    uint32_t lo = 0;
    uint32_t hi = static_cast<uint32_t>(count) - 1;
    while (lo < hi) {
        uint32_t mid = (lo + hi) >> 1;
        if (key > read_u32(rdram, array + 4 * mid)) lo = mid + 1;
        else hi = mid;
    }
    if (read_u32(rdram, array + 4 * lo) != key) {
        set_result_s32(ctx, 0);
        return;
    }
    int32_t first = static_cast<int32_t>(lo);
    while (first > 0 && read_u32(rdram, array + 4 * static_cast<uint32_t>(first - 1)) == key) --first;
    write_u32(rdram, first_out, static_cast<uint32_t>(first));
    int32_t last = static_cast<int32_t>(lo);
    while (last + 1 < count && read_u32(rdram, array + 4 * static_cast<uint32_t>(last + 1)) == key) ++last;
    write_u32(rdram, last_out, static_cast<uint32_t>(last));
    set_result_s32(ctx, 1);
}

// util_bit_bytes 0x0026AABC  a0=number of bits -> v0=(a0 + 7) / 8, truncating toward zero
void util_bit_bytes(uint8_t*, kalvo_context* ctx) {
    int32_t bits = static_cast<int32_t>(ctx->r4);
    set_result_s32(ctx, static_cast<int32_t>((static_cast<int64_t>(bits) + 7) / 8));
}

// Bit n of a bit array is bit (n mod 8) of the byte at array + n / 8.

// util_bit_test 0x0026AAD0  a0=bit array a1=bit index -> v0=1 when set, else 0
void util_bit_test(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t array = static_cast<uint32_t>(ctx->r4);
    uint32_t bit = static_cast<uint32_t>(ctx->r5);
    set_result_s32(ctx, (read_u8(rdram, array + (bit >> 3)) >> (bit & 7)) & 1);
}

// util_bit_set 0x0026AB08  a0=bit array a1=bit index a2=value (nonzero sets, 0 clears)
void util_bit_set(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t address = static_cast<uint32_t>(ctx->r4) + (static_cast<uint32_t>(ctx->r5) >> 3);
    uint8_t mask = static_cast<uint8_t>(1u << (static_cast<uint32_t>(ctx->r5) & 7));
    uint8_t byte = read_u8(rdram, address);
    write_u8(rdram, address, static_cast<uint32_t>(ctx->r6) != 0 ? byte | mask : byte & ~mask);
}

// util_bit_toggle 0x0026AB5C  a0=bit array a1=bit index
void util_bit_toggle(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t address = static_cast<uint32_t>(ctx->r4) + (static_cast<uint32_t>(ctx->r5) >> 3);
    uint8_t mask = static_cast<uint8_t>(1u << (static_cast<uint32_t>(ctx->r5) & 7));
    write_u8(rdram, address, read_u8(rdram, address) ^ mask);
}

// math_ease_sine 0x0026AB94  f12=x -> f0=(C3 - cosf(clamp(x, 0, C1) * C2)) * C4
// An unordered x skips the clamp and goes to cosf as it is.
void math_ease_sine(uint8_t* rdram, kalvo_context* ctx) {
    float x = ctx->f12.fl;
    float limit = read_f32(rdram, 0x800A9A80);
    if (x < 0.0f) x = 0.0f;
    else if (x > limit) x = limit;
    ctx->f12.fl = x * read_f32(rdram, 0x800A9A84);
    cosf(rdram, ctx);
    set_result_f32(ctx, (read_f32(rdram, 0x800A9A88) - ctx->f0.fl) * read_f32(rdram, 0x800A9A8C));
}

}  // namespace game

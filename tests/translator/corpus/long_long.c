/* 64-bit integers in o32 code: every value a pair of 32-bit registers (the
 * high word in the even register of an argument pair and in v0 for results),
 * carries between the halves, 64-bit products built from multu/mult, shifts
 * by constants and by variables (helper calls at -O0), and compares that
 * look at both halves. */
#include "kit/corpus.h"

uint64_t ll_add_sub(uint64_t a, uint64_t b) { return (a + b) ^ ((a - b) << 1) ^ (uint64_t)(-(int64_t)b); }

uint64_t ll_multiply(uint64_t a, uint64_t b) {
    return a * b + (uint64_t)((int64_t)a * -3) + (uint64_t)(uint32_t)a * (uint32_t)(b >> 32);
}

uint64_t ll_shifts(uint64_t a, uint64_t b) {
    const uint32_t s = (uint32_t)b & 63;
    return (a << s) ^ (a >> (63 - s)) ^ (uint64_t)((int64_t)a >> (s / 2)) ^ (a << 40) ^ (a >> 33);
}

uint64_t ll_compares(uint64_t a, uint64_t b) {
    return (uint64_t)(a < b) | (uint64_t)((int64_t)a < (int64_t)b) << 1 | (uint64_t)(a == b) << 2 |
           (uint64_t)(a >= 0x100000000ull) << 3 | (uint64_t)((int64_t)b <= -2) << 4 |
           (uint64_t)((uint32_t)a == (uint32_t)b) << 5;
}

/* Widening and narrowing between 32 and 64 bits, signed and unsigned. */
uint64_t ll_widen(uint64_t a, uint64_t b) {
    const int32_t low = (int32_t)a;
    const uint32_t high = (uint32_t)(b >> 32);
    return (uint64_t)(int64_t)low * 5 + (uint64_t)high * 7 + (uint64_t)(int64_t)(int16_t)b;
}

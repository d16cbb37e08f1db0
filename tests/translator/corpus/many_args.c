/* Calls beyond four arguments: the fifth and later arguments on the
 * caller's stack, mixed widths that the callee narrows, varargs (words,
 * doubles aligned to eight bytes and 64-bit values), and structures passed
 * and returned by value (o32 returns them through a hidden pointer). */
#include <stdarg.h>

#include "kit/corpus.h"

struct small {
    int32_t x;
    int16_t y;
    int8_t z;
};

struct wide {
    uint32_t w[5];
    uint8_t tag;
};

__attribute__((noinline)) static uint32_t eight(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e,
                                                uint32_t f, uint32_t g, uint32_t h) {
    return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h;
}

__attribute__((noinline)) static int32_t mixed(uint32_t a, uint16_t b, int8_t c, uint32_t d, int16_t e, uint8_t f,
                                               int32_t g) {
    return (int32_t)(a ^ b) + c * 3 + (int32_t)d - e * 5 + f + g;
}

__attribute__((noinline)) static uint32_t sum_words(int n, ...) {
    va_list ap;
    va_start(ap, n);
    uint32_t sum = 0;
    for (int i = 0; i < n; ++i) sum = sum * 31 + va_arg(ap, uint32_t);
    va_end(ap);
    return sum;
}

/* Alternating words, doubles and 64-bit values: the doubles and the 64-bit
 * values sit on eight-byte boundaries of the argument area. */
__attribute__((noinline)) static uint32_t sum_mixed(int n, ...) {
    va_list ap;
    va_start(ap, n);
    uint32_t sum = 0;
    for (int i = 0; i < n; ++i) {
        const uint32_t w = va_arg(ap, uint32_t);
        const double d = va_arg(ap, double);
        const uint64_t l = va_arg(ap, uint64_t);
        sum = sum * 7 + w + (uint32_t)(int32_t)d + (uint32_t)(l >> 32) * 3 + (uint32_t)l;
    }
    va_end(ap);
    return sum;
}

__attribute__((noinline)) static struct small make_small(uint32_t a, uint32_t b) {
    struct small s;
    s.x = (int32_t)(a * 3 - b);
    s.y = (int16_t)(a + b);
    s.z = (int8_t)(b ^ 0x5A);
    return s;
}

__attribute__((noinline)) static uint32_t use_small(struct small s, uint32_t k) {
    return (uint32_t)s.x * k + (uint32_t)(int32_t)s.y + (uint32_t)(int32_t)s.z;
}

__attribute__((noinline)) static struct wide make_wide(uint32_t seed) {
    struct wide w;
    for (int i = 0; i < 5; ++i) w.w[i] = seed * (uint32_t)(i + 1) + 0x1111u * (uint32_t)i;
    w.tag = (uint8_t)(seed >> 3);
    return w;
}

__attribute__((noinline)) static uint32_t use_wide(uint32_t k, struct wide w, uint32_t m) {
    uint32_t sum = k;
    for (int i = 0; i < 5; ++i) sum = (sum << 3) + w.w[i] * m;
    return sum ^ w.tag;
}

uint32_t call_eight(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return eight(a, b, c, d, a ^ b, b ^ c, c ^ d, d ^ a) * 3 + 1;
}

uint32_t call_mixed(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return (uint32_t)mixed(a, (uint16_t)b, (int8_t)c, d, (int16_t)(a >> 8), (uint8_t)(b >> 4), (int32_t)c);
}

uint32_t call_varargs(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return sum_words(6, a, b, c, d, a + b, c - d) ^ sum_mixed(2, a, (double)(int32_t)b * 0.5,
                                                                 (uint64_t)c << 32 | d, b, (double)(int32_t)a,
                                                                 (uint64_t)a * b);
}

uint32_t call_structs(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    const struct small s = make_small(a, b);
    const struct wide w = make_wide(c);
    return use_small(s, d) * 5 + use_wide(a, w, b | 1);
}

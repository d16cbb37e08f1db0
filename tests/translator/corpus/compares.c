/* All sixteen compare conditions of c.cond.s and c.cond.d, each read back
 * through the condition bit: ordered and unordered pairs (NaN on either side),
 * equal values, signed zeros and infinities. Bit k of the result is condition
 * k (f, un, eq, ueq, olt, ult, ole, ule, sf, ngle, seq, ngl, lt, nge, le, ngt). */
#include "kit/corpus.h"

/* 1 when the condition holds: bc1fl runs its delay slot (clearing the
 * result) only when the condition is false. */
#define CONDITION(fmt, cond, type)                                                                      \
    static uint32_t cond_##cond##_##fmt(type a, type b) {                                               \
        uint32_t r = 1;                                                                                  \
        __asm__(".set push\n\t.set noreorder\n\tc." #cond "." #fmt " %1, %2\n\tnop\n\tbc1fl 1f\n\t"     \
                "move %0, $0\n1:\n\t.set pop"                                                           \
                : "+r"(r)                                                                                \
                : "f"(a), "f"(b));                                                                       \
        return r;                                                                                        \
    }

#define ALL_CONDITIONS(X, fmt, type)                                                                    \
    X(fmt, f, type) X(fmt, un, type) X(fmt, eq, type) X(fmt, ueq, type) X(fmt, olt, type) X(fmt, ult, type) \
    X(fmt, ole, type) X(fmt, ule, type) X(fmt, sf, type) X(fmt, ngle, type) X(fmt, seq, type)             \
    X(fmt, ngl, type) X(fmt, lt, type) X(fmt, nge, type) X(fmt, le, type) X(fmt, ngt, type)

ALL_CONDITIONS(CONDITION, s, float)
ALL_CONDITIONS(CONDITION, d, double)

#define MASK(fmt, a, b)                                                                                  \
    (cond_f_##fmt(a, b) | cond_un_##fmt(a, b) << 1 | cond_eq_##fmt(a, b) << 2 | cond_ueq_##fmt(a, b) << 3 | \
     cond_olt_##fmt(a, b) << 4 | cond_ult_##fmt(a, b) << 5 | cond_ole_##fmt(a, b) << 6 |                    \
     cond_ule_##fmt(a, b) << 7 | cond_sf_##fmt(a, b) << 8 | cond_ngle_##fmt(a, b) << 9 |                     \
     cond_seq_##fmt(a, b) << 10 | cond_ngl_##fmt(a, b) << 11 | cond_lt_##fmt(a, b) << 12 |                   \
     cond_nge_##fmt(a, b) << 13 | cond_le_##fmt(a, b) << 14 | cond_ngt_##fmt(a, b) << 15)

uint32_t conditions_single(uint32_t a_bits, uint32_t b_bits, uint32_t c, uint32_t d) {
    (void)c;
    (void)d;
    union {
        uint32_t u;
        float f;
    } a, b;
    a.u = a_bits;
    b.u = b_bits;
    return MASK(s, a.f, b.f);
}

uint32_t conditions_double(uint32_t a_high, uint32_t a_low, uint32_t b_high, uint32_t b_low) {
    union {
        uint64_t u;
        double d;
    } a, b;
    a.u = (uint64_t)a_high << 32 | a_low;
    b.u = (uint64_t)b_high << 32 | b_low;
    return MASK(d, a.d, b.d);
}

/* The FPU control and status word: the rounding mode set with ctc1 acts on
 * arithmetic (add, sub, mul, div, sqrt and narrowing), not only on
 * conversions; what ctc1 writes cfc1 reads back; the FS bit flushes a result
 * too small for the format to zero. Every function leaves the word at 0. */
#include "kit/corpus.h"

static void set_fcsr(uint32_t value) { __asm__ volatile("ctc1 %0, $31" : : "r"(value)); }

static uint32_t get_fcsr(void) {
    uint32_t value;
    __asm__ volatile("cfc1 %0, $31" : "=r"(value));
    return value;
}

static uint32_t bits_of(float f) {
    union {
        float f;
        uint32_t u;
    } v;
    v.f = f;
    return v.u;
}

static float single_of(uint32_t u) {
    union {
        float f;
        uint32_t u;
    } v;
    v.u = u;
    return v.f;
}

/* The operations are instructions of their own, ordered after the ctc1 that
 * sets their rounding mode. */
#define SINGLE_OP(name, op)                                                                        \
    static float name(float a, float b) {                                                          \
        float r;                                                                                   \
        __asm__ volatile(op " %0, %1, %2" : "=f"(r) : "f"(a), "f"(b));                             \
        return r;                                                                                  \
    }
SINGLE_OP(add_s, "add.s")
SINGLE_OP(sub_s, "sub.s")
SINGLE_OP(mul_s, "mul.s")
SINGLE_OP(div_s, "div.s")

/* op 0 add, 1 sub, 2 mul, 3 div, 4 sqrt of b, under rounding mode `mode`. */
uint32_t rounded_single(uint32_t mode, uint32_t a_bits, uint32_t b_bits, uint32_t op) {
    const float a = single_of(a_bits), b = single_of(b_bits);
    float r;
    set_fcsr(mode & 3);
    switch (op) {
    case 0: r = add_s(a, b); break;
    case 1: r = sub_s(a, b); break;
    case 2: r = mul_s(a, b); break;
    case 3: r = div_s(a, b); break;
    default: __asm__ volatile("sqrt.s %0, %1" : "=f"(r) : "f"(b)); break;
    }
    set_fcsr(0);
    return bits_of(r);
}

/* The same in double precision, and the narrowing of the result to single
 * under the same mode: both folded into one word. */
uint32_t rounded_double(uint32_t mode, uint32_t a_bits, uint32_t b_bits, uint32_t op) {
    const double a = (double)single_of(a_bits) / 3.0, b = (double)single_of(b_bits) * 1.1;
    double r;
    float narrowed;
    set_fcsr(mode & 3);
    switch (op) {
    case 0: __asm__ volatile("add.d %0, %1, %2" : "=f"(r) : "f"(a), "f"(b)); break;
    case 1: __asm__ volatile("sub.d %0, %1, %2" : "=f"(r) : "f"(a), "f"(b)); break;
    case 2: __asm__ volatile("mul.d %0, %1, %2" : "=f"(r) : "f"(a), "f"(b)); break;
    case 3: __asm__ volatile("div.d %0, %1, %2" : "=f"(r) : "f"(a), "f"(b)); break;
    default: __asm__ volatile("sqrt.d %0, %1" : "=f"(r) : "f"(b)); break;
    }
    __asm__ volatile("cvt.s.d %0, %1" : "=f"(narrowed) : "f"(r));
    set_fcsr(0);
    union {
        double d;
        uint32_t u[2];
    } v;
    v.d = r;
    return v.u[0] ^ v.u[1] * 3 ^ bits_of(narrowed) * 5;
}

/* What cfc1 reads after ctc1 wrote the flush bit, the sticky flags and the
 * rounding mode. */
uint32_t control_word_round_trip(uint32_t value, uint32_t b, uint32_t c, uint32_t d) {
    (void)b;
    (void)c;
    (void)d;
    set_fcsr(value & 0x0100007Fu);
    const uint32_t read = get_fcsr();
    set_fcsr(0);
    return read;
}

/* a * b with the flush bit set or clear. */
uint32_t flushed_product(uint32_t a_bits, uint32_t b_bits, uint32_t flush, uint32_t d) {
    (void)d;
    set_fcsr(flush ? 1u << 24 : 0);
    const float r = mul_s(single_of(a_bits), single_of(b_bits));
    set_fcsr(0);
    return bits_of(r);
}

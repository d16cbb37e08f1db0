/* Floating point in 64-bit register mode (the n64 ABI): thirty-two
 * registers of their own, the odd ones included; the second float argument
 * arrives in $f13, not $f14; doubles move through dmtc1/dmfc1 and the
 * integer registers; conversions to and from 64-bit integers. */
#include "../corpus/kit/corpus.h"

float arithmetic_single64(float a, float b) { return (a + b) * (a - b) / (b + 0.5f) - a * 0.1f; }

double arithmetic_double64(double a, double b) { return (a * b - a) / (b + 3.0) + a * 0.25 - b / 7.0; }

/* Enough live values that gcc reaches for the odd registers. */
__attribute__((noinline)) static double spread(double a, double b, double c, double d, double e, double f,
                                               double g, double h) {
    const double p = a * b, q = c * d, r = e * f, s = g * h;
    const double t = a + h, u = b + g, v = c + f, w = d + e;
    return (p - q) * (r + s) + (t * u - v * w) / (p + q + 1.0);
}

double many_doubles64(double a, double b) {
    return spread(a, b, a * 0.5, b * 3.0, a - b, a + b, -a, b * b) + spread(b, a, 1.0, 2.0, 3.0, a, b, 4.0);
}

float singles_from_words64(float a, float b) {
    volatile uint32_t bits = 0x3FC00000u; /* 1.5 through an integer register */
    union {
        uint32_t u;
        float f;
    } v;
    v.u = bits;
    return a * v.f + b / v.f;
}

/* Conversions between the formats and the integers of both widths. */
double conversions64(double a, double b) {
    const int64_t wide = (int64_t)0x123456789ull * (int64_t)(int32_t)b;
    const int32_t narrow = (int32_t)a;
    const float single = (float)a;
    return (double)wide + (double)narrow * 0.5 + (double)single + (double)(float)(int64_t)narrow;
}

/* A double's bits through the integer registers and memory, both ways. */
uint64_t double_bits64(uint64_t bits, uint64_t scale) {
    union {
        uint64_t u;
        double d;
    } v;
    v.u = bits;
    v.d = v.d * (double)(int64_t)scale + 1.0;
    return v.u;
}

uint64_t compare_doubles64(uint64_t a_bits, uint64_t b_bits) {
    union {
        uint64_t u;
        double d;
    } a, b;
    a.u = a_bits;
    b.u = b_bits;
    return (uint64_t)(a.d < b.d) | (uint64_t)(a.d <= b.d) << 1 | (uint64_t)(a.d == b.d) << 2 |
           (uint64_t)(a.d > b.d) << 3 | (uint64_t)(a.d >= b.d) << 4 | (uint64_t)(a.d != b.d) << 5;
}

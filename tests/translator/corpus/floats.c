/* Single and double precision: arithmetic, conversions between the formats
 * and the integers, compares that branch, values moved through the integer
 * registers (mtc1/mfc1, pairs for doubles) and memory (ldc1/sdc1); and, as
 * hand-written instructions, cvt.w.s under the four rounding modes set with
 * ctc1, round/trunc/ceil/floor.w of halves, and the compares that are true
 * for NaN. No case makes a NaN result: the console's NaN bits differ from the
 * host's. */
#include "kit/corpus.h"

typedef union {
    float f;
    uint32_t u;
} single_bits;

typedef union {
    double d;
    uint64_t u;
} double_bits;

float arithmetic_single(float a, float b) { return (a + b) * (a - b) / (b + 0.5f) - a * 0.1f; }

double arithmetic_double(double a, double b) { return (a * b - a) / (b + 3.0) + a * 0.25 - b / 7.0; }

float unary_single(float a, float b) {
    float root;
    __asm__("sqrt.s %0, %1" : "=f"(root) : "f"(b));
    return -a + __builtin_fabsf(a - b) * 0.5f + root;
}

double unary_double(double a, double b) {
    double root;
    __asm__("sqrt.d %0, %1" : "=f"(root) : "f"(b));
    return -a + __builtin_fabs(a - b) * 0.5 + root;
}

/* cvt.s.w, cvt.d.w, trunc.w.s, trunc.w.d, cvt.s.d and cvt.d.s. */
uint32_t conversions(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    (void)d;
    const float from_a = (float)(int32_t)a;
    const double from_b = (double)(int32_t)b;
    single_bits narrowed;
    narrowed.f = (float)(from_b / 3.0);
    const double widened = (double)from_a * 0.75;
    const int32_t truncated_single = (int32_t)(from_a * 0.37f);
    const int32_t truncated_double = (int32_t)(from_b / 3.0);
    return (uint32_t)truncated_single ^ (uint32_t)truncated_double << 7 ^ narrowed.u ^ (uint32_t)(int32_t)widened ^ c;
}

/* Compares of two singles given as bits, each branching on the condition. */
uint32_t compare_singles(uint32_t a_bits, uint32_t b_bits, uint32_t c, uint32_t d) {
    (void)c;
    (void)d;
    single_bits a, b;
    a.u = a_bits;
    b.u = b_bits;
    uint32_t r = 0;
    if (a.f < b.f) r |= 1;
    if (a.f <= b.f) r |= 2;
    if (a.f == b.f) r |= 4;
    if (a.f > b.f) r |= 8;
    return r;
}

/* A double made of two words and taken apart again (mtc1 and mfc1 pairs). */
uint32_t double_from_words(uint32_t high, uint32_t low, uint32_t c, uint32_t d) {
    (void)c;
    (void)d;
    double_bits v;
    v.u = (uint64_t)high << 32 | low;
    v.d = v.d * 2.5 + 1.0;
    return (uint32_t)(v.u >> 32) ^ (uint32_t)v.u;
}

static double double_cells[4];

double double_memory(double a, double b) {
    volatile double* cells = double_cells;
    for (int i = 0; i < 4; ++i) cells[i] = a * i + b;
    return cells[0] + cells[1] * 2.0 + cells[2] * 4.0 + cells[3] * 8.0;
}

/* cvt.w.s with the rounding mode `mode` (0 nearest, 1 toward zero, 2 up,
 * 3 down); the mode goes back to nearest afterwards. */
uint32_t convert_in_mode(uint32_t bits, uint32_t mode, uint32_t c, uint32_t d) {
    (void)c;
    (void)d;
    uint32_t out;
    __asm__ volatile("mtc1 %1, $f0\n\t"
                     "ctc1 %2, $31\n\t"
                     "cvt.w.s $f2, $f0\n\t"
                     "mfc1 %0, $f2\n\t"
                     "ctc1 $0, $31"
                     : "=r"(out)
                     : "r"(bits), "r"(mode)
                     : "$f0", "$f2");
    return out;
}

/* round.w.s, trunc.w.s, ceil.w.s or floor.w.s (which = 0 to 3) of a single. */
uint32_t to_word_single(uint32_t bits, uint32_t which, uint32_t c, uint32_t d) {
    (void)c;
    (void)d;
    uint32_t out;
    switch (which & 3) {
    case 0:
        __asm__ volatile("mtc1 %1, $f0\n\tround.w.s $f2, $f0\n\tmfc1 %0, $f2" : "=r"(out) : "r"(bits) : "$f0", "$f2");
        break;
    case 1:
        __asm__ volatile("mtc1 %1, $f0\n\ttrunc.w.s $f2, $f0\n\tmfc1 %0, $f2" : "=r"(out) : "r"(bits) : "$f0", "$f2");
        break;
    case 2:
        __asm__ volatile("mtc1 %1, $f0\n\tceil.w.s $f2, $f0\n\tmfc1 %0, $f2" : "=r"(out) : "r"(bits) : "$f0", "$f2");
        break;
    default:
        __asm__ volatile("mtc1 %1, $f0\n\tfloor.w.s $f2, $f0\n\tmfc1 %0, $f2" : "=r"(out) : "r"(bits) : "$f0", "$f2");
        break;
    }
    return out;
}

/* The same for a double given as two words; the even register holds the low word. */
uint32_t to_word_double(uint32_t high, uint32_t low, uint32_t which, uint32_t d) {
    (void)d;
    uint32_t out;
#define TO_WORD_DOUBLE(op)                                                                          \
    __asm__ volatile("mtc1 %1, $f0\n\tmtc1 %2, $f1\n\t" op " $f2, $f0\n\tmfc1 %0, $f2"            \
                     : "=r"(out)                                                                    \
                     : "r"(low), "r"(high)                                                          \
                     : "$f0", "$f1", "$f2")
    switch (which & 3) {
    case 0:
        TO_WORD_DOUBLE("round.w.d");
        break;
    case 1:
        TO_WORD_DOUBLE("trunc.w.d");
        break;
    case 2:
        TO_WORD_DOUBLE("ceil.w.d");
        break;
    default:
        TO_WORD_DOUBLE("floor.w.d");
        break;
    }
#undef TO_WORD_DOUBLE
    return out;
}

/* 1 when the condition holds for the two singles, through bc1t. */
#define FPU_CONDITION(name, condition)                                                    \
    static uint32_t name(uint32_t a, uint32_t b) {                                        \
        uint32_t r;                                                                       \
        __asm__ volatile(".set push\n\t.set noreorder\n\t"                                \
                         "mtc1 %1, $f0\n\t"                                               \
                         "mtc1 %2, $f2\n\t"                                               \
                         "nop\n\t"                                                        \
                         "c." condition ".s $f0, $f2\n\t"                                 \
                         "nop\n\t"                                                        \
                         "bc1t 1f\n\t"                                                    \
                         "ori %0, $0, 1\n\t"                                              \
                         "ori %0, $0, 0\n"                                                \
                         "1:\n\t.set pop"                                                 \
                         : "=&r"(r)                                                       \
                         : "r"(a), "r"(b)                                                 \
                         : "$f0", "$f2");                                                 \
        return r;                                                                         \
    }

FPU_CONDITION(condition_un, "un")
FPU_CONDITION(condition_ult, "ult")
FPU_CONDITION(condition_ole, "ole")
FPU_CONDITION(condition_olt, "olt")
FPU_CONDITION(condition_ueq, "ueq")
FPU_CONDITION(condition_ule, "ule")
FPU_CONDITION(condition_eq, "eq")
FPU_CONDITION(condition_ngt, "ngt")

uint32_t nan_compares(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    (void)c;
    (void)d;
    return condition_un(a, b) | condition_ult(a, b) << 1 | condition_ole(a, b) << 2 | condition_olt(a, b) << 3 |
           condition_ueq(a, b) << 4 | condition_ule(a, b) << 5 | condition_eq(a, b) << 6 | condition_ngt(a, b) << 7;
}

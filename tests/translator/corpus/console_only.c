/* Results the console defines and qemu does not reproduce, checked against
 * the console's values instead of the reference program: divisions by zero
 * and conversions of values no 32-bit integer holds (the C path gives the
 * runtime header's defined value, the x86 integer indefinite). */
#include "kit/corpus.h"

/* uint32_t name(a, b, ...): the divide `op` of a by b, then `move` of hi or lo. */
#define DIVIDE(name, op, move)                                                                      \
    uint32_t name(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {                                 \
        (void)c;                                                                                    \
        (void)d;                                                                                    \
        uint32_t out;                                                                               \
        __asm__ volatile(op " $0, %1, %2\n\t" move " %0" : "=r"(out) : "r"(a), "r"(b) : "hi", "lo");  \
        return out;                                                                                 \
    }

DIVIDE(div_lo, "div", "mflo")
DIVIDE(div_hi, "div", "mfhi")
DIVIDE(divu_lo, "divu", "mflo")
DIVIDE(divu_hi, "divu", "mfhi")

/* uint32_t name(bits, ...): the conversion `op` of the single with those bits. */
#define CONVERT(name, op)                                                                           \
    uint32_t name(uint32_t bits, uint32_t b, uint32_t c, uint32_t d) {                              \
        (void)b;                                                                                    \
        (void)c;                                                                                    \
        (void)d;                                                                                    \
        uint32_t out;                                                                               \
        __asm__ volatile("mtc1 %1, $f0\n\t" op " $f2, $f0\n\tmfc1 %0, $f2"                          \
                         : "=r"(out)                                                                \
                         : "r"(bits)                                                                \
                         : "$f0", "$f2");                                                           \
        return out;                                                                                 \
    }

CONVERT(cvt_w_s, "cvt.w.s")
CONVERT(ceil_w_s, "ceil.w.s")

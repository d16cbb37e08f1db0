/* Results the console defines and qemu does not reproduce, checked against
 * the console's values instead of the reference program: divisions by zero
 * and conversions of values no 32-bit integer holds (the C path gives the
 * runtime header's defined value, the x86 integer indefinite). */
#include "kit/corpus.h"

uint32_t div_lo(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    (void)c;
    (void)d;
    uint32_t lo;
    __asm__ volatile("div $0, %1, %2\n\tmflo %0" : "=r"(lo) : "r"(a), "r"(b) : "hi", "lo");
    return lo;
}

uint32_t div_hi(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    (void)c;
    (void)d;
    uint32_t hi;
    __asm__ volatile("div $0, %1, %2\n\tmfhi %0" : "=r"(hi) : "r"(a), "r"(b) : "hi", "lo");
    return hi;
}

uint32_t divu_lo(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    (void)c;
    (void)d;
    uint32_t lo;
    __asm__ volatile("divu $0, %1, %2\n\tmflo %0" : "=r"(lo) : "r"(a), "r"(b) : "hi", "lo");
    return lo;
}

uint32_t divu_hi(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    (void)c;
    (void)d;
    uint32_t hi;
    __asm__ volatile("divu $0, %1, %2\n\tmfhi %0" : "=r"(hi) : "r"(a), "r"(b) : "hi", "lo");
    return hi;
}

uint32_t cvt_w_s(uint32_t bits, uint32_t b, uint32_t c, uint32_t d) {
    (void)b;
    (void)c;
    (void)d;
    uint32_t out;
    __asm__ volatile("mtc1 %1, $f0\n\tcvt.w.s $f2, $f0\n\tmfc1 %0, $f2" : "=r"(out) : "r"(bits) : "$f0", "$f2");
    return out;
}

uint32_t ceil_w_s(uint32_t bits, uint32_t b, uint32_t c, uint32_t d) {
    (void)b;
    (void)c;
    (void)d;
    uint32_t out;
    __asm__ volatile("mtc1 %1, $f0\n\tceil.w.s $f2, $f0\n\tmfc1 %0, $f2" : "=r"(out) : "r"(bits) : "$f0", "$f2");
    return out;
}

/* The 64-bit instructions gcc uses for 64-bit C: ld and sd, shifts by 32 and
 * more (dsll32, dsra32, dsrl32), variable shifts (dsllv, dsrlv, dsrav),
 * daddiu and dsubu, dmult and dmultu, ddiv and ddivu. */
#include "../corpus/kit/corpus.h"

static uint64_t cells64[4];

uint64_t memory64(uint64_t a, uint64_t b) {
    volatile uint64_t* cells = cells64;
    cells[b & 3] = a;
    cells[(b + 1) & 3] = a ^ b;
    return cells[b & 3] + cells[(b + 1) & 3] * 3 + cells[(b + 2) & 3];
}

uint64_t constant_shifts64(uint64_t a, uint64_t b) {
    return (a << 40) ^ (uint64_t)((int64_t)a >> 36) ^ (a >> 50) ^ (b << 33) ^ (uint64_t)((int64_t)b >> 3);
}

uint64_t variable_shifts64(uint64_t a, uint64_t b) {
    const uint32_t s = (uint32_t)b & 63;
    return (a >> s) + (uint64_t)((int64_t)a >> s) * 3 + (a << s) * 5;
}

uint64_t add_immediates64(uint64_t a, uint64_t b) { return a + 12345 - (b - 7) + (a >> 1) - 0x7FFF; }

uint64_t multiply64(uint64_t a, uint64_t b) { return (uint64_t)((int64_t)a * (int64_t)b) ^ (a * 7); }

/* The high halves of the 128-bit products. */
uint64_t multiply_high64(uint64_t a, uint64_t b) {
    uint64_t signed_high, unsigned_high;
    __asm__("dmult %2, %3\n\tmfhi %0\n\tdmultu %2, %3\n\tmfhi %1"
            : "=&r"(signed_high), "=&r"(unsigned_high)
            : "r"(a), "r"(b)
            : "hi", "lo");
    return signed_high ^ (unsigned_high << 1);
}

/* ddiv with lo and hi both in the result; INT64_MIN / -1 included. */
uint64_t divide64(uint64_t a, uint64_t b) {
    uint64_t lo, hi;
    __asm__("ddiv $0, %2, %3\n\tmflo %0\n\tmfhi %1" : "=&r"(lo), "=&r"(hi) : "r"(a), "r"(b) : "hi", "lo");
    return lo ^ (hi << 7);
}

uint64_t divide_unsigned64(uint64_t a, uint64_t b) { return a / b + (a % b) * 0x100000001ull; }

/* Indirect jumps of 64-bit code, whose tables hold eight-byte entries
 * (.dword, loaded with ld): a switch gcc turns into a jump table, an
 * interpreter dispatching with labels as values, and a tail call through a
 * table of function pointers. */
#include "../corpus/kit/corpus.h"

uint64_t switch64(uint64_t selector, uint64_t y) {
    switch (selector) {
    case 0: return y * 3 + 1;
    case 1: return y ^ 0x55AA55AA55AAull;
    case 2: return y << 13;
    case 3: return y - 100;
    case 4: return (y >> 2) | 0x8000000000000000ull;
    case 5: return y * y;
    case 6: return ~y;
    default: return 0xDEADBEEFCAFEull;
    }
}

static const uint8_t programs64[2][10] = {{1, 2, 3, 5, 2, 4, 0}, {3, 3, 1, 2, 5, 2, 4, 1, 0}};

uint64_t labels64(uint64_t which, uint64_t acc) {
    static void* const handlers[6] = {&&halt, &&add, &&multiply, &&flip, &&shift, &&loop};
    const uint8_t* const start = programs64[which & 1];
    const uint8_t* pc = start;
    uint64_t counter = 3;
#define DISPATCH goto* handlers[*pc++ % 6]
    DISPATCH;
add:
    acc += 0x100000001ull;
    DISPATCH;
multiply:
    acc *= 7;
    DISPATCH;
flip:
    acc ^= 0xF0F0F0F00F0F0F0Full;
    DISPATCH;
shift:
    acc = acc << 3 | acc >> 61;
    DISPATCH;
loop:
    if (--counter != 0) pc = start;
    DISPATCH;
halt:
    return acc;
#undef DISPATCH
}

typedef uint64_t (*step64)(uint64_t);

__attribute__((noinline)) static uint64_t double_it(uint64_t x) { return x * 2; }
__attribute__((noinline)) static uint64_t swap_halves(uint64_t x) { return x << 32 | x >> 32; }
__attribute__((noinline)) static uint64_t negate_it(uint64_t x) { return 0 - x; }

static step64 const steps64[3] = {double_it, swap_halves, negate_it};

uint64_t tail_table64(uint64_t which, uint64_t x) { return steps64[which % 3](x); }

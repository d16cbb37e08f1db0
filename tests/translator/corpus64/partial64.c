/* The unaligned halves alone in 64-bit code, at every byte offset: lwl and
 * lwr merge into the low word of a register whose upper half holds other bits
 * (the merged word is sign-extended into it), ldl and ldr merge part of a
 * double word, and sdl and sdr alone write part of one. */
#include "../corpus/kit/corpus.h"

static const uint8_t pattern[24] = {0x81, 0x92, 0xA3, 0xB4, 0x45, 0x56, 0x67, 0x78, 0xC9, 0xDA, 0xEB, 0xFC,
                                    0x0D, 0x1E, 0x2F, 0x30, 0x91, 0x82, 0x73, 0x64, 0x55, 0x46, 0x37, 0x28};
static uint8_t cells[24];

static void reset_cells(void) {
    for (int i = 0; i < 24; ++i) ((volatile uint8_t*)cells)[i] = pattern[i];
}

#define LOAD(name, op, mask)                                                         \
    uint64_t name(uint64_t offset, uint64_t initial) {                              \
        uint64_t value = initial;                                                    \
        __asm__(op " %0, 0(%1)" : "+r"(value) : "r"(pattern + (offset & (mask)))); \
        return value;                                                                \
    }

LOAD(lone_lwl64, "lwl", 7)
LOAD(lone_lwr64, "lwr", 7)
LOAD(lone_ldl, "ldl", 15)
LOAD(lone_ldr, "ldr", 15)

static uint64_t cells_after(void) {
    const volatile uint64_t* words = (const volatile uint64_t*)cells;
    return words[0] ^ (words[1] << 1 | words[1] >> 63) ^ words[2] * 3;
}

#define STORE(name, op)                                                                                   \
    uint64_t name(uint64_t offset, uint64_t value) {                                                     \
        reset_cells();                                                                                    \
        __asm__ volatile(op " %0, 0(%1)" : : "r"(value), "r"(cells + (offset & 15)) : "memory");          \
        return cells_after();                                                                             \
    }

STORE(lone_sdl, "sdl")
STORE(lone_sdr, "sdr")
STORE(lone_swl64, "swl")
STORE(lone_swr64, "swr")

/* The unaligned halves on their own, at every byte offset: lwl or lwr
 * without its partner merges part of a word into a register whose other
 * bytes stay, and swl or swr alone writes part of a word. */
#include "kit/corpus.h"

static const uint8_t pattern[12] = {0x81, 0x92, 0xA3, 0xB4, 0x45, 0x56, 0x67, 0x78, 0xC9, 0xDA, 0xEB, 0xFC};
static uint8_t cells[16];

static void reset_cells(void) {
    for (int i = 0; i < 12; ++i) ((volatile uint8_t*)cells)[i] = pattern[i];
}

uint32_t lone_lwl(uint32_t offset, uint32_t initial, uint32_t c, uint32_t d) {
    (void)c;
    (void)d;
    uint32_t value = initial;
    __asm__("lwl %0, 0(%1)" : "+r"(value) : "r"(pattern + (offset & 7)));
    return value;
}

uint32_t lone_lwr(uint32_t offset, uint32_t initial, uint32_t c, uint32_t d) {
    (void)c;
    (void)d;
    uint32_t value = initial;
    __asm__("lwr %0, 0(%1)" : "+r"(value) : "r"(pattern + (offset & 7)));
    return value;
}

/* The two words around the store, folded into one result. */
static uint32_t cells_after(void) {
    const volatile uint32_t* words = (const volatile uint32_t*)cells;
    return words[0] ^ (words[1] << 1 | words[1] >> 31) ^ words[2] * 3;
}

uint32_t lone_swl(uint32_t offset, uint32_t value, uint32_t c, uint32_t d) {
    (void)c;
    (void)d;
    reset_cells();
    __asm__ volatile("swl %0, 0(%1)" : : "r"(value), "r"(cells + (offset & 7)) : "memory");
    return cells_after();
}

uint32_t lone_swr(uint32_t offset, uint32_t value, uint32_t c, uint32_t d) {
    (void)c;
    (void)d;
    reset_cells();
    __asm__ volatile("swr %0, 0(%1)" : : "r"(value), "r"(cells + (offset & 7)) : "memory");
    return cells_after();
}

/* A walk to the end of the cells: gcc keeps a pointer one past the array,
 * the image's last bytes, built with a HI16/LO16 pair whose address is the
 * end of the image. */
uint32_t walk_to_end(uint32_t seed, uint32_t b, uint32_t c, uint32_t d) {
    (void)b;
    (void)c;
    (void)d;
    reset_cells();
    uint32_t sum = seed;
    for (const volatile uint8_t* p = cells; p != cells + sizeof(cells); ++p) sum = sum * 31 + *p;
    return sum;
}

/* The usual pair, as gcc writes an unaligned word copy. */
struct __attribute__((packed)) unaligned {
    uint8_t pad[3];
    uint32_t word;
};

uint32_t paired_copy(uint32_t offset, uint32_t value, uint32_t c, uint32_t d) {
    (void)c;
    (void)d;
    reset_cells();
    struct unaligned* at = (struct unaligned*)(cells + (offset & 3));
    at->word = value;
    const struct unaligned* from = (const struct unaligned*)(pattern + (offset & 3) + 1);
    return cells_after() + from->word;
}

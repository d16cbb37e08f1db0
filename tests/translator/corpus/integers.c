/* 32-bit integer work: results that depend on addu, subu and sll
 * sign-extending their 32-bit results (a 64-bit sltu sees the upper bits),
 * set-on-less-than with negative immediates, variable shift counts beyond 31
 * (masked by the hardware), multiply and divide through hi and lo, every
 * access width at every alignment, and packed fields that gcc reaches with
 * lwl/lwr and swl/swr. */
#include "kit/corpus.h"

/* The low four bits hold the compares and the mixed values sit above them. With a = 0x7FFFFFFF, b
   = 1 and d = 0x08000000 the sum is 0x80000000, which is negative, so bit 3 is set; a register
   holding it without sign extension would compare as a large positive number and clear that bit. */
uint32_t sign_extended_compares(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    const uint32_t sum = a + b;
    const uint32_t difference = a - b;
    const uint32_t shifted = a << 4;
    return (uint32_t)(sum < c) | (uint32_t)(difference < c) << 1 | (uint32_t)(shifted < d) << 2 |
           (uint32_t)((int32_t)sum < (int32_t)d) << 3 | (sum ^ difference ^ shifted) << 4;
}

/* One flag per bit. For a = 0xFFFFFFF9 (-7) and b = 0xFFFF7FFF (-32769), bits 0, 1, 4 and 5 are
   set, giving 0x33. The large unsigned constants fit sltiu because it sign-extends its 16-bit
   immediate before comparing unsigned. */
uint32_t immediate_compares(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    (void)c;
    (void)d;
    const int32_t s = (int32_t)a;
    return (uint32_t)(s < -5) | (uint32_t)(s < 100) << 1 | (uint32_t)(a < 0xFFFFFFF0u) << 2 |
           (uint32_t)(a < 7u) << 3 | (uint32_t)((int32_t)b < -32768) << 4 | (uint32_t)(b < 0xFFFF8000u) << 5 |
           (uint32_t)(s < (int32_t)b) << 6 | (uint32_t)(a < b) << 7;
}

/* The shift instructions with the count straight from a register. */
uint32_t variable_shifts(uint32_t x, uint32_t s, uint32_t c, uint32_t d) {
    (void)c;
    (void)d;
    uint32_t left, arithmetic, logical;
    /* Assembly is needed because C leaves shifts by 32 or more undefined; the instruction uses the
       low five bits, so a count of 33 shifts by 1. */
    __asm__("sllv %0, %1, %2" : "=r"(left) : "r"(x), "r"(s));
    __asm__("srav %0, %1, %2" : "=r"(arithmetic) : "r"(x), "r"(s));
    __asm__("srlv %0, %1, %2" : "=r"(logical) : "r"(x), "r"(s));
    return left + 3 * arithmetic + 5 * logical;
}

uint32_t constant_shifts(uint32_t x, uint32_t b, uint32_t c, uint32_t d) {
    (void)b;
    (void)c;
    (void)d;
    return (x << 9) ^ (x >> 3) ^ (uint32_t)((int32_t)x >> 7) ^ (uint32_t)((int32_t)x >> 31);
}

uint32_t multiply_high_signed(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    (void)c;
    (void)d;
    /* Both operands are sign-extended before the multiply: 0xFFFFFFFF times 0x12345678 has the
       high word 0xFFFFFFFF. */
    return (uint32_t)(((int64_t)(int32_t)a * (int32_t)b) >> 32);
}

uint32_t multiply_high_unsigned(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    (void)c;
    (void)d;
    return (uint32_t)(((uint64_t)a * b) >> 32);
}

uint32_t multiply_low(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    (void)d;
    return a * b + c;
}

/* lo in the low half, hi in the high half of the result. */
uint32_t divide_signed(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    (void)c;
    (void)d;
    uint32_t lo, hi;
    /* Naming $0 as destination makes the assembler emit the bare div, without its own checks for
       zero or overflow. -7 / 2 leaves lo = -3 and hi = -1, folded to 0xFFFFFFFD. */
    __asm__("div $0, %2, %3\n\tmflo %0\n\tmfhi %1" : "=&r"(lo), "=&r"(hi) : "r"(a), "r"(b) : "hi", "lo");
    return (lo & 0xFFFF) | hi << 16;
}

uint32_t divide_unsigned(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    (void)c;
    (void)d;
    /* b must not be zero. 100 / 7 gives 14 + 2 * 0x10001 = 0x20010. */
    return a / b + (a % b) * 0x10001;
}

static uint8_t memory_bytes[16] = {0x80, 0x7F, 0xFF, 0x01, 0x12, 0x34, 0x89, 0xAB,
                                   0xCD, 0xEF, 0x55, 0xAA, 0x00, 0xF0, 0x0F, 0x99};

uint32_t load_widths(uint32_t at, uint32_t b, uint32_t c, uint32_t d) {
    (void)b;
    (void)c;
    (void)d;
    const volatile uint8_t* bytes = memory_bytes;
    const volatile int8_t* signed_bytes = (const volatile int8_t*)memory_bytes;
    const volatile uint16_t* halves = (const volatile uint16_t*)memory_bytes;
    const volatile int16_t* signed_halves = (const volatile int16_t*)memory_bytes;
    const volatile uint32_t* words = (const volatile uint32_t*)memory_bytes;
    /* Each mask keeps its index inside the 16 bytes: at = 13 reads byte 13, halfword 5 and word 1. */
    return (uint32_t)signed_bytes[at & 15] ^ (uint32_t)bytes[at & 15] << 8 ^ (uint32_t)signed_halves[at & 7] << 3 ^
           (uint32_t)halves[at & 7] << 12 ^ words[at & 3];
}

static uint32_t scratch_words[4];

uint32_t store_widths(uint32_t at, uint32_t value, uint32_t c, uint32_t d) {
    (void)c;
    (void)d;
    volatile uint32_t* words = scratch_words;
    volatile uint16_t* halves = (volatile uint16_t*)scratch_words;
    volatile uint8_t* bytes = (volatile uint8_t*)scratch_words;
    /* Refilling all words makes the result independent of earlier calls. */
    for (int i = 0; i < 4; ++i) words[i] = 0x11223344u * (uint32_t)(i + 1);
    /* The stores may overlap, so their order matters. at packs three indices: 0x1B3 selects byte
       3, halfword 3 and word 3. */
    bytes[at & 15] = (uint8_t)value;
    halves[(at >> 4) & 7] = (uint16_t)(value >> 8);
    words[(at >> 7) & 3] ^= value;
    return words[0] ^ words[1] << 1 ^ words[2] << 2 ^ words[3] << 3;
}

/* Five bytes long, so value in slot n starts at 5n + 1, and slots 0 to 3 cover every word
   alignment. */
struct __attribute__((packed)) packed32 {
    uint8_t pad;
    uint32_t value;
};

static struct packed32 packed_slots32[8];

uint32_t packed_store_load(uint32_t value, uint32_t at, uint32_t c, uint32_t d) {
    (void)c;
    (void)d;
    at &= 7;
    packed_slots32[at].value = value;
    /* The next slot keeps what an earlier call stored, so the result depends on call order; slot 7
       wraps to slot 0. */
    return packed_slots32[at].value ^ packed_slots32[(at + 1) & 7].value * 3;
}

/* Switches gcc compiles to jump tables: cases doing different work (constant
 * results would become value tables), dense and with gaps, and two in one
 * function. A constant-result switch is here too: its table holds values, not
 * code addresses. */
#include "kit/corpus.h"

/* Four stateless functions pick a result by selector, three of them computing it from y and the
   last returning constants. Selectors are unsigned, so 0xFFFFFFFF is a large value that takes the
   default, not a negative one below case 0. */
uint32_t switch_seven(uint32_t selector, uint32_t y, uint32_t unused2, uint32_t unused3) {
    (void)unused2;
    (void)unused3;
    switch (selector) {
    case 0: return y * 3 + 1;
    case 1: return y ^ 0x55AA;
    case 2: return y << 3;
    case 3: return y - 100;
    case 4: return (y >> 2) | 0x80000000u;
    case 5: return y * y;
    case 6: return ~y;
    default: return 0xDEADBEEF;
    }
}

/* Labels run from 10 to 26 with holes at 12, 15, 18, 21 and 24, which must reach the default just
   like 9 and 27. */
uint32_t switch_twelve_gaps(uint32_t selector, uint32_t y, uint32_t unused2, uint32_t unused3) {
    (void)unused2;
    (void)unused3;
    switch (selector) {
    case 10: return y + 10;
    case 11: return y * 11;
    case 13: return y ^ 13;
    case 14: return y >> 1;
    case 16: return y << 4;
    case 17: return y - 17;
    case 19: return y | 0x190000;
    case 20: return y & 0xFF;
    case 22: return y * 7 + 22;
    /* Swaps the halves: 0x1234 becomes 0x12340000. */
    case 23: return (y << 16) | (y >> 16);
    case 25: return y + y + 25;
    case 26: return 0 - y;
    default: return 0x0BADC0DE;
    }
}

/* The first switch sets v on every path, default included, so the second can always read it. With
   first 5, second 6 and y 50, v is 50 >> 3 = 6 and the result 12. */
uint32_t switch_two(uint32_t first, uint32_t second, uint32_t y, uint32_t unused3) {
    (void)unused3;
    uint32_t v;
    switch (first) {
    case 0: v = y + 1; break;
    case 1: v = y * 5; break;
    case 2: v = y ^ 0xF0F0; break;
    case 3: v = y << 2; break;
    case 4: v = y - 9; break;
    case 5: v = y >> 3; break;
    default: v = 7; break;
    }
    switch (second) {
    case 0: return v * 2;
    case 1: return v + 0x1000;
    case 2: return v ^ y;
    case 3: return v - y;
    case 4: return v | 1;
    case 5: return v & 0xFFF0;
    case 6: return v << 1;
    default: return v;
    }
}

/* No case returns 0, so a result of 0 identifies the default. */
uint32_t switch_values(uint32_t selector, uint32_t unused1, uint32_t unused2, uint32_t unused3) {
    (void)unused1;
    (void)unused2;
    (void)unused3;
    switch (selector) {
    case 0: return 0x11;
    case 1: return 0x2222;
    case 2: return 0x333;
    case 3: return 0x44444;
    case 4: return 0x5;
    case 5: return 0x666666;
    case 6: return 0x7777;
    default: return 0;
    }
}

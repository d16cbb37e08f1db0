/* Two bytecode interpreters over the same programs: one dispatching with
 * gcc's labels as values (a table of code addresses in the function, one
 * shared indirect jump or one per handler depending on the optimisation
 * level, the next target loaded by the handlers themselves), one with a
 * switch in a loop (a jump table); and a third whose target passes through
 * a variable, which -O0 keeps on the stack. Opcodes: 0 halt, 1 add b,
 * 2 multiply by c, 3 xor a constant, 4 shift left, 5 subtract 3,
 * 6 decrement the counter and jump back to the start while it is not zero,
 * 7 rotate right by 5. */
#include "kit/corpus.h"

static const uint8_t programs[4][12] = {
    {1, 2, 3, 0},
    {1, 1, 4, 5, 7, 6, 0},
    {3, 2, 7, 1, 4, 6, 0},
    {5, 5, 2, 7, 3, 1, 6, 0},
};

uint32_t run_labels(uint32_t which, uint32_t acc, uint32_t b, uint32_t c) {
    static void* const handlers[8] = {&&halt, &&add, &&multiply, &&flip, &&shift, &&subtract, &&loop, &&rotate};
    const uint8_t* const start = programs[which & 3];
    const uint8_t* pc = start;
    uint32_t counter = 5;
#define DISPATCH goto* handlers[*pc++ & 7]
    DISPATCH;
add:
    acc += b;
    DISPATCH;
multiply:
    acc *= c;
    DISPATCH;
flip:
    acc ^= 0x5A5A00FFu;
    DISPATCH;
shift:
    acc <<= 1;
    DISPATCH;
subtract:
    acc -= 3;
    DISPATCH;
loop:
    if (--counter != 0) pc = start;
    DISPATCH;
rotate:
    acc = acc >> 5 | acc << 27;
    DISPATCH;
halt:
    return acc;
#undef DISPATCH
}

uint32_t run_switch(uint32_t which, uint32_t acc, uint32_t b, uint32_t c) {
    const uint8_t* const start = programs[which & 3];
    const uint8_t* pc = start;
    uint32_t counter = 5;
    for (;;) {
        switch (*pc++ & 7) {
        case 0: return acc;
        case 1: acc += b; break;
        case 2: acc *= c; break;
        case 3: acc ^= 0x5A5A00FFu; break;
        case 4: acc <<= 1; break;
        case 5: acc -= 3; break;
        case 6:
            if (--counter != 0) pc = start;
            break;
        default: acc = acc >> 5 | acc << 27; break;
        }
    }
}

uint32_t run_target_variable(uint32_t which, uint32_t acc, uint32_t b, uint32_t c) {
    static void* const handlers[8] = {&&halt, &&add, &&multiply, &&flip, &&shift, &&subtract, &&loop, &&rotate};
    const uint8_t* const start = programs[which & 3];
    const uint8_t* pc = start;
    uint32_t counter = 5;
    void* target;
next:
    target = handlers[*pc++ & 7];
    goto* target;
add:
    acc += b;
    goto next;
multiply:
    acc *= c;
    goto next;
flip:
    acc ^= 0x5A5A00FFu;
    goto next;
shift:
    acc <<= 1;
    goto next;
subtract:
    acc -= 3;
    goto next;
loop:
    if (--counter != 0) pc = start;
    goto next;
rotate:
    acc = acc >> 5 | acc << 27;
    goto next;
halt:
    return acc;
}

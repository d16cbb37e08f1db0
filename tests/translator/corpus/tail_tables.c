/* Tail calls through constant tables of function pointers: at -O2 and above
 * gcc loads the entry and ends the function with jr, which looks like a jump
 * table's dispatch but leaves the function. A table of one-argument
 * functions, one of four-argument functions (the index passed on), and
 * function pointers inside records; a call through the table that is not a
 * tail call stays a jalr. */
#include "kit/corpus.h"

typedef uint32_t (*unary)(uint32_t);
typedef uint32_t (*quaternary)(uint32_t, uint32_t, uint32_t, uint32_t);

__attribute__((noinline)) static uint32_t plus_one(uint32_t x) { return x + 1; }
__attribute__((noinline)) static uint32_t times_three(uint32_t x) { return x * 3; }
__attribute__((noinline)) static uint32_t flip_seven(uint32_t x) { return x ^ 7; }
__attribute__((noinline)) static uint32_t minus_nine(uint32_t x) { return x - 9; }

__attribute__((noinline)) static uint32_t mix_a(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return a * 5 + b - c * d;
}
__attribute__((noinline)) static uint32_t mix_b(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return (a ^ b) + (c << (d & 7));
}
__attribute__((noinline)) static uint32_t mix_c(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return a - b - c - d;
}
__attribute__((noinline)) static uint32_t mix_d(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return a | (b & c) | d << 16;
}

static unary const unaries[4] = {plus_one, times_three, flip_seven, minus_nine};
static quaternary const quaternaries[4] = {mix_a, mix_b, mix_c, mix_d};

struct step {
    unary function;
    uint32_t bias;
};
static const struct step steps[3] = {{times_three, 10}, {minus_nine, 20}, {plus_one, 30}};

uint32_t tail_through_table(uint32_t which, uint32_t x, uint32_t c, uint32_t d) {
    (void)c;
    (void)d;
    return unaries[which & 3](x);
}

uint32_t tail_through_wide_table(uint32_t which, uint32_t a, uint32_t b, uint32_t c) {
    return quaternaries[which & 3](a, b, c, which);
}

uint32_t tail_through_records(uint32_t which, uint32_t x, uint32_t c, uint32_t d) {
    (void)c;
    (void)d;
    const struct step* s = &steps[which % 3];
    return s->function(x + s->bias);
}

uint32_t call_through_table(uint32_t which, uint32_t x, uint32_t c, uint32_t d) {
    (void)d;
    return unaries[which & 3](x) * c + unaries[(which + 1) & 3](c);
}

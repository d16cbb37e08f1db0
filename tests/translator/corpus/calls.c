/* Calls: through a table of function pointers (jalr), recursion, and the
 * tail calls gcc makes at -O2, direct (j) and through a pointer (jr). */
#include "kit/corpus.h"

typedef uint32_t (*operation)(uint32_t, uint32_t);

__attribute__((noinline)) static uint32_t op_add(uint32_t a, uint32_t b) { return a + b; }
__attribute__((noinline)) static uint32_t op_xor(uint32_t a, uint32_t b) { return a ^ (b << 3); }
__attribute__((noinline)) static uint32_t op_mul(uint32_t a, uint32_t b) { return a * b + 1; }
__attribute__((noinline)) static uint32_t op_sub(uint32_t a, uint32_t b) { return a - b * 5; }

static operation const operations[4] = {op_add, op_xor, op_mul, op_sub};
/* Read through a volatile pointer so gcc cannot resolve the target itself. */
static operation const* volatile operation_table = operations;

uint32_t call_through_pointer(uint32_t which, uint32_t a, uint32_t b, uint32_t d) {
    (void)d;
    return operation_table[which & 3](a, b) * 7 + 1;
}

uint32_t tail_call_through_pointer(uint32_t which, uint32_t a, uint32_t b, uint32_t d) {
    (void)d;
    return operation_table[which & 3](a, b);
}

__attribute__((noinline)) uint32_t fibonacci(uint32_t n, uint32_t b, uint32_t c, uint32_t d) {
    (void)b;
    (void)c;
    (void)d;
    return n < 2 ? n : fibonacci(n - 1, 0, 0, 0) + fibonacci(n - 2, 0, 0, 0);
}

__attribute__((noinline)) uint32_t step_down(uint32_t n, uint32_t acc, uint32_t c, uint32_t d);

/* Mutual tail calls: each ends in a j to the other. */
__attribute__((noinline)) uint32_t count_down(uint32_t n, uint32_t acc, uint32_t c, uint32_t d) {
    if (n == 0) return acc + c + d;
    return step_down(n, acc * 3 + n, c, d);
}

__attribute__((noinline)) uint32_t step_down(uint32_t n, uint32_t acc, uint32_t c, uint32_t d) {
    return count_down(n - 1, acc ^ 0x5A, c, d);
}

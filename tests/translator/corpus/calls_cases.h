/* Cases of calls.c: every table entry, recursion a few levels deep, and a
 * chain of tail calls. */
#define CORPUS_CASES(CASE)                                            \
    CASE(call_through_pointer, CORPUS_W, 0, 100, 7, 0)                \
    CASE(call_through_pointer, CORPUS_W, 1, 100, 7, 0)                \
    CASE(call_through_pointer, CORPUS_W, 2, 100, 7, 0)                \
    CASE(call_through_pointer, CORPUS_W, 7, 100, 7, 0)                \
    CASE(tail_call_through_pointer, CORPUS_W, 0, 0x80000000, 9, 0)    \
    CASE(tail_call_through_pointer, CORPUS_W, 1, 0x80000000, 9, 0)    \
    CASE(tail_call_through_pointer, CORPUS_W, 2, 0x80000000, 9, 0)    \
    CASE(tail_call_through_pointer, CORPUS_W, 3, 0x80000000, 9, 0)    \
    CASE(fibonacci, CORPUS_W, 0, 0, 0, 0)                             \
    CASE(fibonacci, CORPUS_W, 1, 0, 0, 0)                             \
    CASE(fibonacci, CORPUS_W, 15, 0, 0, 0)                            \
    CASE(count_down, CORPUS_W, 0, 5, 1, 2)                            \
    CASE(count_down, CORPUS_W, 20, 1, 1, 2)

/* Cases of many_args.c: values that are narrowed on the way (signs of bytes
 * and half-words) and doubles of both signs. */
#define CORPUS_CASES(CASE)                                             \
    CASE(call_eight, CORPUS_W, 1, 2, 3, 4)                             \
    CASE(call_eight, CORPUS_W, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 9)  \
    CASE(call_mixed, CORPUS_W, 0x12345678, 0x9ABCDEF0, 0x80, 0xFFFF)   \
    CASE(call_mixed, CORPUS_W, 0xFFFF80FF, 0x0000FFFF, 0x7F, 3)        \
    CASE(call_varargs, CORPUS_W, 5, 0xFFFFFFF7, 0x1000, 0x0F0F0F0F)    \
    CASE(call_varargs, CORPUS_W, 0x80000001, 41, 0xFFFFFFFF, 2)        \
    CASE(call_structs, CORPUS_W, 7, 0xFFFF0003, 0x01020304, 11)        \
    CASE(call_structs, CORPUS_W, 0x80000000, 0x7FFF, 0xFEDCBA98, 0xFFFFFFFF)

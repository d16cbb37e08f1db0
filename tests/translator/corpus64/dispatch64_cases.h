/* Cases of dispatch64.c: every case, the default, both programs and every
 * table entry. */
#define CORPUS_CASES(CASE)                                           \
    CASE(switch64, CORPUS_L, 0, 0x0123456789ABCDEFull, 0, 0)         \
    CASE(switch64, CORPUS_L, 1, 0x0123456789ABCDEFull, 0, 0)         \
    CASE(switch64, CORPUS_L, 2, 0x0123456789ABCDEFull, 0, 0)         \
    CASE(switch64, CORPUS_L, 3, 0x0123456789ABCDEFull, 0, 0)         \
    CASE(switch64, CORPUS_L, 4, 0xF123456789ABCDEFull, 0, 0)         \
    CASE(switch64, CORPUS_L, 5, 0x0000000100000003ull, 0, 0)         \
    CASE(switch64, CORPUS_L, 6, 0x0123456789ABCDEFull, 0, 0)         \
    CASE(switch64, CORPUS_L, 0x100000000ull, 5, 0, 0)                \
    CASE(labels64, CORPUS_L, 0, 0x8000000000000001ull, 0, 0)         \
    CASE(labels64, CORPUS_L, 1, 0x0000FFFF0000FFFFull, 0, 0)         \
    CASE(tail_table64, CORPUS_L, 0, 0x8000000000000001ull, 0, 0)     \
    CASE(tail_table64, CORPUS_L, 1, 0x0000000100000002ull, 0, 0)     \
    CASE(tail_table64, CORPUS_L, 5, 7, 0, 0)

/* Cases of arith64.c. */
#define CORPUS_CASES(CASE)                                                          \
    CASE(add_mul64, CORPUS_L, 0x123456789ABCDEF0ull, 0x1111111111111111ull, 0, 0)   \
    CASE(add_mul64, CORPUS_L, 0xFFFFFFFFFFFFFFFFull, 2, 0, 0)                       \
    CASE(shifts64, CORPUS_L, 0x8000000000000001ull, 0, 0, 0)                        \
    CASE(shifts64, CORPUS_L, 0xF0E1D2C3B4A59687ull, 31, 0, 0)                       \
    CASE(shifts64, CORPUS_L, 0xF0E1D2C3B4A59687ull, 32, 0, 0)                       \
    CASE(shifts64, CORPUS_L, 0x0123456789ABCDEFull, 63, 0, 0)                       \
    CASE(packed_store_load64, CORPUS_L, 0x0102030405060708ull, 0, 0, 0)             \
    CASE(packed_store_load64, CORPUS_L, 0x1112131415161718ull, 1, 0, 0)             \
    CASE(packed_store_load64, CORPUS_L, 0xA1A2A3A4A5A6A7A8ull, 7, 0, 0)

/* Cases of long_long.c: carries and borrows across the halves, both signs,
 * shift counts of 0, 31, 32 and 63. */
#define CORPUS_CASES(CASE)                                                          \
    CASE(ll_add_sub, CORPUS_L, 0x00000000FFFFFFFFull, 1, 0, 0)                      \
    CASE(ll_add_sub, CORPUS_L, 0x8000000000000000ull, 0x8000000000000001ull, 0, 0)  \
    CASE(ll_add_sub, CORPUS_L, 0x0123456789ABCDEFull, 0xFEDCBA9876543210ull, 0, 0)  \
    CASE(ll_multiply, CORPUS_L, 0x00000000FFFFFFFFull, 0x00000000FFFFFFFFull, 0, 0) \
    CASE(ll_multiply, CORPUS_L, 0xFFFFFFFFFFFFFFFDull, 0x0000000700000009ull, 0, 0) \
    CASE(ll_multiply, CORPUS_L, 0x123456789ABCDEF1ull, 0x0FEDCBA987654321ull, 0, 0) \
    CASE(ll_shifts, CORPUS_L, 0xF0E1D2C3B4A59687ull, 0, 0, 0)                       \
    CASE(ll_shifts, CORPUS_L, 0xF0E1D2C3B4A59687ull, 31, 0, 0)                      \
    CASE(ll_shifts, CORPUS_L, 0x70E1D2C3B4A59687ull, 32, 0, 0)                      \
    CASE(ll_shifts, CORPUS_L, 0xF0E1D2C3B4A59687ull, 63, 0, 0)                      \
    CASE(ll_compares, CORPUS_L, 0x0000000100000000ull, 0x00000000FFFFFFFFull, 0, 0) \
    CASE(ll_compares, CORPUS_L, 0xFFFFFFFF00000005ull, 0x0000000000000005ull, 0, 0) \
    CASE(ll_compares, CORPUS_L, 0xFFFFFFFFFFFFFFFEull, 0xFFFFFFFFFFFFFFFEull, 0, 0) \
    CASE(ll_widen, CORPUS_L, 0x00000000FFFFFFF0ull, 0x8000000000008001ull, 0, 0)   \
    CASE(ll_widen, CORPUS_L, 0x123456787FFFFFFFull, 0xFFFFFFFF00007FFFull, 0, 0)

/* Cases of ops64.c: both signs, shift counts around 32, the extremes of
 * 64-bit division. */
#define CORPUS_CASES(CASE)                                                              \
    CASE(memory64, CORPUS_L, 0x0123456789ABCDEFull, 0, 0, 0)                            \
    CASE(memory64, CORPUS_L, 0xFEDCBA9876543210ull, 3, 0, 0)                            \
    CASE(constant_shifts64, CORPUS_L, 0x8000000000000001ull, 0xF0E1D2C3B4A59687ull, 0, 0) \
    CASE(constant_shifts64, CORPUS_L, 0x7FFFFFFFFFFFFFFFull, 0x0000000180000000ull, 0, 0) \
    CASE(variable_shifts64, CORPUS_L, 0xF0E1D2C3B4A59687ull, 0, 0, 0)                   \
    CASE(variable_shifts64, CORPUS_L, 0xF0E1D2C3B4A59687ull, 31, 0, 0)                  \
    CASE(variable_shifts64, CORPUS_L, 0xF0E1D2C3B4A59687ull, 32, 0, 0)                  \
    CASE(variable_shifts64, CORPUS_L, 0xF0E1D2C3B4A59687ull, 63, 0, 0)                  \
    CASE(variable_shifts64, CORPUS_L, 0x70E1D2C3B4A59687ull, 0xFFFFFFFFFFFFFFC1ull, 0, 0) \
    CASE(add_immediates64, CORPUS_L, 0xFFFFFFFFFFFFFFF0ull, 3, 0, 0)                    \
    CASE(add_immediates64, CORPUS_L, 0x00000000FFFFFFFFull, 0x8000000000000000ull, 0, 0) \
    CASE(multiply64, CORPUS_L, 0x00000000FFFFFFFFull, 0x00000000FFFFFFFFull, 0, 0)      \
    CASE(multiply64, CORPUS_L, 0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull, 0, 0)      \
    CASE(multiply_high64, CORPUS_L, 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull, 0, 0) \
    CASE(multiply_high64, CORPUS_L, 0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull, 0, 0) \
    CASE(multiply_high64, CORPUS_L, 0x123456789ABCDEF0ull, 0x0FEDCBA987654321ull, 0, 0) \
    CASE(divide64, CORPUS_L, 100, 7, 0, 0)                                              \
    CASE(divide64, CORPUS_L, 0xFFFFFFFFFFFFFF9Cull, 7, 0, 0)                            \
    CASE(divide64, CORPUS_L, 0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull, 0, 0)        \
    CASE(divide64, CORPUS_L, 0x8000000000000000ull, 3, 0, 0)                            \
    CASE(divide_unsigned64, CORPUS_L, 0xFFFFFFFFFFFFFFFFull, 10, 0, 0)                  \
    CASE(divide_unsigned64, CORPUS_L, 0x8000000000000000ull, 0x00000000FFFFFFFFull, 0, 0)

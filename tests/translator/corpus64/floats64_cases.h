/* Cases of floats64.c: both signs and magnitudes, and NaN (0x7FF4000000000000)
 * on either side of a compare. */
#define CORPUS_CASES(CASE)                                                                       \
    CASE(arithmetic_single64, CORPUS_F, 0x40600000, 0x3FA00000, 0, 0)                            \
    CASE(arithmetic_single64, CORPUS_F, 0xC0000000, 0x40F80000, 0, 0)                            \
    CASE(arithmetic_double64, CORPUS_D, 0x400C000000000000ull, 0x3FF4000000000000ull, 0, 0)      \
    CASE(arithmetic_double64, CORPUS_D, 0xC000000000000000ull, 0x401F000000000000ull, 0, 0)      \
    CASE(many_doubles64, CORPUS_D, 0x3FF8000000000000ull, 0xC004000000000000ull, 0, 0)           \
    CASE(many_doubles64, CORPUS_D, 0x4059000000000000ull, 0x3F847AE147AE147Bull, 0, 0)           \
    CASE(singles_from_words64, CORPUS_F, 0x40400000, 0xC1200000, 0, 0)                           \
    CASE(conversions64, CORPUS_D, 0x40C81CD600000000ull, 0xC05EC00000000000ull, 0, 0)            \
    CASE(conversions64, CORPUS_D, 0xC1D0000000200000ull, 0x4024000000000000ull, 0, 0)            \
    CASE(double_bits64, CORPUS_L, 0x3FF0000000000001ull, 3, 0, 0)                                \
    CASE(double_bits64, CORPUS_L, 0xC0F86A0000000000ull, 0xFFFFFFFFFFFFFFF9ull, 0, 0)            \
    CASE(compare_doubles64, CORPUS_L, 0x3FF0000000000000ull, 0x4000000000000000ull, 0, 0)        \
    CASE(compare_doubles64, CORPUS_L, 0x8000000000000000ull, 0x0000000000000000ull, 0, 0)        \
    CASE(compare_doubles64, CORPUS_L, 0x7FF4000000000000ull, 0x3FF0000000000000ull, 0, 0)        \
    CASE(compare_doubles64, CORPUS_L, 0x3FF0000000000000ull, 0x7FF4000000000000ull, 0, 0)

/* Cases of compares.c: less, greater, equal, -0 against +0, infinities, and a
 * quiet NaN on either side and on both. */
#define CORPUS_CASES(CASE)                                                       \
    CASE(conditions_single, CORPUS_W, 0x3F800000, 0x40000000, 0, 0)              \
    CASE(conditions_single, CORPUS_W, 0x40000000, 0x3F800000, 0, 0)              \
    CASE(conditions_single, CORPUS_W, 0xC0400000, 0xC0400000, 0, 0)              \
    CASE(conditions_single, CORPUS_W, 0x80000000, 0x00000000, 0, 0)              \
    CASE(conditions_single, CORPUS_W, 0xFF800000, 0x7F800000, 0, 0)             \
    CASE(conditions_single, CORPUS_W, 0x7FBFFFFF, 0x3F800000, 0, 0)              \
    CASE(conditions_single, CORPUS_W, 0x3F800000, 0x7FBFFFFF, 0, 0)              \
    CASE(conditions_single, CORPUS_W, 0x7FBFFFFF, 0x7FBFFFFF, 0, 0)              \
    CASE(conditions_double, CORPUS_W, 0x3FF00000, 0, 0x40000000, 0)              \
    CASE(conditions_double, CORPUS_W, 0x40000000, 1, 0x40000000, 0)              \
    CASE(conditions_double, CORPUS_W, 0xC0080000, 0, 0xC0080000, 0)              \
    CASE(conditions_double, CORPUS_W, 0x80000000, 0, 0x00000000, 0)              \
    CASE(conditions_double, CORPUS_W, 0x7FF00000, 0, 0x7FF00000, 0)              \
    CASE(conditions_double, CORPUS_W, 0x7FF40000, 0, 0x3FF00000, 0)              \
    CASE(conditions_double, CORPUS_W, 0x3FF00000, 0, 0x7FF40000, 0)              \
    CASE(conditions_double, CORPUS_W, 0x7FF40000, 0, 0x7FF40000, 0)

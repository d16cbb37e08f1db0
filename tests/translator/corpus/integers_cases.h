/* Cases of integers.c: overflowing sums, both signs, shift counts past 31,
 * the extremes of division, and every byte offset. */
#define CORPUS_CASES(CASE)                                                        \
    CASE(sign_extended_compares, CORPUS_W, 0x7FFFFFFF, 1, 0x80000001, 0x08000000) \
    CASE(sign_extended_compares, CORPUS_W, 0x80000000, 1, 0x7FFFFFFF, 0xF0000000) \
    CASE(sign_extended_compares, CORPUS_W, 0x0FFFFFFF, 0xF0000001, 5, 0x10)       \
    CASE(sign_extended_compares, CORPUS_W, 3, 5, 0xFFFFFFFF, 0x7FFFFFFF)          \
    CASE(immediate_compares, CORPUS_W, 0xFFFFFFF9, 0xFFFF7FFF, 0, 0)             \
    CASE(immediate_compares, CORPUS_W, 0xFFFFFFFB, 0xFFFF8000, 0, 0)             \
    CASE(immediate_compares, CORPUS_W, 6, 0xFFFFFFF0, 0, 0)                      \
    CASE(immediate_compares, CORPUS_W, 0xFFFFFFF5, 100, 0, 0)                    \
    CASE(immediate_compares, CORPUS_W, 0x7FFFFFFF, 0x80000000, 0, 0)             \
    CASE(variable_shifts, CORPUS_W, 0x80000F01, 4, 0, 0)                         \
    CASE(variable_shifts, CORPUS_W, 0x80000F01, 31, 0, 0)                        \
    CASE(variable_shifts, CORPUS_W, 0x80000F01, 33, 0, 0)                        \
    CASE(variable_shifts, CORPUS_W, 0x40000F01, 0xFFFFFFE7, 0, 0)                \
    CASE(constant_shifts, CORPUS_W, 0x80000001, 0, 0, 0)                         \
    CASE(constant_shifts, CORPUS_W, 0x7FFFFFFF, 0, 0, 0)                         \
    CASE(multiply_high_signed, CORPUS_W, 0x7FFFFFFF, 2, 0, 0)                    \
    CASE(multiply_high_signed, CORPUS_W, 0x80000000, 0x80000000, 0, 0)           \
    CASE(multiply_high_signed, CORPUS_W, 0xFFFFFFFF, 0x12345678, 0, 0)           \
    CASE(multiply_high_unsigned, CORPUS_W, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0)         \
    CASE(multiply_high_unsigned, CORPUS_W, 0x80000000, 3, 0, 0)                  \
    CASE(multiply_low, CORPUS_W, 0x7FFFFFFF, 2, 0, 0)                            \
    CASE(multiply_low, CORPUS_W, 0x12345678, 0x9ABCDEF0, 5, 0)                   \
    CASE(divide_signed, CORPUS_W, 7, 2, 0, 0)                                    \
    CASE(divide_signed, CORPUS_W, 0xFFFFFFF9, 2, 0, 0)                           \
    CASE(divide_signed, CORPUS_W, 7, 0xFFFFFFFE, 0, 0)                           \
    CASE(divide_signed, CORPUS_W, 0x80000000, 0xFFFFFFFF, 0, 0)                  \
    CASE(divide_unsigned, CORPUS_W, 0xFFFFFFF9, 2, 0, 0)                         \
    CASE(divide_unsigned, CORPUS_W, 100, 7, 0, 0)                                \
    CASE(load_widths, CORPUS_W, 0, 0, 0, 0)                                      \
    CASE(load_widths, CORPUS_W, 1, 0, 0, 0)                                      \
    CASE(load_widths, CORPUS_W, 2, 0, 0, 0)                                      \
    CASE(load_widths, CORPUS_W, 3, 0, 0, 0)                                      \
    CASE(load_widths, CORPUS_W, 6, 0, 0, 0)                                      \
    CASE(load_widths, CORPUS_W, 13, 0, 0, 0)                                     \
    CASE(store_widths, CORPUS_W, 0, 0xA1B2C3D4, 0, 0)                            \
    CASE(store_widths, CORPUS_W, 0x91, 0xA1B2C3D4, 0, 0)                         \
    CASE(store_widths, CORPUS_W, 0x122, 0xA1B2C3D4, 0, 0)                        \
    CASE(store_widths, CORPUS_W, 0x1B3, 0xA1B2C3D4, 0, 0)                        \
    CASE(store_widths, CORPUS_W, 0x0F, 0x00FF00FF, 0, 0)                         \
    CASE(packed_store_load, CORPUS_W, 0x01020304, 0, 0, 0)                       \
    CASE(packed_store_load, CORPUS_W, 0x11121314, 1, 0, 0)                       \
    CASE(packed_store_load, CORPUS_W, 0x21222324, 2, 0, 0)                       \
    CASE(packed_store_load, CORPUS_W, 0x31323334, 3, 0, 0)                       \
    CASE(packed_store_load, CORPUS_W, 0xA1A2A3A4, 7, 0, 0)                       \
    CASE(packed_store_load, CORPUS_W, 0xB1B2B3B4, 0, 0, 0)

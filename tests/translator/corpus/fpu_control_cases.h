/* Cases of fpu_control.c: each rounding mode on results that round
 * differently under each (a tie and an inexact quotient), the control word's
 * bits, and a product below the smallest normal single with and without the
 * flush bit. */
#define CORPUS_CASES(CASE) \
    CASE(rounded_single, CORPUS_W, 0, 0x3F800000, 0x33800001, 0) \
    CASE(rounded_single, CORPUS_W, 0, 0x3F800000, 0x33800001, 1) \
    CASE(rounded_single, CORPUS_W, 0, 0x3FAAAAAB, 0x3FAAAAAB, 2) \
    CASE(rounded_single, CORPUS_W, 0, 0x3F800000, 0x40400000, 3) \
    CASE(rounded_single, CORPUS_W, 0, 0, 0x40000000, 4) \
    CASE(rounded_single, CORPUS_W, 1, 0x3F800000, 0x33800001, 0) \
    CASE(rounded_single, CORPUS_W, 1, 0x3F800000, 0x33800001, 1) \
    CASE(rounded_single, CORPUS_W, 1, 0x3FAAAAAB, 0x3FAAAAAB, 2) \
    CASE(rounded_single, CORPUS_W, 1, 0x3F800000, 0x40400000, 3) \
    CASE(rounded_single, CORPUS_W, 1, 0, 0x40000000, 4) \
    CASE(rounded_single, CORPUS_W, 2, 0x3F800000, 0x33800001, 0) \
    CASE(rounded_single, CORPUS_W, 2, 0x3F800000, 0x33800001, 1) \
    CASE(rounded_single, CORPUS_W, 2, 0x3FAAAAAB, 0x3FAAAAAB, 2) \
    CASE(rounded_single, CORPUS_W, 2, 0x3F800000, 0x40400000, 3) \
    CASE(rounded_single, CORPUS_W, 2, 0, 0x40000000, 4) \
    CASE(rounded_single, CORPUS_W, 3, 0x3F800000, 0x33800001, 0) \
    CASE(rounded_single, CORPUS_W, 3, 0x3F800000, 0x33800001, 1) \
    CASE(rounded_single, CORPUS_W, 3, 0x3FAAAAAB, 0x3FAAAAAB, 2) \
    CASE(rounded_single, CORPUS_W, 3, 0x3F800000, 0x40400000, 3) \
    CASE(rounded_single, CORPUS_W, 3, 0, 0x40000000, 4) \
    CASE(rounded_double, CORPUS_W, 0, 0x3F800000, 0x40400000, 0) \
    CASE(rounded_double, CORPUS_W, 0, 0x3F800000, 0x40400000, 1) \
    CASE(rounded_double, CORPUS_W, 0, 0x3F800000, 0x40400000, 2) \
    CASE(rounded_double, CORPUS_W, 0, 0x3F800000, 0x40400000, 3) \
    CASE(rounded_double, CORPUS_W, 0, 0x3F800000, 0x40400000, 4) \
    CASE(rounded_double, CORPUS_W, 1, 0x3F800000, 0x40400000, 0) \
    CASE(rounded_double, CORPUS_W, 1, 0x3F800000, 0x40400000, 1) \
    CASE(rounded_double, CORPUS_W, 1, 0x3F800000, 0x40400000, 2) \
    CASE(rounded_double, CORPUS_W, 1, 0x3F800000, 0x40400000, 3) \
    CASE(rounded_double, CORPUS_W, 1, 0x3F800000, 0x40400000, 4) \
    CASE(rounded_double, CORPUS_W, 2, 0x3F800000, 0x40400000, 0) \
    CASE(rounded_double, CORPUS_W, 2, 0x3F800000, 0x40400000, 1) \
    CASE(rounded_double, CORPUS_W, 2, 0x3F800000, 0x40400000, 2) \
    CASE(rounded_double, CORPUS_W, 2, 0x3F800000, 0x40400000, 3) \
    CASE(rounded_double, CORPUS_W, 2, 0x3F800000, 0x40400000, 4) \
    CASE(rounded_double, CORPUS_W, 3, 0x3F800000, 0x40400000, 0) \
    CASE(rounded_double, CORPUS_W, 3, 0x3F800000, 0x40400000, 1) \
    CASE(rounded_double, CORPUS_W, 3, 0x3F800000, 0x40400000, 2) \
    CASE(rounded_double, CORPUS_W, 3, 0x3F800000, 0x40400000, 3) \
    CASE(rounded_double, CORPUS_W, 3, 0x3F800000, 0x40400000, 4) \
    CASE(control_word_round_trip, CORPUS_W, 0x00000003, 0, 0, 0) \
    CASE(control_word_round_trip, CORPUS_W, 0x01000002, 0, 0, 0) \
    CASE(control_word_round_trip, CORPUS_W, 0x0000007C, 0, 0, 0) \
    CASE(control_word_round_trip, CORPUS_W, 0xFFFFFFFF, 0, 0, 0) \
    CASE(flushed_product, CORPUS_W, 0x1E3CE508, 0x1E3CE508, 0, 0) \
    CASE(flushed_product, CORPUS_W, 0x1E3CE508, 0x1E3CE508, 1, 0) \
    CASE(flushed_product, CORPUS_W, 0x9E3CE508, 0x1E3CE508, 1, 0) \
    CASE(flushed_product, CORPUS_W, 0x20000000, 0x20000000, 1, 0)

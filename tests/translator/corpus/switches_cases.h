/* Cases of switches.c: every case label, the default around and between the
 * labels, and out-of-range selectors on both sides. */
#define CORPUS_CASES(CASE)                                    \
    CASE(switch_seven, CORPUS_W, 0, 1000, 0, 0)               \
    CASE(switch_seven, CORPUS_W, 1, 1000, 0, 0)               \
    CASE(switch_seven, CORPUS_W, 2, 1000, 0, 0)               \
    CASE(switch_seven, CORPUS_W, 3, 1000, 0, 0)               \
    CASE(switch_seven, CORPUS_W, 4, 1000, 0, 0)               \
    CASE(switch_seven, CORPUS_W, 5, 1000, 0, 0)               \
    CASE(switch_seven, CORPUS_W, 6, 1000, 0, 0)               \
    CASE(switch_seven, CORPUS_W, 7, 1000, 0, 0)               \
    CASE(switch_seven, CORPUS_W, 0xFFFFFFFF, 1000, 0, 0)      \
    CASE(switch_twelve_gaps, CORPUS_W, 9, 0x1234, 0, 0)       \
    CASE(switch_twelve_gaps, CORPUS_W, 10, 0x1234, 0, 0)      \
    CASE(switch_twelve_gaps, CORPUS_W, 11, 0x1234, 0, 0)      \
    CASE(switch_twelve_gaps, CORPUS_W, 12, 0x1234, 0, 0)      \
    CASE(switch_twelve_gaps, CORPUS_W, 13, 0x1234, 0, 0)      \
    CASE(switch_twelve_gaps, CORPUS_W, 14, 0x1234, 0, 0)      \
    CASE(switch_twelve_gaps, CORPUS_W, 15, 0x1234, 0, 0)      \
    CASE(switch_twelve_gaps, CORPUS_W, 16, 0x1234, 0, 0)      \
    CASE(switch_twelve_gaps, CORPUS_W, 17, 0x1234, 0, 0)      \
    CASE(switch_twelve_gaps, CORPUS_W, 18, 0x1234, 0, 0)      \
    CASE(switch_twelve_gaps, CORPUS_W, 19, 0x1234, 0, 0)      \
    CASE(switch_twelve_gaps, CORPUS_W, 20, 0x1234, 0, 0)      \
    CASE(switch_twelve_gaps, CORPUS_W, 21, 0x1234, 0, 0)      \
    CASE(switch_twelve_gaps, CORPUS_W, 22, 0x1234, 0, 0)      \
    CASE(switch_twelve_gaps, CORPUS_W, 23, 0x1234, 0, 0)      \
    CASE(switch_twelve_gaps, CORPUS_W, 24, 0x1234, 0, 0)      \
    CASE(switch_twelve_gaps, CORPUS_W, 25, 0x1234, 0, 0)      \
    CASE(switch_twelve_gaps, CORPUS_W, 26, 0x1234, 0, 0)      \
    CASE(switch_twelve_gaps, CORPUS_W, 27, 0x1234, 0, 0)      \
    CASE(switch_two, CORPUS_W, 0, 0, 50, 0)                   \
    CASE(switch_two, CORPUS_W, 1, 2, 50, 0)                   \
    CASE(switch_two, CORPUS_W, 2, 3, 50, 0)                   \
    CASE(switch_two, CORPUS_W, 5, 6, 50, 0)                   \
    CASE(switch_two, CORPUS_W, 6, 1, 50, 0)                   \
    CASE(switch_two, CORPUS_W, 4, 7, 50, 0)                   \
    CASE(switch_two, CORPUS_W, 3, 4, 50, 0)                   \
    CASE(switch_values, CORPUS_W, 0, 0, 0, 0)                 \
    CASE(switch_values, CORPUS_W, 3, 0, 0, 0)                 \
    CASE(switch_values, CORPUS_W, 6, 0, 0, 0)                 \
    CASE(switch_values, CORPUS_W, 7, 0, 0, 0)

/* Cases of partial.c: every byte offset of each half. */
#define CORPUS_CASES(CASE) \
    CASE(lone_lwl, CORPUS_W, 0, 0x13579BDF, 0, 0)     \
    CASE(lone_lwl, CORPUS_W, 1, 0x13579BDF, 0, 0)     \
    CASE(lone_lwl, CORPUS_W, 2, 0x13579BDF, 0, 0)     \
    CASE(lone_lwl, CORPUS_W, 3, 0x13579BDF, 0, 0)     \
    CASE(lone_lwl, CORPUS_W, 4, 0x13579BDF, 0, 0)     \
    CASE(lone_lwl, CORPUS_W, 5, 0x13579BDF, 0, 0)     \
    CASE(lone_lwl, CORPUS_W, 6, 0x13579BDF, 0, 0)     \
    CASE(lone_lwl, CORPUS_W, 7, 0x13579BDF, 0, 0)     \
    CASE(lone_lwr, CORPUS_W, 0, 0x13579BDF, 0, 0)     \
    CASE(lone_lwr, CORPUS_W, 1, 0x13579BDF, 0, 0)     \
    CASE(lone_lwr, CORPUS_W, 2, 0x13579BDF, 0, 0)     \
    CASE(lone_lwr, CORPUS_W, 3, 0x13579BDF, 0, 0)     \
    CASE(lone_lwr, CORPUS_W, 4, 0x13579BDF, 0, 0)     \
    CASE(lone_lwr, CORPUS_W, 5, 0x13579BDF, 0, 0)     \
    CASE(lone_lwr, CORPUS_W, 6, 0x13579BDF, 0, 0)     \
    CASE(lone_lwr, CORPUS_W, 7, 0x13579BDF, 0, 0)     \
    CASE(lone_swl, CORPUS_W, 0, 0x0A1B2C3D, 0, 0)     \
    CASE(lone_swl, CORPUS_W, 1, 0x0A1B2C3D, 0, 0)     \
    CASE(lone_swl, CORPUS_W, 2, 0x0A1B2C3D, 0, 0)     \
    CASE(lone_swl, CORPUS_W, 3, 0x0A1B2C3D, 0, 0)     \
    CASE(lone_swl, CORPUS_W, 4, 0x0A1B2C3D, 0, 0)     \
    CASE(lone_swl, CORPUS_W, 5, 0x0A1B2C3D, 0, 0)     \
    CASE(lone_swl, CORPUS_W, 6, 0x0A1B2C3D, 0, 0)     \
    CASE(lone_swl, CORPUS_W, 7, 0x0A1B2C3D, 0, 0)     \
    CASE(lone_swr, CORPUS_W, 0, 0x0A1B2C3D, 0, 0)     \
    CASE(lone_swr, CORPUS_W, 1, 0x0A1B2C3D, 0, 0)     \
    CASE(lone_swr, CORPUS_W, 2, 0x0A1B2C3D, 0, 0)     \
    CASE(lone_swr, CORPUS_W, 3, 0x0A1B2C3D, 0, 0)     \
    CASE(lone_swr, CORPUS_W, 4, 0x0A1B2C3D, 0, 0)     \
    CASE(lone_swr, CORPUS_W, 5, 0x0A1B2C3D, 0, 0)     \
    CASE(lone_swr, CORPUS_W, 6, 0x0A1B2C3D, 0, 0)     \
    CASE(lone_swr, CORPUS_W, 7, 0x0A1B2C3D, 0, 0)     \
    CASE(paired_copy, CORPUS_W, 0, 0xF1E2D3C4, 0, 0)  \
    CASE(paired_copy, CORPUS_W, 1, 0xF1E2D3C4, 0, 0)  \
    CASE(paired_copy, CORPUS_W, 2, 0xF1E2D3C4, 0, 0)  \
    CASE(paired_copy, CORPUS_W, 3, 0xF1E2D3C4, 0, 0)

/* Cases of console_only.c (the expected lines are in the harness). */
#define CORPUS_CASES(CASE)                           \
    CASE(div_lo, CORPUS_W, 7, 0, 0, 0)               \
    CASE(div_hi, CORPUS_W, 7, 0, 0, 0)               \
    CASE(div_lo, CORPUS_W, 0xFFFFFFF9, 0, 0, 0)      \
    CASE(div_hi, CORPUS_W, 0xFFFFFFF9, 0, 0, 0)      \
    CASE(divu_lo, CORPUS_W, 0xFFFFFFF9, 0, 0, 0)     \
    CASE(divu_hi, CORPUS_W, 0xFFFFFFF9, 0, 0, 0)     \
    CASE(cvt_w_s, CORPUS_W, 0x4F32D05E, 0, 0, 0)     \
    CASE(cvt_w_s, CORPUS_W, 0xCF32D05E, 0, 0, 0)     \
    CASE(cvt_w_s, CORPUS_W, 0x7FBFFFFF, 0, 0, 0)     \
    CASE(ceil_w_s, CORPUS_W, 0x4F32D05E, 0, 0, 0)    \
    CASE(ceil_w_s, CORPUS_W, 0x7FBFFFFF, 0, 0, 0)

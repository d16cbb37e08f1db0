/* Cases of interpreters.c: every program through each interpreter. */
#define CORPUS_CASES(CASE) \
    CASE(run_labels, CORPUS_W, 0, 7, 3, 5) \
    CASE(run_labels, CORPUS_W, 1, 0x80000001, 0xFFFFFFFF, 3) \
    CASE(run_labels, CORPUS_W, 2, 0x12345678, 0x1000, 0xFFFFFFFD) \
    CASE(run_labels, CORPUS_W, 3, 1, 2, 7) \
    CASE(run_switch, CORPUS_W, 0, 7, 3, 5) \
    CASE(run_switch, CORPUS_W, 1, 0x80000001, 0xFFFFFFFF, 3) \
    CASE(run_switch, CORPUS_W, 2, 0x12345678, 0x1000, 0xFFFFFFFD) \
    CASE(run_switch, CORPUS_W, 3, 1, 2, 7) \
    CASE(run_target_variable, CORPUS_W, 0, 7, 3, 5) \
    CASE(run_target_variable, CORPUS_W, 1, 0x80000001, 0xFFFFFFFF, 3) \
    CASE(run_target_variable, CORPUS_W, 2, 0x12345678, 0x1000, 0xFFFFFFFD) \
    CASE(run_target_variable, CORPUS_W, 3, 1, 2, 7)

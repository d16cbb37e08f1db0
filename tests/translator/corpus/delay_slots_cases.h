/* Cases of delay_slots.c: each branch taken and not taken. */
#define CORPUS_CASES(CASE)                                   \
    CASE(slot_store_in_jal, CORPUS_W, 5, 1000, 0, 0)         \
    CASE(slot_store_in_jal, CORPUS_W, 0x80000001, 7, 0, 0)   \
    CASE(likely_loop, CORPUS_W, 0, 3, 0, 0)                  \
    CASE(likely_loop, CORPUS_W, 1, 3, 0, 0)                  \
    CASE(likely_loop, CORPUS_W, 5, 3, 0, 0)                  \
    CASE(likely_skip, CORPUS_W, 9, 9, 0, 0)                  \
    CASE(likely_skip, CORPUS_W, 9, 8, 0, 0)                  \
    CASE(slot_both_paths, CORPUS_W, 1, 1, 0, 0)              \
    CASE(slot_both_paths, CORPUS_W, 1, 2, 0, 0)              \
    CASE(link_branch, CORPUS_W, 0, 40, 0, 0)                 \
    CASE(link_branch, CORPUS_W, 0x7FFFFFFF, 40, 0, 0)        \
    CASE(link_branch, CORPUS_W, 0x80000000, 40, 0, 0)        \
    CASE(jump_inside, CORPUS_W, 10, 20, 0, 0)

/* Cases of tail_tables.c: every entry of each table. */
#define CORPUS_CASES(CASE) \
    CASE(tail_through_table, CORPUS_W, 0, 41, 0, 0) \
    CASE(tail_through_table, CORPUS_W, 1, 41, 0, 0) \
    CASE(tail_through_table, CORPUS_W, 2, 41, 0, 0) \
    CASE(tail_through_table, CORPUS_W, 3, 0xFFFFFFFF, 0, 0) \
    CASE(tail_through_table, CORPUS_W, 6, 5, 0, 0) \
    CASE(tail_through_wide_table, CORPUS_W, 0, 7, 9, 2) \
    CASE(tail_through_wide_table, CORPUS_W, 1, 0x80000000, 3, 0x55) \
    CASE(tail_through_wide_table, CORPUS_W, 2, 100, 30, 20) \
    CASE(tail_through_wide_table, CORPUS_W, 3, 0x1234, 0xFF0F, 0xF0F0) \
    CASE(tail_through_records, CORPUS_W, 0, 5, 0, 0) \
    CASE(tail_through_records, CORPUS_W, 1, 5, 0, 0) \
    CASE(tail_through_records, CORPUS_W, 2, 0xFFFFFFF0, 0, 0) \
    CASE(tail_through_records, CORPUS_W, 4, 1, 0, 0) \
    CASE(call_through_table, CORPUS_W, 0, 8, 3, 0) \
    CASE(call_through_table, CORPUS_W, 3, 100, 0xFFFFFFFF, 0)

/* Cases of sort.c: short and full arrays, few distinct keys (many equal
 * values), and both generic orders. */
#define CORPUS_CASES(CASE)                                 \
    CASE(insertion_sort, CORPUS_W, 1, 48, 0, 0)            \
    CASE(insertion_sort, CORPUS_W, 0xDEADBEEF, 2, 0, 0)    \
    CASE(insertion_sort, CORPUS_W, 77, 17, 0, 0)           \
    CASE(quick_sort, CORPUS_W, 5, 0, 0, 0)                 \
    CASE(quick_sort, CORPUS_W, 0x12345, 3, 0, 0)           \
    CASE(quick_sort, CORPUS_W, 99, 1000, 0, 0)             \
    CASE(shell_sort, CORPUS_W, 3, 0xFFFF, 0, 0)            \
    CASE(shell_sort, CORPUS_W, 0xCAFE, 0x7, 0, 0)          \
    CASE(pointer_sort, CORPUS_W, 11, 0, 0, 0)              \
    CASE(pointer_sort, CORPUS_W, 12, 1, 0, 0)

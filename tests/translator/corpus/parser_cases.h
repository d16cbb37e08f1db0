/* Cases of parser.c: every expression of its list. */
#define CORPUS_CASES(CASE) \
    CASE(evaluate, CORPUS_W, 0, 0, 0, 0) \
    CASE(evaluate, CORPUS_W, 1, 0, 0, 0) \
    CASE(evaluate, CORPUS_W, 2, 0, 0, 0) \
    CASE(evaluate, CORPUS_W, 3, 0, 0, 0) \
    CASE(evaluate, CORPUS_W, 4, 0, 0, 0) \
    CASE(evaluate, CORPUS_W, 5, 0, 0, 0) \
    CASE(evaluate, CORPUS_W, 6, 0, 0, 0) \
    CASE(evaluate, CORPUS_W, 7, 0, 0, 0) \
    CASE(evaluate, CORPUS_W, 8, 0, 0, 0) \
    CASE(evaluate, CORPUS_W, 9, 0, 0, 0)

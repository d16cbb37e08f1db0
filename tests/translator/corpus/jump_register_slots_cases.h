/* Cases of jump_register_slots.c: every entry of both tables. */
#define CORPUS_CASES(CASE)                                     \
    CASE(call_slot_moves_target, CORPUS_W, 3, 0, 0, 0)         \
    CASE(tail_slot_moves_target, CORPUS_W, 0, 0, 0, 0)         \
    CASE(table_slot_moves_target, CORPUS_W, 0, 0, 0, 0)        \
    CASE(table_slot_moves_target, CORPUS_W, 1, 0, 0, 0)        \
    CASE(table_slot_moves_target, CORPUS_W, 2, 0, 0, 0)        \
    CASE(table_slot_moves_target, CORPUS_W, 3, 0, 0, 0)        \
    CASE(shared_slot_moves_target, CORPUS_W, 0, 1, 0, 0)       \
    CASE(shared_slot_moves_target, CORPUS_W, 0, 3, 0, 0)       \
    CASE(shared_slot_moves_target, CORPUS_W, 1, 0, 0, 0)       \
    CASE(shared_slot_moves_target, CORPUS_W, 2, 0, 0, 0)       \
    CASE(shared_slot_moves_target, CORPUS_W, 3, 0, 0, 0)

// Function table of the game's animation routines, one row per function, by console address.
#include "functions.h"
#include "world_objects/animation/animation.h"

namespace game {

namespace {
// Pairs console addresses with the translated animation routines and hands the pairs out as one
// read-only table. The rows cover clip loading and decoding, curve evaluation and the bit-level
// readers and writers. The rows stand in strictly rising address order with no address twice, so a
// new row belongs between its neighbours: 0x0027E8F4 sits after 0x0027E8D0 and before 0x0027E924.
// The array is private to this source file, and other code reaches it through the accessor at the
// end.
const FunctionRow g_rows[] = {
    GAME_ROW(0x0027DE30, float_to_f16, 0),
    GAME_ROW(0x0027DE58, anim_set, 0),
    GAME_ROW(0x0027E8D0, anim_state_init, 0),
    GAME_ROW(0x0027E8F4, anim_release, 0),
    GAME_ROW(0x0027E924, anim_is_ready, 0),
    GAME_ROW(0x0027E984, anim_event_list, 0),
    GAME_ROW(0x0027E9B0, anim_event_count, 0),
    GAME_ROW(0x0027E9DC, anim_hold_last_frame, 0),
    GAME_ROW(0x0027EAAC, anim_load, 0),
    GAME_ROW(0x0027F034, anim_decode_quantised, 0),
    GAME_ROW(0x0027F1D4, anim_decode_channels, 0),
    GAME_ROW(0x0027F4F8, anim_on_loaded, 0),
    GAME_ROW(0x0027FC2C, curve_load_segment, 0),
    GAME_ROW(0x0027FE68, curve_begin, 0),
    GAME_ROW(0x0027FFF0, curve_eval_at, 0),
    GAME_ROW(0x002801F4, bits_write_unorm, 0),
    GAME_ROW(0x00280354, anim_data, 0),
    GAME_ROW(0x002804EC, unorm_step, 0),
    GAME_ROW(0x00280508, float_lerp, 0),
    GAME_ROW(0x0028051C, bitptr_from_addr, 0),
    GAME_ROW(0x0028053C, bitptr_byte_addr, 0),
    GAME_ROW(0x0028055C, bitptr_word_addr, 0),
    GAME_ROW(0x0028057C, bits_peek, 0),
    GAME_ROW(0x002805DC, bits_poke, 0),
    GAME_ROW(0x00280670, bits_read, 0),
    GAME_ROW(0x002806E0, bits_write, 0),
    GAME_ROW(0x00280784, unorm_params, 0),
    GAME_ROW(0x00280864, bits_peek_unorm, 0),
    GAME_ROW(0x00280914, bits_poke_unorm, 0),
    GAME_ROW(0x00280A38, bits_read_unorm, 0),
    GAME_ROW(0x00280B24, unorm_array_init, 0),
    GAME_ROW(0x00280B54, unorm_array_get, 0),
    GAME_ROW(0x00280C30, unorm_array_init_b, 0),
    GAME_ROW(0x00280C60, unorm_array_get_bits, 0),
    GAME_ROW(0x00280CD4, unorm_array_init_c, 0),
    GAME_ROW(0x00280D04, unorm_array_get_neg, 0),
    GAME_ROW(0x00280D84, unorm_array_init4, 0),
    GAME_ROW(0x00280DB0, unorm_array_next, 0),
    GAME_ROW(0x00280EA8, unorm_array_skip, 0),
    GAME_ROW(0x00280EC4, bits_read2, 0),
    GAME_ROW(0x00280F34, bits_skip, 0),
    GAME_ROW(0x00280F44, curve_eval, 0),
    GAME_ROW(0x00280F60, blk_build_init, 0),
    GAME_ROW(0x00280FA8, blk_build_append, 0),
    GAME_ROW(0x00281038, anim_decode_curve, 0),
    GAME_ROW(0x002810F0, anim_decode_raw, 0),
    GAME_ROW(0x00281160, anim_decode_parts, 0),
    GAME_ROW(0x002812D0, curve_data_start, 0),
    GAME_ROW(0x002812DC, curve_seek, 0),
    GAME_ROW(0x00281410, bits_for_precision, 0),
    GAME_ROW(0x00281478, curve_poly_eval, 0),
    GAME_ROW(0x002814D0, bitptr_bit_offset, 0),
    GAME_ROW(0x002814D8, bits_for_count, 0),
    GAME_ROW(0x00281530, anim_stream_init, 0),
};
}  // namespace

// The span takes its length from the array's type, so adding or removing a row needs no count
// changed here. It is a view and copies no rows: the array has static storage, so the span stays
// valid after the call returns and the caller has nothing to free. The const element type keeps
// callers from changing a row through it.
std::span<const FunctionRow> animation_functions() { return g_rows; }

}  // namespace game

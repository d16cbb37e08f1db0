// Function table of the game's sdk area, one row per function, by console address.
#include "functions.h"
#include "sdk/sdk.h"

namespace game {

namespace {
// Rows ascend by console address, and each address matches the one in the comment above the
// routine's definition, as with cosf at 0x00299758. Names such as sqrtf and lldiv mean the
// routines in namespace game, which take rdram and the context, not the host library's functions
// of the same name. Routines in this area also call each other directly, as lldiv does with
// __divdi3, so pointing a row at another function leaves those calls unchanged.
const FunctionRow g_rows[] = {
    GAME_ROW(0x0026A878, util_move_bytes, 0),
    GAME_ROW(0x0026A944, util_fill_bytes, 0),
    GAME_ROW(0x0026A968, util_bsearch_u32, 0),
    GAME_ROW(0x0026A9D0, util_bsearch_u32_run, 0),
    GAME_ROW(0x0026AABC, util_bit_bytes, 0),
    GAME_ROW(0x0026AAD0, util_bit_test, 0),
    GAME_ROW(0x0026AB08, util_bit_set, 0),
    GAME_ROW(0x0026AB5C, util_bit_toggle, 0),
    GAME_ROW(0x0026AB94, math_ease_sine, 0),
    GAME_ROW(0x00299758, cosf, 0),
    GAME_ROW(0x00299860, guLookAt, 0),
    GAME_ROW(0x00299AF0, guLookAtF, 0),
    GAME_ROW(0x00299D68, guMtxIdent, 0),
    GAME_ROW(0x00299E54, guMtxIdentF, 0),
    GAME_ROW(0x00299EA4, guMtxF2L, 0),
    GAME_ROW(0x00299F3C, guMtxL2F, 0),
    GAME_ROW(0x00299FD8, guOrtho, 0),
    GAME_ROW(0x0029A114, guOrthoF, 0),
    GAME_ROW(0x0029A238, guPerspective, 0),
    GAME_ROW(0x0029A3E4, guPerspectiveF, 0),
    GAME_ROW(0x0029A570, sinf, 0),
    GAME_ROW(0x0029A6F0, sqrtf, 0),
    GAME_ROW(0x002A0150, __osGetFpcCsr, 0),
    GAME_ROW(0x002A0528, sprintf, 0),
    GAME_ROW(0x002A0580, sprintf_out, 0),
    GAME_ROW(0x002A05A8, memcpy, 0),
    GAME_ROW(0x002A05D0, strchr, 0),
    GAME_ROW(0x002A0608, strlen, 0),
    GAME_ROW(0x002A0630, printf_engine, 0),
    GAME_ROW(0x002A0B74, func_002A0B74, 0),
    GAME_ROW(0x002A0FE0, printf_format_int, 0),
    GAME_ROW(0x002A1230, lldiv, 0),
    GAME_ROW(0x002A12B8, printf_format_float, 0),
    GAME_ROW(0x002A5BF8, __divdi3, 0),
    GAME_ROW(0x002A61E8, __moddi3, 0),
    GAME_ROW(0x002A6760, __udivdi3, 0),
    GAME_ROW(0x002A6CE8, __umoddi3, 0),
    GAME_ROW(0x002A71E0, __cmpdi2, 0),
    GAME_ROW(0x002A7228, __floatdisf, 0),
};
}  // namespace

// Hands out a view of the static rows above, with the length taken from the array, so callers can
// keep it but can't change a row through it.
std::span<const FunctionRow> sdk_functions() { return g_rows; }

}  // namespace game

// Console-SDK routines translated with the game: memory, search and bit-array
// utilities, single-precision maths and matrix builders, formatted text output
// and the 64-bit integer runtime. Every routine takes its arguments in the
// context's registers and the console stack, as the game calls it.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

namespace game {

// ---- memory, search and bit arrays ---------------------------------------------
KALVO_FUNC void util_move_bytes(uint8_t* rdram, kalvo_context* ctx);       // 0x0026A878
KALVO_FUNC void util_fill_bytes(uint8_t* rdram, kalvo_context* ctx);       // 0x0026A944
KALVO_FUNC void util_bsearch_u32(uint8_t* rdram, kalvo_context* ctx);      // 0x0026A968
KALVO_FUNC void util_bsearch_u32_run(uint8_t* rdram, kalvo_context* ctx);  // 0x0026A9D0
KALVO_FUNC void util_bit_bytes(uint8_t* rdram, kalvo_context* ctx);        // 0x0026AABC
KALVO_FUNC void util_bit_test(uint8_t* rdram, kalvo_context* ctx);         // 0x0026AAD0
KALVO_FUNC void util_bit_set(uint8_t* rdram, kalvo_context* ctx);          // 0x0026AB08
KALVO_FUNC void util_bit_toggle(uint8_t* rdram, kalvo_context* ctx);       // 0x0026AB5C
KALVO_FUNC void math_ease_sine(uint8_t* rdram, kalvo_context* ctx);        // 0x0026AB94
KALVO_FUNC void memcpy(uint8_t* rdram, kalvo_context* ctx);                // 0x002A05A8
KALVO_FUNC void strchr(uint8_t* rdram, kalvo_context* ctx);                // 0x002A05D0
KALVO_FUNC void strlen(uint8_t* rdram, kalvo_context* ctx);                // 0x002A0608

// ---- maths and matrix builders ---------------------------------------------------
KALVO_FUNC void cosf(uint8_t* rdram, kalvo_context* ctx);            // 0x00299758
KALVO_FUNC void guLookAt(uint8_t* rdram, kalvo_context* ctx);        // 0x00299860
KALVO_FUNC void guLookAtF(uint8_t* rdram, kalvo_context* ctx);       // 0x00299AF0
KALVO_FUNC void guMtxIdent(uint8_t* rdram, kalvo_context* ctx);      // 0x00299D68
KALVO_FUNC void guMtxIdentF(uint8_t* rdram, kalvo_context* ctx);     // 0x00299E54
KALVO_FUNC void guMtxF2L(uint8_t* rdram, kalvo_context* ctx);        // 0x00299EA4
KALVO_FUNC void guMtxL2F(uint8_t* rdram, kalvo_context* ctx);        // 0x00299F3C
KALVO_FUNC void guOrtho(uint8_t* rdram, kalvo_context* ctx);         // 0x00299FD8
KALVO_FUNC void guOrthoF(uint8_t* rdram, kalvo_context* ctx);        // 0x0029A114
KALVO_FUNC void guPerspective(uint8_t* rdram, kalvo_context* ctx);   // 0x0029A238
KALVO_FUNC void guPerspectiveF(uint8_t* rdram, kalvo_context* ctx);  // 0x0029A3E4
KALVO_FUNC void sinf(uint8_t* rdram, kalvo_context* ctx);            // 0x0029A570
KALVO_FUNC void sqrtf(uint8_t* rdram, kalvo_context* ctx);           // 0x0029A6F0
KALVO_FUNC void __osGetFpcCsr(uint8_t* rdram, kalvo_context* ctx);   // 0x002A0150

// ---- formatted text output ---------------------------------------------------------
KALVO_FUNC void sprintf(uint8_t* rdram, kalvo_context* ctx);              // 0x002A0528
KALVO_FUNC void sprintf_out(uint8_t* rdram, kalvo_context* ctx);          // 0x002A0580
KALVO_FUNC void printf_engine(uint8_t* rdram, kalvo_context* ctx);        // 0x002A0630
KALVO_FUNC void func_002A0B74(uint8_t* rdram, kalvo_context* ctx);        // 0x002A0B74
KALVO_FUNC void printf_format_int(uint8_t* rdram, kalvo_context* ctx);    // 0x002A0FE0
KALVO_FUNC void lldiv(uint8_t* rdram, kalvo_context* ctx);                // 0x002A1230
KALVO_FUNC void printf_format_float(uint8_t* rdram, kalvo_context* ctx);  // 0x002A12B8

// ---- 64-bit integer runtime ----------------------------------------------------------
KALVO_FUNC void __divdi3(uint8_t* rdram, kalvo_context* ctx);     // 0x002A5BF8
KALVO_FUNC void __moddi3(uint8_t* rdram, kalvo_context* ctx);     // 0x002A61E8
KALVO_FUNC void __udivdi3(uint8_t* rdram, kalvo_context* ctx);    // 0x002A6760
KALVO_FUNC void __umoddi3(uint8_t* rdram, kalvo_context* ctx);    // 0x002A6CE8
KALVO_FUNC void __cmpdi2(uint8_t* rdram, kalvo_context* ctx);     // 0x002A71E0
KALVO_FUNC void __floatdisf(uint8_t* rdram, kalvo_context* ctx);  // 0x002A7228

}  // namespace game

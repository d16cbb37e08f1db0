// The game's world objects, collision and animation: floor heights, the frustum
// planes and the ground-plane bounds of point sets. Every routine takes its
// arguments in the context's registers and the console stack, as the game calls it.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

namespace game {

// ---- scaffolds.cpp: routines whose own area is not translated yet ----------------
KALVO_FUNC void cam_build_frustum_planes(uint8_t* rdram, kalvo_context* ctx);  // 0x0026AC08
KALVO_FUNC void cam_point_in_frustum(uint8_t* rdram, kalvo_context* ctx);  // 0x0026B008
KALVO_FUNC void floor_height_at(uint8_t* rdram, kalvo_context* ctx);  // 0x0026D334
KALVO_FUNC void rect_from_points_xz(uint8_t* rdram, kalvo_context* ctx);  // 0x0026DF68
KALVO_FUNC void coll_init_tables(uint8_t* rdram, kalvo_context* ctx);  // 0x0027D118
KALVO_FUNC void coll_nop(uint8_t* rdram, kalvo_context* ctx);

}  // namespace game

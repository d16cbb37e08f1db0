// The game's world objects, collision and animation: the collision triangles'
// plan containment and floor heights, the frustum planes, the ground-plane bounds
// of point sets and the 16-bit float form of the animation and trigger data. Every
// routine takes its arguments in the context's registers and the console stack, as
// the game calls it; floats after a pointer travel as raw bits in a1-a3.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

namespace game {

// ---- collision/floor.cpp: plan containment and floor height of a triangle ------------
KALVO_FUNC void tri_contains_xz(uint8_t* rdram, kalvo_context* ctx);  // 0x0026D06C
KALVO_FUNC void floor_height_at(uint8_t* rdram, kalvo_context* ctx);  // 0x0026D334

// ---- animation/packing.cpp: the 16-bit float form (the rest in animation/animation.h) -----
KALVO_FUNC void float_to_f16(uint8_t* rdram, kalvo_context* ctx);  // 0x0027DE30
KALVO_FUNC void f16_to_float(uint8_t* rdram, kalvo_context* ctx);  // 0x0027DE40

// ---- collision/view_tests.cpp: a view's frustum planes and the box and point tests ---
KALVO_FUNC void cam_build_frustum_planes(uint8_t* rdram, kalvo_context* ctx);      // 0x0026AC08
KALVO_FUNC void plane_from_points(uint8_t* rdram, kalvo_context* ctx);             // 0x0026AED0
KALVO_FUNC void plane_segment_param(uint8_t* rdram, kalvo_context* ctx);           // 0x0026AF88
KALVO_FUNC void cam_point_in_frustum(uint8_t* rdram, kalvo_context* ctx);          // 0x0026B008
KALVO_FUNC void cam_points_in_frustum(uint8_t* rdram, kalvo_context* ctx);         // 0x0026B068
KALVO_FUNC void cam_points_in_frustum_no_far(uint8_t* rdram, kalvo_context* ctx);  // 0x0026B0F4
KALVO_FUNC void cam_box_in_frustum(uint8_t* rdram, kalvo_context* ctx);            // 0x0026B194
KALVO_FUNC void box_in_plane(uint8_t* rdram, kalvo_context* ctx);                  // 0x0026B250

// ---- collision/walks.cpp and collision/move.cpp (the rest in collision/collision.h) --
KALVO_FUNC void rect_from_points_xz(uint8_t* rdram, kalvo_context* ctx);  // 0x0026DF68
KALVO_FUNC void coll_init_tables(uint8_t* rdram, kalvo_context* ctx);     // 0x0027D118

namespace collision {
// The floor-plane normal cache: the triangle whose normal 0x800E6F48 holds.
inline constexpr uint32_t floor_normal_key = 0x800B1968;
inline constexpr uint32_t floor_normal = 0x800E6F48;
// The next-vertex index of each edge (three words).
inline constexpr uint32_t next_vertex = 0x800A9A98;
// Height answered where there is no triangle, and the factor of a vertical
// triangle's vertex heights.
inline constexpr uint32_t no_floor_height = 0x800A9B38;
inline constexpr uint32_t vertical_height_factor = 0x800A9B3C;
}  // namespace collision

}  // namespace game

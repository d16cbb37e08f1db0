// Props: the level's placed models with a yaw, a uniform scale, a cube box and a
// floor triangle, built from the cells' prop entries, grown in, spun with the
// world or texture-animated, and drawn with their own matrix and shadow. The
// effect pool's timed records begin with the same 432 bytes and use the same
// update and draw.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

namespace game {

// ---- props.cpp: a prop built from its cell entry, and its model ---------------------
KALVO_FUNC void actor_prop_init_from_entry(uint8_t* rdram, kalvo_context* ctx);  // 0x0022A588
KALVO_FUNC void actor_prop_model_load(uint8_t* rdram, kalvo_context* ctx);       // 0x0022AD98

// ---- props_frame.cpp: the frame's update, matrix, draw and shadow (the update and
// the draw are declared in kernel/kernel.h too, for the world passes) ---------------
KALVO_FUNC void actor_draw_prop(uint8_t* rdram, kalvo_context* ctx);               // 0x0022A760
KALVO_FUNC void prop_draw_shadow(uint8_t* rdram, kalvo_context* ctx);              // 0x0022A930
KALVO_FUNC void actor_update_prop_spin_scale(uint8_t* rdram, kalvo_context* ctx);  // 0x0022AB50
KALVO_FUNC void prop_grow_step(uint8_t* rdram, kalvo_context* ctx);                // 0x0022AC44
KALVO_FUNC void prop_tex_anim_step(uint8_t* rdram, kalvo_context* ctx);            // 0x0022ACBC
KALVO_FUNC void prop_build_matrix(uint8_t* rdram, kalvo_context* ctx);             // 0x0022ACD8

}  // namespace game

// Posing and drawing actors: model posing over the node hierarchy with the
// flinch and attachment points, and the drawing of actors in a camera view with
// their blob shadows. Its own header, so the world's frame pass and drawing
// reach these without the rest of the actor surface.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

namespace game {

// ---- posing.cpp: model posing over the node hierarchy, the flinch, nearest nodes,
// attachment sets and the swing of a matrix along the flinch curve -------------------------
KALVO_FUNC void model_update_attach_points(uint8_t* rdram, kalvo_context* ctx);  // 0x00216800
KALVO_FUNC void actor_start_flinch(uint8_t* rdram, kalvo_context* ctx);          // 0x00218108
KALVO_FUNC void model_walk_nodes(uint8_t* rdram, kalvo_context* ctx);            // 0x00218330
KALVO_FUNC void model_pose_instance(uint8_t* rdram, kalvo_context* ctx);         // 0x00218B5C
KALVO_FUNC void actor_nearest_node(uint8_t* rdram, kalvo_context* ctx);          // 0x002197CC
KALVO_FUNC void actor_pose_now(uint8_t* rdram, kalvo_context* ctx);              // 0x0021A068
KALVO_FUNC void actor_pose_new_frame(uint8_t* rdram, kalvo_context* ctx);        // 0x0021A140
KALVO_FUNC void actor_update_attach_sets(uint8_t* rdram, kalvo_context* ctx);    // 0x0021A330
KALVO_FUNC void actor_get_model_resource(uint8_t* rdram, kalvo_context* ctx);    // 0x0021A728
KALVO_FUNC void mtx_swing_about_axis(uint8_t* rdram, kalvo_context* ctx);        // 0x0021AE58

// ---- actor_draw.cpp: culling, drawing through the draw hooks, blob shadows, the part
// group of a draw variant and the projected draw ------------------------------------------
KALVO_FUNC void actor_draw_model(uint8_t* rdram, kalvo_context* ctx);          // 0x00218ED8
KALVO_FUNC void actor_draw_default(uint8_t* rdram, kalvo_context* ctx);        // 0x00219190
KALVO_FUNC void actor_draw_plain(uint8_t* rdram, kalvo_context* ctx);          // 0x00219304
KALVO_FUNC void actor_draw_glow(uint8_t* rdram, kalvo_context* ctx);           // 0x0021943C
KALVO_FUNC void actor_draw_shadow(uint8_t* rdram, kalvo_context* ctx);         // 0x002195C0
KALVO_FUNC void actor_kind_info(uint8_t* rdram, kalvo_context* ctx);           // 0x0021A168
KALVO_FUNC void actor_draw_shadow_if_any(uint8_t* rdram, kalvo_context* ctx);  // 0x0021A1AC
KALVO_FUNC void actor_draw_projected(uint8_t* rdram, kalvo_context* ctx);      // 0x0021A1E8

}  // namespace game

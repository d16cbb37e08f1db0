// The translated game's level flow and services: the world record's set-up and level
// data loading, timed level sequences with their cameras and events, and the player slots. Every routine takes its
// arguments in the context's registers and the console stack, as the game calls it.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

namespace game {

// ---- scaffolds.cpp: routines whose own area is not translated yet ----------------
KALVO_FUNC void slot_reset_all(uint8_t* rdram, kalvo_context* ctx);  // 0x0028BEB8
KALVO_FUNC void slot_reset_ids(uint8_t* rdram, kalvo_context* ctx);  // 0x0028BF10
KALVO_FUNC void slot_reset_and_assign(uint8_t* rdram, kalvo_context* ctx);  // 0x0028BF58
KALVO_FUNC void levelflow_camera_pose(uint8_t* rdram, kalvo_context* ctx);  // 0x0028CFD4
KALVO_FUNC void levelflow_fov(uint8_t* rdram, kalvo_context* ctx);  // 0x0028DB58
KALVO_FUNC void levelflow_update(uint8_t* rdram, kalvo_context* ctx);  // 0x0028DC90
KALVO_FUNC void levelflow_stop(uint8_t* rdram, kalvo_context* ctx);  // 0x0028E24C
KALVO_FUNC void levelflow_is_active(uint8_t* rdram, kalvo_context* ctx);  // 0x0028E390
KALVO_FUNC void levelflow_in_window(uint8_t* rdram, kalvo_context* ctx);  // 0x0028E3A4
KALVO_FUNC void levelflow_music_hold(uint8_t* rdram, kalvo_context* ctx);  // 0x0028E6CC
KALVO_FUNC void levelflow_listener_hold(uint8_t* rdram, kalvo_context* ctx);  // 0x0028E6F4
KALVO_FUNC void levelflow_view_distance(uint8_t* rdram, kalvo_context* ctx);  // 0x0028E72C
KALVO_FUNC void levelflow_draw_overlays(uint8_t* rdram, kalvo_context* ctx);  // 0x0028D4A0
KALVO_FUNC void world_init(uint8_t* rdram, kalvo_context* ctx);  // 0x00412090
KALVO_FUNC void level_blob_load_reset(uint8_t* rdram, kalvo_context* ctx);  // 0x00414228
KALVO_FUNC void level_load_blob(uint8_t* rdram, kalvo_context* ctx);  // 0x00414250
KALVO_FUNC void levelflow_init_once(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void path_waypoint_start(uint8_t* rdram, kalvo_context* ctx);  // 0x002831D4
KALVO_FUNC void levelflow_queue_by_kind(uint8_t* rdram, kalvo_context* ctx);  // 0x0028D8AC
KALVO_FUNC void levelflow_queue_by_id(uint8_t* rdram, kalvo_context* ctx);  // 0x0028EDF8
KALVO_FUNC void beh_clinger_attach(uint8_t* rdram, kalvo_context* ctx);  // 0x0028A320
KALVO_FUNC void path_waypoint_point(uint8_t* rdram, kalvo_context* ctx);  // 0x00283210
KALVO_FUNC void floor_route_next_point(uint8_t* rdram, kalvo_context* ctx);  // 0x00283860
KALVO_FUNC void slot_remove_id(uint8_t* rdram, kalvo_context* ctx);  // 0x0028C24C
KALVO_FUNC void level_variant_id(uint8_t* rdram, kalvo_context* ctx);  // 0x00414548

}  // namespace game

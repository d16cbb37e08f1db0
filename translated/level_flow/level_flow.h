// The game's level flow: level sequences with their keyframed cameras, overlays
// and events. Every routine takes its arguments in the context's registers and the
// console stack, as the game calls it.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

namespace game {

// ---- scaffolds.cpp: routines whose own area is not translated yet ----------------
KALVO_FUNC void levelflow_camera_pose(uint8_t* rdram, kalvo_context* ctx);  // 0x0028CFD4
KALVO_FUNC void levelflow_fov(uint8_t* rdram, kalvo_context* ctx);  // 0x0028DB58
KALVO_FUNC void levelflow_is_active(uint8_t* rdram, kalvo_context* ctx);  // 0x0028E390
KALVO_FUNC void levelflow_in_window(uint8_t* rdram, kalvo_context* ctx);  // 0x0028E3A4
KALVO_FUNC void levelflow_music_hold(uint8_t* rdram, kalvo_context* ctx);  // 0x0028E6CC
KALVO_FUNC void levelflow_listener_hold(uint8_t* rdram, kalvo_context* ctx);  // 0x0028E6F4
KALVO_FUNC void levelflow_view_distance(uint8_t* rdram, kalvo_context* ctx);  // 0x0028E72C

}  // namespace game

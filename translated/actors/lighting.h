// The actors' lighting: placed light volumes with their falloff, contribution
// and glow wave, and the baking of vertex colours into a per-instance copy of a
// model. Its own header, so the world's lighting query can reach the volumes
// without the rest of the actor surface.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

namespace game {

// ---- light_volumes.cpp: placed light volumes, their falloff, contribution and glow -------
KALVO_FUNC void actor_setup_from_level_def(uint8_t* rdram, kalvo_context* ctx);  // 0x0021BEB8
KALVO_FUNC void actor_point_in_range(uint8_t* rdram, kalvo_context* ctx);        // 0x0021C248
KALVO_FUNC void light_volume_contribution(uint8_t* rdram, kalvo_context* ctx);   // 0x0021C4F0
KALVO_FUNC void actor_phase_wave(uint8_t* rdram, kalvo_context* ctx);            // 0x0021D82C

}  // namespace game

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


// ---- vertex_lighting.cpp: lit per-instance copies of a model's vertices --------------------
KALVO_FUNC void actor_lit_copy_hook(uint8_t* rdram, kalvo_context* ctx);       // 0x0021B1F0
KALVO_FUNC void model_light_volumes(uint8_t* rdram, kalvo_context* ctx);       // 0x0021C6CC
KALVO_FUNC void model_store_base_colours(uint8_t* rdram, kalvo_context* ctx);  // 0x0021CC14
KALVO_FUNC void model_light_directional(uint8_t* rdram, kalvo_context* ctx);   // 0x0021CD24
KALVO_FUNC void light_gather_world(uint8_t* rdram, kalvo_context* ctx);        // 0x0021CF34
KALVO_FUNC void model_add_colour_offsets(uint8_t* rdram, kalvo_context* ctx);  // 0x0021D1A8
KALVO_FUNC void model_write_colours(uint8_t* rdram, kalvo_context* ctx);       // 0x0021D280
KALVO_FUNC void model_unpack_data(uint8_t* rdram, kalvo_context* ctx);         // 0x0021D3DC
KALVO_FUNC void light_gather(uint8_t* rdram, kalvo_context* ctx);              // 0x0021D8C8
KALVO_FUNC void light_count_world(uint8_t* rdram, kalvo_context* ctx);         // 0x0021DA30
KALVO_FUNC void vertex_block_count(uint8_t* rdram, kalvo_context* ctx);        // 0x0021DAB0

}  // namespace game

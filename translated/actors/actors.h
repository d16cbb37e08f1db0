// The game's actors: animation choice among an animation's variants, the
// per-frame playback of an actor's current and previous animation with the
// cross-fade between them, root motion and the animation events. Every routine
// takes its arguments in the context's registers and the console stack, as the
// game calls it; floats after a pointer travel as raw bits in a1-a3.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

namespace game {

// ---- animation.cpp: animation choice, playback, cross-fades and events ---------------
KALVO_FUNC void actor_choose_anim_variant(uint8_t* rdram, kalvo_context* ctx);  // 0x00216D3C
KALVO_FUNC void actor_animate(uint8_t* rdram, kalvo_context* ctx);              // 0x0021760C
KALVO_FUNC void actor_fire_anim_events(uint8_t* rdram, kalvo_context* ctx);     // 0x00217974
KALVO_FUNC void actor_anim_start(uint8_t* rdram, kalvo_context* ctx);           // 0x00219EF8
KALVO_FUNC void actor_anim_restart(uint8_t* rdram, kalvo_context* ctx);         // 0x00219F04
KALVO_FUNC void actor_play_random_anim(uint8_t* rdram, kalvo_context* ctx);     // 0x00219F24
KALVO_FUNC void actor_anim_try_start(uint8_t* rdram, kalvo_context* ctx);       // 0x00219F78
KALVO_FUNC void actor_pick_weighted_anim(uint8_t* rdram, kalvo_context* ctx);   // 0x00219FBC

// ---- scaffolds.cpp: routines whose own issue has not landed yet -----------------------
KALVO_FUNC void wrand_clear(uint8_t* rdram, kalvo_context* ctx);            // 0x00262C94
KALVO_FUNC void wrand_add(uint8_t* rdram, kalvo_context* ctx);              // 0x00262C9C
KALVO_FUNC void wrand_pick(uint8_t* rdram, kalvo_context* ctx);             // 0x00262CE0
KALVO_FUNC void actor_broadcast_event(uint8_t* rdram, kalvo_context* ctx);  // 0x00262DC8

namespace actor {
// actor_record fields the animation code reads and writes.
inline constexpr uint32_t position = 0x004;
inline constexpr uint32_t scale = 0x034;
inline constexpr uint32_t extra_rotation = 0x040;
inline constexpr uint32_t heading = 0x070;
inline constexpr uint32_t world_matrix = 0x078;
inline constexpr uint32_t node_matrices = 0x0B8;
inline constexpr uint32_t anim_table = 0x0C4;
inline constexpr uint32_t anim_bank = 0x0C8;
inline constexpr uint32_t anim_table_size = 0x0D0;
inline constexpr uint32_t anim_entries = 0x0DA;
inline constexpr uint32_t flags = 0x0F4;
inline constexpr uint32_t current_anim = 0x0F8;
inline constexpr uint32_t previous_anim = 0x110;
inline constexpr uint32_t blend_length = 0x128;
inline constexpr uint32_t blend_weight = 0x12C;
inline constexpr uint32_t blend_time = 0x130;
inline constexpr uint32_t blend_b = 0x134;
inline constexpr uint32_t blend_a = 0x135;

inline constexpr uint32_t posed = 0x00010000;
inline constexpr uint32_t blending = 0x00020000;
inline constexpr uint32_t root_motion = 0x01000000;
inline constexpr uint32_t model_ready = 0x02000000;

// Game data: the blend curve's constants and the resource labels.
inline constexpr uint32_t blend_c1 = 0x800A7BA0;
inline constexpr uint32_t blend_c2 = 0x800A7BA4;
inline constexpr uint32_t anim_table_label = 0x800A7B40;
inline constexpr uint32_t bank_table_label = 0x800A7B8C;
}  // namespace actor

}  // namespace game

// The game's actors: animation choice among an animation's variants, the
// per-frame playback of an actor's current and previous animation with the
// cross-fade between them, root motion and the animation events. Every routine
// takes its arguments in the context's registers and the console stack, as the
// game calls it; floats after a pointer travel as raw bits in a1-a3.
#pragma once

#include <cstdint>

#include "actors/actor_record.h"
#include "actors/drawing.h"
#include "actors/lighting.h"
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

// ---- pools.cpp: pooled free and used lists, the repeller pool -------------------------
KALVO_FUNC void repel_push_point(uint8_t* rdram, kalvo_context* ctx);        // 0x002164D8
KALVO_FUNC void actor_init_small_pool8(uint8_t* rdram, kalvo_context* ctx);  // 0x00216678
KALVO_FUNC void repel_take_for_entry(uint8_t* rdram, kalvo_context* ctx);    // 0x002166F8
KALVO_FUNC void repel_pool_take(uint8_t* rdram, kalvo_context* ctx);         // 0x00216734
KALVO_FUNC void obj_list_unlink(uint8_t* rdram, kalvo_context* ctx);         // 0x00216788

// ---- behaviour.cpp: behaviour set-up and the platform ride ----------------------------
KALVO_FUNC void ai_behaviour_init(uint8_t* rdram, kalvo_context* ctx);   // 0x0023DB60
KALVO_FUNC void actor_physics_step(uint8_t* rdram, kalvo_context* ctx);  // 0x0023DE20

// ---- scaffolds.cpp: routines whose own issue has not landed yet -----------------------
KALVO_FUNC void wrand_clear(uint8_t* rdram, kalvo_context* ctx);            // 0x00262C94
KALVO_FUNC void wrand_add(uint8_t* rdram, kalvo_context* ctx);              // 0x00262C9C
KALVO_FUNC void wrand_pick(uint8_t* rdram, kalvo_context* ctx);             // 0x00262CE0
KALVO_FUNC void actor_broadcast_event(uint8_t* rdram, kalvo_context* ctx);  // 0x00262DC8
KALVO_FUNC void actor_allow_trigger(uint8_t* rdram, kalvo_context* ctx);  // 0x0024D028
KALVO_FUNC void actor_disable_class_1_12(uint8_t* rdram, kalvo_context* ctx);  // 0x00259EB0

namespace actor {
// Game data: the blend curve's constants and the resource labels.
inline constexpr uint32_t blend_c1 = 0x800A7BA0;
inline constexpr uint32_t blend_c2 = 0x800A7BA4;
inline constexpr uint32_t anim_table_label = 0x800A7B40;
inline constexpr uint32_t bank_table_label = 0x800A7B8C;
}  // namespace actor

}  // namespace game

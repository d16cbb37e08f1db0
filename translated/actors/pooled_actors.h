// The pool of 32 pooled actors (pooled_actors.cpp), declared apart so the world's
// set-up, level loading and frame pass reach it alone; actors.h includes it.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

namespace game {

KALVO_FUNC void actor_disable_class_1_12(uint8_t* rdram, kalvo_context* ctx);  // 0x00259EB0
KALVO_FUNC void actor_pool_update(uint8_t* rdram, kalvo_context* ctx);         // 0x0025A078
KALVO_FUNC void actor_return_to_pool(uint8_t* rdram, kalvo_context* ctx);      // 0x0025A26C
KALVO_FUNC void actor_pool_alloc_array(uint8_t* rdram, kalvo_context* ctx);    // 0x0025A2D8
KALVO_FUNC void actor_pool_init_records(uint8_t* rdram, kalvo_context* ctx);   // 0x0025A328
KALVO_FUNC void actor_spawn_from_pool(uint8_t* rdram, kalvo_context* ctx);     // 0x0025A3A0
KALVO_FUNC void actor_pool_spawn_copy(uint8_t* rdram, kalvo_context* ctx);     // 0x0025A4E8
KALVO_FUNC void actor_pool_take(uint8_t* rdram, kalvo_context* ctx);           // 0x0025A670
KALVO_FUNC void actor_pool_return(uint8_t* rdram, kalvo_context* ctx);         // 0x0025A6DC

}  // namespace game

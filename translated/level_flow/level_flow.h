// The translated game's level flow and services: the world record's set-up and level
// data loading, timed level sequences with their cameras and events, and the player slots. Every routine takes its
// arguments in the context's registers and the console stack, as the game calls it.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"
#include "level_flow/sequence.h"

namespace game {

// ---- behaviour callbacks that other areas call by name (behaviours.h has the rest)
// beh_companion.cpp: a0=character -> v0=1 when a companion joined it.
KALVO_FUNC void beh_companion_spawn(uint8_t* rdram, kalvo_context* ctx);  // 0x00289720
// beh_companion.cpp: a0=character; its companion leaves it.
KALVO_FUNC void beh_companion_dismiss(uint8_t* rdram, kalvo_context* ctx);  // 0x00289F40
// beh_companion.cpp: a0=character a1=source a2=damage -> v0=damage left for the character.
KALVO_FUNC void beh_companion_absorb_damage(uint8_t* rdram, kalvo_context* ctx);  // 0x0028A010
// beh_clingers.cpp: a0=source a1=host a2=query word a3=object -> v0=1 when a clinger took hold.
KALVO_FUNC void beh_clinger_attach(uint8_t* rdram, kalvo_context* ctx);  // 0x0028A320
// beh_boss.cpp: a0=actor a1=behaviour, the type-2004 pursuit.
KALVO_FUNC void beh_pursue_step(uint8_t* rdram, kalvo_context* ctx);  // 0x0028B288
// The boss and its device, each the last actor whose init ran; 0 while none
// (level_unload clears both, so no callback writes into a freed actor block).
inline constexpr uint32_t boss_actor = 0x800B2F94;
inline constexpr uint32_t device_actor = 0x800B2F98;

// ---- world_record.cpp: the world record's constructor and model records --------
KALVO_FUNC void world_init(uint8_t* rdram, kalvo_context* ctx);               // 0x00412090
KALVO_FUNC void level_load_model_record(uint8_t* rdram, kalvo_context* ctx);  // 0x0041492C

// ---- level_load.cpp: level loading and unloading, state blob, lights, triggers --
KALVO_FUNC void level_apply_lights(uint8_t* rdram, kalvo_context* ctx);        // 0x004127AC
KALVO_FUNC void level_unload(uint8_t* rdram, kalvo_context* ctx);              // 0x004128F0
KALVO_FUNC void level_load(uint8_t* rdram, kalvo_context* ctx);                // 0x00412C40
KALVO_FUNC void level_preload_cells(uint8_t* rdram, kalvo_context* ctx);       // 0x00413FC4
KALVO_FUNC void level_blob_load_reset(uint8_t* rdram, kalvo_context* ctx);     // 0x00414228
KALVO_FUNC void level_load_blob(uint8_t* rdram, kalvo_context* ctx);           // 0x00414250
KALVO_FUNC void level_refresh_lights(uint8_t* rdram, kalvo_context* ctx);      // 0x00414564
KALVO_FUNC void level_bind_trigger_lists(uint8_t* rdram, kalvo_context* ctx);  // 0x00414580

// ---- level_handlers.cpp: the resource handlers of the world and level data -----
KALVO_FUNC void level_build_collision(uint8_t* rdram, kalvo_context* ctx);       // 0x0041331C
KALVO_FUNC void level_build_actors(uint8_t* rdram, kalvo_context* ctx);          // 0x004135F8
KALVO_FUNC void level_build_cell(uint8_t* rdram, kalvo_context* ctx);            // 0x00413A84
KALVO_FUNC void level_fix_object_kinds(uint8_t* rdram, kalvo_context* ctx);      // 0x0041467C
KALVO_FUNC void level_unpack_class_records(uint8_t* rdram, kalvo_context* ctx);  // 0x004147AC
KALVO_FUNC void level_build_paths(uint8_t* rdram, kalvo_context* ctx);           // 0x00414820

// ---- level_tables.cpp: requests, start points, level ids, selection, variants ---
KALVO_FUNC void level_set_stage_from_id(uint8_t* rdram, kalvo_context* ctx);   // 0x00412A54
KALVO_FUNC void level_request_level(uint8_t* rdram, kalvo_context* ctx);       // 0x00414298
KALVO_FUNC void level_pick_point(uint8_t* rdram, kalvo_context* ctx);          // 0x004142B0
KALVO_FUNC void level_find_points(uint8_t* rdram, kalvo_context* ctx);         // 0x004143C0
KALVO_FUNC void level_request_transition(uint8_t* rdram, kalvo_context* ctx);  // 0x00414458
KALVO_FUNC void level_select_next(uint8_t* rdram, kalvo_context* ctx);         // 0x0041446C
KALVO_FUNC void level_id_of_selection(uint8_t* rdram, kalvo_context* ctx);     // 0x004144A4
KALVO_FUNC void level_set_variant(uint8_t* rdram, kalvo_context* ctx);         // 0x004144D0
KALVO_FUNC void level_variant_id(uint8_t* rdram, kalvo_context* ctx);          // 0x00414548

// ---- path_followers.cpp: followers walking the level's paths ---------------------
KALVO_FUNC void path_waypoint_advance(uint8_t* rdram, kalvo_context* ctx);  // 0x002830A8
KALVO_FUNC void path_waypoint_start(uint8_t* rdram, kalvo_context* ctx);    // 0x002831D4
KALVO_FUNC void path_waypoint_point(uint8_t* rdram, kalvo_context* ctx);    // 0x00283210

// ---- floor_route.cpp: the route search over the floor triangles -----------------
KALVO_FUNC void floor_route_expand(uint8_t* rdram, kalvo_context* ctx);      // 0x00283240
KALVO_FUNC void floor_route_next_point(uint8_t* rdram, kalvo_context* ctx);  // 0x00283860

// ---- backdrop.cpp: the level's backdrop box ------------------------------------
KALVO_FUNC void backdrop_load(uint8_t* rdram, kalvo_context* ctx);     // 0x00283C68
KALVO_FUNC void backdrop_build(uint8_t* rdram, kalvo_context* ctx);    // 0x00283DAC
KALVO_FUNC void backdrop_quad(uint8_t* rdram, kalvo_context* ctx);     // 0x00284090
KALVO_FUNC void backdrop_reset(uint8_t* rdram, kalvo_context* ctx);    // 0x00284870
KALVO_FUNC void backdrop_release(uint8_t* rdram, kalvo_context* ctx);  // 0x00284890

// ---- player_slots.cpp: the four player slots ------------------------------------
KALVO_FUNC void slot_reset_all(uint8_t* rdram, kalvo_context* ctx);         // 0x0028BEB8
KALVO_FUNC void slot_reset_ids(uint8_t* rdram, kalvo_context* ctx);         // 0x0028BF10
KALVO_FUNC void slot_reset_and_assign(uint8_t* rdram, kalvo_context* ctx);  // 0x0028BF58
KALVO_FUNC void slot_set_active(uint8_t* rdram, kalvo_context* ctx);        // 0x0028BFE4
KALVO_FUNC void slot_find_by_key(uint8_t* rdram, kalvo_context* ctx);       // 0x0028C01C
KALVO_FUNC void slot_key(uint8_t* rdram, kalvo_context* ctx);               // 0x0028C054
KALVO_FUNC void slot_key_word(uint8_t* rdram, kalvo_context* ctx);          // 0x0028C098
KALVO_FUNC void slot_assign_id(uint8_t* rdram, kalvo_context* ctx);         // 0x0028C0C8
KALVO_FUNC void slot_find_by_id(uint8_t* rdram, kalvo_context* ctx);        // 0x0028C180
KALVO_FUNC void slot_find_open(uint8_t* rdram, kalvo_context* ctx);         // 0x0028C1E4
KALVO_FUNC void slot_remove_id(uint8_t* rdram, kalvo_context* ctx);         // 0x0028C24C
KALVO_FUNC void slot_all_active(uint8_t* rdram, kalvo_context* ctx);        // 0x0028C2D4

namespace level_flow {

// Request kinds of the world record's word +0x185C.
inline constexpr uint32_t request_none = 0;
inline constexpr uint32_t request_transition = 1;
inline constexpr uint32_t request_fade_back = 2;
inline constexpr uint32_t request_level_change = 3;

// Game data: 18 s16 level ids by selection index, then 18 by variant index.
inline constexpr uint32_t level_id_table = 0x800AB544;
inline constexpr uint32_t level_variant_table = 0x800AB568;

// The backdrop's state words, which the rendering's backdrop drawing reads.
namespace backdrop {
inline constexpr uint32_t vertices = 0x800EA898;  // the vertex data
inline constexpr uint32_t columns = 0x800EA89C;
inline constexpr uint32_t rows = 0x800EA8A0;
inline constexpr uint32_t enabled = 0x800EA8A4;
inline constexpr uint32_t colour = 0x800EA8A8;  // red, green, blue, 255
inline constexpr uint32_t image = 0x800EA8AC;   // resource entry of the image
inline constexpr uint32_t third = 0x800EA8B0;   // the header's third value
inline constexpr uint32_t buffer = 0x800EA8B4;  // handle of the vertex buffer
inline constexpr uint32_t height = 0x800EA8B8;
inline constexpr uint32_t width = 0x800EA8BC;
}  // namespace backdrop

}  // namespace level_flow

}  // namespace game

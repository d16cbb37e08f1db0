// The level's data as the game reaches it: accessors over the blocks the level
// loader hangs on the world record, the per-level bit tables and the counters,
// the floor, contact, light, nearest and owner queries, and the triggers' lists,
// groups and deferred firing. Every routine takes the world record first (its
// fixed address is world::record) unless its comment says otherwise.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

namespace game {

// ---- world_data.cpp: block entries, id lists, images, the actor index ------------
KALVO_FUNC void world_block64_entry(uint8_t* rdram, kalvo_context* ctx);       // a1=i -> v0=entry
KALVO_FUNC void world_block44_entry(uint8_t* rdram, kalvo_context* ctx);       // 0x0020542C
KALVO_FUNC void world_find_block44_entry(uint8_t* rdram, kalvo_context* ctx);  // 0x00205460
KALVO_FUNC void world_block3c_entry(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void world_block40_entry(uint8_t* rdram, kalvo_context* ctx);  // 0x00204850
KALVO_FUNC void world_block84_entry(uint8_t* rdram, kalvo_context* ctx);  // 0x00203874
KALVO_FUNC void world_block88_entry(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void world_block90_entry(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void world_block6c_first(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void world_block6c_record(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void world_surface_record(uint8_t* rdram, kalvo_context* ctx);  // 0x00203B68
KALVO_FUNC void world_tri_at(uint8_t* rdram, kalvo_context* ctx);          // 0x00203C04
KALVO_FUNC void world_tri_index(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void world_table_word(uint8_t* rdram, kalvo_context* ctx);             // no world argument
KALVO_FUNC void world_level_count_minus_one(uint8_t* rdram, kalvo_context* ctx);  // no world argument
KALVO_FUNC void world_find_id(uint8_t* rdram, kalvo_context* ctx);                // 0x00203A8C
KALVO_FUNC void world_id_at(uint8_t* rdram, kalvo_context* ctx);                  // 0x00203ACC
KALVO_FUNC void world_set_actor_kind(uint8_t* rdram, kalvo_context* ctx);         // 0x00203AE4
KALVO_FUNC void world_actor_index(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void world_get_image(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void world_get_image_flags(uint8_t* rdram, kalvo_context* ctx);

// ---- world_bits.cpp: per-level bit tables and the counters ---------------------------
KALVO_FUNC void world_bit0_set_at_level(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void world_bit0_set(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void world_bit0_test(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void world_bit_set_indexed(uint8_t* rdram, kalvo_context* ctx);  // 0x00203E94
KALVO_FUNC void world_actor_bit_set(uint8_t* rdram, kalvo_context* ctx);    // 0x00203F6C
KALVO_FUNC void world_actor_bit_test(uint8_t* rdram, kalvo_context* ctx);   // 0x00200528
KALVO_FUNC void world_bit2_set_at_level(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void world_bit_set_by_id(uint8_t* rdram, kalvo_context* ctx);  // 0x0020418C
KALVO_FUNC void world_bit_test_by_id(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void world_bit3_set_at_level(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void world_bit_set_by_slot(uint8_t* rdram, kalvo_context* ctx);  // 0x002043DC
KALVO_FUNC void world_bit_test_by_slot(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void world_bit_table(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void world_bit_set_at(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void world_bit_test_at(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void world_bit0_test_at_level(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void world_bit1_test_at_level(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void world_bit2_test_at_level(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void world_bit3_test_at_level(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void world_counter_dec(uint8_t* rdram, kalvo_context* ctx);      // 0x00204554
KALVO_FUNC void world_counter_is_zero(uint8_t* rdram, kalvo_context* ctx);  // 0x002045B4
KALVO_FUNC void world_counter_at(uint8_t* rdram, kalvo_context* ctx);

// ---- world_queries.cpp: floor, contacts, lights, nearest actors, owners --------------
KALVO_FUNC void world_find_floor_tri(uint8_t* rdram, kalvo_context* ctx);  // 0x00200C94
KALVO_FUNC void world_actor_contacts(uint8_t* rdram, kalvo_context* ctx);  // 0x002033D8
KALVO_FUNC void world_light_query(uint8_t* rdram, kalvo_context* ctx);     // 0x00204D74
KALVO_FUNC void world_has_lights(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void world_light_records_at(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void world_solve_light_set(uint8_t* rdram, kalvo_context* ctx);  // 0x00202B50
KALVO_FUNC void world_nearest_node(uint8_t* rdram, kalvo_context* ctx);     // 0x00205774
KALVO_FUNC void world_find_nearest_class5_first(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void world_find_nearest_class5(uint8_t* rdram, kalvo_context* ctx);  // 0x002050F4
KALVO_FUNC void world_find_nearest_of_class(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void world_find_actors_by_class(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void world_count_class12(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void world_pick_class13(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void world_transfer_owned(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void world_clear_owned(uint8_t* rdram, kalvo_context* ctx);

// ---- world_triggers.cpp: trigger lists, groups, deferral, restore on entry -----------
KALVO_FUNC void trig_find_by_key(uint8_t* rdram, kalvo_context* ctx);    // 0x0020487C
KALVO_FUNC void trig_find_for_actor(uint8_t* rdram, kalvo_context* ctx); // 0x00204914
KALVO_FUNC void trig_find_in_list(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void trig_fire_group(uint8_t* rdram, kalvo_context* ctx);             // 0x00204A10
KALVO_FUNC void trig_group_all_armed(uint8_t* rdram, kalvo_context* ctx);        // 0x00204AC4
KALVO_FUNC void trig_fire_group_positioned(uint8_t* rdram, kalvo_context* ctx);  // 0x00204B54
KALVO_FUNC void trig_defer(uint8_t* rdram, kalvo_context* ctx);                  // 0x00204C08
KALVO_FUNC void trig_run_deferred(uint8_t* rdram, kalvo_context* ctx);           // 0x00204CAC
KALVO_FUNC void world_setup_triggers(uint8_t* rdram, kalvo_context* ctx);        // 0x002012E0

// ---- world_pass.cpp: the per-frame world pass --------------------------------------------
KALVO_FUNC void world_tick(uint8_t* rdram, kalvo_context* ctx);                  // 0x002008BC
KALVO_FUNC void world_transition_step(uint8_t* rdram, kalvo_context* ctx);       // 0x002036D8
KALVO_FUNC void world_collect_actors(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void world_register_actor(uint8_t* rdram, kalvo_context* ctx);        // 0x00204E80
KALVO_FUNC void world_stream_cells(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void world_collect_cell_objects(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void world_update_actors(uint8_t* rdram, kalvo_context* ctx);         // 0x00205D00
KALVO_FUNC void world_scenery_tick(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void world_release_resources(uint8_t* rdram, kalvo_context* ctx);     // 0x00205F78
KALVO_FUNC void world_lists_reset(uint8_t* rdram, kalvo_context* ctx);           // 0x00205C14
KALVO_FUNC void world_draw_transition_fade(uint8_t* rdram, kalvo_context* ctx);  // 0x002055A4

// ---- world_draw.cpp: the level, actors, deferred layers and scene of a view; the gauge --
KALVO_FUNC void world_draw_level(uint8_t* rdram, kalvo_context* ctx);  // 0x0020234C
KALVO_FUNC void world_draw_level_shared(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void world_draw_actors(uint8_t* rdram, kalvo_context* ctx);        // 0x00203890
KALVO_FUNC void world_draw_actor_layers(uint8_t* rdram, kalvo_context* ctx);  // 0x00200A34
KALVO_FUNC void world_draw_scene(uint8_t* rdram, kalvo_context* ctx);         // 0x002039CC
KALVO_FUNC void hud_draw_gauge(uint8_t* rdram, kalvo_context* ctx);           // 0x00200630
KALVO_FUNC void world_count_targets(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void world_gauge_reset(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void util_swap8(uint8_t* rdram, kalvo_context* ctx);               // 0x002C1F00
KALVO_FUNC void util_cmp_key_descending(uint8_t* rdram, kalvo_context* ctx);  // 0x002C1F10
KALVO_FUNC void util_cmp_key_ascending(uint8_t* rdram, kalvo_context* ctx);   // 0x002C1F20

// ---- world_setup.cpp: a level's start-up content, level requests, between levels ----
KALVO_FUNC void world_setup_actors(uint8_t* rdram, kalvo_context* ctx);             // 0x00200E54
KALVO_FUNC void func_00203D14(uint8_t* rdram, kalvo_context* ctx);                  // 0x00203D14
KALVO_FUNC void world_post_events_by_id(uint8_t* rdram, kalvo_context* ctx);        // 0x00205354
KALVO_FUNC void world_clear_transition(uint8_t* rdram, kalvo_context* ctx);         // 0x0020557C
KALVO_FUNC void world_request_level_index(uint8_t* rdram, kalvo_context* ctx);      // 0x0020569C, no world argument
KALVO_FUNC void world_spawn_entry_effect(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void world_spawn_effect_at(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void level_pick_random_variant(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void level_cycle_variant(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void level_goto_variant(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void world_copy_carried_items(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void world_despawn_slot_actors(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void world_release_actor_resources(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void world_build_light_records(uint8_t* rdram, kalvo_context* ctx);  // a0=load request a1=handle

namespace world {

inline constexpr uint32_t record = 0x800C2A80;

// Words of the world record (console addresses unless noted).
namespace wr {
inline constexpr uint32_t defer_enabled = 0x04;
inline constexpr uint32_t table_base_3c = 0x14;
inline constexpr uint32_t table_base_40 = 0x18;
inline constexpr uint32_t image_base_48 = 0x1C;
inline constexpr uint32_t image_base_4c = 0x20;
inline constexpr uint32_t level_table = 0x38;
inline constexpr uint32_t table_3c = 0x3C;
inline constexpr uint32_t table_40 = 0x40;
inline constexpr uint32_t block_44 = 0x44;
inline constexpr uint32_t image_table_48 = 0x48;
inline constexpr uint32_t image_table_4c = 0x4C;
inline constexpr uint32_t collision = 0x5C;
inline constexpr uint32_t block_64 = 0x64;
inline constexpr uint32_t paths = 0x6C;
inline constexpr uint32_t bits = 0x74;
inline constexpr uint32_t kind_ids = 0x78;
inline constexpr uint32_t image_ids_7c = 0x7C;
inline constexpr uint32_t image_ids_80 = 0x80;
inline constexpr uint32_t table_84 = 0x84;
inline constexpr uint32_t table_88 = 0x88;
inline constexpr uint32_t effect_ids = 0x8C;  // sorted u32 ids of the rumble effects of +0x90
inline constexpr uint32_t table_90 = 0x90;
inline constexpr uint32_t actors = 0xEC;
inline constexpr uint32_t actor_first = 0xF0;
inline constexpr uint32_t actor_count = 0xF4;
inline constexpr uint32_t class13_list = 0xF8;  // 32 entries
inline constexpr uint32_t class13_slot = 0x178;
inline constexpr uint32_t update_list = 0xC88;
inline constexpr uint32_t update_count = 0xE88;
inline constexpr uint32_t update_capacity = 128;
inline constexpr uint32_t sensor_list = 0xF18;
inline constexpr uint32_t sensor_count = 0xF98;
inline constexpr uint32_t sensor_capacity = 32;
inline constexpr uint32_t class5_list = 0xF9C;
inline constexpr uint32_t class5_count = 0xFA4;
inline constexpr uint32_t class5_second_list = 0xFA8;
inline constexpr uint32_t class5_second_count = 0xFB0;
inline constexpr uint32_t class5_capacity = 2;
inline constexpr uint32_t trig_count_1 = 0x1038;
inline constexpr uint32_t trig_count_2 = 0x103C;
inline constexpr uint32_t trig_keys_1 = 0x1040;
inline constexpr uint32_t trig_keys_2 = 0x1044;
inline constexpr uint32_t trig_records_1 = 0x1048;
inline constexpr uint32_t trig_records_2 = 0x104C;
inline constexpr uint32_t deferred_pending = 0x1050;
inline constexpr uint32_t deferred_free = 0x1064;
inline constexpr uint32_t cell_count = 0x1278;
inline constexpr uint32_t cells = 0x127C;  // {resource entry, cell_record} pairs
inline constexpr uint32_t cell_capacity = 128;
inline constexpr uint32_t current_level = 0x1774;
inline constexpr uint32_t mtx_pool = 0xDC;
inline constexpr uint32_t cell_rom_base = 0x24;
inline constexpr uint32_t cell_rom_table = 0x54;
inline constexpr uint32_t grid = 0x58;
inline constexpr uint32_t solid_list = 0x17C;
inline constexpr uint32_t solid_count = 0x97C;
inline constexpr uint32_t solid_capacity = 512;
inline constexpr uint32_t active_list = 0x980;
inline constexpr uint32_t active_count = 0xB80;
inline constexpr uint32_t active_capacity = 128;
inline constexpr uint32_t flagged_list = 0xB84;
inline constexpr uint32_t flagged_count = 0xC84;
inline constexpr uint32_t flagged_capacity = 64;
inline constexpr uint32_t player_list = 0xE8C;
inline constexpr uint32_t player_count = 0xF0C;
inline constexpr uint32_t player_capacity = 32;
inline constexpr uint32_t player_turns = 0xF10;
inline constexpr uint32_t player_turn = 0xF14;
inline constexpr uint32_t deferred_draw_count = 0xFB4;
inline constexpr uint32_t deferred_draw_list = 0xFB8;
inline constexpr uint32_t deferred_draw_capacity = 32;
inline constexpr uint32_t object_manager = 0x167C;
inline constexpr uint32_t fx_pool = 0x16EC;
inline constexpr uint32_t actor_pool = 0x171C;
inline constexpr uint32_t clock = 0x1760;
inline constexpr uint32_t rotation = 0x1764;  // quaternion (0, sin, 0, cos)
inline constexpr uint32_t scenery_accumulator = 0x1788;
inline constexpr uint32_t transition_style = 0x1858;
inline constexpr uint32_t transition_kind = 0x185C;
inline constexpr uint32_t transition_timer = 0x1860;
inline constexpr uint32_t start_found = 0x1864;
inline constexpr uint32_t start_point = 0x1868;
inline constexpr uint32_t start_level = 0x1878;  // s16 of the start point
inline constexpr uint32_t requested_level = 0x187C;
inline constexpr uint32_t target_level = 0x1880;
inline constexpr uint32_t target_initial = 0x188C;
inline constexpr uint32_t target_remaining = 0x1890;
inline constexpr uint32_t gauge = 0x1894;
// The world's load words and the words the world and level loads fill (the
// level part is replaced by every level load).
inline constexpr uint32_t loading = 0x000;      // 1 while a level load runs (+0x004 is the ready word)
inline constexpr uint32_t blob_loaded = 0x008;  // 1 once the persistent state is read
inline constexpr uint32_t selection = 0x00C;    // index into the level id table
inline constexpr uint32_t level_table_base = 0x010;
inline constexpr uint32_t sequence_base = 0x028;
inline constexpr uint32_t backdrop_base = 0x02C;
inline constexpr uint32_t blob_rom = 0x030;
inline constexpr uint32_t blob_size = 0x034;
inline constexpr uint32_t level_directory = 0x050;
inline constexpr uint32_t start_points = 0x060;
inline constexpr uint32_t sequence_table = 0x068;
inline constexpr uint32_t backdrop_table = 0x070;
inline constexpr uint32_t object_kinds = 0x094;  // resource entry
// Resource entries of the current level's data, freed by the level unload.
inline constexpr uint32_t directory_entry = 0x098;
inline constexpr uint32_t collision_entry = 0x09C;
inline constexpr uint32_t grid_entry = 0x0A0;
inline constexpr uint32_t cell_table_entry = 0x0A4;
inline constexpr uint32_t settings_entry = 0x0A8;
inline constexpr uint32_t views_entry = 0x0AC;
inline constexpr uint32_t actors_entry = 0x0B0;
inline constexpr uint32_t triggers_entry = 0x0B4;
inline constexpr uint32_t matrix_buffer = 0x0C8;
inline constexpr uint32_t paths_entry = 0x0D0;
inline constexpr uint32_t bits_entry = 0x0D4;
inline constexpr uint32_t deferred_nodes = 0x1078;  // 32 nodes of 16 bytes
inline constexpr uint32_t deferred_node_count = 32;
inline constexpr uint32_t settings = 0x174C;
inline constexpr uint32_t light_direction = 0x1750;  // 3 x s16
inline constexpr uint32_t view_records = 0x1758;
inline constexpr uint32_t view_record_count = 0x175C;
inline constexpr uint32_t variant = 0x1778;
inline constexpr uint32_t previous_episode = 0x177C;
inline constexpr uint32_t episode = 0x1780;
inline constexpr uint32_t stage_kind = 0x1784;
inline constexpr uint32_t small_pool = 0x178C;
inline constexpr uint32_t transition_extra = 0x1884;  // two words cleared with the transition
inline constexpr uint32_t start_heading = 0x1874;     // f32 of the start point
inline constexpr uint32_t start_tri = 0x187A;         // u16 of the start point
inline constexpr uint32_t enemy_count = 0x18B0;
inline constexpr uint32_t model_record_a = 0x18B4;  // model id 6200, seven words
inline constexpr uint32_t model_record_b = 0x18D0;  // model id 6202
}  // namespace wr

inline constexpr uint32_t actor_size = 872;
inline constexpr uint32_t surface_size = 100;
inline constexpr uint32_t tri_size = 32;
inline constexpr uint32_t floor_cell_size = 20;
inline constexpr uint32_t light_size = 196;
inline constexpr uint32_t light_set_size = 24;
inline constexpr uint32_t trigger_size = 20;
inline constexpr uint32_t path_node_size = 28;
inline constexpr uint32_t max_lights = 10;

// actor_record fields read here.
namespace actor {
inline constexpr uint32_t kind_index = 0x02;
inline constexpr uint32_t position = 0x04;
inline constexpr uint32_t class_record = 0x14;
inline constexpr uint32_t kind_id = 0xD8;
inline constexpr uint32_t behaviour = 0x168;
inline constexpr uint32_t box = 0xDC;  // min x, y, z, max x, y, z
inline constexpr uint32_t flags = 0xF4;
inline constexpr uint32_t target_total = 0x16C;  // u16
inline constexpr uint32_t turn = 0x21E;          // byte
inline constexpr uint32_t area_state = 0x304;    // class 12
inline constexpr uint32_t bit_id = 0x16E;
inline constexpr uint32_t owner = 0x1CC;
}  // namespace actor

// trigger_record fields.
namespace trig {
inline constexpr uint32_t condition = 0x00;  // u32 event mask
inline constexpr uint32_t actor = 0x04;      // u16 index into the actor array
inline constexpr uint32_t parameter = 0x06;  // u16
inline constexpr uint32_t value = 0x08;      // u16
inline constexpr uint32_t level = 0x0A;      // u16 level id of the target actor
inline constexpr uint32_t delay = 0x0C;
inline constexpr uint32_t flags = 0x0E;
inline constexpr uint32_t group = 0x0F;
inline constexpr uint32_t effect = 0x10;
inline constexpr uint32_t kind = 0x11;
inline constexpr uint32_t sub = 0x12;
inline constexpr uint32_t slot = 0x13;
inline constexpr uint32_t flag_repeatable = 0x01;
inline constexpr uint32_t flag_delayed = 0x02;
inline constexpr uint32_t flag_fired = 0x10;
inline constexpr uint32_t flag_arm_done = 0x20;
inline constexpr uint32_t flag_armed = 0x40;
inline constexpr uint32_t flag_counted = 0x80;
}  // namespace trig

// Game words read by the world code.
inline constexpr uint32_t table_words = 0x800AB58C;
inline constexpr uint32_t image_tag_7c = 0x800A7504;
inline constexpr uint32_t image_tag_80 = 0x800A7514;
inline constexpr uint32_t unpack_handler = 0x00222E28;
inline constexpr uint32_t light_k1 = 0x800A7540;
inline constexpr uint32_t light_k2 = 0x800A7544;
inline constexpr uint32_t light_bounds = 0x800A7548;  // {upper, lower, unused} per colour value
inline constexpr uint32_t light_direction_scale = 0x800A7590;
inline constexpr uint32_t defer_multiplier = 0x800A7594;
inline constexpr uint32_t node_start = 0x800A75A0;
inline constexpr uint32_t lighting_switch = 0x800ACBE0;
inline constexpr uint32_t default_light_set = 0x800B0FD0;
inline constexpr uint32_t sequence_switch = 0x800B2FC0;

// The world pass's and world drawing's words, records and game data.
inline constexpr uint32_t shared_level_section = 0x800AB540;
inline constexpr uint32_t gauge_shown = 0x800AB530;
inline constexpr uint32_t fade_table = 0x800AB660;  // 8-byte rows: duration, red, green, blue
inline constexpr uint32_t clock_rate = 0x800A7434;
inline constexpr uint32_t sky_rate = 0x800A7438;
inline constexpr uint32_t sky_sine = 0x800D33C4;
inline constexpr uint32_t fade_alpha_scale = 0x800A7598;
inline constexpr uint32_t cell_handler = 0x00413A84;  // level_build_cell
inline constexpr uint32_t cell_tag = 0x800A7530;
inline constexpr uint32_t effect_system = 0x800C4918;
inline constexpr uint32_t char_pool = 0x800CBE48;
inline constexpr uint32_t first_character = 0x800CBE4C;
inline constexpr uint32_t camera_manager = 0x800CBF48;
inline constexpr uint32_t first_view = 0x800CBF68;
inline constexpr uint32_t cam_range_bounds = 0x800E6EB0;  // min x, min z, max x, max z
inline constexpr uint32_t view_masks = 0x800E6ED0;
inline constexpr uint32_t layer_camera_weight = 0x800A743C;
inline constexpr uint32_t target_scale = 0x800A75C0;
inline constexpr uint32_t gauge_x = 0x800A75C4;
inline constexpr uint32_t gauge_y = 0x800A75C8;
inline constexpr uint32_t gauge_blink = 0x800AB650;
inline constexpr uint32_t gauge_blink_timer = 0x800AB654;
inline constexpr uint32_t gauge_brightness_target = 0x800AB658;
inline constexpr uint32_t gauge_brightness = 0x800AB65C;
inline constexpr uint32_t gauge_done = 0x800AB538;
inline constexpr uint32_t gauge_cue = 0x800AF398;
inline constexpr uint32_t gauge_brightness_reload = 0x800A742C;
inline constexpr uint32_t gauge_blink_period = 0x800A7430;
inline constexpr uint32_t target_type = 7300;
inline constexpr uint32_t gauge_level = 500;

// camera_view fields read by the world.
namespace view {
inline constexpr uint32_t next = 0x04;
inline constexpr uint32_t mask = 0x50;
inline constexpr uint32_t scale_x = 0xB0;
inline constexpr uint32_t scale_y = 0xB4;
inline constexpr uint32_t planes = 0x2D8;
inline constexpr uint32_t draw_rect = 0x338;   // min x, min z, max x, max z
inline constexpr uint32_t fetch_rect = 0x348;  // the same
}  // namespace view

// Scenery (144 bytes) and prop (432 bytes) records of a fetched cell.
namespace scenery {
inline constexpr uint32_t size = 144;
inline constexpr uint32_t handle = 0x1C;
inline constexpr uint32_t entry = 0x24;
inline constexpr uint32_t companion = 0x80;
inline constexpr uint32_t box = 0x68;
inline constexpr uint32_t mask = 0x84;
inline constexpr uint32_t flags = 0x88;  // u16
inline constexpr uint32_t deferred = 0x4;
inline constexpr uint32_t flagged = 0x8;
}  // namespace scenery
namespace prop {
inline constexpr uint32_t size = 432;
inline constexpr uint32_t box = 0x14C;
inline constexpr uint32_t flags = 0x16C;  // u16
inline constexpr uint32_t mask = 0x1A8;
inline constexpr uint32_t hidden = 0x1;
inline constexpr uint32_t drawable = 0x2;
inline constexpr uint32_t deferred = 0x20;
inline constexpr uint32_t excluded = 0x41;
}  // namespace prop

}  // namespace world

}  // namespace game

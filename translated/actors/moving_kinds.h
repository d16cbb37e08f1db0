// The level's moving kinds: platforms that travel between a home point and an
// end point (and may sink, shake, bob and turn, raising the floor triangles of
// their top with them). Their routines, and their fields of the behaviour and
// class records, named beside the routines that read them.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

namespace game {

// ---- platforms.cpp ---------------------------------------------------------------------------
KALVO_FUNC void platform_sink_step(uint8_t* rdram, kalvo_context* ctx);  // 0x002499C0
KALVO_FUNC void platform_place(uint8_t* rdram, kalvo_context* ctx);      // 0x00249D80
KALVO_FUNC void actor_noop_callback(uint8_t* rdram, kalvo_context* ctx); // 0x0024A07C
KALVO_FUNC void platform_anim_id(uint8_t* rdram, kalvo_context* ctx);    // 0x0024A084
KALVO_FUNC void platform_enabled(uint8_t* rdram, kalvo_context* ctx);    // 0x0024A118
KALVO_FUNC void platform_init(uint8_t* rdram, kalvo_context* ctx);       // 0x0024A140
KALVO_FUNC void platform_transform(uint8_t* rdram, kalvo_context* ctx);  // 0x0024A1F4
KALVO_FUNC void platform_think(uint8_t* rdram, kalvo_context* ctx);      // 0x0024A314
KALVO_FUNC void func_0024A3E8(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024A414(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024A4B4(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024A510(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024A5B0(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024A5DC(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024A67C(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024A6D8(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024A778(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024A7B8(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024A7F8(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024A838(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024A868(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024A8B0(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024A8E0(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024A8F8(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024A920(uint8_t* rdram, kalvo_context* ctx);

// ---- spawners.cpp ----------------------------------------------------------------------------
KALVO_FUNC void spawner_spawn(uint8_t* rdram, kalvo_context* ctx);       // 0x0024A948
KALVO_FUNC void spawner_init(uint8_t* rdram, kalvo_context* ctx);        // 0x0024ADB0
KALVO_FUNC void spawner_think(uint8_t* rdram, kalvo_context* ctx);       // 0x0024AE08
KALVO_FUNC void spawner_arm_delay(uint8_t* rdram, kalvo_context* ctx);   // 0x0024AE70
KALVO_FUNC void spawner_wait(uint8_t* rdram, kalvo_context* ctx);        // 0x0024AEA8
KALVO_FUNC void spawner_spawn_done(uint8_t* rdram, kalvo_context* ctx);  // 0x0024AF64
KALVO_FUNC void spawner_enabled(uint8_t* rdram, kalvo_context* ctx);     // 0x0024AF8C
KALVO_FUNC void func_0024AFBC(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024AFE4(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024B014(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024B03C(uint8_t* rdram, kalvo_context* ctx);

// ---- turrets.cpp -----------------------------------------------------------------------------
KALVO_FUNC void turret_transform(uint8_t* rdram, kalvo_context* ctx);   // 0x0024B070
KALVO_FUNC void turret_slide(uint8_t* rdram, kalvo_context* ctx);       // 0x0024B1C8
KALVO_FUNC void turret_aim(uint8_t* rdram, kalvo_context* ctx);         // 0x0024B464
KALVO_FUNC void turret_init(uint8_t* rdram, kalvo_context* ctx);        // 0x0024B720
KALVO_FUNC void turret_think(uint8_t* rdram, kalvo_context* ctx);       // 0x0024B82C
KALVO_FUNC void turret_anim_id(uint8_t* rdram, kalvo_context* ctx);     // 0x0024B860
KALVO_FUNC void func_0024B87C(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024B8A4(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024B8E8(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024B92C(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void turret_wake(uint8_t* rdram, kalvo_context* ctx);        // 0x0024B990
KALVO_FUNC void func_0024B9D8(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void turret_node_hook(uint8_t* rdram, kalvo_context* ctx);   // 0x0024BA50
KALVO_FUNC void turret_on_message(uint8_t* rdram, kalvo_context* ctx);  // 0x0024BAD8

// ---- swimmers.cpp ----------------------------------------------------------------------------
KALVO_FUNC void swimmer_body_step(uint8_t* rdram, kalvo_context* ctx);  // 0x00248D08
KALVO_FUNC void swimmer_swim(uint8_t* rdram, kalvo_context* ctx);       // 0x00248F30
KALVO_FUNC void swimmer_pick_home(uint8_t* rdram, kalvo_context* ctx);  // 0x0024928C
KALVO_FUNC void swimmer_on_moved(uint8_t* rdram, kalvo_context* ctx);   // 0x002493EC
KALVO_FUNC void func_002494AC(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00249520(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00249684(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_002496B8(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00249740(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024978C(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00249824(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void swimmer_steer_step(uint8_t* rdram, kalvo_context* ctx);  // 0x00249928

// ---- platforms ---------------------------------------------------------------------------------
namespace platform {
inline constexpr uint32_t state_table = 0x800B0690;
inline constexpr int32_t state_home = 0, state_out = 1, state_end = 2, state_back = 3;
// Behaviour flags.
inline constexpr uint32_t landed = 0x8000;          // an actor landed on the platform
inline constexpr uint32_t player_on = 0x10000;      // a player character's actor did
inline constexpr uint32_t open_request = 0x1000000;
inline constexpr uint32_t close_request = 0x2000000;
// Behaviour fields.
inline constexpr uint32_t sink_phase = 0x33;      // signed byte: 0 idle, 1 sinking, 2 rising, 3 shaking, 4 falling
inline constexpr uint32_t sink_timer = 0x40;      // f32
inline constexpr uint32_t progress = 0x60;        // f32, 0 home to 1 end
inline constexpr uint32_t home_yaw = 0x84;        // f32
inline constexpr uint32_t home = 0x88;            // 3 x f32
inline constexpr uint32_t sink_counter = 0x154;   // f32
inline constexpr uint32_t offset = 0x158;         // 3 x f32 added to the wanted position
inline constexpr uint32_t tilt_x = 0x164;         // f32
inline constexpr uint32_t tilt_z = 0x168;         // f32
inline constexpr uint32_t bob_phase = 0x16C;      // f32
// Class record.
inline constexpr uint32_t starts_still = 0x4;     // class flag: without actor flag 0x100000
inline constexpr uint32_t shape = 0x18;           // u16: 0 a top of floor triangles, travels only up
inline constexpr uint32_t flags = 0x38;
inline constexpr uint32_t bob_mode = 0x3C;        // byte
inline constexpr uint32_t easing = 0x3D;          // byte: 0 eased
inline constexpr uint32_t yaw_mode = 0x3E;        // byte
inline constexpr uint32_t rise = 0x40;
inline constexpr uint32_t distance = 0x44;
inline constexpr uint32_t bearing = 0x48;
inline constexpr uint32_t travel_time = 0x4C;
inline constexpr uint32_t turn = 0x50;
inline constexpr uint32_t start_progress = 0x54;
inline constexpr uint32_t bob_amplitude = 0x58;
inline constexpr uint32_t bob_rate = 0x5C;
inline constexpr uint32_t home_wait = 0x60;
inline constexpr uint32_t end_wait = 0x64;
inline constexpr uint32_t sink_trigger = 0x68;
inline constexpr uint32_t sink_depth = 0x6C;
inline constexpr uint32_t sink_time = 0x70;
// Platform flags (class +0x38).
inline constexpr uint32_t needs_open = 0x10, needs_close = 0x20, keeps_open = 0x40, keeps_close = 0x80;
inline constexpr uint32_t leaves_home_with_player = 0x100, leaves_end_with_player = 0x200;
inline constexpr uint32_t player_holds_home = 0x400, player_holds_end = 0x800;
inline constexpr uint32_t out_needs_player = 0x4000, back_needs_player = 0x8000;
inline constexpr uint32_t out_without_player = 0x10000, back_without_player = 0x20000;
inline constexpr uint32_t sinks = 0x400000, falls = 0x800000, shakes = 0x1000000, stops = 0x2000000;
inline constexpr uint32_t counts_with_player = 0x4000000;
inline constexpr uint32_t rises_with_player = 0x8000000, rises_without_player = 0x10000000;
inline constexpr uint32_t opened_trigger = 0x10000, closed_trigger = 0x20000;
inline constexpr uint32_t no_spin = 0x400;  // row flag
// Game data.
inline constexpr uint32_t shake_low = 0x800A8E4C, shake_high = 0x800A8E50, shake_time = 0x800A8E54;
inline constexpr uint32_t progress_limit = 0x800A8E58;
inline constexpr uint32_t bob_c1 = 0x800A8E5C, bob_k = 0x800A8E60, bob_c2 = 0x800A8E64, bob_c3 = 0x800A8E68;
inline constexpr uint32_t spin_factor = 0x800A8E6C, bob_start = 0x800A8E84, half_yaw = 0x800A8E88;
inline constexpr uint32_t out_end = 0x800A8E8C;
inline constexpr uint32_t anim_home = 21100, anim_moving = 21110, anim_shaking = 21120, anim_falling = 21130,
                          anim_sinking = 21140;
}  // namespace platform

// ---- spawners ----------------------------------------------------------------------------------
namespace spawner {
inline constexpr uint32_t state_table = 0x800B0798;
inline constexpr int32_t state_waiting = 0, state_spawning = 1;
// Behaviour fields.
inline constexpr uint32_t delay = 0x60;        // f32: time left until the next spawn
inline constexpr uint32_t live = 0x154;        // s32: the source counter of what is created
inline constexpr uint32_t remaining = 0x158;   // s32
inline constexpr uint32_t live_actors = 0x15C; // s32
inline constexpr uint32_t spawned_by = 0xF0;   // behaviour word of a spawned actor
// Class record.
inline constexpr uint32_t unlimited = 0x1, off_screen_only = 0x2;  // class flags
inline constexpr uint32_t what = 0x18;        // u32: 0 spawn-list entry, 1 world objects
inline constexpr uint32_t total = 0x1C;       // s16
inline constexpr uint32_t pause_at = 0x1E;    // s16 live count
inline constexpr uint32_t delay_low = 0x20, delay_high = 0x24;
inline constexpr uint32_t spawn_id = 0x28;    // s16, -1 none
inline constexpr uint32_t list_entry = 0x2A;  // s16, -1 none
inline constexpr uint32_t passed = 0x2C;      // 3 words for the pooled spawn
inline constexpr uint32_t object_kind = 0x38; // s16
// Spawn-list entry kinds.
inline constexpr uint32_t kind_effect = 8;
// Game data.
inline constexpr uint32_t spread_low = 0x800A8E90, spread_high = 0x800A8E94;
inline constexpr uint32_t weak_speed = 0x800A8EC0, upward = 0x800A8EC4;
inline constexpr uint32_t object_manager = 0x800C40FC, effect_pool = 0x800C416C, actor_pool = 0x800C419C;
inline constexpr uint16_t first_scattering = 4018, last_scattering = 4021;
}  // namespace spawner

// ---- rail turrets ------------------------------------------------------------------------------
namespace turret {
inline constexpr uint32_t state_table = 0x800B0838;
inline constexpr int32_t state_dormant = 0, state_waking = 1, state_tracking = 65, state_attacking = 66,
                         state_destroyed = 67;
// Behaviour fields.
inline constexpr uint32_t drops_spawned = 0x4;  // behaviour flag
inline constexpr uint32_t direction = 0x33;     // byte: rail direction in patrol, 0 out, 1 back
inline constexpr uint32_t rail = 0x60;          // f32 rail position
inline constexpr uint32_t home_yaw = 0x84;
inline constexpr uint32_t home = 0x88;          // 3 x f32
inline constexpr uint32_t pitch = 0x154;
inline constexpr uint32_t rail_speed = 0x158;   // f32, change of the rail position per frame
// Class record.
inline constexpr uint32_t dormant = 0x800, inactive = 0x1000;  // class flags
inline constexpr uint32_t anim = 0x1C;          // u32, 0 the default
inline constexpr uint32_t drop_mask = 0x20;
inline constexpr uint32_t barrel_node = 0x40;   // s32
inline constexpr uint32_t swivel_node = 0x44;   // s32, -1 none
inline constexpr uint32_t turn_rate = 0x48;
inline constexpr uint32_t swivel_limit = 0x4C;
inline constexpr uint32_t track_range = 0x50, track_cone = 0x54;
inline constexpr uint32_t attack_range = 0x58, attack_cone = 0x5C;
inline constexpr uint32_t rail_rise = 0x60, rail_length = 0x64, rail_heading = 0x68, rail_rate = 0x6C;
inline constexpr uint32_t rail_start = 0x70;
inline constexpr uint32_t mode_tracking = 0x74, mode_otherwise = 0x75;  // bytes: 1 patrol, 2 follow
inline constexpr uint32_t default_anim = 18100;
// Game data.
inline constexpr uint32_t half_yaw = 0x800A8F00, half_home_sin = 0x800A8F04, half_home_cos = 0x800A8F08;
inline constexpr uint32_t patrol_end = 0x800A8F0C, rail_limit = 0x800A8F10;
inline constexpr uint32_t track_factor = 0x800A8F14, attack_factor = 0x800A8F18;
inline constexpr uint32_t limit_factor = 0x800A8F1C, free_swivel = 0x800A8F20;
inline constexpr uint32_t world_word = 0x800C2A84;  // 0: the animation holds its last frame
}  // namespace turret

// ---- swimmers ----------------------------------------------------------------------------------
namespace swimmer {
inline constexpr int32_t state_rest = 4, state_turn_away = 7, state_home = 11, state_dash = 17, state_agitated = 25;
// Behaviour fields.
inline constexpr uint32_t wait = 0x60;          // f32
inline constexpr uint32_t route_offset = 0x68;  // 3 x f32
inline constexpr uint32_t start = 0x88;         // 3 x f32, the initial position
inline constexpr uint32_t cruise_height = 0x8C; // f32, over the initial y
inline constexpr uint32_t home = 0x98;          // 3 x f32
inline constexpr uint32_t pitch = 0x154;
inline constexpr uint32_t turn_rate = 0x160;
inline constexpr uint32_t base_scale = 0x164;
inline constexpr uint32_t offset_timer = 0x16C;
inline constexpr uint32_t bitten = 0x1000000;   // actor flag the kind sets and clears
// Class record.
inline constexpr uint32_t attack_distance = 0x48;  // f32, mode 5
inline constexpr uint32_t mode = 0x56;             // byte: 3, 4 or 5
// The default collision query's result word and hit record.
inline constexpr uint32_t query_result = 0x800EA560, query_hit = 0x800EA4C8;
}  // namespace swimmer

}  // namespace game

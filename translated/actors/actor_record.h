// The actor record (872 bytes) with its embedded behaviour record (456 bytes at
// +0x168), the class-record fields the actor code reads, and the pooled records
// of the repeller and light list. The level data, the other game areas and the
// game's own data address these records by these offsets, so every offset,
// width and bit here is fixed.
#pragma once

#include <cstdint>

namespace game {

// ---- actor_record ---------------------------------------------------------------------
namespace actor {
inline constexpr uint32_t size = 872;

inline constexpr uint32_t type = 0x000;        // byte: 1 actor, 2 world object, 3 other listed kinds
inline constexpr uint32_t kind_index = 0x002;  // u16: position of the type code in the world's id list
inline constexpr uint32_t position = 0x004;    // 3 x f32
inline constexpr uint32_t floor_tri = 0x010;   // tri_record address, 0 none
inline constexpr uint32_t class_record = 0x014;
inline constexpr uint32_t velocity = 0x018;        // 3 x f32
inline constexpr uint32_t cleared_024 = 0x024;     // 3 words cleared at creation
inline constexpr uint32_t standing_on = 0x030;     // actor below, 0 none
inline constexpr uint32_t scale = 0x034;           // 3 x f32
inline constexpr uint32_t extra_rotation = 0x040;  // quaternion, applied before the heading
inline constexpr uint32_t body_tilt = 0x050;       // quaternion, applied after the heading
inline constexpr uint32_t floor_tilt = 0x060;      // quaternion, the smoothed slope under the actor
inline constexpr uint32_t heading = 0x070;         // f32, about the vertical axis
inline constexpr uint32_t lift = 0x074;            // f32, root node above the position
inline constexpr uint32_t world_matrix = 0x078;    // 16 x f32
inline constexpr uint32_t node_matrices = 0x0B8;   // this frame's, from the frame pool; 0 unposed
inline constexpr uint32_t previous_node_matrices = 0x0BC;
inline constexpr uint32_t pose_word = 0x0C0;  // cleared at creation and each pose frame
inline constexpr uint32_t anim_table = 0x0C4;  // ROM address of the kind package's part 0
inline constexpr uint32_t anim_bank = 0x0C8;   // part 2
inline constexpr uint32_t model = 0x0CC;       // part 1
inline constexpr uint32_t anim_table_size = 0x0D0;
inline constexpr uint32_t model_size = 0x0D4;
inline constexpr uint32_t type_code = 0x0D8;    // u16: the level's id for this kind
inline constexpr uint32_t anim_entries = 0x0DA;  // s16
inline constexpr uint32_t world_box = 0x0DC;     // min x, y, z, max x, y, z
inline constexpr uint32_t flags = 0x0F4;
inline constexpr uint32_t current_anim = 0x0F8;   // anim_state
inline constexpr uint32_t previous_anim = 0x110;  // anim_state, sampled while blending
inline constexpr uint32_t blend_length = 0x128;   // s16 frames
inline constexpr uint32_t blend_weight = 0x12C;
inline constexpr uint32_t blend_time = 0x130;
inline constexpr uint32_t blend_b = 0x134;  // byte
inline constexpr uint32_t blend_a = 0x135;  // byte
inline constexpr uint32_t shadow_alpha = 0x136;
inline constexpr uint32_t place_effects = 0x137;  // byte: posing places attached effects
inline constexpr uint32_t lighting = 0x138;       // 2 x 24 bytes, by frame parity
inline constexpr uint32_t lighting_size = 24;
inline constexpr uint32_t behaviour = 0x168;       // behaviour_record
inline constexpr uint32_t attach_mask = 0x330;     // u16
inline constexpr uint32_t instance_id = 0x332;     // u16
inline constexpr uint32_t voice_slot = 0x334;
inline constexpr uint32_t timer_flags = 0x338;
inline constexpr uint32_t normal_scale = 0x33C;  // 3 x f32
inline constexpr uint32_t timer0_duration = 0x348;
inline constexpr uint32_t timer0_elapsed = 0x34C;
inline constexpr uint32_t timer1_return_type = 0x350;  // u16
inline constexpr uint32_t timer1_shown_type = 0x352;   // u16
inline constexpr uint32_t timer1_duration = 0x354;
inline constexpr uint32_t timer1_elapsed = 0x358;
inline constexpr uint32_t half_35c = 0x35C;  // u16
inline constexpr uint32_t word_360 = 0x360;
inline constexpr uint32_t word_364 = 0x364;

inline constexpr uint8_t type_actor = 1;

// Flag word bits.
inline constexpr uint32_t fixed = 0x00000001;  // no floor snap, tilt or root motion
inline constexpr uint32_t glowing = 0x00000008;
inline constexpr uint32_t state_changed = 0x00008000;
inline constexpr uint32_t posed = 0x00010000;
inline constexpr uint32_t blending = 0x00020000;
inline constexpr uint32_t tilt_in_air = 0x00080000;  // tilts at the airborne rate
inline constexpr uint32_t active = 0x00100000;
inline constexpr uint32_t collision_move = 0x00800000;
inline constexpr uint32_t root_motion = 0x01000000;
inline constexpr uint32_t model_ready = 0x02000000;
inline constexpr uint32_t character_body = 0x08000000;
inline constexpr uint32_t character_plain = 0x10000000;  // no shadow, no display scaling
inline constexpr uint32_t of_character = character_body | character_plain;
inline constexpr uint32_t drawn = 0x20000000;

// Offsets of a character record's three actors.
inline constexpr uint32_t character_weapon = 0x368;  // the first-person weapon
}  // namespace actor

// ---- behaviour_record (at actor + 0x168) ---------------------------------------------
namespace behaviour {
inline constexpr uint32_t size = 456;

inline constexpr uint32_t flags = 0x00;
inline constexpr uint32_t health = 0x04;        // s16
inline constexpr uint32_t start_health = 0x06;  // s16
inline constexpr uint32_t part_groups = 0x08;   // s32 mask
inline constexpr uint32_t draw_byte = 0x0C;
inline constexpr uint32_t flinch_countdown = 0x0D;
inline constexpr uint32_t byte_0e = 0x0E;
inline constexpr uint32_t flinch_chain = 0x0F;  // 4 signed bytes
inline constexpr uint32_t flinch_axis = 0x14;   // 3 x f32
inline constexpr uint32_t state_table = 0x28;
inline constexpr uint32_t state_row = 0x2C;
inline constexpr uint32_t state = 0x30;       // signed byte
inline constexpr uint32_t last_state = 0x31;  // signed byte
inline constexpr uint32_t speed = 0x40;
inline constexpr uint32_t target_point = 0x44;  // 3 x f32
inline constexpr uint32_t wanted = 0x50;        // 3 x f32: the base of each frame's move
inline constexpr uint32_t previous_heading = 0x5C;
inline constexpr uint32_t owner = 0x64;  // character_record, kept by the set-up
inline constexpr uint32_t heading_7c = 0x7C;
inline constexpr uint32_t path = 0x80;        // path follower: byte state
inline constexpr uint32_t path_id = 0x81;     // byte, 0xFF none
inline constexpr uint32_t path_point = 0x82;  // s16, -1 none
inline constexpr uint32_t heading_84 = 0x84;
inline constexpr uint32_t position_88 = 0x88;
inline constexpr uint32_t floor_tri_94 = 0x94;
inline constexpr uint32_t floor_point = 0x98;  // position with y on the floor plane
inline constexpr uint32_t floor_tri_a4 = 0xA4;
inline constexpr uint32_t floats_a8 = 0xA8;    // 2 x f32
inline constexpr uint32_t action_code = 0xB0;  // s16
inline constexpr uint32_t initial_anim = 0xB2;  // signed byte
inline constexpr uint32_t repeat = 0xB3;
inline constexpr uint32_t skill = 0xB4;
inline constexpr uint32_t target_actor = 0xC0;
inline constexpr uint32_t think_hook = 0xC4;
inline constexpr uint32_t draw_hook = 0xC8;
inline constexpr uint32_t message_hook = 0xCC;
inline constexpr uint32_t after_move_hook = 0xD0;
inline constexpr uint32_t hit_hook = 0xD4;
inline constexpr uint32_t transform_hook = 0xD8;
inline constexpr uint32_t node_hook = 0xDC;
inline constexpr uint32_t state_timer = 0xE0;
inline constexpr uint32_t spawner = 0xF0;
inline constexpr uint32_t float_f8 = 0xF8;
inline constexpr uint32_t extra_block = 0x100;  // heap block owned by the actor
inline constexpr uint32_t pushed_by = 0x108;
inline constexpr uint32_t group_override = 0x114;  // class 12
inline constexpr uint32_t mode = 0x174;            // byte
inline constexpr uint32_t movement_mode = 0x177;   // byte

// Behaviour flag bits the actor core reads or writes.
inline constexpr uint32_t rising_rides_only = 0x80;
inline constexpr uint32_t on_platform = 0x20000;
inline constexpr uint32_t on_actor = 0x40000;

// Action codes between these two move without gravity.
inline constexpr int32_t weightless_first = 11020;
inline constexpr int32_t weightless_last = 11027;
}  // namespace behaviour

// Console addresses of the default hooks the behaviour set-up installs.
namespace actor_hook {
inline constexpr uint32_t draw_default = 0x00219190;       // actor_draw_default
inline constexpr uint32_t draw_glow = 0x0021943C;          // actor_draw_glow
inline constexpr uint32_t transform_default = 0x00219E18;  // actor_transform_default
}  // namespace actor_hook

// ---- class_record fields the actor core reads -----------------------------------------
namespace class_rec {
inline constexpr uint32_t id = 0x00;  // s32, 0 to 14
inline constexpr uint32_t flags = 0x04;
inline constexpr uint32_t part_groups = 0x0E;  // signed byte per draw variant
inline constexpr uint32_t behaviour_byte = 0x12;
inline constexpr uint32_t health_class_7 = 0x18;  // u16
inline constexpr uint32_t health = 0x1A;          // u16, classes 1, 4 and 12
inline constexpr uint32_t skill = 0x38;           // byte, classes 1 and 12

inline constexpr uint32_t flag_tilt_smoothing = 0x4;
inline constexpr uint32_t flag_voice = 0x2000;
}  // namespace class_rec

// ---- pooled records: {free head, used head, used tail} then records linked by
// {previous +0, next +4} ----------------------------------------------------------------
namespace pool {
inline constexpr uint32_t free_head = 0x0;
inline constexpr uint32_t used_head = 0x4;
inline constexpr uint32_t used_tail = 0x8;
inline constexpr uint32_t header_size = 12;
inline constexpr uint32_t previous = 0x0;
inline constexpr uint32_t next = 0x4;
}  // namespace pool

// The world's repeller pool, which the scene lights walk as the light list: its
// header, then eight 24-byte records.
inline constexpr uint32_t light_list = 0x800C420C;
namespace repeller {
inline constexpr uint32_t size = 24;
inline constexpr uint32_t count = 8;
inline constexpr uint32_t entry = 0x08;     // the point's entry of the world's stride table (u16 radius first)
inline constexpr uint32_t strength = 0x0C;  // f32, set when the pool is set up
inline constexpr uint32_t position = 0x10;  // 3 x s16
inline constexpr uint32_t active = 0x16;    // u16, acts only while non-zero
}  // namespace repeller

}  // namespace game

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
inline constexpr uint32_t pooled = 0x04000000;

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
// The state machine (state_machine.cpp): the kind's state table, the row in
// force and the state codes. The entered byte equals the state byte once the
// state step has started the row; any other value makes the next step start it
// again.
inline constexpr uint32_t state_table = 0x28;         // first block of the chain, 0 none
inline constexpr uint32_t state_row = 0x2C;           // state_row in force, 0 none yet
inline constexpr uint32_t state = 0x30;               // signed byte: the state code
inline constexpr uint32_t entered_state = 0x31;       // signed byte
inline constexpr uint32_t previous_state = 0x32;      // byte: the code before the last change
inline constexpr uint32_t previous_row_flags = 0x34;  // row flags before the row was last entered
inline constexpr uint32_t row_flags = 0x38;           // the row's flags (state_row::flags)
inline constexpr uint32_t state_time = 0x3C;          // f32, 0 when the state is set
inline constexpr uint32_t speed = 0x40;
// What other actors see of this one: its position and heading as the AI step
// left them this frame (ai_step.cpp).
inline constexpr uint32_t snapshot = 0x44;  // 3 x f32
inline constexpr uint32_t wanted = 0x50;    // 3 x f32: the base of each frame's move
inline constexpr uint32_t snapshot_yaw = 0x5C;
inline constexpr uint32_t owner = 0x64;  // character_record, kept by the set-up
inline constexpr uint32_t target = 0x74;  // the actor looked at, 0 none
inline constexpr uint32_t heading_7c = 0x7C;
inline constexpr uint32_t path = 0x80;        // path follower: byte state
inline constexpr uint32_t path_id = 0x81;     // byte, 0xFF none
inline constexpr uint32_t path_point = 0x82;  // s16, -1 none
inline constexpr uint32_t heading_84 = 0x84;
inline constexpr uint32_t position_88 = 0x88;  // the initial position
inline constexpr uint32_t floor_tri_94 = 0x94;
inline constexpr uint32_t floor_point = 0x98;  // home: the position with y on the floor plane
inline constexpr uint32_t floor_tri_a4 = 0xA4;  // the home's floor triangle
inline constexpr uint32_t anim_speed_factor = 0xA8;  // f32, set by the kinds
inline constexpr uint32_t row_anim_speed = 0xAC;     // f32, the row's speed when entered
inline constexpr uint32_t row_anim = 0xB0;           // s16: the animation id the row plays, -1 none
inline constexpr uint32_t row_variant = 0xB2;        // signed byte: its chosen entry, -1 none
inline constexpr uint32_t play_count = 0xB3;         // byte: play-throughs of the row's animation
inline constexpr uint32_t skill = 0xB4;
inline constexpr uint32_t freeze = 0xB5;         // byte: frames left without thinking
inline constexpr uint32_t floor_damage = 0xB8;   // f32 accumulator of the damaging floor
inline constexpr uint32_t attached_sound = 0xC0;  // entry of the attached-sound list, 0 none
inline constexpr uint32_t think_hook = 0xC4;
inline constexpr uint32_t draw_hook = 0xC8;
inline constexpr uint32_t message_hook = 0xCC;
inline constexpr uint32_t after_move_hook = 0xD0;
inline constexpr uint32_t hit_hook = 0xD4;
inline constexpr uint32_t transform_hook = 0xD8;
inline constexpr uint32_t node_hook = 0xDC;
inline constexpr uint32_t state_countdown = 0xE0;  // f32, counted down to 0 by the AI step
inline constexpr uint32_t spawner = 0xF0;
inline constexpr uint32_t float_f8 = 0xF8;
inline constexpr uint32_t extra_block = 0x100;  // heap block owned by the actor
inline constexpr uint32_t pushed_by = 0x108;
inline constexpr uint32_t group_override = 0x114;  // class 12
inline constexpr uint32_t mode = 0x174;            // byte
inline constexpr uint32_t movement_mode = 0x177;   // byte
inline constexpr uint32_t second_flags = 0x188;
// The AI's goals and choices (goals.cpp, targets.cpp, ai_services.cpp, look.cpp).
inline constexpr uint32_t look_yaw = 0x20;         // f32 per joint
inline constexpr uint32_t look_pitch = 0x24;       // f32 per joint
inline constexpr uint32_t permissions = 0x33;      // s8: route goals (class 1), targets outside the cone
inline constexpr uint32_t alert = 0x40;            // f32 alert level of the armed kinds
inline constexpr uint32_t goal_offset = 0x68;      // 3 x f32 added to the route goal's point
inline constexpr uint32_t route_goal = 0x78;       // actor walked to, 0 none
inline constexpr uint32_t route_heading = 0x7C;    // f32, toward the route's next point
inline constexpr uint32_t frame_slot = 0xB6;       // s8: the frame the actor re-chooses in
inline constexpr uint32_t spawn_kind = 0xFC;       // byte: 1 or 2, told to a class-12 owner
inline constexpr uint32_t route = 0x100;           // heap block of the stored route, 0 none
inline constexpr uint32_t spawns_left = 0x158;     // s32 of a spawner
inline constexpr uint32_t carried = 0x15C;         // fighter: carried object; spawner: live count
inline constexpr uint32_t turn_rate = 0x160;       // f32
inline constexpr uint32_t close_cooldown = 0x168;  // f32: actions 18 and 19 wait for it
inline constexpr uint32_t wander_timer = 0x17C;    // f32
inline constexpr uint32_t pause_time = 0x190;      // f32; of a class-12 owner: kind-1 count
inline constexpr uint32_t kind2_count = 0x194;     // s32 of a class-12 owner
inline constexpr uint32_t top_objective = 0x1A0;   // s32, 0xFF reopens them all
inline constexpr uint32_t next_objective = 0x1A4;  // s32
inline constexpr uint32_t wander_point = 0x1B0;    // 3 x f32
inline constexpr uint32_t wander_tri = 0x1BC;

inline constexpr uint32_t no_route_choice = 0x8000000;
inline constexpr uint32_t keep_route_goal = 0x10000000;
inline constexpr uint32_t keep_target = 0x20000000;
inline constexpr uint32_t replan_route = 0x40000000;
// Second flags word.
inline constexpr uint32_t no_seeking = 0x2;
inline constexpr uint32_t draw_wander = 0x40;
inline constexpr uint32_t wandering = 0x80;

// Behaviour flag bits the actor core reads or writes.
inline constexpr uint32_t play_counted = 0x1;  // this loop of the row's animation is counted
inline constexpr uint32_t removed = 0x20;      // out of play: dead or taken away
inline constexpr uint32_t rising_rides_only = 0x80;
inline constexpr uint32_t on_platform = 0x20000;
inline constexpr uint32_t on_actor = 0x40000;
inline constexpr uint32_t airborne = on_platform | on_actor;  // the floor damage waits
// What the sensing finds (sensing.cpp), cleared at each sensing but for the
// damaging floor's arming, which carries from frame to frame.
inline constexpr uint32_t level_over_top = 0x80;
inline constexpr uint32_t level_below_feet = 0x100;
inline constexpr uint32_t level_at_body = 0x200;
inline constexpr uint32_t level_surface_20000000 = 0x400;
inline constexpr uint32_t faces_wall = 0x800;
inline constexpr uint32_t near_floor_100 = 0x1000;
inline constexpr uint32_t near_floor_80 = 0x2000;
inline constexpr uint32_t floor_damage_armed = 0x4000;  // off a damaging floor, or re-armed
inline constexpr uint32_t level_surface_1000000 = 0x80000000;
inline constexpr uint32_t sensing_kept = 0x7FFF0000 | 0xC07F;

// Action codes between these two move without gravity.
inline constexpr int32_t weightless_first = 11020;
inline constexpr int32_t weightless_last = 11027;
}  // namespace behaviour

// ---- the fighter kind (classes 1 and 12): its behaviour fields, flag bits and
// class-record fields, beside the common ones above ------------------------------------
namespace fighter {
inline constexpr uint32_t step_timer = 0x60;          // f32, the timed states' countdown
inline constexpr uint32_t hit_notice = 0x10C;         // read and cleared by the large types
inline constexpr uint32_t flash_time = 0x110;         // f32 of the flash draw hook
inline constexpr uint32_t tilt_x = 0x154;             // f32, pitch of the body
inline constexpr uint32_t tilt_z = 0x158;             // f32, bank of the body
inline constexpr uint32_t word_160 = 0x160;           // cleared at set-up
inline constexpr uint32_t setup_164 = 0x164;          // f32 set at set-up
inline constexpr uint32_t lookout_timer = 0x16C;      // f32
inline constexpr uint32_t mode_timer = 0x170;         // f32: time to the next mode change
inline constexpr uint32_t stage1_shown = 0x178;       // damage stage 1 already shown
inline constexpr uint32_t stage2_shown = 0x17C;       // damage stage 2 already shown
inline constexpr uint32_t stage_effect_time = 0x180;  // f32
inline constexpr uint32_t unpushable = 0x184;         // 1 with slot 7 or 8: types 1005-1008 not pushed
inline constexpr uint32_t special = 0x188;            // special-state flags
inline constexpr uint32_t voice_wait_word = 0x1AC;    // set to 4 after the voice wait
inline constexpr uint32_t rise_speed = 0x1B0;         // f32 of the rising death
inline constexpr uint32_t pain_counter = 0x1C4;       // byte: frames since the last pain sound, to 99
// The common fields under the names this kind gives them.
inline constexpr uint32_t alerted = behaviour::permissions;  // 0 calm, 1 alerted
inline constexpr uint32_t last_attacker = behaviour::pushed_by;
inline constexpr uint32_t carried = behaviour::carried;
inline constexpr uint32_t cooldown = behaviour::close_cooldown;
inline constexpr uint32_t slots = behaviour::mode;  // one byte per movement mode

// Behaviour word bits.
inline constexpr uint32_t mode2_request = 0x80;
inline constexpr uint32_t sequence_seen = 0x1000;   // activated while a level sequence ran
inline constexpr uint32_t damage_kinds = 0x780000;  // the last hit's kind
inline constexpr uint32_t kind_knock = 0x80000, kind_hard = 0x100000, kind_blast = 0x200000,
                          kind_heavy = 0x400000;
inline constexpr uint32_t connected = 0x800000;     // the attack connected
inline constexpr uint32_t close_ready = 0x8000000;  // set in state 7 and near the target
inline constexpr uint32_t stage_bringer = 0x40000000;
// Row flags.
inline constexpr uint32_t row_face_target = 0x400;
inline constexpr uint32_t row_no_pickup = 0x1000;
inline constexpr uint32_t row_mode_step = 0x10000;
// Special-state flags.
inline constexpr uint32_t special_4 = 0x4, special_8 = 0x8;
// Actor display flags (actor +0x330).
inline constexpr uint16_t highlight = 0x2;

// Class-record fields of classes 1 and 12.
inline constexpr uint32_t class_model_kind = 0x0C;  // s16: 77 and 78 pick the stage constants
inline constexpr uint32_t class_flags = 0x14;
inline constexpr uint32_t class_override = 0x1C;  // non-zero replaces the mode animation
inline constexpr uint32_t class_sound = 0x1E;     // s16, the override's low half
inline constexpr uint32_t class_drops = 0x20;
inline constexpr uint32_t class_radius = 0x24, class_depth = 0x28;
inline constexpr uint32_t class_pain_sound = 0x3A;  // u16, 0 none
inline constexpr uint32_t class_reach_18 = 0x50;
inline constexpr uint32_t class_slots = 0x54;       // one byte per movement mode
inline constexpr uint32_t class_mask_15 = 0x5E;
inline constexpr uint32_t class_mask_special = 0x68;
inline constexpr uint32_t class_mask_hit = 0x6C, class_mask_hard = 0x6E, class_mask_heavy = 0x70;
// Class flags.
inline constexpr uint32_t class_no_action_15 = 0x40;
inline constexpr uint32_t class_keep_quiet = 0x800;
inline constexpr uint32_t class_inactive = 0x1000;
inline constexpr uint32_t class_keep_state = 0x20;
inline constexpr uint32_t class_calm = 0x8000;
}  // namespace fighter

// ---- carried objects (class 5): behaviour fields ------------------------------------
namespace carry {
inline constexpr uint32_t grip_progress = 0x60;   // f32
inline constexpr uint32_t carrier = 0x154;        // the carrying actor, 0 none
inline constexpr uint32_t tilt = 0x158;           // f32, radians
inline constexpr uint32_t tilt_direction = 0x15C;  // f32, relative to the object's yaw
inline constexpr int8_t at_rest = 0, held = 1, thrown = 2;
}  // namespace carry

// ---- flight (movement mode 1 of classes 1 and 12): behaviour fields -----------------
namespace flyer {
inline constexpr uint32_t pitch = fighter::tilt_x;
inline constexpr uint32_t bank = fighter::tilt_z;
inline constexpr uint32_t companion_timer = fighter::mode_timer;
inline constexpr int8_t mode_flying = 1;
}  // namespace flyer

// ---- state tables: a chain of blocks {next block +0, rows from +0x20}, the rows of
// a block ended by a row whose code is -1 ---------------------------------------------
namespace state_block {
inline constexpr uint32_t next = 0x00;  // the next block, 0 ends the chain
inline constexpr uint32_t rows = 0x20;
// Game data is not trusted to end its chain or its blocks: the search looks at no
// more blocks and no more rows of a block than these.
inline constexpr uint32_t max_blocks = 64;
inline constexpr uint32_t max_rows = 256;
}  // namespace state_block

// ---- state_row (32 bytes) ---------------------------------------------------------------
namespace state_row {
inline constexpr uint32_t size = 32;
inline constexpr uint32_t code = 0x00;        // s32, compared whole with the state asked for
inline constexpr uint32_t enter_hook = 0x04;  // called when the state is set, 0 none
inline constexpr uint32_t frame_hook = 0x08;  // called by the kinds' think hooks, 0 none
inline constexpr uint32_t route = 0x0C;       // the route search's parameter
inline constexpr uint32_t anim = 0x10;        // animation word: id, chooser or weighted list
inline constexpr uint32_t speed = 0x14;       // f32; negative keeps the speed already set
inline constexpr uint32_t lead = 0x18;        // u32: frames before the end a play-through counts
inline constexpr uint32_t flags = 0x1C;
inline constexpr int32_t end = -1;

// Row flags the machine acts on; the other bits are the kinds' own.
inline constexpr uint32_t clear_velocity = 0x4;
inline constexpr uint32_t own_speed = 0x10;    // the row's speed alone, not times the factor
inline constexpr uint32_t force_anim = 0x20;   // requested even while requests are held off

// The animation word: a translated chooser between these addresses, a weighted
// id list in the game's data between the next two, 0 none, else the id itself.
inline constexpr uint32_t chooser_first = 0x00200528;
inline constexpr uint32_t chooser_end = 0x002A70B4;
inline constexpr uint32_t list_first = 0x800AB530;
inline constexpr uint32_t list_end = 0x800B7BB3;

// State codes of fixed meaning.
inline constexpr int32_t reenterable = '?';  // setting it again enters it anew
inline constexpr int32_t physics_a = '+';    // leaving either turns the physics on
inline constexpr int32_t physics_b = ',';
}  // namespace state_row

// ---- goal_record (136 bytes on the caller's stack): the target goal, then the route
// goal, each of 68 bytes -------------------------------------------------------------------
namespace goal {
inline constexpr uint32_t record_size = 136;
inline constexpr uint32_t size = 0x44;
inline constexpr uint32_t target = 0x00;
inline constexpr uint32_t route = 0x44;
inline constexpr uint32_t kind = 0x00;  // s32, 0 to 7
inline constexpr uint32_t actor = 0x04;
inline constexpr uint32_t yaw_delta = 0x08;
inline constexpr uint32_t point = 0x0C;
inline constexpr uint32_t offset = 0x18;
inline constexpr uint32_t distance = 0x24;
inline constexpr uint32_t flat_point = 0x28;
inline constexpr uint32_t flat_offset = 0x34;
inline constexpr uint32_t flat_distance = 0x40;

// Goal kinds.
inline constexpr int32_t other = 0, companion = 1, home = 2, path = 3, class5 = 4, dead = 5, wander = 6,
                         cover = 7;
}  // namespace goal

// ---- wrand_list (100 bytes): a count, then {s16 value, s16 weight} pairs and room
// for the end marker (-1) the pick writes after the last ---------------------------------
namespace wrand_list {
inline constexpr uint32_t size = 100;
inline constexpr uint32_t count = 0x00;    // s16, 0 to 24
inline constexpr uint32_t entries = 0x02;  // value +0, weight +2, 4 bytes each
inline constexpr int16_t capacity = 24;
inline constexpr uint32_t table_rows = 256;  // a table read no further than this
}  // namespace wrand_list

// ---- actor_message (five words) -------------------------------------------------------
namespace actor_message {
inline constexpr uint32_t size = 20;
inline constexpr uint32_t party = 0x00;   // the actor that caused it, 0 none
inline constexpr uint32_t amount = 0x04;  // s32
inline constexpr uint32_t reach = 0x08;   // f32
inline constexpr uint32_t kind = 0x0C;
inline constexpr uint32_t extra = 0x10;   // the hit part's record or 0
inline constexpr uint32_t kind_damage = 0x80000;
}  // namespace actor_message

// ---- relation_record (60 bytes): an actor against another's snapshot --------------------
namespace relation {
inline constexpr uint32_t size = 60;
inline constexpr uint32_t offset = 0x00;          // 3 x f32: A's position less B's snapshot
inline constexpr uint32_t direction = 0x0C;       // 3 x f32, zero for a zero offset
inline constexpr uint32_t distance = 0x18;
inline constexpr uint32_t plan_offset = 0x1C;     // (x, 0, z)
inline constexpr uint32_t plan_direction = 0x28;
inline constexpr uint32_t plan_distance = 0x34;
inline constexpr uint32_t yaw_difference = 0x38;  // A's yaw less B's snapshot yaw, unwrapped
}  // namespace relation

// ---- the attached-sound list's entries (36 bytes) -----------------------------------------
namespace attached_sound {
inline constexpr uint32_t sound = 0x0C;  // the id while it plays, -1 once its channel stopped
}  // namespace attached_sound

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
// Classes 1 and 12: the masks of the animation candidates a kind may play, u16
// from +0x58 to +0x70, then two signed ones at +0x72 and +0x74.
inline constexpr uint32_t anim_mask_58 = 0x58;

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

// ---- event_table: one 8-byte row per event number, in the game's data ---------------------
namespace event_table {
inline constexpr uint32_t address = 0x800B0EA0;
inline constexpr uint32_t row = 8;
inline constexpr uint32_t handler = 0x0;  // console address, 0 none
inline constexpr uint32_t flags = 0x4;
inline constexpr uint32_t broadcast = 0x2;   // to every actor and character
inline constexpr uint32_t walk_array = 0x8;  // the world's actor array rather than its list
}  // namespace event_table

// ---- pooled_actor_pool (the world's at world record +0x171C) and its 888-byte
// records: an actor record, the two list links and the source record -------------------
namespace actor_pool {
inline constexpr uint32_t heap_handle = 0x00;
inline constexpr uint32_t array = 0x04;
inline constexpr uint32_t free_list = 0x08;    // list_header
inline constexpr uint32_t active_list = 0x1C;  // list_header
inline constexpr uint32_t records = 32;
inline constexpr uint32_t record_size = 888;
inline constexpr uint32_t previous = 0x368;
inline constexpr uint32_t next = 0x36C;
inline constexpr uint32_t source = 0x370;  // record whose first word counts its pooled actors
// Behaviour fields of a pooled actor (behaviour offsets).
inline constexpr uint32_t timer = 0xF8;  // f32: time-out of an unseen spawned actor
}  // namespace actor_pool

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

// Behaviour callbacks of the level's actors: the spawners, the walkers, flyers
// and ordered markers with their shared steering, the state-change callbacks and
// the sweeping gunner. The actor code never calls one by name: it takes its
// console address from game data or a behaviour record's handler word and calls
// it through get_function with a0 = the actor and a1 = its behaviour record (more
// arguments or a read result only where a comment says so). All of them run on
// the game's main thread inside the per-frame actor update and change states only
// through actor_set_state.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

namespace game {

// ---- beh_spawners.cpp: actors that summon children in two weighted groups -------
KALVO_FUNC void beh_spawner_setup(uint8_t* rdram, kalvo_context* ctx);          // 0x002849E0
KALVO_FUNC void beh_spawner_step(uint8_t* rdram, kalvo_context* ctx);           // 0x00284DF0
KALVO_FUNC void beh_spawner_pick_child(uint8_t* rdram, kalvo_context* ctx);     // 0x00285B38
KALVO_FUNC void beh_spawner_spawn_actor(uint8_t* rdram, kalvo_context* ctx);    // 0x00285E4C
KALVO_FUNC void beh_spawner_spawn_objects(uint8_t* rdram, kalvo_context* ctx);  // 0x0028695C

// ---- beh_steering.cpp: steering toward the target and ordered-marker contact -----
KALVO_FUNC void beh_marker_contact(uint8_t* rdram, kalvo_context* ctx);   // 0x0028528C
KALVO_FUNC void beh_steer_to_target(uint8_t* rdram, kalvo_context* ctx);  // 0x002854A0

// ---- beh_walkers.cpp: the walkers' and flyers' per-frame steps -------------------
KALVO_FUNC void beh_walker_step(uint8_t* rdram, kalvo_context* ctx);  // 0x00285710
KALVO_FUNC void beh_flyer_step(uint8_t* rdram, kalvo_context* ctx);   // 0x00286BB8

// ---- beh_state_changes.cpp: waking, queued sequences and repeat-driven states ----
KALVO_FUNC void beh_activate_unmarked(uint8_t* rdram, kalvo_context* ctx);    // 0x00286870
KALVO_FUNC void beh_mark_active(uint8_t* rdram, kalvo_context* ctx);          // 0x002868E8
KALVO_FUNC void beh_queue_sequence(uint8_t* rdram, kalvo_context* ctx);       // 0x00286930
KALVO_FUNC void beh_clear_jitter(uint8_t* rdram, kalvo_context* ctx);         // 0x0028694C
KALVO_FUNC void beh_after_repeat_state4(uint8_t* rdram, kalvo_context* ctx);  // 0x00286A28
KALVO_FUNC void beh_noop_a(uint8_t* rdram, kalvo_context* ctx);               // 0x00286B0C
KALVO_FUNC void beh_noop_b(uint8_t* rdram, kalvo_context* ctx);               // 0x00286B14
KALVO_FUNC void beh_after_repeat_queued(uint8_t* rdram, kalvo_context* ctx);  // 0x00286B1C

// ---- beh_gunner.cpp: the gunner that sweeps its fire across a target -------------
KALVO_FUNC void beh_gunner_aim(uint8_t* rdram, kalvo_context* ctx);      // 0x00286150
KALVO_FUNC void beh_gunner_step(uint8_t* rdram, kalvo_context* ctx);     // 0x0028659C
KALVO_FUNC void beh_gunner_acquire(uint8_t* rdram, kalvo_context* ctx);  // 0x00286A8C

namespace beh {

// Behaviour-record words of these families (behaviour offsets).
inline constexpr uint32_t aim = 0x20;             // f32, relative to the body
inline constexpr uint32_t aim_second = 0x24;      // f32, kept 0
inline constexpr uint32_t hover_height = 0x54;    // f32
inline constexpr uint32_t lean = 0x154;           // f32
inline constexpr uint32_t bank = 0x158;           // f32
inline constexpr uint32_t random_170 = 0x170;     // f32
inline constexpr uint32_t children = 0x17C;       // s32 live children, counted by the spawns
inline constexpr uint32_t budget = 0x180;         // s32 spawns left
inline constexpr uint32_t summon_delay = 0x184;   // f32
inline constexpr uint32_t prefer_group = 0x18C;   // s32: below 2 prefers group 1
inline constexpr uint32_t spawned_2 = 0x190;      // s32 children of group 2
inline constexpr uint32_t spawned_1 = 0x194;      // s32 children of group 1
inline constexpr uint32_t forced_group = 0x198;   // s32: 1 or 2, 3 none
inline constexpr uint32_t summoning = 0x19C;      // s32: 0 off, 2 forces state 42
inline constexpr uint32_t marker_order = 0x1A0;   // s32 current marker order
inline constexpr uint32_t next_marker = 0x1A4;    // s32
inline constexpr uint32_t follow_up = 0x1A8;      // s32 state, -1 none
inline constexpr uint32_t queued_state = 0x1AC;   // s32 state, -1 none
inline constexpr uint32_t remembered = 0x1B0;     // 3 x f32
inline constexpr uint32_t marker_voice = 0x1C0;   // u16
inline constexpr uint32_t spawn_point = 0xE4;     // 3 x f32
inline constexpr uint32_t summon_wanted = 0xF4;   // s32
inline constexpr uint32_t hit_by = 0x108;         // the actor that last hit this one
inline constexpr uint32_t hit_report = 0x10C;     // set when a hit is to be reported
inline constexpr uint32_t jitter = 0x68;          // 3 words
inline constexpr uint32_t time_stamp = 0xE0;      // f32

// Flags word +0x188.
inline constexpr uint32_t weak = 0x1;
inline constexpr uint32_t no_thresholds = 0x2;    // spawners
inline constexpr uint32_t hovering = 0x2;         // walkers
inline constexpr uint32_t variant_4 = 0x4;
inline constexpr uint32_t no_state_44 = 0x8;
inline constexpr uint32_t spawn_request = 0x10;
inline constexpr uint32_t returning = 0x80;

// The steer record that actor_drive_movement fills (the route half of its goal
// record, on the caller's frame) and the relation record's distance.
inline constexpr uint32_t steer_size = 136;
inline constexpr uint32_t steer_target_word = 0x04;
inline constexpr uint32_t steer_kind = 0x44;
inline constexpr uint32_t steer_actor = 0x48;
inline constexpr uint32_t steer_yaw = 0x4C;
inline constexpr uint32_t steer_hover = 0x54;
inline constexpr uint32_t steer_offset = 0x5C;  // 3 x f32; y is the vertical push
inline constexpr uint32_t steer_distance = 0x68;
inline constexpr int32_t steer_kind_path = 3;
inline constexpr uint32_t relation_size = 60;
inline constexpr uint32_t relation_distance = 0x18;

// Forms of movement mode 0 (the slot byte +0x174) that these families treat apart.
inline constexpr uint8_t form_11 = 11, form_gunner = 12;

// The gunner's tuning and run words: one gunner runs at a time.
namespace gunner {
inline constexpr uint32_t phase = 0x800EAC58;
inline constexpr uint32_t shot_offset = 0x800EAC60;  // 3 words
inline constexpr uint32_t sweep_flag = 0x800EAC6C;
inline constexpr uint32_t shots = 0x800EAC70;
inline constexpr uint32_t first_side = 0x800EAC74;
inline constexpr uint32_t sub_phase = 0x800EAC78;
inline constexpr uint32_t word_7c = 0x800EAC7C;
inline constexpr uint32_t threshold = 0x800EAC80;
inline constexpr uint32_t aim_step = 0x800EA8C0;
inline constexpr uint32_t shot_angles = 0x800EA8C8;  // 5 x f32
inline constexpr uint32_t width = 0x800EA8DC;
inline constexpr uint32_t target_point = 0x800EA8E0;  // 3 x f32
inline constexpr uint32_t second_side = 0x800EA8EC;
}  // namespace gunner

// ---- beh_support.cpp: steps the families share (plain functions) -----------------
// math_approach and math_approach_zero with their float arguments.
float approach(uint8_t* rdram, kalvo_context* ctx, float value, float target, float step);
float approach_zero(uint8_t* rdram, kalvo_context* ctx, float value, float step);
// actor_set_state; `afresh` first writes 0xFF to the entered-state byte so that
// the current state is entered again.
void set_state(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, int32_t state, bool afresh = false);
// The game-data floats of one flying actor's lean, bank and climb (console addresses).
struct FlightData {
    uint32_t lean_scale, lean_low, lean_high, bank_scale, bank_low, bank_high, climb_scale, speed_low, speed_high;
    float lean_sign;  // -1 leans against the vertical speed
};
// A flying actor's lean and bank eased toward the vertical speed and the wanted
// turn (not for type 1018), and its vertical speed pushed by the steer record's
// vertical push within the relation's distance times the climb scale, then clamped.
void fly(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, uint32_t steer, uint32_t relation,
         const FlightData& d);
// True when the actor's form of movement mode 0 is this one.
bool has_form(uint8_t* rdram, uint32_t b, uint8_t form);
uint16_t type_code(uint8_t* rdram, uint32_t a);

}  // namespace beh

}  // namespace game

// Behaviour callbacks of the level's actors: the spawners, the walkers, flyers
// and ordered markers with their shared steering, the state-change callbacks,
// the sweeping gunner, the linked and free flyers, the pickups, the orbiting,
// swooping and falling flyers, the characters' companions, the clingers, the hovering spinner, the killed
// and dying actors, and the type-2004 boss with its device and the striker. The actor code never calls one by name: it takes its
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

// ---- beh_flight.cpp: linked and free flyers, and taking an actor out of play -----
KALVO_FUNC void beh_linked_reset(uint8_t* rdram, kalvo_context* ctx);    // 0x00286D9C
KALVO_FUNC void beh_flyer_settle(uint8_t* rdram, kalvo_context* ctx);    // 0x00286E68
KALVO_FUNC void beh_flight_step_a(uint8_t* rdram, kalvo_context* ctx);   // 0x00286F1C a2=steer a3=relation
KALVO_FUNC void beh_linked_think(uint8_t* rdram, kalvo_context* ctx);    // 0x00287098
KALVO_FUNC void beh_flyer_think(uint8_t* rdram, kalvo_context* ctx);     // 0x00287358
KALVO_FUNC void beh_linked_init(uint8_t* rdram, kalvo_context* ctx);     // 0x0028752C
KALVO_FUNC void beh_linked_release(uint8_t* rdram, kalvo_context* ctx);  // 0x002875D0
KALVO_FUNC void beh_flight_step_b(uint8_t* rdram, kalvo_context* ctx);   // 0x002876B8 a2=steer a3=relation
// a0=actor a1=its behaviour record a2=instigator passed on to the triggers, or 0.
KALVO_FUNC void actor_despawn(uint8_t* rdram, kalvo_context* ctx);  // 0x00287E14

// ---- beh_pickups.cpp: pickups that move about until a character takes them ------
KALVO_FUNC void beh_pickup_touch(uint8_t* rdram, kalvo_context* ctx);           // 0x00287830
KALVO_FUNC void beh_pickup_flight_step(uint8_t* rdram, kalvo_context* ctx);     // 0x00287AA8 a2=steer a3=relation
KALVO_FUNC void beh_char_pickup_think(uint8_t* rdram, kalvo_context* ctx);      // 0x00287C94
KALVO_FUNC void beh_pickup_init(uint8_t* rdram, kalvo_context* ctx);            // 0x00287EBC
KALVO_FUNC void beh_pickup_settle(uint8_t* rdram, kalvo_context* ctx);          // 0x00287EF0 a1 only
KALVO_FUNC void beh_char_pickup_init(uint8_t* rdram, kalvo_context* ctx);       // 0x00287F88
KALVO_FUNC void beh_pickup_nop_a(uint8_t* rdram, kalvo_context* ctx);           // 0x00288020
KALVO_FUNC void beh_pickup_turn_to_form10(uint8_t* rdram, kalvo_context* ctx);  // 0x00288028
KALVO_FUNC void beh_pickup_seek_think(uint8_t* rdram, kalvo_context* ctx);      // 0x00288168
KALVO_FUNC void beh_pickup_nop_b(uint8_t* rdram, kalvo_context* ctx);           // 0x0028821C
KALVO_FUNC void beh_char_pickup_call(uint8_t* rdram, kalvo_context* ctx);       // 0x00288224

// ---- beh_orbits.cpp: flyers that orbit, swoop, strike, fly into a point and fall -
KALVO_FUNC void beh_orbit_think(uint8_t* rdram, kalvo_context* ctx);             // 0x00288328
KALVO_FUNC void beh_strike_touch(uint8_t* rdram, kalvo_context* ctx);            // 0x00288588
KALVO_FUNC void beh_orbit_init(uint8_t* rdram, kalvo_context* ctx);              // 0x00288628
KALVO_FUNC void beh_orbit_nop(uint8_t* rdram, kalvo_context* ctx);               // 0x00288648
KALVO_FUNC void beh_orbit_chase_think(uint8_t* rdram, kalvo_context* ctx);       // 0x00288650
KALVO_FUNC void beh_orbit_pick_point(uint8_t* rdram, kalvo_context* ctx);        // 0x00288744
KALVO_FUNC void beh_orbit_glide_think(uint8_t* rdram, kalvo_context* ctx);       // 0x00288888
KALVO_FUNC void beh_turn_by_rate(uint8_t* rdram, kalvo_context* ctx);            // 0x00288944 a2=steer
KALVO_FUNC void beh_impact_touch(uint8_t* rdram, kalvo_context* ctx);            // 0x00288970
KALVO_FUNC void beh_swoop_think(uint8_t* rdram, kalvo_context* ctx);             // 0x00288B18
KALVO_FUNC void beh_orbit_floor_think(uint8_t* rdram, kalvo_context* ctx);       // 0x00288E50
KALVO_FUNC void beh_fall_step(uint8_t* rdram, kalvo_context* ctx);               // 0x0028914C
KALVO_FUNC void beh_impact_init(uint8_t* rdram, kalvo_context* ctx);             // 0x002892CC
KALVO_FUNC void beh_set_impact_point(uint8_t* rdram, kalvo_context* ctx);        // 0x0028935C a0=any positioned record
KALVO_FUNC void beh_orbit_pick_point_floor(uint8_t* rdram, kalvo_context* ctx);  // 0x00289378 a1 only
KALVO_FUNC void beh_after_repeat_state7(uint8_t* rdram, kalvo_context* ctx);     // 0x002894B4
KALVO_FUNC void beh_flyer_killed(uint8_t* rdram, kalvo_context* ctx);            // 0x002894DC
KALVO_FUNC void beh_flight_step_c(uint8_t* rdram, kalvo_context* ctx);           // 0x002895B0 a2=steer a3=relation
KALVO_FUNC void beh_floor_height_pick(uint8_t* rdram, kalvo_context* ctx);       // 0x002896AC a1=point -> f0

// ---- beh_companion.cpp: the companion that circles and guards its character -----
KALVO_FUNC void beh_companion_spawn(uint8_t* rdram, kalvo_context* ctx);       // 0x00289720 a0=character -> v0
KALVO_FUNC void beh_linked_drain_think(uint8_t* rdram, kalvo_context* ctx);    // 0x002898FC
KALVO_FUNC void beh_companion_touch(uint8_t* rdram, kalvo_context* ctx);       // 0x00289A74
KALVO_FUNC void beh_companion_orbit_step(uint8_t* rdram, kalvo_context* ctx);  // 0x00289C54 a2=steer a3=relation
KALVO_FUNC void beh_companion_dismiss(uint8_t* rdram, kalvo_context* ctx);        // 0x00289F40 a0=character
// a0=character a1=source or 0 a2=damage -> v0=the damage left for the character.
KALVO_FUNC void beh_companion_absorb_damage(uint8_t* rdram, kalvo_context* ctx);  // 0x0028A010
KALVO_FUNC void beh_jitter_init(uint8_t* rdram, kalvo_context* ctx);              // 0x0028A144
KALVO_FUNC void beh_companion_msg_nop(uint8_t* rdram, kalvo_context* ctx);        // 0x0028A1E8
KALVO_FUNC void beh_take_damage_msg(uint8_t* rdram, kalvo_context* ctx);          // 0x0028A1F0 a2=message
KALVO_FUNC void beh_companion_think(uint8_t* rdram, kalvo_context* ctx);          // 0x0028A270

// ---- beh_clingers.cpp: clingers that ride on an actor and wear it down -----------
// a0=source a1=host a2=query word a3=object -> v0=1 when a clinger took hold.
KALVO_FUNC void beh_clinger_attach(uint8_t* rdram, kalvo_context* ctx);     // 0x0028A320
KALVO_FUNC void beh_clinger_transform(uint8_t* rdram, kalvo_context* ctx);  // 0x0028A560
KALVO_FUNC void beh_clinger_think(uint8_t* rdram, kalvo_context* ctx);      // 0x0028A7C0
KALVO_FUNC void beh_clinger_nop(uint8_t* rdram, kalvo_context* ctx);        // 0x0028AA34

// ---- beh_hover.cpp: the hovering spinner, killed and dying actors -----------------
KALVO_FUNC void beh_hover_think(uint8_t* rdram, kalvo_context* ctx);          // 0x0028AA40
KALVO_FUNC void beh_hover_init(uint8_t* rdram, kalvo_context* ctx);           // 0x0028AD24
KALVO_FUNC void beh_hover_touch(uint8_t* rdram, kalvo_context* ctx);          // 0x0028ADE4
KALVO_FUNC void beh_hover_wait(uint8_t* rdram, kalvo_context* ctx);           // 0x0028AE70
KALVO_FUNC void beh_hover_after_repeats(uint8_t* rdram, kalvo_context* ctx);  // 0x0028AF14
KALVO_FUNC void beh_killed_stop(uint8_t* rdram, kalvo_context* ctx);          // 0x0028AF44
KALVO_FUNC void beh_dying_level_end(uint8_t* rdram, kalvo_context* ctx);      // 0x0028B010

// ---- beh_boss.cpp: the type-2004 boss, its device and the striker ------------------
KALVO_FUNC void beh_boss_touch(uint8_t* rdram, kalvo_context* ctx);                // 0x0028B0F8
KALVO_FUNC void beh_pursue_step(uint8_t* rdram, kalvo_context* ctx);               // 0x0028B288
KALVO_FUNC void beh_boss_regen_think(uint8_t* rdram, kalvo_context* ctx);          // 0x0028B548
KALVO_FUNC void beh_boss_init(uint8_t* rdram, kalvo_context* ctx);                 // 0x0028B6C0
KALVO_FUNC void beh_boss_health_check(uint8_t* rdram, kalvo_context* ctx);         // 0x0028B778
KALVO_FUNC void beh_after_repeat_state55(uint8_t* rdram, kalvo_context* ctx);      // 0x0028B85C
KALVO_FUNC void beh_after_repeat_state17_a(uint8_t* rdram, kalvo_context* ctx);    // 0x0028B884
KALVO_FUNC void beh_after_repeat_state4_a(uint8_t* rdram, kalvo_context* ctx);     // 0x0028B8AC
KALVO_FUNC void beh_boss_face_think(uint8_t* rdram, kalvo_context* ctx);           // 0x0028B8D4
KALVO_FUNC void beh_after_repeat_state57(uint8_t* rdram, kalvo_context* ctx);      // 0x0028B950
KALVO_FUNC void beh_device_switch_on(uint8_t* rdram, kalvo_context* ctx);          // 0x0028B978 no arguments
KALVO_FUNC void beh_device_switch_off(uint8_t* rdram, kalvo_context* ctx);         // 0x0028B9A0 no arguments
KALVO_FUNC void beh_after_repeat_state4_b(uint8_t* rdram, kalvo_context* ctx);     // 0x0028B9C8
KALVO_FUNC void beh_boss_arm(uint8_t* rdram, kalvo_context* ctx);                  // 0x0028B9F0
KALVO_FUNC void beh_after_repeat_state17_b(uint8_t* rdram, kalvo_context* ctx);    // 0x0028BA00
KALVO_FUNC void beh_boss_go_home(uint8_t* rdram, kalvo_context* ctx);              // 0x0028BA28
KALVO_FUNC void beh_boss_home_think(uint8_t* rdram, kalvo_context* ctx);           // 0x0028BA80
KALVO_FUNC void beh_device_init(uint8_t* rdram, kalvo_context* ctx);               // 0x0028BB94
KALVO_FUNC void beh_device_tick(uint8_t* rdram, kalvo_context* ctx);               // 0x0028BBD0
KALVO_FUNC void beh_device_hit(uint8_t* rdram, kalvo_context* ctx);                // 0x0028BC64 a2=object
KALVO_FUNC void beh_device_nop(uint8_t* rdram, kalvo_context* ctx);                // 0x0028BC90
KALVO_FUNC void beh_after_repeat_state60(uint8_t* rdram, kalvo_context* ctx);      // 0x0028BC98
KALVO_FUNC void beh_boss_wake(uint8_t* rdram, kalvo_context* ctx);                 // 0x0028BCC0 no arguments
KALVO_FUNC void beh_after_25_repeats_state61(uint8_t* rdram, kalvo_context* ctx);  // 0x0028BCFC
KALVO_FUNC void beh_after_repeat_state4_c(uint8_t* rdram, kalvo_context* ctx);     // 0x0028BD28
KALVO_FUNC void beh_striker_init(uint8_t* rdram, kalvo_context* ctx);              // 0x0028BD50
KALVO_FUNC void beh_striker_touch(uint8_t* rdram, kalvo_context* ctx);             // 0x0028BD60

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

// ---- beh_flight.cpp: the flight control the flying families share ----------------
inline constexpr uint32_t frame_factor = 0x800AB698;  // f32 frame-time factor
inline constexpr uint32_t query = 0x800EA4C8;         // the default collision-query record
inline constexpr uint32_t query_contact = 0x800EA560;  // its contact word (+0x98)
inline constexpr uint32_t link_word = 0x64;
inline constexpr uint32_t spare_point = 0x88;   // 3 x f32
inline constexpr uint32_t chosen_point = 0x98;  // 3 x f32
inline constexpr uint32_t steer_far = 0x84;
inline constexpr uint32_t owner_character = 0x1CC;  // actor word
inline constexpr uint32_t removed_flag = 0x20;
inline constexpr int32_t state_fallen = 40;
// The game-data floats of one member's attitude step (console addresses) and its
// turn rate; a 0 bound address marks the unbounded form that leans with the climb.
struct FlightRow {
    uint32_t lean_scale, lean_high, lean_low, bank_scale, bank_high, bank_low, climb_scale, speed_high, speed_low;
    float turn;
};
// The attitude step of flyers that test their movement mode: lean, bank and climb
// only in mode 1 (bounds tested upper first), then the turn in every mode.
void flight_step(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, uint32_t steer, uint32_t relation,
                 const FlightRow& row);
// The attitude step of the swooping and orbiting flyers: no mode test, lean with
// the climb and bank unbounded, the turn at the behaviour's own rate.
void flight_step_free(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, uint32_t steer, uint32_t relation,
                      const FlightRow& row);
// Lean and bank eased back to level outside movement mode 1.
void settle_tilt(uint8_t* rdram, kalvo_context* ctx, uint32_t b, uint32_t step);
// The state table chosen again by the first non-empty slot byte (form 8 read as 7).
void reselect_form(uint8_t* rdram, uint32_t b);
// The five steps that take an actor out of play.
void despawn(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, uint32_t instigator);
// rand_float_range of the two game-data floats.
float draw(uint8_t* rdram, kalvo_context* ctx, uint32_t low, uint32_t high);
// The game's own sine and cosine.
float sin_of(uint8_t* rdram, kalvo_context* ctx, float x);
float cos_of(uint8_t* rdram, kalvo_context* ctx, float x);
float draw_between(uint8_t* rdram, kalvo_context* ctx, float low, float high);
// The frame-time factor taken off a countdown; true once it has run out (0 or below).
bool count_down(uint8_t* rdram, uint32_t at);
// The state byte of an actor's behaviour record, and whether a linked actor has
// fallen (state 40 or 45) or left play.
int32_t state_of(uint8_t* rdram, uint32_t b);
bool link_gone(uint8_t* rdram, uint32_t linked);
// Builds the message {sender, amount, reach (float bits), 0x80000, 0} and
// delivers it to the receiver's message handler.
void send_message(uint8_t* rdram, kalvo_context* ctx, uint32_t receiver, uint32_t sender, uint32_t amount,
                  uint32_t reach);
// A hit of `amount` taken off a behaviour's health (never below 0); state 40 when
// it takes a non-zero health to 0. Returns the health left.
uint16_t wear(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, uint16_t amount);

}  // namespace beh

}  // namespace game

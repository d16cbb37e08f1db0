// The level's simple actor kinds and the items a character collects: levers,
// breakable objects, gates and puppets, which the level drives through world
// bits, triggers and the hooks their state tables name; the item tables'
// handlers and the power-up timers. Each kind's fields of the behaviour and
// class records are named here, beside the routines that read them (the
// behaviour fields from +0x154 on mean something else for every kind), and so
// are the item tables' rows and the power-ups' fields of the character record.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

namespace game {

// ---- levers.cpp: levers and the think hook the four kinds share ----------------------
KALVO_FUNC void lever_frame_on(uint8_t* rdram, kalvo_context* ctx);      // 0x0024C388
KALVO_FUNC void lever_frame_off(uint8_t* rdram, kalvo_context* ctx);     // 0x0024C5C0
KALVO_FUNC void lever_init(uint8_t* rdram, kalvo_context* ctx);          // 0x0024C760
KALVO_FUNC void beh_think_row_hook(uint8_t* rdram, kalvo_context* ctx);  // 0x0024C870
KALVO_FUNC void func_0024C8A4(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024C8D4(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024C8F4(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024C934(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024C964(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024C980(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void lever_is_on(uint8_t* rdram, kalvo_context* ctx);       // 0x0024C9B0
KALVO_FUNC void lever_turn_on(uint8_t* rdram, kalvo_context* ctx);     // 0x0024C9E0
KALVO_FUNC void lever_turn_off(uint8_t* rdram, kalvo_context* ctx);    // 0x0024CA48
KALVO_FUNC void beh_extend_timer(uint8_t* rdram, kalvo_context* ctx);  // 0x0024CAB0

// ---- breakables.cpp: objects with health that break ------------------------------------
KALVO_FUNC void breakable_init(uint8_t* rdram, kalvo_context* ctx);  // 0x0024CB00
KALVO_FUNC void func_0024CBC8(uint8_t* rdram, kalvo_context* ctx);   // beh_think_row_hook's copy
KALVO_FUNC void func_0024CBFC(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024CC18(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void breakable_break(uint8_t* rdram, kalvo_context* ctx);  // 0x0024CC28
KALVO_FUNC void func_0024CD4C(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024CD94(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024CDA4(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024CEA8(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024CEF0(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024CF2C(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024CF5C(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024CF6C(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void breakable_on_message(uint8_t* rdram, kalvo_context* ctx);  // 0x0024CF80

// ---- gates.cpp: two-state gates -----------------------------------------------------------
KALVO_FUNC void actor_allow_trigger(uint8_t* rdram, kalvo_context* ctx);  // 0x0024D028
KALVO_FUNC void func_0024D030(uint8_t* rdram, kalvo_context* ctx);        // beh_think_row_hook's copy
KALVO_FUNC void gate_init(uint8_t* rdram, kalvo_context* ctx);            // 0x0024D064
KALVO_FUNC void func_0024D10C(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024D144(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024D188(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024D1D0(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024D214(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024D27C(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024D298(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024D2C8(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024D2E4(uint8_t* rdram, kalvo_context* ctx);

// ---- puppets.cpp: actors the level's sequences and triggers animate --------------------
KALVO_FUNC void puppet_init(uint8_t* rdram, kalvo_context* ctx);       // 0x0024D318
KALVO_FUNC void func_0024D3FC(uint8_t* rdram, kalvo_context* ctx);     // beh_think_row_hook's copy
KALVO_FUNC void puppet_play_anim(uint8_t* rdram, kalvo_context* ctx);  // 0x0024D430
KALVO_FUNC void func_0024D474(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024D480(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024D500(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024D550(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024D598(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024D5C8(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024D634(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024D664(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024D6B4(uint8_t* rdram, kalvo_context* ctx);

// ---- items.cpp: the item tables, their handlers and the power-up timers ---------------
KALVO_FUNC void item_apply_by_type(uint8_t* rdram, kalvo_context* ctx);       // 0x00275418
KALVO_FUNC void item_give_weapon(uint8_t* rdram, kalvo_context* ctx);         // 0x002755AC
KALVO_FUNC void item_give_ammo(uint8_t* rdram, kalvo_context* ctx);           // 0x00275900
KALVO_FUNC void item_give_powerup(uint8_t* rdram, kalvo_context* ctx);        // 0x00275B48
KALVO_FUNC void player_effects_update(uint8_t* rdram, kalvo_context* ctx);    // 0x00275D94
KALVO_FUNC void item_is_player_actor(uint8_t* rdram, kalvo_context* ctx);     // 0x00276220
KALVO_FUNC void player_touch_level_item(uint8_t* rdram, kalvo_context* ctx);  // 0x00276248
KALVO_FUNC void item_add_ammo(uint8_t* rdram, kalvo_context* ctx);            // 0x002762F8
KALVO_FUNC void item_handler_none(uint8_t* rdram, kalvo_context* ctx);        // 0x0027637C
KALVO_FUNC void item_give_health(uint8_t* rdram, kalvo_context* ctx);         // 0x00276384
KALVO_FUNC void item_activate_slot(uint8_t* rdram, kalvo_context* ctx);       // 0x00276468
KALVO_FUNC void item_pickup_feedback(uint8_t* rdram, kalvo_context* ctx);     // 0x00276590
KALVO_FUNC void item_refuse_message(uint8_t* rdram, kalvo_context* ctx);      // 0x00276624
KALVO_FUNC void item_weapon_for_ammo(uint8_t* rdram, kalvo_context* ctx);     // 0x00276664

// What the kinds share (levers.cpp): the actor's bit in the world's table, read
// and set; whether the level is in play (the world record's ready word), which
// the kinds consult before making sounds, effects and drops or to mark an actor
// set up before play; flags set and cleared on an actor; and the hooks that set
// or clear a bit named by a parameter record (level +0xA, bit +4).
namespace level_kind {
bool world_bit(uint8_t* rdram, kalvo_context* ctx, uint32_t a);
void set_world_bit(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t on);
bool level_in_play(uint8_t* rdram);
void change_flags(uint8_t* rdram, uint32_t a, uint32_t set, uint32_t clear);
void set_parameter_bit(uint8_t* rdram, kalvo_context* ctx, uint32_t parameters, uint32_t on);
// A word of the actor's class record; 0 for an actor without one, whose kind
// then takes nothing from its class.
uint32_t class_word(uint8_t* rdram, uint32_t a, uint32_t offset);
// Marks an actor set up while the level is not yet in play.
void mark_if_not_in_play(uint8_t* rdram, uint32_t a);
// beh_think_row_hook and its copies: the current row's per-frame hook.
void run_row_frame_hook(uint8_t* rdram, kalvo_context* ctx);

inline constexpr uint32_t set_up_before_play = 0x40000000;  // actor flag
inline constexpr uint32_t class_flags = 0x14;                // class_record word of the kinds' flags
}  // namespace level_kind

// ---- levers -------------------------------------------------------------------------------
namespace lever {
inline constexpr uint32_t state_table = 0x800B0A00;
inline constexpr uint32_t return_timer = 0x60;  // behaviour f32; 0 none
inline constexpr uint32_t start_state = 0x17C;  // behaviour word: 0 on, 1 off at set-up
// Class record.
inline constexpr uint32_t timed = 0x1;           // class flag: the lever returns by itself
inline constexpr uint32_t return_time = 0x18;    // f32
inline constexpr uint32_t on_point = 0x1C;       // signed byte, -1 none
inline constexpr uint32_t off_point = 0x1D;      // signed byte, -1 none
inline constexpr uint32_t on_scale = 0x800A8F70;   // game data
inline constexpr uint32_t off_scale = 0x800A8F74;  // game data
inline constexpr int32_t state_on = 0, state_off = 1;
inline constexpr uint32_t event_on = 6, event_off = 7;
}  // namespace lever

// ---- breakable objects ---------------------------------------------------------------------
namespace breakable {
inline constexpr uint32_t state_table = 0x800B0AA0;
// Class flags.
inline constexpr uint32_t takes_hits = 0x1;
inline constexpr uint32_t takes_blasts = 0x2;  // damage kind 0x200000
inline constexpr uint32_t freeze_broken = 0x4;
inline constexpr uint32_t freeze_crumbled = 0x20;
inline constexpr uint32_t breaks_to_2 = 0x40;
// Class words: animation ids, then {freeze, effect, sound, drop mask} of the
// broken and of the crumbling end.
inline constexpr uint32_t whole_anim = 0x24;
inline constexpr uint32_t broken_anim = 0x2C;
inline constexpr uint32_t broken_effect = 0x30;
inline constexpr uint32_t broken_sound = 0x34;
inline constexpr uint32_t broken_drops = 0x38;
inline constexpr uint32_t crumble_anim = 0x3C;
inline constexpr uint32_t crumble_effect = 0x40;
inline constexpr uint32_t crumble_sound = 0x44;
inline constexpr uint32_t crumble_drops = 0x48;
inline constexpr uint32_t default_whole_anim = 21300;
inline constexpr uint32_t blast = 0x200000;  // damage kind
inline constexpr uint32_t broken_drop_bit = 4, crumble_drop_bit = 8;
}  // namespace breakable

// ---- gates ---------------------------------------------------------------------------------
namespace gate {
inline constexpr uint32_t state_table = 0x800B0B58;
inline constexpr uint32_t word_154 = 0x154;   // behaviour, cleared at set-up
inline constexpr uint32_t close_after = 0x158;  // behaviour: back to state 0 once played through
// Class record.
inline constexpr uint32_t updated_closed = 0x24;  // s16
inline constexpr uint32_t updated_open = 0x26;    // s16
inline constexpr uint32_t freeze_played = 0x2;    // class flag
inline constexpr uint32_t opened = 0x80000, closed = 0x200000;  // trigger masks
}  // namespace gate

// ---- puppets -------------------------------------------------------------------------------
namespace puppet {
inline constexpr uint32_t state_table = 0x800B0C20;
inline constexpr uint32_t anim = 0x154;       // behaviour: the animation id to play
inline constexpr uint32_t variant_a = 0x17C;  // behaviour: the draw variant
inline constexpr uint32_t variant_b = 0x180;
inline constexpr uint32_t first_anim = 0x18;  // class word
inline constexpr uint32_t flow_took_over = 0x1000;  // behaviour flag
inline constexpr uint32_t idle_table = 0x800AE570;  // game data
inline constexpr int32_t idle_first = 4000, idle_last = 5024;
inline constexpr uint16_t lit_type = 1000;
inline constexpr uint32_t lit_draw = 0x0020E79C;  // model_draw_lit_e
}  // namespace puppet

// ---- item tables (game data): rows compared in order by their s16 key at +4,
// the handler the row's last word --------------------------------------------------------
namespace item_table {
struct Table {
    uint32_t address, rows, row_size;
};
inline constexpr Table weapons{0x800B1CA0, 9, 20};
inline constexpr Table ammunition{0x800B1D54, 6, 16};
inline constexpr Table health{0x800B1DB4, 4, 20};
inline constexpr Table power_ups{0x800B1E04, 6, 12};
inline constexpr Table characters{0x800B1E4C, 4, 12};
// Every row.
inline constexpr uint32_t descriptor = 0x0;  // screen-effect descriptor, 0 none
inline constexpr uint32_t key = 0x4;         // s16: the item's type code
inline constexpr uint32_t voice = 0x6;       // s16: voice item event, 0 none
// Weapon rows.
inline constexpr uint32_t weapon_number = 0x8;  // s16, 0 to 8
inline constexpr uint32_t weapon_slot = 0xA;    // s16 ammunition slot
inline constexpr uint32_t weapon_amount = 0xC;  // s16
// Ammunition rows.
inline constexpr uint32_t ammo_slot = 0x8;    // s16, -1 none
inline constexpr uint32_t ammo_amount = 0xA;  // s16
// Health rows.
inline constexpr uint32_t health_amount = 0xA;  // u16
inline constexpr uint32_t health_limit = 0xC;   // s32

// The level item record a move touched.
inline constexpr uint32_t record_flags = 0x16C;  // u16
inline constexpr uint32_t taken = 0x1, pooled_effect = 0x8;
inline constexpr uint32_t pool_flags = 0x1B4;  // word; bit 0x1 in use
inline constexpr uint32_t trigger_id = 0x10;

// Weapon records (pointers for weapons 0 to 8).
inline constexpr uint32_t weapon_records = 0x800ACE90;
inline constexpr uint32_t record_slot = 0x1C;         // s16
inline constexpr uint32_t record_max_ammo = 0x1E;     // s16
}  // namespace item_table

// ---- the power-ups' fields of the character record ----------------------------------------
namespace power_up {
inline constexpr uint32_t base_scale = 0xA38;  // 3 x f32, the body scale when protection began
inline constexpr uint32_t phase = 0xA44;       // f32, of the protection's pulse
inline constexpr uint32_t protection = 0xAC8;  // f32 timer: damage is ignored while it runs
inline constexpr uint32_t speed = 0xACC;       // f32 timer
inline constexpr uint32_t third = 0xAD0;       // f32 timer
inline constexpr uint32_t fourth = 0xAD4;      // f32 timer
inline constexpr uint32_t running = 0xAD8;     // word: 1 while any timer runs
inline constexpr uint32_t shown_colour = 0xADC;  // R, G, B, A bytes, cycled
inline constexpr uint32_t full_colour = 0xAE0;   // R, G, B, A of the last power-up
inline constexpr uint32_t half_colour = 0xAE4;   // R/2, G/2, B/2, A
inline constexpr uint32_t started = 0xAE8;       // byte, cleared when a power-up starts
inline constexpr uint32_t weapon_request = 0xB9C;  // s16, for the weapon selection
}  // namespace power_up

}  // namespace game

// Fire control of the first-person weapon: the ready handlers start the fire
// state while fire is held, the end-of-fire handlers fire again or go back to
// the ready state once the fire animation has played through, and a few
// single-action handlers arm a shot or clear fields. A shot is requested, not
// fired: the pending word makes the fire animation's shot event fire it, and
// the cooldown spaces the shots.
#include "actors/actor_record.h"
#include "actors/actors.h"
#include "actors/character_record.h"
#include "audio/audio.h"
#include "characters/characters.h"
#include "characters/weapon_control.h"
#include "kernel/calls.h"
#include "level_flow/sequence.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u32;
using kalvo::write_u8;
using kernel::arg;
using kernel::call;
namespace ch = character;
namespace bh = behaviour;
using namespace weapon_control;

constexpr uint32_t k_weapon_table = 0x800ACE90;
constexpr uint32_t k_last_weapon = 8;
constexpr uint32_t w_flags = 0x10, w_interval = 0x14;
constexpr uint32_t k_repeats = 0x4;
constexpr uint32_t k_char_state_table = 0x800ADC38, k_char_state_row = 24, k_rest_state = 0x14;

constexpr uint32_t k_held = 0xB0C, k_pressed = ch::pressed_actions;
constexpr uint32_t k_fire = 0x2000, k_modes = 0xF00;
constexpr uint32_t k_alternate = ch::word_bb0;
constexpr uint32_t k_owner = 0x1CC;
constexpr uint32_t k_requests_held = 0x20000;  // actor flags: animation requests held off

constexpr uint32_t k_cooldown = 0x160;  // behaviour f32
constexpr uint32_t k_cleared_184 = 0x184;
constexpr uint32_t k_window = 0x2EC;  // actor word: the frames of state 7 in which it is 1
constexpr uint32_t k_owner_c0c = 0xC0C, k_owner_c10 = 0xC10, k_owner_c14 = 0xC14;

constexpr uint32_t k_sound_mode_on = 20236, k_sound_mode_off = 20536;
constexpr uint32_t k_sound_alternate = 408;
constexpr uint32_t k_sound_leave_7 = 808, k_sound_enter_7 = 602;
constexpr int32_t k_alternate_need = 3;

constexpr uint32_t k_arm_shot = 0x800A7E5C;
constexpr uint32_t k_window_first = 0x800A7E24, k_window_last = 0x800A7E28;

// The weapon record of the owner's current weapon, 0 outside 0..8.
uint32_t current_record(uint8_t* rdram, uint32_t owner) {
    const int16_t w = read_s16(rdram, owner + ch::weapon);
    if (w < 0 || static_cast<uint32_t>(w) > k_last_weapon) return 0;
    return read_u32(rdram, k_weapon_table + 4 * static_cast<uint32_t>(w));
}

// End of fire with a cooldown: again into `next` (restarted and armed by
// `constant`) while the gate is open, fire held and the weapon repeats; else
// back to the ready state. Nothing before the first play-through.
void end_with_cooldown(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, uint32_t owner, int32_t next,
                       uint32_t constant) {
    if (!ended(rdram, b)) return;
    if (gate_open(rdram, ctx, b, owner) && fire_held(rdram, owner) && repeats(rdram, owner)) {
        write_u8(rdram, b + bh::play_count, 0);
        restart(rdram, b);
        enter(rdram, ctx, a, b, next);
        arm(rdram, b, owner, constant);
    } else {
        enter(rdram, ctx, a, b, 2);
    }
}

// End of fire without a cooldown: the fire state's own on-enter handler arms.
// Returns the state entered, -1 before the first play-through.
int32_t end_without_cooldown(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, uint32_t owner, int32_t s) {
    if (!ended(rdram, b)) return -1;
    const bool again = repeats(rdram, owner) && ammo(rdram, ctx, owner) != 0 && fire_held(rdram, owner) &&
                       !timer1_armed(rdram, ctx, owner);
    const int32_t next = again ? s : 2;
    enter(rdram, ctx, a, b, next);
    return next;
}

int32_t alternate_or_4(uint8_t* rdram, uint32_t owner, int32_t alternate_state) {
    return alternate(rdram, owner) ? alternate_state : 4;
}

void clear_alternate_below(uint8_t* rdram, kalvo_context* ctx, uint32_t owner, int32_t need) {
    if (ammo(rdram, ctx, owner) < need) set_alternate(rdram, owner, false);
}

// The ready check of 4-or-2: 1 when a state was entered, 0 when the gate is
// open and nothing changed, -1 when the gate is shut.
int32_t ready_4_or_2(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, uint32_t owner) {
    if (!gate_open(rdram, ctx, b, owner)) return -1;
    const int32_t next = fire_held(rdram, owner) && !mode_held(rdram, owner) ? 4 : 2;
    if (next == state_of(rdram, b)) return 0;
    restart(rdram, b);
    enter(rdram, ctx, a, b, next);
    return 1;
}

// The ready check outside the level flow's camera window: fire into 4.
bool ready_outside_window(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, uint32_t owner) {
    if (call(levelflow_in_window, rdram, ctx, {}) != 0 || !gate_open(rdram, ctx, b, owner) || !fire_held(rdram, owner))
        return false;
    restart(rdram, b);
    enter(rdram, ctx, a, b, 4);
    return true;
}

// The ready check with a mode toggle: a toggle flips the alternate mode and
// starts nothing; held fire starts 7 in the alternate mode (with `sound_7`
// when not 0), else 4. True when a fire started.
bool ready_toggle(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, uint32_t owner, uint32_t sound_7) {
    if (!gate_open(rdram, ctx, b, owner)) return false;
    if (mode_pressed(rdram, owner)) {
        set_alternate(rdram, owner, !alternate(rdram, owner));
        return false;
    }
    if (!fire_held(rdram, owner)) return false;
    const int32_t next = alternate_or_4(rdram, owner, 7);
    restart(rdram, b);
    enter(rdram, ctx, a, b, next);
    if (next == 7 && sound_7 != 0) play_flat(rdram, ctx, sound_7);
    return true;
}

// The ready check whose alternate mode needs 3 rounds: a toggle with less is
// ignored, and the alternate fire only starts with 3 or more.
bool ready_alternate_needs_3(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, uint32_t owner) {
    if (!gate_open(rdram, ctx, b, owner)) return false;
    const bool enough = ammo(rdram, ctx, owner) >= k_alternate_need;
    if (mode_pressed(rdram, owner) && enough) {
        set_alternate(rdram, owner, !alternate(rdram, owner));
        return false;
    }
    if (!fire_held(rdram, owner)) return false;
    const int32_t next = alternate(rdram, owner) && enough ? 7 : 4;
    restart(rdram, b);
    enter(rdram, ctx, a, b, next);
    return true;
}
}  // namespace

namespace weapon_control {

uint32_t owner_of(uint8_t* rdram, uint32_t actor) {
    const uint32_t owner = read_u32(rdram, actor + k_owner);
    return owner != 0 && actor != owner + ch::third_person ? owner : 0;
}

int32_t ammo(uint8_t* rdram, kalvo_context* ctx, uint32_t owner) {
    const uint32_t w = static_cast<uint32_t>(static_cast<int32_t>(read_s16(rdram, owner + ch::weapon)));
    return static_cast<int32_t>(call(player_weapon_ammo, rdram, ctx, {owner, w}));
}

bool timer1_armed(uint8_t* rdram, kalvo_context* ctx, uint32_t owner) {
    return call(actor_timer1_armed, rdram, ctx, {owner}) != 0;
}

bool gate_open(uint8_t* rdram, kalvo_context* ctx, uint32_t behaviour, uint32_t owner) {
    return read_f32(rdram, behaviour + k_cooldown) <= 0.0f && ammo(rdram, ctx, owner) != 0 &&
           !timer1_armed(rdram, ctx, owner);
}

bool fire_held(uint8_t* rdram, uint32_t owner) { return (read_u32(rdram, owner + k_held) & k_fire) != 0; }
bool mode_held(uint8_t* rdram, uint32_t owner) { return (read_u32(rdram, owner + k_held) & k_modes) != 0; }
bool mode_pressed(uint8_t* rdram, uint32_t owner) { return (read_u32(rdram, owner + k_pressed) & k_modes) != 0; }
bool alternate(uint8_t* rdram, uint32_t owner) { return read_u32(rdram, owner + k_alternate) != 0; }
void set_alternate(uint8_t* rdram, uint32_t owner, bool on) { write_u32(rdram, owner + k_alternate, on ? 1 : 0); }

bool repeats(uint8_t* rdram, uint32_t owner) {
    const uint32_t record = current_record(rdram, owner);
    return record != 0 && (read_u32(rdram, record + w_flags) & k_repeats) != 0;
}

bool ended(uint8_t* rdram, uint32_t behaviour) { return read_u8(rdram, behaviour + bh::play_count) != 0; }
int8_t state_of(uint8_t* rdram, uint32_t behaviour) { return kalvo::read_s8(rdram, behaviour + bh::state); }
void restart(uint8_t* rdram, uint32_t behaviour) { write_u8(rdram, behaviour + bh::entered_state, 0xFF); }

void enter(uint8_t* rdram, kalvo_context* ctx, uint32_t actor, uint32_t behaviour, int32_t state) {
    call(actor_set_state, rdram, ctx, {actor, behaviour, static_cast<uint32_t>(state)});
}

void arm(uint8_t* rdram, uint32_t behaviour, uint32_t owner, uint32_t constant) {
    const uint32_t record = current_record(rdram, owner);
    if (record == 0) return;
    write_f32(rdram, behaviour + k_cooldown, read_f32(rdram, record + w_interval) * read_f32(rdram, constant));
    write_u32(rdram, owner + ch::pending_shot, 1);
}

void rest(uint8_t* rdram, kalvo_context* ctx, uint32_t actor, uint32_t behaviour, uint32_t owner) {
    if ((read_u32(rdram, actor + actor::flags) & k_requests_held) != 0) return;
    const uint32_t row = k_char_state_table +
                         k_char_state_row * static_cast<uint32_t>(static_cast<int32_t>(read_s16(rdram, owner + ch::state)));
    enter(rdram, ctx, actor, behaviour, read_s16(rdram, row + k_rest_state));
}

void play_flat(uint8_t* rdram, kalvo_context* ctx, uint32_t sound) { call(snd_play_flat, rdram, ctx, {sound, 0}); }

}  // namespace weapon_control

// func_0022372C 0x0022372C  a0=weapon actor a1=behaviour: end of fire, again into 4
void func_0022372C(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1), owner = owner_of(rdram, a);
    if (owner != 0) end_with_cooldown(rdram, ctx, a, b, owner, 4, 0x800A7E1C);
}

// func_00223874 0x00223874  a0=weapon actor a1=behaviour: end of fire, again into 7 or 4
void func_00223874(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1), owner = owner_of(rdram, a);
    if (owner != 0) end_with_cooldown(rdram, ctx, a, b, owner, alternate_or_4(rdram, owner, 7), 0x800A7E20);
}

// func_002239D8 0x002239D8  a0=weapon actor a1=behaviour: ready with a mode toggle
void func_002239D8(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1), owner = owner_of(rdram, a);
    if (owner != 0 && !ready_toggle(rdram, ctx, a, b, owner, 0)) rest(rdram, ctx, a, b, owner);
}

// func_00223B30 0x00223B30  a0=weapon actor a1=behaviour: end of fire, again into 7 or
// 4; the window flag marks the frames of state 7 between two constants, and
// state 7 sounds as it is entered from an end of fire and as it is left.
void func_00223B30(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1), owner = owner_of(rdram, a);
    if (owner == 0) return;
    write_u32(rdram, a + k_window, 0);
    const int8_t state = state_of(rdram, b);
    if (state == 7) {
        const float n =
            static_cast<float>(kalvo::checked_convert<int32_t>(read_f32(rdram, a + actor::current_anim)));
        if (read_f32(rdram, k_window_first) <= n && n <= read_f32(rdram, k_window_last))
            write_u32(rdram, a + k_window, 1);
    }
    if (!ended(rdram, b)) return;
    int32_t next = 2;
    if (gate_open(rdram, ctx, b, owner) && fire_held(rdram, owner) && repeats(rdram, owner)) {
        write_u8(rdram, b + bh::play_count, 0);
        restart(rdram, b);
        if (alternate(rdram, owner)) {
            next = 7;
            play_flat(rdram, ctx, k_sound_enter_7);
        } else {
            next = 4;
        }
    }
    if (state == 7 && next != 7) play_flat(rdram, ctx, k_sound_leave_7);
    enter(rdram, ctx, a, b, next);
    if (next == 4 || next == 7) arm(rdram, b, owner, 0x800A7E2C);
}

// func_00223D3C 0x00223D3C  a0=weapon actor a1=behaviour: ready with a mode toggle,
// the alternate fire with its sound; the window flag is cleared every frame
void func_00223D3C(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1), owner = owner_of(rdram, a);
    if (owner == 0) return;
    write_u32(rdram, a + k_window, 0);
    if (!ready_toggle(rdram, ctx, a, b, owner, k_sound_alternate)) rest(rdram, ctx, a, b, owner);
}

// func_00223EA8 0x00223EA8  a0=weapon actor a1=behaviour: end of fire, again into 7 or
// 4; the alternate mode goes off below 3 rounds
void func_00223EA8(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1), owner = owner_of(rdram, a);
    if (owner == 0) return;
    clear_alternate_below(rdram, ctx, owner, k_alternate_need);
    end_with_cooldown(rdram, ctx, a, b, owner, alternate_or_4(rdram, owner, 7), 0x800A7E30);
}

// func_00224038 0x00224038  a0=weapon actor a1=behaviour: ready whose alternate mode
// needs 3 rounds, switched off below that every frame
void func_00224038(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1), owner = owner_of(rdram, a);
    if (owner == 0) return;
    clear_alternate_below(rdram, ctx, owner, k_alternate_need);
    if (!ready_alternate_needs_3(rdram, ctx, a, b, owner)) rest(rdram, ctx, a, b, owner);
}

// func_00224598 0x00224598  a0=weapon actor a1=behaviour: end of fire, again into 4
void func_00224598(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1), owner = owner_of(rdram, a);
    if (owner != 0) end_with_cooldown(rdram, ctx, a, b, owner, 4, 0x800A7E38);
}

// func_002246F0 0x002246F0  a0=weapon actor a1=behaviour: ready; 4 while fire alone is
// held, else back to 2, each restarted; rests while the gate is shut
void func_002246F0(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1), owner = owner_of(rdram, a);
    if (owner != 0 && ready_4_or_2(rdram, ctx, a, b, owner) < 0) rest(rdram, ctx, a, b, owner);
}

// func_00224F0C 0x00224F0C  a0=weapon actor a1=behaviour: end of fire, again into 5 or 4
void func_00224F0C(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1), owner = owner_of(rdram, a);
    if (owner != 0) end_with_cooldown(rdram, ctx, a, b, owner, alternate_or_4(rdram, owner, 5), 0x800A7E48);
}

// weapon_mode_try_fire 0x00225074  a0=weapon actor a1=behaviour -> v0=1 when it entered a state
// A toggle switches the mode through state 7 at once (its animation is not
// restarted) with the sound of the new mode.
void weapon_mode_try_fire(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1), owner = owner_of(rdram, a);
    if (owner == 0 || !gate_open(rdram, ctx, b, owner)) return kalvo::set_result_u32(ctx, 0);
    if (mode_pressed(rdram, owner)) {
        const bool on = !alternate(rdram, owner);
        set_alternate(rdram, owner, on);
        enter(rdram, ctx, a, b, 7);
        play_flat(rdram, ctx, on ? k_sound_mode_on : k_sound_mode_off);
        return kalvo::set_result_u32(ctx, 1);
    }
    if (!fire_held(rdram, owner)) return kalvo::set_result_u32(ctx, 0);
    restart(rdram, b);
    enter(rdram, ctx, a, b, alternate_or_4(rdram, owner, 5));
    kalvo::set_result_u32(ctx, 1);
}

// func_00225CF0 0x00225CF0  a0=weapon actor a1=behaviour: end of fire, 4 again or 2
void func_00225CF0(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1), owner = owner_of(rdram, a);
    if (owner != 0) end_without_cooldown(rdram, ctx, a, b, owner, 4);
}

// func_00225DC0 0x00225DC0  a0=weapon actor a1=behaviour -> v0=1 when the fire started
// outside the level flow's camera window
void func_00225DC0(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1), owner = owner_of(rdram, a);
    kalvo::set_result_u32(ctx, owner != 0 && ready_outside_window(rdram, ctx, a, b, owner) ? 1 : 0);
}

// func_00225E7C 0x00225E7C  a0=weapon actor a1=behaviour: ready outside the level
// flow's camera window; rests otherwise
void func_00225E7C(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1), owner = owner_of(rdram, a);
    if (owner != 0 && !ready_outside_window(rdram, ctx, a, b, owner)) rest(rdram, ctx, a, b, owner);
}

// weapon_arm_shot 0x00225F90  a0=weapon actor a1=behaviour: the fire state's shot armed
void weapon_arm_shot(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1), owner = owner_of(rdram, a);
    if (owner != 0) arm(rdram, b, owner, k_arm_shot);
}

// func_00225FD8 0x00225FD8  a0=weapon actor a1=behaviour: end of fire, 7 or 4 again or 2
void func_00225FD8(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1), owner = owner_of(rdram, a);
    if (owner != 0) end_without_cooldown(rdram, ctx, a, b, owner, alternate_or_4(rdram, owner, 7));
}

// func_002260A4 0x002260A4  a0=weapon actor a1=behaviour -> v0=1 when the fire started
void func_002260A4(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1), owner = owner_of(rdram, a);
    kalvo::set_result_u32(ctx, owner != 0 && ready_toggle(rdram, ctx, a, b, owner, 0) ? 1 : 0);
}

// func_0022627C 0x0022627C  a0=weapon actor a1=behaviour: behaviour +0x184 cleared
// (the empty weapon hook the game calls first has no effect and is not called)
void func_0022627C(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    if (owner_of(rdram, a) != 0) write_u32(rdram, b + k_cleared_184, 0);
}

// func_002262BC 0x002262BC  a0=weapon actor a1=behaviour -> v0=1 when the fire started;
// the alternate fire with its sound
void func_002262BC(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1), owner = owner_of(rdram, a);
    kalvo::set_result_u32(ctx, owner != 0 && ready_toggle(rdram, ctx, a, b, owner, k_sound_alternate) ? 1 : 0);
}

// func_002263D8 0x002263D8  a0=weapon actor a1=behaviour: end of fire, 7 or 4 again or
// 2; the alternate mode goes off below 3 rounds
void func_002263D8(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1), owner = owner_of(rdram, a);
    if (owner == 0) return;
    clear_alternate_below(rdram, ctx, owner, k_alternate_need);
    end_without_cooldown(rdram, ctx, a, b, owner, alternate_or_4(rdram, owner, 7));
}

// func_002264B8 0x002264B8  a0=weapon actor a1=behaviour -> v0=1 when the fire started;
// the alternate mode needs 3 rounds
void func_002264B8(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1), owner = owner_of(rdram, a);
    kalvo::set_result_u32(ctx, owner != 0 && ready_alternate_needs_3(rdram, ctx, a, b, owner) ? 1 : 0);
}

// func_00226A2C 0x00226A2C  a0=weapon actor a1=behaviour: the owner's words +0xC10,
// +0xC14 and +0xC0C cleared (after the empty weapon hook, not called)
void func_00226A2C(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t owner = owner_of(rdram, arg(ctx, 0));
    if (owner == 0) return;
    write_u32(rdram, owner + k_owner_c10, 0);
    write_u32(rdram, owner + k_owner_c14, 0);
    write_u32(rdram, owner + k_owner_c0c, 0);
}

// func_00226A6C 0x00226A6C  a0=weapon actor a1=behaviour -> v0=1 when it entered 4 or 2
void func_00226A6C(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1), owner = owner_of(rdram, a);
    kalvo::set_result_u32(ctx, owner != 0 && ready_4_or_2(rdram, ctx, a, b, owner) > 0 ? 1 : 0);
}

// func_00226EA0 0x00226EA0  a0=weapon actor a1=behaviour: end of fire, 7 or 4 again or
// 2; the alternate fire sounds as it is entered
void func_00226EA0(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1), owner = owner_of(rdram, a);
    if (owner != 0 && end_without_cooldown(rdram, ctx, a, b, owner, alternate_or_4(rdram, owner, 7)) == 7)
        play_flat(rdram, ctx, k_sound_mode_on);
}

// func_00226FC8 0x00226FC8  a0=weapon actor a1=behaviour: weapon_mode_try_fire, resting
// when it entered nothing
void func_00226FC8(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1), owner = owner_of(rdram, a);
    if (owner == 0) return;
    if (call(weapon_mode_try_fire, rdram, ctx, {a, b}) == 0) rest(rdram, ctx, a, b, owner);
}

// func_00227058 0x00227058  a0=weapon actor a1=behaviour: a held fire is released
// into state 5 once the fire action is let go
void func_00227058(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1), owner = owner_of(rdram, a);
    if (owner != 0 && !fire_held(rdram, owner)) enter(rdram, ctx, a, b, 5);
}

}  // namespace game

// The three weapons with handlers of their own: the burst weapon (continuous
// fire with a loop sound, or counted bursts of four stages in state 5 and a
// last one in state 7), the charge weapon (three charge modes that need more
// ammunition each, a new one picked by the clock through state 11, and a
// periodic hum), and the timed weapon, whose ammunition drains with the console
// time spent in its continuous fire and which takes itself away on request.
#include "actors/actor_record.h"
#include "actors/actors.h"
#include "actors/character_record.h"
#include "audio/audio.h"
#include "characters/characters.h"
#include "characters/weapon_control.h"
#include "kernel/calls.h"
#include "os/entry_points.h"
#include "sdk/sdk.h"
#include "world/objects/objects.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u16;
using kalvo::write_u32;
using kalvo::write_u8;
using kernel::arg;
using kernel::call;
namespace ch = character;
namespace bh = behaviour;
using namespace weapon_control;

constexpr uint32_t k_frame_time_factor = 0x800AB698;
constexpr uint32_t k_cooldown = 0x160;  // behaviour f32

// Burst weapon.
constexpr uint32_t k_burst_counter = 0x2E4;  // actor s32: burst stages played
constexpr uint32_t k_burst_cleared = 0x17C;  // behaviour word
constexpr int32_t k_burst_need = 10, k_burst_stages = 5;
constexpr uint32_t k_loop_sound = 419;
constexpr uint32_t k_burst_arm = 0x800A7E34;

// Charge weapon. The view model's variant is its active mode and the variant
// shown next the selected mode: the same words, from the actor and from its
// behaviour record. A mode chosen in state 11 becomes active as the next fire
// animation ends.
constexpr uint32_t k_shown_variant = 0x2DC, k_next_variant = 0x2E0;  // actor words
constexpr uint32_t k_active_mode = 0x174, k_selected_mode = 0x178;  // behaviour words
static_assert(actor::behaviour + k_active_mode == k_shown_variant &&
              actor::behaviour + k_selected_mode == k_next_variant);
constexpr int32_t k_mode_change_state = 11;
constexpr uint32_t k_sound_mode_change = 806;
constexpr uint32_t k_charge_arm = 0x800A7E40;
constexpr uint32_t k_hum_count = 0x35C, k_hum_timer = 0x360;  // actor u16, f32
constexpr uint32_t k_hum_runs = 0x100000;                     // actor flags
constexpr uint16_t k_hum_intervals = 5;
constexpr uint32_t k_sound_hum = 805;

// Timed weapon.
constexpr uint32_t k_removal_request = 0x1B4;  // behaviour word
constexpr uint32_t k_timed_weapon = 7;
constexpr uint32_t k_stamp = ch::word_15b8;  // 64-bit console time, high word first
constexpr uint32_t k_elapsed_scale = 0x800A7E4C, k_drain_interval = 0x800A7E54, k_timed_arm = 0x800A7E50;

int32_t burst_counter(uint8_t* rdram, uint32_t a) { return read_s32(rdram, a + k_burst_counter); }
void set_burst_counter(uint8_t* rdram, uint32_t a, int32_t v) {
    write_u32(rdram, a + k_burst_counter, static_cast<uint32_t>(v));
}
// The counter's next stage is the last: counted wide, so no counter overflows.
bool last_stage_next(uint8_t* rdram, uint32_t a) {
    return static_cast<int64_t>(burst_counter(rdram, a)) + 1 >= k_burst_stages;
}

void clear_alternate_below_burst(uint8_t* rdram, kalvo_context* ctx, uint32_t owner) {
    if (ammo(rdram, ctx, owner) < k_burst_need) set_alternate(rdram, owner, false);
}

void start_loop_sound(uint8_t* rdram, kalvo_context* ctx, uint32_t owner) {
    call(player_play_attached_sound, rdram, ctx, {owner, k_loop_sound});
}
void stop_loop_sound(uint8_t* rdram, kalvo_context* ctx, uint32_t owner) {
    call(player_end_attached_sound, rdram, ctx, {owner});
}

// Ammunition each charge mode needs; a mode out of 0..2 is never met.
bool mode_met(int32_t rounds, int32_t mode) {
    switch (mode) {
    case 0: return rounds >= 1;
    case 1: return rounds >= 20;
    case 2: return rounds >= 25;
    default: return false;
    }
}
int32_t active_mode(uint8_t* rdram, uint32_t b) { return read_s32(rdram, b + k_active_mode); }
int32_t fire_state_of(int32_t mode) { return mode == 1 ? 9 : mode == 2 ? 10 : 8; }

// The hum: every interval of `constant` frames counts one, and every sixth
// plays the hum sound.
void hum(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t constant) {
    if ((read_u32(rdram, a + actor::flags) & k_hum_runs) == 0) return;
    float t = read_f32(rdram, a + k_hum_timer);
    if (t < 0.0f) t = 0.0f;
    t += read_f32(rdram, k_frame_time_factor);
    if (t > read_f32(rdram, constant)) {
        uint16_t count = static_cast<uint16_t>(read_u16(rdram, a + k_hum_count) + 1);
        t = 0.0f;
        if (count > k_hum_intervals) {
            count = 0;
            play_flat(rdram, ctx, k_sound_hum);
        }
        write_u16(rdram, a + k_hum_count, count);
    }
    write_f32(rdram, a + k_hum_timer, t);
}

uint64_t console_time(uint8_t* rdram, kalvo_context* ctx) {
    vornic::osGetTime_kalvo(rdram, ctx);
    return kalvo::result_u64(ctx);
}

// A new charge mode by the ammunition: from 25 rounds any of the three but the
// selected one, from 20 mode 0 or 1, below that mode 0; both chosen by the
// clock. A new mode plays the change through state 11. 1 when it entered it.
uint32_t change_mode(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, uint32_t owner) {
    const int32_t rounds = ammo(rdram, ctx, owner);
    const int32_t selected = read_s32(rdram, b + k_selected_mode);
    int32_t n = 0;
    if (rounds >= 25) {
        const uint64_t now = console_time(rdram, ctx);
        call(__umoddi3, rdram, ctx, {static_cast<uint32_t>(now >> 32), static_cast<uint32_t>(now), 0, 3});
        n = static_cast<int32_t>(kalvo::result_u64(ctx));
        if (n == selected) n = (n + 1) % 3;
    } else if (rounds >= 20) {
        n = static_cast<int32_t>(console_time(rdram, ctx) & 1);
        if (n == selected) n = static_cast<int32_t>((static_cast<uint32_t>(selected) + 1) & 1);
    }
    if (n == selected) return 0;
    write_u32(rdram, b + k_selected_mode, static_cast<uint32_t>(n));
    play_flat(rdram, ctx, k_sound_mode_change);
    restart(rdram, b);
    enter(rdram, ctx, a, b, k_mode_change_state);
    return 1;
}

void take_away_timed_weapon(uint8_t* rdram, kalvo_context* ctx, uint32_t owner) {
    call(player_remove_weapon, rdram, ctx, {owner, k_timed_weapon, 1});
}

void stamp(uint8_t* rdram, uint32_t owner, uint64_t now) { kalvo::write_u64(rdram, owner + k_stamp, now); }

// The continuous fire's drain: one round per interval of elapsed time, never
// below 0; the stamp moves only when something was drained, so shorter frames
// add up. An emptied weapon asks for the next one first.
void drain(uint8_t* rdram, kalvo_context* ctx, uint32_t owner, float elapsed, uint64_t now) {
    const float interval = read_f32(rdram, k_drain_interval);
    int32_t rounds = ammo(rdram, ctx, owner);
    if (!(elapsed >= interval) || rounds <= 0) return;
    while (elapsed >= interval && rounds > 0) {
        elapsed -= interval;
        --rounds;
    }
    const uint32_t w = static_cast<uint32_t>(static_cast<int32_t>(kalvo::read_s16(rdram, owner + ch::weapon)));
    const int32_t slot = static_cast<int32_t>(call(weapon_ammo_slot, rdram, ctx, {0, w}));
    if (rounds == 0) call(player_cycle_weapon, rdram, ctx, {owner, owner + actor::behaviour, 1});
    if (slot >= 0)
        kernel::write_s16(rdram, owner + ch::ammo + 2 * static_cast<uint32_t>(slot), static_cast<int16_t>(rounds));
    stamp(rdram, owner, now);
}
}  // namespace

// func_002241E4 0x002241E4  a0=weapon actor a1=behaviour: the burst weapon's end of
// fire: the next burst stage, the continuous fire with its loop sound, or 2
void func_002241E4(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1), owner = owner_of(rdram, a);
    if (owner == 0) return;
    clear_alternate_below_burst(rdram, ctx, owner);
    if (ended(rdram, b)) {
        const int8_t state = state_of(rdram, b);
        if (burst_counter(rdram, a) > 4 || state == 7) set_burst_counter(rdram, a, 0);
        if (state == 5) set_burst_counter(rdram, a, burst_counter(rdram, a) + 1);
        int32_t next = 2;
        if (gate_open(rdram, ctx, b, owner) && fire_held(rdram, owner) && repeats(rdram, owner)) {
            write_u8(rdram, b + bh::play_count, 0);
            restart(rdram, b);
            if (alternate(rdram, owner)) {
                if (ammo(rdram, ctx, owner) >= k_burst_need) next = last_stage_next(rdram, a) ? 7 : 5;
            } else {
                write_u32(rdram, b + k_burst_cleared, 0);
                next = 4;
                if (read_u32(rdram, owner + ch::attached_sound) == 0) start_loop_sound(rdram, ctx, owner);
            }
        }
        if (next != 4) stop_loop_sound(rdram, ctx, owner);
        enter(rdram, ctx, a, b, next);
        if (next == 4 || next == 7) arm(rdram, b, owner, k_burst_arm);
    }
    // The continuous fire shoots at every shot event of its animation.
    if (state_of(rdram, b) == 4) write_u32(rdram, owner + ch::pending_shot, 1);
}

// weapon_burst_try_fire 0x00224424  a0=weapon actor a1=behaviour -> v0=1 when it entered a state
// The alternate mode needs 10 rounds: with less a toggle is ignored and no
// burst starts. A counter at its last stage starts state 7 at once.
void weapon_burst_try_fire(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1), owner = owner_of(rdram, a);
    if (owner == 0 || !gate_open(rdram, ctx, b, owner)) return kalvo::set_result_u32(ctx, 0);
    const bool low = ammo(rdram, ctx, owner) < k_burst_need;
    if (mode_pressed(rdram, owner) && !low) {
        set_alternate(rdram, owner, !alternate(rdram, owner));
        return kalvo::set_result_u32(ctx, 0);
    }
    if (!fire_held(rdram, owner)) return kalvo::set_result_u32(ctx, 0);
    int32_t next = 4;
    if (alternate(rdram, owner)) {
        if (low) return kalvo::set_result_u32(ctx, 0);
        next = 5;
        if (last_stage_next(rdram, a)) {
            next = 7;
            set_burst_counter(rdram, a, 0);
        }
    } else {
        write_u32(rdram, b + k_burst_cleared, 0);
        start_loop_sound(rdram, ctx, owner);
    }
    restart(rdram, b);
    enter(rdram, ctx, a, b, next);
    kalvo::set_result_u32(ctx, 1);
}

// func_00224818 0x00224818  a0=weapon actor a1=behaviour: the charge weapon's end of
// fire with a cooldown: the next variant shows, then the fire of the active
// mode again or 2
void func_00224818(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1), owner = owner_of(rdram, a);
    if (owner == 0) return;
    hum(rdram, ctx, a, 0x800A7E3C);
    if (!ended(rdram, b)) return;
    write_u32(rdram, a + k_shown_variant, read_u32(rdram, a + k_next_variant));
    const int32_t rounds = ammo(rdram, ctx, owner);
    if (rounds != 0 && !timer1_armed(rdram, ctx, owner) && read_f32(rdram, b + k_cooldown) <= 0.0f &&
        fire_held(rdram, owner) && mode_met(rounds, active_mode(rdram, b)) && repeats(rdram, owner)) {
        restart(rdram, b);
        write_u8(rdram, b + bh::play_count, 0);
        enter(rdram, ctx, a, b, fire_state_of(active_mode(rdram, b)));
        arm(rdram, b, owner, k_charge_arm);
    } else {
        enter(rdram, ctx, a, b, 2);
    }
}

// func_00224A80 0x00224A80  a0=weapon actor a1=behaviour: the charge weapon's end of
// fire: the fire of the active mode again (not restarted, not armed) or 2
void func_00224A80(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1), owner = owner_of(rdram, a);
    if (owner == 0) return;
    hum(rdram, ctx, a, 0x800A7E44);
    if (!ended(rdram, b)) return;
    int32_t next = 2;
    if (repeats(rdram, owner)) {
        const int32_t rounds = ammo(rdram, ctx, owner);
        if (rounds != 0 && !timer1_armed(rdram, ctx, owner) && fire_held(rdram, owner) &&
            mode_met(rounds, active_mode(rdram, b)))
            next = fire_state_of(active_mode(rdram, b));
    }
    enter(rdram, ctx, a, b, next);
}

// weapon_charge_try_fire 0x00224C74  a0=weapon actor a1=behaviour -> v0=1 when it entered a state
// A held mode action, or ammunition short of the active mode, changes the mode
// instead of firing.
void weapon_charge_try_fire(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1), owner = owner_of(rdram, a);
    if (owner == 0 || !gate_open(rdram, ctx, b, owner)) return kalvo::set_result_u32(ctx, 0);
    if (mode_held(rdram, owner) || !mode_met(ammo(rdram, ctx, owner), active_mode(rdram, b)))
        return kalvo::set_result_u32(ctx, change_mode(rdram, ctx, a, b, owner));
    if (!fire_held(rdram, owner)) return kalvo::set_result_u32(ctx, 0);
    if (!mode_met(ammo(rdram, ctx, owner), active_mode(rdram, b)))
        return kalvo::set_result_u32(ctx, change_mode(rdram, ctx, a, b, owner));
    restart(rdram, b);
    enter(rdram, ctx, a, b, fire_state_of(active_mode(rdram, b)));
    kalvo::set_result_u32(ctx, 1);
}

// func_002252B0 0x002252B0  a0=weapon actor a1=behaviour: the timed weapon's end of
// fire, and every frame of its continuous fire (state 5) the drain by the time
// since the stamp
void func_002252B0(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1), owner = owner_of(rdram, a);
    if (owner == 0) return;
    const uint64_t now = console_time(rdram, ctx);
    const float elapsed = objects::micros_since(rdram, ctx, now, owner + k_stamp) * read_f32(rdram, k_elapsed_scale);
    if (read_u32(rdram, b + k_removal_request) != 0) return take_away_timed_weapon(rdram, ctx, owner);
    if (ended(rdram, b)) {
        const int8_t state = state_of(rdram, b);
        if (state == 7) {
            for (uint32_t held_actor : {ch::weapon_actor, ch::third_person}) {
                const uint32_t flags = owner + held_actor + actor::flags;
                write_u32(rdram, flags, read_u32(rdram, flags) & ~k_hum_runs);
            }
            return;
        }
        const bool open = gate_open(rdram, ctx, b, owner) && fire_held(rdram, owner);
        if (open && repeats(rdram, owner)) {
            write_u8(rdram, b + bh::play_count, 0);
            restart(rdram, b);
            int32_t next = 0;
            if (alternate(rdram, owner))
                next = state == 2 || state == 6 ? 7 : 6;
            else
                next = state == 4 ? 5 : 4;
            enter(rdram, ctx, a, b, next);
            arm(rdram, b, owner, k_timed_arm);
        } else if (open) {
            enter(rdram, ctx, a, b, 2);
        } else {
            enter(rdram, ctx, a, b, state == 4 || state == 5 ? 6 : 2);
        }
    }
    if (state_of(rdram, b) != 5) return;
    write_u32(rdram, owner + ch::pending_shot, 1);
    drain(rdram, ctx, owner, elapsed, now);
}

// func_002256AC 0x002256AC  a0=weapon actor a1=behaviour: the timed weapon's ready
// state; the fire start stamps the console time
void func_002256AC(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1), owner = owner_of(rdram, a);
    if (owner == 0) return;
    if (read_u32(rdram, b + k_removal_request) != 0) return take_away_timed_weapon(rdram, ctx, owner);
    if (gate_open(rdram, ctx, b, owner)) {
        if (mode_pressed(rdram, owner)) {
            set_alternate(rdram, owner, !alternate(rdram, owner));
        } else if (fire_held(rdram, owner)) {
            restart(rdram, b);
            enter(rdram, ctx, a, b, alternate(rdram, owner) ? 7 : 4);
            stamp(rdram, owner, console_time(rdram, ctx));
            return;
        }
    }
    rest(rdram, ctx, a, b, owner);
}

// func_002266FC 0x002266FC  a0=weapon actor a1=behaviour: the burst weapon's end of
// fire without a cooldown (the counter is left as it is)
void func_002266FC(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1), owner = owner_of(rdram, a);
    if (owner == 0) return;
    clear_alternate_below_burst(rdram, ctx, owner);
    if (!ended(rdram, b)) return;
    int32_t next = 2;
    if (repeats(rdram, owner) && ammo(rdram, ctx, owner) != 0 && !timer1_armed(rdram, ctx, owner) &&
        fire_held(rdram, owner)) {
        write_u8(rdram, b + bh::play_count, 0);
        restart(rdram, b);
        if (alternate(rdram, owner)) {
            next = last_stage_next(rdram, a) ? 7 : 5;
        } else {
            start_loop_sound(rdram, ctx, owner);
            next = 4;
            write_u32(rdram, b + k_burst_cleared, 0);
        }
    }
    enter(rdram, ctx, a, b, next);
}

// func_00226840 0x00226840  a0=weapon actor a1=behaviour: the burst weapon's loop
// sound stops in every state but the continuous fire (the empty weapon hook the
// game calls first has no effect and is not called)
void func_00226840(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1), owner = owner_of(rdram, a);
    if (owner == 0) return;
    write_u32(rdram, b + k_burst_cleared, 0);
    if (state_of(rdram, b) != 4) stop_loop_sound(rdram, ctx, owner);
}

// func_0022689C 0x0022689C  a0=weapon actor a1=behaviour: the burst weapon's ready
// state; rests when weapon_burst_try_fire enters nothing
void func_0022689C(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1), owner = owner_of(rdram, a);
    if (owner == 0) return;
    clear_alternate_below_burst(rdram, ctx, owner);
    if (burst_counter(rdram, a) >= k_burst_stages) set_burst_counter(rdram, a, 0);
    if (call(weapon_burst_try_fire, rdram, ctx, {a, b}) == 0) rest(rdram, ctx, a, b, owner);
}

// weapon_charge_fire_state 0x00226B4C  a0=record with the active mode at +0x174
// -> v0 (and a1)=9 for mode 1, 10 for mode 2, else 8
void weapon_charge_fire_state(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t s = static_cast<uint32_t>(fire_state_of(active_mode(rdram, arg(ctx, 0))));
    ctx->r5 = kernel::sign_extend(s);
    kalvo::set_result_u32(ctx, s);
}

// weapon_charge_mode_ready 0x00226B94  a0=character a1=behaviour -> v0=1 when the
// ammunition meets the active mode's need
void weapon_charge_mode_ready(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0), b = arg(ctx, 1);
    kalvo::set_result_u32(ctx, mode_met(ammo(rdram, ctx, c), active_mode(rdram, b)) ? 1 : 0);
}

// weapon_hum_timer 0x00226C0C  a0=weapon actor
void weapon_hum_timer(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0);
    if (owner_of(rdram, a) != 0) hum(rdram, ctx, a, 0x800A7E60);
}

// func_00226CA4 0x00226CA4  a0=weapon actor a1=behaviour: the charge weapon's ready
// state; rests when weapon_charge_try_fire enters nothing
void func_00226CA4(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1), owner = owner_of(rdram, a);
    if (owner == 0) return;
    hum(rdram, ctx, a, 0x800A7E64);
    if (call(weapon_charge_try_fire, rdram, ctx, {a, b}) == 0) rest(rdram, ctx, a, b, owner);
}

}  // namespace game

// The weapon actor's per-state handlers that the weapons' state tables name by
// address: they turn the owner's fire and mode actions into weapon-actor states
// (ready, fire, end of fire, alternate mode) and request the shots; and the
// handlers of the burst, charge and timed weapons. All take a0 = the weapon
// actor and a1 = its behaviour record, and do nothing (a value-returning one
// returns 0) unless the actor has an owner and is not its third-person actor.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

namespace game {

// ---- weapon_control.cpp: fire control ------------------------------------------------
KALVO_FUNC void func_0022372C(uint8_t* rdram, kalvo_context* ctx);  // end of fire: 4, cooldown
KALVO_FUNC void func_00223874(uint8_t* rdram, kalvo_context* ctx);  // end of fire: 7 or 4, cooldown
KALVO_FUNC void func_002239D8(uint8_t* rdram, kalvo_context* ctx);  // ready: toggle, 7 or 4; rest
KALVO_FUNC void func_00223B30(uint8_t* rdram, kalvo_context* ctx);  // end of fire: 7 or 4, window, sounds
KALVO_FUNC void func_00223D3C(uint8_t* rdram, kalvo_context* ctx);  // ready: toggle, 7 (sound) or 4; rest
KALVO_FUNC void func_00223EA8(uint8_t* rdram, kalvo_context* ctx);  // end of fire: 7 or 4, alt needs 3
KALVO_FUNC void func_00224038(uint8_t* rdram, kalvo_context* ctx);  // ready: alt needs 3; rest
KALVO_FUNC void func_00224598(uint8_t* rdram, kalvo_context* ctx);  // end of fire: 4, cooldown
KALVO_FUNC void func_002246F0(uint8_t* rdram, kalvo_context* ctx);  // ready: 4 or 2; rest
KALVO_FUNC void func_00224F0C(uint8_t* rdram, kalvo_context* ctx);  // end of fire: 5 or 4, cooldown
KALVO_FUNC void weapon_mode_try_fire(uint8_t* rdram, kalvo_context* ctx);  // 0x00225074 -> v0
KALVO_FUNC void func_00225CF0(uint8_t* rdram, kalvo_context* ctx);  // end of fire: 4
KALVO_FUNC void func_00225DC0(uint8_t* rdram, kalvo_context* ctx);  // ready outside the window -> v0
KALVO_FUNC void func_00225E7C(uint8_t* rdram, kalvo_context* ctx);  // ready outside the window; rest
KALVO_FUNC void weapon_arm_shot(uint8_t* rdram, kalvo_context* ctx);  // 0x00225F90
KALVO_FUNC void func_00225FD8(uint8_t* rdram, kalvo_context* ctx);  // end of fire: 7 or 4
KALVO_FUNC void func_002260A4(uint8_t* rdram, kalvo_context* ctx);  // ready: toggle, 7 or 4 -> v0
KALVO_FUNC void func_0022627C(uint8_t* rdram, kalvo_context* ctx);  // clears behaviour +0x184
KALVO_FUNC void func_002262BC(uint8_t* rdram, kalvo_context* ctx);  // ready: toggle, 7 (sound) or 4 -> v0
KALVO_FUNC void func_002263D8(uint8_t* rdram, kalvo_context* ctx);  // end of fire: 7 or 4, alt needs 3
KALVO_FUNC void func_002264B8(uint8_t* rdram, kalvo_context* ctx);  // ready: alt needs 3 -> v0
KALVO_FUNC void func_00226A2C(uint8_t* rdram, kalvo_context* ctx);  // clears owner +0xC0C..+0xC14
KALVO_FUNC void func_00226A6C(uint8_t* rdram, kalvo_context* ctx);  // ready: 4 or 2 -> v0
KALVO_FUNC void func_00226EA0(uint8_t* rdram, kalvo_context* ctx);  // end of fire: 7 (sound) or 4
KALVO_FUNC void func_00226FC8(uint8_t* rdram, kalvo_context* ctx);  // ready: weapon_mode_try_fire; rest
KALVO_FUNC void func_00227058(uint8_t* rdram, kalvo_context* ctx);  // release: 5 once fire is let go

// ---- weapon_modes.cpp: burst, charge and timed weapons -----------------------------
KALVO_FUNC void func_002241E4(uint8_t* rdram, kalvo_context* ctx);  // burst: end of fire, cooldown
KALVO_FUNC void weapon_burst_try_fire(uint8_t* rdram, kalvo_context* ctx);  // 0x00224424 -> v0
KALVO_FUNC void func_00224818(uint8_t* rdram, kalvo_context* ctx);  // charge: end of fire, cooldown
KALVO_FUNC void func_00224A80(uint8_t* rdram, kalvo_context* ctx);  // charge: end of fire
KALVO_FUNC void weapon_charge_try_fire(uint8_t* rdram, kalvo_context* ctx);  // 0x00224C74 -> v0
KALVO_FUNC void func_002252B0(uint8_t* rdram, kalvo_context* ctx);  // timed: end of fire and drain
KALVO_FUNC void func_002256AC(uint8_t* rdram, kalvo_context* ctx);  // timed: ready
KALVO_FUNC void func_002266FC(uint8_t* rdram, kalvo_context* ctx);  // burst: end of fire
KALVO_FUNC void func_00226840(uint8_t* rdram, kalvo_context* ctx);  // burst: loop sound off outside 4
KALVO_FUNC void func_0022689C(uint8_t* rdram, kalvo_context* ctx);  // burst: ready
KALVO_FUNC void weapon_charge_fire_state(uint8_t* rdram, kalvo_context* ctx);  // 0x00226B4C -> v0
KALVO_FUNC void weapon_charge_mode_ready(uint8_t* rdram, kalvo_context* ctx);  // 0x00226B94 -> v0
KALVO_FUNC void weapon_hum_timer(uint8_t* rdram, kalvo_context* ctx);  // 0x00226C0C
KALVO_FUNC void func_00226CA4(uint8_t* rdram, kalvo_context* ctx);  // charge: ready

// ---- weapon_control.cpp: the terms the handlers share ------------------------------
namespace weapon_control {

// The owner character when the handler may act: the actor has one and is not its
// third-person actor; else 0.
uint32_t owner_of(uint8_t* rdram, uint32_t actor);
// The owner's ammunition of its current weapon (-1 for a weapon without a slot).
int32_t ammo(uint8_t* rdram, kalvo_context* ctx, uint32_t owner);
// Cooldown over, some ammunition (or none counted) and no transformation running.
bool gate_open(uint8_t* rdram, kalvo_context* ctx, uint32_t behaviour, uint32_t owner);
bool timer1_armed(uint8_t* rdram, kalvo_context* ctx, uint32_t owner);
bool fire_held(uint8_t* rdram, uint32_t owner);
bool mode_held(uint8_t* rdram, uint32_t owner);
bool mode_pressed(uint8_t* rdram, uint32_t owner);
bool alternate(uint8_t* rdram, uint32_t owner);
void set_alternate(uint8_t* rdram, uint32_t owner, bool on);
// The current weapon repeats its fire while fire is held; never without a record.
bool repeats(uint8_t* rdram, uint32_t owner);
// The current state's animation has played through at least once.
bool ended(uint8_t* rdram, uint32_t behaviour);
int8_t state_of(uint8_t* rdram, uint32_t behaviour);
// The next state step enters the current row again, starting its animation anew.
void restart(uint8_t* rdram, uint32_t behaviour);
void enter(uint8_t* rdram, kalvo_context* ctx, uint32_t actor, uint32_t behaviour, int32_t state);
// Cooldown := the fire interval x the float at `constant`, and a shot pending; a
// current weapon without a record arms nothing.
void arm(uint8_t* rdram, uint32_t behaviour, uint32_t owner, uint32_t constant);
// The state the owner's character state asks of the weapon, unless animation
// requests are held off.
void rest(uint8_t* rdram, kalvo_context* ctx, uint32_t actor, uint32_t behaviour, uint32_t owner);
void play_flat(uint8_t* rdram, kalvo_context* ctx, uint32_t sound);

}  // namespace weapon_control

}  // namespace game

// The fighter kind (the armed AI actors of classes 1 and 12), the objects they
// carry and their flight: the kind's hooks, the per-frame and on-enter hooks its
// state rows name, the carried object's handlers and the flight handlers. Every
// routine takes a0 = the actor and a1 = its behaviour record unless its comment
// says otherwise.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

namespace game {

// ---- fighter.cpp: set-up, think, mode step, messages, draw, contact, transform ------------
KALVO_FUNC void fighter_message(uint8_t* rdram, kalvo_context* ctx);          // 0x00243CE8
KALVO_FUNC void fighter_draw_stages(uint8_t* rdram, kalvo_context* ctx);      // 0x00244268
KALVO_FUNC void fighter_init(uint8_t* rdram, kalvo_context* ctx);             // 0x00244644
KALVO_FUNC void fighter_mode_step(uint8_t* rdram, kalvo_context* ctx);        // 0x00244948
KALVO_FUNC void fighter_think(uint8_t* rdram, kalvo_context* ctx);            // 0x00244A6C
KALVO_FUNC void fighter_node_turn(uint8_t* rdram, kalvo_context* ctx);        // 0x00246804
KALVO_FUNC void fighter_draw_flash(uint8_t* rdram, kalvo_context* ctx);       // 0x00246ED4
KALVO_FUNC void fighter_transform_plain(uint8_t* rdram, kalvo_context* ctx);  // 0x00246FA0
KALVO_FUNC void fighter_contact(uint8_t* rdram, kalvo_context* ctx);          // 0x002471A0
KALVO_FUNC void func_002472EC(uint8_t* rdram, kalvo_context* ctx);            // the empty hit-by-object hook
KALVO_FUNC void fighter_transform(uint8_t* rdram, kalvo_context* ctx);        // 0x002472F4

// ---- fighter_steps.cpp: combat, aim, fire, patrol, cover, rise, corpse, look-out ---------
KALVO_FUNC void fighter_combat_step(uint8_t* rdram, kalvo_context* ctx);      // 0x00245510
KALVO_FUNC void fighter_path_anim(uint8_t* rdram, kalvo_context* ctx);        // 0x002459E8
KALVO_FUNC void fighter_aim_step(uint8_t* rdram, kalvo_context* ctx);         // 0x00245BDC
KALVO_FUNC void fighter_fire_step(uint8_t* rdram, kalvo_context* ctx);        // 0x00245FA4
KALVO_FUNC void fighter_hit_anim(uint8_t* rdram, kalvo_context* ctx);         // 0x00246108
KALVO_FUNC void fighter_corpse_step(uint8_t* rdram, kalvo_context* ctx);      // 0x0024655C
KALVO_FUNC void fighter_patrol_step(uint8_t* rdram, kalvo_context* ctx);      // 0x00247414
KALVO_FUNC void fighter_face_alert(uint8_t* rdram, kalvo_context* ctx);       // 0x002474C8
KALVO_FUNC void fighter_engage(uint8_t* rdram, kalvo_context* ctx);           // 0x002475D4
KALVO_FUNC void fighter_cover_step(uint8_t* rdram, kalvo_context* ctx);       // 0x0024763C
KALVO_FUNC void fighter_carry_drop_step(uint8_t* rdram, kalvo_context* ctx);  // 0x00247874
KALVO_FUNC void fighter_rise_step(uint8_t* rdram, kalvo_context* ctx);        // 0x00247AB8
KALVO_FUNC void fighter_lookout_step(uint8_t* rdram, kalvo_context* ctx);     // 0x00248140
KALVO_FUNC void fighter_alert_step(uint8_t* rdram, kalvo_context* ctx);       // 0x002483D8
KALVO_FUNC void fighter_chase_turn(uint8_t* rdram, kalvo_context* ctx);       // 0x002484E4
KALVO_FUNC void fighter_face_alert_turn(uint8_t* rdram, kalvo_context* ctx);  // 0x00248574

// ---- fighter_states.cpp: the state rows' small hooks and the death hooks -----------------
KALVO_FUNC void fighter_die(uint8_t* rdram, kalvo_context* ctx);                  // 0x002463EC
KALVO_FUNC void beh_set_carried(uint8_t* rdram, kalvo_context* ctx);              // 0x002467D4
KALVO_FUNC void func_00246920(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void fighter_activate_if_allowed(uint8_t* rdram, kalvo_context* ctx);  // 0x00246928
KALVO_FUNC void func_00246970(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void fighter_timer_then_2(uint8_t* rdram, kalvo_context* ctx);         // 0x00246978
KALVO_FUNC void fighter_mode_anim(uint8_t* rdram, kalvo_context* ctx);            // 0x002469B8
KALVO_FUNC void fighter_class_sound(uint8_t* rdram, kalvo_context* ctx);          // 0x00246A38
KALVO_FUNC void fighter_pick_walk_state(uint8_t* rdram, kalvo_context* ctx);      // 0x00246A9C
KALVO_FUNC void fighter_dying_step(uint8_t* rdram, kalvo_context* ctx);           // 0x00246B20
KALVO_FUNC void fighter_vanish(uint8_t* rdram, kalvo_context* ctx);               // 0x00246C34
KALVO_FUNC void fighter_activate(uint8_t* rdram, kalvo_context* ctx);             // 0x00247090
KALVO_FUNC void fighter_wait_activation(uint8_t* rdram, kalvo_context* ctx);      // 0x00247100
KALVO_FUNC void fighter_arm_cooldown(uint8_t* rdram, kalvo_context* ctx);         // 0x00247708
KALVO_FUNC void fighter_arm_step_timer(uint8_t* rdram, kalvo_context* ctx);       // 0x002477C8
KALVO_FUNC void fighter_done_then_11(uint8_t* rdram, kalvo_context* ctx);         // 0x00247828
KALVO_FUNC void fighter_carried_to_1(uint8_t* rdram, kalvo_context* ctx);         // 0x00247850
KALVO_FUNC void func_00247988(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00247990(uint8_t* rdram, kalvo_context* ctx);  // fighter_done_then_11's copy
KALVO_FUNC void func_002479B8(uint8_t* rdram, kalvo_context* ctx);  // the mode-change hooks
KALVO_FUNC void func_002479E4(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00247A10(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00247A38(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00247A64(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00247A8C(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00247BEC(uint8_t* rdram, kalvo_context* ctx);  // the skill raisers and follow-ups
KALVO_FUNC void func_00247C3C(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00247C98(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00247CE8(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00247D44(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00247D94(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void fighter_arm_special_4(uint8_t* rdram, kalvo_context* ctx);    // 0x00247DF0
KALVO_FUNC void fighter_special_done_a(uint8_t* rdram, kalvo_context* ctx);   // 0x00247E14
KALVO_FUNC void fighter_arm_special_8(uint8_t* rdram, kalvo_context* ctx);    // 0x00247E8C
KALVO_FUNC void fighter_special_done_b(uint8_t* rdram, kalvo_context* ctx);   // 0x00247EB0
KALVO_FUNC void fighter_die_rise(uint8_t* rdram, kalvo_context* ctx);         // 0x00247F0C
KALVO_FUNC void fighter_rise_death_step(uint8_t* rdram, kalvo_context* ctx);  // 0x00247FB4
KALVO_FUNC void fighter_vanish_b(uint8_t* rdram, kalvo_context* ctx);         // 0x00248030
KALVO_FUNC void fighter_fade_out_step(uint8_t* rdram, kalvo_context* ctx);    // 0x00248064
KALVO_FUNC void fighter_lookout_init(uint8_t* rdram, kalvo_context* ctx);     // 0x002480DC
KALVO_FUNC void func_00248254(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void fighter_voice_wait(uint8_t* rdram, kalvo_context* ctx);       // 0x0024825C
KALVO_FUNC void func_002482C8(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void fighter_done_then_any(uint8_t* rdram, kalvo_context* ctx);    // 0x002482D0
KALVO_FUNC void func_002482F8(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00248300(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00248308(uint8_t* rdram, kalvo_context* ctx);

// ---- flyer.cpp: flight control and the flight rows' handlers ----------------------------
KALVO_FUNC void func_002486D8(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_002486FC(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024870C(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void flyer_fly(uint8_t* rdram, kalvo_context* ctx);  // 0x00248808
KALVO_FUNC void func_002489F8(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00248A74(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void flyer_on_moved(uint8_t* rdram, kalvo_context* ctx);  // 0x00248AD4
KALVO_FUNC void func_00248B38(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00248BD4(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00248C50(uint8_t* rdram, kalvo_context* ctx);

// ---- carry.cpp: carried objects ----------------------------------------------------------
KALVO_FUNC void carry_transform(uint8_t* rdram, kalvo_context* ctx);    // 0x0024BB20
KALVO_FUNC void carry_grip_point(uint8_t* rdram, kalvo_context* ctx);   // 0x0024BCA8
KALVO_FUNC void actor_word_154(uint8_t* rdram, kalvo_context* ctx);     // 0x0024BE1C
KALVO_FUNC void carry_set_carrier(uint8_t* rdram, kalvo_context* ctx);  // 0x0024BE28
KALVO_FUNC void carry_init(uint8_t* rdram, kalvo_context* ctx);         // 0x0024BE30
KALVO_FUNC void carry_on_moved(uint8_t* rdram, kalvo_context* ctx);     // 0x0024BE84
KALVO_FUNC void carry_think(uint8_t* rdram, kalvo_context* ctx);        // 0x0024BF30
KALVO_FUNC void carry_mark_loose(uint8_t* rdram, kalvo_context* ctx);   // 0x0024BF64
KALVO_FUNC void carry_rest(uint8_t* rdram, kalvo_context* ctx);         // 0x0024BF78
KALVO_FUNC void carry_follow(uint8_t* rdram, kalvo_context* ctx);       // 0x0024BF88
KALVO_FUNC void carry_launch(uint8_t* rdram, kalvo_context* ctx);       // 0x0024C0E0
KALVO_FUNC void carry_thrown_step(uint8_t* rdram, kalvo_context* ctx);  // 0x0024C214

}  // namespace game

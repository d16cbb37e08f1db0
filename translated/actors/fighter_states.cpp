// The small hooks the fighter kind's state rows name: timers, activation, the
// movement-mode changes, the skill raisers with their timed follow-ups, the
// special and look-out states, the voice wait, the carried object's hand-over;
// and the death hooks: the ordinary and the rising death, the dying step with
// its drops, vanishing and fading out.
#include "actors/fighter_kit.h"
#include "audio/audio.h"
#include "characters/characters.h"
#include "kernel/world.h"
#include "level_flow/level_flow.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u16;
using kalvo::write_u32;
using kalvo::write_u8;
using kernel::call;
using kernel::call_stacked;
using namespace fighter_kit;
namespace ac = actor;
namespace bh = behaviour;
namespace fg = fighter;

// Hooks that state rows call with the actor in r4 and its behaviour in r5, all data lying in
// console memory behind rdram. Entry hooks set flags, timers and speeds; step hooks test those
// timers, state_time or the play count, then ask set_state for the next state. The two sides meet
// in shared fields such as step_timer, rise_speed and the special word, so an entry hook has to
// run before its step. The ordinary death moves on to state 47 and the rising death to state 46,
// and the world bit both set keeps the activation hooks from waking the actor again.
constexpr int32_t k_class_fighter = 1, k_class_walker = 4, k_class_boss = 12;
constexpr uint32_t k_world_count = 0x800C4330;  // world record +0x18B0
// Console addresses stored as plain words in the behaviour's draw_hook field; nothing here calls
// them directly.
constexpr uint32_t k_hook_fade_a = 0x00248614, k_hook_fade_b = 0x00248674;
constexpr uint8_t k_display_flag_4 = 0x4;

// Takes actor and behaviour straight from r4 and r5, so a caller must not make a kernel call
// first, since that loads those registers with its own arguments.
void then_state(uint8_t* rdram, kalvo_context* ctx, int32_t s) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    if (played_through(rdram, b)) set_state(rdram, ctx, a, b, s);
}
// Stores the mode every frame; state 4 once the row's animation played through.
void mode_change(uint8_t* rdram, kalvo_context* ctx, uint8_t m) {
    // The mode goes in before the test, so the record already holds it when state 4 is requested.
    write_u8(rdram, U32(ctx->r5) + bh::movement_mode, m);
    then_state(rdram, ctx, 4);
}
// Adds to the skill (at most 255) and sets the step timer c + b (a skill).
void raise_skill(uint8_t* rdram, kalvo_context* ctx, uint32_t add, uint32_t ka, uint32_t kb, uint32_t kc) {
    // The sum is formed in 32 bits before the limit is applied, so the byte cannot wrap: skill 250
    // plus 10 gives 260 and is stored as 255, not 4.
    const uint32_t b = U32(ctx->r5);
    const uint32_t skill = read_u8(rdram, b + bh::skill) + add;
    write_u8(rdram, b + bh::skill, skill > 255 ? 255 : static_cast<uint8_t>(skill));
    // Reads the byte back so that the timer follows the limited skill, not the raw sum.
    const float s = static_cast<float>(read_u8(rdram, b + bh::skill));
    // The product a times skill is formed first, then b, then c is added; regrouping the factors
    // could change the single-precision rounding.
    write_f32(rdram, b + fg::step_timer, kf(rdram, kc) + kf(rdram, kb) * (kf(rdram, ka) * s));
}
// The step timer held under its ceiling, counted down, state 11 at 0.
void raised_follow_up(uint8_t* rdram, kalvo_context* ctx, uint32_t ceiling) {
    // The ceiling is applied before the frame time comes off. With a ceiling of 2, a timer of 5
    // and a frame time of 0.5, the stored value is 1.5. Unlike count_down, the result is not held
    // at 0, so a slightly negative timer can stay in the field.
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    float timer = read_f32(rdram, b + fg::step_timer);
    if (timer > kf(rdram, ceiling)) timer = kf(rdram, ceiling);
    timer = timer - ft(rdram);
    write_f32(rdram, b + fg::step_timer, timer);
    if (timer <= 0.0f) set_state(rdram, ctx, a, b, 11);
}
// Nonzero once the actor's bit in the world record is set, which both death hooks do. Callers
// compare the result with zero.
uint32_t world_bit(uint8_t* rdram, kalvo_context* ctx, uint32_t a) {
    return call(world_actor_bit_test, rdram, ctx, {world_rec, a});
}
void clear_highlight(uint8_t* rdram, uint32_t a, uint32_t b) {
    write_f32(rdram, b + 0xBC, 0.0f);
    // The complement is cut to 16 bits, so the highlight bits go and the rest of the mask stays as
    // it was.
    write_u16(rdram, a + ac::attach_mask, read_u16(rdram, a + ac::attach_mask) & static_cast<uint16_t>(~fg::highlight));
}
// The common start of both deaths.
void start_death(uint8_t* rdram, uint32_t a, uint32_t b) {
    // Zero health makes has_health answer false from here on. The entered_state byte gets 0xFF in
    // place of a state number. The root_motion flag set here is taken off again by
    // fighter_dying_step or fighter_rise_death_step.
    write_u16(rdram, b + bh::health, 0);
    write_u8(rdram, b + bh::entered_state, 0xFF);
    set_actor_flags(rdram, a, ac::root_motion, 0);
}
}  // namespace

// fighter_die 0x002463EC  a0=actor a1=behaviour: on-enter of the ordinary death
void fighter_die(uint8_t* rdram, kalvo_context* ctx) {
    // Both registers are copied to locals at once because the calls below reuse r4 and r5.
    // start_death runs before those calls, so they find the actor with health 0.
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    start_death(rdram, a, b);
    const int32_t cls = class_id(rdram, a);
    // An actor without a class record has id -1 and fires no trigger. The rising death has no such
    // class test.
    if (cls == k_class_fighter || cls == k_class_walker || cls == k_class_boss)
        call(trig_fire_for_actor, rdram, ctx, {a, 1, a});
    // This bit makes fighter_activate skip the active flag and fighter_wait_activation return at
    // once.
    call(world_actor_bit_set, rdram, ctx, {world_rec, a, 1});
    if (read_u32(rdram, b + bh::spawner) != 0) call(actor_release_from_spawner, rdram, ctx, {a, b});
    // free_word zeroes the field after freeing, so running the hook twice does not free the same
    // block twice.
    free_word(rdram, ctx, b + bh::extra_block);
    if (type_code(rdram, a) == 2004) write_u32(rdram, b + fg::stage2_shown, 3);
    const uint32_t attacker = read_u32(rdram, b + fg::last_attacker);
    // The null test comes first, so the type byte is not read through address 0. The call is given
    // the dying actor and its behaviour, not the attacker.
    if (attacker != 0 && read_u8(rdram, attacker) == ac::type_actor) call(player_score_hit, rdram, ctx, {a, b});
}

// beh_set_carried 0x002467D4  a0=carrier a1=its behaviour a2=object or 0
void beh_set_carried(uint8_t* rdram, kalvo_context* ctx) {
    // The carrier's field is written even for 0, which is how a carrier lets go of its reference.
    // The object's behaviour is part of its own record at a fixed offset, so its address is
    // computed, not loaded.
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5), object = U32(ctx->r6);
    write_u32(rdram, b + fg::carried, object);
    if (object != 0) call(carry_set_carrier, rdram, ctx, {object, object + ac::behaviour, a});
}

// The rows' empty hooks.
void func_00246920(uint8_t*, kalvo_context*) {}
void func_00246970(uint8_t*, kalvo_context*) {}

// fighter_activate_if_allowed 0x00246928  a0=actor a1=behaviour
void fighter_activate_if_allowed(uint8_t* rdram, kalvo_context* ctx) {
    // Class 4 is left out although fighter_die accepts it. Without a class record the id is -1 and
    // the first test already fails, so the flag word matters for classes 1 and 12 alone.
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    const int32_t cls = class_id(rdram, a);
    if ((cls == k_class_fighter || cls == k_class_boss) &&
        (class_u32(rdram, a, fg::class_flags) & fg::class_keep_quiet) == 0)
        set_state(rdram, ctx, a, b, 2);
}

// fighter_timer_then_2 0x00246978  a0=actor a1=behaviour
void fighter_timer_then_2(uint8_t* rdram, kalvo_context* ctx) {
    // The timer may end below 0, and a timer that starts at 0 or less leads to state 2 on the
    // first call.
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    const float timer = read_f32(rdram, b + fg::step_timer) - ft(rdram);
    write_f32(rdram, b + fg::step_timer, timer);
    if (timer <= 0.0f) set_state(rdram, ctx, a, b, 2);
}

// fighter_mode_anim 0x002469B8  a0=actor a1=behaviour -> v0=an animation id
void fighter_mode_anim(uint8_t* rdram, kalvo_context* ctx) {
    // An animation id in the class record beats the slots. Otherwise slot 0 is asked before slot
    // 1, and the third chooser is the fallback. The choosers get the context unchanged, with r4
    // and r5 still holding the arguments, and their result is this hook's result.
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    const uint32_t over = class_u32(rdram, a, fg::class_override);
    if (over != 0) return kalvo::set_result_u32(ctx, over);
    if (slot(rdram, b, 0) != 0) func_00242688(rdram, ctx);
    else if (slot(rdram, b, 1) != 0) func_00242708(rdram, ctx);
    else func_00242750(rdram, ctx);
}

// fighter_class_sound 0x00246A38  a0=actor a1=behaviour: on-enter
void fighter_class_sound(uint8_t* rdram, kalvo_context* ctx) {
    // The override word is the gate for the sound. A nonzero value also proves that a class record
    // exists, because class_u32 gives 0 without one, so the record can be read below with no
    // further test.
    const uint32_t a = U32(ctx->r4);
    if (class_u32(rdram, a, fg::class_override) == 0) return;
    const uint32_t c = read_u32(rdram, a + ac::class_record);
    const int32_t id = kalvo::read_s16(rdram, c + fg::class_sound);
    // Six arguments are more than the registers r4 to r7 take, hence the stacked call. The
    // position's floats travel as raw words.
    call_stacked(snd_play, rdram, ctx,
                 {static_cast<uint32_t>(id), read_u32(rdram, a + ac::position), read_u32(rdram, a + ac::position + 4),
                  read_u32(rdram, a + ac::position + 8), 0, 0});
}

// fighter_pick_walk_state 0x00246A9C  a0=actor a1=behaviour
void fighter_pick_walk_state(uint8_t* rdram, kalvo_context* ctx) {
    // With a class override the choice waits for the animation to play through and is then state
    // 4. Otherwise it falls at once: a value of 10 in slot 0, 1 or 2 gives state 3, the state
    // fighter_combat_step uses on a path, and anything else gives 4.
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    if (class_u32(rdram, a, fg::class_override) != 0) return then_state(rdram, ctx, 4);
    const bool path = slot(rdram, b, 0) == 10 || slot(rdram, b, 1) == 10 || slot(rdram, b, 2) == 10;
    set_state(rdram, ctx, a, b, path ? 3 : 4);
}

// fighter_dying_step 0x00246B20  a0=actor a1=behaviour
void fighter_dying_step(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    // Holding state_time at 0 until the animation has played through makes the wait at the end of
    // this hook count from the animation's end, not from the death.
    if (!played_through(rdram, b)) {
        write_f32(rdram, b + bh::state_time, 0.0f);
        return;
    }
    // The removed flag doubles as a latch. It is still clear on the first pass after the animation
    // and set just below, so the voice cue comes at most once here.
    if ((read_u32(rdram, b + bh::flags) & bh::removed) == 0 && read_u8(rdram, multiplayer) == 0) {
        const uint32_t ch = attacker_character(rdram, read_u32(rdram, b + fg::last_attacker));
        if (ch != 0) call(cue_voice_enemy_hit, rdram, ctx, {ch, a, 0});
    }
    set_behaviour_flags(rdram, b, bh::removed, 0);
    // This call is not behind the removed test, so it is repeated each frame until the state
    // changes.
    call(actor_spawn_drops_once, rdram, ctx, {a, b, 4, class_u32(rdram, a, fg::class_drops)});
    set_actor_flags(rdram, a, 0, ac::root_motion);
    // State 47 is the one in which fighter_rise_step also runs the corpse's squash.
    if (read_f32(rdram, b + bh::state_time) > kf(rdram, 0x800A8BD8)) set_state(rdram, ctx, a, b, 47);
}

// fighter_vanish 0x00246C34  a0=actor a1=behaviour: on-enter
void fighter_vanish(uint8_t* rdram, kalvo_context* ctx) {
    // Unlike fighter_vanish_b, this one also stops the attached sound, sets a display flag and
    // fires the trigger of the floor the actor stands on. Type 1014 and an actor with no floor
    // triangle fire nothing.
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    write_u32(rdram, b + bh::draw_hook, k_hook_fade_a);
    set_behaviour_flags(rdram, b, bh::removed, 0);
    call(actor_stop_attached_sound, rdram, ctx, {a, b});
    set_actor_flags(rdram, a, k_display_flag_4, ac::collision_move);
    write_u16(rdram, a + ac::attach_mask, 0);
    const uint32_t tri = read_u32(rdram, a + ac::floor_tri);
    if (type_code(rdram, a) != 1014 && tri != 0) call(trig_fire_by_id, rdram, ctx, {tri, 0x80, a});
}

// fighter_activate 0x00247090  a0=actor a1=behaviour
void fighter_activate(uint8_t* rdram, kalvo_context* ctx) {
    // The two steps are independent: a set world bit blocks the active flags, yet sequence_seen is
    // still recorded while the level flow is active.
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    if (world_bit(rdram, ctx, a) == 0) set_actor_flags(rdram, a, ac::active | ac::state_changed, 0);
    if (call(levelflow_is_active, rdram, ctx, {}) != 0) set_behaviour_flags(rdram, b, fg::sequence_seen, 0);
}

// fighter_wait_activation 0x00247100  a0=actor a1=behaviour
void fighter_wait_activation(uint8_t* rdram, kalvo_context* ctx) {
    // Acts in state 0 alone, so once state 2 is set, later calls fall through. The world test has
    // loaded r4 and r5 with other values, which is why the actor and behaviour are passed on from
    // the locals.
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    if (world_bit(rdram, ctx, a) != 0 || state(rdram, b) != 0) return;
    call(fighter_activate, rdram, ctx, {a, b});
    set_state(rdram, ctx, a, b, 2);
}

// fighter_arm_cooldown 0x00247708  a0=actor a1=behaviour: on-enter
void fighter_arm_cooldown(uint8_t* rdram, kalvo_context* ctx) {
    // Entering states 18 and 19 sets a cooldown; for other states the hook merely clears the
    // connected flag, so a hit from an earlier action is not taken for one of the new action.
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    const int8_t s = state(rdram, b);
    if (s == 18 || s == 19) {
        float cooldown;
        // Any one of these three conditions gives a random cooldown from 0 up to the constant.
        // Everyone else gets one that is linear in the skill byte.
        if (slot(rdram, b, 0) == 2 || type_code(rdram, a) == 2003 || read_s32(rdram, level_number) == 500) {
            cooldown = rand_range(rdram, ctx, 0.0f, kf(rdram, 0x800A8C20));
        } else {
            const float skill = static_cast<float>(read_u8(rdram, b + bh::skill));
            cooldown = kf(rdram, 0x800A8C2C) + kf(rdram, 0x800A8C28) * (kf(rdram, 0x800A8C24) * skill);
        }
        write_f32(rdram, b + fg::cooldown, cooldown);
    }
    set_behaviour_flags(rdram, b, 0, fg::connected);
}

// fighter_arm_step_timer 0x002477C8  a0=actor a1=behaviour: on-enter
void fighter_arm_step_timer(uint8_t* rdram, kalvo_context* ctx) {
    // Prepares the two things fighter_fire_step reads: a cleared connected flag and a step_timer
    // linear in skill.
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    set_behaviour_flags(rdram, b, 0, fg::connected);
    set_actor_flags(rdram, a, 0, ac::root_motion);
    const float skill = static_cast<float>(read_u8(rdram, b + bh::skill));
    write_f32(rdram, b + fg::step_timer, kf(rdram, 0x800A8C38) + kf(rdram, 0x800A8C34) * (kf(rdram, 0x800A8C30) * skill));
}

// fighter_done_then_11 0x00247828  a0=actor a1=behaviour
void fighter_done_then_11(uint8_t* rdram, kalvo_context* ctx) { then_state(rdram, ctx, 11); }

// fighter_carried_to_1 0x00247850  a0=actor a1=behaviour: the carried object is held
void fighter_carried_to_1(uint8_t* rdram, kalvo_context* ctx) {
    // The state change is made on the carried object, not on the carrier, and the carrier keeps
    // its reference. With nothing carried the hook does nothing.
    const uint32_t object = read_u32(rdram, U32(ctx->r5) + fg::carried);
    if (object != 0) set_state(rdram, ctx, object, object + ac::behaviour, carry::held);
}

void func_00247988(uint8_t*, kalvo_context*) {}

// func_00247990 0x00247990  a0=actor a1=behaviour: fighter_done_then_11's copy
void func_00247990(uint8_t* rdram, kalvo_context* ctx) { then_state(rdram, ctx, 11); }

// The mode-change hooks, each with its mode.
void func_002479B8(uint8_t* rdram, kalvo_context* ctx) { mode_change(rdram, ctx, 1); }
void func_002479E4(uint8_t* rdram, kalvo_context* ctx) { mode_change(rdram, ctx, 2); }
void func_00247A10(uint8_t* rdram, kalvo_context* ctx) { mode_change(rdram, ctx, 0); }
void func_00247A38(uint8_t* rdram, kalvo_context* ctx) { mode_change(rdram, ctx, 2); }
void func_00247A64(uint8_t* rdram, kalvo_context* ctx) { mode_change(rdram, ctx, 0); }
void func_00247A8C(uint8_t* rdram, kalvo_context* ctx) { mode_change(rdram, ctx, 1); }

// The skill raisers (on-enter) and their timed follow-ups.
void func_00247BEC(uint8_t* rdram, kalvo_context* ctx) { raise_skill(rdram, ctx, 10, 0x800A8C68, 0x800A8C6C, 0x800A8C70); }
// Each follow-up reads its ceiling from the word right after its raiser's three: 0x800A8C68, 6C
// and 70 for the raiser, then 74 here.
void func_00247C3C(uint8_t* rdram, kalvo_context* ctx) { raised_follow_up(rdram, ctx, 0x800A8C74); }
void func_00247C98(uint8_t* rdram, kalvo_context* ctx) { raise_skill(rdram, ctx, 10, 0x800A8C78, 0x800A8C7C, 0x800A8C80); }
void func_00247CE8(uint8_t* rdram, kalvo_context* ctx) { raised_follow_up(rdram, ctx, 0x800A8C84); }
void func_00247D44(uint8_t* rdram, kalvo_context* ctx) { raise_skill(rdram, ctx, 20, 0x800A8C88, 0x800A8C8C, 0x800A8C90); }
void func_00247D94(uint8_t* rdram, kalvo_context* ctx) { raised_follow_up(rdram, ctx, 0x800A8C94); }

// fighter_arm_special_4 0x00247DF0  a0=actor a1=behaviour: on-enter
void fighter_arm_special_4(uint8_t* rdram, kalvo_context* ctx) {
    // The bit is added to the special word without disturbing the others; fighter_voice_wait looks
    // for it on type 1017. The collision_move flag removed here is given back by
    // fighter_special_done_a, except with 11 in slot 0.
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    write_u32(rdram, b + fg::special, read_u32(rdram, b + fg::special) | fg::special_4);
    set_actor_flags(rdram, a, 0, ac::collision_move);
}

// fighter_special_done_a 0x00247E14  a0=actor a1=behaviour
void fighter_special_done_a(uint8_t* rdram, kalvo_context* ctx) {
    // Slot 0 decides both results. With 12 the actor goes to state 48 and gets collision_move
    // back, with 11 it goes to state 11 and stays without the flag, and with any other value it
    // goes to state 11 with the flag restored.
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    if (!played_through(rdram, b)) return;
    set_state(rdram, ctx, a, b, slot(rdram, b, 0) == 12 ? 48 : 11);
    if (slot(rdram, b, 0) != 11) set_actor_flags(rdram, a, ac::collision_move, 0);
}

// fighter_arm_special_8 0x00247E8C  a0=actor a1=behaviour: on-enter
void fighter_arm_special_8(uint8_t* rdram, kalvo_context* ctx) {
    // The bit set here later sends fighter_aim_step back to state 48 when slot 0 holds 12.
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    write_u32(rdram, b + fg::special, read_u32(rdram, b + fg::special) | fg::special_8);
    set_actor_flags(rdram, a, 0, ac::collision_move);
}

// fighter_special_done_b 0x00247EB0  a0=actor a1=behaviour
void fighter_special_done_b(uint8_t* rdram, kalvo_context* ctx) {
    // Same choice of state as fighter_special_done_a, but collision_move comes back for every slot
    // value, 11 included.
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    if (!played_through(rdram, b)) return;
    set_state(rdram, ctx, a, b, slot(rdram, b, 0) == 12 ? 48 : 11);
    set_actor_flags(rdram, a, ac::collision_move, 0);
}

// fighter_die_rise 0x00247F0C  a0=actor a1=behaviour: on-enter of the rising death
void fighter_die_rise(uint8_t* rdram, kalvo_context* ctx) {
    // Differs from fighter_die in firing the trigger for any class and in lowering the world count
    // itself. It neither calls the spawner's release nor scores the attacker.
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    start_death(rdram, a, b);
    call(trig_fire_for_actor, rdram, ctx, {a, 1, a});
    call(world_actor_bit_set, rdram, ctx, {world_rec, a, 1});
    write_u32(rdram, k_world_count, static_cast<uint32_t>(read_s32(rdram, k_world_count) - 1));
    free_word(rdram, ctx, b + bh::extra_block);
    const float speed = kf(rdram, 0x800A8C98);
    // The speed is kept twice: the step hook doubles the behaviour's copy and does not read the
    // velocity back, so other changes to the velocity do not feed into the rise.
    write_f32(rdram, b + fg::rise_speed, speed);
    write_f32(rdram, a + ac::velocity + 4, speed);
}

// fighter_rise_death_step 0x00247FB4  a0=actor a1=behaviour
void fighter_rise_death_step(uint8_t* rdram, kalvo_context* ctx) {
    // The speed doubles per call, not per unit of time, until it reaches the ceiling. From 1 with
    // a ceiling of 10 the velocity runs 2, 4, 8, 16 and then stays at 10, because the stored 16 is
    // no longer below the ceiling.
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    const float ceiling = kf(rdram, 0x800A8C9C);
    const float speed = read_f32(rdram, b + fg::rise_speed);
    if (speed < ceiling) {
        write_f32(rdram, b + fg::rise_speed, speed * 2.0f);
        write_f32(rdram, a + ac::velocity + 4, speed * 2.0f);
    } else {
        write_f32(rdram, a + ac::velocity + 4, ceiling);
    }
    if (read_f32(rdram, b + bh::state_time) > kf(rdram, 0x800A8CA0)) {
        set_behaviour_flags(rdram, b, bh::removed, 0);
        set_actor_flags(rdram, a, 0, ac::root_motion);
        set_state(rdram, ctx, a, b, 46);
    }
}

// fighter_vanish_b 0x00248030  a0=actor a1=behaviour: on-enter
void fighter_vanish_b(uint8_t* rdram, kalvo_context* ctx) {
    // The quieter counterpart of fighter_vanish, with its own draw hook: the attach mask is
    // emptied and collision_move removed, but no sound is stopped and no trigger fired.
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    write_u32(rdram, b + bh::draw_hook, k_hook_fade_b);
    set_behaviour_flags(rdram, b, bh::removed, 0);
    write_u16(rdram, a + ac::attach_mask, 0);
    set_actor_flags(rdram, a, 0, ac::collision_move);
}

// fighter_fade_out_step 0x00248064  a0=actor a1=behaviour
void fighter_fade_out_step(uint8_t* rdram, kalvo_context* ctx) {
    // The highlight is cleared on every call, also while the fade is still waiting for its time.
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    clear_highlight(rdram, a, b);
    if (!(read_f32(rdram, b + bh::state_time) > kf(rdram, 0x800A8CA4))) return;
    // Takes off the same two flags fighter_activate sets. Only an actor marked as pooled is then
    // handed back to the pool.
    set_actor_flags(rdram, a, 0, ac::active | ac::state_changed);
    if (read_u32(rdram, a + ac::flags) & ac::pooled) call(actor_return_to_pool, rdram, ctx, {a});
}

// fighter_lookout_init 0x002480DC  a0=actor a1=behaviour: on-enter
// The look-out's radius and depth go into the class record, which every actor
// of the class shares.
void fighter_lookout_init(uint8_t* rdram, kalvo_context* ctx) {
    // Leaves the special_8 bit for fighter_aim_step and a random first wait for
    // fighter_lookout_step to count down, so look-outs that start together need not scan in the
    // same frame.
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    write_u32(rdram, b + fg::special, read_u32(rdram, b + fg::special) | fg::special_8);
    write_f32(rdram, b + fg::lookout_timer, rand_range(rdram, ctx, 0.0f, kf(rdram, 0x800A8CA8)));
    const uint32_t c = read_u32(rdram, a + ac::class_record);
    // The timer and the bit are already set here, so an actor without a class record still looks
    // out; it just has no radius or depth to write.
    if (c == 0) return;
    write_f32(rdram, c + fg::class_radius, kf(rdram, 0x800A8CAC));
    write_f32(rdram, c + fg::class_depth, kf(rdram, 0x800A8CAC));
}

void func_00248254(uint8_t*, kalvo_context*) {}

// fighter_voice_wait 0x0024825C  a0=actor a1=behaviour
// An actor without a voice slot has no line to wait for.
void fighter_voice_wait(uint8_t* rdram, kalvo_context* ctx) {
    // Waits while the halfword at +0x08 of the voice slot is 1. After that, type 1017 with the
    // special_4 bit goes to state 51 and any other actor to state 4.
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    const uint32_t voice = read_u32(rdram, a + ac::voice_slot);
    if (voice != 0 && read_u16(rdram, voice + 0x08) == 1) return;
    if (type_code(rdram, a) == 1017 && (read_u32(rdram, b + fg::special) & fg::special_4)) {
        set_state(rdram, ctx, a, b, 51);
        // Written after the state change, so the 4 stands whatever that change does to the record.
        write_u32(rdram, b + fg::voice_wait_word, 4);
    } else {
        set_state(rdram, ctx, a, b, 4);
    }
}

void func_002482C8(uint8_t*, kalvo_context*) {}

// fighter_done_then_any 0x002482D0  a0=actor a1=behaviour
void fighter_done_then_any(uint8_t* rdram, kalvo_context* ctx) { then_state(rdram, ctx, state_row::reenterable); }

void func_002482F8(uint8_t*, kalvo_context*) {}
void func_00248300(uint8_t*, kalvo_context*) {}
void func_00248308(uint8_t*, kalvo_context*) {}

}  // namespace game

// Breakable objects: health taken by the hits of the damage kinds their class
// accepts, and at 0 the broken state (2 instead of 1 for some classes), whose
// hook records the world bit, fires the triggers and, while the level is in
// play, makes the sound, the effect and the drops. The broken condition is the
// world bit, so an object broken before is set up broken, quietly. Crumbling is
// a second end the state table may name, which leaves the world bit alone.
#include "actors/actors.h"
#include "audio/audio.h"
#include "kernel/calls.h"
#include "kernel/world.h"

namespace game {

namespace {
using kalvo::read_s32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_u16;
using kalvo::write_u32;
using kernel::call;
using kernel::call_stacked;
namespace ac = actor;
namespace bh = behaviour;
namespace br = breakable;
namespace lk = level_kind;

constexpr uint32_t k_broken_trigger = 0x40000;
constexpr uint32_t k_none = 0xFFFFFFFF;
constexpr int32_t k_whole = 0, k_broken = 1, k_broken_2 = 2;

// The end's sound, effect and drops, only while the level is in play.
void show_end(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, uint32_t effect_at, uint32_t sound_at,
              uint32_t drops_at, uint32_t drop_bit) {
    if (!lk::level_in_play(rdram)) return;
    const uint32_t x = read_u32(rdram, a + ac::position), y = read_u32(rdram, a + ac::position + 4),
                   z = read_u32(rdram, a + ac::position + 8);
    const uint32_t sound = lk::class_word(rdram, a, sound_at);
    if (sound != k_none) call_stacked(snd_play, rdram, ctx, {sound & 0xFFFF, x, y, z, 0, 0});
    const uint32_t effect = lk::class_word(rdram, a, effect_at);
    if (effect != k_none) call_stacked(actor_emit_effect_forward, rdram, ctx, {a, effect, x, y, z});
    call(actor_spawn_drops_once, rdram, ctx, {a, b, drop_bit, lk::class_word(rdram, a, drops_at)});
}

// Frozen once the state's animation has played through, for classes with `flag`.
void freeze_when_played(uint8_t* rdram, uint32_t a, uint32_t b, uint32_t flag) {
    if (read_u8(rdram, b + bh::play_count) != 0 && (lk::class_word(rdram, a, lk::class_flags) & flag) != 0)
        lk::change_flags(rdram, a, 0, ac::active | ac::state_changed);
}
}  // namespace

// breakable_init 0x0024CB00  a0=object a1=behaviour: broken (state 1) when its world
// bit says so, else whole and open to hits
void breakable_init(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    write_u32(rdram, b + bh::state_table, br::state_table);
    write_u32(rdram, b + bh::think_hook, 0x0024CBC8);
    write_u32(rdram, b + bh::message_hook, 0x0024CF80);
    if (lk::world_bit(rdram, ctx, a)) {
        call(actor_set_state, rdram, ctx, {a, b, static_cast<uint32_t>(k_broken)});
        lk::change_flags(rdram, a, 0, ac::state_changed);
        lk::mark_if_not_in_play(rdram, a);
        return;
    }
    call(actor_set_state, rdram, ctx, {a, b, static_cast<uint32_t>(k_whole)});
    lk::change_flags(rdram, a, ac::collision_move, 0);
}

// func_0024CBC8  beh_think_row_hook's copy for breakable objects
void func_0024CBC8(uint8_t* rdram, kalvo_context* ctx) { lk::run_row_frame_hook(rdram, ctx); }

// func_0024CBFC  a0=object -> v0=the whole object's animation, 21300 by default
void func_0024CBFC(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t id = lk::class_word(rdram, U32(ctx->r4), br::whole_anim);
    kalvo::set_result_u32(ctx, id == 0 ? br::default_whole_anim : id);
}

// func_0024CC18  a0=object -> v0=the broken object's animation
void func_0024CC18(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, lk::class_word(rdram, U32(ctx->r4), br::broken_anim));
}

// breakable_break 0x0024CC28  a0=object a1=behaviour: on entering the broken state
void breakable_break(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    lk::set_world_bit(rdram, ctx, a, 1);
    call(trig_fire_for_actor, rdram, ctx, {a, k_broken_trigger, a});
    if (read_u16(rdram, b + bh::health) == 0) lk::change_flags(rdram, a, 0, ac::collision_move);
    if (lk::class_word(rdram, a, br::broken_anim) == 0) lk::change_flags(rdram, a, 0, ac::active | ac::state_changed);
    show_end(rdram, ctx, a, b, br::broken_effect, br::broken_sound, br::broken_drops, br::broken_drop_bit);
}

// func_0024CD4C  a0=object a1=behaviour: frozen once broken and played through
void func_0024CD4C(uint8_t* rdram, kalvo_context* ctx) {
    freeze_when_played(rdram, U32(ctx->r4), U32(ctx->r5), br::freeze_broken);
}

// func_0024CD94  a0=object -> v0=the crumbling object's animation
void func_0024CD94(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, lk::class_word(rdram, U32(ctx->r4), br::crumble_anim));
}

// func_0024CDA4  a0=object a1=behaviour: crumbling, the world bit left as it is
void func_0024CDA4(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    lk::change_flags(rdram, a, 0, ac::collision_move);
    call(trig_fire_for_actor, rdram, ctx, {a, k_broken_trigger, a});
    if (lk::class_word(rdram, a, br::crumble_anim) == 0) lk::change_flags(rdram, a, 0, ac::active | ac::state_changed);
    show_end(rdram, ctx, a, b, br::crumble_effect, br::crumble_sound, br::crumble_drops, br::crumble_drop_bit);
}

// func_0024CEA8  a0=object a1=behaviour: frozen once crumbled and played through
void func_0024CEA8(uint8_t* rdram, kalvo_context* ctx) {
    freeze_when_played(rdram, U32(ctx->r4), U32(ctx->r5), br::freeze_crumbled);
}

// func_0024CEF0  a0=object a1=behaviour: broken by the level's order
void func_0024CEF0(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    call(actor_set_state, rdram, ctx, {a, b, static_cast<uint32_t>(k_broken)});
    lk::set_world_bit(rdram, ctx, a, 1);
}

// func_0024CF2C  a0=parameter record: its world bit set
void func_0024CF2C(uint8_t* rdram, kalvo_context* ctx) { lk::set_parameter_bit(rdram, ctx, U32(ctx->r4), 1); }

// func_0024CF5C  a0=hit message -> v0=its damage kind's blast bit
void func_0024CF5C(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, read_u32(rdram, U32(ctx->r4) + actor_message::kind) & br::blast);
}

// func_0024CF6C  a0=hit message -> v0=1 when it is no blast
void func_0024CF6C(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, (read_u32(rdram, U32(ctx->r4) + actor_message::kind) & br::blast) == 0 ? 1 : 0);
}

// breakable_on_message 0x0024CF80  a0=object a1=behaviour a2=hit message: the damage
// of an accepted kind comes off the health, which stops at 0 and breaks the object
void breakable_on_message(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5), m = U32(ctx->r6);
    const uint32_t flags = lk::class_word(rdram, a, lk::class_flags);
    const bool blast = (read_u32(rdram, m + actor_message::kind) & br::blast) != 0;
    if ((blast && (flags & br::takes_blasts) == 0) || (!blast && (flags & br::takes_hits) == 0)) return;
    const uint32_t health = read_u16(rdram, b + bh::health);
    const int32_t damage = read_s32(rdram, m + actor_message::amount);
    // The console subtracts in 32 bits and tests the sign: a wrapping difference.
    const bool below_zero = static_cast<int32_t>(health - static_cast<uint32_t>(damage)) < 0;
    const uint16_t left = below_zero ? 0 : static_cast<uint16_t>(health - (static_cast<uint32_t>(damage) & 0xFFFF));
    write_u16(rdram, b + bh::health, left);
    if (left == 0) {
        const int32_t state = (flags & br::breaks_to_2) != 0 ? k_broken_2 : k_broken;
        call(actor_set_state, rdram, ctx, {a, b, static_cast<uint32_t>(state)});
    }
}

}  // namespace game

// Puppets: animated actors that do nothing of themselves. Triggers, data callbacks
// and the level's sequences tell them what to play, start or freeze them and hand
// them to the level flow; between orders a puppet may vary its idle animation. A
// frozen puppet keeps its world bit set, so it stays frozen while the world's bit
// table says so.
#include "actors/actors.h"
#include "kernel/calls.h"
#include "level_flow/level_flow.h"
#include "math/math.h"

namespace game {

namespace {
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_u32;
using kalvo::write_u8;
using kernel::call;
namespace ac = actor;
namespace bh = behaviour;
namespace lk = level_kind;

constexpr uint32_t k_running = ac::active | ac::state_changed;
constexpr uint32_t k_every_candidate = 0xFFFFFFFF;
constexpr uint32_t k_draw_variants = 6;

// Plays `id` from its start; the state machine enters the state anew.
void play(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, uint32_t id) {
    write_u8(rdram, b + bh::entered_state, 0xFF);
    write_u8(rdram, b + bh::play_count, 0);
    write_u32(rdram, b + puppet::anim, id);
    call(actor_play_random_anim, rdram, ctx, {a, id, 1});
    call(actor_animate, rdram, ctx, {a});
}

// Running again: updated, with its world bit cleared.
void run(uint8_t* rdram, kalvo_context* ctx, uint32_t a) {
    lk::change_flags(rdram, a, k_running, 0);
    lk::set_world_bit(rdram, ctx, a, 0);
}
}  // namespace

// puppet_init 0x0024D318  a0=puppet a1=behaviour: state 0 with its class's first
// animation, frozen when its world bit says so; type 1000 drawn lit in one of six
// variants
void puppet_init(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    write_u32(rdram, b + bh::state_table, puppet::state_table);
    write_u32(rdram, b + bh::think_hook, 0x0024D3FC);
    write_u32(rdram, b + puppet::anim, lk::class_word(rdram, a, puppet::first_anim));
    call(actor_set_state, rdram, ctx, {a, b, 0});
    if (lk::world_bit(rdram, ctx, a)) lk::change_flags(rdram, a, 0, k_running);
    if (read_u16(rdram, a + ac::type_code) != puppet::lit_type) return;
    const uint32_t variant = call(rand_next, rdram, ctx, {}) % k_draw_variants;
    write_u32(rdram, b + bh::draw_hook, puppet::lit_draw);
    write_u32(rdram, b + puppet::variant_a, variant);
    write_u32(rdram, b + puppet::variant_b, variant);
}

// func_0024D3FC  beh_think_row_hook's copy for puppets
void func_0024D3FC(uint8_t* rdram, kalvo_context* ctx) { lk::run_row_frame_hook(rdram, ctx); }

// puppet_play_anim 0x0024D430  a0=puppet a1=behaviour a2=animation id
void puppet_play_anim(uint8_t* rdram, kalvo_context* ctx) {
    play(rdram, ctx, U32(ctx->r4), U32(ctx->r5), U32(ctx->r6));
}

// func_0024D474  a1=behaviour -> v0=the animation to play
void func_0024D474(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, read_u32(rdram, U32(ctx->r5) + puppet::anim));
}

// func_0024D480  a0=puppet a1=behaviour: once an idle animation (ids 4000 to 5024)
// has played through, another from the idle table
void func_0024D480(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    const int32_t current = read_u16(rdram, b + bh::row_anim);
    if (current < puppet::idle_first || current > puppet::idle_last || read_u8(rdram, b + bh::play_count) == 0) return;
    const uint32_t id = call(actor_pick_anim_from_table, rdram, ctx, {a, b, puppet::idle_table, k_every_candidate});
    play(rdram, ctx, a, b, id);
}

// func_0024D500  a0=puppet a1=behaviour a2=parameter record: plays its animation
// (u16 +6) and runs
void func_0024D500(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    play(rdram, ctx, a, b, read_u16(rdram, U32(ctx->r6) + 6));
    run(rdram, ctx, a);
}

// func_0024D550  a0=puppet: frozen, and its world bit set
void func_0024D550(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4);
    lk::change_flags(rdram, a, 0, k_running);
    lk::set_world_bit(rdram, ctx, a, 1);
}

// func_0024D598  a0=parameter record: its world bit set
void func_0024D598(uint8_t* rdram, kalvo_context* ctx) { lk::set_parameter_bit(rdram, ctx, U32(ctx->r4), 1); }

// func_0024D5C8  a0=puppet a1=behaviour: runs; marked as the level flow's while a
// level sequence runs
void func_0024D5C8(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    lk::change_flags(rdram, a, k_running, 0);
    if (call(levelflow_is_active, rdram, ctx, {}) != 0)
        write_u32(rdram, b + bh::flags, read_u32(rdram, b + bh::flags) | puppet::flow_took_over);
    lk::set_world_bit(rdram, ctx, a, 0);
}

// func_0024D634  a0=parameter record: its world bit cleared
void func_0024D634(uint8_t* rdram, kalvo_context* ctx) { lk::set_parameter_bit(rdram, ctx, U32(ctx->r4), 0); }

// func_0024D664  a0=puppet a1=behaviour a2=parameter record: the record's level
// sequence queued with the puppet, which runs
void func_0024D664(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4);
    call(levelflow_queue_by_id, rdram, ctx, {a, U32(ctx->r6)});
    run(rdram, ctx, a);
}

// func_0024D6B4  a0=parameter record: the record's level sequence queued alone
void func_0024D6B4(uint8_t* rdram, kalvo_context* ctx) {
    call(levelflow_queue_by_id, rdram, ctx, {0, U32(ctx->r4)});
}

}  // namespace game

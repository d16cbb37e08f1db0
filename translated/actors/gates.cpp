// Gates: two states the level's triggers and data callbacks drive. Entering state
// 1 records the world bit and fires the triggers of mask 0x80000, entering state 0
// clears it and fires those of mask 0x200000; the class record says in which
// state the gate is updated at all, and whether it freezes once its animation
// has played through.
#include "actors/actors.h"
#include "kernel/calls.h"

namespace game {

namespace {
using kalvo::read_s16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_u32;
using kernel::call;
namespace ac = actor;
namespace bh = behaviour;
namespace lk = level_kind;

constexpr int32_t k_closed = 0, k_open = 1;

// Updated in this state when the class's s16 at `at` is not 0; otherwise not,
// and with `also` cleared too.
void update_in_state(uint8_t* rdram, uint32_t a, uint32_t at, uint32_t also) {
    const uint32_t c = read_u32(rdram, a + ac::class_record);
    if (c != 0 && read_s16(rdram, c + at) != 0) lk::change_flags(rdram, a, ac::active, 0);
    else lk::change_flags(rdram, a, 0, ac::active | also);
}

void set_state(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, int32_t state) {
    call(actor_set_state, rdram, ctx, {a, b, static_cast<uint32_t>(state)});
}
}  // namespace

// actor_allow_trigger 0x0024D028  -> v0=1: the gate's condition callback, always met
void actor_allow_trigger(uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, 1); }

// func_0024D030  beh_think_row_hook's copy for gates
void func_0024D030(uint8_t* rdram, kalvo_context* ctx) { lk::run_row_frame_hook(rdram, ctx); }

// gate_init 0x0024D064  a0=gate a1=behaviour: in the state of its world bit
void gate_init(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    write_u32(rdram, b + bh::state_table, gate::state_table);
    write_u32(rdram, b + bh::think_hook, 0x0024D030);
    write_u32(rdram, b + gate::word_154, 0);
    write_u32(rdram, b + gate::close_after, 0);
    if (lk::world_bit(rdram, ctx, a)) {
        set_state(rdram, ctx, a, b, k_open);
        lk::mark_if_not_in_play(rdram, a);
        return;
    }
    set_state(rdram, ctx, a, b, k_closed);
}

// func_0024D10C  a0=gate: updated while closed as its class says
void func_0024D10C(uint8_t* rdram, kalvo_context* ctx) { update_in_state(rdram, U32(ctx->r4), gate::updated_closed, 0); }

// func_0024D144  a0=gate: closed; its bit cleared and the closing triggers fired
void func_0024D144(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4);
    lk::set_world_bit(rdram, ctx, a, 0);
    call(trig_fire_for_actor, rdram, ctx, {a, gate::closed, a});
}

// func_0024D188  a0=gate: updated while open as its class says
void func_0024D188(uint8_t* rdram, kalvo_context* ctx) {
    update_in_state(rdram, U32(ctx->r4), gate::updated_open, ac::state_changed);
}

// func_0024D1D0  a0=gate: opened; its bit set and the opening triggers fired
void func_0024D1D0(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4);
    lk::set_world_bit(rdram, ctx, a, 1);
    call(trig_fire_for_actor, rdram, ctx, {a, gate::opened, a});
}

// func_0024D214  a0=gate a1=behaviour: once the state's animation has played
// through, frozen (for classes that ask) and closed again when asked to
void func_0024D214(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    if (read_u8(rdram, b + bh::play_count) == 0) return;
    if ((lk::class_word(rdram, a, lk::class_flags) & gate::freeze_played) != 0)
        lk::change_flags(rdram, a, 0, ac::active | ac::state_changed);
    if (read_u32(rdram, b + gate::close_after) != 0) set_state(rdram, ctx, a, b, k_closed);
}

// func_0024D27C  a0=gate a1=behaviour: open
void func_0024D27C(uint8_t* rdram, kalvo_context* ctx) { set_state(rdram, ctx, U32(ctx->r4), U32(ctx->r5), k_open); }

// func_0024D298  a0=parameter record: its world bit set
void func_0024D298(uint8_t* rdram, kalvo_context* ctx) { lk::set_parameter_bit(rdram, ctx, U32(ctx->r4), 1); }

// func_0024D2C8  a0=gate a1=behaviour: close
void func_0024D2C8(uint8_t* rdram, kalvo_context* ctx) { set_state(rdram, ctx, U32(ctx->r4), U32(ctx->r5), k_closed); }

// func_0024D2E4  a0=parameter record: its world bit cleared
void func_0024D2E4(uint8_t* rdram, kalvo_context* ctx) { lk::set_parameter_bit(rdram, ctx, U32(ctx->r4), 0); }

}  // namespace game

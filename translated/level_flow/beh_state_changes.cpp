// Small behaviour callbacks named by game data: waking an actor the world has
// not marked, queueing a level sequence, clearing the jitter words, and the
// state changes that follow once the current state row has repeated.
#include "actors/actor_record.h"
#include "kernel/calls.h"
#include "kernel/world.h"
#include "level_flow/behaviours.h"
#include "level_flow/level_flow.h"

namespace game {

namespace {
using kalvo::read_s32;
using kalvo::read_s8;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
namespace bh = behaviour;
using namespace beh;

constexpr uint32_t marked_active = 0x108000;  // actor flags
constexpr int32_t state_asleep = 0, state_awake = 2, state_walk = 4, state_11 = 11, state_50 = 50, state_51 = 51;
constexpr uint16_t type_flying_summoner = 1017;
constexpr uint32_t none = static_cast<uint32_t>(-1);

bool repeated(uint8_t* rdram, uint32_t b) { return read_u8(rdram, b + bh::play_count) != 0; }
}  // namespace

// beh_activate_unmarked 0x00286870  a0=actor a1=behaviour
// An asleep actor whose bit the world has not set wakes (state 2), marked active.
void beh_activate_unmarked(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    if (call(world_actor_bit_test, rdram, ctx, {world::record, a}) != 0) return;
    if (read_s8(rdram, b + bh::state) != state_asleep) return;
    call(beh_mark_active, rdram, ctx, {a});
    set_state(rdram, ctx, a, b, state_awake);
}

// beh_mark_active 0x002868E8  a0=actor: flags 0x108000 while the world's bit is clear
void beh_mark_active(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0);
    if (call(world_actor_bit_test, rdram, ctx, {world::record, a}) != 0) return;
    write_u32(rdram, a + actor::flags, read_u32(rdram, a + actor::flags) | marked_active);
}

// beh_queue_sequence 0x00286930  a0=actor a2=key record (trigger-record layout)
void beh_queue_sequence(uint8_t* rdram, kalvo_context* ctx) {
    call(levelflow_queue_by_id, rdram, ctx, {arg(ctx, 0), arg(ctx, 2)});
}

// beh_clear_jitter 0x0028694C  a1=behaviour: the linked flyers' three jitter words
void beh_clear_jitter(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t b = arg(ctx, 1);
    for (uint32_t i = 0; i < 3; ++i) write_u32(rdram, b + jitter + 4 * i, 0);
}

// beh_after_repeat_state4 0x00286A28  a0=actor a1=behaviour
void beh_after_repeat_state4(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    if (!repeated(rdram, b)) return;
    if (beh::type_code(rdram, a) == type_flying_summoner && (read_u32(rdram, b + bh::second_flags) & variant_4)) {
        write_u32(rdram, b + queued_state, state_walk);
        set_state(rdram, ctx, a, b, state_51);
    } else {
        set_state(rdram, ctx, a, b, state_walk);
    }
}

// beh_noop_a 0x00286B0C, beh_noop_b 0x00286B14: game data names them; they do nothing
void beh_noop_a(uint8_t*, kalvo_context*) {}
void beh_noop_b(uint8_t*, kalvo_context*) {}

// beh_after_repeat_queued 0x00286B1C  a0=actor a1=behaviour
// Once the row has repeated: a queued state first, then state 50's follow-up,
// else state 11; each entered afresh and its word emptied.
void beh_after_repeat_queued(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    if (!repeated(rdram, b)) return;
    const uint32_t queued = read_u32(rdram, b + queued_state), next = read_u32(rdram, b + follow_up);
    if (queued != none) {
        set_state(rdram, ctx, a, b, static_cast<int32_t>(queued), true);
        write_u32(rdram, b + queued_state, none);
    } else if (next == none || read_s8(rdram, b + bh::state) != state_50) {
        set_state(rdram, ctx, a, b, state_11, true);
    } else {
        set_state(rdram, ctx, a, b, static_cast<int32_t>(next), true);
        write_u32(rdram, b + follow_up, none);
    }
}

}  // namespace game

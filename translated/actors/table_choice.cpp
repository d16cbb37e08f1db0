// Animation choice from a candidate table shared by many kinds: the rows a kind's
// mask allows and the actor has an animation for, one picked with equal weights.
// The order of the rows fixes the order of the random draws: each variant choice
// of a row the actor has draws, and the pick draws once more.
#include "actors/actors.h"
#include "kernel/calls.h"

namespace game {

namespace {
using kalvo::read_u32;
using kernel::call;

// anim_candidate rows (8 bytes): {u32 mask, u32 id}; mask 0 separates groups,
// -1 ends the table.
constexpr uint32_t k_row_bytes = 8;
constexpr uint32_t k_row_id = 4;
constexpr uint32_t k_separator = 0;
constexpr uint32_t k_end = 0xFFFFFFFF;
constexpr uint32_t k_max_rows = 256;  // a table that does not end within them ends there
constexpr uint32_t k_weight = 10;
}  // namespace

// actor_pick_anim_from_table 0x00241868  a0=actor a1=(not read) a2=candidate table
// a3=the kind's mask -> v0=the animation id chosen
// Rows after a separator count only when none before it did. With no usable
// row, or when the actor turns out not to have the pick, the answer is the first
// row's id (the word after the end marker when the table is empty).
void actor_pick_anim_from_table(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), table = U32(ctx->r6), mask = U32(ctx->r7);
    const uint32_t sp = kalvo::open_frame(ctx, 0x18 + wrand_list::size + 4);
    const uint32_t list = sp + 0x18;
    call(wrand_clear, rdram, ctx, {list});
    const uint32_t fallback = read_u32(rdram, table + k_row_id);
    auto listed = [&] { return kalvo::read_s16(rdram, list + wrand_list::count) != 0; };
    for (uint32_t i = 0; i < k_max_rows; ++i) {
        const uint32_t row = table + k_row_bytes * i, row_mask = read_u32(rdram, row);
        if (row_mask == k_end) break;
        if (row_mask == k_separator) {
            if (listed()) break;
            continue;
        }
        if ((row_mask & mask) == 0) continue;
        const uint32_t id = read_u32(rdram, row + k_row_id);
        if (static_cast<int32_t>(call(actor_choose_anim_variant, rdram, ctx, {a, id, 0xFFFFFFFF})) == -1) continue;
        call(wrand_add, rdram, ctx, {list, id, k_weight});
    }
    if (!listed()) call(wrand_add, rdram, ctx, {list, fallback, k_weight});
    const int32_t id = static_cast<int16_t>(call(wrand_pick, rdram, ctx, {list}));
    kalvo::close_frame(ctx, 0x18 + wrand_list::size + 4);
    const bool has = static_cast<int32_t>(call(actor_choose_anim_variant, rdram, ctx,
                                                {a, static_cast<uint32_t>(id), 0xFFFFFFFF})) != -1;
    kalvo::set_result_u32(ctx, has ? static_cast<uint32_t>(id) : fallback);
}

}  // namespace game

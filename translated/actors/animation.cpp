// An actor's animations: choosing an entry among the variants of an animation
// id, starting it, and once per frame playing the current animation and, during
// a cross-fade, the previous one, blending their root motion with a cubic weight
// curve and moving the actor by it; and the animation events a step passes over.
#include <bit>

#include "actors/actors.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "math/data.h"
#include "math/math.h"
#include "sdk/sdk.h"
#include "world/animation/animation.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::set_result_s32;
using kalvo::set_result_u32;
using kalvo::write_f32;
using kalvo::write_u16;
using kalvo::write_u32;
using kalvo::write_u8;
using kernel::call;
using kernel::call_stacked;

namespace ac = actor;

constexpr uint32_t k_variant_weight = 10;
constexpr uint32_t k_wrand_list_bytes = wrand_list::size;
constexpr uint32_t k_matrix_bytes = 64;

uint32_t fbits(float v) { return std::bit_cast<uint32_t>(v); }
using anim::block_entry;
int32_t s16_of(uint32_t v) { return static_cast<int16_t>(v); }

// The animation's event records, no more of them than its event entry holds.
struct Events {
    uint32_t first, count;
};
Events held_events(uint8_t* rdram, kalvo_context* ctx, uint32_t s) {
    uint32_t events = call(anim_event_list, rdram, ctx, {s});
    uint32_t count = call(anim_event_count, rdram, ctx, {s});
    uint32_t room = anim::event_room(rdram, call(anim_data, rdram, ctx, {s}));
    return {events, count > room ? room : count};
}

void set_flags(uint8_t* rdram, uint32_t a, uint32_t set, uint32_t clear) {
    write_u32(rdram, a + ac::flags, (read_u32(rdram, a + ac::flags) & ~clear) | set);
}
}  // namespace

// actor_choose_anim_variant 0x00216D3C  a0=actor a1=animation id a2=entry to avoid (-1 none)
// -> v0=an entry holding that id, chosen at random, or -1
// The table's sorted id list is searched over no more entries than it holds.
void actor_choose_anim_variant(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = U32(ctx->r4), id = U32(ctx->r5);
    int32_t avoid = static_cast<int32_t>(U32(ctx->r6));
    if ((read_u32(rdram, a + ac::flags) & ac::model_ready) == 0) {
        set_result_s32(ctx, -1);
        return;
    }
    uint32_t entry = call_stacked(res_get, rdram, ctx,
                                  {0, read_u32(rdram, a + ac::anim_table), read_u32(rdram, a + ac::anim_table_size), 0,
                                   0, 0, ac::anim_table_label, 1});
    if (entry == 0) {
        set_result_s32(ctx, -1);
        return;
    }
    uint32_t list = block_entry(rdram, read_u32(rdram, entry), 1);
    int32_t n = kalvo::read_s32(rdram, list + 4);
    uint32_t ids = list + 8;
    int32_t entries = read_s16(rdram, a + ac::anim_entries);
    if (entries > n) entries = n;
    if (entries < 0) entries = 0;
    int32_t first = static_cast<int32_t>(call(util_bsearch_u32, rdram, ctx, {ids, static_cast<uint32_t>(entries), id}));
    int32_t result = -1;
    if (first != -1) {
        uint32_t sp = kalvo::open_frame(ctx, 0x18 + k_wrand_list_bytes + 4);
        uint32_t wl = sp + 0x18;
        call(wrand_clear, rdram, ctx, {wl});
        bool added = false;
        for (int32_t k = first; k < n && read_u32(rdram, ids + 4 * static_cast<uint32_t>(k)) == id; ++k) {
            if (avoid != -1 && k == avoid) continue;
            call(wrand_add, rdram, ctx, {wl, static_cast<uint32_t>(k), k_variant_weight});
            added = true;
        }
        // The only variant is the one to avoid: it is all there is to play.
        if (!added) call(wrand_add, rdram, ctx, {wl, static_cast<uint32_t>(first), k_variant_weight});
        result = s16_of(call(wrand_pick, rdram, ctx, {wl}));
        kalvo::close_frame(ctx, 0x18 + k_wrand_list_bytes + 4);
    }
    call(res_release, rdram, ctx, {0, entry});
    set_result_s32(ctx, result);
}

// actor_animate 0x0021760C  a0=actor; the frame's animation step
void actor_animate(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = U32(ctx->r4);
    uint32_t bank = read_u32(rdram, a + ac::anim_bank);
    uint32_t table_size = (4 * static_cast<uint32_t>(read_s16(rdram, a + ac::anim_entries)) + 15) & ~7u;
    uint32_t table_entry = call_stacked(res_get, rdram, ctx, {0, bank, table_size, 4, 0, 0, ac::bank_table_label, 0});
    if (table_entry == 0) return;
    uint32_t table = read_u32(rdram, table_entry);
    uint32_t cur = a + ac::current_anim, prev = a + ac::previous_anim;

    uint32_t sp = kalvo::open_frame(ctx, 0x48);
    uint32_t switched = sp + 0x18, tn = sp + 0x1C, yn = sp + 0x28, to = sp + 0x2C, yo = sp + 0x38, t = sp + 0x3C;
    write_u32(rdram, switched, 0);
    call_stacked(anim_set, rdram, ctx, {cur, table, bank, 1, switched, prev});
    if (call(anim_is_ready, rdram, ctx, {cur}) != 0) {
        call(anim_advance, rdram, ctx, {cur, tn, yn, a});
        for (uint32_t k = 0; k < 12; k += 4) write_u32(rdram, t + k, read_u32(rdram, tn + k));
        float yaw = read_f32(rdram, yn);

        if (read_u32(rdram, switched) == 1 && read_s16(rdram, prev + anim::state::current) != -1) {
            uint32_t header = call(anim_get_motion_header, rdram, ctx, {cur});
            uint16_t length = read_u16(rdram, header);
            if (length > 0 && (read_u32(rdram, a + ac::flags) & ac::posed) != 0) {
                set_flags(rdram, a, ac::blending, 0);
                write_f32(rdram, a + ac::blend_time, 0.0f);
                write_u16(rdram, a + ac::blend_length, length);
                write_u8(rdram, a + ac::blend_b, read_u8(rdram, header + 5));
                write_u8(rdram, a + ac::blend_a, read_u8(rdram, header + 7));
            } else {
                // An instant switch, also for an actor nobody saw this frame.
                set_flags(rdram, a, 0, ac::blending);
            }
        }

        if ((read_u32(rdram, a + ac::flags) & ac::blending) != 0) {
            call_stacked(anim_set, rdram, ctx, {prev, table, bank, 0, 0, 0});
            if (call(anim_is_ready, rdram, ctx, {prev}) == 0) {
                set_flags(rdram, a, 0, ac::blending);
            } else {
                float ftf = read_f32(rdram, math_data::frame_time_factor);
                float time = read_f32(rdram, a + ac::blend_time) + ftf;
                write_f32(rdram, a + ac::blend_time, time);
                float length = static_cast<float>(read_s16(rdram, a + ac::blend_length));
                if (time <= length) {
                    float u = time / (length + ftf);
                    float ca = static_cast<float>(read_u8(rdram, a + ac::blend_a));
                    float cb = static_cast<float>(read_u8(rdram, a + ac::blend_b));
                    float c1 = read_f32(rdram, ac::blend_c1), c2 = read_f32(rdram, ac::blend_c2);
                    float w = (c1 + ca + cb) * u * u * u + (c2 - ca - cb - cb) * u * u + cb * u;
                    write_f32(rdram, a + ac::blend_weight, w);
                    call(anim_advance, rdram, ctx, {prev, to, yo, a});
                    call(vec3_lerp_to, rdram, ctx, {t, fbits(w), to, tn});
                    ctx->f12.fl = w;
                    ctx->f14.fl = read_f32(rdram, yo);
                    ctx->r6 = static_cast<gpr>(static_cast<int32_t>(read_u32(rdram, yn)));
                    math_angle_lerp(rdram, ctx);
                    yaw = ctx->f0.fl;
                } else {
                    set_flags(rdram, a, 0, ac::blending);
                }
            }
            call(anim_release, rdram, ctx, {prev});
        }
        call(anim_release, rdram, ctx, {cur});

        if ((read_u32(rdram, a + ac::flags) & ac::root_motion) != 0) {
            // Height is never moved by root motion; the model's second horizontal
            // axis is the world's z.
            write_f32(rdram, a + ac::heading, read_f32(rdram, a + ac::heading) - yaw);
            call(math_wrap_angle, rdram, ctx, {a + ac::heading});
            uint32_t frame = kalvo::open_frame(ctx, 0x70);
            uint32_t m = frame + 0x10, step = frame + 0x50, moved = frame + 0x60;
            call(mtx_from_quat, rdram, ctx, {a + ac::extra_rotation, m});
            call(mtx_pre_rotate_y, rdram, ctx, {m, read_u32(rdram, a + ac::heading)});
            write_f32(rdram, step, read_f32(rdram, t));
            write_f32(rdram, step + 4, 0.0f);
            write_f32(rdram, step + 8, read_f32(rdram, t + 4));
            call(mtx_mul_point, rdram, ctx, {m, step, moved});
            write_f32(rdram, a + ac::position,
                      read_f32(rdram, a + ac::position) + read_f32(rdram, moved) * read_f32(rdram, a + ac::scale));
            write_f32(rdram, a + ac::position + 8,
                      read_f32(rdram, a + ac::position + 8) +
                          read_f32(rdram, moved + 8) * read_f32(rdram, a + ac::scale + 8));
            kalvo::close_frame(ctx, 0x70);
        }
    }
    kalvo::close_frame(ctx, 0x48);
    call(res_release, rdram, ctx, {0, table_entry});
}

// actor_fire_anim_events 0x00217974  a0=actor a1=anim_state a2=start a3=end (float bits)
// Broadcasts the events whose frame lies in [start, end), at their positions. No
// more events are read than the animation's event entry holds.
void actor_fire_anim_events(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = U32(ctx->r4), s = U32(ctx->r5);
    float start = std::bit_cast<float>(U32(ctx->r6)), end = std::bit_cast<float>(U32(ctx->r7));
    auto [events, count] = held_events(rdram, ctx, s);

    uint32_t sp = kalvo::open_frame(ctx, 0x70);
    uint32_t point = sp + 0x50, at = sp + 0x60, matrix = sp + 0x10;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t e = events + anim::event_bytes * i;
        float frame = static_cast<float>(read_u16(rdram, e));
        if (!(start <= frame && frame < end)) continue;
        int32_t node = read_s16(rdram, e + 4);
        if (node == -1) {
            write_u32(rdram, point, read_u32(rdram, e + 0x08));
            write_u32(rdram, point + 4, read_u32(rdram, e + 0x10));
            write_u32(rdram, point + 8, read_u32(rdram, e + 0x0C));
            call(mtx_mul_point, rdram, ctx, {a + ac::world_matrix, point, at});
        } else if (read_u32(rdram, a + ac::node_matrices) != 0) {
            uint32_t fixed = read_u32(rdram, a + ac::node_matrices) + k_matrix_bytes * static_cast<uint32_t>(node);
            call(guMtxL2F, rdram, ctx, {matrix, fixed});
            for (uint32_t k = 0; k < 12; k += 4) write_u32(rdram, point + k, read_u32(rdram, e + 0x08 + k));
            call(mtx_mul_point, rdram, ctx, {matrix, point, at});
        } else {
            for (uint32_t k = 0; k < 12; k += 4) write_u32(rdram, at + k, read_u32(rdram, a + ac::position + k));
        }
        call_stacked(actor_broadcast_event, rdram, ctx,
                     {a, a, read_u16(rdram, e + 2), 0xFFFFFFFF, read_u32(rdram, at), read_u32(rdram, at + 4),
                      read_u32(rdram, at + 8), read_u32(rdram, e + 0x14), read_u32(rdram, e + 0x18)});
    }
    kalvo::close_frame(ctx, 0x70);
}

// actor_anim_start 0x00219EF8  a0=actor a1=entry; requests it and clears the wrapped flag
void actor_anim_start(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = U32(ctx->r4);
    write_u16(rdram, a + ac::current_anim + anim::state::requested, static_cast<uint16_t>(U32(ctx->r5)));
    write_u16(rdram, a + ac::current_anim + anim::state::wrapped, 0);
}

// actor_anim_restart 0x00219F04  a0=actor; plays the current animation from its start
void actor_anim_restart(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = U32(ctx->r4);
    write_f32(rdram, a + ac::current_anim + anim::state::time, 0.0f);
    write_u16(rdram, a + ac::current_anim + anim::state::wrapped, 0);
    set_flags(rdram, a, 0, ac::blending);
}

// actor_play_random_anim 0x00219F24  a0=actor a1=animation id a2=force -> v0=1 when started
void actor_play_random_anim(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = U32(ctx->r4), id = U32(ctx->r5), force = U32(ctx->r6);
    int32_t e = static_cast<int32_t>(call(actor_choose_anim_variant, rdram, ctx, {a, id, 0xFFFFFFFF}));
    if (e == -1) {
        set_result_u32(ctx, 0);
        return;
    }
    call(actor_anim_try_start, rdram, ctx, {a, static_cast<uint32_t>(e), force});
}

// actor_anim_try_start 0x00219F78  a0=actor a1=entry a2=force -> v0=1 when started
// While a cross-fade runs only a forced start is taken.
void actor_anim_try_start(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = U32(ctx->r4), e = U32(ctx->r5), force = U32(ctx->r6);
    bool start = static_cast<int32_t>(e) >= 0 && (force != 0 || (read_u32(rdram, a + ac::flags) & ac::blending) == 0);
    if (start) call(actor_anim_start, rdram, ctx, {a, e});
    set_result_u32(ctx, start ? 1 : 0);
}

// actor_pick_weighted_anim 0x00219FBC  a0=actor a1={s16 id, s16 weight} pairs ended by id -1
// a2=entry to avoid -> v0=an id the actor has, picked by weight, or -1
void actor_pick_weighted_anim(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = U32(ctx->r4), pairs = U32(ctx->r5), avoid = U32(ctx->r6);
    uint32_t sp = kalvo::open_frame(ctx, 0x18 + k_wrand_list_bytes + 4);
    uint32_t wl = sp + 0x18;
    call(wrand_clear, rdram, ctx, {wl});
    for (uint32_t p = pairs; read_s16(rdram, p) != -1; p += 4) {
        uint32_t id = static_cast<uint32_t>(static_cast<int32_t>(read_s16(rdram, p)));
        if (static_cast<int32_t>(call(actor_choose_anim_variant, rdram, ctx, {a, id, avoid})) != -1)
            call(wrand_add, rdram, ctx, {wl, id, static_cast<uint32_t>(static_cast<int32_t>(read_s16(rdram, p + 2)))});
    }
    int32_t picked = s16_of(call(wrand_pick, rdram, ctx, {wl}));
    kalvo::close_frame(ctx, 0x18 + k_wrand_list_bytes + 4);
    set_result_s32(ctx, picked);
}

// actor_broadcast_anim_marks 0x0021ABC4  a0=actor a1=anim_state
// Every mark event (kinds 6 and 7) of the animation, whatever its frame, sent
// from its point in the world; a state that holds no animation sends none.
void actor_broadcast_anim_marks(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = U32(ctx->r4), s = U32(ctx->r5);
    if (read_u32(rdram, s + anim::state::entry) == 0) return;
    auto [events, count] = held_events(rdram, ctx, s);
    constexpr uint32_t frame = 0x28 + 16;
    uint32_t at = kalvo::open_frame(ctx, frame) + 0x28;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t e = events + anim::event_bytes * i;
        uint32_t kind = read_u16(rdram, e + 2);
        if (kind != 6 && kind != 7) continue;
        call(mtx_mul_point, rdram, ctx, {a + ac::world_matrix, e + 0x08, at});
        call_stacked(actor_broadcast_event, rdram, ctx,
                     {a, a, kind, 0xFFFFFFFF, read_u32(rdram, at), read_u32(rdram, at + 4), read_u32(rdram, at + 8),
                      read_u32(rdram, e + 0x14), read_u32(rdram, e + 0x18)});
    }
    kalvo::close_frame(ctx, frame);
}

}  // namespace game

// The sweeping gunner: actors of form 12 that attack in runs. A run turns the
// gun to one side of the target, then sweeps it across to the other side firing
// five shots at evenly spaced angles; after each sweep the tuning changes by
// game-data amounts (a narrower sweep, a lower health threshold, a faster aim).
// The tuning and the run live in single console words, so one gunner runs at a time.
#include <bit>

#include "actors/actor_record.h"
#include "actors/actors.h"
#include "characters/characters.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "level_flow/behaviours.h"
#include "level_flow/level_flow.h"
#include "rendering/rendering.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_s8;
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
using kernel::call_stacked;
namespace bh = behaviour;
using namespace beh;
using namespace beh::gunner;

constexpr uint32_t char_pool = 0x800CBE48;
constexpr uint32_t anim_tag = 0x800AA160;
constexpr uint32_t k_target_height = 0x800AA174, k_shot_spacing = 0x800AA178;
constexpr uint32_t k_arrive_below = 0x800AA17C, k_arrive_above = 0x800AA180;
constexpr uint32_t k_aim_width = 0x800AA184, k_sweep_width = 0x800AA188, k_width_floor = 0x800AA18C;
constexpr uint32_t k_gunner_arrive = 0x800AA1BC;
constexpr float aim_step_first_side = 0.25f;
constexpr uint32_t shot_effect = 2012;
constexpr int32_t state_walk = 4;
constexpr int32_t shots_per_sweep = 5;

// The tuning steps after a sweep by sub-phase: width, threshold and aim step.
struct Tuning {
    uint32_t width, threshold, step;
};
constexpr Tuning k_tuning[] = {
    {0x800AA18C, 0x800AA190, 0x800AA194},
    {0x800AA18C, 0x800AA198, 0x800AA19C},
    {0x800AA1A4, 0x800AA1A0, 0x800AA1B8},
    {0x800AA18C, 0x800AA1A8, 0x800AA1AC},
};
constexpr Tuning k_tuning_other{0x800AA1B4, 0x800AA1B0, 0x800AA1B8};

uint32_t nearest_character(uint8_t* rdram, kalvo_context* ctx, uint32_t a) {
    return call(player_find_nearest, rdram, ctx,
                {char_pool, read_u32(rdram, a + actor::position), read_u32(rdram, a + actor::position + 4),
                 read_u32(rdram, a + actor::position + 8)});
}

// The goal angle of the aim, relative to the body: the side of the target the
// phase turns to, W beyond the target's direction.
float side_angle(float toward, float width, bool first_side) {
    if (toward == 0.0f) return 0.0f;
    if (first_side) return toward > 0.0f ? -toward - width : width - toward;
    return toward > 0.0f ? width - toward : -toward - width;
}

void add(uint8_t* rdram, uint32_t at, float by) { write_f32(rdram, at, read_f32(rdram, at) + by); }
}  // namespace

// beh_gunner_aim 0x00286150  a0=actor a1=side offset W a2=aim step (float bits)
// a3=address of the sweep flag or 0 -> v0=1 when the aim arrived at its goal this frame
// Needs the kind's animation table (its first entry's bytes +24 and +25 name the
// gun's nodes); without it nothing moves. While sweeping, a shot fires the frame
// the aim reaches or passes the next shot angle, at most one a frame.
void beh_gunner_aim(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = a + actor::behaviour, flag = arg(ctx, 3);
    const float width = std::bit_cast<float>(arg(ctx, 1)), step = std::bit_cast<float>(arg(ctx, 2));
    if (read_u32(rdram, b + bh::target) == 0) {
        const uint32_t nearest = nearest_character(rdram, ctx, a);
        if (nearest != 0) write_u32(rdram, b + bh::target, nearest);
    }
    const uint32_t res = call_stacked(res_get, rdram, ctx,
                                      {0, read_u32(rdram, a + actor::anim_table), read_u32(rdram, a + actor::anim_table_size),
                                       0, 0, 0, anim_tag, 1});
    if (res == 0) return kalvo::set_result_u32(ctx, 0);
    const uint32_t first = call(blk_entry, rdram, ctx, {read_u32(rdram, res), 0});
    if (read_s8(rdram, first + 24) == -1 || read_s8(rdram, first + 25) == -1) {
        call(res_release, rdram, ctx, {0, res});
        return kalvo::set_result_u32(ctx, 0);
    }

    const bool sweeping = read_s32(rdram, phase) != 0;
    float goal = 0.0f;
    if (read_s16(rdram, b + bh::health) != 0) {
        const uint32_t target = read_u32(rdram, b + bh::target);
        float y = read_f32(rdram, target_point + 4);
        if (target != 0) {
            call(actor_height, rdram, ctx, {target});
            y += ctx->f0.fl * read_f32(rdram, k_target_height);
        }
        call(actor_yaw_delta_to_point, rdram, ctx,
             {a, read_u32(rdram, target_point), std::bit_cast<uint32_t>(y), read_u32(rdram, target_point + 8)});
        goal = side_angle(ctx->f0.fl, width, !sweeping);
        if (!sweeping) {
            write_f32(rdram, first_side, goal);
        } else if (flag != 0 && read_u32(rdram, flag) != 0) {
            write_f32(rdram, second_side, goal);
            write_u32(rdram, flag, 0);
            const float from = read_f32(rdram, first_side), k = read_f32(rdram, k_shot_spacing);
            for (uint32_t n = 0; n < 4; ++n)
                write_f32(rdram, shot_angles + 4 * n, from - static_cast<float>(n) * k * (from - goal));
            write_f32(rdram, shot_angles + 16, goal);
        }
    }

    float aim_now = approach(rdram, ctx, read_f32(rdram, b + aim), goal, step);
    write_f32(rdram, b + aim_second, 0.0f);
    const float left = aim_now - goal;
    const bool arrived = (left < 0.0f && left > -read_f32(rdram, k_arrive_below)) ||
                         (left >= 0.0f && left < read_f32(rdram, k_arrive_above));
    if (arrived) aim_now = goal;
    write_f32(rdram, b + aim, aim_now);

    const int32_t fired = read_s32(rdram, shots);
    if (sweeping && fired >= 0 && fired < shots_per_sweep) {
        const float angle = read_f32(rdram, shot_angles + 4 * static_cast<uint32_t>(fired));
        const bool downward = read_f32(rdram, first_side) > read_f32(rdram, second_side);
        if (downward ? angle >= aim_now : aim_now >= angle) {
            write_f32(rdram, b + aim, angle);
            call_stacked(actor_emit_effect_forward, rdram, ctx,
                         {a, shot_effect, read_u32(rdram, shot_offset), read_u32(rdram, shot_offset + 4),
                          read_u32(rdram, shot_offset + 8)});
            write_u32(rdram, shots, static_cast<uint32_t>(fired + 1));
        }
    }
    call(res_release, rdram, ctx, {0, res});
    kalvo::set_result_u32(ctx, arrived ? 1 : 0);
}

// beh_gunner_step 0x0028659C  a0=actor a1=behaviour
// Takes aim at the first side, then sweeps; an arrival at the second side
// changes the tuning by sub-phase (or, once the width is down to its floor,
// drops the threshold to 0) and returns to walking. Moves and steers every frame.
void beh_gunner_step(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    const float w = read_f32(rdram, width);
    if (read_s32(rdram, phase) == 0) {
        if (call(beh_gunner_aim, rdram, ctx,
                 {a, std::bit_cast<uint32_t>(w * read_f32(rdram, k_aim_width)),
                  std::bit_cast<uint32_t>(aim_step_first_side), 0}) != 0)
            write_u32(rdram, phase, 1);
    } else if (call(beh_gunner_aim, rdram, ctx,
                    {a, std::bit_cast<uint32_t>(w * read_f32(rdram, k_sweep_width)), read_u32(rdram, aim_step),
                     sweep_flag}) != 0) {
        if (w > read_f32(rdram, k_width_floor)) {
            const int32_t sub = read_s32(rdram, sub_phase);
            const Tuning& t = sub >= 0 && sub < 4 ? k_tuning[sub] : k_tuning_other;
            add(rdram, width, -read_f32(rdram, t.width));
            add(rdram, threshold, -read_f32(rdram, t.threshold));
            add(rdram, aim_step, read_f32(rdram, t.step));
        } else {
            write_f32(rdram, threshold, 0.0f);
        }
        set_state(rdram, ctx, a, b, state_walk);
    }

    const uint32_t sp = kalvo::open_frame(ctx, 0x18 + steer_size + relation_size);
    const uint32_t steer = sp + 0x18, relation = steer + steer_size;
    call_stacked(actor_drive_movement, rdram, ctx, {a, b, steer, 1, 0});
    if (read_s32(rdram, steer + steer_kind) == steer_kind_path &&
        read_f32(rdram, steer + steer_distance) <= read_f32(rdram, k_gunner_arrive))
        call(path_waypoint_advance, rdram, ctx, {b + bh::path, a});
    call(actor_relation_compute, rdram, ctx, {a, b, relation});
    call(beh_steer_to_target, rdram, ctx, {a, b, steer, relation});
    kalvo::close_frame(ctx, 0x18 + steer_size + relation_size);
}

// beh_gunner_acquire 0x00286A8C  a0=actor a1=behaviour
// Starts a run at the nearest character: taking aim, sweep angles to be worked
// out, no shots yet. Without a character the target stays as it was.
void beh_gunner_acquire(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    write_u32(rdram, phase, 0);
    write_u32(rdram, sweep_flag, 1);
    write_u32(rdram, shots, 0);
    const uint32_t nearest = nearest_character(rdram, ctx, a);
    if (nearest == 0) return;
    write_u32(rdram, b + bh::target, nearest);
    for (uint32_t i = 0; i < 3; ++i) write_u32(rdram, target_point + 4 * i, read_u32(rdram, nearest + actor::position + 4 * i));
}

}  // namespace game

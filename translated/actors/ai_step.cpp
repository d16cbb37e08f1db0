// The fixed frame of every actor's thinking, run by the world pass before the
// actor's update: the attached sound tidied, the freeze, the snapshots others
// read, the state time, the sensing, the physics when asked for, the kind's think
// hook, the state machine's step and the state countdown. The world pass saves
// the frame time before and restores it after the actor, so what the step does
// to it (a freeze, the state's animation speed) holds for this actor's update
// alone.
#include "actors/actors.h"
#include "actors/drawing_records.h"
#include "kernel/calls.h"
#include "math/data.h"
#include "world/collision/collision.h"

namespace game {

namespace {
using collision::copy_words;
using kalvo::read_f32;
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kernel::call;
namespace ac = actor;
namespace bh = behaviour;

// Platforms (class 2) show where they are before the others think; every other
// class shows where it went.
constexpr int32_t k_class_platform = 2;

void take_snapshot(uint8_t* rdram, uint32_t a, uint32_t b) {
    copy_words(rdram, b + bh::snapshot, a + ac::position, 3);
    kalvo::write_u32(rdram, b + bh::snapshot_yaw, read_u32(rdram, a + ac::heading));
}
}  // namespace

// actor_ai_step 0x002415E0  a0=actor a1=behaviour record
// A frozen actor only counts its freeze down, with no frame time for its update;
// an actor without a state table does not think.
void actor_ai_step(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    const uint32_t entry = read_u32(rdram, b + bh::attached_sound);
    if (entry != 0 && read_s32(rdram, entry + attached_sound::sound) == -1)
        call(actor_stop_attached_sound, rdram, ctx, {a, b});
    const uint8_t freeze = read_u8(rdram, b + bh::freeze);
    if (freeze != 0) {
        kalvo::write_u8(rdram, b + bh::freeze, static_cast<uint8_t>(freeze - 1));
        write_f32(rdram, math_data::frame_time_factor, 0.0f);
        return;
    }
    if (read_u32(rdram, b + bh::state_table) == 0) return;
    if (actor_class_id(rdram, a) == k_class_platform) take_snapshot(rdram, a, b);
    copy_words(rdram, b + bh::wanted, a + ac::position, 3);
    write_f32(rdram, b + bh::state_time,
              read_f32(rdram, b + bh::state_time) + read_f32(rdram, math_data::frame_time_factor));
    call(actor_sense_surroundings, rdram, ctx, {a, b});
    if ((read_u32(rdram, a + ac::flags) & ac::collision_move) != 0) call(actor_physics_step, rdram, ctx, {a, b});
    const uint32_t think = read_u32(rdram, b + bh::think_hook);
    if (think != 0) call(kalvo::get_function(think), rdram, ctx, {a, b});
    call(actor_state_step, rdram, ctx, {a, b});
    // The class is read again: the think hook may have changed it.
    if (actor_class_id(rdram, a) != k_class_platform) take_snapshot(rdram, a, b);
    // The countdown runs at the state's animation speed, as the state step left
    // the frame time, and stops at 0.
    const float countdown = read_f32(rdram, b + bh::state_countdown);
    if (countdown > 0.0f) {
        const float left = countdown - read_f32(rdram, math_data::frame_time_factor);
        write_f32(rdram, b + bh::state_countdown, left < 0.0f ? 0.0f : left);
    }
}

}  // namespace game

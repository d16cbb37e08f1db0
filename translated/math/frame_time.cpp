// Values moved toward a target, speeds accelerated to a limit and timers
// counted down, each scaled by the length of the current frame
// (frame_time_factor, written by the kernel once per frame).
#include <bit>

#include "math/data.h"
#include "math/math.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::write_f32;

constexpr uint32_t k_opposing_factor = 0x800A7A94;
constexpr uint32_t k_ratio_snap = 0x800A7A98;
}  // namespace

// math_accelerate_clamped 0x002156AC  f12=speed f14=acceleration a2=limit (float bits) -> f0=new speed
// A speed already past the limit in the acceleration's direction is kept as
// it is; an acceleration against the speed is scaled by the game's factor.
void math_accelerate_clamped(uint8_t* rdram, kalvo_context* ctx) {
    float speed = ctx->f12.fl, accel = ctx->f14.fl;
    float limit = std::bit_cast<float>(U32(ctx->r6));
    ctx->f0.fl = speed;
    if (accel < 0.0f && speed <= -limit) return;
    if (accel > 0.0f && speed >= limit) return;
    if ((accel > 0.0f && speed < 0.0f) || (accel < 0.0f && speed > 0.0f))
        accel = accel * read_f32(rdram, k_opposing_factor);
    speed = speed + accel * read_f32(rdram, math_data::frame_time_factor);
    if (accel < 0.0f) {
        if (speed < -limit) speed = -limit;
    } else if (speed > limit) {
        speed = limit;
    }
    ctx->f0.fl = speed;
}

// math_approach_zero 0x002157AC  f12=value f14=step -> f0=value moved toward 0 without crossing it
void math_approach_zero(uint8_t* rdram, kalvo_context* ctx) {
    float value = ctx->f12.fl, step = ctx->f14.fl;
    float frame = read_f32(rdram, math_data::frame_time_factor);
    if (value > 0.0f) {
        value = value - step * frame;
        if (value < 0.0f) value = 0.0f;
    } else if (value < 0.0f) {
        value = value + step * frame;
        if (value > 0.0f) value = 0.0f;
    }
    ctx->f0.fl = value;
}

// math_approach 0x00215814  f12=value f14=target a2=step (float bits) -> f0=value moved toward the target
void math_approach(uint8_t* rdram, kalvo_context* ctx) {
    float value = ctx->f12.fl, target = ctx->f14.fl;
    float step = std::bit_cast<float>(U32(ctx->r6));
    float frame = read_f32(rdram, math_data::frame_time_factor);
    if (target > value) {
        value = value + step * frame;
        if (value > target) value = target;
    } else if (value > target) {
        value = value - step * frame;
        if (value < target) value = target;
    }
    ctx->f0.fl = value;
}

// math_approach_ratio 0x0021587C  a0=address of a float a1=target a2=fraction (float bits)
// Moves the float by a fraction of the remaining gap per frame, never past the
// target; the snap fraction sets it to the target at once.
void math_approach_ratio(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t p = U32(ctx->r4);
    float target = std::bit_cast<float>(U32(ctx->r5)), fraction = std::bit_cast<float>(U32(ctx->r6));
    float cur = read_f32(rdram, p);
    if (fraction == read_f32(rdram, k_ratio_snap)) {
        write_f32(rdram, p, target);
        return;
    }
    float step = (target - cur) * fraction * read_f32(rdram, math_data::frame_time_factor);
    if (target > cur) {
        float next = cur + step;
        write_f32(rdram, p, next > target ? target : next);
    } else if (cur > target) {
        float next = cur + step;
        write_f32(rdram, p, next < target ? target : next);
    }
}

// math_step_int_clamped 0x00215900  a0=value a1=rate a2=limit (signed) -> v0=value + trunc(rate * frame)
// Capped at limit for a non-negative rate, raised to -limit for a negative one.
void math_step_int_clamped(uint8_t* rdram, kalvo_context* ctx) {
    int32_t value = S32(ctx->r4), rate = S32(ctx->r5), limit = S32(ctx->r6);
    int32_t step = TRUNC_W_S(CVT_S_W(rate) * read_f32(rdram, math_data::frame_time_factor));
    int32_t result = S32(U32(value) + U32(step));
    if (rate >= 0) {
        if (result > limit) result = limit;
    } else {
        int32_t floor = S32(0u - U32(limit));
        if (result < floor) result = floor;
    }
    kalvo::set_result_s32(ctx, result);
}

// math_timer_countdown 0x00215B44  a0=address of a float timer -> v0=1 when it ran out (and is set to 0)
void math_timer_countdown(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t p = U32(ctx->r4);
    float left = read_f32(rdram, p) - read_f32(rdram, math_data::frame_time_factor);
    if (left <= 0.0f) {
        write_f32(rdram, p, 0.0f);
        kalvo::set_result_u32(ctx, 1);
    } else {
        write_f32(rdram, p, left);
        kalvo::set_result_u32(ctx, 0);
    }
}

}  // namespace game

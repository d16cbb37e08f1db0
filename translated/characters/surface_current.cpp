// The floor surface's current: conveyor-like surfaces push the records on them,
// turn them and may turn them to face the push. The pushed velocity eases in
// and out over frames and is kept in the record's current velocity (+0x24).
#include "characters/characters.h"
#include "characters/services.h"
#include "kernel/calls.h"
#include "math/math.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s8;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kernel::call;
using namespace services;

constexpr uint32_t k_direction_scale = 0x800A8098;
constexpr uint32_t k_strength_scale = 0x800A809C;
constexpr uint32_t k_turn_offset = 0x800A80A0;
constexpr uint32_t k_turn_factor = 0x800A80A4;
constexpr uint32_t k_full_turn_add = 0x800A80A8;
constexpr uint32_t k_full_turn_sub = 0x800A80AC;
constexpr uint32_t k_face_up_factor = 0x800A80B0;
constexpr uint32_t k_face_down_factor = 0x800A80B4;
constexpr uint32_t k_ease_limit = 0x800A80B8;
constexpr uint32_t k_vertical_ease = 0x800A80BC;
constexpr uint32_t k_lift_factor = 0x800A80C0;
constexpr uint32_t k_lift = 0x800A80C4;
constexpr uint32_t k_vertical_ease_free = 0x800A80C8;
constexpr uint32_t k_ease_rate = 0x800AD998;
constexpr uint32_t k_facing_rate = 0x800AD99C;
constexpr uint32_t k_frame_time_factor = 0x800AB698;

// surface_record's current fields.
constexpr uint32_t k_current_flags = 0x52;
constexpr uint32_t k_current_strength = 0x5D;
constexpr uint32_t k_current_direction = 0x5F;

constexpr uint16_t k_push = 0x100;
constexpr uint16_t k_turn = 0x200;
constexpr uint16_t k_turn_back = 0x400;
constexpr uint16_t k_face = 0x2000;
// The only flag that lets a record that is not an actor be carried; for an actor it replaces the
// need to be grounded.
constexpr uint16_t k_in_air = 0x8000;
constexpr uint32_t k_behaviour_standing = 0x280;
constexpr uint32_t k_behaviour_may_stand = 0x400;
constexpr uint32_t k_behaviour_no_current = 0x20000 | 0x40000;

float fabs_of(float v) { return v < 0.0f ? -v : v; }

bool current_applies(uint8_t* rdram, kalvo_context* ctx, uint32_t r, uint16_t flags) {
    if (!is_actor(rdram, r)) return (flags & k_in_air) != 0;
    uint32_t b = read_u32(rdram, r + rec::behaviour_flags);
    // Either standing bit is enough; the ground query is made only when both are clear and the
    // may-stand bit is set.
    bool grounded = (b & k_behaviour_standing) != 0 ||
                    ((b & k_behaviour_may_stand) != 0 && call(actor_on_ground, rdram, ctx, {r}) != 0);
    // For actors these bits overrule both the grounded result and the in-air flag.
    if ((b & k_behaviour_no_current) != 0) return false;
    return grounded || (flags & k_in_air) != 0;
}

// Turns the yaw toward the heading of the push, the shorter way round, by at
// most this frame's step.
void face_push(uint8_t* rdram, kalvo_context* ctx, uint32_t r, uint32_t w, float strength, uint32_t scratch) {
    // The push is copied without its vertical part, so that the heading is a purely horizontal
    // one.
    write_f32(rdram, scratch, read_f32(rdram, w));
    write_f32(rdram, scratch + 4, 0.0f);
    write_f32(rdram, scratch + 8, read_f32(rdram, w + 8));
    call(vec3_heading, rdram, ctx, {scratch});
    float target = ctx->f0.fl, current = read_f32(rdram, r + rec::yaw);
    if (target == current) return;
    // The vector is used up by now, so its first two words are reused for the two angles.
    uint32_t t = scratch, c = scratch + 4;
    write_f32(rdram, t, target);
    write_f32(rdram, c, current);
    call(math_wrap_angle, rdram, ctx, {t});
    call(math_wrap_angle, rdram, ctx, {c});
    target = read_f32(rdram, t);
    current = read_f32(rdram, c);
    // The alternative is the same heading one full turn away, on the current yaw's side. Taking a
    // full turn as 360, a yaw of 350 and a target of 10 give 370; 20 is less than 340, so the yaw
    // climbs toward 370 and the wrap at the end brings it back into range.
    float other = current > target ? target + read_f32(rdram, k_full_turn_add) : target - read_f32(rdram, k_full_turn_sub);
    if (fabs_of(other - current) < fabs_of(target - current)) target = other;
    float step = strength * read_f32(rdram, k_facing_rate) * read_f32(rdram, k_frame_time_factor);
    float turned;
    if (target <= current) {
        turned = current - step * read_f32(rdram, k_face_down_factor);
        // Each direction stops at the target, so a large step cannot overshoot and swing back on
        // the next frame.
        if (turned < target) turned = target;
    } else {
        turned = current + step * read_f32(rdram, k_face_up_factor);
        if (turned > target) turned = target;
    }
    write_f32(rdram, c, turned);
    call(math_wrap_angle, rdram, ctx, {c});
    write_f32(rdram, r + rec::yaw, read_f32(rdram, c));
}
}  // namespace

// actor_apply_motion 0x00229FC8  a0=record a1=surface_record a2=displacement {x +0, z +8}
// a3=push enabled
// Where the current does not apply (or there is no surface) the record's current
// velocity is cleared; otherwise it eases toward the push and is added to the
// frame's displacement, and the vertical part lifts or settles the record.
void actor_apply_motion(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t r = arg(ctx, 0), s = arg(ctx, 1), disp = arg(ctx, 2), enabled = arg(ctx, 3);
    uint32_t v = r + rec::current;
    uint16_t flags = s == 0 ? 0 : read_u16(rdram, s + k_current_flags);
    if (s == 0 || !current_applies(rdram, ctx, r, flags)) {
        // The current is dropped at once here, not eased out, and the displacement stays
        // untouched.
        for (uint32_t i = 0; i < 3; ++i) write_f32(rdram, v + 4 * i, 0.0f);
        return;
    }
    constexpr uint32_t frame = 0x18 + 16 + 16;
    // Both vectors live on the guest stack because the callees take addresses. The early return
    // above comes before the frame is opened; a return added further down would have to close it
    // first.
    uint32_t w = kalvo::open_frame(ctx, frame) + 0x18, scratch = w + 16;
    float strength = static_cast<float>(read_u8(rdram, s + k_current_strength));
    float wx = 0.0f, wy = 0.0f, wz = 0.0f;
    // With the push off, the target vector stays zero, so the lerp below lets the kept velocity
    // die away.
    bool push = (flags & k_push) != 0 && enabled != 0;
    if (push) {
        float d = read_f32(rdram, k_direction_scale);
        wx = static_cast<float>(read_s8(rdram, s + k_current_direction)) * d;
        wy = static_cast<float>(read_s8(rdram, s + k_current_direction + 1)) * d;
        wz = static_cast<float>(read_s8(rdram, s + k_current_direction + 2)) * d;
        float k = strength * read_f32(rdram, k_strength_scale);
        wx = wx * k;
        wy = wy * k;
        wz = wz * k;
    }
    write_f32(rdram, w, wx);
    write_f32(rdram, w + 4, wy);
    write_f32(rdram, w + 8, wz);
    if (push) {
        if ((flags & (k_turn | k_turn_back)) != 0) {
            float turn = (strength + read_f32(rdram, k_turn_offset)) * read_f32(rdram, k_turn_factor);
            // With both turn flags set, the backward one wins.
            if ((flags & k_turn_back) != 0) turn = -turn;
            if (is_actor(rdram, r)) write_f32(rdram, r + rec::yaw, read_f32(rdram, r + rec::yaw) + turn);
        }
        if ((flags & k_face) != 0 && is_actor(rdram, r)) face_push(rdram, ctx, r, w, strength, scratch);
    }
    float t = strength * read_f32(rdram, k_ease_rate) * read_f32(rdram, k_frame_time_factor);
    float limit = read_f32(rdram, k_ease_limit);
    // The fraction is held between 0 and the limit, so a long frame or a strong current cannot
    // move the velocity by more than that share.
    if (t < 0.0f) t = 0.0f;
    if (t > limit) t = limit;
    // The record's velocity is both start and result. From 0 toward a push of 8 with a fraction of
    // 0.25, x becomes 2, then 3.5 on the next frame.
    call(vec3_lerp_to, rdram, ctx, {v, bits(t), v, w});
    write_f32(rdram, disp, read_f32(rdram, disp) + read_f32(rdram, v));
    write_f32(rdram, disp + 8, read_f32(rdram, disp + 8) + read_f32(rdram, v + 8));
    float vy = read_f32(rdram, v + 4);
    // This tests the surface's flag, not the local push: when the caller has disabled the push, a
    // surface with the flag still takes the lift branch, with wy at 0.
    if ((flags & k_push) == 0) {
        vy = vy + (wy - vy) * read_f32(rdram, k_vertical_ease_free);
    } else {
        if (wy != 0.0f) {
            // Clearing the velocity first means the lift added below replaces it, so a vertical
            // push does not pile up speed frame after frame.
            write_f32(rdram, r + rec::velocity + 4, 0.0f);
        } else {
            vy = vy + (0.0f - vy) * read_f32(rdram, k_vertical_ease);
        }
        float lift = read_f32(rdram, k_lift) + 2.0f * (read_f32(rdram, k_lift_factor) * vy);
        write_f32(rdram, r + rec::velocity + 4, read_f32(rdram, r + rec::velocity + 4) + lift);
    }
    write_f32(rdram, v + 4, vy);
    kalvo::close_frame(ctx, frame);
}

}  // namespace game

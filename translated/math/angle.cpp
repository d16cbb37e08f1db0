// Angles in radians: heading and pitch of a vector, the wrap into one turn, the
// difference and interpolation along the shorter way, and the arccosine by
// table. The turn and the wrap bounds are the game's constants, never assumed.
#include <bit>
#include <cmath>

#include "math/data.h"
#include "math/math.h"
#include "sdk/sdk.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::write_f32;

constexpr uint32_t k_heading_x_max = 0x800A7970;
constexpr uint32_t k_heading_x_min = 0x800A7974;
constexpr uint32_t k_heading_offset = 0x800A7978;
constexpr uint32_t k_heading_z_max = 0x800A797C;
constexpr uint32_t k_heading_z_min = 0x800A7980;
// Three sets of eight: bounded wraps of the second angle, then of the difference.
constexpr uint32_t k_dist_sign_set = 0x800A7984;
constexpr uint32_t k_dist_positive_set = 0x800A79A4;
constexpr uint32_t k_dist_other_set = 0x800A79C4;
constexpr uint32_t k_pitch_min = 0x800A79EC;
constexpr uint32_t k_pitch_max = 0x800A79F0;
constexpr uint32_t k_pitch_offset = 0x800A79F4;
constexpr uint32_t k_lerp_turn_add = 0x800A7A44;
constexpr uint32_t k_lerp_turn_sub = 0x800A7A48;
constexpr uint32_t k_diff_turn_add = 0x800A7A4C;
constexpr uint32_t k_diff_turn_sub = 0x800A7A50;
constexpr uint32_t k_wrap_low = 0x800A7A54;
constexpr uint32_t k_wrap_add = 0x800A7A58;
constexpr uint32_t k_wrap_high = 0x800A7A5C;
constexpr uint32_t k_wrap_sub = 0x800A7A60;
constexpr uint32_t k_acos_scale_neg = 0x800A7A84;
constexpr uint32_t k_acos_scale = 0x800A7A88;
constexpr uint32_t k_acos_mirror = 0x800A7A8C;
constexpr uint32_t k_acos_mirror_end = 0x800A7A90;
constexpr uint32_t k_wrap_neg_set = 0x800A7A9C;
constexpr uint32_t k_diff_neg_second_set = 0x800A7AAC;
constexpr uint32_t k_diff_neg_diff_set = 0x800A7ABC;
}  // namespace

// Every wrap loop below also stops when a step no longer moves the value (an
// infinity, or a magnitude whose spacing exceeds the step): the game would spin
// there for ever.

// vec3_heading 0x00212BF8  a0=vector -> f0=heading about the vertical axis, from x and z
// With clamps at +-1 and a quarter-turn offset this is atan2(-x, -z).
void vec3_heading(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t v = U32(ctx->r4);
    float x = read_f32(rdram, v), z = read_f32(rdram, v + 8);
    float q = z * z + x * x;
    if (q == 0.0f) {
        ctx->f0.fl = 0.0f;
        return;
    }
    ctx->f12.fl = q;
    sqrtf(rdram, ctx);
    float len = ctx->f0.fl;
    // The smaller component keeps the arccosine away from the table's steep ends.
    if (std::fabs(z) > std::fabs(x)) {
        float r = x / len;
        float hi = read_f32(rdram, k_heading_x_max), lo = read_f32(rdram, k_heading_x_min);
        if (r > hi) r = hi;
        else if (r < lo) r = lo;
        ctx->f12.fl = r;
        math_acosf(rdram, ctx);
        float a = ctx->f0.fl;
        ctx->f0.fl = (z < 0.0f ? a : -a) - read_f32(rdram, k_heading_offset);
    } else {
        float r = z / len;
        float hi = read_f32(rdram, k_heading_z_max), lo = read_f32(rdram, k_heading_z_min);
        if (r > hi) r = hi;
        else if (r < lo) r = lo;
        ctx->f12.fl = -r;
        math_acosf(rdram, ctx);
        float a = ctx->f0.fl;
        ctx->f0.fl = x < 0.0f ? a : -a;
    }
}

// math_angle_dist 0x00212D94  f12=a f14=b -> f0=absolute wrapped difference
// Four bounded wraps (bounds inclusive): b, then a - b with the first set to
// learn the sign; then the same two again with the set that sign selects.
void math_angle_dist(uint8_t* rdram, kalvo_context* ctx) {
    float a = ctx->f12.fl, b = ctx->f14.fl;
    uint32_t set = k_dist_sign_set;
    float x = 0.0f, d = 0.0f;
    for (int pass = 0; pass < 4; ++pass) {
        if (pass == 2) set = d > 0.0f ? k_dist_positive_set : k_dist_other_set;
        x = pass % 2 == 0 ? b : a - x;
        uint32_t k = set + 16 * (pass % 2);
        float low = read_f32(rdram, k), add = read_f32(rdram, k + 4);
        float high = read_f32(rdram, k + 8), sub = read_f32(rdram, k + 12);
        if (x < low) {
            do {
                float next = x + add;
                if (next == x) break;
                x = next;
            } while (x < low);
        }
        if (x > high) {
            do {
                float next = x - sub;
                if (next == x) break;
                x = next;
            } while (x > high);
        }
        if (pass == 1) d = x;
    }
    ctx->f0.fl = d > 0.0f ? x : -x;
}

// vec3_pitch 0x00213708  a0=vector -> f0=elevation (-asin(y / length) with the game's constants)
// A ratio outside the limits gives 0 rather than being clamped.
void vec3_pitch(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t v = U32(ctx->r4);
    float x = read_f32(rdram, v), y = read_f32(rdram, v + 4), z = read_f32(rdram, v + 8);
    ctx->f0.fl = 0.0f;
    if (y == 0.0f) return;
    float q = y * y + x * x + z * z;
    if (q == 0.0f) return;
    ctx->f12.fl = q;
    sqrtf(rdram, ctx);
    float h = y / ctx->f0.fl;
    if (h < read_f32(rdram, k_pitch_min) || h > read_f32(rdram, k_pitch_max)) {
        ctx->f0.fl = 0.0f;
        return;
    }
    ctx->f12.fl = h;
    math_acosf(rdram, ctx);
    ctx->f0.fl = ctx->f0.fl - read_f32(rdram, k_pitch_offset);
}

// math_angle_lerp 0x00214EFC  f12=t f14=from a2=to (float bits) -> f0=wrapped angle from toward to by t
// Both ends are wrapped first and the target moved by a turn when that makes
// the arc shorter.
void math_angle_lerp(uint8_t* rdram, kalvo_context* ctx) {
    float t = ctx->f12.fl, from = ctx->f14.fl, to = std::bit_cast<float>(U32(ctx->r6));
    uint32_t sp = kalvo::open_frame(ctx, 0x28);
    uint32_t from_slot = sp + 0x18, to_slot = sp + 0x1C, result_slot = sp + 0x20;
    write_f32(rdram, from_slot, from);
    write_f32(rdram, to_slot, to);
    ctx->r4 = static_cast<gpr>(static_cast<int32_t>(from_slot));
    math_wrap_angle(rdram, ctx);
    ctx->r4 = static_cast<gpr>(static_cast<int32_t>(to_slot));
    math_wrap_angle(rdram, ctx);
    from = read_f32(rdram, from_slot);
    to = read_f32(rdram, to_slot);
    if (from > to) {
        float turned = to + read_f32(rdram, k_lerp_turn_add);
        if (from - to > turned - from) to = turned;
    } else {
        float turned = to - read_f32(rdram, k_lerp_turn_sub);
        if (to - from > from - turned) to = turned;
    }
    write_f32(rdram, result_slot, (to - from) * t + from);
    ctx->r4 = static_cast<gpr>(static_cast<int32_t>(result_slot));
    math_wrap_angle(rdram, ctx);
    ctx->f0.fl = read_f32(rdram, result_slot);
    kalvo::close_frame(ctx, 0x28);
}

// math_angle_diff 0x00214FAC  f12=a f14=b -> f0=a - b along the shorter way (not wrapped again)
// Equal gaps keep the direct difference.
void math_angle_diff(uint8_t* rdram, kalvo_context* ctx) {
    float a = ctx->f12.fl, b = ctx->f14.fl;
    uint32_t sp = kalvo::open_frame(ctx, 0x20);
    uint32_t a_slot = sp + 0x18, b_slot = sp + 0x1C;
    write_f32(rdram, a_slot, a);
    write_f32(rdram, b_slot, b);
    ctx->r4 = static_cast<gpr>(static_cast<int32_t>(a_slot));
    math_wrap_angle(rdram, ctx);
    ctx->r4 = static_cast<gpr>(static_cast<int32_t>(b_slot));
    math_wrap_angle(rdram, ctx);
    a = read_f32(rdram, a_slot);
    b = read_f32(rdram, b_slot);
    if (a > b) {
        float turned = b + read_f32(rdram, k_diff_turn_add);
        if (a - b > turned - a) b = turned;
    } else {
        float turned = b - read_f32(rdram, k_diff_turn_sub);
        if (b - a > a - turned) b = turned;
    }
    ctx->f0.fl = a - b;
    kalvo::close_frame(ctx, 0x20);
}

// math_wrap_angle 0x00215038  a0=address of a float angle; wraps it into [low, high) in place
void math_wrap_angle(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t p = U32(ctx->r4);
    float v = read_f32(rdram, p);
    float low = read_f32(rdram, k_wrap_low);
    if (v < low) {
        float add = read_f32(rdram, k_wrap_add);
        do {
            float next = v + add;
            if (next == v) break;
            v = next;
            write_f32(rdram, p, v);
        } while (v < low);
    }
    float high = read_f32(rdram, k_wrap_high);
    if (v >= high) {
        float sub = read_f32(rdram, k_wrap_sub);
        do {
            float next = v - sub;
            if (next == v) break;
            v = next;
            write_f32(rdram, p, v);
        } while (v >= high);
    }
}

// math_acosf 0x002155E8  f12=x -> f0=arccosine by linear interpolation in the table
// A negative argument uses its own (negative) scale, so the position is never
// negative, and mirrors the value: acos(-x) = constant - acos(x).
void math_acosf(uint8_t* rdram, kalvo_context* ctx) {
    float x = ctx->f12.fl;
    bool negative = 0.0f > x;
    float p = x * read_f32(rdram, negative ? k_acos_scale_neg : k_acos_scale);
    int32_t i = TRUNC_W_S(p);
    constexpr int32_t last = math_data::acos_table_entries - 1;
    float v;
    // Past the end, too large to convert, or not a number: the last entry.
    if (i >= last || i == INT32_MIN) {
        v = read_f32(rdram, math_data::acos_table + 4 * last);
        ctx->f0.fl = negative ? read_f32(rdram, k_acos_mirror_end) - v : v;
        return;
    }
    if (i < 0) {
        // A position before the table's start (a scale of the wrong sign): its first entry.
        v = read_f32(rdram, math_data::acos_table);
    } else {
        float t0 = read_f32(rdram, math_data::acos_table + 4 * i);
        float t1 = read_f32(rdram, math_data::acos_table + 4 * (i + 1));
        v = (t1 - t0) * (p - static_cast<float>(i)) + t0;
    }
    ctx->f0.fl = negative ? read_f32(rdram, k_acos_mirror) - v : v;
}

// math_wrap_angle_neg 0x00215944  f12=angle -> f0=-(angle wrapped into [low, high], bounds inclusive)
void math_wrap_angle_neg(uint8_t* rdram, kalvo_context* ctx) {
    float x = ctx->f12.fl;
    float low = read_f32(rdram, k_wrap_neg_set), add = read_f32(rdram, k_wrap_neg_set + 4);
    float high = read_f32(rdram, k_wrap_neg_set + 8), sub = read_f32(rdram, k_wrap_neg_set + 12);
    if (low > x) {
        do {
            float next = x + add;
            if (next == x) break;
            x = next;
        } while (low > x);
    }
    if (x > high) {
        do {
            float next = x - sub;
            if (next == x) break;
            x = next;
        } while (x > high);
    }
    ctx->f0.fl = -x;
}

// math_angle_diff_neg 0x002159B4  f12=a f14=b -> f0=-(wrapped a - wrapped b), a itself not wrapped
void math_angle_diff_neg(uint8_t* rdram, kalvo_context* ctx) {
    float a = ctx->f12.fl, x = ctx->f14.fl;
    for (uint32_t k = k_diff_neg_second_set; k <= k_diff_neg_diff_set; k += 16) {
        if (k == k_diff_neg_diff_set) x = a - x;
        float low = read_f32(rdram, k), add = read_f32(rdram, k + 4);
        float high = read_f32(rdram, k + 8), sub = read_f32(rdram, k + 12);
        if (low > x) {
            do {
                float next = x + add;
                if (next == x) break;
                x = next;
            } while (low > x);
        }
        if (x > high) {
            do {
                float next = x - sub;
                if (next == x) break;
                x = next;
            } while (x > high);
        }
    }
    ctx->f0.fl = -x;
}

}  // namespace game

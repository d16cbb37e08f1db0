// Carried objects (class 5): the object's side of being picked up, carried
// between two nodes of the carrier's model, thrown at the carrier's target or
// dropped, rolling and coming to rest, and the link word between object and
// carrier that the nearest-object queries read.
#include <cmath>

#include "actors/fighter_kit.h"
#include "characters/characters.h"
#include "sdk/sdk.h"
#include "world/collision/collision.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_s8;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u32;
using kalvo::write_u8;
using kernel::call;
using kernel::call_stacked;
using namespace fighter_kit;
namespace ac = actor;
namespace bh = behaviour;
namespace cy = carry;

constexpr uint32_t k_state_table = 0x800B0958;
constexpr uint32_t k_hook_think = 0x0024BF30, k_hook_moved = 0x0024BE84, k_hook_transform = 0x0024BB20;
// Game data: the two grip points {s32 node, x, y, z} in the carrier's hands.
constexpr uint32_t k_grip_a = 0x800B0938, k_grip_b = 0x800B0948;
constexpr uint32_t k_loose = 0x800EA75C;  // byte: 2 while an object is loose
constexpr uint32_t k_gravity = 0x800EA760;
constexpr uint32_t k_pivot = 0x800A8F28, k_grip_weight = 0x800A8F2C, k_follow_share = 0x800A8F30,
                   k_grip_rate = 0x800A8F34, k_grip_limit = 0x800A8F38, k_tilt_share = 0x800A8F3C,
                   k_tilt_up = 0x800A8F40, k_tilt_down = 0x800A8F44, k_drop_side = 0x800A8F48,
                   k_drop_up = 0x800A8F4C, k_aim_lo = 0x800A8F50, k_aim_hi = 0x800A8F54, k_aim_up = 0x800A8F58,
                   k_throw_side = 0x800A8F5C, k_throw_up = 0x800A8F60, k_extra_up = 0x800A8F64,
                   k_throw_angle = 0x800A8F68, k_roll = 0x800A8F6C;
constexpr int8_t k_carrying = 22;
constexpr int16_t k_lift_anim = 10000;
// The matrices of no more nodes than a model poses.
constexpr int32_t k_node_limit = 128;
constexpr uint32_t k_matrix_fixed = 64, k_matrix = 64;

float height(uint8_t* rdram, kalvo_context* ctx, uint32_t a) {
    call(actor_height, rdram, ctx, {a});
    return ctx->f0.fl;
}
float radius(uint8_t* rdram, kalvo_context* ctx, uint32_t a) {
    call(actor_radius, rdram, ctx, {a});
    return ctx->f0.fl;
}
uint32_t carrier_of(uint8_t* rdram, uint32_t b) { return read_u32(rdram, b + cy::carrier); }
}  // namespace

// carry_transform 0x0024BB20  a0=object a1=behaviour
// The tilt turns the object about a level axis through the pivot at a share of
// its height, in the direction the carrier faces.
void carry_transform(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    constexpr uint32_t frame = 0x18 + 48 + 2 * k_matrix;
    const uint32_t scratch = kalvo::open_frame(ctx, frame) + 0x18;
    const uint32_t tilt = scratch + 48, turn_m = tilt + k_matrix;
    const float h = height(rdram, ctx, a) * kf(rdram, k_pivot);
    const uint32_t direction = read_u32(rdram, b + cy::tilt_direction);
    call(mtx_identity, rdram, ctx, {tilt});
    write_f32(rdram, tilt + 52, -h);
    call(mtx_post_rotate_y, rdram, ctx, {tilt, bits(-std::bit_cast<float>(direction))});
    call(mtx_post_rotate_x, rdram, ctx, {tilt, read_u32(rdram, b + cy::tilt)});
    call(mtx_post_rotate_y, rdram, ctx, {tilt, direction});
    write_f32(rdram, tilt + 52, read_f32(rdram, tilt + 52) + h);
    heading_rotation(rdram, ctx, a, k_pivot, turn_m, scratch);
    call(mtx_mul_affine, rdram, ctx, {a + ac::world_matrix, tilt, turn_m});
    finish_matrix(rdram, ctx, a);
    kalvo::close_frame(ctx, frame);
}

// carry_grip_point 0x0024BCA8  a0=object a1=behaviour a2=three floats out
// Between the carrier's hands, or at its position when it is not posed; a grip
// node past the model's nodes takes node 0, and an object without a carrier
// takes its own position.
void carry_grip_point(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5), out = U32(ctx->r6);
    uint32_t c = carrier_of(rdram, b);
    if (c == 0) c = a;
    constexpr uint32_t frame = 0x18 + 2 * k_matrix + 2 * 16;
    const uint32_t m1 = kalvo::open_frame(ctx, frame) + 0x18, m2 = m1 + k_matrix, p1 = m2 + k_matrix, p2 = p1 + 16;
    const uint32_t nodes = read_u32(rdram, c + ac::node_matrices);
    for (const auto& [m, grip] : {std::pair{m1, k_grip_a}, std::pair{m2, k_grip_b}}) {
        if (nodes != 0) {
            int32_t node = read_s32(rdram, grip);
            if (node < 0 || node >= k_node_limit) node = 0;
            call(guMtxL2F, rdram, ctx, {m, nodes + k_matrix_fixed * static_cast<uint32_t>(node)});
        } else {
            call(mtx_identity, rdram, ctx, {m});
            for (uint32_t i = 0; i < 12; i += 4) write_u32(rdram, m + 48 + i, read_u32(rdram, c + ac::position + i));
        }
    }
    const float h = height(rdram, ctx, a);
    write_f32(rdram, m1 + 52, read_f32(rdram, m1 + 52) + h);
    write_f32(rdram, m2 + 52, read_f32(rdram, m2 + 52) + h);
    call(mtx_mul_point, rdram, ctx, {m1, k_grip_a + 4, p1});
    call(mtx_mul_point, rdram, ctx, {m2, k_grip_b + 4, p2});
    const float k = kf(rdram, k_grip_weight);
    for (uint32_t i = 0; i < 12; i += 4) write_f32(rdram, out + i, k * (read_f32(rdram, p1 + i) + read_f32(rdram, p2 + i)));
    kalvo::close_frame(ctx, frame);
}

// actor_word_154 0x0024BE1C  a0 (not read) a1=behaviour -> v0=its word +0x154 (an object's carrier)
void actor_word_154(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, read_u32(rdram, U32(ctx->r5) + cy::carrier));
}

// carry_set_carrier 0x0024BE28  a0 (not read) a1=behaviour a2=carrier or 0
void carry_set_carrier(uint8_t* rdram, kalvo_context* ctx) {
    write_u32(rdram, U32(ctx->r5) + cy::carrier, U32(ctx->r6));
}

// carry_init 0x0024BE30  a0=object a1=behaviour
void carry_init(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    write_u32(rdram, b + bh::state_table, k_state_table);
    write_u32(rdram, b + bh::think_hook, k_hook_think);
    write_u32(rdram, b + bh::after_move_hook, k_hook_moved);
    write_u32(rdram, b + bh::transform_hook, k_hook_transform);
    write_f32(rdram, b + cy::tilt, 0.0f);
    write_f32(rdram, b + cy::tilt_direction, 0.0f);
    set_state(rdram, ctx, a, b, cy::at_rest);
}

// carry_on_moved 0x0024BE84  a0=object a1=behaviour: a thrown object hurts the
// first actor it hits and lies still
void carry_on_moved(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    if (state(rdram, b) != cy::thrown) return;
    const uint32_t hit = read_u32(rdram, default_query);
    if (hit == 0 || read_u8(rdram, hit) != ac::type_actor) return;
    constexpr uint32_t frame = 0x18 + actor_message::size + 4;
    const uint32_t m = kalvo::open_frame(ctx, frame) + 0x18;
    call_stacked(actor_msg_init, rdram, ctx, {m, a, 5, bits(25.6f), actor_message::kind_damage, 0});
    call(actor_deliver_message, rdram, ctx, {hit, hit + ac::behaviour, m, 0});
    kalvo::close_frame(ctx, frame);
    set_state(rdram, ctx, a, b, cy::at_rest);
}

// carry_think 0x0024BF30  a0=object a1=behaviour
void carry_think(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    const uint32_t row = read_u32(rdram, b + bh::state_row);
    if (row == 0) return;
    const uint32_t hook = read_u32(rdram, row + state_row::frame_hook);
    if (hook != 0) call(kalvo::get_function(hook), rdram, ctx, {a, b});
}

// carry_mark_loose 0x0024BF64  -> v0=2
void carry_mark_loose(uint8_t* rdram, kalvo_context* ctx) {
    write_u8(rdram, k_loose, 2);
    kalvo::set_result_u32(ctx, 2);
}

// carry_rest 0x0024BF78  a0=object a1=behaviour: on-enter
void carry_rest(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    write_f32(rdram, b + cy::grip_progress, 0.0f);
    write_f32(rdram, a + ac::velocity, 0.0f);
    write_f32(rdram, a + ac::velocity + 8, 0.0f);
}

// carry_follow 0x0024BF88  a0=object a1=behaviour
void carry_follow(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    write_u8(rdram, k_loose, 0);
    const uint32_t c = carrier_of(rdram, b);
    if (c == 0) return;
    const uint32_t cb = c + ac::behaviour;
    const float time = read_f32(rdram, c + ac::current_anim);
    const float frames = static_cast<float>(read_s16(rdram, c + ac::current_anim + 8));
    if (read_s16(rdram, cb + bh::row_anim) == k_lift_anim && time >= frames * kf(rdram, k_follow_share)) {
        constexpr uint32_t frame = 0x18 + 16;
        const uint32_t grip = kalvo::open_frame(ctx, frame) + 0x18;
        call(carry_grip_point, rdram, ctx, {a, b, grip});
        float progress = read_f32(rdram, b + cy::grip_progress) + kf(rdram, k_grip_rate) * ft(rdram);
        if (progress > kf(rdram, k_grip_limit)) progress = kf(rdram, k_grip_limit);
        write_f32(rdram, b + cy::grip_progress, progress);
        write_f32(rdram, b + cy::tilt_direction, read_f32(rdram, c + ac::heading) - read_f32(rdram, a + ac::heading));
        call(vec3_lerp_to, rdram, ctx, {b + bh::wanted, bits(progress), a + ac::position, grip});
        kalvo::close_frame(ctx, frame);
        const float tilt = read_f32(rdram, b + cy::tilt);
        write_f32(rdram, b + cy::tilt,
                  time < frames * kf(rdram, k_tilt_share) ? tilt + kf(rdram, k_tilt_up) : tilt - kf(rdram, k_tilt_down));
    }
    if (read_s8(rdram, cb + bh::state) != k_carrying) set_state(rdram, ctx, a, b, cy::thrown);
}

// carry_launch 0x0024C0E0  a0=object a1=behaviour: on-enter of the thrown state
// An object without a carrier keeps the velocity it has. An aimed throw whose
// flight-time factor and draw give a zero divisor gets no vertical speed from it.
void carry_launch(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    const uint32_t c = carrier_of(rdram, b);
    if (c == 0) return;
    const uint32_t cb = c + ac::behaviour;
    float s, u;
    if (read_s8(rdram, cb + bh::state) == k_carrying) {
        const uint32_t t = read_u32(rdram, cb + bh::target);
        if (t != 0) {
            const float r = rand_range(rdram, ctx, kf(rdram, k_aim_lo), kf(rdram, k_aim_hi));
            call(actor_dist2_to_target, rdram, ctx,
                 {a, read_u32(rdram, t + ac::position), read_u32(rdram, t + ac::position + 4),
                  read_u32(rdram, t + ac::position + 8)});
            const float d = collision::call_float(sqrtf, rdram, ctx, ctx->f0.fl);
            s = d * r;
            const float divisor = kf(rdram, k_aim_up) * r;
            u = divisor == 0.0f ? 0.0f : -kf(rdram, k_gravity) / divisor;
        } else {
            s = kf(rdram, k_throw_side);
            u = kf(rdram, k_throw_up);
        }
    } else {
        s = kf(rdram, k_drop_side);
        u = kf(rdram, k_drop_up);
    }
    u = u + rand_range(rdram, ctx, 0.0f, kf(rdram, k_extra_up));
    const float angle = read_f32(rdram, c + ac::heading) + kf(rdram, k_throw_angle);
    write_f32(rdram, a + ac::velocity, s * collision::call_float(sinf, rdram, ctx, angle));
    write_f32(rdram, a + ac::velocity + 4, u);
    write_f32(rdram, a + ac::velocity + 8, s * collision::call_float(cosf, rdram, ctx, angle));
}

// carry_thrown_step 0x0024C214  a0=object a1=behaviour
void carry_thrown_step(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    const uint32_t c = carrier_of(rdram, b);
    if (c != 0) {
        write_u8(rdram, k_loose, 0);
        call(actor_dist2_xz, rdram, ctx,
             {a, read_u32(rdram, c + ac::position), read_u32(rdram, c + ac::position + 4),
              read_u32(rdram, c + ac::position + 8)});
        const float d2 = ctx->f0.fl;
        const float r = radius(rdram, ctx, a) + radius(rdram, ctx, c);
        if (r * r < d2) {
            write_u32(rdram, b + cy::carrier, 0);
            call(beh_set_carried, rdram, ctx, {c, c + ac::behaviour, 0});
        }
    } else {
        write_u8(rdram, k_loose, 2);
    }
    const float vx = read_f32(rdram, a + ac::velocity), vy = read_f32(rdram, a + ac::velocity + 4),
                vz = read_f32(rdram, a + ac::velocity + 8);
    if (vx == 0.0f && vy == 0.0f && vz == 0.0f) set_state(rdram, ctx, a, b, cy::at_rest);
    const float speed = collision::call_float(sqrtf, rdram, ctx, vx * vx + vy * vy + vz * vz);
    write_f32(rdram, b + cy::tilt, read_f32(rdram, b + cy::tilt) + speed * kf(rdram, k_roll));
}

}  // namespace game

// An actor's behaviour record: its set-up from the class record and the kind's
// behaviour descriptor, and the ride on whatever the actor stands on.
#include "actors/actors.h"
#include "actors/drawing_records.h"
#include "characters/characters.h"
#include "kernel/calls.h"
#include "math/math.h"
#include "world/collision/collision.h"
#include "world/world.h"

namespace game {

namespace {
using collision::fbits;
using collision::read_vec;
using collision::Vec3;
using collision::write_vec;
using kalvo::read_f32;
using kalvo::read_s32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u16;
using kalvo::write_u32;
using kalvo::write_u8;
using kernel::call;
using kernel::call_stacked;
namespace ac = actor;
namespace bh = behaviour;

constexpr uint32_t k_axis_x = 0x800A88F0;  // flinch axis x and the two floats at +0xA8
constexpr uint32_t k_float_f8 = 0x800A88F4;
constexpr uint32_t k_ride_class = 0x800EA618;  // coll_class of the platform ride
}  // namespace

// What a behaviour takes from its class record (0 none): health 100 and skill 128
// unless the class gives them (health for classes 1, 4, 7 and 12, skill for
// classes 1 and 12), the class's draw byte, every part group shown, and the
// starting health equal to the health, which it returns.
uint16_t behaviour_class_defaults(uint8_t* rdram, uint32_t b, uint32_t c) {
    write_u32(rdram, b + bh::part_groups, 0xFFFFFFFF);
    write_u16(rdram, b + bh::health, 100);
    write_u16(rdram, b + bh::start_health, 100);
    write_u8(rdram, b + bh::draw_byte, 0);
    write_u8(rdram, b + bh::skill, 0x80);
    if (c != 0) {
        write_u8(rdram, b + bh::draw_byte, read_u8(rdram, c + class_rec::behaviour_byte));
        switch (read_s32(rdram, c + class_rec::id)) {
        case 4: write_u16(rdram, b + bh::health, read_u16(rdram, c + class_rec::health)); break;
        case 7: write_u16(rdram, b + bh::health, read_u16(rdram, c + class_rec::health_class_7)); break;
        case 1:
        case 12:
            write_u16(rdram, b + bh::health, read_u16(rdram, c + class_rec::health));
            write_u8(rdram, b + bh::skill, read_u8(rdram, c + class_rec::skill));
            break;
        default: break;
        }
    }
    const uint16_t health = read_u16(rdram, b + bh::health);
    write_u16(rdram, b + bh::start_health, health);
    return health;
}

// ai_behaviour_init 0x0023DB60  a0=actor a1=behaviour record a2=behaviour descriptor or 0
// Everything but the owning character (+0x64) starts cleared; without a
// descriptor the AI fields stay 0 and no init hook runs.
void ai_behaviour_init(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = U32(ctx->r4), b = U32(ctx->r5), descriptor = U32(ctx->r6);
    uint32_t owner = read_u32(rdram, b + bh::owner);
    for (uint32_t i = 0; i < bh::size; i += 4) write_u32(rdram, b + i, 0);
    write_u32(rdram, b + bh::owner, owner);

    write_u32(rdram, b + bh::flags, 0x40);
    behaviour_class_defaults(rdram, b, read_u32(rdram, a + ac::class_record));
    write_u32(rdram, b + bh::transform_hook, actor_hook::transform_default);
    write_u32(rdram, b + bh::draw_hook, actor_hook::draw_default);
    if (descriptor == 0) return;

    // The AI's starting values; the fields not named here stay cleared.
    Vec3 p = read_vec(rdram, a + ac::position);
    float heading = read_f32(rdram, a + ac::heading);
    uint32_t tri = read_u32(rdram, a + ac::floor_tri);
    write_u8(rdram, b + bh::state, 0xFF);
    write_u8(rdram, b + bh::entered_state, 0xFF);
    write_vec(rdram, b + bh::snapshot, p);
    write_vec(rdram, b + bh::wanted, p);
    write_f32(rdram, b + bh::snapshot_yaw, heading);
    write_f32(rdram, b + bh::heading_7c, heading);
    write_f32(rdram, b + bh::heading_84, heading);
    write_vec(rdram, b + bh::position_88, p);
    write_u32(rdram, b + bh::floor_tri_94, tri);
    write_vec(rdram, b + bh::floor_point, p);
    write_u32(rdram, b + bh::floor_tri_a4, tri);
    if (tri != 0) {
        call(floor_height_at, rdram, ctx, {tri, fbits(p.x), fbits(p.z)});
        write_f32(rdram, b + bh::floor_point + 4, ctx->f0.fl);
    }
    write_u8(rdram, b + bh::byte_0e, 20);
    write_u8(rdram, b + bh::path_id, 0xFF);
    write_u16(rdram, b + bh::row_anim, 0xFFFF);
    for (uint32_t i = 0; i < 4; ++i) write_u8(rdram, b + bh::flinch_chain + i, 0xFF);
    write_u16(rdram, b + bh::path_point, 0xFFFF);
    write_u8(rdram, b + bh::row_variant, 0xFF);
    float axis = read_f32(rdram, k_axis_x);
    write_f32(rdram, b + bh::anim_speed_factor, axis);
    write_f32(rdram, b + bh::row_anim_speed, axis);
    write_f32(rdram, b + bh::flinch_axis, axis);
    write_f32(rdram, b + bh::float_f8, read_f32(rdram, k_float_f8));

    uint32_t init = read_u32(rdram, descriptor);
    if (init != 0) call(kalvo::get_function(init), rdram, ctx, {a, b});
}

// actor_physics_step 0x0023DE20  a0=actor a1=behaviour record
// The ride on what the actor stands on: another actor only marks it; a class-2
// platform carries it by its motion (only upward with behaviour flag 0x80) and
// turns it about the platform's centre, through a collision move.
void actor_physics_step(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    uint32_t s = call(actor_riding_platform, rdram, ctx, {a});
    uint32_t flags = read_u32(rdram, b + bh::flags) & ~(bh::on_platform | bh::on_actor);
    if (s == 0 || actor_class_id(rdram, s) != 2) {
        write_u32(rdram, b + bh::flags, s == 0 ? flags : flags | bh::on_actor);
        return;
    }
    flags |= bh::on_platform;
    write_u32(rdram, b + bh::flags, flags);

    constexpr uint32_t frame = 0x70, motion = 0x10, offset = 0x1C, turned = 0x28;
    uint32_t sp = kalvo::open_frame(ctx, frame), mtx = sp + 0x30;
    Vec3 p = read_vec(rdram, a + ac::position);
    call(actor_platform_shift, rdram, ctx, {s, sp + motion});
    Vec3 m = read_vec(rdram, sp + motion);
    if ((flags & bh::rising_rides_only) == 0 || m.y > 0.0f) p = {p.x + m.x, p.y + m.y, p.z + m.z};

    Vec3 velocity = read_vec(rdram, a + ac::velocity);
    write_vec(rdram, a + ac::velocity, {0.0f, 0.0f, 0.0f});

    call(actor_platform_turn, rdram, ctx, {s});
    float turn = ctx->f0.fl;
    Vec3 centre = read_vec(rdram, s + ac::position);
    write_vec(rdram, sp + offset, {p.x - centre.x, p.y - centre.y, p.z - centre.z});
    call(mtx_rotate_y, rdram, ctx, {mtx, fbits(turn)});
    call(mtx_mul_points, rdram, ctx, {mtx, sp + offset, sp + turned, 1});
    Vec3 o = read_vec(rdram, sp + turned);
    write_f32(rdram, a + ac::heading, read_f32(rdram, a + ac::heading) + turn);
    p = {p.x + (o.x + centre.x - p.x), p.y + (o.y + centre.y - p.y), p.z + (o.z + centre.z - p.z)};

    call_stacked(coll_move, rdram, ctx, {a, fbits(p.x), fbits(p.y), fbits(p.z), k_ride_class});
    write_vec(rdram, a + ac::velocity, velocity);
    kalvo::close_frame(ctx, frame);
}

}  // namespace game

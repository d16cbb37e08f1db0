// What an actor senses of the ground it stands on, as bits of its behaviour
// flags: where the region's surface level lies against its body, a wall it faces,
// a floor just below it, and the damaging floor, whose damage comes as messages
// to its own handler at the surface's interval. And the geometry that relates an
// actor to another one's snapshot.
#include "actors/actors.h"
#include "characters/characters.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "math/data.h"
#include "math/math.h"
#include "sdk/sdk.h"
#include "world/collision/collision.h"
#include "world/world.h"

namespace game {

namespace {
using collision::call_float;
using collision::fbits;
using collision::read_vec;
using collision::Vec3;
using collision::write_vec;
using kalvo::read_f32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u32;
using kernel::call;
using kernel::call_stacked;
namespace ac = actor;
namespace bh = behaviour;
namespace tri = collision::tri;

// Game data: how far below the actor's feet a floor counts as near, and the rate
// the damaging floor's accumulator fills at.
constexpr uint32_t k_near_floor = 0x800A88F8;
constexpr uint32_t k_damage_rate = 0x800A88FC;
// surface_record: the damage interval and amount, and the flags the sensing reads.
constexpr uint32_t k_damage_interval = 0x28;
constexpr uint32_t k_damage_amount = 0x50;  // u16
constexpr uint32_t k_surface_damaging = 0x80000;
constexpr uint32_t k_surface_1000000 = 0x1000000;
constexpr uint32_t k_surface_20000000 = 0x20000000;
// Triangle flags of the near-floor test.
constexpr uint16_t k_tri_near_80 = 0x80, k_tri_near_100 = 0x100;
// A character's camera view (character +0xA54) and the height of its top there.
constexpr uint32_t k_char_view = 0xA54;
constexpr uint32_t k_view_top = 0x270;
// The floor damage's message: reach 25.6 (as the game stores it), kind damage.
constexpr uint32_t k_floor_reach = 0x41CCCCCC;

uint32_t flags_of(uint8_t* rdram, uint32_t b) { return read_u32(rdram, b + bh::flags); }
void set_bits(uint8_t* rdram, uint32_t b, uint32_t bits) { write_u32(rdram, b + bh::flags, flags_of(rdram, b) | bits); }
void clear_bits(uint8_t* rdram, uint32_t b, uint32_t bits) {
    write_u32(rdram, b + bh::flags, flags_of(rdram, b) & ~bits);
}

// The height of the actor's top: its position plus its height, or for an actor
// of a character the top its camera view holds (a character without a view
// counts as any other actor).
float top_of(uint8_t* rdram, kalvo_context* ctx, uint32_t a) {
    const float y = read_f32(rdram, a + ac::position + 4);
    if ((read_u32(rdram, a + ac::flags) & ac::of_character) != 0) {
        const uint32_t view = read_u32(rdram, a + k_char_view);
        if (view != 0) return read_f32(rdram, view + k_view_top);
    }
    call(actor_height, rdram, ctx, {a});
    return y + ctx->f0.fl;
}

float surface_level(uint8_t* rdram, kalvo_context* ctx, uint32_t a) {
    call(actor_surface_param, rdram, ctx, {a});
    return ctx->f0.fl;
}

// True when the actor's heading (-sin, -cos) points into the triangle's plan normal.
bool faces_into(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t t) {
    constexpr uint32_t frame = 0x18 + 16;
    const uint32_t n = kalvo::open_frame(ctx, frame) + 0x18;
    call(tri_unit_normal, rdram, ctx, {n, t});
    const Vec3 normal = read_vec(rdram, n);
    kalvo::close_frame(ctx, frame);
    const float yaw = read_f32(rdram, a + ac::heading);
    const float s = call_float(sinf, rdram, ctx, yaw), c = call_float(cosf, rdram, ctx, yaw);
    return -s * normal.x - c * normal.z < 0.0f;
}

// One frame of the damaging floor under an actor that stands on it: the first
// frame only arms the accumulator with a whole interval; then the frame time
// fills it, and each interval it holds becomes one message to the actor's own
// handler. A handler that re-arms (sets the arming bit) gets the next one on the
// next frame on the floor.
void floor_damage(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, uint32_t surf) {
    const float interval = read_f32(rdram, surf + k_damage_interval);
    if ((flags_of(rdram, b) & bh::floor_damage_armed) != 0) {
        write_f32(rdram, b + bh::floor_damage, interval);
        return clear_bits(rdram, b, bh::floor_damage_armed);
    }
    float sum = read_f32(rdram, b + bh::floor_damage) +
                read_f32(rdram, math_data::frame_time_factor) * read_f32(rdram, k_damage_rate);
    write_f32(rdram, b + bh::floor_damage, sum);
    if (!(sum >= interval)) return;
    write_f32(rdram, b + bh::floor_damage, sum - interval);
    constexpr uint32_t frame = 0x18 + actor_message::size + 4;
    const uint32_t m = kalvo::open_frame(ctx, frame) + 0x18;
    call_stacked(actor_msg_init, rdram, ctx,
                 {m, 0, read_u16(rdram, surf + k_damage_amount), k_floor_reach, actor_message::kind_damage, 0});
    call(actor_deliver_message, rdram, ctx, {a, b, m, 0});
    kalvo::close_frame(ctx, frame);
    if ((flags_of(rdram, b) & bh::floor_damage_armed) != 0) {
        write_f32(rdram, b + bh::floor_damage, interval);
        clear_bits(rdram, b, bh::floor_damage_armed);
    }
}
}  // namespace

// actor_sense_surroundings 0x0023E054  a0=actor a1=behaviour record
// Without a floor triangle or a surface record only the bits are cleared.
void actor_sense_surroundings(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    write_u32(rdram, b + bh::flags, flags_of(rdram, b) & bh::sensing_kept);
    const uint32_t t = read_u32(rdram, a + ac::floor_tri);
    if (t == 0) return;
    const uint32_t surf = call(world_surface_record, rdram, ctx, {world::record, t});
    if (surf == 0) return;
    const uint16_t tf = read_u16(rdram, t + tri::flags);
    const uint32_t sf = read_u32(rdram, surf + collision::surface::flags);

    if ((tf & tri::has_level) != 0) {
        if ((sf & k_surface_20000000) != 0) {
            set_bits(rdram, b, bh::level_surface_20000000);
        } else if ((sf & k_surface_1000000) != 0) {
            set_bits(rdram, b, bh::level_surface_1000000);
        } else {
            const float feet = read_f32(rdram, a + ac::position + 4);
            const float top = top_of(rdram, ctx, a);
            if (surface_level(rdram, ctx, a) >= top) set_bits(rdram, b, bh::level_over_top);
            else if (feet > surface_level(rdram, ctx, a)) set_bits(rdram, b, bh::level_below_feet);
            else set_bits(rdram, b, bh::level_at_body);
        }
    }
    if (call(floor_wall_faces, rdram, ctx, {t}) != 0 && (tf & tri::facing_wall) != 0 && faces_into(rdram, ctx, a, t))
        set_bits(rdram, b, bh::faces_wall);

    const Vec3 p = read_vec(rdram, a + ac::position);
    call(floor_height_at, rdram, ctx, {t, fbits(p.x), fbits(p.z)});
    if (ctx->f0.fl - p.y < read_f32(rdram, k_near_floor)) {
        if ((tf & k_tri_near_100) != 0) set_bits(rdram, b, bh::near_floor_100);
        if ((tf & k_tri_near_80) != 0) set_bits(rdram, b, bh::near_floor_80);
    }

    if ((sf & k_surface_damaging) == 0) return set_bits(rdram, b, bh::floor_damage_armed);
    // Off the ground the count pauses: the accumulator keeps its value.
    if ((flags_of(rdram, b) & bh::airborne) != 0 || call(actor_on_ground, rdram, ctx, {a}) == 0)
        return clear_bits(rdram, b, bh::floor_damage_armed);
    floor_damage(rdram, ctx, a, b, surf);
}

// actor_relation_compute 0x0024176C  a0=record A (position +4, yaw +0x70) a1=behaviour
// record B a2=relation record to fill
// A's offset from B's snapshot, whole and in plan, each with its direction (zero
// for a zero offset) and length, and A's yaw less B's snapshot yaw, unwrapped.
void actor_relation_compute(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5), r = U32(ctx->r6);
    call(vec3_sub, rdram, ctx, {r + relation::offset, a + ac::position, b + bh::snapshot});
    const Vec3 d = read_vec(rdram, r + relation::offset);
    write_vec(rdram, r + relation::direction, d);
    call(vec3_normalize, rdram, ctx, {r + relation::direction});
    write_f32(rdram, r + relation::distance, call_float(sqrtf, rdram, ctx, d.x * d.x + d.y * d.y + d.z * d.z));
    write_vec(rdram, r + relation::plan_offset, {d.x, 0.0f, d.z});
    write_vec(rdram, r + relation::plan_direction, {d.x, 0.0f, d.z});
    call(vec3_normalize, rdram, ctx, {r + relation::plan_direction});
    write_f32(rdram, r + relation::plan_distance, call_float(sqrtf, rdram, ctx, d.x * d.x + d.z * d.z));
    write_f32(rdram, r + relation::yaw_difference, read_f32(rdram, a + ac::heading) - read_f32(rdram, b + bh::snapshot_yaw));
}

}  // namespace game

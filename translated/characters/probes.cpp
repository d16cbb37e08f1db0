// The three ways the actor services run the move with collision: a probe that
// reports where a move would stop and leaves the mover where it was, a probe
// that leaves an effect where a throw or shot would stop, and a trial move with
// the collision profile of the actor's class. A probe borrows the current
// collision query pointer and the probe profile's option bytes for one call and
// puts them back, together with the mover's header.
#include "characters/characters.h"
#include "characters/services.h"
#include "kernel/calls.h"
#include "math/math.h"
#include "rendering/rendering.h"
#include "world/collision/collision.h"
#include "world/world.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_u32;
using kalvo::write_u8;
using kernel::call;
using kernel::call_stacked;
using namespace services;

constexpr uint32_t k_query_pointer = 0x800EA264;
constexpr uint32_t k_probe_profile = 0x800EA448;
constexpr uint32_t k_profile_character = 0x800EA388;
constexpr uint32_t k_profile_down_8 = 0x800EA288;
constexpr uint32_t k_profile_down = 0x800EA308;
constexpr uint32_t k_profile_walls = 0x800EA2C8;
constexpr uint32_t k_effect_up = 0x800A8090;
constexpr uint32_t k_effect_pool = 0x800C416C;
constexpr uint32_t k_query_size = 240;
constexpr float k_effect_spread = 0.25f;
constexpr float k_effect_speed = 409.6f;

// The mover's first `words` words, kept on the probe's frame.
void save_words(uint8_t* rdram, uint32_t to, uint32_t from, uint32_t words) {
    for (uint32_t i = 0; i < words; ++i) write_u32(rdram, to + 4 * i, read_u32(rdram, from + 4 * i));
}

uint32_t move(uint8_t* rdram, kalvo_context* ctx, uint32_t mover, uint32_t x, uint32_t y, uint32_t z, uint32_t profile) {
    return call_stacked(coll_move, rdram, ctx, {mover, x, y, z, profile});
}
}  // namespace

// actor_move_with_query 0x00229A30  a0=mover a1-a3=target x, y, z (float bits)
// sp+0x10=result position out sp+0x14=result triangle out sp+0x18=profile byte +6
// sp+0x1C=profile byte +4
// The result is where the move stopped in plan at the requested height, and the
// floor triangle it stopped on; the mover keeps its header.
void actor_move_with_query(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t m = arg(ctx, 0), x = arg(ctx, 1), y = arg(ctx, 2), z = arg(ctx, 3);
    uint32_t out_position = kalvo::arg_u32(rdram, ctx, 4), out_tri = kalvo::arg_u32(rdram, ctx, 5);
    uint8_t byte6 = static_cast<uint8_t>(kalvo::arg_u32(rdram, ctx, 6));
    uint8_t byte4 = static_cast<uint8_t>(kalvo::arg_u32(rdram, ctx, 7));
    constexpr uint32_t frame = 0x18 + 24 + k_query_size;
    uint32_t saved = kalvo::open_frame(ctx, frame) + 0x18, query = saved + 24;
    save_words(rdram, saved, m, 6);
    uint32_t old_query = read_u32(rdram, k_query_pointer);
    write_u32(rdram, k_query_pointer, query);
    uint8_t old6 = read_u8(rdram, k_probe_profile + 6), old4 = read_u8(rdram, k_probe_profile + 4);
    write_u8(rdram, k_probe_profile + 6, byte6);
    write_u8(rdram, k_probe_profile + 4, byte4);
    move(rdram, ctx, m, x, y, z, k_probe_profile);
    write_u32(rdram, k_query_pointer, old_query);
    float rx = read_f32(rdram, m + rec::position), rz = read_f32(rdram, m + rec::position + 8);
    uint32_t tri = read_u32(rdram, m + rec::floor_tri);
    save_words(rdram, m, saved, 6);
    kalvo::write_f32(rdram, out_position, rx);
    write_u32(rdram, out_position + 4, y);
    kalvo::write_f32(rdram, out_position + 8, rz);
    write_u32(rdram, out_tri, tri);
    write_u8(rdram, k_probe_profile + 6, old6);
    write_u8(rdram, k_probe_profile + 4, old4);
    kalvo::close_frame(ctx, frame);
}

// actor_probe_walk_to 0x002296C4  a0=actor a1=point {x +0, z +8} a2=result vector out
// -> v0=a2: where a walk toward the point stops, on the floor there
void actor_probe_walk_to(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = arg(ctx, 0), point = arg(ctx, 1), out = arg(ctx, 2);
    constexpr uint32_t frame = 0x28;
    uint32_t tri = kalvo::open_frame(ctx, frame) + 0x20;
    write_u32(rdram, tri, 0);
    call_stacked(actor_move_with_query, rdram, ctx,
                 {a, read_u32(rdram, point), bits(0.0f), read_u32(rdram, point + 8), out, tri, 0, 0});
    call(floor_height_at, rdram, ctx, {read_u32(rdram, tri), read_u32(rdram, out), read_u32(rdram, out + 8)});
    kalvo::write_f32(rdram, out + 4, ctx->f0.fl);
    kalvo::close_frame(ctx, frame);
    kalvo::set_result_u32(ctx, out);
}

// fx_spawn_at_probe_hit 0x00229DB0  a0=actor a1-a3=target x, y, z (float bits)
// sp+0x10=effect kind sp+0x14=float parameter
// Spawns the effect where the actor's move toward the target would stop, at the
// target's height, flying off in a random direction near straight up.
void fx_spawn_at_probe_hit(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = arg(ctx, 0), x = arg(ctx, 1), y = arg(ctx, 2), z = arg(ctx, 3);
    uint32_t kind = kalvo::arg_u32(rdram, ctx, 4), parameter = kalvo::arg_u32(rdram, ctx, 5);
    constexpr uint32_t frame = 0x18 + 24 + 12 + 16 + k_query_size + 4;
    uint32_t saved = kalvo::open_frame(ctx, frame) + 0x18, ref = saved + 24, d = ref + 12, query = d + 16;
    save_words(rdram, saved, a, 6);
    uint8_t old5 = read_u8(rdram, k_probe_profile + 5), old7 = read_u8(rdram, k_probe_profile + 7);
    uint32_t old_query = read_u32(rdram, k_query_pointer);
    write_u8(rdram, k_probe_profile + 5, 0);
    write_u8(rdram, k_probe_profile + 7, 0);
    write_u32(rdram, k_query_pointer, query);
    move(rdram, ctx, a, x, y, z, k_probe_profile);
    uint32_t hx = read_u32(rdram, a + rec::position), hz = read_u32(rdram, a + rec::position + 8);
    uint32_t tri = read_u32(rdram, a + rec::floor_tri);
    write_u32(rdram, k_query_pointer, old_query);
    save_words(rdram, a, saved, 6);
    write_u8(rdram, k_probe_profile + 5, old5);
    write_u8(rdram, k_probe_profile + 7, old7);

    collision::write_vec(rdram, ref, {0.0f, read_f32(rdram, k_effect_up), 0.0f});
    call(rand_vec3_near, rdram, ctx, {d, ref, bits(k_effect_spread)});
    call(vec3_normalize, rdram, ctx, {d});
    collision::Vec3 v = collision::read_vec(rdram, d);
    v = {v.x * k_effect_speed, v.y * k_effect_speed, v.z * k_effect_speed};
    call_stacked(fx_spawn_at_point, rdram, ctx,
                 {k_effect_pool, 0, kind, bits(v.x), bits(v.y), bits(v.z), hx, y, hz, tri, parameter});
    kalvo::close_frame(ctx, frame);
}

// actor_move_by_class_profile 0x0022A420  a0=actor a1-a3=target x, y, z (float bits)
// sp+0x10=profile out or 0
// A trial move with the profile of the actor's class; its results stay in the
// current query record, and the actor keeps its first 52 bytes.
void actor_move_by_class_profile(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = arg(ctx, 0), x = arg(ctx, 1), y = arg(ctx, 2), z = arg(ctx, 3);
    uint32_t chosen = kalvo::arg_u32(rdram, ctx, 4);
    uint32_t profile;
    if (is_actor(rdram, a) && of_character(rdram, a)) {
        profile = k_profile_character;
    } else if (call(class_active_bflags_0004, rdram, ctx, {a}) != 0) {
        profile = call(class_bflags_0008, rdram, ctx, {a}) != 0 ? k_profile_down_8 : k_profile_down;
    } else {
        profile = call(class_bflags_0001, rdram, ctx, {a}) != 0 ? k_profile_walls : k_profile_character;
    }
    if (chosen != 0) write_u32(rdram, chosen, profile);
    constexpr uint32_t words = 13;
    constexpr uint32_t frame = 0x18 + 4 * words + 4;
    uint32_t saved = kalvo::open_frame(ctx, frame) + 0x18;
    save_words(rdram, saved, a, words);
    move(rdram, ctx, a, x, y, z, profile);
    save_words(rdram, a, saved, words);
    kalvo::close_frame(ctx, frame);
}

}  // namespace game

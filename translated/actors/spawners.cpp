// Spawners: while their world bit is set they wait a random delay, then create
// one batch: pooled actors of the level's spawn list (retyped by the spawner's
// type), world objects or effects, each handed the spawner's live count as its
// source counter. A spawner pauses at its live limit and stops when its total is
// used up; spawned actors remember it so that their release is counted back.
#include <array>

#include "actors/actors.h"
#include "actors/moving_kinds.h"
#include "actors/pooled_actors.h"
#include "kernel/calls.h"
#include "kernel/world.h"
#include "rendering/rendering.h"
#include "math/math.h"
#include "sdk/sdk.h"
#include "world/collision/collision.h"
#include "world/objects/objects.h"
#include "world/world.h"

namespace game {

namespace {
using collision::fbits;
using collision::read_vec;
using collision::Vec3;
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u16;
using kalvo::write_u32;
using kernel::call;
using kernel::call_stacked;
namespace ac = actor;
namespace bh = behaviour;
namespace lk = level_kind;
namespace sp = spawner;

constexpr uint32_t k_frame_time = 0x800AB698;

// Spawned types by spawner type, from 4010 on.
constexpr std::array<uint16_t, 13> k_spawned_type{1002, 1000, 1001, 1005, 1006, 1007, 1008,
                                                  1011, 1013, 1015, 1016, 1014, 1023};
constexpr uint16_t k_first_spawner_type = 4010;

int16_t class_s16(uint8_t* rdram, uint32_t c, uint32_t offset) { return c == 0 ? int16_t{-1} : read_s16(rdram, c + offset); }

float draw(uint8_t* rdram, kalvo_context* ctx, float low, float high) {
    ctx->f12.fl = low;
    ctx->f14.fl = high;
    rand_float_range(rdram, ctx);
    return ctx->f0.fl;
}

void add_s32(uint8_t* rdram, uint32_t at, int32_t v) {
    write_u32(rdram, at, static_cast<uint32_t>(read_s32(rdram, at) + v));
}

void spawn_actor(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, uint32_t c, uint32_t entry, Vec3 p,
                 uint32_t t) {
    const uint32_t v = a + ac::velocity;
    const uint32_t n = call_stacked(
        actor_spawn_from_pool, rdram, ctx,
        {sp::actor_pool, static_cast<uint32_t>(static_cast<int32_t>(read_s16(rdram, c + sp::spawn_id))), 0, entry, t,
         fbits(p.x), fbits(p.y), fbits(p.z), read_u32(rdram, a + ac::heading), read_u32(rdram, v),
         read_u32(rdram, v + 4), read_u32(rdram, v + 8), read_u32(rdram, c + sp::passed),
         read_u32(rdram, c + sp::passed + 4), read_u32(rdram, c + sp::passed + 8), b + sp::live});
    if (n == 0) return;
    add_s32(rdram, b + sp::remaining, -1);
    add_s32(rdram, b + sp::live_actors, 1);
    write_u32(rdram, n + ac::behaviour + sp::spawned_by, a);
    const uint16_t type = read_u16(rdram, a + ac::type_code);
    if (type >= k_first_spawner_type && static_cast<size_t>(type - k_first_spawner_type) < k_spawned_type.size())
        write_u16(rdram, n + ac::type_code, k_spawned_type[type - k_first_spawner_type]);
}

void spawn_effect(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, uint32_t c, Vec3 p, uint32_t t) {
    Vec3 d = read_vec(rdram, a + ac::velocity);
    if (d.x * d.x + d.y * d.y + d.z * d.z < read_f32(rdram, sp::weak_speed)) d = {0.0f, read_f32(rdram, sp::upward), 0.0f};
    const uint32_t id = call(world_id_at, rdram, ctx,
                             {world::record, static_cast<uint32_t>(static_cast<int32_t>(read_s16(rdram, c + sp::spawn_id)))});
    const uint32_t made = call_stacked(fx_spawn_at_point, rdram, ctx,
                                       {sp::effect_pool, b + sp::live, id, fbits(d.x), fbits(d.y), fbits(d.z),
                                        fbits(p.x), fbits(p.y), fbits(p.z), t, 0});
    if (made != 0) add_s32(rdram, b + sp::remaining, -1);
}
}  // namespace

// spawner_spawn 0x0024A948  a0=spawner a1=behaviour: one batch, on entering the
// spawning state
void spawner_spawn(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    const uint32_t c = read_u32(rdram, a + ac::class_record);
    if (c == 0) return;
    Vec3 p = read_vec(rdram, a + ac::position);
    uint32_t t = read_u32(rdram, a + ac::floor_tri);
    const uint16_t type = read_u16(rdram, a + ac::type_code);
    if (type >= sp::first_scattering && type <= sp::last_scattering) {
        const float lo = read_f32(rdram, sp::spread_low), hi = read_f32(rdram, sp::spread_high);
        Vec3 q = p;
        q.x += draw(rdram, ctx, lo, hi);
        q.z += draw(rdram, ctx, lo, hi);
        const uint32_t found = call(world_find_floor_tri, rdram, ctx, {world::record, fbits(q.x), fbits(q.y), fbits(q.z)});
        if (found != 0) {
            p = q;
            t = found;
        }
    }
    if (t != 0) {
        call(floor_height_at, rdram, ctx, {t, fbits(p.x), fbits(p.z)});
        if (ctx->f0.fl > p.y) p.y = ctx->f0.fl;
    }
    switch (read_u32(rdram, c + sp::what)) {
    case 1: {
        const uint32_t v = a + ac::velocity, q = a + ac::body_tilt;
        const uint32_t made = call_stacked(
            obj_spawn_from_params, rdram, ctx,
            {sp::object_manager, a, a, b + sp::live, fbits(0.0f),
             static_cast<uint32_t>(static_cast<int32_t>(read_s16(rdram, c + sp::object_kind))), read_u32(rdram, v),
             read_u32(rdram, v + 4), read_u32(rdram, v + 8), read_u32(rdram, q), read_u32(rdram, q + 4),
             read_u32(rdram, q + 8), read_u32(rdram, q + 12), fbits(p.x), fbits(p.y), fbits(p.z), t, 0xFFFFFFFF, 0,
             0});
        add_s32(rdram, b + sp::remaining, -static_cast<int32_t>(made));
        break;
    }
    case 0: {
        const uint32_t e = call(world_block44_entry, rdram, ctx,
                                {world::record, static_cast<uint32_t>(static_cast<int32_t>(read_s16(rdram, c + sp::list_entry)))});
        if (e == 0) break;
        const uint32_t kind = read_u32(rdram, e);
        if (kind == sp::kind_effect) spawn_effect(rdram, ctx, a, b, c, p, t);
        else if (kind >= 1 && kind <= 10) spawn_actor(rdram, ctx, a, b, c, e, p, t);
        break;
    }
    default: break;
    }
}

// spawner_init 0x0024ADB0  a0=spawner a1=behaviour
void spawner_init(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    write_u32(rdram, b + bh::state_table, sp::state_table);
    write_u32(rdram, b + bh::think_hook, 0x0024AE08);
    write_u32(rdram, b + sp::live, 0);
    write_u32(rdram, b + sp::live_actors, 0);
    const uint32_t c = read_u32(rdram, a + ac::class_record);
    write_u32(rdram, b + sp::remaining, static_cast<uint32_t>(static_cast<int32_t>(c == 0 ? 0 : read_s16(rdram, c + sp::total))));
    call(actor_set_state, rdram, ctx, {a, b, static_cast<uint32_t>(sp::state_waiting)});
    write_f32(rdram, b + sp::delay, 0.0f);
}

// spawner_think 0x0024AE08  a0=spawner a1=behaviour: the row's per-frame hook,
// only while the world bit is set
void spawner_think(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    if (!lk::world_bit(rdram, ctx, a)) return;
    ctx->r4 = a;
    ctx->r5 = b;
    lk::run_row_frame_hook(rdram, ctx);
}

// spawner_arm_delay 0x0024AE70  a0=spawner a1=behaviour: a new random delay
void spawner_arm_delay(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    const uint32_t c = read_u32(rdram, a + ac::class_record);
    const float lo = c == 0 ? 0.0f : read_f32(rdram, c + sp::delay_low);
    const float hi = c == 0 ? 0.0f : read_f32(rdram, c + sp::delay_high);
    write_f32(rdram, b + sp::delay, draw(rdram, ctx, lo, hi));
}

// spawner_wait 0x0024AEA8  a0=spawner a1=behaviour: the delay runs down while
// something may be spawned and the live count is below its limit
void spawner_wait(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    const uint32_t c = read_u32(rdram, a + ac::class_record);
    if (c == 0) return;
    if (read_u32(rdram, c + sp::what) == 0 && (class_s16(rdram, c, sp::spawn_id) == -1 || class_s16(rdram, c, sp::list_entry) == -1))
        return;
    if (read_s32(rdram, b + sp::live) == read_s16(rdram, c + sp::pause_at)) return;
    const uint32_t flags = read_u32(rdram, c + lk::class_flags);
    if ((flags & sp::unlimited) == 0 && read_s32(rdram, b + sp::remaining) == 0) return;
    const float delay = read_f32(rdram, b + sp::delay) - read_f32(rdram, k_frame_time);
    write_f32(rdram, b + sp::delay, delay);
    if ((flags & sp::off_screen_only) != 0 && (read_u32(rdram, a + ac::flags) & ac::posed) != 0) return;
    if (delay <= 0.0f) call(actor_set_state, rdram, ctx, {a, b, static_cast<uint32_t>(sp::state_spawning)});
}

// spawner_spawn_done 0x0024AF64  a0=spawner a1=behaviour: back to waiting once
// the row has played through
void spawner_spawn_done(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    if (kalvo::read_u8(rdram, b + bh::play_count) != 0)
        call(actor_set_state, rdram, ctx, {a, b, static_cast<uint32_t>(sp::state_waiting)});
}

// spawner_enabled 0x0024AF8C  a0=spawner -> v0=1 when its world bit is set
void spawner_enabled(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, lk::world_bit(rdram, ctx, U32(ctx->r4)) ? 1 : 0);
}

// func_0024AFBC  a0=spawner: trigger action, switched on
void func_0024AFBC(uint8_t* rdram, kalvo_context* ctx) { lk::set_world_bit(rdram, ctx, U32(ctx->r4), 1); }

// func_0024AFE4  a0=trigger record: the bit it names set
void func_0024AFE4(uint8_t* rdram, kalvo_context* ctx) { lk::set_parameter_bit(rdram, ctx, U32(ctx->r4), 1); }

// func_0024B014  a0=spawner: trigger action, switched off
void func_0024B014(uint8_t* rdram, kalvo_context* ctx) { lk::set_world_bit(rdram, ctx, U32(ctx->r4), 0); }

// func_0024B03C  a0=trigger record: the bit it names cleared
void func_0024B03C(uint8_t* rdram, kalvo_context* ctx) { lk::set_parameter_bit(rdram, ctx, U32(ctx->r4), 0); }

}  // namespace game

// Small object routines: the spawner's and the update's single steps as routines
// of their own (attachments, pool steps, the draw-list place), accessors and
// random numbers, thrust, the drop to the floor, and the timed passes over mines,
// which age on the console clock rather than in frames. Several have no caller
// in the game's code and are reached by address only.
#include <cmath>

#include "actors/actors.h"
#include "audio/audio.h"
#include "characters/characters.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "math/math.h"
#include "os/entry_points.h"
#include "rendering/camera.h"
#include "rendering/data.h"
#include "rendering/rendering.h"
#include "sdk/sdk.h"
#include "world/objects/objects.h"
#include "world/world.h"

namespace game {

namespace {
using camera::bits;
using camera::call;
using camera::call_f0;
using camera::call_f12;
using camera::call_v0;
using camera::from_bits;
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_s8;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u16;
using kalvo::write_u32;
using kalvo::write_u8;
using namespace objects;
namespace rd = rendering_data;

constexpr uint32_t k_query_hit = 0x800EA4C8;
constexpr uint32_t k_query_part = 0x800EA4DC;
constexpr uint32_t k_scale_near = 0x800A9320;
constexpr uint32_t k_scale_step = 0x800A9324;
constexpr uint32_t k_scale_cap = 0x800A9328;
constexpr uint32_t k_scale_step_2 = 0x800A932C;
constexpr uint32_t k_scale_factor = 0x800A9330;
constexpr uint32_t k_scale_fixed = 0x800A9334;
constexpr uint32_t k_drop_mine_lifetime = 0x800A9338;
constexpr uint32_t k_drop_mine_angle = 0x800A933C;
constexpr uint32_t k_drop_lifetime = 0x800A9340;
constexpr uint32_t k_drop_gravity = 0x800A9344;
constexpr uint32_t k_mine_age_scale = 0x800A9348;
constexpr uint32_t k_mine_age_limit = 0x800A934C;
constexpr uint32_t k_knockdown_range = 0x800A9350;
constexpr uint32_t k_chain_range = 0x800A9354;
constexpr uint16_t k_ammunition_mine = 2124;
constexpr uint16_t k_short_drop = 107;

float f(uint8_t* rdram, uint32_t a) { return read_f32(rdram, a); }


uint32_t behaviour_of(uint8_t* rdram, uint32_t definition) { return read_u32(rdram, definition + def::behaviour); }

float distance_sq(uint8_t* rdram, uint32_t a, uint32_t b) {
    float dx = f(rdram, a) - f(rdram, b), dy = f(rdram, a + 4) - f(rdram, b + 4), dz = f(rdram, a + 8) - f(rdram, b + 8);
    return dx * dx + dy * dy + dz * dz;
}

float widened(uint8_t* rdram, kalvo_context* ctx, uint32_t at) {
    return call_f0(rdram, ctx, f16_to_float, {read_u16(rdram, at)});
}
}  // namespace

// obj_start_attachments 0x00256CFC  a0=object a1=its definition
// The definition's effect, repeller and spawn sound.
void obj_start_attachments(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t o = kalvo::arg_u32(rdram, ctx, 0), d = kalvo::arg_u32(rdram, ctx, 1);
    int8_t effect = read_s8(rdram, d + def::effect), entry = read_s8(rdram, d + def::repeller);
    if (effect != -1) call(rdram, ctx, fx_spawn_attached, {fx_system, o, static_cast<uint32_t>(effect)});
    uint32_t repeller = 0;
    if (entry != -1) repeller = call_v0(rdram, ctx, repel_take_for_entry, {light_list, static_cast<uint32_t>(entry)});
    write_u32(rdram, o + obj::repeller, repeller);
    int16_t sound = read_s16(rdram, d + def::sound);
    if ((read_u32(rdram, o + obj::flags) & flag::silent) == 0 && sound != 0) {
        kalvo::open_frame(ctx, 0x18);
        call(rdram, ctx, snd_play,
             {static_cast<uint32_t>(sound), read_u32(rdram, o + obj::position), read_u32(rdram, o + obj::position + 4),
              read_u32(rdram, o + obj::position + 8), o + obj::position, 0});
        kalvo::close_frame(ctx, 0x18);
    }
}

// obj_stop_attachments 0x00256DA8  a0=object
// Effects that follow the object are placed once more; its repeller goes back inactive.
void obj_stop_attachments(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t o = kalvo::arg_u32(rdram, ctx, 0);
    if (read_u8(rdram, o + obj::effects) != 0) {
        call(rdram, ctx, obj_ensure_matrix, {o});
        call(rdram, ctx, fx_update_for_owner, {fx_system, o});
    }
    uint32_t repeller = read_u32(rdram, o + obj::repeller);
    if (repeller != 0) {
        write_u16(rdram, repeller + repeller::active, 0);
        call(rdram, ctx, obj_list_unlink, {light_list, repeller});
        write_u32(rdram, o + obj::repeller, 0);
    }
}

// obj_apply_thrust 0x00256E14  a0=object
// Thrust along the heading; past the speed limit (below it for a negative
// thrust) the velocity becomes the heading at the limit's speed.
void obj_apply_thrust(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t o = kalvo::arg_u32(rdram, ctx, 0);
    uint32_t m = read_u32(rdram, read_u32(rdram, o + obj::definition) + def::motion);
    float a = widened(rdram, ctx, m + motion::thrust);
    if (a == 0.0f) return;
    float v[3], h[3];
    for (uint32_t i = 0; i < 3; ++i) {
        h[i] = f(rdram, o + obj::heading + 4 * i);
        v[i] = f(rdram, o + obj::velocity + 4 * i) + h[i] * a;
        write_f32(rdram, o + obj::velocity + 4 * i, v[i]);
    }
    float s = call_f12(rdram, ctx, sqrtf, v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    float limit = widened(rdram, ctx, m + motion::speed_limit);
    if ((a > 0.0f && s > limit) || (a < 0.0f && s < limit))
        for (uint32_t i = 0; i < 3; ++i) write_f32(rdram, o + obj::velocity + 4 * i, h[i] * limit);
}

// obj_attach_to_hit_part 0x00256F34  a0=object a1=float matrix or 0 a2=local position out
// a3=local direction out
// Without a matrix, the node matrix of the part the last query hit; where there
// is none to read, the whole body of the hit actor or else of the object's
// target when that is an actor; with no actor at all nothing is attached.
void obj_attach_to_hit_part(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t o = kalvo::arg_u32(rdram, ctx, 0), m = kalvo::arg_u32(rdram, ctx, 1);
    uint32_t local_position = kalvo::arg_u32(rdram, ctx, 2), local_direction = kalvo::arg_u32(rdram, ctx, 3);
    uint32_t hit = read_u32(rdram, k_query_hit);
    if (m != 0) {
        attach_local(rdram, ctx, o, m, true, local_position, local_direction);
        write_u32(rdram, o + obj::target, hit);
        write_u8(rdram, o + obj::node, static_cast<uint8_t>(read_u32(rdram, k_query_part)));
        return;
    }
    uint32_t body = hit;
    if (body == 0) {
        uint32_t target = read_u32(rdram, o + obj::target);
        if (target != 0 && read_u8(rdram, target) == actor::type_actor) body = target;
    }
    uint32_t sp = kalvo::open_frame(ctx, 0x50);
    attach_to_hit_part(rdram, ctx, o, body, true, sp + 0x10, local_position, local_direction);
    kalvo::close_frame(ctx, 0x50);
}

// obj_row_from_material 0x00257034  a0=material code -> v0=the outcome row: 10 gives 0
void obj_row_from_material(uint8_t*, kalvo_context* ctx) {
    uint32_t code = U32(ctx->r4);
    kalvo::set_result_u32(ctx, code == 10 ? 0 : code);
}

// obj_below_flagged_level 0x002573F8  a0=object -> v0=1 under the level of a surface
// flagged 0x1000000
void obj_below_flagged_level(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t o = kalvo::arg_u32(rdram, ctx, 0);
    uint32_t t = read_u32(rdram, o + obj::floor_tri);
    uint32_t result = 0;
    if (t != 0 && (read_u16(rdram, t + 2) & 0x1) != 0) {
        uint32_t s = call_v0(rdram, ctx, world_surface_record, {rd::world_record, t});
        if (s != 0 && (read_u32(rdram, s + 0x44) & 0x1000000) != 0 &&
            f(rdram, s + 0x20) >= f(rdram, o + obj::position + 4))
            result = 1;
    }
    kalvo::set_result_u32(ctx, result);
}

// obj_distance_scale 0x00257480  a0=object a1=depth (float bits) -> f0=the size factor
// that keeps a distance-scaled object steady on screen
void obj_distance_scale(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t o = kalvo::arg_u32(rdram, ctx, 0);
    float depth = from_bits(kalvo::arg_u32(rdram, ctx, 1));
    uint32_t d = read_u32(rdram, o + obj::definition);
    if ((read_u32(rdram, d + def::flags) & def_flag::distance_scaled) == 0)
        return kalvo::set_result_f32(ctx, f(rdram, k_scale_fixed));
    float u = depth - f(rdram, k_scale_near);
    float t = 0.0f;
    if (u >= 0.0f) t = u * f(rdram, k_scale_step) > f(rdram, k_scale_cap) ? f(rdram, k_scale_cap) : u * f(rdram, k_scale_step_2);
    uint32_t sizes = read_u32(rdram, d + def::size_ranges);
    float a = f(rdram, sizes + 0x1C), b = f(rdram, sizes + 0x20);
    kalvo::set_result_f32(ctx, (a + (b - a) * t) * depth * f(rdram, k_scale_factor));
}

// obj_ensure_matrix 0x0025753C  a0=object
// Builds this frame's display matrix, for the one active view's depth when only
// one view is active, and marks it built.
void obj_ensure_matrix(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t o = kalvo::arg_u32(rdram, ctx, 0);
    uint32_t sp = kalvo::open_frame(ctx, 0x20);
    uint32_t view = 0, depth = 0;
    if (read_u32(rdram, view_count) == 1) {
        view = read_u32(rdram, first_view);
        call(rdram, ctx, mtx_mul_point, {view + view::view_matrix, o + obj::position, sp + 0x10});
        depth = bits(std::fabs(f(rdram, sp + 0x18)));
    }
    uint32_t slot = o + obj::matrices + 64 * read_u32(rdram, rd::dl_parity);
    call(rdram, ctx, obj_build_matrix, {o, slot, view, depth});
    write_u32(rdram, o + obj::flags, read_u32(rdram, o + obj::flags) | flag::matrix_built);
    kalvo::close_frame(ctx, 0x20);
}

// obj_queue_model_draw 0x002575F0  a0=object
// Lights this frame's light vectors from the level and queues the model.
void obj_queue_model_draw(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t o = kalvo::arg_u32(rdram, ctx, 0);
    uint32_t parity = read_u32(rdram, rd::dl_parity);
    uint32_t lights = o + obj::lights + 24 * parity;
    call(rdram, ctx, world_light_query, {rd::world_record, o + obj::position, lights});
    uint32_t model = read_u32(rdram, read_u32(rdram, o + obj::definition) + def::model);
    uint32_t geometry = (read_u32(rdram, o + obj::flags) & flag::geometry_bit) != 0 ? 1 : 0;
    kalvo::open_frame(ctx, 0x20);
    call(rdram, ctx, gfx_queue_model_rom,
         {model, o + obj::matrices + 64 * parity, lights, geometry, 0, 0xFFFFFFFFu, 0, 4});
    kalvo::close_frame(ctx, 0x20);
}

// rand_up_to 0x00257694  a0=n -> v0=a random 0..n; 0 for n = 0 without a draw
// n = -1 would divide by 0 (unpredictable on the console): the number is still
// drawn and the result is 0.
void rand_up_to(uint8_t* rdram, kalvo_context* ctx) {
    int32_t n = kalvo::arg_s32(rdram, ctx, 0);
    if (n == 0) return kalvo::set_result_u32(ctx, 0);
    auto r = static_cast<int32_t>(call_v0(rdram, ctx, rand_next, {}));
    auto divisor = static_cast<int32_t>(static_cast<uint32_t>(n) + 1);
    kalvo::set_result_s32(ctx, divisor == 0 ? 0 : r % divisor);
}

// rand_float_up_to 0x002576F8  f12=scale -> f0=a random float up to it; 0 for 0 without a draw
void rand_float_up_to(uint8_t* rdram, kalvo_context* ctx) {
    float scale = ctx->f12.fl;
    if (scale == 0.0f) return kalvo::set_result_f32(ctx, 0.0f);
    kalvo::set_result_f32(ctx, call_f12(rdram, ctx, rand_float_scaled, scale));
}

// obj_sprite_offset_x 0x00257724  a0=object -> f0=+0x158 of a sprite, 0 for a model
void obj_sprite_offset_x(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t o = kalvo::arg_u32(rdram, ctx, 0);
    bool model = read_u32(rdram, read_u32(rdram, o + obj::definition) + def::model) != 0;
    kalvo::set_result_f32(ctx, model ? 0.0f : f(rdram, o + obj::angles));
}

// obj_sprite_offset_y 0x00257744  a0=object -> f0=+0x15C of a sprite, 0 for a model
void obj_sprite_offset_y(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t o = kalvo::arg_u32(rdram, ctx, 0);
    bool model = read_u32(rdram, read_u32(rdram, o + obj::definition) + def::model) != 0;
    kalvo::set_result_f32(ctx, model ? 0.0f : f(rdram, o + obj::angles + 4));
}

// obj_remove_if_listed 0x00257764  a0=object or 0
// Gives the object back when one of the category lists holds it.
void obj_remove_if_listed(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t o = kalvo::arg_u32(rdram, ctx, 0);
    if (o == 0) return;
    for (uint32_t c = 0; c < 3; ++c) {
        uint32_t list = category_list(object_manager, c);
        uint32_t at = read_u32(rdram, list);
        for (uint32_t n = 0; at != 0 && n < pool_size; ++n, at = read_u32(rdram, at + obj::next)) {
            if (at == o) return call(rdram, ctx, obj_release, {object_manager, o, list});
        }
    }
}

// obj_drop_to_floor 0x002577D4  a0=object a1, a2=flags a3=record whose floor triangle it takes
// Nothing unless a flag is set; a2 makes it expire at its next update.
void obj_drop_to_floor(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t o = kalvo::arg_u32(rdram, ctx, 0), a1 = kalvo::arg_u32(rdram, ctx, 1);
    uint32_t a2 = kalvo::arg_u32(rdram, ctx, 2), from = kalvo::arg_u32(rdram, ctx, 3);
    if (a1 == 0 && a2 == 0) return;
    uint16_t id = read_u16(rdram, o + obj::kind);
    int16_t lifetime = 16;
    int8_t mode = -7;
    if (id == k_ammunition_mine) {
        lifetime = settle_lifetime(rdram, o, k_drop_mine_lifetime);
        mode = -3;
        write_f32(rdram, o + obj::angles, f(rdram, k_drop_mine_angle));
    } else if (id != k_short_drop) {
        lifetime = settle_lifetime(rdram, o, k_drop_lifetime);
    }
    settle(rdram, ctx, o, read_u32(rdram, from + obj::floor_tri), lifetime, mode, k_drop_gravity);
    if (a2 != 0) write_u16(rdram, o + obj::lifetime, 1);
}

// obj_alloc 0x00257910  a0=object manager a1=category -> v0=a live record on that
// category's list, or 0 when the pool is full and nothing could be recycled
void obj_alloc(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t m = kalvo::arg_u32(rdram, ctx, 0), category = kalvo::arg_u32(rdram, ctx, 1) & 0xFF;
    if (read_u32(rdram, m + manager::free_list) == 0) call(rdram, ctx, obj_recycle_oldest, {m, category});
    uint32_t o = read_u32(rdram, m + manager::free_list);
    if (o != 0) {
        call(rdram, ctx, list_remove, {m + manager::free_list, o});
        call(rdram, ctx, list_prepend, {category_list(m, category), o});
        write_u32(rdram, o + obj::draw_prev, 0);
        write_u32(rdram, o + obj::draw_next, 0);
        write_u32(rdram, o + obj::flags, flag::live);
    }
    kalvo::set_result_u32(ctx, o);
}

// obj_recycle_oldest 0x002579F4  a0=object manager a1=category
// The oldest object of the first non-empty category list up to a1 is given back
// (a persistent one stays).
void obj_recycle_oldest(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t m = kalvo::arg_u32(rdram, ctx, 0), category = kalvo::arg_u32(rdram, ctx, 1) & 0xFF;
    for (uint32_t c = 0; c <= category && c < 3; ++c) {
        uint32_t list = category_list(m, c);
        uint32_t tail = read_u32(rdram, list + 4);
        if (tail != 0) return call(rdram, ctx, obj_release, {m, tail, list});
    }
}

// obj_find_by_owner 0x00257A50  a0=object manager a1=owner a2=definition -> v0=the first
// object of that definition and owner on its category's list, or 0
void obj_find_by_owner(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t m = kalvo::arg_u32(rdram, ctx, 0), owner = kalvo::arg_u32(rdram, ctx, 1);
    uint32_t d = kalvo::arg_u32(rdram, ctx, 2);
    uint32_t list = category_list(m, read_u8(rdram, behaviour_of(rdram, d) + beh::category));
    uint32_t at = read_u32(rdram, list);
    for (uint32_t n = 0; at != 0 && n < pool_size; ++n, at = read_u32(rdram, at + obj::next))
        if (read_u32(rdram, at + obj::owner) == owner && read_u32(rdram, at + obj::definition) == d)
            return kalvo::set_result_u32(ctx, at);
    kalvo::set_result_u32(ctx, 0);
}

// obj_add_to_draw_list 0x00257AD8  a0=object manager a1=object
// Objects of one definition stay together: the new one goes before the first of
// its definition, else to the head (definition flag 0x2000) or the tail.
void obj_add_to_draw_list(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t m = kalvo::arg_u32(rdram, ctx, 0), o = kalvo::arg_u32(rdram, ctx, 1);
    uint32_t list = m + manager::draw_list, d = read_u32(rdram, o + obj::definition);
    uint32_t at = read_u32(rdram, list);
    for (uint32_t n = 0; at != 0 && n < pool_size; ++n, at = read_u32(rdram, at + obj::draw_next))
        if (read_u32(rdram, at + obj::definition) == d) return call(rdram, ctx, list_insert_before, {list, at, o});
    bool head = (read_u32(rdram, d + def::flags) & def_flag::draw_head) != 0;
    call(rdram, ctx, head ? list_prepend : list_append, {list, o});
}

namespace objects {

void mine_age_pass(uint8_t* rdram, kalvo_context* ctx, uint32_t m, uint32_t array, int32_t count, uint32_t scale_at,
                   uint32_t limit_at) {
    vornic::osGetTime_kalvo(rdram, ctx);
    uint64_t now = kalvo::result_u64(ctx);
    for (int32_t i = 0; i < count; ++i) {
        uint32_t o = read_u32(rdram, array + 4 * static_cast<uint32_t>(i));
        if (read_u32(rdram, o + obj::triggered) != 0) continue;
        float age = micros_since(rdram, ctx, now, o + obj::stamp) * f(rdram, scale_at);
        if (age <= f(rdram, limit_at)) call(rdram, ctx, obj_mine_proximity, {m, o});
        else write_u16(rdram, o + obj::lifetime, 1);
    }
}

void shock_knockdown(uint8_t* rdram, kalvo_context* ctx, uint32_t mine, uint32_t range_at) {
    uint32_t c = read_u32(rdram, first_character);
    for (uint32_t n = 0; c != 0 && n < max_characters; ++n) {
        uint32_t next = read_u32(rdram, c + character::next);
        if (c != read_u32(rdram, mine + obj::source) && read_s16(rdram, c + character::health) > 0 &&
            distance_sq(rdram, c + obj::position, mine + obj::position) <= f(rdram, range_at)) {
            write_u32(rdram, mine + obj::triggered, 1);
            stamp_time(rdram, ctx, mine + obj::stamp);
            call(rdram, ctx, player_enter_knockdown, {c});
        }
        c = next;
    }
}

void shock_chain(uint8_t* rdram, kalvo_context* ctx, uint32_t mine, uint32_t array, int32_t count, uint32_t range_at) {
    for (int32_t i = 0; i < count; ++i) {
        uint32_t o = read_u32(rdram, array + 4 * static_cast<uint32_t>(i));
        if (read_u32(rdram, o + obj::triggered) == 0 &&
            distance_sq(rdram, o + obj::position, mine + obj::position) <= f(rdram, range_at)) {
            write_u32(rdram, o + obj::triggered, 1);
            stamp_time(rdram, ctx, o + obj::stamp);
        }
    }
}

}  // namespace objects

// obj_mine_age_pass 0x00257B5C  a0=object manager a1=array of objects a2=count
// Armed mines test for someone near while young enough; older ones expire.
void obj_mine_age_pass(uint8_t* rdram, kalvo_context* ctx) {
    mine_age_pass(rdram, ctx, kalvo::arg_u32(rdram, ctx, 0), kalvo::arg_u32(rdram, ctx, 1),
                  kalvo::arg_s32(rdram, ctx, 2), k_mine_age_scale, k_mine_age_limit);
}

// obj_shock_mine_knockdown 0x00257CF4  a1=mine
// Knocks down every living character in range but the one who laid it.
void obj_shock_mine_knockdown(uint8_t* rdram, kalvo_context* ctx) {
    shock_knockdown(rdram, ctx, kalvo::arg_u32(rdram, ctx, 1), k_knockdown_range);
}

// obj_shock_mine_chain 0x00257DBC  a1=triggering mine a2=array of objects a3=count
// Armed mines in range of the triggering one trigger too.
void obj_shock_mine_chain(uint8_t* rdram, kalvo_context* ctx) {
    shock_chain(rdram, ctx, kalvo::arg_u32(rdram, ctx, 1), kalvo::arg_u32(rdram, ctx, 2), kalvo::arg_s32(rdram, ctx, 3),
                k_chain_range);
}

}  // namespace game

// Small services around an actor that the behaviour code and the game's data
// reach: the AI step under the world freeze, moves by an offset in the actor's
// own frame and by its animation's root travel, the floor's slope under its
// heading, its scale, queries of its animation table, constant hooks, and the
// keyed transform tracks of the game's data.
#include <bit>

#include "actors/actors.h"
#include "characters/characters.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "math/math.h"
#include "sdk/sdk.h"
#include "world/animation/animation.h"
#include "world/collision/collision.h"
#include "world/world.h"
#include "kernel/world_blocks.h"

namespace game {

namespace {
using collision::call_float;
using collision::fbits;
using collision::read_vec;
using collision::reg;
using collision::Vec3;
using collision::write_vec;
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u16;
using kernel::call;
using kernel::call_stacked;
namespace ac = actor;
namespace bh = behaviour;

constexpr uint32_t k_world_frozen = 0x800CD360;
constexpr uint32_t k_hook_float = 0x800A7C78;
constexpr uint32_t k_scale_factor = 0x800A7C7C;
constexpr uint32_t k_default_header_value = 0x800A7C80;
constexpr uint32_t k_rotation_unit = 0x800A7CA4;

constexpr uint32_t k_char_view = 0xA54;
constexpr uint32_t k_view_to_world = 0x16C;  // camera_view: the camera's frame in the world
constexpr uint32_t k_attach_bit1 = 0x2;
constexpr uint32_t k_box_value = 0x1E;  // half-word of the animation table's entry 0

constexpr uint32_t k_key_bytes = 16;
constexpr uint32_t k_frame_record_bytes = 20;
constexpr uint32_t k_frame_rotation = 0x0C;  // four s16

// node_track
namespace tr {
constexpr uint32_t frames = 0x00;
constexpr uint32_t records = 0x04;
constexpr uint32_t position_sets = 0x08;
constexpr uint32_t rotation_sets = 0x0C;
constexpr uint32_t rotation_keys = 0x10;  // two s32
constexpr uint32_t position_keys = 0x18;  // two s32
constexpr uint32_t factor = 0x20;
}  // namespace tr

// The root translation (node 0) of the animation a state holds, at time t; a
// state that holds no animation gives no travel.
void sample_root(uint8_t* rdram, kalvo_context* ctx, uint32_t state, float t, uint32_t out) {
    if (read_u32(rdram, state + anim::state::entry) == 0) return write_vec(rdram, out, {0.0f, 0.0f, 0.0f});
    call(anim_sample_channel, rdram, ctx, {state, 0, fbits(t), out});
}

// v (in place) turned by the actor's orientation quaternion with its yaw.
void turn_by_orientation(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t v) {
    constexpr uint32_t frame = 0x18 + 64 + 16;
    uint32_t sp = kalvo::open_frame(ctx, frame), m = sp + 0x18, o = m + 64;
    call(mtx_from_quat, rdram, ctx, {a + ac::extra_rotation, m});
    call(mtx_pre_rotate_y, rdram, ctx, {m, read_u32(rdram, a + ac::heading)});
    call(mtx_mul_point, rdram, ctx, {m, v, o});
    collision::copy_words(rdram, v, o, 3);
    kalvo::close_frame(ctx, frame);
}

void release(uint8_t* rdram, kalvo_context* ctx, uint32_t entry) { call(res_release, rdram, ctx, {0, entry}); }

// The animation table of an actor whose model is set up, waited for; 0 when
// the model is not set up or the table cannot be had.
uint32_t ready_anim_table(uint8_t* rdram, kalvo_context* ctx, uint32_t a) {
    if ((read_u32(rdram, a + ac::flags) & ac::model_ready) == 0) return 0;
    return call_stacked(res_get, rdram, ctx,
                        {0, read_u32(rdram, a + ac::anim_table), read_u32(rdram, a + ac::anim_table_size), 4, 0, 0,
                         ac::anim_table_label, 1});
}

// Key `key` of entry `set` of an offset-table block of 16-byte keys, or 0 when
// the set is not in the block or the key not in the set.
uint32_t track_key(uint8_t* rdram, uint32_t block, int32_t set, int32_t key) {
    if (set < 0 || static_cast<uint32_t>(set) >= world::block_count(rdram, block) || key < 0) return 0;
    uint32_t start = world::block_entry(rdram, block, static_cast<uint32_t>(set));
    uint32_t end = world::block_entry_end(rdram, block, static_cast<uint32_t>(set));
    uint64_t at = uint64_t{start} + uint64_t{k_key_bytes} * static_cast<uint32_t>(key);
    if (end < start || at + k_key_bytes > end) return 0;
    return static_cast<uint32_t>(at);
}

// The two keys frame f blends: half-word `half` of its frame-table entry names
// the key set in the block at track word `sets`, track words `keys` the two keys.
// Both 0 when the frame names no set (-1) or the set or a key is not there.
struct Keys {
    uint32_t first, second;
};
Keys frame_keys(uint8_t* rdram, uint32_t track, uint32_t f, uint32_t half, uint32_t sets, uint32_t keys) {
    int32_t set = read_s16(rdram, read_u32(rdram, track + tr::frames) + 4 * f + half);
    if (set == -1) return {0, 0};
    uint32_t block = read_u32(rdram, track + sets);
    uint32_t k0 = track_key(rdram, block, set, read_s32(rdram, track + keys));
    uint32_t k1 = track_key(rdram, block, set, read_s32(rdram, track + keys + 4));
    if (k0 == 0 || k1 == 0) return {0, 0};
    return {k0, k1};
}
uint32_t frame_record(uint8_t* rdram, uint32_t track, uint32_t f) {
    return read_u32(rdram, track + tr::records) + k_frame_record_bytes * f;
}
}  // namespace

// actor_move_by_offset 0x0021A40C  a0=actor a1-a3=offset (float bits) sp+0x10=position
// out sp+0x14=floor triangle out (both handed to the move)
// A player's actor moves in its camera's frame (x and z turned round), any other
// in its aim; a player's actor without a camera view moves like any other.
void actor_move_by_offset(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = reg(ctx, 0), x = reg(ctx, 1), y = reg(ctx, 2), z = reg(ctx, 3);
    uint32_t position_out = kalvo::arg_u32(rdram, ctx, 4), tri_out = kalvo::arg_u32(rdram, ctx, 5);
    constexpr uint32_t frame = 0x18 + 24;
    uint32_t sp = kalvo::open_frame(ctx, frame), p = sp + 0x18, target = p + 12;
    uint32_t owner = read_u32(rdram, a + ac::behaviour + bh::owner);
    uint32_t view = owner != 0 ? read_u32(rdram, owner + k_char_view) : 0;
    if ((read_u32(rdram, a + ac::flags) & ac::of_character) != 0 && view != 0) {
        write_vec(rdram, p, {-std::bit_cast<float>(x), std::bit_cast<float>(y), -std::bit_cast<float>(z)});
        call(mtx_mul_point, rdram, ctx, {view + k_view_to_world, p, target});
    } else {
        call_stacked(actor_point_ahead, rdram, ctx, {p, a, x, y, z});
        Vec3 pos = read_vec(rdram, a + ac::position), d = read_vec(rdram, p);
        write_vec(rdram, target, {pos.x + d.x, pos.y + d.y, pos.z + d.z});
    }
    call_stacked(actor_move_with_query, rdram, ctx,
                 {a, read_u32(rdram, target), read_u32(rdram, target + 4), read_u32(rdram, target + 8), position_out,
                  tri_out, 1, 1});
    kalvo::close_frame(ctx, frame);
}

// actor_point_ahead 0x0021A4D8  a0=result (three floats) a1=actor a2, a3,
// sp+0x10=x, y, z (float bits); the point turned by the actor's aim, not placed
void actor_point_ahead(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t out = reg(ctx, 0), a = reg(ctx, 1);
    Vec3 v{std::bit_cast<float>(reg(ctx, 2)), std::bit_cast<float>(reg(ctx, 3)), collision::arg_float(rdram, ctx, 4)};
    constexpr uint32_t frame = 0x18 + 16 + 64 + 12;
    uint32_t sp = kalvo::open_frame(ctx, frame), q = sp + 0x18, m = q + 16, p = m + 64;
    call(actor_aim_dir, rdram, ctx, {q, a});
    call(mtx_from_quat, rdram, ctx, {q, m});
    write_vec(rdram, p, v);
    call(mtx_mul_point, rdram, ctx, {m, p, out});
    kalvo::close_frame(ctx, frame);
}

// actor_faces_downhill 0x0021A54C  a0=actor -> v0=1 when its heading points down
// its floor's slope; 0 on flat ground and without a floor triangle
void actor_faces_downhill(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = reg(ctx, 0), tri = read_u32(rdram, a + ac::floor_tri);
    if (tri == 0) return kalvo::set_result_u32(ctx, 0);
    constexpr uint32_t frame = 0x18 + 16;
    uint32_t n = kalvo::open_frame(ctx, frame) + 0x18;
    call(tri_normal, rdram, ctx, {n, tri});
    Vec3 nv = read_vec(rdram, n);
    kalvo::close_frame(ctx, frame);
    float yaw = read_f32(rdram, a + ac::heading);
    float s = call_float(sinf, rdram, ctx, yaw), c = call_float(cosf, rdram, ctx, yaw);
    kalvo::set_result_u32(ctx, s * nv.x + c * nv.z > 0.0f ? 1 : 0);
}

// actor_hook_float_const 0x0021A5D8  -> f0=the game's constant for hooks that ask one
void actor_hook_float_const(uint8_t* rdram, kalvo_context* ctx) { ctx->f0.fl = read_f32(rdram, k_hook_float); }

// actor_run_ai 0x0021A5E8  a0=actor; its AI step, unless the world is frozen
void actor_run_ai(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = reg(ctx, 0);
    if (read_u32(rdram, k_world_frozen) != 0) return;
    call(actor_ai_step, rdram, ctx, {a, a + ac::behaviour});
}

// actor_set_attach_bit1 0x0021A610  a0=actor a1=on (any non-zero); the other bits stay
void actor_set_attach_bit1(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = reg(ctx, 0);
    uint16_t mask = read_u16(rdram, a + ac::attach_mask) & ~k_attach_bit1;
    write_u16(rdram, a + ac::attach_mask, static_cast<uint16_t>(mask | (reg(ctx, 1) != 0 ? k_attach_bit1 : 0)));
}

// actor_scale_magnitude 0x0021A638  a0=actor -> f0=sqrt(k (sx² + sy² + sz²))
void actor_scale_magnitude(uint8_t* rdram, kalvo_context* ctx) {
    Vec3 s = read_vec(rdram, reg(ctx, 0) + ac::scale);
    ctx->f12.fl = read_f32(rdram, k_scale_factor) * (s.x * s.x + s.y * s.y + s.z * s.z);
    sqrtf(rdram, ctx);
}

// actor_model_header_value 0x0021A680  a0=actor -> f0=the 16-bit float of the
// animation table's box record, or the game's default without a ready table
void actor_model_header_value(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = reg(ctx, 0);
    uint32_t table = ready_anim_table(rdram, ctx, a);
    if (table == 0) {
        ctx->f0.fl = read_f32(rdram, k_default_header_value);
        return;
    }
    uint32_t box = world::block_entry(rdram, read_u32(rdram, table), 0);
    call(f16_to_float, rdram, ctx, {read_u16(rdram, box + k_box_value)});
    float v = ctx->f0.fl;
    release(rdram, ctx, table);
    ctx->f0.fl = v;
}

// actor_root_offset 0x0021AAF8  a0=result (three floats) a1=actor a2=anim_state
// The root's translation at the state's time, the animation's second axis taken
// as the world's depth, turned by the actor's orientation and yaw and scaled.
void actor_root_offset(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t out = reg(ctx, 0), a = reg(ctx, 1), s = reg(ctx, 2);
    constexpr uint32_t frame = 0x18 + 24;
    uint32_t sp = kalvo::open_frame(ctx, frame), t = sp + 0x18, v = t + 12;
    sample_root(rdram, ctx, s, read_f32(rdram, s + anim::state::time), t);
    Vec3 tv = read_vec(rdram, t);
    write_vec(rdram, v, {tv.x, tv.z, tv.y});
    turn_by_orientation(rdram, ctx, a, v);
    Vec3 o = read_vec(rdram, v), k = read_vec(rdram, a + ac::scale);
    write_vec(rdram, out, {o.x * k.x, o.y * k.y, o.z * k.z});
    kalvo::close_frame(ctx, frame);
}

// actor_anim_id_of_entry 0x0021AC94  a0=actor a1=entry -> v0=the entry's
// animation id, -1 without a ready table or for an entry the id list lacks
void actor_anim_id_of_entry(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = reg(ctx, 0);
    int32_t n = static_cast<int32_t>(reg(ctx, 1));
    uint32_t table = ready_anim_table(rdram, ctx, a);
    if (table == 0) return kalvo::set_result_s32(ctx, -1);
    uint32_t list = world::block_entry(rdram, read_u32(rdram, table), 1);
    int32_t id = -1;
    if (n >= 0 && n < read_s32(rdram, list + 4)) id = read_s32(rdram, list + 8 + 4 * static_cast<uint32_t>(n));
    release(rdram, ctx, table);
    kalvo::set_result_s32(ctx, id);
}

// actor_hook_zero 0x0021AD3C  -> v0=0
void actor_hook_zero(uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, 0); }

// actor_apply_root_motion 0x0021AD44  a0=actor a1=anim_state
// Moves the actor, from where it stands, by the root's whole horizontal travel
// since the animation's start, turned and scaled as in actor_root_offset.
void actor_apply_root_motion(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = reg(ctx, 0), s = reg(ctx, 1);
    constexpr uint32_t frame = 0x18 + 36;
    uint32_t sp = kalvo::open_frame(ctx, frame), first = sp + 0x18, now = first + 12, d = now + 12;
    sample_root(rdram, ctx, s, 0.0f, first);
    sample_root(rdram, ctx, s, read_f32(rdram, s + anim::state::time), now);
    Vec3 p0 = read_vec(rdram, first), p1 = read_vec(rdram, now);
    write_vec(rdram, d, {p1.x - p0.x, 0.0f, p1.y - p0.y});
    turn_by_orientation(rdram, ctx, a, d);
    Vec3 o = read_vec(rdram, d), pos = read_vec(rdram, a + ac::position), k = read_vec(rdram, a + ac::scale);
    kalvo::close_frame(ctx, frame);
    call_stacked(actor_move_with_query, rdram, ctx,
                 {a, fbits(pos.x + k.x * o.x), fbits(pos.y), fbits(pos.z + k.z * o.z), a + ac::position,
                  a + ac::floor_tri, 0, 0});
}

// vec3_lerp 0x0021AFD8  a0=result a1=t (float bits) a2=from a3=to; from + t (to - from)
// The same blend as vec3_lerp_to, with the same arguments.
void vec3_lerp(uint8_t* rdram, kalvo_context* ctx) { vec3_lerp_to(rdram, ctx); }

// track_position 0x0021B028  a0=node_track a1=frame a2=result (three floats)
// The blend of the frame's two position keys, or the frame's own record when it
// names no key set (-1), a set outside the block or a key outside its set.
void track_position(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t t = reg(ctx, 0), f = reg(ctx, 1), out = reg(ctx, 2);
    Keys k = frame_keys(rdram, t, f, 0, tr::position_sets, tr::position_keys);
    if (k.first == 0) return collision::copy_words(rdram, out, frame_record(rdram, t, f), 3);
    call(vec3_lerp, rdram, ctx, {out, read_u32(rdram, t + tr::factor), k.first, k.second});
}

// track_rotation 0x0021B10C  a0=node_track a1=frame a2=result (four floats)
// The slerp of the frame's two rotation keys, or the frame's own s16 rotation
// in the game's unit when it names no usable key, as for positions.
void track_rotation(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t t = reg(ctx, 0), f = reg(ctx, 1), out = reg(ctx, 2);
    Keys k = frame_keys(rdram, t, f, 2, tr::rotation_sets, tr::rotation_keys);
    if (k.first == 0) {
        uint32_t r = frame_record(rdram, t, f) + k_frame_rotation;
        float unit = read_f32(rdram, k_rotation_unit);
        for (uint32_t i = 0; i < 4; ++i)
            write_f32(rdram, out + 4 * i, static_cast<float>(read_s16(rdram, r + 2 * i)) * unit);
        return;
    }
    call(quat_slerp, rdram, ctx, {out, read_u32(rdram, t + tr::factor), k.first, k.second});
}

}  // namespace game

// An actor's frame: its animation advances, it moves toward where its AI wants
// it plus the animation's own travel, colliding with the level and raising the
// region and touch triggers, its tilt follows the floor, and its world matrix and
// box are rebuilt through its transform hook.
#include "actors/actors.h"
#include "actors/drawing_records.h"
#include "characters/characters.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "math/math.h"
#include "rendering/rendering.h"
#include "sdk/sdk.h"
#include "world/collision/collision.h"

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
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u32;
using kernel::call;
using kernel::call_stacked;
namespace ac = actor;
namespace bh = behaviour;

constexpr uint32_t k_world_frozen = 0x800CD360;
constexpr uint32_t k_frame_time = 0x800AB698;
constexpr uint32_t k_floor_tilt_rate = 0x800A7B74;
constexpr uint32_t k_floor_tilt_limit = 0x800A7B78;  // also the upright w of a type-1000 actor
constexpr uint32_t k_level_upright_w = 0x800A7B7C;
constexpr uint32_t k_body_rate_ground = 0x800A7B80;
constexpr uint32_t k_body_rate_air = 0x800A7B84;
constexpr uint32_t k_body_limit = 0x800A7B88;
constexpr uint32_t k_half_heading = 0x800A7C74;
constexpr uint32_t k_default_class = 0x800EA678;
constexpr uint32_t k_anim_table_label = 0x800A7B40;
constexpr uint32_t k_row_coll_class = 0x0C;  // state row word: the collision class of its moves
constexpr uint32_t k_upright_type = 1000;
constexpr int32_t k_upright_state = 2;

uint32_t class_flags(uint8_t* rdram, uint32_t a) {
    uint32_t c = read_u32(rdram, a + ac::class_record);
    return c == 0 ? 0 : read_u32(rdram, c + class_rec::flags);
}
bool is_walker(int32_t id) { return id == 1 || id == 12; }
float min_of(float t, float limit) { return t > limit ? limit : t; }
void write_quat(uint8_t* rdram, uint32_t q, float w) {
    for (uint32_t i = 0; i < 12; i += 4) write_f32(rdram, q + i, 0.0f);
    write_f32(rdram, q + 12, w);
}
void call_hook(uint8_t* rdram, kalvo_context* ctx, uint32_t hook, std::initializer_list<uint32_t> args) {
    if (hook != 0) call(kalvo::get_function(hook), rdram, ctx, args);
}
}  // namespace

// actor_update 0x002170F4  a0=actor
// A frozen world or an actor that is not ready is left untouched, box included.
// Characters' actors and classes 0 and 13 keep their place (their own code moves
// them) but keep the animation's turn.
void actor_update(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = U32(ctx->r4), b = a + ac::behaviour;
    if (read_u32(rdram, k_world_frozen) != 0 || (read_u32(rdram, a + ac::flags) & ac::model_ready) == 0) return;
    constexpr uint32_t frame = 0x48;
    uint32_t sp = kalvo::open_frame(ctx, frame), p0 = sp + 0x18, target = sp + 0x24, tilt = sp + 0x30;
    Vec3 start = read_vec(rdram, a + ac::position);
    write_vec(rdram, p0, start);
    uint32_t of_character = read_u32(rdram, a + ac::flags) & ac::of_character;

    call(actor_animate, rdram, ctx, {a});
    Vec3 moved = read_vec(rdram, a + ac::position);
    write_vec(rdram, a + ac::position, start);

    // An actor without a class record (-1) stays where its own code puts it.
    int32_t id = actor_class_id(rdram, a);
    if (of_character == 0 && id != 0 && id != 13 && id != -1) {
        Vec3 w = read_vec(rdram, b + bh::wanted);
        write_vec(rdram, target, {moved.x - start.x + w.x, moved.y - start.y + w.y, moved.z - start.z + w.z});
        if (is_walker(id)) {
            uint32_t surface = call(actor_surface_record, rdram, ctx, {a});
            if (surface != 0) call(actor_apply_motion, rdram, ctx, {a, surface, target, 1});
        }
        call(actor_move_collide, rdram, ctx, {a, target});
        if (is_walker(id)) call(world_actor_contacts, rdram, ctx, {world::record, a, p0, a + ac::position});
    }

    uint32_t flags = read_u32(rdram, a + ac::flags);
    uint32_t tri = read_u32(rdram, a + ac::floor_tri);
    if ((flags & ac::fixed) == 0) {
        uint32_t grounded = call(actor_on_ground, rdram, ctx, {a});
        if (tri != 0) {
            call(actor_tilt_to_floor, rdram, ctx, {tilt, a});
            float ftf = read_f32(rdram, k_frame_time);
            float t = min_of(ftf * read_f32(rdram, k_floor_tilt_rate), read_f32(rdram, k_floor_tilt_limit));
            call(quat_interp, rdram, ctx, {a + ac::floor_tilt, fbits(t), a + ac::floor_tilt, tilt});
            bool level_tri = (read_u16(rdram, tri + collision::tri::flags) & collision::tri::has_level) != 0;
            if ((class_flags(rdram, a) & class_rec::flag_tilt_smoothing) != 0) {
                if (read_u16(rdram, a + ac::type_code) == k_upright_type &&
                    kalvo::read_s8(rdram, b + bh::state) == k_upright_state) {
                    write_quat(rdram, a + ac::body_tilt, read_f32(rdram, k_floor_tilt_limit));
                } else {
                    if (level_tri) write_quat(rdram, tilt, read_f32(rdram, k_level_upright_w));
                    bool in_air = grounded == 0 || (flags & ac::tilt_in_air) != 0;
                    if (of_character == 0) {
                        float rate = read_f32(rdram, in_air ? k_body_rate_air : k_body_rate_ground);
                        float bt = min_of(ftf * rate, read_f32(rdram, k_body_limit));
                        call(quat_interp, rdram, ctx, {a + ac::body_tilt, fbits(bt), a + ac::body_tilt, tilt});
                    } else if (((flags & ac::tilt_in_air) == 0 && grounded != 0) || level_tri) {
                        call(quat_turn_toward, rdram, ctx, {a + ac::body_tilt, tilt});
                    }
                }
            }
        }
    }
    kalvo::close_frame(ctx, frame);

    uint32_t table = call_stacked(res_get, rdram, ctx,
                                  {0, read_u32(rdram, a + ac::anim_table), read_u32(rdram, a + ac::anim_table_size), 0, 0,
                                   0, k_anim_table_label, 1});
    if (table == 0) return;
    uint32_t box = call(blk_entry, rdram, ctx, {read_u32(rdram, table), 0});
    call(actor_run_transform_hook, rdram, ctx, {a, box});
    call(res_release, rdram, ctx, {0, table});
}

// actor_move_collide 0x00217474  a0=actor a1=wanted position (three floats)
// Without collision movement or a current state the actor is put there. Else a
// collision move with its state's class (gravity off for action codes 11020 to
// 11027, put back after), the region triggers of a walker that changed surface
// (leave, then enter), the touch trigger of the actor a walker hit, and the
// after-move hook.
void actor_move_collide(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = U32(ctx->r4), w = U32(ctx->r5), b = a + ac::behaviour;
    uint32_t flags = read_u32(rdram, a + ac::flags), row = read_u32(rdram, b + bh::state_row);
    if ((flags & ac::collision_move) == 0 || row == 0) {
        write_vec(rdram, a + ac::position, read_vec(rdram, w));
        return;
    }
    uint32_t cls = read_u32(rdram, row + k_row_coll_class);
    if (cls == 0) cls = k_default_class;
    constexpr uint32_t gravity = 8;
    uint32_t saved = read_u32(rdram, cls + gravity);
    uint32_t code = read_u16(rdram, b + bh::row_anim);
    if (code >= static_cast<uint32_t>(bh::weightless_first) && code <= static_cast<uint32_t>(bh::weightless_last))
        write_f32(rdram, cls + gravity, 0.0f);
    uint32_t before = read_u32(rdram, a + ac::floor_tri);
    Vec3 to = read_vec(rdram, w);
    uint32_t hits = call_stacked(coll_move, rdram, ctx, {a, fbits(to.x), fbits(to.y), fbits(to.z), cls});
    write_u32(rdram, cls + gravity, saved);

    int32_t id = actor_class_id(rdram, a);
    if (is_walker(id)) {
        uint32_t after = read_u32(rdram, a + ac::floor_tri);
        if (before != 0 && after != 0 && read_u16(rdram, before) != read_u16(rdram, after)) {
            call(trig_fire_by_id, rdram, ctx, {before, 0x80, a});
            call(trig_fire_by_id, rdram, ctx, {after, 0x40, a});
        }
        if (hits != 0 && (flags & ac::of_character) == 0) {
            uint32_t hit = read_u32(rdram, collision::default_query);
            if (hit != 0 && read_u8(rdram, hit + ac::type) == ac::type_actor)
                call(trig_fire_for_actor, rdram, ctx, {hit, 0x20, a});
        }
    }
    call_hook(rdram, ctx, read_u32(rdram, b + bh::after_move_hook), {a, b, cls});
}

// actor_run_transform_hook 0x00219DD0  a0=actor a1=model-space box
// Rebuilds the world matrix through the transform hook, then the world box.
void actor_run_transform_hook(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = U32(ctx->r4), box = U32(ctx->r5), b = a + ac::behaviour;
    call_hook(rdram, ctx, read_u32(rdram, b + bh::transform_hook), {a, b});
    call(mtx_transform_aabb, rdram, ctx, {a + ac::world_matrix, box, a + ac::world_box});
}

// actor_transform_default 0x00219E18  a0=actor a1=behaviour record
// extra rotation, then heading, then body tilt; scaled, placed, and the model's
// z axis turned into world y.
void actor_transform_default(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = U32(ctx->r4);
    constexpr uint32_t frame = 0x48;
    uint32_t sp = kalvo::open_frame(ctx, frame), h = sp + 0x18, q = sp + 0x28, r = sp + 0x38;
    float half = read_f32(rdram, a + ac::heading) * read_f32(rdram, k_half_heading);
    write_f32(rdram, h, 0.0f);
    write_f32(rdram, h + 4, call_float(sinf, rdram, ctx, half));
    write_f32(rdram, h + 8, 0.0f);
    write_f32(rdram, h + 12, call_float(cosf, rdram, ctx, half));
    call(quat_mul, rdram, ctx, {q, a + ac::extra_rotation, h});
    call(quat_mul, rdram, ctx, {r, q, a + ac::body_tilt});
    uint32_t m = a + ac::world_matrix;
    call(mtx_from_quat, rdram, ctx, {r, m});
    call(mtx_scale_axes, rdram, ctx,
         {m, read_u32(rdram, a + ac::scale), read_u32(rdram, a + ac::scale + 4), read_u32(rdram, a + ac::scale + 8)});
    call(mtx_add_translation, rdram, ctx,
         {m, read_u32(rdram, a + ac::position), read_u32(rdram, a + ac::position + 4),
          read_u32(rdram, a + ac::position + 8)});
    call(mtx_swap_rows_yz, rdram, ctx, {m});
    kalvo::close_frame(ctx, frame);
}

}  // namespace game

// Drawing actors in a camera view: actors outside the view are culled, a visible
// actor is posed and lit once per frame whatever the number of views, and its
// draw hook queues the model (with a per-instance lit vertex copy for glowing
// models) and a blob shadow on the floor under it whose size and transparency
// follow its height above the ground.
#include <cmath>

#include "actors/actors.h"
#include "actors/drawing.h"
#include "actors/drawing_records.h"
#include "characters/characters.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "math/math.h"
#include "rendering/data.h"
#include "rendering/display_list.h"
#include "rendering/rendering.h"
#include "sdk/sdk.h"
#include "world/animation/animation.h"
#include "world/collision/collision.h"
#include "world/world.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s32;
using kalvo::read_s8;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u32;
using kalvo::write_u8;
using kernel::call;
using kernel::call_stacked;
using collision::fbits;
using collision::read_vec;
using collision::reg;
using collision::Vec3;
using collision::write_vec;
using anim::block_entry;
namespace af = actor;
namespace bf = behaviour;
namespace dc = draw_context;

constexpr uint32_t k_world = 0x800C2A80;
constexpr uint32_t k_matrix_pool = 0x800C2B5C;
// Only the low bit is used. It picks one of an actor's two lighting records and one of a view's
// two projection matrices.
constexpr uint32_t k_dl_parity = 0x800AB694;
// Game-data constants.
constexpr uint32_t k_light_height_fraction = 0x800A7BF8;
// Beyond this height above the ground no shadow is drawn, and the fade is measured down from it.
constexpr uint32_t k_shadow_max_height = 0x800A7C0C;
constexpr uint32_t k_alpha_angle = 0x800A7C10;
constexpr uint32_t k_alpha_scale = 0x800A7C14;
constexpr uint32_t k_two_to_31 = 0x800A7C18;
constexpr uint32_t k_shadow_growth = 0x800A7C1C;
constexpr uint32_t k_second_shadow_size = 0x800A7C20;
constexpr uint32_t k_second_shadow_lift = 0x800A7C24;
constexpr uint32_t k_shadow_lift = 0x800A7C28;
constexpr uint32_t k_glow_copy_label = 0x800A7BFC;
constexpr uint32_t k_lit_copy_hook = 0x0021B1F0;
constexpr uint32_t k_plain_draw_word = 0x800AB8C8;
constexpr float k_shadow_reach = 20000.0f;

// camera_view fields read for culling.
constexpr uint32_t k_view_regions = 0x050;
constexpr uint32_t k_view_planes = 0x2D8;
constexpr uint32_t k_view_min_x = 0x338, k_view_min_z = 0x33C, k_view_max_x = 0x340, k_view_max_z = 0x344;
// A bit mask, tested against the view's own mask: 0b0100 on the triangle and 0b0011 in the view
// share no bit, so the actor is culled.
constexpr uint32_t k_tri_regions = 0x1C;
constexpr uint32_t k_tri_flags = 0x02;
constexpr uint32_t k_tri_no_shadow = 0x4000;

constexpr uint32_t k_matrix_bytes = 64;
constexpr uint32_t k_load_projection = 0xDA380007;  // G_MTX: load as the projection

// The two records lie side by side, the second lighting_size bytes on. Posing writes the record
// and drawing reads it through this same function, so both reach the same one only while the
// parity word keeps its low bit.
uint32_t lighting_record(uint8_t* rdram, uint32_t a) {
    return a + af::lighting + af::lighting_size * (read_u32(rdram, k_dl_parity) & 1);
}

void release(uint8_t* rdram, kalvo_context* ctx, uint32_t entry) {
    if (entry != 0) call(res_release, rdram, ctx, {0, entry});
}

// The view can see the actor: its floor's regions, its box strictly overlapping
// the view's plan rectangle, and the box against the frustum.
bool in_view(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t view) {
    uint32_t tri = read_u32(rdram, a + af::floor_tri);
    // An actor with no floor triangle skips the region test and is judged by its box alone.
    if (tri != 0 && (read_u32(rdram, tri + k_tri_regions) & read_u32(rdram, view + k_view_regions)) == 0) return false;
    uint32_t box = a + af::world_box;
    // The box is six floats, the minimum x, y, z and then the maximum, hence the offsets 8, 12 and
    // 20. Height plays no part in the plan test and is left to the frustum call.
    float min_x = read_f32(rdram, box), min_z = read_f32(rdram, box + 8);
    float max_x = read_f32(rdram, box + 12), max_z = read_f32(rdram, box + 20);
    // Boxes that merely touch the rectangle are outside: a max_x of 100 against a view minimum of
    // 100 fails. The negated form also culls a box with a NaN coordinate.
    if (!(min_x < read_f32(rdram, view + k_view_max_x)) || !(max_x > read_f32(rdram, view + k_view_min_x)) ||
        !(min_z < read_f32(rdram, view + k_view_max_z)) || !(max_z > read_f32(rdram, view + k_view_min_z)))
        return false;
    return call(cam_box_in_frustum, rdram, ctx, {view + k_view_planes, box}) == 1;
}

// The part group of a draw variant into `group_at` and 0 into `override_at`,
// or a class-12 actor's own override into both. Without a class record the
// group is 0.
void kind_info(uint8_t* rdram, uint32_t a, uint32_t variant, uint32_t group_at, uint32_t override_at) {
    uint32_t cls = read_u32(rdram, a + af::class_record);
    int32_t group = 0;
    // The table holds one signed byte per variant, so a byte of 0xFF is group -1 and is stored as
    // the word 0xFFFFFFFF.
    if (cls != 0) group = read_s8(rdram, cls + class_rec::part_groups + variant);
    write_u32(rdram, group_at, static_cast<uint32_t>(group));
    write_u32(rdram, override_at, 0);
    uint32_t over = read_u32(rdram, a + af::behaviour + bf::group_override);
    // An override of 0 means none, which leaves the class record's group standing even for class
    // 12.
    if (actor_class_id(rdram, a) == 12 && over != 0) {
        write_u32(rdram, group_at, over);
        write_u32(rdram, override_at, over);
    }
}

// The part group a draw hook draws, kept in the draw context.
int32_t choose_group(uint8_t* rdram, uint32_t a, uint32_t c) {
    kind_info(rdram, a, read_u32(rdram, c + dc::variant), c + dc::part_group, c + dc::class_override);
    // Only the low byte counts, read as signed: a word of 0x105 gives 5 and 0xFFFFFFFF gives -1.
    // The full word stays in the context.
    return static_cast<int8_t>(read_u32(rdram, c + dc::part_group));
}

// Takes the group from the draw context, so choose_group must have run for this context first. A
// vertices value of 0 means there is no per-instance copy to draw from.
void queue_model(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, uint32_t c, uint32_t vertices) {
    uint32_t drawn = read_u32(rdram, a + af::flags) & af::drawn;
    int32_t group = static_cast<int8_t>(read_u32(rdram, c + dc::part_group));
    call_stacked(gfx_queue_model, rdram, ctx,
                 {read_u32(rdram, c + dc::model), read_u32(rdram, a + af::node_matrices), 1, lighting_record(rdram, a),
                  drawn, vertices, static_cast<uint32_t>(group), read_u8(rdram, b + bf::draw_byte)});
}

// Float to unsigned as the console converts: values from 2^31 up are taken
// less 2^31 and the top bit set again; what no word holds gives a defined value.
uint32_t to_unsigned(uint8_t* rdram, float v) {
    float top = read_f32(rdram, k_two_to_31);
    if (v < top) return static_cast<uint32_t>(kalvo::checked_convert<int32_t>(v));
    // For 3,000,000,000 the remainder 852,516,352 fits a signed word, and setting the top bit
    // brings the full value back. A NaN also comes this way, as its comparison above is false.
    return static_cast<uint32_t>(kalvo::checked_convert<int32_t>(v - top)) ^ 0x80000000u;
}
}  // namespace

// actor_draw_model 0x00218ED8  a0=actor a1=camera view
void actor_draw_model(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = reg(ctx, 0), view = reg(ctx, 1);
    uint32_t flags = read_u32(rdram, a + af::flags);
    if ((flags & af::model_ready) == 0) return;
    if ((flags & af::active) == 0) {
        // Clearing the posed bit makes the actor be posed and lit afresh once it is active again,
        // not drawn from old matrices.
        write_u32(rdram, a + af::flags, flags & ~af::posed);
        return;
    }
    uint32_t table = call_stacked(res_get, rdram, ctx,
                                  {0, read_u32(rdram, a + af::anim_table), read_u32(rdram, a + af::anim_table_size), 0, 0,
                                   0, actor::anim_table_label, 1});
    // Without its animation table an actor is not drawn, even if an earlier view has already posed
    // it.
    if (table == 0) return;
    uint32_t box = block_entry(rdram, read_u32(rdram, table), 0);
    uint32_t model = 0;
    // Actors flagged of_character skip the culling test. For the others a failed test leaves model
    // at 0, the same exit as a model that could not be had.
    if ((flags & af::of_character) != 0 || in_view(rdram, ctx, a, view)) model = call(actor_get_model_resource, rdram, ctx, {a});
    // The table is already held here, so this early exit must give it back; the model has nothing
    // to release.
    if (model == 0) return release(rdram, ctx, table);

    bool posed = (flags & af::posed) != 0;
    // The posed bit lets later views reuse the matrices and lighting. When posing returns 0 the
    // bit stays clear, the hook is skipped and the next view tries again.
    if (!posed && call(model_pose_instance, rdram, ctx, {a, read_u32(rdram, model), box}) != 0) {
        uint32_t sp = kalvo::open_frame(ctx, 0x18 + 16);
        uint32_t q = sp + 0x18;
        Vec3 p = read_vec(rdram, a + af::position);
        call(actor_height, rdram, ctx, {a});
        // Float results come back in f0, so it is read before another call can replace it.
        float h = ctx->f0.fl;
        // Light is sampled partway up the body: with y 100, lift 5, height 40 and a fraction of
        // 0.5 the point would be at 125.
        write_vec(rdram, q, {p.x, p.y + read_f32(rdram, a + af::lift) + h * read_f32(rdram, k_light_height_fraction), p.z});
        call(world_light_query, rdram, ctx, {k_world, q, lighting_record(rdram, a)});
        kalvo::close_frame(ctx, 0x18 + 16);
        // The flags are read again instead of using the copy from the top, so bits changed by the
        // calls in between are kept.
        write_u32(rdram, a + af::flags, read_u32(rdram, a + af::flags) | af::posed | af::drawn);
        posed = true;
    }
    uint32_t b = a + af::behaviour;
    uint32_t hook = read_u32(rdram, b + bf::draw_hook);
    if (posed && hook != 0) {
        uint32_t sp = kalvo::open_frame(ctx, 0x18 + dc::bytes + 16);
        // The guest stack frame holds the draw context first and the zero vector right behind it.
        uint32_t c = sp + 0x18, zero = c + dc::bytes;
        write_vec(rdram, zero, {0.0f, 0.0f, 0.0f});
        bool shadow = actor_class_id(rdram, a) != 2 && read_u16(rdram, a + af::type_code) != 1014;
        // Each view gets a fresh context, so what a hook changes in it does not carry over to the
        // next view. The group and override words start at 0 and are filled when the hook calls
        // choose_group.
        write_u32(rdram, c + dc::draw_model, 1);
        write_u32(rdram, c + dc::draw_shadow, shadow ? 1 : 0);
        write_u32(rdram, c + dc::view, view);
        write_u32(rdram, c + dc::model, model);
        write_u32(rdram, c + dc::zero_vector, zero);
        write_u32(rdram, c + dc::variant, 0);
        write_u32(rdram, c + dc::part_group, 0);
        write_u32(rdram, c + dc::class_override, 0);
        // The hook's address comes from the actor's data, so its arguments are placed in the
        // registers by hand. Addresses are sign-extended: 0x800C2A80 becomes 0xFFFFFFFF800C2A80.
        ctx->r4 = kernel::sign_extend(a);
        ctx->r5 = kernel::sign_extend(b);
        ctx->r6 = kernel::sign_extend(c);
        LOOKUP_FUNC(hook)(rdram, ctx);
        // The context lives in this frame, which therefore has to stay open until the hook has
        // returned.
        kalvo::close_frame(ctx, 0x18 + dc::bytes + 16);
    }
    release(rdram, ctx, model);
    release(rdram, ctx, table);
}

// actor_draw_default 0x00219190  a0=actor a1=behaviour a2=draw context
void actor_draw_default(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = reg(ctx, 0), b = reg(ctx, 1), c = reg(ctx, 2);
    int32_t group = choose_group(rdram, a, c);
    // Records the drawn group as a single bit: group 3 gives 8. The mask keeps the shift in range,
    // so group -1 sets bit 31.
    write_u32(rdram, b + bf::part_groups, 1u << (static_cast<uint32_t>(group) & 31));
    if (read_u32(rdram, c + dc::draw_shadow) != 0) call(actor_draw_shadow_if_any, rdram, ctx, {a, b, c});
    if (read_u32(rdram, c + dc::draw_model) == 0) return;
    uint32_t voice = read_u32(rdram, a + af::voice_slot);
    // A voice slot of 0 takes the ordinary queue; any other value is passed on to
    // model_draw_lit_mtx2 together with the same matrices and lighting.
    if (voice == 0) return queue_model(rdram, ctx, a, b, c, 0);
    call_stacked(model_draw_lit_mtx2, rdram, ctx,
                 {0, 1, voice, read_u32(rdram, c + dc::model), read_u32(rdram, a + af::node_matrices), 1,
                  lighting_record(rdram, a), read_u32(rdram, a + af::flags) & af::drawn, 0,
                  static_cast<uint32_t>(group), read_u8(rdram, b + bf::draw_byte), 0});
}

// actor_draw_plain 0x00219304  a0=actor a1=behaviour a2=draw context
void actor_draw_plain(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = reg(ctx, 0), b = reg(ctx, 1), c = reg(ctx, 2);
    int32_t group = choose_group(rdram, a, c);
    if (read_u32(rdram, c + dc::draw_shadow) != 0) call(actor_draw_shadow_if_any, rdram, ctx, {a, b, c});
    if (read_u32(rdram, c + dc::draw_model) != 0) {
        // Type code 1000 in mode 7 gets the whole draw context handed over, where the other branch
        // unpacks it into single arguments. Both rely on the group chosen above.
        if (read_u16(rdram, a + af::type_code) == 1000 && read_u8(rdram, b + bf::mode) == 7) {
            call(model_draw_lit_e, rdram, ctx, {a, b, c});
        } else {
            call_stacked(model_draw_lit_mtx, rdram, ctx,
                         {0, 0, read_u32(rdram, c + dc::model), read_u32(rdram, a + af::node_matrices), 1,
                          lighting_record(rdram, a), read_u32(rdram, a + af::flags) & af::drawn, 0,
                          static_cast<uint32_t>(group), read_u8(rdram, b + bf::draw_byte), 0});
        }
    }
    // Cleared on every call, even when the context asks for no model.
    write_u32(rdram, k_plain_draw_word, 0);
}

// actor_draw_glow 0x0021943C  a0=actor a1=behaviour a2=draw context
// The model is drawn from the instance's lit vertex copy once the cache has it.
void actor_draw_glow(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = reg(ctx, 0), b = reg(ctx, 1), c = reg(ctx, 2);
    int32_t group = choose_group(rdram, a, c);
    write_u32(rdram, b + bf::part_groups, 1u << (static_cast<uint32_t>(group) & 31));
    call(actor_draw_shadow_if_any, rdram, ctx, {a, b, c});
    // The request names the actor's instance id as well as the model, so actors sharing a model
    // have separate copies. A result of 0 leaves vertices at 0, and the model is queued without a
    // copy.
    uint32_t copy = call_stacked(res_request, rdram, ctx,
                                 {0, read_u16(rdram, a + af::instance_id), read_u32(rdram, c + dc::model), 0, 0, a,
                                  k_lit_copy_hook, k_glow_copy_label, 1});
    uint32_t vertices = 0;
    if (copy != 0) {
        // The copy is released before the model that uses its vertices is queued, so its use in
        // this frame is marked while the entry is still held.
        call(res_mark_frame_use, rdram, ctx, {0, copy});
        uint32_t data = read_u32(rdram, copy);
        // A first word of 1 means two offsets follow, both counted from the start of the data: an
        // offset of 0x10 at data 0x80200000 puts the vertices at 0x80200010. Otherwise the
        // vertices start right after an 8-byte header.
        if (read_u32(rdram, data) == 1) {
            vertices = data + read_u32(rdram, data + 4);
            call(model_vertex_glow, rdram, ctx, {vertices, data + read_u32(rdram, data + 8)});
        } else {
            vertices = data + 8;
        }
        release(rdram, ctx, copy);
    }
    if (read_u32(rdram, c + dc::draw_model) != 0) queue_model(rdram, ctx, a, b, c, vertices);
}

// actor_draw_shadow 0x002195C0  a0=actor a1=(ignored) a2=variant (0 the ordinary
// shadow); an actor without a floor triangle casts none
void actor_draw_shadow(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = reg(ctx, 0), variant = reg(ctx, 2);
    uint32_t tri = read_u32(rdram, a + af::floor_tri);
    // The zero test has to come first, since the later ones read the triangle. The cheap flag test
    // also stands before the call to actor_has_shadow.
    if (tri == 0 || call(floor_wall_faces, rdram, ctx, {tri}) != 0 ||
        (read_u16(rdram, tri + k_tri_flags) & k_tri_no_shadow) != 0 || call(actor_has_shadow, rdram, ctx, {a}) == 0 ||
        (read_u8(rdram, a + af::type) == 1 && read_u16(rdram, a + af::type_code) == 1200))
        return;
    uint32_t m = call(gfx_mtx_alloc, rdram, ctx, {k_matrix_pool, 1});
    if (m == 0) return;
    call(actor_ground_height, rdram, ctx, {a, 0});
    float g = ctx->f0.fl;
    Vec3 pos = read_vec(rdram, a + af::position);
    float h = pos.y - g, hmax = read_f32(rdram, k_shadow_max_height);
    if (h > hmax) return;
    call(actor_shadow_size, rdram, ctx, {a});
    float s = ctx->f0.fl;
    // The angle shrinks as the actor rises. At exactly the maximum height it is 0, so the sine and
    // the alpha are 0 too.
    ctx->f12.fl = (hmax - h) * read_f32(rdram, k_alpha_angle);
    sinf(rdram, ctx);
    // Only the low byte is kept, so a scaled value of 260 would wrap to 4.
    uint32_t alpha = to_unsigned(rdram, ctx->f0.fl * read_f32(rdram, k_alpha_scale)) & 0xFF;
    write_u8(rdram, a + af::shadow_alpha, static_cast<uint8_t>(alpha));
    // The shadow widens with height: a size of 10 at height 50 with a growth of 0.1 would give 15.
    float size = s + h * read_f32(rdram, k_shadow_growth);
    float lift = read_f32(rdram, k_shadow_lift);
    // A variant other than 0 scales the size already grown by height, and replaces the lift
    // instead of adding to it.
    if (variant != 0) {
        size *= read_f32(rdram, k_second_shadow_size);
        lift = read_f32(rdram, k_second_shadow_lift);
    }
    uint32_t sp = kalvo::open_frame(ctx, 0x18 + k_matrix_bytes + 16);
    uint32_t mf = sp + 0x18, p = mf + k_matrix_bytes;
    write_vec(rdram, p, {pos.x, g + lift, pos.z});
    // The limit travels as the float's bit pattern in an integer argument, as do the scales below.
    call(vec3_clamp_length, rdram, ctx, {p, fbits(k_shadow_reach)});
    // The order matters: the tilt fills the matrix, the scale then acts on it along x and z, and
    // the position goes in last so that it is not scaled.
    call(mtx_from_quat, rdram, ctx, {a + af::floor_tilt, mf});
    call(mtx_scale_axes, rdram, ctx, {mf, fbits(size), fbits(1.0f), fbits(size)});
    // Byte 48 is the start of the fourth row of four floats, where the translation sits.
    collision::copy_words(rdram, mf + 48, p, 3);
    // The result is converted into the pool matrix, so the frame with the float matrix can be
    // closed before the blob is drawn.
    call(mtx_f2l, rdram, ctx, {mf, m});
    kalvo::close_frame(ctx, 0x18 + k_matrix_bytes + 16);
    // The alpha has been stored in the actor by now even when it is 0 and nothing is drawn.
    if (alpha != 0) call(gfx_draw_shadow_blob, rdram, ctx, {m, 0, alpha});
}

// actor_kind_info 0x0021A168  a0=actor a1=draw variant a2=part-group word a3=override word
void actor_kind_info(uint8_t* rdram, kalvo_context* ctx) { kind_info(rdram, reg(ctx, 0), reg(ctx, 1), reg(ctx, 2), reg(ctx, 3)); }

// actor_draw_shadow_if_any 0x0021A1AC  a0=actor a1=(ignored) a2=draw context
void actor_draw_shadow_if_any(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = reg(ctx, 0), c = reg(ctx, 2);
    // The zero vector fills an argument that actor_draw_shadow ignores; the final 0 asks for the
    // ordinary shadow.
    if (read_u32(rdram, a + af::floor_tri) != 0 && (read_u32(rdram, a + af::flags) & af::character_plain) == 0)
        call(actor_draw_shadow, rdram, ctx, {a, read_u32(rdram, c + dc::zero_vector), 0});
}

// actor_draw_projected 0x0021A1E8  a0=actor a1=draw context a2=float matrix a3=alpha
// The posed model drawn flat under its own projection (the matrix times the
// view's), then the view's projection loaded again. Nothing without this frame's
// node matrices or a pool matrix.
void actor_draw_projected(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = reg(ctx, 0), c = reg(ctx, 1), mf = reg(ctx, 2), alpha = reg(ctx, 3);
    uint32_t nodes = read_u32(rdram, a + af::node_matrices);
    if (nodes == 0) return;
    uint32_t m = call(gfx_mtx_alloc, rdram, ctx, {k_matrix_pool, 1});
    if (m == 0) return;
    uint32_t view = read_u32(rdram, c + dc::view);
    uint32_t sp = kalvo::open_frame(ctx, 0x18 + k_matrix_bytes);
    uint32_t p = sp + 0x18;
    // The product is built in a temporary frame and converted into the pool matrix, because the
    // display list refers to m after that frame is closed.
    call(mtx_mul, rdram, ctx, {p, mf, view + camera_view_field::view_projection});
    call(mtx_f2l, rdram, ctx, {p, m});
    kalvo::close_frame(ctx, 0x18 + k_matrix_bytes);
    // The list is run in order, so this load must precede the model's commands and the view's own
    // projection must follow them.
    dl::append(rdram, k_load_projection, m);
    uint32_t b = a + af::behaviour;
    // Offset 3 is the lowest byte of the big-endian override word: 0x00000005 reads as 5. The word
    // is 0 unless kind_info found a class-12 override.
    call_stacked(model_draw_overlay, rdram, ctx,
                 {alpha, read_u32(rdram, c + dc::model), nodes, 1, lighting_record(rdram, a),
                  read_u32(rdram, a + af::flags) & af::drawn, 0, static_cast<uint32_t>(read_s8(rdram, c + dc::class_override + 3)),
                  static_cast<uint32_t>(read_s8(rdram, b + bf::draw_byte))});
    uint32_t parity = read_u32(rdram, k_dl_parity) & 1;
    // The view keeps two projection matrices of 64 bytes in a row, and a parity of 1 selects the
    // second. Without this load, whatever the list draws next would still use the actor's
    // projection.
    dl::append(rdram, k_load_projection, view + camera_view_field::projection + k_matrix_bytes * parity);
}

}  // namespace game

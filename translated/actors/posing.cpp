// Posing an actor's model: the current animation (and, during a cross-fade, the
// previous one) is sampled for every node, blended, adjusted by the kind's node
// hook and chained from the root down to world matrices; a short chain of nodes
// bends after a hit, two display options scale nodes, and one fixed-point matrix
// per node goes to the frame's matrix pool for the display list. The node records
// also serve the hit code: the flinch and the nearest node to a point.
//
// The model's data can be hostile: a model of more than 128 nodes poses nothing,
// child, parent and hit indices outside the node table count as none, a node met
// twice in the walk is posed once, and the flinch curve is read inside its 26
// entries.
#include "actors/actors.h"
#include "actors/drawing.h"
#include "actors/drawing_records.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "level_flow/level_flow.h"
#include "math/math.h"
#include "rendering/rendering.h"
#include "sdk/sdk.h"
#include "world/animation/animation.h"
#include "world/collision/collision.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_s8;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::set_result_u32;
using kalvo::write_f32;
using kalvo::write_u32;
using kalvo::write_u8;
using kernel::call;
using kernel::call_stacked;
using collision::copy_words;
using collision::fbits;
using collision::read_vec;
using collision::reg;
using collision::Vec3;
using collision::write_vec;
using anim::block_entry;
namespace af = actor;
namespace bf = behaviour;
namespace pc = pose_context;
namespace mn = model_node;

// Scratch words of the game's data that the node hook may read.
constexpr uint32_t k_current_record = 0x800D394C;
constexpr uint32_t k_current_marks = 0x800D3953;
constexpr uint32_t k_current_translation = 0x800D38F8;
constexpr uint32_t k_current_rotation = 0x800D3928;
constexpr uint32_t k_previous_translation = 0x800D3908;
constexpr uint32_t k_previous_rotation = 0x800D3938;
constexpr uint32_t k_final_translation = 0x800D38E8;
constexpr uint32_t k_final_rotation = 0x800D3918;
constexpr uint32_t k_local_matrix = 0x800D38A8;
constexpr uint32_t k_root_class = 0x800D3948;
constexpr uint32_t k_root_height = 0x800D395C;
constexpr uint32_t k_children_entry = 0x800D3898;
constexpr uint32_t k_kind16_position = 0x800EAC60;

// Game-data constants.
constexpr uint32_t k_current_rotation_scale = 0x800A7BDC;
constexpr uint32_t k_previous_rotation_scale = 0x800A7BE0;
constexpr uint32_t k_lift_height_fraction = 0x800A7BE4;
constexpr uint32_t k_flinch_angle = 0x800A7BE8;
constexpr uint32_t k_flinch_curve = 0x800AC92C;
constexpr uint32_t k_flinch_curve_last = 25;
constexpr uint32_t k_swing_angle = 0x800A7C98;
constexpr uint32_t k_swing_five = 0x800A7C9C;
constexpr uint32_t k_swing_push = 0x800A7CA0;
constexpr uint32_t k_option_a_scale = 0x800A7BF0;
constexpr uint32_t k_option_b_scale = 0x800A7BF4;
constexpr uint32_t k_game_options = 0x800CD220;
constexpr uint32_t k_option_a = 0x10, k_option_b = 0x20;
constexpr uint32_t k_matrix_pool = 0x800C2B5C;
constexpr uint32_t k_effect_system = 0x800C4918;
constexpr uint32_t k_model_loaded_hook = 0x0020D5A0;
constexpr uint32_t k_model_label = 0x800A7C2C;

constexpr uint32_t k_matrix_bytes = 64;
constexpr uint32_t k_key_bytes = 16;
constexpr uint32_t k_constant_bytes = 20;
constexpr uint32_t k_constant_rotation = 0x0C;
constexpr uint32_t k_sampler_bytes = 36;
// The walk's record of the nodes already posed, 128 bits just past the pose context.
constexpr uint32_t k_visited = pc::bytes;
constexpr uint32_t k_visited_bytes = 16;
constexpr uint32_t k_pose_frame = 0x18 + pc::bytes + k_visited_bytes + mn::max_nodes * k_matrix_bytes;

constexpr uint32_t k_flinch_countdown = 25;
constexpr uint32_t k_flinch_ignored_from = 23;
constexpr uint32_t k_class_fixed_root = 9;
constexpr uint32_t k_type_no_option_b = 7300;

uint32_t node_count(uint8_t* rdram, uint32_t node_table) { return read_u32(rdram, node_table); }
uint32_t node_block(uint8_t* rdram, uint32_t node_table, uint32_t i) { return block_entry(rdram, node_table, i); }
uint32_t node_record(uint8_t* rdram, uint32_t node_table, uint32_t i) {
    return block_entry(rdram, node_block(rdram, node_table, i), 1);
}
// A node index read from the data, as an index of a table of n nodes or -1.
int32_t node_or_none(int32_t i, uint32_t n) { return i >= 0 && static_cast<uint32_t>(i) < n ? i : -1; }

// Channel c of a channel block, 0 for the constant (-1 or outside the block).
uint32_t channel_of(uint8_t* rdram, uint32_t block, int32_t c) {
    if (c < 0 || static_cast<uint32_t>(c) >= read_u32(rdram, block)) return 0;
    return block_entry(rdram, block, static_cast<uint32_t>(c));
}

// Samples node i's translation and rotation from a sampler; constant rotations
// are the stored halves times `rotation_scale`.
void sample_node(uint8_t* rdram, kalvo_context* ctx, uint32_t sampler, uint32_t i, float rotation_scale,
                 uint32_t translation_out, uint32_t rotation_out) {
    uint32_t map = read_u32(rdram, sampler + 0x00) + 4 * i;
    uint32_t constant = read_u32(rdram, sampler + 0x04) + k_constant_bytes * i;
    float fraction = read_f32(rdram, sampler + 0x20);
    uint32_t ch = channel_of(rdram, read_u32(rdram, sampler + 0x08), read_s16(rdram, map));
    if (ch == 0) {
        copy_words(rdram, translation_out, constant, 3);
    } else {
        Vec3 ka = read_vec(rdram, ch + k_key_bytes * read_u32(rdram, sampler + 0x18));
        Vec3 kb = read_vec(rdram, ch + k_key_bytes * read_u32(rdram, sampler + 0x1C));
        write_vec(rdram, translation_out,
                  {ka.x + (kb.x - ka.x) * fraction, ka.y + (kb.y - ka.y) * fraction, ka.z + (kb.z - ka.z) * fraction});
    }
    ch = channel_of(rdram, read_u32(rdram, sampler + 0x0C), read_s16(rdram, map + 2));
    if (ch == 0) {
        for (uint32_t k = 0; k < 4; ++k)
            write_f32(rdram, rotation_out + 4 * k,
                      static_cast<float>(read_s16(rdram, constant + k_constant_rotation + 2 * k)) * rotation_scale);
    } else {
        call(quat_slerp, rdram, ctx,
             {rotation_out, fbits(fraction), ch + k_key_bytes * read_u32(rdram, sampler + 0x10),
              ch + k_key_bytes * read_u32(rdram, sampler + 0x14)});
    }
}

void call_hook(uint8_t* rdram, kalvo_context* ctx, uint32_t hook, std::initializer_list<uint32_t> args) {
    int n = 0;
    for (uint32_t a : args) ctx->r[4 + n++] = kernel::sign_extend(a);
    LOOKUP_FUNC(hook)(rdram, ctx);
}

// Turns the world matrix w by `angle` about a world axis through its own origin.
void bend(uint8_t* rdram, kalvo_context* ctx, uint32_t w, float angle, Vec3 axis) {
    uint32_t sp = kalvo::open_frame(ctx, 0x18 + 2 * k_matrix_bytes);
    uint32_t r = sp + 0x18, turned = r + k_matrix_bytes;
    Vec3 origin = read_vec(rdram, w + 48);
    write_vec(rdram, w + 48, {0.0f, 0.0f, 0.0f});
    call_stacked(mtx_rotate_axis, rdram, ctx, {r, fbits(angle), fbits(axis.x), fbits(axis.y), fbits(axis.z)});
    call(mtx_mul_affine, rdram, ctx, {turned, w, r});
    copy_words(rdram, w, turned, 16);
    write_vec(rdram, w + 48, origin);
    kalvo::close_frame(ctx, 0x18 + 2 * k_matrix_bytes);
}

// The flinch weight of node i: 1 for the chain's last entry up to 4 for the hit
// node itself, 0 for a node off the chain.
float flinch_weight(uint8_t* rdram, uint32_t b, uint32_t i) {
    for (uint32_t k = 3; k < 4; --k)
        if (read_s8(rdram, b + bf::flinch_chain + k) == static_cast<int32_t>(i)) return static_cast<float>(4 - k);
    return 0.0f;
}

// The flinch curve at a countdown; one outside the curve's 26 entries reads its first.
float flinch_curve_at(uint8_t* rdram, uint32_t countdown) {
    uint32_t step = countdown > k_flinch_curve_last ? 0 : k_flinch_curve_last - countdown;
    return read_f32(rdram, k_flinch_curve + 4 * step);
}

// How many part groups of a model have attachment sets: the model's group count,
// but no more than its set table lists.
uint32_t attach_group_limit(uint8_t* rdram, uint32_t model) {
    uint32_t groups = read_u32(rdram, block_entry(rdram, model, 2));
    uint32_t listed = read_u32(rdram, block_entry(rdram, model, 3));
    return groups < listed ? groups : listed;
}
bool has_group(uint32_t parts, uint32_t g) { return ((parts >> (g & 31)) & 1) != 0; }
uint32_t attach_set(uint8_t* rdram, uint32_t model, uint32_t g) { return block_entry(rdram, block_entry(rdram, model, 3), g); }

// Tracks the attachment points whose mask meets the actor's: each takes the
// world origin of its node; points on nodes outside the first `nodes` are skipped.
void track_points(uint8_t* rdram, kalvo_context* ctx, uint32_t first, uint32_t count, uint32_t floats, uint32_t a,
                  uint32_t nodes) {
    uint32_t mask = read_u16(rdram, a + af::attach_mask);
    uint32_t sp = kalvo::open_frame(ctx, 0x18 + 24);
    uint32_t zero = sp + 0x18, origin = zero + 12;
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t p = first + attach_point::bytes * k;
        uint32_t kind = read_u32(rdram, p + attach_point::mask);
        uint32_t node = read_u16(rdram, p + attach_point::node);
        if ((kind & mask) == 0 || node >= nodes) continue;
        write_vec(rdram, p + attach_point::position, {0.0f, 0.0f, 0.0f});
        write_vec(rdram, zero, {0.0f, 0.0f, 0.0f});
        call(mtx_mul_point, rdram, ctx, {floats + k_matrix_bytes * node, zero, origin});
        copy_words(rdram, p + attach_point::position, origin, 3);
        if (kind == 16 && read_u8(rdram, a + af::behaviour + bf::mode) == 12) copy_words(rdram, k_kind16_position, origin, 3);
    }
    kalvo::close_frame(ctx, 0x18 + 24);
}

uint32_t fetch_bank_table(uint8_t* rdram, kalvo_context* ctx, uint32_t a) {
    uint32_t bank = read_u32(rdram, a + af::anim_bank);
    uint32_t size = (4 * static_cast<uint32_t>(read_s16(rdram, a + af::anim_entries)) + 15) & ~7u;
    return call_stacked(res_get, rdram, ctx, {0, bank, size, 4, 0, 0, actor::bank_table_label, 0});
}

uint32_t fetch_anim_table(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t wait) {
    return call_stacked(res_get, rdram, ctx,
                        {0, read_u32(rdram, a + af::anim_table), read_u32(rdram, a + af::anim_table_size), 0, 0, 0,
                         actor::anim_table_label, wait});
}

void release(uint8_t* rdram, kalvo_context* ctx, uint32_t entry) {
    if (entry != 0) call(res_release, rdram, ctx, {0, entry});
}
}  // namespace

// model_update_attach_points 0x00216800  a0=first point a1=count a2=float node
// matrices a3=previous pose (not read) sp+0x10=actor
// Called alone it knows no node count: points reach at most the 128 nodes the
// posing work area holds.
void model_update_attach_points(uint8_t* rdram, kalvo_context* ctx) {
    track_points(rdram, ctx, reg(ctx, 0), reg(ctx, 1), reg(ctx, 2), kalvo::arg_u32(rdram, ctx, 4), mn::max_nodes);
}

// actor_start_flinch 0x00218108  a0=actor a1=behaviour a2=float world matrix of the
// hit node a3, sp+0x10, sp+0x14=hit point sp+0x18..0x20=hit direction sp+0x24=hit node
void actor_start_flinch(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = reg(ctx, 0), b = reg(ctx, 1), w = reg(ctx, 2);
    Vec3 hit{collision::arg_float(rdram, ctx, 3), collision::arg_float(rdram, ctx, 4), collision::arg_float(rdram, ctx, 5)};
    Vec3 dir{collision::arg_float(rdram, ctx, 6), collision::arg_float(rdram, ctx, 7), collision::arg_float(rdram, ctx, 8)};
    int32_t node = kalvo::arg_s32(rdram, ctx, 9);
    int8_t state = read_s8(rdram, b + bf::state);
    uint16_t type = read_u16(rdram, a + af::type_code);
    if (state == '/' || state == '.' || state == '-' || type == 2005 || type == 2004 || type == 1013 ||
        read_u8(rdram, b + bf::flinch_countdown) >= k_flinch_ignored_from)
        return;
    uint32_t model = call(actor_get_model_resource, rdram, ctx, {a});
    if (model == 0) return;
    uint32_t table = block_entry(rdram, read_u32(rdram, model), 1);
    uint32_t n = node_count(rdram, table);
    // A hit node outside the model is no hit: nothing is recorded.
    node = node_or_none(node, n);
    if (node < 0 || (read_u8(rdram, node_record(rdram, table, static_cast<uint32_t>(node)) + mn::marks) & 3) == 3) {
        release(rdram, ctx, model);
        return;
    }
    int32_t chain = node;
    for (uint32_t k = 0; k < 4; ++k) {
        write_u8(rdram, b + bf::flinch_chain + k, static_cast<uint8_t>(chain));
        if (chain >= 0)
            chain = node_or_none(read_s8(rdram, node_record(rdram, table, static_cast<uint32_t>(chain)) + mn::parent), n);
    }
    release(rdram, ctx, model);
    if (node != 0) write_u8(rdram, b + bf::flinch_countdown, k_flinch_countdown);

    uint32_t sp = kalvo::open_frame(ctx, 0x18 + 4 * 12);
    uint32_t va = sp + 0x18, vd = va + 12, vdir = vd + 12, vs = vdir + 12;
    Vec3 o = read_vec(rdram, w + 48);
    Vec3 d{hit.x - o.x, hit.y - o.y, hit.z - o.z};
    Vec3 ax{d.y * dir.z - d.z * dir.y, d.z * dir.x - d.x * dir.z, d.x * dir.y - d.y * dir.x};
    write_vec(rdram, va, ax);
    write_vec(rdram, vd, d);
    write_vec(rdram, vdir, dir);
    for (uint32_t v : {va, vd, vdir}) call(vec3_normalize, rdram, ctx, {v});
    ax = read_vec(rdram, va);
    d = read_vec(rdram, vd);
    dir = read_vec(rdram, vdir);
    Vec3 c{ax.y * d.z - ax.z * d.y, ax.z * d.x - ax.x * d.z, ax.x * d.y - ax.y * d.x};
    float s = c.x * dir.x + c.y * dir.y + c.z * dir.z;
    write_vec(rdram, vs, {ax.x * s, ax.y * s, ax.z * s});
    call(vec3_normalize, rdram, ctx, {vs});
    copy_words(rdram, b + bf::flinch_axis, vs, 3);
    kalvo::close_frame(ctx, 0x18 + 4 * 12);
}

// model_walk_nodes 0x00218330  a0=actor a1=pose context a2=node a3=parent world matrix
// Poses the node and, below it, its children. A node outside the table or one
// posed already in this walk is skipped.
void model_walk_nodes(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = reg(ctx, 0), c = reg(ctx, 1), i = reg(ctx, 2), parent = reg(ctx, 3);
    uint32_t table = read_u32(rdram, c + pc::node_table);
    uint32_t n = node_count(rdram, table);
    uint32_t seen = c + k_visited + i / 8;
    if (i >= n || i >= mn::max_nodes || (read_u8(rdram, seen) & (1u << (i & 7))) != 0) return;
    write_u8(rdram, seen, static_cast<uint8_t>(read_u8(rdram, seen) | (1u << (i & 7))));

    uint32_t nb = node_block(rdram, table, i), rec = block_entry(rdram, nb, 1);
    uint8_t marks = read_u8(rdram, rec + mn::marks);
    write_u32(rdram, k_current_record, rec);
    write_u32(rdram, c + pc::node_record, rec);
    write_u8(rdram, k_current_marks, marks);
    write_u32(rdram, c + pc::node_index, i);

    sample_node(rdram, ctx, c + pc::current_sampler, i, read_f32(rdram, k_current_rotation_scale),
                k_current_translation, k_current_rotation);
    if (read_u32(rdram, c + pc::blend) == 0) {
        copy_words(rdram, k_final_translation, k_current_translation, 3);
        copy_words(rdram, k_final_rotation, k_current_rotation, 4);
    } else {
        sample_node(rdram, ctx, c + pc::previous_sampler, i, read_f32(rdram, k_previous_rotation_scale),
                    k_previous_translation, k_previous_rotation);
        float w = read_f32(rdram, a + af::blend_weight);
        Vec3 p = read_vec(rdram, k_previous_translation), q = read_vec(rdram, k_current_translation);
        write_vec(rdram, k_final_translation, {p.x + (q.x - p.x) * w, p.y + (q.y - p.y) * w, p.z + (q.z - p.z) * w});
        call(quat_slerp, rdram, ctx, {k_final_rotation, fbits(w), k_previous_rotation, k_current_rotation});
    }
    // The root's horizontal offset goes; z is the model's up axis.
    if (i == 0 && read_u32(rdram, c + pc::root_lock) != 0) {
        write_f32(rdram, k_final_translation, 0.0f);
        write_f32(rdram, k_final_translation + 4, 0.0f);
    }
    call(mtx_from_quat, rdram, ctx, {k_final_rotation, k_local_matrix});
    Vec3 t = read_vec(rdram, k_final_translation), l = read_vec(rdram, k_local_matrix + 48);
    write_vec(rdram, k_local_matrix + 48, {l.x + t.x, l.y + t.y, l.z + t.z});
    uint32_t b = a + af::behaviour;
    uint32_t hook = read_u32(rdram, b + bf::node_hook);
    if (hook != 0) call_hook(rdram, ctx, hook, {k_local_matrix, c});

    uint32_t world = read_u32(rdram, c + pc::float_matrices) + k_matrix_bytes * i;
    call(mtx_mul_affine, rdram, ctx, {world, k_local_matrix, parent});

    if (i == 0) {
        int32_t cls = actor_class_id(rdram, a);
        write_u32(rdram, k_root_class, static_cast<uint32_t>(cls));
        float lift = 0.0f;
        if (cls == 1 || cls == 11 || cls == 12) {
            call(actor_height, rdram, ctx, {a});
            float h = ctx->f0.fl;
            write_f32(rdram, k_root_height, h);
            lift = read_f32(rdram, world + 52) - read_f32(rdram, a + af::position + 4) -
                   h * read_f32(rdram, k_lift_height_fraction);
            if (lift < 0.0f) lift = 0.0f;
        }
        write_f32(rdram, a + af::lift, lift);
    }

    uint8_t countdown = read_u8(rdram, b + bf::flinch_countdown);
    float weight = countdown != 0 ? flinch_weight(rdram, b, i) : 0.0f;
    if (weight != 0.0f && hook != 0 && i != 0) {
        float angle = read_f32(rdram, k_flinch_angle) * flinch_curve_at(rdram, countdown) * weight;
        bend(rdram, ctx, world, angle, read_vec(rdram, b + bf::flinch_axis));
        if (static_cast<int32_t>(i) == read_s8(rdram, b + bf::flinch_chain))
            write_u8(rdram, b + bf::flinch_countdown, static_cast<uint8_t>(countdown - 1));
    }

    if (read_u32(rdram, c + pc::option_a) != 0 && (marks & 3) == 1) {
        float k = read_f32(rdram, k_option_a_scale);
        call(mtx_scale_axes, rdram, ctx, {world, fbits(k), fbits(k), fbits(k)});
        write_u32(rdram, c + pc::option_a, 0);
    }

    uint32_t fixed = read_u32(rdram, c + pc::fixed_matrices) + k_matrix_bytes * i;
    uint32_t sp = kalvo::open_frame(ctx, 0x18 + k_matrix_bytes);
    if (read_u32(rdram, c + pc::option_b) != 0) {
        // Only the drawn geometry grows: the children keep the unscaled parent.
        uint32_t copy = sp + 0x18;
        float k = read_f32(rdram, k_option_b_scale);
        copy_words(rdram, copy, world, 16);
        call(mtx_scale_axes, rdram, ctx, {copy, fbits(k), fbits(k), fbits(k)});
        call(mtx_f2l, rdram, ctx, {copy, fixed});
    } else {
        call(mtx_f2l, rdram, ctx, {world, fixed});
    }
    kalvo::close_frame(ctx, 0x18 + k_matrix_bytes);

    uint32_t children = block_entry(rdram, nb, 0);
    write_u32(rdram, k_children_entry, children);
    uint32_t count = read_u32(rdram, children + 4);
    // Each child is a distinct node below this one, so the walk ends after n of them.
    for (uint32_t k = 0; k < count && k < n; ++k)
        call(model_walk_nodes, rdram, ctx, {a, c, read_u32(rdram, children + 8 + 4 * k), world});
}

// model_pose_instance 0x00218B5C  a0=actor a1=model data a2=model box (animation
// table entry 0) -> v0=1 when posed
void model_pose_instance(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = reg(ctx, 0), model = reg(ctx, 1), box = reg(ctx, 2);
    uint32_t table = block_entry(rdram, model, 1);
    uint32_t n = node_count(rdram, table);
    uint32_t matrices = n > mn::max_nodes ? 0 : call(gfx_mtx_alloc, rdram, ctx, {k_matrix_pool, n});
    write_u32(rdram, a + af::node_matrices, matrices);
    if (matrices == 0) return set_result_u32(ctx, 0);
    uint32_t bank_entry = fetch_bank_table(rdram, ctx, a);
    if (bank_entry == 0) {
        write_u32(rdram, a + af::node_matrices, 0);
        return set_result_u32(ctx, 0);
    }
    uint32_t bank_table = read_u32(rdram, bank_entry), bank = read_u32(rdram, a + af::anim_bank);
    uint32_t current = a + af::current_anim, previous = a + af::previous_anim;
    call_stacked(anim_set, rdram, ctx, {current, bank_table, bank, 0, 0, 0});
    if (call(anim_is_ready, rdram, ctx, {current}) == 0) {
        release(rdram, ctx, bank_entry);
        write_u32(rdram, a + af::node_matrices, 0);
        return set_result_u32(ctx, 0);
    }
    uint32_t flags = read_u32(rdram, a + af::flags);
    uint32_t blend = 0;
    if ((flags & af::blending) != 0) {
        call_stacked(anim_set, rdram, ctx, {previous, bank_table, bank, 0, 0, 0});
        blend = call(anim_is_ready, rdram, ctx, {previous});
    }

    uint32_t sp = kalvo::open_frame(ctx, k_pose_frame);
    uint32_t c = sp + 0x18, floats = c + pc::bytes + k_visited_bytes;
    for (uint32_t k = 0; k < pc::bytes + k_visited_bytes; k += 4) write_u32(rdram, c + k, 0);
    write_u32(rdram, c + pc::actor, a);
    write_u32(rdram, c + pc::fixed_matrices, matrices);
    write_u32(rdram, c + pc::float_matrices, floats);
    write_u32(rdram, c + pc::node_table, table);
    write_u32(rdram, c + pc::model, model);
    write_u32(rdram, c + pc::model_box, box);
    write_u32(rdram, c + pc::current_state, current);
    write_u32(rdram, c + pc::previous_state, previous);
    call(anim_sampler_setup, rdram, ctx, {current, c + pc::current_sampler});
    call(anim_sampler_setup, rdram, ctx, {previous, c + pc::previous_sampler});

    int32_t cls = actor_class_id(rdram, a);
    uint32_t lock = ((flags & af::fixed) == 0 || cls == static_cast<int32_t>(k_class_fixed_root)) ? 1 : 0;
    if ((flags & af::of_character) != 0) {
        lock = read_u32(rdram, a + af::behaviour + bf::owner) == a ? 1 : 0;
        if (call(levelflow_in_window, rdram, ctx, {}) != 0) lock = 0;
    }
    write_u32(rdram, c + pc::root_lock, lock);
    write_u32(rdram, c + pc::blend, blend != 0 ? 1 : 0);
    if ((flags & af::character_plain) == 0 && (cls == 1 || cls == 11)) {
        uint32_t options = read_u32(rdram, k_game_options);
        write_u32(rdram, c + pc::option_a, (options & k_option_a) != 0 ? 1 : 0);
        bool b_on = (options & k_option_b) != 0 && read_u16(rdram, a + af::type_code) != k_type_no_option_b;
        write_u32(rdram, c + pc::option_b, b_on ? 1 : 0);
    }

    call(model_walk_nodes, rdram, ctx, {a, c, 0, a + af::world_matrix});

    if (read_u16(rdram, a + af::attach_mask) != 0) {
        uint32_t limit = attach_group_limit(rdram, model);
        uint32_t parts = read_u32(rdram, a + af::behaviour + bf::part_groups);
        for (uint32_t g = 0; g < limit; ++g) {
            if (!has_group(parts, g)) continue;
            uint32_t group = attach_set(rdram, model, g);
            uint32_t count = read_u32(rdram, group + 4);
            if (count != 0) track_points(rdram, ctx, group + 8, count, floats, a, n);
        }
    }
    if (read_u8(rdram, a + af::place_effects) != 0) call(fx_emit_from_node, rdram, ctx, {k_effect_system, a, floats});
    kalvo::close_frame(ctx, k_pose_frame);

    if (blend != 0) call(anim_release, rdram, ctx, {previous});
    call(anim_release, rdram, ctx, {current});
    release(rdram, ctx, bank_entry);
    set_result_u32(ctx, 1);
}

// actor_nearest_node 0x002197CC  a0=actor a1-a3=point (float bits) sp+0x10=108-byte
// buffer -> v0=1 when a node was found (its record copied)
void actor_nearest_node(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = reg(ctx, 0), out = kalvo::arg_u32(rdram, ctx, 4);
    Vec3 p{collision::arg_float(rdram, ctx, 1), collision::arg_float(rdram, ctx, 2), collision::arg_float(rdram, ctx, 3)};
    uint32_t matrices = read_u32(rdram, a + af::node_matrices);
    if (matrices == 0) return set_result_u32(ctx, 0);
    uint32_t model = call(actor_get_model_resource, rdram, ctx, {a});
    if (model == 0) return set_result_u32(ctx, 0);
    uint32_t table = block_entry(rdram, read_u32(rdram, model), 1);
    uint32_t n = node_count(rdram, table);
    uint32_t parts = read_u32(rdram, a + af::behaviour + bf::part_groups);
    uint32_t sp = kalvo::open_frame(ctx, 0x18 + k_matrix_bytes + 24);
    uint32_t m = sp + 0x18, centre = m + k_matrix_bytes, moved = centre + 12;
    uint32_t best = 0;
    float best_d = 0.0f;
    for (uint32_t i = 0; i < n && i < mn::max_nodes; ++i) {
        uint32_t rec = node_record(rdram, table, i);
        if ((read_u32(rdram, rec + mn::part_mask) & parts) == 0) continue;
        Vec3 s{0.0f, 0.0f, 0.0f};
        for (uint32_t k = 0; k < 8; ++k) {
            Vec3 v = read_vec(rdram, rec + mn::corners + 12 * k);
            s = {s.x + v.x, s.y + v.y, s.z + v.z};
        }
        write_vec(rdram, centre, {s.x * 0.125f, s.y * 0.125f, s.z * 0.125f});
        call(guMtxL2F, rdram, ctx, {m, matrices + k_matrix_bytes * i});
        call(mtx_mul_point, rdram, ctx, {m, centre, moved});
        Vec3 q = read_vec(rdram, moved);
        float d = (q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y) + (q.z - p.z) * (q.z - p.z);
        if (best == 0 || d < best_d) {
            best = rec;
            best_d = d;
        }
    }
    kalvo::close_frame(ctx, 0x18 + k_matrix_bytes + 24);
    if (best != 0) copy_words(rdram, out, best, mn::copy_bytes / 4);
    release(rdram, ctx, model);
    set_result_u32(ctx, best != 0 ? 1 : 0);
}

// actor_pose_now 0x0021A068  a0=actor a1=wait for the animation table -> v0=1 when posed
void actor_pose_now(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = reg(ctx, 0), wait = reg(ctx, 1);
    if ((read_u32(rdram, a + af::flags) & af::model_ready) == 0) return set_result_u32(ctx, 0);
    uint32_t table = fetch_anim_table(rdram, ctx, a, wait);
    uint32_t model = call(actor_get_model_resource, rdram, ctx, {a});
    uint32_t posed = 0;
    if (table != 0 && model != 0)
        posed = call(model_pose_instance, rdram, ctx,
                     {a, read_u32(rdram, model), block_entry(rdram, read_u32(rdram, table), 0)});
    release(rdram, ctx, table);
    release(rdram, ctx, model);
    set_result_u32(ctx, posed);
}

// actor_pose_new_frame 0x0021A140  a0=actor; this frame's matrices become the
// previous pose's and the actor counts as not posed yet
void actor_pose_new_frame(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = reg(ctx, 0);
    write_u32(rdram, a + af::previous_node_matrices, read_u32(rdram, a + af::node_matrices));
    write_u32(rdram, a + af::node_matrices, 0);
    write_u32(rdram, a + af::pose_word, 0);
    write_u32(rdram, a + af::flags, read_u32(rdram, a + af::flags) & ~af::posed);
}

// actor_update_attach_sets 0x0021A330  a0=actor a1=model data block a2=float node
// matrices a3=previous pose (both handed on)
// The attachment sets of the part groups the actor shows; groups past the set
// table's count have none.
void actor_update_attach_sets(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = reg(ctx, 0), model = reg(ctx, 1), floats = reg(ctx, 2), previous = reg(ctx, 3);
    uint32_t limit = attach_group_limit(rdram, model);
    uint32_t parts = read_u32(rdram, a + af::behaviour + bf::part_groups);
    for (uint32_t g = 0; g < limit; ++g) {
        if (!has_group(parts, g)) continue;
        uint32_t set = attach_set(rdram, model, g);
        uint32_t count = read_u32(rdram, set + 4);
        if (count != 0) call_stacked(model_update_attach_points, rdram, ctx, {set + 8, count, floats, previous, a});
    }
}

// actor_get_model_resource 0x0021A728  a0=actor -> v0=the model's resource entry
// (one reference for the caller), 0 while it loads
void actor_get_model_resource(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = reg(ctx, 0);
    set_result_u32(ctx, call_stacked(res_get, rdram, ctx,
                                     {0, read_u32(rdram, a + af::model), read_u32(rdram, a + af::model_size), 8,
                                      0, k_model_loaded_hook, k_model_label, 0}));
}

// mtx_swing_about_axis 0x0021AE58  a0=(not read) a1=behaviour record a2=matrix
// a3=key sp+0x10=multiplier (5: the game's own factor)
// Swings the matrix about the record's flinch axis by the flinch curve at the
// record's countdown, pushing its origin out and back along the way; the
// countdown steps on when the key is the chain's first node. Key 0 swings nothing.
void mtx_swing_about_axis(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t r = reg(ctx, 1), m = reg(ctx, 2);
    int32_t key = static_cast<int32_t>(reg(ctx, 3)), multiplier = kalvo::arg_s32(rdram, ctx, 4);
    if (key == 0) return;
    Vec3 t = read_vec(rdram, m + 48);
    uint8_t countdown = read_u8(rdram, r + bf::flinch_countdown);
    float factor = multiplier == 5 ? read_f32(rdram, k_swing_five) : static_cast<float>(multiplier);
    float angle = flinch_curve_at(rdram, countdown) * read_f32(rdram, k_swing_angle) * factor;
    float w = read_f32(rdram, k_swing_push);
    constexpr uint32_t frame = 0x18 + 2 * k_matrix_bytes;
    uint32_t sp = kalvo::open_frame(ctx, frame), c = sp + 0x18, turn = c + k_matrix_bytes;
    copy_words(rdram, c, m, 16);
    write_vec(rdram, c + 48, {t.x + t.x * w, t.y + t.y * w, t.z + t.z * w});
    Vec3 axis = read_vec(rdram, r + bf::flinch_axis);
    call_stacked(mtx_rotate_axis, rdram, ctx, {turn, fbits(angle), fbits(axis.x), fbits(axis.y), fbits(axis.z)});
    call(mtx_mul_affine, rdram, ctx, {m, c, turn});
    kalvo::close_frame(ctx, frame);
    Vec3 o = read_vec(rdram, m + 48);
    write_vec(rdram, m + 48, {o.x + t.x * w * w, o.y + t.y * w * w, o.z + t.z * w * w});
    if (key == read_s8(rdram, r + bf::flinch_chain))
        write_u8(rdram, r + bf::flinch_countdown, static_cast<uint8_t>(countdown - 1));
}

}  // namespace game

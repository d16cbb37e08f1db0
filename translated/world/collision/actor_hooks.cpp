// The hooks that test a step against the world's actors: upright cylinders
// with a bottom and a top (side contact, landing on top, head bumps), or the
// boxes of an actor's posed model nodes face by face, nearest actor first.
// Either registers the actor it hits in the current query; only the first
// actor met in a move is recorded.
#include "actors/actors.h"
#include "actors/drawing.h"
#include "characters/characters.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "math/math.h"
#include "rendering/rendering.h"
#include "sdk/sdk.h"
#include "world/collision/collision.h"
#include "world/collision/move.h"
#include "world/world.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u32;
using kernel::call;
using kernel::call_stacked;
using namespace collision;
namespace r = move_request;

// Checks one move request against two actor lists, with the request's fraction as the limit that
// plane and face contacts must come in under. Flag 0x8000000 of the collision class picks the
// path: clear sends the move through the cylinder hook and the first list, set through the box
// hook and the second. The cylinder hook tests each actor in its own loop. The box hook sorts its
// candidates by entry fraction, then coll_actor_model builds world corners for each and
// coll_box_faces_hit tests them. Both paths store their hits through record_actor, which ties the
// request to the current query.
constexpr uint32_t k_head_normal_y = 0x800A9E18;
constexpr uint32_t k_feet_normal_y = 0x800A9E1C;
constexpr uint32_t k_anim_table_label = 0x800A9E38;
constexpr uint32_t first_list = 0x800C2A80 + 0x17C;
constexpr uint32_t first_count = 0x800C2A80 + 0x97C;
constexpr uint32_t second_list = 0x800C2A80 + 0x980;
constexpr uint32_t second_count = 0x800C2A80 + 0xB80;
// The capacity is also what keeps a read inside the list, because the count word follows the last
// slot: 0x17C + 512 * 4 = 0x97C, and for the second list 0x980 + 128 * 4 = 0xB80.
constexpr int32_t first_capacity = 512;
constexpr int32_t second_capacity = 128;
constexpr uint32_t max_hits = 512;
// 27 words: eight corners take the first 0x60 bytes, and the part group bits at 0x68 are the last
// word.
constexpr uint32_t node_box_size = 108;

// A world list's count: above the list's capacity it reads as the capacity.
int32_t list_count(uint8_t* rdram, uint32_t count_word, int32_t capacity) {
    // A negative count is passed on as it is; the hooks' signed loops then run zero times.
    const int32_t n = read_s32(rdram, count_word);
    return n > capacity ? capacity : n;
}
float size_of(kalvo_func f, uint8_t* rdram, kalvo_context* ctx, uint32_t record) {
    call(f, rdram, ctx, {record});
    // The result sits in the shared f0 register, so it has to be taken before the next call.
    return ctx->f0.fl;
}
uint32_t class_id(uint8_t* rdram, uint32_t record) {
    // A record without a class gives id 0, which matches neither of the ids 2 and 6 that the
    // cylinder hook singles out.
    const uint32_t cls = read_u32(rdram, record + 0x14);
    return cls != 0 ? read_u32(rdram, cls) : 0;
}
uint32_t class_flags(uint8_t* rdram, uint32_t record) {
    const uint32_t cls = read_u32(rdram, record + 0x14);
    return cls != 0 ? read_u32(rdram, cls + 4) : 0;
}
// Exact comparison is enough here, since it asks whether a stored position is still the very same
// one, not whether two points are close.
bool same(Vec3 a, Vec3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// The out-pointers that record actor `a` as what the move hit.
void record_actor(uint8_t* rdram, uint32_t mr, uint32_t q, uint32_t a, uint32_t node) {
    // The out-pointers are addresses inside the query record q, while word_a and word_b carry the
    // values themselves: the node index (0xFFFFFFFF when no single node was hit) and the actor.
    write_u32(rdram, mr + r::out_position, q + query::position);
    write_u32(rdram, mr + r::out_tri, q + query::hit_tri);
    write_u32(rdram, mr + r::out_word_a, q + query::node);
    write_u32(rdram, mr + r::word_a, node);
    write_u32(rdram, mr + r::out_word_b, q + query::hit);
    write_u32(rdram, mr + r::word_b, a);
}

// The quads of the box faces (corner indices) and their outward normals as
// corner differences {to, from}, in the order they are tested.
struct Face {
    // The corners run around the face in order, which the edge walk in coll_box_faces_hit needs.
    uint32_t quad[4];
    // The normal is a box edge and so not of unit length. For the top face, corner 4 minus corner
    // 0 points from the bottom to the top.
    uint32_t to, from;
};
// The indices assume the corner order of box_corners_from_bounds; changing one without the other
// turns normals inward.
constexpr Face faces[6] = {
    {{7, 6, 5, 4}, 4, 0}, {{4, 5, 1, 0}, 0, 3}, {{7, 4, 0, 3}, 3, 2},
    {{6, 7, 3, 2}, 2, 1}, {{5, 6, 2, 1}, 1, 0}, {{0, 1, 2, 3}, 3, 7},
};

bool boxes_overlap(uint8_t* rdram, uint32_t a, uint32_t b) {
    // Boxes are {min, max}, three floats each. The comparisons are strict, so boxes that only
    // touch do not overlap, yet a box flat on one axis still overlaps one that encloses it there.
    for (uint32_t i = 0; i < 3; ++i)
        if (!(read_f32(rdram, a + 4 * i) < read_f32(rdram, b + 12 + 4 * i) &&
              read_f32(rdram, a + 12 + 4 * i) > read_f32(rdram, b + 4 * i)))
            return false;
    return true;
}
}  // namespace

// coll_hook_actors 0x0027AD68  a0=move_request
void coll_hook_actors(uint8_t* rdram, kalvo_context* ctx) {
    // Arguments are copied out first because every call made below reuses the same registers.
    const uint32_t mr = reg(ctx, 0);
    const uint32_t m = read_u32(rdram, mr + r::mover), cls = read_u32(rdram, mr + r::coll_class);
    const uint32_t flags = read_u32(rdram, cls + coll_class::flags);
    const uint8_t response = read_u8(rdram, cls + coll_class::actor_response);
    // Leaving here is possible without cleanup because the stack frame is opened further down.
    if (response == 0 || (flags & 0x8000000)) return;
    const float radius = size_of(actor_radius, rdram, ctx, m);
    const float base = size_of(actor_base_offset, rdram, ctx, m);
    const float height = size_of(actor_height, rdram, ctx, m);
    const Vec3 x = read_vec(rdram, m + mover::position), target = read_vec(rdram, mr + r::target);
    const Vec3 step = read_vec(rdram, mr + r::step);
    // The mover's vertical extent at the start of the step, then at its target; comparing the two
    // tells which horizontal planes its top or bottom passes.
    const float bottom = x.y + base, top = x.y + base + height;
    const float bottom_t = target.y + base, top_t = target.y + base + height;
    // Plan bounds of the whole step, widened by the mover's radius. Height is left out and checked
    // per actor.
    const float xmin = (target.x < x.x ? target.x : x.x) - radius, xmax = (target.x > x.x ? target.x : x.x) + radius;
    const float zmin = (target.z < x.z ? target.z : x.z) - radius, zmax = (target.z > x.z ? target.z : x.z) + radius;
    const bool landing = (flags & 0x20000) != 0;
    const uint32_t q = read_u32(rdram, current_query);
    const bool mover_actor = read_u8(rdram, m) == mover::type_actor;
    const uint32_t sp = kalvo::open_frame(ctx, 0x30);
    const uint32_t normal = sp + 0x10, point = sp + 0x1C;

    const int32_t count = list_count(rdram, first_count, first_capacity);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t a = read_u32(rdram, first_list + 4 * static_cast<uint32_t>(i));
        const uint8_t type = read_u8(rdram, a);
        // The mover can be in the list itself and must not collide with its own cylinder.
        if (class_id(rdram, a) == 6 || read_u16(rdram, a + 0xD8) == 2005 || a == m) continue;
        if (type == 3 && !(flags & 0x20)) continue;
        if (type == mover::type_actor && (flags & 0x1) && read_s16(rdram, a + 0x16C) == 0) continue;
        const float ra = size_of(actor_radius, rdram, ctx, a);
        const Vec3 c = read_vec(rdram, a + mover::position);
        // A cheap plan rejection on bounding squares, before the costlier calls; squares that only
        // touch are rejected too.
        if (!(c.x - ra < xmax && c.x + ra > xmin && c.z - ra < zmax && c.z + ra > zmin)) continue;
        // Class-2 actors answer through the actor services' own shape tests.
        if (mover_actor && class_id(rdram, m) == 2 && type == mover::type_actor) {
            call(coll_actor_contact, rdram, ctx, {mr, a});
            continue;
        }
        // For a mover that is not an actor, a class-2 actor is passed over entirely: no shape test
        // and no cylinder test.
        if (type == mover::type_actor && class_id(rdram, a) == 2) {
            if (mover_actor) call(coll_test_actor_shape, rdram, ctx, {mr, a});
            continue;
        }
        // Type 3 records count only when item_is_player_actor accepts them for this mover, and
        // they then use response 7 in place of the class's own.
        if (type == 3 && call(item_is_player_actor, rdram, ctx, {a, m}) == 0) continue;
        const uint32_t type_used = type == 3 ? 7 : response;

        // Adding the radii lets the mover be treated as a vertical line against one larger
        // cylinder.
        const float big_r = radius + ra;
        const float a_bottom = c.y + size_of(actor_base_offset, rdram, ctx, a);
        const float a_top = a_bottom + size_of(actor_height, rdram, ctx, a);
        uint32_t hit = 0;
        // A zero vertical step can reach neither end plane, and it would be the divisor below.
        if (landing && step.y != 0.0f) {
            // The same centre and summed radius as the previous contact mean the same cylinder, so
            // the actor is skipped altogether, side test included. If it has moved since, the
            // centres differ and it is tested again.
            if (read_u32(rdram, mr + r::prev_kind) == 2 && read_f32(rdram, mr + r::prev_radius) == big_r &&
                same(read_vec(rdram, mr + r::prev_contact), c))
                continue;
            // Places the mover at fraction t of the step and accepts the end plane only if that
            // point lies strictly inside the summed radius; returns true when func_00277AA8
            // reports a hit.
            auto plane_at = [&](float t, float normal_y, uint32_t type) {
                const Vec3 p{x.x + step.x * t, x.y + step.y * t, x.z + step.z * t};
                if (!(big_r * big_r > (c.x - p.x) * (c.x - p.x) + (c.z - p.z) * (c.z - p.z))) return false;
                write_vec(rdram, normal, {0.0f, normal_y, 0.0f});
                write_vec(rdram, point, p);
                return call_stacked(func_00277AA8, rdram, ctx, {mr, normal, point, 0, type, 0, 1}) != 0;
            };
            // Head against the underside: the top starts at or below it and ends above. With top
            // 10, a_bottom 12 and step.y 4, t is 2 / 4 = 0.5.
            if (a_bottom >= top && a_bottom < top_t) {
                const float t = (a_bottom - top) / step.y;
                if (t < read_f32(rdram, mr + r::fraction) && plane_at(t, read_f32(rdram, k_head_normal_y), 7)) hit = 1;
            }
            // Feet on the upper end: the bottom starts at or above it and ends below. With bottom
            // 10, a_top 7 and step.y -4, t is -3 / -4 = 0.75.
            if (a_top <= bottom && a_top > bottom_t) {
                const float t = (a_top - bottom) / step.y;
                const bool stands = (class_flags(rdram, a) & 0x400) != 0;
                // The fraction is read again from the request because the calls made in between
                // may have changed it.
                if (t < read_f32(rdram, mr + r::fraction) &&
                    plane_at(t, read_f32(rdram, k_feet_normal_y), stands ? 2 : 7)) {
                    hit = 1;
                    // Only a falling mover is stopped and attached to the actor; one whose
                    // velocity is not downward keeps both its velocity and its old standing_on.
                    if (stands && read_f32(rdram, m + mover::velocity + 4) < 0.0f) {
                        write_f32(rdram, m + mover::velocity + 4, 0.0f);
                        write_u32(rdram, m + mover::standing_on, a);
                    }
                }
            }
        }
        // The side test runs even after a plane hit. The limits are given for the mover's origin
        // rather than its body: with base 0, height 2 and an actor spanning 5 to 8, the origin
        // collides between 3 and 8.
        hit |= call_stacked(coll_cylinder_response, rdram, ctx,
                            {mr, a + mover::position, fbits(big_r), 1, fbits(a_top - base),
                             fbits(a_bottom - (base + height)), 1, type_used, 0, 1});
        if (hit == 0) continue;
        // When the query already names an actor, this contact goes to coll_hit_reset and the
        // earlier record stays.
        if (read_u32(rdram, q + query::hit) != 0) {
            call(coll_hit_reset, rdram, ctx, {mr + r::fraction});
            continue;
        }
        record_actor(rdram, mr, q, a, 0xFFFFFFFF);
        // Keeps centre and summed radius in the form that the previous-contact check above
        // compares; only landing classes make that check.
        if (landing) {
            write_u32(rdram, mr + r::this_kind, 2);
            write_vec(rdram, mr + r::this_contact, c);
            write_f32(rdram, mr + r::this_radius, big_r);
        }
    }
    kalvo::close_frame(ctx, 0x30);
}

// coll_box_faces_hit 0x0027B450  a0=move_request a1=swept box a2=actor a3=mover position
// sp+0x10=8 corners sp+0x14=node box record or 0 sp+0x18=node index -> v0=1 on a hit
void coll_box_faces_hit(uint8_t* rdram, kalvo_context* ctx) {
    // Arguments 4 to 6 lie in the caller's stack words, so all are read before this routine opens
    // its own frame.
    const uint32_t mr = kalvo::arg_u32(rdram, ctx, 0), a = kalvo::arg_u32(rdram, ctx, 2);
    const uint32_t pos = kalvo::arg_u32(rdram, ctx, 3), corners = kalvo::arg_u32(rdram, ctx, 4);
    const uint32_t box_record = kalvo::arg_u32(rdram, ctx, 5), node = kalvo::arg_u32(rdram, ctx, 6);
    const uint32_t cls = read_u32(rdram, mr + r::coll_class);
    const Vec3 x = read_vec(rdram, pos), step = read_vec(rdram, mr + r::step);
    auto corner = [&](uint32_t i) { return read_vec(rdram, corners + 12 * i); };
    auto dot = [](Vec3 u, Vec3 v) { return u.x * v.x + u.y * v.y + u.z * v.z; };
    auto minus = [](Vec3 u, Vec3 v) { return Vec3{u.x - v.x, u.y - v.y, u.z - v.z}; };
    const uint32_t sp = kalvo::open_frame(ctx, 0x30);
    const uint32_t normal = sp + 0x1C;
    for (const Face& f : faces) {
        const Vec3 n = minus(corner(f.to), corner(f.from));
        const float d = dot(step, n);
        // Only faces the step runs against can be entered; parallel faces drop out too, which
        // keeps d from being a zero divisor.
        if (!(d < 0.0f)) continue;
        // h and d both carry the length of n, so it cancels in t and no unit normal is needed.
        // With n = (0, 2, 0), a start 3 above the face and step.y -4, h is 6, d is -8 and t is
        // 0.75.
        const float h = dot(n, minus(x, corner(f.quad[0])));
        if (h == 0.0f) continue;
        const float t = -h / d;
        if (!(t < read_f32(rdram, mr + r::fraction))) continue;
        const Vec3 p{x.x + step.x * t, x.y + step.y * t, x.z + step.z * t};
        bool inside = true;
        // Each edge bounds one side: the point must not lie behind the edge's start, measured
        // along the edge. Four such checks enclose the face only if its corners are right angles.
        // Points on the border count as inside.
        for (uint32_t k = 0; k < 4 && inside; ++k)
            inside = dot(minus(corner(f.quad[(k + 1) % 4]), corner(f.quad[k])), minus(p, corner(f.quad[k]))) >= 0.0f;
        if (!inside) continue;
        write_vec(rdram, normal, n);
        // A zero result means no contact was registered, so the remaining faces still get their
        // turn; the first registered face ends the search.
        if (call_stacked(func_00277AA8, rdram, ctx,
                         {mr, normal, corners + 12 * f.quad[0], 0, read_u8(rdram, cls + coll_class::actor_response), 0, 0}) == 0)
            continue;
        const uint32_t q = read_u32(rdram, current_query);
        record_actor(rdram, mr, q, a, node);
        // The query gets its own copy of the node's box, so it does not depend on the model
        // resource that coll_actor_model releases afterwards.
        if (box_record != 0) copy_words(rdram, q + query::node_box, box_record, node_box_size / 4);
        kalvo::close_frame(ctx, 0x30);
        return kalvo::set_result_u32(ctx, 1);
    }
    kalvo::close_frame(ctx, 0x30);
    kalvo::set_result_u32(ctx, 0);
}

// coll_actor_model 0x0027B88C  a0=move_request a1=actor a2=mover position a3=swept box
// The boxes of the posed nodes whose part groups the actor shows; unposed or
// without its model, the box of its animation table's bounds or its world box.
void coll_actor_model(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t mr = reg(ctx, 0), a = reg(ctx, 1), pos = reg(ctx, 2), box = reg(ctx, 3);
    const uint32_t sp = kalvo::open_frame(ctx, 0xD0);
    const uint32_t matrix = sp + 0x10, corners = sp + 0x50, bounds = sp + 0xB0;
    const uint32_t nodes = read_u32(rdram, a + 0xB8);
    // The model is requested only for a posed actor, so a null result covers both the unposed case
    // and the missing model.
    const uint32_t model = nodes != 0 ? call(actor_get_model_resource, rdram, ctx, {a}) : 0;
    if (model != 0) {
        const uint32_t table = call(blk_entry, rdram, ctx, {read_u32(rdram, model), 1});
        const int32_t count = read_s32(rdram, table);
        const uint32_t mask = read_u32(rdram, a + 0x170);
        for (int32_t i = 0; i < count; ++i) {
            const uint32_t node = call(blk_entry, rdram, ctx, {table, static_cast<uint32_t>(i)});
            const uint32_t record = call(blk_entry, rdram, ctx, {node, 1});
            // The last word of the node's record holds its part groups; a node sharing no bit with
            // the actor's mask is ignored.
            if (!(read_u32(rdram, record + 0x68) & mask)) continue;
            // Matrix i belongs to node entry i. Each is a 64-byte fixed-point matrix, converted to
            // floats before the corners are transformed.
            call(guMtxL2F, rdram, ctx, {matrix, nodes + 64 * static_cast<uint32_t>(i)});
            call(mtx_mul_points, rdram, ctx, {matrix, record, corners, 8});
            call(bounds3_from_points, rdram, ctx, {bounds, 8, corners});
            // The world bounds of the turned box are a coarse filter, sparing the face tests for
            // nodes away from the step.
            if (!boxes_overlap(rdram, bounds, box)) continue;
            // The result is ignored on purpose of the loop: a later node may be hit sooner, and
            // the fraction in the request decides between them.
            call_stacked(coll_box_faces_hit, rdram, ctx, {mr, box, a, pos, corners, record, static_cast<uint32_t>(i)});
        }
        call(res_release, rdram, ctx, {0, model});
    } else {
        const uint32_t res = call_stacked(res_get, rdram, ctx, {0, read_u32(rdram, a + 0xC4), read_u32(rdram, a + 0xD0),
                                                                0, 0, 0, k_anim_table_label, 1});
        if (res != 0) {
            call(box_corners_from_bounds, rdram, ctx, {call(blk_entry, rdram, ctx, {read_u32(rdram, res), 0}), corners});
            // These bounds are in the actor's own space and need its matrix; the corners are
            // transformed in place. The box at 0xDC used below is already in world space.
            call(mtx_mul_points, rdram, ctx, {a + 0x78, corners, corners, 8});
            call(res_release, rdram, ctx, {0, res});
        } else {
            call(box_corners_from_bounds, rdram, ctx, {a + 0xDC, corners});
        }
        // No node stands behind this box, hence the null record, which skips the box copy, and the
        // index 0xFFFFFFFF.
        call_stacked(coll_box_faces_hit, rdram, ctx, {mr, box, a, pos, corners, 0, 0xFFFFFFFF});
    }
    kalvo::close_frame(ctx, 0xD0);
}

// coll_hook_actor_models 0x0027BC94  a0=move_request
void coll_hook_actor_models(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t mr = reg(ctx, 0);
    const uint32_t m = read_u32(rdram, mr + r::mover), cls = read_u32(rdram, mr + r::coll_class);
    const uint8_t response = read_u8(rdram, cls + coll_class::actor_response);
    if (response == 0 || !(read_u32(rdram, cls + coll_class::flags) & 0x8000000)) return;
    // The frame holds the box, one float for t and 512 hits of 8 bytes, 0x1030 bytes in all. The
    // list is capped at 128 actors, so the hits cannot overflow it.
    const uint32_t sp = kalvo::open_frame(ctx, 0x30 + 8 * max_hits);
    const uint32_t box = sp + 0x10, t_out = sp + 0x28, hits = sp + 0x30;
    const Vec3 x = read_vec(rdram, m + mover::position), target = read_vec(rdram, mr + r::target);
    // The box spans the mover's position and target without any radius: on this path the mover is
    // a point.
    write_vec(rdram, box, {target.x < x.x ? target.x : x.x, target.y < x.y ? target.y : x.y, target.z < x.z ? target.z : x.z});
    write_vec(rdram, box + 12, {target.x > x.x ? target.x : x.x, target.y > x.y ? target.y : x.y, target.z > x.z ? target.z : x.z});
    const uint32_t q = read_u32(rdram, current_query);
    // An object passes through the actor that launched it when its definition says so.
    const uint32_t source = read_u8(rdram, m) == mover::type_object ? read_u32(rdram, m + 0x108) : 0;
    uint32_t n = 0;
    const int32_t count = list_count(rdram, second_count, second_capacity);
    for (int32_t i = 0; i < count && n < max_hits; ++i) {
        const uint32_t e = read_u32(rdram, second_list + 4 * static_cast<uint32_t>(i));
        // With response 7, the actor already in the query is not tested again.
        if (e == m || (response == 7 && e == read_u32(rdram, q + query::hit))) continue;
        // The definition pointer is followed only after the source has matched, and the source is
        // nonzero only for objects.
        if (source != 0 && e == source && (read_u32(rdram, read_u32(rdram, m + 0xF8)) & 0x40)) continue;
        if (!boxes_overlap(rdram, e + 0xDC, box)) continue;
        if (call(coll_segment_box_t, rdram, ctx, {mr, e + 0xDC, t_out}) == 0) continue;
        write_u32(rdram, hits + 8 * n, e);
        // The entry fraction is copied as raw bits, giving the {actor, t} pairs the sort callbacks
        // expect.
        write_u32(rdram, hits + 8 * n + 4, read_u32(rdram, t_out));
        ++n;
    }
    // The last two arguments are the game addresses of coll_sort_cmp_b and coll_sort_swap_b and
    // must stay equal to theirs.
    call_stacked(util_qsort, rdram, ctx, {hits, n, 8, 0x0027C094, 0x0027C058});
    for (uint32_t i = 0; i < n; ++i) {
        // The fraction can shrink with each actor tested. Hits are in ascending t, so the first
        // box entered no sooner than the fraction ends the loop: with entries 0.2, 0.35 and 0.6
        // and a fraction now 0.4, the third is never tested.
        if (!(read_f32(rdram, mr + r::fraction) > read_f32(rdram, hits + 8 * i + 4))) break;
        call(coll_actor_model, rdram, ctx, {mr, read_u32(rdram, hits + 8 * i), m + mover::position, box});
    }
    kalvo::close_frame(ctx, 0x30 + 8 * max_hits);
}

// box_corners_from_bounds 0x0027BF94  a0=bounds {min, max} a1=8 corners: bottom
// face (xmin zmin, xmax zmin, xmax zmax, xmin zmax), then the top face alike
void box_corners_from_bounds(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t b = reg(ctx, 0), out = reg(ctx, 1);
    // Both bounds are read before any corner is written, so the output may overlap the input.
    const Vec3 lo = read_vec(rdram, b), hi = read_vec(rdram, b + 12);
    const float xs[4] = {lo.x, hi.x, hi.x, lo.x}, zs[4] = {lo.z, lo.z, hi.z, hi.z};
    // The low two bits choose the plan corner and the upper half the top face: i = 6 gives column
    // 2, so (xmax, ymax, zmax).
    for (uint32_t i = 0; i < 8; ++i) write_vec(rdram, out + 12 * i, {xs[i % 4], i < 4 ? lo.y : hi.y, zs[i % 4]});
}

// coll_sort_swap_b 0x0027C058  a0, a1=8-byte hits: exchanged
void coll_sort_swap_b(uint8_t* rdram, kalvo_context* ctx) { swap_sort_entries(rdram, reg(ctx, 0), reg(ctx, 1)); }

// coll_sort_cmp_b 0x0027C094  a0, a1=8-byte hits {actor, t} -> v0=-1 when a1's t is greater, else 1
void coll_sort_cmp_b(uint8_t* rdram, kalvo_context* ctx) {
    // Tied hits give 1 whichever comes first, so the order among actors entered at the same t
    // carries no meaning.
    kalvo::set_result_s32(ctx, compare_sort_entries(rdram, reg(ctx, 0), reg(ctx, 1)));
}

}  // namespace game

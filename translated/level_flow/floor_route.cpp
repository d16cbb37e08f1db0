// The route search over the floor triangles. An actor heading for a goal on the
// ground asks each frame for the point to steer to: the goal itself when it is
// near, else the centre of the triangle two steps ahead on a route found by a
// depth-first search from the goal's triangle back to the actor's, across the
// edges the collision code lets the actor pass. The search visits the neighbour
// nearest to the actor first, prunes branches longer than the best route found,
// and stays inside a box around the actor, a budget of 200 entries and the
// console stack's floor. A route may be kept in the behaviour record, so later
// frames only compare triangle addresses until the actor reaches its end.
#include <bit>
#include <utility>

#include "actors/actor_record.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "level_flow/level_flow.h"
#include "world/collision/collision.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u32;
using kalvo::write_u8;
using kernel::arg;
using kernel::call;
using namespace collision;
namespace bh = behaviour;

// The search record (on floor_route_next_point's frame) and the word that
// points at it while the search runs.
constexpr uint32_t search_pointer = 0x800EA890;
constexpr uint32_t frame_size = 0xDA0;
constexpr uint32_t record_at = 0x10;
constexpr uint32_t s_actor_tri = 0x000, s_actor_position = 0x004, s_goal_tri = 0x010, s_goal = 0x014;
constexpr uint32_t s_box = 0x020;  // min x, min z, max x, max z
constexpr uint32_t s_entries = 0x030, s_next_free = 0xCB0, s_count = 0xCB4, s_best = 0xCB8, s_mover = 0xCBC;
constexpr int32_t entry_budget = 200;
// The mover record that the edge test reads: the actor, the crossing-flags word, the goal.
constexpr uint32_t m_actor = 0x00, m_crossing = 0x04, m_goal = 0x4C;

// floor_route_entry (16 bytes).
constexpr uint32_t entry_size = 16;
constexpr uint32_t e_tri = 0x0, e_parent = 0x4, e_depth = 0x8, e_length = 0xC;

// Each level of the search's recursion opens this frame on the console stack; a
// level whose stack pointer on entry lies below the floor does nothing.
constexpr uint32_t expand_frame = 0x30;
constexpr uint32_t stack_floor = 0x800F83B0;

constexpr uint16_t search_mark = 0x8000;
constexpr uint32_t k_box_half_size = 0x800AA00C;
constexpr uint32_t route_tag = 0x800AA000;
constexpr uint32_t route_alloc_flags = 3;

// The stored route: its handle, then three bytes.
constexpr uint32_t r_current = 0x104, r_target = 0x105, r_count = 0x106;

float f0_call(kalvo_func f, uint8_t* rdram, kalvo_context* ctx, std::initializer_list<uint32_t> args) {
    call(f, rdram, ctx, args);
    return ctx->f0.fl;
}

bool vertex_in_box(uint8_t* rdram, uint32_t box, uint32_t v) {
    const float x = read_f32(rdram, v), z = read_f32(rdram, v + 8);
    return read_f32(rdram, box) <= x && x <= read_f32(rdram, box + 8) && read_f32(rdram, box + 4) <= z &&
           z <= read_f32(rdram, box + 12);
}

struct Candidate {
    uint32_t tri;
    float key;
};

void swap_if_greater(Candidate& x, Candidate& y) {
    if (x.key > y.key) std::swap(x, y);
}

// Follows the route kept in the behaviour record: v0 1 with the next route point
// in `out`, or 0 once the actor stands on the route's last triangle (the route
// is freed then).
void follow_route(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, uint32_t out) {
    const uint32_t handle = read_u32(rdram, b + bh::route);
    const uint32_t data = read_u32(rdram, handle);
    const uint32_t here = read_u32(rdram, a + actor::floor_tri);
    const uint32_t count = read_u8(rdram, b + r_count);
    if (here != read_u32(rdram, data + entry_size * read_u8(rdram, b + r_current) + e_tri)) {
        for (uint32_t k = 0; k < count; ++k) {
            if (read_u32(rdram, data + entry_size * k + e_tri) != here) continue;
            write_u8(rdram, b + r_current, static_cast<uint8_t>(k));
            write_u8(rdram, b + r_target, static_cast<uint8_t>(k + 2 < count - 1 ? k + 2 : count - 1));
        }
    }
    const uint32_t target = read_u8(rdram, b + r_target);
    if (read_u8(rdram, b + r_current) == target) {
        call(heap_free, rdram, ctx, {0, handle});
        write_u32(rdram, b + bh::route, 0);
        return kalvo::set_result_u32(ctx, 0);
    }
    call(floor_tri_centroid, rdram, ctx, {read_u32(rdram, data + entry_size * target + e_tri), out});
    kalvo::set_result_u32(ctx, 1);
}

// Copies the chain from the best entry up to the goal's into a new stored route.
// A failed allocation leaves no route; the caller's answer stands.
void keep_route(uint8_t* rdram, kalvo_context* ctx, uint32_t b, uint32_t best) {
    uint32_t length = 0;
    for (uint32_t e = best; e != 0 && length < entry_budget; e = read_u32(rdram, e + e_parent)) ++length;
    if (read_u32(rdram, b + bh::route) != 0) call(heap_free, rdram, ctx, {0, read_u32(rdram, b + bh::route)});
    const uint32_t handle =
        call(heap_alloc_tagged, rdram, ctx, {0, length * entry_size, route_alloc_flags, route_tag});
    write_u32(rdram, b + bh::route, handle);
    write_u8(rdram, b + r_current, 0);
    write_u8(rdram, b + r_count, static_cast<uint8_t>(length));
    write_u8(rdram, b + r_target, length < 2 ? 1 : 2);
    if (handle == 0) return;
    const uint32_t data = read_u32(rdram, handle);
    uint32_t e = best;
    for (uint32_t i = 0; i < length; ++i, e = read_u32(rdram, e + e_parent))
        copy_words(rdram, data + entry_size * i, e, entry_size / 4);
}

// One level of the search below its stack test, with a frame word for the
// neighbour centres (see floor_route_expand).
void expand(uint8_t* rdram, kalvo_context* ctx, uint32_t parent, uint32_t t, uint32_t centre) {
    const uint32_t s = read_u32(rdram, search_pointer);
    const int32_t count = read_s32(rdram, s + s_count);
    if (count >= entry_budget) return;
    bool inside = false;
    for (uint32_t i = 0; i < 3 && !inside; ++i) inside = vertex_in_box(rdram, s + s_box, tri_vertex(rdram, t, i));
    if (!inside) return;

    const uint32_t best = read_u32(rdram, s + s_best);
    float length = 0.0f;
    int32_t depth = 0;
    if (parent != 0) {
        length = read_f32(rdram, parent + e_length) +
                 f0_call(tri_centroid_distance, rdram, ctx, {read_u32(rdram, parent + e_tri), t});
        depth = read_s32(rdram, parent + e_depth) + 1;
        if (best != 0 && !(length < read_f32(rdram, best + e_length))) return;
    }
    const uint32_t e = read_u32(rdram, s + s_next_free);
    write_u32(rdram, s + s_next_free, e + entry_size);
    write_u32(rdram, s + s_count, static_cast<uint32_t>(count + 1));
    write_u32(rdram, e + e_tri, t);
    write_u32(rdram, e + e_parent, parent);
    write_u32(rdram, e + e_depth, static_cast<uint32_t>(depth));
    write_f32(rdram, e + e_length, length);
    if (t == read_u32(rdram, s + s_actor_tri)) {
        if (best == 0 || read_f32(rdram, best + e_length) > length) write_u32(rdram, s + s_best, e);
        return;
    }

    kalvo::write_u16(rdram, t + tri::flags, tri_flags(rdram, t) | search_mark);
    const Vec3 actor = read_vec(rdram, s + s_actor_position);
    Candidate found[3];
    uint32_t n_found = 0;
    for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t n = read_u32(rdram, t + tri::neighbours + 4 * k);
        if (n == 0 || (tri_flags(rdram, n) & search_mark)) continue;
        uint32_t back = 3;
        for (uint32_t j = 0; j < 3 && back == 3; ++j)
            if (read_u32(rdram, n + tri::neighbours + 4 * j) == t) back = j;
        if (back == 3) continue;
        call(floor_tri_centroid, rdram, ctx, {n, centre});
        if (call(coll_edge_passable, rdram, ctx, {s + s_mover, n, back, centre}) == 0) continue;
        const Vec3 c = read_vec(rdram, centre);
        const float dx = c.x - actor.x, dy = 0.0f - actor.y, dz = c.z - actor.z;
        found[n_found++] = {n, dx * dx + dy * dy + dz * dz};
    }
    // The order the game's compare-and-swap steps give: with two candidates the
    // first leads only on a strictly smaller key; three are bubbled, equal keys
    // keeping their edge order.
    if (n_found == 2 && !(found[0].key < found[1].key)) std::swap(found[0], found[1]);
    if (n_found == 3) {
        swap_if_greater(found[0], found[1]);
        swap_if_greater(found[1], found[2]);
        swap_if_greater(found[0], found[1]);
    }
    for (uint32_t i = 0; i < n_found; ++i) call(floor_route_expand, rdram, ctx, {e, found[i].tri});
}

}  // namespace

// floor_route_expand 0x00283240  a0=parent entry (0 for the goal) a1=triangle
// One step of the search on the record that 0x800EA890 points at: the triangle
// gets an entry, and unless it is the actor's it is marked and its passable,
// unmarked neighbours are searched nearest to the actor first.
void floor_route_expand(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t parent = arg(ctx, 0), t = arg(ctx, 1);
    if (U32(ctx->r29) < stack_floor) return;
    const uint32_t sp = kalvo::open_frame(ctx, expand_frame);
    expand(rdram, ctx, parent, t, sp + 0x10);
    kalvo::close_frame(ctx, expand_frame);
}

// floor_route_next_point 0x00283860  a0=actor a1-a3=goal x, y, z (float bits)
// sp+0x10=goal triangle sp+0x14=address of the crossing-flags word sp+0x18=output
// point sp+0x1C=non-zero keeps the route found
// -> v0=1 with the point to steer to in the output; 0 when no route was found
// (the output holds the goal) or a kept route has just been used up (output untouched)
void floor_route_next_point(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = a + actor::behaviour;
    const Vec3 goal{std::bit_cast<float>(arg(ctx, 1)), std::bit_cast<float>(arg(ctx, 2)),
                    std::bit_cast<float>(arg(ctx, 3))};
    const uint32_t goal_tri = kalvo::arg_u32(rdram, ctx, 4), crossing = kalvo::arg_u32(rdram, ctx, 5);
    const uint32_t out = kalvo::arg_u32(rdram, ctx, 6);
    const bool keep = kalvo::arg_u32(rdram, ctx, 7) != 0;
    if (read_u32(rdram, b + bh::route) != 0) return follow_route(rdram, ctx, a, b, out);

    write_vec(rdram, out, goal);
    const uint32_t here = read_u32(rdram, a + actor::floor_tri);
    if (read_u32(rdram, a + actor::standing_on) != 0 || here == 0 || goal_tri == 0 || here == goal_tri)
        return kalvo::set_result_u32(ctx, 1);

    const uint32_t sp = kalvo::open_frame(ctx, frame_size);
    const uint32_t s = sp + record_at;
    write_u32(rdram, search_pointer, s);
    const Vec3 pos = read_vec(rdram, a + actor::position);
    write_u32(rdram, s + s_actor_tri, here);
    write_vec(rdram, s + s_actor_position, pos);
    write_u32(rdram, s + s_goal_tri, goal_tri);
    write_vec(rdram, s + s_goal, goal);
    const float m = read_f32(rdram, k_box_half_size);
    write_f32(rdram, s + s_box, pos.x - m);
    write_f32(rdram, s + s_box + 4, pos.z - m);
    write_f32(rdram, s + s_box + 8, pos.x + m);
    write_f32(rdram, s + s_box + 12, pos.z + m);
    for (uint32_t i = 0; i < 3; ++i) call(rect_extend_xz, rdram, ctx, {s + s_box, 1, tri_vertex(rdram, here, i)});
    write_u32(rdram, s + s_next_free, s + s_entries);
    write_u32(rdram, s + s_count, 0);
    write_u32(rdram, s + s_best, 0);
    write_u32(rdram, s + s_mover + m_actor, a);
    write_u32(rdram, s + s_mover + m_crossing, crossing);
    write_vec(rdram, s + s_mover + m_goal, goal);

    call(floor_route_expand, rdram, ctx, {0, goal_tri});
    call(tri_flood_clear_8000, rdram, ctx, {goal_tri});

    const uint32_t best = read_u32(rdram, s + s_best);
    uint32_t result = 1;
    if (best == 0) {
        result = 0;
    } else if (read_s32(rdram, best + e_depth) >= 3) {
        const uint32_t parent = read_u32(rdram, best + e_parent);
        const uint32_t ahead = read_u32(rdram, parent + e_parent) != 0 ? read_u32(rdram, parent + e_parent) : parent;
        call(floor_tri_centroid, rdram, ctx, {read_u32(rdram, ahead + e_tri), out});
        if (keep) keep_route(rdram, ctx, b, best);
    }
    kalvo::close_frame(ctx, frame_size);
    kalvo::set_result_u32(ctx, result);
}

}  // namespace game

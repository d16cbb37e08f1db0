// The two hooks that test a step against the level's triangle graph. The path
// hook follows the step from the mover's floor triangle across the triangles it
// passes and answers the nearest of the floor, the upper plane, the level
// height and the exit edge in each; it keeps the mover's floor triangle up to
// date as it goes. The radius hook gives a mover its body: every blocking edge
// near the swept step becomes a wall moved out by the radius, and each end of
// such an edge a cylinder of that radius.
#include "characters/characters.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "sdk/sdk.h"
#include "world/collision/collision.h"
#include "world/collision/move.h"
#include "world/world.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s8;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u32;
using kalvo::write_u8;
using kernel::call;
using kernel::call_stacked;
using namespace collision;
namespace r = move_request;
namespace w = region_walk;

// These constants are addresses in the game's data, not values. A *_none entry is the fraction a
// test keeps when it does not apply, a *_early entry replaces a fraction that lies before the
// current triangle. The two level normals are vectors of three floats, 12 bytes apart, and are
// passed on by address.
constexpr uint32_t k_edge_u_bound = 0x800A9E50;
constexpr uint32_t k_radius_factor = 0x800A9E54;
constexpr uint32_t k_level_normal_above = 0x800A9E58;
constexpr uint32_t k_level_normal_below = 0x800A9E64;
constexpr uint32_t k_first_lower_bound = 0x800A9E70;
constexpr uint32_t k_floor_none = 0x800A9E74;
constexpr uint32_t k_floor_early = 0x800A9E78;
constexpr uint32_t k_upper_none = 0x800A9E7C;
constexpr uint32_t k_upper_raise = 0x800A9E80;
constexpr uint32_t k_upper_early = 0x800A9E84;
constexpr uint32_t k_level_none = 0x800A9E88;
constexpr uint32_t k_level_early = 0x800A9E8C;
constexpr int max_crossings = 100;
// The console's main thread stops the radius walk where its stack would run
// into the data below it; the walk also stops this many levels deep, so a
// caller on a deeper stack cannot exhaust the host's.
constexpr uint32_t stack_floor = 0x800F83B0;
// The bytes coll_region_walk opens per level. The depth limit is measured in this unit, so the
// frame size and the limit must change together.
constexpr uint32_t walk_frame = 0x30;
constexpr uint32_t max_walk_depth = 1024;

float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 minus(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
// Exact comparison, with no tolerance. It recognises an earlier contact because the same vertices
// give the same floats again.
bool same(Vec3 a, Vec3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
// The plan normal of edge i, pointing out of a triangle wound as the level's are.
Vec3 edge_normal(Vec3 a, Vec3 b) { return {b.z - a.z, 0.0f, a.x - b.x}; }

// func_00277AA8 with its stack words: one-sided, response type, friction, allow behind.
bool plane_response(uint8_t* rdram, kalvo_context* ctx, uint32_t mr, uint32_t normal, uint32_t point, bool one_sided,
                    int32_t type, uint32_t friction) {
    return call_stacked(func_00277AA8, rdram, ctx,
                        {mr, normal, point, one_sided ? 1u : 0u, static_cast<uint32_t>(type), friction, 1}) != 0;
}
// The out-pointers of a hit: position and triangle to the query, the two words cleared.
void report(uint8_t* rdram, uint32_t mr, uint32_t position, uint32_t tri_word) {
    // The query receives addresses, not copies, so the words pointed to must still hold the hit
    // when the request is read. The loop below clears out_word_a, so a caller that wants it set
    // writes it after this call.
    write_u32(rdram, mr + r::out_position, position);
    write_u32(rdram, mr + r::out_tri, tri_word);
    for (uint32_t at = r::out_word_a; at <= r::word_b; at += 4) write_u32(rdram, mr + at, 0);
}
void report_plane(uint8_t* rdram, uint32_t mr, uint32_t q, uint32_t kind) {
    report(rdram, mr, q + query::plane_position, q + query::plane_tri);
    write_u32(rdram, mr + r::out_word_a, q + query::plane_kind);
    write_u32(rdram, mr + r::word_a, kind);
}
}  // namespace

// coll_hook_region_path 0x0027C8E8  a0=move_request
void coll_hook_region_path(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t mr = reg(ctx, 0);
    const uint32_t m = read_u32(rdram, mr + r::mover), cls = read_u32(rdram, mr + r::coll_class);
    const uint32_t flags = read_u32(rdram, cls + coll_class::flags);
    // A class whose wall response is 0 skips the whole hook, floor and level tests included. A
    // mover without a floor triangle has no place to start from.
    if ((flags & 0x200000) || read_u32(rdram, m + mover::floor_tri) == 0 ||
        read_s8(rdram, cls + coll_class::wall_response) == 0)
        return;
    const uint32_t q = read_u32(rdram, current_query);
    const int32_t floor_type = read_s8(rdram, cls + coll_class::floor_response);
    const int32_t wall_type = read_s8(rdram, cls + coll_class::wall_response);
    const bool grounded = read_u32(rdram, mr + r::grounded) != 0;
    // The called functions take guest addresses, so these four vectors live on the guest stack.
    // The last one ends at 0x34 + 12 = 0x40, the full frame. From here on the loop must be left by
    // break, never by return, or the frame stays open.
    const uint32_t sp = kalvo::open_frame(ctx, 0x40);
    const uint32_t floor_n = sp + 0x10, upper_n = sp + 0x1C, upper_q = sp + 0x28, level_p = sp + 0x34;
    // The fraction at which the step entered the current triangle. It starts from game data and
    // becomes the exit fraction of each triangle left behind.
    float lower = read_f32(rdram, k_first_lower_bound);

    for (int crossings = 0;;) {
        // The triangle changes from pass to pass, but fractions are still measured from the
        // mover's position and not from the last edge. Leaving one triangle at 0.3 and the next at
        // 0.7 therefore refers to the same whole step.
        const uint32_t c = read_u32(rdram, m + mover::floor_tri);
        const Vec3 x = read_vec(rdram, m + mover::position), step = read_vec(rdram, mr + r::step);
        const uint32_t v0 = tri_vertex(rdram, c, 0);
        const uint16_t cf = tri_flags(rdram, c);

        float f = read_f32(rdram, k_floor_none);
        int32_t stick = floor_type;
        if (read_u32(rdram, mr + r::start_surface_4000)) stick = static_cast<int32_t>(call(coll_stick_to_floor, rdram, ctx, {mr, c}));
        // A grounded mover skips the floor plane, yet still gets the upper plane, level and edge
        // tests below.
        if (!grounded && stick != 0) {
            call(tri_normal, rdram, ctx, {floor_n, c});
            const Vec3 n = read_vec(rdram, floor_n);
            const float d = dot(n, step);
            if (d < 0.0f) {
                // Only a step against the normal gets here, so d is not zero. With a flat floor at
                // height 0, normal (0, 1, 0), mover at height 2 and step.y = -4, this gives -2 /
                // -4 = 0.5.
                f = dot(n, minus(read_vec(rdram, v0), x)) / d;
                // The plane was met before the step entered this triangle, where this floor does
                // not apply, so the fraction is replaced.
                if (f < lower) f = read_f32(rdram, k_floor_early);
            }
        }
        float u = read_f32(rdram, k_upper_none);
        if (floor_type != 0 && (cf & 0x40)) {
            call(tri_upper_normal, rdram, ctx, {upper_n, c});
            const Vec3 n = read_vec(rdram, upper_n);
            const float d = dot(n, step);
            if (d < 0.0f) {
                // The vertex holds a second height at +0xC that shares its x and z with the floor
                // corner; the upper plane passes through it.
                Vec3 p{read_f32(rdram, v0), read_f32(rdram, v0 + 0xC), read_f32(rdram, v0 + 8)};
                if (flags & 0x80000) {
                    call(actor_height, rdram, ctx, {m});
                    // The height comes back in f0 and must be read before another call replaces
                    // it. Lowering the plane lets the mover's position stand for its top: an upper
                    // height of 100 and an actor height of 30 give a plane at 70.
                    p.y -= ctx->f0.fl;
                    if (flags & 0x100) p.y += read_f32(rdram, k_upper_raise);
                }
                write_vec(rdram, upper_q, p);
                u = dot(n, minus(p, x)) / d;
                if (u < lower) u = read_f32(rdram, k_upper_early);
            }
        }
        float l = read_f32(rdram, k_level_none);
        const uint32_t surf = surface_of(rdram, ctx, c);
        float level = 0.0f;
        // The level is tested only while the query holds no crossing yet. A zero step.y is
        // excluded because it is the divisor below; either direction counts, so from height 10
        // with step.y = -5 a level at 8 gives 0.4.
        if ((cf & tri::has_level) && (flags & 0x8) && read_u32(rdram, q + query::crossing) == 0 && surf != 0 &&
            step.y != 0.0f) {
            level = read_f32(rdram, surf + surface::level_height);
            l = (level - x.y) / step.y;
            if (l < lower) l = read_f32(rdram, k_level_early);
        }

        // The edge through which the step leaves the triangle first.
        float e = read_f32(rdram, mr + r::fraction);
        // Stays -1 when no edge is reached before the request's current fraction, which means the
        // step ends inside this triangle.
        int exit = -1;
        Vec3 exit_n{};
        // For kind 1 prev_contact holds a plane's normal. An edge with exactly that normal is
        // passed over, so the plane just answered does not stop the mover again.
        const bool prev_plane = read_u32(rdram, mr + r::prev_kind) == 1;
        const Vec3 prev = read_vec(rdram, mr + r::prev_contact);
        for (uint32_t i = 0; i < 3; ++i) {
            const Vec3 a = read_vec(rdram, tri_vertex(rdram, c, i)), b = read_vec(rdram, tri_vertex(rdram, c, (i + 1) % 3));
            const Vec3 n = edge_normal(a, b);
            const float d = dot(n, step);
            // Only an edge whose normal the step moves against can be the exit; this also keeps
            // zero out of the division.
            if (!(d < 0.0f)) continue;
            const float t = dot(n, minus(a, x)) / d;
            // The comparison is strict, so on a tie the lower-numbered edge wins. There is no
            // lower limit: a mover already past an edge gets a negative t, which is still taken.
            if (t < e && !(prev_plane && same(prev, n))) e = t, exit = static_cast<int>(i), exit_n = n;
        }

        // Level, floor and upper plane are tried in this order, and each must lie no farther than
        // the exit edge. The request's fraction is read again before each one, so an answer that
        // shortened the step rules out planes beyond it.
        if (l <= e && l < read_f32(rdram, mr + r::fraction)) {
            write_vec(rdram, level_p, {0.0f, level, 0.0f});
            // The normal is picked by the side the mover starts on; starting exactly at the level
            // counts as above.
            const uint32_t normal = x.y >= level ? k_level_normal_above : k_level_normal_below;
            if (plane_response(rdram, ctx, mr, normal, level_p, true, 7, 0)) {
                report(rdram, mr, q + query::crossing_position, q + query::crossing);
                write_u32(rdram, mr + r::out_word_a, q + query::crossing_kind);
                write_u32(rdram, mr + r::word_a, (read_u32(rdram, surf + surface::flags) & 0x400000) ? 8 : 2);
            }
        }
        if (f <= e && f < read_f32(rdram, mr + r::fraction)) {
            // Friction is dropped to 0 when floor_wall_faces answers nonzero for this triangle;
            // otherwise the class decides.
            const uint32_t friction = call(floor_wall_faces, rdram, ctx, {c}) != 0 ? 0 : read_u32(rdram, cls + coll_class::friction);
            if (plane_response(rdram, ctx, mr, floor_n, v0, false, floor_type, friction)) {
                report_plane(rdram, mr, q, 1);
                // With this flag the first accepted floor or upper plane ends the walk. An
                // accepted level crossing does not.
                if (flags & 0x4000000) break;
            }
        }
        if (u <= e && u < read_f32(rdram, mr + r::fraction)) {
            if (plane_response(rdram, ctx, mr, upper_n, upper_q, false, wall_type, 0)) {
                report_plane(rdram, mr, q, 2);
                if (flags & 0x4000000) break;
            }
        }
        // Either something was answered at or before the edge, or there is no edge to leave by. In
        // both cases the floor triangle stays the current one.
        if (read_f32(rdram, mr + r::fraction) <= e || exit < 0) break;

        const Vec3 target = read_vec(rdram, mr + r::target);
        const uint32_t p = level_p;
        // The point on the exit edge: from x = 0 to a target of 10 with e = 0.3 it is 3. The
        // buffer of the level point is free again, since its answer has already been made.
        write_vec(rdram, p, {x.x + (target.x - x.x) * e, x.y + (target.y - x.y) * e, x.z + (target.z - x.z) * e});
        const uint32_t next = call(coll_edge_passable, rdram, ctx, {mr, c, static_cast<uint32_t>(exit), p});
        // An airborne mover walks on into the next triangle; a grounded one is
        // stopped at the edge, so its floor triangle changes exactly there.
        if (next != 0 && !grounded && !((flags & 0x1000) && (tri_flags(rdram, next) & tri::wall))) {
            // The next pass reads its triangle back from the mover, so this store is what moves
            // the walk on.
            write_u32(rdram, m + mover::floor_tri, next);
            // Bounds the loop should the triangles lead in a circle. On the hundredth crossing the
            // new floor triangle is already stored but is not tested itself.
            if (++crossings >= max_crossings) break;
            lower = e;
            continue;
        }
        write_vec(rdram, floor_n, exit_n);
        const uint32_t a = tri_vertex(rdram, c, static_cast<uint32_t>(exit));
        // A closed edge answers with the class's wall type and is reported as a wall. An open edge
        // answers with type 7, and only an accepted answer switches the floor triangle, with the
        // out-pointers cleared.
        if (plane_response(rdram, ctx, mr, floor_n, a, false, next == 0 ? wall_type : 7, 0)) {
            if (next == 0) {
                report(rdram, mr, q + query::wall_position, q + query::wall_tri);
                write_u32(rdram, q + query::wall_edge, static_cast<uint32_t>(exit));
            } else {
                write_u32(rdram, m + mover::floor_tri, next);
                report(rdram, mr, 0, 0);
            }
        }
        break;
    }
    kalvo::close_frame(ctx, 0x40);
}

// coll_hook_region_radius 0x0027C748  a0=move_request
void coll_hook_region_radius(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t mr = reg(ctx, 0);
    const uint32_t m = read_u32(rdram, mr + r::mover), cls = read_u32(rdram, mr + r::coll_class);
    const uint32_t flags = read_u32(rdram, cls + coll_class::flags);
    if (!(flags & 0x2) || read_s8(rdram, cls + coll_class::wall_response) == 0) return;
    call(actor_depth, rdram, ctx, {m});
    float radius = ctx->f0.fl;
    const uint32_t start = read_u32(rdram, m + mover::floor_tri);
    if (radius == 0.0f || start == 0) return;
    // An actor has a body only once it is posed this frame or is a character's.
    if (read_u8(rdram, m) == mover::type_actor && !(read_u32(rdram, m + 0xF4) & 0x18010000)) return;

    const uint32_t sp = kalvo::open_frame(ctx, 0xA0);
    const uint32_t rec = sp + 0x18;
    // The record lies in this frame and is reached through a global, so it is valid only until
    // close_frame below.
    write_u32(rdram, walk_record, rec);
    if (flags & 0x4) radius *= read_f32(rdram, k_radius_factor);
    write_u32(rdram, rec + w::move_request, mr);
    // The heights of the normal and offset point are zeroed once here; the walk fills in only x
    // and z.
    write_f32(rdram, rec + w::normal + 4, 0.0f);
    write_f32(rdram, rec + w::offset_point + 4, 0.0f);
    write_f32(rdram, rec + w::radius, radius);
    const Vec3 x = read_vec(rdram, m + mover::position), t = read_vec(rdram, mr + r::target);
    // The plan bounds of the step, grown by the radius, in the order xmin, zmin, xmax, zmax. A
    // step from x = 10 to x = 4 with radius 2 gives 2 to 12.
    write_f32(rdram, rec + w::box + 0x0, (t.x < x.x ? t.x : x.x) - radius);
    write_f32(rdram, rec + w::box + 0x4, (t.z < x.z ? t.z : x.z) - radius);
    write_f32(rdram, rec + w::box + 0x8, (t.x > x.x ? t.x : x.x) + radius);
    write_f32(rdram, rec + w::box + 0xC, (t.z > x.z ? t.z : x.z) + radius);
    call(coll_region_walk, rdram, ctx, {start});
    // Must follow the walk: a mark of 0x8000 left behind would make the next walk pass over that
    // triangle.
    call(tri_flood_clear_8000, rdram, ctx, {start});
    kalvo::close_frame(ctx, 0xA0);
}

// coll_region_walk 0x0027C0B8  a0=tri; the walk record's address at 0x800EA220
// Floods the triangles around the step depth first, each at most once (flag
// 0x8000), and answers every blocking edge the step moves towards.
void coll_region_walk(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t t = reg(ctx, 0);
    const uint32_t rec = read_u32(rdram, walk_record);
    const uint32_t sp_in = static_cast<uint32_t>(ctx->r29);
    // The distance below the record grows by 0x30 per level, so the limit is 1024 * 0x30 = 0xC000
    // bytes. The subtraction is unsigned: a stack pointer above the record wraps to a huge value
    // and also stops the walk. This return comes before the frame is opened.
    if (sp_in < stack_floor || rec - sp_in > max_walk_depth * walk_frame) return;
    const uint32_t sp = kalvo::open_frame(ctx, walk_frame);
    // One byte per corner of this triangle. It is local to the level, so a corner shared with
    // another triangle may be tested again there.
    const uint32_t tested = sp + 0x10;
    const uint32_t mr = read_u32(rdram, rec + w::move_request);
    const uint32_t m = read_u32(rdram, mr + r::mover), cls = read_u32(rdram, mr + r::coll_class);
    const uint32_t flags = read_u32(rdram, cls + coll_class::flags);
    const int32_t wall_type = read_s8(rdram, cls + coll_class::wall_response);
    const uint32_t q = read_u32(rdram, current_query);
    // Set before any recursion, so that a neighbour cannot lead back into this triangle.
    kalvo::write_u16(rdram, t + tri::flags, tri_flags(rdram, t) | 0x8000);
    for (uint32_t i = 0; i < 3; ++i) write_u8(rdram, tested + i, 0);

    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t n = read_u32(rdram, t + tri::neighbours + 4 * i);
        uint32_t across = 0;
        if (n != 0) {
            // The edge is skipped entirely, so it is not tested as a wall from this side either.
            if (tri_flags(rdram, n) & 0x8000) continue;
            if (!(tri_flags(rdram, t) & 0x20)) {
                across = call(coll_edge_passable, rdram, ctx, {mr, t, i, m + mover::position});
            } else {
                bool back = false;
                // A triangle with flag 0x20 does not ask coll_edge_passable. The neighbour must
                // link back to it; a one-way link is neither walked nor treated as a wall.
                for (uint32_t k = 0; k < 3; ++k) back = back || read_u32(rdram, n + tri::neighbours + 4 * k) == t;
                if (!back) continue;
                across = n;
            }
        }
        // All levels share one record, and a deeper walk overwrites these fields. They are
        // therefore written anew for each edge, and nothing is read back from them after the
        // recursion.
        write_u32(rdram, rec + w::across, across);
        const uint32_t j = (i + 1) % 3;
        const uint32_t va = tri_vertex(rdram, t, i), vb = tri_vertex(rdram, t, j);
        write_u32(rdram, rec + w::vertex_a, va);
        write_u32(rdram, rec + w::vertex_b, vb);
        const Vec3 a = read_vec(rdram, va), b = read_vec(rdram, vb);
        const float xmin = read_f32(rdram, rec + w::box), zmin = read_f32(rdram, rec + w::box + 4);
        const float xmax = read_f32(rdram, rec + w::box + 8), zmax = read_f32(rdram, rec + w::box + 0xC);
        // Drops an edge with both ends on or beyond the same side of the box: with xmax = 12, ends
        // at x = 12 and 15 are out. Coming before the recursion, this also keeps the flood near
        // the step.
        if ((a.x <= xmin && b.x <= xmin) || (a.x >= xmax && b.x >= xmax) || (a.z <= zmin && b.z <= zmin) ||
            (a.z >= zmax && b.z >= zmax))
            continue;
        if (across != 0) {
            call(coll_region_walk, rdram, ctx, {across});
            continue;
        }

        const Vec3 n_i = edge_normal(a, b);
        write_f32(rdram, rec + w::normal, n_i.x);
        write_f32(rdram, rec + w::normal + 8, n_i.z);
        const Vec3 x = read_vec(rdram, m + mover::position), step = read_vec(rdram, mr + r::step);
        // The mover must stand on the edge's line or on the side its normal points to, and move
        // against that normal. The height of the step plays no part, as the normal is flat.
        if (!(n_i.x * (x.x - a.x) + n_i.z * (x.z - a.z) >= 0.0f) || !(dot(n_i, step) < 0.0f)) continue;
        const float radius = read_f32(rdram, rec + w::radius);
        uint32_t hits = 0;
        for (uint32_t k : {i, j}) {
            // Neighbouring edges share a corner: if edge 0 has tested corners 0 and 1, edge 1
            // tests only corner 2. A corner's hit is thus credited to the edge that tested it
            // first.
            if (kalvo::read_u8(rdram, tested + k) != 0) continue;
            write_u8(rdram, tested + k, 1);
            hits |= call_stacked(coll_cylinder_response, rdram, ctx,
                                 {mr, tri_vertex(rdram, t, k), fbits(radius), 0, 0, 0, 1,
                                  static_cast<uint32_t>(wall_type), 0, 1});
        }
        const float len = call_float(sqrtf, rdram, ctx, n_i.x * n_i.x + n_i.z * n_i.z);
        if (len != 0.0f) {
            // The normal is as long as the edge in plan, so it is scaled to the radius. For an
            // edge from (0, 0) to (0, 4) in x and z, the normal is (4, 0); radius 2 gives s = 0.5
            // and moves the wall to x = 2.
            const float s = radius / len;
            const float ox = a.x + n_i.x * s, oz = a.z + n_i.z * s;
            write_f32(rdram, rec + w::offset_point, ox);
            write_f32(rdram, rec + w::offset_point + 8, oz);
            const Vec3 target = read_vec(rdram, mr + r::target);
            // Where the step's line meets the moved edge, 0 at a and 1 at b. In the same example,
            // step (-4, 0) and target (1, 1) give -4 / -16 = 0.25. The divisor equals the dot
            // product of normal and step, which was required to be negative above, so it is not
            // zero.
            const float edge_u = (step.x * (target.z - oz) - step.z * (target.x - ox)) /
                                 (step.x * (b.z - a.z) - step.z * (b.x - a.x));
            // The ends of the edge answer for themselves as cylinders.
            const bool prev_end = read_u32(rdram, mr + r::prev_kind) == 2 &&
                                  read_f32(rdram, mr + r::prev_radius) == radius &&
                                  (same(read_vec(rdram, mr + r::prev_contact), a) ||
                                   same(read_vec(rdram, mr + r::prev_contact), b));
            // An edge is also left out when the previous contact was a cylinder of this same
            // radius at one of its ends, so the mover can pass round that corner.
            if (edge_u >= 0.0f && edge_u <= read_f32(rdram, k_edge_u_bound) && !prev_end)
                hits |= plane_response(rdram, ctx, mr, rec + w::normal, rec + w::offset_point, false, wall_type, 0);
        }
        write_u32(rdram, rec + w::hits, hits);
        if (hits != 0) {
            // A later edge that hits overwrites this report, so the request names the last one
            // answered.
            report(rdram, mr, q + query::wall_position, q + query::wall_tri);
            write_u32(rdram, q + query::wall_edge, i);
            // Ends only this triangle's loop; the levels that called it go on with their own
            // edges.
            if (flags & 0x4000000) break;
        }
    }
    kalvo::close_frame(ctx, walk_frame);
}

}  // namespace game

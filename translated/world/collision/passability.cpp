// Whether a mover may cross an edge of the triangle it stands on, and onto
// which triangle. The level's triangle and surface flags mark terrain that
// movers need a permission to enter or to leave; the permission comes from the
// move's class flags or, where the flag is clear, from the mover's actor class.
// Walls are entered only by movers that climb, or by stepping down onto them.
// The route search of the actors' AI asks the same question while the probing
// word is set, which makes some rules stricter and others more lenient.
#include "characters/characters.h"
#include "kernel/calls.h"
#include "kernel/world.h"
#include "math/math.h"
#include "world/collision/collision.h"
#include "world/collision/move.h"
#include "world/world.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kernel::call;
using namespace collision;

constexpr uint32_t probing_word = 0x800AE4F8;
constexpr uint32_t world_word_500 = 0x800C42FC;
constexpr uint32_t k_wall_margin = 0x800A9DE4;
constexpr uint32_t k_heading_offset = 0x800A9DE8;
constexpr uint32_t k_heading_below = 0x800A9DEC;
constexpr uint32_t k_heading_above = 0x800A9DF0;
constexpr uint32_t k_step_height = 0x800A9DF4;

// The mover's permission: the class flag, or the class query when that is clear.
struct Permission {
    uint32_t flag;
    kalvo_func query;
};

struct Edge {
    uint8_t* rdram;
    kalvo_context* ctx;
    uint32_t mover, flags;

    bool granted(Permission p) const { return (flags & p.flag) != 0 || call(p.query, rdram, ctx, {mover}) != 0; }
    // Crossing from a side without the property to one with it needs `enter`,
    // the other way `leave`; sides that agree need nothing.
    bool pair(bool from, bool to, Permission enter, Permission leave) const {
        if (from == to) return true;
        return to ? granted(enter) : granted(leave);
    }
};

// A surface's words read as 0 where the triangle has no surface record.
uint32_t surface_u32(uint8_t* rdram, uint32_t s, uint32_t at) { return s != 0 ? read_u32(rdram, s + at) : 0; }
uint16_t surface_u16(uint8_t* rdram, uint32_t s, uint32_t at) { return s != 0 ? read_u16(rdram, s + at) : 0; }

bool links_back(uint8_t* rdram, uint32_t n, uint32_t t) {
    for (uint32_t i = 0; i < 3; ++i)
        if (read_u32(rdram, n + tri::neighbours + 4 * i) == t) return true;
    return false;
}

float vertex_y(uint8_t* rdram, uint32_t t, uint32_t i) { return read_f32(rdram, tri_vertex(rdram, t, i) + 4); }
float vertex_sum(uint8_t* rdram, uint32_t t) {
    return vertex_y(rdram, t, 0) + vertex_y(rdram, t, 1) + vertex_y(rdram, t, 2);
}
float highest_vertex(uint8_t* rdram, uint32_t t) {
    float h = vertex_y(rdram, t, 0);
    for (uint32_t i = 1; i < 3; ++i)
        if (vertex_y(rdram, t, i) > h) h = vertex_y(rdram, t, i);
    return h;
}
}  // namespace

// coll_edge_passable 0x002785F4  a0=move_request a1=tri a2=edge 0-2 a3=crossing point
// -> v0=the triangle the mover goes on to, or 0 when the edge is a wall for it
void coll_edge_passable(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t mr = reg(ctx, 0), t = reg(ctx, 1), edge = reg(ctx, 2) % 3, p = reg(ctx, 3);
    const uint32_t m = read_u32(rdram, mr + move_request::mover);
    const uint32_t flags = read_u32(rdram, read_u32(rdram, mr + move_request::coll_class) + coll_class::flags);
    const Edge e{rdram, ctx, m, flags};
    const Permission drop{0x4000, class_active_bflags_0002}, climb{0x2000, class_bflags_0001};
    const Vec3 at = read_vec(rdram, p);
    const bool probing = read_u32(rdram, probing_word) != 0;

    uint32_t n = read_u32(rdram, t + tri::neighbours + 4 * edge);
    if (n == 0) return kalvo::set_result_u32(ctx, 0);
    const uint16_t tf = tri_flags(rdram, t);
    // A one-way edge is left only by dropping, onto the floor below the point
    // where the triangle beyond does not reach.
    if ((tf & 0x20) && !links_back(rdram, n, t)) {
        if (!e.granted(drop)) return kalvo::set_result_u32(ctx, 0);
        if (call(tri_contains_xz, rdram, ctx, {n, fbits(at.x), fbits(at.z)}) == 0) {
            n = call(floor_find_below, rdram, ctx,
                     {t, fbits(at.x), fbits(read_f32(rdram, m + mover::position + 4)), fbits(at.z)});
            if (n == 0) return kalvo::set_result_u32(ctx, 0);
        }
    }
    const uint16_t nf = tri_flags(rdram, n);
    const uint32_t st = surface_of(rdram, ctx, t), sn = surface_of(rdram, ctx, n);

    if (probing && !(surface_u16(rdram, st, 0x54) & 0x8) && (surface_u16(rdram, sn, 0x54) & 0x8))
        return kalvo::set_result_u32(ctx, 0);
    if (!(flags & 0x10) && (nf & 0x6) == 0x2) return kalvo::set_result_u32(ctx, 0);
    if (!e.pair(tf & 0x1000, nf & 0x1000, {0x200, class_bflags_0200}, {0x400, class_bflags_0400}))
        return kalvo::set_result_u32(ctx, 0);
    if (read_u32(rdram, world_word_500) == 500 && !probing && (nf & 0x1000)) return kalvo::set_result_u32(ctx, 0);
    if ((nf & 0x40) && !(tf & 0x40)) {
        call(tri_upper_height, rdram, ctx, {n, fbits(at.x), fbits(at.z)});
        if (ctx->f0.fl < at.y) return kalvo::set_result_u32(ctx, 0);
    }
    // An actor standing on a platform or on another actor keeps to its triangle.
    if (read_u8(rdram, m) == mover::type_actor && (read_u32(rdram, m + mover::behaviour_flags) & 0x60000))
        return kalvo::set_result_u32(ctx, 0);
    if (!e.pair(surface_u32(rdram, st, surface::flags) & 0x400000, surface_u32(rdram, sn, surface::flags) & 0x400000,
                {0x400000, class_active_bflags_0010}, {0x800000, class_bflags_0020}))
        return kalvo::set_result_u32(ctx, 0);
    if (!e.pair(surface_u16(rdram, st, 0x52) & 0x80, surface_u16(rdram, sn, 0x52) & 0x80,
                {0x1000000, class_active_bflags_0800}, {0x2000000, class_bflags_1000}))
        return kalvo::set_result_u32(ctx, 0);
    if ((nf & 0x80) && !(flags & 0x100)) return kalvo::set_result_u32(ctx, 0);
    if (!e.pair(tf & tri::has_level, nf & tri::has_level, {0x8000, class_active_bflags_0004},
                {0x10000, class_bflags_0008}))
        return kalvo::set_result_u32(ctx, 0);

    const bool wall_t = call(floor_wall_faces, rdram, ctx, {t}) != 0;
    const bool wall_n = call(floor_wall_faces, rdram, ctx, {n}) != 0;
    // Movers that keep to walls enter walls only.
    if (flags & 0x80) return kalvo::set_result_u32(ctx, wall_n ? n : 0);
    bool can_climb = e.granted(climb);
    const bool can_drop = e.granted(drop);
    if ((flags & 0x40) && wall_t) {
        if (!wall_n) return kalvo::set_result_u32(ctx, n);
        // Leaving a facing wall for a wall that does not face: only from above
        // the floor plane of the wall it leaves.
        if ((tf & tri::facing_wall) && !(nf & tri::facing_wall)) {
            const Vec3 x = read_vec(rdram, m + mover::position);
            call(floor_height_at, rdram, ctx, {t, fbits(x.x), fbits(x.z)});
            if (x.y < ctx->f0.fl + read_f32(rdram, k_wall_margin)) return kalvo::set_result_u32(ctx, 0);
        }
    }
    if (!wall_n || wall_t) return kalvo::set_result_u32(ctx, n);

    // Entering a wall from the floor: a mover that climbs facing walls does so
    // when it heads into the wall closely enough.
    if ((nf & tri::facing_wall) && (flags & 0x40)) {
        const uint32_t frame = kalvo::open_frame(ctx, 0x20);
        kalvo::write_f32(rdram, frame + 0x18, edge_heading(rdram, ctx, t, edge) + read_f32(rdram, k_heading_offset));
        call(math_wrap_angle, rdram, ctx, {frame + 0x18});
        ctx->f12.fl = read_f32(rdram, frame + 0x18);
        ctx->f14.fl = read_f32(rdram, m + mover::heading);
        kalvo::close_frame(ctx, 0x20);
        math_angle_diff(rdram, ctx);
        const float d = ctx->f0.fl;
        if ((d >= 0.0f && d <= read_f32(rdram, k_heading_above)) || (d < 0.0f && -d <= read_f32(rdram, k_heading_below)))
            can_climb = true;
    }
    const bool higher = vertex_sum(rdram, n) > vertex_sum(rdram, t);
    bool pass;
    if (can_climb) pass = can_drop || higher;
    else if (!higher) pass = can_drop;
    else
        pass = !probing &&
               highest_vertex(rdram, n) < read_f32(rdram, m + mover::position + 4) - read_f32(rdram, k_step_height);
    kalvo::set_result_u32(ctx, pass ? n : 0);
}

}  // namespace game

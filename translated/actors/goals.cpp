// An AI actor's two goals each frame: its target (whom it fights or follows)
// and its route goal (where it walks), each as a kind, a point and the turn that
// would face it. The expensive choices are made in the actor's own frame slot so
// that a level's AI actors take turns. Beside them: steering around obstacles by
// probe moves, turning at a rate, the distances the kinds compare, and whether an
// armed actor aims at this one. An actor with yaw t faces (-sin t, -cos t).
#include <bit>
#include <cmath>

#include "actors/actors.h"
#include "actors/ai.h"
#include "characters/characters.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "level_flow/level_flow.h"
#include "math/data.h"
#include "math/math.h"
#include "sdk/sdk.h"

namespace game {

namespace ai {

// Fills goal records from actor and behaviour records held in console memory. actor_drive_movement
// runs the route goal and then the target goal; each refreshes its stored choice, classifies it
// with kind_of, picks a point and a turn, and writes the result through fill_goal. Choices persist
// in the behaviour record between refreshes, so the order of the two calls matters. Turns come
// from yaw_delta, directly or by way of actor_steer_around when the actor follows a route or
// wanders. The turning, distance, cover and threat routines can be called separately and read the
// same records.
float yaw_delta(uint8_t* rdram, kalvo_context* ctx, uint32_t a, Vec3 p, uint32_t k_bound_a, uint32_t k_bound_b) {
    const Vec3 pos = collision::read_vec(rdram, a + actor::position);
    const float dx = p.x - pos.x, dz = p.z - pos.z;
    const float d = std::sqrt(dx * dx + dz * dz);
    // A point straight above, below or at the actor has no direction in plan, so no turn is asked
    // for; this also keeps the division by d below from dividing by zero.
    if (d == 0.0f) return 0.0f;
    const float yaw = kalvo::read_f32(rdram, a + actor::heading);
    const float s = collision::call_float(sinf, rdram, ctx, yaw), c = collision::call_float(cosf, rdram, ctx, yaw);
    const float k1 = kalvo::read_f32(rdram, k_bound_a), k2 = kalvo::read_f32(rdram, k_bound_b);
    // The two bounds are sorted after reading, so callers may pass the addresses in either order.
    const float lo = k1 < k2 ? k1 : k2, hi = k1 < k2 ? k2 : k1;
    // Dot product of the facing (-s, -c) with the unit direction to the point. Rounding can carry
    // the quotient slightly outside the cosine's range, hence the clamp before math_acosf.
    float cosine = (-c * dz - s * dx) / d;
    if (cosine < lo) cosine = lo;
    if (cosine > hi) cosine = hi;
    const float angle = collision::call_float(math_acosf, rdram, ctx, cosine);
    // The arc cosine has no sign, so the side comes from the cross product. At yaw 0 a point at dx
    // = -1, dz = 0 gives 0 + 1 > 0 and so a positive quarter turn, which does face -x. A point
    // exactly behind gives 0 and takes the negative half turn.
    return s * dz - c * dx > 0.0f ? angle : -angle;
}

float wrap_angle(uint8_t* rdram, kalvo_context* ctx, float angle) {
    // math_wrap_angle works in place on a float in console memory, so the angle is lent a slot on
    // the console stack above the 0x18 bytes left for the callee. It must be read back before the
    // frame is closed.
    constexpr uint32_t frame = 0x18 + 8;
    const uint32_t w = kalvo::open_frame(ctx, frame) + 0x18;
    kalvo::write_f32(rdram, w, angle);
    kernel::call(math_wrap_angle, rdram, ctx, {w});
    const float wrapped = kalvo::read_f32(rdram, w);
    kalvo::close_frame(ctx, frame);
    return wrapped;
}

// Writes every derived field together so that they agree with one another. Offsets run from `from`
// to `point`; the flat versions zero y. With from at the origin and point (3, 12, 4), distance is
// 13 and flat_distance is 5. The delta is stored as given, so wrapping it is the caller's job.
void fill_goal(uint8_t* rdram, uint32_t g, int32_t kind, uint32_t actor, float delta, Vec3 point, Vec3 from) {
    const Vec3 o{point.x - from.x, point.y - from.y, point.z - from.z};
    kalvo::write_u32(rdram, g + goal::kind, static_cast<uint32_t>(kind));
    kalvo::write_u32(rdram, g + goal::actor, actor);
    kalvo::write_f32(rdram, g + goal::yaw_delta, delta);
    collision::write_vec(rdram, g + goal::point, point);
    collision::write_vec(rdram, g + goal::offset, o);
    kalvo::write_f32(rdram, g + goal::distance, std::sqrt(o.x * o.x + o.y * o.y + o.z * o.z));
    collision::write_vec(rdram, g + goal::flat_point, {point.x, 0.0f, point.z});
    collision::write_vec(rdram, g + goal::flat_offset, {o.x, 0.0f, o.z});
    kalvo::write_f32(rdram, g + goal::flat_distance, std::sqrt(o.x * o.x + o.z * o.z));
}

// Compares whole units: the distance is truncated first, so 10.9 is within a range of 10. Negative
// distances, NaN and values of 2^32 or more fail the first test and count as out of range.
bool within(float distance, uint32_t range) {
    if (!(distance >= 0.0f && distance < 4294967296.0f)) return false;
    constexpr float top = 2147483648.0f;
    // TRUNC_W_S yields a signed word, so the upper half of the unsigned range is converted after
    // taking off 2^31 and gets its top bit back. 3000000000 becomes 852516352, and the OR restores
    // 3000000000.
    const uint32_t d = distance >= top ? static_cast<uint32_t>(TRUNC_W_S(distance - top)) | 0x80000000u
                                       : static_cast<uint32_t>(TRUNC_W_S(distance));
    return d <= range;
}

// A record without a class record answers -1, which equals none of the class constants here, so
// callers need no null check of their own.
int32_t class_id(uint8_t* rdram, uint32_t record) {
    const uint32_t c = kalvo::read_u32(rdram, record + actor::class_record);
    return c == 0 ? -1 : kalvo::read_s32(rdram, c + class_rec::id);
}

namespace {
float radius_of(uint8_t* rdram, kalvo_context* ctx, uint32_t a) {
    kernel::call(actor_radius, rdram, ctx, {a});
    return ctx->f0.fl;
}
}  // namespace

// Finds a place on the far side of g from t, at the two radii plus the float stored at address
// `margin`. With t at the origin, g at (10, 0, 0), radii 1 and 2 and a margin of 1, the point
// asked for is (14, 0, 0). actor_move_with_query receives that point along with both output
// addresses.
void cover_point(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t g, uint32_t t, uint32_t margin,
                 uint32_t point_out, uint32_t region_out) {
    const Vec3 gp = collision::read_vec(rdram, g + actor::position);
    Vec3 n{0.0f, 0.0f, 0.0f};
    if (t != 0) {
        const Vec3 tp = collision::read_vec(rdram, t + actor::position);
        n = {gp.x - tp.x, gp.y - tp.y, gp.z - tp.z};
        const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        // With t directly on g, as with no t at all, the direction stays zero and the query is
        // made for g's own position.
        n = len == 0.0f ? Vec3{0.0f, 0.0f, 0.0f} : Vec3{n.x / len, n.y / len, n.z / len};
    }
    const float reach = radius_of(rdram, ctx, g) + radius_of(rdram, ctx, a) + kalvo::read_f32(rdram, margin);
    using collision::fbits;
    kernel::call_stacked(actor_move_with_query, rdram, ctx,
                         {g, fbits(gp.x + n.x * reach), fbits(gp.y + n.y * reach), fbits(gp.z + n.z * reach),
                          point_out, region_out, 0, 0});
}

// The pointer is cleared after the free, so a second call finds 0 and does not free the same block
// again.
void free_route(uint8_t* rdram, kalvo_context* ctx, uint32_t b) {
    const uint32_t r = kalvo::read_u32(rdram, b + behaviour::route);
    if (r != 0) kernel::call(heap_free, rdram, ctx, {0, r});
    kalvo::write_u32(rdram, b + behaviour::route, 0);
}

}  // namespace ai

namespace {
using ai::class_id;
using ai::Vec3;
using collision::call_float;
using collision::fbits;
using collision::read_vec;
using collision::write_vec;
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
namespace ac = actor;
namespace bh = behaviour;
namespace gl = goal;

// Game data: the cosine bounds of the plain yaw delta, of the steering and of
// the threat test; the steering's step, bias and side corrections; the route
// goal's stand-offs and reach; the threat test's muzzle height, turn window,
// aim length and cone factor; the cover point's margin.
constexpr uint32_t k_yaw_lower = 0x800A89F0, k_yaw_upper = 0x800A89EC;
constexpr uint32_t k_steer_lower = 0x800A89AC, k_steer_upper = 0x800A89A8;
constexpr uint32_t k_steer_step = 0x800A89B0, k_steer_bias = 0x800A89B4;
constexpr uint32_t k_steer_inc = 0x800A89B8, k_steer_dec = 0x800A89BC;
constexpr uint32_t k_cover_route_margin = 0x800A899C, k_companion_standoff = 0x800A89A0;
constexpr uint32_t k_route_reach = 0x800A89A4;
constexpr uint32_t k_muzzle_height = 0x800A89C0, k_threat_lower = 0x800A89C8, k_threat_upper = 0x800A89C4;
constexpr uint32_t k_threat_turn_low = 0x800A89DC, k_threat_turn_high = 0x800A89E0;
constexpr uint32_t k_threat_aim_length = 0x800A89E4, k_threat_cone = 0x800A89E8;
// Margin for actor_cover_point only. actor_route_goal passes k_cover_route_margin to the same
// ai::cover_point, so the two can be tuned apart.
constexpr uint32_t k_cover_margin = 0x800A8A54;
// The world's frame slot, counted round by the game kernel.
constexpr uint32_t current_slot = 0x800C3994;

constexpr int32_t k_class_fighter = 1, k_class_guard = 4, k_class_target = 5, k_class_boss = 12,
                  k_class_objective = 13;
constexpr uint16_t k_type_cover = 4300, k_type_protected = 7300, k_type_pursuer = 2004;
constexpr int8_t k_set_roaming = 10, k_state_held = 7, k_state_path = 12;
// The path byte is 0 when there is no path. actor_route_goal steps 1 to 2 and 3 to 4 while a route
// goal is active; once the actor is back on its path, 2 or 4 there means that it steers by route
// heading.
constexpr uint8_t k_follow_start = 1, k_follow_next = 3;

// A character's current weapon and flags, and the armed state of the other kinds.
constexpr uint32_t k_owner_character = 0x1CC;
constexpr uint32_t k_char_weapon = 0xAA8, k_char_flags = 0xB0C, k_char_aiming = 0x2000;
// Offsets from the actor record itself: the behaviour block lies inside it at ac::behaviour, so
// armed() can inspect another actor without being handed its behaviour pointer.
constexpr uint32_t k_guard_state = ac::behaviour + bh::state;  // 'B' while aiming
constexpr uint32_t k_fighter_anim = ac::behaviour + bh::row_anim;

// Waypoint record fields: the point, its floor triangle, a fixed heading and the
// flag that holds the follower facing it.
constexpr uint32_t k_waypoint_tri = 0x0C, k_waypoint_heading = 0x10, k_waypoint_flags = 0x14;
constexpr uint16_t k_waypoint_faces = 0x1;

Vec3 position(uint8_t* rdram, uint32_t record) { return read_vec(rdram, record + ac::position); }
float heading(uint8_t* rdram, uint32_t a) { return read_f32(rdram, a + ac::heading); }
float radius(uint8_t* rdram, kalvo_context* ctx, uint32_t a) {
    call(actor_radius, rdram, ctx, {a});
    return ctx->f0.fl;
}
float height(uint8_t* rdram, kalvo_context* ctx, uint32_t a) {
    call(actor_height, rdram, ctx, {a});
    return ctx->f0.fl;
}
// The slot is a signed byte, widened before it is compared with the world's 32-bit counter.
bool in_slot(uint8_t* rdram, uint32_t b) {
    return static_cast<int32_t>(read_s8(rdram, b + bh::frame_slot)) == read_s32(rdram, current_slot);
}

// The order of the tests is the priority. Death beats everything, then wandering, then the goal
// actor, and only without one the path or home. Among goal actors the owner is tested first, so an
// owner of class 5 is still a companion.
int32_t kind_of(uint8_t* rdram, uint32_t a, uint32_t b, uint32_t g) {
    if (read_u16(rdram, b + bh::health) == 0) return gl::dead;
    if (read_s8(rdram, b + bh::mode) == k_set_roaming && read_s8(rdram, b + bh::state) != k_state_held)
        return gl::wander;
    if (class_id(rdram, a) == k_class_boss && (read_u32(rdram, b + bh::second_flags) & bh::wandering) != 0)
        return gl::wander;
    if (g != 0) {
        if (g == read_u32(rdram, b + bh::owner)) return gl::companion;
        if (class_id(rdram, g) == k_class_target) return gl::class5;
        if (read_u16(rdram, g + ac::type_code) == k_type_cover) return gl::cover;
        return gl::other;
    }
    return read_u8(rdram, b + bh::path) != 0 ? gl::path : gl::home;
}

// Lays out the arguments as actor_steer_around reads them: four in r4 to r7, the goal actor at
// sp+0x10 and the reach at sp+0x14. Floats travel in integer registers as raw bits, and the answer
// comes back in f0.
float steer(uint8_t* rdram, kalvo_context* ctx, uint32_t a, Vec3 p, uint32_t goal_actor, float reach) {
    constexpr uint32_t frame = 0x18 + 8;
    const uint32_t sp = kalvo::open_frame(ctx, frame);
    kalvo::write_u32(rdram, sp + 0x10, goal_actor);
    kalvo::write_f32(rdram, sp + 0x14, reach);
    ctx->r4 = kernel::sign_extend(a);
    ctx->r5 = kernel::sign_extend(fbits(p.x));
    ctx->r6 = kernel::sign_extend(fbits(p.y));
    ctx->r7 = kernel::sign_extend(fbits(p.z));
    actor_steer_around(rdram, ctx);
    kalvo::close_frame(ctx, frame);
    return ctx->f0.fl;
}

// The yaw delta the fixed-heading waypoint asks for, or toward its point.
void waypoint_goal(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t w, Vec3& point, float& delta) {
    point = read_vec(rdram, w);
    // A plain difference of two headings can exceed half a turn, unlike the result of yaw_delta;
    // actor_target_goal wraps it before storing.
    if ((read_u16(rdram, w + k_waypoint_flags) & k_waypoint_faces) != 0)
        delta = read_f32(rdram, w + k_waypoint_heading) - heading(rdram, a);
    else delta = ai::yaw_delta(rdram, ctx, a, point, k_yaw_lower, k_yaw_upper);
}
}  // namespace

// actor_drive_movement 0x00241C14  a0=actor a1=behaviour a2=goal record a3=route flag
// sp+0x10=target flag
void actor_drive_movement(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5), g = U32(ctx->r6), route = U32(ctx->r7);
    const uint32_t target = kalvo::arg_u32(rdram, ctx, 4);
    // The route goal has to come first: it may rewrite bh::route_goal, which actor_target_goal
    // reads when it decides whether a fighter follows its path. With the route flag 0, the route
    // part of the record keeps its previous contents.
    if (route != 0) call(actor_route_goal, rdram, ctx, {a, b, read_u32(rdram, b + bh::route_goal), g + gl::route});
    if (target != 0) {
        call(actor_target_goal, rdram, ctx, {a, b, read_u32(rdram, b + bh::target), g + gl::target});
    } else {
        // Without a target request the target part is still filled, with the actor's own position,
        // so its turn and distances are all 0 and not left over from an earlier frame.
        const Vec3 p = position(rdram, a);
        ai::fill_goal(rdram, g + gl::target, gl::home, 0, 0.0f, p, p);
    }
}

// actor_target_goal 0x002408B8  a0=actor a1=behaviour a2=target (not read) a3=goal to fill
// A path that answers no waypoint gives the home goal.
void actor_target_goal(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5), g = U32(ctx->r7);
    // Outside the actor's slot, or with keep_target set, the target stored earlier stays in force
    // and is read back below.
    if (in_slot(rdram, b) && (read_u32(rdram, b + bh::flags) & bh::keep_target) == 0)
        write_u32(rdram, b + bh::target, call(actor_choose_target, rdram, ctx, {a, b, 1, 0}));
    uint32_t target = read_u32(rdram, b + bh::target);
    int32_t kind = kind_of(rdram, a, b, target);
    // A fighter in the path state with no route goal looks along its path even when it has a
    // target. Health and roaming are tested again so that the override can't replace a dead or
    // wander kind. Only the local target is zeroed; the one in the behaviour record stays.
    if (class_id(rdram, a) == k_class_fighter && read_s8(rdram, b + bh::state) == k_state_path &&
        read_u16(rdram, b + bh::health) != 0 && read_s8(rdram, b + bh::mode) != k_set_roaming &&
        read_u32(rdram, b + bh::route_goal) == 0 && read_u8(rdram, b + bh::path) != 0) {
        kind = gl::path;
        target = 0;
    }
    const Vec3 pos = position(rdram, a);
    // Starting from the actor's own position gives a dead actor without a target a goal with zero
    // offset and zero turn.
    Vec3 point = pos;
    float delta = 0.0f;
    if (target != 0) {
        point = position(rdram, target);
        delta = ai::yaw_delta(rdram, ctx, a, point, k_yaw_lower, k_yaw_upper);
    } else {
        if (kind == gl::path) {
            const uint32_t w = call(path_waypoint_point, rdram, ctx, {b + bh::path});
            if (w != 0) waypoint_goal(rdram, ctx, a, w, point, delta);
            else kind = gl::home;
        }
        // A separate if and not an else, because a path that gave no waypoint has just been turned
        // into home. Home asks for the stored heading_84, not for a turn toward the floor point.
        if (kind == gl::home) {
            point = read_vec(rdram, b + bh::floor_point);
            delta = read_f32(rdram, b + bh::heading_84) - heading(rdram, a);
        } else if (kind == gl::wander) {
            // Only the point is set here; delta stays 0, so a wandering actor's target goal asks
            // for no turn.
            point = read_vec(rdram, b + bh::wander_point);
        }
    }
    ai::fill_goal(rdram, g, kind, target, ai::wrap_angle(rdram, ctx, delta), point, pos);
}

// actor_route_goal 0x002401E0  a0=actor a1=behaviour a2=route goal (not read) a3=goal to fill
// A path that answers no waypoint gives the home goal.
void actor_route_goal(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5), g = U32(ctx->r7);
    const int32_t cls = class_id(rdram, a);
    const bool wandering_boss =
        cls == k_class_boss && (read_u32(rdram, b + bh::second_flags) & bh::wandering) != 0;
    uint32_t route_goal = read_u32(rdram, b + bh::route_goal);
    // Judged on the route goal as it stood before any refresh, and passed on only when
    // keep_route_goal sends the boss back to that same goal.
    const uint32_t keep = cls == k_class_boss && route_goal != 0 &&
                                  (class_id(rdram, route_goal) == k_class_objective ||
                                   read_u16(rdram, route_goal + ac::type_code) == k_type_protected)
                              ? 1
                              : 0;
    // Other classes get -1, so the two tests for mode 2 below hold for fighters alone.
    const int32_t mode = cls == k_class_fighter ? read_s8(rdram, b + bh::movement_mode) : -1;

    const uint32_t flags = read_u32(rdram, b + bh::flags);
    // The replan flag lets an actor plan outside its slot once. It is cleared before the calls, so
    // a request raised during them isn't overwritten. A wandering boss skips the block and leaves
    // the flag pending.
    if ((in_slot(rdram, b) || (flags & bh::replan_route) != 0) && !wandering_boss) {
        write_u32(rdram, b + bh::flags, flags & ~bh::replan_route);
        if ((flags & bh::keep_route_goal) != 0) call(actor_route_to_goal, rdram, ctx, {a, b, route_goal, keep});
        else write_u32(rdram, b + bh::route_goal, call(actor_choose_target, rdram, ctx, {a, b, 0, 1}));
    }
    // Read again because the calls above can have changed the stored route goal; the kind must
    // describe the current one.
    route_goal = read_u32(rdram, b + bh::route_goal);
    int32_t kind = kind_of(rdram, a, b, route_goal);

    const Vec3 pos = position(rdram, a);
    Vec3 point = pos;
    float standoff = 0.0f;
    bool by_route = false;
    if (route_goal != 0 && !wandering_boss) {
        if (read_u16(rdram, route_goal + ac::type_code) == k_type_cover) {
            // The frame holds both outputs above the outgoing area: 12 bytes of point, then the
            // region word at out + 12. The point has to be copied out before the frame is closed,
            // and the region isn't used here.
            constexpr uint32_t frame = 0x20 + 16;
            const uint32_t out = kalvo::open_frame(ctx, frame) + 0x20;
            ai::cover_point(rdram, ctx, a, route_goal, read_u32(rdram, b + bh::target), k_cover_route_margin, out,
                        out + 12);
            point = read_vec(rdram, out);
            kalvo::close_frame(ctx, frame);
        } else {
            point = position(rdram, route_goal);
        }
        // Stops the actor where the two bodies would touch. Class 5 and cover goals are walked to
        // exactly, while a companion keeps an extra gap: radii 1 and 2 with a gap of 3 give 6.
        standoff = radius(rdram, ctx, route_goal) + radius(rdram, ctx, a);
        if (kind == gl::class5 || kind == gl::cover) standoff = 0.0f;
        if (kind == gl::companion) standoff = standoff + read_f32(rdram, k_companion_standoff);
        const uint8_t follow = read_u8(rdram, b + bh::path);
        if (follow == k_follow_start || follow == k_follow_next) write_u8(rdram, b + bh::path, follow + 1);
        by_route = true;
    } else {
        // With no goal actor the standoff is the actor's own radius. A waypoint sets it to 0 so
        // that the point itself is aimed for; home and wander keep the radius.
        standoff = radius(rdram, ctx, a);
        if (kind == gl::path) {
            const uint32_t w = call(path_waypoint_point, rdram, ctx, {b + bh::path});
            if (w != 0) {
                point = read_vec(rdram, w);
                standoff = 0.0f;
                const uint8_t follow = read_u8(rdram, b + bh::path);
                by_route = follow == k_follow_start + 1 || follow == k_follow_next + 1;
            } else {
                kind = gl::home;
            }
        }
        // Also reached by a path that gave no waypoint, which then steers by route heading like
        // any other trip home.
        if (kind == gl::home) {
            point = read_vec(rdram, b + bh::floor_point);
            by_route = true;
        } else if (kind == gl::dead) {
            point = pos;
            if (cls == k_class_fighter && mode == 2) {
                call(actor_surface_param, rdram, ctx, {a});
                point.y = ctx->f0.fl;
            }
        } else if (kind == gl::wander) {
            point = read_vec(rdram, b + bh::wander_point);
        }
    }
    // Added before the standoff, so the pull-back is measured from the shifted point and not from
    // the goal actor's position.
    const Vec3 add = read_vec(rdram, b + bh::goal_offset);
    point = {point.x + add.x, point.y + add.y, point.z + add.z};
    // Shifts the point in plan by the standoff, along the heading of the line from the point back
    // to the actor; y is untouched. Subtracting sine and cosine matches the facing (-sin t, -cos
    // t): a standoff of 3 at heading 0 lowers z by 3. Type 2004 is exempt and keeps the full
    // point.
    if (standoff > 0.0f && read_u16(rdram, a + ac::type_code) != k_type_pursuer) {
        constexpr uint32_t frame = 0x18 + 16;
        const uint32_t v = kalvo::open_frame(ctx, frame) + 0x18;
        write_vec(rdram, v, {pos.x - point.x, pos.y - point.y, pos.z - point.z});
        call(vec3_heading, rdram, ctx, {v});
        const float h = ctx->f0.fl;
        kalvo::close_frame(ctx, frame);
        point.x = point.x - standoff * call_float(sinf, rdram, ctx, h);
        point.z = point.z - standoff * call_float(cosf, rdram, ctx, h);
    }
    // Caps the height for fighters in mode 2: with a surface value of 5, a point at y = 8 drops to
    // 5 and one at y = 2 stays.
    if (cls == k_class_fighter && mode == 2) {
        call(actor_surface_param, rdram, ctx, {a});
        if (ctx->f0.fl < point.y) point.y = ctx->f0.fl;
    }
    float delta;
    // On a route the turn follows route_heading and not the stored point, so the two may disagree
    // when the route bends. The probe lies at plus sine and cosine: heading 0 and depth 2 put it
    // at z + 2, which an actor faces at a yaw half a turn from route_heading.
    if (by_route || kind == gl::wander) {
        call(actor_depth, rdram, ctx, {a});
        const float d = ctx->f0.fl, phi = read_f32(rdram, b + bh::route_heading);
        const Vec3 probe{pos.x + d * call_float(sinf, rdram, ctx, phi), pos.y,
                         pos.z + d * call_float(cosf, rdram, ctx, phi)};
        delta = steer(rdram, ctx, a, probe, route_goal, read_f32(rdram, k_route_reach));
    } else {
        delta = ai::yaw_delta(rdram, ctx, a, point, k_yaw_lower, k_yaw_upper);
    }
    // No wrapping is needed here: yaw_delta returns at most half a turn either way, and the
    // steering wraps its corrected turns.
    ai::fill_goal(rdram, g, kind, route_goal, delta, point, pos);
}

// actor_steer_around 0x00240C88  a0=actor a1-a3=probe point (float bits) sp+0x10=goal
// actor (not read) sp+0x14=reach factor (float) -> f0=yaw delta
// Ten probes at most, the decreasing side first at each step; all blocked keeps
// the straight turn.
void actor_steer_around(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4);
    const Vec3 p{std::bit_cast<float>(U32(ctx->r5)), std::bit_cast<float>(U32(ctx->r6)),
                 std::bit_cast<float>(U32(ctx->r7))};
    const float reach = collision::arg_float(rdram, ctx, 5);
    const float delta = ai::yaw_delta(rdram, ctx, a, p, k_steer_lower, k_steer_upper);
    // A result of 0 from the move means the way is open. An actor that isn't posed is not probed
    // at all and gets the straight turn.
    if ((read_u32(rdram, a + ac::flags) & ac::posed) == 0 ||
        call(actor_move_by_class_profile, rdram, ctx, {a, fbits(p.x), fbits(p.y), fbits(p.z)}) == 0)
        return kalvo::set_result_f32(ctx, delta);
    const Vec3 pos = position(rdram, a);
    const float step = read_f32(rdram, k_steer_step), bias = read_f32(rdram, k_steer_bias);
    const float r = radius(rdram, ctx, a) * reach;
    for (int i = 1; i <= 5; ++i) {
        for (int side = 0; side < 2; ++side) {
            // Widens the search by one step per round, on both sides of the straight turn. With
            // delta 0.2 and a step of 0.1 the turns tried are 0.1, 0.3, 0.0, 0.4 and so on out to
            // five steps, so the first open one is among the smallest detours.
            const float turn = side == 0 ? delta - static_cast<float>(i) * step : delta + static_cast<float>(i) * step;
            // The bias enters only the direction of the probe; the turn returned below is built
            // without it.
            const float angle = bias + heading(rdram, a) + turn;
            const Vec3 q{pos.x + r * call_float(sinf, rdram, ctx, angle), pos.y,
                         pos.z + r * call_float(cosf, rdram, ctx, angle)};
            if (call(actor_move_by_class_profile, rdram, ctx, {a, fbits(q.x), fbits(q.y), fbits(q.z)}) != 0) continue;
            // Each side has its own correction, added to the turn that was found open. The sum can
            // pass half a turn, so it is wrapped before it is returned.
            const float e = read_f32(rdram, side == 0 ? k_steer_dec : k_steer_inc);
            return kalvo::set_result_f32(ctx, ai::wrap_angle(rdram, ctx, turn + e));
        }
    }
    kalvo::set_result_f32(ctx, delta);
}

// actor_yaw_delta_to_point 0x00241D2C  a0=actor a1-a3=point (float bits) -> f0=the signed turn
void actor_yaw_delta_to_point(uint8_t* rdram, kalvo_context* ctx) {
    const Vec3 p{std::bit_cast<float>(U32(ctx->r5)), std::bit_cast<float>(U32(ctx->r6)),
                 std::bit_cast<float>(U32(ctx->r7))};
    // The point's height is accepted but has no effect, since yaw_delta works in x and z only.
    kalvo::set_result_f32(ctx, ai::yaw_delta(rdram, ctx, U32(ctx->r4), p, k_yaw_lower, k_yaw_upper));
}

// actor_turn_toward 0x0024197C  a0=actor a2=rate a3=wanted delta (float bits)
// The rate-clamped turn scales with the frame time, never past the delta.
void actor_turn_toward(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4);
    const float rate = std::bit_cast<float>(U32(ctx->r6)), wanted = std::bit_cast<float>(U32(ctx->r7));
    float step = wanted;
    // Clamped to the rate first, then scaled by frame time, then limited to the wanted delta. With
    // rate 0.1 and factor 2, a wanted 0.5 turns 0.2, while a wanted 0.15 turns 0.15 and doesn't
    // overshoot.
    if (step > rate) step = rate;
    if (step < -rate) step = -rate;
    step = step * read_f32(rdram, math_data::frame_time_factor);
    if (std::fabs(step) > std::fabs(wanted)) step = wanted;
    call(actor_add_yaw, rdram, ctx, {a, fbits(step)});
}

// actor_add_yaw 0x00241E5C  a0=actor a1=change (float bits)
void actor_add_yaw(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4);
    // The sum is stored first because math_wrap_angle then corrects the heading in place.
    write_f32(rdram, a + ac::heading, heading(rdram, a) + std::bit_cast<float>(U32(ctx->r5)));
    call(math_wrap_angle, rdram, ctx, {a + ac::heading});
}

// actor_dist2_to_target 0x00241F5C  a0=record a1-a3=point (float bits) -> f0=squared
// distance from the point to the record's raised centre
void actor_dist2_to_target(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t r = U32(ctx->r4);
    const Vec3 p = position(rdram, r);
    const float dx = std::bit_cast<float>(U32(ctx->r5)) - p.x;
    // Height is measured from position plus lift. For a record at the origin with lift 1, the
    // point (3, 1, 4) gives 25. The result is squared, so limits compared with it must be squared
    // too.
    const float dy = std::bit_cast<float>(U32(ctx->r6)) - (p.y + read_f32(rdram, r + ac::lift));
    const float dz = std::bit_cast<float>(U32(ctx->r7)) - p.z;
    kalvo::set_result_f32(ctx, dx * dx + dy * dy + dz * dz);
}

// actor_dist2_xz 0x00241FC8  a0=record a1-a3=point (float bits) -> f0=squared distance in plan
void actor_dist2_xz(uint8_t* rdram, kalvo_context* ctx) {
    const Vec3 p = position(rdram, U32(ctx->r4));
    const float dx = std::bit_cast<float>(U32(ctx->r5)) - p.x, dz = std::bit_cast<float>(U32(ctx->r7)) - p.z;
    kalvo::set_result_f32(ctx, dx * dx + dz * dz);
}

// actor_goal_kind 0x00241A2C  a0=actor a1=behaviour a2=candidate goal actor -> v0=goal kind
void actor_goal_kind(uint8_t* rdram, kalvo_context* ctx) {
    // Classifies a candidate without storing anything, so it can be asked about an actor that is
    // not the current goal.
    kalvo::set_result_s32(ctx, kind_of(rdram, U32(ctx->r4), U32(ctx->r5), U32(ctx->r6)));
}

// actor_cover_point 0x00242378  a0=actor a2=goal actor a3=second actor (0 none)
// sp+0x10=point out sp+0x14=region out
void actor_cover_point(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), g = U32(ctx->r6), t = U32(ctx->r7);
    const uint32_t point_out = kalvo::arg_u32(rdram, ctx, 4), region_out = kalvo::arg_u32(rdram, ctx, 5);
    ai::cover_point(rdram, ctx, a, g, t, k_cover_margin, point_out, region_out);
}

namespace {
// True when o holds a weapon it could fire at an actor.
bool armed(uint8_t* rdram, kalvo_context* ctx, uint32_t o) {
    // An actor of a character is judged by that character alone: ammunition left in the current
    // weapon and the aiming flag set. The count is compared as signed, so a negative one means
    // unarmed.
    if ((read_u32(rdram, o + ac::flags) & ac::of_character) != 0) {
        const uint32_t ch = read_u32(rdram, o + k_owner_character);
        if (ch == 0) return false;
        const int32_t ammo =
            static_cast<int32_t>(call(player_weapon_ammo, rdram, ctx, {ch, read_u32(rdram, ch + k_char_weapon)}));
        return ammo > 0 && (read_u32(rdram, ch + k_char_flags) & k_char_aiming) != 0;
    }
    const int32_t cls = class_id(rdram, o);
    if (cls == k_class_guard) return read_s8(rdram, o + k_guard_state) == 'B';
    // Uses the cover type number as the lowest animation row that counts as armed, so changing
    // k_type_cover changes this test as well.
    if (cls == k_class_fighter) return kalvo::read_s16(rdram, o + k_fighter_anim) >= k_type_cover;
    return false;
}
}  // namespace

// actor_threat_side 0x00240FA0  a0=actor a1=behaviour (not read) a2=other actor a3=angle
// limit (float bits) -> v0=1 or -1 by the side an armed other aims past, 0 when it
// does not aim at the actor
// An actor of a character without its character is unarmed.
void actor_threat_side(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), o = U32(ctx->r6);
    const float limit = std::bit_cast<float>(U32(ctx->r7));
    if (o == 0 || !armed(rdram, ctx, o)) return kalvo::set_result_u32(ctx, 0);
    const Vec3 op = position(rdram, o), ap = position(rdram, a);
    const float muzzle_y = op.y + read_f32(rdram, o + ac::lift) + height(rdram, ctx, o) * read_f32(rdram, k_muzzle_height);
    const Vec3 muzzle{op.x, muzzle_y, op.z};
    const float low = ap.y + read_f32(rdram, a + ac::lift), high = low + height(rdram, ctx, a);
    // Aims at the part of the actor's body nearest in height to the muzzle. For a body from 0 to
    // 2, a muzzle at 1.5 aims level at 1.5 and one at 5 aims at 2.
    const Vec3 aim{ap.x, muzzle.y < low ? low : (muzzle.y > high ? high : muzzle.y), ap.z};
    // This is the turn the actor would need to face the muzzle, not the other's turn. Values
    // strictly inside the window mean no threat; the window's ends still go on to the aim test.
    const float turn = std::fabs(ai::yaw_delta(rdram, ctx, a, muzzle, k_threat_lower, k_threat_upper));
    if (read_f32(rdram, k_threat_turn_low) < turn && turn < read_f32(rdram, k_threat_turn_high))
        return kalvo::set_result_u32(ctx, 0);
    Vec3 u{aim.x - muzzle.x, aim.y - muzzle.y, aim.z - muzzle.z};
    const float len = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
    // A muzzle exactly at the aim point leaves u zero, which avoids the division and makes the dot
    // product below 0.
    if (len != 0.0f) u = {u.x / len, u.y / len, u.z / len};
    constexpr uint32_t frame = 0x18 + 16;
    const uint32_t fp = kalvo::open_frame(ctx, frame) + 0x18;
    // actor_point_ahead writes to a frame slot, so f is copied before the frame closes. It is used
    // as a direction, and its dot product with u is the cosine of the angle between them only
    // while f has unit length.
    call_stacked(actor_point_ahead, rdram, ctx, {fp, o, 0, 0, fbits(read_f32(rdram, k_threat_aim_length))});
    const Vec3 f = read_vec(rdram, fp);
    kalvo::close_frame(ctx, frame);
    const float cone = call_float(math_acosf, rdram, ctx, u.x * f.x + u.y * f.y + u.z * f.z);
    // The caller's limit is scaled by the cone factor: a limit of 0.2 with a factor of 0.5 needs
    // an angle below 0.1.
    if (cone >= limit * read_f32(rdram, k_threat_cone)) return kalvo::set_result_u32(ctx, 0);
    // The sign of the cross product in plan gives the side. If the other aims along (0, 0, -1) and
    // the actor lies slightly toward +x, u.x is 0.1 and the value is 0.1, so the answer is 1. A
    // dead-centre aim gives 0 and also answers 1, which keeps it distinct from no threat.
    kalvo::set_result_s32(ctx, f.x * u.z - f.z * u.x >= 0.0f ? 1 : -1);
}

}  // namespace game

// The move with collision: the one routine that moves actors, objects, shots and
// probes through the level. It applies the class record's physics, keeps the
// mover on its floor, and asks the collision hooks pass after pass what the
// straight step to the target hits, sliding on to the targets they propose.
// The results stay in the current collision query until the next move.
#include <initializer_list>

#include "characters/characters.h"
#include "kernel/world.h"
#include "math/data.h"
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
using namespace collision;

// These constants are addresses of words in the game's data, not values. The code reads each one
// with read_f32 at the point of use, so the number that counts is whatever memory holds at that
// moment.
constexpr uint32_t k_initial_remaining = 0x800A9D68;
constexpr uint32_t k_time_step_scale = 0x800A9D6C;
constexpr uint32_t k_drag_scale = 0x800A9D70;
constexpr uint32_t k_drag_limit = 0x800A9D74;
constexpr uint32_t k_accel_weight = 0x800A9D78;
constexpr uint32_t k_friction_base = 0x800A9D7C;
constexpr uint32_t k_snap_threshold = 0x800A9D80;
constexpr uint32_t k_climb_bound = 0x800A9D84;
constexpr uint32_t k_reset_fraction = 0x800A9DF8;
constexpr uint32_t coll_setup_table = 0x00414C28;
constexpr uint32_t setup_entry_size = 40;
// A hook list or set-up table of the game's data ends with a zero word; these
// bound the walks should a patched one lack it.
constexpr uint32_t max_hooks = 256;
constexpr uint32_t max_setup_entries = 1024;
// Passes with code 1 are not counted as hits, so the hit limit alone could not end a move that
// keeps sliding on them. This bound does.
constexpr int max_passes = 100;

// Presets whose callers keep the mover's standing-on word and actor flags.
bool keeps_mover_words(uint32_t cls) { return cls == 0x800EA268 || cls == 0x800EA448 || cls == 0x800EA618; }

uint32_t ctx_v0(const kalvo_context* ctx) { return static_cast<uint32_t>(ctx->r2); }
void set_a(kalvo_context* ctx, int n, uint32_t v) { ctx->r[4 + n] = static_cast<int32_t>(v); }

// Arguments travel in the context's registers, which a callee may overwrite. Each call therefore
// sets its own arguments again, and a routine must read its incoming ones before its first call.
uint32_t call1(kalvo_func f, uint8_t* rdram, kalvo_context* ctx, uint32_t a0) {
    set_a(ctx, 0, a0);
    f(rdram, ctx);
    return ctx_v0(ctx);
}
uint32_t call2(kalvo_func f, uint8_t* rdram, kalvo_context* ctx, uint32_t a0, uint32_t a1) {
    set_a(ctx, 1, a1);
    return call1(f, rdram, ctx, a0);
}
// The height comes back in f0, so the v0 that call2 returns is ignored.
float floor_under(uint8_t* rdram, kalvo_context* ctx, uint32_t mover) {
    call2(actor_floor_height, rdram, ctx, mover, 0);
    return ctx->f0.fl;
}
// Floats are passed as raw bits in the integer argument registers, as coll_move receives its own
// target.
float height_at(uint8_t* rdram, kalvo_context* ctx, uint32_t t, float x, float z) {
    set_a(ctx, 2, fbits(z));
    call2(floor_height_at, rdram, ctx, t, fbits(x));
    return ctx->f0.fl;
}
// The comparison is exact, with no tolerance. A NaN component equals nothing, not even itself, so
// such a target never counts as already reached.
bool equal(Vec3 a, Vec3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
}  // namespace

// coll_move 0x00276E38  a0=mover a1-a3=target x, y, z (float bits) sp+0x10=coll_class
// -> v0=the counted hits (codes 2 and 3) of the move; 0 when the target is the position
void coll_move(uint8_t* rdram, kalvo_context* ctx) {
    namespace mv = mover;
    namespace r = move_request;
    const uint32_t m = kalvo::arg_u32(rdram, ctx, 0), cls = kalvo::arg_u32(rdram, ctx, 4);
    Vec3 target{arg_float(rdram, ctx, 1), arg_float(rdram, ctx, 2), arg_float(rdram, ctx, 3)};
    const uint32_t flags = read_u32(rdram, cls + coll_class::flags);
    const uint32_t start_tri = read_u32(rdram, m + mv::floor_tri);
    // Surface of the triangle the move starts on, or 0 without one. It decides the drag and the
    // start_surface_4000 word, and is not refreshed when the mover changes triangle.
    const uint32_t surf = surface_of(rdram, ctx, start_tri);

    if (!keeps_mover_words(cls)) {
        write_u32(rdram, m + mv::standing_on, 0);
        if (read_u8(rdram, m) == mv::type_actor)
            write_u32(rdram, m + mv::behaviour_flags, read_u32(rdram, m + mv::behaviour_flags) & ~0x18000u);
    }
    // The reset comes before every return, so even a move that ends at once leaves no hit of the
    // previous move in the query.
    coll_query_reset(rdram, ctx);
    const uint32_t query = read_u32(rdram, current_query);
    int counted = 0;
    float remaining = read_f32(rdram, k_initial_remaining);

    const uint32_t frame = kalvo::open_frame(ctx, 0xC8);
    // The work record starts at 0x18 in the frame and its 0xAC bytes end at 0xC4, inside the 0xC8
    // reserved. Every return below must close the frame with that same size.
    const uint32_t mr = frame + 0x18;
    // Stack memory holds old data. The first pass relies on zeros here: skip_hooks must be clear
    // for the hooks to run, and the prev_ fields must show no earlier contact.
    for (uint32_t i = 0; i < r::size; i += 4) write_u32(rdram, mr + i, 0);
    write_u32(rdram, mr + r::mover, m);
    write_u32(rdram, mr + r::coll_class, cls);
    const float dt = read_f32(rdram, k_time_step_scale) * read_f32(rdram, math_data::frame_time_factor);
    // Limit on counted hits. Flag 0x40000 takes precedence over 0x10000000, so a class with both
    // set gets 3, not 1.
    const int max_hits = (flags & 0x40000) ? 3 : (flags & 0x10000000) ? 1 : 2;
    // With physics on, dt is known to be nonzero, which the divisions by dt for the drag limit and
    // the final vertical velocity depend on.
    bool physics = (flags & 0x800) && dt != 0.0f;
    const float start_y = read_f32(rdram, m + mv::position + 4);

    // An object of kind 0x70 with a target sweeps its whole update at once.
    if (read_u8(rdram, m) == mv::type_object && kalvo::read_u16(rdram, m + mv::kind) == 0x70 &&
        read_u32(rdram, m + mv::target_record) != 0) {
        // The caller's target is dropped: the object's present position becomes the target and the
        // move starts again from update_start. The target must be read before the position is
        // overwritten, or the sweep would have no length. With physics off, the velocity stays as
        // it is.
        physics = false;
        target = read_vec(rdram, m + mv::position);
        copy_words(rdram, m + mv::position, m + mv::update_start, 3);
    }
    write_u32(rdram, mr + r::physics, physics ? 1 : 0);

    if (physics) {
        const float gravity = read_f32(rdram, cls + coll_class::gravity);
        float drag = read_f32(rdram, cls + coll_class::drag);
        const float drag_below = read_f32(rdram, cls + coll_class::drag_below_level);
        // The second drag value applies only while the mover starts below the level height of its
        // floor's surface. Without a triangle, the level flag or a surface record, the normal drag
        // stays.
        if (drag_below != drag && start_tri != 0 && (tri_flags(rdram, start_tri) & tri::has_level) && surf != 0 &&
            read_f32(rdram, surf + surface::level_height) > start_y)
            drag = drag_below;
        float d = read_f32(rdram, k_drag_scale) * drag;
        const float limit = read_f32(rdram, k_drag_limit) / dt;
        // Caps d so that d * dt does not exceed the limit word, which bounds how much velocity
        // drag takes in one step. If that word held 1 and dt were 2, d would stop at 0.5. The
        // self-comparison is true only for NaN, so a NaN limit is taken over as well.
        if (limit < d || limit != limit) d = limit;
        Vec3 v = read_vec(rdram, m + mv::velocity);
        // Drag works against the velocity on all three axes, while gravity is added to y as
        // stored, its sign coming from the class record.
        const Vec3 a = d == 0.0f ? Vec3{0.0f, gravity, 0.0f} : Vec3{-v.x * d, -v.y * d + gravity, -v.z * d};
        write_vec(rdram, mr + r::acceleration, a);
        const float h = read_f32(rdram, k_accel_weight);
        // The displacement uses the old velocity, so v may be updated only afterwards. With h 0.5,
        // dt 2, a -1 and v 3, the target moves by (0.5 * 2 * -1 + 3) * 2 = 4 and the velocity
        // becomes 1.
        target.x += (h * dt * a.x + v.x) * dt;
        target.y += (h * dt * a.y + v.y) * dt;
        target.z += (h * dt * a.z + v.z) * dt;
        v = {v.x + a.x * dt, v.y + a.y * dt, v.z + a.z * dt};
        write_vec(rdram, m + mv::velocity, v);
        // The query gets the velocity as integrated, before floor friction and hits change the
        // mover's own.
        write_vec(rdram, query + query::velocity, v);
    }
    write_vec(rdram, mr + r::target, target);

    // No hook runs for a move without length, but the words cleared above stay cleared and the
    // integrated velocity stays stored.
    if (equal(target, read_vec(rdram, m + mv::position))) {
        kalvo::close_frame(ctx, 0xC8);
        return kalvo::set_result_u32(ctx, 0);
    }

    write_u32(rdram, mr + r::start_surface_4000, surf != 0 && (read_u32(rdram, surf + surface::flags) & surface::flag_4000));
    // Tells the hooks whether the move may go on after one more counted hit. With a limit of 2 it
    // is 1 at the start and 0 after the first counted hit; with a limit of 1 it is 0 from the
    // start.
    write_u32(rdram, mr + r::more_hits, counted + 1 < max_hits);
    // Must run before the friction step, which reads the grounded flag it sets, and before the
    // first pass, which steps to the target it may bend.
    call1(coll_ground_follow, rdram, ctx, mr);

    if (read_u32(rdram, mr + r::grounded) && physics) {
        const float base = read_f32(rdram, k_friction_base), friction = read_f32(rdram, cls + coll_class::friction);
        // Friction above the base stops the mover instead of reversing it. The factor is applied
        // once per move, after the target is fixed, so it does not shorten this step. With base 1
        // and friction 0.25, three quarters of the velocity remain.
        const float f = base < friction ? 0.0f : base - friction;
        const Vec3 v = read_vec(rdram, m + mv::velocity);
        write_vec(rdram, m + mv::velocity, {v.x * f, v.y * f, v.z * f});
    }

    for (int passes = 0;;) {
        // Each pass starts with no hit recorded, so code and the out-pointers seen after the hooks
        // belong to this pass. The reset leaves skip_hooks and the prev_ fields alone, as they
        // carry over between passes.
        call1(coll_hit_reset, rdram, ctx, mr + r::fraction);
        const Vec3 pos = read_vec(rdram, m + mv::position), tgt = read_vec(rdram, mr + r::target);
        write_vec(rdram, mr + r::step, {tgt.x - pos.x, tgt.y - pos.y, tgt.z - pos.z});
        // Hooks work on this copy of the velocity; it goes back to the mover only when a hit is
        // taken.
        if (physics) copy_words(rdram, mr + r::velocity, m + mv::velocity, 3);

        // A hook that sets skip_hooks ends the walk at once. Unless a hook clears the word again,
        // later passes call none and go straight to their target.
        if (read_u32(rdram, hook_list) != 0 && read_u32(rdram, mr + r::skip_hooks) == 0) {
            for (uint32_t i = 0; i < max_hooks; ++i) {
                call1(kalvo::get_function(read_u32(rdram, hook_list + 4 * i)), rdram, ctx, mr);
                if (read_u32(rdram, hook_list + 4 * (i + 1)) == 0 || read_u32(rdram, mr + r::skip_hooks) != 0) break;
            }
        }

        // Code 0 reaches the target. Codes 1 to 3 stop at the contact point: 1 is uncounted and
        // slides on, 2 is counted and ends the move, 3 is counted and slides on. Any other code
        // leaves the position alone and ends the move.
        const uint32_t code = read_u32(rdram, mr + r::code);
        if (code == 0) {
            copy_words(rdram, m + mv::position, mr + r::target, 3);
        } else if (code <= 3) {
            if (code != 1) ++counted;
            copy_words(rdram, m + mv::position, mr + r::contact, 3);
            // Needs the new position in place, since it copies the mover's position out as the hit
            // position.
            call2(coll_hit_copy_out, rdram, ctx, mr + r::fraction, m);
            if (physics) copy_words(rdram, m + mv::velocity, mr + r::velocity, 3);
            copy_words(rdram, mr + r::prev_contact, mr + r::this_contact, 3);
            copy_words(rdram, mr + r::prev_radius, mr + r::this_radius, 1);
            copy_words(rdram, mr + r::prev_kind, mr + r::this_kind, 1);
        }

        // Classes with this flag stop at the first wall recorded in the query. This return skips
        // the floor correction, the snap and the vertical velocity update below.
        if ((flags & 0x100000) && read_u32(rdram, query + query::wall_tri) != 0) {
            kalvo::close_frame(ctx, 0xC8);
            return kalvo::set_result_s32(ctx, counted);
        }
        // Keeps the share of the move not yet used: starting from 1, fractions of 0.25 and then
        // 0.5 leave 0.75 and then 0.375.
        remaining -= read_f32(rdram, mr + r::fraction) * remaining;

        if (read_u32(rdram, mr + r::grounded)) {
            const float f = floor_under(rdram, ctx, m);
            // Only lifts a mover that ended below its floor; one above it is not pulled down.
            if (f >= read_f32(rdram, m + mv::position + 4)) write_f32(rdram, m + mv::position + 4, f);
        }
        if (code != 1 && code != 3) break;

        // The slide target is installed and bent to the floor before the limits are tested. Even
        // when the loop ends here, the snap below therefore sees the latest target height and
        // grounded flag.
        copy_words(rdram, mr + r::target, mr + r::slide_target, 3);
        write_u32(rdram, mr + r::more_hits, counted + 1 < max_hits);
        call1(coll_ground_follow, rdram, ctx, mr);
        ++passes;
        if (passes >= max_passes || counted >= max_hits) break;
    }

    // Snap onto the floor: to the floor or the target's height when the move
    // stopped early against what the class lets it rise on, else to the floor
    // or the mover's own height.
    if (read_s8(rdram, cls + coll_class::wall_response) != 0 && !(flags & 0x200000) &&
        call2(coll_stick_to_floor, rdram, ctx, mr, read_u32(rdram, m + mv::floor_tri)) != 0) {
        bool keep_target = false;
        if (remaining > read_f32(rdram, k_snap_threshold)) {
            // The out-pointer of the last pass tells what stopped the mover: the query's position
            // field selects the actor response, its wall position field the wall response. A
            // response of 1 rules out the target's height. After a pass without a hit the pointer
            // is 0 and neither case applies.
            const uint32_t out = read_u32(rdram, mr + r::out_position);
            if (out == query + query::position) keep_target = read_u8(rdram, cls + coll_class::actor_response) != 1;
            else if (out == query + query::wall_position)
                keep_target = read_u8(rdram, cls + coll_class::wall_response) != 1;
        }
        const float f = floor_under(rdram, ctx, m);
        const float other = keep_target ? read_f32(rdram, mr + r::target + 4) : read_f32(rdram, m + mv::position + 4);
        // Takes the higher of the two. With the floor at 10 and the mover's own height 12 as the
        // other value, it stays at 12; with the two swapped, it is lifted to 12.
        write_f32(rdram, m + mv::position + 4, f >= other ? f : other);
    }

    const float gravity = read_f32(rdram, cls + coll_class::gravity);
    if (read_u32(rdram, mr + r::grounded) && physics && gravity != 0.0f) {
        const float dy = read_f32(rdram, m + mv::position + 4) - start_y;
        // Replaces the integrated vertical velocity with the height change actually made, so
        // gravity does not build up while the floor carries the mover. A change of -3 over a dt of
        // 2 gives -1.5. Only rises are bounded: at or above the bound the velocity is left alone.
        if (dy < read_f32(rdram, k_climb_bound)) write_f32(rdram, m + mv::velocity + 4, dy / dt);
    }
    kalvo::close_frame(ctx, 0xC8);
    kalvo::set_result_s32(ctx, counted);
}

// coll_ground_follow 0x00278D18  a0=move_request
// Sets the grounded flag and, for a grounded mover, bends the target onto the
// floor plane so that the step keeps its plan length along the slope.
void coll_ground_follow(uint8_t* rdram, kalvo_context* ctx) {
    namespace mv = mover;
    namespace r = move_request;
    const uint32_t mr = static_cast<uint32_t>(ctx->r4);
    const uint32_t m = read_u32(rdram, mr + r::mover), cls = read_u32(rdram, mr + r::coll_class);
    const uint32_t flags = read_u32(rdram, cls + coll_class::flags);
    const uint32_t t = read_u32(rdram, m + mv::floor_tri);
    // Cleared first, so every early return below means not grounded, with the target unchanged.
    write_u32(rdram, mr + r::grounded, 0);
    if (flags & 0x200000) return;
    int stick = read_s8(rdram, cls + coll_class::floor_response);
    // A mover that began the move on a flag 0x4000 surface is released from such floors unless
    // they also have 0x800000. One that began elsewhere still follows them.
    if (read_u32(rdram, mr + r::start_surface_4000)) {
        const uint32_t s = surface_of(rdram, ctx, t);
        if (s != 0) {
            const uint32_t sf = read_u32(rdram, s + surface::flags);
            if ((sf & surface::flag_4000) && !(sf & surface::flag_800000)) stick = 0;
        }
    }
    if (!(flags & 0x1000) || stick == 0) return;

    // tri_normal writes its result to game memory, so the vector needs a stack slot there and is
    // read out before the frame closes.
    const uint32_t frame = kalvo::open_frame(ctx, 0x20);
    call2(tri_normal, rdram, ctx, frame + 0x10, t);
    const Vec3 n = read_vec(rdram, frame + 0x10);
    kalvo::close_frame(ctx, 0x20);
    if (call1(floor_wall_faces, rdram, ctx, t) != 0) {
        // A wall is followed as floor only by movers allowed to climb, either through the class
        // flag or through the mover's own class.
        if (!(flags & 0x2000) && call1(class_bflags_0001, rdram, ctx, m) == 0) return;
        if (flags & 0x40) {
            if (!(tri_flags(rdram, t) & tri::facing_wall)) return;
            if (read_u8(rdram, m) == mv::type_actor) {
                const float heading = read_f32(rdram, m + mv::heading);
                const float s = call_float(sinf, rdram, ctx, heading), c = call_float(cosf, rdram, ctx, heading);
                // Heading test in plan: at heading 0 the sine is 0 and the cosine 1, so the actor
                // follows the wall only if n.z is positive.
                if (-s * n.x - c * n.z >= 0.0f) return;
            }
        }
    }
    const Vec3 p = read_vec(rdram, m + mv::position);
    Vec3 target = read_vec(rdram, mr + r::target);
    // Both heights lie on the plane of the current floor triangle, even where the target is beyond
    // its edges.
    const float h0 = height_at(rdram, ctx, t, p.x, p.z);
    const float h1 = height_at(rdram, ctx, t, target.x, target.z);
    Vec3 d = target;
    if (t != 0) {
        const Vec3 v0 = read_vec(rdram, tri_vertex(rdram, t, 0));
        d = {target.x - v0.x, target.y - v0.y, target.z - v0.z};
    }
    // The sign gives the target's side of the floor plane. Over a level floor at height 10, a
    // target at 9 gives -1 and is grounded, while one at 11 gives 1 and leaves the floor. The
    // negated test also sends NaN down the ungrounded path.
    if (!(n.x * d.x + n.y * d.y + n.z * d.z <= 0.0f)) return;
    write_u32(rdram, mr + r::grounded, 1);
    const float dh = h1 - h0, dx = target.x - p.x, dz = target.z - p.z;
    const float plan = dz * dz + dx * dx, total = dh * dh + plan;
    if (total != 0.0f) {
        // Shortens the sloped step to the length of the flat one. For dx 3, dz 0 and dh 4, plan is
        // 9, total 25 and s 0.6, giving a step of 1.8 along and 2.4 up, again 3 long.
        const float s = call_float(sqrtf, rdram, ctx, plan / total);
        target = {p.x + dx * s, h0 + dh * s, p.z + dz * s};
    } else {
        // A zero total means no plan movement either, so only the height needs setting, and the
        // division by zero is avoided.
        target.y = h0;
    }
    write_vec(rdram, mr + r::target, target);
}

// coll_hit_reset 0x00279000  a0=move_request + 8: fraction, code and out-pointers reset
void coll_hit_reset(uint8_t* rdram, kalvo_context* ctx) {
    // The argument points at the fraction field, so its offset is taken off to get back to the
    // start of the record.
    const uint32_t mr = static_cast<uint32_t>(ctx->r4) - move_request::fraction;
    write_f32(rdram, mr + move_request::fraction, read_f32(rdram, k_reset_fraction));
    write_u32(rdram, mr + move_request::code, 0);
    // Null out-pointers make coll_hit_copy_out write nothing unless a hook sets them during the
    // pass.
    for (uint32_t out : {move_request::out_position, move_request::out_tri, move_request::out_word_a,
                         move_request::out_word_b})
        write_u32(rdram, mr + out, 0);
}

// coll_hit_copy_out 0x00279024  a0=move_request + 8 a1=mover: copies through the set out-pointers
void coll_hit_copy_out(uint8_t* rdram, kalvo_context* ctx) {
    namespace r = move_request;
    const uint32_t mr = static_cast<uint32_t>(ctx->r4) - r::fraction, m = static_cast<uint32_t>(ctx->r5);
    if (uint32_t out = read_u32(rdram, mr + r::out_position)) copy_words(rdram, out, m + mover::position, 3);
    // The triangle comes from the mover, not from the work record, so it is the floor triangle the
    // mover has at the time of the call.
    if (uint32_t out = read_u32(rdram, mr + r::out_tri)) write_u32(rdram, out, read_u32(rdram, m + mover::floor_tri));
    if (uint32_t out = read_u32(rdram, mr + r::out_word_a)) write_u32(rdram, out, read_u32(rdram, mr + r::word_a));
    if (uint32_t out = read_u32(rdram, mr + r::out_word_b)) write_u32(rdram, out, read_u32(rdram, mr + r::word_b));
}

// coll_stick_to_floor 0x0027908C  a0=move_request a1=tri -> v0=the class's floor
// response, or 0 on a surface with flag 0x4000 and without 0x800000
void coll_stick_to_floor(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t mr = static_cast<uint32_t>(ctx->r4), t = static_cast<uint32_t>(ctx->r5);
    const uint32_t cls = read_u32(rdram, mr + move_request::coll_class);
    const uint32_t s = surface_of(rdram, ctx, t);
    if (s != 0) {
        const uint32_t sf = read_u32(rdram, s + surface::flags);
        // Unlike coll_ground_follow, this looks only at the given triangle and not at where the
        // move began.
        if ((sf & surface::flag_4000) && !(sf & surface::flag_800000)) return kalvo::set_result_u32(ctx, 0);
    }
    kalvo::set_result_s32(ctx, read_s8(rdram, cls + coll_class::floor_response));
}

// coll_query_reset 0x0027D14C  -> v0=the current coll_query, its hit words cleared
void coll_query_reset(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t q = read_u32(rdram, current_query);
    write_u32(rdram, q + query::hit, 0);
    // This word is cleared to all ones, not to 0, so a test for an empty node must compare with
    // 0xFFFFFFFF.
    write_u32(rdram, q + query::node, 0xFFFFFFFF);
    // Only these words are cleared. Positions, hit_tri, velocity and the normal keep values from
    // earlier moves, so read them only after the matching hit word shows a hit.
    for (uint32_t at : {0x84u, query::wall_tri, query::plane_kind, query::plane_tri, query::crossing})
        write_u32(rdram, q + at, 0);
    kalvo::set_result_u32(ctx, q);
}

// coll_init_tables 0x0027D118: the default query, then the preset class records
// from the set-up table in code section 1's data
void coll_init_tables(uint8_t* rdram, kalvo_context* ctx) {
    // Must come first: coll_class_init calls coll_query_reset, which writes through this pointer.
    write_u32(rdram, current_query, default_query);
    call1(coll_class_init, rdram, ctx, coll_setup_table);
}

// coll_class_init 0x0027D178  a0=table of 40-byte entries, ended by a zero record address
void coll_class_init(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t table = static_cast<uint32_t>(ctx->r4);
    for (uint32_t i = 0; i < max_setup_entries; ++i) {
        const uint32_t e = table + setup_entry_size * i;
        const uint32_t rec = read_u32(rdram, e);
        if (rec == 0) break;
        coll_query_reset(rdram, ctx);
        write_u32(rdram, rec + coll_class::flags, read_u32(rdram, e + 4));
        // The table holds the three responses as full words, but the record has one byte for each,
        // so only the low byte is kept.
        kalvo::write_u8(rdram, rec + coll_class::actor_response, static_cast<uint8_t>(read_u32(rdram, e + 8)));
        kalvo::write_u8(rdram, rec + coll_class::wall_response, static_cast<uint8_t>(read_u32(rdram, e + 0xC)));
        kalvo::write_u8(rdram, rec + coll_class::floor_response, static_cast<uint8_t>(read_u32(rdram, e + 0x10)));
        // Copies gravity, restitution, friction, drag and drag_below_level in one run. This relies
        // on both layouts having them adjacent and in the same order; 0x14 plus 20 bytes ends
        // exactly at the 40-byte entry size.
        copy_words(rdram, rec + coll_class::gravity, e + 0x14, 5);
    }
}

}  // namespace game

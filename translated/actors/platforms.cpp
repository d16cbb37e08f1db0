// Moving platforms: a travel state machine moves the progress between the home
// point (0) and the end point (1), a sink phase machine adds a sinking, rising,
// shaking or falling offset on top, and a bob adds a wave all the time. The
// placement turns all of it into the wanted position that the actor update
// moves the platform to, and raises the floor triangles of a platform whose top
// belongs to the level's floor.
#include <cmath>

#include "actors/actors.h"
#include "actors/moving_kinds.h"
#include "kernel/calls.h"
#include "kernel/world.h"
#include "math/math.h"
#include "sdk/sdk.h"
#include "world/collision/collision.h"
#include "world/world.h"

namespace game {

namespace {
using collision::call_float;
using collision::fbits;
using collision::read_vec;
using collision::Vec3;
using collision::write_vec;
using kalvo::read_f32;
using kalvo::read_s8;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u32;
using kalvo::write_u8;
using kernel::call;
namespace ac = actor;
namespace bh = behaviour;
namespace lk = level_kind;
namespace pf = platform;

constexpr uint32_t k_frame_time = 0x800AB698;
constexpr uint32_t k_woken = ac::active | ac::state_changed;

uint32_t class_of(uint8_t* rdram, uint32_t a) { return read_u32(rdram, a + ac::class_record); }
uint32_t platform_flags(uint8_t* rdram, uint32_t a) { return lk::class_word(rdram, a, pf::flags); }
float class_f32(uint8_t* rdram, uint32_t a, uint32_t offset) {
    const uint32_t c = class_of(rdram, a);
    return c == 0 ? 0.0f : read_f32(rdram, c + offset);
}
uint8_t class_u8(uint8_t* rdram, uint32_t a, uint32_t offset) {
    const uint32_t c = class_of(rdram, a);
    return c == 0 ? 0 : read_u8(rdram, c + offset);
}
bool has_player(uint8_t* rdram, uint32_t b) { return (read_u32(rdram, b + bh::flags) & pf::player_on) != 0; }
void set_state(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, int32_t state) {
    call(actor_set_state, rdram, ctx, {a, b, static_cast<uint32_t>(state)});
}
void change_behaviour(uint8_t* rdram, uint32_t b, uint32_t set, uint32_t clear) {
    write_u32(rdram, b + bh::flags, (read_u32(rdram, b + bh::flags) & ~clear) | set);
}
float ease(uint8_t* rdram, kalvo_context* ctx, float x) { return call_float(math_ease_sine, rdram, ctx, x); }
float frame_time(uint8_t* rdram) { return read_f32(rdram, k_frame_time); }

// The wait at one end: a player may be needed, or may hold the platform there
// (the wait starts over); otherwise the wait runs until it has lasted `wait`.
void wait_at_end(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, uint32_t request, uint32_t needs_request,
                 uint32_t needs_player, uint32_t holds, uint32_t wait, int32_t next) {
    const uint32_t flags = platform_flags(rdram, a);
    bool ok = true;
    if ((flags & needs_request) != 0) ok = (read_u32(rdram, b + bh::flags) & request) != 0;
    if ((flags & needs_player) != 0) ok = ok && has_player(rdram, b);
    if ((flags & holds) != 0 && has_player(rdram, b)) write_f32(rdram, b + bh::state_time, 0.0f);
    else if (ok) {
        if (read_f32(rdram, b + bh::state_time) >= class_f32(rdram, a, wait)) set_state(rdram, ctx, a, b, next);
    } else
        write_f32(rdram, b + bh::state_time, 0.0f);
}

// One frame of travel in `direction` (+1 out, -1 back), paused as the flags say;
// a travel time of 0 arrives at once rather than dividing by it.
void travel(uint8_t* rdram, uint32_t a, uint32_t b, float direction, uint32_t needs_player, uint32_t without_player) {
    const uint32_t flags = platform_flags(rdram, a);
    const bool on = has_player(rdram, b);
    if (((flags & needs_player) != 0 && !on) || ((flags & without_player) != 0 && on)) return;
    const float time = class_f32(rdram, a, pf::travel_time);
    const float step = time != 0.0f ? frame_time(rdram) / time : 1.0f;
    write_f32(rdram, b + pf::progress, read_f32(rdram, b + pf::progress) + direction * step);
}

// Entering a travel state consumes the request unless the class keeps it.
void consume(uint8_t* rdram, uint32_t a, uint32_t b, uint32_t keeps, uint32_t request) {
    if ((platform_flags(rdram, a) & keeps) == 0) change_behaviour(rdram, b, 0, request);
}

void sink_offset(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b) {
    const float T = class_f32(rdram, a, pf::sink_time), depth = class_f32(rdram, a, pf::sink_depth);
    const float f = T > 0.0f ? ease(rdram, ctx, read_f32(rdram, b + pf::sink_timer) / T) : 1.0f;
    write_f32(rdram, b + pf::offset + 4, -depth * f);
}

void request(uint8_t* rdram, uint32_t a, uint32_t b, uint32_t which) {
    change_behaviour(rdram, b, which, 0);
    lk::change_flags(rdram, a, k_woken, 0);
}
}  // namespace

// platform_sink_step 0x002499C0  a0=platform a1=behaviour: the sink phase machine
void platform_sink_step(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    const uint32_t flags = platform_flags(rdram, a);
    const int8_t start = read_s8(rdram, b + pf::sink_phase);
    const float dt = frame_time(rdram);
    const float T = class_f32(rdram, a, pf::sink_time);
    float t = read_f32(rdram, b + pf::sink_timer);
    int8_t phase = start;
    auto after_trigger = [&](int8_t otherwise) -> int8_t {
        if ((flags & pf::sinks) != 0) return 1;
        if ((flags & pf::falls) != 0) return 4;
        return otherwise;
    };
    switch (start) {
    case 0: {
        if ((flags & (pf::sinks | pf::falls)) == 0) break;
        float counter = read_f32(rdram, b + pf::sink_counter);
        if ((flags & pf::counts_with_player) != 0) {
            if (!has_player(rdram, b)) {
                write_f32(rdram, b + pf::sink_counter, 0.0f);
                break;
            }
            counter += dt;
        } else if (counter > 0.0f || (read_u32(rdram, b + bh::flags) & pf::landed) != 0)
            counter += dt;
        write_f32(rdram, b + pf::sink_counter, counter);
        if (counter >= class_f32(rdram, a, pf::sink_trigger)) {
            t = 0.0f;
            phase = (flags & pf::shakes) != 0 ? 3 : after_trigger(0);
        }
        break;
    }
    case 1:
        if (t < T) t += dt;
        else if ((flags & pf::stops) != 0)
            lk::change_flags(rdram, a, 0, ac::active);
        else {
            t = T;
            const bool on = has_player(rdram, b);
            const bool held = ((flags & pf::rises_with_player) != 0 && !on) ||
                              ((flags & pf::rises_without_player) != 0 && on);
            if (!held) phase = 2;
        }
        write_f32(rdram, b + pf::sink_timer, t);
        sink_offset(rdram, ctx, a, b);
        break;
    case 2:
        if (t > 0.0f) t -= dt;
        else {
            phase = 0;
            write_f32(rdram, b + pf::sink_counter, 0.0f);
        }
        write_f32(rdram, b + pf::sink_timer, t);
        sink_offset(rdram, ctx, a, b);
        break;
    case 3: {
        const float lo = read_f32(rdram, pf::shake_low), hi = read_f32(rdram, pf::shake_high);
        for (uint32_t i = 0; i < 3; ++i) {
            ctx->f12.fl = lo;
            ctx->f14.fl = hi;
            rand_float_range(rdram, ctx);
            write_f32(rdram, b + pf::offset + 4 * i, ctx->f0.fl);
        }
        t += dt;
        if (t > read_f32(rdram, pf::shake_time)) {
            t = 0.0f;
            phase = after_trigger(3);
        }
        break;
    }
    case 4:
        if (t < T) t += dt;
        write_f32(rdram, b + pf::sink_timer, t);
        sink_offset(rdram, ctx, a, b);
        if ((flags & pf::stops) != 0) lk::change_flags(rdram, a, 0, ac::active);
        break;
    default:
        return;
    }
    write_f32(rdram, b + pf::sink_timer, t);
    write_u8(rdram, b + pf::sink_phase, static_cast<uint8_t>(phase));
    if (phase != start) write_u8(rdram, b + bh::entered_state, 0xFF);
}

// platform_place 0x00249D80  a0=platform a1=behaviour: the wanted position, the
// yaw, and the height of a top made of floor triangles
void platform_place(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    float f = read_f32(rdram, b + pf::progress);
    const float limit = read_f32(rdram, pf::progress_limit);
    if (f < 0.0f) f = 0.0f;
    if (f > limit) f = limit;
    if (class_u8(rdram, a, pf::easing) == 0) f = ease(rdram, ctx, f);
    const uint32_t c = class_of(rdram, a);
    const uint16_t shape = c == 0 ? 0 : read_u16(rdram, c + pf::shape);
    const Vec3 home = read_vec(rdram, b + pf::home);
    Vec3 end = home;
    end.y += class_f32(rdram, a, pf::rise);
    if (shape != 0) {
        const float d = class_f32(rdram, a, pf::distance), h = class_f32(rdram, a, pf::bearing);
        end.x += d * call_float(sinf, rdram, ctx, h);
        end.z += d * call_float(cosf, rdram, ctx, h);
    }
    const uint32_t frame = 0x30;
    const uint32_t sp = kalvo::open_frame(ctx, frame), from = sp + 0x10, to = sp + 0x20;
    write_vec(rdram, from, home);
    write_vec(rdram, to, end);
    call(vec3_lerp_to, rdram, ctx, {b + bh::wanted, fbits(f), from, to});
    kalvo::close_frame(ctx, frame);
    Vec3 wanted = read_vec(rdram, b + bh::wanted);
    const float u = read_f32(rdram, b + pf::bob_phase), amplitude = class_f32(rdram, a, pf::bob_amplitude);
    switch (class_u8(rdram, a, pf::bob_mode)) {
    case 0: wanted.y += amplitude * call_float(sinf, rdram, ctx, u); break;
    case 1: {
        float sum = call_float(sinf, rdram, ctx, u);
        sum += call_float(sinf, rdram, ctx, read_f32(rdram, pf::bob_c1) * u);
        sum += call_float(sinf, rdram, ctx, read_f32(rdram, pf::bob_c2) * u);
        sum += call_float(sinf, rdram, ctx, read_f32(rdram, pf::bob_c3) * u);
        wanted.y += amplitude * read_f32(rdram, pf::bob_k) * sum;
        break;
    }
    default: break;
    }
    const Vec3 off = read_vec(rdram, b + pf::offset);
    wanted = {wanted.x + off.x, wanted.y + off.y, wanted.z + off.z};
    write_vec(rdram, b + bh::wanted, wanted);
    const float turn = class_f32(rdram, a, pf::turn);
    const float spin = turn * read_f32(rdram, pf::spin_factor);
    switch (class_u8(rdram, a, pf::yaw_mode)) {
    case 0: {
        const float h = read_f32(rdram, b + pf::home_yaw);
        write_f32(rdram, a + ac::heading, h + ((h + turn) - h) * f);
        break;
    }
    case 1:
        if ((read_u32(rdram, b + bh::row_flags) & pf::no_spin) != 0) break;
        [[fallthrough]];
    case 2: write_f32(rdram, a + ac::heading, read_f32(rdram, a + ac::heading) + spin); break;
    default: break;
    }
    if (shape == 0) {
        const uint32_t tri = read_u32(rdram, a + ac::floor_tri);
        const float x = read_f32(rdram, a + ac::position), z = read_f32(rdram, a + ac::position + 8);
        call(floor_height_at, rdram, ctx, {tri, fbits(x), fbits(z)});
        const float h = ctx->f0.fl + wanted.y - read_f32(rdram, a + ac::position + 4);
        call(tri_region_set_height, rdram, ctx, {tri, fbits(h)});
    }
}

// actor_noop_callback 0x0024A07C: what the physics step calls for an actor standing
// on a platform; nothing
void actor_noop_callback(uint8_t*, kalvo_context*) {}

// platform_anim_id 0x0024A084  a0=platform -> v0=the animation of its sink phase,
// or of its travel when idle
void platform_anim_id(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t b = U32(ctx->r4) + ac::behaviour;
    uint32_t id = pf::anim_home;
    switch (read_s8(rdram, b + pf::sink_phase)) {
    case 0: {
        const int8_t s = read_s8(rdram, b + bh::state);
        id = s == pf::state_out || s == pf::state_back ? pf::anim_moving : pf::anim_home;
        break;
    }
    case 1:
    case 2: id = pf::anim_sinking; break;
    case 3: id = pf::anim_shaking; break;
    case 4: id = pf::anim_falling; break;
    default: break;
    }
    kalvo::set_result_u32(ctx, id);
}

// platform_enabled 0x0024A118  a0=platform -> v0=its world bit
void platform_enabled(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, call(world_actor_bit_test, rdram, ctx, {world::record, U32(ctx->r4)}));
}

// platform_init 0x0024A140  a0=platform a1=behaviour
void platform_init(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    write_u32(rdram, b + bh::state_table, pf::state_table);
    write_u32(rdram, b + bh::think_hook, 0x0024A314);
    write_u32(rdram, b + bh::transform_hook, 0x0024A1F4);
    for (uint32_t at : {pf::tilt_x, pf::tilt_z, pf::sink_counter, pf::offset, pf::offset + 4, pf::offset + 8})
        write_f32(rdram, b + at, 0.0f);
    const float start = class_f32(rdram, a, pf::start_progress);
    write_f32(rdram, b + pf::progress, start);
    write_f32(rdram, b + pf::bob_phase, read_f32(rdram, pf::bob_start) * start);
    write_u8(rdram, b + pf::sink_phase, 0);
    set_state(rdram, ctx, a, b, pf::state_home);
    if ((lk::class_word(rdram, a, lk::class_flags) & pf::starts_still) != 0) lk::change_flags(rdram, a, 0, ac::active);
}

// platform_transform 0x0024A1F4  a0=platform a1=behaviour: the model matrix from the
// tilts, the orientation with the yaw, the scale and the position
void platform_transform(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    constexpr uint32_t frame = 0x10 + 64 * 2 + 16 * 3;
    const uint32_t sp = kalvo::open_frame(ctx, frame), r1 = sp + 0x10, r2 = r1 + 64, qy = r2 + 64, q1 = qy + 16,
                   q = q1 + 16;
    call(mtx_rotate_z, rdram, ctx, {r1, read_u32(rdram, b + pf::tilt_z)});
    call(mtx_post_rotate_x, rdram, ctx, {r1, read_u32(rdram, b + pf::tilt_x)});
    const float half = read_f32(rdram, pf::half_yaw) * read_f32(rdram, a + ac::heading);
    write_f32(rdram, qy, 0.0f);
    write_f32(rdram, qy + 4, call_float(sinf, rdram, ctx, half));
    write_f32(rdram, qy + 8, 0.0f);
    write_f32(rdram, qy + 12, call_float(cosf, rdram, ctx, half));
    call(quat_mul, rdram, ctx, {q1, a + ac::extra_rotation, qy});
    call(quat_mul, rdram, ctx, {q, q1, a + ac::body_tilt});
    call(mtx_from_quat, rdram, ctx, {q, r2});
    const uint32_t m = a + ac::world_matrix;
    call(mtx_mul_affine, rdram, ctx, {m, r1, r2});
    call(mtx_scale_axes, rdram, ctx,
         {m, read_u32(rdram, a + ac::scale), read_u32(rdram, a + ac::scale + 4), read_u32(rdram, a + ac::scale + 8)});
    call(vec3_clamp_length, rdram, ctx, {a + ac::position, fbits(20000.0f)});
    call(mtx_add_translation, rdram, ctx,
         {m, read_u32(rdram, a + ac::position), read_u32(rdram, a + ac::position + 4),
          read_u32(rdram, a + ac::position + 8)});
    call(mtx_swap_rows_yz, rdram, ctx, {m});
    kalvo::close_frame(ctx, frame);
}

// platform_think 0x0024A314  a0=platform a1=behaviour: each frame, the state's
// per-frame hook, the bob, the sink phases and the placement
void platform_think(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    if (lk::world_bit(rdram, ctx, a)) lk::change_flags(rdram, a, ac::collision_move, 0);
    else lk::change_flags(rdram, a, 0, ac::collision_move | ac::state_changed);
    ctx->r4 = a;
    ctx->r5 = b;
    lk::run_row_frame_hook(rdram, ctx);
    write_f32(rdram, b + pf::bob_phase,
              read_f32(rdram, b + pf::bob_phase) + class_f32(rdram, a, pf::bob_rate) * frame_time(rdram));
    call(platform_sink_step, rdram, ctx, {a, b});
    call(platform_place, rdram, ctx, {a, b});
}

// func_0024A3E8  a0=platform a1=behaviour: on entering, the open request is used up
void func_0024A3E8(uint8_t* rdram, kalvo_context* ctx) {
    consume(rdram, U32(ctx->r4), U32(ctx->r5), pf::keeps_open, pf::open_request);
}

// func_0024A414  a0=platform a1=behaviour: at home, waiting to travel out
void func_0024A414(uint8_t* rdram, kalvo_context* ctx) {
    wait_at_end(rdram, ctx, U32(ctx->r4), U32(ctx->r5), pf::open_request, pf::needs_open,
                pf::leaves_home_with_player, pf::player_holds_home, pf::home_wait, pf::state_out);
}

// func_0024A4B4  a0=platform a1=behaviour: leaving home fires the opened triggers
void func_0024A4B4(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    call(trig_fire_for_actor, rdram, ctx, {a, pf::opened_trigger, a});
    consume(rdram, a, b, pf::keeps_open, pf::open_request);
}

// func_0024A510  a0=platform a1=behaviour: travelling out
void func_0024A510(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    travel(rdram, a, b, 1.0f, pf::out_needs_player, pf::out_without_player);
    if (read_f32(rdram, b + pf::progress) >= read_f32(rdram, pf::out_end)) set_state(rdram, ctx, a, b, pf::state_end);
}

// func_0024A5B0  a0=platform a1=behaviour: on entering, the close request is used up
void func_0024A5B0(uint8_t* rdram, kalvo_context* ctx) {
    consume(rdram, U32(ctx->r4), U32(ctx->r5), pf::keeps_close, pf::close_request);
}

// func_0024A5DC  a0=platform a1=behaviour: at the end, waiting to travel back
void func_0024A5DC(uint8_t* rdram, kalvo_context* ctx) {
    wait_at_end(rdram, ctx, U32(ctx->r4), U32(ctx->r5), pf::close_request, pf::needs_close,
                pf::leaves_end_with_player, pf::player_holds_end, pf::end_wait, pf::state_back);
}

// func_0024A67C  a0=platform a1=behaviour: leaving the end fires the closed triggers
void func_0024A67C(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    call(trig_fire_for_actor, rdram, ctx, {a, pf::closed_trigger, a});
    consume(rdram, a, b, pf::keeps_close, pf::close_request);
}

// func_0024A6D8  a0=platform a1=behaviour: travelling back
void func_0024A6D8(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    travel(rdram, a, b, -1.0f, pf::back_needs_player, pf::back_without_player);
    if (read_f32(rdram, b + pf::progress) <= 0.0f) set_state(rdram, ctx, a, b, pf::state_home);
}

// func_0024A778  a0=platform a1=behaviour: trigger action, woken and sent out at once
void func_0024A778(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    request(rdram, a, b, pf::open_request);
    set_state(rdram, ctx, a, b, pf::state_out);
}

// func_0024A7B8  a0=platform a1=behaviour: trigger action, woken and sent back at once
void func_0024A7B8(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    request(rdram, a, b, pf::close_request);
    set_state(rdram, ctx, a, b, pf::state_back);
}

// func_0024A7F8  a0=platform: trigger action, its world bit set
void func_0024A7F8(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4);
    lk::set_world_bit(rdram, ctx, a, 1);
    lk::change_flags(rdram, a, ac::state_changed, 0);
}

// func_0024A838  a0=trigger record: the world bit it names set
void func_0024A838(uint8_t* rdram, kalvo_context* ctx) { lk::set_parameter_bit(rdram, ctx, U32(ctx->r4), 1); }

// func_0024A868  a0=platform: trigger action, its world bit cleared
void func_0024A868(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4);
    lk::set_world_bit(rdram, ctx, a, 0);
    lk::change_flags(rdram, a, 0, ac::state_changed);
}

// func_0024A8B0  a0=trigger record: the world bit it names cleared
void func_0024A8B0(uint8_t* rdram, kalvo_context* ctx) { lk::set_parameter_bit(rdram, ctx, U32(ctx->r4), 0); }

// func_0024A8E0  a0=platform: trigger action, woken
void func_0024A8E0(uint8_t* rdram, kalvo_context* ctx) { lk::change_flags(rdram, U32(ctx->r4), k_woken, 0); }

// func_0024A8F8  a0=platform a1=behaviour: trigger action, asked to open
void func_0024A8F8(uint8_t* rdram, kalvo_context* ctx) {
    request(rdram, U32(ctx->r4), U32(ctx->r5), pf::open_request);
}

// func_0024A920  a0=platform a1=behaviour: trigger action, asked to close
void func_0024A920(uint8_t* rdram, kalvo_context* ctx) {
    request(rdram, U32(ctx->r4), U32(ctx->r5), pf::close_request);
}

}  // namespace game

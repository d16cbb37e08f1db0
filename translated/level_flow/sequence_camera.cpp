// The sequence camera. Each shot carries an eye path and a target path of keys;
// a path maps the time to a distance along it with an eased cubic (standing
// still at the first and the last key) and reads the spline through the points
// at that distance, so the curve's shape does not depend on its timing. Shots
// follow each other without gaps from time 0. While the sequence's clock is in
// its camera window the camera update takes the pose from here; while a
// sequence runs it also takes the field of view.
#include <bit>

#include "actors/character_record.h"
#include "kernel/calls.h"
#include "level_flow/sequence.h"
#include "math/math.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_u32;
using kalvo::set_result_f32;
using kalvo::set_result_u32;
using kalvo::write_f32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
using namespace level_flow::seq;

// Game data: the path evaluation's 1, 1 and 1/6; the pose's scale and the two
// relative modes' heading offsets; the field of view's default and smoothstep
// constants (3 and 1) in the camera's query and in levelflow_fov_at.
constexpr uint32_t c1 = 0x800AA660, c2 = 0x800AA664, c3 = 0x800AA668;
constexpr uint32_t pose_scale = 0x800AA670, anchor_turn = 0x800AA674, player_turn = 0x800AA678;
constexpr uint32_t fov_default = 0x800AA6E4, fov_c4 = 0x800AA6E8, fov_c5 = 0x800AA6EC;
constexpr uint32_t fov_at_default = 0x800AA728, fov_at_c4 = 0x800AA72C, fov_at_c5 = 0x800AA730;
constexpr uint32_t idle_target_x = 0x800AA70C;
constexpr uint32_t range_scale = 0x800AA714;
constexpr uint32_t term_one = 0x800AA71C, lerp_one = 0x800AA720;

constexpr uint32_t used_characters = 0x800CBE68;  // char_pool +0x20: the used list's head
constexpr uint32_t actor_heading = 0x70;
constexpr uint32_t view_heading = 0x14, view_pitch = 0x18, view_eye = 0x24;

uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }
float from_bits(uint32_t v) { return std::bit_cast<float>(v); }
float key_time(uint8_t* rdram, uint32_t keys, uint32_t i) { return read_f32(rdram, keys + key_size * i + key::time); }
float key_distance(uint8_t* rdram, uint32_t keys, uint32_t i) {
    return read_f32(rdram, keys + key_size * i + key::distance);
}
void set_vector(uint8_t* rdram, uint32_t out, float x, float y, float z) {
    write_f32(rdram, out, x);
    write_f32(rdram, out + 4, y);
    write_f32(rdram, out + 8, z);
}
void copy_vector(uint8_t* rdram, uint32_t to, uint32_t from) {
    for (uint32_t c = 0; c < 12; c += 4) write_u32(rdram, to + c, read_u32(rdram, from + c));
}
float min_of(float a, float b) { return a < b ? a : b; }

// The time of a path's last key: the duration of its track (0 for no keys).
float path_duration(uint8_t* rdram, uint32_t path) {
    const uint32_t n = read_u32(rdram, path + 4);
    return n != 0 ? key_time(rdram, path + 8, n - 1) : 0.0f;
}

// The point of the running sequence's eye or target track at sequence time t.
// A time before the first shot takes shot 0, after the last shot the last; a
// boundary belongs to the earlier shot. A sequence without shots gives (0, 0, 0).
void track_at(uint8_t* rdram, kalvo_context* ctx, uint32_t out, float t, uint32_t part) {
    const uint32_t shots = call(levelflow_shot_count, rdram, ctx, {});
    if (shots == 0) {
        set_vector(rdram, out, 0.0f, 0.0f, 0.0f);
        return;
    }
    kalvo_func keys_of = part == shot_eye ? levelflow_shot_eye_keys : levelflow_shot_target_keys;
    kalvo_func held_of = part == shot_eye ? levelflow_shot_eye_held : levelflow_shot_target_held;
    float start = 0.0f;
    uint32_t shot = shots - 1, path = 0;
    for (uint32_t k = 0; k < shots; ++k) {
        path = call(keys_of, rdram, ctx, {k});
        const float end = start + path_duration(rdram, path);
        if ((k == 0 && t <= start) || (start <= t && t <= end) || k == shots - 1) {
            shot = k;
            break;
        }
        start = end;
    }
    const float local = call(held_of, rdram, ctx, {shot}) != 0 ? 0.0f : t - start;
    call(path_eval_keys, rdram, ctx, {out, path + 8, read_u32(rdram, path + 4), bits(local)});
}

// Moves the target by a body's position and turns the direction by its heading
// plus `turn`; the eye is then target - direction.
void relative_to(uint8_t* rdram, kalvo_context* ctx, uint32_t body, uint32_t turn, uint32_t eye, uint32_t target,
                 uint32_t dir, uint32_t matrix) {
    call(vec3_add, rdram, ctx, {target, target, body + 4});
    call(mtx_identity, rdram, ctx, {matrix});
    call(mtx_from_euler, rdram, ctx,
         {matrix, bits(0.0f), bits(read_f32(rdram, body + actor_heading) + read_f32(rdram, turn)), bits(0.0f)});
    call(mtx_mul_point, rdram, ctx, {matrix, dir, dir});
    call(vec3_sub, rdram, ctx, {eye, target, dir});
}

// The smoothstep between the field-of-view keys around t; the track's first and
// last values outside them.
float fov_of(uint8_t* rdram, uint32_t track, float t, float c4, float c5) {
    const uint32_t n = read_u32(rdram, track + 4), keys = track + 8, last = keys + fov_key_size * (n - 1);
    if (t <= read_f32(rdram, keys + 4)) return read_f32(rdram, keys);
    if (t >= read_f32(rdram, last + 4)) return read_f32(rdram, last);
    uint32_t k = keys + fov_key_size;
    while (k < last && read_f32(rdram, k + 4) < t) k += fov_key_size;
    const uint32_t p = k - fov_key_size;
    const float span = read_f32(rdram, k + 4) - read_f32(rdram, p + 4);
    const float u = span != 0.0f ? (t - read_f32(rdram, p + 4)) / span : 0.0f;
    const float w = c4 * (u * u) - 2.0f * (u * u * u);
    return w * read_f32(rdram, k) + (c5 - w) * read_f32(rdram, p);
}
}  // namespace

// path_eval_keys 0x0028C6FC  a0=out a1=first key a2=count a3=time (float bits) -> v0=out
void path_eval_keys(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t out = arg(ctx, 0), keys = arg(ctx, 1), n = arg(ctx, 2);
    const float t = from_bits(arg(ctx, 3));
    set_result_u32(ctx, out);
    if (n == 0) {
        set_vector(rdram, out, 0.0f, 0.0f, 0.0f);
        return;
    }
    if (n == 1 || t <= key_time(rdram, keys, 0)) {
        copy_vector(rdram, out, keys);
        return;
    }
    if (t >= key_time(rdram, keys, n - 1)) {
        copy_vector(rdram, out, keys + key_size * (n - 1));
        return;
    }
    // The time segment; keys out of order fall back to the last one.
    uint32_t i = 0;
    while (i < n - 2 && !(key_time(rdram, keys, i) <= t && t < key_time(rdram, keys, i + 1))) ++i;
    const float t0 = key_time(rdram, keys, i), t1 = key_time(rdram, keys, i + 1);
    const float u = t1 != t0 ? (t - t0) / (t1 - t0) : 0.0f;

    // The eased distance: a cubic Hermite segment whose end slopes are the
    // shorter of the segment and its neighbour (0 at the path's two ends).
    const float s0 = key_distance(rdram, keys, i), s1 = key_distance(rdram, keys, i + 1);
    const float d = s1 - s0;
    const float d_prev = i > 0 ? s0 - key_distance(rdram, keys, i - 1) : 0.0f;
    const float d_next = i + 2 <= n - 1 ? key_distance(rdram, keys, i + 2) - s1 : 0.0f;
    const float m0 = min_of(d, d_prev), m1 = min_of(d, d_next);
    const float u2 = u * u, u3 = u2 * u;
    const float h10 = u3 - 2.0f * u2 + u, h11 = u3 - u2;
    const float s = (read_f32(rdram, c1) - u) * s0 + u * s1 + h10 * (m0 - d) + h11 * (m1 - d);

    // The spline at that distance; a zero span (a repeated point) is skipped.
    uint32_t j = 0;
    while (j < n - 1 && !(key_distance(rdram, keys, j) <= s && s < key_distance(rdram, keys, j + 1))) ++j;
    if (j == n - 1) j = n - 2;
    const uint32_t ka = keys + key_size * j, kb = ka + key_size;
    const float sa = read_f32(rdram, ka + key::distance);
    const float h = read_f32(rdram, kb + key::distance) - sa;
    const float v = h != 0.0f ? (s - sa) / h : 0.0f;
    const float a = read_f32(rdram, c2) - v;
    const float curve = h * h * read_f32(rdram, c3);
    for (uint32_t c = 0; c < 12; c += 4) {
        const float pa = read_f32(rdram, ka + c), pb = read_f32(rdram, kb + c);
        const float qa = read_f32(rdram, ka + key::second + c), qb = read_f32(rdram, kb + key::second + c);
        write_f32(rdram, out + c, a * pa + v * pb + ((a * a * a - a) * qa + (v * v * v - v) * qb) * curve);
    }
}

// levelflow_eye_at 0x0028CAC0  a0=out a1=sequence time (float bits) -> v0=out
void levelflow_eye_at(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t out = arg(ctx, 0);
    track_at(rdram, ctx, out, from_bits(arg(ctx, 1)), shot_eye);
    set_result_u32(ctx, out);
}

// levelflow_target_at 0x0028CC70  a0=out a1=sequence time (float bits) -> v0=out
void levelflow_target_at(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t out = arg(ctx, 0);
    track_at(rdram, ctx, out, from_bits(arg(ctx, 1)), shot_target);
    set_result_u32(ctx, out);
}

// levelflow_camera_pose 0x0028CFD4  a0=camera view: while the clock is in the
// camera window, the view's heading, pitch and eye from the shot's paths,
// relative to the anchor actor and then the first player when the flags say so.
// A relative step without its actor is left out.
void levelflow_camera_pose(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t view = arg(ctx, 0), lf = flow_record(rdram);
    if (lf == 0 || read_u32(rdram, lf + lf::running) == 0) return;
    write_u32(rdram, lf + lf::posed_view, view);
    const float clock = read_f32(rdram, lf + lf::clock);
    if (!(read_f32(rdram, lf + lf::window_start) <= clock && clock <= read_f32(rdram, lf + lf::window_end))) return;

    const uint32_t sp = kalvo::open_frame(ctx, 0x80);
    const uint32_t eye = sp + 0x18, target = sp + 0x24, dir = sp + 0x30, matrix = sp + 0x40;
    call(levelflow_eye_at, rdram, ctx, {eye, bits(clock)});
    call(levelflow_target_at, rdram, ctx, {target, bits(clock)});
    const uint32_t scale = read_u32(rdram, pose_scale);
    call(vec3_scale, rdram, ctx, {eye, eye, scale});
    call(vec3_scale, rdram, ctx, {target, target, scale});
    call(vec3_sub, rdram, ctx, {dir, target, eye});
    const uint32_t flags = read_u32(rdram, lf + lf::seq_flags), anchor = read_u32(rdram, lf + lf::anchor);
    if ((flags & flag_anchor_relative) != 0 && anchor != 0)
        relative_to(rdram, ctx, anchor, anchor_turn, eye, target, dir, matrix);
    if ((flags & flag_player_relative) != 0) {
        const uint32_t first = read_u32(rdram, used_characters);
        const uint32_t body = first != 0 ? read_u32(rdram, first + character::body) : 0;
        if (body != 0) relative_to(rdram, ctx, body, player_turn, eye, target, dir, matrix);
    }
    call(vec3_heading, rdram, ctx, {dir});
    write_f32(rdram, view + view_heading, ctx->f0.fl);
    call(vec3_pitch, rdram, ctx, {dir});
    write_f32(rdram, view + view_pitch, -ctx->f0.fl);
    copy_vector(rdram, view + view_eye, eye);
    kalvo::close_frame(ctx, 0x80);
}

// levelflow_fov 0x0028DB58  a0=camera view (not read) -> f0=field of view at the clock
void levelflow_fov(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t track = sequence_running(rdram) ? call(levelflow_fov_track, rdram, ctx, {}) : 0;
    if (track == 0 || read_u32(rdram, track + 4) == 0) {
        set_result_f32(ctx, read_f32(rdram, fov_default));
        return;
    }
    const float clock = read_f32(rdram, flow_record(rdram) + lf::clock);
    set_result_f32(ctx, fov_of(rdram, track, clock, read_f32(rdram, fov_c4), read_f32(rdram, fov_c5)));
}

// levelflow_start_angles 0x0028DFB8  a0=out -> v0=out: (-pitch, heading, 0) from
// the first shot's opening eye to its opening target; (0, 0, 0) while idle.
void levelflow_start_angles(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t out = arg(ctx, 0);
    set_vector(rdram, out, 0.0f, 0.0f, 0.0f);
    if (sequence_running(rdram)) {
        const uint32_t sp = kalvo::open_frame(ctx, 0x40);
        const uint32_t eye = sp + 0x18, target = sp + 0x24;
        call(levelflow_start_eye, rdram, ctx, {eye});
        call(levelflow_start_target, rdram, ctx, {target});
        call(vec3_sub, rdram, ctx, {target, target, eye});
        call(vec3_pitch, rdram, ctx, {target});
        const float pitch = -ctx->f0.fl;
        call(vec3_heading, rdram, ctx, {target});
        set_vector(rdram, out, pitch, ctx->f0.fl, 0.0f);
        kalvo::close_frame(ctx, 0x40);
    }
    set_result_u32(ctx, out);
}

// levelflow_start_eye 0x0028E448  a0=out -> v0=out: shot 0's eye at time 0
void levelflow_start_eye(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t out = arg(ctx, 0);
    const uint32_t path = sequence_running(rdram) ? call(levelflow_shot_eye_keys, rdram, ctx, {0}) : 0;
    if (path != 0) call(path_eval_keys, rdram, ctx, {out, path + 8, read_u32(rdram, path + 4), bits(0.0f)});
    else set_vector(rdram, out, 0.0f, 0.0f, 0.0f);
    set_result_u32(ctx, out);
}

// levelflow_start_target 0x0028E510  a0=out -> v0=out: shot 0's target at time 0
void levelflow_start_target(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t out = arg(ctx, 0);
    const bool running = sequence_running(rdram);
    const uint32_t path = running ? call(levelflow_shot_target_keys, rdram, ctx, {0}) : 0;
    if (path != 0) call(path_eval_keys, rdram, ctx, {out, path + 8, read_u32(rdram, path + 4), bits(0.0f)});
    else if (running) set_vector(rdram, out, 0.0f, 0.0f, 0.0f);
    else set_vector(rdram, out, read_f32(rdram, idle_target_x), 0.0f, 0.0f);
    set_result_u32(ctx, out);
}

// levelflow_view_distance 0x0028E72C  -> f0=the sequence's view range, scaled
void levelflow_view_distance(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t lf = flow_record(rdram);
    set_result_f32(ctx, lf != 0 ? read_f32(rdram, lf + lf::view_range) * read_f32(rdram, range_scale) : 0.0f);
}

// levelflow_total_duration 0x0028E74C  -> f0=the sum of the shots' eye durations
void levelflow_total_duration(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t shots = call(levelflow_shot_count, rdram, ctx, {});
    float total = 0.0f;
    for (uint32_t i = 0; i < shots; ++i) total = total + path_duration(rdram, call(levelflow_shot_eye_keys, rdram, ctx, {i}));
    set_result_f32(ctx, total);
}

// path_spline_term 0x0028EA08  f12=P f14=Q a2=B (float bits) -> f0=(A^3-A)P + (B^3-B)Q, A = 1 - B
void path_spline_term(uint8_t* rdram, kalvo_context* ctx) {
    const float p = ctx->f12.fl, q = ctx->f14.fl, b = from_bits(arg(ctx, 2));
    const float a = read_f32(rdram, term_one) - b;
    set_result_f32(ctx, (a * a * a - a) * p + (b * b * b - b) * q);
}

// path_lerp 0x0028EA48  f12=a f14=b a2=u (float bits) -> f0=(1 - u)a + ub
void path_lerp(uint8_t* rdram, kalvo_context* ctx) {
    const float a = ctx->f12.fl, b = ctx->f14.fl, u = from_bits(arg(ctx, 2));
    set_result_f32(ctx, (read_f32(rdram, lerp_one) - u) * a + u * b);
}

// levelflow_fov_at 0x0028ECCC  f12=sequence time -> f0=field of view of the
// loaded sequence (0 without one)
void levelflow_fov_at(uint8_t* rdram, kalvo_context* ctx) {
    const float t = ctx->f12.fl;
    const uint32_t track = call(levelflow_fov_track, rdram, ctx, {});
    if (track == 0) set_result_f32(ctx, 0.0f);
    else if (read_u32(rdram, track + 4) == 0) set_result_f32(ctx, read_f32(rdram, fov_at_default));
    else set_result_f32(ctx, fov_of(rdram, track, t, read_f32(rdram, fov_at_c4), read_f32(rdram, fov_at_c5)));
}

}  // namespace game

// Playback of a held animation: the advance with its events and root motion, and
// the samplers that read a node's pose out of the decoded frames. Frame indices
// are kept inside the channel whatever the time or the loop frame says: a
// negative or NaN time reads frame 0, a loop frame past the end reads frame 0,
// and a channel number past its block's count reads the node's constant.
#include <bit>
#include <cmath>

#include "actors/actors.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "math/data.h"
#include "math/math.h"
#include "world/animation/animation.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::set_result_u32;
using kalvo::write_f32;
using kalvo::write_u16;
using kalvo::write_u32;
using kernel::call;

namespace st = anim::state;

constexpr uint32_t k_frame_stride = 16;
constexpr uint32_t k_constant_stride = 20;
constexpr uint32_t k_constant_rotation = 0x0C;

using anim::block_entry;
using anim::held_data;
uint32_t fbits(float v) { return std::bit_cast<uint32_t>(v); }

struct FramePair {
    int32_t i, j;
    float fraction;
};

int32_t clamp_frame(int32_t k, int32_t frames) { return k < 0 || k >= frames ? (k < 0 ? 0 : frames - 1) : k; }

// floor(t) for a time the samplers can use: negative and NaN times read as 0.
int32_t whole_frames(float& t) {
    if (!(t >= 0.0f)) t = 0.0f;
    return kalvo::checked_convert<int32_t>(std::floor(t));
}

// The loop frame as the samplers use it: none reads as 0, one past the end too.
int32_t loop_frame(uint8_t* rdram, uint32_t s, int32_t frames) {
    uint32_t loop = read_u32(rdram, s + st::loop);
    if (loop == st::no_loop || loop >= static_cast<uint32_t>(frames)) return 0;
    return static_cast<int32_t>(loop);
}

int32_t frame_count(uint8_t* rdram, uint32_t s) { return read_s16(rdram, s + st::frames); }

FramePair translation_pair(uint8_t* rdram, uint32_t s, float t) {
    int32_t frames = frame_count(rdram, s);
    int32_t fl = whole_frames(t);
    int32_t loop = loop_frame(rdram, s, frames);
    FramePair p{fl, 0, t - static_cast<float>(fl)};
    if (p.i < 0 || p.i >= frames) p.i = loop;
    p.j = p.i + 1;
    if (p.j >= frames) p.j = loop;
    if (frames < 1) p.i = p.j = 0;
    return p;
}

FramePair rotation_pair(uint8_t* rdram, uint32_t s, float t) {
    int32_t frames = frame_count(rdram, s);
    int32_t fl = whole_frames(t);
    FramePair p{fl, 0, t - static_cast<float>(fl)};
    if (read_u32(rdram, s + st::loop) == st::no_loop) {
        if (p.i < 0 || p.i >= frames) p.i = 0;
        p.j = p.i + 1;
        if (p.j >= frames) p.j = 0;
    } else {
        // The loop frame stands in for the last frame.
        int32_t loop = loop_frame(rdram, s, frames);
        if (p.i < 0 || p.i >= frames - 1) p.i = loop;
        p.j = p.i + 1;
        if (p.j >= frames - 1) p.j = loop;
    }
    if (frames < 1) p.i = p.j = 0;
    p.i = clamp_frame(p.i, frames < 1 ? 1 : frames);
    p.j = clamp_frame(p.j, frames < 1 ? 1 : frames);
    return p;
}

// Channel c of a channel_block, or 0 when the block has no such channel.
uint32_t channel_of(uint8_t* rdram, uint32_t block, int32_t c) {
    if (c < 0 || static_cast<uint32_t>(c) >= read_u32(rdram, block)) return 0;
    return block_entry(rdram, block, static_cast<uint32_t>(c));
}

uint32_t stream_block(uint8_t* rdram, uint32_t data, uint32_t i) { return block_entry(rdram, block_entry(rdram, data, 5), i); }

// The root yaw at time t with the yaw scale at `scale`: the track clamps at
// F - 1 and does not wrap.
float yaw_reading(uint8_t* rdram, kalvo_context* ctx, uint32_t s, float t, uint32_t scale) {
    int32_t frames = frame_count(rdram, s);
    int32_t last = frames < 1 ? 0 : frames - 1;
    if (!(t >= 0.0f)) t = 0.0f;
    int32_t i = t >= static_cast<float>(last) ? last : kalvo::checked_convert<int32_t>(t);
    int32_t j = i + 1 > last ? last : i + 1;
    uint32_t track = block_entry(rdram, held_data(rdram, s), 0) + 8;
    float k = read_f32(rdram, scale);
    float from = static_cast<float>(read_s16(rdram, track + 2 * static_cast<uint32_t>(i))) * k;
    float to = static_cast<float>(read_s16(rdram, track + 2 * static_cast<uint32_t>(j))) * k;
    ctx->f12.fl = t - static_cast<float>(i);
    ctx->f14.fl = from;
    ctx->r6 = static_cast<gpr>(static_cast<int32_t>(fbits(to)));
    math_angle_lerp(rdram, ctx);
    return ctx->f0.fl;
}

float angle_diff(uint8_t* rdram, kalvo_context* ctx, float a, float b) {
    ctx->f12.fl = a;
    ctx->f14.fl = b;
    math_angle_diff(rdram, ctx);
    return ctx->f0.fl;
}

void fire_events(uint8_t* rdram, kalvo_context* ctx, uint32_t actor, uint32_t s, float from, float to) {
    call(actor_fire_anim_events, rdram, ctx, {actor, s, fbits(from), fbits(to)});
}

// Node 0's translation at t into the three floats at `out`.
void root_at(uint8_t* rdram, kalvo_context* ctx, uint32_t s, float t, uint32_t out) {
    call(anim_sample_channel, rdram, ctx, {s, 0, fbits(t), out});
}

// D += b - a, per component.
void add_delta(uint8_t* rdram, uint32_t d, uint32_t a, uint32_t b) {
    for (uint32_t k = 0; k < 12; k += 4)
        write_f32(rdram, d + k, read_f32(rdram, d + k) + (read_f32(rdram, b + k) - read_f32(rdram, a + k)));
}
}  // namespace

// anim_advance 0x0027E140  a0=anim_state a1=root translation delta (3 floats) a2=root yaw delta
// a3=actor; moves the time on, fires the events passed over, wraps at the end
void anim_advance(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t s = U32(ctx->r4), d = U32(ctx->r5), y = U32(ctx->r6), actor = U32(ctx->r7);
    for (uint32_t k = 0; k < 12; k += 4) write_f32(rdram, d + k, 0.0f);
    write_f32(rdram, y, 0.0f);
    uint32_t sp = kalvo::open_frame(ctx, 0x30);
    uint32_t p0 = sp + 0x10, p1 = sp + 0x20;
    bool hold = (read_u32(rdram, s + st::flags) & st::hold) != 0;
    float last = static_cast<float>(frame_count(rdram, s) - 1);
    if (hold) write_f32(rdram, s + st::time, last);
    float t0 = read_f32(rdram, s + st::time);
    root_at(rdram, ctx, s, t0, p0);
    float yaw0 = yaw_reading(rdram, ctx, s, t0, anim::advance_yaw_scale);
    float time = t0;
    uint32_t motion = block_entry(rdram, block_entry(rdram, held_data(rdram, s), 3), 0);
    if (!hold) {
        float rate = read_f32(rdram, motion + 8);
        time = read_f32(rdram, math_data::frame_time_factor) * rate * read_f32(rdram, anim::advance_rate_scale) + time;
        write_f32(rdram, s + st::time, time);
    }
    fire_events(rdram, ctx, actor, s, t0, time);
    if (last < time) {
        root_at(rdram, ctx, s, last, p1);
        float yaw_end = yaw_reading(rdram, ctx, s, last, anim::advance_yaw_scale);
        add_delta(rdram, d, p0, p1);
        write_f32(rdram, y, read_f32(rdram, y) + angle_diff(rdram, ctx, yaw_end, yaw0));
        uint32_t loop = read_u16(rdram, motion + 2);
        float loop_time = static_cast<float>(loop == st::no_loop ? 0 : loop);
        time = (loop_time + time) - last;
        if (time > last) time = loop_time;
        write_f32(rdram, s + st::time, time);
        fire_events(rdram, ctx, actor, s, loop_time, time);
        root_at(rdram, ctx, s, loop_time, p0);
        yaw0 = yaw_reading(rdram, ctx, s, loop_time, anim::loop_yaw_scale);
        write_u16(rdram, s + st::wrapped, 1);
    }
    root_at(rdram, ctx, s, time, p1);
    float yaw1 = yaw_reading(rdram, ctx, s, time, anim::final_yaw_scale);
    add_delta(rdram, d, p0, p1);
    write_f32(rdram, y, read_f32(rdram, y) + angle_diff(rdram, ctx, yaw1, yaw0));
    kalvo::close_frame(ctx, 0x30);
}

// anim_sampler_setup 0x0027E638  a0=anim_state a1=anim_sampler; untouched without held data
void anim_sampler_setup(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t s = U32(ctx->r4), sampler = U32(ctx->r5);
    uint32_t entry = read_u32(rdram, s + st::entry);
    if (entry == 0 || call(res_is_referenced, rdram, ctx, {entry}) == 0) return;
    uint32_t data = held_data(rdram, s);
    float t = read_f32(rdram, s + st::time);
    FramePair r = rotation_pair(rdram, s, t), p = translation_pair(rdram, s, t);
    write_u32(rdram, sampler + 0x00, block_entry(rdram, data, 1) + 8);
    write_u32(rdram, sampler + 0x04, block_entry(rdram, data, 2) + 8);
    write_u32(rdram, sampler + 0x08, stream_block(rdram, data, 1));
    write_u32(rdram, sampler + 0x0C, stream_block(rdram, data, 2));
    write_u32(rdram, sampler + 0x10, static_cast<uint32_t>(r.i));
    write_u32(rdram, sampler + 0x14, static_cast<uint32_t>(r.j));
    write_u32(rdram, sampler + 0x18, static_cast<uint32_t>(p.i));
    write_u32(rdram, sampler + 0x1C, static_cast<uint32_t>(p.j));
    write_f32(rdram, sampler + 0x20, p.fraction);
}

// anim_get_motion_header 0x0027E950  a0=anim_state -> v0=the motion header
void anim_get_motion_header(uint8_t* rdram, kalvo_context* ctx) {
    set_result_u32(ctx, block_entry(rdram, block_entry(rdram, held_data(rdram, U32(ctx->r4)), 3), 0));
}

// anim_yaw_at 0x0027EA00  a0=anim_state a1=time (float bits) -> f0=the root yaw
void anim_yaw_at(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t s = U32(ctx->r4);
    float t = std::bit_cast<float>(U32(ctx->r5));
    ctx->f0.fl = yaw_reading(rdram, ctx, s, t, anim::yaw_scale);
}

// anim_sample_channel 0x0027EBA8  a0=anim_state a1=node a2=time (float bits) a3=3 floats out
void anim_sample_channel(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t s = U32(ctx->r4), node = U32(ctx->r5), out = U32(ctx->r7);
    float t = std::bit_cast<float>(U32(ctx->r6));
    uint32_t data = held_data(rdram, s);
    int32_t c = read_s16(rdram, block_entry(rdram, data, 1) + 8 + 4 * node);
    uint32_t ch = channel_of(rdram, stream_block(rdram, data, 1), c);
    if (ch == 0) {
        uint32_t constants = block_entry(rdram, data, 2);
        uint32_t from = constants + 8 + read_u32(rdram, constants) * node;
        for (uint32_t k = 0; k < 12; k += 4) write_u32(rdram, out + k, read_u32(rdram, from + k));
        return;
    }
    FramePair p = translation_pair(rdram, s, t);
    uint32_t a = ch + k_frame_stride * static_cast<uint32_t>(p.i), b = ch + k_frame_stride * static_cast<uint32_t>(p.j);
    float unit = read_f32(rdram, anim::lerp_unit);
    for (uint32_t k = 0; k < 12; k += 4)
        write_f32(rdram, out + k, p.fraction * read_f32(rdram, b + k) + (unit - p.fraction) * read_f32(rdram, a + k));
}

// anim_sample_rotation 0x0027EDAC  a0=anim_state a1=node a2=time (float bits) a3=4 floats out
void anim_sample_rotation(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t s = U32(ctx->r4), node = U32(ctx->r5), out = U32(ctx->r7);
    float t = std::bit_cast<float>(U32(ctx->r6));
    uint32_t data = held_data(rdram, s);
    int32_t c = read_s16(rdram, block_entry(rdram, data, 1) + 8 + 4 * node + 2);
    uint32_t ch = channel_of(rdram, stream_block(rdram, data, 2), c);
    if (ch == 0) {
        uint32_t constants = block_entry(rdram, data, 2);
        uint32_t from = constants + 8 + read_u32(rdram, constants) * node + k_constant_rotation;
        float scale = read_f32(rdram, anim::rotation_scale);
        for (uint32_t k = 0; k < 4; ++k)
            write_f32(rdram, out + 4 * k, static_cast<float>(read_s16(rdram, from + 2 * k)) * scale);
        return;
    }
    FramePair p = rotation_pair(rdram, s, t);
    call(quat_slerp, rdram, ctx,
         {out, fbits(p.fraction), ch + k_frame_stride * static_cast<uint32_t>(p.i),
          ch + k_frame_stride * static_cast<uint32_t>(p.j)});
}

// sampler_node_translation 0x00280364  a0=anim_sampler a1=node a2=3 floats out
void sampler_node_translation(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t sampler = U32(ctx->r4), node = U32(ctx->r5), out = U32(ctx->r6);
    int32_t c = read_s16(rdram, read_u32(rdram, sampler + 0x00) + 4 * node);
    uint32_t ch = channel_of(rdram, read_u32(rdram, sampler + 0x08), c);
    if (ch == 0) {
        uint32_t from = read_u32(rdram, sampler + 0x04) + k_constant_stride * node;
        for (uint32_t k = 0; k < 12; k += 4) write_u32(rdram, out + k, read_u32(rdram, from + k));
        return;
    }
    call(vec3_lerp_to, rdram, ctx,
         {out, read_u32(rdram, sampler + 0x20), ch + k_frame_stride * read_u32(rdram, sampler + 0x18),
          ch + k_frame_stride * read_u32(rdram, sampler + 0x1C)});
}

// sampler_node_rotation 0x00280408  a0=anim_sampler a1=node a2=4 floats out
void sampler_node_rotation(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t sampler = U32(ctx->r4), node = U32(ctx->r5), out = U32(ctx->r6);
    int32_t c = read_s16(rdram, read_u32(rdram, sampler + 0x00) + 4 * node + 2);
    uint32_t ch = channel_of(rdram, read_u32(rdram, sampler + 0x0C), c);
    if (ch == 0) {
        uint32_t from = read_u32(rdram, sampler + 0x04) + k_constant_stride * node + k_constant_rotation;
        float scale = read_f32(rdram, anim::sampler_rotation_scale);
        for (uint32_t k = 0; k < 4; ++k)
            write_f32(rdram, out + 4 * k, static_cast<float>(read_s16(rdram, from + 2 * k)) * scale);
        return;
    }
    call(quat_slerp, rdram, ctx,
         {out, read_u32(rdram, sampler + 0x20), ch + k_frame_stride * read_u32(rdram, sampler + 0x10),
          ch + k_frame_stride * read_u32(rdram, sampler + 0x14)});
}

}  // namespace game

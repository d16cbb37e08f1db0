// Packed joint channels: each component of each channel follows a skipped 31-bit
// field and holds its frames in one of three codings (cubic segments, quantised
// samples, raw floats); the decoder expands them once into plain float frames of
// 16 bytes, so sampling is plain indexing. Rotation channels are then smoothed
// over a window of frames and normalised. A cubic-segment component is evaluated
// frame by frame in time order, so every segment is read and turned into
// coefficients once.
#include <bit>

#include "kernel/calls.h"
#include "math/math.h"
#include "world/animation/animation.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::set_result_f32;
using kalvo::set_result_u32;
using kalvo::write_f32;
using kalvo::write_u32;
using kernel::call;

namespace cv = anim::curve;

constexpr uint32_t k_frame_stride = 16;
constexpr uint32_t k_skipped_bits = 31;
constexpr uint32_t k_length_bits = 6;
constexpr uint32_t k_fraction_bits = 6;

using anim::block_entry;

// The component decoder of a coding mode; 0 for a mode there is none for.
uint32_t component_decoder(int32_t mode) {
    switch (mode) {
    case 0: return 0x00281038;  // anim_decode_curve
    case 1: return 0x0027F034;  // anim_decode_quantised
    case 2: return 0x002810F0;  // anim_decode_raw
    default: return 0;
    }
}

// A component's value range: two 6-bit fractions of the pass's global range
// (range mode 0) or two raw floats.
void read_range(uint8_t* rdram, uint32_t cursor_address, float& low, float& high) {
    if (read_u32(rdram, anim::range_mode) == 0) {
        float g_lo = read_f32(rdram, anim::global_low), g_hi = read_f32(rdram, anim::global_high);
        float levels = anim::unorm_levels(k_fraction_bits);
        float q_lo = static_cast<float>(anim::read_field(rdram, cursor_address, k_fraction_bits)) / levels;
        float q_hi = static_cast<float>(anim::read_field(rdram, cursor_address, k_fraction_bits)) / levels;
        low = (g_hi - g_lo) * q_lo + g_lo;
        high = (g_hi - g_lo) * q_hi + g_lo;
    } else {
        low = std::bit_cast<float>(anim::read_field(rdram, cursor_address, 32));
        high = std::bit_cast<float>(anim::read_field(rdram, cursor_address, 32));
    }
}

uint32_t segment_bits(uint8_t* rdram, uint32_t c) { return 4 * read_u32(rdram, c + cv::width) + k_length_bits; }

// Smoothing visits 2W + 1 frames for every frame of every channel. The window
// is summed in its own order, so a running sum would change the float results;
// instead a header asking for more than this many visits per component is taken
// as damaged (the game's own animations stay far below it).
constexpr uint64_t k_smoothing_budget = uint64_t{1} << 22;

// Bit-exact bounds of the packed channels: a field of n bits at bit `at` of the
// stream, read only when it lies before `limit` (bits from the stream's start).
struct StreamBits {
    uint8_t* rdram;
    uint32_t cursor;  // the stream's start as a cursor
    uint64_t limit;
    uint64_t at = 0;
    bool fits(uint64_t n) const { return at <= limit && n <= limit - at; }
    // The field's words: the second only when the field reaches into it.
    bool read(uint32_t n, uint32_t* v) {
        if (!fits(n)) return false;
        uint32_t c = cursor + static_cast<uint32_t>(at);
        uint32_t w = (c & 0xF0000000u) | ((c >> 3) & 0x1FFFFFC), b = c & 31;
        uint64_t word = read_u32(rdram, w);
        if (b + n > 32) word |= uint64_t{read_u32(rdram, w + 4)} << 32;
        uint32_t mask = n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1;
        *v = static_cast<uint32_t>(word >> b) & mask;
        at += n;
        return true;
    }
    bool skip(uint64_t n) {
        if (!fits(n)) return false;
        at += n;
        return true;
    }
};

// Time t as an unsigned frame: values from 2^31 up are converted after taking
// 2^31 off; values no conversion can hold give the x86 indefinite value.
uint32_t unsigned_frame(uint8_t* rdram, float t) {
    float bound = read_f32(rdram, anim::unsigned_bound);
    if (t < bound) return static_cast<uint32_t>(kalvo::checked_convert<int32_t>(t));
    return static_cast<uint32_t>(kalvo::checked_convert<int32_t>(t - bound)) + 0x80000000u;
}

// Makes the segment that holds `frame` current. The walk stops at the last
// segment: frames past the data's end use it rather than read beyond the data.
void seek_segment(uint8_t* rdram, kalvo_context* ctx, uint32_t c, uint32_t frame) {
    uint32_t first = read_u32(rdram, c + cv::first), length = read_u32(rdram, c + cv::length);
    if (frame >= first && frame < first + length) return;
    uint32_t step = segment_bits(rdram, c), data = read_u32(rdram, c + cv::data);
    uint32_t count = read_u32(rdram, c + cv::count), current = read_u32(rdram, c + cv::index);
    uint32_t index, position, start, end;
    if (frame < first) {
        index = 0, position = data, start = 0;
        end = anim::peek_field(rdram, position, k_length_bits);
    } else {
        index = current, position = data + step * index, start = first, end = first + length;
    }
    while (!(start <= frame && frame < end) && index + 1 < count) {
        position += step;
        ++index;
        start = end;
        end = start + anim::peek_field(rdram, position, k_length_bits);
    }
    if (index != current) {
        write_u32(rdram, c + cv::first, start);
        write_u32(rdram, c + cv::index, index);
        call(curve_load_segment, rdram, ctx, {c});
    }
}
}  // namespace

namespace anim {

bool streams_fit(uint8_t* rdram, uint32_t stream, uint32_t end, int32_t channels, int32_t components,
                 int32_t frames, int32_t mode, bool raw_ranges) {
    if (end < stream || channels < 0 || components < 0 || frames < 0 || component_decoder(mode) == 0) return false;
    uint32_t cursor = (stream & 0xF0000000u) | ((stream & 0x0FFFFFFF) << 3);
    StreamBits in{rdram, cursor, uint64_t{end - stream} * 8};
    const uint64_t range_bits = raw_ranges ? 64 : 2 * k_fraction_bits, f = U64(U32(frames));
    // Every component takes at least its skipped field, so the walk ends within
    // the block's bits whatever the counts say.
    for (int64_t k = 0; k < int64_t{channels} * components; ++k) {
        uint32_t n = 0, width = 0;
        if (!in.skip(k_skipped_bits)) return false;
        if (mode == 2) {
            if (!in.skip(32 * f)) return false;
        } else if (mode == 1) {
            if (!in.skip(range_bits) || !in.read(6, &n) || !in.skip(n * f)) return false;
        } else {
            // A curve loads its first segment even when it counts none.
            if (!in.read(6, &n) || !in.skip(range_bits) || !in.read(6, &width)) return false;
            uint64_t step = 4 * U64(width) + k_length_bits;
            if (!in.fits(step) || !in.skip(n * step)) return false;
        }
    }
    return true;
}

bool smoothing_affordable(int32_t channels, int32_t frames, int32_t width) {
    if (channels <= 0 || frames <= 0 || width <= 0) return true;
    uint64_t w = U64(U32(width > frames ? frames : width));
    return U64(U32(channels)) * U64(U32(frames)) * (2 * w + 1) <= k_smoothing_budget;
}

}  // namespace anim

// anim_decode_quantised 0x0027F034  a0=cursor address a1=first value a2=F
// A sample width of 0 (no levels to divide by) gives the range's low end.
void anim_decode_quantised(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t cursor_address = U32(ctx->r4), out = U32(ctx->r5);
    int32_t frames = static_cast<int32_t>(U32(ctx->r6));
    uint32_t sp = kalvo::open_frame(ctx, 0x20);
    uint32_t cursor = sp + 0x18;
    write_u32(rdram, cursor, read_u32(rdram, cursor_address));
    float low, high;
    read_range(rdram, cursor, low, high);
    float range = high - low;
    uint32_t n = anim::read_field(rdram, cursor, 6);
    for (int32_t k = 0; k < frames; ++k) {
        uint32_t q = anim::read_field(rdram, cursor, n);
        float levels = anim::unorm_levels(n);
        float v = levels == 0.0f ? low : range * (static_cast<float>(q) / levels) + low;
        write_f32(rdram, out + k_frame_stride * static_cast<uint32_t>(k), v);
    }
    write_u32(rdram, cursor_address, read_u32(rdram, cursor));
    kalvo::close_frame(ctx, 0x20);
}

// anim_decode_channels 0x0027F1D4  a0=packed stream a1=channel_block out a2=N a3=C
// sp+0x10=F sp+0x14=smoothing half-width W sp+0x18=mode -> v0=1 (0: unknown mode)
// An unknown mode lays the block out and decodes nothing, and so does smoothing
// beyond what any animation needs (a damaged header). W is kept to 0..F so every
// window index lies inside the channel.
void anim_decode_channels(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t stream = U32(ctx->r4), block = U32(ctx->r5);
    int32_t channels = static_cast<int32_t>(U32(ctx->r6)), components = static_cast<int32_t>(U32(ctx->r7));
    int32_t frames = kalvo::arg_s32(rdram, ctx, 4), width = kalvo::arg_s32(rdram, ctx, 5);
    int32_t mode = kalvo::arg_s32(rdram, ctx, 6);
    uint32_t decoder = component_decoder(mode);

    uint32_t offset = (4 * static_cast<uint32_t>(channels) + 15) & ~7u;
    write_u32(rdram, block, static_cast<uint32_t>(channels));
    write_u32(rdram, block + 4, offset);
    for (int32_t k = 0; k < channels; ++k) {
        offset += k_frame_stride * static_cast<uint32_t>(frames);
        write_u32(rdram, block + 8 + 4 * static_cast<uint32_t>(k), offset);
    }
    if (decoder == 0 || (components == 4 && !anim::smoothing_affordable(channels, frames, width))) {
        set_result_u32(ctx, 0);
        return;
    }
    kalvo_func decode = kalvo::get_function(decoder);

    uint32_t sp = kalvo::open_frame(ctx, 0x28);
    uint32_t cursor = sp + 0x18;
    write_u32(rdram, cursor, call(bitptr_from_addr, rdram, ctx, {stream}));
    for (int32_t k = 0; k < channels; ++k) {
        uint32_t channel = block_entry(rdram, block, static_cast<uint32_t>(k));
        for (int32_t j = 0; j < components; ++j) {
            anim::read_field(rdram, cursor, k_skipped_bits);
            call(decode, rdram, ctx, {cursor, channel + 4 * static_cast<uint32_t>(j), static_cast<uint32_t>(frames)});
        }
    }

    if (components == 4) {
        if (width < 0) width = 0;
        if (frames > 0 && width > frames) width = frames;
        float unit = read_f32(rdram, anim::smoothing_weight);
        for (int32_t k = 0; k < channels; ++k) {
            uint32_t channel = block_entry(rdram, block, static_cast<uint32_t>(k));
            if (width != 0) {
                for (int32_t j = 0; j < components; ++j) {
                    uint32_t first = channel + 4 * static_cast<uint32_t>(j);
                    for (int32_t s = 0; s < frames; ++s) {
                        float sum = 0.0f, weight = 0.0f;
                        for (int32_t d = -width; d <= width; ++d) {
                            uint32_t idx = static_cast<uint32_t>((s + d + frames) % frames);
                            sum += read_f32(rdram, first + k_frame_stride * idx);
                            weight += unit;
                        }
                        write_f32(rdram, first + k_frame_stride * static_cast<uint32_t>(s), sum / weight);
                    }
                }
            }
            for (int32_t s = 0; s < frames; ++s)
                call(quat_normalize, rdram, ctx, {channel + k_frame_stride * static_cast<uint32_t>(s)});
        }
    }
    kalvo::close_frame(ctx, 0x28);
    set_result_u32(ctx, 1);
}

// curve_load_segment 0x0027FC2C  a0=anim_curve; reads segment +0x28 into c0..c3 and its length
// A width of 0 makes the curve flat: its low end moves up by the game's flat
// level of the range, and the range becomes 0.
void curve_load_segment(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t c = U32(ctx->r4);
    uint32_t b = read_u32(rdram, c + cv::width);
    uint32_t position = read_u32(rdram, c + cv::data) + segment_bits(rdram, c) * read_u32(rdram, c + cv::index);
    uint32_t len = anim::peek_field(rdram, position, k_length_bits);
    position += k_length_bits;
    uint32_t p[4];
    for (uint32_t& v : p) {
        v = anim::peek_field(rdram, position, b);
        position += b;
    }
    float low = read_f32(rdram, c + cv::low), range = read_f32(rdram, c + cv::range), q;
    if (b == 0) {
        low = low + range * read_f32(rdram, anim::flat_curve_level);
        range = 0.0f;
        write_f32(rdram, c + cv::low, low);
        write_f32(rdram, c + cv::range, range);
        q = 0.0f;
    } else {
        q = range / anim::unorm_levels(b);
    }
    float dt;
    if (static_cast<int32_t>(len) < 2) {
        dt = read_f32(rdram, anim::short_segment_dt);
    } else {
        float k3 = read_f32(rdram, anim::curve_k3);
        dt = k3 / (static_cast<float>(static_cast<int32_t>(len)) - k3);
    }
    float k1 = read_f32(rdram, anim::curve_k1);
    int32_t a1 = static_cast<int32_t>(32 * p[1] - 21 * p[0] - 12 * p[2] + p[3]);
    int32_t a2 = static_cast<int32_t>(14 * p[0] + 20 * p[2] - 2 * p[3] - 32 * p[1]);
    int32_t a3 = static_cast<int32_t>(64 * p[1] - 24 * p[0] - 48 * p[2] + 8 * p[3]);
    write_f32(rdram, c + cv::c0, q * static_cast<float>(p[0]) + low);
    write_f32(rdram, c + cv::c0 + 4, (q * dt) * (static_cast<float>(a1) * k1));
    write_f32(rdram, c + cv::c0 + 8, (q * dt * dt) * static_cast<float>(a2));
    write_f32(rdram, c + cv::c0 + 12, (static_cast<float>(a3) * k1) * (q * dt * dt * dt));
    write_u32(rdram, c + cv::length, len);
}

// curve_begin 0x0027FE68  a0=anim_curve a1=cursor address; reads the component's
// header, loads segment 0 and leaves the cursor at the first segment
void curve_begin(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t c = U32(ctx->r4), cursor_address = U32(ctx->r5);
    write_u32(rdram, c + cv::count, anim::read_field(rdram, cursor_address, 6));
    float low, high;
    read_range(rdram, cursor_address, low, high);
    write_f32(rdram, c + cv::low, low);
    write_f32(rdram, c + cv::range, high - low);
    write_u32(rdram, c + cv::width, anim::read_field(rdram, cursor_address, 6));
    write_u32(rdram, c + cv::index, 0);
    write_u32(rdram, c + cv::first, 0);
    write_u32(rdram, c + cv::data, read_u32(rdram, cursor_address));
    call(curve_load_segment, rdram, ctx, {c});
}

// curve_eval_at 0x0027FFF0  a0=anim_curve a1=time (float bits) -> f0=the curve's value
void curve_eval_at(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t c = U32(ctx->r4);
    float t = std::bit_cast<float>(U32(ctx->r5));
    seek_segment(rdram, ctx, c, unsigned_frame(rdram, t));
    float u = t - static_cast<float>(read_u32(rdram, c + cv::first));
    float c0 = read_f32(rdram, c + cv::c0), c1 = read_f32(rdram, c + cv::c0 + 4);
    float c2 = read_f32(rdram, c + cv::c0 + 8), c3 = read_f32(rdram, c + cv::c0 + 12);
    set_result_f32(ctx, ((c0 + c1 * u) + c2 * u * u) + c3 * u * u * u);
}

// curve_eval 0x00280F44  as curve_eval_at
void curve_eval(uint8_t* rdram, kalvo_context* ctx) { curve_eval_at(rdram, ctx); }

// anim_decode_curve 0x00281038  a0=cursor address a1=first value a2=F
void anim_decode_curve(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t cursor_address = U32(ctx->r4), out = U32(ctx->r5);
    int32_t frames = static_cast<int32_t>(U32(ctx->r6));
    uint32_t sp = kalvo::open_frame(ctx, 0x50);
    uint32_t c = sp + 0x18, cursor = sp + 0x48;
    write_u32(rdram, cursor, read_u32(rdram, cursor_address));
    call(curve_begin, rdram, ctx, {c, cursor});
    for (int32_t k = 0; k < frames; ++k) {
        call(curve_eval, rdram, ctx, {c, std::bit_cast<uint32_t>(static_cast<float>(k))});
        write_f32(rdram, out + k_frame_stride * static_cast<uint32_t>(k), ctx->f0.fl);
    }
    uint32_t end = read_u32(rdram, c + cv::data) + segment_bits(rdram, c) * read_u32(rdram, c + cv::count);
    write_u32(rdram, cursor_address, end);
    kalvo::close_frame(ctx, 0x50);
}

// anim_decode_raw 0x002810F0  a0=cursor address a1=first value a2=F
void anim_decode_raw(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t cursor_address = U32(ctx->r4), out = U32(ctx->r5);
    int32_t frames = static_cast<int32_t>(U32(ctx->r6));
    for (int32_t k = 0; k < frames; ++k)
        write_u32(rdram, out + k_frame_stride * static_cast<uint32_t>(k), anim::read_field(rdram, cursor_address, 32));
}

// anim_decode_parts 0x00281160  a0=packed {header; translations; rotations}
// a1=decoded block laid out alike -> v0=1
void anim_decode_parts(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t packed = U32(ctx->r4), decoded = U32(ctx->r5);
    uint32_t h = block_entry(rdram, packed, 0);
    uint32_t frames = read_u32(rdram, h + anim::stream_header::frames);
    uint32_t mode = read_u32(rdram, h + anim::stream_header::mode);
    write_u32(rdram, anim::range_mode, 1);
    write_u32(rdram, anim::global_low, read_u32(rdram, anim::parts_translation_low));
    write_u32(rdram, anim::global_high, read_u32(rdram, anim::parts_translation_high));
    kernel::call_stacked(anim_decode_channels, rdram, ctx,
                         {block_entry(rdram, packed, 1), block_entry(rdram, decoded, 1),
                          read_u32(rdram, h + anim::stream_header::translations), 3, frames, 0, mode});
    write_u32(rdram, anim::range_mode, 0);
    write_u32(rdram, anim::global_low, read_u32(rdram, anim::parts_rotation_low));
    write_u32(rdram, anim::global_high, read_u32(rdram, anim::parts_rotation_high));
    kernel::call_stacked(anim_decode_channels, rdram, ctx,
                         {block_entry(rdram, packed, 2), block_entry(rdram, decoded, 2),
                          read_u32(rdram, h + anim::stream_header::rotations), 4, frames,
                          read_u32(rdram, h + anim::stream_header::smoothing), mode});
    set_result_u32(ctx, 1);
}

// curve_data_start 0x002812D0  a0=record -> v0=its word +0x0C
void curve_data_start(uint8_t* rdram, kalvo_context* ctx) { set_result_u32(ctx, read_u32(rdram, U32(ctx->r4) + cv::data)); }

// curve_seek 0x002812DC  a0=anim_curve a1=frame (unsigned); makes its segment current
void curve_seek(uint8_t* rdram, kalvo_context* ctx) { seek_segment(rdram, ctx, U32(ctx->r4), U32(ctx->r5)); }

// curve_poly_eval 0x00281478  a0-a3=c0..c3 (float bits) sp+0x14=u
// -> f0=(c1 u + c0) + c2 u u + c3 u u u
void curve_poly_eval(uint8_t* rdram, kalvo_context* ctx) {
    float c0 = std::bit_cast<float>(U32(ctx->r4)), c1 = std::bit_cast<float>(U32(ctx->r5));
    float c2 = std::bit_cast<float>(U32(ctx->r6)), c3 = std::bit_cast<float>(U32(ctx->r7));
    float u = std::bit_cast<float>(kalvo::arg_u32(rdram, ctx, 5));
    set_result_f32(ctx, (c1 * u + c0) + c2 * u * u + c3 * u * u * u);
}

// anim_stream_init 0x00281530  (no arguments); nothing to set up
void anim_stream_init(uint8_t*, kalvo_context*) {}

}  // namespace game

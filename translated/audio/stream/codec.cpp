// The stream codec: a bit reader and a variable-length code decoder over the
// stream's 16-bit big-endian words give each block's 16 band parameters and 256
// quantised coefficients; they are scaled by band, folded into 128 complex
// values, rotated, transformed by a 128-point FFT, rotated again and overlapped
// with the previous block into 256 samples. All arithmetic is single precision,
// step by step as the game does it; constants and code tables are the game's.
//
// Where hostile stream data would have the game read or write outside what it
// owns, the decoder keeps to it: a read pointer that would leave console memory
// ends the stream (the pull then plays silence), a run never writes past the
// values asked for, and band parameters index the step table within 0..63.
#include <algorithm>
#include <bit>

#include "audio/library/library.h"
#include "audio/library/records.h"
#include "audio/stream/stream.h"
#include "kernel/calls.h"
#include "os/entry_points.h"
#include "sdk/sdk.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u16;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
using kernel::call_stacked;
namespace sm = stream;
namespace st = stream::st;
namespace ct = stream::code_table;
namespace tr = stream::code_tree;

float call_float(kalvo_func f, uint8_t* rdram, kalvo_context* ctx, float x) {
    ctx->f12.fl = x;
    f(rdram, ctx);
    return ctx->f0.fl;
}

// A run of the code decoder or an end symbol can walk the record list; a list
// without an end stops after this many records.
constexpr int32_t most_records = 1024;

bool overran(uint8_t* rdram, uint32_t state) { return read_s32(rdram, state + st::left) == 0 && read_u32(rdram, state + st::read) == 0; }

// The next word of the bitstream. A read pointer outside console memory ends the
// stream: no blocks left, the pointer parked at 0, and zeros from here on.
uint16_t next_word(uint8_t* rdram, uint32_t state) {
    const uint32_t p = read_u32(rdram, state + st::read);
    if (p < sm::memory_start || p > sm::memory_end - 2) {
        write_u32(rdram, state + st::left, 0);
        write_u32(rdram, state + st::read, 0);
        return 0;
    }
    write_u32(rdram, state + st::read, p + 2);
    return read_u16(rdram, p);
}

uint16_t mask(uint8_t* rdram, uint32_t width) { return read_u16(rdram, sm::masks + 2 * (width & 0x1F)); }

int32_t record_end(uint8_t* rdram, uint32_t record) {
    return static_cast<int32_t>(read_u32(rdram, record + ct::count_a) + read_u32(rdram, record + ct::count_b));
}

// R(x): rounded away from zero by `offset`, clamped, truncated, its low 16 bits.
int16_t round_clamp(float x, float offset, float upper, float lower) {
    if (x >= 0.0f) {
        x = x + offset;
        if (x > upper) x = upper;
    } else {
        x = x - offset;
        if (x < lower) x = lower;
    }
    return static_cast<int16_t>(static_cast<uint32_t>(TRUNC_W_S(x)));
}

// One complex value of an array of (re, im) floats.
float re(uint8_t* rdram, uint32_t z, uint32_t k) { return read_f32(rdram, z + 8 * k); }
float im(uint8_t* rdram, uint32_t z, uint32_t k) { return read_f32(rdram, z + 8 * k + 4); }
void set_z(uint8_t* rdram, uint32_t z, uint32_t k, float r, float i) {
    write_f32(rdram, z + 8 * k, r);
    write_f32(rdram, z + 8 * k + 4, i);
}

void fold(uint8_t* rdram, uint32_t z, uint32_t x) {
    for (uint32_t k = 0; k < 128; ++k) set_z(rdram, z, k, read_f32(rdram, x + 8 * k), read_f32(rdram, x + 4 * (255 - 2 * k)));
}

// z[k] x (c[k] + i s[k]).
void rotate(uint8_t* rdram, uint32_t z, uint32_t c, uint32_t s) {
    for (uint32_t k = 0; k < 128; ++k) {
        const float zr = re(rdram, z, k), zi = im(rdram, z, k);
        const float ck = read_f32(rdram, c + 4 * k), sk = read_f32(rdram, s + 4 * k);
        set_z(rdram, z, k, zr * ck - zi * sk, zi * ck + zr * sk);
    }
}

void bit_reversal(uint8_t* rdram, uint32_t table, uint32_t n) {
    for (uint32_t k = 0; k < n; ++k) write_u32(rdram, table + 4 * k, k);
    uint32_t j = 1;
    for (uint32_t i = 1; i < 2 * n; i += 2) {
        if (j > i) {
            const uint32_t a = table + 4 * ((i - 1) / 2), b = table + 4 * ((j - 1) / 2);
            const uint32_t t = read_u32(rdram, a);
            write_u32(rdram, a, read_u32(rdram, b));
            write_u32(rdram, b, t);
        }
        uint32_t m = n;
        while (m >= 2 && j > m) {
            j -= m;
            m >>= 1;
        }
        j += m;
    }
}

uint32_t fft(uint8_t* rdram, kalvo_context* ctx, uint32_t data, uint32_t plan, int32_t direction) {
    return call_stacked(strm_fft, rdram, ctx,
                        {data, read_u32(rdram, plan + 0x0C), static_cast<uint32_t>(direction), read_u32(rdram, plan + 0x00),
                         read_u32(rdram, plan + 0x04), read_u32(rdram, plan + 0x08)});
}
}  // namespace

// strm_start 0x002A32A0  a0=stream file a1=output rate a2=word for header word 0
// -> v0=the stream's length in microseconds (low 32 bits)
void strm_start(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t file = arg(ctx, 0), rate = arg(ctx, 1), word = arg(ctx, 2);
    const uint32_t s = sm::state;
    write_u32(rdram, s + st::file, file);
    write_u32(rdram, s + st::header0, read_u32(rdram, file));
    write_u32(rdram, s + st::header2, read_u32(rdram, file + 8));
    const int32_t blocks = read_s32(rdram, file + 4);
    write_u32(rdram, s + st::total, static_cast<uint32_t>(blocks));
    write_u32(rdram, s + st::left, static_cast<uint32_t>(blocks));
    write_u32(rdram, s + st::read, file + sm::header_bytes);
    for (uint32_t flag : {sm::reader_bits, sm::codes_buffer, sm::codes_bits, sm::first_done, sm::tables_done})
        write_u16(rdram, flag, 0);
    write_u32(rdram, word, read_u32(rdram, file));
    // (blocks x 256000000) / rate through the game's unsigned 64-bit division.
    const uint64_t product = static_cast<uint64_t>(int64_t{blocks} * 256000000);
    ctx->r4 = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(product >> 32)));
    ctx->r5 = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(product)));
    ctx->r6 = 0;
    ctx->r7 = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(rate)));
    __udivdi3(rdram, ctx);
    kalvo::set_result_u32(ctx, static_cast<uint32_t>(ctx->r3));
}

// strm_blocks_left 0x002A33FC  -> v0=blocks still to decode
void strm_blocks_left(uint8_t* rdram, kalvo_context* ctx) { kalvo::set_result_u32(ctx, read_u32(rdram, sm::state + st::left)); }

// strm_stop 0x002A340C: the voice plays what is decoded, then silence.
void strm_stop(uint8_t* rdram, kalvo_context*) { write_u32(rdram, sm::state + st::left, 0); }

// strm_read_bits 0x002A1FA0  a0=s16 output a1=width (1..16) a2=count a3=signed sp+16=strm_state -> v0=1
void strm_read_bits(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t out = arg(ctx, 0), width = arg(ctx, 1) & 0x1F;
    const int32_t count = static_cast<int32_t>(arg(ctx, 2));
    const bool sign = arg(ctx, 3) != 0;
    const uint32_t state = kalvo::arg_u32(rdram, ctx, 4);
    uint32_t bits = read_u16(rdram, sm::reader_bits);
    uint32_t word = read_u16(rdram, sm::reader_word);
    if (bits == 0) {
        word = next_word(rdram, state);
        bits = 16;
    }
    for (int32_t i = 0; i < count; ++i) {
        uint32_t v;
        if (width > bits) {
            const uint32_t need = std::min<uint32_t>(width - bits, 16);
            v = (word & mask(rdram, bits)) << need;
            word = next_word(rdram, state);
            v |= (word >> (16 - need)) & mask(rdram, need);
            bits = 16 - need;
        } else {
            v = (word >> (bits - width)) & mask(rdram, width);
            bits -= width;
        }
        if (sign && (v & read_u16(rdram, sm::sign_bits + 2 * width)) != 0) v |= static_cast<uint16_t>(~mask(rdram, width));
        write_u16(rdram, out + 2 * static_cast<uint32_t>(i), static_cast<uint16_t>(v));
    }
    write_u16(rdram, sm::reader_bits, static_cast<uint16_t>(bits));
    write_u16(rdram, sm::reader_word, static_cast<uint16_t>(word));
    kalvo::set_result_u32(ctx, 1);
}

// strm_decode_codes 0x002A2174  a0=first code table a1=s16 output a2=count a3=s16 records moved
// sp+16=strm_state -> v0=values produced
// A run is cut at `count`. A stream that ends while decoding stops it.
void strm_decode_codes(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t record = arg(ctx, 0);
    const uint32_t out = arg(ctx, 1);
    const int32_t count = static_cast<int32_t>(arg(ctx, 2));
    const uint32_t moved = arg(ctx, 3);
    const uint32_t state = kalvo::arg_u32(rdram, ctx, 4);
    write_u16(rdram, moved, 0);
    uint32_t tree = read_u32(rdram, record + ct::tree);
    uint32_t node = 0;
    int32_t produced = 0;
    auto move_on = [&] {
        record += ct::size;
        tree = read_u32(rdram, record + ct::tree);
        write_u16(rdram, moved, static_cast<uint16_t>(read_u16(rdram, moved) + 1));
    };
    auto put = [&](uint32_t v) { write_u16(rdram, out + 2 * static_cast<uint32_t>(produced++), static_cast<uint16_t>(v)); };
    auto read_into_buffer = [&](uint32_t width) {
        call_stacked(strm_read_bits, rdram, ctx, {sm::codes_buffer, width, 1, 0, state});
        return static_cast<uint32_t>(read_u16(rdram, sm::codes_buffer));
    };
    while (produced < count) {
        if (overran(rdram, state)) break;
        uint32_t bits = read_u16(rdram, sm::codes_bits);
        if (bits == 0) {
            read_into_buffer(16);
            write_u16(rdram, sm::codes_bits, 16);
            continue;
        }
        const uint32_t buffer = read_u16(rdram, sm::codes_buffer);
        const uint32_t bit = buffer >> 15;
        write_u16(rdram, sm::codes_buffer, static_cast<uint16_t>(buffer << 1));
        write_u16(rdram, sm::codes_bits, static_cast<uint16_t>(bits - 1));
        const uint32_t at = read_u32(rdram, tree + tr::nodes) + 4 * (node & 0xFFFF);
        node = read_u16(rdram, at + 2 * bit);
        const uint32_t here = read_u32(rdram, tree + tr::nodes) + 4 * (node & 0xFFFF);
        if (read_u16(rdram, here) != tr::leaf) continue;
        const uint32_t symbol = read_u16(rdram, here + 2);
        node = 0;
        switch (symbol & 0x0F00) {
        case 0x000:
        case 0xF00:
            put(symbol);
            break;
        case 0x900:
            if (symbol == 0x0900) {
                const uint32_t b = read_u16(rdram, sm::codes_buffer), k = read_u16(rdram, sm::codes_bits);
                const uint32_t x = read_into_buffer(read_u16(rdram, tree + tr::escape_width));
                put(b | (x >> k));
                write_u16(rdram, sm::codes_buffer, static_cast<uint16_t>(x << (16 - k)));
                write_u16(rdram, sm::codes_bits, static_cast<uint16_t>(k));
            }
            break;
        case 0xA00: {
            const uint32_t r = read_u32(rdram, tree + tr::runs) + sm::run::size * (symbol & 0xFF);
            const int32_t n = std::clamp(read_s32(rdram, r + sm::run::count), 0, sm::run::most);
            for (int32_t i = 0; i < n && produced < count; ++i) put(read_u16(rdram, r + sm::run::values + 4 * static_cast<uint32_t>(i) + 2));
            break;
        }
        case 0xB00:
            while (produced < count) put(0);
            for (int32_t i = 0; i < most_records && count >= record_end(rdram, record); ++i) move_on();
            kalvo::set_result_s32(ctx, count);
            return;
        default:
            break;
        }
        if (produced >= record_end(rdram, record)) move_on();
    }
    kalvo::set_result_s32(ctx, produced);
}

// strm_parse_block 0x002A2578  a0=strm_state -> v0=1 with 256 coefficients, else -1
void strm_parse_block(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t state = arg(ctx, 0);
    const uint32_t params = state + st::params;
    uint32_t coefficient_records = sm::code_tables;
    constexpr uint32_t frame = 0x20;
    const uint32_t moved = kalvo::open_frame(ctx, frame) + 0x18;
    auto done = [&](int32_t r) {
        kalvo::close_frame(ctx, frame);
        kalvo::set_result_s32(ctx, r);
    };
    if (read_u16(rdram, sm::first_done) == 0) {
        write_u16(rdram, sm::first_done, 1);
        call_stacked(strm_read_bits, rdram, ctx, {params, 6, sm::bands, 0, state});
        for (uint32_t i = 0; i < sm::bands; ++i) write_u16(rdram, sm::previous_params + 2 * i, read_u16(rdram, params + 2 * i));
        for (int32_t i = 0; i < most_records && read_u32(rdram, coefficient_records + ct::kind) != 0; ++i)
            coefficient_records += ct::size;
    } else {
        const uint32_t got = call_stacked(strm_decode_codes, rdram, ctx, {sm::code_tables, params, sm::bands, moved, state});
        if (static_cast<int32_t>(got) != static_cast<int32_t>(sm::bands)) return done(-1);
        for (uint32_t i = 0; i < sm::bands; ++i) {
            const uint16_t p = static_cast<uint16_t>(read_u16(rdram, sm::previous_params + 2 * i) + read_u16(rdram, params + 2 * i));
            write_u16(rdram, params + 2 * i, p);
            write_u16(rdram, sm::previous_params + 2 * i, p);
        }
        coefficient_records += ct::size * read_u16(rdram, moved);
    }
    const uint32_t got = call_stacked(strm_decode_codes, rdram, ctx,
                                      {coefficient_records, state + st::coefficients, sm::block_samples, moved, state});
    done(static_cast<int32_t>(got) == sm::block_samples ? 1 : -1);
}

// strm_dequantize 0x002A29F4  a0=256 output floats a1=strm_state + 0x18 -> v0=1
// A band parameter outside 0..63 takes the nearest step; band edges count at most
// to the block's 256 coefficients.
void strm_dequantize(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t out = arg(ctx, 0), params = arg(ctx, 1);
    const uint32_t coefficients = params + (st::coefficients - st::params);
    const float scale = read_f32(rdram, sm::dequant_scale);
    uint32_t i = 0;
    for (uint32_t b = 0; b < sm::bands; ++b) {
        const uint32_t edge = std::min<uint32_t>(read_u16(rdram, sm::band_edges + 2 * b), sm::block_samples);
        const int32_t p = std::clamp<int32_t>(read_s16(rdram, params + 2 * b), 0, 63);
        const float step = read_f32(rdram, sm::steps + 4 * static_cast<uint32_t>(p));
        for (; i < edge; ++i)
            write_f32(rdram, out + 4 * i, (static_cast<float>(read_s16(rdram, coefficients + 2 * i)) / step) * scale);
        i = edge;
    }
    for (; i < static_cast<uint32_t>(sm::block_samples); ++i) write_f32(rdram, out + 4 * i, 0.0f);
    kalvo::set_result_u32(ctx, 1);
}

// strm_init_tables 0x002A2704: the rotations' twiddles and a silent overlap.
void strm_init_tables(uint8_t* rdram, kalvo_context* ctx) {
    const float c1 = read_f32(rdram, sm::angle_c1), c2 = read_f32(rdram, sm::angle_c2), c3 = read_f32(rdram, sm::angle_c3);
    const float c4 = read_f32(rdram, sm::angle_c4);
    for (uint32_t k = 0; k < 128; ++k) {
        const float a = c3 * (static_cast<float>(k) * c1 + c2);
        write_f32(rdram, sm::t1 + 4 * k, call_float(cosf, rdram, ctx, a));
        write_f32(rdram, sm::t2 + 4 * k, call_float(sinf, rdram, ctx, a));
        write_f32(rdram, sm::overlap + 4 * k, 0.0f);
    }
    for (uint32_t k = 0; k < 128; ++k) {
        const float a = static_cast<float>(k) * c4;
        const float c = call_float(cosf, rdram, ctx, a), s = call_float(sinf, rdram, ctx, a);
        write_f32(rdram, sm::t3 + 4 * k, c + s);
        write_f32(rdram, sm::t4 + 4 * k, s - c);
    }
}

// strm_plan_init 0x002A286C  a0=n -> v0=the plan
void strm_plan_init(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t n = arg(ctx, 0);
    const uint32_t cos_table = read_u32(rdram, sm::plan + 0x00), sin_table = read_u32(rdram, sm::plan + 0x04);
    const float c5 = read_f32(rdram, sm::fft_angle);
    for (uint32_t j = 0; j < n / 2; ++j) {
        const float a = (static_cast<float>(static_cast<int32_t>(j)) * c5) / static_cast<float>(static_cast<int32_t>(n));
        write_f32(rdram, cos_table + 4 * j, call_float(cosf, rdram, ctx, a));
        write_f32(rdram, sin_table + 4 * j, -call_float(sinf, rdram, ctx, a));
    }
    bit_reversal(rdram, read_u32(rdram, sm::plan + 0x08), n);
    write_u32(rdram, sm::plan + 0x0C, n);
    kalvo::set_result_u32(ctx, sm::plan);
}

// strm_fft 0x002A2B18  a0=n complex values a1=n a2=direction a3=cos table sp+16=negated-sine table
// sp+20=bit-reversal table
void strm_fft(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t data = arg(ctx, 0), n = arg(ctx, 1);
    const float direction = static_cast<float>(static_cast<int32_t>(arg(ctx, 2)));
    const uint32_t cos_table = arg(ctx, 3), sin_table = kalvo::arg_u32(rdram, ctx, 4), rev = kalvo::arg_u32(rdram, ctx, 5);
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t r = read_u32(rdram, rev + 4 * k);
        if (k < r) {
            const float ar = re(rdram, data, k), ai = im(rdram, data, k);
            set_z(rdram, data, k, re(rdram, data, r), im(rdram, data, r));
            set_z(rdram, data, r, ar, ai);
        }
    }
    for (uint32_t half = 1, stride = n / 2; stride > 0; stride >>= 1, half <<= 1) {
        for (uint32_t j = 0; j < half; ++j) {
            const float c = read_f32(rdram, cos_table + 4 * j * stride);
            const float s = direction * read_f32(rdram, sin_table + 4 * j * stride);
            for (uint32_t g = 0; g < n; g += 2 * half) {
                const uint32_t a = g + j, b = g + j + half;
                const float br = re(rdram, data, b), bi = im(rdram, data, b);
                const float tr_ = c * br - s * bi, ti = s * br + c * bi;
                const float ar = re(rdram, data, a), ai = im(rdram, data, a);
                set_z(rdram, data, b, ar - tr_, ai - ti);
                set_z(rdram, data, a, ar + tr_, ai + ti);
            }
        }
    }
}

// strm_decode_block 0x002A2C9C  a0=256 output samples a1=strm_state
void strm_decode_block(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t out = arg(ctx, 0), state = arg(ctx, 1);
    if (read_u16(rdram, sm::tables_done) == 0) {
        call(strm_init_tables, rdram, ctx, {});
        write_u32(rdram, sm::plan_in_use, call(strm_plan_init, rdram, ctx, {128}));
        write_u16(rdram, sm::tables_done, 1);
    }
    constexpr uint32_t frame = 0x810;
    const uint32_t x = kalvo::open_frame(ctx, frame) + 0x10, z = x + 0x400;
    call(strm_dequantize, rdram, ctx, {x, state + st::params});
    fold(rdram, z, x);
    rotate(rdram, z, sm::t1, sm::t2);
    fft(rdram, ctx, z, read_u32(rdram, sm::plan_in_use), -1);
    rotate(rdram, z, sm::t3, sm::t4);
    const float g = read_f32(rdram, sm::output_gain);
    const float offset = read_f32(rdram, sm::round_offset), upper = read_f32(rdram, sm::upper_clamp),
                lower = read_f32(rdram, sm::lower_clamp);
    for (uint32_t k = 0; k < 128; ++k) {
        const float zi = im(rdram, z, k), p = read_f32(rdram, sm::overlap + 4 * k);
        const float w1 = read_f32(rdram, sm::t1 + 4 * k), w2 = read_f32(rdram, sm::t2 + 4 * k);
        const float y1 = g * (zi * w2 + p * w1);
        const float y2 = g * (p * w2 - zi * w1);
        write_f32(rdram, sm::overlap + 4 * k, re(rdram, z, k));
        write_u16(rdram, out + 4 * k, static_cast<uint16_t>(round_clamp(y1, offset, upper, lower)));
        write_u16(rdram, out + 2 * (255 - 2 * k), static_cast<uint16_t>(round_clamp(y2, offset, upper, lower)));
    }
    kalvo::close_frame(ctx, frame);
}

// strm_next_block 0x002A335C  -> v0=the freshly decoded ring slot, 0 when the stream has ended
void strm_next_block(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t s = sm::state;
    if (read_s32(rdram, s + st::left) == 0) {
        kalvo::set_result_u32(ctx, 0);
        return;
    }
    call(strm_parse_block, rdram, ctx, {s});  // a short or bad block is decoded as it stands
    if (overran(rdram, s)) {
        kalvo::set_result_u32(ctx, 0);
        return;
    }
    uint32_t slot = static_cast<uint16_t>(read_u16(rdram, sm::slot_index) + 1);
    if (slot >= sm::ring_slots) slot = 0;
    write_u16(rdram, sm::slot_index, static_cast<uint16_t>(slot));
    const uint32_t at = sm::ring + 2 * static_cast<uint32_t>(sm::block_samples) * slot;
    call(strm_decode_block, rdram, ctx, {at, s});
    write_u32(rdram, s + st::left, read_u32(rdram, s + st::left) - 1);
    kalvo::set_result_u32(ctx, at);
}

// strm_pull 0x002A1A88  a0=load filter a1=DMEM output position word a2=outCount a3=unused
// sp+16=command pointer -> v0=the command pointer after its commands
void strm_pull(uint8_t* rdram, kalvo_context* ctx) {
    namespace ld = audlib::load;
    using audlib::command;
    using audlib::emit;
    namespace op = audlib::op;
    const uint32_t f = arg(ctx, 0), outp = arg(ctx, 1);
    int32_t out_count = static_cast<int32_t>(arg(ctx, 2));
    uint32_t ptr = kalvo::arg_u32(rdram, ctx, 4);
    uint32_t out = read_u16(rdram, outp);
    if (read_u32(rdram, read_u32(rdram, f + ld::table) + audlib::wave::base) == 0) {
        ptr = audlib::clear_buffer(rdram, ptr, out, 2 * static_cast<uint32_t>(out_count));
        kalvo::set_result_u32(ctx, ptr);
        return;
    }
    while (out_count > 0) {
        if (read_s32(rdram, f + ld::sample) <= 0) {
            const uint32_t slot = call(strm_next_block, rdram, ctx, {});
            write_u32(rdram, sm::play_at, slot);
            if (slot == 0) {
                ptr = audlib::clear_buffer(rdram, ptr, out, 2 * static_cast<uint32_t>(out_count));
                break;
            }
            call(vornic::osWritebackDCache_kalvo, rdram, ctx, {slot, 512});
            write_u32(rdram, f + ld::sample, static_cast<uint32_t>(sm::block_samples));
        }
        const int32_t n = std::min(out_count, read_s32(rdram, f + ld::sample));
        const uint32_t p = read_u32(rdram, sm::play_at);
        const uint32_t dram_align = p & 7;
        const uint32_t dmem_align = (out & 7) != 0 ? 8 - (out & 7) : 0;
        const uint32_t bytes = 2 * static_cast<uint32_t>(n) + dram_align;
        ptr = emit(rdram, ptr, command(op::setbuff, 0, out + dmem_align), audlib::halves(0, (bytes + 8 - (bytes & 7)) & 0xFFFF));
        ptr = emit(rdram, ptr, command(op::loadbuff, 0, 0), audlib::physical(rdram, ctx, p - dram_align));
        if (dram_align != 0 || dmem_align != 0)
            ptr = emit(rdram, ptr, command(op::dmemmove, 0, 0) | ((out + dram_align + dmem_align) & 0xFFFFFF),
                       audlib::halves(out, 2 * static_cast<uint32_t>(n)));
        out_count -= n;
        out += 2 * static_cast<uint32_t>(n);
        write_u32(rdram, sm::play_at, p + 2 * static_cast<uint32_t>(n));
        write_u32(rdram, f + ld::sample, static_cast<uint32_t>(read_s32(rdram, f + ld::sample) - n));
    }
    kalvo::set_result_u32(ctx, ptr);
}

// ---- single steps of the block decoder, callable on their own -------------------------------

// strm_parse_block_ok 0x002A302C  a0=strm_state -> v0=1 when the block parsed, else 0
void strm_parse_block_ok(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, static_cast<int32_t>(call(strm_parse_block, rdram, ctx, {arg(ctx, 0)})) >= 0 ? 1 : 0);
}

// strm_bitrev_init 0x002A3058  a0=index table a1=n
void strm_bitrev_init(uint8_t* rdram, kalvo_context* ctx) { bit_reversal(rdram, arg(ctx, 0), arg(ctx, 1)); }

// strm_fold_input 0x002A3120  a0=128 complex values a1=256 floats
void strm_fold_input(uint8_t* rdram, kalvo_context* ctx) { fold(rdram, arg(ctx, 0), arg(ctx, 1)); }

// strm_twiddle 0x002A3180  a0=128 complex values a1=cosines a2=sines
void strm_twiddle(uint8_t* rdram, kalvo_context* ctx) { rotate(rdram, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2)); }

// strm_plan_fft 0x002A31FC  a0=data a1=plan a2=direction
void strm_plan_fft(uint8_t* rdram, kalvo_context* ctx) {
    fft(rdram, ctx, arg(ctx, 0), arg(ctx, 1), static_cast<int32_t>(arg(ctx, 2)));
}

// strm_round_clamp 0x002A3234  f12=value -> v0=the rounded, clamped sample (s16)
void strm_round_clamp(uint8_t* rdram, kalvo_context* ctx) {
    const float x = ctx->f12.fl;
    int16_t v;
    if (x >= 0.0f) v = round_clamp(x, read_f32(rdram, sm::step_round_up), read_f32(rdram, sm::step_upper), 0.0f);
    else v = round_clamp(x, read_f32(rdram, sm::step_round_down), 0.0f, read_f32(rdram, sm::step_lower));
    kalvo::set_result_s32(ctx, v);
}

}  // namespace game

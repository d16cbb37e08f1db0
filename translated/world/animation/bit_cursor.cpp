// Bit cursors over console memory and the n-bit fields of the packed animation
// data. A cursor keeps an address's segment bits in its top four bits and the
// rest of the byte address times eight, plus the bit, below them, so moving on
// by n bits is one addition. Fields are taken from the least significant end of
// the console's 32-bit words upward and may span two words; every read loads the
// word after the field's word too. Widths are counted modulo 32 where a shift or
// a divisor is formed, so no width is undefined here.
#include <bit>
#include <cmath>

#include "world/animation/animation.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_u32;
using kalvo::set_result_f32;
using kalvo::set_result_u32;
using kalvo::write_u32;

constexpr uint32_t k_segment_bits = 0xF0000000;

uint32_t word_address(uint32_t cursor) { return (cursor & k_segment_bits) | ((cursor >> 3) & 0x1FFFFFC); }
uint32_t field_mask(uint32_t n) { return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1; }
float bits_float(uint32_t v) { return std::bit_cast<float>(v); }

float unorm_value(uint32_t q, uint32_t n, float low, float range) {
    return range * (static_cast<float>(q) / anim::unorm_levels(n)) + low;
}

// floor((v - low) / range x levels + r), kept to n bits. A quotient out of the
// integer range gives the x86 indefinite value, masked like any other.
uint32_t unorm_quantise(float v, uint32_t n, float low, float range, float rounding) {
    float f = (v - low) / range * anim::unorm_levels(n) + rounding;
    uint32_t q = static_cast<uint32_t>(kalvo::checked_convert<int32_t>(std::floor(f)));
    return q & ((1u << (n & 31)) - 1);
}

// The common form of the five-word array initialisers.
void store_array_words(uint8_t* rdram, kalvo_context* ctx, uint32_t words) {
    uint32_t array = kalvo::arg_u32(rdram, ctx, 0);
    for (uint32_t i = 0; i < words; ++i) write_u32(rdram, array + 4 * i, kalvo::arg_u32(rdram, ctx, i + 1));
}
}  // namespace

namespace anim {

uint32_t peek_field(uint8_t* rdram, uint32_t cursor, uint32_t n) {
    // A field of no bits is 0 whatever the words hold, and one at a stream's very end
    // would load two words past it (its own and the next), past the one word a
    // stream's readers may load beyond its end.
    if (n == 0) return 0;
    uint32_t w = word_address(cursor), b = cursor & 31;
    uint32_t lo = read_u32(rdram, w), hi = read_u32(rdram, w + 4);
    uint32_t v = b == 0 ? lo : (lo >> b) | (hi << (32 - b));
    return v & field_mask(n);
}

uint32_t read_field(uint8_t* rdram, uint32_t cursor_address, uint32_t n) {
    uint32_t cursor = read_u32(rdram, cursor_address);
    uint32_t v = peek_field(rdram, cursor, n);
    write_u32(rdram, cursor_address, cursor + n);
    return v;
}

void poke_field(uint8_t* rdram, uint32_t cursor, uint32_t n, uint32_t value) {
    uint32_t w = word_address(cursor), b = cursor & 31, mask = field_mask(n);
    value &= mask;
    uint32_t lo = read_u32(rdram, w), hi = read_u32(rdram, w + 4);
    write_u32(rdram, w, (lo & ~(mask << b)) | (value << b));
    // The next word is always stored back, unchanged when the field starts a word.
    if (b != 0) hi = (hi & ~(mask >> (32 - b))) | (value >> (32 - b));
    write_u32(rdram, w + 4, hi);
}

float unorm_levels(uint32_t n) { return static_cast<float>((1u << (n & 31)) - 1); }

}  // namespace anim

// bits_write_unorm 0x002801F4  a0=cursor address a1=n a2=low a3=range (float bits) sp+0x10=value
void bits_write_unorm(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t cursor_address = U32(ctx->r4), n = U32(ctx->r5);
    float v = bits_float(kalvo::arg_u32(rdram, ctx, 4));
    uint32_t q = unorm_quantise(v, n, bits_float(U32(ctx->r6)), bits_float(U32(ctx->r7)),
                                read_f32(rdram, anim::write_rounding));
    uint32_t cursor = read_u32(rdram, cursor_address);
    anim::poke_field(rdram, cursor, n, q);
    write_u32(rdram, cursor_address, cursor + n);
}

// unorm_step 0x002804EC  f12=value a1=n -> f0=value / (2^n - 1)
void unorm_step(uint8_t*, kalvo_context* ctx) {
    set_result_f32(ctx, ctx->f12.fl / anim::unorm_levels(U32(ctx->r5)));
}

// float_lerp 0x00280508  f12=t f14=a a2=b (float bits) -> f0=(b - a) x t + a
void float_lerp(uint8_t*, kalvo_context* ctx) {
    float t = ctx->f12.fl, a = ctx->f14.fl, b = bits_float(U32(ctx->r6));
    set_result_f32(ctx, (b - a) * t + a);
}

// bitptr_from_addr 0x0028051C  a0=byte address -> v0=cursor
void bitptr_from_addr(uint8_t*, kalvo_context* ctx) {
    uint32_t a = U32(ctx->r4);
    set_result_u32(ctx, (a & k_segment_bits) | ((a & 0x0FFFFFFF) << 3));
}

// bitptr_byte_addr 0x0028053C  a0=cursor -> v0=byte address
void bitptr_byte_addr(uint8_t*, kalvo_context* ctx) {
    uint32_t c = U32(ctx->r4);
    set_result_u32(ctx, (c & k_segment_bits) | ((c >> 3) & 0x1FFFFFF));
}

// bitptr_word_addr 0x0028055C  a0=cursor -> v0=address of the word holding the bit
void bitptr_word_addr(uint8_t*, kalvo_context* ctx) { set_result_u32(ctx, word_address(U32(ctx->r4))); }

// bits_peek 0x0028057C  a0=cursor a1=n -> v0=the n-bit field there
void bits_peek(uint8_t* rdram, kalvo_context* ctx) {
    set_result_u32(ctx, anim::peek_field(rdram, U32(ctx->r4), U32(ctx->r5)));
}

// bits_poke 0x002805DC  a0=cursor a1=n a2=value; only the field's bits change
void bits_poke(uint8_t* rdram, kalvo_context* ctx) {
    anim::poke_field(rdram, U32(ctx->r4), U32(ctx->r5), U32(ctx->r6));
}

// bits_read 0x00280670  a0=cursor address a1=n -> v0=the field; the cursor moves on by n
void bits_read(uint8_t* rdram, kalvo_context* ctx) {
    set_result_u32(ctx, anim::read_field(rdram, U32(ctx->r4), U32(ctx->r5)));
}

// bits_write 0x002806E0  a0=cursor address a1=n a2=value; the cursor moves on by n
void bits_write(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t cursor_address = U32(ctx->r4), n = U32(ctx->r5);
    uint32_t cursor = read_u32(rdram, cursor_address);
    anim::poke_field(rdram, cursor, n, U32(ctx->r6));
    write_u32(rdram, cursor_address, cursor + n);
}

// unorm_params 0x00280784  a0=3 words out a1=low a2=high a3=precision (float bits)
// Writes {bits for the levels, low, high - low}; levels is range / 2p rounded up
// (truncated when not above 0), plus one.
void unorm_params(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t out = U32(ctx->r4);
    float low = bits_float(U32(ctx->r5)), high = bits_float(U32(ctx->r6)), p = bits_float(U32(ctx->r7));
    float range = high - low;
    float steps = range / (p + p);
    int32_t levels = kalvo::checked_convert<int32_t>(steps);
    if (steps > 0.0f && static_cast<float>(levels) < steps) ++levels;
    levels = static_cast<int32_t>(static_cast<uint32_t>(levels) + 1);
    ctx->r4 = static_cast<gpr>(levels);
    bits_for_count(rdram, ctx);
    write_u32(rdram, out, U32(ctx->r2));
    kalvo::write_f32(rdram, out + 4, low);
    kalvo::write_f32(rdram, out + 8, range);
}

// bits_peek_unorm 0x00280864  a0=cursor a1=n a2=low a3=range (float bits) -> f0
void bits_peek_unorm(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t n = U32(ctx->r5);
    uint32_t q = anim::peek_field(rdram, U32(ctx->r4), n);
    set_result_f32(ctx, unorm_value(q, n, bits_float(U32(ctx->r6)), bits_float(U32(ctx->r7))));
}

// bits_poke_unorm 0x00280914  a0=cursor a1=n a2=low a3=range (float bits) sp+0x10=value
void bits_poke_unorm(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t n = U32(ctx->r5);
    float v = bits_float(kalvo::arg_u32(rdram, ctx, 4));
    uint32_t q = unorm_quantise(v, n, bits_float(U32(ctx->r6)), bits_float(U32(ctx->r7)),
                                read_f32(rdram, anim::poke_rounding));
    anim::poke_field(rdram, U32(ctx->r4), n, q);
}

// bits_read_unorm 0x00280A38  a0=cursor address a1=n a2=low a3=range (float bits) -> f0
void bits_read_unorm(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t n = U32(ctx->r5);
    uint32_t q = anim::read_field(rdram, U32(ctx->r4), n);
    set_result_f32(ctx, unorm_value(q, n, bits_float(U32(ctx->r6)), bits_float(U32(ctx->r7))));
}

// unorm_array_init 0x00280B24  a0=array a1..sp+0x14=its five words
void unorm_array_init(uint8_t* rdram, kalvo_context* ctx) { store_array_words(rdram, ctx, 5); }

// unorm_array_get 0x00280B54  a0=array a1=index -> f0=element at cursor + index x n
void unorm_array_get(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t array = U32(ctx->r4), i = U32(ctx->r5);
    uint32_t n = read_u32(rdram, array + 4);
    uint32_t q = anim::peek_field(rdram, read_u32(rdram, array) + i * n, n);
    set_result_f32(ctx, unorm_value(q, n, read_f32(rdram, array + 8), read_f32(rdram, array + 12)));
}

// unorm_array_init_b 0x00280C30  as unorm_array_init
void unorm_array_init_b(uint8_t* rdram, kalvo_context* ctx) { store_array_words(rdram, ctx, 5); }

// unorm_array_get_bits 0x00280C60  a0=array a1=index -> v0=the raw element
void unorm_array_get_bits(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t array = U32(ctx->r4), i = U32(ctx->r5);
    uint32_t n = read_u32(rdram, array + 4);
    set_result_u32(ctx, anim::peek_field(rdram, read_u32(rdram, array) + i * n, n));
}

// unorm_array_init_c 0x00280CD4  as unorm_array_init
void unorm_array_init_c(uint8_t* rdram, kalvo_context* ctx) { store_array_words(rdram, ctx, 5); }

// unorm_array_get_neg 0x00280D04  a0=array a1=index -> v0=the raw element with every
// bit from n mod 32 upward set
void unorm_array_get_neg(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t array = U32(ctx->r4), i = U32(ctx->r5);
    uint32_t n = read_u32(rdram, array + 4);
    uint32_t q = anim::peek_field(rdram, read_u32(rdram, array) + i * n, n);
    set_result_u32(ctx, q | (0xFFFFFFFFu << (n & 31)));
}

// unorm_array_init4 0x00280D84  a0=array a1..sp+0x10=its first four words
void unorm_array_init4(uint8_t* rdram, kalvo_context* ctx) { store_array_words(rdram, ctx, 4); }

// unorm_array_next 0x00280DB0  a0=array -> f0=element at the cursor; the cursor moves on
void unorm_array_next(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t array = U32(ctx->r4);
    uint32_t n = read_u32(rdram, array + 4);
    uint32_t q = anim::read_field(rdram, array, n);
    set_result_f32(ctx, unorm_value(q, n, read_f32(rdram, array + 8), read_f32(rdram, array + 12)));
}

// unorm_array_skip 0x00280EA8  a0=array a1=count; cursor += count x n
void unorm_array_skip(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t array = U32(ctx->r4), count = U32(ctx->r5);
    write_u32(rdram, array, read_u32(rdram, array) + count * read_u32(rdram, array + 4));
}

// bits_read2 0x00280EC4  as bits_read
void bits_read2(uint8_t* rdram, kalvo_context* ctx) {
    set_result_u32(ctx, anim::read_field(rdram, U32(ctx->r4), U32(ctx->r5)));
}

// bits_skip 0x00280F34  a0=cursor address a1=n; the cursor moves on by n, nothing read
void bits_skip(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t cursor_address = U32(ctx->r4);
    write_u32(rdram, cursor_address, read_u32(rdram, cursor_address) + U32(ctx->r5));
}

// bits_for_precision 0x00281410  f12=precision -> v0=bits needed (0: none)
// The search ends at 32 bits: an infinite bound would otherwise never be met.
void bits_for_precision(uint8_t* rdram, kalvo_context* ctx) {
    float x = ctx->f12.fl;
    uint32_t n = 0;
    if (x < read_f32(rdram, anim::precision_limit)) {
        float k = read_f32(rdram, anim::precision_scale);
        float t = k / (x + x) + k;
        if (k < t) {
            n = 1;
            while (n < 32 && static_cast<float>(1ull << n) < t) ++n;
        }
    }
    set_result_u32(ctx, n);
}

// bitptr_bit_offset 0x002814D0  a0=cursor -> v0=bit within its word
void bitptr_bit_offset(uint8_t*, kalvo_context* ctx) { set_result_u32(ctx, U32(ctx->r4) & 31); }

// bits_for_count 0x002814D8  a0=count (unsigned) -> v0=ceil(log2 count); 0 for 0 and 1
void bits_for_count(uint8_t*, kalvo_context* ctx) {
    uint32_t v = U32(ctx->r4);
    uint32_t n = 0;
    if (v > 1) n = static_cast<uint32_t>(std::bit_width(v) - 1) + (std::has_single_bit(v) ? 0 : 1);
    set_result_u32(ctx, n);
}

}  // namespace game

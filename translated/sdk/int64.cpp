// The console compiler's 64-bit integer runtime and the C library's lldiv. The
// console runs the game with 32-bit registers, so a 64-bit value travels as a
// register pair, high word first (a0:a1, a2:a3, result v0:v1), and division is
// long division on 32-bit words.
#include "sdk/sdk.h"

namespace game {

using namespace kalvo;

namespace {

// Bit length of each byte value (0 for 0), 256 bytes of the game's data.
constexpr uint32_t bit_length_table = 0x800AB318;

uint64_t pair(gpr high, gpr low) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | static_cast<uint32_t>(low);
}

// The console's variable shifts use the amount's low five bits. The table decides
// the normalising shift, so a damaged table can ask for 32 or more (an entry of
// 0 for a small divisor gives 32): the shift then does what the console's does
// rather than something undefined.
uint32_t shl(uint32_t x, uint32_t amount) { return x << (amount & 31); }
uint32_t shr(uint32_t x, uint32_t amount) { return x >> (amount & 31); }

// The console processor's unsigned division: a zero divisor gives a quotient of
// all ones and leaves the dividend as the remainder. Only a damaged table gets
// here with one (the divisor left unnormalised, its high half 0). Whether the
// console's code traps first cannot be told from its data, so this is the
// harmless defined answer, not a claim about the console's.
uint32_t divu(uint32_t n, uint32_t d, uint32_t* r) {
    if (d == 0) {
        *r = n;
        return 0xFFFFFFFFu;
    }
    *r = n % d;
    return n / d;
}

uint32_t count_leading_zeros(uint8_t* rdram, uint32_t x) {
    uint32_t shift = x < 0x10000u ? (x < 0x100u ? 0 : 8) : (x < 0x1000000u ? 16 : 24);
    return 32 - (read_u8(rdram, bit_length_table + (x >> shift)) + shift);
}

// Divides the two-word number n1:n0 by d, which has its top bit set and exceeds
// n1, with two 16-bit estimate-and-correct steps; returns the quotient word and
// leaves the remainder in r.
uint32_t divide_words(uint32_t n1, uint32_t n0, uint32_t d, uint32_t* r) {
    uint32_t d1 = d >> 16;
    uint32_t d0 = d & 0xFFFF;

    uint32_t r1;
    uint32_t q1 = divu(n1, d1, &r1);
    uint32_t m = q1 * d0;
    r1 = (r1 << 16) | (n0 >> 16);
    if (r1 < m) {
        --q1;
        r1 += d;
        if (r1 >= d && r1 < m) {  // no carry out of the addition, still too large
            --q1;
            r1 += d;
        }
    }
    r1 -= m;

    uint32_t r0;
    uint32_t q0 = divu(r1, d1, &r0);
    m = q0 * d0;
    r0 = (r0 << 16) | (n0 & 0xFFFF);
    if (r0 < m) {
        --q0;
        r0 += d;
        if (r0 >= d && r0 < m) {
            --q0;
            r0 += d;
        }
    }
    r0 -= m;
    *r = r0;
    return (q1 << 16) | q0;
}

// Unsigned 64-bit quotient and remainder of n by a nonzero d.
uint64_t divide_unsigned(uint8_t* rdram, uint64_t n, uint64_t d, uint64_t* remainder) {
    uint32_t n1 = static_cast<uint32_t>(n >> 32), n0 = static_cast<uint32_t>(n);
    uint32_t d1 = static_cast<uint32_t>(d >> 32), d0 = static_cast<uint32_t>(d);
    uint32_t q1 = 0, q0 = 0;

    if (d1 == 0) {
        uint32_t bm = count_leading_zeros(rdram, d0);
        if (d0 > n1) {
            // One quotient word.
            if (bm != 0) {
                d0 = shl(d0, bm);
                n1 = shl(n1, bm) | shr(n0, 32 - bm);
                n0 = shl(n0, bm);
            }
            q0 = divide_words(n1, n0, d0, &n0);
        } else {
            // Two quotient words.
            if (bm == 0) {
                n1 -= d0;
                q1 = 1;
            } else {
                uint32_t b = 32 - bm;
                d0 = shl(d0, bm);
                uint32_t n2 = shr(n1, b);
                n1 = shl(n1, bm) | shr(n0, b);
                n0 = shl(n0, bm);
                q1 = divide_words(n2, n1, d0, &n1);
            }
            q0 = divide_words(n1, n0, d0, &n0);
        }
        *remainder = shr(n0, bm);
        return (static_cast<uint64_t>(q1) << 32) | q0;
    }

    if (d1 > n1) {
        *remainder = n;
        return 0;
    }
    uint32_t bm = count_leading_zeros(rdram, d1);
    if (bm == 0) {
        // Both top bits set: the quotient is 0 or 1.
        if (n1 > d1 || n0 >= d0) {
            q0 = 1;
            uint64_t rest = n - d;
            n1 = static_cast<uint32_t>(rest >> 32);
            n0 = static_cast<uint32_t>(rest);
        }
        *remainder = (static_cast<uint64_t>(n1) << 32) | n0;
        return q0;
    }
    uint32_t b = 32 - bm;
    d1 = shl(d1, bm) | shr(d0, b);
    d0 = shl(d0, bm);
    uint32_t n2 = shr(n1, b);
    n1 = shl(n1, bm) | shr(n0, b);
    n0 = shl(n0, bm);
    q0 = divide_words(n2, n1, d1, &n1);
    uint64_t product = static_cast<uint64_t>(q0) * d0;
    uint64_t top = (static_cast<uint64_t>(n1) << 32) | n0;
    if (product > top) {
        --q0;
        product -= (static_cast<uint64_t>(d1) << 32) | d0;
    }
    uint64_t rest = top - product;
    n1 = static_cast<uint32_t>(rest >> 32);
    n0 = static_cast<uint32_t>(rest);
    *remainder = (static_cast<uint64_t>(shr(n1, bm)) << 32) | (shl(n1, b) | shr(n0, bm));
    return q0;
}

}  // namespace

// lldiv 0x002A1230  a0=result record a2:a3=numerator stack+16:20=denominator
// -> record {quotient, remainder}, 8 bytes each, high word first
void lldiv(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t record = static_cast<uint32_t>(ctx->r4);
    uint32_t num_hi = static_cast<uint32_t>(ctx->r6), num_lo = static_cast<uint32_t>(ctx->r7);
    uint32_t den_hi = arg_u32(rdram, ctx, 4), den_lo = arg_u32(rdram, ctx, 5);
    open_frame(ctx, 0x20);
    set_arg_u32(rdram, ctx, 0, num_hi);
    set_arg_u32(rdram, ctx, 1, num_lo);
    set_arg_u32(rdram, ctx, 2, den_hi);
    set_arg_u32(rdram, ctx, 3, den_lo);
    __divdi3(rdram, ctx);
    write_u64(rdram, record, result_u64(ctx));
    set_arg_u32(rdram, ctx, 0, num_hi);
    set_arg_u32(rdram, ctx, 1, num_lo);
    set_arg_u32(rdram, ctx, 2, den_hi);
    set_arg_u32(rdram, ctx, 3, den_lo);
    __moddi3(rdram, ctx);
    write_u64(rdram, record + 8, result_u64(ctx));
    close_frame(ctx, 0x20);
}

// __divdi3 0x002A5BF8  a0:a1=dividend a2:a3=divisor (signed) -> v0:v1=quotient, truncated
// Negation wraps, so the most negative value divided by -1 is itself.
void __divdi3(uint8_t* rdram, kalvo_context* ctx) {
    uint64_t u = pair(ctx->r4, ctx->r5);
    uint64_t v = pair(ctx->r6, ctx->r7);
    bool negate = false;
    if (static_cast<int64_t>(u) < 0) {
        negate = !negate;
        u = 0 - u;
    }
    if (static_cast<int64_t>(v) < 0) {
        negate = !negate;
        v = 0 - v;
    }
    if (v == 0) do_break(0x002A5DB4);
    uint64_t remainder;
    uint64_t q = divide_unsigned(rdram, u, v, &remainder);
    set_result_u64(ctx, negate ? 0 - q : q);
}

// __moddi3 0x002A61E8  a0:a1=dividend a2:a3=divisor (signed) -> v0:v1=remainder, sign of the dividend
void __moddi3(uint8_t* rdram, kalvo_context* ctx) {
    uint64_t u = pair(ctx->r4, ctx->r5);
    uint64_t v = pair(ctx->r6, ctx->r7);
    bool negate = false;
    if (static_cast<int64_t>(u) < 0) {
        negate = true;
        u = 0 - u;
    }
    if (static_cast<int64_t>(v) < 0) v = 0 - v;
    if (v == 0) do_break(0x002A62EC);
    uint64_t remainder;
    divide_unsigned(rdram, u, v, &remainder);
    set_result_u64(ctx, negate ? 0 - remainder : remainder);
}

// __udivdi3 0x002A6760  a0:a1=dividend a2:a3=divisor (unsigned) -> v0:v1=quotient
void __udivdi3(uint8_t* rdram, kalvo_context* ctx) {
    uint64_t u = pair(ctx->r4, ctx->r5);
    uint64_t v = pair(ctx->r6, ctx->r7);
    if (v == 0) do_break(0x002A68D4);
    uint64_t remainder;
    set_result_u64(ctx, divide_unsigned(rdram, u, v, &remainder));
}

// __umoddi3 0x002A6CE8  a0:a1=dividend a2:a3=divisor (unsigned) -> v0:v1=remainder
void __umoddi3(uint8_t* rdram, kalvo_context* ctx) {
    uint64_t u = pair(ctx->r4, ctx->r5);
    uint64_t v = pair(ctx->r6, ctx->r7);
    if (v == 0) do_break(0x002A6D9C);
    uint64_t remainder;
    divide_unsigned(rdram, u, v, &remainder);
    set_result_u64(ctx, remainder);
}

// __cmpdi2 0x002A71E0  a0:a1=a a2:a3=b (signed) -> v0=0 when a < b, 1 when equal, 2 when a > b
void __cmpdi2(uint8_t*, kalvo_context* ctx) {
    int32_t ah = static_cast<int32_t>(ctx->r4), bh = static_cast<int32_t>(ctx->r6);
    uint32_t al = static_cast<uint32_t>(ctx->r5), bl = static_cast<uint32_t>(ctx->r7);
    int32_t result = 1;
    if (ah < bh) result = 0;
    else if (ah > bh) result = 2;
    else if (al < bl) result = 0;
    else if (al > bl) result = 2;
    set_result_s32(ctx, result);
}

// __floatdisf 0x002A7228  a0:a1=value (signed) -> f0=value as a float
// Built in double precision from the two words. From 2^53 up the double cannot
// hold the low bits, so any of them set become one sticky bit (0x800) that the
// double keeps, and the final rounding to single still sees them.
void __floatdisf(uint8_t* rdram, kalvo_context* ctx) {
    uint64_t u = pair(ctx->r4, ctx->r5);
    bool negative = static_cast<int64_t>(u) < 0;
    if (negative) u = 0 - u;
    uint32_t high = static_cast<uint32_t>(u >> 32);
    uint32_t low = static_cast<uint32_t>(u);
    if (high >= 0x200000u && (low & 0x7FFu) != 0) low |= 0x800u;
    double f = static_cast<double>(static_cast<int32_t>(high));
    if (static_cast<int32_t>(high) < 0) f += read_f64(rdram, 0x800AB518);
    double half_word = read_f64(rdram, 0x800AB520);
    f = f * half_word;
    f = f * half_word;
    double l = static_cast<double>(static_cast<int32_t>(low));
    if (static_cast<int32_t>(low) < 0) l += read_f64(rdram, 0x800AB528);
    f += l;
    if (negative) f = -f;
    set_result_f32(ctx, static_cast<float>(f));
}

}  // namespace game

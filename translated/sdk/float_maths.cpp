// The console SDK's single-precision sine, cosine and square root, and the read
// of the FPU control word. Sine and cosine reduce by multiples of pi in double
// precision and evaluate an odd polynomial; every coefficient comes from the
// game's data, and each step rounds where the console's code rounds.
#include <cfenv>
#include <cmath>

#include "sdk/sdk.h"

namespace game {

using namespace kalvo;

// cosf 0x00299758  f12=x -> f0=cosine
// cos(x) = sin(|x| + pi/2): n counts half-turns from -pi/2, so odd n flips the sign.
void cosf(uint8_t* rdram, kalvo_context* ctx) {
    float x = ctx->f12.fl;
    // |x| >= 2^28, infinities and NaN: no reduction is meaningful there.
    if ((ctx->f12.u32l & 0x7F800000u) >= 0x4D800000u) {
        set_result_f32(ctx, read_f32(rdram, 0x800AAC80));
        return;
    }
    double c1 = read_f64(rdram, 0x800AAC48);
    double c2 = read_f64(rdram, 0x800AAC50);
    double c3 = read_f64(rdram, 0x800AAC58);
    double c4 = read_f64(rdram, 0x800AAC60);
    double inv_pi = read_f64(rdram, 0x800AAC68);
    double pi_hi = read_f64(rdram, 0x800AAC70);
    double pi_lo = read_f64(rdram, 0x800AAC78);
    double half = read_f64(rdram, 0x800AAC88);
    double zero = read_f64(rdram, 0x800AAC90);
    double quarter_offset = read_f64(rdram, 0x800AAC98);

    double d = std::fabs(static_cast<double>(x));
    double dn = d * inv_pi + half;
    int32_t n = zero <= dn ? checked_convert<int32_t, double>(dn + half) : checked_convert<int32_t, double>(dn - half);
    dn = static_cast<double>(n) - quarter_offset;
    double r = (d - dn * pi_hi) - dn * pi_lo;
    double s = r * r;
    double p = (((c4 * s + c3) * s + c2) * s + c1) * (s * r) + r;
    float result = static_cast<float>(p);
    set_result_f32(ctx, (n & 1) ? -result : result);
}

// sinf 0x0029A570  f12=x -> f0=sine
void sinf(uint8_t* rdram, kalvo_context* ctx) {
    float x = ctx->f12.fl;
    // Exponent field plus the top mantissa bit: 0xE6 is 2^-12, 0xFF is 1.5, 0x136 is 2^28.
    uint32_t e = (ctx->f12.u32l >> 22) & 0x1FF;
    if (e < 0xE6) {
        set_result_f32(ctx, x);
        return;
    }
    if (e >= 0x136) {
        set_result_f32(ctx, read_f32(rdram, 0x800AAD50));
        return;
    }
    double s1 = read_f64(rdram, 0x800AAD18);
    double s2 = read_f64(rdram, 0x800AAD20);
    double s3 = read_f64(rdram, 0x800AAD28);
    double s4 = read_f64(rdram, 0x800AAD30);
    if (e < 0xFF) {
        float s = x * x;
        double ds = static_cast<double>(s);
        double p = ((s4 * ds + s3) * ds + s2) * ds;
        float q = static_cast<float>(s1 + p);
        set_result_f32(ctx, (s * x) * q + x);
        return;
    }
    double inv_pi = read_f64(rdram, 0x800AAD38);
    double pi_hi = read_f64(rdram, 0x800AAD40);
    double pi_lo = read_f64(rdram, 0x800AAD48);
    float fn = static_cast<float>(static_cast<double>(x) * inv_pi);
    // A negative zero compares equal to zero and so takes the upward half.
    if (fn >= 0.0f) fn += read_f32(rdram, 0x800AAD54);
    else fn -= read_f32(rdram, 0x800AAD58);
    int32_t n = checked_convert<int32_t, float>(fn);
    double dn = static_cast<double>(n);
    float r1 = static_cast<float>(static_cast<double>(x) - dn * pi_hi);
    float r = static_cast<float>(static_cast<double>(r1) - dn * pi_lo);
    float s = r * r;
    double ds = static_cast<double>(s);
    double p = ((s4 * ds + s3) * ds + s2) * ds;
    float q = static_cast<float>(s1 + p);
    float result = (s * r) * q + r;
    set_result_f32(ctx, (n & 1) ? -result : result);
}

// sqrtf 0x0029A6F0  f12=x -> f0=IEEE single-precision square root (NaN for x < 0)
void sqrtf(uint8_t*, kalvo_context* ctx) { set_result_f32(ctx, std::sqrt(ctx->f12.fl)); }

// __osGetFpcCsr 0x002A0150  -> v0=FPU control/status word
// Only the rounding-mode field is live: the host's rounding mode in the console's
// encoding (0 nearest, 1 toward zero, 2 up, 3 down); the other bits read as 0.
void __osGetFpcCsr(uint8_t*, kalvo_context* ctx) {
    uint32_t mode = 0;
    switch (std::fegetround()) {
        case FE_TOWARDZERO: mode = 1; break;
        case FE_UPWARD: mode = 2; break;
        case FE_DOWNWARD: mode = 3; break;
        default: mode = 0; break;
    }
    set_result_u32(ctx, mode);
}

}  // namespace game

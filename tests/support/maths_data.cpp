#include "support/maths_data.h"

#include <bit>
#include <cmath>
#include <initializer_list>
#include <numbers>

#include "support/console_memory.h"

namespace fh_test {

namespace {
// x^3 .. x^9 coefficients of the sine polynomial, a relative least-squares fit
// on [0, pi/2] (relative error about 6e-9).
constexpr uint64_t sine_poly_bits[4] = {0xBFC55554B8414225, 0x3F8110ECAD1FD890, 0xBF29F6EA667B4891,
                                        0x3EC5DAD3B4615B2E};
// pi in two parts: 28 leading bits, and the rest, so n * pi_high is exact.
constexpr uint64_t pi_high_bits = 0x400921FB50000000;
constexpr uint64_t pi_low_bits = 0x3E6110B4611A6263;
constexpr uint64_t inv_pi_bits = 0x3FD45F306DC9C883;

void write_trig_block(BeWriter w) {
    w.f64(1.0);
    for (uint64_t c : sine_poly_bits) w.u64(c);
    w.u64(inv_pi_bits).u64(pi_high_bits).u64(pi_low_bits);
}

constexpr float pi = std::numbers::pi_v<float>;
// Sine polynomial coefficients (x^3 .. x^9 terms), least-squares fit on [0, pi/2].
constexpr double k_sine_poly[4] = {-0.16666658769595696, 0.008333058354098453, -0.00019809564624297425,
                                   2.6065181323674764e-06};
constexpr double k_pi_high = 3.1415927410125732;  // pi rounded to single precision
constexpr uint32_t k_acos_table = 0x800AB8E8;

void put(uint8_t* rdram, uint32_t a, std::initializer_list<float> values) {
    BeWriter w(rdram, a);
    for (float v : values) w.f32(v);
}
}  // namespace

void write_sdk_data(uint8_t* rdram) {
    // Sine easing: clamp to [0, 1], cos(pi x), (1 - c) / 2.
    BeWriter(rdram, 0x800A9A80).f32(1.0f).f32(std::numbers::pi_v<float>).f32(1.0f).f32(0.5f);

    // cosf: table, 1/pi, pi high/low, unreduced result, half, zero, quarter-turn offset.
    write_trig_block(BeWriter(rdram, 0x800AAC40));
    BeWriter(rdram, 0x800AAC80).u32(cosine_unreduced_bits);
    BeWriter(rdram, 0x800AAC88).f64(0.5).f64(0.0).f64(0.5);
    // Matrix builders: look-at (fixed, float), identities, conversions.
    BeWriter(rdram, 0x800AACA0).f32(-1.0f).f32(1.0f).f32(-1.0f).f32(1.0f);
    BeWriter(rdram, 0x800AACB0).f32(1.0f).f32(65536.0f).f32(1.0f).f32(65536.0f).f32(1.0f / 65536.0f);
    // Orthographic (fixed, float): corner, x/y scale, z scale.
    BeWriter(rdram, 0x800AACC8).f32(1.0f).f32(2.0f).f32(-2.0f).f32(1.0f).f32(2.0f).f32(-2.0f);
    // Perspective (fixed, float): degrees to radians, half, -1, normaliser limit,
    // normaliser numerator, 2^31.
    for (uint32_t a : {0x800AACE0u, 0x800AACF8u})
        BeWriter(rdram, a)
            .f32(std::numbers::pi_v<float> / 180.0f)
            .f32(0.5f)
            .f32(-1.0f)
            .f32(2.0f)
            .f32(131072.0f)
            .f32(2147483648.0f);
    // sinf: table, 1/pi, pi high/low, unreduced result, the two rounding halves.
    write_trig_block(BeWriter(rdram, 0x800AAD10));
    BeWriter(rdram, 0x800AAD50).u32(sine_unreduced_bits).f32(0.5f).f32(0.5f);

    // printf engine: flag characters and their bits, length modifiers.
    BeWriter(rdram, 0x800AAEF8).text(" +-#0");
    BeWriter(rdram, 0x800AAF00).u32(1).u32(2).u32(4).u32(8).u32(16);
    BeWriter(rdram, 0x800AAF18).text("hlL");
    BeWriter(rdram, 0x800B4328).text("                                ");
    BeWriter(rdram, 0x800B434C).text("00000000000000000000000000000000");
    BeWriter(rdram, 0x800B4370).text("0123456789abcdef");
    BeWriter(rdram, 0x800B4384).text("0123456789ABCDEF");

    // 64-bit division: bit length of every byte value.
    BeWriter lengths(rdram, 0x800AB318);
    for (uint32_t v = 0; v < 256; ++v) lengths.u8(static_cast<uint8_t>(std::bit_width(v)));
    // __floatdisf: 2^32 for a negative high word, 2^16 twice, 2^32 for a negative low word.
    BeWriter(rdram, 0x800AB518).f64(4294967296.0).f64(65536.0).f64(4294967296.0);
}


void write_game_maths_data(uint8_t* rdram) {
    // Console-SDK sine and cosine data.
    BeWriter cos_data(rdram, 0x800AAC40);
    cos_data.f64(1.0);
    for (double c : k_sine_poly) cos_data.f64(c);
    cos_data.f64(1.0 / std::numbers::pi).f64(k_pi_high).f64(std::numbers::pi - k_pi_high);
    BeWriter(rdram, 0x800AAC80).f32(0.0f);
    BeWriter(rdram, 0x800AAC88).f64(0.5).f64(0.0).f64(0.5);
    BeWriter sin_data(rdram, 0x800AAD10);
    sin_data.f64(1.0);
    for (double c : k_sine_poly) sin_data.f64(c);
    sin_data.f64(1.0 / std::numbers::pi).f64(k_pi_high).f64(std::numbers::pi - k_pi_high);
    BeWriter(rdram, 0x800AAD50).f32(0.0f).f32(0.5f).f32(0.5f);

    // Matrix maths.
    put(rdram, 0x800A7900, {1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 65536.0f, 65536.0f});  // inverse, up (0,1,0), affine, fixed
    put(rdram, 0x800A79F8, {1.0f, 1000.0f, -1000.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f});
    put(rdram, 0x800A7A1C, {0.999f, 0.999f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f});
    // Vectors and quaternions.
    put(rdram, 0x800A791C, {1.0f, 0.9995f, 1.0f, 1.0f, 1.0f, 1.0f});
    for (uint32_t a = 0x800A7934; a < 0x800A7958; a += 12) put(rdram, a, {1.0f / 10000.0f, 1.0f, 1.0f});
    put(rdram, 0x800A7958, {1.0f, 1.0f, 0.9999f, 0.9999f, 1.0f, 0.5f});
    put(rdram, 0x800A79E4, {1.0f, 1.0f});
    put(rdram, 0x800A7A64, {1.0f, 1.0f, 1.0f, 0.0f, 1.0f});
    // Angles: a turn of 2 pi, wraps into [-pi, pi).
    put(rdram, 0x800A7970, {1.0f, -1.0f, pi / 2, 1.0f, -1.0f});
    for (uint32_t a = 0x800A7984; a < 0x800A79E4; a += 16) put(rdram, a, {-pi, 2 * pi, pi, 2 * pi});
    put(rdram, 0x800A79EC, {-1.0f, 1.0f, pi / 2});
    put(rdram, 0x800A7A44, {2 * pi, 2 * pi, 2 * pi, 2 * pi, -pi, 2 * pi, pi, 2 * pi});
    write_acos_table(rdram);
    // Random numbers and frame-time helpers.
    BeWriter(rdram, 0x800A7A78).f64(4294967296.0).f32(1.0f / 32768.0f);
    put(rdram, 0x800A7A94, {2.0f, 1.0f});
    for (uint32_t a = 0x800A7A9C; a < 0x800A7ACC; a += 16) put(rdram, a, {-pi, 2 * pi, pi, 2 * pi});
    put(rdram, 0x800A7ACC, {1.0f / 10000.0f, 1.0f});
    // Line records.
    put(rdram, 0x800A7AD4, {1.0f, 1.0f});
}

void write_acos_table(uint8_t* rdram) {
    BeWriter w(rdram, k_acos_table);
    for (int i = 0; i < 1024; ++i) w.f32(static_cast<float>(std::acos(i / 1023.0)));
    put(rdram, 0x800A7A84, {-1023.0f, 1023.0f, pi, pi});
}

}  // namespace fh_test

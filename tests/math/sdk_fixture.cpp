#include "sdk_fixture.h"

#include <cmath>
#include <numbers>

#include "kalvo/sections.h"
#include "sdk/sdk.h"

namespace sdk_test {

namespace {
// x^3 .. x^9 coefficients of the sine polynomial, a relative least-squares fit
// on [0, pi/2] (relative error about 6e-9).
constexpr uint64_t sine_poly_bits[4] = {0xBFC55554B8414225, 0x3F8110ECAD1FD890, 0xBF29F6EA667B4891,
                                        0x3EC5DAD3B4615B2E};
// pi in two parts: 28 leading bits, and the rest, so n * pi_high is exact.
constexpr uint64_t pi_high_bits = 0x400921FB50000000;
constexpr uint64_t pi_low_bits = 0x3E6110B4611A6263;
constexpr uint64_t inv_pi_bits = 0x3FD45F306DC9C883;

void write_trig_block(fh_test::BeWriter w) {
    w.f64(1.0);
    for (uint64_t c : sine_poly_bits) w.u64(c);
    w.u64(inv_pi_bits).u64(pi_high_bits).u64(pi_low_bits);
}
}  // namespace

void write_sdk_data(uint8_t* rdram) {
    using fh_test::BeWriter;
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

void SdkTest::SetUp() {
    ConsoleMemoryTest::SetUp();
    write_sdk_data(rdram);
    // sprintf hands the engine its output routine by address.
    kalvo::add_function_lookup(0x002A0580, game::sprintf_out);
}

fh_test::CallResult SdkTest::call(kalvo_func fn, std::initializer_list<uint32_t> args) {
    fh_test::GameCaller caller(rdram);
    return caller.call(fn, args);
}

fh_test::CallResult SdkTest::call_f(kalvo_func fn, float f12, std::initializer_list<uint32_t> args) {
    fh_test::GameCaller caller(rdram);
    caller.context().f12.fl = f12;
    return caller.call(fn, args);
}

std::string SdkTest::string_at(uint32_t a) const {
    std::string s;
    for (uint8_t c; (c = kalvo::read_u8(rdram, a)) != 0; ++a) s.push_back(static_cast<char>(c));
    return s;
}

}  // namespace sdk_test

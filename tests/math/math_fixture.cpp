#include "math_fixture.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "math/data.h"

namespace math_test {

namespace {
constexpr float pi = std::numbers::pi_v<float>;
// Sine polynomial coefficients (x^3 .. x^9 terms), least-squares fit on [0, pi/2].
constexpr double k_sine_poly[4] = {-0.16666658769595696, 0.008333058354098453, -0.00019809564624297425,
                                   2.6065181323674764e-06};
constexpr double k_pi_high = 3.1415927410125732;  // pi rounded to single precision
}  // namespace

void MathTest::SetUp() {
    ConsoleMemoryTest::SetUp();
    // Console-SDK sine and cosine data.
    fh_test::BeWriter cos_data = at(0x800AAC40);
    cos_data.f64(1.0);
    for (double c : k_sine_poly) cos_data.f64(c);
    cos_data.f64(1.0 / std::numbers::pi).f64(k_pi_high).f64(std::numbers::pi - k_pi_high);
    at(0x800AAC80).f32(0.0f);
    at(0x800AAC88).f64(0.5).f64(0.0).f64(0.5);
    fh_test::BeWriter sin_data = at(0x800AAD10);
    sin_data.f64(1.0);
    for (double c : k_sine_poly) sin_data.f64(c);
    sin_data.f64(1.0 / std::numbers::pi).f64(k_pi_high).f64(std::numbers::pi - k_pi_high);
    at(0x800AAD50).f32(0.0f).f32(0.5f).f32(0.5f);

    // Matrix maths.
    put(0x800A7900, {1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 65536.0f, 65536.0f});  // inverse, up (0,1,0), affine, fixed
    put(0x800A79F8, {1.0f, 1000.0f, -1000.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f});
    put(0x800A7A1C, {0.999f, 0.999f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f});
    // Vectors and quaternions.
    put(0x800A791C, {1.0f, 0.9995f, 1.0f, 1.0f, 1.0f, 1.0f});
    for (uint32_t a = 0x800A7934; a < 0x800A7958; a += 12) put(a, {1.0f / 10000.0f, 1.0f, 1.0f});
    put(0x800A7958, {1.0f, 1.0f, 0.9999f, 0.9999f, 1.0f, 0.5f});
    put(0x800A79E4, {1.0f, 1.0f});
    put(0x800A7A64, {1.0f, 1.0f, 1.0f, 0.0f, 1.0f});
    // Angles: a turn of 2 pi, wraps into [-pi, pi).
    put(0x800A7970, {1.0f, -1.0f, pi / 2, 1.0f, -1.0f});
    for (uint32_t a = 0x800A7984; a < 0x800A79E4; a += 16) put(a, {-pi, 2 * pi, pi, 2 * pi});
    put(0x800A79EC, {-1.0f, 1.0f, pi / 2});
    put(0x800A7A44, {2 * pi, 2 * pi, 2 * pi, 2 * pi, -pi, 2 * pi, pi, 2 * pi});
    fill_acos_table();
    // Random numbers and frame-time helpers.
    at(0x800A7A78).f64(4294967296.0).f32(1.0f / 32768.0f);
    put(0x800A7A94, {2.0f, 1.0f});
    for (uint32_t a = 0x800A7A9C; a < 0x800A7ACC; a += 16) put(a, {-pi, 2 * pi, pi, 2 * pi});
    put(0x800A7ACC, {1.0f / 10000.0f, 1.0f});
    // Line records.
    put(0x800A7AD4, {1.0f, 1.0f});
    set_frame(1.0f);
}

void MathTest::set_frame(float v) { set(game::math_data::frame_time_factor, v); }

void MathTest::fill_acos_table() {
    fh_test::BeWriter w = at(game::math_data::acos_table);
    for (int i = 0; i < 1024; ++i) w.f32(static_cast<float>(std::acos(i / 1023.0)));
    put(0x800A7A84, {-1023.0f, 1023.0f, pi, pi});
}

fh_test::CallResult MathTest::call(kalvo_func fn, std::initializer_list<uint32_t> args) {
    fh_test::GameCaller caller(rdram);
    return caller.call(fn, args);
}

fh_test::CallResult MathTest::call_f(kalvo_func fn, float f12, float f14, std::initializer_list<uint32_t> args) {
    fh_test::GameCaller caller(rdram);
    caller.context().f12.fl = f12;
    caller.context().f14.fl = f14;
    return caller.call(fn, args);
}

float max_diff(const Mat& a, const Mat& b) {
    float d = 0.0f;
    for (size_t i = 0; i < 16; ++i) d = std::max(d, std::fabs(a[i] - b[i]));
    return d;
}

Mat identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

}  // namespace math_test

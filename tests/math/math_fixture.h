// Fixture for the game-maths tests: clean console memory holding the game-data
// constants the routines read (with plain values: units of 1, a turn of 2*pi,
// the arccosine table sampled at i / 1023, the SDK's sine and cosine data),
// and helpers to lay out vectors and matrices and call routines.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <initializer_list>

#include "kalvo/runtime.h"
#include "support/console_memory.h"

namespace math_test {

using Mat = std::array<float, 16>;
using Vec = std::array<float, 3>;
using Quat = std::array<float, 4>;

inline uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }

// Scratch records for the tests, well away from the game data and the stack.
inline constexpr uint32_t scratch = 0x80300000;
inline constexpr uint32_t slot(unsigned n) { return scratch + 0x100 * n; }

class MathTest : public fh_test::ConsoleMemoryTest {
protected:
    void SetUp() override;

    float f(uint32_t a) const { return kalvo::read_f32(rdram, a); }
    void set(uint32_t a, float v) { at(a).f32(v); }
    void put(uint32_t a, std::initializer_list<float> values) {
        fh_test::BeWriter w = at(a);
        for (float v : values) w.f32(v);
    }
    void put_mat(uint32_t a, const Mat& m) {
        fh_test::BeWriter w = at(a);
        for (float v : m) w.f32(v);
    }
    Mat mat(uint32_t a) const {
        Mat m;
        for (uint32_t i = 0; i < 16; ++i) m[i] = f(a + 4 * i);
        return m;
    }
    Vec vec(uint32_t a) const { return {f(a), f(a + 4), f(a + 8)}; }
    Quat quat(uint32_t a) const { return {f(a), f(a + 4), f(a + 8), f(a + 12)}; }
    void set_frame(float v);
    // Fills the arccosine table with acos(i / 1023) and its scales and mirrors.
    void fill_acos_table();

    // Calls a routine with word arguments (floats passed through bits()).
    fh_test::CallResult call(kalvo_func fn, std::initializer_list<uint32_t> args = {});
    // Calls a routine with f12 and f14 set, and optional word arguments.
    fh_test::CallResult call_f(kalvo_func fn, float f12, float f14 = 0.0f, std::initializer_list<uint32_t> args = {});
};

// Maximum absolute element difference.
float max_diff(const Mat& a, const Mat& b);
Mat identity();

}  // namespace math_test

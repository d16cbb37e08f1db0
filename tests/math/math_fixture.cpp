/*
 * Each test starts with the maths constants written into console memory and a frame factor of 1,
 * and runs every routine through a caller made for that one call.
 */
#include "math_fixture.h"

#include <algorithm>
#include <cmath>

#include "math/data.h"
#include "support/maths_data.h"

namespace math_test {

void MathTest::SetUp() {
    ConsoleMemoryTest::SetUp();
    fh_test::write_game_maths_data(rdram);
    // Set last, so the factor is 1 whatever the data writer left there.
    set_frame(1.0f);
}

void MathTest::set_frame(float v) { set(game::math_data::frame_time_factor, v); }

void MathTest::fill_acos_table() { fh_test::write_acos_table(rdram); }

fh_test::CallResult MathTest::call(kalvo_func fn, std::initializer_list<uint32_t> args) {
    fh_test::GameCaller caller(rdram);
    return caller.call(fn, args);
}

fh_test::CallResult MathTest::call_f(kalvo_func fn, float f12, float f14, std::initializer_list<uint32_t> args) {
    fh_test::GameCaller caller(rdram);
    // Under the MIPS o32 convention two leading floats use up the first two word slots, so a third
    // argument goes in as {0, 0, third}.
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

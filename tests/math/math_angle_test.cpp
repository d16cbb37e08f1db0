// The table arccosine, angle wraps, differences, interpolation, heading and pitch.
#include <cmath>
#include <limits>
#include <numbers>

#include "math/data.h"
#include "math/math.h"
#include "math_fixture.h"

namespace math_test {
namespace {

using game::math_data::acos_table;
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr double pi = std::numbers::pi;

class MathAngleTest : public MathTest {
protected:
    float acos_of(float x) { return call_f(game::math_acosf, x).f0; }
    // Wraps in degrees, so the bounds are exact: [-180, 180) by turns of 360.
    void use_degree_wraps() {
        put(0x800A7A44, {360, 360, 360, 360, -180, 360, 180, 360});
        for (uint32_t a = 0x800A7984; a < 0x800A79E4; a += 16) put(a, {-180, 360, 180, 360});
        for (uint32_t a = 0x800A7A9C; a < 0x800A7ACC; a += 16) put(a, {-180, 360, 180, 360});
    }
};

TEST_F(MathAngleTest, TableArccosineIsWithinInterpolationError) {
    for (int i = -2000; i <= 2000; ++i) {
        float x = i / 2000.0f;
        // Linear interpolation error grows with the curvature toward +-1.
        double bound = std::fabs(x) <= 0.99f ? 1e-4 : 2e-2;
        EXPECT_NEAR(acos_of(x), std::acos(static_cast<double>(x)), bound) << x;
    }
}

TEST_F(MathAngleTest, TableArccosineBranches) {
    // A table holding i at entry i makes the interpolated value the position
    // itself; poison words on both sides of the table catch reads outside it.
    fh_test::BeWriter w = at(acos_table);
    for (int i = 0; i < 1024; ++i) w.f32(static_cast<float>(i));
    set(acos_table - 4, -7777.0f);
    set(acos_table + 4096, -9999.0f);
    put(0x800A7A8C, {5000.0f, 6000.0f});  // mirrors: interpolated, end of table
    struct Row {
        float x, scale, scale_neg, want;
    };
    const Row rows[] = {
        {0.25f, 1023, -1023, 255.75f},
        {0.5f, 2045, -2045, 1022.5f},           // halfway between the last two entries
        {-0.5f, 2045, -2045, 5000 - 1022.5f},   // ... mirrored
        {1.0f, 1023, -1023, 1023},              // the last entry, without interpolating
        {-1.0f, 1023, -1023, 6000 - 1023},      // ... mirrored with the end-of-table constant
        {2.0f, 1023, -1023, 1023},
        {1e30f, 1023, -1023, 1023},             // too large to convert
        {-1e30f, 1023, -1023, 6000 - 1023},
        {inf, 1023, -1023, 1023},
        {nan, 1023, -1023, 1023},
        {-0.0f, 1023, -1023, 0},                // not negative: no mirror
        {0.5f, -1023, -1023, 0},                // a scale of the wrong sign stays inside the table
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.x);
        put(0x800A7A84, {r.scale_neg, r.scale});
        EXPECT_EQ(acos_of(r.x), r.want);
    }
}

TEST_F(MathAngleTest, WrapKeepsTheLowerBoundAndWrapsTheUpper) {
    use_degree_wraps();
    struct Row {
        float in, want;
    };
    const Row rows[] = {{180, -180}, {-180, -180}, {10, 10},  {-190, 170},
                        {540, -180}, {1000, -80},  {-900, -180}, {179.5f, 179.5f}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.in);
        set(slot(0), r.in);
        call(game::math_wrap_angle, {slot(0)});
        EXPECT_EQ(f(slot(0)), r.want);
    }
    // Values no step can move end the loop instead of spinning.
    for (float v : {inf, -inf, 1e30f}) {
        set(slot(0), v);
        call(game::math_wrap_angle, {slot(0)});
        EXPECT_EQ(f(slot(0)), v);
    }
    set(slot(0), nan);
    call(game::math_wrap_angle, {slot(0)});
    EXPECT_TRUE(std::isnan(f(slot(0))));
}

TEST_F(MathAngleTest, NegatedWrapsKeepBothBounds) {
    use_degree_wraps();
    struct Row {
        float in, want;
    };
    const Row wraps[] = {{190, 170}, {180, -180}, {-180, 180}, {540, -180}, {-200, -160}};
    for (const Row& r : wraps) EXPECT_EQ(call_f(game::math_wrap_angle_neg, r.in).f0, r.want) << r.in;
    struct Pair {
        float a, b, want;
    };
    const Pair diffs[] = {{10, 350, -20},   // b wraps to -10
                          {370, 0, -10},    // a is not wrapped, the difference is
                          {0, 180, 180}};   // 0 - 180 stays at the inclusive bound
    for (const Pair& r : diffs)
        EXPECT_EQ(call_f(game::math_angle_diff_neg, r.a, r.b).f0, r.want) << r.a << " - " << r.b;
}

TEST_F(MathAngleTest, DifferenceTakesTheShorterWay) {
    use_degree_wraps();
    struct Row {
        float a, b, want;
    };
    const Row rows[] = {
        {10, 350, 20},      {170, -170, -20}, {-170, 170, 20}, {370, 0, 10},
        {90, -90, 180},     {-90, 90, -180},  // equal gaps keep the direct difference
    };
    for (const Row& r : rows) EXPECT_EQ(call_f(game::math_angle_diff, r.a, r.b).f0, r.want) << r.a << " - " << r.b;
}

TEST_F(MathAngleTest, DistanceIsTheAbsoluteWrappedDifference) {
    use_degree_wraps();
    struct Row {
        float a, b, want;
    };
    const Row rows[] = {{180, 0, 180},  // the upper bound is kept (inclusive)
                        {0, 180, 180}, {10, 350, 20}, {350, 10, 20}, {-170, 170, 20}, {30, 30, 0}};
    for (const Row& r : rows) EXPECT_EQ(call_f(game::math_angle_dist, r.a, r.b).f0, r.want) << r.a << ", " << r.b;
}

TEST_F(MathAngleTest, InterpolationRunsAlongTheShorterArc) {
    use_degree_wraps();
    struct Row {
        float t, from, to, want;
    };
    const Row rows[] = {
        {0, 370, 0, 10},           // t = 0 gives from, wrapped
        {0.5f, 170, -170, -180},   // forward across the bound, wrapped
        {0.25f, 170, -170, 175},
        {1, -170, 170, 170},       // backward across the bound
        {0.5f, 0, 90, 45},
    };
    for (const Row& r : rows)
        EXPECT_EQ(call_f(game::math_angle_lerp, r.t, r.from, {0, 0, bits(r.to)}).f0, r.want)
            << r.from << " -> " << r.to << " by " << r.t;
}

TEST_F(MathAngleTest, HeadingMatchesAtan2OverASweep) {
    for (int i = -1000; i <= 1000; ++i) {
        for (float scale : {0.01f, 3.0f, 5000.0f}) {
            float x = static_cast<float>(std::sin(i * 0.00314) * scale);
            float z = static_cast<float>(std::cos(i * 0.00314) * scale);
            put(slot(0), {x, 7.0f, z});
            double want = std::atan2(-static_cast<double>(x), -static_cast<double>(z));
            double got = call(game::vec3_heading, {slot(0)}).f0;
            double diff = std::remainder(got - want, 2 * pi);
            EXPECT_NEAR(diff, 0.0, 2e-5) << "x " << x << " z " << z;
        }
    }
    put(slot(0), {0, 0, 1});
    EXPECT_NEAR(call(game::vec3_heading, {slot(0)}).f0, -pi, 1e-6);
    put(slot(0), {0, 5, 0});
    EXPECT_EQ(call(game::vec3_heading, {slot(0)}).f0, 0.0f);
}

TEST_F(MathAngleTest, PitchIsMinusArcsineOfTheRise) {
    for (int i = -36; i <= 36; ++i) {  // away from the table's steep ends
        double e = i * (pi / 2) / 41;
        put(slot(0), {static_cast<float>(std::cos(e) * 0.6), static_cast<float>(std::sin(e) * 2),
                      static_cast<float>(std::cos(e) * 1.6)});
        Vec v = vec(slot(0));
        double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        EXPECT_NEAR(call(game::vec3_pitch, {slot(0)}).f0, -std::asin(v[1] / len), 1e-4) << e;
    }
    put(slot(0), {0, 3, 0});
    EXPECT_NEAR(call(game::vec3_pitch, {slot(0)}).f0, -pi / 2, 1e-6);
    put(slot(0), {3, 0, 4});
    EXPECT_EQ(call(game::vec3_pitch, {slot(0)}).f0, 0.0f);
    // Outside the limits the result is 0, not the limit's angle.
    put(0x800A79EC, {-0.5f, 0.5f});
    put(slot(0), {1, 1, 0});
    EXPECT_EQ(call(game::vec3_pitch, {slot(0)}).f0, 0.0f);
}

}  // namespace
}  // namespace math_test

// Single-precision sine, cosine and square root against the host's double
// precision, their special cases, and the FPU control word read.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "sdk/sdk.h"
#include "sdk_fixture.h"

namespace sdk_test {
namespace {

// Error bounds of the console's routines with the fixture's coefficients: the
// polynomial's relative error is about 6e-9, the rest is single-precision
// rounding near magnitude 1. The cosine reduces in double precision and stays
// within that bound up to 2^28. The sine takes its count of half-turns from a
// single-precision product, which loses the count's low bits as |x| grows: it
// keeps the bound below 2^20 and degrades from there (at 2^24 and above the
// count is off by whole turns and the result is not a sine any more).
constexpr double cosine_error = 1.0e-7;
double sine_error(float x) {
    float a = std::fabs(x);
    if (a < 1048576.0f) return 2.5e-7;   // 2^20
    if (a < 4194304.0f) return 1.0e-6;   // 2^22
    if (a < 16777216.0f) return 1.0e-4;  // 2^24
    return 2.0;
}

std::vector<float> sweep() {
    std::vector<float> xs;
    for (int i = -4000; i <= 4000; ++i) xs.push_back(static_cast<float>(i) * 0.00392f);  // about +-15.7
    for (float x = 1.0f / 4096; x < 268435456.0f; x *= 1.37f) {
        xs.push_back(x);
        xs.push_back(-x);
    }
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> wide(-268435000.0f, 268435000.0f);
    std::uniform_real_distribution<float> near(-2000.0f, 2000.0f);
    for (int i = 0; i < 4000; ++i) {
        xs.push_back(wide(rng));
        xs.push_back(near(rng));
    }
    // Around the reduction's quarter-turn boundaries.
    for (int k = -40; k <= 40; ++k) {
        float b = static_cast<float>(k * std::numbers::pi / 2);
        xs.push_back(b);
        xs.push_back(std::nextafter(b, 1e9f));
        xs.push_back(std::nextafter(b, -1e9f));
    }
    return xs;
}

class SdkTrigTest : public SdkTest {
protected:
    float sinf(float x) { return call_f(game::sinf, x).f0; }
    float cosf(float x) { return call_f(game::cosf, x).f0; }
};

TEST_F(SdkTrigTest, SineAndCosineFollowTheHostWithinTheirError) {
    double worst_sin = 0, worst_cos = 0;
    for (float x : sweep()) {
        double s = sinf(x), c = cosf(x);
        double es = std::fabs(s - std::sin(static_cast<double>(x)));
        double ec = std::fabs(c - std::cos(static_cast<double>(x)));
        if (std::fabs(x) < 1048576.0f) worst_sin = std::max(worst_sin, es);
        worst_cos = std::max(worst_cos, ec);
        if (std::fabs(x) < 16777216.0f) {
            ASSERT_LE(es, sine_error(x)) << "sinf(" << x << ") = " << s;
        }
        ASSERT_LE(ec, cosine_error) << "cosf(" << x << ") = " << c;
    }
    RecordProperty("worst_sin_error", std::to_string(worst_sin));
    RecordProperty("worst_cos_error", std::to_string(worst_cos));
}

TEST_F(SdkTrigTest, SineIsOddAndCosineEvenBitForBit) {
    for (float x : {0.3f, 1.2f, 1.5f, 2.0f, 100.25f, 12345.678f, 3.0e7f}) {
        EXPECT_EQ(bits(cosf(-x)), bits(cosf(x))) << x;
        EXPECT_EQ(bits(sinf(-x)), bits(sinf(x)) ^ 0x80000000u) << x;
    }
}

TEST_F(SdkTrigTest, SpecialArgumentsGiveExactResults) {
    const float inf = std::numeric_limits<float>::infinity();
    const float two28 = 268435456.0f;
    // Below 2^-12 the sine is the argument itself, bit for bit.
    for (uint32_t b : {0x00000000u, 0x80000000u, 0x00000001u, 0x807FFFFFu, 0x39000000u, 0x397FFFFFu, 0xB97FFFFFu})
        EXPECT_EQ(bits(sinf(from_bits(b))), b) << std::hex << b;
    EXPECT_EQ(cosf(0.0f), 1.0f);
    EXPECT_EQ(cosf(from_bits(0x00000001u)), 1.0f);
    // |x| >= 2^28, infinities and NaN: the stored constant.
    for (float x : {two28, -two28, 1.0e30f, inf, -inf, std::numeric_limits<float>::quiet_NaN(), -std::nanf("")}) {
        EXPECT_EQ(bits(sinf(x)), sine_unreduced_bits) << x;
        EXPECT_EQ(bits(cosf(x)), cosine_unreduced_bits) << x;
    }
    // Just below 2^28 both still reduce (the sine without accuracy there).
    float below = std::nextafter(two28, 0.0f);
    EXPECT_NE(bits(sinf(below)), sine_unreduced_bits);
    EXPECT_NEAR(cosf(below), std::cos(static_cast<double>(below)), cosine_error);
}

TEST_F(SdkTrigTest, SquareRootIsIeeeSingle) {
    for (float x : {0.0f, 1.0f, 2.0f, 0.25f, 1.0e-40f, 3.4e38f, 12345.678f})
        EXPECT_EQ(bits(call_f(game::sqrtf, x).f0), bits(std::sqrt(x))) << x;
    EXPECT_EQ(bits(call_f(game::sqrtf, -0.0f).f0), 0x80000000u);
    EXPECT_TRUE(std::isnan(call_f(game::sqrtf, -1.0f).f0));
    EXPECT_TRUE(std::isnan(call_f(game::sqrtf, std::nanf("")).f0));
    EXPECT_EQ(call_f(game::sqrtf, std::numeric_limits<float>::infinity()).f0, std::numeric_limits<float>::infinity());
}

TEST_F(SdkTrigTest, ControlWordCarriesOnlyTheRoundingMode) {
    const int saved = std::fegetround();
    struct Row {
        int host;
        uint32_t console;
    };
    for (Row r : {Row{FE_TONEAREST, 0}, Row{FE_TOWARDZERO, 1}, Row{FE_UPWARD, 2}, Row{FE_DOWNWARD, 3}}) {
        std::fesetround(r.host);
        uint32_t v0 = call(game::__osGetFpcCsr).v0;
        std::fesetround(saved);
        EXPECT_EQ(v0, r.console);
    }
}

}  // namespace
}  // namespace sdk_test

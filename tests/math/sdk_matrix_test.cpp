// The SDK's matrix builders: fixed-point conversions both ways, identities,
// look-at, orthographic and perspective matrices.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "sdk/sdk.h"
#include "sdk_fixture.h"

namespace sdk_test {
namespace {

using Mat = std::array<float, 16>;
using kalvo::read_u16;
using kalvo::read_u32;

// Runs the game's matrix routines over console memory and checks what they leave there against
// values worked out on the host. Input goes in as big-endian floats, a routine is invoked through
// call, and the output is read back as floats or as 16-bit halves. The fixed-point builders are
// checked through the float ones: the float result passes through guMtxF2L into second_matrix,
// whose words must equal those at fixed_matrix. Some tests overwrite constants in the game's data,
// which affects the later calls of the same test.
constexpr uint32_t float_matrix = slot(0);
constexpr uint32_t fixed_matrix = slot(1);
constexpr uint32_t second_matrix = slot(2);
constexpr uint32_t norm_word = slot(3);

class SdkMatrixTest : public SdkTest {
protected:
    void put_mat(uint32_t a, const Mat& m) {
        fh_test::BeWriter w = at(a);
        for (float v : m) w.f32(v);
    }
    Mat mat(uint32_t a) const {
        Mat m;
        for (uint32_t i = 0; i < 16; ++i) m[i] = f(a + 4 * i);
        return m;
    }
    // Integer and fraction halves of element [i][j] of a fixed-point matrix.
    uint16_t whole(uint32_t m, uint32_t i, uint32_t j) const { return read_u16(rdram, m + 8 * i + 2 * j); }
    // The fraction halves follow all sixteen integer halves, hence the 32. Element [1][2] has its
    // integer half at m + 12 and its fraction half at m + 44.
    uint16_t fraction(uint32_t m, uint32_t i, uint32_t j) const { return read_u16(rdram, m + 32 + 8 * i + 2 * j); }
    // The fixed-point matrix as the float matrix it stands for, in double precision.
    std::array<double, 16> fixed_value(uint32_t m) const {
        std::array<double, 16> v;
        for (uint32_t k = 0; k < 16; ++k) {
            int32_t raw = static_cast<int32_t>((uint32_t{whole(m, k / 4, k % 4)} << 16) | fraction(m, k / 4, k % 4));
            v[k] = raw / 65536.0;
        }
        return v;
    }
};

// Places one value at a time in an otherwise zero matrix. The value is scaled by 65536, truncated
// and split: -1.5 gives -98304, or 0xFFFE8000, so the integer half reads -2 and the fraction half
// adds 0.5 back.
TEST_F(SdkMatrixTest, FloatToFixedSplitsHalvesAndTruncatesTowardZero) {
    struct Row {
        float value;
        uint16_t whole, fraction;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // 32767.998f is held as 32767.998046875, whose fraction times 65536 is 65408, or 0xFF80. From
    // 32768 up the scaled value no longer fits a signed 32-bit integer; overflow in either
    // direction and NaN are all expected as 0x80000000.
    const Row rows[] = {
        {1.5f, 0x0001, 0x8000},     {-1.5f, 0xFFFE, 0x8000},   {0.0f, 0, 0},
        {-0.0f, 0, 0},              {1.0f / 65536, 0, 1},      {1.0f / 131072, 0, 0},   // below one unit: 0
        {-1.0f / 131072, 0, 0},     {-1.0f / 65536, 0xFFFF, 0xFFFF},
        {32767.0f, 0x7FFF, 0},      {-32768.0f, 0x8000, 0},    {32767.998f, 0x7FFF, 0xFF80},
        {32768.0f, 0x8000, 0},      {40000.0f, 0x8000, 0},     {-40000.0f, 0x8000, 0},  // out of range
        {nan, 0x8000, 0},           {inf, 0x8000, 0},          {-inf, 0x8000, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value);
        Mat m{};
        // Put the value in every position once the pair layout is checked on all of them.
        for (uint32_t k = 0; k < 16; ++k) {
            m.fill(0.0f);
            m[k] = r.value;
            put_mat(float_matrix, m);
            call(game::guMtxF2L, {float_matrix, fixed_matrix});
            for (uint32_t e = 0; e < 16; ++e) {
                uint16_t want_whole = e == k ? r.whole : 0, want_fraction = e == k ? r.fraction : 0;
                ASSERT_EQ(whole(fixed_matrix, e / 4, e % 4), want_whole) << "element " << e << " of " << k;
                ASSERT_EQ(fraction(fixed_matrix, e / 4, e % 4), want_fraction) << "element " << e << " of " << k;
            }
        }
    }
    // The layout as words: [0][0] and [0][1] share the first integer and fraction words.
    put_mat(float_matrix, {1.5f, -2.25f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    call(game::guMtxF2L, {float_matrix, fixed_matrix});
    // 1.5 is 0x00018000 and -2.25 is 0xFFFDC000. Their upper halves share the first word and their
    // lower halves the word 32 bytes on.
    EXPECT_EQ(read_u32(rdram, fixed_matrix), 0x0001FFFDu);
    EXPECT_EQ(read_u32(rdram, fixed_matrix + 32), 0x8000C000u);
}

TEST_F(SdkMatrixTest, FixedToFloatReadsBothHalves) {
    // Integer words then fraction words, element pairs per word.
    fh_test::BeWriter w = at(fixed_matrix);
    // Each word here pairs with the one below it: 0xFFFE over 0x8000 makes -1.5, and 0xFFFF over
    // 0xFFFF is the raw value -1, or -1/65536, in element 14.
    w.u32(0x0001FFFE).u32(0x7FFF8000).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0xFFFF0000);
    w.u32(0x80008000).u32(0xFFFF0000).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0xFFFF0001);
    call(game::guMtxL2F, {float_matrix, fixed_matrix});
    Mat m = mat(float_matrix);
    EXPECT_EQ(m[0], 1.5f);
    EXPECT_EQ(m[1], -1.5f);
    EXPECT_EQ(m[2], 32768.0f);  // 0x7FFFFFFF becomes 2^31 as a float

    EXPECT_EQ(m[3], -32768.0f);
    EXPECT_EQ(m[14], -1.0f / 65536.0f);
    EXPECT_EQ(m[15], 1.0f / 65536.0f);
    for (int k : {4, 5, 6, 7, 8, 9, 10, 11, 12, 13}) EXPECT_EQ(m[k], 0.0f) << k;
}

TEST_F(SdkMatrixTest, RoundTripStaysWithinOneUnitOfTheFixedForm) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> range(-32768.0f, 32767.0f);
    std::uniform_real_distribution<float> unit(-2.0f, 2.0f);
    for (int round = 0; round < 200; ++round) {
        Mat m;
        // Odd rounds span the whole range, even rounds stay near zero. Floats of magnitude 128 or
        // more are already multiples of 2^-16 and survive exactly; small ones can carry finer
        // bits, which the truncation drops.
        for (float& v : m) v = round % 2 ? range(rng) : unit(rng);
        put_mat(float_matrix, m);
        call(game::guMtxF2L, {float_matrix, fixed_matrix});
        call(game::guMtxL2F, {second_matrix, fixed_matrix});
        Mat back = mat(second_matrix);
        for (int k = 0; k < 16; ++k) {
            // Truncation toward zero: never away from zero, less than 2^-16 short.
            ASSERT_LT(std::fabs(static_cast<double>(m[k]) - back[k]), 1.0 / 65536) << m[k];
            ASSERT_LE(std::fabs(back[k]), std::fabs(m[k])) << m[k];
        }
    }
}

TEST_F(SdkMatrixTest, IdentitiesInBothForms) {
    put_mat(float_matrix, Mat{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
    call(game::guMtxIdentF, {float_matrix});
    EXPECT_EQ(mat(float_matrix), (Mat{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));

    for (uint32_t k = 0; k < 16; ++k) at(fixed_matrix + 4 * k).u32(0xDEADBEEF);
    {
        // A caller held by the test gives access to the stack pointer after the call. The routine
        // must leave it where the caller put it, 16 bytes below the default top.
        fh_test::GameCaller caller(rdram);
        caller.call(game::guMtxIdent, {fixed_matrix});
        // Its float identity lived in a frame of its own, closed again.
        EXPECT_EQ(static_cast<uint32_t>(caller.context().r29), fh_test::GameCaller::default_stack_top - 16);
    }
    // Each word holds two elements: the ones of [0][0] and [2][2] fill upper halves in words 0 and
    // 5, those of [1][1] and [3][3] lower halves in words 2 and 7. The last eight words are
    // fractions.
    const uint32_t want[16] = {0x00010000, 0, 0x00000001, 0, 0, 0x00010000, 0, 0x00000001, 0, 0, 0, 0, 0, 0, 0, 0};
    for (uint32_t k = 0; k < 16; ++k) EXPECT_EQ(read_u32(rdram, fixed_matrix + 4 * k), want[k]) << k;

    // Each form reads its own unit from the game's data.
    at(0x800AACB8).f32(2.0f);
    call(game::guMtxIdentF, {float_matrix});
    EXPECT_EQ(f(float_matrix), 2.0f);
    // The float form's unit is still 2.0 here, so reading that constant by mistake would give an
    // integer half of 2. A unit of 0.5 is integer half 0, fraction half 0x8000.
    at(0x800AACB0).f32(0.5f);
    call(game::guMtxIdent, {fixed_matrix});
    EXPECT_EQ(read_u32(rdram, fixed_matrix), 0x00000000u);
    EXPECT_EQ(read_u32(rdram, fixed_matrix + 32), 0x80000000u);
}

TEST_F(SdkMatrixTest, LookAtMapsEyeToOriginAndTargetDownTheAxis) {
    struct Case {
        float eye[3], target[3], up[3];
    };
    // The first case already looks down -z and needs no rotation. The last has an up vector that
    // is neither of unit length nor perpendicular to the line of sight.
    const Case cases[] = {
        {{0, 0, 10}, {0, 0, 0}, {0, 1, 0}},
        {{100, 50, -30}, {-20, 10, 400}, {0, 1, 0}},
        {{-3, 7, 2}, {5, -1, 8}, {0.2f, 0.9f, -0.1f}},
    };
    for (const Case& c : cases) {
        auto args = std::initializer_list<uint32_t>{
            float_matrix, bits(c.eye[0]),    bits(c.eye[1]),    bits(c.eye[2]), bits(c.target[0]),
            bits(c.target[1]), bits(c.target[2]), bits(c.up[0]), bits(c.up[1]),    bits(c.up[2])};
        call(game::guLookAtF, args);
        Mat m = mat(float_matrix);
        // A point maps as a row vector: p' = p * M.
        auto apply = [&](const float p[3], int col) {
            return static_cast<double>(p[0]) * m[col] + static_cast<double>(p[1]) * m[4 + col] +
                   static_cast<double>(p[2]) * m[8 + col] + m[12 + col];
        };
        double d = std::sqrt(std::pow(c.target[0] - c.eye[0], 2.0) + std::pow(c.target[1] - c.eye[1], 2.0) +
                             std::pow(c.target[2] - c.eye[2], 2.0));
        // Float error grows with the size of the coordinates, so the allowance does too: in the
        // first case d is 10 and it comes to 4e-6 * 21, or 8.4e-5.
        double tolerance = 4e-6 * (1 + d + std::fabs(c.eye[0]) + std::fabs(c.eye[1]) + std::fabs(c.eye[2]));
        for (int col = 0; col < 3; ++col) EXPECT_NEAR(apply(c.eye, col), 0.0, tolerance);
        EXPECT_NEAR(apply(c.target, 0), 0.0, tolerance);
        EXPECT_NEAR(apply(c.target, 1), 0.0, tolerance);
        EXPECT_NEAR(apply(c.target, 2), -d, tolerance);  // looking down -z
        // The 3x3 part is orthonormal and right-handed; column 3 is (0, 0, 0, 1).
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) {
                double dot = 0;
                for (int k = 0; k < 3; ++k) dot += static_cast<double>(m[4 * k + a]) * m[4 * k + b];
                EXPECT_NEAR(dot, a == b ? 1.0 : 0.0, 1e-6);
            }
        EXPECT_EQ(m[3], 0.0f);
        EXPECT_EQ(m[7], 0.0f);
        EXPECT_EQ(m[11], 0.0f);
        EXPECT_EQ(m[15], 1.0f);
        // The up vector lands in the upper half of the view.
        double up_y = c.up[0] * m[1] + c.up[1] * m[5] + c.up[2] * m[9];
        // Up is a direction, so the sum leaves out the translation row. Only the sign is tested,
        // because a tilted up vector keeps just part of its length in view y.
        EXPECT_GT(up_y, 0.0);
    }
}

TEST_F(SdkMatrixTest, FixedLookAtIsTheFloatOneConverted) {
    const uint32_t words[] = {bits(4.0f), bits(3.0f), bits(-2.0f), bits(0.0f), bits(1.0f),
                              bits(6.0f), bits(0.0f), bits(1.0f),  bits(0.0f)};
    call(game::guLookAtF, {float_matrix, words[0], words[1], words[2], words[3], words[4], words[5], words[6],
                           words[7], words[8]});
    call(game::guMtxF2L, {float_matrix, second_matrix});
    call(game::guLookAt, {fixed_matrix, words[0], words[1], words[2], words[3], words[4], words[5], words[6],
                          words[7], words[8]});
    for (uint32_t k = 0; k < 16; ++k)
        EXPECT_EQ(read_u32(rdram, fixed_matrix + 4 * k), read_u32(rdram, second_matrix + 4 * k)) << k;
}

TEST_F(SdkMatrixTest, OrthographicMatrixAndItsScale) {
    auto ortho = [&](kalvo_func fn, uint32_t m, float l, float r, float b, float t, float n, float fa, float s) {
        call(fn, {m, bits(l), bits(r), bits(b), bits(t), bits(n), bits(fa), bits(s)});
    };
    ortho(game::guOrthoF, float_matrix, -160, 160, -120, 120, 10, 1000, 1);
    // From the bounds: 2 / (r - l), 2 / (t - b) and -2 / (fa - n) on the diagonal, and -(fa + n) /
    // (fa - n) for depth. The volume is symmetric in x and y, so those translations are 0.
    Mat want{2.0f / 320, 0, 0, 0, 0, 2.0f / 240, 0, 0, 0, 0, -2.0f / 990, 0, 0, 0, -1010.0f / 990, 1};
    Mat got = mat(float_matrix);
    for (int k = 0; k < 16; ++k) EXPECT_FLOAT_EQ(got[k], want[k]) << k;
    // Off-centre volume: the translation row carries the centre.
    ortho(game::guOrthoF, float_matrix, 0, 320, 240, 0, -1, 1, 1);
    // With b = 240 and t = 0 the factor 2 / (t - b) is negative, which flips y. The translations
    // are -(320 + 0) / 320 = -1 in x and -(0 + 240) / (0 - 240) = 1 in y; near and far cancel in
    // z.
    got = mat(float_matrix);
    EXPECT_FLOAT_EQ(got[0], 2.0f / 320);
    EXPECT_FLOAT_EQ(got[5], -2.0f / 240);
    EXPECT_FLOAT_EQ(got[12], -1.0f);
    EXPECT_FLOAT_EQ(got[13], 1.0f);
    EXPECT_FLOAT_EQ(got[14], 0.0f);
    // Every element is scaled, the corner included; scale 0 clears the matrix.
    ortho(game::guOrthoF, float_matrix, -160, 160, -120, 120, 10, 1000, 2);
    EXPECT_FLOAT_EQ(f(float_matrix + 60), 2.0f);
    EXPECT_FLOAT_EQ(f(float_matrix), 4.0f / 320);
    ortho(game::guOrthoF, float_matrix, -160, 160, -120, 120, 10, 1000, 0);
    for (float v : mat(float_matrix)) EXPECT_EQ(v, 0.0f);
    // The fixed form converts the same matrix.
    ortho(game::guOrthoF, float_matrix, -160, 160, -120, 120, 10, 1000, 4);
    // With scale 4, element 0 is 8 / 320 = 0.025, or 1638.4 units, truncated to 1638. Scaling
    // after the conversion would give 409 * 4 = 1636 instead, so equal words also prove the order.
    call(game::guMtxF2L, {float_matrix, second_matrix});
    ortho(game::guOrtho, fixed_matrix, -160, 160, -120, 120, 10, 1000, 4);
    for (uint32_t k = 0; k < 16; ++k)
        EXPECT_EQ(read_u32(rdram, fixed_matrix + 4 * k), read_u32(rdram, second_matrix + 4 * k)) << k;
}

TEST_F(SdkMatrixTest, PerspectiveMatrixAndNormaliser) {
    auto persp = [&](kalvo_func fn, uint32_t m, uint32_t norm, float fovy, float aspect, float n, float fa, float s) {
        call(fn, {m, norm, bits(fovy), bits(aspect), bits(n), bits(fa), bits(s)});
    };
    persp(game::guPerspectiveF, float_matrix, norm_word, 60, 4.0f / 3, 10, 1000, 1);
    // The field of view is in degrees and its half is what counts: 60 gives 30 degrees, or pi / 6,
    // and a cotangent of about 1.732.
    const double cot = 1.0 / std::tan(std::numbers::pi / 6);
    // The x scale is cot / aspect and the depth terms are (n + fa) / (n - fa) and 2 * n * fa / (n
    // - fa). The -1 in element 11 makes w the negated view z.
    const double want[16] = {cot * 0.75, 0, 0, 0, 0, cot, 0, 0, 0, 0, 1010.0 / -990.0, -1, 0, 0, 20000.0 / -990.0, 0};
    Mat got = mat(float_matrix);
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(got[k], want[k], 2e-6 * (1 + std::fabs(want[k]))) << k;
    EXPECT_EQ(read_u16(rdram, norm_word), 129);  // 131072 / 1010 truncated

    // Normaliser limits: at or below the lower bound 0xFFFF, a tiny quotient 1.
    struct Row {
        float n, fa;
        uint16_t want;
    };
    // By sum of near and far: 2 and 1 reach the bound, 2.5 gives 52428.8, 4 gives 32768, and
    // 200001 gives about 0.66, which would truncate to 0 but is stored as 1. The matrix is not
    // checked here; near equals far in two rows.
    for (Row r : {Row{1, 1, 0xFFFF}, Row{0.5f, 0.5f, 0xFFFF}, Row{1, 1.5f, 52428}, Row{1, 3, 32768},
                  Row{1, 200000, 1}}) {
        at(norm_word).u32(0);
        persp(game::guPerspectiveF, float_matrix, norm_word, 60, 1, r.n, r.fa, 1);
        EXPECT_EQ(read_u16(rdram, norm_word), r.want) << r.n << " + " << r.fa;
    }
    // A quotient of 2^31 or more takes the unsigned route (reachable with a lower bound below 0).
    at(0x800AAD04).f32(-1.0f);
    at(norm_word).u32(0);
    // The sum is about 4.37e-5, so the quotient is near 3e9: beyond a signed 32-bit integer but
    // within an unsigned one. The half-word stored is the low 16 bits of that integer.
    float sum = 131072.0f / 3.0e9f;
    persp(game::guPerspectiveF, float_matrix, norm_word, 60, 1, sum, 0.0f, 1);
    float q = 131072.0f / (sum + 0.0f);
    EXPECT_EQ(read_u16(rdram, norm_word), static_cast<uint16_t>(static_cast<uint32_t>(q)));
    // Sets the bound to 2.0 for the calls below, which would otherwise still run with -1.
    at(0x800AAD04).f32(2.0f);

    // A null normaliser address is skipped; scale reaches every element.
    persp(game::guPerspectiveF, float_matrix, 0, 60, 4.0f / 3, 10, 1000, 0.5f);
    EXPECT_NEAR(f(float_matrix + 44), -0.5f, 1e-7);
    EXPECT_NEAR(f(float_matrix + 20), cot * 0.5, 1e-6);

    // Fixed form: the same matrix converted, the same normaliser.
    persp(game::guPerspectiveF, float_matrix, norm_word, 45, 1.5f, 50, 5000, 1);
    call(game::guMtxF2L, {float_matrix, second_matrix});
    // guPerspectiveF has just stored the same number here, so the word is cleared to show that
    // guPerspective writes it too.
    at(norm_word).u32(0);
    persp(game::guPerspective, fixed_matrix, norm_word, 45, 1.5f, 50, 5000, 1);
    EXPECT_EQ(read_u16(rdram, norm_word), 25);  // 131072 / 5050 truncated
    for (uint32_t k = 0; k < 16; ++k)
        EXPECT_EQ(read_u32(rdram, fixed_matrix + 4 * k), read_u32(rdram, second_matrix + 4 * k)) << k;
}

}  // namespace
}  // namespace sdk_test

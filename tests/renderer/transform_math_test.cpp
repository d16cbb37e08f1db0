/*
 * Tests the matrix helpers used for blending transforms: splitting a matrix into parts and
 * rebuilding it, blending matrices or their parts, and the small numeric functions beside them.
 * Round trips pass a matrix through decomposeTransform and composeMatrix and compare it with the
 * input, so a mismatch between the two shows up. Matrices are written for row vectors, with the
 * translation in row 3 and the perspective terms in column 3. The tests share no state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>

#include "display_list/transform_math.h"
#include "renderer/matrix_testing.h"

namespace transform_math_test {

using namespace Vesmer;

constexpr float Pi = std::numbers::pi_v<float>;

// Compares absolute values starting from zero, so large negative elements count and a zero matrix
// gives 0. The random round trip scales its tolerance by the result.
float largestElement(const Matrix4& m) {
    float largest = 0.0f;
    for (const auto& row : m.m) {
        for (float v : row) {
            largest = std::max(largest, std::fabs(v));
        }
    }
    return largest;
}

TEST(TransformMath, ComposeUndoesDecomposeForAffineMatrices) {
    std::mt19937 random(0x5EED);
    std::uniform_real_distribution<float> element(-2.0f, 2.0f);
    std::uniform_real_distribution<float> offset(-1000.0f, 1000.0f);
    int checked = 0;
    // Counts accepted matrices, not attempts: a rejected one has used up its twelve random values
    // but leaves the counter alone.
    while (checked < 1000) {
        Matrix4 m = Matrix4::identity();
        for (int i = 0; i < 3; ++i) {
            // Braced initialisers are evaluated left to right, so the draws fill the row in a
            // fixed order; plain function arguments would leave that order unspecified.
            m.setRow(i, {element(random), element(random), element(random), 0.0f});
        }
        m.setRow(3, {offset(random), offset(random), offset(random), 1.0f});
        // Nearly singular matrices lose their precision in any decomposition.
        if (std::fabs(determinant(m)) < 0.05f) {
            continue;
        }
        ++checked;
        const DecomposedTransform parts = decomposeTransform(m);
        ASSERT_TRUE(parts.valid) << "matrix " << checked;
        const Matrix4 back = composeMatrix(parts);
        // A largest element of 800 allows an error of 0.008. Because [3][3] is 1, the bound never
        // drops below 1e-5.
        const float tolerance = 1e-5f * largestElement(m);
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                ASSERT_NEAR(back[i][j], m[i][j], tolerance) << "matrix " << checked << " [" << i << "][" << j << "]";
            }
        }
    }
}

TEST(TransformMath, ComposeUndoesDecomposeWithPerspectiveTerms) {
    Matrix4 m = matrixFromRows(rotationMatrixZ(0.3f), {1.0f, 2.0f, 3.0f});
    m[0][3] = 0.25f;
    m[2][3] = -0.5f;
    m[3][3] = 2.0f;
    const DecomposedTransform parts = decomposeTransform(m);
    ASSERT_TRUE(parts.valid);
    // Decomposition divides by [3][3]; the composed matrix is that normalised form.
    Matrix4 normalised = m;
    // With [3][3] = 2, the translation {1, 2, 3} becomes {0.5, 1, 1.5} and the perspective terms
    // 0.25 and -0.5 become 0.125 and -0.25.
    for (auto& row : normalised.m) {
        for (float& v : row) v /= 2.0f;
    }
    expectMatrixNear(composeMatrix(parts), normalised, 1e-5f);
}

TEST(TransformMath, MirroredMatrixGivesNegativeScalesAndAProperRotation) {
    Matrix4 m = matrixFromRows(rotationMatrixY(0.7f), {5.0f, 0.0f, -5.0f});
    // Mirror along x with scales 2, 3, 4.
    const float scales[3] = {-2.0f, 3.0f, 4.0f};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) m[i][j] *= scales[i];
    }
    const DecomposedTransform parts = decomposeTransform(m);
    ASSERT_TRUE(parts.valid);
    // All three scales come out negative although only x was mirrored. The determinant is -24 and
    // a proper rotation has determinant +1, so the scales must multiply to -24; the rotation makes
    // up for it with its y and z rows reversed.
    EXPECT_NEAR(parts.scale.x, -2.0f, 1e-5f);
    EXPECT_NEAR(parts.scale.y, -3.0f, 1e-5f);
    EXPECT_NEAR(parts.scale.z, -4.0f, 1e-5f);
    const Float4& q = parts.orientation;
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-5f) << "a unit quaternion";
    expectMatrixNear(composeMatrix(parts), m, 1e-5f);
}

TEST(TransformMath, DecomposeRefusesDegenerateMatrices) {
    // The decomposition divides by [3][3], so a zero there has to be refused, with the parts
    // checked below left at their zero values.
    Matrix4 noW = Matrix4::identity();
    noW[3][3] = 0.0f;
    const DecomposedTransform none = decomposeTransform(noW);
    EXPECT_FALSE(none.valid);
    EXPECT_EQ(none.scale, Float4{});
    EXPECT_EQ(none.orientation, Float4{});
    EXPECT_EQ(none.translation, Float4{});

    Matrix4 flat = Matrix4::identity();
    flat[2][2] = 0.0f;  // singular without its perspective column
    EXPECT_FALSE(decomposeTransform(flat).valid);
}

TEST(TransformMath, PartConstants) {
    uint32_t state = 0;
    // The result is the low 24 bits of the new state over 2^24: 0x6EF35F is 7271263, giving about
    // 0.433. A float holds 24 bits exactly, so exact comparison works.
    const float first = nextRandomFloat(state);
    EXPECT_EQ(state, 0x3C6EF35Fu);
    EXPECT_EQ(first, static_cast<float>(0x6EF35F) / 16777216.0f);

    Matrix4 projection;
    projection[2][3] = -1.0f;
    projection[1][1] = 1.0f;
    // The angle is 2 * atan(1 / [1][1]), so 1 gives 90 degrees. For 1e30 it would be almost zero,
    // and the result stops at 0.01.
    EXPECT_FLOAT_EQ(projectionFieldOfView(projection), Pi / 2.0f);
    projection[1][1] = 1e30f;
    EXPECT_FLOAT_EQ(projectionFieldOfView(projection), 0.01f);

    // A right-handed perspective for row vectors: near 1, far 100, 60 degrees.
    const float n = 1.0f, f = 100.0f, fov = Pi / 3.0f;
    Matrix4 perspective;
    perspective[0][0] = perspective[1][1] = 1.0f / std::tan(fov / 2.0f);
    perspective[2][2] = -(f + n) / (f - n);
    perspective[2][3] = -1.0f;
    perspective[3][2] = -2.0f * f * n / (f - n);
    // Here [2][2] is -101/99 and [3][2] is -200/99. Dividing [3][2] by [2][2] - 1 gives 1, and by
    // [2][2] + 1 = -2/99 gives 100. That last sum cancels leading digits, hence the looser bound
    // for the far plane.
    EXPECT_NEAR(projectionNearPlane(perspective), n, 1e-4f);
    EXPECT_NEAR(projectionFarPlane(perspective), f, 1e-2f);
    EXPECT_NEAR(projectionFieldOfView(perspective), fov, 1e-6f);

    // The point comes first, then the corners. x is the second corner's weight and y the third's;
    // the first corner's is what remains, 0.25.
    const Float4 uv = barycentricCoordinates({0.25f, 0.5f, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0});
    EXPECT_EQ(uv, (Float4{0.25f, 0.5f, 0.0f, 0.0f}));

    // In float arithmetic 1 + 2^-24 rounds to 1. The next pair differs by exactly 2^-23, the float
    // epsilon, and already counts as different.
    EXPECT_TRUE(floatNearlyEqual(1.0f, 1.0f + 0x1p-24f));
    EXPECT_FALSE(floatNearlyEqual(0.0f, 0x1p-23f));
}

TEST(TransformMath, ApproximationsStayCloseToTheLibraryFunctions) {
    EXPECT_EQ(approximateAcos(1.0f), 0.0f);
    EXPECT_EQ(approximateAcos(0.0f), 1.5707964f);
    // Steps of 1/64 and 1/8 are exact in binary, so x reaches both ends without drifting outside
    // the domain of acos.
    for (float x = -1.0f; x <= 1.0f; x += 1.0f / 64.0f) {
        EXPECT_NEAR(approximateAcos(x), std::acos(x), 1e-4f) << x;
    }
    for (float x = -10.0f; x <= 10.0f; x += 0.125f) {
        EXPECT_NEAR(approximateSin(x), std::sin(x), 2e-5f) << x;
    }
}

TEST(TransformMath, InterpolateMatrixBlendsOnlySwitchedParts) {
    Matrix4 a;
    Matrix4 b;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            a[i][j] = static_cast<float>(i * 4 + j);
            // At weight 0.25 a blended element is a + 4 while an unblended one is a + 16, so each
            // element shows which switch governed it.
            b[i][j] = a[i][j] + 16.0f;
        }
    }
    // The switches are, in order, translation, the 3x3 part and the fourth column. With them off,
    // the weight has no effect.
    EXPECT_EQ(interpolateMatrix(a, b, false, false, false, 0.25f), b);

    const Matrix4 all = interpolateMatrix(a, b, true, true, true, 0.25f);
    expectMatrixNear(all, lerpMatrix(a, b, 0.25f), 1e-6f);

    const Matrix4 rotationOnly = interpolateMatrix(a, b, false, true, false, 0.25f);
    EXPECT_FLOAT_EQ(rotationOnly[1][2], a[1][2] + 4.0f);
    EXPECT_FLOAT_EQ(rotationOnly[1][3], b[1][3]) << "the fourth column stays current's";
    EXPECT_FLOAT_EQ(rotationOnly[3][0], b[3][0]) << "the translation stays current's";

    const Matrix4 translationOnly = interpolateMatrix(a, b, true, false, false, 0.25f);
    EXPECT_FLOAT_EQ(translationOnly[3][1], a[3][1] + 4.0f);
    // [3][3] lies in the translation's row but belongs to the fourth column's switch.
    EXPECT_FLOAT_EQ(translationOnly[3][3], b[3][3]);
    EXPECT_FLOAT_EQ(translationOnly[0][0], b[0][0]);

    const Matrix4 column = interpolateMatrix(a, b, false, false, true, 0.25f);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(column[i][3], a[i][3] + 4.0f) << i;
    }
    EXPECT_FLOAT_EQ(column[3][0], b[3][0]);
}

TEST(TransformMath, InterpolateDecomposedAtWeightZeroAndOppositeQuaternions) {
    DecomposedTransform previous;
    previous.orientation = {0.0f, 0.0f, 0.0f, 1.0f};
    previous.scale = {1.0f, 2.0f, 3.0f, 0.0f};
    previous.skew = {0.1f, 0.2f, 0.3f, 0.0f};
    previous.translation = {10.0f, 20.0f, 30.0f, 1.0f};
    previous.perspective = {0.0f, 0.0f, 0.0f, 1.0f};
    previous.valid = true;
    DecomposedTransform current = previous;
    // A quaternion holds half the angle, so this is a turn of 1 radian about y.
    current.orientation = {0.0f, std::sin(0.5f), 0.0f, std::cos(0.5f)};
    current.scale = {4.0f, 5.0f, 6.0f, 0.0f};
    current.translation = {-10.0f, 0.0f, 5.0f, 1.0f};
    current.perspective = {0.5f, 0.0f, 0.0f, 1.0f};

    const DecomposedTransform atZero =
        interpolateDecomposed(previous, current, 0.0f, true, true, true, false, false, true);
    EXPECT_TRUE(atZero.valid);
    EXPECT_EQ(atZero.translation, previous.translation);
    EXPECT_EQ(atZero.scale, previous.scale);
    EXPECT_EQ(atZero.orientation, previous.orientation);
    EXPECT_EQ(atZero.skew, current.skew) << "switched off: current's";
    EXPECT_EQ(atZero.perspective, current.perspective);

    // The same rotation given as the opposite quaternion: the blend takes the
    // short way, towards -current.
    DecomposedTransform opposite = current;
    const Float4& q = current.orientation;
    opposite.orientation = {-q.x, -q.y, -q.z, -q.w};
    for (bool spherical : {false, true}) {
        const Float4 direct =
            interpolateDecomposed(previous, current, 0.5f, false, true, false, false, false, spherical).orientation;
        const Float4 flipped =
            interpolateDecomposed(previous, opposite, 0.5f, false, true, false, false, false, spherical).orientation;
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(flipped[i], direct[i], 1e-6f) << "component " << i << (spherical ? " spherical" : " linear");
        }
        // Halfway along the short way is a turn of 0.5 radians, with w = cos(0.25), about 0.97.
        // Blending towards the opposite quaternion without changing its sign would give about 0.25
        // after normalising.
        EXPECT_GT(flipped.w, 0.9f);
    }
}

TEST(TransformMath, SphericalBlendTurnsAtAnEvenPace) {
    // A 150-degree turn about z: the blended orientation's angle is the weight's
    // share of the turn, up to the polynomial approximations.
    const float turn = 150.0f * Pi / 180.0f;
    DecomposedTransform previous;
    previous.orientation = {0.0f, 0.0f, 0.0f, 1.0f};
    previous.valid = true;
    DecomposedTransform current = previous;
    current.orientation = {0.0f, 0.0f, std::sin(turn / 2.0f), std::cos(turn / 2.0f)};
    for (float weight : {0.1f, 0.25f, 0.5f, 0.75f, 0.9f}) {
        const Float4 q =
            interpolateDecomposed(previous, current, weight, false, true, false, false, false, true).orientation;
        EXPECT_NEAR(2.0f * std::atan2(q.z, q.w), weight * turn, 1e-3f) << weight;
    }
    // The linear blend lags behind at a quarter of the turn.
    const Float4 linear =
        interpolateDecomposed(previous, current, 0.25f, false, true, false, false, false, false).orientation;
    // At weight 0.25 the even pace gives 37.5 degrees, while the straight line between the
    // quaternions gives about 33. The gap is about 0.078 radians, above the 0.05 asked for. atan2
    // needs just the ratio of z to w, so the length does not matter.
    EXPECT_LT(2.0f * std::atan2(linear.z, linear.w), 0.25f * turn - 0.05f);
}

} // namespace

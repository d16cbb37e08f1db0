#pragma once

#include <cstdint>

namespace Vesmer {

// Float vectors of the renderer's records and maths.
struct Float3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    bool operator==(const Float3&) const = default;
};

// Also a quaternion (w the scalar part) and an RGBA colour (x red ... w alpha).
struct Float4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    float& operator[](int i) { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
    float operator[](int i) const { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
    bool operator==(const Float4&) const = default;
};

// A 4x4 matrix stored row by row; points are row vectors (p' = p x M), so the
// translation of an affine transform is row 3 and the perspective terms are
// column 3. Every renderer matrix uses this form.
struct alignas(16) Matrix4 {
    float m[4][4] = {};

    static Matrix4 identity();
    float* operator[](int row) { return m[row]; }
    const float* operator[](int row) const { return m[row]; }
    Float4 row(int i) const { return {m[i][0], m[i][1], m[i][2], m[i][3]}; }
    void setRow(int i, const Float4& value);
    bool operator==(const Matrix4&) const = default;
};

// The upper 3x3 of a matrix as three rows (w written 0).
struct Rows3 {
    Float4 r[3];
};

// A transform split into parts; every field is zero when the decomposition
// failed (valid false).
struct DecomposedTransform {
    Float4 orientation;  // unit quaternion (x, y, z, w)
    Float4 scale;        // x, y, z
    Float4 skew;         // x, y, z
    Float4 translation;  // x, y, z
    Float4 perspective;  // (0, 0, 0, 1) without perspective terms
    bool valid = false;
};

// The point (x, y, z, 1) as a row vector times m. Inline: every loaded vertex
// takes it.
inline Float4 transformPoint(float x, float y, float z, const Matrix4& m) {
    return {x * m[0][0] + y * m[1][0] + z * m[2][0] + m[3][0], x * m[0][1] + y * m[1][1] + z * m[2][1] + m[3][1],
            x * m[0][2] + y * m[1][2] + z * m[2][2] + m[3][2], x * m[0][3] + y * m[1][3] + z * m[2][3] + m[3][3]};
}

// X x M: row i of the result is the sum over k of X[i][k] times row k of M, so
// (p x X) x M = p x (X x M): X applies first.
Matrix4 multiplyMatrix(const Matrix4& x, const Matrix4& m);
float determinant(const Matrix4& m);
// The inverse; a singular matrix gives the IEEE results of dividing by zero.
Matrix4 inverseMatrix(const Matrix4& m);

Matrix4 translationMatrix(const Float3& t);
Rows3 rotationMatrixX(float radians);
Rows3 rotationMatrixY(float radians);
Rows3 rotationMatrixZ(float radians);
Rows3 extractRotation3x3(const Matrix4& m);
// Each row divided (all four components) by the length of its x, y, z.
Rows3 normalizeRows3x3(const Rows3& rows);
float trace3x3(const Rows3& rows);
float matrixDistanceL1(const Matrix4& a, const Matrix4& b);

Matrix4 lerpMatrix(const Matrix4& a, const Matrix4& b, float weight);
// x, y, z of rows 0-2 blended; their w and all of row 3 taken from b.
Matrix4 lerpMatrixRows3(const Matrix4& a, const Matrix4& b, float weight);
// Starts from current. rotation blends x, y, z of rows 0-2 (rotation, scale and
// skew together), translation x, y, z of row 3, column3 the fourth element of
// every row.
Matrix4 interpolateMatrix(const Matrix4& previous, const Matrix4& current, bool translation, bool rotation,
                          bool column3, float weight);

// Parameters of a projection matrix; each has a floor so a degenerate matrix
// still gives a usable value (a zero denominator gives the IEEE result).
float projectionNearPlane(const Matrix4& p);
float projectionFarPlane(const Matrix4& p);
float projectionFieldOfView(const Matrix4& p);  // radians

// Linear congruential step on a caller-owned state; a float in [0, 1).
float nextRandomFloat(uint32_t& state);

// (u, v, 0, 0) with p = a + u (b - a) + v (c - a); x and y are used.
Float4 barycentricCoordinates(const Float4& p, const Float4& a, const Float4& b, const Float4& c);

// |a - b| < 2^-23.
bool floatNearlyEqual(float a, float b);
// The value truncated toward zero and rounded up, as integers. Console data can
// make any float, and converting one outside the integer range is undefined:
// values beyond +-2^28 are held there, and a value that is not finite gives
// false with the outputs untouched.
// Inline: triangle bounds take it for every triangle.
inline bool truncateAndCeil(float value, int32_t& truncated, int32_t& ceiling) {
    if (!(value - value == 0.0f)) {  // infinite or NaN
        return false;
    }
    constexpr float Limit = 1 << 28;
    const float held = value < -Limit ? -Limit : (value > Limit ? Limit : value);
    truncated = static_cast<int32_t>(held);
    ceiling = truncated + (static_cast<float>(truncated) < held ? 1 : 0);
    return true;
}
// (a.xyz sa + b.xyz sb, 0).
Float4 combineVectors(const Float4& a, const Float4& b, float sa, float sb);
// v.xyz scaled to the given length, w 0.
Float4 scaleVector(const Float4& v, float length);

// Splits an affine transform with perspective into translation, scale, shear and
// rotation. False when element [3][3] or the determinant of the matrix without
// its perspective column is (nearly) zero; the outputs are then unspecified.
bool decomposeMatrix(const Matrix4& m, Float4& orientation, Float4& scale, Float4& skew, Float4& translation,
                     Float4& perspective);
// Undoes decomposeMatrix: the perspective terms, then translation, rotation,
// skew and scale, each applied in front of the previous product.
Matrix4 composeMatrix(const Float4& orientation, const Float4& scale, const Float4& skew, const Float4& translation,
                      const Float4& perspective);
DecomposedTransform decomposeTransform(const Matrix4& m);
Matrix4 composeMatrix(const DecomposedTransform& parts);
// Part-wise blend from previous to current; parts whose switch is off are
// current's. Orientations take the short way round; spherical keeps them on the
// arc at an even pace (a normalised blend with the slerp weights), using the
// fixed polynomial arccosine and sine so that interpolated frames agree to the
// bit wherever they are computed.
DecomposedTransform interpolateDecomposed(const DecomposedTransform& previous, const DecomposedTransform& current,
                                          float weight, bool translation, bool rotation, bool scale, bool skew,
                                          bool perspective, bool spherical);

// The polynomial arccosine and sine of the spherical blend.
float approximateAcos(float x);
float approximateSin(float x);

} // namespace Vesmer

/*
 * Does the matrix, vector and quaternion arithmetic behind blending one transform into another.
 * There are two routes to a blend: interpolateMatrix mixes matrix elements directly, while
 * decomposeTransform splits a matrix into parts, interpolateDecomposed blends those and
 * composeMatrix multiplies them back together. The split uses the cofactor helpers for its
 * singularity test and, when there is perspective, for an inverse. Decomposing and composing must
 * keep the same conventions for factor order, skew and quaternion signs, or a round trip changes
 * the transform. Nothing is stored between calls.
 */
#include "common/transform_math.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Vesmer {

namespace {

constexpr float Pi = std::numbers::pi_v<float>;

float dot3(const Float4& a, const Float4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float dot4(const Float4& a, const Float4& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
float length3(const Float4& v) { return std::sqrt(dot3(v, v)); }

Float4 cross3(const Float4& a, const Float4& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

// The weight is not clamped, so values outside 0 to 1 extrapolate. Weight 1 computes a + (b - a),
// which rounding can leave slightly off b.
float lerp(float a, float b, float weight) { return a + (b - a) * weight; }

// x, y, z blended; w kept from a.
Float4 lerp3(const Float4& a, const Float4& b, float weight) {
    return {lerp(a.x, b.x, weight), lerp(a.y, b.y, weight), lerp(a.z, b.z, weight), a.w};
}

Float4 lerp4(const Float4& a, const Float4& b, float weight) {
    return {lerp(a.x, b.x, weight), lerp(a.y, b.y, weight), lerp(a.z, b.z, weight), lerp(a.w, b.w, weight)};
}

Rows3 identityRows3() {
    Rows3 rows;
    rows.r[0] = {1.0f, 0.0f, 0.0f, 0.0f};
    rows.r[1] = {0.0f, 1.0f, 0.0f, 0.0f};
    rows.r[2] = {0.0f, 0.0f, 1.0f, 0.0f};
    return rows;
}

// The 2x2 minors of the lower two rows, shared by the cofactors of the upper two.
float minor3(const Matrix4& m, int r0, int r1, int r2, int c0, int c1, int c2) {
    return m[r0][c0] * (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) -
           m[r0][c1] * (m[r1][c0] * m[r2][c2] - m[r1][c2] * m[r2][c0]) +
           m[r0][c2] * (m[r1][c0] * m[r2][c1] - m[r1][c1] * m[r2][c0]);
}

// Cofactor of element [row][col]: the signed determinant of the 3x3 without them.
float cofactor(const Matrix4& m, int row, int col) {
    int rows[3];
    int cols[3];
    // Collects the indices left after dropping row and col: row 1 gives rows {0, 2, 3}. Both
    // arguments must lie in 0 to 3, or nothing is dropped and a fourth index runs past the arrays.
    for (int i = 0, r = 0, c = 0; i < 4; ++i) {
        if (i != row) rows[r++] = i;
        if (i != col) cols[c++] = i;
    }
    const float minor = minor3(m, rows[0], rows[1], rows[2], cols[0], cols[1], cols[2]);
    return ((row + col) & 1) != 0 ? -minor : minor;
}

} // namespace

Matrix4 Matrix4::identity() {
    Matrix4 result;
    for (int i = 0; i < 4; ++i) {
        result.m[i][i] = 1.0f;
    }
    return result;
}

void Matrix4::setRow(int i, const Float4& value) {
    m[i][0] = value.x;
    m[i][1] = value.y;
    m[i][2] = value.z;
    m[i][3] = value.w;
}

Matrix4 multiplyMatrix(const Matrix4& x, const Matrix4& m) {
    Matrix4 result;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) {
                sum += x[i][k] * m[k][j];
            }
            result[i][j] = sum;
        }
    }
    return result;
}

float determinant(const Matrix4& m) {
    float sum = 0.0f;
    for (int col = 0; col < 4; ++col) {
        sum += m[0][col] * cofactor(m, 0, col);
    }
    return sum;
}

Matrix4 inverseMatrix(const Matrix4& m) {
    const float det = determinant(m);
    Matrix4 result;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            // The inverse is the transposed cofactor matrix over the determinant.
            result[i][j] = cofactor(m, j, i) / det;
        }
    }
    return result;
}

Matrix4 translationMatrix(const Float3& t) {
    Matrix4 m = Matrix4::identity();
    m.setRow(3, {t.x, t.y, t.z, 1.0f});
    return m;
}

Rows3 rotationMatrixX(float radians) {
    Rows3 rows = identityRows3();
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    // The rows of the usual column-vector rotation. Applied to row vectors they turn the other
    // way: 90 degrees takes (0, 1, 0) to (0, 0, -1). The Y and Z versions do the same, while
    // composeMatrix builds the transposed form.
    rows.r[1].y = c;
    rows.r[1].z = -s;
    rows.r[2].y = s;
    rows.r[2].z = c;
    return rows;
}

Rows3 rotationMatrixY(float radians) {
    Rows3 rows = identityRows3();
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    rows.r[0].x = c;
    rows.r[0].z = s;
    rows.r[2].x = -s;
    rows.r[2].z = c;
    return rows;
}

Rows3 rotationMatrixZ(float radians) {
    Rows3 rows = identityRows3();
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    rows.r[0].x = c;
    rows.r[0].y = -s;
    rows.r[1].x = s;
    rows.r[1].y = c;
    return rows;
}

Rows3 extractRotation3x3(const Matrix4& m) {
    Rows3 rows;
    for (int i = 0; i < 3; ++i) {
        rows.r[i] = {m[i][0], m[i][1], m[i][2], 0.0f};
    }
    return rows;
}

Rows3 normalizeRows3x3(const Rows3& rows) {
    Rows3 result;
    for (int i = 0; i < 3; ++i) {
        const float length = length3(rows.r[i]);
        const Float4& r = rows.r[i];
        result.r[i] = {r.x / length, r.y / length, r.z / length, r.w / length};
    }
    return result;
}

float trace3x3(const Rows3& rows) { return rows.r[0].x + rows.r[1].y + rows.r[2].z; }

float matrixDistanceL1(const Matrix4& a, const Matrix4& b) {
    float sum = 0.0f;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            sum += std::fabs(a[i][j] - b[i][j]);
        }
    }
    return sum;
}

Matrix4 lerpMatrix(const Matrix4& a, const Matrix4& b, float weight) {
    Matrix4 result;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            result[i][j] = lerp(a[i][j], b[i][j], weight);
        }
    }
    return result;
}

Matrix4 lerpMatrixRows3(const Matrix4& a, const Matrix4& b, float weight) {
    Matrix4 result = b;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            result[i][j] = lerp(a[i][j], b[i][j], weight);
        }
    }
    return result;
}

Matrix4 interpolateMatrix(const Matrix4& previous, const Matrix4& current, bool translation, bool rotation,
                          bool column3, float weight) {
    // The switches cover separate elements, 9 + 3 + 4 = 16, so their order does not matter.
    // Blended rows are not normalised again: halfway between (1, 0, 0) and (0, 1, 0) the length is
    // 0.71.
    Matrix4 result = rotation ? lerpMatrixRows3(previous, current, weight) : current;
    if (translation) {
        for (int j = 0; j < 3; ++j) {
            result[3][j] = lerp(previous[3][j], current[3][j], weight);
        }
    }
    if (column3) {
        for (int i = 0; i < 4; ++i) {
            result[i][3] = lerp(previous[i][3], current[i][3], weight);
        }
    }
    return result;
}

float projectionNearPlane(const Matrix4& p) {
    // Solves clip z = -w for the distance along negative z. A matrix with near 1 and far 3 has
    // [2][2] = -2, [2][3] = -1, [3][2] = -3 and [3][3] = 0, giving -3 / -3 = 1.
    return std::max((p[3][2] + p[3][3]) / (p[2][2] + p[2][3]), 1e-5f);
}

float projectionFarPlane(const Matrix4& p) {
    // The same for clip z = w; the near-plane example gives -3 / -1 = 3.
    return std::max((p[3][2] - p[3][3]) / (p[2][2] - p[2][3]), 1e-4f);
}

float projectionFieldOfView(const Matrix4& p) { return std::max(2.0f * std::atan(-p[2][3] / p[1][1]), 0.01f); }

float nextRandomFloat(uint32_t& state) {
    // The unsigned state wraps modulo 2^32. Its low 24 bits fit a float exactly, so the largest
    // result is 1 - 2^-24 and rounding cannot reach 1.
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state & 0xFFFFFFu) * 0x1p-24f;
}

Float4 barycentricCoordinates(const Float4& p, const Float4& a, const Float4& b, const Float4& c) {
    // Twice the signed area of the triangle, so the corners must not lie on one line; the winding
    // cancels in the divisions. For a (0, 0), b (4, 0), c (0, 2) and p (1, 1), d = 8, u = 2 / 8
    // and v = 4 / 8.
    const float d = (c.x - b.x) * a.y - c.x * b.y + (b.y - c.y) * a.x + b.x * c.y;
    const float u = (c.x * a.y - c.y * a.x + (c.y - a.y) * p.x + (a.x - c.x) * p.y) / d;
    const float v = (b.y * a.x - b.x * a.y + (a.y - b.y) * p.x + (b.x - a.x) * p.y) / d;
    return {u, v, 0.0f, 0.0f};
}

// The tolerance is absolute. For magnitudes of 1 and above it amounts to exact equality, since
// neighbouring floats there are at least 2^-23 apart.
bool floatNearlyEqual(float a, float b) { return std::fabs(a - b) < 0x1p-23f; }

Float4 combineVectors(const Float4& a, const Float4& b, float sa, float sb) {
    return {a.x * sa + b.x * sb, a.y * sa + b.y * sb, a.z * sa + b.z * sb, 0.0f};
}

Float4 scaleVector(const Float4& v, float length) {
    const float factor = length / length3(v);
    return {v.x * factor, v.y * factor, v.z * factor, 0.0f};
}

bool decomposeMatrix(const Matrix4& input, Float4& orientation, Float4& scale, Float4& skew, Float4& translation,
                     Float4& perspective) {
    if (floatNearlyEqual(input[3][3], 0.0f)) {
        return false;
    }
    Matrix4 m = input;
    const float w = input[3][3];
    // Makes [3][3] equal to 1, so composing the parts again gives the input divided by that
    // element.
    for (auto& row : m.m) {
        for (float& element : row) {
            element /= w;
        }
    }

    Matrix4 pm = m;
    pm[0][3] = 0.0f;
    pm[1][3] = 0.0f;
    pm[2][3] = 0.0f;
    pm[3][3] = 1.0f;
    // The steps below divide by row lengths, so a singular matrix has to stop here. Very small
    // scales stop too: 0.004 on all three axes has determinant 6.4e-8, below 2^-23.
    if (floatNearlyEqual(determinant(pm), 0.0f)) {
        return false;
    }

    if (floatNearlyEqual(m[0][3], 0.0f) && floatNearlyEqual(m[1][3], 0.0f) && floatNearlyEqual(m[2][3], 0.0f)) {
        perspective = {0.0f, 0.0f, 0.0f, 1.0f};
    } else {
        // composeMatrix makes column 3 the product of pm and the perspective vector, so the
        // inverse of pm recovers that vector.
        const Float4 rhs{m[0][3], m[1][3], m[2][3], m[3][3]};
        const Matrix4 inverse = inverseMatrix(pm);
        for (int i = 0; i < 4; ++i) {
            perspective[i] = dot4(inverse.row(i), rhs);
        }
    }

    translation = {m[3][0], m[3][1], m[3][2], 1.0f};

    Float4 a{m[0][0], m[0][1], m[0][2], 0.0f};
    Float4 b{m[1][0], m[1][1], m[1][2], 0.0f};
    Float4 c{m[2][0], m[2][1], m[2][2], 0.0f};
    scale = {};
    skew = {};

    // Gram-Schmidt on the rows: each loses its part along the axes already fixed before its length
    // is taken, and that part over the remaining length is the skew. Rows (2, 0, 0) and (3, 4, 0)
    // give scale.x 2, a removed part of 3, scale.y 4 and skew.z 0.75.
    scale.x = length3(a);
    a = scaleVector(a, 1.0f);
    skew.z = dot3(a, b);
    b = combineVectors(b, a, 1.0f, -skew.z);
    scale.y = length3(b);
    b = scaleVector(b, 1.0f);
    skew.z /= scale.y;
    skew.y = dot3(a, c);
    c = combineVectors(c, a, 1.0f, -skew.y);
    skew.x = dot3(b, c);
    c = combineVectors(c, b, 1.0f, -skew.x);
    scale.z = length3(c);
    c = scaleVector(c, 1.0f);
    skew.y /= scale.z;
    skew.x /= scale.z;

    // A mirrored transform: the rows form a left-handed frame.
    if (dot3(a, cross3(b, c)) < 0.0f) {
        // Negating three axes turns the frame into a proper rotation, and negating the scale keeps
        // each scale-axis product, so the skews stand. A flip of z alone becomes scale (-1, -1,
        // -1) with a half turn about z.
        for (Float4* v : {&scale, &a, &b, &c}) {
            v->x = -v->x;
            v->y = -v->y;
            v->z = -v->z;
        }
    }

    const Float4 rows[3] = {a, b, c};
    const float t = a.x + b.y + c.z;
    if (t > 0.0f) {
        // For a rotation t + 1 is 4w^2, so s is 2w, and the differences of opposite elements are
        // 4xw, 4yw and 4zw.
        const float s = std::sqrt(t + 1.0f);
        const float f = 0.5f / s;
        orientation = {f * (b.z - c.y), f * (c.x - a.z), f * (a.y - b.x), 0.5f * s};
    } else {
        // Here w may be too small to divide by, so the largest of x, y and z, found from the
        // diagonal, takes its place. A half turn about z has diagonal (-1, -1, 1): i = 2, s = 2
        // and q = (0, 0, 1, 0).
        int i = 0;
        if (b.y > a.x) i = 1;
        if (c.z > rows[i][i]) i = 2;
        const int j = (i + 1) % 3;
        const int k = (j + 1) % 3;
        const float s = std::sqrt(rows[i][i] - rows[j][j] - rows[k][k] + 1.0f);
        const float f = 0.5f / s;
        Float4 q;
        q[i] = 0.5f * s;
        q[j] = f * (rows[i][j] + rows[j][i]);
        q[k] = f * (rows[i][k] + rows[k][i]);
        q.w = f * (rows[j][k] - rows[k][j]);
        orientation = q;
    }
    return true;
}

Matrix4 composeMatrix(const Float4& q, const Float4& scale, const Float4& skew, const Float4& translation,
                      const Float4& perspective) {
    Matrix4 m = Matrix4::identity();
    m[0][3] = perspective.x;
    m[1][3] = perspective.y;
    m[2][3] = perspective.z;
    m[3][3] = perspective.w;

    m = multiplyMatrix(translationMatrix({translation.x, translation.y, translation.z}), m);

    Matrix4 r = Matrix4::identity();
    r.setRow(0, {1.0f - 2.0f * (q.y * q.y + q.z * q.z), 2.0f * (q.x * q.y + q.z * q.w),
                 2.0f * (q.x * q.z - q.y * q.w), 0.0f});
    r.setRow(1, {2.0f * (q.x * q.y - q.z * q.w), 1.0f - 2.0f * (q.x * q.x + q.z * q.z),
                 2.0f * (q.y * q.z + q.x * q.w), 0.0f});
    r.setRow(2, {2.0f * (q.x * q.z + q.y * q.w), 2.0f * (q.y * q.z - q.x * q.w),
                 1.0f - 2.0f * (q.x * q.x + q.y * q.y), 0.0f});
    m = multiplyMatrix(r, m);

    if (skew.x != 0.0f) {
        Matrix4 k = Matrix4::identity();
        k[2][1] = skew.x;
        m = multiplyMatrix(k, m);
    }
    if (skew.y != 0.0f) {
        Matrix4 k = Matrix4::identity();
        k[2][0] = skew.y;
        m = multiplyMatrix(k, m);
    }
    // Must stay left of the other two skews, where it alters row 1 alone. To their right it would
    // also reach row 2 through skew.x, which decomposeMatrix does not account for.
    if (skew.z != 0.0f) {
        Matrix4 k = Matrix4::identity();
        k[1][0] = skew.z;
        m = multiplyMatrix(k, m);
    }

    Matrix4 s = Matrix4::identity();
    s[0][0] = scale.x;
    s[1][1] = scale.y;
    s[2][2] = scale.z;
    return multiplyMatrix(s, m);
}

DecomposedTransform decomposeTransform(const Matrix4& m) {
    DecomposedTransform parts;
    parts.valid = decomposeMatrix(m, parts.orientation, parts.scale, parts.skew, parts.translation, parts.perspective);
    if (!parts.valid) {
        parts = DecomposedTransform();
    }
    return parts;
}

// Does not read valid; the zero parts of a failed decomposition compose to the zero matrix.
Matrix4 composeMatrix(const DecomposedTransform& parts) {
    return composeMatrix(parts.orientation, parts.scale, parts.skew, parts.translation, parts.perspective);
}

float approximateAcos(float x) {
    if (x < 0.0f) {
        // Uses acos(-x) = pi - acos(x), so the polynomial serves 0 to 1. The magnitude must not
        // exceed 1, or the square root gives NaN; the spherical blend clamps for this reason.
        return Pi - approximateAcos(-x);
    }
    const float x2 = x * x;
    const float x3 = x2 * x;
    const float x4 = x3 * x;
    const float x5 = x4 * x;
    return std::sqrt(1.0f - x) * (1.5707964f - 0.21453293f * x + 0.08797309f * x2 - 0.045130268f * x3 +
                                  0.019467467f * x4 - 0.0043601324f * x5);
}

float approximateSin(float x) {
    constexpr float TwoPi = 2.0f * Pi;
    // Removes whole turns, then mirrors the rest into -pi/2 to pi/2 without changing its sine. For
    // 4 this gives 4 - 2 pi = -2.283, then -pi + 2.283 = -0.858.
    x -= TwoPi * std::nearbyint(x / TwoPi);
    if (x > 0.5f * Pi) {
        x = Pi - x;
    } else if (x < -0.5f * Pi) {
        x = -Pi - x;
    }
    const float x2 = x * x;
    return x * (1.0f - 0.16665578f * x2 + 0.008310938f * x2 * x2 - 0.00018447748f * x2 * x2 * x2);
}

DecomposedTransform interpolateDecomposed(const DecomposedTransform& previous, const DecomposedTransform& current,
                                          float weight, bool translation, bool rotation, bool scale, bool skew,
                                          bool perspective, bool spherical) {
    DecomposedTransform result;
    result.translation = translation ? lerp3(previous.translation, current.translation, weight) : current.translation;

    if (rotation) {
        const Float4& p = previous.orientation;
        Float4 u = current.orientation;
        // A quaternion and its negative are the same rotation. Choosing the nearer one also keeps
        // the blend of unit quaternions at least about 0.71 long for weights in 0 to 1, so the
        // normalising division has a nonzero length.
        if (!(dot4(p, u) > 0.0f)) {
            u = {-u.x, -u.y, -u.z, -u.w};
        }
        float k = weight;
        if (spherical) {
            // The factor along (u - p) whose normalised blend lies on the arc at
            // weight x theta: the two slerp weights' share. sin(w theta) / sin(theta)
            // alone overshoots (49 degrees halfway through a 90-degree turn).
            const float theta = approximateAcos(std::clamp(dot4(p, u), -1.0f, 1.0f));
            // theta is half the turn between the orientations, 45 degrees for a 90-degree turn.
            // Weight 0.25 then gives 0.195 / (0.195 + 0.556), so k is 0.26.
            const float towards = approximateSin(weight * theta);
            const float away = approximateSin((1.0f - weight) * theta);
            // Equal orientations make both sines zero; k then keeps the plain weight.
            if (towards + away != 0.0f) {
                k = towards / (towards + away);
            }
        }
        const Float4 blended = lerp4(p, u, k);
        const float length = std::sqrt(dot4(blended, blended));
        result.orientation = {blended.x / length, blended.y / length, blended.z / length, blended.w / length};
    } else {
        result.orientation = current.orientation;
    }

    result.scale = scale ? lerp3(previous.scale, current.scale, weight) : current.scale;
    result.skew = skew ? lerp3(previous.skew, current.skew, weight) : current.skew;
    result.perspective = perspective ? lerp4(previous.perspective, current.perspective, weight) : current.perspective;
    // Set without reading the inputs' flags, so the caller has to check those first; a zero
    // orientation cannot be normalised.
    result.valid = true;
    return result;
}

} // namespace Vesmer

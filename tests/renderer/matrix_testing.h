/*
 * Helpers for matrix tests: an element-by-element comparison within a tolerance, and a builder for
 * matrices from three rows and a translation.
 */
#pragma once

#include <gtest/gtest.h>

#include "common/transform_math.h"

namespace Vesmer {

// Expectations, not assertions, so one call reports each differing element with its indices.
inline void expectMatrixNear(const Matrix4& actual, const Matrix4& expected, float tolerance) {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            EXPECT_NEAR(actual[i][j], expected[i][j], tolerance) << "[" << i << "][" << j << "]";
        }
    }
}

// The three rows with translation t in row 3.
inline Matrix4 matrixFromRows(const Rows3& rows, const Float3& t, float w33 = 1.0f) {
    Matrix4 m = Matrix4::identity();
    for (int i = 0; i < 3; ++i) {
        m.setRow(i, rows.r[i]);
    }
    m.setRow(3, {t.x, t.y, t.z, w33});
    return m;
}

} // namespace Vesmer

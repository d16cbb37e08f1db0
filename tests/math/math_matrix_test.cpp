// Matrix routines checked against identities that hold whatever the code's
// arithmetic order: products, inverses, rotations and box transforms.
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "math/math.h"
#include "math_fixture.h"

namespace math_test {
namespace math_matrix_test {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

class MathMatrixTest : public MathTest {
protected:
    // GoogleTest builds a new fixture object for each test, so each one starts again from seed
    // 1234 and does not depend on which tests ran before it.
    std::mt19937 rng{1234};
    float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }

    // A random affine matrix: rotation, per-axis scale of either sign, translation.
    Mat random_affine(uint32_t a) {
        // The draws sit in a braced list, whose elements are evaluated left to right. That fixes
        // which draw becomes which angle; ordinary function arguments would leave the order open.
        call(game::mtx_from_euler, {a, bits(uniform(-3, 3)), bits(uniform(-3, 3)), bits(uniform(-3, 3))});
        // One factor of the three is negative, so the matrix always mirrors. Sizes of at least 0.3
        // keep it well away from singular, which the inverse tests rely on.
        call(game::mtx_scale_axes, {a, bits(uniform(0.3f, 3)), bits(uniform(-3, -0.3f)), bits(uniform(0.3f, 3))});
        call(game::mtx_add_translation, {a, bits(uniform(-50, 50)), bits(uniform(-50, 50)), bits(uniform(-50, 50))});
        return mat(a);
    }
    // Multiplies with the game's own routine and returns a copy. Vectors are rows here, with the
    // translation in elements 12 to 14, so the left factor acts first. Slots 10 to 12 are
    // overwritten on each call; tests keep their own data in lower slots.
    Mat product(const Mat& a, const Mat& b) {
        put_mat(slot(10), a);
        put_mat(slot(11), b);
        call(game::mtx_mul, {slot(12), slot(10), slot(11)});
        return mat(slot(12));
    }
    // Each result is copied out of slot 13 before the next builder call reuses it, so several
    // rotations can be nested in one expression in whichever order they are evaluated.
    Mat rotation(kalvo_func builder, float angle) {
        call(builder, {slot(13), bits(angle)});
        return mat(slot(13));
    }
};

TEST_F(MathMatrixTest, EulerMatrixIsTheProductOfSingleAxisRotations) {
    for (int i = 0; i < 20; ++i) {
        float ax = uniform(-4, 4), ay = uniform(-4, 4), az = uniform(-4, 4);
        call(game::mtx_from_euler, {slot(0), bits(ax), bits(ay), bits(az)});
        // The x rotation is leftmost and so acts first on a row vector, then y, then z.
        Mat want = product(product(rotation(game::mtx_rotate_x, ax), rotation(game::mtx_rotate_y, ay)),
                           rotation(game::mtx_rotate_z, az));
        EXPECT_LT(max_diff(mat(slot(0)), want), 2e-6f) << ax << " " << ay << " " << az;
    }
    // With the x and z angles at zero only the y rotation remains, and the bound can be tighter
    // because no products add rounding.
    call(game::mtx_from_euler, {slot(0), bits(0), bits(0.7f), bits(0)});
    EXPECT_LT(max_diff(mat(slot(0)), rotation(game::mtx_rotate_y, 0.7f)), 1e-7f);
}

TEST_F(MathMatrixTest, AxisRotationAgreesWithTheSingleAxisBuilders) {
    const struct {
        kalvo_func builder;
        Vec axis;
    } rows[] = {{game::mtx_rotate_x, {1, 0, 0}}, {game::mtx_rotate_y, {0, 1, 0}}, {game::mtx_rotate_z, {0, 0, 1}}};
    for (const auto& r : rows) {
        // The angle comes before the three axis components.
        call(game::mtx_rotate_axis, {slot(0), bits(1.1f), bits(r.axis[0]), bits(r.axis[1]), bits(r.axis[2])});
        EXPECT_LT(max_diff(mat(slot(0)), rotation(r.builder, 1.1f)), 1e-6f);
    }
    // A tilted unit axis is left in place by its rotation.
    float k = 1 / std::sqrt(3.0f);
    // Three components of 1/sqrt(3) have squares that sum to 1, so the axis has unit length and
    // the rotated vector should equal the input.
    call(game::mtx_rotate_axis, {slot(0), bits(2.0f), bits(k), bits(k), bits(k)});
    put(slot(1), {k, k, k});
    call(game::mtx_mul_dir, {slot(0), slot(1), slot(2)});
    for (float c : vec(slot(2))) EXPECT_NEAR(c, k, 1e-6f);
}

TEST_F(MathMatrixTest, PreAndPostRotationsAreProductsWithTheRotation) {
    const struct {
        kalvo_func pre, post, builder;
    } rows[] = {{game::mtx_pre_rotate_x, game::mtx_post_rotate_x, game::mtx_rotate_x},
                {game::mtx_pre_rotate_y, game::mtx_post_rotate_y, game::mtx_rotate_y},
                {game::mtx_pre_rotate_z, game::mtx_post_rotate_z, game::mtx_rotate_z}};
    for (const auto& r : rows) {
        Mat m = random_affine(slot(0));
        float angle = uniform(-3, 3);
        Mat rot = rotation(r.builder, angle);
        // The pre form edits the matrix in place and puts the rotation on the left, so it also
        // turns the translation's frame of reference no further: only rows 0 to 2 change.
        call(r.pre, {slot(0), bits(angle)});
        EXPECT_LT(max_diff(mat(slot(0)), product(rot, m)), 1e-4f);
        // The pre rotation overwrote slot 0, so the saved matrix is put back before the post form
        // is tried.
        put_mat(slot(0), m);
        call(r.post, {slot(0), bits(angle)});
        // With the rotation on the right, the translation row is rotated too. Its elements reach
        // 50, which is why the bound is looser than for pure rotations.
        EXPECT_LT(max_diff(mat(slot(0)), product(m, rot)), 1e-4f);
    }
}

TEST_F(MathMatrixTest, InverseTimesMatrixIsIdentity) {
    for (int i = 0; i < 20; ++i) {
        Mat m = random_affine(slot(0));
        // The destination comes first, then the source. The inverse is checked on the left of the
        // matrix here and on the right below, the second time through the affine product.
        call(game::mtx_invert, {slot(1), slot(0)});
        EXPECT_LT(max_diff(product(mat(slot(1)), m), identity()), 1e-3f);
        call(game::mtx_mul_affine, {slot(2), slot(0), slot(1)});
        EXPECT_LT(max_diff(mat(slot(2)), identity()), 1e-3f);
    }
}

TEST_F(MathMatrixTest, InverseIgnoresTheProjectiveColumn) {
    Mat m = random_affine(slot(0));
    call(game::mtx_invert, {slot(1), slot(0)});
    // Elements 3, 7, 11 and 15 form the last column. Changing them must not alter a single bit of
    // the inverse's value, so the comparison below is exact.
    m[3] = 1, m[7] = 2, m[11] = 3, m[15] = 4;
    put_mat(slot(0), m);
    call(game::mtx_invert, {slot(2), slot(0)});
    EXPECT_EQ(mat(slot(2)), mat(slot(1)));
    // Byte offsets 12 and 60 are elements 3 and 15: the inverse gets an affine last column instead
    // of the source's 1 and 4.
    EXPECT_EQ(f(slot(2) + 12), 0.0f);
    EXPECT_EQ(f(slot(2) + 60), 1.0f);
}

TEST_F(MathMatrixTest, SingularInverseCopiesTheSource) {
    // The small integers make the determinant exactly 0: -3 + 12 - 9. The last column 7, 8, 9, 10
    // must survive as well, whereas a successful inverse would replace it.
    const Mat m = {1, 2, 3, 7, 1, 2, 3, 8, 4, 5, 6, 9, 11, 12, 13, 10};  // rows 0 and 1 equal
    put_mat(slot(0), m);
    call(game::mtx_invert, {slot(1), slot(0)});
    EXPECT_EQ(mat(slot(1)), m);
}

TEST_F(MathMatrixTest, BoxTransformBoundsTheTransformedCorners) {
    for (int i = 0; i < 20; ++i) {
        random_affine(slot(0));
        float lo[3], hi[3];
        for (int c = 0; c < 3; ++c) {
            lo[c] = uniform(-10, 0);
            hi[c] = uniform(0, 10);
        }
        // A box is six floats, the minimum corner followed by the maximum corner, 24 bytes in all.
        put(slot(1), {lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]});
        call(game::mtx_transform_aabb, {slot(0), slot(1), slot(2)});
        // The starting bounds lie far outside anything the transform can reach, so the first
        // corner replaces them all.
        Vec want_lo = {1e30f, 1e30f, 1e30f}, want_hi = {-1e30f, -1e30f, -1e30f};
        for (int corner = 0; corner < 8; ++corner) {
            // Each bit of the corner number picks the low or high side of one axis: corner 5 is
            // binary 101 and takes high x, low y and high z.
            put(slot(3), {corner & 1 ? hi[0] : lo[0], corner & 2 ? hi[1] : lo[1], corner & 4 ? hi[2] : lo[2]});
            call(game::mtx_mul_point, {slot(0), slot(3), slot(4)});
            Vec p = vec(slot(4));
            for (int c = 0; c < 3; ++c) {
                want_lo[c] = std::min(want_lo[c], p[c]);
                want_hi[c] = std::max(want_hi[c], p[c]);
            }
        }
        for (int c = 0; c < 3; ++c) {
            // The expected bounds come from eight separate point transforms, which may round
            // differently from the box routine, hence a tolerance.
            EXPECT_NEAR(f(slot(2) + 4 * c), want_lo[c], 1e-3f);
            EXPECT_NEAR(f(slot(2) + 12 + 4 * c), want_hi[c], 1e-3f);
        }
        // In place gives the same box.
        call(game::mtx_transform_aabb, {slot(0), slot(1), slot(1)});
        // Exact equality over the six floats shows that the routine does not read back a bound it
        // has already overwritten.
        for (uint32_t k = 0; k < 24; k += 4) EXPECT_EQ(f(slot(1) + k), f(slot(2) + k));
    }
}

TEST_F(MathMatrixTest, BoxTransformWithNegativeScaleKeepsMinimumBelowMaximum) {
    // A negative factor reverses an interval: x from 1 to 4 becomes -2 down to -8, so the output
    // minimum has to come from the input maximum.
    call(game::mtx_scaling, {slot(0), bits(-2), bits(1), bits(-1)});
    call(game::mtx_add_translation, {slot(0), bits(5), bits(0), bits(0)});
    put(slot(1), {1, 2, 3, 4, 5, 6});
    call(game::mtx_transform_aabb, {slot(0), slot(1), slot(1)});
    // x: -2 * [1, 4] + 5 = [-3, 3]; z: -[3, 6] = [-6, -3].
    for (auto [k, want] : {std::pair{0u, -3.0f}, {4u, 2.0f}, {8u, -6.0f}, {12u, 3.0f}, {16u, 5.0f}, {20u, -3.0f}})
        EXPECT_EQ(f(slot(1) + k), want) << k;
}

TEST_F(MathMatrixTest, ProductsAreNotContractedIntoFusedMultiplyAdds) {
    // a*a rounds to 1 + 2^-11 in single precision, dropping 2^-24; the sum
    // a*a + (-a)*a is then exactly 0. A fused multiply-add keeps the dropped
    // bit and leaves +-2^-24 instead.
    const float a = 1.0f + 0x1p-12f;
    // The value a sits in elements 0 and 4, so the x result for the vector (a, -a, 0) is a*a +
    // (-a)*a.
    put(slot(0), {a, 0, 0, 0, a, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    put(slot(1), {a, -a, 0});
    call(game::mtx_mul_dir, {slot(0), slot(1), slot(2)});
    // Comparing bits instead of floats also rejects -0, which would compare equal to 0.
    EXPECT_EQ(bits(f(slot(2))), 0u);
    const Mat left = {a, -a, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const Mat right = {a, 0, 0, 0, a, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(bits(product(left, right)[0]), 0u);
}

TEST_F(MathMatrixTest, FixedPointConversionPacksIntegerAndFractionHalves) {
    struct Row {
        float value;
        uint16_t integer, fraction;
    };
    // The value is scaled by 65536 and split: -1.5 gives -98304, or 0xFFFE8000, so the integer
    // half is the floor and the fraction is positive. 3e9 and NaN do not fit in 32 bits and are
    // expected to give 0x80000000.
    const Row rows[] = {{1.5f, 0x0001, 0x8000}, {-1.5f, 0xFFFE, 0x8000}, {0.25f, 0, 0x4000},
                        {-0.25f, 0xFFFF, 0xC000}, {3e9f, 0x8000, 0}, {nan, 0x8000, 0}};
    // Each value in every element position, the rest holding a marker value.
    for (const Row& r : rows) {
        for (uint32_t e = 0; e < 16; ++e) {
            SCOPED_TRACE(testing::Message() << r.value << " at " << e);
            Mat m;
            // The marker 2.0 converts to integer half 2 and fraction half 0, so a value written to
            // the wrong element shows up.
            m.fill(2.0f);
            m[e] = r.value;
            put_mat(slot(0), m);
            call(game::mtx_f2l, {slot(0), slot(1)});
            for (uint32_t k = 0; k < 16; ++k) {
                // The 16 integer halves fill the first 32 bytes and the 16 fraction halves the
                // next 32, both in element order.
                uint32_t half = slot(1) + 2 * k;
                EXPECT_EQ(kalvo::read_u16(rdram, half), k == e ? r.integer : 2);
                EXPECT_EQ(kalvo::read_u16(rdram, half + 32), k == e ? r.fraction : 0);
            }
        }
    }
}

TEST_F(MathMatrixTest, FixedPointOffsetAddsTruncatedTerms) {
    Mat m = identity();
    m[12] = 0.3f, m[13] = -1.5f, m[14] = 2.0f;
    put_mat(slot(0), m);
    // The offsets apply to elements 12 to 14, whose halves start at bytes 24, 26 and 28 of each
    // block.
    call(game::mtx_f2l_offset, {slot(0), slot(1), bits(0.3f), bits(1.0f), bits(-0.5f)});
    // 0.3 becomes 19660 twice: 39320, where 0.6 would give 39321.
    EXPECT_EQ(kalvo::read_u16(rdram, slot(1) + 24), 0);
    EXPECT_EQ(kalvo::read_u16(rdram, slot(1) + 32 + 24), 39320);
    // As fixed point -0.5 is 0xFFFF8000: integer half -1 plus a fraction of one half.
    EXPECT_EQ(kalvo::read_u16(rdram, slot(1) + 26), 0xFFFF);  // -1.5 + 1 = -0.5
    EXPECT_EQ(kalvo::read_u16(rdram, slot(1) + 32 + 26), 0x8000);
    EXPECT_EQ(kalvo::read_u16(rdram, slot(1) + 28), 1);  // 2 - 0.5
    EXPECT_EQ(kalvo::read_u16(rdram, slot(1) + 32 + 28), 0x8000);
    EXPECT_EQ(kalvo::read_u16(rdram, slot(1) + 30), 1);  // m33 alone
}

TEST_F(MathMatrixTest, ClampLeavesNaNAndInRangeValues) {
    put(slot(0), {2000, -2000, nan, 5, 1000, -1000, 0, -0.5f, 1e30f, -1e30f, 3, 4, 5, 6, 7, 8});
    call(game::mtx_clamp, {slot(0)});
    // Entry 2 is only a filler. NaN never compares equal, so that element is checked with isnan in
    // the loop.
    const Mat want = {1000, -1000, 0, 5, 1000, -1000, 0, -0.5f, 1000, -1000, 3, 4, 5, 6, 7, 8};
    Mat got = mat(slot(0));
    for (int i = 0; i < 16; ++i) {
        if (i == 2) EXPECT_TRUE(std::isnan(got[i]));
        else EXPECT_EQ(got[i], want[i]) << i;
    }
}

TEST_F(MathMatrixTest, PointArraysTransformInPlaceAndCountZeroWritesNothing) {
    random_affine(slot(0));
    put(slot(1), {1, 2, 3, -4, 5, -6, 7, 8, 9});
    // The last word is the point count, and points lie 12 bytes apart. Each result must equal the
    // single-point routine's exactly.
    call(game::mtx_mul_points, {slot(0), slot(1), slot(2), 3});
    for (uint32_t i = 0; i < 3; ++i) {
        call(game::mtx_mul_point, {slot(0), slot(1) + 12 * i, slot(3)});
        EXPECT_EQ(vec(slot(2) + 12 * i), vec(slot(3)));
    }
    // With source and destination the same, each point has to be read in full before its result is
    // stored.
    call(game::mtx_mul_points, {slot(0), slot(1), slot(1), 3});
    for (uint32_t k = 0; k < 36; k += 4) EXPECT_EQ(f(slot(1) + k), f(slot(2) + k));
    put(slot(4), {-1, -1, -1});
    call(game::mtx_mul_points, {slot(0), slot(1), slot(4), 0});
    // As a signed word this count is -1, so a negative count must write nothing, just like zero.
    call(game::mtx_mul_points, {slot(0), slot(1), slot(4), 0xFFFFFFFFu});
    EXPECT_EQ(vec(slot(4)), (Vec{-1, -1, -1}));
}

TEST_F(MathMatrixTest, ProjectedPointIsDividedByW) {
    Mat m = identity();
    m[3] = 0.5f;  // w = 0.5x + 1
    put_mat(slot(0), m);
    // Here w is 0.5 * 2 + 1 = 2, which halves (2, 4, 6) to (1, 2, 3).
    put(slot(1), {2, 4, 6});
    call(game::mtx_project_point, {slot(0), slot(1), slot(2)});
    EXPECT_EQ(vec(slot(2)), (Vec{1, 2, 3}));
    m[15] = 0, m[3] = 0;  // w = 0: the affine result, undivided
    put_mat(slot(0), m);
    call(game::mtx_project_point, {slot(0), slot(1), slot(2)});
    EXPECT_EQ(vec(slot(2)), (Vec{2, 4, 6}));
}

TEST_F(MathMatrixTest, BasisFromDirectionUsesTheFallbackRowNearVertical) {
    struct Row {
        Vec d;
        bool vertical;
    };
    // The y values straddle the switch to the fallback row: 0.999 is on the vertical side and
    // 0.998 is not, with both signs tried. The x or z part keeps each direction close to unit
    // length.
    const Row rows[] = {{{0.0447f, 0.999f, 0}, true},  {{0.0632f, 0.998f, 0}, false},
                        {{0, -0.999f, 0.0447f}, true}, {{0, -0.998f, 0.0632f}, false},
                        {{0.6f, 0, 0.8f}, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.d[1]);
        put(slot(1), {r.d[0], r.d[1], r.d[2]});
        call(game::mtx_basis_from_dir, {slot(0), slot(1)});
        Mat m = mat(slot(0));
        // up = (0, 1, 0): up x d = (d.z, 0, -d.x).
        Vec row0 = r.vertical ? Vec{1, 0, 0} : Vec{r.d[2], 0, -r.d[0]};
        // The cross product is not normalised: for a y of 0.998 row 0 is only 0.0632 long, and
        // callers get it at that length.
        EXPECT_EQ((Vec{m[0], m[1], m[2]}), row0);
        // Row 1 is row 0 crossed with d. For d = (0.6, 0, 0.8), row 0 is (0.8, 0, -0.6) and row 1
        // comes to about (0, -1, 0).
        Vec row1 = {row0[1] * r.d[2] - row0[2] * r.d[1], row0[2] * r.d[0] - row0[0] * r.d[2],
                    row0[0] * r.d[1] - row0[1] * r.d[0]};
        EXPECT_EQ((Vec{m[4], m[5], m[6]}), row1);
        EXPECT_EQ((Vec{m[8], m[9], m[10]}), r.d);
        EXPECT_EQ((Vec{m[12], m[13], m[14]}), (Vec{0, 0, 0}));
        EXPECT_EQ((Vec{m[3], m[7], m[11]}), (Vec{0, 0, 0}));
        EXPECT_EQ(m[15], 1.0f);
    }
}

TEST_F(MathMatrixTest, LocalTranslationIsATranslationAppliedFirst) {
    Mat m = random_affine(slot(0));
    call(game::mtx_translate_local, {slot(0), bits(1.5f), bits(-2), bits(3)});
    call(game::mtx_translation, {slot(1), bits(1.5f), bits(-2), bits(3)});
    // The translation is the left factor, so the offset is itself rotated and scaled by the matrix
    // before it reaches the translation row.
    EXPECT_LT(max_diff(mat(slot(0)), product(mat(slot(1)), m)), 1e-4f);
}

TEST_F(MathMatrixTest, ScalingEditsArePostAndPreProducts) {
    Mat m = random_affine(slot(0));
    call(game::mtx_scaling, {slot(1), bits(2), bits(-3), bits(0.5f)});
    Mat scale = mat(slot(1));
    call(game::mtx_scale_columns, {slot(0), bits(2), bits(-3), bits(0.5f)});
    // Scaling on the right multiplies columns, so the translation row is scaled too.
    EXPECT_LT(max_diff(mat(slot(0)), product(m, scale)), 1e-5f);
    put_mat(slot(0), m);
    call(game::mtx_scaled_copy, {slot(0), slot(0), bits(2), bits(-3), bits(0.5f)});  // in place
    // Scaling on the left multiplies rows 0 to 2 and leaves the translation alone.
    EXPECT_LT(max_diff(mat(slot(0)), product(scale, m)), 1e-5f);
    // Row lengths come back as the scale factors of a rotation.
    call(game::mtx_from_euler, {slot(0), bits(0.3f), bits(1.2f), bits(-2)});
    call(game::mtx_scale_axes, {slot(0), bits(2), bits(-3), bits(0.5f)});
    call(game::mtx_get_scale, {slot(0), slot(2)});
    Vec s = vec(slot(2));
    EXPECT_NEAR(s[0], 2, 1e-5f);
    // A length has no sign, so the factor -3 comes back as 3.
    EXPECT_NEAR(s[1], 3, 1e-5f);
    EXPECT_NEAR(s[2], 0.5f, 1e-5f);
}

TEST_F(MathMatrixTest, SwapsExchangeAxesAndCopiesAreAffine) {
    // All sixteen values differ, so any misplaced element is caught.
    const Mat m = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    put_mat(slot(0), m);
    call(game::mtx_copy_swap_rows_yz, {slot(1), slot(0)});
    // The swapping copies write 0, 0, 0, 1 into the last column, whatever the source held.
    EXPECT_EQ(mat(slot(1)), (Mat{1, 2, 3, 0, 9, 10, 11, 0, 5, 6, 7, 0, 13, 14, 15, 1}));
    call(game::mtx_copy_swap_columns_yz, {slot(1), slot(0)});
    EXPECT_EQ(mat(slot(1)), (Mat{1, 3, 2, 0, 5, 7, 6, 0, 9, 11, 10, 0, 13, 15, 14, 1}));
    call(game::mtx_swap_rows_yz, {slot(0)});
    // The in-place swap moves only the first three elements of each row: 8 and 12 stay where they
    // were while 5, 6, 7 and 9, 10, 11 change places.
    EXPECT_EQ(mat(slot(0)), (Mat{1, 2, 3, 4, 9, 10, 11, 8, 5, 6, 7, 12, 13, 14, 15, 16}));
    put_mat(slot(0), m);
    call(game::mtx_swap_columns_yz, {slot(0)});
    EXPECT_EQ(mat(slot(0)), (Mat{1, 3, 2, 4, 5, 7, 6, 8, 9, 11, 10, 12, 13, 15, 14, 16}));
    call(game::mtx_copy, {slot(1), slot(0)});
    // Unlike the swapping copies, the plain copy keeps the last column 4, 8, 12, 16.
    EXPECT_EQ(mat(slot(1)), mat(slot(0)));
    call(game::mtx_get_translation, {slot(0), slot(2)});
    // Slot 0 still has its y and z columns swapped, hence 13, 15, 14.
    EXPECT_EQ(vec(slot(2)), (Vec{13, 15, 14}));
    EXPECT_EQ(static_cast<int32_t>(call(game::math_return_minus2).v0), -2);
}

TEST_F(MathMatrixTest, HeightProjectionSlidesAlongTheDirection) {
    // The direction need not have unit length, because the slide is measured in multiples of d.
    // Its y part must not be 0, as the step count divides by it.
    put(slot(1), {0.5f, -2, 1});
    call(game::mtx_project_onto_height, {slot(0), slot(1), bits(3)});
    put(slot(2), {4, 7, -1});
    call(game::mtx_mul_point, {slot(0), slot(2), slot(3)});
    // (h - y) / d.y = 2 steps along d: (4 + 1, 3, -1 + 2).
    EXPECT_EQ(vec(slot(3)), (Vec{5, 3, 1}));
}

}  // namespace
}  // namespace math_test

// Quaternions, vectors, random directions and ground-plane line records.
#include <cmath>
#include <numbers>
#include <random>

#include "math/data.h"
#include "math/math.h"
#include "math_fixture.h"

namespace math_test {
namespace math_vector_test {

using game::math_data::direction_half_sine;
using game::math_data::rand_state;
constexpr float pi = std::numbers::pi_v<float>;

class MathVectorTest : public MathTest {
protected:
    // The seed is fixed and GoogleTest builds a new fixture object for each test, so a test draws
    // the same numbers whatever ran before it.
    std::mt19937 rng{99};
    // Four independent normal samples have no preferred direction, so dividing by their length
    // spreads the rotations evenly.
    Quat random_unit_quat() {
        std::normal_distribution<float> n;
        Quat q = {n(rng), n(rng), n(rng), n(rng)};
        float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        for (float& c : q) c /= len;
        return q;
    }
    void put_quat(uint32_t a, const Quat& q) { put(a, {q[0], q[1], q[2], q[3]}); }
    // Slots 20 and 21 are overwritten on each use, so a test must keep its own operands in other
    // slots and copy a matrix out before asking for the next one.
    Mat matrix_of(const Quat& q) {
        put_quat(slot(20), q);
        call(game::mtx_from_quat, {slot(20), slot(21)});
        return mat(slot(21));
    }
    static void expect_near(const Quat& got, const Quat& want, float tolerance) {
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "component " << i;
    }
    static void expect_near(const Vec& got, const Vec& want, float tolerance) {
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "component " << i;
    }
};

// Quaternion products depend on their order, so random pairs also show whether quat_mul and
// mtx_mul take their operands in the same order.
TEST_F(MathVectorTest, MatrixOfAProductIsTheProductOfTheMatrices) {
    for (int i = 0; i < 30; ++i) {
        Quat a = random_unit_quat(), b = random_unit_quat();
        put_quat(slot(0), a);
        put_quat(slot(1), b);
        call(game::quat_mul, {slot(2), slot(0), slot(1)});
        Mat got = matrix_of(quat(slot(2)));
        put_mat(slot(3), matrix_of(a));
        put_mat(slot(4), matrix_of(b));
        call(game::mtx_mul, {slot(5), slot(3), slot(4)});
        EXPECT_LT(max_diff(got, mat(slot(5))), 2e-6f);
    }
    // The identity quaternion on either side returns the other one.
    Quat q = random_unit_quat();
    put_quat(slot(0), q);
    put(slot(1), {0, 0, 0, 1});
    call(game::quat_mul, {slot(2), slot(0), slot(1)});
    // Exact equality is fair here: each component is one product with 1 plus products with 0,
    // which float arithmetic does without rounding.
    EXPECT_EQ(quat(slot(2)), q);
    call(game::quat_mul, {slot(2), slot(1), slot(0)});
    EXPECT_EQ(quat(slot(2)), q);
}

TEST_F(MathVectorTest, QuaternionMatrixTurnsVectorsLikeTheQuaternion) {
    // 90 degrees about +Y takes +Z to +X (row vectors on the left).
    const float h = std::sqrt(0.5f);
    // A quaternion holds the sine and cosine of half its angle, so 90 degrees needs sin 45 = cos
    // 45 = sqrt(0.5) in y and w. With row vectors, elements 8 to 10 are the image of +Z, hence 1
    // in element 8 for +X.
    Mat m = matrix_of({0, h, 0, h});
    EXPECT_NEAR(m[8], 1, 1e-6f);
    EXPECT_NEAR(m[10], 0, 1e-6f);
    EXPECT_EQ(m[15], 1);
    // The last column must stay (0, 0, 0, 1) for the matrix to be a pure rotation.
    EXPECT_EQ((Vec{m[3], m[7], m[11]}), (Vec{0, 0, 0}));
}

TEST_F(MathVectorTest, DirectionQuaternionTurnsPlusZOntoTheDirection) {
    std::normal_distribution<float> n;
    int tested = 0;
    // Rejected draws do not count, so the loop runs until 40 directions have really been checked.
    while (tested < 40) {
        Vec d = {n(rng), n(rng), n(rng)};
        float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // Stay away from the table's steep ends near +-Z.
        if (std::fabs(d[2] / len) > 0.95f) continue;
        ++tested;
        // The length was measured before this scaling, so the unit direction expected below is d /
        // (3 * len). The quaternion must not depend on the input's length.
        for (float& c : d) c *= 3.0f;
        put(slot(0), {d[0], d[1], d[2]});
        EXPECT_EQ(call(game::quat_from_direction, {slot(1), slot(0)}).v0, slot(1));
        Quat q = quat(slot(1));
        put_mat(slot(2), matrix_of(q));
        put(slot(3), {0, 0, 1});
        call(game::mtx_mul_dir, {slot(2), slot(3), slot(4)});
        expect_near(vec(slot(4)), {d[0] / (3 * len), d[1] / (3 * len), d[2] / (3 * len)}, 1e-4f);
        EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0f, 1e-5f);
        // For a unit quaternion, sqrt(x * x + y * y) is the sine of half the angle between +Z and
        // the turned +Z. A direction along +X is 90 degrees away and gives sin 45, about 0.7071.
        EXPECT_NEAR(f(direction_half_sine), std::sqrt(q[0] * q[0] + q[1] * q[1]), 1e-6f);
    }
}

TEST_F(MathVectorTest, DirectionQuaternionOfAxisAndZeroDirections) {
    set(direction_half_sine, 9.0f);
    put(slot(0), {0, 0, 0});
    call(game::quat_from_direction, {slot(1), slot(0)});
    EXPECT_EQ(quat(slot(1)), (Quat{0, 0, 0, 1}));
    EXPECT_EQ(f(direction_half_sine), 9.0f) << "a zero direction writes no sine";
    // Both signs of z expect the identity, so a direction along -Z does not produce a half turn.
    for (float z : {2.0f, -2.0f}) {
        put(slot(0), {0, 0, z});
        call(game::quat_from_direction, {slot(1), slot(0)});
        Quat q = quat(slot(1));
        EXPECT_EQ((Vec{q[0], q[1], q[2]}), (Vec{0, 0, 0}));
        EXPECT_NEAR(q[3], 1.0f, 1e-7f);
        // Unlike the zero direction, an axis direction does write the sine, replacing the 9 stored
        // above.
        EXPECT_EQ(f(direction_half_sine), 0.0f);
    }
}

TEST_F(MathVectorTest, SphericalInterpolationEndsAndMidpoint) {
    // The second end is a 90 degree turn about Z, stored as the sine and cosine of 45 degrees.
    // Halfway is a 45 degree turn, hence pi / 8 in the expected values.
    const float s45 = std::sin(pi / 4), c45 = std::cos(pi / 4);
    put(slot(0), {0, 0, 0, 1});
    put(slot(1), {0, 0, s45, c45});
    for (kalvo_func fn : {game::quat_slerp, game::quat_interp}) {
        // The weight travels as the raw bits of a float in a word argument, between the output
        // address and the two ends.
        call(fn, {slot(2), bits(0.5f), slot(0), slot(1)});
        expect_near(quat(slot(2)), {0, 0, std::sin(pi / 8), std::cos(pi / 8)}, 1e-5f);
        // The output may be q0 itself.
        put(slot(3), {0, 0, 0, 1});
        call(fn, {slot(3), bits(1.0f), slot(3), slot(1)});
        expect_near(quat(slot(3)), {0, 0, s45, c45}, 1e-5f);
        // Identical ends, and opposite ends (the same rotation), give q0.
        put(slot(4), {0.5f, 0.5f, 0.5f, 0.5f});
        // The angle between these ends is 0, and so is its sine, which the usual slerp weights
        // divide by. The exact comparison would reject a NaN or a rounded blend.
        put(slot(5), {0.5f, 0.5f, 0.5f, 0.5f});
        call(fn, {slot(6), bits(0.3f), slot(4), slot(5)});
        EXPECT_EQ(quat(slot(6)), (Quat{0.5f, 0.5f, 0.5f, 0.5f}));
        put(slot(5), {-0.5f, -0.5f, -0.5f, -0.5f});
        call(fn, {slot(6), bits(0.3f), slot(4), slot(5)});
        EXPECT_EQ(quat(slot(6)), (Quat{0.5f, 0.5f, 0.5f, 0.5f}));
    }
}

TEST_F(MathVectorTest, CloseQuaternionsBlendLinearlyAndRenormalise) {
    const float s = std::sin(0.01f), c = std::cos(0.01f);
    put(slot(0), {0, 0, 0, 1});
    put(slot(1), {0, 0, -s, -c});  // the far hemisphere: negated before blending
    call(game::quat_interp, {slot(2), bits(0.5f), slot(0), slot(1)});
    // After the negation the far end is (0, 0, s, c), so the half blend with (0, 0, 0, 1) is (0,
    // 0, s / 2, (1 + c) / 2). Its length is cos(0.005), about 0.9999875.
    float z = s / 2, w = (1 + c) / 2, len = std::sqrt(z * z + w * w);
    expect_near(quat(slot(2)), {0, 0, z / len, w / len}, 1e-6f);
    put(slot(1), {0, 0, s, c});
    call(game::quat_lerp, {slot(3), bits(0.5f), slot(0), slot(1)});
    // Normalising would move w by about 1.25e-5, far more than the tolerance, so this tells
    // quat_lerp from quat_interp.
    expect_near(quat(slot(3)), {0, 0, z, w}, 1e-7f);  // not normalised
}

TEST_F(MathVectorTest, TurnTowardStepsByTheFrameAndStopsAtTheTarget) {
    const float h = std::sqrt(0.5f);
    // Equal orientations stay as they are.
    put(slot(0), {0, 0, 0, 1});
    // The same address serves as current and target orientation, the case where no angle is left
    // to turn through.
    call(game::quat_turn_toward, {slot(0), slot(0)});
    EXPECT_EQ(quat(slot(0)), (Quat{0, 0, 0, 1}));
    // A step of half the remaining angle (pi / 4 between the quaternions).
    put(0x800A7A6C, {0.0f, pi / 16});
    // The step is the rate in the second word times the frame value: pi / 16 * 2 = pi / 8, half of
    // the pi / 4 between the ends.
    set_frame(2.0f);
    put(slot(1), {0, h, 0, h});
    call(game::quat_turn_toward, {slot(0), slot(1)});
    expect_near(quat(slot(0)), {0, std::sin(pi / 8), 0, std::cos(pi / 8)}, 1e-4f);
    // A step past the target lands on it.
    put(0x800A7A6C, {0.0f, 100.0f});
    // This starts from the previous result with the frame value still 2. The step of 200 far
    // exceeds the remaining pi / 8 and must be cut to it.
    call(game::quat_turn_toward, {slot(0), slot(1)});
    expect_near(quat(slot(0)), {0, h, 0, h}, 1e-5f);
}

TEST_F(MathVectorTest, QuaternionNormaliseLeavesZeroAlone) {
    put(slot(0), {0, 0, 0, 0});
    call(game::quat_normalize, {slot(0)});
    EXPECT_EQ(quat(slot(0)), (Quat{0, 0, 0, 0}));
    // The length is 5, so 3 and 4 become 0.6 and 0.8.
    put(slot(0), {0, 3, 0, 4});
    call(game::quat_normalize, {slot(0)});
    expect_near(quat(slot(0)), {0, 0.6f, 0, 0.8f}, 1e-7f);
}

TEST_F(MathVectorTest, RandomDirectionsUseThreeSamplesOfTheMainStream) {
    // Reseeding makes the samples and the final generator state known values.
    call(game::rand_seed);
    // The seed's first three samples: (mod 20000) - 10000 = -483, 7919, -5312.
    put(slot(0), {0, 0, 0});
    EXPECT_EQ(call(game::rand_vec3_near, {slot(1), slot(0), bits(1.0f)}).v0, slot(1));
    // With a weight of 1 the result is the normalised sample vector. Any common scale on the
    // samples cancels, so the raw integers can be used.
    float len = std::sqrt(483.0f * 483 + 7919.0f * 7919 + 5312.0f * 5312);
    expect_near(vec(slot(1)), {-483 / len, 7919 / len, -5312 / len}, 1e-6f);
    EXPECT_EQ(vec(slot(0)), (Vec{0, 0, 0})) << "a zero reference stays";
    // This is the state after exactly three draws; one more or one fewer would change it and shift
    // every later random number.
    EXPECT_EQ(kalvo::read_u32(rdram, rand_state), 0x079016FAu);
    // t = 0 gives the reference, normalised in place.
    put(slot(0), {0, 3, 0});
    call(game::rand_vec3_near, {slot(1), slot(0), bits(0.0f)});
    EXPECT_EQ(vec(slot(1)), (Vec{0, 1, 0}));
    EXPECT_EQ(vec(slot(0)), (Vec{0, 1, 0}));
}

TEST_F(MathVectorTest, SingleAxisRandomDirectionsReplaceOneComponent) {
    const struct {
        kalvo_func fn;
        int axis;
    } rows[] = {{game::rand_vec3_near_x, 0}, {game::rand_vec3_near_y, 1}, {game::rand_vec3_near_z, 2}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.axis);
        // Each row starts from the seed again, so all three axes receive the same first sample.
        call(game::rand_seed);
        put(slot(0), {2, 2, 2});
        call(r.fn, {slot(1), slot(0), bits(1.0f)});
        // The first sample -483, scaled by 1/10000, replaces one component of (2, 2, 2).
        Vec w = {2, 2, 2};
        // The replacement comes before normalising. For x, (-0.0483, 2, 2) has length 2.8288 and
        // gives about (-0.0171, 0.7070, 0.7070); normalising the reference first would give a
        // larger x share.
        w[r.axis] = -0.0483f;
        float len = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
        expect_near(vec(slot(1)), {w[0] / len, w[1] / len, w[2] / len}, 1e-6f);
        // The reference is normalised in place as well, but keeps all three of its own components.
        float k = 1 / std::sqrt(3.0f);
        expect_near(vec(slot(0)), {k, k, k}, 1e-6f);
        // One draw only, so this state differs from the one the three-sample routine leaves.
        EXPECT_EQ(kalvo::read_u32(rdram, rand_state), 0x51CDB5C6u);
    }
}

TEST_F(MathVectorTest, ReflectionsAndProjections) {
    put(slot(0), {3, -4, 1});   // v
    put(slot(1), {0, 1, 0});    // unit normal
    // The last argument is the bounce: the result is v - (1 + bounce) * dot(v, n) * n. Here the
    // dot product is -4, so y becomes -4 + 8 = 4, and with a bounce of 0.5 it becomes -4 + 6 = 2.
    call(game::vec3_reflect, {slot(2), slot(0), slot(1), bits(1.0f)});
    EXPECT_EQ(vec(slot(2)), (Vec{3, 4, 1}));
    call(game::vec3_reflect, {slot(2), slot(0), slot(1), bits(0.5f)});
    EXPECT_EQ(vec(slot(2)), (Vec{3, 2, 1}));
    EXPECT_EQ(call(game::vec3_project_plane, {slot(2), slot(0), slot(1)}).v0, slot(2));
    EXPECT_EQ(vec(slot(2)), (Vec{3, 0, 1}));
    // Sliding keeps the speed: (3, 0, 1) rescaled to length sqrt(26).
    call(game::vec3_slide_keep_speed, {slot(2), slot(0), slot(1)});
    // The projected vector has length sqrt(10) and the original sqrt(26), so the scale is
    // sqrt(2.6).
    expect_near(vec(slot(2)), {3 * std::sqrt(2.6f), 0, std::sqrt(2.6f)}, 1e-5f);
    put(slot(3), {0, -5, 0});  // along the normal: nothing is left
    // The projection has length 0, so there is no direction to rescale; the result must be zero
    // and not a NaN.
    call(game::vec3_slide_keep_speed, {slot(2), slot(3), slot(1)});
    EXPECT_EQ(vec(slot(2)), (Vec{0, 0, 0}));
    // Component along the plane normal of x and z axes (scaled): the y part.
    put(slot(4), {0, 0, 2});
    put(slot(5), {3, 0, 0});
    // The cross product of (0, 0, 2) and (3, 0, 0) is (0, 6, 0). It is normalised before use, so
    // the axes' lengths do not matter and the result is v's y part, -4.
    call(game::vec3_project_on_normal, {slot(2), slot(0), slot(4), slot(5)});
    EXPECT_EQ(vec(slot(2)), (Vec{0, -4, 0}));
    call(game::vec3_project_on_normal, {slot(2), slot(0), slot(4), slot(4)});  // parallel: zero normal
    EXPECT_EQ(vec(slot(2)), (Vec{0, 0, 0}));
}

TEST_F(MathVectorTest, LengthLimits) {
    struct Row {
        Vec v;
        float max;
        // The value vec3_clamp_length returns: 1 when it shortened the vector, 0 when it left it
        // alone.
        uint32_t scaled;
        Vec want;
    };
    // The row with length 10 is halved to reach 5. The zero vector with a maximum of 0 also counts
    // as within the limit, so no division by its length may happen.
    const Row rows[] = {{{3, 4, 0}, 5, 0, {3, 4, 0}},  // exactly the maximum: unchanged
                        {{6, 8, 0}, 5, 1, {3, 4, 0}},
                        {{0, 0, 0}, 0, 0, {0, 0, 0}},
                        {{1, 0, 0}, 2, 0, {1, 0, 0}}};
    for (const Row& r : rows) {
        put(slot(0), {r.v[0], r.v[1], r.v[2]});
        EXPECT_EQ(call(game::vec3_clamp_length, {slot(0), bits(r.max)}).v0, r.scaled);
        EXPECT_EQ(vec(slot(0)), r.want);
        // The vector is written again because the clamp above worked in place.
        put(slot(0), {r.v[0], r.v[1], r.v[2]});
        call(game::vec3_limit_length, {slot(0), bits(r.max)});
        EXPECT_EQ(vec(slot(0)), r.want);
    }
}

TEST_F(MathVectorTest, BasicVectorRoutines) {
    put(slot(0), {1, 2, 3});
    put(slot(1), {4, -6, 8});
    // Worked out: (2 * 8 + 3 * 6, 3 * 4 - 1 * 8, -1 * 6 - 2 * 4) = (34, 4, -14).
    call(game::vec3_cross, {slot(2), slot(0), slot(1)});
    EXPECT_EQ(vec(slot(2)), (Vec{34, 4, -14}));
    EXPECT_EQ(call(game::vec3_distance_sq, {slot(0), slot(1)}).f0, 9.0f + 64 + 25);
    EXPECT_NEAR(call(game::vec3_distance, {slot(0), slot(1)}).f0, std::sqrt(98.0f), 1e-6f);
    // A quarter of the way: 1 + 3 / 4, 2 - 8 / 4 and 3 + 5 / 4. These values are exact in binary,
    // so the checks that follow can compare for equality.
    call(game::vec3_lerp_to, {slot(0), bits(0.25f), slot(0), slot(1)});  // in place
    EXPECT_EQ(vec(slot(0)), (Vec{1.75f, 0, 4.25f}));
    // From here the output is also an input. The subtraction undoes the addition, which fails if a
    // routine reads a component after overwriting it.
    call(game::vec3_add, {slot(1), slot(0), slot(1)});
    EXPECT_EQ(vec(slot(1)), (Vec{5.75f, -6, 12.25f}));
    call(game::vec3_sub, {slot(1), slot(1), slot(0)});
    EXPECT_EQ(vec(slot(1)), (Vec{4, -6, 8}));
    call(game::vec3_scale, {slot(1), slot(1), bits(-0.5f)});
    EXPECT_EQ(vec(slot(1)), (Vec{-2, 3, -4}));
    put(slot(3), {0, 0, 0});
    call(game::vec3_normalize, {slot(3)});
    EXPECT_EQ(vec(slot(3)), (Vec{0, 0, 0}));
    put(slot(3), {0, -3, 4});
    call(game::vec3_normalize, {slot(3)});
    expect_near(vec(slot(3)), {0, -0.6f, 0.8f}, 1e-7f);
}

TEST_F(MathVectorTest, PointAtHeight) {
    put(slot(0), {0, 0, 0});
    put(slot(1), {4, 8, -2});
    // Height 2 of 8 is a quarter of the way along, which gives (1, 2, -0.5).
    call(game::vec3_point_at_height, {slot(2), slot(0), slot(1), bits(2.0f)});
    EXPECT_EQ(vec(slot(2)), (Vec{1, 2, -0.5f}));
    put(slot(1), {4, 0, -2});  // level line: p0 whatever the height
    call(game::vec3_point_at_height, {slot(2), slot(0), slot(1), bits(5.0f)});
    EXPECT_EQ(vec(slot(2)), (Vec{0, 0, 0}));
}

TEST_F(MathVectorTest, GroundLineRecords) {
    const uint32_t a = slot(0), b = slot(1);
    put(slot(2), {0, 0, 0});
    put(slot(3), {2, 5, 0});
    set(a + 0x24, 7.0f);
    call(game::line_xz_init, {a, slot(2), slot(3)});
    EXPECT_EQ(vec(a + 0x18), (Vec{2, 5, 0}));
    // The normal's z is minus the segment's x extent; the rise of 5 plays no part in it.
    EXPECT_EQ(vec(a + 0x30), (Vec{0, 0, -2}));
    EXPECT_EQ(f(a + 0x24), 7.0f) << "init leaves the unit direction";
    call(game::line_xz_normalize_flat, {a});
    EXPECT_EQ(vec(a + 0x24), (Vec{1, 2.5f, 0}));  // all of delta over the flat length 2
    call(game::line_xz_normalize, {a});
    // This variant divides by the full length, sqrt(4 + 25), and not by the flat one.
    float len = std::sqrt(29.0f);
    expect_near(vec(a + 0x24), {2 / len, 5 / len, 0}, 1e-7f);
    // A vertical segment has no flat direction.
    put(slot(3), {0, 5, 0});
    call(game::line_xz_init, {b, slot(2), slot(3)});
    call(game::line_xz_normalize_flat, {b});
    // The flat length is 0, so the result is a zero vector, while the full length of 5 still gives
    // a direction below.
    EXPECT_EQ(vec(b + 0x24), (Vec{0, 0, 0}));
    call(game::line_xz_normalize, {b});
    EXPECT_EQ(vec(b + 0x24), (Vec{0, 1, 0}));

    // Line a along x from the origin; line b from (1, 0, -3) toward (1, 0, 1) crosses it at z = 0.
    put(slot(3), {4, 0, 0});
    call(game::line_xz_init, {a, slot(2), slot(3)});
    put(slot(4), {1, 9, -3});
    put(slot(5), {1, 9, 1});
    call(game::line_xz_init, {b, slot(4), slot(5)});
    set(slot(6), -1.0f);
    EXPECT_EQ(call(game::line_xz_intersect, {a, b, slot(6)}).v0, 1u);
    // The stored fraction runs along b, the second line; the same point lies at 0.25 along a.
    EXPECT_EQ(f(slot(6)), 0.75f);  // (1, -3) + 0.75 * (0, 4) = (1, 0)
    put(slot(5), {5, 9, -3});      // parallel to a
    call(game::line_xz_init, {b, slot(4), slot(5)});
    set(slot(6), -1.0f);
    // Parallel lines return 0 and leave the output word alone, so a caller must test the return
    // value before using the fraction.
    EXPECT_EQ(call(game::line_xz_intersect, {a, b, slot(6)}).v0, 0u);
    EXPECT_EQ(f(slot(6)), -1.0f);
    // Sides: the normal of a is (0, 0, -4).
    struct Row {
        Vec p;
        uint32_t side;
    };
    // The side is 1 where the offset from the line has a positive dot product with the normal: z =
    // -1 gives 4, z = 1 gives -4. A point on the line gives 0, even at x = 9, beyond the segment's
    // end, and height is ignored.
    const Row sides[] = {{{2, 50, -1}, 1}, {{2, 0, 1}, 0}, {{9, 3, 0}, 0}};
    for (const Row& r : sides) {
        put(slot(7), {r.p[0], r.p[1], r.p[2]});
        EXPECT_EQ(call(game::line_xz_side, {a, slot(7)}).v0, r.side) << r.p[2];
    }
}

TEST_F(MathVectorTest, EmptyRoutinesTouchNothing) {
    // The test keeps its own caller, because the call helper's result does not show whether a
    // register was left untouched. The mark in r2, the v0 register, must survive both routines.
    fh_test::GameCaller caller(rdram);
    caller.context().r2 = 0x1234;
    for (kalvo_func fn : {game::math_nop, game::math_nop2}) {
        caller.call(fn);
        EXPECT_EQ(caller.context().r2, 0x1234u);
    }
}

}  // namespace
}  // namespace math_test

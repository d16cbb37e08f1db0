/*
 * Checks how a match record decides, part by part, whether a transform is interpolated between two
 * frames, and which matrix comes out. The early tests call single update methods and read the
 * resulting flags; the later ones build a record with matchOverTwoFrames and pass it to
 * interpolateTransform. A record carries state between frames, namely the last translation step
 * and two snapshot slots used in turn, so the second frame must start from the first frame's
 * record. Interpolation either works on decomposed snapshots or, when the current one is invalid
 * or decomposing is off, blends the matrices directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "renderer/matrix_testing.h"
#include "tools/transform_match.h"

namespace transform_match_test {

using namespace Vesmer;

constexpr float Pi = std::numbers::pi_v<float>;

Matrix4 translated(const Float4& t) {
    Matrix4 m = Matrix4::identity();
    // Translation sits in row 3, and t.w is ignored: [3][3] stays 1.
    m.setRow(3, {t.x, t.y, t.z, 1.0f});
    return m;
}

// The translation is the same for every angle, so two of these matrices differ only in rotation
// and, if given, in w33.
Matrix4 rotatedY(float radians, float w33 = 1.0f) { return matrixFromRows(rotationMatrixY(radians), {1, 2, 3}, w33); }

TEST(TransformMatch, AutomaticTranslationFollowsTheMotion) {
    // The turned step (3 x 0.5, 3 x 0.866) still has length 3, so it differs from the straight row
    // before it in direction alone.
    const float c60 = std::cos(Pi / 3.0f), s60 = std::sin(Pi / 3.0f);
    struct Row {
        const char* what;
        Float4 previousStep;  // the delta the previous frame measured
        Float4 step;          // this frame's motion
        bool interpolate;
    };
    // Size alone does not decide: a constant 250 passes, and so does a stop after 5. From rest,
    // 4e-6 passes but 1e-5 does not. Along a line, six times the previous step passes (6 after 1,
    // 3 after 0.5) and twelve times fails, while the sixfold step turned by 60 degrees fails as
    // well.
    const Row rows[] = {
        {"straight line, small constant speed", {3, 0, 0, 0}, {3, 0, 0, 0}, true},
        {"straight line, large constant speed", {0, 0, 250, 0}, {0, 0, 250, 0}, true},
        {"standing still", {5, 0, 0, 0}, {0, 0, 0, 0}, true},
        {"starts moving, tiny step", {0, 0, 0, 0}, {4e-6f, 0, 0, 0}, true},
        {"starts moving, small step", {0, 0, 0, 0}, {1e-5f, 0, 0, 0}, false},
        {"starts moving, a unit", {0, 0, 0, 0}, {1, 0, 0, 0}, false},
        {"reverses", {1, 0, 0, 0}, {-1, 0, 0, 0}, false},
        {"reverses by almost nothing", {1, 0, 0, 0}, {-4e-6f, 0, 0, 0}, true},
        {"turns by 90 degrees", {0, 1, 0, 0}, {1, 0, 0, 0}, false},
        {"6 after 1 along the same line", {1, 0, 0, 0}, {6, 0, 0, 0}, true},
        {"12 after 1 along the same line", {1, 0, 0, 0}, {12, 0, 0, 0}, false},
        {"3 after 0.5, straight", {0.5f, 0, 0, 0}, {3, 0, 0, 0}, true},
        {"3 after 0.5, turned 60 degrees measures 6", {0.5f, 0, 0, 0}, {3 * c60, 3 * s60, 0, 0}, false},
    };
    // Near 0.5, floats resolve the tiny steps well below the thresholds.
    const Float4 origin{0.5f, -0.25f, 0.125f, 1.0f};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        TransformMatch match;
        // Takes the place of an earlier frame. The update judges the new step against this delta
        // and then overwrites it with that step, even when it decides not to interpolate.
        match.translationDelta = r.previousStep;
        const Float4 moved{origin.x + r.step.x, origin.y + r.step.y, origin.z + r.step.z, 1.0f};
        match.updateTranslation(translated(origin), translated(moved), 2);
        EXPECT_EQ(match.interpolateTranslation, r.interpolate);
        EXPECT_NEAR(match.translationDelta.x, r.step.x, 1e-4f);
        EXPECT_NEAR(match.translationDelta.y, r.step.y, 1e-4f);
        EXPECT_NEAR(match.translationDelta.z, r.step.z, 1e-4f);
    }
}

TEST(TransformMatch, FixedTranslationModesClearTheDelta) {
    // Mode 1 interpolates even across a jump of 1000, and modes 0 and 3 do not. The delta starts
    // nonzero so that clearing it shows; left in place, it would be a stale step for a later
    // automatic update.
    for (uint8_t mode : {0, 1, 3}) {
        SCOPED_TRACE(static_cast<int>(mode));
        TransformMatch match;
        match.translationDelta = {7, 8, 9, 0};
        match.updateTranslation(translated({0, 0, 0, 1}), translated({1000, 0, 0, 1}), mode);
        EXPECT_EQ(match.interpolateTranslation, mode == 1);
        EXPECT_EQ(match.translationDelta, Float4{});
    }
}

TEST(TransformMatch, RotationModeDecidesScaleAndSkew) {
    struct Row {
        uint8_t rotation, scale, skew;
        bool interpolateRotation, interpolateScale, interpolateSkew;
    };
    // For scale and skew, 1 means on and 0 means off whatever the rotation does. A 2 is on only in
    // the row where rotation is 2 as well; rotation forced on by 1 does not carry over to them.
    const Row rows[] = {
        {1, 2, 2, true, false, false},  {2, 2, 2, true, true, true},  {2, 1, 0, true, true, false},
        {0, 1, 1, false, true, true},   {3, 2, 2, false, false, false},
    };
    const Matrix4 identity = Matrix4::identity();
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << int(r.rotation) << int(r.scale) << int(r.skew));
        TransformMatch match;
        match.updateRotation(identity, identity, r.rotation, r.scale, r.skew);
        EXPECT_EQ(match.interpolateRotation, r.interpolateRotation);
        EXPECT_EQ(match.interpolateScale, r.interpolateScale);
        EXPECT_EQ(match.interpolateSkew, r.interpolateSkew);
    }
    TransformMatch match;
    match.updatePerspective(identity, identity, 1);
    EXPECT_TRUE(match.interpolatePerspective);
    // Mode 2 lets translation and rotation decide for themselves, but for perspective it simply
    // means off.
    match.updatePerspective(identity, identity, 2);
    EXPECT_FALSE(match.interpolatePerspective);
}

TEST(TransformMatch, SnapshotsAlternateSlots) {
    TransformMatch match;
    EXPECT_EQ(match.snapshots.currentSlot, 0);
    EXPECT_TRUE(match.snapshots.decompose);
    // The store switches slots before writing, so a fresh record at slot 0 fills slot 1 first and
    // the previous frame's snapshot stays in the other slot.
    match.snapshots.store(translated({1, 2, 3, 1}), true);
    EXPECT_EQ(match.snapshots.currentSlot, 1);
    EXPECT_TRUE(match.snapshots.slots[1].valid);
    EXPECT_FALSE(match.snapshots.slots[0].valid) << "a fresh record has no older snapshot";
    // With false the slot is not filled from the matrix: it is invalid and its translation is
    // zero, not 4, 5, 6.
    match.snapshots.store(translated({4, 5, 6, 1}), false);
    EXPECT_EQ(match.snapshots.currentSlot, 0);
    EXPECT_FALSE(match.snapshots.decompose);
    EXPECT_FALSE(match.snapshots.slots[0].valid);
    EXPECT_EQ(match.snapshots.slots[0].translation, Float4{});
}

// The frame matcher's calls for one transform over two frames.
TransformMatch matchOverTwoFrames(const Matrix4& previous, const Matrix4& current) {
    TransformMatch match;
    // The first frame has nothing older, so it is compared with itself. Mode 1 throughout switches
    // every part on, which lets a test turn single parts off afterwards.
    match.updateTranslation(previous, previous, 1);
    match.updateRotation(previous, previous, 1, 1, 1);
    match.snapshots.store(previous, true);
    // Copying carries the first snapshot over in slot 1, and the store below then fills slot 0, so
    // the result holds both frames.
    TransformMatch next = match;
    next.updateTranslation(previous, current, 1);
    next.updateRotation(previous, current, 1, 1, 1);
    next.updatePerspective(previous, current, 1);
    next.snapshots.store(current, true);
    next.matched = true;
    return next;
}

TEST(TransformMatch, YRotationOnBothPaths) {
    const Matrix4 previous = rotatedY(0.0f);
    const Matrix4 current = rotatedY(Pi / 2.0f);

    // Decomposed path: the rotation turns through 45 degrees at the middle.
    const TransformMatch decomposed = matchOverTwoFrames(previous, current);
    expectMatrixNear(interpolateTransform(decomposed, 0.0f, previous, current, true), previous, 1e-5f);
    // Blending the entries would give 0.5 here where a 45 degree turn has 0.707, so this check
    // tells the two paths apart.
    expectMatrixNear(interpolateTransform(decomposed, 0.5f, previous, current, true), rotatedY(Pi / 4.0f), 2e-4f);
    expectMatrixNear(interpolateTransform(decomposed, 1.0f, previous, current, true), current, 1e-5f);

    // [3][3] = 0 in the current frame makes its snapshot invalid: the matrix
    // parts are blended instead, which shortens the rotated axes.
    const Matrix4 flatCurrent = rotatedY(Pi / 2.0f, 0.0f);
    TransformMatch blended = matchOverTwoFrames(previous, flatCurrent);
    ASSERT_FALSE(blended.snapshots.slots[blended.snapshots.currentSlot].valid);
    const Matrix4 middle = interpolateTransform(blended, 0.5f, previous, flatCurrent, true);
    // Halfway between cos 0 = 1 and cos 90 = 0. With 0.5 in [0][2] too, the axis is only about
    // 0.707 long.
    EXPECT_FLOAT_EQ(middle[0][0], 0.5f);
    EXPECT_FLOAT_EQ(middle[0][2], 0.5f);
    EXPECT_FLOAT_EQ(middle[2][0], -0.5f);
    EXPECT_FLOAT_EQ(middle[2][2], 0.5f);
    EXPECT_FLOAT_EQ(middle[3][3], 0.5f) << "perspective on: the fourth column blends too";
    expectMatrixNear(interpolateTransform(blended, 1.0f, previous, flatCurrent, true), flatCurrent, 1e-6f);

    blended.interpolatePerspective = false;
    // At weight 0 every blended part equals previous, whose [3][3] is 1, so finding current's 0
    // there proves that the fourth column was left out.
    const Matrix4 start = interpolateTransform(blended, 0.0f, previous, flatCurrent, true);
    for (int j = 0; j < 3; ++j) {
        EXPECT_FLOAT_EQ(start[0][j], previous[0][j]) << "rotation at weight 0 is previous's";
    }
    EXPECT_FLOAT_EQ(start[3][3], 0.0f) << "parts switched off stay current's";
}

TEST(TransformMatch, DecomposeSwitchedOffUsesTheMatrixBlend) {
    const Matrix4 previous = translated({0, 0, 0, 1});
    const Matrix4 current = translated({10, 0, 0, 1});
    TransformMatch match = matchOverTwoFrames(previous, current);
    // Both snapshots were stored as decomposed, so this flag alone selects the other path.
    match.snapshots.decompose = false;
    match.interpolateTranslation = true;
    const Matrix4 result = interpolateTransform(match, 0.25f, previous, current, true);
    // A quarter of the way from 0 to 10.
    EXPECT_FLOAT_EQ(result[3][0], 2.5f);
}

} // namespace

/*
 * Decides which parts of a transform are interpolated between two game frames, and blends them.
 * The update methods turn group modes into flags, the translation one also using the motion
 * remembered from the frame before, and store() keeps the decomposed matrix in one of two
 * alternating slots. interpolateTransform then reads flags and slots without changing them, so it
 * can run for many weights per game frame.
 */
#include "common/transform_match.h"

#include <algorithm>
#include <cmath>

namespace Vesmer {

namespace {

constexpr uint8_t ModeInterpolate = 1;
constexpr uint8_t ModeAutomatic = 2;
constexpr float MinimumLength = 1e-6f;

float length3(const Float4& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

} // namespace

void TransformSnapshots::store(const Matrix4& current, bool decomposeEnabled) {
    // The slot that is not current: 0 gives 1, and 1 gives 0.
    const uint8_t older = static_cast<uint8_t>((currentSlot & 1) ^ 1);
    slots[older] = decomposeEnabled ? decomposeTransform(current) : DecomposedTransform();
    currentSlot = older;
    decompose = decomposeEnabled;
}

void TransformMatch::updateTranslation(const Matrix4& previous, const Matrix4& current, uint8_t mode) {
    if (mode != ModeAutomatic) {
        interpolateTranslation = mode == ModeInterpolate;
        // Forgets the motion, so a later automatic test does not compare against a stale
        // direction.
        translationDelta = {};
        return;
    }
    const Float4 c = current.row(3);
    const Float4 p0 = previous.row(3);
    const Float4 d{c.x - p0.x, c.y - p0.y, c.z - p0.z, c.w - p0.w};
    // A reference to the stored motion, so translationDelta may be overwritten only after the
    // test.
    const Float4& p = translationDelta;
    const float lengthD = length3(d);
    const float lengthP = length3(p);
    const float divisorD = std::max(lengthD, MinimumLength);
    const float divisorP = std::max(lengthP, MinimumLength);
    const float cosine =
        (p.x / divisorP) * (d.x / divisorD) + (p.y / divisorP) * (d.y / divisorD) + (p.z / divisorP) * (d.z / divisorD);
    // With a previous motion of (1, 0, 0), a move of (8, 0, 0) gives step 8 and ratio 8, which
    // interpolates; (20, 0, 0) gives 20 and 20, which does not. A move of (0, 1, 0) has cosine 0,
    // clamped to 1e-6, and so a step of about a million. No movement gives step 0 and
    // interpolates.
    const float step = lengthD / std::max(cosine, MinimumLength);
    // Comparisons with NaN (from infinite matrices) are false: not interpolated.
    interpolateTranslation = step < 5.0f || step / divisorP < 10.0f;
    translationDelta = d;
}

void TransformMatch::updateRotation(const Matrix4&, const Matrix4&, uint8_t rotationMode, uint8_t scaleMode,
                                    uint8_t skewMode) {
    // An automatic scale or skew mode takes effect only past the early return below; with rotation
    // mode 0 or 1 it leaves its flag false.
    interpolateScale = scaleMode == ModeInterpolate;
    interpolateSkew = skewMode == ModeInterpolate;
    if (rotationMode != ModeAutomatic) {
        interpolateRotation = rotationMode == ModeInterpolate;
        return;
    }
    interpolateRotation = true;
    interpolateScale = interpolateScale || scaleMode == ModeAutomatic;
    interpolateSkew = interpolateSkew || skewMode == ModeAutomatic;
}

void TransformMatch::updatePerspective(const Matrix4&, const Matrix4&, uint8_t perspectiveMode) {
    // There is no automatic decision here: mode 2 gives false, like 0.
    interpolatePerspective = perspectiveMode == ModeInterpolate;
}

Matrix4 interpolateTransform(const TransformMatch& match, float weight, const Matrix4& previous,
                             const Matrix4& current, bool spherical) {
    const TransformSnapshots& snapshots = match.snapshots;
    const DecomposedTransform& now = snapshots.slots[snapshots.currentSlot & 1];
    const DecomposedTransform& before = snapshots.slots[(snapshots.currentSlot & 1) ^ 1];
    // Both slots must be valid, so the first frame after decomposition is switched on still takes
    // the matrix blend below.
    if (snapshots.decompose && now.valid && before.valid) {
        return composeMatrix(interpolateDecomposed(before, now, weight, match.interpolateTranslation,
                                                   match.interpolateRotation, match.interpolateScale,
                                                   match.interpolateSkew, match.interpolatePerspective, spherical));
    }
    return interpolateMatrix(previous, current, match.interpolateTranslation, match.interpolateRotation,
                             match.interpolatePerspective, weight);
}

} // namespace Vesmer

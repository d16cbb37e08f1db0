#pragma once

#include <cstdint>

#include "common/transform_math.h"

namespace Vesmer {

// The snapshots of one transform in the two most recent game frames, split into
// parts once per game frame so that every presented frame only blends them.
struct TransformSnapshots {
    DecomposedTransform slots[2];
    uint8_t currentSlot = 0;  // the slot stored last; the other holds the frame before
    bool decompose = true;    // interpolate through the snapshots

    // Writes the new frame's snapshot over the older slot and makes it current. A
    // decompose of false stores an empty, invalid snapshot instead.
    void store(const Matrix4& current, bool decomposeEnabled);
};

// How one transform of the newest game frame is interpolated with its
// counterpart in the frame before. The frame matcher keeps one per transform,
// copies the previous frame's record of a matched transform into the new one
// (all but previousIndex and matched), then calls updateTranslation,
// updateRotation, updatePerspective (not for projections) and store.
//
// Modes come from the transform's group: 1 interpolate, 2 decide (translation
// from the motion; scale and skew follow a rotation mode of 2), other values do
// not interpolate.
struct TransformMatch {
    TransformSnapshots snapshots;
    // Row 3 of the current matrix minus that of the previous one, as measured by
    // the last automatic translation test (x, y, z take part).
    Float4 translationDelta;
    bool interpolateTranslation = false;
    bool interpolateRotation = false;
    bool interpolateScale = false;
    bool interpolateSkew = false;
    bool interpolatePerspective = false;
    uint32_t previousIndex = 0;  // the matched transform in the previous frame
    bool matched = false;

    // Mode 2 keeps interpolating a transform that goes on along its last
    // direction at a similar pace, and stops at a jump: a step of 5 units or more
    // measured along the previous direction that is also 10 times the previous
    // step or more. A reversal or a right-angle turn measures as a huge step.
    void updateTranslation(const Matrix4& previous, const Matrix4& current, uint8_t mode);
    void updateRotation(const Matrix4& previous, const Matrix4& current, uint8_t rotationMode, uint8_t scaleMode,
                        uint8_t skewMode);
    void updatePerspective(const Matrix4& previous, const Matrix4& current, uint8_t perspectiveMode);
};

// The transform at an interpolation weight (0 the previous frame, 1 the current
// one). Both snapshots valid and decompose on: the part-wise blend of the
// snapshots, composed. Otherwise a blend of the matrices' parts (rotation, scale
// and skew together) starting from current; the scale and skew flags play no
// part there.
Matrix4 interpolateTransform(const TransformMatch& match, float weight, const Matrix4& previous,
                             const Matrix4& current, bool spherical);

} // namespace Vesmer

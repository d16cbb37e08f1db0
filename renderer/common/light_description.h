#pragma once

#include <cstdint>

#include "common/transform_math.h"

namespace Vesmer {

// The parameters of one light of a light preset. The frame's light list and the
// projection groups' light lists hold this record whole (80 bytes, 32-bit fields
// without gaps), so its order and widths are also their element layout. The
// defaults are those of a light read from a preset file without any key.
struct LightDescription {
    Float3 position;                        // world space
    Float3 direction{0.0f, -10.0f, 0.0f};   // not normalised: the spot axis and its length
    Float3 diffuseColor{1.0f, 1.0f, 1.0f};  // linear factors without an upper bound
    float attenuationRadius = 500.0f;
    float pointRadius = 5.0f;
    float spotFalloffCosine = 1.0f;  // a cosine below 1 makes a spot light
    float spotMaxCosine = 1.0f;
    Float3 specularColor{0.5f, 0.5f, 0.5f};
    float shadowOffset = 5.0f;
    float attenuationExponent = 1.0f;
    float flickerIntensity = 0.0f;
    uint32_t groupBits = 1;  // 32 light groups

    bool operator==(const LightDescription&) const = default;
};
static_assert(sizeof(LightDescription) == 80, "light lists hold 80-byte records");

} // namespace Vesmer

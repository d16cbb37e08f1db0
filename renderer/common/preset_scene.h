#pragma once

#include "common/transform_math.h"
#include "common/preset_base.h"

namespace Vesmer {

// The scene-wide lighting and tone-mapping parameters: ambient light (estimated
// or given by two colours), the light at the eye, global illumination strengths,
// exposure, white and black points, and the eye adaption's limits and speed. A
// plain value: the frame renderer's draw parameters carry one by value.
//
// Each member is also its JSON key. A key missing from a file reads as 0 (a
// colour as (0, 0, 0)), except estimateAmbientLight (true) and
// ambientLightIntensity (0.03); so the values read differ from the constructor's.
struct PresetScene : PresetBase {
    bool estimateAmbientLight = true;
    float ambientLightIntensity = 0.03f;
    Float3 ambientBaseColor{0.03f, 0.03f, 0.03f};  // used when not estimated
    Float3 ambientNoGIColor{0.03f, 0.03f, 0.03f};  // used when not estimated
    Float3 eyeLightDiffuseColor{0.008f, 0.008f, 0.008f};
    Float3 eyeLightSpecularColor{0.004f, 0.004f, 0.004f};
    float giDiffuseStrength = 1.5f;
    float giBackgroundStrength = 0.5f;
    float tonemapExposure = 0.35f;
    float tonemapWhite = 1.05f;
    float tonemapBlack = 0.0f;
    float minLuminance = 0.3f;  // eye adaption
    float luminanceRange = 0.0f;
    float lumaUpdateTime = 1.1f;  // how long the eye adaption takes to follow a change

    bool readJson(const nlohmann::json& object) override;
    bool writeJson(nlohmann::json& object) const override;
    static JsonShapePtr fileShape();

    bool operator==(const PresetScene&) const = default;
};

} // namespace Vesmer

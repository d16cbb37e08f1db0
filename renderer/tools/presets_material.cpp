#include "tools/presets.h"

namespace Vesmer {

namespace {

// Multiplies both colours of the light by 1 + (colour - 1) x tint: a tint of 1
// multiplies by the colour itself.
void tintLight(LightDescription& light, const float* color, float tint) {
    const Float3 factor{1.0f + (color[0] - 1.0f) * tint, 1.0f + (color[1] - 1.0f) * tint,
                        1.0f + (color[2] - 1.0f) * tint};
    for (Float3* c : {&light.diffuseColor, &light.specularColor}) {
        c->x *= factor.x;
        c->y *= factor.y;
        c->z *= factor.z;
    }
}

} // namespace

void PresetMaterial::attachLights(const PresetLights& lights, const Float3& worldTranslation,
                                  const RDPParams& rdpParams, std::vector<LightDescription>& frameLights) const {
    for (const auto& [name, entry] : lights.lights) {
        if (!entry.enabled) {
            continue;
        }
        LightDescription light = entry.description;
        light.position = {light.position.x * lightScale + worldTranslation.x,
                          light.position.y * lightScale + worldTranslation.y,
                          light.position.z * lightScale + worldTranslation.z};
        light.attenuationRadius *= lightScale;
        if (lightPrimColorTint > 0.0f) {
            tintLight(light, rdpParams.primColor, lightPrimColorTint);
        }
        if (lightPrimAlphaAttenuation > 0.0f) {
            light.attenuationRadius *= 1.0f + (rdpParams.primColor[3] - 1.0f) * lightPrimAlphaAttenuation;
        }
        if (lightEnvColorTint > 0.0f) {
            tintLight(light, rdpParams.envColor, lightEnvColorTint);
        }
        if (lightEnvAlphaAttenuation > 0.0f) {
            light.attenuationRadius *= 1.0f + (rdpParams.envColor[3] - 1.0f) * lightEnvAlphaAttenuation;
        }
        frameLights.push_back(light);
    }
}

} // namespace Vesmer

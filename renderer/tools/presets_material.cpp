/*
 * Reads and writes material presets and places a light preset's lights in the frame for a draw
 * that uses the material. Two visitors list the keys, one for the nested "description" record and
 * one for the light settings beside it; reader, writer and file shape share them, which keeps
 * names and fallback values in step. The light settings read here are the ones attachLights later
 * applies to each light.
 */
#include <string>

#include <nlohmann/json.hpp>

#include "common/json_forms.h"
#include "tools/presets.h"

namespace Vesmer {

using nlohmann::json;

namespace {

// Multiplies both colours of the light by 1 + (colour - 1) x tint: a tint of 1
// multiplies by the colour itself.
void tintLight(LightDescription& light, const float* color, float tint) {
    // With a tint of 0.5, a colour component of 0.2 gives the factor 1 + (0.2 - 1) x 0.5 = 0.6; a
    // component of 1 leaves the light as it was at any tint.
    const Float3 factor{1.0f + (color[0] - 1.0f) * tint, 1.0f + (color[1] - 1.0f) * tint,
                        1.0f + (color[2] - 1.0f) * tint};
    for (Float3* c : {&light.diffuseColor, &light.specularColor}) {
        c->x *= factor.x;
        c->y *= factor.y;
        c->z *= factor.z;
    }
}

} // namespace

// Appends one adjusted light for each enabled entry. Only the entries' own switches are tested
// here, so whether the light preset as a whole is enabled is for the caller to decide.
void PresetMaterial::attachLights(const PresetLights& lights, const Float3& worldTranslation,
                                  const RDPParams& rdpParams, std::vector<LightDescription>& frameLights) const {
    for (const auto& [name, entry] : lights.lights) {
        if (!entry.enabled) {
            continue;
        }
        // Works on a copy: the scale, offset and tints belong to this one call and must not build
        // up in the preset.
        LightDescription light = entry.description;
        // Scales before translating, so lightScale stretches the offsets around the draw's origin
        // without moving that origin. With scale 2, an x of 3 and a translation of 10 end at 16.
        light.position = {light.position.x * lightScale + worldTranslation.x,
                          light.position.y * lightScale + worldTranslation.y,
                          light.position.z * lightScale + worldTranslation.z};
        light.attenuationRadius *= lightScale;
        if (lightPrimColorTint > 0.0f) {
            tintLight(light, rdpParams.primColor, lightPrimColorTint);
        }
        if (lightPrimAlphaAttenuation > 0.0f) {
            // Alpha blends the radius as tint blends colour: an alpha of 0.5 at a setting of 0.5
            // gives 0.75, so a radius of 100 becomes 75. The environment alpha below multiplies
            // the result again, so the two effects compound.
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

namespace {

// The material record's keys in record order with the values read for an absent
// key. Only the record's second member has no key: presets never set it.
template <typename Material, typename Visit>
void visitMaterialMembers(Material& m, Visit&& visit) {
    visit("rspLightDiffuseMix", m.rspLightDiffuseMix, 0.0f);
    visit("ignoreNormalFactor", m.ignoreNormalFactor, 0.0f);
    visit("uvDetailScale", m.uvDetailScale, 0.0f);
    visit("reflectionFactor", m.reflectionFactor, 0.0f);
    visit("reflectionFresnelFactor", m.reflectionFresnelFactor, 0.0f);
    visit("roughnessFactor", m.roughnessFactor, 0.0f);
    visit("refractionFactor", m.refractionFactor, 0.0f);
    visit("shadowCatcherFactor", m.shadowCatcherFactor, 0.0f);
    visit("specularColor", m.specularColor, Float3{1.0f, 1.0f, 1.0f});
    visit("specularExponent", m.specularExponent, 1.0f);
    visit("solidAlphaMultiplier", m.solidAlphaMultiplier, 1.0f);
    visit("shadowAlphaMultiplier", m.shadowAlphaMultiplier, 1.0f);
    visit("depthOrderBias", m.depthOrderBias, 0.0f);
    visit("depthDecalBias", m.depthDecalBias, 0.0f);
    visit("shadowRayBias", m.shadowRayBias, 0.0f);
    visit("selfLight", m.selfLight, Float3{});
    visit("lightGroupMaskBits", m.lightGroupMaskBits, 0u);
    visit("diffuseColorMix", m.diffuseColorMix, Float4{});
    visit("enabledAttributes", m.enabledAttributes, 0u);
}

// The light settings after the record, likewise.
template <typename Preset, typename Visit>
void visitLightSettings(Preset& p, Visit&& visit) {
    visit("lightPrimColorTint", p.lightPrimColorTint, 0.0f);
    visit("lightPrimAlphaAttenuation", p.lightPrimAlphaAttenuation, 0.0f);
    visit("lightEnvColorTint", p.lightEnvColorTint, 0.0f);
    visit("lightEnvAlphaAttenuation", p.lightEnvAlphaAttenuation, 0.0f);
    visit("lightScale", p.lightScale, 1.0f);
}

} // namespace

bool PresetMaterial::readJson(const json& object) {
    if (!PresetBase::readJson(object)) {
        return false;
    }
    const auto found = object.find("description");
    // A missing or non-object "description" rejects the preset by return value, not by exception,
    // so a library read goes on with the next one.
    if (found == object.end() || !found->is_object()) {
        return false;
    }
    // Starts from a default record, so the member the visitor leaves out holds no value from an
    // earlier read.
    description = DrawMaterial{};
    visitMaterialMembers(description, JsonMemberReader{*found});
    lightPresetName = object.value("lightPresetName", std::string());
    visitLightSettings(*this, JsonMemberReader{object});
    interpolationEnabled = object.value("interpolationEnabled", true);
    return true;
}

JsonShapePtr PresetMaterial::fileShape() {
    static const JsonShapePtr shape = [] {
        // "description", "lightPresetName" and "interpolationEnabled" are spelled out here, in
        // readJson and in writeJson; renaming one means changing all three places.
        JsonShapeMembers members = baseShapeMembers();
        JsonShapeMembers description;
        PresetMaterial material;
        visitMaterialMembers(material.description, JsonMemberShape{description});
        members.emplace_back("description", JsonShape::object(std::move(description)));
        members.emplace_back("lightPresetName", JsonShape::leaf());
        visitLightSettings(material, JsonMemberShape{members});
        members.emplace_back("interpolationEnabled", JsonShape::leaf());
        return JsonShape::object(std::move(members));
    }();
    return shape;
}

bool PresetMaterial::writeJson(json& object) const {
    if (!PresetBase::writeJson(object)) {
        return false;
    }
    json& written = object["description"] = json::object();
    visitMaterialMembers(description, JsonMemberWriter{written});
    object["lightPresetName"] = lightPresetName;
    // These go into the preset's own object, next to "description" and not inside it, where
    // readJson looks for them.
    visitLightSettings(*this, JsonMemberWriter{object});
    object["interpolationEnabled"] = interpolationEnabled;
    return true;
}

} // namespace Vesmer

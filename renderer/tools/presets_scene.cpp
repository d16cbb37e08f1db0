/*
 * Converts scene presets to and from JSON through a single visitor that pairs each key with its
 * member and fallback value. The reader, the writer and the file shape differ only in the visitor
 * object they pass, so a setting added to the list is picked up by all of them.
 */
#include <nlohmann/json.hpp>

#include "common/json_forms.h"
#include "tools/presets.h"

namespace Vesmer {

using nlohmann::json;

namespace {

// The scene members in file order with their keys and the values read for an
// absent key, shared by the reader and the writer.
template <typename Scene, typename Visit>
void visitSceneMembers(Scene& scene, Visit&& visit) {
    visit("estimateAmbientLight", scene.estimateAmbientLight, true);
    // Most settings fall back to zero or black; this intensity and the estimate switch above are
    // the exceptions.
    visit("ambientLightIntensity", scene.ambientLightIntensity, 0.03f);
    visit("ambientBaseColor", scene.ambientBaseColor, Float3{});
    visit("ambientNoGIColor", scene.ambientNoGIColor, Float3{});
    visit("eyeLightDiffuseColor", scene.eyeLightDiffuseColor, Float3{});
    visit("eyeLightSpecularColor", scene.eyeLightSpecularColor, Float3{});
    visit("giDiffuseStrength", scene.giDiffuseStrength, 0.0f);
    visit("giBackgroundStrength", scene.giBackgroundStrength, 0.0f);
    visit("tonemapExposure", scene.tonemapExposure, 0.0f);
    visit("tonemapWhite", scene.tonemapWhite, 0.0f);
    visit("tonemapBlack", scene.tonemapBlack, 0.0f);
    visit("minLuminance", scene.minLuminance, 0.0f);
    visit("luminanceRange", scene.luminanceRange, 0.0f);
    visit("lumaUpdateTime", scene.lumaUpdateTime, 0.0f);
}

} // namespace

bool PresetScene::readJson(const json& object) {
    if (!PresetBase::readJson(object)) {
        return false;
    }
    // Scene keys lie directly in the preset's object beside "name" and "enabled", so no setting
    // may take either of those names.
    visitSceneMembers(*this, JsonMemberReader{object});
    return true;
}

JsonShapePtr PresetScene::fileShape() {
    static const JsonShapePtr shape = [] {
        JsonShapeMembers members = baseShapeMembers();
        // A throwaway scene for the visitor to walk, needed only while the shape is first built.
        PresetScene scene;
        visitSceneMembers(scene, JsonMemberShape{members});
        return JsonShape::object(std::move(members));
    }();
    return shape;
}

bool PresetScene::writeJson(json& object) const {
    if (!PresetBase::writeJson(object)) {
        return false;
    }
    visitSceneMembers(*this, JsonMemberWriter{object});
    return true;
}

} // namespace Vesmer

/*
 * Lists the scene presets and edits the selected one. drawLibrary keeps the selection as a name,
 * and drawPresetEditor looks that name up on each draw and lets the widgets write straight into
 * the stored preset. It returns nothing, so callers are not told of an edit; only the toolbar's
 * changes are reported, by drawLibrary.
 */
#include <cfloat>

#include "tools/preset_editor_widgets.h"
#include "tools/tool_layout.h"

namespace Vesmer {

bool PresetSceneEditor::drawLibrary(PresetSceneLibrary& library) {
    // Toggling a scene preset or using its row buttons is not a change worth
    // telling: nothing holds a copy of a scene preset.
    presetui::drawSelectableList(*this, library, "##scenePresets");
    return drawLibraryControls(library, PresetScene());
}

float PresetSceneEditor::editorMinimumWidth() {
    return LabelRoom + toolLayout::valueWidth(3);
}

void PresetSceneEditor::drawPresetEditor(PresetSceneLibrary& library) {
    const auto found = library.presets.find(selectedPresetName);
    if (selectedPresetName.empty() || found == library.presets.end()) {
        return;
    }
    PresetScene& scene = found->second;
    presetui::pushId(found->first);
    // The bounds limit dragging; a number typed into the field is not clamped unless a flag asks
    // for it, and the flags here are 0.
    const auto drag = [](const char* label, float& value, float minimum, float maximum) {
        ImGui::DragFloat(label, &value, 0.01f, minimum, maximum, "%.3f", 0);
    };
    const auto drag3 = [](const char* label, Float3& value) {
        // The address of x stands for all three components, so x, y and z must lie next to each
        // other in Float3.
        ImGui::DragFloat3(label, &value.x, 0.01f, 0.0f, 100.0f, "%.3f", 0);
    };
    ImGui::Checkbox("Estimate Ambient", &scene.estimateAmbientLight);
    // Shows only the ambient inputs that go with the chosen mode. Those hidden keep their values
    // and return when the box is switched back.
    if (scene.estimateAmbientLight) {
        drag("Ambient Intensity", scene.ambientLightIntensity, 0.0f, FLT_MAX);
    } else {
        drag3("Ambient Base Color", scene.ambientBaseColor);
        drag3("Ambient No GI Color", scene.ambientNoGIColor);
    }
    drag3("Eye Light Diffuse Color", scene.eyeLightDiffuseColor);
    drag3("Eye Light Specular Color", scene.eyeLightSpecularColor);
    drag("GI Diffuse Strength", scene.giDiffuseStrength, 0.0f, 100.0f);
    drag("GI Background Strength", scene.giBackgroundStrength, 0.0f, 100.0f);
    drag("Exposure", scene.tonemapExposure, 0.0f, 20.0f);
    drag("White Point", scene.tonemapWhite, 0.0f, 10.0f);
    drag("Black Level", scene.tonemapBlack, 0.0f, 10.0f);
    drag("Eye Adaption Minimum", scene.minLuminance, -20.0f, 20.0f);
    drag("Eye Adaption Range", scene.luminanceRange, -20.0f, 20.0f);
    drag("Eye Adaption Update Time", scene.lumaUpdateTime, 0.0f, 4.0f);
    ImGui::PopID();
}

} // namespace Vesmer

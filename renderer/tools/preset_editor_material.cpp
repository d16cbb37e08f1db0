/*
 * Edits material presets from a table instead of a block of code per attribute. A row ties a label
 * and a bit of enabledAttributes to a control, its limits and a function that returns the member's
 * address. drawPresetEditor walks the rows, lets the user switch each bit, and passes the rows
 * that are on to drawAttributeValue, which casts the address to suit the control. The light preset
 * with its settings and the interpolation switch follow, and the result tells whether anything was
 * edited.
 */
#include <cfloat>
#include <cstdint>

#include "tools/preset_editor_widgets.h"
#include "tools/tool_layout.h"

namespace Vesmer {

namespace {

// The control decides how drawAttributeValue reads the member's untyped address, so it must agree
// with the member's real type. Float3 on a single float would read and write past it.
enum class Control : uint8_t { Float, Float3, Float4, Integer };

// One attribute line of the material editor. Bit 0x20000 (the RSP light mix) has
// none: only a file sets it.
struct AttributeLine {
    const char* label;
    uint32_t bit;
    Control control;
    // These three serve the float controls. Integer rows leave them at 0, since InputScalar gets
    // its steps elsewhere and has no bounds.
    float speed;
    float minimum;
    float maximum;
    // A function returning an untyped address lets members of different types share one table,
    // which a single pointer-to-member type could not do.
    void* (*member)(DrawMaterial&);
};

// Each member named in the table gets its own instance, so the member is fixed at compile time and
// the table can be constexpr.
template <auto Member>
void* memberOf(DrawMaterial& material) {
    return &(material.*Member);
}

// Rows appear on screen in this order. A label also serves as the row's id scope, so no two may be
// the same.
constexpr AttributeLine AttributeLines[] = {
    {"Ignore normal factor", DrawMaterial::IgnoreNormalFactor, Control::Float, 1.0f, 0.0f, 1.0f,
     memberOf<&DrawMaterial::ignoreNormalFactor>},
    {"UV detail scale", DrawMaterial::UVDetailScale, Control::Float, 0.01f, -50.0f, 50.0f,
     memberOf<&DrawMaterial::uvDetailScale>},
    {"Reflection factor", DrawMaterial::ReflectionFactor, Control::Float, 0.01f, 0.0f, 1.0f,
     memberOf<&DrawMaterial::reflectionFactor>},
    {"Reflection fresnel factor", DrawMaterial::ReflectionFresnelFactor, Control::Float, 0.01f, 0.0f, 1.0f,
     memberOf<&DrawMaterial::reflectionFresnelFactor>},
    {"Roughness factor", DrawMaterial::RoughnessFactor, Control::Float, 0.001f, 0.0f, 1.0f,
     memberOf<&DrawMaterial::roughnessFactor>},
    {"Refraction factor", DrawMaterial::RefractionFactor, Control::Float, 0.01f, 0.0f, 2.0f,
     memberOf<&DrawMaterial::refractionFactor>},
    {"Shadow catcher factor", DrawMaterial::ShadowCatcherFactor, Control::Float, 0.01f, 0.0f, 1.0f,
     memberOf<&DrawMaterial::shadowCatcherFactor>},
    {"Specular color", DrawMaterial::SpecularColor, Control::Float3, 0.01f, 0.0f, 100.0f,
     memberOf<&DrawMaterial::specularColor>},
    {"Specular exponent", DrawMaterial::SpecularExponent, Control::Float, 0.1f, 0.0f, 1000.0f,
     memberOf<&DrawMaterial::specularExponent>},
    {"Solid alpha multiplier", DrawMaterial::SolidAlphaMultiplier, Control::Float, 0.01f, 0.0f, 10.0f,
     memberOf<&DrawMaterial::solidAlphaMultiplier>},
    {"Shadow alpha multiplier", DrawMaterial::ShadowAlphaMultiplier, Control::Float, 0.01f, 0.0f, 10.0f,
     memberOf<&DrawMaterial::shadowAlphaMultiplier>},
    {"Depth order bias", DrawMaterial::DepthOrderBias, Control::Float, 0.01f, -10000.0f, 10000.0f,
     memberOf<&DrawMaterial::depthOrderBias>},
    {"Depth decal bias", DrawMaterial::DepthDecalBias, Control::Float, 0.01f, 0.0f, 1000.0f,
     memberOf<&DrawMaterial::depthDecalBias>},
    {"Shadow ray bias", DrawMaterial::ShadowRayBias, Control::Float, 1.0f, 0.0f, 1000.0f,
     memberOf<&DrawMaterial::shadowRayBias>},
    {"Self light", DrawMaterial::SelfLight, Control::Float3, 0.01f, 0.0f, 10.0f, memberOf<&DrawMaterial::selfLight>},
    {"Diffuse color mix", DrawMaterial::DiffuseColorMix, Control::Float4, 0.01f, 0.0f, 1.0f,
     memberOf<&DrawMaterial::diffuseColorMix>},
    {"Light group mask bits", DrawMaterial::LightGroupMaskBits, Control::Integer, 0.0f, 0.0f, 0.0f,
     memberOf<&DrawMaterial::lightGroupMaskBits>},
};

constexpr float ValueColumn = 230.0f;

bool drawAttributeValue(const AttributeLine& line, DrawMaterial& material) {
    void* value = line.member(material);
    switch (line.control) {
    case Control::Float:
        return ImGui::DragFloat("##value", static_cast<float*>(value), line.speed, line.minimum, line.maximum, "%.3f");
    case Control::Float3:
        return ImGui::DragFloat3("##value", static_cast<float*>(value), line.speed, line.minimum, line.maximum, "%.3f");
    case Control::Float4:
        return ImGui::DragFloat4("##value", static_cast<float*>(value), line.speed, line.minimum, line.maximum, "%.3f");
    case Control::Integer: {
        // The buttons step by 1, or by 100 while Ctrl is held.
        const uint32_t step = 1, fastStep = 100;
        return ImGui::InputScalar("##value", ImGuiDataType_U32, value, &step, &fastStep, "%u");
    }
    }
    // Every enumerator returns above, so this is reached only for a value outside the enumeration.
    return false;
}

// A drag of one light setting after its text, on one line.
bool lightSetting(const char* text, const char* id, float& value, float speed, float maximum) {
    ImGui::TextUnformatted(text);
    ImGui::SameLine(ValueColumn);
    // A tiny negative width stretches the field to the right edge of the window.
    ImGui::SetNextItemWidth(-FLT_MIN);
    return ImGui::DragFloat(id, &value, speed, 0.0f, maximum, "%.3f");
}

} // namespace

float PresetMaterialEditor::editorMinimumWidth() {
    // The widest value is a line's four.
    return ValueColumn + toolLayout::valueWidth(4);
}

bool PresetMaterialEditor::drawLibrary(PresetMaterialLibrary& library) {
    presetui::drawSelectableList(*this, library, "##materialPresets");
    // A preset added from the toolbar starts as a copy of this default one.
    return drawLibraryControls(library, PresetMaterial());
}

bool PresetMaterialEditor::drawPresetEditor(PresetMaterialLibrary& library, const PresetLightsLibrary& lightLibrary) {
    const auto found = library.presets.find(selectedPresetName);
    // An empty or outdated selection draws nothing and reports no change.
    if (selectedPresetName.empty() || found == library.presets.end()) {
        return false;
    }
    PresetMaterial& preset = found->second;
    bool changed = false;
    presetui::pushId(found->first);
    for (const AttributeLine& line : AttributeLines) {
        // The rows reuse the id "##value", so the label's scope keeps one row's drag from acting
        // on another.
        ImGui::PushID(line.label);
        // Flips this row's bit and leaves the others alone. The state is read back after it, so
        // the value field appears or goes in the same frame.
        changed |= ImGui::CheckboxFlags("", &preset.description.enabledAttributes, line.bit);
        const bool on = (preset.description.enabledAttributes & line.bit) != 0;
        ImGui::SameLine();
        presetui::switchLabel(line.label, on);
        if (on) {
            // The values start in one column, whatever the label's length.
            ImGui::SameLine(ValueColumn);
            ImGui::SetNextItemWidth(-FLT_MIN);
            // The |= form matters: with || the call would be skipped once changed is true, and the
            // remaining fields would vanish for that frame.
            changed |= drawAttributeValue(line, preset.description);
        }
        ImGui::PopID();
    }

    ImGui::NewLine();
    changed |= presetui::drawNameCombo("Light preset", preset.lightPresetName, lightLibrary);
    // The settings show only while a light preset is named. Clearing the name hides them but keeps
    // their values for the next choice.
    if (!preset.lightPresetName.empty()) {
        // The scale has no practical upper limit, while the tints and attenuations below stop at
        // 1.
        changed |= lightSetting("Light scale", "##lightScale", preset.lightScale, 0.5f, FLT_MAX);
        changed |= lightSetting("Light prim color tint", "##lightPrimColorTint", preset.lightPrimColorTint, 0.01f, 1.0f);
        changed |= lightSetting("Light prim alpha attenuation", "##lightPrimAlphaAttenuation",
                                preset.lightPrimAlphaAttenuation, 0.01f, 1.0f);
        changed |= lightSetting("Light env color tint", "##lightEnvColorTint", preset.lightEnvColorTint, 0.01f, 1.0f);
        changed |= lightSetting("Light env alpha attenuation", "##lightEnvAlphaAttenuation",
                                preset.lightEnvAlphaAttenuation, 0.01f, 1.0f);
    }
    ImGui::TextUnformatted("Interpolation");
    ImGui::SameLine();
    changed |= ImGui::Checkbox("##enabled", &preset.interpolationEnabled);
    ImGui::PopID();
    return changed;
}

} // namespace Vesmer

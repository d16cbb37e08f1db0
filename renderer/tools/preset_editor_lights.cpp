/*
 * Lists the light presets and edits one light, both through widgets and through shapes drawn in
 * the world overlay. drawLibrary lets a light be picked by its row or by a click on its marker,
 * and keeps the choice as a preset name and a light name. drawLightEditor looks both names up on
 * each draw, edits the description in place and adds the gizmo, cones and radius spheres. A click
 * on a marker sets skipGizmoOnce, which the next drawLightEditor that finds its light uses up.
 */
#include <cfloat>
#include <cmath>

#include "tools/preset_editor_widgets.h"
#include "tools/tool_layout.h"
#include "tools/world_overlay.h"

namespace Vesmer {

namespace {

Float3 add(const Float3& a, const Float3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

Float3 scale(const Float3& a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}

float length(const Float3& a) {
    return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
}

// A light's colour at full strength: its diffuse colour over its length. Black
// (or a colour too large to measure) stays black.
Float4 lightColor(const LightDescription& light) {
    const float l = length(light.diffuseColor);
    // The negated comparison also catches NaN, which l <= 0.0f would let through to the division.
    if (!(l > 0.0f) || !std::isfinite(l)) {
        return {0.0f, 0.0f, 0.0f, 1.0f};
    }
    // A diffuse colour of {3, 4, 0} has length 5 and gives {0.6, 0.8, 0}.
    const Float3 c = scale(light.diffuseColor, 1.0f / l);
    return {c.x, c.y, c.z, 1.0f};
}

// The radius of a light's marker: a hundredth of the viewport's height on screen.
float markerRadius(const WorldOverlay& world, const Float3& position) {
    // In a viewport 1080 high the radius is 10.8 pixels. The conversion takes the position, so a
    // marker is sized for where it stands.
    return world.pixelsToWorldSize(position, world.viewportHeight() / 100.0f);
}

// A light of "New##light": 150 units ahead of the view, pointing down.
LightDescription newLight(const WorldOverlay& world) {
    LightDescription light;
    // The factor is negative because ahead of the view is the opposite of viewDirection here.
    light.position = add(world.viewOrigin(), scale(world.viewDirection(), -150.0f));
    light.direction = {0.0f, -1.0f, 0.0f};
    light.pointRadius = 15.0f;
    return light;
}

} // namespace

// Draws a cone as 20 circles, from a point at the position outwards. The cosine is expected to be
// negative: -0.5 gives acos(0.5), 60 degrees, so with a unit direction the radius grows by about
// 0.26 per 0.15 of distance, and the last circle has radius 4.94 at 2.85. Both spacing and radius
// scale with the direction's length, which keeps the angle right for directions that are not unit
// length.
void drawSpotCone(WorldOverlay& world, const Float3& position, const Float3& direction, float cosine) {
    const float step = length(direction) * std::tan(std::acos(-cosine)) * 0.15f;
    for (int i = 0; i < 20; ++i) {
        const float f = static_cast<float>(i);
        world.drawCircle(add(position, scale(direction, 0.15f * f)), direction, step * f);
    }
}

void PresetLightsEditor::drawLibrary(PresetLightsLibrary& library, WorldOverlay& world) {
    // Needs the matching pop after the list, so no path in between may return early.
    world.pushEnableSorting(true);
    ImGui::BeginChild("##lightPresets", ImVec2(0.0f, -64.0f), false, 0);
    for (auto& [presetName, preset] : library.presets) {
        presetui::pushId(presetName);
        ImGui::Checkbox("##enabled", &preset.enabled);
        ImGui::SameLine();
        // Allowing overlap lets the row buttons, drawn on top of the header, receive their clicks.
        const bool open = ImGui::CollapsingHeader(presetName.c_str(), ImGuiTreeNodeFlags_AllowItemOverlap);
        // Safe to call inside the loop over presets: a confirmed deletion is only noted in
        // presetToDelete and is carried out by drawLibraryControls after the loop.
        drawPresetButtons(library, presetName);
        if (open) {
            ImGui::Indent();
            const OverlayRay ray = world.cursorRay();
            for (auto& [lightName, entry] : preset.lights) {
                const Float3& position = entry.description.position;
                world.setColor(lightColor(entry.description));
                const float radius = markerRadius(world, position);
                // The test uses the same sphere that is drawn, so what can be clicked is what is
                // seen. The marker under the pointer is opaque and the others are half
                // transparent.
                if (intersects(ray, {position, radius})) {
                    world.setAlpha(1.0f);
                    // Whatever window the pointer is over.
                    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
                        selectedPresetName = presetName;
                        selectedLightName = lightName;
                        // Keeps this click from also reaching the translation gizmo, which would
                        // appear right under the pointer.
                        skipGizmoOnce = true;
                    }
                } else {
                    world.setAlpha(0.5f);
                }
                world.drawSphereFilled(position, radius);
                world.setAlpha(1.0f);

                presetui::pushId(lightName);
                ImGui::Checkbox("##enabled", &entry.enabled);
                ImGui::SameLine();
                // Both names are compared, since lights in different presets may share a name.
                const bool selected = selectedPresetName == presetName && selectedLightName == lightName;
                if (ImGui::Selectable(lightName.c_str(), selected, ImGuiSelectableFlags_AllowDoubleClick)) {
                    selectedPresetName = presetName;
                    selectedLightName = lightName;
                }
                ImGui::PopID();
            }

            if (ImGui::Button("New##light")) {
                const std::string name = makeUniqueName(preset.lights, "point_00");
                preset.lights[name] = LightEntry{newLight(world), true};
                selectedPresetName = presetName;
                selectedLightName = name;
            }
            // The selected light may belong to another preset. While this is false the two buttons
            // are disabled and cannot be pressed, which guarantees that the at call below finds
            // its light.
            const bool lightSelected = selectedPresetName == presetName && preset.lights.contains(selectedLightName);
            ImGui::BeginDisabled(!lightSelected);
            ImGui::SameLine();
            if (ImGui::Button("Duplicate##light")) {
                const std::string name = makeUniqueName(preset.lights, selectedLightName);
                // The source is copied before operator[] adds the new entry, so it is not read
                // while the container changes.
                const LightEntry copy = preset.lights.at(selectedLightName);
                preset.lights[name] = copy;
                selectedLightName = name;
            }
            ImGui::SameLine();
            if (ImGui::Button("Delete##light")) {
                preset.lights.erase(selectedLightName);
                // With both names empty drawLightEditor returns at once rather than look for the
                // deleted light.
                selectedLightName.clear();
                selectedPresetName.clear();
            }
            ImGui::EndDisabled();
            ImGui::Unindent();
        }
        ImGui::PopID();
    }
    ImGui::EndChild();
    world.popEnableSorting();
    // What the toolbar reports is of no concern: frame submission looks the light
    // presets up by name every frame.
    drawLibraryControls(library, PresetLights());
}

float PresetLightsEditor::editorMinimumWidth() {
    return LabelRoom + toolLayout::valueWidth(3);
}

void PresetLightsEditor::drawLightEditor(PresetLightsLibrary& library, WorldOverlay& world) {
    if (selectedPresetName.empty() || selectedLightName.empty()) {
        return;
    }
    const auto preset = library.presets.find(selectedPresetName);
    if (preset == library.presets.end()) {
        return;
    }
    auto& lights = preset->second.lights;
    const auto found = lights.find(selectedLightName);
    if (found == lights.end()) {
        return;
    }
    // Taken before the name can change below; the node keeps its place in memory
    // when it moves to a new name.
    const std::string scope = selectedPresetName + "_" + selectedLightName;
    // A reference into the library, so the widgets and the gizmo below write straight to the
    // stored light.
    LightDescription& light = found->second.description;

    // The field is filled from the name every frame and a rename taken only when
    // the user edited it: a name longer than the field shows cut, and showing it
    // must not rename the light.
    char name[256];
    presetui::copyToField(name, selectedLightName);
    // InputText reports each edit, so an accepted rename follows the typing. An empty or taken
    // name leaves the light under its old one.
    if (ImGui::InputText("Name", name, sizeof(name)) && selectedLightName != name) {
        const std::string newName(name);
        if (lights.contains(newName)) {
            ImGui::TextUnformatted("That name is already being used.");
        } else if (newName.empty()) {
            ImGui::TextUnformatted("Please enter a valid name.");
        } else {
            auto node = lights.extract(selectedLightName);
            node.key() = newName;
            lights.insert(std::move(node));
            selectedLightName = newName;
        }
    }

    presetui::pushId(scope);
    // Equal lower and upper bounds mean no limit to Dear ImGui, so positions, directions and
    // colours may go negative or grow freely.
    ImGui::DragFloat3("Position", &light.position.x, 1.0f, 0.0f, 0.0f, "%.3f");
    ImGui::DragFloat3("Direction", &light.direction.x, 1.0f, 0.0f, 0.0f, "%.3f");
    ImGui::DragFloat3("Diffuse color", &light.diffuseColor.x, 0.01f, 0.0f, 0.0f, "%.3f");
    ImGui::DragFloat("Attenuation radius", &light.attenuationRadius, 1.0f, 0.0f, FLT_MAX, "%.3f");
    ImGui::DragFloat("Point radius", &light.pointRadius, 1.0f, 0.0f, FLT_MAX, "%.3f");
    ImGui::DragFloat("Spot maximum cosine", &light.spotMaxCosine, 0.005f, -1.0f, 1.0f, "%.3f");
    ImGui::DragFloat("Spot falloff cosine", &light.spotFalloffCosine, 0.005f, -1.0f, light.spotMaxCosine, "%.3f");
    ImGui::DragFloat3("Specular color", &light.specularColor.x, 0.01f, 0.0f, 0.0f, "%.3f");
    ImGui::DragFloat("Shadow offset", &light.shadowOffset, 1.0f, 0.0f, FLT_MAX, "%.3f");
    ImGui::DragFloat("Attenuation exponent", &light.attenuationExponent, 0.01f, 0.0f, 256.0f, "%.3f");
    ImGui::DragFloat("Flicker intensity", &light.flickerIntensity, 0.01f, 0.0f, 1.0f, "%.3f");
    const uint32_t step = 1, fastStep = 100;
    ImGui::InputScalar("Group bits", ImGuiDataType_U32, &light.groupBits, &step, &fastStep, "%u");
    // Keeps the falloff cosine at or below the maximum. The drag's own bound acts only while that
    // field is edited: lowering the maximum from 0.5 to 0.2 with a falloff of 0.4 has to pull the
    // falloff down to 0.2 here.
    light.spotFalloffCosine = std::min(light.spotMaxCosine, light.spotFalloffCosine);

    if (skipGizmoOnce) {
        // The click that picked the light is not also the gizmo's.
        skipGizmoOnce = false;
    } else {
        world.setAlpha(1.0f);
        world.gizmoTranslation(WorldOverlay::makeId("GizmoPosition"), light.position);
        if (light.spotFalloffCosine < 1.0f || light.spotMaxCosine < 1.0f) {
            const Float3 end = add(light.position, light.direction);
            world.drawLine(light.position, end, 5.0f, {0.6f, 0.75f, 0.9f, 1.0f});
            world.setColor({0.9f, 0.75f, 0.6f, 1.0f});
            world.drawSphereFilled(end, markerRadius(world, end));
            // Cones are drawn for negative cosines only. With a positive one drawSpotCone would
            // get an angle beyond 90 degrees, whose tangent and so the radii are negative.
            if (light.spotMaxCosine < 0.0f) {
                world.setColor({1.0f, 0.6f, 0.6f, 1.0f});
                drawSpotCone(world, light.position, light.direction, light.spotMaxCosine);
            }
            if (light.spotFalloffCosine < 0.0f) {
                world.setColor({0.6f, 1.0f, 0.6f, 1.0f});
                drawSpotCone(world, light.position, light.direction, light.spotFalloffCosine);
            }
        }
    }

    // Replaces the cone and marker colours set above. The three wire spheres share the light's
    // colour and differ in alpha, with the shadow offset the faintest.
    world.setColor(lightColor(light));
    world.drawSphere(light.position, light.attenuationRadius, 64);
    world.setAlpha(0.75f);
    world.drawSphere(light.position, light.pointRadius, 64);
    world.setAlpha(0.5f);
    world.drawSphere(light.position, light.shadowOffset, 64);
    ImGui::PopID();
}

} // namespace Vesmer

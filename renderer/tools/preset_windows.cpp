#include "tools/preset_editor_widgets.h"
#include "tools/world_overlay.h"

namespace Vesmer {

namespace {

// Places the windows in a grid of two columns the first time they are shown; the
// settings file keeps them where the user moves them.
void placeWindow(int slot) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 size(760.0f, 480.0f);
    const float gap = 20.0f;
    const ImVec2 position(viewport->WorkPos.x + gap + static_cast<float>(slot % 2) * (size.x + gap),
                          viewport->WorkPos.y + gap + static_cast<float>(slot / 2) * (size.y + gap));
    ImGui::SetNextWindowPos(position, ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(size, ImGuiCond_FirstUseEver);
}

// The list with its toolbar on the left, the selected preset's editor on the right.
template <typename DrawList, typename DrawEditor>
void drawListAndEditor(DrawList&& drawList, DrawEditor&& drawEditor) {
    ImGui::BeginChild("##list", ImVec2(ImGui::GetContentRegionAvail().x * 0.4f, 0.0f), false, 0);
    drawList();
    ImGui::EndChild();
    ImGui::SameLine();
    ImGui::BeginChild("##editor", ImVec2(0.0f, 0.0f), false, 0);
    // Room on the right for the longest label.
    ImGui::PushItemWidth(-190.0f);
    drawEditor();
    ImGui::PopItemWidth();
    ImGui::EndChild();
}

} // namespace

void drawPresetWindows(PresetLibraries& libraries, PresetEditors& editors, WorldOverlay& world) {
    placeWindow(0);
    if (ImGui::Begin("Scene presets")) {
        drawListAndEditor([&] { editors.scenes.drawLibrary(libraries.scenes); },
                          [&] { editors.scenes.drawPresetEditor(libraries.scenes); });
    }
    ImGui::End();

    placeWindow(1);
    if (ImGui::Begin(editors.drawCalls.windowTitle)) {
        drawListAndEditor([&] { editors.drawCalls.drawLibrary(libraries.drawCalls); },
                          [&] { editors.drawCalls.drawPresetEditor(libraries.drawCalls, libraries.materials); });
    }
    ImGui::End();

    placeWindow(2);
    if (ImGui::Begin("Material presets")) {
        PresetMaterialEditor& editor = editors.materials;
        drawListAndEditor(
            [&] {
                // A material created, renamed, deleted or loaded changes what the
                // draw-call presets' names stand for.
                if (editor.drawLibrary(libraries.materials)) {
                    libraries.drawCalls.clearMatches();
                }
            },
            [&] {
                if (editor.drawPresetEditor(libraries.materials, libraries.lights)) {
                    const auto edited = libraries.materials.presets.find(editor.selectedPresetName);
                    if (edited != libraries.materials.presets.end()) {
                        libraries.drawCalls.updateMaterial(edited->first, edited->second);
                    }
                }
            });
    }
    ImGui::End();

    placeWindow(3);
    if (ImGui::Begin("Light presets")) {
        drawListAndEditor([&] { editors.lights.drawLibrary(libraries.lights, world); },
                          [&] { editors.lights.drawLightEditor(libraries.lights, world); });
    }
    ImGui::End();
}

} // namespace Vesmer

#include <algorithm>

#include "tools/preset_editor_widgets.h"
#include "tools/tool_layout.h"
#include "tools/world_overlay.h"

namespace Vesmer {

namespace {

// The list's toolbar keeps this much of the list's height (the list's rows scroll
// above it); the list and the editor each show at least three rows.
constexpr float ToolbarRoom = 64.0f;
constexpr float MinimumRows = 3.0f;
// A preset's name keeps at least this many characters' room before its row's buttons.
constexpr const char* NameRoom = "MMMMMMMMMMMM";

// The narrowest list: the toolbar on one line, a light's buttons on one line under
// its indented header, and a row's name before its buttons (which stand the width
// the row buttons keep from the right edge).
float listMinimumWidth() {
    using namespace toolLayout;
    const ImGuiStyle& style = ImGui::GetStyle();
    const float toolbar = buttonWidth("New preset") + buttonWidth("Load library") + buttonWidth("Save library") +
                          2.0f * style.ItemSpacing.x;
    const float lightButtons = style.IndentSpacing + buttonWidth("New##light") + buttonWidth("Duplicate##light") +
                               buttonWidth("Delete##light") + 2.0f * style.ItemSpacing.x;
    const float row = ImGui::GetFrameHeight() + style.ItemSpacing.x + labelWidth(NameRoom) + style.ItemSpacing.x +
                      PresetLibraryEditor::RowButtonsRoom;
    return std::max({toolbar, lightButtons, row}) + style.ScrollbarSize;
}

float rowHeight() {
    return ImGui::GetFrameHeightWithSpacing();
}

// A window of the list above the editor, sized to them: as wide as the wider of
// the two needs, and high enough for a few rows of each.
float windowWidth(float editorMinimumWidth) {
    const ImGuiStyle& style = ImGui::GetStyle();
    return std::max(listMinimumWidth(), editorMinimumWidth + style.ScrollbarSize) + 2.0f * style.WindowPadding.x;
}

// The windows are placed in two columns the first time they are shown, at first
// as high as two windows above each other fit the display (up to 480 pixels); the
// settings file keeps them where the user moves them.
void placeWindow(int slot, float width, float leftColumnWidth) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const float gap = 20.0f;
    const float minimumHeight = ImGui::GetFrameHeight() + 2.0f * style.WindowPadding.y + ToolbarRoom +
                                2.0f * MinimumRows * rowHeight() + style.ItemSpacing.y;
    const float height = std::max(minimumHeight, std::min(480.0f, (viewport->WorkSize.y - 3.0f * gap) / 2.0f));
    const ImVec2 position(viewport->WorkPos.x + gap + static_cast<float>(slot % 2) * (leftColumnWidth + gap),
                          viewport->WorkPos.y + gap + static_cast<float>(slot / 2) * (height + gap));
    toolLayout::sizeNextToolWindow(ImVec2(width, minimumHeight), position, ImVec2(width, height));
}

// The list with its toolbar above, the selected preset's editor below; each
// scrolls on its own.
template <typename DrawList, typename DrawEditor>
void drawListAndEditor(DrawList&& drawList, DrawEditor&& drawEditor) {
    const float available = ImGui::GetContentRegionAvail().y;
    const float listHeight = std::max(available * 0.4f, ToolbarRoom + MinimumRows * rowHeight());
    ImGui::BeginChild("##list", ImVec2(0.0f, listHeight), false, 0);
    drawList();
    ImGui::EndChild();
    ImGui::BeginChild("##editor", ImVec2(0.0f, 0.0f), false, 0);
    ImGui::PushItemWidth(-PresetLibraryEditor::LabelRoom);
    drawEditor();
    ImGui::PopItemWidth();
    ImGui::EndChild();
}

} // namespace

void drawPresetWindows(PresetLibraries& libraries, PresetEditors& editors, WorldOverlay& world) {
    const float widths[4] = {windowWidth(PresetSceneEditor::editorMinimumWidth()),
                             windowWidth(PresetDrawCallEditor::editorMinimumWidth()),
                             windowWidth(PresetMaterialEditor::editorMinimumWidth()),
                             windowWidth(PresetLightsEditor::editorMinimumWidth())};
    const float leftColumn = std::max(widths[0], widths[2]);

    placeWindow(0, widths[0], leftColumn);
    if (ImGui::Begin("Scene presets")) {
        drawListAndEditor([&] { editors.scenes.drawLibrary(libraries.scenes); },
                          [&] { editors.scenes.drawPresetEditor(libraries.scenes); });
    }
    ImGui::End();

    placeWindow(1, widths[1], leftColumn);
    if (ImGui::Begin(editors.drawCalls.windowTitle)) {
        drawListAndEditor([&] { editors.drawCalls.drawLibrary(libraries.drawCalls); },
                          [&] { editors.drawCalls.drawPresetEditor(libraries.drawCalls, libraries.materials); });
    }
    ImGui::End();

    placeWindow(2, widths[2], leftColumn);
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

    placeWindow(3, widths[3], leftColumn);
    if (ImGui::Begin("Light presets")) {
        drawListAndEditor([&] { editors.lights.drawLibrary(libraries.lights, world); },
                          [&] { editors.lights.drawLightEditor(libraries.lights, world); });
    }
    ImGui::End();
}

} // namespace Vesmer

/*
 * Edits the presets that match draw calls by key. createFromDrawCall stores a key in
 * newPresetTemplate and raises openNewPresetPopup; the next drawLibrary opens the popup, and its
 * toolbar adds the template under the name the user types. drawPresetEditor then works in place on
 * the selected preset: its mask bits, key values and material name, with links to presets that
 * have an equal key. After a change both drawing methods call library.clearMatches.
 */
#include <algorithm>
#include <cstdint>

#include "tools/preset_editor_widgets.h"
#include "tools/tool_layout.h"

namespace Vesmer {

namespace {

// A drag of one key value: speed 1, no bounds, the type's decimal display. The
// words of a line share it two by two from the column after the longest label.
constexpr float ValueColumn = 140.0f;
constexpr float WordWidth = 110.0f;

bool dragValue(const char* label, uint32_t& value) {
    ImGui::SetNextItemWidth(WordWidth);
    return ImGui::DragScalar(label, ImGuiDataType_U32, &value, 1.0f);
}

// No width is set here, unlike the 32-bit form, so a hash takes Dear ImGui's current item width.
bool dragValue(const char* label, uint64_t& value) {
    return ImGui::DragScalar(label, ImGuiDataType_U64, &value, 1.0f);
}

} // namespace

float PresetDrawCallEditor::editorMinimumWidth() {
    const ImGuiStyle& style = ImGui::GetStyle();
    // A line of two words; an indented 64-bit hash of twenty digits before its label.
    const float words = ValueColumn + 2.0f * WordWidth + style.ItemSpacing.x;
    // The text is 2^64 - 1, the largest uint64_t, so no hash in decimal has more digits; the frame
    // pads it on both sides.
    const float hashField = ImGui::CalcTextSize("18446744073709551615").x + 2.0f * style.FramePadding.x;
    const float hash = style.IndentSpacing + hashField + LabelRoom;
    return std::max(words, hash);
}

void PresetDrawCallEditor::createFromDrawCall(const DrawCallKey& key) {
    newPresetTemplate.key = key;
    newPresetTemplate.mask.otherModeL = 0xFFFFFFFFu;
    newPresetTemplate.mask.otherModeH = 0xFFFFFFFFu;
    newPresetTemplate.mask.geometryMode = 0xFFFFFFFFu;
    // With all bits set, the new preset starts with its four tests switched on.
    newPresetTemplate.mask.attribute = ~uint64_t{0};
    // Only a flag is raised, because OpenPopup has to run inside the window and id scope that
    // later begins the popup. drawLibrary does that.
    openNewPresetPopup = true;
    // The window calls need a current Dear ImGui context. Without one the key and the flag are
    // still kept for the next drawLibrary.
    if (ImGui::GetCurrentContext() != nullptr) {
        ImGui::SetWindowCollapsed(windowTitle, false);
        ImGui::SetWindowFocus(windowTitle);
    }
}

bool PresetDrawCallEditor::drawLibrary(PresetDrawCallLibrary& library) {
    const bool rowChanged = presetui::drawSelectableList(*this, library, "##drawCallPresets", &scrollToSelected);
    if (openNewPresetPopup) {
        // Creates rather than renames.
        ImGui::OpenPopup(newPresetPopupId);
        selectedPresetName.clear();
        newPresetName[0] = '\0';
        openNewPresetPopup = false;
    }
    // Runs after the popup was opened above, so the popup appears in the same frame. It also
    // carries out a deletion that a row button only recorded while the list was being walked.
    const bool controlsChanged = drawLibraryControls(library, newPresetTemplate);
    if (controlsChanged) {
        // Once the toolbar reports a change the captured key is dropped, so a preset made
        // afterwards does not inherit it.
        newPresetTemplate.key = DrawCallKey{};
    }
    if (controlsChanged || rowChanged) {
        library.clearMatches();
    }
    return controlsChanged || rowChanged;
}

void PresetDrawCallEditor::drawPresetEditor(PresetDrawCallLibrary& library, const PresetMaterialLibrary& materialLibrary) {
    // The selection is just a name and may no longer be in the library, so it is looked up again
    // on each draw.
    const auto found = library.presets.find(selectedPresetName);
    if (selectedPresetName.empty() || found == library.presets.end()) {
        return;
    }
    // Choosing a duplicate changes the selection while this draws.
    const std::string name = found->first;
    PresetDrawCall& preset = found->second;
    DrawCallKey& key = preset.key;
    bool changed = false;
    presetui::pushId(name);

    struct Test {
        const char* label;
        uint64_t bit;
    };
    // The branches below treat the last row as the plain else, so a row added here needs a branch
    // of its own or it would show the geometry mode field.
    static constexpr Test tests[] = {{"Texture hashes", DrawCallMask::Texture},
                                     {"Combine", DrawCallMask::Combine},
                                     {"Other mode", DrawCallMask::OtherMode},
                                     {"Geometry mode", DrawCallMask::GeometryMode}};
    for (const Test& test : tests) {
        ImGui::PushID(test.label);
        bool on = (preset.mask.attribute & test.bit) != 0;
        if (ImGui::Checkbox("##Checkbox", &on)) {
            // Touches this test's bit alone. Switching a test off hides its key values but does
            // not clear them.
            preset.mask.attribute = on ? preset.mask.attribute | test.bit : preset.mask.attribute & ~test.bit;
            changed = true;
        }
        ImGui::SameLine();
        presetui::switchLabel(test.label, on);
        if (on) {
            if (test.bit == DrawCallMask::Texture) {
                // Only the first two hashes are shown; the others keep their values.
                ImGui::Indent();
                for (int i = 0; i < 2; ++i) {
                    // Both fields are labelled "Hash", so the index keeps their ids apart.
                    ImGui::PushID(i);
                    changed |= dragValue("Hash", key.tmemHashes[i]);
                    ImGui::PopID();
                }
                ImGui::Unindent();
            } else if (test.bit == DrawCallMask::Combine) {
                ImGui::SameLine(ValueColumn);
                changed |= dragValue("##colorCombinerL", key.combineL);
                ImGui::SameLine();
                changed |= dragValue("##colorCombinerH", key.combineH);
            } else if (test.bit == DrawCallMask::OtherMode) {
                ImGui::SameLine(ValueColumn);
                changed |= dragValue("##otherModeL", key.otherModeL);
                ImGui::SameLine();
                changed |= dragValue("##otherModeH", key.otherModeH);
            } else {
                ImGui::SameLine(ValueColumn);
                changed |= dragValue("##geometryMode", key.geometryMode);
            }
        }
        ImGui::PopID();
    }

    changed |= presetui::drawNameCombo("Material preset", preset.materialPresetName, materialLibrary);

    bool listed = false;
    for (const auto& [other, candidate] : library.presets) {
        // Keys are compared whole, without regard to which tests the mask has switched on.
        if (other == name || !(candidate.key == key)) {
            continue;
        }
        if (!listed) {
            ImGui::Separator();
            ImGui::TextUnformatted("Duplicate calls:");
            ImGui::Indent();
            listed = true;
        }
        if (ImGui::Selectable(other.c_str())) {
            selectedPresetName = other;
            // The list in drawLibrary reads this flag on its next draw and scrolls the newly
            // selected row to the top.
            scrollToSelected = true;
            // Leaving at once is enough, as the new selection gets its own list next frame. The
            // Unindent after the loop still runs, because listed is already true.
            break;
        }
    }
    if (listed) {
        ImGui::Unindent();
    }

    if (changed) {
        library.clearMatches();
    }
    ImGui::PopID();
}

} // namespace Vesmer

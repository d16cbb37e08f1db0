// The parts every preset library editor shares: the list rows, the row buttons,
// the toolbar and the popups. Only the editors' sources include this (it brings
// Dear ImGui in).
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/native_dialogs.h"
#include "tools/preset_editors.h"

namespace Vesmer {

namespace presetui {

// The one filter of the library file dialogs.
inline const std::vector<NativeDialogs::Filter>& libraryFilters() {
    static const std::vector<NativeDialogs::Filter> filters{{"JSON", "json"}};
    return filters;
}

// A name as an identifier scope, whatever bytes it holds.
inline void pushId(const std::string& name) {
    ImGui::PushID(name.data(), name.data() + name.size());
}

// Copies at most size - 1 bytes of text into a text field's buffer, terminated.
template <size_t Size>
void copyToField(char (&field)[Size], const std::string& text) {
    const size_t count = std::min(text.size(), Size - 1);
    std::memcpy(field, text.data(), count);
    field[count] = '\0';
}

// The list of a library: per preset, under its name's scope, its enabled box,
// its name as a selectable (the selected one highlighted; choosing one selects
// it) and the row buttons. With scrollToSelected set, the selected row is
// scrolled to the top and the flag cleared. True when a row's enabled box
// changed or its buttons reported a change.
template <typename Library>
bool drawSelectableList(PresetLibraryEditor& editor, Library& library, const char* listId,
                        bool* scrollToSelected = nullptr) {
    bool rowChanged = false;
    ImGui::BeginChild(listId, ImVec2(0.0f, -64.0f), false, 0);
    for (auto& [name, preset] : library.presets) {
        pushId(name);
        rowChanged |= ImGui::Checkbox("##enabled", &preset.enabled);
        ImGui::SameLine();
        if (ImGui::Selectable(name.c_str(), name == editor.selectedPresetName, ImGuiSelectableFlags_AllowItemOverlap)) {
            editor.selectedPresetName = name;
        }
        if (scrollToSelected != nullptr && *scrollToSelected && name == editor.selectedPresetName) {
            ImGui::SetScrollHereY(0.0f);
            *scrollToSelected = false;
        }
        rowChanged |= editor.drawPresetButtons(library, name);
        ImGui::PopID();
    }
    ImGui::EndChild();
    return rowChanged;
}

// A line's label: the normal text colour when its switch is on, else the
// disabled one.
inline void switchLabel(const char* label, bool on) {
    if (on) {
        ImGui::TextUnformatted(label);
    } else {
        ImGui::TextDisabled("%s", label);
    }
}

// A combo of the names of a library after a "Clear" entry; true when the choice
// changed name.
template <typename Library>
bool drawNameCombo(const char* label, std::string& name, const Library& library) {
    bool changed = false;
    if (ImGui::BeginCombo(label, name.c_str())) {
        if (ImGui::Selectable("Clear")) {
            name.clear();
            changed = true;
        }
        for (const auto& [entry, preset] : library.presets) {
            const bool selected = !name.empty() && entry == name;
            pushId(entry);
            if (ImGui::Selectable(entry.c_str(), selected)) {
                name = entry;
                changed = true;
            }
            ImGui::PopID();
            if (selected) {
                ImGui::SetItemDefaultFocus();
            }
        }
        ImGui::EndCombo();
    }
    return changed;
}

} // namespace presetui

template <typename Library>
bool PresetLibraryEditor::drawPresetButtons(Library& library, const std::string& name) {
    (void)library;
    bool changed = false;
    ImGui::SameLine(ImGui::GetWindowWidth() - RowButtonsRoom);
    if (ImGui::Button("Rename##preset")) {
        renamePresetRequested = true;
        selectedPresetName = name;
        presetui::copyToField(newPresetName, name);
        changed = true;
    }
    ImGui::SameLine();
    if (ImGui::Button("Delete##preset")) {
        ImGui::OpenPopup(deletePopupId);
    }
    if (ImGui::BeginPopupModal(deletePopupId, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::TextUnformatted("Are you sure you want to delete this preset?");
        if (ImGui::Button("OK##deletePopup")) {
            ImGui::CloseCurrentPopup();
            presetToDelete = name;
            changed = true;
        }
        ImGui::SameLine();
        if (ImGui::Button("Cancel##deletePopup")) {
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    return changed;
}

template <typename Library>
bool PresetLibraryEditor::drawLibraryControls(Library& library, const typename Library::Preset& presetTemplate) {
    bool changed = false;
    if (!presetToDelete.empty()) {
        library.presets.erase(presetToDelete);
        if (presetToDelete == selectedPresetName) {
            selectedPresetName.clear();
        }
        presetToDelete.clear();
        changed = true;
    }

    ImGui::NewLine();
    if (ImGui::Button("New preset")) {
        ImGui::OpenPopup(newPresetPopupId);
        selectedPresetName.clear();
        newPresetName[0] = '\0';
    }
    ImGui::SameLine();
    const bool load = ImGui::Button("Load library");
    ImGui::SameLine();
    const bool save = ImGui::Button("Save library");
    if (renamePresetRequested) {
        ImGui::OpenPopup(newPresetPopupId);
        renamePresetRequested = false;
    }

    if (load) {
        libraryPath = NativeDialogs::openFile(presetui::libraryFilters());
        if (!libraryPath.empty()) {
            // The held presets go only once the whole file has been read.
            PresetLibrary<typename Library::Preset> loaded;
            if (loaded.load(libraryPath)) {
                library.presets = std::move(loaded.presets);
                changed = true;
            }
        }
    }
    if (save) {
        libraryPath = NativeDialogs::saveFile(presetui::libraryFilters());
        if (!libraryPath.empty()) {
            library.save(libraryPath);
            changed = true;
        }
    }

    if (ImGui::BeginPopupModal(newPresetPopupId, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::InputText("##newPresetName", newPresetName, sizeof(newPresetName));
        const std::string name(newPresetName);
        const bool valid = !name.empty();
        const bool inUse = name != selectedPresetName && library.presets.contains(name);
        ImGui::BeginDisabled(!valid || inUse);
        if (ImGui::Button("OK")) {
            if (selectedPresetName.empty()) {
                library.presets.emplace(name, presetTemplate);
                changed = true;
            } else if (name != selectedPresetName) {
                auto node = library.presets.extract(selectedPresetName);
                if (!node.empty()) {
                    node.key() = name;
                    library.presets.insert(std::move(node));
                }
                selectedPresetName = name;
                changed = true;
            }
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndDisabled();
        ImGui::SameLine();
        if (ImGui::Button("Cancel")) {
            ImGui::CloseCurrentPopup();
        }
        if (!valid) {
            ImGui::TextUnformatted("Please enter a valid name.");
        } else if (inUse) {
            ImGui::TextUnformatted("That name is already being used.");
        }
        ImGui::EndPopup();
    }
    return changed;
}

} // namespace Vesmer

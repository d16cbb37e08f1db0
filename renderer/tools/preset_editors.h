#pragma once

#include <filesystem>
#include <string>

#include "tools/presets.h"

namespace Vesmer {

class WorldOverlay;

// The editors of the preset libraries, drawn with Dear ImGui into the window
// current when they are called, inside a Dear ImGui frame, on the thread that
// submits the renderer's frames (which also applies the presets, so an edit
// takes effect on the frame being submitted). Files are chosen through the
// native dialogs.

// The state every library's editor shares: the selection, its popups and the
// last file chosen. The list of one library is drawn in a child region with a
// checkbox, the name and the rename and delete buttons per preset, then the
// toolbar ("New preset", "Load library", "Save library") and the name popup.
struct PresetLibraryEditor {
    char newPresetPopupId[32] = "New preset name";
    char deletePopupId[32] = "Delete preset";
    std::string selectedPresetName;  // also the preset the name popup renames; empty when none
    std::string presetToDelete;      // deleted at the start of the next controls pass
    char newPresetName[256] = {};    // the name popup's text
    bool renamePresetRequested = false;
    std::filesystem::path libraryPath;  // the last file dialog's answer; empty after a cancel

    // Room a row's buttons keep from the right edge of the list.
    static constexpr float RowButtonsRoom = 130.0f;
    // Room the editors keep right of their values for the longest label (24
    // characters of the tools' font) that follows a value.
    static constexpr float LabelRoom = 190.0f;

    // The rename and delete buttons of one row, with the delete confirmation,
    // inside the row's identifier scope. True when a rename was started or a
    // deletion confirmed.
    template <typename Library>
    bool drawPresetButtons(Library& library, const std::string& name);
    // The toolbar and the name popup; a new preset is a copy of presetTemplate.
    // True when the library changed (created, renamed, deleted, loaded) or was
    // saved. "Load library" reads the file into a fresh library and takes it only
    // when the whole file was read.
    template <typename Library>
    bool drawLibraryControls(Library& library, const typename Library::Preset& presetTemplate);
};

struct PresetSceneEditor : PresetLibraryEditor {
    // The list and the toolbar; true when the toolbar changed the library.
    bool drawLibrary(PresetSceneLibrary& library);
    // The controls of the selected scene preset.
    void drawPresetEditor(PresetSceneLibrary& library);
    // The narrowest editor whose values and labels all show whole (in the current
    // Dear ImGui frame's font and style); the same for each kind below.
    static float editorMinimumWidth();
};

struct PresetDrawCallEditor : PresetLibraryEditor {
    char windowTitle[32] = "Draw call library";
    // Copied into every preset the name popup creates.
    PresetDrawCall newPresetTemplate;
    bool openNewPresetPopup = false;  // opens the name popup at the next list pass
    bool scrollToSelected = false;    // scrolls the list to the selected preset at the next list pass

    // The list and the toolbar. True when the toolbar or a row (its enabled box,
    // its rename button, a confirmed deletion) changed the library, which then
    // empties the match cache; a toolbar change also zeroes the template's key.
    bool drawLibrary(PresetDrawCallLibrary& library);
    // The tests, values and material of the selected preset and the presets with
    // an equal key; every change empties the match cache.
    void drawPresetEditor(PresetDrawCallLibrary& library, const PresetMaterialLibrary& materialLibrary);
    // Prepares a preset for the draw whose key this is: the template takes the
    // key with every test on and every mask bit set, and the next list pass opens
    // the name popup; the window titled windowTitle is uncollapsed and focused.
    void createFromDrawCall(const DrawCallKey& key);
    static float editorMinimumWidth();
};

struct PresetMaterialEditor : PresetLibraryEditor {
    // The list and the toolbar; true when the toolbar changed the library.
    bool drawLibrary(PresetMaterialLibrary& library);
    // The attribute lines, light preset and interpolation of the selected preset;
    // true when a control changed it.
    bool drawPresetEditor(PresetMaterialLibrary& library, const PresetLightsLibrary& lightLibrary);
    static float editorMinimumWidth();
};

struct PresetLightsEditor : PresetLibraryEditor {
    std::string selectedLightName;  // within the preset named by selectedPresetName
    bool skipGizmoOnce = false;     // set by a pick in the world: the next editor draw skips the gizmo

    // The list of presets with their lights and light buttons; the lights of an
    // open preset are drawn in the world as spheres that a click picks.
    void drawLibrary(PresetLightsLibrary& library, WorldOverlay& world);
    // The selected light's controls, its gizmo and its shapes in the world.
    void drawLightEditor(PresetLightsLibrary& library, WorldOverlay& world);
    static float editorMinimumWidth();
};

// Draws one cone of a spot light: twenty circles along direction with the
// overlay's current colour and alpha.
void drawSpotCone(WorldOverlay& world, const Float3& position, const Float3& direction, float cosine);

// The editors' state, owned by the renderer state beside the libraries.
struct PresetEditors {
    PresetSceneEditor scenes;
    PresetDrawCallEditor drawCalls;
    PresetMaterialEditor materials;
    PresetLightsEditor lights;
};

// The four preset windows, "Scene presets", "Draw call library", "Material
// presets" and "Light presets", each with its library's list above the editor of
// its selected preset, never narrower than the two need. Called once per Dear ImGui frame by the game editor,
// between the world overlay's beginFrame and endFrame. A change of the material
// presets reaches the draws at once: an edited preset replaces its copy in the
// draw-call library's cache, and any other change empties that cache.
void drawPresetWindows(PresetLibraries& libraries, PresetEditors& editors, WorldOverlay& world);

} // namespace Vesmer

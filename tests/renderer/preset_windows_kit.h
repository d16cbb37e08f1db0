// The preset windows drawn on backend-less Dear ImGui frames, with the world
// overlay fed the mouse: the fixture of the preset editor tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/dialog_answers.h"
#include "support/imgui_frames.h"
#include "tools/preset_editors.h"
#include "tools/world_overlay.h"

namespace fh_test {

inline constexpr const char* NamePopup = "New preset name";

class PresetWindowsTest : public testing::Test {
protected:
    void SetUp() override { resetDialogAnswers(); }

    void draw() {
        const ImGuiIO& io = ImGui::GetIO();
        view.mouseX = io.MousePos.x;
        view.mouseY = io.MousePos.y;
        view.mouseDown = io.MouseDown[0];
        shownWorld->beginFrame(view);
        Vesmer::drawPresetWindows(*shownLibraries, *shownEditors, *shownWorld);
        shownWorld->endFrame();
    }
    ImGuiFrames::Draw drawer() {
        return [this] { draw(); };
    }
    void settle() { ui.frames(2, drawer()); }

    DrawnText text(const std::string& what, const std::string& window) { return ui.require(what, window); }
    void click(const std::string& what, const std::string& window) { ui.click(text(what, window), drawer()); }
    // The frame left of a label on its line (a checkbox).
    void clickBoxOf(const std::string& label, const std::string& window) {
        const DrawnText found = text(label, window);
        const std::vector<DrawnRect> frames = ui.framesOnLineOf(found);
        ASSERT_FALSE(frames.empty()) << label;
        ASSERT_LT(frames.front().x1, found.x0) << label;
        ui.click(frames.front(), drawer());
    }
    // The name popup's field (its top frame: an idle button has the colour of a
    // hovered frame), emptied, then the text typed into it.
    void typeName(const std::string& name) {
        const std::vector<DrawnRect> frames = ui.frames(NamePopup);
        ASSERT_FALSE(frames.empty()) << ui.dump();
        const DrawnRect field = *std::min_element(frames.begin(), frames.end(),
                                                  [](const DrawnRect& a, const DrawnRect& b) { return a.y0 < b.y0; });
        replaceText(field, name);
    }
    // Clicks into a text field, empties it and types the text.
    void replaceText(const DrawnRect& field, const std::string& text) {
        ui.click(field, drawer());
        ui.pressKey(ImGuiKey_A, drawer(), true);
        ui.pressKey(ImGuiKey_Backspace, drawer());
        if (!text.empty()) {
            ui.type(text.c_str(), drawer());
        }
        settle();  // a popup fits itself to a new message a frame later
    }
    // A new preset through the toolbar of the window.
    void createPreset(const std::string& window, const std::string& name) {
        click("New preset", window);
        typeName(name);
        click("OK", NamePopup);
    }

    ImGuiFrames ui{1600.0f, 1040.0f};
    Vesmer::PresetLibraries libraries;
    Vesmer::PresetEditors editors;
    Vesmer::WorldOverlay world;
    Vesmer::WorldOverlay::FrameInput view;
    // What the windows show: the fixture's own, unless a test points them elsewhere.
    Vesmer::PresetLibraries* shownLibraries = &libraries;
    Vesmer::PresetEditors* shownEditors = &editors;
    Vesmer::WorldOverlay* shownWorld = &world;
};

} // namespace fh_test

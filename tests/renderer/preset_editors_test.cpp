// The preset library editors in their windows, driven through Dear ImGui frames
// with synthetic input and read back from the frames' draw data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "preset_windows_kit.h"
#include "support/dialog_answers.h"
#include "support/cartridge.h"

namespace preset_editors_test {

using namespace Vesmer;
using fh_test::DrawnRect;
using fh_test::DrawnText;
using fh_test::NamePopup;
using PresetEditorTest = fh_test::PresetWindowsTest;

// The four creations use one name on purpose: each library is looked up separately below, so a
// window that wrote into another kind's library would leave its own without "sun".
TEST_F(PresetEditorTest, NewPresetsTakeTheTemplatesValues) {
    settle();
    createPreset("Scene presets", "sun");
    createPreset("Material presets", "sun");
    createPreset("Light presets", "sun");
    createPreset("Draw call library", "sun");
    // The popup's "OK" button stands for the popup itself throughout these tests: if it is drawn,
    // a name is still being asked for.
    EXPECT_FALSE(ui.shows("OK", NamePopup));

    // The count is asserted before at(), because at() throws on a missing name, while the
    // assertion ends the test with a readable message.
    ASSERT_EQ(libraries.scenes.presets.count("sun"), 1u);
    const PresetScene& scene = libraries.scenes.presets.at("sun");
    EXPECT_TRUE(scene.enabled);
    EXPECT_EQ(scene.tonemapExposure, 0.35f);
    EXPECT_EQ(scene.ambientBaseColor, (Float3{0.03f, 0.03f, 0.03f}));
    ASSERT_EQ(libraries.materials.presets.count("sun"), 1u);
    const PresetMaterial& material = libraries.materials.presets.at("sun");
    EXPECT_TRUE(material.enabled);
    EXPECT_EQ(material.description, DrawMaterial{}) << "a new material is all zero";
    // Being all zero holds for the description only. The light settings sit beside it in the
    // preset, and this scale starts at 1.
    EXPECT_EQ(material.lightScale, 1.0f);
    ASSERT_EQ(libraries.lights.presets.count("sun"), 1u);
    EXPECT_TRUE(libraries.lights.presets.at("sun").enabled);
    EXPECT_TRUE(libraries.lights.presets.at("sun").lights.empty());
    ASSERT_EQ(libraries.drawCalls.presets.count("sun"), 1u);
    // The values come from the editor's template, which a taken draw call changes:
    // ADrawCallBecomesAPresetWithEveryTestOn leaves its mask all ones. The zero mask below
    // therefore holds only while no draw call has been taken.
    const PresetDrawCall& drawCall = libraries.drawCalls.presets.at("sun");
    EXPECT_TRUE(drawCall.enabled);
    EXPECT_EQ(drawCall.mask.attribute, 0u) << "tests nothing before any draw call was taken";
    EXPECT_EQ(drawCall.key, DrawCallKey{});
}

// One popup is walked through its answers in turn: the preset's own name, a name in use, an empty
// name and a free one. The refused answers must leave it open, since the next name is typed into
// the same popup.
TEST_F(PresetEditorTest, RenamingRefusesNamesInUseAndEmptyNames) {
    const char* window = "Material presets";
    // The differing scales mark the presets, so that after a rename the value shows which preset
    // sits under a name.
    libraries.materials.presets["a"].lightScale = 2.0f;
    libraries.materials.presets["b"].lightScale = 3.0f;
    settle();

    // Its own name: the popup closes and nothing changes.
    ui.click(text("Rename", window), drawer());
    ASSERT_TRUE(ui.shows("OK", NamePopup));
    click("OK", NamePopup);
    EXPECT_FALSE(ui.shows("OK", NamePopup));
    EXPECT_EQ(libraries.materials.presets.size(), 2u);
    // Nothing in the test selected "a", so using the row's Rename must have selected it.
    EXPECT_EQ(editors.materials.selectedPresetName, "a");

    click("Rename", window);  // the first row's: "a"
    typeName("b");
    EXPECT_TRUE(ui.shows("That name is already being used.", NamePopup));
    // The click on a refused name has to do nothing. That the popup is still there afterwards is
    // the evidence, as an accepted OK closes it.
    click("OK", NamePopup);
    EXPECT_TRUE(ui.shows("OK", NamePopup)) << "OK is disabled";
    typeName("");
    EXPECT_TRUE(ui.shows("Please enter a valid name.", NamePopup));
    // The two messages exclude each other: emptying the field has to take the earlier one away,
    // not add a second.
    EXPECT_FALSE(ui.shows("That name is already being used.", NamePopup));
    click("OK", NamePopup);
    EXPECT_TRUE(ui.shows("OK", NamePopup)) << "OK is disabled";
    // After two refused clicks both entries remain and "a" still has its 2. A rename onto "b" that
    // slipped through would have left one entry.
    EXPECT_EQ(libraries.materials.presets.size(), 2u);
    EXPECT_EQ(libraries.materials.presets.at("a").lightScale, 2.0f);

    typeName("c");
    EXPECT_FALSE(ui.shows("Please enter a valid name.", NamePopup));
    click("OK", NamePopup);
    // A rename moves the value: the old key is gone and the new one carries the scale 2 that
    // marked "a".
    EXPECT_EQ(libraries.materials.presets.count("a"), 0u);
    ASSERT_EQ(libraries.materials.presets.count("c"), 1u);
    EXPECT_EQ(libraries.materials.presets.at("c").lightScale, 2.0f);
    // The selection has to follow the rename, or it would name a preset that no longer exists.
    EXPECT_EQ(editors.materials.selectedPresetName, "c");
}

TEST_F(PresetEditorTest, AConfirmedDeletionRemovesTheSelectedPresetNextPass) {
    const char* window = "Scene presets";
    // Indexing the map with no assignment is enough to create a preset with default values; "kept"
    // is there to show that only one is removed.
    libraries.scenes.presets["doomed"];
    libraries.scenes.presets["kept"];
    settle();
    click("doomed", window);
    // The deletion is expected to take the selected preset, so the selection is pinned down before
    // the popup opens.
    ASSERT_EQ(editors.scenes.selectedPresetName, "doomed");
    ui.click(text("Delete", window), drawer());
    ASSERT_TRUE(ui.shows("Are you sure you want to delete this preset?"));
    // Cancel keeps it.
    click("Cancel", "Delete preset");
    EXPECT_EQ(libraries.scenes.presets.size(), 2u);

    // The popup is opened a second time after the cancel, so the cancelled request must neither
    // linger nor block a new one.
    click("Delete", window);
    click("OK", "Delete preset");
    EXPECT_EQ(libraries.scenes.presets.count("doomed"), 0u);
    EXPECT_EQ(libraries.scenes.presets.count("kept"), 1u);
    // The selection is emptied with the deletion; left as it was, the editor beside the list would
    // be asked to show a missing preset.
    EXPECT_TRUE(editors.scenes.selectedPresetName.empty());
    EXPECT_FALSE(ui.shows("Estimate Ambient", window)) << "no preset editor without a selection";
}

TEST_F(PresetEditorTest, ARenameOfALongNameStartsWithItsFirst255Bytes) {
    // 300 bytes do not fit the popup's name field, which takes 255 and a terminating zero.
    const std::string longName(300, 'x');
    libraries.lights.presets[longName];
    settle();
    click("Rename", "Light presets");
    // The length is checked first: strlen can give 255 only if the cut copy was terminated right
    // after its last byte.
    EXPECT_EQ(std::strlen(editors.lights.newPresetName), 255u);
    EXPECT_EQ(std::string(editors.lights.newPresetName), longName.substr(0, 255));
    // Only the text offered for editing is cut. The selection keeps all 300 bytes, since a
    // shortened name would not find the preset in the map.
    EXPECT_EQ(editors.lights.selectedPresetName, longName);
}

TEST_F(PresetEditorTest, ADrawCallBecomesAPresetWithEveryTestOn) {
    // Each word gets a value of its own, so that two words swapped on the way into the preset make
    // the comparison of the keys fail.
    DrawCallKey key;
    key.tmemHashes[0] = 0x1122334455667788ull;
    key.combineL = 0xFC121824;
    key.combineH = 0xFF33FFFF;
    key.otherModeL = 0x00552048;
    key.otherModeH = 0x00082CF0;
    key.geometryMode = 0x00220405;
    const char* window = "Draw call library";
    settle();
    // ImGui finds a window by name only once it has been drawn, so the collapse needs the settled
    // frames before it, and it must be called inside a frame.
    ui.frame([&] {
        ImGui::SetWindowCollapsed(window, true);
        draw();
    });
    settle();
    EXPECT_FALSE(ui.shows("New preset", window)) << "collapsed";

    // The draw call is handed over after the window was drawn in this frame and while it is
    // collapsed. The window has to open and show the name popup in the frames that follow.
    ui.frame([&] {
        draw();
        editors.drawCalls.createFromDrawCall(key);
    });
    settle();
    EXPECT_TRUE(ui.shows("New preset", window)) << "uncollapsed";
    ASSERT_TRUE(ui.shows("OK", NamePopup)) << ui.dump();
    typeName("floor");
    click("OK", NamePopup);

    ASSERT_EQ(libraries.drawCalls.presets.count("floor"), 1u);
    const PresetDrawCall& floor = libraries.drawCalls.presets.at("floor");
    EXPECT_EQ(floor.key, key);
    // With all bits of the masks set, the preset compares the whole key it took and so stands for
    // this one draw call.
    EXPECT_EQ(floor.mask.otherModeL, 0xFFFFFFFFu);
    EXPECT_EQ(floor.mask.otherModeH, 0xFFFFFFFFu);
    EXPECT_EQ(floor.mask.geometryMode, 0xFFFFFFFFu);
    EXPECT_EQ(floor.mask.attribute, 0xFFFFFFFFFFFFFFFFull);
    // Only half of the template is reset: the key must not leak into the next new preset, while
    // the all-ones mask is kept.
    EXPECT_EQ(editors.drawCalls.newPresetTemplate.key, DrawCallKey{}) << "the template's key goes back to zero";
    EXPECT_EQ(editors.drawCalls.newPresetTemplate.mask.attribute, 0xFFFFFFFFFFFFFFFFull) << "its tests stay";
}

TEST_F(PresetEditorTest, TheDuplicateListShowsEqualKeysAndScrollsToTheChosenOne) {
    const char* window = "Draw call library";
    DrawCallKey shared;
    shared.combineL = 77;
    // Forty rows between "a" and the zz names push the latter out of view. Their combineL runs
    // from 0 to 39 and never reaches 77, so none counts as a duplicate.
    for (int i = 0; i < 40; ++i) {
        char name[8];
        std::snprintf(name, sizeof(name), "p%02d", i);
        libraries.drawCalls.presets[name].key.combineL = static_cast<uint32_t>(i);
    }
    libraries.drawCalls.presets["a"].key = shared;
    libraries.drawCalls.presets["zz1"].key = shared;
    libraries.drawCalls.presets["zz2"].key = shared;
    DrawCallKey near = shared;
    near.tmemHashes[7] = 1;  // a hash the editor does not show still makes the key differ
    libraries.drawCalls.presets["zz3"].key = near;
    for (int i = 0; i < 40; ++i) {  // enough rows after zz2 that it can scroll to the top
        char name[8];
        std::snprintf(name, sizeof(name), "zzz%02d", i);
        libraries.drawCalls.presets[name];
    }
    // The selection is set directly instead of by a click in the list, which leaves the list at
    // its top.
    editors.drawCalls.selectedPresetName = "a";
    settle();

    // ImGui names a child window after its parent with an id appended, so the child is matched by
    // the start of its name.
    const std::string editor = std::string(window) + "/##editor";
    const DrawnText heading = text("Duplicate calls:", editor);
    const DrawnText second = text("zz2", editor);
    std::vector<std::string> listed;
    // Whatever the editor draws lower than the heading is taken as the list, so an unexpected
    // extra row would show up in the comparison too.
    for (const DrawnText& drawn : ui.texts()) {
        if (drawn.window.starts_with(editor) && drawn.y0 > heading.y0) listed.push_back(drawn.text);
    }
    EXPECT_EQ(listed, (std::vector<std::string>{"zz1", "zz2"})) << "not itself, not zz3";

    const std::string list = std::string(window) + "/##list";
    // The height of this row is remembered as the top of the list, to be compared with the row of
    // "zz2" once the list has scrolled.
    const std::optional<DrawnText> firstRow = ui.findWhole("a", list);  // before the p's
    ASSERT_TRUE(firstRow.has_value()) << ui.dump();
    // A row already in view would make the scroll below prove nothing.
    EXPECT_FALSE(ui.shows("zz2", list)) << "below the list's end";
    ui.click(second, drawer());
    EXPECT_EQ(editors.drawCalls.selectedPresetName, "zz2");
    // ImGui applies a scroll request when the window is next begun, so the rows are looked up
    // again only after further frames.
    settle();
    EXPECT_FALSE(ui.findWhole("a", list).has_value()) << "scrolled out";
    const DrawnText scrolled = text("zz2", list);
    EXPECT_NEAR(scrolled.y0, firstRow->y0, 4.0f) << "the chosen preset's row is at the top";
}

// The cache holds the answers of findMaterials by key, and these depend on the presets. An edit
// that left it filled would let draws go on with the old answer.
TEST_F(PresetEditorTest, EveryEditEmptiesTheMatchCache) {
    const char* window = "Draw call library";
    const std::string editor = std::string(window) + "/##editor";
    const std::string list = std::string(window) + "/##list";
    // The folder has to outlive the loop: one step saves the file and the next one loads it.
    const fh_test::TempFolder folder;
    const std::filesystem::path file = std::filesystem::path(folder.path()) / "draw_calls.json";
    libraries.materials.presets["m"];
    libraries.materials.presets["n"];
    libraries.drawCalls.presets["all"].materialPresetName = "m";
    settle();

    // The combo of material presets, opened.
    const auto openMaterials = [&] {
        const std::vector<DrawnRect> frames = ui.framesOnLineOf(text("Material preset", editor));
        // An ASSERT inside a lambda returns from that lambda only; the step calling it goes on to
        // its own checks.
        ASSERT_FALSE(frames.empty());
        ui.click(frames.front(), drawer());
    };
    struct Step {
        const char* what;
        std::function<void()> act;
    };
    // The order matters: the file must be saved before it can be loaded, and the deletion of "all"
    // comes last. Other changes a step makes stay for the later ones.
    const Step steps[] = {
        {"the row's enabled box", [&] { clickBoxOf("all", list); }},
        {"a test switched on", [&] { clickBoxOf("Combine", editor); }},
        {"a key word dragged",
         [&] {
             const std::vector<DrawnRect> frames = ui.framesOnLineOf(text("Combine", editor));
             ASSERT_EQ(frames.size(), 3u);  // the box and the two words
             ui.drag(frames[1].centerX(), frames[1].centerY(), frames[1].centerX() + 30.0f, frames[1].centerY(),
                     drawer());
             // Shows that the drag landed on the low word, which started at 0.
             EXPECT_GT(libraries.drawCalls.presets.at("all").key.combineL, 0u);
         }},
        {"a material chosen",
         [&] {
             openMaterials();
             // ImGui draws an open combo's choices in a popup window of its own, hence the other
             // window name.
             click("n", "##Combo");
             EXPECT_EQ(libraries.drawCalls.presets.at("all").materialPresetName, "n");
         }},
        {"the material cleared",
         [&] {
             openMaterials();
             click("Clear", "##Combo");
             EXPECT_TRUE(libraries.drawCalls.presets.at("all").materialPresetName.empty());
             libraries.drawCalls.presets.at("all").materialPresetName = "m";
         }},
        {"the rename button",
         [&] {
             // Nothing is renamed here: pressing the button alone must empty the cache, even if
             // the popup is then cancelled.
             click("Rename", list);
             click("Cancel", NamePopup);
         }},
        {"a new preset", [&] { createPreset(window, "other"); }},
        {"the library saved",
         [&] {
             // The dialog's answer must be waiting before the click that asks for it.
             fh_test::queueSaveFileAnswer(file);
             click("Save library", list);
             EXPECT_TRUE(std::filesystem::exists(file));
         }},
        {"the library loaded",
         [&] {
             fh_test::queueOpenFileAnswer(file);
             click("Load library", list);
         }},
        {"a confirmed deletion",
         [&] {
             ui.click(text("Delete", list), drawer());
             click("OK", "Delete preset");
             EXPECT_EQ(libraries.drawCalls.presets.count("all"), 0u);
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // The first step switches the preset off, so it is switched on again before each step.
        libraries.drawCalls.presets["all"].enabled = true;
        editors.drawCalls.selectedPresetName = "all";
        // The frames are drawn before the cache is filled, so that only the step itself can be
        // what empties it.
        settle();
        libraries.drawCalls.findMaterials(DrawCallKey{}, libraries.materials);
        // Without one cached key beforehand, the zero after the step would also be true of a cache
        // that was never filled.
        ASSERT_EQ(libraries.drawCalls.cachedKeyCount(), 1u);
        step.act();
        EXPECT_EQ(libraries.drawCalls.cachedKeyCount(), 0u);
    }
    // Two of the steps open a dialog, the save first and the load second, which gives the order of
    // the requests.
    const std::vector<fh_test::DialogRequest> requests = fh_test::takeDialogRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].save);
    EXPECT_FALSE(requests[1].save);
    for (const fh_test::DialogRequest& request : requests) {
        ASSERT_EQ(request.filters.size(), 1u);
        EXPECT_EQ(request.filters[0].name, "JSON");
        EXPECT_EQ(request.filters[0].extensions, "json");
    }
}

TEST_F(PresetEditorTest, MaterialLinesToggleTheirBitsAndKeepTheFileOnlyBit) {
    const char* window = "Material presets";
    const std::string editor = std::string(window) + "/##editor";
    // The later checks read through this reference, so they also require that the editor changes
    // the held preset and does not put another in its place.
    PresetMaterial& material = libraries.materials.presets["m"];
    // The test starts with just the one bit that has no line in the editor. It must come through
    // each toggle, as the expected sets below show.
    material.description.enabledAttributes = DrawMaterial::RSPLightDiffuseMix;
    // The value is set while its bit is clear. Switching the bit on has to reveal 0.25 unchanged,
    // drawn as "0.250".
    material.description.reflectionFactor = 0.25f;
    libraries.drawCalls.presets["all"].materialPresetName = "m";
    editors.materials.selectedPresetName = "m";
    // The lookup makes the draws' copy of the material before the edit, so the copy is out of date
    // unless the edit reaches it.
    libraries.drawCalls.findMaterials(DrawCallKey{}, libraries.materials);
    ASSERT_EQ(libraries.drawCalls.materialCopies().size(), 1u);
    settle();

    const ImU32 normal = ImGui::GetColorU32(ImGuiCol_Text), disabled = ImGui::GetColorU32(ImGuiCol_TextDisabled);
    EXPECT_EQ(text("Reflection factor", editor).color, disabled);
    EXPECT_FALSE(ui.shows("0.250", editor)) << "no value while the bit is clear";
    EXPECT_FALSE(ui.shows("rsp", editor)) << "the RSP light mix has no line";
    clickBoxOf("Reflection factor", editor);
    EXPECT_EQ(material.description.enabledAttributes, DrawMaterial::RSPLightDiffuseMix | DrawMaterial::ReflectionFactor);
    EXPECT_EQ(text("Reflection factor", editor).color, normal);
    EXPECT_TRUE(ui.shows("0.250", editor));
    EXPECT_EQ(libraries.drawCalls.materialCopies()[0].description.enabledAttributes,
              material.description.enabledAttributes)
        << "the draws' copy follows the edit at once";
    // One bit goes on and the other off: each click must flip its own bit and leave the rest.
    clickBoxOf("Specular exponent", editor);
    clickBoxOf("Reflection factor", editor);
    EXPECT_EQ(material.description.enabledAttributes, DrawMaterial::RSPLightDiffuseMix | DrawMaterial::SpecularExponent);
}

TEST_F(PresetEditorTest, SceneEditorSwapsTheAmbientControlsAndBoundsItsDrags) {
    const std::string editor = "Scene presets/##editor";
    libraries.scenes.presets["s"];
    editors.scenes.selectedPresetName = "s";
    settle();
    EXPECT_TRUE(ui.shows("Ambient Intensity", editor));
    EXPECT_FALSE(ui.shows("Ambient Base Color", editor));
    EXPECT_FALSE(ui.shows("Ambient No GI Color", editor));
    clickBoxOf("Estimate Ambient", editor);
    EXPECT_FALSE(libraries.scenes.presets.at("s").estimateAmbientLight);
    EXPECT_FALSE(ui.shows("Ambient Intensity", editor));
    EXPECT_TRUE(ui.shows("Ambient Base Color", editor));
    EXPECT_TRUE(ui.shows("Ambient No GI Color", editor));
    // Switched back on, because the drags below need the intensity line, which is drawn only while
    // the estimate is on.
    clickBoxOf("Estimate Ambient", editor);

    // The pointer to member lets one loop check a different float for each line of the editor.
    struct Row {
        const char* label;
        float PresetScene::*member;
        float pixels;
        float expected;
    };
    // Drags move 0.01 a pixel from their start value.
    const Row rows[] = {
        {"Eye Adaption Minimum", &PresetScene::minLuminance, 5000.0f, 20.0f},
        {"Eye Adaption Minimum", &PresetScene::minLuminance, -10000.0f, -20.0f},
        {"Ambient Intensity", &PresetScene::ambientLightIntensity, 3000.0f, 30.03f},
    };
    // The rows build on each other. 5000 pixels are worth +50, which stops at 20; from there
    // -10000 pixels are worth -100, which stops at -20. The intensity goes from 0.03 by +30 to
    // 30.03 and meets no bound.
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.label) + " by " + std::to_string(row.pixels));
        const std::vector<DrawnRect> frames = ui.framesOnLineOf(text(row.label, editor));
        ASSERT_EQ(frames.size(), 1u);
        ui.drag(frames[0].centerX(), frames[0].centerY(), frames[0].centerX() + row.pixels, frames[0].centerY(),
                drawer());
        EXPECT_NEAR(libraries.scenes.presets.at("s").*row.member, row.expected, 1e-3f);
    }
}

} // namespace

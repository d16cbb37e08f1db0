// The preset windows over the renderer state on the display-list kit: libraries
// loaded through the editors change the next submitted frame, and saved back
// they are the files they were loaded from.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/present_queue.h"
#include "app/workload.h"
#include "display_list/renderer_state.h"
#include "fh_paths.h"
#include "preset_windows_kit.h"
#include "tools/smallest_window.h"
#include "support/display_list_kit.h"
#include "support/cartridge.h"

namespace preset_windows_test {

using namespace Vesmer;
namespace fs = std::filesystem;

std::string fileText(const fs::path& path) {
    const std::vector<uint8_t> bytes = fh_test::read_file(path.string());
    return std::string(bytes.begin(), bytes.end());
}

// The windows show the renderer state's libraries and editors.
class PresetWindowsOnTheStateTest : public fh_test::PresetWindowsTest {
protected:
    void SetUp() override {
        PresetWindowsTest::SetUp();
        harness = fh_test::RendererHarness::withF3DEX2(memory);
        harness->state.setupRecord.presentQueue = &presentQueue;
        shownLibraries = harness->state.presets.get();
        shownEditors = harness->state.presetEditors.get();
        shownWorld = harness->state.worldOverlay.get();
    }

    // A draw of one triangle in a perspective group of its own, in the frame's one pair.
    void addDraw(uint64_t combine) {
        Workload& w = harness->workload();
        if (w.framebufferPairCount == 0) {
            w.addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
        }
        FramebufferPair& pair = w.framebufferPairs[w.currentFramebufferPairIndex()];
        pair.addProjectionGroup(0, ProjectionGroup::Perspective);
        DrawCall draw;
        draw.combine = combine;
        draw.otherModeL = 0x30;  // depth compare and update: a lit draw of the scene
        draw.triangleCount = 1;
        draw.drawIndex = w.drawCallCount++;
        pair.addDraw(draw);
    }

    fh_test::TestRdram memory{1u << 21};
    std::unique_ptr<fh_test::RendererHarness> harness;
    PresentQueue presentQueue;
    fh_test::TempFolder temp;
    const fs::path folder = temp.path();
};

TEST_F(PresetWindowsOnTheStateTest, LoadedLibrariesChangeTheNextFrameAndSaveAsTheyWereRead) {
    const fs::path files = FH_PRESET_FILES;
    struct Kind {
        const char* window;
        const char* file;
    };
    const Kind kinds[] = {{"Scene presets", "scenes.json"},
                          {"Draw call library", "draw_calls.json"},
                          {"Material presets", "materials.json"},
                          {"Light presets", "lights.json"}};
    settle();
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.window);
        fh_test::queueOpenFileAnswer(files / kind.file);
        click("Load library", kind.window);
    }
    const PresetLibraries& libraries = *harness->state.presets;
    EXPECT_EQ(libraries.scenes.presets.count("dusk"), 1u);
    EXPECT_EQ(libraries.drawCalls.presets.count("floor"), 1u);
    EXPECT_EQ(libraries.materials.presets.count("decal"), 1u);
    EXPECT_EQ(libraries.lights.presets.size(), 2u);

    // "floor" gives the material "decal" to the draws with one combiner word
    // equal to its key's (0x12345678 low, 0 high); "decal" sets only the decal bias and attaches the two enabled
    // lights of the disabled preset "lamps" (group bits 1 and 2). The enabled
    // preset "world" adds its one enabled light (group bits 100) to the frame.
    for (uint64_t combine : {0x12345678ull, 0x12345678ull, 0x1'00000BADull, 0x12345678ull}) {
        addDraw(combine);
    }
    harness->submitFrame();
    const Workload& frame = harness->submitted();
    ASSERT_EQ(frame.drawExtras.size(), 4u);
    const FramebufferPair& pair = frame.framebufferPairs[0];
    for (uint32_t g = 0; g < 4; ++g) {
        SCOPED_TRACE(g);
        const DrawCall& draw = pair.projectionGroups[g].draws[0];
        const bool matched = g != 2;
        EXPECT_EQ(draw.material.depthDecalBias, matched ? 0.5f : 0.0f);
        EXPECT_EQ(draw.material.enabledAttributes, 0u) << "the bits are the preset's, not the draw's";
        EXPECT_EQ(draw.material.specularExponent, 5.0f) << "members without their bit keep the renderer's";
        EXPECT_EQ(frame.drawExtras[g], draw.material);
    }
    std::vector<uint32_t> groups;
    for (const LightDescription& light : frame.frameLights) {
        groups.push_back(light.groupBits);
    }
    EXPECT_EQ(groups, (std::vector<uint32_t>{100, 1, 2, 1, 2, 1, 2}));

    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.window);
        const fs::path saved = folder / kind.file;
        fh_test::queueSaveFileAnswer(saved);
        click("Save library", kind.window);
        EXPECT_EQ(fileText(saved), fileText(files / kind.file));
    }
}

TEST_F(PresetWindowsOnTheStateTest, ALibraryThatDoesNotLoadLeavesTheHeldOneAndItsFrames) {
    harness->state.presets->scenes.presets["kept"];
    const fs::path broken = folder / "broken.json";
    const std::string text = R"({"presets": [{"name": "new"}, {"name": "bad", "enabled": 3}]})";
    ASSERT_TRUE(fh_test::write_file(broken.string(), std::vector<uint8_t>(text.begin(), text.end())));
    settle();
    for (const fs::path& path : {folder / "missing.json", broken}) {
        SCOPED_TRACE(path.string());
        fh_test::queueOpenFileAnswer(path);
        testing::internal::CaptureStderr();
        click("Load library", "Scene presets");
        const std::string message = testing::internal::GetCapturedStderr();
        EXPECT_NE(message.find(path.string()), std::string::npos) << message;
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
        ASSERT_EQ(harness->state.presets->scenes.presets.size(), 1u);
        EXPECT_EQ(harness->state.presets->scenes.presets.count("kept"), 1u);
        EXPECT_TRUE(ui.shows("kept", "Scene presets"));
    }
    // A cancelled dialog changes nothing either.
    fh_test::queueOpenFileAnswer({});
    click("Load library", "Scene presets");
    EXPECT_EQ(harness->state.presets->scenes.presets.size(), 1u);
    EXPECT_TRUE(harness->state.presetEditors->scenes.libraryPath.empty());
}

// At the smallest game window the program allows, each preset window fits the window, and with
// every line it can show (an open light preset with its selected light, a material with every
// attribute on and a light preset named, a draw call with every test on), scrolled from top to
// bottom, no label overlaps another or a field and none is cut.
TEST(PresetWindowsLayoutTest, EachFitsTheSmallestGameWindow) {
    fh_test::resetDialogAnswers();
    fh_test::ImGuiFrames ui{float(SmallestGameWindowWidth), float(SmallestGameWindowHeight)};
    PresetLibraries libraries;
    PresetEditors editors;
    WorldOverlay world;
    PresetLights lights;
    lights.lights["point_00"] = LightEntry{};
    lights.lights["point_01"] = LightEntry{};
    libraries.lights.presets["Cellar lights"] = lights;
    libraries.lights.presets["Hall"] = PresetLights();
    editors.lights.selectedPresetName = "Cellar lights";
    editors.lights.selectedLightName = "point_01";
    libraries.scenes.presets["Evening"].estimateAmbientLight = false;
    editors.scenes.selectedPresetName = "Evening";
    PresetMaterial& material = libraries.materials.presets["Polished metal"];
    material.description.enabledAttributes = ~0u;
    material.lightPresetName = "Cellar lights";
    editors.materials.selectedPresetName = "Polished metal";
    PresetDrawCall& door = libraries.drawCalls.presets["Door"];
    door.mask.attribute = DrawCallMask::Texture | DrawCallMask::Combine | DrawCallMask::OtherMode |
                          DrawCallMask::GeometryMode;
    door.key.tmemHashes[0] = ~uint64_t{0};
    door.materialPresetName = "Polished metal";
    libraries.drawCalls.presets["Window"] = door;  // a duplicate is listed under the editor
    editors.drawCalls.selectedPresetName = "Door";

    WorldOverlay::FrameInput view;
    const auto draw = [&] {
        world.beginFrame(view);
        drawPresetWindows(libraries, editors, world);
        world.endFrame();
    };
    ui.frames(2, draw);
    // The light preset's header opens with a click.
    ui.click(ui.require("Cellar lights", "Light presets/##list"), draw);

    struct WindowCase {
        const char* name;
        const char* list;                 // the list's own child region
        std::vector<std::string> labels;  // each shown whole somewhere in the window
    };
    const WindowCase windows[] = {
        {"Scene presets", "##scenePresets",
         {"Evening", "Rename", "Delete", "New preset", "Load library", "Save library", "Estimate Ambient",
          "Ambient No GI Color", "Eye Light Specular Color", "Eye Adaption Update Time"}},
        {"Draw call library", "##drawCallPresets",
         {"Door", "Texture hashes", "Hash", "Combine", "Geometry mode", "Material preset", "Duplicate calls:"}},
        {"Material presets", "##materialPresets",
         {"Polished metal", "Reflection fresnel factor", "Diffuse color mix", "Light group mask bits",
          "Light prim alpha attenuation", "Light env alpha attenuation", "Interpolation"}},
        {"Light presets", "##lightPresets",
         {"Cellar lights", "point_01", "New", "Duplicate", "Delete", "Rename", "Load library", "Name", "Position",
          "Spot maximum cosine", "Attenuation exponent", "Group bits"}},
    };
    for (const WindowCase& window : windows) {
        SCOPED_TRACE(window.name);
        ui.expectLayoutFits(window.name, {window.list, std::string(window.name) + "/##editor"}, 60.0f, window.labels,
                            draw);
    }
}

} // namespace

// The game editor's tabs on backend-less Dear ImGui frames over a recording device: the
// configuration table and how its changes reach the shared state, the textures tab through the
// dialog seam, and the render tab's texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/configuration.h"
#include "app/timing.h"
#include "app/vi.h"
#include "app/workload.h"
#include "app/present_queue.h"
#include "app/queue_shared_state.h"
#include "app/user_configuration.h"
#include "display_list/renderer_state.h"
#include "framebuffer/render_worker.h"
#include "shaders/shader_library.h"
#include "support/cartridge.h"
#include "support/dialog_answers.h"
#include "support/display_list_kit.h"
#include "support/imgui_frames.h"
#include "support/recording_render_interface.h"
#include "textures/texture_cache.h"
#include "tools/frame_debugger.h"
#include "tools/game_editor.h"
#include "tools/presets.h"
#include "tools/smallest_window.h"

namespace game_editor_test {

using namespace Vesmer;
using API = UserConfiguration::GraphicsAPI;

// Matched whole by `ui.count`, so a test can tell how many times the text stands in the last
// frame: 0 when no setting waits for a restart, 1 when a single one does.
constexpr const char* RestartText = "You must restart the application for this change to be applied.";

// Owns each record the tabs edit, with the shared state beside them, and draws one tab per frame.
// A test clicks through `choose`, `clickBoxOf` or `clickButton`, then compares the edited record
// with its copy in `shared`: the first changes while the tab is drawn, the second when the changes
// are applied at the end of the frame.
class GameEditorTest : public testing::Test {
protected:
    // Picks the tab that `draw` submits. The debugger tab has no entry, since it needs a workload
    // and is drawn directly by the test that covers it.
    enum class Tab { Configuration, Textures, Render };

    // Dialog answers live outside the fixture, so answers left over from an earlier test would
    // otherwise be taken by this one.
    void SetUp() override {
        fh_test::resetDialogAnswers();
        makeDevice({});
    }

    // May be called again in the middle of a test to change the capabilities. `targets.device` is
    // a plain pointer to the device owned here, so it is set anew each time and the next frame
    // reads the new device.
    void makeDevice(const RecordingDeviceSettings& settings) {
        RecordingInterfaceSettings interfaceSettings;
        interfaceSettings.device = settings;
        device.reset();  // before the interface whose log it writes
        renderInterface = std::make_unique<RecordingRenderInterface>(interfaceSettings);
        device = renderInterface->createDevice();
        targets.device = device.get();
    }

    // Runs before each frame and sets only pointers to the fixture's own records and the
    // inspector's API. The device, the texture cache and the timers are left alone, so what a test
    // stored for them stays.
    void wire() {
        targets.userConfig = &user;
        targets.emulatorConfig = &emulator;
        targets.enhancementConfig = &enhancement;
        targets.sharedState = &shared;
        targets.shaderLibrary = &library;
        targets.dumpFolder = &dumpFolder;
        targets.dumpedHashes = &dumpedHashes;
        // Worked out from the choice held when the frame begins. A choice made during a frame
        // therefore changes this value only in the next one.
        targets.inspectorAPI = static_cast<int>(resolveGraphicsAPI(user.graphicsAPI));
    }

    // One whole frame: wire the targets, draw the chosen tab, then apply what it marked. The
    // window is pinned at the corner and is smaller than the 1600 by 1000 display, so it lies
    // wholly inside it and positions stay the same between frames.
    void draw() {
        wire();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1500, 980));
        ImGui::Begin("Game editor");
        // New in each frame, so a change marked in one frame is not applied again in the next.
        GameEditorChanges changes;
        switch (tab) {
        case Tab::Configuration:
            drawConfigurationTab(targets, changes);
            break;
        case Tab::Textures:
            drawTexturesTab(targets);
            break;
        case Tab::Render:
            drawRenderTab(targets);
            break;
        }
        ImGui::End();
        // Applied after the window is closed, so the tab sees the raw value in the frame of the
        // edit, and clamping or validation shows from the following frame on.
        applyGameEditorChanges(targets, changes, saveRequested);
    }
    // The returned function captures `this`, so it must not be kept beyond the fixture's life.
    fh_test::ImGuiFrames::Draw drawer() {
        return [this] { draw(); };
    }

    // Opens the combo on the label's line and picks the choice.
    void choose(const std::string& label, const std::string& choice) {
        // The frames before the lookup let the layout settle, so the click goes to where the label
        // lies now and not to where it lay before the last change. A failed ASSERT leaves only
        // this helper, and the calling test goes on.
        ui.frames(2, drawer());
        const std::vector<fh_test::DrawnRect> frames = ui.framesOnLineOf(ui.require(label, "Game editor"));
        ASSERT_FALSE(frames.empty()) << label;
        ui.click(frames.front(), drawer());
        // Dear ImGui draws an open combo's list in a window of its own, so the choice is looked up
        // there. The whole text must match, which keeps a longer entry containing the same words
        // from being picked.
        const std::optional<fh_test::DrawnText> item = ui.findWhole(choice, "##Combo");
        ASSERT_TRUE(item.has_value()) << choice << "\n" << ui.dump();
        ui.click(*item, drawer());
        // The click changes the value during a frame. These further frames draw the tab with the
        // applied value, so callers can check texts at once.
        ui.frames(2, drawer());
    }
    // Clicks the first framed box on the label's line. That toggles a checkbox, and on a combo it
    // opens the list without choosing, which the antialiasing test relies on.
    void clickBoxOf(const std::string& label) {
        ui.frames(2, drawer());
        const fh_test::DrawnText text = ui.require(label, "Game editor");
        const std::vector<fh_test::DrawnRect> frames = ui.framesOnLineOf(text);
        ASSERT_FALSE(frames.empty()) << label;
        ui.click(frames.front(), drawer());
    }
    // A button's label is drawn inside it, so clicking the text itself is enough and no box has to
    // be found.
    void clickButton(const std::string& label) {
        ui.frames(2, drawer());
        ui.click(ui.require(label, "Game editor"), drawer());
    }

    fh_test::ImGuiFrames ui{1600.0f, 1000.0f};
    // Members are destroyed in reverse order: the shader library goes first, then the device, then
    // the interface that created it and holds its log. Keep this order when adding members.
    std::unique_ptr<RecordingRenderInterface> renderInterface;
    std::unique_ptr<RenderDevice> device;
    UserConfiguration user;
    EmulatorConfiguration emulator;
    EnhancementConfiguration enhancement;
    QueueSharedState shared;
    ShaderLibrary library{false, false};
    // Empty means that no dumping is under way. The textures tab fills it when a folder is picked
    // and empties it on stop.
    std::filesystem::path dumpFolder;
    std::set<uint64_t> dumpedHashes;
    GameEditorTargets targets;
    // Not cleared by the fixture between frames, so a test sees whether a save was requested at
    // some point up to the check.
    bool saveRequested = false;
    Tab tab = Tab::Configuration;
};

TEST_F(GameEditorTest, AManualMultiplierIsClampedWhenAppliedAndMarkedForSaving) {
    // The three flags start opposite to what the test expects later, so a pass cannot come from
    // their initial values.
    shared.resetRenderTargets = false;
    shared.userConfigApplied = true;
    shared.userConfigChanged = false;
    choose("Resolution Mode", "Manual");
    ASSERT_TRUE(ui.shows("Resolution Multiplier", "Game editor")) << "shown in the frame of the choice";
    EXPECT_TRUE(saveRequested);
    EXPECT_TRUE(shared.resetRenderTargets) << "a resolution change resizes the targets";
    EXPECT_FALSE(shared.userConfigApplied);

    const std::vector<fh_test::DrawnRect> field = ui.framesOnLineOf(ui.require("Resolution Multiplier", "Game editor"));
    ASSERT_FALSE(field.empty());
    ui.click(field.front(), drawer());
    // Selects the text already in the field, so the typed 50 replaces it instead of being added to
    // it. Enter then commits the number, and applying it clamps 50 to 32 in both the edited record
    // and the shared copy.
    ui.pressKey(ImGuiKey_A, drawer(), true);
    ui.type("50", drawer());
    ui.pressKey(ImGuiKey_Enter, drawer());
    ui.frames(2, drawer());
    EXPECT_EQ(user.resolution, UserConfiguration::Resolution::Manual);
    EXPECT_EQ(user.resolutionMultiplier, 32.0);
    // Taken after the last frame, so no drawing or applying runs while the test holds the mutex.
    std::lock_guard lock(shared.mutex);
    EXPECT_EQ(shared.userConfig.resolutionMultiplier, 32.0);
    EXPECT_TRUE(shared.userConfigChanged);
}

// Follows two checkboxes of one record. If the first flag starts false, its click gives true in
// the edited record and leaves false in the shared one; the click on "Scale LOD", which is marked,
// then copies the record and brings both to true.
TEST_F(GameEditorTest, OnlyTheMarkedEnhancementsReachTheSharedCopy) {
    // Set to false by hand so that the true found later must come from the copy.
    shared.enhancementConfig.texturesScaleLOD = false;
    const bool uls = enhancement.reinterpretationFixULS;
    clickBoxOf("Reinterpretation Fix ULS");
    EXPECT_EQ(enhancement.reinterpretationFixULS, !uls);
    EXPECT_EQ(shared.enhancementConfig.reinterpretationFixULS, uls) << "read from the edited record directly";
    EXPECT_FALSE(saveRequested);

    clickBoxOf("Scale LOD");
    EXPECT_TRUE(enhancement.texturesScaleLOD);
    EXPECT_TRUE(shared.enhancementConfig.texturesScaleLOD);
    EXPECT_EQ(shared.enhancementConfig.reinterpretationFixULS, !uls) << "the whole record is copied";

    // The noise flag belongs to the emulator record, which reaches the shared state separately
    // from the enhancement record.
    const bool noise = emulator.ditherNoise;
    clickBoxOf("Post Blend Noise");
    EXPECT_EQ(shared.emulatorConfig.ditherNoise, !noise);
}

// Rests on a platform without Metal: the choice can be made in the list but does not survive being
// applied.
TEST_F(GameEditorTest, AnAPIThisPlatformLacksIsNamedAndBecomesAutomatic) {
    ui.frames(2, drawer());
    EXPECT_FALSE(ui.shows("This API is not available on this platform!"));
    // The inspector runs on the API the choice resolved to when it was made.
    choose("Graphics API", "Metal");
    EXPECT_EQ(user.graphicsAPI, API::Automatic) << "validated as it was applied";
    ui.frames(2, drawer());
    EXPECT_FALSE(ui.shows("This API is not available on this platform!"));
    EXPECT_EQ(ui.count(RestartText), 0);

    // Shown while the value is still Metal (before the next validation).
    user.graphicsAPI = API::Metal;
    // Draws the tab without applying the changes afterwards. The fixture's own `draw` would also
    // validate the record and turn Metal back into Automatic at the end of the frame.
    ui.frames(1, [&] {
        wire();
        ImGui::Begin("Game editor");
        GameEditorChanges changes;
        drawConfigurationTab(targets, changes);
        ImGui::End();
    });
    EXPECT_TRUE(ui.shows("This API is not available on this platform!"));
}

TEST_F(GameEditorTest, TheColorFormatRestartTextGoesWhenTheValueReturns) {
    ui.frames(2, drawer());
    EXPECT_EQ(ui.count(RestartText), 0);
    const UserConfiguration::InternalColorFormat before = user.internalColorFormat;
    // Picks a value that differs from the initial one, whatever that is: High gives "Standard",
    // while Standard and Automatic both give "High".
    choose("Color Format", before == UserConfiguration::InternalColorFormat::High ? "Standard" : "High");
    EXPECT_EQ(ui.count(RestartText), 1);
    // Indexed by the enum's value, so the order must follow the enum: 0 is Standard, 1 is High and
    // 2 is Automatic.
    static const char* const names[] = {"Standard", "High", "Automatic"};
    choose("Color Format", names[static_cast<int>(before)]);
    EXPECT_EQ(ui.count(RestartText), 0);
}

TEST_F(GameEditorTest, AntialiasingListsTheSampleCountsBothFormatsSupport) {
    // Without sample locations the combo is greyed out and does not open: a click where it
    // lies shows nothing.
    ui.frames(2, drawer());
    const fh_test::DrawnText label = ui.require("Antialiasing", "Game editor");
    // Dear ImGui puts a combo's label to the right of its box, so 60 pixels left of the label's
    // start falls on the box.
    ui.click(label.x0 - 60.0f, label.centerY(), drawer());
    EXPECT_FALSE(ui.findWhole("None", "##Combo").has_value());

    RecordingDeviceSettings settings;
    settings.capabilities.sampleLocations = true;
    // Counts 1 and 4 are the only ones supported, so the list must hold "None" and "MSAA 4X" and
    // leave out 2X and 8X.
    settings.sampleCounts = RenderSampleCount::COUNT_1 | RenderSampleCount::COUNT_4;
    makeDevice(settings);
    // Opens the list and leaves it open, so its entries can be checked before one is clicked.
    clickBoxOf("Antialiasing");
    EXPECT_TRUE(ui.findWhole("None", "##Combo").has_value()) << ui.dump();
    EXPECT_TRUE(ui.findWhole("MSAA 4X", "##Combo").has_value());
    EXPECT_FALSE(ui.findWhole("MSAA 2X", "##Combo").has_value());
    EXPECT_FALSE(ui.findWhole("MSAA 8X", "##Combo").has_value());
    ui.click(*ui.findWhole("MSAA 4X", "##Combo"), drawer());
    EXPECT_EQ(user.antialiasing, UserConfiguration::Antialiasing::MSAA4X);
    EXPECT_TRUE(saveRequested);
}

// Identifiers are shown at full width in lower-case hex: the vendor takes eight digits, so 0x10DE
// becomes 0x000010de, and the driver version takes sixteen. Capabilities appear as 1 or 0, and
// raytracing, which is not set here, stays 0.
TEST_F(GameEditorTest, TheRenderTabNamesTheAPIAndTheDevice) {
    RecordingDeviceSettings settings;
    settings.description.vendorId = 0x10DE;
    settings.description.driverVersion = 0x1234567890ULL;
    settings.capabilities.sampleLocations = true;
    settings.capabilities.presentWait = true;
    makeDevice(settings);
    tab = Tab::Render;
    ui.frames(2, drawer());
    EXPECT_TRUE(ui.shows("Graphics API: Vulkan")) << ui.dump();
    EXPECT_TRUE(ui.shows("Vendor ID: 0x000010de"));
    EXPECT_TRUE(ui.shows("Driver Version: 0x0000001234567890"));
    EXPECT_TRUE(ui.shows("Sample Locations: 1"));
    EXPECT_TRUE(ui.shows("Present Wait: 1"));
    EXPECT_TRUE(ui.shows("Raytracing: 0"));
    EXPECT_TRUE(ui.shows("Frametimes"));
}

TEST(GameEditorPlotTest, SeriesRunOldestFirstWithTheirAverages) {
    // Times are in nanoseconds and samples in milliseconds. The five calls give 0, 1, 2, 3 and 4,
    // and with four slots the last replaces the 0. The average is 10 / 4 = 2.5 ms, which is 1000 /
    // 2.5 = 400 FPS.
    SampleTimer timer(4);
    for (uint64_t t : {1000000, 2000000, 4000000, 7000000, 11000000}) {
        timer.logAndRestartAt(t);  // samples 0, 1, 2, 3, then 4 over the first
    }
    EXPECT_EQ(timerSamples(timer), (std::vector<float>{1, 2, 3, 4}));
    GameEditorTargets targets;
    // Two slots share one timer and the rest stay unset. The check for "Average Renderer" shows
    // that an unset slot gets no average line.
    targets.timers[0] = &timer;
    targets.timers[6] = &timer;
    fh_test::ImGuiFrames ui;
    auto draw = [&] { drawGameEditorWindow([&] { drawRenderTab(targets); }); };
    ui.frames(2, draw);
    EXPECT_TRUE(ui.shows("Average Present (OS): 2.500000ms (400.0 FPS)")) << ui.dump();
    EXPECT_TRUE(ui.shows("Average Update Screen (API): 2.500000ms (400.0 FPS)"));
    EXPECT_FALSE(ui.shows("Average Renderer"));
    EXPECT_TRUE(ui.shows("Graphics API: Vulkan"));
}

// With developer mode on and the inspector closed, a frame's submission draws nothing and
// touches no configuration.
TEST(GameEditorWindowTest, WithTheInspectorClosedNothingIsDrawnOrChanged) {
    fh_test::TestRdram memory(0x400000);
    auto harness = fh_test::RendererHarness::withF3DEX2(memory);
    PresentQueue presentQueue;
    QueueSharedState shared;
    // Cleared first, so finding it true after the call would mean that the call changed it.
    shared.userConfigChanged = false;
    harness->state.setupRecord.presentQueue = &presentQueue;
    harness->state.setupRecord.sharedState = &shared;
    Workload workload;
    // The current Dear ImGui context is global. Comparing it before and after shows that the call
    // neither leaves one of its own current nor drops the caller's.
    ImGuiContext* before = ImGui::GetCurrentContext();
    harness->state.drawGameEditor(workload);
    EXPECT_EQ(ImGui::GetCurrentContext(), before);
    EXPECT_FALSE(shared.userConfigChanged);
    EXPECT_FALSE(harness->state.configurationEdited);
}

// --- The textures tab over a texture cache on the recording device ---------------------------

class GameEditorTexturesTest : public GameEditorTest {
protected:
    // The order matters: the base makes the device, the library builds its shaders on it, the
    // workers run on it, and the cache takes raw pointers to both workers and the library.
    void SetUp() override {
        GameEditorTest::SetUp();
        ASSERT_TRUE(library.setupCommonShaders(renderInterface.get(), device.get()));
        direct = std::make_unique<RenderWorker>(device.get(), "Texture Direct", RenderCommandListType::DIRECT);
        copy = std::make_unique<RenderWorker>(device.get(), "Texture Copy", RenderCommandListType::COPY);
        cache = std::make_unique<TextureCache>(direct.get(), copy.get(), 0, &library);
        targets.textureCache = cache.get();
        tab = Tab::Textures;
    }
    // Ends the cache while the workers, library and device it points to still exist.
    // `targets.textureCache` is not cleared, so nothing may be drawn after this.
    void TearDown() override { cache.reset(); }

    // Writes the smallest pack these tests load: a folder whose database lists no textures. The
    // returned path is what `loaded` reports once the pack is in the cache.
    std::filesystem::path pack(const std::string& name) {
        const std::filesystem::path folder = std::filesystem::path(temp.path()) / name;
        std::filesystem::create_directories(folder);
        const std::string database = R"({"textures": []})";
        EXPECT_TRUE(fh_test::write_file((folder / "vesmer.json").string(),
                                        std::vector<uint8_t>(database.begin(), database.end())));
        return folder;
    }
    // Copies the paths under the cache's mutex, so the caller can compare them after it is
    // released. They keep the order of the pack sources, which the multi-pack test depends on.
    std::vector<std::filesystem::path> loaded() {
        std::lock_guard lock(cache->textureMapMutex);
        std::vector<std::filesystem::path> paths;
        for (const ReplacementPackSource& source : cache->textureMap.replacementMap.packSources) {
            paths.push_back(source.path);
        }
        return paths;
    }

    fh_test::TempFolder temp;
    std::unique_ptr<RenderWorker> direct;
    std::unique_ptr<RenderWorker> copy;
    std::unique_ptr<TextureCache> cache;
};

TEST_F(GameEditorTexturesTest, DumpingStartsOnlyWithAFolderAndEmptiesTheDumpedSet) {
    dumpedHashes = {1, 2, 3};
    // An empty path stands for a cancelled dialog: the folder stays empty and the button keeps its
    // "Start" label.
    fh_test::queuePickFolderAnswer({});
    clickButton("Start dumping textures");
    EXPECT_TRUE(dumpFolder.empty());
    ui.frames(2, drawer());
    EXPECT_TRUE(ui.shows("Start dumping textures"));

    fh_test::queuePickFolderAnswer(temp.path());
    clickButton("Start dumping textures");
    EXPECT_EQ(dumpFolder, std::filesystem::path(temp.path()));
    EXPECT_TRUE(dumpedHashes.empty());
    clickButton("Stop dumping textures");
    EXPECT_TRUE(dumpFolder.empty());
}

TEST_F(GameEditorTexturesTest, LoadPacksLoadsEveryChosenPackInOrderUntilACancel) {
    // The names are out of alphabetical order on purpose: a list sorted by name would give a, b, c
    // and fail the comparison.
    const std::filesystem::path packs[3] = {pack("b"), pack("a"), pack("c")};
    for (const std::filesystem::path& path : packs) {
        fh_test::queueOpenFileAnswer(path);
    }
    // The empty answer ends the loop of dialogs. Three packs and this cancel make the four
    // requests counted below.
    fh_test::queueOpenFileAnswer({});
    clickButton("Load packs");
    EXPECT_EQ(loaded(), (std::vector<std::filesystem::path>{packs[0], packs[1], packs[2]}));
    const std::vector<fh_test::DialogRequest> requests = fh_test::takeDialogRequests();
    ASSERT_EQ(requests.size(), 4u);
    ASSERT_EQ(requests[0].filters.size(), 1u);
    EXPECT_EQ(requests[0].filters[0].name, "VSZ Files");
    EXPECT_EQ(requests[0].filters[0].extensions, "vsz");

    ui.frames(2, drawer());
    EXPECT_TRUE(ui.shows(std::string("Texture replacement path: ") + packs[1].string()));
    EXPECT_TRUE(ui.shows("Properties can only be edited when loading a texture pack as a single directory."));
    clickButton("Unload textures");
    EXPECT_TRUE(loaded().empty());
}

TEST_F(GameEditorTexturesTest, ASingleFolderPacksDefaultsAreEditable) {
    const std::filesystem::path folder = pack("single");
    fh_test::queuePickFolderAnswer(folder);
    clickButton("Load directory");
    ASSERT_EQ(loaded(), std::vector<std::filesystem::path>{folder});
    ui.frames(2, drawer());
    EXPECT_FALSE(ui.shows("Properties can only be edited when loading a texture pack as a single directory."));
    EXPECT_TRUE(ui.shows("Remove unused entries"));
    choose("Default Operation", "Stall");
    {
        // The choice goes straight into the database held by the cache, where "Stall" is stored as
        // 2. The lock lasts only for this block.
        std::lock_guard lock(cache->textureMapMutex);
        EXPECT_EQ(cache->textureMap.replacementMap.database.configuration.defaultOperation, 2u);
    }
    EXPECT_TRUE(ui.shows("Operation modes other than 'Stream' are not good for performance."));
}

// At the smallest game window the program allows, the game editor fits the window, and in every
// tab, scrolled from top to bottom, no label overlaps another or a field and none is cut; the tabs
// show every optional line they can (manual modes, a single folder pack, the "Stall" warning,
// every timer).
TEST_F(GameEditorTexturesTest, EveryTabFitsTheSmallestGameWindow) {
    ASSERT_TRUE(cache->loadReplacementPacks(ReplacementPackSource{pack("a pack with a name of some length"), ""}));
    // The same value that choosing "Stall" stores, so the performance warning takes up its line in
    // the layout.
    cache->setReplacementDefaultOperation(2);
    user.resolution = UserConfiguration::Resolution::Manual;
    user.aspectRatio = UserConfiguration::AspectRatio::Manual;
    user.extAspectRatio = UserConfiguration::AspectRatio::Manual;
    user.refreshRate = UserConfiguration::RefreshRate::Manual;
    // `targets.timers` keeps pointers into this array, so it must outlive the drawing below. One
    // logged time gives each timer a sample to plot.
    SampleTimer timers[9] = {SampleTimer(4), SampleTimer(4), SampleTimer(4), SampleTimer(4), SampleTimer(4),
                             SampleTimer(4), SampleTimer(4), SampleTimer(4), SampleTimer(4)};
    for (int i = 0; i < 9; ++i) {
        timers[i].logAndRestartAt(16666667);
        targets.timers[i] = &timers[i];
    }
    FrameDebugger debugger;
    Workload workload;
    const VI vi;

    // The name both labels a failure and selects which tab is drawn, so it must match one of the
    // comparisons in `drawTab`; a name that matches none draws the render tab.
    struct TabCase {
        const char* name;
        std::vector<std::string> labels;  // each shown whole somewhere in the tab
    };
    const TabCase tabs[] = {
        {"Configuration",
         {"Graphics API", "Resolution Mode", "Resolution Multiplier", "Downsample Multiplier", "Antialiasing",
          "Aspect Ratio Mode", "Extended GBI Aspect Ratio Mode", "Extended GBI Aspect Ratio", "Refresh Rate Target",
          "Hardware Resolve", "Post Blend Noise Negative", "Mode", "Scale LOD"}},
        {"Textures",
         {"Default Shift", "Default Operation", "Load pack", "Load directory", "Save directory",
          "Start dumping textures", "Remove unused entries", "Unload textures", "Load packs", "Load directories"}},
        {"Debugger", {"Pause (F4)", "View Framebuffer", "View Depth Buffer", "View Draw Call", "Interpolation Weight"}},
        {"Render", {"Frametimes", "Update Screen (VI Changed)", "Update Screen (CPU)", "Texture Pool Limit",
                    "Vendor ID"}},
    };
    for (const TabCase& tabCase : tabs) {
        SCOPED_TRACE(tabCase.name);
        // A new set of frames for each tab, so scroll position and window state do not carry over
        // from the previous one.
        fh_test::ImGuiFrames small{float(SmallestGameWindowWidth), float(SmallestGameWindowHeight)};
        // Wires the targets as the fixture does but never applies the changes, so the manual modes
        // set above reach the tab as they are. It uses the real editor window instead of the
        // fixture's fixed one, since the window's fit is being tested.
        const auto drawTab = [&] {
            wire();
            drawGameEditorWindow([&] {
                const std::string name = tabCase.name;
                if (name == "Configuration") {
                    GameEditorChanges changes;
                    drawConfigurationTab(targets, changes);
                } else if (name == "Textures") {
                    drawTexturesTab(targets);
                } else if (name == "Debugger") {
                    // The debugger reports through these two. They are local to the frame and
                    // dropped, because only the layout matters here.
                    DrawCallKey key;
                    bool create = false;
                    debugger.draw(workload, vi, nullptr, cache.get(), key, create);
                } else {
                    drawRenderTab(targets);
                }
            });
        };
        // Lets the layout settle before it is measured. The check receives `drawTab` as well,
        // because it has to draw further frames while it scrolls.
        small.frames(3, drawTab);
        small.expectLayoutFits("Game editor", {"Game editor"}, 100.0f, tabCase.labels, drawTab);
    }
}

} // namespace

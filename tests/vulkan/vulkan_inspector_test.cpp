// The inspector in a real window on the CPU driver: F1 in developer mode opens the "Game editor"
// where the settings file puts it, a right click on the game's picture picks its draws, the
// hovered draw shows in the highlight colour, and the debugger pauses and limits the frame.
// Input reaches the application as SDL events through its event filter, and only the tests' own:
// the X server's real pointer, shared by the windows of every test running, reaches none.
#include "vulkan_fixture.h"
#include "vulkan_window.h"

#include "app/application.h"
#include "common/native_dialogs.h"
#include "workload/present_queue.h"
#include "workload/queue_shared_state.h"
#include "common/user_configuration.h"
#include "workload/workload_queue.h"
#include "display_list/display_list_walker.h"
#include "display_list/renderer_state.h"
#include "support/cartridge.h"
#include "support/display_list_kit.h"
#include "support/gbi_words.h"
#include "support/host_registers.h"
#include "support/imgui_frames.h"
#include "inspector/inspector.h"
#include "tools/preset_editors.h"
#include "tools/presets.h"

#include <SDL2/SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Vesmer {
namespace vulkan_inspector_test {

constexpr uint32_t RDRAMSize = 0x800000;
constexpr uint32_t FramebufferAddress = 0x100000;
constexpr uint32_t ListAddress = 0x1000;
constexpr uint32_t SourceWidth = 320;
constexpr uint32_t SourceHeight = 240;
constexpr int Scale = 3;  // window pixels per picture pixel
constexpr uint32_t FillCycle = 3u << 20;
// The dark style's active title bar: (0.16, 0.29, 0.48).
const Rgba TitleBar = {41, 74, 122, 255};
// Where the settings file puts the editor: right of the picture's rectangles.
constexpr int EditorX = 640;
constexpr int EditorY = 20;

uint16_t rgba5551(const Rgba& color) {
    return uint16_t(((color.r >> 3) << 11) | ((color.g >> 3) << 6) | ((color.b >> 3) << 1) | (color.a != 0 ? 1 : 0));
}

// A rectangle of the picture, in its pixels (right and bottom inclusive).
struct Box {
    uint32_t left, top, right, bottom;
};

// The frame marker: a box at the picture's top left, away from every window and rectangle of
// these tests, whose colour changes with every frame a test draws, so that a look at the window
// tells the picture of the last frame from the ones before it. Its colours are more than the
// swap chain's images, the most pictures the window can lag behind, and none is red (see
// redPixels).
constexpr Box MarkerBox = {0, 0, 3, 3};
const Rgba MarkerColors[] = {{0, 255, 255, 255}, {255, 255, 0, 255}, {255, 255, 255, 255},
                             {0, 0, 255, 255},   {0, 255, 0, 255},   {255, 0, 255, 255}};
constexpr int MarkerX = 2 * Scale;
constexpr int MarkerY = 2 * Scale;
// How long the picture of a frame may take to reach the window: only one that never comes
// takes it, since a picture that comes and is wrong fails at once.
constexpr std::chrono::minutes PictureLimit{2};

class VulkanInspectorTest : public VulkanTest {
protected:
    void SetUp() override {
        VulkanTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        std::string reason;
        ASSERT_TRUE(startTestVideo(reason)) << reason;
        window = std::make_unique<TestWindow>(int(SourceWidth) * Scale, int(SourceHeight) * Scale);
        ASSERT_TRUE(window->isValid());
        host.info.window = window->sdl();
        options.useDefaultAppDataPath = false;
        options.appDataPath = std::filesystem::path(temp.path()) / "vesmer";
        options.rdramSize = RDRAMSize;
        options.useConfigurationFile = useConfigurationFile();
        std::filesystem::create_directories(options.appDataPath);
        std::ofstream ini(options.appDataPath / "vesmer-imgui.ini");
        ini << "[Window][Game editor]\nPos=" << EditorX << "," << EditorY << "\nSize=300,640\nCollapsed=0\n";
        // The preset windows collapsed along the bottom edge, below the rectangles.
        const char* presetWindows[] = {"Scene presets", "Draw call library", "Material presets", "Light presets"};
        for (int i = 0; i < 4; i++) {
            ini << "[Window][" << presetWindows[i] << "]\nPos=" << i * 240 << ",700\nSize=230,200\nCollapsed=1\n";
        }
        app = std::make_unique<Application>(host.info, options);
        app->userConfig.graphicsAPI = UserConfiguration::GraphicsAPI::Vulkan;
        app->userConfig.filtering = UserConfiguration::Filtering::Nearest;
        app->userConfig.developerMode = developerMode();
        ASSERT_EQ(app->setup(0), Application::SetupResult::Success);
        ASSERT_LT(app->swapChain->getTextureCount(), std::size(MarkerColors));
        host.showFramebuffer16(FramebufferAddress, SourceWidth);
        app->updateScreen();  // installs the event filter
        input = std::make_unique<TestInput>();
    }
    void TearDown() override {
        input.reset();
        app.reset();
        window.reset();
        VulkanTest::TearDown();
        if (HasFailure()) {
            keepScreenshot();
        }
    }
    virtual bool developerMode() const { return true; }
    virtual bool useConfigurationFile() const { return false; }

    // The failing test's last picture, kept for whoever reads the log.
    void keepScreenshot() {
        if (lastPixels.empty()) {
            return;
        }
        const std::string name = std::string(testing::UnitTest::GetInstance()->current_test_info()->name());
        const std::filesystem::path path = std::filesystem::temp_directory_path() / ("vesmer-inspector-" + name + ".ppm");
        std::ofstream out(path, std::ios::binary);
        out << "P6\n" << lastWidth << " " << lastHeight << "\n255\n";
        for (const Rgba& pixel : lastPixels) {
            out.put(char(pixel.r)).put(char(pixel.g)).put(char(pixel.b));
        }
        std::printf("Screenshot kept: %s\n", path.string().c_str());
    }

    // Copies the built console memory into the host's and makes the application's walker know the
    // synthetic microcode build. `marker` is the offset of the list's frame marker colour command,
    // 0 for a list without one.
    void install(fh_test::TestRdram& scratch, GBIDatabase database, const fh_test::SyntheticMicrocode& microcode,
                 uint32_t marker = 0) {
        std::memcpy(host.rdram.data(), scratch.base(), RDRAMSize);
        markerCommand = marker;
        walker = std::make_unique<DisplayListWalker>(std::move(database));
        walker->setRendererState(app->rendererState.get());
        app->rendererState->setupRecord.walker = walker.get();
        app->displayListWalker.swap(walker);
        app->displayListWalker->selectMicrocode(microcode.textAddress, microcode.dataAddress, true);
    }
    // The frame marker's fill, in fill mode; the offset of its colour command, which frame() sets.
    static uint32_t addMarker(fh_test::DisplayListBuilder& list) {
        using namespace fh_test::gbi;
        const uint32_t command = list.next();
        list << rdp::setFillColor(0) << rdp::fillRect(4 * MarkerBox.left, 4 * MarkerBox.top, 4 * MarkerBox.right,
                                                      4 * MarkerBox.bottom);
        return command;
    }
    // A frame: each box filled in its colour over the black picture, then the frame marker and
    // the full sync; with `clear` the picture is first filled black (a draw of its own).
    void buildFrame(const std::vector<std::pair<Box, Rgba>>& boxes, bool clear = false) {
        using namespace fh_test;
        using namespace fh_test::gbi;
        TestRdram scratch(RDRAMSize);
        GBIDatabase database;
        const SyntheticMicrocode microcode = addSyntheticBuild(scratch, database, "Test F3DEX2", GBIFamily::F3DEX2,
                                                               RDRAMSize - 0x800, RDRAMSize - 0x200, 7);
        DisplayListBuilder list(scratch, ListAddress);
        list << rdp::setColorImage(0, 2, SourceWidth, FramebufferAddress)
             << rdp::setScissor(0, 0, 0, 4 * SourceWidth, 4 * SourceHeight) << rdp::setOtherMode(FillCycle, 0);
        if (clear) {
            list << rdp::setFillColor(0) << rdp::fillRect(0, 0, 4 * (SourceWidth - 1), 4 * (SourceHeight - 1));
        }
        for (const auto& [box, color] : boxes) {
            const uint32_t word = rgba5551(color);
            list << rdp::setFillColor(word << 16 | word)
                 << rdp::fillRect(4 * box.left, 4 * box.top, 4 * box.right, 4 * box.bottom);
        }
        const uint32_t marker = addMarker(list);
        list << rdp::fullSync() << f3dex2::end();
        install(scratch, std::move(database), microcode, marker);
    }
    // The picture filled black and the frame marker (group 0), then a flat red triangle through a
    // perspective projection with near 1 and far 11 (group 1).
    void buildTriangleFrame() {
        using namespace fh_test;
        using namespace fh_test::gbi;
        constexpr uint32_t SceneAddress = 0x2000;
        TestRdram scratch(RDRAMSize);
        GBIDatabase database;
        const SyntheticMicrocode microcode = addSyntheticBuild(scratch, database, "Test F3DEX2", GBIFamily::F3DEX2,
                                                               RDRAMSize - 0x800, RDRAMSize - 0x200, 7);
        writeQuadScene(scratch, SceneAddress);
        // -(f + n) / (f - n) = -1.2 and -2 f n / (f - n) = -2.2, as s15.16: -2 + 0.8 and -3 + 0.8.
        const int16_t projectionIntegers[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, -1, 0, 0, -3, 0};
        const uint16_t projectionFractions[16] = {0x8000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xCCCD, 0, 0, 0, 0xCCCD, 0};
        writeFixedMatrix(scratch, SceneAddress + 0x40, projectionIntegers, projectionFractions);
        writeVertices(scratch, SceneAddress + 0x100,
                      {{-4, -4, 4, 0, 0, 0, 0xFF0000FF}, {4, -4, 4, 0, 0, 0, 0xFF0000FF}, {4, 4, 4, 0, 0, 0, 0xFF0000FF}});
        DisplayListBuilder list(scratch, ListAddress);
        list << rdp::setColorImage(0, 2, SourceWidth, FramebufferAddress)
             << rdp::setScissor(0, 0, 0, 4 * SourceWidth, 4 * SourceHeight) << rdp::setOtherMode(FillCycle, 0)
             << rdp::setFillColor(0) << rdp::fillRect(0, 0, 4 * (SourceWidth - 1), 4 * (SourceHeight - 1));
        const uint32_t marker = addMarker(list);
        list << rdp::setOtherMode(0, 0) << rdp::setCombine(0xFFFFFF, 0xFFFE793C)
             << f3dex2::geometryMode(0xFFFFFFFF, 0x4)
             << f3dex2::mtx(SceneAddress, f3dex2::MtxLoad | f3dex2::MtxNoPush)
             << f3dex2::mtx(SceneAddress + 0x40, f3dex2::MtxLoad | f3dex2::MtxProjection)
             << f3dex2::viewport(SceneAddress + 0x80) << f3dex2::vtx(3, 0, SceneAddress + 0x100)
             << f3dex2::tri1(0, 1, 2) << rdp::fullSync() << f3dex2::end();
        install(scratch, std::move(database), microcode, marker);
    }
    // Red pixels of the last frame's picture left of the editor.
    int redPixels() {
        int count = 0;
        const std::vector<Rgba> pixels = framePicture();
        for (int y = 0; y < lastHeight; y++) {
            for (int x = 0; x < EditorX && x < lastWidth; x++) {
                const Rgba& p = pixels[size_t(y) * lastWidth + x];
                count += p.r > 200 && p.g < 60 && p.b < 60 ? 1 : 0;
            }
        }
        return count;
    }
    // Whether the application's filter let the event into SDL's queue; a frame follows so that
    // the inspector learns of it.
    bool reachesTheGame(SDL_Event event) {
        const bool queued = input->push(event);
        frame();
        return queued;
    }
    bool mouseReachesTheGame(int x, int y) {
        SDL_Event event = {};
        event.type = SDL_MOUSEMOTION;
        event.motion.x = x;
        event.motion.y = y;
        return reachesTheGame(event);
    }
    // A key press (its release follows unchecked).
    bool keyReachesTheGame(SDL_Scancode scancode) {
        SDL_Event event = {};
        event.type = SDL_KEYDOWN;
        event.key.keysym.scancode = scancode;
        event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
        event.key.state = SDL_PRESSED;
        const bool passed = reachesTheGame(event);
        event.type = SDL_KEYUP;
        event.key.state = SDL_RELEASED;
        push(event);
        return passed;
    }
    void modifierKey(SDL_Scancode scancode, uint16_t mod, bool down) {
        SDL_Event event = {};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.keysym.scancode = scancode;
        event.key.keysym.mod = down ? mod : 0;
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        push(event);
    }

    // Submits the list, its frame marker in the next colour, and shows the frame.
    void frame() {
        framesDrawn++;
        if (markerCommand != 0) {
            const uint32_t word = rgba5551(markerColor());
            const uint32_t color = fh_test::gbi::rdp::setFillColor(word << 16 | word).w1;
            std::memcpy(&host.rdram[markerCommand + 4], &color, 4);
        }
        app->interpretDisplayList(host.rdram.data(), ListAddress, 0, true);
        present();
    }
    // The marker colour of the last frame drawn.
    Rgba markerColor() const { return MarkerColors[framesDrawn % std::size(MarkerColors)]; }
    void present() {
        // A VI register that changes nothing of the picture makes every update a present.
        host.vi[3] ^= 1;
        app->updateScreen();
        app->waitForIdle();
    }

    void push(SDL_Event event) { input->push(event); }
    void key(SDL_Scancode scancode) {
        for (bool down : {true, false}) {
            SDL_Event event = {};
            event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
            event.key.keysym.scancode = scancode;
            event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
            push(event);
        }
    }
    void mouseMove(int x, int y) {
        SDL_Event event = {};
        event.type = SDL_MOUSEMOTION;
        event.motion.x = x;
        event.motion.y = y;
        push(event);
    }
    void mouseButton(int x, int y, uint8_t button, bool down) {
        SDL_Event event = {};
        event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        event.button.button = button;
        event.button.x = x;
        event.button.y = y;
        event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        push(event);
    }

    // The window's picture of the last frame drawn, once the window shows it: the frame marker
    // tells it from the pictures before it, which may still show, as a frame's picture reaches
    // the window some time after the frame (the present thread presents after it has counted the
    // present done, the driver hands the image to the X server on a thread of its own, and a busy
    // machine slows every step). After a failure, when it never shows, the last picture read.
    std::vector<Rgba> framePicture() {
        const Rgba marker = markerColor();
        Rgba shownMarker{};
        const bool shown = window->waitFor(
            [&](const std::vector<Rgba>& pixels, int width, int height) {
                keep(pixels, width, height);
                shownMarker = MarkerX < width && MarkerY < height ? pixels[size_t(MarkerY) * width + MarkerX] : Rgba{};
                return shownMarker == marker;
            },
            PictureLimit);
        EXPECT_TRUE(shown) << "the picture of frame " << framesDrawn << " (marker " << marker
                           << ") never reached the window, which shows marker " << shownMarker;
        return lastPixels;
    }
    // The window pixel at (x, y) of the last frame's picture.
    Rgba framePixel(int x, int y) {
        const std::vector<Rgba> pixels = framePicture();
        return x < lastWidth && y < lastHeight ? pixels[size_t(y) * lastWidth + x] : Rgba{};
    }
    // The window pixel of a picture pixel's centre in the last frame's picture.
    Rgba picturePixel(uint32_t x, uint32_t y) { return framePixel(pictureToWindow(x), pictureToWindow(y)); }
    static int pictureToWindow(uint32_t coordinate) { return int(coordinate) * Scale + Scale / 2; }
    // The window pixel of a picture pixel's centre once it is `awaited`, the last one read
    // otherwise: for a present that draws no new frame, such as the held one of a paused
    // debugger, whose picture carries no marker of its own.
    Rgba presentedPixel(uint32_t x, uint32_t y, const Rgba& awaited) {
        Rgba pixel{};
        const bool shown = window->waitFor(
            [&](const std::vector<Rgba>& pixels, int width, int height) {
                keep(pixels, width, height);
                const int windowX = pictureToWindow(x);
                const int windowY = pictureToWindow(y);
                pixel = windowX < width && windowY < height ? pixels[size_t(windowY) * width + windowX] : Rgba{};
                return pixel == awaited;
            },
            PictureLimit);
        EXPECT_TRUE(shown) << "picture pixel (" << x << ", " << y << ") never showed " << awaited << " but "
                           << pixel;
        return pixel;
    }
    void keep(const std::vector<Rgba>& pixels, int width, int height) {
        lastPixels = pixels;
        lastWidth = width;
        lastHeight = height;
    }
    bool inspectorOpen() {
        std::lock_guard lock(app->presentQueue->inspectorMutex);
        return app->presentQueue->inspector != nullptr;
    }
    // Reads Dear ImGui's state of the inspector's context under its lock.
    void withContext(const std::function<void(ImGuiContext&)>& read) {
        std::lock_guard lock(app->presentQueue->inspectorMutex);
        ASSERT_NE(app->presentQueue->inspector, nullptr);
        ImGui::SetCurrentContext(app->presentQueue->inspector->context());
        read(*ImGui::GetCurrentContext());
    }

    struct EditorSelection {
        std::string preset;
        std::string light;
    };
    EditorSelection selection() {
        const PresetLightsEditor& editor = app->rendererState->presetEditors->lights;
        return {editor.selectedPresetName, editor.selectedLightName};
    }

    fh_test::TempFolder temp;
    std::unique_ptr<TestWindow> window;
    HostRegisters host{RDRAMSize};
    ApplicationOptions options;
    std::unique_ptr<Application> app;
    std::unique_ptr<TestInput> input;
    std::unique_ptr<DisplayListWalker> walker;
    uint32_t markerCommand = 0;
    uint32_t framesDrawn = 0;
    std::vector<Rgba> lastPixels;
    int lastWidth = 0;
    int lastHeight = 0;
};

const Rgba Red = {255, 0, 0, 255};
const Rgba Green = {0, 255, 0, 255};
const Rgba Blue = {0, 0, 255, 255};
const Rgba Black = {0, 0, 0, 255};
const Box First = {40, 40, 160, 120};
const Box Second = {100, 80, 200, 180};

TEST_F(VulkanInspectorTest, F1OpensTheGameEditorWhereTheSettingsPutItAndF1ClosesIt) {
    buildFrame({{First, Red}});
    frame();
    key(SDL_SCANCODE_F1);
    ASSERT_TRUE(inspectorOpen());
    frame();
    frame();  // a new window shows from its second frame on
    const int titleX = EditorX + 150;
    const int titleY = EditorY + 8;
    EXPECT_EQ(framePixel(titleX, titleY), TitleBar);
    EXPECT_EQ(picturePixel(50, 50), Red) << "the game's picture stays beside the window";

    key(SDL_SCANCODE_F1);
    EXPECT_FALSE(inspectorOpen());
    frame();
    EXPECT_EQ(framePixel(titleX, titleY), Black) << "the game's picture only";
}

TEST_F(VulkanInspectorTest, MouseOverTheWindowIsTakenAndOverThePicturePasses) {
    buildFrame({{First, Red}});
    frame();
    key(SDL_SCANCODE_F1);
    frame();
    frame();
    mouseReachesTheGame(EditorX + 100, EditorY + 100);
    EXPECT_FALSE(mouseReachesTheGame(EditorX + 110, EditorY + 100));
    mouseReachesTheGame(100, 100);
    EXPECT_TRUE(mouseReachesTheGame(110, 100));
}

// The X server's real pointer, which the windows of other tests can bring over this one or take
// away at any time, moves nothing of the mouse the test gives the inspector.
TEST_F(VulkanInspectorTest, TheRealPointerLeavesTheTestsMouseWhereTheTestPutIt) {
    buildFrame({{First, Red}});
    frame();
    key(SDL_SCANCODE_F1);
    frame();
    const int mouseX = EditorX + 100;
    const int mouseY = EditorY + 100;
    mouseMove(mouseX, mouseY);
    frame();
    int restoreX = 0;
    int restoreY = 0;
    SDL_GetGlobalMouseState(&restoreX, &restoreY);
    SDL_Rect screen = {};
    ASSERT_EQ(SDL_GetDisplayBounds(0, &screen), 0) << SDL_GetError();
    int windowX = 0;
    int windowY = 0;
    SDL_GetWindowPosition(window->sdl(), &windowX, &windowY);
    struct Place {
        const char* name;
        int x, y;  // on the screen
    };
    // Onto the picture, where the server sends the window motion (or an enter), then to the
    // screen's far corner, past the window, where it sends a leave.
    const Place places[] = {{"over the picture", windowX + 200, windowY + 200},
                            {"past the window", screen.x + screen.w - 1, screen.y + screen.h - 1}};
    SDL_RaiseWindow(window->sdl());
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        SDL_WarpMouseGlobal(place.x, place.y);
        input->drain();
        frame();
        withContext([&](ImGuiContext& g) {
            EXPECT_EQ(g.IO.MousePos.x, float(mouseX));
            EXPECT_EQ(g.IO.MousePos.y, float(mouseY));
        });
    }
    SDL_WarpMouseGlobal(restoreX, restoreY);
    input->drain();
}

TEST_F(VulkanInspectorTest, KeysPassUnlessATextFieldIsActiveAndNothingIsOfferedUnderADialog) {
    buildFrame({{First, Red}});
    frame();
    key(SDL_SCANCODE_F1);
    frame();
    frame();
    EXPECT_TRUE(keyReachesTheGame(SDL_SCANCODE_A));

    // The "Downsample" field of the Configuration tab, third row under the tabs.
    const int fieldX = EditorX + 60;
    const int fieldY = EditorY + 148;
    mouseMove(fieldX, fieldY);
    frame();
    mouseButton(fieldX, fieldY, SDL_BUTTON_LEFT, true);
    frame();
    mouseButton(fieldX, fieldY, SDL_BUTTON_LEFT, false);
    frame();
    withContext([](ImGuiContext& g) { ASSERT_TRUE(g.IO.WantTextInput) << "the field takes the keys"; });
    EXPECT_FALSE(keyReachesTheGame(SDL_SCANCODE_A));

    // A click on the picture leaves the field: keys pass again.
    mouseMove(100, 100);
    frame();
    mouseButton(100, 100, SDL_BUTTON_LEFT, true);
    frame();
    mouseButton(100, 100, SDL_BUTTON_LEFT, false);
    frame();
    EXPECT_TRUE(keyReachesTheGame(SDL_SCANCODE_A));

    // While a native dialog is open the window's input is not offered to the inspector.
    mouseReachesTheGame(EditorX + 100, EditorY + 100);
    ASSERT_FALSE(mouseReachesTheGame(EditorX + 110, EditorY + 100));
    NativeDialogs::dialogOpen = true;
    const bool passed = mouseReachesTheGame(EditorX + 100, EditorY + 120);
    NativeDialogs::dialogOpen = false;
    EXPECT_TRUE(passed);
}

TEST_F(VulkanInspectorTest, ARightClickPicksTheLaterRectangleFirstAndHoverHighlightsIt) {
    buildFrame({{First, Red}, {Second, Green}});
    frame();
    key(SDL_SCANCODE_F1);
    frame();
    frame();
    // The overlap, in window pixels.
    const int x = 130 * Scale;
    const int y = 100 * Scale;
    mouseMove(x, y);
    frame();
    mouseButton(x, y, SDL_BUTTON_RIGHT, true);
    frame();
    mouseButton(x, y, SDL_BUTTON_RIGHT, false);
    frame();
    const FrameDebugger& debugger = app->rendererState->frameDebugger;
    ASSERT_EQ(debugger.popupCalls.size(), 2u);
    EXPECT_EQ(debugger.popupCalls[0], (DrawCallIndices{0, 0, 1}));
    EXPECT_EQ(debugger.popupCalls[1], (DrawCallIndices{0, 0, 0}));

    // The popup's first entry, from Dear ImGui's own record of the popup window.
    float itemX = 0.0f;
    float itemY = 0.0f;
    withContext([&](ImGuiContext& g) {
        ASSERT_FALSE(g.OpenPopupStack.empty());
        ImGuiWindow* popup = g.OpenPopupStack.back().Window;
        ASSERT_NE(popup, nullptr);
        itemX = popup->Pos.x + 30.0f;
        itemY = popup->Pos.y + g.Style.WindowPadding.y + ImGui::GetTextLineHeight() / 2.0f;
    });
    mouseMove(int(itemX), int(itemY));
    frame();
    frame();
    ASSERT_TRUE(debugger.hovered.has_value());
    EXPECT_EQ(*debugger.hovered, (DrawCallIndices{0, 0, 1}));
    // The hover colour 0xFF00FF7F replaces the fill of the hovered rectangle only.
    const Rgba magenta = {255, 0, 255, 255};
    EXPECT_EQ(picturePixel(190, 170), magenta);
    EXPECT_EQ(picturePixel(50, 50), Red);

    mouseButton(int(itemX), int(itemY), SDL_BUTTON_LEFT, true);
    frame();
    mouseButton(int(itemX), int(itemY), SDL_BUTTON_LEFT, false);
    frame();
    EXPECT_EQ(debugger.selected, (DrawCallIndices{0, 0, 1}));
    frame();  // the tab bar brings the tab forward a frame after it was asked
    bool debuggerShown = false;
    withContext([&](ImGuiContext& g) {
        for (ImGuiWindow* w : g.Windows) {
            debuggerShown = debuggerShown || (std::strstr(w->Name, "##debugger") != nullptr && w->Active);
        }
    });
    EXPECT_TRUE(debuggerShown) << "the Debugger tab is brought forward";
    EXPECT_EQ(picturePixel(190, 170), Green) << "no longer hovered";
}

TEST_F(VulkanInspectorTest, PausingHoldsTheFrameAndTheViewLimitsApply) {
    buildFrame({{First, Red}, {Second, Green}}, true);
    frame();
    key(SDL_SCANCODE_F1);
    frame();
    FrameDebugger& debugger = app->rendererState->frameDebugger;
    debugger.paused = true;  // as "Pause (F4)" does
    buildFrame({{First, Blue}, {Second, Blue}}, true);
    host.miInterrupt = 0;
    app->interpretDisplayList(host.rdram.data(), ListAddress, 0, true);
    EXPECT_EQ(host.miInterrupt & 0x21u, 0x21u) << "the game is told its list was drawn";
    present();
    EXPECT_EQ(presentedPixel(50, 50, Red), Red);
    EXPECT_EQ(presentedPixel(190, 170, Green), Green);

    debugger.viewDrawCallIndex = 1;  // the clear and the first rectangle
    present();
    EXPECT_EQ(presentedPixel(190, 170, Black), Black);
    EXPECT_EQ(presentedPixel(50, 50, Red), Red);

    debugger.viewDrawCallIndex = -1;
    debugger.paused = false;
    frame();
    EXPECT_EQ(picturePixel(50, 50), Blue);
}

TEST_F(VulkanInspectorTest, ACtrlMiddleDragMovesTheFreeCameraWhoseViewRidesWithTheFrame) {
    buildTriangleFrame();
    frame();
    key(SDL_SCANCODE_F1);
    frame();
    frame();
    const int before = redPixels();
    ASSERT_GT(before, 1000);
    ASSERT_EQ(picturePixel(100, 183), Black) << "below the triangle";

    FrameDebugger& debugger = app->rendererState->frameDebugger;
    WorkloadQueue& queue = *app->workloadQueue;
    debugger.enableFreeCamera(queue.workloads[queue.previousWriteIndex()], 0, 1);
    ASSERT_TRUE(debugger.freeCamera.enabled);
    EXPECT_NEAR(debugger.freeCamera.nearPlane, 1.0f, 1e-3f);
    EXPECT_NEAR(debugger.freeCamera.farPlane, 11.0f, 1e-2f);
    frame();
    EXPECT_EQ(redPixels(), before) << "the game's own view at first";
    const Matrix4 gameView = debugger.freeCamera.view;

    // A fifth of the window's width with Ctrl: the camera moves 0.4 toward the triangle.
    mouseMove(300, 300);
    frame();
    modifierKey(SDL_SCANCODE_LCTRL, KMOD_LCTRL, true);
    mouseButton(300, 300, SDL_BUTTON_MIDDLE, true);
    frame();
    mouseMove(300 + int(SourceWidth) * Scale / 5, 300);
    frame();
    mouseButton(300 + int(SourceWidth) * Scale / 5, 300, SDL_BUTTON_MIDDLE, false);
    modifierKey(SDL_SCANCODE_LCTRL, KMOD_LCTRL, false);
    frame();
    Matrix4 expectedView = gameView;
    expectedView[3][2] += 0.4f;  // a translation applied after the view moves its origin's z
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            EXPECT_NEAR(debugger.freeCamera.view[i][j], expectedView[i][j], 1e-4f) << i << " " << j;
        }
    }
    // The next published frame carries the moved camera, and the frame renderer draws the triangle
    // with it: nearer, so larger. Its bottom edge, at picture row 180 from the game's view, moves
    // down to about row 186.
    frame();
    EXPECT_GT(redPixels(), before + 1000);
    EXPECT_EQ(picturePixel(100, 183), Red);
    const Workload& published = queue.workloads[queue.previousWriteIndex()];
    EXPECT_TRUE(published.viewOverride.enabled);
    EXPECT_EQ(published.viewOverride.view, debugger.freeCamera.view);
    EXPECT_EQ(published.viewOverride.projection, debugger.freeCamera.projection);

    debugger.freeCamera.enabled = false;  // as the checkbox does
    frame();
    EXPECT_FALSE(queue.workloads[queue.previousWriteIndex()].viewOverride.enabled);
    EXPECT_EQ(redPixels(), before) << "the game's own view again";
    EXPECT_EQ(picturePixel(100, 183), Black);
}

// A light of an open preset is drawn over the picture where the game's camera sees it; clicking
// its sphere selects it, and its gizmo shows from the frame after the click on.
TEST_F(VulkanInspectorTest, AnOpenLightPresetDrawsItsSphereAtTheLightAndAClickSelectsIt) {
    buildTriangleFrame();
    // A blue light up and left of the view's axis, where the picture is black. With the game's
    // identity view and its projection (x scale 1.5) it lands at clip (-1.5, 1, w 5): window pixel
    // (960 (1 - 0.3) / 2, 720 (1 - 0.2) / 2) = (336, 288). Its three radii stay near the centre.
    PresetLights preset;
    preset.enabled = false;  // drawn in the world all the same, but adds nothing to the frame
    LightDescription light;
    light.position = {-1.0f, 1.0f, -5.0f};
    light.diffuseColor = {0.0f, 0.0f, 2.0f};
    light.attenuationRadius = 0.1f;
    light.pointRadius = 0.1f;
    light.shadowOffset = 0.0f;
    preset.lights["lamp"] = LightEntry{light, true};
    app->rendererState->presets->lights.presets["room"] = preset;
    const int centerX = 336;
    const int centerY = 288;

    frame();
    key(SDL_SCANCODE_F1);
    mouseMove(100, 600);
    frame();
    frame();
    // The settings file folds the window up along the bottom edge; the developer unfolds it below
    // the light and opens the preset.
    withContext([&](ImGuiContext&) {
        ImGuiWindow* window = ImGui::FindWindowByName("Light presets");
        ASSERT_NE(window, nullptr);
        window->Collapsed = false;
        ImGui::SetWindowPos(window, ImVec2(20.0f, 400.0f), ImGuiCond_Always);
        ImGui::SetWindowSize(window, ImVec2(300.0f, 300.0f), ImGuiCond_Always);
    });
    frame();
    withContext([&](ImGuiContext& g) {
        ImGuiWindow* list = nullptr;
        for (ImGuiWindow* w : g.Windows) {
            list = std::strstr(w->Name, "/##lightPresets") != nullptr ? w : list;
        }
        ASSERT_NE(list, nullptr);
        const ImGuiID scope = ImHashStr("room", 0, list->IDStack.front());
        list->StateStorage.SetInt(ImHashStr("room", 0, scope), 1);
    });
    frame();
    frame();

    // Not hovered: the light's colour over its length at half alpha.
    const Rgba sphere = framePixel(centerX, centerY);
    EXPECT_EQ(sphere.r, 0);
    EXPECT_NEAR(sphere.b, 128, 2);
    EXPECT_EQ(framePixel(centerX + 20, centerY), Black) << "a hundredth of the height in radius";
    EditorSelection none = selection();
    EXPECT_TRUE(none.light.empty());

    mouseMove(centerX, centerY);
    frame();
    frame();
    const Rgba full = {0, 0, 255, 255};
    EXPECT_EQ(framePixel(centerX, centerY), full) << "hovered: full alpha";

    // The gizmo's y handle runs 64 pixels up from the light in green.
    const Rgba handle = {51, 255, 51, 255};
    mouseButton(centerX, centerY, SDL_BUTTON_LEFT, true);
    frame();
    EditorSelection picked = selection();
    EXPECT_EQ(picked.preset, "room");
    EXPECT_EQ(picked.light, "lamp");
    EXPECT_NE(framePixel(centerX, centerY - 40), handle) << "no gizmo in the frame of the click";
    mouseButton(centerX, centerY, SDL_BUTTON_LEFT, false);
    frame();
    EXPECT_EQ(framePixel(centerX, centerY - 40), handle) << "the gizmo the frame after";
    EXPECT_EQ(framePixel(centerX, centerY + 40), Black) << "only upward";
}

// The window-event thread opens and closes the inspector while this thread builds frames and the
// present thread draws them.
TEST_F(VulkanInspectorTest, F1TogglesWhileFramesAreBuiltAndPresented) {
    buildFrame({{First, Red}});
    std::atomic<bool> done{false};
    std::thread toggler([&] {
        for (int i = 0; i < 12; i++) {
            app->processHotkey(0);
            SDL_Delay(10);
        }
        done = true;
    });
    int frames = 0;
    while (!done || frames < 4) {
        frame();
        frames++;
    }
    toggler.join();
    EXPECT_FALSE(inspectorOpen());
    frame();
    EXPECT_EQ(picturePixel(50, 50), Red);
}

// "Create draw call mod" on a picked draw: the draw-call library's window comes forward asking for
// the new preset's name, and a material preset named by that preset reaches this draw only.
TEST_F(VulkanInspectorTest, CreateDrawCallModTurnsAPickedDrawIntoAPresetThatMatchesItAlone) {
    // Two fill rectangles whose keys differ in their RGB dither mode only.
    {
        using namespace fh_test;
        using namespace fh_test::gbi;
        TestRdram scratch(RDRAMSize);
        GBIDatabase database;
        const SyntheticMicrocode microcode = addSyntheticBuild(scratch, database, "Test F3DEX2", GBIFamily::F3DEX2,
                                                               RDRAMSize - 0x800, RDRAMSize - 0x200, 7);
        DisplayListBuilder list(scratch, ListAddress);
        list << rdp::setColorImage(0, 2, SourceWidth, FramebufferAddress)
             << rdp::setScissor(0, 0, 0, 4 * SourceWidth, 4 * SourceHeight);
        const std::pair<Box, Rgba> boxes[] = {{First, Red}, {Second, Green}};
        for (int i = 0; i < 2; i++) {
            const uint32_t word = rgba5551(boxes[i].second);
            const Box& box = boxes[i].first;
            list << rdp::setOtherMode(FillCycle | (i == 0 ? 0u : 3u << 6), 0) << rdp::setFillColor(word << 16 | word)
                 << rdp::fillRect(4 * box.left, 4 * box.top, 4 * box.right, 4 * box.bottom);
        }
        list << rdp::fullSync() << f3dex2::end();
        install(scratch, std::move(database), microcode);
    }
    const auto click = [&](int x, int y) {
        mouseMove(x, y);
        frame();
        mouseButton(x, y, SDL_BUTTON_LEFT, true);
        frame();
        mouseButton(x, y, SDL_BUTTON_LEFT, false);
        frame();
    };
    // The centre of a text the inspector drew in its last frame, in a window whose name starts so.
    const auto textCenter = [&](const std::string& text, const std::string& window, int& x, int& y) {
        bool found = false;
        withContext([&](ImGuiContext&) {
            for (const fh_test::DrawnText& drawn : fh_test::drawnTexts()) {
                if (!found && drawn.text == text && drawn.window.rfind(window, 0) == 0) {
                    x = int(drawn.centerX());
                    y = int(drawn.centerY());
                    found = true;
                }
            }
        });
        return found;
    };

    frame();
    key(SDL_SCANCODE_F1);
    frame();
    frame();
    // The library's window lies folded up where the developer keeps it, on screen below the
    // rectangles.
    withContext([&](ImGuiContext&) {
        ImGuiWindow* library = ImGui::FindWindowByName("Draw call library");
        ASSERT_NE(library, nullptr);
        ASSERT_TRUE(library->Collapsed);
        ImGui::SetWindowPos(library, ImVec2(20.0f, 320.0f), ImGuiCond_Always);
        ImGui::SetWindowSize(library, ImVec2(600.0f, 360.0f), ImGuiCond_Always);
    });
    // Right click inside the red rectangle only, then the popup's one entry.
    const int pickX = 50 * Scale;
    const int pickY = 50 * Scale;
    mouseMove(pickX, pickY);
    frame();
    mouseButton(pickX, pickY, SDL_BUTTON_RIGHT, true);
    frame();
    mouseButton(pickX, pickY, SDL_BUTTON_RIGHT, false);
    frame();
    FrameDebugger& debugger = app->rendererState->frameDebugger;
    ASSERT_EQ(debugger.popupCalls, (std::vector<DrawCallIndices>{{0, 0, 0}}));
    int x = 0;
    int y = 0;
    ASSERT_TRUE(textCenter("Framebuffers #0 - Rectangle #0 - Call #0", "##Popup", x, y));
    click(x, y);
    EXPECT_EQ(debugger.selected, (DrawCallIndices{0, 0, 0}));
    frame();  // the tab comes forward, the tree opens "Call #0"
    frame();
    ASSERT_TRUE(textCenter("Create draw call mod", "Game editor", x, y));
    click(x, y);
    frame();  // the library's list opens the popup
    frame();  // which shows from its second frame on

    PresetLibraries& presets = *app->rendererState->presets;
    withContext([&](ImGuiContext& g) {
        ImGuiWindow* library = ImGui::FindWindowByName("Draw call library");
        ASSERT_NE(library, nullptr);
        EXPECT_FALSE(library->Collapsed) << "the library's window comes forward";
        ASSERT_FALSE(g.OpenPopupStack.empty());
        ImGuiWindow* popup = g.OpenPopupStack.back().Window;
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(std::string(popup->Name).rfind("New preset name", 0), 0u) << popup->Name;
        EXPECT_EQ(popup->ParentWindow != nullptr ? popup->ParentWindow->RootWindow : nullptr, library);
        x = int(popup->DC.CursorStartPos.x + 20.0f);
        y = int(popup->DC.CursorStartPos.y + g.FontSize / 2.0f + g.Style.FramePadding.y);
    });
    click(x, y);  // the name field
    SDL_Event text = {};
    text.type = SDL_TEXTINPUT;
    std::strcpy(text.text.text, "floor");
    push(text);
    frame();
    EXPECT_STREQ(app->rendererState->presetEditors->drawCalls.newPresetName, "floor");
    ASSERT_TRUE(textCenter("OK", "New preset name", x, y));
    click(x, y);

    ASSERT_EQ(presets.drawCalls.presets.count("floor"), 1u);
    const PresetDrawCall preset = presets.drawCalls.presets.at("floor");
    EXPECT_EQ(preset.key.otherModeH, FillCycle);
    EXPECT_EQ(preset.mask.otherModeL, 0xFFFFFFFFu);
    EXPECT_EQ(preset.mask.otherModeH, 0xFFFFFFFFu);
    EXPECT_EQ(preset.mask.geometryMode, 0xFFFFFFFFu);
    EXPECT_EQ(preset.mask.attribute, ~uint64_t{0});

    // A material preset named by it: the next submitted frame gives it to the red draw alone.
    PresetMaterial material;
    material.description.roughnessFactor = 0.75f;
    material.description.enabledAttributes = DrawMaterial::RoughnessFactor;
    presets.materials.presets["shiny"] = material;
    presets.drawCalls.presets.at("floor").materialPresetName = "shiny";
    presets.drawCalls.clearMatches();
    frame();
    WorkloadQueue& queue = *app->workloadQueue;
    const Workload& published = queue.workloads[queue.previousWriteIndex()];
    ASSERT_EQ(published.framebufferPairCount, 1u);
    const ProjectionGroup& group = published.framebufferPairs[0].projectionGroups[0];
    ASSERT_EQ(group.drawCount, 2u);
    EXPECT_EQ(preset.key, makeDrawCallKey(group.draws[0], published.drawTiles));
    EXPECT_EQ(group.draws[0].material.roughnessFactor, 0.75f);
    EXPECT_EQ(group.draws[1].material, DrawMaterial::forDraw(group.draws[1].otherModeL));
}

class VulkanInspectorWithSettingsFileTest : public VulkanInspectorTest {
protected:
    bool useConfigurationFile() const override { return true; }
    // Clicks a window pixel over two frames (press, release).
    void click(float x, float y) {
        mouseMove(int(x), int(y));
        frame();
        mouseButton(int(x), int(y), SDL_BUTTON_LEFT, true);
        frame();
        mouseButton(int(x), int(y), SDL_BUTTON_LEFT, false);
        frame();
    }
};

TEST_F(VulkanInspectorWithSettingsFileTest, AManualResolutionTypedInTheEditorIsClampedSharedAndSaved) {
    buildFrame({{First, Red}});
    frame();
    key(SDL_SCANCODE_F1);
    frame();
    frame();

    // "Resolution Mode", second row of the Configuration tab; its list opens under it.
    click(EditorX + 60, EditorY + 124);
    frame();  // a popup takes its place from its second frame on
    float itemX = 0.0f;
    float itemY = 0.0f;
    withContext([&](ImGuiContext& g) {
        ASSERT_FALSE(g.OpenPopupStack.empty()) << "the list is open";
        ImGuiWindow* list = g.OpenPopupStack.back().Window;
        ASSERT_NE(list, nullptr);
        // "Original", "Window Integer Scale", "Manual".
        itemX = list->DC.CursorStartPos.x + 20.0f;
        itemY = list->DC.CursorStartPos.y + 2.0f * (g.FontSize + g.Style.ItemSpacing.y) + g.FontSize / 2.0f;
    });
    click(itemX, itemY);
    ASSERT_EQ(app->userConfig.resolution, UserConfiguration::Resolution::Manual);

    // "Resolution Multiplier" now takes the third row: select its text and type 50.
    click(EditorX + 60, EditorY + 147);
    withContext([](ImGuiContext& g) { ASSERT_TRUE(g.IO.WantTextInput); });
    modifierKey(SDL_SCANCODE_A, KMOD_LCTRL, true);
    frame();
    modifierKey(SDL_SCANCODE_A, KMOD_LCTRL, false);
    SDL_Event text = {};
    text.type = SDL_TEXTINPUT;
    std::strcpy(text.text.text, "50");
    push(text);
    frame();
    EXPECT_EQ(app->userConfig.resolutionMultiplier, 32.0) << "clamped when applied";

    // The workload thread has taken the change over with that list's workload, which frame()
    // waits for; the next list saves it, even though the field, still active, keeps showing 50.
    {
        QueueSharedState& shared = *app->queueSharedState;
        std::lock_guard lock(shared.mutex);
        EXPECT_EQ(shared.userConfig.resolutionMultiplier, 32.0) << "the shared copy";
        EXPECT_TRUE(shared.userConfigApplied) << "the workload thread took the change over";
    }
    frame();
    UserConfiguration saved;
    ASSERT_TRUE(loadUserConfigurationFile(app->appPaths.userConfigurationPath, saved));
    EXPECT_EQ(saved.resolution, UserConfiguration::Resolution::Manual);
    EXPECT_EQ(saved.resolutionMultiplier, 32.0);
}

class VulkanInspectorWithoutDeveloperModeTest : public VulkanInspectorTest {
protected:
    bool developerMode() const override { return false; }
};

TEST_F(VulkanInspectorWithoutDeveloperModeTest, F1OnlyExplains) {
    testing::internal::CaptureStdout();
    app->processHotkey(0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Inspector is not available: developer mode is not enabled in the configuration.\n");
    EXPECT_FALSE(inspectorOpen());
}

TEST_F(VulkanInspectorTest, AFailingFunctionLoaderLeavesNoInspectorAndF1TriesAgain) {
    Inspector::vulkanLoader = [](const char*, void*) -> InspectorFunction { return nullptr; };
    testing::internal::CaptureStderr();
    key(SDL_SCANCODE_F1);
    const std::string errors = testing::internal::GetCapturedStderr();
    Inspector::vulkanLoader = nullptr;
    EXPECT_FALSE(inspectorOpen());
    EXPECT_NE(errors.find("could not load the Vulkan functions"), std::string::npos) << errors;
    key(SDL_SCANCODE_F1);
    EXPECT_TRUE(inspectorOpen());
}

} // namespace
} // namespace Vesmer

// The renderer's Application on the recording render interface and a window system of the test's
// own: set-up results and their messages, what set-up builds and starts, teardown order, the
// display-list and screen-update steps, and the hotkeys through SDL's real event filter.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/application.h"
#include "common/native_dialogs.h"
#include "workload/present_queue.h"
#include "workload/queue_shared_state.h"
#include "workload/workload_queue.h"
#include "display_list/renderer_state.h"
#include "shaders/shader_cache.h"
#include "textures/texture_cache.h"
#include "inspector/inspector.h"
#include "support/fake_window_system.h"
#include "support/host_registers.h"
#include "support/recording_render_interface.h"

namespace Vesmer {
namespace {

namespace fs = std::filesystem;
using API = UserConfiguration::GraphicsAPI;

// 8 MiB of console memory; the framebuffer starts 1 MiB in, so the whole image lies well inside
// it.
constexpr uint32_t RDRAMSize = 0x800000;
constexpr uint32_t FramebufferAddress = 0x100000;

// What the fake system calls answer; one test at a time uses it.
struct FakeSystem {
    bool librariesLoad = true;
    bool vulkanAvailable = true;
    // Handed to each recording interface as it is made, so a test has to change these before
    // set-up for the change to reach the device.
    RecordingInterfaceSettings settings;
    // Counts attempts, including those that are answered with no interface.
    uint32_t vulkanInterfacesMade = 0;
    FakeWindowSystem windows;
};
// The replacement calls below capture nothing and read their answers through this pointer, so a
// test can still change an answer after the Application is constructed. It is set in SetUp and
// cleared at the end of TearDown; a call outside that span would dereference null.
FakeSystem* fake = nullptr;

// Stands in for the libraries, the Vulkan interface, the display and thread counts and the
// windows. The thread count is fixed at 16 so that the worker counts the tests expect do not
// depend on the machine running them.
ApplicationSystem fakeSystem() {
    ApplicationSystem system;
    system.loadDynamicLibraries = [] { return fake->librariesLoad; };
    system.createVulkanInterface = []() -> std::unique_ptr<RenderInterface> {
        // Counted before the availability check, so that a refused attempt can be told from one
        // that was never made.
        ++fake->vulkanInterfacesMade;
        if (!fake->vulkanAvailable) {
            return nullptr;
        }
        return std::make_unique<RecordingRenderInterface>(fake->settings);
    };
    // The real call is kept: the set-up test expects D3D12 to end in GraphicsAPINotFound through
    // it, not through a fake answer.
    system.createD3D12Interface = ApplicationSystem::real().createD3D12Interface;
    system.displayCount = [] { return 1u; };
    system.hardwareThreads = [] { return 16u; };
    system.windowSystem = &fake->windows;
    return system;
}

// A global because the interrupt callback captures nothing; SetUp zeroes it for each test.
uint32_t interruptChecks = 0;

class ApplicationTest : public testing::Test {
protected:
    void SetUp() override {
        fake = &system;
        // Has to be in place before any interface is made, since the recorded calls and misuses
        // are read back from this log.
        system.settings.log = &log;
        interruptChecks = 0;
        host.info.window = system.windows.window;
        host.info.checkInterrupts = [] { ++interruptChecks; };
        // Named after the running test, so that tests run side by side do not share a folder; the
        // removal below clears what an aborted earlier run left.
        folder = fs::path(testing::TempDir()) /
            ("application-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder);
        options.useDefaultAppDataPath = false;
        // A subfolder that does not exist yet, so a test can see that construction creates it.
        options.appDataPath = folder / "vesmer";
        options.rdramSize = RDRAMSize;
    }
    void TearDown() override {
        // The Application goes first, so that anything its destruction does wrong is already in
        // the log when the next line reads it. The fake pointer is cleared last, after the last
        // code that could call through it.
        app.reset();
        EXPECT_EQ(log.misuses(), std::vector<std::string>());
        fs::remove_all(folder);
        fake = nullptr;
    }

    Application& make() {
        // The new Application is built before the assignment destroys an old one, so tests that
        // make several in a loop reset the pointer first; otherwise two would be alive at once on
        // the same log and windows.
        app = std::make_unique<Application>(host.info, options, fakeSystem());
        return *app;
    }
    // Made and set up on Vulkan; a failed set-up ends the test.
    Application& running() {
        make();
        // The configuration is filled in between construction and set-up, because set-up is what
        // acts on the chosen API.
        app->userConfig.graphicsAPI = API::Vulkan;
        EXPECT_EQ(app->setup(0), Application::SetupResult::Success);
        return *app;
    }

    void showFramebuffer() { host.showFramebuffer16(FramebufferAddress, 320); }

    // The log entries naming objects that outlived what they were made from.
    std::vector<std::string> outlived() const {
        // Picks out lifetime errors alone, so a test can check teardown order in the middle of its
        // run; TearDown later insists that the log holds no misuse of any kind.
        std::vector<std::string> found;
        for (const std::string& misuse : log.misuses()) {
            if (misuse.find("destroyed while") != std::string::npos) {
                found.push_back(misuse);
            }
        }
        return found;
    }

    RecordingLog log;  // first: every recording object writes to it until the end
    FakeSystem system;
    HostRegisters host{RDRAMSize};
    ApplicationOptions options;
    fs::path folder;
    // Declared last, so it would be destroyed before the log, the fakes and the host registers it
    // was given, even if TearDown had not reset it.
    std::unique_ptr<Application> app;
};

// The directory check comes first because is_empty throws on a path that does not exist; a missing
// folder therefore gives false rather than an exception.
bool isEmptyFolder(const fs::path& path) { return fs::is_directory(path) && fs::is_empty(path); }

// The rows follow the order of set-up: the libraries are loaded before the window is made, so only
// the first row has no window, and every later refusal comes after it. No row may get as far as a
// device or a queue.
TEST_F(ApplicationTest, RefusedSetUpsReturnTheirResultAndPrintTheirMessage) {
    struct Row {
        const char* what;
        bool librariesLoad;
        API api;
        bool vulkanAvailable;
        bool deviceAvailable;
        Application::SetupResult result;
        const char* message;
        bool windowMade;
    } const rows[] = {
        {"libraries", false, API::Vulkan, true, true, Application::SetupResult::DynamicLibrariesNotFound,
         "Failed to load dynamic libraries. Make sure the dependencies are next to the Plugin's DLL.\n", false},
        {"metal", true, API::Metal, true, true, Application::SetupResult::InvalidGraphicsAPI,
         "Metal is not supported on this platform. Please select a different Graphics API.\n", true},
        {"unknown", true, static_cast<API>(9), true, true, Application::SetupResult::InvalidGraphicsAPI,
         "Unknown Graphics API specified in configuration.\n", true},
        {"no vulkan", true, API::Vulkan, false, true, Application::SetupResult::GraphicsAPINotFound,
         "Unable to initialize graphics API.\n", true},
        {"d3d12", true, API::D3D12, true, true, Application::SetupResult::GraphicsAPINotFound,
         "Unable to initialize graphics API.\n", true},
        {"no device", true, API::Vulkan, true, false, Application::SetupResult::GraphicsDeviceNotFound,
         "Unable to find compatible graphics device.\n", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        system.librariesLoad = row.librariesLoad;
        system.vulkanAvailable = row.vulkanAvailable;
        system.settings.deviceAvailable = row.deviceAvailable;
        system.vulkanInterfacesMade = 0;
        make();
        app->userConfig.graphicsAPI = row.api;
        // Capturing starts after construction, so the comparison covers exactly what set-up
        // prints, and an extra line would fail it.
        testing::internal::CaptureStderr();
        const Application::SetupResult result = app->setup(0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), row.message);
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(app->appWindow != nullptr, row.windowMade);
        EXPECT_EQ(app->device, nullptr);
        EXPECT_EQ(app->workloadQueue, nullptr);
        // The conditional applies to the whole "and": one attempt is expected for Vulkan with its
        // libraries loaded, none otherwise. The "no vulkan" row still counts one, since the fake
        // counts before it refuses.
        EXPECT_EQ(system.vulkanInterfacesMade, row.api == API::Vulkan && row.librariesLoad ? 1u : 0u);
        // The host destroys a refused Application at once; what was built goes in order.
        app.reset();
        EXPECT_EQ(outlived(), std::vector<std::string>());
    }
}

TEST_F(ApplicationTest, SetUpBuildsEverythingStartsBothQueuesAndTouchesNoFile) {
    make();
    // The data folder is made at construction, though its settings file is never used.
    EXPECT_TRUE(isEmptyFolder(options.appDataPath));
    EXPECT_EQ(app->appPaths.userConfigurationPath, options.appDataPath / "vesmer.json");
    EXPECT_EQ(app->appPaths.imguiPath, options.appDataPath / "vesmer-imgui.ini");
    app->userConfig.graphicsAPI = API::Vulkan;
    app->userConfig.displayBuffering = UserConfiguration::DisplayBuffering::Triple;
    // An assertion rather than an expectation, because everything below dereferences objects that
    // exist only after a successful set-up.
    ASSERT_EQ(app->setup(0), Application::SetupResult::Success);

    EXPECT_EQ(app->chosenGraphicsAPI, API::Vulkan);
    EXPECT_TRUE(app->workloadQueue->running);
    EXPECT_TRUE(app->presentQueue->running);
    ASSERT_NE(app->swapChain, nullptr);
    EXPECT_EQ(app->swapChain->getTextureCount(), 3u);
    // 16 hardware threads: 8 shader threads.
    EXPECT_EQ(app->shaderCache->threadCount(), 8u);
    // The renderer state must point at the very objects the Application owns, not at others of the
    // same kind, so addresses are compared.
    EXPECT_EQ(app->rendererState->setupRecord.presentQueue, app->presentQueue.get());
    EXPECT_EQ(app->rendererState->setupRecord.uploaders[2], app->bufferUploaders[2].get());
    {
        // Both queues are already running, so state they share is read under its mutex.
        std::lock_guard lock(app->queueSharedState->mutex);
        EXPECT_EQ(app->queueSharedState->userConfig.graphicsAPI, API::Vulkan);
        EXPECT_TRUE(app->queueSharedState->userConfigChanged);
        EXPECT_EQ(app->queueSharedState->swapChainWidth, app->swapChain->getWidth());
    }
    // The five workers' queues: three direct, one copy, one direct, in that order; then the
    // texture cache's stream threads, one copy worker each (16 hardware threads: 4).
    std::vector<std::string> queueTypes;
    for (const RecordedCall& call : log.calls()) {
        if (call.operation == "createCommandQueue") {
            // The queue type is the text after the first space of the recorded arguments; what
            // stands before it is dropped, so the comparison below is about types and order alone.
            queueTypes.push_back(call.args.substr(call.args.find(' ') + 1));
        }
    }
    EXPECT_EQ(queueTypes,
        std::vector<std::string>({"DIRECT", "DIRECT", "COPY", "DIRECT", "DIRECT", "COPY", "COPY", "COPY", "COPY"}));

    // Shutdown must release these while the Application itself lives on, and still write nothing
    // to the data folder.
    app->shutdown();
    EXPECT_EQ(app->device, nullptr);
    EXPECT_EQ(app->renderInterface, nullptr);
    EXPECT_EQ(app->rendererState, nullptr);
    EXPECT_TRUE(isEmptyFolder(options.appDataPath));
    EXPECT_EQ(outlived(), std::vector<std::string>());
}

TEST_F(ApplicationTest, TeardownLeavesNoObjectBehindItsDeviceOrQueue) {
    // Both ways a host may stop are covered. After an explicit shutdown the destructor runs over
    // members already released and must not release them again; without one it has to do the whole
    // teardown in the right order itself.
    for (const bool shutDownFirst : {true, false}) {
        SCOPED_TRACE(shutDownFirst ? "shutdown" : "destructor alone");
        running();
        // A frame on its way when the host stops.
        showFramebuffer();
        app->updateScreen();
        if (shutDownFirst) {
            app->shutdown();
        }
        app.reset();
        EXPECT_EQ(outlived(), std::vector<std::string>());
    }
}

TEST_F(ApplicationTest, AnUnusableDataFolderLeavesThePathsEmptyWithOneLine) {
    fs::create_directories(folder);
    // A regular file stands where a parent folder is needed, so creating the data folder below it
    // must fail whatever rights the test runs with. The temporary stream closes the file at the
    // end of this statement.
    std::ofstream(folder / "file") << "x";
    options.appDataPath = folder / "file" / "vesmer";
    testing::internal::CaptureStderr();
    make();
    const std::string printed = testing::internal::GetCapturedStderr();
    // Counting line ends checks that the failure is reported once, without tying the test to the
    // wording.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    EXPECT_TRUE(app->appPaths.isEmpty());
    EXPECT_TRUE(app->appPaths.imguiPath.empty());
    EXPECT_FALSE(app->saveConfiguration());
}

// Bit 0x20 appears in just the paused rows and 0x01 in just the HLE ones, and each bit raised
// brings one interrupt check: paused with HLE gives 0x21 and two checks. The list counter moves
// only in the rows that are not paused.
TEST_F(ApplicationTest, APausedDebuggerRaisesTheInterruptsWithoutReadingTheList) {
    running();
    struct Row {
        bool paused;
        bool isHLE;
        uint32_t interrupts;
        uint32_t checks;
        uint64_t listsRead;
    } const rows[] = {
        {true, true, 0x21, 2, 0}, {true, false, 0x20, 1, 0}, {false, true, 0x01, 1, 1}, {false, false, 0x00, 0, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.paused << row.isHLE);
        app->rendererState->frameDebugger.paused = row.paused;
        // Cleared for each row, since a bit left from the row before would hide one that was not
        // raised.
        host.miInterrupt = 0;
        interruptChecks = 0;
        // The counter keeps growing over the rows, so each is judged by the difference.
        const uint64_t before = app->rendererState->displayListCounter;
        app->interpretDisplayList(host.rdram.data(), 0x1000, 0, row.isHLE);
        EXPECT_EQ(host.miInterrupt, row.interrupts);
        EXPECT_EQ(interruptChecks, row.checks);
        EXPECT_EQ(app->rendererState->displayListCounter - before, row.listsRead);
    }
    app->rendererState->frameDebugger.paused = false;
}

TEST_F(ApplicationTest, AnEditedConfigurationIsSavedOnceTheWorkloadThreadTookItOver) {
    running();
    QueueSharedState& shared = *app->queueSharedState;
    {
        std::lock_guard lock(shared.mutex);
        // Plays a workload thread that has not yet taken the configuration over; the edit must
        // then stay marked, so that a later display list tries again.
        shared.userConfigApplied = false;
    }
    app->rendererState->configurationEdited = true;
    app->interpretDisplayList(host.rdram.data(), 0x1000, 0, false);
    EXPECT_TRUE(app->rendererState->configurationEdited);
    {
        std::lock_guard lock(shared.mutex);
        shared.userConfigApplied = true;
    }
    app->interpretDisplayList(host.rdram.data(), 0x1000, 0, false);
    EXPECT_FALSE(app->rendererState->configurationEdited);
    // Without a settings file of its own nothing is written.
    EXPECT_TRUE(isEmptyFolder(options.appDataPath));
}

TEST_F(ApplicationTest, ScreenUpdatesQueueAnEntryWhenTheRegistersOrTheImageChange) {
    running();
    RendererState& state = *app->rendererState;
    showFramebuffer();
    app->updateScreen();
    // The counter is the measure throughout: it goes to 1 for the first image, stays for an
    // unchanged one, goes to 2 for changed pixels and to 3 for a blank screen, which a repeated
    // update does not count again.
    EXPECT_EQ(state.presentCounter, 1u);
    const PresentEntry& first = app->presentQueue->entries[0];
    EXPECT_EQ(first.presentId, 1u);
    EXPECT_EQ(first.vi.fbAddress(), FramebufferAddress);

    // Nothing changed: nothing to show.
    app->updateScreen();
    EXPECT_EQ(state.presentCounter, 1u);

    // The game drew into the framebuffer already shown.
    host.rdram[FramebufferAddress + 10] = 0xFF;
    app->updateScreen();
    EXPECT_EQ(state.presentCounter, 2u);

    // A blank VI is shown too, once.
    host.vi[0] = 0;
    app->updateScreen();
    app->updateScreen();
    EXPECT_EQ(state.presentCounter, 3u);

    // Entries are completed on the present queue's own thread; without this wait the completed
    // number could still lag behind the three queued ones.
    app->waitForIdle();
    EXPECT_GE(app->presentQueue->completedId, 3u);
}

TEST_F(ApplicationTest, WhilePausedEveryScreenUpdateShowsTheHeldFrameAgain) {
    running();
    RendererState& state = *app->rendererState;
    showFramebuffer();
    // One ordinary frame first, so that there is something to hold. It accounts for the 1 in the
    // expected present count: after the third paused update that count is 4, while the workload
    // count is 3.
    app->updateScreen();
    state.frameDebugger.paused = true;
    state.frameDebugger.interpolationWeight = 0.25f;
    for (uint64_t tick = 1; tick <= 3; ++tick) {
        app->updateScreen();
        EXPECT_EQ(state.workloadCounter, tick);
        EXPECT_EQ(state.presentCounter, 1 + tick);
    }
    // The write index has already moved past the newest entry, so the workload of the last update
    // is found one step back.
    const Workload& held = app->workloadQueue->workloads[app->workloadQueue->previousWriteIndex()];
    EXPECT_TRUE(held.paused);
    EXPECT_EQ(held.workloadId, 3u);
    EXPECT_EQ(held.debuggerWeight, 0.25f);
    EXPECT_TRUE(app->presentQueue->entries[app->presentQueue->previousWriteIndex()].paused);
    state.frameDebugger.paused = false;
}

TEST_F(ApplicationTest, MultisamplingIsRebuiltOnlyWhereSampleLocationsExist) {
    for (const bool sampleLocations : {false, true}) {
        SCOPED_TRACE(sampleLocations);
        // Set before the Application is made, because the recording interface takes its settings
        // at creation.
        system.settings.device.capabilities.sampleLocations = sampleLocations;
        running();
        const RasterUbershader* before = app->shaderCache->getUbershader();
        app->userConfig.antialiasing = UserConfiguration::Antialiasing::MSAA4X;
        app->updateMultisampling();
        EXPECT_EQ(app->shaderCache->getUbershader() != before, sampleLocations);
        {
            // The frame counters have a mutex of their own, apart from the one that guards the
            // rest of the shared state.
            std::lock_guard lock(app->queueSharedState->frameCounterMutex);
            EXPECT_EQ(app->queueSharedState->frameCounters[0].framesCut, sampleLocations);
            EXPECT_EQ(app->queueSharedState->frameCounters[1].framesCut, sampleLocations);
        }
        // The count is kept as a power of two: 4 samples are 1 shifted by 2. Without sample
        // locations the request has no effect and the shift stays 0, one sample.
        EXPECT_EQ(app->rendererState->sampleCountShift, sampleLocations ? 2u : 0u);
        // Destroys this Application before the next pass constructs another.
        app.reset();
    }
}

// SDL's own event filter, reached by pushing events: SDL asks the filter synchronously.
class ApplicationHotkeyTest : public ApplicationTest {
protected:
    void SetUp() override {
        ApplicationTest::SetUp();
        // The event subsystem alone is enough to push and filter keys, so no display is needed.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        // The fake device has no Vulkan objects: the inspector draws with a backend that records nothing.
        Inspector::backendFactory = [](RenderDevice*, RenderSwapChain*) -> std::unique_ptr<InspectorRenderBackend> {
            return std::make_unique<NothingDrawn>();
        };
    }
    // A complete backend whose calls do nothing, so the inspector can run its frames on a device
    // that has no real graphics objects.
    struct NothingDrawn : InspectorRenderBackend {
        void newFrame() override {}
        void render(ImDrawData*, RenderCommandList*) override {}
    };
    void TearDown() override {
        // These are static and outlive the fixture, so they are put back for later tests. The
        // event filter is removed only after the base TearDown has destroyed the Application, and
        // the subsystem is closed last.
        Inspector::backendFactory = nullptr;
        NativeDialogs::dialogOpen = false;
        ApplicationTest::TearDown();
        SDL_SetEventFilter(nullptr, nullptr);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }

    // Set up in developer mode with the filters installed, as after the first screen update.
    void developing() {
        make();
        app->userConfig.graphicsAPI = API::Vulkan;
        // Has to be set before set-up and the first screen update; without developer mode that
        // update installs no filter and the keys pass untouched.
        app->userConfig.developerMode = true;
        ASSERT_EQ(app->setup(0), Application::SetupResult::Success);
        app->updateScreen();
    }

    // Pushes a key event; true when it reached SDL's queue (the filter passed it on).
    static bool push(SDL_Scancode scancode, bool down = true) {
        SDL_Event event = {};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.keysym.scancode = scancode;
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        // The filter runs inside this call, on this thread, so a hotkey's effects are visible as
        // soon as it returns.
        SDL_PushEvent(&event);
        bool queued = false;
        SDL_Event polled;
        // Reads the queue to its end even after a match, so nothing left over can be mistaken for
        // the next key pushed.
        while (SDL_PollEvent(&polled)) {
            queued = queued || ((polled.type == SDL_KEYDOWN || polled.type == SDL_KEYUP) &&
                                polled.key.keysym.scancode == scancode);
        }
        return queued;
    }

    uint32_t inspectorEvents() {
        // The inspector may be created or destroyed by a hotkey and is used by the present queue,
        // so the pointer is checked and used under one lock. Without an inspector the count is 0.
        std::lock_guard lock(app->presentQueue->inspectorMutex);
        return app->presentQueue->inspector != nullptr ? app->presentQueue->inspector->eventsSeen() : 0;
    }
};

TEST_F(ApplicationHotkeyTest, F1CreatesThenDestroysTheInspector) {
    developing();
    EXPECT_FALSE(push(SDL_SCANCODE_F1));
    {
        // The block gives the mutex back before the second F1, whose handling runs on this same
        // thread and has to destroy the inspector.
        std::lock_guard lock(app->presentQueue->inspectorMutex);
        ASSERT_NE(app->presentQueue->inspector, nullptr);
        EXPECT_EQ(app->presentQueue->inspector->iniFilename(), (options.appDataPath / "vesmer-imgui.ini").string());
    }
    EXPECT_TRUE(app->inspectorCreated);
    EXPECT_FALSE(push(SDL_SCANCODE_F1));
    std::lock_guard lock(app->presentQueue->inspectorMutex);
    EXPECT_EQ(app->presentQueue->inspector, nullptr);
}

// Each switch is pressed twice, to show a toggle rather than a one-way change; presenting from RAM
// starts off, the replacement map on. F2 is swallowed although no inspector exists, and releasing
// F1 passes on, as only a key going down acts.
TEST_F(ApplicationHotkeyTest, F3AndF4ToggleTheirSwitchesAndOtherKeysPassOn) {
    developing();
    EXPECT_FALSE(push(SDL_SCANCODE_F3));
    EXPECT_TRUE(app->presentQueue->presentFromRAM);
    EXPECT_FALSE(push(SDL_SCANCODE_F3));
    EXPECT_FALSE(app->presentQueue->presentFromRAM);

    EXPECT_FALSE(push(SDL_SCANCODE_F4));
    EXPECT_FALSE(app->textureCache->textureMap.replacementMapEnabled);
    EXPECT_FALSE(push(SDL_SCANCODE_F4));
    EXPECT_TRUE(app->textureCache->textureMap.replacementMapEnabled);

    EXPECT_FALSE(push(SDL_SCANCODE_F2));
    EXPECT_TRUE(push(SDL_SCANCODE_F5));
    EXPECT_TRUE(push(SDL_SCANCODE_F1, false));
    std::lock_guard lock(app->presentQueue->inspectorMutex);
    EXPECT_EQ(app->presentQueue->inspector, nullptr);
}

TEST_F(ApplicationHotkeyTest, WithADialogOpenHotkeysActButNothingReachesTheInspector) {
    developing();
    ASSERT_FALSE(push(SDL_SCANCODE_F1));
    EXPECT_TRUE(push(SDL_SCANCODE_A));
    // Taken after a plain key reached the inspector, which proves that events do arrive. With the
    // dialog open the count must then stay exactly the same, for the plain key and for F3 alike,
    // while F3 still flips its switch.
    const uint32_t seen = inspectorEvents();
    EXPECT_GE(seen, 1u);

    NativeDialogs::dialogOpen = true;
    EXPECT_TRUE(push(SDL_SCANCODE_A));
    EXPECT_FALSE(push(SDL_SCANCODE_F3));
    EXPECT_TRUE(app->presentQueue->presentFromRAM);
    EXPECT_EQ(inspectorEvents(), seen);
    EXPECT_FALSE(push(SDL_SCANCODE_F1));
    EXPECT_EQ(app->presentQueue->inspector, nullptr);
}

TEST_F(ApplicationHotkeyTest, ABackendThatFailsLeavesNoInspectorAndF1TriesAgain) {
    developing();
    Inspector::backendFactory = [](RenderDevice*, RenderSwapChain*) -> std::unique_ptr<InspectorRenderBackend> {
        return nullptr;
    };
    testing::internal::CaptureStderr();
    EXPECT_FALSE(push(SDL_SCANCODE_F1));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("F1 tries again"), std::string::npos);
    // The flag must follow the failed creation: were it set, the next F1 would be taken as a
    // request to destroy instead of a new attempt.
    EXPECT_FALSE(app->inspectorCreated);
    {
        std::lock_guard lock(app->presentQueue->inspectorMutex);
        EXPECT_EQ(app->presentQueue->inspector, nullptr);
    }
    Inspector::backendFactory = [](RenderDevice*, RenderSwapChain*) -> std::unique_ptr<InspectorRenderBackend> {
        return std::make_unique<NothingDrawn>();
    };
    EXPECT_FALSE(push(SDL_SCANCODE_F1));
    std::lock_guard lock(app->presentQueue->inspectorMutex);
    EXPECT_NE(app->presentQueue->inspector, nullptr);
    EXPECT_TRUE(app->inspectorCreated);
}

TEST_F(ApplicationHotkeyTest, WithoutDeveloperModeF1OnlyExplains) {
    running();
    testing::internal::CaptureStdout();
    // Called directly, since without developer mode no filter is there to turn a key into this
    // call; 0 is the hotkey that answers for F1.
    app->processHotkey(0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Inspector is not available: developer mode is not enabled in the configuration.\n");
    EXPECT_EQ(app->presentQueue->inspector, nullptr);
    EXPECT_FALSE(app->inspectorCreated);
    // No filter without developer mode: the keys pass.
    app->updateScreen();
    EXPECT_TRUE(push(SDL_SCANCODE_F3));
    EXPECT_FALSE(app->presentQueue->presentFromRAM);
}

} // namespace
} // namespace Vesmer

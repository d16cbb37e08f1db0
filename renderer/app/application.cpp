/*
 * Brings the renderer up, drives it and takes it down. Set-up runs in dependency order: window,
 * graphics interface and device, workers and swap chain, shaders and caches, then the workload and
 * present queues, which receive plain pointers to objects the Application keeps owning. After that
 * the host's display lists and screen updates go to the renderer state, while setting changes
 * reach the queues through a shared state guarded by its mutex. Shutdown stops the users of an
 * object before it frees the object, so its order matters as much as that of set-up. Window events
 * come back through the listener methods, which feed the inspector and the F1 to F4 hotkeys.
 */
#include "app/application.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/application_setup.h"
#include "common/native_dialogs.h"
#include "common/platform.h"
#include "workload/present_queue.h"
#include "workload/queue_shared_state.h"
#include "common/vi.h"
#include "workload/workload_queue.h"
#include "common/timeline.h"
#include "display_list/display_list_walker.h"
#include "display_list/gbi.h"
#include "display_list/rdp.h"
#include "display_list/renderer_state.h"
#include "framebuffer/buffer_uploader.h"
#include "framebuffer/render_target.h"
#include "common/render_worker.h"
#include "shaders/shader_cache.h"
#include "shaders/shader_compiler.h"
#include "shaders/shader_library.h"
#include "shaders/raster_ubershader.h"
#include "textures/texture_cache.h"
#include "inspector/inspector.h"
#include "vulkan/vulkan_render_interface.h"

namespace Vesmer {

namespace {

using API = UserConfiguration::GraphicsAPI;

// The framebuffer graphics worker's command lists: the graphics thread submits about one a
// frame, and the workload ring lets it run at most three frames ahead.
constexpr uint32_t FramebufferGraphicsLists = 4;
constexpr uint32_t KeyDownEvent = 0x300;
// The hotkey index is the distance from this scancode: F1 gives 58 - 58 = 0, F3 gives 60 - 58 = 2
// and F4 gives 61 - 58 = 3.
constexpr int32_t ScancodeF1 = 58;
constexpr int32_t ScancodeF4 = 61;

// A null interface makes createDevice return false, so choosing Direct3D 12 ends set-up with
// GraphicsAPINotFound instead of calling a null function pointer.
std::unique_ptr<RenderInterface> noD3D12Interface() { return nullptr; }
// SDL reports a failure as a negative count; that and zero both become 1, so the present queue is
// told of at least one display.
uint32_t sdlDisplayCount() {
    const int count = SDL_GetNumVideoDisplays();
    return count > 0 ? static_cast<uint32_t>(count) : 1;
}
// The standard library may return 0 when the count is unknown; the constructor turns that into one
// thread.
uint32_t standardHardwareThreads() { return std::thread::hardware_concurrency(); }

// The hotkeys run on the event thread while the present and upload threads read the switches.
void toggle(std::atomic<bool>& value) {
    // A plain load followed by a store could lose a change made in between. When the exchange
    // fails, it reloads current with the value it found, so the next attempt inverts the latest
    // state; the weak form may also fail for no reason, which the loop absorbs.
    bool current = value.load();
    while (!value.compare_exchange_weak(current, !current)) {
    }
}

} // namespace

// The microcode database stays null here, which makes setup build the walker with its default
// constructor.
ApplicationSystem ApplicationSystem::real() {
    ApplicationSystem system;
    system.loadDynamicLibraries = Vesmer::loadDynamicLibraries;
    system.createVulkanInterface = Vesmer::createVulkanInterface;
    // Direct3D 12 is not available on this platform.
    system.createD3D12Interface = noD3D12Interface;
    system.displayCount = sdlDisplayCount;
    system.hardwareThreads = standardHardwareThreads;
    system.windowSystem = &sdlWindowSystem();
    return system;
}

void ApplicationPaths::set(const std::filesystem::path& path) {
    appDataPath = path;
    // Joining a name to an empty path would give a relative path such as "games" in the working
    // directory, so an unknown folder clears the derived paths as well. isEmpty can then test the
    // folder alone.
    if (path.empty()) {
        gamesPath.clear();
        userConfigurationPath.clear();
        imguiPath.clear();
        logPath.clear();
        return;
    }
    gamesPath = path / "games";
    userConfigurationPath = path / "vesmer.json";
    imguiPath = path / "vesmer-imgui.ini";
    logPath = path / "vesmer.log";
}

// Failures of the file system are thrown rather than returned; false only means that
// create_directories reported no error but made nothing new.
bool ensureDirectory(const std::filesystem::path& path) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        return true;
    }
    // A missing path may itself be reported as an error by the status check, and that is the case
    // the creation below handles. Others, such as a plain file in the middle of the path or a
    // denied access, are thrown.
    if (error && error != std::errc::no_such_file_or_directory) {
        throw std::filesystem::filesystem_error("status", path, error);
    }
    // The call clears error when it succeeds, so a "not found" left by the status check is not
    // mistaken for a failed creation.
    const bool created = std::filesystem::create_directories(path, error);
    if (error) {
        throw std::filesystem::filesystem_error("create_directories", path, error);
    }
    return created;
}

std::filesystem::path localAppDataPath(const ApplicationOptions& options) {
    const std::filesystem::path folder = localAppDataFolder();
    // The empty path is passed on as it is: joined with the id it would become a relative folder
    // named after the application.
    return folder.empty() ? folder : folder / options.appId;
}

// Stores copies of its arguments and settles the thread count and the paths; no window or device
// exists until setup runs.
Application::Application(const HostInfo& info, const ApplicationOptions& options, const ApplicationSystem& system)
    : hostInfo(info), appOptions(options), m_system(system) {
    NativeDialogs::init();
    const uint32_t hardware = m_system.hardwareThreads != nullptr ? m_system.hardwareThreads() : 0;
    threadCount = hardware == 0 ? 1 : hardware;
    if (appOptions.useDefaultAppDataPath) {
        // The default folder replaces whatever path the host filled in, so a host with its own
        // folder must also turn useDefaultAppDataPath off.
        appOptions.appDataPath = localAppDataPath(appOptions);
    }
    appPaths.set(appOptions.appDataPath);
    if (!appPaths.isEmpty()) {
        // Raised out of the graphics thread this would end the program; run without the folder.
        try {
            ensureDirectory(appPaths.appDataPath);
        } catch (const std::filesystem::filesystem_error& error) {
            std::fprintf(stderr, "Cannot use the application data folder: %s\n", error.what());
            // With the paths empty, loading and saving the configuration return false at once and
            // the inspector's settings file is not named.
            appPaths.set({});
        }
    }
}

// Left to themselves the members would go in reverse order of declaration, the shared state before
// the queues whose threads use it. Running shutdown first avoids that, and resetting a pointer
// that is already null does nothing.
Application::~Application() { shutdown(); }

// Hands the result back so that setup can print and return in one statement. Nothing is undone
// here: objects built before the failure stay until shutdown.
Application::SetupResult Application::fail(SetupResult result, const char* message) {
    std::fprintf(stderr, "%s\n", message);
    return result;
}

// False covers a disabled file, an unknown folder and a failed load alike; setup answers each of
// them by trying to save.
bool Application::loadConfiguration() {
    if (!appOptions.useConfigurationFile || appPaths.isEmpty()) {
        return false;
    }
    return loadUserConfigurationFile(appPaths.userConfigurationPath, userConfig);
}

bool Application::saveConfiguration() {
    if (!appOptions.useConfigurationFile || appPaths.isEmpty()) {
        return false;
    }
    try {
        // The folder is checked again at each save, because it may have been removed since the
        // constructor made it.
        if (!ensureDirectory(appPaths.appDataPath)) {
            return false;
        }
    } catch (const std::filesystem::filesystem_error&) {
        return false;
    }
    return saveUserConfigurationFile(appPaths.userConfigurationPath, userConfig);
}

// Reports only whether the interface exists. A true result can still leave device null, so callers
// test it separately and can tell a missing API from a missing graphics device. Any value other
// than Vulkan takes the Direct3D 12 factory, so the caller must have ruled out the rest.
bool Application::createDevice(API api) {
    renderInterface = api == API::Vulkan ? m_system.createVulkanInterface() : m_system.createD3D12Interface();
    if (renderInterface == nullptr) {
        return false;
    }
    device = renderInterface->createDevice();
    return true;
}

// Builds everything in dependency order and returns at the first failure, with the earlier objects
// still in place.
Application::SetupResult Application::setup(uint32_t threadId) {
    (void)threadId;  // input comes through the window glue's SDL filter on this platform
    if (!m_system.loadDynamicLibraries()) {
        return fail(SetupResult::DynamicLibrariesNotFound,
                    "Failed to load dynamic libraries. Make sure the dependencies are next to the Plugin's DLL.");
    }
    // When no settings could be loaded, the current ones are written out so that a file exists
    // next time. With the configuration file turned off both calls return false and the disk is
    // not touched.
    if (!loadConfiguration()) {
        saveConfiguration();
    }

    displayListWalker = m_system.gbiDatabase != nullptr ? std::make_unique<DisplayListWalker>(*m_system.gbiDatabase)
                                                        : std::make_unique<DisplayListWalker>();
    rendererState = std::make_unique<RendererState>(hostInfo.rdram, appOptions.rdramSize, hostInfo.miIntrReg,
                                                    hostInfo.checkInterrupts);
    displayListWalker->setRendererState(rendererState.get());

    appWindow = std::make_unique<ApplicationWindow>(*m_system.windowSystem);
    // A window supplied by the host is adopted, otherwise one is created. Either way this object
    // is registered as listener, so events can arrive while the queues below are still null.
    if (hostInfo.window != nullptr) {
        appWindow->setup(static_cast<SDL_Window*>(hostInfo.window), this);
    } else {
        appWindow->createWindow("Vesmer", this);
    }
    // Must come before the shared state is filled, which takes its display refresh rate from the
    // window.
    appWindow->detectRefreshRate();

    chosenGraphicsAPI = resolveGraphicsAPI(userConfig.graphicsAPI);
    if (chosenGraphicsAPI == API::Metal) {
        return fail(SetupResult::InvalidGraphicsAPI,
                    "Metal is not supported on this platform. Please select a different Graphics API.");
    }
    if (chosenGraphicsAPI != API::Vulkan && chosenGraphicsAPI != API::D3D12) {
        return fail(SetupResult::InvalidGraphicsAPI, "Unknown Graphics API specified in configuration.");
    }
    // Two separate checks follow from createDevice's contract: false means no interface, a null
    // device means the interface found nothing usable.
    if (!createDevice(chosenGraphicsAPI)) {
        return fail(SetupResult::GraphicsAPINotFound, "Unable to initialize graphics API.");
    }
    if (device == nullptr) {
        return fail(SetupResult::GraphicsDeviceNotFound, "Unable to find compatible graphics device.");
    }

    // The choice depends on what the device reports about itself, so a device has to be created
    // before it can be rejected.
    const DeviceFallbacks fallbacks = chooseDeviceFallbacks(userConfig, chosenGraphicsAPI,
                                                            device->getDescription(), device->getCapabilities());
    if (fallbacks.fallBackToVulkan) {
        // The device goes before the interface that made it. createDevice assigns the new
        // interface first, so without these resets the old interface would be destroyed while its
        // device was still alive.
        device.reset();
        renderInterface.reset();
        if (!createDevice(API::Vulkan)) {
            return fail(SetupResult::GraphicsAPINotFound, "Unable to initialize graphics API.");
        }
        chosenGraphicsAPI = API::Vulkan;
        if (device == nullptr) {
            return fail(SetupResult::GraphicsDeviceNotFound, "Unable to find compatible graphics device.");
        }
    }
    const bool hardwareResolve = fallbacks.hardwareResolve;
    // Asked only after a possible fallback, since the answer must describe the device that is
    // kept.
    const bool usesHDR = usesHighPrecisionColor(userConfig.internalColorFormat, device->getCapabilities(),
                                                device->getDescription());

    // The six uploaders serve two users: 0 to 2 go to the renderer state and 3 to 5 to the
    // workload queue, so the two sides do not share one.
    for (std::unique_ptr<BufferUploader>& uploader : bufferUploaders) {
        uploader = std::make_unique<BufferUploader>(device.get());
    }
    // The frame's uploads are not waited for at submission: a few lists let the next frames
    // record while earlier ones wait in the driver's queue.
    framebufferGraphicsWorker = std::make_unique<RenderWorker>(device.get(), "Framebuffer Graphics",
                                                               RenderCommandListType::DIRECT, FramebufferGraphicsLists);
    textureDirectWorker = std::make_unique<RenderWorker>(device.get(), "Texture Direct", RenderCommandListType::DIRECT);
    textureCopyWorker = std::make_unique<RenderWorker>(device.get(), "Texture Copy", RenderCommandListType::COPY);
    workloadGraphicsWorker =
        std::make_unique<RenderWorker>(device.get(), "Workload Graphics", RenderCommandListType::DIRECT);
    presentGraphicsWorker =
        std::make_unique<RenderWorker>(device.get(), "Present Graphics", RenderCommandListType::DIRECT);
    // The swap chain is made from the present worker's queue. Without that queue it stays null,
    // the present queue is not started, and set-up still continues.
    if (presentGraphicsWorker->commandQueue != nullptr) {
        swapChain = presentGraphicsWorker->commandQueue->createSwapChain(
            appWindow->renderWindow(), swapChainTextureCount(userConfig.displayBuffering),
            RenderFormat::B8G8R8A8_UNORM);
    }

    const RenderDeviceCapabilities& capabilities = device->getCapabilities();
    // The wanted level is checked against the sample counts of both the color and the depth
    // format. The color format depends on usesHDR, so this cannot move above it. The result is
    // written back so that the shared copy and a later save carry the checked level.
    userConfig.antialiasing =
        checkedAntialiasing(userConfig.antialiasing,
                            device->getSampleCountsSupported(RenderTarget::colorBufferFormat(usesHDR)),
                            device->getSampleCountsSupported(RenderTarget::depthBufferFormat()));
    // The shader library, the shader cache and the render target manager all receive this same
    // value; pipelines and targets must agree on their sample count.
    const RenderMultisampling multisampling(userConfig.msaaSampleCount(), capabilities.sampleLocations);

    // Comes before both caches, which are given a pointer to it.
    shaderLibrary = std::make_unique<ShaderLibrary>(usesHDR, hardwareResolve);
    shaderLibrary->setupCommonShaders(renderInterface.get(), device.get());
    shaderLibrary->setupMultisamplingShaders(renderInterface.get(), device.get(), multisampling);

    const SetupThreadCounts counts = setupThreadCounts(threadCount);
    shaderCache = std::make_unique<ShaderCache>(counts.shaderThreads, counts.pipelineThreads);
    shaderCache->setup(device.get(), renderInterface->getCapabilities().shaderFormat, shaderLibrary.get(),
                       multisampling);
    textureCache = std::make_unique<TextureCache>(textureDirectWorker.get(), textureCopyWorker.get(),
                                                  counts.streamThreads, shaderLibrary.get());
    textureCache->setMemoryBudget(textureMemoryBudget(device->getDescription()));
    textureCache->setPreloadBudget(userConfig.texturePreloadBudgetBytes());

    // Both queues are created before either starts, because each one's context holds a pointer to
    // the other.
    workloadQueue = std::make_unique<WorkloadQueue>();
    presentQueue = std::make_unique<PresentQueue>();
    queueSharedState = std::make_unique<QueueSharedState>();
    QueueSharedState& shared = *queueSharedState;
    {
        std::lock_guard lock(shared.mutex);
        shared.userConfig = userConfig;
        // Marks the settings as new and not yet in use. interpretDisplayList waits for
        // userConfigApplied to become true before it saves an edited configuration.
        shared.userConfigChanged = true;
        shared.userConfigApplied = false;
        shared.emulatorConfig = emulatorConfig;
        shared.enhancementConfig = enhancementConfig;
        if (swapChain != nullptr) {
            const uint32_t width = swapChain->getWidth();
            const uint32_t height = swapChain->getHeight();
            // The change flag is raised only when the size differs from the stored one, so an
            // unchanged size causes no resize work.
            if (width != shared.swapChainWidth || height != shared.swapChainHeight) {
                shared.swapChainWidth = width;
                shared.swapChainHeight = height;
                shared.swapChainSizeChanged = true;
            }
        }
        shared.displayRefreshRate = appWindow->refreshRate();
    }
    // Set before the queues start, while no worker thread can be using the render targets yet.
    shared.renderTargetManager.setMultisampling(multisampling);
    shared.renderTargetManager.setUsesHDR(usesHDR);

    WorkloadQueue::Context workloadContext;
    workloadContext.device = device.get();
    workloadContext.worker = workloadGraphicsWorker.get();
    workloadContext.uploadWorker = framebufferGraphicsWorker.get();
    for (int i = 0; i < 3; ++i) {
        // Takes the second half of the uploaders: i = 0 gives index 3 and i = 2 gives index 5.
        workloadContext.uploaders[i] = bufferUploaders[3 + i].get();
    }
    workloadContext.presentQueue = presentQueue.get();
    workloadContext.sharedState = &shared;
    workloadContext.shaderCache = shaderCache.get();
    workloadContext.textureCache = textureCache.get();
    workloadContext.shaderLibrary = shaderLibrary.get();
    workloadContext.graphicsAPI = static_cast<int>(chosenGraphicsAPI);
    workloadQueue->start(workloadContext);

    if (swapChain != nullptr) {
        PresentQueue::Context presentContext;
        presentContext.window = appWindow.get();
        presentContext.device = device.get();
        presentContext.swapChain = swapChain.get();
        presentContext.worker = presentGraphicsWorker.get();
        presentContext.workloadQueue = workloadQueue.get();
        presentContext.sharedState = &shared;
        presentContext.shaderLibrary = shaderLibrary.get();
        presentContext.graphicsAPI = static_cast<int>(chosenGraphicsAPI);
        presentContext.displayCount = m_system.displayCount != nullptr ? m_system.displayCount() : 1;
        presentQueue->start(presentContext);
    }

    // Carries pointers and no ownership. The configurations are passed by address, so the renderer
    // state works on this object's own copies, and swapChain may be null.
    RendererSetup rendererSetup;
    rendererSetup.application = this;
    rendererSetup.window = appWindow.get();
    rendererSetup.walker = displayListWalker.get();
    rendererSetup.device = device.get();
    rendererSetup.swapChain = swapChain.get();
    rendererSetup.framebufferGraphicsWorker = framebufferGraphicsWorker.get();
    rendererSetup.shaderLibrary = shaderLibrary.get();
    for (int i = 0; i < 3; ++i) {
        rendererSetup.uploaders[i] = bufferUploaders[i].get();
    }
    rendererSetup.workloadQueue = workloadQueue.get();
    rendererSetup.presentQueue = presentQueue.get();
    rendererSetup.sharedState = &shared;
    rendererSetup.shaderCache = shaderCache.get();
    rendererSetup.textureCache = textureCache.get();
    rendererSetup.emulatorConfig = &emulatorConfig;
    rendererSetup.enhancementConfig = &enhancementConfig;
    rendererSetup.userConfig = &userConfig;
    rendererSetup.displayListTimer = &displayListTimer;
    rendererSetup.screenUpdateTimer = &screenUpdateTimer;
    rendererSetup.graphicsAPI = static_cast<uint32_t>(chosenGraphicsAPI);
    rendererState->setup(rendererSetup);
    rendererState->rdp->bindRawCommandTable();
    return SetupResult::Success;
}

// Waits for the pending uploads, stops the threads, and then frees objects in the reverse
// direction of their use. Each step tests or resets a pointer, so it also works after a set-up
// that stopped halfway.
void Application::shutdown() {
    // The graphics thread's last uploads may still read the workloads' buffers.
    if (framebufferGraphicsWorker != nullptr) {
        framebufferGraphicsWorker->waitForSubmission(framebufferGraphicsWorker->lastSubmission());
    }
    rendererState.reset();
    // The present thread waits on the workload queue's ids: it stops before that queue goes.
    if (presentQueue != nullptr) {
        presentQueue->stop();
        // Its destructor stops again and would wake the waiters of a queue freed by then.
        presentQueue->context.workloadQueue = nullptr;
    }
    workloadQueue.reset();
    presentQueue.reset();
    // Freed after the workload queue, which was given uploaders 3 to 5, and after the renderer
    // state, which was given 0 to 2.
    for (std::unique_ptr<BufferUploader>& uploader : bufferUploaders) {
        uploader.reset();
    }
    // Both queues hold its address, so it can only go once they are gone.
    queueSharedState.reset();
    // The caches go before the workers, the shader library and the device they were given pointers
    // to.
    shaderCache.reset();
    textureCache.reset();
    framebufferGraphicsWorker.reset();
    textureDirectWorker.reset();
    textureCopyWorker.reset();
    // Released before the present worker, whose command queue created it.
    swapChain.reset();
    workloadGraphicsWorker.reset();
    presentGraphicsWorker.reset();
    shaderLibrary.reset();
    // Everything created from the device is gone by now, and the interface that made the device
    // goes last.
    device.reset();
    renderInterface.reset();
    NativeDialogs::deinit();
}

// isHLE selects the path: true walks a game's display list, false feeds raw RDP commands. setup
// must have succeeded, since the renderer state is used without a check.
void Application::interpretDisplayList(uint8_t* rdram, uint32_t start, uint32_t end, bool isHLE) {
    if (rendererState->frameDebugger.paused) {
        // The game goes on as if the list had been drawn; the held frame stays on screen.
        rendererState->raiseDPInterrupt();
        // A raw command list owes the game only the DP interrupt, while a display list task must
        // also signal the SP, or the game would wait for it.
        if (isHLE) {
            rendererState->raiseSPInterrupt();
        }
    } else if (isHLE) {
        const TimelineScope span(TimelineKind::GraphicsTask, static_cast<uint32_t>(rendererState->workloadCounter));
        displayListTimer.logAndRestart();
        // The offsets come from the game: the pointers are formed as integers and checked by the
        // walker against console memory.
        displayListWalker->interpretDisplayList(start, offsetCursor(rdram, start));
        // Raised only after the walk, because the game may reuse the list's memory once it is told
        // that the task is done.
        rendererState->raiseSPInterrupt();
    } else {
        // An end of 0 means that no end was given and is passed as a null pointer, not as the
        // start of console memory.
        displayListWalker->interpretRDPCommands(start, offsetCursor(rdram, start),
                                                end != 0 ? offsetCursor(rdram, end) : nullptr);
    }

    if (rendererState->configurationEdited) {
        // Saved only once the workload thread runs with the change.
        bool applied = false;
        {
            std::lock_guard lock(queueSharedState->mutex);
            applied = queueSharedState->userConfigApplied;
        }
        // If the change is not applied yet, the edited flag stays set and the next list checks
        // again, so the save is delayed and not dropped.
        if (applied) {
            saveConfiguration();
            rendererState->configurationEdited = false;
        }
    }
}

void Application::updateScreen() {
    appWindow->sdlCheckFilterInstallation();
    screenUpdateTimer.logAndRestart();
    const TimelineScope span(TimelineKind::ScreenUpdate, static_cast<uint32_t>(rendererState->presentCounter));
    rendererState->updateScreen(VI(hostInfo), false);
}

// Waits for the ids handed out so far, then for both queues to go idle. The shader cache comes
// last because running workloads can still ask it for shaders. It also resets that cache, so this
// is more than a wait, and no other thread may submit work meanwhile.
void Application::waitForIdle() {
    workloadQueue->waitForWorkloadId(rendererState->workloadCounter);
    presentQueue->waitForPresentId(rendererState->presentCounter);
    workloadQueue->waitForIdle();
    presentQueue->waitForIdle();
    shaderCache->waitForIdle();
    shaderCache->reset();
}

// Rebuilds whatever depends on the sample count after the setting changed. On a device without
// sample locations it returns at once and the old setup stays.
void Application::updateMultisampling() {
    if (!device->getCapabilities().sampleLocations) {
        return;
    }
    waitForIdle();
    const RenderMultisampling multisampling(userConfig.msaaSampleCount(), device->getCapabilities().sampleLocations);
    // The library is refreshed first, because the cache is then set up again from it; waitForIdle
    // has just reset that cache.
    shaderLibrary->setupMultisamplingShaders(renderInterface.get(), device.get(), multisampling);
    shaderCache->setup(device.get(), renderInterface->getCapabilities().shaderFormat, shaderLibrary.get(),
                       multisampling);

    QueueSharedState& shared = *queueSharedState;
    {
        // Flags both frame counters as cut, since the wait and the rebuild interrupt the normal
        // run of frames.
        std::lock_guard lock(shared.frameCounterMutex);
        shared.frameCounters[0].framesCut = true;
        shared.frameCounters[1].framesCut = true;
    }
    // No lock: both queues are idle and this thread is the only producer of new work.
    shared.renderTargetManager.destroyAll();
    // The old targets are destroyed before the new sample count is set, so none with the previous
    // count remains in use.
    shared.renderTargetManager.setMultisampling(multisampling);

    workloadQueue->resetMultisamplingResources();
    rendererState->updateMultisampling();
    // The cache may have no ubershader. When there is one, its pipelines for the new sample count
    // are waited for before drawing goes on.
    if (RasterUbershader* ubershader = shaderCache->getUbershader()) {
        ubershader->waitForPipelineCreation();
    }
}

void Application::applyUserConfiguration(bool) {
    // Publishes the settings to the queues but does not rebuild anything for a new sample count;
    // that takes a call to updateMultisampling.
    queueSharedState->publishUserConfiguration(userConfig, true);
    if (textureCache != nullptr) {
        textureCache->setPreloadBudget(userConfig.texturePreloadBudgetBytes());
    }
}
void Application::applyEmulatorConfiguration() { queueSharedState->publishEmulatorConfiguration(emulatorConfig); }
void Application::applyEnhancementConfiguration() {
    queueSharedState->publishEnhancementConfiguration(enhancementConfig);
}
void Application::setFullScreen(bool fullScreen) { appWindow->setFullScreen(fullScreen); }

bool Application::usesInputFilters() { return userConfig.developerMode; }

// Returns true when the event was consumed. The inspector is asked first, so a key it handles does
// not also act as a hotkey.
bool Application::sdlEventFilter(SDL_Event* event) {
    if (userConfig.developerMode && presentQueue != nullptr && rendererState != nullptr &&
        !NativeDialogs::dialogOpen) {
        // Keeps the inspector from being replaced or freed during the call. The lock ends with
        // this block, before processHotkey, which takes the same mutex for F1.
        std::lock_guard lock(presentQueue->inspectorMutex);
        if (presentQueue->inspector != nullptr && presentQueue->inspector->handleSDLEvent(event)) {
            return true;
        }
    }
    if (event->type == KeyDownEvent) {
        const int32_t scancode = event->key.keysym.scancode;
        // The whole range is consumed, including F2, whose index 1 has no action in processHotkey.
        if (scancode >= ScancodeF1 && scancode <= ScancodeF4) {
            processHotkey(static_cast<uint32_t>(scancode - ScancodeF1));
            return true;
        }
    }
    return false;
}

void Application::processHotkey(uint32_t index) {
    switch (index) {
    case 0: {
        if (!userConfig.developerMode) {
            std::printf("Inspector is not available: developer mode is not enabled in the configuration.\n");
            return;
        }
        // Held while the inspector is created or destroyed, so that other users of the same mutex
        // see either a complete inspector or none.
        std::lock_guard lock(presentQueue->inspectorMutex);
        if (presentQueue->inspector == nullptr) {
            // The settings file is named before the context reads it.
            if (!appPaths.isEmpty()) {
                Inspector::setIniFilename(appPaths.imguiPath.string());
            }
            // Built in a local first: one that fails its check is destroyed at the end of this
            // block and never becomes visible through the present queue.
            auto inspector = std::make_unique<Inspector>(device.get(), swapChain.get(),
                                                         static_cast<int>(chosenGraphicsAPI),
                                                         appWindow != nullptr ? appWindow->sdlWindow() : nullptr);
            // A backend that failed was torn down with its line; F1 may try again.
            if (inspector->isValid()) {
                presentQueue->inspector = std::move(inspector);
                inspectorCreated = true;
            }
        } else {
            presentQueue->inspector.reset();
        }
        break;
    }
    case 2:
        // F3 flips this switch and F4 the replacement textures below; both are atomics changed
        // without the inspector's lock.
        toggle(presentQueue->presentFromRAM);
        break;
    case 3:
        toggle(textureCache->textureMap.replacementMapEnabled);
        break;
    default:
        break;
    }
}

} // namespace Vesmer

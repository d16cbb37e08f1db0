#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "common/application_window.h"
#include "common/configuration.h"
#include "common/host_info.h"
#include "common/timing.h"
#include "common/user_configuration.h"
#include "rhi/render_interface.h"

union SDL_Event;

namespace Vesmer {

class BufferUploader;
class DisplayListWalker;
struct GBIDatabase;
class PresentQueue;
class RendererState;
class ShaderCache;
class ShaderLibrary;
class TextureCache;
class WorkloadQueue;
struct QueueSharedState;
struct RenderWorker;

// What the host asks of the Application; copied at construction.
struct ApplicationOptions {
    std::string appId = "vesmer";
    std::filesystem::path appDataPath;
    bool useDefaultAppDataPath = true;
    // This program keeps its settings in the host's own file: the renderer's file is never read
    // or written, so it cannot override them.
    bool useConfigurationFile = false;
    // Bytes of the host's console-memory view, against which every console access is checked.
    uint64_t rdramSize = 0x800000;
};

// The application-data folder and the files kept in it; all empty when the folder is unknown.
struct ApplicationPaths {
    std::filesystem::path appDataPath;
    std::filesystem::path gamesPath;
    std::filesystem::path userConfigurationPath;
    std::filesystem::path imguiPath;
    std::filesystem::path logPath;

    void set(const std::filesystem::path& path);
    bool isEmpty() const { return appDataPath.empty(); }
};

// The system calls set-up makes that a test replaces: the shader compiler's libraries and the two
// backends' factories. Real by default.
struct ApplicationSystem {
    bool (*loadDynamicLibraries)() = nullptr;
    std::unique_ptr<RenderInterface> (*createVulkanInterface)() = nullptr;
    std::unique_ptr<RenderInterface> (*createD3D12Interface)() = nullptr;
    // Monitors on the desktop.
    uint32_t (*displayCount)() = nullptr;
    // Hardware threads (0 when unknown).
    uint32_t (*hardwareThreads)() = nullptr;
    // What the window glue asks of windows.
    WindowSystem* windowSystem = nullptr;
    // The microcode builds the interpreter identifies; null: the built-in ones.
    const GBIDatabase* gbiDatabase = nullptr;

    static ApplicationSystem real();
};

// The renderer's top object: built on the graphics thread, set up once, driven by the host's
// display lists, screen updates and setting changes, and shut down before destruction.
class Application : public ApplicationWindow::Listener {
public:
    enum class SetupResult : int {
        Success = 0,
        DynamicLibrariesNotFound = 1,
        InvalidGraphicsAPI = 2,
        GraphicsAPINotFound = 3,
        GraphicsDeviceNotFound = 4,
    };

    HostInfo hostInfo{};
    UserConfiguration userConfig;
    EmulatorConfiguration emulatorConfig;
    EnhancementConfiguration enhancementConfig;
    ApplicationOptions appOptions;
    UserConfiguration::GraphicsAPI chosenGraphicsAPI = UserConfiguration::GraphicsAPI::Automatic;
    // Set when F1 creates the inspector; the game editor clears it once it reacted.
    std::atomic<bool> inspectorCreated{false};
    ApplicationPaths appPaths;
    std::unique_ptr<DisplayListWalker> displayListWalker;
    std::unique_ptr<RendererState> rendererState;
    std::unique_ptr<ApplicationWindow> appWindow;
    // Released before the device: declared after it would be too late only for the destructor,
    // which runs shutdown's order anyway.
    std::unique_ptr<RenderInterface> renderInterface;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<RenderSwapChain> swapChain;
    std::unique_ptr<RenderWorker> framebufferGraphicsWorker;
    std::unique_ptr<BufferUploader> bufferUploaders[6];
    std::unique_ptr<RenderWorker> textureDirectWorker;
    std::unique_ptr<RenderWorker> textureCopyWorker;
    std::unique_ptr<RenderWorker> workloadGraphicsWorker;
    std::unique_ptr<RenderWorker> presentGraphicsWorker;
    std::unique_ptr<ShaderCache> shaderCache;
    std::unique_ptr<TextureCache> textureCache;
    std::unique_ptr<ShaderLibrary> shaderLibrary;
    std::unique_ptr<WorkloadQueue> workloadQueue;
    std::unique_ptr<PresentQueue> presentQueue;
    std::unique_ptr<QueueSharedState> queueSharedState;
    uint32_t threadCount = 1;
    SampleTimer displayListTimer{120};
    SampleTimer screenUpdateTimer{120};

    // A folder that cannot be made leaves the paths empty after one line: the renderer runs
    // without its data folder rather than failing the graphics thread.
    Application(const HostInfo& hostInfo, const ApplicationOptions& options,
                const ApplicationSystem& system = ApplicationSystem::real());
    // Runs shutdown's order for whatever is still built.
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    SetupResult setup(uint32_t threadId);
    void shutdown();
    bool loadConfiguration();
    bool saveConfiguration();

    void interpretDisplayList(uint8_t* rdram, uint32_t start, uint32_t end, bool isHLE);
    void updateScreen();
    void waitForIdle();
    void updateMultisampling();
    void applyUserConfiguration(bool unused = false);
    void applyEmulatorConfiguration();
    void applyEnhancementConfiguration();
    void setFullScreen(bool fullScreen);

    bool usesInputFilters() override;
    bool sdlEventFilter(SDL_Event* event) override;
    void processHotkey(uint32_t index);

    // The message of a refused set-up, as printed.
    static const char* setupMessage(SetupResult result, bool metal);

private:
    SetupResult fail(SetupResult result, const char* message);
    bool createDevice(UserConfiguration::GraphicsAPI api);

    ApplicationSystem m_system;
};

// True when the path is a folder, else whether it could be made with its parents.
bool ensureDirectory(const std::filesystem::path& path);
// The per-user local data folder joined with the application id; empty when unknown.
std::filesystem::path localAppDataPath(const ApplicationOptions& options);

} // namespace Vesmer

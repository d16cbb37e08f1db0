#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

union SDL_Event;
struct SDL_Window;
struct ImDrawData;
struct ImGuiContext;

namespace Vesmer {

class RenderCommandList;
class RenderDevice;
class RenderSwapChain;

// What the inspector needs of a graphics API to draw Dear ImGui: the backend's set-up, its
// per-frame work and the recording of a finished frame into a command list.
class InspectorRenderBackend {
public:
    virtual ~InspectorRenderBackend() = default;
    virtual void newFrame() = 0;
    // Records the draw data into the list, whose framebuffer is bound.
    virtual void render(ImDrawData* drawData, RenderCommandList* commandList) = 0;
};

// The Vulkan backend's function loader: the instance's entry point for the name.
using InspectorFunction = void (*)();
using InspectorFunctionLoader = InspectorFunction (*)(const char* name, void* instance);
InspectorFunction loadVulkanFunction(const char* name, void* instance);

// The Vulkan backend on the renderer's device and swap chain, its functions found through the
// loader (null: loadVulkanFunction); null after one line naming the step that failed (the
// functions, the render pass, the pool, the backend or its font texture).
std::unique_ptr<InspectorRenderBackend> createVulkanInspectorBackend(RenderDevice* device, RenderSwapChain* swapChain,
                                                                     InspectorFunctionLoader loader = nullptr);

// Dear ImGui inside the renderer's window, opened with F1 in developer mode. It owns the Dear
// ImGui context and the backends that fit the renderer: the SDL2 platform backend for the
// window's events and the Vulkan renderer backend. The game editor builds one frame between
// newFrame and endFrame on the display-list thread; the present thread records the last
// finished frame with draw; the thread that delivers window events offers them through
// handleSDLEvent. Each of these runs under the present queue's inspector lock, and newFrame to
// endFrame and draw also under the inspector's own mutex, so input never lands in a frame being
// built and a frame is never recorded half built. Window input reaches Dear ImGui only from the
// events offered: a frame reads nothing of the window system, whose connection belongs to the
// thread pumping its events.
class Inspector {
public:
    // Which renderer backend to set up.
    enum class GraphicsAPI : int { D3D12 = 0, Vulkan = 1 };
    using BackendFactory = std::unique_ptr<InspectorRenderBackend> (*)(RenderDevice*, RenderSwapChain*);
    // Stands in for loadVulkanFunction in the inspectors made after it is set (tests); null: the real one.
    static InspectorFunctionLoader vulkanLoader;

    // Stands in for the graphics API's backend in the inspectors made after it is set (tests);
    // null: the backend of the API.
    static BackendFactory backendFactory;

    // Sets everything up; a backend that fails leaves the inspector not valid, torn down again,
    // after one line.
    Inspector(RenderDevice* device, RenderSwapChain* swapChain, int graphicsAPI, SDL_Window* sdlWindow);
    ~Inspector();
    Inspector(const Inspector&) = delete;
    Inspector& operator=(const Inspector&) = delete;

    bool isValid() const { return m_valid; }
    int graphicsAPI() const { return m_graphicsAPI; }
    // Dear ImGui keeps its settings in this file (UTF-8); it refers to the text by pointer, so
    // one process-wide copy holds it. Contexts made afterwards read it as they start.
    static void setIniFilename(const std::string& path);
    static const std::string& iniFilename();

    // Locks the mutex and begins a frame: the display size of the swap chain, the time since the
    // last frame and the input offered since.
    void newFrame();
    // Ends the frame (its draw data is built) and unlocks.
    void endFrame();
    // Records the last finished frame; nothing before the first.
    void draw(RenderCommandList* commandList);
    // True when the event is withheld from the rest of the program: mouse events while Dear
    // ImGui wants the mouse, key events while it wants the keyboard.
    bool handleSDLEvent(SDL_Event* event);
    uint32_t eventsSeen() const { return m_eventsSeen; }
    ImGuiContext* context() const { return m_context; }

private:
    void tearDown();

    RenderDevice* m_device = nullptr;
    RenderSwapChain* m_swapChain = nullptr;
    int m_graphicsAPI = -1;
    SDL_Window* m_sdlWindow = nullptr;
    ImGuiContext* m_context = nullptr;
    std::unique_ptr<InspectorRenderBackend> m_renderBackend;
    bool m_platformBackend = false;
    bool m_valid = false;
    bool m_frameEnded = false;
    uint64_t m_lastFrameTime = 0;
    // Buttons pressed since the last frame count as down for that frame, however short.
    bool m_mousePressed[5] = {};
    uint32_t m_eventsSeen = 0;
    std::mutex m_mutex;
};

// The Vulkan backend's result callback: a failure is printed; the frame goes on.
void checkVulkanResult(int result);

} // namespace Vesmer

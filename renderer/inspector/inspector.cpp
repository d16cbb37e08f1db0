/*
 * Sets up a Dear ImGui context with an optional SDL2 window backend and render backend, then moves
 * input, frames and draw data through it. Events write into the context's IO as they arrive,
 * newFrame adds size, time and latched button presses, endFrame turns the frame into draw data,
 * and draw hands that data to the render backend. One mutex guards this state, held from newFrame
 * until endFrame, so the two are called as a pair on one thread. Each step makes the inspector's
 * own context current first, because Dear ImGui works on a global current context.
 */
#include "inspector/inspector.h"

#include <SDL2/SDL_events.h>
#include <SDL2/SDL_video.h>
#include <imgui.h>
#include <backends/imgui_impl_sdl.h>

#include <chrono>
#include <cstdio>

#include "rhi/render_interface.h"

namespace Vesmer {

namespace {

// Dear ImGui keeps a pointer to the settings file name: the text lives until the process ends.
std::string& iniFilenameStorage() {
    // Allocated and not deleted, so no static destructor can free the text while a context still
    // points at it.
    static std::string* storage = new std::string();
    return *storage;
}

// The steady clock does not run backwards, so the unsigned difference of two readings cannot wrap.
uint64_t nowNanoseconds() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// SDL numbers the middle button 2 and the right one 3, while Dear ImGui has right at 1 and middle
// at 2, so subtracting one would swap them. Callers must test for -1 before indexing the
// five-entry button arrays.
int mouseButtonIndex(uint8_t button) {
    switch (button) {
    case SDL_BUTTON_LEFT:
        return 0;
    case SDL_BUTTON_RIGHT:
        return 1;
    case SDL_BUTTON_MIDDLE:
        return 2;
    case SDL_BUTTON_X1:
        return 3;
    case SDL_BUTTON_X2:
        return 4;
    default:
        return -1;
    }
}

} // namespace

InspectorFunctionLoader Inspector::vulkanLoader = nullptr;
Inspector::BackendFactory Inspector::backendFactory = nullptr;

void checkVulkanResult(int result) {
    // Any non-zero result is printed, as unsigned hex: -4 appears as 0xFFFFFFFC.
    if (result != 0) {
        std::fprintf(stderr, "ImGui Vulkan Backend failed with error code 0x%X.\n", static_cast<unsigned>(result));
    }
}

Inspector::Inspector(RenderDevice* device, RenderSwapChain* swapChain, int graphicsAPI, SDL_Window* sdlWindow)
    : m_device(device), m_swapChain(swapChain), m_graphicsAPI(graphicsAPI), m_sdlWindow(sdlWindow) {
    IMGUI_CHECKVERSION();
    // The context comes before the backends, since they attach themselves to the current one.
    m_context = ImGui::CreateContext();
    ImGui::SetCurrentContext(m_context);
    ImGui::StyleColorsDark();
    ImGuiIO& io = ImGui::GetIO();
    // The cursor belongs to the thread that pumps the window's events.
    io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    if (!iniFilenameStorage().empty()) {
        io.IniFilename = iniFilenameStorage().c_str();
    }

    // The SDL2 backend asks the video driver about the window: without video there is no window
    // to take input from, and the inspector only draws.
    if (m_sdlWindow != nullptr && SDL_GetCurrentVideoDriver() != nullptr) {
        m_platformBackend = ImGui_ImplSDL2_InitForVulkan(m_sdlWindow);
        if (!m_platformBackend) {
            std::fprintf(stderr, "[vesmer] The inspector's window backend could not be set up.\n");
            tearDown();
            return;
        }
    }

    const BackendFactory factory = backendFactory;
    // A factory takes precedence over the graphics API. With no factory and an API other than
    // Vulkan, there is no render backend: the inspector is still valid and builds frames, but draw
    // returns at once.
    const bool vulkan = factory == nullptr && m_graphicsAPI == static_cast<int>(GraphicsAPI::Vulkan);
    if (factory != nullptr || vulkan) {
        m_renderBackend = vulkan ? createVulkanInspectorBackend(m_device, m_swapChain, vulkanLoader)
                                 : factory(m_device, m_swapChain);
        if (m_renderBackend == nullptr) {
            std::fprintf(stderr, "[vesmer] The inspector could not be set up; F1 tries again.\n");
            tearDown();
            return;
        }
    }
    // Gives the first frame a starting point, so its delta is not measured from the clock's epoch.
    m_lastFrameTime = nowNanoseconds();
    m_valid = true;
}

Inspector::~Inspector() {
    std::lock_guard lock(m_mutex);
    tearDown();
}

// Takes no lock itself: the destructor holds the mutex, and the constructor runs before anyone
// else has the object. After a failed set-up the destructor arrives here again and stops at the
// null context.
void Inspector::tearDown() {
    if (m_context == nullptr) {
        return;
    }
    ImGuiContext* previous = ImGui::GetCurrentContext();
    // Both backends shut down against the current context, so it must be this one until they are
    // gone.
    ImGui::SetCurrentContext(m_context);
    // The renderer backend goes first: it drew with what the platform backend fed.
    m_renderBackend.reset();
    if (m_platformBackend) {
        ImGui_ImplSDL2_Shutdown();
        m_platformBackend = false;
    }
    ImGui::DestroyContext(m_context);
    ImGui::SetCurrentContext(previous == m_context ? nullptr : previous);
    m_context = nullptr;
    m_valid = false;
}

void Inspector::setIniFilename(const std::string& path) {
    iniFilenameStorage() = path;
}

const std::string& Inspector::iniFilename() {
    return iniFilenameStorage();
}

void Inspector::newFrame() {
    // Stays locked until endFrame. The mutex is not recursive, so the thread building the frame
    // must not call draw or handleSDLEvent in between.
    m_mutex.lock();
    ImGui::SetCurrentContext(m_context);
    ImGuiIO& io = ImGui::GetIO();
    if (m_swapChain != nullptr) {
        io.DisplaySize = ImVec2(static_cast<float>(m_swapChain->getWidth()), static_cast<float>(m_swapChain->getHeight()));
    } else if (io.DisplaySize.x <= 0.0f || io.DisplaySize.y <= 0.0f) {
        io.DisplaySize = ImVec2(640.0f, 480.0f);
    }
    const uint64_t now = nowNanoseconds();
    const double seconds = static_cast<double>(now - m_lastFrameTime) / 1e9;
    // Dear ImGui requires a positive delta after its first frame, so two equal clock readings
    // count as 1/60 of a second.
    io.DeltaTime = seconds > 0.0 ? static_cast<float>(seconds) : 1.0f / 60.0f;
    m_lastFrameTime = now;
    for (int i = 0; i < 5; ++i) {
        io.MouseDown[i] = io.MouseDown[i] || m_mousePressed[i];
        m_mousePressed[i] = false;
    }
    if (m_renderBackend != nullptr) {
        m_renderBackend->newFrame();
    }
    ImGui::NewFrame();
}

void Inspector::endFrame() {
    ImGui::Render();
    m_frameEnded = true;
    m_mutex.unlock();
}

void Inspector::draw(RenderCommandList* commandList) {
    std::lock_guard lock(m_mutex);
    // Once a frame has ended the flag stays set, so if no new frame is built the same draw data is
    // recorded again.
    if (!m_frameEnded || m_renderBackend == nullptr || m_context == nullptr) {
        return;
    }
    ImGui::SetCurrentContext(m_context);
    ImDrawData* drawData = ImGui::GetDrawData();
    if (drawData == nullptr) {
        return;
    }
    m_renderBackend->render(drawData, commandList);
}

bool Inspector::handleSDLEvent(SDL_Event* event) {
    std::lock_guard lock(m_mutex);
    ++m_eventsSeen;
    if (m_context == nullptr) {
        return false;
    }
    ImGui::SetCurrentContext(m_context);
    ImGuiIO& io = ImGui::GetIO();
    // Mouse motion, buttons and window events are handled here without the platform backend, so
    // they work even when it was not set up. The capture flags returned were computed by the last
    // ImGui::NewFrame, not by this event.
    switch (event->type) {
    case SDL_MOUSEMOTION:
        io.MousePos = ImVec2(static_cast<float>(event->motion.x), static_cast<float>(event->motion.y));
        return io.WantCaptureMouse;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        io.MousePos = ImVec2(static_cast<float>(event->button.x), static_cast<float>(event->button.y));
        const int index = mouseButtonIndex(event->button.button);
        if (index >= 0) {
            const bool down = event->type == SDL_MOUSEBUTTONDOWN;
            io.MouseDown[index] = down;
            m_mousePressed[index] = m_mousePressed[index] || down;
        }
        return io.WantCaptureMouse;
    }
    case SDL_WINDOWEVENT:
        if (event->window.event == SDL_WINDOWEVENT_LEAVE) {
            // Dear ImGui reads this position as no mouse present, which ends hovering when the
            // cursor leaves.
            io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        }
        return false;
    default:
        break;
    }
    if (!m_platformBackend || !ImGui_ImplSDL2_ProcessEvent(event)) {
        return false;
    }
    switch (event->type) {
    case SDL_MOUSEWHEEL:
        return io.WantCaptureMouse;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        // The modifiers as the event carries them, rather than SDL's state of the moment.
        const uint16_t mod = event->key.keysym.mod;
        io.KeyCtrl = (mod & KMOD_CTRL) != 0;
        io.KeyShift = (mod & KMOD_SHIFT) != 0;
        io.KeyAlt = (mod & KMOD_ALT) != 0;
        io.KeySuper = (mod & KMOD_GUI) != 0;
        return io.WantCaptureKeyboard;
    }
    // Other events the backend accepted, such as text input, reach Dear ImGui and still go on to
    // the rest of the program.
    default:
        return false;
    }
}

} // namespace Vesmer

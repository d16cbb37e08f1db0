#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace Vesmer {

class RenderDevice;
class RenderSwapChain;
class SampleTimer;
class ShaderCache;
class ShaderLibrary;
class TextureCache;
class WorkloadQueue;
class ApplicationWindow;
struct EmulatorConfiguration;
struct EnhancementConfiguration;
struct QueueSharedState;
struct UserConfiguration;

// What the game editor's tabs read and edit; a null member hides what needs it.
struct GameEditorTargets {
    UserConfiguration* userConfig = nullptr;
    EmulatorConfiguration* emulatorConfig = nullptr;
    EnhancementConfiguration* enhancementConfig = nullptr;
    QueueSharedState* sharedState = nullptr;
    ShaderLibrary* shaderLibrary = nullptr;
    ShaderCache* shaderCache = nullptr;
    RenderDevice* device = nullptr;
    RenderSwapChain* swapChain = nullptr;
    ApplicationWindow* window = nullptr;
    TextureCache* textureCache = nullptr;
    WorkloadQueue* workloadQueue = nullptr;
    // The dump folder (empty: not dumping) and the hashes dumped already.
    std::filesystem::path* dumpFolder = nullptr;
    std::set<uint64_t>* dumpedHashes = nullptr;
    // The API the running inspector was made for: 0 D3D12, 1 Vulkan, 2 Metal.
    int inspectorAPI = 1;
    // The nine frame timers in the plot's order; null ones are left out.
    const SampleTimer* timers[9] = {};
};

// What one frame of the window changed, by the group of threads that must hear of it.
struct GameEditorChanges {
    bool persistent = false;   // the user configuration: saved, applied by the workload thread
    bool resolution = false;   // ... and the render targets change size
    bool emulator = false;
    bool enhancement = false;
};

// The "Game editor" window around `tabs`: never narrower than its widest label and value need
// (in the current Dear ImGui frame's font and style), placed on the right the first time, every
// value as wide as leaves room for its label on its right. `tabs` runs while the window is open.
void drawGameEditorWindow(const std::function<void()>& tabs);

// The tabs of the "Game editor" window; each inside a Dear ImGui frame.
void drawConfigurationTab(GameEditorTargets& targets, GameEditorChanges& changes);
void drawTexturesTab(GameEditorTargets& targets);
void drawRenderTab(GameEditorTargets& targets);
// Hands the changes to the worker threads: a changed user configuration is validated in place,
// copied into the shared state with its change flags and marked for saving (saveRequested).
void applyGameEditorChanges(GameEditorTargets& targets, const GameEditorChanges& changes, bool& saveRequested);

// The names of the timers, in the plot's order.
extern const char* const FrameTimerNames[9];

// The "Frametimes" plot: one line per series over its whole ring, oldest sample first; the
// legend switches series on and off. Its state lives in Dear ImGui's storage of the window.
struct FramePlotSeries {
    const char* name = "";
    std::vector<float> values;  // milliseconds, oldest first
};
// A timer's whole ring in milliseconds, oldest sample first.
std::vector<float> timerSamples(const SampleTimer& timer);
void drawFramePlot(const char* title, const std::vector<FramePlotSeries>& series, const bool* hiddenAtFirst);

} // namespace Vesmer

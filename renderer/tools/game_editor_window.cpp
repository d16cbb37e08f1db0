// RendererState::drawGameEditor: the "Game editor" window inside one inspector frame, with the
// picking popup, the preset windows and the world overlay, and the hand-off of its changes.
#include <imgui.h>

#include <mutex>

#include "app/application.h"
#include "app/present_queue.h"
#include "app/queue_shared_state.h"
#include "app/vi_renderer.h"
#include "app/workload_queue.h"
#include "display_list/renderer_state.h"
#include "framebuffer/framebuffer_manager.h"
#include "tools/game_editor.h"
#include "tools/inspector.h"
#include "tools/preset_editors.h"
#include "tools/presets.h"
#include "tools/world_overlay.h"

namespace Vesmer {

namespace {

// The view the world overlay draws with: the free camera when it flies, else the first
// perspective group's estimate.
void viewOfFrame(const Workload& workload, const FrameDebugger& debugger, WorldOverlay::FrameInput& input) {
    // The free camera takes precedence over anything in the workload. If it is off and no group
    // below qualifies, `input` keeps the view and projection it came with, so the caller's
    // defaults are what the overlay gets.
    if (debugger.freeCamera.enabled) {
        input.view = debugger.freeCamera.view;
        input.projection = debugger.freeCamera.projection;
        return;
    }
    // The stored count and the vector's size can differ, so the smaller one bounds the loop: a
    // count of 5 with 3 elements visits 3. The group loop below clamps in the same way.
    const uint32_t pairCount = std::min<uint32_t>(workload.framebufferPairCount,
                                                  static_cast<uint32_t>(workload.framebufferPairs.size()));
    for (uint32_t p = 0; p < pairCount; ++p) {
        const FramebufferPair& pair = workload.framebufferPairs[p];
        for (uint32_t g = 0; g < std::min<uint32_t>(pair.projectionGroupCount, pair.projectionGroups.size()); ++g) {
            const ProjectionGroup& group = pair.projectionGroups[g];
            // One index selects from both transform arrays, so it has to be in range for both; a
            // perspective group that fails either test is passed over and the search goes on.
            if (group.type == ProjectionGroup::Perspective && group.transformIndex < workload.viewTransforms.size() &&
                group.transformIndex < workload.projTransforms.size()) {
                input.view = workload.viewTransforms[group.transformIndex];
                input.projection = workload.projTransforms[group.transformIndex];
                return;
            }
        }
    }
}

} // namespace

// Collects borrowed pointers to state owned elsewhere, so the result is meant for the current
// frame and not for keeping. Whatever hangs off a null owner stays null, while the renderer's own
// timers and dump state are filled in regardless.
GameEditorTargets RendererState::gameEditorTargets() {
    GameEditorTargets targets;
    Application* app = setupRecord.application;
    if (app != nullptr) {
        targets.userConfig = &app->userConfig;
        targets.emulatorConfig = &app->emulatorConfig;
        targets.enhancementConfig = &app->enhancementConfig;
        targets.shaderLibrary = app->shaderLibrary.get();
        targets.window = app->appWindow.get();
        // The slot numbers must agree with the order of `FrameTimerNames`. Slots 4 and 5 are two
        // different display list timers, the application's and this renderer's own.
        targets.timers[4] = &app->displayListTimer;
        targets.timers[6] = &app->screenUpdateTimer;
    }
    targets.sharedState = setupRecord.sharedState;
    targets.shaderCache = setupRecord.shaderCache;
    targets.device = setupRecord.device;
    targets.swapChain = setupRecord.swapChain;
    targets.textureCache = setupRecord.textureCache;
    targets.workloadQueue = setupRecord.workloadQueue;
    targets.dumpFolder = &dumpFolder;
    targets.dumpedHashes = &textureManager.dumpedHashes;
    if (setupRecord.presentQueue != nullptr) {
        targets.timers[0] = &setupRecord.presentQueue->presentTimer;
    }
    if (setupRecord.workloadQueue != nullptr) {
        targets.timers[1] = &setupRecord.workloadQueue->rendererTimer;
        targets.timers[2] = &setupRecord.workloadQueue->matchingTimer;
        targets.timers[3] = &setupRecord.workloadQueue->workloadTimer;
    }
    targets.timers[5] = &displayListTimer;
    targets.timers[7] = &viChangedTimer;
    targets.timers[8] = &updateScreenTimer;
    return targets;
}

void RendererState::drawGameEditor(Workload& workload) {
    PresentQueue* presentQueue = setupRecord.presentQueue;
    GameEditorTargets targets = gameEditorTargets();
    if (presentQueue == nullptr || targets.userConfig == nullptr) {
        return;
    }
    GameEditorChanges changes;
    // Taken before the tabs can edit the configuration, so that the comparison after the frame
    // detects a new sample count.
    const uint32_t sampleCount = targets.userConfig->msaaSampleCount();
    {
        // Held from `newFrame` to `endFrame`, so the inspector can't be replaced by another holder
        // of this mutex midway. The scope ends before the changes are handed off, which therefore
        // happens without this lock.
        std::lock_guard inspectorLock(presentQueue->inspectorMutex);
        Inspector* inspector = presentQueue->inspector.get();
        if (inspector == nullptr || !inspector->isValid()) {
            return;
        }
        targets.inspectorAPI = inspector->graphicsAPI();
        inspector->newFrame();
        const ImGuiIO& io = ImGui::GetIO();
        const int32_t mouseX = static_cast<int32_t>(io.MousePos.x);
        const int32_t mouseY = static_cast<int32_t>(io.MousePos.y);
        // `exchange` reads and clears the flag in one step, so each time it is set the camera is
        // switched off once and can then be enabled again.
        if (setupRecord.application != nullptr && setupRecord.application->inspectorCreated.exchange(false)) {
            frameDebugger.freeCamera.enabled = false;
        }
        if (frameDebugger.freeCamera.enabled) {
            frameDebugger.updateFreeCamera(freeCameraMouse[0], freeCameraMouse[1], mouseX, mouseY,
                                           static_cast<int32_t>(io.DisplaySize.x), static_cast<int32_t>(io.DisplaySize.y));
        }

        // The VI image's place on the swap chain, for picking and the world overlay.
        float scaleX = 1.0f;
        float scaleY = 1.0f;
        uint32_t downsample = 1;
        if (targets.sharedState != nullptr) {
            // Nested inside `inspectorMutex`; code that needs both mutexes must take them in this
            // order to avoid a deadlock. Only a few values are copied out, so the lock is released
            // before any drawing.
            std::lock_guard sharedLock(targets.sharedState->mutex);
            scaleX = targets.sharedState->resolutionScale.x;
            scaleY = targets.sharedState->resolutionScale.y;
            downsample = static_cast<uint32_t>(std::max(targets.sharedState->userConfig.downsampleMultiplier, 1));
        }
        const VIRenderer::ViewportAndScissor placement = VIRenderer::computeViewportAndScissor(
            static_cast<uint32_t>(std::max(io.DisplaySize.x, 1.0f)), static_cast<uint32_t>(std::max(io.DisplaySize.y, 1.0f)),
            lastVI, {scaleX, scaleY, 1.0f, 1.0f}, downsample);
        const RenderViewport& viewport = placement.viewport;
        // Button 1 is the right one. Clicks that Dear ImGui wants for its own windows don't pick,
        // and the size tests keep the divisions below from dividing by zero.
        if (ImGui::IsMouseClicked(1) && !io.WantCaptureMouse && viewport.width > 0.0f && viewport.height > 0.0f) {
            const float ratio = scaleY != 0.0f ? scaleX / scaleY : 1.0f;
            // Maps the mouse to a 320x240 space centred on (160, 120), widened horizontally by
            // `ratio`. With scales 3 and 2 the ratio is 1.5; in a viewport at x 0 and 1280 wide, a
            // mouse at 960 is a quarter of the width right of centre, giving 160 + 320 * 1.5 *
            // 0.25 = 280.
            const float x = 160.0f + 320.0f * ratio * (io.MousePos.x - (viewport.x + viewport.width / 2.0f)) / viewport.width;
            const float y = 120.0f + 240.0f * (io.MousePos.y - (viewport.y + viewport.height / 2.0f)) / viewport.height;
            frameDebugger.pickDrawCalls(workload, x, y);
        }
        // The preset windows come first: the editor, drawn after them, takes the focus when it
        // first appears.
        if (presets != nullptr && presetEditors != nullptr && worldOverlay != nullptr) {
            WorldOverlay::FrameInput input;
            viewOfFrame(workload, frameDebugger, input);
            input.viewportX = viewport.x;
            input.viewportY = viewport.y;
            input.viewportWidth = viewport.width;
            input.viewportHeight = viewport.height;
            input.mouseX = io.MousePos.x;
            input.mouseY = io.MousePos.y;
            input.mouseDown = io.MouseDown[0];
            // The preset windows draw between `beginFrame` and `endFrame`, so the overlay already
            // has this frame's view and mouse when they use it.
            worldOverlay->beginFrame(input);
            drawPresetWindows(*presets, *presetEditors, *worldOverlay);
            worldOverlay->endFrame();
        }
        // Called before the editor window so that its result can select the Debugger tab in this
        // same frame.
        const bool selectDebugger = frameDebugger.drawCallIndicesPopup(workload);

        drawGameEditorWindow([&] {
            // This leaves only the lambda, so `endFrame` below still runs. `EndTabBar` must be
            // called only when `BeginTabBar` returned true.
            if (!ImGui::BeginTabBar("##tabs")) {
                return;
            }
            if (ImGui::BeginTabItem("Configuration")) {
                drawConfigurationTab(targets, changes);
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("Textures")) {
                drawTexturesTab(targets);
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("Debugger", nullptr, selectDebugger ? ImGuiTabItemFlags_SetSelected : 0)) {
                DrawCallKey key;
                bool createDrawCallPreset = false;
                frameDebugger.draw(workload, lastVI, framebufferManager.get(), setupRecord.textureCache, key,
                                   createDrawCallPreset);
                // `key` is used only when `draw` has set the flag in this frame.
                if (createDrawCallPreset && presetEditors != nullptr) {
                    presetEditors->drawCalls.createFromDrawCall(key);
                }
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("Render")) {
                drawRenderTab(targets);
                ImGui::EndTabItem();
            }
            ImGui::EndTabBar();
        });

        inspector->endFrame();
    }

    if (targets.userConfig->msaaSampleCount() != sampleCount && setupRecord.application != nullptr) {
        setupRecord.application->updateMultisampling();
    }
    // Reached also when the window is closed; `changes` then still has all its flags false.
    applyGameEditorChanges(targets, changes, configurationEdited);
}

} // namespace Vesmer

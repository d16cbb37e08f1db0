/*
 * Builds and tears down the state that display-list handlers share, and provides their small
 * services: console interrupts, reads of console memory and the cursor moves of a walk.
 * Construction makes the pieces that need no device, and setup adds the GPU pieces that its record
 * allows, so later methods test those for null. Calls save a return cursor on returnStack and take
 * it back innermost first. The sample count goes from the configuration through the render target
 * manager into sampleCountShift, so that order must hold whenever it changes.
 */
#include "display_list/renderer_state.h"

#include <bit>
#include <cstdio>

#include "common/user_configuration.h"
#include "workload/workload_queue.h"
#include "display_list/display_list_walker.h"
#include "display_list/rdp.h"
#include "display_list/rsp.h"
#include "workload/draw_data_descriptor_sets.h"
#include "framebuffer/framebuffer_manager.h"
#include "workload/framebuffer_renderer.h"
#include "framebuffer/render_framebuffer_manager.h"
#include "framebuffer/render_target_manager.h"
#include "shaders/shader_library.h"
#include "tools/preset_editors.h"
#include "tools/presets.h"
#include "tools/world_overlay.h"

namespace Vesmer {

namespace {

// Each constant is a single bit, ORed into the register so that an interrupt already pending stays
// pending.
constexpr uint32_t MISignalSP = 0x01;
constexpr uint32_t MISignalDP = 0x20;

// The antialiasing the configuration asks for, as far as the device can place samples.
RenderMultisampling multisamplingFor(const RendererSetup& setup) {
    // Without a configuration the count is 1, and without a device no sample locations are asked
    // for.
    const uint32_t samples = setup.userConfig != nullptr ? setup.userConfig->msaaSampleCount() : 1;
    const bool locations = setup.device != nullptr && setup.device->getCapabilities().sampleLocations;
    return RenderMultisampling(samples, locations);
}

} // namespace

RendererState::RendererState(uint8_t* rdram, uint64_t rdramSize, uint32_t* miInterruptRegister,
                             CheckInterrupts checkInterruptsCallback)
    : m_rdram(rdram, rdramSize),
      miInterrupt(miInterruptRegister),
      checkInterrupts(checkInterruptsCallback),
      framebufferManager(std::make_unique<FramebufferManager>()),
      framebufferStoragePool(std::make_unique<FramebufferStoragePool>()),
      renderTargetManager(std::make_unique<RenderTargetManager>()),
      presets(std::make_unique<PresetLibraries>()),
      presetEditors(std::make_unique<PresetEditors>()),
      worldOverlay(std::make_unique<WorldOverlay>()) {
    // Made in the body, once the members exist, because both are handed this object.
    rsp = std::make_unique<RSP>(*this);
    rdp = std::make_unique<RDP>(*this);
    rsp->reset();
    rdp->reset();
    pendingDrawCall = DrawCall();
    // The first draw copies every attribute.
    drawAttributeChanges.assign(AllDrawAttributes);
}

RendererState::~RendererState() {
    // The GPU pieces go in reverse order of their making, before anything they were made from.
    if (dummyDepthTarget != nullptr) {
        dummyDepthTarget->releaseTextures();
    }
    dummyDepthTarget.reset();
    drawDataDescriptorSets.reset();
    renderFramebufferManager.reset();
    framebufferRenderer.reset();
    renderTargetManager.reset();
    framebufferStoragePool.reset();
    framebufferManager.reset();
}

void RendererState::setup(const RendererSetup& record) {
    setupRecord = record;
    if (record.device != nullptr) {
        drawDataDescriptorSets = std::make_unique<DrawDataDescriptorSets>(record.device);
        renderFramebufferManager = std::make_unique<RenderFramebufferManager>(record.device);
    }
    if (record.framebufferGraphicsWorker != nullptr && record.shaderLibrary != nullptr) {
        framebufferRenderer = std::make_unique<FramebufferRenderer>(record.framebufferGraphicsWorker, record.shaderLibrary);
    }
    renderTargetManager->setMultisampling(multisamplingFor(record));
    renderTargetManager->setUsesHDR(record.shaderLibrary != nullptr && record.shaderLibrary->usesHDR);
    // Reads the count back from the render target manager, so it must follow setMultisampling.
    updateSampleCountShift();
}

void RendererState::updateMultisampling() {
    if (renderFramebufferManager != nullptr) {
        renderFramebufferManager->reset();
    }
    renderTargetManager->destroyAll();
    // The record holds a pointer to the configuration, so this picks up its present sample count,
    // not the one seen at setup.
    renderTargetManager->setMultisampling(multisamplingFor(setupRecord));
    if (dummyDepthTarget != nullptr) {
        dummyDepthTarget->releaseTextures();
        dummyDepthTarget.reset();
    }
    if (framebufferRenderer != nullptr) {
        framebufferRenderer->releaseDummyTargets();
    }
    updateSampleCountShift();
}

void RendererState::updateSampleCountShift() {
    // Only counts the shaders can be told about: 1, 2, 4 and 8 samples.
    const uint32_t samples = renderTargetManager->multisampling().sampleCount;
    // 4 samples give a shift of 2, since 1 << 2 is 4. A count of 0, 3 or 16 fails the test and
    // leaves the earlier shift in place.
    if (std::has_single_bit(samples) && std::countr_zero(samples) <= 3) {
        sampleCountShift = static_cast<uint32_t>(std::countr_zero(samples));
    }
}

void RendererState::advanceRendererFrame() {
    if (framebufferRenderer != nullptr) {
        framebufferRenderer->advanceFrameCounter();
    }
}

void RendererState::raiseSPInterrupt() {
    if (miInterrupt != nullptr) {
        *miInterrupt |= MISignalSP;
    }
    // The bit is set before the host is called, so the callback can already see it in the
    // register.
    if (checkInterrupts != nullptr) {
        checkInterrupts();
    }
}

void RendererState::raiseDPInterrupt() {
    if (miInterrupt != nullptr) {
        *miInterrupt |= MISignalDP;
    }
    if (checkInterrupts != nullptr) {
        checkInterrupts();
    }
}

const uint8_t* RendererState::fromRDRAM(uint64_t offset, uint64_t length, const char* what) const {
    return m_rdram.read(offset, length, what);
}

bool RendererState::pushDisplayList(const uint8_t* cursor) {
    if (returnStack.size() >= MaxCallDepth) {
        std::fprintf(stderr, "[vesmer] Display list 0x%08X calls lists more than %zu deep; its walk ends there.\n",
                     displayListAddress, MaxCallDepth);
        return false;
    }
    returnStack.push_back(cursor);
    return true;
}

const uint8_t* RendererState::popDisplayList() {
    if (returnStack.empty()) {
        return nullptr;
    }
    const uint8_t* cursor = returnStack.back();
    returnStack.pop_back();
    return cursor;
}

void RendererState::jumpTo(const uint8_t*& cursor, uint32_t offset) const {
    // The subtraction is signed and 64 bits wide, so an offset below 8 becomes a small negative
    // distance instead of wrapping. Offset 0x1000 leaves the cursor at 0xFF8, and the walker's
    // step of 8 then lands on the target.
    cursor = offsetCursor(m_rdram.base(), static_cast<int64_t>(offset) - 8);
}

bool RendererState::nextCommand(const uint8_t*& cursor) const {
    const uint8_t* next = offsetCursor(cursor, 8);
    // The whole 8-byte command must lie inside, so one that runs over the end of memory is refused
    // too.
    if (!m_rdram.containsPointer(next, 8)) {
        std::fprintf(stderr, "[vesmer] Display list 0x%08X continues outside console memory; its walk ends there.\n",
                     displayListAddress);
        cursor = nullptr;
        return false;
    }
    cursor = next;
    return true;
}

void RendererState::setExtendedOpcode(uint8_t opcode) {
    if (setupRecord.walker != nullptr) {
        setupRecord.walker->extendedOpcode = opcode;
    }
}

void RendererState::clearExtendedOpcode() { setExtendedOpcode(0); }

void RendererState::endFrame() {
    // Extended settings last for one frame. Each returns to its value for no override, and a
    // vertex test left open does not run into the next frame.
    extendedRefreshRate = 0xFFFF;
    extendedRenderToRAM = 0xFF;
    vertexTestOpen = false;
    extendedScale = 1.0f;
    extendedAddressing = false;
    rsp->resetExtended();
    rdp->resetRectangleParams();
}

Workload* RendererState::currentWorkload() const {
    if (setupRecord.workloadQueue == nullptr) {
        return nullptr;
    }
    // The low two bits of the cursor pick one of four slots, so cursor 6 gives slot 2. Fetch the
    // pointer again after the cursor moves, as it then names another workload.
    return &setupRecord.workloadQueue->workloads[setupRecord.workloadQueue->writeCursor & 3];
}

} // namespace Vesmer

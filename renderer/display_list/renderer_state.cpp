#include "display_list/renderer_state.h"

#include <cstdio>

#include "app/workload_queue.h"
#include "display_list/display_list_walker.h"
#include "display_list/rdp.h"
#include "display_list/rsp.h"
#include "framebuffer/framebuffer_manager.h"

namespace Vesmer {

namespace {

constexpr uint32_t MISignalSP = 0x01;
constexpr uint32_t MISignalDP = 0x20;

} // namespace

RendererState::RendererState(uint8_t* rdram, uint64_t rdramSize, uint32_t* miInterruptRegister,
                             CheckInterrupts checkInterruptsCallback)
    : m_rdram(rdram, rdramSize), miInterrupt(miInterruptRegister), checkInterrupts(checkInterruptsCallback) {
    rsp = std::make_unique<RSP>(*this);
    rdp = std::make_unique<RDP>(*this);
    rsp->reset();
    rdp->reset();
    pendingDrawCall = DrawCall();
    // The first draw copies every attribute.
    drawAttributeChanges.assign(AllDrawAttributes);
}

RendererState::~RendererState() = default;

void RendererState::setup(const RendererSetup& record) { setupRecord = record; }

void RendererState::raiseSPInterrupt() {
    if (miInterrupt != nullptr) {
        *miInterrupt |= MISignalSP;
    }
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
    cursor = offsetCursor(m_rdram.base(), static_cast<int64_t>(offset) - 8);
}

bool RendererState::nextCommand(const uint8_t*& cursor) const {
    const uint8_t* next = offsetCursor(cursor, 8);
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
    extendedRefreshRate = 0xFFFF;
    extendedRenderToRAM = 0xFF;
    vertexTestOpen = false;
    extendedScale = 1.0f;
    extendedAddressing = false;
    rsp->resetExtended();
    rdp->resetRectangleParams();
}

void RendererState::submitFrame() {
    flush();
    closeFramebufferPair(static_cast<uint32_t>(FlushReason::AllDisplayListsProcessed));
    if (Workload* workload = currentWorkload()) {
        addEstimatedLights(*workload);
    }
    clearExtendedOpcode();
    endFrame();
}

Workload* RendererState::currentWorkload() const {
    if (setupRecord.workloadQueue == nullptr) {
        return nullptr;
    }
    return &setupRecord.workloadQueue->workloads[setupRecord.workloadQueue->writeCursor & 3];
}

} // namespace Vesmer

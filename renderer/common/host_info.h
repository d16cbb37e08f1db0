#pragma once

#include <cstdint>

namespace Vesmer {

// The renderer's view of the emulated console: 29 pointer-sized slots that the
// host's renderer glue fills once and that stay valid for the Application's whole
// life. The slot order is part of the contract with the host; do not reorder.
struct HostInfo {
    void* window;             // 0: the host's SDL_Window; null makes the renderer create its own
    uint8_t* header;          // 1: 64-byte header buffer, never read
    uint8_t* rdram;           // 2: start of console memory
    uint8_t* dmem;            // 3: RSP data memory (4 KiB), never read
    uint8_t* imem;            // 4: RSP instruction memory (4 KiB), never read

    uint32_t* miIntrReg;      // 5: MI interrupt register; bit 0 SP, bit 5 DP

    // 6-13: display-processor registers in the console's order, never read.
    uint32_t* dpcStartReg;
    uint32_t* dpcEndReg;
    uint32_t* dpcCurrentReg;
    uint32_t* dpcStatusReg;
    uint32_t* dpcClockReg;
    uint32_t* dpcBufBusyReg;
    uint32_t* dpcPipeBusyReg;
    uint32_t* dpcTmemReg;

    // 14-27: the fourteen VI registers in hardware order. The host points them at
    // the runtime's latched register block, which the graphics thread fills just
    // before it asks for a screen update.
    uint32_t* viStatusReg;
    uint32_t* viOriginReg;
    uint32_t* viWidthReg;
    uint32_t* viIntrReg;
    uint32_t* viCurrentReg;
    uint32_t* viBurstReg;
    uint32_t* viVSyncReg;
    uint32_t* viHSyncReg;
    uint32_t* viLeapReg;
    uint32_t* viHStartReg;
    uint32_t* viVStartReg;
    uint32_t* viVBurstReg;
    uint32_t* viXScaleReg;
    uint32_t* viYScaleReg;

    // 28: called without arguments after the renderer raised an MI interrupt bit.
    void (*checkInterrupts)();
};

static_assert(sizeof(HostInfo) == 29 * sizeof(void*), "HostInfo is 29 pointer-sized slots");

} // namespace Vesmer

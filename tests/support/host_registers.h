// The host side of the renderer's HostInfo table for tests: console memory, the MI interrupt
// register and the fourteen VI registers live in the test, and the table points at them.
#pragma once

#include "common/host_info.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Vesmer {

struct HostRegisters {
    std::vector<uint8_t> rdram;
    uint32_t miInterrupt = 0;
    // In hardware order: status, origin, width, interrupt, current, burst, vsync, hsync, leap,
    // hstart, vstart, vburst, xscale, yscale.
    std::array<uint32_t, 14> vi{};
    HostInfo info{};

    explicit HostRegisters(uint32_t rdramSize) : rdram(rdramSize, 0) {
        info.rdram = rdram.data();
        info.miIntrReg = &miInterrupt;
        uint32_t** registers[] = {&info.viStatusReg, &info.viOriginReg, &info.viWidthReg, &info.viIntrReg,
                                  &info.viCurrentReg, &info.viBurstReg, &info.viVSyncReg, &info.viHSyncReg,
                                  &info.viLeapReg, &info.viHStartReg, &info.viVStartReg, &info.viVBurstReg,
                                  &info.viXScaleReg, &info.viYScaleReg};
        for (size_t i = 0; i < vi.size(); ++i) {
            *registers[i] = &vi[i];
        }
    }
    HostRegisters(const HostRegisters&) = delete;
    HostRegisters& operator=(const HostRegisters&) = delete;

    // A visible width x height 16-bit picture scanned out of `address`: a line of `width` pixels
    // and 474 half-lines at full vertical scale.
    void showFramebuffer16(uint32_t address, uint32_t width) {
        vi = {0x2, address + width * 2, width, 0, 0, 0, 0, 0, 0, 0x006C02EC, 0x002501FF, 0, 0x200, 0x400};
    }
};

} // namespace Vesmer

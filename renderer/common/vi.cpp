#include "common/vi.h"

#include <cmath>

#include "common/host_info.h"

namespace Vesmer {

VI::VI(const HostInfo& hostInfo)
    : status(*hostInfo.viStatusReg),
      origin(*hostInfo.viOriginReg & 0xFFFFFF),
      width(*hostInfo.viWidthReg & 0xFFF),
      intr(*hostInfo.viIntrReg & 0x3FF),
      current(*hostInfo.viCurrentReg & 0x3FF),
      burst(*hostInfo.viBurstReg),
      vSync(*hostInfo.viVSyncReg & 0x3FF),
      hSync(*hostInfo.viHSyncReg),
      leap(*hostInfo.viLeapReg),
      hStart(*hostInfo.viHStartReg),
      vStart(*hostInfo.viVStartReg),
      vBurst(*hostInfo.viVBurstReg),
      xScale(*hostInfo.viXScaleReg),
      yScale(*hostInfo.viYScaleReg) {}

uint8_t VI::fbSiz() const {
    switch (status & 0x3) {
    case 2:
        return 2;
    case 3:
        return 3;
    default:
        return 0;
    }
}

uint32_t VI::fbAddress() const {
    const uint8_t siz = fbSiz();
    if (siz < 2) {
        return origin;
    }

    // The origin register points one line past the framebuffer's start, two lines
    // on the odd field of an interlaced picture; framebuffers are keyed by start.
    const uint32_t line = width << (siz - 1);
    const uint32_t step = (serrate() && (current & 1)) ? line * 2 : line;
    return origin >= step ? origin - step : origin;
}

bool VI::isVisible() const {
    return (status & 0x3) != 0 && ((hStart >> 16) & 0x3FF) != 0;
}

bool VI::differs(const VI& other) const {
    return status != other.status || origin != other.origin || width != other.width || intr != other.intr ||
           current != other.current || burst != other.burst || vSync != other.vSync || hSync != other.hSync ||
           leap != other.leap || hStart != other.hStart || vStart != other.vStart || vBurst != other.vBurst ||
           xScale != other.xScale || yScale != other.yScale;
}

bool VI::sameGeometry(const VI& other) const {
    return width == other.width && (hStart & 0x3FF03FF) == (other.hStart & 0x3FF03FF) &&
           (vStart & 0x3FF03FF) == (other.vStart & 0x3FF03FF) &&
           (xScale & 0xFFF0FFF) == (other.xScale & 0xFFF0FFF) && (yScale & 0xFFF0FFF) == (other.yScale & 0xFFF0FFF);
}

std::array<uint32_t, 4> VI::viewRect() const {
    uint32_t w = width;
    const float wf = static_cast<float>(width);
    if (serrate()) {
        const int32_t span = static_cast<int32_t>(hStart & 0x3FF) - static_cast<int32_t>((hStart >> 16) & 0x3FF);
        // A line about twice as wide as the shown span holds both interlaced
        // fields side by side; 1.875 leaves room for overscan.
        if (wf / 1.875f > static_cast<float>(span) / xScaleInverse()) {
            w = width >> 1;
        }
    }

    const int32_t vspan = static_cast<int32_t>(vStart & 0x3FF) - static_cast<int32_t>((vStart >> 16) & 0x3FF);
    const float h = static_cast<float>(vspan) / ((static_cast<float>(w) / wf) * 2.0f * yScaleInverse());
    // A blank picture can leave zero widths or scales (no finite height), and a game
    // can program the end before the start: such registers show nothing rather
    // than a height wrapped into a huge unsigned value.
    if (!std::isfinite(h)) {
        return {w, 0, 0, 0};
    }

    const float hl = std::round(h);
    const float height = 4.0f * std::round((hl + 2.0f) * 0.25f);
    if (height <= 0.0f) {
        return {w, 0, 0, 0};
    }
    return {w, static_cast<uint32_t>(height), 0, 0};
}

float VI::xScaleInverse() const {
    return 1024.0f / static_cast<float>(xScale & 0xFFF);
}

float VI::yScaleInverse() const {
    return 1024.0f / static_cast<float>(yScale & 0xFFF);
}

float VI::xScaleOffset() const {
    return static_cast<float>((xScale >> 16) & 0xFFF) / 1024.0f;
}

float VI::yScaleOffset() const {
    return static_cast<float>((yScale >> 16) & 0xFFF) / 1024.0f;
}

float VI::gamma() const {
    return (status & 0x8) ? 0.45454544f : 1.0f;
}

void VIHistory::pushSnapshot(const VI& vi, uint32_t viewWidth) {
    entryIndex = (entryIndex + 1) % 3;
    entries[entryIndex].vi = vi;
    entries[entryIndex].viewWidth = viewWidth;
}

void VIHistory::pushFrameInterval(uint32_t ticks) {
    intervalIndex = (intervalIndex + 1) % 3;
    frameIntervals[intervalIndex] = ticks;
}

uint32_t VIHistory::estimatedFrameRate() const {
    const uint32_t interval = frameIntervals[0];
    if (interval == 0 || frameIntervals[1] != interval || frameIntervals[2] != interval) {
        return 0;
    }
    return 60 / interval;
}

} // namespace Vesmer

#pragma once

#include <array>
#include <cstdint>

namespace Vesmer {

struct HostInfo;

// A value snapshot of the fourteen VI registers, taken at every screen update and
// decoded here. Plain value: copy it freely between threads.
struct VI {
    // A console-screen rectangle in console pixels.
    struct Rect {
        int32_t x;
        int32_t y;
        int32_t width;
        int32_t height;
    };

    uint32_t status = 0;   // bits 0-1 colour type, bit 3 gamma, bit 6 serrate
    uint32_t origin = 0;   // & 0xFFFFFF
    uint32_t width = 0;    // & 0xFFF, line width in pixels
    uint32_t intr = 0;     // & 0x3FF
    uint32_t current = 0;  // & 0x3FF, bit 0 the field when interlaced
    uint32_t burst = 0;
    uint32_t vSync = 0;    // & 0x3FF
    uint32_t hSync = 0;
    uint32_t leap = 0;
    uint32_t hStart = 0;   // start in bits 16-25, end in bits 0-9
    uint32_t vStart = 0;   // start in bits 16-25, end in bits 0-9
    uint32_t vBurst = 0;
    uint32_t xScale = 0;   // scale in bits 0-11 (2.10 fixed point), offset in bits 16-27
    uint32_t yScale = 0;

    VI() = default;
    // Reads the registers through the host's VI slots. Call on the thread that
    // latched them (the graphics thread, before a screen update).
    explicit VI(const HostInfo& hostInfo);

    // Pixel size in the RDP's numbering: 0 (blank or reserved), 2 (16-bit), 3 (32-bit).
    uint8_t fbSiz() const;
    // Start of the framebuffer that the VI scans out.
    uint32_t fbAddress() const;
    bool isVisible() const;
    bool differs(const VI& other) const;
    bool sameGeometry(const VI& other) const;
    // {shown width, shown height, 0, 0} in framebuffer pixels.
    std::array<uint32_t, 4> viewRect() const;
    float xScaleInverse() const;
    float yScaleInverse() const;
    float xScaleOffset() const;
    float yScaleOffset() const;
    float gamma() const;

    static constexpr Rect screenRect() { return {0, 0, 640, 480}; }
    static constexpr Rect cropRect() { return {0, 0, 640, 480}; }

    bool serrate() const { return (status & 0x40) != 0; }
};

static_assert(sizeof(VI) == 14 * sizeof(uint32_t), "VI holds the fourteen registers alone");

// The last three snapshots and the last three frame intervals. Each history
// belongs to one thread.
struct VIHistory {
    struct Entry {
        VI vi;
        uint32_t viewWidth = 0;
    };

    std::array<Entry, 3> entries{};
    std::array<uint32_t, 3> frameIntervals{};  // VI ticks of each of the last game frames
    uint32_t entryIndex = 0;
    uint32_t intervalIndex = 0;

    void pushSnapshot(const VI& vi, uint32_t viewWidth);
    void pushFrameInterval(uint32_t ticks);
    // 60 / interval when the last three intervals agree, else 0 (unknown).
    uint32_t estimatedFrameRate() const;
    const Entry& current() const { return entries[entryIndex]; }
};

} // namespace Vesmer

#pragma once

#include <cstdint>
#include <variant>

namespace Vesmer {

// The area of a framebuffer that one TMEM load covered (32 bytes).
struct TileCopyRegion {
    uint32_t address = 0;  // the framebuffer's start address
    uint8_t siz = 0;
    uint8_t fmt = 0;  // 5: a depth image
    uint32_t left = 0;  // framebuffer pixels and rows; right and bottom exclusive
    uint32_t top = 0;
    uint32_t right = 0;
    uint32_t bottom = 0;
    uint32_t lineWidth = 0;  // pixels per row of the load
    uint32_t ditherPattern = 0;

    bool operator==(const TileCopyRegion&) const = default;
};

// One queued framebuffer step, performed in list order before or after a
// framebuffer pair's draws. The alternative held is the step's type; type()
// gives its number (1 WriteChanges, 2 CreateTileCopy, 3 ReinterpretTile).
struct FramebufferOperation {
    enum class Type : uint32_t { WriteChanges = 1, CreateTileCopy = 2, ReinterpretTile = 3 };

    // Draw the CPU's writes into a framebuffer's target from a pooled RAM image.
    struct WriteChanges {
        uint32_t address = 0;
        uint64_t storageId = 0;
    };

    // Copy the region of a framebuffer that a TMEM load read into a tile copy.
    struct CreateTileCopy {
        uint32_t address = 0;
        uint64_t tileCopyId = 0;
        TileCopyRegion region;
    };

    // Decode a tile copy as another format and pixel size into a second copy.
    struct ReinterpretTile {
        uint64_t srcTileCopyId = 0;
        uint8_t srcSiz = 0;
        uint8_t srcFmt = 0;
        uint64_t dstTileCopyId = 0;
        uint8_t dstSiz = 0;
        uint8_t dstFmt = 0;
        uint8_t ulScaleS = 0;
        uint8_t ulScaleT = 0;
        uint32_t texelShift[2] = {};
        uint32_t texelMask[2] = {};
        uint64_t tlutHash = 0;  // 0: no palette
        uint32_t tlutFormat = 0;
    };

    std::variant<WriteChanges, CreateTileCopy, ReinterpretTile> step;

    Type type() const { return static_cast<Type>(step.index() + 1); }
};

} // namespace Vesmer

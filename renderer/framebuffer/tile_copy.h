// Textures copied from framebuffers at output resolution, and the TMEM words they stand for.
#pragma once

#include <cstdint>
#include <memory>

#include "framebuffer/framebuffer_operation.h"
#include "rhi/render_interface.h"

namespace Vesmer {

// A range of TMEM words that a load filled from a framebuffer.
struct TMEMRegion {
    uint32_t start = 0;  // TMEM words (8 bytes each, 512 in all); end exclusive
    uint32_t end = 0;
    TileCopyRegion region;  // all zero while the range serves no copy
    uint64_t tileCopyId = 0;  // 0: none
    bool overlapsDrawnArea = false;  // the load met the part of the framebuffer drawn this frame
};

// What findTileCopyRegion answers for a tile's first TMEM word.
struct TileCopyMatch {
    uint64_t id = 0;  // 0: no copy serves the word
    uint32_t width = 0;  // texels of the tile's pixel size
    uint32_t rows = 0;
    uint32_t lineWidth = 0;
    uint8_t siz = 0;  // of the framebuffer the copy was made from
    uint8_t fmt = 0;
    bool reinterpret = false;  // the tile reads the copy as another format or pixel size
    bool overlapsDrawnArea = false;
};

// One texture copied from a framebuffer area (or reinterpreted from another copy), by id.
struct TileCopy {
    uint64_t id = 0;
    std::unique_ptr<RenderTexture> texture;
    uint32_t textureWidth = 0;  // allocated, multiples of 32
    uint32_t textureHeight = 0;
    uint32_t address = 0;  // the source framebuffer
    uint32_t left = 0;  // the copied area, target pixels
    uint32_t top = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t usedFrame = 0;  // the frame that last took the id
    bool ulScaleS = true;
    bool ulScaleT = true;
    uint32_t texelShift[2] = {0, 0};
    uint32_t texelMask[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    uint32_t ditherOffset[2] = {0, 0};
    uint32_t ditherPattern = 0;
    float sampleScale = 1.0f;
    bool colorTargetResized = false;
    bool depthTargetResized = false;
    bool invalid = false;  // nothing is recorded into it and nothing samples it
    std::unique_ptr<RenderFramebuffer> framebuffer;  // the texture as colour attachment (copies only)
};

} // namespace Vesmer

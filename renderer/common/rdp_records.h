#pragma once

#include <cstdint>

namespace Vesmer {

// One RDP tile descriptor: the state of the set-tile and set-tile-size commands.
struct TileDescriptor {
    uint8_t fmt = 0;
    uint8_t siz = 0;
    uint16_t line = 0;  // TMEM row stride in 64-bit words
    uint16_t tmem = 0;  // TMEM start in 64-bit words
    uint8_t palette = 0;
    uint8_t cms = 0;  // bit 0 mirror, bit 1 clamp
    uint8_t cmt = 0;
    uint8_t masks = 0;  // log2 of the wrap size
    uint8_t maskt = 0;
    uint8_t shifts = 0;
    uint8_t shiftt = 0;
    uint16_t uls = 0;  // tile rectangle, 10.2 fixed point
    uint16_t ult = 0;
    uint16_t lrs = 0;
    uint16_t lrt = 0;

    bool operator==(const TileDescriptor&) const = default;
};

// An RDP image setting: the texture image of set-texture-image, or the colour
// image.
struct RDPImage {
    uint32_t address = 0;  // RDRAM address
    uint8_t fmt = 0;       // 0 RGBA, 1 YUV, 2 CI, 3 IA, 4 I
    uint8_t siz = 0;       // 0 4-bit, 1 8-bit, 2 16-bit, 3 32-bit
    uint16_t width = 0;    // pixels

    bool operator==(const RDPImage&) const = default;
};

enum class LoadOperationType : uint32_t { Tile = 0, Block = 1, TLUT = 2 };

// One TMEM load as the display list issued it, with the tile and texture image as
// they stood at that moment: replaying the operations in order rebuilds TMEM for
// any draw of the frame.
struct LoadOperation {
    LoadOperationType type = LoadOperationType::Tile;
    TileDescriptor tile;  // with the load's own coordinates
    RDPImage textureImage;
    uint8_t tileIndex = 0;
    uint16_t uls = 0;  // a block: uls, ult, lrs and dxt
    uint16_t ult = 0;
    uint16_t lrs = 0;
    uint16_t lrt = 0;

    bool operator==(const LoadOperation&) const = default;
};

} // namespace Vesmer

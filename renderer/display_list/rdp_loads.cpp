// Texture loads, the RDP's own draws and the texel ranges of a draw's tiles.
// Least form: a load stores its coordinates
// in the tile and marks the texture changed, as the recorded load will; recording
// and replaying loads into TMEM, rectangles and raw triangles come with the TMEM
// and 2-D drawing work, and until then those draws are decoded and dropped.
#include <algorithm>

#include "app/workload.h"
#include "display_list/rdp.h"
#include "display_list/renderer_state.h"

namespace Vesmer {

namespace {

void storeCoordinates(TileDescriptor& tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    tile.uls = uls;
    tile.ult = ult;
    tile.lrs = lrs;
    tile.lrt = lrt;
}

} // namespace

void RDP::loadTile(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    storeCoordinates(tiles[tile & 7], uls, ult, lrs, lrt);
    if (lrs < uls) {
        return;
    }
    state.markDrawAttributeChanged(DrawAttribute::Texture);
}

void RDP::loadBlock(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t dxt) {
    // The descriptor's lrt holds dxt afterwards.
    storeCoordinates(tiles[tile & 7], uls, ult, lrs, dxt);
    if (lrs < uls || lrs >= 2048) {
        return;
    }
    state.markDrawAttributeChanged(DrawAttribute::Texture);
}

void RDP::loadTLUT(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    storeCoordinates(tiles[tile & 7], uls, ult, lrs, lrt);
    state.markDrawAttributeChanged(DrawAttribute::Texture);
}

void RDP::fillRectangle(int32_t, int32_t, int32_t, int32_t) {}

void RDP::textureRectangle(int32_t, int32_t, int32_t, int32_t, uint8_t, int16_t, int16_t, int16_t, int16_t, bool) {}

void RDP::drawRawTriangle(const uint8_t*) {}

void RDP::extendTileTexcoordRange(float s, float t) {
    const DrawCall& draw = state.pendingDrawCall;
    Workload* workload = state.currentWorkload();
    int32_t lowS, highS, lowT, highT;
    if (draw.tileCount == 0 || workload == nullptr || !truncateAndCeil(s, lowS, highS) ||
        !truncateAndCeil(t, lowT, highT)) {
        return;
    }
    const uint64_t end = std::min<uint64_t>(uint64_t(draw.tileIndex) + draw.tileCount, workload->drawTiles.size());
    for (uint64_t i = draw.tileIndex; i < end; ++i) {
        DrawCallTile& tile = workload->drawTiles[i];
        tile.minS = std::min(tile.minS, lowS);
        tile.minT = std::min(tile.minT, lowT);
        tile.maxS = std::max(tile.maxS, highS);
        tile.maxT = std::max(tile.maxT, highT);
    }
}

} // namespace Vesmer

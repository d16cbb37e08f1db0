// Triangles of the 3D microcodes. Nothing is clipped, culled or rasterised here:
// a triangle appends its three draw-data vertex numbers to the pending draw
// (the GPU culls with the mode the draw carries), and grows the framebuffer
// pair's drawn areas by its screen bounds.
#include <algorithm>
#include <cmath>

#include "app/workload.h"
#include "display_list/rdp.h"
#include "display_list/renderer_state.h"
#include "display_list/rsp.h"

namespace Vesmer {

namespace {

// Quarter-pixel edges of a screen coordinate: truncate(v x 4) and
// truncate(ceil(v) x 4). False for a coordinate that is not finite (a vertex with
// w = 0 or a singular projection).
bool quarterPixelEdges(float v, int32_t& low, int32_t& high) {
    int32_t unused = 0;
    int32_t ceiling = 0;
    if (!truncateAndCeil(v * 4.0f, low, unused) || !truncateAndCeil(v, unused, ceiling)) {
        return false;
    }
    high = ceiling * 4;
    return true;
}

} // namespace

void RSP::drawIndexedTriangle(uint32_t a, uint32_t b, uint32_t c, bool rawIndices) {
    if ((geometryMode() & cullBothMask) == cullBothMask) {
        return;
    }
    Workload* lists = frameLists();
    if (lists == nullptr) {
        return;
    }
    uint32_t indices[3] = {a, b, c};
    for (uint32_t& index : indices) {
        if (rawIndices) {
            if (index >= lists->vertexCount()) {
                reportUnloadedSlot(index);
                return;
            }
        } else if (!isVertexLoaded(index) || vertexDrawIndex[index] >= lists->vertexCount()) {
            reportUnloadedSlot(index);
            return;
        }
    }

    state.rdp->applyImageChanges();
    const uint32_t type = projectionType();
    if (!lists->framebufferPairs[lists->currentFramebufferPairIndex()].lastProjectionGroupMatches(curViewProjIndex,
                                                                                                  type)) {
        state.flush();
        addProjection(type);
    }
    DrawCall& draw = state.pendingDrawCall;
    if (draw.textureOn != textureOn || draw.textureTile != textureTile || draw.textureLevels != textureLevels) {
        draw.textureOn = textureOn;
        draw.textureTile = textureTile;
        draw.textureLevels = textureLevels;
        state.markDrawAttributeChanged(DrawAttribute::Texture);
    }
    if (state.flushIfAttributesChanged()) {
        state.updateDrawCall();
    }

    const uint32_t mode = geometryMode();
    if ((cullBothMask & mode) == cullFrontMask) {
        // Only front faces culled: reversing the order lets the GPU cull back
        // faces instead.
        std::swap(indices[0], indices[2]);
    }
    if (!rawIndices) {
        for (uint32_t& index : indices) {
            setBit(vertexUsed, index);
            index = vertexDrawIndex[index];
        }
    }
    for (uint32_t index : indices) {
        state.rdp->extendTileTexcoordRange(lists->texcoords[2 * index], lists->texcoords[2 * index + 1]);
        lists->faceIndices.push_back(index);
        const uint16_t world = lists->worldIndices[index];
        draw.minWorldIndex = std::min(draw.minWorldIndex, world);
        draw.maxWorldIndex = std::max(draw.maxWorldIndex, world);
    }

    const Float4& s0 = lists->screenPositions[indices[0]];
    const Float4& s1 = lists->screenPositions[indices[1]];
    const Float4& s2 = lists->screenPositions[indices[2]];
    bool facing = true;
    if ((cullBothMask & mode) != 0) {
        const float e1x = s1.x - s0.x, e1y = s1.y - s0.y;
        const float e2x = s2.x - s0.x, e2y = s2.y - s0.y;
        facing = e1y * e2x - e2y * e1x >= 0.0f;
    }
    const SubpixelRect& scissor = state.rdp->scissor();
    if (facing && !scissor.isNull()) {
        FramebufferPair& pair = lists->framebufferPairs[lists->currentFramebufferPairIndex()];
        pair.scissorArea.merge(scissor);
        SubpixelRect bounds;
        bool finite = true;
        for (const Float4* position : {&s0, &s1, &s2}) {
            int32_t lowX, highX, lowY, highY;
            if (!quarterPixelEdges(position->x, lowX, highX) || !quarterPixelEdges(position->y, lowY, highY)) {
                finite = false;
                break;
            }
            bounds.ulx = std::min(bounds.ulx, lowX);
            bounds.uly = std::min(bounds.uly, lowY);
            bounds.lrx = std::max(bounds.lrx, highX);
            bounds.lry = std::max(bounds.lry, highY);
        }
        const SubpixelRect drawn = scissor.intersection(bounds);
        if (finite && !drawn.isNull()) {
            pair.drawColorArea.merge(drawn);
            // The depth image is written only with depth update on.
            if (state.rdp->otherModeLow & 0x20) {
                pair.drawDepthArea.merge(drawn);
            }
        }
    }
    ++draw.triangleCount;
}

void RSP::vertexTestZ(uint32_t slot) {
    slot &= 0xFF;
    if (frameLists() == nullptr || !isVertexLoaded(slot)) {
        reportUnloadedSlot(slot);
        return;
    }
    // The one-vertex triangle goes alone into a draw of mode 1; the next
    // triangle starts a draw of mode 0 again.
    vertexTestMode = 1;
    vertexTestIndex = vertexDrawIndex[slot];
    state.markDrawAttributeChanged(DrawAttribute::Extended);
    drawIndexedTriangle(slot, slot, slot, false);
    vertexTestMode = 0;
    state.markDrawAttributeChanged(DrawAttribute::Extended);
}

void RSP::endVertexTestZ() {
    const uint32_t index = vertexTestIndex;
    vertexTestMode = 2;
    state.markDrawAttributeChanged(DrawAttribute::Extended);
    drawIndexedTriangle(index, index, index, true);
    vertexTestMode = 0;
    state.markDrawAttributeChanged(DrawAttribute::Extended);
}

} // namespace Vesmer

// Triangles of the 3D microcodes. Nothing is clipped, culled or rasterised here:
// a triangle appends its three draw-data vertex numbers to the pending draw
// (the GPU culls with the mode the draw carries), and grows the framebuffer
// pair's drawn areas by its screen bounds.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "app/workload.h"
#include "display_list/rdp.h"
#include "display_list/renderer_state.h"
#include "display_list/rsp.h"

namespace Vesmer {

namespace {

// The quarter-pixel bounds of three screen positions: per axis the truncated
// smallest value x 4 and the largest rounded up x 4 (both monotonic, so taken
// once per axis). False when a coordinate is not finite (a vertex with w = 0 or a
// singular projection): such a triangle is recorded but grows no area.
bool quarterPixelBounds(const Float4& a, const Float4& b, const Float4& c, SubpixelRect& bounds) {
    // v x 0 is 0 for every finite v and NaN otherwise.
    const float notFinite = (a.x * 0.0f + b.x * 0.0f) + (c.x * 0.0f + a.y * 0.0f) + (b.y * 0.0f + c.y * 0.0f);
    if (notFinite != 0.0f) {
        return false;
    }
    int32_t ulx = 0, uly = 0, lrx = 0, lry = 0, unused = 0;
    truncateAndCeil(std::min(std::min(a.x, b.x), c.x) * 4.0f, ulx, unused);
    truncateAndCeil(std::min(std::min(a.y, b.y), c.y) * 4.0f, uly, unused);
    truncateAndCeil(std::max(std::max(a.x, b.x), c.x), unused, lrx);
    truncateAndCeil(std::max(std::max(a.y, b.y), c.y), unused, lry);
    bounds.set(ulx, uly, lrx * 4, lry * 4);
    return true;
}

} // namespace

void RSP::drawIndexedTriangle(uint32_t a, uint32_t b, uint32_t c, bool rawIndices) {
    const uint32_t triangle[1][3] = {{a, b, c}};
    drawIndexedTriangles(triangle, 1, rawIndices);
}

void RSP::drawTriangles(const uint32_t (*triangles)[3], uint32_t count) {
    drawIndexedTriangles(triangles, count, false);
}

void RSP::drawIndexedTriangles(const uint32_t (*triangles)[3], uint32_t count, bool rawIndices) {
    const uint32_t mode = geometryMode();
    if ((mode & cullBothMask) == cullBothMask) {
        return;
    }
    Workload* lists = frameLists();
    if (lists == nullptr) {
        return;
    }
    RDP& rdp = *state.rdp;
    DrawCall& draw = state.pendingDrawCall;
    const uint32_t vertexCount = lists->vertexCount();
    const bool reverse = (cullBothMask & mode) == cullFrontMask;
    const bool culling = (cullBothMask & mode) != 0;
    bool prepared = false;
    for (uint32_t t = 0; t < count; ++t) {
        // Draw-data vertex numbers, each checked against the lists being recorded.
        const uint32_t* given = triangles[t];
        uint32_t indices[3];
        bool valid = true;
        for (uint32_t k = 0; k < 3 && valid; ++k) {
            const uint32_t index = given[k];
            indices[k] = rawIndices ? index : (isVertexLoaded(index) ? vertexDrawIndex[index] : UINT32_MAX);
            if (indices[k] >= vertexCount) {
                reportUnloadedSlot(index);
                valid = false;
            }
        }
        if (!valid) {
            continue;
        }

        // The state a draw takes. After the first triangle of a command nothing
        // here can change any more, so it is checked once per command.
        if (!prepared) {
            prepared = true;
            rdp.applyImageChanges();
            const uint32_t type = projectionType();
            if (!lists->framebufferPairs[lists->currentFramebufferPairIndex()].lastProjectionGroupMatches(
                    curViewProjIndex, type)) {
                state.flush();
                addProjection(type);
            }
            if (draw.textureOn != textureOn || draw.textureTile != textureTile ||
                draw.textureLevels != textureLevels) {
                draw.textureOn = textureOn;
                draw.textureTile = textureTile;
                draw.textureLevels = textureLevels;
                state.markDrawAttributeChanged(DrawAttribute::Texture);
            }
            if (state.flushIfAttributesChanged()) {
                state.updateDrawCall();
            }
        }

        if (reverse) {
            // Only front faces culled: reversing the order lets the GPU cull back
            // faces instead.
            std::swap(indices[0], indices[2]);
        }
        if (!rawIndices) {
            setBit(vertexUsed, given[0]);
            setBit(vertexUsed, given[1]);
            setBit(vertexUsed, given[2]);
        }
        uint16_t minWorld = draw.minWorldIndex;
        uint16_t maxWorld = draw.maxWorldIndex;
        for (uint32_t index : indices) {
            if (draw.tileCount != 0) {
                rdp.extendTileTexcoordRange(lists->texcoords[2 * index], lists->texcoords[2 * index + 1]);
            }
            lists->faceIndices.push_back(index);
            const uint16_t world = lists->worldIndices[index];
            minWorld = world < minWorld ? world : minWorld;
            maxWorld = world > maxWorld ? world : maxWorld;
        }
        draw.minWorldIndex = minWorld;
        draw.maxWorldIndex = maxWorld;
        ++draw.triangleCount;
        growDrawnAreas(*lists, lists->screenPositions[indices[0]], lists->screenPositions[indices[1]],
                       lists->screenPositions[indices[2]], culling);
    }
}

void RSP::growDrawnAreas(Workload& lists, const Float4& s0, const Float4& s1, const Float4& s2, bool culling) {
    if (culling) {
        // Culling on: only a triangle facing the viewer draws anything.
        const float e1x = s1.x - s0.x, e1y = s1.y - s0.y;
        const float e2x = s2.x - s0.x, e2y = s2.y - s0.y;
        if (!(e1y * e2x - e2y * e1x >= 0.0f)) {
            return;
        }
    }
    const RDP& rdp = *state.rdp;
    const SubpixelRect& scissor = rdp.scissor();
    if (scissor.isNull()) {
        return;
    }
    FramebufferPair& pair = lists.framebufferPairs[lists.currentFramebufferPairIndex()];
    pair.scissorArea.merge(scissor);
    SubpixelRect bounds;
    if (!quarterPixelBounds(s0, s1, s2, bounds)) {
        return;
    }
    const SubpixelRect drawn = scissor.intersection(bounds);
    if (!drawn.isNull()) {
        pair.drawColorArea.merge(drawn);
        // The depth image is written only with depth update on.
        if (rdp.otherModeLow & 0x20) {
            pair.drawDepthArea.merge(drawn);
        }
    }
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

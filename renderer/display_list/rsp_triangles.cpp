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

// Finite, and small enough that x x 4 is exact and inside truncateAndCeil's
// limit (false for NaN).
bool inExactRange(const Float4& p) {
    constexpr float Limit = 1 << 26;
    return p.x > -Limit && p.x < Limit && p.y > -Limit && p.y < Limit;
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

    // Nothing the loop reads changes while it runs: the command's triangles are
    // checked, appended and bounded in one pass, with the face indices written
    // in place, and the drawn areas, texel ranges and world range collected here
    // and merged once at the end (each is a union of per-triangle boxes, so the
    // order does not matter).
    const Float4* screens = lists->screenPositions.data();
    const float* texcoords = lists->texcoords.data();
    const uint16_t* worldIndices = lists->worldIndices.data();
    std::vector<uint32_t>& faceList = lists->faceIndices;
    const size_t facesBefore = faceList.size();
    uint32_t* faces = nullptr;
    uint32_t written = 0;

    bool prepared = false;
    bool tiles = false;
    bool scissorUsed = false;
    SubpixelRect scissor;
    // The drawn area as plain values (the union of the non-null overlaps).
    int32_t drawnUlx = INT32_MAX, drawnUly = INT32_MAX, drawnLrx = INT32_MIN, drawnLry = INT32_MIN;
    float minS = INFINITY, minT = INFINITY, maxS = -INFINITY, maxT = -INFINITY;
    bool texelsReached = false;
    uint32_t minWorld = 0;
    uint32_t maxWorld = 0;
    uint32_t drawn = 0;
    for (uint32_t t = 0; t < count; ++t) {
        // Draw-data vertex numbers, each checked against the lists being recorded.
        const uint32_t* given = triangles[t];
        uint32_t indices[3];
        const bool slotsLoaded = !rawIndices && isVertexLoaded(given[0]) && isVertexLoaded(given[1]) &&
                                 isVertexLoaded(given[2]);
        if (slotsLoaded) {
            indices[0] = vertexDrawIndex[given[0]];
            indices[1] = vertexDrawIndex[given[1]];
            indices[2] = vertexDrawIndex[given[2]];
        }
        if (!slotsLoaded || std::max(std::max(indices[0], indices[1]), indices[2]) >= vertexCount) {
            // The slow way, which names the first slot (or index) at fault.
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
            tiles = draw.tileCount != 0;
            scissor = rdp.scissor();
            minWorld = draw.minWorldIndex;
            maxWorld = draw.maxWorldIndex;
            faceList.resize(facesBefore + 3 * size_t{count - t});
            faces = faceList.data() + facesBefore;
        }

        if (!rawIndices) {
            setBit(vertexUsed, given[0]);
            setBit(vertexUsed, given[1]);
            setBit(vertexUsed, given[2]);
        }
        if (reverse) {
            // Only front faces culled: reversing the order lets the GPU cull back
            // faces instead.
            std::swap(indices[0], indices[2]);
        }
        faces[written] = indices[0];
        faces[written + 1] = indices[1];
        faces[written + 2] = indices[2];
        written += 3;
        ++drawn;
        for (const uint32_t index : indices) {
            if (tiles) {
                // A coordinate pair with a part that is not finite widens no range.
                const float s = texcoords[2 * index], tc = texcoords[2 * index + 1];
                if (s - s == 0.0f && tc - tc == 0.0f) {
                    minS = std::min(minS, s);
                    maxS = std::max(maxS, s);
                    minT = std::min(minT, tc);
                    maxT = std::max(maxT, tc);
                    texelsReached = true;
                }
            }
            const uint32_t world = worldIndices[index];
            minWorld = std::min(minWorld, world);
            maxWorld = std::max(maxWorld, world);
        }

        // The drawn areas: only a triangle facing the viewer draws anything when
        // culling is on, and a null scissor lets nothing through.
        const Float4& s0 = screens[indices[0]];
        const Float4& s1 = screens[indices[1]];
        const Float4& s2 = screens[indices[2]];
        if (culling) {
            const float e1x = s1.x - s0.x, e1y = s1.y - s0.y;
            const float e2x = s2.x - s0.x, e2y = s2.y - s0.y;
            if (!(e1y * e2x - e2y * e1x >= 0.0f)) {
                continue;
            }
        }
        if (scissor.isNull()) {
            continue;
        }
        scissorUsed = true;
        int32_t ulx, uly, lrx, lry;
        if (inExactRange(s0) && inExactRange(s1) && inExactRange(s2)) {
            // x x 4 is exact and needs no clamping here: the plain conversions
            // give what quarterPixelBounds gives.
            const float minX = std::min(std::min(s0.x, s1.x), s2.x), maxX = std::max(std::max(s0.x, s1.x), s2.x);
            const float minY = std::min(std::min(s0.y, s1.y), s2.y), maxY = std::max(std::max(s0.y, s1.y), s2.y);
            ulx = static_cast<int32_t>(minX * 4.0f);
            uly = static_cast<int32_t>(minY * 4.0f);
            const int32_t truncX = static_cast<int32_t>(maxX), truncY = static_cast<int32_t>(maxY);
            lrx = (truncX + (static_cast<float>(truncX) < maxX ? 1 : 0)) * 4;
            lry = (truncY + (static_cast<float>(truncY) < maxY ? 1 : 0)) * 4;
        } else {
            SubpixelRect bounds;
            if (!quarterPixelBounds(s0, s1, s2, bounds)) {
                continue;
            }
            ulx = bounds.ulx;
            uly = bounds.uly;
            lrx = bounds.lrx;
            lry = bounds.lry;
        }
        // The overlap with the (non-null) scissor; a triangle the scissor cuts
        // away whole gives an inverted overlap, which must not widen the area.
        ulx = std::max(ulx, scissor.ulx);
        uly = std::max(uly, scissor.uly);
        lrx = std::min(lrx, scissor.lrx);
        lry = std::min(lry, scissor.lry);
        if (ulx <= lrx && uly <= lry) {
            drawnUlx = std::min(drawnUlx, ulx);
            drawnUly = std::min(drawnUly, uly);
            drawnLrx = std::max(drawnLrx, lrx);
            drawnLry = std::max(drawnLry, lry);
        }
    }
    if (!prepared) {
        return;
    }
    faceList.resize(facesBefore + written);
    draw.triangleCount += drawn;
    draw.minWorldIndex = static_cast<uint16_t>(minWorld);
    draw.maxWorldIndex = static_cast<uint16_t>(maxWorld);
    if (texelsReached) {
        // Truncation and rounding up are monotonic (and so is truncateAndCeil's
        // clamping): the smallest and largest coordinates give what the
        // coordinates one by one give.
        int32_t lowS, lowT, highS, highT, unused;
        truncateAndCeil(minS, lowS, unused);
        truncateAndCeil(minT, lowT, unused);
        truncateAndCeil(maxS, unused, highS);
        truncateAndCeil(maxT, unused, highT);
        rdp.extendTileTexelBox(lowS, lowT, highS, highT);
    }
    if (scissorUsed) {
        FramebufferPair& pair = lists->framebufferPairs[lists->currentFramebufferPairIndex()];
        pair.scissorArea.merge(scissor);
        if (drawnUlx <= drawnLrx) {
            const SubpixelRect drawnArea(drawnUlx, drawnUly, drawnLrx, drawnLry);
            pair.drawColorArea.merge(drawnArea);
            // The depth image is written only with depth update on.
            if (rdp.otherModeLow & 0x20) {
                pair.drawDepthArea.merge(drawnArea);
            }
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

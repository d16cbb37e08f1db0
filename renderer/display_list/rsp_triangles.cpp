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

// What a draw of triangles takes once: the pending draw made ready for them,
// and the ranges they grow, merged into the draw and the pair at the end.
struct TriangleDraw {
    bool tiles = false;
    SubpixelRect scissor;
    bool scissorUsed = false;
    // The drawn area as plain values (the union of the non-null overlaps).
    int32_t drawnUlx = INT32_MAX, drawnUly = INT32_MAX, drawnLrx = INT32_MIN, drawnLry = INT32_MIN;
    float minS = INFINITY, minT = INFINITY, maxS = -INFINITY, maxT = -INFINITY;
    bool texelsReached = false;
    uint32_t minWorld = 0;
    uint32_t maxWorld = 0;
    uint32_t drawn = 0;

    // A coordinate pair with a part that is not finite widens no range.
    void addTexels(float s, float t) {
        if (s - s == 0.0f && t - t == 0.0f) {
            minS = std::min(minS, s);
            maxS = std::max(maxS, s);
            minT = std::min(minT, t);
            maxT = std::max(maxT, t);
            texelsReached = true;
        }
    }

    // A triangle's quarter-pixel bounds, cut to the (non-null) scissor; a
    // triangle the scissor cuts away whole gives an inverted overlap, which must
    // not widen the area.
    void addBounds(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) {
        scissorUsed = true;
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
};

namespace {

// Only a triangle facing the viewer draws anything when culling is on.
bool facesViewer(const Float4& s0, const Float4& s1, const Float4& s2) {
    const float e1x = s1.x - s0.x, e1y = s1.y - s0.y;
    const float e2x = s2.x - s0.x, e2y = s2.y - s0.y;
    return e1y * e2x - e2y * e1x >= 0.0f;
}

// The quarter-pixel edges of one screen position in exact range: x x 4 is exact
// and needs no clamping, and truncation (of x x 4) and rounding up (of x, then x
// 4) are monotonic, so the smallest and largest of three vertices' edges are
// the edges quarterPixelBounds takes from their smallest and largest values.
struct QuarterEdges {
    int32_t ulx, uly, lrx, lry;
};
inline __attribute__((always_inline)) QuarterEdges quarterEdges(const Float4& p) {
    const int32_t truncX = static_cast<int32_t>(p.x), truncY = static_cast<int32_t>(p.y);
    return {static_cast<int32_t>(p.x * 4.0f), static_cast<int32_t>(p.y * 4.0f),
            (truncX + (static_cast<float>(truncX) < p.x ? 1 : 0)) * 4,
            (truncY + (static_cast<float>(truncY) < p.y ? 1 : 0)) * 4};
}

} // namespace

void RSP::drawIndexedTriangle(uint32_t a, uint32_t b, uint32_t c, bool rawIndices) {
    const uint32_t triangle[1][3] = {{a, b, c}};
    drawIndexedTriangles(triangle, 1, rawIndices);
}

void RSP::drawTriangles(const uint32_t (*triangles)[3], uint32_t count) {
    drawIndexedTriangles(triangles, count, false);
}

// The state a draw takes. After the first triangle of a command nothing here can
// change any more, so it is done once per command (and doing it again changes
// nothing).
void RSP::prepareTriangleDraw(Workload& lists, TriangleDraw& out) {
    RDP& rdp = *state.rdp;
    DrawCall& draw = state.pendingDrawCall;
    rdp.applyImageChanges();
    const uint32_t type = projectionType();
    if (!lists.framebufferPairs[lists.currentFramebufferPairIndex()].lastProjectionGroupMatches(curViewProjIndex,
                                                                                               type)) {
        state.flush();
        addProjection(type);
    }
    if (draw.textureOn != textureOn || draw.textureTile != textureTile || draw.textureLevels != textureLevels) {
        draw.textureOn = textureOn;
        draw.textureTile = textureTile;
        draw.textureLevels = textureLevels;
        state.markDrawAttributeChanged(DrawAttribute::Texture);
    }
    if (state.flushIfAttributesChanged()) {
        state.updateDrawCall();
    }
    out.tiles = draw.tileCount != 0;
    out.scissor = rdp.scissor();
    out.minWorld = draw.minWorldIndex;
    out.maxWorld = draw.maxWorldIndex;
}

// The drawn areas, texel ranges and world range collected over the triangles,
// merged once: each is a union of per-triangle boxes, so the order does not
// matter.
void RSP::finishTriangleDraw(Workload& lists, const TriangleDraw& totals) {
    RDP& rdp = *state.rdp;
    DrawCall& draw = state.pendingDrawCall;
    draw.triangleCount += totals.drawn;
    draw.minWorldIndex = static_cast<uint16_t>(totals.minWorld);
    draw.maxWorldIndex = static_cast<uint16_t>(totals.maxWorld);
    if (totals.texelsReached) {
        // Truncation and rounding up are monotonic (and so is truncateAndCeil's
        // clamping): the smallest and largest coordinates give what the
        // coordinates one by one give.
        int32_t lowS = 0, lowT = 0, highS = 0, highT = 0, unused = 0;
        truncateAndCeil(totals.minS, lowS, unused);
        truncateAndCeil(totals.minT, lowT, unused);
        truncateAndCeil(totals.maxS, unused, highS);
        truncateAndCeil(totals.maxT, unused, highT);
        rdp.extendTileTexelBox(lowS, lowT, highS, highT);
    }
    if (totals.scissorUsed) {
        FramebufferPair& pair = lists.framebufferPairs[lists.currentFramebufferPairIndex()];
        pair.scissorArea.merge(totals.scissor);
        if (totals.drawnUlx <= totals.drawnLrx) {
            const SubpixelRect drawnArea(totals.drawnUlx, totals.drawnUly, totals.drawnLrx, totals.drawnLry);
            pair.drawColorArea.merge(drawnArea);
            // The depth image is written only with depth update on.
            if (rdp.otherModeLow & 0x20) {
                pair.drawDepthArea.merge(drawnArea);
            }
        }
    }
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
    const uint32_t vertexCount = lists->vertexCount();
    const bool reverse = (cullBothMask & mode) == cullFrontMask;
    const bool culling = (cullBothMask & mode) != 0;

    // Nothing the loop reads changes while it runs: the command's triangles are
    // checked, appended and bounded in one pass, with the face indices written
    // in place.
    const Float4* screens = lists->screenPositions.data();
    const float* texcoords = lists->texcoords.data();
    const uint16_t* worldIndices = lists->worldIndices.data();
    std::vector<uint32_t>& faceList = lists->faceIndices;
    const size_t facesBefore = faceList.size();
    uint32_t* faces = nullptr;
    uint32_t written = 0;

    bool prepared = false;
    TriangleDraw totals;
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

        if (!prepared) {
            prepared = true;
            prepareTriangleDraw(*lists, totals);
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
        ++totals.drawn;
        for (const uint32_t index : indices) {
            if (totals.tiles) {
                totals.addTexels(texcoords[2 * index], texcoords[2 * index + 1]);
            }
            const uint32_t world = worldIndices[index];
            totals.minWorld = std::min(totals.minWorld, world);
            totals.maxWorld = std::max(totals.maxWorld, world);
        }

        // The drawn areas: a null scissor lets nothing through.
        const Float4& s0 = screens[indices[0]];
        const Float4& s1 = screens[indices[1]];
        const Float4& s2 = screens[indices[2]];
        if ((culling && !facesViewer(s0, s1, s2)) || totals.scissor.isNull()) {
            continue;
        }
        if (inExactRange(s0) && inExactRange(s1) && inExactRange(s2)) {
            const QuarterEdges e0 = quarterEdges(s0), e1 = quarterEdges(s1), e2 = quarterEdges(s2);
            totals.addBounds(std::min(std::min(e0.ulx, e1.ulx), e2.ulx), std::min(std::min(e0.uly, e1.uly), e2.uly),
                             std::max(std::max(e0.lrx, e1.lrx), e2.lrx), std::max(std::max(e0.lry, e1.lry), e2.lry));
        } else {
            SubpixelRect bounds;
            if (!quarterPixelBounds(s0, s1, s2, bounds)) {
                // Recorded, but grows no area; the scissor still counts as used.
                totals.scissorUsed = true;
                continue;
            }
            totals.addBounds(bounds.ulx, bounds.uly, bounds.lrx, bounds.lry);
        }
    }
    if (!prepared) {
        return;
    }
    faceList.resize(facesBefore + written);
    finishTriangleDraw(*lists, totals);
}

void RSP::drawTriangleRun(const uint32_t (*triangles)[3], uint32_t count) {
    const uint32_t mode = geometryMode();
    Workload* lists = frameLists();
    if ((mode & cullBothMask) == cullBothMask || lists == nullptr || count == 0) {
        return;
    }
    // The slots the triangles name, each once. A slot that is not loaded, or
    // names no recorded vertex, goes the general way, which reports it.
    uint64_t used[4] = {};
    for (uint32_t t = 0; t < count; ++t) {
        const uint32_t a = triangles[t][0], b = triangles[t][1], c = triangles[t][2];
        static_assert((VertexCount & (VertexCount - 1)) == 0, "one test covers the three slots");
        if ((a | b | c) >= VertexCount) {
            drawIndexedTriangles(triangles, count, false);
            return;
        }
        setBit(used, a);
        setBit(used, b);
        setBit(used, c);
    }
    for (uint32_t w = 0; w < 4; ++w) {
        if ((used[w] & ~vertexLoaded[w]) != 0) {
            drawIndexedTriangles(triangles, count, false);
            return;
        }
    }

    // Each vertex once: its draw index, screen position and quarter-pixel edges,
    // and its share of the texel and world ranges (culled triangles widen those
    // too, so every vertex named counts). A position out of exact range (w 0, a
    // singular projection) has no edges: its triangles are bounded as
    // quarterPixelBounds bounds them.
    struct RunVertex {
        uint32_t index;
        bool exact;
        uint8_t outside;  // a bit per scissor edge the vertex lies beyond
        QuarterEdges edges;
        const Float4* screen;
    };
    RunVertex vertices[VertexCount];
    const uint32_t vertexCount = lists->vertexCount();
    const Float4* screens = lists->screenPositions.data();
    const float* texcoords = lists->texcoords.data();
    const uint16_t* worldIndices = lists->worldIndices.data();
    TriangleDraw totals;
    uint32_t minWorld = UINT32_MAX, maxWorld = 0;
    bool allExact = true;
    // The draw's preparation leaves the scissor as it is.
    const SubpixelRect scissor = state.rdp->scissor();
    for (uint32_t w = 0; w < 4; ++w) {
        for (uint64_t bits = used[w]; bits != 0; bits &= bits - 1) {
            const uint32_t slot = 64 * w + static_cast<uint32_t>(__builtin_ctzll(bits));
            const uint32_t index = vertexDrawIndex[slot];
            if (index >= vertexCount) {
                drawIndexedTriangles(triangles, count, false);
                return;
            }
            RunVertex& vertex = vertices[slot];
            vertex.index = index;
            vertex.screen = &screens[index];
            vertex.exact = inExactRange(screens[index]);
            if (vertex.exact) {
                const QuarterEdges edges = quarterEdges(screens[index]);
                vertex.edges = edges;
                vertex.outside = static_cast<uint8_t>((edges.lrx < scissor.ulx ? 1 : 0) | (edges.ulx > scissor.lrx ? 2 : 0) |
                                                      (edges.lry < scissor.uly ? 4 : 0) | (edges.uly > scissor.lry ? 8 : 0));
            } else {
                allExact = false;
            }
            totals.addTexels(texcoords[2 * index], texcoords[2 * index + 1]);
            minWorld = std::min<uint32_t>(minWorld, worldIndices[index]);
            maxWorld = std::max<uint32_t>(maxWorld, worldIndices[index]);
        }
    }

    prepareTriangleDraw(*lists, totals);
    totals.texelsReached = totals.texelsReached && totals.tiles;
    totals.minWorld = std::min(totals.minWorld, minWorld);
    totals.maxWorld = std::max(totals.maxWorld, maxWorld);
    totals.drawn = count;
    for (uint32_t w = 0; w < 4; ++w) {
        vertexUsed[w] |= used[w];
    }

    const bool reverse = (cullBothMask & mode) == cullFrontMask;
    const bool culling = (cullBothMask & mode) != 0;
    const bool scissored = !scissor.isNull();
    std::vector<uint32_t>& faceList = lists->faceIndices;
    const size_t facesBefore = faceList.size();
    faceList.resize(facesBefore + 3 * size_t{count});
    uint32_t* faces = faceList.data() + facesBefore;
    // With every position in exact range, a triangle's box cut to the scissor
    // is empty exactly when its three vertices lie beyond one scissor edge, and
    // the union of the boxes that are not, each cut to the scissor, is the box
    // of their vertices cut to it: the triangles only mark the vertices of
    // those that draw.
    uint64_t drawing[4] = {};
    bool anyDrawing = false;
    for (uint32_t t = 0; t < count; ++t) {
        const uint32_t a = triangles[t][reverse ? 2 : 0], b = triangles[t][1], c = triangles[t][reverse ? 0 : 2];
        const RunVertex& v0 = vertices[a];
        const RunVertex& v1 = vertices[b];
        const RunVertex& v2 = vertices[c];
        faces[3 * t] = v0.index;
        faces[3 * t + 1] = v1.index;
        faces[3 * t + 2] = v2.index;
        if ((culling && !facesViewer(*v0.screen, *v1.screen, *v2.screen)) || !scissored) {
            continue;
        }
        if (allExact) {
            totals.scissorUsed = true;
            if ((v0.outside & v1.outside & v2.outside) == 0) {
                setBit(drawing, a);
                setBit(drawing, b);
                setBit(drawing, c);
                anyDrawing = true;
            }
        } else if (v0.exact && v1.exact && v2.exact) {
            totals.addBounds(std::min(std::min(v0.edges.ulx, v1.edges.ulx), v2.edges.ulx),
                             std::min(std::min(v0.edges.uly, v1.edges.uly), v2.edges.uly),
                             std::max(std::max(v0.edges.lrx, v1.edges.lrx), v2.edges.lrx),
                             std::max(std::max(v0.edges.lry, v1.edges.lry), v2.edges.lry));
        } else {
            SubpixelRect bounds;
            if (quarterPixelBounds(*v0.screen, *v1.screen, *v2.screen, bounds)) {
                totals.addBounds(bounds.ulx, bounds.uly, bounds.lrx, bounds.lry);
            } else {
                totals.scissorUsed = true;
            }
        }
    }
    if (anyDrawing) {
        QuarterEdges box = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (uint32_t w = 0; w < 4; ++w) {
            for (uint64_t bits = drawing[w]; bits != 0; bits &= bits - 1) {
                const QuarterEdges& edges = vertices[64 * w + static_cast<uint32_t>(__builtin_ctzll(bits))].edges;
                box.ulx = std::min(box.ulx, edges.ulx);
                box.uly = std::min(box.uly, edges.uly);
                box.lrx = std::max(box.lrx, edges.lrx);
                box.lry = std::max(box.lry, edges.lry);
            }
        }
        totals.addBounds(box.ulx, box.uly, box.lrx, box.lry);
    }
    finishTriangleDraw(*lists, totals);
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

// Triangles of the 3D microcodes. Nothing is clipped, culled or rasterised here:
// a triangle appends its three draw-data vertex numbers to the pending draw
// (the GPU culls with the mode the draw carries), and grows the framebuffer
// pair's drawn areas by its screen bounds.
#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "workload/workload.h"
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
constexpr float ExactLimit = 1 << 26;
bool inExactRange(const Float4& p) {
    return p.x > -ExactLimit && p.x < ExactLimit && p.y > -ExactLimit && p.y < ExactLimit;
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

// Four floats handled lane by lane (a compiler vector, so the loops over a
// run's vertices take a vertex's screen position and texel pair in one step).
// a < b ? a : b on lanes keeps a lane of b where a is NaN, as std::min(b, a)
// does.
typedef float Lanes __attribute__((vector_size(16)));
typedef float Pair __attribute__((vector_size(8)));

inline Pair pairAt(const float* at) {
    Pair pair;
    std::memcpy(&pair, at, sizeof(pair));
    return pair;
}

inline Lanes joinPairs(Pair a, Pair b) { return __builtin_shufflevector(a, b, 0, 1, 2, 3); }

inline Lanes lanesAt(const Float4& p) {
    Lanes lanes;
    std::memcpy(&lanes, &p, sizeof(lanes));
    return lanes;
}

// The float next below a finite one.
float floatBefore(float f) {
    if (f == 0.0f) {
        return -std::numeric_limits<float>::denorm_min();
    }
    const uint32_t bits = std::bit_cast<uint32_t>(f);
    return std::bit_cast<float>(f > 0.0f ? bits - 1 : bits + 1);
}

// The largest float at or below the quarter of an integer, and the largest
// float short of it. Scissor edges are 12-bit fields, whose quarters every
// float holds exactly; a wider edge goes through a double and the rounding is
// undone where it went up.
float quarterAtOrBelow(int64_t value) {
    constexpr int64_t Exact = int64_t{1} << 24;
    if (value > -Exact && value < Exact) {
        return static_cast<float>(value) * 0.25f;
    }
    const double quarter = static_cast<double>(value) / 4.0;
    const float f = static_cast<float>(quarter);
    return static_cast<double>(f) > quarter ? floatBefore(f) : f;
}

float quarterBelow(int64_t value) {
    const float atOrBelow = quarterAtOrBelow(value);
    return static_cast<double>(atOrBelow) * 4.0 == static_cast<double>(value) ? floatBefore(atOrBelow) : atOrBelow;
}

// Limits on an exact-range coordinate for the scissor edges. A vertex lies
// beyond the left (top) edge at ul when its rounded-up edge is short of it,
// 4 ceil(x) < ul, that is x <= floor((ul - 1) / 4): x <= nearLimit(ul). It
// lies beyond the right (bottom) edge at lr when its truncated edge passes it,
// trunc(4 x) >= lr + 1 = m: 4 x >= m for m >= 1, 4 x > m - 1 otherwise, both
// x > farLimit(lr).
float nearLimit(int32_t ul) { return quarterAtOrBelow(((int64_t{ul} - 1) >> 2) * 4); }

float farLimit(int32_t lr) {
    const int64_t m = int64_t{lr} + 1;
    return m <= 0 ? quarterAtOrBelow(m - 1) : quarterBelow(m);
}

// A slot's bit in the first word of a slot set, or none for slots of the other
// words: a load where a shift by a variable count takes several instructions.
struct SlotBitTable {
    uint64_t bits[RSP::VertexCount];
    constexpr SlotBitTable() : bits() {
        for (uint32_t slot = 0; slot < 64; ++slot) {
            bits[slot] = uint64_t{1} << slot;
        }
    }
};
constexpr SlotBitTable LowSlotBits;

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
    // Longer runs go in batches of what the run handler gathers at once.
    for (; count > RunTriangles; triangles += RunTriangles, count -= RunTriangles) {
        drawTriangleRun(triangles, RunTriangles);
    }
    const uint32_t mode = geometryMode();
    Workload* lists = frameLists();
    if ((mode & cullBothMask) == cullBothMask || lists == nullptr || count == 0) {
        return;
    }
    const bool reverse = (cullBothMask & mode) == cullFrontMask;
    const bool culling = (cullBothMask & mode) != 0;
    // Only front faces culled: reversing the order lets the GPU cull back faces
    // instead.
    const uint32_t first = reverse ? 2 : 0, last = reverse ? 0 : 2;

    // The slots the triangles name, each once, and the face indices they give,
    // gathered before the draw is prepared (which may close the last one at the
    // lists' current end). A slot that is not loaded, or names no recorded
    // vertex, sends the triangles the general way, which reports it; until then
    // an index read from such a slot is never used. Slots below 64 (every slot
    // of the usual vertex buffers) are marked in one word; others are marked
    // again over the four.
    uint64_t used[4] = {};
    uint32_t faces[3 * RunTriangles];
    uint32_t named = 0;
    for (uint32_t t = 0; t < count; ++t) {
        const uint32_t slotA = triangles[t][first], slotB = triangles[t][1], slotC = triangles[t][last];
        named |= slotA | slotB | slotC;
        const uint32_t a = slotA & (VertexCount - 1), b = slotB & (VertexCount - 1), c = slotC & (VertexCount - 1);
        used[0] |= LowSlotBits.bits[a] | LowSlotBits.bits[b] | LowSlotBits.bits[c];
        faces[3 * t] = vertexDrawIndex[a];
        faces[3 * t + 1] = vertexDrawIndex[b];
        faces[3 * t + 2] = vertexDrawIndex[c];
    }
    static_assert((VertexCount & (VertexCount - 1)) == 0, "one test covers every slot named");
    if (named >= VertexCount) {
        drawIndexedTriangles(triangles, count, false);
        return;
    }
    if (named >= 64) {
        used[0] = 0;
        for (uint32_t t = 0; t < count; ++t) {
            setBit(used, triangles[t][0]);
            setBit(used, triangles[t][1]);
            setBit(used, triangles[t][2]);
        }
    }
    for (uint32_t w = 0; w < 4; ++w) {
        if ((used[w] & ~vertexLoaded[w]) != 0) {
            drawIndexedTriangles(triangles, count, false);
            return;
        }
    }

    // Each vertex once: its share of the texel and world ranges (culled
    // triangles widen those too, so every vertex named counts) and of the box
    // of the screen positions. The quarter-pixel edges of positions in exact
    // range are monotonic in the coordinates, so the box's extremes answer
    // whether any vertex lies beyond a scissor edge and, when none does and
    // nothing is culled, what the triangles draw.
    const uint32_t vertexCount = lists->vertexCount();
    const Float4* screens = lists->screenPositions.data();
    const float* texcoords = lists->texcoords.data();
    const uint16_t* worldIndices = lists->worldIndices.data();
    uint32_t minWorld = UINT32_MAX, maxWorld = 0;
    // Screen x and y with texel s and t, four lanes taken at once.
    Lanes lowest = {INFINITY, INFINITY, INFINITY, INFINITY};
    Lanes highest = {-INFINITY, -INFINITY, -INFINITY, -INFINITY};
    // x - x is 0 for every finite x and NaN otherwise, and a sum keeps the NaN.
    Lanes notFinite = {0.0f, 0.0f, 0.0f, 0.0f};
    for (uint32_t w = 0; w < 4; ++w) {
        for (uint64_t bits = used[w]; bits != 0; bits &= bits - 1) {
            const uint32_t index = vertexDrawIndex[64 * w + static_cast<uint32_t>(__builtin_ctzll(bits))];
            if (index >= vertexCount) {
                drawIndexedTriangles(triangles, count, false);
                return;
            }
            const Lanes vertex = joinPairs(pairAt(&screens[index].x), pairAt(&texcoords[2 * index]));
            notFinite += vertex - vertex;
            lowest = vertex < lowest ? vertex : lowest;
            highest = vertex > highest ? vertex : highest;
            minWorld = std::min<uint32_t>(minWorld, worldIndices[index]);
            maxWorld = std::max<uint32_t>(maxWorld, worldIndices[index]);
        }
    }
    const float lowX = lowest[0], lowY = lowest[1], highX = highest[0], highY = highest[1];
    const float positionsNotFinite = notFinite[0] + notFinite[1];
    TriangleDraw totals;
    if (notFinite[2] + notFinite[3] == 0.0f) {
        totals.minS = lowest[2];
        totals.minT = lowest[3];
        totals.maxS = highest[2];
        totals.maxT = highest[3];
        totals.texelsReached = true;
    } else {
        // A pair with a part that is not finite widens nothing: the pairs one by one.
        for (uint32_t w = 0; w < 4; ++w) {
            for (uint64_t bits = used[w]; bits != 0; bits &= bits - 1) {
                const uint32_t index = vertexDrawIndex[64 * w + static_cast<uint32_t>(__builtin_ctzll(bits))];
                totals.addTexels(texcoords[2 * index], texcoords[2 * index + 1]);
            }
        }
    }
    const bool allExact = positionsNotFinite == 0.0f && inExactRange({lowX, lowY, 0.0f, 0.0f}) &&
                          inExactRange({highX, highY, 0.0f, 0.0f});

    prepareTriangleDraw(*lists, totals);
    totals.texelsReached = totals.texelsReached && totals.tiles;
    totals.minWorld = std::min(totals.minWorld, minWorld);
    totals.maxWorld = std::max(totals.maxWorld, maxWorld);
    totals.drawn = count;
    for (uint32_t w = 0; w < 4; ++w) {
        vertexUsed[w] |= used[w];
    }
    std::vector<uint32_t>& faceList = lists->faceIndices;
    const size_t facesBefore = faceList.size();
    faceList.resize(facesBefore + 3 * size_t{count});
    std::memcpy(faceList.data() + facesBefore, faces, sizeof(uint32_t) * 3 * count);

    // The drawn areas: a null scissor lets nothing through.
    const SubpixelRect& scissor = totals.scissor;
    if (scissor.isNull()) {
        finishTriangleDraw(*lists, totals);
        return;
    }
    // Hands `visit` the screen positions of each triangle that culling keeps.
    const auto eachKeptTriangle = [&](auto&& visit) {
        for (uint32_t t = 0; t < count; ++t) {
            const Float4& s0 = screens[faces[3 * t]];
            const Float4& s1 = screens[faces[3 * t + 1]];
            const Float4& s2 = screens[faces[3 * t + 2]];
            if (!culling || facesViewer(s0, s1, s2)) {
                visit(s0, s1, s2);
            }
        }
    };
    // With every position of a triangle in exact range, its box cut to the
    // scissor is empty exactly when it lies beyond one scissor edge, and the
    // union of the boxes that are not, each cut to the scissor, is the box of
    // their vertices cut to it (per edge, the nearest of the cut edges is the
    // nearest edge cut). Beyond an edge is a comparison of the box's x and y
    // with limits from the scissor, in lanes 0 and 1.
    ScissorLimits& limits = scissorLimits;
    if (!limits.valid || limits.ulx != scissor.ulx || limits.uly != scissor.uly || limits.lrx != scissor.lrx ||
        limits.lry != scissor.lry) {
        limits.ulx = scissor.ulx;
        limits.uly = scissor.uly;
        limits.lrx = scissor.lrx;
        limits.lry = scissor.lry;
        limits.nearX = nearLimit(scissor.ulx);
        limits.nearY = nearLimit(scissor.uly);
        limits.farX = farLimit(scissor.lrx);
        limits.farY = farLimit(scissor.lry);
        limits.valid = true;
    }
    const Lanes nearLimits = {limits.nearX, limits.nearY, 0.0f, 0.0f};
    const Lanes farLimits = {limits.farX, limits.farY, 0.0f, 0.0f};
    const auto beyondAnEdge = [&nearLimits, &farLimits](const Lanes& low, const Lanes& high) {
        const auto beyond = (high <= nearLimits) | (low > farLimits);
        uint64_t xy;
        std::memcpy(&xy, &beyond, sizeof(xy));
        return xy != 0;
    };
    // A box whose corners are swapped lies beyond an edge when any vertex does.
    if (allExact && !culling && !beyondAnEdge(highest, lowest)) {
        // Every triangle draws: the box of all their vertices.
        const QuarterEdges low = quarterEdges({lowX, lowY, 0.0f, 0.0f});
        const QuarterEdges high = quarterEdges({highX, highY, 0.0f, 0.0f});
        totals.scissorUsed = true;
        totals.addBounds(low.ulx, low.uly, high.lrx, high.lry);
        finishTriangleDraw(*lists, totals);
        return;
    }
    Lanes drawnLow = {INFINITY, INFINITY, INFINITY, INFINITY};
    Lanes drawnHigh = {-INFINITY, -INFINITY, -INFINITY, -INFINITY};
    bool anyDrawing = false;
    // The box of a kept triangle in exact range joins the drawn box unless it
    // lies beyond an edge.
    const auto boxExactTriangle = [&](const Lanes& p0, const Lanes& p1, const Lanes& p2) {
        totals.scissorUsed = true;
        const Lanes low01 = p0 < p1 ? p0 : p1, high01 = p0 > p1 ? p0 : p1;
        const Lanes low = p2 < low01 ? p2 : low01, high = p2 > high01 ? p2 : high01;
        if (beyondAnEdge(low, high)) {
            return;
        }
        drawnLow = low < drawnLow ? low : drawnLow;
        drawnHigh = high > drawnHigh ? high : drawnHigh;
        anyDrawing = true;
    };
    if (allExact) {
        eachKeptTriangle([&](const Float4& s0, const Float4& s1, const Float4& s2) {
            boxExactTriangle(lanesAt(s0), lanesAt(s1), lanesAt(s2));
        });
    } else {
        // Some position out of exact range (w 0, a singular projection): the
        // triangles with a position out of it are bounded one by one as the
        // general path bounds them. In range is inExactRange on lanes 0 and 1
        // (false for NaN).
        const Lanes high = {ExactLimit, ExactLimit, ExactLimit, ExactLimit}, low = -high;
        eachKeptTriangle([&](const Float4& s0, const Float4& s1, const Float4& s2) {
            const Lanes p0 = lanesAt(s0), p1 = lanesAt(s1), p2 = lanesAt(s2);
            const auto inRange = (p0 > low) & (p0 < high) & (p1 > low) & (p1 < high) & (p2 > low) & (p2 < high);
            uint64_t xy;
            std::memcpy(&xy, &inRange, sizeof(xy));
            if (xy == ~uint64_t{0}) {
                boxExactTriangle(p0, p1, p2);
                return;
            }
            SubpixelRect bounds;
            if (quarterPixelBounds(s0, s1, s2, bounds)) {
                totals.addBounds(bounds.ulx, bounds.uly, bounds.lrx, bounds.lry);
            } else {
                totals.scissorUsed = true;
            }
        });
    }
    if (anyDrawing) {
        const QuarterEdges drawnLowEdges = quarterEdges({drawnLow[0], drawnLow[1], 0.0f, 0.0f});
        const QuarterEdges drawnHighEdges = quarterEdges({drawnHigh[0], drawnHigh[1], 0.0f, 0.0f});
        totals.addBounds(drawnLowEdges.ulx, drawnLowEdges.uly, drawnHighEdges.lrx, drawnHighEdges.lry);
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

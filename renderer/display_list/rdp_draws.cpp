// The display processor's own draws: fill and texture rectangles, which become a
// unit quad that the rectangle projection group places on screen, and triangles
// given as edge coefficients, which become three screen-space vertices.
#include <algorithm>
#include <cmath>

#include "workload/workload.h"
#include "display_list/gbi.h"
#include "display_list/rdp.h"
#include "display_list/renderer_state.h"

namespace Vesmer {

namespace {

// Bits 20-21 of the high mode word hold the cycle type. Copy (2) and fill (3) are the two values
// with bit 21 set, so one bit test covers both; telling them apart needs the whole two-bit field
// compared with CycleTypeCopy.
constexpr uint32_t OtherModeHCopyOrFill = 1u << 21;
constexpr uint32_t CycleTypeCopy = 2;
constexpr uint32_t OtherModeLZUpdate = 1u << 5;
constexpr uint32_t OtherModeHPerspective = 1u << 19;

// Adds through unsigned because signed overflow is undefined. Offsets come from the display list
// and may be huge: INT32_MAX + 1 gives INT32_MIN here.
int32_t wrappingAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// The texel coordinate (in 1/32 texel) reached offset pixels from a rectangle's
// start with this step.
int64_t steppedCoordinate(int64_t offset, int16_t step, int16_t start) {
    // The step is in 1/1024 texel per pixel and the start in 1/32 texel, so both are brought to
    // 1/4096 before the shift returns to 1/32. Step 1024, start 64 and offset 10 give (40960 +
    // 8192) >> 7 = 384, which is texel 12. The sum is 64-bit because offset times step can exceed
    // 32 bits.
    return (offset * step * 4 + int64_t(start) * 128) >> 7;
}

// Widens the pair's drawn areas by a placed area: the scissor joins the pair's
// scissor area, and what of the area it lets through joins the drawn ones.
void growDrawnAreas(FramebufferPair& pair, const SubpixelRect& scissor, const SubpixelRect& area, bool depthUpdate) {
    // The scissor is merged before the null test, so it counts for the pair even when the drawn
    // area lies wholly outside it.
    pair.scissorArea.merge(scissor);
    const SubpixelRect drawn = scissor.intersection(area);
    if (drawn.isNull()) {
        return;
    }
    pair.drawColorArea.merge(drawn);
    if (depthUpdate) {
        pair.drawDepthArea.merge(drawn);
    }
}

// Infinity minus infinity and NaN minus NaN are both NaN, which compares unequal to zero. This
// relies on strict floating-point rules; fast-math options would let the compiler fold it to true.
bool isFinite(float value) { return value - value == 0.0f; }

} // namespace

// The plain command uses the parameters last stored by setRectangleParams; the variant below takes
// its own and leaves the stored ones alone.
void RDP::fillRectangle(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) {
    fillRectangleWithParams(ulx, uly, lrx, lry, rectangleParams);
}

void RDP::fillRectangleWithParams(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, const RectangleParams& params) {
    // Tests the corners as given, before any offset. Equal corners pass, because in copy and fill
    // modes they still cover a pixel once the lower right is raised below; otherwise drawRectangle
    // decides after placement.
    if (lrx < ulx || lry < uly) {
        return;
    }
    // Copy and fill modes cover the whole last pixel.
    if (otherModeHigh & OtherModeHCopyOrFill) {
        // Corners are in quarter pixels: 36 (pixel 9) becomes 39, so rounding the edge up takes in
        // pixel 9. drawRectangle lowers the upper left corner to match.
        lrx |= 3;
        lry |= 3;
    }
    drawRectangle(ulx, uly, lrx, lry, 0, 0, 0, 0, false, params);
}

void RDP::textureRectangle(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s, int16_t t,
                           int16_t dsdx, int16_t dtdy, bool flip) {
    textureRectangleWithParams(ulx, uly, lrx, lry, tile, s, t, dsdx, dtdy, flip, rectangleParams);
}

// Points the pending draw at this tile with a single level, then draws like a fill with texture
// steps. The Texture attribute is marked only on a real change, so a run of rectangles from one
// tile does not mark it again each time.
void RDP::textureRectangleWithParams(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s,
                                     int16_t t, int16_t dsdx, int16_t dtdy, bool flip,
                                     const RectangleParams& params) {
    DrawCall& draw = state.pendingDrawCall;
    if (draw.textureOn == 0 || draw.textureTile != tile || draw.textureLevels != 1) {
        draw.textureOn = 1;
        draw.textureTile = tile;
        draw.textureLevels = 1;
        state.markDrawAttributeChanged(DrawAttribute::Texture);
    }
    // The full field is compared here because the bit 21 test would also catch fill mode, whose
    // step must not be divided. A dsdx of 4096 becomes 1024, one texel per pixel; dtdy already
    // counts single rows and stays.
    if (((otherModeHigh >> 20) & 3) == CycleTypeCopy) {
        // Copy mode steps four texels per pixel.
        lrx |= 3;
        lry |= 3;
        dsdx = static_cast<int16_t>(dsdx >> 2);
    }
    drawRectangle(ulx, uly, lrx, lry, s, t, dsdx, dtdy, flip, params);
}

// Shared end of fill and texture rectangles. It places the corners, finds the pair, fills in the
// pending draw, appends six vertices and finally widens the texel ranges of the draw's tiles.
void RDP::drawRectangle(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, int16_t s, int16_t t, int16_t dsdx,
                        int16_t dtdy, bool flip, const RectangleParams& params) {
    // The upper left corner snaps down to a whole pixel, 38 to 36, before the offsets are added,
    // so a fractional offset still shifts the placed rectangle.
    if (otherModeHigh & OtherModeHCopyOrFill) {
        ulx &= ~3;
        uly &= ~3;
    }
    // Offsets apply to both axes, origins to X alone. The offset goes in first, so the origin
    // works on the already shifted coordinate.
    const SubpixelRect rect(applyOrigin(wrappingAdd(ulx, params.offsets[0]), params.leftOrigin),
                            wrappingAdd(uly, params.offsets[1]),
                            applyOrigin(wrappingAdd(lrx, params.offsets[2]), params.rightOrigin),
                            wrappingAdd(lry, params.offsets[3]));
    if (rect.isEmpty()) {
        return;
    }
    // This may start a new framebuffer pair, so it must come before the current pair is looked up
    // below. Rectangles found empty have already returned and start none.
    applyImageChanges();
    // Every rectangle is a draw of its own.
    state.flush();
    Workload* workload = state.currentWorkload();
    if (workload == nullptr || workload->framebufferPairs.empty()) {
        return;
    }
    FramebufferPair& pair = workload->framebufferPairs[workload->currentFramebufferPairIndex()];
    // Consecutive rectangles share one projection group, even though each is a separate draw
    // within it.
    if (!pair.lastProjectionGroupMatches(0, ProjectionGroup::Rectangle)) {
        pair.addProjectionGroup(0, ProjectionGroup::Rectangle);
    }
    const SubpixelRect& currentScissor = scissor();
    // With a null scissor the rectangle is still recorded, but no area of the pair grows.
    if (!currentScissor.isNull()) {
        growDrawnAreas(pair, currentScissor, rect, (otherModeLow & OtherModeLZUpdate) != 0);
    }

    // The result is kept rather than acted on at once: updateDrawCall runs further down, after the
    // rectangle's fields have been written to the pending draw.
    const bool changed = state.flushIfAttributesChanged();
    DrawCall& draw = state.pendingDrawCall;
    draw.minWorldIndex = 0;
    draw.maxWorldIndex = 0;
    draw.rect = rect;
    draw.rectDsdx = dsdx;
    draw.rectDtdy = dtdy;
    draw.rectLeftOrigin = params.leftOrigin;
    draw.rectRightOrigin = params.rightOrigin;
    // Narrow, tall, untextured bars at the frame's edges stay attached to the
    // edge they touch when the picture is wider than the console's.
    if (params.leftOrigin == RectangleParams::NoOrigin && params.rightOrigin == RectangleParams::NoOrigin &&
        dsdx == 0 && dtdy == 0 && int64_t(rect.lrx) - rect.ulx < 17 && int64_t(rect.lry) - rect.uly >= 400) {
        if (rect.ulx <= 0) {
            draw.rectLeftOrigin = 0;
            draw.rectRightOrigin = 0;
        } else if (int64_t(rect.lrx) >= int64_t(colorImage.width) * 4 - 4) {
            draw.rectLeftOrigin = 1024;
            draw.rectRightOrigin = 1024;
        }
    }
    if (changed) {
        state.updateDrawCall();
    }

    // Two triangles: top left, top right, bottom left, then bottom right, top right, bottom left.
    // The vertices are the same for every rectangle, as draw.rect carries the place. The texcoords
    // array below must keep this vertex order.
    static constexpr float Positions[24] = {-1, 1, 0, 1, 1, 1, 0, 1, -1, -1, 0, 1,
                                            1,  -1, 0, 1, 1, 1, 0, 1, -1, -1, 0, 1};
    workload->rectPositions.insert(workload->rectPositions.end(), std::begin(Positions), std::end(Positions));
    // Six vertices of four zeros. Rectangles have no vertex colour, but the three arrays are
    // indexed by the same vertex, so each must grow by six vertices together.
    workload->rectColors.insert(workload->rectColors.end(), 24, 0.0f);

    const int64_t width = rect.right(true) - int64_t(rect.left(true));
    const int64_t height = rect.bottom(true) - int64_t(rect.top(true));
    // A flipped rectangle steps S down the screen and T across it, so each coordinate takes its
    // extent from the other axis.
    const int64_t extentS = flip ? height : width;
    const int64_t extentT = flip ? width : height;
    // When the top edge falls inside a pixel, T moves on by one row's step: dtdy 1024 gives 32 /
    // 32 = 1 texel. The same offset must go into the clipped range at the end, or that range would
    // miss the texels drawn.
    const float tOffset = (rect.uly & 3) != 0 ? static_cast<float>(dtdy >> 5) / 32.0f : 0.0f;
    const float s0 = static_cast<float>(s) / 32.0f;
    const float t0 = static_cast<float>(t) / 32.0f + tOffset;
    const float s1 = static_cast<float>(steppedCoordinate(extentS, dsdx, s)) / 32.0f;
    const float t1 = static_cast<float>(steppedCoordinate(extentT, dtdy, t)) / 32.0f + tOffset;
    // Flipping exchanges the two off-diagonal corners: the top right gets (s0, t1) instead of (s1,
    // t0). The first and last corners are the same either way.
    const float topRight[2] = {flip ? s0 : s1, flip ? t1 : t0};
    const float bottomLeft[2] = {flip ? s1 : s0, flip ? t0 : t1};
    const float texcoords[12] = {s0, t0, topRight[0], topRight[1], bottomLeft[0], bottomLeft[1],
                                 s1, t1, topRight[0], topRight[1], bottomLeft[0], bottomLeft[1]};
    workload->rectTexcoords.insert(workload->rectTexcoords.end(), std::begin(texcoords), std::end(texcoords));
    draw.triangleCount += 2;

    // The texels the rectangle samples: all of them, or those of the part that
    // the scissor lets through.
    if (currentScissor.isNull() || currentScissor.containsRect(rect)) {
        extendTileTexcoordRange(s0, t0);
        extendTileTexcoordRange(s1, t1);
        return;
    }
    const SubpixelRect clipped = currentScissor.intersection(rect);
    if (clipped.isNull()) {
        return;
    }
    // Distances are measured from the unclipped rectangle's corner, where s and t apply. With dsdx
    // 1024, s 0 and a scissor letting through pixels 8 to 24 of a rectangle starting at 0, S
    // covers 8 to 24.
    const int64_t dl = clipped.left(true) - int64_t(rect.left(true));
    const int64_t dt = clipped.top(true) - int64_t(rect.top(true));
    const int64_t dr = clipped.right(true) - int64_t(rect.left(true));
    const int64_t db = clipped.bottom(true) - int64_t(rect.top(true));
    const int64_t sFirst = flip ? dt : dl, sLast = flip ? db : dr;
    const int64_t tFirst = flip ? dl : dt, tLast = flip ? dr : db;
    extendTileTexcoordRange(static_cast<float>(steppedCoordinate(sFirst, dsdx, s)) / 32.0f,
                            static_cast<float>(steppedCoordinate(tFirst, dtdy, t)) / 32.0f + tOffset);
    extendTileTexcoordRange(static_cast<float>(steppedCoordinate(sLast, dsdx, s)) / 32.0f,
                            static_cast<float>(steppedCoordinate(tLast, dtdy, t)) / 32.0f + tOffset);
}

// Takes vertices already in screen space. levels counts the levels beyond the first, hence the +
// 1: 0 means one level.
void RDP::drawTriangles(uint32_t count, const float* positions, const float* texcoords, const float* colors,
                        uint8_t tile, uint8_t levels) {
    DrawCall& draw = state.pendingDrawCall;
    if (draw.textureOn == 0 || draw.textureTile != tile || draw.textureLevels != levels + 1) {
        draw.textureOn = 1;
        draw.textureTile = tile;
        draw.textureLevels = static_cast<uint8_t>(levels + 1);
        state.markDrawAttributeChanged(DrawAttribute::Texture);
    }
    applyImageChanges();
    Workload* workload = state.currentWorkload();
    if (workload == nullptr || workload->framebufferPairs.empty()) {
        return;
    }
    FramebufferPair& pair = workload->framebufferPairs[workload->currentFramebufferPairIndex()];
    // Consecutive raw triangles with the same state share one draw.
    if (!pair.lastProjectionGroupMatches(0, ProjectionGroup::Triangle)) {
        state.flush();
        pair.addProjectionGroup(0, ProjectionGroup::Triangle);
    }
    const bool changed = state.flushIfAttributesChanged();
    draw.minWorldIndex = 0;
    draw.maxWorldIndex = 0;
    if (changed) {
        state.updateDrawCall();
    }
    const uint32_t vertices = count * 3;
    workload->rectPositions.insert(workload->rectPositions.end(), positions, positions + vertices * 4);
    workload->rectTexcoords.insert(workload->rectTexcoords.end(), texcoords, texcoords + vertices * 2);
    workload->rectColors.insert(workload->rectColors.end(), colors, colors + vertices * 4);
    draw.triangleCount += count;

    const SubpixelRect& currentScissor = scissor();
    if (currentScissor.isNull()) {
        return;
    }
    pair.scissorArea.merge(currentScissor);
    // A vertex at W = 0 or not finite has no place on screen: the triangles are
    // drawn but grow no area.
    SubpixelRect box;
    for (uint32_t v = 0; v < vertices; ++v) {
        const float* p = positions + 4 * v;
        int32_t lowX, lowY, ceilX, ceilY, unused;
        // The low side truncates in quarter pixels and the high side rounds up to a whole pixel: X
        // = 10.3 gives 41 and 44. W is tested because a raw triangle with w = 0 arrives here with
        // an infinite W. One bad vertex drops the whole box, but the scissor has been merged by
        // then.
        if (!isFinite(p[2]) || !isFinite(p[3]) || !truncateAndCeil(p[0] * 4.0f, lowX, unused) ||
            !truncateAndCeil(p[1] * 4.0f, lowY, unused) || !truncateAndCeil(p[0], unused, ceilX) ||
            !truncateAndCeil(p[1], unused, ceilY)) {
            return;
        }
        box.merge(SubpixelRect(lowX, lowY, ceilX * 4, ceilY * 4));
    }
    growDrawnAreas(pair, currentScissor, box, (otherModeLow & OtherModeLZUpdate) != 0);
}

// Rebuilds three vertices from edge coefficients: the top and bottom ones lie on the major edge,
// the middle one at (xl, ym). With every optional block present it reads words 0 to 42.
void RDP::drawRawTriangle(const uint8_t* command) {
    const uint32_t e0 = commandWord(command, 0);
    // Only the triangle commands (0x08-0x0F) are decoded.
    if (((e0 >> 24) & 0x38) != 0x08) {
        return;
    }
    const bool shade = (e0 >> 26) & 1;
    const bool texture = (e0 >> 25) & 1;
    const bool zbuffer = (e0 >> 24) & 1;
    const auto word = [&](uint32_t index) { return commandWord(command, index); };
    // Signed 16.16 fixed point: 0x00018000 becomes 1.5.
    const auto fixed = [](uint32_t value) { return static_cast<float>(static_cast<int32_t>(value)) / 65536.0f; };

    const float yl = static_cast<float>(static_cast<int16_t>(e0 & 0xFFFF)) / 4.0f;
    const float yh = static_cast<float>(static_cast<int16_t>(word(1) & 0xFFFF)) / 4.0f;
    const float ym = static_cast<float>(static_cast<int16_t>(word(1) >> 16)) / 4.0f;
    const float xl = fixed(word(2));
    const float xh = fixed(word(4));
    const float dxhdy = fixed(word(5));
    // The major edge and the attributes are given at the whole scanline at or above the top
    // vertex, not at the vertex itself. For yh = 10.75 they start at 10, and dyH = 0.75 carries
    // them down to the vertex.
    const float fy = std::floor(yh);
    const auto majorX = [&](float y) { return xh + dxhdy * (y - fy); };
    const float dyH = yh - fy, dyL = yl - fy, dyM = ym - fy;
    // Horizontal distance from the major edge to the middle vertex at height ym; the X slopes are
    // multiplied by it to cross the triangle.
    const float dx = xl - majorX(ym);

    // One attribute of a block of 16 words: value, x slope and edge slope, each
    // joined from its integer half and its fraction half.
    const auto attribute = [&](uint32_t block, uint32_t component, float out[3]) {
        // Two components share a word, the even one in the high half. Component 3 uses block + 1
        // and its low half, with fractions four words further on.
        const uint32_t w = block + component / 2;
        const uint32_t shift = (component & 1) ? 0 : 16;
        const auto join = [&](uint32_t integerWord, uint32_t fractionWord) {
            const uint32_t integer = (word(integerWord) >> shift) & 0xFFFF;
            const uint32_t fraction = (word(fractionWord) >> shift) & 0xFFFF;
            return fixed((integer << 16) | fraction);
        };
        const float value = join(w, w + 4);
        const float dadx = join(w + 2, w + 6);
        const float dade = join(w + 8, w + 12);
        // Results come out as top, bottom, middle, the same order as positions. The first two
        // vertices need only the edge slope.
        out[0] = value + dade * dyH;
        out[1] = value + dade * dyL;
        out[2] = value + dade * dyM + dadx * dx;
    };

    float positions[12] = {majorX(yh), yh, 0, 1, majorX(yl), yl, 0, 1, xl, ym, 0, 1};
    float colors[12] = {};
    float texcoords[6] = {};
    // The edges fill words 0-7. Optional blocks follow in the order shade, texture, depth, and
    // next advances only past those present: with texture alone, texture starts at word 8.
    uint32_t next = 8;
    if (shade) {
        for (uint32_t c = 0; c < 4; ++c) {
            float values[3];
            attribute(next, c, values);
            for (uint32_t v = 0; v < 3; ++v) {
                colors[4 * v + c] = values[v] * (1.0f / 255.0f);
            }
        }
        next += 16;
    }
    if (texture) {
        float s[3], t[3];
        attribute(next, 0, s);
        attribute(next, 1, t);
        if (otherModeHigh & OtherModeHPerspective) {
            float w[3];
            attribute(next, 2, w);
            for (uint32_t v = 0; v < 3; ++v) {
                // Each vertex gets its own W, so interpolation is perspective-correct. With w =
                // 16384, W is 4000, and s = 2048 gives 128. A zero w yields infinities, which
                // drawTriangles leaves out of the drawn areas.
                positions[4 * v + 3] = 65536000.0f / w[v];
                texcoords[2 * v] = s[v] / w[v] * 1024.0f;
                texcoords[2 * v + 1] = t[v] / w[v] * 1024.0f;
            }
        } else {
            // Without perspective W keeps the 1 set above.
            for (uint32_t v = 0; v < 3; ++v) {
                texcoords[2 * v] = s[v] / 16.0f;
                texcoords[2 * v + 1] = t[v] / 16.0f;
            }
        }
        next += 16;
    }
    if (zbuffer) {
        // Scales the signed 32-bit depth by 2^-31, so 0x40000000 becomes 0.5; the slopes use the
        // same scale.
        const float scale = 1.0f / 2147483648.0f;
        const float z = static_cast<float>(static_cast<int32_t>(word(next))) * scale;
        const float dzdx = static_cast<float>(static_cast<int32_t>(word(next + 1))) * scale;
        const float dzde = static_cast<float>(static_cast<int32_t>(word(next + 2))) * scale;
        positions[2] = z + dzde * dyH;
        positions[6] = z + dzde * dyL;
        positions[10] = z + dzde * dyM + dzdx * dx;
    }
    drawTriangles(1, positions, texcoords, colors, static_cast<uint8_t>((e0 >> 16) & 7),
                  static_cast<uint8_t>((e0 >> 19) & 7));
}

void RDP::extendTileTexcoordRange(float s, float t) {
    int32_t lowS, highS, lowT, highT;
    // Both coordinates must convert, or neither axis is widened.
    if (truncateAndCeil(s, lowS, highS) && truncateAndCeil(t, lowT, highT)) {
        extendTileTexelBox(lowS, lowT, highS, highT);
    }
}

void RDP::extendTileTexelBox(int32_t lowS, int32_t lowT, int32_t highS, int32_t highT) {
    const DrawCall& draw = state.pendingDrawCall;
    Workload* workload = state.currentWorkload();
    if (draw.tileCount == 0 || workload == nullptr) {
        return;
    }
    // The sum is 64-bit so it cannot wrap, and it is cut to the tiles that exist in the workload.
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

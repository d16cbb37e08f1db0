/*
 * Turns console rectangles, held in quarter pixels, into scissors and viewports in target pixels.
 * Horizontal positions are squeezed by a factor around an anchor column and then scaled; vertical
 * ones are only scaled. The place functions choose factor, offset and viewport for their kind of
 * draw and leave the arithmetic to the compute functions. The results depend on the arguments
 * alone, so the calls need no order.
 */
#include "framebuffer/target_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/draw_call.h"

namespace Vesmer {

namespace {

// Scales and factors come from settings and rectangles from the game, so a product can leave the
// 32-bit range or be NaN: it saturates (NaN gives 0) instead of being undefined.
int32_t saturatedInt(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    // A double holds both 32-bit limits exactly, so the cast after the clamp stays in range; a
    // float would round the upper limit up to 2^31.
    constexpr double low = std::numeric_limits<int32_t>::min();
    constexpr double high = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::clamp(value, low, high));
}

int32_t roundedInt(float value) { return saturatedInt(std::round(static_cast<double>(value))); }

bool hasOrigin(uint16_t origin) { return origin < NoHorizontalOrigin; }

// The console pixel an origin names, in whole pixels of the native width.
int64_t originPixel(uint32_t nativeWidth, uint16_t origin) { return int64_t{nativeWidth} * origin / 1024; }

// Snaps an anchored edge to the vertical scale's pixel grid and moves it by the offset. A scale
// below one half rounds to 0 and would divide by zero: the grid is then one pixel.
int32_t snapAnchoredEdge(int32_t edge, float scaleY, int32_t offset) {
    // With scaleY 4 and offset 2, edge 1283 loses its remainder 3 and the offset, giving 1278. The
    // 64-bit arithmetic keeps extreme edges from overflowing before the result saturates.
    const int64_t step = std::max<int64_t>(1, roundedInt(scaleY));
    return saturatedInt(static_cast<double>(int64_t{edge} - (int64_t{edge} % step + offset)));
}

float snapAnchoredEdge(float edge, float scaleY, float offset) {
    // Here the grid is the unrounded scale: at 2.5, edge 1283 drops 0.5, where the integer version
    // uses a step of 3 and drops 2.
    const float remainder = scaleY > 0.0f ? std::fmod(edge, scaleY) : 0.0f;
    return (edge - remainder) - offset;
}

} // namespace

RenderRect computeTargetScissor(const SubpixelRect& rect, float scaleX, float scaleY, uint32_t nativeWidth,
                                float factor, float blend, int32_t offset, uint16_t leftOrigin,
                                uint16_t rightOrigin) {
    if (rect.isNull()) {
        return {};
    }
    const int64_t half = int64_t{nativeWidth} / 2;
    // The blend moves the anchor from the centre (0) to the origin's pixel (1). For a width of
    // 320, origin 1024 names pixel 320, so a blend of 0.5 puts the anchor at 240.
    const auto anchor = [&](uint16_t origin) -> float {
        if (!hasOrigin(origin)) {
            return static_cast<float>(half);
        }
        const float moved =
            static_cast<float>(originPixel(nativeWidth, origin)) * blend + (1.0f - blend) * static_cast<float>(half);
        return static_cast<float>(roundedInt(moved));
    };
    const float leftAnchor = anchor(leftOrigin);
    const float rightAnchor = anchor(rightOrigin);
    RenderRect out;
    // The anchor column stays put while the rest closes in on it. With width 320, no origin,
    // factor 0.75 and scaleX 4, edges 0 and 320 become 40 and 280, then 160 and 1120. Left rounds
    // down and right rounds up, so a partly covered column stays inside the scissor.
    out.left = saturatedInt(
        std::floor(((static_cast<float>(rect.left(true)) - leftAnchor) * factor + leftAnchor) * scaleX));
    out.right = saturatedInt(
        std::ceil(((static_cast<float>(rect.right(true)) - rightAnchor) * factor + rightAnchor) * scaleX));
    out.top = roundedInt(static_cast<float>(rect.top(true)) * scaleY);
    out.bottom = roundedInt(static_cast<float>(rect.bottom(true)) * scaleY);
    if (hasOrigin(leftOrigin)) {
        out.left = snapAnchoredEdge(out.left, scaleY, offset);
    }
    if (hasOrigin(rightOrigin)) {
        out.right = snapAnchoredEdge(out.right, scaleY, offset);
    }
    return out;
}

RenderViewport computeRectangleViewport(const SubpixelRect& rect, float scaleX, float scaleY, uint32_t nativeWidth,
                                        float factor, float blend, float offset, uint16_t leftOrigin,
                                        uint16_t rightOrigin) {
    // Unlike the scissor's anchor, this one is not rounded to a whole pixel.
    const auto anchor = [&](uint16_t origin) -> float {
        if (!hasOrigin(origin)) {
            return static_cast<float>(nativeWidth) * 0.5f;
        }
        return static_cast<float>(originPixel(nativeWidth, origin)) * blend +
               (1.0f - blend) * static_cast<float>(nativeWidth / 2);
    };
    const float leftAnchor = anchor(leftOrigin);
    const float rightAnchor = anchor(rightOrigin);
    // Each edge is rounded before the width is taken, so rectangles that share an edge and an
    // anchor meet without a gap or overlap.
    float left = std::round(((static_cast<float>(rect.left(true)) - leftAnchor) * factor + leftAnchor) * scaleX);
    float right = std::round(((static_cast<float>(rect.right(true)) - rightAnchor) * factor + rightAnchor) * scaleX);
    const float top = std::round(static_cast<float>(rect.top(true)) * scaleY);
    const float bottom = std::round(static_cast<float>(rect.bottom(true)) * scaleY);
    if (hasOrigin(leftOrigin)) {
        left = snapAnchoredEdge(left, scaleY, offset);
    }
    if (hasOrigin(rightOrigin)) {
        right = snapAnchoredEdge(right, scaleY, offset);
    }
    return {left, top, right - left, bottom - top, 0.0f, 1.0f};
}

float alignViewportX(float x, float margin, float blend, float offset, uint16_t origin) {
    if (!hasOrigin(origin)) {
        return margin + x;
    }
    const float signedOrigin = static_cast<float>(static_cast<int16_t>(origin));
    // The constant is 1/512, so at full blend origin 0 gives no shift, 512 one margin and 1024
    // two. At blend 0 the result is the plain margin, as without an origin, less the offset.
    return signedOrigin * margin * 0.001953125f * blend + (1.0f - blend) * margin + x - offset;
}

SubpixelRect fixRectangleEdges(SubpixelRect rect, const SubpixelRect& area, bool enabled) {
    if (!enabled) {
        return rect;
    }
    // Four quarter pixels make one pixel: against an area edge of 1280, a right edge of 1276 or
    // 1284 becomes 1280, while 1275 stays. The second test in each branch keeps the rectangle from
    // collapsing when it starts at or beyond the area's edge.
    const auto withinOnePixel = [](int32_t a, int32_t b) { return std::llabs(int64_t{a} - b) <= 4; };
    if (withinOnePixel(rect.lrx, area.lrx) && rect.ulx < area.lrx) {
        rect.lrx = area.lrx;
    }
    if (withinOnePixel(rect.lry, area.lry) && rect.uly < area.lry) {
        rect.lry = area.lry;
    }
    return rect;
}

float horizontal2DFactor(const SubpixelRect& scissorArea, float sourceAspect, float targetAspect) {
    const float width = static_cast<float>(scissorArea.width(false, true));
    const float height = static_cast<float>(scissorArea.height(false, true));
    if (height <= 0.0f || sourceAspect == 0.0f || targetAspect == 0.0f) {
        return 1.0f;
    }
    // Only an area shaped within 10% of the source aspect is squeezed. 320 by 240 on a 4:3 source
    // and a 16:9 target gives 0.75; 320 by 200 is 20% too wide and keeps 1.
    if (std::fabs(width / height / sourceAspect - 1.0f) < 0.1f) {
        return 1.0f / (targetAspect / sourceAspect);
    }
    return 1.0f;
}

RenderRect placeFill(const PairGeometry& pair, const DrawCall& draw) {
    const SubpixelRect rect = fixRectangleEdges(draw.rect, pair.scissorArea, pair.fixRectangleEdges);
    // Tested after the edge fix, so a fill that ends one pixel short still counts as spanning. A
    // factor of 1 cancels the anchor out, and the fill reaches the full scaled width.
    const bool spansArea = rect.ulx <= pair.scissorArea.ulx && rect.lrx >= pair.scissorArea.lrx;
    const float factor = spansArea ? 1.0f : pair.factor2D;
    const int32_t offset = spansArea ? 0 : saturatedInt(std::trunc(pair.misalignment));
    return computeTargetScissor(rect, pair.scaleX, pair.scaleY, pair.nativeWidth, factor, pair.originBlend, offset,
                                draw.rectLeftOrigin, draw.rectRightOrigin);
}

DrawPlacement place3D(const PairGeometry& pair, const DrawCall& draw, bool orthographic, uint16_t projectionOrigin) {
    const SubpixelRect& area = pair.scissorArea;
    const bool full = !hasOrigin(projectionOrigin) &&
                      (orthographic || (area.ulx >= draw.scissor.ulx && area.lrx >= draw.scissor.lrx));
    DrawPlacement out;
    if (full) {
        out.viewport = {0.0f, 0.0f, pair.fullWidth(), pair.targetHeight, 0.0f, 1.0f};
    } else {
        // Without a projection origin this is just the margin; with one, the viewport slides
        // according to the origin and the blend.
        const float x = alignViewportX(0.0f, pair.margin(), pair.originBlend, 0.0f, projectionOrigin);
        out.viewport = {x, 0.0f, pair.squareWidth(), pair.targetHeight, 0.0f, 1.0f};
    }
    // The factor follows the viewport choice, so a full-width picture is not cut by a squeezed
    // scissor.
    out.scissor = computeTargetScissor(draw.scissor, pair.scaleX, pair.scaleY, pair.nativeWidth,
                                       full ? 1.0f : pair.factor2D, pair.originBlend, 0, draw.scissorLeftOrigin,
                                       draw.scissorRightOrigin);
    return out;
}

DrawPlacement placeRectangle(const PairGeometry& pair, const DrawCall& draw, bool readsTileCopy) {
    const SubpixelRect rect = fixRectangleEdges(draw.rect, pair.scissorArea, pair.fixRectangleEdges);
    // Unlike a fill, a rectangle with an origin on either side is squeezed even when it spans the
    // area, unless it reads a tile copy.
    const bool unsqueezed = readsTileCopy || (!hasOrigin(draw.rectLeftOrigin) && !hasOrigin(draw.rectRightOrigin) &&
                                              rect.ulx <= pair.scissorArea.ulx && pair.scissorArea.lrx <= rect.lrx);
    const float factor = unsqueezed ? 1.0f : pair.factor2D;
    const float offset = unsqueezed ? 0.0f : pair.misalignment;
    DrawPlacement out;
    out.viewport = computeRectangleViewport(rect, pair.scaleX, pair.scaleY, pair.nativeWidth, factor,
                                            pair.originBlend, offset, draw.rectLeftOrigin, draw.rectRightOrigin);
    // The scissor takes whole pixels, so the offset loses its fraction here while the viewport
    // keeps it: 1.5 moves an anchored scissor edge by 1.
    out.scissor = computeTargetScissor(draw.scissor, pair.scaleX, pair.scaleY, pair.nativeWidth, factor,
                                       pair.originBlend, saturatedInt(std::trunc(offset)), draw.scissorLeftOrigin,
                                       draw.scissorRightOrigin);
    return out;
}

DrawPlacement placeTriangle(const PairGeometry& pair, const DrawCall& draw) {
    DrawPlacement out;
    // The viewport covers the full width whatever the draw; only the scissor takes the 2D factor.
    out.viewport = {0.0f, 0.0f, pair.fullWidth(), pair.targetHeight, 0.0f, 1.0f};
    out.scissor = computeTargetScissor(draw.scissor, pair.scaleX, pair.scaleY, pair.nativeWidth, pair.factor2D,
                                       pair.originBlend, 0, draw.scissorLeftOrigin, draw.scissorRightOrigin);
    return out;
}

} // namespace Vesmer

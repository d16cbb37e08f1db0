// Where a draw lands in its render target. Draw calls carry console-space rectangles in quarter
// pixels; these functions turn them into target-pixel scissors, clear rectangles and viewports,
// moving edges that carry a horizontal origin with the wider picture and squeezing 2D work by the
// pair's horizontal factor. An origin is a 16-bit value in 1/1024 of the native width (0 the left
// edge, 512 the centre, 1024 the right edge); 2048 or more means the edge has none.
#pragma once

#include <cstdint>

#include "common/subpixel_rect.h"
#include "rhi/render_types.h"

namespace Vesmer {

struct DrawCall;

// Origins from here up mean "no origin".
constexpr uint16_t NoHorizontalOrigin = 2048;

// Target-pixel scissor of a console rectangle; edges are first rounded up to whole console
// pixels. `nativeWidth` is the colour image's width in console pixels, `factor` squeezes around
// the anchors, `blend` (0 to 1) says how far an origin moves its edge, `offset` is subtracted
// from anchored edges, which also snap to the vertical scale's pixel grid. A null rectangle gives
// all zeros, so the draw is skipped.
RenderRect computeTargetScissor(const SubpixelRect& rect, float scaleX, float scaleY, uint32_t nativeWidth,
                                float factor, float blend, int32_t offset, uint16_t leftOrigin,
                                uint16_t rightOrigin);

// The viewport of a rectangle draw, by the same rules in floating point: without an origin the
// anchor is the exact centre (half a pixel for an odd width).
RenderViewport computeRectangleViewport(const SubpixelRect& rect, float scaleX, float scaleY, uint32_t nativeWidth,
                                        float factor, float blend, float offset, uint16_t leftOrigin,
                                        uint16_t rightOrigin);

// The left edge of a square-pixel 3D viewport inside a wider target: `margin` is the spare width
// on each side, moved to the projection's origin by `blend`.
float alignViewportX(float x, float margin, float blend, float offset, uint16_t origin);

// Snaps a rectangle's right and bottom edges to the area's when they lie within one console
// pixel of them (games that draw one pixel short of the scissor).
SubpixelRect fixRectangleEdges(SubpixelRect rect, const SubpixelRect& area, bool enabled);

// The horizontal factor of a pair's 2D work: a scissor area shaped like the game's picture is
// squeezed by source aspect over target aspect; any other shape is left alone.
float horizontal2DFactor(const SubpixelRect& scissorArea, float sourceAspect, float targetAspect);

// What every draw of one framebuffer pair shares for its placement.
struct PairGeometry {
    uint32_t nativeWidth = 0;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    float targetHeight = 0.0f;
    float factor2D = 1.0f;       // horizontal2DFactor of the pair
    float originBlend = 0.0f;
    float misalignment = 0.0f;   // target pixels
    SubpixelRect scissorArea;    // union of the pair's scissors
    bool fixRectangleEdges = false;

    float fullWidth() const { return scaleX * static_cast<float>(nativeWidth); }
    float squareWidth() const { return scaleY * static_cast<float>(nativeWidth); }
    float margin() const { return 0.5f * fullWidth() - 0.5f * squareWidth(); }
};

struct DrawPlacement {
    RenderRect scissor;
    RenderViewport viewport;
};

// The clear rectangle of a fill.
RenderRect placeFill(const PairGeometry& pair, const DrawCall& draw);
// A draw of a perspective or orthographic group whose projection has this origin.
DrawPlacement place3D(const PairGeometry& pair, const DrawCall& draw, bool orthographic, uint16_t projectionOrigin);
// A rectangle draw; one that samples a framebuffer tile copy is never squeezed.
DrawPlacement placeRectangle(const PairGeometry& pair, const DrawCall& draw, bool readsTileCopy);
// A raw triangle draw.
DrawPlacement placeTriangle(const PairGeometry& pair, const DrawCall& draw);

} // namespace Vesmer

// Where draws land in a render target: scissors, clear rectangles and viewports from console
// rectangles, with horizontal origins, the 2D squeeze of wide outputs and the pixel-grid snap.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "display_list/draw_call.h"
#include "framebuffer/target_geometry.h"

namespace Vesmer {
namespace target_geometry_test {

// Quarter pixels of whole console pixels.
SubpixelRect pixels(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return SubpixelRect(left * 4, top * 4, right * 4, bottom * 4);
}

std::string text(const RenderRect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

TEST(TargetScissor, OriginsBlendAndTheSqueezeMoveTheEdges) {
    struct Row {
        const char* name;
        uint32_t nativeWidth;
        float factor;
        float blend;
        uint16_t leftOrigin;
        uint16_t rightOrigin;
        SubpixelRect rect;
        const char* want;
    };
    const Row rows[] = {
        // Without origins both edges squeeze toward the integer half of the width.
        {"no origin", 320, 0.5f, 1.0f, 2048, 2048, pixels(0, 10, 320, 20), "80,10,240,20"},
        {"odd width halves to an integer", 321, 0.0f, 1.0f, 2048, 2048, pixels(0, 0, 321, 1), "160,0,160,1"},
        // Blend 1 follows the origin fully; blend 0 ignores it.
        {"left origin, blend 1", 320, 0.5f, 1.0f, 0, 1024, pixels(0, 0, 320, 1), "0,0,320,1"},
        {"left origin, blend 0", 320, 0.5f, 0.0f, 0, 1024, pixels(0, 0, 320, 1), "80,0,240,1"},
        {"origin 512, blend 1", 320, 0.5f, 1.0f, 512, 512, pixels(0, 0, 320, 1), "80,0,240,1"},
        {"half blend", 320, 0.5f, 0.5f, 0, 2048, pixels(0, 0, 320, 1), "40,0,240,1"},
        // Edges are rounded up to whole console pixels first.
        {"quarter pixels round up", 320, 1.0f, 0.0f, 2048, 2048, SubpixelRect(1, 5, 9, 13), "1,2,3,4"},
        {"null rectangle", 320, 1.0f, 0.0f, 2048, 2048, SubpixelRect(), "0,0,0,0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const RenderRect got = computeTargetScissor(row.rect, 1.0f, 1.0f, row.nativeWidth, row.factor, row.blend, 0,
                                                    row.leftOrigin, row.rightOrigin);
        EXPECT_EQ(text(got), row.want);
    }
}

TEST(TargetScissor, AnchoredEdgesSnapToTheVerticalScaleGrid) {
    // Left edge 7 console pixels at x scale 1: 7 target pixels; at y scale 2 an anchored edge
    // drops to the even column, then moves by the offset.
    const SubpixelRect rect = pixels(7, 0, 9, 1);
    struct Row {
        float scaleY;
        int32_t offset;
        uint16_t leftOrigin;
        int32_t wantLeft;
    };
    const Row rows[] = {
        {2.0f, 0, 0, 6},      {2.0f, 3, 0, 3},      {2.0f, 3, 2048, 7},  {1.0f, 2, 0, 5},
        // A y scale that rounds to 0 gives a one-pixel grid instead of a division by zero.
        {0.4f, 0, 0, 7},      {0.0f, 1, 0, 6},      {-3.0f, 0, 0, 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.scaleY) + " offset " + std::to_string(row.offset) + " origin " +
                     std::to_string(row.leftOrigin));
        const RenderRect got =
            computeTargetScissor(rect, 1.0f, row.scaleY, 320, 1.0f, 1.0f, row.offset, row.leftOrigin, 2048);
        EXPECT_EQ(got.left, row.wantLeft);
        EXPECT_EQ(got.right, 9) << "the right edge has no origin";
    }
}

TEST(TargetScissor, ExtremeScalesSaturateInsteadOfOverflowing) {
    const RenderRect got = computeTargetScissor(pixels(-100, -100, 100, 100), 1e30f, 1e30f, 320, 1.0f, 1.0f, 0, 0, 0);
    EXPECT_EQ(got.right, INT32_MAX);
    EXPECT_EQ(got.top, INT32_MIN);
    const RenderRect nan = computeTargetScissor(pixels(0, 0, 10, 10), NAN, NAN, 320, 1.0f, 1.0f, 0, 2048, 2048);
    EXPECT_EQ(text(nan), "0,0,0,0");
}

TEST(RectangleViewport, OddWidthsAnchorAtTheExactCentreWithoutAnOrigin) {
    // Squeezed to nothing, the rectangle sits on its anchor: 160.5 console pixels at scale 2.
    const RenderViewport centre =
        computeRectangleViewport(pixels(0, 0, 321, 10), 2.0f, 2.0f, 321, 0.0f, 1.0f, 0.0f, 2048, 2048);
    EXPECT_EQ(centre.x, 321.0f);
    EXPECT_EQ(centre.width, 0.0f);
    EXPECT_EQ(centre.height, 20.0f);
    EXPECT_EQ(centre.maxDepth, 1.0f);
    // Origin 512 anchors at the integer half instead.
    const RenderViewport origin =
        computeRectangleViewport(pixels(0, 0, 321, 10), 2.0f, 2.0f, 321, 0.0f, 1.0f, 0.0f, 512, 512);
    EXPECT_EQ(origin.x, 320.0f);
}

TEST(RectangleViewport, AnchoredEdgesSnapAndMoveByTheOffset) {
    // Left 7 at scale (1, 2): 7 - fmod(7, 2) - 1.5.
    const RenderViewport snapped =
        computeRectangleViewport(pixels(7, 1, 20, 3), 1.0f, 2.0f, 320, 1.0f, 1.0f, 1.5f, 0, 2048);
    EXPECT_EQ(snapped.x, 4.5f);
    EXPECT_EQ(snapped.width, 20.0f - 4.5f);
    EXPECT_EQ(snapped.y, 2.0f);
    EXPECT_EQ(snapped.height, 4.0f);
    // A y scale of 0 has no grid to snap to: only the offset applies, and nothing is NaN.
    const RenderViewport flat =
        computeRectangleViewport(pixels(7, 1, 20, 3), 1.0f, 0.0f, 320, 1.0f, 1.0f, 1.0f, 0, 0);
    EXPECT_EQ(flat.x, 6.0f);
    EXPECT_EQ(flat.width, 13.0f);
}

TEST(AlignViewportX, OriginsPlaceTheSquareViewportInTheMargin) {
    const float margin = 100.0f;
    EXPECT_EQ(alignViewportX(0.0f, margin, 1.0f, 0.0f, 2048), 100.0f) << "no origin: centred";
    EXPECT_EQ(alignViewportX(0.0f, margin, 1.0f, 0.0f, 0), 0.0f);
    EXPECT_EQ(alignViewportX(0.0f, margin, 1.0f, 0.0f, 512), 100.0f);
    EXPECT_EQ(alignViewportX(0.0f, margin, 1.0f, 0.0f, 1024), 200.0f);
    EXPECT_EQ(alignViewportX(0.0f, margin, 0.0f, 0.0f, 1024), 100.0f) << "blend 0 ignores the origin";
    EXPECT_EQ(alignViewportX(5.0f, margin, 1.0f, 2.0f, 0), 3.0f);
}

TEST(FixRectangleEdges, EdgesWithinOnePixelOfTheAreaSnapToIt) {
    const SubpixelRect area(0, 0, 1280, 960);
    struct Row {
        SubpixelRect rect;
        bool enabled;
        SubpixelRect want;
    };
    const Row rows[] = {
        {SubpixelRect(0, 0, 1277, 957), true, SubpixelRect(0, 0, 1280, 960)},
        {SubpixelRect(0, 0, 1275, 955), true, SubpixelRect(0, 0, 1275, 955)},
        {SubpixelRect(0, 0, 1277, 957), false, SubpixelRect(0, 0, 1277, 957)},
        {SubpixelRect(0, 0, 1284, 964), true, SubpixelRect(0, 0, 1280, 960)},
        // A rectangle that starts at or right of the area's edge is left alone.
        {SubpixelRect(1280, 960, 1283, 963), true, SubpixelRect(1280, 960, 1283, 963)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.rect.lrx) + (row.enabled ? " on" : " off"));
        EXPECT_EQ(fixRectangleEdges(row.rect, area, row.enabled), row.want);
    }
}

TEST(Horizontal2DFactor, OnlyAnAreaShapedLikeThePictureIsSqueezed) {
    const float source = 4.0f / 3.0f;
    const float target = 16.0f / 9.0f;
    EXPECT_FLOAT_EQ(horizontal2DFactor(pixels(0, 0, 320, 240), source, target), 0.75f);
    EXPECT_FLOAT_EQ(horizontal2DFactor(pixels(0, 0, 300, 240), source, target), 0.75f) << "within 10 percent";
    EXPECT_EQ(horizontal2DFactor(pixels(0, 0, 320, 200), source, target), 1.0f);
    EXPECT_EQ(horizontal2DFactor(pixels(0, 0, 320, 240), source, source), 1.0f);
    EXPECT_EQ(horizontal2DFactor(pixels(0, 0, 320, 0), source, target), 1.0f) << "no height";
    EXPECT_EQ(horizontal2DFactor(SubpixelRect(), source, target), 1.0f) << "no scissor";
}

class DrawPlacementTest : public testing::Test {
protected:
    DrawPlacementTest() {
        pair.nativeWidth = 320;
        pair.scaleX = 4.0f;  // 1280 wide
        pair.scaleY = 3.0f;  // 960 wide at square pixels
        pair.targetHeight = 720.0f;
        pair.factor2D = 0.75f;
        pair.originBlend = 1.0f;
        pair.misalignment = 2.0f;
        pair.scissorArea = pixels(0, 0, 320, 240);
        draw.scissor = pixels(0, 0, 320, 240);
    }

    PairGeometry pair;
    DrawCall draw;
};

TEST_F(DrawPlacementTest, PerspectiveDrawsFillTheTargetUnlessTheProjectionHasAnOrigin) {
    const DrawPlacement full = place3D(pair, draw, false, 2048);
    EXPECT_EQ(full.viewport.x, 0.0f);
    EXPECT_EQ(full.viewport.width, 1280.0f);
    EXPECT_EQ(full.viewport.height, 720.0f);
    EXPECT_EQ(text(full.scissor), "0,0,1280,720");

    // A projection anchored at the left edge draws square pixels from the left, squeezing its
    // scissor like 2D work.
    const DrawPlacement left = place3D(pair, draw, false, 0);
    EXPECT_EQ(left.viewport.x, 0.0f);
    EXPECT_EQ(left.viewport.width, 960.0f);
    EXPECT_EQ(text(left.scissor), "160,0,1120,720");
    const DrawPlacement centred = place3D(pair, draw, false, 512);
    EXPECT_EQ(centred.viewport.x, 160.0f);

    // A scissor narrower than the pair's area on the right keeps square pixels too, unless the
    // group is orthographic.
    draw.scissor = pixels(0, 0, 160, 240);
    EXPECT_EQ(place3D(pair, draw, false, 2048).viewport.width, 1280.0f);
    pair.scissorArea = pixels(0, 0, 100, 240);
    EXPECT_EQ(place3D(pair, draw, false, 2048).viewport.width, 960.0f);
    EXPECT_EQ(place3D(pair, draw, true, 2048).viewport.width, 1280.0f);
}

TEST_F(DrawPlacementTest, FillsAndRectanglesSpanningTheAreaAreNotSqueezed) {
    draw.rect = pixels(0, 0, 320, 240);
    EXPECT_EQ(text(placeFill(pair, draw)), "0,0,1280,720");
    const DrawPlacement wide = placeRectangle(pair, draw, false);
    EXPECT_EQ(wide.viewport.width, 1280.0f);

    draw.rect = pixels(10, 10, 20, 20);
    // Squeezed around the centre (160) by 0.75: 47.5 .. 55 console pixels.
    const RenderRect fill = placeFill(pair, draw);
    EXPECT_EQ(fill.left, 190);
    EXPECT_EQ(fill.right, 220);
    const DrawPlacement small = placeRectangle(pair, draw, false);
    EXPECT_EQ(small.viewport.x, 190.0f);
    EXPECT_EQ(small.viewport.width, 30.0f);
    // A rectangle that samples a framebuffer copy keeps the copy's pixels where they were.
    const DrawPlacement copy = placeRectangle(pair, draw, true);
    EXPECT_EQ(copy.viewport.x, 40.0f);
    EXPECT_EQ(copy.viewport.width, 40.0f);
    // A fill 3 quarter pixels short of the area's right edge is extended with the fix on.
    pair.fixRectangleEdges = true;
    draw.rect = SubpixelRect(0, 0, 1277, 960);
    EXPECT_EQ(text(placeFill(pair, draw)), "0,0,1280,720");
    draw.rect = SubpixelRect(0, 0, 1275, 960);
    EXPECT_NE(placeFill(pair, draw).right, 1280);
}

TEST_F(DrawPlacementTest, TrianglesFillTheTargetWithASqueezedScissor) {
    const DrawPlacement placed = placeTriangle(pair, draw);
    EXPECT_EQ(placed.viewport.width, 1280.0f);
    EXPECT_EQ(text(placed.scissor), "160,0,1120,720");
    draw.scissor = SubpixelRect();
    EXPECT_EQ(text(placeTriangle(pair, draw).scissor), "0,0,0,0");
}

} // namespace
} // namespace Vesmer

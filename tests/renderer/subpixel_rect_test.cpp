/*
 * Pins down the arithmetic of a rectangle stored as four signed quarter-pixel edges, upper left
 * and lower right. Every test builds rectangles from raw edge values and compares results exactly,
 * apart from the saturation check, which looks at signs only. The cases share one rule: a
 * rectangle whose edges are inverted is null, and merge, intersection and containment each treat
 * null in their own way.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "display_list/subpixel_rect.h"

namespace subpixel_rect_test {

using Vesmer::SubpixelRect;

TEST(SubpixelRect, ResetRectangleIsNullAndAbsorbsMerges) {
    SubpixelRect rect;
    EXPECT_TRUE(rect.isNull());
    EXPECT_TRUE(rect.isEmpty());
    EXPECT_FALSE(rect.containsPoint(0, 0));
    rect.merge(SubpixelRect(0, 0, 8, 8));
    EXPECT_EQ(rect, SubpixelRect(0, 0, 8, 8));
    rect.merge(SubpixelRect());
    EXPECT_EQ(rect, SubpixelRect(0, 0, 8, 8)) << "merging a null rectangle changes nothing";
    // Takes the smaller upper-left and the larger lower-right edges: x runs from min(0, -4) to
    // max(8, 6), y from min(0, 4) to max(8, 20).
    rect.merge(SubpixelRect(-4, 4, 6, 20));
    EXPECT_EQ(rect, SubpixelRect(-4, 0, 8, 20));
}

// Null needs a lower-right edge below its upper-left one on either axis. Equal edges make a
// rectangle empty but not null, so null implies empty and not the reverse.
TEST(SubpixelRect, NullAndEmptyTable) {
    struct Row {
        SubpixelRect rect;
        bool null;
        bool empty;
    };
    const Row rows[] = {
        {{0, 0, 8, 8}, false, false},
        {{8, 0, 0, 8}, true, true},   // inverted in x
        {{0, 8, 8, 0}, true, true},   // inverted in y
        {{4, 0, 4, 8}, false, true},  // zero wide
        {{0, 4, 8, 4}, false, true},  // zero high
        {{-8, -8, -4, -4}, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.rect.ulx << "," << r.rect.uly << "," << r.rect.lrx << "," << r.rect.lry);
        EXPECT_EQ(r.rect.isNull(), r.null);
        EXPECT_EQ(r.rect.isEmpty(), r.empty);
    }
}

TEST(SubpixelRect, Intersection) {
    const SubpixelRect a(0, 0, 8, 8);
    const SubpixelRect apart = a.intersection(SubpixelRect(16, 16, 24, 24));
    // Larger upper-left and smaller lower-right edges are kept as they come out, so disjoint
    // inputs give an inverted rectangle, not the reset one.
    EXPECT_EQ(apart, SubpixelRect(16, 16, 8, 8));
    EXPECT_TRUE(apart.isNull());
    EXPECT_EQ(a.intersection(SubpixelRect(4, -4, 12, 4)), SubpixelRect(4, 0, 8, 4));
    // With a null side the answer is the reset rectangle, whatever the other holds.
    EXPECT_EQ(a.intersection(SubpixelRect()), SubpixelRect());
    EXPECT_EQ(SubpixelRect(8, 0, 0, 8).intersection(a), SubpixelRect());
}

// INT32_MAX must round up without first adding 3 to the edge, which would overflow.
TEST(SubpixelRect, WholePixelEdgesFloorAndRoundUp) {
    struct Row {
        int32_t edge;
        int32_t floor;
        int32_t ceil;
    };
    const Row rows[] = {
        {1, 0, 1},   {4, 1, 1},           {5, 1, 2},          {0, 0, 0},
        {-1, -1, 0}, {-4, -1, -1},        {-5, -2, -1},       {INT32_MAX, INT32_MAX >> 2, (INT32_MAX >> 2) + 1},
        {INT32_MIN, INT32_MIN / 4, INT32_MIN / 4},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.edge);
        const SubpixelRect rect(r.edge, r.edge, r.edge, r.edge);
        EXPECT_EQ(rect.left(false), r.floor);
        EXPECT_EQ(rect.left(true), r.ceil);
        EXPECT_EQ(rect.top(true), r.ceil);
        EXPECT_EQ(rect.right(false), r.floor);
        EXPECT_EQ(rect.bottom(true), r.ceil);
    }
    const SubpixelRect rect(1, 1, 5, 5);
    // Edges 1 and 5 floor to 0 and 1 and round up to 1 and 2, so the widths are 2 - 0, 1 - 0 and 2
    // - 1.
    EXPECT_EQ(rect.width(false, true), 2);
    EXPECT_EQ(rect.width(false, false), 1);
    EXPECT_EQ(rect.width(true, true), 1);
    EXPECT_EQ(rect.height(false, true), 2);
}

TEST(SubpixelRect, ScaledWidensToWholeScaledPixels) {
    struct Row {
        SubpixelRect rect;
        float xScale;
        float yScale;
        SubpixelRect expected;
    };
    const Row rows[] = {
        {{1, 1, 5, 5}, 2.0f, 2.0f, {0, 0, 16, 16}},
        {{0, 0, 1280, 960}, 1.0f, 1.0f, {0, 0, 1280, 960}},
        {{4, 8, 12, 16}, 1.5f, 0.5f, {4, 4, 20, 8}},      // 1 * 1.5 floors to 1; 3 * 1.5 rounds up to 5
        {{-3, -3, 3, 3}, 2.0f, 2.0f, {-8, -8, 8, 8}},    // negative edges floor
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.rect.ulx << "," << r.rect.uly << "," << r.rect.lrx << "," << r.rect.lry);
        EXPECT_EQ(r.rect.scaled(r.xScale, r.yScale), r.expected);
    }
    // Extreme edges saturate instead of overflowing.
    const SubpixelRect huge = SubpixelRect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX).scaled(1000.0f, 1000.0f);
    // A wrapped conversion could flip an edge's sign, so the signs are enough here.
    EXPECT_LT(huge.ulx, 0);
    EXPECT_GT(huge.lrx, 0);
}

TEST(SubpixelRect, ContainmentIsInclusive) {
    const SubpixelRect rect(0, 0, 8, 8);
    EXPECT_TRUE(rect.containsPoint(8, 8));
    EXPECT_TRUE(rect.containsPoint(0, 0));
    EXPECT_FALSE(rect.containsPoint(9, 0));
    EXPECT_FALSE(rect.containsPoint(0, -1));
    EXPECT_FALSE(SubpixelRect().containsPoint(0, 0));
    EXPECT_TRUE(rect.containsRect(SubpixelRect(0, 0, 8, 8)));
    EXPECT_TRUE(rect.containsRect(SubpixelRect(2, 2, 4, 4)));
    EXPECT_FALSE(rect.containsRect(SubpixelRect(2, 2, 9, 4)));
    // No test for null: the reset rectangle's inverted edges pass every comparison.
    EXPECT_TRUE(rect.containsRect(SubpixelRect()));
}

} // namespace

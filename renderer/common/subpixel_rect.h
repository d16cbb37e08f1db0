#pragma once

#include <cstdint>

namespace Vesmer {

// An axis-aligned rectangle in the display processor's 10.2 fixed-point screen
// coordinates (quarter pixels). Scissors, the drawn areas of framebuffer pairs,
// the written areas of framebuffers and the part of a framebuffer that the video
// interface shows all use it. A plain value: copy it freely.
//
// The rectangle is null when it is inverted (ulx > lrx or uly > lry); the reset
// state is the most inverted one, so merging anything into it gives that thing.
// Whole-pixel edges are an arithmetic shift right by 2 (a floor, also for
// negative values), after adding 3 when rounding up.
struct SubpixelRect {
    int32_t ulx;
    int32_t uly;
    int32_t lrx;
    int32_t lry;

    SubpixelRect() { reset(); }
    SubpixelRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) : ulx(ulx), uly(uly), lrx(lrx), lry(lry) {}

    // Inline, with set, isNull, merge and intersection: every triangle takes them.
    void reset() {
        ulx = INT32_MAX;
        uly = INT32_MAX;
        lrx = INT32_MIN;
        lry = INT32_MIN;
    }
    // Stores the values as they are: no ordering, no clamping.
    void set(int32_t newUlx, int32_t newUly, int32_t newLrx, int32_t newLry) {
        ulx = newUlx;
        uly = newUly;
        lrx = newLrx;
        lry = newLry;
    }

    bool isNull() const { return ulx > lrx || uly > lry; }
    // Null, or zero wide, or zero high.
    bool isEmpty() const;

    // Grows this rectangle to hold other. A null argument changes nothing because
    // of the reset state's extreme values, so callers need not test for it.
    void merge(const SubpixelRect& other) {
        ulx = other.ulx < ulx ? other.ulx : ulx;
        uly = other.uly < uly ? other.uly : uly;
        lrx = other.lrx > lrx ? other.lrx : lrx;
        lry = other.lry > lry ? other.lry : lry;
    }
    // The overlap of the two; the reset rectangle when either side is null, and a
    // null rectangle when they do not overlap.
    SubpixelRect intersection(const SubpixelRect& other) const {
        if (isNull() || other.isNull()) {
            return SubpixelRect();
        }
        return SubpixelRect(other.ulx > ulx ? other.ulx : ulx, other.uly > uly ? other.uly : uly,
                            other.lrx < lrx ? other.lrx : lrx, other.lry < lry ? other.lry : lry);
    }

    // Edges in whole pixels, rounded up when ceil is set.
    int32_t left(bool ceil) const;
    int32_t top(bool ceil) const;
    int32_t right(bool ceil) const;
    int32_t bottom(bool ceil) const;
    int32_t width(bool ceilLeft, bool ceilRight) const;
    int32_t height(bool ceilTop, bool ceilBottom) const;

    // The rectangle at another resolution. It widens rather than narrows: the
    // upper-left corner is floored to whole pixels before and after scaling, the
    // lower-right corner rounded up, so a partly covered pixel stays covered.
    SubpixelRect scaled(float xScale, float yScale) const;

    // Inclusive on all four edges; false for a null rectangle.
    bool containsPoint(int32_t x, int32_t y) const;
    // Edge comparisons only: no test for null on either side.
    bool containsRect(const SubpixelRect& other) const;

    bool operator==(const SubpixelRect&) const = default;
};

} // namespace Vesmer

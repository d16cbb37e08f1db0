#include "common/subpixel_rect.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Vesmer {

namespace {

// Sums are done in 64 bits: an edge near INT32_MAX plus 3 must not overflow.
int32_t wholePixels(int32_t edge, bool ceil) {
    const int64_t value = static_cast<int64_t>(edge) + (ceil ? 3 : 0);
    return static_cast<int32_t>(value >> 2);
}

// The scaled edge back in quarter pixels. The float may lie outside the 32-bit
// range for extreme edges or factors (or be NaN); it saturates instead of being
// undefined.
int32_t scaledEdge(float value) {
    constexpr double limit = std::numeric_limits<int32_t>::max() / 4;
    if (std::isnan(value)) {
        return 0;
    }
    const double clamped = std::clamp(static_cast<double>(value), -limit, limit);
    return static_cast<int32_t>(clamped) * 4;
}

} // namespace

bool SubpixelRect::isEmpty() const { return isNull() || lrx == ulx || lry == uly; }

int32_t SubpixelRect::left(bool ceil) const { return wholePixels(ulx, ceil); }
int32_t SubpixelRect::top(bool ceil) const { return wholePixels(uly, ceil); }
int32_t SubpixelRect::right(bool ceil) const { return wholePixels(lrx, ceil); }
int32_t SubpixelRect::bottom(bool ceil) const { return wholePixels(lry, ceil); }

int32_t SubpixelRect::width(bool ceilLeft, bool ceilRight) const {
    return static_cast<int32_t>(static_cast<int64_t>(right(ceilRight)) - left(ceilLeft));
}

int32_t SubpixelRect::height(bool ceilTop, bool ceilBottom) const {
    return static_cast<int32_t>(static_cast<int64_t>(bottom(ceilBottom)) - top(ceilTop));
}

SubpixelRect SubpixelRect::scaled(float xScale, float yScale) const {
    return SubpixelRect(scaledEdge(std::floor(static_cast<float>(left(false)) * xScale)),
                        scaledEdge(std::floor(static_cast<float>(top(false)) * yScale)),
                        scaledEdge(std::ceil(static_cast<float>(right(true)) * xScale)),
                        scaledEdge(std::ceil(static_cast<float>(bottom(true)) * yScale)));
}

bool SubpixelRect::containsPoint(int32_t x, int32_t y) const {
    if (isNull()) {
        return false;
    }
    return x >= ulx && x <= lrx && y >= uly && y <= lry;
}

bool SubpixelRect::containsRect(const SubpixelRect& other) const {
    return other.ulx >= ulx && other.uly >= uly && other.lrx <= lrx && other.lry <= lry;
}

} // namespace Vesmer

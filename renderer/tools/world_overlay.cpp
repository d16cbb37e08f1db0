/*
 * Collects world-space shapes during a frame and projects them to window pixels at its end.
 * Starting a frame derives the camera, the cursor ray and the pixel scale that the picking, gizmo
 * and drawing code share, so it has to come before them. Draw calls only append to a list, each
 * entry keeping the colour and sorting state of that moment, and the end of the frame orders and
 * draws it. The gizmo's drag state alone carries over between frames, until the button is up.
 */
#include "tools/world_overlay.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <imgui.h>

namespace Vesmer {

namespace {

Float3 add(const Float3& a, const Float3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

Float3 sub(const Float3& a, const Float3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Float3 scale(const Float3& a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}

float dot(const Float3& a, const Float3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Float3 cross(const Float3& a, const Float3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float length(const Float3& a) {
    return std::sqrt(dot(a, a));
}

// The unit vector along a; zero stays zero.
Float3 normalize(const Float3& a) {
    const float l = length(a);
    // A NaN length fails the comparison too, so it also gives the zero vector, which the circle
    // drawing takes as "no direction".
    return l > 0.0f ? scale(a, 1.0f / l) : Float3{};
}

float& component(Float3& v, int axis) {
    // An index other than 0 or 1 selects z, so callers keep to 0, 1 and 2.
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

Float3 unitAxis(int axis) {
    Float3 v;
    component(v, axis) = 1.0f;
    return v;
}

Float3 xyz(const Float4& v) {
    return {v.x, v.y, v.z};
}

bool finite(float v) {
    return std::isfinite(v);
}

// Channels of colours made from any float: NaN counts as 0.
ImU32 packColor(const Float4& c) {
    // std::clamp would hand NaN through, because its comparisons with NaN are false.
    const auto channel = [](float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); };
    return ImGui::ColorConvertFloat4ToU32(ImVec4(channel(c.x), channel(c.y), channel(c.z), channel(c.w)));
}

// Segments of a circle of this many pixels' radius when none were asked for.
int autoSegments(float pixels) {
    // Written as a negation so that NaN takes this branch as well.
    if (!(pixels > 0.0f)) {
        return 8;
    }
    // One segment for every two pixels of radius: 40 pixels give 20. Clamping before the cast
    // keeps an infinite or huge radius within int's range.
    return static_cast<int>(std::clamp(pixels * 0.5f, 8.0f, 64.0f));
}

// Points closer to the camera plane than this (in clip w) are cut away.
constexpr float NearW = 1e-4f;
// Shapes larger than this on screen are not drawn: only a camera inside one gets there.
constexpr float MaxScreenExtent = 1e6f;

struct Projector {
    const Matrix4& viewProjection;
    const WorldOverlay::FrameInput& input;

    Float4 clip(const Float3& p) const { return transformPoint(p.x, p.y, p.z, viewProjection); }

    bool toScreen(const Float4& c, ImVec2& out) const {
        // Half of NearW, because an end that segment() cut to NearW can come out slightly below it
        // by rounding.
        if (!(c.w > NearW * 0.5f)) {
            return false;
        }
        const float x = input.viewportX + (c.x / c.w * 0.5f + 0.5f) * input.viewportWidth;
        // Clip y points up and window y down, hence the minus. In a viewport 600 high at y 0, a
        // clip y/w of 0.5 lands at (0.5 - 0.25) x 600 = 150.
        const float y = input.viewportY + (0.5f - c.y / c.w * 0.5f) * input.viewportHeight;
        if (!finite(x) || !finite(y) || std::fabs(x) > MaxScreenExtent || std::fabs(y) > MaxScreenExtent) {
            return false;
        }
        out = ImVec2(x, y);
        return true;
    }

    // The part of the segment in front of the camera, on screen.
    bool segment(const Float3& a, const Float3& b, ImVec2& sa, ImVec2& sb) const {
        Float4 ca = clip(a);
        Float4 cb = clip(b);
        // Cutting happens in clip space, before the division by w: a point behind the camera has a
        // negative w and would come out mirrored on screen.
        if (ca.w < NearW && cb.w < NearW) {
            return false;
        }
        const auto cut = [](Float4& behind, const Float4& front) {
            // The divisor can't be zero, since one w is below NearW and the other is not. With w
            // of -1 behind and 1 in front, t is about 0.5, the middle of the segment.
            const float t = (NearW - behind.w) / (front.w - behind.w);
            for (int i = 0; i < 4; ++i) {
                behind[i] = behind[i] + (front[i] - behind[i]) * t;
            }
        };
        if (ca.w < NearW) {
            cut(ca, cb);
        } else if (cb.w < NearW) {
            cut(cb, ca);
        }
        return toScreen(ca, sa) && toScreen(cb, sb);
    }
};

} // namespace

bool intersects(const OverlayRay& ray, const OverlaySphere& sphere) {
    // |origin + t direction - center|^2 = radius^2 with a unit direction.
    const Float3 offset = sub(ray.origin, sphere.center);
    // Half the linear coefficient of t^2 + 2bt + c = 0, which is why the discriminant below needs
    // no factors of 4.
    const float b = dot(offset, ray.direction);
    const float c = dot(offset, offset) - sphere.radius * sphere.radius;
    if (c <= 0.0f) {
        return true;  // the origin is inside
    }
    // Outside the sphere, a positive b means that the ray leads away from the centre.
    if (b > 0.0f) {
        return false;  // the sphere is behind
    }
    // For a ray from zero along -z and a sphere of radius 2 at (0, 1, -5), b is -5 and c is 22, so
    // 25 - 22 = 3 is a hit. Zero, a ray just touching, counts too.
    return b * b - c >= 0.0f;
}

void WorldOverlay::beginFrame(const FrameInput& input) {
    // Must be read before m_input is overwritten; the gizmo compares the two states to find the
    // frame in which the button went down.
    m_previousMouseDown = m_input.mouseDown;
    m_input = input;
    if (!input.mouseDown) {
        // A drag ends with the button, even when its gizmo was not drawn again.
        m_activeId = 0;
        m_activeAxis = -1;
    }
    m_viewProjection = multiplyMatrix(input.view, input.projection);
    const Matrix4 inverseView = inverseMatrix(input.view);
    // With row vectors, the inverse view's row 3 is where the view space's zero point lies in the
    // world, and row 2 is where its +z axis points.
    m_viewOrigin = xyz(inverseView.row(3));
    m_viewDirection = normalize(xyz(inverseView.row(2)));

    const Matrix4& p = input.projection;
    // A perspective projection puts depth into w (its fourth column); an
    // orthographic one leaves w at 1.
    m_orthographic = p[0][3] == 0.0f && p[1][3] == 0.0f && p[2][3] == 0.0f;
    // 2 / m11 is the view's height at unit distance, or its whole height when orthographic.
    m_projectionScaleY = p[1][1] != 0.0f ? std::fabs(2.0f / p[1][1]) : 1.0f;

    // An empty viewport counts as one pixel, so the divisions below stay defined.
    const float width = input.viewportWidth > 0.0f ? input.viewportWidth : 1.0f;
    const float height = input.viewportHeight > 0.0f ? input.viewportHeight : 1.0f;
    const float ndcX = (input.mouseX - input.viewportX) / width * 2.0f - 1.0f;
    // The inverse of Projector::toScreen: the viewport's top edge gives 1 and its bottom edge -1.
    const float ndcY = 1.0f - (input.mouseY - input.viewportY) / height * 2.0f;
    const Matrix4 inverseViewProjection = inverseMatrix(m_viewProjection);
    const auto unproject = [&](float z) {
        const Float4 h = transformPoint(ndcX, ndcY, z, inverseViewProjection);
        return h.w != 0.0f ? Float3{h.x / h.w, h.y / h.w, h.z / h.w} : Float3{};
    };
    const Float3 nearPoint = unproject(-1.0f);
    const Float3 farPoint = unproject(1.0f);
    // Perspective rays all leave the camera's position; orthographic ones are parallel, so each
    // starts at its own point under the mouse.
    m_cursorRay.origin = m_orthographic ? nearPoint : m_viewOrigin;
    m_cursorRay.direction = normalize(sub(farPoint, nearPoint));

    m_color = {1.0f, 1.0f, 1.0f, 1.0f};
    // Pushes left without a pop end here and don't reach into the next frame.
    m_sortingStack.clear();
    m_sorting = false;
    m_primitives.clear();
}

// With a scale of 2, a distance of 10 and a viewport 800 high, 64 pixels are 2 x 10 x 64 / 800 =
// 1.6 world units. endFrame uses it the other way round: a radius divided by the size of one pixel
// is the radius in pixels.
float WorldOverlay::pixelsToWorldSize(const Float3& position, float pixels) const {
    const float distance = m_orthographic ? 1.0f : length(sub(position, m_viewOrigin));
    const float height = m_input.viewportHeight > 0.0f ? m_input.viewportHeight : 1.0f;
    return m_projectionScaleY * distance * pixels / height;
}

// Leaves x and y untouched when it returns false, which it also does for a result that is not
// finite or exceeds MaxScreenExtent. A position outside the viewport still succeeds.
bool WorldOverlay::projectToScreen(const Float3& position, float& x, float& y) const {
    ImVec2 screen;
    if (!Projector{m_viewProjection, m_input}.toScreen(transformPoint(position.x, position.y, position.z,
                                                                       m_viewProjection),
                                                        screen)) {
        return false;
    }
    x = screen.x;
    y = screen.y;
    return true;
}

void WorldOverlay::pushEnableSorting(bool enable) {
    m_sortingStack.push_back(m_sorting);
    // Affects only shapes added from now on; those already in the list keep the flag they were
    // stored with.
    m_sorting = enable;
}

void WorldOverlay::popEnableSorting() {
    // A pop without a push changes nothing.
    if (!m_sortingStack.empty()) {
        m_sorting = m_sortingStack.back();
        m_sortingStack.pop_back();
    }
}

void WorldOverlay::drawSphereFilled(const Float3& center, float radius, int detail) {
    m_primitives.push_back({Shape::FilledSphere, center, {}, radius, 1.0f, detail, m_color, m_sorting});
}

void WorldOverlay::drawSphere(const Float3& center, float radius, int detail) {
    m_primitives.push_back({Shape::WireSphere, center, {}, radius, 1.0f, detail, m_color, m_sorting});
}

void WorldOverlay::drawCircle(const Float3& center, const Float3& normal, float radius, int detail) {
    m_primitives.push_back({Shape::Circle, center, normal, radius, 1.0f, detail, m_color, m_sorting});
}

void WorldOverlay::drawLine(const Float3& start, const Float3& end, float pixels, const Float4& color) {
    // A line stores its end in the axis field and takes the colour passed in, not the current one.
    m_primitives.push_back({Shape::Line, start, end, 0.0f, pixels, -1, color, m_sorting});
}

WorldOverlay::Id WorldOverlay::makeId(const char* text) {
    // FNV-1a; 0 stays free to mean "no gizmo".
    uint64_t hash = 0xCBF29CE484222325ull;
    for (const char* c = text; *c != '\0'; ++c) {
        // The cast makes bytes above 127 hash alike whether char is signed or not.
        hash = (hash ^ static_cast<uint8_t>(*c)) * 0x100000001B3ull;
    }
    return hash != 0 ? hash : 1;
}

// Returns s in world units, as the axis has unit length. For the x axis through zero and a ray
// from (3, 0, 5) along -z, b is 0 and s is 3. The ray counts as a whole line, so points behind its
// origin take part.
float WorldOverlay::axisParameter(int axis, const Float3& origin) const {
    // The closest point between the line origin + s axis and the cursor ray.
    const Float3 a = unitAxis(axis);
    const Float3& d = m_cursorRay.direction;
    const Float3 w = sub(origin, m_cursorRay.origin);
    const float b = dot(a, d);
    const float denominator = 1.0f - b * b;
    // The denominator is the squared sine of the angle between axis and ray; near zero the
    // division would throw the position far away. The negation also catches NaN.
    if (!(denominator > 1e-6f)) {
        return NAN;  // the ray runs along the axis: no point is closest
    }
    return (b * dot(d, w) - dot(a, w)) / denominator;
}

// Call it once per frame for each gizmo, between beginFrame and endFrame, with an id other than 0.
// It moves a running drag first, then looks for a new one, then adds the handles, so they appear
// at the moved position.
bool WorldOverlay::gizmoTranslation(Id id, Float3& position) {
    const bool pressed = m_input.mouseDown && !m_previousMouseDown;
    bool moved = false;
    if (m_activeId == id) {
        const float t = axisParameter(m_activeAxis, m_dragStartPosition);
        if (finite(t)) {
            Float3 next = m_dragStartPosition;
            // Measured from the start of the drag, not from the last frame, so rounding doesn't
            // add up. Taken at parameter 20 with x at 100, a parameter of 35 now gives x = 115.
            component(next, m_activeAxis) += t - m_dragStartParameter;
            moved = !(next == position);
            position = next;
        }
    }

    const float handleLength = pixelsToWorldSize(position, GizmoPixels);
    int hovered = -1;
    // While any gizmo is dragged, none can be hovered or taken. When handles of several overlap,
    // the first one called takes the press.
    if (m_activeId == 0) {
        // Starting at the pick radius makes it the limit; on equal distances the earlier axis
        // stays.
        float nearest = HandlePickPixels;
        const Projector projector{m_viewProjection, m_input};
        for (int axis = 0; axis < 3; ++axis) {
            ImVec2 a, b;
            if (!projector.segment(position, add(position, scale(unitAxis(axis), handleLength)), a, b)) {
                continue;
            }
            // Distance from the mouse to the handle on screen.
            const float ex = b.x - a.x, ey = b.y - a.y;
            const float mx = m_input.mouseX - a.x, my = m_input.mouseY - a.y;
            const float lengthSquared = ex * ex + ey * ey;
            // The nearest point's place along the handle, kept between its ends. For a handle from
            // (100, 100) to (164, 100) and the mouse at (132, 104), s is 0.5 and the distance 4
            // pixels, near enough. A handle seen end-on has no length and is measured from its
            // start.
            const float s = lengthSquared > 0.0f ? std::clamp((mx * ex + my * ey) / lengthSquared, 0.0f, 1.0f) : 0.0f;
            const float distance = std::hypot(mx - s * ex, my - s * ey);
            if (distance < nearest) {
                nearest = distance;
                hovered = axis;
            }
        }
        if (pressed && hovered >= 0) {
            const float t = axisParameter(hovered, position);
            // No drag starts on an axis that the ray runs along, because there would be no start
            // parameter to measure from.
            if (finite(t)) {
                m_activeId = id;
                m_activeAxis = hovered;
                m_dragStartPosition = position;
                m_dragStartParameter = t;
            }
        }
    }

    static const Float4 axisColors[3] = {{1.0f, 0.2f, 0.2f, 1.0f}, {0.2f, 1.0f, 0.2f, 1.0f}, {0.2f, 0.4f, 1.0f, 1.0f}};
    const Float4 highlight{1.0f, 0.9f, 0.2f, 1.0f};
    for (int axis = 0; axis < 3; ++axis) {
        const bool lit = (m_activeId == id && m_activeAxis == axis) || (m_activeId == 0 && hovered == axis);
        drawLine(position, add(position, scale(unitAxis(axis), handleLength)), 4.0f, lit ? highlight : axisColors[axis]);
    }
    return moved;
}

// Leaves the shape list filled, so primitives() can still be read until the next beginFrame. The
// pointers gathered here rely on nothing being added meanwhile.
void WorldOverlay::endFrame() {
    std::vector<const Primitive*> order;
    order.reserve(m_primitives.size());
    for (const Primitive& primitive : m_primitives) {
        if (!primitive.sorted) {
            order.push_back(&primitive);
        }
    }
    const size_t firstSorted = order.size();
    for (const Primitive& primitive : m_primitives) {
        if (primitive.sorted) {
            order.push_back(&primitive);
        }
    }
    const auto distance = [&](const Primitive* p) {
        // A line is sorted by its midpoint, since its two fields hold start and end.
        const Float3 center = p->shape == Shape::Line ? scale(add(p->center, p->axis), 0.5f) : p->center;
        const float d = length(sub(center, m_viewOrigin));
        // NaN would break the strict ordering that std::stable_sort requires; as 0 such a shape
        // sorts as nearest and is drawn last.
        return std::isnan(d) ? 0.0f : d;
    };
    std::stable_sort(order.begin() + static_cast<std::ptrdiff_t>(firstSorted), order.end(),
                     [&](const Primitive* a, const Primitive* b) { return distance(a) > distance(b); });

    ImDrawList* list = ImGui::GetBackgroundDrawList();
    const Projector projector{m_viewProjection, m_input};
    const auto circle = [&](const Float3& center, const Float3& normal, float radius, int detail, ImU32 color) {
        const Float3 n = normalize(normal);
        // A zero normal defines no plane to draw the circle in.
        if (n == Float3{} || !(radius > 0.0f) || !finite(radius)) {
            return;
        }
        // Two unit vectors across the normal.
        const Float3 helper = std::fabs(n.x) < 0.9f ? Float3{1.0f, 0.0f, 0.0f} : Float3{0.0f, 1.0f, 0.0f};
        const Float3 u = normalize(cross(n, helper));
        const Float3 v = cross(n, u);
        // A requested count is capped at 256, which bounds the work of the loop below.
        const int segments = detail > 0 ? std::min(detail, 256)
                                        : autoSegments(radius / pixelsToWorldSize(center, 1.0f));
        Float3 previous = add(center, scale(u, radius));
        // The point at angle 0 is already in previous, and the last step reaches the full turn and
        // closes the circle. Eight segments step by 45 degrees.
        for (int i = 1; i <= segments; ++i) {
            const float angle = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(segments);
            const Float3 next = add(center, add(scale(u, radius * std::cos(angle)), scale(v, radius * std::sin(angle))));
            ImVec2 a, b;
            // Each chord is cut on its own, so a circle reaching behind the camera still shows its
            // front part.
            if (projector.segment(previous, next, a, b)) {
                list->AddLine(a, b, color, 1.0f);
            }
            previous = next;
        }
    };

    for (const Primitive* p : order) {
        const ImU32 color = packColor(p->color);
        switch (p->shape) {
        case Shape::Line: {
            ImVec2 a, b;
            if (projector.segment(p->center, p->axis, a, b)) {
                list->AddLine(a, b, color, std::clamp(p->pixels, 1.0f, 64.0f));
            }
            break;
        }
        case Shape::Circle:
            circle(p->center, p->axis, p->radius, p->detail, color);
            break;
        case Shape::WireSphere:
            for (int axis = 0; axis < 3; ++axis) {
                circle(p->center, unitAxis(axis), p->radius, p->detail, color);
            }
            break;
        case Shape::FilledSphere: {
            ImVec2 center;
            const Float4 clip = projector.clip(p->center);
            const float pixels = p->radius / pixelsToWorldSize(p->center, 1.0f);
            // Drawn as a flat disc around the projected centre, so nothing appears once the centre
            // is behind the camera. The upper limit also drops the infinite radius that arises
            // when the camera sits exactly at the centre.
            if (clip.w >= NearW && projector.toScreen(clip, center) && pixels > 0.0f && pixels < MaxScreenExtent) {
                const int segments = p->detail > 0 ? std::min(p->detail, 256) : autoSegments(pixels);
                list->AddCircleFilled(center, pixels, color, segments);
            }
            break;
        }
        }
    }
}

} // namespace Vesmer

#pragma once

#include <cstdint>
#include <vector>

#include "common/transform_math.h"

namespace Vesmer {

// A ray in world space; direction has unit length.
struct OverlayRay {
    Float3 origin;
    Float3 direction;
};

struct OverlaySphere {
    Float3 center;
    float radius = 0.0f;
};

// Whether the ray meets the sphere ahead of its origin (or starts inside it).
bool intersects(const OverlayRay& ray, const OverlaySphere& sphere);

// Shapes drawn over the game's picture at world positions, with the picking ray
// under the mouse and a translation gizmo: what the light preset editor draws in
// the world. Each frame is fed the view, the projection (row-vector matrices,
// clip = world x view x projection, clip y up, the camera looking along its view
// space's -z), the viewport in window pixels and the mouse, collects the shapes
// the tools add, and at its end draws them into Dear ImGui's background list.
// Begin and end it inside a Dear ImGui frame.
class WorldOverlay {
public:
    struct FrameInput {
        Matrix4 view = Matrix4::identity();
        Matrix4 projection = Matrix4::identity();
        float viewportX = 0.0f;
        float viewportY = 0.0f;
        float viewportWidth = 1.0f;
        float viewportHeight = 1.0f;
        float mouseX = 0.0f;  // window pixels
        float mouseY = 0.0f;
        bool mouseDown = false;  // left button
    };

    enum class Shape : uint8_t { FilledSphere, WireSphere, Circle, Line };

    // One shape of the frame, as drawn: in world units, with the colour and alpha
    // current when it was added.
    struct Primitive {
        Shape shape = Shape::Line;
        Float3 center;  // a line's start
        Float3 axis;    // a line's end; a circle's normal
        float radius = 0.0f;
        float pixels = 1.0f;  // a line's width
        int detail = -1;      // segments; -1 chosen from the size on screen
        Float4 color;         // straight alpha
        bool sorted = false;  // drawn back to front with the other sorted shapes
    };

    using Id = uint64_t;

    // Starts a frame: derives the view origin and axes, the cursor ray and the
    // pixel scale from the input, and empties the shape list.
    void beginFrame(const FrameInput& input);
    // Draws the frame's shapes into Dear ImGui's background draw list, unsorted
    // ones in order, then sorted ones farthest first. Inside a Dear ImGui frame.
    void endFrame();

    const FrameInput& input() const { return m_input; }
    const OverlayRay& cursorRay() const { return m_cursorRay; }
    // The camera's position, and the world direction of its view space's +z: the
    // camera looks the opposite way, so origin - d x direction is d units ahead.
    const Float3& viewOrigin() const { return m_viewOrigin; }
    const Float3& viewDirection() const { return m_viewDirection; }
    bool orthographic() const { return m_orthographic; }
    float viewportHeight() const { return m_input.viewportHeight; }
    // The world size of a length of `pixels` on screen at position: the view's
    // height at unit distance (or its whole height when orthographic) x the
    // distance from the view origin (1 when orthographic) x pixels / viewport
    // height.
    float pixelsToWorldSize(const Float3& position, float pixels) const;
    // The window pixel of a world position; false behind the camera.
    bool projectToScreen(const Float3& position, float& x, float& y) const;

    // Shapes added while sorting is on are drawn back to front.
    void pushEnableSorting(bool enable);
    void popEnableSorting();
    void setColor(const Float4& color) { m_color = color; }  // also sets the alpha
    void setAlpha(float alpha) { m_color.w = alpha; }
    const Float4& color() const { return m_color; }

    void drawSphereFilled(const Float3& center, float radius, int detail = -1);
    // Three great circles, one around each world axis.
    void drawSphere(const Float3& center, float radius, int detail = -1);
    void drawCircle(const Float3& center, const Float3& normal, float radius, int detail = -1);
    void drawLine(const Float3& start, const Float3& end, float pixels, const Float4& color);

    static Id makeId(const char* text);
    // Three axis handles along world x, y and z; pressing the left button on one
    // and dragging moves position along that axis by the closest point between the
    // mouse ray and the axis. True while it moved position this frame.
    bool gizmoTranslation(Id id, Float3& position);
    // The gizmo being dragged; 0 for none.
    Id activeId() const { return m_activeId; }

    const std::vector<Primitive>& primitives() const { return m_primitives; }

    // The handles' length on screen and how near the mouse must be to take one.
    static constexpr float GizmoPixels = 64.0f;
    static constexpr float HandlePickPixels = 6.0f;

private:
    float axisParameter(int axis, const Float3& origin) const;

    FrameInput m_input;
    Matrix4 m_viewProjection;
    OverlayRay m_cursorRay;
    Float3 m_viewOrigin;
    Float3 m_viewDirection;
    float m_projectionScaleY = 1.0f;
    bool m_orthographic = false;
    bool m_previousMouseDown = false;

    Float4 m_color{1.0f, 1.0f, 1.0f, 1.0f};
    std::vector<bool> m_sortingStack;
    bool m_sorting = false;
    std::vector<Primitive> m_primitives;

    Id m_activeId = 0;
    int m_activeAxis = -1;
    float m_dragStartParameter = 0.0f;
    Float3 m_dragStartPosition;
};

} // namespace Vesmer

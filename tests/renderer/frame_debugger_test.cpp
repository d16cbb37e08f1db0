// The frame debugger on fixture workloads: picking, the view-mode colours, the view limits, the
// statistics, the free camera and the picking popup drawn on backend-less Dear ImGui frames.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/vi.h"
#include "app/workload.h"
#include "display_list/transform_math.h"
#include "matrix_testing.h"
#include "support/imgui_frames.h"
#include "tools/frame_debugger.h"
#include "tools/packed_color.h"
#include "tools/presets.h"

namespace frame_debugger_test {

using namespace Vesmer;

// A workload built pair by pair, group by group and draw by draw.
struct FrameBuilder {
    // The helpers below append to this and keep its stored counts in step with its lists. Tests
    // may also edit it directly, which they do to plant bad indices, tiles or flush reasons.
    Workload workload;

    // The default addresses are the same for each call, so a test that must tell pairs apart
    // passes its own. Finish with the returned reference before adding another pair, because
    // growing the list may move its elements.
    FramebufferPair& pair(uint32_t colorAddress = 0x100000, uint32_t depthAddress = 0x200000) {
        FramebufferPair& added = workload.framebufferPairs.emplace_back();
        added.colorAddress = colorAddress;
        added.depthAddress = depthAddress;
        workload.framebufferPairCount = static_cast<uint32_t>(workload.framebufferPairs.size());
        return added;
    }
    // Appends to the pair added last, so pair() has to come first: back() on an empty list is
    // undefined. transformIndex selects the entry of the workload's view and projection transforms
    // that the free camera reads.
    ProjectionGroup& group(uint32_t type, uint32_t transformIndex = 0) {
        FramebufferPair& last = workload.framebufferPairs.back();
        ProjectionGroup& added = last.projectionGroups.emplace_back();
        added.type = type;
        added.transformIndex = transformIndex;
        last.projectionGroupCount = static_cast<uint32_t>(last.projectionGroups.size());
        return added;
    }
    // Needs a group in the last pair. drawIndex runs across the whole workload and does not
    // restart per group, so the first draw of a second group that follows two draws gets 2. The
    // workload, group and pair totals go up together here, which is why the other helpers add
    // their draws through this one.
    DrawCall& draw() {
        ProjectionGroup& last = workload.framebufferPairs.back().projectionGroups.back();
        DrawCall& added = last.draws.emplace_back();
        added.drawIndex = workload.drawCallCount++;
        ++last.drawCount;
        ++workload.framebufferPairs.back().drawCount;
        return added;
    }
    // A rectangle in pixels.
    DrawCall& rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom) {
        // The rectangle is stored in quarter pixels, hence the factor 4: a right edge of 100
        // becomes 400. Picking therefore works to a quarter pixel, and 100.25 is the first step
        // past that edge.
        DrawCall& added = draw();
        added.rect.set(left * 4, top * 4, right * 4, bottom * 4);
        return added;
    }
    // A draw of screen-space triangles, three points each, in a perspective group.
    DrawCall& triangles(const std::vector<Float4>& points) {
        // The start is recorded before anything is appended, so it is the position of this draw's
        // first index. Six points in an empty workload give start 0 and two triangles, and the
        // next draw starts at 6. Pass a multiple of three points, because the division drops a
        // remainder from the count.
        DrawCall& added = draw();
        added.faceIndicesStart = static_cast<uint32_t>(workload.faceIndices.size());
        added.triangleCount = static_cast<uint32_t>(points.size() / 3);
        for (const Float4& point : points) {
            // Read before the position is pushed, so the index names the point added on the next
            // line. Points are not shared between triangles, even where their coordinates match.
            workload.faceIndices.push_back(static_cast<uint32_t>(workload.screenPositions.size()));
            workload.screenPositions.push_back(point);
        }
        return added;
    }
    // A draw of raw RDP triangles (rectangle lists), three points each.
    DrawCall& rawTriangles(const std::vector<Float4>& points) {
        // These vertices bypass the face list. rectPositions is a flat list of floats, four to a
        // vertex, so its size divided by 4 is the number of the next vertex: after one triangle it
        // holds 12 floats and the next draw starts at vertex 3.
        DrawCall& added = draw();
        added.firstVertex = static_cast<uint32_t>(workload.rectPositions.size() / 4);
        added.triangleCount = static_cast<uint32_t>(points.size() / 3);
        for (const Float4& point : points) {
            workload.rectPositions.insert(workload.rectPositions.end(), {point.x, point.y, point.z, point.w});
        }
        return added;
    }
};

using Calls = std::vector<DrawCallIndices>;

TEST(FrameDebuggerPickTest, PicksNearestFirstEachDrawOnceOnInclusiveEdges) {
    // One pick at a position in pixels, with the draws it must list in order.
    struct Case {
        const char* name;
        float x, y;
        Calls expected;
    };
    FrameBuilder frame;
    frame.pair();
    frame.group(ProjectionGroup::Rectangle);
    frame.rectangle(0, 0, 100, 100);
    frame.rectangle(50, 50, 150, 150);
    frame.group(ProjectionGroup::Perspective);
    // Two triangles over the same spot at depth 0.5: one listing.
    frame.triangles({{200, 0, 0.5f, 1}, {300, 0, 0.5f, 1}, {200, 100, 0.5f, 1},
                     {300, 0, 0.5f, 1}, {300, 100, 0.5f, 1}, {200, 0, 0.5f, 1}});
    // Behind the far plane where it covers the spot.
    frame.triangles({{200, 0, 1.5f, 1}, {300, 0, 1.5f, 1}, {200, 100, 1.5f, 1}});
    // Nearer than the first.
    frame.triangles({{200, 0, 0.25f, 1}, {300, 0, 0.25f, 1}, {200, 100, 0.25f, 1}});
    // This is group 2 of the pair, after the rectangles in group 0 and the perspective draws in
    // group 1. Its triangle lies apart from the other shapes, so a hit there comes from the raw
    // vertex path alone.
    frame.group(ProjectionGroup::Triangle);
    frame.rawTriangles({{400, 0, 0.0f, 1}, {500, 0, 0.0f, 1}, {400, 100, 0.0f, 1}});

    // An expected entry is pair, group and call within the group, not the running drawIndex. 100.1
    // is 400.4 quarter pixels and rounds to 400, still on the edge. At (210, 10) both triangles of
    // call 0 are hit, as the point lies on the second one's diagonal, yet the call is listed once.
    // Call 2 at depth 0.25 precedes it and call 1 at 1.5 is absent. At (295, 95) the sum of the
    // offsets, 190, exceeds 100, which rules out the first triangle shape.
    const Case cases[] = {
        {"OverlapLaterRectangleFirst", 75, 75, {{0, 0, 1}, {0, 0, 0}}},
        {"RightEdgeIsInside", 100, 20, {{0, 0, 0}}},
        {"QuarterPixelPastEdgeIsOutside", 100.25f, 20, {}},
        {"RoundsToTheQuarterPixel", 100.1f, 20, {{0, 0, 0}}},
        {"TwoTrianglesOneListingNearestFirst", 210, 10, {{0, 1, 2}, {0, 1, 0}}},
        {"OnlyTheSecondTriangle", 295, 95, {{0, 1, 0}}},
        {"RawTriangle", 410, 10, {{0, 2, 0}}},
        {"Nothing", 600, 10, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FrameDebugger::drawCallsAt(frame.workload, c.x, c.y), c.expected);
    }
}

TEST(FrameDebuggerPickTest, DrawsNamingGeometryOutsideTheFrameAreNotHit) {
    FrameBuilder frame;
    frame.pair();
    frame.group(ProjectionGroup::Perspective);
    // The point (10, 10) lies inside this triangle as built, so the empty result below can come
    // only from the two numbers spoiled next.
    DrawCall& draw = frame.triangles({{0, 0, 0.5f, 1}, {100, 0, 0.5f, 1}, {0, 100, 0.5f, 1}});
    // A thousand triangles would need 3000 face indices, while the workload holds three.
    draw.triangleCount = 1000;  // past the face list
    // The vertex list has three entries, so 77 names none of them. A pick has to check the index
    // before it reads the position.
    frame.workload.faceIndices[1] = 77;  // past the vertices
    EXPECT_TRUE(FrameDebugger::drawCallsAt(frame.workload, 10, 10).empty());
}

TEST(FrameDebuggerColorTest, ViewModesColourDrawsAndTheHoveredKeepsItsOwn) {
    // Draw 0 with both tiles native, 1 with one of two, 2 with none, 3 without tiles; all in a
    // perspective group whose draws are in transform groups 0, 5 and none (matrix 7).
    FrameBuilder frame;
    frame.pair();
    frame.group(ProjectionGroup::Perspective);
    // Tiles 3 to 5 keep their default sampler, which counts as not native. Draw 0 takes tiles 0
    // and 1, draw 1 takes 2 and 3, draw 2 takes 4 and 5, and draw 3 has a tile count of zero.
    frame.workload.rdpTiles.resize(6);
    frame.workload.rdpTiles[0].nativeSampler = 3;
    frame.workload.rdpTiles[1].nativeSampler = 1;
    frame.workload.rdpTiles[2].nativeSampler = 2;
    frame.workload.transformGroups.resize(3);
    frame.workload.transformGroups[0].groupId = 0;
    frame.workload.transformGroups[1].groupId = 5;
    frame.workload.transformGroups[2].groupId = 0xFFFFFFFF;
    // The lookup has two steps: a draw's minWorldIndex picks an entry here, and that entry picks a
    // transform group. Matrix 1 leads to entry 0 with id 0, matrix 2 to entry 1 with id 5, and
    // matrix 7 to entry 2, whose id of all ones means no group.
    frame.workload.worldGroupIndices.assign(8, 2);
    frame.workload.worldGroupIndices[1] = 0;
    frame.workload.worldGroupIndices[2] = 1;
    const uint32_t tiles[4][2] = {{0, 2}, {2, 2}, {4, 2}, {0, 0}};
    const uint16_t matrices[4] = {1, 2, 7, 7};
    for (int i = 0; i < 4; ++i) {
        DrawCall& draw = frame.draw();
        draw.tileIndex = tiles[i][0];
        draw.tileCount = tiles[i][1];
        draw.minWorldIndex = matrices[i];
        draw.triangleCount = 2;
    }
    frame.group(ProjectionGroup::Rectangle);
    // Matrix 2 would give this draw the colour of group 5 if it were in the perspective group. Its
    // expected 0 in the transform view shows that the type of the projection group is checked
    // first.
    frame.rectangle(0, 0, 10, 10).minWorldIndex = 2;

    FrameDebugger debugger;
    // Reads the colours back in draw order: the four perspective draws, then the rectangle.
    auto colors = [&] {
        std::vector<uint32_t> result;
        for (const ProjectionGroup& group : frame.workload.framebufferPairs[0].projectionGroups) {
            for (const DrawCall& draw : group.draws) {
                result.push_back(draw.highlightColor);
            }
        }
        return result;
    };
    // The packed colours: 0.75 x 255 and 0.25 x 255 round to 191 and 64, 0.5 x 255 = 127.5 to 127.
    const uint32_t all = 0x40BF407F, some = 0x4040BF7F, none = 0xBF40407F, grey = 0x4040407F;
    // Draws 2 and 3 both use matrix 7, so they share the ungrouped colour.
    const uint32_t group5 = 0x8F3B007F, ungrouped7 = 0x0036587F;

    // A leftover colour is planted so that the zero expected next proves it was cleared, not just
    // never set.
    frame.workload.framebufferPairs[0].projectionGroups[0].draws[0].highlightColor = 0x12345678;
    debugger.colorDrawCalls(frame.workload);
    EXPECT_EQ(colors(), (std::vector<uint32_t>{0, 0, 0, 0, 0})) << "no view mode clears earlier colours";

    debugger.viewNativeSamplers = true;
    debugger.colorDrawCalls(frame.workload);
    EXPECT_EQ(colors(), (std::vector<uint32_t>{all, some, none, grey, grey}));

    debugger.viewTransformGroups = true;  // the samplers win
    debugger.colorDrawCalls(frame.workload);
    EXPECT_EQ(colors(), (std::vector<uint32_t>{all, some, none, grey, grey}));

    debugger.viewNativeSamplers = false;  // rectangles stay uncoloured
    debugger.colorDrawCalls(frame.workload);
    EXPECT_EQ(colors(), (std::vector<uint32_t>{grey, group5, ungrouped7, ungrouped7, 0}));

    // Draw 1 would get the colour of group 5 again. Because it is the hovered draw, colorDrawCalls
    // must leave alone the colour set on the next line, while the other draws are coloured as
    // before.
    debugger.hovered = DrawCallIndices{0, 0, 1};
    frame.workload.framebufferPairs[0].projectionGroups[0].draws[1].highlightColor = DebuggerColors::Hovered;
    debugger.colorDrawCalls(frame.workload);
    EXPECT_EQ(colors(), (std::vector<uint32_t>{grey, 0xFF00FF7F, ungrouped7, ungrouped7, 0}));
    // Red sits in the highest byte and alpha in the lowest, so 1, 0, 1 and 0.5 pack to FF, 00, FF
    // and 7F.
    EXPECT_EQ(DebuggerColors::Hovered, packRGBA8({1.0f, 0.0f, 1.0f, 0.5f}));
}

TEST(FrameDebuggerStatisticsTest, CountsTheFrameAndNotesTheViewedImage) {
    FrameBuilder frame;
    for (uint32_t p = 0; p < 3; ++p) {
        // Both addresses step by 0x10000 per pair, so the address noted later identifies the pair
        // it came from.
        frame.pair(0x100000 + p * 0x10000, 0x200000 + p * 0x10000);
        frame.group(ProjectionGroup::Perspective);
        // The triangle counts differ between pairs: 3, 4 and 5 here plus 1 for each second draw,
        // 15 in total. A pair skipped or counted twice would change the sum.
        frame.draw().triangleCount = 3 + p;
        frame.draw().triangleCount = 1;
    }
    // Pair 0 counts as a synchronization because the next pair samples its colour. Pair 1 does
    // not, since its colour image merely changed. Pair 2 counts as the last one, which makes two.
    frame.workload.framebufferPairs[0].flushReason = uint32_t(FlushReason::NextPairSamplesColor);
    frame.workload.framebufferPairs[1].flushReason = uint32_t(FlushReason::ColorImageChanged);

    FrameDebugger debugger;
    debugger.viewFramebufferIndex = 1;
    // One call does both jobs: it returns the statistics and updates viewedAddress for the
    // selected pair, here 0x100000 + 0x10000. It has to run again after viewDepthBuffer changes
    // before the address follows.
    FrameStatistics stats = debugger.colorDrawCalls(frame.workload);
    EXPECT_EQ(stats.drawCalls, 6u);
    EXPECT_EQ(stats.triangles, 3u + 4u + 5u + 3u);
    EXPECT_EQ(stats.framebufferPairs, 3u);
    EXPECT_EQ(stats.rdramSynchronizations, 2u) << "the sampled pair and the last";
    EXPECT_EQ(debugger.viewedAddress, 0x110000u);
    debugger.viewDepthBuffer = true;
    debugger.colorDrawCalls(frame.workload);
    EXPECT_EQ(debugger.viewedAddress, 0x210000u);
}

TEST(FrameDebuggerStatisticsTest, ViewLimitsClampToTheFrame) {
    // The number of pairs to build, with two draws in each, then the view settings before and
    // after limiting.
    struct Case {
        int32_t pairs;
        int32_t framebuffer, drawCall;
        int32_t expectedFramebuffer, expectedDrawCall;
    };
    // Three pairs hold six draws. The pair setting is an index, so 7 becomes 2, but the draw
    // setting may equal the count, so 100 becomes 6 and not 5. In both, -1 means no limit and is
    // kept. With no pairs the pair index falls to -1 and the draw limit to 0.
    const Case cases[] = {
        {3, 7, 100, 2, 6},   // beyond: the last pair, the count (all draws)
        {3, 1, 4, 1, 4},     // inside: kept
        {3, -1, -1, -1, -1}, // all
        {0, 0, 5, -1, 0},    // no pairs: nothing to view
    };
    for (const Case& c : cases) {
        FrameBuilder frame;
        for (int32_t p = 0; p < c.pairs; ++p) {
            frame.pair();
            frame.group(ProjectionGroup::Rectangle);
            frame.draw();
            frame.draw();
        }
        FrameDebugger debugger;
        debugger.viewFramebufferIndex = c.framebuffer;
        debugger.viewDrawCallIndex = c.drawCall;
        debugger.limitViews(frame.workload);
        EXPECT_EQ(debugger.viewFramebufferIndex, c.expectedFramebuffer) << c.pairs << " " << c.framebuffer;
        EXPECT_EQ(debugger.viewDrawCallIndex, c.expectedDrawCall) << c.pairs << " " << c.drawCall;
    }
}

TEST(FrameDebuggerStatisticsTest, TheViewStateRidesWithThePublishedWorkload) {
    FrameDebugger debugger;
    debugger.viewDepthBuffer = true;
    debugger.viewFramebufferIndex = 2;
    debugger.viewedAddress = 0x123450;
    debugger.viewDrawCallIndex = 9;
    debugger.interpolationWeight = 0.25f;
    debugger.freeCamera.enabled = true;
    // The view and the projection get different translations, so swapping them while stamping
    // would fail the comparisons below.
    debugger.freeCamera.view = translationMatrix({1, 2, 3});
    debugger.freeCamera.projection = translationMatrix({4, 5, 6});
    Workload workload;
    debugger.stampWorkload(workload);
    // The slots hold, in order, the depth flag as 0 or 1, the viewed pair, the viewed address and
    // the draw limit. Whoever reads the workload relies on this order.
    EXPECT_EQ(workload.debuggerSelection[0], 1);
    EXPECT_EQ(workload.debuggerSelection[1], 2);
    EXPECT_EQ(workload.debuggerSelection[2], 0x123450);
    EXPECT_EQ(workload.debuggerSelection[3], 9);
    EXPECT_EQ(workload.debuggerWeight, 0.25f);
    EXPECT_TRUE(workload.viewOverride.enabled);
    EXPECT_EQ(workload.viewOverride.matchedListIndex, 0u);
    EXPECT_EQ(workload.viewOverride.view, debugger.freeCamera.view);
    EXPECT_EQ(workload.viewOverride.projection, debugger.freeCamera.projection);
}

// The console's row-vector perspective projection: clip = view point x P, depth -w at near and w
// at far.
Matrix4 perspective(float nearPlane, float farPlane, float fovY) {
    // fovY is the full angle in radians, hence the half: 60 degrees gives 1 / tan(30 degrees),
    // about 1.732. The same factor scales x and y, so the aspect ratio is 1.
    const float f = 1.0f / std::tan(fovY / 2.0f);
    Matrix4 p;
    p[0][0] = f;
    p[1][1] = f;
    // With planes 10 and 1000 this entry is about -1.0202 and p[3][2] about -20.202. A point at z
    // = -10 gets depth 10.202 - 20.202 = -10 with w = 10, and one at z = -1000 gets 1000 with w =
    // 1000.
    p[2][2] = -(farPlane + nearPlane) / (farPlane - nearPlane);
    p[2][3] = -1.0f;
    p[3][2] = -2.0f * farPlane * nearPlane / (farPlane - nearPlane);
    return p;
}

TEST(FrameDebuggerFreeCameraTest, TakesTheLastPairsPerspectiveGroupAndItsPlanes) {
    FrameBuilder frame;
    // The group below uses index 1. Its neighbours in both lists hold different matrices, so
    // reading the wrong entry shows up in the view, the planes or the field of view.
    frame.workload.viewTransforms = {Matrix4::identity(), translationMatrix({0, 0, -5}), translationMatrix({1, 1, -9})};
    const float fov = 60.0f * 3.14159265f / 180.0f;
    frame.workload.projTransforms = {Matrix4::identity(), perspective(10, 1000, fov), perspective(1, 100, 0.5f)};
    frame.pair();
    frame.group(ProjectionGroup::Perspective, 1);

    FrameDebugger debugger;
    debugger.enableFreeCamera(frame.workload, 0, 0);
    EXPECT_TRUE(debugger.freeCamera.enabled);
    EXPECT_NEAR(debugger.freeCamera.nearPlane, 10.0f, 1e-3f);
    // The far plane shows in the matrix mainly through the small difference between -1.0202 and
    // -1, where float rounding weighs more. That is why its tolerance is wider than the near
    // plane's.
    EXPECT_NEAR(debugger.freeCamera.farPlane, 1000.0f, 0.5f);
    EXPECT_NEAR(debugger.freeCamera.fieldOfView, fov, 1e-5f);
    EXPECT_EQ(debugger.freeCamera.view, frame.workload.viewTransforms[1]);
    expectMatrixNear(debugger.freeCamera.inverseView, translationMatrix({0, 0, 5}), 1e-6f);

    // An index past the frame's transforms keeps the camera as it was.
    frame.group(ProjectionGroup::Perspective, 9);
    // The last argument now names the group just added. Its transform index 9 lies past the three
    // transforms, so the view taken from entry 1 has to survive.
    debugger.enableFreeCamera(frame.workload, 0, 1);
    EXPECT_EQ(debugger.freeCamera.view, frame.workload.viewTransforms[1]);
}

TEST(FrameDebuggerFreeCameraTest, DragsPanDollyAndRotateInViewSpace) {
    FrameDebugger debugger;
    debugger.freeCamera.enabled = true;
    debugger.freeCamera.view = translationMatrix({0, 0, -5});
    debugger.freeCamera.nearPlane = 10.0f;
    debugger.freeCamera.farPlane = 1010.0f;  // speed (far - near) / 5 = 200

    // A plain drag of a tenth of the width and a twentieth of the height: (20, -10, 0).
    debugger.moveFreeCamera(0.1f, 0.05f, FreeCameraMove::Pan);
    // The drags are fractions of the window, scaled by the speed: 0.1 x 200 = 20 and 0.05 x 200 =
    // 10. The y part is negated, and the view's own z of -5 stays.
    expectMatrixNear(debugger.freeCamera.view, translationMatrix({20, -10, -5}), 1e-4f);
    // Ctrl: along z by 200 x (0.1 + 0.05).
    debugger.moveFreeCamera(0.1f, 0.05f, FreeCameraMove::Dolly);
    // The step is 200 x 0.15 = 30, which takes z from -5 to 25 and leaves the earlier pan in
    // place.
    expectMatrixNear(debugger.freeCamera.view, translationMatrix({20, -10, 25}), 1e-4f);
    // The inverse must be renewed with every move. For a pure translation it is the same offset
    // with its signs reversed.
    expectMatrixNear(debugger.freeCamera.inverseView, translationMatrix({-20, 10, -25}), 1e-4f);

    // Alt: a yaw of 5 dx about view-space y, then a pitch of 5 dy about x; the camera stays put.
    // A yaw of a quarter turn brings the point straight ahead to the view's right.
    debugger.freeCamera.view = Matrix4::identity();
    // The factor of 5 turns a drag of pi / 10 into pi / 2, a quarter turn. The planes do not enter
    // into it.
    debugger.moveFreeCamera(3.14159265f / 10.0f, 0.0f, FreeCameraMove::Rotate);
    // The view looks along negative z, so this is the point one unit ahead of the camera.
    const Float4 ahead = transformPoint(0, 0, -1, debugger.freeCamera.view);
    EXPECT_NEAR(ahead.x, 1.0f, 1e-5f);
    EXPECT_NEAR(ahead.z, 0.0f, 1e-5f);
    // Then a pitch of a quarter turn brings the point above the camera ahead of it.
    debugger.freeCamera.view = Matrix4::identity();
    debugger.moveFreeCamera(0.0f, 3.14159265f / 10.0f, FreeCameraMove::Rotate);
    const Float4 above = transformPoint(0, 1, 0, debugger.freeCamera.view);
    // The absolute value accepts a pitch in either direction; the check is that the point ends up
    // on the z axis.
    EXPECT_NEAR(std::fabs(above.z), 1.0f, 1e-5f);
    EXPECT_NEAR(above.y, 0.0f, 1e-5f);
    const Float4 origin = transformPoint(0, 0, 0, debugger.freeCamera.view);
    EXPECT_NEAR(origin.x, 0.0f, 1e-6f);
    EXPECT_NEAR(origin.z, 0.0f, 1e-6f);
}

TEST(FrameDebuggerLabelTest, NamesPairsAndGroups) {
    FrameBuilder frame;
    frame.pair();
    // Types 1 to 4 have names and 9 stands for any other value. The number in a label is the
    // group's index in its pair, not its type.
    for (uint32_t type : {1u, 2u, 3u, 4u, 9u}) {
        frame.group(type);
    }
    const char* expected[] = {"Perspective #0", "Orthographic #1", "Rectangle #2", "Triangle #3", "Unknown #4"};
    for (uint32_t g = 0; g < 5; ++g) {
        EXPECT_EQ(projectionGroupLabel(frame.workload, 0, g), expected[g]);
    }
    // The workload has one pair, so pair 3 does not exist. The label must fall back to "Unknown"
    // without reading past the list.
    EXPECT_EQ(projectionGroupLabel(frame.workload, 3, 0), "Unknown #0");
    EXPECT_EQ(framebufferPairLabel(12), "Framebuffers #12");
}

// The popup on Dear ImGui frames: a right click's pick lists the later rectangle first, hovering
// an entry highlights it, clicking selects it once.
TEST(FrameDebuggerPopupTest, ListsHighlightsAndSelects) {
    FrameBuilder frame;
    frame.pair();
    frame.group(ProjectionGroup::Rectangle);
    frame.rectangle(0, 0, 100, 100);
    frame.rectangle(50, 50, 150, 150);
    FrameDebugger debugger;
    fh_test::ImGuiFrames ui;
    bool selection = false;
    auto draw = [&] { selection = debugger.drawCallIndicesPopup(frame.workload); };

    // The pick and the popup's first drawing share a frame. Dear ImGui can keep a new auto-sized
    // window hidden while it measures the contents, so the labels are looked up after a second
    // frame.
    ui.frame([&] {
        debugger.pickDrawCalls(frame.workload, 75, 75);
        draw();
    });
    ui.frame(draw);
    const fh_test::DrawnText later = ui.require("Framebuffers #0 - Rectangle #0 - Call #1");
    const fh_test::DrawnText earlier = ui.require("Framebuffers #0 - Rectangle #0 - Call #0");
    // Screen y grows downwards, so the smaller y0 is the entry higher in the list.
    EXPECT_LT(later.y0, earlier.y0);

    ui.moveMouse(later.centerX(), later.centerY());
    // Dear ImGui decides what lies under the mouse from the windows of the frame before, so the
    // hover gets two frames to take effect.
    ui.frames(2, draw);
    ASSERT_TRUE(debugger.hovered.has_value());
    EXPECT_EQ(*debugger.hovered, (DrawCallIndices{0, 0, 1}));
    EXPECT_EQ(frame.workload.framebufferPairs[0].projectionGroups[0].draws[1].highlightColor, DebuggerColors::Hovered);
    EXPECT_EQ(frame.workload.framebufferPairs[0].projectionGroups[0].draws[0].highlightColor, 0u);

    // The click must store the call, raise selectionMade for the debugger's tree and empty the
    // popup's list, so that the popup is gone afterwards.
    ui.click(later, draw);
    EXPECT_TRUE(debugger.selectionMade);
    EXPECT_EQ(debugger.selected, (DrawCallIndices{0, 0, 1}));
    EXPECT_FALSE(ui.shows("Call #0"));
    EXPECT_TRUE(debugger.popupCalls.empty());
}

// The tab: F4 and the button pause, the tree opens the selection, sliders limit the views.
TEST(FrameDebuggerWindowTest, PauseButtonSelectionTreeAndHoveredHeaders) {
    FrameBuilder frame;
    frame.pair();
    frame.group(ProjectionGroup::Rectangle);
    frame.rectangle(0, 0, 100, 100);
    frame.rectangle(50, 50, 150, 150);
    frame.pair(0x180000, 0);
    frame.group(ProjectionGroup::Perspective);
    frame.draw();
    FrameDebugger debugger;
    // Tall enough that the opened selection fits without scrolling.
    fh_test::ImGuiFrames ui{1600.0f, 3000.0f};
    DrawCallKey key;
    const VI vi;
    auto draw = [&] {
        // A fixed position and size keep the widgets where they were found from one frame to the
        // next, and leave an empty lower corner where the mouse can rest later.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 2900));
        ImGui::Begin("Debugger");
        // Starts as true so that the check after draw proves the call wrote false to it.
        bool create = true;
        debugger.draw(frame.workload, vi, nullptr, nullptr, key, create);
        EXPECT_FALSE(create);
        ImGui::End();
    };
    ui.frames(2, draw);
    ui.click(ui.require("Pause (F4)"), draw);
    EXPECT_TRUE(debugger.paused);
    // The button's text changes with the paused state, so it has to be looked up again under its
    // new label.
    ui.click(ui.require("Resume (F4)"), draw);
    EXPECT_FALSE(debugger.paused);
    EXPECT_TRUE(ui.shows("Draw calls: 3"));
    EXPECT_TRUE(ui.shows("Framebuffer Pairs: 2"));
    // Neither pair was given a flush reason, so only the last one counts as a synchronization.
    EXPECT_TRUE(ui.shows("RDRAM Synchronizations: 1"));

    // A selection opens its pair, group and call, and only those.
    debugger.selected = {0, 0, 1};
    debugger.selectionMade = true;
    ui.frame(draw);
    EXPECT_FALSE(debugger.selectionMade);
    ui.frame(draw);
    EXPECT_TRUE(ui.shows("Rectangle #0"));
    EXPECT_TRUE(ui.shows("Call #1"));
    // The second pair's group would carry this label, so its absence shows that the pair stayed
    // closed.
    EXPECT_FALSE(ui.shows("Perspective #0"));

    // Hovering the pair's header colours its draws; the frame after, moving away clears them.
    const fh_test::DrawnText header = ui.require("Framebuffers #0");
    ui.moveMouse(header.centerX(), header.centerY());
    ui.frames(2, draw);
    for (const DrawCall& drawCall : frame.workload.framebufferPairs[0].projectionGroups[0].draws) {
        EXPECT_EQ(drawCall.highlightColor, DebuggerColors::Hovered);
    }
    EXPECT_EQ(frame.workload.framebufferPairs[1].projectionGroups[0].draws[0].highlightColor, 0u);
    // A point inside the window but in its empty corner, away from the tree's headers.
    ui.moveMouse(890, 2890);
    ui.frames(2, draw);
    EXPECT_EQ(frame.workload.framebufferPairs[0].projectionGroups[0].draws[0].highlightColor, 0u);
}

} // namespace

/*
 * Builds the ImGui panel that inspects one recorded frame, tints its draws by writing
 * highlightColor, and drives a free camera over it. Control starts with pickDrawCalls, which lists
 * the draws under a screen point; drawCallIndicesPopup turns a click into selected and
 * selectionMade, and the next draw opens and scrolls to that entry, then clears the flag. Colours
 * are settled by order: the popup highlights first, colorDrawCalls paints every other draw, and
 * the header tree in draw paints hovered entries last. stampWorkload copies the view settings and
 * camera into the workload, including the address that colorDrawCalls found, so it belongs after
 * draw.
 */
#include "tools/frame_debugger.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "app/workload.h"
#include "tools/packed_color.h"
#include "tools/texture_replacement_panel.h"
#include "tools/tool_layout.h"

namespace Vesmer {

// All these colours have alpha 0.5. A draw that no active view colours gets plain 0 from
// colorDrawCalls instead.
const uint32_t DebuggerColors::Hovered = packRGBA8({1.0f, 0.0f, 1.0f, 0.5f});
const uint32_t DebuggerColors::AllNative = packRGBA8({0.25f, 0.75f, 0.25f, 0.5f});
const uint32_t DebuggerColors::SomeNative = packRGBA8({0.25f, 0.25f, 0.75f, 0.5f});
const uint32_t DebuggerColors::NoneNative = packRGBA8({0.75f, 0.25f, 0.25f, 0.5f});
const uint32_t DebuggerColors::NoTiles = packRGBA8({0.25f, 0.25f, 0.25f, 0.5f});
// The same grey as NoTiles. The two cannot be confused on screen, because colorDrawCalls applies
// either the sampler view or the group view, never both.
const uint32_t DebuggerColors::GroupZero = packRGBA8({0.25f, 0.25f, 0.25f, 0.5f});

namespace {

// OpenPopup and BeginPopup must both use this string at the same level of ImGui's ID stack, since
// ImGui hashes the two together.
constexpr const char* PopupId = "##popupCallindices";
// Dear ImGui's key index of F4: the window backend indexes keys by their SDL scancodes.
constexpr int F4KeyIndex = 61;
// Marks a draw whose transform group could not be looked up. It is distinct from group 0, which
// has a colour of its own.
constexpr uint32_t NoGroup = 0xFFFFFFFFu;

// The recorded count and the vector length may differ, so the smaller one bounds each loop: a
// count of 5 with 3 stored pairs gives 3, and so does a count of 3 with 5 stored. The two helpers
// below do the same for groups and draws.
uint32_t pairCountOf(const Workload& workload) {
    return std::min<uint32_t>(workload.framebufferPairCount, static_cast<uint32_t>(workload.framebufferPairs.size()));
}

uint32_t groupCountOf(const FramebufferPair& pair) {
    return std::min<uint32_t>(pair.projectionGroupCount, static_cast<uint32_t>(pair.projectionGroups.size()));
}

uint32_t drawCountOf(const ProjectionGroup& group) {
    return std::min<uint32_t>(group.drawCount, static_cast<uint32_t>(group.draws.size()));
}

} // namespace

// Checks the indices from the outside in, as each level can only be indexed once the one above it
// is known to exist. The result points into the workload, so it must not be kept after the lists
// change; nullptr means the indices no longer name a draw.
DrawCall* FrameDebugger::findDrawCall(Workload& workload, const DrawCallIndices& indices) {
    if (indices.framebufferPairIndex >= pairCountOf(workload)) {
        return nullptr;
    }
    FramebufferPair& pair = workload.framebufferPairs[indices.framebufferPairIndex];
    if (indices.projectionGroupIndex >= groupCountOf(pair)) {
        return nullptr;
    }
    ProjectionGroup& group = pair.projectionGroups[indices.projectionGroupIndex];
    if (indices.drawCallIndex >= drawCountOf(group)) {
        return nullptr;
    }
    return &group.draws[indices.drawCallIndex];
}

namespace {

// Widens a 3x3 rotation to 4x4. The last row stays that of the identity, so the result carries no
// translation.
Matrix4 matrixOf(const Rows3& rows) {
    Matrix4 m = Matrix4::identity();
    for (int i = 0; i < 3; ++i) {
        m.setRow(i, {rows.r[i].x, rows.r[i].y, rows.r[i].z, 0.0f});
    }
    return m;
}

// The three screen points of triangle t of a draw, false when the frame's lists do not hold
// them (a draw recorded past the data would otherwise read out of bounds).
bool triangleOf(const Workload& workload, const ProjectionGroup& group, const DrawCall& draw, uint32_t t,
                Float4 (&points)[3]) {
    for (uint32_t k = 0; k < 3; ++k) {
        if (group.hasProjectionMatrix()) {
            // The sum is done in 64 bits so that large recorded values cannot wrap round and pass
            // the bounds check. With a start of 30, corner 1 of triangle 2 is entry 30 + 6 + 1 =
            // 37.
            const uint64_t face = uint64_t{draw.faceIndicesStart} + uint64_t{t} * 3 + k;
            if (face >= workload.faceIndices.size()) {
                return false;
            }
            const uint32_t vertex = workload.faceIndices[face];
            if (vertex >= workload.screenPositions.size()) {
                return false;
            }
            // Corners are written as they are found, so after a false return the array may be
            // partly filled and must not be used.
            points[k] = workload.screenPositions[vertex];
        } else {
            const uint64_t vertex = uint64_t{draw.firstVertex} + uint64_t{t} * 3 + k;
            // Each vertex takes four floats: vertex 2 occupies entries 8 to 11, so the list must
            // hold at least 12.
            if (vertex * 4 + 4 > workload.rectPositions.size()) {
                return false;
            }
            const float* p = &workload.rectPositions[vertex * 4];
            points[k] = {p[0], p[1], p[2], p[3]};
        }
    }
    return true;
}

// Quarter pixels of a screen coordinate, held inside the integer range.
int32_t quarterPixels(float value) {
    // Rounds to the nearest quarter: 10.3 becomes 41.2 and then 41.
    const float scaled = std::round(value * 4.0f);
    // Only NaN differs from itself. It is caught here because converting it to an integer is
    // undefined.
    if (!(scaled == scaled)) {
        return INT32_MIN;
    }
    // The limits are plus and minus 2^30, which a float holds exactly. INT32_MAX has no exact
    // float form and would round up past the integer range.
    return static_cast<int32_t>(std::clamp(scaled, -1073741824.0f, 1073741824.0f));
}

} // namespace

// Colours a group from its id, or from the draw's world index when it has no group. With random
// values between 0 and 1, known groups come out reddish (red 0.25 to 1, green at most 0.25) and
// draws without a group bluish, so the two kinds stay apart.
uint32_t transformGroupColor(uint32_t groupId, uint32_t minWorldIndex) {
    if (groupId == 0) {
        return DebuggerColors::GroupZero;
    }
    // A local copy serves as the generator's state, so the two values below start from the id
    // itself and not from the order in which draws are visited.
    uint32_t state = groupId == NoGroup ? minWorldIndex : groupId;
    const float r0 = nextRandomFloat(state);
    const float r1 = nextRandomFloat(state);
    if (groupId == NoGroup) {
        return packRGBA8({0.0f, 0.25f * r1, 0.25f + 0.75f * r0, 0.5f});
    }
    return packRGBA8({0.25f + 0.75f * r1, 0.25f * r0, 0.0f, 0.5f});
}

std::string framebufferPairLabel(uint32_t pairIndex) {
    return "Framebuffers #" + std::to_string(pairIndex);
}

std::string projectionGroupLabel(const Workload& workload, uint32_t pairIndex, uint32_t groupIndex) {
    // Indices outside the frame leave the type at 0 rather than reading past the lists, and a
    // label is still returned.
    uint32_t type = 0;
    if (pairIndex < pairCountOf(workload)) {
        const FramebufferPair& pair = workload.framebufferPairs[pairIndex];
        if (groupIndex < groupCountOf(pair)) {
            type = pair.projectionGroups[groupIndex].type;
        }
    }
    const char* name = "Unknown";
    switch (type) {
    case ProjectionGroup::Perspective:
        name = "Perspective";
        break;
    case ProjectionGroup::Orthographic:
        name = "Orthographic";
        break;
    case ProjectionGroup::Rectangle:
        name = "Rectangle";
        break;
    case ProjectionGroup::Triangle:
        name = "Triangle";
        break;
    default:
        break;
    }
    return std::string(name) + " #" + std::to_string(groupIndex);
}

// Pulls both view indices back into the current frame, which may be smaller than the last one:
// with 3 pairs, index 7 becomes 2. The value -1 selects nothing.
void FrameDebugger::limitViews(const Workload& workload) {
    // Signed 64-bit arithmetic makes an empty frame give -1 here; unsigned arithmetic would wrap
    // to a huge index.
    const int64_t lastPair = int64_t{pairCountOf(workload)} - 1;
    viewFramebufferIndex = static_cast<int32_t>(std::clamp<int64_t>(viewFramebufferIndex, -1, lastPair));
    // The upper limit is the draw count itself, not the last index, matching the slider in draw.
    viewDrawCallIndex = static_cast<int32_t>(std::clamp<int64_t>(viewDrawCallIndex, -1, workload.drawCallCount));
}

// Counts the frame's statistics and assigns highlightColor in a single walk over pairs, groups and
// draws.
FrameStatistics FrameDebugger::colorDrawCalls(Workload& workload) {
    FrameStatistics stats;
    const uint32_t pairCount = pairCountOf(workload);
    stats.framebufferPairs = pairCount;
    for (uint32_t p = 0; p < pairCount; ++p) {
        FramebufferPair& pair = workload.framebufferPairs[p];
        // With a view index of -1 no pair matches, and viewedAddress keeps its earlier value.
        if (int64_t{p} == viewFramebufferIndex) {
            viewedAddress = viewDepthBuffer ? pair.depthAddress : pair.colorAddress;
        }
        // A pair whose image the next pair samples is synchronised with console memory before
        // it; the last pair always is, at the end of the frame.
        const bool sampled = pair.flushReason == uint32_t(FlushReason::NextPairSamplesColor) ||
            pair.flushReason == uint32_t(FlushReason::NextPairSamplesDepth);
        // The two conditions are joined so that a last pair which is also sampled counts once.
        // Three pairs of which only the first is sampled give 2.
        if (sampled || p + 1 == pairCount) {
            ++stats.rdramSynchronizations;
        }
        const uint32_t groupCount = groupCountOf(pair);
        for (uint32_t g = 0; g < groupCount; ++g) {
            ProjectionGroup& group = pair.projectionGroups[g];
            const uint32_t drawCount = drawCountOf(group);
            stats.drawCalls += drawCount;
            for (uint32_t d = 0; d < drawCount; ++d) {
                DrawCall& draw = group.draws[d];
                stats.triangles += draw.triangleCount;
                // The popup has already highlighted this draw, and painting it here would erase
                // that. The skip comes after the counters, so the statistics still include the
                // draw.
                if (hovered == DrawCallIndices{p, g, d}) {
                    continue;
                }
                // Stays 0 when neither view is on, and in the transform view for groups without a
                // projection matrix.
                uint32_t color = 0;
                if (viewNativeSamplers) {
                    uint32_t native = 0;
                    uint32_t tiles = 0;
                    // Only tiles present in the frame's list are counted, so a draw whose range
                    // runs past the end is judged by the ones that exist.
                    for (uint32_t t = 0; t < draw.tileCount; ++t) {
                        const uint64_t index = uint64_t{draw.tileIndex} + t;
                        if (index >= workload.rdpTiles.size()) {
                            break;
                        }
                        ++tiles;
                        native += workload.rdpTiles[index].nativeSampler != 0 ? 1 : 0;
                    }
                    // The empty case is tested first, because with no tiles native == tiles would
                    // also hold. Two native tiles out of three give SomeNative.
                    color = tiles == 0 ? DebuggerColors::NoTiles
                        : native == tiles ? DebuggerColors::AllNative
                        : native > 0     ? DebuggerColors::SomeNative
                                         : DebuggerColors::NoneNative;
                } else if (viewTransformGroups && group.hasProjectionMatrix()) {
                    // The lookup takes two steps: the world index gives a record number, and the
                    // record gives the id. If either index is out of range, NoGroup remains.
                    uint32_t groupId = NoGroup;
                    if (draw.minWorldIndex < workload.worldGroupIndices.size()) {
                        const uint32_t record = workload.worldGroupIndices[draw.minWorldIndex];
                        if (record < workload.transformGroups.size()) {
                            groupId = workload.transformGroups[record].groupId;
                        }
                    }
                    color = transformGroupColor(groupId, draw.minWorldIndex);
                }
                draw.highlightColor = color;
            }
        }
    }
    return stats;
}

// Returns the draws covering a screen point, nearest first and without repeats. Rectangles are
// tested by their bounds, everything else triangle by triangle.
std::vector<DrawCallIndices> FrameDebugger::drawCallsAt(const Workload& workload, float x, float y) {
    struct Hit {
        DrawCallIndices indices;
        float depth;
    };
    std::vector<Hit> hits;
    // At least 1, so that the division below is defined even if the recorded count is 0.
    const float frameDraws = static_cast<float>(std::max<uint32_t>(workload.drawCallCount, 1));
    const int32_t qx = quarterPixels(x);
    const int32_t qy = quarterPixels(y);
    const Float4 point{x, y, 0.0f, 0.0f};
    uint32_t n = 0;
    const uint32_t pairCount = pairCountOf(workload);
    for (uint32_t p = 0; p < pairCount; ++p) {
        const FramebufferPair& pair = workload.framebufferPairs[p];
        const uint32_t groupCount = groupCountOf(pair);
        for (uint32_t g = 0; g < groupCount; ++g) {
            const ProjectionGroup& group = pair.projectionGroups[g];
            const uint32_t drawCount = drawCountOf(group);
            // The running number n advances in the loop header, so the continue for rectangles
            // cannot skip it.
            for (uint32_t d = 0; d < drawCount; ++d, ++n) {
                const DrawCall& draw = group.draws[d];
                if (group.type == ProjectionGroup::Rectangle) {
                    if (draw.rect.containsPoint(qx, qy)) {
                        // Rectangles are ranked by draw order instead of by a depth of their own:
                        // a later one counts as nearer. In a frame of 4 draws, the third has n = 2
                        // and gets 1 - 2/4 = 0.5.
                        hits.push_back({{p, g, d}, 1.0f - static_cast<float>(n) / frameDraws});
                    }
                    continue;
                }
                for (uint32_t t = 0; t < draw.triangleCount; ++t) {
                    Float4 v[3];
                    if (!triangleOf(workload, group, draw, t, v)) {
                        break;
                    }
                    const Float4 uv = barycentricCoordinates(point, v[0], v[1], v[2]);
                    // Written as a negated test so that NaN coordinates, as a triangle without
                    // area may give, count as a miss.
                    if (!(uv.x >= 0.0f && uv.y >= 0.0f && uv.x + uv.y <= 1.0f)) {
                        continue;
                    }
                    // Blends the corner depths with the two weights: depths 0.2, 0.4 and 0.6 with
                    // weights 0.5 and 0.25 give 0.2 + 0.1 + 0.1 = 0.4.
                    const float depth = v[0].z + (v[1].z - v[0].z) * uv.x + (v[2].z - v[0].z) * uv.y;
                    if (depth >= 0.0f && depth <= 1.0f) {
                        hits.push_back({{p, g, d}, depth});
                        // One hit per draw is enough, so its depth is that of the first triangle
                        // in list order that covers the point within the 0 to 1 range.
                        break;
                    }
                }
            }
        }
    }
    // The stable sort keeps draws of equal depth in frame order.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.depth < b.depth; });
    std::vector<DrawCallIndices> calls;
    std::set<DrawCallIndices> seen;
    for (const Hit& hit : hits) {
        if (seen.insert(hit.indices).second) {
            calls.push_back(hit.indices);
        }
    }
    return calls;
}

void FrameDebugger::pickDrawCalls(Workload& workload, float x, float y) {
    std::vector<DrawCallIndices> calls = drawCallsAt(workload, x, y);
    // A pick that hits nothing leaves the existing popup and its list as they were.
    if (calls.empty()) {
        return;
    }
    popupCalls = std::move(calls);
    ImGui::OpenPopup(PopupId);
}

// Changes the workload, not the debugger, which is why it can be const. It returns false when the
// indices no longer name a draw.
bool FrameDebugger::highlightDrawCall(Workload& workload, const DrawCallIndices& indices) const {
    DrawCall* draw = findDrawCall(workload, indices);
    if (draw == nullptr) {
        return false;
    }
    draw->highlightColor = DebuggerColors::Hovered;
    return true;
}

// Shows the picked draws and records hovering and clicks. It returns selectionMade, which also
// stays true from an earlier click until draw has acted on it.
bool FrameDebugger::drawCallIndicesPopup(Workload& workload) {
    // Cleared on each call, so a highlight lasts only while the mouse rests on an entry.
    hovered.reset();
    if (!ImGui::BeginPopup(PopupId)) {
        // EndPopup may only follow a BeginPopup that returned true, so this path leaves without
        // it.
        popupCalls.clear();
        return selectionMade;
    }
    for (size_t i = 0; i < popupCalls.size(); ++i) {
        const DrawCallIndices call = popupCalls[i];
        if (findDrawCall(workload, call) == nullptr) {
            continue;  // the frame changed since the pick
        }
        const std::string label = framebufferPairLabel(call.framebufferPairIndex) + " - " +
            projectionGroupLabel(workload, call.framebufferPairIndex, call.projectionGroupIndex) + " - Call #" +
            std::to_string(call.drawCallIndex);
        ImGui::PushID(static_cast<int>(i));
        const bool clicked = ImGui::Selectable(label.c_str());
        ImGui::PopID();
        // Refers to the last item submitted, the Selectable above; PopID does not change that.
        if (ImGui::IsItemHovered()) {
            highlightDrawCall(workload, call);
            // Remembered so that the next colorDrawCalls leaves the highlight in place.
            hovered = call;
        }
        if (clicked) {
            selected = call;
            // These indices belonged to the previously selected draw and would mean something else
            // in the new one.
            selectedLoadOperation = -1;
            selectedTextureTile = -1;
            selectionMade = true;
            ImGui::CloseCurrentPopup();
            // Leaves only the loop, so EndPopup below still runs.
            break;
        }
    }
    ImGui::EndPopup();
    return selectionMade;
}

// Starts the camera from the matrices of one projection group. The camera is switched on before
// the checks, so if a lookup fails it runs with the matrices it already had.
void FrameDebugger::enableFreeCamera(const Workload& workload, uint32_t pairIndex, uint32_t groupIndex) {
    freeCamera.enabled = true;
    freeCamera.matchedListIndex = 0;
    if (pairIndex >= pairCountOf(workload)) {
        return;
    }
    const FramebufferPair& pair = workload.framebufferPairs[pairIndex];
    if (groupIndex >= groupCountOf(pair)) {
        return;
    }
    // One index serves both transform lists, so it has to be in range for each.
    const uint32_t t = pair.projectionGroups[groupIndex].transformIndex;
    if (t >= workload.viewTransforms.size() || t >= workload.projTransforms.size()) {
        return;
    }
    freeCamera.view = workload.viewTransforms[t];
    freeCamera.inverseView = inverseMatrix(freeCamera.view);
    freeCamera.projection = workload.projTransforms[t];
    // The near and far distances also set the speed in moveFreeCamera, so they have to come from
    // the same projection.
    freeCamera.nearPlane = projectionNearPlane(freeCamera.projection);
    freeCamera.farPlane = projectionFarPlane(freeCamera.projection);
    freeCamera.fieldOfView = projectionFieldOfView(freeCamera.projection);
}

// Takes the drag as fractions of the window size and applies it after the current view matrix, so
// movement follows the camera's own axes.
void FrameDebugger::moveFreeCamera(float dx, float dy, FreeCameraMove move) {
    // Scales with the visible depth: planes at 10 and 1010 give 200, so a drag across a tenth of
    // the width pans by 20 units.
    const float speed = (freeCamera.farPlane - freeCamera.nearPlane) / 5.0f;
    switch (move) {
    case FreeCameraMove::Dolly:
        freeCamera.view = multiplyMatrix(freeCamera.view, translationMatrix({0.0f, 0.0f, speed * (dx + dy)}));
        break;
    case FreeCameraMove::Rotate:
        // In view space the camera sits at the origin: turning the world there turns the camera
        // about its own position.
        freeCamera.view = multiplyMatrix(freeCamera.view, matrixOf(rotationMatrixY(5.0f * dx)));
        freeCamera.view = multiplyMatrix(freeCamera.view, matrixOf(rotationMatrixX(5.0f * dy)));
        break;
    case FreeCameraMove::Pan:
        freeCamera.view = multiplyMatrix(freeCamera.view, translationMatrix({speed * dx, -speed * dy, 0.0f}));
        break;
    }
    // Every kind of move changes view, so the inverse is rebuilt here to stay in step.
    freeCamera.inverseView = inverseMatrix(freeCamera.view);
}

void FrameDebugger::updateFreeCamera(int32_t& previousX, int32_t& previousY, int32_t x, int32_t y, int32_t width,
                                     int32_t height) {
    const ImGuiIO& io = ImGui::GetIO();
    // Requires a held middle button that ImGui does not claim for its own windows. A window of
    // zero size is excluded because the lines below divide by it.
    if (freeCamera.enabled && io.MouseDown[2] && !io.WantCaptureMouse && width > 0 && height > 0) {
        // Moving from x = 100 to 164 in a window 640 wide gives 0.1.
        const float dx = static_cast<float>(x - previousX) / static_cast<float>(width);
        const float dy = static_cast<float>(y - previousY) / static_cast<float>(height);
        if (dx != 0.0f || dy != 0.0f) {
            // Ctrl is tested first, so holding Ctrl and Alt together dollies.
            moveFreeCamera(dx, dy, io.KeyCtrl ? FreeCameraMove::Dolly
                                   : io.KeyAlt ? FreeCameraMove::Rotate
                                               : FreeCameraMove::Pan);
        }
    }
    // Stored even when nothing is dragged; otherwise the first step of a new drag would jump by
    // all the movement since the last one.
    previousX = x;
    previousY = y;
}

// Copies the debugger's state into the workload. The camera matrices are copied even while it is
// off, with the enabled flag telling the two cases apart.
void FrameDebugger::stampWorkload(Workload& workload) const {
    workload.debuggerSelection[0] = viewDepthBuffer ? 1 : 0;
    workload.debuggerSelection[1] = viewFramebufferIndex;
    // viewedAddress is set by colorDrawCalls, so before that has run for this frame it still
    // describes an earlier one.
    workload.debuggerSelection[2] = static_cast<int32_t>(viewedAddress);
    workload.debuggerSelection[3] = viewDrawCallIndex;
    workload.debuggerWeight = interpolationWeight;
    workload.debuggerState = freeCamera.enabled ? 1 : 0;
    workload.viewOverride.enabled = freeCamera.enabled;
    workload.viewOverride.matchedListIndex = freeCamera.matchedListIndex;
    workload.viewOverride.view = freeCamera.view;
    workload.viewOverride.projection = freeCamera.projection;
}

// Builds the whole panel for one frame. The controls come first, since the colouring and the tree
// below depend on their values.
void FrameDebugger::draw(Workload& workload, const VI& vi, FramebufferManager* framebufferManager,
                         TextureCache* textureCache, DrawCallKey& key, bool& createDrawCallPreset) {
    // Cleared on entry so that a request from an earlier frame does not carry over; drawCallPanel
    // receives it further down.
    createDrawCallPreset = false;
    TextureReplacementPanel replacementPanel(textureCache);
    // EndChild has to be called whatever BeginChild returns, so the result is not tested.
    ImGui::BeginChild("##debugger");
    // Every value leaves room on its right for the longest label of the top lines.
    ImGui::PushItemWidth(-(toolLayout::labelWidth("Interpolation Weight") + ImGui::GetStyle().ItemInnerSpacing.x));

    if (ImGui::Button(paused ? "Resume (F4)" : "Pause (F4)") ||
        (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) && ImGui::IsKeyPressed(F4KeyIndex, true))) {
        paused = !paused;
    }
    const int pairCount = static_cast<int>(pairCountOf(workload));
    ImGui::SliderInt("View Framebuffer", &viewFramebufferIndex, -1, pairCount - 1, "%d");
    // A slider leaves a value alone until the user moves it, so an index from a larger frame has
    // to be lowered here.
    viewFramebufferIndex = std::min(viewFramebufferIndex, pairCount - 1);
    toolLayout::sameLineIfFits(ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x +
                               toolLayout::labelWidth("View Depth Buffer"));
    ImGui::BeginDisabled(viewFramebufferIndex < 0);
    ImGui::Checkbox("View Depth Buffer", &viewDepthBuffer);
    ImGui::EndDisabled();
    const int drawCount = static_cast<int>(std::min<uint32_t>(workload.drawCallCount, INT32_MAX));
    ImGui::SliderInt("View Draw Call", &viewDrawCallIndex, -1, drawCount, "%d");
    // Needed after the sliders because a value typed in with Ctrl+click can lie outside their
    // range.
    limitViews(workload);
    ImGui::SliderFloat("Interpolation Weight", &interpolationWeight, 0.0f, 1.0f, "%.3f");
    ImGui::Checkbox("View Transform Groups", &viewTransformGroups);
    ImGui::Checkbox("View Native Samplers", &viewNativeSamplers);
    ImGui::NewLine();

    // Runs after the checkboxes, to use this frame's choices, and before the tree, whose hover
    // highlight must overwrite these colours.
    const FrameStatistics stats = colorDrawCalls(workload);
    ImGui::Text("Frame stats");
    ImGui::Text("Draw calls: %u", stats.drawCalls);
    ImGui::Text("Triangles: %u", stats.triangles);
    ImGui::Text("Framebuffer Pairs: %u", stats.framebufferPairs);
    ImGui::Text("RDRAM Synchronizations: %u", stats.rdramSynchronizations);
    ImGui::NewLine();

    // True only in the frame where the box is toggled, so the matrices are captured once and later
    // camera moves are kept.
    if (ImGui::Checkbox("Free Camera Enabled", &freeCamera.enabled)) {
        if (freeCamera.enabled && pairCount > 0) {
            // The last pair with a perspective group decides.
            for (uint32_t p = 0; p < uint32_t(pairCount); ++p) {
                const FramebufferPair& pair = workload.framebufferPairs[p];
                for (uint32_t g = 0; g < groupCountOf(pair); ++g) {
                    if (pair.projectionGroups[g].type == ProjectionGroup::Perspective) {
                        enableFreeCamera(workload, p, g);
                        // Ends only the group loop. The first perspective group of a pair is
                        // taken, and a later pair replaces it: if pairs 0 and 2 both have one,
                        // pair 2 wins.
                        break;
                    }
                }
            }
        }
    }
    ImGui::NewLine();
    drawFrameSections(workload, vi, replacementPanel);

    for (uint32_t p = 0; p < uint32_t(pairCount); ++p) {
        FramebufferPair& pair = workload.framebufferPairs[p];
        // Labels such as "Call #0" recur under many groups; the pair and group numbers on the ID
        // stack keep their open states separate.
        ImGui::PushID(static_cast<int>(p));
        if (selectionMade) {
            // Also passes false for the other pairs, so a new selection closes them and leaves its
            // own path open.
            ImGui::SetNextItemOpen(p == selected.framebufferPairIndex);
        }
        const bool pairOpen = ImGui::CollapsingHeader(framebufferPairLabel(p).c_str());
        // Has to be read right after the header, before the detail items become the last item.
        const bool pairHovered = ImGui::IsItemHovered();
        if (pairOpen) {
            drawPairDetails(pair);
            ImGui::Indent();
        }
        const uint32_t groupCount = groupCountOf(pair);
        // Groups and draws are walked even under a closed header, so hovering over a pair
        // highlights everything in it.
        for (uint32_t g = 0; g < groupCount; ++g) {
            ProjectionGroup& group = pair.projectionGroups[g];
            const uint32_t groupDraws = drawCountOf(group);
            // Hovering passes downwards: a draw is highlighted if its own header, its group's or
            // its pair's is under the mouse.
            bool groupHovered = pairHovered;
            bool groupOpen = false;
            ImGui::PushID(static_cast<int>(g));
            if (pairOpen) {
                const bool selectedGroup = p == selected.framebufferPairIndex && g == selected.projectionGroupIndex;
                if (selectionMade) {
                    ImGui::SetNextItemOpen(selectedGroup);
                }
                groupOpen = ImGui::CollapsingHeader(projectionGroupLabel(workload, p, g).c_str());
                groupHovered = groupHovered || ImGui::IsItemHovered();
                if (groupOpen) {
                    drawGroupDetails(workload, group);
                }
            }
            for (uint32_t d = 0; d < groupDraws; ++d) {
                bool drawHovered = groupHovered;
                if (groupOpen) {
                    ImGui::PushID(static_cast<int>(d));
                    const bool selectedDraw = p == selected.framebufferPairIndex &&
                        g == selected.projectionGroupIndex && d == selected.drawCallIndex;
                    if (selectionMade) {
                        ImGui::SetNextItemOpen(selectedDraw);
                        if (selectedDraw) {
                            // Called just before the header is submitted, so the selected call
                            // ends up at the top of the panel.
                            ImGui::SetScrollHereY(0.0f);
                        }
                    }
                    const std::string label = "Call #" + std::to_string(d);
                    const bool drawOpen = ImGui::CollapsingHeader(label.c_str());
                    drawHovered = drawHovered || ImGui::IsItemHovered();
                    if (drawOpen) {
                        ImGui::Indent();
                        drawCallPanel(workload, p, g, d, group.type, pair.colorSiz, framebufferManager, textureCache,
                                      replacementPanel, key, createDrawCallPreset);
                        ImGui::Unindent();
                    }
                    ImGui::PopID();
                }
                if (drawHovered) {
                    group.draws[d].highlightColor = DebuggerColors::Hovered;
                }
            }
            ImGui::PopID();
        }
        if (pairOpen) {
            ImGui::Unindent();
        }
        ImGui::PopID();
    }
    ImGui::PopItemWidth();
    ImGui::EndChild();
    // Cleared only after the tree has used it. From the next frame on, the user can open and close
    // headers freely again.
    selectionMade = false;
}

} // namespace Vesmer

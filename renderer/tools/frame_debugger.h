#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/transform_math.h"

namespace Vesmer {

class FramebufferManager;
class TextureCache;
class TextureReplacementPanel;
struct DrawCall;
struct DrawCallKey;
struct DrawRange;
struct DrawWarning;
struct FramebufferOperation;
struct FramebufferPair;
struct ProjectionGroup;
struct VI;
struct Workload;

// One draw call of a workload: its framebuffer pair, its projection group in the pair and its
// index in the group. Ordered by pair, then group, then call.
struct DrawCallIndices {
    uint32_t framebufferPairIndex = 0;
    uint32_t projectionGroupIndex = 0;
    uint32_t drawCallIndex = 0;

    auto operator<=>(const DrawCallIndices&) const = default;
};

// The camera that replaces the game's for perspective groups while enabled.
struct FreeCamera {
    bool enabled = false;
    // Which matched group list the frame renderer overrides; always the first.
    uint32_t matchedListIndex = 0;
    Matrix4 view = Matrix4::identity();
    Matrix4 inverseView;
    Matrix4 projection;
    float nearPlane = 1.0f;
    float farPlane = 1000.0f;
    float fieldOfView = 0.75f;  // vertical, radians
};

// How a drag of the middle button moves the free camera.
enum class FreeCameraMove { Pan, Dolly, Rotate };

// The figures the debugger shows for a frame.
struct FrameStatistics {
    uint32_t drawCalls = 0;
    uint32_t triangles = 0;
    uint32_t framebufferPairs = 0;
    uint32_t rdramSynchronizations = 0;
};

// The frame debugger of the game editor's "Debugger" tab. It holds the renderer on one frame,
// limits what of the frame is rendered, shows a framebuffer instead of the game's picture,
// colours draw calls, picks them under the mouse and flies a free camera. It runs on the thread
// that submits frames; the renderer copies its view state into every workload and present entry
// it publishes.
struct FrameDebugger {
    int32_t selectedLoadOperation = -1;
    int32_t selectedTextureTile = -1;
    DrawCallIndices selected;
    // The draw call hovered in the picking popup in this frame.
    std::optional<DrawCallIndices> hovered;
    // A draw call was chosen in the popup: the tree opens and scrolls to it once.
    bool selectionMade = false;
    std::vector<DrawCallIndices> popupCalls;
    // While set, display lists are not interpreted and every screen update shows the held frame
    // again.
    bool paused = false;
    bool viewDepthBuffer = false;
    // The last framebuffer pair rendered and the one whose image is shown; -1: all, none shown.
    int32_t viewFramebufferIndex = -1;
    uint32_t viewedAddress = 0;
    // The last draw call rendered, counted over the whole frame; -1: all.
    int32_t viewDrawCallIndex = -1;
    // The weight the held frame is drawn again at, 0 to 1.
    float interpolationWeight = 1.0f;
    FreeCamera freeCamera;
    bool viewTransformGroups = false;
    bool viewNativeSamplers = false;

    // The whole tab for one frame. `createDrawCallPreset` is set when the developer pressed
    // "Create draw call mod" on a draw; `key` is then that draw's key.
    void draw(Workload& workload, const VI& vi, FramebufferManager* framebufferManager,
              TextureCache* textureCache, DrawCallKey& key, bool& createDrawCallPreset);

    // The frame-wide sections under the top controls: "VI" always, then "Warnings", "S2D
    // Commands", "Fog", "Lights", "LookAt" and "Modify" when the frame has any.
    void drawFrameSections(Workload& workload, const VI& vi, TextureReplacementPanel& replacementPanel);
    // Clicking a warning selects what it names: its draw, or the draws whose tile or load range
    // holds its index (the last one stays selected).
    void selectWarning(Workload& workload, const DrawWarning& warning);
    // What an open pair and an open group show above their contents.
    static void drawPairDetails(const FramebufferPair& pair);
    static void drawGroupDetails(const Workload& workload, const ProjectionGroup& group);
    static void drawFramebufferOperation(const FramebufferOperation& operation);
    // The panel of one open draw call: its recorded state, "Create draw call mod" (fills `key`
    // and sets `createDrawCallPreset`) and the TMEM and shader dumps.
    void drawCallPanel(Workload& workload, uint32_t pairIndex, uint32_t groupIndex, uint32_t drawIndex,
                       uint32_t groupType, uint8_t colorSiz, FramebufferManager* framebufferManager,
                       TextureCache* textureCache, TextureReplacementPanel& replacementPanel, DrawCallKey& key,
                       bool& createDrawCallPreset);
    // Asks for a file and writes the bytes the cache keeps of the texture; nothing when the
    // texture is no longer resident.
    static void dumpTMEM(const Workload& workload, TextureCache* textureCache, uint64_t hash);
    // Asks for a file and writes the draw's pixel or vertex shader text.
    static void dumpShader(const Workload& workload, const DrawCall& draw, bool pixel);
    // The statistics pass: counts the frame, notes the viewed image's address and writes every
    // draw call's view-mode colour (the hovered one keeps its own).
    FrameStatistics colorDrawCalls(Workload& workload);
    // Limits the two view indices to what the frame has.
    void limitViews(const Workload& workload);

    // The draw calls under a point of the console screen (pixels), nearest first, each once.
    static std::vector<DrawCallIndices> drawCallsAt(const Workload& workload, float x, float y);
    // Lists the draw calls under the point in the picking popup and opens it; nothing happens
    // when none is there. Inside a Dear ImGui frame.
    void pickDrawCalls(Workload& workload, float x, float y);
    // Draws the picking popup when it is open; answers selectionMade.
    bool drawCallIndicesPopup(Workload& workload);

    void enableFreeCamera(const Workload& workload, uint32_t pairIndex, uint32_t groupIndex);
    // The free camera follows a middle-button drag from the previous mouse position, unless the
    // tool windows capture the mouse; the previous position becomes the current one. Reads the
    // buttons and modifiers from Dear ImGui.
    void updateFreeCamera(int32_t& previousX, int32_t& previousY, int32_t x, int32_t y, int32_t width,
                          int32_t height);
    // One step of the camera for a drag of (dx, dy) display sizes.
    void moveFreeCamera(float dx, float dy, FreeCameraMove move);

    // Gives the draw the hover colour; false when the frame has no such draw.
    bool highlightDrawCall(Workload& workload, const DrawCallIndices& indices) const;
    void highlightDrawRange(Workload& workload, const DrawRange& range) const;
    static DrawCall* findDrawCall(Workload& workload, const DrawCallIndices& indices);
    // Copies the view state and the free camera into a workload about to be published.
    void stampWorkload(Workload& workload) const;

private:
    // While a selection is being opened: opens the next tree node exactly when it is the
    // selected one, and scrolls to it.
    bool openedBySelection(uint32_t globalIndex, int32_t selectedIndex) const;
};

// The highlight colours, packed RGBA8.
struct DebuggerColors {
    static const uint32_t Hovered;
    static const uint32_t AllNative;
    static const uint32_t SomeNative;
    static const uint32_t NoneNative;
    static const uint32_t NoTiles;
    static const uint32_t GroupZero;
};
// The colour of a transform group identifier; a draw outside any group (0xFFFFFFFF) is coloured
// by its minimum world matrix index.
uint32_t transformGroupColor(uint32_t groupId, uint32_t minWorldIndex);

std::string framebufferPairLabel(uint32_t pairIndex);
// The declared shift a replacement made from a draw's tile gets: "Auto" (2) for a filtered draw
// outside copy mode, else "None" (0).
uint32_t replacementDefaultShift(uint32_t otherModeH);
std::string projectionGroupLabel(const Workload& workload, uint32_t pairIndex, uint32_t groupIndex);

} // namespace Vesmer

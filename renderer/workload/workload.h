#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "common/draw_call.h"
#include "common/rsp_records.h"
#include "common/subpixel_rect.h"
#include "framebuffer/buffer_uploader.h"
#include "framebuffer/framebuffer_operation.h"
#include "framebuffer/framebuffer_storage.h"
#include "shaders/shader_description.h"
#include "shaders/shader_interfaces.h"
#include "common/light_description.h"
#include "common/light_accumulation.h"

namespace Vesmer {

class RendererState;

// Why a framebuffer pair ended; the debugger shows flushReasonText.
enum class FlushReason : uint32_t {
    None = 0,
    NextPairSamplesColor = 1,
    NextPairSamplesDepth = 2,
    ColorImageChanged = 3,
    DepthImageChanged = 4,
    AllDisplayListsProcessed = 5,
};
const char* flushReasonText(uint32_t reason);

// Draws of one framebuffer pair that share one view-projection transform and one
// kind. The draw and light vectors never shrink: drawCount and lightCount say how
// many entries are in use, so a reused group allocates nothing.
struct ProjectionGroup {
    enum Type : uint32_t { Perspective = 1, Orthographic = 2, Rectangle = 3, Triangle = 4 };

    uint32_t type = 0;
    uint32_t transformIndex = 0;  // into the frame's view-projection transforms
    std::vector<DrawCall> draws;
    uint32_t drawCount = 0;
    GroupLightAccumulation lightAccumulation;  // the console lights of the lit draws
    std::vector<LightDescription> groupLights;
    uint32_t lightCount = 0;
    SubpixelRect groupScissor;  // union of the draws' non-null scissors
    uint8_t flag = 0;

    // Clears everything but the storage of the vectors.
    void reset();
    // Appends a copy of the draw and widens groupScissor by its scissor.
    void addDraw(const DrawCall& draw);
    void addLight(const LightDescription& light);
    // Perspective and orthographic groups carry a projection matrix.
    bool hasProjectionMatrix() const { return type == Perspective || type == Orthographic; }

    // projection_group_lights.cpp: the console lights of the group's lit draws.
    // Adds directional light slot lightIndex of the RSP; with pointLighting set a
    // slot marked as a point light is left out.
    void accumulateLight(const RendererState& state, uint32_t lightIndex, bool pointLighting);
    // Adds the colour of slot lightIndex (the one after the directional lights).
    void accumulateAmbient(const RendererState& state, uint32_t lightIndex);
    // One far light along the direction that weighs most, in its averaged colour
    // times intensity; without a weighted direction, a default warm light.
    LightDescription estimateLight(float intensity, float distance) const;
    // The mean ambient colour times factor; black when nothing was added.
    Float3 averageAmbient(float factor) const;
};

// One colour image and its depth image, drawn in sequence. The group vector never
// shrinks: projectionGroupCount groups are in use.
struct FramebufferPair {
    uint32_t colorAddress = 0;
    uint8_t colorFmt = 0;
    uint8_t colorSiz = 0;
    uint16_t colorWidth = 0;
    // The framebuffer changed width or pixel size, or was overwritten; set when
    // the pair is closed.
    bool colorChanged = false;
    // The colour image (for a pair without colour framebuffer, the depth image) was cleared
    // whole at the start of the pair: the renderer clears the target instead of loading it.
    bool colorCleared = false;
    uint32_t depthAddress = 0;
    bool depthChanged = false;
    bool depthCleared = false;  // the depth image was cleared whole at the start of the pair
    // Bit 0: this fill-only pair filled, as a 16-bit colour image, the image that
    // the next pair uses as its depth image.
    uint8_t pairFlags = 0;
    uint32_t displayListAddress = 0;  // the display list during which the pair started
    uint64_t displayListCounter = 0;
    std::vector<ProjectionGroup> projectionGroups;
    uint32_t projectionGroupCount = 0;
    uint32_t drawCount = 0;
    bool depthRead = false;      // some draw compares depth
    bool depthWrite = false;     // some draw writes depth
    bool restoreNeeded = false;  // the targets must be restored from RAM before drawing
    bool fillOnly = true;        // every draw so far is a fill-mode rectangle
    std::vector<uint32_t> discardedFramebuffers;  // addresses overwritten whole, dropped first
    std::vector<FramebufferOperation> startOperations;
    std::vector<FramebufferOperation> endOperations;
    uint32_t ditherCounts[4] = {};  // draws per RGB dither mode
    SubpixelRect scissorArea;       // union of the scissors of the draws
    SubpixelRect drawColorArea;     // union of the drawn areas, clipped to the scissor
    SubpixelRect drawDepthArea;     // the same for draws that write depth
    uint32_t flushReason = 0;       // a FlushReason

    // Clears the per-pair state for a new colour image; the image fields are the
    // caller's to store.
    void reset();
    // No draws and no framebuffer operations: the pair can serve another image.
    bool isEmpty() const;
    // Opens a group; answers its index.
    uint32_t addProjectionGroup(uint32_t transformIndex, uint32_t type);
    // The last group's index when it has this transform index and type. Inline:
    // every triangle asks.
    std::optional<uint32_t> lastProjectionGroupMatches(uint32_t transformIndex, uint32_t type) const {
        if (projectionGroupCount == 0) {
            return std::nullopt;
        }
        const ProjectionGroup& group = projectionGroups[projectionGroupCount - 1];
        if (group.transformIndex != transformIndex || group.type != type) {
            return std::nullopt;
        }
        return projectionGroupCount - 1;
    }
    // Adds the draw to the last group (the interpreter opens one before every
    // draw) and folds its depth use, cycle type and dither mode into the pair.
    void addDraw(const DrawCall& draw);
    // Whether the pair may be shown before its frame is complete. The one pair
    // held back is a single blended rectangle whose blender writes the blend
    // colour weighted by memory's alpha.
    bool allowsEarlyPresent() const;
};

// The uploaded draw-data lists, in upload order.
enum DrawDataList : uint32_t {
    PosShortsList, VelShortsList, TexcoordsList, ColorBytesList, ViewProjIndicesList, WorldIndicesList,
    FogIndicesList, LightIndicesList, LightCountsList, LookAtIndicesList, FaceIndicesList, ModifyEntriesList,
    RDPParamsList, DrawExtrasList, RenderParamsList, ViewProjTransformsList, WorldTransformsList, RDPTilesList,
    GPUTilesList, DrawTilesList, ViewportsList, FogsList, LightsList, LookAtsList, LoadOperationsList,
    RawPositionsList, RawTexcoordsList, RawColorsList,
    DrawDataListCount
};

// The GPU copies of the draw-data lists, as the descriptor sets bind them.
enum DrawDataBuffer : uint32_t {
    PosShortsBuffer, VelShortsBuffer, TexcoordsBuffer, ColorBytesBuffer, ViewProjIndicesBuffer,
    WorldIndicesBuffer, FogIndicesBuffer, LightIndicesBuffer, LightCountsBuffer, LookAtIndicesBuffer,
    FaceIndicesBuffer, ModifyEntriesBuffer, RDPParamsBuffer, UnusedBuffer, DrawExtrasBuffer, RenderParamsBuffer,
    RDPTilesBuffer, GPUTilesBuffer, ViewportsBuffer, FogsBuffer, LightsBuffer, LookAtsBuffer,
    WorldTransformsBuffer, ViewProjTransformsBuffer, PrevWorldTransformsBuffer, InvTWorldTransformsBuffer,
    RawPositionsBuffer, RawTexcoordsBuffer, RawColorsBuffer,
    DrawDataBufferCount
};

// What the vertex pass writes.
enum OutputBufferIndex : uint32_t {
    ProcessedPositionsOutput, ProcessedTexcoordsOutput, ProcessedColorsOutput, WorldPositionsOutput,
    WorldNormalsOutput, WorldVelocitiesOutput, TestedFaceIndicesOutput,
    OutputBufferCount
};

// A screen-position override of a recorded vertex: key = (vertex index << 1) | 1
// for a depth change, (vertex index << 1) for x and y; value = the raw word.
struct ModifyEntry {
    uint32_t key = 0;
    uint32_t value = 0;

    bool operator==(const ModifyEntry&) const = default;
};

// The elements [first, count) of one draw-data list that the next upload copies.
struct UploadRange {
    uint64_t first = 0;
    uint64_t count = 0;
};

// A GPU buffer the vertex pass writes; grows by half again and never shrinks.
struct OutputBuffer {
    std::unique_ptr<RenderBuffer> buffer;
    uint64_t capacity = 0;  // bytes
    uint64_t used = 0;
};

// The view and projection that replace those of one matched group list's perspective groups.
struct ViewOverride {
    bool enabled = false;
    uint32_t matchedListIndex = 0;
    Matrix4 view = Matrix4::identity();
    Matrix4 projection = Matrix4::identity();
};

// Physical matrix addresses, each with the index of the record loaded from it
// (a modelview's in worldGroupIndices, a projection's in viewProjGroupIndices).
// A load appends one pair, the common case while recording, so the pairs are
// kept in recording order and put in address order only when read in order:
// then they read as an ordered multimap holds them, by address and equal
// addresses in recording order. Lookups by address need no order. Not for
// readers on several threads at once: the first ordered read sorts in place.
class TransformAddressMap {
public:
    using value_type = std::pair<uint32_t, uint32_t>;
    using const_iterator = std::vector<value_type>::const_iterator;
    using iterator = const_iterator;

    // Inline in the recording: one per matrix load.
    __attribute__((always_inline)) void add(uint32_t address, uint32_t index) {
        m_sorted = m_sorted && (m_entries.empty() || m_entries.back().first <= address);
        m_entries.emplace_back(address, index);
    }
    // Keeps the storage for the next frame.
    void clear() {
        m_entries.clear();
        m_sorted = true;
    }
    size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    // Hands visit(index) each index recorded at the address, in recording order.
    template <typename Visit>
    void forEachAt(uint32_t address, Visit&& visit) const {
        for (const value_type& entry : m_entries) {
            if (entry.first == address) {
                visit(entry.second);
            }
        }
    }
    // In address order (sorting first when a pair came in out of order).
    const_iterator begin() const;
    const_iterator end() const;

private:
    mutable std::vector<value_type> m_entries;
    mutable bool m_sorted = true;
};
// Pair by pair in address order, as recorded maps are compared with expected ones.
bool operator==(const TransformAddressMap& map, const std::multimap<uint32_t, uint32_t>& ordered);

// Everything collected for one game frame: its framebuffer pairs with their
// projection groups and draws, the draw data the vertex pass reads, and the
// values that tie it to the queues. The workload queue owns four and reuses
// them; every vector keeps its storage across frames, so a steady frame
// allocates nothing.
struct Workload {
    uint64_t frameCounter = 0;  // the interpreter's frame count when the slot was begun
    std::vector<FramebufferPair> framebufferPairs;
    uint32_t framebufferPairCount = 0;
    uint32_t closedFramebufferPairCount = 0;  // pairs the interpreter has closed; a pair closes once
    uint32_t drawCallCount = 0;  // over all pairs
    uint32_t faceIndexCapacity = 0;  // face indices drawn inside vertex depth tests
    uint32_t gameFrameRate = 0;  // set at submission; 0 unknown
    // The framebuffer graphics worker's last submission when the slot was handed over (its
    // uploads into the slot's buffers among them); whoever uses or refills the slot's buffers
    // waits for it first. 0: none.
    uint64_t graphicsSubmission = 0;
    uint64_t workloadId = 0;     // 1, 2, 3... in submission order, set at submission
    uint64_t presentId = 0;      // newest present entry at submission
    bool paused = false;         // submitted while the frame debugger was paused
    float extendedScale = 1.0f;  // from the extended display-list command; 1 without
    // The frame debugger's choice: entry 1 the last pair to draw, entry 3 the last draw (negative:
    // all); the interpolation weight shown while paused; the first byte of its state record.
    int32_t debuggerSelection[4] = {-1, -1, -1, -1};
    float debuggerWeight = 1.0f;
    uint8_t debuggerState = 0;
    FramebufferStoragePool fbStorage;  // RAM images decoded for this frame
    RDRAMSnapshots rdramSnapshots;     // RDRAM ranges copied during interpretation

    // Draw data. Per recorded vertex, all of the same length: the console's model
    // position, its motion since the previous frame, texture coordinate and colour
    // (or normal) bytes, and its indices into the per-frame records below.
    std::vector<int16_t> posShorts;  // x, y, z
    std::vector<int16_t> velShorts;  // x, y, z
    std::vector<float> texcoords;    // s, t
    std::vector<uint8_t> colorBytes;  // r, g, b, a (or normal x, y, z and alpha)
    std::vector<uint16_t> viewProjIndices;
    std::vector<uint16_t> worldIndices;
    std::vector<uint16_t> fogIndices;    // fog record + 1; 0 without fog
    std::vector<uint16_t> lightIndices;  // first light record
    std::vector<uint8_t> lightCounts;    // lights + 1 (the ambient one); 0 unlit
    // 0 without texture generation; else 1 + 4 x look-at record, + 2 when linear.
    std::vector<uint16_t> lookAtIndices;
    // The processor's own clip and screen positions (screen w is 0), for bounds,
    // depth branches and the debugger.
    std::vector<Float4> transformedPositions;
    std::vector<Float4> screenPositions;
    std::vector<uint32_t> faceIndices;  // three vertex numbers per triangle
    std::vector<ModifyEntry> modifyEntries;
    // Per view-projection record: view estimate, projection estimate and the
    // merged projection of the display list, the viewport, the horizontal origin
    // (2048: none) and the transform group.
    std::vector<Matrix4> viewTransforms;
    std::vector<Matrix4> projTransforms;
    std::vector<Matrix4> viewProjTransforms;
    std::vector<RSPViewport> viewports;
    std::vector<uint16_t> projectionOrigins;
    std::vector<uint32_t> viewProjGroupIndices;
    // Per world transform: the matrix, its transform group, where it was loaded
    // from and the first vertex recorded with it.
    std::vector<Matrix4> worldTransforms;
    std::vector<uint32_t> worldGroupIndices;
    std::vector<uint32_t> worldSegmentedAddresses;
    std::vector<uint32_t> worldPhysicalAddresses;
    std::vector<uint32_t> transformFirstVertices;
    std::vector<RSPFog> fogs;
    std::vector<RSPLight> lights;
    std::vector<RSPLookAt> lookAts;
    std::vector<TransformGroup> transformGroups;
    // Physical matrix address to the index of its record in worldGroupIndices
    // (modelview) or viewProjGroupIndices (projection).
    TransformAddressMap transformAddressMap;
    // The texture tiles the draws use (a draw's tileIndex and tileCount), and the
    // shaders' record of each at the same index.
    std::vector<DrawCallTile> drawTiles;
    std::vector<RDPTile> rdpTiles;
    // TMEM loads in command order; the draws name theirs (loadIndex, loadCount).
    // loadCountAtLastDraw is the list's length when a draw last took its loads.
    std::vector<LoadOperation> loadOperations;
    uint32_t loadCountAtLastDraw = 0;
    // The developer-mode warnings of the frame.
    std::vector<DrawWarning> warnings;
    // The draws of each S2DEX background drawn whole.
    std::vector<DrawRange> drawRanges;
    // Vertices of rectangles and raw RDP triangles, already placed: positions (x,
    // y, z, w), texture coordinates (s, t) and colours (r, g, b, a).
    std::vector<float> rectPositions;
    std::vector<float> rectTexcoords;
    std::vector<float> rectColors;
    // Grows whenever the draw data is cleared, so that a recorder holding indices
    // into the lists can tell that they started again.
    uint64_t drawDataGeneration = 0;

    // Per draw, appended at submission: the RDP parameters, the render settings after the
    // per-draw overrides and the words of the draw's shader description.
    std::vector<RDPParams> rdpParams;
    std::vector<DrawMaterial> drawExtras;
    std::vector<ShaderDescription> renderParams;
    // The lights the presets add to the frame.
    std::vector<LightDescription> frameLights;
    // The view-projection and world transforms at the current interpolation weight, and at the
    // previous one; the world transforms' inverse transposes.
    std::vector<Matrix4> interpViewTransforms;
    std::vector<Matrix4> interpProjTransforms;
    std::vector<Matrix4> interpViewProjTransforms;
    std::vector<Matrix4> prevViewTransforms;
    std::vector<Matrix4> prevProjTransforms;
    std::vector<Matrix4> prevViewProjTransforms;
    std::vector<Matrix4> interpWorldTransforms;
    std::vector<Matrix4> prevWorldTransforms;
    std::vector<Matrix4> invTWorldTransforms;
    // Per draw tile: the tile records interpolated, and how the GPU reads each tile's texture.
    std::vector<RDPTile> interpRdpTiles;
    std::vector<GPUTile> gpuTiles;
    ViewOverride viewOverride;
    float drawDataScale = 1.0f;

    // The uploaded lists, indexed as DrawDataList, with the GPU copies (DrawDataBuffer) and the
    // outputs of the vertex pass (OutputBufferIndex).
    std::array<UploadRange, DrawDataListCount> uploadRanges;
    std::array<BufferPair, DrawDataBufferCount> drawDataBuffers;
    std::array<OutputBuffer, OutputBufferCount> outputBuffers;

    // Sets every range's count from its list's length (two words per vertex modification).
    void updateUploadRanges();
    // Hands the new elements of every list this workload uploads to the uploader in one submission.
    void uploadDrawData(RenderWorker* worker, BufferUploader* uploader);
    // Sizes the vertex pass's outputs for the vertices and the tested face indices.
    void prepareOutputBuffers(RenderWorker* worker);
    // Grows the buffer to hold `bytes` (half again, in 256-byte steps), GPU memory with usage plus
    // storage and shader writes; a new buffer has nothing used.
    static void ensureOutputBuffer(RenderWorker* worker, OutputBuffer& output, uint64_t bytes,
                                   RenderBufferFlags usage);
    // Everything counted is on the GPU: the next upload starts after it.
    void markDrawDataUploaded();

    // Empties the workload for a new frame numbered frameCounter: the draw data
    // is cleared, the rate goes to 0, the storages are freed and the snapshots
    // emptied.
    void reset(uint64_t newFrameCounter);
    // The counters and the id go to 0, the scale to 1, one pair stays allocated
    // and reset, and the arrays are cleared.
    void clearDrawData();
    // Empties every draw-data list, then seeds entry 0 of each transform table
    // (identity matrices, a unit viewport, the default group) so that vertices
    // recorded before any matrix load name valid records.
    void clearArrays();
    // Vertices recorded so far (the length of every per-vertex list).
    uint32_t vertexCount() const { return static_cast<uint32_t>(worldIndices.size()); }
    // Starts the pair of a new colour or depth image. An empty last pair is reused
    // (false); otherwise one is appended (true).
    bool addFramebufferPair(uint32_t colorAddress, uint8_t colorFmt, uint8_t colorSiz, uint32_t colorWidth,
                            uint32_t depthAddress);
    // The last pair in use, or 0 without pairs.
    uint32_t currentFramebufferPairIndex() const { return framebufferPairCount == 0 ? 0 : framebufferPairCount - 1; }
};

} // namespace Vesmer

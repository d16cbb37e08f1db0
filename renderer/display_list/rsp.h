#pragma once

#include <cstdint>

#include "common/rsp_records.h"
#include "common/transform_math.h"
#include "shaders/shader_interfaces.h"

namespace Vesmer {

class RendererState;
struct GBIHandlerTable;
struct TriangleDraw;
struct Workload;

// The geometry coprocessor's state between commands: segments, matrix stacks,
// vertices, lights, viewport and modes, plus the stacks of the extended
// commands. One per RendererState, reset at the start of every graphics task.
// Matrices are row-major and used with row vectors: multiplying L into M makes
// M = L x M.
class RSP {
public:
    static constexpr int32_t ModelViewDepth = 32;
    static constexpr int32_t ProjectionDepth = 16;
    static constexpr int32_t StateStackDepth = 16;
    static constexpr int32_t TransformGroupDepth = 256;
    static constexpr uint32_t VertexCount = 256;
    static constexpr uint32_t LightSlots = 8;
    // Lights beyond this many directional ones leave no slot for the ambient
    // light that follows them.
    static constexpr uint32_t MaxLightCount = LightSlots - 1;
    static constexpr uint16_t NoOrigin = 2048;
    // Most triangles a run gathers before it draws them.
    static constexpr uint32_t RunTriangles = 64;

    explicit RSP(RendererState& state);
    RSP(const RSP&) = delete;
    RSP& operator=(const RSP&) = delete;

    // rsp.cpp: life cycle, addresses, modes, lights and the extended stacks.
    void reset();
    void resetExtended();
    void setGBI(const GBIHandlerTable& table);
    void setNoN(bool noN);
    uint32_t resolveSegmentAddress(uint32_t address) const;
    uint32_t maskAddress8(uint32_t address) const;
    uint32_t maskAddress4(uint32_t address) const;
    uint32_t resolveAddress8(uint32_t address) const;
    uint32_t resolveAddress4(uint32_t address) const;
    void setSegment(uint32_t index, uint32_t base);
    void setGeometryMode(uint32_t bits);
    void clearGeometryMode(uint32_t bits);
    void modifyGeometryMode(uint32_t keep, uint32_t set);
    void pushGeometryMode();
    void popGeometryMode();
    void setOtherMode(uint32_t high, uint32_t low);
    void setOtherModeL(uint32_t length, uint32_t shift, uint32_t data);
    void setOtherModeH(uint32_t length, uint32_t shift, uint32_t data);
    void pushOtherMode();
    void popOtherMode();
    void setTexture(uint8_t tile, uint8_t level, uint8_t on, uint16_t scaleS, uint16_t scaleT);
    void setObjRenderMode(uint32_t value);
    void setViewport(uint32_t address);
    void setViewportWithOrigin(uint32_t address, uint16_t origin, int16_t offsetX, int16_t offsetY);
    void setViewportOrigin(uint16_t origin, int16_t offsetX, int16_t offsetY);
    void pushViewport();
    void popViewport();
    void setLight(uint32_t index, uint32_t address);
    void setLightColor(uint32_t index, uint32_t color);
    void setLightCount(uint32_t count);
    void setLookAt(uint32_t which, uint32_t address);
    void setLookAtVectors(const Float3& x, const Float3& y);
    void setFog(uint32_t multiplier, uint32_t offset);
    void setClipRatio(uint32_t) {}
    void setPerspectiveNormalization(uint32_t) {}
    void setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address);
    void setDepthImage(uint32_t address);
    void setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address);
    void setForceBranch(bool force) { forceBranch = force; }
    // The normal form pushes (when asked) and overwrites the top of the chosen
    // stack. The edit-by-address form (editByAddress and editFlag both set) edits
    // groups already recorded in the frame through its transform address map.
    void setTransformGroup(uint32_t idOrAddress, bool push, bool projection, const TransformGroup& fields,
                           bool editByAddress, bool editFlag);
    void popTransformGroups(uint8_t count, bool projection);

    // rsp_matrix.cpp: the matrix stacks.
    void matrix(uint32_t address, uint32_t params);
    void popMatrices(uint32_t count);
    void pushProjection();
    void popProjection();
    void insertMatrix(uint32_t offset, uint32_t value);
    void forceMatrix(uint32_t address);
    void updateCombinedMatrix();
    void setCombinedMatrixDirty(bool dirty) { combinedMatrixDirty = dirty; }

    // rsp_vertices.cpp: vertex loads and their recording into the frame's draw
    // data, projection records, vertex modification and the depth branches.
    // Loads are ignored unless slots first .. first + count - 1 lie inside the
    // 256-slot buffer and the records inside console memory.
    void loadVertices(uint32_t address, uint32_t count, uint32_t first);
    void loadIndexedColorVertices(uint32_t address, uint32_t count, uint32_t first);
    void setVertexColorBase(uint32_t address);
    void loadVerticesWithVelocity(uint32_t address, uint32_t count, uint32_t first);
    // Records slots first .. end - 1 (end at most 256) as they are.
    void recordVertices(uint32_t first, uint32_t end);
    // The same after the velocities were appended by the load.
    void recordVerticesWithVelocity(uint32_t first, uint32_t end);
    // 1 (perspective) or 2 (orthographic), from the projection estimate's top.
    uint32_t projectionType() const {
        const Matrix4& p = projectionEstimate[projectionStackDepth - 1];
        return p[3][3] == 0.0f && (p[1][1] > 1e-6f || p[1][1] < -1e-6f) ? 1 : 2;
    }
    // Records the projection when it or the viewport changed and opens a
    // projection group of this type in the current framebuffer pair.
    void addProjection(uint32_t type);
    void modifyVertex(uint32_t vertexIndex, uint32_t where, uint32_t value);
    // Continue the walk at the segmented address when the vertex lies behind the
    // depth (branchZ) or its clip w is below the value (branchW), or branches are
    // forced. Slots of 256 and more, and slots not loaded, never branch.
    void branchZ(uint32_t address, uint32_t vertexIndex, uint32_t depth, const uint8_t*& cursor);
    void branchW(uint32_t address, uint32_t vertexIndex, uint32_t w, const uint8_t*& cursor);
    // The RSP light record of a light slot.
    RSPLight lightRecord(uint32_t slot) const;
    bool isVertexLoaded(uint32_t slot) const { return slot < VertexCount && bitIsSet(vertexLoaded, slot); }
    // The workload whose lists the vertex indices refer to, or null before
    // set-up. When its lists started again since the last call, every loaded
    // slot is forgotten and the records the RSP still points at are recorded
    // again at the next use.
    Workload* frameLists();

    // rsp_triangles.cpp: a, b, c are vertex-buffer slots, or draw-data vertex
    // indices when rawIndices is set. A triangle naming a slot not loaded in this
    // frame (or an index past the lists) is skipped.
    void drawIndexedTriangle(uint32_t a, uint32_t b, uint32_t c, bool rawIndices);
    void drawTriangle(uint32_t a, uint32_t b, uint32_t c) { drawIndexedTriangle(a, b, c, false); }
    // The triangles of one command, each as drawTriangle would draw it.
    void drawTriangles(const uint32_t (*triangles)[3], uint32_t count);
    // The triangles of consecutive commands with nothing between them, recorded
    // as drawTriangles records them: each vertex named is looked at once, then
    // the triangles are appended and bounded together. A slot that is not loaded
    // sends them all through drawTriangles, which reports it.
    void drawTriangleRun(const uint32_t (*triangles)[3], uint32_t count);
    void vertexTestZ(uint32_t slot);
    void endVertexTestZ();

    static bool bitIsSet(const uint64_t (&bits)[4], uint32_t i) { return (bits[i >> 6] >> (i & 63)) & 1; }
    static void setBit(uint64_t (&bits)[4], uint32_t i) { bits[i >> 6] |= uint64_t(1) << (i & 63); }
    static void clearBit(uint64_t (&bits)[4], uint32_t i) { bits[i >> 6] &= ~(uint64_t(1) << (i & 63)); }

    const Matrix4& modelViewTop() const { return modelViewStack[modelViewStackDepth - 1]; }
    const Matrix4& mergedProjectionTop() const { return mergedProjection[projectionStackDepth - 1]; }
    uint32_t geometryMode() const { return geometryModeStack[geometryModeStackDepth - 1]; }
    uint32_t otherModeLow() const { return otherModeStack[otherModeStackDepth - 1].low; }
    uint32_t otherModeHigh() const { return otherModeStack[otherModeStackDepth - 1].high; }
    const RSPViewport& viewport() const { return viewportStack[viewportStackDepth - 1]; }
    const uint8_t* light(uint32_t slot) const { return lights[slot]; }

    RendererState& state;

    // Modelview stack: the top is entry depth - 1.
    Matrix4 modelViewStack[ModelViewDepth];
    uint32_t modelViewSegmentedAddresses[ModelViewDepth] = {};
    uint32_t modelViewPhysicalAddresses[ModelViewDepth] = {};
    int32_t modelViewStackDepth = 1;

    // Projection stacks: the projection as the list built it (mergedProjection,
    // the one that enters the combined matrix), split into a view estimate and a
    // pure projection, and the inverse of the merged one (a cache).
    Matrix4 viewEstimate[ProjectionDepth];
    Matrix4 projectionEstimate[ProjectionDepth];
    Matrix4 mergedProjection[ProjectionDepth];
    Matrix4 invMergedProjection[ProjectionDepth];
    uint32_t projectionSegmentedAddresses[ProjectionDepth] = {};
    uint32_t projectionPhysicalAddresses[ProjectionDepth] = {};
    int32_t projectionStackDepth = 1;

    // The indices the vertex recording writes into each vertex.
    uint16_t curViewProjIndex = 0;
    uint16_t curWorldIndex = 0;
    uint16_t curFogIndex = 0;
    uint16_t curLightIndex = 0;
    uint16_t curLookAtIndex = 0;
    uint8_t curLightCount = 0;
    uint8_t projectionChanged = 0;
    uint8_t invProjectionValid = 0;
    uint8_t viewportChanged = 0;

    Matrix4 combinedMatrix;
    uint8_t combinedMatrixDirty = 0;
    uint8_t combinedMatrixForced = 0;

    int32_t projectionGroupIndex = -1;  // -1: none

    // Viewports as the vertex pass reads them: pixels for x and y, 0-1 for z.
    RSPViewport viewportStack[StateStackDepth];
    int32_t viewportStackDepth = 1;

    // The loaded vertices, kept as read, and where each went in the frame's lists.
    uint8_t vertexBuffer[VertexCount][16] = {};
    uint32_t vertexDrawIndex[VertexCount] = {};
    uint64_t vertexUsed[4] = {};
    // Slots loaded since the task started and the frame's lists began: only
    // their draw indices name vertices of the lists being recorded.
    uint64_t vertexLoaded[4] = {};

    // Light slots hold the console's 16-byte records as they lie in memory (host
    // word order): read their bytes with lightByte.
    uint8_t lights[LightSlots][16] = {};
    uint32_t lightCount = 0;
    uint32_t fogDrawIndex = 0;
    uint32_t lightsDrawIndex = 0;
    uint32_t lightsDrawCount = 0;
    uint32_t lookAtDrawIndex = 0;
    uint32_t vertexColorBase = 0;
    uint8_t fogChanged = 0;
    uint8_t lightsChanged = 0;
    uint8_t lookAtChanged = 0;
    Float3 lookAtX;
    Float3 lookAtY;

    struct OtherMode {
        uint32_t low = 0;
        uint32_t high = 0;
    };
    OtherMode otherModeStack[StateStackDepth];
    int32_t otherModeStackDepth = 1;

    uint32_t geometryModeStack[StateStackDepth] = {};
    int32_t geometryModeStackDepth = 1;

    uint8_t textureTile = 0;
    uint8_t textureLevels = 0;  // level + 1
    uint8_t textureOn = 0;
    uint16_t textureScaleS = 0;
    uint16_t textureScaleT = 0;

    uint32_t objRenderMode = 0;
    // The S2DEX object-texture record last fetched, as it lay in memory, and the
    // status words its loads test and set.
    uint8_t objectBuffer[256] = {};
    uint32_t objectStatus[4] = {};
    float fogMultiplier = 0.0f;
    float fogOffset = 0.0f;

    // From the handler table of the selected microcode.
    uint8_t noN = 0;
    uint32_t cullBothMask = 0;
    uint32_t cullFrontMask = 0;
    uint32_t projMask = 0;
    uint32_t loadMask = 0;
    uint32_t pushMask = 0;
    uint32_t shadingSmoothMask = 0;

    uint32_t segments[16] = {};

    // Placement of viewports set by the extended commands.
    uint16_t viewportOrigin = NoOrigin;
    uint16_t viewportOffsetX = 0;  // signed
    uint16_t viewportOffsetY = 0;  // signed
    uint8_t vertexTestMode = 0;    // 0 none, 1 test, 2 end test
    uint32_t vertexTestIndex = 0;
    uint16_t lastViewportOrigin = NoOrigin;

    struct TransformGroupStack {
        TransformGroup entries[TransformGroupDepth];
        int32_t depth = 1;
        uint8_t changed = 0;
        uint32_t recordedIndex = 0;
        const TransformGroup& top() const { return entries[depth - 1]; }
    };
    TransformGroupStack modelViewGroups;
    TransformGroupStack projectionGroups;

    uint8_t forceBranch = 0;

    // The lists the indices above refer to (frameLists), the world matrix last
    // recorded, and whether it must be recorded again into restarted lists.
    const Workload* recordedWorkload = nullptr;
    uint64_t recordedGeneration = 0;
    Matrix4 recordedWorld = Matrix4::identity();
    uint8_t worldRecordNeeded = 0;
    // A triangle on a slot that is not loaded was reported in these lists.
    uint8_t unloadedSlotReported = 0;

private:
    // The limits on screen positions beyond the scissor's edges, for the
    // scissor they were taken from: scissors change far less often than runs
    // are drawn.
    struct ScissorLimits {
        int32_t ulx = 0, uly = 0, lrx = -1, lry = -1;
        float nearX = 0.0f, nearY = 0.0f, farX = 0.0f, farY = 0.0f;
        bool valid = false;
    };
    ScissorLimits scissorLimits;

    void recordLoadedVertices(Workload& lists, uint32_t first, uint32_t end, bool zeroVelocity);
    void drawIndexedTriangles(const uint32_t (*triangles)[3], uint32_t count, bool rawIndices);
    void prepareTriangleDraw(Workload& lists, TriangleDraw& out);
    void finishTriangleDraw(Workload& lists, const TriangleDraw& totals);
    void appendWorldTransform(Workload& lists, const Matrix4& world);
    uint32_t duplicateVertex(Workload& lists, uint32_t index);
    // Jumps to the segmented address when branches are forced or behind(lists,
    // draw index) holds for a loaded slot; other slots never branch.
    template <typename Behind>
    void branchWhen(uint32_t address, uint32_t vertexIndex, const uint8_t*& cursor, Behind behind);
    bool branchesForced() const;
    const uint8_t* vertexRecords(uint32_t physical, uint32_t& count, uint32_t first, uint32_t recordSize);
    void reportUnloadedSlot(uint32_t slot);
};

// A clip position on screen through a viewport (w 0). Nothing guards w = 0: the
// triangle bounds leave out positions that are not finite.
inline Float4 clipToScreen(const Float4& clip, const RSPViewport& viewport) {
    return {clip.x / clip.w * viewport.scale.x + viewport.translate.x,
            clip.y / -clip.w * viewport.scale.y + viewport.translate.y,
            clip.z / clip.w * viewport.scale.z + viewport.translate.z, 0.0f};
}

// Byte i of a light slot (or of any 16-byte record copied from console memory in
// host word order), by the console's byte-order rule.
inline uint8_t lightByte(const uint8_t* record, uint32_t i) { return record[i ^ 3]; }

// Console fixed-point matrices (64 bytes: sixteen signed integer halves, then
// sixteen fraction halves, both row by row) and the matrix tests of the stacks.
float fixedToFloat(int16_t integer, uint16_t fraction);
// data holds the 64 bytes as console memory does (host word order).
float readMatrixElement(const uint8_t* data, int row, int column);
Matrix4 decodeMatrix(const uint8_t* data);
void setMatrixInteger(Matrix4& matrix, int row, int column, uint32_t integer);
void setMatrixFraction(Matrix4& matrix, int row, int column, uint32_t fraction);
bool matrixHasNaN(const Matrix4& matrix);
bool isAffineMatrix(const Matrix4& matrix);
bool isIdentityMatrix(const Matrix4& matrix);
bool hasViewComponent(const Matrix4& matrix);
// Splits L = V x P into a rigid view V and a perspective projection P; falls back
// to (identity, L) when the split gives a NaN.
void decomposeViewProjection(const Matrix4& matrix, Matrix4& view, Matrix4& projection);
Matrix4 makeScaleMatrix(const Float3& scale);
Matrix4 makeUniformScaleMatrix(float scale);

} // namespace Vesmer

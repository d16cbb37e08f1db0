// Records the draws of a workload's framebuffer pairs into render targets. Each pair's draws
// become a list of instructions (clears, indexed, triangle and rectangle draws, vertex depth
// tests) with their pipelines, scissors and viewports in target space; the frame's per-draw
// records and constants are uploaded and bound, and each pair is recorded into the worker's
// command list with only the state that changed.
//
// Two instances exist: the renderer state's, on the thread that interprets display lists, and
// the workload queue's, on the workload thread. Each owns its uploader and is used by one thread.
// Calling order for one frame: copyTextureCacheState, resetPairs, addFramebufferPair per pair,
// the command list's begin, uploadParams, recordUploads, recordFramebufferPair per pair (after
// the pair's framebuffer operations), then waitForUploaders before the worker executes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framebuffer/buffer_uploader.h"
#include "framebuffer/render_target.h"
#include "rhi/render_interface.h"
#include "shaders/shader_description.h"
#include "shaders/shader_interfaces.h"
#include "common/preset_scene.h"

namespace Vesmer {

class DrawDataDescriptorSets;
class FramebufferManager;
class FramebufferDescriptorSet;
class FramebufferRendererDescriptorSet;
class RSPVertexTestZDescriptorSet;
class ShaderCache;
class ShaderLibrary;
class TextureArrayDescriptorSet;
class TextureCache;
class WorkloadDescriptorSet;
struct FramebufferPair;
struct RenderFramebufferEntry;
struct RenderWorker;
struct DrawCallTile;
struct Texture;
struct Workload;
struct DrawCall;

// The shader key of a draw: the one frame submission recorded for it, else the draw's own
// combine and other-mode words without flags.
ShaderDescription describeDraw(const Workload& workload, const DrawCall& draw);

class FramebufferRenderer {
public:
    enum class InstructionKind : uint32_t {
        Skip = 0,
        IndexedDraw = 2,
        TriangleDraw = 3,
        RectangleDraw = 4,
        Clear = 5,
        VertexDepthTest = 6,
    };

    // Bits of Instruction::flags.
    enum InstructionFlag : uint8_t {
        FromTestedIndices = 1,  // drawn from the list a vertex depth test wrote
        PostBlendNoise = 2,     // the noise passes follow the draw
        NegativeNoise = 4,      // with the negative-noise pipeline
    };

    // One recorded step of a pair.
    struct Instruction {
        InstructionKind kind = InstructionKind::Skip;
        // Draws.
        ShaderDescription shaderDesc;
        const RenderPipeline* pipeline = nullptr;
        const RenderPipeline* colorOnlyPipeline = nullptr;  // the same for a framebuffer without depth
        // Clears: the rectangle in target pixels and the colour, or the depth in clearValue[0].
        RenderRect clearRect;
        float clearValue[4] = {};
        bool clearsDepth = false;
        // Vertex depth tests.
        RSPVertexTestZCB vertexTest{};
        RenderRect scissor;
        RenderViewport viewport;
        uint32_t first = 0;  // first index (indexed draws) or first vertex
        uint32_t triangleCount = 0;
        uint8_t flags = 0;
    };

    // What one framebuffer pair is drawn with.
    struct PairParams {
        RenderWorker* worker = nullptr;
        RenderFramebufferEntry* framebufferEntry = nullptr;
        Workload* workload = nullptr;
        uint32_t pairIndex = 0;
        uint32_t nativeWidth = 0;  // console pixels of the colour image
        uint32_t targetWidth = 0;
        uint32_t targetHeight = 0;
        ShaderCache* shaderCache = nullptr;
        RenderTargetScale resolutionScale;
        float sourceAspect = 1.0f;
        float targetAspect = 1.0f;
        float originBlend = 0.0f;
        float horizontalMisalignment = 0.0f;
        uint64_t frameCounter = 0;
        double frameDuration = 0.0;
        bool ubershadersOnly = false;
        bool fixRectangleEdges = false;
        bool postBlendNoise = false;
        bool postBlendNoiseNegative = false;
        int32_t drawLimit = -1;  // the most draws to record; -1 all
        // The scene-wide lighting and tone mapping the pair is drawn with.
        PresetScene presetScene;
    };

    // Per pair position, reused from frame to frame.
    struct PairRecord {
        std::unique_ptr<RenderBuffer> paramsBuffer;  // FramebufferParams
        std::unique_ptr<FramebufferDescriptorSet> readOnlyDepthSet;  // samples the depth target
        std::unique_ptr<FramebufferDescriptorSet> writableDepthSet;  // samples the depth dummy
        RenderFramebufferEntry* framebufferEntry = nullptr;
        std::vector<std::vector<uint32_t>> instructionLists;  // one per addFramebufferPair
        uint32_t listCount = 0;
        bool colorOnly = false;  // drawn into the framebuffer without the depth image
    };

    // Creates the uploader and the raster set on the worker's device.
    FramebufferRenderer(RenderWorker* worker, const ShaderLibrary* library);
    ~FramebufferRenderer();
    FramebufferRenderer(const FramebufferRenderer&) = delete;
    FramebufferRenderer& operator=(const FramebufferRenderer&) = delete;

    // Starts a frame's pairs; makes the dummy targets when missing.
    void resetPairs(RenderWorker* worker, bool viewUbershaders, float ditherNoiseStrength,
                    const RenderMultisampling& multisampling);
    // Copies the cache's slot tables under its texture-map mutex; none without a cache.
    void copyTextureCacheState(TextureCache* textureCache);
    // Builds the pair's instructions.
    void addFramebufferPair(const PairParams& params);
    // --- framebuffer_renderer_tiles.cpp --------------------------------------------------
    // Fills the GPU record of each used tile: a tile copy of `framebuffers` for tiles that read
    // one (its texture bound at a slot of its own this frame), else the texture cache's slot of
    // the tile's hash, counted as used in `frame`. Tiles whose copy is missing or has no texture
    // keep their record. After addFramebufferPair, before uploadParams.
    void applyTileCopyScales(const DrawCallTile* tiles, size_t count, GPUTile* gpuTiles,
                             const FramebufferManager& framebuffers, TextureCache* textureCache, uint64_t frame);
    // A texture slot free in the copied tables, else one past them.
    uint32_t takeTextureSlot();
    // Binds a tile copy's texture this frame, with its barrier to reads; answers its slot.
    uint32_t addTileCopyTexture(RenderTexture* texture);

    // Uploads the render indices and frame constants and binds the frame's sets.
    void uploadParams(RenderWorker* worker, Workload* workload);
    // Records the uploaders' copies with the renderer's own, the vertex passes between them, and
    // remembers the uploaders for waitForUploaders.
    void recordUploads(RenderWorker* worker, const std::vector<BufferUploader*>& uploaders,
                       DrawDataDescriptorSets* drawDataSets, WorkloadDescriptorSet* workloadSet);
    void recordFramebufferPair(RenderWorker* worker, uint32_t pairPosition);
    // Waits for the own uploader and every uploader given to the last recordUploads.
    void waitForUploaders();
    void advanceFrameCounter() { ++m_frameParams.frameCount; }
    // The next resetPairs makes the dummies again (the sample count changed).
    void releaseDummyTargets();

    const std::vector<Instruction>& instructions() const { return m_instructions; }
    const std::vector<RenderIndices>& renderIndices() const { return m_renderIndices; }
    const PairRecord& pairRecord(uint32_t position) const { return m_pairRecords[position]; }
    const FrameParams& frameParams() const { return m_frameParams; }
    uint32_t pairCount() const { return m_pairCount; }
    const RenderTexture* colorDummy() const { return m_colorDummy.get(); }

    std::vector<PairParams> pairs;  // of the current frame, in the order added

private:
    struct VertexViews {
        RenderVertexBufferView views[3];
    };

    Instruction& appendInstruction(std::vector<uint32_t>& list);
    void updateDrawDescriptors(Workload* workload);
    void updateTestDescriptors(Workload* workload);
    void recordDraws(RenderWorker* worker, PairRecord& record, const std::vector<uint32_t>& list);
    bool useDepthRead(RenderWorker* worker, PairRecord& record, bool readOnly);
    // Whether an instruction can be recorded into the framebuffer without the depth image.
    static bool drawsWithoutDepth(const Instruction& instruction);
    // Whether a draw among the pair's first `groupCount` groups is highlighted.
    static bool pairHighlights(const FramebufferPair& pair, uint32_t groupCount);
    void bindRasterState(RenderCommandList* list, PairRecord& record);

    const ShaderLibrary* m_library;
    RenderDevice* m_device;

    // The texture cache's slot tables, copied each frame.
    std::vector<uint32_t> m_textureRevisions;
    std::vector<Texture*> m_textures;
    std::vector<Texture*> m_replacementTextures;
    std::vector<uint32_t> m_freeTextureSlots;
    uint32_t m_textureSlotCount = 0;
    uint32_t m_textureCacheRevision = 0;
    bool m_replacementMode = false;
    // Tile-copy textures bound this frame, at slots taken from the tables.
    struct ExtraTextureBinding {
        RenderTexture* texture;
        uint32_t slot;
    };
    std::vector<ExtraTextureBinding> m_extraTextureBindings;
    std::vector<RenderTextureBarrier> m_extraTextureBarriers;

    std::vector<Instruction> m_instructions;
    std::vector<RenderIndices> m_renderIndices;
    std::unique_ptr<BufferUploader> m_uploader;
    VertexViews m_indexedViews;
    VertexViews m_plainViews;
    RenderIndexBufferView m_primaryIndexView;
    RenderIndexBufferView m_testedIndexView;
    uint32_t m_vertexCount = 0;       // of the processed outputs
    uint32_t m_rawVertexCount = 0;    // of the rectangle and raw-triangle lists
    uint64_t m_testedIndexCapacity = 0;  // indices the tested list holds
    BufferPair m_renderIndicesBuffer;
    BufferPair m_frameParamsBuffer;
    const RenderPipelineLayout* m_rasterLayout = nullptr;
    const RenderPipeline* m_noisePipelines[3] = {};  // A, B, negative
    std::unique_ptr<FramebufferRendererDescriptorSet> m_rasterSet;
    std::unique_ptr<TextureArrayDescriptorSet> m_textureArraySet;
    std::unique_ptr<RenderTexture> m_colorDummy;
    std::unique_ptr<RenderTexture> m_depthDummy;
    std::unique_ptr<RenderTextureView> m_colorDummyView;
    std::unique_ptr<RenderTextureView> m_depthDummyView;
    bool m_colorDummyReady = false;
    bool m_depthDummyReady = false;
    std::vector<uint32_t> m_boundTextureRevisions;
    uint32_t m_boundCacheRevision = 0;
    bool m_boundReplacementMode = false;
    std::unique_ptr<RSPVertexTestZDescriptorSet> m_depthTestSet;
    FrameParams m_frameParams;
    std::vector<PairRecord> m_pairRecords;
    std::vector<BufferUploader*> m_uploadersToWait;
    uint32_t m_pairCount = 0;
    // The pair being recorded: whether its depth is bound read-only.
    bool m_depthReadOnly = false;
};

} // namespace Vesmer

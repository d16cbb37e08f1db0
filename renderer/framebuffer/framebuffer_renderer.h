#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framebuffer/render_target.h"
#include "rhi/render_interface.h"

namespace Vesmer {

class BufferUploader;
class DrawDataDescriptorSets;
class ShaderCache;
class ShaderLibrary;
class TextureCache;
class WorkloadDescriptorSet;
struct RenderFramebufferEntry;
struct RenderWorker;
struct Workload;

// Records the draws of a workload's framebuffer pairs into render targets. Least form: the
// calls the workload queue makes, in their order, with the pairs collected and the uploaders
// waited for; no draw data is uploaded, no pair is recorded and the dummy targets are never
// made.
class FramebufferRenderer {
public:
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
    };

    FramebufferRenderer(RenderWorker* worker, const ShaderLibrary* library);
    ~FramebufferRenderer();
    FramebufferRenderer(const FramebufferRenderer&) = delete;
    FramebufferRenderer& operator=(const FramebufferRenderer&) = delete;

    // Starts a frame's pairs.
    void resetPairs(RenderWorker* worker, bool viewUbershaders, float ditherNoiseStrength,
                    const RenderMultisampling& multisampling);
    void copyTextureCacheState(TextureCache* textureCache);
    void addFramebufferPair(const PairParams& params);
    void applyTileCopyScales(Workload* workload);
    void uploadParams(RenderWorker* worker);
    // Records the uploaders' copies with the renderer's own and remembers them for
    // waitForUploaders.
    void recordUploads(RenderWorker* worker, const std::vector<BufferUploader*>& uploaders,
                       DrawDataDescriptorSets* drawDataSets, WorkloadDescriptorSet* workloadSet);
    void recordFramebufferPair(RenderWorker* worker, uint32_t pairPosition);
    // Waits for every uploader given to the last recordUploads.
    void waitForUploaders();
    void advanceFrameCounter() { ++frameCount; }
    void releaseDummyTargets();

    std::vector<PairParams> pairs;  // of the current frame, in the order added
    uint32_t frameCount = 0;        // wraps

private:
    const ShaderLibrary* m_library;
    std::vector<BufferUploader*> m_uploaders;
};

} // namespace Vesmer

// The raster pipelines that draw any key at once: their shaders read each draw's combiner,
// other-mode and flag words at run time. A draw uses one of them until its specialised pipeline
// exists. The eight variants differ only in depth test, depth write and alpha accumulation, and
// are built on background threads while the renderer starts; the ubershader also owns the raster
// pipeline layout every raster pipeline uses and the three post-blend noise pipelines.
//
// Threads: the constructor starts up to eight pipeline threads. Variant 0 is built first, alone;
// the other threads start once it has been attempted, so a refused variant 0 holds nobody up.
// waitForPipelineCreation joins them; only after it may getPipeline be called. The layout and the
// noise pipelines are complete when the constructor returns.
#pragma once

#include "shaders/raster_shader.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Vesmer {

class ShaderLibrary;

class RasterUbershader {
public:
    static constexpr uint32_t VariantCount = 8;
    static constexpr uint32_t MaxThreadCount = 8;

    // Index of a variant: depthTest + 2 * depthWrite + 4 * alphaAccumulate.
    static uint32_t variantIndex(bool depthTest, bool depthWrite, bool alphaAccumulate);
    // The fixed-function state of variant `index` (see variantIndex): every draw's blend by the
    // second output, and neither culling nor depth clipping, which the pixel stage does per draw.
    static RasterPipelineOptions variantOptions(uint32_t index, bool usesHDR);
    // Threads for a requested count: min(N, 8), at least one.
    static uint32_t threadCountFor(uint32_t requested);

    std::unique_ptr<RenderPipeline> pipelines[VariantCount];
    std::unique_ptr<RenderPipeline> postBlendNoiseAdd;
    std::unique_ptr<RenderPipeline> postBlendNoiseSubtract;
    std::unique_ptr<RenderPipeline> postBlendNoiseSubtractNegative;
    std::unique_ptr<RenderPipelineLayout> pipelineLayout;

    // Creates the layout, the shaders and the noise pipelines, and starts the variant threads.
    // A shader format without ubershader shaders, or a refused shader or layout, leaves the
    // object without pipelines after one line on standard error.
    RasterUbershader(RenderDevice *device, RenderShaderFormat format, const RenderMultisampling &multisampling,
        const ShaderLibrary *library, uint32_t threadCount);
    ~RasterUbershader();
    RasterUbershader(const RasterUbershader &) = delete;
    RasterUbershader &operator=(const RasterUbershader &) = delete;

    // Joins the pipeline threads (once; later calls return at once) and releases the two shaders.
    // True when all eight variants exist; otherwise one line names each missing variant, and the
    // renderer's set-up fails.
    bool waitForPipelineCreation();
    // After waitForPipelineCreation.
    const RenderPipeline *getPipeline(bool depthTest, bool depthWrite, bool alphaAccumulate) const;
    const RenderPipelineLayout *getPipelineLayout() const { return pipelineLayout.get(); }

    // The variants each pipeline thread builds, in order; empty once the threads are joined.
    const std::vector<std::vector<RasterPipelineDesc>> &threadRequests() const { return m_threadDescs; }

private:
    void pipelineCreationThread(uint32_t thread);
    bool createNoisePipelines(RenderDevice *device, const RenderMultisampling &multisampling, bool usesHDR,
        RenderShaderFormat format);

    std::mutex m_firstPipelineMutex;
    std::condition_variable m_firstPipelineCondition;
    bool m_firstPipelineAttempted = false;
    bool m_pipelinesCreated = false;
    bool m_allCreated = false;
    std::vector<std::vector<RasterPipelineDesc>> m_threadDescs;
    std::vector<std::thread> m_pipelineThreads;
    std::unique_ptr<RenderShader> m_vertexShader;
    std::unique_ptr<RenderShader> m_pixelShader;
};

} // namespace Vesmer

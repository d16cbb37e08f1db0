// Every pipeline of the renderer that does not draw console triangles, and the samplers that
// those passes and the raster pipelines bake into their layouts. Built once from the embedded
// shaders: the common set at start-up, the multisampling set at start-up and again whenever the
// antialiasing setting changes. Render targets, the framebuffer passes, the video-interface
// renderer and the texture cache bind the members directly.
#pragma once

#include "rhi/render_interface.h"

#include <memory>

namespace Vesmer {

// First word the U address mode, second the V mode.
struct SamplerSet {
    std::unique_ptr<RenderSampler> wrapWrap;
    std::unique_ptr<RenderSampler> wrapMirror;
    std::unique_ptr<RenderSampler> wrapClamp;
    std::unique_ptr<RenderSampler> mirrorWrap;
    std::unique_ptr<RenderSampler> mirrorMirror;
    std::unique_ptr<RenderSampler> mirrorClamp;
    std::unique_ptr<RenderSampler> clampWrap;
    std::unique_ptr<RenderSampler> clampMirror;
    std::unique_ptr<RenderSampler> clampClamp;
    std::unique_ptr<RenderSampler> borderBorder;
};

// Either may be empty. The layout goes first when the pair is released.
struct FixedPipeline {
    std::unique_ptr<RenderPipeline> pipeline;
    std::unique_ptr<RenderPipelineLayout> pipelineLayout;
};

class ShaderLibrary {
public:
    // Samplers first, so that they outlive every layout that baked them in.
    SamplerSet linearSamplers;  // linear filtering, anisotropy on
    SamplerSet nearestSamplers; // point filtering, anisotropy off
    // Render targets use the 16-bit colour format; every pass that draws into a render target
    // takes its format from RenderTarget::colorBufferFormat with this flag.
    bool usesHDR;
    // Read by render targets: resolve with the command list instead of textureResolve.
    bool hardwareResolve;

    FixedPipeline bicubicScaling;
    FixedPipeline boxFilter;
    FixedPipeline compose;
    FixedPipeline debugVisualization;
    FixedPipeline fbChangesReset;
    FixedPipeline fbChangesDrawColor;
    FixedPipeline fbChangesDrawDepth;
    FixedPipeline fbChangesDecodeCompare;
    FixedPipeline fbChangesDecode;
    FixedPipeline fbReinterpret;
    FixedPipeline fbWriteColor;
    FixedPipeline fbWriteDepth;
    FixedPipeline fbWriteDepthMS;
    FixedPipeline textureFilter;
    FixedPipeline histogramAverage;
    FixedPipeline histogramClear;
    FixedPipeline histogramSet;
    FixedPipeline idleCompute;
    FixedPipeline luminanceHistogram;
    FixedPipeline postProcess;
    FixedPipeline rspModify;
    FixedPipeline rspProcess;
    FixedPipeline rspSmoothNormal;
    FixedPipeline rspVertexTestZ;
    FixedPipeline rspVertexTestZMS;
    FixedPipeline rspWorld;
    FixedPipeline copyColorToDepth;
    FixedPipeline copyDepthToColor;
    FixedPipeline copyColorToDepthMS;
    FixedPipeline copyDepthToColorMS;
    FixedPipeline textureDecode;
    FixedPipeline textureCopy;
    FixedPipeline textureResolve;
    FixedPipeline videoInterfaceLinear;
    FixedPipeline videoInterfaceNearest;
    FixedPipeline videoInterfacePixelScaling;

    // Every member empty.
    ShaderLibrary(bool usesHDR, bool hardwareResolve);
    ~ShaderLibrary();
    ShaderLibrary(const ShaderLibrary &) = delete;
    ShaderLibrary &operator=(const ShaderLibrary &) = delete;

    // Creates both sampler sets and every common pipeline. Runs once, before
    // setupMultisamplingShaders. False, after one line on standard error naming the member,
    // when the device refused a shader, layout, sampler or pipeline; the renderer's set-up then
    // gives up.
    bool setupCommonShaders(RenderInterface *renderInterface, RenderDevice *device);

    // Creates or replaces the pipelines that follow the sample count. Needs the samplers of
    // setupCommonShaders. A sample count other than 2, 4 or 8 keeps the multisampled copy
    // pipelines and textureResolve as they were. The caller makes sure that the GPU and every
    // thread that binds these members are idle. Failures as setupCommonShaders.
    bool setupMultisamplingShaders(RenderInterface *renderInterface, RenderDevice *device,
        const RenderMultisampling &multisampling);
};

} // namespace Vesmer

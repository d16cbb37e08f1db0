/*
 * Turns the VI state and a source texture into a viewport, a scissor, shader constants and one
 * draw. render picks the sampler and pipeline for the chosen filtering, brings the cached
 * descriptor set in line with that sampler, and asks computeViewportAndScissor for the placement
 * before it records any command. The set and its sampler are the members kept from one call to the
 * next.
 */
#include "workload/vi_renderer.h"

#include "rhi/render_interface.h"
#include "shaders/descriptor_sets.h"
#include "shaders/shader_interfaces.h"
#include "shaders/shader_library.h"

#include <atomic>
#include <cmath>
#include <cstdio>

namespace Vesmer {

VIRenderer::VIRenderer() = default;

// Defined here because the header only forward-declares VideoInterfaceDescriptorSet, and the
// unique_ptr member needs the complete type to destroy it.
VIRenderer::~VIRenderer() = default;

VIRenderer::ViewportAndScissor VIRenderer::computeViewportAndScissor(uint32_t targetWidth, uint32_t targetHeight,
    const VI &vi, const std::array<float, 4> &resolutionScale, uint32_t downsampleMultiplier) {
    // Must not be 0, since the sizes below are divided by it.
    const float d = static_cast<float>(downsampleMultiplier);
    // The console screen in render-target pixels.
    const float screenWidth = 640.0f * resolutionScale[0] / d;
    const float screenHeight = 480.0f * resolutionScale[1] / d;
    const float w = static_cast<float>(targetWidth);
    const float h = static_cast<float>(targetHeight);

    ViewportAndScissor result;
    const std::array<uint32_t, 4> view = vi.viewRect();
    result.videoResolution = {static_cast<float>(view[0]) * resolutionScale[0] / d,
        static_cast<float>(view[1]) * resolutionScale[1] / d};

    // Render-target pixels per console pixel. With a scale of 2, no downsampling and a 1920 x 1080
    // target, the screen is 1280 x 960, narrower in shape than the target, so fit is 1080 / 960 =
    // 1.125; x = 0 maps to 240 and x = 640 to 1680, which leaves equal bars at the sides.
    const float kx = screenWidth / 640.0f;
    const float ky = screenHeight / 480.0f;
    // A target wider than the screen fits by height, any other by width.
    const float fit = (screenWidth / screenHeight < w / h) ? h / screenHeight : w / screenWidth;
    const auto mapX = [&](float x) { return (x * kx - screenWidth / 2.0f) * fit + w / 2.0f; };
    const auto mapY = [&](float y) { return (y * ky - screenHeight / 2.0f) * fit + h / 2.0f; };

    const VI::Rect screen = VI::screenRect();
    const float left = mapX(static_cast<float>(screen.x));
    const float top = mapY(static_cast<float>(screen.y));
    result.viewport.x = left;
    result.viewport.y = top;
    result.viewport.width = mapX(static_cast<float>(screen.x + screen.width)) - left;
    result.viewport.height = mapY(static_cast<float>(screen.y + screen.height)) - top;
    result.viewport.minDepth = 0.0f;
    result.viewport.maxDepth = 1.0f;

    const VI::Rect crop = VI::cropRect();
    // Each edge is mapped and rounded by itself, so the right and bottom edges do not add up the
    // rounding of a position and a size.
    result.scissor.left = static_cast<int32_t>(std::lround(mapX(static_cast<float>(crop.x))));
    result.scissor.top = static_cast<int32_t>(std::lround(mapY(static_cast<float>(crop.y))));
    result.scissor.right = static_cast<int32_t>(std::lround(mapX(static_cast<float>(crop.x + crop.width))));
    result.scissor.bottom = static_cast<int32_t>(std::lround(mapY(static_cast<float>(crop.y + crop.height))));
    return result;
}

void VIRenderer::render(const RenderParams &params) {
    const ShaderLibrary &library = *params.shaderLibrary;
    // Linear filtering is the fallback for values without a case; pixel scaling changes the
    // pipeline but keeps this linear sampler.
    const RenderSampler *sampler = library.linearSamplers.borderBorder.get();
    const FixedPipeline *pipeline = &library.videoInterfaceLinear;
    switch (params.filtering) {
    case UserConfiguration::Filtering::Nearest:
        sampler = library.nearestSamplers.borderBorder.get();
        pipeline = &library.videoInterfaceNearest;
        break;
    case UserConfiguration::Filtering::AntiAliasedPixelScaling:
        pipeline = &library.videoInterfacePixelScaling;
        break;
    default:
        break;
    }

    // The sampler is baked into the set's layout, so a new sampler needs a new set.
    if (descriptorSet == nullptr || sampler != descriptorSampler) {
        // This destroys the previous set, so a pointer obtained earlier from currentDescriptorSet
        // is no longer valid.
        descriptorSet = std::make_unique<VideoInterfaceDescriptorSet>(sampler, params.device);
        descriptorSampler = sampler;
    }
    if (!descriptorSet->isCreated() || pipeline->pipeline == nullptr || pipeline->pipelineLayout == nullptr) {
        static std::atomic<bool> reported{false};
        // The flag is shared by every VIRenderer, and exchange lets just the first failure print.
        // The return comes before any command is recorded, so the target keeps its contents.
        if (!reported.exchange(true)) {
            fprintf(stderr, "VIRenderer: the video-interface pipeline or its set is missing; nothing is drawn.\n");
        }
        return;
    }
    descriptorSet->get()->setTexture(descriptorSet->gInput, params.texture, RenderTextureLayout::SHADER_READ);

    const ViewportAndScissor placement = computeViewportAndScissor(params.swapChain->getWidth(),
        params.swapChain->getHeight(), params.vi, params.resolutionScale, params.downsampleMultiplier);
    RenderCommandList *list = params.commandList;
    list->setViewports(&placement.viewport, 1);
    list->setScissors(&placement.scissor, 1);

    VideoInterfaceCB constants;
    constants.videoResolution[0] = placement.videoResolution[0];
    constants.videoResolution[1] = placement.videoResolution[1];
    constants.textureResolution[0] = static_cast<float>(params.textureWidth);
    constants.textureResolution[1] = static_cast<float>(params.textureHeight);
    constants.gamma = params.vi.gamma();
    list->setPipeline(pipeline->pipeline.get());
    list->setGraphicsPipelineLayout(pipeline->pipelineLayout.get());
    list->setGraphicsDescriptorSet(descriptorSet->get(), 0);
    list->setGraphicsPushConstants(0, &constants);
    list->setVertexBuffers(0, nullptr, 0, nullptr, 0);
    // A full-screen triangle made in the vertex shader.
    list->drawInstanced(3, 1, 0, 0);
}

} // namespace Vesmer

// Draws the render target that holds the framebuffer the console's video interface scans out
// into a swap-chain texture, the way the VI would show it: scaled to keep the console screen's
// aspect, centred, filtered as the user chose, with the VI's gamma. The present queue owns one
// and calls it on the present thread only.
#pragma once

#include "common/user_configuration.h"
#include "common/vi.h"
#include "rhi/render_types.h"

#include <array>
#include <cstdint>
#include <memory>

namespace Vesmer {

class RenderCommandList;
class RenderDevice;
class RenderSampler;
class RenderSwapChain;
class RenderTexture;
class ShaderLibrary;
class VideoInterfaceDescriptorSet;

class VIRenderer {
public:
    struct RenderParams {
        RenderDevice *device = nullptr;
        // Recording, with the swap-chain framebuffer already bound.
        RenderCommandList *commandList = nullptr;
        const RenderTexture *texture = nullptr;
        // Only its width and height are read.
        const RenderSwapChain *swapChain = nullptr;
        const ShaderLibrary *shaderLibrary = nullptr;
        // x and y are used.
        std::array<float, 4> resolutionScale = {1.0f, 1.0f, 1.0f, 1.0f};
        uint32_t downsampleMultiplier = 1;
        uint32_t textureWidth = 0;
        uint32_t textureHeight = 0;
        UserConfiguration::Filtering filtering = UserConfiguration::Filtering::Nearest;
        VI vi;
    };

    struct ViewportAndScissor {
        RenderViewport viewport;
        RenderRect scissor;
        // The VI's shown part of the source, in render-target pixels.
        std::array<float, 2> videoResolution = {0.0f, 0.0f};
    };

    VIRenderer();
    ~VIRenderer();
    VIRenderer(const VIRenderer &) = delete;
    VIRenderer &operator=(const VIRenderer &) = delete;

    // Records one full-screen draw into the bound framebuffer. Parts of the target outside the
    // console screen's centred rectangle are left as they are.
    void render(const RenderParams &params);

    // Where the console's 640 x 480 screen lands in a target of the given size: fitted whole,
    // centred. `resolutionScale` and `downsampleMultiplier` give the render target's pixels per
    // console pixel.
    static ViewportAndScissor computeViewportAndScissor(uint32_t targetWidth, uint32_t targetHeight, const VI &vi,
        const std::array<float, 4> &resolutionScale, uint32_t downsampleMultiplier);

    // The set of the last draw (none before the first) and the sampler it was made with.
    const VideoInterfaceDescriptorSet *currentDescriptorSet() const { return descriptorSet.get(); }

private:
    std::unique_ptr<VideoInterfaceDescriptorSet> descriptorSet;
    const RenderSampler *descriptorSampler = nullptr;
};

} // namespace Vesmer

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "rhi/render_interface.h"

namespace Vesmer {

// Identifies one console image: its RDRAM address, width in console pixels, pixel
// size code and usage (1 colour, 2 depth).
struct RenderTargetKey {
    uint32_t address = 0;
    uint32_t width = 0;
    uint32_t siz = 0;
    uint32_t usage = 0;

    bool isEmpty() const { return usage == 0 || width == 0; }
    bool operator==(const RenderTargetKey&) const = default;
};

struct RenderTargetKeyHash {
    size_t operator()(const RenderTargetKey& key) const;
};

// The GPU image that stands for one console image. It owns its textures and views;
// releaseTextures drops them all, and destruction releases whatever is left.
// Recording operations (resize, copies, clears, resolves) come with the frame
// renderer that draws into targets.
class RenderTarget {
public:
    static constexpr uint32_t UsageColor = 1;
    static constexpr uint32_t UsageDepth = 2;

    uint32_t address;
    uint32_t usage;
    uint32_t width = 0;
    uint32_t height = 0;
    RenderMultisampling multisampling;
    bool usesHDR;

    std::unique_ptr<RenderTexture> texture;
    std::unique_ptr<RenderTextureView> textureView;
    std::unique_ptr<RenderTexture> resolvedTexture;
    std::unique_ptr<RenderTextureView> resolvedTextureView;
    std::unique_ptr<RenderTexture> downsampledTexture;
    std::unique_ptr<RenderTexture> dummyTexture;

    // Creates no GPU object; the target stays empty until it is first sized.
    RenderTarget(uint32_t address, uint32_t usage, const RenderMultisampling& multisampling, bool usesHDR);
    ~RenderTarget();
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    // Views go before the textures they view.
    void releaseTextures();
    bool isEmpty() const { return texture == nullptr; }

    static RenderFormat colorBufferFormat(bool usesHDR);
    static RenderFormat depthBufferFormat();
};

} // namespace Vesmer

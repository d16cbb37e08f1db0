#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "rhi/render_interface.h"

namespace Vesmer {

class BoxFilterDescriptorSet;
class FbWriteInputDescriptorSet;
class RenderTargetCopyDescriptorSet;
class ShaderLibrary;
class TextureCopyDescriptorSet;
struct FramebufferStorage;
struct RenderWorker;

// Identifies one console image: its RDRAM address, width in console pixels, pixel size code and
// usage (1 colour, 2 depth).
struct RenderTargetKey {
    uint32_t address = 0;
    uint32_t width = 0;
    uint32_t siz = 0;
    uint32_t usage = 0;

    bool isEmpty() const { return usage == 0 || width == 0; }
    // XXH3-64 (seed 0) of the four words as 16 little-endian bytes in field order.
    uint64_t hash() const;
    bool operator==(const RenderTargetKey&) const = default;
};

struct RenderTargetKeyHash {
    size_t operator()(const RenderTargetKey& key) const { return static_cast<size_t>(key.hash()); }
};

// The horizontal and vertical factors from console pixels to target pixels.
struct RenderTargetScale {
    float x = 1.0f;
    float y = 1.0f;
};

// A target size for a console image at a scale, and how far its columns are off the grid of the
// vertical factor (see computeScaledSize).
struct RenderTargetSize {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t misalignment = 0;
};

// The GPU image that stands for one console image, drawn at the renderer's resolution scale. It
// owns its textures, their views and framebuffers and the descriptor sets through which other
// passes read it; it only grows. Framebuffers, the dummy and the sets are made on first use, at
// most once per texture generation (textureRevision). Recording operations record into the
// worker's command list, which the caller has begun; none executes or waits. One thread at a time
// records with a target.
class RenderTarget {
public:
    static constexpr uint32_t UsageColor = 1;
    static constexpr uint32_t UsageDepth = 2;
    // Largest side of a target texture.
    static constexpr uint32_t MaxSize = 16384;

    uint32_t address;
    uint32_t usage;
    uint32_t width = 0;  // texture size in target pixels; 0 until set up
    uint32_t height = 0;
    RenderFormat format = RenderFormat::UNKNOWN;
    RenderMultisampling multisampling;
    bool usesHDR;

    std::unique_ptr<RenderTexture> texture;
    std::unique_ptr<RenderTextureView> textureView;
    uint64_t textureRevision = 0;  // counts re-creations of the textures
    std::unique_ptr<RenderTexture> resolvedTexture;  // single-sample copy of a multisampled colour target
    std::unique_ptr<RenderTextureView> resolvedTextureView;
    std::unique_ptr<RenderTexture> downsampledTexture;
    uint32_t downsampledFactor = 0;  // the factor it was made for; 0 without one
    std::unique_ptr<RenderTexture> dummyTexture;  // colour attachment of a depth target
    std::unique_ptr<RenderFramebuffer> framebuffer;
    std::unique_ptr<RenderFramebuffer> resolvedFramebuffer;
    // Read by copyFromTarget of another target, by tile copies, by the shader resolve, by the
    // downsample and by the RAM write-back.
    std::unique_ptr<RenderTargetCopyDescriptorSet> copySourceSet;
    std::unique_ptr<TextureCopyDescriptorSet> tileCopySourceSet;
    std::unique_ptr<TextureCopyDescriptorSet> resolveSourceSet;
    std::unique_ptr<BoxFilterDescriptorSet> downsampleSet;
    std::unique_ptr<FbWriteInputDescriptorSet> writeBackSet;

    RenderTargetScale resolutionScale;
    uint32_t downsampleMultiplier = 1;
    uint32_t misalignX = 0;
    uint32_t invMisalignX = 0;
    bool modified = false;  // written since the last resolve

    // Creates no GPU object; the target stays empty until it is first sized.
    RenderTarget(uint32_t address, uint32_t usage, const RenderMultisampling& multisampling, bool usesHDR);
    ~RenderTarget();
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    // Grows the textures to at least width × height (re-created at the larger size on each axis)
    // and answers true; false, changing nothing, when they are that large already.
    bool resize(RenderWorker* worker, uint32_t width, uint32_t height);
    // Re-create every texture at width × height. A refused main texture, or a zero size or one
    // above MaxSize, leaves the target empty after one line.
    void setupColor(RenderWorker* worker, uint32_t width, uint32_t height);
    void setupDepth(RenderWorker* worker, uint32_t width, uint32_t height);
    // Releases every GPU object: descriptor sets, framebuffers, then textures and their views.
    void releaseTextures();

    // Draws rows of a decoded RDRAM image (`width` console pixels, `rowCount` rows, placed at
    // console row `firstRow`) into the target at its resolution scale; unchanged pixels are kept.
    void copyFromRAM(RenderWorker* worker, FramebufferStorage* storage, uint32_t width, uint32_t rowCount,
                     uint32_t firstRow, const ShaderLibrary* library);
    // Reinterprets a depth target as colour, or a colour target as depth, over the rectangle
    // (right and bottom exclusive, target pixels). Other pairings record nothing.
    void copyFromTarget(RenderWorker* worker, RenderTarget* source, const RenderRect& rect,
                        const ShaderLibrary* library);
    void clearColorTarget(RenderWorker* worker);
    void clearDepthTarget(RenderWorker* worker);
    // Brings the resolved texture up to date when the target was written since.
    void resolveTarget(RenderWorker* worker, const ShaderLibrary* library);
    // Resolves a multisampled source into this target's own texture and takes over its scale.
    void resolveFromTarget(RenderWorker* worker, RenderTarget* source, const ShaderLibrary* library);
    // Box-filters the (resolved) target by downsampleMultiplier into the downsampled texture.
    void downsampleTarget(RenderWorker* worker, const ShaderLibrary* library);

    RenderTexture* getResolvedTexture() const { return resolvedTexture ? resolvedTexture.get() : texture.get(); }
    RenderTextureView* getResolvedTextureView() const {
        return resolvedTexture ? resolvedTextureView.get() : textureView.get();
    }
    bool usesResolve() const { return resolvedTexture != nullptr; }
    bool isEmpty() const { return texture == nullptr; }
    void markModified() { modified = true; }

    static RenderFormat colorBufferFormat(bool usesHDR);
    static RenderFormat depthBufferFormat();
    // The target size of a console image at `scale`, each side clamped to 1..MaxSize, and the
    // columns by which the horizontal centring is off the grid of the vertical factor. The
    // caller keeps misalignment as misalignX and round(scale.y) - misalignX (0 for 0) as
    // invMisalignX.
    static RenderTargetSize computeScaledSize(uint32_t width, uint32_t height, RenderTargetScale scale);
    // The scale whose horizontal factor gives an even target width for `width` console pixels.
    static RenderTargetScale computeEvenWidthScale(uint32_t width, RenderTargetScale scale);

    // Made on first use (none when the device refuses them).
    void setupColorFramebuffer();
    void setupResolvedFramebuffer();
    void setupDummy();
    void setupDepthFramebuffer();

private:
    void setup(RenderWorker* worker, uint32_t width, uint32_t height, bool depth);
    void drawShaderResolve(RenderWorker* worker, RenderDescriptorSet* set, uint32_t x, uint32_t y, uint32_t w,
                           uint32_t h, const ShaderLibrary* library);
    RenderDevice* m_device = nullptr;  // of the last set-up
};

} // namespace Vesmer

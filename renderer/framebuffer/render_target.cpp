#include "framebuffer/render_target.h"

namespace Vesmer {

size_t RenderTargetKeyHash::operator()(const RenderTargetKey& key) const {
    uint64_t h = 0xcbf29ce484222325ull;
    for (const uint32_t word : {key.address, key.width, key.siz, key.usage}) {
        h = (h ^ word) * 0x100000001b3ull;
    }
    return static_cast<size_t>(h);
}

RenderTarget::RenderTarget(uint32_t address, uint32_t usage, const RenderMultisampling& multisampling, bool usesHDR)
    : address(address), usage(usage), multisampling(multisampling), usesHDR(usesHDR) {}

RenderTarget::~RenderTarget() {
    releaseTextures();
}

void RenderTarget::releaseTextures() {
    textureView.reset();
    resolvedTextureView.reset();
    texture.reset();
    resolvedTexture.reset();
    downsampledTexture.reset();
    dummyTexture.reset();
}

RenderFormat RenderTarget::colorBufferFormat(bool usesHDR) {
    return usesHDR ? RenderFormat::R16G16B16A16_UNORM : RenderFormat::R8G8B8A8_UNORM;
}

RenderFormat RenderTarget::depthBufferFormat() {
    return RenderFormat::D32_FLOAT;
}

} // namespace Vesmer

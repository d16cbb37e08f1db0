/*
 * Derives a framebuffer's size from its attachments and fills in descriptions for 2D textures.
 * Both target builders start from Texture2D with one mip level, then add multisampling and the
 * clear value.
 */
#include "rhi/render_interface.h"

namespace Vesmer {

bool renderFramebufferExtent(const RenderFramebufferDesc &desc, uint32_t &width, uint32_t &height) {
    const RenderTexture *sizeSource = nullptr;
    if (desc.colorAttachmentsCount > 0 && desc.colorAttachments != nullptr) {
        // Only entry 0 is read: if it is null the result is false and 0 by 0, even when a depth
        // attachment is set.
        sizeSource = desc.colorAttachments[0];
    } else {
        sizeSource = desc.depthAttachment;
    }
    if (sizeSource == nullptr) {
        width = 0;
        height = 0;
        return false;
    }
    width = sizeSource->getDesc().width;
    height = sizeSource->getDesc().height;
    return true;
}

RenderTextureDesc RenderTextureDesc::Texture2D(uint32_t width, uint32_t height, uint32_t mipLevels,
    RenderFormat format, RenderTextureFlags flags) {
    RenderTextureDesc desc;
    desc.dimension = RenderTextureDimension::TEXTURE_2D;
    desc.width = width;
    desc.height = height;
    // The cast keeps the low 16 bits, so mipLevels must not exceed 65535.
    desc.mipLevels = static_cast<uint16_t>(mipLevels);
    desc.format = format;
    desc.flags = flags;
    return desc;
}

RenderTextureDesc RenderTextureDesc::ColorTarget(uint32_t width, uint32_t height, RenderFormat format,
    RenderMultisampling multisampling, const RenderClearValue *clearValue) {
    RenderTextureDesc desc = Texture2D(width, height, 1, format, RenderTextureFlag::RENDER_TARGET);
    desc.multisampling = multisampling;
    // Only the pointer is stored, so the clear value must outlive the description's use;
    // RenderTexture nulls it in its own copy.
    desc.optimizedClearValue = clearValue;
    return desc;
}

RenderTextureDesc RenderTextureDesc::DepthTarget(uint32_t width, uint32_t height, RenderFormat format,
    RenderMultisampling multisampling, const RenderClearValue *clearValue) {
    RenderTextureDesc desc = Texture2D(width, height, 1, format, RenderTextureFlag::DEPTH_TARGET);
    desc.multisampling = multisampling;
    desc.optimizedClearValue = clearValue;
    return desc;
}

} // namespace Vesmer

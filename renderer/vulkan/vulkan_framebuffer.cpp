/*
 * Turns a framebuffer description into a render pass and a VkFramebuffer, and destroys both with
 * the object. The constructor gathers formats and views, makes the render pass from the formats,
 * then joins it to the views. A failure at any of these steps leaves vk null, which is what
 * isValid reports. The attachments are kept as plain pointers and are not owned.
 */
#include "vulkan/vulkan_framebuffer.h"

#include "vulkan/vulkan_conversions.h"
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_pipeline.h"
#include "vulkan/vulkan_texture.h"

#include <algorithm>
#include <cstdio>

namespace Vesmer {

VulkanFramebuffer::VulkanFramebuffer(VulkanDevice *device, const RenderFramebufferDesc &desc)
    : device(device), depthAttachmentReadOnly(desc.depthAttachmentReadOnly) {
    // A null array counts as no color attachments, whatever count the description gives.
    const uint32_t colorCount = desc.colorAttachments != nullptr
        ? std::min(desc.colorAttachmentsCount, RenderFramebufferDesc::MaxColorAttachments)
        : 0;
    thread_local std::vector<VkFormat> colorFormats;
    thread_local std::vector<VkImageView> views;
    colorFormats.clear();
    views.clear();
    for (uint32_t i = 0; i < colorCount; i++) {
        const auto *texture = static_cast<const VulkanTexture *>(desc.colorAttachments[i]);
        colorAttachments.push_back(texture);
        colorFormats.push_back(toVk(texture->getDesc().format));
        views.push_back(texture->imageView);
    }
    depthAttachment = static_cast<const VulkanTexture *>(desc.depthAttachment);
    if (depthAttachment != nullptr) {
        // Vulkan matches views to render-pass attachments by position. The depth view goes last:
        // with two colors it is attachment 2.
        views.push_back(depthAttachment->imageView);
    }
    renderFramebufferExtent(desc, width, height);
    // Returning here also guarantees that `first` below is not null.
    if (views.empty()) {
        fprintf(stderr, "vkCreateFramebuffer refused: the framebuffer has no attachment.\n");
        return;
    }

    // Every attachment of a subpass has one sample count; the first attachment gives it.
    const VulkanTexture *first = !colorAttachments.empty() ? colorAttachments.front() : depthAttachment;
    const VkSampleCountFlagBits samples = toSampleCount(first->getDesc().multisampling.sampleCount);
    const VkFormat depthFormat =
        depthAttachment != nullptr ? toVk(depthAttachment->getDesc().format) : VK_FORMAT_UNDEFINED;
    VulkanDepthAccess depthAccess;
    depthAccess.readOnly = depthAttachmentReadOnly;
    depthAccess.noneOperations = device->loadStoreOpNone;
    renderPass = createVulkanRenderPass(device, colorFormats.data(), colorCount, depthFormat, samples, depthAccess);
    if (renderPass == VK_NULL_HANDLE) {
        return;
    }

    auto createInfo = vulkanStruct<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
    createInfo.renderPass = renderPass;
    createInfo.attachmentCount = static_cast<uint32_t>(views.size());
    createInfo.pAttachments = views.data();
    createInfo.width = width;
    createInfo.height = height;
    createInfo.layers = 1;
    if (!vulkanCheck(vkCreateFramebuffer(device->vk, &createInfo, nullptr, &vk), "vkCreateFramebuffer")) {
        // The handle is reset so that the destructor skips it; the render pass made above is still
        // destroyed there.
        vk = VK_NULL_HANDLE;
    }
}

VulkanFramebuffer::~VulkanFramebuffer() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyFramebuffer(device->vk, vk, nullptr);
    }
    if (renderPass != VK_NULL_HANDLE) {
        vkDestroyRenderPass(device->vk, renderPass, nullptr);
    }
}

bool VulkanFramebuffer::contains(const RenderTexture *texture) const {
    // Without this test, null would match the null depthAttachment of a framebuffer that has no
    // depth.
    if (texture == nullptr) {
        return false;
    }
    return texture == depthAttachment ||
        std::find(colorAttachments.begin(), colorAttachments.end(), texture) != colorAttachments.end();
}

} // namespace Vesmer

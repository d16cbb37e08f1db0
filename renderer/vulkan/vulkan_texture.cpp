/*
 * Creates images and the views through which they are used. A texture either makes its own image
 * with the device's allocator or wraps one that belongs to someone else, as the swap chain's
 * images do, and ownsImage tells the destructor which case it has. An owning texture builds its
 * default view during construction; a wrapping one has none until createDefaultView is called.
 * Further views come from createTextureView and keep a pointer back to their texture.
 */
#include "vulkan/vulkan_texture.h"

#include "vulkan/vulkan_conversions.h"
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_pool.h"

namespace Vesmer {

namespace {

// Spans each mip level and the single array layer: a description with 4 mip levels gives levels 0
// to 3. The aspect comes from the texture's flags.
VkImageSubresourceRange wholeRange(const RenderTextureDesc &desc) {
    VkImageSubresourceRange range = {};
    range.aspectMask = toImageAspect(desc.flags);
    range.baseMipLevel = 0;
    range.levelCount = desc.mipLevels;
    range.baseArrayLayer = 0;
    range.layerCount = 1;
    return range;
}

} // namespace

VulkanTexture::VulkanTexture(VulkanDevice *device, VulkanPool *pool, const RenderTextureDesc &desc)
    : RenderTexture(desc), device(device), pool(pool), ownsImage(true) {
    format = toVk(desc.format);

    auto createInfo = vulkanStruct<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
    createInfo.imageType = toImageType(desc.dimension);
    createInfo.format = format;
    createInfo.extent = {desc.width, desc.height, desc.depth};
    createInfo.mipLevels = desc.mipLevels;
    createInfo.arrayLayers = 1;
    createInfo.samples = toSampleCount(desc.multisampling.sampleCount);
    createInfo.tiling = toImageTiling(desc.textureArrangement);
    createInfo.usage = toImageUsage(desc.flags);
    createInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    // The first use has to transition the image out of the undefined layout, and its contents mean
    // nothing until something is written.
    createInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    // The flag exists only with the sample-locations extension, which the capability reports.
    if ((desc.flags & RenderTextureFlag::DEPTH_TARGET) && desc.multisampling.sampleLocationsEnabled &&
        device->capabilities.sampleLocations) {
        createInfo.flags = VK_IMAGE_CREATE_SAMPLE_LOCATIONS_COMPATIBLE_DEPTH_BIT_EXT;
    }
    fullRange = wholeRange(desc);

    VulkanAllocationDesc allocationDesc;
    allocationDesc.preferredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    // Only the pool's memory type index goes into the request; without a pool the device-local
    // preference is all that is set here.
    if (pool != nullptr) {
        allocationDesc.memoryTypeIndex = pool->memoryTypeIndex;
    }
    if (device->allocator->createImage(createInfo, allocationDesc, vk, allocation) != VK_SUCCESS) {
        return;
    }
    // The texture is valid only with both image and view. If just the view fails, the image stays
    // owned and the destructor frees it.
    m_validity.setValid(createDefaultView(format));
}

// Takes no ownership: whoever made the image must keep it alive while the texture is in use and
// destroy it afterwards.
VulkanTexture::VulkanTexture(VkImage image, VulkanDevice *device, const RenderTextureDesc &desc)
    : RenderTexture(desc), vk(image), device(device), ownsImage(false) {
    fullRange = wholeRange(desc);
    m_validity.setValid(image != VK_NULL_HANDLE);
}

VulkanTexture::~VulkanTexture() {
    // The view is destroyed before the image it refers to. For swap-chain images whose views were
    // already cleared, neither branch runs.
    if (imageView != VK_NULL_HANDLE) {
        vkDestroyImageView(device->vk, imageView, nullptr);
    }
    if (ownsImage && vk != VK_NULL_HANDLE) {
        device->allocator->destroyImage(vk, allocation);
    }
}

// Overwrites imageView without destroying an earlier view, so it may be called only while the
// texture has none.
bool VulkanTexture::createDefaultView(VkFormat viewFormat) {
    auto createInfo = vulkanStruct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    createInfo.image = vk;
    createInfo.viewType = toImageViewType(getDesc().dimension);
    createInfo.format = viewFormat;
    createInfo.components = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
        VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY};
    createInfo.subresourceRange = fullRange;
    if (!vulkanCheck(vkCreateImageView(device->vk, &createInfo, nullptr, &imageView), "vkCreateImageView")) {
        imageView = VK_NULL_HANDLE;
        return false;
    }
    return true;
}

std::unique_ptr<RenderTextureView> VulkanTexture::createTextureView(const RenderTextureViewDesc &desc) {
    if (!m_validity.check("createTextureView")) {
        return nullptr;
    }
    return renderKeepValid<RenderTextureView>(std::make_unique<VulkanTextureView>(this, desc));
}

void VulkanTexture::setName(const std::string &) {
    // Objects carry no names on Vulkan.
}

VulkanTextureView::VulkanTextureView(VulkanTexture *texture, const RenderTextureViewDesc &desc) : texture(texture) {
    auto createInfo = vulkanStruct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    createInfo.image = texture->vk;
    createInfo.viewType = toImageViewType(desc.dimension);
    createInfo.format = toVk(desc.format);
    createInfo.components.r = toVk(desc.componentMapping.r);
    createInfo.components.g = toVk(desc.componentMapping.g);
    createInfo.components.b = toVk(desc.componentMapping.b);
    createInfo.components.a = toVk(desc.componentMapping.a);
    // A depth texture is seen through its depth aspect whatever format the view names.
    createInfo.subresourceRange.aspectMask = toImageAspect(texture->getDesc().flags);
    // The view's level 0 is the texture's level mipSlice: a slice of 2 with 3 levels shows levels
    // 2, 3 and 4, which must exist in the texture.
    createInfo.subresourceRange.baseMipLevel = desc.mipSlice;
    createInfo.subresourceRange.levelCount = desc.mipLevels;
    createInfo.subresourceRange.baseArrayLayer = 0;
    createInfo.subresourceRange.layerCount = 1;
    if (!vulkanCheck(vkCreateImageView(texture->device->vk, &createInfo, nullptr, &vk), "vkCreateImageView")) {
        vk = VK_NULL_HANDLE;
    }
}

// The device is reached through the texture, so a view must be destroyed before its texture.
VulkanTextureView::~VulkanTextureView() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyImageView(texture->device->vk, vk, nullptr);
    }
}

} // namespace Vesmer

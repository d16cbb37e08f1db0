// Conversions from the render interface's codes to Vulkan's values, shared by every object of
// the backend. Codes outside a table give the table's "none" answer (VK_FORMAT_UNDEFINED,
// VK_IMAGE_LAYOUT_UNDEFINED, identity) or Vulkan's largest enumeration value 0x7FFFFFFF.
#pragma once

#include "rhi/render_enums.h"
#include "vulkan/vulkan_api.h"

namespace Vesmer {

// Resources (buffers, textures and views).
VkFormat toVk(RenderFormat format);
VkImageLayout toImageLayout(RenderTextureLayout layout);
VkImageType toImageType(RenderTextureDimension dimension);
VkImageViewType toImageViewType(RenderTextureDimension dimension);
VkImageTiling toImageTiling(RenderTextureArrangement arrangement);
VkComponentSwizzle toVk(RenderSwizzle swizzle);
VkAccelerationStructureTypeKHR toVk(RenderAccelerationStructureType type);
// Usage of a buffer: its flags, then the transfer directions its heap type implies.
VkBufferUsageFlags toBufferUsage(RenderBufferFlags flags, RenderHeapType heapType);
// Usage of a texture: always a transfer source and destination and sampled, plus its flags.
VkImageUsageFlags toImageUsage(RenderTextureFlags flags);
// Depth for depth targets, colour for everything else.
VkImageAspectFlags toImageAspect(RenderTextureFlags flags);
// Vulkan's sample-count bit for a count of 1, 2, 4, ... 64; other counts give 1 sample.
VkSampleCountFlagBits toSampleCount(uint32_t sampleCount);

// Layouts, samplers and pipelines.
VkDescriptorType toVk(RenderDescriptorRangeType type);
// Each contract stage bit on its own; bits that name no stage give nothing.
VkShaderStageFlags toStageFlags(RenderShaderStageFlags flags);
// The stage of a ray-tracing library symbol's type; 0 for a type that names none.
VkShaderStageFlagBits toStage(RenderRaytracingPipelineLibrarySymbolType type);
VkFilter toVk(RenderFilter filter);
VkSamplerMipmapMode toVk(RenderMipmapMode mode);
VkSamplerAddressMode toVk(RenderTextureAddressMode mode);
VkCompareOp toVk(RenderComparisonFunction function);
VkBorderColor toVk(RenderBorderColor color);
VkPrimitiveTopology toVk(RenderPrimitiveTopology topology);
VkCullModeFlags toVk(RenderCullMode mode);
VkVertexInputRate toVk(RenderInputSlotClassification classification);
VkBlendOp toVk(RenderBlendOperation operation);
VkBlendFactor toVk(RenderBlend blend);
VkLogicOp toVk(RenderLogicOperation operation);
// Index type of an index-buffer format: R32_UINT, R16_UINT or R8_UINT; other formats give
// Vulkan's largest value.
VkIndexType toIndexType(RenderFormat format);

// Barrier stages: the pipeline stages a RenderBarrierStage set waits for or blocks. Compute
// also covers ray tracing and acceleration-structure builds on a device with ray tracing.
VkPipelineStageFlags toPipelineStages(RenderBarrierStages stages, bool raytracing);

} // namespace Vesmer

/*
 * Translates the render contract's enums and flags into Vulkan's, and holds two helpers that
 * report failed calls and unavailable features. The conversions keep no state and take one of
 * three forms: a table indexed by the contract's code, a switch, or a walk over flag bits that
 * gathers the matching Vulkan bits. The tables depend on the numeric order of the contract's
 * enums, so a change to that order has to be made in the table as well. Single values without a
 * counterpart mostly become an out-of-range marker, but formats, layouts, swizzles, sample counts
 * and shader stages have fallbacks of their own.
 */
#include "vulkan/vulkan_conversions.h"

#include "rhi/render_validity.h"

#include <array>
#include <cstdio>

namespace Vesmer {

// Anything but VK_SUCCESS counts as a failure, including Vulkan's positive status codes such as
// VK_TIMEOUT or VK_SUBOPTIMAL_KHR. A caller that can carry on after one of those has to look at
// the result itself before passing it here.
bool vulkanCheck(VkResult result, const char *call) {
    if (result == VK_SUCCESS) {
        return true;
    }
    // Vulkan's error codes are negative, so the cast wraps them: VK_ERROR_DEVICE_LOST, -4, is
    // reported as 0xFFFFFFFC.
    renderReportFailure(call, static_cast<uint32_t>(result));
    return false;
}

// The flag belongs to the caller and decides how often the line appears: once for each flag,
// however many operations share it. The exchange lets a single thread through even when several
// arrive together.
void vulkanReportUnavailable(std::atomic<bool> &reported, const char *operation, const char *reason) {
    if (!reported.exchange(true)) {
        fprintf(stderr, "%s is not available: %s.\n", operation, reason);
    }
}

namespace {

// The value that Vulkan's headers give the _MAX_ENUM member of their enums. It fits the enum types
// it is cast to but names no real choice, so it must not be passed on to Vulkan as one.
constexpr VkFlags MaxEnum = 0x7FFFFFFF;

// Indexed by RenderFormat code; typeless codes take the format their typed forms use.
constexpr std::array<VkFormat, 74> Formats = {
    VK_FORMAT_UNDEFINED,
    VK_FORMAT_R32G32B32A32_SFLOAT, VK_FORMAT_R32G32B32A32_SFLOAT, VK_FORMAT_R32G32B32A32_UINT,
    VK_FORMAT_R32G32B32A32_SINT,
    VK_FORMAT_R32G32B32_SFLOAT, VK_FORMAT_R32G32B32_SFLOAT, VK_FORMAT_R32G32B32_UINT, VK_FORMAT_R32G32B32_SINT,
    VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_R16G16B16A16_UNORM,
    VK_FORMAT_R16G16B16A16_UINT, VK_FORMAT_R16G16B16A16_SNORM, VK_FORMAT_R16G16B16A16_SINT,
    VK_FORMAT_R32G32_SFLOAT, VK_FORMAT_R32G32_SFLOAT, VK_FORMAT_R32G32_UINT, VK_FORMAT_R32G32_SINT,
    VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_UINT, VK_FORMAT_R8G8B8A8_SNORM,
    VK_FORMAT_R8G8B8A8_SINT,
    VK_FORMAT_B8G8R8A8_UNORM,
    VK_FORMAT_R16G16_SFLOAT, VK_FORMAT_R16G16_SFLOAT, VK_FORMAT_R16G16_UNORM, VK_FORMAT_R16G16_UINT,
    VK_FORMAT_R16G16_SNORM, VK_FORMAT_R16G16_SINT,
    VK_FORMAT_R32_SFLOAT, VK_FORMAT_D32_SFLOAT, VK_FORMAT_R32_SFLOAT, VK_FORMAT_R32_UINT, VK_FORMAT_R32_SINT,
    VK_FORMAT_R8G8_UNORM, VK_FORMAT_R8G8_UNORM, VK_FORMAT_R8G8_UINT, VK_FORMAT_R8G8_SNORM, VK_FORMAT_R8G8_SINT,
    VK_FORMAT_R16_SFLOAT, VK_FORMAT_R16_SFLOAT, VK_FORMAT_D16_UNORM, VK_FORMAT_R16_UNORM, VK_FORMAT_R16_UINT,
    VK_FORMAT_R16_SNORM, VK_FORMAT_R16_SINT,
    VK_FORMAT_R8_UNORM, VK_FORMAT_R8_UNORM, VK_FORMAT_R8_UINT, VK_FORMAT_R8_SNORM, VK_FORMAT_R8_SINT,
    VK_FORMAT_BC1_RGBA_UNORM_BLOCK, VK_FORMAT_BC1_RGBA_UNORM_BLOCK, VK_FORMAT_BC1_RGBA_SRGB_BLOCK,
    VK_FORMAT_BC2_UNORM_BLOCK, VK_FORMAT_BC2_UNORM_BLOCK, VK_FORMAT_BC2_SRGB_BLOCK,
    VK_FORMAT_BC3_UNORM_BLOCK, VK_FORMAT_BC3_UNORM_BLOCK, VK_FORMAT_BC3_SRGB_BLOCK,
    VK_FORMAT_BC4_UNORM_BLOCK, VK_FORMAT_BC4_UNORM_BLOCK, VK_FORMAT_BC4_SNORM_BLOCK,
    VK_FORMAT_BC5_UNORM_BLOCK, VK_FORMAT_BC5_UNORM_BLOCK, VK_FORMAT_BC5_SNORM_BLOCK,
    VK_FORMAT_BC6H_UFLOAT_BLOCK, VK_FORMAT_BC6H_UFLOAT_BLOCK, VK_FORMAT_BC6H_SFLOAT_BLOCK,
    VK_FORMAT_BC7_UNORM_BLOCK, VK_FORMAT_BC7_UNORM_BLOCK, VK_FORMAT_BC7_SRGB_BLOCK,
};

} // namespace

// The table is indexed directly, so its entries must stay in code order: code 32 is the depth
// format D32, between the two R32 float entries at 31 and 33. Codes from 74 up give
// VK_FORMAT_UNDEFINED. An entry missing at the end of the array would compile and read as
// undefined too, because the rest is filled with zeros.
VkFormat toVk(RenderFormat format) {
    const uint32_t code = static_cast<uint32_t>(format);
    return code < Formats.size() ? Formats[code] : VK_FORMAT_UNDEFINED;
}

// Several contract layouts can share one Vulkan layout. Resolves are transfer operations in
// Vulkan, so their source and destination use the same layouts as copies.
VkImageLayout toImageLayout(RenderTextureLayout layout) {
    switch (layout) {
    case RenderTextureLayout::GENERAL:
        return VK_IMAGE_LAYOUT_GENERAL;
    case RenderTextureLayout::SHADER_READ:
        return VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    case RenderTextureLayout::COLOR_WRITE:
        return VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    // The combined depth-stencil layouts also serve formats that have depth alone, so no separate
    // depth layout is needed.
    case RenderTextureLayout::DEPTH_WRITE:
        return VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    case RenderTextureLayout::DEPTH_READ:
        return VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;
    case RenderTextureLayout::COPY_SOURCE:
    case RenderTextureLayout::RESOLVE_SOURCE:
        return VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    case RenderTextureLayout::COPY_DEST:
    case RenderTextureLayout::RESOLVE_DEST:
        return VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    case RenderTextureLayout::PRESENT:
        return VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    default:
        // As the old layout of a barrier this lets Vulkan discard the image's contents; as the new
        // layout it is not allowed.
        return VK_IMAGE_LAYOUT_UNDEFINED;
    }
}

// An unknown dimension has no sensible substitute, so it yields the marker value and not a guess.
VkImageType toImageType(RenderTextureDimension dimension) {
    switch (dimension) {
    case RenderTextureDimension::TEXTURE_1D:
        return VK_IMAGE_TYPE_1D;
    case RenderTextureDimension::TEXTURE_2D:
        return VK_IMAGE_TYPE_2D;
    case RenderTextureDimension::TEXTURE_3D:
        return VK_IMAGE_TYPE_3D;
    default:
        return static_cast<VkImageType>(MaxEnum);
    }
}

// Yields plain views alone: a 2D texture maps to a 2D view, and array or cube views cannot be
// expressed through this function.
VkImageViewType toImageViewType(RenderTextureDimension dimension) {
    switch (dimension) {
    case RenderTextureDimension::TEXTURE_1D:
        return VK_IMAGE_VIEW_TYPE_1D;
    case RenderTextureDimension::TEXTURE_2D:
        return VK_IMAGE_VIEW_TYPE_2D;
    case RenderTextureDimension::TEXTURE_3D:
        return VK_IMAGE_VIEW_TYPE_3D;
    default:
        return static_cast<VkImageViewType>(MaxEnum);
    }
}

// An unknown arrangement leaves the placement of texels to the driver. Row-major asks for linear
// tiling, where the rows lie in memory in order.
VkImageTiling toImageTiling(RenderTextureArrangement arrangement) {
    switch (arrangement) {
    case RenderTextureArrangement::UNKNOWN:
        return VK_IMAGE_TILING_OPTIMAL;
    case RenderTextureArrangement::ROW_MAJOR:
        return VK_IMAGE_TILING_LINEAR;
    default:
        return static_cast<VkImageTiling>(MaxEnum);
    }
}

VkComponentSwizzle toVk(RenderSwizzle swizzle) {
    // The contract's swizzle bytes 1 to 6 are Vulkan's ZERO to A.
    const uint8_t code = static_cast<uint8_t>(swizzle);
    // Code 3 passes through as R and code 6 as A. Code 0 and codes above 6 fall to identity, which
    // leaves the channel as it is.
    if (code >= VK_COMPONENT_SWIZZLE_ZERO && code <= VK_COMPONENT_SWIZZLE_A) {
        return static_cast<VkComponentSwizzle>(code);
    }
    return VK_COMPONENT_SWIZZLE_IDENTITY;
}

VkAccelerationStructureTypeKHR toVk(RenderAccelerationStructureType type) {
    switch (type) {
    case RenderAccelerationStructureType::TOP_LEVEL:
        return VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR;
    case RenderAccelerationStructureType::BOTTOM_LEVEL:
        return VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
    default:
        return static_cast<VkAccelerationStructureTypeKHR>(MaxEnum);
    }
}

// Builds the usage in two independent parts, first from what the buffer is for and then from the
// heap it lives in. Bits are only added, so flags may be combined freely and two flags may ask for
// the same bit.
VkBufferUsageFlags toBufferUsage(RenderBufferFlags flags, RenderHeapType heapType) {
    VkBufferUsageFlags usage = 0;
    if (flags & RenderBufferFlag::VERTEX) {
        usage |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    }
    if (flags & RenderBufferFlag::INDEX) {
        usage |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
    }
    if (flags & RenderBufferFlag::STORAGE) {
        usage |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    }
    if (flags & RenderBufferFlag::CONSTANT) {
        usage |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    }
    // A formatted buffer is read through a texel view. Writing through such a view needs a further
    // bit, added when STORAGE is set as well: FORMATTED with STORAGE ends up with the
    // storage-buffer, uniform-texel and storage-texel bits.
    if (flags & RenderBufferFlag::FORMATTED) {
        usage |= VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT;
        if (flags & RenderBufferFlag::STORAGE) {
            usage |= VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT;
        }
    }
    if (flags & RenderBufferFlag::ACCELERATION_STRUCTURE) {
        usage |= VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_STORAGE_BIT_KHR | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;
    }
    // Builds find their vertices, indices and instances by device address, not through a
    // descriptor, so the address bit goes with the input bit.
    if (flags & RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT) {
        usage |= VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR |
            VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;
    }
    // Vulkan has no usage bit for scratch space. It requires the storage-buffer bit, and the
    // address bit because a build is given its scratch space as an address.
    if (flags & RenderBufferFlag::ACCELERATION_STRUCTURE_SCRATCH) {
        usage |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;
    }
    // Ray dispatches take the table as address regions, hence the address bit.
    if (flags & RenderBufferFlag::SHADER_BINDING_TABLE) {
        usage |= VK_BUFFER_USAGE_SHADER_BINDING_TABLE_BIT_KHR | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;
    }
    // The heap decides the copy directions: upload memory can be copied from, readback memory
    // copied into, and default memory both. Another heap type adds no copy usage, so copies with
    // such a buffer would be invalid.
    switch (heapType) {
    case RenderHeapType::DEFAULT:
        usage |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        break;
    case RenderHeapType::UPLOAD:
        usage |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
        break;
    case RenderHeapType::READBACK:
        usage |= VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        break;
    default:
        break;
    }
    return usage;
}

VkImageUsageFlags toImageUsage(RenderTextureFlags flags) {
    // Every texture can be copied both ways and sampled without asking for it; the flags add just
    // the attachment and storage uses.
    VkImageUsageFlags usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
        VK_IMAGE_USAGE_SAMPLED_BIT;
    if (flags & RenderTextureFlag::RENDER_TARGET) {
        usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    }
    if (flags & RenderTextureFlag::DEPTH_TARGET) {
        usage |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    }
    if (flags & RenderTextureFlag::STORAGE) {
        usage |= VK_IMAGE_USAGE_STORAGE_BIT;
    }
    return usage;
}

// Depth is the one aspect named for a depth target, as the format table has depth formats without
// stencil. If a texture is flagged both as depth and as render target, depth wins.
VkImageAspectFlags toImageAspect(RenderTextureFlags flags) {
    return (flags & RenderTextureFlag::DEPTH_TARGET) ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
}

// Counts that are not a power of two from 2 to 64 become a single sample, so 0, 1 and 3 all give
// one.
VkSampleCountFlagBits toSampleCount(uint32_t sampleCount) {
    switch (sampleCount) {
    case 2:
    case 4:
    case 8:
    case 16:
    case 32:
    case 64:
        // Vulkan's bit of value n stands for n samples.
        return static_cast<VkSampleCountFlagBits>(sampleCount);
    default:
        return VK_SAMPLE_COUNT_1_BIT;
    }
}

// The contract's three coarse stages widen to every Vulkan stage listed for them, and combined
// stages add up. The ray-tracing argument must be true only where the device has the extensions
// enabled, since the extra bits are invalid without them.
VkPipelineStageFlags toPipelineStages(RenderBarrierStages stages, bool raytracing) {
    VkPipelineStageFlags flags = 0;
    if (stages & RenderBarrierStage::GRAPHICS) {
        // Depth is read and written in both the early and the late fragment tests, so both are
        // listed; leaving one out would let depth work slip past a barrier.
        flags |= VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT | VK_PIPELINE_STAGE_VERTEX_INPUT_BIT |
            VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_GEOMETRY_SHADER_BIT |
            VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT |
            VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    }
    if (stages & RenderBarrierStage::COMPUTE) {
        flags |= VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
        // The contract has no ray-tracing stage of its own, so COMPUTE also stands for ray shaders
        // and acceleration-structure builds. A barrier between a build and the rays that use it
        // therefore names COMPUTE.
        if (raytracing) {
            flags |= VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR |
                VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR;
        }
    }
    if (stages & RenderBarrierStage::COPY) {
        // The host stage is included so that a barrier for copies can also cover the CPU's access
        // to mapped memory.
        flags |= VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_HOST_BIT;
    }
    // With no stage set this is 0, which Vulkan's original barrier call does not accept unless the
    // synchronization2 feature is enabled.
    return flags;
}

VkDescriptorType toVk(RenderDescriptorRangeType type) {
    switch (type) {
    case RenderDescriptorRangeType::CONSTANT_BUFFER:
        return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    case RenderDescriptorRangeType::FORMATTED_BUFFER:
        return VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER;
    case RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER:
        return VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER;
    case RenderDescriptorRangeType::TEXTURE:
        return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    case RenderDescriptorRangeType::READ_WRITE_TEXTURE:
        return VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    case RenderDescriptorRangeType::SAMPLER:
        return VK_DESCRIPTOR_TYPE_SAMPLER;
    // Structured and byte-address buffers, read-only or writable, are all storage buffers to
    // Vulkan. The difference in access is thus lost here, and the descriptor type cannot be turned
    // back into the range type.
    case RenderDescriptorRangeType::STRUCTURED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER:
    case RenderDescriptorRangeType::BYTE_ADDRESS_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER:
        return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    case RenderDescriptorRangeType::ACCELERATION_STRUCTURE:
        return VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR;
    default:
        return static_cast<VkDescriptorType>(MaxEnum);
    }
}

// Takes a set of stages, where toStage takes one. Each table row is tested on its own, so VERTEX
// with PIXEL gives 0x1 | 0x10 = 0x11, and bits without a row are dropped.
VkShaderStageFlags toStageFlags(RenderShaderStageFlags flags) {
    static constexpr struct {
        RenderShaderStageFlags flag;
        VkShaderStageFlags stage;
    } Stages[] = {
        {RenderShaderStageFlag::VERTEX, VK_SHADER_STAGE_VERTEX_BIT},
        {RenderShaderStageFlag::GEOMETRY, VK_SHADER_STAGE_GEOMETRY_BIT},
        {RenderShaderStageFlag::PIXEL, VK_SHADER_STAGE_FRAGMENT_BIT},
        {RenderShaderStageFlag::COMPUTE, VK_SHADER_STAGE_COMPUTE_BIT},
        {RenderShaderStageFlag::RAYGEN, VK_SHADER_STAGE_RAYGEN_BIT_KHR},
        {RenderShaderStageFlag::ANY_HIT, VK_SHADER_STAGE_ANY_HIT_BIT_KHR},
        {RenderShaderStageFlag::CLOSEST_HIT, VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR},
        {RenderShaderStageFlag::MISS, VK_SHADER_STAGE_MISS_BIT_KHR},
        {RenderShaderStageFlag::CALLABLE, VK_SHADER_STAGE_CALLABLE_BIT_KHR},
    };
    VkShaderStageFlags stages = 0;
    for (const auto &entry : Stages) {
        if (flags & entry.flag) {
            stages |= entry.stage;
        }
    }
    return stages;
}

VkShaderStageFlagBits toStage(RenderRaytracingPipelineLibrarySymbolType type) {
    switch (type) {
    case RenderRaytracingPipelineLibrarySymbolType::RAYGEN:
        return VK_SHADER_STAGE_RAYGEN_BIT_KHR;
    case RenderRaytracingPipelineLibrarySymbolType::MISS:
        return VK_SHADER_STAGE_MISS_BIT_KHR;
    case RenderRaytracingPipelineLibrarySymbolType::CLOSEST_HIT:
        return VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR;
    case RenderRaytracingPipelineLibrarySymbolType::ANY_HIT:
        return VK_SHADER_STAGE_ANY_HIT_BIT_KHR;
    case RenderRaytracingPipelineLibrarySymbolType::INTERSECTION:
        return VK_SHADER_STAGE_INTERSECTION_BIT_KHR;
    case RenderRaytracingPipelineLibrarySymbolType::CALLABLE:
        return VK_SHADER_STAGE_CALLABLE_BIT_KHR;
    default:
        // Zero names no stage. The marker used elsewhere would be a poor choice here, because read
        // as a mask it has nearly every stage bit set.
        return static_cast<VkShaderStageFlagBits>(0);
    }
}

namespace {

// Tables whose contract codes 1..n map to consecutive Vulkan values.
template <typename To, typename From, size_t N>
To lookup(From code, const To (&table)[N]) {
    // Code 0 is treated as unset and has no entry, so entry 0 belongs to code 1. The table's
    // length is deduced from the argument and sets the upper bound: with two entries, codes 1 and
    // 2 are found, while 0 and 3 give the marker.
    const uint32_t index = static_cast<uint32_t>(code);
    if (index >= 1 && index <= N) {
        return table[index - 1];
    }
    return static_cast<To>(MaxEnum);
}

} // namespace

VkFilter toVk(RenderFilter filter) {
    static constexpr VkFilter Table[] = {VK_FILTER_NEAREST, VK_FILTER_LINEAR};
    return lookup(filter, Table);
}

VkSamplerMipmapMode toVk(RenderMipmapMode mode) {
    static constexpr VkSamplerMipmapMode Table[] = {VK_SAMPLER_MIPMAP_MODE_NEAREST, VK_SAMPLER_MIPMAP_MODE_LINEAR};
    return lookup(mode, Table);
}

// The last mode, mirror then clamp, needs a device feature or extension of its own in Vulkan.
VkSamplerAddressMode toVk(RenderTextureAddressMode mode) {
    static constexpr VkSamplerAddressMode Table[] = {VK_SAMPLER_ADDRESS_MODE_REPEAT,
        VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
        VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER, VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE};
    return lookup(mode, Table);
}

// Codes run from 1 and Vulkan's values from 0, so LESS is code 2 here and value 1 there.
VkCompareOp toVk(RenderComparisonFunction function) {
    static constexpr VkCompareOp Table[] = {VK_COMPARE_OP_NEVER, VK_COMPARE_OP_LESS, VK_COMPARE_OP_EQUAL,
        VK_COMPARE_OP_LESS_OR_EQUAL, VK_COMPARE_OP_GREATER, VK_COMPARE_OP_NOT_EQUAL,
        VK_COMPARE_OP_GREATER_OR_EQUAL, VK_COMPARE_OP_ALWAYS};
    return lookup(function, Table);
}

// Holds the floating-point colours alone; Vulkan's integer border colours cannot be selected.
VkBorderColor toVk(RenderBorderColor color) {
    static constexpr VkBorderColor Table[] = {VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK,
        VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK, VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE};
    return lookup(color, Table);
}

// Vulkan's line strip, value 2, has no code in the contract. The values therefore do not follow
// from the codes by subtracting one: code 2 gives value 1, but code 3 gives value 3, the triangle
// list.
VkPrimitiveTopology toVk(RenderPrimitiveTopology topology) {
    static constexpr VkPrimitiveTopology Table[] = {VK_PRIMITIVE_TOPOLOGY_POINT_LIST, VK_PRIMITIVE_TOPOLOGY_LINE_LIST,
        VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN};
    return lookup(topology, Table);
}

// Culling nothing is code 1 and yields a real 0, so it stays distinct from an unset mode, code 0,
// which yields the marker.
VkCullModeFlags toVk(RenderCullMode mode) {
    static constexpr VkCullModeFlags Table[] = {VK_CULL_MODE_NONE, VK_CULL_MODE_FRONT_BIT, VK_CULL_MODE_BACK_BIT};
    return lookup(mode, Table);
}

VkVertexInputRate toVk(RenderInputSlotClassification classification) {
    static constexpr VkVertexInputRate Table[] = {VK_VERTEX_INPUT_RATE_VERTEX, VK_VERTEX_INPUT_RATE_INSTANCE};
    return lookup(classification, Table);
}

VkBlendOp toVk(RenderBlendOperation operation) {
    static constexpr VkBlendOp Table[] = {VK_BLEND_OP_ADD, VK_BLEND_OP_SUBTRACT, VK_BLEND_OP_REVERSE_SUBTRACT,
        VK_BLEND_OP_MIN, VK_BLEND_OP_MAX};
    return lookup(operation, Table);
}

// The order differs from Vulkan's, which places the destination colour before the source alpha:
// code 5 gives SRC_ALPHA, value 6, and code 9 gives DST_COLOR, value 4. A plain cast would pick
// wrong factors. The SRC1 entries at the end need the device's dual-source blending feature.
VkBlendFactor toVk(RenderBlend blend) {
    static constexpr VkBlendFactor Table[] = {VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_SRC_COLOR,
        VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR, VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
        VK_BLEND_FACTOR_DST_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA, VK_BLEND_FACTOR_DST_COLOR,
        VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR, VK_BLEND_FACTOR_SRC_ALPHA_SATURATE, VK_BLEND_FACTOR_CONSTANT_COLOR,
        VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR, VK_BLEND_FACTOR_SRC1_COLOR, VK_BLEND_FACTOR_ONE_MINUS_SRC1_COLOR,
        VK_BLEND_FACTOR_SRC1_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA};
    return lookup(blend, Table);
}

// Here too the order is the contract's own: code 2 is SET, which is Vulkan's last value, 15.
VkLogicOp toVk(RenderLogicOperation operation) {
    static constexpr VkLogicOp Table[] = {VK_LOGIC_OP_CLEAR, VK_LOGIC_OP_SET, VK_LOGIC_OP_COPY,
        VK_LOGIC_OP_COPY_INVERTED, VK_LOGIC_OP_NO_OP, VK_LOGIC_OP_INVERT, VK_LOGIC_OP_AND, VK_LOGIC_OP_NAND,
        VK_LOGIC_OP_OR, VK_LOGIC_OP_NOR, VK_LOGIC_OP_XOR, VK_LOGIC_OP_EQUIVALENT, VK_LOGIC_OP_AND_REVERSE,
        VK_LOGIC_OP_AND_INVERTED, VK_LOGIC_OP_OR_REVERSE, VK_LOGIC_OP_OR_INVERTED};
    return lookup(operation, Table);
}

// An index buffer states its element width as a format, and three unsigned formats qualify. The
// 8-bit type needs an extension or feature that the device must have enabled; any other format
// gives the marker.
VkIndexType toIndexType(RenderFormat format) {
    switch (format) {
    case RenderFormat::R32_UINT:
        return VK_INDEX_TYPE_UINT32;
    case RenderFormat::R16_UINT:
        return VK_INDEX_TYPE_UINT16;
    case RenderFormat::R8_UINT:
        return VK_INDEX_TYPE_UINT8_EXT;
    default:
        return static_cast<VkIndexType>(MaxEnum);
    }
}

} // namespace Vesmer

// The backend's conversion tables: formats, layouts, usages, aspects and swizzles.
#include "vulkan/vulkan_conversions.h"

#include <gtest/gtest.h>

#include <map>

namespace Vesmer {
namespace {

using F = RenderFormat;

// Walks the codes by number instead of walking the map, so codes the table leaves out are checked
// as well as those it lists. The typeless rows show which typed form wins: the 32-bit and 16-bit
// families take SFLOAT, the 8-bit ones and BC1 to BC5 and BC7 take UNORM, and BC6H takes UFLOAT.
TEST(VulkanConversions, FormatCodesZeroToEighty) {
    // Every code of the contract; typeless codes take the format of their typed forms.
    const std::map<F, VkFormat> expected = {
        {F::R32G32B32A32_TYPELESS, VK_FORMAT_R32G32B32A32_SFLOAT}, {F::R32G32B32A32_FLOAT, VK_FORMAT_R32G32B32A32_SFLOAT},
        {F::R32G32B32A32_UINT, VK_FORMAT_R32G32B32A32_UINT}, {F::R32G32B32A32_SINT, VK_FORMAT_R32G32B32A32_SINT},
        {F::R32G32B32_TYPELESS, VK_FORMAT_R32G32B32_SFLOAT}, {F::R32G32B32_FLOAT, VK_FORMAT_R32G32B32_SFLOAT},
        {F::R32G32B32_UINT, VK_FORMAT_R32G32B32_UINT}, {F::R32G32B32_SINT, VK_FORMAT_R32G32B32_SINT},
        {F::R16G16B16A16_TYPELESS, VK_FORMAT_R16G16B16A16_SFLOAT}, {F::R16G16B16A16_FLOAT, VK_FORMAT_R16G16B16A16_SFLOAT},
        {F::R16G16B16A16_UNORM, VK_FORMAT_R16G16B16A16_UNORM}, {F::R16G16B16A16_UINT, VK_FORMAT_R16G16B16A16_UINT},
        {F::R16G16B16A16_SNORM, VK_FORMAT_R16G16B16A16_SNORM}, {F::R16G16B16A16_SINT, VK_FORMAT_R16G16B16A16_SINT},
        {F::R32G32_TYPELESS, VK_FORMAT_R32G32_SFLOAT}, {F::R32G32_FLOAT, VK_FORMAT_R32G32_SFLOAT},
        {F::R32G32_UINT, VK_FORMAT_R32G32_UINT}, {F::R32G32_SINT, VK_FORMAT_R32G32_SINT},
        {F::R8G8B8A8_TYPELESS, VK_FORMAT_R8G8B8A8_UNORM}, {F::R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM},
        {F::R8G8B8A8_UINT, VK_FORMAT_R8G8B8A8_UINT}, {F::R8G8B8A8_SNORM, VK_FORMAT_R8G8B8A8_SNORM},
        {F::R8G8B8A8_SINT, VK_FORMAT_R8G8B8A8_SINT}, {F::B8G8R8A8_UNORM, VK_FORMAT_B8G8R8A8_UNORM},
        {F::R16G16_TYPELESS, VK_FORMAT_R16G16_SFLOAT}, {F::R16G16_FLOAT, VK_FORMAT_R16G16_SFLOAT},
        {F::R16G16_UNORM, VK_FORMAT_R16G16_UNORM}, {F::R16G16_UINT, VK_FORMAT_R16G16_UINT},
        {F::R16G16_SNORM, VK_FORMAT_R16G16_SNORM}, {F::R16G16_SINT, VK_FORMAT_R16G16_SINT},
        {F::R32_TYPELESS, VK_FORMAT_R32_SFLOAT}, {F::D32_FLOAT, VK_FORMAT_D32_SFLOAT},
        {F::R32_FLOAT, VK_FORMAT_R32_SFLOAT}, {F::R32_UINT, VK_FORMAT_R32_UINT}, {F::R32_SINT, VK_FORMAT_R32_SINT},
        {F::R8G8_TYPELESS, VK_FORMAT_R8G8_UNORM}, {F::R8G8_UNORM, VK_FORMAT_R8G8_UNORM},
        {F::R8G8_UINT, VK_FORMAT_R8G8_UINT}, {F::R8G8_SNORM, VK_FORMAT_R8G8_SNORM}, {F::R8G8_SINT, VK_FORMAT_R8G8_SINT},
        {F::R16_TYPELESS, VK_FORMAT_R16_SFLOAT}, {F::R16_FLOAT, VK_FORMAT_R16_SFLOAT},
        {F::D16_UNORM, VK_FORMAT_D16_UNORM}, {F::R16_UNORM, VK_FORMAT_R16_UNORM}, {F::R16_UINT, VK_FORMAT_R16_UINT},
        {F::R16_SNORM, VK_FORMAT_R16_SNORM}, {F::R16_SINT, VK_FORMAT_R16_SINT},
        {F::R8_TYPELESS, VK_FORMAT_R8_UNORM}, {F::R8_UNORM, VK_FORMAT_R8_UNORM}, {F::R8_UINT, VK_FORMAT_R8_UINT},
        {F::R8_SNORM, VK_FORMAT_R8_SNORM}, {F::R8_SINT, VK_FORMAT_R8_SINT},
        {F::BC1_TYPELESS, VK_FORMAT_BC1_RGBA_UNORM_BLOCK}, {F::BC1_UNORM, VK_FORMAT_BC1_RGBA_UNORM_BLOCK},
        {F::BC1_UNORM_SRGB, VK_FORMAT_BC1_RGBA_SRGB_BLOCK},
        {F::BC2_TYPELESS, VK_FORMAT_BC2_UNORM_BLOCK}, {F::BC2_UNORM, VK_FORMAT_BC2_UNORM_BLOCK},
        {F::BC2_UNORM_SRGB, VK_FORMAT_BC2_SRGB_BLOCK},
        {F::BC3_TYPELESS, VK_FORMAT_BC3_UNORM_BLOCK}, {F::BC3_UNORM, VK_FORMAT_BC3_UNORM_BLOCK},
        {F::BC3_UNORM_SRGB, VK_FORMAT_BC3_SRGB_BLOCK},
        {F::BC4_TYPELESS, VK_FORMAT_BC4_UNORM_BLOCK}, {F::BC4_UNORM, VK_FORMAT_BC4_UNORM_BLOCK},
        {F::BC4_SNORM, VK_FORMAT_BC4_SNORM_BLOCK},
        {F::BC5_TYPELESS, VK_FORMAT_BC5_UNORM_BLOCK}, {F::BC5_UNORM, VK_FORMAT_BC5_UNORM_BLOCK},
        {F::BC5_SNORM, VK_FORMAT_BC5_SNORM_BLOCK},
        {F::BC6H_TYPELESS, VK_FORMAT_BC6H_UFLOAT_BLOCK}, {F::BC6H_UF16, VK_FORMAT_BC6H_UFLOAT_BLOCK},
        {F::BC6H_SF16, VK_FORMAT_BC6H_SFLOAT_BLOCK},
        {F::BC7_TYPELESS, VK_FORMAT_BC7_UNORM_BLOCK}, {F::BC7_UNORM, VK_FORMAT_BC7_UNORM_BLOCK},
        {F::BC7_UNORM_SRGB, VK_FORMAT_BC7_SRGB_BLOCK},
    };
    // A std::map built from a list silently keeps one entry when two keys are equal, so the count
    // catches a row pasted twice or two enumerators that share a value. It has to be updated
    // together with the table. ASSERT stops the test here, because the loop below would prove
    // little with a wrong table.
    ASSERT_EQ(expected.size(), 73u);
    // The bound is inclusive, so 81 codes are tried against 73 entries, and at least eight of them
    // must take the fallback below.
    for (uint32_t code = 0; code <= 80; code++) {
        // The failing code is added to the message, since the assertion in the loop is the same
        // line for each code.
        SCOPED_TRACE(code);
        const auto it = expected.find(static_cast<F>(code));
        // A code without a row is expected to give VK_FORMAT_UNDEFINED. Adding a format to the
        // conversion without adding its row here therefore fails the test instead of passing
        // unnoticed.
        const VkFormat want = it != expected.end() ? it->second : VK_FORMAT_UNDEFINED;
        EXPECT_EQ(toVk(static_cast<F>(code)), want);
    }
}

// Checks the named layouts and two numbers outside them. The mapping is not one to one: the
// resolve layouts share the transfer layouts of the copy ones, so a Vulkan layout cannot be turned
// back into a single RenderTextureLayout.
TEST(VulkanConversions, EveryTextureLayout) {
    using L = RenderTextureLayout;
    // Codes are kept as plain uint32_t so that 11 and 0xFFFFFFFF can stand in the same table as
    // the enumerators. Both must give VK_IMAGE_LAYOUT_UNDEFINED, the same answer as UNKNOWN.
    const struct {
        uint32_t code;
        VkImageLayout want;
    } rows[] = {
        {uint32_t(L::UNKNOWN), VK_IMAGE_LAYOUT_UNDEFINED},
        {uint32_t(L::GENERAL), VK_IMAGE_LAYOUT_GENERAL},
        {uint32_t(L::SHADER_READ), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
        {uint32_t(L::COLOR_WRITE), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL},
        {uint32_t(L::DEPTH_WRITE), VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL},
        {uint32_t(L::DEPTH_READ), VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL},
        {uint32_t(L::COPY_SOURCE), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL},
        {uint32_t(L::COPY_DEST), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL},
        {uint32_t(L::RESOLVE_SOURCE), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL},
        {uint32_t(L::RESOLVE_DEST), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL},
        {uint32_t(L::PRESENT), VK_IMAGE_LAYOUT_PRESENT_SRC_KHR},
        {11, VK_IMAGE_LAYOUT_UNDEFINED},
        {0xFFFFFFFF, VK_IMAGE_LAYOUT_UNDEFINED},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.code);
        // The cast back to the enum is where the out-of-range numbers enter the conversion, which
        // has to cope with values that match no enumerator.
        EXPECT_EQ(toImageLayout(static_cast<L>(row.code)), row.want);
    }
}

// The usage mask is the union of two parts, one from the buffer flags and one from the heap type.
// Rows with H::UNKNOWN show the flags' part alone, and rows with B::NONE show the heap's part
// alone. For example, VERTEX and INDEX on an UPLOAD heap give the two buffer bits plus the
// transfer source bit.
TEST(VulkanConversions, BufferUsageFromFlagsAndHeapType) {
    namespace B = RenderBufferFlag;
    using H = RenderHeapType;
    // These two bits come from the heap: UPLOAD adds Src, READBACK adds Dst, DEFAULT adds both and
    // UNKNOWN adds neither.
    constexpr VkBufferUsageFlags Src = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    constexpr VkBufferUsageFlags Dst = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    // Expected for acceleration structures, their build input and scratch, and for shader binding
    // tables, on top of the bit that is specific to each.
    constexpr VkBufferUsageFlags Address = VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;
    // FORMATTED alone gives just the uniform texel bit; the storage texel bit appears once STORAGE
    // is set with it. UNORDERED_ACCESS by itself has to yield 0, so it must not be taken as a
    // request for storage usage.
    const struct {
        const char *name;
        RenderBufferFlags flags;
        H heap;
        VkBufferUsageFlags want;
    } rows[] = {
        {"storage and formatted", B::STORAGE | B::FORMATTED, H::UNKNOWN,
            VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT |
                VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT},
        {"formatted alone", B::FORMATTED, H::UNKNOWN, VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT},
        {"upload is always a transfer source", B::NONE, H::UPLOAD, Src},
        {"upload vertex and index", B::VERTEX | B::INDEX, H::UPLOAD,
            VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT | Src},
        {"default is both transfer directions", B::CONSTANT, H::DEFAULT,
            VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | Src | Dst},
        {"readback is a transfer destination", B::NONE, H::READBACK, Dst},
        {"unordered access adds nothing", B::UNORDERED_ACCESS, H::UNKNOWN, 0},
        {"acceleration structure", B::ACCELERATION_STRUCTURE, H::UNKNOWN,
            VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_STORAGE_BIT_KHR | Address},
        {"acceleration-structure input", B::ACCELERATION_STRUCTURE_INPUT, H::UNKNOWN,
            VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR | Address},
        {"scratch", B::ACCELERATION_STRUCTURE_SCRATCH, H::UNKNOWN, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | Address},
        {"shader binding table", B::SHADER_BINDING_TABLE, H::UPLOAD,
            VK_BUFFER_USAGE_SHADER_BINDING_TABLE_BIT_KHR | Address | Src},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The whole mask is compared, so a surplus usage bit fails the row just as a missing one
        // does.
        EXPECT_EQ(toBufferUsage(row.flags, row.heap), row.want);
    }
}

// Both conversions read the same texture flags, so each row checks them side by side. A depth
// target gets the depth-stencil attachment usage but an aspect of depth alone, with no stencil
// bit.
TEST(VulkanConversions, TextureUsageAndAspect) {
    namespace T = RenderTextureFlag;
    // Expected in each row whatever the flags, so even a texture created with NONE can be copied
    // from, copied to and sampled.
    constexpr VkImageUsageFlags Always =
        VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    // The last row sets STORAGE and UNORDERED_ACCESS together and expects a single storage bit. It
    // does not show which of the two flags brings that bit in.
    const struct {
        RenderTextureFlags flags;
        VkImageUsageFlags usage;
        VkImageAspectFlags aspect;
    } rows[] = {
        {T::NONE, Always, VK_IMAGE_ASPECT_COLOR_BIT},
        {T::RENDER_TARGET, Always | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, VK_IMAGE_ASPECT_COLOR_BIT},
        {T::DEPTH_TARGET, Always | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, VK_IMAGE_ASPECT_DEPTH_BIT},
        {T::STORAGE | T::UNORDERED_ACCESS, Always | VK_IMAGE_USAGE_STORAGE_BIT, VK_IMAGE_ASPECT_COLOR_BIT},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.flags);
        EXPECT_EQ(toImageUsage(row.flags), row.usage);
        EXPECT_EQ(toImageAspect(row.flags), row.aspect);
    }
}

// Codes 1 to 6 select zero, one and the four channels. Code 0, the first code past the table (7)
// and the largest byte (255) must all leave the channel as it is, so a stray byte never yields an
// invalid swizzle in these rows.
TEST(VulkanConversions, SwizzleBytesOutsideTheTableAreIdentity) {
    const struct {
        uint8_t code;
        VkComponentSwizzle want;
    } rows[] = {
        {0, VK_COMPONENT_SWIZZLE_IDENTITY}, {1, VK_COMPONENT_SWIZZLE_ZERO}, {2, VK_COMPONENT_SWIZZLE_ONE},
        {3, VK_COMPONENT_SWIZZLE_R}, {4, VK_COMPONENT_SWIZZLE_G}, {5, VK_COMPONENT_SWIZZLE_B},
        {6, VK_COMPONENT_SWIZZLE_A}, {7, VK_COMPONENT_SWIZZLE_IDENTITY}, {255, VK_COMPONENT_SWIZZLE_IDENTITY},
    };
    for (const auto &row : rows) {
        // Streaming a uint8_t prints a character, so the code is widened to int to show up as a
        // number in the trace.
        SCOPED_TRACE(int(row.code));
        EXPECT_EQ(toVk(static_cast<RenderSwizzle>(row.code)), row.want);
    }
}

// Samples a few codes of each conversion and its answer for codes it does not know. That answer
// differs: image types, view types and tilings return 0x7FFFFFFF, while sample counts fall back to
// one sample.
TEST(VulkanConversions, DimensionsArrangementsAndSampleCounts) {
    using D = RenderTextureDimension;
    EXPECT_EQ(toImageType(D::TEXTURE_1D), VK_IMAGE_TYPE_1D);
    EXPECT_EQ(toImageType(D::TEXTURE_3D), VK_IMAGE_TYPE_3D);
    // UNKNOWN has no image type. The result is compared as an integer because no enumerator is
    // named for it here.
    EXPECT_EQ(uint32_t(toImageType(D::UNKNOWN)), 0x7FFFFFFFu);
    EXPECT_EQ(toImageViewType(D::TEXTURE_2D), VK_IMAGE_VIEW_TYPE_2D);
    EXPECT_EQ(uint32_t(toImageViewType(static_cast<D>(4))), 0x7FFFFFFFu);
    // Unlike an unknown dimension, an UNKNOWN arrangement is accepted and means optimal tiling.
    // Only a number outside the arrangements, such as the 2 below, gives 0x7FFFFFFF.
    EXPECT_EQ(toImageTiling(RenderTextureArrangement::UNKNOWN), VK_IMAGE_TILING_OPTIMAL);
    EXPECT_EQ(toImageTiling(RenderTextureArrangement::ROW_MAJOR), VK_IMAGE_TILING_LINEAR);
    EXPECT_EQ(uint32_t(toImageTiling(static_cast<RenderTextureArrangement>(2))), 0x7FFFFFFFu);
    EXPECT_EQ(toSampleCount(4), VK_SAMPLE_COUNT_4_BIT);
    // Vulkan sample counts are powers of two, so 3 has no bit of its own. It gives one sample and
    // is not rounded to 2 or 4; 0 ends up at one sample as well.
    EXPECT_EQ(toSampleCount(3), VK_SAMPLE_COUNT_1_BIT);
    EXPECT_EQ(toSampleCount(0), VK_SAMPLE_COUNT_1_BIT);
}

// Covers two conversions: descriptor range types, where one input gives one value, and shader
// stages, where a mask is translated bit by bit.
TEST(VulkanConversions, DescriptorTypesAndPushConstantStages) {
    using T = RenderDescriptorRangeType;
    // Structured and byte-address buffers, read-only or writable, all become STORAGE_BUFFER, so
    // the Vulkan type no longer tells whether a shader may write. UNKNOWN and the out-of-range
    // code 12 give 0x7FFFFFFF.
    const struct {
        T type;
        VkDescriptorType want;
    } types[] = {
        {T::CONSTANT_BUFFER, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER},
        {T::FORMATTED_BUFFER, VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER},
        {T::READ_WRITE_FORMATTED_BUFFER, VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER},
        {T::TEXTURE, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE},
        {T::READ_WRITE_TEXTURE, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE},
        {T::SAMPLER, VK_DESCRIPTOR_TYPE_SAMPLER},
        {T::STRUCTURED_BUFFER, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER},
        {T::READ_WRITE_STRUCTURED_BUFFER, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER},
        {T::BYTE_ADDRESS_BUFFER, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER},
        {T::READ_WRITE_BYTE_ADDRESS_BUFFER, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER},
        {T::ACCELERATION_STRUCTURE, VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR},
        {T::UNKNOWN, static_cast<VkDescriptorType>(0x7FFFFFFF)},
        {static_cast<T>(12), static_cast<VkDescriptorType>(0x7FFFFFFF)},
    };
    for (const auto &row : types) {
        SCOPED_TRACE(uint32_t(row.type));
        EXPECT_EQ(toVk(row.type), row.want);
    }

    namespace S = RenderShaderStageFlag;
    // Joining two stage enumerators with | gives a plain integer, so the expected value is
    // converted to the mask type that the result is compared as.
    EXPECT_EQ(toStageFlags(S::VERTEX | S::PIXEL), VkShaderStageFlags(VK_SHADER_STAGE_VERTEX_BIT |
                                                      VK_SHADER_STAGE_FRAGMENT_BIT));
    // Bits without a stage are dropped, leaving an empty mask and not the 0x7FFFFFFF that the enum
    // conversions use.
    EXPECT_EQ(toStageFlags(0x100), 0u) << "bit 0x100 names no stage";
    EXPECT_EQ(toStageFlags(S::COMPUTE | S::CALLABLE),
        VkShaderStageFlags(VK_SHADER_STAGE_COMPUTE_BIT | VK_SHADER_STAGE_CALLABLE_BIT_KHR));
}

// Checks picked entries of each table, mostly ones whose names or positions differ between the two
// sides, and the edges of some tables. An entry inserted in the middle of a table would shift
// those after it.
TEST(VulkanConversions, SamplerAndPipelineCodesAreOneBasedTables) {
    // Each table starts at code 1; 0 and codes past the end have no Vulkan value.
    EXPECT_EQ(toVk(RenderComparisonFunction::NEVER), VK_COMPARE_OP_NEVER);
    EXPECT_EQ(toVk(RenderComparisonFunction::LESS_EQUAL), VK_COMPARE_OP_LESS_OR_EQUAL);
    EXPECT_EQ(toVk(RenderComparisonFunction::ALWAYS), VK_COMPARE_OP_ALWAYS);
    EXPECT_EQ(uint32_t(toVk(RenderComparisonFunction::UNKNOWN)), 0x7FFFFFFFu);
    // Vulkan has eight comparison operators, so with codes counted from 1 the first one past the
    // table is 9.
    EXPECT_EQ(uint32_t(toVk(static_cast<RenderComparisonFunction>(9))), 0x7FFFFFFFu);
    EXPECT_EQ(toVk(RenderTextureAddressMode::MIRROR_ONCE), VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE);
    EXPECT_EQ(toVk(RenderBorderColor::OPAQUE_WHITE), VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE);
    EXPECT_EQ(toVk(RenderFilter::NEAREST), VK_FILTER_NEAREST);
    EXPECT_EQ(toVk(RenderMipmapMode::LINEAR), VK_SAMPLER_MIPMAP_MODE_LINEAR);
    EXPECT_EQ(toVk(RenderPrimitiveTopology::TRIANGLE_FAN), VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN);
    // Cull modes are a bit mask in Vulkan, so the wanted values are converted to VkCullModeFlags
    // before the comparison.
    EXPECT_EQ(toVk(RenderCullMode::NONE), VkCullModeFlags(VK_CULL_MODE_NONE));
    EXPECT_EQ(toVk(RenderCullMode::BACK), VkCullModeFlags(VK_CULL_MODE_BACK_BIT));
    EXPECT_EQ(toVk(RenderInputSlotClassification::PER_INSTANCE_DATA), VK_VERTEX_INPUT_RATE_INSTANCE);
    EXPECT_EQ(toVk(RenderBlendOperation::REV_SUBTRACT), VK_BLEND_OP_REVERSE_SUBTRACT);
    EXPECT_EQ(toVk(RenderBlend::SRC_ALPHA_SAT), VK_BLEND_FACTOR_SRC_ALPHA_SATURATE);
    EXPECT_EQ(toVk(RenderBlend::INV_SRC1_ALPHA), VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA);
    // Shows why a code cannot simply be cast: 18 is a real value of VkBlendFactor,
    // ONE_MINUS_SRC1_ALPHA, yet as a RenderBlend code it lies past the end and must have no Vulkan
    // value.
    EXPECT_EQ(uint32_t(toVk(static_cast<RenderBlend>(18))), 0x7FFFFFFFu);
    EXPECT_EQ(toVk(RenderLogicOperation::NOOP), VK_LOGIC_OP_NO_OP);
    EXPECT_EQ(toVk(RenderLogicOperation::OR_INVERTED), VK_LOGIC_OP_OR_INVERTED);
    EXPECT_EQ(toIndexType(RenderFormat::R16_UINT), VK_INDEX_TYPE_UINT16);
    EXPECT_EQ(toIndexType(RenderFormat::R32_UINT), VK_INDEX_TYPE_UINT32);
    // R32_FLOAT is as wide as R32_UINT but is still refused, so the format itself decides the
    // index type and not its size.
    EXPECT_EQ(uint32_t(toIndexType(RenderFormat::R32_FLOAT)), 0x7FFFFFFFu);
}

} // namespace
} // namespace Vesmer

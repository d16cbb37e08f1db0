// The numbers of the render interface's enumerations are part of its contract (they are stored
// in descriptions and compared by callers), so each one is pinned here.
#include "rhi/render_enums.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace Vesmer {
namespace {

// Turns an enumerator into its integer at compile time, so that it can be compared with a plain
// number. The result keeps the enumeration's own underlying type, so no value is narrowed on the
// way to the comparison.
template <typename E>
constexpr auto code(E value) {
    return static_cast<std::underlying_type_t<E>>(value);
}

// Sizes are pinned beside the numbers because a different underlying type would change the layout
// of structures holding these fields, even with every code unchanged.
static_assert(sizeof(RenderFormat) == 4 && sizeof(RenderTextureLayout) == 4 && sizeof(RenderSwizzle) == 1);

// Formats: codes 1 to 73 in DXGI list order.
static_assert(code(RenderFormat::UNKNOWN) == 0);
// These are not DXGI_FORMAT numbers and must not be cast to them. Codes 1 to 18 happen to agree,
// but 19 is R8G8B8A8_TYPELESS, which is 27 in DXGI. The size tests also loop over raw code
// numbers, so a format inserted in the middle would move their boundaries as well.
static_assert(code(RenderFormat::R32G32B32A32_TYPELESS) == 1);
static_assert(code(RenderFormat::R32G32B32A32_FLOAT) == 2);
static_assert(code(RenderFormat::R32G32B32A32_UINT) == 3);
static_assert(code(RenderFormat::R32G32B32A32_SINT) == 4);
// Three 32-bit channels make 12 bytes, so codes 5 to 8 separate the 16-byte run before them from
// the 8-byte run after them.
static_assert(code(RenderFormat::R32G32B32_TYPELESS) == 5);
static_assert(code(RenderFormat::R32G32B32_FLOAT) == 6);
static_assert(code(RenderFormat::R32G32B32_UINT) == 7);
static_assert(code(RenderFormat::R32G32B32_SINT) == 8);
// Codes 9 to 18 share 8-byte texels: four 16-bit channels first, then two 32-bit channels from 15.
static_assert(code(RenderFormat::R16G16B16A16_TYPELESS) == 9);
static_assert(code(RenderFormat::R16G16B16A16_FLOAT) == 10);
static_assert(code(RenderFormat::R16G16B16A16_UNORM) == 11);
static_assert(code(RenderFormat::R16G16B16A16_UINT) == 12);
static_assert(code(RenderFormat::R16G16B16A16_SNORM) == 13);
static_assert(code(RenderFormat::R16G16B16A16_SINT) == 14);
static_assert(code(RenderFormat::R32G32_TYPELESS) == 15);
static_assert(code(RenderFormat::R32G32_FLOAT) == 16);
static_assert(code(RenderFormat::R32G32_UINT) == 17);
static_assert(code(RenderFormat::R32G32_SINT) == 18);
// Codes 19 to 35 share 4-byte texels, from four 8-bit channels down to a single 32-bit one.
static_assert(code(RenderFormat::R8G8B8A8_TYPELESS) == 19);
static_assert(code(RenderFormat::R8G8B8A8_UNORM) == 20);
static_assert(code(RenderFormat::R8G8B8A8_UINT) == 21);
static_assert(code(RenderFormat::R8G8B8A8_SNORM) == 22);
static_assert(code(RenderFormat::R8G8B8A8_SINT) == 23);
// The one format here with blue first. It has a single code, so the next family starts directly at
// 25.
static_assert(code(RenderFormat::B8G8R8A8_UNORM) == 24);
static_assert(code(RenderFormat::R16G16_TYPELESS) == 25);
static_assert(code(RenderFormat::R16G16_FLOAT) == 26);
static_assert(code(RenderFormat::R16G16_UNORM) == 27);
static_assert(code(RenderFormat::R16G16_UINT) == 28);
static_assert(code(RenderFormat::R16G16_SNORM) == 29);
static_assert(code(RenderFormat::R16G16_SINT) == 30);
static_assert(code(RenderFormat::R32_TYPELESS) == 31);
// The depth format sits inside the 32-bit family, between the typeless code and R32_FLOAT. Depth
// codes are therefore not one run: the other is D16_UNORM at 43.
static_assert(code(RenderFormat::D32_FLOAT) == 32);
static_assert(code(RenderFormat::R32_FLOAT) == 33);
static_assert(code(RenderFormat::R32_UINT) == 34);
static_assert(code(RenderFormat::R32_SINT) == 35);
// Codes 36 to 47 share 2-byte texels: two 8-bit channels up to 40, then one 16-bit channel.
static_assert(code(RenderFormat::R8G8_TYPELESS) == 36);
static_assert(code(RenderFormat::R8G8_UNORM) == 37);
static_assert(code(RenderFormat::R8G8_UINT) == 38);
static_assert(code(RenderFormat::R8G8_SNORM) == 39);
static_assert(code(RenderFormat::R8G8_SINT) == 40);
static_assert(code(RenderFormat::R16_TYPELESS) == 41);
static_assert(code(RenderFormat::R16_FLOAT) == 42);
static_assert(code(RenderFormat::D16_UNORM) == 43);
static_assert(code(RenderFormat::R16_UNORM) == 44);
static_assert(code(RenderFormat::R16_UINT) == 45);
static_assert(code(RenderFormat::R16_SNORM) == 46);
static_assert(code(RenderFormat::R16_SINT) == 47);
// Codes 48 to 52 are the single-byte formats. R8_SINT at 52 is the last code before the
// block-compressed run.
static_assert(code(RenderFormat::R8_TYPELESS) == 48);
static_assert(code(RenderFormat::R8_UNORM) == 49);
static_assert(code(RenderFormat::R8_UINT) == 50);
static_assert(code(RenderFormat::R8_SNORM) == 51);
static_assert(code(RenderFormat::R8_SINT) == 52);
// From 53 to 73 the codes are block-compressed, so a size means bytes per block of 4 by 4 texels:
// 8 for BC1 and BC4, 16 for the other families.
static_assert(code(RenderFormat::BC1_TYPELESS) == 53);
static_assert(code(RenderFormat::BC1_UNORM) == 54);
static_assert(code(RenderFormat::BC1_UNORM_SRGB) == 55);
static_assert(code(RenderFormat::BC2_TYPELESS) == 56);
static_assert(code(RenderFormat::BC2_UNORM) == 57);
static_assert(code(RenderFormat::BC2_UNORM_SRGB) == 58);
static_assert(code(RenderFormat::BC3_TYPELESS) == 59);
static_assert(code(RenderFormat::BC3_UNORM) == 60);
static_assert(code(RenderFormat::BC3_UNORM_SRGB) == 61);
static_assert(code(RenderFormat::BC4_TYPELESS) == 62);
static_assert(code(RenderFormat::BC4_UNORM) == 63);
static_assert(code(RenderFormat::BC4_SNORM) == 64);
static_assert(code(RenderFormat::BC5_TYPELESS) == 65);
static_assert(code(RenderFormat::BC5_UNORM) == 66);
static_assert(code(RenderFormat::BC5_SNORM) == 67);
// BC6H stores half floats, so its typed codes are unsigned and signed float where the neighbouring
// families have UNORM.
static_assert(code(RenderFormat::BC6H_TYPELESS) == 68);
static_assert(code(RenderFormat::BC6H_UF16) == 69);
static_assert(code(RenderFormat::BC6H_SF16) == 70);
static_assert(code(RenderFormat::BC7_TYPELESS) == 71);
static_assert(code(RenderFormat::BC7_UNORM) == 72);
// The end of the list. The size and kind tests use 74 as the first number outside it, so appending
// a format means changing them too.
static_assert(code(RenderFormat::BC7_UNORM_SRGB) == 73);

// Numbering starts at 1, so a zero-filled field matches neither shader format.
static_assert(code(RenderShaderFormat::DXIL) == 1);
static_assert(code(RenderShaderFormat::SPIRV) == 2);

// Passed when creating queues and command lists. The recording tests cast 7 to this type to get a
// value outside these three, which must be refused.
static_assert(code(RenderCommandListType::DIRECT) == 1);
static_assert(code(RenderCommandListType::COMPUTE) == 2);
static_assert(code(RenderCommandListType::COPY) == 3);

// Zero is UNKNOWN, so a zero-filled layout field does not claim any real layout.
static_assert(code(RenderTextureLayout::UNKNOWN) == 0);
static_assert(code(RenderTextureLayout::GENERAL) == 1);
static_assert(code(RenderTextureLayout::SHADER_READ) == 2);
static_assert(code(RenderTextureLayout::COLOR_WRITE) == 3);
static_assert(code(RenderTextureLayout::DEPTH_WRITE) == 4);
static_assert(code(RenderTextureLayout::DEPTH_READ) == 5);
static_assert(code(RenderTextureLayout::COPY_SOURCE) == 6);
static_assert(code(RenderTextureLayout::COPY_DEST) == 7);
static_assert(code(RenderTextureLayout::RESOLVE_SOURCE) == 8);
static_assert(code(RenderTextureLayout::RESOLVE_DEST) == 9);
static_assert(code(RenderTextureLayout::PRESENT) == 10);

// The value of a known dimension equals its number of axes, with 0 left for unknown.
static_assert(code(RenderTextureDimension::UNKNOWN) == 0);
static_assert(code(RenderTextureDimension::TEXTURE_1D) == 1);
static_assert(code(RenderTextureDimension::TEXTURE_2D) == 2);
static_assert(code(RenderTextureDimension::TEXTURE_3D) == 3);

// Unlike the dimensions above, this one starts at 1: DEFAULT is a real choice, not what a zeroed
// field holds.
static_assert(code(RenderHeapType::DEFAULT) == 1);
static_assert(code(RenderHeapType::UPLOAD) == 2);
static_assert(code(RenderHeapType::READBACK) == 3);

static_assert(code(RenderTextureArrangement::UNKNOWN) == 0);
static_assert(code(RenderTextureArrangement::ROW_MAJOR) == 1);

// Read-write kinds directly follow their read-only partners: 2 and 3, 4 and 5, 7 and 8, 9 and 10.
// Constant buffers, samplers and acceleration structures have no partner, so odd or even alone
// does not tell the two apart.
static_assert(code(RenderDescriptorRangeType::CONSTANT_BUFFER) == 1);
static_assert(code(RenderDescriptorRangeType::FORMATTED_BUFFER) == 2);
static_assert(code(RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER) == 3);
static_assert(code(RenderDescriptorRangeType::TEXTURE) == 4);
static_assert(code(RenderDescriptorRangeType::READ_WRITE_TEXTURE) == 5);
static_assert(code(RenderDescriptorRangeType::SAMPLER) == 6);
static_assert(code(RenderDescriptorRangeType::STRUCTURED_BUFFER) == 7);
static_assert(code(RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER) == 8);
static_assert(code(RenderDescriptorRangeType::BYTE_ADDRESS_BUFFER) == 9);
static_assert(code(RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER) == 10);
static_assert(code(RenderDescriptorRangeType::ACCELERATION_STRUCTURE) == 11);

// These are consecutive numbers, not bits. VERTEX or-ed with GEOMETRY gives 2 | 3 = 3, which is
// just GEOMETRY; ALL is a value of its own. For combinable stages see RenderShaderStageFlag.
static_assert(code(RenderShaderVisibility::ALL) == 1);
static_assert(code(RenderShaderVisibility::VERTEX) == 2);
static_assert(code(RenderShaderVisibility::GEOMETRY) == 3);
static_assert(code(RenderShaderVisibility::PIXEL) == 4);

static_assert(code(RenderFilter::NEAREST) == 1);
static_assert(code(RenderFilter::LINEAR) == 2);

static_assert(code(RenderMipmapMode::NEAREST) == 1);
static_assert(code(RenderMipmapMode::LINEAR) == 2);

// The same numbers as the Direct3D 12 address modes, and one above the Vulkan ones, which start at
// 0.
static_assert(code(RenderTextureAddressMode::WRAP) == 1);
static_assert(code(RenderTextureAddressMode::MIRROR) == 2);
static_assert(code(RenderTextureAddressMode::CLAMP) == 3);
static_assert(code(RenderTextureAddressMode::BORDER) == 4);
static_assert(code(RenderTextureAddressMode::MIRROR_ONCE) == 5);

static_assert(code(RenderBorderColor::TRANSPARENT_BLACK) == 1);
static_assert(code(RenderBorderColor::OPAQUE_BLACK) == 2);
static_assert(code(RenderBorderColor::OPAQUE_WHITE) == 3);

// Subtracting 1 leaves three bits: 1 for less, 2 for equal, 4 for greater. LESS_EQUAL is 4 - 1 =
// 3, or 1 | 2, and NOT_EQUAL is 6 - 1 = 5, or 1 | 4. Reordering would lose that pattern.
static_assert(code(RenderComparisonFunction::NEVER) == 1);
static_assert(code(RenderComparisonFunction::LESS) == 2);
static_assert(code(RenderComparisonFunction::EQUAL) == 3);
static_assert(code(RenderComparisonFunction::LESS_EQUAL) == 4);
static_assert(code(RenderComparisonFunction::GREATER) == 5);
static_assert(code(RenderComparisonFunction::NOT_EQUAL) == 6);
static_assert(code(RenderComparisonFunction::GREATER_EQUAL) == 7);
static_assert(code(RenderComparisonFunction::ALWAYS) == 8);

// Values 1 to 11 agree with D3D12_BLEND, but from 12 on the Direct3D number is two higher:
// BLEND_FACTOR is 14 there. Translation needs a table, not a cast.
static_assert(code(RenderBlend::ZERO) == 1);
static_assert(code(RenderBlend::ONE) == 2);
static_assert(code(RenderBlend::SRC_COLOR) == 3);
static_assert(code(RenderBlend::INV_SRC_COLOR) == 4);
static_assert(code(RenderBlend::SRC_ALPHA) == 5);
static_assert(code(RenderBlend::INV_SRC_ALPHA) == 6);
static_assert(code(RenderBlend::DEST_ALPHA) == 7);
static_assert(code(RenderBlend::INV_DEST_ALPHA) == 8);
static_assert(code(RenderBlend::DEST_COLOR) == 9);
static_assert(code(RenderBlend::INV_DEST_COLOR) == 10);
// The one factor after ONE without an inverse. It flips the pairing: up to 10 an inverse has an
// even code, from 12 on an odd one.
static_assert(code(RenderBlend::SRC_ALPHA_SAT) == 11);
static_assert(code(RenderBlend::BLEND_FACTOR) == 12);
static_assert(code(RenderBlend::INV_BLEND_FACTOR) == 13);
static_assert(code(RenderBlend::SRC1_COLOR) == 14);
static_assert(code(RenderBlend::INV_SRC1_COLOR) == 15);
static_assert(code(RenderBlend::SRC1_ALPHA) == 16);
static_assert(code(RenderBlend::INV_SRC1_ALPHA) == 17);

static_assert(code(RenderBlendOperation::ADD) == 1);
static_assert(code(RenderBlendOperation::SUBTRACT) == 2);
static_assert(code(RenderBlendOperation::REV_SUBTRACT) == 3);
static_assert(code(RenderBlendOperation::MIN) == 4);
static_assert(code(RenderBlendOperation::MAX) == 5);

// One above the Direct3D 12 logic operations, where CLEAR is 0. Vulkan uses another order, so a
// fixed offset does not work there.
static_assert(code(RenderLogicOperation::CLEAR) == 1);
static_assert(code(RenderLogicOperation::SET) == 2);
static_assert(code(RenderLogicOperation::COPY) == 3);
static_assert(code(RenderLogicOperation::COPY_INVERTED) == 4);
static_assert(code(RenderLogicOperation::NOOP) == 5);
static_assert(code(RenderLogicOperation::INVERT) == 6);
static_assert(code(RenderLogicOperation::AND) == 7);
static_assert(code(RenderLogicOperation::NAND) == 8);
static_assert(code(RenderLogicOperation::OR) == 9);
static_assert(code(RenderLogicOperation::NOR) == 10);
static_assert(code(RenderLogicOperation::XOR) == 11);
static_assert(code(RenderLogicOperation::EQUIV) == 12);
static_assert(code(RenderLogicOperation::AND_REVERSE) == 13);
static_assert(code(RenderLogicOperation::AND_INVERTED) == 14);
static_assert(code(RenderLogicOperation::OR_REVERSE) == 15);
static_assert(code(RenderLogicOperation::OR_INVERTED) == 16);

// NONE is 1, so a zeroed field does not mean culling is off.
static_assert(code(RenderCullMode::NONE) == 1);
static_assert(code(RenderCullMode::FRONT) == 2);
static_assert(code(RenderCullMode::BACK) == 3);

// No line strip stands between the lists, so TRIANGLE_LIST is 3 here while Direct3D numbers it 4.
static_assert(code(RenderPrimitiveTopology::POINT_LIST) == 1);
static_assert(code(RenderPrimitiveTopology::LINE_LIST) == 2);
static_assert(code(RenderPrimitiveTopology::TRIANGLE_LIST) == 3);
static_assert(code(RenderPrimitiveTopology::TRIANGLE_STRIP) == 4);
static_assert(code(RenderPrimitiveTopology::TRIANGLE_FAN) == 5);

static_assert(code(RenderInputSlotClassification::PER_VERTEX_DATA) == 1);
static_assert(code(RenderInputSlotClassification::PER_INSTANCE_DATA) == 2);

// IDENTITY at 0 means a zero-filled mapping leaves the channels alone. The constants are easy to
// misread: ZERO has code 1 and ONE has code 2.
static_assert(code(RenderSwizzle::IDENTITY) == 0);
static_assert(code(RenderSwizzle::ZERO) == 1);
static_assert(code(RenderSwizzle::ONE) == 2);
static_assert(code(RenderSwizzle::R) == 3);
static_assert(code(RenderSwizzle::G) == 4);
static_assert(code(RenderSwizzle::B) == 5);
static_assert(code(RenderSwizzle::A) == 6);

static_assert(code(RenderTextureCopyType::SUBRESOURCE) == 1);
static_assert(code(RenderTextureCopyType::PLACED_FOOTPRINT) == 2);

static_assert(code(RenderAccelerationStructureType::TOP_LEVEL) == 1);
static_assert(code(RenderAccelerationStructureType::BOTTOM_LEVEL) == 2);

// Consecutive numbers for library symbols, not the stage bits further down. The order differs too:
// CLOSEST_HIT comes before ANY_HIT here, while its stage bit is the higher one.
static_assert(code(RenderRaytracingPipelineLibrarySymbolType::RAYGEN) == 1);
static_assert(code(RenderRaytracingPipelineLibrarySymbolType::MISS) == 2);
static_assert(code(RenderRaytracingPipelineLibrarySymbolType::CLOSEST_HIT) == 3);
static_assert(code(RenderRaytracingPipelineLibrarySymbolType::ANY_HIT) == 4);
static_assert(code(RenderRaytracingPipelineLibrarySymbolType::INTERSECTION) == 5);
static_assert(code(RenderRaytracingPipelineLibrarySymbolType::CALLABLE) == 6);

// From here on the values are bit masks. They are compared without the helper above, so they must
// also keep converting to integers by themselves.
static_assert(RenderBarrierStage::NONE == 0);
static_assert(RenderBarrierStage::GRAPHICS == 1);
static_assert(RenderBarrierStage::COMPUTE == 2);
static_assert(RenderBarrierStage::COPY == 4);
// The union of both bits: 1 | 2 = 3.
static_assert(RenderBarrierStage::GRAPHICS_AND_COMPUTE == 3);

// Separate bits, so reading and writing together is 3.
static_assert(RenderBufferAccess::READ == 1);
static_assert(RenderBufferAccess::WRITE == 2);

// One bit per flag, 0x1 to 0x200 without a gap, so any mix of uses fits in one value.
static_assert(RenderBufferFlag::VERTEX == 0x1);
static_assert(RenderBufferFlag::INDEX == 0x2);
static_assert(RenderBufferFlag::STORAGE == 0x4);
static_assert(RenderBufferFlag::CONSTANT == 0x8);
static_assert(RenderBufferFlag::FORMATTED == 0x10);
static_assert(RenderBufferFlag::ACCELERATION_STRUCTURE == 0x20);
static_assert(RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT == 0x40);
static_assert(RenderBufferFlag::ACCELERATION_STRUCTURE_SCRATCH == 0x80);
static_assert(RenderBufferFlag::SHADER_BINDING_TABLE == 0x100);
static_assert(RenderBufferFlag::UNORDERED_ACCESS == 0x200);

static_assert(RenderTextureFlag::RENDER_TARGET == 0x1);
static_assert(RenderTextureFlag::DEPTH_TARGET == 0x2);
static_assert(RenderTextureFlag::STORAGE == 0x4);
// The same name has another bit for buffers, 0x200, so buffer and texture flags cannot be
// exchanged.
static_assert(RenderTextureFlag::UNORDERED_ACCESS == 0x8);

static_assert(RenderShaderStageFlag::VERTEX == 0x1);
static_assert(RenderShaderStageFlag::GEOMETRY == 0x2);
static_assert(RenderShaderStageFlag::PIXEL == 0x4);
static_assert(RenderShaderStageFlag::COMPUTE == 0x8);
static_assert(RenderShaderStageFlag::RAYGEN == 0x10);
static_assert(RenderShaderStageFlag::ANY_HIT == 0x20);
static_assert(RenderShaderStageFlag::CLOSEST_HIT == 0x40);
static_assert(RenderShaderStageFlag::MISS == 0x80);
// The bits are not a contiguous run: this follows MISS at 0x80, so a bit cannot be worked out by
// counting places in the list.
static_assert(RenderShaderStageFlag::CALLABLE == 0x200);

// Each value is the sample count itself and also a single bit, so a set of supported counts is
// their union: 0xF stands for 1, 2, 4 and 8 samples.
static_assert(RenderSampleCount::COUNT_1 == 0x1);
static_assert(RenderSampleCount::COUNT_2 == 0x2);
static_assert(RenderSampleCount::COUNT_4 == 0x4);
static_assert(RenderSampleCount::COUNT_8 == 0x8);
static_assert(RenderSampleCount::COUNT_16 == 0x10);
static_assert(RenderSampleCount::COUNT_32 == 0x20);
static_assert(RenderSampleCount::COUNT_64 == 0x40);

} // namespace
} // namespace Vesmer

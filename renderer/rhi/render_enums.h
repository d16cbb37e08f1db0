// Shared numbers of the render interface. Callers store these codes in descriptions and
// compare them, so every value below is part of the contract; each backend converts them to
// its own API's constants when it creates objects or records commands.
#pragma once

#include <cstdint>

namespace Vesmer {

// Codes 1 to 73 follow the DXGI format list with unneeded entries left out. There is no
// stencil format and no sRGB form of the 8-bit RGBA/BGRA layouts. 53 to 73 are 4x4 blocks.
enum class RenderFormat : uint32_t {
    UNKNOWN = 0,
    R32G32B32A32_TYPELESS = 1,
    R32G32B32A32_FLOAT = 2,
    R32G32B32A32_UINT = 3,
    R32G32B32A32_SINT = 4,
    R32G32B32_TYPELESS = 5,
    R32G32B32_FLOAT = 6,
    R32G32B32_UINT = 7,
    R32G32B32_SINT = 8,
    R16G16B16A16_TYPELESS = 9,
    R16G16B16A16_FLOAT = 10,
    R16G16B16A16_UNORM = 11,
    R16G16B16A16_UINT = 12,
    R16G16B16A16_SNORM = 13,
    R16G16B16A16_SINT = 14,
    R32G32_TYPELESS = 15,
    R32G32_FLOAT = 16,
    R32G32_UINT = 17,
    R32G32_SINT = 18,
    R8G8B8A8_TYPELESS = 19,
    R8G8B8A8_UNORM = 20,
    R8G8B8A8_UINT = 21,
    R8G8B8A8_SNORM = 22,
    R8G8B8A8_SINT = 23,
    B8G8R8A8_UNORM = 24,
    R16G16_TYPELESS = 25,
    R16G16_FLOAT = 26,
    R16G16_UNORM = 27,
    R16G16_UINT = 28,
    R16G16_SNORM = 29,
    R16G16_SINT = 30,
    R32_TYPELESS = 31,
    D32_FLOAT = 32,
    R32_FLOAT = 33,
    R32_UINT = 34,
    R32_SINT = 35,
    R8G8_TYPELESS = 36,
    R8G8_UNORM = 37,
    R8G8_UINT = 38,
    R8G8_SNORM = 39,
    R8G8_SINT = 40,
    R16_TYPELESS = 41,
    R16_FLOAT = 42,
    D16_UNORM = 43,
    R16_UNORM = 44,
    R16_UINT = 45,
    R16_SNORM = 46,
    R16_SINT = 47,
    R8_TYPELESS = 48,
    R8_UNORM = 49,
    R8_UINT = 50,
    R8_SNORM = 51,
    R8_SINT = 52,
    BC1_TYPELESS = 53,
    BC1_UNORM = 54,
    BC1_UNORM_SRGB = 55,
    BC2_TYPELESS = 56,
    BC2_UNORM = 57,
    BC2_UNORM_SRGB = 58,
    BC3_TYPELESS = 59,
    BC3_UNORM = 60,
    BC3_UNORM_SRGB = 61,
    BC4_TYPELESS = 62,
    BC4_UNORM = 63,
    BC4_SNORM = 64,
    BC5_TYPELESS = 65,
    BC5_UNORM = 66,
    BC5_SNORM = 67,
    BC6H_TYPELESS = 68,
    BC6H_UF16 = 69,
    BC6H_SF16 = 70,
    BC7_TYPELESS = 71,
    BC7_UNORM = 72,
    BC7_UNORM_SRGB = 73,
};

// Bytes of one texel, or of one 4x4 block for block-compressed codes; 1 for UNKNOWN and for
// codes outside the list, so dividing a byte size by it is always safe.
uint32_t RenderFormatSize(RenderFormat format);

// True for the 4x4 block-compressed codes (BC1 to BC7).
bool RenderFormatIsBlockCompressed(RenderFormat format);

// True for D32_FLOAT and D16_UNORM.
bool RenderFormatIsDepth(RenderFormat format);

// Bytes of one row of an image of `rowWidth` texels laid out in a buffer, as copies between
// buffers and textures read it: block-compressed rows cover four texel rows and
// ceiling(rowWidth / 4) blocks.
uint32_t RenderFormatRowBytes(RenderFormat format, uint32_t rowWidth);

// Texel counts rounded up to whole 4x4 blocks for block-compressed formats; unchanged otherwise.
uint32_t RenderFormatAlignedExtent(RenderFormat format, uint32_t texels);

enum class RenderShaderFormat : uint32_t {
    UNKNOWN = 0,
    DXIL = 1,
    SPIRV = 2,
};

enum class RenderCommandListType : uint32_t {
    UNKNOWN = 0,
    DIRECT = 1,
    COMPUTE = 2,
    COPY = 3,
};

// The state a texture is in for its next use.
enum class RenderTextureLayout : uint32_t {
    UNKNOWN = 0,
    GENERAL = 1,
    SHADER_READ = 2,
    COLOR_WRITE = 3,
    DEPTH_WRITE = 4,
    DEPTH_READ = 5,
    COPY_SOURCE = 6,
    COPY_DEST = 7,
    RESOLVE_SOURCE = 8,
    RESOLVE_DEST = 9,
    PRESENT = 10,
};

// Bit sets are plain u32 values so they combine with |; the names live in a namespace each.
using RenderBarrierStages = uint32_t;
namespace RenderBarrierStage {
enum Bits : uint32_t {
    NONE = 0,
    GRAPHICS = 1U << 0,
    COMPUTE = 1U << 1,
    COPY = 1U << 2,
    GRAPHICS_AND_COMPUTE = GRAPHICS | COMPUTE,
};
}

using RenderBufferAccessBits = uint32_t;
namespace RenderBufferAccess {
enum Bits : uint32_t {
    NONE = 0,
    READ = 1U << 0,
    WRITE = 1U << 1,
};
}

enum class RenderTextureDimension : uint32_t {
    UNKNOWN = 0,
    TEXTURE_1D = 1,
    TEXTURE_2D = 2,
    TEXTURE_3D = 3,
};

enum class RenderHeapType : uint32_t {
    UNKNOWN = 0,
    DEFAULT = 1,
    UPLOAD = 2,
    READBACK = 3,
};

using RenderBufferFlags = uint32_t;
namespace RenderBufferFlag {
enum Bits : uint32_t {
    NONE = 0,
    VERTEX = 1U << 0,
    INDEX = 1U << 1,
    STORAGE = 1U << 2,
    CONSTANT = 1U << 3,
    FORMATTED = 1U << 4,
    ACCELERATION_STRUCTURE = 1U << 5,
    ACCELERATION_STRUCTURE_INPUT = 1U << 6,
    ACCELERATION_STRUCTURE_SCRATCH = 1U << 7,
    SHADER_BINDING_TABLE = 1U << 8,
    UNORDERED_ACCESS = 1U << 9,
};
}

using RenderTextureFlags = uint32_t;
namespace RenderTextureFlag {
enum Bits : uint32_t {
    NONE = 0,
    RENDER_TARGET = 1U << 0,
    DEPTH_TARGET = 1U << 1,
    STORAGE = 1U << 2,
    UNORDERED_ACCESS = 1U << 3,
};
}

enum class RenderTextureArrangement : uint32_t {
    UNKNOWN = 0,
    ROW_MAJOR = 1,
};

enum class RenderDescriptorRangeType : uint32_t {
    UNKNOWN = 0,
    CONSTANT_BUFFER = 1,
    FORMATTED_BUFFER = 2,
    READ_WRITE_FORMATTED_BUFFER = 3,
    TEXTURE = 4,
    READ_WRITE_TEXTURE = 5,
    SAMPLER = 6,
    STRUCTURED_BUFFER = 7,
    READ_WRITE_STRUCTURED_BUFFER = 8,
    BYTE_ADDRESS_BUFFER = 9,
    READ_WRITE_BYTE_ADDRESS_BUFFER = 10,
    ACCELERATION_STRUCTURE = 11,
};

// Bit 0x100 names no stage.
using RenderShaderStageFlags = uint32_t;
namespace RenderShaderStageFlag {
enum Bits : uint32_t {
    NONE = 0,
    VERTEX = 1U << 0,
    GEOMETRY = 1U << 1,
    PIXEL = 1U << 2,
    COMPUTE = 1U << 3,
    RAYGEN = 1U << 4,
    ANY_HIT = 1U << 5,
    CLOSEST_HIT = 1U << 6,
    MISS = 1U << 7,
    CALLABLE = 1U << 9,
};
}

// Stages that see an immutable sampler; only Direct3D 12 reads it.
enum class RenderShaderVisibility : uint32_t {
    UNKNOWN = 0,
    ALL = 1,
    VERTEX = 2,
    GEOMETRY = 3,
    PIXEL = 4,
};

enum class RenderFilter : uint32_t {
    UNKNOWN = 0,
    NEAREST = 1,
    LINEAR = 2,
};

enum class RenderMipmapMode : uint32_t {
    UNKNOWN = 0,
    NEAREST = 1,
    LINEAR = 2,
};

enum class RenderTextureAddressMode : uint32_t {
    UNKNOWN = 0,
    WRAP = 1,
    MIRROR = 2,
    CLAMP = 3,
    BORDER = 4,
    MIRROR_ONCE = 5,
};

enum class RenderBorderColor : uint32_t {
    UNKNOWN = 0,
    TRANSPARENT_BLACK = 1,
    OPAQUE_BLACK = 2,
    OPAQUE_WHITE = 3,
};

enum class RenderComparisonFunction : uint32_t {
    UNKNOWN = 0,
    NEVER = 1,
    LESS = 2,
    EQUAL = 3,
    LESS_EQUAL = 4,
    GREATER = 5,
    NOT_EQUAL = 6,
    GREATER_EQUAL = 7,
    ALWAYS = 8,
};

enum class RenderBlend : uint32_t {
    UNKNOWN = 0,
    ZERO = 1,
    ONE = 2,
    SRC_COLOR = 3,
    INV_SRC_COLOR = 4,
    SRC_ALPHA = 5,
    INV_SRC_ALPHA = 6,
    DEST_ALPHA = 7,
    INV_DEST_ALPHA = 8,
    DEST_COLOR = 9,
    INV_DEST_COLOR = 10,
    SRC_ALPHA_SAT = 11,
    BLEND_FACTOR = 12,
    INV_BLEND_FACTOR = 13,
    SRC1_COLOR = 14,
    INV_SRC1_COLOR = 15,
    SRC1_ALPHA = 16,
    INV_SRC1_ALPHA = 17,
};

enum class RenderBlendOperation : uint32_t {
    UNKNOWN = 0,
    ADD = 1,
    SUBTRACT = 2,
    REV_SUBTRACT = 3,
    MIN = 4,
    MAX = 5,
};

enum class RenderLogicOperation : uint32_t {
    UNKNOWN = 0,
    CLEAR = 1,
    SET = 2,
    COPY = 3,
    COPY_INVERTED = 4,
    NOOP = 5,
    INVERT = 6,
    AND = 7,
    NAND = 8,
    OR = 9,
    NOR = 10,
    XOR = 11,
    EQUIV = 12,
    AND_REVERSE = 13,
    AND_INVERTED = 14,
    OR_REVERSE = 15,
    OR_INVERTED = 16,
};

enum class RenderCullMode : uint32_t {
    UNKNOWN = 0,
    NONE = 1,
    FRONT = 2,
    BACK = 3,
};

// TRIANGLE_FAN exists only on Vulkan.
enum class RenderPrimitiveTopology : uint32_t {
    UNKNOWN = 0,
    POINT_LIST = 1,
    LINE_LIST = 2,
    TRIANGLE_LIST = 3,
    TRIANGLE_STRIP = 4,
    TRIANGLE_FAN = 5,
};

enum class RenderInputSlotClassification : uint32_t {
    UNKNOWN = 0,
    PER_VERTEX_DATA = 1,
    PER_INSTANCE_DATA = 2,
};

// One byte per channel of a RenderComponentMapping; these are the Vulkan swizzle values.
enum class RenderSwizzle : uint8_t {
    IDENTITY = 0,
    ZERO = 1,
    ONE = 2,
    R = 3,
    G = 4,
    B = 5,
    A = 6,
};

enum class RenderTextureCopyType : uint32_t {
    UNKNOWN = 0,
    SUBRESOURCE = 1,
    PLACED_FOOTPRINT = 2,
};

enum class RenderAccelerationStructureType : uint32_t {
    UNKNOWN = 0,
    TOP_LEVEL = 1,
    BOTTOM_LEVEL = 2,
};

enum class RenderRaytracingPipelineLibrarySymbolType : uint32_t {
    UNKNOWN = 0,
    RAYGEN = 1,
    MISS = 2,
    CLOSEST_HIT = 3,
    ANY_HIT = 4,
    INTERSECTION = 5,
    CALLABLE = 6,
};

// Answer of RenderDevice::getSampleCountsSupported: bit n set when 2^n samples per pixel work.
using RenderSampleCounts = uint32_t;
namespace RenderSampleCount {
enum Bits : uint32_t {
    NONE = 0,
    COUNT_1 = 1U << 0,
    COUNT_2 = 1U << 1,
    COUNT_4 = 1U << 2,
    COUNT_8 = 1U << 3,
    COUNT_16 = 1U << 4,
    COUNT_32 = 1U << 5,
    COUNT_64 = 1U << 6,
};
}

} // namespace Vesmer

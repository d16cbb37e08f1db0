#include "rhi/render_enums.h"

#include <array>

namespace Vesmer {

namespace {

constexpr uint32_t FormatCount = 74;

// Indexed by code: texel bytes for plain formats, 4x4-block bytes for BC formats.
constexpr std::array<uint8_t, FormatCount> FormatSizes = {
    1,                   // UNKNOWN
    16, 16, 16, 16,      // R32G32B32A32
    12, 12, 12, 12,      // R32G32B32
    8, 8, 8, 8, 8, 8,    // R16G16B16A16
    8, 8, 8, 8,          // R32G32
    4, 4, 4, 4, 4,       // R8G8B8A8
    4,                   // B8G8R8A8_UNORM
    4, 4, 4, 4, 4, 4,    // R16G16
    4, 4, 4, 4, 4,       // R32_TYPELESS, D32_FLOAT, R32_FLOAT, R32_UINT, R32_SINT
    2, 2, 2, 2, 2,       // R8G8
    2, 2, 2, 2, 2, 2, 2, // R16_TYPELESS, R16_FLOAT, D16_UNORM, R16_UNORM, R16_UINT, R16_SNORM, R16_SINT
    1, 1, 1, 1, 1,       // R8
    8, 8, 8,             // BC1
    16, 16, 16,          // BC2
    16, 16, 16,          // BC3
    8, 8, 8,             // BC4
    16, 16, 16,          // BC5
    16, 16, 16,          // BC6H
    16, 16, 16,          // BC7
};

constexpr uint32_t FirstBlockCompressed = static_cast<uint32_t>(RenderFormat::BC1_TYPELESS);
constexpr uint32_t LastBlockCompressed = static_cast<uint32_t>(RenderFormat::BC7_UNORM_SRGB);
static_assert(LastBlockCompressed + 1 == FormatCount, "the size table covers every code");

} // namespace

uint32_t RenderFormatSize(RenderFormat format) {
    const uint32_t code = static_cast<uint32_t>(format);
    return code < FormatCount ? FormatSizes[code] : 1;
}

bool RenderFormatIsBlockCompressed(RenderFormat format) {
    const uint32_t code = static_cast<uint32_t>(format);
    return code >= FirstBlockCompressed && code <= LastBlockCompressed;
}

bool RenderFormatIsDepth(RenderFormat format) {
    return format == RenderFormat::D32_FLOAT || format == RenderFormat::D16_UNORM;
}

uint32_t RenderFormatRowBytes(RenderFormat format, uint32_t rowWidth) {
    if (RenderFormatIsBlockCompressed(format)) {
        return RenderFormatSize(format) * ((rowWidth + 3) / 4);
    }
    return RenderFormatSize(format) * rowWidth;
}

uint32_t RenderFormatAlignedExtent(RenderFormat format, uint32_t texels) {
    if (RenderFormatIsBlockCompressed(format)) {
        return (texels + 3) & ~3U;
    }
    return texels;
}

} // namespace Vesmer

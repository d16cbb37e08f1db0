/*
 * Translates render-interface descriptions and enums into the numbers D3D12 expects, without
 * touching a device or the platform's headers. Each function depends on its arguments alone, so
 * there is no shared state and no call order. Formats go through the table in D3D12Codes, while
 * other enums are either switched over or passed through where both sides use the same codes.
 * Unrecognised input mostly becomes an "unknown" code or a usable default; only
 * d3d12CommandListType reports it through its return value.
 */
#include "d3d12/portable/d3d12_encodings.h"

#include "d3d12/portable/d3d12_codes.h"

#include <algorithm>
#include <limits>

namespace Vesmer {

namespace Codes = D3D12Codes;

// Derives the heap type, the resource flags and the state a buffer must be created in. D3D12 fixes
// that state for two heaps: upload buffers start in generic read and readback buffers in copy
// destination. Common is 0, so OR-ing the heap's state onto it gives exactly that state: a plain
// upload buffer gets 0 | 0xAC3 = 0xAC3.
D3D12BufferValues d3d12BufferValues(const RenderBufferDesc &desc, RenderHeapType heapType) {
    D3D12BufferValues values;
    // Acceleration-structure builds write both their result and their scratch memory through
    // unordered access, so D3D12 demands that flag on these buffers even when the description does
    // not ask for it.
    const RenderBufferFlags unorderedFlags = RenderBufferFlag::ACCELERATION_STRUCTURE |
        RenderBufferFlag::ACCELERATION_STRUCTURE_SCRATCH | RenderBufferFlag::UNORDERED_ACCESS;
    values.resourceFlags =
        (desc.flags & unorderedFlags) != 0 ? Codes::ResourceFlagAllowUnorderedAccess : Codes::ResourceFlagNone;
    values.initialState = (desc.flags & RenderBufferFlag::ACCELERATION_STRUCTURE) != 0
        ? Codes::ResourceStateRaytracingAccelerationStructure
        : Codes::ResourceStateCommon;
    switch (heapType) {
    case RenderHeapType::UPLOAD:
        values.heapType = Codes::HeapTypeUpload;
        values.initialState |= Codes::ResourceStateGenericRead;
        break;
    case RenderHeapType::READBACK:
        values.heapType = Codes::HeapTypeReadback;
        values.initialState |= Codes::ResourceStateCopyDest;
        break;
    default:
        values.heapType = Codes::HeapTypeDefault;
        break;
    }
    return values;
}

D3D12TextureValues d3d12TextureValues(const RenderTextureDesc &desc) {
    D3D12TextureValues values;
    switch (desc.dimension) {
    case RenderTextureDimension::TEXTURE_1D:
        values.dimension = Codes::ResourceDimensionTexture1D;
        break;
    case RenderTextureDimension::TEXTURE_2D:
        values.dimension = Codes::ResourceDimensionTexture2D;
        break;
    case RenderTextureDimension::TEXTURE_3D:
        values.dimension = Codes::ResourceDimensionTexture3D;
        break;
    default:
        values.dimension = Codes::ResourceDimensionUnknown;
        break;
    }
    values.format = Codes::format(desc.format);
    values.sampleCount = desc.multisampling.sampleCount;
    // The unknown layout leaves the arrangement of texels to the driver; row-major is used only on
    // request.
    values.layout = desc.textureArrangement == RenderTextureArrangement::ROW_MAJOR ? Codes::TextureLayoutRowMajor
                                                                                   : Codes::TextureLayoutUnknown;
    // STORAGE is the Vulkan side's bit: it allows nothing here.
    if ((desc.flags & RenderTextureFlag::RENDER_TARGET) != 0) {
        values.resourceFlags |= Codes::ResourceFlagAllowRenderTarget;
    }
    // The flags are tested independently and accumulate: a render target that also allows
    // unordered access adds 0x1 and 0x4, giving 0x5.
    if ((desc.flags & RenderTextureFlag::DEPTH_TARGET) != 0) {
        values.resourceFlags |= Codes::ResourceFlagAllowDepthStencil;
    }
    if ((desc.flags & RenderTextureFlag::UNORDERED_ACCESS) != 0) {
        values.resourceFlags |= Codes::ResourceFlagAllowUnorderedAccess;
    }
    return values;
}

D3D12TargetViewValues d3d12RenderTargetView(const RenderTextureDesc &desc) {
    D3D12TargetViewValues values;
    values.format = Codes::format(desc.format);
    switch (desc.dimension) {
    case RenderTextureDimension::TEXTURE_1D:
        values.dimension = Codes::RtvDimensionTexture1D;
        break;
    case RenderTextureDimension::TEXTURE_2D:
        // Sample counts 0 and 1 both mean a plain 2D view; multisampling starts at 2. The view
        // must agree with the resource, so the same description has to serve for both.
        values.dimension =
            desc.multisampling.sampleCount < 2 ? Codes::RtvDimensionTexture2D : Codes::RtvDimensionTexture2DMS;
        break;
    case RenderTextureDimension::TEXTURE_3D:
        values.dimension = Codes::RtvDimensionTexture3D;
        break;
    default:
        values.dimension = Codes::RtvDimensionUnknown;
        break;
    }
    return values;
}

D3D12TargetViewValues d3d12DepthStencilView(const RenderTextureDesc &desc) {
    D3D12TargetViewValues values;
    values.format = Codes::format(desc.format);
    switch (desc.dimension) {
    case RenderTextureDimension::TEXTURE_1D:
        values.dimension = Codes::DsvDimensionTexture1D;
        break;
    case RenderTextureDimension::TEXTURE_2D:
        values.dimension =
            desc.multisampling.sampleCount < 2 ? Codes::DsvDimensionTexture2D : Codes::DsvDimensionTexture2DMS;
        break;
    // 3D textures land here too, since D3D12 has no depth-stencil view dimension for them.
    default:
        values.dimension = Codes::DsvDimensionUnknown;
        break;
    }
    return values;
}

// Shader views cannot use a depth format, so D32_FLOAT (40) is read as R32_FLOAT (41), which has
// the same 32-bit layout. Other codes pass through unchanged, FormatInvalid included.
uint32_t d3d12ViewFormat(RenderFormat format) {
    const uint32_t dxgi = Codes::format(format);
    return dxgi == Codes::FormatD32Float ? Codes::FormatR32Float : dxgi;
}

namespace {

// Source component of one channel; `own` is the channel's own component (red 0 ... alpha 3).
uint32_t swizzleSource(RenderSwizzle swizzle, uint32_t own) {
    switch (swizzle) {
    case RenderSwizzle::ZERO:
        return Codes::ComponentMappingForceZero;
    case RenderSwizzle::ONE:
        return Codes::ComponentMappingForceOne;
    case RenderSwizzle::R:
        return 0;
    case RenderSwizzle::G:
        return 1;
    case RenderSwizzle::B:
        return 2;
    case RenderSwizzle::A:
        return 3;
    default:
        // Anything that names no source leaves the channel as it is, which is why the caller
        // passes the channel's own index.
        return own;
    }
}

} // namespace

// Packs four 3-bit sources, red lowest, at bits 0, 3, 6 and 9. An untouched mapping gives 0 | 1 <<
// 3 | 2 << 6 | 3 << 9 = 0x688, and the marker bit makes it 0x1688, the platform's default. Red
// copied to all colour channels with alpha forced to one gives 5 << 9 = 0xA00, so 0x1A00.
uint32_t d3d12ComponentMapping(const RenderComponentMapping &mapping) {
    return swizzleSource(mapping.r, 0) | (swizzleSource(mapping.g, 1) << 3) | (swizzleSource(mapping.b, 2) << 6) |
        (swizzleSource(mapping.a, 3) << 9) | Codes::ComponentMappingAlwaysSetBit;
}

uint32_t d3d12ShaderResourceDimension(RenderTextureDimension dimension, uint32_t sampleCount) {
    switch (dimension) {
    case RenderTextureDimension::TEXTURE_1D:
        return Codes::SrvDimensionTexture1D;
    case RenderTextureDimension::TEXTURE_2D:
        return sampleCount >= 2 ? Codes::SrvDimensionTexture2DMS : Codes::SrvDimensionTexture2D;
    case RenderTextureDimension::TEXTURE_3D:
        return Codes::SrvDimensionTexture3D;
    default:
        return Codes::SrvDimensionUnknown;
    }
}

// Takes no sample count, unlike the shader-resource version: a 2D texture maps to the one 2D code
// whatever its samples.
uint32_t d3d12UnorderedAccessDimension(RenderTextureDimension dimension) {
    switch (dimension) {
    case RenderTextureDimension::TEXTURE_1D:
        return Codes::UavDimensionTexture1D;
    case RenderTextureDimension::TEXTURE_2D:
        return Codes::UavDimensionTexture2D;
    case RenderTextureDimension::TEXTURE_3D:
        return Codes::UavDimensionTexture3D;
    default:
        return Codes::UavDimensionUnknown;
    }
}

// Constant-buffer views need sizes in multiples of 256, so the size is rounded up: 1 becomes 256,
// 256 stays, 257 becomes 512, and 0 stays 0.
uint32_t d3d12ConstantBufferSize(uint64_t size) {
    constexpr uint64_t Largest = std::numeric_limits<uint32_t>::max() & ~uint64_t{255};
    // Clamped in 64 bits before the cast. A size of 0xFFFFFF01 rounds up to 0x100000000, which
    // would be cut to 0; it becomes 0xFFFFFF00 instead, still a multiple of 256.
    return static_cast<uint32_t>(std::min((size + 255) & ~uint64_t{255}, Largest));
}

// Counts whole elements only: 100 bytes of 16-byte elements give 6, and the last 4 bytes stay out
// of the view. A zero element size gives 0 rather than a division by zero, and counts beyond 32
// bits are capped.
uint32_t d3d12ElementCount(uint64_t size, uint64_t elementBytes) {
    if (elementBytes == 0) {
        return 0;
    }
    return static_cast<uint32_t>(std::min<uint64_t>(size / elementBytes, std::numeric_limits<uint32_t>::max()));
}

namespace {

// Passes codes 1 to 5 straight through; anything outside that range falls back to wrap, so the
// sampler still gets a valid mode.
uint32_t addressMode(RenderTextureAddressMode mode) {
    const auto code = static_cast<uint32_t>(mode);
    // WRAP to MIRROR_ONCE share D3D12's codes.
    return code >= Codes::AddressModeWrap && code <= Codes::AddressModeMirrorOnce ? code : Codes::AddressModeWrap;
}

} // namespace

uint32_t d3d12ComparisonFunction(RenderComparisonFunction function) {
    const auto code = static_cast<uint32_t>(function);
    // LESS to ALWAYS share D3D12's codes; NEVER and anything unknown are never.
    return code > Codes::ComparisonNever && code <= Codes::ComparisonAlways ? code : Codes::ComparisonNever;
}

D3D12SamplerValues d3d12SamplerValues(const RenderSamplerDesc &desc) {
    D3D12SamplerValues values;
    if (desc.anisotropyEnabled) {
        // Anisotropic filtering replaces the three separate filters. Its code 0x55 already
        // contains their linear bits (0x10, 0x4 and 0x1), so the min, mag and mip settings are
        // ignored.
        values.filter = Codes::FilterAnisotropic;
    } else {
        values.filter = (desc.minFilter == RenderFilter::LINEAR ? Codes::FilterMinLinear : 0) |
            (desc.magFilter == RenderFilter::LINEAR ? Codes::FilterMagLinear : 0) |
            (desc.mipmapMode == RenderMipmapMode::LINEAR ? Codes::FilterMipLinear : 0);
    }
    if (desc.comparisonEnabled) {
        // Comparison is one extra bit on either kind of filter: all-linear 0x15 becomes 0x95,
        // anisotropic 0x55 becomes 0xD5.
        values.filter |= Codes::FilterComparison;
    }
    values.addressU = addressMode(desc.addressU);
    values.addressV = addressMode(desc.addressV);
    values.addressW = addressMode(desc.addressW);
    values.mipLODBias = desc.mipLODBias;
    values.maxAnisotropy = desc.anisotropyEnabled ? desc.maxAnisotropy : 1;
    // Set even with comparison off, as the native description always carries one.
    values.comparisonFunc = d3d12ComparisonFunction(desc.comparisonFunc);
    // Opaque black is (0, 0, 0, 1) and opaque white (1, 1, 1, 1); any other border colour ends up
    // as transparent black, all zeros.
    const float alpha = desc.borderColor == RenderBorderColor::OPAQUE_BLACK ||
            desc.borderColor == RenderBorderColor::OPAQUE_WHITE
        ? 1.0f
        : 0.0f;
    const float colour = desc.borderColor == RenderBorderColor::OPAQUE_WHITE ? 1.0f : 0.0f;
    values.borderColor[0] = colour;
    values.borderColor[1] = colour;
    values.borderColor[2] = colour;
    values.borderColor[3] = alpha;
    values.minLOD = desc.minLOD;
    values.maxLOD = desc.maxLOD;
    return values;
}

// On an unknown type `listType` is left untouched, so callers must check the result before using
// it: 0 is a real type, direct, and cannot serve as an error mark.
bool d3d12CommandListType(RenderCommandListType type, uint32_t &listType) {
    switch (type) {
    case RenderCommandListType::DIRECT:
        listType = Codes::CommandListTypeDirect;
        return true;
    case RenderCommandListType::COMPUTE:
        listType = Codes::CommandListTypeCompute;
        return true;
    case RenderCommandListType::COPY:
        listType = Codes::CommandListTypeCopy;
        return true;
    default:
        return false;
    }
}

} // namespace Vesmer

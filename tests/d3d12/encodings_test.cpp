/*
 * Pins the numbers that the renderer's own enums and descriptions turn into for Direct3D 12. The
 * expected values are written out as literals instead of taken from the Windows headers, so the
 * checks compare against a second source. Most tests walk a table of rows through one conversion
 * and add out-of-range enum values to fix the fallback. Formats, views, buffers, textures,
 * samplers and queue types are covered in that way, with no device involved.
 */
#include "d3d12/portable/d3d12_codes.h"
#include "d3d12/portable/d3d12_encodings.h"

#include <gtest/gtest.h>

#include <map>

namespace Vesmer {
namespace {

using F = RenderFormat;

// DXGI's own numbering, written out from its format list.
const std::map<F, uint32_t> DXGIFormats = {
    {F::UNKNOWN, 0},
    {F::R32G32B32A32_TYPELESS, 1}, {F::R32G32B32A32_FLOAT, 2}, {F::R32G32B32A32_UINT, 3},
    {F::R32G32B32A32_SINT, 4}, {F::R32G32B32_TYPELESS, 5}, {F::R32G32B32_FLOAT, 6}, {F::R32G32B32_UINT, 7},
    {F::R32G32B32_SINT, 8}, {F::R16G16B16A16_TYPELESS, 9}, {F::R16G16B16A16_FLOAT, 10},
    {F::R16G16B16A16_UNORM, 11}, {F::R16G16B16A16_UINT, 12}, {F::R16G16B16A16_SNORM, 13},
    {F::R16G16B16A16_SINT, 14}, {F::R32G32_TYPELESS, 15}, {F::R32G32_FLOAT, 16}, {F::R32G32_UINT, 17},
    {F::R32G32_SINT, 18},
    // 19 to 26: depth-stencil, 10-bit and 11-bit layouts the interface leaves out.
    {F::R8G8B8A8_TYPELESS, 27}, {F::R8G8B8A8_UNORM, 28}, {F::R8G8B8A8_UINT, 30}, {F::R8G8B8A8_SNORM, 31},
    {F::R8G8B8A8_SINT, 32}, {F::R16G16_TYPELESS, 33}, {F::R16G16_FLOAT, 34}, {F::R16G16_UNORM, 35},
    {F::R16G16_UINT, 36}, {F::R16G16_SNORM, 37}, {F::R16G16_SINT, 38}, {F::R32_TYPELESS, 39},
    {F::D32_FLOAT, 40}, {F::R32_FLOAT, 41}, {F::R32_UINT, 42}, {F::R32_SINT, 43},
    {F::R8G8_TYPELESS, 48}, {F::R8G8_UNORM, 49}, {F::R8G8_UINT, 50}, {F::R8G8_SNORM, 51}, {F::R8G8_SINT, 52},
    {F::R16_TYPELESS, 53}, {F::R16_FLOAT, 54}, {F::D16_UNORM, 55}, {F::R16_UNORM, 56}, {F::R16_UINT, 57},
    {F::R16_SNORM, 58}, {F::R16_SINT, 59}, {F::R8_TYPELESS, 60}, {F::R8_UNORM, 61}, {F::R8_UINT, 62},
    {F::R8_SNORM, 63}, {F::R8_SINT, 64},
    {F::BC1_TYPELESS, 70}, {F::BC1_UNORM, 71}, {F::BC1_UNORM_SRGB, 72}, {F::BC2_TYPELESS, 73},
    {F::BC2_UNORM, 74}, {F::BC2_UNORM_SRGB, 75}, {F::BC3_TYPELESS, 76}, {F::BC3_UNORM, 77},
    {F::BC3_UNORM_SRGB, 78}, {F::BC4_TYPELESS, 79}, {F::BC4_UNORM, 80}, {F::BC4_SNORM, 81},
    {F::BC5_TYPELESS, 82}, {F::BC5_UNORM, 83}, {F::BC5_SNORM, 84},
    {F::B8G8R8A8_UNORM, 87},
    {F::BC6H_TYPELESS, 94}, {F::BC6H_UF16, 95}, {F::BC6H_SF16, 96}, {F::BC7_TYPELESS, 97},
    {F::BC7_UNORM, 98}, {F::BC7_UNORM_SRGB, 99},
};

TEST(D3D12Encodings, EveryFormatCodeHasItsDXGIFormat) {
    // A map drops a repeated key without notice, so the size check catches a format listed twice.
    ASSERT_EQ(DXGIFormats.size(), 74u);
    // The 81 codes tried outnumber the 74 entries, so the sweep also meets codes without a format,
    // which must give 0xFFFFFFFF.
    for (uint32_t code = 0; code <= 80; code++) {
        SCOPED_TRACE(code);
        const auto it = DXGIFormats.find(F(code));
        const uint32_t want = it != DXGIFormats.end() ? it->second : 0xFFFFFFFF;
        EXPECT_EQ(D3D12Codes::format(F(code)), want);
    }
    EXPECT_EQ(D3D12Codes::format(F(0xFFFFFFFF)), 0xFFFFFFFFu);
}

TEST(D3D12Encodings, ShaderViewsReadDepthAsSingleChannelFloat) {
    // A shader view cannot use a depth format, so D32 (40) is read as R32 float (41). Formats
    // other than D32 pass through unchanged.
    EXPECT_EQ(d3d12ViewFormat(F::D32_FLOAT), 41u);
    EXPECT_EQ(d3d12ViewFormat(F::R32_FLOAT), 41u);
    EXPECT_EQ(d3d12ViewFormat(F::D16_UNORM), 55u); // only D32 has a float twin to read through
    EXPECT_EQ(d3d12ViewFormat(F::B8G8R8A8_UNORM), 87u);
}

TEST(D3D12Encodings, ComponentMappingPacksThreeBitsPerChannel) {
    using S = RenderSwizzle;
    struct Row {
        RenderComponentMapping mapping;
        uint32_t want;
    };
    // Channel c sits at bit 3 * c, and bit 12 is set throughout. Identity means the channel's own
    // index: 0, 1, 2, 3 give 0x688, and with bit 12 that is 0x1688. For B, G, R, one the fields
    // are 2, 1, 0, 5, which give 0x1A0A.
    const Row rows[] = {
        {{S::IDENTITY, S::IDENTITY, S::IDENTITY, S::IDENTITY}, 0x1688},
        {{S::R, S::G, S::B, S::A}, 0x1688},
        {{S::B, S::G, S::R, S::ONE}, 0x1A0A},
        {{S::ZERO, S::ZERO, S::ZERO, S::ONE}, 0x1B24},
        {{S::A, S::A, S::A, S::A}, 0x16DB},
        {{S(7), S(0xFF), S::IDENTITY, S(200)}, 0x1688}, // unknown swizzles keep the channel
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.want);
        EXPECT_EQ(d3d12ComponentMapping(row.mapping), row.want);
    }
}

TEST(D3D12Encodings, BufferStatesAndFlagsFollowHeapAndUse) {
    using B = RenderBufferFlag::Bits;
    struct Row {
        RenderHeapType heap;
        RenderBufferFlags flags;
        uint32_t heapType;
        uint32_t resourceFlags;
        uint32_t state;
    };
    // Direct3D 12 fixes the starting state of two heaps: upload buffers begin as generic read
    // (0xAC3) and readback buffers as copy destination (0x400). Acceleration structures add
    // 0x400000 to the state, so an upload one starts at 0x400AC3. Resource flag 4 allows unordered
    // access, which scratch buffers get as well, though their state stays 0. Unknown heap types
    // fall back to the default heap, 1.
    const Row rows[] = {
        {RenderHeapType::UPLOAD, B::NONE, 2, 0, 0xAC3},
        {RenderHeapType::READBACK, B::NONE, 3, 0, 0x400},
        {RenderHeapType::DEFAULT, B::ACCELERATION_STRUCTURE, 1, 4, 0x400000},
        {RenderHeapType::DEFAULT, B::VERTEX, 1, 0, 0},
        {RenderHeapType::DEFAULT, B::ACCELERATION_STRUCTURE_SCRATCH, 1, 4, 0},
        {RenderHeapType::DEFAULT, B::UNORDERED_ACCESS | B::STORAGE, 1, 4, 0},
        {RenderHeapType::DEFAULT, B::STORAGE, 1, 0, 0}, // shaders only read it
        {RenderHeapType::UPLOAD, B::ACCELERATION_STRUCTURE, 2, 4, 0x400AC3},
        {RenderHeapType::UNKNOWN, B::CONSTANT, 1, 0, 0},
        {RenderHeapType(9), B::INDEX, 1, 0, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << uint32_t(row.heap) << " " << row.flags);
        // The size of 256 plays no part in the values compared here.
        RenderBufferDesc desc{256, row.heap, row.flags, false};
        const D3D12BufferValues values = d3d12BufferValues(desc, row.heap);
        EXPECT_EQ(values.heapType, row.heapType);
        EXPECT_EQ(values.resourceFlags, row.resourceFlags);
        EXPECT_EQ(values.initialState, row.state);
    }
}

TEST(D3D12Encodings, TextureResourcesAndTargetViews) {
    using T = RenderTextureFlag::Bits;
    using D = RenderTextureDimension;
    struct Row {
        D dimension;
        uint32_t samples;
        RenderTextureFlags flags;
        RenderTextureArrangement arrangement;
        uint32_t resourceDimension;
        uint32_t resourceFlags;
        uint32_t layout;
        uint32_t rtvDimension;
        uint32_t dsvDimension;
    };
    // Resource flags add up: 1 for render target, 2 for depth and 4 for unordered access, so the
    // 1D row with both targets expects 3. Storage alone adds nothing. View dimensions follow from
    // the texture's dimension and sample count, not from its flags, which is why a render target
    // row has a depth view value too. More than one sample moves 2D from 4 to 6 and from 3 to 5.
    // Depth views have no 3D form, hence the 0.
    const Row rows[] = {
        {D::TEXTURE_2D, 1, T::RENDER_TARGET, RenderTextureArrangement::UNKNOWN, 3, 1, 0, 4, 3},
        {D::TEXTURE_2D, 4, T::DEPTH_TARGET, RenderTextureArrangement::UNKNOWN, 3, 2, 0, 6, 5},
        {D::TEXTURE_2D, 2, T::RENDER_TARGET, RenderTextureArrangement::UNKNOWN, 3, 1, 0, 6, 5},
        {D::TEXTURE_1D, 1, T::RENDER_TARGET | T::DEPTH_TARGET, RenderTextureArrangement::UNKNOWN, 2, 3, 0, 2, 1},
        {D::TEXTURE_3D, 1, T::RENDER_TARGET, RenderTextureArrangement::UNKNOWN, 4, 1, 0, 8, 0},
        {D::TEXTURE_2D, 1, T::STORAGE, RenderTextureArrangement::ROW_MAJOR, 3, 0, 1, 4, 3},
        {D::TEXTURE_2D, 1, T::STORAGE | T::UNORDERED_ACCESS, RenderTextureArrangement::UNKNOWN, 3, 4, 0, 4, 3},
        {D::UNKNOWN, 1, T::NONE, RenderTextureArrangement(5), 0, 0, 0, 0, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << uint32_t(row.dimension) << " x" << row.samples << " " << row.flags);
        // Each row uses the same depth format, so the expected format is 40 whatever the dimension
        // or flags.
        RenderTextureDesc desc = RenderTextureDesc::Texture2D(64, 64, 1, F::D32_FLOAT, row.flags);
        desc.dimension = row.dimension;
        desc.multisampling.sampleCount = row.samples;
        desc.textureArrangement = row.arrangement;
        const D3D12TextureValues values = d3d12TextureValues(desc);
        EXPECT_EQ(values.dimension, row.resourceDimension);
        EXPECT_EQ(values.resourceFlags, row.resourceFlags);
        EXPECT_EQ(values.layout, row.layout);
        EXPECT_EQ(values.sampleCount, row.samples);
        EXPECT_EQ(values.format, 40u);
        EXPECT_EQ(d3d12RenderTargetView(desc).dimension, row.rtvDimension);
        EXPECT_EQ(d3d12DepthStencilView(desc).dimension, row.dsvDimension);
        // Target views keep the texture's own format; only shader views read depth as R32.
        EXPECT_EQ(d3d12DepthStencilView(desc).format, 40u);
    }
}

TEST(D3D12Encodings, ShaderViewDimensions) {
    using D = RenderTextureDimension;
    struct Row {
        D dimension;
        uint32_t samples;
        uint32_t srv;
        uint32_t uav;
    };
    // The sample count changes the shader resource view of a 2D texture from 4 to 6. The unordered
    // access function takes no sample count, so that column stays 4.
    const Row rows[] = {
        {D::TEXTURE_1D, 1, 2, 2}, {D::TEXTURE_2D, 1, 4, 4}, {D::TEXTURE_2D, 4, 6, 4},
        {D::TEXTURE_3D, 1, 8, 8}, {D::UNKNOWN, 1, 0, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << uint32_t(row.dimension) << " x" << row.samples);
        EXPECT_EQ(d3d12ShaderResourceDimension(row.dimension, row.samples), row.srv);
        EXPECT_EQ(d3d12UnorderedAccessDimension(row.dimension), row.uav);
    }
}

TEST(D3D12Encodings, ViewSizesAndElementCounts) {
    // Sizes are rounded up to the 256-byte multiple that constant buffer views require.
    EXPECT_EQ(d3d12ConstantBufferSize(100), 256u);
    EXPECT_EQ(d3d12ConstantBufferSize(256), 256u);
    EXPECT_EQ(d3d12ConstantBufferSize(257), 512u);
    EXPECT_EQ(d3d12ConstantBufferSize(65536), 65536u);
    // A size too large for 32 bits is capped at 0xFFFFFF00, the largest multiple of 256 that fits,
    // rather than wrapping to 0.
    EXPECT_EQ(d3d12ConstantBufferSize(uint64_t(1) << 40), 0xFFFFFF00u);

    EXPECT_EQ(d3d12ElementCount(1024, 16), 64u);
    // A partial element at the end is not counted: 1023 / 4 gives 255.
    EXPECT_EQ(d3d12ElementCount(1023, 4), 255u);
    // A stride of 0 gives no elements instead of a division by zero.
    EXPECT_EQ(d3d12ElementCount(1024, 0), 0u);
    // Counts beyond 32 bits stop at the largest value.
    EXPECT_EQ(d3d12ElementCount(uint64_t(1) << 40, 1), 0xFFFFFFFFu);
}

TEST(D3D12Encodings, SamplerDescriptions) {
    using Fi = RenderFilter;
    using M = RenderMipmapMode;
    struct Row {
        const char *name;
        RenderSamplerDesc desc;
        uint32_t filter;
        uint32_t maxAnisotropy;
    };
    auto sampler = [](Fi min, Fi mag, M mip, bool anisotropy, uint32_t maxAnisotropy, bool comparison) {
        RenderSamplerDesc desc;
        desc.minFilter = min;
        desc.magFilter = mag;
        desc.mipmapMode = mip;
        desc.anisotropyEnabled = anisotropy;
        desc.maxAnisotropy = maxAnisotropy;
        desc.comparisonEnabled = comparison;
        return desc;
    };
    // The filter code is a sum: linear mip 0x01, linear mag 0x04, linear min 0x10, anisotropy 0x40
    // and comparison 0x80. Anisotropy brings the three linear bits with it whatever filters are
    // set, so the first row is 0x80 + 0x55 = 0xD5 despite its nearest filters. Without anisotropy
    // the maximum is reported as 1, even when the description says 16. Unknown filters count as
    // nearest.
    const Row rows[] = {
        {"anisotropic comparison", sampler(Fi::NEAREST, Fi::NEAREST, M::NEAREST, true, 8, true), 0xD5, 8},
        {"anisotropic", sampler(Fi::LINEAR, Fi::LINEAR, M::LINEAR, true, 16, false), 0x55, 16},
        {"point", sampler(Fi::NEAREST, Fi::NEAREST, M::NEAREST, false, 16, false), 0x00, 1},
        {"linear min, linear mip", sampler(Fi::LINEAR, Fi::NEAREST, M::LINEAR, false, 16, false), 0x11, 1},
        {"linear mag", sampler(Fi::NEAREST, Fi::LINEAR, M::NEAREST, false, 4, false), 0x04, 1},
        {"trilinear comparison", sampler(Fi::LINEAR, Fi::LINEAR, M::LINEAR, false, 4, true), 0x95, 1},
        {"unknown filters", sampler(Fi::UNKNOWN, Fi(9), M(9), false, 4, false), 0x00, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const D3D12SamplerValues values = d3d12SamplerValues(row.desc);
        EXPECT_EQ(values.filter, row.filter);
        EXPECT_EQ(values.maxAnisotropy, row.maxAnisotropy);
    }
}

TEST(D3D12Encodings, SamplerModesColoursAndLevels) {
    using A = RenderTextureAddressMode;
    using C = RenderComparisonFunction;
    RenderSamplerDesc desc;
    desc.addressU = A::MIRROR_ONCE;
    desc.addressV = A::BORDER;
    // A value outside the known address modes, to check the fallback.
    desc.addressW = A(6);
    desc.comparisonFunc = C::GREATER_EQUAL;
    desc.mipLODBias = -0.5f;
    desc.minLOD = 1.0f;
    desc.maxLOD = 4.0f;
    desc.borderColor = RenderBorderColor::OPAQUE_WHITE;
    D3D12SamplerValues values = d3d12SamplerValues(desc);
    EXPECT_EQ(values.addressU, 5u);
    EXPECT_EQ(values.addressV, 4u);
    EXPECT_EQ(values.addressW, 1u); // unknown modes wrap
    EXPECT_EQ(values.comparisonFunc, 7u); // kept even with comparison off
    EXPECT_EQ(values.mipLODBias, -0.5f);
    EXPECT_EQ(values.minLOD, 1.0f);
    EXPECT_EQ(values.maxLOD, 4.0f);

    struct Row {
        RenderBorderColor border;
        float rgba[4];
    };
    // An unknown border colour gives the same four zeros as transparent black.
    const Row borders[] = {
        {RenderBorderColor::OPAQUE_WHITE, {1, 1, 1, 1}},
        {RenderBorderColor::OPAQUE_BLACK, {0, 0, 0, 1}},
        {RenderBorderColor::TRANSPARENT_BLACK, {0, 0, 0, 0}},
        {RenderBorderColor(7), {0, 0, 0, 0}},
    };
    for (const Row &row : borders) {
        SCOPED_TRACE(uint32_t(row.border));
        // The description is reused with one field changed each time, so the settings above stay
        // in force.
        desc.borderColor = row.border;
        values = d3d12SamplerValues(desc);
        for (int c = 0; c < 4; c++) {
            EXPECT_EQ(values.borderColor[c], row.rgba[c]);
        }
    }

    // Codes run from 1, and an unknown function is treated as the one that lets no comparison
    // pass.
    const std::pair<C, uint32_t> comparisons[] = {
        {C::NEVER, 1}, {C::LESS, 2}, {C::ALWAYS, 8}, {C::UNKNOWN, 1}, {C(9), 1}};
    for (const auto &[function, want] : comparisons) {
        SCOPED_TRACE(uint32_t(function));
        desc.comparisonFunc = function;
        EXPECT_EQ(d3d12SamplerValues(desc).comparisonFunc, want);
    }
}

TEST(D3D12Encodings, QueueTypes) {
    using L = RenderCommandListType;
    // Code 1 is skipped because Direct3D 12 uses it for bundles, which have no counterpart among
    // the types listed here.
    const std::pair<L, uint32_t> known[] = {{L::DIRECT, 0}, {L::COMPUTE, 2}, {L::COPY, 3}};
    for (const auto &[type, want] : known) {
        // Starting from 99, which is no expected code, shows that the call really wrote its
        // output.
        uint32_t listType = 99;
        EXPECT_TRUE(d3d12CommandListType(type, listType));
        EXPECT_EQ(listType, want);
    }
    // Unknown types are refused through the return value, unlike the enums above that fall back to
    // a default. What the output holds after a refusal is not checked.
    for (L type : {L::UNKNOWN, L(4), L(0xFFFFFFFF)}) {
        uint32_t listType = 99;
        EXPECT_FALSE(d3d12CommandListType(type, listType)) << uint32_t(type);
    }
}

} // namespace
} // namespace Vesmer

// The numbers of the D3D12 and DXGI programming interface that the backend's portable logic
// produces, as plain constants: the logic here builds natively and is tested without the
// platform's headers. The cross build checks every constant and the format table against those
// headers at compile time (d3d12_header_check.cpp), so a wrong number cannot reach a device.
#pragma once

#include "rhi/render_enums.h"

#include <array>
#include <cstdint>

namespace Vesmer::D3D12Codes {

// Result codes.
constexpr uint32_t ResultInvalidArg = 0x80070057;

// Adapter description flags.
constexpr uint32_t AdapterFlagRemote = 0x1;
constexpr uint32_t AdapterFlagSoftware = 0x2;

constexpr uint32_t FeatureLevel11_0 = 0xB000;
constexpr uint32_t ShaderModel6_0 = 0x60;
constexpr uint32_t RaytracingTier1_0 = 10;
constexpr uint32_t RaytracingTier1_1 = 11;

// Heap types.
constexpr uint32_t HeapTypeDefault = 1;
constexpr uint32_t HeapTypeUpload = 2;
constexpr uint32_t HeapTypeReadback = 3;

// Resource states.
constexpr uint32_t ResourceStateCommon = 0;
constexpr uint32_t ResourceStateCopyDest = 0x400;
constexpr uint32_t ResourceStateGenericRead = 0xAC3;
constexpr uint32_t ResourceStateRaytracingAccelerationStructure = 0x400000;

// Resource flags.
constexpr uint32_t ResourceFlagNone = 0;
constexpr uint32_t ResourceFlagAllowRenderTarget = 0x1;
constexpr uint32_t ResourceFlagAllowDepthStencil = 0x2;
constexpr uint32_t ResourceFlagAllowUnorderedAccess = 0x4;

// Resource dimensions and texture layouts.
constexpr uint32_t ResourceDimensionUnknown = 0;
constexpr uint32_t ResourceDimensionBuffer = 1;
constexpr uint32_t ResourceDimensionTexture1D = 2;
constexpr uint32_t ResourceDimensionTexture2D = 3;
constexpr uint32_t ResourceDimensionTexture3D = 4;
constexpr uint32_t TextureLayoutUnknown = 0;
constexpr uint32_t TextureLayoutRowMajor = 1;

// View dimensions: render-target, depth-stencil, shader-resource and unordered-access views.
constexpr uint32_t RtvDimensionUnknown = 0;
constexpr uint32_t RtvDimensionTexture1D = 2;
constexpr uint32_t RtvDimensionTexture2D = 4;
constexpr uint32_t RtvDimensionTexture2DMS = 6;
constexpr uint32_t RtvDimensionTexture3D = 8;
constexpr uint32_t DsvDimensionUnknown = 0;
constexpr uint32_t DsvDimensionTexture1D = 1;
constexpr uint32_t DsvDimensionTexture2D = 3;
constexpr uint32_t DsvDimensionTexture2DMS = 5;
constexpr uint32_t DsvFlagReadOnlyDepth = 0x1;
constexpr uint32_t SrvDimensionUnknown = 0;
constexpr uint32_t SrvDimensionBuffer = 1;
constexpr uint32_t SrvDimensionTexture1D = 2;
constexpr uint32_t SrvDimensionTexture2D = 4;
constexpr uint32_t SrvDimensionTexture2DMS = 6;
constexpr uint32_t SrvDimensionTexture3D = 8;
constexpr uint32_t SrvDimensionRaytracingAccelerationStructure = 11;
constexpr uint32_t UavDimensionUnknown = 0;
constexpr uint32_t UavDimensionBuffer = 1;
constexpr uint32_t UavDimensionTexture1D = 2;
constexpr uint32_t UavDimensionTexture2D = 4;
constexpr uint32_t UavDimensionTexture3D = 8;
constexpr uint32_t BufferViewFlagRaw = 0x1;

// Channel mapping of shader-resource views: a 3-bit source per channel, then this marker bit.
constexpr uint32_t ComponentMappingAlwaysSetBit = 0x1000;
constexpr uint32_t ComponentMappingForceZero = 4;
constexpr uint32_t ComponentMappingForceOne = 5;
constexpr uint32_t ComponentMappingDefault = 0x1688;

// Descriptor heaps.
constexpr uint32_t DescriptorHeapTypeViews = 0; // constant-buffer, shader-resource, unordered-access
constexpr uint32_t DescriptorHeapTypeSampler = 1;
constexpr uint32_t DescriptorHeapTypeRtv = 2;
constexpr uint32_t DescriptorHeapTypeDsv = 3;
constexpr uint32_t DescriptorHeapFlagShaderVisible = 0x1;

// Command-list types.
constexpr uint32_t CommandListTypeDirect = 0;
constexpr uint32_t CommandListTypeCompute = 2;
constexpr uint32_t CommandListTypeCopy = 3;

// Sampler filter bits, texture address modes and comparison functions.
constexpr uint32_t FilterMipLinear = 0x1;
constexpr uint32_t FilterMagLinear = 0x4;
constexpr uint32_t FilterMinLinear = 0x10;
constexpr uint32_t FilterAnisotropic = 0x55;
constexpr uint32_t FilterComparison = 0x80;
constexpr uint32_t AddressModeWrap = 1;
constexpr uint32_t AddressModeMirrorOnce = 5;
constexpr uint32_t ComparisonNever = 1;
constexpr uint32_t ComparisonAlways = 8;

// Root signatures: parameter types, descriptor range types, visibilities, static border
// colours and flags.
constexpr uint32_t RootParameterDescriptorTable = 0;
constexpr uint32_t RootParameterConstants = 1;
constexpr uint32_t DescriptorRangeSrv = 0;
constexpr uint32_t DescriptorRangeUav = 1;
constexpr uint32_t DescriptorRangeCbv = 2;
constexpr uint32_t DescriptorRangeSampler = 3;
constexpr uint32_t DescriptorRangeUnbounded = 0xFFFFFFFF;
constexpr uint32_t ShaderVisibilityAll = 0;
constexpr uint32_t ShaderVisibilityVertex = 1;
constexpr uint32_t ShaderVisibilityGeometry = 4;
constexpr uint32_t ShaderVisibilityPixel = 5;
constexpr uint32_t StaticBorderTransparentBlack = 0;
constexpr uint32_t StaticBorderOpaqueBlack = 1;
constexpr uint32_t StaticBorderOpaqueWhite = 2;
constexpr uint32_t RootSignatureFlagAllowInputLayout = 0x1;
constexpr uint32_t RootSignatureFlagLocal = 0x80;

// Graphics pipeline states: blend factors past the shared run, operations, logic operations,
// rasteriser, topologies and input rates.
constexpr uint32_t BlendZero = 1;
constexpr uint32_t BlendSrcAlphaSat = 11;
constexpr uint32_t BlendBlendFactor = 14;
constexpr uint32_t BlendInvBlendFactor = 15;
constexpr uint32_t BlendSrc1Color = 16;
constexpr uint32_t BlendInvSrc1Color = 17;
constexpr uint32_t BlendSrc1Alpha = 18;
constexpr uint32_t BlendInvSrc1Alpha = 19;
constexpr uint32_t BlendOpAdd = 1;
constexpr uint32_t BlendOpMax = 5;
constexpr uint32_t LogicOpClear = 0;
constexpr uint32_t LogicOpOrInverted = 15;
constexpr uint32_t FillModeSolid = 3;
constexpr uint32_t CullModeNone = 1;
constexpr uint32_t CullModeFront = 2;
constexpr uint32_t CullModeBack = 3;
constexpr uint32_t TopologyTypeUndefined = 0;
constexpr uint32_t TopologyTypePoint = 1;
constexpr uint32_t TopologyTypeLine = 2;
constexpr uint32_t TopologyTypeTriangle = 3;
constexpr uint32_t TopologyUndefined = 0;
constexpr uint32_t TopologyPointList = 1;
constexpr uint32_t TopologyLineList = 2;
constexpr uint32_t TopologyTriangleList = 4;
constexpr uint32_t TopologyTriangleStrip = 5;
constexpr uint32_t InputPerVertex = 0;
constexpr uint32_t InputPerInstance = 1;
constexpr uint32_t DepthWriteMaskZero = 0;
constexpr uint32_t DepthWriteMaskAll = 1;

// Resource states that barriers move textures and buffers between.
constexpr uint32_t ResourceStateVertexAndConstantBuffer = 0x1;
constexpr uint32_t ResourceStateIndexBuffer = 0x2;
constexpr uint32_t ResourceStateRenderTarget = 0x4;
constexpr uint32_t ResourceStateUnorderedAccess = 0x8;
constexpr uint32_t ResourceStateDepthWrite = 0x10;
constexpr uint32_t ResourceStateDepthRead = 0x20;
constexpr uint32_t ResourceStateNonPixelShaderResource = 0x40;
constexpr uint32_t ResourceStatePixelShaderResource = 0x80;
constexpr uint32_t ResourceStateCopySource = 0x800;
constexpr uint32_t ResourceStateResolveDest = 0x1000;
constexpr uint32_t ResourceStateResolveSource = 0x2000;
constexpr uint32_t BarrierAllSubresources = 0xFFFFFFFF;

// Copies between buffers and textures: a buffer image's rows and start are aligned.
constexpr uint32_t TextureDataPitchAlignment = 256;
constexpr uint32_t TextureDataPlacementAlignment = 512;
constexpr uint32_t ResolveModeAverage = 3;

// Ray tracing: records, flags, sizes and alignments.
constexpr uint32_t GeometryTypeTriangles = 0;
constexpr uint32_t GeometryFlagOpaque = 0x1;
constexpr uint32_t GeometryFlagNoDuplicateAnyHit = 0x2;
constexpr uint32_t InstanceFlagTriangleCullDisable = 0x1;
constexpr uint32_t BuildFlagPreferFastTrace = 0x4;
constexpr uint32_t BuildFlagPreferFastBuild = 0x8;
constexpr uint32_t AccelerationStructureTopLevel = 0;
constexpr uint32_t AccelerationStructureBottomLevel = 1;
constexpr uint32_t ElementsLayoutArray = 0;
constexpr uint32_t AccelerationStructureByteAlignment = 256;
constexpr uint32_t ShaderIdentifierSize = 32;
constexpr uint32_t ShaderTableByteAlignment = 64;
constexpr uint32_t InstanceDescsByteAlignment = 16;
constexpr uint32_t StateObjectFlagAllowAdditions = 0x4;

// DXGI formats that the backend names itself.
constexpr uint32_t FormatUnknown = 0;
constexpr uint32_t FormatR32Typeless = 39;
constexpr uint32_t FormatD32Float = 40;
constexpr uint32_t FormatR32Float = 41;
// The answer for a render-interface format code that has no DXGI format.
constexpr uint32_t FormatInvalid = 0xFFFFFFFF;

// The DXGI format of every render-interface format code, indexed by the code.
constexpr std::array<uint32_t, 74> Formats = {
    0,                      // UNKNOWN
    1, 2, 3, 4,             // R32G32B32A32 TYPELESS, FLOAT, UINT, SINT
    5, 6, 7, 8,             // R32G32B32 TYPELESS, FLOAT, UINT, SINT
    9, 10, 11, 12, 13, 14,  // R16G16B16A16 TYPELESS, FLOAT, UNORM, UINT, SNORM, SINT
    15, 16, 17, 18,         // R32G32 TYPELESS, FLOAT, UINT, SINT
    27, 28, 30, 31, 32,     // R8G8B8A8 TYPELESS, UNORM, UINT, SNORM, SINT
    87,                     // B8G8R8A8_UNORM
    33, 34, 35, 36, 37, 38, // R16G16 TYPELESS, FLOAT, UNORM, UINT, SNORM, SINT
    39, 40, 41, 42, 43,     // R32_TYPELESS, D32_FLOAT, R32_FLOAT, R32_UINT, R32_SINT
    48, 49, 50, 51, 52,     // R8G8 TYPELESS, UNORM, UINT, SNORM, SINT
    53, 54, 55, 56, 57, 58, 59, // R16_TYPELESS, R16_FLOAT, D16_UNORM, R16 UNORM, UINT, SNORM, SINT
    60, 61, 62, 63, 64,     // R8 TYPELESS, UNORM, UINT, SNORM, SINT
    70, 71, 72,             // BC1 TYPELESS, UNORM, UNORM_SRGB
    73, 74, 75,             // BC2
    76, 77, 78,             // BC3
    79, 80, 81,             // BC4 TYPELESS, UNORM, SNORM
    82, 83, 84,             // BC5 TYPELESS, UNORM, SNORM
    94, 95, 96,             // BC6H TYPELESS, UF16, SF16
    97, 98, 99,             // BC7 TYPELESS, UNORM, UNORM_SRGB
};

// The DXGI format of a render-interface format; FormatInvalid for codes past the table.
constexpr uint32_t format(RenderFormat renderFormat) {
    const auto code = static_cast<uint32_t>(renderFormat);
    return code < Formats.size() ? Formats[code] : FormatInvalid;
}

} // namespace Vesmer::D3D12Codes

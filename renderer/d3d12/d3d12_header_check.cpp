// The portable logic's D3D12 numbers, checked against the platform's headers at compile time:
// nothing here runs.
#include "d3d12/d3d12_native.h"
#include "d3d12/portable/d3d12_codes.h"
#include "d3d12/portable/d3d12_raytracing_maths.h"
#include "d3d12/portable/d3d12_recording.h"

#include <climits>
#include <cstddef>
#include <iterator>

namespace Vesmer::D3D12Codes {
namespace {

// Brings plain enums, scoped enums and HRESULT values to one unsigned 32-bit type so they can be
// compared with the portable constants. E_INVALIDARG, negative as an HRESULT, becomes 0x80070057.
// A scoped enum has no implicit conversion to an integer, so the cast is also what lets such enums
// be compared here.
template <typename T>
constexpr uint32_t code(T value) {
    return static_cast<uint32_t>(value);
}

// Each assertion ties a constant to a header name, so a wrong number stops the build here rather
// than reaching a D3D12 call after a cast. A constant added to the portable code needs its own
// line to be covered.
static_assert(ResultInvalidArg == code(E_INVALIDARG));
static_assert(AdapterFlagRemote == code(DXGI_ADAPTER_FLAG_REMOTE));
static_assert(AdapterFlagSoftware == code(DXGI_ADAPTER_FLAG_SOFTWARE));
static_assert(FeatureLevel11_0 == code(D3D_FEATURE_LEVEL_11_0));
static_assert(ShaderModel6_0 == code(D3D_SHADER_MODEL_6_0));
static_assert(RaytracingTier1_0 == code(D3D12_RAYTRACING_TIER_1_0));
static_assert(RaytracingTier1_1 == code(D3D12_RAYTRACING_TIER_1_1));

static_assert(HeapTypeDefault == code(D3D12_HEAP_TYPE_DEFAULT));
static_assert(HeapTypeUpload == code(D3D12_HEAP_TYPE_UPLOAD));
static_assert(HeapTypeReadback == code(D3D12_HEAP_TYPE_READBACK));
static_assert(ResourceStateCommon == code(D3D12_RESOURCE_STATE_COMMON));
static_assert(ResourceStateCopyDest == code(D3D12_RESOURCE_STATE_COPY_DEST));
// Generic read is a union of read states: 0x1, 0x2, 0x40, 0x80, 0x200 and 0x800 add up to 0xAC3.
// It is the state D3D12 demands of resources in an upload heap, as copy destination is for a
// readback heap.
static_assert(ResourceStateGenericRead == code(D3D12_RESOURCE_STATE_GENERIC_READ));
static_assert(ResourceStateRaytracingAccelerationStructure ==
    code(D3D12_RESOURCE_STATE_RAYTRACING_ACCELERATION_STRUCTURE));
static_assert(ResourceFlagNone == code(D3D12_RESOURCE_FLAG_NONE));
static_assert(ResourceFlagAllowRenderTarget == code(D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET));
static_assert(ResourceFlagAllowDepthStencil == code(D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL));
static_assert(ResourceFlagAllowUnorderedAccess == code(D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS));
static_assert(ResourceDimensionUnknown == code(D3D12_RESOURCE_DIMENSION_UNKNOWN));
static_assert(ResourceDimensionBuffer == code(D3D12_RESOURCE_DIMENSION_BUFFER));
static_assert(ResourceDimensionTexture1D == code(D3D12_RESOURCE_DIMENSION_TEXTURE1D));
static_assert(ResourceDimensionTexture2D == code(D3D12_RESOURCE_DIMENSION_TEXTURE2D));
static_assert(ResourceDimensionTexture3D == code(D3D12_RESOURCE_DIMENSION_TEXTURE3D));
static_assert(TextureLayoutUnknown == code(D3D12_TEXTURE_LAYOUT_UNKNOWN));
static_assert(TextureLayoutRowMajor == code(D3D12_TEXTURE_LAYOUT_ROW_MAJOR));

// The view kinds number their dimensions separately. A plain 2D texture is 4 for render target,
// shader resource and unordered access views but 3 for depth views, so a constant of one family
// must not be cast to another's type.
static_assert(RtvDimensionUnknown == code(D3D12_RTV_DIMENSION_UNKNOWN));
static_assert(RtvDimensionTexture1D == code(D3D12_RTV_DIMENSION_TEXTURE1D));
static_assert(RtvDimensionTexture2D == code(D3D12_RTV_DIMENSION_TEXTURE2D));
static_assert(RtvDimensionTexture2DMS == code(D3D12_RTV_DIMENSION_TEXTURE2DMS));
static_assert(RtvDimensionTexture3D == code(D3D12_RTV_DIMENSION_TEXTURE3D));
static_assert(DsvDimensionUnknown == code(D3D12_DSV_DIMENSION_UNKNOWN));
static_assert(DsvDimensionTexture1D == code(D3D12_DSV_DIMENSION_TEXTURE1D));
static_assert(DsvDimensionTexture2D == code(D3D12_DSV_DIMENSION_TEXTURE2D));
static_assert(DsvDimensionTexture2DMS == code(D3D12_DSV_DIMENSION_TEXTURE2DMS));
static_assert(DsvFlagReadOnlyDepth == code(D3D12_DSV_FLAG_READ_ONLY_DEPTH));
static_assert(SrvDimensionUnknown == code(D3D12_SRV_DIMENSION_UNKNOWN));
static_assert(SrvDimensionBuffer == code(D3D12_SRV_DIMENSION_BUFFER));
static_assert(SrvDimensionTexture1D == code(D3D12_SRV_DIMENSION_TEXTURE1D));
static_assert(SrvDimensionTexture2D == code(D3D12_SRV_DIMENSION_TEXTURE2D));
static_assert(SrvDimensionTexture2DMS == code(D3D12_SRV_DIMENSION_TEXTURE2DMS));
static_assert(SrvDimensionTexture3D == code(D3D12_SRV_DIMENSION_TEXTURE3D));
static_assert(SrvDimensionRaytracingAccelerationStructure ==
    code(D3D12_SRV_DIMENSION_RAYTRACING_ACCELERATION_STRUCTURE));
static_assert(UavDimensionUnknown == code(D3D12_UAV_DIMENSION_UNKNOWN));
static_assert(UavDimensionBuffer == code(D3D12_UAV_DIMENSION_BUFFER));
static_assert(UavDimensionTexture1D == code(D3D12_UAV_DIMENSION_TEXTURE1D));
static_assert(UavDimensionTexture2D == code(D3D12_UAV_DIMENSION_TEXTURE2D));
static_assert(UavDimensionTexture3D == code(D3D12_UAV_DIMENSION_TEXTURE3D));
// One portable constant serves both shader resource and unordered access buffer views, which holds
// as long as the headers give both raw flags the same value; hence two checks on it.
static_assert(BufferViewFlagRaw == code(D3D12_BUFFER_SRV_FLAG_RAW));
static_assert(BufferViewFlagRaw == code(D3D12_BUFFER_UAV_FLAG_RAW));

// The always-set bit and the default mapping are macros of plain integers, so they are compared
// without code(). The default packs the source components 0, 1, 2 and 3 at three bits each and
// adds the set bit: 0 + 8 + 128 + 1536 + 4096 = 5768.
static_assert(ComponentMappingAlwaysSetBit == D3D12_SHADER_COMPONENT_MAPPING_ALWAYS_SET_BIT_AVOIDING_ZEROMEM_MISTAKES);
static_assert(ComponentMappingForceZero == code(D3D12_SHADER_COMPONENT_MAPPING_FORCE_VALUE_0));
static_assert(ComponentMappingForceOne == code(D3D12_SHADER_COMPONENT_MAPPING_FORCE_VALUE_1));
static_assert(ComponentMappingDefault == D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING);

static_assert(DescriptorHeapTypeViews == code(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV));
static_assert(DescriptorHeapTypeSampler == code(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER));
static_assert(DescriptorHeapTypeRtv == code(D3D12_DESCRIPTOR_HEAP_TYPE_RTV));
static_assert(DescriptorHeapTypeDsv == code(D3D12_DESCRIPTOR_HEAP_TYPE_DSV));
static_assert(DescriptorHeapFlagShaderVisible == code(D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE));
static_assert(CommandListTypeDirect == code(D3D12_COMMAND_LIST_TYPE_DIRECT));
static_assert(CommandListTypeCompute == code(D3D12_COMMAND_LIST_TYPE_COMPUTE));
static_assert(CommandListTypeCopy == code(D3D12_COMMAND_LIST_TYPE_COPY));

// A filter is built from bits, so beyond the single names their combinations are checked. Mip
// linear is 0x1, mag linear 0x4 and min linear 0x10, which together make 0x15, the header's fully
// linear filter.
static_assert(FilterMipLinear == code(D3D12_FILTER_MIN_MAG_POINT_MIP_LINEAR));
static_assert(FilterMagLinear == code(D3D12_FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT));
static_assert(FilterMinLinear == code(D3D12_FILTER_MIN_LINEAR_MAG_MIP_POINT));
static_assert((FilterMinLinear | FilterMagLinear | FilterMipLinear) == code(D3D12_FILTER_MIN_MAG_MIP_LINEAR));
static_assert(FilterAnisotropic == code(D3D12_FILTER_ANISOTROPIC));
// The comparison bit, 0x80, is tested in combination: anisotropic 0x55 becomes 0xD5, and min plus
// mip linear, 0x11, becomes 0x91.
static_assert((FilterAnisotropic | FilterComparison) == code(D3D12_FILTER_COMPARISON_ANISOTROPIC));
static_assert((FilterMinLinear | FilterMipLinear | FilterComparison) ==
    code(D3D12_FILTER_COMPARISON_MIN_LINEAR_MAG_POINT_MIP_LINEAR));
static_assert(AddressModeWrap == code(D3D12_TEXTURE_ADDRESS_MODE_WRAP));
static_assert(AddressModeMirrorOnce == code(D3D12_TEXTURE_ADDRESS_MODE_MIRROR_ONCE));
// Casting the renderer's own enum must give the D3D12 address mode directly: mirror is 2, clamp 3
// and border 4. Renumbering these in that enum would stop the build here.
static_assert(code(RenderTextureAddressMode::MIRROR) == code(D3D12_TEXTURE_ADDRESS_MODE_MIRROR));
static_assert(code(RenderTextureAddressMode::CLAMP) == code(D3D12_TEXTURE_ADDRESS_MODE_CLAMP));
static_assert(code(RenderTextureAddressMode::BORDER) == code(D3D12_TEXTURE_ADDRESS_MODE_BORDER));
static_assert(ComparisonNever == code(D3D12_COMPARISON_FUNC_NEVER));
static_assert(ComparisonAlways == code(D3D12_COMPARISON_FUNC_ALWAYS));
static_assert(code(RenderComparisonFunction::LESS) == code(D3D12_COMPARISON_FUNC_LESS));
static_assert(code(RenderComparisonFunction::EQUAL) == code(D3D12_COMPARISON_FUNC_EQUAL));
static_assert(code(RenderComparisonFunction::LESS_EQUAL) == code(D3D12_COMPARISON_FUNC_LESS_EQUAL));
static_assert(code(RenderComparisonFunction::GREATER) == code(D3D12_COMPARISON_FUNC_GREATER));
static_assert(code(RenderComparisonFunction::NOT_EQUAL) == code(D3D12_COMPARISON_FUNC_NOT_EQUAL));
static_assert(code(RenderComparisonFunction::GREATER_EQUAL) == code(D3D12_COMPARISON_FUNC_GREATER_EQUAL));

static_assert(RootParameterDescriptorTable == code(D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE));
static_assert(RootParameterConstants == code(D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS));
static_assert(DescriptorRangeSrv == code(D3D12_DESCRIPTOR_RANGE_TYPE_SRV));
static_assert(DescriptorRangeUav == code(D3D12_DESCRIPTOR_RANGE_TYPE_UAV));
static_assert(DescriptorRangeCbv == code(D3D12_DESCRIPTOR_RANGE_TYPE_CBV));
static_assert(DescriptorRangeSampler == code(D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER));
static_assert(DescriptorRangeUnbounded == UINT_MAX);
// The stages are numbered, not flagged: all is 0, vertex 1, geometry 4 and pixel 5. They cannot be
// combined with a bitwise or; one parameter that both the vertex and pixel stages read uses the
// value for all.
static_assert(ShaderVisibilityAll == code(D3D12_SHADER_VISIBILITY_ALL));
static_assert(ShaderVisibilityVertex == code(D3D12_SHADER_VISIBILITY_VERTEX));
static_assert(ShaderVisibilityGeometry == code(D3D12_SHADER_VISIBILITY_GEOMETRY));
static_assert(ShaderVisibilityPixel == code(D3D12_SHADER_VISIBILITY_PIXEL));
static_assert(StaticBorderTransparentBlack == code(D3D12_STATIC_BORDER_COLOR_TRANSPARENT_BLACK));
static_assert(StaticBorderOpaqueBlack == code(D3D12_STATIC_BORDER_COLOR_OPAQUE_BLACK));
static_assert(StaticBorderOpaqueWhite == code(D3D12_STATIC_BORDER_COLOR_OPAQUE_WHITE));
static_assert(RootSignatureFlagAllowInputLayout == code(D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT));
static_assert(RootSignatureFlagLocal == code(D3D12_ROOT_SIGNATURE_FLAG_LOCAL_ROOT_SIGNATURE));

static_assert(BlendZero == code(D3D12_BLEND_ZERO));
static_assert(BlendSrcAlphaSat == code(D3D12_BLEND_SRC_ALPHA_SAT));
// D3D12 leaves 12 and 13 unused between source alpha saturate at 11 and blend factor at 14, so the
// values after the gap are each checked by name.
static_assert(BlendBlendFactor == code(D3D12_BLEND_BLEND_FACTOR));
static_assert(BlendInvBlendFactor == code(D3D12_BLEND_INV_BLEND_FACTOR));
static_assert(BlendSrc1Color == code(D3D12_BLEND_SRC1_COLOR));
static_assert(BlendInvSrc1Color == code(D3D12_BLEND_INV_SRC1_COLOR));
static_assert(BlendSrc1Alpha == code(D3D12_BLEND_SRC1_ALPHA));
static_assert(BlendInvSrc1Alpha == code(D3D12_BLEND_INV_SRC1_ALPHA));
// Three spot checks, at 2, 6 and 10, pin the run of factors from one to inverse destination
// colour: an entry added or dropped between them would shift a later one.
static_assert(code(RenderBlend::ONE) == code(D3D12_BLEND_ONE));
static_assert(code(RenderBlend::INV_SRC_ALPHA) == code(D3D12_BLEND_INV_SRC_ALPHA));
static_assert(code(RenderBlend::INV_DEST_COLOR) == code(D3D12_BLEND_INV_DEST_COLOR));
static_assert(BlendOpAdd == code(D3D12_BLEND_OP_ADD));
static_assert(BlendOpMax == code(D3D12_BLEND_OP_MAX));
static_assert(code(RenderBlendOperation::REV_SUBTRACT) == code(D3D12_BLEND_OP_REV_SUBTRACT));
static_assert(code(RenderBlendOperation::MIN) == code(D3D12_BLEND_OP_MIN));
static_assert(LogicOpClear == code(D3D12_LOGIC_OP_CLEAR));
static_assert(LogicOpOrInverted == code(D3D12_LOGIC_OP_OR_INVERTED));
// The renderer's logic operations are numbered one higher than D3D12's, so one is subtracted:
// no-op is 5 there and 4 in D3D12, xor 11 and 10. A cast without the subtraction would select the
// next operation.
static_assert(code(RenderLogicOperation::NOOP) - 1 == code(D3D12_LOGIC_OP_NOOP));
static_assert(code(RenderLogicOperation::XOR) - 1 == code(D3D12_LOGIC_OP_XOR));
static_assert(FillModeSolid == code(D3D12_FILL_MODE_SOLID));
static_assert(CullModeNone == code(D3D12_CULL_MODE_NONE));
static_assert(CullModeFront == code(D3D12_CULL_MODE_FRONT));
static_assert(CullModeBack == code(D3D12_CULL_MODE_BACK));
// Two scales describe primitives. The type here is fixed in a pipeline state and names a class,
// while the topology below is set on the command list and names the exact arrangement: triangles
// are 3 as a type, but 4 as a list and 5 as a strip.
static_assert(TopologyTypeUndefined == code(D3D12_PRIMITIVE_TOPOLOGY_TYPE_UNDEFINED));
static_assert(TopologyTypePoint == code(D3D12_PRIMITIVE_TOPOLOGY_TYPE_POINT));
static_assert(TopologyTypeLine == code(D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE));
static_assert(TopologyTypeTriangle == code(D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE));
static_assert(TopologyUndefined == code(D3D_PRIMITIVE_TOPOLOGY_UNDEFINED));
static_assert(TopologyPointList == code(D3D_PRIMITIVE_TOPOLOGY_POINTLIST));
static_assert(TopologyLineList == code(D3D_PRIMITIVE_TOPOLOGY_LINELIST));
static_assert(TopologyTriangleList == code(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST));
static_assert(TopologyTriangleStrip == code(D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP));
static_assert(InputPerVertex == code(D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA));
static_assert(InputPerInstance == code(D3D12_INPUT_CLASSIFICATION_PER_INSTANCE_DATA));
static_assert(DepthWriteMaskZero == code(D3D12_DEPTH_WRITE_MASK_ZERO));
static_assert(DepthWriteMaskAll == code(D3D12_DEPTH_WRITE_MASK_ALL));

// Each of these states is a bit of its own, so read states can be joined with a bitwise or; write
// states such as render target, unordered access and depth write must stand alone.
static_assert(ResourceStateVertexAndConstantBuffer == code(D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER));
static_assert(ResourceStateIndexBuffer == code(D3D12_RESOURCE_STATE_INDEX_BUFFER));
static_assert(ResourceStateRenderTarget == code(D3D12_RESOURCE_STATE_RENDER_TARGET));
static_assert(ResourceStateUnorderedAccess == code(D3D12_RESOURCE_STATE_UNORDERED_ACCESS));
static_assert(ResourceStateDepthWrite == code(D3D12_RESOURCE_STATE_DEPTH_WRITE));
static_assert(ResourceStateDepthRead == code(D3D12_RESOURCE_STATE_DEPTH_READ));
static_assert(ResourceStateNonPixelShaderResource == code(D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE));
static_assert(ResourceStatePixelShaderResource == code(D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE));
static_assert(ResourceStateCopySource == code(D3D12_RESOURCE_STATE_COPY_SOURCE));
static_assert(ResourceStateResolveDest == code(D3D12_RESOURCE_STATE_RESOLVE_DEST));
static_assert(ResourceStateResolveSource == code(D3D12_RESOURCE_STATE_RESOLVE_SOURCE));
// Present and common are both 0 in D3D12, so the portable constant for common also serves a back
// buffer about to be shown, and a transition between the two would change nothing.
static_assert(ResourceStateCommon == code(D3D12_RESOURCE_STATE_PRESENT));
static_assert(BarrierAllSubresources == D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES);
// Texture data in a buffer needs rows at multiples of 256 bytes and starts at multiples of 512. A
// row of 100 four-byte texels holds 400 bytes and so takes a pitch of 512.
static_assert(TextureDataPitchAlignment == D3D12_TEXTURE_DATA_PITCH_ALIGNMENT);
static_assert(TextureDataPlacementAlignment == D3D12_TEXTURE_DATA_PLACEMENT_ALIGNMENT);
static_assert(ResolveModeAverage == code(D3D12_RESOLVE_MODE_AVERAGE));

static_assert(GeometryTypeTriangles == code(D3D12_RAYTRACING_GEOMETRY_TYPE_TRIANGLES));
static_assert(GeometryFlagOpaque == code(D3D12_RAYTRACING_GEOMETRY_FLAG_OPAQUE));
static_assert(GeometryFlagNoDuplicateAnyHit == code(D3D12_RAYTRACING_GEOMETRY_FLAG_NO_DUPLICATE_ANYHIT_INVOCATION));
static_assert(InstanceFlagTriangleCullDisable == code(D3D12_RAYTRACING_INSTANCE_FLAG_TRIANGLE_CULL_DISABLE));
static_assert(BuildFlagPreferFastTrace == code(D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PREFER_FAST_TRACE));
static_assert(BuildFlagPreferFastBuild == code(D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PREFER_FAST_BUILD));
static_assert(AccelerationStructureTopLevel == code(D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL));
static_assert(AccelerationStructureBottomLevel == code(D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL));
static_assert(ElementsLayoutArray == code(D3D12_ELEMENTS_LAYOUT_ARRAY));
// Sizes and alignments that are easily mixed up: acceleration structures start at multiples of
// 256, shader tables at 64 and instance descriptions at 16, while a shader identifier is 32 bytes
// long.
static_assert(AccelerationStructureByteAlignment == D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BYTE_ALIGNMENT);
static_assert(ShaderIdentifierSize == D3D12_SHADER_IDENTIFIER_SIZE_IN_BYTES);
static_assert(ShaderTableByteAlignment == D3D12_RAYTRACING_SHADER_TABLE_BYTE_ALIGNMENT);
static_assert(InstanceDescsByteAlignment == D3D12_RAYTRACING_INSTANCE_DESCS_BYTE_ALIGNMENT);
static_assert(StateObjectFlagAllowAdditions == code(D3D12_STATE_OBJECT_FLAG_ALLOW_STATE_OBJECT_ADDITIONS));

static_assert(FormatUnknown == code(DXGI_FORMAT_UNKNOWN));
// Typeless, depth and float are neighbours at 39, 40 and 41, three readings of the same 32 bits.
// That is how a D32 depth texture can be sampled as R32 float.
static_assert(FormatR32Typeless == code(DXGI_FORMAT_R32_TYPELESS));
static_assert(FormatD32Float == code(DXGI_FORMAT_D32_FLOAT));
static_assert(FormatR32Float == code(DXGI_FORMAT_R32_FLOAT));

// Every format code against the DXGI format of its own name.
struct FormatPair {
    RenderFormat renderFormat;
    DXGI_FORMAT dxgiFormat;
};

// Pastes one name into both enums, so a pair cannot join two different formats, and a name missing
// from either enum fails to compile.
#define FH_FORMAT(name) FormatPair{RenderFormat::name, DXGI_FORMAT_##name}
constexpr FormatPair FormatPairs[] = {
    FH_FORMAT(UNKNOWN), FH_FORMAT(R32G32B32A32_TYPELESS), FH_FORMAT(R32G32B32A32_FLOAT),
    FH_FORMAT(R32G32B32A32_UINT), FH_FORMAT(R32G32B32A32_SINT), FH_FORMAT(R32G32B32_TYPELESS),
    FH_FORMAT(R32G32B32_FLOAT), FH_FORMAT(R32G32B32_UINT), FH_FORMAT(R32G32B32_SINT),
    FH_FORMAT(R16G16B16A16_TYPELESS), FH_FORMAT(R16G16B16A16_FLOAT), FH_FORMAT(R16G16B16A16_UNORM),
    FH_FORMAT(R16G16B16A16_UINT), FH_FORMAT(R16G16B16A16_SNORM), FH_FORMAT(R16G16B16A16_SINT),
    FH_FORMAT(R32G32_TYPELESS), FH_FORMAT(R32G32_FLOAT), FH_FORMAT(R32G32_UINT), FH_FORMAT(R32G32_SINT),
    FH_FORMAT(R8G8B8A8_TYPELESS), FH_FORMAT(R8G8B8A8_UNORM), FH_FORMAT(R8G8B8A8_UINT), FH_FORMAT(R8G8B8A8_SNORM),
    FH_FORMAT(R8G8B8A8_SINT), FH_FORMAT(B8G8R8A8_UNORM), FH_FORMAT(R16G16_TYPELESS), FH_FORMAT(R16G16_FLOAT),
    FH_FORMAT(R16G16_UNORM), FH_FORMAT(R16G16_UINT), FH_FORMAT(R16G16_SNORM), FH_FORMAT(R16G16_SINT),
    FH_FORMAT(R32_TYPELESS), FH_FORMAT(D32_FLOAT), FH_FORMAT(R32_FLOAT), FH_FORMAT(R32_UINT), FH_FORMAT(R32_SINT),
    FH_FORMAT(R8G8_TYPELESS), FH_FORMAT(R8G8_UNORM), FH_FORMAT(R8G8_UINT), FH_FORMAT(R8G8_SNORM),
    FH_FORMAT(R8G8_SINT), FH_FORMAT(R16_TYPELESS), FH_FORMAT(R16_FLOAT), FH_FORMAT(D16_UNORM),
    FH_FORMAT(R16_UNORM), FH_FORMAT(R16_UINT), FH_FORMAT(R16_SNORM), FH_FORMAT(R16_SINT), FH_FORMAT(R8_TYPELESS),
    FH_FORMAT(R8_UNORM), FH_FORMAT(R8_UINT), FH_FORMAT(R8_SNORM), FH_FORMAT(R8_SINT), FH_FORMAT(BC1_TYPELESS),
    FH_FORMAT(BC1_UNORM), FH_FORMAT(BC1_UNORM_SRGB), FH_FORMAT(BC2_TYPELESS), FH_FORMAT(BC2_UNORM),
    FH_FORMAT(BC2_UNORM_SRGB), FH_FORMAT(BC3_TYPELESS), FH_FORMAT(BC3_UNORM), FH_FORMAT(BC3_UNORM_SRGB),
    FH_FORMAT(BC4_TYPELESS), FH_FORMAT(BC4_UNORM), FH_FORMAT(BC4_SNORM), FH_FORMAT(BC5_TYPELESS),
    FH_FORMAT(BC5_UNORM), FH_FORMAT(BC5_SNORM), FH_FORMAT(BC6H_TYPELESS), FH_FORMAT(BC6H_UF16),
    FH_FORMAT(BC6H_SF16), FH_FORMAT(BC7_TYPELESS), FH_FORMAT(BC7_UNORM), FH_FORMAT(BC7_UNORM_SRGB),
};
#undef FH_FORMAT

// Looks up each listed format in the portable table and compares it with the header's value. It
// must stay constexpr, as must the format function it calls, or the assertion below could not be
// evaluated.
constexpr bool everyFormatMatches() {
    // Comparing sizes first catches a format added to the table but not listed above. It counts
    // entries and does not match names, so each format should be listed once.
    if (std::size(FormatPairs) != Formats.size()) {
        return false;
    }
    for (const FormatPair &pair : FormatPairs) {
        if (format(pair.renderFormat) != code(pair.dxgiFormat)) {
            return false;
        }
    }
    return true;
}
static_assert(everyFormatMatches(), "the DXGI format table disagrees with the DXGI headers");

} // namespace
} // namespace Vesmer::D3D12Codes

// The portable ray-tracing records are byte for byte the platform's.
namespace Vesmer {
namespace {

// Equal size alone would not show a swap of two fields with the same width, so the offsets are
// checked too. Equal size in turn keeps an array of records at the platform's stride.
static_assert(sizeof(D3D12GeometryRecord) == sizeof(D3D12_RAYTRACING_GEOMETRY_DESC));
static_assert(offsetof(D3D12GeometryRecord, type) == offsetof(D3D12_RAYTRACING_GEOMETRY_DESC, Type));
static_assert(offsetof(D3D12GeometryRecord, flags) == offsetof(D3D12_RAYTRACING_GEOMETRY_DESC, Flags));
// The triangles description sits in a union inside the platform structure while the portable
// record is flat, so two offsets are added. The description begins at byte 8, after type and flags
// of 4 bytes each, and the transform is its first field, giving 8 + 0.
static_assert(offsetof(D3D12GeometryRecord, transform) ==
    offsetof(D3D12_RAYTRACING_GEOMETRY_DESC, Triangles) + offsetof(D3D12_RAYTRACING_GEOMETRY_TRIANGLES_DESC, Transform3x4));
static_assert(offsetof(D3D12GeometryRecord, indexFormat) ==
    offsetof(D3D12_RAYTRACING_GEOMETRY_DESC, Triangles) + offsetof(D3D12_RAYTRACING_GEOMETRY_TRIANGLES_DESC, IndexFormat));
static_assert(offsetof(D3D12GeometryRecord, vertexFormat) ==
    offsetof(D3D12_RAYTRACING_GEOMETRY_DESC, Triangles) + offsetof(D3D12_RAYTRACING_GEOMETRY_TRIANGLES_DESC, VertexFormat));
static_assert(offsetof(D3D12GeometryRecord, indexCount) ==
    offsetof(D3D12_RAYTRACING_GEOMETRY_DESC, Triangles) + offsetof(D3D12_RAYTRACING_GEOMETRY_TRIANGLES_DESC, IndexCount));
static_assert(offsetof(D3D12GeometryRecord, vertexCount) ==
    offsetof(D3D12_RAYTRACING_GEOMETRY_DESC, Triangles) + offsetof(D3D12_RAYTRACING_GEOMETRY_TRIANGLES_DESC, VertexCount));
static_assert(offsetof(D3D12GeometryRecord, indexBuffer) ==
    offsetof(D3D12_RAYTRACING_GEOMETRY_DESC, Triangles) + offsetof(D3D12_RAYTRACING_GEOMETRY_TRIANGLES_DESC, IndexBuffer));
static_assert(offsetof(D3D12GeometryRecord, vertexBufferStart) ==
    offsetof(D3D12_RAYTRACING_GEOMETRY_DESC, Triangles) + offsetof(D3D12_RAYTRACING_GEOMETRY_TRIANGLES_DESC, VertexBuffer));
// Three levels deep: 8 for the triangles, 32 for the vertex buffer within them and 8 for the
// stride after the start address put this field at byte 48 of 56.
static_assert(offsetof(D3D12GeometryRecord, vertexBufferStride) ==
    offsetof(D3D12_RAYTRACING_GEOMETRY_DESC, Triangles) + offsetof(D3D12_RAYTRACING_GEOMETRY_TRIANGLES_DESC, VertexBuffer) +
        offsetof(D3D12_GPU_VIRTUAL_ADDRESS_AND_STRIDE, StrideInBytes));
// The id/mask and contribution/flags words are bit fields: their words sit between these two.
static_assert(sizeof(D3D12InstanceRecord) == sizeof(D3D12_RAYTRACING_INSTANCE_DESC));
// offsetof cannot be taken of a bit field, so the fields on either side are checked: the transform
// fills bytes 0 to 47, the two words 48 to 55, and the address begins at 56, for 64 bytes in all.
static_assert(offsetof(D3D12InstanceRecord, transform) == offsetof(D3D12_RAYTRACING_INSTANCE_DESC, Transform));
static_assert(offsetof(D3D12InstanceRecord, accelerationStructure) ==
    offsetof(D3D12_RAYTRACING_INSTANCE_DESC, AccelerationStructure));
// The platform packs x and y as two 4-bit fields in a single byte, so there are no offsets to
// compare and just the size is checked.
static_assert(sizeof(D3D12SamplePosition) == sizeof(D3D12_SAMPLE_POSITION));

} // namespace
} // namespace Vesmer

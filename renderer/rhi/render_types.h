// Records that cross the render interface: descriptions of objects to create, arguments of
// recorded commands and the capability records of an interface and a device. Arrays are a
// pointer and a u32 count; object pointers inside records are not owned.
#pragma once

#include "rhi/render_enums.h"
#include "rhi/render_fwd.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Vesmer {

// The native window a swap chain presents to, as the window glue reports it: on this
// platform the X11 display connection and window id. An empty window has window id 0.
struct RenderWindow {
    void *display = nullptr;
    // The X11 window id; on Windows the window's HWND (and `display` is unused).
    uint64_t window = 0;

    bool isEmpty() const { return window == 0; }
};

// --- Interface and device ---------------------------------------------------------------

struct RenderInterfaceCapabilities {
    RenderShaderFormat shaderFormat = RenderShaderFormat::UNKNOWN;
};

struct RenderDeviceCapabilities {
    bool raytracing = false;
    bool raytracingStateUpdate = false;
    bool sampleLocations = false;
    bool descriptorIndexing = false;
    bool scalarBlockLayout = false;
    bool presentWait = false;
    bool displayTiming = false;
    uint64_t maxTextureSize = 0;
    bool preferHDR = false;
};

struct RenderDeviceDescription {
    std::string name = "Unknown";
    uint32_t vendorId = 0;
    uint64_t driverVersion = 0;
    uint64_t dedicatedVideoMemory = 0;
    // The device renders on the CPU: what it reports as video memory is the machine's own.
    bool systemMemory = false;
};

// The rule both backends use for RenderDeviceCapabilities::preferHDR: more than 512 MiB of
// dedicated video memory.
constexpr uint64_t RenderPreferHDRMemoryThreshold = 0x20000000;
constexpr bool renderPreferHDR(uint64_t dedicatedVideoMemory) {
    return dedicatedVideoMemory > RenderPreferHDRMemoryThreshold;
}

// --- Small value records ----------------------------------------------------------------

struct RenderRange {
    uint64_t begin = 0;
    uint64_t end = 0;
};

struct RenderColor {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;
};

// Right and bottom are exclusive.
struct RenderRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct RenderBox {
    int32_t left = 0;
    int32_t top = 0;
    int32_t front = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t back = 0;
};

struct RenderViewport {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float minDepth = 0.0f;
    float maxDepth = 1.0f;
};

// A colour value for colour formats, a depth value for depth formats.
struct RenderClearValue {
    RenderFormat format = RenderFormat::UNKNOWN;
    RenderColor color;
    float depth = 1.0f;

    static RenderClearValue Color(RenderColor color, RenderFormat format) {
        RenderClearValue value;
        value.format = format;
        value.color = color;
        return value;
    }

    static RenderClearValue Depth(float depth, RenderFormat format) {
        RenderClearValue value;
        value.format = format;
        value.depth = depth;
        return value;
    }
};

// All IDENTITY (zero) is the identity mapping.
struct RenderComponentMapping {
    RenderSwizzle r = RenderSwizzle::IDENTITY;
    RenderSwizzle g = RenderSwizzle::IDENTITY;
    RenderSwizzle b = RenderSwizzle::IDENTITY;
    RenderSwizzle a = RenderSwizzle::IDENTITY;
};

// --- Resources ----------------------------------------------------------------------------

struct RenderBufferDesc {
    uint64_t size = 0;
    RenderHeapType heapType = RenderHeapType::DEFAULT;
    RenderBufferFlags flags = RenderBufferFlag::NONE;
    bool committed = false;

    static RenderBufferDesc DefaultBuffer(uint64_t size, RenderBufferFlags flags = RenderBufferFlag::NONE) {
        return {size, RenderHeapType::DEFAULT, flags, false};
    }
    static RenderBufferDesc UploadBuffer(uint64_t size, RenderBufferFlags flags = RenderBufferFlag::NONE) {
        return {size, RenderHeapType::UPLOAD, flags, false};
    }
    static RenderBufferDesc ReadbackBuffer(uint64_t size, RenderBufferFlags flags = RenderBufferFlag::NONE) {
        return {size, RenderHeapType::READBACK, flags, false};
    }
};

// A position inside a buffer. No buffer stands for "none" (address 0).
struct RenderBufferReference {
    const RenderBuffer *ref = nullptr;
    uint64_t offset = 0;

    RenderBufferReference() = default;
    RenderBufferReference(const RenderBuffer *ref, uint64_t offset = 0) : ref(ref), offset(offset) {}
};

// Structured-buffer descriptors: element count = size / structureByteStride.
struct RenderBufferStructuredView {
    uint32_t structureByteStride = 0;
    uint32_t firstElement = 0;
};

struct RenderMultisamplingLocation {
    int8_t x = 0;
    int8_t y = 0;
};

// Sample count and custom sample positions, in sixteenths of a pixel from the pixel centre
// (-8 to 7). Built from the antialiasing setting and the device's sampleLocations capability,
// then copied into render-target textures and multisampled pipelines.
struct RenderMultisampling {
    static constexpr uint32_t MaxLocations = 16;

    uint32_t sampleCount = 1;
    RenderMultisamplingLocation sampleLocations[MaxLocations] = {};
    bool sampleLocationsEnabled = false;

    RenderMultisampling() = default;

    // Without custom locations the record is single-sampled whatever count was asked; with
    // them, counts above 1 enable the fixed positions (2, 4 and 8 samples have a table; other
    // counts keep zero positions).
    RenderMultisampling(uint32_t sampleCount, bool customLocationsWanted);
};

struct RenderTextureDesc {
    RenderTextureDimension dimension = RenderTextureDimension::TEXTURE_2D;
    uint32_t width = 1;
    uint32_t height = 1;
    uint16_t depth = 1;
    uint16_t mipLevels = 1;
    RenderMultisampling multisampling;
    RenderFormat format = RenderFormat::UNKNOWN;
    RenderTextureArrangement textureArrangement = RenderTextureArrangement::UNKNOWN;
    // Read only while the texture is created; the description a texture keeps has none.
    const RenderClearValue *optimizedClearValue = nullptr;
    RenderTextureFlags flags = RenderTextureFlag::NONE;
    bool committed = false;

    static RenderTextureDesc Texture2D(uint32_t width, uint32_t height, uint32_t mipLevels, RenderFormat format,
        RenderTextureFlags flags = RenderTextureFlag::NONE);
    static RenderTextureDesc ColorTarget(uint32_t width, uint32_t height, RenderFormat format,
        RenderMultisampling multisampling = {}, const RenderClearValue *clearValue = nullptr);
    static RenderTextureDesc DepthTarget(uint32_t width, uint32_t height, RenderFormat format,
        RenderMultisampling multisampling = {}, const RenderClearValue *clearValue = nullptr);
};

struct RenderTextureViewDesc {
    RenderFormat format = RenderFormat::UNKNOWN;
    RenderTextureDimension dimension = RenderTextureDimension::UNKNOWN;
    uint32_t mipLevels = 1;
    uint32_t mipSlice = 0;
    RenderComponentMapping componentMapping;

    static RenderTextureViewDesc Texture2D(RenderFormat format, uint32_t mipSlice = 0, uint32_t mipLevels = 1) {
        RenderTextureViewDesc desc;
        desc.format = format;
        desc.dimension = RenderTextureDimension::TEXTURE_2D;
        desc.mipLevels = mipLevels;
        desc.mipSlice = mipSlice;
        return desc;
    }
};

struct RenderPoolDesc {
    RenderHeapType heapType = RenderHeapType::DEFAULT;
    uint32_t minBlockCount = 0;
    uint32_t maxBlockCount = 0; // 0: no limit
    bool useLinearAlgorithm = false;
    bool allowOnlyBuffers = false;
};

struct RenderSamplerDesc {
    RenderFilter minFilter = RenderFilter::LINEAR;
    RenderFilter magFilter = RenderFilter::LINEAR;
    RenderMipmapMode mipmapMode = RenderMipmapMode::LINEAR;
    RenderTextureAddressMode addressU = RenderTextureAddressMode::WRAP;
    RenderTextureAddressMode addressV = RenderTextureAddressMode::WRAP;
    RenderTextureAddressMode addressW = RenderTextureAddressMode::WRAP;
    float mipLODBias = 0.0f;
    uint32_t maxAnisotropy = 16;
    bool anisotropyEnabled = false;
    RenderComparisonFunction comparisonFunc = RenderComparisonFunction::LESS_EQUAL;
    bool comparisonEnabled = false;
    RenderBorderColor borderColor = RenderBorderColor::OPAQUE_BLACK;
    float minLOD = 0.0f;
    float maxLOD = 1000.0f;
    RenderShaderVisibility shaderVisibility = RenderShaderVisibility::ALL;
};

struct RenderAccelerationStructureDesc {
    RenderAccelerationStructureType type = RenderAccelerationStructureType::UNKNOWN;
    RenderBufferReference buffer;
    uint64_t size = 0;
};

// --- Shaders, layouts, pipelines and descriptor sets --------------------------------------

struct RenderSpecConstant {
    uint32_t index = 0;
    uint32_t value = 0;
};

struct RenderPushConstantRange {
    uint32_t binding = 0;
    uint32_t set = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
    RenderShaderStageFlags stageFlags = RenderShaderStageFlag::NONE;
};

struct RenderDescriptorRange {
    RenderDescriptorRangeType type = RenderDescriptorRangeType::UNKNOWN;
    uint32_t count = 0;
    uint32_t binding = 0;
    // None, or `count` samplers fixed into the layout (SAMPLER ranges only).
    const RenderSampler *const *immutableSampler = nullptr;
};

// Descriptors are numbered flat across the ranges in order; a boundless last range starts
// after the fixed ranges and holds boundlessRangeSize descriptors (DescriptorIndexLayout).
struct RenderDescriptorSetDesc {
    const RenderDescriptorRange *descriptorRanges = nullptr;
    uint32_t descriptorRangesCount = 0;
    bool lastRangeIsBoundless = false;
    uint32_t boundlessRangeSize = 0;
};

struct RenderPipelineLayoutDesc {
    const RenderPushConstantRange *pushConstantRanges = nullptr;
    uint32_t pushConstantRangesCount = 0;
    const RenderDescriptorSetDesc *descriptorSetDescs = nullptr; // set number = position
    uint32_t descriptorSetDescsCount = 0;
    bool isLocal = false;
    bool allowInputLayout = false;
};

struct RenderComputePipelineDesc {
    const RenderPipelineLayout *pipelineLayout = nullptr;
    const RenderShader *computeShader = nullptr;
    const RenderSpecConstant *specConstants = nullptr;
    uint32_t specConstantsCount = 0;
};

struct RenderInputSlot {
    uint32_t index = 0;
    uint32_t stride = 0;
    RenderInputSlotClassification classification = RenderInputSlotClassification::PER_VERTEX_DATA;
};

struct RenderInputElement {
    const char *semanticName = nullptr;
    uint32_t semanticIndex = 0;
    uint32_t location = 0;
    RenderFormat format = RenderFormat::UNKNOWN;
    uint32_t slotIndex = 0;
    uint32_t alignedByteOffset = 0;
};

struct RenderBlendDesc {
    bool blendEnabled = false;
    RenderBlend srcBlend = RenderBlend::ONE;
    RenderBlend dstBlend = RenderBlend::ZERO;
    RenderBlendOperation blendOp = RenderBlendOperation::ADD;
    RenderBlend srcBlendAlpha = RenderBlend::ONE;
    RenderBlend dstBlendAlpha = RenderBlend::ZERO;
    RenderBlendOperation blendOpAlpha = RenderBlendOperation::ADD;
    uint8_t renderTargetWriteMask = 0xF; // bit 0 red to bit 3 alpha

    static RenderBlendDesc Copy() { return {}; }
    static RenderBlendDesc AlphaBlend() {
        RenderBlendDesc desc;
        desc.blendEnabled = true;
        desc.srcBlend = RenderBlend::SRC_ALPHA;
        desc.dstBlend = RenderBlend::INV_SRC_ALPHA;
        return desc;
    }
};

struct RenderGraphicsPipelineDesc {
    static constexpr uint32_t MaxRenderTargets = 8;

    const RenderPipelineLayout *pipelineLayout = nullptr;
    const RenderShader *vertexShader = nullptr;
    const RenderShader *geometryShader = nullptr;
    const RenderShader *pixelShader = nullptr;
    RenderComparisonFunction depthFunction = RenderComparisonFunction::LESS;
    RenderMultisampling multisampling;
    RenderPrimitiveTopology primitiveTopology = RenderPrimitiveTopology::TRIANGLE_LIST;
    RenderCullMode cullMode = RenderCullMode::NONE;
    RenderFormat renderTargetFormat[MaxRenderTargets] = {};
    RenderBlendDesc renderTargetBlend[MaxRenderTargets] = {};
    uint32_t renderTargetCount = 0;
    RenderLogicOperation logicOp = RenderLogicOperation::NOOP;
    RenderFormat depthTargetFormat = RenderFormat::UNKNOWN;
    const RenderInputSlot *inputSlots = nullptr;
    uint32_t inputSlotsCount = 0;
    const RenderInputElement *inputElements = nullptr;
    uint32_t inputElementsCount = 0;
    const RenderSpecConstant *specConstants = nullptr;
    uint32_t specConstantsCount = 0;
    bool depthClipEnabled = false;
    bool depthEnabled = false;
    bool depthWriteEnabled = false;
    bool logicOpEnabled = false;
    bool alphaToCoverageEnabled = false;
};

struct RenderRaytracingPipelineLibrarySymbol {
    const char *importName = nullptr;
    RenderRaytracingPipelineLibrarySymbolType type = RenderRaytracingPipelineLibrarySymbolType::UNKNOWN;
    const char *exportName = nullptr; // none: exported under importName
    const RenderSpecConstant *specConstants = nullptr;
    uint32_t specConstantsCount = 0;
};

struct RenderRaytracingPipelineLibrary {
    const RenderShader *shader = nullptr;
    const RenderRaytracingPipelineLibrarySymbol *symbols = nullptr;
    uint32_t symbolsCount = 0;
};

struct RenderRaytracingPipelineHitGroup {
    const char *hitGroupName = nullptr;
    const char *closestHitName = nullptr;
    const char *anyHitName = nullptr;
    const char *intersectionName = nullptr;
};

struct RenderRaytracingPipelineDesc {
    const RenderRaytracingPipelineLibrary *libraries = nullptr;
    uint32_t librariesCount = 0;
    const RenderRaytracingPipelineHitGroup *hitGroups = nullptr;
    uint32_t hitGroupsCount = 0;
    const RenderPipelineLayout *pipelineLayout = nullptr;
    uint32_t maxPayloadSize = 0;
    uint32_t maxAttributeSize = 0;
    uint32_t maxRecursionDepth = 1;
    bool stateUpdateEnabled = false;
};

struct RenderPipelineProgram {
    // The answer of RenderPipeline::getProgram for a name the pipeline does not know.
    static constexpr uint32_t InvalidIndex = 0xFFFFFFFF;

    uint32_t programIndex = 0;
};

// --- Command-list records -----------------------------------------------------------------

struct RenderBufferBarrier {
    RenderBuffer *buffer = nullptr;
    RenderBufferAccessBits accessBits = RenderBufferAccess::NONE;
};

struct RenderTextureBarrier {
    RenderTexture *texture = nullptr;
    RenderTextureLayout layout = RenderTextureLayout::UNKNOWN;
};

// Format R16_UINT or R32_UINT (R8_UINT on Vulkan only).
struct RenderIndexBufferView {
    RenderBufferReference buffer;
    uint32_t size = 0;
    RenderFormat format = RenderFormat::R32_UINT;
};

struct RenderVertexBufferView {
    RenderBufferReference buffer;
    uint32_t size = 0;
};

struct RenderTextureCopyFootprint {
    RenderFormat format = RenderFormat::UNKNOWN;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 1;
    uint32_t rowWidth = 0; // texels per row of the buffer image
    uint64_t offset = 0;   // bytes into the buffer
};

struct RenderTextureCopyLocation {
    const RenderTexture *texture = nullptr; // SUBRESOURCE
    const RenderBuffer *buffer = nullptr;   // PLACED_FOOTPRINT
    RenderTextureCopyType type = RenderTextureCopyType::UNKNOWN;
    RenderTextureCopyFootprint placedFootprint;
    uint32_t subresourceIndex = 0; // the mip level

    static RenderTextureCopyLocation Subresource(const RenderTexture *texture, uint32_t index = 0) {
        RenderTextureCopyLocation location;
        location.texture = texture;
        location.type = RenderTextureCopyType::SUBRESOURCE;
        location.subresourceIndex = index;
        return location;
    }

    static RenderTextureCopyLocation PlacedFootprint(const RenderBuffer *buffer, RenderFormat format, uint32_t width,
        uint32_t height, uint32_t depth, uint32_t rowWidth, uint64_t offset = 0) {
        RenderTextureCopyLocation location;
        location.buffer = buffer;
        location.type = RenderTextureCopyType::PLACED_FOOTPRINT;
        location.placedFootprint = {format, width, height, depth, rowWidth, offset};
        return location;
    }
};

struct RenderShaderBindingGroupInfo {
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t stride = 0;
    uint32_t startIndex = 0;
};

struct RenderShaderBindingGroupsInfo {
    RenderShaderBindingGroupInfo rayGen;
    RenderShaderBindingGroupInfo miss;
    RenderShaderBindingGroupInfo hitGroup;
    RenderShaderBindingGroupInfo callable;
};

struct RenderShaderBindingGroup {
    const RenderPipelineProgram *pipelinePrograms = nullptr;
    uint32_t pipelineProgramsCount = 0;
};

struct RenderShaderBindingGroups {
    RenderShaderBindingGroup rayGen;
    RenderShaderBindingGroup miss;
    RenderShaderBindingGroup hitGroup;
    RenderShaderBindingGroup callable;
};

struct RenderShaderBindingTableInfo {
    std::vector<uint8_t> tableBufferData;
    RenderShaderBindingGroupsInfo groups;
};

struct RenderBottomLevelASMesh {
    RenderBufferReference indexBuffer;
    RenderBufferReference vertexBuffer;
    RenderFormat indexFormat = RenderFormat::UNKNOWN;
    RenderFormat vertexFormat = RenderFormat::UNKNOWN;
    uint32_t indexCount = 0;
    uint32_t vertexCount = 0;
    uint32_t vertexStride = 0;
    bool isOpaque = false;
};

struct RenderTopLevelASInstance {
    RenderBufferReference bottomLevelAS;
    uint32_t instanceID = 0;                         // 24 bits used
    uint32_t instanceMask = 0;                       // 8 bits used
    uint32_t instanceContributionToHitGroupIndex = 0; // 24 bits used
    bool cullDisable = false;
    float transform[3][4] = {};                      // row-major
};

struct RenderBottomLevelASBuildInfo {
    uint32_t meshCount = 0;
    uint32_t primitiveCount = 0;
    bool preferFastBuild = false;
    bool preferFastTrace = false;
    uint64_t scratchSize = 0;
    uint64_t accelerationStructureSize = 0;
    std::vector<uint8_t> buildData; // the backend's geometry records
};

struct RenderTopLevelASBuildInfo {
    std::vector<uint8_t> instancesBufferData;
    uint32_t instanceCount = 0;
    bool preferFastBuild = false;
    bool preferFastTrace = false;
    uint64_t scratchSize = 0;
    uint64_t accelerationStructureSize = 0;
};

// --- Framebuffers -------------------------------------------------------------------------

struct RenderFramebufferDesc {
    static constexpr uint32_t MaxColorAttachments = 8;

    const RenderTexture *const *colorAttachments = nullptr;
    uint32_t colorAttachmentsCount = 0;
    const RenderTexture *depthAttachment = nullptr;
    bool depthAttachmentReadOnly = false;
};

} // namespace Vesmer

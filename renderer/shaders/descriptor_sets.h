// One class per shader resource layout. Each class describes its set once: which binding holds
// which kind of resource, how many, and which samplers are baked in. Built without a device it
// only describes (the pipeline layouts copy the description); built with one it also creates the
// set, into which users write their resources by the member indices the class records.
//
// Member indices are positions among the set's descriptors (the running sum of the range
// counts), not bindings: most ranges start at binding 1 while their index starts at 0, so always
// take the index from the member.
#pragma once

#include "rhi/render_interface.h"

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

namespace Vesmer {

class ShaderLibrary;

class DescriptorSetBase {
public:
    DescriptorSetBase() = default;
    DescriptorSetBase(const DescriptorSetBase &) = delete;
    DescriptorSetBase &operator=(const DescriptorSetBase &) = delete;

    // Starts an empty description.
    void begin();
    // Appends a range of `count` descriptors of `type` from `binding`; returns its member index.
    uint32_t addRange(RenderDescriptorRangeType type, uint32_t count, uint32_t binding);
    // Appends a range of samplers baked into the layout. The pointers are copied; the samplers
    // stay their owner's and must outlive every layout and set built from this description.
    uint32_t addImmutableSampler(uint32_t binding, const RenderSampler *const *samplers, uint32_t count);
    uint32_t addImmutableSampler(uint32_t binding, const RenderSampler *sampler);
    // Closes the description; a boundless last range holds `boundlessRangeSize` descriptors.
    void end(bool lastRangeIsBoundless = false, uint32_t boundlessRangeSize = 0);
    // Creates the set on `device`.
    void create(RenderDevice *device);

    const RenderDescriptorSetDesc &getDesc() const { return desc; }
    RenderDescriptorSet *get() const { return descriptorSet.get(); }
    // True when the set exists: built with a device that did not refuse it.
    bool isCreated() const { return descriptorSet != nullptr; }

    // A list, so that the arrays never move while ranges point into them.
    std::list<std::vector<const RenderSampler *>> samplerArrays;
    std::vector<RenderDescriptorRange> ranges;
    RenderDescriptorSetDesc desc;
    bool open = false;
    uint32_t descriptorIndex = 0;
    std::unique_ptr<RenderDescriptorSet> descriptorSet;

protected:
    // end, then create when a device was given.
    void finish(RenderDevice *device, bool lastRangeIsBoundless = false, uint32_t boundlessRangeSize = 0);
};

// --- Image passes -------------------------------------------------------------------------

class BicubicDescriptorSet : public DescriptorSetBase {
public:
    explicit BicubicDescriptorSet(const ShaderLibrary *library, RenderDevice *device = nullptr);
    uint32_t gInput;
    uint32_t gOutput;
    uint32_t gSampler;
};

class BoxFilterDescriptorSet : public DescriptorSetBase {
public:
    explicit BoxFilterDescriptorSet(RenderDevice *device = nullptr);
    uint32_t gInput;
    uint32_t gOutput;
};

class ComposeDescriptorSet : public DescriptorSetBase {
public:
    explicit ComposeDescriptorSet(const ShaderLibrary *library, RenderDevice *device = nullptr);
    uint32_t gSampler;
    uint32_t texture1; // not read by the compose shader
    uint32_t gDiffuse;
    uint32_t gDirectLight;
    uint32_t gIndirectLight;
    uint32_t gReflection;
    uint32_t gRefraction;
    uint32_t gTransparent;
};

class TextureFilterDescriptorSet : public DescriptorSetBase {
public:
    explicit TextureFilterDescriptorSet(const ShaderLibrary *library, RenderDevice *device = nullptr);
    uint32_t gInput;
    uint32_t gOutput;
    uint32_t gSampler;
};

class HistogramAverageDescriptorSet : public DescriptorSetBase {
public:
    explicit HistogramAverageDescriptorSet(RenderDevice *device = nullptr);
    uint32_t LuminanceHistogram;
    uint32_t LuminanceOutput;
};

class HistogramClearDescriptorSet : public DescriptorSetBase {
public:
    explicit HistogramClearDescriptorSet(RenderDevice *device = nullptr);
    uint32_t LuminanceHistogram;
};

class HistogramSetDescriptorSet : public DescriptorSetBase {
public:
    explicit HistogramSetDescriptorSet(RenderDevice *device = nullptr);
    uint32_t LuminanceOutput;
};

class LuminanceHistogramDescriptorSet : public DescriptorSetBase {
public:
    explicit LuminanceHistogramDescriptorSet(RenderDevice *device = nullptr);
    uint32_t HDRTexture;
    uint32_t LuminanceHistogram;
};

class TextureCopyDescriptorSet : public DescriptorSetBase {
public:
    explicit TextureCopyDescriptorSet(RenderDevice *device = nullptr);
    uint32_t gInput;
};

class VideoInterfaceDescriptorSet : public DescriptorSetBase {
public:
    // `sampler` is baked in: the borderBorder sampler of the nearest or linear set.
    explicit VideoInterfaceDescriptorSet(const RenderSampler *sampler, RenderDevice *device = nullptr);
    uint32_t gInput;
    uint32_t gSampler;
};

class PostProcessDescriptorSet : public DescriptorSetBase {
public:
    explicit PostProcessDescriptorSet(const ShaderLibrary *library, RenderDevice *device = nullptr);
    uint32_t RtParams;
    uint32_t gInput;
    uint32_t gFlow;
    uint32_t gLumaAvg;
    uint32_t gSampler;
};

// --- Framebuffer passes -------------------------------------------------------------------

class FbChangesCountDescriptorSet : public DescriptorSetBase {
public:
    explicit FbChangesCountDescriptorSet(RenderDevice *device = nullptr);
    uint32_t gOutputCount;
};

class FbChangesInputDescriptorSet : public DescriptorSetBase {
public:
    explicit FbChangesInputDescriptorSet(RenderDevice *device = nullptr);
    uint32_t gNewInput;
    uint32_t gCurInput;
    uint32_t gOutputCount;
};

class FbChangesOutputDescriptorSet : public DescriptorSetBase {
public:
    explicit FbChangesOutputDescriptorSet(RenderDevice *device = nullptr);
    uint32_t gOutputChangeColor;
    uint32_t gOutputChangeDepth;
    uint32_t gOutputChangeBoolean;
};

class FbChangesDrawDescriptorSet : public DescriptorSetBase {
public:
    explicit FbChangesDrawDescriptorSet(RenderDevice *device = nullptr);
    uint32_t gColor;
    uint32_t gDepth;
    uint32_t gBoolean;
};

class FbReinterpretDescriptorSet : public DescriptorSetBase {
public:
    explicit FbReinterpretDescriptorSet(RenderDevice *device = nullptr);
    uint32_t gInputColor;
    uint32_t gInputTLUT;
    uint32_t gOutput;
};

class FbWriteOutputDescriptorSet : public DescriptorSetBase {
public:
    explicit FbWriteOutputDescriptorSet(RenderDevice *device = nullptr);
    uint32_t gOutput;
};

class FbWriteInputDescriptorSet : public DescriptorSetBase {
public:
    explicit FbWriteInputDescriptorSet(RenderDevice *device = nullptr);
    uint32_t gInput;
};

class RenderTargetCopyDescriptorSet : public DescriptorSetBase {
public:
    explicit RenderTargetCopyDescriptorSet(RenderDevice *device = nullptr);
    uint32_t gInput;
};

class TextureDecodeDescriptorSet : public DescriptorSetBase {
public:
    explicit TextureDecodeDescriptorSet(RenderDevice *device = nullptr);
    uint32_t TMEM;
    uint32_t RGBA32;
};

// --- Vertex passes ------------------------------------------------------------------------

class RSPModifyDescriptorSet : public DescriptorSetBase {
public:
    explicit RSPModifyDescriptorSet(RenderDevice *device = nullptr);
    uint32_t srcModifyPos;
    uint32_t screenPos;
};

class RSPProcessDescriptorSet : public DescriptorSetBase {
public:
    explicit RSPProcessDescriptorSet(RenderDevice *device = nullptr);
    uint32_t srcPos;
    uint32_t srcVel;
    uint32_t srcTc;
    uint32_t srcCol;
    uint32_t srcNorm;
    uint32_t srcViewProjIndices;
    uint32_t srcWorldIndices;
    uint32_t srcFogIndices;
    uint32_t srcLightIndices;
    uint32_t srcLightCounts;
    uint32_t srcLookAtIndices;
    uint32_t rspViewportVector;
    uint32_t rspFogVector;
    uint32_t rspLightVector;
    uint32_t rspLookAtVector;
    uint32_t viewProjTransforms;
    uint32_t worldTransforms;
    uint32_t dstPos;
    uint32_t dstTc;
    uint32_t dstCol;
};

class RSPSmoothNormalDescriptorSet : public DescriptorSetBase {
public:
    explicit RSPSmoothNormalDescriptorSet(RenderDevice *device = nullptr);
    uint32_t srcWorldPos;
    uint32_t srcCol;
    uint32_t srcFaceIndices;
    uint32_t dstWorldNorm;
};

class RSPWorldDescriptorSet : public DescriptorSetBase {
public:
    explicit RSPWorldDescriptorSet(RenderDevice *device = nullptr);
    uint32_t srcPos;
    uint32_t srcVel;
    uint32_t srcNorm;
    uint32_t srcIndices;
    uint32_t worldMats;
    uint32_t invTWorldMats;
    uint32_t prevWorldMats;
    uint32_t dstPos;
    uint32_t dstNorm;
    uint32_t dstVel;
};

class RSPVertexTestZDescriptorSet : public DescriptorSetBase {
public:
    explicit RSPVertexTestZDescriptorSet(RenderDevice *device = nullptr);
    uint32_t screenPos;
    uint32_t srcFaceIndices;
    uint32_t dstFaceIndices;
};

// --- Raster sets ----------------------------------------------------------------------------

// Set 0 of the raster pipelines and of the debug visualization. Without ray tracing the
// acceleration structure's range is left out, so every later index is one lower.
class FramebufferRendererDescriptorSet : public DescriptorSetBase {
public:
    FramebufferRendererDescriptorSet(const ShaderLibrary *library, bool raytracing, RenderDevice *device = nullptr);
    uint32_t FrParams;
    uint32_t instanceRDPParams;
    uint32_t RDPTiles;
    uint32_t GPUTiles;
    uint32_t instanceRenderIndices;
    uint32_t DynamicRenderParams;
    uint32_t gLinearWrapWrapSampler;
    uint32_t gLinearWrapMirrorSampler;
    uint32_t gLinearWrapClampSampler;
    uint32_t gLinearMirrorWrapSampler;
    uint32_t gLinearMirrorMirrorSampler;
    uint32_t gLinearMirrorClampSampler;
    uint32_t gLinearClampWrapSampler;
    uint32_t gLinearClampMirrorSampler;
    uint32_t gLinearClampClampSampler;
    uint32_t gNearestWrapWrapSampler;
    uint32_t gNearestWrapMirrorSampler;
    uint32_t gNearestWrapClampSampler;
    uint32_t gNearestMirrorWrapSampler;
    uint32_t gNearestMirrorMirrorSampler;
    uint32_t gNearestMirrorClampSampler;
    uint32_t gNearestClampWrapSampler;
    uint32_t gNearestClampMirrorSampler;
    uint32_t gNearestClampClampSampler;
    uint32_t RtParams;
    uint32_t accelerationStructure = 0; // 0 when the range is absent
    uint32_t byteAddressBuffers[14];          // bindings 27 to 40
    uint32_t readWriteFormattedBuffers[4];    // bindings 41 to 44
    uint32_t readWriteTexture45;
    uint32_t gShadingPosition;
    uint32_t gShadingNormal;
    uint32_t gShadingSpecular;
    uint32_t gDiffuse;
    uint32_t gInstanceId;
    uint32_t gDirectLightAccum;
    uint32_t gIndirectLightAccum;
    uint32_t gReflection;
    uint32_t gRefraction;
    uint32_t gTransparent;
    uint32_t gFlow;
    uint32_t gReactiveMask;
    uint32_t gLockMask;
    uint32_t readWriteTexture59;
    uint32_t gDepth;
    uint32_t readWriteTexture61;
    uint32_t readWriteTexture62;
    uint32_t readWriteTexture63;
    uint32_t readWriteTexture64;
    uint32_t gFilteredDirectLight;
    uint32_t gFilteredIndirectLight;
    uint32_t texture67;
};

// The shaders' texture arrays (gTextures, gTMEM): one range of 8192 textures of which only
// `textureCount` are allocated. Built with 0 it only describes the layout.
class TextureArrayDescriptorSet : public DescriptorSetBase {
public:
    static constexpr uint32_t ArraySize = 8192;
    explicit TextureArrayDescriptorSet(uint32_t textureCount, RenderDevice *device = nullptr);
    uint32_t textureCount;
    uint32_t textures;
};

class FramebufferDescriptorSet : public DescriptorSetBase {
public:
    explicit FramebufferDescriptorSet(RenderDevice *device = nullptr);
    uint32_t FbParams;
    uint32_t texture1;
    uint32_t gBackgroundDepth;
};

} // namespace Vesmer

/*
 * Describes the descriptor sets of the renderer's shader passes and, given a device, creates them.
 * Each constructor calls begin, adds ranges in a fixed order, stores the flat descriptor index
 * that every add returns in a member, and calls finish. Bindings and indices are separate
 * numberings: the binding is the slot the shader uses, while the index counts descriptors from 0
 * in the order they were added. Reordering the adds therefore changes the stored indices even when
 * the bindings stay the same. The finished description points into storage owned by the set
 * object, so that storage has to stay unchanged while the description is in use.
 */
#include "shaders/descriptor_sets.h"

#include "shaders/shader_library.h"

namespace Vesmer {

namespace {

using Type = RenderDescriptorRangeType;

} // namespace

// --- Base ---------------------------------------------------------------------------------

void DescriptorSetBase::begin() {
    // Clearing these vectors invalidates the pointers an earlier end stored in desc, which is why
    // desc is reset along with them. descriptorSet is left alone, so a set created earlier stays
    // until create assigns a new one.
    ranges.clear();
    samplerArrays.clear();
    desc = {};
    open = true;
    descriptorIndex = 0;
}

// Returns the flat index of the range's first descriptor, which is the sum of the counts added
// before it. After ranges of 1 and 1, a range of count 4 returns 2 and the next one gets 6,
// whatever their bindings are.
uint32_t DescriptorSetBase::addRange(RenderDescriptorRangeType type, uint32_t count, uint32_t binding) {
    RenderDescriptorRange range;
    range.type = type;
    range.count = count;
    range.binding = binding;
    ranges.push_back(range);
    const uint32_t index = descriptorIndex;
    descriptorIndex += count;
    return index;
}

// Immutable samplers take up flat indices just as other ranges do, so ranges added after them are
// shifted by count.
uint32_t DescriptorSetBase::addImmutableSampler(uint32_t binding, const RenderSampler *const *samplers,
    uint32_t count) {
    // The range keeps a pointer to the sampler array, so the caller's array is copied into storage
    // that lasts until the next begin. Adding more arrays later doesn't move the elements of this
    // one, since a moved vector hands over its heap block. Only the pointers are copied; the
    // samplers still belong to the caller.
    const std::vector<const RenderSampler *> &copy = samplerArrays.emplace_back(samplers, samplers + count);
    RenderDescriptorRange range;
    range.type = Type::SAMPLER;
    range.count = count;
    range.binding = binding;
    range.immutableSampler = copy.data();
    ranges.push_back(range);
    const uint32_t index = descriptorIndex;
    descriptorIndex += count;
    return index;
}

uint32_t DescriptorSetBase::addImmutableSampler(uint32_t binding, const RenderSampler *sampler) {
    // The address of the parameter is valid only during this call, which is enough because the
    // array overload copies the pointer out before it returns.
    return addImmutableSampler(binding, &sampler, 1);
}

// Has to follow the last add: ranges may reallocate as it grows, so its data pointer is taken only
// once the list is complete. A range added afterwards would be missing from the count and could
// leave descriptorRanges dangling.
void DescriptorSetBase::end(bool lastRangeIsBoundless, uint32_t boundlessRangeSize) {
    desc.descriptorRanges = ranges.empty() ? nullptr : ranges.data();
    desc.descriptorRangesCount = static_cast<uint32_t>(ranges.size());
    desc.lastRangeIsBoundless = lastRangeIsBoundless;
    desc.boundlessRangeSize = boundlessRangeSize;
    open = false;
}

// Reads desc as end left it, so end must have run first. The device pointer is used without a
// check; finish does the null test.
void DescriptorSetBase::create(RenderDevice *device) {
    descriptorSet = device->createDescriptorSet(desc);
}

// With a null device the description is still completed but no set is created. That lets the same
// constructor supply just the ranges, for example for a pipeline layout, without allocating
// descriptors.
void DescriptorSetBase::finish(RenderDevice *device, bool lastRangeIsBoundless, uint32_t boundlessRangeSize) {
    end(lastRangeIsBoundless, boundlessRangeSize);
    if (device != nullptr) {
        create(device);
    }
}

// --- Image passes -------------------------------------------------------------------------

BicubicDescriptorSet::BicubicDescriptorSet(const ShaderLibrary *library, RenderDevice *device) {
    begin();
    // Bindings start at 1 here, so the indices run one behind them: gInput is index 0 at binding 1
    // and gSampler is index 2 at binding 3.
    gInput = addRange(Type::TEXTURE, 1, 1);
    gOutput = addRange(Type::READ_WRITE_TEXTURE, 1, 2);
    gSampler = addImmutableSampler(3, library->nearestSamplers.clampClamp.get());
    finish(device);
}

BoxFilterDescriptorSet::BoxFilterDescriptorSet(RenderDevice *device) {
    begin();
    gInput = addRange(Type::TEXTURE, 1, 1);
    gOutput = addRange(Type::READ_WRITE_TEXTURE, 1, 2);
    finish(device);
}

ComposeDescriptorSet::ComposeDescriptorSet(const ShaderLibrary *library, RenderDevice *device) {
    begin();
    // The sampler is added first to match its binding 0, which makes every index in this set equal
    // to its binding.
    gSampler = addImmutableSampler(0, library->linearSamplers.clampClamp.get());
    texture1 = addRange(Type::TEXTURE, 1, 1);
    gDiffuse = addRange(Type::TEXTURE, 1, 2);
    gDirectLight = addRange(Type::TEXTURE, 1, 3);
    gIndirectLight = addRange(Type::TEXTURE, 1, 4);
    gReflection = addRange(Type::TEXTURE, 1, 5);
    gRefraction = addRange(Type::TEXTURE, 1, 6);
    gTransparent = addRange(Type::TEXTURE, 1, 7);
    finish(device);
}

TextureFilterDescriptorSet::TextureFilterDescriptorSet(const ShaderLibrary *library, RenderDevice *device) {
    begin();
    gInput = addRange(Type::TEXTURE, 1, 1);
    gOutput = addRange(Type::READ_WRITE_TEXTURE, 1, 2);
    gSampler = addImmutableSampler(3, library->nearestSamplers.clampClamp.get());
    finish(device);
}

HistogramAverageDescriptorSet::HistogramAverageDescriptorSet(RenderDevice *device) {
    begin();
    // Read-only at binding 1 here, whereas the clear and histogram-building sets bind the same
    // name for writing at bindings 0 and 2. An index or binding from one set can't be reused for
    // another.
    LuminanceHistogram = addRange(Type::BYTE_ADDRESS_BUFFER, 1, 1);
    LuminanceOutput = addRange(Type::READ_WRITE_TEXTURE, 1, 2);
    finish(device);
}

HistogramClearDescriptorSet::HistogramClearDescriptorSet(RenderDevice *device) {
    begin();
    LuminanceHistogram = addRange(Type::READ_WRITE_BYTE_ADDRESS_BUFFER, 1, 0);
    finish(device);
}

HistogramSetDescriptorSet::HistogramSetDescriptorSet(RenderDevice *device) {
    begin();
    // Binding 1, not the 2 that the averaging set uses for its output of the same name.
    LuminanceOutput = addRange(Type::READ_WRITE_TEXTURE, 1, 1);
    finish(device);
}

LuminanceHistogramDescriptorSet::LuminanceHistogramDescriptorSet(RenderDevice *device) {
    begin();
    HDRTexture = addRange(Type::TEXTURE, 1, 1);
    LuminanceHistogram = addRange(Type::READ_WRITE_BYTE_ADDRESS_BUFFER, 1, 2);
    finish(device);
}

TextureCopyDescriptorSet::TextureCopyDescriptorSet(RenderDevice *device) {
    begin();
    gInput = addRange(Type::TEXTURE, 1, 1);
    finish(device);
}

// The caller picks the sampler, unlike the sets that take a fixed one from the library. It is
// fixed into the description, so a different filter or address mode needs another set object.
VideoInterfaceDescriptorSet::VideoInterfaceDescriptorSet(const RenderSampler *sampler, RenderDevice *device) {
    begin();
    gInput = addRange(Type::TEXTURE, 1, 1);
    gSampler = addImmutableSampler(2, sampler);
    finish(device);
}

PostProcessDescriptorSet::PostProcessDescriptorSet(const ShaderLibrary *library, RenderDevice *device) {
    begin();
    // The constant buffer takes binding 0, so indices and bindings agree from 0 to 4.
    RtParams = addRange(Type::CONSTANT_BUFFER, 1, 0);
    gInput = addRange(Type::TEXTURE, 1, 1);
    gFlow = addRange(Type::TEXTURE, 1, 2);
    gLumaAvg = addRange(Type::TEXTURE, 1, 3);
    gSampler = addImmutableSampler(4, library->linearSamplers.clampClamp.get());
    finish(device);
}

// --- Framebuffer passes -------------------------------------------------------------------

FbChangesCountDescriptorSet::FbChangesCountDescriptorSet(RenderDevice *device) {
    begin();
    // The counter is alone at binding 0 here, while the input set below has its gOutputCount at
    // binding 3, index 2.
    gOutputCount = addRange(Type::READ_WRITE_STRUCTURED_BUFFER, 1, 0);
    finish(device);
}

FbChangesInputDescriptorSet::FbChangesInputDescriptorSet(RenderDevice *device) {
    begin();
    gNewInput = addRange(Type::FORMATTED_BUFFER, 1, 1);
    gCurInput = addRange(Type::FORMATTED_BUFFER, 1, 2);
    gOutputCount = addRange(Type::READ_WRITE_STRUCTURED_BUFFER, 1, 3);
    finish(device);
}

FbChangesOutputDescriptorSet::FbChangesOutputDescriptorSet(RenderDevice *device) {
    begin();
    // Three writable textures at bindings 0 to 2. The draw set below declares three read-only
    // textures at bindings 1 to 3, so the bindings differ by one although the indices are 0 to 2
    // in both.
    gOutputChangeColor = addRange(Type::READ_WRITE_TEXTURE, 1, 0);
    gOutputChangeDepth = addRange(Type::READ_WRITE_TEXTURE, 1, 1);
    gOutputChangeBoolean = addRange(Type::READ_WRITE_TEXTURE, 1, 2);
    finish(device);
}

FbChangesDrawDescriptorSet::FbChangesDrawDescriptorSet(RenderDevice *device) {
    begin();
    gColor = addRange(Type::TEXTURE, 1, 1);
    gDepth = addRange(Type::TEXTURE, 1, 2);
    gBoolean = addRange(Type::TEXTURE, 1, 3);
    finish(device);
}

FbReinterpretDescriptorSet::FbReinterpretDescriptorSet(RenderDevice *device) {
    begin();
    gInputColor = addRange(Type::TEXTURE, 1, 1);
    gInputTLUT = addRange(Type::TEXTURE, 1, 2);
    gOutput = addRange(Type::READ_WRITE_TEXTURE, 1, 3);
    finish(device);
}

FbWriteOutputDescriptorSet::FbWriteOutputDescriptorSet(RenderDevice *device) {
    begin();
    // Output and input are separate sets whose single descriptors are both index 0, but the output
    // uses binding 1 and the input binding 0.
    gOutput = addRange(Type::READ_WRITE_FORMATTED_BUFFER, 1, 1);
    finish(device);
}

FbWriteInputDescriptorSet::FbWriteInputDescriptorSet(RenderDevice *device) {
    begin();
    gInput = addRange(Type::TEXTURE, 1, 0);
    finish(device);
}

RenderTargetCopyDescriptorSet::RenderTargetCopyDescriptorSet(RenderDevice *device) {
    begin();
    gInput = addRange(Type::TEXTURE, 1, 1);
    finish(device);
}

TextureDecodeDescriptorSet::TextureDecodeDescriptorSet(RenderDevice *device) {
    begin();
    // The source is declared as a texture and not as a buffer, so what gets bound at index 0 has
    // to be a texture.
    TMEM = addRange(Type::TEXTURE, 1, 1);
    RGBA32 = addRange(Type::READ_WRITE_TEXTURE, 1, 2);
    finish(device);
}

// --- Vertex passes ------------------------------------------------------------------------

RSPModifyDescriptorSet::RSPModifyDescriptorSet(RenderDevice *device) {
    begin();
    srcModifyPos = addRange(Type::FORMATTED_BUFFER, 1, 1);
    // Writable here, but declared read-only in the Z test set, where the same name is at binding 1
    // instead of 2.
    screenPos = addRange(Type::READ_WRITE_STRUCTURED_BUFFER, 1, 2);
    finish(device);
}

RSPProcessDescriptorSet::RSPProcessDescriptorSet(RenderDevice *device) {
    begin();
    // Twenty single-descriptor ranges at bindings 1 to 20, giving indices 0 to 19. The order is
    // formatted vertex inputs (1 to 11), structured inputs (12 to 17), then writable outputs (18
    // to 20). A new range placed in the middle shifts every later index.
    srcPos = addRange(Type::FORMATTED_BUFFER, 1, 1);
    srcVel = addRange(Type::FORMATTED_BUFFER, 1, 2);
    srcTc = addRange(Type::FORMATTED_BUFFER, 1, 3);
    srcCol = addRange(Type::FORMATTED_BUFFER, 1, 4);
    srcNorm = addRange(Type::FORMATTED_BUFFER, 1, 5);
    srcViewProjIndices = addRange(Type::FORMATTED_BUFFER, 1, 6);
    srcWorldIndices = addRange(Type::FORMATTED_BUFFER, 1, 7);
    srcFogIndices = addRange(Type::FORMATTED_BUFFER, 1, 8);
    srcLightIndices = addRange(Type::FORMATTED_BUFFER, 1, 9);
    srcLightCounts = addRange(Type::FORMATTED_BUFFER, 1, 10);
    srcLookAtIndices = addRange(Type::FORMATTED_BUFFER, 1, 11);
    rspViewportVector = addRange(Type::STRUCTURED_BUFFER, 1, 12);
    rspFogVector = addRange(Type::STRUCTURED_BUFFER, 1, 13);
    rspLightVector = addRange(Type::STRUCTURED_BUFFER, 1, 14);
    rspLookAtVector = addRange(Type::STRUCTURED_BUFFER, 1, 15);
    viewProjTransforms = addRange(Type::STRUCTURED_BUFFER, 1, 16);
    worldTransforms = addRange(Type::STRUCTURED_BUFFER, 1, 17);
    dstPos = addRange(Type::READ_WRITE_STRUCTURED_BUFFER, 1, 18);
    dstTc = addRange(Type::READ_WRITE_STRUCTURED_BUFFER, 1, 19);
    dstCol = addRange(Type::READ_WRITE_STRUCTURED_BUFFER, 1, 20);
    finish(device);
}

RSPSmoothNormalDescriptorSet::RSPSmoothNormalDescriptorSet(RenderDevice *device) {
    begin();
    // The inputs are structured buffers here, even srcCol, which the vertex processing set
    // declares as a formatted buffer. The descriptor written for it has to match the type in this
    // set.
    srcWorldPos = addRange(Type::STRUCTURED_BUFFER, 1, 1);
    srcCol = addRange(Type::STRUCTURED_BUFFER, 1, 2);
    srcFaceIndices = addRange(Type::STRUCTURED_BUFFER, 1, 3);
    dstWorldNorm = addRange(Type::READ_WRITE_STRUCTURED_BUFFER, 1, 4);
    finish(device);
}

RSPWorldDescriptorSet::RSPWorldDescriptorSet(RenderDevice *device) {
    begin();
    // Same pattern as the processing set: formatted inputs, structured matrices, writable outputs,
    // each index one below its binding. srcNorm is at binding 3 here but at 5 there.
    srcPos = addRange(Type::FORMATTED_BUFFER, 1, 1);
    srcVel = addRange(Type::FORMATTED_BUFFER, 1, 2);
    srcNorm = addRange(Type::FORMATTED_BUFFER, 1, 3);
    srcIndices = addRange(Type::FORMATTED_BUFFER, 1, 4);
    worldMats = addRange(Type::STRUCTURED_BUFFER, 1, 5);
    invTWorldMats = addRange(Type::STRUCTURED_BUFFER, 1, 6);
    prevWorldMats = addRange(Type::STRUCTURED_BUFFER, 1, 7);
    dstPos = addRange(Type::READ_WRITE_STRUCTURED_BUFFER, 1, 8);
    dstNorm = addRange(Type::READ_WRITE_STRUCTURED_BUFFER, 1, 9);
    dstVel = addRange(Type::READ_WRITE_STRUCTURED_BUFFER, 1, 10);
    finish(device);
}

RSPVertexTestZDescriptorSet::RSPVertexTestZDescriptorSet(RenderDevice *device) {
    begin();
    screenPos = addRange(Type::STRUCTURED_BUFFER, 1, 1);
    // Source and destination faces are separate descriptors, the first read-only and the second
    // writable.
    srcFaceIndices = addRange(Type::STRUCTURED_BUFFER, 1, 2);
    dstFaceIndices = addRange(Type::READ_WRITE_STRUCTURED_BUFFER, 1, 3);
    finish(device);
}

// --- Raster sets ----------------------------------------------------------------------------

FramebufferRendererDescriptorSet::FramebufferRendererDescriptorSet(const ShaderLibrary *library, bool raytracing,
    RenderDevice *device) {
    begin();
    // Nothing is declared at binding 0, so these six ranges take indices 0 to 5 at bindings 1 to
    // 6.
    FrParams = addRange(Type::CONSTANT_BUFFER, 1, 1);
    instanceRDPParams = addRange(Type::STRUCTURED_BUFFER, 1, 2);
    RDPTiles = addRange(Type::STRUCTURED_BUFFER, 1, 3);
    GPUTiles = addRange(Type::STRUCTURED_BUFFER, 1, 4);
    instanceRenderIndices = addRange(Type::STRUCTURED_BUFFER, 1, 5);
    DynamicRenderParams = addRange(Type::STRUCTURED_BUFFER, 1, 6);

    // The raster shaders' sampler table: every address-mode pair but border, linear then nearest.
    const SamplerSet *sets[] = {&library->linearSamplers, &library->nearestSamplers};
    // Both rows must keep the order of the samplers array below, since entries are paired by
    // position alone. Swapping two entries in only one of the lists would store an index under the
    // wrong member name.
    uint32_t *members[2][9] = {
        {&gLinearWrapWrapSampler, &gLinearWrapMirrorSampler, &gLinearWrapClampSampler, &gLinearMirrorWrapSampler,
            &gLinearMirrorMirrorSampler, &gLinearMirrorClampSampler, &gLinearClampWrapSampler,
            &gLinearClampMirrorSampler, &gLinearClampClampSampler},
        {&gNearestWrapWrapSampler, &gNearestWrapMirrorSampler, &gNearestWrapClampSampler,
            &gNearestMirrorWrapSampler, &gNearestMirrorMirrorSampler, &gNearestMirrorClampSampler,
            &gNearestClampWrapSampler, &gNearestClampMirrorSampler, &gNearestClampClampSampler},
    };
    // The binding works out as 7 + 9 * s + i. The linear samplers fill 7 to 15 and the nearest
    // ones 16 to 24; gNearestWrapWrapSampler (s = 1, i = 0) gets binding 16 and index 15.
    uint32_t binding = 7;
    for (int s = 0; s < 2; s++) {
        const SamplerSet &set = *sets[s];
        const RenderSampler *samplers[9] = {set.wrapWrap.get(), set.wrapMirror.get(), set.wrapClamp.get(),
            set.mirrorWrap.get(), set.mirrorMirror.get(), set.mirrorClamp.get(), set.clampWrap.get(),
            set.clampMirror.get(), set.clampClamp.get()};
        for (int i = 0; i < 9; i++) {
            *members[s][i] = addImmutableSampler(binding++, samplers[i]);
        }
    }

    RtParams = addRange(Type::CONSTANT_BUFFER, 1, 25);
    // Without raytracing, binding 26 stays unused and accelerationStructure isn't assigned here.
    // Later bindings don't move but later indices do: byteAddressBuffers[0] is always at binding
    // 27, with index 26 when raytracing is on and 25 when it is off. Code should use the stored
    // members, not fixed indices.
    if (raytracing) {
        accelerationStructure = addRange(Type::ACCELERATION_STRUCTURE, 1, 26);
    }
    // Fourteen buffers cover bindings 27 to 40, and the four formatted ones after them 41 to 44,
    // so the texture list can start at 45.
    for (uint32_t i = 0; i < 14; i++) {
        byteAddressBuffers[i] = addRange(Type::BYTE_ADDRESS_BUFFER, 1, 27 + i);
    }
    for (uint32_t i = 0; i < 4; i++) {
        readWriteFormattedBuffers[i] = addRange(Type::READ_WRITE_FORMATTED_BUFFER, 1, 41 + i);
    }
    // Position in this list decides the binding, starting at 45. The 22 entries end at 66, just
    // before texture67; adding or removing one would move the later entries away from the bindings
    // in the numbered names.
    uint32_t *textures[] = {&readWriteTexture45, &gShadingPosition, &gShadingNormal, &gShadingSpecular, &gDiffuse,
        &gInstanceId, &gDirectLightAccum, &gIndirectLightAccum, &gReflection, &gRefraction, &gTransparent, &gFlow,
        &gReactiveMask, &gLockMask, &readWriteTexture59, &gDepth, &readWriteTexture61, &readWriteTexture62,
        &readWriteTexture63, &readWriteTexture64, &gFilteredDirectLight, &gFilteredIndirectLight};
    binding = 45;
    for (uint32_t *member : textures) {
        *member = addRange(Type::READ_WRITE_TEXTURE, 1, binding++);
    }
    texture67 = addRange(Type::TEXTURE, 1, 67);
    finish(device);
}

TextureArrayDescriptorSet::TextureArrayDescriptorSet(uint32_t textureCount, RenderDevice *device)
    : textureCount(textureCount) {
    begin();
    // The array is the only range, so texture n has flat index n. The range is declared with
    // ArraySize descriptors, while textureCount goes in as the boundless size, the number of
    // descriptors this set holds.
    textures = addRange(Type::TEXTURE, ArraySize, 0);
    finish(device, true, textureCount);
}

FramebufferDescriptorSet::FramebufferDescriptorSet(RenderDevice *device) {
    begin();
    // Starts at binding 0 with no gaps, so indices equal bindings.
    FbParams = addRange(Type::CONSTANT_BUFFER, 1, 0);
    texture1 = addRange(Type::TEXTURE, 1, 1);
    gBackgroundDepth = addRange(Type::TEXTURE, 1, 2);
    finish(device);
}

} // namespace Vesmer

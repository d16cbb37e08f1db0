/*
 * Builds the renderer's fixed samplers, pipeline layouts and pipelines from the embedded shader
 * blobs. One set-up function makes the samplers and the pipelines that need no sample count, the
 * other those of the group set up for a given multisampling. Both describe a layout with a shared
 * builder and hand it to a small helper, which stores the new object in the library's member. The
 * first object the device refuses prints one line and ends the set-up with false, leaving the
 * earlier ones in place. Samplers come first, because some layouts are described with pointers to
 * them.
 */
#include "shaders/shader_library.h"

#include "shaders/descriptor_sets.h"
#include "shaders/embedded_shaders.h"
#include "shaders/pipeline_layout_builder.h"
#include "shaders/shader_interfaces.h"
#include "shaders/target_formats.h"

#include <cfloat>
#include <cstdio>

namespace Vesmer {

namespace {

// Push constants are made visible to one stage: the compute shader, or the pixel shader of a
// full-screen pass, whose vertex shader gets none.
constexpr RenderShaderStageFlags ComputeStage = RenderShaderStageFlag::COMPUTE;
constexpr RenderShaderStageFlags PixelStage = RenderShaderStageFlag::PIXEL;

// What differs between the library's graphics pipelines; everything else is the full-screen
// pass's fixed state.
struct GraphicsState {
    // Has to be set for each pass; the states below either assign it or copy it from one that did.
    RenderFormat target = RenderFormat::UNKNOWN;
    // Blends over what the target holds; when false the pass overwrites it.
    bool alphaBlend = false;
    // Depth test and writes on with ALWAYS into a 32-bit float depth target.
    bool writesDepth = false;
    RenderMultisampling multisampling; // one sample
};

// Sets no vertex buffers or input elements: the full-screen passes share one vertex shader, and
// only the fields taken from the state differ between them.
RenderGraphicsPipelineDesc graphicsDesc(const RenderPipelineLayout *layout, const RenderShader *vertexShader,
    const RenderShader *pixelShader, const GraphicsState &state) {
    RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = layout;
    desc.vertexShader = vertexShader;
    desc.pixelShader = pixelShader;
    desc.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_LIST;
    // With culling off, the winding of the full-screen triangles does not matter.
    desc.cullMode = RenderCullMode::NONE;
    desc.renderTargetCount = 1;
    desc.renderTargetFormat[0] = state.target;
    // Fills the blend entry of each slot, not only of the one in use, so none is left at its
    // default.
    for (RenderBlendDesc &blend : desc.renderTargetBlend) {
        blend = RenderBlendDesc::Copy();
    }
    // Has to follow the loop above, which would put target 0 back to plain copying.
    if (state.alphaBlend) {
        desc.renderTargetBlend[0] = RenderBlendDesc::AlphaBlend();
    }
    // Not consulted while the depth test is off.
    desc.depthFunction = RenderComparisonFunction::NEVER;
    // Depth writes happen only while the depth test is enabled, so a pass that just stores depth
    // turns the test on and lets each pixel through with ALWAYS.
    if (state.writesDepth) {
        desc.depthEnabled = true;
        desc.depthWriteEnabled = true;
        desc.depthFunction = RenderComparisonFunction::ALWAYS;
        desc.depthTargetFormat = targetDepthFormat();
    }
    // Must agree with the sample count of the target the pass draws into.
    desc.multisampling = state.multisampling;
    desc.logicOpEnabled = false;
    desc.logicOp = RenderLogicOperation::NOOP;
    desc.depthClipEnabled = false;
    desc.alphaToCoverageEnabled = false;
    return desc;
}

// The filter is used for both minification and magnification. Between mip levels the blend is
// linear in either case, so even the nearest samplers mix two levels.
RenderSamplerDesc samplerDesc(RenderFilter filter, bool anisotropy, RenderTextureAddressMode addressU,
    RenderTextureAddressMode addressV) {
    RenderSamplerDesc desc;
    desc.minFilter = filter;
    desc.magFilter = filter;
    desc.mipmapMode = RenderMipmapMode::LINEAR;
    desc.addressU = addressU;
    desc.addressV = addressV;
    desc.addressW = RenderTextureAddressMode::CLAMP;
    // Shifts the choice towards the sharper level: a computed level of 1.0 is read at 0.75.
    desc.mipLODBias = -0.25f;
    // Has an effect only when anisotropy is enabled, which the linear set asks for and the nearest
    // set does not.
    desc.maxAnisotropy = 16;
    desc.anisotropyEnabled = anisotropy;
    desc.comparisonFunc = RenderComparisonFunction::LESS_EQUAL;
    desc.comparisonEnabled = false;
    // Used only where an address mode is BORDER, which here means the borderBorder samplers.
    desc.borderColor = RenderBorderColor::OPAQUE_BLACK;
    desc.minLOD = 0.0f;
    // Puts no upper limit on the level, so a texture's whole mip chain can be reached.
    desc.maxLOD = FLT_MAX;
    desc.shaderVisibility = RenderShaderVisibility::ALL;
    return desc;
}

// One layout: a push-constant block of `pushSize` bytes seen by `stage` (none when 0), then the
// given sets as set 0, 1, ...
template <typename... Sets>
void describeLayout(RenderPipelineLayoutBuilder &builder, uint32_t pushSize, RenderShaderStageFlags stage,
    const Sets &...sets) {
    // The same builder serves one layout after another, so a description has to be turned into
    // layout objects before the next call here replaces it.
    builder.begin();
    // A block of zero bytes is left out altogether. With no sets either, as for idleCompute, the
    // layout is empty.
    if (pushSize > 0) {
        builder.addPushConstant({0, 0, 0, pushSize, stage});
    }
    (builder.addDescriptorSet(sets), ...);
    builder.end();
}

// One run of a set-up function: the device, the interface's shader format, and the one line
// that names what the device refused.
class Setup {
public:
    // The shader format is read once, so the blob bytes, their size and the format named to the
    // device agree for each shader.
    Setup(RenderInterface *renderInterface, RenderDevice *device)
        : m_device(device), m_format(renderInterface->getCapabilities().shaderFormat) {}

    RenderDevice *device() const { return m_device; }
    // Tells whether the embedded blobs can be used with this interface; DXIL and SPIR-V are the
    // two formats accepted.
    bool formatHasShaders() const {
        return m_format == RenderShaderFormat::DXIL || m_format == RenderShaderFormat::SPIRV;
    }

    // Returns false in every case, so callers can write "created or fail" as one expression. The
    // two texts are joined without a space, which is why the first one ends in its own: "the
    // sampler " and "boxFilter" style names read as one sentence.
    bool fail(const char *what, const char *member) const {
        fprintf(stderr, "[vesmer] The shader library could not create %s%s.\n", what, member);
        return false;
    }

    // Shaders are temporary: they live until the pipelines made from them exist.
    std::unique_ptr<RenderShader> shader(const EmbeddedShader &blob, const char *entryPoint) const {
        return m_device->createShader(blob.data(m_format), blob.size(m_format), entryPoint, m_format);
    }

    // The member is assigned before the check, so a refusal leaves it null and any sampler it held
    // before is gone.
    bool sampler(std::unique_ptr<RenderSampler> &member, const RenderSamplerDesc &desc, const char *name) const {
        member = m_device->createSampler(desc);
        return member != nullptr || fail("the sampler ", name);
    }

    // Each call creates a separate layout object, even when the builder's description is unchanged
    // since the last call.
    bool layout(std::unique_ptr<RenderPipelineLayout> &member, const RenderPipelineLayoutBuilder &builder,
        const char *name) const {
        member = builder.create(m_device);
        return member != nullptr || fail("the pipeline layout of ", name);
    }

    // The layout from `builder`, the shader and the compute pipeline of `member`.
    bool compute(FixedPipeline &member, const char *name, const RenderPipelineLayoutBuilder &builder,
        const EmbeddedShader &blob) const {
        // The layout comes first because the pipeline description below points to it; it stays in
        // the member beside the pipeline.
        if (!layout(member.pipelineLayout, builder, name)) {
            return false;
        }
        std::unique_ptr<RenderShader> computeShader = shader(blob, "CSMain");
        if (computeShader == nullptr) {
            return fail("the compute shader of ", name);
        }
        RenderComputePipelineDesc desc;
        desc.pipelineLayout = member.pipelineLayout.get();
        desc.computeShader = computeShader.get();
        member.pipeline = m_device->createComputePipeline(desc);
        return member.pipeline != nullptr || fail("the pipeline of ", name);
    }

    // A full-screen pass drawn with `vertexShader` and the pixel shader of `blob`.
    bool graphics(std::unique_ptr<RenderPipeline> &pipeline, const char *name, const RenderPipelineLayout *pipelineLayout,
        const RenderShader *vertexShader, const EmbeddedShader &blob, const GraphicsState &state) const {
        // Only the pixel shader is made here. The vertex shader is borrowed from the caller, which
        // keeps one for all its full-screen passes.
        std::unique_ptr<RenderShader> pixelShader = shader(blob, "PSMain");
        if (pixelShader == nullptr) {
            return fail("the pixel shader of ", name);
        }
        // The layout is passed apart from the pipeline, so a pipeline can be made against another
        // member's layout, as the multisampled copies are.
        pipeline = m_device->createGraphicsPipeline(graphicsDesc(pipelineLayout, vertexShader, pixelShader.get(), state));
        return pipeline != nullptr || fail("the pipeline of ", name);
    }

    bool graphics(FixedPipeline &member, const char *name, const RenderPipelineLayoutBuilder &builder,
        const RenderShader *vertexShader, const EmbeddedShader &blob, const GraphicsState &state) const {
        // Evaluated left to right: the pipeline is tried only once the layout exists, and a
        // refused layout leaves the member's pipeline untouched.
        return layout(member.pipelineLayout, builder, name) &&
            graphics(member.pipeline, name, member.pipelineLayout.get(), vertexShader, blob, state);
    }

private:
    // Borrowed, not owned; a Setup lives only for the run of one set-up function.
    RenderDevice *m_device;
    RenderShaderFormat m_format;
};

// The names are used only for the line printed on failure, and names[i] has to belong to
// members[i] or the wrong sampler is reported.
bool createSamplerSet(const Setup &setup, SamplerSet &set, RenderFilter filter, bool anisotropy, const char *names[10]) {
    using Mode = RenderTextureAddressMode;
    struct Member {
        // A pointer to member, so one table of address modes fills both the nearest and the linear
        // set.
        std::unique_ptr<RenderSampler> SamplerSet::*sampler;
        Mode u;
        Mode v;
    };
    // All nine pairs of wrap, mirror and clamp, then border on both axes. A new pair needs a new
    // entry here, in both name lists, and in the three places that say 10.
    static const Member members[10] = {
        {&SamplerSet::wrapWrap, Mode::WRAP, Mode::WRAP},
        {&SamplerSet::wrapMirror, Mode::WRAP, Mode::MIRROR},
        {&SamplerSet::wrapClamp, Mode::WRAP, Mode::CLAMP},
        {&SamplerSet::mirrorWrap, Mode::MIRROR, Mode::WRAP},
        {&SamplerSet::mirrorMirror, Mode::MIRROR, Mode::MIRROR},
        {&SamplerSet::mirrorClamp, Mode::MIRROR, Mode::CLAMP},
        {&SamplerSet::clampWrap, Mode::CLAMP, Mode::WRAP},
        {&SamplerSet::clampMirror, Mode::CLAMP, Mode::MIRROR},
        {&SamplerSet::clampClamp, Mode::CLAMP, Mode::CLAMP},
        {&SamplerSet::borderBorder, Mode::BORDER, Mode::BORDER},
    };
    for (int i = 0; i < 10; i++) {
        const Member &member = members[i];
        // Stops at the first refusal, so the samplers after it are not attempted.
        if (!setup.sampler(set.*member.sampler, samplerDesc(filter, anisotropy, member.u, member.v), names[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

// Creates nothing on the device; the members are filled by the set-up functions. usesHDR later
// selects the colour format of the targets.
ShaderLibrary::ShaderLibrary(bool usesHDR, bool hardwareResolve) : usesHDR(usesHDR), hardwareResolve(hardwareResolve) {}

ShaderLibrary::~ShaderLibrary() = default;

// Returns false at the first refusal and does not clean up: members made before it stay filled, so
// a failed set-up leaves the library partly built.
bool ShaderLibrary::setupCommonShaders(RenderInterface *renderInterface, RenderDevice *device) {
    const Setup setup(renderInterface, device);
    // Held in a local until the end of the function, since each graphics pipeline below is made
    // with it.
    std::unique_ptr<RenderShader> fullScreen = setup.shader(EmbeddedShaders::fullScreenVertex, "VSMain");
    if (fullScreen == nullptr) {
        return setup.fail("the full-screen vertex shader", "");
    }

    // Listed in the order of the table in createSamplerSet.
    static const char *nearestNames[10] = {"nearestSamplers.wrapWrap", "nearestSamplers.wrapMirror",
        "nearestSamplers.wrapClamp", "nearestSamplers.mirrorWrap", "nearestSamplers.mirrorMirror",
        "nearestSamplers.mirrorClamp", "nearestSamplers.clampWrap", "nearestSamplers.clampMirror",
        "nearestSamplers.clampClamp", "nearestSamplers.borderBorder"};
    static const char *linearNames[10] = {"linearSamplers.wrapWrap", "linearSamplers.wrapMirror",
        "linearSamplers.wrapClamp", "linearSamplers.mirrorWrap", "linearSamplers.mirrorMirror",
        "linearSamplers.mirrorClamp", "linearSamplers.clampWrap", "linearSamplers.clampMirror",
        "linearSamplers.clampClamp", "linearSamplers.borderBorder"};
    // Both sets have to exist before the layouts below, because the video interface sets take raw
    // pointers to their border samplers.
    if (!createSamplerSet(setup, nearestSamplers, RenderFilter::NEAREST, false, nearestNames) ||
        !createSamplerSet(setup, linearSamplers, RenderFilter::LINEAR, true, linearNames)) {
        return false;
    }

    // Used by the passes that draw into the renderer's own colour targets; a pipeline's format has
    // to match the target it is used with.
    const RenderFormat colorFormat = targetColorFormat(usesHDR);
    RenderPipelineLayoutBuilder builder;

    // The push-constant size is taken from the CPU struct, here 16 bytes, so the layout and the
    // code that fills the block change together.
    describeLayout(builder, sizeof(BicubicCB), ComputeStage, BicubicDescriptorSet(this));
    if (!setup.compute(bicubicScaling, "bicubicScaling", builder, EmbeddedShaders::bicubicScaling)) {
        return false;
    }

    describeLayout(builder, sizeof(BoxFilterCB), ComputeStage, BoxFilterDescriptorSet());
    if (!setup.compute(boxFilter, "boxFilter", builder, EmbeddedShaders::boxFilter)) {
        return false;
    }

    describeLayout(builder, 0, 0, ComposeDescriptorSet(this));
    GraphicsState composeState;
    // A fixed float format, chosen whether or not the library uses HDR targets.
    composeState.target = RenderFormat::R32G32B32A32_FLOAT;
    composeState.alphaBlend = true;
    if (!setup.graphics(compose, "compose", builder, fullScreen.get(), EmbeddedShaders::compose, composeState)) {
        return false;
    }

    // No push constants and no descriptor sets: the shader is dispatched without anything bound.
    describeLayout(builder, 0, 0);
    if (!setup.compute(idleCompute, "idleCompute", builder, EmbeddedShaders::idleCompute)) {
        return false;
    }

    describeLayout(builder, 0, 0, FbChangesCountDescriptorSet());
    if (!setup.compute(fbChangesReset, "fbChangesReset", builder, EmbeddedShaders::fbChangesReset)) {
        return false;
    }

    // Input is set 0 and output is set 1. The two pipelines share this description, but each gets
    // a layout object of its own.
    describeLayout(builder, sizeof(FbCommonCB), ComputeStage, FbChangesInputDescriptorSet(),
        FbChangesOutputDescriptorSet());
    if (!setup.compute(fbChangesDecodeCompare, "fbChangesDecodeCompare", builder,
            EmbeddedShaders::fbChangesDecodeCompare) ||
        !setup.compute(fbChangesDecode, "fbChangesDecode", builder, EmbeddedShaders::fbChangesDecode)) {
        return false;
    }

    describeLayout(builder, sizeof(FbReinterpretCB), ComputeStage, FbReinterpretDescriptorSet());
    if (!setup.compute(fbReinterpret, "fbReinterpret", builder, EmbeddedShaders::fbReinterpret)) {
        return false;
    }

    // Here the output is set 0 and the input set 1, the reverse of the changes passes above, so
    // sets cannot be bound by the same habit in both.
    describeLayout(builder, sizeof(FbCommonCB), ComputeStage, FbWriteOutputDescriptorSet(), FbWriteInputDescriptorSet());
    // Colour, depth and multisampled depth are written through one interface, so the three
    // pipelines take the same sets and push constants.
    if (!setup.compute(fbWriteColor, "fbWriteColor", builder, EmbeddedShaders::fbWriteColor) ||
        !setup.compute(fbWriteDepth, "fbWriteDepth", builder, EmbeddedShaders::fbWriteDepth) ||
        !setup.compute(fbWriteDepthMS, "fbWriteDepthMS", builder, EmbeddedShaders::fbWriteDepthMS)) {
        return false;
    }

    describeLayout(builder, sizeof(TextureCB), ComputeStage, TextureFilterDescriptorSet(this));
    if (!setup.compute(textureFilter, "textureFilter", builder, EmbeddedShaders::textureFilter)) {
        return false;
    }

    describeLayout(builder, sizeof(HistogramAverageCB), ComputeStage, HistogramAverageDescriptorSet());
    if (!setup.compute(histogramAverage, "histogramAverage", builder, EmbeddedShaders::histogramAverage)) {
        return false;
    }

    // Clearing takes no parameters, so unlike the other histogram passes it has no push constants.
    describeLayout(builder, 0, 0, HistogramClearDescriptorSet());
    if (!setup.compute(histogramClear, "histogramClear", builder, EmbeddedShaders::histogramClear)) {
        return false;
    }

    describeLayout(builder, sizeof(HistogramSetCB), ComputeStage, HistogramSetDescriptorSet());
    if (!setup.compute(histogramSet, "histogramSet", builder, EmbeddedShaders::histogramSet)) {
        return false;
    }

    describeLayout(builder, sizeof(LuminanceHistogramCB), ComputeStage, LuminanceHistogramDescriptorSet());
    if (!setup.compute(luminanceHistogram, "luminanceHistogram", builder, EmbeddedShaders::luminanceHistogram)) {
        return false;
    }

    describeLayout(builder, sizeof(RSPModifyCB), ComputeStage, RSPModifyDescriptorSet());
    if (!setup.compute(rspModify, "rspModify", builder, EmbeddedShaders::rspModify)) {
        return false;
    }

    describeLayout(builder, sizeof(RSPProcessCB), ComputeStage, RSPProcessDescriptorSet());
    if (!setup.compute(rspProcess, "rspProcess", builder, EmbeddedShaders::rspProcess)) {
        return false;
    }

    describeLayout(builder, sizeof(RSPSmoothNormalCB), ComputeStage, RSPSmoothNormalDescriptorSet());
    if (!setup.compute(rspSmoothNormal, "rspSmoothNormal", builder, EmbeddedShaders::rspSmoothNormal)) {
        return false;
    }

    // RSPWorldCB has the same fields as RSPProcessCB, but the descriptor sets differ, so the two
    // passes need separate descriptions.
    describeLayout(builder, sizeof(RSPWorldCB), ComputeStage, RSPWorldDescriptorSet());
    if (!setup.compute(rspWorld, "rspWorld", builder, EmbeddedShaders::rspWorld)) {
        return false;
    }

    // The scroll and scale are made visible to the pixel stage, because this pass is drawn rather
    // than dispatched.
    describeLayout(builder, sizeof(TextureCopyCB), PixelStage, TextureCopyDescriptorSet());
    GraphicsState copyState;
    copyState.target = colorFormat;
    if (!setup.graphics(textureCopy, "textureCopy", builder, fullScreen.get(), EmbeddedShaders::textureCopy,
            copyState)) {
        return false;
    }

    describeLayout(builder, sizeof(TextureDecodeCB), ComputeStage, TextureDecodeDescriptorSet());
    if (!setup.compute(textureDecode, "textureDecode", builder, EmbeddedShaders::textureDecode)) {
        return false;
    }

    // The video interface draws into the swap chain's 8-bit BGRA images.
    GraphicsState viState;
    // Does not follow usesHDR, unlike the copy above: these passes draw to the screen's images,
    // not to the renderer's targets.
    viState.target = RenderFormat::B8G8R8A8_UNORM;
    describeLayout(builder, sizeof(VideoInterfaceCB), PixelStage,
        VideoInterfaceDescriptorSet(nearestSamplers.borderBorder.get()));
    if (!setup.graphics(videoInterfaceNearest, "videoInterfaceNearest", builder, fullScreen.get(),
            EmbeddedShaders::videoInterface, viState)) {
        return false;
    }
    // Differs from the description before it only in the sampler. Both the linear and the
    // pixel-scaling pipeline are made from it, so both use the linear border sampler.
    describeLayout(builder, sizeof(VideoInterfaceCB), PixelStage,
        VideoInterfaceDescriptorSet(linearSamplers.borderBorder.get()));
    // The last two pipelines decide the function's answer; the second is not tried when the first
    // is refused.
    return setup.graphics(videoInterfaceLinear, "videoInterfaceLinear", builder, fullScreen.get(),
               EmbeddedShaders::videoInterface, viState) &&
        setup.graphics(videoInterfacePixelScaling, "videoInterfacePixelScaling", builder, fullScreen.get(),
            EmbeddedShaders::videoInterfacePixelScaling, viState);
}

// Can run again for another sample count: each assignment then destroys the object the member
// held, so nothing may still be using it. Like the common set-up, it stops at the first refusal
// and keeps what was made.
bool ShaderLibrary::setupMultisamplingShaders(RenderInterface *renderInterface, RenderDevice *device,
    const RenderMultisampling &multisampling) {
    const Setup setup(renderInterface, device);
    std::unique_ptr<RenderShader> fullScreen = setup.shader(EmbeddedShaders::fullScreenVertex, "VSMain");
    if (fullScreen == nullptr) {
        return setup.fail("the full-screen vertex shader", "");
    }
    // Taken from the device because the descriptor set of the debug view is described differently
    // with ray tracing.
    const bool raytracing = device->getCapabilities().raytracing;

    // The shaders that read 2, 4 or 8 samples; none for another count (nor without shader bytes),
    // and then the pipelines made from them keep what they hold.
    const EmbeddedShader *depthToColorMS = nullptr;
    const EmbeddedShader *colorToDepthMS = nullptr;
    const EmbeddedShader *resolve = nullptr;
    // Without usable blobs the three pointers stay null, and the steps that depend on them are
    // skipped instead of failing.
    if (setup.formatHasShaders()) {
        // The sample count is built into these shaders, so each count has its own blob. With one
        // sample the default case applies: no multisampled copy or resolve is made, and the set-up
        // can still succeed.
        switch (multisampling.sampleCount) {
        case 2:
            depthToColorMS = &EmbeddedShaders::copyDepthToColorMS2;
            colorToDepthMS = &EmbeddedShaders::copyColorToDepthMS2;
            resolve = &EmbeddedShaders::textureResolve2;
            break;
        case 4:
            depthToColorMS = &EmbeddedShaders::copyDepthToColorMS4;
            colorToDepthMS = &EmbeddedShaders::copyColorToDepthMS4;
            resolve = &EmbeddedShaders::textureResolve4;
            break;
        case 8:
            depthToColorMS = &EmbeddedShaders::copyDepthToColorMS8;
            colorToDepthMS = &EmbeddedShaders::copyColorToDepthMS8;
            resolve = &EmbeddedShaders::textureResolve8;
            break;
        default:
            break;
        }
    }

    const RenderFormat colorFormat = targetColorFormat(usesHDR);
    // The states are built from one another: single sets the colour target, multi adds the sample
    // count, and the others add depth writes or blending to one of these. The order matters, since
    // each copy takes the fields set so far.
    GraphicsState single;
    single.target = colorFormat;
    GraphicsState multi = single;
    multi.multisampling = multisampling;
    // Keeps the colour target of multi, so a pipeline that writes depth is still described with a
    // colour target beside it.
    GraphicsState multiDepth = multi;
    multiDepth.writesDepth = true;
    GraphicsState singleDepth = single;
    singleDepth.writesDepth = true;
    // Copied from multi and not from multiDepth, so the blended passes leave depth alone.
    GraphicsState multiBlend = multi;
    multiBlend.alphaBlend = true;

    RenderPipelineLayoutBuilder builder;
    describeLayout(builder, sizeof(FbChangesDrawCommonCB), PixelStage, FbChangesDrawDescriptorSet());
    // Colour and depth changes share one interface; only the depth version turns on depth writes.
    if (!setup.graphics(fbChangesDrawColor, "fbChangesDrawColor", builder, fullScreen.get(),
            EmbeddedShaders::fbChangesDrawColor, multi) ||
        !setup.graphics(fbChangesDrawDepth, "fbChangesDrawDepth", builder, fullScreen.get(),
            EmbeddedShaders::fbChangesDrawDepth, multiDepth)) {
        return false;
    }

    // Four layout objects of one content; the multisampled copies are made against those of
    // their single-sample partners.
    describeLayout(builder, sizeof(RenderTargetCopyCB), PixelStage, RenderTargetCopyDescriptorSet());
    // All four layouts are made for any sample count, so the multisampled members have a layout
    // even when they get no pipeline.
    if (!setup.layout(copyDepthToColor.pipelineLayout, builder, "copyDepthToColor") ||
        !setup.layout(copyColorToDepth.pipelineLayout, builder, "copyColorToDepth") ||
        !setup.layout(copyDepthToColorMS.pipelineLayout, builder, "copyDepthToColorMS") ||
        !setup.layout(copyColorToDepthMS.pipelineLayout, builder, "copyColorToDepthMS")) {
        return false;
    }
    if (!setup.graphics(copyDepthToColor.pipeline, "copyDepthToColor", copyDepthToColor.pipelineLayout.get(),
            fullScreen.get(), EmbeddedShaders::copyDepthToColor, single)) {
        return false;
    }
    // A null blob skips this step without an error; a refusal by the device is still one.
    if (depthToColorMS != nullptr &&
        !setup.graphics(copyDepthToColorMS.pipeline, "copyDepthToColorMS", copyDepthToColor.pipelineLayout.get(),
            fullScreen.get(), *depthToColorMS, multi)) {
        return false;
    }
    // Stores depth through the pixel shader, hence the state with depth writes; the test set to
    // ALWAYS keeps old depth values from rejecting pixels.
    if (!setup.graphics(copyColorToDepth.pipeline, "copyColorToDepth", copyColorToDepth.pipelineLayout.get(),
            fullScreen.get(), EmbeddedShaders::copyColorToDepth, singleDepth)) {
        return false;
    }
    // With 4 samples, for example, this is copyColorToDepthMS4 drawn into 4-sample targets.
    if (colorToDepthMS != nullptr &&
        !setup.graphics(copyColorToDepthMS.pipeline, "copyColorToDepthMS", copyColorToDepth.pipelineLayout.get(),
            fullScreen.get(), *colorToDepthMS, multiDepth)) {
        return false;
    }

    // No push constants, so whatever the pass reads comes through its one descriptor set.
    describeLayout(builder, 0, 0, PostProcessDescriptorSet(this));
    if (!setup.graphics(postProcess, "postProcess", builder, fullScreen.get(), EmbeddedShaders::postProcess,
            multiBlend)) {
        return false;
    }

    // Four sets in a fixed order: the framebuffer renderer's as set 0, two texture arrays as sets
    // 1 and 2, and the framebuffer's as set 3.
    describeLayout(builder, 0, 0, FramebufferRendererDescriptorSet(this, raytracing), TextureArrayDescriptorSet(0),
        TextureArrayDescriptorSet(0), FramebufferDescriptorSet());
    if (!setup.graphics(debugVisualization, "debugVisualization", builder, fullScreen.get(),
            EmbeddedShaders::debugVisualization, multiBlend)) {
        return false;
    }

    // The framebuffer's set is set 1 here, not set 3 as in the debug view, so it has to be bound
    // at a different index.
    describeLayout(builder, sizeof(RSPVertexTestZCB), ComputeStage, RSPVertexTestZDescriptorSet(),
        FramebufferDescriptorSet());
    // Both versions are made whatever the sample count, since neither blob is chosen by it.
    if (!setup.compute(rspVertexTestZ, "rspVertexTestZ", builder, EmbeddedShaders::rspVertexTestZ) ||
        !setup.compute(rspVertexTestZMS, "rspVertexTestZMS", builder, EmbeddedShaders::rspVertexTestZMS)) {
        return false;
    }

    // Having no resolve shader counts as success, and textureResolve keeps both its layout and its
    // pipeline from before.
    if (resolve == nullptr) {
        return true;
    }
    // A multisampled texture read into a single-sample target.
    describeLayout(builder, sizeof(TextureCopyCB), PixelStage, TextureCopyDescriptorSet());
    // The samples read are fixed by the chosen shader, while the state describes the target. With
    // 4 samples, textureResolve4 reads four per pixel and writes to a one-sample target.
    return setup.graphics(textureResolve, "textureResolve", builder, fullScreen.get(), *resolve, single);
}

} // namespace Vesmer

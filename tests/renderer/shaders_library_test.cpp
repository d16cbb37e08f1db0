/*
 * Checks how ShaderLibrary builds its pipelines, layouts and samplers, using a recording interface
 * that keeps the descriptions it was given. Common set-up runs first; multisampling set-up follows
 * and may be repeated with another sample count, which replaces some pipelines and leaves others
 * in place. Further tests refuse single creation calls and check where the set-up stops and what
 * it prints. The last tests need no device: they check which blob an embedded shader hands out for
 * a format, and read the SPIR-V words for stage, entry point and group size.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

#include "shaders/embedded_shaders.h"
#include "shaders/shader_library.h"
#include "support/recording_render_interface.h"
#include "support/shader_library_members.h"
#include "support/spirv_module.h"

namespace Vesmer {
namespace shaders_library_test {

// Yields null both for a member without a pipeline and for a pipeline of another type, since
// dynamic_cast passes null through. Tests that go over several members assert on the result before
// reading from it.
const RecordingPipeline *recorded(const FixedPipeline &member) {
    return dynamic_cast<const RecordingPipeline *>(member.pipeline.get());
}

const RecordingPipelineLayout *recordedLayout(const FixedPipeline &member) {
    return dynamic_cast<const RecordingPipelineLayout *>(member.pipelineLayout.get());
}

// The blob is stored as 32-bit words but its size counts bytes, so the pointer is recast before
// the end is computed. The copy can then be compared with the bytes a pipeline recorded.
std::vector<uint8_t> spirvBytes(const EmbeddedShader &shader) {
    const auto *bytes = reinterpret_cast<const uint8_t *>(shader.spirv);
    return std::vector<uint8_t>(bytes, bytes + shader.spirvSize);
}

// Changes the sample count alone and leaves the other multisampling settings at their defaults.
RenderMultisampling samples(uint32_t count) {
    RenderMultisampling multisampling;
    multisampling.sampleCount = count;
    return multisampling;
}

// The library isn't a member, as tests choose their own flags for it. Declared inside a test body,
// it is destroyed before the fixture's device and interface.
class ShaderLibraryTest : public testing::Test {
protected:
    explicit ShaderLibraryTest(RecordingInterfaceSettings settings = {}) : renderInterface(settings) {}

    void SetUp() override {
        device = renderInterface.createDevice();
        ASSERT_NE(device, nullptr);
    }

    RecordingDevice *recordingDevice() { return static_cast<RecordingDevice *>(device.get()); }

    RecordingRenderInterface renderInterface;
    std::unique_ptr<RenderDevice> device;
};

TEST_F(ShaderLibraryTest, OneSampleLeavesTheMultisampledCopiesAndTheResolveEmpty) {
    ShaderLibrary library(false, false);
    ASSERT_TRUE(library.setupCommonShaders(&renderInterface, device.get()));
    ASSERT_TRUE(library.setupMultisamplingShaders(&renderInterface, device.get(), samples(1)));

    for (const auto &[name, member] : shaderLibraryMembers(library)) {
        SCOPED_TRACE(name);
        // Tests both directions at once: members that depend on the sample count must be empty,
        // and the remaining ones must have a pipeline after the two set-up calls.
        EXPECT_EQ(member->pipeline == nullptr, followsSampleCount(name));
        // The multisampled copies have a layout even though they have no pipeline at one sample;
        // textureResolve has neither. An existing layout therefore doesn't mean the pipeline can
        // be used.
        EXPECT_EQ(member->pipelineLayout == nullptr, name == "textureResolve");
    }
    EXPECT_EQ(renderInterface.log().misuses(), std::vector<std::string>{});
}

// Walks one library through 4, 1 and 2 samples. The three listed members are replaced for a
// multisampled count and left alone at one sample, while the draw pipelines are rebuilt in each
// call.
TEST_F(ShaderLibraryTest, MultisampledPipelinesFollowTheSampleCountAndSurviveOneSample) {
    ShaderLibrary library(false, false);
    ASSERT_TRUE(library.setupCommonShaders(&renderInterface, device.get()));
    ASSERT_TRUE(library.setupMultisamplingShaders(&renderInterface, device.get(), samples(4)));

    // A member with the shader variants it must use at two and at four samples. The variant is
    // recognised by comparing the shader bytes.
    struct Row {
        const FixedPipeline *member;
        const EmbeddedShader *two;
        const EmbeddedShader *four;
    };
    const Row rows[] = {
        {&library.copyDepthToColorMS, &EmbeddedShaders::copyDepthToColorMS2, &EmbeddedShaders::copyDepthToColorMS4},
        {&library.copyColorToDepthMS, &EmbeddedShaders::copyColorToDepthMS2, &EmbeddedShaders::copyColorToDepthMS4},
        {&library.textureResolve, &EmbeddedShaders::textureResolve2, &EmbeddedShaders::textureResolve4},
    };
    // Pipelines told apart by creation: a replaced pipeline's address may be handed out again.
    std::vector<uint64_t> fourSample;
    for (const Row &row : rows) {
        ASSERT_NE(recorded(*row.member), nullptr);
        EXPECT_EQ(recorded(*row.member)->pixelShaderBytes, spirvBytes(*row.four));
        fourSample.push_back(recordingCreation(row.member->pipeline.get()));
    }
    EXPECT_EQ(recorded(library.copyColorToDepthMS)->multisampling.sampleCount, 4u);
    EXPECT_EQ(recorded(library.textureResolve)->multisampling.sampleCount, 1u) << "it writes a single-sample target";
    EXPECT_EQ(recorded(library.fbChangesDrawColor)->multisampling.sampleCount, 4u);
    // Comes from the common set-up, so the multisampling call doesn't change its sample count.
    EXPECT_EQ(recorded(library.copyDepthToColor)->multisampling.sampleCount, 1u);

    // Taken before the next set-up call, which replaces this pipeline; its creation number
    // couldn't be read afterwards.
    const uint64_t drawColorAtFour = recordingCreation(library.fbChangesDrawColor.pipeline.get());
    ASSERT_TRUE(library.setupMultisamplingShaders(&renderInterface, device.get(), samples(1)));
    for (size_t i = 0; i < std::size(rows); i++) {
        // The old four-sample pipelines are still there after a call for one sample. A non-null
        // pipeline in these members therefore says nothing about the current sample count.
        EXPECT_EQ(recordingCreation(rows[i].member->pipeline.get()), fourSample[i]) << "kept at one sample";
    }
    EXPECT_NE(recordingCreation(library.fbChangesDrawColor.pipeline.get()), drawColorAtFour) << "replaced at every call";
    EXPECT_EQ(recorded(library.fbChangesDrawColor)->multisampling.sampleCount, 1u);

    // Going from one sample to two shows that the kept pipelines are replaced again as soon as the
    // count is above one.
    ASSERT_TRUE(library.setupMultisamplingShaders(&renderInterface, device.get(), samples(2)));
    for (size_t i = 0; i < std::size(rows); i++) {
        ASSERT_NE(recorded(*rows[i].member), nullptr);
        EXPECT_EQ(recorded(*rows[i].member)->pixelShaderBytes, spirvBytes(*rows[i].two));
    }
    EXPECT_EQ(recorded(library.copyDepthToColorMS)->multisampling.sampleCount, 2u);
    EXPECT_EQ(renderInterface.log().misuses(), std::vector<std::string>{});
}

TEST_F(ShaderLibraryTest, RenderTargetPassesFollowTheColourFormatAndTheOthersKeepTheirs) {
    for (const bool usesHDR : {false, true}) {
        SCOPED_TRACE(usesHDR ? "HDR" : "8-bit");
        ShaderLibrary library(usesHDR, false);
        ASSERT_TRUE(library.setupCommonShaders(&renderInterface, device.get()));
        // Four samples are used so that the multisampled copies and the resolve exist; at one
        // sample those rows would have no pipeline to look at.
        ASSERT_TRUE(library.setupMultisamplingShaders(&renderInterface, device.get(), samples(4)));
        const RenderFormat color = usesHDR ? RenderFormat::R16G16B16A16_UNORM : RenderFormat::R8G8B8A8_UNORM;
        // The rows using the variable change with the HDR flag; compose and the three video
        // interface pipelines name a fixed format and must keep it in both passes of the loop.
        const std::pair<const FixedPipeline *, RenderFormat> targets[] = {
            {&library.textureCopy, color},
            {&library.fbChangesDrawColor, color},
            {&library.fbChangesDrawDepth, color},
            {&library.copyDepthToColor, color},
            {&library.copyDepthToColorMS, color},
            {&library.copyColorToDepth, color},
            {&library.copyColorToDepthMS, color},
            {&library.postProcess, color},
            {&library.debugVisualization, color},
            {&library.textureResolve, color},
            {&library.compose, RenderFormat::R32G32B32A32_FLOAT},
            {&library.videoInterfaceNearest, RenderFormat::B8G8R8A8_UNORM},
            {&library.videoInterfaceLinear, RenderFormat::B8G8R8A8_UNORM},
            {&library.videoInterfacePixelScaling, RenderFormat::B8G8R8A8_UNORM},
        };
        for (const auto &[member, format] : targets) {
            ASSERT_NE(recorded(*member), nullptr);
            // Comparing with a one-element list checks the number of render targets together with
            // the format.
            EXPECT_EQ(recorded(*member)->renderTargetFormats, std::vector<RenderFormat>{format});
        }
        // The passes that write depth do so into the 32-bit float depth format.
        for (const FixedPipeline *member :
            {&library.fbChangesDrawDepth, &library.copyColorToDepth, &library.copyColorToDepthMS}) {
            EXPECT_EQ(recorded(*member)->depthTargetFormat, RenderFormat::D32_FLOAT);
        }
        // The counterpart that reads depth and writes colour declares no depth target at all.
        EXPECT_EQ(recorded(library.copyDepthToColor)->depthTargetFormat, RenderFormat::UNKNOWN);
    }
}

TEST_F(ShaderLibraryTest, EachVideoInterfaceLayoutBakesItsBorderSampler) {
    ShaderLibrary library(false, false);
    ASSERT_TRUE(library.setupCommonShaders(&renderInterface, device.get()));
    // The expected samplers are the library's own objects. Nearest filtering has its own one,
    // while the linear and the pixel scaling pipelines share the linear sampler.
    const std::pair<const FixedPipeline *, const RenderSampler *> rows[] = {
        {&library.videoInterfaceNearest, library.nearestSamplers.borderBorder.get()},
        {&library.videoInterfaceLinear, library.linearSamplers.borderBorder.get()},
        {&library.videoInterfacePixelScaling, library.linearSamplers.borderBorder.get()},
    };
    for (const auto &[member, sampler] : rows) {
        const RecordingPipelineLayout *layout = recordedLayout(*member);
        ASSERT_NE(layout, nullptr);
        ASSERT_EQ(layout->setRanges.size(), 1u);
        // Fatal, because the lines below read the second range directly. The first range is the
        // input texture; the sampler comes after it at binding 2.
        ASSERT_EQ(layout->setRanges[0].size(), 2u);
        EXPECT_EQ(layout->setRanges[0][1].binding, 2u);
        EXPECT_EQ(layout->setRanges[0][1].immutableSamplers, std::vector<const RenderSampler *>{sampler});
        ASSERT_EQ(layout->pushConstantRanges.size(), 1u);
        // The push constants are 20 bytes, visible to the pixel stage alone. Code that pushes them
        // has to agree on both the size and the stage.
        EXPECT_EQ(layout->pushConstantRanges[0].size, 20u);
        EXPECT_EQ(layout->pushConstantRanges[0].stageFlags, RenderShaderStageFlag::PIXEL);
    }
    // Compares the addresses of two owned layouts. They hold the same ranges and the same sampler,
    // yet each pipeline has an object of its own.
    EXPECT_NE(library.videoInterfaceLinear.pipelineLayout, library.videoInterfacePixelScaling.pipelineLayout);
    EXPECT_EQ(recorded(library.videoInterfacePixelScaling)->pixelShaderBytes,
        spirvBytes(EmbeddedShaders::videoInterfacePixelScaling));
    EXPECT_EQ(recorded(library.videoInterfaceNearest)->pixelShaderBytes, spirvBytes(EmbeddedShaders::videoInterface));
}

TEST_F(ShaderLibraryTest, SamplerSetsDifferOnlyInFilterAndAnisotropy) {
    ShaderLibrary library(false, false);
    ASSERT_TRUE(library.setupCommonShaders(&renderInterface, device.get()));
    using Mode = RenderTextureAddressMode;
    // Uses a pointer to member, so that one table of names and address modes can be applied to
    // both sampler sets.
    struct Row {
        std::unique_ptr<RenderSampler> SamplerSet::*member;
        Mode u;
        Mode v;
    };
    const Row rows[] = {{&SamplerSet::wrapWrap, Mode::WRAP, Mode::WRAP},
        {&SamplerSet::wrapMirror, Mode::WRAP, Mode::MIRROR}, {&SamplerSet::wrapClamp, Mode::WRAP, Mode::CLAMP},
        {&SamplerSet::mirrorWrap, Mode::MIRROR, Mode::WRAP}, {&SamplerSet::mirrorMirror, Mode::MIRROR, Mode::MIRROR},
        {&SamplerSet::mirrorClamp, Mode::MIRROR, Mode::CLAMP}, {&SamplerSet::clampWrap, Mode::CLAMP, Mode::WRAP},
        {&SamplerSet::clampMirror, Mode::CLAMP, Mode::MIRROR}, {&SamplerSet::clampClamp, Mode::CLAMP, Mode::CLAMP},
        {&SamplerSet::borderBorder, Mode::BORDER, Mode::BORDER}};
    // Runs all ten rows on each set, 20 samplers in total. Only the filter and the anisotropy flag
    // vary with the set; the address modes come from the row.
    for (const auto &[set, filter, anisotropy] :
        {std::tuple{&library.linearSamplers, RenderFilter::LINEAR, true},
            std::tuple{&library.nearestSamplers, RenderFilter::NEAREST, false}}) {
        for (const Row &row : rows) {
            const auto *sampler = dynamic_cast<const RecordingSampler *>((set->*row.member).get());
            ASSERT_NE(sampler, nullptr);
            EXPECT_EQ(sampler->desc.addressU, row.u);
            EXPECT_EQ(sampler->desc.addressV, row.v);
            // The third axis stays clamped in all rows, also in those that wrap, mirror or use the
            // border on the first two.
            EXPECT_EQ(sampler->desc.addressW, Mode::CLAMP);
            EXPECT_EQ(sampler->desc.minFilter, filter);
            EXPECT_EQ(sampler->desc.magFilter, filter);
            EXPECT_EQ(sampler->desc.anisotropyEnabled, anisotropy);
            EXPECT_EQ(sampler->desc.mipmapMode, RenderMipmapMode::LINEAR);
            // An exact comparison works here, as -0.25 has an exact binary representation.
            EXPECT_EQ(sampler->desc.mipLODBias, -0.25f);
            // The largest float as upper limit means that the sampler puts no cap on the mip
            // level.
            EXPECT_EQ(sampler->desc.maxLOD, FLT_MAX);
            EXPECT_EQ(sampler->desc.borderColor, RenderBorderColor::OPAQUE_BLACK);
            EXPECT_FALSE(sampler->desc.comparisonEnabled);
        }
    }
}

TEST_F(ShaderLibraryTest, EveryPipelineIsMadeFromItsEmbeddedShaderAndEntryPoint) {
    ShaderLibrary library(false, false);
    ASSERT_TRUE(library.setupCommonShaders(&renderInterface, device.get()));
    // Eight samples select the variants ending in 8, which the graphics table below expects. The
    // compute shaders for multisampled input have one version without a sample count in its name.
    ASSERT_TRUE(library.setupMultisamplingShaders(&renderInterface, device.get(), samples(8)));
    const std::pair<const FixedPipeline *, const EmbeddedShader *> computes[] = {
        {&library.bicubicScaling, &EmbeddedShaders::bicubicScaling},
        {&library.fbChangesDecodeCompare, &EmbeddedShaders::fbChangesDecodeCompare},
        {&library.fbChangesDecode, &EmbeddedShaders::fbChangesDecode},
        {&library.fbWriteDepthMS, &EmbeddedShaders::fbWriteDepthMS},
        {&library.rspProcess, &EmbeddedShaders::rspProcess},
        {&library.rspVertexTestZMS, &EmbeddedShaders::rspVertexTestZMS},
    };
    for (const auto &[member, shader] : computes) {
        ASSERT_NE(recorded(*member), nullptr);
        EXPECT_EQ(recorded(*member)->computeShaderBytes, spirvBytes(*shader));
        // Entry points are compared as one string: a compute pipeline records a single name, a
        // graphics pipeline the vertex and the pixel name separated by a space.
        EXPECT_EQ(recorded(*member)->entryPoints, "CSMain");
    }
    const std::pair<const FixedPipeline *, const EmbeddedShader *> graphics[] = {
        {&library.fbChangesDrawDepth, &EmbeddedShaders::fbChangesDrawDepth},
        {&library.copyColorToDepthMS, &EmbeddedShaders::copyColorToDepthMS8},
        {&library.textureResolve, &EmbeddedShaders::textureResolve8},
        {&library.compose, &EmbeddedShaders::compose},
    };
    for (const auto &[member, shader] : graphics) {
        ASSERT_NE(recorded(*member), nullptr);
        // The listed graphics pipelines share one full-screen vertex shader and differ in their
        // pixel shader.
        EXPECT_EQ(recorded(*member)->vertexShaderBytes, spirvBytes(EmbeddedShaders::fullScreenVertex));
        EXPECT_EQ(recorded(*member)->pixelShaderBytes, spirvBytes(*shader));
        EXPECT_EQ(recorded(*member)->entryPoints, "VSMain PSMain");
    }
    // Each of these pipelines owns a layout object, even where two layouts' content is the same;
    // the multisampled copies are made against the layouts of their single-sample partners.
    EXPECT_NE(library.fbChangesDecode.pipelineLayout, library.fbChangesDecodeCompare.pipelineLayout);
    EXPECT_NE(library.copyDepthToColor.pipelineLayout, library.copyDepthToColorMS.pipelineLayout);
    // The member owns a layout, but its pipeline was created with the partner's, which is compared
    // by address here. Replacing or dropping the layout of the single-sample member affects the
    // multisampled pipeline as well.
    EXPECT_EQ(recorded(library.copyDepthToColorMS)->layout, library.copyDepthToColor.pipelineLayout.get());
    EXPECT_EQ(recorded(library.copyColorToDepthMS)->layout, library.copyColorToDepth.pipelineLayout.get());
}

TEST_F(ShaderLibraryTest, DebugVisualizationSetZeroFollowsTheRayTracingFlag) {
    for (const bool raytracing : {false, true}) {
        SCOPED_TRACE(raytracing ? "ray tracing" : "no ray tracing");
        // The capability has to be set before the interface creates its device, so each pass
        // builds its own interface and device instead of using the fixture's.
        RecordingInterfaceSettings settings;
        settings.device.capabilities.raytracing = raytracing;
        RecordingRenderInterface rayInterface(settings);
        std::unique_ptr<RenderDevice> rayDevice = rayInterface.createDevice();
        ShaderLibrary library(false, false);
        ASSERT_TRUE(library.setupCommonShaders(&rayInterface, rayDevice.get()));
        ASSERT_TRUE(library.setupMultisamplingShaders(&rayInterface, rayDevice.get(), samples(1)));
        const RecordingPipelineLayout *layout = recordedLayout(library.debugVisualization);
        ASSERT_NE(layout, nullptr);
        // Fatal, since the code below reads sets 0, 1 and 2 by position.
        ASSERT_EQ(layout->setRanges.size(), 4u);
        bool hasBinding26 = false;
        for (const RecordedDescriptorRange &range : layout->setRanges[0]) {
            hasBinding26 = hasBinding26 || range.binding == 26;
        }
        EXPECT_EQ(hasBinding26, raytracing);
        DescriptorLocation location;
        // Binding 27 is the first one after the optional binding 26, so its index moves: 26 with
        // ray tracing, 25 without. This is the same shift the descriptor set class shows, so
        // indices taken from the class fit this layout.
        ASSERT_TRUE(layout->setLayouts[0].locate(raytracing ? 26 : 25, location, "test"));
        EXPECT_EQ(location.binding, 27u);
        // Sets 1 and 2 are the texture arrays, described without textures.
        for (int set = 1; set <= 2; set++) {
            EXPECT_TRUE(layout->setLayouts[set].hasBoundlessRange());
            // A boundless range counts with its requested size, which is zero for a layout made
            // without textures, so the set adds no descriptors.
            EXPECT_EQ(layout->setLayouts[set].getTotalCount(), 0u);
        }
    }
}

// --- Failures -------------------------------------------------------------------------------

struct FailureCase {
    const char *operation; // the create operation whose next call is refused
    bool multisampling;    // in the multisampling set-up
    const char *message;   // what the library's line names
};

class ShaderLibraryFailureTest : public ShaderLibraryTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(ShaderLibraryFailureTest, SetUpStopsAndNamesWhatTheDeviceRefused) {
    const FailureCase &failure = GetParam();
    ShaderLibrary library(false, false);
    // Multisampling builds on the common set-up, so that has to succeed first, before any refusal
    // is armed.
    if (failure.multisampling) {
        ASSERT_TRUE(library.setupCommonShaders(&renderInterface, device.get()));
    }
    // Cleared so that the log holds just the set-up under test; the check on its last operation
    // relies on that.
    renderInterface.log().clear();
    // Armed immediately before the set-up under test. Any earlier and, in the multisampling cases,
    // the common set-up would use up the refusal.
    recordingDevice()->failNext(failure.operation);
    testing::internal::CaptureStderr();
    const bool succeeded = failure.multisampling
        ? library.setupMultisamplingShaders(&renderInterface, device.get(), samples(4))
        : library.setupCommonShaders(&renderInterface, device.get());
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(succeeded);
    // Matches the whole line including the final stop and line break, so a longer object name that
    // merely begins with the expected one isn't accepted.
    EXPECT_NE(printed.find(std::string("[vesmer] The shader library could not create ") + failure.message + ".\n"),
        std::string::npos)
        << printed;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 2) << "the device's line and the library's:\n"
                                                                     << printed;
    // Nothing is created after the refusal.
    const std::vector<std::string> operations = renderInterface.log().operations();
    // Guards the call to back(), which is undefined on an empty vector.
    ASSERT_FALSE(operations.empty());
    // The refused call is logged too, so it must be the last entry. Anything after it would mean
    // that the set-up had carried on.
    EXPECT_EQ(operations.back(), failure.operation);
}

// The refusal hits the next call of its kind, so each message names the first object of that kind
// the set-up creates. The first graphics pipeline is compose in the common set-up but
// fbChangesDrawColor in the multisampling one. Reordering creation in the library means updating
// these names.
INSTANTIATE_TEST_SUITE_P(Refusals, ShaderLibraryFailureTest,
    testing::Values(FailureCase{"createShader", false, "the full-screen vertex shader"},
        FailureCase{"createSampler", false, "the sampler nearestSamplers.wrapWrap"},
        FailureCase{"createPipelineLayout", false, "the pipeline layout of bicubicScaling"},
        FailureCase{"createComputePipeline", false, "the pipeline of bicubicScaling"},
        FailureCase{"createGraphicsPipeline", false, "the pipeline of compose"},
        FailureCase{"createShader", true, "the full-screen vertex shader"},
        FailureCase{"createGraphicsPipeline", true, "the pipeline of fbChangesDrawColor"},
        FailureCase{"createPipelineLayout", true, "the pipeline layout of fbChangesDrawColor"},
        FailureCase{"createComputePipeline", true, "the pipeline of rspVertexTestZ"}));

TEST_F(ShaderLibraryTest, WithoutShaderBytesSetUpFailsOnTheFirstShader) {
    // Neither format has a blob to offer: the embedded shaders carry no DXIL here, and an unknown
    // format yields null and size zero.
    for (const RenderShaderFormat format : {RenderShaderFormat::DXIL, RenderShaderFormat::UNKNOWN}) {
        RecordingInterfaceSettings settings;
        settings.shaderFormat = format;
        RecordingRenderInterface otherInterface(settings);
        std::unique_ptr<RenderDevice> otherDevice = otherInterface.createDevice();
        ShaderLibrary library(false, false);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(library.setupCommonShaders(&otherInterface, otherDevice.get()));
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_NE(printed.find("could not create the full-screen vertex shader"), std::string::npos) << printed;
        // The complete list of the device's log lines is a single failed shader creation, which
        // shows that no sampler, layout or pipeline was attempted afterwards.
        EXPECT_EQ(otherInterface.log().texts("device1"), std::vector<std::string>{"device1.createShader(failed)"});
    }
}

// --- Embedded shaders -------------------------------------------------------------------------

TEST(EmbeddedShaderTest, TheBlobFollowsTheShaderFormat) {
    static const uint8_t dxil[] = {1, 2, 3};
    // Two words, so the size reported for SPIR-V is 8: sizes are in bytes for both formats, not in
    // words.
    static const uint32_t spirv[] = {0x07230203, 0};
    const EmbeddedShader shader{dxil, sizeof(dxil), spirv, sizeof(spirv)};
    EXPECT_EQ(shader.data(RenderShaderFormat::DXIL), dxil);
    EXPECT_EQ(shader.size(RenderShaderFormat::DXIL), 3u);
    EXPECT_EQ(shader.data(RenderShaderFormat::SPIRV), spirv);
    EXPECT_EQ(shader.size(RenderShaderFormat::SPIRV), 8u);
    // An unsupported format gives a null pointer and size zero together, so callers can test
    // either one.
    EXPECT_EQ(shader.data(RenderShaderFormat::UNKNOWN), nullptr);
    EXPECT_EQ(shader.size(RenderShaderFormat::UNKNOWN), 0u);
    EXPECT_EQ(EmbeddedShaders::rspProcess.data(RenderShaderFormat::DXIL), nullptr) << "this build carries no DXIL";
    EXPECT_EQ(EmbeddedShaders::rspProcess.size(RenderShaderFormat::DXIL), 0u);
}

// Reads the modules as plain words to catch a blob stored under the wrong name or built for the
// wrong stage. The group size matters to callers because a dispatch counts groups: two groups of
// {64, 1, 1} run 128 invocations, two of {1, 1, 1} just 2.
TEST(EmbeddedShaderTest, ModulesCarryTheirStageEntryPointAndGroupSize) {
    // Execution models: 0 vertex, 4 fragment, 5 compute.
    struct Row {
        const char *name;
        const EmbeddedShader *shader;
        uint32_t model;
        // Zeros for the vertex and fragment rows, which have no group size; the parsed value also
        // starts at zero and stays there unless the module declares one.
        uint32_t groupSize[3];
    };
    const Row rows[] = {
        {"fullScreenVertex", &EmbeddedShaders::fullScreenVertex, 0, {}},
        {"bicubicScaling", &EmbeddedShaders::bicubicScaling, 5, {8, 8, 1}},
        {"boxFilter", &EmbeddedShaders::boxFilter, 5, {8, 8, 1}},
        {"idleCompute", &EmbeddedShaders::idleCompute, 5, {1, 1, 1}},
        {"fbChangesReset", &EmbeddedShaders::fbChangesReset, 5, {1, 1, 1}},
        {"fbChangesDecodeCompare", &EmbeddedShaders::fbChangesDecodeCompare, 5, {8, 8, 1}},
        {"fbChangesDecode", &EmbeddedShaders::fbChangesDecode, 5, {8, 8, 1}},
        {"fbReinterpret", &EmbeddedShaders::fbReinterpret, 5, {8, 8, 1}},
        {"fbWriteColor", &EmbeddedShaders::fbWriteColor, 5, {8, 8, 1}},
        {"fbWriteDepth", &EmbeddedShaders::fbWriteDepth, 5, {8, 8, 1}},
        {"fbWriteDepthMS", &EmbeddedShaders::fbWriteDepthMS, 5, {8, 8, 1}},
        {"textureFilter", &EmbeddedShaders::textureFilter, 5, {8, 8, 1}},
        {"histogramAverage", &EmbeddedShaders::histogramAverage, 5, {8, 8, 1}},
        {"histogramClear", &EmbeddedShaders::histogramClear, 5, {8, 8, 1}},
        {"histogramSet", &EmbeddedShaders::histogramSet, 5, {1, 1, 1}},
        {"luminanceHistogram", &EmbeddedShaders::luminanceHistogram, 5, {8, 8, 1}},
        {"rspModify", &EmbeddedShaders::rspModify, 5, {64, 1, 1}},
        {"rspProcess", &EmbeddedShaders::rspProcess, 5, {64, 1, 1}},
        {"rspSmoothNormal", &EmbeddedShaders::rspSmoothNormal, 5, {64, 1, 1}},
        {"rspWorld", &EmbeddedShaders::rspWorld, 5, {64, 1, 1}},
        {"rspVertexTestZ", &EmbeddedShaders::rspVertexTestZ, 5, {1, 1, 1}},
        {"rspVertexTestZMS", &EmbeddedShaders::rspVertexTestZMS, 5, {1, 1, 1}},
        {"textureDecode", &EmbeddedShaders::textureDecode, 5, {8, 8, 1}},
        {"compose", &EmbeddedShaders::compose, 4, {}},
        {"textureCopy", &EmbeddedShaders::textureCopy, 4, {}},
        {"textureResolve2", &EmbeddedShaders::textureResolve2, 4, {}},
        {"textureResolve4", &EmbeddedShaders::textureResolve4, 4, {}},
        {"textureResolve8", &EmbeddedShaders::textureResolve8, 4, {}},
        {"videoInterface", &EmbeddedShaders::videoInterface, 4, {}},
        {"videoInterfacePixelScaling", &EmbeddedShaders::videoInterfacePixelScaling, 4, {}},
        {"fbChangesDrawColor", &EmbeddedShaders::fbChangesDrawColor, 4, {}},
        {"fbChangesDrawDepth", &EmbeddedShaders::fbChangesDrawDepth, 4, {}},
        {"copyDepthToColor", &EmbeddedShaders::copyDepthToColor, 4, {}},
        {"copyDepthToColorMS2", &EmbeddedShaders::copyDepthToColorMS2, 4, {}},
        {"copyDepthToColorMS4", &EmbeddedShaders::copyDepthToColorMS4, 4, {}},
        {"copyDepthToColorMS8", &EmbeddedShaders::copyDepthToColorMS8, 4, {}},
        {"copyColorToDepth", &EmbeddedShaders::copyColorToDepth, 4, {}},
        {"copyColorToDepthMS2", &EmbeddedShaders::copyColorToDepthMS2, 4, {}},
        {"copyColorToDepthMS4", &EmbeddedShaders::copyColorToDepthMS4, 4, {}},
        {"copyColorToDepthMS8", &EmbeddedShaders::copyColorToDepthMS8, 4, {}},
        {"postProcess", &EmbeddedShaders::postProcess, 4, {}},
        {"debugVisualization", &EmbeddedShaders::debugVisualization, 4, {}},
    };
    // Numbers from the SPIR-V specification: two instruction opcodes, and the execution mode that
    // carries a compute shader's group size.
    constexpr uint32_t OpEntryPoint = 15;
    constexpr uint32_t OpExecutionMode = 16;
    constexpr uint32_t LocalSize = 17;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NE(row.shader->spirv, nullptr);
        // SPIR-V is consumed as 32-bit words, so the blob must start on a four-byte boundary.
        ASSERT_EQ(reinterpret_cast<uintptr_t>(row.shader->spirv) % 4, 0u);
        // The size is in bytes, so a quarter of it is the number of words.
        const fh_test::SpirvWords words(row.shader->spirv, row.shader->spirv + row.shader->spirvSize / 4);
        // The header of a SPIR-V module is five words long, so more than five means that at least
        // one instruction follows. It also protects the two header reads below.
        ASSERT_GT(words.size(), 5u);
        EXPECT_EQ(words[0], 0x07230203u);
        EXPECT_EQ(words[1], 0x00010000u) << "SPIR-V 1.0";
        std::vector<std::string> entries;
        uint32_t groupSize[3] = {};
        for (const fh_test::SpirvInstructionAt &instruction : fh_test::spirv_instructions(words)) {
            if (instruction.opcode == OpEntryPoint) {
                // In an entry point instruction the execution model follows the opcode word, then
                // comes the function's id, and the name starts at the third word after the opcode.
                EXPECT_EQ(words[instruction.word + 1], row.model);
                // The name is stored in the words as null-terminated text, lowest byte first, so a
                // little-endian machine can read it in place as a C string.
                entries.emplace_back(reinterpret_cast<const char *>(&words[instruction.word + 3]));
            } else if (instruction.opcode == OpExecutionMode && words[instruction.word + 2] == LocalSize) {
                for (int i = 0; i < 3; i++) {
                    groupSize[i] = words[instruction.word + 3 + i];
                }
            }
        }
        const char *expectedEntry = row.model == 0 ? "VSMain" : row.model == 4 ? "PSMain" : "CSMain";
        // Comparing the whole list also requires that the module has exactly one entry point.
        EXPECT_EQ(entries, std::vector<std::string>{expectedEntry});
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(groupSize[i], row.groupSize[i]) << "axis " << i;
        }
    }
}

} // namespace
} // namespace Vesmer

/*
 * Checks the descriptor set classes at two levels. The first group of tests reads the descriptions
 * the classes build, mostly without creating a set: range types, counts, bindings, immutable
 * samplers and the index stored in each member. The second group creates sets on a recording
 * device and writes a resource through each listed member, so that index, binding and range type
 * are checked together with the write. Both groups share a fixture whose shader library supplies
 * the samplers that some sets bake into their layouts, so the library has to be set up before
 * those sets are built.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shaders/descriptor_sets.h"
#include "shaders/shader_library.h"
#include "support/recording_render_interface.h"

namespace Vesmer {
namespace shaders_descriptor_sets_test {

using Type = RenderDescriptorRangeType;

// Members are destroyed in reverse order of declaration: the library lets go of its samplers and
// pipelines first, then the device goes, and the interface that made it goes last. Keep that order
// when adding members.
class DescriptorSetClassesTest : public testing::Test {
protected:
    void SetUp() override {
        device = renderInterface.createDevice();
        ASSERT_NE(device, nullptr);
        // The common set-up creates the samplers that the tests compare by address. A fatal
        // failure here makes GoogleTest skip the test body, so the tests can use the library
        // without checking it again.
        ASSERT_TRUE(library.setupCommonShaders(&renderInterface, device.get()));
        // Drops the calls made by the set-up itself, so that a test looking at the log sees just
        // what it caused.
        renderInterface.log().clear();
    }

    RecordingDevice *recordingDevice() { return static_cast<RecordingDevice *>(device.get()); }

    RecordingRenderInterface renderInterface;
    std::unique_ptr<RenderDevice> device;
    ShaderLibrary library{false, false};
};

// One expected entry of a set's description, in range order. The sampler is compared by address,
// so it must be the very object the set was given and not one with equal settings.
struct ExpectedRange {
    Type type;
    uint32_t count;
    uint32_t binding;
    const RenderSampler *sampler; // the immutable sampler, or none
};

// Compares the ranges position by position, so their order matters as well as their content. The
// assertions that are fatal leave this helper but not the calling test, which goes on with its own
// checks.
void expectRanges(const DescriptorSetBase &set, const std::vector<ExpectedRange> &expected) {
    const RenderDescriptorSetDesc &desc = set.getDesc();
    // Fatal because the loop below indexes the description's array by the expected length; a
    // shorter description would be read past its end.
    ASSERT_EQ(desc.descriptorRangesCount, expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        SCOPED_TRACE("range " + std::to_string(i));
        const RenderDescriptorRange &range = desc.descriptorRanges[i];
        EXPECT_EQ(range.type, expected[i].type);
        EXPECT_EQ(range.count, expected[i].count);
        EXPECT_EQ(range.binding, expected[i].binding);
        if (expected[i].sampler == nullptr) {
            EXPECT_EQ(range.immutableSampler, nullptr);
        } else {
            // Must be fatal: the next line reads the first element of the sampler array.
            ASSERT_NE(range.immutableSampler, nullptr);
            EXPECT_EQ(range.immutableSampler[0], expected[i].sampler);
        }
    }
}

TEST_F(DescriptorSetClassesTest, BicubicDescribesTwoTexturesAndTheNearestClampSampler) {
    BicubicDescriptorSet set(&library);
    EXPECT_FALSE(set.isCreated());
    EXPECT_FALSE(set.open);
    expectRanges(set, {{Type::TEXTURE, 1, 1, nullptr}, {Type::READ_WRITE_TEXTURE, 1, 2, nullptr},
                          {Type::SAMPLER, 1, 3, library.nearestSamplers.clampClamp.get()}});
    // Members hold descriptor indices, which count from zero through the set, and not shader
    // bindings. Here bindings 1, 2 and 3 become indices 0, 1 and 2.
    EXPECT_EQ(set.gInput, 0u);
    EXPECT_EQ(set.gOutput, 1u);
    EXPECT_EQ(set.gSampler, 2u);
    EXPECT_FALSE(set.getDesc().lastRangeIsBoundless);
    EXPECT_TRUE(renderInterface.log().calls().empty()) << "a set without a device creates nothing";
}

TEST_F(DescriptorSetClassesTest, FramebufferRendererSetLeavesOutTheAccelerationStructureWithoutRayTracing) {
    FramebufferRendererDescriptorSet without(&library, false);
    FramebufferRendererDescriptorSet with(&library, true);
    // Both layouts are computed from the descriptions alone, so no device is needed to translate
    // an index into its range, binding and type.
    const DescriptorIndexLayout withoutLayout(without.getDesc());
    const DescriptorIndexLayout withLayout(with.getDesc());

    DescriptorLocation location;
    // Binding 26 exists only with ray tracing; every later index moves down by one without it.
    ASSERT_TRUE(withLayout.locate(with.accelerationStructure, location, "test"));
    EXPECT_EQ(location.binding, 26u);
    EXPECT_EQ(location.type, Type::ACCELERATION_STRUCTURE);
    // Bindings 1 to 25 hold one descriptor each and take indices 0 to 24, so binding 26 gets index
    // 25.
    EXPECT_EQ(with.accelerationStructure, 25u);
    // Zero is also a valid index in this set, so the value by itself doesn't show that the range
    // is absent. The loop below proves that by looking for the binding.
    EXPECT_EQ(without.accelerationStructure, 0u);
    for (uint32_t r = 0; r < without.getDesc().descriptorRangesCount; r++) {
        EXPECT_NE(without.getDesc().descriptorRanges[r].binding, 26u);
    }
    EXPECT_EQ(without.byteAddressBuffers[0], 25u);
    EXPECT_EQ(with.byteAddressBuffers[0], 26u);
    ASSERT_TRUE(withoutLayout.locate(without.byteAddressBuffers[0], location, "test"));
    EXPECT_EQ(location.binding, 27u);
    // Bindings 1 to 25 and 27 to 67 give 25 + 41 = 66 descriptors; binding 26 adds the last one
    // when ray tracing is on.
    EXPECT_EQ(withoutLayout.getTotalCount(), 66u);
    EXPECT_EQ(withLayout.getTotalCount(), 67u);

    // Members keep their bindings whatever the flag; the samplers come from the library.
    struct Member {
        uint32_t withoutIndex;
        uint32_t withIndex;
        uint32_t binding;
        Type type;
        const RenderSampler *sampler;
    };
    const Member members[] = {
        {without.FrParams, with.FrParams, 1, Type::CONSTANT_BUFFER, nullptr},
        {without.DynamicRenderParams, with.DynamicRenderParams, 6, Type::STRUCTURED_BUFFER, nullptr},
        {without.gLinearWrapWrapSampler, with.gLinearWrapWrapSampler, 7, Type::SAMPLER,
            library.linearSamplers.wrapWrap.get()},
        {without.gLinearMirrorClampSampler, with.gLinearMirrorClampSampler, 12, Type::SAMPLER,
            library.linearSamplers.mirrorClamp.get()},
        {without.gNearestWrapWrapSampler, with.gNearestWrapWrapSampler, 16, Type::SAMPLER,
            library.nearestSamplers.wrapWrap.get()},
        {without.gNearestClampMirrorSampler, with.gNearestClampMirrorSampler, 23, Type::SAMPLER,
            library.nearestSamplers.clampMirror.get()},
        {without.gNearestClampClampSampler, with.gNearestClampClampSampler, 24, Type::SAMPLER,
            library.nearestSamplers.clampClamp.get()},
        {without.RtParams, with.RtParams, 25, Type::CONSTANT_BUFFER, nullptr},
        {without.byteAddressBuffers[13], with.byteAddressBuffers[13], 40, Type::BYTE_ADDRESS_BUFFER, nullptr},
        {without.readWriteFormattedBuffers[3], with.readWriteFormattedBuffers[3], 44,
            Type::READ_WRITE_FORMATTED_BUFFER, nullptr},
        {without.readWriteTexture45, with.readWriteTexture45, 45, Type::READ_WRITE_TEXTURE, nullptr},
        {without.gShadingPosition, with.gShadingPosition, 46, Type::READ_WRITE_TEXTURE, nullptr},
        {without.gDepth, with.gDepth, 60, Type::READ_WRITE_TEXTURE, nullptr},
        {without.gFilteredIndirectLight, with.gFilteredIndirectLight, 66, Type::READ_WRITE_TEXTURE, nullptr},
        {without.texture67, with.texture67, 67, Type::TEXTURE, nullptr},
    };
    for (const Member &member : members) {
        SCOPED_TRACE("binding " + std::to_string(member.binding));
        // Runs the same checks on both variants. The layout and the description in a tuple must
        // come from the same set, since the range index found through the layout is used to read
        // the description.
        for (const auto &[layout, index, desc] :
            {std::tuple{&withoutLayout, member.withoutIndex, &without.getDesc()},
                std::tuple{&withLayout, member.withIndex, &with.getDesc()}}) {
            ASSERT_TRUE(layout->locate(index, location, "test"));
            EXPECT_EQ(location.binding, member.binding);
            EXPECT_EQ(location.type, member.type);
            const RenderDescriptorRange &range = desc->descriptorRanges[location.rangeIndex];
            // A range without immutable samplers counts as a null sampler, which is what the table
            // holds for the other resource types. This also catches a sampler attached to a range
            // that should have none.
            EXPECT_EQ(range.immutableSampler != nullptr ? range.immutableSampler[0] : nullptr, member.sampler);
        }
        // The shift starts after binding 26. Binding 25 has the same index in both variants, while
        // binding 27 has index 25 without ray tracing and 26 with it, a difference of 1.
        EXPECT_EQ(member.withIndex - member.withoutIndex, member.binding > 26 ? 1u : 0u);
    }
    // The two border samplers belong to no raster set.
    for (uint32_t r = 0; r < without.getDesc().descriptorRangesCount; r++) {
        const RenderDescriptorRange &range = without.getDesc().descriptorRanges[r];
        if (range.immutableSampler != nullptr) {
            EXPECT_NE(range.immutableSampler[0], library.linearSamplers.borderBorder.get());
            EXPECT_NE(range.immutableSampler[0], library.nearestSamplers.borderBorder.get());
        }
    }
}

// Two sizes are kept apart here: the range declares the shader's fixed count of 8192, while the
// boundless size carries the number of textures wanted. Zero textures is a valid description.
TEST_F(DescriptorSetClassesTest, TextureArrayIsOneBoundlessRangeOfTheShadersArraySize) {
    for (uint32_t textureCount : {0u, 3u}) {
        SCOPED_TRACE(textureCount);
        TextureArrayDescriptorSet set(textureCount);
        expectRanges(set, {{Type::TEXTURE, 8192, 0, nullptr}});
        EXPECT_TRUE(set.getDesc().lastRangeIsBoundless);
        EXPECT_EQ(set.getDesc().boundlessRangeSize, textureCount);
        EXPECT_EQ(set.textures, 0u);
        EXPECT_EQ(set.textureCount, textureCount);
    }
    TextureArrayDescriptorSet created(3, device.get());
    ASSERT_TRUE(created.isCreated());
    const auto *recorded = static_cast<const RecordingDescriptorSet *>(created.get());
    // For a created set the boundless size decides how many descriptors there are: 3 here, not the
    // 8192 declared by the range.
    EXPECT_EQ(recorded->layout().getTotalCount(), 3u);
}

// The sampler is handed to the constructor directly instead of being picked from the library by
// the class, so one class serves both filters.
TEST_F(DescriptorSetClassesTest, VideoInterfaceSetsDifferOnlyInTheirSampler) {
    VideoInterfaceDescriptorSet nearest(library.nearestSamplers.borderBorder.get());
    VideoInterfaceDescriptorSet linear(library.linearSamplers.borderBorder.get());
    expectRanges(nearest, {{Type::TEXTURE, 1, 1, nullptr},
                              {Type::SAMPLER, 1, 2, library.nearestSamplers.borderBorder.get()}});
    expectRanges(linear, {{Type::TEXTURE, 1, 1, nullptr},
                             {Type::SAMPLER, 1, 2, library.linearSamplers.borderBorder.get()}});
    EXPECT_EQ(nearest.gInput, 0u);
    EXPECT_EQ(nearest.gSampler, 1u);
}

TEST_F(DescriptorSetClassesTest, ACreatedSetSaysSoAndARefusedOneDoesNot) {
    TextureCopyDescriptorSet created(device.get());
    EXPECT_TRUE(created.isCreated());
    // Arms the device to refuse just the next creation of a descriptor set, so the set made before
    // this line is unaffected and the one after it fails.
    recordingDevice()->failNext("createDescriptorSet");
    // The refusal is expected to print, so stderr is captured to keep it out of the test output.
    // The capture has to be ended by fetching the text, even though the text isn't used.
    testing::internal::CaptureStderr();
    TextureCopyDescriptorSet refused(device.get());
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(refused.isCreated());
    // The description is built whether or not the device delivers a set, so it is still complete
    // after a refusal. Code that needs the set itself has to ask isCreated().
    EXPECT_EQ(refused.getDesc().descriptorRangesCount, 1u);
}

// --- Writing every member of every class through a recording device ---------------------

enum class Kind { Texture, ReadWriteTexture, Formatted, ReadWriteFormatted, Structured, ReadWriteStructured, Raw,
    ReadWriteRaw, Constant, Sampler };

Type rangeType(Kind kind) {
    switch (kind) {
    case Kind::Texture: return Type::TEXTURE;
    case Kind::ReadWriteTexture: return Type::READ_WRITE_TEXTURE;
    case Kind::Formatted: return Type::FORMATTED_BUFFER;
    case Kind::ReadWriteFormatted: return Type::READ_WRITE_FORMATTED_BUFFER;
    case Kind::Structured: return Type::STRUCTURED_BUFFER;
    case Kind::ReadWriteStructured: return Type::READ_WRITE_STRUCTURED_BUFFER;
    case Kind::Raw: return Type::BYTE_ADDRESS_BUFFER;
    case Kind::ReadWriteRaw: return Type::READ_WRITE_BYTE_ADDRESS_BUFFER;
    case Kind::Constant: return Type::CONSTANT_BUFFER;
    case Kind::Sampler: return Type::SAMPLER;
    }
    // Reached just for a value outside the enumerators. Leaving out a default case lets compilers
    // warn when a new enumerator has no mapping.
    return Type::UNKNOWN;
}

// One descriptor to be written: the name is for failure messages, the index comes from the set
// under test, and binding and kind are what the layout must report for that index.
struct Member {
    const char *name;
    uint32_t index;
    uint32_t binding;
    Kind kind;
};

// Adds one buffer and one texture that can stand in for any resource the sets ask for. The view is
// declared after the buffer it was made from, so it is destroyed before it, and all of them go
// before the device in the base class.
class DescriptorSetWritesTest : public DescriptorSetClassesTest {
protected:
    void SetUp() override {
        // Overriding SetUp() replaces the base version, so it has to be called explicitly, and
        // first, because the resources below come from its device.
        DescriptorSetClassesTest::SetUp();
        // The same buffer is bound as raw, structured, formatted and constant data, hence the
        // combined flags.
        buffer = device->createBuffer(RenderBufferDesc::DefaultBuffer(256,
            RenderBufferFlag::STORAGE | RenderBufferFlag::FORMATTED | RenderBufferFlag::CONSTANT));
        ASSERT_NE(buffer, nullptr);
        formattedView = buffer->createBufferFormattedView(RenderFormat::R32_UINT);
        // The storage flag is there because this texture is also written to read-write texture
        // descriptors.
        texture = device->createTexture(RenderTextureDesc::Texture2D(4, 4, 1, RenderFormat::R8G8B8A8_UNORM,
            RenderTextureFlag::STORAGE));
        ASSERT_TRUE(formattedView && texture);
    }

    // Writes each member's kind of resource at the member's index: the index must land on the
    // member's binding and range type, and the set must keep what was written.
    template <typename Set>
    void expectWritable(const Set &set, const std::vector<Member> &members) {
        SCOPED_TRACE(typeid(Set).name());
        ASSERT_TRUE(set.isCreated());
        RenderDescriptorSet *target = set.get();
        auto *recorded = static_cast<RecordingDescriptorSet *>(target);
        // Makes the member list exhaustive. A descriptor added to a class without a row in its
        // test changes the count and fails here, before anything is written.
        ASSERT_EQ(recorded->layout().getTotalCount(), members.size()) << "every descriptor has a member";
        // One view serves all structured members; the tests check that a structured view is
        // accepted there, not which element size a particular shader uses.
        const RenderBufferStructuredView structured{16, 0};
        for (const Member &member : members) {
            SCOPED_TRACE(member.name);
            DescriptorLocation location;
            ASSERT_TRUE(recorded->layout().locate(member.index, location, "test"));
            EXPECT_EQ(location.binding, member.binding);
            EXPECT_EQ(location.type, rangeType(member.kind));
            switch (member.kind) {
            case Kind::Texture:
            case Kind::ReadWriteTexture:
                target->setTexture(member.index, texture.get(), RenderTextureLayout::GENERAL);
                break;
            case Kind::Formatted:
            case Kind::ReadWriteFormatted:
                // A formatted buffer needs its formatted view, which comes after the structured
                // view in the argument list; that one is passed as null.
                target->setBuffer(member.index, buffer.get(), 0, nullptr, formattedView.get());
                break;
            case Kind::Structured:
            case Kind::ReadWriteStructured:
                target->setBuffer(member.index, buffer.get(), 0, &structured);
                break;
            case Kind::Raw:
            case Kind::ReadWriteRaw:
            case Kind::Constant:
                target->setBuffer(member.index, buffer.get());
                break;
            case Kind::Sampler:
                // Baked into the layout: nothing to write.
                EXPECT_TRUE(location.immutableSamplers);
                // This continues the loop over the members, not just the switch. A baked sampler
                // is never written, so the check for recorded content after the switch must be
                // skipped for it.
                continue;
            }
            EXPECT_FALSE(recorded->describe(member.index).empty());
        }
        // Comparing with an empty list instead of asking for emptiness makes a failure print the
        // recorded misuses. The log isn't cleared between sets, so a misuse caused by one set
        // shows up again for the sets after it in the same test.
        EXPECT_EQ(renderInterface.log().misuses(), std::vector<std::string>{});
    }

    std::unique_ptr<RenderBuffer> buffer;
    std::unique_ptr<RenderBufferFormattedView> formattedView;
    std::unique_ptr<RenderTexture> texture;
};

// Expands to the member's name as text followed by its value, filling the first two fields of a
// Member. M(box, gInput) becomes "gInput", (box).gInput, leaving the binding and the kind to be
// written out.
#define M(set, member) #member, (set).member

TEST_F(DescriptorSetWritesTest, ImagePassSets) {
    RenderDevice *d = device.get();
    BicubicDescriptorSet bicubic(&library, d);
    expectWritable(bicubic, {{M(bicubic, gInput), 1, Kind::Texture}, {M(bicubic, gOutput), 2, Kind::ReadWriteTexture},
                                {M(bicubic, gSampler), 3, Kind::Sampler}});
    BoxFilterDescriptorSet box(d);
    expectWritable(box, {{M(box, gInput), 1, Kind::Texture}, {M(box, gOutput), 2, Kind::ReadWriteTexture}});
    // The sampler sits at binding 0 here, ahead of the textures, while the other image passes with
    // a sampler place it last.
    ComposeDescriptorSet compose(&library, d);
    expectWritable(compose, {{M(compose, gSampler), 0, Kind::Sampler}, {M(compose, texture1), 1, Kind::Texture},
                                {M(compose, gDiffuse), 2, Kind::Texture}, {M(compose, gDirectLight), 3, Kind::Texture},
                                {M(compose, gIndirectLight), 4, Kind::Texture},
                                {M(compose, gReflection), 5, Kind::Texture},
                                {M(compose, gRefraction), 6, Kind::Texture},
                                {M(compose, gTransparent), 7, Kind::Texture}});
    TextureFilterDescriptorSet filter(&library, d);
    expectWritable(filter, {{M(filter, gInput), 1, Kind::Texture}, {M(filter, gOutput), 2, Kind::ReadWriteTexture},
                               {M(filter, gSampler), 3, Kind::Sampler}});
    // The histogram is a read-only raw buffer in this set and a read-write one in the clear and
    // luminance sets below, although the member has the same name in all three.
    HistogramAverageDescriptorSet average(d);
    expectWritable(average, {{M(average, LuminanceHistogram), 1, Kind::Raw},
                                {M(average, LuminanceOutput), 2, Kind::ReadWriteTexture}});
    HistogramClearDescriptorSet clear(d);
    expectWritable(clear, {{M(clear, LuminanceHistogram), 0, Kind::ReadWriteRaw}});
    HistogramSetDescriptorSet set(d);
    expectWritable(set, {{M(set, LuminanceOutput), 1, Kind::ReadWriteTexture}});
    LuminanceHistogramDescriptorSet histogram(d);
    expectWritable(histogram, {{M(histogram, HDRTexture), 1, Kind::Texture},
                                  {M(histogram, LuminanceHistogram), 2, Kind::ReadWriteRaw}});
    TextureCopyDescriptorSet copy(d);
    expectWritable(copy, {{M(copy, gInput), 1, Kind::Texture}});
    // The library's border sampler goes in through the constructor; the set is then treated like
    // the others, with its sampler row checked and not written.
    VideoInterfaceDescriptorSet vi(library.linearSamplers.borderBorder.get(), d);
    expectWritable(vi, {{M(vi, gInput), 1, Kind::Texture}, {M(vi, gSampler), 2, Kind::Sampler}});
    PostProcessDescriptorSet post(&library, d);
    expectWritable(post, {{M(post, RtParams), 0, Kind::Constant}, {M(post, gInput), 1, Kind::Texture},
                             {M(post, gFlow), 2, Kind::Texture}, {M(post, gLumaAvg), 3, Kind::Texture},
                             {M(post, gSampler), 4, Kind::Sampler}});
}

TEST_F(DescriptorSetWritesTest, FramebufferPassSets) {
    RenderDevice *d = device.get();
    // The count buffer is read-write structured both here, at binding 0, and in the input set that
    // follows, at binding 3. The same member name doesn't imply the same binding across sets.
    FbChangesCountDescriptorSet count(d);
    expectWritable(count, {{M(count, gOutputCount), 0, Kind::ReadWriteStructured}});
    FbChangesInputDescriptorSet input(d);
    expectWritable(input, {{M(input, gNewInput), 1, Kind::Formatted}, {M(input, gCurInput), 2, Kind::Formatted},
                              {M(input, gOutputCount), 3, Kind::ReadWriteStructured}});
    FbChangesOutputDescriptorSet output(d);
    expectWritable(output, {{M(output, gOutputChangeColor), 0, Kind::ReadWriteTexture},
                               {M(output, gOutputChangeDepth), 1, Kind::ReadWriteTexture},
                               {M(output, gOutputChangeBoolean), 2, Kind::ReadWriteTexture}});
    FbChangesDrawDescriptorSet draw(d);
    expectWritable(draw, {{M(draw, gColor), 1, Kind::Texture}, {M(draw, gDepth), 2, Kind::Texture},
                             {M(draw, gBoolean), 3, Kind::Texture}});
    FbReinterpretDescriptorSet reinterpret(d);
    expectWritable(reinterpret, {{M(reinterpret, gInputColor), 1, Kind::Texture},
                                    {M(reinterpret, gInputTLUT), 2, Kind::Texture},
                                    {M(reinterpret, gOutput), 3, Kind::ReadWriteTexture}});
    // Output and input of the framebuffer write are separate sets, each with a single descriptor
    // and its own binding numbers: 1 in this one, 0 in the next.
    FbWriteOutputDescriptorSet writeOutput(d);
    expectWritable(writeOutput, {{M(writeOutput, gOutput), 1, Kind::ReadWriteFormatted}});
    FbWriteInputDescriptorSet writeInput(d);
    expectWritable(writeInput, {{M(writeInput, gInput), 0, Kind::Texture}});
    RenderTargetCopyDescriptorSet targetCopy(d);
    expectWritable(targetCopy, {{M(targetCopy, gInput), 1, Kind::Texture}});
    TextureDecodeDescriptorSet decode(d);
    expectWritable(decode, {{M(decode, TMEM), 1, Kind::Texture}, {M(decode, RGBA32), 2, Kind::ReadWriteTexture}});
}

TEST_F(DescriptorSetWritesTest, VertexPassSets) {
    RenderDevice *d = device.get();
    // The screen positions are read-write in this set and read-only in the depth test set at the
    // end of this test, so the kinds differ for the same member name.
    RSPModifyDescriptorSet modify(d);
    expectWritable(modify, {{M(modify, srcModifyPos), 1, Kind::Formatted},
                               {M(modify, screenPos), 2, Kind::ReadWriteStructured}});
    // The kinds come in blocks: bindings 1 to 11 are formatted vertex inputs, 12 to 17 structured
    // inputs, and 18 to 20 read-write outputs, 20 descriptors in all.
    RSPProcessDescriptorSet process(d);
    expectWritable(process, {{M(process, srcPos), 1, Kind::Formatted}, {M(process, srcVel), 2, Kind::Formatted},
                                {M(process, srcTc), 3, Kind::Formatted}, {M(process, srcCol), 4, Kind::Formatted},
                                {M(process, srcNorm), 5, Kind::Formatted},
                                {M(process, srcViewProjIndices), 6, Kind::Formatted},
                                {M(process, srcWorldIndices), 7, Kind::Formatted},
                                {M(process, srcFogIndices), 8, Kind::Formatted},
                                {M(process, srcLightIndices), 9, Kind::Formatted},
                                {M(process, srcLightCounts), 10, Kind::Formatted},
                                {M(process, srcLookAtIndices), 11, Kind::Formatted},
                                {M(process, rspViewportVector), 12, Kind::Structured},
                                {M(process, rspFogVector), 13, Kind::Structured},
                                {M(process, rspLightVector), 14, Kind::Structured},
                                {M(process, rspLookAtVector), 15, Kind::Structured},
                                {M(process, viewProjTransforms), 16, Kind::Structured},
                                {M(process, worldTransforms), 17, Kind::Structured},
                                {M(process, dstPos), 18, Kind::ReadWriteStructured},
                                {M(process, dstTc), 19, Kind::ReadWriteStructured},
                                {M(process, dstCol), 20, Kind::ReadWriteStructured}});
    RSPSmoothNormalDescriptorSet smooth(d);
    expectWritable(smooth, {{M(smooth, srcWorldPos), 1, Kind::Structured}, {M(smooth, srcCol), 2, Kind::Structured},
                               {M(smooth, srcFaceIndices), 3, Kind::Structured},
                               {M(smooth, dstWorldNorm), 4, Kind::ReadWriteStructured}});
    RSPWorldDescriptorSet world(d);
    expectWritable(world, {{M(world, srcPos), 1, Kind::Formatted}, {M(world, srcVel), 2, Kind::Formatted},
                              {M(world, srcNorm), 3, Kind::Formatted}, {M(world, srcIndices), 4, Kind::Formatted},
                              {M(world, worldMats), 5, Kind::Structured},
                              {M(world, invTWorldMats), 6, Kind::Structured},
                              {M(world, prevWorldMats), 7, Kind::Structured},
                              {M(world, dstPos), 8, Kind::ReadWriteStructured},
                              {M(world, dstNorm), 9, Kind::ReadWriteStructured},
                              {M(world, dstVel), 10, Kind::ReadWriteStructured}});
    RSPVertexTestZDescriptorSet testZ(d);
    expectWritable(testZ, {{M(testZ, screenPos), 1, Kind::Structured}, {M(testZ, srcFaceIndices), 2, Kind::Structured},
                              {M(testZ, dstFaceIndices), 3, Kind::ReadWriteStructured}});
}

TEST_F(DescriptorSetWritesTest, RasterSets) {
    RenderDevice *d = device.get();
    // Built without ray tracing, so binding 26 is left out. The list must reach 6 + 18 + 1 + 14 +
    // 4 + 22 + 1 = 66 entries to match the set's descriptor count.
    FramebufferRendererDescriptorSet fr(&library, false, d);
    std::vector<Member> members = {{M(fr, FrParams), 1, Kind::Constant},
        {M(fr, instanceRDPParams), 2, Kind::Structured}, {M(fr, RDPTiles), 3, Kind::Structured},
        {M(fr, GPUTiles), 4, Kind::Structured}, {M(fr, instanceRenderIndices), 5, Kind::Structured},
        {M(fr, DynamicRenderParams), 6, Kind::Structured}};
    // Listed in binding order, because the loop derives each binding from the position: entry 0 is
    // binding 7, entry 9, the first nearest sampler, is 16, and entry 17 is 24. Swapping two names
    // would fail the sampler test's bindings.
    const uint32_t samplers[] = {fr.gLinearWrapWrapSampler, fr.gLinearWrapMirrorSampler, fr.gLinearWrapClampSampler,
        fr.gLinearMirrorWrapSampler, fr.gLinearMirrorMirrorSampler, fr.gLinearMirrorClampSampler,
        fr.gLinearClampWrapSampler, fr.gLinearClampMirrorSampler, fr.gLinearClampClampSampler,
        fr.gNearestWrapWrapSampler, fr.gNearestWrapMirrorSampler, fr.gNearestWrapClampSampler,
        fr.gNearestMirrorWrapSampler, fr.gNearestMirrorMirrorSampler, fr.gNearestMirrorClampSampler,
        fr.gNearestClampWrapSampler, fr.gNearestClampMirrorSampler, fr.gNearestClampClampSampler};
    for (uint32_t i = 0; i < 18; i++) {
        members.push_back({"sampler", samplers[i], 7 + i, Kind::Sampler});
    }
    members.push_back({M(fr, RtParams), 25, Kind::Constant});
    // Starts at 27, after the gap left by binding 26, and ends at 27 + 13 = 40. The formatted
    // buffers follow directly with 41 to 44.
    for (uint32_t i = 0; i < 14; i++) {
        members.push_back({"byteAddressBuffers", fr.byteAddressBuffers[i], 27 + i, Kind::Raw});
    }
    for (uint32_t i = 0; i < 4; i++) {
        members.push_back({"readWriteFormattedBuffers", fr.readWriteFormattedBuffers[i], 41 + i,
            Kind::ReadWriteFormatted});
    }
    // Position gives the binding here too: entry 0 is 45, entry 15 is gDepth at 60, and entry 21
    // is 66. The members with a number in their name show the same binding, which helps when
    // checking the order.
    const uint32_t textures[] = {fr.readWriteTexture45, fr.gShadingPosition, fr.gShadingNormal, fr.gShadingSpecular,
        fr.gDiffuse, fr.gInstanceId, fr.gDirectLightAccum, fr.gIndirectLightAccum, fr.gReflection, fr.gRefraction,
        fr.gTransparent, fr.gFlow, fr.gReactiveMask, fr.gLockMask, fr.readWriteTexture59, fr.gDepth,
        fr.readWriteTexture61, fr.readWriteTexture62, fr.readWriteTexture63, fr.readWriteTexture64,
        fr.gFilteredDirectLight, fr.gFilteredIndirectLight};
    for (uint32_t i = 0; i < 22; i++) {
        members.push_back({"readWriteTexture", textures[i], 45 + i, Kind::ReadWriteTexture});
    }
    members.push_back({M(fr, texture67), 67, Kind::Texture});
    expectWritable(fr, members);

    // Both descriptors belong to one range, so they share binding 0 and differ only in index.
    // Further textures are reached by adding to the first index.
    TextureArrayDescriptorSet array(2, d);
    expectWritable(array, {{"textures", array.textures, 0, Kind::Texture}, {"textures + 1", array.textures + 1, 0,
                                                                             Kind::Texture}});
    FramebufferDescriptorSet framebuffer(d);
    expectWritable(framebuffer, {{M(framebuffer, FbParams), 0, Kind::Constant},
                                    {M(framebuffer, texture1), 1, Kind::Texture},
                                    {M(framebuffer, gBackgroundDepth), 2, Kind::Texture}});
}

#undef M

} // namespace
} // namespace Vesmer

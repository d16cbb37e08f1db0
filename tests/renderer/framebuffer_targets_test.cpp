// Render targets: growth, the draws that fill them, resolve, downsample and their sizes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framebuffer/framebuffer_storage.h"
#include "framebuffer/render_target.h"
#include "framebuffer_recording_kit.h"

namespace Vesmer {
namespace {

// Drives RenderTarget objects against a recording device and compares the commands, labels and
// sizes that result. Most tests size a target with resize, open the command list, call one
// drawing, clearing, resolving or downsampling method, and then read the list back as text. The
// modified flag links these steps: writes set it and a resolve clears it. The last two tests need
// no target, as they check the static functions that turn console sizes and scales into pixel
// sizes. The address appears in decimal in the labels, 0x100000 being 1048576.
constexpr uint32_t Address = 0x100000;

RenderMultisampling samples(uint32_t count) {
    RenderMultisampling multisampling;
    multisampling.sampleCount = count;
    return multisampling;
}

using RenderTargetTest = FramebufferRecordingTest;

// Each axis keeps the larger of its old and requested size, so asking for 640 x 240 on a 320 x 480
// target gives 640 x 480. The revision goes up only when a new texture is made, which lets its
// users notice that the old one is gone.
TEST_F(RenderTargetTest, GrowsOnEachAxisAndKeepsItsTexturesWhenLargeEnough) {
    RenderTarget target(Address, RenderTarget::UsageColor, samples(1), false);
    EXPECT_TRUE(target.isEmpty());
    struct Row {
        uint32_t width, height;
        bool grows;
        uint32_t expectWidth, expectHeight;
        uint64_t revision;
    };
    const Row rows[] = {
        {320, 240, true, 320, 240, 1},
        {320, 480, true, 320, 480, 2},
        {640, 240, true, 640, 480, 3},
        {100, 100, false, 640, 480, 3},
        {640, 480, false, 640, 480, 3},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height));
        // Creation numbers are compared instead of pointers, because a new texture may land at the
        // address of the one just freed.
        const uint64_t before = recordingCreation(target.texture.get());
        EXPECT_EQ(target.resize(worker.get(), row.width, row.height), row.grows);
        EXPECT_EQ(target.width, row.expectWidth);
        EXPECT_EQ(target.height, row.expectHeight);
        EXPECT_EQ(target.textureRevision, row.revision);
        ASSERT_NE(target.texture, nullptr);
        EXPECT_EQ(target.texture->getDesc().width, row.expectWidth);
        EXPECT_EQ(target.texture->getDesc().height, row.expectHeight);
        EXPECT_EQ(recordingCreation(target.texture.get()) == before, !row.grows);
    }
    EXPECT_EQ(uint32_t(target.format), 20u);
    EXPECT_EQ(label(target.texture.get()), "Render Target Color #1048576");
    EXPECT_EQ(target.resolvedTexture, nullptr) << "a single-sample target resolves to itself";
    EXPECT_EQ(target.getResolvedTexture(), target.texture.get());

    RenderTarget depth(Address, RenderTarget::UsageDepth, samples(1), false);
    EXPECT_TRUE(depth.resize(worker.get(), 64, 32));
    EXPECT_EQ(uint32_t(depth.format), 32u);
    EXPECT_EQ(label(depth.texture.get()), "Render Target Depth #1048576");
}

// Covers zero on either axis, one pixel above the limit of 16384 on either axis, and a valid size
// whose texture the device refuses. All of them must leave width at 0 and print a message, and
// later calls must cope with the missing texture.
TEST_F(RenderTargetTest, SizesItCannotMakeLeaveTheTargetEmpty) {
    struct Row {
        uint32_t width, height;
        bool refuseTexture;
    };
    const Row rows[] = {{0, 240, false}, {320, 0, false}, {16385, 16, false}, {16, 16385, false}, {320, 240, true}};
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height));
        // A fresh target for each row, so that emptiness comes from this row's failure.
        RenderTarget target(Address, RenderTarget::UsageColor, samples(1), false);
        if (row.refuseTexture) {
            // Armed just before the set-up, so that the refusal hits this target's texture.
            recordingDevice()->failNext("createTexture");
        }
        testing::internal::CaptureStderr();
        target.setupColor(worker.get(), row.width, row.height);
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(target.isEmpty());
        EXPECT_EQ(target.width, 0u);
        EXPECT_NE(printed.find("[vesmer]"), std::string::npos);
        // Recording on an empty target does nothing.
        list()->begin();
        target.clearColorTarget(worker.get());
        target.downsampleTarget(worker.get(), shaders());
        EXPECT_TRUE(list()->commands().empty());
        list()->end();
    }
}

// The image is 320 x 16 starting at row 8, drawn at the smaller of the two scales. At 2.5 x 2 it
// is 640 wide in a space of 800, so x starts at (800 - 640) / 2 = 80. At 1 x 2 its 16 rows sit in
// a band that starts at 8 * 2 = 16 and is 32 high, so y starts at 16 + (32 - 16) / 2 = 24.
TEST_F(RenderTargetTest, RAMImagesAreDrawnAtTheSmallerFactorCentredAlongTheOther) {
    FramebufferStoragePool pool;
    FramebufferStorage *storage = pool.acquire(worker.get(), false, 320, 16, false);
    ASSERT_NE(storage, nullptr);
    RenderTarget target(Address, RenderTarget::UsageColor, samples(1), false);
    ASSERT_TRUE(target.resize(worker.get(), 800, 480));
    struct Row {
        RenderTargetScale scale;
        std::string viewport, scissor;
    };
    const Row rows[] = {
        {{2.0f, 2.0f}, "0,16,640,32,0,1", "[0,16,640,48]"},
        {{2.5f, 2.0f}, "80,16,640,32,0,1", "[80,16,720,48]"},
        {{1.0f, 2.0f}, "0,24,320,16,0,1", "[0,24,320,40]"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.viewport);
        // Only the scale changes between rows; the texture stays at 800 x 480, large enough for
        // all three.
        target.resolutionScale = row.scale;
        // Cleared so that each row proves that its own draw marks the target as written.
        target.modified = false;
        list()->begin();
        target.copyFromRAM(worker.get(), storage, 320, 16, 8, shaders());
        EXPECT_EQ(commandsOf("setViewports"), std::vector<std::string>{"setViewports(" + row.viewport + ")"});
        // The scissor is given by its edges and the viewport by its size: 80 + 640 = 720 and 16 +
        // 32 = 48.
        EXPECT_EQ(commandsOf("setScissors"), std::vector<std::string>{"setScissors(" + row.scissor + ")"});
        EXPECT_EQ(commandsOf("drawInstanced"), std::vector<std::string>{"drawInstanced(3 1 0 0)"});
        // All three textures must change state in one call before the draw: the target to be
        // written, the change and mask textures to be read.
        EXPECT_EQ(commandsOf("barriers"),
            std::vector<std::string>{"barriers(GRAPHICS " + label(target.texture.get()) + ":COLOR_WRITE " +
                label(storage->changeTexture.get()) + ":SHADER_READ " + label(storage->maskTexture.get()) +
                ":SHADER_READ)"});
        EXPECT_TRUE(target.modified);
        list()->end();
    }
}

TEST_F(RenderTargetTest, DepthTargetsDrawThroughTheirDummyAndCopiesPairOnlyOtherKinds) {
    RenderTarget color(Address, RenderTarget::UsageColor, samples(1), false);
    RenderTarget depth(Address + 0x40000, RenderTarget::UsageDepth, samples(1), false);
    ASSERT_TRUE(color.resize(worker.get(), 64, 48));
    ASSERT_TRUE(depth.resize(worker.get(), 64, 48));

    list()->begin();
    depth.clearDepthTarget(worker.get());
    // The clear has to create the dummy colour texture, since the depth target's framebuffer is
    // made with a colour attachment beside the depth one.
    ASSERT_NE(depth.dummyTexture, nullptr);
    EXPECT_EQ(label(depth.dummyTexture.get()), "Render Target Dummy");
    const auto *framebuffer = dynamic_cast<const RecordingFramebuffer *>(depth.framebuffer.get());
    ASSERT_NE(framebuffer, nullptr);
    EXPECT_EQ(framebuffer->depthAttachment, depth.texture.get());
    EXPECT_EQ(framebuffer->colorAttachments, std::vector<const RenderTexture *>{depth.dummyTexture.get()});
    EXPECT_EQ(commandsOf("clearDepth").size(), 1u);

    // Depth into colour reads the depth target through its copy-source set.
    const RenderRect rect = {0, 0, 32, 16};
    color.copyFromTarget(worker.get(), &depth, rect, shaders());
    // The set belongs to the source and not to the target drawn into, so it is looked for on
    // depth.
    ASSERT_NE(depth.copySourceSet, nullptr);
    EXPECT_EQ(commandsOf("drawInstanced").size(), 1u);
    EXPECT_EQ(commandsOf("setViewports").back(), "setViewports(0,0,32,16,0,1)");
    EXPECT_TRUE(color.modified);

    // Colour into colour is never asked for and records nothing.
    RenderTarget other(Address + 0x80000, RenderTarget::UsageColor, samples(1), false);
    ASSERT_TRUE(other.resize(worker.get(), 64, 48));
    // Counted after the resize and compared as a total, because the list still holds the commands
    // of the copy above.
    const size_t before = list()->commands().size();
    other.copyFromTarget(worker.get(), &color, rect, shaders());
    EXPECT_EQ(list()->commands().size(), before);
    EXPECT_FALSE(other.modified);
}

// The clear marks the target as modified, the first resolve records its command and takes the mark
// away, and the second finds nothing to do. Without the mark set by the clear, not even the first
// would be recorded.
TEST_F(RenderTargetTest, MultisampledTargetsResolveOnceAfterEachWrite) {
    // A shader library of its own, set up for the same four samples as the target; the common
    // shaders are set up first.
    ShaderLibrary hardware(false, true);
    ASSERT_TRUE(hardware.setupCommonShaders(&renderInterface, device.get()));
    ASSERT_TRUE(hardware.setupMultisamplingShaders(&renderInterface, device.get(), samples(4)));
    RenderTarget target(Address, RenderTarget::UsageColor, samples(4), false);
    ASSERT_TRUE(target.resize(worker.get(), 64, 48));
    ASSERT_NE(target.resolvedTexture, nullptr);
    EXPECT_EQ(label(target.resolvedTexture.get()), "Render Target Color Resolved #1048576");
    EXPECT_EQ(target.resolvedTexture->getDesc().multisampling.sampleCount, 1u);
    EXPECT_EQ(target.getResolvedTexture(), target.resolvedTexture.get());

    list()->begin();
    target.clearColorTarget(worker.get());
    target.resolveTarget(worker.get(), &hardware);
    target.resolveTarget(worker.get(), &hardware);
    // The destination comes first in the recorded call: the single-sample texture, then the
    // multisampled one.
    EXPECT_EQ(commandsOf("resolveTexture"), std::vector<std::string>{"resolveTexture(" +
        label(target.resolvedTexture.get()) + " " + label(target.texture.get()) + ")"});
    EXPECT_FALSE(target.modified);
}

// Each axis is divided by the factor, rounded down and kept at 1 or more, and the shader runs in
// groups of 8 x 8 pixels, rounded up. Factor 3 gives 64 / 3 = 21 by 16 pixels, hence 3 x 2 groups.
// The rows share one target, so their order matters: factor 50 must make a new texture although
// factor 100 already left one of 1 x 1. The factor decides, not the size.
TEST_F(RenderTargetTest, DownsampleTexturesFollowTheFactor) {
    RenderTarget target(Address, RenderTarget::UsageColor, samples(1), false);
    ASSERT_TRUE(target.resize(worker.get(), 64, 48));
    struct Row {
        uint32_t factor;
        bool created;
        uint32_t width, height;
        std::string groups;
    };
    const Row rows[] = {
        {2, true, 32, 24, "4 3 1"},
        {2, false, 32, 24, "4 3 1"},   // kept while only the contents change
        {3, true, 21, 16, "3 2 1"},
        {0, true, 64, 48, "8 6 1"},    // 0 counts as 1
        {100, true, 1, 1, "1 1 1"},    // above the width and height: one pixel, one group
        {50, true, 1, 1, "1 1 1"},     // above the height only
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.factor);
        target.downsampleMultiplier = row.factor;
        // Taken before the call, as the old texture may be gone afterwards.
        const uint64_t before = recordingCreation(target.downsampledTexture.get());
        list()->begin();
        target.downsampleTarget(worker.get(), shaders());
        ASSERT_NE(target.downsampledTexture, nullptr);
        EXPECT_EQ(recordingCreation(target.downsampledTexture.get()) != before, row.created);
        EXPECT_EQ(target.downsampledTexture->getDesc().width, row.width);
        EXPECT_EQ(target.downsampledTexture->getDesc().height, row.height);
        EXPECT_EQ(commandsOf("dispatch"), std::vector<std::string>{"dispatch(" + row.groups + ")"});
        list()->end();
    }
    EXPECT_EQ(label(target.downsampledTexture.get()), "Render Target Downsampled");
}

// Sizes are clamped to 1 and 16384. The misalignment concerns d, the margin left on each side when
// the width is drawn at the whole factor: (250 - 100 * 2) / 2 = 25 is one off a multiple of 2. For
// 3.5 x 3, d is (1120 - 960) / 2 = 80, one short of 81, so 1 is expected and not the remainder 2.
TEST_F(RenderTargetTest, ScaledSizesAndTheirMisalignment) {
    struct Row {
        uint32_t width, height;
        RenderTargetScale scale;
        uint32_t expectWidth, expectHeight, misalignment;
    };
    const Row rows[] = {
        {320, 240, {2.5f, 2.0f}, 800, 480, 0},  // d = 80, grid 2
        {100, 240, {2.5f, 2.0f}, 250, 480, 1},  // d = 25
        {320, 240, {3.5f, 3.0f}, 1120, 720, 1}, // d = 80, grid 3
        {320, 240, {1.0f, 1.0f}, 320, 240, 0},
        {0, 0, {2.0f, 2.0f}, 1, 1, 0},
        {20000, 10, {1.0f, 1.0f}, 16384, 10, 0},
        {320, 240, {0.001f, 0.001f}, 1, 1, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.width) + " at " + std::to_string(row.scale.x));
        const RenderTargetSize size = RenderTarget::computeScaledSize(row.width, row.height, row.scale);
        EXPECT_EQ(size.width, row.expectWidth);
        EXPECT_EQ(size.height, row.expectHeight);
        EXPECT_EQ(size.misalignment, row.misalignment);
    }
}

// The scale is raised just enough for the scaled width to be even: 101 * 3 = 303 becomes 304, so x
// is 304 / 101. The y scale stays as given, and so does x when the width is even already.
TEST_F(RenderTargetTest, EvenWidthScaleRoundsOddTargetWidthsUp) {
    RenderTargetScale odd = RenderTarget::computeEvenWidthScale(321, {1.0f, 2.0f});
    // Compared with a float tolerance because x comes from a division; the values that must pass
    // through unchanged are compared exactly.
    EXPECT_FLOAT_EQ(odd.x, 322.0f / 321.0f);
    EXPECT_EQ(odd.y, 2.0f);
    EXPECT_EQ(RenderTarget::computeEvenWidthScale(320, {1.0f, 1.0f}).x, 1.0f);
    EXPECT_FLOAT_EQ(RenderTarget::computeEvenWidthScale(101, {3.0f, 3.0f}).x, 304.0f / 101.0f);
}

} // namespace
} // namespace Vesmer

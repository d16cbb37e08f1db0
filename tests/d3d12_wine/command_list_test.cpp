// What command lists do with calls that lack what they use: one line per kind of problem for
// the list's life, nothing recorded, and the list still submits and works.
#include "d3d12_test_kit.h"

namespace Vesmer {
namespace {

using D3D12Test::device;
using D3D12Test::Rgba;
using D3D12Test::StderrCapture;

// Records the same faulty calls twice on one list and compares what each recording writes to
// stderr. The first has to name each kind of problem once; the second may repeat only the refused
// footprint, and then draws and reads back a texture to show that the list still works.
TEST(D3D12CommandLists, CallsMissingWhatTheyUseRecordNothingAndSayOnce) {
    ASSERT_NE(device(), nullptr);
    std::unique_ptr<RenderCommandQueue> queue = device()->createCommandQueue(RenderCommandListType::DIRECT);
    std::unique_ptr<RenderCommandList> list = queue->createCommandList(RenderCommandListType::DIRECT);
    std::unique_ptr<RenderCommandFence> fence = device()->createCommandFence();
    std::unique_ptr<RenderTexture> target =
        device()->createTexture(RenderTextureDesc::ColorTarget(8, 8, RenderFormat::R8G8B8A8_UNORM));
    std::unique_ptr<RenderBuffer> readback =
        device()->createBuffer(RenderBufferDesc::ReadbackBuffer(D3D12Test::readbackPitch(8) * 8));
    ASSERT_TRUE(queue && list && fence && target && readback);
    const RenderTexture *colors[] = {target.get()};
    RenderFramebufferDesc framebufferDesc;
    framebufferDesc.colorAttachments = colors;
    framebufferDesc.colorAttachmentsCount = 1;
    std::unique_ptr<RenderFramebuffer> framebuffer = device()->createFramebuffer(framebufferDesc);
    const RenderPushConstantRange push = {0, 0, 0, 16, RenderShaderStageFlag::PIXEL};
    const RenderDescriptorRange range = {RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 0, nullptr};
    const RenderDescriptorSetDesc setDesc = {&range, 1, false, 0};
    RenderPipelineLayoutDesc layoutDesc;
    layoutDesc.pushConstantRanges = &push;
    layoutDesc.pushConstantRangesCount = 1;
    layoutDesc.descriptorSetDescs = &setDesc;
    layoutDesc.descriptorSetDescsCount = 1;
    std::unique_ptr<RenderPipelineLayout> layout = device()->createPipelineLayout(layoutDesc);
    std::unique_ptr<RenderDescriptorSet> set = device()->createDescriptorSet(setDesc);
    ASSERT_TRUE(framebuffer && layout && set);

    const float values[4] = {};
    const RenderViewport viewport = {0, 0, 8, 8, 0, 1};
    const RenderRect scissor = {0, 0, 8, 8};
    // The order decides which check each call meets. The first calls run with no pipeline, layout
    // or framebuffer set. Setting the layout lets the next ones get as far as a missing index or
    // missing data, and setting the framebuffer, which has one colour attachment and no depth,
    // does the same for the clears.
    auto recordMistakes = [&] {
        list->drawInstanced(3, 1, 0, 0);
        list->drawIndexedInstanced(3, 1, 0, 0, 0);
        list->clearColor(0, {1, 1, 1, 1}, nullptr, 0);
        list->clearDepth(true, 1.0f, nullptr, 0);
        list->setGraphicsPushConstants(0, values);
        list->setGraphicsDescriptorSet(set.get(), 0);
        list->setComputePushConstants(0, values);
        list->setPipeline(nullptr);
        list->setGraphicsPipelineLayout(layout.get());
        // The layout has a single push-constant range and a single set, so index 1 is the first
        // one missing in both.
        list->setGraphicsPushConstants(1, values);
        list->setGraphicsPushConstants(0, nullptr);
        list->setGraphicsDescriptorSet(set.get(), 1);
        list->setGraphicsDescriptorSet(nullptr, 0);
        // A count of zero is no mistake: neither this call nor the next has a line in the expected
        // output.
        list->setViewports(&viewport, 0);
        list->setScissors(&scissor, 0);
        list->setFramebuffer(framebuffer.get());
        list->clearColor(1, {1, 1, 1, 1}, nullptr, 0);
        list->clearDepth(true, 1.0f, nullptr, 0);
        list->copyBufferRegion(readback.get(), nullptr, 16);
        // The 60 is a row width in texels. At 4 bytes per texel that is 240 bytes, short of the
        // 256 that D3D12 asks row pitches to be a multiple of; 64 texels would pass.
        list->copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback.get(),
                                    RenderFormat::R8G8B8A8_UNORM, 8, 8, 1, 60),
            RenderTextureCopyLocation::Subresource(target.get()), 0, 0, 0, nullptr);
    };
    // Waiting for the fence makes sure the GPU is done with the list before it is recorded again,
    // and that the readback buffer is filled before its texels are compared.
    auto submit = [&] {
        RenderCommandList *lists[] = {list.get()};
        queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
        queue->waitForCommandFence(fence.get());
    };

    StderrCapture first;
    list->begin();
    recordMistakes();
    list->end();
    submit();
    // There are fewer lines than mistakes because calls with the same problem share one.
    // drawIndexedInstanced adds nothing after drawInstanced, the first clearDepth nothing after
    // clearColor, and the null push-constant data nothing after the missing range. The graphics
    // and compute calls without a layout get a line each, and clearColor gets two because its two
    // problems differ.
    EXPECT_EQ(first.take(),
        "D3D12CommandList::drawInstanced skipped: no graphics pipeline is set.\n"
        "D3D12CommandList::clearColor skipped: no framebuffer is set.\n"
        "D3D12CommandList::setGraphicsPushConstants skipped: no pipeline layout is set.\n"
        "D3D12CommandList::setComputePushConstants skipped: no pipeline layout is set.\n"
        "D3D12CommandList::setPipeline skipped: no pipeline was given.\n"
        "D3D12CommandList::setGraphicsPushConstants skipped: the layout has no such push-constant range, or no data "
        "was given.\n"
        "D3D12CommandList::setGraphicsDescriptorSet skipped: the layout has no set at that index.\n"
        "D3D12CommandList::setGraphicsDescriptorSet skipped: no descriptor set was given.\n"
        "D3D12CommandList::clearColor skipped: the framebuffer has no colour attachment at that index.\n"
        "D3D12CommandList::clearDepth skipped: the framebuffer has no depth attachment.\n"
        "D3D12CommandList::copyBufferRegion skipped: a buffer is missing.\n"
        "copyTextureRegion refused a buffer image with rows of 240 bytes: rows must be non-zero multiples of 256.\n");

    // The second recording: the same mistakes say nothing more (a refused footprint says so each
    // time), and what is sound still works.
    StderrCapture second;
    // What was already reported has to outlast begin(), or the lines of the first recording would
    // appear again here.
    list->begin();
    recordMistakes();
    const RenderTextureBarrier toDraw = {target.get(), RenderTextureLayout::COLOR_WRITE};
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toDraw, 1);
    // This clear relies on the framebuffer that recordMistakes has set. The barrier before it puts
    // the target into the layout for colour writes, and the readback must be recorded after it to
    // copy the green texels.
    list->clearColor(0, {0, 1, 0, 1}, nullptr, 0);
    D3D12Test::recordReadback(*list, *target, *readback);
    list->end();
    submit();
    EXPECT_EQ(second.take(),
        "copyTextureRegion refused a buffer image with rows of 240 bytes: rows must be non-zero multiples of 256.\n");
    EXPECT_TRUE(D3D12Test::texelsMatch(D3D12Test::readTexels(*readback, 8, 8), 8,
        [](uint32_t, uint32_t) { return Rgba{0, 255, 0, 255}; }));
}

// The open list stands first in the array, so leaving it out must not end the submission: the
// closed list and the fence that the test waits for come after it.
TEST(D3D12CommandLists, ListStillRecordingIsLeftOutOfASubmission) {
    ASSERT_NE(device(), nullptr);
    std::unique_ptr<RenderCommandQueue> queue = device()->createCommandQueue(RenderCommandListType::DIRECT);
    std::unique_ptr<RenderCommandList> open = queue->createCommandList(RenderCommandListType::DIRECT);
    std::unique_ptr<RenderCommandList> closed = queue->createCommandList(RenderCommandListType::DIRECT);
    std::unique_ptr<RenderCommandFence> fence = device()->createCommandFence();
    ASSERT_TRUE(queue && open && closed && fence);
    closed->begin();
    closed->end();
    open->begin();
    RenderCommandList *lists[] = {open.get(), closed.get()};
    StderrCapture capture;
    queue->executeCommandLists(lists, 2, nullptr, 0, nullptr, 0, fence.get());
    queue->waitForCommandFence(fence.get());
    EXPECT_EQ(capture.take(), "executeCommandLists left out a command list that is still recording.\n");
    // The refused list is still in its recording state and can be ended as usual.
    open->end();
}

TEST(D3D12CommandLists, ListTypesOutsideTheThreeAreRefused) {
    ASSERT_NE(device(), nullptr);
    std::unique_ptr<RenderCommandQueue> queue = device()->createCommandQueue(RenderCommandListType::DIRECT);
    ASSERT_NE(queue, nullptr);
    for (const RenderCommandListType type :
        {RenderCommandListType::DIRECT, RenderCommandListType::COMPUTE, RenderCommandListType::COPY}) {
        // A direct queue makes lists of all three types, not only of its own.
        std::unique_ptr<RenderCommandList> list = queue->createCommandList(type);
        ASSERT_NE(list, nullptr);
        // The interface pointer is a member of the D3D12 class, not of RenderCommandList, so the
        // test casts down to it. That is valid because the list comes from this backend's queue.
        const auto &native = static_cast<const D3D12CommandList &>(*list);
        // Wine's lists stop at the second interface: no sample positions or ray tracing.
        EXPECT_EQ(native.d3d4.get(), nullptr);
    }
    StderrCapture capture;
    // 9 is none of the three types above. The call has to return null and name the number.
    EXPECT_EQ(queue->createCommandList(RenderCommandListType(9)), nullptr);
    EXPECT_EQ(capture.take(), "createCommandList refused list type 9: only direct, compute and copy lists exist.\n");
}

} // namespace
} // namespace Vesmer

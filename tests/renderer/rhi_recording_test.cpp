/*
 * Drives the recording render interface through the abstract render types, then reads its log to
 * see what was called, on which objects and in which order. Labels such as list1 or swapChain1 tie
 * the log texts to the objects made. Breaches of the calling contract are queried separately as
 * misuses, so a test can demand an exact call sequence and no misuse at once. The rest covers
 * object lifetimes, failed creation, threads, buffer mapping, descriptor indices and window
 * resizing.
 */
#include "support/recording_render_interface.h"

#include "rhi/render_buffer_mapping.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <thread>

namespace Vesmer {
namespace {

using Strings = std::vector<std::string>;

// A device with one direct queue, list and fence, as every render worker has.
struct RecordingFixture : testing::Test {
    // Members are built in this order and destroyed in reverse, so fence, list and queue go before
    // the device, and the interface goes last. Another order would use the device before it
    // exists, or destroy parents while their children live, which the log notes as a misuse.
    RecordingRenderInterface renderInterface;
    std::unique_ptr<RenderDevice> device = renderInterface.createDevice();
    // Gives access to the controls that the abstract device lacks, such as failNext and
    // setWindowSize. A device of another type makes the cast throw.
    RecordingDevice &recordingDevice = dynamic_cast<RecordingDevice &>(*device);
    RecordingLog &log = renderInterface.log();

    std::unique_ptr<RenderCommandQueue> queue = device->createCommandQueue(RenderCommandListType::DIRECT);
    std::unique_ptr<RenderCommandList> list = queue->createCommandList(RenderCommandListType::DIRECT);
    std::unique_ptr<RenderCommandFence> fence = device->createCommandFence();
};

// Setup and frame are kept apart: the objects are made first, then the log is cleared, so the
// expected list is exactly one frame from acquire to present.
TEST_F(RecordingFixture, RecordsASmallFrameInOrder) {
    auto acquired = device->createCommandSemaphore();
    auto drawn = device->createCommandSemaphore();
    auto swapChain = queue->createSwapChain(RenderWindow{nullptr, 0x400001}, 2, RenderFormat::B8G8R8A8_UNORM);
    ASSERT_NE(swapChain, nullptr);
    // A new swap chain still has to be sized. The textures are asked for after resize, and the
    // framebuffers are built on them.
    ASSERT_TRUE(swapChain->needsResize());
    ASSERT_TRUE(swapChain->resize());
    ASSERT_EQ(swapChain->getTextureCount(), 2u);

    std::vector<std::unique_ptr<RenderFramebuffer>> framebuffers;
    for (uint32_t i = 0; i < swapChain->getTextureCount(); i++) {
        const RenderTexture *attachment = swapChain->getTexture(i);
        RenderFramebufferDesc desc;
        // Points at a local of this iteration, which suffices because the framebuffer is created
        // before the iteration ends.
        desc.colorAttachments = &attachment;
        desc.colorAttachmentsCount = 1;
        framebuffers.push_back(device->createFramebuffer(desc));
    }

    const RenderPushConstantRange pushRange = {0, 0, 0, 4, RenderShaderStageFlag::PIXEL};
    const RenderDescriptorRange ranges[] = {{RenderDescriptorRangeType::TEXTURE, 1, 0},
        {RenderDescriptorRangeType::SAMPLER, 1, 1}};
    RenderDescriptorSetDesc setDesc;
    setDesc.descriptorRanges = ranges;
    setDesc.descriptorRangesCount = 2;
    RenderPipelineLayoutDesc layoutDesc;
    // The descriptions hold pointers, not copies, so the range arrays and setDesc must live until
    // createPipelineLayout returns.
    layoutDesc.pushConstantRanges = &pushRange;
    layoutDesc.pushConstantRangesCount = 1;
    layoutDesc.descriptorSetDescs = &setDesc;
    layoutDesc.descriptorSetDescsCount = 1;
    auto layout = device->createPipelineLayout(layoutDesc);
    const uint8_t code[] = {0x03, 0x02, 0x23, 0x07};
    auto shader = device->createShader(code, sizeof(code), "main", RenderShaderFormat::SPIRV);
    RenderGraphicsPipelineDesc pipelineDesc;
    pipelineDesc.pipelineLayout = layout.get();
    pipelineDesc.vertexShader = shader.get();
    pipelineDesc.pixelShader = shader.get();
    pipelineDesc.renderTargetFormat[0] = RenderFormat::B8G8R8A8_UNORM;
    pipelineDesc.renderTargetCount = 1;
    auto pipeline = device->createGraphicsPipeline(pipelineDesc);
    auto image = device->createTexture(RenderTextureDesc::Texture2D(320, 240, 1, RenderFormat::R8G8B8A8_UNORM));
    // The name replaces the numbered label in the log, hence viImage in the expected barrier.
    image->setName("viImage");
    auto sampler = device->createSampler(RenderSamplerDesc());
    // Made from the same description as the pipeline layout, so flat index 0 is the texture and
    // index 1 the sampler.
    auto set = device->createDescriptorSet(setDesc);
    set->setTexture(0, image.get(), RenderTextureLayout::SHADER_READ);
    set->setSampler(1, sampler.get());
    ASSERT_TRUE(layout && shader && pipeline && image && sampler && set);

    log.clear();

    // The present path's frame.
    uint32_t index = 99;
    // index starts at 99, so the 0 checked next can only have been written by this call.
    ASSERT_TRUE(swapChain->acquireTexture(acquired.get(), &index));
    ASSERT_EQ(index, 0u);
    RenderTexture *target = swapChain->getTexture(index);
    list->begin();
    const RenderTextureBarrier toRead[] = {{target, RenderTextureLayout::COLOR_WRITE},
        {image.get(), RenderTextureLayout::SHADER_READ}};
    // Both transitions go before the draw: the target becomes writable as a colour attachment and
    // the image readable by the shader.
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, toRead, 2);
    // The framebuffers were made in texture order, so the acquired index also picks the one that
    // wraps target.
    list->setFramebuffer(framebuffers[index].get());
    list->clearColor(0, RenderColor{0, 0, 0, 1});
    list->setPipeline(pipeline.get());
    list->setGraphicsPipelineLayout(layout.get());
    const float gamma = 1.0f;
    // Comes after the pipeline layout, without which it would be noted as a misuse. The log shows
    // the bytes in memory order: 1.0f is 0x3F800000, printed as 0000803f on a little-endian
    // machine.
    list->setGraphicsPushConstants(0, &gamma);
    list->setGraphicsDescriptorSet(set.get(), 0);
    const RenderViewport viewport = {0, 0, 1280, 960, 0, 1};
    list->setViewports(&viewport, 1);
    const RenderRect scissor = {0, 0, 1280, 960};
    list->setScissors(&scissor, 1);
    list->drawInstanced(3, 1, 0, 0);
    const RenderTextureBarrier toPresent = {target, RenderTextureLayout::PRESENT};
    // The last barrier before the list ends: the target has to leave COLOR_WRITE for PRESENT
    // before it is shown.
    list->barriers(RenderBarrierStage::NONE, nullptr, 0, &toPresent, 1);
    list->end();
    RenderCommandList *lists[] = {list.get()};
    RenderCommandSemaphore *waits[] = {acquired.get()};
    RenderCommandSemaphore *signals[] = {drawn.get()};
    // Ties the frame together: the submission waits for the acquired texture, signals the
    // semaphore that present waits on, and signals the fence waited on next. Without the fence
    // argument that wait would be a misuse.
    queue->executeCommandLists(lists, 1, waits, 1, signals, 1, fence.get());
    queue->waitForCommandFence(fence.get());
    swapChain->wait();
    ASSERT_TRUE(swapChain->present(index, signals, 1));

    // Labels count per kind in creation order, so acquired is semaphore1 and drawn is semaphore2.
    // The comparison is on exact text, so a changed log format has to be carried over here.
    const Strings expected = {
        "swapChain1.acquireTexture(0 semaphore1)",
        "list1.begin()",
        "list1.barriers(GRAPHICS swapChain1.texture0:COLOR_WRITE viImage:SHADER_READ)",
        "list1.setFramebuffer(framebuffer1)",
        "list1.clearColor(0 0,0,0,1 [])",
        "list1.setPipeline(pipeline1)",
        "list1.setGraphicsPipelineLayout(layout1)",
        "list1.setGraphicsPushConstants(0 0000803f)",
        "list1.setGraphicsDescriptorSet(set1 0)",
        "list1.setViewports(0,0,1280,960,0,1)",
        "list1.setScissors([0,0,1280,960])",
        "list1.drawInstanced(3 1 0 0)",
        "list1.barriers(NONE swapChain1.texture0:PRESENT)",
        "list1.end()",
        "queue1.executeCommandLists([list1] wait [semaphore1] signal [semaphore2] fence fence1)",
        "queue1.waitForCommandFence(fence1)",
        "swapChain1.wait()",
        "swapChain1.present(0 [semaphore2])",
    };
    EXPECT_EQ(log.texts(), expected);
    EXPECT_EQ(log.misuses(), Strings());
    // Textures remember the layout of the last barrier recorded for them: COLOR_WRITE was followed
    // by PRESENT for the target.
    EXPECT_EQ(target->getLayout(), RenderTextureLayout::PRESENT);
    EXPECT_EQ(image->getLayout(), RenderTextureLayout::SHADER_READ);

    // The list keeps only what it recorded since its last begin.
    list->begin();
    list->end();
    // The earlier frame is gone, begin itself is not kept, and the entries carry no list label
    // here.
    EXPECT_EQ(dynamic_cast<RecordingCommandList &>(*list).commands(), Strings({"end()"}));
}

// Each case commits one breach and checks the first misuse noted. The cases share the fixture's
// list and fence, so a case that begins the list also ends it, and no case signals the fence.
TEST_F(RecordingFixture, NotesMisusesOfTheContract) {
    struct Case {
        const char *name;
        std::function<void()> run;
        const char *misuse;
    };
    auto framebufferlessDraw = [&] {
        list->begin();
        // The list is open, so the missing framebuffer is what gets noted.
        list->drawInstanced(3, 1, 0, 0);
        list->end();
    };
    auto pushWithoutLayout = [&] {
        list->begin();
        const uint32_t value = 1;
        list->setComputePushConstants(0, &value);
        list->end();
    };
    const Case cases[] = {
        {"recording into a closed list", [&] { list->drawInstanced(3, 1, 0, 0); },
            "list1: drawInstanced on a closed list"},
        {"drawing without a framebuffer", framebufferlessDraw, "list1: drawInstanced without a framebuffer"},
        {"push constants without a layout", pushWithoutLayout,
            "list1: setComputePushConstants without a pipeline layout"},
        {"waiting on a fence nothing signals", [&] { queue->waitForCommandFence(fence.get()); },
            "queue1: waitForCommandFence on fence1, which no submission signals"},
        {"submitting an open list",
            [&] {
                // Still open when submitted. It is ended afterwards so that the list is left
                // closed.
                list->begin();
                RenderCommandList *lists[] = {list.get()};
                queue->executeCommandLists(lists, 1);
                list->end();
            },
            "queue1: executeCommandLists of list1, which was not ended"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the notes of the previous case, so the front entry belongs to this one.
        log.clear();
        // Captured and thrown away: the check goes through the log, and the printed text would
        // only clutter the test output.
        testing::internal::CaptureStderr();
        c.run();
        testing::internal::GetCapturedStderr();
        const Strings misuses = log.misuses();
        // Fatal on purpose, since front on an empty vector is undefined.
        ASSERT_FALSE(misuses.empty());
        EXPECT_EQ(misuses.front(), c.misuse);
    }
}

TEST(RecordingLifetimes, ObjectsOutlivingTheirDeviceQueueOrInterfaceAreNoted) {
    // Declared first and handed to the interface through the settings, because the notes are read
    // after the interface is destroyed.
    RecordingLog log;
    RecordingInterfaceSettings settings;
    settings.log = &log;
    auto renderInterface = std::make_unique<RecordingRenderInterface>(settings);
    std::unique_ptr<RenderDevice> device = renderInterface->createDevice();
    std::unique_ptr<RenderCommandQueue> queue = device->createCommandQueue(RenderCommandListType::DIRECT);
    std::unique_ptr<RenderCommandList> list = queue->createCommandList(RenderCommandListType::DIRECT);
    std::unique_ptr<RenderSwapChain> swapChain = queue->createSwapChain(RenderWindow{nullptr, 7}, 2, RenderFormat::B8G8R8A8_UNORM);
    std::unique_ptr<RenderBuffer> buffer = device->createBuffer(RenderBufferDesc::UploadBuffer(16));
    // Later notes use this name in place of the numbered label.
    buffer->setName("renamed");

    // In order: nothing to note.
    list.reset();
    EXPECT_EQ(log.misuses(), Strings());

    // Three parents are destroyed while one child each still lives: the queue before its swap
    // chain, the device before its buffer, the interface before a second device. Each note names
    // the parent and the survivor.
    queue.reset();
    device.reset();
    // Made after the first device is gone, so the interface has just this one, device2, left to
    // report.
    std::unique_ptr<RenderDevice> second = renderInterface->createDevice();
    renderInterface.reset();
    EXPECT_EQ(log.misuses(), Strings({"queue1 destroyed while swapChain1 made from it lives",
                                      "device1 destroyed while renamed made from it lives",
                                      "interface1 destroyed while device2 made from it lives"}));
    // The orphans go without further notes.
    swapChain.reset();
    buffer.reset();
    second.reset();
    EXPECT_EQ(log.misuses().size(), 3u);
}

TEST_F(RecordingFixture, InjectedCreationFailuresAnswerNone) {
    // Each call arms one failure for the named operation. The command list is made by the queue,
    // yet its failure is armed on the device as well.
    recordingDevice.failNext("createBuffer");
    recordingDevice.failNext("createCommandList");
    testing::internal::CaptureStderr();
    auto failedBuffer = device->createBuffer(RenderBufferDesc::UploadBuffer(64));
    auto failedList = queue->createCommandList(RenderCommandListType::DIRECT);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(failedBuffer, nullptr);
    EXPECT_EQ(failedList, nullptr);
    EXPECT_EQ(printed, "vkCreateBuffer failed with error code 0xFFFFFFFF.\n"
                       "vkAllocateCommandBuffers failed with error code 0xFFFFFFFF.\n");

    // Only the requested number of failures: the next creation works again.
    auto buffer = device->createBuffer(RenderBufferDesc::UploadBuffer(64));
    ASSERT_NE(buffer, nullptr);
    EXPECT_TRUE(buffer->isValid());

    // Descriptions that cannot make an object answer none as well, never a hollow object.
    testing::internal::CaptureStderr();
    // In turn: a size of zero, a width of zero, no attachment, an empty pipeline description, a
    // queue type outside the enumeration and an empty window.
    EXPECT_EQ(device->createBuffer(RenderBufferDesc::DefaultBuffer(0)), nullptr);
    EXPECT_EQ(device->createTexture(RenderTextureDesc::Texture2D(0, 16, 1, RenderFormat::R8_UNORM)), nullptr);
    EXPECT_EQ(device->createFramebuffer(RenderFramebufferDesc()), nullptr);
    EXPECT_EQ(device->createGraphicsPipeline(RenderGraphicsPipelineDesc()), nullptr);
    EXPECT_EQ(device->createCommandQueue(RenderCommandListType(7)), nullptr);
    EXPECT_EQ(queue->createSwapChain(RenderWindow{}, 2, RenderFormat::B8G8R8A8_UNORM), nullptr);
    testing::internal::GetCapturedStderr();

    // A separate interface, because the fixture's one already has its device.
    RecordingInterfaceSettings noGpu;
    noGpu.deviceAvailable = false;
    RecordingRenderInterface withoutDevice(noGpu);
    EXPECT_EQ(withoutDevice.createDevice(), nullptr);
}

TEST_F(RecordingFixture, OperationsOnAnInvalidObjectPrintOnceAndDoNothing) {
    // Built directly with its last argument false, since the device's create operations answer
    // none instead of handing out an invalid object.
    RecordingBuffer hollow(&log, RenderBufferDesc::UploadBuffer(64), false);
    ASSERT_FALSE(hollow.isValid());
    testing::internal::CaptureStderr();
    EXPECT_EQ(hollow.map(0, nullptr), nullptr);
    EXPECT_EQ(hollow.map(0, nullptr), nullptr);
    hollow.unmap(0, nullptr);
    EXPECT_EQ(hollow.createBufferFormattedView(RenderFormat::R32_UINT), nullptr);
    // Four calls, one line: it names the first refused operation, and the second map, the unmap
    // and the view stay silent.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "RenderBuffer::map ignored: the object has no GPU resource.\n");
    // Refused operations are not logged as if they had happened.
    EXPECT_EQ(log.operations(hollow.label()), Strings());

    // What a backend's create operation hands back: valid objects pass, hollow ones become none.
    EXPECT_EQ(renderKeepValid(std::make_unique<RecordingBuffer>(&log, RenderBufferDesc::UploadBuffer(4), false)),
        nullptr);
    EXPECT_NE(renderKeepValid(std::make_unique<RecordingBuffer>(&log, RenderBufferDesc::UploadBuffer(4), true)),
        nullptr);
}

// Several threads share one device and its log without any locking in the test, so creation,
// numbering and logging must cope with that themselves.
TEST_F(RecordingFixture, DeviceCreatesFromSeveralThreadsAtOnce) {
    constexpr int ThreadCount = 4;
    constexpr int PerThread = 50;
    // Sized before the threads start and not resized afterwards. Each thread appends to its own
    // inner vector, so the test adds no shared writes.
    std::vector<std::vector<std::unique_ptr<RenderBuffer>>> made(ThreadCount);
    std::vector<std::thread> threads;
    log.clear();
    for (int t = 0; t < ThreadCount; t++) {
        // t is copied because the loop goes on changing it; what is captured by reference outlives
        // the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < PerThread; i++) {
                made[t].push_back(device->createBuffer(RenderBufferDesc::UploadBuffer(64)));
            }
        });
    }
    // Must come before made is read, as the threads are still filling it.
    for (std::thread &thread : threads) {
        thread.join();
    }
    std::set<std::string> labels;
    for (const auto &buffers : made) {
        for (const auto &buffer : buffers) {
            ASSERT_NE(buffer, nullptr);
            labels.insert(dynamic_cast<RecordingBuffer &>(*buffer).label());
        }
    }
    // A set drops duplicates, so 4 * 50 = 200 labels means that no number was given out twice.
    EXPECT_EQ(labels.size(), size_t(ThreadCount * PerThread));
    // One entry per creation, so none was lost when threads wrote at the same time.
    EXPECT_EQ(log.operations().size(), size_t(ThreadCount * PerThread));
}

TEST_F(RecordingFixture, MappingIsCheckedAndScoped) {
    auto upload = device->createBuffer(RenderBufferDesc::UploadBuffer(16));
    auto &recordingUpload = dynamic_cast<RecordingBuffer &>(*upload);
    {
        // The inner block ends the mapping's life, and with it the map, before isMapped is asked
        // again.
        RenderBufferMapping mapping(upload.get());
        ASSERT_TRUE(mapping);
        // The 10 characters fit the 16-byte buffer; the terminating zero is not copied.
        std::memcpy(mapping.data(), "fernhollow", 10);
        EXPECT_TRUE(recordingUpload.isMapped());
    }
    EXPECT_FALSE(recordingUpload.isMapped());
    EXPECT_EQ(std::memcmp(recordingUpload.contents().data(), "fernhollow", 10), 0);

    // A refused map gives an empty mapping and no unmap.
    recordingUpload.setMapFails(true);
    log.clear();
    testing::internal::CaptureStderr();
    {
        RenderBufferMapping mapping(upload.get());
        EXPECT_FALSE(mapping);
        EXPECT_EQ(mapping.data(), nullptr);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "vmaMapMemory failed with error code 0xFFFFFFFF.\n");
    // Just the failed map. An unmap from the mapping's destructor would show up as a second entry.
    EXPECT_EQ(log.texts(), Strings({"buffer1.map(failed)"}));

    // GPU-only memory has no CPU address.
    auto gpuOnly = device->createBuffer(RenderBufferDesc::DefaultBuffer(16, RenderBufferFlag::VERTEX));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(RenderBufferMapping(gpuOnly.get()));
    // Mapping no buffer at all gives an empty mapping as well.
    EXPECT_FALSE(RenderBufferMapping(nullptr));
    testing::internal::GetCapturedStderr();
}

TEST_F(RecordingFixture, DescriptorSetsRefuseIndicesOutsideTheSet) {
    const RenderDescriptorRange ranges[] = {{RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 0},
        {RenderDescriptorRangeType::TEXTURE, 4096, 1}};
    RenderDescriptorSetDesc desc;
    desc.descriptorRanges = ranges;
    desc.descriptorRangesCount = 2;
    desc.lastRangeIsBoundless = true;
    // This size counts, not the 4096 in the range: 1 constant buffer + 8 textures = 9 descriptors,
    // so 8 is the last index accepted and 9 the first refused.
    desc.boundlessRangeSize = 8;
    auto set = device->createDescriptorSet(desc);
    auto &recordingSet = dynamic_cast<RecordingDescriptorSet &>(*set);
    auto texture = device->createTexture(RenderTextureDesc::Texture2D(4, 4, 1, RenderFormat::R8G8B8A8_UNORM));
    auto constants = device->createBuffer(RenderBufferDesc::UploadBuffer(65536, RenderBufferFlag::CONSTANT));

    set->setBuffer(0, constants.get());
    set->setTexture(8, texture.get(), RenderTextureLayout::SHADER_READ);
    testing::internal::CaptureStderr();
    set->setTexture(9, texture.get(), RenderTextureLayout::SHADER_READ);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "setTexture refused descriptor index 9: the set holds 9 descriptors.\n");
    // A null object leaves the descriptor as it was.
    set->setTexture(1, nullptr, RenderTextureLayout::SHADER_READ);

    EXPECT_EQ(recordingSet.describe(0), "buffer buffer1 size 65536");
    EXPECT_EQ(recordingSet.describe(8), "texture texture1 SHADER_READ");
    EXPECT_EQ(recordingSet.describe(9), "");
    // Nothing was ever written at index 1: the null texture neither filled it nor left a trace.
    EXPECT_EQ(recordingSet.describe(1), "");
    // A refused index prints a message but does not count as a misuse.
    EXPECT_EQ(log.misuses(), Strings());
}

// Walks the swap chain through a first sizing, a minimised window and a restored one of another
// size.
TEST_F(RecordingFixture, SwapChainFollowsTheWindowThroughMinimising) {
    auto swapChain = queue->createSwapChain(RenderWindow{nullptr, 7}, 3, RenderFormat::B8G8R8A8_UNORM);
    ASSERT_NE(swapChain, nullptr);
    EXPECT_TRUE(swapChain->needsResize());
    EXPECT_TRUE(swapChain->isEmpty());
    ASSERT_TRUE(swapChain->resize());
    EXPECT_FALSE(swapChain->needsResize());
    EXPECT_EQ(swapChain->getWidth(), 1280u);
    EXPECT_EQ(swapChain->getHeight(), 960u);

    // A minimised window has no area: the chain reports itself empty, and resize fails instead of
    // making textures of size zero.
    recordingDevice.setWindowSize(0, 0);
    EXPECT_TRUE(swapChain->isEmpty());
    EXPECT_FALSE(swapChain->resize());

    recordingDevice.setWindowSize(800, 600);
    // The chain still has the old size until resize runs, and the change of window size is what it
    // notices.
    EXPECT_TRUE(swapChain->needsResize());
    ASSERT_TRUE(swapChain->resize());
    EXPECT_EQ(swapChain->getWidth(), 800u);
    // Index 2 is the last of the three textures, and they were remade at the new width. The next
    // index answers null rather than failing.
    EXPECT_EQ(swapChain->getTexture(2)->getDesc().width, 800u);
    EXPECT_EQ(swapChain->getTexture(3), nullptr);
    EXPECT_EQ(swapChain->getRefreshRate(), 0u);
}

// With no colour attachment to measure, width and height have to come from the depth texture.
TEST_F(RecordingFixture, DepthOnlyFramebufferTakesTheDepthSize) {
    auto depth = device->createTexture(RenderTextureDesc::DepthTarget(640, 480, RenderFormat::D32_FLOAT));
    RenderFramebufferDesc desc;
    desc.depthAttachment = depth.get();
    auto framebuffer = device->createFramebuffer(desc);
    ASSERT_NE(framebuffer, nullptr);
    EXPECT_EQ(framebuffer->getWidth(), 640u);
    EXPECT_EQ(framebuffer->getHeight(), 480u);
}

TEST_F(RecordingFixture, SampleCountsOnlyForRenderableFormats) {
    // The union of 1, 2, 4 and 8 samples. The block-compressed and unknown formats below answer 0,
    // meaning no count at all, not even single-sampled.
    EXPECT_EQ(device->getSampleCountsSupported(RenderFormat::D32_FLOAT), 0xFu);
    EXPECT_EQ(device->getSampleCountsSupported(RenderFormat::BC1_UNORM), 0u);
    EXPECT_EQ(device->getSampleCountsSupported(RenderFormat::UNKNOWN), 0u);
}

} // namespace
} // namespace Vesmer

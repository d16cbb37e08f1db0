// A whole frame on the CPU driver: clears, scissored clears, a textured full-screen triangle
// with push constants and an immutable sampler, a block-compressed upload, a resolve of a
// multisampled target, and a read-back compared pixel by pixel.
#include "vulkan_drawing.h"

#include "fullscreen.spv.h"
#include "textured.spv.h"

#include <cstdint>

namespace Vesmer {
namespace {

using VulkanFrameTest = VulkanTest;

// Side of the square frame. The rectangles below assume 64: an 8-pixel border, 48 drawn pixels,
// and another 8-pixel border.
constexpr uint32_t Size = 64;

// What the last buffer-to-image copy recorded.
VkBufferImageCopy g_uploadRegion = {};
// The driver's own function, which seeUpload must call: while the shim is in scope,
// vkCmdCopyBufferToImage points at seeUpload itself and would recurse.
PFN_vkCmdCopyBufferToImage g_driverCopyBufferToImage = nullptr;

void VKAPI_PTR seeUpload(VkCommandBuffer commandBuffer, VkBuffer buffer, VkImage image, VkImageLayout layout,
    uint32_t count, const VkBufferImageCopy *regions) {
    // A call with another number of regions is passed on but leaves the recorded region as it was.
    if (count == 1) {
        g_uploadRegion = regions[0];
    }
    g_driverCopyBufferToImage(commandBuffer, buffer, image, layout, count, regions);
}

// One 4x4 block of a single 5:6:5 colour: colour 0 above colour 1 (black) selects four-colour
// blocks, and every index 0 picks colour 0.
void writeBlock(uint8_t *block, uint16_t color) {
    // The colour is stored low byte first, so red 0xF800 becomes 00 F8. Colour 1 and the four
    // index bytes stay zero.
    const uint8_t bytes[8] = {uint8_t(color), uint8_t(color >> 8), 0, 0, 0, 0, 0, 0};
    memcpy(block, bytes, sizeof(bytes));
}

// Each step paints its own part of the frame, so a wrong pixel points at the step that failed:
// columns 0 to 7 and 56 to 63 come from scissored clears, the 48x48 middle from the textured draw,
// columns 24 to 39 of the last eight rows from the resolve, and the rest from the full clear.
TEST_F(VulkanFrameTest, EveryPixelOfTheFrameIsTheExpectedOne) {
    RenderDevice *dev = device();
    std::unique_ptr<RenderCommandQueue> queue = dev->createCommandQueue(RenderCommandListType::DIRECT);
    ASSERT_NE(queue, nullptr);

    // Targets: the frame, and a four-sample target resolved into it.
    std::unique_ptr<RenderTexture> target =
        dev->createTexture(RenderTextureDesc::ColorTarget(Size, Size, RenderFormat::R8G8B8A8_UNORM));
    RenderMultisampling fourSamples;
    fourSamples.sampleCount = 4;
    std::unique_ptr<RenderTexture> multisampled =
        dev->createTexture(RenderTextureDesc::ColorTarget(16, 8, RenderFormat::R8G8B8A8_UNORM, fourSamples));
    ASSERT_TRUE(target && multisampled);
    const RenderTexture *targetAttachments[] = {target.get()};
    const RenderTexture *multisampledAttachments[] = {multisampled.get()};
    RenderFramebufferDesc framebufferDesc;
    framebufferDesc.colorAttachments = targetAttachments;
    framebufferDesc.colorAttachmentsCount = 1;
    std::unique_ptr<RenderFramebuffer> framebuffer = dev->createFramebuffer(framebufferDesc);
    // The description is reused with its count of one; only the attachment array changes.
    framebufferDesc.colorAttachments = multisampledAttachments;
    std::unique_ptr<RenderFramebuffer> multisampledFramebuffer = dev->createFramebuffer(framebufferDesc);
    ASSERT_TRUE(framebuffer && multisampledFramebuffer);
    EXPECT_EQ(framebuffer->getWidth(), Size);

    // A 6x6 BC1 texture: 2x2 blocks of red, green, blue and white.
    std::unique_ptr<RenderTexture> texture =
        dev->createTexture(RenderTextureDesc::Texture2D(6, 6, 1, RenderFormat::BC1_UNORM));
    // Six texels round up to two blocks each way, so four blocks of 8 bytes make 32.
    std::unique_ptr<RenderBuffer> upload = dev->createBuffer(RenderBufferDesc::UploadBuffer(32));
    ASSERT_TRUE(texture && upload);
    {
        auto *blocks = static_cast<uint8_t *>(upload->map());
        ASSERT_NE(blocks, nullptr);
        // Blocks follow row order: red and green on top, blue and white below.
        writeBlock(blocks + 0, 0xF800);
        writeBlock(blocks + 8, 0x07E0);
        writeBlock(blocks + 16, 0x001F);
        writeBlock(blocks + 24, 0xFFFF);
        upload->unmap();
    }

    // Texture and an immutable nearest sampler in set 0; a colour scale as push constant.
    RenderSamplerDesc samplerDesc;
    // Nearest filtering gives each pixel one exact texel. Linear filtering would mix colours at
    // the block borders and break the exact comparison.
    samplerDesc.minFilter = RenderFilter::NEAREST;
    samplerDesc.magFilter = RenderFilter::NEAREST;
    samplerDesc.mipmapMode = RenderMipmapMode::NEAREST;
    samplerDesc.addressU = samplerDesc.addressV = samplerDesc.addressW = RenderTextureAddressMode::CLAMP;
    std::unique_ptr<RenderSampler> sampler = dev->createSampler(samplerDesc);
    ASSERT_NE(sampler, nullptr);
    const RenderSampler *immutable[] = {sampler.get()};
    // The sampler is part of the layout, so only the texture at index 0 is written into the set.
    // The pipeline layout and the set are built from the same description, which keeps them
    // compatible.
    const RenderDescriptorRange ranges[] = {{RenderDescriptorRangeType::TEXTURE, 1, 0, nullptr},
        {RenderDescriptorRangeType::SAMPLER, 1, 1, immutable}};
    RenderDescriptorSetDesc setDesc;
    setDesc.descriptorRanges = ranges;
    setDesc.descriptorRangesCount = 2;
    std::unique_ptr<RenderPipelineLayout> layout =
        makePipelineLayout(dev, {0, 0, 0, 16, RenderShaderStageFlag::PIXEL}, &setDesc);
    std::unique_ptr<RenderDescriptorSet> set = dev->createDescriptorSet(setDesc);
    ASSERT_TRUE(layout && set);
    set->setTexture(0, texture.get(), RenderTextureLayout::SHADER_READ);

    std::unique_ptr<RenderShader> vertexShader = testShader(dev, fullscreenSpirv);
    std::unique_ptr<RenderShader> pixelShader = testShader(dev, texturedSpirv);
    ASSERT_TRUE(vertexShader && pixelShader);
    RenderGraphicsPipelineDesc pipelineDesc = colorPipelineDesc(layout.get(), vertexShader.get(), pixelShader.get());
    pipelineDesc.depthClipEnabled = true;
    std::unique_ptr<RenderPipeline> pipeline = dev->createGraphicsPipeline(pipelineDesc);
    ASSERT_NE(pipeline, nullptr);

    std::unique_ptr<RenderBuffer> readback = dev->createBuffer(RenderBufferDesc::ReadbackBuffer(Size * Size * 4));
    ASSERT_NE(readback, nullptr);

    // Channels are multiples of 0.2, which land on whole bytes (0.2 is 51, 0.6 is 153), so the
    // comparison needs no tolerance.
    const RenderColor a = {0.2f, 0.4f, 0.6f, 1.0f};
    const RenderColor b = {0.8f, 0.2f, 0.0f, 1.0f};
    const RenderColor c = {0.0f, 0.6f, 0.8f, 1.0f};
    const RenderColor d = {0.4f, 0.8f, 0.2f, 1.0f};
    const float scale[4] = {1.0f, 1.0f, 0.0f, 1.0f};

    // The swap and the saved pointer must both be in place before the list is recorded, since
    // recording the copy calls seeUpload.
    ScopedEntryPoint<PFN_vkCmdCopyBufferToImage> uploadShim(vkCmdCopyBufferToImage, seeUpload);
    g_driverCopyBufferToImage = uploadShim.original();
    submitAndWait(dev, queue.get(), [&](RenderCommandList *list) {
        const RenderBufferBarrier uploadBarrier = {upload.get(), RenderBufferAccess::READ};
        const RenderTextureBarrier toCopy = {texture.get(), RenderTextureLayout::COPY_DEST};
        list->barriers(RenderBarrierStage::COPY, &uploadBarrier, 1, &toCopy, 1);
        list->copyTextureRegion(RenderTextureCopyLocation::Subresource(texture.get()),
            RenderTextureCopyLocation::PlacedFootprint(upload.get(), RenderFormat::BC1_UNORM, 6, 6, 1, 6));

        const RenderTextureBarrier toDraw[] = {{texture.get(), RenderTextureLayout::SHADER_READ},
            {target.get(), RenderTextureLayout::COLOR_WRITE}, {multisampled.get(), RenderTextureLayout::COLOR_WRITE}};
        // One barrier call takes the texture from copying to sampling and readies both colour
        // targets, ahead of the clears and the draw.
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, toDraw, 3);
        list->setFramebuffer(framebuffer.get());
        // The whole frame is cleared first; the two side strips then overwrite it.
        list->clearColor(0, a);
        const RenderRect left = {0, 0, 8, int32_t(Size)};
        const RenderRect right = {56, 0, int32_t(Size), int32_t(Size)};
        list->clearColor(0, b, &left, 1);
        list->clearColor(0, c, &right, 1);

        list->setPipeline(pipeline.get());
        list->setGraphicsPipelineLayout(layout.get());
        list->setGraphicsDescriptorSet(set.get(), 0);
        list->setGraphicsPushConstants(0, scale);
        // The viewport is given as origin and size, the scissor as edges; both mean pixels 8 to
        // 55. Six texels across 48 pixels make each texel 8 pixels wide.
        const RenderViewport viewport = {8.0f, 8.0f, 48.0f, 48.0f, 0.0f, 1.0f};
        const RenderRect scissor = {8, 8, 56, 56};
        list->setViewports(&viewport, 1);
        list->setScissors(&scissor, 1);
        list->drawInstanced(3, 1, 0, 0);

        list->setFramebuffer(multisampledFramebuffer.get());
        // All four samples hold the same colour, so averaging them in the resolve gives exactly
        // that colour.
        list->clearColor(0, d);

        const RenderTextureBarrier toResolve[] = {{multisampled.get(), RenderTextureLayout::RESOLVE_SOURCE},
            {target.get(), RenderTextureLayout::RESOLVE_DEST}};
        list->barriers(RenderBarrierStage::COPY, nullptr, 0, toResolve, 2);
        const RenderRect resolved = {0, 0, 16, 8};
        // The 16x8 source lands at (24, 56), filling columns 24 to 39 and ending exactly at the
        // frame's bottom edge.
        list->resolveTextureRegion(target.get(), 24, 56, multisampled.get(), &resolved);

        const RenderBufferBarrier readbackBarrier = {readback.get(), RenderBufferAccess::WRITE};
        const RenderTextureBarrier toRead = {target.get(), RenderTextureLayout::COPY_SOURCE};
        list->barriers(RenderBarrierStage::COPY, &readbackBarrier, 1, &toRead, 1);
        // The destination comes first. A row width of Size packs the rows without padding, which
        // the pixel index in the comparison relies on.
        list->copyTextureRegion(
            RenderTextureCopyLocation::PlacedFootprint(readback.get(), RenderFormat::R8G8B8A8_UNORM, Size, Size, 1, Size),
            RenderTextureCopyLocation::Subresource(target.get()));
        list->barriers(RenderBarrierStage::COPY, &readbackBarrier, 1, nullptr, 0);
    });

    // The block-compressed upload covers whole blocks in the buffer but only 6x6 texels.
    EXPECT_EQ(g_uploadRegion.bufferRowLength, 8u);
    EXPECT_EQ(g_uploadRegion.bufferImageHeight, 8u);
    EXPECT_EQ(g_uploadRegion.imageExtent.width, 6u);
    EXPECT_EQ(g_uploadRegion.imageExtent.height, 6u);

    auto rgba = [](RenderColor color) {
        return Rgba{uint8_t(color.r * 255.0f + 0.5f), uint8_t(color.g * 255.0f + 0.5f),
            uint8_t(color.b * 255.0f + 0.5f), uint8_t(color.a * 255.0f + 0.5f)};
    };
    // Texture blocks after the scale that drops blue: red, green / black, yellow.
    const Rgba blocks[2][2] = {{{255, 0, 0, 255}, {0, 255, 0, 255}}, {{0, 0, 0, 255}, {255, 255, 0, 255}}};
    // The side columns must be tested before the middle, which checks only y: pixel (3, 20) would
    // otherwise pass as textured, and x - 8 would wrap around.
    auto expected = [&](uint32_t x, uint32_t y) {
        if (x >= 24 && x < 40 && y >= 56) {
            return rgba(d);
        }
        if (x < 8) {
            return rgba(b);
        }
        if (x >= 56) {
            return rgba(c);
        }
        if (y >= 8 && y < 56) {
            // Pixel (41, 20) gives texel (4, 1) and so block [0][1], green. The second block
            // column shows only two of its four texels, since the texture is 6 wide.
            const uint32_t texelX = (x - 8) / 8;
            const uint32_t texelY = (y - 8) / 8;
            return blocks[texelY / 4][texelX / 4];
        }
        return rgba(a);
    };
    const std::vector<uint8_t> pixels = readBuffer(readback.get());
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < Size; y++) {
        for (uint32_t x = 0; x < Size; x++) {
            const uint8_t *p = &pixels[(y * Size + x) * 4];
            const Rgba got = {p[0], p[1], p[2], p[3]};
            // The count rises only on a mismatch and keeps rising after the first eight, so the
            // output stays short while the total is complete.
            if (got != expected(x, y) && wrong++ < 8) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << got << ", expected " << expected(x, y);
            }
        }
    }
    EXPECT_EQ(wrong, 0u);
}

TEST_F(VulkanFrameTest, ComputeDispatchFillsAStorageBuffer) {
    RenderDevice *dev = device();
    std::unique_ptr<RenderCommandQueue> queue = dev->createCommandQueue(RenderCommandListType::DIRECT);
    constexpr uint32_t Count = 128;
    std::unique_ptr<RenderBuffer> values =
        dev->createBuffer(RenderBufferDesc::DefaultBuffer(Count * 4, RenderBufferFlag::STORAGE));
    std::unique_ptr<RenderBuffer> readback = dev->createBuffer(RenderBufferDesc::ReadbackBuffer(Count * 4));
    ASSERT_TRUE(queue && values && readback);
    FillProgram fill;
    // The buffer must exist by now, because make writes it into the descriptor set.
    ASSERT_TRUE(fill.make(dev, values.get()));
    EXPECT_EQ(fill.pipeline->getProgram("anything").programIndex, 0u);

    const uint32_t factor = 3;
    submitAndWait(dev, queue.get(), [&](RenderCommandList *list) {
        const RenderBufferBarrier toWrite = {values.get(), RenderBufferAccess::WRITE};
        list->barriers(RenderBarrierStage::COMPUTE, &toWrite, 1, nullptr, 0);
        fill.bind(list, factor);
        // Two groups cover the 128 elements. The division drops any remainder, so Count has to
        // stay a multiple of 64.
        list->dispatch(Count / 64, 1, 1);
        // The read barrier makes the copy wait for the shader's writes. The second entry is used
        // again after the copy.
        const RenderBufferBarrier toCopy[] = {{values.get(), RenderBufferAccess::READ},
            {readback.get(), RenderBufferAccess::WRITE}};
        list->barriers(RenderBarrierStage::COPY, toCopy, 2, nullptr, 0);
        list->copyBuffer(readback.get(), values.get());
        list->barriers(RenderBarrierStage::COPY, &toCopy[1], 1, nullptr, 0);
    });
    const std::vector<uint8_t> bytes = readBuffer(readback.get());
    for (uint32_t i = 0; i < Count; i++) {
        uint32_t value;
        // memcpy takes the word out of the byte vector without an aliasing cast. Element 5, for
        // instance, must be 15.
        memcpy(&value, &bytes[i * 4], 4);
        ASSERT_EQ(value, i * factor) << "element " << i;
    }
}

} // namespace
} // namespace Vesmer

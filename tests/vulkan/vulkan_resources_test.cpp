// Buffers, textures, views and pools on the CPU driver.
#include "vulkan_fixture.h"

#include "rhi/render_buffer_mapping.h"
#include "vulkan/vulkan_buffer.h"
#include "vulkan/vulkan_conversions.h"
#include "vulkan/vulkan_pool.h"
#include "vulkan/vulkan_texture.h"

#include <cstring>
#include <vector>

namespace Vesmer {
namespace {

using VulkanResourcesTest = VulkanTest;

// Byte i is seed + 7 * i modulo 256, so seed 1 gives 1, 8, 15. As 7 is odd, the sequence repeats
// only after 256 bytes, and a copy shifted by less than that would not compare equal.
std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; i++) {
        bytes[i] = uint8_t(seed + i * 7);
    }
    return bytes;
}

TEST_F(VulkanResourcesTest, HostBuffersKeepTheirBytesAcrossMapAndUnmap) {
    const RenderBufferDesc descs[] = {RenderBufferDesc::UploadBuffer(4096, RenderBufferFlag::VERTEX),
        RenderBufferDesc::ReadbackBuffer(4096)};
    for (const RenderBufferDesc &desc : descs) {
        SCOPED_TRACE(uint32_t(desc.heapType));
        std::unique_ptr<RenderBuffer> buffer = device()->createBuffer(desc);
        ASSERT_NE(buffer, nullptr);
        // Seeding with the heap type gives each of the two buffers its own contents.
        const std::vector<uint8_t> bytes = pattern(4096, uint8_t(desc.heapType));
        {
            // The inner scope ends this mapping before the next one opens, so the comparison reads
            // through a fresh map instead of the pointer that was written.
            RenderBufferMapping mapping(buffer.get());
            ASSERT_TRUE(mapping);
            memcpy(mapping.data(), bytes.data(), bytes.size());
        }
        RenderBufferMapping mapping(buffer.get());
        ASSERT_TRUE(mapping);
        EXPECT_EQ(memcmp(mapping.data(), bytes.data(), bytes.size()), 0);
    }
}

TEST_F(VulkanResourcesTest, NestedMapsShareOnePointerUntilTheLastUnmap) {
    std::unique_ptr<RenderBuffer> buffer = device()->createBuffer(RenderBufferDesc::UploadBuffer(256));
    ASSERT_NE(buffer, nullptr);
    // The map count and the cached pointer are not part of the RenderBuffer interface, so the test
    // looks at them through the Vulkan type.
    auto *vulkanBuffer = static_cast<VulkanBuffer *>(buffer.get());
    void *first = buffer->map();
    void *second = buffer->map();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    buffer->unmap();
    // Two maps brought the count to 2, and the first unmap only lowers it to 1. The pointer has to
    // survive that, as the other holder may still be writing through it.
    EXPECT_EQ(vulkanBuffer->allocation.mapCount, 1u);
    EXPECT_NE(vulkanBuffer->allocation.mapped, nullptr) << "one map is still open";
    buffer->unmap();
    EXPECT_EQ(vulkanBuffer->allocation.mapCount, 0u);
    EXPECT_EQ(vulkanBuffer->allocation.mapped, nullptr);
    // An unmatched unmap changes nothing.
    buffer->unmap();
    // The count must stop at 0 rather than go below it, or the next map would not be counted as
    // the first one.
    EXPECT_EQ(vulkanBuffer->allocation.mapCount, 0u);
}

TEST_F(VulkanResourcesTest, BufferUsageAndFormattedViews) {
    std::unique_ptr<RenderBuffer> buffer = device()->createBuffer(
        RenderBufferDesc::DefaultBuffer(1024, RenderBufferFlag::STORAGE | RenderBufferFlag::FORMATTED));
    ASSERT_NE(buffer, nullptr);
    std::unique_ptr<RenderBufferFormattedView> view = buffer->createBufferFormattedView(RenderFormat::R32_UINT);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isValid());
    // The view keeps a plain pointer to the buffer it was made from. Here the view is declared
    // later and so is destroyed first.
    EXPECT_EQ(static_cast<VulkanBufferFormattedView *>(view.get())->buffer, buffer.get());
    // No command list has used the buffer yet, so there is no earlier stage for a barrier to wait
    // on.
    EXPECT_EQ(static_cast<VulkanBuffer *>(buffer.get())->barrierStages, RenderBarrierStage::NONE);
}

TEST_F(VulkanResourcesTest, RefusedCreationsAnswerNoneWithTheRefusedCall) {
    // The lambdas capture nothing, so they convert to plain Vulkan function pointers. Both
    // replacements stay in place until the end of the test and cover both creations below.
    ScopedEntryPoint<PFN_vkCreateBuffer> refuseBuffers(vkCreateBuffer,
        [](VkDevice, const VkBufferCreateInfo *, const VkAllocationCallbacks *, VkBuffer *) {
            return VK_ERROR_OUT_OF_DEVICE_MEMORY;
        });
    ScopedEntryPoint<PFN_vkAllocateMemory> refuseMemory(vkAllocateMemory,
        [](VkDevice, const VkMemoryAllocateInfo *, const VkAllocationCallbacks *, VkDeviceMemory *) {
            return VK_ERROR_OUT_OF_HOST_MEMORY;
        });
    // Capturing starts before the first refused call. The text is compared whole, so an extra
    // message on stderr would fail the test as well.
    testing::internal::CaptureStderr();
    EXPECT_EQ(device()->createBuffer(RenderBufferDesc::UploadBuffer(64)), nullptr);
    // The buffer fails at vkCreateBuffer and never gets as far as asking for memory. An image does
    // not go through that call, so the texture gets past its creation and is refused at
    // vkAllocateMemory, which gives one message from each.
    EXPECT_EQ(device()->createTexture(RenderTextureDesc::Texture2D(4, 4, 1, RenderFormat::R8_UNORM)), nullptr);
    // VkResult errors are negative and are printed as 32-bit two's complement: -2, out of device
    // memory, reads 0xFFFFFFFE and -1, out of host memory, reads 0xFFFFFFFF.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "vkCreateBuffer failed with error code 0xFFFFFFFE.\n"
        "vkAllocateMemory failed with error code 0xFFFFFFFF.\n");
}

TEST_F(VulkanResourcesTest, TexturesOfEveryKindAndTheirViews) {
    // Each row pairs a texture with a view that suits it, and the loop below puts every pair
    // through the same checks. The name goes into the trace, so a failure tells which row it came
    // from.
    struct Row {
        const char *name;
        RenderTextureDesc desc;
        RenderTextureViewDesc view;
    };
    RenderTextureDesc volume = RenderTextureDesc::Texture2D(16, 16, 1, RenderFormat::R8G8B8A8_UNORM);
    // The volume starts as a 2D description and is turned into 3D by its dimension and depth. Its
    // view needs the same change of dimension to match the image.
    volume.dimension = RenderTextureDimension::TEXTURE_3D;
    volume.depth = 8;
    RenderTextureViewDesc volumeView = RenderTextureViewDesc::Texture2D(RenderFormat::R8G8B8A8_UNORM);
    volumeView.dimension = RenderTextureDimension::TEXTURE_3D;
    // The view starts at level 1 and takes three levels, which reaches exactly the last level of
    // the four-level texture it is paired with.
    RenderTextureViewDesc swizzled = RenderTextureViewDesc::Texture2D(RenderFormat::R8G8B8A8_UNORM, 1, 3);
    swizzled.componentMapping = {RenderSwizzle::A, RenderSwizzle::ONE, RenderSwizzle::ZERO,
        static_cast<RenderSwizzle>(7)};
    RenderMultisampling fourSamples;
    fourSamples.sampleCount = 4;
    const Row rows[] = {
        {"2D", RenderTextureDesc::Texture2D(64, 32, 1, RenderFormat::B8G8R8A8_UNORM),
            RenderTextureViewDesc::Texture2D(RenderFormat::B8G8R8A8_UNORM)},
        {"3D", volume, volumeView},
        {"mipmapped, swizzled view of three levels",
            RenderTextureDesc::Texture2D(64, 64, 4, RenderFormat::R8G8B8A8_UNORM), swizzled},
        {"BC1", RenderTextureDesc::Texture2D(8, 8, 1, RenderFormat::BC1_UNORM),
            RenderTextureViewDesc::Texture2D(RenderFormat::BC1_UNORM)},
        {"depth, seen through a depth view", RenderTextureDesc::DepthTarget(32, 32, RenderFormat::D32_FLOAT),
            RenderTextureViewDesc::Texture2D(RenderFormat::D32_FLOAT)},
        {"multisampled colour target", RenderTextureDesc::ColorTarget(32, 32, RenderFormat::R8G8B8A8_UNORM,
                                           fourSamples),
            RenderTextureViewDesc::Texture2D(RenderFormat::R8G8B8A8_UNORM)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<RenderTexture> texture = device()->createTexture(row.desc);
        ASSERT_NE(texture, nullptr);
        auto *vulkanTexture = static_cast<VulkanTexture *>(texture.get());
        EXPECT_NE(vulkanTexture->imageView, VK_NULL_HANDLE);
        EXPECT_EQ(vulkanTexture->format, toVk(row.desc.format));
        EXPECT_EQ(vulkanTexture->fullRange.levelCount, row.desc.mipLevels);
        // The aspect follows the depth flag of the description: the D32_FLOAT target has only a
        // depth aspect, and the other rows, block-compressed and multisampled ones included, have
        // only colour.
        EXPECT_EQ(vulkanTexture->fullRange.aspectMask, (row.desc.flags & RenderTextureFlag::DEPTH_TARGET)
                ? VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT)
                : VkImageAspectFlags(VK_IMAGE_ASPECT_COLOR_BIT));
        // Creation alone records no transition, so the tracked layout is still unknown.
        EXPECT_EQ(texture->getLayout(), RenderTextureLayout::UNKNOWN);
        EXPECT_TRUE(vulkanTexture->ownsImage);
        std::unique_ptr<RenderTextureView> view = texture->createTextureView(row.view);
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(view->isValid());
    }
}

TEST_F(VulkanResourcesTest, UploadPoolMakesMappableBuffers) {
    RenderPoolDesc poolDesc;
    poolDesc.heapType = RenderHeapType::UPLOAD;
    poolDesc.useLinearAlgorithm = true;
    std::unique_ptr<RenderPool> pool = device()->createPool(poolDesc);
    ASSERT_NE(pool, nullptr);
    // Declared after the pool, so the buffers are destroyed before the pool they were allocated
    // from.
    std::vector<std::unique_ptr<RenderBuffer>> buffers;
    for (uint32_t i = 0; i < 3; i++) {
        // The sizes are 512, 1024 and 1536 bytes, so the pool has to serve unequal requests that
        // are all alive together.
        buffers.push_back(pool->createBuffer(RenderBufferDesc::UploadBuffer(512 * (i + 1))));
        ASSERT_NE(buffers.back(), nullptr);
        auto *vulkanBuffer = static_cast<VulkanBuffer *>(buffers.back().get());
        EXPECT_EQ(vulkanBuffer->pool, static_cast<VulkanPool *>(pool.get()));
        const VkMemoryPropertyFlags host = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
        // Masking leaves room for further property bits. Host-visible memory can be mapped, and
        // coherent memory needs no explicit flush after a write.
        EXPECT_EQ(vulkanBuffer->allocation.propertyFlags & host, host);
        RenderBufferMapping mapping(buffers.back().get());
        ASSERT_TRUE(mapping);
        // Writing a byte shows that the mapped pointer is usable, not merely non-null.
        mapping.data()[0] = uint8_t(i);
    }
    // The same pool also has to hand out a texture while its three buffers are still alive; only
    // its creation is checked.
    std::unique_ptr<RenderTexture> texture =
        pool->createTexture(RenderTextureDesc::Texture2D(8, 8, 1, RenderFormat::R8_UNORM));
    EXPECT_NE(texture, nullptr);
}

} // namespace
} // namespace Vesmer

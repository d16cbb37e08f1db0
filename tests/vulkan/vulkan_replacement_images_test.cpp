// Replacement images on the CPU driver: uploaded through a copy queue as the stream threads do,
// every level reads back as the file holds it, with the validation layers quiet.
#include "vulkan_fixture.h"

#include "support/gpu_transfer.h"
#include "support/texture_pack_files.h"
#include "textures/replacement_texture.h"

#include <cstring>

namespace Vesmer {
namespace {

// Two queues split the work: uploads are recorded and run on the copy queue, while level() reads
// back through the direct queue. onCopyQueue waits on its fence before it returns, so a level is
// fully written before the other queue touches it.
class ReplacementImageVulkanTest : public VulkanTest {
protected:
    void SetUp() override {
        VulkanTest::SetUp();
        copyQueue = device()->createCommandQueue(RenderCommandListType::COPY);
        directQueue = device()->createCommandQueue(RenderCommandListType::DIRECT);
        ASSERT_NE(copyQueue, nullptr);
        ASSERT_NE(directQueue, nullptr);
    }
    void TearDown() override {
        // Both queues come from the device, so they are released while the base fixture still
        // holds it.
        directQueue.reset();
        copyQueue.reset();
        VulkanTest::TearDown();
    }

    // Records the upload with `record` into a copy list, runs it and waits.
    template <typename Record>
    void onCopyQueue(Record record) {
        std::unique_ptr<RenderCommandList> list = copyQueue->createCommandList(RenderCommandListType::COPY);
        std::unique_ptr<RenderCommandFence> fence = device()->createCommandFence();
        // A failed ASSERT leaves only this helper, not the test. `record` then never runs, so
        // upload() returns null and the cache test's `read` stays false; the callers assert on
        // those.
        ASSERT_TRUE(list && fence);
        list->begin();
        record(list.get());
        list->end();
        RenderCommandList *lists[] = {list.get()};
        copyQueue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
        // The list and fence are locals and die on return, so the GPU has to be finished with them
        // by then.
        copyQueue->waitForCommandFence(fence.get());
    }

    // The upload buffer is declared outside the callback because the copy reads from it when the
    // list runs, not when it is recorded. It is freed on return, after the wait.
    std::unique_ptr<Texture> upload(const Bytes &file) {
        std::unique_ptr<Texture> texture;
        std::unique_ptr<RenderBuffer> uploadBuffer;
        onCopyQueue([&](RenderCommandList *list) {
            texture = loadTextureFromBytes(device(), list, file.data(), file.size(), uploadBuffer);
        });
        return texture;
    }

    std::vector<uint8_t> level(Texture &texture, uint32_t mipLevel) {
        return readTextureBytes(device(), directQueue.get(), texture.texture.get(), mipLevel);
    }

    std::unique_ptr<RenderCommandQueue> copyQueue;
    std::unique_ptr<RenderCommandQueue> directQueue;
};

TEST_F(ReplacementImageVulkanTest, PNGAndBC1DDSReadBackEqualToTheirSource) {
    const Bytes rgba = noiseBytes(5 * 3 * 4, 21);
    std::unique_ptr<Texture> png = upload(encodePNG(5, 3, rgba));
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(level(*png, 0), rgba);

    // 10 x 6 in 3 x 2 blocks, level 1 (5 x 3) in 2 x 1; the texture is 12 x 8 and 6 x 4.
    const Bytes blocks = noiseBytes(48 + 16, 22);
    std::unique_ptr<Texture> dds = upload(buildDDS(bc1DDS(10, 6, 2, blocks)));
    ASSERT_NE(dds, nullptr);
    // A BC1 block takes 8 bytes, so level 0 is 3 * 2 * 8 = 48 bytes and level 1 is 2 * 1 * 8 = 16.
    EXPECT_EQ(level(*dds, 0), Bytes(blocks.begin(), blocks.begin() + 48));
    EXPECT_EQ(level(*dds, 1), Bytes(blocks.begin() + 48, blocks.end()));

    // 4 x 18 padded to 4 x 20: level 2 is 1 x 5 texels, two block rows, the file's level 2 one.
    const Bytes tall = noiseBytes(5 * 8 + 3 * 8 + 8, 23);
    std::unique_ptr<Texture> padded = upload(buildDDS(bc1DDS(4, 18, 3, tall)));
    ASSERT_NE(padded, nullptr);
    Bytes lastLevel(tall.end() - 8, tall.end());
    // The file's levels hold 5, 3 and 1 blocks, so its last 8 bytes are level 2. The texture has a
    // second block row there, which is expected to read back as zeros, giving 16 bytes.
    lastLevel.resize(16, 0);
    EXPECT_EQ(level(*padded, 2), lastLevel);
}

TEST_F(ReplacementImageVulkanTest, LowMipLevelsReadBackEqualToTheirRecords) {
    Bytes file;
    LowMipRecordSpec rgba;
    rgba.width = 8;
    rgba.height = 4;
    rgba.dxgiFormat = 28;
    rgba.path = "a.png";
    const Bytes rows0 = noiseBytes(4 * 256, 31), rows1 = noiseBytes(2 * 256, 32);
    // Rows sit 256 bytes apart. The noise fills the padding too, so a copy that took padding for
    // texels would show up in the comparison.
    rgba.levels = {{4 * 256, 256, rows0}, {2 * 256, 256, rows1}};
    appendLowMipRecord(file, rgba);
    LowMipRecordSpec bc1;
    bc1.width = 8;
    bc1.height = 8;
    bc1.dxgiFormat = 71;
    bc1.path = "b.dds";
    const Bytes blocks = noiseBytes(2 * 256, 33);
    bc1.levels = {{2 * 256, 256, blocks}};
    appendLowMipRecord(file, bc1);

    LowMipTextures lowMips;
    uint64_t bytes = 0;
    std::unique_ptr<RenderBuffer> uploadBuffer;
    bool read = false;
    onCopyQueue([&](RenderCommandList *list) {
        read = loadLowMipCache(device(), list, file.data(), file.size(), uploadBuffer, lowMips, bytes);
    });
    ASSERT_TRUE(read);
    // The copy has finished, so the readbacks below must work from the textures alone.
    uploadBuffer.reset();

    // Each level's rows without their pitch padding.
    auto packed = [](const Bytes &rows, size_t count, size_t rowBytes) {
        Bytes out;
        for (size_t row = 0; row < count; row++) {
            out.insert(out.end(), rows.begin() + row * 256, rows.begin() + row * 256 + rowBytes);
        }
        return out;
    };
    // Eight texels of 4 bytes make a 32-byte row, and four make 16 at level 1. The 8 x 8 block
    // texture has two rows of two 8-byte blocks, also 16 bytes each.
    EXPECT_EQ(level(*lowMips["a.png"].texture, 0), packed(rows0, 4, 32));
    EXPECT_EQ(level(*lowMips["a.png"].texture, 1), packed(rows1, 2, 16));
    EXPECT_EQ(level(*lowMips["b.dds"].texture, 0), packed(blocks, 2, 16));
}

} // namespace
} // namespace Vesmer

// Tile copies on the CPU driver: an area of a framebuffer's target drawn at twice the console
// size is copied into a tile copy, texel for texel.
#include "shader_pass_kit.h"

#include "framebuffer/framebuffer_manager.h"
#include "framebuffer/render_target_manager.h"
#include "framebuffer/render_worker.h"

#include <memory>
#include <unordered_set>
#include <vector>

namespace Vesmer {
namespace vulkan_tile_copies_test {

// Checks that a tile copy taken from an enlarged render target keeps its texels unchanged. A known
// pattern is uploaded into the target through a staging texture, a tile copy operation is run over
// part of it, and the copy's texture is read back and compared with the same pattern shifted by
// the area's corner. The fixture's one worker records both submissions on the same command list,
// so each is waited for before the next step uses the list or the result.
constexpr uint32_t Address = 0x100000;
constexpr uint32_t Width = 32;  // console pixels; the target is 64 x 32
constexpr uint32_t Height = 16;

// A texel of the target that differs from every other one in the area copied.
Rgba patternAt(uint32_t x, uint32_t y) {
    // Nothing wraps within the 64 x 32 target: red reaches 63 * 3 + 1 = 190 and green 31 * 7 + 2 =
    // 219, so red alone tells columns apart and green alone tells rows apart.
    return {static_cast<uint8_t>(x * 3 + 1), static_cast<uint8_t>(y * 7 + 2), static_cast<uint8_t>(x ^ (y << 2)),
            static_cast<uint8_t>(255 - x - y)};
}

class TileCopyDrawTest : public SingleSamplePassTest {
protected:
    void SetUp() override {
        SingleSamplePassTest::SetUp();
        // A fatal failure in the base SetUp only leaves that function, so it is checked here
        // before device() is used.
        if (HasFatalFailure()) {
            return;
        }
        worker = std::make_unique<RenderWorker>(device(), "Framebuffer Graphics", RenderCommandListType::DIRECT);
        ASSERT_TRUE(worker->isValid());
    }

    void TearDown() override {
        // The copies and targets are emptied by hand while the worker still exists, because the
        // members themselves are destroyed only after TearDown.
        manager.destroyTileCopies();
        targets.destroyAll();
        worker.reset();
        ShaderPassTest::TearDown();
    }

    std::unique_ptr<RenderWorker> worker;
    FramebufferManager manager;
    RenderTargetManager targets;
};

TEST_F(TileCopyDrawTest, AnAreaOfATwiceSizedTargetIsCopiedTexelForTexel) {
    Framebuffer &framebuffer = manager.get(Address, 2, Width, Height);
    framebuffer.lastWriteUsage = Framebuffer::UsageColor;
    RenderTarget &target = targets.get({Address, Width, 2, RenderTarget::UsageColor});
    ASSERT_TRUE(target.resize(worker.get(), Width * 2, Height * 2));
    ASSERT_EQ(target.format, RenderFormat::R8G8B8A8_UNORM);

    // The target's picture, as drawing would have left it.
    std::vector<Rgba> picture(Width * 2 * Height * 2);
    for (uint32_t y = 0; y < Height * 2; ++y) {
        for (uint32_t x = 0; x < Width * 2; ++x) {
            picture[y * Width * 2 + x] = patternAt(x, y);
        }
    }
    std::unique_ptr<RenderTexture> source =
        texture(RenderTextureDesc::Texture2D(Width * 2, Height * 2, 1, target.format), picture.data(),
                RenderTextureLayout::COPY_SOURCE);
    ASSERT_NE(source, nullptr);
    RenderCommandList *list = worker->commandList.get();
    list->begin();
    // The source texture was created in COPY_SOURCE, so only the target needs a transition.
    const RenderTextureBarrier toCopy{target.texture.get(), RenderTextureLayout::COPY_DEST};
    list->barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
    list->copyTexture(target.texture.get(), source.get());
    list->end();
    worker->execute();
    worker->wait();

    // A load of 16 x 8 console pixels from (4, 2): 32 x 16 texels from (8, 4) of the target.
    TileCopyRegion region;
    region.address = Address;
    region.siz = 2;
    region.left = 4;
    region.top = 2;
    // Right and bottom are exclusive: 20 - 4 = 16 and 10 - 2 = 8, the size the id is acquired
    // with.
    region.right = 20;
    region.bottom = 10;
    region.lineWidth = 16;
    const uint64_t id = manager.acquireTileCopyId(16, 8);
    const std::vector<FramebufferOperation> operations = {FramebufferManager::makeTileCopyOperation(id, region)};
    std::unordered_set<RenderTarget *> resized;
    list->begin();
    manager.performOperations(worker.get(), &manager.storagePool(), nullptr, s_single.get(), nullptr, operations,
                              targets, {2.0f, 2.0f}, 0, 0, resized);
    list->end();
    worker->execute();
    worker->wait();
    EXPECT_TRUE(resized.empty()) << "the target was large enough: its picture stays";

    const TileCopy *copy = manager.findTileCopy(id);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->texture, nullptr);
    ASSERT_EQ(copy->width, 32u);
    ASSERT_EQ(copy->height, 16u);
    const std::vector<Rgba> texels = readTexture<Rgba>(copy->texture.get());
    ASSERT_EQ(texels.size(), size_t{copy->textureWidth} * copy->textureHeight);
    int wrong = 0;
    for (uint32_t y = 0; y < copy->height; ++y) {
        for (uint32_t x = 0; x < copy->width; ++x) {
            const Rgba expected = patternAt(8 + x, 4 + y);
            // The texture may be wider than the copy, so rows are stepped by textureWidth.
            const Rgba &actual = texels[y * copy->textureWidth + x];
            // The counter rises on a mismatch only, and beyond five it counts without printing.
            if (actual != expected && wrong++ < 5) {
                ADD_FAILURE() << "texel (" << x << ", " << y << "): " << actual << ", expected " << expected;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

} // namespace
} // namespace Vesmer

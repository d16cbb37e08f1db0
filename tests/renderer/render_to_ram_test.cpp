// Render to RAM on the recording interface: pairs rendered in batches on the framebuffer worker,
// the depth dummy for pairs without depth, and the TMEM replay that gives each draw's tiles their
// hashes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/configuration.h"
#include "workload/workload_queue.h"
#include "display_list/rdp.h"
#include "display_list/renderer_state.h"
#include "framebuffer/buffer_uploader.h"
#include "framebuffer/framebuffer_manager.h"
#include "framebuffer/render_framebuffer_manager.h"
#include "framebuffer/render_target.h"
#include "framebuffer_recording_kit.h"
#include "support/display_list_kit.h"
#include "support/gbi_words.h"
#include "textures/texture_cache.h"

namespace Vesmer {
namespace {

using fh_test::DisplayListBuilder;
using fh_test::RendererHarness;
using fh_test::TestRdram;
namespace gbi = fh_test::gbi;

constexpr uint32_t ListAt = 0x1000;
constexpr uint32_t FillCycle = 3u << 20;

class RenderToRAMTest : public FramebufferRecordingTest {
protected:
    void SetUp() override {
        FramebufferRecordingTest::SetUp();
        for (std::unique_ptr<BufferUploader>& uploader : uploaders) {
            uploader = std::make_unique<BufferUploader>(device.get());
        }
        harness = RendererHarness::withF3DEX2(memory);
        RendererSetup record = state().setupRecord;
        record.device = device.get();
        record.framebufferGraphicsWorker = worker.get();
        record.shaderLibrary = shaders();
        for (int i = 0; i < 3; ++i) {
            record.uploaders[i] = uploaders[i].get();
        }
        state().setup(record);
    }

    RendererState& state() { return harness->state; }
    RDP& rdp() { return harness->rdp(); }

    size_t executions() {
        const std::vector<std::string> operations = renderInterface.log().operations();
        return static_cast<size_t>(std::count(operations.begin(), operations.end(), "executeCommandLists"));
    }

    // One pair per image, each filled whole, then the full sync.
    void drawPairs(std::initializer_list<uint32_t> images) {
        DisplayListBuilder list(memory, ListAt);
        for (const uint32_t image : images) {
            list << gbi::rdp::setColorImage(0, 2, 64, image) << gbi::rdp::setScissor(0, 0, 0, 4 * 64, 4 * 16)
                 << gbi::rdp::setOtherMode(FillCycle, 0) << gbi::rdp::setFillColor(0xF801F801)
                 << gbi::rdp::fillRect(0, 0, 4 * 63, 4 * 15);
        }
        list << gbi::f3dex2::end();
        harness->runDisplayList(ListAt);
    }

    TestRdram memory{1u << 21};
    std::unique_ptr<BufferUploader> uploaders[3];
    std::unique_ptr<RendererHarness> harness;
};

TEST_F(RenderToRAMTest, WithoutGPUCopiesEveryLaterPairStartsABatch) {
    for (bool copyWithGPU : {true, false}) {
        SCOPED_TRACE(copyWithGPU);
        harness->emulatorConfig.framebufferCopyWithGPU = copyWithGPU;
        // Images met for the first time were reset: their pairs start batches. The second frame
        // draws into images the renderer knows.
        drawPairs({0x100000, 0x110000, 0x120000});
        harness->submitFrame();
        EXPECT_TRUE(harness->submitted().framebufferPairs[1].restoreNeeded);
        drawPairs({0x100000, 0x110000, 0x120000});
        const size_t before = executions();
        harness->submitFrame();
        const Workload& frame = harness->submitted();
        ASSERT_EQ(frame.framebufferPairCount, 3u);
        // Three pairs: one batch, or one before pair 1, one before pair 2 and one at the end.
        EXPECT_EQ(executions() - before, copyWithGPU ? 1u : 3u);
        EXPECT_FALSE(frame.framebufferPairs[0].restoreNeeded);
        EXPECT_EQ(frame.framebufferPairs[2].restoreNeeded, !copyWithGPU);
    }
    // Render to RAM off: the frame's uploads are one execution, with nothing rendered.
    harness->emulatorConfig.framebufferRenderToRAM = false;
    drawPairs({0x100000, 0x110000, 0x120000});
    const size_t before = executions();
    harness->submitFrame();
    EXPECT_EQ(executions() - before, 1u);
}

TEST_F(RenderToRAMTest, APairWithoutDepthDrawsWithTheDepthDummy) {
    rdp().setDepthImage(0x180000);
    drawPairs({0x100000});
    harness->submitFrame();
    ASSERT_NE(state().dummyDepthTarget, nullptr);
    EXPECT_FALSE(state().dummyDepthTarget->isEmpty());
    // The pair neither reads nor writes depth: its depth image is not tracked.
    EXPECT_EQ(state().framebufferManager->find(0x180000), nullptr);
    ASSERT_NE(state().framebufferManager->find(0x100000), nullptr);
    EXPECT_EQ(state().framebufferManager->find(0x100000)->lastWriteUsage, Framebuffer::UsageColor);
    EXPECT_EQ(state().renderFramebufferManager->size(), 1u);
}

TEST_F(RenderToRAMTest, AFramesUploadIsWaitedForOnlyWhenItsSlotIsFilledAgain) {
    // With render to RAM off a frame's one execution is its upload copy. A worker with more lists
    // than the queue has slots, so that only the slot's reuse makes the graphics thread wait.
    RenderWorker ring(device.get(), "Framebuffer Graphics", RenderCommandListType::DIRECT, 8);
    state().setupRecord.framebufferGraphicsWorker = &ring;
    harness->emulatorConfig.framebufferRenderToRAM = false;
    std::vector<std::string> fences;
    for (uint32_t frame = 1; frame <= 7; ++frame) {
        SCOPED_TRACE(frame);
        drawPairs({0x100000, 0x110000});
        fences.push_back(label(ring.commandFence.get()));
        const size_t executed = executions();
        const size_t before = renderInterface.log().calls().size();
        harness->submitFrame();
        EXPECT_EQ(executions() - executed, 1u);
        EXPECT_EQ(harness->submitted().graphicsSubmission, frame);
        std::vector<std::string> waits;
        const std::vector<RecordedCall> calls = renderInterface.log().calls();
        for (size_t i = before; i < calls.size(); ++i) {
            if (calls[i].operation == "waitForCommandFence") {
                waits.push_back(calls[i].args);
            }
        }
        // The four slots: the frame after frame n - 3 refills frame n - 3's slot, whose copy
        // must be done before its staging buffers are written again.
        const std::vector<std::string> expected =
            frame >= 4 ? std::vector<std::string>{fences[frame - 4]} : std::vector<std::string>{};
        EXPECT_EQ(waits, expected);
    }
    // Writing a staging buffer that a running copy reads is a misuse the fixture reports.
    ring.waitForSubmission(ring.lastSubmission());
    state().setupRecord.framebufferGraphicsWorker = worker.get();
}

// A texture cache on the recording device, and two draws of one pair whose tiles read TMEM word 0
// after one load each.
class PairTexturesTest : public RenderToRAMTest {
protected:
    void SetUp() override {
        RenderToRAMTest::SetUp();
        direct = std::make_unique<RenderWorker>(device.get(), "Texture Direct", RenderCommandListType::DIRECT);
        copy = std::make_unique<RenderWorker>(device.get(), "Texture Copy", RenderCommandListType::COPY);
        cache = std::make_unique<TextureCache>(direct.get(), copy.get(), 1, shaders());
        state().setupRecord.textureCache = cache.get();
        memory.pattern(0x10000, 0x200, 1);
        memory.pattern(0x20000, 0x200, 2);
        Workload& frame = harness->workload();
        frame.addFramebufferPair(0x100000, 0, 2, 64, 0);
        FramebufferPair& pair = frame.framebufferPairs[0];
        pair.addProjectionGroup(0, ProjectionGroup::Rectangle);
        rdp().setTile(7, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        for (uint32_t i = 0; i < 2; ++i) {
            rdp().setTextureImage(0, 2, 1, i == 0 ? 0x10000 : 0x20000);
            rdp().loadBlock(7, 0, 0, 255, 0);
            DrawCall draw;
            draw.loadIndex = i;
            draw.loadCount = 1;
            draw.tileIndex = i;
            draw.tileCount = 1;
            draw.triangleCount = 2;
            pair.addDraw(draw);
            DrawCallTile& tile = frame.drawTiles.emplace_back();
            tile.used = 1;
            tile.tile.siz = 2;
            tile.tile.line = 4;
            tile.tile.lrs = 4 * 15;
            tile.tile.lrt = 4 * 15;
            tile.sampleWidth = 16;
            tile.sampleHeight = 16;
            tile.rowTexels = 16;
        }
        ASSERT_EQ(frame.loadOperations.size(), 2u);
    }

    void TearDown() override {
        cache.reset();
        RenderToRAMTest::TearDown();
    }

    std::unique_ptr<RenderWorker> direct;
    std::unique_ptr<RenderWorker> copy;
    std::unique_ptr<TextureCache> cache;
};

TEST_F(PairTexturesTest, EachDrawsTilesAreHashedFromTheTMEMItsLoadsLeft) {
    Workload& frame = harness->workload();
    uint32_t loadCursor = 0;
    uint32_t tileCursor = 0;
    state().processPairTextures(frame, 0, loadCursor, tileCursor);
    EXPECT_EQ(loadCursor, 2u);
    EXPECT_EQ(tileCursor, 2u);
    EXPECT_EQ(rdp().tmemLoads[0], frame.loadOperations[1]);
    const uint64_t first = frame.drawTiles[0].hash;
    const uint64_t second = frame.drawTiles[1].hash;
    EXPECT_NE(first, 0u);
    EXPECT_NE(second, 0u);
    EXPECT_NE(first, second);
    EXPECT_TRUE(state().textureManager.uploadedHashes.count(first));

    // The first draw's hash is that of TMEM after its own load alone.
    auto other = RendererHarness::withF3DEX2(memory);
    other->rdp().replayLoad(frame.loadOperations[0]);
    DrawCallTile tile = frame.drawTiles[0];
    tile.hash = 0;
    EXPECT_EQ(other->state.textureManager.uploadTMEMTile(other->state, tile, *cache, 0, 16, 16, 0), first);
}

TEST_F(PairTexturesTest, AKnownHashOnlyRefreshesItsUse) {
    Workload& frame = harness->workload();
    frame.drawTiles[0].hash = 0xABCDEF;
    uint32_t loadCursor = 0;
    uint32_t tileCursor = 0;
    state().processPairTextures(frame, 0, loadCursor, tileCursor);
    EXPECT_EQ(frame.drawTiles[0].hash, 0xABCDEFu);
    EXPECT_TRUE(state().textureManager.uploadedHashes.count(0xABCDEF));
    // The loads are still replayed: the next draw sees both.
    EXPECT_EQ(rdp().tmemLoads[0], frame.loadOperations[1]);
    EXPECT_NE(frame.drawTiles[1].hash, 0u);
}

} // namespace
} // namespace Vesmer

namespace Vesmer {
namespace {

// A tile that samples a 32-bit framebuffer copy as 16-bit texels, drawn by a rectangle.
struct ReinterpretRow {
    const char* name;
    int16_t dsdx;
    uint16_t uls;
    uint8_t tileSiz;
    bool fix;
    uint32_t shift;
    uint32_t mask;
    bool scaleOrigin;
};

TEST_F(PairTexturesTest, ACopyReadAsOtherTexelsIsReinterpretedFirst) {
    const ReinterpretRow rows[] = {
        {"two texels a pixel", 0x800, 4 * 7, 2, true, 1, 0xFFFFFFFEu, true},
        {"two texels a pixel near the origin", 0x800, 4 * 1, 2, true, 1, 0xFFFFFFFEu, false},
        {"two texels a pixel without the fix", 0x800, 4 * 1, 2, false, 1, 0xFFFFFFFEu, true},
        {"four texels a pixel", 0x1000, 4 * 6, 2, true, 2, 0xFFFFFFFCu, true},
        {"one texel a pixel", 0x400, 4 * 7, 2, true, 0, 0xFFFFFFFFu, true},
        {"three texels a pixel", 0xC00, 4 * 7, 2, true, 0, 0xFFFFFFFFu, true},
        {"origin between texels", 0x800, 4 * 7 + 2, 2, true, 0, 0xFFFFFFFFu, true},
        {"texels as wide as the copy's", 0x800, 4 * 7, 3, true, 0, 0xFFFFFFFFu, true},
    };
    for (const ReinterpretRow& row : rows) {
        SCOPED_TRACE(row.name);
        harness->enhancementConfig.reinterpretationFixULS = row.fix;
        Workload& frame = harness->workload();
        FramebufferPair& pair = frame.framebufferPairs[0];
        pair.startOperations.clear();
        const_cast<DrawCall&>(pair.projectionGroups[0].draws[0]).rectDsdx = row.dsdx;
        DrawCallTile& tile = frame.drawTiles[0];
        tile.usesTileCopy = 1;
        tile.reinterpret = 1;
        tile.hash = 77;
        tile.copySiz = 3;
        tile.copyFmt = 0;
        tile.tileCopyWidth = 16;
        tile.tileCopyHeight = 16;
        tile.tile.siz = row.tileSiz;
        tile.tile.uls = row.uls;
        uint32_t loadCursor = 0;
        uint32_t tileCursor = 0;
        state().processPairTextures(frame, 0, loadCursor, tileCursor);
        ASSERT_EQ(pair.startOperations.size(), 1u);
        const auto* step = std::get_if<FramebufferOperation::ReinterpretTile>(&pair.startOperations[0].step);
        ASSERT_NE(step, nullptr);
        EXPECT_EQ(step->srcTileCopyId, 77u);
        EXPECT_EQ(step->srcSiz, 3u);
        EXPECT_EQ(step->dstSiz, row.tileSiz);
        EXPECT_NE(step->dstTileCopyId, 0u);
        EXPECT_EQ(tile.hash, step->dstTileCopyId);
        EXPECT_EQ(step->texelShift[0], row.shift);
        EXPECT_EQ(step->texelMask[0], row.mask);
        EXPECT_EQ(step->texelShift[1], 0u);
        EXPECT_EQ(step->texelMask[1], 0xFFFFFFFFu);
        EXPECT_EQ(step->ulScaleS != 0, row.scaleOrigin);
        EXPECT_EQ(step->ulScaleT, 1u);
        EXPECT_EQ(step->tlutHash, 0u);
    }
}

TEST_F(PairTexturesTest, AFourBitPalettesBytesStopAtTheEndOfTMEM) {
    Workload& frame = harness->workload();
    DrawCallTile& tile = frame.drawTiles[0];
    tile.usesTileCopy = 1;
    tile.reinterpret = 1;
    tile.hash = 77;
    tile.copySiz = 2;
    tile.tileCopyWidth = 16;
    tile.tileCopyHeight = 16;
    tile.tlutMode = 0x8000;
    tile.tile.siz = 0;
    tile.tile.palette = 15;
    for (uint32_t i = 0; i < 4096; ++i) {
        rdp().tmem[i] = static_cast<uint8_t>(i * 13 + 5);
    }
    uint32_t loadCursor = 2;  // TMEM as set here, not as the loads would leave it
    uint32_t tileCursor = 0;
    state().processPairTextures(frame, 0, loadCursor, tileCursor);
    const FramebufferPair& pair = frame.framebufferPairs[0];
    ASSERT_EQ(pair.startOperations.size(), 1u);
    const auto& step = std::get<FramebufferOperation::ReinterpretTile>(pair.startOperations[0].step);
    // Palette 15 starts 128 bytes before the end: only those are the palette.
    auto other = RendererHarness::withF3DEX2(memory);
    std::copy(std::begin(rdp().tmem), std::end(rdp().tmem), other->rdp().tmem);
    EXPECT_EQ(step.tlutHash,
              other->state.textureManager.uploadTMEMRange(other->state, tile, *cache, 0, 3968, 128, 64, 1, 0x8000));
    EXPECT_EQ(step.tlutFormat, 0x8000u);
}

// Loads from a framebuffer the frame drew: the area is queued as a tile copy that later tiles
// reading those TMEM words sample, until another load overwrites them.
class FramebufferLoadTest : public testing::Test {
protected:
    void SetUp() override {
        harness = RendererHarness::withF3DEX2(memory);
        Framebuffer& drawn = harness->state.framebufferManager->get(0x100000, 2, 64, 16);
        drawn.modificationIndex = harness->state.framebufferManager->nextModificationIndex();
        memory.pattern(0x40000, 0x800, 3);
    }

    // A 16 x 16 load of 16-bit texels into TMEM word 0 from the image at `address`.
    void load(uint32_t address) {
        RDP& rdp = harness->rdp();
        rdp.setTextureImage(0, 2, 64, address);
        rdp.setTile(7, 0, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0);
        rdp.loadTile(7, 0, 0, 4 * 15, 4 * 15);
    }

    DrawCallTile sampledTile() {
        TileDescriptor tile;
        tile.siz = 2;
        tile.line = 4;
        tile.lrs = 4 * 15;
        tile.lrt = 4 * 15;
        DrawCallTile record;
        RDPTile shaderTile;
        harness->state.fillDrawTile(tile, 0, record, shaderTile);
        return record;
    }

    TestRdram memory{1u << 21};
    std::unique_ptr<RendererHarness> harness;
};

TEST_F(FramebufferLoadTest, ALoadFromADrawnFramebufferBecomesATileCopy) {
    load(0x100000);
    ASSERT_EQ(harness->state.pendingRAMUploads.size(), 1u);
    const auto* copy =
        std::get_if<FramebufferOperation::CreateTileCopy>(&harness->state.pendingRAMUploads[0].step);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->address, 0x100000u);
    EXPECT_EQ(copy->region.right - copy->region.left, 16u);
    EXPECT_EQ(copy->region.bottom - copy->region.top, 16u);
    const DrawCallTile tile = sampledTile();
    EXPECT_EQ(tile.usesTileCopy, 1u);
    EXPECT_EQ(tile.hash, copy->tileCopyId);
    EXPECT_EQ(tile.tileCopyWidth, 16u);
    EXPECT_EQ(tile.reinterpret, 0u);

    // A load of other bytes into the same words: the tile samples TMEM again.
    load(0x40000);
    EXPECT_EQ(harness->state.pendingRAMUploads.size(), 1u);
    EXPECT_EQ(sampledTile().usesTileCopy, 0u);
}

TEST_F(FramebufferLoadTest, WithoutGPUCopiesNoCopyIsMade) {
    harness->emulatorConfig.framebufferCopyWithGPU = false;
    load(0x100000);
    EXPECT_TRUE(harness->state.pendingRAMUploads.empty());
    EXPECT_EQ(sampledTile().usesTileCopy, 0u);
    EXPECT_FALSE(harness->rdp().checkFramebufferTile(7, 0, 0, 4 * 15, 4 * 15));
}

TEST_F(FramebufferLoadTest, ABackgroundOverADrawnFramebufferCanBeServedByACopy) {
    RDP& rdp = harness->rdp();
    rdp.setTile(7, 0, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0);
    rdp.setTextureImage(0, 2, 64, 0x100000);
    EXPECT_TRUE(rdp.checkFramebufferTile(7, 0, 0, 4 * 15, 4 * 15));
    rdp.setTextureImage(0, 2, 64, 0x40000);
    EXPECT_FALSE(rdp.checkFramebufferTile(7, 0, 0, 4 * 15, 4 * 15));
}

} // namespace
} // namespace Vesmer

// The renderer Application over a real SDL window on the CPU driver: set up on Vulkan, a screen
// update whose picture lies in console memory is shown where the VI maths puts it, a framebuffer
// the workload restored from console memory is shown, and shutdown returns with both queue
// threads stopped.
#include "vulkan_fixture.h"
#include "vulkan_window.h"

#include "app/application.h"
#include "workload/present_queue.h"
#include "common/rdram_view.h"
#include "workload/vi_renderer.h"
#include "workload/workload_queue.h"
#include "support/display_list_kit.h"
#include "support/gbi_words.h"
#include "support/host_registers.h"
#include "display_list/display_list_walker.h"
#include "display_list/renderer_state.h"
#include "shaders/shader_cache.h"
#include "support/cartridge.h"
#include "support/texture_pack_files.h"
#include "textures/replacement_database.h"
#include "textures/stream_thread.h"
#include "textures/texture_cache.h"
#include "textures/tmem_hash.h"

#include <SDL2/SDL_timer.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace Vesmer {
namespace vulkan_application_test {

constexpr uint32_t RDRAMSize = 0x800000;
constexpr uint32_t FramebufferAddress = 0x100000;
constexpr uint32_t SourceWidth = 320;
constexpr uint32_t SourceHeight = 240;
const Rgba QuadrantColors[2][2] = {{{255, 0, 0, 255}, {0, 255, 0, 255}}, {{0, 0, 255, 255}, {255, 255, 255, 255}}};

uint16_t rgba5551(const Rgba& color) {
    return uint16_t(((color.r >> 3) << 11) | ((color.g >> 3) << 6) | ((color.b >> 3) << 1) | (color.a != 0 ? 1 : 0));
}

class VulkanApplicationTest : public VulkanTest {
protected:
    void SetUp() override {
        VulkanTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        std::string reason;
        ASSERT_TRUE(startTestVideo(reason)) << reason;
        window = std::make_unique<TestWindow>(int(SourceWidth * windowScale()), int(SourceHeight * windowScale()));
        ASSERT_TRUE(window->isValid());

        host.info.window = window->sdl();
        options.useDefaultAppDataPath = false;
        options.rdramSize = RDRAMSize;
        app = std::make_unique<Application>(host.info, options);
        app->userConfig.graphicsAPI = UserConfiguration::GraphicsAPI::Vulkan;
        app->userConfig.filtering = filtering();
        ASSERT_EQ(app->setup(0), Application::SetupResult::Success);
    }
    void TearDown() override {
        app.reset();
        window.reset();
        VulkanTest::TearDown();
    }

    // The window is this many times the picture's size each way.
    virtual uint32_t windowScale() const { return 1; }
    virtual UserConfiguration::Filtering filtering() const { return UserConfiguration::Filtering::Nearest; }

    // Writes a 16-bit pixel at console offset `address` as console memory holds it.
    void storePixel(uint32_t address, uint16_t pixel) { std::memcpy(&host.rdram[address ^ 2], &pixel, 2); }

    VI showFramebuffer() {
        host.showFramebuffer16(FramebufferAddress, SourceWidth);
        return VI(host.info);
    }

    std::unique_ptr<TestWindow> window;
    HostRegisters host{RDRAMSize};
    ApplicationOptions options;
    std::unique_ptr<Application> app;
};

// The picture in a window of the picture's size and in one four times larger, where the
// pixel-scaling filter snaps its sample points to texel centres.
struct PictureCase {
    const char *name;
    uint32_t windowScale;
    UserConfiguration::Filtering filtering;
};

class VulkanApplicationPictureTest : public VulkanApplicationTest, public testing::WithParamInterface<PictureCase> {
protected:
    uint32_t windowScale() const override { return GetParam().windowScale; }
    UserConfiguration::Filtering filtering() const override { return GetParam().filtering; }
};

TEST_P(VulkanApplicationPictureTest, APictureInConsoleMemoryIsShownWhereTheViewportPutsIt) {
    for (uint32_t y = 0; y < SourceHeight; y++) {
        for (uint32_t x = 0; x < SourceWidth; x++) {
            storePixel(FramebufferAddress + (y * SourceWidth + x) * 2,
                       rgba5551(QuadrantColors[y * 2 / SourceHeight][x * 2 / SourceWidth]));
        }
    }
    const VI vi = showFramebuffer();
    ASSERT_EQ(vi.fbAddress(), FramebufferAddress);
    app->updateScreen();
    app->waitForIdle();
    EXPECT_EQ(app->presentQueue->completedId, 1u);

    const int width = int(SourceWidth * windowScale());
    const int height = int(SourceHeight * windowScale());
    const VIRenderer::ViewportAndScissor placement =
        VIRenderer::computeViewportAndScissor(uint32_t(width), uint32_t(height), vi, {1.0f, 1.0f, 1.0f, 1.0f}, 1);
    // The last texel's half is black by design; with pixel scaling that band reaches a whole
    // window texel, so the margin grows with the window.
    expectQuadrantPicture(*window, width, height, placement.viewport, QuadrantColors, 2.0f * float(windowScale()));
}

INSTANTIATE_TEST_SUITE_P(Windows, VulkanApplicationPictureTest,
    testing::Values(PictureCase{"NearestSameSize", 1, UserConfiguration::Filtering::Nearest},
                    PictureCase{"NearestFourTimes", 4, UserConfiguration::Filtering::Nearest},
                    PictureCase{"PixelScalingFourTimes", 4, UserConfiguration::Filtering::AntiAliasedPixelScaling}),
    [](const testing::TestParamInfo<PictureCase> &info) { return std::string(info.param.name); });

TEST_F(VulkanApplicationTest, AFramebufferRestoredFromConsoleMemoryByTheWorkloadIsShown) {
    const Rgba color = {255, 0, 255, 255};
    for (uint32_t i = 0; i < SourceWidth * SourceHeight; i++) {
        storePixel(FramebufferAddress + i * 2, rgba5551(color));
    }
    // One pair over the framebuffer, nothing drawn into it: processing restores the target from
    // the snapshot of console memory taken with the frame.
    WorkloadQueue& queue = *app->workloadQueue;
    Workload& workload = queue.workloads[queue.writeCursor];
    workload.reset(1);
    workload.addFramebufferPair(FramebufferAddress, 0, 2, SourceWidth, 0);
    FramebufferPair& pair = workload.framebufferPairs[workload.framebufferPairCount - 1];
    pair.drawColorArea.set(0, 0, int32_t(SourceWidth) * 4, int32_t(SourceHeight) * 4);
    ASSERT_TRUE(workload.rdramSnapshots.add(0, FramebufferAddress, RDRAMView(host.rdram.data(), RDRAMSize),
                                            SourceWidth * SourceHeight * 2));
    workload.workloadId = 1;
    app->rendererState->workloadCounter = 1;
    ASSERT_TRUE(queue.advanceWriteCursor());
    // Console memory no longer holds the picture: only the restored target can show it.
    std::fill(host.rdram.begin(), host.rdram.end(), uint8_t{0});

    showFramebuffer();
    app->updateScreen();
    app->waitForIdle();
    EXPECT_EQ(queue.completedId, 1u);
    EXPECT_EQ(app->presentQueue->completedId, 1u);

    // The middle of the picture, away from its black last row and column.
    int width = 0;
    Rgba middle{};
    window->waitFor([&](const std::vector<Rgba>& pixels, int shownWidth, int height) {
        width = shownWidth;
        middle = pixels[size_t(height / 2) * shownWidth + shownWidth / 2];
        return middle == color;
    });
    EXPECT_EQ(width, int(SourceWidth));
    EXPECT_EQ(middle, color);
}

// A frame of one synthetic F3DEX2 build: a fill rectangle over the whole colour image, then a
// flat-shaded red triangle over the lower right half of the scene's quad, then the full sync.
class VulkanFrameSubmissionTest : public VulkanApplicationTest {
protected:
    static constexpr uint32_t ListAddress = 0x1000;
    static constexpr uint32_t SceneAddress = 0x2000;
    static constexpr uint32_t ShadeCombineHigh = 0xFFFFFF;  // shade colour and alpha, both cycles
    static constexpr uint32_t ShadeCombineLow = 0xFFFE793C;
    static constexpr uint32_t FillCycle = 3u << 20;

    // Builds the microcode, the scene and the list in a console memory of the same size, copies it
    // into the host's, and makes the Application's walker know the build.
    void buildFrame(uint32_t siz, uint32_t fillColor) {
        using namespace fh_test;
        using namespace fh_test::gbi;
        TestRdram scratch(RDRAMSize);
        GBIDatabase database;
        const SyntheticMicrocode microcode = addSyntheticBuild(scratch, database, "Test F3DEX2", GBIFamily::F3DEX2,
                                                               RDRAMSize - 0x800, RDRAMSize - 0x200, 7);
        writeQuadScene(scratch, SceneAddress);
        writeVertices(scratch, SceneAddress + 0x100,
                      {{-4, -4, 4, 0, 0, 0, 0xFF0000FF}, {4, -4, 4, 0, 0, 0, 0xFF0000FF}, {4, 4, 4, 0, 0, 0, 0xFF0000FF}});
        DisplayListBuilder list(scratch, ListAddress);
        list << rdp::setColorImage(0, siz, SourceWidth, FramebufferAddress)
             << rdp::setScissor(0, 0, 0, 4 * SourceWidth, 4 * SourceHeight) << rdp::setOtherMode(FillCycle, 0)
             << rdp::setFillColor(fillColor) << rdp::fillRect(0, 0, 4 * (SourceWidth - 1), 4 * (SourceHeight - 1))
             << rdp::setOtherMode(0, 0) << rdp::setCombine(ShadeCombineHigh, ShadeCombineLow)
             << f3dex2::geometryMode(0xFFFFFFFF, 0x4)
             << f3dex2::mtx(SceneAddress, f3dex2::MtxLoad | f3dex2::MtxNoPush)
             << f3dex2::mtx(SceneAddress + 0x40, f3dex2::MtxLoad | f3dex2::MtxProjection)
             << f3dex2::viewport(SceneAddress + 0x80) << f3dex2::vtx(3, 0, SceneAddress + 0x100)
             << f3dex2::tri1(0, 1, 2) << rdp::fullSync() << f3dex2::end();
        std::memcpy(host.rdram.data(), scratch.base(), RDRAMSize);

        app->displayListWalker = std::make_unique<DisplayListWalker>(std::move(database));
        app->displayListWalker->setRendererState(app->rendererState.get());
        app->rendererState->setupRecord.walker = app->displayListWalker.get();
        app->displayListWalker->selectMicrocode(microcode.textAddress, microcode.dataAddress, true);
    }

    uint16_t pixel16(uint32_t x, uint32_t y) {
        uint16_t value = 0;
        std::memcpy(&value, &host.rdram[(FramebufferAddress + (y * SourceWidth + x) * 2) ^ 2], 2);
        return value;
    }
};

TEST_F(VulkanFrameSubmissionTest, AFrameIsRenderedIntoConsoleMemoryQueuedAndShown) {
    const Rgba fill = {0, 255, 0, 255};
    const uint16_t fill16 = rgba5551(fill);
    buildFrame(2, uint32_t(fill16) << 16 | fill16);
    app->interpretDisplayList(host.rdram.data(), ListAddress, 0, true);

    // The full sync raised DP after the frame was written back; the list's end raised SP.
    EXPECT_EQ(host.miInterrupt & 0x21u, 0x21u);
    EXPECT_EQ(app->workloadQueue->writeCursor, 1);
    // Outside the triangle the fill colour; inside (its centroid) the triangle's red.
    EXPECT_EQ(pixel16(60, 80), fill16);
    EXPECT_EQ(pixel16(5, 230), fill16);
    EXPECT_EQ(pixel16(200, 140), rgba5551({255, 0, 0, 255}));
    EXPECT_EQ(pixel16(270, 175), rgba5551({255, 0, 0, 255}));

    // The triangle's key went to the shader cache, the fill's did not.
    const Workload& frame = app->workloadQueue->workloads[0];
    ASSERT_EQ(frame.renderParams.size(), 2u);
    ShaderCache& cache = *app->shaderCache;
    cache.waitUntil([&] { return cache.lookup(frame.renderParams[1]) != nullptr; }, ShaderBuildWaitLimit);
    EXPECT_NE(cache.lookup(frame.renderParams[1]), nullptr);
    EXPECT_EQ(cache.lookup(frame.renderParams[0]), nullptr);
    EXPECT_EQ(cache.shaderCount(), 1u);

    showFramebuffer();
    app->updateScreen();
    app->waitForIdle();
    int width = 0;
    Rgba corner{};
    window->waitFor([&](const std::vector<Rgba>& pixels, int shownWidth, int) {
        width = shownWidth;
        corner = pixels[size_t(16) * shownWidth + 16];
        return corner == fill;
    });
    EXPECT_EQ(width, int(SourceWidth));
    EXPECT_EQ(corner, fill);
}

TEST_F(VulkanFrameSubmissionTest, A32BitImageReturnsInConsoleWordOrder) {
    const uint32_t fill = 0x11C0FF7Fu;
    buildFrame(3, fill);
    app->interpretDisplayList(host.rdram.data(), ListAddress, 0, true);
    uint32_t word = 0;
    std::memcpy(&word, &host.rdram[FramebufferAddress + (10 * SourceWidth + 10) * 4], 4);
    EXPECT_EQ(word, fill);
}

// A folder pack replacing two 8 x 8 TMEM textures of a frame, each drawn as a texture rectangle
// magnified eight times: the "stall" entry's PNG is on screen in the frame that first uploads
// its texture; the "stream" entry shows its low-mip colour until a stream thread has loaded the
// PNG, and the PNG from the next frame on. That next frame starts with TMEM holding the streamed
// texture, so its first rectangle only finds the stalled replacement if its load is replayed
// before its tile is hashed, behind the fill that draws no texture. The replacements are 16 x 16 images of 4 x 4 blocks of
// colours a 16-bit framebuffer holds exactly. The draws sample points, so each replacement texel covers the 4 x 4
// pixels that half a console texel covers, and each block the 16 x 16 of two console texels: every block's corner
// pixels are compared. (The pack's "half" shift would move a point-sampled replacement half a console texel, a whole
// replacement texel, up and left, leaving blocks of 12, 16, 16 and 20 pixels; it is for filtered sampling, whose
// texels the console centres on whole coordinates.)
class VulkanTexturePackFrameTest : public VulkanFrameSubmissionTest {
protected:
    static constexpr uint32_t StallTexture = 0x3000;
    static constexpr uint32_t StreamTexture = 0x3100;
    static constexpr uint32_t TextureCombineHigh = 0xFFFFFF;  // texel 0 colour and alpha, both cycles
    static constexpr uint32_t TextureCombineLow = 0xFFFCF279;
    // One cycle, point sampling, filtered texels (no conversion), no colour dither.
    static constexpr uint32_t TextureCycle = (6u << 9) | (3u << 6);
    static constexpr uint32_t Side = 8;       // the console texture's side
    static constexpr uint32_t Magnify = 8;    // screen pixels per console texel
    static constexpr uint32_t StallLeft = 32;
    static constexpr uint32_t StreamLeft = 160;
    static constexpr uint32_t Top = 64;
    static constexpr uint32_t Black = 0x00000000;

    // Channel values whose 5-bit form widens back to themselves' 5 bits either way of rounding.
    static Rgba blockColor(uint32_t block, uint32_t seed) {
        static constexpr uint8_t Levels[5] = {0, 66, 132, 198, 255};
        const uint32_t v = block * 7 + seed * 3;
        return {Levels[v % 5], Levels[(v / 5) % 5], Levels[(v / 25 + block) % 5], 255};
    }

    static Bytes blockImage(uint32_t seed) {
        Bytes rgba(16 * 16 * 4);
        for (uint32_t y = 0; y < 16; y++) {
            for (uint32_t x = 0; x < 16; x++) {
                const Rgba color = blockColor((y / 4) * 4 + x / 4, seed);
                std::memcpy(&rgba[(y * 16 + x) * 4], &color, 4);
            }
        }
        return rgba;
    }

    // The hash the texture manager computes for an 8 x 8 RGBA16 tile at TMEM 0 whose bytes are
    // all `value`, loaded into a TMEM that held nothing before.
    static uint64_t uniformTileHash(uint8_t value) {
        std::array<uint8_t, 4096> tmem{};
        std::fill_n(tmem.begin(), Side * Side * 2, value);
        TileDescriptor tile;
        tile.fmt = 0;
        tile.siz = 2;
        tile.line = Side * 2 / 8;
        tile.lrs = (Side - 1) * 4;
        tile.lrt = (Side - 1) * 4;
        return hashTMEMTile(tmem.data(), tile, Side, Side, 0, CurrentTMEMHashVersion);
    }

    // A frame: a black fill, then each texture loaded into TMEM 0 and drawn as a rectangle.
    void buildTexturedFrame() {
        using namespace fh_test;
        using namespace fh_test::gbi;
        TestRdram scratch(RDRAMSize);
        GBIDatabase database;
        const SyntheticMicrocode microcode = addSyntheticBuild(scratch, database, "Test F3DEX2", GBIFamily::F3DEX2,
                                                               RDRAMSize - 0x800, RDRAMSize - 0x200, 7);
        for (uint32_t i = 0; i < Side * Side * 2; i++) {
            scratch.base()[StallTexture + i] = 0x5A;
            scratch.base()[StreamTexture + i] = 0xA5;
        }
        DisplayListBuilder list(scratch, ListAddress);
        list << rdp::setColorImage(0, 2, SourceWidth, FramebufferAddress)
             << rdp::setScissor(0, 0, 0, 4 * SourceWidth, 4 * SourceHeight) << rdp::setOtherMode(FillCycle, 0)
             << rdp::setFillColor(Black) << rdp::fillRect(0, 0, 4 * (SourceWidth - 1), 4 * (SourceHeight - 1))
             << rdp::setOtherMode(TextureCycle, 0) << rdp::setCombine(TextureCombineHigh, TextureCombineLow);
        for (const auto &[address, left] : {std::pair{StallTexture, StallLeft}, std::pair{StreamTexture, StreamLeft}}) {
            list << rdp::setTextureImage(0, 2, 1, address) << rdp::setTile({.tile = 7, .fmt = 0, .siz = 2})
                 << rdp::loadSync() << rdp::loadBlock(7, 0, 0, Side * Side - 1, 2048 / (Side * 2 / 8))
                 << rdp::pipeSync() << rdp::setTile({.tile = 0, .fmt = 0, .siz = 2, .line = Side * 2 / 8})
                 << rdp::setTileSize(0, 0, 0, (Side - 1) * 4, (Side - 1) * 4)
                 << rdp::textureRect(4 * left, 4 * Top, 4 * (left + Side * Magnify), 4 * (Top + Side * Magnify), 0)
                 << rdp::textureRectS(0, 0) << rdp::textureRectD(1024 / Magnify, 1024 / Magnify);
        }
        list << rdp::fullSync() << f3dex2::end();
        std::memcpy(host.rdram.data(), scratch.base(), RDRAMSize);

        app->displayListWalker = std::make_unique<DisplayListWalker>(std::move(database));
        app->displayListWalker->setRendererState(app->rendererState.get());
        app->rendererState->setupRecord.walker = app->displayListWalker.get();
        app->displayListWalker->selectMicrocode(microcode.textAddress, microcode.dataAddress, true);
    }

    // Compares the four corner pixels of every block of the rectangle at `left` with `expected(block)`.
    template <typename Expected>
    void expectBlocks(uint32_t left, Expected expected) {
        const uint32_t blockSide = 2 * Magnify;
        for (uint32_t block = 0; block < 16; block++) {
            for (const uint32_t dy : {0u, blockSide - 1}) {
                for (const uint32_t dx : {0u, blockSide - 1}) {
                    const uint32_t x = left + (block % 4) * blockSide + dx;
                    const uint32_t y = Top + (block / 4) * blockSide + dy;
                    SCOPED_TRACE("block " + std::to_string(block) + " pixel " + std::to_string(x) + "," +
                                 std::to_string(y));
                    EXPECT_EQ(pixel16(x, y) & 0xFFFE, rgba5551(expected(block)) & 0xFFFE);
                }
            }
        }
    }
};

TEST_F(VulkanTexturePackFrameTest, StalledAndStreamedReplacementsReachTheFrame) {
    const uint64_t stallHash = uniformTileHash(0x5A);
    const uint64_t streamHash = uniformTileHash(0xA5);
    const Rgba lowColor{198, 66, 132, 255};
    LowMipRecordSpec lowMip;
    lowMip.width = 4;
    lowMip.height = 4;
    lowMip.path = "streamed.png";
    Bytes level(4 * 256, 0);
    for (uint32_t y = 0; y < 4; y++) {
        for (uint32_t x = 0; x < 4; x++) {
            std::memcpy(&level[y * 256 + x * 4], &lowColor, 4);
        }
    }
    lowMip.levels = {{4 * 256, 256, level}};
    Bytes lowMipFile;
    appendLowMipRecord(lowMipFile, lowMip);

    fh_test::TempFolder temp;
    const std::filesystem::path pack = std::filesystem::path(temp.path()) / "pack";
    const std::string database = R"({"textures": [
        {"path": "stalled.png", "hashes": {"vesmer": ")" + hashToText(stallHash) + R"("}, "operation": "stall"},
        {"path": "streamed.png", "hashes": {"vesmer": ")" + hashToText(streamHash) + R"("}, "operation": "stream"}]})";
    const std::pair<const char *, Bytes> files[] = {
        {"vesmer.json", Bytes(database.begin(), database.end())},
        {"stalled.png", encodePNG(16, 16, blockImage(1))},
        {"streamed.png", encodePNG(16, 16, blockImage(2))},
        {"vesmer-low-mip-cache.bin", lowMipFile},
    };
    std::filesystem::create_directories(pack);
    for (const auto &[name, bytes] : files) {
        ASSERT_TRUE(fh_test::write_file((pack / name).string(), bytes));
    }
    TextureCache &cache = *app->textureCache;
    ASSERT_TRUE(cache.loadReplacementPacks(ReplacementPackSource{pack, ""}));
    ASSERT_TRUE(cache.hasReplacement(stallHash));
    ASSERT_TRUE(cache.hasReplacement(streamHash));
    // The stream threads are stopped, so that the first frame cannot race them to the PNG.
    cache.streamThreads.clear();

    buildTexturedFrame();
    app->interpretDisplayList(host.rdram.data(), ListAddress, 0, true);
    TextureUse use;
    ASSERT_TRUE(cache.useTexture(stallHash, 0, use)) << "the stalled texture's hash was not uploaded";
    ASSERT_TRUE(cache.useTexture(streamHash, 0, use)) << "the streamed texture's hash was not uploaded";
    EXPECT_EQ(pixel16(StallLeft - 1, Top + 8), 0u) << "the fill around the rectangles";
    {
        SCOPED_TRACE("stalled, first frame");
        expectBlocks(StallLeft, [](uint32_t block) { return blockColor(block, 1); });
    }
    {
        SCOPED_TRACE("streamed, first frame");
        expectBlocks(StreamLeft, [&](uint32_t) { return lowColor; });
    }

    // A stream thread starts (busy until it first waits, as the cache's own are) and loads the PNG.
    {
        std::lock_guard<std::mutex> lock(cache.streamMutex);
        cache.activeStreamThreads++;
        cache.streamThreads.push_back(std::make_unique<StreamThread>(&cache));
    }
    // Its load is waited for as long as it takes (stream threads run below normal priority, which
    // a busy machine hardly runs); then the pass that puts it in place, with a guard against a fault.
    cache.waitForStreamThreads(false);
    const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!(cache.useTexture(streamHash, 0, use) && use.size.width == 16.0f) &&
           std::chrono::steady_clock::now() < guard) {
        SDL_Delay(1);
    }
    ASSERT_EQ(use.size.width, 16.0f) << "the streamed PNG never replaced its stand-in";
    app->interpretDisplayList(host.rdram.data(), ListAddress, 0, true);
    {
        SCOPED_TRACE("streamed, after the stream thread");
        expectBlocks(StreamLeft, [](uint32_t block) { return blockColor(block, 2); });
    }
    {
        SCOPED_TRACE("stalled, second frame");
        expectBlocks(StallLeft, [](uint32_t block) { return blockColor(block, 1); });
    }
}

TEST_F(VulkanApplicationTest, ShutdownReturnsWithBothQueuesStopped) {
    showFramebuffer();
    app->updateScreen();
    PresentQueue* presentQueue = app->presentQueue.get();
    EXPECT_TRUE(presentQueue->running);
    app->shutdown();
    EXPECT_EQ(app->presentQueue, nullptr);
    EXPECT_EQ(app->workloadQueue, nullptr);
    EXPECT_EQ(app->device, nullptr);
    EXPECT_EQ(app->renderInterface, nullptr);
}

} // namespace
} // namespace Vesmer

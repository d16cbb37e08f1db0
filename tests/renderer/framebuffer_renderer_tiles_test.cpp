// The GPU records of a frame's tiles on the recording render interface: the texture cache's slot
// and sizes for textures (with replacements), a tile copy's texture at a slot of its own for
// tiles read from framebuffers, and the binding and barrier of those textures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "display_list/draw_call.h"
#include "framebuffer/framebuffer_manager.h"
#include "framebuffer/framebuffer_renderer.h"
#include "framebuffer/render_target_manager.h"
#include "framebuffer_recording_kit.h"
#include "textures/texture_cache.h"

namespace Vesmer {
namespace framebuffer_renderer_tiles_test {

// Checks the tile records and texture bindings that a FramebufferRenderer makes from a texture
// cache and from tile copies. SetUp leaves the cache with two resident textures, at slots 1 and 2,
// and a freed slot 0, and the slot numbers expected later follow from that layout. A test hands
// the cache's state to the renderer with copyTextureCacheState, then has applyTileCopyScales write
// the GPUTile records. Records are prefilled where a written field must be told from an untouched
// one. The tile copy test goes on to record the uploads and searches the log for bindings and
// barriers.
constexpr uint64_t Evicted = 0xC0;
constexpr uint64_t Plain = 0xA0;
constexpr uint64_t Replaced = 0xB0;
// The records start with every flag bit set, so an expectation built on this value requires the
// low six bits to be cleared unless a named flag sets one again.
constexpr uint32_t KeptFlags = 0xFFFFFFC0u;  // bits the records do not decide

std::unique_ptr<Texture> textureOf(uint32_t width, uint32_t height, uint32_t mipmaps = 1) {
    auto texture = std::make_unique<Texture>();
    texture->width = width;
    texture->height = height;
    texture->mipmaps = mipmaps;
    return texture;
}

// A record is written only for a tile with used set; the tile copy test clears it on one tile and
// expects that record untouched.
DrawCallTile tileOf(uint64_t hash, uint8_t overflow = 0) {
    DrawCallTile tile;
    tile.used = 1;
    tile.hash = hash;
    tile.tmemOverflow = overflow;
    return tile;
}

// The copy's id travels in the hash field, and usesTileCopy tells the renderer to read it as an
// id.
DrawCallTile copyTileOf(uint64_t id, uint16_t width, uint16_t height, uint32_t tlutMode) {
    DrawCallTile tile = tileOf(id);
    tile.usesTileCopy = 1;
    tile.tileCopyWidth = width;
    tile.tileCopyHeight = height;
    tile.tlutMode = tlutMode;
    return tile;
}

class FramebufferRendererTilesTest : public FramebufferRecordingTest {
protected:
    void SetUp() override {
        // The base set-up comes first because the objects below are built from its device and
        // worker.
        FramebufferRecordingTest::SetUp();
        copyWorker = std::make_unique<RenderWorker>(device.get(), "Texture Copy", RenderCommandListType::COPY);
        cache = std::make_unique<TextureCache>(worker.get(), copyWorker.get(), 1, shaders());
        renderer = std::make_unique<FramebufferRenderer>(worker.get(), shaders());
        {
            std::lock_guard lock(cache->textureMapMutex);
            TextureMap &map = cache->textureMap;
            // Added as of frame 0 while the other two carry 15. The eviction at 18 finds this
            // entry 18 frames old and the others 3, and drops only this one.
            map.add(Evicted, 0, textureOf(8, 8));  // slot 0, freed below
            map.add(Plain, 15, textureOf(32, 16));  // slot 1
            map.add(Replaced, 15, textureOf(32, 16));  // slot 2
            // The map gets a plain pointer and the fixture keeps ownership. The two axes grow by
            // different factors, so a mix-up of width and height would show.
            replacement = textureOf(128, 32, 6);
            map.replace(Replaced, replacement.get(), true, false);
            std::vector<uint64_t> evicted;
            map.evict(18, evicted);
            // Another eviction result would shift the slots the tests count on; a fatal failure
            // here keeps the test body from running.
            ASSERT_EQ(evicted, std::vector<uint64_t>{Evicted});
        }
        // The source of the tile copies: preparedCopy names the same address and reads a region
        // inside these 320 x 240 pixels.
        Framebuffer &framebuffer = framebuffers.get(0x100000, 2, 320, 240);
        framebuffer.lastWriteUsage = Framebuffer::UsageColor;
    }

    // Releases these objects before the base fixture takes down what they were built from.
    // Resetting the cache here also lets replacement outlive the cache that points to it. Member
    // order alone would not, since replacement is declared later and so destroyed earlier.
    void TearDown() override {
        renderer.reset();
        cache.reset();
        framebuffers.destroyTileCopies();
        targets.destroyAll();
        FramebufferRecordingTest::TearDown();
    }

    // A copy of 64 x 16 console pixels prepared at twice the size.
    uint64_t preparedCopy(bool ulScaleS = true) {
        TileCopyRegion region;
        region.address = 0x100000;
        region.siz = 2;
        region.right = 64;
        region.bottom = 16;
        region.lineWidth = 64;
        const uint64_t id = framebuffers.acquireTileCopyId(64, 16);
        std::vector<FramebufferOperation> operations = {FramebufferManager::makeTileCopyOperation(id, region)};
        uint64_t result = id;
        if (!ulScaleS) {
            // The reinterpretation writes to an id of its own, so this path takes two ids and
            // returns the second. After one plain copy, #1, that result is the Tile Copy #3 looked
            // for in the log.
            result = framebuffers.acquireTileCopyId(64, 16);
            // Index 0 is s and index 1 is t. The test later finds shift 3 and mask 15 in the
            // tile's record.
            const uint32_t shift[2] = {3, 4};
            const uint32_t mask[2] = {63, 15};
            operations.push_back(
                FramebufferManager::makeReinterpretOperation(id, 2, 0, result, 2, 3, false, true, shift, mask, 0, 0));
        }
        std::unordered_set<RenderTarget *> resized;
        // Both operations go in together and in order, because the second reads the copy made by
        // the first.
        framebuffers.prepareOperations(worker.get(), operations, {2.0f, 2.0f}, targets, resized);
        return result;
    }

    std::unique_ptr<RenderWorker> copyWorker;
    std::unique_ptr<TextureCache> cache;
    std::unique_ptr<Texture> replacement;
    std::unique_ptr<FramebufferRenderer> renderer;
    FramebufferManager framebuffers;
    RenderTargetManager targets;
};

// The expected scale is the bound texture's size over the original's: 128 / 32 = 4 and 32 / 16 = 2
// for the replacement, 1 for a texture as loaded. The replaced tile also has TMEM overflow set,
// yet its flags must lack TMEMImage. A hash the cache does not hold gives slot 0 and sizes of
// zero.
TEST_F(FramebufferRendererTilesTest, TexturesTakeTheCacheSlotAndSizes) {
    struct Case {
        const char *name;
        DrawCallTile tile;
        uint32_t slot;
        float scale[2];
        float dimensions[3];
        uint32_t flags;
    };
    const Case cases[] = {
        {"cached", tileOf(Plain), 1, {1, 1}, {32, 16, 1}, KeptFlags},
        {"cached, sampling past TMEM", tileOf(Plain, 1), 1, {1, 1}, {32, 16, 1}, KeptFlags | GPUTile::TMEMImage},
        {"replaced", tileOf(Replaced, 1), 2, {4, 2}, {128, 32, 6},
         KeptFlags | GPUTile::HighResolution | GPUTile::Mipmapped | GPUTile::HalfTexelOffset},
        {"not resident", tileOf(0xD0), 0, {1, 1}, {0, 0, 0}, KeptFlags},
    };
    renderer->copyTextureCacheState(cache.get());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GPUTile gpu;
        // Leftovers that a plain texture must not keep: the shift has to return to 0 and the mask
        // to all ones.
        gpu.flags = 0xFFFFFFFFu;
        gpu.texelShift[0] = 9;
        gpu.texelMask[1] = 7;
        renderer->applyTileCopyScales(&c.tile, 1, &gpu, framebuffers, cache.get(), 20);
        EXPECT_EQ(gpu.textureIndex, c.slot);
        EXPECT_FLOAT_EQ(gpu.tcScale[0], c.scale[0]);
        EXPECT_FLOAT_EQ(gpu.tcScale[1], c.scale[1]);
        EXPECT_FLOAT_EQ(gpu.ulScale[0], c.scale[0]);
        EXPECT_FLOAT_EQ(gpu.ulScale[1], c.scale[1]);
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(gpu.textureDimensions[i], c.dimensions[i]);
        }
        EXPECT_EQ(gpu.texelShift[0], 0u);
        EXPECT_EQ(gpu.texelMask[1], 0xFFFFFFFFu);
        EXPECT_EQ(gpu.flags, c.flags);
    }
    std::lock_guard lock(cache->textureMapMutex);
    // Replaced was the last resident hash looked up, so its slot leads the list; the miss after it
    // must not change that.
    EXPECT_EQ(cache->textureMap.accessList.front().slot, 2u) << "a use counts for eviction";
    EXPECT_EQ(cache->textureMap.accessList.front().lastUse, 20u);
}

// Tiles 0 and 1 name the same copy but take separate slots, 0 and 3, so a slot belongs to a tile's
// record and not to a copy.
TEST_F(FramebufferRendererTilesTest, TileCopiesAreBoundAtSlotsOfTheirOwn) {
    const uint64_t copy = preparedCopy();
    const uint64_t reinterpreted = preparedCopy(false);
    const uint64_t invalid = framebuffers.acquireTileCopyId(64, 16);  // never prepared: no texture
    const DrawCallTile tiles[] = {
        copyTileOf(copy, 64, 16, 0),
        copyTileOf(copy, 32, 0, 0x8000),  // through a look-up table; a height of nothing
        copyTileOf(reinterpreted, 64, 16, 0),
        copyTileOf(invalid, 64, 16, 0),
        copyTileOf(999, 64, 16, 0),
        [] {
            DrawCallTile unused = tileOf(Plain);
            unused.used = 0;
            return unused;
        }(),
    };
    GPUTile gpu[std::size(tiles)];
    for (GPUTile &record : gpu) {
        record.flags = 0xFFFFFFFFu;
        record.textureIndex = 77;
    }
    renderer->copyTextureCacheState(cache.get());
    renderer->resetPairs(worker.get(), false, 1.0f, RenderMultisampling());
    renderer->applyTileCopyScales(tiles, std::size(tiles), gpu, framebuffers, cache.get(), 20);

    EXPECT_EQ(gpu[0].textureIndex, 0u) << "the slot the cache freed";
    // The copy's texture is 128 x 32, twice the console size, so 128 / 64 and 32 / 16 both give 2.
    EXPECT_FLOAT_EQ(gpu[0].tcScale[0], 2.0f);
    EXPECT_FLOAT_EQ(gpu[0].tcScale[1], 2.0f);
    EXPECT_FLOAT_EQ(gpu[0].ulScale[0], 2.0f);
    EXPECT_FLOAT_EQ(gpu[0].textureDimensions[0], 128.0f);
    EXPECT_FLOAT_EQ(gpu[0].textureDimensions[1], 32.0f);
    EXPECT_FLOAT_EQ(gpu[0].textureDimensions[2], 1.0f);
    // Out of all ones, bits 3 and 4 must be cleared and bits 5 and up kept. Bits 1 and 2 stay set,
    // and bit 0 only without a look-up table.
    EXPECT_EQ(gpu[0].flags, 0xFFFFFFE0u | 6u | 1u);
    EXPECT_EQ(gpu[1].textureIndex, 3u) << "one past the cache's slots";
    // 128 / 32: the scale follows the width the tile states, not the 64 the copy was made with.
    EXPECT_FLOAT_EQ(gpu[1].tcScale[0], 4.0f);
    EXPECT_FLOAT_EQ(gpu[1].tcScale[1], 1.0f) << "a tile of no rows keeps a finite scale";
    EXPECT_EQ(gpu[1].flags, 0xFFFFFFE0u | 6u) << "a look-up table keeps bit 0 clear";
    EXPECT_EQ(gpu[2].textureIndex, 4u);
    EXPECT_FLOAT_EQ(gpu[2].ulScale[0], 1.0f) << "the reinterpretation asked for no upper-left scale in s";
    EXPECT_FLOAT_EQ(gpu[2].ulScale[1], 2.0f);
    EXPECT_EQ(gpu[2].texelShift[0], 3u);
    EXPECT_EQ(gpu[2].texelMask[1], 15u);
    for (size_t i = 3; i < std::size(tiles); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(gpu[i].textureIndex, 77u) << "no copy texture to bind, or not used: the record is left";
        EXPECT_EQ(gpu[i].flags, 0xFFFFFFFFu);
    }

    list()->begin();
    renderer->uploadParams(worker.get(), nullptr);
    renderer->recordUploads(worker.get(), {}, nullptr, nullptr);
    const std::vector<std::string> texts = renderInterface.log().texts();
    const auto bound = [&](const std::string &text) {
        return std::any_of(texts.begin(), texts.end(),
                           [&](const std::string &t) { return t.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(bound("setTexture(0 texture Tile Copy #1 SHADER_READ)"));
    EXPECT_TRUE(bound("setTexture(3 texture Tile Copy #1 SHADER_READ)"));
    EXPECT_TRUE(bound("setTexture(4 texture Tile Copy #3 SHADER_READ)"));
    const std::vector<std::string> barriers = commandsOf("barriers");
    ASSERT_FALSE(barriers.empty());
    // One barrier call, the last, has to make both copies readable.
    EXPECT_NE(barriers.back().find("Tile Copy #1:SHADER_READ"), std::string::npos) << barriers.back();
    EXPECT_NE(barriers.back().find("Tile Copy #3:SHADER_READ"), std::string::npos) << barriers.back();

    // The next frame starts from the cache's tables again.
    renderer->copyTextureCacheState(cache.get());
    // Expecting slot 0 once more checks that the earlier copies took slots only in the renderer's
    // own state and left the cache's free slot free.
    GPUTile again;
    renderer->applyTileCopyScales(&tiles[0], 1, &again, framebuffers, cache.get(), 21);
    EXPECT_EQ(again.textureIndex, 0u);
}

} // namespace
} // namespace Vesmer

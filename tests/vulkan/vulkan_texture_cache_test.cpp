// The texture cache's upload pass on the CPU driver: TMEM images queued as raw bytes come back
// from the decoded textures as the console would show them, with the validation layers quiet.
#include "shader_pass_kit.h"

#include "common/render_worker.h"
#include "textures/texture_cache.h"

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "support/cartridge.h"
#include "support/texture_pack_files.h"
#include "textures/replacement_database.h"
#include "textures/replacement_texture.h"
#include "textures/stream_thread.h"
#include "textures/tmem_hash.h"

namespace Vesmer {
namespace {

struct RGBA8 {
    uint8_t r, g, b, a;
};

// A 5-bit channel widened to 8 bits as the console's video output does.
uint8_t widen5(uint32_t v) {
    return uint8_t((v << 3) | (v >> 2));
}

RGBA8 expandRGBA16(uint16_t v) {
    return {widen5((v >> 11) & 31), widen5((v >> 6) & 31), widen5((v >> 1) & 31), uint8_t((v & 1) ? 255 : 0)};
}

// TMEM byte address of byte `k` of row `y` (rows `stride` bytes apart): odd rows keep their
// 64-bit words with the two 32-bit halves swapped.
uint32_t rowByte(uint32_t y, uint32_t stride, uint32_t k) {
    return y * stride + ((y & 1) ? (((k / 4) ^ 1) * 4 + (k & 3)) : k);
}

class TextureCacheVulkanTest : public ShaderPassTest {
protected:
    void SetUp() override {
        ShaderPassTest::SetUp();
        direct = std::make_unique<RenderWorker>(device(), "Texture Direct", RenderCommandListType::DIRECT);
        copy = std::make_unique<RenderWorker>(device(), "Texture Copy", RenderCommandListType::COPY);
        cache = std::make_unique<TextureCache>(direct.get(), copy.get(), 1, library());
    }
    void TearDown() override {
        cache.reset();
        copy.reset();
        direct.reset();
        ShaderPassTest::TearDown();
    }

    std::vector<RGBA8> decoded(uint64_t hash) {
        uint32_t slot = 0;
        EXPECT_TRUE(cache->lookupTextureIndex(hash, 0, slot));
        Texture *texture = cache->getTexture(slot);
        if (texture == nullptr || texture->texture == nullptr) {
            ADD_FAILURE() << "no decoded texture";
            return {};
        }
        return readTexture<RGBA8>(texture->texture.get());
    }

    void expectTexels(const std::vector<RGBA8> &got, const std::vector<RGBA8> &want) {
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); i++) {
            SCOPED_TRACE("texel " + std::to_string(i));
            EXPECT_EQ(got[i].r, want[i].r);
            EXPECT_EQ(got[i].g, want[i].g);
            EXPECT_EQ(got[i].b, want[i].b);
            EXPECT_EQ(got[i].a, want[i].a);
        }
    }

    // The texture `find` gives once the stream threads have loaded what was asked of them and
    // the upload thread has registered it; none after a failure. The stream threads run below
    // normal priority, which a busy machine hardly runs: beside a full parallel test run the
    // preload test below, nearly all of it this wait, took up to 12 s. Their loads are waited
    // for as long as they take; then only the upload thread's pass is looked for, with a guard
    // against a fault.
    Texture *loadedByStreamThreads(const std::function<Texture *()> &find) {
        cache->waitForStreamThreads(false);
        const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        Texture *texture = find();
        while (texture == nullptr && std::chrono::steady_clock::now() < guard) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            texture = find();
        }
        EXPECT_NE(texture, nullptr) << "the upload thread never registered what the stream threads loaded";
        return texture;
    }

    std::unique_ptr<RenderWorker> direct;
    std::unique_ptr<RenderWorker> copy;
    std::unique_ptr<TextureCache> cache;
};

TEST_F(TextureCacheVulkanTest, DecodesRGBA16AndPaletteImagesLikeTheConsole) {
    std::array<uint8_t, 4096> rgba16{};
    std::vector<RGBA8> rgba16Expected;
    for (uint32_t y = 0; y < 16; y++) {
        for (uint32_t x = 0; x < 16; x++) {
            const uint16_t v = uint16_t((x * 0x9E37 + y * 0x7F4A + (x ^ y) * 0x1111) & 0xFFFF);
            rgba16[rowByte(y, 32, x * 2)] = uint8_t(v >> 8);
            rgba16[rowByte(y, 32, x * 2 + 1)] = uint8_t(v);
            rgba16Expected.push_back(expandRGBA16(v));
        }
    }
    TileDescriptor rgbaTile;
    rgbaTile.fmt = 0;
    rgbaTile.siz = 2;
    rgbaTile.line = 4;

    // 4-bit colour indices into palette 3, whose sixteen RGBA16 entries sit 8 bytes apart.
    std::array<uint8_t, 4096> ci4{};
    std::array<uint16_t, 16> palette{};
    for (uint32_t e = 0; e < 16; e++) {
        palette[e] = uint16_t(0x0843 * e + (e & 1) + 0x3000 * (e & 3));
        ci4[2048 + 3 * 128 + e * 8] = uint8_t(palette[e] >> 8);
        ci4[2048 + 3 * 128 + e * 8 + 1] = uint8_t(palette[e]);
    }
    std::vector<RGBA8> ci4Expected;
    for (uint32_t y = 0; y < 16; y++) {
        for (uint32_t x = 0; x < 16; x++) {
            const uint32_t index = (x * 7 + y * 3) & 15;
            uint8_t &byte = ci4[rowByte(y, 8, x / 2)];
            byte = uint8_t((x & 1) ? ((byte & 0xF0) | index) : ((byte & 0x0F) | (index << 4)));
            ci4Expected.push_back(expandRGBA16(palette[index]));
        }
    }
    TileDescriptor ciTile;
    ciTile.fmt = 2;
    ciTile.siz = 0;
    ciTile.line = 1;
    ciTile.palette = 3;

    cache->queueGPUUploadTMEM(1, 0, rgba16.data(), 4096, 16, 16, 0, rgbaTile, true);
    cache->queueGPUUploadTMEM(2, 0, ci4.data(), 4096, 16, 16, 0x8000, ciTile, true);
    cache->waitForUploads();

    {
        SCOPED_TRACE("RGBA16");
        expectTexels(decoded(1), rgba16Expected);
    }
    {
        SCOPED_TRACE("CI4");
        expectTexels(decoded(2), ci4Expected);
    }
}

// A folder pack replacing TMEM textures by the hash the texture manager computes: a stalled
// entry is there with the upload that needs it; a streamed one first shows its low-mip stand-in,
// then the full image once the stream thread has loaded it.
TEST_F(TextureCacheVulkanTest, FolderPackReplacesTMEMTexturesStalledAndStreamed) {
    std::array<uint8_t, 4096> tmem{};
    for (uint32_t i = 0; i < tmem.size(); i++) {
        tmem[i] = uint8_t(i * 13 + 7);
    }
    TileDescriptor tile;
    tile.fmt = 0;
    tile.siz = 2;
    tile.line = 2;
    const uint64_t stallHash = hashTMEMTile(tmem.data(), tile, 8, 8, 0, 5);
    tile.line = 4;
    const uint64_t streamHash = hashTMEMTile(tmem.data(), tile, 16, 8, 0, 5);
    ASSERT_NE(stallHash, streamHash);

    auto texelsOf = [](const Bytes &rgba) {
        std::vector<RGBA8> texels(rgba.size() / 4);
        std::memcpy(texels.data(), rgba.data(), rgba.size());
        return texels;
    };
    const Bytes stallRGBA = noiseBytes(16 * 16 * 4, 21);
    const Bytes streamRGBA = noiseBytes(32 * 16 * 4, 22);
    // The stand-in: 4 x 2 texels of one colour, rows 256 bytes apart as the cache stores them.
    const RGBA8 lowColour{200, 40, 90, 255};
    LowMipRecordSpec lowMip;
    lowMip.width = 4;
    lowMip.height = 2;
    lowMip.path = "streamed.png";
    Bytes level(2 * 256, 0);
    for (uint32_t y = 0; y < 2; y++) {
        for (uint32_t x = 0; x < 4; x++) {
            std::memcpy(&level[y * 256 + x * 4], &lowColour, 4);
        }
    }
    lowMip.levels = {{2 * 256, 256, level}};
    Bytes lowMipFile;
    appendLowMipRecord(lowMipFile, lowMip);

    fh_test::TempFolder temp;
    const std::filesystem::path pack = std::filesystem::path(temp.path()) / "pack";
    const std::string database = R"({"textures": [
        {"path": "stalled.png", "hashes": {"vesmer": ")" + hashToText(stallHash) + R"("}, "operation": "stall"},
        {"path": "streamed.png", "hashes": {"vesmer": ")" + hashToText(streamHash) + R"("}, "operation": "stream"}]})";
    const std::pair<const char *, Bytes> files[] = {
        {"vesmer.json", Bytes(database.begin(), database.end())},
        {"stalled.png", encodePNG(16, 16, stallRGBA)},
        {"streamed.png", encodePNG(32, 16, streamRGBA)},
        {"vesmer-low-mip-cache.bin", lowMipFile},
    };
    std::filesystem::create_directories(pack);
    for (const auto &[name, bytes] : files) {
        ASSERT_TRUE(fh_test::write_file((pack / name).string(), bytes));
    }
    // No stream thread yet: the first frame of the streamed texture must show the stand-in.
    cache.reset();
    cache = std::make_unique<TextureCache>(direct.get(), copy.get(), 0, library());
    cache->setMemoryBudget(uint64_t(1) << 30);
    ASSERT_TRUE(cache->loadReplacementPacks(ReplacementPackSource{pack, ""}));
    // The use and the replacement it describes, read under one hold of the map's lock: the upload
    // thread may put the full image in place of the stand-in between two.
    auto replacementOf = [&](uint64_t hash, TextureUse &use) -> Texture * {
        std::lock_guard<std::mutex> lock(cache->textureMapMutex);
        if (!cache->textureMap.use(hash, 0, use) || !use.hasReplacement) {
            return nullptr;
        }
        return cache->textureMap.replacements[use.slot];
    };

    tile.line = 2;
    cache->queueGPUUploadTMEM(stallHash, 0, tmem.data(), 4096, 8, 8, 0, tile, true);
    cache->waitForUploads();
    TextureUse use;
    Texture *stalled = replacementOf(stallHash, use);
    ASSERT_NE(stalled, nullptr);
    EXPECT_EQ(use.scale.x, 2.0f);
    {
        SCOPED_TRACE("stalled");
        expectTexels(readTexture<RGBA8>(stalled->texture.get()), texelsOf(stallRGBA));
    }

    tile.line = 4;
    cache->queueGPUUploadTMEM(streamHash, 0, tmem.data(), 4096, 16, 8, 0, tile, true);
    cache->waitForUploads();
    Texture *standIn = replacementOf(streamHash, use);
    ASSERT_NE(standIn, nullptr);
    EXPECT_EQ(use.size.width, 4.0f);
    {
        SCOPED_TRACE("low mip");
        expectTexels(readTexture<RGBA8>(standIn->texture.get()), std::vector<RGBA8>(8, lowColour));
    }

    // A stream thread starts; it counts as busy until it first waits, as the cache's own do.
    {
        std::lock_guard<std::mutex> lock(cache->streamMutex);
        cache->activeStreamThreads++;
    }
    auto streamThread = std::make_unique<StreamThread>(cache.get());
    Texture *full = loadedByStreamThreads([&]() -> Texture * {
        Texture *now = replacementOf(streamHash, use);
        return now != standIn ? now : nullptr;
    });
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(use.size, (TextureSize{32, 16, 1}));
    EXPECT_EQ(use.scale.x, 2.0f);
    {
        SCOPED_TRACE("streamed");
        expectTexels(readTexture<RGBA8>(full->texture.get()), texelsOf(streamRGBA));
    }
    streamThread.reset();
}

// The preloaded files of a pack land in one batch of the stream thread, one of them larger than
// the staging buffer the thread starts with, so the batch moves to a larger one half way: every
// texture still holds its own file's texels.
TEST_F(TextureCacheVulkanTest, PreloadedFilesOfOneBatchEachHoldTheirOwnTexels) {
    struct File {
        const char *name;
        uint32_t width, height;
        Bytes rgba;
    };
    const File files[] = {
        {"small.png", 16, 16, noiseBytes(16 * 16 * 4, 31)},
        {"large.png", 600, 600, noiseBytes(600 * 600 * 4, 32)},
        {"wide.png", 64, 8, noiseBytes(64 * 8 * 4, 33)},
    };
    ASSERT_GT(uint64_t(2560) * 600, PooledUploadStaging::MinBytes);
    fh_test::TempFolder temp;
    const std::filesystem::path pack = std::filesystem::path(temp.path()) / "pack";
    std::filesystem::create_directories(pack);
    std::string database = R"({"textures": [)";
    uint64_t hash = 0x7000;
    for (const File &file : files) {
        ASSERT_TRUE(fh_test::write_file((pack / file.name).string(), encodePNG(file.width, file.height, file.rgba)));
        const std::string separator = hash == 0x7000 ? "" : ",";
        hash++;
        database += separator + R"({"path": ")" + file.name + R"(", "hashes": {"vesmer": ")" + hashToText(hash) +
            R"("}, "operation": "preload"})";
    }
    database += "]}";
    ASSERT_TRUE(fh_test::write_file((pack / "vesmer.json").string(), Bytes(database.begin(), database.end())));
    ASSERT_TRUE(cache->loadReplacementPacks(ReplacementPackSource{pack, ""}));

    // The upload thread registers what the stream thread loaded.
    auto loadedTexture = [&](const char *name) -> Texture * {
        std::lock_guard<std::mutex> lock(cache->textureMapMutex);
        return cache->textureMap.replacementMap.getLoadedTexture(0, name);
    };
    for (const File &file : files) {
        SCOPED_TRACE(file.name);
        Texture *texture = loadedByStreamThreads([&] { return loadedTexture(file.name); });
        ASSERT_NE(texture, nullptr);
        ASSERT_EQ(texture->width, file.width);
        const std::vector<RGBA8> texels = readTexture<RGBA8>(texture->texture.get());
        ASSERT_EQ(texels.size() * 4, file.rgba.size());
        EXPECT_EQ(std::memcmp(texels.data(), file.rgba.data(), file.rgba.size()), 0);
    }
}

} // namespace
} // namespace Vesmer

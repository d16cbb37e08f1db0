#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <unordered_set>
#include <xxhash.h>
#include <array>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/json_records.h"
#include "common/render_worker.h"
#include "shaders/shader_library.h"
#include "support/cartridge.h"
#include "support/hash_floods.h"
#include "support/recording_render_interface.h"
#include "support/texture_pack_files.h"
#include "support/wide_json.h"
#include "textures/stream_thread.h"
#include "textures/texture_cache.h"
#include "textures/tmem_hash.h"

namespace Vesmer {
namespace textures_cache_test {

std::unique_ptr<Texture> textureOf(uint32_t width, uint32_t height, uint32_t mipmaps = 1, uint64_t memorySize = 0) {
    auto texture = std::make_unique<Texture>();
    texture->width = width;
    texture->height = height;
    texture->mipmaps = mipmaps;
    texture->memorySize = memorySize;
    return texture;
}

void expectInvariants(const TextureMap &map) {
    std::string failure;
    EXPECT_TRUE(map.checkInvariants(&failure)) << failure;
}

// --- Eviction by age -----------------------------------------------------------------------

TEST(TextureMapTest, EvictsByAgeBetweenEightAndOneHundredTwentyEightFrames) {
    struct Row {
        uint64_t created, lastUse, keptAt, evictedAt;
    };
    const Row rows[] = {
        {10, 10, 17, 18},   // never used again: 8 frames
        {0, 300, 427, 428}, // used for 300 frames: at most 128
        {0, 20, 39, 40},    // used for 20 frames: 20
        {5, 13, 20, 21},    // lifetime 8 exactly: 8
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.evictedAt);
        TextureMap map;
        map.add(0xAB, row.created, textureOf(8, 8));
        TextureUse use;
        ASSERT_TRUE(map.use(0xAB, row.lastUse, use));
        std::vector<uint64_t> hashes{1, 2, 3};
        EXPECT_FALSE(map.evict(row.keptAt, hashes));
        EXPECT_TRUE(hashes.empty());
        expectInvariants(map);
        EXPECT_TRUE(map.evict(row.evictedAt, hashes));
        EXPECT_EQ(hashes, std::vector<uint64_t>{0xAB});
        EXPECT_EQ(map.evictedTextures.size(), 1u);
        EXPECT_FALSE(map.use(0xAB, row.evictedAt, use));
        expectInvariants(map);
    }
}

TEST(TextureMapTest, EmptyMapAndTexturesUsedThisFrameEvictNothing) {
    TextureMap map;
    std::vector<uint64_t> hashes{7};
    EXPECT_FALSE(map.evict(1000, hashes));
    EXPECT_TRUE(hashes.empty());

    map.add(1, 0, textureOf(4, 4));
    map.add(2, 0, textureOf(4, 4));
    map.add(3, 0, textureOf(4, 4));
    TextureUse use;
    map.use(2, 150, use); // in use for 150 frames: 128 frames of grace
    map.use(3, 200, use);
    // 1 is old and goes; 3 was used in this very frame and stops the walk before 2.
    EXPECT_TRUE(map.evict(200, hashes));
    EXPECT_EQ(hashes, std::vector<uint64_t>{1});
    EXPECT_TRUE(map.use(2, 200, use));
    EXPECT_TRUE(map.use(3, 200, use));
    expectInvariants(map);
}

TEST(TextureMapTest, FreedSlotIsReusedWithTheNextVersion) {
    TextureMap map;
    map.add(1, 0, textureOf(4, 4));
    map.add(2, 0, textureOf(4, 4));
    EXPECT_EQ(map.versions, (std::vector<uint32_t>{1, 1}));
    EXPECT_EQ(map.globalVersion, 2u);
    TextureUse use;
    map.use(2, 50, use);
    std::vector<uint64_t> hashes;
    ASSERT_TRUE(map.evict(50, hashes));
    EXPECT_EQ(map.versions[0], 1u); // eviction leaves the version
    expectInvariants(map);

    map.add(9, 51, textureOf(16, 8));
    ASSERT_TRUE(map.use(9, 51, use));
    EXPECT_EQ(use.slot, 0u);
    EXPECT_EQ(map.versions[0], 2u);
    EXPECT_EQ(map.getMaxIndex(), 2u);
    EXPECT_EQ(use.size, (TextureSize{16, 8, 1}));
    expectInvariants(map);
}

// --- Uses and replacements -----------------------------------------------------------------

TEST(TextureMapTest, UseReportsTheReplacementUnlessTheMapIsDisabled) {
    TextureMap map;
    TextureUse use;
    use.scale = {5, 5};
    use.slot = 3;
    EXPECT_FALSE(map.use(0x1234, 0, use));
    EXPECT_EQ(use.slot, 0u);
    EXPECT_EQ(use.scale, (TextureScale{1, 1}));

    map.add(0x1234, 0, textureOf(32, 16));
    auto replacement = textureOf(128, 32, 6);
    map.replace(0x1234, replacement.get(), true, false);
    ASSERT_TRUE(map.use(0x1234, 1, use));
    EXPECT_TRUE(use.hasReplacement);
    EXPECT_EQ(use.scale, (TextureScale{4, 2}));
    EXPECT_EQ(use.size, (TextureSize{128, 32, 6}));
    EXPECT_TRUE(use.hasMipmaps);
    EXPECT_TRUE(use.shiftHalf);

    const uint32_t version = map.versions[0], globalVersion = map.globalVersion;
    map.replace(0x1234, replacement.get(), false, false);
    EXPECT_EQ(map.versions[0], version);
    EXPECT_EQ(map.globalVersion, globalVersion);
    ASSERT_TRUE(map.use(0x1234, 2, use));
    EXPECT_FALSE(use.shiftHalf);

    map.replacementMapEnabled = false;
    ASSERT_TRUE(map.use(0x1234, 3, use));
    EXPECT_FALSE(use.hasReplacement);
    EXPECT_FALSE(use.hasMipmaps);
    EXPECT_EQ(use.scale, (TextureScale{1, 1}));
    EXPECT_EQ(use.size, (TextureSize{32, 16, 1}));

    // A zero-sized upload is decoded as one texel: the scale stays finite.
    map.replacementMapEnabled = true;
    map.add(0x99, 0, textureOf(0, 0));
    map.replace(0x99, replacement.get(), false, false);
    ASSERT_TRUE(map.use(0x99, 3, use));
    EXPECT_EQ(use.scale, (TextureScale{128, 32}));
    map.clearReplacements();
    expectInvariants(map);
}

TEST(TextureMapTest, CountedReferencesMoveReplacementsInAndOutOfTheUnusedList) {
    TextureMap map;
    ReplacementMap &replacements = map.replacementMap;
    std::vector<std::unique_ptr<Texture>> evicted;
    replacements.setPacks({{}, {ResolvedMap{}}, {5}, {{"a.png", "b.png"}}});
    Texture *a = replacements.addLoadedTexture(textureOf(8, 8, 1, 1000), 0, "a.png", true, evicted);
    Texture *b = replacements.addLoadedTexture(textureOf(8, 8, 1, 500), 0, "b.png", true, evicted);
    EXPECT_EQ(replacements.cachedBytes, 1500u);
    EXPECT_EQ(replacements.usedBytes, 0u);
    EXPECT_EQ(replacements.unusedTextures, (std::list<Texture *>{b, a}));

    map.add(1, 0, textureOf(4, 4));
    map.add(2, 0, textureOf(4, 4));
    map.replace(1, a, false, true);
    map.replace(2, a, false, true);
    EXPECT_EQ(replacements.unusedTextures, (std::list<Texture *>{b}));
    EXPECT_EQ(replacements.usedBytes, 1000u);
    // Another replacement for slot 2 gives one reference of a back.
    map.replace(2, b, false, true);
    EXPECT_EQ(replacements.usedBytes, 1500u);
    EXPECT_TRUE(replacements.unusedTextures.empty());

    TextureUse use;
    map.use(2, 30, use);
    std::vector<uint64_t> hashes;
    ASSERT_TRUE(map.evict(30, hashes)); // slot 1 goes, and a with it
    EXPECT_EQ(replacements.unusedTextures, (std::list<Texture *>{a}));
    EXPECT_EQ(replacements.usedBytes, 500u);

    // A limit below one texture evicts every unused one and frees its path.
    replacements.limitBytes = 100;
    replacements.evictUnused(evicted);
    EXPECT_EQ(evicted.size(), 1u);
    EXPECT_EQ(evicted[0].get(), a);
    EXPECT_EQ(replacements.getLoadedTexture(0, "a.png"), nullptr);
    EXPECT_EQ(replacements.requestedPaths[0].count("a.png"), 0u);
    EXPECT_EQ(replacements.requestedPaths[0].count("b.png"), 1u);
    EXPECT_EQ(replacements.getLoadedTexture(0, "b.png"), b);
    EXPECT_EQ(replacements.cachedBytes, 500u);
    expectInvariants(map);
}

TEST(ReplacementMapTest, ASecondLoadOfOneFileKeepsTheFirstAndEachPackHasItsOwn) {
    ReplacementMap map;
    std::vector<std::unique_ptr<Texture>> evicted;
    Texture *first = map.addLoadedTexture(textureOf(4, 4), 0, "x/y.png", false, evicted);
    // A pinned texture is never listed as unused, and a second load of one file keeps the first.
    EXPECT_TRUE(map.unusedTextures.empty());
    EXPECT_FALSE(map.isEvictable(first));
    EXPECT_EQ(map.addLoadedTexture(textureOf(4, 4), 0, "x/y.png", true, evicted), first);
    EXPECT_EQ(evicted.size(), 1u);
    // The same path in another pack is another file.
    EXPECT_EQ(map.getLoadedTexture(1, "x/y.png"), nullptr);
    map.clear(evicted);
    EXPECT_EQ(evicted.size(), 2u);
    EXPECT_EQ(map.getLoadedTexture(0, "x/y.png"), nullptr);
}

// The unkeyed key a pack's file was once known by in the loaded-file tables: XXH3-64, under the
// library's public default secret, of the pack index (4 bytes, little-endian) and the path.
uint64_t unkeyedPathKey(uint32_t packIndex, const std::string &path) {
    std::string bytes(4, '\0');
    for (uint32_t i = 0; i < 4; i++) {
        bytes[i] = char(packIndex >> (8 * i));
    }
    bytes += path;
    return XXH3_64bits(bytes.data(), bytes.size());
}

// A path of pack 1 whose unkeyed key is that of `path` (28 bytes) in pack 0. Keys of 17 to 32
// bytes hash as len * P + mix(bytes 0-15, secret 0-15) + mix(bytes len-16 to len-1, secret 16-31)
// before a final bijective mix, where mix(a, b) folds the 128-bit product of the words a ^ s and
// b ^ s' to 64 bits. For 32 bytes the two halves are apart: the other path's first half is free
// (its pack index, then bytes of our choice), its third word is chosen to be secret ^ 1, so that
// its half mixes to its fourth word ^ secret, and that word is then whatever makes the sums equal.
// The first path byte is 0xFF, never in UTF-8; no byte is NUL, '/' or '\\'.
std::string pathSharingUnkeyedKey(const std::string &path) {
    EXPECT_EQ(path.size(), 28u);
    // The first 32 bytes of the library's default secret, as four little-endian words.
    const uint64_t secret[4] = {0xBE4BA423396CFEB8ull, 0x1CAD21F72C81017Cull, 0xDB979083E96DD4DEull,
        0x1F67B3B7A4A44072ull};
    auto word = [](const std::string &bytes, size_t at) {
        uint64_t value = 0;
        for (size_t i = 0; i < 8; i++) {
            value |= uint64_t(uint8_t(bytes[at + i])) << (8 * i);
        }
        return value;
    };
    auto mix = [](uint64_t a, uint64_t b) {
        const unsigned __int128 product = (unsigned __int128)a * b;
        return uint64_t(product) ^ uint64_t(product >> 64);
    };
    const std::string ours = std::string(4, '\0') + path;
    const uint64_t sum = mix(word(ours, 0) ^ secret[0], word(ours, 8) ^ secret[1]) +
        mix(word(ours, 16) ^ secret[2], word(ours, 24) ^ secret[3]);
    for (uint32_t attempt = 0;; attempt++) {
        std::string theirs = std::string("\x01\0\0\0\xFF", 5) + "tex" + "xxxxxxxx";
        for (uint32_t i = 0; i < 8; i++) {
            theirs[8 + i] = char('a' + (attempt >> (3 * i)) % 8);
        }
        const uint64_t third = secret[2] ^ 1;
        const uint64_t fourth = (sum - mix(word(theirs, 0) ^ secret[0], word(theirs, 8) ^ secret[1])) ^ secret[3];
        for (uint64_t value : {third, fourth}) {
            for (uint32_t i = 0; i < 8; i++) {
                theirs += char(value >> (8 * i));
            }
        }
        const std::string name = theirs.substr(4);
        if (name.find_first_of(std::string("\0/\\", 3)) == std::string::npos) {
            return name;
        }
    }
}

// Two files whose unkeyed keys are one, built as above (as a pack can name its files): loaded in
// either order, each is its own entry, found by its own pack and path, and evicting one leaves
// the other. Under that key the second load found the first file's texture, and the first pack's
// path answered with the other pack's texture.
TEST(ReplacementMapTest, TwoPathsWithOneUnkeyedKeyAreTwoFiles) {
    const std::string heart = "textures/ui/hud/heart_01.png";
    const std::string chosen = pathSharingUnkeyedKey(heart);
    ASSERT_EQ(unkeyedPathKey(1, chosen), unkeyedPathKey(0, heart));
    ASSERT_EQ(chosen.size(), 28u);
    struct File {
        uint32_t pack;
        const std::string &path;
    };
    const File files[] = {{0, heart}, {1, chosen}};
    for (bool heartFirst : {true, false}) {
        SCOPED_TRACE(heartFirst);
        const File &first = files[heartFirst ? 0 : 1];
        const File &second = files[heartFirst ? 1 : 0];
        ReplacementMap map;
        std::vector<std::unique_ptr<Texture>> evicted;
        Texture *a = map.addLoadedTexture(textureOf(8, 8, 1, 100), first.pack, first.path, true, evicted);
        EXPECT_EQ(map.getLoadedTexture(second.pack, second.path), nullptr);
        Texture *b = map.addLoadedTexture(textureOf(32, 16, 1, 100), second.pack, second.path, true, evicted);
        EXPECT_NE(a, b);
        EXPECT_TRUE(evicted.empty());
        EXPECT_EQ(map.loadedReplacements.size(), 2u);
        EXPECT_EQ(map.getLoadedTexture(first.pack, first.path), a);
        EXPECT_EQ(map.getLoadedTexture(second.pack, second.path), b);
        EXPECT_EQ(map.cachedBytes, 200u);
        // Room for one: the longest unused, the first, goes, and the second stays where it was.
        map.limitBytes = 150;
        map.evictUnused(evicted);
        ASSERT_EQ(evicted.size(), 1u);
        EXPECT_EQ(evicted[0].get(), a);
        EXPECT_EQ(map.getLoadedTexture(first.pack, first.path), nullptr);
        EXPECT_EQ(map.getLoadedTexture(second.pack, second.path), b);
        EXPECT_EQ(map.loadedReplacements.size(), 1u);
    }
}

// --- The cache on a recording device -------------------------------------------------------

class TextureCacheTest : public testing::Test {
protected:
    void SetUp() override {
        device = renderInterface.createDevice();
        recordingDevice = dynamic_cast<RecordingDevice *>(device.get());
        ASSERT_TRUE(library.setupCommonShaders(&renderInterface, device.get()));
        direct = std::make_unique<RenderWorker>(device.get(), "Texture Direct", RenderCommandListType::DIRECT);
        copy = std::make_unique<RenderWorker>(device.get(), "Texture Copy", RenderCommandListType::COPY);
        cache = std::make_unique<TextureCache>(direct.get(), copy.get(), streamThreadCount(), &library);
        for (uint32_t i = 0; i < tmem.size(); i++) {
            tmem[i] = uint8_t(i * 5 + 3);
        }
    }
    void TearDown() override {
        cache.reset();
        EXPECT_TRUE(log().misuses().empty()) << log().misuses().front();
    }

    virtual uint32_t streamThreadCount() const { return 1; }
    RecordingLog &log() { return renderInterface.log(); }

    void upload(uint64_t hash, uint32_t width = 8, uint32_t height = 8, bool decode = true, int32_t count = 4096,
        uint64_t frame = 0) {
        TileDescriptor tile;
        tile.fmt = 0;
        tile.siz = 2;
        tile.line = uint16_t((width * 2 + 7) / 8);
        cache->queueGPUUploadTMEM(hash, frame, tmem.data(), count, width, height, 0, tile, decode);
    }

    // The log entries of one operation, in order.
    std::vector<std::string> entries(const std::string &operation) {
        std::vector<std::string> found;
        for (const RecordedCall &call : log().calls()) {
            if (call.operation == operation) {
                found.push_back(call.text());
            }
        }
        return found;
    }

    // Waits until the upload thread blocks in its fence wait.
    void waitForHeldPass() {
        ASSERT_TRUE(recordingDevice->waitUntilFenceWaitsHeld(1));
        ASSERT_EQ(recordingDevice->heldFenceWaits(), 1u);
    }

    RecordingRenderInterface renderInterface;
    std::unique_ptr<RenderDevice> device;
    RecordingDevice *recordingDevice = nullptr;
    ShaderLibrary library{false, false};
    std::unique_ptr<RenderWorker> direct;
    std::unique_ptr<RenderWorker> copy;
    std::unique_ptr<TextureCache> cache;
    std::array<uint8_t, 4096> tmem{};
};

TEST_F(TextureCacheTest, QueuedUploadsShareOnePassInQueueOrder) {
    recordingDevice->holdFenceWaits(true);
    upload(0x10);
    waitForHeldPass();
    log().clear();
    upload(0x11, 1, 1);
    upload(0x12, 9, 17);
    recordingDevice->holdFenceWaits(false);
    cache->waitForUploads();

    const auto names = entries("setName");
    ASSERT_EQ(names.size(), 4u);
    const std::string first = names[0].substr(names[0].find('#') + 1);
    const uint32_t n = uint32_t(std::stoul(first.substr(0, first.find(')'))));
    EXPECT_NE(names[0].find("(Texture Cache TMEM #" + std::to_string(n) + ")"), std::string::npos) << names[0];
    EXPECT_NE(names[2].find("(Texture Cache TMEM #" + std::to_string(n + 1) + ")"), std::string::npos) << names[2];
    EXPECT_NE(names[1].find("(Texture Cache RGBA32 #"), std::string::npos) << names[1];

    const auto executes = entries("executeCommandLists");
    ASSERT_EQ(executes.size(), 2u);
    // The copy signals the semaphore the graphics list waits on, which signals the fence.
    const size_t signal = executes[0].find("signal [");
    const std::string semaphore = executes[0].substr(signal + 8, executes[0].find(']', signal) - signal - 8);
    EXPECT_FALSE(semaphore.empty());
    EXPECT_NE(executes[1].find("wait [" + semaphore + "]"), std::string::npos) << executes[1];
    EXPECT_EQ(executes[0].substr(executes[0].size() - 11), "fence none)") << executes[0];
    EXPECT_EQ(entries("waitForCommandFence").size(), 2u); // the held pass's wait, then this pass's
    const auto dispatches = entries("dispatch");
    ASSERT_EQ(dispatches.size(), 2u);
    EXPECT_NE(dispatches[0].find(".dispatch(1 1 1)"), std::string::npos) << dispatches[0];
    EXPECT_NE(dispatches[1].find(".dispatch(2 3 1)"), std::string::npos) << dispatches[1];
    EXPECT_EQ(entries("copyTextureRegion").size(), 2u);

    uint32_t slot = 9;
    EXPECT_TRUE(cache->lookupTextureIndex(0x12, 0, slot));
    EXPECT_EQ(slot, 2u);
    Texture *texture = cache->getTexture(slot);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->format, RenderFormat::R8G8B8A8_UNORM);
    EXPECT_EQ(texture->bytes.size(), 4096u);
}

TEST_F(TextureCacheTest, UploadsWithoutBytesOrDecodingCreateOnlyWhatTheyNeed) {
    upload(0x20, 8, 8, true, 0);
    cache->waitForUploads();
    EXPECT_TRUE(entries("copyTextureRegion").empty());
    const auto creates = entries("createTexture");
    ASSERT_EQ(creates.size(), 2u);
    EXPECT_NE(creates[0].find("1x1"), std::string::npos) << creates[0];

    log().clear();
    upload(0x21, 8, 8, false);
    cache->waitForUploads();
    EXPECT_EQ(entries("createTexture").size(), 1u);
    EXPECT_TRUE(entries("dispatch").empty());
    for (const std::string &name : entries("setName")) {
        EXPECT_EQ(name.find("RGBA32"), std::string::npos) << name;
    }
    Texture *texture = cache->getTexture(1);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->texture, nullptr);
    EXPECT_EQ(texture->format, RenderFormat::R8_UINT);

    // Width and height 0 still decode one texel.
    log().clear();
    upload(0x22, 0, 0);
    cache->waitForUploads();
    EXPECT_EQ(entries("dispatch").size(), 1u);
    EXPECT_NE(entries("dispatch")[0].find("dispatch(1 1 1)"), std::string::npos);
}

TEST_F(TextureCacheTest, ByteCountsAreCutToTMEMAndNegativeMeansNone) {
    std::vector<uint8_t> big(5000, 0x5A);
    TileDescriptor tile;
    cache->queueGPUUploadTMEM(0x30, 0, big.data(), int32_t(big.size()), 8, 8, 0, tile, true);
    cache->queueGPUUploadTMEM(0x31, 0, big.data(), -5, 8, 8, 0, tile, true);
    cache->queueGPUUploadTMEM(0x32, 0, nullptr, 64, 8, 8, 0, tile, true);
    cache->waitForUploads();
    uint32_t slot = 0;
    ASSERT_TRUE(cache->lookupTextureIndex(0x30, 0, slot));
    EXPECT_EQ(cache->getTexture(slot)->bytes.size(), 4096u);
    ASSERT_TRUE(cache->lookupTextureIndex(0x31, 0, slot));
    EXPECT_TRUE(cache->getTexture(slot)->bytes.empty());
    ASSERT_TRUE(cache->lookupTextureIndex(0x32, 0, slot));
    EXPECT_TRUE(cache->getTexture(slot)->bytes.empty());
}

TEST_F(TextureCacheTest, RefusedCreationDropsTheUploadAlone) {
    recordingDevice->failNext("createTexture");
    upload(0x40);
    upload(0x41);
    cache->waitForUploads();
    uint32_t slot = 0;
    EXPECT_FALSE(cache->lookupTextureIndex(0x40, 0, slot));
    EXPECT_TRUE(cache->lookupTextureIndex(0x41, 0, slot));
    EXPECT_EQ(entries("copyTextureRegion").size(), 1u);
    EXPECT_EQ(entries("dispatch").size(), 1u);
}

TEST_F(TextureCacheTest, UploadBuffersAndSetsGrowOnlyToTheLargestBatch) {
    auto count = [&](const char *operation, const char *what) {
        size_t n = 0;
        for (const std::string &text : entries(operation)) {
            n += text.find(what) != std::string::npos ? 1 : 0;
        }
        return n;
    };
    recordingDevice->holdFenceWaits(true);
    upload(0x50);
    waitForHeldPass();
    upload(0x51);
    upload(0x52);
    upload(0x53);
    recordingDevice->holdFenceWaits(false);
    cache->waitForUploads();
    EXPECT_EQ(cache->tmemUploadBuffers.size(), 3u);
    EXPECT_EQ(cache->decodeDescriptorSets.size(), 3u);
    EXPECT_EQ(count("createBuffer", "4096"), 3u);
    const size_t sets = entries("createDescriptorSet").size();
    upload(0x54);
    upload(0x55);
    cache->waitForUploads();
    EXPECT_EQ(cache->tmemUploadBuffers.size(), 3u);
    EXPECT_EQ(entries("createDescriptorSet").size(), sets);
    EXPECT_EQ(count("createBuffer", "4096"), 3u);
}

TEST_F(TextureCacheTest, UploadQueuedDuringAPassIsRegisteredByTheNext) {
    recordingDevice->holdFenceWaits(true);
    upload(0x60);
    waitForHeldPass();
    upload(0x61);
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        cache->waitForUploads();
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(returned);
    // Release the first pass only: the second one blocks in its own fence wait.
    recordingDevice->holdFenceWaits(false);
    for (int i = 0; i < 10000; i++) {
        uint32_t slot;
        if (cache->lookupTextureIndex(0x60, 0, slot)) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    waiter.join();
    EXPECT_TRUE(returned);
    uint32_t slot;
    EXPECT_TRUE(cache->lookupTextureIndex(0x60, 0, slot));
    EXPECT_TRUE(cache->lookupTextureIndex(0x61, 0, slot));
    EXPECT_EQ(entries("waitForCommandFence").size(), 2u);
}

TEST_F(TextureCacheTest, LockDefersDeletionUntilTheCountReturnsToZero) {
    upload(0x70, 8, 8, true, 4096, 0);
    cache->waitForUploads();
    cache->incrementLock();
    cache->incrementLock();
    std::vector<uint64_t> hashes;
    ASSERT_TRUE(cache->evict(100, hashes));
    auto evictedCount = [&] {
        std::lock_guard<std::mutex> lock(cache->textureMapMutex);
        return cache->textureMap.evictedTextures.size();
    };
    EXPECT_EQ(evictedCount(), 1u);
    cache->decrementLock();
    EXPECT_EQ(evictedCount(), 1u);
    cache->decrementLock();
    EXPECT_EQ(evictedCount(), 0u);
    // One release too many is reported and changes nothing.
    cache->decrementLock();
    cache->incrementLock();
    EXPECT_EQ(cache->lockCounter, 1);
    cache->decrementLock();
}

TEST_F(TextureCacheTest, WaitForUploadsReturnsOnceTheThreadStopped) {
    {
        std::lock_guard<std::mutex> lock(cache->uploadQueueMutex);
        cache->uploadThreadRunning = false;
    }
    cache->uploadCondition.notify_all();
    cache->uploadThread.join();
    upload(0x80);
    cache->waitForUploads();
    uint32_t slot;
    EXPECT_FALSE(cache->lookupTextureIndex(0x80, 0, slot));
}

// A pack's files in memory. Sizes can be claimed without the bytes, and a load can be held
// until the test lets it go.
class MemoryFileSystem final : public FileSystem {
public:
    std::map<std::string, Bytes> files;
    std::map<std::string, uint64_t> claimedSizes;

    FileSystemIterator begin() const override { return nullptr; }
    FileSystemIterator end() const override { return nullptr; }
    bool load(const std::string &path, uint8_t *data, uint64_t size) const override {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_loads.push_back(path);
        m_loading = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_hold; });
        m_loading = false;
        auto found = files.find(path);
        if (found == files.end() || found->second.size() > size) {
            return false;
        }
        std::copy(found->second.begin(), found->second.end(), data);
        return true;
    }
    uint64_t getSize(const std::string &path) const override {
        auto claimed = claimedSizes.find(path);
        if (claimed != claimedSizes.end()) {
            return claimed->second;
        }
        auto found = files.find(path);
        return found != files.end() ? found->second.size() : 0;
    }
    bool exists(const std::string &path) const override { return files.count(path) != 0; }
    std::string makeCanonical(const std::string &path) const override { return path; }

    std::vector<std::string> loads() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_loads;
    }
    void hold(bool held) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hold = held;
        m_changed.notify_all();
    }
    void waitUntilLoading() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_loading; });
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    mutable std::vector<std::string> m_loads;
    mutable bool m_loading = false;
    bool m_hold = false;
};

// --- Packs without files -------------------------------------------------------------------

class TextureCachePackTest : public TextureCacheTest {
protected:
    // The tests play the stream thread themselves.
    uint32_t streamThreadCount() const override { return 0; }
    ResolvedReplacement entry(uint32_t pack, uint64_t hash, const std::string &path, uint32_t operation,
        uint32_t shift = ReplacementShift::None) {
        return {pack, hash, SharedPath(path), operation, operation, shift, shift};
    }
    void setPacks(std::vector<ResolvedMap> maps, std::vector<uint32_t> versions,
        std::vector<PackPathSet> preload = {},
        std::vector<std::shared_ptr<FileSystem>> fileSystems = {}) {
        ReplacementPackLists lists;
        lists.resolvedMaps = std::move(maps);
        lists.packHashVersions = std::move(versions);
        lists.requestedPaths = std::move(preload);
        lists.fileSystems = std::move(fileSystems);
        cache->installReplacementPacks(std::move(lists));
    }
    // What a stream thread does with the newest request.
    StreamRequest takeRequest() {
        std::lock_guard<std::mutex> lock(cache->streamMutex);
        EXPECT_FALSE(cache->streamQueue.empty());
        StreamRequest request = cache->streamQueue.back();
        cache->streamQueue.pop_back();
        return request;
    }
    void postResult(const StreamRequest &request, uint32_t width, uint32_t height, uint64_t bytes) {
        StreamResult result;
        result.texture = textureOf(width, height, 1, bytes);
        result.packIndex = request.packIndex;
        result.relativePath = request.relativePath;
        result.pinned = request.pinned;
        result.packGeneration = request.packGeneration;
        cache->postStreamResult(std::move(result));
    }
    // Waits until the upload thread has taken every check and result.
    void settle() {
        for (int i = 0; i < 10000; i++) {
            {
                std::lock_guard<std::mutex> lock(cache->uploadQueueMutex);
                if (cache->checkQueue.empty() && cache->streamResultQueue.empty() && cache->uploadQueue.empty()) {
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // One more pass boundary: an empty upload makes sure the pass that took them finished.
        upload(0xFFFFFFFF, 1, 1, false, 0);
        cache->waitForUploads();
    }
};

TEST_F(TextureCachePackTest, TwoTexturesOnOneStreamedFileShareOneRequest) {
    setPacks({ResolvedMap{{0xA1, entry(0, 0xA1, "shared.png", ReplacementOperation::Stream, ReplacementShift::Half)},
                 {0xA2, entry(0, 0xA2, "shared.png", ReplacementOperation::Stream)}}},
        {5});
    upload(0xA1, 16, 16);
    upload(0xA2, 8, 8);
    cache->waitForUploads();
    {
        std::lock_guard<std::mutex> lock(cache->textureMapMutex);
        EXPECT_EQ(cache->textureMap.replacementMap.waitingChecks[0].count("shared.png"), 2u);
    }
    {
        std::lock_guard<std::mutex> lock(cache->streamMutex);
        ASSERT_EQ(cache->streamQueue.size(), 1u);
    }
    const StreamRequest request = takeRequest();
    EXPECT_EQ(request.relativePath, "shared.png");
    EXPECT_FALSE(request.pinned);
    postResult(request, 64, 64, 4096);
    settle();

    TextureUse use;
    ASSERT_TRUE(cache->useTexture(0xA1, 1, use));
    EXPECT_TRUE(use.hasReplacement);
    EXPECT_EQ(use.scale, (TextureScale{4, 4}));
    EXPECT_TRUE(use.shiftHalf);
    ASSERT_TRUE(cache->useTexture(0xA2, 1, use));
    EXPECT_EQ(use.scale, (TextureScale{8, 8}));
    EXPECT_FALSE(use.shiftHalf);
    uint64_t used = 0, cached = 0, limit = 0;
    cache->getPoolStats(used, cached, limit);
    EXPECT_EQ(used, 4096u);
    EXPECT_EQ(cached, 4096u);
    std::lock_guard<std::mutex> lock(cache->textureMapMutex);
    Texture *loaded = cache->textureMap.replacementMap.getLoadedTexture(0, "shared.png");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(cache->textureMap.replacementMap.loadedReplacements.begin()->second.references, 2u);
    EXPECT_TRUE(cache->textureMap.replacementMap.waitingChecks[0].empty());
    expectInvariants(cache->textureMap);
}

TEST_F(TextureCachePackTest, LaterPackWinsAndOlderVersionsAreHashedAgain) {
    TileDescriptor tile;
    tile.fmt = 0;
    tile.siz = 2;
    tile.line = 2;
    // Rows of 12 bytes every 16: odd rows end in half a word, which version 4 reads swapped.
    const uint64_t v5 = hashTMEMTile(tmem.data(), tile, 6, 4, 0, 5);
    const uint64_t v3 = hashTMEMTile(tmem.data(), tile, 6, 4, 0, 3);
    ASSERT_NE(v3, v5);
    setPacks({ResolvedMap{{v5, entry(0, v5, "first.png", ReplacementOperation::Stream)}},
                 ResolvedMap{{v3, entry(1, v3, "second.png", ReplacementOperation::Stream)}}},
        {5, 3});
    EXPECT_TRUE(cache->hasReplacement(v3));
    EXPECT_TRUE(cache->hasReplacement(v5));
    upload(v5, 6, 4);
    cache->waitForUploads();
    const StreamRequest request = takeRequest();
    EXPECT_EQ(request.packIndex, 1u);
    EXPECT_EQ(request.relativePath, "second.png");

    // Without the second pack the first one answers.
    setPacks({ResolvedMap{{v5, entry(0, v5, "first.png", ReplacementOperation::Stream)}}}, {5});
    settle();
    EXPECT_EQ(takeRequest().relativePath, "first.png");
    EXPECT_FALSE(cache->hasReplacement(v3));
}

TEST_F(TextureCachePackTest, ReplacementSharedByStreamAndPreloadEntriesIsKeptWhileDrawn) {
    setPacks({ResolvedMap{{0xC1, entry(0, 0xC1, "f.png", ReplacementOperation::Stream)},
                 {0xC2, entry(0, 0xC2, "f.png", ReplacementOperation::Preload)}}},
        {5});
    upload(0xC1, 8, 8, true, 4096, 0);
    cache->waitForUploads();
    postResult(takeRequest(), 8, 8, 1000);
    settle();
    upload(0xC2, 8, 8, true, 4096, 20);
    cache->waitForUploads();
    settle();

    cache->setMemoryBudget(0);
    std::vector<uint64_t> hashes;
    ASSERT_TRUE(cache->evict(20, hashes));
    EXPECT_NE(std::find(hashes.begin(), hashes.end(), 0xC1), hashes.end());
    EXPECT_EQ(std::find(hashes.begin(), hashes.end(), 0xC2), hashes.end());
    settle(); // evicts unused replacements after the pass
    TextureUse use;
    ASSERT_TRUE(cache->useTexture(0xC2, 20, use));
    EXPECT_TRUE(use.hasReplacement);
    std::lock_guard<std::mutex> lock(cache->textureMapMutex);
    EXPECT_NE(cache->textureMap.replacementMap.getLoadedTexture(0, "f.png"), nullptr);
    EXPECT_EQ(cache->textureMap.replacementMap.usedBytes, 1000u);
}

TEST_F(TextureCachePackTest, ChecksThatDoNotStreamLoadTheirFileInThePass) {
    auto files = std::make_shared<MemoryFileSystem>();
    const Bytes png = encodePNG(32, 16, noiseBytes(32 * 16 * 4, 1));
    files->files["stall.png"] = png;
    files->files["pre.dds"] = buildDDS(bc1DDS(8, 8, 1, noiseBytes(32, 2)));
    files->files["broken.png"] = Bytes(png.begin(), png.begin() + 40);
    files->files["huge.png"] = png;
    files->claimedSizes["huge.png"] = (uint64_t(256) << 20) + 1;
    setPacks({ResolvedMap{{0xF1, entry(0, 0xF1, "stall.png", ReplacementOperation::Stall, ReplacementShift::Half)},
                 {0xF2, entry(0, 0xF2, "pre.dds", ReplacementOperation::Preload)},
                 {0xF3, entry(0, 0xF3, "broken.png", ReplacementOperation::Stall)},
                 {0xF4, entry(0, 0xF4, "missing.png", ReplacementOperation::Stall)},
                 {0xF5, entry(0, 0xF5, "huge.png", ReplacementOperation::Stall)}}},
        {5}, {}, {files});
    log().clear();
    for (uint64_t hash = 0xF1; hash <= 0xF5; hash++) {
        upload(hash, 8, 8);
    }
    cache->waitForUploads();

    // Each file was read in the pass of its texture's upload: the replacement is there as soon as
    // the upload is. A missing or oversized file is never read.
    EXPECT_EQ(files->loads(), (std::vector<std::string>{"stall.png", "pre.dds", "broken.png"}));
    TextureUse use;
    ASSERT_TRUE(cache->useTexture(0xF1, 1, use));
    EXPECT_TRUE(use.hasReplacement);
    EXPECT_EQ(use.scale, (TextureScale{4, 2}));
    EXPECT_TRUE(use.shiftHalf);
    ASSERT_TRUE(cache->useTexture(0xF2, 1, use));
    EXPECT_TRUE(use.hasReplacement);
    EXPECT_EQ(use.size, (TextureSize{8, 8, 1}));
    for (uint64_t dropped : {0xF3, 0xF4, 0xF5}) {
        ASSERT_TRUE(cache->useTexture(dropped, 1, use));
        EXPECT_FALSE(use.hasReplacement) << dropped;
    }
    {
        std::lock_guard<std::mutex> lock(cache->streamMutex);
        EXPECT_TRUE(cache->streamQueue.empty());
    }

    std::lock_guard<std::mutex> lock(cache->textureMapMutex);
    const ReplacementMap &replacements = cache->textureMap.replacementMap;
    Texture *stall = replacements.getLoadedTexture(0, "stall.png");
    Texture *preloaded = replacements.getLoadedTexture(0, "pre.dds");
    ASSERT_NE(stall, nullptr);
    ASSERT_NE(preloaded, nullptr);
    EXPECT_EQ(replacements.getLoadedTexture(0, "broken.png"), nullptr);
    // Loaded here, both may be evicted, so both slots count them as used.
    EXPECT_EQ(stall->memorySize, 16u * 256);
    EXPECT_EQ(replacements.usedBytes, stall->memorySize + preloaded->memorySize);
    EXPECT_EQ(replacements.cachedBytes, replacements.usedBytes);
    // Their upload went with the pass's copies, and the graphics list made them readable.
    bool copied = false, readable = false;
    for (const std::string &text : entries("copyTextureRegion")) {
        copied = copied || text.find(recordingLabel(stall->texture.get()) + "[0]") != std::string::npos;
    }
    for (const std::string &text : entries("barriers")) {
        readable = readable || text.find(recordingLabel(stall->texture.get()) + ":SHADER_READ") != std::string::npos;
    }
    EXPECT_TRUE(copied);
    EXPECT_TRUE(readable);
    expectInvariants(cache->textureMap);
}

// The same two files, each read in the pass of its texture's upload, both in one pass: the
// pass's own table of the files it loaded tells them apart as the map does, so each texture gets
// its own pack's image, in the pass and from the map after it.
TEST_F(TextureCachePackTest, TwoFilesWithOneUnkeyedKeyLoadAsTwoInOnePass) {
    const std::string heart = "textures/ui/hud/heart_01.png";
    const std::string chosen = pathSharingUnkeyedKey(heart);
    ASSERT_EQ(unkeyedPathKey(1, chosen), unkeyedPathKey(0, heart));
    auto first = std::make_shared<MemoryFileSystem>();
    auto second = std::make_shared<MemoryFileSystem>();
    first->files[heart] = encodePNG(8, 8, noiseBytes(8 * 8 * 4, 1));
    second->files[chosen] = encodePNG(32, 16, noiseBytes(32 * 16 * 4, 2));
    setPacks({ResolvedMap{{0xB1, entry(0, 0xB1, heart, ReplacementOperation::Stall)}},
                 ResolvedMap{{0xB2, entry(1, 0xB2, chosen, ReplacementOperation::Stall)}}},
        {5, 5}, {}, {first, second});
    struct Row {
        uint64_t hash;
        TextureSize size;
        uint32_t pack;
        const std::string &path;
    };
    const Row rows[] = {{0xB1, {8, 8, 1}, 0, heart}, {0xB2, {32, 16, 1}, 1, chosen}};
    // Both uploads wait for the held pass, so that the next pass loads both files.
    recordingDevice->holdFenceWaits(true);
    upload(0x10);
    waitForHeldPass();
    upload(0xB2);
    upload(0xB1);
    recordingDevice->holdFenceWaits(false);
    cache->waitForUploads();
    EXPECT_EQ(first->loads(), std::vector<std::string>{heart});
    EXPECT_EQ(second->loads(), std::vector<std::string>{chosen});
    for (const Row &row : rows) {
        SCOPED_TRACE(row.hash);
        TextureUse use;
        ASSERT_TRUE(cache->useTexture(row.hash, 1, use));
        EXPECT_TRUE(use.hasReplacement);
        EXPECT_EQ(use.size, row.size);
        std::lock_guard<std::mutex> lock(cache->textureMapMutex);
        const Texture *loaded = cache->textureMap.replacementMap.getLoadedTexture(row.pack, row.path);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(float(loaded->width), row.size.width);
    }
    std::lock_guard<std::mutex> lock(cache->textureMapMutex);
    EXPECT_EQ(cache->textureMap.replacementMap.loadedReplacements.size(), 2u);
    expectInvariants(cache->textureMap);
}

TEST_F(TextureCachePackTest, AFileLoadedWhileThePacksChangeIsDropped) {
    auto files = std::make_shared<MemoryFileSystem>();
    files->files["stall.png"] = encodePNG(4, 4, noiseBytes(64, 3));
    setPacks({ResolvedMap{{0xF7, entry(0, 0xF7, "stall.png", ReplacementOperation::Stall)}}}, {5}, {}, {files});
    files->hold(true);
    upload(0xF7);
    files->waitUntilLoading();
    // The upload thread reads the file without the texture map's lock: the packs can go.
    setPacks({ResolvedMap{}}, {5});
    files->hold(false);
    cache->waitForUploads();
    TextureUse use;
    ASSERT_TRUE(cache->useTexture(0xF7, 1, use));
    EXPECT_FALSE(use.hasReplacement);
    std::lock_guard<std::mutex> lock(cache->textureMapMutex);
    EXPECT_TRUE(cache->textureMap.replacementMap.loadedReplacements.empty());
    EXPECT_EQ(cache->textureMap.replacementMap.cachedBytes, 0u);
}

// A loaded file joins the replacement map only once the pass that makes it readable by shaders
// has run: whoever finds it there may record work on it at once, and a barrier of its own
// recorded before the pass's transition has run would start from the wrong layout.
TEST_F(TextureCachePackTest, LoadedFilesJoinTheMapOnlyOnceTheirPassHasRun) {
    auto files = std::make_shared<MemoryFileSystem>();
    files->files["stall.png"] = encodePNG(8, 4, noiseBytes(8 * 4 * 4, 5));
    setPacks({ResolvedMap{{0xE1, entry(0, 0xE1, "stall.png", ReplacementOperation::Stall)},
                 {0xE2, entry(0, 0xE2, "pre.png", ReplacementOperation::Preload)}}},
        {5}, {{"pre.png"}}, {files});
    const StreamRequest preload = takeRequest();
    struct Row {
        const char *path;
        std::function<void()> load; // starts the pass that loads the file
    };
    const Row rows[] = {
        {"pre.png", [&] { postResult(preload, 16, 16, 1024); }}, // handed over by a stream thread
        {"stall.png", [&] { upload(0xE1, 8, 8); }},              // read in the pass of its upload
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path);
        recordingDevice->holdFenceWaits(true);
        row.load();
        waitForHeldPass();
        {
            std::lock_guard<std::mutex> lock(cache->textureMapMutex);
            EXPECT_EQ(cache->textureMap.replacementMap.getLoadedTexture(0, row.path), nullptr);
        }
        recordingDevice->holdFenceWaits(false);
        settle();
        std::lock_guard<std::mutex> lock(cache->textureMapMutex);
        const Texture *loaded = cache->textureMap.replacementMap.getLoadedTexture(0, row.path);
        ASSERT_NE(loaded, nullptr);
        if (loaded->texture != nullptr) {
            EXPECT_EQ(loaded->texture->getLayout(), RenderTextureLayout::SHADER_READ);
        }
    }
    // The check that waited in the same pass was given the file all the same.
    TextureUse use;
    ASSERT_TRUE(cache->useTexture(0xE1, 1, use));
    EXPECT_TRUE(use.hasReplacement);
    EXPECT_EQ(use.size, (TextureSize{8, 4, 1}));
}

TEST_F(TextureCachePackTest, PreloadedFilesArePinnedAndCounted) {
    setPacks({ResolvedMap{{0xD1, entry(0, 0xD1, "p.png", ReplacementOperation::Preload)}}}, {5}, {{"p.png"}});
    const StreamRequest request = takeRequest();
    EXPECT_TRUE(request.pinned);
    postResult(request, 32, 32, 2048);
    settle();
    upload(0xD1, 16, 16);
    cache->waitForUploads();
    TextureUse use;
    ASSERT_TRUE(cache->useTexture(0xD1, 1, use));
    EXPECT_EQ(use.scale, (TextureScale{2, 2}));
    uint64_t used = 0, cached = 0, limit = 0;
    cache->setMemoryBudget(0);
    settle();
    cache->getPoolStats(used, cached, limit);
    EXPECT_EQ(used, 2048u);
    EXPECT_EQ(cached, 2048u);
    EXPECT_EQ(limit, 0u);
    ASSERT_TRUE(cache->useTexture(0xD1, 2, use));
    EXPECT_TRUE(use.hasReplacement);
}

// A budget of three 1000-byte files: three preloaded files stay, a fourth evicts the earliest
// loaded, which comes back through a stream request when its texture is drawn, at the right size,
// and while a slot draws it no budget takes it.
TEST_F(TextureCachePackTest, PreloadBudgetEvictsTheLongestUnusedAndStreamsThemBack) {
    cache->setPreloadBudget(3000);
    ResolvedMap map;
    for (uint64_t i = 1; i <= 4; i++) {
        map[0xB0 + i] = entry(0, 0xB0 + i, "p" + std::to_string(i) + ".png", ReplacementOperation::Preload);
    }
    setPacks({map}, {5}, {{"p1.png", "p2.png", "p3.png", "p4.png"}});
    std::map<std::string, StreamRequest> requests;
    for (int i = 0; i < 4; i++) {
        const StreamRequest request = takeRequest();
        EXPECT_TRUE(request.pinned);
        requests[request.relativePath] = request;
    }
    ASSERT_EQ(requests.size(), 4u);
    auto loaded = [&](const std::string &path) {
        std::lock_guard<std::mutex> lock(cache->textureMapMutex);
        return cache->textureMap.replacementMap.getLoadedTexture(0, path) != nullptr;
    };
    auto expectPool = [&](uint64_t expectedUsed, uint64_t expectedCached) {
        uint64_t used = 0, cached = 0, limit = 0;
        cache->getPoolStats(used, cached, limit);
        EXPECT_EQ(used, expectedUsed);
        EXPECT_EQ(cached, expectedCached);
        std::lock_guard<std::mutex> lock(cache->textureMapMutex);
        EXPECT_EQ(cache->textureMap.replacementMap.preloadedBytes, expectedCached);
    };

    // One file per pass, so that they load in this order.
    for (const char *path : {"p1.png", "p2.png", "p3.png"}) {
        postResult(requests[path], 32, 32, 1000);
        settle();
    }
    for (const char *path : {"p1.png", "p2.png", "p3.png"}) {
        EXPECT_TRUE(loaded(path)) << path;
    }
    expectPool(3000, 3000);

    postResult(requests["p4.png"], 32, 32, 1000);
    settle();
    EXPECT_FALSE(loaded("p1.png"));
    for (const char *path : {"p2.png", "p3.png", "p4.png"}) {
        EXPECT_TRUE(loaded(path)) << path;
    }
    expectPool(3000, 3000);
    {
        std::lock_guard<std::mutex> lock(cache->streamMutex);
        EXPECT_TRUE(cache->streamQueue.empty());
    }

    // Drawn again, the evicted file is streamed back into the preload budget; the slot that
    // draws it holds it, so the longest unused of the others goes instead.
    upload(0xB1, 16, 16);
    cache->waitForUploads();
    TextureUse use;
    ASSERT_TRUE(cache->useTexture(0xB1, 1, use));
    EXPECT_FALSE(use.hasReplacement);
    {
        std::lock_guard<std::mutex> lock(cache->streamMutex);
        ASSERT_EQ(cache->streamQueue.size(), 1u);
    }
    const StreamRequest again = takeRequest();
    EXPECT_EQ(again.relativePath, "p1.png");
    EXPECT_TRUE(again.pinned);
    postResult(again, 64, 32, 1000);
    settle();
    ASSERT_TRUE(cache->useTexture(0xB1, 2, use));
    EXPECT_TRUE(use.hasReplacement);
    EXPECT_EQ(use.scale, (TextureScale{4, 2}));
    EXPECT_EQ(use.size, (TextureSize{64, 32, 1}));
    EXPECT_TRUE(loaded("p1.png"));
    EXPECT_FALSE(loaded("p2.png"));
    EXPECT_TRUE(loaded("p3.png"));
    EXPECT_TRUE(loaded("p4.png"));
    expectPool(3000, 3000);

    // No budget at all still leaves the file a slot draws.
    cache->setPreloadBudget(0);
    settle();
    EXPECT_TRUE(loaded("p1.png"));
    EXPECT_FALSE(loaded("p3.png"));
    EXPECT_FALSE(loaded("p4.png"));
    expectPool(1000, 1000);
    ASSERT_TRUE(cache->useTexture(0xB1, 3, use));
    EXPECT_EQ(use.size, (TextureSize{64, 32, 1}));
    std::lock_guard<std::mutex> lock(cache->textureMapMutex);
    expectInvariants(cache->textureMap);
}

// Among preloaded files no slot draws, the one a slot let go last is the last to leave.
TEST(ReplacementMapTest, PreloadedFilesLeaveLongestUnusedFirst) {
    TextureMap map;
    ReplacementMap &replacements = map.replacementMap;
    std::vector<std::unique_ptr<Texture>> evicted;
    replacements.setPacks({{}, {ResolvedMap{}}, {5}, {{"a.png", "b.png", "c.png"}}});
    Texture *a = replacements.addLoadedTexture(textureOf(8, 8, 1, 100), 0, "a.png", false, evicted);
    Texture *b = replacements.addLoadedTexture(textureOf(8, 8, 1, 100), 0, "b.png", false, evicted);
    Texture *c = replacements.addLoadedTexture(textureOf(8, 8, 1, 100), 0, "c.png", false, evicted);
    EXPECT_FALSE(replacements.isEvictable(a));
    EXPECT_TRUE(replacements.isCounted(a));
    EXPECT_EQ(replacements.unusedPreloaded, (std::list<Texture *>{c, b, a}));
    EXPECT_TRUE(replacements.unusedTextures.empty());

    // a is drawn and let go: now b is the longest unused.
    map.add(1, 0, textureOf(4, 4));
    map.replace(1, a, false, true);
    EXPECT_EQ(replacements.unusedPreloaded, (std::list<Texture *>{c, b}));
    map.replace(1, nullptr, false, false);
    EXPECT_EQ(replacements.unusedPreloaded, (std::list<Texture *>{a, c, b}));
    EXPECT_EQ(replacements.usedBytes, 300u);

    // The stream pool's limit leaves preloaded files alone; their own budget does not.
    replacements.limitBytes = 0;
    replacements.preloadLimitBytes = 150;
    replacements.evictUnused(evicted);
    ASSERT_EQ(evicted.size(), 2u);
    EXPECT_EQ(evicted[0].get(), b);
    EXPECT_EQ(evicted[1].get(), c);
    EXPECT_EQ(replacements.unusedPreloaded, (std::list<Texture *>{a}));
    EXPECT_EQ(replacements.requestedPaths[0], (PackPathSet{"a.png"}));
    EXPECT_TRUE(replacements.isEvictedPreload(0, "b.png"));
    EXPECT_TRUE(replacements.isEvictedPreload(0, "c.png"));
    EXPECT_FALSE(replacements.isEvictedPreload(0, "a.png"));
    // Loaded again, a file is preloaded like before.
    Texture *again = replacements.addLoadedTexture(textureOf(8, 8, 1, 100), 0, "b.png", false, evicted);
    EXPECT_FALSE(replacements.isEvictedPreload(0, "b.png"));
    EXPECT_EQ(replacements.unusedPreloaded, (std::list<Texture *>{again, a}));
    EXPECT_EQ(replacements.preloadedBytes, 200u);
    replacements.evictUnused(evicted);
    EXPECT_EQ(evicted.back().get(), a);
    EXPECT_EQ(replacements.getLoadedTexture(0, "b.png"), again);
    EXPECT_EQ(replacements.preloadedBytes, 100u);
    EXPECT_EQ(replacements.usedBytes, 100u);
    EXPECT_EQ(replacements.cachedBytes, 100u);
    expectInvariants(map);
}

} // namespace
} // namespace Vesmer

namespace Vesmer {
namespace textures_cache_test {

// The cache's threads against the threads that use it: the renderer state queues, waits, uses
// and evicts under the lock, the workload copies the slot arrays under the lock, and a stream
// thread answers every request. Meant for the ThreadSanitizer build as much as for this one.
TEST_F(TextureCachePackTest, RendererWorkloadAndStreamThreadsShareTheCache) {
    ResolvedMap streamed;
    for (uint64_t hash = 1; hash <= 64; hash += 3) {
        streamed[hash] = entry(0, hash, "file" + std::to_string(hash % 7) + ".png", ReplacementOperation::Stream);
    }
    setPacks({streamed}, {5});
    cache->setMemoryBudget(3000);

    std::atomic<bool> stop{false};
    std::thread workload([&] {
        while (!stop) {
            cache->incrementLock();
            {
                std::lock_guard<std::mutex> lock(cache->textureMapMutex);
                std::vector<uint32_t> versions = cache->textureMap.versions;
                std::vector<Texture *> textures = cache->textureMap.textures;
                std::vector<Texture *> replacements = cache->textureMap.replacements;
                std::vector<uint32_t> freeIndices = cache->textureMap.freeIndices;
                EXPECT_EQ(versions.size(), textures.size());
                EXPECT_EQ(replacements.size(), textures.size());
            }
            cache->decrementLock();
            std::this_thread::yield();
        }
    });
    std::thread stream([&] {
        while (!stop) {
            StreamRequest request;
            {
                std::lock_guard<std::mutex> lock(cache->streamMutex);
                if (cache->streamQueue.empty()) {
                    request.relativePath.clear();
                } else {
                    request = cache->streamQueue.back();
                    cache->streamQueue.pop_back();
                }
            }
            if (request.relativePath.empty()) {
                std::this_thread::yield();
                continue;
            }
            cache->addStreamLoadTime(10);
            postResult(request, 32, 32, 1024);
        }
    });

    std::vector<uint64_t> evicted;
    for (uint64_t frame = 0; frame < 1000; frame++) {
        cache->incrementLock();
        for (uint64_t k = 0; k < 3; k++) {
            const uint64_t hash = (frame * 7 + k * 13) % 64 + 1;
            uint32_t slot;
            if (!cache->lookupTextureIndex(hash, frame, slot)) {
                upload(hash, 8, 8, true, 4096, frame);
            }
        }
        cache->waitForUploads();
        cache->evict(frame, evicted);
        cache->decrementLock();
    }
    stop = true;
    workload.join();
    stream.join();
    cache->waitForUploads();
    settle(); // the pass that took the last results holds the lock counter until it ends
    std::lock_guard<std::mutex> lock(cache->textureMapMutex);
    expectInvariants(cache->textureMap);
    EXPECT_EQ(cache->lockCounter, 0);
    EXPECT_GT(cache->textureMap.replacementMap.loadedReplacements.size(), 0u);
}

TEST_F(TextureCachePackTest, DestroyingTheCacheMidRunReturns) {
    setPacks({ResolvedMap{{0xE1, entry(0, 0xE1, "e.png", ReplacementOperation::Stream)}}}, {5});
    for (uint64_t hash = 0xE1; hash < 0xE1 + 40; hash++) {
        upload(hash);
    }
    StreamResult result;
    result.texture = textureOf(4, 4, 1, 64);
    result.relativePath = "e.png";
    cache->postStreamResult(std::move(result));
    cache.reset();
    EXPECT_EQ(cache, nullptr);
}

} // namespace
} // namespace Vesmer

// --- Stream threads ----------------------------------------------------------------------------

namespace Vesmer {
namespace textures_cache_test {

// The cache with one real stream thread; requests are queued as the upload thread does.
class StreamThreadTest : public TextureCachePackTest {
protected:
    uint32_t streamThreadCount() const override { return 1; }

    void SetUp() override {
        TextureCachePackTest::SetUp();
        files = std::make_shared<MemoryFileSystem>();
        for (const char *name : {"hold.png", "a.png", "b.png", "c.png"}) {
            files->files[name] = encodePNG(4, 4, noiseBytes(64, uint32_t(name[0])));
        }
        setPacks({ResolvedMap{}}, {5}, {}, {files});
        cache->setMemoryBudget(uint64_t(1) << 30);
    }
    void request(const std::string &path) {
        uint64_t generation = 0;
        {
            std::lock_guard<std::mutex> lock(cache->textureMapMutex);
            generation = cache->textureMap.replacementMap.packGeneration;
        }
        {
            std::lock_guard<std::mutex> lock(cache->streamMutex);
            cache->streamQueue.push_back({0, path, false, files, generation});
        }
        cache->streamCondition.notify_all();
    }
    uint64_t loadCount() {
        std::lock_guard<std::mutex> lock(cache->streamStatsMutex);
        return cache->streamLoadCount;
    }
    void waitForLoadCount(uint64_t count) {
        for (int i = 0; i < 10000 && loadCount() < count; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(loadCount(), count);
    }
    // Polls until the hash's texture has a replacement `width` wide.
    bool waitForReplacementWidth(uint64_t hash, float width) {
        for (int i = 0; i < 5000; i++) {
            TextureUse use;
            if (cache->useTexture(hash, 0, use) && use.hasReplacement && use.size.width == width) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    std::shared_ptr<MemoryFileSystem> files;
};

TEST_F(StreamThreadTest, NewestRequestFirstEmptyPathsDroppedMissingFilesTimed) {
    files->hold(true);
    request("hold.png");
    files->waitUntilLoading();
    request("a.png");
    request("b.png");
    request("c.png");
    request("");
    files->hold(false);
    waitForLoadCount(4);
    cache->waitForStreamThreads(false);
    EXPECT_EQ(files->loads(), (std::vector<std::string>{"hold.png", "c.png", "b.png", "a.png"}));
    {
        std::lock_guard<std::mutex> lock(cache->streamMutex);
        EXPECT_TRUE(cache->streamQueue.empty());
    }
    // A missing file is never read, but its time counts in the average.
    request("missing.png");
    waitForLoadCount(5);
    EXPECT_EQ(files->loads().size(), 4u);
    // The results reached the replacement map.
    settle();
    std::lock_guard<std::mutex> lock(cache->textureMapMutex);
    EXPECT_EQ(cache->textureMap.replacementMap.loadedReplacements.size(), 4u);
    EXPECT_NE(cache->textureMap.replacementMap.getLoadedTexture(0, "c.png"), nullptr);
}

TEST_F(StreamThreadTest, DestroyingTheCacheDropsTheQueuedRequests) {
    files->hold(true);
    request("hold.png");
    files->waitUntilLoading();
    request("a.png");
    request("b.png");
    TextureCache *destroyed = cache.release();
    std::thread destroyer([destroyed] { delete destroyed; });
    // The destructor empties the queue first, then waits for the busy thread.
    for (int i = 0; i < 10000; i++) {
        {
            std::lock_guard<std::mutex> lock(destroyed->streamMutex);
            if (destroyed->streamQueue.empty()) {
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    files->hold(false);
    destroyer.join();
    EXPECT_EQ(files->loads(), (std::vector<std::string>{"hold.png"}));
}

// A request of the old packs in flight while new ones load: its result must not join the new
// packs, even though they have as many packs and the same path.
TEST_F(StreamThreadTest, ReloadingWhileAStreamRequestIsInFlightDropsItsResult) {
    files->files["s.png"] = encodePNG(4, 4, noiseBytes(64, 9));
    setPacks({ResolvedMap{{0x51, entry(0, 0x51, "s.png", ReplacementOperation::Stream)}}}, {5}, {}, {files});
    files->hold(true);
    upload(0x51);
    files->waitUntilLoading();

    auto newFiles = std::make_shared<MemoryFileSystem>();
    newFiles->files["s.png"] = encodePNG(16, 16, noiseBytes(1024, 10));
    std::atomic<bool> reloaded{false};
    std::thread reload([&] {
        setPacks({ResolvedMap{{0x51, entry(0, 0x51, "s.png", ReplacementOperation::Stream)}}}, {5}, {},
            {newFiles});
        reloaded = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(reloaded); // the load waits for the busy stream thread
    files->hold(false);
    reload.join();

    // The texture is checked again against the new pack, whose file is streamed in its turn.
    ASSERT_TRUE(waitForReplacementWidth(0x51, 16));
    settle();
    TextureUse use;
    ASSERT_TRUE(cache->useTexture(0x51, 1, use));
    EXPECT_EQ(use.size.width, 16);
    std::lock_guard<std::mutex> lock(cache->textureMapMutex);
    const ReplacementMap &replacements = cache->textureMap.replacementMap;
    EXPECT_EQ(replacements.loadedReplacements.size(), 1u);
    ASSERT_NE(replacements.getLoadedTexture(0, "s.png"), nullptr);
    EXPECT_EQ(replacements.getLoadedTexture(0, "s.png")->width, 16u);
    EXPECT_EQ(newFiles->loads(), (std::vector<std::string>{"s.png"}));
}

// A texture whose upload pass is still running when the packs are reloaded is not in the map
// the reload rechecks: its pass looks it up again in the new packs, or it would never show one.
TEST_F(StreamThreadTest, ATextureUploadedAcrossAReloadIsCheckedInTheNewPacks) {
    files->files["t.png"] = encodePNG(4, 4, noiseBytes(64, 11));
    setPacks({ResolvedMap{{0x61, entry(0, 0x61, "t.png", ReplacementOperation::Stall)}}}, {5}, {}, {files});
    files->hold(true);
    upload(0x61);
    files->waitUntilLoading(); // the pass loads the old pack's file, the texture not yet in the map

    auto newFiles = std::make_shared<MemoryFileSystem>();
    newFiles->files["t.png"] = encodePNG(16, 16, noiseBytes(1024, 12));
    setPacks({ResolvedMap{{0x61, entry(0, 0x61, "t.png", ReplacementOperation::Stall)}}}, {5}, {}, {newFiles});
    files->hold(false);

    ASSERT_TRUE(waitForReplacementWidth(0x61, 16));
    EXPECT_EQ(newFiles->loads(), (std::vector<std::string>{"t.png"}));
}

// Packs reloaded over and over while the renderer draws and the stream thread loads: meant for
// the ThreadSanitizer build as much as for this one.
TEST_F(StreamThreadTest, ReloadingPacksWhileDrawing) {
    for (uint32_t i = 0; i < 8; i++) {
        files->files["f" + std::to_string(i) + ".png"] = encodePNG(8, 8, noiseBytes(256, i));
    }
    auto packsOf = [&](uint32_t round) {
        ResolvedMap map;
        for (uint64_t hash = 1; hash <= 32; hash++) {
            const uint32_t operation = (hash + round) % 3 == 0 ? ReplacementOperation::Stall : ReplacementOperation::Stream;
            map[hash] = entry(0, hash, "f" + std::to_string(hash % 8) + ".png", operation);
        }
        return map;
    };
    std::atomic<bool> stop{false};
    std::thread reloader([&] {
        for (uint32_t round = 0; !stop; round++) {
            if (round % 2 == 0) {
                setPacks({packsOf(round)}, {5}, {{"f1.png"}}, {files});
            } else {
                cache->clearReplacements();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::vector<uint64_t> evicted;
    for (uint64_t frame = 0; frame < 300; frame++) {
        cache->incrementLock();
        for (uint64_t k = 0; k < 3; k++) {
            const uint64_t hash = (frame * 5 + k * 11) % 32 + 1;
            TextureUse use;
            if (!cache->useTexture(hash, frame, use)) {
                upload(hash, 8, 8, true, 4096, frame);
            }
        }
        cache->waitForUploads();
        cache->evict(frame, evicted);
        cache->decrementLock();
    }
    stop = true;
    reloader.join();
    cache->waitForStreamThreads(false);
    settle();
    std::lock_guard<std::mutex> lock(cache->textureMapMutex);
    expectInvariants(cache->textureMap);
    const ReplacementMap &replacements = cache->textureMap.replacementMap;
    // Every slot's replacement belongs to the packs loaded now.
    for (uint32_t slot = 0; slot < cache->textureMap.getMaxIndex(); slot++) {
        const Texture *replacement = cache->textureMap.replacements[slot];
        if (replacement == nullptr) {
            continue;
        }
        bool known = false;
        for (const auto &[key, loaded] : replacements.loadedReplacements) {
            known = known || loaded.texture.get() == replacement;
        }
        EXPECT_TRUE(known) << slot;
    }
}

// A pack load fills the preload budget with the files in the order the stream thread takes them
// and leaves the rest for streaming: the textures alive during the load never pass the budget
// and one stream batch, the texture map's lock is free while a file loads, and a file left out
// is streamed back, its own image, once a texture draws it.
TEST_F(StreamThreadTest, PreloadsPastTheBudgetAreLeftForStreamingWhileThePackLoads) {
    const uint32_t count = 40;
    const uint64_t rowBytes = 64 * 4;
    ResolvedMap map;
    PackPathSet preloads;
    std::map<std::string, uint32_t> heights; // 48 to 64 rows: each file its own size
    std::map<std::string, uint64_t> hashes;
    uint64_t allBytes = 0;
    for (uint32_t i = 0; i < count; i++) {
        const std::string path = "p" + std::to_string(i) + ".png";
        const uint32_t height = 48 + i % 17;
        files->files[path] = encodePNG(64, height, noiseBytes(rowBytes * height, 100 + i));
        heights[path] = height;
        hashes[path] = 0x7000 + i;
        map[0x7000 + i] = entry(0, 0x7000 + i, path, ReplacementOperation::Preload);
        preloads.insert(path);
        allBytes += rowBytes * height;
    }
    const uint64_t inFlight = StreamThread::MaxBatchFiles * rowBytes * 64;

    for (const uint64_t budget : {uint64_t(0), uint64_t(100) << 10, allBytes}) {
        SCOPED_TRACE(budget);
        // No texture of an earlier round asks for its file again.
        std::vector<uint64_t> evicted;
        cache->evict(uint64_t(1) << 20, evicted);
        cache->clearReplacements();
        settle(); // the old packs' textures are deleted
        cache->setPreloadBudget(budget);
        const std::vector<std::string>::size_type readBefore = files->loads().size();
        const uint64_t before = log().liveTextureBytes();
        log().resetTexturePeak();

        files->hold(budget > 0);
        std::thread load([&] { setPacks({map}, {5}, {preloads}, {files}); });
        if (budget > 0) {
            // Drawing goes on while the pack loads.
            files->waitUntilLoading();
            bool lockFree = false;
            for (int i = 0; i < 5000 && !lockFree; i++) {
                lockFree = cache->textureMapMutex.try_lock();
                if (lockFree) {
                    cache->textureMapMutex.unlock();
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
            EXPECT_TRUE(lockFree);
            files->hold(false);
        }
        load.join();
        settle();
        EXPECT_LE(log().peakTextureBytes() - before, budget + inFlight);

        // The first files the thread took stay, as many as fit.
        const std::vector<std::string> loads = files->loads();
        std::set<std::string> kept;
        uint64_t keptBytes = 0;
        for (auto read = loads.begin() + std::ptrdiff_t(readBefore); read != loads.end(); ++read) {
            const uint64_t bytes = rowBytes * heights[*read];
            if (keptBytes + bytes <= budget) {
                keptBytes += bytes;
                kept.insert(*read);
            }
        }
        EXPECT_EQ(kept.size() == count, budget == allBytes);
        std::string leftOut;
        {
            std::lock_guard<std::mutex> lock(cache->textureMapMutex);
            const ReplacementMap &replacements = cache->textureMap.replacementMap;
            EXPECT_EQ(replacements.preloadedBytes, keptBytes);
            for (const auto &[path, height] : heights) {
                const Texture *loaded = replacements.getLoadedTexture(0, path);
                if (kept.count(path) != 0) {
                    ASSERT_NE(loaded, nullptr) << path;
                    EXPECT_EQ(loaded->height, height) << path;
                } else {
                    EXPECT_EQ(loaded, nullptr) << path;
                    EXPECT_TRUE(replacements.isEvictedPreload(0, path)) << path;
                    EXPECT_EQ(replacements.requestedPaths[0].count(path), 0u) << path;
                    leftOut = path;
                }
            }
        }
        if (leftOut.empty()) {
            continue;
        }
        upload(hashes[leftOut], 16, 16);
        cache->waitForUploads();
        bool streamed = false;
        for (int i = 0; i < 5000 && !streamed; i++) {
            TextureUse use;
            streamed = cache->useTexture(hashes[leftOut], 1, use) && use.hasReplacement &&
                use.size == (TextureSize{64, float(heights[leftOut]), 1});
            if (!streamed) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        EXPECT_TRUE(streamed) << leftOut;
        EXPECT_EQ(files->loads().back(), leftOut);
        std::lock_guard<std::mutex> lock(cache->textureMapMutex);
        const ReplacementMap &replacements = cache->textureMap.replacementMap;
        EXPECT_FALSE(replacements.isEvictedPreload(0, leftOut));
        const Texture *back = replacements.getLoadedTexture(0, leftOut);
        ASSERT_NE(back, nullptr);
        EXPECT_FALSE(replacements.isEvictable(back)); // preloaded again, within the budget
    }
}

// A DDS file states no size that the thread reads before decoding it: each preload is decoded,
// and one the budget has no room for is freed with its batch and left for streaming.
TEST_F(StreamThreadTest, DecodedPreloadsWithoutRoomAreFreedAndLeftForStreaming) {
    ResolvedMap map;
    PackPathSet preloads;
    for (uint32_t i = 0; i < 6; i++) {
        const std::string path = "d" + std::to_string(i) + ".dds";
        files->files[path] = buildDDS(bc1DDS(64, 64, 1, noiseBytes(16 * 16 * 8, 200 + i)));
        map[0x7100 + i] = entry(0, 0x7100 + i, path, ReplacementOperation::Preload);
        preloads.insert(path);
    }
    const uint64_t fileBytes = 16 * 256; // 16 rows of blocks, each row padded to 256 bytes
    const uint64_t textureBytes = uint64_t(64) * 64 * RenderFormatSize(RenderFormat::BC1_UNORM);
    cache->setPreloadBudget(fileBytes * 5 / 2);
    settle(); // the texture settling leaves is there from now on
    const uint64_t before = log().liveTextureBytes();
    log().resetTexturePeak();
    setPacks({map}, {5}, {preloads}, {files});
    settle();

    // Every file was read and decoded; the first two the thread took stay.
    const std::vector<std::string> loads = files->loads();
    ASSERT_EQ(loads.size(), 6u);
    EXPECT_LE(log().peakTextureBytes() - before, (2 + StreamThread::MaxBatchFiles) * textureBytes);
    EXPECT_EQ(log().liveTextureBytes() - before, 2 * textureBytes);
    std::lock_guard<std::mutex> lock(cache->textureMapMutex);
    const ReplacementMap &replacements = cache->textureMap.replacementMap;
    EXPECT_EQ(replacements.preloadedBytes, 2 * fileBytes);
    for (size_t i = 0; i < loads.size(); i++) {
        const bool kept = i < 2;
        EXPECT_EQ(replacements.getLoadedTexture(0, loads[i]) != nullptr, kept) << loads[i];
        EXPECT_EQ(replacements.isEvictedPreload(0, loads[i]), !kept) << loads[i];
    }
}

// --- Packs on disk -----------------------------------------------------------------------------

namespace fs = std::filesystem;

class TexturePackLoadTest : public StreamThreadTest {
protected:
    // A folder pack: its database text (none when empty) and its files.
    fs::path writePack(const std::string &name, const std::string &database,
        const std::map<std::string, Bytes> &packFiles = {}) {
        const fs::path folder = fs::path(temp.path()) / name;
        fs::create_directories(folder);
        if (!database.empty()) {
            writeFile(folder / "vesmer.json", Bytes(database.begin(), database.end()));
        }
        for (const auto &[path, bytes] : packFiles) {
            writeFile(folder / path, bytes);
        }
        return folder;
    }
    static void writeFile(const fs::path &path, const Bytes &bytes) {
        fs::create_directories(path.parent_path());
        ASSERT_TRUE(fh_test::write_file(path.string(), bytes)) << path;
    }
    // The folder's files as one archive, the zip library writing it.
    fs::path zipOf(const fs::path &folder) {
        std::vector<ZipEntrySpec> entries;
        for (const auto &file : fs::recursive_directory_iterator(folder)) {
            if (file.is_regular_file()) {
                std::ifstream stream(file.path(), std::ios::binary);
                Bytes bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
                entries.push_back({fs::relative(file.path(), folder).generic_string(), bytes, 8});
            }
        }
        const fs::path archive = folder.string() + ".vsz";
        writeZipWithLibrary(archive, entries);
        return archive;
    }
    static Bytes png(uint32_t width, uint32_t height, uint32_t seed = 1) {
        return encodePNG(width, height, noiseBytes(size_t(width) * height * 4, seed));
    }
    // Runs `load` and gives what it printed on standard error.
    template <typename Function>
    std::string errorsOf(Function function) {
        testing::internal::CaptureStderr();
        function();
        return testing::internal::GetCapturedStderr();
    }
    template <typename Function>
    auto locked(Function function) {
        std::lock_guard<std::mutex> lock(cache->textureMapMutex);
        return function(cache->textureMap.replacementMap);
    }
    static std::string readText(const fs::path &path) {
        std::ifstream stream(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    }

    fh_test::TempFolder temp;
    const std::string onePreload =
        R"({"textures": [{"path": "same.png", "hashes": {"vesmer": "00000000000000a1"}, "operation": "preload"}]})";
};

TEST_F(TexturePackLoadTest, SourcesDecideWhatLoadsAndWhetherItIsASingleFolder) {
    const fs::path first = writePack("first", onePreload, {{"same.png", png(8, 8)}});
    const fs::path second = writePack("second", onePreload, {{"same.png", png(32, 16)}});
    const fs::path archive = zipOf(second);

    ASSERT_TRUE(cache->loadReplacementPacks(ReplacementPackSource{first, ""}));
    EXPECT_TRUE(locked([](ReplacementMap &map) { return map.singleDirectoryPack; }));
    EXPECT_TRUE(cache->hasReplacement(0xa1));
    ASSERT_TRUE(cache->loadReplacementPacks({{first, ""}, {first, ""}}));
    EXPECT_FALSE(locked([](ReplacementMap &map) { return map.singleDirectoryPack; }));
    ASSERT_TRUE(cache->loadReplacementPacks({{archive, ""}}));
    EXPECT_FALSE(locked([](ReplacementMap &map) { return map.singleDirectoryPack; }));
    EXPECT_TRUE(cache->hasReplacement(0xa1));

    // A missing second source: nothing loads, though the first one was good.
    std::string errors = errorsOf([&] { EXPECT_FALSE(cache->loadReplacementPacks({{first, ""}, {temp.path() + "/none", ""}})); });
    EXPECT_EQ(errors, "Failed to identify what type of filesystem the path is.\n");
    EXPECT_FALSE(cache->hasReplacement(0xa1));
    EXPECT_EQ(locked([](ReplacementMap &map) { return map.packCount(); }), 0u);
    EXPECT_EQ(locked([](ReplacementMap &map) { return map.packSources.size(); }), 2u);
    EXPECT_FALSE(locked([](ReplacementMap &map) { return map.singleDirectoryPack; }));

    // A link loop cannot be classified: the same message, and no exception leaves the load.
    const fs::path loop = fs::path(temp.path()) / "loop";
    fs::create_symlink(loop, loop);
    errors = errorsOf([&] { EXPECT_FALSE(cache->loadReplacementPacks(ReplacementPackSource{loop, ""})); });
    EXPECT_EQ(errors, "Failed to identify what type of filesystem the path is.\n");
    // A file that is no archive: the archive's line says why.
    errors = errorsOf([&] { EXPECT_FALSE(cache->loadReplacementPacks({{first / "same.png", ""}})); });
    EXPECT_EQ(errors, "[vesmer] " + (first / "same.png").string() +
        ": it has no end record: it is not a zip archive; the archive is not read\n"
        "Failed to load file system as a pack for replacements.\n");

    ASSERT_TRUE(cache->loadReplacementPacks({{first, ""}}));
    ASSERT_TRUE(cache->loadReplacementPacks(std::vector<ReplacementPackSource>{}));
    EXPECT_FALSE(cache->hasReplacement(0xa1));
    EXPECT_EQ(locked([](ReplacementMap &map) { return map.loadedReplacements.size(); }), 0u);
}

// An archive whose end records state more entries than a pack archive may have fails as any
// archive that cannot be read: the archive's line, the loader's, and no pack stays loaded.
TEST_F(TexturePackLoadTest, ArchivePastItsBoundsLoadsNoPack) {
    const fs::path first = writePack("first", onePreload, {{"same.png", png(8, 8)}});
    Bytes zip = buildZip({{"vesmer.json", Bytes(onePreload.begin(), onePreload.end()), 8, {}, {}, {}, {}, {}, true},
        {"same.png", png(8, 8), 0, {}, {}, {}, {}, {}, true}});
    // The zip64 end record's counts of entries (on this disk and in all).
    const size_t record = zip.size() - 22 - 20 - 56;
    ASSERT_EQ(zip[record + 3], 0x06);
    const uint64_t stated = MaxPackArchiveEntries + 1;
    for (int i = 0; i < 8; i++) {
        zip[record + 24 + i] = zip[record + 32 + i] = uint8_t(stated >> (8 * i));
    }
    const fs::path archive = fs::path(temp.path()) / "past.vsz";
    writeFile(archive, zip);

    ASSERT_TRUE(cache->loadReplacementPacks(ReplacementPackSource{first, ""}));
    EXPECT_TRUE(cache->hasReplacement(0xa1));
    const std::string errors = errorsOf([&] { EXPECT_FALSE(cache->loadReplacementPacks({{archive, ""}})); });
    EXPECT_EQ(errors, "[vesmer] " + archive.string() + ": it states " + std::to_string(stated) + " entries, more than " +
        std::to_string(MaxPackArchiveEntries) + "; the archive is not read\n" +
        "Failed to load file system as a pack for replacements.\n");
    EXPECT_FALSE(cache->hasReplacement(0xa1));
    EXPECT_EQ(locked([](ReplacementMap &map) { return map.packCount(); }), 0u);
}

TEST_F(TexturePackLoadTest, LaterPackWinsAndOnePathInTwoPacksGivesTwoRecords) {
    const fs::path first = writePack("first", onePreload, {{"same.png", png(8, 8)}});
    const fs::path second = writePack("second", onePreload, {{"same.png", png(32, 16)}});
    ASSERT_TRUE(cache->loadReplacementPacks({{first, ""}, {second, ""}}));
    upload(0xa1, 8, 8);
    cache->waitForUploads();
    TextureUse use;
    ASSERT_TRUE(cache->useTexture(0xa1, 0, use));
    EXPECT_TRUE(use.hasReplacement);
    EXPECT_EQ(use.size, (TextureSize{32, 16, 1}));
    locked([](ReplacementMap &map) {
        EXPECT_EQ(map.loadedReplacements.size(), 2u);
        Texture *a = map.getLoadedTexture(0, "same.png");
        Texture *b = map.getLoadedTexture(1, "same.png");
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_NE(a, b);
        // Preloaded: pinned, so used and cached.
        EXPECT_EQ(map.usedBytes, a->memorySize + b->memorySize);
        EXPECT_TRUE(map.unusedTextures.empty());
    });
}

TEST_F(TexturePackLoadTest, DatabasesThatAreNotTakenLeaveThePackLoaded) {
    Bytes lowMip;
    LowMipRecordSpec record;
    record.width = 16;
    record.height = 8;
    record.path = "same.png";
    record.levels = {{8 * 256, 256, noiseBytes(8 * 256, 4)}};
    appendLowMipRecord(lowMip, record);
    const fs::path newer = writePack("newer",
        R"({"configuration": {"hashVersion": 6}, "textures": [{"path": "same.png", "hashes": {"vesmer": "a1"}}]})",
        {{"same.png", png(8, 8)}, {"vesmer-low-mip-cache.bin", lowMip}});
    ASSERT_TRUE(cache->loadReplacementPacks({{newer, ""}}));
    EXPECT_FALSE(cache->hasReplacement(0xa1));
    locked([](ReplacementMap &map) {
        EXPECT_EQ(map.lowMipTextures.count("same.png"), 1u);
        EXPECT_EQ(map.packHashVersions, std::vector<uint32_t>{0});
        EXPECT_GT(map.usedBytes, 0u);
        EXPECT_EQ(map.usedBytes, map.cachedBytes);
    });

    for (const char *text : {"{", R"({"textures": [] /* no comments */})", R"({"textures": {}})"}) {
        SCOPED_TRACE(text);
        const fs::path broken = writePack("broken", text, {{"00000000000000a1.png", png(8, 8)}});
        bool loaded = false;
        const std::string errors = errorsOf([&] { loaded = cache->loadReplacementPacks({{broken, ""}}); });
        EXPECT_TRUE(loaded);
        EXPECT_EQ(errors.rfind("JSON parsing error: ", 0), 0u) << errors;
        EXPECT_FALSE(cache->hasReplacement(0xa1));
        EXPECT_EQ(locked([](ReplacementMap &map) { return map.packCount(); }), 1u);
    }
    // A database nested deeper than any of ours is refused before a tree is built, and says why.
    const std::string deep = R"({"textures": )" + std::string(200000, '[') + std::string(200000, ']') + "}";
    const fs::path deepPack = writePack("deep", deep, {{"00000000000000a1.png", png(8, 8)}});
    const std::string deepErrors = errorsOf([&] { EXPECT_TRUE(cache->loadReplacementPacks({{deepPack, ""}})); });
    EXPECT_NE(deepErrors.find("JSON parsing error: arrays and objects nested deeper than 64 levels"), std::string::npos)
        << deepErrors;
    EXPECT_FALSE(cache->hasReplacement(0xa1));
    // A broken low-mip cache alone.
    const fs::path badLowMip = writePack("badlowmip", "{}", {{"vesmer-low-mip-cache.bin", Bytes(40, 1)}});
    const std::string errors = errorsOf([&] { EXPECT_TRUE(cache->loadReplacementPacks({{badLowMip, ""}})); });
    EXPECT_EQ(errors, "Failed to load low mip cache.\n");
}

// A low-mip cache whose record is larger than a low mip may be is left out with one line naming
// the file, the record and the bound; the pack loads without it, and an earlier pack's low mips
// stay.
TEST_F(TexturePackLoadTest, ALowMipRecordPastTheBoundIsRefusedWithOneLine) {
    auto cacheOf = [](uint32_t width, const std::string &path) {
        LowMipRecordSpec record;
        record.width = width;
        record.height = 2;
        record.path = path;
        const uint32_t pitch = (width * 4 + 255) / 256 * 256;
        record.levels = {{2 * pitch, pitch, noiseBytes(2 * pitch, width)}};
        Bytes file;
        appendLowMipRecord(file, record);
        return file;
    };
    const fs::path first = writePack("first", onePreload,
        {{"same.png", png(8, 8)}, {"vesmer-low-mip-cache.bin", cacheOf(16, "same.png")}});
    const fs::path second = writePack("second", "{}", {{"vesmer-low-mip-cache.bin", cacheOf(1025, "wide.png")}});
    bool loaded = false;
    const std::string errors = errorsOf([&] { loaded = cache->loadReplacementPacks({{first, ""}, {second, ""}}); });
    EXPECT_TRUE(loaded);
    EXPECT_EQ(errors, "[vesmer] " + (second / "" / "vesmer-low-mip-cache.bin").string() +
            ": its record 1 \"wide.png\" states 1025 x 2 texels, and a low mip has at most 1024 on a side; the "
            "pack loads without its low-mip cache\n");
    locked([](ReplacementMap &map) {
        EXPECT_EQ(map.packCount(), 2u);
        EXPECT_EQ(map.lowMipTextures.size(), 1u);
        EXPECT_EQ(map.lowMipTextures.count("same.png"), 1u);
        EXPECT_EQ(map.usedBytes, map.cachedBytes);
    });
    EXPECT_TRUE(cache->hasReplacement(0xa1));
}

// A database larger than a database may be is not read: one line names it, and the pack loads
// without it. A wide one within the limit, arrays under keys the reader does not know, is read
// for its entries (here from an archive).
TEST_F(TexturePackLoadTest, ADatabaseIsReadUpToItsLimit) {
    const fs::path large = writePack("large", "", {{"00000000000000a1.png", png(8, 8)}});
    std::ofstream(large / "vesmer.json").close();
    fs::resize_file(large / "vesmer.json", MaxRecordFileBytes + 1); // sparse: costs no disk
    const std::string errors = errorsOf([&] { EXPECT_TRUE(cache->loadReplacementPacks({{large, ""}})); });
    EXPECT_EQ(errors, "[vesmer] " + (large / "vesmer.json").string() +
                          " is larger than 67108864 bytes; the pack loads without its database\n");
    EXPECT_FALSE(cache->hasReplacement(0xa1));
    EXPECT_EQ(locked([](ReplacementMap &map) { return map.packCount(); }), 1u);

    const std::string zeros = fh_test::zeroElements(16);
    const fs::path wide = writePack("wide", R"({"unknown": [)" + zeros + R"(], "textures": [{"path": "same.png",
        "hashes": {"vesmer": "00000000000000a1"}, "unknown": [)" + zeros + R"(]}]})", {{"same.png", png(8, 8)}});
    ASSERT_TRUE(cache->loadReplacementPacks({{zipOf(wide), ""}}));
    EXPECT_TRUE(cache->hasReplacement(0xa1));
}

// Each list of a pack's database is bounded by count (lowered here): at its bound the database
// loads; one past it, the database is refused as one past the size bound is, with one line naming
// the file and the bound, and the pack loads without it. Folders and archives alike.
TEST_F(TexturePackLoadTest, EachListOfADatabaseIsReadUpToItsBound) {
    ReplacementDatabaseLimits &limits = cache->databaseLimits;
    limits.textures = 5;
    limits.operationFilters = 4;
    limits.shiftFilters = 3;
    limits.extraFiles = 2;
    const std::string named = R"({"path": "same.png", "hashes": {"vesmer": "00000000000000a1"}})";
    struct List {
        const char *key;
        const char *element;
        size_t bound;
    };
    const List lists[] = {
        {"textures", "{}", limits.textures},
        {"operationFilters", R"({"wildcard": "other/*", "operation": "stall"})", limits.operationFilters},
        {"shiftFilters", "{}", limits.shiftFilters},
        {"extraFiles", R"("notes.txt")", limits.extraFiles},
    };
    for (const List &list : lists) {
        for (size_t entries : {list.bound, list.bound + 1}) {
            // The named entry counts among the textures.
            const bool textures = std::string(list.key) == "textures";
            std::string text = R"({"textures": [)" + named;
            if (!textures) {
                text += R"(], ")" + std::string(list.key) + R"(": [)";
            }
            for (size_t i = textures ? 1 : 0; i < entries; i++) {
                text += std::string(i ? ", " : "") + list.element;
            }
            text += "]}";
            const std::string name = std::string(list.key) + std::to_string(entries);
            const fs::path folder = writePack(name, text, {{"same.png", png(8, 8)}});
            for (const fs::path &pack : {folder, zipOf(folder)}) {
                SCOPED_TRACE(pack.string());
                bool loaded = false;
                const std::string errors =
                    errorsOf([&] { loaded = cache->loadReplacementPacks(ReplacementPackSource{pack, ""}); });
                EXPECT_TRUE(loaded);
                EXPECT_EQ(locked([](ReplacementMap &map) { return map.packCount(); }), 1u);
                if (entries == list.bound) {
                    EXPECT_EQ(errors, "");
                    EXPECT_TRUE(cache->hasReplacement(0xa1));
                } else {
                    EXPECT_EQ(errors, "[vesmer] " + (pack / "vesmer.json").string() + ": \"" + list.key +
                                          "\" holds more than " + std::to_string(list.bound) +
                                          " elements; the pack loads without its database\n");
                    EXPECT_FALSE(cache->hasReplacement(0xa1));
                }
            }
        }
    }
}

// A pack's file that stands in for a database growing: its size is asked as `before` bytes the
// first time and is `after` from then on, and a load of fewer bytes than the file has fails, as a
// folder's does.
class GrowingFileSystem final : public FileSystem {
public:
    GrowingFileSystem(std::string text, uint64_t after) : m_text(std::move(text)), m_after(after) {}

    FileSystemIterator begin() const override { return nullptr; }
    FileSystemIterator end() const override { return nullptr; }
    bool load(const std::string &, uint8_t *data, uint64_t size) const override {
        largestLoad = std::max(largestLoad, size);
        if (grown() > size) {
            return false;
        }
        std::fill(data, data + size, uint8_t(' '));
        std::copy(m_text.begin(), m_text.end(), data);
        return true;
    }
    uint64_t getSize(const std::string &) const override {
        return sizeAsked++ == 0 ? m_text.size() : m_after;
    }
    bool exists(const std::string &) const override { return true; }
    std::string makeCanonical(const std::string &path) const override { return path; }

    mutable uint64_t largestLoad = 0;
    mutable uint32_t sizeAsked = 0;

private:
    // The file as it is now: grown once its size has been asked.
    uint64_t grown() const { return sizeAsked > 0 ? m_after : m_text.size(); }

    std::string m_text;
    uint64_t m_after;
};

// The database's size is asked once and its read held to the same bound: a file that grows past
// the bound after its size was asked is not read past it, and is refused with the size bound's
// line. One that does not grow reads.
TEST(PackDatabaseReadTest, ADatabaseThatGrowsPastTheBoundAfterItsSizeWasAskedIsNotRead) {
    const std::string text = R"({"textures": [{"hashes": {"vesmer": "00000000000000a1"}}]})";
    const ReplacementPackSource source{"/packs/growing", ""};
    GrowingFileSystem growing(text, MaxRecordFileBytes + 1);
    ReplacementDatabase database;
    testing::internal::CaptureStderr();
    const bool read = readPackDatabase(growing, source, ReplacementDatabaseLimits(), database);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(read);
    EXPECT_LE(growing.largestLoad, MaxRecordFileBytes);
    EXPECT_EQ(errors, "[vesmer] /packs/growing/vesmer.json is larger than 67108864 bytes; the pack loads without "
                      "its database\n");
    EXPECT_TRUE(database.textures.empty());

    GrowingFileSystem steady(text, text.size());
    EXPECT_TRUE(readPackDatabase(steady, source, ReplacementDatabaseLimits(), database));
    EXPECT_EQ(database.textures.size(), 1u);
    EXPECT_EQ(steady.largestLoad, text.size());
}

// A filter's wildcard is bounded in length: one at the bound reads, one past it refuses the
// database with one line naming the list and the bound.
TEST(PackDatabaseReadTest, AWildcardPastItsLengthBoundRefusesTheDatabase) {
    const ReplacementPackSource source{"/packs/long", ""};
    for (const char *list : {"operationFilters", "shiftFilters"}) {
        for (const size_t length : {MaxWildcardBytes, MaxWildcardBytes + 1}) {
            SCOPED_TRACE(std::string(list) + " " + std::to_string(length));
            const std::string text = R"({"textures": [{"hashes": {"vesmer": "00000000000000a1"}}], ")" +
                std::string(list) + R"(": [{"wildcard": ")" + std::string(length - 3, '*') + R"(png"}]})";
            GrowingFileSystem file(text, text.size());
            ReplacementDatabase database;
            testing::internal::CaptureStderr();
            const bool read = readPackDatabase(file, source, ReplacementDatabaseLimits(), database);
            const std::string errors = testing::internal::GetCapturedStderr();
            if (length == MaxWildcardBytes) {
                EXPECT_TRUE(read);
                EXPECT_EQ(errors, "");
                EXPECT_EQ(database.textures.size(), 1u);
            } else {
                EXPECT_FALSE(read);
                EXPECT_EQ(errors, "[vesmer] /packs/long/vesmer.json: \"" + std::string(list) + "\" holds a wildcard of " +
                                      std::to_string(length) + " bytes, more than 4096; the pack loads without its "
                                      "database\n");
                EXPECT_TRUE(database.textures.empty());
            }
        }
    }
}

TEST_F(TexturePackLoadTest, ClearingForgetsEverything) {
    const fs::path pack = writePack("pack",
        R"({"configuration": {"defaultOperation": "stall"}, "textures": [{"path": "same.png", "hashes": {"vesmer": "a1"}, "operation": "preload"}]})",
        {{"same.png", png(8, 8)}});
    ASSERT_TRUE(cache->loadReplacementPacks({{pack, ""}}));
    settle(); // the preloaded file waits for the upload thread
    EXPECT_TRUE(locked([](ReplacementMap &map) { return map.getLoadedTexture(0, "same.png") != nullptr; }));
    EXPECT_EQ(locked([](ReplacementMap &map) { return map.database.configuration.defaultOperation; }),
        ReplacementOperation::Stall);
    cache->clearReplacements();
    EXPECT_FALSE(cache->hasReplacement(0xa1));
    locked([](ReplacementMap &map) {
        EXPECT_EQ(map.getLoadedTexture(0, "same.png"), nullptr);
        EXPECT_TRUE(map.packSources.empty());
        EXPECT_EQ(map.database.configuration.defaultOperation, ReplacementOperation::Stream);
        EXPECT_EQ(map.usedBytes, 0u);
    });
    EXPECT_EQ(cache->getAverageStreamLoadTime(), 0u);
}

TEST_F(TexturePackLoadTest, PoolLimitBelowOneTextureEvictsUnusedReplacementsAndTheyComeBack) {
    const fs::path pack = writePack("pack", R"({"textures": [
        {"path": "a.png", "hashes": {"vesmer": "a1"}, "operation": "stream"},
        {"path": "b.png", "hashes": {"vesmer": "b1"}, "operation": "stream"}]})",
        {{"a.png", png(8, 8, 1)}, {"b.png", png(16, 16, 2)}});
    ASSERT_TRUE(cache->loadReplacementPacks({{pack, ""}}));
    cache->setMemoryBudget(1);
    upload(0xa1, 8, 8, true, 4096, 0);
    upload(0xb1, 8, 8, true, 4096, 0);
    ASSERT_TRUE(waitForReplacementWidth(0xa1, 8));
    ASSERT_TRUE(waitForReplacementWidth(0xb1, 16));
    EXPECT_EQ(locked([](ReplacementMap &map) { return map.loadedReplacements.size(); }), 2u);

    // Both slots leave by age; the next pass evicts every unused replacement.
    std::vector<uint64_t> hashes;
    ASSERT_TRUE(cache->evict(100, hashes));
    upload(0x77, 1, 1, false, 0, 100);
    cache->waitForUploads();
    locked([](ReplacementMap &map) {
        EXPECT_TRUE(map.loadedReplacements.empty());
        EXPECT_TRUE(map.unusedTextures.empty());
        EXPECT_TRUE(map.requestedPaths[0].empty());
        EXPECT_EQ(map.cachedBytes, 0u);
    });
    // Drawn again, the file is requested and loaded again.
    upload(0xa1, 8, 8, true, 4096, 101);
    ASSERT_TRUE(waitForReplacementWidth(0xa1, 8));
    EXPECT_EQ(locked([](ReplacementMap &map) { return map.requestedPaths[0].count("a.png"); }), 1u);
}

// A default change resolves the automatic entries with the texture map's lock free: between its
// steps the tools go on editing the pack, and what the change writes at its end keeps their
// edits. A change that a later change or a reload overtook writes nothing.
TEST_F(TexturePackLoadTest, ADefaultChangeResolvesWithoutTheLockAndYieldsToWhatOvertookIt) {
    const std::string textures = R"("textures": [
        {"path": "plain.png", "hashes": {"vesmer": "00000000000000d1"}},
        {"path": "ui/button.png", "hashes": {"vesmer": "00000000000000d2"}},
        {"path": "edited.png", "hashes": {"vesmer": "00000000000000d3"}},
        {"path": "declared.png", "hashes": {"vesmer": "00000000000000d4"}, "operation": "stream"}])";
    const fs::path pack =
        writePack("pack", R"({"operationFilters": [{"wildcard": "ui/*", "operation": "preload"}], )" + textures + "}",
            {{"plain.png", png(4, 4)}, {"ui/button.png", png(4, 4)}, {"edited.png", png(4, 4)},
                {"declared.png", png(4, 4)}});
    ASSERT_TRUE(cache->loadReplacementPacks({{pack, ""}}));
    auto resolved = [this](bool shift) {
        return locked([shift](ReplacementMap &map) {
            std::vector<uint32_t> values;
            for (uint64_t hash : {0xd1, 0xd2, 0xd3, 0xd4}) {
                const ResolvedReplacement &entry = map.resolvedMaps[0].at(hash);
                values.push_back(shift ? entry.shift : entry.operation);
            }
            return values;
        });
    };
    using Values = std::vector<uint32_t>;
    constexpr uint32_t Preload = ReplacementOperation::Preload, Stream = ReplacementOperation::Stream,
                       Stall = ReplacementOperation::Stall;

    ReplacementDefaultChange change = cache->startReplacementDefaultChange(false, Stall);
    ASSERT_TRUE(change.pending);
    {
        std::unique_lock<std::mutex> lock(cache->textureMapMutex, std::try_to_lock);
        ASSERT_TRUE(lock.owns_lock());
        EXPECT_EQ(cache->textureMap.replacementMap.database.configuration.defaultOperation, Stall);
    }
    cache->setReplacementOperation(0xd3, Preload);
    change.resolve();
    // Edited meanwhile, the entries take the results one by one: the two still automatic.
    EXPECT_EQ(cache->finishReplacementDefaultChange(change), 2u);
    EXPECT_EQ(resolved(false), (Values{Stall, Preload, Preload, Stream}));
    EXPECT_EQ(cache->finishReplacementDefaultChange(change), 0u); // finished once

    // Overlapping changes: the one started last decides, whichever finishes last.
    ReplacementDefaultChange first = cache->startReplacementDefaultChange(false, Preload);
    ReplacementDefaultChange second = cache->startReplacementDefaultChange(false, Stream);
    first.resolve();
    second.resolve();
    EXPECT_EQ(cache->finishReplacementDefaultChange(second), 0u); // swapped in whole
    EXPECT_EQ(cache->finishReplacementDefaultChange(first), 0u);
    EXPECT_EQ(resolved(false), (Values{Stream, Preload, Preload, Stream}));

    // The shift's default in the same steps.
    ReplacementDefaultChange shift = cache->startReplacementDefaultChange(true, ReplacementShift::None);
    shift.resolve();
    EXPECT_EQ(cache->finishReplacementDefaultChange(shift), 0u);
    EXPECT_EQ(resolved(true), Values(4, ReplacementShift::None));

    // A reload meanwhile, the filters changed on disk but not the default: the entries stay as
    // the reloaded pack resolves them.
    ReplacementDefaultChange overtaken = cache->startReplacementDefaultChange(false, Stream);
    const std::string changed = R"({"operationFilters": [{"wildcard": "*", "operation": "stall"}], )" + textures + "}";
    writeFile(pack / "vesmer.json", Bytes(changed.begin(), changed.end()));
    ASSERT_TRUE(cache->loadReplacementPacks({{pack, ""}}));
    overtaken.resolve();
    cache->finishReplacementDefaultChange(overtaken);
    EXPECT_EQ(resolved(false), (Values{Stall, Stall, Stall, Stream}));
    EXPECT_EQ(resolved(true), Values(4, ReplacementShift::Half));
}

// --- Keys a pack chooses to flood the tables a load fills ------------------------------------

// Under a fixed hash every key chosen to collide lands in one bucket, and each insertion and
// look-up walks all of them; keyed per process, they spread as any keys do, a handful in the
// fullest bucket.
constexpr size_t FloodKeys = 1500;
constexpr size_t FloodBucketBound = 16;

// A database naming each path once, with the operation given ("" none), and a pack of those files.
std::string databaseNaming(const std::vector<std::string> &paths, const std::vector<uint64_t> &hashes,
    const std::string &operation) {
    std::string text = R"({"operationFilters": [{"wildcard": "*0.png", "operation": "stall"}], "textures": [)";
    for (size_t i = 0; i < hashes.size(); i++) {
        text += std::string(i ? "," : "") + "{" + (paths.empty() ? "" : R"("path": ")" + paths[i] + "\", ") +
            R"("hashes": {"vesmer": ")" + hashToText(hashes[i]) + "\"}" +
            (operation.empty() ? "" : R"(, "operation": ")" + operation + "\"") + "}";
    }
    return text + "]}";
}

// Preloaded paths chosen to share one std::hash value spread over the preload set the load
// fills, and over the set of those left for streaming when the preload budget has no room.
TEST_F(TexturePackLoadTest, PreloadedPathsChosenToCollideSpreadOverTheirSets) {
    // What a JSON string as written and a file name hold as they are.
    std::string forbidden = "\"\\/.";
    for (int c = 1; c < 0x20; c++) {
        forbidden += char(c);
    }
    for (int c = 0x7f; c < 0x100; c++) {
        forbidden += char(c);
    }
    const std::vector<std::string> paths = fh_test::std_hash_collisions(FloodKeys, "preload/", ".png", forbidden);
    std::vector<uint64_t> hashes;
    std::map<std::string, Bytes> files;
    for (const std::string &path : paths) {
        hashes.push_back(0x7300 + hashes.size());
        files[path] = Bytes{'n', 'o', 't'};
    }
    const fs::path pack = writePack("pack", databaseNaming(paths, hashes, "preload"), files);
    struct Row {
        uint64_t budget;
        bool leftForStreaming;
    };
    for (const Row &row : {Row{uint64_t(1) << 30, false}, Row{0, true}}) {
        SCOPED_TRACE(row.budget);
        cache->setPreloadBudget(row.budget);
        ASSERT_TRUE(cache->loadReplacementPacks({{pack, ""}}));
        settle(); // files left out reach the upload thread
        locked([&](ReplacementMap &map) {
            EXPECT_EQ(map.resolvedMaps[0].size(), FloodKeys);
            const PackPathSet &held = row.leftForStreaming ? map.evictedPreloads[0] : map.requestedPaths[0];
            EXPECT_EQ(held.size(), FloodKeys);
            EXPECT_LE(fh_test::largest_bucket(held), FloodBucketBound);
        });
    }
}

// Preloaded files whose unkeyed keys (which a pack can search names for) are multiples of the
// loaded replacements' bucket count spread over that table as any files do.
TEST_F(TexturePackLoadTest, LoadedFilesWhosePathKeysShareABucketSpread) {
    const size_t count = 200;
    const uint64_t buckets = fh_test::growth_bucket_counts(count).last;
    std::vector<std::string> paths;
    std::vector<uint64_t> hashes;
    std::map<std::string, Bytes> files;
    for (uint32_t i = 0; paths.size() < count; i++) {
        const std::string path = "p" + std::to_string(i) + ".png";
        if (unkeyedPathKey(0, path) % buckets == 0) {
            paths.push_back(path);
            hashes.push_back(0x7400 + i);
            files[path] = png(1, 1, i);
        }
    }
    const fs::path pack = writePack("pack", databaseNaming(paths, hashes, "preload"), files);
    ASSERT_TRUE(cache->loadReplacementPacks({{pack, ""}}));
    settle(); // the preloaded files join the map in the upload thread's pass
    locked([&](ReplacementMap &map) {
        EXPECT_EQ(map.loadedReplacements.size(), count);
        EXPECT_LE(fh_test::largest_bucket(map.loadedReplacements), FloodBucketBound);
    });
}

// Texture hashes chosen as multiples of the last two bucket counts a standard table of them
// passes through spread over the pack's entries, the editable database's index and a default
// change's copy; the change resolves them with the texture map's lock held elsewhere and, nothing
// having edited the entries meanwhile, swaps its copy in without writing an entry under the lock.
TEST_F(TexturePackLoadTest, HashesChosenAsBucketMultiplesSpreadAndADefaultChangeSwapsThemIn) {
    const fh_test::BucketCounts buckets = fh_test::growth_bucket_counts(FloodKeys);
    const std::vector<uint64_t> hashes = fh_test::identity_hash_collisions(FloodKeys, buckets.before * buckets.last);
    std::map<std::string, Bytes> files;
    for (uint64_t hash : hashes) {
        files[hashToText(hash) + ".png"] = Bytes{'n', 'o', 't'};
    }
    const fs::path pack = writePack("pack", databaseNaming({}, hashes, ""), files);
    ASSERT_TRUE(cache->loadReplacementPacks({{pack, ""}}));
    locked([](ReplacementMap &map) {
        EXPECT_EQ(map.resolvedMaps[0].size(), FloodKeys);
        EXPECT_LE(fh_test::largest_bucket(map.resolvedMaps[0]), FloodBucketBound);
        EXPECT_LE(fh_test::largest_bucket(map.database.hashIndex), FloodBucketBound);
    });

    ReplacementDefaultChange change = cache->startReplacementDefaultChange(false, ReplacementOperation::Preload);
    ASSERT_TRUE(change.pending);
    EXPECT_EQ(change.entries.size(), FloodKeys);
    EXPECT_LE(fh_test::largest_bucket(change.entries), FloodBucketBound);
    {
        std::lock_guard<std::mutex> lock(cache->textureMapMutex);
        std::thread resolving([&change] { change.resolve(); });
        resolving.join();
    }
    EXPECT_EQ(cache->finishReplacementDefaultChange(change), 0u);
    locked([](ReplacementMap &map) {
        ASSERT_EQ(map.resolvedMaps[0].size(), FloodKeys);
        EXPECT_LE(fh_test::largest_bucket(map.resolvedMaps[0]), FloodBucketBound);
        size_t stalls = 0;
        for (const auto &[hash, entry] : map.resolvedMaps[0]) {
            const bool filtered = entry.path.str().ends_with("0.png");
            stalls += filtered;
            EXPECT_EQ(entry.operation, filtered ? ReplacementOperation::Stall : ReplacementOperation::Preload)
                << entry.path.str();
        }
        EXPECT_GT(stalls, 0u);
        EXPECT_LT(stalls, FloodKeys);
    });
}

TEST_F(TexturePackLoadTest, SingleFolderDatabaseIsEditedPrunedAndSaved) {
    const std::string original = R"({"textures": [
        {"path": "missing.png", "hashes": {"vesmer": "00000000000000b1"}},
        {"hashes": {"vesmer": "00000000000000b2"}},
        {"hashes": {"vesmer": "00000000000000b3"}},
        {"path": "explicit", "hashes": {"vesmer": "00000000000000b4"}, "operation": "stall"}]})";
    const fs::path pack = writePack("pack", original,
        {{"00000000000000b2.png", png(8, 8)}, {"explicit.png", png(16, 16)}, {"other.png", png(4, 4)}});
    const fs::path second = writePack("second", "{}");
    const fs::path database = pack / "vesmer.json";

    // Nothing of it applies unless the folder is loaded alone.
    for (const std::vector<ReplacementPackSource> &sources :
        {std::vector<ReplacementPackSource>{{pack, ""}, {second, ""}}, {{zipOf(pack), ""}}}) {
        ASSERT_TRUE(cache->loadReplacementPacks(sources));
        cache->setReplacementDefaultShift(ReplacementShift::None);
        cache->setReplacementShift(0xb4, ReplacementShift::None);
        cache->removeUnusedReplacementEntries();
        EXPECT_FALSE(cache->addManualReplacement(0xc1, "other.png", ReplacementShift::None));
        EXPECT_FALSE(cache->saveReplacementDatabase());
        EXPECT_FALSE(fs::exists(pack / "vesmer.json.new"));
        EXPECT_FALSE(fs::exists(pack / "vesmer.json.old"));
        EXPECT_EQ(readText(database), original);
    }

    ASSERT_TRUE(cache->loadReplacementPacks({{pack, ""}}));
    upload(0xb2, 8, 8);
    upload(0xb4, 8, 8);
    upload(0xc1, 4, 4);
    ASSERT_TRUE(waitForReplacementWidth(0xb4, 16));
    TextureUse use;
    ASSERT_TRUE(cache->useTexture(0xb4, 0, use));
    EXPECT_TRUE(use.shiftHalf);

    // The shift of an entry with a path, then the default of the automatic ones.
    cache->setReplacementShift(0xb4, ReplacementShift::None);
    cache->setReplacementShift(0xb2, ReplacementShift::None); // named by its hash: left alone
    settle();
    ASSERT_TRUE(cache->useTexture(0xb4, 0, use));
    EXPECT_FALSE(use.shiftHalf);
    cache->setReplacementDefaultShift(ReplacementShift::None);
    cache->setReplacementOperation(0xb4, ReplacementOperation::Preload);
    locked([](ReplacementMap &map) {
        EXPECT_EQ(map.resolvedMaps[0].at(0xb2).shift, ReplacementShift::None);
        EXPECT_EQ(map.resolvedMaps[0].at(0xb2).declaredShift, ReplacementShift::Auto);
        EXPECT_EQ(map.resolvedMaps[0].at(0xb4).operation, ReplacementOperation::Preload);
        EXPECT_EQ(map.database.getReplacement(0xb2).shift, ReplacementShift::Auto);
    });

    // A replacement by hand, from a file no entry named.
    EXPECT_FALSE(cache->addManualReplacement(0xc1, "nothing.png", ReplacementShift::None));
    EXPECT_FALSE(cache->addManualReplacement(0xc1, "vesmer.json", ReplacementShift::None));
    ASSERT_TRUE(cache->addManualReplacement(0xc1, "other.png", ReplacementShift::Half));
    ASSERT_TRUE(waitForReplacementWidth(0xc1, 4));
    ASSERT_TRUE(cache->useTexture(0xc1, 0, use));
    EXPECT_TRUE(use.shiftHalf);
    EXPECT_TRUE(cache->hasReplacement(0xc1));

    // Pruning drops the entry named by a hash whose file the pack lacks, and only it.
    cache->removeUnusedReplacementEntries();
    const std::vector<std::string> kept = locked([](ReplacementMap &map) {
        std::vector<std::string> hashes;
        for (const ReplacementTexture &texture : map.database.textures) {
            hashes.push_back(texture.hashes.vesmer);
        }
        EXPECT_EQ(map.database.getReplacement(0xc1).path, "other");
        return hashes;
    });
    EXPECT_EQ(kept, (std::vector<std::string>{"00000000000000b1", "00000000000000b2", "00000000000000b4",
                        "00000000000000c1"}));

    ASSERT_TRUE(cache->saveReplacementDatabase());
    EXPECT_EQ(readText(pack / "vesmer.json.old"), original);
    EXPECT_FALSE(fs::exists(pack / "vesmer.json.new"));
    const std::string saved = readText(database);
    EXPECT_EQ(saved.back(), '\n');
    const nlohmann::json written = nlohmann::json::parse(saved);
    EXPECT_EQ(written["configuration"]["defaultShift"], "none");
    EXPECT_EQ(written["textures"].size(), 4u);
    EXPECT_EQ(saved, written.dump(4) + "\n");
    // Saved again: the previous save becomes the backup.
    ASSERT_TRUE(cache->saveReplacementDatabase());
    EXPECT_EQ(readText(pack / "vesmer.json.old"), saved);
    EXPECT_EQ(readText(database), saved);
}

// --- What reading a pack's files costs --------------------------------------------------------------

// A database that preloads each of `paths`, the first by hash 0x5000, the next 0x5001, and so on.
std::string preloading(const std::vector<std::string> &paths) {
    std::string text = R"({"textures": [)";
    for (size_t i = 0; i < paths.size(); i++) {
        text += std::string(i ? "," : "") + R"({"path": ")" + paths[i] + R"(", "hashes": {"vesmer": ")" +
            hashToText(0x5000 + i) + R"("}, "operation": "preload"})";
    }
    return text + "]}";
}

// The signature and header chunk of a PNG image of width x height RGBA texels, and nothing more.
Bytes pngHeader(uint32_t width, uint32_t height) {
    const Bytes png = zeroDataPNG(width, height, 0);
    return Bytes(png.begin(), png.begin() + 33);
}

// Files of 256 MiB whose first bytes state an image of one texel, or no image: loaded for a pack's
// preload, each costs its first slice and is refused with one line naming it, in a folder as in an
// archive, whose entry states its size before it is inflated. A DDS image is read to the end of
// its one texel, what its texture is made from, and loads.
TEST_F(TexturePackLoadTest, AFileIsReadNoFurtherThanItsHeadersTexelsCanTake) {
    constexpr uint64_t Large = uint64_t(256) << 20;
    DDSSpec oneTexel;
    oneTexel.dx10 = true;
    oneTexel.dxgiFormat = 28; // R8G8B8A8_UNORM
    oneTexel.data = {1, 2, 3, 4};
    struct Case {
        const char *what;
        bool zip;
        std::string name;
        Bytes head; // then zeros, to Large bytes in all
        bool loads;
    };
    const Case cases[] = {
        {"1 x 1 PNG, folder", false, "one.png", pngHeader(1, 1), false},
        {"1 x 1 PNG, archive", true, "one.png", pngHeader(1, 1), false},
        {"no image, folder", false, "zeros.png", {}, false},
        {"no image, archive", true, "zeros.png", {}, false},
        {"1 x 1 DDS, folder", false, "one.dds", buildDDS(oneTexel), true},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.what);
        const std::string database = preloading({row.name});
        const fs::path folder = fs::path(temp.path()) / (std::string(row.zip ? "zip-" : "folder-") + row.name);
        fs::path pack = folder;
        if (row.zip) {
            uint32_t crc = 0;
            const Bytes deflated = deflateHeadThenZeros(row.head, Large - row.head.size(), crc);
            ZipEntrySpec entry{row.name, row.head, 8, deflated, crc};
            entry.uncompressedSize = Large;
            pack = folder.string() + ".vsz";
            writeFile(pack, buildZip({{"vesmer.json", Bytes(database.begin(), database.end()), 8}, entry}));
        } else {
            writePack(folder.filename().string(), database, {{row.name, row.head}});
            fs::resize_file(folder / row.name, Large); // sparse: costs no disk
        }
        cache->clearReplacements();
        settle();
        const uint64_t before = FileSystem::contentBytesRead();
        const std::string errors =
            errorsOf([&] { ASSERT_TRUE(cache->loadReplacementPacks(ReplacementPackSource{pack, ""})); });
        const uint64_t read = FileSystem::contentBytesRead() - before;
        EXPECT_LE(read, database.size() + ReplacementFileSliceBytes);
        settle(); // the preload joins the map in the upload thread's pass
        const Texture *loaded = locked([&](ReplacementMap &map) { return map.getLoadedTexture(0, row.name); });
        EXPECT_EQ(loaded != nullptr, row.loads);
        if (row.loads) {
            ASSERT_NE(loaded, nullptr);
            EXPECT_EQ(loaded->width, 1u);
            EXPECT_EQ(errors, "");
        } else {
            EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
            EXPECT_NE(errors.find("Replacement \"" + row.name + "\" is refused: "), std::string::npos) << errors;
        }
    }
}

// `png` with a private ancillary chunk of `bytes` zeros after its header chunk, which a decoder
// skips: a file as large as that, whatever its image.
Bytes paddedPNG(const Bytes &png, size_t bytes) {
    Bytes chunk = {uint8_t(bytes >> 24), uint8_t(bytes >> 16), uint8_t(bytes >> 8), uint8_t(bytes), 'p', 'a', 'd', 'x'};
    chunk.resize(chunk.size() + bytes, 0);
    const uint32_t crc = crc32Of(Bytes(chunk.begin() + 4, chunk.end()));
    chunk.insert(chunk.end(), {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)});
    Bytes padded;
    padded.reserve(png.size() + chunk.size());
    padded.insert(padded.end(), png.begin(), png.begin() + 33);
    padded.insert(padded.end(), chunk.begin(), chunk.end());
    padded.insert(padded.end(), png.begin() + 33, png.end());
    return padded;
}

// A pack whose preloaded files never become textures: PNG images of 128 x 128 texels, each padded
// to half a MiB, whose data does not inflate to what their header states, or files of noise that
// start no image. No texture fills the preload budget, yet the pack's preload stops once what it
// read and decoded reaches the budget's allowance: the files past it are left for streaming,
// unread.
TEST_F(TexturePackLoadTest, ThePreloadBudgetStopsAPackOfFilesThatNeverDecode) {
    constexpr uint32_t Count = 40;
    constexpr uint64_t Budget = uint64_t(256) << 10;
    struct Case {
        const char *what;
        Bytes file;
    };
    const Case cases[] = {
        {"PNG data that does not inflate to its header's", paddedPNG(zeroDataPNG(128, 128, 10), 512 << 10)},
        {"noise", noiseBytes(300 << 10, 7)},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.what);
        std::vector<std::string> paths;
        std::map<std::string, Bytes> files;
        for (uint32_t i = 0; i < Count; i++) {
            paths.push_back("never" + std::to_string(i) + ".png");
            files[paths.back()] = row.file;
        }
        const std::string database = preloading(paths);
        const fs::path pack = writePack(std::string("never-") + std::to_string(&row - cases), database, files);
        cache->clearReplacements();
        settle();
        cache->setPreloadBudget(Budget);
        const uint64_t before = FileSystem::contentBytesRead();
        errorsOf([&] { ASSERT_TRUE(cache->loadReplacementPacks(ReplacementPackSource{pack, ""})); });
        const uint64_t read = FileSystem::contentBytesRead() - before;
        // One thread: at most one first slice read past the allowance.
        EXPECT_LE(read, database.size() + PreloadWorkPerBudgetByte * Budget + ReplacementFileSliceBytes);
        settle();
        const size_t leftOut = locked([](ReplacementMap &map) { return map.evictedPreloads[0].size(); });
        EXPECT_GE(leftOut, Count / 2);
        EXPECT_EQ(locked([](ReplacementMap &map) { return map.preloadedBytes; }), 0u);
    }
}

} // namespace
} // namespace Vesmer

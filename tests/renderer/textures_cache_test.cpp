#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <unordered_set>
#include <xxhash.h>
#include <array>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framebuffer/render_worker.h"
#include "shaders/shader_library.h"
#include "support/recording_render_interface.h"
#include "support/texture_pack_files.h"
#include "textures/texture_cache.h"
#include "textures/tmem_hash.h"

namespace Vesmer {
namespace {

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

TEST(ReplacementMapTest, PathKeyIsThePackIndexThenThePath) {
    const uint8_t bytes[] = {2, 0, 0, 0, 'x', '/', 'y', '.', 'p', 'n', 'g'};
    EXPECT_EQ(ReplacementMap::pathKey(2, "x/y.png"), XXH3_64bits(bytes, sizeof(bytes)));
    EXPECT_NE(ReplacementMap::pathKey(1, "x/y.png"), ReplacementMap::pathKey(2, "x/y.png"));

    ReplacementMap map;
    std::vector<std::unique_ptr<Texture>> evicted;
    Texture *first = map.addLoadedTexture(textureOf(4, 4), 0, "x/y.png", false, evicted);
    // A pinned texture is never listed as unused, and a second load of one file keeps the first.
    EXPECT_TRUE(map.unusedTextures.empty());
    EXPECT_FALSE(map.isEvictable(first));
    EXPECT_EQ(map.addLoadedTexture(textureOf(4, 4), 0, "x/y.png", true, evicted), first);
    EXPECT_EQ(evicted.size(), 1u);
    map.clear(evicted);
    EXPECT_EQ(evicted.size(), 2u);
    EXPECT_EQ(map.getLoadedTexture(0, "x/y.png"), nullptr);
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
        cache = std::make_unique<TextureCache>(direct.get(), copy.get(), 1, &library);
        for (uint32_t i = 0; i < tmem.size(); i++) {
            tmem[i] = uint8_t(i * 5 + 3);
        }
    }
    void TearDown() override {
        cache.reset();
        EXPECT_TRUE(log().misuses().empty()) << log().misuses().front();
    }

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
        for (int i = 0; i < 10000 && recordingDevice->heldFenceWaits() == 0; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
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
    ResolvedReplacement entry(uint32_t pack, uint64_t hash, const std::string &path, uint32_t operation,
        uint32_t shift = ReplacementShift::None) {
        return {pack, hash, path, operation, operation, shift, shift};
    }
    void setPacks(std::vector<ResolvedMap> maps, std::vector<uint32_t> versions,
        std::vector<std::unordered_set<std::string>> preload = {},
        std::vector<std::shared_ptr<FileSystem>> fileSystems = {}) {
        ReplacementPackLists lists;
        lists.resolvedMaps = std::move(maps);
        lists.packHashVersions = std::move(versions);
        lists.requestedPaths = std::move(preload);
        lists.fileSystems = std::move(fileSystems);
        cache->setReplacementPacks(std::move(lists));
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

} // namespace
} // namespace Vesmer

namespace Vesmer {
namespace {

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

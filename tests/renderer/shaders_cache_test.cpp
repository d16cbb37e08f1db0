// The shader cache with a builder the test holds at will (run these under ThreadSanitizer too):
// keys are built once each, in the background, never waited for; draws take the ubershader
// variant until their key's shader is stored; waiting for idle drops what is queued; reset makes
// keys build again; a failed build stores nothing; whoever waits for a build lifts it to its
// own priority. With the cache's own builder, the general variant of a key's other modes and
// flags draws later keys that differ only in the combiner.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "common/platform.h"
#include "common/threads.h"
#include "shaders/embedded_shaders.h"
#include "shaders/shader_cache.h"
#include "shaders/shader_library.h"
#include "support/recording_render_interface.h"

namespace Vesmer {
namespace {

ShaderDescription keyOf(uint32_t n, uint32_t omL = 0) {
    ShaderDescription key;
    key.ccL = 0xFC000000u | n;
    key.omL = omL;
    key.flags = 1u << 3;
    return key;
}

// How long a test waits for what a build or a waiter brings; only a run that fails reaches it.
constexpr std::chrono::minutes WaitLimit{5};

// Looks again and again until `seen` holds, for a change nothing signals (another thread's
// level); false once WaitLimit has passed.
bool lookUntil(const std::function<bool()> &seen) {
    const auto giveUp = std::chrono::steady_clock::now() + WaitLimit;
    while (!seen()) {
        if (std::chrono::steady_clock::now() >= giveUp) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Builds a recorded pipeline per key. Keys put on hold wait in the builder until released; keys
// marked to fail answer none or throw.
class GatedBuilder {
public:
    explicit GatedBuilder(RenderDevice *device) : m_device(device) {
        const uint32_t words[4] = {0x07230203u};
        m_vertexShader = device->createShader(words, sizeof(words), "VSMain", RenderShaderFormat::SPIRV);
        m_pixelShader = device->createShader(words, sizeof(words), "PSMain", RenderShaderFormat::SPIRV);
        m_layout = device->createPipelineLayout(RenderPipelineLayoutDesc());
    }

    std::unique_ptr<RasterShader> build(const ShaderDescription &key) {
        const uint64_t hash = key.hash();
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_builds[hash]++;
            m_building.insert(hash);
            m_threadIds[hash] = platformThreadId();
            if (!m_setUp) {
                m_builtBeforeSetup = true;
            }
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return m_held.count(hash) == 0; });
            m_building.erase(hash);
            if (m_throwing.count(hash) != 0) {
                throw std::runtime_error("Shader compilation error: held up on purpose");
            }
            if (m_failing.count(hash) != 0) {
                return nullptr;
            }
        }
        RenderGraphicsPipelineDesc desc;
        desc.vertexShader = m_vertexShader.get();
        desc.pixelShader = m_pixelShader.get();
        desc.pipelineLayout = m_layout.get();
        return std::make_unique<RasterShader>(key, m_device, m_device->createGraphicsPipeline(desc));
    }

    void hold(const ShaderDescription &key) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held.insert(key.hash());
    }
    void release(const ShaderDescription &key) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held.erase(key.hash());
        m_changed.notify_all();
    }
    void fail(const ShaderDescription &key, bool throwing) {
        std::lock_guard<std::mutex> lock(m_mutex);
        (throwing ? m_throwing : m_failing).insert(key.hash());
    }
    void markSetUp() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_setUp = true;
    }
    // Waits until the key's build has begun (it may be held there).
    void waitUntilBuilding(const ShaderDescription &key) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_building.count(key.hash()) != 0; });
    }
    // Waits until the key's build has begun `count` times.
    void waitForBuilds(const ShaderDescription &key, uint32_t count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_builds[key.hash()] >= count; });
    }
    uint32_t builds(const ShaderDescription &key) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_builds.find(key.hash());
        return found != m_builds.end() ? found->second : 0;
    }
    // The system's id of the thread that began the key's last build.
    int threadOf(const ShaderDescription &key) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_threadIds.find(key.hash());
        return found != m_threadIds.end() ? found->second : 0;
    }
    bool builtBeforeSetup() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_builtBeforeSetup;
    }

private:
    RenderDevice *m_device;
    std::unique_ptr<RenderShader> m_vertexShader;
    std::unique_ptr<RenderShader> m_pixelShader;
    std::unique_ptr<RenderPipelineLayout> m_layout;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<uint64_t, uint32_t> m_builds;
    std::set<uint64_t> m_building;
    std::map<uint64_t, int> m_threadIds;
    std::set<uint64_t> m_held;
    std::set<uint64_t> m_failing;
    std::set<uint64_t> m_throwing;
    bool m_setUp = false;
    bool m_builtBeforeSetup = false;
};

class ShaderCacheTest : public testing::Test {
protected:
    void SetUp() override {
        device = renderInterface.createDevice();
        ASSERT_NE(device, nullptr);
        ASSERT_TRUE(library.setupCommonShaders(&renderInterface, device.get()));
        builder = std::make_unique<GatedBuilder>(device.get());
    }

    std::unique_ptr<ShaderCache> makeCache(uint32_t threads, bool setUp = true) {
        auto cache = std::make_unique<ShaderCache>(threads, 2,
            [builder = builder.get()](const ShaderDescription &key) { return builder->build(key); });
        if (setUp) {
            setUpCache(*cache);
        }
        return cache;
    }

    void setUpCache(ShaderCache &cache) {
        builder->markSetUp();
        cache.setup(device.get(), RenderShaderFormat::SPIRV, &library, RenderMultisampling());
        ASSERT_TRUE(cache.getUbershader()->waitForPipelineCreation());
    }

    // Submits a key that is to be built and waits until its build is over (stored or failed).
    void build(ShaderCache &cache, const ShaderDescription &key) {
        const uint32_t before = builder->builds(key);
        cache.submit(key);
        builder->waitForBuilds(key, before + 1);
        cache.waitForIdle();
    }

    RecordingRenderInterface renderInterface;
    std::unique_ptr<RenderDevice> device;
    ShaderLibrary library{false, false};
    std::unique_ptr<GatedBuilder> builder;
};

TEST_F(ShaderCacheTest, AKeySubmittedTwiceIsBuiltOnce) {
    std::unique_ptr<ShaderCache> cache = makeCache(4);
    const ShaderDescription key = keyOf(1);
    builder->hold(key);
    cache->submit(key);
    builder->waitUntilBuilding(key);
    cache->submit(key); // while its build is held
    builder->release(key);
    cache->waitForIdle();
    cache->submit(key); // once it is stored
    cache->waitForIdle();
    EXPECT_EQ(builder->builds(key), 1u);
    EXPECT_EQ(cache->shaderCount(), 1u);
}

TEST_F(ShaderCacheTest, DrawsUseTheUbershaderVariantUntilTheShaderIsStored) {
    std::unique_ptr<ShaderCache> cache = makeCache(2);
    // Z compare and update, coverage destination bit 8: variant 7.
    const ShaderDescription key = keyOf(2, 0x130u);
    const RenderPipeline *variant = cache->getUbershader()->getPipeline(true, true, true);
    ASSERT_NE(variant, nullptr);
    builder->hold(key);
    cache->submit(key);
    builder->waitUntilBuilding(key);

    // Neither submit nor lookup waits for the held build.
    const ShaderDescription other = keyOf(3);
    cache->submit(other);
    EXPECT_EQ(cache->lookup(key), nullptr);
    EXPECT_EQ(cache->rasterPipeline(key), variant);

    builder->release(key);
    cache->waitForIdle();
    const RasterShader *shader = cache->lookup(key);
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(cache->lookup(key), shader);
    EXPECT_EQ(cache->rasterPipeline(key), shader->pipeline.get());
    // A pair that asks for ubershaders only keeps the variant.
    EXPECT_EQ(cache->rasterPipeline(key, true), variant);
}

TEST_F(ShaderCacheTest, WaitingForIdleDropsQueuedKeysUntilReset) {
    std::unique_ptr<ShaderCache> cache = makeCache(1);
    const ShaderDescription held = keyOf(10), queued1 = keyOf(11), queued2 = keyOf(12);
    builder->hold(held);
    cache->submit(held);
    builder->waitUntilBuilding(held);
    cache->submit(queued1);
    cache->submit(queued2);

    EXPECT_EQ(cache->pendingCount(), 2u);
    std::thread waiter([&] { cache->waitForIdle(); });
    // Once the waiter has dropped the queue, the held build may end.
    while (cache->pendingCount() != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    builder->release(held);
    waiter.join();
    EXPECT_EQ(builder->builds(held), 1u);
    EXPECT_EQ(builder->builds(queued1), 0u);
    EXPECT_EQ(builder->builds(queued2), 0u);
    EXPECT_NE(cache->lookup(held), nullptr);

    // Dropped keys stay submitted: submitting again queues nothing.
    cache->submit(queued1);
    cache->waitForIdle();
    EXPECT_EQ(builder->builds(queued1), 0u);

    // After a reset every key is built again.
    cache->reset();
    EXPECT_EQ(cache->lookup(held), nullptr);
    EXPECT_EQ(cache->shaderCount(), 0u);
    build(*cache, queued1);
    build(*cache, held);
    EXPECT_EQ(builder->builds(queued1), 1u);
    EXPECT_EQ(builder->builds(held), 2u);
    EXPECT_NE(cache->lookup(held), nullptr);
}

TEST_F(ShaderCacheTest, NothingIsBuiltBeforeSetupGivesADevice) {
    std::unique_ptr<ShaderCache> cache = makeCache(3, false);
    const ShaderDescription key = keyOf(20);
    cache->submit(key);
    // Threads that built now would note it in the builder.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    setUpCache(*cache);
    // The key queued before set-up is built once set-up is done.
    builder->waitForBuilds(key, 1);
    cache->waitForIdle();
    EXPECT_FALSE(builder->builtBeforeSetup());
    EXPECT_EQ(builder->builds(key), 1u);
    EXPECT_NE(cache->lookup(key), nullptr);
}

TEST_F(ShaderCacheTest, AFailedBuildStoresNothingAndLeavesTheUbershader) {
    std::unique_ptr<ShaderCache> cache = makeCache(2);
    const ShaderDescription refused = keyOf(30), thrown = keyOf(31);
    builder->fail(refused, false);
    builder->fail(thrown, true);
    testing::internal::CaptureStderr();
    build(*cache, refused);
    build(*cache, thrown);
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_EQ(cache->lookup(refused), nullptr);
    EXPECT_EQ(cache->lookup(thrown), nullptr);
    EXPECT_EQ(cache->rasterPipeline(refused), cache->getUbershader()->getPipeline(false, false, false));
    EXPECT_NE(output.find("held up on purpose"), std::string::npos) << output;
    // The failure is not retried.
    cache->submit(thrown);
    cache->waitForIdle();
    EXPECT_EQ(builder->builds(thrown), 1u);
    // The threads go on with other keys.
    const ShaderDescription good = keyOf(32);
    build(*cache, good);
    EXPECT_NE(cache->lookup(good), nullptr);
}

TEST_F(ShaderCacheTest, DestructionEndsIdleAndUnsetThreads) {
    // Threads waiting for work, and threads waiting for a set-up that never comes, with keys queued.
    std::unique_ptr<ShaderCache> idle = makeCache(8);
    std::unique_ptr<ShaderCache> unset = makeCache(8, false);
    unset->submit(keyOf(40));
    unset->submit(keyOf(41));
    EXPECT_EQ(idle->threadCount(), 8u);
    idle.reset();
    unset.reset();
    EXPECT_EQ(builder->builds(keyOf(40)), 0u);
}

TEST_F(ShaderCacheTest, SetupAgainReplacesTheUbershaderAndKeepsBuilding) {
    std::unique_ptr<ShaderCache> cache = makeCache(2);
    build(*cache, keyOf(50));
    cache->waitForIdle();
    cache->reset();
    RenderMultisampling four;
    four.sampleCount = 4;
    cache->setup(device.get(), RenderShaderFormat::SPIRV, &library, four);
    ASSERT_TRUE(cache->getUbershader()->waitForPipelineCreation());
    const auto *variant = dynamic_cast<const RecordingPipeline *>(cache->getUbershader()->getPipeline(false, false, false));
    ASSERT_NE(variant, nullptr);
    EXPECT_EQ(variant->multisampling.sampleCount, 4u);
    build(*cache, keyOf(50));
    EXPECT_EQ(builder->builds(keyOf(50)), 2u);
}

// General variants come with the cache's own builder only: a builder of the caller's makes none.
TEST_F(ShaderCacheTest, ABuilderOfTheCallersMakesNoGeneralVariants) {
    std::unique_ptr<ShaderCache> cache = makeCache(2);
    const ShaderDescription key = keyOf(40);
    build(*cache, key);
    ShaderDescription sibling = key;
    sibling.ccL ^= 0xFFu;
    EXPECT_EQ(cache->generalCount(), 0u);
    EXPECT_EQ(cache->lookupGeneral(sibling), nullptr);
    EXPECT_EQ(cache->rasterPipeline(sibling), cache->getUbershader()->getPipeline(false, false, false));
}

// Whether a thread of this process may be put back from the lowest level to the caller's: the
// system refuses it without privileges, and a caller at the lowest level has nothing to lift.
bool threadsCanBeLifted() {
    const int callerNice = platformThreadNice();
    if (callerNice >= niceValueOf(ThreadPriority::Idle)) {
        return false;
    }
    bool lifted = false;
    std::thread probe([&] {
        setCurrentThreadPriority(ThreadPriority::Idle);
        lifted = setPlatformThreadNice(callerNice);
    });
    probe.join();
    return lifted;
}

// A build held in the builder, and a waiter for it on a thread of its own: before it waits, the
// waiter puts the building thread at its own level, and the build after that starts at the
// lowest level again. (Left at the lowest level, the build a quit waits for got no time at all on
// a loaded machine, and the program did not end.)
TEST_F(ShaderCacheTest, AWaiterLiftsTheBuildInProgressToItsOwnLevel) {
    if (!threadsCanBeLifted()) {
        GTEST_SKIP() << "this process may not raise a thread's priority again";
    }
    const int lowest = niceValueOf(ThreadPriority::Idle);
    enum class Wait { forIdle, forSetup, forDestruction, forBuild };
    const struct {
        Wait wait;
        const char *name;
    } waits[] = {{Wait::forIdle, "waitForIdle"}, {Wait::forSetup, "setup"}, {Wait::forDestruction, "destruction"},
        {Wait::forBuild, "waitUntil"}};
    uint32_t n = 60;
    for (const auto &w : waits) {
        SCOPED_TRACE(w.name);
        std::unique_ptr<ShaderCache> cache = makeCache(1);
        const ShaderDescription held = keyOf(n++);
        builder->hold(held);
        cache->submit(held);
        builder->waitUntilBuilding(held);
        const int building = builder->threadOf(held);
        ASSERT_NE(building, 0);
        EXPECT_EQ(platformThreadNiceOf(building), lowest);

        int waiterNice = lowest;
        std::thread waiter([&] {
            waiterNice = platformThreadNice();
            switch (w.wait) {
            case Wait::forIdle:
                cache->waitForIdle();
                break;
            case Wait::forSetup:
                cache->setup(device.get(), RenderShaderFormat::SPIRV, &library, RenderMultisampling());
                break;
            case Wait::forDestruction:
                cache.reset();
                break;
            case Wait::forBuild:
                EXPECT_TRUE(cache->waitUntil([&] { return cache->lookup(held) != nullptr; }, WaitLimit));
                break;
            }
        });
        // The waiter lifts the build before it waits for it; the build is held until then.
        int seen = lowest;
        lookUntil([&] { return (seen = platformThreadNiceOf(building)) != lowest; });
        builder->release(held);
        waiter.join();
        EXPECT_LT(seen, lowest) << "the build a waiter waits for stayed at the lowest level";
        EXPECT_EQ(seen, waiterNice);

        if (w.wait == Wait::forDestruction) {
            continue;
        }
        // The next build, on the one thread that was lifted, is background work again.
        const ShaderDescription next = keyOf(n++);
        builder->hold(next);
        cache->submit(next);
        builder->waitUntilBuilding(next);
        EXPECT_EQ(builder->threadOf(next), building);
        EXPECT_EQ(platformThreadNiceOf(building), lowest);
        builder->release(next);
        cache->waitForIdle();
        if (w.wait == Wait::forSetup) {
            ASSERT_TRUE(cache->getUbershader()->waitForPipelineCreation());
        }
    }
}

// A build that starts while someone waits in waitUntil starts at the waiter's level, not only
// the one in progress when the wait began; once nobody waits, builds are background work again.
TEST_F(ShaderCacheTest, BuildsThatStartWhileSomeoneWaitsUntilABuildRunAtTheWaitersLevel) {
    if (!threadsCanBeLifted()) {
        GTEST_SKIP() << "this process may not raise a thread's priority again";
    }
    const int lowest = niceValueOf(ThreadPriority::Idle);
    std::unique_ptr<ShaderCache> cache = makeCache(1);
    const ShaderDescription first = keyOf(80);
    const ShaderDescription awaited = keyOf(81);
    builder->hold(first);
    builder->hold(awaited);
    cache->submit(first);
    builder->waitUntilBuilding(first);
    const int building = builder->threadOf(first);
    ASSERT_NE(building, 0);

    int waiterNice = lowest;
    bool built = false;
    std::thread waiter([&] {
        waiterNice = platformThreadNice();
        built = cache->waitUntil([&] { return cache->lookup(awaited) != nullptr; }, WaitLimit);
    });
    // The waiter is waiting once it has lifted the build in progress.
    ASSERT_TRUE(lookUntil([&] { return platformThreadNiceOf(building) != lowest; }))
        << "the waiter never lifted the build in progress";
    cache->submit(awaited);
    builder->release(first);
    builder->waitUntilBuilding(awaited);
    EXPECT_EQ(builder->threadOf(awaited), building);
    EXPECT_EQ(platformThreadNiceOf(building), waiterNice) << "a build that began during the wait";
    builder->release(awaited);
    waiter.join();
    EXPECT_TRUE(built);

    const ShaderDescription later = keyOf(82);
    builder->hold(later);
    cache->submit(later);
    builder->waitUntilBuilding(later);
    EXPECT_EQ(platformThreadNiceOf(building), lowest);
    builder->release(later);
    cache->waitForIdle();
}

// A wait for what no build brings (a key whose build fails stores nothing) ends at its limit.
TEST_F(ShaderCacheTest, AWaitUntilWhatNoBuildBringsEndsAtItsLimit) {
    std::unique_ptr<ShaderCache> cache = makeCache(1);
    const ShaderDescription failing = keyOf(83);
    builder->fail(failing, false);
    cache->submit(failing);
    builder->waitForBuilds(failing, 1);
    EXPECT_FALSE(cache->waitUntil([&] { return cache->lookup(failing) != nullptr; }, std::chrono::milliseconds(200)));
}

TEST(ShaderThreadCounts, FollowTheHardwareThreadCount) {
    struct Row {
        uint32_t hardware, shaderThreads, pipelineThreads, ubershaderThreads;
    };
    const Row rows[] = {{0, 1, 1, 1}, {1, 1, 1, 1}, {3, 1, 1, 1}, {4, 2, 2, 2}, {16, 8, 14, 8}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.hardware);
        const ShaderThreadCounts counts = ShaderThreadCounts::forHardwareThreads(row.hardware);
        EXPECT_EQ(counts.shaderThreads, row.shaderThreads);
        EXPECT_EQ(counts.pipelineThreads, row.pipelineThreads);
        EXPECT_EQ(RasterUbershader::threadCountFor(counts.pipelineThreads), row.ubershaderThreads);
    }
}

// Caches with their own builder, on a recording device with the common shaders.
class ShaderCacheSpirv : public testing::Test {
protected:
    void SetUp() override {
        device = renderInterface.createDevice();
        ASSERT_NE(device, nullptr);
        ASSERT_TRUE(library.setupCommonShaders(&renderInterface, device.get()));
    }

    RecordingRenderInterface renderInterface;
    std::unique_ptr<RenderDevice> device;
    ShaderLibrary library{false, false};
};

TEST_F(ShaderCacheSpirv, ItsOwnBuilderSpecialisesKeysOnTheRecordingDevice) {
    ShaderCache cache(2, 2);
    cache.setup(device.get(), RenderShaderFormat::SPIRV, &library, RenderMultisampling());
    ASSERT_TRUE(cache.getUbershader()->waitForPipelineCreation());
    ShaderDescription key = keyOf(60);
    key.flags = 0; // flat shading: the modules with the flat colour
    cache.submit(key);
    cache.waitUntil([&] { return cache.lookup(key) != nullptr; }, WaitLimit);
    const RasterShader *shader = cache.lookup(key);
    ASSERT_NE(shader, nullptr);
    const auto *pipeline = dynamic_cast<const RecordingPipeline *>(shader->plainPipeline.get());
    ASSERT_NE(pipeline, nullptr);
    EXPECT_EQ(pipeline->entryPoints, "VSMain PSMain");
    EXPECT_FALSE(pipeline->pixelShaderBytes.empty());
    EXPECT_EQ(pipeline->layout, cache.getUbershader()->getPipelineLayout());
}

// The cache's own builder makes a key's plain pipelines when the key is submitted, and those with
// the highlight only once a pair that highlights asks for the key: until they are built that pair
// draws the key on its general variant. A key never submitted asks for nothing; reset forgets
// both.
TEST_F(ShaderCacheSpirv, AKeysHighlightedPipelinesAreBuiltOnlyWhenAPairThatHighlightsAsks) {
    ShaderCache cache(1, 2);
    cache.setCoarseVariants(false);
    cache.setup(device.get(), RenderShaderFormat::SPIRV, &library, RenderMultisampling());
    ASSERT_TRUE(cache.getUbershader()->waitForPipelineCreation());
    const ShaderDescription key = keyOf(80);
    const ShaderDescription never = keyOf(82);
    cache.submit(key);
    cache.waitUntil([&] { return cache.lookup(key) != nullptr && cache.lookupGeneral(key) != nullptr; }, WaitLimit);
    const RasterShader *plain = cache.lookup(key);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(cache.lookupGeneral(key), nullptr);
    EXPECT_EQ(plain->pipeline, nullptr);
    ASSERT_NE(plain->plainPipeline, nullptr);
    // The key needs no depth: the build makes the pipeline without the depth image too.
    EXPECT_NE(plain->plainColorOnlyPipeline, nullptr);
    const ShaderCache::RasterPipelines withoutHighlights = cache.rasterPipelines(key, false, false);
    EXPECT_EQ(withoutHighlights.withDepth, plain->plainPipeline.get());
    EXPECT_EQ(withoutHighlights.colorOnly, plain->plainColorOnlyPipeline.get());
    cache.waitForIdle();
    EXPECT_EQ(cache.lookupHighlighted(key), nullptr);

    // The first ask draws on the general variant and queues the build.
    EXPECT_EQ(cache.rasterPipeline(key), cache.lookupGeneral(key)->pipeline.get());
    EXPECT_EQ(cache.rasterPipeline(never), cache.lookupGeneral(key)->pipeline.get());
    const RasterShader *highlighted = nullptr;
    for (int tries = 0; tries < 60000 && highlighted == nullptr; tries++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        highlighted = cache.lookupHighlighted(key);
    }
    ASSERT_NE(highlighted, nullptr);
    EXPECT_EQ(highlighted->plainPipeline, nullptr);
    ASSERT_NE(highlighted->pipeline, nullptr);
    EXPECT_NE(highlighted->colorOnlyPipeline, nullptr);
    const ShaderCache::RasterPipelines withHighlights = cache.rasterPipelines(key);
    EXPECT_EQ(withHighlights.withDepth, highlighted->pipeline.get());
    EXPECT_EQ(withHighlights.colorOnly, highlighted->colorOnlyPipeline.get());
    EXPECT_EQ(cache.lookup(key), plain);
    cache.waitForIdle();
    EXPECT_EQ(cache.lookupHighlighted(never), nullptr);
    EXPECT_EQ(cache.shaderCount(), 1u);

    cache.reset();
    EXPECT_EQ(cache.lookup(key), nullptr);
    EXPECT_EQ(cache.lookupHighlighted(key), nullptr);
    EXPECT_EQ(cache.rasterPipeline(key), cache.getUbershader()->getPipeline(false, false, false));
}

// With its own builder the cache also builds, after each new key, the general variant of the
// key's other modes and flags, once: a later key that differs only in its combiner draws on it
// until its own pipeline is built, unless its pair asks for ubershaders only; a key of other
// words keeps the ubershader; reset forgets the variants. A key's own pipelines come with and
// without the highlight's code, the second for pairs without highlights.
TEST_F(ShaderCacheSpirv, AKeysGeneralVariantDrawsLaterKeysOfItsOtherModesAndFlags) {
    ShaderCache cache(1, 2);
    // Without coarse variants, which would stand in for the ubershader.
    cache.setCoarseVariants(false);
    cache.setup(device.get(), RenderShaderFormat::SPIRV, &library, RenderMultisampling());
    ASSERT_TRUE(cache.getUbershader()->waitForPipelineCreation());
    // Z compare and update, coverage destination bit 8: ubershader variant 7.
    const ShaderDescription first = keyOf(70, 0x130u);
    ShaderDescription later = first;
    later.ccL ^= 0x00F0F0F0u;
    ShaderDescription otherWords = first;
    otherWords.omH |= 1u << 20;
    const RenderPipeline *ubershader = cache.getUbershader()->getPipeline(true, true, true);
    ASSERT_NE(ubershader, nullptr);
    EXPECT_EQ(cache.rasterPipeline(later), ubershader);

    cache.submit(first);
    for (int tries = 0; tries < 60000 && cache.lookupGeneral(first) == nullptr; tries++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const RasterGeneralPipelines *general = cache.lookupGeneral(later);
    ASSERT_NE(general, nullptr);
    EXPECT_EQ(general, cache.lookupGeneral(first));
    EXPECT_EQ(cache.lookup(later), nullptr);
    EXPECT_EQ(cache.rasterPipeline(later), general->pipeline.get());
    EXPECT_NE(general->pipeline.get(), ubershader);
    EXPECT_EQ(cache.rasterPipeline(later, true), ubershader);
    EXPECT_EQ(cache.lookupGeneral(otherWords), nullptr);
    EXPECT_EQ(cache.rasterPipeline(otherWords), ubershader);
    const auto *recorded = dynamic_cast<const RecordingPipeline *>(general->pipeline.get());
    ASSERT_NE(recorded, nullptr);
    // The ubershader's vertex stage and the general pixel module with the words folded in.
    EXPECT_EQ(recorded->vertexShaderBytes.size(), EmbeddedShaders::ubershaderVertex.spirvSize);
    EXPECT_GT(recorded->pixelShaderBytes.size(), 0u);
    EXPECT_LT(recorded->pixelShaderBytes.size(), EmbeddedShaders::generalPixel.spirvSize);
    EXPECT_EQ(recorded->layout, cache.getUbershader()->getPipelineLayout());

    // The first key's own pipelines, the later key's, and no second build of the variant. A pair
    // that highlights asks for the pipelines with the highlight.
    cache.rasterPipeline(first);
    for (int tries = 0; tries < 60000 && cache.lookupHighlighted(first) == nullptr; tries++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const RasterShader *own = cache.lookup(first);
    const RasterShader *ownHighlighted = cache.lookupHighlighted(first);
    ASSERT_TRUE(own != nullptr && ownHighlighted != nullptr);
    ASSERT_NE(own->plainPipeline, nullptr);
    EXPECT_EQ(cache.rasterPipeline(first), ownHighlighted->pipeline.get());
    EXPECT_EQ(cache.rasterPipeline(first, false, false), own->plainPipeline.get());
    const auto *withHighlight = dynamic_cast<const RecordingPipeline *>(ownHighlighted->pipeline.get());
    const auto *plain = dynamic_cast<const RecordingPipeline *>(own->plainPipeline.get());
    ASSERT_TRUE(withHighlight != nullptr && plain != nullptr);
    EXPECT_NE(plain->pixelShaderBytes, withHighlight->pixelShaderBytes);
    EXPECT_EQ(plain->vertexShaderBytes, withHighlight->vertexShaderBytes);
    cache.submit(later);
    for (int tries = 0; tries < 60000 && cache.lookup(later) == nullptr; tries++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    cache.rasterPipeline(later);
    for (int tries = 0; tries < 60000 && cache.lookupHighlighted(later) == nullptr; tries++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_NE(cache.lookupHighlighted(later), nullptr);
    EXPECT_EQ(cache.rasterPipeline(later), cache.lookupHighlighted(later)->pipeline.get());
    cache.waitForIdle();
    EXPECT_EQ(cache.generalCount(), 1u);

    cache.reset();
    EXPECT_EQ(cache.generalCount(), 0u);
    EXPECT_EQ(cache.lookupGeneral(later), nullptr);
    EXPECT_EQ(cache.rasterPipeline(later), ubershader);
}

// The coarse set is built a pipeline at a time: on a single shader thread a key submitted right
// after set-up is built long before the set is complete, and waiting for the builds in progress
// does not wait for the set, which goes on afterwards. The key's place before the set's end is the
// cache's own record of the order, not the count of variants at some later look.
TEST_F(ShaderCacheSpirv, KeysAndWaitersDoNotWaitForTheCoarseSet) {
    ShaderCache cache(1, 2);
    cache.setup(device.get(), RenderShaderFormat::SPIRV, &library, RenderMultisampling());
    const ShaderDescription key = keyOf(70);
    cache.submit(key);
    cache.waitForIdle();
    // No build runs while the waiter waits: at most the one in progress finished.
    EXPECT_LT(cache.coarseCount(), RasterCoarseVariant::VariantCount);
    cache.submit(keyOf(71));
    const RasterShader *shader = nullptr;
    for (int tries = 0; tries < 60000 && shader == nullptr; tries++) {
        shader = cache.lookup(keyOf(71));
        if (shader == nullptr) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ASSERT_NE(shader, nullptr);
    for (int tries = 0; tries < 60000 && cache.coarseCount() < RasterCoarseVariant::VariantCount; tries++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(cache.coarseCount(), RasterCoarseVariant::VariantCount);
    // Every key built (71, and 70 when the thread took it before the wait dropped it) was built
    // while the set still had pipelines to build.
    EXPECT_EQ(cache.keysBuiltBeforeCoarseSet(), cache.shaderCount());
}

// The coarse variants are queued by setup and built before any key: a key of modes never seen
// draws on the one of its cycle type, texels and plainness until its general variant or its own
// pipeline is built. A plain key of an opaque, translucent or flat state draws on a pipeline of its
// own state (blending, culling, depth clipping, test and write, and one without the depth image
// where the key needs none); another plain key, and a key that is not plain, on the ubershader's
// pipeline state for its depth and alpha options. Fill mode, keys that sample texture memory
// themselves, keys that are not plain and sample texel 1 in one or two cycles, keys that write
// depth without testing it when not plain, and pairs that ask for ubershaders only keep the
// ubershader; reset keeps the variants and setCoarseVariants(false) makes none.
TEST_F(ShaderCacheSpirv, CoarseVariantsAreBuiltAheadAndDrawKeysOfNewModes) {
    ShaderCache cache(2, 2);
    cache.setup(device.get(), RenderShaderFormat::SPIRV, &library, RenderMultisampling());
    ASSERT_TRUE(cache.getUbershader()->waitForPipelineCreation());
    for (int tries = 0; tries < 60000 && cache.coarseCount() < RasterCoarseVariant::VariantCount; tries++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(cache.coarseCount(), RasterCoarseVariant::VariantCount);
    EXPECT_EQ(cache.shaderCount(), 0u);

    struct Row {
        const char *name;
        uint32_t omL, omH, flags;
        bool coarse; // drawn on a coarse variant
        RasterCoarseVariant variant;
        bool colorOnly; // with a pipeline for framebuffers without the depth image
    };
    constexpr uint32_t Texel0 = 1u << 17, Texel1 = 1u << 18, TwoCycle = 1u << 20, Copy = 2u << 20, Fill = 3u << 20;
    constexpr uint32_t Culling = 1u << 2, NoDepthClip = 1u << 1;
    constexpr uint32_t BlendReadsTarget = 1u << 30; // first cycle's P reads the target
    constexpr uint32_t TMEMSampling = 1u << 8;
    const Row rows[] = {
        {"untextured one cycle", 0, 0, 1u << 3, true, {0, RasterCoarseVariant::NoTexels, true}, true},
        {"untextured, blended", BlendReadsTarget, 0, 0, true, {0, RasterCoarseVariant::NoTexels, true}, true},
        {"texel 0, z compare and update", 0x30, 0, Texel0, true, {0, RasterCoarseVariant::FirstTexel, true}, false},
        {"opaque, culled", 0x30, 0, Texel0 | Culling, true, {0, RasterCoarseVariant::FirstTexel, true}, false},
        {"translucent, culled", 0x10 | BlendReadsTarget, TwoCycle, Texel0 | Culling, true,
            {1, RasterCoarseVariant::FirstTexel, true}, false},
        {"two texels, two cycles", 0, TwoCycle, Texel0 | Texel1, true, {1, RasterCoarseVariant::PerDraw, true}, false},
        {"untextured, culled, blended: not a plain state", BlendReadsTarget, 0, Culling, true,
            {0, RasterCoarseVariant::NoTexels, false}, false},
        {"opaque without depth write: not a plain state", 0x10, 0, Texel0, true,
            {0, RasterCoarseVariant::FirstTexel, false}, false},
        {"z update alone", 0x20, 0, Texel0, false, {}, false},
        {"alpha accumulation", 0x100, 0, Texel0, true, {0, RasterCoarseVariant::FirstTexel, false}, false},
        {"alpha accumulation with texel 1", 0x100, 0, Texel1, false, {}, false},
        {"no depth clip", 0, 0, NoDepthClip, true, {0, RasterCoarseVariant::NoTexels, false}, false},
        {"alpha compare", 1, 0, Texel0, true, {0, RasterCoarseVariant::FirstTexel, false}, false},
        {"decal depth", 3u << 10, TwoCycle, 0, true, {1, RasterCoarseVariant::NoTexels, false}, false},
        {"coverage times alpha", 1u << 12, 0, 0, true, {0, RasterCoarseVariant::NoTexels, false}, false},
        {"force blend", 1u << 14, TwoCycle, 0, true, {1, RasterCoarseVariant::NoTexels, false}, false},
        {"blend approximation", 0, 0, 1u << 5, true, {0, RasterCoarseVariant::NoTexels, false}, false},
        {"copy mode ignores depth", 0x30, Copy, Texel0, true, {2, RasterCoarseVariant::FirstTexel, false}, false},
        {"copy mode, texel 1", 0, Copy, Texel1, true, {2, RasterCoarseVariant::PerDraw, false}, false},
        {"texture memory", 0, 0, Texel0 | TMEMSampling, false, {}, false},
        {"fill mode", 0, Fill, 0, false, {}, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ShaderDescription key = keyOf(90);
        key.omL = row.omL;
        key.omH = row.omH;
        key.flags = row.flags;
        const RasterPipelineOptions options = RasterPipelineOptions::fromKey(key);
        const RenderPipeline *ubershader =
            cache.getUbershader()->getPipeline(options.depthTest, options.depthWrite, options.alphaAccumulate);
        EXPECT_EQ(cache.rasterPipeline(key, true), ubershader);
        if (!row.coarse) {
            EXPECT_FALSE(RasterCoarseVariant::forKey(key).has_value());
            EXPECT_EQ(cache.lookupCoarse(key).withDepth, nullptr);
            EXPECT_EQ(cache.rasterPipeline(key), ubershader);
            continue;
        }
        EXPECT_EQ(RasterCoarseVariant::forKey(key), row.variant);
        const ShaderCache::RasterPipelines coarse = cache.lookupCoarse(key);
        ASSERT_NE(coarse.withDepth, nullptr);
        EXPECT_NE(coarse.withDepth, ubershader);
        EXPECT_EQ(cache.rasterPipeline(key), coarse.withDepth);
        EXPECT_EQ(cache.rasterPipelines(key).colorOnly, coarse.colorOnly);
        EXPECT_EQ(coarse.colorOnly != nullptr, row.colorOnly);
        const auto *recorded = dynamic_cast<const RecordingPipeline *>(coarse.withDepth);
        ASSERT_NE(recorded, nullptr);
        const auto *recordedUbershader = dynamic_cast<const RecordingPipeline *>(ubershader);
        ASSERT_NE(recordedUbershader, nullptr);
        // The ubershader's vertex stage, the coarse pixel module with its facts folded in.
        EXPECT_EQ(recorded->vertexShaderBytes.size(), EmbeddedShaders::ubershaderVertex.spirvSize);
        EXPECT_GT(recorded->pixelShaderBytes.size(), 0u);
        EXPECT_LT(recorded->pixelShaderBytes.size(), EmbeddedShaders::coarsePixel.spirvSize);
        EXPECT_EQ(recorded->depthTargetFormat, recordedUbershader->depthTargetFormat);
        EXPECT_EQ(recorded->layout, cache.getUbershader()->getPipelineLayout());
        EXPECT_EQ(recorded->depthEnabled, options.depthTest || options.depthWrite);
        EXPECT_EQ(recorded->depthWriteEnabled, options.depthWrite);
        if (row.variant.plain) {
            // The key's own state: the driver skips what it need not run.
            EXPECT_EQ(recorded->blendEnabled, options.dualSourceBlend);
            EXPECT_EQ(recorded->cullMode, options.culling ? RenderCullMode::FRONT : RenderCullMode::NONE);
            EXPECT_TRUE(recorded->depthClipEnabled);
        } else {
            // The ubershader's: it blends, culls in its pixel stage and clamps depth.
            EXPECT_TRUE(recorded->blendEnabled);
            EXPECT_EQ(recorded->cullMode, RenderCullMode::NONE);
            EXPECT_FALSE(recorded->depthClipEnabled);
        }
        if (coarse.colorOnly != nullptr) {
            const auto *colorOnly = dynamic_cast<const RecordingPipeline *>(coarse.colorOnly);
            ASSERT_NE(colorOnly, nullptr);
            EXPECT_EQ(colorOnly->depthTargetFormat, RenderFormat::UNKNOWN);
            EXPECT_EQ(colorOnly->blendEnabled, options.dualSourceBlend);
            EXPECT_EQ(colorOnly->pixelShaderBytes, recorded->pixelShaderBytes);
        }
    }

    // Once a key's general variant is built, its later keys leave the coarse variant for it.
    const ShaderDescription first = keyOf(91);
    ShaderDescription later = first;
    later.ccL ^= 0x00F0F0F0u;
    const RenderPipeline *coarse = cache.lookupCoarse(later).withDepth;
    ASSERT_NE(coarse, nullptr);
    EXPECT_EQ(cache.rasterPipeline(later), coarse);
    cache.submit(first);
    for (int tries = 0; tries < 60000 && cache.lookupGeneral(later) == nullptr; tries++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_NE(cache.lookupGeneral(later), nullptr);
    EXPECT_EQ(cache.rasterPipeline(later), cache.lookupGeneral(later)->pipeline.get());

    // Reset forgets keys and general variants, not the coarse ones.
    cache.waitForIdle();
    cache.reset();
    EXPECT_EQ(cache.lookupGeneral(later), nullptr);
    EXPECT_EQ(cache.coarseCount(), RasterCoarseVariant::VariantCount);
    EXPECT_EQ(cache.rasterPipeline(later), coarse);

    // Turned off, the next setup makes none.
    cache.setCoarseVariants(false);
    cache.setup(device.get(), RenderShaderFormat::SPIRV, &library, RenderMultisampling());
    ASSERT_TRUE(cache.getUbershader()->waitForPipelineCreation());
    cache.waitForIdle();
    EXPECT_EQ(cache.coarseCount(), 0u);
    EXPECT_EQ(cache.lookupCoarse(later).withDepth, nullptr);
    EXPECT_EQ(cache.rasterPipeline(later), cache.getUbershader()->getPipeline(false, false, false));
}

} // namespace
} // namespace Vesmer

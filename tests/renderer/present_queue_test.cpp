// The present queue on the recording render interface: which entries are shown, from which
// source, how the frame counters and present ids move, pacing, and the swap-chain faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "workload/present_queue.h"
#include "workload/queue_shared_state.h"
#include "workload/workload_queue.h"
#include "common/render_worker.h"
#include "shaders/shader_library.h"
#include "support/recording_render_interface.h"

namespace Vesmer {
namespace {

using Strings = std::vector<std::string>;

constexpr uint32_t ColorA = 0x100000;

// A visible 320×240 16-bit picture scanned out of ColorA.
VI visibleVI(uint32_t address = ColorA) {
    VI vi;
    vi.status = 0x2;
    vi.width = 320;
    vi.origin = address + 320 * 2;
    vi.hStart = 0x006C02EC;
    vi.xScale = 0x200;
    vi.vStart = 0x002501FF;
    vi.yScale = 0x400;
    return vi;
}

// Forwards to a recording swap chain; the next `failAcquires` acquires fail as on a lost surface.
class FaultySwapChain final : public RenderSwapChain {
public:
    explicit FaultySwapChain(std::unique_ptr<RenderSwapChain> inner) : m_inner(std::move(inner)) {}

    bool present(uint32_t index, RenderCommandSemaphore** waits, uint32_t count) override {
        return m_inner->present(index, waits, count);
    }
    void wait() override { m_inner->wait(); }
    bool resize() override { return m_inner->resize(); }
    bool needsResize() const override { return m_inner->needsResize(); }
    void setVsyncEnabled(bool enabled) override { m_inner->setVsyncEnabled(enabled); }
    bool isVsyncEnabled() const override { return m_inner->isVsyncEnabled(); }
    uint32_t getWidth() const override { return m_inner->getWidth(); }
    uint32_t getHeight() const override { return m_inner->getHeight(); }
    RenderTexture* getTexture(uint32_t index) override { return m_inner->getTexture(index); }
    uint32_t getTextureCount() const override { return m_inner->getTextureCount(); }
    bool acquireTexture(RenderCommandSemaphore* signal, uint32_t* index) override {
        if (failAcquires > 0) {
            --failAcquires;
            log->add("swapChain", "acquireTexture", "lost");
            return false;
        }
        return m_inner->acquireTexture(signal, index);
    }
    RenderWindow getWindow() const override { return m_inner->getWindow(); }
    bool isEmpty() const override { return m_inner->isEmpty(); }
    uint32_t getRefreshRate() const override { return m_inner->getRefreshRate(); }
    bool isValid() const override { return m_inner->isValid(); }

    std::atomic<int> failAcquires{0};
    RecordingLog* log = nullptr;

private:
    std::unique_ptr<RenderSwapChain> m_inner;
};

std::atomic<uint64_t> fakeNow{0};
std::mutex sleepsMutex;
std::vector<uint64_t> sleeps;
// How late the fake pacing sleep wakes: when not 0, it moves the fake clock to its deadline plus
// this much.
std::atomic<uint64_t> sleepLateness{0};

class PresentQueueTest : public testing::Test {
protected:
    void SetUp() override {
        fakeNow = 1000;
        sleepLateness = 0;
        {
            std::lock_guard lock(sleepsMutex);
            sleeps.clear();
        }
        device = renderInterface.createDevice();
        ASSERT_NE(device, nullptr);
        commandQueue = device->createCommandQueue(RenderCommandListType::DIRECT);
        swapChain = std::make_unique<FaultySwapChain>(
            commandQueue->createSwapChain(RenderWindow{nullptr, 7}, 2, RenderFormat::B8G8R8A8_UNORM));
        swapChain->log = &renderInterface.log();
        worker = std::make_unique<RenderWorker>(device.get(), "Present Graphics", RenderCommandListType::DIRECT);
        library = std::make_unique<ShaderLibrary>(false, false);
        ASSERT_TRUE(library->setupCommonShaders(&renderInterface, device.get()));
        RenderMultisampling multisampling;
        ASSERT_TRUE(library->setupMultisamplingShaders(&renderInterface, device.get(), multisampling));
        shared.renderTargetManager.setMultisampling(multisampling);
        workloads.running = true;
    }

    void TearDown() override {
        presents.stop();
        workloads.stopRing();
        EXPECT_EQ(renderInterface.log().misuses(), Strings());
    }

    void start() {
        PresentQueue::Context context;
        context.device = device.get();
        context.swapChain = swapChain.get();
        context.worker = worker.get();
        context.workloadQueue = &workloads;
        context.sharedState = &shared;
        context.shaderLibrary = library.get();
        context.graphicsAPI = 1;
        context.clock = [] { return fakeNow.fetch_add(1000000) + 1000000; };
        context.sleepUntil = [](uint64_t deadline) {
            std::lock_guard lock(sleepsMutex);
            sleeps.push_back(deadline);
            if (sleepLateness != 0) {
                fakeNow = deadline + sleepLateness;
            }
        };
        presents.start(context);
    }

    // Fills the slot at the write cursor; queued before start when `direct`.
    void fill(uint64_t presentId, uint64_t workloadId, const VI& vi) {
        PresentEntry& entry = presents.entries[presents.writeCursor];
        entry = PresentEntry{};
        entry.vi = vi;
        entry.presentId = presentId;
        entry.workloadId = workloadId;
    }
    void queueBeforeStart(uint64_t presentId, uint64_t workloadId, const VI& vi) {
        fill(presentId, workloadId, vi);
        presents.writeCursor = (presents.writeCursor + 1) & 3;
    }
    void push(uint64_t presentId, uint64_t workloadId, const VI& vi) {
        fill(presentId, workloadId, vi);
        ASSERT_TRUE(presents.advanceWriteCursor());
    }

    void setCounters(FrameCounters counters) {
        std::lock_guard lock(shared.frameCounterMutex);
        shared.frameCounters[shared.frameCountersIndex] = counters;
        shared.frameCounterCondition.notify_all();
    }
    FrameCounters counters() {
        std::lock_guard lock(shared.frameCounterMutex);
        return shared.frameCounters[shared.frameCountersIndex];
    }
    void waitForPresentedCount(uint32_t count) {
        std::unique_lock lock(shared.frameCounterMutex);
        shared.frameCounterCondition.wait(lock, [&] {
            return shared.frameCounters[shared.frameCountersIndex].presentedCount >= count;
        });
    }

    size_t count(const std::string& operation, const std::string& object = {}) {
        const Strings operations = renderInterface.log().operations(object);
        return static_cast<size_t>(std::count(operations.begin(), operations.end(), operation));
    }
    size_t presented() {
        size_t n = 0;
        for (const std::string& text : renderInterface.log().texts()) {
            n += text.find(".present(") != std::string::npos && text.find("refused") == std::string::npos;
        }
        return n;
    }
    // Textures bound for drawing, in order.
    Strings shownTextures() {
        Strings textures;
        for (const std::string& text : renderInterface.log().texts()) {
            const size_t at = text.find("setTexture(");
            if (at != std::string::npos && text.find("SHADER_READ") != std::string::npos) {
                textures.push_back(text);
            }
        }
        return textures;
    }

    // A drawn colour image at ColorA, shown before, with a 320×240 target.
    RenderTarget& drawnColorA() {
        Framebuffer& framebuffer = shared.framebufferManager.get(ColorA, 2, 320, 240);
        framebuffer.presentTaken = true;
        shared.presentableFramebuffers = {ColorA};
        RenderTarget& target = shared.renderTargetManager.get({ColorA, 320, 2, 1}, true);
        target.setupColor(worker.get(), 320, 240);
        return target;
    }
    RenderTarget& addInterpolationTarget() {
        shared.interpolationTargets.push_back(
            std::make_unique<RenderTarget>(0, 1, shared.renderTargetManager.multisampling(), false));
        shared.interpolationTargets.back()->setupColor(worker.get(), 320, 240);
        return *shared.interpolationTargets.back();
    }

    RecordingRenderInterface renderInterface;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<RenderCommandQueue> commandQueue;
    std::unique_ptr<FaultySwapChain> swapChain;
    std::unique_ptr<RenderWorker> worker;
    std::unique_ptr<ShaderLibrary> library;
    QueueSharedState shared;
    WorkloadQueue workloads;
    PresentQueue presents;
};

TEST_F(PresentQueueTest, OlderOfTwoQueuedEntriesIsSkippedButPublished) {
    workloads.publishCompletedId(1);
    setCounters({0, 0, 3, false});
    queueBeforeStart(1, 1, VI{});
    queueBeforeStart(2, 2, VI{});
    start();
    presents.waitForPresentId(1);
    // Skipped: nothing drawn or presented, its workload's frames count as shown.
    EXPECT_EQ(presented(), 0u);
    EXPECT_EQ(counters().presentedCount, 3u);
    setCounters({0, 0, 2, false});
    workloads.publishCompletedId(2);
    presents.waitForPresentId(2);
    presents.waitForIdle();
    EXPECT_EQ(presented(), 1u);
    EXPECT_EQ(counters().presentedCount, 2u);
}

TEST_F(PresentQueueTest, InterpolatedFramesFollowTheRenderedCount) {
    RenderTarget& own = drawnColorA();
    RenderTarget& first = addInterpolationTarget();
    RenderTarget& second = addInterpolationTarget();
    setCounters({0, 0, 3, false});
    start();
    push(1, 0, visibleVI());
    // The id is out once frame 0 was drawn.
    presents.waitForPresentId(1);
    Strings textures = shownTextures();
    ASSERT_EQ(textures.size(), 1u);
    EXPECT_NE(textures[0].find("texture " + recordingLabel(own.getResolvedTexture()) + " "), std::string::npos);
    // Frame 0 leaves the count to the interpolated frames.
    EXPECT_EQ(counters().presentedCount, 0u);

    setCounters({0, 1, 3, false});
    waitForPresentedCount(1);
    setCounters({1, 2, 3, false});
    waitForPresentedCount(2);
    presents.waitForIdle();
    textures = shownTextures();
    ASSERT_EQ(textures.size(), 3u);
    EXPECT_NE(textures[1].find("texture " + recordingLabel(first.getResolvedTexture()) + " "), std::string::npos);
    EXPECT_NE(textures[2].find("texture " + recordingLabel(second.getResolvedTexture()) + " "), std::string::npos);
    EXPECT_EQ(presented(), 3u);
    EXPECT_EQ(counters().presentedCount, 2u);
}

TEST_F(PresentQueueTest, EarlyStopJumpsThePresentedCountToTheFrameCount) {
    drawnColorA();
    addInterpolationTarget();
    addInterpolationTarget();
    setCounters({0, 1, 3, false});
    start();
    push(1, 0, visibleVI());
    waitForPresentedCount(1);
    // The workload thread gave up after one interpolated frame.
    setCounters({1, 1, 3, true});
    waitForPresentedCount(3);
    presents.waitForIdle();
    EXPECT_EQ(presented(), 2u);
}

TEST_F(PresentQueueTest, FirstPresentDoesNotSleepAndBlankVIPresentsBlack) {
    {
        std::lock_guard lock(shared.mutex);
        shared.targetRate = 60;
    }
    shared.gameFrameRate = 30;
    start();
    push(1, 0, VI{});
    presents.waitForPresentId(1);
    presents.waitForIdle();
    {
        std::lock_guard lock(sleepsMutex);
        EXPECT_TRUE(sleeps.empty());
    }
    // Cleared, nothing drawn.
    EXPECT_EQ(presented(), 1u);
    EXPECT_EQ(count("drawInstanced"), 0u);
    EXPECT_GE(count("clearColor"), 1u);

    push(2, 0, VI{});
    presents.waitForPresentId(2);
    presents.waitForIdle();
    std::lock_guard lock(sleepsMutex);
    ASSERT_EQ(sleeps.size(), 1u);
    // One target interval after the first present (the fake clock moves 1 ms per reading).
    EXPECT_EQ(sleeps[0], presents.lastPresentTime - 1000000 + 1000000000ull / 60);
}

TEST_F(PresentQueueTest, LateWakeUpsAreMadeUpUnlessARefreshWasMissed) {
    constexpr uint64_t Period = 1000000000ull / 60;
    constexpr uint64_t Ms = 1000000;
    struct Row {
        uint64_t lateness;  // how late each pacing sleep wakes
        uint64_t step;      // from one deadline to the next
    } const rows[] = {
        // Late by less than half a display period: the presents stay on the grid of periods, the
        // next one coming that much sooner.
        {3 * Ms, Period},
        {Period / 2 - 2 * Ms, Period},
        // Later than that stands for a missed refresh: the grid starts again from the present,
        // one period after it (the fake clock moves 1 ms to the present's own reading).
        {10 * Ms, Period + 10 * Ms + 1 * Ms},
    };
    {
        std::lock_guard lock(shared.mutex);
        shared.targetRate = 60;
    }
    shared.gameFrameRate = 30;
    start();
    uint64_t presentId = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.lateness);
        sleepLateness = row.lateness;
        {
            std::lock_guard lock(sleepsMutex);
            sleeps.clear();
        }
        for (int i = 0; i < 5; ++i) {
            push(++presentId, 0, VI{});
            presents.waitForPresentId(presentId);
            presents.waitForIdle();
        }
        std::lock_guard lock(sleepsMutex);
        ASSERT_GE(sleeps.size(), 4u);
        for (size_t i = 1; i < sleeps.size(); ++i) {
            EXPECT_EQ(sleeps[i] - sleeps[i - 1], row.step) << i;
        }
        // The workload thread learns when the display is due to show its next frame.
        std::lock_guard counters(shared.frameCounterMutex);
        EXPECT_EQ(shared.nextPresentDue, presents.pacer.deadline(60, 30));
        EXPECT_NE(shared.nextPresentDue, 0u);
    }

    // A game at the display's rate is not paced, and the workload thread learns that too.
    shared.gameFrameRate = 60;
    push(++presentId, 0, VI{});
    presents.waitForPresentId(presentId);
    presents.waitForIdle();
    std::lock_guard counters(shared.frameCounterMutex);
    EXPECT_EQ(shared.nextPresentDue, 0u);
}

TEST(PresentPacer, DeadlinesKeepToTheGridOfDisplayPeriods) {
    constexpr uint64_t P = 1000000000ull / 60;
    constexpr uint64_t T0 = 5000;
    struct Step {
        uint32_t targetRate;
        uint32_t gameRate;
        uint64_t deadline;   // what the pacer asks for
        uint64_t presentAt;  // when the present is made
    } const steps[] = {
        {60, 30, 0, T0},                         // the first present is not paced
        {60, 30, T0 + P, T0 + P + 2000000},      // 2 ms late
        {60, 30, T0 + 2 * P, T0 + 2 * P},        // the lateness is made up
        {60, 30, T0 + 3 * P, T0 + 3 * P + P / 2},  // half a period late still keeps the grid
        {60, 30, T0 + 4 * P, T0 + 4 * P + P / 2 + 1},  // a missed refresh: the grid restarts
        {60, 30, T0 + 5 * P + P / 2 + 1, T0 + 5 * P + P / 2 + 1},
        {60, 60, 0, T0 + 7 * P},                 // a game at the display's rate is not paced
        {60, 30, T0 + 8 * P, T0 + 8 * P},        // and the grid goes on from its last present
        {0, 30, 0, T0 + 9 * P},                  // no target rate: no pacing
        {50, 25, T0 + 9 * P + 20000000, T0 + 9 * P + 20000000},
    };
    PresentPacer pacer;
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(index++);
        const uint64_t deadline = pacer.deadline(step.targetRate, step.gameRate);
        EXPECT_EQ(deadline, step.deadline);
        pacer.presented(step.presentAt, deadline);
    }
}

TEST(PresentPacer, AMinuteOfLateWakeUpsStillMakesSixtyPresentsASecond) {
    // Wake-ups late by up to 3 ms, as a loaded machine gives them: paced from the grid, 3600
    // presents take 3599 periods and never more, where pacing from each actual present lost
    // every late wake-up for good.
    constexpr uint64_t P = 1000000000ull / 60;
    std::mt19937 random(121);
    std::uniform_int_distribution<uint64_t> late(0, 3000000);
    PresentPacer pacer;
    uint64_t first = 0;
    uint64_t last = 0;
    for (int i = 0; i < 3600; ++i) {
        const uint64_t deadline = pacer.deadline(60, 30);
        const uint64_t now = (deadline == 0 ? 1000 : deadline) + late(random);
        if (i == 0) {
            first = now;
        }
        last = deadline;
        pacer.presented(now, deadline);
    }
    EXPECT_EQ(last - first, 3599 * P);
}

TEST_F(PresentQueueTest, FailedAcquireResizesBeforeTheNextEntry) {
    start();
    swapChain->failAcquires = 1;
    push(1, 0, VI{});
    presents.waitForPresentId(1);
    presents.waitForIdle();
    EXPECT_EQ(presented(), 0u);
    const size_t resizesBefore = count("resize");
    push(2, 0, VI{});
    presents.waitForPresentId(2);
    presents.waitForIdle();
    EXPECT_EQ(count("resize"), resizesBefore + 1);
    EXPECT_EQ(presented(), 1u);
}

TEST_F(PresentQueueTest, StopTakesOneMoreTextureAndWaitsOnIt) {
    start();
    push(1, 0, VI{});
    presents.waitForPresentId(1);
    presents.waitForIdle();
    const size_t acquires = count("acquireTexture");
    presents.stop();
    EXPECT_EQ(count("acquireTexture"), acquires + 1);
    // The last submission waited on the acquire's semaphore.
    const Strings texts = renderInterface.log().texts();
    auto last = std::find_if(texts.rbegin(), texts.rend(),
                             [](const std::string& text) { return text.find("executeCommandLists") != std::string::npos; });
    ASSERT_NE(last, texts.rend());
    EXPECT_NE(last->find(recordingLabel(presents.acquireSemaphore.get())), std::string::npos) << *last;
}

TEST_F(PresentQueueTest, MinimisedWindowSkipsWithoutPresenting) {
    start();
    push(1, 0, VI{});
    presents.waitForPresentId(1);
    presents.waitForIdle();
    dynamic_cast<RecordingDevice&>(*device).setWindowSize(0, 0);
    setCounters({0, 0, 2, false});
    push(2, 0, VI{});
    presents.waitForPresentId(2);
    presents.waitForIdle();
    EXPECT_EQ(presented(), 1u);
    EXPECT_EQ(counters().presentedCount, 2u);
    // Restored: the swap chain is resized before the next present.
    dynamic_cast<RecordingDevice&>(*device).setWindowSize(640, 480);
    push(3, 0, VI{});
    presents.waitForPresentId(3);
    presents.waitForIdle();
    EXPECT_EQ(presented(), 2u);
    std::lock_guard lock(shared.mutex);
    EXPECT_EQ(shared.swapChainWidth, 640u);
    EXPECT_EQ(shared.swapChainHeight, 480u);
}

TEST(PresentWait, UsedWhenTheDeviceCanSaveNvidiaOnVulkanOverTwoMonitors) {
    struct Row {
        bool presentWait;
        int api;
        uint32_t vendor;
        uint32_t displays;
        bool uses;
    } const rows[] = {
        {true, 1, 0x10DE, 2, false}, {true, 0, 0x10DE, 2, true}, {true, 1, 0x10DE, 1, true},
        {true, 1, 0x1002, 3, true},  {false, 1, 0x1002, 1, false}, {false, 0, 0x10DE, 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.api << " " << row.vendor << " " << row.displays);
        RenderDeviceCapabilities capabilities;
        capabilities.presentWait = row.presentWait;
        RenderDeviceDescription description;
        description.vendorId = row.vendor;
        EXPECT_EQ(PresentQueue::usesPresentWait(capabilities, description, row.api, row.displays), row.uses);
    }
}

} // namespace
} // namespace Vesmer

/*
 * Tests the state shared between the threads that publish configuration and the workload thread
 * that applies it. Fake textures and views add to a ReleaseLog when they are destroyed, so target
 * ownership can be checked without a GPU. One group of tests fills a state with targets and then
 * destroys or resets it; the other publishes configurations and takes them up through the hand-off
 * and reset-request calls. Wherever both locks are needed, state.mutex is taken before
 * renderTargetMutex.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "app/queue_shared_state.h"
#include "rhi/render_interface.h"

namespace config_queue_shared_state_test {

using Vesmer::QueueSharedState;
using Vesmer::RenderTarget;
using Vesmer::RenderTargetKey;
using Vesmer::UserConfiguration;

// Counts how often the GPU objects of each target die, keyed by the target's address.
struct ReleaseLog {
    // An address gets an entry at its first destruction, because operator[] creates a zero before
    // the increment. An empty map therefore means that no texture has died yet.
    std::map<uint32_t, int> textures;
    std::map<uint32_t, int> views;
};

class CountingView : public Vesmer::RenderTextureView {
public:
    // The log is held by reference and written in the destructor, so it has to outlive the view.
    // The tests declare the log before the state for this reason.
    CountingView(ReleaseLog& log, uint32_t owner) : m_log(log), m_owner(owner) {}
    ~CountingView() override { ++m_log.views[m_owner]; }
    bool isValid() const override { return true; }

private:
    ReleaseLog& m_log;
    uint32_t m_owner;
};

class CountingTexture : public Vesmer::RenderTexture {
public:
    CountingTexture(ReleaseLog& log, uint32_t owner)
        : RenderTexture(Vesmer::RenderTextureDesc()), m_log(log), m_owner(owner) {}
    ~CountingTexture() override { ++m_log.textures[m_owner]; }
    // The view is given the texture's owner address, so both deaths are logged under the same
    // target. The descriptor plays no part.
    std::unique_ptr<Vesmer::RenderTextureView> createTextureView(const Vesmer::RenderTextureViewDesc&) override {
        return std::make_unique<CountingView>(m_log, m_owner);
    }
    void setName(const std::string&) override {}
    bool isValid() const override { return true; }

private:
    ReleaseLog& m_log;
    uint32_t m_owner;
};

// Gives a target the textures a sized colour target has.
void giveTextures(RenderTarget& target, ReleaseLog& log) {
    // The main texture and the dummy share one address, which is why a released target counts two
    // textures but one view.
    target.texture = std::make_unique<CountingTexture>(log, target.address);
    target.textureView = target.texture->createTextureView({});
    target.dummyTexture = std::make_unique<CountingTexture>(log, target.address);
}

std::unique_ptr<RenderTarget> interpolationTarget(uint32_t address, ReleaseLog& log) {
    auto target = std::make_unique<RenderTarget>(address, RenderTarget::UsageColor, Vesmer::RenderMultisampling(), false);
    giveTextures(*target, log);
    return target;
}

// The targets of a frame in flight: two owned targets, three interpolation
// targets, and an override that draws the presented image straight into the
// first interpolation target.
void fillTargets(QueueSharedState& state, ReleaseLog& log) {
    for (uint32_t address : {0x100000u, 0x200000u}) {
        giveTextures(state.renderTargetManager.get({address, 320, 2, 1}), log);
    }
    for (uint32_t address : {0x300000u, 0x400000u, 0x500000u}) {
        state.interpolationTargets.push_back(interpolationTarget(address, log));
    }
    // The override gets a raw pointer while the vector keeps ownership, so target 0x300000 is
    // reachable from two places and must still be freed once. It has to follow the loop that
    // creates that target.
    state.renderTargetManager.setOverride({0x100000, 320, 2, 1}, state.interpolationTargets[0].get());
}

void expectEachReleasedOnce(const ReleaseLog& log) {
    for (uint32_t address : {0x100000u, 0x200000u, 0x300000u, 0x400000u, 0x500000u}) {
        SCOPED_TRACE(address);
        // Stops the helper when the address is missing, since at() below would throw for an
        // unknown key.
        ASSERT_EQ(log.textures.count(address), 1u);
        EXPECT_EQ(log.textures.at(address), 2);  // main texture and dummy
        EXPECT_EQ(log.views.at(address), 1);
    }
}

TEST(QueueSharedStateTest, StartsAskingForAFirstApplicationAndReset) {
    QueueSharedState state;
    EXPECT_TRUE(state.userConfigChanged);
    EXPECT_TRUE(state.resetRenderTargets);
    EXPECT_FALSE(state.userConfigApplied);
    EXPECT_FALSE(state.swapChainSizeChanged);
    EXPECT_EQ(state.resolutionScale.x, 1.0f);
    EXPECT_EQ(state.resolutionScale.y, 1.0f);
    EXPECT_EQ(state.gameFrameRate.load(), 0u);
    EXPECT_EQ(state.frameCountersIndex, 0u);
    EXPECT_EQ(state.frameCounters[1].renderedCount, 0u);
    EXPECT_TRUE(state.emulatorConfig.ditherNoise);
    EXPECT_FALSE(state.emulatorConfig.ditherNoiseNegative);
    EXPECT_EQ(state.enhancementConfig.presentationMode,
              Vesmer::EnhancementConfiguration::PresentationMode::SkipBuffering);
    EXPECT_FALSE(state.enhancementConfig.f3dexForceBranch);
    EXPECT_FALSE(state.enhancementConfig.texturesScaleLOD);

    // The first workload resets the (empty) targets and applies the configuration.
    {
        // The request is taken under state.mutex alone, while the reset runs with both mutexes
        // held. The scope releases them before the hand-off below.
        std::lock_guard lock(state.mutex);
        EXPECT_TRUE(state.takeRenderTargetResetRequest());
        std::lock_guard targets(state.renderTargetMutex);
        state.resetRenderTargetsLocked();
        EXPECT_FALSE(state.resetRenderTargets);
    }
    // True because a new state already has a configuration pending. The call also swaps the two
    // flags: applied goes up and changed goes down.
    EXPECT_TRUE(state.finishUserConfigurationHandOff());
    EXPECT_TRUE(state.userConfigApplied);
    EXPECT_FALSE(state.userConfigChanged);
}

TEST(QueueSharedStateTest, DestructionReleasesEveryTargetExactlyOnce) {
    ReleaseLog log;
    {
        QueueSharedState state;
        fillTargets(state, log);
        // Filling must not destroy anything itself, or the counts after the scope would not
        // measure the state's destructor.
        EXPECT_TRUE(log.textures.empty());
    }
    expectEachReleasedOnce(log);
}

TEST(QueueSharedStateTest, ResetReleasesEveryTargetOnceAndDestructionNothingMore) {
    ReleaseLog log;
    {
        QueueSharedState state;
        fillTargets(state, log);
        // Adds a framebuffer so that the zero count after the reset shows it was dropped, not that
        // none ever existed.
        state.framebufferManager.get(0x100000, 2, 320, 240);
        // The workload that set the override removes it before the next one resets.
        state.renderTargetManager.removeOverride({0x100000, 320, 2, 1});
        {
            std::lock_guard lock(state.mutex);
            std::lock_guard targets(state.renderTargetMutex);
            state.resetRenderTargetsLocked();
        }
        expectEachReleasedOnce(log);
        EXPECT_TRUE(state.interpolationTargets.empty());
        EXPECT_EQ(state.renderTargetManager.targetCount(), 0u);
        EXPECT_EQ(state.framebufferManager.framebufferCount(), 0u);
    }
    // The state is gone by now. Counts still at two textures and one view show that its destructor
    // found nothing left to free.
    expectEachReleasedOnce(log);
}

TEST(QueueSharedStateTest, RepeatedPublicationsAreAppliedOnce) {
    QueueSharedState state;
    ASSERT_TRUE(state.finishUserConfigurationHandOff());  // the set-up configuration

    UserConfiguration config;
    config.refreshRateTarget = 90;
    // Two publications arrive before one hand-off. The second replaces the first, so 120 is kept,
    // and the first hand-off returns true while the next returns false.
    state.publishUserConfiguration(config, true);
    config.refreshRateTarget = 120;
    state.publishUserConfiguration(config, true);
    EXPECT_FALSE(state.userConfigApplied);

    EXPECT_TRUE(state.finishUserConfigurationHandOff());
    EXPECT_FALSE(state.finishUserConfigurationHandOff());
    EXPECT_TRUE(state.userConfigApplied);
    EXPECT_EQ(state.userConfig.refreshRateTarget, 120);
}

TEST(QueueSharedStateTest, ResetRequestsCombineUntilTheWorkloadThreadActs) {
    struct Row {
        const char* what;
        bool pendingBefore;  // a reset asked for and not yet done
        bool sizeChanged;
        bool publishReset;
        bool resetExpected;
    };
    const Row rows[] = {
        {"editor change without reset", false, false, false, false},
        {"user change with reset", false, false, true, true},
        {"editor without reset after a pending reset", true, false, false, true},
        {"swap chain resized", false, true, false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        QueueSharedState state;
        {
            std::lock_guard lock(state.mutex);
            // A new state starts with a reset pending. Without draining it here, the row that
            // expects no reset would get one.
            state.takeRenderTargetResetRequest();
            std::lock_guard targets(state.renderTargetMutex);
            state.resetRenderTargetsLocked();
        }
        state.finishUserConfigurationHandOff();
        // Leaves a reset request open. The later publication passes false and must not cancel it.
        if (r.pendingBefore) {
            state.publishUserConfiguration(UserConfiguration(), true);
        }
        if (r.sizeChanged) {
            std::lock_guard lock(state.mutex);
            state.swapChainSizeChanged = true;
        }
        state.publishUserConfiguration(UserConfiguration(), r.publishReset);

        std::lock_guard lock(state.mutex);
        // A resize alone is enough for a true result, as the last row shows. Its flag is down
        // again afterwards, so one resize asks for one reset.
        EXPECT_EQ(state.takeRenderTargetResetRequest(), r.resetExpected);
        EXPECT_FALSE(state.swapChainSizeChanged);
        EXPECT_TRUE(state.userConfigChanged);
    }
}

TEST(QueueSharedStateTest, PublishedRecordsReachTheWorkloadThreadWhole) {
    QueueSharedState state;
    UserConfiguration first;
    // The default pair is 1 and 60, which breaks the tenfold rule the thread checks. Publishing 1
    // and 10 first makes the rule hold before the thread starts.
    first.refreshRateTarget = first.downsampleMultiplier * 10;
    state.publishUserConfiguration(first, false);
    std::thread workload([&state] {
        // Each observation is one whole record: its two fields were published together.
        for (int i = 0; i < 2000; ++i) {
            std::lock_guard lock(state.mutex);
            EXPECT_EQ(state.userConfig.refreshRateTarget, state.userConfig.downsampleMultiplier * 10);
            EXPECT_EQ(state.enhancementConfig.f3dexForceBranch, state.enhancementConfig.texturesScaleLOD);
        }
    });
    for (int i = 1; i <= 2000; ++i) {
        UserConfiguration config;
        // Runs through 1 to 32: i = 31 gives 32 and a rate of 320, i = 32 gives 1 and 10. Mixing
        // fields of two neighbouring records would break the tenfold rule.
        config.downsampleMultiplier = i % 32 + 1;
        config.refreshRateTarget = config.downsampleMultiplier * 10;
        state.publishUserConfiguration(config, false);
        Vesmer::EnhancementConfiguration enhancement;
        enhancement.f3dexForceBranch = enhancement.texturesScaleLOD = (i % 2) == 0;
        state.publishEnhancementConfiguration(enhancement);
    }
    // The thread uses the state by reference, so it must end before the state is destroyed.
    // Destroying a joinable std::thread would also terminate the program.
    workload.join();
}

} // namespace

// The workload queue: its display-frame schedule and frame parameters as tables, the ring's
// cursors, and the workload thread and workload processing on the recording render interface
// with a fake present side.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "workload/present_queue.h"
#include "workload/queue_shared_state.h"
#include "workload/workload_queue.h"
#include "workload/frame_matcher.h"
#include "framebuffer/framebuffer_manager.h"
#include "workload/framebuffer_renderer.h"
#include "framebuffer/render_framebuffer_manager.h"
#include "common/render_worker.h"
#include "shaders/shader_library.h"
#include "support/recording_render_interface.h"

namespace Vesmer {
namespace workload_queue_test {

using namespace std::chrono_literals;

// With a game at 20 and a display at 60, each drawn frame covers 20/60 of the way between two
// workloads.
constexpr float Third = 1.0f / 3.0f;

// --- Display-frame schedule ---

struct ScheduleRow {
    // Zero means that no estimate of the game's rate exists, in which case nothing is divided and
    // a frame duration of 1/30 is expected.
    uint32_t gameRate;
    // Zero keeps the game's own rate. A target at or below the game rate also leaves one frame per
    // workload.
    uint32_t targetRate;
    // Decides whether frame 0 needs an interpolation target: at one sample it stays out of one, at
    // four samples all interpolated frames go into targets.
    uint32_t sampleCount;
    bool canInterpolate;
    uint32_t frames;
    std::vector<std::pair<float, float>> weights;  // (start, end) per frame
    std::vector<bool> intoTarget;                  // per frame
    // Equals the number of true entries in intoTarget, because frames drawn into targets need one
    // each.
    uint32_t targetsNeeded;
    // In seconds. It follows the target rate only while interpolating; otherwise it is the game's
    // own frame, so 60 against a target of 30 still gives 1/60.
    double frameDuration;
};

// Runs each row of rates through plan() and then draws the planned frames with nextWeights(). At
// 20 against 60 the plan has 60 / 20 = 3 frames and the weights run 0 to 20/60, 20/60 to 40/60 and
// 40/60 to 1.
TEST(DisplayFrameSchedule, FramesWeightsAndTargetsPerRates) {
    const ScheduleRow rows[] = {
        {20, 60, 1, true, 3, {{0, Third}, {Third, 2 * Third}, {2 * Third, 1}}, {false, true, true}, 2, 1.0 / 60},
        {20, 60, 4, true, 3, {{0, Third}, {Third, 2 * Third}, {2 * Third, 1}}, {true, true, true}, 3, 1.0 / 60},
        {30, 60, 1, true, 2, {{0, 0.5f}, {0.5f, 1}}, {false, true}, 1, 1.0 / 60},
        {20, 0, 1, true, 1, {{0, 1}}, {false}, 0, 1.0 / 20},     // "Original": the game's own rate
        {0, 0, 4, true, 1, {{0, 1}}, {false}, 0, 1.0 / 30},      // no estimate either
        {0, 60, 4, true, 1, {{0, 1}}, {false}, 0, 1.0 / 30},     // no game rate: nothing to divide
        {60, 60, 4, true, 1, {{0, 1}}, {false}, 0, 1.0 / 60},    // T <= G
        {60, 30, 1, true, 1, {{0, 1}}, {false}, 0, 1.0 / 60},
        {20, 60, 4, false, 1, {{0, 1}}, {false}, 0, 1.0 / 20},   // nothing presentable early
    };
    for (const ScheduleRow& row : rows) {
        SCOPED_TRACE(testing::Message() << "G " << row.gameRate << " T " << row.targetRate << " samples "
                                        << row.sampleCount << " interpolable " << row.canInterpolate);
        // One schedule serves both workloads of a row, so tick counts left over from the first
        // would show up as shifted weights in the second.
        DisplayFrameSchedule schedule;
        // Two workloads in a row: the second starts again at weight 0.
        for (int workload = 0; workload < 2; ++workload) {
            const DisplayFrameSchedule::Plan plan =
                schedule.plan(row.gameRate, row.targetRate, row.canInterpolate);
            // This has to end the test on a mismatch, because the loop below indexes the row's
            // weights and intoTarget by plan.frames and a larger plan would read past them.
            ASSERT_EQ(plan.frames, row.frames);
            EXPECT_DOUBLE_EQ(plan.frameDuration, row.frameDuration);
            EXPECT_EQ(DisplayFrameSchedule::targetsNeeded(plan, row.sampleCount), row.targetsNeeded);
            for (uint32_t i = 0; i < plan.frames; ++i) {
                // Every call moves the schedule on by one frame, so it is called exactly once per
                // planned frame, and in order.
                const DisplayFrameSchedule::Weights weights = schedule.nextWeights(plan, false, 0.0f);
                EXPECT_NEAR(weights.start, row.weights[i].first, 1e-6) << "frame " << i;
                EXPECT_NEAR(weights.end, row.weights[i].second, 1e-6) << "frame " << i;
                EXPECT_EQ(DisplayFrameSchedule::usesInterpolationTarget(i, plan.interpolating, row.sampleCount),
                          row.intoTarget[i])
                    << "frame " << i;
            }
        }
    }
}

// The schedule counts in ticks: a workload adds the target rate to displayTicks and a drawn frame
// adds the game rate to gameTicks, so the frames due are (displayTicks - gameTicks) / gameRate.
// Ticks counted at one pair of rates mean nothing at another, which is why a change has to start
// both counts again.
TEST(DisplayFrameSchedule, RateChangeResetsBothTickCounts) {
    DisplayFrameSchedule schedule;
    DisplayFrameSchedule::Plan plan = schedule.plan(20, 60, true);
    schedule.nextWeights(plan, false, 0.0f);  // one of three frames drawn, two left hanging
    EXPECT_EQ(schedule.gameTicks, 20);
    plan = schedule.plan(30, 60, true);
    // Without the reset the old ticks would give (120 - 20) / 30 = 3 frames from weight 0.
    EXPECT_EQ(schedule.displayTicks, 60);
    // Planning moves only displayTicks; gameTicks stays at zero until a frame's weights are taken.
    EXPECT_EQ(schedule.gameTicks, 0);
    EXPECT_EQ(plan.frames, 2u);
    plan = schedule.plan(30, 144, true);
    EXPECT_EQ(schedule.displayTicks, 144);
    // 144 / 30 is 4.8, and only whole frames are planned, so four.
    EXPECT_EQ(plan.frames, 4u);
    // A workload that cannot be interpolated resets the counts too.
    schedule.plan(30, 144, false);
    // A plan without interpolation also adds no ticks of its own, so both counts stay at zero
    // until the next interpolated workload.
    EXPECT_EQ(schedule.displayTicks, 0);
    EXPECT_EQ(schedule.gameTicks, 0);
}

// Two drawn frames leave gameTicks at 40 of 60. Passing the abandoned frame adds the missing 20,
// so the next plan computes (120 - 60) / 20 = 3 frames; without it, (120 - 40) / 20 would give 4
// and the first would start at a stale weight.
TEST(DisplayFrameSchedule, CutFramesMoveGameTimePastThem) {
    DisplayFrameSchedule schedule;
    DisplayFrameSchedule::Plan plan = schedule.plan(20, 60, true);
    schedule.nextWeights(plan, false, 0.0f);
    schedule.nextWeights(plan, false, 0.0f);
    schedule.passFrames(1);  // the third frame abandoned for a newer workload
    EXPECT_EQ(schedule.gameTicks, schedule.displayTicks);
    plan = schedule.plan(20, 60, true);
    EXPECT_EQ(plan.frames, 3u);
    EXPECT_FLOAT_EQ(schedule.nextWeights(plan, false, 0.0f).start, 0.0f);
}

// The flag asks the next plan to leave out one frame. At 20 against 60 the plan falls from 3
// frames to 2, and the frame left out is the first, so drawing starts at weight 1/3 and the
// workload still ends at weight 1.
TEST(DisplayFrameSchedule, DropOneFrameCatchesUpOnce) {
    DisplayFrameSchedule schedule;
    schedule.dropOneFrame = true;
    DisplayFrameSchedule::Plan plan = schedule.plan(20, 60, true);
    EXPECT_EQ(plan.frames, 2u);
    // The request is used up by the plan that honoured it; otherwise each later workload would
    // lose a frame too.
    EXPECT_FALSE(schedule.dropOneFrame);
    const DisplayFrameSchedule::Weights first = schedule.nextWeights(plan, false, 0.0f);
    EXPECT_NEAR(first.start, Third, 1e-6);
    EXPECT_NEAR(first.end, 2 * Third, 1e-6);
    // A single frame is never dropped.
    schedule.dropOneFrame = true;
    // 40 / 30 gives a single whole frame. The flag survives such a plan, so the catch-up is put
    // off to a later workload and not lost.
    plan = schedule.plan(30, 40, true);
    EXPECT_EQ(plan.frames, 1u);
    EXPECT_TRUE(schedule.dropOneFrame);
}

TEST(DisplayFrameSchedule, PausedWorkloadShowsTheDebuggerWeight) {
    DisplayFrameSchedule schedule;
    const DisplayFrameSchedule::Plan plan = schedule.plan(20, 60, false);
    const DisplayFrameSchedule::Weights weights = schedule.nextWeights(plan, true, 0.25f);
    EXPECT_FLOAT_EQ(weights.start, 0.75f);
    EXPECT_FLOAT_EQ(weights.end, 0.25f);
}

// A frame after the first is skipped when the time since the start exceeds i times the budget, or
// when that time plus the mean frame exceeds what remains. Equality still draws: 32000 for frame 2
// is exactly 2 * 16000. In the overrun row 30000 + 18001 = 48001 is one more than 48000.
TEST(DisplayFrameSchedule, SkipRuleOnGivenTimes) {
    struct Row {
        uint32_t i;
        // The budget and the remaining time are signed because they go negative once the frames
        // begin late; then even zero elapsed time exceeds frame 1's share.
        int64_t gameFrame, since, budget, mean, remaining;
        bool skip;
    } const rows[] = {
        {0, 50000, 90000, 10000, 5000, 40000, false},  // the first frame is always drawn
        {1, 0, 90000, 10000, 5000, 40000, false},      // no game rate: no budget
        {1, 50000, 9000, 16000, 5000, 48000, false},   // within budget and time left
        {1, 50000, 16001, 16000, 5000, 48000, true},   // behind frame 1's share
        {2, 50000, 32000, 16000, 5000, 48000, false},
        {2, 50000, 30000, 16000, 18001, 48000, true},  // the mean frame would overrun the game frame
        {1, 50000, 0, -1000, 0, -3000, true},          // already late when the frames began
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "i " << row.i << " since " << row.since);
        EXPECT_EQ(DisplayFrameSchedule::shouldSkip(row.i, row.gameFrame, row.since, row.budget, row.mean,
                                                   row.remaining),
                  row.skip);
    }
}

// --- Frame parameters ---

TEST(FrameParameters, AspectScaleAndRateFromTheConfiguration) {
    using Config = UserConfiguration;
    // One line pairs a set of settings with the window and display they meet, and ends with the
    // expected results. Settings a row does not exercise keep filler values that must not leak
    // into the result.
    struct Row {
        const char* name;
        Config::AspectRatio aspect;
        Config::Resolution resolution;
        // Takes effect only with the Manual resolution: the other rows carry 2 here and still
        // expect their own scale. A manual value of 0 is raised to 1.
        double multiplier;
        Config::RefreshRate refresh;
        // Takes effect only with the Manual refresh rate; the display rate row holds 144 here and
        // still expects the display's 75.
        int rateTarget;
        // The window size and the display's rate. Zeros stand for a window or rate not known yet:
        // the aspect ratio then falls back to 4:3, the integer scale to 1, and a manual rate is
        // used without a cap.
        uint32_t width, height, displayRate;
        // Expand never goes below 4:3, so an 800 by 800 window gives 4/3 and not 1. The integer
        // scale is the window height over 240 rounded up: 960 gives 4 and 961 already gives 5.
        float aspectRatio, scaleY;
        // A manual rate is capped at the display's rate, so 144 on a 60 Hz display gives 60. Zero
        // means the game's own rate and is what DisplayFrameSchedule takes as no interpolation.
        uint32_t targetRate;
    } const rows[] = {
        {"expand", Config::AspectRatio::Expand, Config::Resolution::Original, 2, Config::RefreshRate::Original, 60,
         1920, 1080, 60, 16.0f / 9.0f, 1, 0},
        {"expand narrow window", Config::AspectRatio::Expand, Config::Resolution::Original, 2,
         Config::RefreshRate::Original, 60, 800, 800, 60, 4.0f / 3.0f, 1, 0},
        {"expand no window", Config::AspectRatio::Expand, Config::Resolution::Original, 2,
         Config::RefreshRate::Original, 60, 0, 0, 60, 4.0f / 3.0f, 1, 0},
        {"manual aspect", Config::AspectRatio::Manual, Config::Resolution::Original, 2, Config::RefreshRate::Original,
         60, 640, 480, 60, 2.0f, 1, 0},
        {"integer 960", Config::AspectRatio::Original, Config::Resolution::WindowIntegerScale, 2,
         Config::RefreshRate::Original, 60, 1280, 960, 60, 4.0f / 3.0f, 4, 0},
        {"integer 961", Config::AspectRatio::Original, Config::Resolution::WindowIntegerScale, 2,
         Config::RefreshRate::Original, 60, 1280, 961, 60, 4.0f / 3.0f, 5, 0},
        {"integer 0", Config::AspectRatio::Original, Config::Resolution::WindowIntegerScale, 2,
         Config::RefreshRate::Original, 60, 1280, 0, 60, 4.0f / 3.0f, 1, 0},
        {"manual 3", Config::AspectRatio::Original, Config::Resolution::Manual, 3, Config::RefreshRate::Original, 60,
         640, 480, 60, 4.0f / 3.0f, 3, 0},
        {"manual 0", Config::AspectRatio::Original, Config::Resolution::Manual, 0, Config::RefreshRate::Original, 60,
         640, 480, 60, 4.0f / 3.0f, 1, 0},
        {"144 Hz on 60", Config::AspectRatio::Original, Config::Resolution::Original, 2, Config::RefreshRate::Manual,
         144, 640, 480, 60, 4.0f / 3.0f, 1, 60},
        {"144 Hz unknown display", Config::AspectRatio::Original, Config::Resolution::Original, 2,
         Config::RefreshRate::Manual, 144, 640, 480, 0, 4.0f / 3.0f, 1, 144},
        {"display rate", Config::AspectRatio::Original, Config::Resolution::Original, 2, Config::RefreshRate::Display,
         144, 640, 480, 75, 4.0f / 3.0f, 1, 75},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UserConfiguration user;
        user.aspectRatio = row.aspect;
        // Set for all rows, but only the manual aspect row may show it.
        user.aspectTarget = 2.0;
        user.resolution = row.resolution;
        user.resolutionMultiplier = row.multiplier;
        user.refreshRate = row.refresh;
        user.refreshRateTarget = row.rateTarget;
        const FrameParameters parameters =
            computeFrameParameters(user, {}, {}, row.width, row.height, row.displayRate);
        EXPECT_FLOAT_EQ(parameters.aspectRatio, row.aspectRatio);
        // The factor is the aspect ratio relative to 4:3, hence the 0.75. For 16:9 it is 4/3, and
        // the horizontal scale is the vertical one widened by the same factor.
        EXPECT_FLOAT_EQ(parameters.aspectFactor, row.aspectRatio * 0.75f);
        EXPECT_FLOAT_EQ(parameters.resolutionScaleY, row.scaleY);
        EXPECT_FLOAT_EQ(parameters.resolutionScaleX, row.scaleY * row.aspectRatio * 0.75f);
        EXPECT_EQ(parameters.targetRate, row.targetRate);
    }
}

// The expansion tells how far the extended aspect ratio lies between 4:3 and the main aspect
// ratio, held within 0 and 1. Here (14/9 - 12/9) / (16/9 - 12/9) = 0.5, while a target of 3 would
// give 3.75 and is cut to 1.
TEST(FrameParameters, ExtendedAspectExpansion) {
    UserConfiguration user;
    user.aspectRatio = UserConfiguration::AspectRatio::Expand;
    user.extAspectRatio = UserConfiguration::AspectRatio::Manual;
    user.extAspectTarget = 14.0 / 9.0;  // halfway between 4/3 and 16/9
    EXPECT_NEAR(computeFrameParameters(user, {}, {}, 1920, 1080, 60).extAspectExpansion, 0.5f, 1e-5);
    user.extAspectTarget = 3.0;
    EXPECT_FLOAT_EQ(computeFrameParameters(user, {}, {}, 1920, 1080, 60).extAspectExpansion, 1.0f);
    user.extAspectTarget = 1.0;  // narrower than the console: nothing to expand
    EXPECT_FLOAT_EQ(computeFrameParameters(user, {}, {}, 1920, 1080, 60).extAspectExpansion, 0.0f);
    user.extAspectRatio = UserConfiguration::AspectRatio::Expand;
    // Without a window the main aspect ratio is itself 4:3, so the distance to divide by is zero;
    // Expand has to give a full 1 here and not the result of that division.
    EXPECT_FLOAT_EQ(computeFrameParameters(user, {}, {}, 0, 0, 60).extAspectExpansion, 1.0f);
}

// --- The ring's cursors ---

TEST(QueueRing, ProducerBlocksOnTheReleasedSlotUntilARelease) {
    // No thread is started here. The test moves the cursors by hand: the ring has four slots,
    // writing starts at slot 0 and slot 3 counts as the released one.
    WorkloadQueue queue;
    // With the flag set a full ring makes the producer wait; without it advanceWriteCursor() gives
    // up at once and returns false.
    queue.running = true;
    EXPECT_TRUE(queue.advanceWriteCursor());
    EXPECT_TRUE(queue.advanceWriteCursor());
    EXPECT_EQ(queue.writeCursor, 2);
    std::atomic<bool> advanced{false};
    std::thread producer([&] {
        EXPECT_TRUE(queue.advanceWriteCursor());
        advanced = true;
    });
    // Gives the producer time to reach its wait before the flag is looked at.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(advanced);  // slot 3 is the released one: three slots are outstanding
    EXPECT_EQ(queue.takeNextSlot(), 0);
    // Taking a slot is not enough to let the producer on. Only the release moves the released
    // cursor from 3 to 0, which frees slot 3 for writing.
    queue.releaseSlot();
    // The join comes before the cursor is read, because the producer writes it on its own thread.
    producer.join();
    EXPECT_TRUE(advanced);
    EXPECT_EQ(queue.writeCursor, 3);
    queue.running = false;
}

TEST(QueueRing, StopReleasesABlockedProducerWithoutMovingTheCursor) {
    WorkloadQueue queue;
    queue.running = true;
    queue.advanceWriteCursor();
    queue.advanceWriteCursor();
    // The producer may already be waiting when the ring stops, or may only arrive afterwards. Both
    // orders must end in false with the cursor still at 2.
    auto blocked = std::async(std::launch::async, [&] { return queue.advanceWriteCursor(); });
    queue.stopRing();
    // The wait is bounded so that a lost wake-up is reported as a failure.
    ASSERT_EQ(blocked.wait_for(60s), std::future_status::ready);
    EXPECT_FALSE(blocked.get());
    EXPECT_EQ(queue.writeCursor, 2);
    // A queue that never ran does not wait at all.
    WorkloadQueue idle;
    EXPECT_TRUE(idle.advanceWriteCursor());
    EXPECT_TRUE(idle.advanceWriteCursor());
    // The third step would reach slot 3, the released one. A ring that is not running reports that
    // by returning false.
    EXPECT_FALSE(idle.advanceWriteCursor());
}

// The latest slot is the one before the write cursor, modulo four: with the cursor at 0 that is 3,
// and after two steps to 2 it is 1. Slot 0 is thereby passed over and never taken.
TEST(QueueRing, SkipToLatestWrapsTheReadCursor) {
    WorkloadQueue queue;
    EXPECT_EQ(queue.previousWriteIndex(), 3);
    queue.skipToLatest();
    EXPECT_EQ(queue.readCursor, 3);
    queue.running = true;
    queue.advanceWriteCursor();
    queue.advanceWriteCursor();
    queue.skipToLatest();
    EXPECT_EQ(queue.readCursor, 1);
    EXPECT_EQ(queue.takeNextSlot(), 1);
    queue.running = false;
}

// Covers the three ways out of waitForPresentId: the id is reached, the caller's own running flag
// drops, or the queue stops.
TEST(QueueRing, IdWaitsEndOnTheIdOrOnAStop) {
    PresentQueue presents;
    presents.running = true;
    auto reached = std::async(std::launch::async, [&] { presents.waitForPresentId(2); });
    // Id 1 must not end the wait for 2.
    presents.publishCompletedId(1);
    presents.publishCompletedId(2);
    ASSERT_EQ(reached.wait_for(60s), std::future_status::ready);

    std::atomic<bool> callerRunning{true};
    auto callerStopped = std::async(std::launch::async, [&] { presents.waitForPresentId(5, &callerRunning); });
    // The flag has to drop before the wake-up. A waiter woken first would still see its caller
    // running and go back to sleep, and changing the flag alone wakes nobody.
    callerRunning = false;
    presents.wakeIdWaiters();
    ASSERT_EQ(callerStopped.wait_for(60s), std::future_status::ready);

    auto stopped = std::async(std::launch::async, [&] { presents.waitForPresentId(9); });
    presents.stopRing();
    ASSERT_EQ(stopped.wait_for(60s), std::future_status::ready);
    // Neither the caller's stop nor the queue's own counts as a completed present, so code that
    // resumes from a wait cannot take its return as proof that the id was reached.
    EXPECT_EQ(presents.completedId, 2u);
}

// --- The workload thread and processing on the recording interface ---

constexpr uint32_t ColorA = 0x100000;
constexpr uint32_t ColorB = 0x200000;
// Mostly given as a pair's depth image, but one test also draws into it as colour to check that
// such a write is still recorded as depth.
constexpr uint32_t DepthA = 0x300000;

// The clock of a test that sets its own, standing still where the test puts it.
std::atomic<uint64_t> fixedNow{0};

// Runs a real workload thread against a recording device. The present side is played by the test
// itself: it publishes present ids, sets the presented counts and marks framebuffers as shown, so
// the points where the workload thread has to wait are under the test's control.
class WorkloadQueueTest : public testing::Test {
protected:
    void SetUp() override { device = renderInterface.createDevice(); }

    void TearDown() override {
        // The queue goes first, so that its thread has ended and whatever its destruction calls is
        // in the log before the misuses are read.
        queue.reset(nullptr);
        // Every test of this fixture therefore also fails if the recording interface noted a wrong
        // call, whatever else it checks.
        EXPECT_EQ(renderInterface.log().misuses(), std::vector<std::string>{});
    }

    // Starts the queue at `sampleCount` samples; the display runs at `targetRate` (0: the game's).
    void start(uint32_t sampleCount, uint32_t targetRate) {
        ASSERT_NE(device, nullptr);
        worker = std::make_unique<RenderWorker>(device.get(), "Workload Graphics", RenderCommandListType::DIRECT);
        library = std::make_unique<ShaderLibrary>(false, false);
        RenderMultisampling multisampling;
        // The same sample count goes to the shader library and to the render target manager; the
        // pipelines and the targets they draw into have to agree on it.
        multisampling.sampleCount = sampleCount;
        ASSERT_TRUE(library->setupCommonShaders(&renderInterface, device.get()));
        ASSERT_TRUE(library->setupMultisamplingShaders(&renderInterface, device.get(), multisampling));
        shared.renderTargetManager.setMultisampling(multisampling);
        UserConfiguration user;
        user.idleWorkActive = false;
        user.resolution = UserConfiguration::Resolution::Original;
        // Zero becomes the Original setting, which yields a target rate of 0 and so one display
        // frame per workload.
        user.refreshRate = targetRate != 0 ? UserConfiguration::RefreshRate::Manual
                                           : UserConfiguration::RefreshRate::Original;
        user.refreshRateTarget = static_cast<int>(targetRate);
        // Published before the queue starts, so the first workload already sees these settings.
        shared.publishUserConfiguration(user, false);
        {
            // Targets start out fresh; the framebuffers the tests mark shown must stay.
            std::lock_guard lock(shared.mutex);
            shared.resetRenderTargets = false;
        }
        // No present thread is started. The flag alone makes waits for a present id real, since
        // such a wait ends at once on a stopped queue.
        presents.running = true;
        // A new queue for each start, so tests that loop over rows begin again at slot 0 with a
        // wait count of zero.
        queue = std::make_unique<WorkloadQueue>();
        WorkloadQueue::Context context;
        context.device = device.get();
        context.worker = worker.get();
        context.presentQueue = &presents;
        context.sharedState = &shared;
        context.shaderLibrary = library.get();
        context.graphicsAPI = 1;
        // Copied here, so a test that wants another clock or an upload worker must set the member
        // before it calls start().
        context.clock = clock;
        context.uploadWorker = uploadWorker;
        queue->start(context);
    }

    // The last present showed colour image A, so it may be presented early.
    void showColorA() {
        std::lock_guard lock(shared.renderTargetMutex);
        // Creates the framebuffer entry if there is none yet, so this works before anything was
        // drawn. Without the mark no early present is possible and the workload gets a single
        // frame.
        shared.framebufferManager.get(ColorA, 2, 320, 240).presentTaken = true;
    }

    // Fills the slot at the write cursor with one 320×240 pair drawing into A and submits it.
    Workload& fill(uint64_t id, uint32_t gameRate, uint64_t presentId) {
        // The slot still belongs to the caller: the workload thread does not take it until
        // advanceWriteCursor() hands it over, so it is filled without a lock.
        Workload& workload = queue->workloads[queue->writeCursor];
        workload.reset(id);
        addPair(workload, ColorA, 0, 240, 3);
        workload.gameFrameRate = gameRate;
        workload.workloadId = id;
        // The thread holds the workload back until this present id is completed. An id of 0 needs
        // no wait, as the completed id starts at 0.
        workload.presentId = presentId;
        return workload;
    }

    // Adds a pair as if the game had drawn `rows` full lines of it. The callers finish with the
    // returned reference before they add the next pair.
    static FramebufferPair& addPair(Workload& workload, uint32_t color, uint32_t depth, uint32_t rows, uint32_t draws,
                                    uint32_t width = 320) {
        workload.addFramebufferPair(color, 0, 2, width, depth);
        FramebufferPair& pair = workload.framebufferPairs[workload.framebufferPairCount - 1];
        // The areas are in quarter pixels, hence the factor of 4: 320 by 240 becomes 1280 by 960.
        // The drawn height also decides the height of the render target.
        pair.drawColorArea.set(0, 0, static_cast<int32_t>(width) * 4, static_cast<int32_t>(rows) * 4);
        pair.drawCount = draws;
        // Keeps the workload's total in step with the sum over its pairs.
        workload.drawCallCount += draws;
        return pair;
    }

    void submitAndWait(uint64_t id) {
        ASSERT_TRUE(queue->advanceWriteCursor());
        // Reaching the id is not the end of the work: the remaining display frames may still be
        // drawn after it, so the counters and the submissions are final only once the queue is
        // idle as well.
        queue->waitForWorkloadId(id);
        queue->waitForIdle();
    }

    // Returns once the workload thread waits for the display to show a target (or after a minute).
    void waitUntilTheThreadWaitsForAShownTarget() {
        // Gives up silently after 60000 steps of a millisecond, so the callers check the wait
        // count themselves afterwards.
        for (int i = 0; i < 60000 && queue->shownTargetWaits == 0; ++i) {
            std::this_thread::sleep_for(1ms);
        }
    }
    // The display shows the first `count` interpolated frames of the counters at `index`, one by one.
    void showInterpolatedFrames(uint32_t index, uint32_t count) {
        // Raising the count one at a time lets the workload thread wake for each target as it
        // becomes free, the way a display would release them.
        for (uint32_t shown = 1; shown <= count; ++shown) {
            {
                std::lock_guard lock(shared.frameCounterMutex);
                // Two sets of counters alternate between presents, so the lowest bit of the index
                // picks the set.
                shared.frameCounters[index & 1].presentedCount = shown;
            }
            shared.frameCounterCondition.notify_all();
        }
    }

    // Counts over the whole log since the interface was made, from whatever worker. Starting the
    // queue adds none, so a test with one start can compare totals, while tests with several
    // starts compare differences.
    size_t submissions() {
        size_t count = 0;
        for (const std::string& operation : renderInterface.log().operations()) {
            count += operation == "executeCommandLists" ? 1 : 0;
        }
        return count;
    }

    // Returns a copy taken under the lock, so the caller can check several fields of one moment
    // while the workload thread goes on.
    FrameCounters counters(uint32_t index) {
        std::lock_guard lock(shared.frameCounterMutex);
        return shared.frameCounters[index & 1];
    }
    uint32_t countersIndex() {
        std::lock_guard lock(shared.frameCounterMutex);
        return shared.frameCountersIndex;
    }
    size_t interpolationTargets() {
        std::lock_guard lock(shared.renderTargetMutex);
        return shared.interpolationTargets.size();
    }

    // Declared first and so destroyed last, after the device and everything that was created from
    // it.
    RecordingRenderInterface renderInterface;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<RenderWorker> worker;
    std::unique_ptr<ShaderLibrary> library;
    QueueSharedState shared;
    // Its thread is never started; it serves as the holder of the completed present id.
    PresentQueue presents;
    // Declared after the objects its context points to, so it is destroyed before them even if
    // TearDown did not reset it.
    std::unique_ptr<WorkloadQueue> queue;
    // A clock that stands still: no display frame is skipped for time, however slow the run.
    uint64_t (*clock)() = [] { return uint64_t{0}; };
    // The graphics thread's worker, when a test gives one before start.
    RenderWorker* uploadWorker = nullptr;
};

TEST_F(WorkloadQueueTest, OriginalRateDrawsOneFramePerWorkloadWithoutTargets) {
    start(1, 0);
    showColorA();
    fill(1, 20, 0);
    submitAndWait(1);
    EXPECT_EQ(submissions(), 1u);
    // Image A could be presented early, so it is the Original rate alone that keeps interpolation
    // off here.
    EXPECT_EQ(interpolationTargets(), 0u);
    EXPECT_EQ(counters(countersIndex()).frameCount, 1u);
    EXPECT_EQ(shared.gameFrameRate.load(), 20u);
    // The released cursor starts at 3, and finishing the workload in slot 0 moves it on to 0.
    EXPECT_EQ(queue->releasedCursor, 0);
}

// A game at 20 on a display at 60 gets three display frames. At one sample the first stays in the
// framebuffer's own target and two go into interpolation targets; at four samples all three do.
TEST_F(WorkloadQueueTest, InterpolatedFramesGoIntoInterpolationTargets) {
    struct Row {
        uint32_t samples;
        size_t targets;
        // Counts the frames rendered into interpolation targets and not all frames drawn, so it is
        // 2 of 3 at one sample.
        uint32_t rendered;
    } const rows[] = {{1, 2, 2}, {4, 3, 3}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.samples);
        start(row.samples, 60);
        showColorA();
        // The log runs on across the rows, so only the growth belongs to this one.
        const size_t before = submissions();
        fill(1, 20, 0);
        submitAndWait(1);
        EXPECT_EQ(submissions() - before, 3u);  // one submission per display frame
        EXPECT_EQ(interpolationTargets(), row.targets);
        const FrameCounters shown = counters(countersIndex());
        EXPECT_EQ(shown.frameCount, 3u);
        EXPECT_EQ(shown.renderedCount, row.rendered);
        EXPECT_FALSE(shown.framesCut);
        // The queue goes before the targets, because its thread works with them. The targets go
        // too, since the next row needs them at another sample count.
        queue.reset();
        shared.destroyInterpolationTargets();
        shared.renderTargetManager.destroyAll();
    }
}

TEST_F(WorkloadQueueTest, AWorkloadIsDrawnOnlyAfterTheUploadIntoItsSlotFinished) {
    // The graphics thread's upload copies into each slot are still in flight at hand-over.
    RenderWorker upload(device.get(), "Framebuffer Graphics", RenderCommandListType::DIRECT, 4);
    // Given before start(), which copies the pointer into the queue's context.
    uploadWorker = &upload;
    start(1, 0);
    showColorA();
    // Three workloads go through slots 0, 1 and 2, so the wait is checked for each of them and not
    // just for the first.
    for (uint64_t id = 1; id <= 3; ++id) {
        SCOPED_TRACE(id);
        upload.commandList->begin();
        upload.commandList->end();
        const std::string fence = recordingLabel(upload.commandFence.get());
        upload.execute();
        Workload& workload = fill(id, 20, 0);
        workload.graphicsSubmission = upload.lastSubmission();
        // Marks where the log stands at the hand-over, so that waits recorded earlier cannot pass
        // for the one looked for.
        const size_t handedOver = renderInterface.log().calls().size();
        submitAndWait(id);
        // In the log from the hand-over on: the wait for that copy comes before anything the
        // workload thread submits.
        const std::vector<RecordedCall> calls = renderInterface.log().calls();
        // The size of the log stands for not found. Both searches keep their first hit, and a
        // missing wait then compares as later than any execution and fails the check below.
        size_t waited = calls.size();
        size_t firstExecution = calls.size();
        for (size_t i = handedOver; i < calls.size(); ++i) {
            if (calls[i].operation == "waitForCommandFence" && calls[i].args == fence && waited == calls.size()) {
                waited = i;
            }
            if (calls[i].operation == "executeCommandLists" && firstExecution == calls.size()) {
                firstExecution = i;
            }
        }
        // Without a submission in the log, a recorded wait would compare as earlier than the
        // not-found mark and the next check would prove nothing.
        ASSERT_LT(firstExecution, calls.size());
        EXPECT_LT(waited, firstExecution);
    }
    // The queue holds a pointer to `upload`, which goes out of scope at the end of this body and
    // before TearDown runs.
    queue.reset(nullptr);
}

TEST_F(WorkloadQueueTest, UnpresentableFrameIsNotInterpolated) {
    start(1, 60);  // A was never shown: nothing to present early
    fill(1, 20, 0);
    submitAndWait(1);
    EXPECT_EQ(submissions(), 1u);
    EXPECT_EQ(interpolationTargets(), 0u);
}

// Both workloads are queued before present 1 completes, so the newer one is already there when the
// first starts to draw. The first then submits its own frame and one interpolated frame and
// abandons the third.
TEST_F(WorkloadQueueTest, NewerWorkloadCutsTheFramesLeft) {
    start(1, 60);
    showColorA();
    fill(1, 20, 1);
    ASSERT_TRUE(queue->advanceWriteCursor());  // waits for present 1
    fill(2, 20, 2);
    ASSERT_TRUE(queue->advanceWriteCursor());  // queued behind it
    presents.publishCompletedId(1);
    queue->waitForWorkloadId(1);
    // The second workload waits for present 2; the first one's counters stay readable.
    const uint32_t first = countersIndex();
    // Polled, because reaching workload id 1 does not mean that the decision to cut has been made
    // yet.
    auto cut = [&] {
        const FrameCounters c = counters(first);
        return c.framesCut;
    };
    for (int i = 0; i < 60000 && !cut(); ++i) {
        std::this_thread::sleep_for(1ms);
    }
    const FrameCounters firstCounters = counters(first);
    EXPECT_TRUE(firstCounters.framesCut);
    EXPECT_EQ(firstCounters.frameCount, 3u);
    EXPECT_EQ(firstCounters.renderedCount, 1u);
    EXPECT_EQ(submissions(), 2u);
    {
        // The present side shows what was rendered.
        std::lock_guard lock(shared.frameCounterMutex);
        // Matches the rendered count of 1, so the second workload finds no unshown target to wait
        // for. No wake-up is needed, as the thread is still waiting for present 2.
        shared.frameCounters[first].presentedCount = 1;
    }
    presents.publishCompletedId(2);
    queue->waitForWorkloadId(2);
    queue->waitForIdle();
    // Game time moved past the abandoned frame: three frames again, not four.
    EXPECT_EQ(counters(countersIndex()).frameCount, 3u);
    // Two submissions from the cut workload and three from the second.
    EXPECT_EQ(submissions(), 5u);
}

TEST_F(WorkloadQueueTest, WaitingForAnUnshownTargetDropsAFrameNext) {
    start(4, 60);
    showColorA();
    // Completed in advance, so workload 1 does not wait; none of its frames is marked as
    // presented, though.
    presents.publishCompletedId(1);
    fill(1, 20, 1);
    submitAndWait(1);
    const uint32_t first = countersIndex();
    EXPECT_EQ(counters(first).renderedCount, 3u);
    // Workload 2 belongs to a new present: its first target is the one the display has not shown.
    fill(2, 20, 2);
    presents.publishCompletedId(2);
    ASSERT_TRUE(queue->advanceWriteCursor());
    waitUntilTheThreadWaitsForAShownTarget();
    ASSERT_EQ(queue->shownTargetWaits.load(), 1u);
    // Still the three of workload 1: the thread waits before it draws, so a target that is yet to
    // be shown is not overwritten.
    EXPECT_EQ(submissions(), 3u);
    showInterpolatedFrames(first, 3);
    queue->waitForWorkloadId(2);
    queue->waitForIdle();
    // The wait costs workload 2 nothing: it still draws three frames. The request to drop one is
    // only honoured by the plan that follows.
    EXPECT_EQ(submissions(), 6u);
    // The next workload of the same present renders one frame less.
    fill(3, 20, 2);
    submitAndWait(3);
    EXPECT_EQ(counters(countersIndex()).frameCount, 2u);
    // 3 + 3 + 2 submissions.
    EXPECT_EQ(submissions(), 8u);
}

TEST_F(WorkloadQueueTest, WaitingForATargetTheDisplayIsDueToShowLaterDropsNothing) {
    // The clock and the due time are in nanoseconds.
    constexpr uint64_t Second = 1000000000;
    struct Row {
        uint64_t now;   // the workload thread's clock
        uint64_t due;   // when the display is due to show its next frame
        uint32_t frames;  // of the next workload of the same present
    } const rows[] = {
        // The display keeps its pace: the target is shown when due, and nothing is dropped.
        {0, 1 * Second, 3},
        // Its next frame is overdue: the display runs behind the game, and the next workload
        // renders one frame less to catch up.
        {5 * Second, 1 * Second, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.now);
        fixedNow = row.now;
        // The clock is a plain function pointer and cannot capture the row, so the time is passed
        // through the file-level atomic, which the workload thread reads.
        clock = [] { return fixedNow.load(); };
        start(4, 60);
        showColorA();
        {
            // Each row starts with counters nothing has rendered into.
            std::lock_guard lock(shared.frameCounterMutex);
            shared.frameCounters[0] = {};
            shared.frameCounters[1] = {};
            // Compared with the clock when the thread has to wait: at 0 against a due time of one
            // second the display is on pace, at five seconds it is late.
            shared.nextPresentDue = row.due;
        }
        presents.publishCompletedId(1);
        fill(1, 20, 1);
        submitAndWait(1);
        const uint32_t first = countersIndex();
        fill(2, 20, 2);
        presents.publishCompletedId(2);
        ASSERT_TRUE(queue->advanceWriteCursor());
        waitUntilTheThreadWaitsForAShownTarget();
        // Both rows do wait once; what differs is only whether the wait counts as a reason to drop
        // a frame.
        ASSERT_EQ(queue->shownTargetWaits.load(), 1u);
        showInterpolatedFrames(first, 3);
        queue->waitForWorkloadId(2);
        queue->waitForIdle();
        fill(3, 20, 2);
        submitAndWait(3);
        EXPECT_EQ(counters(countersIndex()).frameCount, row.frames);
        queue.reset();
        shared.destroyInterpolationTargets();
        shared.renderTargetManager.destroyAll();
    }
}

TEST_F(WorkloadQueueTest, PausedWorkloadKeepsItsSlot) {
    start(1, 0);
    Workload& paused = fill(1, 20, 0);
    paused.paused = true;
    submitAndWait(1);
    // The cursor is still at its starting value of 3, although the workload has been processed and
    // the queue is idle. The next workload, which is not paused, moves it on by one.
    EXPECT_EQ(queue->releasedCursor, 3);
    fill(2, 20, 0);
    submitAndWait(2);
    EXPECT_EQ(queue->releasedCursor, 0);
}

// Publishing again before the workload thread picks up the settings replaces what was waiting. The
// next frame applies the newest configuration: idle work on and a manual scale of 3.
TEST_F(WorkloadQueueTest, TwoPublicationsApplyOnceAtTheNextFrame) {
    start(1, 0);
    UserConfiguration user;
    user.idleWorkActive = false;
    user.refreshRate = UserConfiguration::RefreshRate::Original;
    shared.publishUserConfiguration(user, false);
    user.idleWorkActive = true;
    user.resolution = UserConfiguration::Resolution::Manual;
    user.resolutionMultiplier = 3;
    shared.publishUserConfiguration(user, false);
    fill(1, 20, 0);
    submitAndWait(1);
    {
        std::lock_guard lock(shared.mutex);
        EXPECT_TRUE(shared.userConfigApplied);
        EXPECT_FALSE(shared.userConfigChanged);
        EXPECT_FLOAT_EQ(shared.resolutionScale.y, 3.0f);
    }
    {
        // idleWorkActive belongs to the queue and has its own mutex, apart from the shared
        // state's.
        std::lock_guard lock(queue->idleMutex);
        EXPECT_TRUE(queue->idleWorkActive);
    }
    // False because the workload already took the configuration over and nothing is left to hand
    // off.
    EXPECT_FALSE(shared.finishUserConfigurationHandOff());
}

// processWorkload called directly, while the thread waits for work.
class WorkloadProcessingTest : public WorkloadQueueTest {
protected:
    // Sets both scales alike, so widths and heights grow by the same factor and the expected sizes
    // are simple products.
    FrameParameters parameters(float multiplier, uint32_t downsample = 1) {
        FrameParameters result;
        result.resolutionScaleX = multiplier;
        result.resolutionScaleY = multiplier;
        result.downsampleMultiplier = downsample;
        return result;
    }

    Workload& current() {
        uint32_t slot = 0;
        // Makes slot 0 the current frame's only workload without going through the ring. Pairs
        // added afterwards are still seen, because processing reads them from the slot itself.
        queue->matcher(queue->currentMatchState).collect(queue->workloads, &slot, 1);
        Workload& workload = queue->workloads[0];
        // Each call empties and returns the same slot 0, so a reference from an earlier call then
        // shows the new contents.
        workload.reset(1);
        return workload;
    }

    const FramebufferRenderer::PairParams& pair(size_t index) {
        // Valid after a processWorkload() call, which fills the list; at() throws on an index that
        // was not drawn.
        return queue->framebufferRenderer()->pairs.at(index);
    }
};

// A pair of 480 rows already has twice the usual lines, so its multiplier is halved: 4 becomes 2
// and 3 becomes 1.5, but 1 is not reduced further. The downsample factor is halved with it, also
// down to 1 at least. At 359 rows nothing changes.
TEST_F(WorkloadProcessingTest, HighResolutionPairRendersAtHalfTheMultiplier) {
    start(1, 0);
    struct Row {
        uint32_t rows;
        float multiplier;
        uint32_t downsample;
        float scale;
        uint32_t expectedDownsample;
    } const rows[] = {{480, 4, 4, 2, 2}, {480, 1, 1, 1, 1}, {359, 4, 4, 4, 4}, {480, 3, 1, 1.5f, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.rows << " rows at " << row.multiplier);
        Workload& workload = current();
        addPair(workload, ColorA, 0, row.rows, 1, 640);
        WorkloadQueue::PairTargets targets;
        ASSERT_TRUE(queue->resolvePairTargets(workload, 0, parameters(row.multiplier, row.downsample), nullptr, 0,
                                              targets));
        EXPECT_FLOAT_EQ(targets.scale.y, row.scale);
        // The height follows the drawn rows at the reduced scale: 480 * 2 = 960, 359 * 4 = 1436,
        // 480 * 1.5 = 720.
        EXPECT_EQ(targets.targetHeight, static_cast<uint32_t>(std::lround(row.rows * row.scale)));
        EXPECT_EQ(targets.colorTarget->downsampleMultiplier, row.expectedDownsample);
    }
}

// Naming a depth address is not enough to attach it: the pair's draws have to read or write depth.
// A pair that fills depth through its colour uses its colour image as the depth attachment and has
// no colour target at all.
TEST_F(WorkloadProcessingTest, DepthAttachmentRules) {
    start(1, 0);
    struct Row {
        bool reads, writes, throughColor;
        uint32_t depthAddress;  // 0: none
        bool color;
    } const rows[] = {
        {false, false, false, 0, true},
        {true, false, false, DepthA, true},
        {false, true, false, DepthA, true},
        {false, false, true, ColorA, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.reads << row.writes << row.throughColor);
        Workload& workload = current();
        FramebufferPair& pair = addPair(workload, ColorA, DepthA, 240, 1);
        pair.depthRead = row.reads;
        pair.depthWrite = row.writes;
        // The flag marks a pair whose colour image is really a depth image.
        pair.pairFlags = row.throughColor ? 1 : 0;
        WorkloadQueue::PairTargets targets;
        ASSERT_TRUE(queue->resolvePairTargets(workload, 0, parameters(2), nullptr, 0, targets));
        if (row.depthAddress == 0) {
            EXPECT_EQ(targets.depthFramebuffer, nullptr);
        } else {
            ASSERT_NE(targets.depthFramebuffer, nullptr);
            EXPECT_EQ(targets.depthFramebuffer->addressStart, row.depthAddress);
            EXPECT_TRUE(targets.depthFramebuffer->usedAsDepth);
            EXPECT_EQ(targets.depthTarget->usage, RenderTarget::UsageDepth);
        }
        EXPECT_EQ(targets.colorFramebuffer != nullptr, row.color);
        EXPECT_EQ(targets.colorTarget != nullptr, row.color);
    }
    // A pair that drew nothing is not drawn.
    Workload& workload = current();
    addPair(workload, ColorA, 0, 240, 1).drawColorArea.reset();
    WorkloadQueue::PairTargets targets;
    // False tells the caller to leave the pair out, as an empty drawn area gives no size for a
    // target.
    EXPECT_FALSE(queue->resolvePairTargets(workload, 0, parameters(2), nullptr, 0, targets));
}

// Neither pair has a depth image, so both framebuffers attach one shared target. It must fit the
// larger colour target: at a scale of 2 the widths are 640 and 1280 and both heights are 480.
TEST_F(WorkloadProcessingTest, SharedDepthTargetTakesTheLargestColourTarget) {
    start(1, 0);
    Workload& workload = current();
    addPair(workload, ColorA, 0, 240, 1, 320);
    addPair(workload, ColorB, 0, 240, 1, 640);
    queue->processWorkload(parameters(2), {});
    const RenderTarget* depth = queue->sharedDepthTarget();
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->usage, RenderTarget::UsageDepth);
    EXPECT_EQ(depth->width, 1280u);
    EXPECT_EQ(depth->height, 480u);
    // Both entries must hold the same pointer, so the pair drawn first must not keep an older,
    // smaller target.
    EXPECT_EQ(pair(0).framebufferEntry->depthTarget, depth);
    EXPECT_EQ(pair(1).framebufferEntry->depthTarget, depth);
}

TEST_F(WorkloadProcessingTest, DebuggerLimitsPairsAndDraws) {
    start(1, 0);
    Workload& workload = current();
    addPair(workload, ColorA, 0, 240, 6);
    addPair(workload, ColorB, 0, 240, 8);
    // The selection holds the index of the last draw to show, counted across pairs. The first pair
    // uses up 6 of the ten draws, which leaves 4 of the second pair's 8.
    workload.debuggerSelection[3] = 9;  // ten draws
    queue->processWorkload(parameters(1), {});
    ASSERT_EQ(queue->framebufferRenderer()->pairs.size(), 2u);
    EXPECT_EQ(pair(0).drawLimit, 6);
    EXPECT_EQ(pair(1).drawLimit, 4);
    workload.debuggerSelection[1] = 0;  // the first pair only
    // Processing the same workload again rebuilds the renderer's pair list; it does not add to it.
    queue->processWorkload(parameters(1), {});
    EXPECT_EQ(queue->framebufferRenderer()->pairs.size(), 1u);
}

TEST_F(WorkloadProcessingTest, EveryPairIsDrawnWithTheCurrentFrameRecordsScene) {
    start(1, 0);
    for (const WorkloadQueue::FrameRecord& record : queue->frameRecords) {
        EXPECT_EQ(record.presetScene, PresetScene()) << "each record starts with the constructor's values";
        EXPECT_EQ(record.presetScene.tonemapExposure, 0.35f);
    }
    queue->frameRecords[queue->currentMatchState].presetScene.tonemapWhite = 3.0f;
    // The other of the two records gets a different value, so a pair drawn with the wrong record's
    // scene would show 7 and not 3.
    queue->frameRecords[queue->currentMatchState ^ 1].presetScene.tonemapWhite = 7.0f;
    Workload& workload = current();
    addPair(workload, ColorA, 0, 240, 1);
    addPair(workload, ColorB, 0, 240, 1);
    queue->processWorkload(parameters(1), {});
    ASSERT_EQ(queue->framebufferRenderer()->pairs.size(), 2u);
    EXPECT_EQ(pair(0).presetScene.tonemapWhite, 3.0f);
    EXPECT_EQ(pair(1).presetScene.tonemapWhite, 3.0f);
}

// All pairs of a display frame are recorded together and submitted once, and a second call for the
// same workload adds exactly one more submission.
TEST_F(WorkloadProcessingTest, OneDisplayFrameIsOneSubmission) {
    start(1, 0);
    Workload& workload = current();
    addPair(workload, ColorA, DepthA, 240, 2).depthWrite = true;
    addPair(workload, ColorB, 0, 240, 2);
    const size_t before = submissions();
    queue->processWorkload(parameters(2), {});
    EXPECT_EQ(submissions() - before, 1u);
    queue->processWorkload(parameters(2), {});
    EXPECT_EQ(submissions() - before, 2u);
}

// The pair that draws the image to be presented is redirected for one display frame. At one sample
// the interpolation target takes the place of the image's own target; at four samples the pair
// keeps its own target, which is then resolved into the interpolation target.
TEST_F(WorkloadProcessingTest, PresentableFramebufferIntoTheInterpolationTarget) {
    for (const uint32_t samples : {1u, 4u}) {
        SCOPED_TRACE(samples);
        start(samples, 0);
        Workload& workload = current();
        addPair(workload, ColorA, 0, 240, 1);
        // Left at the default multisampling in both passes, since it receives either a direct draw
        // or a resolve.
        RenderTarget interpolation(ColorA, RenderTarget::UsageColor, RenderMultisampling(), false);
        WorkloadQueue::DisplayFrame frame;
        frame.earlyKey = {ColorA, 320, 2, RenderTarget::UsageColor};
        // Names the pair that the early present refers to; it draws into the image that earlyKey
        // describes.
        frame.earlyPairIndex = 0;
        frame.interpolationTarget = &interpolation;
        frame.interpolationTargetCount = 1;
        queue->processWorkload(parameters(2), frame);
        RenderTarget& own = shared.renderTargetManager.get(frame.earlyKey);
        EXPECT_NE(&own, &interpolation);  // the override is gone again
        EXPECT_EQ(interpolation.width, 640u);
        EXPECT_EQ(interpolation.height, 480u);
        if (samples == 1) {
            // Drawn straight into it, under a framebuffer of its own.
            EXPECT_EQ(pair(0).framebufferEntry->colorTarget, &interpolation);
            // The discriminator keeps this framebuffer apart from the one that the same pair has
            // with its own target, so neither replaces the other in a cache keyed by it.
            EXPECT_EQ(pair(0).framebufferEntry->key.discriminator, 1u);
            EXPECT_TRUE(own.isEmpty());
        } else {
            // Drawn into the framebuffer's own target, then resolved into it at that scale.
            EXPECT_EQ(pair(0).framebufferEntry->colorTarget, &own);
            EXPECT_EQ(own.multisampling.sampleCount, 4u);
            EXPECT_FLOAT_EQ(interpolation.resolutionScale.y, 2.0f);
        }
        // The queue goes before the targets it drew into, and all of them are gone before the next
        // sample count starts.
        queue.reset();
        shared.renderTargetManager.destroyAll();
        interpolation.releaseTextures();
    }
}

// After a workload the framebuffers know which area was written, as what, and in which order.
// Areas are kept in quarter pixels at the rendered scale, so 320 by 240 at a scale of 2 becomes
// 640 * 4 by 480 * 4. The modification index grows with each pair drawn.
TEST_F(WorkloadProcessingTest, WrittenAreasAndModificationIndices) {
    start(1, 0);
    Workload& workload = current();
    FramebufferPair& first = addPair(workload, ColorA, DepthA, 240, 2);
    first.depthWrite = true;
    first.drawDepthArea.set(0, 0, 100 * 4, 50 * 4);
    FramebufferPair& second = addPair(workload, ColorB, DepthA, 120, 1);
    second.depthRead = true;  // compares only: its depth area is not written
    second.drawDepthArea.set(0, 0, 10 * 4, 10 * 4);
    FramebufferPair& third = addPair(workload, DepthA, 0, 60, 1);
    third.pairFlags = 1;  // fills the depth image as colour
    queue->processWorkload(parameters(2), {});

    FramebufferManager& framebuffers = shared.framebufferManager;
    Framebuffer* colorA = framebuffers.find(ColorA);
    Framebuffer* colorB = framebuffers.find(ColorB);
    Framebuffer* depth = framebuffers.find(DepthA);
    ASSERT_TRUE(colorA != nullptr && colorB != nullptr && depth != nullptr);
    EXPECT_EQ(colorA->writtenArea, SubpixelRect(0, 0, 640 * 4, 480 * 4));
    EXPECT_EQ(colorA->lastWriteUsage, Framebuffer::UsageColor);
    EXPECT_EQ(colorA->modificationIndex, 1u);
    EXPECT_EQ(colorB->writtenArea, SubpixelRect(0, 0, 640 * 4, 240 * 4));
    EXPECT_EQ(colorB->modificationIndex, 2u);
    // The third pair wrote the depth image through its colour: the whole drawn area, as depth.
    EXPECT_EQ(depth->writtenArea, SubpixelRect(0, 0, 640 * 4, 120 * 4));
    EXPECT_EQ(depth->lastWriteUsage, Framebuffer::UsageDepth);
    EXPECT_EQ(depth->fmt, 5);
    EXPECT_EQ(depth->modificationIndex, 3u);

    // Next frame: the colour image was drawn as colour; reused as depth, it is reinterpreted.
    Workload& next = current();
    FramebufferPair& reuse = addPair(next, ColorB, ColorA, 240, 1);
    reuse.depthRead = true;
    reuse.drawDepthArea.set(0, 0, 8, 8);
    queue->processWorkload(parameters(2), {});
    EXPECT_EQ(colorA->lastWriteUsage, Framebuffer::UsageDepth);
    // The 8 quarter pixels scale to 16. The old colour area is replaced and not merged, since
    // after the reinterpretation only this part holds valid depth.
    EXPECT_EQ(colorA->writtenArea, SubpixelRect(0, 0, 16, 16));
    // The count runs on over frames, from 3 to 4. The pair only reads depth, but reinterpreting
    // the image counts as a modification.
    EXPECT_EQ(colorA->modificationIndex, 4u);
}

TEST_F(WorkloadProcessingTest, TileRecordsNameTheQueuesOwnCopiesAndGoToTheGPU) {
    start(1, 0);
    BufferUploader tileUploader(device.get());
    // Put into the context by hand, because start() sets no uploaders. It points to a local object
    // and is taken out again at the end of the test, as the queue outlives this body.
    queue->context.uploaders[2] = &tileUploader;
    Workload& workload = current();
    FramebufferPair& pair = addPair(workload, ColorA, 0, 240, 1);
    // The pair's draws read a 64 x 16 area of image B, copied before them.
    shared.framebufferManager.get(ColorB, 2, 320, 240).lastWriteUsage = Framebuffer::UsageColor;
    TileCopyRegion region;
    region.address = ColorB;
    region.siz = 2;
    region.right = 64;
    region.bottom = 16;
    region.lineWidth = 64;
    // The first argument identifies the copy, and the tile below refers to it by carrying the same
    // 1 as its hash.
    pair.startOperations.push_back(FramebufferManager::makeTileCopyOperation(1, region));
    DrawCallTile copied;
    copied.used = 1;
    copied.usesTileCopy = 1;
    copied.hash = 1;
    copied.tileCopyWidth = 64;
    copied.tileCopyHeight = 16;
    DrawCallTile texture;
    texture.used = 1;
    texture.hash = 0x1234;
    workload.drawTiles = {copied, texture};
    // One GPU record per tile, at the same index as in drawTiles.
    workload.gpuTiles.assign(2, GPUTile{});
    // A stale index, there to show that it is overwritten when the texture is not found.
    workload.gpuTiles[1].textureIndex = 5;
    queue->processWorkload(parameters(2), {});

    EXPECT_FLOAT_EQ(workload.gpuTiles[0].tcScale[0], 2.0f) << "the copy was made at twice the size";
    // The tile is 64 wide, and the copy at twice the size holds 128 texels.
    EXPECT_FLOAT_EQ(workload.gpuTiles[0].textureDimensions[0], 128.0f);
    EXPECT_EQ(workload.gpuTiles[1].textureIndex, 0u) << "no cache holds the texture";
    const BufferPair& uploaded = workload.drawDataBuffers[GPUTilesBuffer];
    ASSERT_NE(uploaded.gpuBuffer, nullptr) << "the records went to the GPU";
    EXPECT_GE(uploaded.capacity, 2 * sizeof(GPUTile));
    queue->context.uploaders[2] = nullptr;
}

// The test thread produces, the workload thread draws and a third thread plays the display, with
// pauses of random length to vary how they meet. Apart from the fixture's check for misuse, the
// point is that nothing gets stuck, neither in the stream nor in the shutdown.
TEST_F(WorkloadQueueTest, ThousandFramesThroughThreeThreadsThenStopMidStream) {
    clock = steadyNanoseconds;  // frames are skipped when late
    start(1, 60);
    showColorA();
    std::atomic<bool> presenting{true};
    std::atomic<uint64_t> latestPresent{0};
    // The fake present side: new present entries, and every rendered frame shown.
    std::thread presenter([&] {
        // Each thread has its own generator, since one must not be shared without a lock. The
        // fixed seeds repeat the choices, though not the timing.
        std::mt19937 random(7);
        while (presenting) {
            const uint64_t id = latestPresent + 1;
            // Published before latestPresent is raised, so an id that the producer reads there is
            // already completed and never holds a workload back.
            presents.publishCompletedId(id);
            latestPresent = id;
            {
                std::lock_guard lock(shared.frameCounterMutex);
                for (FrameCounters& counters : shared.frameCounters) {
                    // Everything rendered counts as shown, so a workload waiting for a target is
                    // released at the presenter's next pass.
                    counters.presentedCount = counters.renderedCount;
                }
            }
            shared.frameCounterCondition.notify_all();
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
        }
    });
    std::mt19937 random(11);
    const uint32_t gameRates[] = {0, 20, 30, 60};
    for (uint64_t id = 1; id <= 1000; ++id) {
        // Happens ten times in the run. Each time it toggles the idle work, and every third time
        // it switches the display from 60 to 144, so rate changes meet workloads already in
        // flight.
        if (id % 97 == 0) {
            UserConfiguration user;
            user.idleWorkActive = (id / 97) % 2 == 0;
            user.resolution = UserConfiguration::Resolution::Original;
            user.refreshRate = UserConfiguration::RefreshRate::Manual;
            user.refreshRateTarget = (id / 97) % 3 == 0 ? 144 : 60;
            shared.publishUserConfiguration(user, id % 3 == 0);
        }
        fill(id, gameRates[random() % 4], latestPresent);
        ASSERT_TRUE(queue->advanceWriteCursor());
        if (random() % 8 == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        }
    }
    // At most three slots are outstanding, so this id is well behind the last one submitted and
    // the newest workloads may still be queued when the queue is destroyed.
    queue->waitForWorkloadId(900);
    // Destruction while workloads are queued and the present side still runs returns.
    auto destroyed = std::async(std::launch::async, [&] { queue.reset(); });
    ASSERT_EQ(destroyed.wait_for(120s), std::future_status::ready);
    // The presenter is stopped only after the destruction, so the shutdown is tested against a
    // present side that still publishes.
    presenting = false;
    presenter.join();
}

TEST_F(WorkloadQueueTest, StopWhileWaitingForAPresentThatNeverComes) {
    start(1, 60);
    // Waits for present 5, which nothing in this test publishes, so only the stop can release the
    // workload thread.
    fill(1, 20, 5);
    ASSERT_TRUE(queue->advanceWriteCursor());
    auto waiter = std::async(std::launch::async, [&] { queue->waitForWorkloadId(1); });
    // Calls stop() and does not destroy the queue, because the waiter on the other thread is still
    // using it.
    auto destroyed = std::async(std::launch::async, [&] { queue->stop(); });
    ASSERT_EQ(destroyed.wait_for(120s), std::future_status::ready);
    ASSERT_EQ(waiter.wait_for(120s), std::future_status::ready);
    EXPECT_EQ(presents.completedId, 0u);
}

} // namespace
} // namespace Vesmer

// The render worker's rhythm (with one list and with several) and the buffer uploader, on the
// recording render interface.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "framebuffer/buffer_uploader.h"
#include "framebuffer_recording_kit.h"

namespace Vesmer {
namespace {

const std::string AllStages = "GRAPHICS|COMPUTE|COPY";

class BufferUploaderTest : public FramebufferRecordingTest {
protected:
    // One flush as the display-list state does it, on an open list.
    void flush(BufferUploader &uploader, const std::vector<BufferUploadJob> &jobs) {
        uploader.submit(worker.get(), jobs);
        uploader.recordBarriersBeforeCopy(worker.get());
        uploader.recordCopies(worker.get());
        uploader.recordBarriersAfterCopy(worker.get());
        uploader.wait();
    }

    static BufferUploadJob job(const void *source, uint64_t first, uint64_t count, uint64_t stride, BufferPair *pair) {
        BufferUploadJob made;
        made.source = source;
        made.first = first;
        made.count = count;
        made.stride = stride;
        made.usage = RenderBufferFlag::STORAGE | RenderBufferFlag::FORMATTED;
        made.formats = {RenderFormat::R32_UINT, RenderFormat::R16_UINT};
        made.destination = pair;
        return made;
    }

    static std::vector<uint8_t> staged(const BufferPair &pair, uint64_t begin, uint64_t end) {
        const auto *upload = dynamic_cast<const RecordingBuffer *>(pair.uploadBuffer.get());
        if (upload == nullptr || upload->contents().size() < end) {
            return {};
        }
        return std::vector<uint8_t>(upload->contents().begin() + begin, upload->contents().begin() + end);
    }
};

TEST_F(BufferUploaderTest, CapacityGrowsByHalfAgainInStepsOf256) {
    struct Row {
        uint64_t needed, capacity;
    };
    const Row rows[] = {{0, 256}, {171, 256}, {172, 512}, {1000, 1536}, {1024, 1536}, {1025, 1792}};
    for (const Row &row : rows) {
        EXPECT_EQ(BufferUploader::capacityFor(row.needed), row.capacity) << row.needed;
    }
}

TEST_F(BufferUploaderTest, WaitReturnsAfterConstructionAndAfterAnEmptySubmission) {
    BufferUploader uploader(device.get());
    uploader.wait();
    list()->begin();
    flush(uploader, {});
    uploader.wait();
    EXPECT_TRUE(list()->commands().empty());
}

TEST_F(BufferUploaderTest, AnEmptyArrayGetsSmallBuffersAndViewsButNoCopy) {
    BufferUploader uploader(device.get());
    BufferPair pair;
    const uint32_t values[4] = {};
    list()->begin();
    flush(uploader, {job(values, 0, 0, 4, &pair)});

    ASSERT_NE(pair.gpuBuffer, nullptr);
    ASSERT_NE(pair.uploadBuffer, nullptr);
    EXPECT_EQ(pair.capacity, 256u);
    EXPECT_EQ(pair.gpuBuffer->getDesc().size, 256u);
    EXPECT_EQ(pair.gpuBuffer->getDesc().heapType, RenderHeapType::DEFAULT);
    EXPECT_EQ(pair.uploadBuffer->getDesc().size, 256u);
    EXPECT_EQ(pair.uploadBuffer->getDesc().heapType, RenderHeapType::UPLOAD);
    ASSERT_EQ(pair.views.size(), 2u);
    const auto *view = dynamic_cast<const RecordingBufferFormattedView *>(pair.views[1].get());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->format, RenderFormat::R16_UINT);
    EXPECT_TRUE(list()->commands().empty()) << "no barrier and no copy for an array without work";

    // Kept as they are while there is no work.
    const uint64_t kept = recordingCreation(pair.gpuBuffer.get());
    flush(uploader, {job(nullptr, 0, 100, 4, &pair)});
    EXPECT_EQ(recordingCreation(pair.gpuBuffer.get()), kept);
}

TEST_F(BufferUploaderTest, OnlyTheChangedRangeIsCopiedUntilTheArrayOutgrowsItsBuffers) {
    BufferUploader uploader(device.get());
    BufferPair pair;
    std::vector<uint8_t> data(400);
    std::iota(data.begin(), data.end(), uint8_t(1));
    list()->begin();

    // 10 elements of 16 bytes: new buffers of 256, the whole array copied.
    flush(uploader, {job(data.data(), 0, 10, 16, &pair)});
    ASSERT_EQ(pair.capacity, 256u);
    std::string gpu = label(pair.gpuBuffer.get());
    std::string upload = label(pair.uploadBuffer.get());
    EXPECT_EQ(commandsOf("copyBufferRegion"),
        std::vector<std::string>{"copyBufferRegion(" + gpu + "+0 " + upload + "+0 160)"});
    EXPECT_EQ(staged(pair, 0, 160), std::vector<uint8_t>(data.begin(), data.begin() + 160));
    list()->end();

    // [12, 20) needs 320 bytes: re-created at 512 and the whole array goes up again.
    list()->begin();
    flush(uploader, {job(data.data(), 12, 20, 16, &pair)});
    ASSERT_EQ(pair.capacity, 512u);
    EXPECT_EQ(pair.views.size(), 2u);
    gpu = label(pair.gpuBuffer.get());
    upload = label(pair.uploadBuffer.get());
    EXPECT_EQ(commandsOf("copyBufferRegion"),
        std::vector<std::string>{"copyBufferRegion(" + gpu + "+0 " + upload + "+0 320)"});
    EXPECT_EQ(staged(pair, 0, 320), std::vector<uint8_t>(data.begin(), data.begin() + 320));
    list()->end();

    // [15, 20) fits: staging and copy cover only it, at 15 × 16.
    list()->begin();
    std::fill(data.begin(), data.end(), uint8_t(0xEE));
    flush(uploader, {job(data.data(), 15, 20, 16, &pair)});
    EXPECT_EQ(pair.capacity, 512u);
    EXPECT_EQ(commandsOf("copyBufferRegion"),
        std::vector<std::string>{"copyBufferRegion(" + gpu + "+240 " + upload + "+240 80)"});
    EXPECT_EQ(staged(pair, 240, 320), std::vector<uint8_t>(80, 0xEE));
    EXPECT_EQ(staged(pair, 239, 240), std::vector<uint8_t>{240}) << "bytes before the range keep their values";
}

TEST_F(BufferUploaderTest, OneBarrierCallBeforeAndOneAfterForAllArraysOfAFlush) {
    BufferUploader uploader(device.get());
    BufferPair first, second, idle;
    const std::vector<uint32_t> values(64, 7);
    list()->begin();
    flush(uploader, {job(values.data(), 0, 64, 4, &first), job(nullptr, 0, 8, 4, &idle),
                        job(values.data(), 0, 32, 4, &second)});
    const std::string a = label(first.gpuBuffer.get());
    const std::string b = label(second.gpuBuffer.get());
    const std::vector<std::string> expected = {
        "barriers(COPY " + a + ":WRITE " + b + ":WRITE)",
        "copyBufferRegion(" + a + "+0 " + label(first.uploadBuffer.get()) + "+0 256)",
        "copyBufferRegion(" + b + "+0 " + label(second.uploadBuffer.get()) + "+0 128)",
        "barriers(" + AllStages + " " + a + ":READ " + b + ":READ)",
    };
    EXPECT_EQ(list()->commands(), expected);
    EXPECT_NE(idle.gpuBuffer, nullptr) << "an array without work still gets buffers to bind";
}

TEST_F(BufferUploaderTest, ARefusedBufferSkipsThatArrayAndTheNextSubmissionTriesAgain) {
    BufferUploader uploader(device.get());
    BufferPair refused, fine;
    const std::vector<uint32_t> values(16, 3);
    recordingDevice()->failNext("createBuffer");
    list()->begin();
    testing::internal::CaptureStderr();
    flush(uploader, {job(values.data(), 0, 16, 4, &refused), job(values.data(), 0, 16, 4, &fine)});
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("[vesmer] The buffer uploader could not create buffers"), std::string::npos) << printed;
    EXPECT_EQ(refused.gpuBuffer, nullptr);
    EXPECT_EQ(refused.uploadBuffer, nullptr);
    EXPECT_EQ(commandsOf("copyBufferRegion").size(), 1u) << "only the array that has its buffers";
    list()->end();

    list()->begin();
    flush(uploader, {job(values.data(), 4, 16, 4, &refused)});
    ASSERT_NE(refused.gpuBuffer, nullptr);
    EXPECT_EQ(commandsOf("copyBufferRegion"),
        std::vector<std::string>{"copyBufferRegion(" + label(refused.gpuBuffer.get()) + "+0 " +
            label(refused.uploadBuffer.get()) + "+0 64)"});
}

TEST_F(BufferUploaderTest, RepeatedSubmissionsAlwaysStageTheLatestContents) {
    // The caller changes its array between flushes while the uploader thread copies; each wait
    // must cover the copy of its own submission.
    BufferUploader uploader(device.get());
    BufferPair pairs[3];
    std::vector<uint32_t> arrays[3];
    for (auto &array : arrays) {
        array.assign(96, 0);
    }
    for (uint32_t round = 1; round <= 200; round++) {
        std::vector<BufferUploadJob> jobs;
        for (uint32_t i = 0; i < 3; i++) {
            std::fill(arrays[i].begin(), arrays[i].end(), round * 3 + i);
            jobs.push_back(job(arrays[i].data(), 0, arrays[i].size(), 4, &pairs[i]));
        }
        list()->begin();
        flush(uploader, jobs);
        list()->end();
        for (uint32_t i = 0; i < 3; i++) {
            std::vector<uint8_t> expected(arrays[i].size() * 4);
            std::memcpy(expected.data(), arrays[i].data(), expected.size());
            ASSERT_EQ(staged(pairs[i], 0, expected.size()), expected) << "round " << round << " array " << i;
        }
    }
}

TEST_F(BufferUploaderTest, AWorkerExecutionRunsTheRecordingAndWaits) {
    {
        RenderWorkerExecution execution(worker.get());
        EXPECT_TRUE(list()->isOpen());
    }
    EXPECT_FALSE(list()->isOpen());
    const std::vector<std::string> operations = renderInterface.log().operations();
    const std::vector<std::string> tail(operations.end() - 3, operations.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"end", "executeCommandLists", "waitForCommandFence"}));
}

// --- A worker with several lists ------------------------------------------------------------

class RenderWorkerRingTest : public FramebufferRecordingTest {
protected:
    // One recording on the ring worker: begin, end, execute; answers the fence it signalled.
    std::string submit(RenderWorker &ring) {
        ring.commandList->begin();
        ring.commandList->end();
        const std::string fence = label(ring.commandFence.get());
        ring.execute();
        return fence;
    }

    // The fences waited on since the log's call `from`, in order.
    std::vector<std::string> fenceWaitsSince(size_t from) {
        const std::vector<RecordedCall> calls = renderInterface.log().calls();
        std::vector<std::string> waits;
        for (size_t i = from; i < calls.size(); ++i) {
            if (calls[i].operation == "waitForCommandFence") {
                waits.push_back(calls[i].args);
            }
        }
        return waits;
    }

    size_t logSize() { return renderInterface.log().calls().size(); }
};

TEST_F(RenderWorkerRingTest, ExecuteWaitsOnlyWhenItComesBackToAListStillRunning) {
    for (const uint32_t lists : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(lists);
        RenderWorker ring(device.get(), "Ring", RenderCommandListType::DIRECT, lists);
        ASSERT_EQ(ring.listCount(), lists);
        std::vector<std::string> signalled;
        for (uint32_t n = 1; n <= 2 * lists + 1; ++n) {
            const size_t before = logSize();
            signalled.push_back(submit(ring));
            EXPECT_EQ(ring.lastSubmission(), n);
            // Execute k comes back to the list of execute k - (lists - 1) once every list ran.
            const std::vector<std::string> expected =
                lists > 1 && n >= lists ? std::vector<std::string>{signalled[n - lists]} : std::vector<std::string>{};
            EXPECT_EQ(fenceWaitsSince(before), expected) << "execute " << n;
            if (lists == 1) {
                ring.wait();  // the plain rhythm
            }
        }
        if (lists > 1) {
            ring.wait();
        }
    }
    // Beginning a list the GPU may still run, or waiting twice on one signal, is a misuse the
    // fixture reports.
}

TEST_F(RenderWorkerRingTest, WaitingForASubmissionWaitsForItAndEveryEarlierOneOnce) {
    RenderWorker ring(device.get(), "Ring", RenderCommandListType::DIRECT, 4);
    const std::string first = submit(ring);
    const std::string second = submit(ring);
    const std::string third = submit(ring);

    struct Row {
        uint64_t number;
        std::vector<std::string> waits;
    };
    const Row rows[] = {
        {0, {}},                // nothing to wait for
        {2, {first, second}},   // the second and the one before it
        {1, {}},                // already finished
        {2, {}},
        {99, {third}},          // not submitted yet: what was submitted
    };
    for (const Row &row : rows) {
        const size_t before = logSize();
        ring.waitForSubmission(row.number);
        EXPECT_EQ(fenceWaitsSince(before), row.waits) << row.number;
    }
    const size_t before = logSize();
    ring.wait();
    EXPECT_EQ(fenceWaitsSince(before), std::vector<std::string>{});
    // The ring goes on without waiting for the lists already known finished.
    submit(ring);
    EXPECT_EQ(fenceWaitsSince(before), std::vector<std::string>{});
}

TEST_F(RenderWorkerRingTest, AnotherThreadMayWaitForTheSubmissionTheOwnerWaitsFor) {
    for (const uint32_t lists : {1u, 3u}) {
        SCOPED_TRACE(lists);
        RenderWorker ring(device.get(), "Ring", RenderCommandListType::DIRECT, lists);
        for (int round = 0; round < 4; ++round) {
            submit(ring);
            const uint64_t number = ring.lastSubmission();
            std::thread other([&] { ring.waitForSubmission(number); });
            other.join();
            // The fence was waited for once: the owner's wait has nothing left to do.
            const size_t before = logSize();
            ring.wait();
            EXPECT_EQ(fenceWaitsSince(before), std::vector<std::string>{});
        }
    }
}

TEST_F(RenderWorkerRingTest, AnotherThreadWaitsEvenWhileTheOwnerWaitsInsideExecute) {
    // The owner's execute comes back to its first list, still running, and waits for it (held
    // here, as on a driver that is behind); meanwhile another thread asks for a submission, as
    // the workload thread does before it draws from a slot.
    struct Row {
        uint32_t lists;
        uint64_t asked;  // the one the owner waits for, or the one it just submitted
    };
    const Row rows[] = {{2, 1}, {2, 2}, {4, 1}, {4, 4}};
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.lists << " lists, submission " << row.asked);
        RenderWorker ring(device.get(), "Ring", RenderCommandListType::DIRECT, row.lists);
        // Each submission's "still running" flag, shared with its fence until someone waits.
        std::vector<std::shared_ptr<std::atomic<bool>>> running;
        for (uint32_t n = 1; n < row.lists; ++n) {
            auto *fence = static_cast<RecordingCommandFence *>(ring.commandFence.get());
            submit(ring);
            running.push_back(fence->running);
        }
        auto *last = static_cast<RecordingCommandFence *>(ring.commandFence.get());
        recordingDevice()->holdFenceWaits(true);
        std::thread owner([&] { submit(ring); });
        const bool ownerInside = recordingDevice()->waitUntilFenceWaitsHeld(1);
        EXPECT_TRUE(ownerInside) << "the owner's execute never waited for its first list";
        running.push_back(last->running);  // set by the owner's submission, before its wait

        std::mutex mutex;
        std::condition_variable returnedChanged;
        bool returned = false;
        bool allFinishedAtReturn = false;
        std::thread waiter([&] {
            ring.waitForSubmission(row.asked);
            bool finished = true;
            for (uint64_t n = 1; n <= row.asked; ++n) {
                finished = finished && !*running[n - 1];
            }
            std::lock_guard lock(mutex);
            allFinishedAtReturn = finished;
            returned = true;
            returnedChanged.notify_all();
        });
        {
            // Nothing this submission depends on can finish while the owner's wait is held, so
            // the waiter is given a moment in which a wait that does not wait would return.
            std::unique_lock lock(mutex);
            EXPECT_FALSE(returnedChanged.wait_for(lock, std::chrono::milliseconds(50), [&] { return returned; }))
                << "returned while the owner was still waiting for submission 1";
        }
        recordingDevice()->holdFenceWaits(false);
        owner.join();
        waiter.join();
        EXPECT_TRUE(allFinishedAtReturn) << "returned with a submission up to " << row.asked << " still running";
        // Every fence was waited for once (the fixture reports a second wait), and the owner's
        // own wait finds only the submissions after the one asked for.
        const size_t before = logSize();
        ring.wait();
        EXPECT_EQ(fenceWaitsSince(before).size(), row.lists - row.asked);
    }
}

TEST_F(RenderWorkerRingTest, ADeferredExecutionWaitsAtOnceOnlyWithASingleList) {
    for (const uint32_t lists : {1u, 2u}) {
        SCOPED_TRACE(lists);
        RenderWorker ring(device.get(), "Ring", RenderCommandListType::DIRECT, lists);
        ring.commandList->begin();
        ring.commandList->end();
        const std::string fence = label(ring.commandFence.get());
        const size_t before = logSize();
        ring.executeDeferred();
        EXPECT_EQ(fenceWaitsSince(before), lists == 1 ? std::vector<std::string>{fence} : std::vector<std::string>{});
        if (lists > 1) {
            ring.wait();
        }
    }
}

} // namespace
} // namespace Vesmer

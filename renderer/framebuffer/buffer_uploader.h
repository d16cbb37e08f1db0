#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "rhi/render_interface.h"

namespace Vesmer {

struct RenderWorker;

// The persistent GPU side of one CPU array: a staging buffer on the upload heap, the GPU buffer
// with the array's usage and typed views of it. Both buffers have `capacity` bytes and only grow.
// Owned by the caller and kept from frame to frame.
struct BufferPair {
    std::unique_ptr<RenderBuffer> uploadBuffer;
    std::unique_ptr<RenderBuffer> gpuBuffer;
    std::vector<std::unique_ptr<RenderBufferFormattedView>> views;
    uint64_t capacity = 0;
};

// One array to bring to the GPU: elements [first, count) of `source` go to the same byte
// offsets of `destination`'s GPU buffer. Copied by value into the uploader.
struct BufferUploadJob {
    const void* source = nullptr;  // null: nothing to upload
    uint64_t first = 0;
    uint64_t count = 0;
    uint64_t stride = 0;  // bytes per element
    RenderBufferFlags usage = RenderBufferFlag::NONE;
    std::vector<RenderFormat> formats;  // one view of the GPU buffer per code, in this order
    BufferPair* destination = nullptr;

    bool hasWork() const { return source != nullptr && count > first; }
};

// Moves CPU arrays into GPU buffers: a "Vesmer Buffer" thread copies the changed element ranges
// into the staging buffers while the caller records the matching GPU copies, so recording and
// copying overlap.
//
// One caller thread drives an uploader: submit, begin the worker's list, the three record
// operations (for several uploaders flushed together: every uploader's barriers before, then every
// uploader's copies, then every uploader's barriers after), end the list, wait, execute and wait
// on the worker. The staging copies must be done (wait) before the list executes.
class BufferUploader {
public:
    // Starts the thread; a failure to start raises the standard library's system error.
    explicit BufferUploader(RenderDevice* device);
    // Stops and joins the thread.
    ~BufferUploader();
    BufferUploader(const BufferUploader&) = delete;
    BufferUploader& operator=(const BufferUploader&) = delete;

    // Takes copies of the jobs, (re)creates the buffers they need on the worker's device and hands
    // the staging copies to the thread. Returns at once. A job whose buffers the device refuses
    // is skipped (one line): nothing of it is copied or recorded, and the next submission tries
    // again.
    void submit(RenderWorker* worker, const std::vector<BufferUploadJob>& jobs);
    // Record into the worker's open list the barriers and copies of the last submission; a
    // submission without work records nothing.
    void recordBarriersBeforeCopy(RenderWorker* worker);
    void recordCopies(RenderWorker* worker);
    void recordBarriersAfterCopy(RenderWorker* worker);
    // Blocks until the thread has finished the staging copies of the last submission. Returns at
    // once after construction or when nothing is pending.
    void wait();

    // The byte size of new buffers for `needed` bytes: half again, at least 256, rounded up to
    // a multiple of 256.
    static uint64_t capacityFor(uint64_t needed);

private:
    void prepareBuffers(RenderWorker* worker);
    void threadLoop();
    void copyToStaging(const BufferUploadJob& job);
    bool jobHasWork(size_t index) const { return m_jobs[index].hasWork() && m_usable[index] != 0; }

    RenderDevice* m_device;
    std::vector<BufferUploadJob> m_jobs;
    // Per job: its buffers exist (a refused creation skips the job).
    std::vector<uint8_t> m_usable;
    std::atomic<bool> m_running{true};
    bool m_busy = false;  // set under both mutexes by submit, cleared under both by the thread
    std::mutex m_jobMutex;
    std::condition_variable m_jobCondition;
    std::mutex m_idleMutex;
    std::condition_variable m_idleCondition;
    std::thread m_thread;
};

} // namespace Vesmer

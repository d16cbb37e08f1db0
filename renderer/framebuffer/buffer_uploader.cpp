/*
 * Copies CPU arrays into GPU buffers through staging buffers, with the memory copy done on a
 * thread of its own. submit() sizes the buffers on the calling thread and wakes that thread, which
 * fills the staging memory while the caller records the barriers before the copy, the copies, and
 * the barriers after it, in that order. The source arrays must stay alive and unchanged until
 * wait() returns, and the GPU may run the recorded copies only after that.
 */
#include "framebuffer/buffer_uploader.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "common/threads.h"
#include "common/render_worker.h"

namespace Vesmer {

namespace {

constexpr uint64_t BufferAlignment = 256;

// Every job's barriers go into one call, built in a vector of the calling thread that keeps
// its capacity.
std::vector<RenderBufferBarrier>& barrierScratch() {
    // The returned reference is emptied by the next call on the same thread, so a caller must
    // finish with one list before asking for another.
    thread_local std::vector<RenderBufferBarrier> barriers;
    barriers.clear();
    return barriers;
}

} // namespace

// Growing by half spares a slowly growing array a new buffer at each submit. 1000 bytes become
// 1500, then 1536 after rounding up to 256; 0 becomes 256, so even an empty array gets a real
// buffer.
uint64_t BufferUploader::capacityFor(uint64_t needed) {
    // needed × 3 / 2 without overflow; sizes near the top of the range are refused by the device.
    const uint64_t grown = needed / 2 * 3 + (needed % 2) * 3 / 2;
    const uint64_t wanted = grown < BufferAlignment ? BufferAlignment : grown;
    // Rounding up would wrap around to a tiny size here, so the huge value is passed on unrounded.
    if (wanted > UINT64_MAX - (BufferAlignment - 1)) {
        return wanted;
    }
    return (wanted + BufferAlignment - 1) / BufferAlignment * BufferAlignment;
}

BufferUploader::BufferUploader(RenderDevice* device) : m_device(device) {
    // Started in the constructor body, when the mutexes, conditions and flags the thread uses are
    // already initialised.
    m_thread = std::thread(&BufferUploader::threadLoop, this);
}

// A submission the thread has not begun is dropped, while one being copied finishes first, because
// the thread holds m_jobMutex during the copy. The jobs are cleared only after the join, when
// nothing else reads them.
BufferUploader::~BufferUploader() {
    {
        std::lock_guard lock(m_jobMutex);
        m_running = false;
    }
    m_jobCondition.notify_all();
    m_thread.join();
    m_jobs.clear();
}

void BufferUploader::submit(RenderWorker* worker, const std::vector<BufferUploadJob>& jobs) {
    {
        std::lock_guard lock(m_jobMutex);
        // The list is copied because prepareBuffers edits the jobs; the arrays they point to are
        // not copied.
        if (&jobs != &m_jobs) {
            m_jobs = jobs;
        }
        prepareBuffers(worker);
        // The thread tests m_busy under m_jobMutex and wait() tests it under m_idleMutex, so it
        // changes only with both held. Both sides lock m_jobMutex first, which rules out a
        // deadlock.
        std::lock_guard idle(m_idleMutex);
        m_busy = true;
    }
    m_jobCondition.notify_all();
}

void BufferUploader::prepareBuffers(RenderWorker* worker) {
    RenderDevice* device = worker != nullptr && worker->device != nullptr ? worker->device : m_device;
    // A job's entry stays 0 when it has no destination or its buffers could not be created.
    m_usable.assign(m_jobs.size(), 0);
    for (size_t i = 0; i < m_jobs.size(); i++) {
        BufferUploadJob& job = m_jobs[i];
        BufferPair* pair = job.destination;
        if (pair == nullptr) {
            continue;
        }
        // Sizes in 64 bits; a product past the range cannot be allocated anyway.
        const bool overflows = job.stride != 0 && job.count > UINT64_MAX / job.stride;
        const uint64_t needed = overflows ? UINT64_MAX : job.count * job.stride;
        // An existing buffer is kept when it is large enough or the job has nothing to upload. A
        // pair without one gets it even for an empty job.
        if (pair->gpuBuffer != nullptr && (!job.hasWork() || pair->capacity >= needed)) {
            m_usable[i] = 1;
            continue;
        }
        // The views belong to the buffer about to be replaced, so they go first. Zeroing the
        // capacity means a failed creation leaves no stale size behind, and the next submit tries
        // again.
        pair->views.clear();
        pair->capacity = 0;
        const uint64_t capacity = overflows ? UINT64_MAX : capacityFor(needed);
        pair->uploadBuffer = device->createBuffer(RenderBufferDesc::UploadBuffer(capacity));
        pair->gpuBuffer = device->createBuffer(RenderBufferDesc::DefaultBuffer(capacity, job.usage));
        if (pair->uploadBuffer == nullptr || pair->gpuBuffer == nullptr) {
            pair->uploadBuffer.reset();
            pair->gpuBuffer.reset();
            std::fprintf(stderr,
                         "[vesmer] The buffer uploader could not create buffers of %" PRIu64
                         " bytes; that array is not uploaded.\n",
                         capacity);
            continue;
        }
        pair->capacity = capacity;
        for (const RenderFormat format : job.formats) {
            pair->views.push_back(pair->gpuBuffer->createBufferFormattedView(format));
        }
        // New buffers hold nothing yet: the whole array goes up.
        job.first = 0;
        m_usable[i] = 1;
    }
}

void BufferUploader::threadLoop() {
    setCurrentThreadName("Vesmer Buffer");
    while (m_running) {
        // Held until the end of the loop pass, so a submit() arriving during the copy blocks
        // instead of replacing the jobs being read.
        std::unique_lock lock(m_jobMutex);
        m_jobCondition.wait(lock, [this] { return !m_running || m_busy; });
        if (m_running) {
            for (size_t i = 0; i < m_jobs.size(); i++) {
                if (jobHasWork(i)) {
                    copyToStaging(m_jobs[i]);
                }
            }
        }
        {
            std::lock_guard idle(m_idleMutex);
            m_busy = false;
        }
        m_idleCondition.notify_all();
    }
}

// count is the length of the whole array, not the number of elements after first. With first 10,
// count 25 and stride 16, bytes 160 to 400 are copied, to the same offsets in the staging buffer.
void BufferUploader::copyToStaging(const BufferUploadJob& job) {
    RenderBuffer* upload = job.destination->uploadBuffer.get();
    const uint64_t begin = job.first * job.stride;
    const uint64_t end = job.count * job.stride;
    auto* mapped = static_cast<uint8_t*>(upload->map(0, nullptr));
    if (mapped == nullptr) {
        std::fprintf(stderr, "[vesmer] The buffer uploader could not map a staging buffer; that array keeps "
                             "its previous contents on the GPU.\n");
        return;
    }
    std::memcpy(mapped + begin, static_cast<const uint8_t*>(job.source) + begin, end - begin);
    const RenderRange written = {begin, end};
    upload->unmap(0, &written);
}

// Reads the jobs without a lock, as do the two methods below, so all three belong between one
// submit() and the next.
void BufferUploader::recordBarriersBeforeCopy(RenderWorker* worker) {
    std::vector<RenderBufferBarrier>& barriers = barrierScratch();
    for (size_t i = 0; i < m_jobs.size(); i++) {
        if (jobHasWork(i)) {
            barriers.push_back({m_jobs[i].destination->gpuBuffer.get(), RenderBufferAccess::WRITE});
        }
    }
    if (!barriers.empty()) {
        worker->commandList->barriers(RenderBarrierStage::COPY, barriers.data(),
                                      static_cast<uint32_t>(barriers.size()), nullptr, 0);
    }
}

void BufferUploader::recordCopies(RenderWorker* worker) {
    for (size_t i = 0; i < m_jobs.size(); i++) {
        if (!jobHasWork(i)) {
            continue;
        }
        // Only commands are recorded here, so the staging bytes may still be on their way; source
        // and destination share one offset.
        const BufferUploadJob& job = m_jobs[i];
        const uint64_t offset = job.first * job.stride;
        worker->commandList->copyBufferRegion({job.destination->gpuBuffer.get(), offset},
                                              {job.destination->uploadBuffer.get(), offset},
                                              (job.count - job.first) * job.stride);
    }
}

void BufferUploader::recordBarriersAfterCopy(RenderWorker* worker) {
    std::vector<RenderBufferBarrier>& barriers = barrierScratch();
    for (size_t i = 0; i < m_jobs.size(); i++) {
        if (jobHasWork(i)) {
            barriers.push_back({m_jobs[i].destination->gpuBuffer.get(), RenderBufferAccess::READ});
        }
    }
    if (!barriers.empty()) {
        // Makes the copied data visible to later draws, compute work and copies that read these
        // buffers.
        worker->commandList->barriers(RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE |
                                          RenderBarrierStage::COPY,
                                      barriers.data(), static_cast<uint32_t>(barriers.size()), nullptr, 0);
    }
}

// Returns at once when the thread has already finished; otherwise it sleeps until m_busy is
// cleared.
void BufferUploader::wait() {
    std::unique_lock lock(m_idleMutex);
    m_idleCondition.wait(lock, [this] { return !m_busy; });
}

} // namespace Vesmer

/*
 * Runs the threads behind the texture cache and the hand-offs between them. Callers queue TMEM
 * uploads and stream threads post decoded replacement files; both go into queues under
 * uploadQueueMutex, and uploadCondition wakes the upload thread. The texture map, its budgets and
 * the eviction lock count are guarded by textureMapMutex, while streamMutex guards the stream
 * requests, the busy-thread count and the preload admission. Shutdown goes the same way as the
 * data: stream threads first, then the upload thread.
 */
#include "textures/texture_cache.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "common/render_worker.h"
#include "shaders/descriptor_sets.h"
#include "textures/stream_thread.h"
#include "textures/tmem_hash.h"

namespace Vesmer {

TextureCache::TextureCache(RenderWorker *directWorker, RenderWorker *copyWorker, uint32_t streamThreadCount,
    const ShaderLibrary *shaderLibrary)
    : shaderLibrary(shaderLibrary), directWorker(directWorker), copyWorker(copyWorker) {
    if (copyWorker->commandQueue != nullptr) {
        copyCommandList = copyWorker->commandQueue->createCommandList(RenderCommandListType::COPY);
    }
    copyFence = copyWorker->device->createCommandFence();
    copySemaphore = directWorker->device->createCommandSemaphore();
    RenderPoolDesc poolDesc;
    poolDesc.heapType = RenderHeapType::UPLOAD;
    poolDesc.useLinearAlgorithm = true;
    poolDesc.allowOnlyBuffers = true;
    pool = directWorker->device->createPool(poolDesc);
    uploadThreadRunning = true;
    // Started after the command list, fence, semaphore and pool exist, since the new thread runs
    // on this object at once.
    uploadThread = std::thread(&TextureCache::uploadThreadLoop, this);
    // Each thread counts as busy until it first waits for a request.
    activeStreamThreads = int(streamThreadCount);
    try {
        for (uint32_t i = 0; i < streamThreadCount; i++) {
            streamThreads.push_back(std::make_unique<StreamThread>(this));
        }
    } catch (...) {
        // The destructor does not run for a constructor that throws: what started stops here.
        {
            // With 4 threads asked for and 2 started, the count drops by 2. Otherwise the wait in
            // stopThreads would never see it reach zero.
            std::lock_guard<std::mutex> lock(streamMutex);
            // Threads that never started never leave their busy count.
            activeStreamThreads -= int(streamThreadCount - uint32_t(streamThreads.size()));
        }
        stopThreads();
        throw;
    }
}

// Drops the requests not yet taken, waits for the stream threads to go idle, then destroys them,
// which joins each one. Their last results are posted by then, before the upload thread is told to
// stop.
void TextureCache::stopThreads() {
    waitForStreamThreads(true);
    while (!streamThreads.empty()) {
        streamThreads.pop_front();
    }
    if (uploadThreadRunning) {
        {
            // Changing the flag under the mutex keeps the notify from falling between a waiter's
            // test and its sleep.
            std::lock_guard<std::mutex> lock(uploadQueueMutex);
            uploadThreadRunning = false;
        }
        uploadCondition.notify_all();
    }
    if (uploadThread.joinable()) {
        uploadThread.join();
    }
}

TextureCache::~TextureCache() {
    // The threads must be joined before the objects they work with are released; the upload
    // buffers then go ahead of the pool.
    stopThreads();
    decodeDescriptorSets.clear();
    tmemUploadBuffers.clear();
    replacementUploadBuffers.clear();
    pool.reset();
    copySemaphore.reset();
    copyFence.reset();
    copyCommandList.reset();
}

void TextureCache::queueGPUUploadTMEM(uint64_t hash, uint64_t creationFrame, const uint8_t *bytes, int32_t byteCount,
    uint32_t width, uint32_t height, uint32_t tlut, const TileDescriptor &loadTile, bool decodeTMEM) {
    TextureUpload upload;
    upload.hash = hash;
    upload.creationFrame = creationFrame;
    upload.width = width;
    upload.height = height;
    upload.tlut = tlut;
    upload.loadTile = loadTile;
    upload.decodeTMEM = decodeTMEM;
    // The upload buffers hold one TMEM image; a longer range is cut to it.
    if (bytes != nullptr && byteCount > 0) {
        // The bytes are copied, so the caller may reuse its memory on return. A null pointer or a
        // count of zero or less still queues the upload, with empty bytes.
        upload.bytes.assign(bytes, bytes + std::min<uint32_t>(uint32_t(byteCount), TMEMBytes));
    }
    {
        std::lock_guard<std::mutex> lock(uploadQueueMutex);
        uploadQueue.push_back(std::move(upload));
    }
    uploadCondition.notify_all();
}

void TextureCache::waitForUploads() {
    std::unique_lock<std::mutex> lock(uploadQueueMutex);
    // Covers uploadQueue alone: stream results and replacement checks may still be pending on
    // return. The stopped flag frees the caller when no thread is left to drain the queue.
    uploadsDoneCondition.wait(lock, [this] { return uploadQueue.empty() || m_uploadThreadStopped; });
}

bool TextureCache::useTexture(uint64_t hash, uint64_t currentFrame, TextureUse &out) {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    return textureMap.use(hash, currentFrame, out);
}

bool TextureCache::lookupTextureIndex(uint64_t hash, uint64_t currentFrame, uint32_t &slot) {
    TextureUse use;
    const bool found = useTexture(hash, currentFrame, use);
    // Written on a miss too, so the slot means something only when the result is true.
    slot = use.slot;
    return found;
}

Texture *TextureCache::getTexture(uint32_t slot) {
    // The mutex covers the lookup, not the returned pointer's later use.
    std::lock_guard<std::mutex> lock(textureMapMutex);
    return textureMap.getTexture(slot);
}

bool TextureCache::evict(uint64_t currentFrame, std::vector<uint64_t> &hashes) {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    return textureMap.evict(currentFrame, hashes);
}

void TextureCache::incrementLock() {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    lockCounter++;
}

void TextureCache::decrementLock() {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    // An unmatched release leaves the count at zero instead of negative, so the next increment and
    // decrement still pair up.
    if (lockCounter <= 0) {
        std::fprintf(stderr, "[vesmer] The texture cache lock was released more often than taken.\n");
        lockCounter = 0;
        return;
    }
    lockCounter--;
    if (lockCounter == 0) {
        // Evicted textures are kept until the last holder releases: after two increments, the
        // first decrement frees nothing.
        textureMap.evictedTextures.clear();
    }
}

void TextureCache::setMemoryBudget(uint64_t bytes) {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    textureMap.replacementMap.limitBytes = bytes;
}

void TextureCache::setPreloadBudget(uint64_t bytes) {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    // A pack install copies this into preloadAdmission, so a change during a load applies from the
    // next install.
    textureMap.replacementMap.preloadLimitBytes = bytes;
}

void TextureCache::getPoolStats(uint64_t &used, uint64_t &cached, uint64_t &limit) {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    used = textureMap.replacementMap.usedBytes;
    cached = textureMap.replacementMap.cachedBytes;
    limit = textureMap.replacementMap.limitBytes;
}

uint64_t TextureCache::getAverageStreamLoadTime() {
    std::lock_guard<std::mutex> lock(streamStatsMutex);
    return streamLoadMicroseconds == 0 || streamLoadCount == 0 ? 0 : streamLoadMicroseconds / streamLoadCount;
}

void TextureCache::addStreamLoadTime(uint64_t microseconds) {
    // StreamThread::load reports failed reads as well, so they count in the average.
    std::lock_guard<std::mutex> lock(streamStatsMutex);
    streamLoadMicroseconds += microseconds;
    streamLoadCount++;
}

void TextureCache::waitForStreamThreads(bool clearQueue) {
    if (clearQueue) {
        std::lock_guard<std::mutex> lock(streamMutex);
        streamQueue = {};
    }
    for (;;) {
        {
            // Threads that were woken but have not taken their request yet still count as idle:
            // a queue with threads to serve it is not done either.
            std::lock_guard<std::mutex> lock(streamMutex);
            // Without stream threads, a queue that still holds requests would never drain, so it
            // does not hold up the wait.
            if (activeStreamThreads <= 0 && (streamQueue.empty() || streamThreads.empty())) {
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Without `take` this is just a question, and another thread may use the room before the answer is
// acted on; the call with `take` decides and reserves in one step. With a budget of 100 and 70
// admitted, 30 bytes fit and 31 do not. Requests from an older pack generation are refused.
bool TextureCache::preloadFits(uint64_t packGeneration, uint64_t bytes, bool take) {
    std::lock_guard<std::mutex> lock(streamMutex);
    PreloadAdmission &admission = preloadAdmission;
    // Admitted bytes never pass the budget, so the room left cannot wrap.
    if (packGeneration != admission.packGeneration || bytes > admission.budgetBytes - admission.admittedBytes) {
        return false;
    }
    if (take) {
        admission.admittedBytes += bytes;
    }
    return true;
}

// Charges reading and decoding against an allowance that grows as textures are admitted. With an
// allowance of 1000 and 900 used, reserving 100 succeeds and 101 is refused uncharged; reporting
// 100 as spent is charged but returns false, as nothing is left. Zero bytes with `spent` just asks
// whether room remains.
bool TextureCache::preloadWork(uint64_t packGeneration, uint64_t bytes, bool spent) {
    std::lock_guard<std::mutex> lock(streamMutex);
    PreloadAdmission &admission = preloadAdmission;
    if (packGeneration != admission.packGeneration) {
        return false;
    }
    // Admitted bytes never pass the budget; a budget near 2^64 allows as good as all.
    const uint64_t allowance = admission.budgetBytes > UINT64_MAX / (PreloadWorkPerBudgetByte + PreloadWorkPerKeptByte) ?
        UINT64_MAX :
        admission.budgetBytes * PreloadWorkPerBudgetByte + admission.admittedBytes * PreloadWorkPerKeptByte;
    // Spent work is charged even past the allowance, so the difference is held at zero rather than
    // wrapping.
    const uint64_t left = admission.workBytes < allowance ? allowance - admission.workBytes : 0;
    if (spent) {
        admission.workBytes = bytes > UINT64_MAX - admission.workBytes ? UINT64_MAX : admission.workBytes + bytes;
        return bytes < left;
    }
    if (bytes > left) {
        return false;
    }
    admission.workBytes += bytes;
    return true;
}

void TextureCache::postStreamResult(StreamResult result) {
    std::vector<StreamResult> one;
    one.push_back(std::move(result));
    postStreamResults(one);
}

void TextureCache::postStreamResults(std::vector<StreamResult> &results) {
    {
        std::lock_guard<std::mutex> lock(uploadQueueMutex);
        for (StreamResult &result : results) {
            // The whole batch is queued under one lock. Its uploads must have finished on the GPU,
            // as StreamThread::loop ensures by waiting before it posts.
            streamResultQueue.push_back(std::move(result));
        }
    }
    results.clear();
    uploadCondition.notify_all();
}

} // namespace Vesmer

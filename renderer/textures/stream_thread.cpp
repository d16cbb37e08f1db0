#include "textures/stream_thread.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "common/threads.h"
#include "textures/replacement_texture.h"
#include "textures/texture_cache.h"

namespace Vesmer {

StreamThread::StreamThread(TextureCache *cache) : m_cache(cache) {
    m_worker = std::make_unique<RenderWorker>(cache->directWorker->device, "Vesmer Stream Worker",
        RenderCommandListType::COPY);
    m_staging = std::make_unique<PooledUploadStaging>(m_worker->device);
    m_thread = std::thread(&StreamThread::loop, this);
}

StreamThread::~StreamThread() {
    {
        // Under the queue's mutex, so the thread cannot miss the wake-up between its test and
        // its wait.
        std::lock_guard<std::mutex> lock(m_cache->streamMutex);
        m_running = false;
    }
    m_cache->streamCondition.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    m_staging.reset();
    m_worker.reset();
}

bool StreamThread::take(StreamRequest &request, bool wait) {
    std::unique_lock<std::mutex> lock(m_cache->streamMutex);
    if (wait) {
        // Idle while waiting; busy again from the moment it is woken.
        m_cache->activeStreamThreads--;
        m_cache->streamCondition.wait(lock, [this] { return !m_running || !m_cache->streamQueue.empty(); });
        m_cache->activeStreamThreads++;
    }
    // Newest first: the texture drawn last is the one most likely to be on screen.
    if (!m_running || m_cache->streamQueue.empty()) {
        return false;
    }
    request = std::move(m_cache->streamQueue.back());
    m_cache->streamQueue.pop_back();
    return true;
}

void StreamThread::load(StreamRequest &request, std::vector<uint8_t> &bytes, std::vector<StreamResult> &results) {
    if (request.relativePath.empty()) {
        return;
    }
    const uint64_t generation = request.packGeneration;
    // A pack load's preload is left for streaming, unread, once the load's budget is full, or
    // once what its preloads read and decode has reached the budget's allowance.
    if (request.withinBudget &&
        (!m_cache->preloadFits(generation, 1, false) || !m_cache->preloadWork(generation, 0, true))) {
        leaveOut(request, results);
        return;
    }
    ReplacementReadAdmission admit;
    if (request.withinBudget) {
        admit = [this, generation](uint64_t bytes, bool spent) {
            return m_cache->preloadWork(generation, bytes, spent);
        };
    }
    const auto start = std::chrono::steady_clock::now();
    const FileSystem *fileSystem = request.fileSystem.get();
    uint64_t size = 0;
    ReplacementFileRead read = ReplacementFileRead::Failed;
    if (fileSystem != nullptr) {
        read = readReplacementFile(*fileSystem, request.relativePath, bytes, size, admit);
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    m_cache->addStreamLoadTime(uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()));
    if (read == ReplacementFileRead::LeftOut) {
        leaveOut(request, results);
        return;
    }
    if (read != ReplacementFileRead::Read || !m_worker->isValid()) {
        return;
    }
    // A PNG's texels as its header states them are the least its texture takes: one that cannot
    // fit is not decoded at all, nor one whose decoding the preloads' allowance has no room for.
    uint32_t width = 0;
    uint32_t height = 0;
    if (request.withinBudget && readPNGSize(bytes.data(), size, width, height)) {
        const uint64_t texelBytes = uint64_t(width) * height * 4;
        if (!m_cache->preloadFits(generation, texelBytes, false) ||
            !m_cache->preloadWork(generation, texelBytes, false)) {
            leaveOut(request, results);
            return;
        }
    }

    std::unique_ptr<Texture> texture =
        loadTextureFromBytes(m_worker->device, m_worker->commandList.get(), bytes.data(), size, *m_staging);
    if (texture == nullptr) {
        return;
    }
    m_batchUploadBytes += texture->memorySize;
    if (request.withinBudget && !m_cache->preloadFits(request.packGeneration, texture->memorySize, true)) {
        // Its upload is recorded in the batch: the texture lives until the batch has run.
        m_leftOutTextures.push_back(std::move(texture));
        leaveOut(request, results);
        return;
    }
    StreamResult result;
    result.texture = std::move(texture);
    result.packIndex = request.packIndex;
    result.relativePath = std::move(request.relativePath);
    result.pinned = request.pinned;
    result.packGeneration = request.packGeneration;
    results.push_back(std::move(result));
}

void StreamThread::leaveOut(StreamRequest &request, std::vector<StreamResult> &results) {
    StreamResult result;
    result.packIndex = request.packIndex;
    result.relativePath = std::move(request.relativePath);
    result.pinned = request.pinned;
    result.packGeneration = request.packGeneration;
    result.leftOut = true;
    results.push_back(std::move(result));
}

void StreamThread::loop() {
    setCurrentThreadName("Vesmer Stream");
    setCurrentThreadPriority(ThreadPriority::BelowNormal);
    std::vector<uint8_t> bytes;
    std::vector<StreamResult> results;
    while (m_running) {
        StreamRequest request;
        if (!take(request, true)) {
            continue;
        }
        // The first file opens the batch; while more requests wait, they join it. Without a
        // worker the files are only read (and timed).
        const bool recording = m_worker->isValid();
        if (recording) {
            m_worker->commandList->begin();
        }
        load(request, bytes, results);
        while (results.size() < MaxBatchFiles && m_batchUploadBytes < MaxBatchUploadBytes && take(request, false)) {
            load(request, bytes, results);
        }
        if (recording) {
            m_worker->commandList->end();
        }
        if (!results.empty()) {
            m_worker->execute();
            m_worker->wait();
            m_cache->postStreamResults(results);
        }
        results.clear();
        m_leftOutTextures.clear();
        m_staging->reset();
        m_batchUploadBytes = 0;
    }
    std::lock_guard<std::mutex> lock(m_cache->streamMutex);
    m_cache->activeStreamThreads--;
}

} // namespace Vesmer

#include "textures/stream_thread.h"

#include <chrono>
#include <cstdio>
#include <new>
#include <vector>

#include "app/threads.h"
#include "textures/replacement_texture.h"
#include "textures/texture_cache.h"

namespace Vesmer {

StreamThread::StreamThread(TextureCache *cache) : m_cache(cache) {
    m_worker = std::make_unique<RenderWorker>(cache->directWorker->device, "Vesmer Stream Worker",
        RenderCommandListType::COPY);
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
    m_uploadBuffer.reset();
    m_worker.reset();
}

void StreamThread::loop() {
    setCurrentThreadName("Vesmer Stream");
    setCurrentThreadPriority(ThreadPriority::BelowNormal);
    std::vector<uint8_t> bytes;
    while (m_running) {
        StreamRequest request;
        bool taken = false;
        {
            std::unique_lock<std::mutex> lock(m_cache->streamMutex);
            m_cache->activeStreamThreads--;
            m_cache->streamCondition.wait(lock, [this] { return !m_running || !m_cache->streamQueue.empty(); });
            m_cache->activeStreamThreads++;
            // Newest first: the texture drawn last is the one most likely to be on screen.
            if (!m_cache->streamQueue.empty()) {
                request = std::move(m_cache->streamQueue.back());
                m_cache->streamQueue.pop_back();
                taken = true;
            }
        }
        if (!taken || request.relativePath.empty()) {
            continue;
        }

        const auto start = std::chrono::steady_clock::now();
        const FileSystem *fileSystem = request.fileSystem.get();
        const uint64_t size = fileSystem != nullptr ? fileSystem->getSize(request.relativePath) : 0;
        bool loaded = false;
        if (size != 0 && size <= MaxReplacementFileBytes) {
            try {
                bytes.resize(size);
                loaded = fileSystem->load(request.relativePath, bytes.data(), size);
            } catch (const std::bad_alloc &) {
                std::fprintf(stderr, "[vesmer] Replacement %s is dropped: no memory for its %llu bytes.\n",
                    request.relativePath.c_str(), (unsigned long long)size);
            }
        }
        const auto elapsed = std::chrono::steady_clock::now() - start;
        m_cache->addStreamLoadTime(uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()));
        if (!loaded || !m_worker->isValid()) {
            continue;
        }

        m_worker->commandList->begin();
        std::unique_ptr<Texture> texture = loadTextureFromBytes(m_worker->device, m_worker->commandList.get(),
            bytes.data(), size, m_uploadBuffer);
        m_worker->commandList->end();
        if (texture == nullptr) {
            continue;
        }
        m_worker->execute();
        m_worker->wait();

        StreamResult result;
        result.texture = std::move(texture);
        result.packIndex = request.packIndex;
        result.relativePath = std::move(request.relativePath);
        result.pinned = request.pinned;
        result.packGeneration = request.packGeneration;
        m_cache->postStreamResult(std::move(result));
    }
    std::lock_guard<std::mutex> lock(m_cache->streamMutex);
    m_cache->activeStreamThreads--;
}

} // namespace Vesmer

// One of the texture cache's "Vesmer Stream" threads: it takes the newest requested replacement
// file, reads it from its pack, decodes it, uploads it on its own copy queue, waits for the
// upload and hands the finished texture to the upload thread. All of them serve one queue, so a
// pack's preloaded files load on every stream thread at once.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "framebuffer/render_worker.h"

namespace Vesmer {

class TextureCache;

class StreamThread {
public:
    // Starts the thread, with its own copy worker on the device of the cache's direct worker.
    explicit StreamThread(TextureCache *cache);
    // Stops and joins; a request the thread had not taken stays in the queue.
    ~StreamThread();
    StreamThread(const StreamThread &) = delete;
    StreamThread &operator=(const StreamThread &) = delete;

private:
    void loop();

    std::unique_ptr<RenderWorker> m_worker;
    TextureCache *m_cache;
    std::atomic<bool> m_running{true};
    std::unique_ptr<RenderBuffer> m_uploadBuffer; // the last texture's upload buffer
    std::thread m_thread;
};

} // namespace Vesmer

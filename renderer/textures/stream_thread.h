// One of the texture cache's "Vesmer Stream" threads: it takes the newest requested replacement
// file, reads it from its pack, decodes it and records its upload on its own copy queue; while
// more requests wait it takes them too, up to a batch, then executes the batch's uploads at once,
// waits for them and hands the finished textures to the upload thread together. All of them
// serve one queue, one request at a time, so a pack's preloaded files load on every stream
// thread at once, each handed over only while the load's preload budget has room.
#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "common/render_worker.h"
#include "textures/replacement_texture.h"

namespace Vesmer {

class TextureCache;
struct StreamRequest;
struct StreamResult;

class StreamThread {
public:
    // Starts the thread, with its own copy worker on the device of the cache's direct worker.
    explicit StreamThread(TextureCache *cache);
    // Stops and joins; a request the thread had not taken stays in the queue.
    ~StreamThread();
    StreamThread(const StreamThread &) = delete;
    StreamThread &operator=(const StreamThread &) = delete;

    // A batch ends at this many files, or once its upload buffers hold this many bytes: a
    // submission and a wait per batch rather than per file, and the first texture of a batch
    // waits for at most a few more decodes.
    static constexpr size_t MaxBatchFiles = 8;
    static constexpr uint64_t MaxBatchUploadBytes = uint64_t(16) << 20;

private:
    void loop();
    // Takes the newest request: waits for one when `wait` is set, else false when none is queued
    // (or the thread is stopping).
    bool take(StreamRequest &request, bool wait);
    // Reads, decodes and records the upload of one request's file into the worker's open list,
    // staged in the thread's staging buffer; a result joins `results`.
    void load(StreamRequest &request, std::vector<uint8_t> &bytes, std::vector<StreamResult> &results);
    // A result without a texture: the pack load's preload budget had no room for the file.
    void leaveOut(StreamRequest &request, std::vector<StreamResult> &results);

    std::unique_ptr<RenderWorker> m_worker;
    TextureCache *m_cache;
    std::atomic<bool> m_running{true};
    std::unique_ptr<PooledUploadStaging> m_staging; // the batch's uploads, until they have run
    uint64_t m_batchUploadBytes = 0;
    std::vector<std::unique_ptr<Texture>> m_leftOutTextures; // decoded, then left out; until the batch has run
    std::thread m_thread;
};

} // namespace Vesmer

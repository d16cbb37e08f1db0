// Test kit: waiting for the texture cache's upload thread. It registers a replacement a stream
// thread loaded at the start of a pass, and only that pass moves the texture into the layout that
// drawing and reading it expect; the pass holds the cache's lock counter until its GPU work is
// done. A test that sees a replacement registered waits for that pass to end before it reads the
// texture or draws with it, or its commands race the pass's barriers.
#pragma once

#include "textures/texture_cache.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace Vesmer {

// True once no pass of the upload thread (nor any other GPU work of the cache) is under way;
// false only after a minute, which a pass that never ends reaches.
inline bool waitForUploadPass(TextureCache &cache) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < giveUp) {
        {
            std::lock_guard<std::mutex> lock(cache.textureMapMutex);
            if (cache.lockCounter == 0) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

} // namespace Vesmer

#include "textures/texture_cache.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "textures/tmem_hash.h"

namespace Vesmer {

void TextureCache::findReplacements(uint64_t hash, uint32_t width, uint32_t height, uint32_t tlut,
    const TileDescriptor &loadTile, const std::vector<uint8_t> &bytes, bool decodeTMEM,
    std::vector<ReplacementCheck> &checks, uint64_t targetHash) {
    const ReplacementMap &replacementMap = textureMap.replacementMap;
    if (replacementMap.packCount() == 0) {
        return;
    }
    // The hash under every version the packs use; older versions are computed again from the
    // TMEM image, which a short upload fills with zeros.
    std::array<uint8_t, TMEMBytes> tmem{};
    if (!bytes.empty()) {
        std::memcpy(tmem.data(), bytes.data(), std::min<size_t>(bytes.size(), TMEMBytes));
    }
    std::array<uint64_t, CurrentTMEMHashVersion + 1> versionHashes{};
    for (uint32_t version : replacementMap.hashVersions) {
        if (version == 0 || version > CurrentTMEMHashVersion) {
            continue;
        }
        versionHashes[version] = (decodeTMEM && version < CurrentTMEMHashVersion)
            ? hashTMEMTile(tmem.data(), loadTile, width, height, tlut, version)
            : hash;
    }
    for (uint32_t pack = replacementMap.packCount(); pack-- > 0;) {
        const uint32_t version = replacementMap.packHashVersions[pack];
        if (version == 0 || version > CurrentTMEMHashVersion) {
            continue;
        }
        const uint64_t packHash = versionHashes[version];
        if (targetHash != 0 && packHash != targetHash) {
            continue;
        }
        auto found = replacementMap.resolvedMaps[pack].find(packHash);
        if (found != replacementMap.resolvedMaps[pack].end()) {
            checks.push_back(found->second);
            return;
        }
    }
}

void TextureCache::recheckReplacements(bool clearPending, uint64_t hashFilter) {
    {
        std::lock_guard<std::mutex> lock(uploadQueueMutex);
        if (clearPending) {
            checkQueue.clear();
        }
        for (uint32_t slot = 0; slot < textureMap.getMaxIndex(); slot++) {
            const Texture *texture = textureMap.textures[slot];
            if (texture != nullptr) {
                findReplacements(textureMap.hashes[slot], texture->width, texture->height, texture->tlut,
                    texture->loadTile, texture->bytes, texture->decodeTMEM, checkQueue, hashFilter);
            }
        }
    }
    uploadCondition.notify_all();
}

bool TextureCache::hasReplacement(uint64_t hash) {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    const ReplacementMap &replacementMap = textureMap.replacementMap;
    for (uint32_t pack = replacementMap.packCount(); pack-- > 0;) {
        if (replacementMap.resolvedMaps[pack].count(hash) != 0) {
            return true;
        }
    }
    return false;
}

void TextureCache::installReplacementPacks(ReplacementPackLists lists) {
    std::unique_lock<std::mutex> lock(textureMapMutex);
    clearReplacementsLocked();
    installReplacementPacksLocked(std::move(lists), lock);
}

void TextureCache::clearReplacementsLocked() {
    // The texture-map mutex is held, so the upload thread cannot queue a request for the packs
    // going away between this wait and the clearing below.
    waitForStreamThreads(true);
    {
        std::lock_guard<std::mutex> lock(streamStatsMutex);
        streamLoadMicroseconds = 0;
        streamLoadCount = 0;
    }
    {
        // Each finished its upload before it was posted.
        std::lock_guard<std::mutex> lock(uploadQueueMutex);
        streamResultQueue.clear();
    }
    textureMap.clearReplacements();
    textureMap.replacementMap.clear(textureMap.evictedTextures);
}

void TextureCache::installReplacementPacksLocked(ReplacementPackLists lists, std::unique_lock<std::mutex> &lock) {
    ReplacementMap &replacementMap = textureMap.replacementMap;
    replacementMap.setPacks(std::move(lists));

    // Preloaded files are loaded by the stream threads right away, until the preload budget is
    // full; the threads take the last queued first, so the last pack's files come first.
    bool queued = false;
    {
        std::lock_guard<std::mutex> streamLock(streamMutex);
        preloadAdmission = {replacementMap.packGeneration, replacementMap.preloadLimitBytes, 0, 0};
        for (uint32_t pack = 0; pack < replacementMap.packCount(); pack++) {
            for (const std::string &path : replacementMap.requestedPaths[pack]) {
                streamQueue.push_back(
                    {pack, path, true, replacementMap.fileSystems[pack], replacementMap.packGeneration, true});
                queued = true;
            }
        }
    }
    if (queued) {
        // Checks queued for the old packs would otherwise run against the new ones while the lock
        // is free; every resident texture is checked again below.
        {
            std::lock_guard<std::mutex> queueLock(uploadQueueMutex);
            checkQueue.clear();
        }
        streamCondition.notify_all();
        // The packs are whole: the upload thread registers the preloaded files as they come (so
        // the budget holds during the load, not only after it) and drawing goes on meanwhile.
        lock.unlock();
        waitForStreamThreads(false);
        lock.lock();
    }
    recheckReplacements(true, 0);
}

} // namespace Vesmer

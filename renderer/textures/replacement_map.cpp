/*
 * Keeps the loaded replacement textures of the packs, counts their uses and evicts unused ones
 * once the pool limit or the preload budget is exceeded. addLoadedTexture puts a texture on the
 * unused list of its kind; addReference takes it off and removeReference returns it to the front,
 * while evictUnused frees from the back. The unused lists, the two pointer tables and the byte
 * counters describe the same entries and must change together. Textures that leave go to the
 * caller's `evicted` list, and setPacks and clear replace the per-pack state as a whole.
 */
#include "textures/replacement_map.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <nlohmann/json.hpp>
#include <ostream>
#include <set>

namespace Vesmer {

Texture *ReplacementMap::addLoadedTexture(std::unique_ptr<Texture> texture, uint32_t packIndex,
    const std::string &relativePath, bool evictable, std::vector<std::unique_ptr<Texture>> &evicted) {
    // The look-up creates an empty entry for a new file, so a null texture here means that the
    // file was not loaded yet.
    LoadedReplacement &entry = loadedReplacements[PackFileKey{packIndex, relativePath}];
    if (entry.texture != nullptr) {
        // Slots may draw the texture already loaded for this file; the duplicate waits for the
        // deferred deletion like any evicted texture.
        evicted.push_back(std::move(texture));
        return entry.texture.get();
    }
    entry.packIndex = packIndex;
    entry.relativePath = relativePath;
    entry.texture = std::move(texture);
    Texture *raw = entry.texture.get();
    if (evictable) {
        unusedTextures.push_front(raw);
        entry.unusedPosition = unusedTextures.begin();
        // The table points into loadedReplacements. An unordered_map does not move its values when
        // it rehashes, so the pointer holds until the entry is erased.
        replacementOfTexture[raw] = &entry;
    } else {
        // The file is loaded again, so it leaves the evicted set; otherwise isEvictedPreload would
        // go on reporting it.
        if (packIndex < evictedPreloads.size()) {
            evictedPreloads[packIndex].erase(relativePath);
        }
        entry.preloaded = true;
        unusedPreloaded.push_front(raw);
        entry.unusedPosition = unusedPreloaded.begin();
        preloadedOfTexture[raw] = &entry;
        preloadedBytes += raw->memorySize;
        usedBytes += raw->memorySize;
    }
    entry.unusedListed = true;
    cachedBytes += raw->memorySize;
    return raw;
}

Texture *ReplacementMap::getLoadedTexture(uint32_t packIndex, const std::string &relativePath) const {
    // A find, unlike the operator[] in addLoadedTexture, adds no entry for an unknown file.
    auto found = loadedReplacements.find(PackFileName{packIndex, relativePath});
    return found != loadedReplacements.end() ? found->second.texture.get() : nullptr;
}

bool ReplacementMap::isEvictable(const Texture *texture) const {
    return replacementOfTexture.count(texture) != 0;
}

bool ReplacementMap::isCounted(const Texture *texture) const {
    return replacementOfTexture.count(texture) != 0 || preloadedOfTexture.count(texture) != 0;
}

bool ReplacementMap::isEvictedPreload(uint32_t packIndex, const std::string &relativePath) const {
    return packIndex < evictedPreloads.size() && evictedPreloads[packIndex].count(relativePath) != 0;
}

void ReplacementMap::leaveForStreaming(uint32_t packIndex, const std::string &relativePath) {
    if (packIndex >= requestedPaths.size() || packIndex >= evictedPreloads.size() ||
        getLoadedTexture(packIndex, relativePath) != nullptr) {
        return;
    }
    requestedPaths[packIndex].erase(relativePath);
    evictedPreloads[packIndex].insert(relativePath);
}

// The pointer is looked up by address and not read through, so null or a texture that is no loaded
// replacement gives null. addLoadedTexture enters a texture in just one of the two tables, so
// their order does not matter.
LoadedReplacement *ReplacementMap::countedEntry(const Texture *texture) {
    auto found = replacementOfTexture.find(texture);
    if (found != replacementOfTexture.end()) {
        return found->second;
    }
    auto preloaded = preloadedOfTexture.find(texture);
    return preloaded != preloadedOfTexture.end() ? preloaded->second : nullptr;
}

void ReplacementMap::addReference(const Texture *texture) {
    LoadedReplacement *entry = countedEntry(texture);
    if (entry == nullptr) {
        return;
    }
    if (entry->references == 0) {
        // unusedPosition is valid only while the entry is listed; the flag keeps a stale iterator
        // from being erased.
        if (entry->unusedListed) {
            (entry->preloaded ? unusedPreloaded : unusedTextures).erase(entry->unusedPosition);
            entry->unusedListed = false;
        }
        // Preloaded bytes count as used the whole time they are loaded.
        if (!entry->preloaded) {
            usedBytes += texture->memorySize;
        }
    }
    entry->references++;
}

void ReplacementMap::removeReference(const Texture *texture) {
    LoadedReplacement *entry = countedEntry(texture);
    // Without the zero test, one release too many would wrap the unsigned count to 4294967295.
    if (entry == nullptr || entry->references == 0) {
        return;
    }
    entry->references--;
    if (entry->references == 0) {
        std::list<Texture *> &unused = entry->preloaded ? unusedPreloaded : unusedTextures;
        unused.push_front(entry->texture.get());
        entry->unusedPosition = unused.begin();
        entry->unusedListed = true;
        // For an evictable texture of 10 bytes, usedBytes gains 10 at the first reference, does
        // not change at the second and loses 10 when the last one goes. cachedBytes holds the 10
        // until eviction.
        if (!entry->preloaded) {
            usedBytes -= texture->memorySize;
        }
    }
}

void ReplacementMap::evictEntry(LoadedReplacement *entry, std::vector<std::unique_ptr<Texture>> &evicted) {
    if (entry->packIndex < requestedPaths.size()) {
        requestedPaths[entry->packIndex].erase(entry->relativePath);
    }
    evicted.push_back(std::move(entry->texture));
    // The key only views entry->relativePath, so the entry must stay whole until the erase; after
    // it, `entry` dangles.
    auto found = loadedReplacements.find(PackFileName{entry->packIndex, entry->relativePath});
    if (found != loadedReplacements.end()) {
        loadedReplacements.erase(found);
    }
}

void ReplacementMap::evictUnused(std::vector<std::unique_ptr<Texture>> &evicted) {
    // Preloaded bytes are part of cachedBytes, so they can push evictable textures out. With a
    // limit of 100, 130 cached and unused sizes of 20 and 30 from the back, the total goes 130,
    // 110, 80 and the loop stops.
    while (cachedBytes > limitBytes && !unusedTextures.empty()) {
        Texture *texture = unusedTextures.back();
        unusedTextures.pop_back();
        auto found = replacementOfTexture.find(texture);
        if (found != replacementOfTexture.end()) {
            LoadedReplacement *entry = found->second;
            replacementOfTexture.erase(found);
            evictEntry(entry, evicted);
        }
        // The texture now lives in `evicted`, so its size can still be read. Unused evictable
        // bytes are not in usedBytes, so only cachedBytes drops; min keeps the unsigned counter
        // from wrapping.
        cachedBytes -= std::min(cachedBytes, texture->memorySize);
    }
    while (preloadedBytes > preloadLimitBytes && !unusedPreloaded.empty()) {
        Texture *texture = unusedPreloaded.back();
        unusedPreloaded.pop_back();
        const uint64_t size = texture->memorySize;
        auto found = preloadedOfTexture.find(texture);
        if (found != preloadedOfTexture.end()) {
            LoadedReplacement *entry = found->second;
            preloadedOfTexture.erase(found);
            // Recorded before evictEntry, which destroys the entry that holds the path.
            if (entry->packIndex < evictedPreloads.size()) {
                evictedPreloads[entry->packIndex].insert(entry->relativePath);
            }
            evictEntry(entry, evicted);
        }
        // Preloaded bytes were added to three counters at loading, so they leave all three.
        preloadedBytes -= std::min(preloadedBytes, size);
        usedBytes -= std::min(usedBytes, size);
        cachedBytes -= std::min(cachedBytes, size);
    }
}

void ReplacementMap::clear(std::vector<std::unique_ptr<Texture>> &evicted) {
    // The textures are moved out first, because clearing the tables would destroy them at once.
    for (auto &[key, entry] : loadedReplacements) {
        if (entry.texture != nullptr) {
            evicted.push_back(std::move(entry.texture));
        }
    }
    for (auto &[path, lowMip] : lowMipTextures) {
        if (lowMip.texture != nullptr) {
            evicted.push_back(std::move(lowMip.texture));
        }
    }
    loadedReplacements.clear();
    replacementOfTexture.clear();
    unusedTextures.clear();
    preloadedOfTexture.clear();
    unusedPreloaded.clear();
    lowMipTextures.clear();
    fileSystems.clear();
    resolvedMaps.clear();
    packHashVersions.clear();
    requestedPaths.clear();
    evictedPreloads.clear();
    waitingChecks.clear();
    hashVersions.clear();
    packSources.clear();
    database = ReplacementDatabase();
    singleDirectoryPack = false;
    usedBytes = 0;
    cachedBytes = 0;
    preloadedBytes = 0;
    packGeneration++;
}

void ReplacementMap::setPacks(ReplacementPackLists lists) {
    // resolvedMaps sets the pack count. The other lists are brought to its length so that one pack
    // index is valid in each of them.
    const size_t count = lists.resolvedMaps.size();
    lists.fileSystems.resize(count);
    lists.packHashVersions.resize(count, 0);
    lists.requestedPaths.resize(count);
    fileSystems = std::move(lists.fileSystems);
    resolvedMaps = std::move(lists.resolvedMaps);
    packHashVersions = std::move(lists.packHashVersions);
    requestedPaths = std::move(lists.requestedPaths);
    waitingChecks.assign(count, {});
    evictedPreloads.assign(count, {});
    // The set sorts and drops repeats: pack versions 5, 0, 3, 5 give hashVersions 3, 5.
    std::set<uint32_t> versions;
    for (uint32_t version : packHashVersions) {
        if (version != 0) {
            versions.insert(version);
        }
    }
    hashVersions.assign(versions.begin(), versions.end());
    packGeneration++;
}

bool ReplacementMap::writeDatabase(std::ostream &stream) const {
    try {
        // dump throws on text that is not valid UTF-8, before any of it reaches the stream. endl
        // flushes, so a failed write shows in the state tested below.
        stream << database.toJson().dump(4) << std::endl;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "JSON writing error: %s\n", error.what());
        return false;
    }
    return !stream.bad() && !stream.fail();
}

void ReplacementMap::removeUnusedEntries() {
    std::vector<ReplacementTexture> kept;
    for (ReplacementTexture &texture : database.textures) {
        // An entry with a path stays whether or not its file exists. One without a path stays only
        // if the first pack resolved its hash to a file, so with no packs loaded all of those go.
        bool keep = !texture.path.empty();
        if (!keep && !resolvedMaps.empty()) {
            auto found = resolvedMaps[0].find(hashFromText(texture.hashes.vesmer));
            keep = found != resolvedMaps[0].end() && !found->second.path.empty();
        }
        if (keep) {
            kept.push_back(std::move(texture));
        }
    }
    database.textures = std::move(kept);
    // The hash index was built for the old list, so it is rebuilt for the kept entries.
    database.buildHashIndex();
}

} // namespace Vesmer

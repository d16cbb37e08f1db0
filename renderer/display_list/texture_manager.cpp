/*
 * Hashes the TMEM contents a draw samples and queues a texture upload the first time a hash turns
 * up. The decoded, raw-range and known-hash paths all go through uploadedHashes, where the result
 * of the insert decides whether the cache hears of the texture. Evictions have to come back
 * through removeHashes, or a later draw would use a hash with no upload behind it.
 */
#include "display_list/texture_manager.h"

#include <algorithm>
#include <cstring>
#include <xxhash.h>

#include "common/draw_call.h"
#include "display_list/rdp.h"
#include "display_list/renderer_state.h"
#include "textures/texture_cache.h"
#include "textures/tmem_hash.h"

namespace Vesmer {

namespace {

// Undecoded uploads and known hashes carry no load tile.
const TileDescriptor NoLoadTile;

// Dumps of range uploads need a picture size a texture can have.
constexpr uint32_t MaxDumpSide = 4096;

} // namespace

uint64_t TextureManager::uploadTMEMTile(const RendererState& state, const DrawCallTile& drawTile, TextureCache& cache,
                                        uint64_t creationFrame, uint32_t width, uint32_t height, uint32_t tlut) {
    const uint8_t* tmem = state.rdp->tmem;
    const uint64_t hash = hashTMEMTile(tmem, drawTile.tile, width, height, tlut, CurrentTMEMHashVersion);
    if (uploadedHashes.insert(hash).second) {
        cache.queueGPUUploadTMEM(hash, creationFrame, tmem, TMEMBytes, width & 0xFFFF, height & 0xFFFF, tlut,
                                 drawTile.tile, true);
    }
    // Kept outside the new-hash branch, so textures already resident when dumping starts are
    // dumped too; writeTextureDump drops the repeats.
    if (!state.dumpFolder.empty()) {
        writeTextureDump(hash, state, drawTile, static_cast<uint16_t>(width), static_cast<uint16_t>(height), tlut);
    }
    return hash;
}

uint64_t TextureManager::uploadTMEMRange(const RendererState& state, const DrawCallTile& drawTile,
                                         TextureCache& cache, uint64_t creationFrame, uint16_t offset, uint16_t size,
                                         uint16_t width, uint16_t height, uint32_t tlut) {
    const uint8_t* tmem = state.rdp->tmem;
    // The palette of a 4-bit tile with palette 15 ends 128 bytes past TMEM: only the bytes inside
    // are hashed, while the offset and size appended are the caller's, so ranges stay apart.
    const uint32_t first = std::min<uint32_t>(offset, TMEMBytes);
    // With a 4096-byte TMEM, offset 3968 and size 256 give first 3968 and last 4096: 128 bytes are
    // hashed, plus the tail. An offset past the end makes both equal, and only the tail is hashed.
    const uint32_t last = std::min<uint32_t>(uint32_t(offset) + size, TMEMBytes);
    uint8_t bytes[TMEMBytes + 4];
    std::memcpy(bytes, tmem + first, last - first);
    uint8_t* tail = bytes + (last - first);
    tail[0] = static_cast<uint8_t>(offset & 0xFF);
    tail[1] = static_cast<uint8_t>(offset >> 8);
    tail[2] = static_cast<uint8_t>(size & 0xFF);
    tail[3] = static_cast<uint8_t>(size >> 8);
    const uint64_t hash = XXH3_64bits(bytes, last - first + 4);
    if (uploadedHashes.insert(hash).second) {
        // The cache gets the whole TMEM image, not the hashed slice; tlut goes only to the dump.
        cache.queueGPUUploadTMEM(hash, creationFrame, tmem, TMEMBytes, width, height, 0, NoLoadTile, false);
    }
    if (!state.dumpFolder.empty() && width != 0 && height != 0 && width <= MaxDumpSide && height <= MaxDumpSide) {
        writeTextureDump(hash, state, drawTile, width, height, tlut);
    }
    return hash;
}

void TextureManager::useKnownHash(const RendererState&, TextureCache& cache, uint64_t creationFrame, uint16_t width,
                                  uint16_t height, uint64_t hash) {
    if (uploadedHashes.insert(hash).second) {
        cache.queueGPUUploadTMEM(hash, creationFrame, nullptr, 0, width, height, 0, NoLoadTile, false);
    }
}

// Hashes that are not in the set are ignored. dumpedHashes keeps its entries, so a texture queued
// again after eviction is not dumped twice.
void TextureManager::removeHashes(const std::vector<uint64_t>& hashes) {
    for (uint64_t hash : hashes) {
        uploadedHashes.erase(hash);
    }
}

} // namespace Vesmer

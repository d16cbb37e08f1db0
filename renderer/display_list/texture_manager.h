// Texture hashes of the tiles a frame's draws sample. Every hash reaches the texture cache once
// per residency (again only after the cache evicted it), and while a dump folder is set every
// new hash leaves one dump set: the TMEM image, the tile, and the console-memory bytes of the
// loads that filled TMEM, from which the hash can be computed again outside the renderer.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

namespace Vesmer {

class RendererState;
class TextureCache;
struct DrawCallTile;

// Used only by the renderer state while it submits a frame, on the display-list thread; it has
// no lock. Nothing here fails: the cache takes every upload and dump files that cannot be
// written are skipped.
class TextureManager {
public:
    // The hash of the TMEM bytes the tile samples; a new one is queued as a TMEM image to decode.
    // Dumps when the state's dump folder is set (once per hash).
    uint64_t uploadTMEMTile(const RendererState& state, const DrawCallTile& drawTile, TextureCache& cache,
                            uint64_t creationFrame, uint32_t width, uint32_t height, uint32_t tlut);
    // The hash of TMEM bytes [offset, offset + size) with the offset and size appended (2
    // little-endian bytes each); a new one is queued undecoded. Only bytes inside TMEM are hashed.
    // Dumps when the dump folder is set and width and height are both 1 to 4096.
    uint64_t uploadTMEMRange(const RendererState& state, const DrawCallTile& drawTile, TextureCache& cache,
                             uint64_t creationFrame, uint16_t offset, uint16_t size, uint16_t width,
                             uint16_t height, uint32_t tlut);
    // A tile that already carries its hash: queued without bytes when new; never dumped.
    void useKnownHash(const RendererState& state, TextureCache& cache, uint64_t creationFrame, uint16_t width,
                      uint16_t height, uint64_t hash);
    // Forgets hashes the cache evicted, so that their next draw queues them again.
    void removeHashes(const std::vector<uint64_t>& hashes);
    // texture_dump.cpp: writes the hash's dump set into the state's dump folder unless this
    // dump run already wrote it.
    void writeTextureDump(uint64_t hash, const RendererState& state, const DrawCallTile& drawTile, uint16_t width,
                          uint16_t height, uint32_t tlut);

    std::set<uint64_t> uploadedHashes;
    // Emptied by the editor whenever dumping starts.
    std::set<uint64_t> dumpedHashes;
};

} // namespace Vesmer

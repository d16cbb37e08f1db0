#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "display_list/rdp_records.h"
#include "rhi/render_interface.h"

namespace Vesmer {

class UploadStaging;

// One GPU texture of the texture cache: an upload of TMEM bytes (the raw bytes texture and, when
// decoded, the RGBA texture that draws sample) or a replacement image. Deleted with its GPU
// objects, only once no GPU work recorded from the cache's slot arrays can still read it.
struct Texture {
    uint64_t creationFrame = 0;
    std::unique_ptr<RenderTexture> texture; // what draws sample; empty without decoding
    std::unique_ptr<RenderTexture> tmem;    // the raw bytes, one row of R8_UINT; empty for replacements
    RenderFormat format = RenderFormat::R8_UINT;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t tlut = 0;
    TileDescriptor loadTile;
    uint32_t mipmaps = 1;
    uint64_t memorySize = 0;     // replacements: the GPU bytes it accounts for
    std::vector<uint8_t> bytes;  // the uploaded TMEM image; empty when the upload carried none
    bool decodeTMEM = false;

    // Replacement images (replacement_texture.cpp, dds.cpp): fill format, size, mip count and
    // memorySize, create the GPU texture and its upload buffer (from `pool` under `poolMutex`
    // when a pool is given, else from the device; it replaces what `uploadBuffer` held), and
    // record the copy into `commandList`. False when the device refuses an object or, for a
    // DDS file, when it is not an image this renderer can draw.
    bool setRGBA32(RenderDevice *device, RenderCommandList *commandList, const uint8_t *pixels, uint32_t width,
        uint32_t height, uint64_t rowBytes, std::unique_ptr<RenderBuffer> &uploadBuffer, RenderPool *pool,
        std::mutex *poolMutex);
    bool setDDS(RenderDevice *device, RenderCommandList *commandList, const uint8_t *bytes, uint64_t size,
        std::unique_ptr<RenderBuffer> &uploadBuffer, RenderPool *pool, std::mutex *poolMutex);
    // The same with the upload staged where `staging` puts it.
    bool setRGBA32(RenderDevice *device, RenderCommandList *commandList, const uint8_t *pixels, uint32_t width,
        uint32_t height, uint64_t rowBytes, UploadStaging &staging);
    bool setDDS(RenderDevice *device, RenderCommandList *commandList, const uint8_t *bytes, uint64_t size,
        UploadStaging &staging);
};

} // namespace Vesmer

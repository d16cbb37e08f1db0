#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "display_list/rdp_records.h"
#include "rhi/render_interface.h"

namespace Vesmer {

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
};

} // namespace Vesmer

// Low-mip caches: any bytes through the reader on a recording device. A file read whole gives
// textures whose copies all read inside the one upload buffer; a refused file keeps nothing and
// records nothing.
#include <cstddef>
#include <cstdint>
#include <string>

#include "texture_kit.h"
#include "textures/replacement_texture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::RecordingUpload upload;
    Vesmer::RenderCommandList* list = upload.begin();
    std::unique_ptr<Vesmer::RenderBuffer> uploadBuffer;
    Vesmer::LowMipTextures lowMips;
    uint64_t bytes = 0;
    const bool read = Vesmer::loadLowMipCache(upload.device(), list, data, size, uploadBuffer, lowMips, bytes);
    if (read) {
        uint64_t sum = 0;
        for (const auto& [path, entry] : lowMips) {
            sum += entry.texture->memorySize;
        }
        if (sum != bytes || (!lowMips.empty() && !fuzz::copiesInside(upload.copies(), uploadBuffer.get()))) {
            __builtin_trap();
        }
    } else if (!lowMips.empty() || bytes != 0 || upload.commandCount() != 0) {
        __builtin_trap();
    }
    upload.end();
    return 0;
}

// Replacement images (PNG, and DDS by its magic): any bytes through the loader on a recording
// device. An accepted image is uploaded whole, one copy per level inside the upload buffer;
// anything else records nothing.
#include <cstddef>
#include <cstdint>

#include "texture_kit.h"
#include "textures/replacement_texture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::RecordingUpload upload;
    Vesmer::RenderCommandList* list = upload.begin();
    std::unique_ptr<Vesmer::RenderBuffer> uploadBuffer;
    std::unique_ptr<Vesmer::Texture> texture =
        Vesmer::loadTextureFromBytes(upload.device(), list, data, size, uploadBuffer);
    if (texture != nullptr) {
        // Nothing decodes past the cap on decoded bytes, however little data states it.
        if (upload.copies().size() != texture->mipmaps || !fuzz::copiesInside(upload.copies(), uploadBuffer.get()) ||
            texture->memorySize != uploadBuffer->getDesc().size ||
            (texture->format == Vesmer::RenderFormat::R8G8B8A8_UNORM &&
                uint64_t(texture->width) * texture->height * 4 > Vesmer::MaxReplacementDecodedBytes)) {
            __builtin_trap();
        }
    } else if (upload.commandCount() != 0) {
        __builtin_trap();
    }
    upload.end();
    return 0;
}

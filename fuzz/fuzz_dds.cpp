// DDS replacement images: any bytes through the header reader and the upload. An accepted file
// gives a texture whose every recorded copy reads inside its upload buffer; a refused one leaves
// nothing recorded.
#include <cstddef>
#include <cstdint>

#include "texture_kit.h"
#include "textures/replacement_texture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::RecordingUpload upload;
    Vesmer::DDSDescriptor descriptor;
    const bool header = Vesmer::decodeDDSHeader(data, size, descriptor);

    Vesmer::RenderCommandList* list = upload.begin();
    std::unique_ptr<Vesmer::RenderBuffer> uploadBuffer;
    Vesmer::Texture texture;
    const bool accepted = texture.setDDS(upload.device(), list, data, size, uploadBuffer, nullptr, nullptr);
    if (accepted) {
        if (!header || texture.texture == nullptr || upload.copies().size() != texture.mipmaps ||
            !fuzz::copiesInside(upload.copies(), uploadBuffer.get())) {
            __builtin_trap();
        }
    } else if (upload.commandCount() != 0) {
        __builtin_trap();
    }
    upload.end();
    return 0;
}

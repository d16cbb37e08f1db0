// The image library, limited to PNG and to the sides the renderer takes; this file is its only
// user and keeps it to itself.
#include "textures/replacement_texture.h"

#include <climits>
#include <cstdio>
#include <cstring>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS 16384
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace Vesmer {

static_assert(STBI_MAX_DIMENSIONS == MaxReplacementDimension);

namespace {

// Whether the PNG's first image-data chunk is empty. The image library copies that chunk into a
// buffer it has not allocated yet (a null pointer, for zero bytes), which the compiler may take
// as proof that the pointer is set; such files are refused before they reach it.
bool firstDataChunkIsEmpty(const uint8_t *bytes, uint64_t size) {
    constexpr uint64_t SignatureSize = 8;
    for (uint64_t position = SignatureSize; position <= size && size - position >= 8;) {
        const uint32_t length = uint32_t(bytes[position]) << 24 | uint32_t(bytes[position + 1]) << 16 |
            uint32_t(bytes[position + 2]) << 8 | uint32_t(bytes[position + 3]);
        if (std::memcmp(bytes + position + 4, "IDAT", 4) == 0) {
            return length == 0;
        }
        // Length, type, data and CRC.
        if (size - position < 12 + uint64_t(length)) {
            break;
        }
        position += 12 + uint64_t(length);
    }
    return false;
}

// A chunk before the end chunk whose stated length runs past the end of the file. The
// decoder grows its data buffer to a chunk's stated length before it finds the bytes
// missing, so a few bytes could make it ask for gigabytes.
bool chunkRunsPastEnd(const uint8_t *bytes, uint64_t size) {
    constexpr uint64_t SignatureSize = 8;
    for (uint64_t position = SignatureSize; position <= size && size - position >= 8;) {
        const uint32_t length = uint32_t(bytes[position]) << 24 | uint32_t(bytes[position + 1]) << 16 |
            uint32_t(bytes[position + 2]) << 8 | uint32_t(bytes[position + 3]);
        if (size - position < 12 + uint64_t(length)) {
            return true;
        }
        if (std::memcmp(bytes + position + 4, "IEND", 4) == 0) {
            return false;
        }
        position += 12 + uint64_t(length);
    }
    return false;
}

// The width and height of the header chunk, which a PNG file holds first: big-endian words
// right after the signature, the chunk's length and its type "IHDR".
bool statedSides(const uint8_t *bytes, uint64_t size, uint32_t &width, uint32_t &height) {
    static constexpr uint8_t Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes == nullptr || size < 24 || std::memcmp(bytes, Signature, 8) != 0 ||
        std::memcmp(bytes + 12, "IHDR", 4) != 0) {
        return false;
    }
    auto word = [&](uint64_t at) {
        return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 |
            uint32_t(bytes[at + 3]);
    };
    width = word(16);
    height = word(20);
    return true;
}

} // namespace

void PNGPixelsDeleter::operator()(uint8_t *pixels) const {
    stbi_image_free(pixels);
}

bool readPNGSize(const uint8_t *bytes, uint64_t size, uint32_t &width, uint32_t &height) {
    if (bytes == nullptr || size == 0 || size > uint64_t(INT_MAX)) {
        return false;
    }
    int w = 0, h = 0, components = 0;
    if (stbi_info_from_memory(bytes, int(size), &w, &h, &components) == 0 || w <= 0 || h <= 0) {
        return false;
    }
    width = uint32_t(w);
    height = uint32_t(h);
    return true;
}

bool decodePNG(const uint8_t *bytes, uint64_t size, PNGImage &image) {
    uint32_t width = 0, height = 0;
    // The header alone decides the size, so an oversized image is refused before the decoder
    // allocates anything for it (the decoder, limited to the same sides, would refuse it
    // without saying why).
    if (statedSides(bytes, size, width, height) &&
        (width > MaxReplacementDimension || height > MaxReplacementDimension)) {
        std::fprintf(stderr, "[vesmer] a PNG image of %u x %u texels is refused: at most %u on a side\n", width,
            height, MaxReplacementDimension);
        return false;
    }
    if (!readPNGSize(bytes, size, width, height) || firstDataChunkIsEmpty(bytes, size) ||
        chunkRunsPastEnd(bytes, size)) {
        return false;
    }
    int w = 0, h = 0, components = 0;
    uint8_t *pixels = stbi_load_from_memory(bytes, int(size), &w, &h, &components, 4);
    if (pixels == nullptr) {
        return false;
    }
    image.pixels.reset(pixels);
    if (uint32_t(w) != width || uint32_t(h) != height) {
        image.pixels.reset();
        return false;
    }
    image.width = width;
    image.height = height;
    return true;
}

} // namespace Vesmer

// The image library, limited to PNG and to the sides the renderer takes; this file is its only
// user and keeps it to itself.
#include "textures/replacement_texture.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <zlib.h>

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

uint32_t bigEndianWord(const uint8_t *bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | uint32_t(bytes[3]);
}

// The width and height of the header chunk, which a PNG file holds first: big-endian words
// right after the signature, the chunk's length and its type "IHDR".
bool statedSides(const uint8_t *bytes, uint64_t size, uint32_t &width, uint32_t &height) {
    static constexpr uint8_t Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes == nullptr || size < 24 || std::memcmp(bytes, Signature, 8) != 0 ||
        std::memcmp(bytes + 12, "IHDR", 4) != 0) {
        return false;
    }
    width = bigEndianWord(bytes + 16);
    height = bigEndianWord(bytes + 20);
    return true;
}

// What the image data of a PNG inflates to, as its header states: `total` the bytes with each
// row's filter byte, `pixels` those of the texels alone. False for a header the decoder refuses.
bool statedDataSize(const uint8_t *bytes, uint64_t size, uint64_t &total, uint64_t &pixels) {
    if (size < 33 || bigEndianWord(bytes + 8) != 13) {
        return false;
    }
    const uint64_t width = bigEndianWord(bytes + 16);
    const uint64_t height = bigEndianWord(bytes + 20);
    const uint32_t depth = bytes[24];
    const uint8_t colorType = bytes[25];
    const uint8_t interlace = bytes[28];
    uint32_t channels = 0;
    switch (colorType) {
    case 0: channels = 1; break;
    case 2: channels = 3; break;
    case 3: channels = 1; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: return false;
    }
    if (depth == 0 || depth > 16 || interlace > 1) {
        return false;
    }
    auto rowBytes = [&](uint64_t texels) { return (texels * channels * depth + 7) / 8; };
    total = 0;
    pixels = 0;
    if (interlace == 0) {
        pixels = height * rowBytes(width);
        total = pixels + height;
        return true;
    }
    // The seven passes of the interlaced layout: each a smaller image of its own rows.
    static constexpr uint32_t StartX[7] = {0, 4, 0, 2, 0, 1, 0}, StartY[7] = {0, 0, 4, 0, 2, 0, 1};
    static constexpr uint32_t StepX[7] = {8, 8, 4, 4, 2, 2, 1}, StepY[7] = {8, 8, 8, 4, 4, 2, 2};
    for (int pass = 0; pass < 7; pass++) {
        const uint64_t passWidth = width > StartX[pass] ? (width - StartX[pass] + StepX[pass] - 1) / StepX[pass] : 0;
        const uint64_t passHeight =
            height > StartY[pass] ? (height - StartY[pass] + StepY[pass] - 1) / StepY[pass] : 0;
        if (passWidth != 0 && passHeight != 0) {
            pixels += passHeight * rowBytes(passWidth);
            total += passHeight * (rowBytes(passWidth) + 1);
        }
    }
    return true;
}

// Whether the image-data chunks inflate to exactly `expected` bytes. The output is counted in a
// small buffer and the count stops once past `expected`, so data made to inflate to gigabytes
// costs no more than the image it claims to be. Like the decoder, the stream's checksum is not
// asked for, and a file with the "CgBI" chunk holds a stream without its two-byte header.
bool dataInflatesTo(const uint8_t *bytes, uint64_t size, uint64_t expected) {
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        return false;
    }
    uint8_t scratch[1 << 15];
    uint64_t produced = 0;
    bool headerless = false;
    bool headerSkipped = false;
    int result = Z_OK;
    for (uint64_t position = 8; position <= size && size - position >= 12 && result == Z_OK;) {
        const uint32_t length = bigEndianWord(bytes + position);
        if (size - position - 12 < length) {
            break;
        }
        const uint8_t *type = bytes + position + 4;
        const uint8_t *data = bytes + position + 8;
        position += 12 + uint64_t(length);
        if (std::memcmp(type, "CgBI", 4) == 0) {
            headerless = true;
            continue;
        }
        if (std::memcmp(type, "IEND", 4) == 0) {
            break;
        }
        if (std::memcmp(type, "IDAT", 4) != 0) {
            continue;
        }
        uint32_t skip = 0;
        if (!headerless && !headerSkipped) {
            // The stream's header: deflate, no preset dictionary, its check bits right. A header
            // split over two chunks is left to the decoder to refuse.
            if (length < 2 || (data[0] & 15) != 8 || (data[1] & 32) != 0 || (data[0] * 256 + data[1]) % 31 != 0) {
                break;
            }
            skip = 2;
            headerSkipped = true;
        }
        stream.next_in = const_cast<Bytef *>(data + skip);
        stream.avail_in = length - skip;
        while (stream.avail_in > 0 && result == Z_OK) {
            stream.next_out = scratch;
            stream.avail_out = sizeof(scratch);
            result = inflate(&stream, Z_NO_FLUSH);
            produced += sizeof(scratch) - stream.avail_out;
            if (produced > expected) {
                result = Z_DATA_ERROR;
            } else if (result == Z_BUF_ERROR) {
                result = Z_OK; // no progress until more input: the next chunk
                break;
            }
        }
    }
    // Output the last call could not place: the stream ends only once it is taken.
    while (result == Z_OK && produced <= expected) {
        stream.next_out = scratch;
        stream.avail_out = sizeof(scratch);
        result = inflate(&stream, Z_NO_FLUSH);
        const uint64_t now = sizeof(scratch) - stream.avail_out;
        produced += now;
        if (now == 0) {
            break;
        }
    }
    inflateEnd(&stream);
    return result == Z_STREAM_END && produced == expected;
}

// What a PNG file holds besides its image data's stream, allowed for in pngFileBound whatever
// the image: the signature, the header and end chunks, and the palette, transparency, colour
// profile and text chunks of any encoder in ordinary use, together.
constexpr uint64_t PNGOtherChunkBytes = uint64_t(1) << 20;
// Encoders cut the image data's stream into chunks of 8 KiB or more (or leave it in one); each
// chunk adds 12 bytes (length, type, CRC), allowed here for every 1 KiB of the stream.
constexpr uint64_t PNGDataChunkBytes = 1024;
constexpr uint64_t PNGChunkOverheadBytes = 12;
// zlib's largest output for data it cannot compress: stored blocks of at most 65,535 bytes with 5
// bytes of their own each, in a stream of a 2-byte header and a 4-byte checksum.
constexpr uint64_t ZlibStoredBlockBytes = 65535;
constexpr uint64_t ZlibStoredBlockOverhead = 5;
constexpr uint64_t ZlibStreamOverhead = 6;

} // namespace

bool pngFileBound(const uint8_t *bytes, uint64_t size, uint64_t &fileBytes, std::string &why) {
    uint32_t width = 0, height = 0;
    uint64_t dataBytes = 0, pixelBytes = 0;
    if (!statedSides(bytes, size, width, height) || width == 0 || height == 0 ||
        !statedDataSize(bytes, size, dataBytes, pixelBytes)) {
        why = "its PNG header is not one of an image this renderer reads";
        return false;
    }
    if (width > MaxReplacementDimension || height > MaxReplacementDimension) {
        why = "its PNG header states " + std::to_string(width) + " x " + std::to_string(height) +
            " texels, at most " + std::to_string(MaxReplacementDimension) + " on a side";
        return false;
    }
    const uint64_t decodedBytes = std::max(uint64_t(width) * height * 4, pixelBytes);
    if (decodedBytes > MaxReplacementDecodedBytes) {
        why = "its PNG header states " + std::to_string(width) + " x " + std::to_string(height) +
            " texels, which would decode to " + std::to_string(decodedBytes >> 20) + " MiB, at most " +
            std::to_string(MaxReplacementDecodedBytes >> 20);
        return false;
    }
    // Sides of at most 16384 keep every figure here far from wrapping.
    const uint64_t blocks = std::max<uint64_t>(1, (dataBytes + ZlibStoredBlockBytes - 1) / ZlibStoredBlockBytes);
    const uint64_t stream = ZlibStreamOverhead + dataBytes + blocks * ZlibStoredBlockOverhead;
    const uint64_t chunks = (stream + PNGDataChunkBytes - 1) / PNGDataChunkBytes;
    fileBytes = stream + chunks * PNGChunkOverheadBytes + PNGOtherChunkBytes;
    return true;
}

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
    uint64_t dataBytes = 0, pixelBytes = 0;
    if (!statedDataSize(bytes, size, dataBytes, pixelBytes)) {
        return false;
    }
    const uint64_t decodedBytes = std::max(uint64_t(width) * height * 4, pixelBytes);
    if (decodedBytes > MaxReplacementDecodedBytes) {
        std::fprintf(stderr, "[vesmer] a PNG image of %u x %u texels is refused: it would decode to %llu MiB, at most %llu\n",
            width, height, (unsigned long long)(decodedBytes >> 20),
            (unsigned long long)(MaxReplacementDecodedBytes >> 20));
        return false;
    }
    if (!dataInflatesTo(bytes, size, dataBytes)) {
        std::fprintf(stderr,
            "[vesmer] a PNG image of %u x %u texels is refused: its data does not inflate to the %llu bytes its "
            "header states\n",
            width, height, (unsigned long long)dataBytes);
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

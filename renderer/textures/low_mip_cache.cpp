// The low-mip cache of a pack ("vesmer-low-mip-cache.bin"): records of small images already in
// GPU formats, laid out so that the whole file is one upload buffer and each level is copied
// straight out of it.
//
// A record: "LOMC", version (at most 3), top-level width and height, DXGI format, level count n,
// path length L; then n level sizes, n row pitches (u32 each), the path (UTF-8, L bytes), and
// the n levels, each starting at the next multiple of 512 counted from the start of the file.
// The next record follows the last level directly.
//
// The file is read once, straight into its upload buffer, and its records are checked there:
// no other copy of it is made. A record is a low mip, a small stand-in for a replacement while
// that streams, and one larger than a low mip can be (MaxLowMipDimension, MaxLowMipRecordBytes)
// refuses the file with the reason.
#include "textures/replacement_texture.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "rhi/render_buffer_mapping.h"

namespace Vesmer {

namespace {

constexpr uint32_t LowMipMagic = 0x434D4F4C; // "LOMC"
constexpr uint32_t LowMipMaxVersion = 3;
constexpr uint32_t LowMipMaxLevels = 16;
constexpr uint64_t LowMipHeaderSize = 28;

uint32_t readU32(const uint8_t *bytes, uint64_t offset) {
    return readU32LE(bytes + offset);
}

struct LowMipLevel {
    uint64_t offset; // in the file, and so in the upload buffer
    uint32_t size;
    uint32_t pitch;
};

struct LowMipRecord {
    std::string path;
    uint32_t width, height;
    RenderFormat format;
    std::vector<LowMipLevel> levels;
};

enum class RecordRead { Read, Malformed, PastBound };

// Reads and checks the record at `position`, which moves past it. Malformed for anything the GPU
// copies could not take as it stands: a wrong magic or version, a field or level running past the
// file's end, a level whose rows do not fit its size or its pitch, an unknown format, or more
// levels than the sides allow. PastBound, with the reason in `refusal`, for a record larger than
// a low mip may be: sides above MaxLowMipDimension, levels whose sizes add up to more than
// MaxLowMipRecordBytes (known before any level is looked at), or a path longer than a pack's
// paths may be (MaxPackPathBytes).
RecordRead readRecord(const uint8_t *bytes, uint64_t size, uint64_t &position, LowMipRecord &record,
    std::string &refusal) {
    if (size - position < LowMipHeaderSize || readU32(bytes, position) != LowMipMagic ||
        readU32(bytes, position + 4) > LowMipMaxVersion) {
        return RecordRead::Malformed;
    }
    record.width = readU32(bytes, position + 8);
    record.height = readU32(bytes, position + 12);
    record.format = toRenderFormat(readU32(bytes, position + 16));
    const uint32_t levelCount = readU32(bytes, position + 20);
    const uint32_t pathLength = readU32(bytes, position + 24);
    const uint64_t tables = position + LowMipHeaderSize;
    if (levelCount == 0 || levelCount > LowMipMaxLevels || size - tables < uint64_t(levelCount) * 8 + pathLength) {
        return RecordRead::Malformed;
    }
    // A path longer than any pack path names no file of the pack, and is never copied.
    if (pathLength > MaxPackPathBytes) {
        refusal = "states a path of " + std::to_string(pathLength) + " bytes, and a pack's paths have at most " +
            std::to_string(MaxPackPathBytes);
        return RecordRead::PastBound;
    }
    const uint64_t pathStart = tables + uint64_t(levelCount) * 8;
    record.path.assign(reinterpret_cast<const char *>(bytes + pathStart), pathLength);
    std::replace(record.path.begin(), record.path.end(), '\\', '/');

    uint64_t levelBytes = 0;
    for (uint32_t i = 0; i < levelCount; i++) {
        levelBytes += readU32(bytes, tables + uint64_t(i) * 4);
    }
    if (record.width > MaxLowMipDimension || record.height > MaxLowMipDimension) {
        refusal = quotedPackName(record.path) + " states " + std::to_string(record.width) + " x " +
            std::to_string(record.height) + " texels, and a low mip has at most " +
            std::to_string(MaxLowMipDimension) + " on a side";
        return RecordRead::PastBound;
    }
    if (levelBytes > MaxLowMipRecordBytes) {
        refusal = quotedPackName(record.path) + " states levels of " + std::to_string(levelBytes) +
            " bytes, and a low mip takes at most " + std::to_string(MaxLowMipRecordBytes);
        return RecordRead::PastBound;
    }
    if (record.width == 0 || record.height == 0 || record.format == RenderFormat::UNKNOWN ||
        levelCount > maxMipLevels(record.width, record.height)) {
        return RecordRead::Malformed;
    }
    position = pathStart + pathLength;

    // Offsets and row lengths must hold whole texels or blocks for the copies.
    const uint32_t formatSize = RenderFormatSize(record.format);
    const bool blocks = RenderFormatIsBlockCompressed(record.format);
    if (256 % formatSize != 0) {
        return RecordRead::Malformed;
    }
    record.levels.resize(levelCount);
    for (uint32_t i = 0; i < levelCount; i++) {
        LowMipLevel &level = record.levels[i];
        level.size = readU32(bytes, tables + uint64_t(i) * 4);
        level.pitch = readU32(bytes, tables + uint64_t(levelCount) * 4 + uint64_t(i) * 4);
        level.offset = roundUp(position, 512);
        if (level.offset > size || size - level.offset < level.size) {
            return RecordRead::Malformed;
        }
        const uint32_t levelWidth = std::max<uint32_t>(1, record.width >> i);
        const uint32_t levelHeight = std::max<uint32_t>(1, record.height >> i);
        const uint64_t rows = blocks ? (uint64_t(levelHeight) + 3) / 4 : levelHeight;
        if (level.pitch == 0 || level.pitch % 256 != 0 || level.pitch < RenderFormatRowBytes(record.format, levelWidth) ||
            rows * level.pitch > level.size) {
            return RecordRead::Malformed;
        }
        position = level.offset + level.size;
    }
    return RecordRead::Read;
}

} // namespace

bool loadLowMipCache(RenderDevice *device, RenderCommandList *commandList, uint64_t size,
    const std::function<bool(uint8_t *data)> &read, std::unique_ptr<RenderBuffer> &uploadBuffer,
    LowMipTextures &lowMipTextures, uint64_t &byteCount, std::string *refusal) {
    // The file goes straight into the buffer its levels are copied from, and is checked there;
    // the whole file is checked before any texture is created, so a bad record anywhere leaves no
    // texture and no command behind, and no buffer either.
    uploadBuffer.reset();
    if (size == 0) {
        return true; // no records
    }
    uploadBuffer = device->createBuffer(RenderBufferDesc::UploadBuffer(size));
    if (uploadBuffer == nullptr) {
        return false;
    }
    std::vector<LowMipRecord> records;
    {
        RenderBufferMapping mapping(uploadBuffer.get());
        if (!mapping || !read(mapping.data())) {
            mapping.release();
            uploadBuffer.reset();
            return false;
        }
        const uint8_t *bytes = mapping.data();
        kalvo::KeyedSet<std::string> paths;
        uint64_t recordNumber = 0;
        for (uint64_t position = 0; position < size;) {
            LowMipRecord record;
            std::string why;
            recordNumber++;
            const RecordRead outcome = readRecord(bytes, size, position, record, why);
            if (outcome != RecordRead::Read) {
                if (outcome == RecordRead::PastBound && refusal != nullptr) {
                    *refusal = "its record " + std::to_string(recordNumber) + " " + why;
                }
                mapping.release();
                uploadBuffer.reset();
                return false;
            }
            // The first texture of a path stays: an earlier pack's, or an earlier record's.
            if (lowMipTextures.count(record.path) == 0 && paths.insert(record.path).second) {
                records.push_back(std::move(record));
            }
        }
    }
    if (records.empty()) {
        uploadBuffer.reset();
        return true;
    }

    std::vector<std::pair<std::string, std::unique_ptr<Texture>>> created;
    std::vector<RenderTextureBarrier> barriers;
    for (LowMipRecord &record : records) {
        auto texture = std::make_unique<Texture>();
        texture->texture = device->createTexture(
            RenderTextureDesc::Texture2D(record.width, record.height, uint32_t(record.levels.size()), record.format));
        if (texture->texture == nullptr) {
            uploadBuffer.reset();
            return false;
        }
        texture->format = record.format;
        texture->width = record.width;
        texture->height = record.height;
        texture->mipmaps = uint32_t(record.levels.size());
        for (const LowMipLevel &level : record.levels) {
            texture->memorySize += level.size;
        }
        barriers.push_back({texture->texture.get(), RenderTextureLayout::COPY_DEST});
        created.emplace_back(std::move(record.path), std::move(texture));
    }

    if (!barriers.empty()) {
        commandList->barriers(RenderBarrierStage::COPY, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
    }
    for (size_t r = 0; r < created.size(); r++) {
        const Texture &texture = *created[r].second;
        const uint32_t formatSize = RenderFormatSize(texture.format);
        const uint32_t blockWidth = RenderFormatIsBlockCompressed(texture.format) ? 4 : 1;
        for (uint32_t i = 0; i < records[r].levels.size(); i++) {
            const LowMipLevel &level = records[r].levels[i];
            const uint32_t rowLength = (level.pitch + formatSize - 1) / formatSize * blockWidth;
            commandList->copyTextureRegion(RenderTextureCopyLocation::Subresource(texture.texture.get(), i),
                RenderTextureCopyLocation::PlacedFootprint(uploadBuffer.get(), texture.format,
                    std::max<uint32_t>(1, texture.width >> i), std::max<uint32_t>(1, texture.height >> i), 1, rowLength,
                    level.offset),
                0, 0, 0, nullptr);
        }
    }
    for (auto &[path, texture] : created) {
        byteCount += texture->memorySize;
        LowMipTexture &entry = lowMipTextures[path];
        entry.texture = std::move(texture);
        entry.ready = false;
    }
    return true;
}

bool loadLowMipCache(RenderDevice *device, RenderCommandList *commandList, const uint8_t *bytes, uint64_t size,
    std::unique_ptr<RenderBuffer> &uploadBuffer, LowMipTextures &lowMipTextures, uint64_t &byteCount,
    std::string *refusal) {
    if (bytes == nullptr) {
        return false;
    }
    return loadLowMipCache(device, commandList, size,
        [&](uint8_t *data) {
            std::memcpy(data, bytes, size);
            return true;
        },
        uploadBuffer, lowMipTextures, byteCount, refusal);
}

} // namespace Vesmer

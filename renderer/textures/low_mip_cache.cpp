// The low-mip cache of a pack ("vesmer-low-mip-cache.bin"): records of small images already in
// GPU formats, laid out so that the whole file is one upload buffer and each level is copied
// straight out of it.
//
// A record: "LOMC", version (at most 3), top-level width and height, DXGI format, level count n,
// path length L; then n level sizes, n row pitches (u32 each), the path (UTF-8, L bytes), and
// the n levels, each starting at the next multiple of 512 counted from the start of the file.
// The next record follows the last level directly.
#include "textures/replacement_texture.h"

#include <algorithm>
#include <cstring>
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

// Reads and checks the record at `position`, which moves past it. False for anything the GPU
// copies could not take as it stands: a wrong magic or version, a field or level running past
// the file's end, a level whose rows do not fit its size or its pitch, an unknown format, sides
// above the renderer's limit, or more levels than the sides allow.
bool readRecord(const uint8_t *bytes, uint64_t size, uint64_t &position, LowMipRecord &record) {
    if (size - position < LowMipHeaderSize || readU32(bytes, position) != LowMipMagic ||
        readU32(bytes, position + 4) > LowMipMaxVersion) {
        return false;
    }
    record.width = readU32(bytes, position + 8);
    record.height = readU32(bytes, position + 12);
    record.format = toRenderFormat(readU32(bytes, position + 16));
    const uint32_t levelCount = readU32(bytes, position + 20);
    const uint32_t pathLength = readU32(bytes, position + 24);
    if (record.width == 0 || record.height == 0 || record.width > MaxReplacementDimension ||
        record.height > MaxReplacementDimension || record.format == RenderFormat::UNKNOWN || levelCount == 0 ||
        levelCount > LowMipMaxLevels ||
        levelCount > maxMipLevels(record.width, record.height)) {
        return false;
    }
    const uint64_t tables = position + LowMipHeaderSize;
    if (size - tables < uint64_t(levelCount) * 8 + pathLength) {
        return false;
    }
    const uint64_t pathStart = tables + uint64_t(levelCount) * 8;
    record.path.assign(reinterpret_cast<const char *>(bytes + pathStart), pathLength);
    std::replace(record.path.begin(), record.path.end(), '\\', '/');
    position = pathStart + pathLength;

    // Offsets and row lengths must hold whole texels or blocks for the copies.
    const uint32_t formatSize = RenderFormatSize(record.format);
    const bool blocks = RenderFormatIsBlockCompressed(record.format);
    if (256 % formatSize != 0) {
        return false;
    }
    record.levels.resize(levelCount);
    for (uint32_t i = 0; i < levelCount; i++) {
        LowMipLevel &level = record.levels[i];
        level.size = readU32(bytes, tables + uint64_t(i) * 4);
        level.pitch = readU32(bytes, tables + uint64_t(levelCount) * 4 + uint64_t(i) * 4);
        level.offset = roundUp(position, 512);
        if (level.offset > size || size - level.offset < level.size) {
            return false;
        }
        const uint32_t levelWidth = std::max<uint32_t>(1, record.width >> i);
        const uint32_t levelHeight = std::max<uint32_t>(1, record.height >> i);
        const uint64_t rows = blocks ? (uint64_t(levelHeight) + 3) / 4 : levelHeight;
        if (level.pitch == 0 || level.pitch % 256 != 0 || level.pitch < RenderFormatRowBytes(record.format, levelWidth) ||
            rows * level.pitch > level.size) {
            return false;
        }
        position = level.offset + level.size;
    }
    return true;
}

} // namespace

bool loadLowMipCache(RenderDevice *device, RenderCommandList *commandList, const uint8_t *bytes, uint64_t size,
    std::unique_ptr<RenderBuffer> &uploadBuffer, LowMipTextures &lowMipTextures, uint64_t &byteCount) {
    if (bytes == nullptr) {
        return false;
    }
    // The whole file is checked before anything is created, so a bad record anywhere leaves no
    // texture and no command behind.
    std::vector<LowMipRecord> records;
    kalvo::KeyedSet<std::string> paths;
    for (uint64_t position = 0; position < size;) {
        LowMipRecord record;
        if (!readRecord(bytes, size, position, record)) {
            return false;
        }
        // The first texture of a path stays: an earlier pack's, or an earlier record's.
        if (lowMipTextures.count(record.path) == 0 && paths.insert(record.path).second) {
            records.push_back(std::move(record));
        }
    }

    if (records.empty()) {
        return true;
    }
    uploadBuffer = device->createBuffer(RenderBufferDesc::UploadBuffer(size));
    if (uploadBuffer == nullptr) {
        return false;
    }
    {
        RenderBufferMapping mapping(uploadBuffer.get());
        if (!mapping) {
            return false;
        }
        std::memcpy(mapping.data(), bytes, size);
    }

    std::vector<std::pair<std::string, std::unique_ptr<Texture>>> created;
    std::vector<RenderTextureBarrier> barriers;
    for (LowMipRecord &record : records) {
        auto texture = std::make_unique<Texture>();
        texture->texture = device->createTexture(
            RenderTextureDesc::Texture2D(record.width, record.height, uint32_t(record.levels.size()), record.format));
        if (texture->texture == nullptr) {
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

} // namespace Vesmer

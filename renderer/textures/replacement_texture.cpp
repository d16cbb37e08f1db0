/*
 * Turns the bytes of a pack's PNG or DDS file into a texture whose upload is recorded but not run.
 * Reading goes in two steps: a first slice gives the header, the header gives a byte bound, and
 * only then is the rest read. The bytes then go to loadTextureFromBytes, which picks the decoder
 * by the first four bytes and asks an UploadStaging for mapped memory to write texels into. The
 * copies recorded there read that memory when the list executes, so a staging buffer must not be
 * replaced or reset before then. The small helpers at the end do the size and format arithmetic.
 */
#include "textures/replacement_texture.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>


namespace Vesmer {

namespace {

// Compared with what readU32LE returns, so the file's first byte is the lowest one: 0x44, the
// letter D.
constexpr uint32_t DDSMagic = 0x20534444; // "DDS "
constexpr uint32_t PNGMagic = 0x474E5089; // 0x89 "PNG"

// The most bytes of the file a texture can be made from, from its first bytes; false, with
// `why`, when they start no texture's file.
bool textureFileBound(const std::vector<uint8_t> &bytes, bool &isDDS, uint64_t &most, std::string &why) {
    // With fewer than four bytes the magic is 0, which matches neither format, so an empty or tiny
    // file is refused with the reason at the end.
    const uint32_t magic = bytes.size() >= 4 ? readU32LE(bytes.data()) : 0;
    isDDS = magic == DDSMagic;
    if (isDDS) {
        return ddsFileBytes(bytes.data(), bytes.size(), most, why);
    }
    if (magic == PNGMagic) {
        return pngFileBound(bytes.data(), bytes.size(), most, why);
    }
    why = "its first bytes start no PNG or DDS image";
    return false;
}

void refuseFile(const std::string &path, const std::string &why) {
    std::fprintf(stderr, "[vesmer] Replacement %s is refused: %s\n", quotedPackName(path).c_str(), why.c_str());
}

// Reads the rest of the file once its first slice told what it may hold: `wanted` bytes from its
// start in all, checked again against the header they start with, which may have changed since.
ReplacementFileRead readRest(const FileSystem &fileSystem, const std::string &path, std::vector<uint8_t> &bytes,
    uint64_t fileSize, uint64_t wanted) {
    uint64_t now = 0;
    // The read starts again at the file's first byte, so the header checked below belongs to the
    // same bytes the texture will be decoded from.
    if (!fileSystem.loadStart(path, bytes, wanted, now)) {
        return ReplacementFileRead::Failed;
    }
    bool isDDS = false;
    uint64_t most = 0;
    std::string why;
    // Only a PNG is held to `most`: a DDS file may go on past its first image, so being larger is
    // no sign of change there.
    if (now != fileSize || !textureFileBound(bytes, isDDS, most, why) || (!isDDS && now > most)) {
        refuseFile(path, "it changed while it was read");
        return ReplacementFileRead::Failed;
    }
    return ReplacementFileRead::Read;
}

} // namespace

ReplacementFileRead readReplacementFile(const FileSystem &fileSystem, const std::string &path,
    std::vector<uint8_t> &bytes, uint64_t &size, const ReplacementReadAdmission &admit) {
    size = 0;
    uint64_t fileSize = 0;
    try {
        if (!fileSystem.loadStart(path, bytes, ReplacementFileSliceBytes, fileSize)) {
            return ReplacementFileRead::Failed;
        }
        const bool whole = bytes.size() == fileSize;
        // The first slice is reported even when it was the whole file, so the admission can count
        // it. Its refusal matters only if more is left to read: a 10 KiB file goes on to be used
        // either way.
        if (admit && !admit(bytes.size(), true) && !whole) {
            return ReplacementFileRead::LeftOut;
        }
        bool isDDS = false;
        uint64_t most = 0;
        std::string why;
        if (!textureFileBound(bytes, isDDS, most, why)) {
            refuseFile(path, why);
            return ReplacementFileRead::Failed;
        }
        // Past this check a PNG is no larger than its bound, so `wanted` below is its full size;
        // only a DDS file can be cut short.
        if (!isDDS && fileSize > most) {
            uint32_t width = 0, height = 0;
            readPNGSize(bytes.data(), bytes.size(), width, height);
            refuseFile(path, "it holds " + std::to_string(fileSize) + " bytes, more than the " + std::to_string(most) +
                " a PNG image of " + std::to_string(width) + " x " + std::to_string(height) + " texels can take");
            return ReplacementFileRead::Failed;
        }
        // A DDS file's texture is made from its first image alone.
        const uint64_t wanted = std::min(fileSize, most);
        // For a 200 KiB DDS file whose first image ends at 90 KiB, 90 KiB are admitted and read
        // from the start; if the image ends at 40 KiB, the 64 KiB slice is trimmed to that
        // instead. The amount passed to `admit` is the total and includes the slice reported
        // before.
        if (wanted > bytes.size()) {
            if (admit && !admit(wanted, false)) {
                return ReplacementFileRead::LeftOut;
            }
            const ReplacementFileRead rest = readRest(fileSystem, path, bytes, fileSize, wanted);
            if (rest != ReplacementFileRead::Read) {
                return rest;
            }
        } else if (wanted < bytes.size()) {
            bytes.resize(wanted);
        }
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "[vesmer] Replacement %s is dropped: no memory for its %llu bytes.\n",
            quotedPackName(path).c_str(), (unsigned long long)fileSize);
        return ReplacementFileRead::Failed;
    }
    size = bytes.size();
    return ReplacementFileRead::Read;
}

std::unique_ptr<RenderBuffer> createReplacementUploadBuffer(RenderDevice *device, uint64_t size, RenderPool *pool,
    std::mutex *poolMutex) {
    const RenderBufferDesc desc = RenderBufferDesc::UploadBuffer(size);
    if (pool == nullptr) {
        return device->createBuffer(desc);
    }
    if (poolMutex == nullptr) {
        return pool->createBuffer(desc);
    }
    // The lock covers only the creation from the pool; SlotUploadStaging maps the buffer after it
    // is released.
    std::lock_guard<std::mutex> lock(*poolMutex);
    return pool->createBuffer(desc);
}

SlotUploadStaging::SlotUploadStaging(RenderDevice *device, std::unique_ptr<RenderBuffer> &slot, RenderPool *pool,
    std::mutex *poolMutex)
    : m_device(device), m_slot(slot), m_pool(pool), m_poolMutex(poolMutex) {}

SlotUploadStaging::~SlotUploadStaging() {
    // Only the mapping ends here. The buffer stays in the caller's slot, because the recorded
    // copies have yet to read it.
    if (m_mapped != nullptr) {
        m_mapped->unmap();
    }
}

bool SlotUploadStaging::stage(uint64_t size, StagedUpload &region) {
    // The assignment to the slot below frees the buffer `m_mapped` points to, so it is unmapped
    // first and the pointer cleared. Copies from the slot's former buffer must have run by then.
    if (m_mapped != nullptr) {
        m_mapped->unmap();
        m_mapped = nullptr;
    }
    m_slot = createReplacementUploadBuffer(m_device, size, m_pool, m_poolMutex);
    if (m_slot == nullptr) {
        return false;
    }
    void *data = m_slot->map();
    if (data == nullptr) {
        return false;
    }
    m_mapped = m_slot.get();
    region = {m_slot.get(), 0, static_cast<uint8_t *>(data)};
    return true;
}

PooledUploadStaging::PooledUploadStaging(RenderDevice *device) : m_device(device) {}

PooledUploadStaging::~PooledUploadStaging() {
    // A buffer of up to MaxKeptBytes survives the reset, hence the release after it, which does
    // nothing if the reset already freed it.
    reset();
    release(m_buffer);
}

void PooledUploadStaging::release(std::unique_ptr<RenderBuffer> &buffer) {
    if (buffer != nullptr) {
        // Buffers are stored in this object only once their map succeeded, so unmapping needs no
        // check.
        buffer->unmap();
        buffer.reset();
    }
}

bool PooledUploadStaging::stage(uint64_t size, StagedUpload &region) {
    uint64_t start = roundUp(m_used, Alignment);
    // `start` is compared before the subtraction, which would wrap if rounding up had passed the
    // end of the buffer. With a capacity of 1048576 and 1048000 bytes used, `start` is 1048064 and
    // 512 bytes remain, so a request for 600 moves to a new buffer.
    if (m_buffer == nullptr || start > m_capacity || size > m_capacity - start) {
        // Doubling keeps the number of moves low in a growing batch: from 1 MiB, a request for 3
        // MiB gives 3 MiB, while one for 100 KiB gives 2 MiB. The new buffer is held locally until
        // it is mapped, so a failure leaves the current one and its regions intact.
        const uint64_t capacity = std::max({size, 2 * m_capacity, MinBytes});
        std::unique_ptr<RenderBuffer> buffer = m_device->createBuffer(RenderBufferDesc::UploadBuffer(capacity));
        if (buffer == nullptr) {
            return false;
        }
        void *data = buffer->map();
        if (data == nullptr) {
            return false;
        }
        // Regions already handed out are still to be copied from.
        if (m_used > 0) {
            m_outgrown.push_back(std::move(m_buffer));
        } else {
            release(m_buffer);
        }
        m_buffer = std::move(buffer);
        m_data = static_cast<uint8_t *>(data);
        m_capacity = capacity;
        start = 0;
    }
    region = {m_buffer.get(), start, m_data + start};
    m_used = start + size;
    return true;
}

void PooledUploadStaging::reset() {
    for (std::unique_ptr<RenderBuffer> &buffer : m_outgrown) {
        release(buffer);
    }
    m_outgrown.clear();
    m_used = 0;
    // Clearing the capacity as well makes the next `stage` allocate afresh from MinBytes instead
    // of doubling the large size. A smaller buffer stays mapped, so `m_data` remains valid.
    if (m_capacity > MaxKeptBytes) {
        release(m_buffer);
        m_data = nullptr;
        m_capacity = 0;
    }
}

std::unique_ptr<Texture> loadTextureFromBytes(RenderDevice *device, RenderCommandList *commandList,
    const uint8_t *bytes, uint64_t size, std::unique_ptr<RenderBuffer> &uploadBuffer, RenderPool *pool,
    std::mutex *poolMutex) {
    SlotUploadStaging staging(device, uploadBuffer, pool, poolMutex);
    // The staging object unmaps on return, after the texels are written and the copies recorded.
    return loadTextureFromBytes(device, commandList, bytes, size, staging);
}

std::unique_ptr<Texture> loadTextureFromBytes(RenderDevice *device, RenderCommandList *commandList,
    const uint8_t *bytes, uint64_t size, UploadStaging &staging) {
    if (bytes == nullptr || size < 4) {
        return nullptr;
    }
    const uint32_t magic = readU32LE(bytes);
    // The texture and stream threads drop a file they cannot find memory for and go on.
    try {
        // Owned locally until it succeeds, so a decoder that fails or runs out of memory takes its
        // half-made texture with it.
        auto texture = std::make_unique<Texture>();
        if (magic == DDSMagic) {
            if (texture->setDDS(device, commandList, bytes, size, staging)) {
                return texture;
            }
        } else if (magic == PNGMagic) {
            PNGImage image;
            if (decodePNG(bytes, size, image) &&
                texture->setRGBA32(device, commandList, image.pixels.get(), image.width, image.height,
                    uint64_t(image.width) * 4, staging)) {
                return texture;
            }
        }
    } catch (const std::bad_alloc &) {
    }
    return nullptr;
}

bool Texture::setRGBA32(RenderDevice *device, RenderCommandList *commandList, const uint8_t *pixels, uint32_t width,
    uint32_t height, uint64_t rowBytes, std::unique_ptr<RenderBuffer> &slot, RenderPool *pool,
    std::mutex *poolMutex) {
    SlotUploadStaging staging(device, slot, pool, poolMutex);
    return setRGBA32(device, commandList, pixels, width, height, rowBytes, staging);
}

bool Texture::setRGBA32(RenderDevice *device, RenderCommandList *commandList, const uint8_t *pixels, uint32_t width,
    uint32_t height, uint64_t rowBytes, UploadStaging &staging) {
    if (width == 0 || height == 0) {
        return false;
    }
    format = RenderFormat::R8G8B8A8_UNORM;
    this->width = width;
    this->height = height;
    mipmaps = 1;
    texture = device->createTexture(RenderTextureDesc::Texture2D(width, height, 1, format));
    if (texture == nullptr) {
        return false;
    }

    // Rows are padded to 256 bytes for the copy. A 100 x 50 image has 400-byte rows, a pitch of
    // 512 and 25600 bytes staged; the footprint below takes the pitch in texels, 512 / 4 = 128.
    const uint64_t rowPitch = roundUp(rowBytes, 256);
    memorySize = uint64_t(height) * rowPitch;
    StagedUpload region;
    if (!staging.stage(memorySize, region)) {
        texture.reset();
        return false;
    }
    copyRows(region.data, rowPitch, pixels, rowBytes, height);

    // The texture must be in COPY_DEST before the copy. It is left in that layout, as no later
    // transition is recorded here.
    const RenderTextureBarrier toCopy = {texture.get(), RenderTextureLayout::COPY_DEST};
    commandList->barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
    commandList->copyTextureRegion(RenderTextureCopyLocation::Subresource(texture.get(), 0),
        RenderTextureCopyLocation::PlacedFootprint(region.buffer, format, width, height, 1,
            uint32_t(rowPitch / RenderFormatSize(format)), region.offset),
        0, 0, 0, nullptr);
    return true;
}

uint64_t roundUp(uint64_t value, uint64_t multiple) {
    const uint64_t rest = value % multiple;
    return rest == 0 ? value : value + (multiple - rest);
}

uint32_t readU32LE(const uint8_t *bytes) {
    // Built byte by byte, so `bytes` needs no alignment and the host's byte order does not matter.
    // The casts come before the shifts because a promoted signed int could overflow at 24.
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

uint32_t maxMipLevels(uint32_t width, uint32_t height) {
    // The bit width of the longer side counts its halvings down to 1: 300 x 200 gives 9 levels
    // (300, 150, 75, 37, 18, 9, 4, 2, 1).
    return uint32_t(std::bit_width(std::max(width, height)));
}

void copyRows(uint8_t *destination, uint64_t pitch, const uint8_t *source, uint64_t rowBytes, uint64_t rows) {
    if (rowBytes == pitch) {
        std::memcpy(destination, source, pitch * rows);
        return;
    }
    // The smaller of the two keeps a row from running into the next one in `destination`; when
    // `rowBytes` is the larger, the end of each source row is dropped.
    const uint64_t copied = rowBytes < pitch ? rowBytes : pitch;
    for (uint64_t row = 0; row < rows; row++) {
        std::memcpy(destination + row * pitch, source + row * rowBytes, copied);
    }
}

bool isSRGBFormat(uint32_t dxgiFormat) {
    switch (dxgiFormat) {
    case 29: // R8G8B8A8_UNORM_SRGB
    case 72: // BC1
    case 75: // BC2
    case 78: // BC3
    case 91: // B8G8R8A8
    case 93: // B8G8R8X8
    case 99: // BC7
        return true;
    default:
        // The sRGB ASTC formats: every fourth code from 135 to 187.
        return dxgiFormat >= 135 && dxgiFormat <= 187 && (dxgiFormat - 135) % 4 == 0;
    }
}

uint32_t getBitsPerPixelOrBlock(uint32_t dxgiFormat) {
    struct Range {
        uint32_t last; // the range runs from the previous row's last + 1
        uint32_t bits;
    };
    // The first row whose `last` reaches the format wins, so rows must stay in ascending order.
    // Format 71 passes over 69 and stops at 72: 64 bits per block.
    static constexpr Range Ranges[] = {
        {0, 32}, {4, 128}, {8, 96}, {22, 64}, {47, 32}, {59, 16}, {65, 8}, {66, 1}, {69, 32}, {72, 64},
        {78, 128}, {81, 64}, {82, 32}, {84, 128}, {86, 16}, {94, 32}, {96, 128}, {97, 32}, {99, 128},
        {101, 32}, {102, 64}, {103, 12}, {105, 24}, {106, 12}, {107, 32}, {109, 64}, {110, 12}, {113, 8},
        {115, 16},
    };
    if (dxgiFormat >= 133 && dxgiFormat <= 187) {
        return 128; // ASTC blocks
    }
    for (const Range &range : Ranges) {
        if (dxgiFormat <= range.last) {
            return range.bits;
        }
    }
    // Codes 116 to 132 and those above 187 end here, so a result of 32 does not show that the
    // format is known.
    return 32;
}

} // namespace Vesmer

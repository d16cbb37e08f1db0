// Replacement images made GPU textures: DDS and PNG files of texture packs, and the pack's
// low-mip cache. Each creates its textures, fills an upload buffer (a new one in the caller's
// slot, or a region of a staging buffer the caller keeps), and records the copies into a command
// list the caller executes; the caller keeps the upload buffer alive until that list has run.
//
// All of them take hostile files: sizes are worked out in 64 bits, every read stays inside the
// given bytes, and a file that does not describe an image this renderer can draw gives nothing
// (no GPU object is left behind for it).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rhi/render_interface.h"
#include "textures/replacement_map.h"
#include "textures/texture.h"

namespace Vesmer {

// Images wider or taller than this are refused before anything is allocated for them.
constexpr uint32_t MaxReplacementDimension = 16384;
// A PNG whose texels (4 bytes each) or image data, as its header states them, take more than
// this is refused before it is decoded: 16384 x 4096 texels at most.
constexpr uint64_t MaxReplacementDecodedBytes = uint64_t(256) << 20;

// A record of a low-mip cache is a low mip: a small stand-in that a streamed texture shows until
// its replacement arrives, in place of the game's own texture. That texture comes from TMEM's
// 4 KiB through a tile whose sides are at most 1024 texels (10-bit), and a stand-in needs no more
// texels than what it stands in for. A record whose sides are above MaxLowMipDimension, or whose
// levels' stated sizes add up to more than MaxLowMipRecordBytes (a 1024 x 1024 RGBA8 chain at
// 256-byte pitches takes 5.3 MiB), is no low mip, and refuses its file with the reason; so does a
// record whose path is longer than a pack's paths may be (MaxPackPathBytes), which names no file.
constexpr uint32_t MaxLowMipDimension = 1024;
constexpr uint64_t MaxLowMipRecordBytes = uint64_t(8) << 20;

// --- replacement_texture.cpp -------------------------------------------------------------------

// The first bytes of a replacement file read before anything else of it: room for any header
// a PNG or DDS file starts with, and all of most small files.
constexpr uint64_t ReplacementFileSliceBytes = uint64_t(64) << 10;

enum class ReplacementFileRead : uint8_t {
    Read,    // `bytes` holds what the texture is made from
    Failed,  // missing, empty, unreadable, or refused (with one line)
    LeftOut, // `admit` had no room for the rest of it
};

// Told of each part of a read as it goes: `spent` for the first slice once read (false: nothing
// more is read), else for the rest before it is read (false: it is not read).
using ReplacementReadAdmission = std::function<bool(uint64_t bytes, bool spent)>;

// Reads a replacement file for its texture, no more of it than the texture can use: its first
// slice (ReplacementFileSliceBytes), and, when that starts a PNG or DDS header of an image this
// renderer draws, the rest as far as the header's texels can take. A DDS file is read up to the
// end of its first image's levels, exactly what its texture is made from (whatever follows is
// not read). A PNG file larger than its header's bound (pngFileBound) is refused unread past its
// first slice, and so is a file whose first bytes are no texture's; a refusal is one line, naming
// the file and why. `size` is the number of bytes in `bytes`, which setDDS and decodePNG take.
// Raises nothing: a file there is no memory for is dropped with one line.
ReplacementFileRead readReplacementFile(const FileSystem &fileSystem, const std::string &path,
    std::vector<uint8_t> &bytes, uint64_t &size, const ReplacementReadAdmission &admit = {});

// A DDS ("DDS ") or PNG file's texture, its upload recorded into `commandList`; null for any
// other file, for one that does not decode, and when the device refuses an object. The upload
// buffer comes from `pool` under `poolMutex` when a pool is given, else from the device, and
// replaces what `uploadBuffer` held. Several threads may call it at once with their own lists
// and slots.
std::unique_ptr<Texture> loadTextureFromBytes(RenderDevice *device, RenderCommandList *commandList,
    const uint8_t *bytes, uint64_t size, std::unique_ptr<RenderBuffer> &uploadBuffer, RenderPool *pool = nullptr,
    std::mutex *poolMutex = nullptr);

// An upload-heap buffer of `size` bytes: from `pool` under `poolMutex` (when given) when there
// is a pool, else from the device.
std::unique_ptr<RenderBuffer> createReplacementUploadBuffer(RenderDevice *device, uint64_t size, RenderPool *pool,
    std::mutex *poolMutex);

// A mapped region of an upload buffer that one image's upload is staged in.
struct StagedUpload {
    RenderBuffer *buffer = nullptr;
    uint64_t offset = 0; // a multiple of UploadStaging::Alignment
    uint8_t *data = nullptr;
};

// Where the uploads of replacement images are staged. `stage` hands out a mapped region of `size`
// bytes, which stays valid until the copies recorded from it have run; false (nothing staged)
// when the device refuses a buffer or its map.
class UploadStaging {
public:
    // Of every region's offset, so that each level of an image starts where copies may read it.
    static constexpr uint64_t Alignment = 512;

    virtual ~UploadStaging() = default;
    virtual bool stage(uint64_t size, StagedUpload &region) = 0;
};

// A new upload buffer per image, replacing what the caller's slot held, from `pool` under
// `poolMutex` when a pool is given; mapped until this object goes.
class SlotUploadStaging final : public UploadStaging {
public:
    SlotUploadStaging(RenderDevice *device, std::unique_ptr<RenderBuffer> &slot, RenderPool *pool,
        std::mutex *poolMutex);
    ~SlotUploadStaging() override;
    bool stage(uint64_t size, StagedUpload &region) override;

private:
    RenderDevice *m_device;
    std::unique_ptr<RenderBuffer> &m_slot;
    RenderPool *m_pool;
    std::mutex *m_poolMutex;
    RenderBuffer *m_mapped = nullptr;
};

// Regions of one upload buffer that is kept and used again, as a stream thread stages its
// batches: the staging memory is not allocated, faulted in and freed again for every file.
// Regions follow one another; one that does not fit moves the staging to a larger buffer, the
// old one kept until `reset`. Single-threaded.
class PooledUploadStaging final : public UploadStaging {
public:
    explicit PooledUploadStaging(RenderDevice *device);
    ~PooledUploadStaging() override;
    PooledUploadStaging(const PooledUploadStaging &) = delete;
    PooledUploadStaging &operator=(const PooledUploadStaging &) = delete;

    bool stage(uint64_t size, StagedUpload &region) override;
    // Once every copy from the regions has run: they are handed out again from the start. The
    // buffers outgrown meanwhile are freed, and so is the kept one when it grew beyond
    // MaxKeptBytes for an unusually large batch.
    void reset();

    static constexpr uint64_t MinBytes = uint64_t(1) << 20;
    static constexpr uint64_t MaxKeptBytes = uint64_t(32) << 20;

private:
    void release(std::unique_ptr<RenderBuffer> &buffer);

    RenderDevice *m_device;
    std::unique_ptr<RenderBuffer> m_buffer;
    uint8_t *m_data = nullptr;
    uint64_t m_capacity = 0;
    uint64_t m_used = 0;
    std::vector<std::unique_ptr<RenderBuffer>> m_outgrown; // mapped, until reset
};

// loadTextureFromBytes with the upload staged where `staging` puts it.
std::unique_ptr<Texture> loadTextureFromBytes(RenderDevice *device, RenderCommandList *commandList,
    const uint8_t *bytes, uint64_t size, UploadStaging &staging);

// `value` rounded up to a multiple of `multiple` (not 0).
uint64_t roundUp(uint64_t value, uint64_t multiple);

// The little-endian u32 at `bytes`, as every field of the image files is stored.
uint32_t readU32LE(const uint8_t *bytes);
// Levels of a mip chain from width x height down to 1 x 1.
uint32_t maxMipLevels(uint32_t width, uint32_t height);

// Copies `rows` rows of `rowBytes` bytes, `rowBytes` apart in `source`, to rows `pitch` apart in
// `destination`: one copy when the rows are contiguous on both sides; bytes between rows are
// left as they were.
void copyRows(uint8_t *destination, uint64_t pitch, const uint8_t *source, uint64_t rowBytes, uint64_t rows);

// DXGI format codes, as DDS files name them.
bool isSRGBFormat(uint32_t dxgiFormat);
// Bits of one texel, or of one 4x4 block for block-compressed formats.
uint32_t getBitsPerPixelOrBlock(uint32_t dxgiFormat);

// --- png_image.cpp -------------------------------------------------------------------------------

struct PNGPixelsDeleter {
    void operator()(uint8_t *pixels) const;
};

// A decoded PNG: 8-bit RGBA rows, width * 4 bytes apart.
struct PNGImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::unique_ptr<uint8_t, PNGPixelsDeleter> pixels;
};

// The size a PNG's header states, read without decoding; false when it is not a PNG.
bool readPNGSize(const uint8_t *bytes, uint64_t size, uint32_t &width, uint32_t &height);
// The most bytes a PNG file may hold, from its first bytes (its signature and header chunk): its
// image data's stream as its header states it (row filter bytes included) stored as zlib stores
// data it cannot compress (stored blocks), cut into chunks of at least 1 KiB, and 1 MiB for every
// other chunk together (png_image.cpp). False, with `why` in one clause, for a header that
// decodePNG refuses.
bool pngFileBound(const uint8_t *bytes, uint64_t size, uint64_t &fileBytes, std::string &why);
// False for anything but a PNG whose sides are at most MaxReplacementDimension, whose decoded
// size is at most MaxReplacementDecodedBytes, whose image data inflates to exactly the size its
// header states (checked before the decoder allocates for it), and that decodes whole.
bool decodePNG(const uint8_t *bytes, uint64_t size, PNGImage &image);

// --- dds.cpp -------------------------------------------------------------------------------------

namespace DDSImageType {
enum : uint8_t { OneDimensional = 0, TwoDimensional = 1, Volume = 2, CubeMap = 3 };
}

struct DDSDescriptor {
    uint32_t format = 0; // DXGI format; 0 when the pixel format is not recognised
    uint8_t type = DDSImageType::TwoDimensional;
    uint32_t width = 1;
    uint32_t height = 1;
    uint32_t depth = 1;
    uint32_t mipCount = 1;
    uint32_t arraySize = 1;
    uint32_t bitsPerPixelOrBlock = 0;
    uint32_t blockWidth = 1;
    uint32_t blockHeight = 1;
    uint32_t headerSize = 128; // 148 with the DX10 extension
};

// False (rejected) unless the bytes start with "DDS " and a whole header, the sides are at most
// MaxReplacementDimension, the mip count fits the sides, and a cube map has all six faces.
bool decodeDDSHeader(const uint8_t *bytes, uint64_t size, DDSDescriptor &descriptor);
// The bytes of a DDS file, from its first bytes (its header), that its texture is made from:
// the header and every level of its first image. False, with `why` in one clause, for a header
// of no image setDDS draws.
bool ddsFileBytes(const uint8_t *bytes, uint64_t size, uint64_t &fileBytes, std::string &why);
// (block width, block height): 4 x 4 for the block-compressed formats, else 1 x 1.
void getBlockDimensions(uint32_t dxgiFormat, uint32_t &blockWidth, uint32_t &blockHeight);
// One-, two- and three-dimensional images; UNKNOWN for a cube map, which has no dimension here.
RenderTextureDimension toRenderTextureDimension(uint8_t imageType);
// UNKNOWN when the renderer has no such format.
RenderFormat toRenderFormat(uint32_t dxgiFormat);

// --- low_mip_cache.cpp ---------------------------------------------------------------------------

// Reads a pack's low-mip cache of `size` bytes: `read` places the whole file in the memory it is
// given, a new upload buffer of that size (left in `uploadBuffer`), where the records are checked
// and every level is copied straight out of it; the file is held nowhere else. True when every
// record was read: the new textures join `lowMipTextures` (not ready), their bytes are added to
// `byteCount`, and all barriers and then all copies are recorded. A path that `lowMipTextures` or
// an earlier record already holds keeps its first texture. Any malformed record, or one past the
// low-mip bounds (MaxLowMipDimension, MaxLowMipRecordBytes, MaxPackPathBytes), fails the whole
// file: nothing is kept, nothing is recorded and no buffer is left; for a record past the bounds
// `refusal` (when given) says which and why ("its record 1 "a.png" states 8192 x 8190 texels,
// ...").
bool loadLowMipCache(RenderDevice *device, RenderCommandList *commandList, uint64_t size,
    const std::function<bool(uint8_t *data)> &read, std::unique_ptr<RenderBuffer> &uploadBuffer,
    LowMipTextures &lowMipTextures, uint64_t &byteCount, std::string *refusal = nullptr);
// The same for a file already in memory, copied into the upload buffer.
bool loadLowMipCache(RenderDevice *device, RenderCommandList *commandList, const uint8_t *bytes, uint64_t size,
    std::unique_ptr<RenderBuffer> &uploadBuffer, LowMipTextures &lowMipTextures, uint64_t &byteCount,
    std::string *refusal = nullptr);

} // namespace Vesmer

// DDS replacement images: the header with its legacy and DX10 pixel formats, and the upload of
// every level with the 256-byte row pitches and 512-byte level offsets GPU copies need.
// Block-compressed data is copied as it is, never decoded.
#include "textures/replacement_texture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>


namespace Vesmer {

namespace {

// The 4-byte magic and the 124-byte header together, so field offsets in this code count from the
// start of the file.
constexpr uint32_t DDSHeaderSize = 128;
// The plain header plus the 20 bytes of the DX10 extension, which occupies offsets 128 to 147.
constexpr uint32_t DDSExtendedHeaderSize = 148;

// Header flags and pixel-format flags.
constexpr uint32_t HeaderDepth = 0x800000;
constexpr uint32_t PixelFourCC = 0x4;
constexpr uint32_t PixelRGB = 0x40;
constexpr uint32_t PixelLuminance = 0x20000;
constexpr uint32_t PixelAlpha = 0x2;
constexpr uint32_t PixelBumpDUDV = 0x80000;
// Second capabilities word.
constexpr uint32_t CapsVolume = 0x200000;
constexpr uint32_t CapsCubeMap = 0x200;
// The cube-map bit 0x200 together with the six face bits 0x400 to 0x8000, so comparing against the
// whole mask demands a complete cube.
constexpr uint32_t CapsAllFaces = 0xFE00;
// DX10 extension.
constexpr uint32_t ResourceTexture1D = 2;
constexpr uint32_t ResourceTexture2D = 3;
constexpr uint32_t ResourceTexture3D = 4;
constexpr uint32_t MiscTextureCube = 4;

// Checks no bounds: decodeDDSHeader has to establish the size before any offset is read, at least
// 128 bytes for the plain header and 148 for the extension.
uint32_t readU32(const uint8_t *bytes, uint32_t offset) {
    return readU32LE(bytes + offset);
}

// Packs four characters with the first in the low byte, matching what readU32 returns for the same
// bytes in a file: "DDS " becomes 0x20534444. The array length of 5 counts the terminator, so text
// of another length does not compile. Going through uint8_t keeps a negative char from spreading
// its sign into the higher bytes.
constexpr uint32_t fourCC(const char (&text)[5]) {
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
        uint32_t(uint8_t(text[3])) << 24;
}

// The legacy pixel format of the header: the first row that matches.
uint32_t legacyFormat(const uint8_t *header) {
    const uint32_t flags = readU32(header, 80);
    const uint32_t code = readU32(header, 84);
    const uint32_t bits = readU32(header, 88);
    const uint32_t r = readU32(header, 92), g = readU32(header, 96), b = readU32(header, 100),
                   a = readU32(header, 104);

    struct CodeRow {
        uint32_t code;
        uint32_t format;
    };
    // Plain numeric codes and four-character codes share this table because the header keeps both
    // in the same word. DXT2 shares a row value with DXT3, and DXT4 with DXT5, so the distinction
    // of premultiplied alpha is dropped here.
    static constexpr CodeRow CodeRows[] = {
        {23, 85}, {25, 86}, {26, 115}, {28, 61}, {31, 24}, {36, 11}, {110, 13}, {111, 54}, {112, 34},
        {113, 10}, {114, 41}, {115, 16}, {116, 2}, {fourCC("DXT1"), 71}, {fourCC("DXT2"), 74},
        {fourCC("DXT3"), 74}, {fourCC("DXT4"), 77}, {fourCC("DXT5"), 77}, {fourCC("ATI1"), 80},
        {fourCC("BC4U"), 80}, {fourCC("BC4S"), 81}, {fourCC("ATI2"), 83}, {fourCC("BC5U"), 83},
        {fourCC("BC5S"), 84}, {fourCC("RGBG"), 68}, {fourCC("GRGB"), 69}, {fourCC("YUY2"), 107},
    };
    // A code that is not in the table does not end the search: control falls through to the mask
    // rows and, failing those, to 0.
    if ((flags & PixelFourCC) != 0) {
        for (const CodeRow &row : CodeRows) {
            if (row.code == code) {
                return row.format;
            }
        }
    }

    // Mask rows; an alpha mask of AnyAlpha is not looked at.
    constexpr uint64_t AnyAlpha = ~0ull;
    struct MaskRow {
        uint32_t flag;
        uint32_t bits;
        uint32_t r, g, b;
        // Wider than the 32-bit mask in the header so that AnyAlpha, with all 64 bits set, can
        // never equal a real mask, not even 0xFFFFFFFF.
        uint64_t a;
        uint32_t format;
    };
    static constexpr MaskRow MaskRows[] = {
        {PixelRGB, 16, 0x7C00, 0x3E0, 0x1F, 0x8000, 86},
        {PixelRGB, 16, 0xF800, 0x7E0, 0x1F, 0, 85},
        {PixelRGB, 16, 0xF00, 0xF0, 0xF, 0xF000, 115},
        {PixelRGB, 24, 0xFF0000, 0xFF00, 0xFF, AnyAlpha, 88},
        {PixelRGB, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 28},
        {PixelRGB, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 87},
        {PixelRGB, 32, 0xFF0000, 0xFF00, 0xFF, 0, 88},
        {PixelRGB, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000, 24},
        {PixelRGB, 32, 0xFFFF, 0xFFFF0000, 0, 0, 35},
        {PixelRGB, 32, 0xFFFFFFFF, 0, 0, 0, 41},
        {PixelLuminance, 8, 0xFF, 0, 0, 0, 61},
        {PixelLuminance, 8, 0xFF, 0, 0, 0xFF00, 49},
        {PixelLuminance, 16, 0xFFFF, 0, 0, 0, 56},
        {PixelLuminance, 16, 0xFF, 0, 0, 0xFF00, 49},
        {PixelBumpDUDV, 16, 0xFF, 0xFF00, 0, 0, 51},
        {PixelBumpDUDV, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 31},
        {PixelBumpDUDV, 32, 0xFFFF, 0xFFFF0000, 0, 0, 37},
    };
    // Flag, bit count and colour masks must all agree, and the alpha mask decides between rows
    // that are otherwise the same: 32 bits with red in 0xFF0000 gives 87 when alpha is 0xFF000000
    // and 88 when it is 0.
    for (const MaskRow &row : MaskRows) {
        if ((flags & row.flag) != 0 && bits == row.bits && r == row.r && g == row.g && b == row.b &&
            (row.a == AnyAlpha || a == row.a)) {
            return row.format;
        }
    }
    // Alpha-only images are recognised by their flag and bit count alone; their masks are not
    // compared.
    if ((flags & PixelAlpha) != 0 && bits == 8) {
        return 65;
    }
    return 0;
}

// Rounds up, so a partly filled block counts as a whole one: ceilDiv(5, 4) is (5 + 3) / 4 = 2. The
// divisor must not be zero.
uint64_t ceilDiv(uint64_t value, uint64_t divisor) {
    return (value + divisor - 1) / divisor;
}

} // namespace

bool decodeDDSHeader(const uint8_t *bytes, uint64_t size, DDSDescriptor &descriptor) {
    // Starting from the defaults matters because the branches below set a type only for images
    // that are not plain two-dimensional ones. After a false return the descriptor may be partly
    // filled and must not be used.
    descriptor = {};
    if (bytes == nullptr || size < DDSHeaderSize || readU32(bytes, 0) != fourCC("DDS ")) {
        return false;
    }
    const uint32_t headerFlags = readU32(bytes, 8);
    // A size, depth or level count of zero is read as 1, so later divisions into blocks and loops
    // over levels have at least one element.
    descriptor.height = std::max<uint32_t>(readU32(bytes, 12), 1);
    descriptor.width = std::max<uint32_t>(readU32(bytes, 16), 1);
    descriptor.depth = std::max<uint32_t>(readU32(bytes, 24), 1);
    descriptor.mipCount = std::max<uint32_t>(readU32(bytes, 28), 1);
    const uint32_t pixelFlags = readU32(bytes, 80);
    const uint32_t caps2 = readU32(bytes, 112);

    if ((pixelFlags & PixelFourCC) != 0 && readU32(bytes, 84) == fourCC("DX10")) {
        // The first check only vouched for 128 bytes, and the fields read next lie beyond them.
        if (size < DDSExtendedHeaderSize) {
            return false;
        }
        descriptor.format = readU32(bytes, 128);
        descriptor.arraySize = readU32(bytes, 140);
        descriptor.headerSize = DDSExtendedHeaderSize;
        const uint32_t dimension = readU32(bytes, 132);
        if (dimension == ResourceTexture3D) {
            descriptor.type = DDSImageType::Volume;
            descriptor.arraySize = 1;
        } else if (dimension == ResourceTexture2D) {
            descriptor.depth = 1;
            if ((readU32(bytes, 136) & MiscTextureCube) != 0) {
                descriptor.type = DDSImageType::CubeMap;
            }
        } else if (dimension == ResourceTexture1D) {
            descriptor.depth = 1;
            descriptor.type = DDSImageType::OneDimensional;
        }
    } else {
        descriptor.format = legacyFormat(bytes);
        descriptor.headerSize = DDSHeaderSize;
        // Either mark is enough for a volume, and it is tested first, so a header that also
        // carries the cube bit is still a volume.
        if ((caps2 & CapsVolume) != 0 || (headerFlags & HeaderDepth) != 0) {
            descriptor.type = DDSImageType::Volume;
        } else if ((caps2 & CapsCubeMap) != 0) {
            // A legacy cube map may list only some faces; such a file is refused rather than
            // treated as a full cube.
            if ((caps2 & CapsAllFaces) != CapsAllFaces) {
                return false;
            }
            descriptor.type = DDSImageType::CubeMap;
            descriptor.depth = 1;
            descriptor.arraySize = 1;
        }
    }

    // Bounding the level count by the size here lets callers shift width and height by a level
    // number without further checks.
    if (descriptor.width > MaxReplacementDimension || descriptor.height > MaxReplacementDimension ||
        descriptor.mipCount > maxMipLevels(descriptor.width, descriptor.height)) {
        return false;
    }
    descriptor.bitsPerPixelOrBlock = getBitsPerPixelOrBlock(descriptor.format);
    getBlockDimensions(descriptor.format, descriptor.blockWidth, descriptor.blockHeight);
    return true;
}

// The two ranges are the BC1 to BC5 and the BC6H and BC7 codes, which store 4 by 4 texel blocks.
// Other formats get 1 by 1, so the same block arithmetic serves both kinds.
void getBlockDimensions(uint32_t dxgiFormat, uint32_t &blockWidth, uint32_t &blockHeight) {
    const bool blocks = (dxgiFormat >= 70 && dxgiFormat <= 84) || (dxgiFormat >= 94 && dxgiFormat <= 99);
    blockWidth = blocks ? 4 : 1;
    blockHeight = blocks ? 4 : 1;
}

// Relies on the image types before CubeMap standing in the same order as the render dimensions,
// one value lower. Reordering either enumeration breaks the mapping.
RenderTextureDimension toRenderTextureDimension(uint8_t imageType) {
    return imageType < DDSImageType::CubeMap ? RenderTextureDimension(imageType + 1) : RenderTextureDimension::UNKNOWN;
}

// Maps by offset within runs of codes that are consecutive in both enumerations: 77 falls in the
// run 70 to 84, giving 53 + (77 - 70) = 60. Codes between the runs, such as 85 or 88, give UNKNOWN
// even though legacyFormat can return them. The table depends on the numeric values of
// RenderFormat.
RenderFormat toRenderFormat(uint32_t dxgiFormat) {
    struct Range {
        uint32_t first, last, renderFirst;
    };
    static constexpr Range Ranges[] = {
        {1, 18, 1}, {27, 27, 19}, {28, 28, 20}, {30, 32, 21}, {87, 87, 24}, {33, 43, 25}, {48, 64, 36},
        {70, 84, 53}, {94, 99, 68},
    };
    for (const Range &range : Ranges) {
        if (dxgiFormat >= range.first && dxgiFormat <= range.last) {
            return RenderFormat(range.renderFirst + (dxgiFormat - range.first));
        }
    }
    return RenderFormat::UNKNOWN;
}

// Works from the header alone and never compares the result with `size`, so `bytes` may be just
// the start of a file. `fileBytes` is set only on success and `why` only on failure.
bool ddsFileBytes(const uint8_t *bytes, uint64_t size, uint64_t &fileBytes, std::string &why) {
    DDSDescriptor dds;
    if (!decodeDDSHeader(bytes, size, dds)) {
        why = "its DDS header is not one of an image this renderer reads";
        return false;
    }
    // The refusals of setDDS that its header decides alone.
    const RenderFormat renderFormat = toRenderFormat(dds.format);
    // Must stay in step with the refusals in setDDS. UNKNOWN is tested first so that its size is
    // never used as a divisor.
    if (renderFormat == RenderFormat::UNKNOWN || dds.type != DDSImageType::TwoDimensional ||
        256 % RenderFormatSize(renderFormat) != 0 ||
        dds.bitsPerPixelOrBlock != uint64_t(RenderFormatSize(renderFormat)) * 8) {
        why = "its DDS header states no two-dimensional image in a format this renderer draws";
        return false;
    }
    // The header, then the levels of the first image, laid out as setDDS reads them.
    fileBytes = dds.headerSize;
    // A 10 by 6 DXT1 image with two levels, at 64 bits per block: level 0 is 3 blocks by 2 rows,
    // 48 bytes; level 1 is 5 by 3 texels, 2 blocks by 1 row, 16 bytes. With the 128-byte header
    // that makes 192.
    for (uint32_t i = 0; i < dds.mipCount; i++) {
        const uint64_t levelWidth = std::max<uint64_t>(1, dds.width >> i);
        const uint64_t levelHeight = std::max<uint64_t>(1, dds.height >> i);
        fileBytes += (dds.bitsPerPixelOrBlock * ceilDiv(levelWidth, dds.blockWidth) + 7) / 8 *
            ceilDiv(levelHeight, dds.blockHeight);
    }
    return true;
}

bool Texture::setDDS(RenderDevice *device, RenderCommandList *commandList, const uint8_t *bytes, uint64_t size,
    std::unique_ptr<RenderBuffer> &slot, RenderPool *pool, std::mutex *poolMutex) {
    SlotUploadStaging staging(device, slot, pool, poolMutex);
    return setDDS(device, commandList, bytes, size, staging);
}

// Every refusal comes before the members are replaced and before any command is recorded, so a
// false return leaves the texture as it was. On success the copies are only recorded: the staged
// memory has to stay intact until the GPU has executed them.
bool Texture::setDDS(RenderDevice *device, RenderCommandList *commandList, const uint8_t *bytes, uint64_t size,
    UploadStaging &staging) {
    DDSDescriptor dds;
    if (!decodeDDSHeader(bytes, size, dds)) {
        return false;
    }
    const RenderFormat renderFormat = toRenderFormat(dds.format);
    // Draws sample replacements as two-dimensional images, from buffers whose 256-byte pitches
    // and 512-byte level offsets must hold whole texels: anything else would reach the shaders
    // broken. Arrays keep their first image.
    if (renderFormat == RenderFormat::UNKNOWN || dds.type != DDSImageType::TwoDimensional ||
        256 % RenderFormatSize(renderFormat) != 0) {
        return false;
    }
    // The file's levels are laid out in the size its format states, the GPU reads them in the
    // size of the format it is given. Where the two differ (the typeless BC5, BC6H and BC7
    // codes state 32 bits for 128-bit blocks) the level offsets in the file and the row pitches
    // of the copies would both be wrong, and a copy would read past its rows.
    if (dds.bitsPerPixelOrBlock != uint64_t(RenderFormatSize(renderFormat)) * 8) {
        std::fprintf(stderr,
            "[vesmer] a DDS image in DXGI format %u is refused: its format states %u bits per %s, "
            "the GPU format it is drawn with has %u\n",
            dds.format, dds.bitsPerPixelOrBlock, RenderFormatIsBlockCompressed(renderFormat) ? "block" : "texel",
            RenderFormatSize(renderFormat) * 8);
        return false;
    }
    const uint64_t bits = dds.bitsPerPixelOrBlock;
    const uint64_t bw = dds.blockWidth, bh = dds.blockHeight;
    // The top level is widened to whole blocks, so a 10 by 6 block-compressed image becomes a 12
    // by 8 texture.
    const uint32_t paddedWidth = uint32_t(roundUp(dds.width, bw));
    const uint32_t paddedHeight = uint32_t(roundUp(dds.height, bh));
    const uint32_t levels = dds.mipCount;

    // Each level's place in the upload buffer and in the file. The texture's levels are sized
    // from the padded top level, which can need a block row or column more than the file holds
    // for that level; those stay zero.
    struct Level {
        uint64_t offset, pitch, rows;          // upload buffer
        uint64_t fileOffset, fileRowBytes, fileRows;
    };
    std::vector<Level> layout(levels);
    uint64_t running = 0;
    uint64_t fileOffset = dds.headerSize;
    for (uint32_t i = 0; i < levels; i++) {
        Level &level = layout[i];
        const uint64_t levelWidth = std::max<uint64_t>(1, dds.width >> i);
        const uint64_t levelHeight = std::max<uint64_t>(1, dds.height >> i);
        const uint64_t paddedBlocksWide = std::max<uint64_t>(1, ceilDiv(paddedWidth >> i, bw));
        // For that 10 by 6 DXT1 image, level 0 has 24-byte rows padded to 256 and two of them,
        // ending at 512; level 1 starts there with one row and ends at 768; level 2 is pushed up
        // to 1024.
        level.offset = roundUp(running, 512);
        level.pitch = roundUp((bits * paddedBlocksWide + 7) / 8, 256);
        // Can exceed the file's rows: a height of 9 is padded to 12, so level 1 is 6 texels high
        // and needs two block rows, while the file's level 1 is 4 high and has one.
        level.rows = std::max<uint64_t>(1, ceilDiv(paddedHeight >> i, bh));
        running = level.offset + level.rows * level.pitch;
        level.fileOffset = fileOffset;
        level.fileRowBytes = (bits * ceilDiv(levelWidth, bw) + 7) / 8;
        level.fileRows = ceilDiv(levelHeight, bh);
        fileOffset += level.fileRowBytes * level.fileRows;
        // Checked for each level before anything is created, which keeps the row copies below
        // inside `bytes`. Extra data after the last level is accepted and ignored.
        if (fileOffset > size) {
            return false;
        }
    }

    // Held in a local until staging has succeeded too, so a failure there does not cost the
    // texture already in place.
    auto created = device->createTexture(RenderTextureDesc::Texture2D(paddedWidth, paddedHeight, levels, renderFormat));
    if (created == nullptr) {
        return false;
    }
    StagedUpload region;
    if (!staging.stage(running, region)) {
        return false;
    }
    // Clears the pitch padding and the block rows or columns the file lacks, which would otherwise
    // upload whatever the staging memory held.
    std::memset(region.data, 0, running);
    for (const Level &level : layout) {
        copyRows(region.data + level.offset, level.pitch, bytes + level.fileOffset, level.fileRowBytes,
            std::min(level.rows, level.fileRows));
    }

    texture = std::move(created);
    format = renderFormat;
    width = paddedWidth;
    height = paddedHeight;
    mipmaps = levels;
    // Counts the upload layout, row padding included, not the size of the file's data.
    memorySize = running;
    // The copies need this layout first. No barrier follows them, so the texture is left in
    // COPY_DEST and must be moved to a readable layout before it is sampled.
    const RenderTextureBarrier toCopy = {texture.get(), RenderTextureLayout::COPY_DEST};
    commandList->barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
    const uint32_t formatSize = RenderFormatSize(renderFormat);
    for (uint32_t i = 0; i < levels; i++) {
        const Level &level = layout[i];
        // The footprint takes its row length in texels, not bytes: a 256-byte pitch with 8-byte
        // blocks is 32 blocks, or 128 texels. The division is exact because formats whose size
        // does not divide 256 were refused above.
        const uint32_t rowLength = uint32_t(ceilDiv(level.pitch, formatSize) * bw);
        // Level offsets are relative to the staged region, so the region's own offset is added;
        // the sum keeps the 512-byte alignment only if that offset is itself a multiple of 512.
        commandList->copyTextureRegion(RenderTextureCopyLocation::Subresource(texture.get(), i),
            RenderTextureCopyLocation::PlacedFootprint(region.buffer, renderFormat,
                std::max<uint32_t>(1, paddedWidth >> i), std::max<uint32_t>(1, paddedHeight >> i), 1, rowLength,
                region.offset + level.offset),
            0, 0, 0, nullptr);
    }
    return true;
}

} // namespace Vesmer

// Test kit: the files of texture packs, written field by field so that a test can make any of
// them wrong on purpose: zip archives laid out by hand (and, beside them, ones the zip library
// writes), PNG images, DDS images and low-mip caches.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Vesmer {

using Bytes = std::vector<uint8_t>;

// --- Compression and checksums ------------------------------------------------------------------

Bytes deflateRaw(const Bytes &data);   // raw deflate, no zlib header
Bytes zstdCompress(const Bytes &data); // one zstd frame
// One zstd frame of `data` whose header asks for a window of 2^windowLog bytes and `mantissa`
// eighths more (windowLog 10 to 41), with or without its content size, and not as one segment.
Bytes zstdFrameWithWindow(const Bytes &data, uint32_t windowLog, uint32_t mantissa, bool statesSize);
uint32_t crc32Of(const Bytes &data);
// `head`, then `zeros` zero bytes, as one raw deflate stream made in time linear in its own size
// (one MiB of zeros is deflated once and its blocks repeated), and the CRC-32 of what it inflates
// to in `crc`: an entry that inflates to gigabytes for a few bytes per thousand.
Bytes deflateHeadThenZeros(const Bytes &head, uint64_t zeros, uint32_t &crc);

// Bytes that do not compress well and differ per seed.
Bytes noiseBytes(size_t size, uint32_t seed);

// --- Zip archives ---------------------------------------------------------------------------------

// One entry of a hand-laid archive. By default every field is what a correct writer puts there;
// the optional ones replace a field's value in both headers (or in the central directory alone,
// for the local header offset).
struct ZipEntrySpec {
    std::string name;
    Bytes content;
    uint16_t method = 0;                      // 0 stored, 8 deflate, 93 zstd; any other keeps content as it is
    std::optional<Bytes> data = std::nullopt; // what follows the local header instead of content compressed
    std::optional<uint32_t> crc = std::nullopt;
    std::optional<uint64_t> compressedSize = std::nullopt;
    std::optional<uint64_t> uncompressedSize = std::nullopt;
    std::optional<uint64_t> localHeaderOffset = std::nullopt;
    bool zip64 = false;                       // sizes and offset in zip64 extra fields, and a zip64 end record
    Bytes localExtra = {};                    // further extra fields of the local header, after any zip64 one
    Bytes centralExtra = {};                  // of the central-directory record
};

// `count` extra fields of 4 bytes (no data), each of its own id from `firstId` on (0xA000, where
// no field a zip reader knows lies), so that none is a copy of another.
Bytes extraFields(uint32_t count, uint16_t firstId = 0xA000);

// Local headers with their data in entry order, the central directory, and the end record.
Bytes buildZip(const std::vector<ZipEntrySpec> &entries);

// An archive the zip library writes, each entry stored (method 0) or deflated (method 8).
void writeZipWithLibrary(const std::filesystem::path &path, const std::vector<ZipEntrySpec> &entries);

// --- Deep folders ---------------------------------------------------------------------------------

// Makes `depth` folders named `name`, each inside the one before, below `base` (which must
// exist), by steps relative to the folder made last: no path handed to the system grows with the
// depth, so chains longer than the system's path limit can be made, and at most two descriptors
// are open at once. `file` with `content` is written into every folder whose level (1 is the
// first folder) is a multiple of `every` (0: none of them) and into the deepest. False when a
// step fails.
bool makeFolderChain(const std::filesystem::path &base, uint32_t depth, const std::string &name,
    const std::string &file, const Bytes &content, uint32_t every);

// The descriptors this process has open (the count's own not included); when even the count
// cannot open one, the process's limit.
uint32_t openDescriptorCount();

// Removes `folder` and everything below it, however deep, by the same relative steps (links are
// removed, never followed). True when nothing of it is left.
bool removeDeepFolder(const std::filesystem::path &folder);

// The folder `names` spells below the open folder `base`, each made where missing and opened
// relative to the one before, so that paths past the system's path limit can be made: an open
// descriptor of it (the caller closes it), or -1 when a step fails.
int makeFoldersBelow(int base, const std::vector<std::string> &names);
// Writes `content` as the file `file` of the open folder `folder`; false when it cannot.
bool writeFileBelow(int folder, const std::string &file, const Bytes &content);

// --- Reading packs --------------------------------------------------------------------------------

class FileSystem; // textures/file_system.h

// Every path the pack's iteration lists, sorted.
std::vector<std::string> listed(const FileSystem &fileSystem);
// The whole file as getSize gives it; nullopt when the load fails.
std::optional<Bytes> loaded(const FileSystem &fileSystem, const std::string &path);

// --- PNG ------------------------------------------------------------------------------------------

// An RGBA PNG of width x height texels, `rgba` holding width * height * 4 bytes.
Bytes encodePNG(uint32_t width, uint32_t height, const Bytes &rgba);

// A PNG with the header given (color type, bit depth, interlace) whose image data is `zeros` zero
// bytes, deflated: data of any size, more or less than the header states, for a few bytes per
// thousand.
Bytes zeroDataPNG(uint32_t width, uint32_t height, uint64_t zeros, uint8_t colorType = 6, uint8_t depth = 8,
    uint8_t interlace = 0);

// --- DDS ------------------------------------------------------------------------------------------

// A DDS file, field by field.
struct DDSSpec {
    uint32_t flags = 0x1007; // caps, height, width, pixel format
    uint32_t width = 1;
    uint32_t height = 1;
    uint32_t depth = 0;
    uint32_t mipCount = 1;
    uint32_t pixelFlags = 0;
    uint32_t fourCC = 0;
    uint32_t bitCount = 0;
    uint32_t masks[4] = {0, 0, 0, 0}; // red, green, blue, alpha
    uint32_t caps2 = 0;
    // The DX10 extension, written when set (and the four-character code made "DX10").
    bool dx10 = false;
    uint32_t dxgiFormat = 0;
    uint32_t resourceDimension = 3;
    uint32_t miscFlags = 0;
    uint32_t arraySize = 1;
    Bytes data; // everything after the header
};

constexpr uint32_t ddsFourCC(const char (&text)[5]) {
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
        uint32_t(uint8_t(text[3])) << 24;
}

Bytes buildDDS(const DDSSpec &spec);

// A legacy BC1 ("DXT1") DDS of width x height with `levels` levels holding `data`.
DDSSpec bc1DDS(uint32_t width, uint32_t height, uint32_t levels, Bytes data);

// --- Low-mip caches -------------------------------------------------------------------------------

struct LowMipLevelSpec {
    uint32_t size = 0;  // as the record states it
    uint32_t pitch = 0;
    Bytes data;         // written at the level's 512-aligned place; padded with zeros to `size`
};

struct LowMipRecordSpec {
    uint32_t magic = 0x434D4F4C; // "LOMC"
    uint32_t version = 3;
    uint32_t width = 1;
    uint32_t height = 1;
    uint32_t dxgiFormat = 28;
    std::optional<uint32_t> levelCount; // default: levels.size()
    std::string path;
    std::vector<LowMipLevelSpec> levels;
};

// Appends a record to `file`: its fields, then each level at the next multiple of 512 of the
// file. Returns the file offset of each level.
std::vector<uint64_t> appendLowMipRecord(Bytes &file, const LowMipRecordSpec &record);

} // namespace Vesmer

// Texture dump sets: what computing a texture's hash again outside the renderer needs, under
// other hash versions or the older naming of packs. Files are named from the hash only and
// written synchronously into the dump folder, which is never created here.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "common/draw_call.h"
#include "display_list/rdp.h"
#include "display_list/renderer_state.h"
#include "common/printf_to_string.h"
#include "display_list/texture_manager.h"
#include "textures/tmem_hash.h"
#include "common/json_forms.h"

namespace Vesmer {

namespace {

// More than any texture's bytes: a range this long comes from a corrupt or never-written load
// record, and is not copied into a file.
constexpr uint32_t MaxDumpRange = 4u << 20;

// The load that last started at a TMEM word. Words from records are masked into the table.
const LoadOperation& loadAtWord(const RDP& rdp, uint32_t word) { return rdp.tmemLoads[word & 511]; }

const char* loadTypeText(LoadOperationType type) {
    switch (type) {
    case LoadOperationType::Block:
        return "Block";
    case LoadOperationType::TLUT:
        return "TLUT";
    default:
        return "Tile";
    }
}

const char* tlutText(uint32_t tlut) {
    if (tlut == 0xC000) {
        return "IA16";
    }
    return tlut == 0x8000 ? "RGBA16" : "None";
}

// Pixel sizes come from 2-bit command fields; a record holding more is read by those two bits,
// so no shift below can reach 32.
uint32_t sizeOf(uint8_t siz) { return siz & 3u; }

// Bytes of `texels` texels of this pixel size.
uint32_t texelBytes(uint32_t texels, uint8_t siz) { return (texels << sizeOf(siz)) >> 1; }

struct DumpRange {
    uint32_t start = 0;
    uint32_t length = 0;
};

// The console-memory bytes the load O recorded for the tile's TMEM word came from: what it
// loaded, or what the tile needs of its source rows when that is more. Console arithmetic: 32
// bits, wrapping.
DumpRange textureRange(const LoadOperation& load, const TileDescriptor& tile, uint16_t width, uint16_t height) {
    const TileDescriptor& loadTile = load.tile;
    const RDPImage& image = load.textureImage;
    uint32_t rowBytes = texelBytes(image.width, image.siz);
    const uint32_t base = image.address + texelBytes(loadTile.uls >> 2, image.siz);
    DumpRange range;
    uint32_t loaded = 0;
    if (load.type == LoadOperationType::Tile) {
        range.start = base + rowBytes * uint32_t(loadTile.ult >> 2);
        loaded = rowBytes * (uint32_t(loadTile.lrt >> 2) - uint32_t(loadTile.ult >> 2) + 1);
    } else if (load.type == LoadOperationType::Block) {
        range.start = base + rowBytes * uint32_t(loadTile.ult);
        // An arithmetic shift: an inverted block counts backwards.
        const int32_t texels = (int32_t(loadTile.lrs) - int32_t(loadTile.uls)) >> (4 - sizeOf(loadTile.siz));
        loaded = uint32_t(texels) * 8 + 8;
        rowBytes = std::max(rowBytes, uint32_t(tile.line) * 8);
    } else {
        range.start = image.address;
    }
    const uint32_t needed = std::max(rowBytes, texelBytes(width, tile.siz)) * height;
    range.length = std::max(needed, loaded);
    return range;
}

// The bytes of the palette load Q: eight per entry, rows apart by the image's row length.
DumpRange paletteRange(const LoadOperation& load) {
    const TileDescriptor& loadTile = load.tile;
    const RDPImage& image = load.textureImage;
    const uint32_t rowBytes = texelBytes(image.width, image.siz);
    DumpRange range;
    range.length = rowBytes * (uint32_t(loadTile.lrt >> 2) - uint32_t(loadTile.ult >> 2)) +
                   (uint32_t(loadTile.lrs >> 2) - uint32_t(loadTile.uls >> 2)) * 8 + 8;
    range.start = image.address + texelBytes(loadTile.uls >> 2, image.siz) + rowBytes * uint32_t(loadTile.ult >> 2);
    return range;
}

void writeBinary(const std::filesystem::path& path, const uint8_t* bytes, size_t length) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (file.is_open()) {
        file.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(length));
    }
}

void writeJson(const std::filesystem::path& path, const nlohmann::json& object) {
    std::ofstream file(path, std::ios::trunc);
    if (file.is_open()) {
        file << object.dump(4) << '\n';
    }
}

// The range's bytes when they lie in console memory and are few enough for a texture.
void writeRange(const std::filesystem::path& path, const RendererState& state, const DumpRange& range) {
    if (range.length > MaxDumpRange) {
        std::fprintf(stderr,
                     "[vesmer] Texture dump %s would copy %" PRIu32
                     " bytes of console memory, more than any texture holds; the file is skipped.\n",
                     path.filename().string().c_str(), range.length);
        return;
    }
    const uint8_t* bytes = state.fromRDRAM(range.start, range.length, "texture dump");
    if (bytes != nullptr) {
        writeBinary(path, bytes, range.length);
    }
}

nlohmann::json loadJson(const LoadOperation& load) {
    nlohmann::json object = nlohmann::json::object();
    object["tile"] = writeTileDescriptorJson(load.tile);
    object["type"] = loadTypeText(load.type);
    object["texture"] = writeTextureImageJson(load.textureImage);
    return object;
}

} // namespace

void TextureManager::writeTextureDump(uint64_t hash, const RendererState& state, const DrawCallTile& drawTile,
                                      uint16_t width, uint16_t height, uint32_t tlut) {
    if (!dumpedHashes.insert(hash).second) {
        return;
    }
    const std::filesystem::path& folder = state.dumpFolder;
    const std::string base = printfToString("%016llx.v%u", static_cast<unsigned long long>(hash),
                                            unsigned(CurrentTMEMHashVersion));
    const RDP& rdp = *state.rdp;
    const TileDescriptor& tile = drawTile.tile;

    writeBinary(folder / (base + ".tmem"), rdp.tmem, TMEMBytes);

    const LoadOperation& load = loadAtWord(rdp, tile.tmem);
    const DumpRange texture = textureRange(load, tile, width, height);
    if (texture.length != 0) {
        writeRange(folder / (base + ".rice.rdram"), state, texture);
        writeJson(folder / (base + ".rice.json"), loadJson(load));
    }

    if (tlut != 0) {
        // The palette of an 8-bit or wider tile fills the upper half; a 4-bit tile's palette
        // number picks one of its sixteen 16-entry parts.
        const uint32_t paletteWord = tile.siz != 0 ? 256 : 256 + 16 * uint32_t(tile.palette);
        const LoadOperation& paletteLoad = loadAtWord(rdp, paletteWord);
        const DumpRange palette = paletteRange(paletteLoad);
        if (palette.length != 0) {
            writeRange(folder / (base + ".rice.palette.rdram"), state, palette);
        }
        writeJson(folder / (base + ".rice.palette.json"), loadJson(paletteLoad));
    }

    nlohmann::json tileObject = nlohmann::json::object();
    tileObject["tile"] = writeTileDescriptorJson(tile);
    tileObject["width"] = width;
    tileObject["height"] = height;
    tileObject["tlut"] = tlutText(tlut);
    writeJson(folder / (base + ".tile.json"), tileObject);
}

} // namespace Vesmer

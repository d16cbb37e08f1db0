// Texture loads: recorded when the display list issues them, checked against the
// images the frame has drawn, and copied into TMEM when the frame is submitted,
// draw by draw, so each draw's textures come from the TMEM of its own moment.
#include <algorithm>
#include <cstdio>

#include <xxhash.h>

#include "common/configuration.h"
#include "common/user_configuration.h"
#include "workload/workload.h"
#include "display_list/rdp.h"
#include "display_list/renderer_state.h"
#include "framebuffer/framebuffer_manager.h"
#include "framebuffer/tile_copy.h"
#include "textures/texture_cache.h"
#include "common/printf_to_string.h"

namespace Vesmer {

namespace {

// 32-bit RGBA splits TMEM in halves: red and green below 2048, blue and alpha
// at the same offsets above.
bool isRGBA32(const TileDescriptor& tile) { return tile.fmt == 0 && tile.siz == 3; }

// siz 0 to 3 stands for 4, 8, 16 and 32 bits, so the first shift counts half bytes. 320 texels of
// siz 2 are 1280 half bytes, or 640 bytes; an odd count of 4-bit texels rounds down.
uint32_t texelBytes(uint32_t texels, uint8_t siz) { return (texels << (siz & 3)) >> 1; }
uint32_t imageRowBytes(const RDPImage& image) { return texelBytes(image.width, image.siz); }

// A run of console bytes that a load reads, checked once: bytes are then read
// by console address (host offset address xor 3).
class SourceBytes {
public:
    // The range is widened to whole 32-bit words because the xor 3 reorders bytes inside a word
    // and works only from an aligned base. Start 0x1002 with length 8 maps 0x1000 up to 0x100C,
    // and byte 0x1002 is then found at index 1.
    SourceBytes(const RendererState& state, uint64_t start, uint64_t length, const char* what) {
        const uint64_t first = start & ~uint64_t(3);
        const uint64_t last = (start + length + 3) & ~uint64_t(3);
        m_first = first;
        m_bytes = length == 0 ? nullptr : state.fromRDRAM(first, last - first, what);
    }
    bool valid() const { return m_bytes != nullptr; }
    // There is no bounds check: valid() must have returned true, and the address must lie within
    // the range given to the constructor.
    uint8_t operator[](uint64_t address) const { return m_bytes[(address - m_first) ^ 3]; }

private:
    uint64_t m_first = 0;
    const uint8_t* m_bytes = nullptr;
};

// The geometry of a load: its first source byte and counts.
struct LoadShape {
    // Kept in 64 bits so that adding row offsets to an image address cannot wrap before the range
    // is checked.
    uint64_t start = 0;
    uint32_t rowBytes = 0;
    // rows and count are signed so an inverted rectangle shows up as zero or less, which
    // copiesNothing then catches.
    int32_t rows = 0;
    int32_t count = 0;  // words per row (tile), words (block) or entries (TLUT)
};

// Tile coordinates are in quarter texels, hence the divisions by 4. The source address follows the
// image's pixel size, the word count the tile's.
LoadShape tileShape(const TileDescriptor& tile, const RDPImage& image) {
    const uint32_t s0 = tile.uls / 4, t0 = tile.ult / 4, s1 = tile.lrs / 4, t1 = tile.lrt / 4;
    LoadShape shape;
    shape.rowBytes = imageRowBytes(image);
    shape.start = uint64_t(image.address) + uint64_t(shape.rowBytes) * t0 + texelBytes(s0, image.siz);
    shape.rows = static_cast<int32_t>(t1) - static_cast<int32_t>(t0) + 1;
    // An 8-byte word holds 16 >> siz texels. Texels 0 to 31 at siz 2 give (31 >> 2) + 1 = 8 words.
    // The comparison comes first because the unsigned subtraction would wrap for an inverted tile.
    shape.count = s1 < s0 ? 0 : static_cast<int32_t>((s1 - s0) >> (4 - (tile.siz & 3))) + 1;
    return shape;
}

// Block coordinates are whole texels, so nothing is divided by 4 here. lrt is not read either,
// since it holds dxt: uls 0 and lrs 1023 at siz 2 make 256 words in a single row.
LoadShape blockShape(const TileDescriptor& tile, const RDPImage& image) {
    LoadShape shape;
    shape.rowBytes = imageRowBytes(image);
    shape.start = uint64_t(image.address) + uint64_t(shape.rowBytes) * tile.ult + texelBytes(tile.uls, image.siz);
    shape.rows = 1;
    shape.count = tile.lrs < tile.uls ? 0 : static_cast<int32_t>((tile.lrs - tile.uls) >> (4 - (tile.siz & 3))) + 1;
    return shape;
}

// Signed arithmetic lets an inverted palette end up with a count or row number of zero or less.
// Each entry is one texel wide: uls 0 and lrs 1020 give 256 entries.
LoadShape tlutShape(const TileDescriptor& tile, const RDPImage& image) {
    const int32_t s0 = tile.uls / 4, t0 = tile.ult / 4, s1 = tile.lrs / 4, t1 = tile.lrt / 4;
    LoadShape shape;
    shape.rowBytes = imageRowBytes(image);
    shape.start = uint64_t(image.address) + uint64_t(shape.rowBytes) * uint32_t(t0) + texelBytes(s0, image.siz);
    shape.rows = t1 - t0 + 1;
    shape.count = s1 - s0 + 1;
    return shape;
}

// Each load must ask this before doing more: the range calculations use rows - 1 as unsigned,
// which would wrap for zero rows.
bool copiesNothing(const LoadShape& shape) { return shape.rows <= 0 || shape.count <= 0; }

// Eight source bytes of a word into TMEM at destination (odd rows exchange the
// word's halves through swap); 32-bit RGBA puts red and green of both texels
// at destination and blue and alpha at the same place in the high half.
void copyWord(uint8_t* tmem, const SourceBytes& source, uint64_t from, uint32_t destination, uint32_t swap,
              bool is32) {
    if (is32) {
        // Two texels lie in memory as R G B A R G B A, so bytes 0, 1, 4 and 5 are red and green,
        // the others blue and alpha.
        const uint32_t low[4] = {0, 1, 4, 5};
        const uint32_t high[4] = {2, 3, 6, 7};
        for (uint32_t k = 0; k < 4; ++k) {
            // swap is 0 or 4, and the xor exchanges the two 4-byte halves of a TMEM word. The
            // destination is a multiple of 4 here and of 8 below, so adding k never carries into
            // the next word and no further wrapping is needed.
            tmem[(destination + k) ^ swap] = source[from + low[k]];
            tmem[((destination + k) ^ swap) | 2048] = source[from + high[k]];
        }
        return;
    }
    for (uint32_t k = 0; k < 8; ++k) {
        tmem[(destination + k) ^ swap] = source[from + k];
    }
}

// Range of a load for the checks: what the console's load reads.
uint32_t recordedEnd(const LoadShape& shape, uint32_t lastRowBytes) {
    // Rows before the last count with their full image stride, the last one only with the bytes it
    // reads. rows must be at least 1.
    return static_cast<uint32_t>(shape.start + uint64_t(shape.rowBytes) * uint32_t(shape.rows - 1) + lastRowBytes);
}

// The row walk shared by tile and palette loads: rows of items (8-byte words or
// 2-byte entries), each row at the tile's line stride in TMEM (lineUnit bytes per
// line word), odd rows with their word halves exchanged, TMEM addresses wrapping
// at 4096 bytes, or 2048 in each half for 32-bit RGBA.
template <typename CopyItem>
void copyRows(const TileDescriptor& tile, const LoadShape& shape, uint32_t rows, uint32_t items, uint32_t lineUnit,
              uint32_t sourceStep, bool is32, CopyItem copy) {
    // Wrapping is applied after each step: at 4088 the next word goes to 0. For 32-bit RGBA the
    // position stays below 2048, and copy reaches the upper half by setting bit 11.
    const uint32_t mask = is32 ? 0x7FF : 0xFFF;
    uint32_t rowStart = (uint32_t(tile.tmem) * 8) & (is32 ? 0x7F8 : 0xFF8);
    uint32_t swap = 0;
    uint64_t sourceRow = shape.start;
    for (uint32_t row = 0; row < rows; ++row) {
        uint32_t destination = rowStart;
        uint64_t from = sourceRow;
        for (uint32_t item = 0; item < items; ++item) {
            copy(from, destination, swap);
            // The TMEM step is one word per item whatever the source step is, since a 2-byte
            // palette entry also fills a whole word.
            destination = (destination + (is32 ? 4 : 8)) & mask;
            from += sourceStep;
        }
        // The next row starts from this row's start rather than from where its items ended, so the
        // line stride may be shorter or longer than the row. A line of 0 puts all rows at the same
        // place.
        rowStart = (rowStart + uint32_t(tile.line) * lineUnit) & mask;
        sourceRow += shape.rowBytes;
        swap ^= 4;
    }
}

void addLoadWarning(Workload& workload, std::string text) {
    DrawWarning warning;
    warning.type = DrawWarning::LoadOperation;
    warning.text = std::move(text);
    // The load this warning concerns is the next one appended.
    warning.indices[0] = static_cast<uint32_t>(workload.loadOperations.size());
    workload.warnings.push_back(std::move(warning));
}

// Without a user configuration the warnings stay off, while copyWithGPU below treats a missing
// configuration as on.
bool developerMode(const RendererState& state) {
    return state.setupRecord.userConfig != nullptr && state.setupRecord.userConfig->developerMode;
}

bool copyWithGPU(const RendererState& state) {
    return state.setupRecord.emulatorConfig == nullptr || state.setupRecord.emulatorConfig->framebufferCopyWithGPU;
}

} // namespace

// The coordinates are stored in the descriptor even when the load is then dropped, so later users
// of the tile see them. An upside-down tile is still recorded, and its replay copies nothing.
void RDP::loadTile(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    TileDescriptor& descriptor = tiles[tile & 7];
    descriptor.uls = uls;
    descriptor.ult = ult;
    descriptor.lrs = lrs;
    descriptor.lrt = lrt;
    if (lrs < uls) {
        return;
    }
    recordLoad(LoadOperationType::Tile, tile & 7);
}

void RDP::loadBlock(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t dxt) {
    TileDescriptor& descriptor = tiles[tile & 7];
    // The descriptor's lrt holds dxt afterwards.
    descriptor.uls = uls;
    descriptor.ult = ult;
    descriptor.lrs = lrs;
    descriptor.lrt = dxt;
    // A dropped block has still changed the descriptor above. The limit admits at most 2048
    // texels.
    if (lrs < uls || lrs >= 2048) {
        return;
    }
    recordLoad(LoadOperationType::Block, tile & 7);
}

// Nothing is rejected at this point: an inverted palette is recorded, and copiesNothing stops it
// when it is checked and again when it is replayed.
void RDP::loadTLUT(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    TileDescriptor& descriptor = tiles[tile & 7];
    descriptor.uls = uls;
    descriptor.ult = ult;
    descriptor.lrs = lrs;
    descriptor.lrt = lrt;
    recordLoad(LoadOperationType::TLUT, tile & 7);
}

// tile indexes the array directly, so callers mask it to 0-7 first. The warnings only inform; the
// load is recorded either way.
void RDP::recordLoad(LoadOperationType type, uint8_t tile) {
    const TileDescriptor& descriptor = tiles[tile];
    Workload* workload = state.currentWorkload();
    if (workload != nullptr && developerMode(state)) {
        const uint32_t index = static_cast<uint32_t>(workload->loadOperations.size());
        if (type != LoadOperationType::TLUT && descriptor.siz != textureImage.siz) {
            addLoadWarning(*workload, printfToString(
                           "Load Operation #%u: RDP::%s called with texture image siz %u and tile descriptor #%u "
                           "with siz %u. Pixel size mismatch might not work correctly.",
                           index, type == LoadOperationType::Tile ? "loadTile" : "loadBlock",
                           unsigned(textureImage.siz), unsigned(tile), unsigned(descriptor.siz)));
        }
        if (type == LoadOperationType::TLUT && textureImage.siz != 2) {
            addLoadWarning(*workload, printfToString(
                           "Load Operation #%u: RDP::loadTLUT called with incorrect texture image siz %u. Loading "
                           "TLUTs that don't use 16-bit formats might not work correctly.",
                           index, unsigned(textureImage.siz)));
        }
        if (type == LoadOperationType::TLUT && descriptor.siz != 0) {
            addLoadWarning(*workload, printfToString(
                           "Load Operation #%u: RDP::loadTLUT called with incorrect tile descriptor #%u with siz %u. "
                           "Loading TLUTs that don't use 4-bit formats as their tile size might not work correctly.",
                           index, unsigned(tile), unsigned(descriptor.siz)));
        }
    }
    // Holds the descriptor and texture image by value, so tile or image commands that come later
    // in the list do not change what this load replays.
    const LoadOperation operation{type,           descriptor,     textureImage,   tile,
                                  descriptor.uls, descriptor.ult, descriptor.lrs, descriptor.lrt};
    // The checks against the drawn images come first: a load of the current
    // image closes its pair before the load joins the frame.
    replayLoadAs(operation, true);
    // Warnings above took the current size of this list as their load's index, so nothing may be
    // appended between them and this line.
    if (workload != nullptr) {
        workload->loadOperations.push_back(operation);
    }
    state.markDrawAttributeChanged(DrawAttribute::Texture);
}

// Both passes work from the same shape: the recording pass checks the source range and tracks
// framebuffer pixels without touching TMEM, the replay pass copies bytes.
void RDP::loadTileIntoTMEM(const TileDescriptor& tile, const RDPImage& image, bool record) {
    const LoadShape shape = tileShape(tile, image);
    if (copiesNothing(shape)) {
        return;
    }
    const bool is32 = isRGBA32(tile);
    const uint32_t rows = static_cast<uint32_t>(shape.rows);
    const uint32_t words = static_cast<uint32_t>(shape.count);
    if (record) {
        const uint32_t end = recordedEnd(shape, words * 8);
        checkLoadReadsCurrentImages(static_cast<uint32_t>(shape.start), end);
        const uint32_t touched = (tile.line * 8 * (rows - 1) + words * (is32 ? 4 : 8)) / 8;
        const uint32_t lineTexels = uint32_t(tile.line) << ((4 - (tile.siz & 3)) + (is32 ? 1 : 0));
        // Word addresses wrap at 512, or at 256 within each half for 32-bit RGBA.
        trackFramebufferLoad(tile.tmem, touched, is32 ? 255 : 511, static_cast<uint32_t>(shape.start), end,
                             lineTexels, rows, is32, true);
        return;
    }
    const SourceBytes source(state, shape.start, uint64_t(shape.rowBytes) * (rows - 1) + uint64_t(words) * 8,
                             "texture load");
    // If the source cannot be read, TMEM keeps its earlier contents.
    if (!source.valid()) {
        return;
    }
    copyRows(tile, shape, rows, words, 8, 8, is32, [&](uint64_t from, uint32_t destination, uint32_t swap) {
        copyWord(tmem, source, from, destination, swap, is32);
    });
}

void RDP::loadBlockIntoTMEM(const TileDescriptor& tile, const RDPImage& image, bool record) {
    const LoadShape shape = blockShape(tile, image);
    if (copiesNothing(shape)) {
        return;
    }
    const bool is32 = isRGBA32(tile);
    const uint32_t words = static_cast<uint32_t>(shape.count);
    if (record) {
        const uint32_t end = static_cast<uint32_t>(shape.start + uint64_t(words) * 8);
        checkLoadReadsCurrentImages(static_cast<uint32_t>(shape.start), end);
        // A block has no row layout of its own, so line texels and rows are passed as 0.
        trackFramebufferLoad(tile.tmem, words * (is32 ? 4 : 8) / 8, is32 ? 255 : 511,
                             static_cast<uint32_t>(shape.start), end, 0, 0, is32, true);
        return;
    }
    const SourceBytes source(state, shape.start, uint64_t(words) * 8, "texture load");
    if (!source.valid()) {
        return;
    }
    const uint32_t mask = is32 ? 0x7FF : 0xFFF;
    // loadBlock stored dxt in the descriptor's lrt.
    const uint32_t dxt = tile.lrt;
    uint32_t destination = (uint32_t(tile.tmem) * 8) & (is32 ? 0x7F8 : 0xFF8);
    uint32_t swap = 0;
    uint32_t counter = 0;
    uint64_t from = shape.start;
    for (uint32_t word = 0; word < words; ++word) {
        copyWord(tmem, source, from, destination, swap, is32);
        // dxt counts towards the end of a TMEM line: each crossing moves to the
        // next line, whose words have their halves exchanged.
        counter += dxt;
        // With dxt 256 the counter reaches 2048 after eight words, so every eighth word ends a
        // line. A dxt above 2048 crosses more than once per word, hence the loop; two crossings
        // cancel in swap but both add the line stride. With dxt 0 the block is one unbroken run.
        while (counter >= 2048) {
            destination += uint32_t(tile.line) * 8;
            swap ^= 4;
            counter -= 2048;
        }
        // The mask also wraps the line strides just added, so copyWord receives a destination
        // within range.
        destination = (destination + (is32 ? 4 : 8)) & mask;
        from += 8;
    }
}

void RDP::loadTLUTIntoTMEM(const TileDescriptor& tile, const RDPImage& image, bool record) {
    const LoadShape shape = tlutShape(tile, image);
    if (copiesNothing(shape)) {
        return;
    }
    const bool is32 = isRGBA32(tile);
    const uint32_t rows = static_cast<uint32_t>(shape.rows);
    const uint32_t entries = static_cast<uint32_t>(shape.count);
    if (record) {
        const uint32_t end = recordedEnd(shape, entries * 8);
        checkLoadReadsCurrentImages(static_cast<uint32_t>(shape.start), end);
        const uint32_t touched = (tile.line * 32 * (rows - 1) + entries * (is32 ? 1 : 2)) / 8;
        // Palettes are tracked in TMEM but never served by a tile copy, hence the final false.
        trackFramebufferLoad(tile.tmem, touched, is32 ? 255 : 511, static_cast<uint32_t>(shape.start), end, 0, 0,
                             is32, false);
        return;
    }
    const SourceBytes source(state, shape.start, uint64_t(shape.rowBytes) * (rows - 1) + uint64_t(entries) * 2,
                             "palette load");
    if (!source.valid()) {
        return;
    }
    // Each palette row moves the TMEM start by 32 bytes per line word, four times a texture's
    // stride, while the source advances 2 bytes per entry.
    copyRows(tile, shape, rows, entries, 32, 2, is32, [&](uint64_t from, uint32_t destination, uint32_t swap) {
        const uint8_t a = source[from];
        const uint8_t b = source[from + 1];
        // Entry bytes a, b repeat across the word: four times, or twice in each
        // half for 32-bit RGBA.
        const uint32_t bytes = is32 ? 4 : 8;
        for (uint32_t k = 0; k < bytes; k += 2) {
            // The position stays even, since the word start, k and swap all are, so at + 1 is the
            // entry's second byte. An entry with bytes 12 34 fills its word as 12 34 12 34 12 34
            // 12 34.
            const uint32_t at = (destination + k) ^ swap;
            tmem[at] = a;
            tmem[at + 1] = b;
            if (is32) {
                tmem[at | 2048] = a;
                tmem[(at + 1) | 2048] = b;
            }
        }
    });
}

void RDP::replayLoad(const LoadOperation& operation) {
    // Noted before the copy, so the entry is set even if the source turns out to be unreadable. A
    // later load starting at the same word replaces it.
    tmemLoads[operation.tile.tmem & 511] = operation;
    replayLoadAs(operation, false);
}

// Recording and replay share this dispatch and use the tile and image stored in the operation, not
// the RDP's current ones, which may have changed since.
void RDP::replayLoadAs(const LoadOperation& operation, bool record) {
    switch (operation.type) {
    case LoadOperationType::Tile:
        loadTileIntoTMEM(operation.tile, operation.textureImage, record);
        break;
    case LoadOperationType::Block:
        loadBlockIntoTMEM(operation.tile, operation.textureImage, record);
        break;
    case LoadOperationType::TLUT:
        loadTLUTIntoTMEM(operation.tile, operation.textureImage, record);
        break;
    }
}

// Only the current pair needs checking. If it has drawn no colour area, the depth test is skipped
// as well.
void RDP::checkLoadReadsCurrentImages(uint32_t start, uint32_t end) {
    Workload* workload = state.currentWorkload();
    if (workload == nullptr || workload->framebufferPairCount == 0) {
        return;
    }
    const FramebufferPair& pair = workload->framebufferPairs[workload->currentFramebufferPairIndex()];
    if (pair.drawColorArea.isEmpty()) {
        return;
    }
    // Compares whole image rows and ignores the columns drawn, so a load beside the drawn area in
    // the same rows counts as an overlap. With 640-byte rows and rows 10 to 20 drawn, the range
    // runs from 6400 to 12800 past the address. The ends are exclusive, so a load that merely
    // touches the range does not overlap.
    const auto overlaps = [&](const SubpixelRect& area, uint32_t address, uint64_t rowBytes) {
        const uint64_t top = static_cast<uint64_t>(std::max(area.top(false), 0));
        const uint64_t bottom = static_cast<uint64_t>(std::max(area.bottom(true), 0));
        const uint64_t drawnStart = address + rowBytes * top;
        const uint64_t drawnEnd = drawnStart + rowBytes * (bottom > top ? bottom - top : 0);
        return end > drawnStart && start < drawnEnd;
    };
    if (overlaps(pair.drawColorArea, pair.colorAddress, texelBytes(pair.colorWidth, pair.colorSiz))) {
        // Marking the image as changed makes the next draw's applyImageChanges start a new pair.
        // The pending draw is flushed before the pair closes, as it was issued ahead of the load.
        colorImageChanged = true;
        state.flush();
        state.closeFramebufferPair(static_cast<uint32_t>(FlushReason::NextPairSamplesColor));
        return;
    }
    // The depth image shares the colour image's width and has 2 bytes per pixel. It matters only
    // if the pair writes depth.
    if (pair.depthWrite && !pair.drawDepthArea.isEmpty() &&
        overlaps(pair.drawDepthArea, pair.depthAddress, uint64_t(pair.colorWidth) * 2)) {
        // If a colour image change was already waiting, the pair is closed with the colour reason,
        // even though the depth overlap triggered it.
        const bool colorChanged = colorImageChanged;
        depthImageChanged = true;
        state.flush();
        state.closeFramebufferPair(static_cast<uint32_t>(colorChanged ? FlushReason::NextPairSamplesColor
                                                                      : FlushReason::NextPairSamplesDepth));
    }
}

// Keeps the map of which TMEM words hold framebuffer pixels, and queues a tile copy when the
// load's source can be expressed as a rectangle of a framebuffer.
void RDP::trackFramebufferLoad(uint32_t tmemStart, uint32_t tmemWords, uint32_t tmemMask, uint32_t start, uint32_t end,
                               uint32_t lineTexels, uint32_t rows, bool is32, bool allowTileCopy) {
    FramebufferManager& framebuffers = *state.framebufferManager;
    // Whatever this load overwrites in TMEM no longer holds framebuffer pixels.
    framebuffers.discardTileCopyRegions(tmemStart, tmemWords, tmemMask);
    Framebuffer* framebuffer = framebuffers.findMostRecentOverlapping(start, end);
    if (framebuffer == nullptr || !copyWithGPU(state)) {
        return;
    }
    TileCopyRegion region;
    // region is meaningful only when copyable is true; palettes fail through allowTileCopy without
    // the computation being run.
    const bool copyable =
        allowTileCopy && framebuffers.computeTileCopyRegion(*framebuffer, start, end, lineTexels, rows, region);
    const uint64_t imageEnd =
        uint64_t{framebuffer->addressStart} + framebuffer->imageRowBytes(framebuffer->width) * framebuffer->height;
    const bool overlaps = framebuffer->addressStart < end && imageEnd > start;
    const uint32_t words = std::min<uint32_t>(tmemWords, 512);
    if (!copyable) {
        // The words are still tied to the framebuffer, but with no list requested the regions get
        // no copy id here.
        framebuffers.addTileCopyRegions(framebuffer->addressStart, tmemStart, words, tmemMask, is32, overlaps, nullptr);
        return;
    }
    // Kept between calls to reuse its storage, and cleared each time because its pointers serve
    // only this call.
    thread_local std::vector<TMEMRegion*> added;
    added.clear();
    framebuffers.addTileCopyRegions(framebuffer->addressStart, tmemStart, words, tmemMask, is32, overlaps, &added);
    const uint64_t id = framebuffers.acquireTileCopyId(region.right - region.left, region.bottom - region.top);
    // One load can add several regions; all of them share the same id and rectangle, and so the
    // single copy operation queued below.
    for (TMEMRegion* tmemRegion : added) {
        tmemRegion->region = region;
        tmemRegion->tileCopyId = id;
    }
    state.pendingRAMUploads.push_back(FramebufferManager::makeTileCopyOperation(id, region));
}

// The RDRAM bytes a load tile of this tile's rectangle would read, from the
// first texel of its first row to the last word of its last row.
bool RDP::backgroundTileBytes(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt, uint64_t& start,
                              uint64_t& length) const {
    // An inverted tile has no bytes; its length would wrap to about a gigabyte.
    if (lrs < uls || lrt < ult) {
        return false;
    }
    const TileDescriptor& descriptor = tiles[tile & 7];
    const uint32_t s0 = uls / 4, t0 = ult / 4, s1 = lrs / 4, t1 = lrt / 4;
    const uint32_t rowBytes = imageRowBytes(textureImage);
    start = uint64_t(textureImage.address) + uint64_t(rowBytes) * t0 + texelBytes(s0, textureImage.siz);
    // The same span loadTileIntoTMEM reads, so a change there belongs here too. For a 32 by 32
    // tile at siz 2 in a 320-wide 16-bit image it is 640 * 31 + 7 * 8 + 8 = 19904 bytes.
    length = uint64_t(rowBytes) * (t1 - t0) + uint64_t((s1 - s0) >> (4 - (descriptor.siz & 3))) * 8 + 8;
    return true;
}

bool RDP::hashRDRAMTile(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt, uint8_t byteA,
                        uint8_t byteB, uint16_t wordA, uint16_t wordB, uint64_t& out) {
    uint64_t start = 0, length = 0;
    if (!backgroundTileBytes(tile, uls, ult, lrs, lrt, start, length)) {
        return false;
    }
    // The bytes are hashed as the host stores them, without the xor 3 order that SourceBytes
    // applies.
    const uint8_t* bytes = state.fromRDRAM(start, length, "background hash");
    if (bytes == nullptr) {
        return false;
    }
    XXH3_state_t* hashState = XXH3_createState();
    // From here to XXH3_freeState there is no return; one added in between would leak the state.
    if (hashState == nullptr) {
        return false;
    }
    XXH3_64bits_reset(hashState);
    XXH3_64bits_update(hashState, bytes, static_cast<size_t>(length));
    // The words are split low byte first by hand, so the hash does not depend on the host's byte
    // order: 0x1234 adds 34 then 12.
    const uint8_t tail[6] = {byteA,
                             byteB,
                             static_cast<uint8_t>(wordA & 0xFF),
                             static_cast<uint8_t>(wordA >> 8),
                             static_cast<uint8_t>(wordB & 0xFF),
                             static_cast<uint8_t>(wordB >> 8)};
    XXH3_64bits_update(hashState, tail, sizeof(tail));
    // out is set before the lookup, so it holds the hash even when the result is false for want of
    // a replacement or a cache.
    out = XXH3_64bits_digest(hashState);
    XXH3_freeState(hashState);
    TextureCache* cache = state.setupRecord.textureCache;
    return cache != nullptr && cache->hasReplacement(out);
}

bool RDP::checkFramebufferTile(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    uint64_t start = 0, length = 0;
    if (!copyWithGPU(state) || !backgroundTileBytes(tile, uls, ult, lrs, lrt, start, length)) {
        return false;
    }
    const uint32_t end = static_cast<uint32_t>(start + length);
    // This can close the current pair, and that stays done even if the answer turns out to be
    // false.
    checkLoadReadsCurrentImages(static_cast<uint32_t>(start), end);
    FramebufferManager& framebuffers = *state.framebufferManager;
    const Framebuffer* framebuffer = framebuffers.findMostRecentOverlapping(static_cast<uint32_t>(start), end);
    if (framebuffer == nullptr) {
        return false;
    }
    const TileDescriptor& descriptor = tiles[tile & 7];
    const bool is32 = isRGBA32(descriptor);
    // The same line width that loadTileIntoTMEM passes on, so this answer agrees with a real load
    // of the tile.
    const uint32_t lineTexels = uint32_t(descriptor.line) << ((4 - (descriptor.siz & 3)) + (is32 ? 1 : 0));
    TileCopyRegion region;
    // Only the answer is used: the region is dropped, no copy is queued and TMEM tracking does not
    // change.
    return framebuffers.computeTileCopyRegion(*framebuffer, static_cast<uint32_t>(start), end, lineTexels,
                                              lrt / 4 - ult / 4 + 1, region);
}

} // namespace Vesmer

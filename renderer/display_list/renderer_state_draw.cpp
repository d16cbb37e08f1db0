// Draw-call recording: the pending draw takes the attributes that changed since
// the last draw and is closed into the current pair's last projection group.
#include <algorithm>

#include "common/configuration.h"
#include "workload/workload.h"
#include "display_list/rdp.h"
#include "display_list/renderer_state.h"
#include "display_list/rsp.h"
#include "framebuffer/framebuffer_manager.h"
#include "framebuffer/tile_copy.h"
#include "common/render_worker.h"

namespace Vesmer {

// Closes the pending draw into the last projection group of the current pair, then restarts its
// geometry. Without a workload, a pair or a group the draw is dropped, yet the geometry restarts
// all the same. A draw with no triangles returns at once and keeps its load range, so it is
// harmless to call this twice in a row.
void RendererState::flush() {
    DrawCall& draw = pendingDrawCall;
    if (draw.triangleCount == 0) {
        return;
    }
    Workload* workload = currentWorkload();
    if (workload != nullptr && !workload->framebufferPairs.empty()) {
        const uint32_t pairIndex = workload->currentFramebufferPairIndex();
        FramebufferPair& pair = workload->framebufferPairs[pairIndex];
        // Every draw path opens the pair's group before it adds geometry.
        if (pair.projectionGroupCount > 0) {
            // These three come straight from the RSP as the draw closes, not through a marked
            // attribute in updateDrawCall, so the draw gets the values in force at its end.
            draw.cullBothMask = rsp->cullBothMask;
            draw.shadingSmoothMask = rsp->shadingSmoothMask;
            draw.noN = rsp->noN;
            // The mask holds what was marked since updateDrawCall last cleared it, so a change
            // that made this draw close is in it, though the draw's own fields still have the
            // older values.
            draw.changedAttributes = drawAttributeChanges.value();
            draw.drawIndex = workload->drawCallCount++;
            // A draw's geometry is the last it appended to its list; a list shorter than that
            // (it cannot be, short of a fault) starts the draw at 0 rather than wrapping.
            const uint64_t indices = uint64_t{draw.triangleCount} * 3;
            // Two triangles are 6 indices, so with 30 indices in the list the draw starts at 24.
            // Both this start and firstVertex are filled for every draw, whichever list its
            // geometry went to.
            draw.faceIndicesStart =
                static_cast<uint32_t>(workload->faceIndices.size() >= indices ? workload->faceIndices.size() - indices : 0);
            // Positions take four entries per vertex and have three vertices per triangle, without
            // sharing. With 48 entries there are 12 vertices, and a draw of two triangles starts
            // at vertex 6.
            const uint64_t vertices = workload->rectPositions.size() / 4;
            draw.firstVertex = static_cast<uint32_t>(vertices >= indices ? vertices - indices : 0);
            pair.addDraw(draw);
            ProjectionGroup& group = pair.projectionGroups[pair.projectionGroupCount - 1];
            accumulateDrawLights(draw, group);
            if (drawRange.open) {
                // Only the first draw notes where the range begins, and later ones just raise the
                // count. addDraw has already counted this draw, so drawCount - 1 is its index in
                // the group.
                if (drawRange.drawCount == 0) {
                    drawRange.pairIndex = pairIndex;
                    drawRange.groupIndex = pair.projectionGroupCount - 1;
                    drawRange.firstDrawIndex = group.drawCount - 1;
                }
                ++drawRange.drawCount;
            }
        }
        // Mode 1 opens a vertex test and mode 2 closes it. Draws between the two reserve room for
        // their indices, 30 for a draw of 10 triangles, while the opening and closing draws
        // themselves reserve none.
        if (draw.vertexTestMode == 1) {
            vertexTestOpen = true;
        } else if (draw.vertexTestMode == 2) {
            vertexTestOpen = false;
        } else if (vertexTestOpen) {
            workload->faceIndexCapacity += draw.triangleCount * 3;
        }
    }
    // Only the geometry restarts: every other field keeps its value, so the next
    // draw copies just what changes.
    draw.rectDsdx = 0;
    draw.rectDtdy = 0;
    draw.loadIndex = 0;
    draw.loadCount = 0;
    draw.triangleCount = 0;
    // The minimum starts high and the maximum at 0, so the range is empty until new geometry
    // widens it.
    draw.minWorldIndex = 0xFFFF;
    draw.maxWorldIndex = 0;
}

// Copies each attribute marked as changed from the RSP or RDP into the pending draw, then clears
// the marks. Triangles already in the draw must be flushed first, or they would take the new state
// as well. flushIfAttributesChanged does that flush but does not call this method.
void RendererState::updateDrawCall() {
    DrawCall& draw = pendingDrawCall;
    const DrawAttributeChanges& changed = drawAttributeChanges;
    if (changed.isSet(DrawAttribute::Combine)) {
        draw.combine = rdp->combine();
    }
    if (changed.isSet(DrawAttribute::OtherMode)) {
        draw.otherModeL = rdp->otherModeLow;
        draw.otherModeH = rdp->otherModeHigh;
    }
    if (changed.isSet(DrawAttribute::GeometryMode)) {
        draw.geometryMode = rsp->geometryMode();
    }
    if (changed.isSet(DrawAttribute::PrimColor)) {
        const Float4& color = rdp->primColor();
        const Float4& lod = rdp->primLOD();
        draw.rdpParams.primColor[0] = color.x;
        draw.rdpParams.primColor[1] = color.y;
        draw.rdpParams.primColor[2] = color.z;
        draw.rdpParams.primColor[3] = color.w;
        draw.rdpParams.primLOD[0] = lod.x;
        draw.rdpParams.primLOD[1] = lod.y;
    }
    if (changed.isSet(DrawAttribute::PrimDepth)) {
        draw.rdpParams.primDepth[0] = rdp->primDepth().x;
        draw.rdpParams.primDepth[1] = rdp->primDepth().y;
    }
    const auto copyColor = [](float (&target)[4], const Float4& color) {
        target[0] = color.x;
        target[1] = color.y;
        target[2] = color.z;
        target[3] = color.w;
    };
    if (changed.isSet(DrawAttribute::EnvColor)) {
        copyColor(draw.rdpParams.envColor, rdp->envColor());
    }
    if (changed.isSet(DrawAttribute::FogColor)) {
        copyColor(draw.rdpParams.fogColor, rdp->fogColor());
    }
    if (changed.isSet(DrawAttribute::BlendColor)) {
        copyColor(draw.rdpParams.blendColor, rdp->blendColor());
    }
    if (changed.isSet(DrawAttribute::FillColor)) {
        draw.fillColor = rdp->fillColor();
    }
    if (changed.isSet(DrawAttribute::Convert)) {
        for (int i = 0; i < 6; ++i) {
            draw.rdpParams.convertK[i] = rdp->convertK[i];
        }
    }
    if (changed.isSet(DrawAttribute::Key)) {
        draw.rdpParams.keyCenter[0] = rdp->keyCenter.x;
        draw.rdpParams.keyCenter[1] = rdp->keyCenter.y;
        draw.rdpParams.keyCenter[2] = rdp->keyCenter.z;
        draw.rdpParams.keyScale[0] = rdp->keyScale.x;
        draw.rdpParams.keyScale[1] = rdp->keyScale.y;
        draw.rdpParams.keyScale[2] = rdp->keyScale.z;
    }
    if (changed.isSet(DrawAttribute::Scissor)) {
        draw.scissor = rdp->scissor();
        draw.scissorMode = rdp->scissorMode();
        draw.scissorLeftOrigin = rdp->scissorLeftOrigin;
        draw.scissorRightOrigin = rdp->scissorRightOrigin;
    }
    // The combiner decides which texels are read, the other mode sets level of detail and lookup
    // table, and the texture state names the first tile. A change to several of them still appends
    // only one run of tiles.
    if (changed.isSet(DrawAttribute::Combine) || changed.isSet(DrawAttribute::OtherMode) ||
        changed.isSet(DrawAttribute::Texture)) {
        rebuildDrawTiles();
    }
    if (changed.isSet(DrawAttribute::Lights)) {
        hasLights = rsp->lightCount > 0;
    }
    if (changed.isSet(DrawAttribute::ObjRenderMode)) {
        draw.objRenderMode = rsp->objRenderMode;
    }
    if (changed.isSet(DrawAttribute::Extended)) {
        draw.vertexTestMode = rsp->vertexTestMode;
        draw.vertexTestIndex = rsp->vertexTestIndex;
    }
    if (changed.isSet(DrawAttribute::ExtendedRDP)) {
        draw.extendedRDPFlags = rdp->extendedFlags;
    }
    // Cleared last, since every test above reads the mask. A mark left standing would make
    // flushIfAttributesChanged close the next draw for nothing.
    drawAttributeChanges.clear();
}

// Decodes the combiner fields into a set of the inputs they name and keeps the two bits for the
// texels. The cycle type is settled first, because it decides which fields count at all.
uint32_t combinerTexelUse(uint64_t combine, uint32_t otherModeH, bool separateTexels) {
    const uint32_t cycleType = (otherModeH >> 20) & 3;
    // Cycle type 2 is copy mode, which takes texel 0 without the combiner. Type 3, below, is fill
    // mode, which reads no texture.
    if (cycleType == 2) {
        return 1;
    }
    if (cycleType == 3) {
        return 0;
    }
    const uint32_t w0 = static_cast<uint32_t>(combine);
    const uint32_t w1 = static_cast<uint32_t>(combine >> 32);
    const auto bits = [](uint32_t word, uint32_t shift, uint32_t width) { return (word >> shift) & ((1u << width) - 1); };
    // Each cycle's inputs as a set of bits over its colour a, b, c, d and alpha
    // a, b, c, d fields (every field is below 32). TEXEL0 and TEXEL1 are inputs 1
    // and 2 of every field; colour c also takes their alphas as 8 and 9. Written
    // out field by field: a loop over an array of them is kept as one in memory.
    const auto inputs = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t alphaA, uint32_t alphaB,
                           uint32_t alphaC, uint32_t alphaD) {
        const uint32_t set = (1u << a) | (1u << b) | (1u << c) | (1u << d) | (1u << alphaA) | (1u << alphaB) |
                             (1u << alphaC) | (1u << alphaD);
        // Moves colour c's two alpha inputs onto the texel bits. Input 8 is 0x100, which shifted
        // right by 7 is 2, the bit of TEXEL0, and input 9 becomes 4, the bit of TEXEL1. The mask 6
        // drops every other input.
        return set | (((1u << c) >> 7) & 6);
    };
    // Bit 0 of these: TEXEL0 read; bit 1: TEXEL1 read.
    const uint32_t second = (inputs(bits(w0, 5, 4), bits(w1, 24, 4), bits(w0, 0, 5), bits(w1, 6, 3), bits(w1, 21, 3),
                                    bits(w1, 3, 3), bits(w1, 18, 3), bits(w1, 0, 3)) >>
                             1) &
                            3;
    // One-cycle mode runs on the second cycle's fields, which is why those are decoded first and
    // the others only for two cycles.
    const bool oneCycle = cycleType == 0;
    // Without separate texels, either input counts as texel 0, so a one-cycle combiner that names
    // only TEXEL1 gives 1 and not 2.
    if (oneCycle && !separateTexels) {
        return second != 0 ? 1 : 0;
    }
    if (oneCycle) {
        return second;
    }
    const uint32_t first = (inputs(bits(w0, 20, 4), bits(w1, 28, 4), bits(w0, 15, 5), bits(w1, 15, 3), bits(w0, 12, 3),
                                   bits(w1, 12, 3), bits(w0, 9, 3), bits(w1, 9, 3)) >>
                            1) &
                           3;
    // The second cycle sees the texels swapped: its TEXEL1 is the first texel.
    const uint32_t swapped = ((second & 1) << 1) | (second >> 1);
    // If the first cycle reads no texel and the second names only TEXEL1, second is 2, swapped is
    // 1, and the answer is texel 0 alone.
    return first | swapped;
}

bool combinerUsesTexel(uint64_t combine, uint32_t otherModeH, uint32_t texel, bool separateTexels) {
    return ((combinerTexelUse(combine, otherModeH, separateTexels) >> texel) & 1) != 0;
}

// Shifts 0 to 10 divide by a power of two and 11 to 15 multiply: 3 gives 1/8, 11 gives 32 and 15
// gives 2. Only the low four bits are used, which keeps the index inside the table.
float tileShiftScale(uint8_t shift) {
    static constexpr float Scales[16] = {1.0f,          1.0f / 2,    1.0f / 4,    1.0f / 8,   1.0f / 16, 1.0f / 32,
                                         1.0f / 64,     1.0f / 128,  1.0f / 256,  1.0f / 512, 1.0f / 1024,
                                         32.0f,         16.0f,       8.0f,        4.0f,       2.0f};
    return Scales[shift & 15];
}

namespace {

constexpr uint32_t OtherModeHTextureLOD = 1u << 16;

// Texels a tile can address along one axis: its clamp range when clamped (or
// without a mask), capped by the mask's period.
uint16_t sampleExtent(uint8_t mask, uint8_t clampMode, uint16_t low, uint16_t high) {
    uint32_t extent = 0xFFFF;
    if (mask == 0 || (clampMode & 2) != 0) {
        // Tile edges count quarter texels and both ends belong to the tile, so low 0 and high 124
        // give 124 / 4 + 1 = 32 texels. The next line raises reversed edges to 1, so an extent is
        // never zero.
        const int32_t clamped = (static_cast<int32_t>(high) - static_cast<int32_t>(low)) / 4 + 1;
        extent = static_cast<uint32_t>(std::max(clamped, 1));
    }
    // Mask 5 repeats after 32 texels, so a clamp range of 64 is still cut to 32. Without a mask
    // the period is the 16-bit maximum and the clamp range alone decides.
    const uint32_t period = mask == 0 ? 0xFFFFu : std::min(1u << std::min<uint32_t>(mask, 15), 0xFFFFu);
    return static_cast<uint16_t>(std::min(extent, period));
}

// A clamped axis with a mask samples exactly like the hardware's own sampler
// only when its clamp range is one mask period.
bool clampMatchesMask(uint8_t mask, uint8_t clampMode, uint16_t low, uint16_t high) {
    if ((clampMode & 2) == 0 || mask == 0) {
        return true;
    }
    // Each edge is cut to whole texels before the subtraction, whereas sampleExtent subtracts
    // first. Low 2 and high 125 give 31 + 1 - 0 = 32 here, a match for mask 5, but sampleExtent
    // makes 31 of them.
    const uint16_t range = static_cast<uint16_t>(high / 4 + 1 - low / 4);
    return range == (1u << std::min<uint32_t>(mask, 15));
}

uint32_t nativeSamplerCode(uint8_t cms, uint8_t cmt, uint8_t masks, uint8_t maskt) {
    // An axis without a mask has no period to repeat, so it is treated as clamped.
    const uint32_t sMode = (cms | (masks == 0 ? 2 : 0)) & 3;
    const uint32_t tMode = (cmt | (maskt == 0 ? 2 : 0)) & 3;
    static constexpr uint32_t TCodes[4] = {0, 1, 2, 2};
    // The codes run from 1 to 9, three for each s mode, and clamping wins when the mirror bit is
    // set too. Mirrored s with clamped t, both masked, gives 4 + 2 = 6. Code 0 stays free to mean
    // that no native sampler fits.
    const uint32_t sBase = sMode == 0 ? 1 : (sMode == 1 ? 4 : 7);
    return sBase + TCodes[tMode];
}

} // namespace

// Appends new tile records for the pending draw rather than changing old ones, because draws
// already closed still refer to theirs by index. It then extends the range of loads the draw
// replays.
void RendererState::rebuildDrawTiles() {
    DrawCall& draw = pendingDrawCall;
    Workload* workload = currentWorkload();
    if (workload == nullptr) {
        return;
    }
    const RDP& rdpState = *rdp;
    uint32_t count = 0;
    // With texture level of detail on, the tile count is the number of levels, whatever the
    // combiner reads.
    if (rdpState.otherModeHigh & OtherModeHTextureLOD) {
        count = draw.textureLevels;
    } else {
        const uint32_t texels = combinerTexelUse(rdpState.combine(), rdpState.otherModeHigh, false);
        const bool texel0 = (texels & 1) != 0;
        const bool texel1 = (texels & 2) != 0;
        // Texel 1 comes from the tile after the first, so a draw that reads only texel 1 still
        // takes two tiles.
        count = (texel0 || texel1) ? 1 + (texel1 ? 1 : 0) : 0;
    }
    if (count == 0) {
        // An empty range where this frame's tiles end: a range kept from an earlier frame would
        // point past them, and textures would be hashed before the loads that fill TMEM.
        draw.tileIndex = static_cast<uint32_t>(workload->rdpTiles.size());
        draw.tileCount = 0;
    } else {
        const uint32_t first = static_cast<uint32_t>(workload->rdpTiles.size());
        draw.tileIndex = first;
        draw.tileCount = count;
        workload->rdpTiles.resize(first + count);
        // rdpTiles and drawTiles share their indices, but drawTiles may already be longer, so it
        // is grown and never cut here.
        workload->drawTiles.resize(std::max<size_t>(workload->drawTiles.size(), first + count));
        for (uint32_t i = 0; i < count; ++i) {
            // Tile numbers wrap within the eight descriptors: three levels from tile 6 use tiles
            // 6, 7 and 0.
            const TileDescriptor& tile = rdpState.tiles[(draw.textureTile + i) & 7];
            DrawCallTile& record = workload->drawTiles[first + i];
            RDPTile& shaderTile = workload->rdpTiles[first + i];
            record = DrawCallTile();
            shaderTile = RDPTile();
            // A tile without a line length has no rows to read. Its records stay at their defaults
            // but keep their place, so the tiles after it keep their index.
            if (tile.line == 0) {
                continue;
            }
            fillDrawTile(tile, (draw.textureTile + i) & 7, record, shaderTile);
        }
    }
    // The draw replays the loads issued since the previous draw took its own.
    const uint32_t loads = static_cast<uint32_t>(workload->loadOperations.size());
    // With 7 loads at the last count and 10 now, loadCount becomes 3 and loadIndex 7. If 2 more
    // come before any triangle, the next rebuild makes them 5 and 7, because only flush sets
    // loadCount back to 0. The minimums keep the unsigned subtractions from wrapping when the list
    // is shorter than the stored counts.
    draw.loadCount += loads - std::min(workload->loadCountAtLastDraw, loads);
    draw.loadIndex = loads - std::min(draw.loadCount, loads);
    workload->loadCountAtLastDraw = loads;
}

// Fills two views of one tile: the record for the texture work on the CPU side, and the shader's
// tile with strides, scales and edges ready to use. A match with a framebuffer copy then decides
// what the record's hash means and whether a native sampler may be used.
void RendererState::fillDrawTile(const TileDescriptor& tile, uint32_t tileNumber, DrawCallTile& record,
                                 RDPTile& shaderTile) const {
    const DrawCall& draw = pendingDrawCall;
    const bool is32 = tile.fmt == 0 && tile.siz == 3;
    record.used = 1;
    record.tile = tile;
    record.tlutMode = rdp->otherModeHigh & 0xC000;
    record.resetTexcoordRange();
    record.rowTexels = uint32_t(tile.line) << ((is32 ? 5 : 4) - (tile.siz & 3));
    record.sampleWidth = sampleExtent(tile.masks, tile.cms, tile.uls, tile.lrs);
    record.sampleHeight = sampleExtent(tile.maskt, tile.cmt, tile.ult, tile.lrt);
    record.tmemOverflow = tileOverflowsTMEM(tile, record.sampleWidth, record.sampleHeight) ? 1 : 0;

    shaderTile.fmt = tile.fmt;
    shaderTile.siz = tile.siz;
    // Line and address count 8-byte TMEM words and the shader gets bytes, so tmem 256 becomes
    // address 2048.
    shaderTile.stride = tile.line * 8;
    shaderTile.address = tile.tmem * 8;
    shaderTile.palette = tile.palette;
    // The shader receives the period in texels instead of the exponent: mask 5 becomes 32, and 0
    // still means no mask.
    shaderTile.masks = tile.masks == 0 ? 0 : (1 << std::min<uint32_t>(tile.masks, 15));
    shaderTile.maskt = tile.maskt == 0 ? 0 : (1 << std::min<uint32_t>(tile.maskt, 15));
    shaderTile.shifts = tileShiftScale(tile.shifts);
    shaderTile.shiftt = tileShiftScale(tile.shiftt);
    // The edges stay in quarter texels and only change type.
    shaderTile.uls = static_cast<float>(tile.uls);
    shaderTile.ult = static_cast<float>(tile.ult);
    if (draw.textureOn) {
        shaderTile.lrs = static_cast<float>(tile.lrs);
        shaderTile.lrt = static_cast<float>(tile.lrt);
        shaderTile.cms = tile.cms | (tile.masks == 0 ? 2 : 0);
        shaderTile.cmt = tile.cmt | (tile.maskt == 0 ? 2 : 0);
    } else {
        // With texturing off, the range closes to the upper-left texel and both axes are marked as
        // clamped.
        shaderTile.lrs = shaderTile.uls;
        shaderTile.lrt = shaderTile.ult;
        shaderTile.cms = tile.cms | 2;
        shaderTile.cmt = tile.cmt | 2;
    }

    const bool exactClamp = clampMatchesMask(tile.masks, tile.cms, tile.uls, tile.lrs) &&
                            clampMatchesMask(tile.maskt, tile.cmt, tile.ult, tile.lrt);
    // A tile whose TMEM words a load took from a framebuffer samples the copy of that area.
    const TileCopyMatch match = framebufferManager->findTileCopyRegion(tile.tmem, record.rowTexels, tile.siz, tile.fmt);
    // Without an emulator configuration, copies made by the GPU count as enabled.
    const bool copyWithGPU =
        setupRecord.emulatorConfig == nullptr || setupRecord.emulatorConfig->framebufferCopyWithGPU;
    const bool lookupTable = record.tlutMode != 0;
    bool nativeAllowed = exactClamp;
    // Set from the overlap alone, so it can be 1 even when the tile does not go on to sample a
    // copy.
    record.fromFramebuffer = match.overlapsDrawnArea ? 1 : 0;
    // An id of 0 means that no copy matched. Otherwise the hash field carries the copy's id, so
    // readers must look at usesTileCopy before they interpret it.
    if (copyWithGPU && match.id != 0) {
        record.usesTileCopy = 1;
        record.hash = match.id;
        record.tileCopyWidth = static_cast<uint16_t>(std::min<uint32_t>(match.width, 0xFFFF));
        record.tileCopyHeight = static_cast<uint16_t>(std::min<uint32_t>(match.rows, 0xFFFF));
        // A lookup table forces a converted copy even when the format and size match. Such a tile
        // also loses its native sampler below.
        record.reinterpret = (lookupTable || match.reinterpret) ? 1 : 0;
        record.copySiz = match.siz;
        record.copyFmt = match.fmt;
        nativeAllowed = exactClamp && !lookupTable && record.reinterpret == 0;
    } else {
        // The hash is the one a background gave the tile, if any.
        record.usesTileCopy = 0;
        record.hash = rdp->tileHashes[tileNumber & 7];
    }
    shaderTile.nativeSampler = nativeAllowed ? nativeSamplerCode(tile.cms, tile.cmt, tile.masks, tile.maskt) : 0;
}

void RendererState::beginDrawRange(uint64_t key) {
    if (!drawRange.open || drawRange.key != key) {
        // Closes earlier geometry before the range opens, or that geometry would be counted as the
        // range's first draw. A repeated call with the key of the open range changes nothing and
        // lets it go on.
        flush();
        drawRange.drawCount = 0;
        drawRange.key = key;
        drawRange.open = true;
    }
}

void RendererState::endDrawRange() {
    if (!drawRange.open) {
        return;
    }
    // Must run while the range is still open, so that flush counts the last draw in it. A range
    // that ends without draws is not listed.
    flush();
    Workload* workload = currentWorkload();
    if (drawRange.drawCount != 0 && workload != nullptr) {
        workload->drawRanges.push_back(drawRange);
    }
    drawRange.open = false;
    drawRange.key = 0;
}

// Finishes the current pair: hands it the waiting uploads, updates the framebuffers it drew into,
// and makes the next draw start another pair. The pending draw is not flushed here, so it has to
// be closed beforehand to belong to this pair.
void RendererState::closeFramebufferPair(uint32_t reason) {
    Workload* workload = currentWorkload();
    // When every pair is already closed there is nothing to finish, so a second call in a row has
    // no effect.
    if (workload == nullptr || workload->closedFramebufferPairCount >= workload->framebufferPairCount) {
        return;
    }
    const uint32_t pairIndex = workload->currentFramebufferPairIndex();
    FramebufferPair& pair = workload->framebufferPairs[pairIndex];
    pair.flushReason = reason;
    movePendingUploads(pair);
    // A pair that drew no colour leaves the tracked framebuffers and their change flags as they
    // were.
    if (!pair.drawColorArea.isEmpty()) {
        trackPairFramebuffers(*workload, pairIndex);
    }
    pair.displayListAddress = displayListAddress;
    pair.displayListCounter = displayListCounter;
    // The next draw starts a new pair.
    rdp->colorImageChanged = true;
    rdp->depthImageChanged = true;
    ++workload->closedFramebufferPairCount;
}

namespace {

// The width of an image a pair drew: the pair's, or for a drawing of one row at most, only as far
// as it reached.
uint32_t drawnWidth(const SubpixelRect& area, uint32_t pairWidth, uint32_t height) {
    // In a pair 320 wide, a single row that reaches x = 64 counts as 64 wide, while two such rows
    // count as 320. A right edge left of the image counts as 0.
    if (height > 1) {
        return pairWidth;
    }
    return std::min<uint32_t>(pairWidth, static_cast<uint32_t>(std::max(area.right(true), 0)));
}

// Whether the image was reset since it was last drawn: its shape changed or others overwrote it.
bool takeResetFlag(Framebuffer& framebuffer) {
    const bool reset = framebuffer.widthChanged || framebuffer.sizChanged || framebuffer.overwritten;
    // Cleared only after they are read, so a reset is reported to one pair and the next sees only
    // what happened since.
    framebuffer.clearChangeFlags();
    return reset;
}

// What the GPU drew of the image: its largest drawn size, the CPU's changes it covered, and the
// other images it overwrote.
void markDrawn(FramebufferManager& framebuffers, Framebuffer& framebuffer, uint64_t bytes, uint8_t fmt,
               uint64_t modification) {
    const uint32_t drawn = static_cast<uint32_t>(std::min<uint64_t>(bytes, UINT32_MAX));
    framebuffer.drawnBytes = std::max(framebuffer.drawnBytes, drawn);
    // Drawing 600 bytes over 1000 changed by the CPU leaves 400. The signed 64-bit subtraction
    // lets a larger drawing stop at 0 instead of wrapping.
    framebuffer.ramChangedBytes = static_cast<int32_t>(
        std::max<int64_t>(int64_t{framebuffer.ramChangedBytes} - int64_t{drawn}, 0));
    framebuffer.fmt = fmt;
    framebuffer.modificationIndex = modification;
    // Capped so that an image near the top of the 32-bit address range does not wrap round to a
    // low end address.
    const uint64_t end = std::min<uint64_t>(uint64_t{framebuffer.addressStart} + bytes, UINT32_MAX);
    framebuffers.markOverlapped(framebuffer, framebuffer.addressStart, static_cast<uint32_t>(end));
}

} // namespace

void RendererState::trackPairFramebuffers(Workload& workload, uint32_t pairIndex) {
    constexpr uint8_t DepthPixelSize = 2;
    constexpr uint8_t DepthFormatCode = 5;
    FramebufferPair& pair = workload.framebufferPairs[pairIndex];
    FramebufferManager& framebuffers = *framebufferManager;
    // The bottom edge is measured from the top of the image, not from the first row drawn. A
    // drawing in rows 200 to 239 therefore gives height 240, which covers the memory from the
    // image's start address.
    const uint32_t height = static_cast<uint32_t>(std::max(pair.drawColorArea.bottom(true), 0));
    const uint32_t width = drawnWidth(pair.drawColorArea, pair.colorWidth, height);
    Framebuffer& color = framebuffers.get(pair.colorAddress, pair.colorSiz, width, height);
    pair.colorChanged = takeResetFlag(color);
    color.addDitherCounts(pair.ditherCounts);

    Framebuffer* depth = nullptr;
    uint32_t depthWidth = 0;
    if (pair.depthRead || pair.depthWrite) {
        if (!pair.drawDepthArea.isNull()) {
            const uint32_t depthHeight = static_cast<uint32_t>(std::max(pair.drawDepthArea.bottom(true), 0));
            depthWidth = drawnWidth(pair.drawDepthArea, pair.colorWidth, depthHeight);
        }
        // The depth image is looked up with the colour image's width and height. The width taken
        // from the depth area only limits how many bytes count as drawn further down.
        depth = &framebuffers.get(pair.depthAddress, DepthPixelSize, pair.colorWidth, height);
        pair.depthChanged = takeResetFlag(*depth);
        // Looks back one pair only, so a clear with another pair in between is not recognised.
        if (pairIndex > 0) {
            // A pair of fill rectangles into this depth image as 16-bit colour cleared it.
            FramebufferPair& previous = workload.framebufferPairs[pairIndex - 1];
            if (previous.fillOnly && previous.colorAddress == pair.depthAddress && previous.colorSiz == DepthPixelSize) {
                previous.pairFlags |= 1;
            }
        }
    }
    if (pair.colorChanged || pair.depthChanged) {
        pair.restoreNeeded = true;
    }

    // Colour and depth share one modification index, as they were drawn together. The marking
    // waits until both reset flags are taken, so overlaps caused by this pair are not mistaken for
    // earlier resets.
    const uint64_t modification = framebuffers.nextModificationIndex();
    markDrawn(framebuffers, color, color.imageRowBytes(width) * color.height, pair.colorFmt, modification);
    // A depth image that was only read keeps its drawn size and its record of CPU changes.
    if (depth != nullptr && pair.depthWrite && !pair.drawDepthArea.isEmpty()) {
        markDrawn(framebuffers, *depth, depth->imageRowBytes(depthWidth) * depth->height, DepthFormatCode,
                  modification);
    }
}

void RendererState::checkFramebufferChanges() {
    if (!checkFramebuffersPending) {
        return;
    }
    FramebufferManager& framebuffers = *framebufferManager;
    if (Workload* workload = currentWorkload()) {
        // The workload thread sees console memory as it was here.
        framebuffers.snapshotFramebuffers(workload->rdramSnapshots, workload->currentFramebufferPairIndex(), m_rdram);
    }
    framebuffers.findRAMChanges(m_rdram, changedFramebuffers, true);
    RenderWorker* worker = setupRecord.framebufferGraphicsWorker;
    Workload* workload = currentWorkload();
    if (!changedFramebuffers.empty() && worker != nullptr && workload != nullptr) {
        // These lists keep their storage between calls, so they must be emptied before each use.
        thread_local std::vector<FramebufferOperation> uploads;
        thread_local std::vector<uint32_t> discards;
        uploads.clear();
        discards.clear();
        worker->commandList->begin();
        framebuffers.uploadRAM(worker, changedFramebuffers, workload->fbStorage, m_rdram, true, uploads, discards,
                               setupRecord.shaderLibrary);
        worker->commandList->end();
        worker->execute();
        // Blocks until the worker has finished, so the uploads are complete before their
        // operations are queued for a pair.
        worker->wait();
        // Added at the end, because operations from an earlier check may still be waiting for a
        // pair to close.
        pendingRAMUploads.insert(pendingRAMUploads.end(), uploads.begin(), uploads.end());
        pendingRAMDiscards.insert(pendingRAMDiscards.end(), discards.begin(), discards.end());
    }
    // Runs after the wait above, when the upload commands are done. The entries stay in the list,
    // since movePendingUploads also hands them to the next pair that closes.
    framebuffers.destroyFramebuffers(pendingRAMDiscards);
    checkFramebuffersPending = false;
}

void RendererState::movePendingUploads(FramebufferPair& pair) {
    pair.startOperations.insert(pair.startOperations.end(), pendingRAMUploads.begin(), pendingRAMUploads.end());
    pair.discardedFramebuffers.insert(pair.discardedFramebuffers.end(), pendingRAMDiscards.begin(),
                                      pendingRAMDiscards.end());
    // Emptying both lists gives each upload and discard to one pair only; otherwise the next pair
    // to close would repeat them.
    pendingRAMUploads.clear();
    pendingRAMDiscards.clear();
}

} // namespace Vesmer

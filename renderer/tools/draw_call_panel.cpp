// The frame debugger's panel of one draw call: everything the renderer recorded for it, the
// "Create draw call mod" key and the dumps of its TMEM bytes and shader text.
#include <imgui.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "common/native_dialogs.h"
#include "workload/workload.h"
#include "common/draw_attributes.h"
#include "framebuffer/framebuffer_manager.h"
#include "workload/framebuffer_renderer.h"
#include "shaders/raster_shader.h"
#include "textures/texture_cache.h"
#include "tools/combiner_text.h"
#include "tools/debugger_text.h"
#include "tools/frame_debugger.h"
#include "common/packed_color.h"
#include "tools/presets.h"
#include "tools/texture_replacement_panel.h"

namespace Vesmer {

namespace {

// A value of the two-bit cycle type field at bit 20 of other mode high, matching G_CYC_COPY in
// otherModeHighLines.
constexpr uint32_t CycleTypeCopy = 2;

// Writes a dump; a file that cannot be opened or written is named in one line.
void writeDump(const std::filesystem::path& path, const void* data, size_t size, bool binary) {
    // Binary mode keeps TMEM bytes free of newline translation; shader text is written in text
    // mode and takes the platform's line endings.
    std::ofstream file(path, binary ? std::ios::binary | std::ios::trunc : std::ios::trunc);
    if (!file.is_open()) {
        std::fprintf(stderr, "Unable to save file to %s.\n", path.string().c_str());
        return;
    }
    file.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Closing flushes the buffer, so a write that fails only at that point still sets the fail
    // state tested next.
    file.close();
    if (file.fail()) {
        std::fprintf(stderr, "Error when saving file to %s.\n", path.string().c_str());
    }
}

// The low two bits are a fraction, so the raw value counts quarters: 130 prints as "130 (32.50)".
void fixedPointLine(const char* label, uint16_t value) {
    ImGui::Text("%s %u (%0.2f)", label, static_cast<uint32_t>(value), static_cast<float>(value) / 4.0f);
}

// The lines of a tile descriptor, from its addressing to its palette.
void tileLines(const TileDescriptor& tile) {
    labelledName("Addressing S", addressingName(tile.cms));
    labelledName("Addressing T", addressingName(tile.cmt));
    ImGui::Text("Mask S %u", static_cast<uint32_t>(tile.masks));
    ImGui::Text("Mask T %u", static_cast<uint32_t>(tile.maskt));
    ImGui::Text("Shift S %u", static_cast<uint32_t>(tile.shifts));
    ImGui::Text("Shift T %u", static_cast<uint32_t>(tile.shiftt));
    fixedPointLine("Upper left S", tile.uls);
    fixedPointLine("Upper left T", tile.ult);
    fixedPointLine("Lower right S", tile.lrs);
    fixedPointLine("Lower right T", tile.lrt);
    labelledName("Color format:", imageFormatName(tile.fmt));
    labelledName("Pixel size:", pixelSizeName(tile.siz));
    ImGui::Text("Line %u", static_cast<uint32_t>(tile.line));
    ImGui::Text("TMEM %u", static_cast<uint32_t>(tile.tmem));
    ImGui::Text("Palette %u", static_cast<uint32_t>(tile.palette));
}

// Prints the source image, the tile descriptor and then the operation, whose corner values are its
// own and separate from those in the descriptor.
void loadOperationLines(const LoadOperation& load) {
    ImGui::Text("Texture");
    ImGui::Indent();
    ImGui::Text("Address: 0x%08X", load.textureImage.address);
    labelledName("Color format:", imageFormatName(load.textureImage.fmt));
    labelledName("Pixel size:", pixelSizeName(load.textureImage.siz));
    ImGui::Text("Width: %u", static_cast<uint32_t>(load.textureImage.width));
    ImGui::Unindent();
    ImGui::Text("Tile");
    ImGui::Indent();
    tileLines(load.tile);
    ImGui::Unindent();
    ImGui::Text("Operation");
    ImGui::Indent();
    // Tile and TLUT loads read all four corner values the same way, so they share one case and
    // differ only in the name.
    switch (load.type) {
    case LoadOperationType::Tile:
    case LoadOperationType::TLUT:
        labelledName("Type:", load.type == LoadOperationType::Tile ? "Tile" : "TLUT");
        ImGui::Text("Tile #%u", static_cast<uint32_t>(load.tileIndex));
        fixedPointLine("Upper left S", load.uls);
        fixedPointLine("Upper left T", load.ult);
        fixedPointLine("Lower right S", load.lrs);
        fixedPointLine("Lower right T", load.lrt);
        break;
    case LoadOperationType::Block:
        labelledName("Type:", "Block");
        ImGui::Text("Tile #%u", static_cast<uint32_t>(load.tileIndex));
        fixedPointLine("Upper left S", load.uls);
        fixedPointLine("Upper left T", load.ult);
        fixedPointLine("Lower right S", load.lrs);
        // A block load carries its DXT value in the lrt field, so it is printed as a plain integer
        // and not as quarters.
        ImGui::Text("DXT %u", static_cast<uint32_t>(load.lrt));
        break;
    default:
        break;
    }
    ImGui::Unindent();
}

// The vertices of a perspective or orthographic draw, one line per face index.
void vertexContents(const Workload& w, const DrawCall& draw) {
    // Widened to 64 bits before adding, so a large start or count cannot wrap and end the loop
    // early. Each triangle takes three face indices.
    const uint64_t end = uint64_t{draw.faceIndicesStart} + uint64_t{draw.triangleCount} * 3;
    for (uint64_t p = draw.faceIndicesStart; p < end && p < w.faceIndices.size(); ++p) {
        const uint32_t v = w.faceIndices[p];
        const uint64_t v2 = uint64_t{v} * 2;
        const uint64_t v3 = uint64_t{v} * 3;
        const uint64_t v4 = uint64_t{v} * 4;
        // Each array is checked before anything is read, because they are separate and may differ
        // in length. Vertex 10 needs 33 position shorts, 22 texture coordinates and 44 colour
        // bytes. The first vertex that fails ends the list instead of being skipped.
        if (v3 + 3 > w.posShorts.size() || v2 + 2 > w.texcoords.size() || v4 + 4 > w.colorBytes.size() ||
            v >= w.viewProjIndices.size() || v >= w.worldIndices.size() || v >= w.fogIndices.size() ||
            v >= w.lightIndices.size() || v >= w.lightCounts.size() || v >= w.lookAtIndices.size() ||
            v >= w.transformedPositions.size() || v >= w.screenPositions.size()) {
            break;  // a vertex the frame never recorded
        }
        const Float4& tf = w.transformedPositions[v];
        const Float4& scr = w.screenPositions[v];
        // The leading number is the position in the workload's shared face index list, not a count
        // from the start of this draw.
        ImGui::Text("#%u: INDEX %u POS %d %d %d TC %0.2f %0.2f NORM/COL %u %u %u %u VIEWPROJ %u WORLD %u FOG %u LIGHT "
                    "%u/%u LOOKAT %u POS_TF %0.2f %0.2f %0.2f %0.2f POS_SCR %0.2f %0.2f %0.4f",
                    static_cast<uint32_t>(p), v, w.posShorts[v3], w.posShorts[v3 + 1], w.posShorts[v3 + 2],
                    w.texcoords[v2], w.texcoords[v2 + 1], w.colorBytes[v4], w.colorBytes[v4 + 1],
                    w.colorBytes[v4 + 2], w.colorBytes[v4 + 3], w.viewProjIndices[v], w.worldIndices[v],
                    w.fogIndices[v], w.lightIndices[v], w.lightCounts[v], w.lookAtIndices[v], tf.x, tf.y, tf.z, tf.w,
                    scr.x, scr.y, scr.z);
    }
}

// The raw triangle vertices of a rectangle or triangle draw.
void triangleContents(const Workload& w, const DrawCall& draw) {
    // These vertices are not indexed: each triangle takes the next three entries from firstVertex
    // on, so 2 triangles from vertex 6 cover 6 to 11.
    const uint64_t end = uint64_t{draw.firstVertex} + uint64_t{draw.triangleCount} * 3;
    for (uint64_t p = draw.firstVertex; p < end; ++p) {
        // Positions and colours hold four floats per vertex and texture coordinates two; the list
        // ends once any of the three arrays runs out.
        if (p * 4 + 4 > w.rectPositions.size() || p * 2 + 2 > w.rectTexcoords.size() ||
            p * 4 + 4 > w.rectColors.size()) {
            break;
        }
        const float* pos = &w.rectPositions[p * 4];
        const float* tc = &w.rectTexcoords[p * 2];
        const float* col = &w.rectColors[p * 4];
        ImGui::Text("#%u: POS %0.3f %0.3f %0.3f %0.3f TC %0.3f %0.3f COL %0.3f %0.3f %0.3f %0.3f",
                    static_cast<uint32_t>(p), pos[0], pos[1], pos[2], pos[3], tc[0], tc[1], col[0], col[1], col[2],
                    col[3]);
    }
}

// Prints one world matrix with whatever is known about it. The addresses and the group are
// optional and checked one by one, so a missing one does not hide the matrix.
void modelMatrixLines(const Workload& w, uint32_t index, const char* which) {
    if (index >= w.worldTransforms.size()) {
        return;  // no vertex named a matrix
    }
    if (index < w.worldSegmentedAddresses.size()) {
        ImGui::Text("%s matrix segmented address: 0x%08X", which, w.worldSegmentedAddresses[index]);
    }
    if (index < w.worldPhysicalAddresses.size()) {
        ImGui::Text("%s matrix physical address: 0x%08X", which, w.worldPhysicalAddresses[index]);
    }
    ImGui::Text("%s matrix group:", which);
    // The group is reached in two steps, from matrix index to group index to group, and both are
    // range checked. If either fails, the heading stands with nothing under it.
    if (index < w.worldGroupIndices.size() && w.worldGroupIndices[index] < w.transformGroups.size()) {
        const TransformGroup& group = w.transformGroups[w.worldGroupIndices[index]];
        ImGui::Indent();
        ImGui::Text("%u (POS %u ROT %u SCA %u ORDER %u)", group.groupId, static_cast<uint32_t>(group.position),
                    static_cast<uint32_t>(group.rotation), static_cast<uint32_t>(group.scale),
                    static_cast<uint32_t>(group.ordering));
        ImGui::Unindent();
    }
    ImGui::Text("%s matrix:", which);
    ImGui::Indent();
    const Matrix4& m = w.worldTransforms[index];
    for (int r = 0; r < 4; ++r) {
        ImGui::Text("%f %f %f %f", m[r][0], m[r][1], m[r][2], m[r][3]);
    }
    ImGui::Unindent();
}

// Needs the high word as well, because the blender analysis reads the cycle type from it.
void otherModeLowLines(uint32_t l, uint32_t h) {
    // Each table has four entries for a two-bit field, so masking with 3 keeps the lookup in range
    // and unnamed values need an entry of their own.
    static const char* const alphaCompare[] = {"Alpha compare: G_AC_NONE", "Alpha compare: G_AC_THRESHOLD",
                                               "Alpha compare: UNKNOWN", "Alpha compare: G_AC_DITHER"};
    static const char* const coverage[] = {"Coverage destination: CVG_DST_CLAMP", "Coverage destination: CVG_DST_WRAP",
                                           "Coverage destination: CVG_DST_FULL", "Coverage destination: CVG_DST_SAVE"};
    static const char* const zModes[] = {"Z mode: ZMODE_OPA", "Z mode: ZMODE_INTER", "Z mode: ZMODE_XLU",
                                         "Z mode: ZMODE_DEC"};
    ImGui::TextUnformatted(alphaCompare[l & 3u]);
    ImGui::TextUnformatted(coverage[(l >> 8) & 3u]);
    ImGui::Text("Coverage multiply alpha: %d", static_cast<int>((l >> 12) & 1u));
    ImGui::Text("Alpha coverage select: %d", static_cast<int>((l >> 13) & 1u));
    ImGui::Text("Color on coverage: %d", static_cast<int>((l >> 7) & 1u));
    ImGui::Text("Anti-aliasing enabled: %d", static_cast<int>((l >> 3) & 1u));
    ImGui::TextUnformatted((l & 4u) != 0 ? "Z source: G_ZS_PRIM" : "Z source: G_ZS_PIXEL");
    ImGui::Text("Z compare: %d", static_cast<int>((l >> 4) & 1u));
    ImGui::Text("Z update: %d", static_cast<int>((l >> 5) & 1u));
    ImGui::TextUnformatted(zModes[(l >> 10) & 3u]);
    ImGui::Text("Force blender: %d", static_cast<int>((l >> 14) & 1u));
    // The indent is opened and closed around each line, so the nesting stays balanced whatever mix
    // of lines arrives.
    for (const BlenderLine& line : blenderAnalysisLines(l, h)) {
        if (line.indented) {
            ImGui::Indent();
        }
        ImGui::TextUnformatted(line.text.c_str());
        if (line.indented) {
            ImGui::Unindent();
        }
    }
}

// All the tables here are indexed by two-bit fields and have four entries; the last three settings
// are single bits.
void otherModeHighLines(uint32_t h) {
    static const char* const cycles[] = {"G_CYC_1CYCLE", "G_CYC_2CYCLE", "G_CYC_COPY", "G_CYC_FILL"};
    static const char* const filters[] = {"G_TF_POINT", "Unknown", "G_TF_BILERP", "G_TF_AVERAGE"};
    static const char* const details[] = {"G_TD_CLAMP", "G_TD_SHARPEN", "G_TD_DETAIL", "G_TD_SHARPEN | G_TD_DETAIL"};
    static const char* const luts[] = {"G_TT_NONE", "Unknown", "G_TT_RGBA16", "G_TT_IA16"};
    static const char* const alphaDither[] = {"G_AD_PATTERN", "G_AD_NOTPATTERN", "G_AD_NOISE", "G_AD_DISABLE"};
    static const char* const rgbDither[] = {"G_CD_MAGICSQ", "G_CD_BAYER", "G_CD_NOISE", "G_CD_DISABLE"};
    labelledName("Cycle type:", cycles[(h >> 20) & 3u]);
    labelledName("Texture filtering:", filters[(h >> 12) & 3u]);
    labelledName("Texture detail:", details[(h >> 17) & 3u]);
    labelledName("Texture LUT:", luts[(h >> 14) & 3u]);
    labelledName("Alpha Dither:", alphaDither[(h >> 4) & 3u]);
    labelledName("RGB Dither:", rgbDither[(h >> 6) & 3u]);
    ImGui::Text("Combiner key: %s", (h & (1u << 8)) != 0 ? "G_CK_KEY" : "G_CK_NONE");
    ImGui::Text("Texture LOD: %s", (h & (1u << 16)) != 0 ? "G_TL_LOD" : "G_TL_TILE");
    ImGui::Text("Texture perspective: %s", (h & (1u << 19)) != 0 ? "G_TP_PERSP" : "G_TP_NONE");
}

// The format must contain exactly four floating-point conversions. Taking the array by reference
// makes a colour of any other length a compile error.
void colorLine(const char* format, const float (&c)[4]) {
    ImGui::Text(format, c[0], c[1], c[2], c[3]);
}

} // namespace

// Gives 2 for a draw with any texture filter other than G_TF_POINT, unless it runs in copy mode,
// and 0 otherwise. A G_TF_BILERP draw in G_CYC_1CYCLE gets 2; the same filter in G_CYC_COPY gets
// 0.
uint32_t replacementDefaultShift(uint32_t otherModeH) {
    const bool filtered = ((otherModeH >> 12) & 3u) != 0;
    const bool copyMode = ((otherModeH >> 20) & 3u) == CycleTypeCopy;
    return filtered && !copyMode ? 2u : 0u;
}

// Opens the tree node of a selected item and closes its siblings. It acts on the next ImGui item,
// so it must be called right before that item's TreeNode. A negative selectedIndex matches
// nothing.
bool FrameDebugger::openedBySelection(uint32_t globalIndex, int32_t selectedIndex) const {
    // Without a new selection the nodes are left alone, so what the user opened or closed by hand
    // stays that way.
    if (!selectionMade) {
        return false;
    }
    const bool open = selectedIndex >= 0 && globalIndex == static_cast<uint32_t>(selectedIndex);
    ImGui::SetNextItemOpen(open);
    if (open) {
        // A ratio of 0 brings the selected node to the top of the window.
        ImGui::SetScrollHereY(0.0f);
    }
    return open;
}

// Saves the bytes of a cached texture to a file the user picks. The bytes are copied out first, so
// neither the dialog nor the write touches the cache.
void FrameDebugger::dumpTMEM(const Workload& workload, TextureCache* textureCache, uint64_t hash) {
    uint32_t slot = 0;
    if (textureCache == nullptr || !textureCache->lookupTextureIndex(hash, workload.frameCounter, slot)) {
        return;  // evicted since the frame was recorded
    }
    std::vector<uint8_t> bytes;
    {
        // Copied under the lock: the texture may leave the cache once it is released.
        std::lock_guard lock(textureCache->textureMapMutex);
        const Texture* texture = textureCache->textureMap.getTexture(slot);
        // The lookup ran before this lock was taken, so the slot may no longer hold a texture.
        if (texture == nullptr) {
            return;
        }
        bytes = texture->bytes;
    }
    // The dialog opens after the lock is released; holding it here would block every other user of
    // the texture map until the user answers.
    const std::filesystem::path path = NativeDialogs::saveFile({{"BIN Files", "bin"}});
    // An empty path means no file was chosen, and nothing is written.
    if (!path.empty()) {
        writeDump(path, bytes.data(), bytes.size(), true);
    }
}

// Generates the shader text afresh from the draw's recorded state. Both stages are produced in one
// go and the flag picks which one is saved.
void FrameDebugger::dumpShader(const Workload& workload, const DrawCall& draw, bool pixel) {
    const RasterShaderText text = RasterShader::generateShaderText(describeDraw(workload, draw));
    const std::filesystem::path path = NativeDialogs::saveFile({{"HLSL", "hlsl"}});
    if (!path.empty()) {
        const std::string& chosen = pixel ? text.pixel : text.vertex;
        writeDump(path, chosen.data(), chosen.size(), false);
    }
}

// Draws the whole panel for one draw call, in order: changed attributes, geometry, loads, tiles,
// combiner and mode words, RDP parameters and shader dumps. The references key and
// createDrawCallPreset are written only when the mod button is pressed; the flag is never cleared
// here, so that is up to the caller.
void FrameDebugger::drawCallPanel(Workload& workload, uint32_t pairIndex, uint32_t groupIndex, uint32_t drawIndex,
                                  uint32_t groupType, uint8_t colorSiz, FramebufferManager* framebufferManager,
                                  TextureCache* textureCache, TextureReplacementPanel& replacementPanel,
                                  DrawCallKey& key, bool& createDrawCallPreset) {
    // The three indices may not name a draw in this workload, in which case the panel stays empty.
    const DrawCall* found = findDrawCall(workload, {pairIndex, groupIndex, drawIndex});
    if (found == nullptr) {
        return;
    }
    const DrawCall& draw = *found;
    const Workload& w = workload;

    if (ImGui::Button("Create draw call mod")) {
        // The renderer's own key of the draw, so that a preset made from it matches the draw.
        key = makeDrawCallKey(draw, std::span<const DrawCallTile>(w.drawTiles));
        createDrawCallPreset = true;
    }

    if (draw.changedAttributes != 0) {
        ImGui::Text("Draw Attributes Changed");
        ImGui::Indent();
        // Bits 0 to 27 each stand for one attribute; drawAttributeName is asked only for bits that
        // are set. A new attribute past bit 27 needs this limit raised.
        for (uint32_t bit = 0; bit < 28; ++bit) {
            if ((draw.changedAttributes & (1u << bit)) != 0) {
                ImGui::TextUnformatted(drawAttributeName(bit));
            }
        }
        ImGui::Unindent();
    }

    // Only rectangle draws show a rectangle and its texture steps. The corners are in quarter
    // pixels, so an lrx of 1280 reads as 320.00.
    if (groupType == ProjectionGroup::Rectangle) {
        const SubpixelRect& r = draw.rect;
        ImGui::NewLine();
        ImGui::Text("Rect: %d %d %d %d (%0.2f %0.2f %0.2f %0.2f)", r.ulx, r.uly, r.lrx, r.lry, r.ulx / 4.0f,
                    r.uly / 4.0f, r.lrx / 4.0f, r.lry / 4.0f);
        // A negative step shows as its 32-bit two's complement.
        ImGui::Text("Dsdx: %u (%0.6f)", static_cast<uint32_t>(int32_t{draw.rectDsdx}), draw.rectDsdx / 1024.0f);
        // The step has ten fraction bits: 1024 is 1.0, and -1024 prints as 4294966272 (-1.000000).
        ImGui::Text("Dtdy: %u (%0.6f)", static_cast<uint32_t>(int32_t{draw.rectDtdy}), draw.rectDtdy / 1024.0f);
    }

    ImGui::NewLine();
    ImGui::Text("Triangle count: %u", draw.triangleCount);

    // Perspective and orthographic draws reach their vertices through face indices and have world
    // matrices. All other group types read raw triangle vertices instead.
    if (groupType == ProjectionGroup::Perspective || groupType == ProjectionGroup::Orthographic) {
        ImGui::Text("Face Indices Start: %u", draw.faceIndicesStart);
        if (ImGui::TreeNode("Vertex contents")) {
            vertexContents(w, draw);
            ImGui::TreePop();
        }
        const uint32_t minIndex = draw.minWorldIndex;
        const uint32_t maxIndex = draw.maxWorldIndex;
        // The first argument is the node's fixed ID and the second its visible label. Keeping them
        // apart lets the node stay open when the numbers in the label change; the nodes below do
        // the same.
        if (ImGui::TreeNode("Min/Max model matrix", "Min/Max model matrix: %u/%u", minIndex, maxIndex)) {
            ImGui::Indent();
            // An index outside the recorded matrices prints nothing, so either half may be absent.
            modelMatrixLines(w, minIndex, "Min");
            modelMatrixLines(w, maxIndex, "Max");
            ImGui::Unindent();
            ImGui::TreePop();
        }
        ImGui::NewLine();
    } else if (ImGui::TreeNode("Triangle contents")) {
        triangleContents(w, draw);
        ImGui::TreePop();
    }

    for (uint32_t j = 0; j < draw.loadCount; ++j) {
        // Two numbers are in play: global is the position in the workload's list, used for lookup
        // and for matching the selection, while j is the position within this draw, used for the
        // label and the ID. The sum is 64-bit so that it cannot wrap past the range check.
        const uint64_t global = uint64_t{draw.loadIndex} + j;
        if (global >= w.loadOperations.size()) {
            break;
        }
        // The open state set here waits for the next item, and PushID is not an item, so it still
        // reaches the TreeNode below.
        openedBySelection(static_cast<uint32_t>(global), selectedLoadOperation);
        // The nodes of this loop share the ID string "Load operation"; without the pushed index
        // they would collide and open together.
        ImGui::PushID(static_cast<int>(j));
        if (ImGui::TreeNode("Load operation", "Load operation #%d:", static_cast<int>(j))) {
            ImGui::Indent();
            loadOperationLines(w.loadOperations[global]);
            ImGui::Unindent();
            ImGui::TreePop();
        }
        // Popped outside the TreeNode branch because the ID was pushed whether or not the node is
        // open.
        ImGui::PopID();
    }

    // Follows the same pattern as the load operations: local number for label and ID, global index
    // for lookup and selection.
    for (uint32_t i = 0; i < draw.tileCount; ++i) {
        const uint64_t global = uint64_t{draw.tileIndex} + i;
        if (global >= w.drawTiles.size()) {
            break;
        }
        const DrawCallTile& tile = w.drawTiles[global];
        openedBySelection(static_cast<uint32_t>(global), selectedTextureTile);
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::TreeNode("Texture tile", "Texture tile #%d:", static_cast<int>(i))) {
            ImGui::Indent();
            tileLines(tile.tile);
            ImGui::Text("Sample Width %u", static_cast<uint32_t>(tile.sampleWidth));
            ImGui::Text("Sample Height %u", static_cast<uint32_t>(tile.sampleHeight));
            // A minimum above its maximum is an empty range, so no coordinates are shown for it.
            if (tile.minS <= tile.maxS && tile.minT <= tile.maxT) {
                ImGui::Text("Min Texcoord: %d %d", tile.minS, tile.minT);
                ImGui::Text("Max Texcoord: %d %d", tile.maxS, tile.maxT);
            }
            if (tile.usesTileCopy != 0) {
                // The hash of a tile that samples a copy is the copy's id.
                const TileCopy* copy = framebufferManager != nullptr ? framebufferManager->findTileCopy(tile.hash)
                                                                     : nullptr;
                // The copy may not be found, or there may be no manager to ask. The null test
                // comes first so that the label never reads the ID of a missing copy.
                if (copy != nullptr &&
                    ImGui::TreeNode("Tile Copy", "Tile Copy ID %llu", static_cast<unsigned long long>(copy->id))) {
                    ImGui::Text("Address %u / 0x%X", copy->address, copy->address);
                    ImGui::Text("Left %u", copy->left);
                    ImGui::Text("Top %u", copy->top);
                    ImGui::Text("Width %u", copy->width);
                    ImGui::Text("Height %u", copy->height);
                    ImGui::TreePop();
                }
            } else {
                // Replacement is offered only for tiles that do not sample a framebuffer copy,
                // since for a copy the hash is not a texture hash. The default shift follows the
                // filter and cycle type of this draw.
                replacementPanel.draw(tile.hash, replacementDefaultShift(draw.otherModeH));
            }
            if (ImGui::Button("Dump TMEM")) {
                dumpTMEM(w, textureCache, tile.hash);
            }
            ImGui::Unindent();
            ImGui::TreePop();
        }
        // Matches the PushID above on both paths, open or closed.
        ImGui::PopID();
    }

    // combineL is passed as combine0 and combineH as combine1 below. The formula functions take
    // each field from a fixed word, so swapping the two would decode the wrong bits.
    const uint32_t combineL = draw.combineL();
    const uint32_t combineH = draw.combineH();
    if (ImGui::TreeNode("Combine", "Combine: %u %u", combineL, combineH)) {
        ImGui::Indent();
        // Both cycles are shown whatever the cycle type, so for a one-cycle draw the second
        // formula is only what the words happen to hold.
        for (uint32_t cycle = 0; cycle < 2; ++cycle) {
            ImGui::Text("Cycle #%u:", cycle);
            ImGui::Indent();
            ImGui::Text("Color: %s", colorCombinerText(combineL, combineH, static_cast<int>(cycle)).c_str());
            ImGui::Text("Alpha: %s", alphaCombinerText(combineL, combineH, static_cast<int>(cycle)).c_str());
            ImGui::Unindent();
        }
        ImGui::Unindent();
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("Other mode low", "Other mode low: %u", draw.otherModeL)) {
        ImGui::Indent();
        // Both words go in, although the node is about the low one, because the blender lines
        // depend on the cycle type.
        otherModeLowLines(draw.otherModeL, draw.otherModeH);
        ImGui::Unindent();
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("Other mode high", "Other mode high: %u", draw.otherModeH)) {
        ImGui::Indent();
        otherModeHighLines(draw.otherModeH);
        ImGui::Unindent();
        ImGui::TreePop();
    }
    const uint32_t geometry = draw.geometryMode;
    // The first five settings are read from fixed bit positions in the geometry mode.
    if (ImGui::TreeNode("Geometry mode", "Geometry mode: %u", geometry)) {
        ImGui::Indent();
        ImGui::Text("Lighting: %d", static_cast<int>((geometry >> 17) & 1u));
        ImGui::Text("Point lighting: %d", static_cast<int>((geometry >> 22) & 1u));
        ImGui::Text("Texture gen: %d", static_cast<int>((geometry >> 18) & 1u));
        ImGui::Text("Texture gen linear: %d", static_cast<int>((geometry >> 19) & 1u));
        ImGui::Text("Fog: %d", static_cast<int>((geometry >> 16) & 1u));
        // The cull and smooth shading masks come from the draw itself instead of being fixed here.
        // The cull value is printed as the masked bits in place, not shifted down to 0 or 1.
        ImGui::Text("Cull flags: %u", geometry & draw.cullBothMask);
        ImGui::Text("Shading: %u", (geometry >> 2) & 1u);
        ImGui::Text("Shading smooth: %u", (geometry & draw.shadingSmoothMask) != 0 ? 1u : 0u);
        ImGui::Unindent();
        ImGui::TreePop();
    }

    const RDPParams& rdp = draw.rdpParams;
    colorLine("Prim color: %f %f %f %f", rdp.primColor);
    ImGui::Text("Prim LOD (Frac/Min): %f %f", rdp.primLOD[0], rdp.primLOD[1]);
    ImGui::Text("Prim depth (Z/DZ): %f %f", rdp.primDepth[0], rdp.primDepth[1]);
    colorLine("Env color: %f %f %f %f", rdp.envColor);
    colorLine("Fog color: %f %f %f %f", rdp.fogColor);
    // Pixel size 3 means 32-bit pixels, so the whole fill word is one colour. For other sizes the
    // low half is read as a 5551 pixel: 0xF801F801 gives 0xF801, full red with the alpha bit set.
    const Float4 fill = colorSiz == 3 ? unpackRGBA8(draw.fillColor)
                                      : unpackRGBA5551(static_cast<uint16_t>(draw.fillColor & 0xFFFFu));
    ImGui::Text("Fill color: %f %f %f %f", fill.x, fill.y, fill.z, fill.w);
    colorLine("Blend color: %f %f %f %f", rdp.blendColor);
    ImGui::Text("Convert K: %d %d %d %d %d %d", rdp.convertK[0], rdp.convertK[1], rdp.convertK[2], rdp.convertK[3],
                rdp.convertK[4], rdp.convertK[5]);
    ImGui::Text("Key center: %f %f %f", rdp.keyCenter[0], rdp.keyCenter[1], rdp.keyCenter[2]);
    ImGui::Text("Key scale: %f %f %f", rdp.keyScale[0], rdp.keyScale[1], rdp.keyScale[2]);
    // Printed as the raw stored integers, without the quarter-pixel conversion that the rectangle
    // above gets.
    const SubpixelRect& s = draw.scissor;
    ImGui::Text("Scissor: %d %d %d %d", s.ulx, s.uly, s.lrx, s.lry);
    ImGui::Text("Scissor Mode: %u", static_cast<uint32_t>(draw.scissorMode));

    // Both buttons are drawn before either result is tested. Calling them inside the condition
    // would skip the second one in the frame where the first is pressed, and it would flicker.
    const bool dumpPixel = ImGui::Button("Dump Pixel Shader");
    const bool dumpVertex = ImGui::Button("Dump Vertex Shader");
    if (dumpPixel || dumpVertex) {
        // A single flag is enough: if the pixel button was not the one pressed, the vertex button
        // was.
        dumpShader(w, draw, dumpPixel);
    }
}

} // namespace Vesmer

// The frame debugger's frame-wide sections (VI, warnings, S2D commands, fog, lights, look-ats and
// vertex modifications) and the details of an open framebuffer pair and projection group.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "common/vi.h"
#include "workload/workload.h"
#include "tools/debugger_text.h"
#include "tools/frame_debugger.h"
#include "tools/texture_replacement_panel.h"

namespace Vesmer {

// Turns the format field of an N64 image into its GBI macro name. Other values print as a signed
// number, so 0xFFFFFFFF reads "Unknown (-1)" and not 4294967295.
std::string imageFormatName(uint32_t fmt) {
    switch (fmt) {
    case 0:
        return "G_IM_FMT_RGBA";
    case 2:
        return "G_IM_FMT_CI";
    case 3:
        return "G_IM_FMT_IA";
    case 4:
        return "G_IM_FMT_I";
    default:
        return "Unknown (" + std::to_string(static_cast<int32_t>(fmt)) + ")";
    }
}

// The size code is itself the index into the table: 0 stands for 4 bits per texel, and each step
// doubles that, so 2 gives "G_IM_SIZ_16b". The bound check has to come before the lookup, because
// the value comes from recorded state and may be 4 or more.
std::string pixelSizeName(uint32_t siz) {
    static const char* const names[] = {"G_IM_SIZ_4b", "G_IM_SIZ_8b", "G_IM_SIZ_16b", "G_IM_SIZ_32b"};
    if (siz < 4) {
        return names[siz];
    }
    return "Unknown (" + std::to_string(static_cast<int32_t>(siz)) + ")";
}

// The mode is a pair of bits, mirror in bit 0 and clamp in bit 1, which is why entry 3 names both.
// Wrap is the absence of the two.
std::string addressingName(uint32_t cm) {
    static const char* const names[] = {"G_TX_WRAP", "G_TX_MIRROR", "G_TX_CLAMP", "G_TX_MIRROR | G_TX_CLAMP"};
    if (cm < 4) {
        return names[cm];
    }
    return "Unknown (" + std::to_string(static_cast<int32_t>(cm)) + ")";
}

// The numbers must match those drawFramebufferOperation derives from a step. Kind 0, which that
// method uses for a step without a value, ends in the default branch.
const char* framebufferOperationName(uint32_t kind) {
    switch (kind) {
    case 1:
        return "WriteChanges";
    case 2:
        return "CreateTileCopy";
    case 3:
        return "ReinterpretTile";
    default:
        return "Unknown";
    }
}

// Puts a label and a name on one line as two text items. Neither string is read as a format, so a
// percent sign in a name prints as it is.
void labelledName(const char* label, const std::string& name) {
    ImGui::TextUnformatted(label);
    ImGui::SameLine();
    ImGui::TextUnformatted(name.c_str());
}

namespace {

// Unpacks one burst register; viLines calls it for both the horizontal and the vertical burst,
// which are laid out alike. For 0x03E52239 it prints an H sync width of 57 (0x39), a colour width
// of 34 (0x22), a V sync width of 5 and a colour start of 62 (0x3E).
void burstLines(uint32_t burst) {
    ImGui::Indent();
    ImGui::Text("H Sync Width: %u", burst & 0xFFu);
    ImGui::Text("Color Width: %u", (burst >> 8) & 0xFFu);
    ImGui::Text("V Sync Width: %u", (burst >> 16) & 0xFu);
    ImGui::Text("Color Start: %u", (burst >> 20) & 0x3FFu);
    ImGui::Unindent();
}

// Prints the registers of the video interface, splitting the packed ones into their fields by
// shift and mask. The values are read from the VI passed in and nothing is written back.
void viLines(const VI& vi) {
    // The status fields run from bit 0 upwards. For 0x320E the type is 2 ("16_BIT"), gamma dither,
    // gamma correction and divot are 1, the anti-aliasing mode is 2 ("RESAMP_ONLY") and the pixel
    // advance is 3.
    const uint32_t s = vi.status;
    static const char* const types[] = {"BLANK", "RESERVED", "16_BIT", "TYPE_32_BIT"};
    static const char* const antiAliasing[] = {"RESAMP_ALWAYS_FETCH", "RESAMP_FETCH_IF_NEEDED", "RESAMP_ONLY",
                                               "Unknown"};
    ImGui::Text("Status:");
    ImGui::Indent();
    // The two-bit mask keeps the index within the four names, so no bound check is needed; the
    // anti-aliasing lookup below relies on the same.
    labelledName("Type:", types[s & 3u]);
    ImGui::Text("Gamma Dither Enable: %u", (s >> 2) & 1u);
    ImGui::Text("Gamma Correction Enable: %u", (s >> 3) & 1u);
    ImGui::Text("Divot Enable: %u", (s >> 4) & 1u);
    ImGui::Text("V Bus Clock Enable: %u", (s >> 5) & 1u);
    ImGui::Text("Serrate: %u", (s >> 6) & 1u);
    ImGui::Text("Test Mode: %u", (s >> 7) & 1u);
    labelledName("Anti-Aliasing Mode:", antiAliasing[(s >> 8) & 3u]);
    ImGui::Text("Reserved: %u", (s >> 10) & 1u);
    ImGui::Text("Diagnostics: %u", (s >> 11) & 1u);
    ImGui::Text("Pixel Advance: %u", (s >> 12) & 0xFu);
    ImGui::Text("Dither Filter: %u", (s >> 16) & 1u);
    ImGui::Unindent();
    ImGui::Text("Origin: %u / 0x%X", vi.origin, vi.origin);
    ImGui::Text("Width: %u", vi.width);
    ImGui::Text("Intr: %u", vi.intr);
    ImGui::Text("V Current Line: %u", vi.current);
    ImGui::Text("Burst:");
    burstLines(vi.burst);
    ImGui::Text("V Sync: %u", vi.vSync);
    ImGui::Text("H Sync:");
    ImGui::Indent();
    ImGui::Text("H Sync: %u", vi.hSync & 0xFFFu);
    ImGui::Text("Leap: %u", (vi.hSync >> 16) & 0x1Fu);
    ImGui::Unindent();
    ImGui::Text("Leap:");
    ImGui::Indent();
    ImGui::Text("Leap A: %u", (vi.leap >> 16) & 0xFFFu);
    ImGui::Text("Leap B: %u", vi.leap & 0xFFFu);
    ImGui::Unindent();
    ImGui::Text("H Region:");
    ImGui::Indent();
    // The start sits in the upper half of the register and the end in the lower, ten bits each:
    // 0x006C02EC reads as 108 to 748. The vertical region below is packed the same way.
    ImGui::Text("H Start: %u", (vi.hStart >> 16) & 0x3FFu);
    ImGui::Text("H End: %u", vi.hStart & 0x3FFu);
    ImGui::Unindent();
    ImGui::Text("V Region:");
    ImGui::Indent();
    ImGui::Text("V Start: %u", (vi.vStart >> 16) & 0x3FFu);
    ImGui::Text("V End: %u", vi.vStart & 0x3FFu);
    ImGui::Unindent();
    ImGui::Text("V Burst:");
    burstLines(vi.vBurst);
    ImGui::Text("X Transform:");
    ImGui::Indent();
    ImGui::Text("X Scale: %f", vi.xScaleInverse());
    ImGui::Text("X Offset: %f", vi.xScaleOffset());
    ImGui::Unindent();
    ImGui::Text("Y Transform:");
    ImGui::Indent();
    ImGui::Text("Y Scale: %f", vi.yScaleInverse());
    ImGui::Text("Y Offset: %f", vi.yScaleOffset());
    ImGui::Unindent();
}

// Whether a draw's range [first, first + count) of a list holds the index.
bool rangeHolds(uint32_t first, uint32_t count, uint32_t index) {
    // The sum is formed in 64 bits because first + count may pass the 32-bit range. With first
    // 0xFFFFFFFE and count 4, index 0xFFFFFFFF is held; a 32-bit sum would wrap to 2 and reject
    // it. A count of 0 holds no index.
    return index >= first && uint64_t{index} < uint64_t{first} + count;
}

// Prints the matrix one m[r] per line, in the order it is stored, without transposing.
void matrixRows(const Matrix4& m) {
    ImGui::Indent();
    for (int r = 0; r < 4; ++r) {
        ImGui::Text("%f %f %f %f", m[r][0], m[r][1], m[r][2], m[r][3]);
    }
    ImGui::Unindent();
}

// A viewport edge in quarter pixels, rounded half away from zero; values past the integer range
// (a hostile viewport) are held at its ends.
int32_t quarterPixelEdge(float pixels) {
    // Four units make a pixel, so 10.3 pixels become 41.2 and then 41, and -0.125 becomes -0.5 and
    // then -1.
    const float scaled = std::round(pixels * 4.0f);
    // The comparison fails for NaN alone. It must be caught here because std::clamp would pass NaN
    // on, and converting that to an integer is undefined.
    if (!(scaled == scaled)) {
        return 0;
    }
    // 2147483520 is the largest float below 2^31. The integer maximum itself would round up to
    // 2^31 as a float, and the cast would then be out of range.
    return static_cast<int32_t>(std::clamp(scaled, -2147483520.0f, 2147483520.0f));
}

// Explains why the renderer closed a framebuffer pair. Zero and numbers above 5 get the fallback
// sentence, so an unset reason is still printed.
const char* flushReasonLine(uint32_t reason) {
    switch (reason) {
    case 1:
        return "The next framebuffer pair samples from this color image.";
    case 2:
        return "The next framebuffer pair samples from this depth image.";
    case 3:
        return "The color image was changed.";
    case 4:
        return "The depth image was changed.";
    case 5:
        return "All display lists were processed.";
    default:
        return "No valid reason provided.";
    }
}

} // namespace

// Names the operation and then prints the fields of the alternative its step holds. The kind is
// worked out once and drives both the name and the switch, so the two agree.
void FrameDebugger::drawFramebufferOperation(const FramebufferOperation& operation) {
    // A step that holds no alternative (never recorded so) has kind 0.
    const uint32_t kind = operation.step.valueless_by_exception() ? 0u : static_cast<uint32_t>(operation.type());
    ImGui::TextUnformatted(framebufferOperationName(kind));
    switch (kind) {
    case 1: {
        // std::get throws when the step holds another alternative. The values type() gives must
        // therefore stay in line with the case numbers here whenever an operation is added or
        // reordered.
        const auto& step = std::get<FramebufferOperation::WriteChanges>(operation.step);
        ImGui::Text("Address: 0x%08X", step.address);
        ImGui::Text("Tile ID: %llu", static_cast<unsigned long long>(step.storageId));
        break;
    }
    case 2: {
        const auto& step = std::get<FramebufferOperation::CreateTileCopy>(operation.step);
        ImGui::Text("Address (Operation): 0x%08X", step.address);
        ImGui::Text("Tile ID: %llu", static_cast<unsigned long long>(step.tileCopyId));
        // The copied region carries an address of its own beside that of the operation, so the two
        // are labelled apart.
        ImGui::Text("Address (Tile): 0x%08X", step.region.address);
        ImGui::Text("Left: %u", step.region.left);
        ImGui::Text("Top: %u", step.region.top);
        ImGui::Text("Right: %u", step.region.right);
        ImGui::Text("Bottom: %u", step.region.bottom);
        labelledName("Pixel Size:", pixelSizeName(step.region.siz));
        labelledName("Pixel Format:", imageFormatName(step.region.fmt));
        break;
    }
    case 3: {
        const auto& step = std::get<FramebufferOperation::ReinterpretTile>(operation.step);
        ImGui::Text("Source Tile ID: %llu", static_cast<unsigned long long>(step.srcTileCopyId));
        labelledName("Source Pixel Size:", pixelSizeName(step.srcSiz));
        labelledName("Source Pixel Format:", imageFormatName(step.srcFmt));
        ImGui::Text("Destination Tile ID: %llu", static_cast<unsigned long long>(step.dstTileCopyId));
        labelledName("Destination Pixel Size:", pixelSizeName(step.dstSiz));
        labelledName("Destination Pixel Format:", imageFormatName(step.dstFmt));
        ImGui::Text("UL Scale S: %d", static_cast<int>(step.ulScaleS));
        ImGui::Text("UL Scale T: %d", static_cast<int>(step.ulScaleT));
        ImGui::Text("Texel Shift: %u %u", step.texelShift[0], step.texelShift[1]);
        ImGui::Text("Texel Mask: 0x%X 0x%X", step.texelMask[0], step.texelMask[1]);
        ImGui::Text("TLUT Hash: 0x%016llx", static_cast<unsigned long long>(step.tlutHash));
        break;
    }
    default:
        break;
    }
}

// Prints the pair's display list, its colour and depth images and the areas drawn, then the
// framebuffer operations recorded for its start and its end. It reads the pair without changing
// it; the Indent at the top is matched by the Unindent at the bottom.
void FrameDebugger::drawPairDetails(const FramebufferPair& pair) {
    ImGui::Indent();
    ImGui::Text("Display List Address: 0x%08X", pair.displayListAddress);
    ImGui::Text("Display List Counter: %llu", static_cast<unsigned long long>(pair.displayListCounter));
    labelledName("Flush Reason:", flushReasonLine(pair.flushReason));
    ImGui::NewLine();
    ImGui::Text("Color:");
    ImGui::Indent();
    ImGui::Text("Address: %u / 0x%X", pair.colorAddress, pair.colorAddress);
    labelledName("Color format:", imageFormatName(pair.colorFmt));
    labelledName("Pixel size:", pixelSizeName(pair.colorSiz));
    ImGui::Text("Width: %u", static_cast<uint32_t>(pair.colorWidth));
    ImGui::Unindent();
    ImGui::Text("Depth:");
    ImGui::Indent();
    ImGui::Text("Address: %u / 0x%X", pair.depthAddress, pair.depthAddress);
    ImGui::Text("Read: %d", pair.depthRead ? 1 : 0);
    ImGui::Text("Write: %d", pair.depthWrite ? 1 : 0);
    ImGui::Unindent();
    const SubpixelRect& color = pair.drawColorArea;
    const SubpixelRect& depth = pair.drawDepthArea;
    ImGui::Text("Draw Color Area: %d %d %d %d", color.ulx, color.uly, color.lrx, color.lry);
    ImGui::Text("Draw Depth Area: %d %d %d %d", depth.ulx, depth.uly, depth.lrx, depth.lry);
    ImGui::NewLine();
    // The start and end lists share one loop; the position in this array also picks the label and
    // serves as the widget ID.
    const std::vector<FramebufferOperation>* lists[2] = {&pair.startOperations, &pair.endOperations};
    const char* labels[2] = {"Framebuffer Operations(Start)", "Framebuffer Operations(End)"};
    for (int l = 0; l < 2; ++l) {
        // The empty list is skipped before PushID, so the push and the pop stay paired on both
        // paths.
        if (lists[l]->empty()) {
            continue;
        }
        ImGui::PushID(l);
        if (ImGui::TreeNode(labels[l])) {
            // The operations are numbered by their position in their own list, so both trees count
            // from 0. TreePop may be called just for a node that TreeNode reported open, hence its
            // place inside the condition.
            for (size_t k = 0; k < lists[l]->size(); ++k) {
                const std::string label = "Operation #" + std::to_string(k);
                if (ImGui::TreeNode(label.c_str())) {
                    ImGui::SameLine();
                    drawFramebufferOperation((*lists[l])[k]);
                    ImGui::TreePop();
                }
            }
            ImGui::TreePop();
        }
        ImGui::PopID();
    }
    ImGui::Unindent();
}

// Prints the group's scissor and, for a group with a projection matrix, the viewport and matrices
// found under the group's transform index.
void FrameDebugger::drawGroupDetails(const Workload& workload, const ProjectionGroup& group) {
    ImGui::Indent();
    const SubpixelRect& scissor = group.groupScissor;
    ImGui::Text("Scissor: %d %d %d %d", scissor.ulx, scissor.uly, scissor.lrx, scissor.lry);
    ImGui::NewLine();
    const uint32_t t = group.transformIndex;
    // The index is tested against the viewports before use. The matrix lists are separate vectors
    // and get their own test in the loop below, so a short list leaves its title without rows.
    if (group.hasProjectionMatrix() && t < workload.viewports.size()) {
        const RSPViewport& viewport = workload.viewports[t];
        SubpixelRect rect;
        // The viewport is stored as a centre and a half extent, and the rectangle is centre minus
        // and plus extent. A negative scale mirrors the picture, so its magnitude is used to keep
        // the upper left edge from passing the lower right. With scale 160 and translate 160 the
        // horizontal edges are 0 and 320 pixels, shown as 0 and 1280.
        rect.set(quarterPixelEdge(viewport.translate.x - std::fabs(viewport.scale.x)),
                 quarterPixelEdge(viewport.translate.y - std::fabs(viewport.scale.y)),
                 quarterPixelEdge(std::fabs(viewport.scale.x) + viewport.translate.x),
                 quarterPixelEdge(std::fabs(viewport.scale.y) + viewport.translate.y));
        ImGui::NewLine();
        ImGui::Text("Viewport Scale: %f %f %f", viewport.scale.x, viewport.scale.y, viewport.scale.z);
        ImGui::Text("Viewport Translate: %f %f %f", viewport.translate.x, viewport.translate.y, viewport.translate.z);
        ImGui::Text("Viewport Rect: %d %d %d %d", rect.ulx, rect.uly, rect.lrx, rect.lry);
        const std::vector<Matrix4>* matrices[3] = {&workload.viewTransforms, &workload.projTransforms,
                                                   &workload.viewProjTransforms};
        const char* titles[3] = {"View (estimate):", "Projection (estimate):", "Merged projection (RSP):"};
        for (int i = 0; i < 3; ++i) {
            ImGui::NewLine();
            ImGui::TextUnformatted(titles[i]);
            if (t < matrices[i]->size()) {
                matrixRows((*matrices[i])[t]);
            }
        }
        ImGui::NewLine();
        ImGui::NewLine();
    }
    ImGui::Unindent();
}

// Passes the draws of one range to highlightDrawCall, one by one. This writes to the workload; the
// debugger's own selection stays as it is.
void FrameDebugger::highlightDrawRange(Workload& workload, const DrawRange& range) const {
    // The counter and the end are 64 bits wide, so a range near the top of the 32-bit range
    // neither wraps nor loops for ever. The cast back to 32 bits is for the index record.
    for (uint64_t d = range.firstDrawIndex; d < uint64_t{range.firstDrawIndex} + range.drawCount; ++d) {
        DrawCallIndices indices{range.pairIndex, range.groupIndex, static_cast<uint32_t>(d)};
        if (!highlightDrawCall(workload, indices)) {
            break;  // the rest of the range lies past the group too
        }
    }
}

// Has two paths: a draw warning carries the full position of its draw, while a tile or load
// warning carries one index that is searched for in the frame. Warnings of other types leave the
// selection alone.
void FrameDebugger::selectWarning(Workload& workload, const DrawWarning& warning) {
    if (warning.type == DrawWarning::Draw) {
        // The three numbers are the pair, the group and the draw, in the order DrawCallIndices
        // declares them. The load and tile selections are cleared since the warning names neither.
        selected = {warning.indices[0], warning.indices[1], warning.indices[2]};
        selectedLoadOperation = -1;
        selectedTextureTile = -1;
        selectionMade = true;
        return;
    }
    if (warning.type != DrawWarning::TextureTile && warning.type != DrawWarning::LoadOperation) {
        return;
    }
    const bool tile = warning.type == DrawWarning::TextureTile;
    const uint32_t index = warning.indices[0];
    // The recorded count and the vector's size are both upper limits, so the smaller one keeps the
    // subscripts valid. Groups and draws are bounded the same way below.
    const uint32_t pairCount = std::min<uint32_t>(workload.framebufferPairCount,
                                                  static_cast<uint32_t>(workload.framebufferPairs.size()));
    for (uint32_t p = 0; p < pairCount; ++p) {
        const FramebufferPair& pair = workload.framebufferPairs[p];
        const uint32_t groupCount = std::min<uint32_t>(pair.projectionGroupCount,
                                                       static_cast<uint32_t>(pair.projectionGroups.size()));
        for (uint32_t g = 0; g < groupCount; ++g) {
            const ProjectionGroup& group = pair.projectionGroups[g];
            const uint32_t drawCount = std::min<uint32_t>(group.drawCount, static_cast<uint32_t>(group.draws.size()));
            // The search goes on after a match, and a later draw overwrites an earlier one. If
            // draws 3 and 5 of a group both hold tile 12 and no later group does, draw 5 ends up
            // selected. Without a match neither the selection nor selectionMade changes.
            for (uint32_t d = 0; d < drawCount; ++d) {
                const DrawCall& draw = group.draws[d];
                const bool holds = tile ? rangeHolds(draw.tileIndex, draw.tileCount, index)
                                        : rangeHolds(draw.loadIndex, draw.loadCount, index);
                if (!holds) {
                    continue;
                }
                // The index the warning does not name keeps its value.
                (tile ? selectedTextureTile : selectedLoadOperation) = static_cast<int32_t>(index);
                selected = {p, g, d};
                selectionMade = true;
            }
        }
    }
}

// Lays out the collapsible sections in a fixed order. Apart from the VI, a section's emptiness
// test stands before its header, so a frame without such data shows no header at all.
void FrameDebugger::drawFrameSections(Workload& workload, const VI& vi, TextureReplacementPanel& replacementPanel) {
    if (ImGui::CollapsingHeader("VI")) {
        ImGui::Indent();
        viLines(vi);
        ImGui::Unindent();
    }
    if (!workload.warnings.empty() && ImGui::CollapsingHeader("Warnings")) {
        ImGui::Indent();
        for (size_t i = 0; i < workload.warnings.size(); ++i) {
            // Dear ImGui derives a widget's identity from its label, so two warnings with the same
            // text would clash without the index on the ID stack.
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(workload.warnings[i].text.c_str())) {
                selectWarning(workload, workload.warnings[i]);
            }
            ImGui::PopID();
        }
        ImGui::Unindent();
    }
    if (!workload.drawRanges.empty()) {
        // The open state is kept in a variable because IsItemHovered asks about the last widget
        // submitted. The hover test has to follow the header directly, before the contents add
        // widgets of their own.
        const bool open = ImGui::CollapsingHeader("S2D Commands");
        if (ImGui::IsItemHovered()) {
            // Hovering the section title colours the draws of the whole list of ranges, open or
            // closed; hovering a single command further down colours just its own range.
            for (const DrawRange& range : workload.drawRanges) {
                highlightDrawRange(workload, range);
            }
        }
        if (open) {
            ImGui::Indent();
            for (size_t i = 0; i < workload.drawRanges.size(); ++i) {
                const DrawRange& range = workload.drawRanges[i];
                ImGui::PushID(static_cast<int>(i));
                const std::string label = "Command #" + std::to_string(i);
                const bool commandOpen = ImGui::CollapsingHeader(label.c_str());
                if (ImGui::IsItemHovered()) {
                    highlightDrawRange(workload, range);
                }
                if (commandOpen) {
                    replacementPanel.draw(range.key, 2);
                }
                ImGui::PopID();
            }
            ImGui::Unindent();
        }
    }
    if (!workload.fogs.empty() && ImGui::CollapsingHeader("Fog")) {
        ImGui::Indent();
        for (size_t i = 0; i < workload.fogs.size(); ++i) {
            ImGui::Text("Fog #%zu: Mul %f Offset %f", i, workload.fogs[i].mul, workload.fogs[i].offset);
        }
        ImGui::Unindent();
    }
    if (!workload.lights.empty() && ImGui::CollapsingHeader("Lights")) {
        ImGui::Indent();
        for (size_t i = 0; i < workload.lights.size(); ++i) {
            const RSPLight& l = workload.lights[i];
            ImGui::Text("Light #%zu: DirPos %f %f %f COL %f %f %f COLC %f %f %f KC %u KL %u KQ %u", i, l.posDir.x,
                        l.posDir.y, l.posDir.z, l.col.x, l.col.y, l.col.z, l.colc.x, l.colc.y, l.colc.z, l.kc, l.kl,
                        l.kq);
        }
        ImGui::Unindent();
    }
    if (!workload.lookAts.empty() && ImGui::CollapsingHeader("LookAt")) {
        ImGui::Indent();
        for (size_t i = 0; i < workload.lookAts.size(); ++i) {
            const RSPLookAt& l = workload.lookAts[i];
            ImGui::Text("LookAt #%zu: X %f %f %f Y %f %f %f", i, l.x.x, l.x.y, l.x.z, l.y.x, l.y.y, l.y.z);
        }
        ImGui::Unindent();
    }
    if (!workload.modifyEntries.empty() && ImGui::CollapsingHeader("Modify")) {
        ImGui::Indent();
        for (const ModifyEntry& entry : workload.modifyEntries) {
            // The key packs two things: bit 0 tells a depth change from a position change, and the
            // remaining bits are the index shown. Key 7 prints "Modify Z #3" and key 6 "Modify XY
            // #3".
            ImGui::TextUnformatted((entry.key & 1u) != 0 ? "Modify Z" : "Modify XY");
            ImGui::SameLine();
            ImGui::Text("#%u: %u (Raw value)", entry.key >> 1, entry.value);
        }
        ImGui::Unindent();
    }
}

} // namespace Vesmer

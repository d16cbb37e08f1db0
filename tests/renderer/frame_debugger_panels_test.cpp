// The frame debugger's draw-call panel, frame-wide sections and pair and group details on fixture
// workloads, drawn on backend-less Dear ImGui frames and read back as the text Dear ImGui logs
// (every tree node opened while logging).
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/vi.h"
#include "workload/workload.h"
#include "framebuffer/framebuffer_manager.h"
#include "workload/framebuffer_renderer.h"
#include "common/render_worker.h"
#include "shaders/raster_shader.h"
#include "shaders/shader_library.h"
#include "support/cartridge.h"
#include "support/dialog_answers.h"
#include "support/imgui_frames.h"
#include "support/recording_render_interface.h"
#include "support/texture_pack_files.h"
#include "textures/texture_cache.h"
#include "tools/combiner_text.h"
#include "tools/debugger_text.h"
#include "tools/frame_debugger.h"
#include "tools/presets.h"
#include "tools/texture_replacement_panel.h"

namespace frame_debugger_panels_test {

using namespace Vesmer;
using Lines = std::vector<std::string>;

// The lines Dear ImGui logs while `body` draws inside one window, each without its indentation
// and the decorations of tree nodes and buttons. Logging opens tree nodes but not collapsing
// headers: the ones named in `open` (inside the window's own identifier scope) are opened first.
Lines loggedLines(fh_test::ImGuiFrames& ui, const std::function<void()>& body, const Lines& open = {}) {
    std::string text;
    // The window identifiers and the log buffer exist within the frame, so opening the headers,
    // logging and copying the text all happen inside this callback.
    ui.frame([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1500, 980));
        ImGui::Begin("Debugger");
        for (const std::string& header : open) {
            // Writes the open state under the identifier the header will get at the window's top
            // level. It must come after Begin and before the body. A header drawn under a further
            // PushID has another identifier and stays closed.
            ImGui::GetStateStorage()->SetInt(ImGui::GetID(header.c_str()), 1);
        }
        // The argument is how many levels of tree nodes logging opens by itself.
        ImGui::LogToBuffer(64);
        body();
        // The text must be copied before LogFinish, which clears the buffer.
        text = ImGui::GetCurrentContext()->LogBuffer.c_str();
        ImGui::LogFinish();
        ImGui::End();
    });
    Lines lines;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) {
        // Each decoration is stripped once, at the start of the line, and the start is searched
        // again because the previous erase moved the text. "### VI ###" becomes " VI ###" here,
        // then loses its tail below and is trimmed to "VI". A "]" that closes a label stays, so
        // such lines are matched by prefix.
        for (const char* decoration : {"###", "> ", "[", "]"}) {
            const size_t at = line.find_first_not_of(' ');
            if (at != std::string::npos && line.compare(at, std::string(decoration).size(), decoration) == 0) {
                line.erase(at, std::string(decoration).size());
            }
        }
        // The length test comes first because size() - 3 would wrap around on a shorter line.
        if (line.size() >= 3 && line.compare(line.size() - 3, 3, "###") == 0) {
            line.erase(line.size() - 3);
        }
        const size_t first = line.find_first_not_of(' ');
        const size_t last = line.find_last_not_of(' ');
        // A blank line is kept as an empty string, since substr must not be called with npos.
        lines.push_back(first == std::string::npos ? "" : line.substr(first, last - first + 1));
    }
    return lines;
}

// Compares whole lines, so a value with extra digits does not pass. It does not tell which section
// the line came from; tests use countOf where the number of occurrences matters.
bool has(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}
// Counts lines that begin with the prefix: rfind with position 0 can match nowhere else.
int countOf(const Lines& lines, const std::string& prefix) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}
// Puts the logged text into failure messages, where a missing line can be compared with what was
// drawn.
std::string joined(const Lines& lines) {
    std::string all;
    for (const std::string& line : lines) {
        all += line + "\n";
    }
    return all;
}

// One pair with one group of one draw, and the panel's collaborators.
struct PanelFixture {
    Workload workload;
    FrameDebugger debugger;
    FramebufferManager framebufferManager;
    // Null unless a test builds a real cache. Such a test must also replace replacementPanel,
    // which starts without a cache too.
    TextureCache* textureCache = nullptr;
    TextureReplacementPanel replacementPanel{nullptr};
    DrawCallKey key;
    bool create = false;
    uint8_t colorSiz = 2;

    // The counts are fields of their own beside the vectors, so both have to be set for the pair,
    // the group and the draw to be consistent.
    explicit PanelFixture(uint32_t groupType) {
        FramebufferPair& pair = workload.framebufferPairs.emplace_back();
        pair.colorSiz = 2;
        workload.framebufferPairCount = 1;
        ProjectionGroup& group = pair.projectionGroups.emplace_back();
        group.type = groupType;
        pair.projectionGroupCount = 1;
        group.draws.emplace_back();
        group.drawCount = 1;
        workload.drawCallCount = 1;
    }
    // Looked up on each call, so the fixture holds no reference that growing a vector could
    // invalidate.
    ProjectionGroup& group() { return workload.framebufferPairs[0].projectionGroups[0]; }
    DrawCall& draw() { return group().draws[0]; }
    // The three zeros pick the only pair, group and draw. The group type is passed separately, and
    // the type given to the constructor thus decides which lists the panel shows.
    void panel() {
        debugger.drawCallPanel(workload, 0, 0, 0, group().type, colorSiz, &framebufferManager, textureCache,
                               replacementPanel, key, create);
    }
    // A texture tile of the draw.
    DrawCallTile& tile(uint64_t hash) {
        // The returned reference points into a vector, so finish setting one tile's fields before
        // adding the next, which may move them.
        DrawCallTile& added = workload.drawTiles.emplace_back();
        added.hash = hash;
        // The tile starts with an empty texcoord range, as if no texel had been drawn; a test that
        // wants a range shown fills it in.
        added.resetTexcoordRange();
        // The first tile fixes where the draw's range starts and later ones just lengthen it. This
        // holds because the fixture has a single draw, so its tiles lie next to each other.
        if (draw().tileCount == 0) {
            draw().tileIndex = static_cast<uint32_t>(workload.drawTiles.size() - 1);
        }
        ++draw().tileCount;
        return added;
    }
};

TEST(DrawCallPanelTest, RectangleDrawShowsItsRectStepsAttributesModesAndColors) {
    PanelFixture f(ProjectionGroup::Rectangle);
    DrawCall& draw = f.draw();
    // Rectangle edges are in quarter pixels: 4 8 12 16 is shown raw and as 1.00 2.00 3.00 4.00.
    draw.rect.set(4, 8, 12, 16);
    // Steps have 10 fraction bits, so -1024 is -1.0 and 512 is 0.5. The raw value is expected as
    // unsigned 32-bit text: 2^32 - 1024 = 4294966272.
    draw.rectDsdx = -1024;
    draw.rectDtdy = 512;
    // Bits 7, 8 and 26 have the names Combine, Texture and Extended. Bit 3 has none and must still
    // be listed, as "Unknown".
    draw.changedAttributes = (1u << 7) | (1u << 8) | (1u << 26) | (1u << 3);
    // 0xE31 splits into 0x1 for the threshold alpha compare, 0x30 for Z compare and Z update,
    // 0x200 for full coverage and 0xC00 for the decal Z mode. Bit 2 is clear, which selects the
    // per-pixel Z source.
    draw.otherModeL = 0xE31;
    // 0x200000 selects the copy cycle, 0x8000 the RGBA16 lookup table and 0x2000 bilinear
    // filtering.
    draw.otherModeH = 0x20A000;
    // On a 16-bit image the low half word is read as 5-5-5-1, so 0xFFFF is white with alpha 1.
    draw.fillColor = 0xFFFF;
    // Cycle 0: A 1, B 15, C 4, D 7.
    const uint32_t combine0 = (1u << 20) | (4u << 15);
    const uint32_t combine1 = (15u << 28) | (7u << 15);
    // The word with A and C of cycle 0 goes into the low half and the one with B and D into the
    // high half. The panel is expected to print them in that order, low half first.
    draw.combine = uint64_t{combine1} << 32 | combine0;
    draw.triangleCount = 2;
    fh_test::ImGuiFrames ui;
    const Lines lines = loggedLines(ui, [&] { f.panel(); });
    SCOPED_TRACE(joined(lines));

    for (const char* line :
         {"Rect: 4 8 12 16 (1.00 2.00 3.00 4.00)", "Dsdx: 4294966272 (-1.000000)", "Dtdy: 512 (0.500000)",
          "Triangle count: 2", "Draw Attributes Changed", "Combine", "Texture", "Extended", "Unknown",
          "Alpha compare: G_AC_THRESHOLD", "Coverage destination: CVG_DST_FULL", "Z compare: 1", "Z update: 1",
          "Z mode: ZMODE_DEC", "Z source: G_ZS_PIXEL", "Cycle type: G_CYC_COPY", "Texture filtering: G_TF_BILERP",
          "Texture LUT: G_TT_RGBA16", "Fill color: 1.000000 1.000000 1.000000 1.000000", "Cycle #0:", "Cycle #1:",
          "Color: (C_TEXEL0(1) - C_ZERO(15)) * C_SHADE(4) + C_ZERO(7)"}) {
        EXPECT_TRUE(has(lines, line)) << line;
    }
    // The second cycle is compared with the formatter's own output, so this line checks that the
    // panel passes both words and cycle index 1, not the wording.
    EXPECT_TRUE(has(lines, "Color: " + colorCombinerText(combine0, combine1, 1)));
    EXPECT_TRUE(has(lines, "Combine: " + std::to_string(combine0) + " " + std::to_string(combine1)));
    // The raw triangles of a rectangle group, and none of the perspective lists.
    EXPECT_TRUE(has(lines, "Triangle contents"));
    EXPECT_EQ(countOf(lines, "Vertex contents"), 0);
    EXPECT_EQ(countOf(lines, "Face Indices Start"), 0);

    // The same fill colour word on a 32-bit colour image is blue with full alpha.
    f.colorSiz = 3;
    const Lines wide = loggedLines(ui, [&] { f.panel(); });
    EXPECT_TRUE(has(wide, "Fill color: 0.000000 0.000000 1.000000 1.000000")) << joined(wide);
    // Drawing the panel twice without a click must not request a draw call mod.
    EXPECT_FALSE(f.create);
}

TEST(DrawCallPanelTest, PerspectiveDrawListsItsSixVerticesAndModelMatrices) {
    PanelFixture f(ProjectionGroup::Perspective);
    Workload& w = f.workload;
    DrawCall& draw = f.draw();
    draw.triangleCount = 2;
    // The list starts one entry in. The 9 at index 0 names no vertex, so a panel that ignored the
    // start would not list the rows expected below.
    draw.faceIndicesStart = 1;
    // The second triangle reverses the first, so corners 1 and 6 are both vertex 0, and rows #1
    // and #6 must agree except for their number.
    w.faceIndices = {9, 0, 1, 2, 2, 1, 0};
    // The per-vertex lists run in parallel and must grow together: 3 position shorts, 2 texcoords,
    // 4 colour bytes and one entry in each of the others. Their distinct constants 1 to 6 show in
    // the row if two lists are swapped.
    for (int16_t v = 0; v < 3; ++v) {
        w.posShorts.insert(w.posShorts.end(), {int16_t(v * 10), int16_t(-v), 7});
        w.texcoords.insert(w.texcoords.end(), {0.5f * v, 1.0f});
        w.colorBytes.insert(w.colorBytes.end(), {1, 2, 3, uint8_t(v)});
        w.viewProjIndices.push_back(1);
        w.worldIndices.push_back(2);
        w.fogIndices.push_back(3);
        w.lightIndices.push_back(4);
        w.lightCounts.push_back(5);
        w.lookAtIndices.push_back(6);
        w.transformedPositions.push_back({1.0f, 2.0f, 3.0f, 4.0f});
        w.screenPositions.push_back({10.0f, 20.0f, 0.5f, 0.0f});
    }
    // Minimum and maximum name the same matrix, so its group line and its last row are each
    // expected twice below.
    draw.minWorldIndex = 1;
    draw.maxWorldIndex = 1;
    w.worldTransforms.assign(2, Matrix4::identity());
    // Entry 0 stays a plain identity. The 5 in matrix 1 puts "5.000000 0.000000 0.000000 1.000000"
    // in the log just when the right index is used.
    w.worldTransforms[1][3][0] = 5.0f;
    w.worldSegmentedAddresses = {0, 0x06000040};
    w.worldPhysicalAddresses = {0, 0x00123440};
    // Matrix 1 leads to transform group 1, whose id is 77; the rest of the group's text comes from
    // its default values.
    w.worldGroupIndices = {0, 1};
    w.transformGroups.resize(2);
    w.transformGroups[1].groupId = 77;
    fh_test::ImGuiFrames ui;
    const Lines lines = loggedLines(ui, [&] { f.panel(); });
    SCOPED_TRACE(joined(lines));

    EXPECT_TRUE(has(lines, "Triangle count: 2"));
    EXPECT_TRUE(has(lines, "Face Indices Start: 1"));
    EXPECT_EQ(countOf(lines, "#"), 6);
    EXPECT_TRUE(has(lines, "#1: INDEX 0 POS 0 0 7 TC 0.00 1.00 NORM/COL 1 2 3 0 VIEWPROJ 1 WORLD 2 FOG 3 LIGHT 4/5 "
                           "LOOKAT 6 POS_TF 1.00 2.00 3.00 4.00 POS_SCR 10.00 20.00 0.5000"));
    EXPECT_TRUE(has(lines, "#6: INDEX 0 POS 0 0 7 TC 0.00 1.00 NORM/COL 1 2 3 0 VIEWPROJ 1 WORLD 2 FOG 3 LIGHT 4/5 "
                           "LOOKAT 6 POS_TF 1.00 2.00 3.00 4.00 POS_SCR 10.00 20.00 0.5000"));
    EXPECT_TRUE(has(lines, "Min/Max model matrix: 1/1"));
    EXPECT_TRUE(has(lines, "Min matrix segmented address: 0x06000040"));
    EXPECT_TRUE(has(lines, "Max matrix physical address: 0x00123440"));
    EXPECT_EQ(countOf(lines, "77 (POS 2 ROT 2 SCA 2 ORDER 1)"), 2);
    EXPECT_EQ(countOf(lines, "5.000000 0.000000 0.000000 1.000000"), 2);
    EXPECT_EQ(countOf(lines, "Triangle contents"), 0);

    // Face indices past the frame's lists end the list instead of reading past them.
    draw.triangleCount = 1000;
    // Entry 3 is the draw's third corner, since its list starts at 1. Vertex 500 does not exist
    // among the three, so rows #1 and #2 are shown and the list stops there.
    w.faceIndices[3] = 500;
    const Lines cut = loggedLines(ui, [&] { f.panel(); });
    EXPECT_EQ(countOf(cut, "#"), 2) << joined(cut);
}

TEST(DrawCallPanelTest, LoadsAndTilesShowTheirFieldsCopiesAndTexcoordRanges) {
    PanelFixture f(ProjectionGroup::Rectangle);
    LoadOperation block;
    block.type = LoadOperationType::Block;
    // The fields are address, format, pixel size and width; size 2 is 16 bits per texel.
    block.textureImage = {0x80123450, 0, 2, 64};
    block.tileIndex = 7;
    block.uls = 0;
    // Tile coordinates are in quarter texels: 4 is 1.00 and the 1023 below is 255.75.
    block.ult = 4;
    block.lrs = 1023;
    // For a block load this field is not a coordinate but the DXT value, so it is expected as "DXT
    // 171" and without a "Lower right T" line.
    block.lrt = 171;
    // The default load in front is a decoy. The draw's range starts at 1, and the panel numbers
    // loads from the start of that range, so the block is shown as #0.
    f.workload.loadOperations = {LoadOperation{}, block};
    f.draw().loadIndex = 1;
    f.draw().loadCount = 1;
    f.draw().otherModeH = 0x2000;  // bilerp, one cycle
    DrawCallTile& ranged = f.tile(0x1234);
    // 3 combines the mirror and clamp bits. The 6 below is 1.50 in quarter texels.
    ranged.tile.cms = 3;
    ranged.tile.uls = 6;
    ranged.minS = -2;
    ranged.minT = 0;
    ranged.maxS = 31;
    ranged.maxT = 15;
    f.tile(0x99);  // drew no texel: an empty range
    // For a tile that samples a copy, the hash field holds the copy's id. Acquiring it from the
    // manager registers the 16 by 8 size that the panel is expected to look up.
    const uint64_t copyId = f.framebufferManager.acquireTileCopyId(16, 8);
    DrawCallTile& copied = f.tile(copyId);
    copied.usesTileCopy = 1;
    // This id was not acquired in this test, so the manager has no copy to show for it.
    DrawCallTile& forgotten = f.tile(copyId + 5);
    forgotten.usesTileCopy = 1;
    fh_test::ImGuiFrames ui;
    const Lines lines = loggedLines(ui, [&] { f.panel(); });
    SCOPED_TRACE(joined(lines));

    for (const char* line : {"Load operation #0:", "Address: 0x80123450", "Pixel size: G_IM_SIZ_16b",
                             "Width: 64", "Type: Block", "Tile #7", "Upper left T 4 (1.00)",
                             "Lower right S 1023 (255.75)", "DXT 171", "Texture tile #0:", "Texture tile #3:",
                             "Addressing S G_TX_MIRROR | G_TX_CLAMP", "Upper left S 6 (1.50)", "Min Texcoord: -2 0",
                             "Max Texcoord: 31 15", "Width 16", "Height 8"}) {
        EXPECT_TRUE(has(lines, line)) << line;
    }
    // Together with the total of two hash lines below, this shows that the hash panel appears for
    // the plain tiles alone, once each.
    EXPECT_EQ(countOf(lines, "Hash: 0x0000000000001234"), 1);
    EXPECT_EQ(countOf(lines, "Hash: 0x0000000000000099"), 1);
    EXPECT_EQ(countOf(lines, "Lower right T"), 5) << "four tiles and the load's tile: a block's fourth value is its DXT";
    EXPECT_EQ(countOf(lines, "Min Texcoord"), 1) << "the empty range shows no texcoords";
    EXPECT_EQ(countOf(lines, "Tile Copy ID"), 1) << "the forgotten copy shows no node";
    EXPECT_TRUE(has(lines, "Tile Copy ID " + std::to_string(copyId)));
    EXPECT_EQ(countOf(lines, "Hash: 0x"), 2) << "tiles sampling copies show no replacement panel";
    // The dump button is expected for all four tiles, including the two that sample copies.
    EXPECT_EQ(countOf(lines, "Dump TMEM"), 4);
}

TEST(DrawCallPanelTest, CreateDrawCallModKeysEveryTileSlotInPlace) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint64_t, bool>> tiles;  // hash, samples a copy
        std::vector<uint64_t> expected;
    };
    // The key has eight slots matched by tile position. A zero hash or a tile copy leaves its slot
    // at 0 without moving later tiles up: in the second case 0xB is the fourth tile and stays in
    // slot 3.
    const Case cases[] = {
        {"NoTiles", {}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"ZeroHashAndCopyLeaveTheirSlots",
         {{0xA, false}, {0, false}, {5, true}, {0xB, false}},
         {0xA, 0, 0, 0xB, 0, 0, 0, 0}},
        {"EightTiles",
         {{1, false}, {2, false}, {3, false}, {4, false}, {5, false}, {6, false}, {7, false}, {8, false}},
         {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PanelFixture f(ProjectionGroup::Perspective);
        for (const auto& [hash, copy] : c.tiles) {
            f.tile(hash).usesTileCopy = copy ? 1 : 0;
        }
        f.draw().combine = 0x1122334455667788ull;
        f.draw().otherModeL = 0xC8112078;
        f.draw().otherModeH = 0x00102CF0;
        f.draw().geometryMode = 0x00220405;
        fh_test::ImGuiFrames ui;
        auto draw = [&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1500, 980));
            ImGui::Begin("Debugger");
            f.panel();
            ImGui::End();
        };
        // Draws the window before the click so that the button has a place to be found at, and
        // shows that the flag stays down until then.
        ui.frames(2, draw);
        ASSERT_FALSE(f.create);
        bool created = false;
        // The drawing callback may run for more than one frame during a click, so the flag is
        // latched into a local and lowered after each frame.
        ui.click(ui.require("Create draw call mod"), [&] {
            draw();
            created = created || f.create;
            f.create = false;
        });
        ASSERT_TRUE(created);
        EXPECT_EQ(std::vector<uint64_t>(std::begin(f.key.tmemHashes), std::end(f.key.tmemHashes)), c.expected);
        // L is the low half of the 64-bit combine value and H the high half.
        EXPECT_EQ(f.key.combineL, 0x55667788u);
        EXPECT_EQ(f.key.combineH, 0x11223344u);
        EXPECT_EQ(f.key.otherModeL, 0xC8112078u);
        EXPECT_EQ(f.key.otherModeH, 0x00102CF0u);
        EXPECT_EQ(f.key.geometryMode, 0x00220405u);
    }
}

// --- The frame-wide sections and the pair and group details -------------------------------------

TEST(FrameViewsTest, AnEmptyFrameShowsOnlyTheVIWithItsDecodedRegisters) {
    Workload workload;
    FrameDebugger debugger;
    TextureReplacementPanel panel(nullptr);
    VI vi;
    // The low two bits, 3, are the 32-bit type. The anti-aliasing field in bits 8 and 9 is also 3,
    // for which the panel is expected to print "Unknown".
    vi.status = 0x303;
    vi.origin = 0x100;
    // From the top: colour start 1023, vertical sync width 15, colour width 0xAB = 171 and
    // horizontal sync width 0x12 = 18. Neighbouring fields differ, so a wrong shift would show.
    vi.burst = (1023u << 20) | (15u << 16) | (0xABu << 8) | 0x12u;
    // The low 12 bits, 0xC15, are the 3093 shown as H Sync and the upper 0x15 is the leap pattern
    // 21.
    vi.hSync = (0x15u << 16) | 0xC15u;
    vi.leap = (0xC15u << 16) | 0xC12u;
    // Both halves have 10 fraction bits. The offset is 0x100 / 1024 = 0.25. The scale is shown as
    // the reciprocal of its step: 0x200 / 1024 = 0.5 gives 2.0.
    vi.xScale = 0x01000200;
    fh_test::ImGuiFrames ui;
    const Lines lines = loggedLines(ui, [&] { debugger.drawFrameSections(workload, vi, panel); }, {"VI"});
    SCOPED_TRACE(joined(lines));
    for (const char* line :
         {"VI", "Type: TYPE_32_BIT", "Anti-Aliasing Mode: Unknown", "Origin: 256 / 0x100", "H Sync Width: 18",
          "Color Width: 171", "V Sync Width: 15", "Color Start: 1023", "H Sync: 3093", "Leap: 21", "Leap A: 3093",
          "Leap B: 3090", "X Scale: 2.000000", "X Offset: 0.250000"}) {
        EXPECT_TRUE(has(lines, line)) << line;
    }
    // A section without records must leave out its header too, not just its contents.
    for (const char* header : {"Warnings", "S2D Commands", "Fog", "Lights", "LookAt", "Modify"}) {
        EXPECT_FALSE(has(lines, header)) << header;
    }
}

TEST(FrameViewsTest, FrameRecordsAreListedPerSection) {
    Workload workload;
    workload.fogs = {{2.0f, -0.5f}};
    RSPLight light;
    light.posDir = {1.0f, 0.0f, -1.0f};
    light.col = {0.5f, 0.5f, 0.5f};
    light.kc = 8;
    workload.lights = {light};
    workload.lookAts = {{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}}};
    // The lowest bit of the first word tells Z from XY and the bits above it are the vertex index:
    // (12 << 1) | 1 is Z of vertex 12, 7 << 1 is XY of vertex 7. The value 0x1234 is printed as
    // 4660.
    workload.modifyEntries = {{(12u << 1) | 1u, 0x1234}, {7u << 1, 99}};
    workload.warnings.push_back({DrawWarning::Draw, "Blend warning", {0, 0, 0}});
    // The long value is the range's hash, which is expected in the log with 16 digits, leading
    // zeros included.
    workload.drawRanges.push_back({0, 0, 0, 1, 0x00ABCDEF01234567ull, false});
    FrameDebugger debugger;
    TextureReplacementPanel panel(nullptr);
    fh_test::ImGuiFrames ui;
    const Lines lines = loggedLines(
        ui,
        [&] {
            // This header is drawn under an integer identifier, which the list of names given to
            // loggedLines cannot reach. Its state is therefore set here, inside the same scope and
            // before the sections are drawn.
            ImGui::PushID(0);
            ImGui::GetStateStorage()->SetInt(ImGui::GetID("Command #0"), 1);
            ImGui::PopID();
            debugger.drawFrameSections(workload, VI(), panel);
        },
        {"Warnings", "S2D Commands", "Fog", "Lights", "LookAt", "Modify"});
    SCOPED_TRACE(joined(lines));
    EXPECT_EQ(countOf(lines, "Hash: 0x00abcdef01234567"), 1);
    for (const char* line :
         {"Warnings", "Blend warning", "S2D Commands", "Command #0",
          "Fog #0: Mul 2.000000 Offset -0.500000",
          "Light #0: DirPos 1.000000 0.000000 -1.000000 COL 0.500000 0.500000 0.500000 COLC 0.000000 0.000000 "
          "0.000000 KC 8 KL 0 KQ 0",
          "LookAt #0: X 1.000000 0.000000 0.000000 Y 0.000000 1.000000 0.000000", "Modify Z #12: 4660 (Raw value)",
          "Modify XY #7: 99 (Raw value)"}) {
        EXPECT_TRUE(has(lines, line)) << line;
    }
}

TEST(FrameViewsTest, PairDetailsShowFlushReasonsImagesAreasAndOperations) {
    FramebufferPair pair;
    pair.displayListAddress = 0x80001000;
    pair.displayListCounter = 42;
    pair.colorAddress = 0x100000;
    pair.colorFmt = 0;
    pair.colorSiz = 2;
    pair.colorWidth = 320;
    pair.depthAddress = 0x200000;
    pair.depthRead = true;
    pair.drawColorArea.set(0, 0, 1276, 956);
    fh_test::ImGuiFrames ui;
    // The flush reason is still at its default here, which has to fall back to the same text as
    // the unknown reason 9 in the table below.
    const Lines bare = loggedLines(ui, [&] { FrameDebugger::drawPairDetails(pair); });
    for (const char* line : {"Display List Address: 0x80001000", "Display List Counter: 42", "Address: 1048576 / 0x100000",
                             "Color format: G_IM_FMT_RGBA", "Pixel size: G_IM_SIZ_16b", "Width: 320", "Read: 1",
                             "Write: 0", "Draw Color Area: 0 0 1276 956", "Flush Reason: No valid reason provided."}) {
        EXPECT_TRUE(has(bare, line)) << line << "\n" << joined(bare);
    }
    EXPECT_EQ(countOf(bare, "Framebuffer Operations"), 0);

    const std::pair<uint32_t, const char*> reasons[] = {
        {1, "The next framebuffer pair samples from this color image."},
        {2, "The next framebuffer pair samples from this depth image."},
        {3, "The color image was changed."},
        {4, "The depth image was changed."},
        {5, "All display lists were processed."},
        {9, "No valid reason provided."},
    };
    for (const auto& [reason, text] : reasons) {
        pair.flushReason = reason;
        const Lines lines = loggedLines(ui, [&] { FrameDebugger::drawPairDetails(pair); });
        EXPECT_TRUE(has(lines, std::string("Flush Reason: ") + text)) << reason;
    }

    // The operations are built through their step types, so the kind that the panel prints as a
    // name comes from the type used, not from a number set by hand.
    const FramebufferOperation write{FramebufferOperation::WriteChanges{0x100000, 3}};
    FramebufferOperation::CreateTileCopy copyStep;
    copyStep.address = 0x100000;
    copyStep.tileCopyId = 4;
    // After the address, size and format come left 8, top 16, right 40 and bottom 32, then the
    // width. The four edges differ, so swapped ones would show.
    copyStep.region = {0x100000, 2, 0, 8, 16, 40, 32, 320, 0};
    const FramebufferOperation copy{copyStep};
    FramebufferOperation::ReinterpretTile reinterpretStep;
    reinterpretStep.srcTileCopyId = 4;
    reinterpretStep.srcSiz = 2;
    reinterpretStep.dstTileCopyId = 5;
    // The destination differs from the source in size: 1 is 8-bit and 2 is 16-bit. Format 2 is
    // colour indexed.
    reinterpretStep.dstSiz = 1;
    reinterpretStep.dstFmt = 2;
    reinterpretStep.ulScaleS = 1;
    // Just one element of the shift and one of the mask are set, so the order of both pairs is
    // visible in "0 3" and "0xFF 0x0".
    reinterpretStep.texelShift[1] = 3;
    reinterpretStep.texelMask[0] = 0xFF;
    reinterpretStep.tlutHash = 0xABCDEF;
    const FramebufferOperation reinterpret{reinterpretStep};
    pair.startOperations = {write, copy};
    // Numbering restarts for the end list, so "Operation #0" is expected for both WriteChanges and
    // ReinterpretTile, with three operations in total.
    pair.endOperations = {reinterpret};
    const Lines lines = loggedLines(ui, [&] { FrameDebugger::drawPairDetails(pair); });
    SCOPED_TRACE(joined(lines));
    for (const char* line :
         {"Framebuffer Operations(Start)", "Framebuffer Operations(End)", "Operation #0 WriteChanges",
          "Address: 0x00100000", "Tile ID: 3", "Operation #1 CreateTileCopy", "Address (Operation): 0x00100000", "Tile ID: 4", "Left: 8", "Top: 16",
          "Right: 40", "Bottom: 32", "Pixel Size: G_IM_SIZ_16b", "Pixel Format: G_IM_FMT_RGBA",
          "Source Tile ID: 4", "Source Pixel Size: G_IM_SIZ_16b", "Destination Tile ID: 5",
          "Destination Pixel Size: G_IM_SIZ_8b", "Destination Pixel Format: G_IM_FMT_CI", "UL Scale S: 1",
          "Operation #0 ReinterpretTile",
          "UL Scale T: 0", "Texel Shift: 0 3", "Texel Mask: 0xFF 0x0", "TLUT Hash: 0x0000000000abcdef"}) {
        EXPECT_TRUE(has(lines, line)) << line;
    }
    EXPECT_EQ(countOf(lines, "Operation #"), 3);
    // Kinds 1 and 3 are the ends of the valid range; 0, 4 and the largest value lie outside it and
    // must not index past the names.
    EXPECT_EQ(framebufferOperationName(1), std::string("WriteChanges"));
    EXPECT_EQ(framebufferOperationName(3), std::string("ReinterpretTile"));
    for (uint32_t kind : {0u, 4u, 0xFFFFFFFFu}) {
        EXPECT_EQ(framebufferOperationName(kind), std::string("Unknown")) << kind;
    }
}

TEST(FrameViewsTest, GroupDetailsShowTheViewportOnlyForProjectionGroups) {
    Workload workload;
    // Entry 0 stays at defaults and the group uses entry 1, so a panel that ignored the transform
    // index would show other values.
    workload.viewports.resize(2);
    // The rectangle is translate minus and plus scale, in quarter pixels: (160 - 160) * 4 = 0 and
    // (160 + 160) * 4 = 1280 across, (120 + 120) * 4 = 960 down.
    workload.viewports[1].scale = {160.0f, 120.0f, 511.0f};
    workload.viewports[1].translate = {160.0f, 120.0f, 511.0f};
    workload.viewTransforms.assign(2, Matrix4::identity());
    workload.projTransforms.assign(2, Matrix4::identity());
    workload.viewProjTransforms.assign(2, Matrix4::identity());
    // This turns row 2 of one matrix into "0 0 1 -1", a row the identity matrices cannot produce,
    // so the projection must come from entry 1.
    workload.projTransforms[1][2][3] = -1.0f;
    ProjectionGroup group;
    group.transformIndex = 1;
    group.groupScissor.set(0, 0, 1280, 960);
    fh_test::ImGuiFrames ui;
    for (uint32_t type : {1u, 2u}) {
        group.type = type;
        const Lines lines = loggedLines(ui, [&] { FrameDebugger::drawGroupDetails(workload, group); });
        SCOPED_TRACE(joined(lines));
        for (const char* line : {"Scissor: 0 0 1280 960", "Viewport Scale: 160.000000 120.000000 511.000000",
                                 "Viewport Translate: 160.000000 120.000000 511.000000", "Viewport Rect: 0 0 1280 960",
                                 "View (estimate):", "Projection (estimate):", "Merged projection (RSP):",
                                 "0.000000 0.000000 1.000000 -1.000000"}) {
            EXPECT_TRUE(has(lines, line)) << line;
        }
    }
    // These types keep the scissor but must show neither the viewport nor the matrices, although
    // the group's transform index is still valid.
    for (uint32_t type : {3u, 4u}) {
        group.type = type;
        const Lines lines = loggedLines(ui, [&] { FrameDebugger::drawGroupDetails(workload, group); });
        EXPECT_EQ(countOf(lines, "Scissor: 0 0 1280 960"), 1);
        EXPECT_EQ(countOf(lines, "Viewport"), 0) << joined(lines);
        EXPECT_EQ(countOf(lines, "View (estimate)"), 0);
    }
}

// A frame of two draws in one rectangle group, with tiles and loads, in a debugger window.
struct WarningFrame {
    Workload workload;
    FrameDebugger debugger;
    DrawCallKey key;

    // Draw 0 owns tile 0 and load 0; draw 1 owns tiles 1 and 2 and load 1. The values 77 and 55
    // mark the last tile and the last load, so the test can tell from the text which ones were
    // opened.
    WarningFrame() {
        FramebufferPair& pair = workload.framebufferPairs.emplace_back();
        workload.framebufferPairCount = 1;
        ProjectionGroup& group = pair.projectionGroups.emplace_back();
        group.type = ProjectionGroup::Rectangle;
        pair.projectionGroupCount = 1;
        group.draws.resize(2);
        group.drawCount = 2;
        workload.drawCallCount = 2;
        group.draws[0].tileIndex = 0;
        group.draws[0].tileCount = 1;
        group.draws[0].loadIndex = 0;
        group.draws[0].loadCount = 1;
        group.draws[1].tileIndex = 1;
        group.draws[1].tileCount = 2;
        group.draws[1].loadIndex = 1;
        group.draws[1].loadCount = 1;
        workload.drawTiles.resize(3);
        workload.drawTiles[2].sampleWidth = 77;
        workload.loadOperations.resize(2);
        workload.loadOperations[1].textureImage.width = 55;
        // For a tile warning the first number is the tile's index in the whole frame, here 2. For
        // the draw warning below, the three zeros are the pair, group and draw.
        workload.warnings.push_back({DrawWarning::TextureTile, "Tile warning", {2, 0, 0}});
        workload.warnings.push_back({DrawWarning::Draw, "Draw warning", {0, 0, 0}});
    }
    void draw() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1500, 2980));
        ImGui::Begin("Debugger");
        // The tree scrolls to an opened selection; the test reads the top of the list.
        ImGui::SetNextWindowScroll(ImVec2(0.0f, 0.0f));
        bool create = false;
        debugger.draw(workload, VI(), nullptr, nullptr, key, create);
        ImGui::End();
    }
};

TEST(FrameViewsTest, ATextureTileWarningSelectsItsTileAndDrawAndKeepsTheEarlierLoad) {
    WarningFrame frame;
    // Stands for a load selected earlier. A tile warning must leave it alone, while a draw warning
    // must clear it.
    frame.debugger.selectedLoadOperation = 1;
    fh_test::ImGuiFrames ui{1600.0f, 3000.0f};
    auto draw = [&] { frame.draw(); };
    ui.frames(2, draw);
    // The warnings are under a header that starts closed, so it has to be opened before a warning
    // can be clicked.
    ui.click(ui.require("Warnings"), draw);
    ui.frames(2, draw);
    // The click selects; the frame after opens the path.
    ui.click(ui.require("Tile warning"), draw);
    // Tile 2 lies outside draw 0's range, which ends before 1, and inside draw 1's, which covers 1
    // and 2, so draw 1 is selected.
    EXPECT_EQ(frame.debugger.selected, (DrawCallIndices{0, 0, 1}));
    EXPECT_EQ(frame.debugger.selectedTextureTile, 2);
    EXPECT_EQ(frame.debugger.selectedLoadOperation, 1);
    ui.frames(2, draw);
    EXPECT_TRUE(ui.shows("Sample Width 77")) << ui.dump();
    EXPECT_TRUE(ui.shows("Width: 55")) << "the load of the same draw opens too";

    // A draw warning selects its draw and forgets both indices.
    ui.click(ui.require("Draw warning"), draw);
    EXPECT_EQ(frame.debugger.selected, (DrawCallIndices{0, 0, 0}));
    // -1 stands for no selection, because 0 is a valid index.
    EXPECT_EQ(frame.debugger.selectedTextureTile, -1);
    EXPECT_EQ(frame.debugger.selectedLoadOperation, -1);
}

// --- The replacement panel and the dumps over a texture cache on the recording device ------------

namespace fs = std::filesystem;

// Builds a real texture cache on a recording device instead of a GPU. The cache uses the workers
// and the shader library, so they must exist before it and outlive it.
class TextureCacheFixture : public testing::Test {
protected:
    void SetUp() override {
        // Queued answers and recorded requests are shared state outside the fixture. They are
        // cleared before and after, so one test's leftovers cannot answer another's dialog.
        fh_test::resetDialogAnswers();
        device = renderInterface.createDevice();
        // A fatal failure in SetUp keeps the test body from running, so no test uses a cache that
        // was not made.
        ASSERT_TRUE(library.setupCommonShaders(&renderInterface, device.get()));
        direct = std::make_unique<RenderWorker>(device.get(), "Texture Direct", RenderCommandListType::DIRECT);
        copy = std::make_unique<RenderWorker>(device.get(), "Texture Copy", RenderCommandListType::COPY);
        cache = std::make_unique<TextureCache>(direct.get(), copy.get(), 0, &library);
    }
    void TearDown() override {
        // Dropped first, while the workers, the library and the device that it depends on are
        // still alive.
        cache.reset();
        fh_test::resetDialogAnswers();
    }

    // A folder pack with its database and files.
    fs::path pack(const std::string& name, const std::string& database, const std::map<std::string, Bytes>& files = {}) {
        const fs::path folder = fs::path(temp.path()) / name;
        fs::create_directories(folder);
        // Failures are recorded without stopping, because a fatal assertion cannot be used in a
        // function that returns a value.
        EXPECT_TRUE(fh_test::write_file((folder / "vesmer.json").string(), Bytes(database.begin(), database.end())));
        for (const auto& [path, bytes] : files) {
            write(folder / path, bytes);
        }
        return folder;
    }
    static void write(const fs::path& path, const Bytes& bytes) {
        fs::create_directories(path.parent_path());
        EXPECT_TRUE(fh_test::write_file(path.string(), bytes)) << path;
    }
    // 4 by 4 pixels at 4 bytes each make the 64 bytes of noise.
    static Bytes png() { return encodePNG(4, 4, noiseBytes(64, 3)); }
    // The order of the folders matters: when two packs replace the same hash, the later one is
    // shown. A failed load ends this helper and fails the test, but the caller still goes on.
    void load(const std::vector<fs::path>& folders) {
        std::vector<ReplacementPackSource> sources;
        for (const fs::path& folder : folders) {
            sources.push_back({folder, ""});
        }
        ASSERT_TRUE(cache->loadReplacementPacks(sources));
    }
    // The entry the first pack resolved for the hash, if any.
    std::optional<ResolvedReplacement> entry(uint64_t hash) {
        // The map is read under its mutex and the entry is returned as a copy, so the result stays
        // valid after the lock is released.
        std::lock_guard lock(cache->textureMapMutex);
        const ReplacementMap& map = cache->textureMap.replacementMap;
        // Checks for an empty list first: without a loaded pack there is no element 0 to look in.
        if (map.resolvedMaps.empty() || map.resolvedMaps[0].count(hash) == 0) {
            return std::nullopt;
        }
        return map.resolvedMaps[0].at(hash);
    }

    fh_test::TempFolder temp;
    RecordingRenderInterface renderInterface;
    std::unique_ptr<RenderDevice> device;
    ShaderLibrary library{false, false};
    std::unique_ptr<RenderWorker> direct;
    std::unique_ptr<RenderWorker> copy;
    std::unique_ptr<TextureCache> cache;
    fh_test::ImGuiFrames ui{1600.0f, 3000.0f};
};

class TextureReplacementPanelTest : public TextureCacheFixture {
protected:
    void SetUp() override {
        TextureCacheFixture::SetUp();
        // Made after the base fixture's SetUp, since before that the cache pointer would be null.
        panel = std::make_unique<TextureReplacementPanel>(cache.get());
    }
    // The hash and shift are captured by value, so the callback can outlive this call and be
    // reused for many frames.
    fh_test::ImGuiFrames::Draw drawer(uint64_t hash, uint32_t defaultShift) {
        return [this, hash, defaultShift] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1500, 2900));
            ImGui::Begin("Debugger");
            panel->draw(hash, defaultShift);
            ImGui::End();
        };
    }
    // Presses a button of the panel: two frames to settle, then the click.
    void press(const std::string& label, const fh_test::ImGuiFrames::Draw& draw) {
        ui.frames(2, draw);
        // An answer for a file dialog must be queued before this click, because the dialog is
        // asked for while the click is handled.
        ui.click(ui.requireWhole(label), draw);
        ui.frames(2, draw);  // a popup shows from its second frame on
    }
    std::unique_ptr<TextureReplacementPanel> panel;
};

// The messages are spelled out here instead of taken from the panel, so a change to the wording
// has to be made in both places.
constexpr const char* DirectoryOnlyText = "Textures can only be replaced when loading a texture pack as a single directory.";
constexpr const char* OutdatedText =
    "The texture database must be upgraded before being able to do manual replacements (use the texture hasher "
    "tool).";
constexpr const char* RelativeText = "The texture must be relative to the current texture pack's directory.";
constexpr const char* PropertiesText = "Properties can only be edited when loading a texture pack as a single directory.";

TEST_F(TextureReplacementPanelTest, TwoPacksShowTheLaterEntryGreyedAndRefuseReplacing) {
    // Paths in the database have no extension; "first" is expected to find first.png.
    const std::string first = R"({"textures": [{"path": "first", "hashes": {"vesmer": "00000000000000c1"}}]})";
    const std::string second = R"({"textures": [{"path": "second", "hashes": {"vesmer": "00000000000000c1"},
        "operation": "stall"}]})";
    load({pack("a", first, {{"first.png", png()}}), pack("b", second, {{"second.png", png()}})});
    const auto draw = drawer(0xc1, 2);
    ui.frames(2, draw);
    // Both packs hold hash c1, and the file of the second one loaded is shown.
    EXPECT_TRUE(ui.shows("Replacement: second.png")) << ui.dump();
    EXPECT_TRUE(ui.shows(PropertiesText));

    // The combo is disabled: a click on its box, left of its label, opens no list.
    const fh_test::DrawnText label = ui.requireWhole("Shift");
    ui.click(label.x0 - 40.0f, label.centerY(), draw);
    ui.frames(2, draw);
    // The name limits the search to Dear ImGui's popup window for combo lists, so text elsewhere
    // on the screen does not count.
    EXPECT_FALSE(ui.shows("Half", "##Combo"));

    press("Replace", draw);
    EXPECT_TRUE(ui.shows(DirectoryOnlyText, "Replace directory only"));
    // The refusal must come before a file is asked for. Taking the requests also empties the
    // record.
    EXPECT_TRUE(fh_test::takeDialogRequests().empty());
    ui.click(ui.require("Close", "Replace directory only"), draw);
    ui.frames(2, draw);
    EXPECT_FALSE(ui.shows(DirectoryOnlyText));
}

TEST_F(TextureReplacementPanelTest, AnOutdatedDatabaseRefusesReplacing) {
    // Hash version 4 is what makes this database count as outdated; it needs no textures for that.
    load({pack("old", R"({"configuration": {"hashVersion": 4}, "textures": []})")});
    press("Replace", drawer(0xc1, 2));
    EXPECT_TRUE(ui.shows(OutdatedText, "Replace outdated")) << ui.dump();
    EXPECT_TRUE(fh_test::takeDialogRequests().empty());
}

TEST_F(TextureReplacementPanelTest, AReplacementFromThePackFolderTakesTheDrawsShiftAndItsShiftIsEditable) {
    // Both images are on disk but the database is empty, so the entries found later can only come
    // from the clicks.
    const fs::path folder = pack("single", R"({"textures": []})", {{"sub/tex.png", png()}, {"sub/other.png", png()}});
    load({folder});

    // Through the draw-call panel: a filtered one-cycle draw gives "Auto", a copy-mode draw "None".
    const std::pair<uint32_t, std::pair<uint64_t, const char*>> draws[] = {
        {0x2000, {0xd1, "sub/tex.png"}},
        {0x202000, {0xd2, "sub/other.png"}},
    };
    // The two modes differ just in the copy cycle bit, 0x200000; both have bilinear filtering,
    // 0x2000. The different default shift therefore comes from the cycle type.
    for (const auto& [otherModeH, target] : draws) {
        PanelFixture f(ProjectionGroup::Perspective);
        f.textureCache = cache.get();
        // The fixture's own panel was built without a cache, so it is replaced by one over the
        // cache under test.
        f.replacementPanel = TextureReplacementPanel(cache.get());
        f.draw().otherModeH = otherModeH;
        f.tile(target.first);
        const auto draw = [&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1500, 2900));
            ImGui::Begin("Debugger");
            ImGui::PushID(static_cast<int>(otherModeH));  // each draw's nodes start closed
            f.panel();
            ImGui::PopID();
            ImGui::End();
        };
        ui.frames(2, draw);
        ui.click(ui.require("Texture tile #0:"), draw);
        fh_test::queueOpenFileAnswer(folder / target.second);
        ui.frames(2, draw);
        ui.click(ui.requireWhole("Replace"), draw);
        const std::vector<fh_test::DialogRequest> requests = fh_test::takeDialogRequests();
        ASSERT_EQ(requests.size(), 1u);
        ASSERT_EQ(requests[0].filters.size(), 1u);
        EXPECT_EQ(requests[0].filters[0].name, "Image Files");
        EXPECT_EQ(requests[0].filters[0].extensions, "dds,png");
    }
    const std::optional<ResolvedReplacement> filtered = entry(0xd1);
    ASSERT_TRUE(filtered.has_value());
    // The stored path is relative to the pack folder, although the dialog answered with a full
    // path.
    EXPECT_EQ(filtered->path.str(), "sub/tex.png");
    // The declared shift is 2 for "Auto", 0 for "None" and 1 for "Half", as the three checks in
    // this test show.
    EXPECT_EQ(filtered->declaredShift, 2u);
    EXPECT_EQ(filtered->declaredOperation, 3u);
    const std::optional<ResolvedReplacement> copied = entry(0xd2);
    ASSERT_TRUE(copied.has_value());
    EXPECT_EQ(copied->declaredShift, 0u);

    // "Shift" -> "Half" reaches the database entry.
    const auto draw = drawer(0xd1, 2);
    ui.frames(2, draw);
    EXPECT_TRUE(ui.shows("Replacement: sub/tex.png"));
    EXPECT_FALSE(ui.shows(PropertiesText));
    const fh_test::DrawnText label = ui.requireWhole("Shift");
    // The label is drawn to the right of the combo's box, so a click 40 pixels left of it hits the
    // box.
    ui.click(label.x0 - 40.0f, label.centerY(), draw);
    ui.frames(2, draw);
    ui.click(ui.requireWhole("Half", "##Combo"), draw);
    EXPECT_EQ(entry(0xd1)->declaredShift, 1u);
}

TEST_F(TextureReplacementPanelTest, AFileOutsideThePackFolderOrACancelAddsNothing) {
    const fs::path folder = pack("single", R"({"textures": []})");
    write(fs::path(temp.path()) / "sibling" / "tex.png", png());
    // relativePath only computes the path, climbing out of the folder where needed; refusing such
    // a result is left to the replace step tested below.
    EXPECT_EQ(TextureReplacementPanel::relativePath(folder, fs::path(temp.path()) / "sibling" / "tex.png"),
              fs::path("../sibling/tex.png"));
    // Dot segments are resolved before comparing: folder/./sub/../new is folder/new. The folders
    // sub and new are not created here, so the function must work without them.
    EXPECT_EQ(TextureReplacementPanel::relativePath(folder / "." / "sub" / ".." / "new", folder / "new" / "a.png"),
              fs::path("a.png"));
    load({folder});
    const auto draw = drawer(0xe1, 2);

    // An empty path is how a cancelled dialog answers. It must add no entry and also show no
    // error.
    fh_test::queueOpenFileAnswer({});
    press("Replace", draw);
    EXPECT_FALSE(entry(0xe1).has_value());
    EXPECT_FALSE(ui.shows(RelativeText));

    // The pack reads nothing outside its folder: such a file is refused with the explanation.
    fh_test::queueOpenFileAnswer(fs::path(temp.path()) / "sibling" / "tex.png");
    press("Replace", draw);
    EXPECT_TRUE(ui.shows(RelativeText, "Replace error")) << ui.dump();
    EXPECT_FALSE(entry(0xe1).has_value());
}

TEST_F(TextureReplacementPanelTest, CopyHashCopiesSixteenLowerCaseDigits) {
    const auto draw = drawer(0x00ABCDEF01234567ull, 0);
    ui.frames(2, draw);
    // The panel shows the hash with a 0x prefix, while the clipboard gets the 16 digits alone, the
    // form used as a hash in the database.
    EXPECT_TRUE(ui.shows("Hash: 0x00abcdef01234567"));
    ui.click(ui.requireWhole("Copy hash"), draw);
    ui.frame([] { EXPECT_STREQ(ImGui::GetClipboardText(), "00abcdef01234567"); });
    EXPECT_EQ(TextureReplacementPanel::hashText(0xF), "000000000000000f");
}

// --- The dumps ------------------------------------------------------------------------------------

class DrawCallDumpTest : public TextureCacheFixture {
protected:
    void SetUp() override {
        TextureCacheFixture::SetUp();
        // A varying pattern, 1, 8, 15 and so on modulo 256, so that a dump shifted by a few bytes
        // or filled with zeros would differ.
        for (size_t i = 0; i < tmem.size(); ++i) {
            tmem[i] = uint8_t(i * 7 + 1);
        }
        TileDescriptor tile;
        tile.siz = 2;
        tile.line = 2;
        // The whole 4096 bytes are handed over with an 8 by 8 texture: 8 texels of 16 bits are 16
        // bytes, the tile's line of 2 words.
        cache->queueGPUUploadTMEM(0x51, 0, tmem.data(), int32_t(tmem.size()), 8, 8, 0, tile, true);
        // The upload is handled by the cache in the background. Without this wait, the panel could
        // be drawn before hash 0x51 is resident.
        cache->waitForUploads();
        f.textureCache = cache.get();
        f.replacementPanel = TextureReplacementPanel(cache.get());
        f.tile(0x51);
        f.tile(0x52);  // never uploaded, or evicted since
        f.draw().combine = 0xFFFE793C00FFFFFFull;
        f.draw().otherModeH = 0x2000;
        // Carries the same combine words as the draw, low half first, and the same high mode word.
        // It is the frame's first render parameter entry, matching the frame's single draw.
        ShaderDescription key{0x00FFFFFF, 0xFFFE793C, 0x0C184240, 0x00002000, 0};
        f.workload.renderParams = {key};
    }
    fh_test::ImGuiFrames::Draw drawer() {
        return [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1500, 2900));
            ImGui::Begin("Debugger");
            f.panel();
            ImGui::End();
        };
    }
    // Opens both tile nodes; answers the "Dump TMEM" buttons in tile order.
    std::vector<fh_test::DrawnText> dumpButtons() {
        // The nodes are opened one at a time, with frames between, because opening the first moves
        // the second down and its old position would be stale.
        const auto draw = drawer();
        ui.frames(2, draw);
        ui.click(ui.require("Texture tile #0:"), draw);
        ui.frames(2, draw);
        ui.click(ui.require("Texture tile #1:"), draw);
        ui.frames(2, draw);
        std::vector<fh_test::DrawnText> buttons;
        // Collects the buttons in the order they were drawn, which is tile order: index 0 belongs
        // to hash 0x51 and index 1 to 0x52.
        for (const fh_test::DrawnText& text : ui.texts()) {
            if (text.text == "Dump TMEM") {
                buttons.push_back(text);
            }
        }
        return buttons;
    }
    // Reads in binary mode so that bytes are compared unchanged. A file that cannot be opened
    // gives an empty string.
    static std::string contents(const fs::path& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }

    std::array<uint8_t, 4096> tmem{};
    PanelFixture f{ProjectionGroup::Perspective};
};

TEST_F(DrawCallDumpTest, DumpTMEMWritesTheKeptBytesAndNothingForAnEvictedTexture) {
    const std::vector<fh_test::DrawnText> buttons = dumpButtons();
    ASSERT_EQ(buttons.size(), 2u) << ui.dump();
    const auto draw = drawer();
    const fs::path path = fs::path(temp.path()) / "tmem.bin";
    fh_test::queueSaveFileAnswer(path);
    ui.click(buttons[0], draw);
    const std::vector<fh_test::DialogRequest> requests = fh_test::takeDialogRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].save);
    ASSERT_EQ(requests[0].filters.size(), 1u);
    EXPECT_EQ(requests[0].filters[0].name, "BIN Files");
    EXPECT_EQ(requests[0].filters[0].extensions, "bin");
    // The full 4096 bytes are expected, not just the part that the 8 by 8 texture covers.
    EXPECT_EQ(contents(path), std::string(tmem.begin(), tmem.end()));

    // The second tile's texture is not resident: no dialog, no file.
    const fs::path missing = fs::path(temp.path()) / "missing.bin";
    // An answer is queued although no dialog may open: if the panel did ask, it would get this
    // path and the file would appear. TearDown clears the unused answer.
    fh_test::queueSaveFileAnswer(missing);
    ui.click(buttons[1], draw);
    EXPECT_TRUE(fh_test::takeDialogRequests().empty());
    EXPECT_FALSE(fs::exists(missing));
}

TEST_F(DrawCallDumpTest, ShaderDumpsWriteTheGeneratedTextAndACancelWritesNothing) {
    const RasterShaderText expected = RasterShader::generateShaderText(f.workload.renderParams[0]);
    // Guards the comparisons below: with empty or equal texts, a dump that wrote nothing, or the
    // wrong shader, could pass.
    ASSERT_FALSE(expected.pixel.empty());
    ASSERT_NE(expected.pixel, expected.vertex);
    const auto draw = drawer();
    ui.frames(2, draw);
    const fs::path pixel = fs::path(temp.path()) / "pixel.hlsl";
    const fs::path vertex = fs::path(temp.path()) / "vertex.hlsl";
    write(vertex, Bytes(5000, 'x'));  // replaced whole
    // Each answer is queued just before its own click, so the two dumps cannot take each other's
    // path.
    fh_test::queueSaveFileAnswer(pixel);
    ui.click(ui.requireWhole("Dump Pixel Shader"), draw);
    fh_test::queueSaveFileAnswer(vertex);
    ui.click(ui.requireWhole("Dump Vertex Shader"), draw);
    EXPECT_EQ(contents(pixel), expected.pixel);
    EXPECT_EQ(contents(vertex), expected.vertex);
    const std::vector<fh_test::DialogRequest> requests = fh_test::takeDialogRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].filters[0].name, "HLSL");
    EXPECT_EQ(requests[0].filters[0].extensions, "hlsl");

    fh_test::queueSaveFileAnswer({});
    ui.click(ui.requireWhole("Dump Pixel Shader"), draw);
    // The dialog was still shown once; what the cancel prevents is the writing.
    EXPECT_EQ(fh_test::takeDialogRequests().size(), 1u);
    // Counts the regular files in the folder: the two dumps and nothing left behind by the
    // cancelled one.
    size_t files = 0;
    for (const auto& file : fs::directory_iterator(temp.path())) {
        files += file.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(files, 2u);
}

TEST_F(DrawCallDumpTest, ADumpThatCannotBeWrittenNamesItsFile) {
    // A folder no file can be made in (a plain file stands where the folder would be, which holds
    // also for the superuser), and a device that takes no bytes.
    write(fs::path(temp.path()) / "plain", Bytes{1});
    const fs::path unopenable = fs::path(temp.path()) / "plain" / "tmem.bin";
    const std::vector<fh_test::DrawnText> buttons = dumpButtons();
    ASSERT_EQ(buttons.size(), 2u);
    const auto draw = drawer();
    fh_test::queueSaveFileAnswer(unopenable);
    // Capture starts just before the click, so the exact comparison covers the messages of this
    // dump alone.
    testing::internal::CaptureStderr();
    ui.click(buttons[0], draw);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unable to save file to " + unopenable.string() + ".\n");

    // On Linux /dev/full can be opened but refuses written data as if the disk were full. The
    // failure thus comes while saving, not on opening, and has a message of its own.
    fh_test::queueSaveFileAnswer("/dev/full");
    testing::internal::CaptureStderr();
    ui.click(ui.requireWhole("Dump Vertex Shader"), draw);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error when saving file to /dev/full.\n");
}

} // namespace

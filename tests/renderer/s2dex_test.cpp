// The S2DEX families' own commands: backgrounds drawn as the console's strips of
// loads and rectangles (or whole, inside a draw range), object texture loads with
// their status words, and the families' tables and hooks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/workload.h"
#include "display_list/rdp.h"
#include "display_list/rsp.h"
#include "support/display_list_kit.h"

namespace s2dex_test {

using namespace fh_test;
using namespace fh_test::gbi;
using Vesmer::GBIFamily;

constexpr uint32_t RecordAddress = 0x8000;
constexpr uint32_t ImageAddress = 0x20000;

struct BackgroundFields {
    uint16_t imageX = 0, imageW = 1280;
    int16_t frameX = 0;
    uint16_t frameW = 1280;
    uint16_t imageY = 0, imageH = 960;
    int16_t frameY = 0;
    uint16_t frameH = 960;
    uint8_t fmt = 0, siz = 2;
    uint16_t palette = 0, flip = 0;
    uint16_t scaleW = 1024, scaleH = 1024;
    int32_t yOrigin = 0;
};

void writeBackground(TestRdram& memory, const BackgroundFields& f) {
    memory.at(RecordAddress)
        .u16(f.imageX)
        .u16(f.imageW)
        .s16(f.frameX)
        .u16(f.frameW)
        .u16(f.imageY)
        .u16(f.imageH)
        .s16(f.frameY)
        .u16(f.frameH)
        .u32(ImageAddress)
        .u16(0)
        .u8(f.fmt)
        .u8(f.siz)
        .u16(f.palette)
        .u16(f.flip)
        .u16(f.scaleW)
        .u16(f.scaleH)
        .s32(f.yOrigin);
}

// One rectangle draw and the loads recorded before it.
struct Strip {
    Vesmer::SubpixelRect rect;
    std::vector<Vesmer::LoadOperation> loads;
};

class S2DEXTest : public ::testing::Test {
protected:
    void SetUp() override { start(GBIFamily::S2DEX2); }

    void start(GBIFamily family) {
        harness = RendererHarness::withFamilies(memory, family);
        harness->enhancementConfig.framebufferFastPath = false;
        harness->rdp().setColorImage(0, 2, 320, 0x100000);
        harness->rdp().setScissor(0, 0, 0, 4 * 400, 4 * 300);
        endCommand = family == GBIFamily::S2DEX ? Command{0xB8000000, 0} : f3dex2::end();
    }

    void run(const std::vector<Command>& commands) {
        DisplayListBuilder list(memory, 0x1000);
        for (const Command& c : commands) list << c;
        list << endCommand;
        harness->runDisplayList(0x1000);
    }

    // The rectangle draws of the frame in order, each with the loads issued
    // since the one before.
    std::vector<Strip> strips() {
        harness->state.flush();
        std::vector<Strip> out;
        const Vesmer::Workload& w = harness->workload();
        size_t loadIndex = 0;
        for (uint32_t p = 0; p < std::max(w.framebufferPairCount, 1u); ++p) {
            const Vesmer::FramebufferPair& pair = w.framebufferPairs[p];
            for (uint32_t g = 0; g < pair.projectionGroupCount; ++g) {
                const Vesmer::ProjectionGroup& group = pair.projectionGroups[g];
                for (uint32_t d = 0; d < group.drawCount; ++d) {
                    const Vesmer::DrawCall& draw = group.draws[d];
                    Strip strip;
                    strip.rect = draw.rect;
                    const size_t end = size_t(draw.loadIndex) + draw.loadCount;
                    for (; loadIndex < end; ++loadIndex) strip.loads.push_back(w.loadOperations[loadIndex]);
                    out.push_back(strip);
                }
            }
        }
        return out;
    }

    uint32_t row(uint32_t index, uint32_t rowBytes = 640) { return ImageAddress + index * rowBytes; }

    TestRdram memory{1u << 20};
    std::unique_ptr<RendererHarness> harness;
    Command endCommand;
};

const Command Background1Cycle{0x09000000, RecordAddress};
const Command BackgroundCopy{0x0A000000, RecordAddress};

TEST_F(S2DEXTest, OneCycleBackgroundStripsCoverTheFrameOnceEachAfterItsLoad) {
    writeBackground(memory, {});
    run({Background1Cycle});
    const std::vector<Strip> all = strips();
    ASSERT_FALSE(all.empty());
    int32_t expectedTop = 0;
    uint32_t imageRow = 0;
    for (const Strip& strip : all) {
        SCOPED_TRACE(describeRect(strip.rect));
        EXPECT_EQ(strip.rect.uly, expectedTop);
        EXPECT_EQ(strip.rect.ulx, 0);
        EXPECT_EQ(strip.rect.lrx, 1276);
        expectedTop = strip.rect.lry;
        ASSERT_EQ(strip.loads.size(), 1u);
        // Six rows of 640 bytes a load, one after another through the image.
        EXPECT_EQ(strip.loads[0].textureImage.address, row(imageRow));
        EXPECT_EQ(strip.loads[0].lrt, 6 * 4 - 1);
        imageRow += 6;
    }
    // 239 whole rows: the console's own coverage of a 240-row frame at scale 1.
    EXPECT_EQ(expectedTop, 956);
    EXPECT_TRUE(harness->workload().drawRanges.empty());
}

TEST_F(S2DEXTest, FlippedBackgroundsShiftByTheExcessAndStepBackwards) {
    BackgroundFields fields;
    fields.frameW = 1280 + 64;
    fields.flip = 1;
    writeBackground(memory, fields);
    run({Background1Cycle});
    const std::vector<Strip> all = strips();
    ASSERT_FALSE(all.empty());
    // The image covers 1276 quarter pixels; the frame's other 68 lie left of it.
    EXPECT_EQ(all[0].rect.ulx, 68);
    EXPECT_EQ(all[0].rect.lrx, 68 + 1276);
    // s starts at -(span) = -10208 in 10.5: -319 texels.
    EXPECT_EQ(harness->workload().rectTexcoords[0], -319.0f);
}

TEST_F(S2DEXTest, AnOriginBelowTheImageWrapsTheFirstRowIntoTheImage) {
    BackgroundFields fields;
    fields.yOrigin = 330;  // 10.3 rows: the strip phase floors to row -11
    writeBackground(memory, fields);
    run({Background1Cycle});
    const std::vector<Strip> all = strips();
    ASSERT_FALSE(all.empty());
    std::vector<uint32_t> addresses;
    for (const Vesmer::LoadOperation& load : all[0].loads) addresses.push_back(load.textureImage.address);
    // The first strip reads the image's last row (239) with the row pairs above
    // its top.
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), row(239)), addresses.end());
    for (uint32_t address : addresses) {
        EXPECT_GE(address, ImageAddress - 640);
        EXPECT_LT(address, row(240));
    }
}

TEST_F(S2DEXTest, RowsPastTheBottomContinueFromTheTopWithinAStrip) {
    BackgroundFields fields;
    fields.imageH = 952;        // 238 rows
    fields.imageY = 200 * 32;   // start at row 200
    writeBackground(memory, fields);
    run({Background1Cycle});
    const std::vector<Strip> all = strips();
    // The strip that crosses the bottom loads rows 0-1 above rows 234-237, both
    // before its one rectangle.
    bool found = false;
    for (const Strip& strip : all) {
        if (strip.loads.size() != 2) continue;
        found = true;
        EXPECT_EQ(strip.loads[0].textureImage.address, row(0));
        EXPECT_EQ(strip.loads[0].tile.tmem, 81 * 4);
        EXPECT_EQ(strip.loads[0].lrt, 2 * 4 - 1);
        EXPECT_EQ(strip.loads[1].textureImage.address, row(234));
        EXPECT_EQ(strip.loads[1].tile.tmem, 0);
        EXPECT_EQ(strip.loads[1].lrt, 4 * 4 - 1);
    }
    EXPECT_TRUE(found);
    // The first load starts at row 200.
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all[0].loads[0].textureImage.address, row(200));
}

TEST_F(S2DEXTest, CopyBackgroundsLoadTheirRowsPerStripHalvedForColourIndices) {
    struct Row {
        const char* name;
        uint8_t fmt, siz;
        uint16_t rowsField;
        std::vector<std::string> rects;
    };
    const Row rows[] = {
        {"16-bit, four rows a strip", 0, 2, 16, {"0,0 1276,12", "0,16 1276,28"}},
        {"colour-indexed 8-bit: two rows a strip", 2, 1, 16,
         {"0,0 1276,4", "0,8 1276,12", "0,16 1276,20", "0,24 1276,28", "0,32 1276,36"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        start(GBIFamily::S2DEX2);
        BackgroundFields fields;
        fields.imageH = 40;  // ten rows
        fields.fmt = row.fmt;
        fields.siz = row.siz;
        fields.scaleH = row.rowsField;
        writeBackground(memory, fields);
        run({BackgroundCopy});
        std::vector<std::string> rects;
        for (const Strip& strip : strips()) {
            rects.push_back(describeRect(strip.rect));
            EXPECT_EQ(strip.loads.size(), 1u);
        }
        EXPECT_EQ(rects, row.rects);
    }
}

TEST_F(S2DEXTest, BackgroundsThatCannotBeDrawnDrawNothing) {
    struct Row {
        const char* name;
        BackgroundFields fields;
        Command command;
    };
    BackgroundFields noRows;
    noRows.scaleH = 0;
    BackgroundFields halvedToNoRows;
    halvedToNoRows.fmt = 2;
    halvedToNoRows.scaleH = 1;
    BackgroundFields noImage;
    noImage.imageW = 0;
    BackgroundFields tooWide;  // a TMEM line longer than TMEM's rows
    tooWide.siz = 0;
    tooWide.imageW = 65532;
    tooWide.frameW = 65532;
    tooWide.scaleW = 65535;
    BackgroundFields outside;  // the scissor lets nothing through
    outside.frameX = 4 * 500;
    const Row rows[] = {
        {"copy with zero rows a strip", noRows, BackgroundCopy},
        {"colour-indexed copy with one row halved to zero", halvedToNoRows, BackgroundCopy},
        {"one-cycle without an image width", noImage, Background1Cycle},
        {"one-cycle too wide for TMEM", tooWide, Background1Cycle},
        {"one-cycle outside the scissor", outside, Background1Cycle},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        start(GBIFamily::S2DEX2);
        writeBackground(memory, row.fields);
        run({row.command});
        EXPECT_TRUE(strips().empty());
        EXPECT_TRUE(harness->workload().loadOperations.empty());
    }
}

TEST_F(S2DEXTest, TheFastPathPutsTheStripsInOneDrawRange) {
    harness->enhancementConfig.framebufferFastPath = true;
    BackgroundFields fields;
    fields.imageH = 40;
    fields.scaleH = 16;
    writeBackground(memory, fields);
    run({BackgroundCopy});
    const auto& ranges = harness->workload().drawRanges;
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].drawCount, 2u);
    EXPECT_EQ(ranges[0].firstDrawIndex, 0u);
    EXPECT_NE(ranges[0].key, 0u);
    EXPECT_FALSE(harness->state.drawRange.open);

    // The same image hashes the same; another palette word does not.
    run({BackgroundCopy});
    fields.palette = 1;
    writeBackground(memory, fields);
    run({BackgroundCopy});
    ASSERT_EQ(ranges.size(), 3u);
    EXPECT_EQ(ranges[1].key, ranges[0].key);
    EXPECT_NE(ranges[2].key, ranges[0].key);

    // An image lower than four quarter rows has no hash: its tile would wrap.
    fields.imageH = 2;
    writeBackground(memory, fields);
    const uint64_t refusals = harness->state.rdram().refusalCount();
    run({BackgroundCopy});
    EXPECT_EQ(ranges.size(), 3u);
    EXPECT_EQ(harness->state.rdram().refusalCount(), refusals);
}

// An object texture record: a tile load of a 32 x 32 16-bit image, status word 0
// tested with flag 1 under mask 1.
void writeObjectTexture(TestRdram& memory, uint32_t address) {
    memory.at(address)
        .u32(0x00FF1034)  // tile load; 16-bit RGBA; the width mask all ones
        .u32(0x30000)
        .u16(0)         // TMEM word
        .u16(31)        // width - 1
        .u16(31 * 4)    // lrt
        .u16(0)         // status word 0
        .u32(1)
        .u32(1);
}

TEST_F(S2DEXTest, ObjectLoadsFollowTheirStatusWord) {
    writeObjectTexture(memory, 0x9000);
    const Command load{0x05000000 | 23, 0x9000};
    harness->rsp().objectStatus[0] = 1;
    run({load});
    EXPECT_TRUE(harness->workload().loadOperations.empty());

    harness->rsp().objectStatus[0] = 0;
    run({load});
    ASSERT_EQ(harness->workload().loadOperations.size(), 1u);
    const Vesmer::LoadOperation& op = harness->workload().loadOperations[0];
    EXPECT_EQ(op.type, Vesmer::LoadOperationType::Tile);
    EXPECT_EQ(op.textureImage.address, 0x30000u);
    EXPECT_EQ(op.textureImage.width, 32);
    EXPECT_EQ(op.tile.line, 8);
    EXPECT_EQ(op.tile.siz, 2);
    EXPECT_EQ(op.lrs, 124);
    EXPECT_EQ(op.lrt, 124);
    EXPECT_EQ(harness->rsp().objectStatus[0], 1u);
    run({load});
    EXPECT_EQ(harness->workload().loadOperations.size(), 1u);

    // Loading the microcode again clears the status words: the next load reloads.
    const SyntheticMicrocode& build = harness->builds[static_cast<uint32_t>(GBIFamily::S2DEX2)];
    run({f3dex2::rdpHalf1(build.dataAddress), f3dex2::loadUcode(build.textAddress, 0x7FF), load});
    EXPECT_EQ(harness->workload().loadOperations.size(), 2u);
}

TEST_F(S2DEXTest, TablesAndHooksOfBothFamilies) {
    const Vesmer::GBIHandlerTable& s2dex2 = harness->walker.registry.table(GBIFamily::S2DEX2);
    EXPECT_EQ(s2dex2.handlers[0xE4], &Vesmer::gbiTextureRectangleS2DEX2);
    EXPECT_EQ(s2dex2.handlers[0xE0], &Vesmer::gbiExtendedMarker);
    EXPECT_EQ(s2dex2.loadHook, &Vesmer::gbiResetS2DEX2);
    start(GBIFamily::S2DEX);
    const Vesmer::GBIHandlerTable& s2dex = harness->walker.registry.table(GBIFamily::S2DEX);
    EXPECT_EQ(s2dex.handlers[0xE4], &Vesmer::gbiTextureRectangleS2DEX);
    EXPECT_EQ(s2dex.handlers[0x00], &Vesmer::gbiExtendedMarker);
    EXPECT_EQ(s2dex.taskHook, &Vesmer::gbiResetS2DEX);
    EXPECT_EQ(s2dex.loadHook, nullptr);

    // The guarded texture rectangle: only with its half word after it.
    run({{0xE4000000 | (64u << 12) | 64u, 0}, {0xB3000000, 0}, {0xB3000000, (1024u << 16) | 1024u}});
    EXPECT_EQ(harness->state.pendingDrawCall.triangleCount, 0u);
    run({{0xE4000000 | (64u << 12) | 64u, 0}, {0xB4000000, 0}, {0xB3000000, (1024u << 16) | 1024u}});
    EXPECT_EQ(harness->state.pendingDrawCall.triangleCount, 2u);
    // Move word 8 is ignored in S2DEX.
    harness->rsp().objRenderMode = 0;
    run({{0xBC000008, 0x12345678}, {0xB1000000, 8}});
    EXPECT_EQ(harness->rsp().objRenderMode, 8u);
}

} // namespace

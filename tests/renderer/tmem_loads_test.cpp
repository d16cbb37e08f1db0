// TMEM loads: what a load records at command time, and the TMEM image that
// replaying the recorded loads builds, byte for byte, per texture format.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/workload.h"
#include "display_list/rdp.h"
#include "support/display_list_kit.h"

namespace tmem_loads_test {

using namespace fh_test;
using namespace fh_test::gbi;
using Vesmer::LoadOperationType;

constexpr uint32_t ImageAddress = 0x10000;
constexpr uint8_t Sentinel = 0xCD;

// A TMEM byte's expected source: the console offset (relative to the image) whose
// byte it holds, or -1 for a byte no load touches.
using Expectation = std::function<int64_t(uint32_t tmemByte)>;

struct GoldenRow {
    const char* name;
    std::vector<Command> commands;
    Expectation expected;
};

// Row r of a tile load without 32-bit halves: rowBytes source bytes per row, the
// row at start + r x stride in TMEM, odd rows with their word halves exchanged.
Expectation rowsAt(uint32_t start, uint32_t stride, uint32_t rowBytes, uint32_t rows, uint32_t sourceRowBytes) {
    return [=](uint32_t b) -> int64_t {
        for (uint32_t r = 0; r < rows; ++r) {
            const uint32_t swap = (r & 1) ? 4 : 0;
            const uint32_t k = ((b ^ swap) - start - r * stride) & 0xFFF;
            if (k < rowBytes) {
                return int64_t(r) * sourceRowBytes + k;
            }
        }
        return -1;
    };
}

// A palette of n entries at TMEM byte start: entry e fills its word four times.
Expectation paletteAt(uint32_t start, uint32_t entries) {
    return [=](uint32_t b) -> int64_t {
        if (b < start || b >= start + entries * 8) {
            return -1;
        }
        const uint32_t e = (b - start) / 8;
        return 2 * e + (b & 1);
    };
}

Expectation both(Expectation a, Expectation b) {
    return [=](uint32_t byte) {
        const int64_t first = a(byte);
        return first >= 0 ? first : b(byte);
    };
}

Command tile(uint32_t number, uint32_t fmt, uint32_t siz, uint32_t line, uint32_t tmem) {
    rdp::TileFields fields;
    fields.tile = number;
    fields.fmt = fmt;
    fields.siz = siz;
    fields.line = line;
    fields.tmem = tmem;
    return rdp::setTile(fields);
}

const std::vector<GoldenRow>& goldenRows() {
    static const std::vector<GoldenRow> rows = {
        // 32 x 32 texels of 16 bits: 64 bytes a row; row 1 starts at byte 64 with
        // its halves exchanged, so byte 64 holds byte 4 of row 1.
        {"RGBA16 32x32, line 8",
         {rdp::setTextureImage(0, 2, 32, ImageAddress), tile(7, 0, 2, 8, 0), rdp::loadTile(7, 0, 0, 31 * 4, 31 * 4)},
         rowsAt(0, 64, 64, 32, 64)},
        // Red and green of each texel below 2048, blue and alpha at the same
        // place above.
        {"RGBA32 8x2 split halves",
         {rdp::setTextureImage(0, 3, 8, ImageAddress), tile(7, 0, 3, 2, 0), rdp::loadTile(7, 0, 0, 7 * 4, 1 * 4)},
         [](uint32_t b) -> int64_t {
             const uint32_t half = b & 2048;
             const uint32_t low = b & 2047;
             if (low >= 32) {
                 return -1;
             }
             const uint32_t r = low / 16;
             const uint32_t at = (low ^ ((r & 1) ? 4 : 0)) - r * 16;  // byte in the row's low half
             const uint32_t texel = at / 2;
             return int64_t(r) * 32 + texel * 4 + (half ? 2 : 0) + (at & 1);
         }},
        {"CI4 16x4 with a 16-entry palette at 256",
         {rdp::setTextureImage(2, 0, 16, ImageAddress), tile(7, 2, 0, 1, 0), rdp::loadTile(7, 0, 0, 15 * 4, 3 * 4),
          rdp::setTextureImage(0, 2, 16, ImageAddress + 0x1000), tile(6, 0, 0, 0, 256),
          rdp::loadTLUT(6, 0, 0, 15 * 4, 0)},
         both(rowsAt(0, 8, 8, 4, 8), [](uint32_t b) {
             const int64_t entry = paletteAt(2048, 16)(b);
             return entry < 0 ? entry : entry + 0x1000;
         })},
        {"CI8 8x4 with a 256-entry palette at 256",
         {rdp::setTextureImage(2, 1, 8, ImageAddress), tile(7, 2, 1, 1, 0), rdp::loadTile(7, 0, 0, 7 * 4, 3 * 4),
          rdp::setTextureImage(0, 2, 256, ImageAddress + 0x1000), tile(6, 0, 0, 0, 256),
          rdp::loadTLUT(6, 0, 0, 255 * 4, 0)},
         both(rowsAt(0, 8, 8, 4, 8), [](uint32_t b) {
             const int64_t entry = paletteAt(2048, 256)(b);
             return entry < 0 ? entry : entry + 0x1000;
         })},
        // 16 x 4 texels of 8 bits at TMEM word 16 with a line of 3 words (one
        // spare word between rows).
        {"IA8 16x4, line 3",
         {rdp::setTextureImage(3, 1, 16, ImageAddress), tile(7, 3, 1, 3, 16), rdp::loadTile(7, 0, 0, 15 * 4, 3 * 4)},
         rowsAt(128, 24, 16, 4, 16)},
        // A tile inside a wider image starts at its own column and row.
        {"IA16 4x3 from column 2, row 1 of a 16-wide image",
         {rdp::setTextureImage(3, 2, 16, ImageAddress), tile(7, 3, 2, 1, 0), rdp::loadTile(7, 2 * 4, 1 * 4, 5 * 4, 3 * 4)},
         [](uint32_t b) {
             const int64_t k = rowsAt(0, 8, 8, 3, 32)(b);
             return k < 0 ? k : k + 32 + 4;
         }},
        {"I4 32x2",
         {rdp::setTextureImage(4, 0, 32, ImageAddress), tile(7, 4, 0, 2, 0), rdp::loadTile(7, 0, 0, 31 * 4, 1 * 4)},
         rowsAt(0, 16, 16, 2, 16)},
        {"I8 8x8",
         {rdp::setTextureImage(4, 1, 8, ImageAddress), tile(7, 4, 1, 1, 0), rdp::loadTile(7, 0, 0, 7 * 4, 7 * 4)},
         rowsAt(0, 8, 8, 8, 8)},
        // Load block: dxt counts to the end of each TMEM line, where the halves of
        // the following words exchange.
        {"load block, dxt 0",
         {rdp::setTextureImage(0, 2, 16, ImageAddress), tile(7, 0, 2, 0, 0), rdp::loadBlock(7, 0, 0, 255, 0)},
         [](uint32_t b) -> int64_t { return b < 512 ? int64_t(b) : -1; }},
        {"load block, dxt 256 (eight words a line)",
         {rdp::setTextureImage(0, 2, 16, ImageAddress), tile(7, 0, 2, 0, 0), rdp::loadBlock(7, 0, 0, 255, 256)},
         [](uint32_t b) -> int64_t {
             if (b >= 512) return -1;
             const uint32_t word = b / 8;
             return b ^ (((word / 8) & 1) ? 4 : 0);
         }},
        {"load block, dxt 2048 (one word a line)",
         {rdp::setTextureImage(0, 2, 16, ImageAddress), tile(7, 0, 2, 0, 0), rdp::loadBlock(7, 0, 0, 255, 2048)},
         [](uint32_t b) -> int64_t {
             if (b >= 512) return -1;
             return b ^ (((b / 8) & 1) ? 4 : 0);
         }},
        // Two words from the last word: the second lands at word 0.
        {"wrap at the last word",
         {rdp::setTextureImage(0, 2, 8, ImageAddress), tile(7, 0, 2, 2, 511), rdp::loadTile(7, 0, 0, 7 * 4, 0)},
         [](uint32_t b) -> int64_t {
             if (b >= 4088) return b - 4088;
             return b < 8 ? int64_t(b) + 8 : -1;
         }},
        {"wrap at the last word of each half (RGBA32)",
         {rdp::setTextureImage(0, 3, 6, ImageAddress), tile(7, 0, 3, 1, 255), rdp::loadTile(7, 0, 0, 5 * 4, 0)},
         [](uint32_t b) -> int64_t {
             const uint32_t half = b & 2048;
             const uint32_t low = b & 2047;
             int64_t at = -1;  // byte in the row's low half: three words of two texels
             if (low >= 2040) at = low - 2040;
             if (low < 4) at = low + 8;
             if (at < 0) return -1;
             return (at / 2) * 4 + (half ? 2 : 0) + (at & 1);
         }},
        {"load tile with lrt below ult copies nothing",
         {rdp::setTextureImage(0, 2, 8, ImageAddress), tile(7, 0, 2, 2, 0), rdp::loadTile(7, 0, 8, 7 * 4, 4)},
         [](uint32_t) -> int64_t { return -1; }},
        {"load TLUT with lrs below uls copies nothing",
         {rdp::setTextureImage(0, 2, 16, ImageAddress), tile(7, 0, 0, 0, 256), rdp::loadTLUT(7, 8, 0, 4, 0)},
         [](uint32_t) -> int64_t { return -1; }},
    };
    return rows;
}

class TmemLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        harness = RendererHarness::withF3DEX2(memory);
        memory.pattern(ImageAddress, 0x3000, 31);
    }

    void run(const std::vector<Command>& commands) {
        DisplayListBuilder list(memory, 0x1000);
        for (const Command& c : commands) list << c;
        list << f3dex2::end();
        harness->runDisplayList(0x1000);
    }

    // The console byte at an offset from the image.
    uint8_t source(uint64_t offset) {
        return memory.base()[(ImageAddress + offset) ^ 3];
    }

    TestRdram memory{1u << 20};
    std::unique_ptr<RendererHarness> harness;
};

TEST_F(TmemLoadTest, ReplayedLoadsBuildTheConsolesTmem) {
    for (const GoldenRow& row : goldenRows()) {
        SCOPED_TRACE(row.name);
        harness = RendererHarness::withF3DEX2(memory);
        run(row.commands);
        Vesmer::RDP& rdp = harness->rdp();
        // Recording leaves TMEM alone.
        EXPECT_EQ(std::vector<uint8_t>(rdp.tmem, rdp.tmem + 4096), std::vector<uint8_t>(4096, 0));
        const std::vector<uint8_t> before(memory.base(), memory.base() + memory.size());
        const Vesmer::RDPImage image = rdp.textureImage;
        Vesmer::TileDescriptor tiles[8];
        std::copy(std::begin(rdp.tiles), std::end(rdp.tiles), tiles);

        std::memset(rdp.tmem, Sentinel, sizeof(rdp.tmem));
        for (const Vesmer::LoadOperation& operation : harness->workload().loadOperations) {
            rdp.replayLoad(operation);
        }
        uint32_t mismatches = 0;
        for (uint32_t b = 0; b < 4096 && mismatches < 8; ++b) {
            const int64_t from = row.expected(b);
            const uint8_t want = from < 0 ? Sentinel : source(static_cast<uint64_t>(from));
            if (rdp.tmem[b] != want) {
                ADD_FAILURE() << "TMEM byte " << b << " is " << int(rdp.tmem[b]) << ", expected " << int(want)
                              << " (source " << from << ")";
                ++mismatches;
            }
        }
        // The state beside TMEM and the console memory are untouched.
        EXPECT_EQ(rdp.textureImage, image);
        EXPECT_TRUE(std::equal(std::begin(tiles), std::end(tiles), std::begin(rdp.tiles)));
        EXPECT_TRUE(std::equal(before.begin(), before.end(), memory.base()));
    }
}

TEST_F(TmemLoadTest, LoadsRecordTheirTileAndImageInOrder) {
    run({rdp::setTextureImage(0, 2, 32, ImageAddress), tile(7, 0, 2, 8, 0), rdp::loadTile(7, 0, 4, 124, 124),
         rdp::loadBlock(6, 0, 0, 255, 256), rdp::loadTLUT(5, 0, 0, 60, 0),
         // Ignored: lrs below uls, and a block of 2048 texels or more.
         rdp::loadTile(7, 8, 0, 4, 4), rdp::loadBlock(7, 0, 0, 2048, 0)});
    const auto& operations = harness->workload().loadOperations;
    ASSERT_EQ(operations.size(), 3u);
    const struct {
        LoadOperationType type;
        uint8_t tile;
        uint16_t uls, ult, lrs, lrt;
    } expected[] = {
        {LoadOperationType::Tile, 7, 0, 4, 124, 124},
        {LoadOperationType::Block, 6, 0, 0, 255, 256},
        {LoadOperationType::TLUT, 5, 0, 0, 60, 0},
    };
    for (size_t i = 0; i < operations.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(operations[i].type, expected[i].type);
        EXPECT_EQ(operations[i].tileIndex, expected[i].tile);
        EXPECT_EQ(operations[i].uls, expected[i].uls);
        EXPECT_EQ(operations[i].ult, expected[i].ult);
        EXPECT_EQ(operations[i].lrs, expected[i].lrs);
        EXPECT_EQ(operations[i].lrt, expected[i].lrt);
        EXPECT_EQ(operations[i].tile.uls, expected[i].uls);
        EXPECT_EQ(operations[i].tile.lrt, expected[i].lrt);
        EXPECT_EQ(operations[i].textureImage.address, ImageAddress);
    }
    EXPECT_EQ(operations[0].tile.line, 8u);
}

TEST_F(TmemLoadTest, LoadsOutsideConsoleMemoryCopyNothing) {
    // The image lies at the end of console memory: its second row does not.
    run({rdp::setTextureImage(0, 2, 32, memory.size() - 64), tile(7, 0, 2, 8, 0), rdp::loadTile(7, 0, 0, 124, 4),
         rdp::loadBlock(7, 0, 0, 255, 0), rdp::setTextureImage(0, 2, 32, 0xFFFFF0), tile(6, 0, 0, 0, 256),
         rdp::loadTLUT(6, 0, 0, 60, 0)});
    Vesmer::RDP& rdp = harness->rdp();
    std::memset(rdp.tmem, Sentinel, sizeof(rdp.tmem));
    const uint64_t refusals = harness->state.rdram().refusalCount();
    for (const Vesmer::LoadOperation& operation : harness->workload().loadOperations) {
        rdp.replayLoad(operation);
    }
    EXPECT_EQ(harness->state.rdram().refusalCount(), refusals + 3);
    EXPECT_EQ(std::vector<uint8_t>(rdp.tmem, rdp.tmem + 4096), std::vector<uint8_t>(4096, Sentinel));
}

TEST_F(TmemLoadTest, SizeWarningsOnlyInDeveloperMode) {
    const std::vector<Command> commands = {
        rdp::setTextureImage(0, 2, 32, ImageAddress),
        tile(7, 0, 1, 8, 0),
        rdp::loadTile(7, 0, 0, 124, 124),  // 16-bit image, 8-bit tile
        rdp::loadBlock(7, 0, 0, 255, 0),
        rdp::setTextureImage(0, 1, 32, ImageAddress),
        rdp::loadTLUT(7, 0, 0, 60, 0),  // 8-bit image and an 8-bit tile
        tile(7, 0, 2, 8, 0),
        rdp::setTextureImage(0, 2, 32, ImageAddress),
        rdp::loadTile(7, 0, 0, 124, 124),  // sizes agree
    };
    run(commands);
    EXPECT_TRUE(harness->workload().warnings.empty());

    harness = RendererHarness::withF3DEX2(memory);
    harness->userConfig.developerMode = true;
    run(commands);
    std::vector<std::string> texts;
    for (const Vesmer::DrawWarning& warning : harness->workload().warnings) {
        EXPECT_EQ(warning.type, Vesmer::DrawWarning::LoadOperation);
        texts.push_back(std::to_string(warning.indices[0]) + ": " + warning.text);
    }
    EXPECT_EQ(texts,
              (std::vector<std::string>{
                  "0: Load Operation #0: RDP::loadTile called with texture image siz 2 and tile descriptor #7 with "
                  "siz 1. Pixel size mismatch might not work correctly.",
                  "1: Load Operation #1: RDP::loadBlock called with texture image siz 2 and tile descriptor #7 with "
                  "siz 1. Pixel size mismatch might not work correctly.",
                  "2: Load Operation #2: RDP::loadTLUT called with incorrect texture image siz 1. Loading TLUTs that "
                  "don't use 16-bit formats might not work correctly.",
                  "2: Load Operation #2: RDP::loadTLUT called with incorrect tile descriptor #7 with siz 1. Loading "
                  "TLUTs that don't use 4-bit formats as their tile size might not work correctly."}));
    EXPECT_EQ(harness->workload().loadOperations.size(), 4u);
}

TEST_F(TmemLoadTest, ALoadOfTheDrawnImageClosesThePairFirst) {
    Vesmer::RDP& rdp = harness->rdp();
    Vesmer::Workload& workload = harness->workload();
    // A 320-wide 16-bit colour image at 0x100000 with rows 10-19 drawn.
    run({rdp::setColorImage(0, 2, 320, 0x100000), rdp::setScissor(0, 0, 0, 4 * 320, 4 * 240),
         rdp::setFillColor(0), rdp::fillRect(0, 4 * 10, 4 * 100, 4 * 19)});
    ASSERT_EQ(workload.framebufferPairCount, 1u);
    ASSERT_EQ(workload.closedFramebufferPairCount, 0u);
    // A load from row 5 does not reach the drawn rows.
    run({rdp::setTextureImage(0, 2, 320, 0x100000 + 5 * 640), tile(7, 0, 2, 8, 0),
         rdp::loadTile(7, 0, 0, 124, 4 * 4)});
    EXPECT_EQ(workload.closedFramebufferPairCount, 0u);
    // One from row 12 does: the pair closes before the load is recorded.
    run({rdp::setTextureImage(0, 2, 320, 0x100000 + 12 * 640), rdp::loadTile(7, 0, 0, 124, 4)});
    EXPECT_EQ(workload.closedFramebufferPairCount, 1u);
    EXPECT_EQ(workload.framebufferPairs[0].flushReason, 1u);
    EXPECT_EQ(workload.loadOperations.size(), 2u);
    EXPECT_TRUE(rdp.colorImageChanged);
    EXPECT_EQ(workload.framebufferPairs[0].drawCount, 1u);
}

} // namespace

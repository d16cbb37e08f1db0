// The draws of the RDP's own commands and the tiles a draw carries: which texels
// the combiner reads, the tile records, rectangles placed on screen with their
// texture coordinates, and raw triangles decoded from edge coefficients.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/workload.h"
#include "display_list/rdp.h"
#include "display_list/renderer_state.h"
#include "support/display_list_kit.h"

namespace rdp_draws_test {

using namespace fh_test;
using namespace fh_test::gbi;
using Vesmer::DrawCall;
using Vesmer::DrawCallTile;

// The combiner's fields by cycle: colour a, b, c, d, alpha a, b, c, d. Packed
// as the set-combine command packs them, the first word in the low half.
struct CombineFields {
    uint32_t first[8] = {};
    uint32_t second[8] = {};
};

// Colour a and b take 4 bits, colour c takes 5, and colour d and the alpha inputs take 3. The two
// cycles are interleaved across both words: with(1, 0, 1) puts a 1 at bit 5 of the first word, so
// the packed value is 0x20.
uint64_t packCombine(const CombineFields& f) {
    const uint32_t* a = f.first;
    const uint32_t* b = f.second;
    const uint32_t w0 = field(a[0], 20, 4) | field(a[2], 15, 5) | field(a[4], 12, 3) | field(a[6], 9, 3) |
                        field(b[0], 5, 4) | field(b[2], 0, 5);
    const uint32_t w1 = field(a[1], 28, 4) | field(b[1], 24, 4) | field(b[4], 21, 3) | field(b[6], 18, 3) |
                        field(a[3], 15, 3) | field(a[5], 12, 3) | field(a[7], 9, 3) | field(b[3], 6, 3) |
                        field(b[5], 3, 3) | field(b[7], 0, 3);
    return uint64_t(w0) | (uint64_t(w1) << 32);
}

// Sets one input and leaves the other fifteen at 0. As 0 reads no texel in any field, whatever
// texel a test sees in use comes from that single input.
CombineFields with(int cycle, int index, uint32_t value) {
    CombineFields f;
    (cycle == 0 ? f.first : f.second)[index] = value;
    return f;
}

// The cycle type is a two-bit number at bits 20 and 21 of the other mode's high word, so these
// four exclude each other and must not be combined. OneCycle is 0, and adding it to another flag
// changes nothing.
constexpr uint32_t OneCycle = 0;
constexpr uint32_t TwoCycle = 1u << 20;
constexpr uint32_t Copy = 2u << 20;
constexpr uint32_t Fill = 3u << 20;
constexpr uint32_t TextureLOD = 1u << 16;
constexpr uint32_t Perspective = 1u << 19;

// An input of 1 is TEXEL0 and 2 is TEXEL1; in colour c, 8 and 9 are their alphas. One-cycle mode
// looks at the second cycle's fields alone and treats both names as texel 0 unless `separate` is
// set. In two-cycle mode the first cycle reads the texels as named and the second reads them
// swapped.
TEST(CombinerUsesTexel, FollowsTheCycleTypeAndTheSwapOfTheSecondCycle) {
    struct Row {
        const char* name;
        CombineFields fields;
        uint32_t otherModeH;
        // Passed as the last argument of combinerUsesTexel. In one-cycle mode it makes TEXEL1
        // stand for texel 1 instead of falling back to texel 0.
        bool separate;
        bool texel0;
        bool texel1;
    };
    const Row rows[] = {
        {"nothing textured", {}, OneCycle, false, false, false},
        {"one cycle, second cycle TEXEL1 only: texel 0", with(1, 0, 2), OneCycle, false, true, false},
        {"one cycle, TEXEL0 alpha in colour c", with(1, 2, 8), OneCycle, false, true, false},
        {"one cycle ignores the first cycle", with(0, 0, 1), OneCycle, false, false, false},
        {"one cycle, separate texels: TEXEL1 is texel 1", with(1, 1, 2), OneCycle, true, false, true},
        {"one cycle, separate texels: TEXEL1 alpha in colour c", with(1, 2, 9), OneCycle, true, false, true},
        {"two cycles, first cycle TEXEL1 in alpha a", with(0, 4, 2), TwoCycle, false, false, true},
        {"two cycles, first cycle TEXEL0 in colour d", with(0, 3, 1), TwoCycle, false, true, false},
        {"two cycles, second cycle TEXEL1 only: texel 0", with(1, 1, 2), TwoCycle, false, true, false},
        {"two cycles, second cycle TEXEL0 in alpha d: texel 1", with(1, 7, 1), TwoCycle, false, false, true},
        {"two cycles, second cycle TEXEL1 alpha in colour c: texel 0", with(1, 2, 9), TwoCycle, false, true, false},
        {"two cycles, inputs beyond the texels never count", with(0, 0, 9), TwoCycle, false, false, false},
        {"one cycle, colour c of 7 is no texel's alpha", with(1, 2, 7), OneCycle, true, false, false},
        {"two cycles, colour c of 31 reads no texel", with(0, 2, 31), TwoCycle, false, false, false},
        {"copy reads texel 0 only", {}, Copy, false, true, false},
        {"fill reads none", with(1, 0, 1), Fill, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const uint64_t combine = packCombine(row.fields);
        // Both texels are queried for each row, so a row also fails when the function reports a
        // texel that is not read.
        EXPECT_EQ(Vesmer::combinerUsesTexel(combine, row.otherModeH, 0, row.separate), row.texel0);
        EXPECT_EQ(Vesmer::combinerUsesTexel(combine, row.otherModeH, 1, row.separate), row.texel1);
    }
}

TEST(TileShiftScale, HalvesUpToTenThenGrowsFromThirtyTwo) {
    // Shifts 0 to 10 give 1 / 2^shift and shifts 11 to 15 give 2^(16 - shift): 3 gives 0.125, 11
    // gives 32 and 15 gives 2. These are powers of two, which a float holds exactly, so comparing
    // with EXPECT_EQ is sound.
    const float expected[16] = {1.0f,         0.5f,         0.25f,        0.125f,      0.0625f,    0.03125f,
                                1.0f / 64,    1.0f / 128,   1.0f / 256,   1.0f / 512,  1.0f / 1024, 32.0f,
                                16.0f,        8.0f,         4.0f,         2.0f};
    for (uint8_t shift = 0; shift < 16; ++shift) {
        EXPECT_EQ(Vesmer::tileShiftScale(shift), expected[shift]) << int(shift);
    }
}

// Calls the RDP's methods directly instead of writing command lists, then inspects the workload.
// Recording fills the pending draw and its tile records; a flush moves the draw into a projection
// group of the current framebuffer pair.
class DrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        harness = RendererHarness::withF3DEX2(memory);
        // Draws start from a 320-wide 16-bit colour image, a depth image and a scissor over
        // 320x240 pixels, given in quarter pixels. The drawn areas checked later are cut to this
        // scissor unless a test sets its own.
        rdp().setColorImage(0, 2, 320, 0x100000);
        rdp().setDepthImage(0x200000);
        rdp().setScissor(0, 0, 0, 4 * 320, 4 * 240);
    }

    Vesmer::RDP& rdp() { return harness->rdp(); }
    Vesmer::RendererState& state() { return harness->state; }
    Vesmer::Workload& workload() { return harness->workload(); }
    DrawCall& pending() { return state().pendingDrawCall; }
    // `i` counts from the pending draw's first tile. drawTiles and rdpTiles share that index, so a
    // record added to one needs its partner in the other. Fetch the tile again after a draw:
    // tileIndex moves on when the draw gets records of its own.
    const DrawCallTile& drawTile(uint32_t i) { return workload().drawTiles[pending().tileIndex + i]; }
    const Vesmer::RDPTile& shaderTile(uint32_t i) { return workload().rdpTiles[pending().tileIndex + i]; }

    void setTile(uint8_t number, uint8_t fmt, uint8_t siz, uint16_t line, uint8_t cms, uint8_t cmt, uint8_t masks,
                 uint8_t maskt, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
        // RDP::setTile takes the t value before the s value for clamp and mask, while this helper
        // takes s first, like the test tables; hence the crossed arguments. TMEM address, palette
        // and shifts stay 0.
        rdp().setTile(number, fmt, siz, line, 0, 0, cmt, cms, maskt, masks, 0, 0);
        rdp().setTileSize(number, uls, ult, lrs, lrt);
    }

    // A draw of one triangle with texel 0 in use, on this tile.
    void drawTextured(uint8_t tile, uint8_t levels = 1, uint32_t otherModeH = OneCycle) {
        // TEXEL0 in the second cycle's colour a: the one input that makes a one-cycle draw read
        // texel 0.
        rdp().setCombine(packCombine(with(1, 0, 1)));
        rdp().setOtherMode(otherModeH, 0);
        pending().textureOn = 1;
        pending().textureTile = tile;
        pending().textureLevels = levels;
        // The texture fields above are written straight into the pending draw, which marks nothing
        // by itself. The mark has to be set by hand, before the triangle is recorded.
        state().markDrawAttributeChanged(Vesmer::DrawAttribute::Texture);
        harness->recordTriangles(1);
    }

    // The six texture coordinates of the last rectangle, as "s,t" strings.
    std::vector<std::string> lastRectTexcoords() {
        const auto& tc = workload().rectTexcoords;
        std::vector<std::string> out;
        // A rectangle is six vertices of two floats, so its coordinates are the last 12. At least
        // one rectangle must have been recorded, or the subtraction wraps around.
        for (size_t i = tc.size() - 12; i < tc.size(); i += 2) {
            char text[64];
            std::snprintf(text, sizeof(text), "%g,%g", tc[i], tc[i + 1]);
            out.push_back(text);
        }
        return out;
    }

    const DrawCall& lastDraw() {
        // The draw may still be pending, and only a flush puts it into its group. After that the
        // counts, not the container sizes, locate the newest group and draw; with no draw recorded
        // they would be 0 and the indexes would wrap. The result is a reference into the workload,
        // so copy it to keep it across further draws.
        state().flush();
        const Vesmer::FramebufferPair& pair = workload().framebufferPairs[workload().currentFramebufferPairIndex()];
        const Vesmer::ProjectionGroup& group = pair.projectionGroups[pair.projectionGroupCount - 1];
        return group.draws[group.drawCount - 1];
    }

    TestRdram memory{1u << 20};
    std::unique_ptr<RendererHarness> harness;
};

TEST_F(DrawTest, TileCountFollowsTheCombinerOrTheLevelsWithTextureLOD) {
    // One-cycle mode turns this TEXEL1 into texel 0, so one tile is enough.
    rdp().setCombine(packCombine(with(1, 0, 2)));
    rdp().setOtherMode(OneCycle, 0);
    harness->recordTriangles(1);
    EXPECT_EQ(pending().tileCount, 1u);

    // In two-cycle mode the first cycle really reads texel 1. The tiles run consecutively from the
    // draw's own tile, so the draw carries two of them although texel 0 is not read.
    rdp().setCombine(packCombine(with(0, 0, 2)));
    rdp().setOtherMode(TwoCycle, 0);
    harness->recordTriangles(1);
    EXPECT_EQ(pending().tileCount, 2u);

    rdp().setCombine(0);
    harness->recordTriangles(1);
    EXPECT_EQ(pending().tileCount, 0u);

    // Texture LOD: as many tiles as levels, from the draw's tile, wrapping after 7.
    for (uint8_t t = 0; t < 8; ++t) {
        // The line is t + 1, which makes it a tag: the records below show which of the eight tiles
        // they came from.
        setTile(t, 0, 2, uint16_t(t + 1), 0, 0, 0, 0, 0, 0, 0, 0);
    }
    drawTextured(6, 3, OneCycle | TextureLOD);
    ASSERT_EQ(pending().tileCount, 3u);
    EXPECT_EQ(drawTile(0).tile.line, 7u);
    EXPECT_EQ(drawTile(1).tile.line, 8u);
    EXPECT_EQ(drawTile(2).tile.line, 1u);
    EXPECT_EQ(workload().drawTiles.size(), workload().rdpTiles.size());
}

TEST_F(DrawTest, TileRecordsSizeTheirSamplingAndTMEMUse) {
    struct Row {
        const char* name;
        uint8_t fmt, siz;
        uint16_t line;
        uint8_t cms, cmt, masks, maskt;
        uint16_t uls, ult, lrs, lrt;
        uint16_t sampleWidth, sampleHeight;
        uint32_t rowTexels;
        uint8_t overflow;
    };
    const Row rows[] = {
        {"clamped 32x16", 0, 2, 8, 2, 2, 5, 4, 0, 0, 31 * 4, 15 * 4, 32, 16, 32, 0},
        {"clamped lrs below uls samples one texel", 0, 2, 8, 2, 0, 4, 0, 40, 0, 8, 0, 1, 1, 32, 0},
        {"wrapping with a mask samples the mask's period", 0, 2, 8, 0, 0, 4, 3, 0, 0, 255 * 4, 255 * 4, 16, 8, 32, 0},
        {"clamped range capped by its mask", 0, 2, 8, 2, 2, 3, 3, 0, 0, 63 * 4, 63 * 4, 8, 8, 32, 0},
        {"32-bit RGBA 64x32, line 16, overflows the half", 0, 3, 16, 2, 2, 0, 0, 0, 0, 63 * 4, 31 * 4, 64, 32, 64,
         1},
        {"16-bit 64x32, line 16, fills TMEM exactly", 0, 2, 16, 2, 2, 0, 0, 0, 0, 63 * 4, 31 * 4, 64, 32, 64, 0},
        {"4-bit rows hold 16 texels a word", 2, 0, 2, 2, 2, 0, 0, 0, 0, 31 * 4, 3 * 4, 32, 4, 32, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        setTile(0, row.fmt, row.siz, row.line, row.cms, row.cmt, row.masks, row.maskt, row.uls, row.ult, row.lrs,
                row.lrt);
        drawTextured(0);
        ASSERT_EQ(pending().tileCount, 1u);
        const DrawCallTile& tile = drawTile(0);
        EXPECT_EQ(tile.used, 1);
        EXPECT_EQ(tile.sampleWidth, row.sampleWidth);
        EXPECT_EQ(tile.sampleHeight, row.sampleHeight);
        EXPECT_EQ(tile.rowTexels, row.rowTexels);
        EXPECT_EQ(tile.tmemOverflow, row.overflow);
        // The sampled range starts inverted, so the first area merged into it sets both ends.
        // Triangles recorded through the harness leave it in that state.
        EXPECT_EQ(tile.minS, INT32_MAX);
        EXPECT_EQ(tile.maxS, INT32_MIN);
    }
    // A tile without a line is not in use.
    setTile(0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    drawTextured(0);
    EXPECT_EQ(drawTile(0).used, 0);
}

// Hardware samplers repeat, mirror or clamp over the whole texture. They can replace the tile's
// own addressing only when a clamped range is exactly one mask period long, or when there is no
// mask at all.
TEST_F(DrawTest, NativeSamplersOnlyWhereTheClampMatchesTheMask) {
    struct Row {
        const char* name;
        uint8_t cms, cmt, masks, maskt;
        uint16_t lrs, lrt;
        uint32_t expected;
    };
    // The number is 1 + 3 x S + T, with 0 for wrap, 1 for mirror and 2 for clamp: mirror with
    // clamp gives 1 + 3 + 2 = 6. Mirrored clamp counts as clamp, and so does an axis without a
    // mask. 0 means no native sampler fits: in the last row the clamp covers 16 texels while mask
    // 5 repeats every 32.
    const Row rows[] = {
        {"wrap, wrap", 0, 0, 5, 5, 31 * 4, 31 * 4, 1},
        {"wrap, mirror", 0, 1, 5, 5, 31 * 4, 31 * 4, 2},
        {"wrap, clamp of one period", 0, 2, 5, 5, 31 * 4, 31 * 4, 3},
        {"wrap, mirrored clamp", 0, 3, 5, 5, 31 * 4, 31 * 4, 3},
        {"mirror, wrap", 1, 0, 5, 5, 31 * 4, 31 * 4, 4},
        {"mirror, clamp", 1, 2, 5, 5, 31 * 4, 31 * 4, 6},
        {"clamp, mirror", 2, 1, 5, 5, 31 * 4, 31 * 4, 8},
        {"no masks clamp both axes", 0, 0, 0, 0, 31 * 4, 31 * 4, 9},
        {"a clamp range other than the period", 2, 0, 5, 5, 15 * 4, 31 * 4, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        setTile(0, 0, 2, 8, row.cms, row.cmt, row.masks, row.maskt, 0, 0, row.lrs, row.lrt);
        drawTextured(0);
        EXPECT_EQ(shaderTile(0).nativeSampler, row.expected);
    }
}

TEST_F(DrawTest, ShaderTilesCarryTheDescriptorInBytesAndFloats) {
    rdp().setTile(2, 2, 1, 4, 64, 9, 0, 1, 0, 5, 3, 11);
    rdp().setTileSize(2, 8, 12, 124, 60);
    // The hash goes into the DrawCallTile record; the shader's tile has the descriptor fields.
    rdp().setTileHash(2, 0xABCDEF);
    drawTextured(2);
    const Vesmer::RDPTile& tile = shaderTile(0);
    EXPECT_EQ(tile.fmt, 2);
    EXPECT_EQ(tile.siz, 1);
    EXPECT_EQ(tile.stride, 32);
    EXPECT_EQ(tile.address, 512);
    EXPECT_EQ(tile.palette, 9);
    EXPECT_EQ(tile.masks, 32);
    EXPECT_EQ(tile.maskt, 0);
    EXPECT_EQ(tile.shifts, 32.0f);
    EXPECT_EQ(tile.shiftt, 0.125f);
    EXPECT_EQ(tile.uls, 8.0f);
    EXPECT_EQ(tile.ult, 12.0f);
    EXPECT_EQ(tile.lrs, 124.0f);
    EXPECT_EQ(tile.lrt, 60.0f);
    EXPECT_EQ(tile.cms, 1);
    EXPECT_EQ(tile.cmt, 2);  // no mask: clamped
    EXPECT_EQ(drawTile(0).hash, 0xABCDEFu);

    // Texturing off: the tile is a single clamped texel.
    pending().textureOn = 0;
    // textureOn was changed directly in the pending draw, so the mark is needed for new tile
    // records to be made. In them lrs and lrt collapse onto uls and ult, and the clamp bit is
    // added to both modes: cms goes from 1 to 3.
    state().markDrawAttributeChanged(Vesmer::DrawAttribute::Texture);
    harness->recordTriangles(1);
    EXPECT_EQ(shaderTile(0).lrs, 8.0f);
    EXPECT_EQ(shaderTile(0).lrt, 12.0f);
    EXPECT_EQ(shaderTile(0).cms, 3);
    EXPECT_EQ(shaderTile(0).cmt, 2);
}

TEST_F(DrawTest, DrawsTakeTheLoadsIssuedBeforeThem) {
    memory.pattern(0x10000, 0x1000, 3);
    rdp().setTextureImage(0, 2, 32, 0x10000);
    setTile(7, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    // Two loads with no draw between them: both belong to the next draw, as loads 0 and 1.
    rdp().loadBlock(7, 0, 0, 255, 0);
    rdp().loadTile(7, 0, 0, 124, 4);
    setTile(0, 0, 2, 8, 0, 0, 0, 0, 0, 0, 124, 4);
    drawTextured(0);
    EXPECT_EQ(pending().loadIndex, 0u);
    EXPECT_EQ(pending().loadCount, 2u);
    // Copied rather than kept as a reference, because the load and the draw that follow change the
    // workload. lastDraw() also flushes, which closes this draw's range of loads.
    const DrawCall first = lastDraw();
    EXPECT_EQ(first.loadCount, 2u);
    rdp().loadTile(7, 0, 4, 124, 8);
    drawTextured(0);
    // Load numbering continues over the whole workload: the second draw begins at load 2 and takes
    // just the one issued since the first.
    EXPECT_EQ(pending().loadIndex, 2u);
    EXPECT_EQ(pending().loadCount, 1u);
}

TEST_F(DrawTest, RectanglesArePlacedStepAndSampleAsTheConsoleDraws) {
    rdp().setCombine(packCombine(with(1, 0, 1)));
    setTile(0, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    struct Row {
        const char* name;
        uint32_t otherModeH;
        // Rectangle corners are in quarter pixels, s and t have 5 fraction bits, and the steps
        // have 10, so 1024 is one texel a pixel.
        int32_t ulx, uly, lrx, lry;
        int16_t s, t, dsdx, dtdy;
        bool flip;
        const char* rect;
        int16_t rectDsdx;
        std::vector<std::string> texcoords;  // top-left, top-right, bottom-left, bottom-right, again
    };
    // Copy mode rounds lrx 1276 and lry 16 up to 1279 and 19, and its s step of 4096 covers four
    // pixels, leaving 1024 for each. In the last row s starts at 64 / 32 = 2 and advances 16
    // pixels x 0.5 to 10, while t starts at 32 / 32 = 1 and advances 8 pixels x 2 to 17.
    const Row rows[] = {
        {"copy mode widens lrx and steps one texel a pixel", Copy, 0, 0, 1276, 16, 0, 0, 4096, 1024, false,
         "0,0 1279,19", 1024, {"0,0", "320,0", "0,5", "320,5", "320,0", "0,5"}},
        {"one cycle at one texel a pixel", OneCycle, 0, 0, 64, 32, 0, 0, 1024, 1024, false, "0,0 64,32", 1024,
         {"0,0", "16,0", "0,8", "16,8", "16,0", "0,8"}},
        {"flipped: s runs down, t across", OneCycle, 0, 0, 64, 32, 0, 0, 1024, 1024, true, "0,0 64,32", 1024,
         {"0,0", "0,16", "8,0", "8,16", "0,16", "8,0"}},
        {"a half-pixel top starts t one step later", OneCycle, 0, 10, 64, 42, 0, 0, 1024, 1024, false,
         "0,10 64,42", 1024, {"0,1", "16,1", "0,9", "16,9", "16,1", "0,9"}},
        {"s and t start offsets in 10.5", OneCycle, 0, 0, 64, 32, 64, 32, 512, 2048, false, "0,0 64,32", 512,
         {"2,1", "10,1", "2,17", "10,17", "10,1", "2,17"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        rdp().setOtherMode(row.otherModeH, 0);
        rdp().textureRectangle(row.ulx, row.uly, row.lrx, row.lry, 0, row.s, row.t, row.dsdx, row.dtdy, row.flip);
        EXPECT_EQ(lastRectTexcoords(), row.texcoords);
        const DrawCall& draw = lastDraw();
        EXPECT_EQ(describeRect(draw.rect), row.rect);
        EXPECT_EQ(draw.rectDsdx, row.rectDsdx);
        EXPECT_EQ(draw.triangleCount, 2u);
        EXPECT_EQ(draw.textureOn, 1);
    }
    // Every rectangle is a draw of its own, in rectangle groups.
    const Vesmer::FramebufferPair& pair = workload().framebufferPairs[workload().currentFramebufferPairIndex()];
    // Five rows gave five draws: rectangles are not merged even when their state matches. Each
    // adds six vertices of four floats to both the positions and the colours.
    EXPECT_EQ(pair.drawCount, 5u);
    EXPECT_EQ(pair.projectionGroups[0].type, Vesmer::ProjectionGroup::Rectangle);
    EXPECT_EQ(workload().rectPositions.size(), 5u * 6 * 4);
    EXPECT_EQ(workload().rectColors.size(), 5u * 6 * 4);
}

TEST_F(DrawTest, FillRectanglesRoundAndInvertedOnesDrawNothing) {
    rdp().setOtherMode(Fill, 0);
    // Fill mode works on whole pixels: the upper left is rounded down and the lower right gets its
    // two fraction bits set, so 5 becomes 4 and 8 becomes 11.
    rdp().fillRectangle(5, 0, 8, 8);
    EXPECT_EQ(describeRect(lastDraw().rect), "4,0 11,11");
    const uint32_t before = workload().framebufferPairs[workload().currentFramebufferPairIndex()].drawCount;
    rdp().fillRectangle(8, 0, 4, 4);
    rdp().fillRectangle(0, 8, 4, 4);
    // Leaves fill mode for the zero-wide cases. There an lrx of 4 would be widened to 7 and the
    // rectangle would no longer be empty; in one-cycle mode the corners stay as given.
    rdp().setOtherMode(OneCycle, 0);
    rdp().fillRectangle(4, 4, 4, 8);  // placed empty: zero wide
    rdp().textureRectangle(4, 4, 4, 8, 0, 0, 0, 1024, 1024, false);
    state().flush();
    EXPECT_EQ(workload().framebufferPairs[workload().currentFramebufferPairIndex()].drawCount, before);
    // One rectangle of 6 vertices x 4 floats. The rejected ones must add no vertices either, or
    // the arrays would no longer match the draws.
    EXPECT_EQ(workload().rectPositions.size(), 24u);
}

// A narrow, tall bar touching a side of the image gets that side as the origin of both its edges,
// so it moves as one piece and keeps its width.
TEST_F(DrawTest, EdgeBarsStayWithTheEdgeTheyTouch) {
    rdp().setOtherMode(Fill, 0);
    struct Row {
        const char* name;
        int32_t ulx, lrx, lry;
        uint16_t origin;
    };
    // An lrx of 8 is widened to 11, which makes 3 pixels. Origin 0 is the left edge, 1024 the
    // right one, and 0x800 is the value the scissor also shows when it has no origin. The cases
    // put the height limit between 90 and 120 pixels and the width limit between 3 and 7.
    const Row rows[] = {
        {"3 pixels at the left edge, 120 tall", 0, 8, 4 * 120, 0},
        {"3 pixels at the right edge of 320", 4 * 317, 4 * 320 - 4, 4 * 120, 1024},
        {"in the middle", 4 * 100, 4 * 102, 4 * 120, 0x800},
        {"too short", 0, 8, 4 * 90, 0x800},
        {"too wide", 0, 4 * 6, 4 * 120, 0x800},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        rdp().fillRectangle(row.ulx, 0, row.lrx, row.lry);
        const DrawCall& draw = lastDraw();
        EXPECT_EQ(draw.rectLeftOrigin, row.origin);
        EXPECT_EQ(draw.rectRightOrigin, row.origin);
    }
}

TEST_F(DrawTest, RectanglesGrowTheDrawnAreasAndTheSampledRangeInsideTheScissor) {
    rdp().setCombine(packCombine(with(1, 0, 1)));
    rdp().setOtherMode(OneCycle, 0x20);  // depth update
    setTile(0, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    // The scissor lets pixels 4-12 across through.
    rdp().setScissor(0, 16, 0, 48, 1000);
    // The rectangle is 16 pixels wide, but the scissor passes 16 to 48 in quarter pixels. At one
    // texel a pixel that leaves s from 4 to 12, while t keeps its full 0 to 8 because the
    // scissor's bottom lies far below the rectangle.
    rdp().textureRectangle(0, 0, 64, 32, 0, 0, 0, 1024, 1024, false);
    const DrawCallTile& tile = drawTile(0);
    EXPECT_EQ(tile.minS, 4);
    EXPECT_EQ(tile.maxS, 12);
    EXPECT_EQ(tile.minT, 0);
    EXPECT_EQ(tile.maxT, 8);
    const Vesmer::FramebufferPair& pair = workload().framebufferPairs[workload().currentFramebufferPairIndex()];
    EXPECT_EQ(describeRect(pair.drawColorArea), "16,0 48,32");
    EXPECT_EQ(describeRect(pair.drawDepthArea), "16,0 48,32");
    // The scissor area records the scissor itself, down to 1000, whereas the drawn areas above
    // stop at the rectangle's bottom of 32.
    EXPECT_EQ(describeRect(pair.scissorArea), "16,0 48,1000");

    // Flipped, the scissor's columns are the texture's rows (a changed tile
    // gives the draw records of its own).
    setTile(0, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    rdp().textureRectangle(0, 0, 64, 32, 0, 0, 0, 1024, 1024, true);
    EXPECT_EQ(drawTile(0).minT, 4);
    EXPECT_EQ(drawTile(0).maxT, 12);
    EXPECT_EQ(drawTile(0).minS, 0);
    EXPECT_EQ(drawTile(0).maxS, 8);
}

// A raw triangle command: edges with YH 0, YM 5, YL 10 pixels, the major edge
// from x 10 with slope 0.5 and XL 20; shade and texture blocks when asked.
std::vector<uint32_t> rawTriangle(uint8_t command, int32_t w = 1 << 16, uint8_t tile = 0, uint8_t levels = 0) {
    // Edge positions are 16.16 fixed point; this puts a whole number in the upper half.
    const auto s16 = [](int32_t whole) { return uint32_t(whole) << 16; };
    // Y values are in quarter pixels, so 40, 20 and 0 are YL 10, YM 5 and YH 0. After them come XL
    // 20 and its slope, XH 10 with a slope of 0.5 (1 << 15), and XM, which stays 0. The corners
    // are (10, 0), (10 + 0.5 x 10, 10) = (15, 10) and (20, 5).
    std::vector<uint32_t> words = {
        (uint32_t(command) << 24) | (uint32_t(levels) << 19) | (uint32_t(tile) << 16) | 40,
        (20u << 16) | 0,
        s16(20), 0, s16(10), 1u << 15, 0, 0,
    };
    // Optional blocks follow the edges in a fixed order, shade before texture, with 16 words each.
    // No depth block is built, so `command` must not have bit 0 set: its length would then count
    // four words that are not there.
    if (command & 4) {
        // R 255, G 0 rising 10 an edge step, B 0 rising 2 a pixel, A 255.
        std::vector<uint32_t> shade(16, 0);
        shade[0] = (255u << 16) | 0;  // R, G integers
        shade[1] = (0u << 16) | 255;  // B, A
        shade[3] = (2u << 16);        // DbDx
        shade[8] = 10;                // DgDe (low half)
        words.insert(words.end(), shade.begin(), shade.end());
    }
    if (command & 2) {
        // S 32 rising 16 an edge step, T 0 rising 16 a pixel, W as given.
        std::vector<uint32_t> texture(16, 0);
        texture[0] = (32u << 16);
        texture[1] = uint32_t(w) & 0xFFFF0000u;
        // A coefficient's integer and fraction halves sit in different words: W's upper 16 bits go
        // into word 1 and its lower 16 bits into word 5, both in the high half.
        texture[5] = (uint32_t(w) & 0xFFFF) << 16;
        texture[2] = 16;        // DtDx
        texture[8] = 16u << 16;  // DsDe
        words.insert(words.end(), texture.begin(), texture.end());
    }
    return words;
}

// Reuses DrawTest's setup and accessors, but feeds the RDP from memory, so the edge, shade and
// texture words go through the raw command decoder.
class RawTriangleTest : public DrawTest {
protected:
    void runRaw(const std::vector<std::vector<uint32_t>>& commands) {
        RawRdpBuilder list(memory, 0x2000);
        for (const auto& command : commands) list.words(command);
        harness->runRawCommands(0x2000, list.next());
    }

    // `first` is a vertex number, not a float index: positions and colours take four floats a
    // vertex and texture coordinates two. Raw triangles are stored in the same arrays as
    // rectangles. Colours are scaled by 255 so the expected text has the coefficients' own units.
    std::vector<std::string> vertices(size_t first) {
        const Vesmer::Workload& w = workload();
        std::vector<std::string> out;
        for (size_t v = first; v < first + 3; ++v) {
            char text[160];
            std::snprintf(text, sizeof(text), "pos %g %g %g %g tc %g %g col %g %g %g %g", w.rectPositions[4 * v],
                          w.rectPositions[4 * v + 1], w.rectPositions[4 * v + 2], w.rectPositions[4 * v + 3],
                          w.rectTexcoords[2 * v], w.rectTexcoords[2 * v + 1], w.rectColors[4 * v] * 255,
                          w.rectColors[4 * v + 1] * 255, w.rectColors[4 * v + 2] * 255,
                          w.rectColors[4 * v + 3] * 255);
            out.push_back(text);
        }
        return out;
    }
};

TEST_F(RawTriangleTest, EdgeCoefficientsBecomeScreenVertices) {
    struct Row {
        const char* name;
        uint8_t command;
        uint32_t otherModeH;
        int32_t w;
        std::vector<std::string> expected;
    };
    // The third vertex shows both slopes. At Y 5 the major edge is at x 12.5, so x 20 lies 7.5
    // pixels to its right: G is 5 x 10 = 50 and B is 7.5 x 2 = 15. Likewise S is 32 + 5 x 16 = 112
    // and T is 7.5 x 16 = 120. Without perspective both are divided by 16, giving 7 and 7.5, and w
    // is 1 whatever W says; with it they are scaled up by 512 and w follows W.
    const Row rows[] = {
        {"flat: colours 0, w 1, coordinates 0", 0x08, 0, 1 << 16,
         {"pos 10 0 0 1 tc 0 0 col 0 0 0 0", "pos 15 10 0 1 tc 0 0 col 0 0 0 0", "pos 20 5 0 1 tc 0 0 col 0 0 0 0"}},
        {"shaded", 0x0C, 0, 1 << 16,
         {"pos 10 0 0 1 tc 0 0 col 255 0 0 255", "pos 15 10 0 1 tc 0 0 col 255 100 0 255",
          "pos 20 5 0 1 tc 0 0 col 255 50 15 255"}},
        {"textured without perspective", 0x0A, 0, 2 << 16,
         {"pos 10 0 0 1 tc 2 0 col 0 0 0 0", "pos 15 10 0 1 tc 12 0 col 0 0 0 0",
          "pos 20 5 0 1 tc 7 7.5 col 0 0 0 0"}},
        {"textured with perspective", 0x0A, Perspective, 2 << 16,
         {"pos 10 0 0 3.2768e+07 tc 16384 0 col 0 0 0 0", "pos 15 10 0 3.2768e+07 tc 98304 0 col 0 0 0 0",
          "pos 20 5 0 3.2768e+07 tc 57344 61440 col 0 0 0 0"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        rdp().setOtherMode(row.otherModeH, 0);
        // Taken before the run, because the vertices are appended behind those of the earlier
        // rows.
        const size_t first = workload().rectPositions.size() / 4;
        runRaw({rawTriangle(row.command, row.w, 3, 1)});
        EXPECT_EQ(vertices(first), row.expected);
        EXPECT_EQ(pending().textureTile, 3);
        // The command's level field holds the number of levels minus one, so 1 becomes 2.
        EXPECT_EQ(pending().textureLevels, 2);
    }
}

TEST_F(RawTriangleTest, TrianglesInARowShareADrawAndGrowTheArea) {
    // Unlike rectangles, consecutive triangles under unchanged state join one draw, here with a
    // count of 2 in a triangle group.
    runRaw({rawTriangle(0x0C), rawTriangle(0x0C)});
    const DrawCall& draw = lastDraw();
    EXPECT_EQ(draw.triangleCount, 2u);
    const Vesmer::FramebufferPair& pair = workload().framebufferPairs[workload().currentFramebufferPairIndex()];
    EXPECT_EQ(pair.drawCount, 1u);
    EXPECT_EQ(pair.projectionGroups[0].type, Vesmer::ProjectionGroup::Triangle);
    // The corners span x 10 to 20 and y 0 to 10 pixels, in quarter pixels 40 to 80 and 0 to 40.
    EXPECT_EQ(describeRect(pair.drawColorArea), "40,0 80,40");
}

TEST_F(RawTriangleTest, AZeroWGrowsNoArea) {
    rdp().setOtherMode(Perspective, 0);
    // With perspective on, a W of 0 gives the vertices no usable screen position. The triangle is
    // still recorded and the scissor area still grows, but the drawn colour area must stay null.
    runRaw({rawTriangle(0x0A, 0)});
    const DrawCall& draw = lastDraw();
    EXPECT_EQ(draw.triangleCount, 1u);
    const Vesmer::FramebufferPair& pair = workload().framebufferPairs[workload().currentFramebufferPairIndex()];
    EXPECT_TRUE(pair.drawColorArea.isNull());
    EXPECT_FALSE(pair.scissorArea.isNull());
}

} // namespace

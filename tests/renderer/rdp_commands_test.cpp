// RDP commands decoded into the RDP state, in HLE display lists and in raw RDP
// lists alike, and the RDP's own stacks and image bookkeeping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display_list/rdp.h"
#include "support/display_list_kit.h"

namespace rdp_commands_test {

using namespace fh_test;
using namespace fh_test::gbi;

// One case of the table: `commands` run through a fresh harness, then the piece of RDP state that
// `part` selects is rendered as text by describeRdp and compared with `expected`. The same row
// serves the HLE and the raw layout, so its commands must mean the same in both.
struct Row {
    const char* name;
    std::vector<Command> before;  // run first, after which the image flags are cleared
    std::vector<Command> commands;
    const char* part;
    const char* expected;
    // Copied into the renderer state by prepare(). With it on, an address with bit 31 set keeps
    // its low 31 bits (0xFF123456 becomes 0x7F123456); without bit 31 it is still cut to 24 bits
    // (0x7F123456 becomes 0x00123456).
    bool extendedAddressing = false;
    // Right origin handed to setScissorParams before the commands run. With 1024 the right edge
    // counts from the colour image's right side: on a 320-wide image an lrx of 0 reads back as
    // 1280, which is 320 pixels in quarter pixels. That row therefore sets the colour image before
    // the scissor.
    uint16_t scissorRightOrigin = Vesmer::RectangleParams::NoOrigin;
};

const std::vector<Row>& rows() {
    // Built once, on the first call, and shared afterwards through the returned reference, so a
    // test must not expect a row to carry state from an earlier use.
    static const std::vector<Row> table = {
        {"set tile",
         {},
         {rdp::setTile({3, 2, 1, 8, 256, 5, 2, 4, 11, 1, 5, 3})},
         "tile3",
         "fmt 2 siz 1 line 8 tmem 256 pal 5 cms 1 cmt 2 masks 5 maskt 4 shifts 3 shiftt 11 rect 0,0 0,0"},
        {"set tile size keeps the other fields",
         {},
         {rdp::setTile({7, 4, 3, 511, 511, 15, 3, 15, 15, 3, 15, 15}), rdp::setTileSize(7, 4, 8, 4095, 252)},
         "tile7",
         "fmt 4 siz 3 line 511 tmem 511 pal 15 cms 3 cmt 3 masks 15 maskt 15 shifts 15 shiftt 15 rect 4,8 4095,252"},
        {"load tile stores its coordinates", {}, {rdp::loadTile(5, 0, 4, 60, 124)}, "tile5",
         "fmt 0 siz 0 line 0 tmem 0 pal 0 cms 0 cmt 0 masks 0 maskt 0 shifts 0 shiftt 0 rect 0,4 60,124"},
        {"load block keeps dxt as lrt", {}, {rdp::loadBlock(6, 0, 0, 2047, 256)}, "tile6",
         "fmt 0 siz 0 line 0 tmem 0 pal 0 cms 0 cmt 0 masks 0 maskt 0 shifts 0 shiftt 0 rect 0,0 2047,256"},
        {"load TLUT stores its coordinates", {}, {rdp::loadTLUT(7, 0, 0, 1020, 0)}, "tile7",
         "fmt 0 siz 0 line 0 tmem 0 pal 0 cms 0 cmt 0 masks 0 maskt 0 shifts 0 shiftt 0 rect 0,0 1020,0"},
        {"convert joins K2 from both words and never sign-extends", {},
         {rdp::setConvert(0x1FF, 0x155, 0x1AB, 0x0AA, 0x100, 0x0FF)}, "convert", "511 341 427 170 256 255"},
        {"key R ignores its width", {}, {rdp::setKeyR(255, 51, 0xFFF)}, "key", "1 0 0 0 / 0.2 0 0 0"},
        {"key GB ignores both widths and keeps R", {},
         {rdp::setKeyR(255, 51, 0), rdp::setKeyGB(128, 64, 0xABC, 32, 16, 0x123)}, "key",
         "1 0.502 0.1255 0 / 0.2 0.251 0.06275 0"},
        {"prim depth drops bit 15 of z", {}, {rdp::setPrimDepth(0xFFFF, 0x8000)}, "primdepth", "1 0.5 0 0"},
        {"prim depth of 0x7FFF", {}, {rdp::setPrimDepth(0x7FFF, 0)}, "primdepth", "1 0 0 0"},
        {"prim colour", {}, {rdp::setPrimColor(31, 128, 0x336699FF)}, "prim", "0.2 0.4 0.6 1"},
        {"prim LOD fraction and minimum level", {}, {rdp::setPrimColor(31, 128, 0x336699FF)}, "primlod",
         "0.5 0.9688 0 0"},
        {"env colour", {}, {rdp::setEnvColor(0xFF800000)}, "env", "1 0.502 0 0"},
        {"blend colour", {}, {rdp::setBlendColor(0x000000FF)}, "blend", "0 0 0 1"},
        {"fog colour", {}, {rdp::setFogColor(0x10203040)}, "fog", "0.06275 0.1255 0.1882 0.251"},
        {"fill colour stays raw", {}, {rdp::setFillColor(0xF801F801)}, "fill", "0xF801F801"},
        {"combine holds both words, the first low", {}, {rdp::setCombine(0x123456, 0x789ABCDE)}, "combine",
         "0x789ABCDEFC123456"},
        {"other mode keeps 24 bits of the first word", {}, {rdp::setOtherMode(0xABCDEF, 0x12345678)}, "othermode",
         "0xABCDEF 0x12345678"},
        {"scissor", {}, {rdp::setScissor(2, 4 * 10, 4 * 20, 4 * 300, 4 * 200)}, "scissor",
         "40,80 1200,800 mode 2 origins 2048 2048"},
        {"scissor right origin 1024 on a 320-wide image", {},
         {rdp::setColorImage(0, 2, 320, 0x100000), rdp::setScissor(0, 0, 0, 0, 4 * 240)}, "scissor",
         "0,0 1280,960 mode 0 origins 2048 1024", false, 1024},
        {"colour image: fields and a first change", {}, {rdp::setColorImage(0, 2, 320, 0x00123456)}, "color",
         "0x00123456 fmt 0 siz 2 width 320 changed"},
        {"colour image set again unchanged", {rdp::setColorImage(0, 2, 320, 0x00123456)},
         {rdp::setColorImage(0, 2, 320, 0x00123456)}, "color", "0x00123456 fmt 0 siz 2 width 320"},
        {"colour image with another width", {rdp::setColorImage(0, 2, 320, 0x00123456)},
         {rdp::setColorImage(0, 2, 640, 0x00123456)}, "color", "0x00123456 fmt 0 siz 2 width 640 changed"},
        {"depth image set again unchanged", {rdp::setDepthImage(0x200000)}, {rdp::setDepthImage(0x200000)}, "depth",
         "0x00200000"},
        {"depth image moved", {rdp::setDepthImage(0x200000)}, {rdp::setDepthImage(0x280000)}, "depth",
         "0x00280000 changed"},
        {"addresses keep 24 bits", {}, {rdp::setTextureImage(3, 1, 64, 0xFF123456)}, "texture",
         "0x00123456 fmt 3 siz 1 width 64"},
        {"extended addressing keeps 31 bits with bit 31", {}, {rdp::setTextureImage(2, 2, 32, 0xFF123456)},
         "texture", "0x7F123456 fmt 2 siz 2 width 32", true},
        {"extended addressing without bit 31 keeps 24", {}, {rdp::setTextureImage(2, 2, 32, 0x7F123456)}, "texture",
         "0x00123456 fmt 2 siz 2 width 32", true},
    };
    return table;
}

// Runs commands against a harness in either layout. The harness keeps its RDP state between runs,
// which lets a row issue its `before` list and its `commands` list separately; prepare() is what
// drops that state.
class RDPCommandTest : public ::testing::Test {
protected:
    void SetUp() override { harness = RendererHarness::withF3DEX2(memory); }

    // Replaces the harness first and configures the new one afterwards; in the other order the
    // addressing mode and scissor parameters would go to the object being thrown away. They must
    // also be in place before a list runs, because the commands are decoded under them.
    void prepare(const Row& row) {
        harness = RendererHarness::withF3DEX2(memory);
        harness->state.extendedAddressing = row.extendedAddressing;
        Vesmer::RectangleParams params;
        params.rightOrigin = row.scissorRightOrigin;
        harness->rdp().setScissorParams(params);
    }

    // Writes the list at 0x1000 and runs it as an F3DEX2 display list. Successive calls reuse the
    // same address, which works because a list has finished running before the next one is
    // written.
    void runHle(const std::vector<Command>& commands) {
        DisplayListBuilder list(memory, 0x1000);
        for (const Command& c : commands) list << c;
        // The display list is given to the harness by its start address alone, so it needs an
        // explicit end command. The raw list has none and is bounded by its end address instead.
        list << f3dex2::end();
        harness->runDisplayList(0x1000);
    }

    void runRaw(const std::vector<Command>& commands) {
        RawRdpBuilder list(memory, 0x2000);
        for (const Command& c : commands) list << c;
        harness->runRawCommands(0x2000, list.next());
    }

    // Lowers both flags by hand between the two lists of a row, so that "changed" in the
    // description can come only from the row's own commands and not from its `before` list.
    void clearImageFlags() {
        harness->rdp().colorImageChanged = false;
        harness->rdp().depthImageChanged = false;
    }

    // Declared before the harness that is built on it, so it is constructed first and destroyed
    // last. Swapping the two members would reverse that.
    TestRdram memory{1u << 20};
    std::unique_ptr<RendererHarness> harness;
};

TEST_F(RDPCommandTest, CommandsSetTheStateInBothLayouts) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        prepare(row);
        runHle(row.before);
        clearImageFlags();
        runHle(row.commands);
        EXPECT_EQ(describeRdp(harness->rdp(), row.part), row.expected) << "HLE";

        // A second fresh harness: without it the raw run could pass on state that the HLE run had
        // already set.
        prepare(row);
        runRaw(row.before);
        clearImageFlags();
        runRaw(row.commands);
        EXPECT_EQ(describeRdp(harness->rdp(), row.part), row.expected) << "raw";
    }
}

TEST_F(RDPCommandTest, SettersMarkTheirDrawAttribute) {
    using Vesmer::DrawAttribute;
    struct Mark {
        Command command;
        DrawAttribute attribute;
    };
    // Many of the values are zero on purpose. The fill colour, for instance, already reads
    // 0x00000000 on a fresh harness, yet setting it to 0 must still mark its attribute: a setter
    // marks without comparing old and new values.
    const Mark marks[] = {
        {rdp::setCombine(1, 2), DrawAttribute::Combine},
        {rdp::setTextureImage(0, 2, 8, 0), DrawAttribute::Texture},
        {rdp::setTile({}), DrawAttribute::Texture},
        {rdp::loadTile(0, 0, 0, 4, 4), DrawAttribute::Texture},
        {rdp::setOtherMode(0, 0), DrawAttribute::OtherMode},
        {rdp::setPrimColor(0, 0, 0), DrawAttribute::PrimColor},
        {rdp::setEnvColor(0), DrawAttribute::EnvColor},
        {rdp::setFogColor(0), DrawAttribute::FogColor},
        {rdp::setFillColor(0), DrawAttribute::FillColor},
        {rdp::setBlendColor(0), DrawAttribute::BlendColor},
        {rdp::setPrimDepth(0, 0), DrawAttribute::PrimDepth},
        {rdp::setConvert(0, 0, 0, 0, 0, 0), DrawAttribute::Convert},
        {rdp::setKeyR(0, 0, 0), DrawAttribute::Key},
        {rdp::setScissor(0, 0, 0, 4, 4), DrawAttribute::Scissor},
    };
    for (const Mark& mark : marks) {
        SCOPED_TRACE(static_cast<int>(mark.attribute));
        // Cleared for each command, because the check below compares the whole mask: exactly one
        // bit may be set, so a setter that marks a second attribute fails as well.
        harness->state.drawAttributeChanges.clear();
        runHle({mark.command});
        EXPECT_EQ(harness->state.drawAttributeChanges.value(), 1u << static_cast<uint32_t>(mark.attribute));
    }
    // Images take effect at the next draw; a load whose lrs lies below uls marks nothing.
    harness->state.drawAttributeChanges.clear();
    // The tile load runs backwards, with uls 8 and lrs 4. The block load runs forwards, from 0 to
    // 2048, and must mark nothing either; the longest block the table above stores ends at 2047.
    runHle({rdp::setColorImage(0, 2, 320, 0x100000), rdp::setDepthImage(0x200000), rdp::loadTile(0, 8, 0, 4, 4),
            rdp::loadBlock(0, 0, 0, 2048, 0)});
    EXPECT_EQ(harness->state.drawAttributeChanges.value(), 0u);
}

TEST_F(RDPCommandTest, HleTextureRectanglesConsumeThreeCommandsWhateverTheirOpcodes) {
    // The rectangle takes the two commands after it as its own data, so neither fill colour may be
    // executed and the fill stays 0. The env colour behind them shows that decoding resumes at the
    // fourth command and skips nothing more.
    runHle({rdp::textureRect(0, 0, 64, 64, 1), rdp::setFillColor(0x11111111), rdp::setFillColor(0x22222222),
            rdp::setEnvColor(0xFF0000FF)});
    EXPECT_EQ(describeRdp(harness->rdp(), "fill"), "0x00000000");
    EXPECT_EQ(describeRdp(harness->rdp(), "env"), "1 0 0 1");
}

TEST_F(RDPCommandTest, StacksHoldSixteenAndPopsMark) {
    Vesmer::RDP& rdp = harness->rdp();
    rdp.setCombine(0x11);
    // A stack starts with one entry and a push duplicates the top, so 15 pushes reach the limit of
    // 16 with 0x11 in every slot.
    for (int i = 0; i < 15; ++i) rdp.pushCombine();
    EXPECT_EQ(rdp.combineDepth, 16);
    rdp.setCombine(0x22);
    // Pushing onto a full stack leaves the depth at 16 and the top at 0x22. The 15 pops that
    // follow uncover the 0x11 entries below it.
    rdp.pushCombine();
    EXPECT_EQ(rdp.combineDepth, 16);
    EXPECT_EQ(rdp.combine(), 0x22u);
    harness->state.drawAttributeChanges.clear();
    for (int i = 0; i < 15; ++i) rdp.popCombine();
    EXPECT_EQ(rdp.combine(), 0x11u);
    EXPECT_TRUE(harness->state.drawAttributeChanges.isSet(Vesmer::DrawAttribute::Combine));
    harness->state.drawAttributeChanges.clear();
    // At depth 1 a pop removes nothing and marks nothing, so the bottom entry cannot be lost.
    rdp.popCombine();
    EXPECT_EQ(rdp.combineDepth, 1);
    EXPECT_FALSE(harness->state.drawAttributeChanges.any());

    // Prim colour and prim LOD move together, as do scissor and scissor mode.
    rdp.setPrimColor(64, 16, 0xFFFFFFFF);
    // This setter takes the LOD fraction before the minimum level, while the command builder in
    // the table takes the minimum first. Here 64 / 256 gives 0.25 and 16 / 32 gives 0.5.
    rdp.pushPrimColor();
    rdp.setPrimColor(0, 0, 0);
    rdp.popPrimColor();
    EXPECT_EQ(describeRdp(rdp, "prim"), "1 1 1 1");
    EXPECT_EQ(describeRdp(rdp, "primlod"), "0.25 0.5 0 0");
    rdp.setScissor(3, 4, 4, 8, 8);
    rdp.pushScissor();
    rdp.setScissor(1, 0, 0, 0, 0);
    rdp.popScissor();
    EXPECT_EQ(describeRdp(rdp, "scissor"), "4,4 8,8 mode 3 origins 2048 2048");

    // Reset returns the depths to 1, not 0, since the top entry is the current value. The scissor
    // opens to 8192 quarter pixels, or 2048 pixels, on both axes.
    rdp.reset();
    EXPECT_EQ(describeRdp(rdp, "depths"), "combine 1 env 1 prim 1 primdepth 1 blend 1 fog 1 fill 1 scissor 1");
    EXPECT_EQ(describeRdp(rdp, "scissor"), "0,0 8192,8192 mode 0 origins 2048 2048");
}

TEST(RawCommandLengths, FollowTheCommandByte) {
    struct Row {
        uint8_t command;
        uint8_t units;
    };
    // Lengths count 64-bit units. A triangle takes 4 for its edges, plus 8 for shade (bit 2), 8
    // for texture (bit 1) and 2 for depth (bit 0): 0x0F gives 4 + 8 + 8 + 2 = 22, and 0x0A gives 4
    // + 8 = 12.
    const Row rows[] = {{0x24, 2}, {0x25, 2}, {0x08, 4},  {0x09, 6},  {0x0A, 12}, {0x0B, 14}, {0x0C, 12},
                        {0x0D, 14}, {0x0E, 20}, {0x0F, 22}, {0x00, 1}, {0x36, 1},  {0x3F, 1},  {0x10, 1}};
    for (const Row& row : rows) {
        EXPECT_EQ(Vesmer::rawCommandLength(row.command), row.units) << int(row.command);
    }
    TestRdram memory(1u << 16);
    RendererHarness harness(memory);
    // The RDP's table must agree with the function for all 256 byte values, not just for the
    // commands listed above.
    for (uint32_t i = 0; i < 256; ++i) {
        EXPECT_EQ(harness.rdp().rawCommandLengths[i], Vesmer::rawCommandLength(static_cast<uint8_t>(i)));
    }
}

} // namespace

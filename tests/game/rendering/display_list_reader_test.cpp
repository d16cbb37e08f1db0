// The test kit's display-list reader: every kind of command the game writes is
// read back from console memory with its decoded fields, calls join the commands
// where they happened, and differing tables print side by side.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rendering/rendering.h"
#include "support/data_blocks.h"
#include "support/game_rendering.h"

namespace display_list_reader_test {

using namespace fh_test::dl;
namespace f3 = fh_test::gbi::f3dex2;
namespace rdp = fh_test::gbi::rdp;

class ReaderTest : public fh_test::RenderingTest {
protected:
    // This member hides the free function of the same name inside the fixture, so the call has to
    // be qualified. It supplies the fixture's console memory and leaves the tests to pass just the
    // command.
    void append(fh_test::gbi::Command c) { fh_test::dl::append(rdram, c); }
};

// The commands go into one display list in table order, and row i of the result is compared with
// entry i, so the order of the table is also the order in memory.
TEST_F(ReaderTest, EveryKindIsDecodedFromConsoleBytes) {
    struct Case {
        fh_test::gbi::Command command;
        const char* name;
        const char* fields;
    };
    // The expected text gives each axis as cm/mask/shift with t first: cmt 2, maskt 5, shiftt 1
    // print as "t 2/5/1", and cms 1, masks 6, shifts 15 as "s 1/6/15". The axes differ, so a
    // reader that swapped them would fail.
    rdp::TileFields tile;
    tile.tile = 7;
    tile.fmt = 2;
    tile.siz = 1;
    tile.line = 4;
    tile.tmem = 256;
    tile.palette = 3;
    tile.cmt = 2;
    tile.maskt = 5;
    tile.shiftt = 1;
    tile.cms = 1;
    tile.masks = 6;
    tile.shifts = 15;
    // Vertex numbers are doubled in the raw words: 0x0E means vertex 7, and the bytes 02 04 06
    // mean 1 2 3. Rectangle coordinates are in quarter pixels, so 1277 prints as 319.25. Loads
    // give the last index, so a palette load up to 255 * 4 counts 256 entries and a block load up
    // to 1023 counts 1024 texels. The end command must stay last, because reading stops there.
    const Case cases[] = {
        {f3::noop(), "G_NOOP", ""},
        {f3::vtx(4, 2, 0x80401000), "G_VTX", "4 from slot 2 addr 0x80401000"},
        {{0x02140006, 0x00400020}, "G_MODIFYVTX", "where 20 vertex 3 value 0x00400020"},
        {{0x03000000, 0x0000000E}, "G_CULLDL", "vertices 0-7"},
        {{0x04005002, 0x0003FFF0}, "G_BRANCH_Z", "vertex 1 z 0x0003FFF0"},
        {f3::tri1(1, 2, 3), "G_TRI1", "1 2 3"},
        {f3::tri2(0, 1, 2, 29, 30, 31), "G_TRI2", "0 1 2, 29 30 31"},
        {{0x07020406, 0x00060402}, "G_QUAD", "1 2 3, 3 2 1"},
        {f3::texture(0x8000, 0x4000, 1, 2, true), "G_TEXTURE", "on level 1 tile 2 scale 0x8000 0x4000"},
        {f3::popMtx(2), "G_POPMTX", "2"},
        {f3::geometryMode(0x00000400, 0x00800000), "G_GEOMETRYMODE", "clear 0x000400 set 0x00800000"},
        {f3::mtx(0x80402000, f3::MtxLoad | f3::MtxProjection), "G_MTX", "projection load nopush addr 0x80402000"},
        {f3::mtx(0x80402040, f3::MtxPush), "G_MTX", "modelview mul push addr 0x80402040"},
        {f3::segment(2, 0x80403000), "G_MOVEWORD", "segment 2 = 0x80403000"},
        {f3::moveWord(4, 0x0C, 0x12345678), "G_MOVEWORD", "index 4 offset 0xC value 0x12345678"},
        {f3::viewport(0x800CC240), "G_MOVEMEM", "viewport 0x800CC240"},
        {f3::light(1, 0x80404000), "G_MOVEMEM", "index 10 offset 72 size 16 addr 0x80404000"},
        {f3::loadUcode(0x800B7D58, 2048), "G_LOAD_UCODE", "text 0x800B7D58 data size 2048"},
        {f3::dl(0x800B1000), "G_DL", "call 0x800B1000"},
        {f3::branch(0x800B1030), "G_DL", "branch 0x800B1030"},
        {f3::setOtherModeH(20, 2, 3u << 20), "G_SETOTHERMODE_H", "cycle type fill (data 0x00300000)"},
        {f3::setOtherModeH(4, 2, 0x20), "G_SETOTHERMODE_H", "shift 4 len 2 data 0x00000020"},
        {f3::setOtherModeL(3, 29, 0x00504B53), "G_SETOTHERMODE_L", "render mode 0x00504B53"},
        {{0xE0000000, 0}, "G_SPNOOP", ""},
        {f3::rdpHalf1(0x00400040), "G_RDPHALF_1", ""},
        {f3::rdpHalf2(0x04000400), "G_RDPHALF_2", ""},
        {rdp::textureRect(40, 8, 1276, 956, 3), "G_TEXRECT", "tile 3 (10, 2)-(319, 239)"},
        {rdp::textureRect(0, 0, 64, 64, 1, true), "G_TEXRECTFLIP", "tile 1 (0, 0)-(16, 16)"},
        {rdp::loadSync(), "G_RDPLOADSYNC", ""},
        {rdp::pipeSync(), "G_RDPPIPESYNC", ""},
        {rdp::tileSync(), "G_RDPTILESYNC", ""},
        {rdp::fullSync(), "G_RDPFULLSYNC", ""},
        {rdp::setKeyGB(1, 2, 3, 4, 5, 6), "G_SETKEYGB", ""},
        {rdp::setKeyR(1, 2, 3), "G_SETKEYR", ""},
        {rdp::setConvert(175, 187, 45, 88, 143, 108), "G_SETCONVERT", ""},
        {rdp::setScissor(0, 0, 0, 1277, 958), "G_SETSCISSOR", "mode 0 (0, 0)-(319.25, 239.50)"},
        {rdp::setPrimDepth(0x7FFF, 0x0001), "G_SETPRIMDEPTH", "z 0x7FFF dz 0x0001"},
        {rdp::setOtherMode(0x2F0A00, 0x0C184A50), "G_RDPSETOTHERMODE", "high 0x2F0A00 low 0x0C184A50"},
        {rdp::loadTLUT(7, 0, 0, 255 * 4, 0), "G_LOADTLUT", "tile 7 count 256"},
        {rdp::setTileSize(0, 0, 0, 31 * 4, 15 * 4), "G_SETTILESIZE", "tile 0 (0, 0)-(31, 15)"},
        {rdp::loadBlock(7, 0, 0, 1023, 256), "G_LOADBLOCK", "tile 7 from 0,0 texels 1024 dxt 256"},
        {rdp::loadTile(7, 0, 0, 63 * 4, 31 * 4), "G_LOADTILE", "tile 7 (0, 0)-(63, 31)"},
        {rdp::setTile(tile), "G_SETTILE", "tile 7 fmt 2 siz 1 line 4 tmem 256 pal 3 t 2/5/1 s 1/6/15"},
        {rdp::fillRect(0, 0, 1280, 960), "G_FILLRECT", "(0, 0)-(320, 240)"},
        {rdp::setFillColor(0xFFFCFFFC), "G_SETFILLCOLOR", "0xFFFCFFFC"},
        {rdp::setFogColor(0x10203040), "G_SETFOGCOLOR", "rgba 0x10203040"},
        {rdp::setBlendColor(0x11223344), "G_SETBLENDCOLOR", "rgba 0x11223344"},
        {rdp::setPrimColor(0, 0xFF, 0x000000FF), "G_SETPRIMCOLOR", "rgba 0x000000FF min level 0 lod 255"},
        {rdp::setEnvColor(0x80808080), "G_SETENVCOLOR", "rgba 0x80808080"},
        {rdp::setCombine(0xFFFFFF, 0xFFFE793C), "G_SETCOMBINE",
         "c1 (0-0)*0+SHADE / (0-0)*0+SHADE; c2 (0-0)*0+SHADE / (0-0)*0+SHADE"},
        {rdp::setCombine(0x30C3FF, 0x5FFEFE38), "G_SETCOMBINE",
         "c1 (PRIM-ENV)*TEX0+ENV / (SHADE-0)*TEX0+0; c2 (0-0)*0+COMB / (0-0)*0+COMB"},
        {rdp::setTextureImage(2, 1, 32, 0x80405000), "G_SETTIMG", "CI 8b width 32 addr 0x80405000"},
        {rdp::setDepthImage(0x80440000), "G_SETZIMG", "addr 0x80440000"},
        {rdp::setColorImage(0, 2, 320, 0x80410000), "G_SETCIMG", "RGBA 16b width 320 addr 0x80410000"},
        {{0x42000001, 0x00000002}, "G_?? 0x42", ""},
        {f3::end(), "G_ENDDL", ""},
    };
    // A command takes eight bytes, so entry i lands at dl_buffer + 8 * i, which the address check
    // below relies on.
    for (const Case& c : cases) append(c.command);

    std::vector<Row> rows = read_to_end(rdram, dl_buffer);
    // This has to be an ASSERT: the loop indexes cases with row numbers, and surplus rows would
    // read past the end of the table.
    ASSERT_EQ(rows.size(), std::size(cases));
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(rows[i].name, cases[i].name);
        EXPECT_EQ(rows[i].fields, cases[i].fields);
        // The raw words are compared as well as the text, so a row must keep the whole command and
        // not just the operands it prints.
        EXPECT_EQ(rows[i].w0, cases[i].command.w0);
        EXPECT_EQ(rows[i].w1, cases[i].command.w1);
        EXPECT_EQ(rows[i].address, dl_buffer + 8 * i);
    }
}

// The bytes are written without append, so a byte-order mistake shared by the writer and the
// reader cannot cancel itself out.
TEST_F(ReaderTest, WordsAreTheConsoleBytesInOrder) {
    // Written byte by byte, big-endian: the reader must see DE000000 800B1000.
    fh_test::DataBlock::bytes({0xDE, 0x00, 0x00, 0x00, 0x80, 0x0B, 0x10, 0x00}).write(rdram, dl_buffer);
    // The end address is exclusive: dl_buffer + 8 covers exactly one command, and no end command
    // is needed.
    EXPECT_TRUE(same_rows(read(rdram, dl_buffer, dl_buffer + 8), {call_dl(0x800B1000)}));
}

TEST_F(ReaderTest, ReadingToTheEndStopsAtEndOrAtTheLimit) {
    append(rdp::pipeSync());
    append(f3::end());
    // This lies behind the end command and must not appear in the rows.
    append(rdp::fullSync());
    EXPECT_TRUE(same_rows(read_to_end(rdram, dl_buffer), {pipesync(), enddl()}));

    // Two zero words replace the end command with a no-op, so the three commands in the list no
    // longer contain an end.
    at(dl_buffer + 8).u32(0).u32(0);
    // The limit counts commands. The result is one row longer, because a marker row is added when
    // no end command was found within the limit.
    std::vector<Row> rows = read_to_end(rdram, dl_buffer, 3);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows.back().name, "(no G_ENDDL)");
}

TEST_F(ReaderTest, CallsJoinTheCommandsWhereTheyHappened) {
    // This fake appends a command itself, so its call row must come before the viewport row it
    // causes. The names given to args become the labels in the call row.
    fakes.fake("cam_emit_view").args({"view"}).then([](uint8_t* rdram, kalvo_context*) {
        fh_test::dl::append(rdram, f3::viewport(0x800CC240));
    });
    fakes.fake("light_frame_begin");
    // This call comes before the first command is written, so its row has to open the table.
    call(game::light_frame_begin);
    append(rdp::pipeSync());
    call(game::cam_emit_view, {0x800CBF88});
    call(game::light_frame_begin);
    append(rdp::fullSync());
    EXPECT_TRUE(same_rows(frame_rows(),
                          {called("light_frame_begin"), pipesync(), called("cam_emit_view", {{"view", 0x800CBF88u}}),
                           viewport(0x800CC240), called("light_frame_begin"), fullsync()}));
}

// The tables differ just in the lower edge of the rectangle, 240 against 239. Rows count from 0,
// so the difference is reported at row 1.
TEST_F(ReaderTest, DifferingTablesPrintSideBySide) {
    ::testing::AssertionResult same =
        same_rows({pipesync(), fillrect(0, 0, 320, 240), called("cam_emit_view", {{"view", 1}})},
                  {pipesync(), fillrect(0, 0, 320, 239), called("cam_emit_view", {{"view", 1}})});
    ASSERT_FALSE(same);
    std::string text = same.message();
    EXPECT_NE(text.find("rows differ from row 1 (got 3 rows, want 3)"), std::string::npos) << text;
    EXPECT_NE(text.find(">>  1 G_FILLRECT"), std::string::npos) << text;
    EXPECT_NE(text.find("(0, 0)-(320, 240)"), std::string::npos) << text;
    // The wanted row stands to the right of the bar. Its first word follows from quarter pixels:
    // 320 * 4 is 0x500 and 239 * 4 is 0x3BC, which with the opcode F6 gives F65003BC.
    EXPECT_NE(text.find("| G_FILLRECT        F65003BC 00000000 (0, 0)-(320, 239)"), std::string::npos) << text;
    // Equal rows after the first difference are still printed, without the >> mark.
    EXPECT_NE(text.find("   2 call cam_emit_view view=1"), std::string::npos) << text;

    // A missing last row, a changed argument value and a changed function name must each make the
    // tables differ.
    EXPECT_FALSE(same_rows({pipesync()}, {pipesync(), fullsync()}));
    EXPECT_FALSE(same_rows({called("a", {{"x", 1}})}, {called("a", {{"x", 2}})}));
    EXPECT_FALSE(same_rows({called("a")}, {called("b")}));
    EXPECT_TRUE(same_rows({called("a", {{"x", 1.5f}})}, {called("a", {{"x", 1.5f}})}));
}

}  // namespace

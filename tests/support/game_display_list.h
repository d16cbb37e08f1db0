// Test kit: the game's display lists as tables. The reader turns the commands the
// game wrote into rows {name, word 0, word 1, decoded fields}; readable builders
// make the expected rows from the command layout (coordinates in pixels); calls
// that reached recording fakes (neighbour_fakes.h) join the commands as rows at
// the display-list position where they were made. Two tables that differ print
// side by side with the first differing row marked:
//
//     EXPECT_TRUE(same_rows(trace(rdram, start, end, fakes.calls()),
//                           {call_dl(0x800B1000), pipesync(), fillrect(0, 0, 320, 240),
//                            called("cam_emit_view", {{"view", 0x800CBF88}})}));
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/gbi_words.h"
#include "support/neighbour_fakes.h"

namespace fh_test::dl {

// One command, or one call of a faked function.
struct Row {
    std::string name;  // "G_FILLRECT", "G_?? 0x42" for an unknown opcode, or the called function
    bool call = false;
    uint32_t address = 0;  // where a command read from memory lies (not compared)
    uint32_t w0 = 0;
    uint32_t w1 = 0;
    std::string fields;  // decoded fields, or the values the fake shows

    // One line: the name, the two words and the fields (a call: name and values).
    std::string text() const;
    // Commands match on both words, calls on name and shown values.
    bool operator==(const Row& other) const;
};

// Decodes one command of the game's microcode (F3DEX2 and the display processor's
// own commands).
Row decode(uint32_t w0, uint32_t w1);
Row decode(gbi::Command command);

// The commands in [start, end), each word put together from its four bytes in
// the console's order, as the microcode reads them.
std::vector<Row> read(uint8_t* rdram, uint32_t start, uint32_t end);
// The commands from start through the first G_ENDDL; a list without one within
// `limit` commands ends in a row named "(no G_ENDDL)".
std::vector<Row> read_to_end(uint8_t* rdram, uint32_t start, uint32_t limit = 4096);
// The commands in [start, end) with the calls placed before the first command
// written at or after the list position each call saw.
std::vector<Row> trace(uint8_t* rdram, uint32_t start, uint32_t end, const std::vector<FakeCall>& calls);

// Appends a command at gfx_dl_ptr as the game's builders do: for fakes that stand
// in for a builder, and for hand-built lists.
void append(uint8_t* rdram, gbi::Command command);

// Success when both tables hold the same rows; otherwise both tables side by
// side, the first differing row marked ">>".
::testing::AssertionResult same_rows(const std::vector<Row>& got, const std::vector<Row>& want);

// ---- expected rows ---------------------------------------------------------------------------
// A value a call row shows, under its name: words as show_word, floats as show_float.
struct Shown {
    Shown(const char* n, uint32_t v) : name(n), text(show_word(v)) {}
    Shown(const char* n, int v) : name(n), text(show_word(static_cast<uint32_t>(v))) {}
    Shown(const char* n, float v) : name(n), text(show_float(v)) {}
    std::string name;
    std::string text;
};
Row called(const std::string& function, std::initializer_list<Shown> shown = {});
Row called(const FakeCall& call);

// Display-processor coordinates in pixels, quarter pixels allowed (319.75).
Row raw(uint32_t w0, uint32_t w1);
Row noop();
Row vtx(uint32_t count, uint32_t first, uint32_t address);
Row tri1(uint32_t a, uint32_t b, uint32_t c);
Row tri2(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f);
Row texture(uint32_t scale_s, uint32_t scale_t, uint32_t level, uint32_t tile, bool on);
Row popmtx(uint32_t levels);
Row geometrymode(uint32_t clear_bits, uint32_t set_bits);
// params as the game writes them: gbi::f3dex2::MtxPush, MtxLoad, MtxProjection.
Row mtx(uint32_t address, uint32_t params);
Row moveword(uint32_t index, uint32_t offset, uint32_t value);
Row segment(uint32_t index, uint32_t base);
Row movemem(uint32_t index, uint32_t offset, uint32_t size, uint32_t address);
Row viewport(uint32_t address);
Row call_dl(uint32_t address);
Row branch_dl(uint32_t address);
Row enddl();
Row othermode_l(uint32_t shift, uint32_t length, uint32_t data);
Row othermode_h(uint32_t shift, uint32_t length, uint32_t data);
// Cycle types: one cycle, two cycles, copy, fill.
enum CycleType : uint32_t { cycle_1 = 0, cycle_2 = 1, cycle_copy = 2, cycle_fill = 3 };
Row cycle_type(CycleType type);
// The 29 render-mode bits of the other-mode low word, from bit 3 (word 1 whole).
Row render_mode(uint32_t w1);
Row pipesync();
Row loadsync();
Row tilesync();
Row fullsync();
Row scissor(double x0, double y0, double x1, double y1);
Row fillrect(double x0, double y0, double x1, double y1);
Row texrect(double x0, double y0, double x1, double y1, uint32_t tile);
Row setfillcolor(uint32_t color);
Row setfogcolor(uint32_t rgba);
Row setblendcolor(uint32_t rgba);
Row setprimcolor(uint32_t rgba, uint32_t min_level = 0, uint32_t lod_fraction = 0);
Row setenvcolor(uint32_t rgba);
// Both words as the game writes them (the opcode byte of w0 is supplied).
Row setcombine(uint32_t w0, uint32_t w1);
Row setcimg(uint32_t fmt, uint32_t siz, uint32_t width, uint32_t address);
Row setzimg(uint32_t address);
Row settimg(uint32_t fmt, uint32_t siz, uint32_t width, uint32_t address);
Row settile(const gbi::rdp::TileFields& tile);
Row settilesize(uint32_t tile, double uls, double ult, double lrs, double lrt);
Row loadtile(uint32_t tile, double uls, double ult, double lrs, double lrt);
Row loadblock(uint32_t tile, uint32_t uls, uint32_t ult, uint32_t texels, uint32_t dxt);
Row loadtlut(uint32_t tile, uint32_t count);

}  // namespace fh_test::dl

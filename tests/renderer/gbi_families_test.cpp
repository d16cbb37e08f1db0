// The 3D families side by side: the same kind of command in each family's
// words and what it does to the RSP, one row per difference between them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "display_list/display_list_walker.h"
#include "display_list/rsp.h"
#include "support/display_list_kit.h"

namespace gbi_families_test {

using namespace fh_test;
using fh_test::gbi::Command;
using Vesmer::GBIFamily;
using Vesmer::RSP;

// Exactly 0x100000 bytes. The families' synthetic builds fill it from the top downwards, so the
// addresses below stay near the bottom, clear of them.
constexpr uint32_t MemorySize = 1u << 20;
constexpr uint32_t ListAt = 0x1000;
constexpr uint32_t VerticesAt = 0x8000;
// Nothing is written here: rows that load this matrix look at the stack depth or the segments,
// never at its values.
constexpr uint32_t MatrixAt = 0x9000;
constexpr uint32_t LookAtAt = 0x9100;
constexpr uint32_t LightAt = 0x9200;

// Where RendererHarness::withFamilies puts a family's synthetic build.
uint32_t textOf(GBIFamily family) { return MemorySize - 0x800 * (static_cast<uint32_t>(family) - 1); }
// Each family has a block of 0x800 bytes, with the data 0x600 after the text. F3DEX, number 6, has
// its text at 0x100000 - 0x800 * 5 = 0xFD800 and its data at 0xFDE00. Both must agree with where
// the harness puts the builds, or the row that loads a microcode finds none.
uint32_t dataOf(GBIFamily family) { return textOf(family) + 0x600; }

// Patterns with one placeholder simply leave the second argument unused, which printf permits.
// Output beyond 95 characters would be cut off, so long lines are put together from several calls.
std::string format(const char* pattern, uint32_t a = 0, uint32_t b = 0) {
    char text[96];
    std::snprintf(text, sizeof(text), pattern, a, b);
    return text;
}

// %g drops trailing zeros, so a unit vector reads (0 1 0) and the expected strings can stay short.
std::string vector3(const Vesmer::Float3& v) {
    char text[64];
    std::snprintf(text, sizeof(text), "(%g %g %g)", v.x, v.y, v.z);
    return text;
}

// The part of the state a row looks at, as one line.
std::string probe(RendererHarness& harness, const std::string& part) {
    RSP& rsp = harness.rsp();
    std::string line;
    // Puts one space between items and none in front of the first, so the expected strings need no
    // trimming.
    const auto add = [&line](const std::string& item) { line += (line.empty() ? "" : " ") + item; };
    if (part == "faces") {
        // These are numbers of recorded vertices, three to a triangle, not slots. They can be read
        // as slots only because the 32 vertices loaded before each list put vertex i in slot i.
        for (uint32_t index : harness.workload().faceIndices) {
            add(std::to_string(index));
        }
    } else if (part == "halves") {
        add(format("h1=%X h2=%X", harness.state.rdpHalf1, harness.state.rdpHalf2));
    } else if (part == "segments") {
        for (uint32_t i = 0; i < 16; ++i) {
            // A segment set to 0 looks like one never set, so rows have to use other values.
            if (rsp.segments[i] != 0) {
                add(format("%u=%X", i, rsp.segments[i]));
            }
        }
        if (rsp.combinedMatrixForced) {
            add("forced");
        }
    } else if (part == "modelview") {
        add(format("depth %u", static_cast<uint32_t>(rsp.modelViewStackDepth)));
    } else if (part == "lights") {
        for (uint32_t slot = 0; slot < RSP::LightSlots; ++slot) {
            uint32_t color;
            // A light is stored as bytes; copying the first four reads the colour without assuming
            // any alignment. Slots whose colour is 0 are left out, so a light a row expects to see
            // needs a colour.
            std::memcpy(&color, rsp.lights[slot], 4);
            if (color != 0) {
                add(format("%u=%08X", slot, color));
            }
        }
    } else if (part == "lookat") {
        add("x " + vector3(rsp.lookAtX) + " y " + vector3(rsp.lookAtY));
    } else if (part == "loaded") {
        // The prelude recorded slot i as vertex i; later loads record 32 and up.
        for (uint32_t slot = 0; slot < RSP::VertexCount; ++slot) {
            if (rsp.vertexDrawIndex[slot] >= 32) {
                add(std::to_string(slot));
            }
        }
    } else if (part == "othermode") {
        add(format("H=%08X L=%08X", rsp.otherModeHigh(), rsp.otherModeLow()));
    } else if (part == "constants") {
        add(format("cull both %X front %X", rsp.cullBothMask, rsp.cullFrontMask));
        add(format("matrix projection %X load %X", rsp.projMask, rsp.loadMask));
        add(format("push %X smooth %X", rsp.pushMask, rsp.shadingSmoothMask));
    } else if (part == "microcode") {
        // The family shows that the table was switched, the fog multiplier and the look-at vector
        // that the RSP took the new microcode's settings as well.
        add(format("family %u fog %d", static_cast<uint32_t>(harness.walker.currentTable->family),
                   static_cast<uint32_t>(rsp.fogMultiplier)));
        add("look-at y " + vector3(rsp.lookAtY));
    }
    // An empty result becomes "none", which lets a row state that a command had no effect.
    return line.empty() ? "none" : line;
}

// One command sequence for one family and the single part of the state it is judged by.
struct Row {
    const char* name;
    GBIFamily family;
    // Run in order after the common set-up. Move words show how the fields shift: 0xBC001C06 has
    // offset 0x1C, and 0x1C / 4 is segment 7; 0xDB060018 has the type in the second byte and
    // offset 0x18, segment 6. An empty list leaves the state as selecting the family made it.
    std::vector<Command> words;
    // Has to be a name that probe() tests for, because any other gives "none" as well.
    const char* part;
    // The full line from probe(), so side effects on the same part count too. In the other-mode
    // rows H starts as 00080CFF, and setting 0x00400000 makes it 00480CFF.
    std::string expected;
};

// Each row gets its own memory and harness, runs its few commands through the real walker and
// compares one line of state. Rows are therefore independent, and one can be added or moved
// without touching the rest.
TEST(GBIFamilies, EachFamilysWordsAndTheirEffect) {
    // F3DEX2 counts other-mode shifts from the top, with the length stored less one: 0xE3000801
    // has length 2 and shift 32 - 8 - 2 = 22, the same bits that F3D names directly with shift
    // 0x16 and length 2 in 0xBA001602.
    const GBIFamily F3D = GBIFamily::F3D, GE007 = GBIFamily::F3DGE007, PD = GBIFamily::F3DPD,
                    WaveRace = GBIFamily::F3DWaveRace, F3DEX = GBIFamily::F3DEX, F3DEX2 = GBIFamily::F3DEX2,
                    ZEX2 = GBIFamily::F3DZEX2, L3DEX2 = GBIFamily::L3DEX2;
    // The vertex rows decode as follows. F3D 0x13: count 1 + 1 = 2, first 3. F3DEX 0x0A0C00: first
    // 0x0A / 2 = 5, count 0x0C00 >> 10 = 3. F3DEX2 0x01010040: count 16, end 0x40 / 2 = 32, so
    // first 16; with count 4 and end 1 the first slot would be negative and nothing loads. In the
    // four-triangle rows a nibble of the first word is the third corner and a byte of the second
    // holds the other two, low nibble first: 3 and 0x21 give 1 2 3.
    const Row rows[] = {
        // Matrix stacks. Every row starts at modelview depth 4.
        {"F3D 0xBD pops", F3D, {{0xBD000000, 0}}, "modelview", "depth 3"},
        {"F3D pop of the projection does nothing", F3D, {{0xBD000000, 1}}, "modelview", "depth 4"},
        {"GE007 0xBD is a move word", GE007, {{0xBD001806, 0x300000}, {0xBD000000, 0}}, "segments", "6=300000"},
        {"GE007 0xBC is one too", GE007, {{0xBC001C06, 0x310000}}, "segments", "7=310000"},
        {"F3DEX2 pops 64 bytes a level", F3DEX2, {{0xD8380002, 128}}, "modelview", "depth 2"},
        {"F3DEX2 parameter 0 pushes", F3DEX2, {{0xDA380000, MatrixAt}}, "modelview", "depth 5"},
        {"F3DEX2 parameter 1 does not", F3DEX2, {{0xDA380001, MatrixAt}}, "modelview", "depth 4"},
        {"F3D parameter 4 pushes", F3D, {{0x01040040, MatrixAt}}, "modelview", "depth 5"},
        {"F3D parameter 0 does not", F3D, {{0x01000040, MatrixAt}}, "modelview", "depth 4"},
        // Forced matrices: F3D's takes the three commands after it.
        {"F3D 0x9E consumes four commands",
         F3D,
         {{0x039E0040, MatrixAt}, {0xBC001806, 1}, {0xBC001806, 2}, {0xBC001806, 3}, {0xBC001C06, 4}},
         "segments",
         "7=4 forced"},
        {"F3DEX2 index 14 consumes one", F3DEX2, {{0xDC38000E, MatrixAt}, {0xDB060018, 5}}, "segments",
         "6=5 forced"},
        // Light colours and light slots.
        {"F3D light colour at 0x20 is light 1", F3D, {{0xBC00200A, 0xFF8000FF}}, "lights", "1=FF8000FF"},
        {"F3D light colour at 0x30 is none", F3D, {{0xBC00300A, 0xFF8000FF}}, "lights", "none"},
        {"F3D light colour at 0xE0 is light 7", F3D, {{0xBC00E00A, 0x11}}, "lights", "7=00000011"},
        {"F3DEX2 light colour at 24 is light 1", F3DEX2, {{0xDB0A0018, 0x22}}, "lights", "1=00000022"},
        {"F3DEX2 light colour slot 2730 is none", F3DEX2, {{0xDB0AFFF0, 0x22}}, "lights", "none"},
        {"F3D 0x86 and 0x94 load lights 0 and 7", F3D, {{0x03860010, LightAt}, {0x03940010, LightAt}}, "lights",
         "0=80C0FF00 7=80C0FF00"},
        {"F3D 0x96 loads nothing", F3D, {{0x03960010, LightAt}}, "lights", "none"},
        {"F3DEX2 move memory offset 6 is light 0", F3DEX2, {{0xDC08060A, LightAt}}, "lights", "0=80C0FF00"},
        {"F3DEX2 move memory slot 8 is none", F3DEX2, {{0xDC081E0A, LightAt}}, "lights", "none"},
        {"F3DEX2 move memory offset 3 is look-at y", F3DEX2, {{0xDC08030A, LookAtAt}}, "lookat",
         "x (0 0 0) y (0 1 0)"},
        // The F3D task hook set x to (0 1 0) and y to (1 0 0).
        {"F3D 0x84 is look-at x", F3D, {{0x03840010, LightAt}}, "lookat", "x (0 0 1) y (1 0 0)"},
        {"F3D 0x82 is look-at y", F3D, {{0x03820010, LightAt}}, "lookat", "x (0 1 0) y (0 0 1)"},
        // Vertex loads: which slots a command names.
        {"F3D first 3 count 2", F3D, {{0x04130020, VerticesAt}}, "loaded", "3 4"},
        {"F3DEX first 5 count 3", F3DEX, {{0x040A0C00, VerticesAt}}, "loaded", "5 6 7"},
        {"F3DEX2 count 0x10 ending at 0x20", F3DEX2, {{0x01010040, VerticesAt}}, "loaded",
         "16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31"},
        {"F3DEX2 count past its end loads nothing", F3DEX2, {{0x01004002, VerticesAt}}, "loaded", "none"},
        {"Wave Race first 2 x 5, count 2", WaveRace, {{0x040A0400, VerticesAt}}, "loaded", "2 3"},
        // Triangles: the index encodings.
        {"F3D indices / 10, top byte unused", F3D, {{0xBF000000, 0xFF0A141E}}, "faces", "1 2 3"},
        {"F3D quad", F3D, {{0xB5000000, 0x0A141E28}}, "faces", "1 2 3 1 3 4"},
        {"Wave Race 0xB4 is ignored", WaveRace, {{0xB4000000, 0x11}}, "halves", "h1=0 h2=0"},
        {"Wave Race half words at 0xB3 and 0xB2", WaveRace, {{0xB3000000, 0x11}, {0xB2000000, 0x22}}, "halves",
         "h1=11 h2=22"},
        {"F3D half words at 0xB4 and 0xB3", F3D, {{0xB4000000, 0x11}, {0xB3000000, 0x22}}, "halves",
         "h1=11 h2=22"},
        {"Wave Race indices / 5", WaveRace, {{0xBF000000, 0x00050A0F}}, "faces", "1 2 3"},
        {"Wave Race two triangles", WaveRace, {{0xB1050A0F, 0x00141923}}, "faces", "1 2 3 4 5 7"},
        {"F3DEX 7-bit fields from bit 1", F3DEX, {{0xBF000000, 0x00030507}}, "faces", "1 2 3"},
        {"F3DEX two triangles", F3DEX, {{0xB1020406, 0x00080A0C}}, "faces", "1 2 3 4 5 6"},
        {"F3DEX quad", F3DEX, {{0xB5000000, 0x02040608}}, "faces", "1 2 3 1 3 4"},
        {"F3DEX2 one triangle in the first word", F3DEX2, {{0x05020406, 0}}, "faces", "1 2 3"},
        {"GE007 four-triangle, one byte", GE007, {{0xB1000003, 0x00000021}}, "faces", "1 2 3"},
        {"GE007 four-triangle, zero bytes below", GE007, {{0xB1000543, 0x00210000}}, "faces", "0 0 3 0 0 4 1 2 5"},
        {"PD four-triangle", PD, {{0xB1000076, 0x00004321}}, "faces", "1 2 6 3 4 7"},
        // Modes.
        {"F3DEX2 other mode H length 1 shift 8 is bits 22-23", F3DEX2, {{0xE3000801, 0x00400000}}, "othermode",
         "H=00480CFF L=00000000"},
        {"F3D other mode H by length and shift", F3D, {{0xBA001602, 0x00400000}}, "othermode",
         "H=00480CFF L=00000000"},
        {"F3DEX2 other mode L from the top bit", F3DEX2, {{0xE2001A00, 0x20}}, "othermode", "H=00080CFF L=00000020"},
        // Another microcode in the middle of a list.
        {"Load microcode after a half word",
         F3DEX2,
         {{0xE1000000, dataOf(F3DEX)}, {0xDD000FFF, textOf(F3DEX)}},
         "microcode",
         "family 6 fog 256 look-at y (1 0 0)"},
        // The constants the RSP takes when a microcode is selected.
        {"F3D constants", F3D, {}, "constants", "cull both 3000 front 1000 matrix projection 1 load 2 push 4 smooth 200"},
        {"GE007 constants", GE007, {}, "constants",
         "cull both 3000 front 1000 matrix projection 1 load 2 push 4 smooth 200"},
        {"F3DEX2 constants", F3DEX2, {}, "constants",
         "cull both 600 front 200 matrix projection 4 load 2 push 1 smooth 200000"},
        {"F3DZEX2 constants", ZEX2, {}, "constants",
         "cull both 600 front 200 matrix projection 4 load 2 push 1 smooth 200000"},
        {"L3DEX2 constants", L3DEX2, {}, "constants",
         "cull both 600 front 200 matrix projection 4 load 2 push 1 smooth 200000"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TestRdram memory(MemorySize);
        auto harness = RendererHarness::withFamilies(memory, row.family);
        // Stops here if the harness selected something else, since the row's words would then be
        // read in another family's encoding.
        ASSERT_EQ(harness->walker.currentTable->family, row.family);
        // A light with colour 0x80C0FF and a look-at record pointing along y.
        writeLight(memory, LightAt, 0x80C0FF00, 0, 0, 127);
        // Look-at y is the record's direction (0 127 0), which the RSP reports as (0 1 0).
        writeLight(memory, LookAtAt, 0, 0, 127, 0);
        // Eight default vertices are enough although 32 are loaded, because no row looks at
        // positions, only at slots and indices.
        writeVertices(memory, VerticesAt, {{}, {}, {}, {}, {}, {}, {}, {}});
        // Fills slots 0 to 31 with vertices 0 to 31. Triangle rows then have loaded slots to name,
        // and a vertex load in a row records from 32 on, which is how probe() tells the two apart.
        harness->rsp().loadVertices(VerticesAt, 32, 0);
        // Set directly, with room on both sides, so that a push (5), a pop (3) and a pop of two
        // levels (2) can each be seen.
        harness->rsp().modelViewStackDepth = 4;
        DisplayListBuilder list(memory, ListAt);
        for (const Command& command : row.words) {
            list << command;
        }
        // Each family ignores the other's end; a row may switch families.
        list << Command{0xDF000000, 0} << Command{0xB8000000, 0};
        harness->runDisplayList(ListAt);
        // Read after the walk has ended, so a row shows the state its whole sequence leaves
        // behind, not that after each command.
        EXPECT_EQ(probe(*harness, row.part), row.expected);
    }
}

} // namespace

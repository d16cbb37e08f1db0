/*
 * Turns 8-byte graphics commands into rows that tests can compare and print. decode is the centre:
 * read, read_to_end and trace give it words from console memory, while the builders at the end
 * give it words from the gbi encoders, so expected and actual commands are described by the same
 * code. trace also weaves logged fake calls in among the commands by list position. same_rows
 * compares two row lists and, when they differ, prints them side by side.
 */
#include "support/game_display_list.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <sstream>

#include "support/console_memory.h"

namespace fh_test::dl {

namespace {

// The attribute lets the compiler check the arguments against the format text, which plain varargs
// would not do.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    // Longer text is cut at 255 characters; the long combiner descriptions are joined as strings
    // instead.
    char text[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

// `width` must stay below 32, because shifting a 32-bit value by 32 is undefined.
uint32_t bits(uint32_t word, uint32_t shift, uint32_t width) { return (word >> shift) & ((1u << width) - 1u); }

// A 10.2 fixed-point coordinate in pixels.
std::string px(uint32_t quarters) {
    // Whole pixels print without decimals: 1280 gives "320", while 6 gives "1.50".
    if (quarters % 4 == 0) return std::to_string(quarters / 4);
    return format("%.2f", quarters / 4.0);
}
// Rounds to the nearest quarter pixel, so 319.75 becomes 1279 and 0.1 becomes 0.
uint32_t quarters(double pixels) { return static_cast<uint32_t>(std::lround(pixels * 4.0)); }

std::string rect(uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry) {
    return "(" + px(ulx) + ", " + px(uly) + ")-(" + px(lrx) + ", " + px(lry) + ")";
}

std::string image(uint32_t w0, uint32_t w1) {
    static const char* const k_fmt[] = {"RGBA", "YUV", "CI", "IA", "I", "fmt5", "fmt6", "fmt7"};
    static const char* const k_siz[] = {"4b", "8b", "16b", "32b"};
    // The name tables cover every value of their 3-bit and 2-bit fields, so no word can index past
    // them. The width is stored less one: 0xFD10013F reads as RGBA 16b width 320.
    return format("%s %s width %u addr 0x%08X", k_fmt[bits(w0, 21, 3)], k_siz[bits(w0, 19, 2)], bits(w0, 0, 12) + 1,
                  w1);
}

std::string tile_rect(uint32_t w0, uint32_t w1) {
    // Here the upper left corner is in w0 and the lower right in w1; G_TEXRECT and G_FILLRECT
    // store them the other way round and so don't use this.
    return format("tile %u ", bits(w1, 24, 3)) +
           rect(bits(w0, 12, 12), bits(w0, 0, 12), bits(w1, 12, 12), bits(w1, 0, 12));
}

// Combiner inputs by slot, as short names.
std::string colour_ab(uint32_t v, bool is_b) {
    static const char* const k_a[] = {"COMB", "TEX0", "TEX1", "PRIM", "SHADE", "ENV", "1", "NOISE"};
    // The field has 4 bits but the table 8 names; 8 to 15 all mean zero, and this test also guards
    // the index.
    if (v >= 8) return "0";
    // Inputs a and b share their names for 0 to 5 and differ just for 6 and 7.
    if (is_b && v == 6) return "CENTER";
    if (is_b && v == 7) return "K4";
    return k_a[v];
}
std::string colour_c(uint32_t v) {
    static const char* const k_c[] = {"COMB",  "TEX0",     "TEX1",     "PRIM",   "SHADE",  "ENV",
                                      "SCALE", "COMB_A",   "TEX0_A",   "TEX1_A", "PRIM_A", "SHADE_A",
                                      "ENV_A", "LOD_FRAC", "PRIM_LOD", "K5"};
    // A 5-bit field, of which the upper 16 values all mean zero.
    return v >= 16 ? "0" : k_c[v];
}
// Serves colour d and also alpha a, b and d, which number their inputs alike. Alpha c needs its
// own table because slots 0 and 6 differ.
const char* const k_combiner_d[] = {"COMB", "TEX0", "TEX1", "PRIM", "SHADE", "ENV", "1", "0"};
const char* const k_alpha_c[] = {"LOD_FRAC", "TEX0", "TEX1", "PRIM", "SHADE", "ENV", "PRIM_LOD", "0"};

// One cycle: (a - b) * c + d for colour, then for alpha.
std::string combiner_cycle(const uint32_t colour[4], const uint32_t alpha[4]) {
    return "(" + colour_ab(colour[0], false) + "-" + colour_ab(colour[1], true) + ")*" + colour_c(colour[2]) + "+" +
           k_combiner_d[colour[3]] + " / (" + k_combiner_d[alpha[0]] + "-" + k_combiner_d[alpha[1]] + ")*" +
           k_alpha_c[alpha[2]] + "+" + k_combiner_d[alpha[3]];
}

std::string combine(uint32_t w0, uint32_t w1) {
    // Each array holds a, b, c, d in that order, gathered from fields scattered over both words.
    // For 0xFC121824 0xFF33FFFF they are 1, 15, 4, 7, so the first cycle's colour reads
    // (TEX0-0)*SHADE+0.
    const uint32_t colour1[4] = {bits(w0, 20, 4), bits(w1, 28, 4), bits(w0, 15, 5), bits(w1, 15, 3)};
    const uint32_t alpha1[4] = {bits(w0, 12, 3), bits(w1, 12, 3), bits(w0, 9, 3), bits(w1, 9, 3)};
    const uint32_t colour2[4] = {bits(w0, 5, 4), bits(w1, 24, 4), bits(w0, 0, 5), bits(w1, 6, 3)};
    const uint32_t alpha2[4] = {bits(w1, 21, 3), bits(w1, 3, 3), bits(w1, 18, 3), bits(w1, 0, 3)};
    return "c1 " + combiner_cycle(colour1, alpha1) + "; c2 " + combiner_cycle(colour2, alpha2);
}

std::string other_mode(uint32_t w0, uint32_t w1, bool high) {
    uint32_t length = bits(w0, 0, 8) + 1;
    // The command stores length - 1 and 32 - shift - length, so both are undone here. 0xE3000A01
    // has length 2 and shift 32 - 10 - 2 = 20, the cycle type.
    uint32_t shift = 32 - bits(w0, 8, 8) - length;
    if (high && shift == 20 && length == 2) {
        static const char* const k_cycle[] = {"1cycle", "2cycle", "copy", "fill"};
        return format("cycle type %s (data 0x%08X)", k_cycle[bits(w1, 20, 2)], w1);
    }
    // Length 29 from bit 3 covers the whole render mode, as in 0xE200001C; a narrower change is
    // shown by its shift and length.
    if (!high && shift == 3 && length == 29) return format("render mode 0x%08X", w1);
    return format("shift %u len %u data 0x%08X", shift, length, w1);
}

Row make(const char* name, uint32_t w0, uint32_t w1, std::string fields) {
    Row row;
    row.name = name;
    row.w0 = w0;
    row.w1 = w1;
    row.fields = std::move(fields);
    return row;
}

Row read_one(uint8_t* rdram, uint32_t address) {
    Row row = decode(console_word(rdram, address), console_word(rdram, address + 4));
    // decode knows nothing of where the words lay, so the address is added here; trace needs it to
    // place the calls.
    row.address = address;
    return row;
}

}  // namespace

std::string Row::text() const {
    if (call) return "call " + name + (fields.empty() ? "" : " " + fields);
    return format("%-17s %08X %08X", name.c_str(), w0, w1) + (fields.empty() ? "" : " " + fields);
}

bool Row::operator==(const Row& other) const {
    // The address takes no part in equality, so a list can be compared with expected rows wherever
    // it was built.
    if (call != other.call) return false;
    if (call) return name == other.name && fields == other.fields;
    // Name and fields follow from the two words for a decoded command, so the words are enough.
    return w0 == other.w0 && w1 == other.w1;
}

Row decode(gbi::Command command) { return decode(command.w0, command.w1); }

Row decode(uint32_t w0, uint32_t w1) {
    // The top byte is the command code; the cases take the remaining fields from the 24 bits below
    // it and from w1.
    switch (w0 >> 24) {
    case 0x00: return make("G_NOOP", w0, w1, "");
    case 0x01: {
        uint32_t count = bits(w0, 12, 8);
        // The word holds the slot after the last vertex, so the count is taken off: 0x01004008 has
        // count 4 and end 4, which reads "4 from slot 0".
        return make("G_VTX", w0, w1, format("%u from slot %u addr 0x%08X", count, bits(w0, 1, 7) - count, w1));
    }
    case 0x02:
        return make("G_MODIFYVTX", w0, w1,
                    format("where %u vertex %u value 0x%08X", bits(w0, 16, 8), bits(w0, 0, 16) / 2, w1));
    case 0x03: return make("G_CULLDL", w0, w1, format("vertices %u-%u", bits(w0, 0, 16) / 2, w1 / 2));
    case 0x04: return make("G_BRANCH_Z", w0, w1, format("vertex %u z 0x%08X", bits(w0, 0, 12) / 2, w1));
    case 0x05:
        // Vertex numbers are stored doubled: 0x05000204 is the triangle 0 1 2.
        return make("G_TRI1", w0, w1, format("%u %u %u", bits(w0, 16, 8) / 2, bits(w0, 8, 8) / 2, bits(w0, 0, 8) / 2));
    case 0x06:
    case 0x07:
        return make((w0 >> 24) == 6 ? "G_TRI2" : "G_QUAD", w0, w1,
                    format("%u %u %u, %u %u %u", bits(w0, 16, 8) / 2, bits(w0, 8, 8) / 2, bits(w0, 0, 8) / 2,
                           bits(w1, 16, 8) / 2, bits(w1, 8, 8) / 2, bits(w1, 0, 8) / 2));
    case 0xD7:
        return make("G_TEXTURE", w0, w1,
                    format("%s level %u tile %u scale 0x%04X 0x%04X", bits(w0, 1, 7) ? "on" : "off", bits(w0, 11, 3),
                           bits(w0, 8, 3), bits(w1, 16, 16), bits(w1, 0, 16)));
    // The operand is in bytes, 64 to a matrix, so 128 pops two levels.
    case 0xD8: return make("G_POPMTX", w0, w1, format("%u", w1 / 64));
    // The low 24 bits hold the geometry bits to keep, so they are inverted to show those cleared;
    // 0xD9FFFFFF clears none.
    case 0xD9: return make("G_GEOMETRYMODE", w0, w1, format("clear 0x%06X set 0x%08X", ~w0 & 0xFFFFFF, w1));
    case 0xDA: {
        // The push bit is stored inverted, and flipping it gives the parameters as a caller writes
        // them. 0xDA380003 becomes 2: modelview, load, nopush.
        uint32_t params = bits(w0, 0, 8) ^ 1u;
        return make("G_MTX", w0, w1,
                    format("%s %s %s addr 0x%08X", params & 4 ? "projection" : "modelview", params & 2 ? "load" : "mul",
                           params & 1 ? "push" : "nopush", w1));
    }
    case 0xDB: {
        uint32_t index = bits(w0, 16, 8), offset = bits(w0, 0, 16);
        // Index 6 is the segment table with 4 bytes per segment, so offset 0x18 is segment 6.
        if (index == 6) return make("G_MOVEWORD", w0, w1, format("segment %u = 0x%08X", offset / 4, w1));
        return make("G_MOVEWORD", w0, w1, format("index %u offset 0x%X value 0x%08X", index, offset, w1));
    }
    case 0xDC: {
        // Offset and size are stored in units of 8 bytes, the size less one unit. 0xDC080008 gives
        // index 8, offset 0 and size 16, the viewport load.
        uint32_t index = bits(w0, 0, 8), offset = bits(w0, 8, 8) * 8, size = bits(w0, 19, 5) * 8 + 8;
        if (index == 8 && offset == 0 && size == 16) return make("G_MOVEMEM", w0, w1, format("viewport 0x%08X", w1));
        return make("G_MOVEMEM", w0, w1, format("index %u offset %u size %u addr 0x%08X", index, offset, size, w1));
    }
    case 0xDD: return make("G_LOAD_UCODE", w0, w1, format("text 0x%08X data size %u", w1, bits(w0, 0, 16) + 1));
    case 0xDE: return make("G_DL", w0, w1, format("%s 0x%08X", bits(w0, 16, 8) ? "branch" : "call", w1));
    case 0xDF: return make("G_ENDDL", w0, w1, "");
    case 0xE0: return make("G_SPNOOP", w0, w1, "");
    case 0xE1: return make("G_RDPHALF_1", w0, w1, "");
    case 0xE2: return make("G_SETOTHERMODE_L", w0, w1, other_mode(w0, w1, false));
    case 0xE3: return make("G_SETOTHERMODE_H", w0, w1, other_mode(w0, w1, true));
    case 0xE4:
    case 0xE5:
        // The lower right corner is in w0 and the upper left in w1, so they are passed in swapped
        // order. The texture coordinates follow in the two G_RDPHALF commands, which get rows of
        // their own.
        return make((w0 >> 24) == 0xE4 ? "G_TEXRECT" : "G_TEXRECTFLIP", w0, w1,
                    format("tile %u ", bits(w1, 24, 3)) +
                        rect(bits(w1, 12, 12), bits(w1, 0, 12), bits(w0, 12, 12), bits(w0, 0, 12)));
    case 0xE6: return make("G_RDPLOADSYNC", w0, w1, "");
    case 0xE7: return make("G_RDPPIPESYNC", w0, w1, "");
    case 0xE8: return make("G_RDPTILESYNC", w0, w1, "");
    case 0xE9: return make("G_RDPFULLSYNC", w0, w1, "");
    case 0xEA: return make("G_SETKEYGB", w0, w1, "");
    case 0xEB: return make("G_SETKEYR", w0, w1, "");
    case 0xEC: return make("G_SETCONVERT", w0, w1, "");
    case 0xED:
        return make("G_SETSCISSOR", w0, w1,
                    format("mode %u ", bits(w1, 24, 2)) +
                        rect(bits(w0, 12, 12), bits(w0, 0, 12), bits(w1, 12, 12), bits(w1, 0, 12)));
    case 0xEE: return make("G_SETPRIMDEPTH", w0, w1, format("z 0x%04X dz 0x%04X", bits(w1, 16, 16), bits(w1, 0, 16)));
    case 0xEF: return make("G_RDPSETOTHERMODE", w0, w1, format("high 0x%06X low 0x%08X", bits(w0, 0, 24), w1));
    // The count sits less one in a coordinate with two fraction bits, which starting at bit 14
    // skips.
    case 0xF0: return make("G_LOADTLUT", w0, w1, format("tile %u count %u", bits(w1, 24, 3), bits(w1, 14, 10) + 1));
    case 0xF1: return make("G_RDPHALF_2", w0, w1, "");
    case 0xF2: return make("G_SETTILESIZE", w0, w1, tile_rect(w0, w1));
    case 0xF3:
        return make("G_LOADBLOCK", w0, w1,
                    format("tile %u from %u,%u texels %u dxt %u", bits(w1, 24, 3), bits(w0, 12, 12), bits(w0, 0, 12),
                           bits(w1, 12, 12) + 1, bits(w1, 0, 12)));
    case 0xF4: return make("G_LOADTILE", w0, w1, tile_rect(w0, w1));
    case 0xF5:
        return make(
            "G_SETTILE", w0, w1,
            format("tile %u fmt %u siz %u line %u tmem %u pal %u t %u/%u/%u s %u/%u/%u", bits(w1, 24, 3),
                   bits(w0, 21, 3), bits(w0, 19, 2), bits(w0, 9, 9), bits(w0, 0, 9), bits(w1, 20, 4), bits(w1, 18, 2),
                   bits(w1, 14, 4), bits(w1, 10, 4), bits(w1, 8, 2), bits(w1, 4, 4), bits(w1, 0, 4)));
    case 0xF6:
        return make("G_FILLRECT", w0, w1, rect(bits(w1, 12, 12), bits(w1, 0, 12), bits(w0, 12, 12), bits(w0, 0, 12)));
    case 0xF7: return make("G_SETFILLCOLOR", w0, w1, format("0x%08X", w1));
    case 0xF8: return make("G_SETFOGCOLOR", w0, w1, format("rgba 0x%08X", w1));
    case 0xF9: return make("G_SETBLENDCOLOR", w0, w1, format("rgba 0x%08X", w1));
    case 0xFA:
        return make("G_SETPRIMCOLOR", w0, w1,
                    format("rgba 0x%08X min level %u lod %u", w1, bits(w0, 8, 8), bits(w0, 0, 8)));
    case 0xFB: return make("G_SETENVCOLOR", w0, w1, format("rgba 0x%08X", w1));
    case 0xFC: return make("G_SETCOMBINE", w0, w1, combine(w0, w1));
    case 0xFD: return make("G_SETTIMG", w0, w1, image(w0, w1));
    case 0xFE: return make("G_SETZIMG", w0, w1, format("addr 0x%08X", w1));
    case 0xFF: return make("G_SETCIMG", w0, w1, image(w0, w1));
    default: {
        Row row = make("G_??", w0, w1, "");
        // The code goes into the name so that an unknown command can still be told apart in a
        // printed list.
        row.name = format("G_?? 0x%02X", w0 >> 24);
        return row;
    }
    }
}

std::vector<Row> read(uint8_t* rdram, uint32_t start, uint32_t end) {
    std::vector<Row> rows;
    // `end` is exclusive, and a last piece shorter than 8 bytes is left out; equal start and end
    // give no rows.
    for (uint32_t a = start; a + 8 <= end; a += 8) rows.push_back(read_one(rdram, a));
    return rows;
}

std::vector<Row> read_to_end(uint8_t* rdram, uint32_t start, uint32_t limit) {
    std::vector<Row> rows;
    // Reads straight on through memory without following G_DL, so a called list's commands don't
    // appear. `limit` stops the walk when no end command turns up.
    for (uint32_t i = 0; i < limit; ++i) {
        rows.push_back(read_one(rdram, start + 8 * i));
        if ((rows.back().w0 >> 24) == 0xDF) return rows;
    }
    // The added row makes the lack of an end command visible in a printed list.
    Row missing;
    missing.name = "(no G_ENDDL)";
    rows.push_back(missing);
    return rows;
}

std::vector<Row> trace(uint8_t* rdram, uint32_t start, uint32_t end, const std::vector<FakeCall>& calls) {
    std::vector<Row> rows;
    size_t next = 0;
    // Calls go before the first command whose address is not below their position: a call at
    // 0x80100008 comes after the command at 0x80100000 and before the one at 0x80100008. Just the
    // front call is tested, so the calls must be in position order; those past the last command
    // follow at the end.
    for (const Row& command : read(rdram, start, end)) {
        while (next < calls.size() && calls[next].dl_position <= command.address) rows.push_back(called(calls[next++]));
        rows.push_back(command);
    }
    while (next < calls.size()) rows.push_back(called(calls[next++]));
    return rows;
}

void append(uint8_t* rdram, gbi::Command command) {
    // The write position is itself kept in console memory, so it must already point at a list with
    // room for 8 more bytes.
    uint32_t slot = kalvo::read_u32(rdram, gfx_dl_ptr);
    kalvo::write_u32(rdram, slot, command.w0);
    kalvo::write_u32(rdram, slot + 4, command.w1);
    // Moving the position on by one command makes the next append, or code that reads the same
    // pointer, continue after this one.
    kalvo::write_u32(rdram, gfx_dl_ptr, slot + 8);
}

::testing::AssertionResult same_rows(const std::vector<Row>& got, const std::vector<Row>& want) {
    size_t first = 0;
    while (first < got.size() && first < want.size() && got[first] == want[first]) ++first;
    // `first` equals both sizes only when every row matched. If one list is merely the start of
    // the other, it stops at the shorter one's length and that row is marked.
    if (first == got.size() && first == want.size()) return ::testing::AssertionSuccess();

    // Starting at 4 keeps `width - 3` in the heading at 1 or more. As the width covers the longest
    // got row, the padding below can't go under zero.
    size_t width = 4;
    for (const Row& row : got) width = std::max(width, row.text().size());
    std::ostringstream out;
    out << "rows differ from row " << first << " (got " << got.size() << " rows, want " << want.size() << ")\n";
    out << "      " << std::string("got").append(width - 3, ' ') << " | want\n";
    // Runs to the longer list's end, leaving the shorter side blank.
    for (size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
        std::string left = i < got.size() ? got[i].text() : "";
        std::string right = i < want.size() ? want[i].text() : "";
        out << (i == first ? ">>" : "  ") << format("%3zu ", i) << left << std::string(width - left.size(), ' ')
            << " | " << right << "\n";
    }
    return ::testing::AssertionFailure() << out.str();
}

// ---- expected rows ---------------------------------------------------------------------------

Row called(const std::string& function, std::initializer_list<Shown> shown) {
    Row row;
    row.name = function;
    row.call = true;
    // Calls are compared by this text, so it must have the same form as in the FakeCall overload
    // below, and the values must be given in the order the fake logs them.
    for (const Shown& s : shown) row.fields += (row.fields.empty() ? "" : " ") + s.name + "=" + s.text;
    return row;
}

Row called(const FakeCall& fake_call) {
    Row row;
    row.name = fake_call.name;
    row.call = true;
    for (const auto& [name, text] : fake_call.shown) row.fields += (row.fields.empty() ? "" : " ") + name + "=" + text;
    return row;
}

namespace f3 = gbi::f3dex2;
namespace rdp = gbi::rdp;

// For words copied from a captured list; like the builders below it goes through decode, so a
// mismatch prints both sides in the same terms.
Row raw(uint32_t w0, uint32_t w1) { return decode(w0, w1); }
Row noop() { return decode(f3::noop()); }
Row vtx(uint32_t count, uint32_t first, uint32_t address) { return decode(f3::vtx(count, first, address)); }
Row tri1(uint32_t a, uint32_t b, uint32_t c) { return decode(f3::tri1(a, b, c)); }
Row tri2(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f) {
    return decode(f3::tri2(a, b, c, d, e, f));
}
Row texture(uint32_t scale_s, uint32_t scale_t, uint32_t level, uint32_t tile, bool on) {
    return decode(f3::texture(scale_s, scale_t, level, tile, on));
}
Row popmtx(uint32_t levels) { return decode(f3::popMtx(levels)); }
Row geometrymode(uint32_t clear_bits, uint32_t set_bits) { return decode(f3::geometryMode(clear_bits, set_bits)); }
Row mtx(uint32_t address, uint32_t params) { return decode(f3::mtx(address, params)); }
Row moveword(uint32_t index, uint32_t offset, uint32_t value) { return decode(f3::moveWord(index, offset, value)); }
Row segment(uint32_t index, uint32_t base) { return decode(f3::segment(index, base)); }
Row movemem(uint32_t index, uint32_t offset, uint32_t size, uint32_t address) {
    return decode(f3::moveMem(index, offset, size, address));
}
Row viewport(uint32_t address) { return decode(f3::viewport(address)); }
Row call_dl(uint32_t address) { return decode(f3::dl(address)); }
Row branch_dl(uint32_t address) { return decode(f3::branch(address)); }
Row enddl() { return decode(f3::end()); }
Row othermode_l(uint32_t shift, uint32_t length, uint32_t data) {
    return decode(f3::setOtherModeL(shift, length, data));
}
Row othermode_h(uint32_t shift, uint32_t length, uint32_t data) {
    return decode(f3::setOtherModeH(shift, length, data));
}
// The type is placed at bits 20 and 21, where other_mode looks for it: value 1 gives data
// 0x00100000 and reads "2cycle".
Row cycle_type(CycleType type) { return othermode_h(20, 2, static_cast<uint32_t>(type) << 20); }
Row render_mode(uint32_t w1) { return othermode_l(3, 29, w1); }
Row pipesync() { return decode(rdp::pipeSync()); }
Row loadsync() { return decode(rdp::loadSync()); }
Row tilesync() { return decode(rdp::tileSync()); }
Row fullsync() { return decode(rdp::fullSync()); }
Row scissor(double x0, double y0, double x1, double y1) {
    // Takes pixels and passes on quarter pixels, so 320 goes in as 1280; the mode is fixed at 0.
    return decode(rdp::setScissor(0, quarters(x0), quarters(y0), quarters(x1), quarters(y1)));
}
Row fillrect(double x0, double y0, double x1, double y1) {
    return decode(rdp::fillRect(quarters(x0), quarters(y0), quarters(x1), quarters(y1)));
}
Row texrect(double x0, double y0, double x1, double y1, uint32_t tile) {
    // Gives one row for the rectangle alone; the coordinate commands after it need rows of their
    // own in an expected list.
    return decode(rdp::textureRect(quarters(x0), quarters(y0), quarters(x1), quarters(y1), tile));
}
Row setfillcolor(uint32_t color) { return decode(rdp::setFillColor(color)); }
Row setfogcolor(uint32_t rgba) { return decode(rdp::setFogColor(rgba)); }
Row setblendcolor(uint32_t rgba) { return decode(rdp::setBlendColor(rgba)); }
Row setprimcolor(uint32_t rgba, uint32_t min_level, uint32_t lod_fraction) {
    // The encoder takes the colour last and this builder takes it first. All three are uint32_t,
    // so the compiler wouldn't notice a swap.
    return decode(rdp::setPrimColor(min_level, lod_fraction, rgba));
}
Row setenvcolor(uint32_t rgba) { return decode(rdp::setEnvColor(rgba)); }
// The mask drops the command byte, so w0 can be given whole as it stands in a list.
Row setcombine(uint32_t w0, uint32_t w1) { return decode(rdp::setCombine(w0 & 0xFFFFFF, w1)); }
Row setcimg(uint32_t fmt, uint32_t siz, uint32_t width, uint32_t address) {
    return decode(rdp::setColorImage(fmt, siz, width, address));
}
Row setzimg(uint32_t address) { return decode(rdp::setDepthImage(address)); }
Row settimg(uint32_t fmt, uint32_t siz, uint32_t width, uint32_t address) {
    return decode(rdp::setTextureImage(fmt, siz, width, address));
}
Row settile(const gbi::rdp::TileFields& tile) { return decode(rdp::setTile(tile)); }
Row settilesize(uint32_t tile, double uls, double ult, double lrs, double lrt) {
    return decode(rdp::setTileSize(tile, quarters(uls), quarters(ult), quarters(lrs), quarters(lrt)));
}
Row loadtile(uint32_t tile, double uls, double ult, double lrs, double lrt) {
    return decode(rdp::loadTile(tile, quarters(uls), quarters(ult), quarters(lrs), quarters(lrt)));
}
Row loadblock(uint32_t tile, uint32_t uls, uint32_t ult, uint32_t texels, uint32_t dxt) {
    // Takes the real number of texels and passes on the last one's index, so it must be at least
    // 1; 0 would wrap round.
    return decode(rdp::loadBlock(tile, uls, ult, texels - 1, dxt));
}
// The last entry's index is given in quarter units: 16 colours pass (16 - 1) * 4 = 60. `count`
// must be at least 1 here too.
Row loadtlut(uint32_t tile, uint32_t count) { return decode(rdp::loadTLUT(tile, 0, 0, (count - 1) * 4, 0)); }

}  // namespace fh_test::dl

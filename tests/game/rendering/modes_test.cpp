// Combine and render modes by number: one command per change of mode, nothing for
// a number outside the tables, and the tables' words checked against their meaning.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "rendering/rendering.h"
#include "support/game_rendering.h"

namespace rendering_modes_test {

using namespace fh_test::dl;

// Drives the two mode setters directly and reads back what they leave in the display list. A
// setter remembers the last number it was given and writes a command only when the number changes,
// so a test that counts commands has to control that memory as well as the list. The tables
// further down use the same two helpers to compare the emitted words with words packed from names.
class ModesTest : public fh_test::RenderingTest {
protected:
    // The number travels as a 32-bit register value, so -1 goes in as 0xFFFFFFFF and -5 as
    // 0xFFFFFFFB, while the caches are compared as signed numbers.
    void combine(int32_t mode) { call(game::func_0020B708, {static_cast<uint32_t>(mode)}); }
    void render(int32_t mode) { call(game::static_0_0020BC94, {static_cast<uint32_t>(mode)}); }
    // A fresh list with nothing cached.
    void restart() {
        // Rewinding lets frame_rows() show the current case alone. The caches must go back to -1
        // too: a 7 left by the case before would make this case's first 7 emit nothing.
        rewind_list();
        set_mode_caches(-1, -1);
    }
};

// Words of the modes the sequence tests use.
const Row combine_7 = setcombine(0xFCFF97FF, 0xFF14FE3F);
const Row combine_8 = setcombine(0xFCFF96AC, 0xF0FCFE38);
const Row combine_3 = setcombine(0xFC30C204, 0x5FFEFFF8);
// Modes 7 and 30 have no row in the anti-aliased table, so their words are the same with the flag
// on or off and the sequence tests need not set it.
const Row render_7 = render_mode(0xC8112E10);
const Row render_30 = render_mode(0x00552048);

// Each case feeds a run of numbers to the setter from a forgotten cache, then checks both the
// commands written and the number remembered. The two can differ: a number may be remembered
// without anything being written.
TEST_F(ModesTest, CombineModeEmitsOncePerChange) {
    struct Case {
        const char* name;
        std::vector<int32_t> modes;
        std::vector<Row> want;
        int32_t cache_after;
    };
    // The table holds modes 0 to 41, so 42 is the first number past its end; it writes nothing but
    // is still remembered. A negative number behaves alike: in 7, -5, 7 the last 7 emits again,
    // which can only happen because -5 replaced the first 7 in the cache. -1 is also the value
    // restart() stores, so it stands for no mode at all.
    const Case cases[] = {
        {"same twice", {7, 7}, {combine_7}, 7},
        {"back and forth", {7, 8, 7}, {combine_7, combine_8, combine_7}, 7},
        {"minus one is like forgetting", {-1}, {}, -1},
        {"after minus one the next emits", {-1, 7}, {combine_7}, 7},
        {"past the table is cached", {42, 42}, {}, 42},
        {"then a valid one emits", {42, 3}, {combine_3}, 3},
        {"a negative number emits nothing", {7, -5, 7}, {combine_7, combine_7}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        for (int32_t mode : c.modes) combine(mode);
        EXPECT_TRUE(same_rows(frame_rows(), c.want));
        // Checked apart from the rows, since a wrong cache shows up in the list only at the next
        // call.
        EXPECT_EQ(combine_mode_cache(), c.cache_after);
    }
}

TEST_F(ModesTest, RenderModeEmitsOncePerChange) {
    struct Case {
        const char* name;
        std::vector<int32_t> modes;
        std::vector<Row> want;
        int32_t cache_after;
    };
    // The render table ends at mode 30, so 31 is the first number outside it and the pair 31, 30
    // steps from just past the end to the last valid entry.
    const Case cases[] = {
        {"same twice", {7, 7}, {render_7}, 7},
        {"back and forth", {7, 30, 7}, {render_7, render_30, render_7}, 7},
        {"minus one is like forgetting", {-1}, {}, -1},
        {"past the table is cached", {31, 31}, {}, 31},
        {"then a valid one emits", {31, 30}, {render_30}, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        for (int32_t mode : c.modes) render(mode);
        EXPECT_TRUE(same_rows(frame_rows(), c.want));
        EXPECT_EQ(render_mode_cache(), c.cache_after);
    }
}

// The second pair of calls repeats the numbers of the first, so without the invalidation in
// between the list would hold two rows instead of four. Both caches have to read -1, because each
// setter compares against its own.
TEST_F(ModesTest, InvalidatingReEmitsTheCurrentModes) {
    combine(7);
    render(7);
    call(game::gfx_invalidate_mode_cache);
    EXPECT_EQ(combine_mode_cache(), -1);
    EXPECT_EQ(render_mode_cache(), -1);
    combine(7);
    render(7);
    EXPECT_TRUE(same_rows(frame_rows(), {combine_7, render_7, combine_7, render_7}));
}

// Some modes have a second word for anti-aliasing and others ignore the flag. Modes 0 and 2 share
// the plain word 0x0C184A50, yet only mode 0 changes, so the choice hangs on the number and not on
// the word. Mode 12 changes in its blender half as well as its mode bits (0x0040 to 0x0050), and
// mode 20 still emits a command although its word is zero.
TEST_F(ModesTest, RenderModeWordFollowsTheAntiAliasingFlag) {
    struct Case {
        int32_t mode;
        bool aa;
        uint32_t w1;
    };
    const Case cases[] = {
        {0, false, 0x0C184A50},  {0, true, 0x0C1849D8},  {2, false, 0x0C184A50},  {2, true, 0x0C184A50},
        {12, false, 0x004045D0}, {12, true, 0x005045D8}, {16, false, 0x00504B53}, {16, true, 0x00504B53},
        {20, false, 0x00000000}, {20, true, 0x00000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " aa " << c.aa);
        // The same mode comes twice in a row with the flag flipped; without forgetting the cache
        // the second call would count as unchanged and write nothing.
        restart();
        set_aa(c.aa);
        render(c.mode);
        EXPECT_TRUE(same_rows(frame_rows(), {raw(0xE200001C, c.w1)}));
    }
}

// The cache holds the mode number alone, so flipping the flag does not make a mode look changed.
// The flag matters once a command is really written: mode 1 goes out with its plain word,
// 0xC8104A50, because the flag is off by then, and mode 0 returns to its anti-aliased word after
// the flag is set again.
TEST_F(ModesTest, FlagIsReadAtEachEmissionOnly) {
    set_aa(true);
    render(0);
    set_aa(false);
    render(0);  // cached: the changed flag alone emits nothing
    render(1);
    set_aa(true);
    render(0);
    EXPECT_TRUE(same_rows(frame_rows(), {render_mode(0x0C1849D8), render_mode(0xC8104A50), render_mode(0x0C1849D8)}));
}

// ---- the tables against their meaning -------------------------------------------------------------
// Each mode's decoded form, packed field by field as the combiner and the blender
// read their words, must give the words the setters emit.

uint32_t combiner_input(const std::string& name, int slot) {
    // slot: 0 colour a, 1 colour b, 2 colour c, 3 colour d, 4 alpha a/b/d, 5 alpha c.
    static const std::map<std::string, uint32_t> k_common = {{"COMBINED", 0},  {"TEXEL0", 1}, {"TEXEL1", 2},
                                                             {"PRIMITIVE", 3}, {"SHADE", 4},  {"ENVIRONMENT", 5}};
    // Codes that only the colour c slot accepts. LOD_FRACTION is 13 here but 0 in the alpha c
    // slot, which is why a name cannot be looked up without its slot.
    static const std::map<std::string, uint32_t> k_c = {
        {"SCALE", 6},        {"COMBINED_ALPHA", 7},   {"TEXEL0_ALPHA", 8},
        {"TEXEL1_ALPHA", 9}, {"PRIMITIVE_ALPHA", 10}, {"SHADE_ALPHA", 11},
        {"ENV_ALPHA", 12},   {"LOD_FRACTION", 13},    {"PRIM_LOD_FRAC", 14},
        {"K5", 15}};
    static const std::map<std::string, uint32_t> k_alpha_c = {{"LOD_FRACTION", 0}, {"TEXEL0", 1}, {"TEXEL1", 2},
                                                              {"PRIMITIVE", 3},    {"SHADE", 4},  {"ENVIRONMENT", 5},
                                                              {"PRIM_LOD_FRAC", 6}};
    // Zero is written as all ones in the width of the field: 31 in the five bits of colour c, 15
    // in the four bits of colour a and b, and 7 in the three-bit fields.
    if (name == "0") return slot == 2 ? 31 : (slot <= 1 ? 15 : 7);
    // One has a code in these slots only; in another slot the name falls through to a table that
    // lacks it and at() throws, so a misspelt or misplaced name cannot pass as code 0.
    if (name == "1" && (slot == 0 || slot == 3 || slot == 4)) return 6;
    if (slot == 5) return k_alpha_c.at(name);
    // Colour c tries its own names first and then falls back to the common ones, so TEXEL0 and
    // SHADE work there too.
    if (slot == 2 && k_c.count(name)) return k_c.at(name);
    return k_common.at(name);
}

// "a, b, c, d / a, b, c, d" -> the eight input codes.
std::vector<uint32_t> cycle_inputs(const std::string& text) {
    std::vector<uint32_t> codes;
    std::string item;
    std::istringstream in(text);
    int position = 0;
    // The fourth item ends at the slash between the colour and alpha halves, the others at a
    // comma, and the eighth at the end of the text.
    while (std::getline(in, item, position == 3 ? '/' : ',')) {
        // Blanks around the separators are trimmed, as the names are matched exactly: " TEXEL0 "
        // would not be found.
        item.erase(0, item.find_first_not_of(' '));
        item.erase(item.find_last_not_of(' ') + 1);
        // Turns the position in the text into a slot. Alpha a, b and d share slot 4 because they
        // take the same codes; alpha c, at position 6, has its own.
        static const int k_slot[] = {0, 1, 2, 3, 4, 4, 5, 4};
        codes.push_back(combiner_input(item, k_slot[position]));
        ++position;
    }
    EXPECT_EQ(codes.size(), 8u) << text;
    // A short text has already failed the check above; padding keeps the packing, which indexes up
    // to 7, within the vector so that the remaining modes still run.
    codes.resize(8);
    return codes;
}

// One combine mode in words. Each cycle reads "colour a, b, c, d / alpha a, b, c, d", and the
// combiner computes (a - b) * c + d for each half.
struct CombineMeaning {
    int32_t mode;
    const char* cycle1;
    const char* cycle2;
};
// By that formula "0, 0, 0, COMBINED" passes the first cycle's result on unchanged, and "COMBINED,
// 0, SHADE, 0" multiplies it by the shade. Rows whose two cycles read alike, such as 24, 25 and
// 40, compute the same thing whichever cycle is used. The rows hold one entry for each mode number
// from 0 to 41.
const CombineMeaning k_combine_meanings[] = {
    {0, "PRIMITIVE, ENVIRONMENT, TEXEL0, ENVIRONMENT / SHADE, 0, TEXEL0, 0", "0, 0, 0, COMBINED / 0, 0, 0, COMBINED"},
    {1, "PRIMITIVE, ENVIRONMENT, TEXEL0, ENVIRONMENT / SHADE, 0, TEXEL0, 0",
     "0, 0, 0, COMBINED / COMBINED, 0, ENVIRONMENT, 0"},
    {2, "PRIMITIVE, ENVIRONMENT, TEXEL0, ENVIRONMENT / TEXEL0, 0, PRIMITIVE, 0",
     "0, 0, 0, COMBINED / 0, 0, 0, COMBINED"},
    {3, "PRIMITIVE, ENVIRONMENT, TEXEL0, ENVIRONMENT / SHADE, 0, TEXEL0, 0",
     "COMBINED, 0, SHADE, 0 / 0, 0, 0, COMBINED"},
    {4, "PRIMITIVE, ENVIRONMENT, TEXEL0, ENVIRONMENT / TEXEL0, 0, PRIMITIVE, 0",
     "COMBINED, 0, SHADE, 0 / 0, 0, 0, COMBINED"},
    {5, "TEXEL1, TEXEL0, LOD_FRACTION, TEXEL0 / TEXEL1, TEXEL0, LOD_FRACTION, TEXEL0",
     "0, 0, 0, COMBINED / 0, 0, 0, SHADE"},
    {6, "0, 0, 0, TEXEL0 / TEXEL0, 0, PRIMITIVE, 0", "0, 0, 0, COMBINED / 0, 0, 0, COMBINED"},
    {7, "0, 0, 0, TEXEL0 / TEXEL0, 0, PRIMITIVE, 0", "0, 0, 0, COMBINED / COMBINED, 0, ENVIRONMENT, 0"},
    {8, "0, 0, 0, TEXEL0 / TEXEL0, 0, PRIMITIVE, 0", "ENVIRONMENT, COMBINED, ENV_ALPHA, COMBINED / 0, 0, 0, COMBINED"},
    {9, "0, 0, 0, TEXEL0 / TEXEL0, 0, PRIMITIVE, 0", "ENVIRONMENT, COMBINED, SHADE, COMBINED / 0, 0, 0, COMBINED"},
    {10, "0, 0, 0, TEXEL0 / TEXEL0, 0, PRIMITIVE, 0", "0, 0, 0, ENVIRONMENT / COMBINED, 0, ENVIRONMENT, 0"},
    {11, "0, 0, 0, TEXEL0 / TEXEL0, 0, PRIMITIVE, 0",
     "ENVIRONMENT, COMBINED, ENV_ALPHA, COMBINED / COMBINED, 0, PRIMITIVE, 0"},
    {12, "TEXEL1, TEXEL0, LOD_FRACTION, TEXEL0 / TEXEL1, TEXEL0, LOD_FRACTION, TEXEL0",
     "COMBINED, 0, SHADE, 0 / 0, 0, 0, SHADE"},
    {13, "TEXEL0, 0, SHADE, 0 / TEXEL0, 0, PRIMITIVE, 0", "0, 0, 0, COMBINED / 0, 0, 0, COMBINED"},
    {14, "TEXEL0, 0, SHADE, 0 / TEXEL0, 0, PRIMITIVE, 0", "0, 0, 0, COMBINED / COMBINED, 0, ENVIRONMENT, 0"},
    {15, "TEXEL0, 0, SHADE, 0 / TEXEL0, 0, PRIMITIVE, 0",
     "ENVIRONMENT, COMBINED, ENV_ALPHA, COMBINED / 0, 0, 0, COMBINED"},
    {16, "TEXEL0, 0, SHADE, 0 / TEXEL0, 0, PRIMITIVE, 0", "0, 0, 0, ENVIRONMENT / COMBINED, 0, ENVIRONMENT, 0"},
    {17, "TEXEL0, 0, SHADE, 0 / TEXEL0, 0, PRIMITIVE, 0",
     "ENVIRONMENT, COMBINED, ENV_ALPHA, COMBINED / COMBINED, 0, PRIMITIVE, 0"},
    {18, "0, 0, 0, PRIMITIVE / 0, 0, 0, PRIMITIVE", "0, 0, 0, COMBINED / 0, 0, 0, COMBINED"},
    {19, "PRIMITIVE, 0, SHADE, 0 / 0, 0, 0, PRIMITIVE", "0, 0, 0, COMBINED / 0, 0, 0, COMBINED"},
    {20, "PRIMITIVE, 0, SHADE, 0 / 0, 0, 0, PRIMITIVE", "0, 0, 0, COMBINED / COMBINED, 0, ENVIRONMENT, 0"},
    {21, "PRIMITIVE, 0, SHADE, 0 / 0, 0, 0, PRIMITIVE",
     "ENVIRONMENT, COMBINED, ENV_ALPHA, COMBINED / 0, 0, 0, COMBINED"},
    {22, "0, 0, 0, PRIMITIVE / 0, 0, 0, PRIMITIVE", "ENVIRONMENT, COMBINED, SHADE, COMBINED / 0, 0, 0, COMBINED"},
    {23, "PRIMITIVE, 0, SHADE, 0 / 0, 0, 0, PRIMITIVE", "0, 0, 0, ENVIRONMENT / COMBINED, 0, ENVIRONMENT, 0"},
    {24, "0, 0, 0, TEXEL0 / TEXEL0, 0, PRIMITIVE, 0", "0, 0, 0, TEXEL0 / TEXEL0, 0, PRIMITIVE, 0"},
    {25, "0, 0, 0, PRIMITIVE / 0, 0, 0, PRIMITIVE", "0, 0, 0, PRIMITIVE / 0, 0, 0, PRIMITIVE"},
    {26, "ENVIRONMENT, PRIMITIVE, TEXEL1, PRIMITIVE / TEXEL0, 0, ENVIRONMENT, 0",
     "0, 0, 0, COMBINED / 0, 0, 0, COMBINED"},
    {27, "TEXEL0, 0, ENVIRONMENT, 0 / TEXEL1, 0, ENVIRONMENT, 0", "0, 0, 0, COMBINED / 0, 0, 0, COMBINED"},
    {28, "0, 0, 0, SHADE / 0, 0, 0, SHADE", "0, 0, 0, SHADE / 0, 0, 0, SHADE"},
    {29, "PRIMITIVE, ENVIRONMENT, TEXEL0, ENVIRONMENT / TEXEL0, 0, PRIMITIVE, 0",
     "PRIMITIVE, ENVIRONMENT, TEXEL0, ENVIRONMENT / TEXEL0, 0, PRIMITIVE, 0"},
    {30, "ENVIRONMENT, SHADE, TEXEL0, SHADE / SHADE, 0, TEXEL0, 0",
     "ENVIRONMENT, SHADE, TEXEL0, SHADE / SHADE, 0, TEXEL0, 0"},
    {31, "TEXEL0, 0, SHADE, 0 / 0, 0, 0, SHADE", "TEXEL0, 0, SHADE, 0 / 0, 0, 0, SHADE"},
    {32, "0, 0, 0, 0 / TEXEL0, 0, PRIMITIVE, 0", "0, 0, 0, COMBINED / 0, 0, 0, COMBINED"},
    {33, "TEXEL1, TEXEL0, LOD_FRACTION, TEXEL0 / 0, 0, 0, PRIMITIVE",
     "PRIMITIVE, ENVIRONMENT, COMBINED, ENVIRONMENT / 0, 0, 0, COMBINED"},
    {34, "PRIMITIVE, 0, SHADE, 0 / TEXEL1, TEXEL0, LOD_FRACTION, TEXEL0",
     "COMBINED, ENVIRONMENT, COMBINED_ALPHA, ENVIRONMENT / 0, 0, 0, PRIMITIVE"},
    {35, "ENVIRONMENT, 0, SHADE, 0 / TEXEL1, TEXEL0, LOD_FRACTION, TEXEL0",
     "PRIMITIVE, COMBINED, COMBINED_ALPHA, COMBINED / 0, 0, 0, PRIMITIVE"},
    {36, "0, 0, 0, 1 / TEXEL0, 0, PRIMITIVE, 0", "0, 0, 0, COMBINED / 0, 0, 0, COMBINED"},
    {37, "0, 0, 0, 1 / TEXEL0, 0, SHADE, 0", "0, 0, 0, COMBINED / 0, 0, 0, COMBINED"},
    {38, "TEXEL0, 0, SHADE, 0 / TEXEL0, 0, SHADE, 0", "TEXEL0, 0, SHADE, 0 / TEXEL0, 0, SHADE, 0"},
    {39, "PRIMITIVE, ENVIRONMENT, TEXEL0, ENVIRONMENT / SHADE, 0, TEXEL0, 0",
     "PRIMITIVE, ENVIRONMENT, TEXEL0, ENVIRONMENT / SHADE, 0, TEXEL0, 0"},
    {40, "0, 0, 0, TEXEL0 / 0, 0, 0, TEXEL0", "0, 0, 0, TEXEL0 / 0, 0, 0, TEXEL0"},
    {41, "TEXEL0, 0, PRIMITIVE, 0 / TEXEL0, 0, PRIMITIVE, 0", "TEXEL0, 0, PRIMITIVE, 0 / TEXEL0, 0, PRIMITIVE, 0"},
};

// Independent of the words written out for the sequence tests: the expected command is built from
// names, so a wrong bit in a table word shows up against a readable formula.
TEST_F(ModesTest, EveryCombineWordPacksItsInputs) {
    for (const CombineMeaning& m : k_combine_meanings) {
        SCOPED_TRACE(m.mode);
        std::vector<uint32_t> c1 = cycle_inputs(m.cycle1), c2 = cycle_inputs(m.cycle2);
        // The two cycles are interleaved across both words. Mode 3 as an example: PRIMITIVE 3 <<
        // 20, TEXEL0 1 << 15, SHADE 4 << 12 and TEXEL0 1 << 9 from cycle 1, then COMBINED 0 << 5
        // and SHADE 4 from cycle 2, give 0xFC30C204, the first word of combine_3.
        uint32_t w0 = 0xFC000000 | c1[0] << 20 | c1[2] << 15 | c1[4] << 12 | c1[6] << 9 | c2[0] << 5 | c2[2];
        uint32_t w1 = c1[1] << 28 | c2[1] << 24 | c2[4] << 21 | c2[6] << 18 | c1[3] << 15 | c1[5] << 12 | c1[7] << 9 |
                      c2[3] << 6 | c2[5] << 3 | c2[7];
        restart();
        combine(m.mode);
        EXPECT_TRUE(same_rows(frame_rows(), {raw(w0, w1)}));
    }
    // Guards the table itself: a row that got lost would otherwise just leave its mode unchecked.
    EXPECT_EQ(std::size(k_combine_meanings), 42u);
}

// "P*A + M*B" -> the blender cycle's four inputs in word order (P, A, M, B).
std::vector<uint32_t> blender_inputs(const std::string& text) {
    // P and M pick from the same colours, so one map serves both. A and B have separate maps
    // because code 0 is A_IN in one and 1MA in the other, and "1" exists for B alone.
    static const std::map<std::string, uint32_t> k_pm = {{"CLR_IN", 0}, {"CLR_MEM", 1}, {"CLR_BL", 2}, {"CLR_FOG", 3}};
    static const std::map<std::string, uint32_t> k_a = {{"A_IN", 0}, {"A_FOG", 1}, {"A_SHADE", 2}, {"0", 3}};
    static const std::map<std::string, uint32_t> k_b = {{"1MA", 0}, {"A_MEM", 1}, {"1", 2}, {"0", 3}};
    std::string p, a, m, b;
    std::istringstream in(text);
    std::string first, plus, second;
    in >> first >> plus >> second;
    // Splitting on white space leaves "P*A" and "M*B", so the text may have no blanks around the
    // star but needs them around the plus.
    p = first.substr(0, first.find('*'));
    a = first.substr(first.find('*') + 1);
    m = second.substr(0, second.find('*'));
    b = second.substr(second.find('*') + 1);
    return {k_pm.at(p), k_a.at(a), k_pm.at(m), k_b.at(b)};
}

// Coverage and depth-mode names are values of two-bit fields, not separate flags: CVG_DST_SAVE
// (0x300) equals WRAP and FULL together, and ZMODE_DEC (0xC00) equals INTER and XLU. A text may
// therefore name only one of each. The zero-valued names add no bits and just spell out the
// choice.
uint32_t mode_bits(const std::string& text) {
    static const std::map<std::string, uint32_t> k_bits = {
        {"AA_EN", 0x8},          {"Z_CMP", 0x10},         {"Z_UPD", 0x20},           {"IM_RD", 0x40},
        {"CLR_ON_CVG", 0x80},    {"CVG_DST_CLAMP", 0},    {"CVG_DST_WRAP", 0x100},   {"CVG_DST_FULL", 0x200},
        {"CVG_DST_SAVE", 0x300}, {"ZMODE_OPA", 0},        {"ZMODE_INTER", 0x400},    {"ZMODE_XLU", 0x800},
        {"ZMODE_DEC", 0xC00},    {"CVG_X_ALPHA", 0x1000}, {"ALPHA_CVG_SEL", 0x2000}, {"FORCE_BL", 0x4000},
        {"LOW3=3", 0x3}};
    uint32_t bits = 0;
    std::istringstream in(text);
    std::string item;
    while (in >> item)
        if (item != "|") bits |= k_bits.at(item);
    return bits;
}

// One render mode in words: the low half as named bits, and the two blender cycles that fill the
// high half.
struct RenderMeaning {
    int32_t mode;
    const char* bits;
    const char* cycle1;
    const char* cycle2;
};
// Without anti-aliasing.
const RenderMeaning k_render_meanings[] = {
    {0, "Z_CMP | IM_RD | CVG_DST_FULL | ZMODE_XLU | FORCE_BL", "CLR_IN*0 + CLR_IN*1", "CLR_IN*A_IN + CLR_MEM*1MA"},
    {1, "Z_CMP | IM_RD | CVG_DST_FULL | ZMODE_XLU | FORCE_BL", "CLR_FOG*A_SHADE + CLR_IN*1MA",
     "CLR_IN*A_IN + CLR_MEM*1MA"},
    {2, "Z_CMP | IM_RD | CVG_DST_FULL | ZMODE_XLU | FORCE_BL", "CLR_IN*0 + CLR_IN*1", "CLR_IN*A_IN + CLR_MEM*1MA"},
    {3, "Z_CMP | IM_RD | CVG_DST_SAVE | ZMODE_XLU | FORCE_BL", "CLR_IN*0 + CLR_IN*1", "CLR_IN*A_IN + CLR_MEM*1MA"},
    {4, "Z_CMP | IM_RD | CVG_DST_FULL | ZMODE_DEC | FORCE_BL", "CLR_FOG*A_SHADE + CLR_IN*1MA",
     "CLR_IN*A_IN + CLR_MEM*1MA"},
    {5, "Z_CMP | Z_UPD | IM_RD | CLR_ON_CVG | CVG_DST_WRAP | ZMODE_OPA | FORCE_BL", "CLR_FOG*A_SHADE + CLR_IN*1MA",
     "CLR_IN*A_IN + CLR_MEM*1MA"},
    {6, "AA_EN | Z_CMP | Z_UPD | IM_RD | CVG_DST_CLAMP | ZMODE_OPA | CVG_X_ALPHA | ALPHA_CVG_SEL",
     "CLR_FOG*A_SHADE + CLR_IN*1MA", "CLR_IN*A_IN + CLR_MEM*A_MEM"},
    {7, "Z_CMP | CVG_DST_FULL | ZMODE_DEC | ALPHA_CVG_SEL", "CLR_FOG*A_SHADE + CLR_IN*1MA",
     "CLR_IN*A_IN + CLR_MEM*A_MEM"},
    {8, "AA_EN | Z_CMP | Z_UPD | IM_RD | CVG_DST_CLAMP | ZMODE_INTER | ALPHA_CVG_SEL", "CLR_FOG*A_SHADE + CLR_IN*1MA",
     "CLR_IN*A_IN + CLR_MEM*A_MEM"},
    {9, "AA_EN | Z_CMP | Z_UPD | CVG_DST_CLAMP | ZMODE_INTER | ALPHA_CVG_SEL", "CLR_FOG*A_SHADE + CLR_IN*1MA",
     "CLR_IN*A_IN + CLR_MEM*A_MEM"},
    {10, "Z_CMP | Z_UPD | CVG_DST_FULL | ZMODE_OPA | ALPHA_CVG_SEL", "CLR_FOG*A_SHADE + CLR_IN*1MA",
     "CLR_IN*A_IN + CLR_MEM*A_MEM"},
    {11, "AA_EN | Z_CMP | Z_UPD | CVG_DST_CLAMP | ZMODE_OPA | ALPHA_CVG_SEL", "CLR_FOG*A_SHADE + CLR_IN*1MA",
     "CLR_IN*A_IN + CLR_MEM*A_MEM"},
    {12, "Z_CMP | IM_RD | CLR_ON_CVG | CVG_DST_WRAP | ZMODE_INTER | FORCE_BL", "CLR_IN*A_IN + CLR_MEM*1MA",
     "CLR_IN*A_IN + CLR_IN*1MA"},
    {13, "Z_CMP | IM_RD | CVG_DST_SAVE | ZMODE_XLU | FORCE_BL", "CLR_IN*A_IN + CLR_MEM*1MA",
     "CLR_IN*A_IN + CLR_MEM*1MA"},
    {14, "Z_CMP | IM_RD | CVG_DST_FULL | ZMODE_XLU | FORCE_BL", "CLR_IN*A_IN + CLR_MEM*1MA",
     "CLR_IN*A_IN + CLR_MEM*1MA"},
    {15, "Z_CMP | IM_RD | CVG_DST_FULL | ZMODE_DEC | FORCE_BL", "CLR_IN*A_IN + CLR_MEM*1MA",
     "CLR_IN*A_IN + CLR_MEM*1MA"},
    {16, "Z_CMP | IM_RD | CVG_DST_SAVE | ZMODE_XLU | FORCE_BL | LOW3=3", "CLR_IN*A_IN + CLR_MEM*1MA",
     "CLR_IN*A_IN + CLR_MEM*1MA"},
    {17, "AA_EN | Z_CMP | Z_UPD | IM_RD | CVG_DST_CLAMP | ZMODE_OPA | CVG_X_ALPHA | ALPHA_CVG_SEL",
     "CLR_IN*A_IN + CLR_MEM*A_MEM", "CLR_IN*A_IN + CLR_MEM*A_MEM"},
    {18, "AA_EN | CVG_DST_CLAMP | ZMODE_OPA | CVG_X_ALPHA | ALPHA_CVG_SEL | FORCE_BL", "CLR_IN*0 + CLR_IN*1",
     "CLR_IN*0 + CLR_IN*1"},
    {19, "IM_RD | CVG_DST_SAVE | ZMODE_OPA | FORCE_BL", "CLR_IN*A_IN + CLR_MEM*1MA", "CLR_IN*A_IN + CLR_MEM*1MA"},
    {20, "CVG_DST_CLAMP | ZMODE_OPA", "CLR_IN*A_IN + CLR_IN*1MA", "CLR_IN*A_IN + CLR_IN*1MA"},
    {21, "IM_RD | CVG_DST_FULL | ZMODE_OPA | FORCE_BL", "CLR_IN*A_IN + CLR_MEM*1MA", "CLR_IN*A_IN + CLR_MEM*1MA"},
    {22, "IM_RD | CVG_DST_CLAMP | ZMODE_OPA | FORCE_BL", "CLR_IN*0 + CLR_BL*A_MEM", "CLR_IN*0 + CLR_BL*A_MEM"},
    {23, "Z_CMP | IM_RD | CVG_DST_SAVE | ZMODE_XLU | FORCE_BL", "CLR_FOG*A_SHADE + CLR_IN*1MA",
     "CLR_IN*A_IN + CLR_MEM*1MA"},
    {24, "Z_CMP | IM_RD | CVG_DST_FULL | ZMODE_DEC | FORCE_BL", "CLR_FOG*A_SHADE + CLR_IN*1MA",
     "CLR_IN*A_IN + CLR_MEM*1MA"},
    {25, "IM_RD | CVG_DST_FULL | ZMODE_OPA | FORCE_BL", "CLR_IN*0 + CLR_IN*1", "CLR_IN*A_IN + CLR_MEM*1MA"},
    {26, "IM_RD | CVG_DST_SAVE | ZMODE_OPA | FORCE_BL", "CLR_IN*0 + CLR_IN*1", "CLR_IN*A_IN + CLR_MEM*1MA"},
    {27, "CVG_DST_CLAMP | ZMODE_OPA | FORCE_BL", "CLR_IN*0 + CLR_IN*1", "CLR_IN*0 + CLR_IN*1"},
    {28, "IM_RD | CVG_DST_CLAMP | ZMODE_OPA | CVG_X_ALPHA | ALPHA_CVG_SEL | FORCE_BL", "CLR_IN*A_IN + CLR_MEM*1MA",
     "CLR_IN*A_IN + CLR_MEM*1MA"},
    {29, "Z_CMP | IM_RD | CVG_DST_SAVE | ZMODE_DEC | FORCE_BL", "CLR_FOG*A_SHADE + CLR_IN*1MA",
     "CLR_IN*A_IN + CLR_MEM*1MA"},
    {30, "AA_EN | IM_RD | CVG_DST_CLAMP | ZMODE_OPA | ALPHA_CVG_SEL", "CLR_IN*A_IN + CLR_MEM*A_MEM",
     "CLR_IN*A_IN + CLR_MEM*A_MEM"},
};
// The modes whose anti-aliased word differs; the others emit the same word.
const RenderMeaning k_render_aa_meanings[] = {
    {0, "AA_EN | Z_CMP | IM_RD | CLR_ON_CVG | CVG_DST_WRAP | ZMODE_XLU | FORCE_BL", "CLR_IN*0 + CLR_IN*1",
     "CLR_IN*A_IN + CLR_MEM*1MA"},
    {1, "AA_EN | Z_CMP | IM_RD | CLR_ON_CVG | CVG_DST_WRAP | ZMODE_XLU | FORCE_BL", "CLR_FOG*A_SHADE + CLR_IN*1MA",
     "CLR_IN*A_IN + CLR_MEM*1MA"},
    {4, "AA_EN | Z_CMP | IM_RD | CLR_ON_CVG | CVG_DST_WRAP | ZMODE_DEC | FORCE_BL", "CLR_FOG*A_SHADE + CLR_IN*1MA",
     "CLR_IN*A_IN + CLR_MEM*1MA"},
    {5, "AA_EN | Z_CMP | Z_UPD | IM_RD | CLR_ON_CVG | CVG_DST_WRAP | ZMODE_OPA | FORCE_BL",
     "CLR_FOG*A_SHADE + CLR_IN*1MA", "CLR_IN*A_IN + CLR_MEM*1MA"},
    {10, "AA_EN | Z_CMP | Z_UPD | IM_RD | CVG_DST_CLAMP | ZMODE_OPA | ALPHA_CVG_SEL", "CLR_FOG*A_SHADE + CLR_IN*1MA",
     "CLR_IN*A_IN + CLR_MEM*A_MEM"},
    {12, "AA_EN | Z_CMP | IM_RD | CLR_ON_CVG | CVG_DST_WRAP | ZMODE_INTER | FORCE_BL", "CLR_IN*A_IN + CLR_MEM*1MA",
     "CLR_IN*A_IN + CLR_MEM*1MA"},
    {14, "AA_EN | Z_CMP | IM_RD | CLR_ON_CVG | CVG_DST_WRAP | ZMODE_XLU | FORCE_BL", "CLR_IN*A_IN + CLR_MEM*1MA",
     "CLR_IN*A_IN + CLR_MEM*1MA"},
    {18, "AA_EN | IM_RD | CVG_DST_CLAMP | ZMODE_OPA | CVG_X_ALPHA | ALPHA_CVG_SEL", "CLR_IN*A_IN + CLR_MEM*A_MEM",
     "CLR_IN*A_IN + CLR_MEM*A_MEM"},
    {28, "AA_EN | IM_RD | CVG_DST_CLAMP | ZMODE_OPA | CVG_X_ALPHA | ALPHA_CVG_SEL | FORCE_BL",
     "CLR_IN*A_IN + CLR_MEM*1MA", "CLR_IN*A_IN + CLR_MEM*1MA"},
};

uint32_t render_word(const RenderMeaning& m) {
    std::vector<uint32_t> c1 = blender_inputs(m.cycle1), c2 = blender_inputs(m.cycle2);
    // The eight blender inputs are two bits wide and alternate between the cycles: P at 30 and 28,
    // A at 26 and 24, M at 22 and 20, B at 18 and 16. For mode 7, CLR_FOG (3 << 30) and A_SHADE (2
    // << 26) with CLR_MEM (1 << 20) and A_MEM (1 << 16) make 0xC8110000; the bits add 0x2E10,
    // which gives the word of render_7.
    return c1[0] << 30 | c1[1] << 26 | c1[2] << 22 | c1[3] << 18 | c2[0] << 28 | c2[1] << 24 | c2[2] << 20 |
           c2[3] << 16 | mode_bits(m.bits);
}

TEST_F(ModesTest, EveryRenderWordPacksItsBlenderAndModeBits) {
    std::map<int32_t, uint32_t> aa_words;
    // Filled before the main loop, which looks up each mode to learn whether the flag changes its
    // word.
    for (const RenderMeaning& m : k_render_aa_meanings) aa_words[m.mode] = render_word(m);
    for (const RenderMeaning& m : k_render_meanings) {
        SCOPED_TRACE(m.mode);
        uint32_t plain = render_word(m);
        // A mode without an anti-aliased row must emit its plain word under both settings, so
        // ignoring the flag is tested too.
        uint32_t aa = aa_words.count(m.mode) ? aa_words[m.mode] : plain;
        for (bool flag : {false, true}) {
            restart();
            set_aa(flag);
            render(m.mode);
            EXPECT_TRUE(same_rows(frame_rows(), {raw(0xE200001C, flag ? aa : plain)})) << "aa " << flag;
        }
    }
    EXPECT_EQ(std::size(k_render_meanings), 31u);
    // Counted on the map rather than the array, so two rows for the same mode, where the later
    // would silently replace the earlier, also fail.
    EXPECT_EQ(aa_words.size(), 9u);
}

}  // namespace

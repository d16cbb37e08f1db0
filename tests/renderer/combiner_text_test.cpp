/*
 * Checks the text and analysis that the combiner tools derive from raw command words. Small
 * builders pack chosen field values into the two set-combine words or the low other-mode word, and
 * the tests compare the decoded result with literal text or flags. The combiner tests cover colour
 * and alpha formulas in both cycles and show that neighbouring fields do not leak into each other.
 * The blender tests check how cycle type and the force bit decide which cycles are computed, then
 * how that shapes the flags and the listing.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/combiner_text.h"

namespace combiner_text_test {

using namespace Vesmer;

// Both words default to zero, so a builder that fills one cycle leaves the fields of the other
// cycle reading 0.
struct CombineWords {
    uint32_t word0 = 0;
    uint32_t word1 = 0;
};

// The set-combine words with the colour fields of one cycle set and all else zero.
CombineWords colorFields(int cycle, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    // Nothing is masked, so a and b must fit 4 bits, c 5 and d 3. A larger value spills into a
    // neighbour: c = 32 here would set the lowest bit of a. With a = 1, c = 4 the first word is
    // 0x00120000.
    if (cycle == 0) return {(a << 20) | (c << 15), (b << 28) | (d << 15)};
    return {(a << 5) | c, (b << 24) | (d << 6)};
}

// The four alpha selectors are 3 bits wide, so each value must stay within 0 to 7. Cycle 1 lies
// wholly in the second word, while cycle 0 is split across both.
CombineWords alphaFields(int cycle, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    if (cycle == 0) return {(a << 12) | (c << 9), (b << 12) | (d << 9)};
    return {0, (a << 21) | (c << 18) | (b << 3) | d};
}

TEST(CombinerText, ColorFormulas) {
    struct Row {
        uint32_t a, b, c, d;
        const char* text;
    };
    // The number in brackets is the raw field value, and the name depends on the slot as well: 6
    // reads as C_ONE for a and d, C_KEY_CENTER for b and C_KEY_SCALE for c. Unassigned values such
    // as 8 in a or 31 in c read as C_ZERO.
    const Row rows[] = {
        {1, 15, 4, 7, "(C_TEXEL0(1) - C_ZERO(15)) * C_SHADE(4) + C_ZERO(7)"},
        {0, 0, 0, 0, "(C_COMBINED(0) - C_COMBINED(0)) * C_COMBINED(0) + C_COMBINED(0)"},
        {5, 5, 5, 5, "(C_ENVIRONMENT(5) - C_ENVIRONMENT(5)) * C_ENVIRONMENT(5) + C_ENVIRONMENT(5)"},
        {6, 6, 6, 6, "(C_ONE(6) - C_KEY_CENTER(6)) * C_KEY_SCALE(6) + C_ONE(6)"},
        {7, 7, 7, 3, "(C_NOISE(7) - C_K4(7)) * C_COMBINED_ALPHA(7) + C_PRIMITIVE(3)"},
        {8, 8, 31, 2, "(C_ZERO(8) - C_ZERO(8)) * C_ZERO(31) + C_TEXEL1(2)"},
        {15, 9, 16, 1, "(C_ZERO(15) - C_ZERO(9)) * C_ZERO(16) + C_TEXEL0(1)"},
    };
    for (const Row& r : rows) {
        for (int cycle = 0; cycle < 2; cycle++) {
            SCOPED_TRACE(testing::Message() << r.text << " cycle " << cycle);
            const CombineWords w = colorFields(cycle, r.a, r.b, r.c, r.d);
            EXPECT_EQ(colorCombinerText(w.word0, w.word1, cycle), r.text);
        }
    }
}

TEST(CombinerText, ColorMultiplierAboveSevenMapsToItsOwnNames) {
    // Indexed by c - 8, so the order must follow the field values 8 to 15. Only the multiplier
    // slot has these names; 8 in a or b is C_ZERO.
    const char* const names[] = {"C_TEXEL0_ALPHA", "C_TEXEL1_ALPHA", "C_PRIMITIVE_ALPHA", "C_SHADE_ALPHA",
                                 "C_ENV_ALPHA",    "C_LOD_FRACTION", "C_PRIM_LOD_FRAC",   "C_K5"};
    for (uint32_t c = 8; c <= 15; c++) {
        const CombineWords w = colorFields(1, 0, 0, c, 0);
        const std::string expected = "(C_COMBINED(0) - C_COMBINED(0)) * " + std::string(names[c - 8]) + "(" +
                                     std::to_string(c) + ") + C_COMBINED(0)";
        EXPECT_EQ(colorCombinerText(w.word0, w.word1, 1), expected);
    }
}

TEST(CombinerText, CyclesReadTheirOwnFields) {
    // Every field of cycle 0 set to its largest value leaves cycle 1 at zero, and the other way round.
    const CombineWords first = colorFields(0, 15, 15, 31, 7);
    EXPECT_EQ(colorCombinerText(first.word0, first.word1, 1),
              "(C_COMBINED(0) - C_COMBINED(0)) * C_COMBINED(0) + C_COMBINED(0)");
    const CombineWords second = colorFields(1, 15, 15, 31, 7);
    EXPECT_EQ(colorCombinerText(second.word0, second.word1, 0),
              "(C_COMBINED(0) - C_COMBINED(0)) * C_COMBINED(0) + C_COMBINED(0)");
    // A zero multiplier reads A_LOD_FRACTION here, not A_COMBINED as in the other three alpha
    // slots.
    const CombineWords alpha = alphaFields(0, 7, 7, 7, 7);
    EXPECT_EQ(alphaCombinerText(alpha.word0, alpha.word1, 1),
              "(A_COMBINED(0) - A_COMBINED(0)) * A_LOD_FRACTION(0) + A_COMBINED(0)");
    // The alpha fields leave the colour text untouched, and the colour fields the alpha text.
    EXPECT_EQ(colorCombinerText(alpha.word0, alpha.word1, 0),
              "(C_COMBINED(0) - C_COMBINED(0)) * C_COMBINED(0) + C_COMBINED(0)");
    // Colour fields of both cycles are filled at once, so a bit read from either would change the
    // alpha text.
    EXPECT_EQ(alphaCombinerText(first.word0 | second.word0, first.word1 | second.word1, 0),
              "(A_COMBINED(0) - A_COMBINED(0)) * A_LOD_FRACTION(0) + A_COMBINED(0)");
    // A command's first word carries its opcode in the high byte, which no field reads.
    EXPECT_EQ(colorCombinerText(0xFC000000u, 0, 0),
              "(C_COMBINED(0) - C_COMBINED(0)) * C_COMBINED(0) + C_COMBINED(0)");
}

TEST(CombinerText, AlphaFormulas) {
    struct Row {
        uint32_t a, b, c, d;
        const char* text;
    };
    const Row rows[] = {
        {1, 7, 6, 0, "(A_TEXEL0(1) - A_ZERO(7)) * A_PRIM_LOD_FRAC(6) + A_COMBINED(0)"},
        {0, 0, 0, 6, "(A_COMBINED(0) - A_COMBINED(0)) * A_LOD_FRACTION(0) + A_ONE(6)"},
        {6, 5, 7, 4, "(A_ONE(6) - A_ENVIRONMENT(5)) * A_ZERO(7) + A_SHADE(4)"},
        {2, 3, 4, 5, "(A_TEXEL1(2) - A_PRIMITIVE(3)) * A_SHADE(4) + A_ENVIRONMENT(5)"},
    };
    for (const Row& r : rows) {
        for (int cycle = 0; cycle < 2; cycle++) {
            SCOPED_TRACE(testing::Message() << r.text << " cycle " << cycle);
            const CombineWords w = alphaFields(cycle, r.a, r.b, r.c, r.d);
            EXPECT_EQ(alphaCombinerText(w.word0, w.word1, cycle), r.text);
        }
    }
}

TEST(CombinerText, InputNames) {
    // These indices number the names, not the raw fields: C_K5 is 18 here, but 15 in the
    // multiplier slot. The last valid index is 20, and larger ones must give C_UNKNOWN.
    EXPECT_STREQ(colorCombinerInputName(0), "C_COMBINED");
    EXPECT_STREQ(colorCombinerInputName(18), "C_K5");
    EXPECT_STREQ(colorCombinerInputName(20), "C_ZERO");
    EXPECT_STREQ(colorCombinerInputName(21), "C_UNKNOWN");
    EXPECT_STREQ(colorCombinerInputName(0xFFFFFFFFu), "C_UNKNOWN");

    EXPECT_STREQ(blenderInputName(BlenderInput::P, 1), "FRAMEBUFFER_COLOR");
    EXPECT_STREQ(blenderInputName(BlenderInput::M, 3), "FOG_COLOR");
    EXPECT_STREQ(blenderInputName(BlenderInput::A, 2), "SHADE_ALPHA");
    EXPECT_STREQ(blenderInputName(BlenderInput::B, 0), "ONE_MINUS_A");
    EXPECT_STREQ(blenderInputName(BlenderInput::B, 1), "FRAMEBUFFER_ALPHA");
}

// The cycle type occupies bits 20 and 21 of the high other-mode word; the force bit below belongs
// to the low word.
constexpr uint32_t oneCycle = 0x000000, twoCycle = 0x100000, copyMode = 0x200000, fillMode = 0x300000;
constexpr uint32_t forceBlender = 1u << 14;

// Other mode low with the blender fields of one cycle.
uint32_t blender(int cycle, uint32_t p, uint32_t a, uint32_t m, uint32_t b) {
    // Each selector is 2 bits and the cycles interleave, cycle 0 sitting two bits above cycle 1.
    // So blender(0, 1, 0, 0, 1) is 0x40040000, and values above 3 would run into another field.
    const int shift = cycle == 0 ? 2 : 0;
    return (p << (28 + shift)) | (a << (24 + shift)) | (m << (20 + shift)) | (b << (16 + shift));
}

TEST(BlenderAnalysis, CyclesSimplicityAndApproximation) {
    // Cycle 0 mixing the framebuffer colour with a framebuffer alpha that can overflow.
    const uint32_t overflowing = blender(0, 1, 0, 0, 1);
    // Used counts the cycles of the mode, computed those the blender really evaluates. Without the
    // force bit the last used cycle is not computed, so two-cycle gives 2 and 1.
    struct Row {
        const char* what;
        uint32_t otherModeL, otherModeH;
        int used, computed;
        bool simple;
        int approximation;
    };
    // 0x00500000 sets M to 1 in both cycles, mixing the combiner colour with the framebuffer
    // twice, which is approximation 1. Approximation 2 has P = 2 in the first cycle instead;
    // taking P from the framebuffer as well drops it to 0. A passthrough can come from P equal to
    // M with B as ONE_MINUS_A, since the weights then add up to one.
    const Row rows[] = {
        {"copy", overflowing | forceBlender, copyMode, 0, 0, true, 0},
        {"fill", overflowing | forceBlender, fillMode, 0, 0, true, 0},
        {"one-cycle without force", overflowing, oneCycle, 1, 0, true, 0},
        {"one-cycle overflowing", overflowing | forceBlender, oneCycle, 1, 1, false, 0},
        {"one-cycle passthrough", blender(0, 1, 0, 1, 0) | forceBlender, oneCycle, 1, 1, true, 0},
        {"one-cycle B one", blender(0, 1, 0, 0, 3) | forceBlender, oneCycle, 1, 1, true, 0},
        {"two-cycle without force", overflowing, twoCycle, 2, 1, false, 0},
        {"two-cycle mix 0x0050", 0x00500000u | forceBlender, twoCycle, 2, 2, false, 1},
        {"two-cycle framebuffer pass", blender(0, 2, 0, 1, 0) | blender(1, 0, 0, 1, 0) | forceBlender,
         twoCycle, 2, 2, false, 2},
        {"two-cycle framebuffer pass from it", blender(0, 1, 1, 1, 1) | blender(1, 0, 0, 1, 0) | forceBlender,
         twoCycle, 2, 2, false, 0},
        {"two-cycle overflowing", overflowing | forceBlender, twoCycle, 2, 2, false, 0},
        {"two-cycle passthrough", blender(0, 1, 0, 1, 0) | forceBlender, twoCycle, 2, 2, true, 0},
        {"two-cycle second overflows", blender(1, 0, 0, 1, 1) | forceBlender, twoCycle, 2, 2, false, 0},
        {"two-cycle second passthrough", blender(1, 1, 3, 0, 1) | forceBlender, twoCycle, 2, 2, true, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const BlenderAnalysis result = analyzeBlender(r.otherModeL, r.otherModeH);
        EXPECT_EQ(result.cyclesUsed, r.used);
        EXPECT_EQ(result.cyclesComputed, r.computed);
        EXPECT_EQ(result.simpleEmulation, r.simple);
        EXPECT_EQ(result.approximation, r.approximation);
    }
}

TEST(BlenderAnalysis, PerCycleFlags) {
    // Cycle 1 takes the framebuffer through M rather than P, and the usage flag is set although
    // the cycle is a passthrough.
    const BlenderAnalysis result =
        analyzeBlender(blender(0, 1, 0, 0, 1) | blender(1, 2, 3, 1, 2) | forceBlender, twoCycle);
    EXPECT_FALSE(result.passthrough[0]);
    EXPECT_TRUE(result.numeratorCanOverflow[0]);
    EXPECT_TRUE(result.usesFramebufferColor[0]);
    EXPECT_TRUE(result.passthrough[1]);  // A is 3
    EXPECT_FALSE(result.numeratorCanOverflow[1]);
    EXPECT_TRUE(result.usesFramebufferColor[1]);

    // A cycle that is not computed keeps its flags clear.
    const BlenderAnalysis single = analyzeBlender(blender(1, 1, 0, 0, 1), twoCycle);
    // Cycle 1 has the selectors that raised both flags in cycle 0 above, but no force bit, so only
    // cycle 0 is computed.
    EXPECT_FALSE(single.numeratorCanOverflow[1]);
    EXPECT_FALSE(single.usesFramebufferColor[1]);
}

TEST(BlenderAnalysis, LinesOfANotSimpleCycle) {
    const std::vector<BlenderLine> lines = blenderAnalysisLines(blender(0, 1, 0, 0, 1), twoCycle);
    // Cycle 1 is listed though not computed: P equals M, yet its passthrough flag shows 0. The
    // division goes on cycle 0, the last one computed.
    const std::vector<std::string> expected = {
        "Blender cycles used: 2",
        "Blender cycles computed: 1",
        "Blender simple emulation: 0",
        "Blender approximation: 0",
        "Cycle #0:",
        "  P: FRAMEBUFFER_COLOR",
        "  M: CC_OR_BLENDER",
        "  A: CC_ALPHA",
        "  B: FRAMEBUFFER_ALPHA",
        "  Color = (FRAMEBUFFER_COLOR * CC_ALPHA + CC_OR_BLENDER * FRAMEBUFFER_ALPHA) / (CC_ALPHA + FRAMEBUFFER_ALPHA)",
        "  Passthrough: 0",
        "  Numerator can overflow: 1",
        "  Uses framebuffer color: 1",
        "Cycle #1:",
        "  P: CC_OR_BLENDER",
        "  M: CC_OR_BLENDER",
        "  A: CC_ALPHA",
        "  B: ONE_MINUS_A",
        "  Color = (CC_OR_BLENDER * CC_ALPHA + CC_OR_BLENDER * ONE_MINUS_A)",
        "  Passthrough: 0",
        "  Numerator can overflow: 0",
        "  Uses framebuffer color: 0",
    };
    std::vector<std::string> shown;
    // The indent is kept apart from the text, so it is put back to compare whole lines.
    for (const BlenderLine& line : lines) {
        shown.push_back((line.indented ? "  " : "") + line.text);
    }
    EXPECT_EQ(shown, expected);
}

TEST(BlenderAnalysis, DivisionSuffixStandsOnTheLastComputedCycle) {
    struct Row {
        const char* what;
        uint32_t otherModeL, otherModeH;
        bool suffix[2];
    };
    // B is ONE instead of ONE_MINUS_A, so the weights need not add up to one and the division
    // matters. Both cycles get equal selectors, leaving the suffix as their only difference.
    const uint32_t fog = blender(0, 3, 1, 2, 2) | blender(1, 3, 1, 2, 2);
    const Row rows[] = {
        {"copy", fog | forceBlender, copyMode, {false, false}},
        {"fill", fog | forceBlender, fillMode, {false, false}},
        {"one-cycle without force", fog, oneCycle, {false, false}},
        {"one-cycle", fog | forceBlender, oneCycle, {true, false}},
        {"two-cycle without force", fog, twoCycle, {true, false}},
        {"two-cycle", fog | forceBlender, twoCycle, {false, true}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::vector<BlenderLine> lines = blenderAnalysisLines(r.otherModeL, r.otherModeH);
        std::vector<std::string> colors;
        bool approximationLine = false;
        for (const BlenderLine& line : lines) {
            // rfind with position 0 can match only at the start, making it a prefix test.
            if (line.text.rfind("Color = ", 0) == 0) colors.push_back(line.text);
            approximationLine |= line.text.rfind("Blender approximation", 0) == 0;
        }
        ASSERT_EQ(colors.size(), 2u);  // both cycles are always listed
        const std::string plain = "Color = (FOG_COLOR * FOG_ALPHA + BLEND_COLOR * ONE)";
        for (int cycle = 0; cycle < 2; cycle++) {
            EXPECT_EQ(colors[cycle], r.suffix[cycle] ? plain + " / (FOG_ALPHA + ONE)" : plain) << cycle;
        }
        // No framebuffer input: every case emulates simply and shows no approximation.
        EXPECT_FALSE(approximationLine);
        EXPECT_EQ(lines[2].text, "Blender simple emulation: 1");
        // Three summary lines, then a heading, four inputs and the formula per cycle. The
        // approximation and the three flag lines appear only when emulation is not simple.
        EXPECT_EQ(lines.size(), 3u + 2u * 6u);
    }
}

} // namespace

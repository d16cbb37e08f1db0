/*
 * Decodes raw RDP combine and other mode words into readable formulas and judges how the blender
 * of a draw can be emulated. Colour combiner fields go through a mapping per input into one shared
 * name table, while alpha fields index their tables directly. The blender text takes its verdict
 * from analyzeBlender and decodes both cycles again for the names it prints. The functions keep no
 * state between calls, so they can run in any order.
 */
#include "tools/combiner_text.h"

#include <iterator>

namespace Vesmer {

namespace {

// The count must stay below 32, since shifting a 32-bit one by 32 is undefined; callers here pass
// 2 to 5.
uint32_t bits(uint32_t word, int low, int count) {
    return (word >> low) & ((1u << count) - 1u);
}

// Colour combiner input names by name index.
constexpr const char* colorNames[] = {
    "C_COMBINED", "C_TEXEL0", "C_TEXEL1", "C_PRIMITIVE", "C_SHADE", "C_ENVIRONMENT", "C_KEY_CENTER",
    "C_KEY_SCALE", "C_COMBINED_ALPHA", "C_TEXEL0_ALPHA", "C_TEXEL1_ALPHA", "C_PRIMITIVE_ALPHA",
    "C_SHADE_ALPHA", "C_ENV_ALPHA", "C_LOD_FRACTION", "C_PRIM_LOD_FRAC", "C_NOISE", "C_K4", "C_K5",
    "C_ONE", "C_ZERO",
};
// These are positions in colorNames, so reordering that table means changing them and the upper
// table in colorNameC too.
constexpr uint32_t nameOne = 19, nameZero = 20, nameNoise = 16, nameK4 = 17, nameKeyCenter = 6,
                   nameKeyScale = 7, nameCombinedAlpha = 8;

// The fields share inputs 0-5; above that each field selects its own.
uint32_t colorNameA(uint32_t v) { return v <= 5 ? v : v == 6 ? nameOne : v == 7 ? nameNoise : nameZero; }
uint32_t colorNameB(uint32_t v) { return v <= 5 ? v : v == 6 ? nameKeyCenter : v == 7 ? nameK4 : nameZero; }
// D is a three-bit field, so 7 is the one value that reaches nameZero.
uint32_t colorNameD(uint32_t v) { return v <= 5 ? v : v == 6 ? nameOne : nameZero; }
// C is five bits wide: 8 to 15 go through the table, so 15 gives upper[7] = 18, C_K5, and 16 to 31
// all read as zero.
uint32_t colorNameC(uint32_t v) {
    constexpr uint32_t upper[] = {9, 10, 11, 12, 13, 14, 15, 18};  // values 8 to 15
    if (v <= 5) return v;
    if (v == 6) return nameKeyScale;
    if (v == 7) return nameCombinedAlpha;
    if (v <= 15) return upper[v - 8];
    return nameZero;
}

// Eight entries cover each value of a three-bit field, so lookups need no range check.
constexpr const char* alphaNamesABD[] = {"A_COMBINED", "A_TEXEL0", "A_TEXEL1", "A_PRIMITIVE",
                                         "A_SHADE", "A_ENVIRONMENT", "A_ONE", "A_ZERO"};
// C differs from the other three inputs at 0 and 6, where it selects LOD fractions.
constexpr const char* alphaNamesC[] = {"A_LOD_FRACTION", "A_TEXEL0", "A_TEXEL1", "A_PRIMITIVE",
                                       "A_SHADE", "A_ENVIRONMENT", "A_PRIM_LOD_FRAC", "A_ZERO"};

// The raw value is printed beside the name because several values share one: 8 and 15 in A both
// read C_ZERO.
std::string formula(const char* nameA, uint32_t a, const char* nameB, uint32_t b, const char* nameC,
                    uint32_t c, const char* nameD, uint32_t d) {
    return "(" + std::string(nameA) + "(" + std::to_string(a) + ") - " + nameB + "(" +
           std::to_string(b) + ")) * " + nameC + "(" + std::to_string(c) + ") + " + nameD + "(" +
           std::to_string(d) + ")";
}

struct BlenderCycle {
    uint32_t p, a, m, b;
};

// Cycle 0 sits above cycle 1 in each two-bit pair of other mode low.
BlenderCycle blenderCycle(uint32_t otherModeL, int cycle) {
    // For P, cycle 0 reads bits 30-31 and cycle 1 reads bits 28-29.
    const int shift = cycle == 0 ? 2 : 0;
    return {bits(otherModeL, 28 + shift, 2), bits(otherModeL, 24 + shift, 2),
            bits(otherModeL, 20 + shift, 2), bits(otherModeL, 16 + shift, 2)};
}

constexpr uint32_t forceBlenderBit = 1u << 14;

} // namespace

const char* colorCombinerInputName(uint32_t nameIndex) {
    return nameIndex < std::size(colorNames) ? colorNames[nameIndex] : "C_UNKNOWN";
}

std::string colorCombinerText(uint32_t combine0, uint32_t combine1, int cycle) {
    const bool first = cycle == 0;
    // The fields of one cycle are spread over both words, and the two cycles share no common
    // offset, so each position is spelled out.
    const uint32_t a = first ? bits(combine0, 20, 4) : bits(combine0, 5, 4);
    const uint32_t b = first ? bits(combine1, 28, 4) : bits(combine1, 24, 4);
    const uint32_t c = first ? bits(combine0, 15, 5) : bits(combine0, 0, 5);
    const uint32_t d = first ? bits(combine1, 15, 3) : bits(combine1, 6, 3);
    return formula(colorCombinerInputName(colorNameA(a)), a, colorCombinerInputName(colorNameB(b)), b,
                   colorCombinerInputName(colorNameC(c)), c, colorCombinerInputName(colorNameD(d)), d);
}

std::string alphaCombinerText(uint32_t combine0, uint32_t combine1, int cycle) {
    const bool first = cycle == 0;
    const uint32_t a = first ? bits(combine0, 12, 3) : bits(combine1, 21, 3);
    const uint32_t b = first ? bits(combine1, 12, 3) : bits(combine1, 3, 3);
    const uint32_t c = first ? bits(combine0, 9, 3) : bits(combine1, 18, 3);
    const uint32_t d = first ? bits(combine1, 9, 3) : bits(combine1, 0, 3);
    return formula(alphaNamesABD[a], a, alphaNamesABD[b], b, alphaNamesC[c], c, alphaNamesABD[d], d);
}

const char* blenderInputName(BlenderInput input, uint32_t value) {
    static constexpr const char* colors[] = {"CC_OR_BLENDER", "FRAMEBUFFER_COLOR", "BLEND_COLOR", "FOG_COLOR"};
    static constexpr const char* alphas[] = {"CC_ALPHA", "FOG_ALPHA", "SHADE_ALPHA", "ZERO"};
    static constexpr const char* secondAlphas[] = {"ONE_MINUS_A", "FRAMEBUFFER_ALPHA", "ONE", "ZERO"};
    value &= 3;
    switch (input) {
    case BlenderInput::A: return alphas[value];
    case BlenderInput::B: return secondAlphas[value];
    case BlenderInput::P:
    case BlenderInput::M: break;
    }
    return colors[value];
}

BlenderAnalysis analyzeBlender(uint32_t otherModeL, uint32_t otherModeH) {
    BlenderAnalysis result;
    const uint32_t cycleType = bits(otherModeH, 20, 2);
    // Copy and fill, cycle types 2 and 3, use no blender cycle.
    result.cyclesUsed = cycleType == 0 ? 1 : cycleType == 1 ? 2 : 0;
    // Without force blender the hardware still blends the first cycle of a two-cycle draw.
    if (otherModeL & forceBlenderBit) {
        result.cyclesComputed = result.cyclesUsed;
    } else {
        result.cyclesComputed = cycleType == 1 ? 1 : 0;
    }
    // The defaults stand here: simple emulation, no approximation and all flags false.
    if (result.cyclesComputed == 0) {
        return result;
    }

    // Entries past cyclesComputed stay unset; they are read only below, once both cycles have been
    // filled.
    BlenderCycle cycles[2];
    for (int i = 0; i < result.cyclesComputed; i++) {
        const BlenderCycle c = blenderCycle(otherModeL, i);
        cycles[i] = c;
        // With P equal to M and B as ONE_MINUS_A, P * A + P * (1 - A) is just P. With A or B as
        // ZERO, one of the two products drops out.
        result.passthrough[i] = (c.p == c.m && c.b == 0) || c.b == 3 || c.a == 3;
        // ONE_MINUS_A keeps the weights summing to one. Any other weight can exceed it: an alpha
        // of 0.8 with B as ONE sums to 1.8.
        result.numeratorCanOverflow[i] = !result.passthrough[i] && c.b != 0;
        result.usesFramebufferColor[i] = c.p == 1 || c.m == 1;
    }

    if (result.cyclesComputed == 1) {
        result.simpleEmulation = !(result.usesFramebufferColor[0] && result.numeratorCanOverflow[0]);
        return result;
    }

    // Cycle 0 is held to a stricter test than cycle 1: any framebuffer read that is not a
    // passthrough rules out simple emulation, even if it cannot overflow.
    result.simpleEmulation = !((result.usesFramebufferColor[0] && !result.passthrough[0]) ||
                               (result.usesFramebufferColor[1] && result.numeratorCanOverflow[1]));
    if (!result.simpleEmulation) {
        // 0x0050 sets M to FRAMEBUFFER_COLOR in both cycles and leaves P, A and B at 0. It also
        // meets the wider condition below, so it has to be tested first.
        if ((otherModeL >> 16) == 0x0050) {
            result.approximation = 1;
        } else if (cycles[0].m == 1 && cycles[1].m == 1 && cycles[0].b == 0 && cycles[1].b == 0 &&
                   cycles[1].p == 0 && cycles[0].p != 1) {
            result.approximation = 2;
        }
    }
    // When neither pattern matched, approximation stays 0 although simpleEmulation is false.
    return result;
}

std::vector<BlenderLine> blenderAnalysisLines(uint32_t otherModeL, uint32_t otherModeH) {
    const BlenderAnalysis analysis = analyzeBlender(otherModeL, otherModeH);
    std::vector<BlenderLine> lines;
    auto add = [&](bool indented, std::string text) { lines.push_back({indented, std::move(text)}); };
    add(false, "Blender cycles used: " + std::to_string(analysis.cyclesUsed));
    add(false, "Blender cycles computed: " + std::to_string(analysis.cyclesComputed));
    add(false, "Blender simple emulation: " + std::to_string(analysis.simpleEmulation ? 1 : 0));
    if (!analysis.simpleEmulation) {
        add(false, "Blender approximation: " + std::to_string(analysis.approximation));
    }
    // Both cycles are listed even when fewer are used or computed; the flags of a cycle that was
    // not computed print as 0.
    for (int i = 0; i < 2; i++) {
        const BlenderCycle c = blenderCycle(otherModeL, i);
        const std::string p = blenderInputName(BlenderInput::P, c.p);
        const std::string a = blenderInputName(BlenderInput::A, c.a);
        const std::string m = blenderInputName(BlenderInput::M, c.m);
        const std::string b = blenderInputName(BlenderInput::B, c.b);
        add(false, "Cycle #" + std::to_string(i) + ":");
        add(true, "P: " + p);
        add(true, "M: " + m);
        add(true, "A: " + a);
        add(true, "B: " + b);
        std::string color = "Color = (" + p + " * " + a + " + " + m + " * " + b + ")";
        // Only the last computed cycle shows the division. With none computed the comparison is
        // against -1, so neither line gets it.
        if (i == analysis.cyclesComputed - 1) {
            color += " / (" + a + " + " + b + ")";
        }
        add(true, std::move(color));
        if (!analysis.simpleEmulation) {
            add(true, "Passthrough: " + std::to_string(analysis.passthrough[i] ? 1 : 0));
            add(true, "Numerator can overflow: " + std::to_string(analysis.numeratorCanOverflow[i] ? 1 : 0));
            add(true, "Uses framebuffer color: " + std::to_string(analysis.usesFramebufferColor[i] ? 1 : 0));
        }
    }
    return lines;
}

} // namespace Vesmer

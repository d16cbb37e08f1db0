#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Vesmer {

// Readable forms of a draw call's colour combiner and blender settings for the frame debugger,
// built from the raw RDP words alone.

// The colour or alpha formula of combiner cycle 0 or 1 (any other cycle reads as 1) from the two
// set-combine words, e.g. "(C_TEXEL0(1) - C_ZERO(15)) * C_SHADE(4) + C_ZERO(7)"; each input is
// named and followed by its raw field value.
std::string colorCombinerText(uint32_t combine0, uint32_t combine1, int cycle);
std::string alphaCombinerText(uint32_t combine0, uint32_t combine1, int cycle);

// The name of a colour combiner input by name index 0-20; any other index is "C_UNKNOWN".
const char* colorCombinerInputName(uint32_t nameIndex);

// The blender inputs of one cycle by field value 0-3 (only the low two bits count).
enum class BlenderInput { P, A, M, B };
const char* blenderInputName(BlenderInput input, uint32_t value);

// How the blender of a draw call can be emulated.
struct BlenderAnalysis {
    int cyclesUsed = 0;
    int cyclesComputed = 0;
    bool simpleEmulation = true;
    // 0 none, 1 the two-cycle framebuffer mix, 2 a framebuffer-colour pass in cycle 1.
    int approximation = 0;
    bool passthrough[2] = {false, false};
    bool numeratorCanOverflow[2] = {false, false};
    bool usesFramebufferColor[2] = {false, false};
};

BlenderAnalysis analyzeBlender(uint32_t otherModeL, uint32_t otherModeH);

// The lines the draw-call panel shows for the blender, in order; an indented line belongs under
// the cycle line before it.
struct BlenderLine {
    bool indented = false;
    std::string text;
};
std::vector<BlenderLine> blenderAnalysisLines(uint32_t otherModeL, uint32_t otherModeH);

} // namespace Vesmer

// A SPIR-V module parsed once into the index the specializer walks for every set of constants:
// instruction starts, the instruction defining each id, the constants named by SpecIds,
// decorations and phis, a dependency graph with use and reference counts, and an evaluation
// order in which every instruction comes after everything it depends on.
//
// Threads: parse() runs once, before any specialisation. Afterwards the object is read-only and
// any number of threads may call specialize() on it at once without a lock.
#pragma once

#include "shaders/spirv_opcodes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vesmer {

struct SpirvInstruction {
    uint32_t wordIndex = 0;       // first word of the instruction
    uint32_t firstEdge = SpirvNone; // newest out-edge, an index into `edges`
};

struct SpirvEdge {
    uint32_t target = SpirvNone;  // instruction index
    uint32_t next = SpirvNone;    // next out-edge of the same instruction
};

struct SpirvSpecConstantSlot {
    uint32_t instruction = SpirvNone; // the decorated constant
    uint32_t decoration = SpirvNone;  // the OpDecorate carrying its SpecId
};

// One specialisation input: the values replace the constant's value words (one for 32 bits).
struct SpirvSpecConstant {
    uint32_t specId = 0;
    std::vector<uint32_t> values;
};

class SpirvShader {
public:
    // Limits on what a module word may make the parser allocate.
    static constexpr uint32_t MaxIdBound = 1u << 22;
    static constexpr uint32_t MaxSpecId = 1u << 16;

    // The module's words in host byte order; not copied, so they must outlive this object.
    const uint32_t *words = nullptr;
    size_t wordCount = 0;
    std::vector<SpirvInstruction> instructions;
    // Per instruction: edges ending at it (for a label, the branches and merges naming its
    // block) and edges starting at it (uses of its result, for a branch the labels it names).
    std::vector<uint32_t> inDegree;
    std::vector<uint32_t> useCount;
    // Every instruction once, by dependency depth, ties in module order.
    std::vector<uint32_t> order;
    // Per id below the header's bound: the defining instruction, or none.
    std::vector<uint32_t> resultInstruction;
    // Indexed by SpecId; unused SpecIds are none.
    std::vector<SpirvSpecConstantSlot> specConstants;
    std::vector<uint32_t> decorations; // OpDecorate and OpMemberDecorate, in module order
    std::vector<uint32_t> phis;        // OpPhi, in module order
    std::vector<SpirvEdge> edges;
    // Result id of the first OpConstant of an integer type: the selector of a folded OpSwitch.
    uint32_t switchConstantId = SpirvNone;

    // --- spirv_shader.cpp ---

    // Replaces whatever the object held with the module of `byteSize` bytes at `moduleWords`.
    // On failure prints one line on standard error and returns false; the object must then not
    // be specialised.
    bool parse(const uint32_t *moduleWords, size_t byteSize);

    // --- spirv_specializer.cpp ---

    // Writes `output` with the module for the given constants: with `optimize`, branches whose
    // selector now follows from constants become unconditional, unreachable blocks and unused
    // definitions go, and debug names are dropped. The object itself is not changed. On failure
    // prints one line on standard error and returns false; `output` must then not be used.
    bool specialize(const SpirvSpecConstant *constants, uint32_t constantCount, std::vector<uint32_t> &output,
        bool optimize) const;

private:
    void clear();
    bool scanInstructions();
    bool buildDependencies();
    bool sortInstructions();

    uint32_t opcodeAt(uint32_t instruction) const { return words[instructions[instruction].wordIndex] & 0xFFFF; }
    void addEdge(uint32_t from, uint32_t to);
    // The defining instruction of an id operand, or none after printing `message` with the id.
    uint32_t definedOperand(uint32_t id, const char *message) const;
    // Case literals are read as one word each: only a 32-bit integer selector fits them.
    bool switchSelectorFits(uint32_t selectorId) const;

    bool m_parsed = false;
};

} // namespace Vesmer

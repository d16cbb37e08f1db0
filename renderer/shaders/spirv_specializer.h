// The working side of SpirvShader::specialize: one instance per thread, whose tables keep their
// storage from call to call. It edits a copy of the module in place, marking instructions
// removed by overwriting all their words with 0xFFFFFFFF, and squeezes the gaps out once at the
// end.
#pragma once

#include "shaders/spirv_shader.h"

#include <cstdint>
#include <vector>

namespace Vesmer {

struct SpirvValue {
    enum State : uint32_t { Unresolved = 0, Constant = 1, Variable = 2 };
    uint32_t state = Unresolved;
    uint32_t value = 0; // booleans are 1 or 0
};

class SpirvSpecializer {
public:
    bool run(const SpirvShader &shader, const SpirvSpecConstant *constants, uint32_t constantCount,
        std::vector<uint32_t> &output, bool optimize);

private:
    void prepare();
    bool patchSpecConstants(const SpirvSpecConstant *constants, uint32_t constantCount);
    bool resolveInstructions();
    void evaluate(uint32_t instruction, uint32_t resultId);
    void resolveBranch(uint32_t instruction);
    void removeBlock(uint32_t label);
    void releaseUses();
    bool fixAllPhis();
    bool fixPhi(uint32_t phi);
    bool branchesTo(uint32_t parentLabel, uint32_t blockId) const;
    void removeDeadDecorations();
    void compact();

    void removeInstruction(uint32_t instruction);
    bool isRemoved(uint32_t instruction) const { return word(instruction, 0) == SpirvNone; }
    uint32_t word(uint32_t instruction, uint32_t k) const {
        return (*m_output)[m_shader->instructions[instruction].wordIndex + k];
    }
    uint32_t *words(uint32_t instruction) { return m_output->data() + m_shader->instructions[instruction].wordIndex; }
    const uint32_t *wordsAt(uint32_t instruction) const {
        return m_output->data() + m_shader->instructions[instruction].wordIndex;
    }
    uint32_t opcode(uint32_t instruction) const { return word(instruction, 0) & 0xFFFF; }
    uint32_t wordCount(uint32_t instruction) const { return word(instruction, 0) >> 16; }
    // Words from the instruction's start to the next instruction's: what it may ever occupy.
    uint32_t span(uint32_t instruction) const;
    // The defining instruction of an id, or none.
    uint32_t definition(uint32_t id) const;
    const SpirvValue *valueOf(uint32_t id) const { return id < m_values.size() ? &m_values[id] : nullptr; }

    const SpirvShader *m_shader = nullptr;
    std::vector<uint32_t> *m_output = nullptr;
    bool m_optimize = false;
    std::vector<uint32_t> m_blockReferences; // per instruction, meaningful at OpLabel
    std::vector<uint32_t> m_useCounts;
    std::vector<SpirvValue> m_values;         // per id
    std::vector<uint32_t> m_labelWork;
    std::vector<uint32_t> m_releaseWork;      // ids whose use ends
};

} // namespace Vesmer

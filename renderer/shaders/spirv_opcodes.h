// What the SPIR-V parser and specializer know of each opcode: its name for messages, whether it
// defines a result, which of its words are ids and labels, and whether the parser accepts it.
// Opcodes are the low 16 bits of an instruction's first word.
#pragma once

#include <cstdint>

namespace Vesmer {

// "None" in every index field of the parsed tables, and the word that marks a removed instruction.
inline constexpr uint32_t SpirvNone = 0xFFFFFFFFu;

// Where an instruction's operands of one kind sit: operand k is read at word `first` + k ×
// `stride` (counting from the instruction's first word), for k below `count`, or up to the end of
// the instruction when `count` is SpirvAllOperands. Operand number `skip` is a literal that is
// stepped over: one word, or a whole nul-terminated string when `skipIsString`.
struct SpirvOperandTable {
    uint32_t first = 0;
    uint32_t count = 0;
    uint32_t stride = 1;
    uint32_t skip = SpirvNone;
    bool skipIsString = false;
};

inline constexpr uint32_t SpirvAllOperands = SpirvNone;

struct SpirvResultAndType {
    bool hasResult = false;
    bool hasResultType = false;
};

// --- spirv_opcodes.cpp ---------------------------------------------------------------------

// The grammar's name of the opcode, or "Unknown".
const char *spirvOpcodeName(uint32_t opcode);
// The grammar's answer; an opcode the grammar does not define has neither.
SpirvResultAndType spirvHasResultAndType(uint32_t opcode);
// Ids the instruction reads, besides its result type; count 0 when it reads none.
SpirvOperandTable spirvIdOperands(uint32_t opcode);
// Blocks a branch or merge instruction names; count 0 for every other opcode.
SpirvOperandTable spirvLabelOperands(uint32_t opcode);
bool spirvIsBlockTerminator(uint32_t opcode);
// The opcodes the parser accepts; the specializer knows how each of them uses its operands.
bool spirvIsSupportedOpcode(uint32_t opcode);

// --- generated from the grammar at build time ----------------------------------------------

// The first name the grammar gives the opcode, or none.
const char *spirvGrammarOpcodeName(uint32_t opcode);

// Calls f(word position) for every operand of `table` inside an instruction of `wordCount` words.
// Positions never reach `wordCount`: a string literal without its terminating zero ends the walk.
template <typename F>
void spirvForEachOperand(const uint32_t *instruction, uint32_t wordCount, const SpirvOperandTable &table, F &&f) {
    uint32_t position = table.first;
    for (uint32_t k = 0; table.count == SpirvAllOperands || k < table.count; k++) {
        if (position >= wordCount) {
            return;
        }
        if (k == table.skip) {
            if (!table.skipIsString) {
                position++;
                continue;
            }
            // A string takes its bytes plus the terminating zero, rounded up to whole words.
            for (;;) {
                const uint32_t word = instruction[position++];
                if ((word & 0xFF) == 0 || (word & 0xFF00) == 0 || (word & 0xFF0000) == 0 || (word >> 24) == 0) {
                    break;
                }
                if (position >= wordCount) {
                    return;
                }
            }
            continue;
        }
        f(position);
        position += table.stride;
    }
}

} // namespace Vesmer

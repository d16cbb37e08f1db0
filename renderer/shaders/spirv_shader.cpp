/*
 * Turns a block of SPIR-V words into the tables that specialisation reads later, in three passes
 * that must run in this order. The first walks the words, checks that instructions stay inside the
 * module and notes which one defines an id. The second looks ids up in that table, so a use may
 * precede its definition, and records dependencies as edges with counts at both ends. The last
 * orders the instructions by those edges and rejects a graph with a cycle.
 */
#include "shaders/spirv_shader.h"

#include <spirv/unified1/spirv.hpp11>

#include <algorithm>
#include <cstdio>

namespace Vesmer {

namespace {

using spv::Op;

constexpr uint32_t SpirvMagic = 0x07230203u;
constexpr uint32_t SpirvMaxVersion = 0x10600u;
constexpr uint32_t HeaderWords = 5;

constexpr uint32_t op(Op code) {
    return static_cast<uint32_t>(code);
}

// Words the specializer reads at fixed places in these instructions; a shorter one (or a
// switch literal without its label, a phi value without its parent) is malformed.
bool hasWellFormedShape(uint32_t opcode, uint32_t wordCount) {
    // OpSwitch has its selector and default label in words 1 and 2, then literal and label pairs:
    // 7 words hold two cases, 6 would leave a literal without its label. OpPhi pairs start at word
    // 3, so its length is odd; scanInstructions has already made sure that word 2, its result id,
    // exists.
    switch (static_cast<Op>(opcode)) {
    case Op::OpBranch: return wordCount >= 2;
    case Op::OpBranchConditional: return wordCount >= 4;
    case Op::OpSwitch: return wordCount >= 3 && (wordCount - 3) % 2 == 0;
    case Op::OpSelectionMerge: return wordCount >= 3;
    case Op::OpLoopMerge: return wordCount >= 4;
    case Op::OpPhi: return wordCount % 2 == 1;
    case Op::OpDecorate: return wordCount >= 3;
    case Op::OpMemberDecorate: return wordCount >= 4;
    default: return true;
    }
}

} // namespace

void SpirvShader::clear() {
    words = nullptr;
    wordCount = 0;
    instructions.clear();
    inDegree.clear();
    useCount.clear();
    order.clear();
    resultInstruction.clear();
    specConstants.clear();
    decorations.clear();
    phis.clear();
    edges.clear();
    switchConstantId = SpirvNone;
    m_parsed = false;
}

bool SpirvShader::parse(const uint32_t *moduleWords, size_t byteSize) {
    clear();
    words = moduleWords;
    wordCount = byteSize / 4;
    // A failure leaves m_parsed false even where an earlier parse had succeeded, while the tables
    // may be half filled.
    m_parsed = scanInstructions() && buildDependencies() && sortInstructions();
    return m_parsed;
}

bool SpirvShader::scanInstructions() {
    if (wordCount < HeaderWords || words == nullptr) {
        fprintf(stderr, "Not enough words in SPIR-V.\n");
        return false;
    }
    if (words[0] != SpirvMagic) {
        fprintf(stderr, "Invalid SPIR-V Magic Number on header.\n");
        return false;
    }
    if (words[1] > SpirvMaxVersion) {
        fprintf(stderr, "SPIR-V Version is too new for the library. Max version for the library is 0x%X.\n",
            SpirvMaxVersion);
        return false;
    }
    // Instruction and word indexes are 32-bit throughout.
    if (wordCount > SpirvNone - 1) {
        fprintf(stderr, "SPIR-V Parsing error. The module is too large.\n");
        return false;
    }
    const uint32_t bound = words[3];
    // The bound sizes the id table straight from a module word. At the limit of 4,194,304 ids of
    // four bytes the table takes 16 MiB.
    if (bound > MaxIdBound) {
        fprintf(stderr, "SPIR-V Parsing error. Id bound %u is above the limit of %u.\n", bound, MaxIdBound);
        return false;
    }

    // Every instruction takes at least one word, so the word count caps the instruction count.
    const size_t reserve = std::min<size_t>(bound, wordCount - HeaderWords);
    instructions.reserve(reserve);
    edges.reserve(reserve);
    resultInstruction.assign(bound, SpirvNone);

    const uint32_t total = static_cast<uint32_t>(wordCount);
    uint32_t position = HeaderWords;
    while (position < total) {
        // The first word packs the opcode below the length: 0x0004002B is opcode 43, OpConstant,
        // with 4 words.
        const uint32_t opcode = words[position] & 0xFFFF;
        const uint32_t count = words[position] >> 16;
        // A length of zero would leave position where it is and the loop would never end.
        if (count == 0) {
            fprintf(stderr, "SPIR-V Parsing error. Instruction at word %u has a word count of zero.\n", position);
            return false;
        }
        // Subtracting keeps the test free of overflow, since position is below total here. The
        // later passes rely on it when they read up to an instruction's own length without looking
        // at the module's end.
        if (count > total - position) {
            fprintf(stderr, "SPIR-V Parsing error. Instruction at word %u runs past the end of the module.\n",
                position);
            return false;
        }
        const uint32_t index = static_cast<uint32_t>(instructions.size());
        const SpirvResultAndType result = spirvHasResultAndType(opcode);
        if (result.hasResult) {
            const uint32_t idWord = result.hasResultType ? 2 : 1;
            if (idWord >= count) {
                fprintf(stderr, "SPIR-V Parsing error. %s at word %u is malformed.\n", spirvOpcodeName(opcode),
                    position);
                return false;
            }
            const uint32_t id = words[position + idWord];
            if (id >= bound) {
                fprintf(stderr, "SPIR-V Parsing error. Invalid Result ID: %u.\n", id);
                return false;
            }
            resultInstruction[id] = index;
        }
        if (opcode == op(Op::OpDecorate) || opcode == op(Op::OpMemberDecorate)) {
            decorations.push_back(index);
        } else if (opcode == op(Op::OpPhi)) {
            phis.push_back(index);
        }
        instructions.push_back({position, SpirvNone});
        position += count;
    }
    return true;
}

// Makes `to` wait for `from`. The new edge goes to the front of a linked list threaded through the
// shared vector. One edge is added per operand, not per pair of instructions: adding an id to
// itself gives two edges, two uses and two inputs, which matches the specializer giving uses back
// operand by operand.
void SpirvShader::addEdge(uint32_t from, uint32_t to) {
    edges.push_back({to, instructions[from].firstEdge});
    instructions[from].firstEdge = static_cast<uint32_t>(edges.size() - 1);
    useCount[from]++;
    inDegree[to]++;
}

// The message is itself the printf format and must hold one %u for the id.
uint32_t SpirvShader::definedOperand(uint32_t id, const char *message) const {
    const uint32_t defining = id < resultInstruction.size() ? resultInstruction[id] : SpirvNone;
    if (defining == SpirvNone) {
        fprintf(stderr, message, id);
    }
    return defining;
}

bool SpirvShader::switchSelectorFits(uint32_t selectorId) const {
    // An undefined selector is reported with the other operands.
    const uint32_t selector = selectorId < resultInstruction.size() ? resultInstruction[selectorId] : SpirvNone;
    if (selector == SpirvNone) {
        return true;
    }
    const uint32_t *selectorWords = words + instructions[selector].wordIndex;
    if (!spirvHasResultAndType(selectorWords[0] & 0xFFFF).hasResultType) {
        return false;
    }
    const uint32_t typeId = selectorWords[1];
    const uint32_t type = typeId < resultInstruction.size() ? resultInstruction[typeId] : SpirvNone;
    if (type == SpirvNone) {
        return false;
    }
    const uint32_t *typeWords = words + instructions[type].wordIndex;
    return (typeWords[0] & 0xFFFF) == op(Op::OpTypeInt) && (typeWords[0] >> 16) >= 3 && typeWords[2] == 32;
}

// Checks come before the reads they protect: first the opcode, then the shape, then the ids. Edges
// run from a definition to its users, from a branch or merge to the labels it names, and from a
// parent label to a phi.
bool SpirvShader::buildDependencies() {
    bool hasSwitch = false;
    const uint32_t count = static_cast<uint32_t>(instructions.size());
    inDegree.assign(count, 0);
    useCount.assign(count, 0);
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t *instruction = words + instructions[i].wordIndex;
        const uint32_t opcode = instruction[0] & 0xFFFF;
        const uint32_t n = instruction[0] >> 16;
        if (!spirvIsSupportedOpcode(opcode)) {
            fprintf(stderr, "%s is not supported yet.\n", spirvOpcodeName(opcode));
            return false;
        }
        if (opcode == op(Op::OpSwitch) && n >= 2 && !switchSelectorFits(instruction[1])) {
            fprintf(stderr, "SPIR-V Parsing error. OpSwitch at word %u needs a 32-bit integer selector.\n",
                instructions[i].wordIndex);
            return false;
        }
        if (!hasWellFormedShape(opcode, n)) {
            fprintf(stderr, "SPIR-V Parsing error. %s at word %u is malformed.\n", spirvOpcodeName(opcode),
                instructions[i].wordIndex);
            return false;
        }

        if (spirvHasResultAndType(opcode).hasResultType) {
            const uint32_t typeId = instruction[1];
            if (typeId >= resultInstruction.size()) {
                fprintf(stderr, "SPIR-V Parsing error. Invalid Type ID: %u.\n", typeId);
                return false;
            }
            const uint32_t type = resultInstruction[typeId];
            if (type == SpirvNone) {
                fprintf(stderr, "SPIR-V Parsing error. Result %u is not valid.\n", typeId);
                return false;
            }
            // This use is not among the id operands that the specializer gives back, so a type
            // named here stays in the module.
            addEdge(type, i);
            // The first match wins. Its value does not matter, since a folded switch has no cases
            // left to compare with.
            if (opcode == op(Op::OpConstant) && switchConstantId == SpirvNone && opcodeAt(type) == op(Op::OpTypeInt)) {
                switchConstantId = instruction[2];
            }
        }

        // The walk cannot be stopped from inside the callback; the flag turns the remaining calls,
        // in both walks, into no-ops so that one bad id prints one line.
        bool operandsValid = true;
        spirvForEachOperand(instruction, n, spirvIdOperands(opcode), [&](uint32_t position) {
            if (!operandsValid) {
                return;
            }
            const uint32_t id = instruction[position];
            if (id >= resultInstruction.size()) {
                fprintf(stderr, "SPIR-V Parsing error. Invalid Operand ID: %u.\n", id);
                operandsValid = false;
            } else if (resultInstruction[id] == SpirvNone) {
                fprintf(stderr, "SPIR-V Parsing error. Result %u is not valid.\n", id);
                operandsValid = false;
            } else {
                addEdge(resultInstruction[id], i);
            }
        });
        spirvForEachOperand(instruction, n, spirvLabelOperands(opcode), [&](uint32_t position) {
            if (!operandsValid) {
                return;
            }
            const uint32_t label = definedOperand(instruction[position], "SPIR-V Parsing error. Invalid Operand ID: %u.\n");
            if (label == SpirvNone) {
                operandsValid = false;
            } else {
                // The edge points from the branch to the label, so a label is ordered after the
                // branches that name it. Its inDegree thereby becomes the reference count that
                // decides whether its block can go.
                addEdge(i, label);
            }
        });
        if (!operandsValid) {
            return false;
        }

        if (opcode == op(Op::OpDecorate) && instruction[2] == static_cast<uint32_t>(spv::Decoration::SpecId)) {
            const uint32_t target = definedOperand(instruction[1], "SPIR-V Parsing error. Invalid Operand ID: %u.\n");
            if (target == SpirvNone) {
                return false;
            }
            if (n < 4) {
                fprintf(stderr, "SPIR-V Parsing error. OpDecorate at word %u is malformed.\n",
                    instructions[i].wordIndex);
                return false;
            }
            const uint32_t specId = instruction[3];
            if (specId > MaxSpecId) {
                fprintf(stderr, "SPIR-V Parsing error. SpecId %u is above the limit of %u.\n", specId, MaxSpecId);
                return false;
            }
            // SpecId 7 on an empty table makes eight slots, of which 0 to 6 stay none.
            if (specId >= specConstants.size()) {
                specConstants.resize(specId + 1);
            }
            specConstants[specId] = {target, i};
        } else if (opcode == op(Op::OpSwitch)) {
            hasSwitch = true;
        } else if (opcode == op(Op::OpPhi)) {
            // Parents sit in words 4, 6 and so on. The edge raises the label's useCount, not its
            // inDegree, so being a phi's parent does not keep a block alive.
            for (uint32_t p = 4; p < n; p += 2) {
                const uint32_t parent = definedOperand(instruction[p], "SPIR-V Parsing error. Invalid Parent ID: %u.\n");
                if (parent == SpirvNone) {
                    return false;
                }
                addEdge(parent, i);
            }
        }
    }

    if (hasSwitch && switchConstantId == SpirvNone) {
        fprintf(stderr, "Unable to find an OpConstantInt to use as replacement for switches. Adding this instruction "
                        "automatically is not supported yet.\n");
        return false;
    }
    return true;
}

bool SpirvShader::sortInstructions() {
    // inDegree and useCount grew with every edge.
    const uint32_t count = static_cast<uint32_t>(instructions.size());

    // Kahn's method with a stack. An instruction leaves the stack only after everything it
    // depends on, so its depth (the longest path from an instruction without inputs) is final
    // by then and can be handed on.
    std::vector<uint32_t> remaining(inDegree);
    std::vector<uint32_t> depth(count, 0);
    std::vector<uint32_t> stack;
    uint32_t sorted = 0;
    uint32_t maxDepth = 0;
    for (uint32_t i = 0; i < count; i++) {
        if (inDegree[i] == 0) {
            stack.push_back(i);
        }
    }
    while (!stack.empty()) {
        const uint32_t i = stack.back();
        stack.pop_back();
        sorted++;
        maxDepth = std::max(maxDepth, depth[i]);
        for (uint32_t e = instructions[i].firstEdge; e != SpirvNone; e = edges[e].next) {
            const uint32_t target = edges[e].target;
            depth[target] = std::max(depth[target], depth[i] + 1);
            if (--remaining[target] == 0) {
                stack.push_back(target);
            }
        }
    }
    // Members of a cycle wait for each other and never reach zero: a phi that reads a sum which in
    // turn reads the phi is left unsorted.
    if (sorted < count) {
        fprintf(stderr, "Sorting shader failed, possibly due to a cyclic dependency in the instruction graph "
                        "(possibly from loop operations).\n");
        return false;
    }

    // By depth, ties by index: the order depends only on the graph, not on the stack order.
    std::vector<uint32_t> firstOfDepth(size_t(maxDepth) + 2, 0);
    // Counting sort, with counts shifted by one slot so that the running sum gives where a depth
    // starts. Depths 0, 1, 0, 2 count as 0, 2, 1, 1 and sum to 0, 2, 3, 4, which gives the order
    // 0, 2, 1, 3.
    for (uint32_t i = 0; i < count; i++) {
        firstOfDepth[depth[i] + 1]++;
    }
    for (size_t d = 1; d < firstOfDepth.size(); d++) {
        firstOfDepth[d] += firstOfDepth[d - 1];
    }
    order.assign(count, 0);
    for (uint32_t i = 0; i < count; i++) {
        order[firstOfDepth[depth[i]]++] = i;
    }
    return true;
}

} // namespace Vesmer

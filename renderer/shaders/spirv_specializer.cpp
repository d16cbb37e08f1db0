/*
 * Builds a specialised copy of a parsed module by editing it in place. The output starts as the
 * module's own words; patched constants, folded branches and erased blocks are written at the
 * instructions' original places, with SpirvNone over the words no longer needed. Positions from
 * the parsed index therefore hold until the last step closes the gaps. Two tables of counts, taken
 * from the parse and lowered as references disappear, decide when a block or a definition goes.
 * Both are lowered through work lists instead of recursion.
 */
#include "shaders/spirv_specializer.h"

#include <spirv/unified1/spirv.hpp11>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace Vesmer {

namespace {

using spv::Op;

constexpr uint32_t op(Op code) {
    return static_cast<uint32_t>(code);
}

constexpr uint32_t firstWord(uint32_t wordCount, Op code) {
    return (wordCount << 16) | op(code);
}

constexpr uint32_t HeaderWords = 5;

} // namespace

bool SpirvShader::specialize(const SpirvSpecConstant *constants, uint32_t constantCount,
    std::vector<uint32_t> &output, bool optimize) const {
    if (!m_parsed) {
        fprintf(stderr, "Optimization error. The module was not parsed.\n");
        return false;
    }
    // Each shader thread keeps its working tables for its whole life.
    thread_local SpirvSpecializer specializer;
    return specializer.run(*this, constants, constantCount, output, optimize);
}

// The order of the steps matters. Constants are patched first because folding reads their new
// values. Decorations follow the folding that orphans them. Phis are repaired once no more
// branches change, and compaction is last because it invalidates the parsed word positions.
// Without `optimize` the module keeps its blocks and branches.
bool SpirvSpecializer::run(const SpirvShader &shader, const SpirvSpecConstant *constants, uint32_t constantCount,
    std::vector<uint32_t> &output, bool optimize) {
    m_shader = &shader;
    m_output = &output;
    m_optimize = optimize;
    prepare();
    if (!patchSpecConstants(constants, constantCount)) {
        return false;
    }
    if (optimize) {
        if (!resolveInstructions()) {
            return false;
        }
        removeDeadDecorations();
    }
    if (!fixAllPhis()) {
        return false;
    }
    compact();
    return true;
}

// Counts are copied because folding lowers them, while the parsed shader may be in use by other
// threads. For a label, inDegree holds the branches and merges naming it; the block table is read
// for labels alone.
void SpirvSpecializer::prepare() {
    m_output->assign(m_shader->words, m_shader->words + m_shader->wordCount);
    m_blockReferences.assign(m_shader->inDegree.begin(), m_shader->inDegree.end());
    m_useCounts.assign(m_shader->useCount.begin(), m_shader->useCount.end());
    m_values.assign(m_shader->resultInstruction.size(), SpirvValue{});
    m_labelWork.clear();
    m_releaseWork.clear();
    // A folded switch reads this constant, so releasing its last other use must not remove it.
    const uint32_t switchConstant = definition(m_shader->switchConstantId);
    if (switchConstant != SpirvNone) {
        m_useCounts[switchConstant]++;
    }
}

// The room an instruction had when parsed, up to the start of the next one. Unlike the length in
// its first word, this does not change when it is shortened or marked removed.
uint32_t SpirvSpecializer::span(uint32_t instruction) const {
    const auto &instructions = m_shader->instructions;
    const size_t next = instruction + 1 < instructions.size() ? instructions[instruction + 1].wordIndex
                                                               : m_shader->wordCount;
    return static_cast<uint32_t>(next - instructions[instruction].wordIndex);
}

uint32_t SpirvSpecializer::definition(uint32_t id) const {
    return id < m_shader->resultInstruction.size() ? m_shader->resultInstruction[id] : SpirvNone;
}

// Overwrites the operands too, so callers must have taken the ids they still need from them.
void SpirvSpecializer::removeInstruction(uint32_t instruction) {
    std::fill_n(words(instruction), span(instruction), SpirvNone);
}

bool SpirvSpecializer::patchSpecConstants(const SpirvSpecConstant *constants, uint32_t constantCount) {
    const auto &slots = m_shader->specConstants;
    for (uint32_t c = 0; c < constantCount; c++) {
        const SpirvSpecConstant &constant = constants[c];
        // Spec ids the module does not declare are not an error.
        if (constant.specId >= slots.size() || slots[constant.specId].instruction == SpirvNone) {
            continue;
        }
        const SpirvSpecConstantSlot &slot = slots[constant.specId];
        uint32_t *target = words(slot.instruction);
        const uint32_t code = target[0] & 0xFFFF;
        const uint32_t count = target[0] >> 16;
        // Other constants, such as OpSpecConstantTrue, have no value words to replace. A spec id
        // given twice also fails here, since the first round turned its constant into OpConstant.
        if (code != op(Op::OpSpecConstant)) {
            fprintf(stderr, "Optimization error. Can't patch opCode %u.\n", code);
            return false;
        }
        if (count < 4) {
            fprintf(stderr, "Optimization error. Specialization constant has less words than expected.\n");
            return false;
        }
        if (count - 3 != constant.values.size()) {
            fprintf(stderr,
                "Optimization error. Value count for specialization constant %u differs from the expected size.\n",
                constant.specId);
            return false;
        }
        target[0] = firstWord(count, Op::OpConstant);
        std::copy(constant.values.begin(), constant.values.end(), target + 3);
        removeInstruction(slot.decoration);
    }
    return true;
}

// Visits instructions in dependency order, so that operands have their values before they are
// read, and a branch its selector. Instructions of blocks erased by an earlier fold are skipped
// when their turn comes.
bool SpirvSpecializer::resolveInstructions() {
    for (uint32_t i : m_shader->order) {
        if (isRemoved(i)) {
            continue;
        }
        const uint32_t code = opcode(i);
        const SpirvResultAndType result = spirvHasResultAndType(code);
        if (!result.hasResult) {
            if (code == op(Op::OpBranchConditional) || code == op(Op::OpSwitch)) {
                resolveBranch(i);
            }
            continue;
        }
        const uint32_t resultId = word(i, result.hasResultType ? 2 : 1);
        if (resultId >= m_values.size()) {
            continue;
        }
        bool variable = false;
        if (code == op(Op::OpPhi)) {
            // Trimming first lets a phi whose other parents are gone take the value of the one
            // that remains.
            if (!fixPhi(i)) {
                return false;
            }
            // Values of blocks not evaluated yet may stay unresolved here.
            const uint32_t n = wordCount(i);
            for (uint32_t k = 3; k < n; k += 2) {
                const SpirvValue *value = valueOf(word(i, k));
                variable = variable || (value != nullptr && value->state == SpirvValue::Variable);
            }
        } else {
            uint32_t unresolved = SpirvNone;
            spirvForEachOperand(wordsAt(i), wordCount(i), spirvIdOperands(code), [&](uint32_t position) {
                const uint32_t id = word(i, position);
                const SpirvValue *value = valueOf(id);
                if (value == nullptr || value->state == SpirvValue::Unresolved) {
                    unresolved = unresolved == SpirvNone ? id : unresolved;
                } else if (value->state == SpirvValue::Variable) {
                    variable = true;
                }
            });
            if (unresolved != SpirvNone) {
                fprintf(stderr, "Error in resolution of the operations. Operand %u was not solved.\n", unresolved);
                return false;
            }
        }
        // One variable operand settles the result whatever the opcode: a variable multiplied by
        // constant zero stays variable.
        if (variable) {
            m_values[resultId] = {SpirvValue::Variable, 0};
        } else {
            evaluate(i, resultId);
        }
    }
    return true;
}

// Computes a result from constants as a 32-bit pattern, with booleans as 0 and 1. The result
// starts as variable, so an opcode without a case, such as an OpSpecConstant left unpatched, stays
// variable.
void SpirvSpecializer::evaluate(uint32_t instruction, uint32_t resultId) {
    const uint32_t n = wordCount(instruction);
    // The constant value of the id in word k; false when the word is missing or not constant.
    auto operand = [&](uint32_t k, uint32_t &out) {
        const SpirvValue *value = k < n ? valueOf(word(instruction, k)) : nullptr;
        if (value == nullptr || value->state != SpirvValue::Constant) {
            return false;
        }
        out = value->value;
        return true;
    };
    auto record = [&](uint32_t k) {
        const SpirvValue *value = k < n ? valueOf(word(instruction, k)) : nullptr;
        return value != nullptr ? *value : SpirvValue{SpirvValue::Variable, 0};
    };

    SpirvValue &result = m_values[resultId];
    result = {SpirvValue::Variable, 0};
    auto set = [&](uint32_t value) { result = {SpirvValue::Constant, value}; };
    uint32_t a = 0;
    uint32_t b = 0;
    const Op code = static_cast<Op>(opcode(instruction));
    switch (code) {
    case Op::OpConstantTrue: set(1); return;
    case Op::OpConstantFalse: set(0); return;
    case Op::OpConstant: {
        // Only 32-bit integers are tracked; floats and wider integers stay variable.
        const uint32_t type = definition(word(instruction, 1));
        if (n >= 4 && type != SpirvNone && !isRemoved(type) && opcode(type) == op(Op::OpTypeInt) &&
            wordCount(type) >= 3 && word(type, 2) == 32) {
            set(word(instruction, 3));
        }
        return;
    }
    case Op::OpPhi:
        // Five words mean a single value and parent pair. With more pairs the result stays
        // variable, even if their values agree.
        if (n == 5) {
            result = record(3);
        }
        return;
    case Op::OpSelect:
        if (operand(3, a)) {
            result = record(a != 0 ? 4 : 5);
        }
        return;
    case Op::OpBitcast:
        if (operand(3, a)) set(a);
        return;
    case Op::OpLogicalNot:
        if (operand(3, a)) set(a == 0);
        return;
    case Op::OpNot:
        if (operand(3, a)) set(~a);
        return;
    default: break;
    }

    if (!operand(3, a) || !operand(4, b)) {
        return;
    }
    // The same bits read as signed: 0xFFFFFFFF is less than 1 for OpSLessThan, being -1, and
    // greater for OpUGreaterThan.
    const int32_t sa = static_cast<int32_t>(a);
    const int32_t sb = static_cast<int32_t>(b);
    switch (code) {
    case Op::OpIAdd: set(a + b); break;
    case Op::OpISub: set(a - b); break;
    case Op::OpIMul: set(a * b); break;
    // Division by zero and the one overflowing signed quotient have no value the shader could
    // rely on: they stay variable.
    case Op::OpUDiv:
        if (b != 0) set(a / b);
        break;
    case Op::OpSDiv:
        if (b != 0 && !(sa == INT32_MIN && sb == -1)) set(static_cast<uint32_t>(sa / sb));
        break;
    case Op::OpLogicalEqual: set((a != 0) == (b != 0)); break;
    case Op::OpLogicalNotEqual: set((a != 0) != (b != 0)); break;
    case Op::OpLogicalOr: set(a != 0 || b != 0); break;
    case Op::OpLogicalAnd: set(a != 0 && b != 0); break;
    case Op::OpIEqual: set(a == b); break;
    case Op::OpINotEqual: set(a != b); break;
    case Op::OpUGreaterThan: set(a > b); break;
    case Op::OpUGreaterThanEqual: set(a >= b); break;
    case Op::OpULessThan: set(a < b); break;
    case Op::OpULessThanEqual: set(a <= b); break;
    case Op::OpSGreaterThan: set(sa > sb); break;
    case Op::OpSGreaterThanEqual: set(sa >= sb); break;
    case Op::OpSLessThan: set(sa < sb); break;
    case Op::OpSLessThanEqual: set(sa <= sb); break;
    // The mask keeps the C++ shift below the operand's width: a shift by 33 acts as one by 1.
    case Op::OpShiftRightLogical: set(a >> (b & 31)); break;
    case Op::OpShiftRightArithmetic: set(static_cast<uint32_t>(sa >> (b & 31))); break;
    case Op::OpShiftLeftLogical: set(a << (b & 31)); break;
    case Op::OpBitwiseOr: set(a | b); break;
    case Op::OpBitwiseXor: set(a ^ b); break;
    case Op::OpBitwiseAnd: set(a & b); break;
    default: break;
    }
}

// Replaces a branch on a constant by its one remaining target. The references to other targets are
// given back first, through removeBlock, and the words are rewritten after. A selector that is not
// constant leaves the instruction as it is.
void SpirvSpecializer::resolveBranch(uint32_t instruction) {
    const uint32_t selector = word(instruction, 1);
    const SpirvValue *selected = valueOf(selector);
    if (selected == nullptr || selected->state != SpirvValue::Constant) {
        return;
    }
    const uint32_t value = selected->value;
    const uint32_t start = m_shader->instructions[instruction].wordIndex;
    const uint32_t end = start + span(instruction);
    auto &out = *m_output;

    // A removed block may hold this very branch (a loop's latch naming its own header): then
    // its words and its selector's use are already gone.
    if (opcode(instruction) == op(Op::OpBranchConditional)) {
        // Both labels are read before removeBlock can erase the words that hold them. If they are
        // the same label, it loses one reference and its block stays through the other.
        const uint32_t taken = value != 0 ? word(instruction, 2) : word(instruction, 3);
        const uint32_t other = value != 0 ? word(instruction, 3) : word(instruction, 2);
        removeBlock(other);
        if (isRemoved(instruction)) {
            return;
        }
        const uint32_t previous = instruction - 1;
        uint32_t branchAt = start;
        if (instruction > 0 && !isRemoved(previous) && opcode(previous) == op(Op::OpSelectionMerge)) {
            // The selection is gone: its merge instruction makes way for the branch.
            removeBlock(word(previous, 1));
            if (isRemoved(instruction)) {
                return;
            }
            // A 3-word merge at word 40 and the 4-word branch at 43 leave OpBranch in words 40 and
            // 41 and markers in 42 to 46. The merge's slot now holds the branch, and the old
            // branch counts as removed.
            branchAt = m_shader->instructions[previous].wordIndex;
        }
        out[branchAt] = firstWord(2, Op::OpBranch);
        out[branchAt + 1] = taken;
        std::fill(out.begin() + branchAt + 2, out.begin() + end, SpirvNone);
    } else {
        const uint32_t n = wordCount(instruction);
        const uint32_t defaultLabel = word(instruction, 2);
        uint32_t taken = SpirvNone;
        for (uint32_t p = 3; p + 1 < n; p += 2) {
            const uint32_t literal = word(instruction, p);
            const uint32_t label = word(instruction, p + 1);
            // With value 2 and cases 1 to A, 2 to B and default D, A and D lose a reference and B
            // becomes the new default. A label shared by several literals loses one reference per
            // dropped literal.
            if (literal != value) {
                removeBlock(label);
                if (isRemoved(instruction)) {
                    return;
                }
            } else {
                taken = label;
            }
        }
        if (taken != SpirvNone) {
            removeBlock(defaultLabel);
            if (isRemoved(instruction)) {
                return;
            }
        } else {
            taken = defaultLabel;
        }
        // The merge instruction before the switch stays, so the construct stays structured.
        out[start] = firstWord(3, Op::OpSwitch);
        // With no cases left the selector's value is not used, so a constant stands in for the old
        // selector, which can then be released.
        out[start + 1] = m_shader->switchConstantId;
        out[start + 2] = taken;
        std::fill(out.begin() + start + 3, out.begin() + end, SpirvNone);
        const uint32_t switchConstant = definition(m_shader->switchConstantId);
        if (switchConstant != SpirvNone) {
            m_useCounts[switchConstant]++;
        }
    }
    m_releaseWork.push_back(selector);
    releaseUses();
}

// Gives back one reference to the label and erases the block when none is left. Blocks it leads to
// are handled the same way through the work list, so a whole unreachable chain can go in one call.
void SpirvSpecializer::removeBlock(uint32_t label) {
    const uint32_t count = static_cast<uint32_t>(m_shader->instructions.size());
    m_labelWork.push_back(label);
    while (!m_labelWork.empty()) {
        const uint32_t block = definition(m_labelWork.back());
        m_labelWork.pop_back();
        if (block == SpirvNone || isRemoved(block) || opcode(block) != op(Op::OpLabel) ||
            m_blockReferences[block] == 0) {
            continue;
        }
        // A block still named elsewhere (a loop header named by its back edge) stays.
        if (--m_blockReferences[block] != 0) {
            continue;
        }
        for (uint32_t k = block; k < count; k++) {
            if (isRemoved(k)) {
                continue;
            }
            const uint32_t code = opcode(k);
            const uint32_t *instruction = wordsAt(k);
            const uint32_t n = wordCount(k);
            // Ids are copied to the lists before the words are overwritten. A merge instruction
            // gives back its labels here just as a branch does.
            spirvForEachOperand(instruction, n, spirvLabelOperands(code),
                [&](uint32_t position) { m_labelWork.push_back(instruction[position]); });
            spirvForEachOperand(instruction, n, spirvIdOperands(code),
                [&](uint32_t position) { m_releaseWork.push_back(instruction[position]); });
            removeInstruction(k);
            if (spirvIsBlockTerminator(code)) {
                break;
            }
        }
    }
    releaseUses();
}

// An entry in the list stands for one use given back. If c = a + b loses its last use, c is erased
// and a and b are queued for one use each, so dead chains unwind.
void SpirvSpecializer::releaseUses() {
    while (!m_releaseWork.empty()) {
        const uint32_t defining = definition(m_releaseWork.back());
        m_releaseWork.pop_back();
        if (defining == SpirvNone || isRemoved(defining)) {
            continue;
        }
        // Blocks go only with their block; a function or its parameters never go on their own,
        // which would leave a body without its function.
        const uint32_t code = opcode(defining);
        if (code == op(Op::OpLabel) || code == op(Op::OpFunction) || code == op(Op::OpFunctionParameter)) {
            continue;
        }
        if (m_useCounts[defining] == 0 || --m_useCounts[defining] != 0) {
            continue;
        }
        const uint32_t *instruction = wordsAt(defining);
        spirvForEachOperand(instruction, wordCount(defining), spirvIdOperands(code),
            [&](uint32_t position) { m_releaseWork.push_back(instruction[position]); });
        removeInstruction(defining);
    }
}

// Repeats the repair done during folding, because a branch folded later may have cut off a parent
// that was still connected then. Without `optimize` this is the sole pass over the phis.
bool SpirvSpecializer::fixAllPhis() {
    for (uint32_t phi : m_shader->phis) {
        if (!isRemoved(phi) && opcode(phi) == op(Op::OpPhi) && !fixPhi(phi)) {
            return false;
        }
    }
    return true;
}

// Drops the pairs whose parent no longer branches to the phi's block. That block is found by
// walking back to the nearest remaining label.
bool SpirvSpecializer::fixPhi(uint32_t phi) {
    // The module's first instruction is never a block's label.
    uint32_t label = SpirvNone;
    for (uint32_t k = phi; k > 1;) {
        k--;
        if (!isRemoved(k) && opcode(k) == op(Op::OpLabel)) {
            label = k;
            break;
        }
    }
    if (label == SpirvNone) {
        fprintf(stderr, "Unable to find a label before OpPhi.\n");
        return false;
    }
    const uint32_t blockId = word(label, 1);

    uint32_t *instruction = words(phi);
    const uint32_t n = instruction[0] >> 16;
    uint32_t kept = 3;
    // Kept pairs slide down in place, and kept does not overtake p. In a 7-word phi whose first
    // parent is gone, the pair in words 5 and 6 moves to 3 and 4, the length becomes 5 and words 5
    // and 6 are marked.
    for (uint32_t p = 3; p + 1 < n; p += 2) {
        const uint32_t value = instruction[p];
        const uint32_t parent = instruction[p + 1];
        if (branchesTo(parent, blockId)) {
            instruction[kept] = value;
            instruction[kept + 1] = parent;
            kept += 2;
        } else {
            m_releaseWork.push_back(value);
        }
    }
    instruction[0] = firstWord(kept, Op::OpPhi);
    std::fill(instruction + kept, instruction + n, SpirvNone);
    releaseUses();
    return true;
}

// Looks at the first remaining terminator from the parent's label on, which is the one that ends
// its block. A return or similar terminator names no block and gives false, as does a removed
// parent.
bool SpirvSpecializer::branchesTo(uint32_t parentLabel, uint32_t blockId) const {
    const uint32_t count = static_cast<uint32_t>(m_shader->instructions.size());
    const uint32_t parent = definition(parentLabel);
    if (parent == SpirvNone || isRemoved(parent)) {
        return false;
    }
    for (uint32_t k = parent; k < count; k++) {
        if (isRemoved(k) || !spirvIsBlockTerminator(opcode(k))) {
            continue;
        }
        const uint32_t code = opcode(k);
        bool names = false;
        if (code == op(Op::OpBranch) || code == op(Op::OpBranchConditional) || code == op(Op::OpSwitch)) {
            spirvForEachOperand(wordsAt(k), wordCount(k), spirvLabelOperands(code),
                [&](uint32_t position) { names = names || word(k, position) == blockId; });
        }
        return names;
    }
    return false;
}

// A decoration left behind would name an id that the output no longer defines.
void SpirvSpecializer::removeDeadDecorations() {
    for (uint32_t decoration : m_shader->decorations) {
        if (isRemoved(decoration)) {
            continue;
        }
        const uint32_t target = definition(word(decoration, 1));
        if (target != SpirvNone && isRemoved(target)) {
            removeInstruction(decoration);
        }
    }
}

// Moves the remaining instructions down over the gaps. The header stays as copied, with its id
// bound: ids are not renumbered, and SPIR-V allows unused ones below the bound.
void SpirvSpecializer::compact() {
    auto &out = *m_output;
    const uint32_t count = static_cast<uint32_t>(m_shader->instructions.size());
    uint32_t write = HeaderWords;
    for (uint32_t i = 0; i < count; i++) {
        if (isRemoved(i)) {
            continue;
        }
        const uint32_t code = opcode(i);
        // The current length counts, so a phi cut from 7 words to 5 loses its marked tail here.
        const uint32_t n = std::min(wordCount(i), span(i));
        if (n == 0 || (m_optimize && (code == op(Op::OpSource) || code == op(Op::OpName) ||
                                         code == op(Op::OpMemberName)))) {
            continue;
        }
        const uint32_t start = m_shader->instructions[i].wordIndex;
        if (start != write) {
            std::memmove(out.data() + write, out.data() + start, size_t(n) * sizeof(uint32_t));
        }
        write += n;
    }
    out.resize(write);
}

} // namespace Vesmer

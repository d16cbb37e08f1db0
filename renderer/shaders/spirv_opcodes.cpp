/*
 * Answers questions about the layout of a SPIR-V instruction from its opcode alone: which words
 * hold ids, which hold branch labels, whether it has a result and a type, whether it ends a block
 * and whether it is supported. The switch functions in the unnamed namespace hold the knowledge
 * and run once per opcode at static initialization to fill g_opcodes. The public functions then
 * index that array, and for larger opcodes they return a fixed default, except for the result
 * query, which computes its answer.
 */
#include "shaders/spirv_opcodes.h"

#define SPV_ENABLE_UTILITY_CODE
#include <spirv/unified1/spirv.hpp11>

#include <vector>

namespace Vesmer {

namespace {

using spv::Op;

constexpr uint32_t op(Op code) {
    return static_cast<uint32_t>(code);
}

// Both ends are included. The ranges rely on the numbering of the grammar, so every opcode between
// the two ends gets the same answer.
constexpr bool inRange(uint32_t opcode, Op first, Op last) {
    return opcode >= op(first) && opcode <= op(last);
}

// Vendor opcodes newer than the installed grammar.
constexpr uint32_t OpMaskedGatherINTEL = 6428;
constexpr uint32_t OpMaskedScatterINTEL = 6429;

// Positions count words of the instruction, with word 0 holding the opcode and length. Operands
// therefore start at word 1 without a result, at word 2 after a result id alone, and at word 3
// after a result type and id.
constexpr SpirvOperandTable ids(uint32_t first, uint32_t count, uint32_t stride = 1) {
    return SpirvOperandTable{first, count, stride, SpirvNone, false};
}

// Takes every word to the end as an id except one operand, whose position counts from first and
// not from the start of the instruction. With skipIsString that operand is a literal string, which
// can fill several words.
constexpr SpirvOperandTable idsSkipping(uint32_t first, uint32_t skip, bool skipIsString = false) {
    return SpirvOperandTable{first, SpirvAllOperands, 1, skip, skipIsString};
}

SpirvResultAndType resultAndTypeOf(uint32_t opcode) {
    SpirvResultAndType answer;
    switch (opcode) {
    case OpMaskedGatherINTEL: return {true, true};
    case OpMaskedScatterINTEL: return {false, false};
    default: break;
    }
    // Declared only because SPV_ENABLE_UTILITY_CODE is defined before the include. It sets both
    // flags to false for an opcode it doesn't know, so the answer is never left unset.
    spv::HasResultAndType(static_cast<Op>(opcode), &answer.hasResult, &answer.hasResultType);
    return answer;
}

SpirvOperandTable idOperandsOf(uint32_t opcode) {
    const uint32_t all = SpirvAllOperands;
    switch (static_cast<Op>(opcode)) {
    // Word 3 is the instruction set id, word 4 the literal instruction number, and the arguments
    // follow from word 5.
    case Op::OpExtInst: return idsSkipping(3, 1);
    // Word 1 is the execution model, word 2 the function id, then comes the name string, and the
    // interface variables follow it.
    case Op::OpEntryPoint: return idsSkipping(2, 1, true);
    case Op::OpExecutionMode:
    case Op::OpDecorate:
    case Op::OpMemberDecorate:
    case Op::OpBranchConditional:
    case Op::OpSwitch:
    case Op::OpReturnValue: return ids(1, 1);
    case Op::OpTypeVector:
    case Op::OpTypeImage:
    case Op::OpTypeSampledImage:
    case Op::OpTypeRuntimeArray: return ids(2, 1);
    // Element type and length: the length is the id of a constant, not a literal as in
    // OpTypeVector.
    case Op::OpTypeArray: return ids(2, 2);
    case Op::OpTypeStruct:
    case Op::OpTypeFunction: return ids(2, all);
    case Op::OpTypePointer:
    case Op::OpLoad:
    case Op::OpCompositeExtract:
    case Op::OpCopyObject:
    case Op::OpTranspose:
    case Op::OpImage:
    case Op::OpImageQueryLevels:
    case Op::OpConvertFToU:
    case Op::OpConvertFToS:
    case Op::OpConvertSToF:
    case Op::OpConvertUToF:
    case Op::OpBitcast:
    case Op::OpSNegate:
    case Op::OpFNegate:
    case Op::OpAny:
    case Op::OpAll:
    case Op::OpLogicalNot:
    case Op::OpNot:
    case Op::OpBitReverse:
    case Op::OpBitCount:
    case Op::OpDPdx:
    case Op::OpDPdy:
    case Op::OpFwidth:
    case Op::OpCopyLogical: return ids(3, 1);
    case Op::OpConstantComposite:
    case Op::OpFunctionCall:
    case Op::OpAccessChain:
    case Op::OpCompositeConstruct: return ids(3, all);
    case Op::OpFunction:
    // Word 3 is a literal, the function control or storage class. For OpVariable word 4 is the
    // optional initializer, so the instruction may end before it.
    case Op::OpVariable: return ids(4, 1);
    case Op::OpStore: return ids(1, 2);
    case Op::OpVectorShuffle:
    case Op::OpCompositeInsert:
    case Op::OpSampledImage:
    case Op::OpImageQuerySizeLod: return ids(3, 2);
    case Op::OpImageSampleImplicitLod:
    case Op::OpImageSampleExplicitLod:
    case Op::OpImageSampleProjImplicitLod:
    case Op::OpImageSampleProjExplicitLod:
    case Op::OpImageFetch:
    // Words 3 and 4 are the image and coordinate, word 5 the optional image operands mask, and the
    // ids that the mask calls for come after it.
    case Op::OpImageRead: return idsSkipping(3, 2);
    case Op::OpImageSampleDrefImplicitLod:
    case Op::OpImageSampleDrefExplicitLod:
    case Op::OpImageSampleProjDrefImplicitLod:
    case Op::OpImageSampleProjDrefExplicitLod:
    case Op::OpImageGather:
    // One more id, the depth reference or the gather component, moves the mask to word 6.
    case Op::OpImageDrefGather: return idsSkipping(3, 3);
    // No result here, so image, coordinate and texel are words 1 to 3 and the mask is word 4.
    case Op::OpImageWrite: return idsSkipping(1, 3);
    case Op::OpSelect:
    case Op::OpBitFieldSExtract:
    case Op::OpBitFieldUExtract: return ids(3, 3);
    case Op::OpBitFieldInsert: return ids(3, 4);
    // Operands are pairs of value and parent block. The stride of 2 takes the values at words 3,
    // 5, 7 and passes over the parent labels.
    case Op::OpPhi: return ids(3, all, 2);
    default: break;
    }
    // The two-operand arithmetic, comparison, logical, shift and bitwise families.
    if (inRange(opcode, Op::OpIAdd, Op::OpSMulExtended) || inRange(opcode, Op::OpLogicalEqual, Op::OpLogicalAnd) ||
        inRange(opcode, Op::OpIEqual, Op::OpFUnordGreaterThanEqual) ||
        inRange(opcode, Op::OpShiftRightLogical, Op::OpBitwiseAnd)) {
        // Reached only by opcodes without a case above, so the unary and three-operand ones keep
        // their own layouts.
        return ids(3, 2);
    }
    return SpirvOperandTable{};
}

// Kept apart from idOperandsOf, which lists only the condition or selector of a branch.
SpirvOperandTable labelOperandsOf(uint32_t opcode) {
    switch (static_cast<Op>(opcode)) {
    case Op::OpLoopMerge: return ids(1, 2);
    case Op::OpSelectionMerge:
    case Op::OpBranch: return ids(1, 1);
    // True label, then false label. The count stops before the optional branch weights, which are
    // literals.
    case Op::OpBranchConditional: return ids(2, 2);
    // The default label is word 2, then literal and label alternate. With one-word literals the
    // labels are words 2, 4, 6.
    case Op::OpSwitch: return ids(2, SpirvAllOperands, 2);
    default: return SpirvOperandTable{};
    }
}

// The merge instructions lie just below this range, because they come before the terminator and
// don't end the block.
bool isBlockTerminator(uint32_t opcode) {
    return inRange(opcode, Op::OpBranch, Op::OpUnreachable);
}

bool isSupported(uint32_t opcode) {
    switch (static_cast<Op>(opcode)) {
    case Op::OpUndef:
    case Op::OpSource:
    case Op::OpName:
    case Op::OpMemberName:
    case Op::OpExtension:
    case Op::OpExtInstImport:
    case Op::OpExtInst:
    case Op::OpMemoryModel:
    case Op::OpEntryPoint:
    case Op::OpExecutionMode:
    case Op::OpCapability:
    case Op::OpTypeVoid:
    case Op::OpTypeBool:
    case Op::OpTypeInt:
    case Op::OpTypeFloat:
    case Op::OpTypeVector:
    case Op::OpTypeMatrix:
    case Op::OpTypeImage:
    case Op::OpTypeSampler:
    case Op::OpTypeSampledImage:
    case Op::OpTypeArray:
    case Op::OpTypeRuntimeArray:
    case Op::OpTypeStruct:
    case Op::OpTypePointer:
    case Op::OpTypeFunction:
    case Op::OpConstantTrue:
    case Op::OpConstantFalse:
    case Op::OpConstant:
    case Op::OpConstantComposite:
    case Op::OpConstantNull:
    case Op::OpSpecConstant:
    case Op::OpFunction:
    case Op::OpFunctionParameter:
    case Op::OpFunctionEnd:
    case Op::OpFunctionCall:
    case Op::OpVariable:
    case Op::OpLoad:
    case Op::OpStore:
    case Op::OpAccessChain:
    case Op::OpDecorate:
    case Op::OpMemberDecorate:
    case Op::OpVectorShuffle:
    case Op::OpCompositeConstruct:
    case Op::OpCompositeExtract:
    case Op::OpCompositeInsert:
    case Op::OpCopyObject:
    case Op::OpTranspose:
    case Op::OpSampledImage:
    case Op::OpImageSampleImplicitLod:
    case Op::OpImageSampleExplicitLod:
    case Op::OpImageSampleDrefImplicitLod:
    case Op::OpImageSampleDrefExplicitLod:
    case Op::OpImageSampleProjImplicitLod:
    case Op::OpImageSampleProjExplicitLod:
    case Op::OpImageSampleProjDrefImplicitLod:
    case Op::OpImageSampleProjDrefExplicitLod:
    case Op::OpImageFetch:
    case Op::OpImageGather:
    case Op::OpImageDrefGather:
    case Op::OpImageRead:
    case Op::OpImageWrite:
    case Op::OpImage:
    case Op::OpImageQuerySizeLod:
    case Op::OpImageQueryLevels:
    case Op::OpConvertFToU:
    case Op::OpConvertFToS:
    case Op::OpConvertSToF:
    case Op::OpConvertUToF:
    case Op::OpBitcast:
    case Op::OpSNegate:
    case Op::OpFNegate:
    case Op::OpAny:
    case Op::OpAll:
    case Op::OpDPdx:
    case Op::OpDPdy:
    case Op::OpFwidth:
    case Op::OpCopyLogical: return true;
    default: break;
    }
    // The second range runs on through OpLogicalNot and OpSelect, and the third through the bit
    // field and bit count opcodes, which idOperandsOf handles by separate cases.
    return inRange(opcode, Op::OpIAdd, Op::OpSMulExtended) ||
        inRange(opcode, Op::OpLogicalEqual, Op::OpFUnordGreaterThanEqual) ||
        inRange(opcode, Op::OpShiftRightLogical, Op::OpBitCount) || inRange(opcode, Op::OpPhi, Op::OpUnreachable);
}

// The parser and the specializer ask about every instruction several times: the answers for the
// opcodes below this bound (every supported one among them) come from one table.
constexpr uint32_t TableSize = 512;

struct OpcodeInfo {
    SpirvOperandTable ids;
    SpirvOperandTable labels;
    SpirvResultAndType result;
    bool supported = false;
    bool terminator = false;
};

std::vector<OpcodeInfo> buildTable() {
    std::vector<OpcodeInfo> table(TableSize);
    for (uint32_t opcode = 0; opcode < TableSize; opcode++) {
        // The values follow the field order of OpcodeInfo. The first two share a type, so swapping
        // them would still compile.
        table[opcode] = {idOperandsOf(opcode), labelOperandsOf(opcode), resultAndTypeOf(opcode), isSupported(opcode),
            isBlockTerminator(opcode)};
    }
    return table;
}

// Filled during static initialization, so the lookups below must not be called from static
// initializers of other source files that may run earlier. Nothing changes it afterwards.
const std::vector<OpcodeInfo> g_opcodes = buildTable();

} // namespace

// Never returns null: an opcode that the grammar can't name gives "Unknown".
const char *spirvOpcodeName(uint32_t opcode) {
    switch (opcode) {
    case OpMaskedGatherINTEL: return "OpMaskedGatherINTEL";
    case OpMaskedScatterINTEL: return "OpMaskedScatterINTEL";
    default: break;
    }
    const char *name = spirvGrammarOpcodeName(opcode);
    return name != nullptr ? name : "Unknown";
}

// Unlike the other lookups, this one computes an answer beyond the table, which is how the two
// vendor opcodes, 6428 and 6429, get theirs.
SpirvResultAndType spirvHasResultAndType(uint32_t opcode) {
    return opcode < TableSize ? g_opcodes[opcode].result : resultAndTypeOf(opcode);
}

SpirvOperandTable spirvIdOperands(uint32_t opcode) {
    return opcode < TableSize ? g_opcodes[opcode].ids : SpirvOperandTable{};
}

SpirvOperandTable spirvLabelOperands(uint32_t opcode) {
    return opcode < TableSize ? g_opcodes[opcode].labels : SpirvOperandTable{};
}

bool spirvIsBlockTerminator(uint32_t opcode) {
    return opcode < TableSize && g_opcodes[opcode].terminator;
}

// An opcode of 512 or more is unsupported, even one that spirvOpcodeName can name.
bool spirvIsSupportedOpcode(uint32_t opcode) {
    return opcode < TableSize && g_opcodes[opcode].supported;
}

} // namespace Vesmer

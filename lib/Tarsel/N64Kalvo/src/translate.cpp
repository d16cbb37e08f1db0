// The driver and the instruction translation for every generator reached
// through the Generator interface (the live generator among them).
#include "function_translation.h"

namespace N64Kalvo {

// Passes everything on unchanged to the shared template, here with the Generator interface as its
// generator type.
bool translateFunction(Generator& generator, const TranslationContext& context, size_t functionIndex,
                       std::ostream& output, StaticFunctionLists staticFunctions, bool tagReferences) {
    return detail::translateFunctionWith(generator, context, functionIndex, output, staticFunctions, tagReferences);
}

// Splits its arguments in two: the scope takes what holds for the whole function, the translation
// what belongs to this one instruction. needsLinkBranch and branchLikely are the caller's own
// variables, handed on by reference.
bool translateInstruction(Generator& generator, const TranslationContext& context, const FunctionInfo& function,
                          size_t functionIndex, std::span<const JumpTable> jumpTables,
                          const std::unordered_set<uint32_t>& jumpTableLoads,
                          const std::unordered_set<uint32_t>& gpAdds, size_t instructionIndex,
                          std::span<const Instruction> instructions, std::ostream& output, bool indent,
                          bool emitLinkBranch, int linkBranchNumber, size_t relocCursor, bool& needsLinkBranch,
                          bool& branchLikely, bool tagReferences, StaticFunctionLists staticFunctions) {
    // Rejects a bad index before anything is built, leaving output and both flags untouched. With
    // 10 instructions, 9 is the last index accepted; an empty span rejects every index.
    if (instructionIndex >= instructions.size()) return false;
    // The initialisers are positional, so their order must follow the scope's fields. Declared
    // ahead of the translation that is built from it, the scope is also destroyed after it.
    const detail::FunctionScope<Generator> scope{generator, context,      function, functionIndex,
                                                 jumpTables, jumpTableLoads, gpAdds, instructions,
                                                 output,    tagReferences, staticFunctions};
    detail::InstructionTranslation<Generator> translation(scope, instructionIndex, indent, emitLinkBranch,
                                                          linkBranchNumber, relocCursor, needsLinkBranch,
                                                          branchLikely);
    return translation.translate();
}

}  // namespace N64Kalvo

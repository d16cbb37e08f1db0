// The driver and the instruction translation with the C generator's operations
// called directly, and the C entry.
#include "N64Kalvo/c_generator.h"
#include "function_translation.h"

namespace N64Kalvo {

bool translateFunction(CGenerator& generator, const TranslationContext& context, size_t functionIndex,
                       std::ostream& output, StaticFunctionLists staticFunctions, bool tagReferences) {
    return detail::translateFunctionWith(generator, context, functionIndex, output, staticFunctions, tagReferences);
}

bool translateInstruction(CGenerator& generator, const TranslationContext& context, const FunctionInfo& function,
                          size_t functionIndex, std::span<const JumpTable> jumpTables,
                          const std::unordered_set<uint32_t>& jumpTableLoads,
                          const std::unordered_set<uint32_t>& gpAdds, size_t instructionIndex,
                          std::span<const Instruction> instructions, std::ostream& output, bool indent,
                          bool emitLinkBranch, int linkBranchNumber, size_t relocCursor, bool& needsLinkBranch,
                          bool& branchLikely, bool tagReferences, StaticFunctionLists staticFunctions) {
    return detail::translateInstructionWith(generator, context, function, functionIndex, jumpTables, jumpTableLoads,
                                            gpAdds, instructionIndex, instructions, output, indent, emitLinkBranch,
                                            linkBranchNumber, relocCursor, needsLinkBranch, branchLikely,
                                            tagReferences, staticFunctions);
}

bool translateFunctionToC(const TranslationContext& context, size_t functionIndex, std::ostream& output,
                          StaticFunctionLists staticFunctions, bool tagReferences) {
    CGenerator generator(output);
    return translateFunction(generator, context, functionIndex, output, staticFunctions, tagReferences);
}

}  // namespace N64Kalvo

// Translation of a function into generator operations: the driver that walks a
// function's instructions, the translation of one instruction (operation
// tables, direct cases, relocations), and the transfers of control (calls,
// jumps, branches, jump tables, delay slots).
//
// Every generator shares this one translation: the live one (and any other)
// through the Generator interface, the C entry with the C generator's
// operations called directly. All routines answer false after a failure they
// have reported on standard error; "[Info] " notes on tail calls go to
// standard output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <unordered_set>
#include <vector>

#include "N64Kalvo/analysis.h"
#include "N64Kalvo/context.h"
#include "N64Kalvo/instruction.h"

namespace N64Kalvo {

class Generator;

// One list of console addresses per section of the context, indexed by section
// index, into which a jal records the static functions it needs created. An
// empty view records nothing.
using StaticFunctionLists = std::span<std::vector<uint32_t>>;

// ---- translate.cpp -------------------------------------------------------------------------------
// Translates the function at `functionIndex`: beginFunction, the instructions,
// endFunction. `output` receives the text the translation writes itself
// (indentation, the trace line, hook texts). With `tagReferences` set,
// relocations naming a reference symbol reach the generator as references. On
// failure the generator gets no endFunction and `output`'s error state is reset.
bool translateFunction(Generator& generator, const TranslationContext& context, size_t functionIndex,
                       std::ostream& output, StaticFunctionLists staticFunctions, bool tagReferences);

// The function as C text on `output` (through a CGenerator; c_translate.cpp).
// The C generator's errors (an unexpected relocation type) propagate as
// std::runtime_error.
bool translateFunctionToC(const TranslationContext& context, size_t functionIndex, std::ostream& output,
                          StaticFunctionLists staticFunctions, bool tagReferences);

// Translates instruction `instructionIndex` of `instructions` (the function's
// decoded words). `indent` nests it one level deeper (a delay slot inside a
// branch); with `emitLinkBranch` the label after_<linkBranchNumber> follows it.
// `relocCursor` indexes the function's section's relocations. Writes
// `needsLinkBranch` (a call whose return point the next instruction marks) and
// `branchLikely` (a branch-likely instruction).
bool translateInstruction(Generator& generator, const TranslationContext& context, const FunctionInfo& function,
                          size_t functionIndex, std::span<const JumpTable> jumpTables,
                          const std::unordered_set<uint32_t>& jumpTableLoads,
                          const std::unordered_set<uint32_t>& gpAdds, size_t instructionIndex,
                          std::span<const Instruction> instructions, std::ostream& output, bool indent,
                          bool emitLinkBranch, int linkBranchNumber, size_t relocCursor, bool& needsLinkBranch,
                          bool& branchLikely, bool tagReferences, StaticFunctionLists staticFunctions);

// ---- relocations.cpp ---------------------------------------------------------------------------
enum class JalTargetKind : uint32_t {
    NotFound = 0,        // no function can be called there
    Found = 1,           // exactly one function: call it directly
    StaticFunction = 2,  // inside the section but no function starts there: call one named after the address
    RuntimeLookup = 3,   // call through the run-time function lookup
};

struct JalTarget {
    JalTargetKind kind = JalTargetKind::NotFound;
    size_t functionIndex = 0;  // for Found
};

// What a jal without a reference symbol calls at `target`, searching section
// `sectionIndex` first. Uses a per-thread candidate list: allocates nothing once
// that list has grown.
JalTarget resolveJalTarget(const TranslationContext& context, uint16_t sectionIndex, uint32_t target);

}  // namespace N64Kalvo

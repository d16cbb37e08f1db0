// The abstract code generator the instruction translation drives: one
// operation per kind of generated code. The C generator writes text, the live
// generator native code; a generator that cannot honour a call records the
// failure itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "N64Kalvo/operations.h"

namespace N64Kalvo {

class TranslationContext;
struct JumpTable;

// The register number that names the value kept by saveJumpTarget, where
// openJumpTable takes a register.
inline constexpr int kSavedJumpTarget = 32;

class Generator {
public:
    // 0-2: table-driven operations.
    virtual void binaryOperation(const BinaryOpDesc& desc, const InstrFields& fields) = 0;
    virtual void unaryOperation(const UnaryOpDesc& desc, const InstrFields& fields) = 0;
    virtual void storeOperation(const StoreOpDesc& desc, const InstrFields& fields) = 0;
    // 3-4: the function's frame (the live generator also runs the entry hook).
    virtual void beginFunction(const std::string& name, size_t functionIndex) = 0;
    virtual void endFunction() = 0;
    // 5-9: calls.
    virtual void callByConstantAddress(uint32_t address) = 0;
    virtual void callByRegister(int reg) = 0;
    // The symbol at `symbolIndex` of importSymbols (section 0xFFFD), eventSymbols
    // (0xFFFC) or referenceSymbols (any other section).
    virtual void callReferenceSymbol(const TranslationContext& context, uint16_t section, size_t symbolIndex,
                                     uint32_t targetOffset) = 0;
    virtual void callLocalFunction(const TranslationContext& context, size_t functionIndex) = 0;
    virtual void callNamedFunction(const std::string& name) = 0;
    // 10-14: labels and conditional code.
    virtual void jumpToLabel(const std::string& label) = 0;
    virtual void placeLabel(const std::string& label) = 0;
    virtual void declareTableAddend(const JumpTable& table, int reg) = 0;
    virtual void openBranch(const BranchOpDesc& desc, const InstrFields& fields) = 0;
    virtual void closeBranch() = 0;
    // 15-18: jump-table dispatch on the kept index divided by the entry size,
    // or, for a table with dispatchOnTarget, on the register's value (`reg`
    // may be kSavedJumpTarget): then each case is a label's address, and a
    // table with missFallsThrough leaves a value no case holds to the code
    // after closeJumpTable, with no jumpTableFallback.
    virtual void openJumpTable(const TranslationContext& context, const JumpTable& table, int reg) = 0;
    // `caseValue`: the entry's index, or for a dispatch on the target the address it names.
    virtual void jumpTableCase(size_t caseValue, const std::string& label) = 0;
    virtual void jumpTableFallback(uint32_t jrVram, uint32_t tableVram) = 0;
    virtual void closeJumpTable() = 0;
    // 19: return (tracing first in the C text with traceMode; the return hook live).
    virtual void returnFromFunction(const TranslationContext& context, size_t functionIndex) = 0;
    // 20-21: FPU checks.
    virtual void checkFloatMode(int fpr) = 0;
    virtual void checkNan(int fpr, bool isDouble) = 0;
    // 22-25: status register and FPU control word.
    virtual void readStatusRegister(int reg) = 0;
    virtual void writeStatusRegister(int reg) = 0;
    virtual void readFpuControl(int reg) = 0;
    virtual void writeFpuControl(int reg) = 0;
    // 26: hi and lo from mult, multu, dmult, dmultu, div, divu, ddiv or ddivu.
    virtual void multiplyDivide(InstrId id, int rs, int rt) = 0;
    // 27-31: runtime services and comments.
    virtual void systemCall(uint32_t address) = 0;
    virtual void breakTrap(uint32_t address) = 0;
    virtual void pauseSelf() = 0;
    virtual void triggerModEvent(uint32_t eventIndex) = 0;
    virtual void comment(const std::string& text) = 0;
    // 32-33: a jump through a register whose delay slot writes that register
    // goes where the register pointed before the slot: the value is kept
    // before the slot runs, for the jr or jalr at `jrVram`, and then called.
    virtual void saveJumpTarget(uint32_t jrVram, int reg) = 0;
    virtual void callBySavedTarget(uint32_t jrVram) = 0;

protected:
    // Each concrete generator is owned and destroyed as its own type.
    ~Generator() = default;
};

}  // namespace N64Kalvo

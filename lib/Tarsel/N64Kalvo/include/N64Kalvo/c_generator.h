// The C generator: writes each operation as C text at once to its stream. The
// text compiles against the runtime header (kalvo/runtime.h), which defines the
// context type, the memory and arithmetic macros and the routines it names;
// the harness that compiles it declares section_addresses,
// reference_section_addresses and base_event_index.
//
// Its two impossible cases (an operand relocation other than HI16/LO16, a store
// kind outside the ten) raise std::runtime_error before any text of the
// statement is written.
#pragma once

#include <iosfwd>
#include <string>

#include "N64Kalvo/generator.h"

namespace N64Kalvo {

class CGenerator final : public Generator {
public:
    explicit CGenerator(std::ostream& output) : m_output(output) {}

    void binaryOperation(const BinaryOpDesc& desc, const InstrFields& fields) override;
    void unaryOperation(const UnaryOpDesc& desc, const InstrFields& fields) override;
    void storeOperation(const StoreOpDesc& desc, const InstrFields& fields) override;
    void beginFunction(const std::string& name, size_t functionIndex) override;
    void endFunction() override;
    void callByConstantAddress(uint32_t address) override;
    void callByRegister(int reg) override;
    void callReferenceSymbol(const TranslationContext& context, uint16_t section, size_t symbolIndex,
                             uint32_t targetOffset) override;
    void callLocalFunction(const TranslationContext& context, size_t functionIndex) override;
    void callNamedFunction(const std::string& name) override;
    void jumpToLabel(const std::string& label) override;
    void placeLabel(const std::string& label) override;
    void declareTableAddend(const JumpTable& table, int reg) override;
    void openBranch(const BranchOpDesc& desc, const InstrFields& fields) override;
    void closeBranch() override;
    void openJumpTable(const TranslationContext& context, const JumpTable& table, int reg) override;
    void jumpTableCase(size_t caseValue, const std::string& label) override;
    void jumpTableFallback(uint32_t jrVram, uint32_t tableVram) override;
    void closeJumpTable() override;
    void returnFromFunction(const TranslationContext& context, size_t functionIndex) override;
    void checkFloatMode(int fpr) override;
    void checkNan(int fpr, bool isDouble) override;
    void readStatusRegister(int reg) override;
    void writeStatusRegister(int reg) override;
    void readFpuControl(int reg) override;
    void writeFpuControl(int reg) override;
    void multiplyDivide(InstrId id, int rs, int rt) override;
    void systemCall(uint32_t address) override;
    void breakTrap(uint32_t address) override;
    void pauseSelf() override;
    void triggerModEvent(uint32_t eventIndex) override;
    void comment(const std::string& text) override;
    void saveJumpTarget(uint32_t jrVram, int reg) override;
    void callBySavedTarget(uint32_t jrVram) override;

    // Appends the text of one operand, wrapped by `modifier`, to `out`.
    static void formatOperand(std::string& out, OperandKind kind, UnaryKind modifier, const InstrFields& fields);
    // Appends the expression of a binary operation or branch condition to
    // `out`; `outputText` is the output operand's text (the merging loads read
    // the destination).
    static void binaryExpression(std::string& out, BinaryKind kind, const OperandPair& inputs,
                                 const std::string& outputText, const InstrFields& fields);

private:
    std::ostream& m_output;
};

}  // namespace N64Kalvo

// Test kit: a generator that records every operation the translation calls as
// one line of text ("binaryOperation Add32", "placeLabel after_0", ...), keeps
// the instruction fields it was handed, and echoes each record as "<record>"
// into the translation's output stream when given one, so that a test sees
// the operations in place among the text the translation writes itself.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "N64Kalvo/generator.h"

namespace fh_test {

class RecordingGenerator final : public N64Kalvo::Generator {
public:
    explicit RecordingGenerator(std::ostream* echo = nullptr) : m_echo(echo) {}

    std::vector<std::string> records;
    // The fields of every binaryOperation, unaryOperation, storeOperation and
    // openBranch, in call order.
    std::vector<N64Kalvo::InstrFields> fields;

    // The records without the comments.
    std::vector<std::string> operations() const;

    void binaryOperation(const N64Kalvo::BinaryOpDesc& desc, const N64Kalvo::InstrFields& f) override;
    void unaryOperation(const N64Kalvo::UnaryOpDesc& desc, const N64Kalvo::InstrFields& f) override;
    void storeOperation(const N64Kalvo::StoreOpDesc& desc, const N64Kalvo::InstrFields& f) override;
    void beginFunction(const std::string& name, size_t functionIndex) override;
    void endFunction() override;
    void callByConstantAddress(uint32_t address) override;
    void callByRegister(int reg) override;
    void callReferenceSymbol(const N64Kalvo::TranslationContext& context, uint16_t section, size_t symbolIndex,
                             uint32_t targetOffset) override;
    void callLocalFunction(const N64Kalvo::TranslationContext& context, size_t functionIndex) override;
    void callNamedFunction(const std::string& name) override;
    void jumpToLabel(const std::string& label) override;
    void placeLabel(const std::string& label) override;
    void declareTableAddend(const N64Kalvo::JumpTable& table, int reg) override;
    void openBranch(const N64Kalvo::BranchOpDesc& desc, const N64Kalvo::InstrFields& f) override;
    void closeBranch() override;
    void openJumpTable(const N64Kalvo::TranslationContext& context, const N64Kalvo::JumpTable& table, int reg) override;
    void jumpTableCase(size_t caseValue, const std::string& label) override;
    void jumpTableFallback(uint32_t jrVram, uint32_t tableVram) override;
    void closeJumpTable() override;
    void returnFromFunction(const N64Kalvo::TranslationContext& context, size_t functionIndex) override;
    void checkFloatMode(int fpr) override;
    void checkNan(int fpr, bool isDouble) override;
    void readStatusRegister(int reg) override;
    void writeStatusRegister(int reg) override;
    void readFpuControl(int reg) override;
    void writeFpuControl(int reg) override;
    void multiplyDivide(N64Kalvo::InstrId id, int rs, int rt) override;
    void systemCall(uint32_t address) override;
    void breakTrap(uint32_t address) override;
    void pauseSelf() override;
    void triggerModEvent(uint32_t eventIndex) override;
    void comment(const std::string& text) override;
    void saveJumpTarget(uint32_t jrVram, int reg) override;
    void callBySavedTarget(uint32_t jrVram) override;

private:
    void record(std::string line);

    std::ostream* m_echo;
};

// The names of the operation kinds as the records write them.
const char* binary_kind_name(N64Kalvo::BinaryKind kind);
const char* unary_kind_name(N64Kalvo::UnaryKind kind);
const char* store_kind_name(N64Kalvo::StoreKind kind);

}  // namespace fh_test

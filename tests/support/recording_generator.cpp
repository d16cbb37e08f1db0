/*
 * Turns generator callbacks into lines of text that can be compared with an expected list. An
 * override formats its operation and arguments, then hands the line to record, which echoes it
 * when a stream was given and appends it to records. The three value operations and openBranch
 * also append their instruction fields to a second list, so that list grows more slowly than
 * records. Kind names come from tables indexed by enum value. Nothing here checks order or
 * pairing: an unmatched closeBranch is recorded like anything else.
 */
#include "support/recording_generator.h"

#include <ostream>

#include <fmt/format.h>

#include "N64Kalvo/analysis.h"

namespace fh_test {

namespace {

using namespace N64Kalvo;

// Indexed by the value of BinaryKind, so the order must follow the enumeration. The assertion
// below compares counts; two swapped names would still compile and mislabel records.
constexpr const char* kBinaryNames[] = {
    "Add32",     "Sub32",       "Add64",     "Sub64",     "AddSingle",       "AddDouble", "SubSingle",
    "SubDouble", "MulSingle",   "MulDouble", "DivSingle", "DivDouble",       "And",       "Or",
    "Nor",       "Xor",         "Sll32",     "Sll64",     "Srl32",           "Srl64",     "Sra32",
    "Sra64",     "Eq",          "Ne",        "Lt",        "Le",              "Gt",        "Ge",
    "EqSingle",  "LtSingle",    "LeSingle",  "EqDouble",  "LtDouble",        "LeDouble",  "LoadD",
    "LoadW",     "LoadWU",      "LoadH",     "LoadHU",    "LoadB",           "LoadBU",    "LoadDL",
    "LoadDR",    "LoadWL",      "LoadWR",    "ConstTrue", "ConstFalse",      "UnorderedSingle",
    "UeqSingle", "UltSingle",   "UleSingle", "UnorderedDouble", "UeqDouble", "UltDouble", "UleDouble",
};
// Tied to UleDouble as the last enumerator. A kind added after it needs a name in the table and
// its own name here, or its records read "?".
static_assert(std::size(kBinaryNames) == static_cast<size_t>(BinaryKind::UleDouble) + 1);

constexpr const char* kUnaryNames[] = {
    "Plain",   "AsS32",   "AsU32",   "AsSigned", "AsU64",   "LuiShift", "Mask31",  "Mask63",  "Int32Cast",
    "NegSingle", "NegDouble", "AbsSingle", "AbsDouble", "SqrtSingle", "SqrtDouble", "CvtSW", "CvtWS", "CvtDW",
    "CvtWD",   "CvtDS",   "CvtSD",   "CvtDL",    "CvtLD",   "CvtSL",    "CvtLS",   "TruncWS", "TruncWD",
    "TruncLS", "TruncLD", "RoundWS", "RoundWD",  "RoundLS", "RoundLD",  "CeilWS",  "CeilWD",  "CeilLS",
    "CeilLD",  "FloorWS", "FloorWD", "FloorLS",  "FloorLD",
};
// The same count check as for the binary names, with FloorLD as the last enumerator.
static_assert(std::size(kUnaryNames) == static_cast<size_t>(UnaryKind::FloorLD) + 1);

// Also in enum order, but with no assertion on the count: a kind whose value is 10 or more is
// recorded as "?".
constexpr const char* kStoreNames[] = {"SD", "SDL", "SDR", "SW", "SWL", "SWR", "SH", "SB", "SDC1", "SWC1"};

template <size_t N>
const char* nameIn(const char* const (&names)[N], uint32_t value) {
    // N is deduced from the table, so the bound follows its length. The value is unsigned, so a
    // negative enum value becomes a large one and also gives "?" instead of reading outside the
    // table.
    return value < N ? names[value] : "?";
}

}  // namespace

const char* binary_kind_name(BinaryKind kind) { return nameIn(kBinaryNames, static_cast<uint32_t>(kind)); }
const char* unary_kind_name(UnaryKind kind) { return nameIn(kUnaryNames, static_cast<uint32_t>(kind)); }
const char* store_kind_name(StoreKind kind) { return nameIn(kStoreNames, static_cast<uint32_t>(kind)); }

std::vector<std::string> RecordingGenerator::operations() const {
    std::vector<std::string> out;
    for (const std::string& r : records) {
        // rfind with start 0 can match only at the beginning, which makes it a prefix test. The
        // trailing space belongs to the prefix that comment() writes, so a label or function name
        // containing the word stays in the result.
        if (r.rfind("comment ", 0) != 0) out.push_back(r);
    }
    return out;
}

// Takes the line by value so that it can be moved into records. The echo has to come first,
// because the string's content is unspecified after the move.
void RecordingGenerator::record(std::string line) {
    if (m_echo) *m_echo << '<' << line << '>';
    records.push_back(std::move(line));
}

// Fields are pushed once per value operation or branch, while records also grow for labels, calls
// and comments. The n-th entry of fields therefore belongs to the n-th such operation, not to
// records[n].
void RecordingGenerator::binaryOperation(const BinaryOpDesc& desc, const InstrFields& f) {
    fields.push_back(f);
    record(fmt::format("binaryOperation {}", binary_kind_name(desc.kind)));
}

void RecordingGenerator::unaryOperation(const UnaryOpDesc& desc, const InstrFields& f) {
    fields.push_back(f);
    record(fmt::format("unaryOperation {}", unary_kind_name(desc.kind)));
}

void RecordingGenerator::storeOperation(const StoreOpDesc& desc, const InstrFields& f) {
    fields.push_back(f);
    record(fmt::format("storeOperation {}", store_kind_name(desc.kind)));
}

void RecordingGenerator::beginFunction(const std::string& name, size_t functionIndex) {
    record(fmt::format("beginFunction {} {}", name, functionIndex));
}

void RecordingGenerator::endFunction() { record("endFunction"); }

void RecordingGenerator::callByConstantAddress(uint32_t address) {
    // Eight hex digits with leading zeros, so 0x400 is written as 0x00000400.
    record(fmt::format("callByConstantAddress 0x{:08X}", address));
}

void RecordingGenerator::callByRegister(int reg) { record(fmt::format("callByRegister {}", reg)); }

void RecordingGenerator::callReferenceSymbol(const TranslationContext&, uint16_t section, size_t symbolIndex,
                                             uint32_t targetOffset) {
    // The section is padded to four digits and the offset is not: section 3, symbol 7, offset 16
    // gives "0x0003 7 0x10".
    record(fmt::format("callReferenceSymbol 0x{:04X} {} 0x{:X}", section, symbolIndex, targetOffset));
}

void RecordingGenerator::callLocalFunction(const TranslationContext&, size_t functionIndex) {
    record(fmt::format("callLocalFunction {}", functionIndex));
}

void RecordingGenerator::callNamedFunction(const std::string& name) { record("callNamedFunction " + name); }

void RecordingGenerator::jumpToLabel(const std::string& label) { record("jumpToLabel " + label); }

void RecordingGenerator::placeLabel(const std::string& label) { record("placeLabel " + label); }

void RecordingGenerator::declareTableAddend(const JumpTable& table, int reg) {
    // Names the table by jrVram, the key that saveJumpTarget and callBySavedTarget also write,
    // whereas openJumpTable writes the table's own vram.
    record(fmt::format("declareTableAddend 0x{:08X} {}", table.jrVram, reg));
}

void RecordingGenerator::openBranch(const BranchOpDesc& desc, const InstrFields& f) {
    fields.push_back(f);
    // The condition of a branch is a BinaryKind, so it shares the binary name table: a branch on
    // Eq reads "openBranch Eq".
    record(fmt::format("openBranch {}", binary_kind_name(desc.comparison)));
}

void RecordingGenerator::closeBranch() { record("closeBranch"); }

void RecordingGenerator::openJumpTable(const TranslationContext&, const JumpTable& table, int reg) {
    // The suffix depends on two flags. Without dispatchOnTarget nothing follows the register, even
    // if missFallsThrough is set; with it the line ends in " target", or in " target, falls
    // through" when both are set.
    record(fmt::format("openJumpTable 0x{:08X} {}{}", table.vram, reg,
                       table.dispatchOnTarget ? (table.missFallsThrough ? " target, falls through" : " target") : ""));
}

void RecordingGenerator::jumpTableCase(size_t caseValue, const std::string& label) {
    record(fmt::format("jumpTableCase {} {}", caseValue, label));
}

void RecordingGenerator::jumpTableFallback(uint32_t jrVram, uint32_t tableVram) {
    record(fmt::format("jumpTableFallback 0x{:08X} 0x{:08X}", jrVram, tableVram));
}

void RecordingGenerator::closeJumpTable() { record("closeJumpTable"); }

void RecordingGenerator::returnFromFunction(const TranslationContext&, size_t functionIndex) {
    record(fmt::format("returnFromFunction {}", functionIndex));
}

void RecordingGenerator::checkFloatMode(int fpr) { record(fmt::format("checkFloatMode {}", fpr)); }

void RecordingGenerator::checkNan(int fpr, bool isDouble) {
    record(fmt::format("checkNan {} {}", fpr, isDouble ? "double" : "single"));
}

void RecordingGenerator::readStatusRegister(int reg) { record(fmt::format("readStatusRegister {}", reg)); }
void RecordingGenerator::writeStatusRegister(int reg) { record(fmt::format("writeStatusRegister {}", reg)); }
void RecordingGenerator::readFpuControl(int reg) { record(fmt::format("readFpuControl {}", reg)); }
void RecordingGenerator::writeFpuControl(int reg) { record(fmt::format("writeFpuControl {}", reg)); }

void RecordingGenerator::multiplyDivide(InstrId id, int rs, int rt) {
    record(fmt::format("multiplyDivide {} {} {}", mnemonicOf(id), rs, rt));
}

void RecordingGenerator::systemCall(uint32_t address) { record(fmt::format("systemCall 0x{:08X}", address)); }
void RecordingGenerator::breakTrap(uint32_t address) { record(fmt::format("breakTrap 0x{:08X}", address)); }
void RecordingGenerator::pauseSelf() { record("pauseSelf"); }
void RecordingGenerator::triggerModEvent(uint32_t eventIndex) { record(fmt::format("triggerModEvent {}", eventIndex)); }
// The prefix must stay as operations() tests it, or comments would be counted among the
// operations.
void RecordingGenerator::comment(const std::string& text) { record("comment " + text); }

void RecordingGenerator::saveJumpTarget(uint32_t jrVram, int reg) {
    record(fmt::format("saveJumpTarget 0x{:08X} {}", jrVram, reg));
}

void RecordingGenerator::callBySavedTarget(uint32_t jrVram) {
    record(fmt::format("callBySavedTarget 0x{:08X}", jrVram));
}

}  // namespace fh_test

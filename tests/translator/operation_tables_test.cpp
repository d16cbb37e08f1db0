// The operation tables: their sizes, that every key is an instruction the
// decoder produces and sits in one table only, the pairs of instructions that
// must translate alike, the unordered compares, and the operator texts.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "N64Kalvo/operations.h"

namespace operation_tables_test {

using namespace N64Kalvo;

// Compares the descriptors field by field, for PairsThatTranslateAlike. A field added to
// BinaryOpDesc has to be added here too, or two rows that differ in it would still count as the
// same.
bool same(const BinaryOpDesc& a, const BinaryOpDesc& b) {
    return a.kind == b.kind && a.output == b.output && a.inputs.kinds[0] == b.inputs.kinds[0] &&
           a.inputs.kinds[1] == b.inputs.kinds[1] && a.inputs.modifiers[0] == b.inputs.modifiers[0] &&
           a.inputs.modifiers[1] == b.inputs.modifiers[1] && a.checkFloatMode == b.checkFloatMode &&
           a.checkNan == b.checkNan;
}

// Checks the sizes first, then counts how often an id turns up across the four tables together.
TEST(OperationTables, SizesAndEveryKeyInOneTable) {
    EXPECT_EQ(unaryOpTable.size(), 35u);
    EXPECT_EQ(binaryOpTable.size(), 92u);
    EXPECT_EQ(branchOpTable.size(), 20u);
    EXPECT_EQ(storeOpTable.size(), 10u);

    std::map<InstrId, int> tablesOf;
    for (const auto& [id, desc] : unaryOpTable) ++tablesOf[id];
    for (const auto& [id, desc] : binaryOpTable) ++tablesOf[id];
    for (const auto& [id, desc] : branchOpTable) ++tablesOf[id];
    for (const auto& [id, desc] : storeOpTable) ++tablesOf[id];
    // The sum is 157 distinct ids. An id present in two tables would lower this to 156 and also
    // show a count of 2 in the loop below.
    EXPECT_EQ(tablesOf.size(), 35u + 92u + 20u + 10u);
    for (const auto& [id, count] : tablesOf) {
        // Names the instruction in a failure message, which would otherwise show just a number.
        SCOPED_TRACE(mnemonicOf(id));
        EXPECT_EQ(count, 1);
        EXPECT_NE(id, InstrId::Invalid);
        EXPECT_LT(static_cast<int>(id), instrIdCount);
    }
    // A few words as the decoder delivers them reach their rows.
    EXPECT_NE(findBinaryOp(Instruction(0x00041023, 0).id()), nullptr);  // negu
    // b arrives as itself and is translated like j, not as a conditional branch.
    EXPECT_EQ(findBranchOp(Instruction(0x10000003, 0).id()), nullptr);
    // With rt = 1 the word compares two different registers, so it is a real conditional beq. The
    // word above has both registers 0 and is b.
    EXPECT_NE(findBranchOp(Instruction(0x10010003, 0).id()), nullptr);  // beq zero,at
    EXPECT_EQ(findUnaryOp(InstrId::TruncLS), nullptr);  // the 64-bit conversions are left to the translation
    EXPECT_EQ(findStoreOp(InstrId::Sc), nullptr);
}

// The integer pairs differ on the CPU in trapping on overflow, except negu, which is subu with rs
// = $zero. The compare pairs differ in whether a quiet NaN signals. The tables drop both
// differences, so the rows have to be equal.
TEST(OperationTables, PairsThatTranslateAlike) {
    const std::pair<InstrId, InstrId> pairs[] = {
        {InstrId::Add, InstrId::Addu},     {InstrId::Sub, InstrId::Subu},   {InstrId::Dadd, InstrId::Daddu},
        {InstrId::Dsub, InstrId::Dsubu},   {InstrId::Addi, InstrId::Addiu}, {InstrId::Daddi, InstrId::Daddiu},
        {InstrId::Negu, InstrId::Subu},    {InstrId::CFS, InstrId::CSfS},   {InstrId::CEqD, InstrId::CSeqD},
        {InstrId::COltS, InstrId::CLtS},   {InstrId::COleD, InstrId::CLeD}, {InstrId::CUnS, InstrId::CNgleS},
        {InstrId::CUeqD, InstrId::CNglD},  {InstrId::CUltS, InstrId::CNgeS}, {InstrId::CUleD, InstrId::CNgtD},
    };
    for (const auto& [a, b] : pairs) {
        SCOPED_TRACE(testing::Message() << mnemonicOf(a) << " / " << mnemonicOf(b));
        // The lookups return null for a missing row, so the test must stop here before same() gets
        // the dereferenced results.
        ASSERT_NE(findBinaryOp(a), nullptr);
        ASSERT_NE(findBinaryOp(b), nullptr);
        EXPECT_TRUE(same(*findBinaryOp(a), *findBinaryOp(b)));
    }
}

TEST(OperationTables, CompareConditionsAndTheirNanResult) {
    // Kind of each c.cond (both precisions), and whether it holds when an input is NaN.
    struct Row {
        InstrId single, dbl;
        BinaryKind singleKind, doubleKind;
    };
    // These are the eight conditions that don't signal on a quiet NaN. The Ult, Ule and Ueq kinds
    // also hold for unordered inputs: with a NaN operand c.ult is true and c.olt is false.
    const Row rows[] = {
        {InstrId::CFS, InstrId::CFD, BinaryKind::ConstFalse, BinaryKind::ConstFalse},
        {InstrId::CUnS, InstrId::CUnD, BinaryKind::UnorderedSingle, BinaryKind::UnorderedDouble},
        {InstrId::CEqS, InstrId::CEqD, BinaryKind::EqSingle, BinaryKind::EqDouble},
        {InstrId::CUeqS, InstrId::CUeqD, BinaryKind::UeqSingle, BinaryKind::UeqDouble},
        {InstrId::COltS, InstrId::COltD, BinaryKind::LtSingle, BinaryKind::LtDouble},
        {InstrId::CUltS, InstrId::CUltD, BinaryKind::UltSingle, BinaryKind::UltDouble},
        {InstrId::COleS, InstrId::COleD, BinaryKind::LeSingle, BinaryKind::LeDouble},
        {InstrId::CUleS, InstrId::CUleD, BinaryKind::UleSingle, BinaryKind::UleDouble},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(mnemonicOf(row.single));
        const BinaryOpDesc& s = *findBinaryOp(row.single);
        const BinaryOpDesc& d = *findBinaryOp(row.dbl);
        EXPECT_EQ(s.kind, row.singleKind);
        EXPECT_EQ(d.kind, row.doubleKind);
        EXPECT_EQ(s.output, OperandKind::FpuCondition);
        // One input is checked in the single row and the other in the double row, which covers
        // both positions and both precisions in two lines.
        EXPECT_EQ(s.inputs.kinds[0], OperandKind::SingleFs);
        EXPECT_EQ(d.inputs.kinds[1], OperandKind::DoubleFt);
        // A NaN operand is a legitimate input to a compare, with a defined answer, so the rows ask
        // for the float mode check but not for the NaN check.
        EXPECT_TRUE(s.checkFloatMode && !s.checkNan);
    }
    // The unordered kinds come after the 47 that have C texts.
    EXPECT_GT(static_cast<uint32_t>(BinaryKind::UnorderedSingle), static_cast<uint32_t>(BinaryKind::ConstFalse));
}

TEST(OperationTables, RowsTheTranslationReliesOn) {
    const BinaryOpDesc& sltiu = *findBinaryOp(InstrId::Sltiu);
    // There is no unsigned kind for this compare: the row uses plain Lt, and the AsU64 modifier on
    // the input makes it unsigned.
    EXPECT_EQ(sltiu.kind, BinaryKind::Lt);
    EXPECT_EQ(sltiu.inputs.modifiers[0], UnaryKind::AsU64);
    EXPECT_EQ(sltiu.inputs.kinds[1], OperandKind::ImmSigned16);  // 0xFFFC compares as 0xFFFFFFFFFFFFFFFC
    const BinaryOpDesc& srl = *findBinaryOp(InstrId::Srl);
    // srl works on the low 32 bits of a 64-bit register. The AsU32 modifier drops the upper half
    // and makes zeros come in from the left.
    EXPECT_EQ(srl.inputs.modifiers[0], UnaryKind::AsU32);
    // The CPU uses just the low five bits of the shift register, so a value of 33 shifts by 1.
    EXPECT_EQ(findBinaryOp(InstrId::Srav)->inputs.modifiers[1], UnaryKind::Mask31);
    // A shift amount field of 4 means a shift by 36 here.
    EXPECT_EQ(findBinaryOp(InstrId::Dsra32)->inputs.kinds[1], OperandKind::ShiftAmountPlus32);
    const BinaryOpDesc& lwc1 = *findBinaryOp(InstrId::Lwc1);
    EXPECT_EQ(lwc1.output, OperandKind::WordLowFt);
    // The 32-bit load goes without the float mode check, while the 64-bit ldc1 below has it.
    EXPECT_FALSE(lwc1.checkFloatMode);
    const BinaryOpDesc& ldc1 = *findBinaryOp(InstrId::Ldc1);
    EXPECT_EQ(ldc1.output, OperandKind::DwordFt);
    EXPECT_TRUE(ldc1.checkFloatMode);
    EXPECT_EQ(findUnaryOp(InstrId::Mfc1)->kind, UnaryKind::Int32Cast);
    // cvt.d.s reads a float, which may be NaN. The input of cvt.s.w is an integer, so there is
    // nothing to check.
    EXPECT_TRUE(findUnaryOp(InstrId::CvtDS)->checkNan);
    EXPECT_FALSE(findUnaryOp(InstrId::CvtSW)->checkNan);
    const BranchOpDesc& bgezall = *findBranchOp(InstrId::Bgezall);
    EXPECT_TRUE(bgezall.andLink && bgezall.branchLikely);
    // The register is tested against zero, and without the signed view a negative value would pass
    // as greater or equal.
    EXPECT_EQ(bgezall.inputs.modifiers[0], UnaryKind::AsSigned);
    EXPECT_EQ(findBranchOp(InstrId::Bc1t)->comparison, BinaryKind::Ne);
    EXPECT_EQ(findStoreOp(InstrId::Sdc1)->value, OperandKind::DwordFt);
    EXPECT_EQ(findStoreOp(InstrId::Swc1)->value, OperandKind::WordLowFt);
    // No row uses the high-word views or ConstTrue.
    for (const auto& [id, desc] : binaryOpTable) {
        EXPECT_NE(desc.kind, BinaryKind::ConstTrue);
        // The range test below relies on the high-word kinds standing together in the enum, from
        // WordHighFd to WordHighFt.
        for (OperandKind k : {desc.output, desc.inputs.kinds[0], desc.inputs.kinds[1]}) {
            EXPECT_TRUE(k < OperandKind::WordHighFd || k > OperandKind::WordHighFt);
        }
    }
}

TEST(OperationTables, OperatorTexts) {
    // The rows below index the table by kind, so a wrong size has to end the test before that.
    ASSERT_EQ(operatorTextTable.size(), 47u);
    struct Row {
        BinaryKind kind;
        const char* function;
        const char* infix;
    };
    // A row may have a function text, an infix operator, both or neither. Nor has both, \"~\"
    // around \"|\", and ConstFalse has neither.
    const Row rows[] = {
        {BinaryKind::Add32, "ADD32", ""}, {BinaryKind::Add64, "", "+"},       {BinaryKind::Nor, "~", "|"},
        {BinaryKind::Or, "", "|"},         {BinaryKind::Sra32, "S32", ">>"},   {BinaryKind::Le, "", "<="},
        {BinaryKind::LoadHU, "MEM_HU", ""}, {BinaryKind::LoadWR, "do_lwr", ""}, {BinaryKind::ConstFalse, "", ""},
    };
    for (const Row& row : rows) {
        // The kind's number is the index, so the table has to keep the order of the enum.
        const auto& [function, infix] = operatorTextTable[static_cast<size_t>(row.kind)];
        EXPECT_EQ(function, row.function);
        EXPECT_EQ(infix, row.infix);
    }
    // Every kind up to the loads has a text of one kind or the other.
    for (size_t k = 0; k <= static_cast<size_t>(BinaryKind::LoadWR); ++k) {
        SCOPED_TRACE(k);
        // ConstFalse has two empty texts, so this holds only while it stands after LoadWR in the
        // enum.
        EXPECT_FALSE(operatorTextTable[k].first.empty() && operatorTextTable[k].second.empty());
    }
}

// Each field gets its own number, so the returned register shows which field was read. The sa
// field is 7, so a shift amount wrongly treated as a register would give 7 instead of -1.
TEST(OperationTables, RegisterOfEachOperandKind) {
    InstrFields fields;
    fields.rd = 1;
    fields.rs = 2;
    fields.rt = 3;
    fields.fd = 4;
    fields.fs = 5;
    fields.ft = 6;
    fields.sa = 7;
    const std::pair<OperandKind, int> rows[] = {
        {OperandKind::GprRd, 1},     {OperandKind::GprRs, 2},     {OperandKind::GprRt, 3},
        {OperandKind::SingleFd, 4},  {OperandKind::DoubleFs, 5},  {OperandKind::WordLowFt, 6},
        {OperandKind::WordHighFd, 4}, {OperandKind::DwordFs, 5},  {OperandKind::DwordFt, 6},
        {OperandKind::ShiftAmount, -1}, {OperandKind::Hi, -1},    {OperandKind::ImmSigned16, -1},
    };
    for (const auto& [kind, reg] : rows) {
        SCOPED_TRACE(static_cast<int>(kind));
        EXPECT_EQ(operandRegister(kind, fields), reg);
        // This leans on the numbering above: general registers are 1 to 3, float registers 4 to 6,
        // and -1 means no register. New rows must keep to it.
        EXPECT_EQ(isFloatRegisterKind(kind), reg >= 4);
    }
}

}  // namespace

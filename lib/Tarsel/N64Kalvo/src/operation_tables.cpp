// The four operation tables and the operator texts, one constant row each.
#include "N64Kalvo/operations.h"

namespace N64Kalvo {

namespace {

using enum OperandKind;
using U = UnaryKind;
using B = BinaryKind;
using I = InstrId;

// Pairs an instruction with its descriptor, so that the table below can be a constexpr array;
// instructionOperationMaps later unpacks each row into a map keyed by the id. The other three row
// types work the same way and differ only in the descriptor they hold.
struct UnaryRow {
    InstrId id;
    UnaryOpDesc desc;
};
struct BinaryRow {
    InstrId id;
    BinaryOpDesc desc;
};
struct BranchRow {
    InstrId id;
    BranchOpDesc desc;
};
struct StoreRow {
    InstrId id;
    StoreOpDesc desc;
};

constexpr bool kMode = true;  // check the float-register mode
constexpr bool kNan = true;   // check inputs for NaN

// Each row reads: operation, output operand, input operand, mode check, NaN check. The NaN check
// is on for floating-point arithmetic, for changes between single and double and for conversions
// to a 64-bit integer; plain moves, integer inputs and conversions to a word go without it. Mfc1
// is the one move with a cast, since MIPS sign-extends the word into the 64-bit register:
// 0x80000000 arrives as 0xFFFFFFFF80000000. Mtc1 needs none, because its output operand takes just
// the low word.
constexpr UnaryRow kUnaryRows[] = {
    {I::Lui, {U::LuiShift, GprRt, ImmUnsigned16, false, false}},
    {I::Mthi, {U::Plain, Hi, GprRs, false, false}},
    {I::Mtlo, {U::Plain, Lo, GprRs, false, false}},
    {I::Mfhi, {U::Plain, GprRd, Hi, false, false}},
    {I::Mflo, {U::Plain, GprRd, Lo, false, false}},
    {I::Mtc1, {U::Plain, WordLowFs, GprRt, false, false}},
    {I::Mfc1, {U::Int32Cast, GprRt, WordLowFs, false, false}},
    {I::Dmtc1, {U::Plain, DwordFs, GprRt, false, false}},
    {I::Dmfc1, {U::Plain, GprRt, DwordFs, false, false}},
    {I::MovS, {U::Plain, SingleFd, SingleFs, kMode, false}},
    {I::MovD, {U::Plain, DoubleFd, DoubleFs, kMode, false}},
    {I::NegS, {U::NegSingle, SingleFd, SingleFs, kMode, kNan}},
    {I::AbsS, {U::AbsSingle, SingleFd, SingleFs, kMode, kNan}},
    {I::SqrtS, {U::SqrtSingle, SingleFd, SingleFs, kMode, kNan}},
    {I::NegD, {U::NegDouble, DoubleFd, DoubleFs, kMode, kNan}},
    {I::AbsD, {U::AbsDouble, DoubleFd, DoubleFs, kMode, kNan}},
    {I::SqrtD, {U::SqrtDouble, DoubleFd, DoubleFs, kMode, kNan}},
    {I::CvtSW, {U::CvtSW, SingleFd, WordLowFs, kMode, false}},
    {I::CvtWS, {U::CvtWS, WordLowFd, SingleFs, kMode, false}},
    {I::CvtDW, {U::CvtDW, DoubleFd, WordLowFs, kMode, false}},
    {I::CvtWD, {U::CvtWD, WordLowFd, DoubleFs, kMode, false}},
    {I::CvtDS, {U::CvtDS, DoubleFd, SingleFs, kMode, kNan}},
    {I::CvtSD, {U::CvtSD, SingleFd, DoubleFs, kMode, kNan}},
    {I::CvtDL, {U::CvtDL, DoubleFd, DwordFs, kMode, false}},
    {I::CvtLD, {U::CvtLD, DwordFd, DoubleFs, kMode, kNan}},
    {I::CvtSL, {U::CvtSL, SingleFd, DwordFs, kMode, false}},
    {I::CvtLS, {U::CvtLS, DwordFd, SingleFs, kMode, kNan}},
    {I::TruncWS, {U::TruncWS, WordLowFd, SingleFs, kMode, false}},
    {I::RoundWS, {U::RoundWS, WordLowFd, SingleFs, kMode, false}},
    {I::CeilWS, {U::CeilWS, WordLowFd, SingleFs, kMode, false}},
    {I::FloorWS, {U::FloorWS, WordLowFd, SingleFs, kMode, false}},
    {I::TruncWD, {U::TruncWD, WordLowFd, DoubleFs, kMode, false}},
    {I::RoundWD, {U::RoundWD, WordLowFd, DoubleFs, kMode, false}},
    {I::CeilWD, {U::CeilWD, WordLowFd, DoubleFs, kMode, false}},
    {I::FloorWD, {U::FloorWD, WordLowFd, DoubleFs, kMode, false}},
};

// Inputs: plain operands, or an operand with its modifier.
constexpr OperandPair in(OperandKind a, OperandKind b) { return OperandPair{{U::Plain, U::Plain}, {a, b}}; }
// Modifier on input 0 only. The overloads are told apart by where a UnaryKind stands among the
// OperandKinds, so a modifier is written directly before the operand it applies to. The right
// shifts by a constant use this form: the value is extended first, while the amount is taken as it
// is.
constexpr OperandPair in(U ma, OperandKind a, OperandKind b) { return OperandPair{{ma, U::Plain}, {a, b}}; }
// Modifier on input 1 only, as in Sllv and Dsllv. A left shift does not care how its value was
// extended, but the amount comes from a whole register and has to be masked.
constexpr OperandPair in(OperandKind a, U mb, OperandKind b) { return OperandPair{{U::Plain, mb}, {a, b}}; }
// A modifier on both inputs, as in the variable right shifts (extend the value, mask the amount)
// and in Slt and Sltu, where both sides must be read with the same signedness for the ordering to
// be right.
constexpr OperandPair in(U ma, OperandKind a, U mb, OperandKind b) { return OperandPair{{ma, mb}, {a, b}}; }

// Both checks default to off, which suits the integer rows. FPU arithmetic passes both; the FPU
// compares pass only the mode check, because a NaN input is an ordinary case there, with an
// outcome defined by each condition. The flags are positional, mode before NaN.
constexpr BinaryOpDesc op(B kind, OperandKind output, OperandPair inputs, bool mode = false, bool nan = false) {
    return BinaryOpDesc{kind, output, inputs, mode, nan};
}

// Input 0 is the left operand, so the order matters wherever the operation is not symmetric. The
// subtractions give rs - rt; Negu fits that form because its rs is register 0, which makes it 0 -
// rt. Shifts take the value from rt and the amount from rs or the instruction, a register amount
// being masked first: a 32-bit shift by 33 becomes 33 & 31 = 1. Sltiu sign-extends its immediate
// yet compares unsigned, so 0xFFFF stands for the largest 64-bit value and the result is 1 for
// every other rs.
constexpr BinaryRow kBinaryRows[] = {
    // Integer arithmetic: the trapping forms translate like the others.
    {I::Addu, op(B::Add32, GprRd, in(GprRs, GprRt))},
    {I::Add, op(B::Add32, GprRd, in(GprRs, GprRt))},
    {I::Negu, op(B::Sub32, GprRd, in(GprRs, GprRt))},
    {I::Subu, op(B::Sub32, GprRd, in(GprRs, GprRt))},
    {I::Sub, op(B::Sub32, GprRd, in(GprRs, GprRt))},
    {I::Daddu, op(B::Add64, GprRd, in(GprRs, GprRt))},
    {I::Dadd, op(B::Add64, GprRd, in(GprRs, GprRt))},
    {I::Dsubu, op(B::Sub64, GprRd, in(GprRs, GprRt))},
    {I::Dsub, op(B::Sub64, GprRd, in(GprRs, GprRt))},
    {I::Addi, op(B::Add32, GprRt, in(GprRs, ImmSigned16))},
    {I::Addiu, op(B::Add32, GprRt, in(GprRs, ImmSigned16))},
    {I::Daddi, op(B::Add64, GprRt, in(GprRs, ImmSigned16))},
    {I::Daddiu, op(B::Add64, GprRt, in(GprRs, ImmSigned16))},
    {I::And, op(B::And, GprRd, in(GprRs, GprRt))},
    {I::Or, op(B::Or, GprRd, in(GprRs, GprRt))},
    {I::Nor, op(B::Nor, GprRd, in(GprRs, GprRt))},
    {I::Xor, op(B::Xor, GprRd, in(GprRs, GprRt))},
    {I::Andi, op(B::And, GprRt, in(GprRs, ImmUnsigned16))},
    {I::Ori, op(B::Or, GprRt, in(GprRs, ImmUnsigned16))},
    {I::Xori, op(B::Xor, GprRt, in(GprRs, ImmUnsigned16))},
    // Shifts: the 32-bit right shifts take their input already zero- or
    // sign-extended from 32 bits.
    {I::Sllv, op(B::Sll32, GprRd, in(GprRt, U::Mask31, GprRs))},
    {I::Dsllv, op(B::Sll64, GprRd, in(GprRt, U::Mask63, GprRs))},
    {I::Srlv, op(B::Srl32, GprRd, in(U::AsU32, GprRt, U::Mask31, GprRs))},
    {I::Dsrlv, op(B::Srl64, GprRd, in(U::AsU64, GprRt, U::Mask63, GprRs))},
    {I::Srav, op(B::Sra32, GprRd, in(U::AsSigned, GprRt, U::Mask31, GprRs))},
    {I::Dsrav, op(B::Sra64, GprRd, in(U::AsSigned, GprRt, U::Mask63, GprRs))},
    {I::Sll, op(B::Sll32, GprRd, in(GprRt, ShiftAmount))},
    {I::Dsll, op(B::Sll64, GprRd, in(GprRt, ShiftAmount))},
    {I::Dsll32, op(B::Sll64, GprRd, in(GprRt, ShiftAmountPlus32))},
    {I::Srl, op(B::Srl32, GprRd, in(U::AsU32, GprRt, ShiftAmount))},
    {I::Dsrl, op(B::Srl64, GprRd, in(U::AsU64, GprRt, ShiftAmount))},
    {I::Dsrl32, op(B::Srl64, GprRd, in(U::AsU64, GprRt, ShiftAmountPlus32))},
    {I::Sra, op(B::Sra32, GprRd, in(U::AsSigned, GprRt, ShiftAmount))},
    {I::Dsra, op(B::Sra64, GprRd, in(U::AsSigned, GprRt, ShiftAmount))},
    {I::Dsra32, op(B::Sra64, GprRd, in(U::AsSigned, GprRt, ShiftAmountPlus32))},
    {I::Slt, op(B::Lt, GprRd, in(U::AsSigned, GprRs, U::AsSigned, GprRt))},
    {I::Sltu, op(B::Lt, GprRd, in(U::AsU64, GprRs, U::AsU64, GprRt))},
    {I::Slti, op(B::Lt, GprRt, in(U::AsSigned, GprRs, ImmSigned16))},
    {I::Sltiu, op(B::Lt, GprRt, in(U::AsU64, GprRs, ImmSigned16))},
    // FPU arithmetic.
    {I::AddS, op(B::AddSingle, SingleFd, in(SingleFs, SingleFt), kMode, kNan)},
    {I::SubS, op(B::SubSingle, SingleFd, in(SingleFs, SingleFt), kMode, kNan)},
    {I::MulS, op(B::MulSingle, SingleFd, in(SingleFs, SingleFt), kMode, kNan)},
    {I::DivS, op(B::DivSingle, SingleFd, in(SingleFs, SingleFt), kMode, kNan)},
    {I::AddD, op(B::AddDouble, DoubleFd, in(DoubleFs, DoubleFt), kMode, kNan)},
    {I::SubD, op(B::SubDouble, DoubleFd, in(DoubleFs, DoubleFt), kMode, kNan)},
    {I::MulD, op(B::MulDouble, DoubleFd, in(DoubleFs, DoubleFt), kMode, kNan)},
    {I::DivD, op(B::DivDouble, DoubleFd, in(DoubleFs, DoubleFt), kMode, kNan)},
    // FPU compares. The signalling conditions compare like their quiet twins;
    // the unordered ones are true when an input is NaN.
    {I::CFS, op(B::ConstFalse, FpuCondition, in(SingleFs, SingleFt), kMode)},
    {I::CSfS, op(B::ConstFalse, FpuCondition, in(SingleFs, SingleFt), kMode)},
    {I::CUnS, op(B::UnorderedSingle, FpuCondition, in(SingleFs, SingleFt), kMode)},
    {I::CNgleS, op(B::UnorderedSingle, FpuCondition, in(SingleFs, SingleFt), kMode)},
    {I::CEqS, op(B::EqSingle, FpuCondition, in(SingleFs, SingleFt), kMode)},
    {I::CSeqS, op(B::EqSingle, FpuCondition, in(SingleFs, SingleFt), kMode)},
    {I::CUeqS, op(B::UeqSingle, FpuCondition, in(SingleFs, SingleFt), kMode)},
    {I::CNglS, op(B::UeqSingle, FpuCondition, in(SingleFs, SingleFt), kMode)},
    {I::COltS, op(B::LtSingle, FpuCondition, in(SingleFs, SingleFt), kMode)},
    {I::CLtS, op(B::LtSingle, FpuCondition, in(SingleFs, SingleFt), kMode)},
    {I::CUltS, op(B::UltSingle, FpuCondition, in(SingleFs, SingleFt), kMode)},
    {I::CNgeS, op(B::UltSingle, FpuCondition, in(SingleFs, SingleFt), kMode)},
    {I::COleS, op(B::LeSingle, FpuCondition, in(SingleFs, SingleFt), kMode)},
    {I::CLeS, op(B::LeSingle, FpuCondition, in(SingleFs, SingleFt), kMode)},
    {I::CUleS, op(B::UleSingle, FpuCondition, in(SingleFs, SingleFt), kMode)},
    {I::CNgtS, op(B::UleSingle, FpuCondition, in(SingleFs, SingleFt), kMode)},
    {I::CFD, op(B::ConstFalse, FpuCondition, in(DoubleFs, DoubleFt), kMode)},
    {I::CSfD, op(B::ConstFalse, FpuCondition, in(DoubleFs, DoubleFt), kMode)},
    {I::CUnD, op(B::UnorderedDouble, FpuCondition, in(DoubleFs, DoubleFt), kMode)},
    {I::CNgleD, op(B::UnorderedDouble, FpuCondition, in(DoubleFs, DoubleFt), kMode)},
    {I::CEqD, op(B::EqDouble, FpuCondition, in(DoubleFs, DoubleFt), kMode)},
    {I::CSeqD, op(B::EqDouble, FpuCondition, in(DoubleFs, DoubleFt), kMode)},
    {I::CUeqD, op(B::UeqDouble, FpuCondition, in(DoubleFs, DoubleFt), kMode)},
    {I::CNglD, op(B::UeqDouble, FpuCondition, in(DoubleFs, DoubleFt), kMode)},
    {I::COltD, op(B::LtDouble, FpuCondition, in(DoubleFs, DoubleFt), kMode)},
    {I::CLtD, op(B::LtDouble, FpuCondition, in(DoubleFs, DoubleFt), kMode)},
    {I::CUltD, op(B::UltDouble, FpuCondition, in(DoubleFs, DoubleFt), kMode)},
    {I::CNgeD, op(B::UltDouble, FpuCondition, in(DoubleFs, DoubleFt), kMode)},
    {I::COleD, op(B::LeDouble, FpuCondition, in(DoubleFs, DoubleFt), kMode)},
    {I::CLeD, op(B::LeDouble, FpuCondition, in(DoubleFs, DoubleFt), kMode)},
    {I::CUleD, op(B::UleDouble, FpuCondition, in(DoubleFs, DoubleFt), kMode)},
    {I::CNgtD, op(B::UleDouble, FpuCondition, in(DoubleFs, DoubleFt), kMode)},
    // Loads: input 0 the base, input 1 the offset.
    {I::Ld, op(B::LoadD, GprRt, in(GprRs, ImmSigned16))},
    {I::Lw, op(B::LoadW, GprRt, in(GprRs, ImmSigned16))},
    {I::Lwu, op(B::LoadWU, GprRt, in(GprRs, ImmSigned16))},
    {I::Lh, op(B::LoadH, GprRt, in(GprRs, ImmSigned16))},
    {I::Lhu, op(B::LoadHU, GprRt, in(GprRs, ImmSigned16))},
    {I::Lb, op(B::LoadB, GprRt, in(GprRs, ImmSigned16))},
    {I::Lbu, op(B::LoadBU, GprRt, in(GprRs, ImmSigned16))},
    {I::Ldl, op(B::LoadDL, GprRt, in(GprRs, ImmSigned16))},
    {I::Ldr, op(B::LoadDR, GprRt, in(GprRs, ImmSigned16))},
    {I::Lwl, op(B::LoadWL, GprRt, in(GprRs, ImmSigned16))},
    {I::Lwr, op(B::LoadWR, GprRt, in(GprRs, ImmSigned16))},
    {I::Lwc1, op(B::LoadW, WordLowFt, in(GprRs, ImmSigned16))},
    {I::Ldc1, op(B::LoadD, DwordFt, in(GprRs, ImmSigned16), kMode)},
};

// The last two arguments are both bool, so swapping them compiles without complaint: first whether
// the branch writes a return address, then whether it is a likely branch, whose delay slot MIPS
// runs only when the branch is taken.
constexpr BranchOpDesc br(B comparison, OperandPair inputs, bool andLink, bool likely) {
    return BranchOpDesc{comparison, inputs, andLink, likely};
}

// The comparison says when the branch is taken. Beq and Bne read their registers plain, because
// equality does not depend on the sign. The comparisons with zero need AsSigned: read as unsigned,
// no value is below zero and Bltz could never be taken. Bc1f and Bc1t become comparisons of the
// FPU condition with zero: a condition of 1 makes 1 != 0 true for Bc1t and 1 == 0 false for Bc1f.
constexpr BranchRow kBranchRows[] = {
    {I::Beq, br(B::Eq, in(GprRs, GprRt), false, false)},
    {I::Beql, br(B::Eq, in(GprRs, GprRt), false, true)},
    {I::Bne, br(B::Ne, in(GprRs, GprRt), false, false)},
    {I::Bnel, br(B::Ne, in(GprRs, GprRt), false, true)},
    {I::Bgez, br(B::Ge, in(U::AsSigned, GprRs, Zero), false, false)},
    {I::Bgezl, br(B::Ge, in(U::AsSigned, GprRs, Zero), false, true)},
    {I::Bgtz, br(B::Gt, in(U::AsSigned, GprRs, Zero), false, false)},
    {I::Bgtzl, br(B::Gt, in(U::AsSigned, GprRs, Zero), false, true)},
    {I::Blez, br(B::Le, in(U::AsSigned, GprRs, Zero), false, false)},
    {I::Blezl, br(B::Le, in(U::AsSigned, GprRs, Zero), false, true)},
    {I::Bltz, br(B::Lt, in(U::AsSigned, GprRs, Zero), false, false)},
    {I::Bltzl, br(B::Lt, in(U::AsSigned, GprRs, Zero), false, true)},
    {I::Bgezal, br(B::Ge, in(U::AsSigned, GprRs, Zero), true, false)},
    {I::Bgezall, br(B::Ge, in(U::AsSigned, GprRs, Zero), true, true)},
    {I::Bltzal, br(B::Lt, in(U::AsSigned, GprRs, Zero), true, false)},
    {I::Bltzall, br(B::Lt, in(U::AsSigned, GprRs, Zero), true, true)},
    {I::Bc1f, br(B::Eq, in(FpuCondition, Zero), false, false)},
    {I::Bc1fl, br(B::Eq, in(FpuCondition, Zero), false, true)},
    {I::Bc1t, br(B::Ne, in(FpuCondition, Zero), false, false)},
    {I::Bc1tl, br(B::Ne, in(FpuCondition, Zero), false, true)},
};

// A row names only the kind of store and the operand that supplies the value. The address needs no
// entry, since every MIPS store here uses rs plus the signed 16-bit offset. Loads sit in the
// binary table instead, where those same two parts of the address are the inputs and the output is
// the register loaded.
constexpr StoreRow kStoreRows[] = {
    {I::Sd, {StoreKind::SD, GprRt}},       {I::Sdl, {StoreKind::SDL, GprRt}},
    {I::Sdr, {StoreKind::SDR, GprRt}},     {I::Sw, {StoreKind::SW, GprRt}},
    {I::Swl, {StoreKind::SWL, GprRt}},     {I::Swr, {StoreKind::SWR, GprRt}},
    {I::Sh, {StoreKind::SH, GprRt}},       {I::Sb, {StoreKind::SB, GprRt}},
    {I::Sdc1, {StoreKind::SDC1, DwordFt}}, {I::Swc1, {StoreKind::SWC1, WordLowFt}},
};

// Builds a list indexed by the numeric value of BinaryKind, so its size must stay above the
// highest kind set below: the subscript in the lambda does not check. A kind that no call sets
// keeps a pair of empty texts.
std::vector<std::pair<std::string, std::string>> buildOperatorTexts() {
    std::vector<std::pair<std::string, std::string>> texts(47);
    // The first text is a function or prefix applied to the operands, the second an operator
    // written between them. Most kinds use one of the two. Some need both: Nor is ~ over a | b,
    // and Sll32 is S32 over a << b, which cuts the shifted result back to 32 bits.
    auto set = [&](B kind, const char* function, const char* infix) {
        texts[static_cast<size_t>(kind)] = {function, infix};
    };
    set(B::Add32, "ADD32", "");
    set(B::Sub32, "SUB32", "");
    set(B::Add64, "", "+");
    set(B::Sub64, "", "-");
    set(B::AddSingle, "", "+");
    set(B::AddDouble, "", "+");
    set(B::SubSingle, "", "-");
    set(B::SubDouble, "", "-");
    set(B::MulSingle, "MUL_S", "");
    set(B::MulDouble, "MUL_D", "");
    set(B::DivSingle, "DIV_S", "");
    set(B::DivDouble, "DIV_D", "");
    set(B::And, "", "&");
    set(B::Or, "", "|");
    set(B::Nor, "~", "|");
    set(B::Xor, "", "^");
    set(B::Sll32, "S32", "<<");
    set(B::Sll64, "", "<<");
    set(B::Srl32, "S32", ">>");
    set(B::Srl64, "", ">>");
    set(B::Sra32, "S32", ">>");
    set(B::Sra64, "", ">>");
    set(B::Eq, "", "==");
    set(B::Ne, "", "!=");
    set(B::Lt, "", "<");
    set(B::Le, "", "<=");
    set(B::Gt, "", ">");
    set(B::Ge, "", ">=");
    set(B::EqSingle, "", "==");
    set(B::LtSingle, "", "<");
    set(B::LeSingle, "", "<=");
    set(B::EqDouble, "", "==");
    set(B::LtDouble, "", "<");
    set(B::LeDouble, "", "<=");
    set(B::LoadD, "LD", "");
    set(B::LoadW, "MEM_W", "");
    set(B::LoadWU, "MEM_WU", "");
    set(B::LoadH, "MEM_H", "");
    set(B::LoadHU, "MEM_HU", "");
    set(B::LoadB, "MEM_B", "");
    set(B::LoadBU, "MEM_BU", "");
    set(B::LoadDL, "do_ldl", "");
    set(B::LoadDR, "do_ldr", "");
    set(B::LoadWL, "do_lwl", "");
    set(B::LoadWR, "do_lwr", "");
    // ConstTrue and ConstFalse have no texts: the C generator writes 1 and 0.
    return texts;
}

// Filled once during static initialization and constant from then on. The public tables below are
// references into this object, so it has to outlive every use of them. The order of initialization
// between source files is not fixed by the language, so a static initializer elsewhere should not
// rely on a look-up here.
const OperationMaps g_maps = instructionOperationMaps();
const std::vector<std::pair<std::string, std::string>> g_operatorTexts = buildOperatorTexts();

// Looks an id up without inserting anything. The pointer refers to the entry inside the map, so
// for the constant maps of this file it stays valid until the program ends and must not be freed.
template <class Desc>
const Desc* find(const OperationMap<Desc>& map, InstrId id) {
    const auto it = map.find(id);
    return it == map.end() ? nullptr : &it->second;
}

}  // namespace

// Returns a new set of maps by value, built from the constexpr rows; a caller may change its copy
// without touching the shared one. Since emplace does not overwrite, a second row for an id would
// not replace the first: to change an instruction, edit its row instead of appending another.
OperationMaps instructionOperationMaps() {
    OperationMaps maps;
    for (const UnaryRow& row : kUnaryRows) maps.unary.emplace(row.id, row.desc);
    for (const BinaryRow& row : kBinaryRows) maps.binary.emplace(row.id, row.desc);
    for (const BranchRow& row : kBranchRows) maps.branch.emplace(row.id, row.desc);
    for (const StoreRow& row : kStoreRows) maps.store.emplace(row.id, row.desc);
    return maps;
}

// These references give the members of g_maps their public names without copying them, so the
// tables and the find functions below always agree.
const OperationMap<UnaryOpDesc>& unaryOpTable = g_maps.unary;
const OperationMap<BinaryOpDesc>& binaryOpTable = g_maps.binary;
const OperationMap<BranchOpDesc>& branchOpTable = g_maps.branch;
const OperationMap<StoreOpDesc>& storeOpTable = g_maps.store;
const std::vector<std::pair<std::string, std::string>>& operatorTextTable = g_operatorTexts;

// Each find function gives null for an id without a row in its own table, and the caller has to
// test for that. An instruction of another table counts as absent: findUnaryOp gives null for
// Addu, which only findBinaryOp knows.
const UnaryOpDesc* findUnaryOp(InstrId id) { return find(unaryOpTable, id); }
const BinaryOpDesc* findBinaryOp(InstrId id) { return find(binaryOpTable, id); }
const BranchOpDesc* findBranchOp(InstrId id) { return find(branchOpTable, id); }
const StoreOpDesc* findStoreOp(InstrId id) { return find(storeOpTable, id); }

// Decodes every field whatever the instruction's format, and leaves it to the operand kinds to
// pick the ones that mean something. MIPS reuses the same bits, so several fields come out equal:
// ft is the bits of rt, fs those of rd, and fd those of sa.
InstrFields fieldsOf(const Instruction& instruction) {
    InstrFields fields;
    fields.rd = static_cast<int32_t>(instruction.rd());
    fields.rs = static_cast<int32_t>(instruction.rs());
    fields.rt = static_cast<int32_t>(instruction.rt());
    fields.sa = static_cast<int32_t>(instruction.sa());
    fields.fd = static_cast<int32_t>(instruction.fd());
    fields.fs = static_cast<int32_t>(instruction.fs());
    fields.ft = static_cast<int32_t>(instruction.ft());
    // The instructions that move FPU control registers carry the control register's number in the
    // bits of rd, hence the same source as fields.rd.
    fields.fpuControlReg = static_cast<int32_t>(instruction.rd());
    fields.imm16 = instruction.immediate();
    return fields;
}

// Relies on the floating-point register kinds standing together in the enum, from SingleFd to
// DwordFt. A kind inserted between them would be taken for a floating-point register, and would
// also shift the groups of three that operandRegister counts on.
bool isFloatRegisterKind(OperandKind kind) { return kind >= OperandKind::SingleFd && kind <= OperandKind::DwordFt; }

// Gives the number of the register an operand names, or -1 for a kind that names neither a general
// nor a floating-point register. A number alone does not say which register file it belongs to:
// GprRs and SingleFs may both give 4, so the caller needs the kind as well.
int operandRegister(OperandKind kind, const InstrFields& fields) {
    switch (kind) {
    case OperandKind::GprRd:
        return fields.rd;
    case OperandKind::GprRs:
        return fields.rs;
    case OperandKind::GprRt:
        return fields.rt;
    default:
        break;
    }
    if (!isFloatRegisterKind(kind)) return -1;
    // The floating-point kinds come in groups of three: fd, fs, ft.
    switch ((static_cast<int>(kind) - static_cast<int>(OperandKind::SingleFd)) % 3) {
    // The distance from SingleFd modulo 3 gives the place within a group, whatever the group's
    // format. The fifth kind, for example, lies at distance 4, and 4 % 3 = 1 selects fs.
    case 0:
        return fields.fd;
    case 1:
        return fields.fs;
    default:
        return fields.ft;
    }
}

}  // namespace N64Kalvo

// Operation descriptions: what most arithmetic, logical, conversion, load,
// store and conditional-branch instructions do, as four static tables keyed by
// the decoder's instruction id, and the C texts of the binary operations.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "N64Kalvo/instruction.h"

namespace N64Kalvo {

// Where an input or output lives; read from the current instruction's fields.
enum class OperandKind : uint32_t {
    GprRd = 0,
    GprRs = 1,
    GprRt = 2,
    SingleFd = 3,
    SingleFs = 4,
    SingleFt = 5,
    DoubleFd = 6,
    DoubleFs = 7,
    DoubleFt = 8,
    WordLowFd = 9,
    WordLowFs = 10,
    WordLowFt = 11,
    WordHighFd = 12,  // no table row uses the three WordHigh kinds
    WordHighFs = 13,
    WordHighFt = 14,
    DwordFd = 15,
    DwordFs = 16,
    DwordFt = 17,
    ImmUnsigned16 = 18,
    ImmSigned16 = 19,
    ShiftAmount = 20,
    ShiftAmountPlus32 = 21,
    FpuCondition = 22,
    Hi = 23,
    Lo = 24,
    Zero = 25,
};

// A unary operation, or the modifier applied to one input of a binary
// operation or branch.
enum class UnaryKind : uint32_t {
    Plain = 0,
    AsS32 = 1,
    AsU32 = 2,
    AsSigned = 3,
    AsU64 = 4,
    LuiShift = 5,
    Mask31 = 6,
    Mask63 = 7,
    Int32Cast = 8,
    NegSingle = 9,
    NegDouble = 10,
    AbsSingle = 11,
    AbsDouble = 12,
    SqrtSingle = 13,
    SqrtDouble = 14,
    CvtSW = 15,
    CvtWS = 16,
    CvtDW = 17,
    CvtWD = 18,
    CvtDS = 19,
    CvtSD = 20,
    CvtDL = 21,
    CvtLD = 22,
    CvtSL = 23,
    CvtLS = 24,
    TruncWS = 25,
    TruncWD = 26,
    TruncLS = 27,
    TruncLD = 28,
    RoundWS = 29,
    RoundWD = 30,
    RoundLS = 31,
    RoundLD = 32,
    CeilWS = 33,
    CeilWD = 34,
    CeilLS = 35,
    CeilLD = 36,
    FloorWS = 37,
    FloorWD = 38,
    FloorLS = 39,
    FloorLD = 40,
};

enum class BinaryKind : uint32_t {
    Add32 = 0,
    Sub32 = 1,
    Add64 = 2,
    Sub64 = 3,
    AddSingle = 4,
    AddDouble = 5,
    SubSingle = 6,
    SubDouble = 7,
    MulSingle = 8,
    MulDouble = 9,
    DivSingle = 10,
    DivDouble = 11,
    And = 12,
    Or = 13,
    Nor = 14,
    Xor = 15,
    Sll32 = 16,
    Sll64 = 17,
    Srl32 = 18,
    Srl64 = 19,
    Sra32 = 20,
    Sra64 = 21,
    Eq = 22,
    Ne = 23,
    Lt = 24,
    Le = 25,
    Gt = 26,
    Ge = 27,
    EqSingle = 28,
    LtSingle = 29,
    LeSingle = 30,
    EqDouble = 31,
    LtDouble = 32,
    LeDouble = 33,
    LoadD = 34,
    LoadW = 35,
    LoadWU = 36,
    LoadH = 37,
    LoadHU = 38,
    LoadB = 39,
    LoadBU = 40,
    LoadDL = 41,
    LoadDR = 42,
    LoadWL = 43,
    LoadWR = 44,
    ConstTrue = 45,  // no table row uses it
    ConstFalse = 46,
    // The unordered FPU compares: true when either input is NaN, as the
    // console's FPU sets the condition (c.un/c.ngle, c.ueq/c.ngl, c.ult/c.nge,
    // c.ule/c.ngt). They have no entry in operatorTextTable: no single C
    // operator expresses them.
    UnorderedSingle = 47,
    UeqSingle = 48,
    UltSingle = 49,
    UleSingle = 50,
    UnorderedDouble = 51,
    UeqDouble = 52,
    UltDouble = 53,
    UleDouble = 54,
};

enum class StoreKind : uint32_t {
    SD = 0,
    SDL = 1,
    SDR = 2,
    SW = 3,
    SWL = 4,
    SWR = 5,
    SH = 6,
    SB = 7,
    SDC1 = 8,
    SWC1 = 9,
};

struct OperandPair {
    UnaryKind modifiers[2] = {UnaryKind::Plain, UnaryKind::Plain};
    OperandKind kinds[2] = {OperandKind::Zero, OperandKind::Zero};
};

struct UnaryOpDesc {
    UnaryKind kind = UnaryKind::Plain;
    OperandKind output = OperandKind::Zero;
    OperandKind input = OperandKind::Zero;
    bool checkFloatMode = false;
    bool checkNan = false;
};

struct BinaryOpDesc {
    BinaryKind kind = BinaryKind::Add32;
    OperandKind output = OperandKind::Zero;
    OperandPair inputs;
    bool checkFloatMode = false;
    bool checkNan = false;
};

struct BranchOpDesc {
    BinaryKind comparison = BinaryKind::Eq;
    OperandPair inputs;
    bool andLink = false;       // also writes the return address
    bool branchLikely = false;  // the delay slot runs only when taken
};

struct StoreOpDesc {
    StoreKind kind = StoreKind::SW;
    OperandKind value = OperandKind::GprRt;
};

// The decoded fields of the instruction being translated.
struct InstrFields {
    int32_t rd = 0;             // bits 11-15
    int32_t rs = 0;             // bits 21-25
    int32_t rt = 0;             // bits 16-20
    int32_t sa = 0;             // bits 6-10
    int32_t fd = 0;             // bits 6-10
    int32_t fs = 0;             // bits 11-15
    int32_t ft = 0;             // bits 16-20
    int32_t fpuControlReg = 0;  // bits 11-15
    uint16_t imm16 = 0;         // bits 0-15
    bool relocIsReference = false;
    uint8_t relocType = 0;  // 0 without a relocation; 5 HI16 or 6 LO16 on an operand
    uint32_t relocSection = 0;
    uint32_t relocTargetOffset = 0;
};

// The instruction's register and immediate fields (no relocation).
InstrFields fieldsOf(const Instruction& instruction);

// Whether the kind names a floating-point register (SingleFd to DwordFt).
bool isFloatRegisterKind(OperandKind kind);
// The register a kind names in `fields`: rd, rs or rt for the general kinds,
// fd, fs or ft for the floating-point views; -1 for the other kinds.
int operandRegister(OperandKind kind, const InstrFields& fields);

template <class Desc>
using OperationMap = std::unordered_map<InstrId, Desc>;

struct OperationMaps {
    OperationMap<UnaryOpDesc> unary;
    OperationMap<BinaryOpDesc> binary;
    OperationMap<BranchOpDesc> branch;
    OperationMap<StoreOpDesc> store;
};

// Builds the four maps from their constant rows (unary, binary, branch, store).
OperationMaps instructionOperationMaps();

// The four tables, built before main and never changed; an id is in at most one.
extern const OperationMap<UnaryOpDesc>& unaryOpTable;
extern const OperationMap<BinaryOpDesc>& binaryOpTable;
extern const OperationMap<BranchOpDesc>& branchOpTable;
extern const OperationMap<StoreOpDesc>& storeOpTable;

// (function text, infix text) for BinaryKind values 0 to 46.
extern const std::vector<std::pair<std::string, std::string>>& operatorTextTable;

// The description of an id in one table, or nullptr.
const UnaryOpDesc* findUnaryOp(InstrId id);
const BinaryOpDesc* findBinaryOp(InstrId id);
const BranchOpDesc* findBranchOp(InstrId id);
const StoreOpDesc* findStoreOp(InstrId id);

}  // namespace N64Kalvo

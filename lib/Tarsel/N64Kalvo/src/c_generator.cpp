// The C generator's texts. Operand and expression texts are built in per-thread
// buffers that keep their storage from one instruction to the next.
#include "N64Kalvo/c_generator.h"

#include <iterator>
#include <ostream>
#include <stdexcept>

#include <fmt/format.h>

#include "N64Kalvo/analysis.h"
#include "N64Kalvo/context.h"

namespace N64Kalvo {

namespace {

// One buffer per role, so that building one text never clobbers another.
struct TextBuffers {
    // `line` belongs to print, which clears it before formatting, so no text handed to print may
    // live there. binaryExpression clears `input0` and `input1`, so its callers must build their
    // result in another member.
    std::string input0, input1, output, expression, base, offset, value, line;
};

// The set is shared by all generators running on one thread, so a text in it is good only until
// the next operation that clears the same member. Members are cleared, not freed, which keeps
// their capacity.
TextBuffers& buffers() {
    thread_local TextBuffers t;
    return t;
}

// Adds to the end of `out` and never clears it; a caller starting a new text clears the buffer
// first.
template <typename... Args>
void append(std::string& out, fmt::format_string<Args...> format, Args&&... args) {
    fmt::format_to(std::back_inserter(out), format, std::forward<Args>(args)...);
}

// Register 0 is spelled as the literal 0, so the emitted C never reads a context field for it.
// That text cannot stand on the left of an assignment, which is why operations writing a general
// register must drop register 0 first.
void appendRegister(std::string& out, int reg) {
    if (reg == 0) {
        out += '0';
    } else {
        append(out, "ctx->r{}", reg);
    }
}

bool isGeneralRegister(OperandKind kind) {
    return kind == OperandKind::GprRd || kind == OperandKind::GprRs || kind == OperandKind::GprRt;
}

// An output that is general register 0 takes no statement: r0 stays 0.
bool writesZeroRegister(OperandKind output, const InstrFields& fields) {
    // The kind is tested first because number 0 is special only for general registers: an output
    // of SingleFd with fd 0 is a real register and still needs its statement. A load into r0 is
    // dropped whole, memory read included.
    return isGeneralRegister(output) && operandRegister(output, fields) == 0;
}

// Puts a macro in place of the immediate, so the address half comes from the section and offset
// rather than from the instruction word. Section 3 and offset 0x1234 give RELOC_HI16(3, 0X1234),
// or REF_RELOC_HI16(3, 0X1234) for a reference. Only the two 16-bit halves have a text; another
// type throws.
void appendRelocation(std::string& out, const InstrFields& fields) {
    const char* prefix = fields.relocIsReference ? "REF_" : "";
    switch (fields.relocType) {
    case kRelocMipsHi16:
        append(out, "{}RELOC_HI16({}, {:#X})", prefix, fields.relocSection, fields.relocTargetOffset);
        return;
    case kRelocMipsLo16:
        append(out, "{}RELOC_LO16({}, {:#X})", prefix, fields.relocSection, fields.relocTargetOffset);
        return;
    default:
        throw std::runtime_error(fmt::format("Unexpected reloc type {}\n", fields.relocType));
    }
}

// Appends the bare C text of one operand; formatOperand adds the conversion around it. The switch
// has no default, so a compiler that warns about unhandled enumerators can point out a new kind.
void appendKind(std::string& out, OperandKind kind, const InstrFields& fields) {
    using enum OperandKind;
    switch (kind) {
    case GprRd:
    case GprRs:
    case GprRt:
        appendRegister(out, operandRegister(kind, fields));
        return;
    case SingleFd:
    case SingleFs:
    case SingleFt:
        append(out, "ctx->f{}.fl", operandRegister(kind, fields));
        return;
    case DoubleFd:
    case DoubleFs:
    case DoubleFt:
        append(out, "ctx->f{}.d", operandRegister(kind, fields));
        return;
    case WordLowFd:
    case WordLowFs:
    case WordLowFt: {
        const int reg = operandRegister(kind, fields);
        // An odd register is reached through `f_odd` instead of a field of its own: register 5
        // gives ctx->f_odd[(5 - 1) * 2], which is element 8, and register 1 gives element 0.
        if (reg % 2 == 0) {
            append(out, "ctx->f{}.u32l", reg);
        } else {
            append(out, "ctx->f_odd[({} - 1) * 2]", reg);
        }
        return;
    }
    case DwordFd:
    case DwordFs:
    case DwordFt:
        append(out, "ctx->f{}.u64", operandRegister(kind, fields));
        return;
    case ImmUnsigned16:
        // Relocation type 0 means the immediate stands as encoded; another type makes the encoded
        // bits irrelevant to the text.
        if (fields.relocType != 0) {
            appendRelocation(out, fields);
        } else {
            append(out, "{:#X}", fields.imm16);
        }
        return;
    case ImmSigned16:
        if (fields.relocType != 0) {
            // The cast makes the relocated half signed, as the instruction treats its immediate: a
            // half of 0xFFF8 must count as -8, not 65528.
            out += "(int16_t)";
            appendRelocation(out, fields);
        } else {
            // Formatted as a signed number, so 0xFFF8 comes out as -0X8 and the emitted C needs no
            // cast.
            append(out, "{:#X}", static_cast<int16_t>(fields.imm16));
        }
        return;
    case ShiftAmount:
        append(out, "{}", fields.sa);
        return;
    case ShiftAmountPlus32:
        // Serves shifts by 32 to 63, whose encoded amount has only five bits: an amount of 4 here
        // means 36. The parentheses keep the sum whole inside a larger expression.
        append(out, "({} + 32)", fields.sa);
        return;
    case FpuCondition:
        out += "c1cs";
        return;
    case Hi:
        out += "hi";
        return;
    case Lo:
        out += "lo";
        return;
    case Zero:
        out += '0';
        return;
    case WordHighFd:
    case WordHighFs:
    case WordHighFt:
        // The high-word kinds have no text and leave the switch to reach the throw.
        break;
    }
    throw std::runtime_error(fmt::format("No C text for operand kind {}\n", static_cast<uint32_t>(kind)));
}

struct Wrap {
    const char* before;
    const char* after;
};

// The text around an operand for each unary kind, in UnaryKind order. Round,
// ceil and floor go through the header's checked conversions: a plain cast of
// their result is undefined for NaN and out-of-range values, and the console
// rounds halves to even.
constexpr Wrap kModifierWraps[] = {
    {"", ""},                 // Plain
    {"S32(", ")"},            // AsS32
    {"U32(", ")"},            // AsU32
    {"SIGNED(", ")"},         // AsSigned
    {"", ""},                 // AsU64: registers are unsigned already
    {"S32(", " << 16)"},      // LuiShift
    {"(", " & 31)"},          // Mask31
    {"(", " & 63)"},          // Mask63
    {"(int32_t)", ""},        // Int32Cast
    {"-", ""},                // NegSingle
    {"-", ""},                // NegDouble
    {"fabsf(", ")"},          // AbsSingle
    {"fabs(", ")"},           // AbsDouble
    {"sqrtf(", ")"},          // SqrtSingle
    {"sqrt(", ")"},           // SqrtDouble
    {"CVT_S_W(", ")"},        // CvtSW
    {"CVT_W_S(", ")"},        // CvtWS
    {"CVT_D_W(", ")"},        // CvtDW
    {"CVT_W_D(", ")"},        // CvtWD
    {"CVT_D_S(", ")"},        // CvtDS
    {"CVT_S_D(", ")"},        // CvtSD
    {"CVT_D_L(", ")"},        // CvtDL
    {"CVT_L_D(", ")"},        // CvtLD
    {"CVT_S_L(", ")"},        // CvtSL
    {"CVT_L_S(", ")"},        // CvtLS
    {"TRUNC_W_S(", ")"},      // TruncWS
    {"TRUNC_W_D(", ")"},      // TruncWD
    {"TRUNC_L_S(", ")"},      // TruncLS
    {"TRUNC_L_D(", ")"},      // TruncLD
    {"ROUND_W_S(", ")"},      // RoundWS
    {"ROUND_W_D(", ")"},      // RoundWD
    {"ROUND_L_S(", ")"},      // RoundLS
    {"ROUND_L_D(", ")"},      // RoundLD
    {"CEIL_W_S(", ")"},       // CeilWS
    {"CEIL_W_D(", ")"},       // CeilWD
    {"CEIL_L_S(", ")"},       // CeilLS
    {"CEIL_L_D(", ")"},       // CeilLD
    {"FLOOR_W_S(", ")"},      // FloorWS
    {"FLOOR_W_D(", ")"},      // FloorWD
    {"FLOOR_L_S(", ")"},      // FloorLS
    {"FLOOR_L_D(", ")"},      // FloorLD
};
// Catches a missing or extra row at compile time as long as FloorLD stays the last enumerator. It
// cannot see two swapped rows, so a new kind needs its row at the same position as in the enum.
static_assert(std::size(kModifierWraps) == static_cast<size_t>(UnaryKind::FloorLD) + 1);

// The unordered compares (true when an input is NaN) have no C operator; the
// header's routines C_UN, C_UEQ, C_ULT and C_ULE take either precision.
const char* unorderedFunction(BinaryKind kind) {
    // Both precisions share a name because the operand texts already select the field. A null
    // result tells binaryExpression to go on to the operator table.
    switch (kind) {
    case BinaryKind::UnorderedSingle:
    case BinaryKind::UnorderedDouble:
        return "C_UN";
    case BinaryKind::UeqSingle:
    case BinaryKind::UeqDouble:
        return "C_UEQ";
    case BinaryKind::UltSingle:
    case BinaryKind::UltDouble:
        return "C_ULT";
    case BinaryKind::UleSingle:
    case BinaryKind::UleDouble:
        return "C_ULE";
    default:
        return nullptr;
    }
}

bool isZero(const OperandPair& inputs, int i) {
    // Looks at the operand kind, not at the register number: a GprRt that happens to name register
    // 0 also prints as 0 but does not count here, and neither does a Zero with a conversion around
    // it.
    return inputs.kinds[i] == OperandKind::Zero && inputs.modifiers[i] == UnaryKind::Plain;
}

// Unformatted output, so a width or fill set on the caller's stream cannot alter the emitted code.
void write(std::ostream& out, const std::string& text) { out.write(text.data(), static_cast<std::streamsize>(text.size())); }

template <typename... Args>
void print(std::ostream& out, fmt::format_string<Args...> format, Args&&... args) {
    // The arguments may point into the other buffers, since only `line` is cleared here. The whole
    // statement is formatted before the stream sees any of it.
    std::string& text = buffers().line;
    text.clear();
    append(text, format, std::forward<Args>(args)...);
    write(out, text);
}

}  // namespace

void CGenerator::formatOperand(std::string& out, OperandKind kind, UnaryKind modifier, const InstrFields& fields) {
    const size_t index = static_cast<size_t>(modifier);
    // A modifier beyond the table adds nothing around the operand instead of reading past the
    // array. With LuiShift an immediate of 0x8012 becomes S32(0X8012 << 16).
    const Wrap wrap = index < std::size(kModifierWraps) ? kModifierWraps[index] : Wrap{"", ""};
    out += wrap.before;
    appendKind(out, kind, fields);
    out += wrap.after;
}

// Appends the expression for `kind` to `out`, which must be neither `input0` nor `input1` because
// both are rebuilt here. The special cases come before the table lookup, since they replace the
// form the table would give. `outputText` is used only by the loads from LoadDL to LoadWR.
void CGenerator::binaryExpression(std::string& out, BinaryKind kind, const OperandPair& inputs,
                                  const std::string& outputText, const InstrFields& fields) {
    TextBuffers& b = buffers();
    b.input0.clear();
    b.input1.clear();
    formatOperand(b.input0, inputs.kinds[0], inputs.modifiers[0], fields);
    formatOperand(b.input1, inputs.kinds[1], inputs.modifiers[1], fields);
    const std::string& a = b.input0;
    const std::string& c = b.input1;

    // Comparing with zero shrinks to a plain truth test: an FpuCondition against Zero becomes
    // !c1cs here, and c1cs alone for Ne below.
    if (kind == BinaryKind::Eq && isZero(inputs, 1)) {
        append(out, "!{}", a);
        return;
    }
    if (kind == BinaryKind::Ne && isZero(inputs, 1)) {
        out += a;
        return;
    }
    if (const char* function = unorderedFunction(kind)) {
        append(out, "{}({}, {})", function, a, c);
        return;
    }
    const size_t index = static_cast<size_t>(kind);
    if (index >= operatorTextTable.size()) return;
    const auto& [functionText, infix] = operatorTextTable[index];
    // The result may be assigned to a register, so it is spelled out as 1 or 0. Against a literal
    // Zero the table's own form is used further down.
    if (kind == BinaryKind::Lt && !isZero(inputs, 1)) {
        append(out, "{} {} {} ? 1 : 0", a, infix, c);
    } else if (kind >= BinaryKind::LoadDL && kind <= BinaryKind::LoadWR) {
        // These loads replace only part of the destination register, so its current text goes in
        // as an argument to be merged with the loaded bytes. The range test above relies on the
        // kinds staying adjacent in BinaryKind.
        append(out, "{}(rdram, {}, {}, {})", functionText, outputText, a, c);
    } else if (!functionText.empty() && !infix.empty()) {
        // The table entry picks the shape by which of its two texts are filled. Function S32 with
        // infix + would give S32(a + b), the function alone F(a, b), the infix alone a + b. With
        // both empty, only the two constant kinds produce text.
        append(out, "{}({} {} {})", functionText, a, infix, c);
    } else if (!functionText.empty()) {
        append(out, "{}({}, {})", functionText, a, c);
    } else if (!infix.empty()) {
        append(out, "{} {} {}", a, infix, c);
    } else if (kind == BinaryKind::ConstFalse) {
        out += '0';
    } else if (kind == BinaryKind::ConstTrue) {
        out += '1';
    }
}

void CGenerator::binaryOperation(const BinaryOpDesc& desc, const InstrFields& fields) {
    if (writesZeroRegister(desc.output, fields)) return;
    TextBuffers& b = buffers();
    b.output.clear();
    // The output text has to exist before the expression is built, because a partial load repeats
    // it among its arguments.
    formatOperand(b.output, desc.output, UnaryKind::Plain, fields);
    b.expression.clear();
    binaryExpression(b.expression, desc.kind, desc.inputs, b.output, fields);
    print(m_output, "{} = {};\n", b.output, b.expression);
}

void CGenerator::unaryOperation(const UnaryOpDesc& desc, const InstrFields& fields) {
    if (writesZeroRegister(desc.output, fields)) return;
    TextBuffers& b = buffers();
    b.output.clear();
    b.input0.clear();
    formatOperand(b.output, desc.output, UnaryKind::Plain, fields);
    // The operation itself is the conversion wrapped around the input, so `desc.kind` goes in as
    // the modifier while the output stays plain.
    formatOperand(b.input0, desc.input, desc.kind, fields);
    print(m_output, "{} = {};\n", b.output, b.input0);
}

// The address is always rs plus the signed immediate, relocated if need be; only the value's
// operand kind varies. A value in register 0 is not skipped as an output would be: it stores 0.
void CGenerator::storeOperation(const StoreOpDesc& desc, const InstrFields& fields) {
    TextBuffers& b = buffers();
    b.base.clear();
    b.offset.clear();
    b.value.clear();
    formatOperand(b.base, OperandKind::GprRs, UnaryKind::Plain, fields);
    formatOperand(b.offset, OperandKind::ImmSigned16, UnaryKind::Plain, fields);
    formatOperand(b.value, desc.value, UnaryKind::Plain, fields);
    switch (desc.kind) {
    case StoreKind::SD:
    case StoreKind::SDC1:
        // SD takes the value first and then offset and base, unlike the do_ routines below, which
        // take the value last.
        print(m_output, "SD({}, {}, {});\n", b.value, b.offset, b.base);
        return;
    case StoreKind::SW:
    case StoreKind::SWC1:
        // Integer and float word stores share one text because the operand kind has already chosen
        // the register field, so the bits are stored without conversion.
        print(m_output, "MEM_W({}, {}) = {};\n", b.offset, b.base, b.value);
        return;
    case StoreKind::SH:
        print(m_output, "MEM_H({}, {}) = {};\n", b.offset, b.base, b.value);
        return;
    case StoreKind::SB:
        print(m_output, "MEM_B({}, {}) = {};\n", b.offset, b.base, b.value);
        return;
    case StoreKind::SDL:
        print(m_output, "do_sdl(rdram, {}, {}, {});\n", b.offset, b.base, b.value);
        return;
    case StoreKind::SDR:
        print(m_output, "do_sdr(rdram, {}, {}, {});\n", b.offset, b.base, b.value);
        return;
    case StoreKind::SWL:
        print(m_output, "do_swl(rdram, {}, {}, {});\n", b.offset, b.base, b.value);
        return;
    case StoreKind::SWR:
        print(m_output, "do_swr(rdram, {}, {}, {});\n", b.offset, b.base, b.value);
        return;
    }
    throw std::runtime_error("Unhandled store op");
}

void CGenerator::beginFunction(const std::string& name, size_t) {
    // The locals stand for the multiply/divide registers, a scratch product and the float
    // condition. They are declared before any label, so no goto can pass their initialisers, and
    // the operand texts hi, lo and c1cs depend on these exact names.
    print(m_output,
          "KALVO_FUNC void {}(uint8_t* rdram, kalvo_context* ctx) {{\n"
          "    uint64_t hi = 0, lo = 0, result = 0;\n"
          "    int c1cs = 0;\n",
          name);
}

// The empty statement lets a label stand at the very end of the body: before C23, C requires a
// statement after a label.
void CGenerator::endFunction() { m_output << ";}\n"; }

void CGenerator::callByConstantAddress(uint32_t address) {
    print(m_output, "LOOKUP_FUNC(0x{:08X})(rdram, ctx);\n", address);
}

// The emitted call reads the register when it runs. If a delay slot changes that register first,
// the target must be kept with saveJumpTarget and called through callBySavedTarget instead.
void CGenerator::callByRegister(int reg) {
    std::string& text = buffers().value;
    text.clear();
    appendRegister(text, reg);
    print(m_output, "LOOKUP_FUNC({})(rdram, ctx);\n", text);
}

// `section` selects the list that `symbolIndex` counts in: imports, events, or the reference
// symbols for every other value. An index past that list's end throws, so no call to a nameless
// function is written.
void CGenerator::callReferenceSymbol(const TranslationContext& context, uint16_t section, size_t symbolIndex,
                                     uint32_t) {
    const std::string* name = nullptr;
    if (section == kSectionImport) {
        if (symbolIndex < context.importSymbols.size()) name = &context.importSymbols[symbolIndex].name;
    } else if (section == kSectionEvent) {
        if (symbolIndex < context.eventSymbols.size()) name = &context.eventSymbols[symbolIndex].name;
    } else if (symbolIndex < context.referenceSymbols.size()) {
        name = &context.referenceSymbols[symbolIndex].name;
    }
    if (!name) {
        throw std::runtime_error(fmt::format("No reference symbol {} in section {}\n", symbolIndex, section));
    }
    print(m_output, "{}(rdram, ctx);\n", *name);
}

void CGenerator::callLocalFunction(const TranslationContext& context, size_t functionIndex) {
    // A bad index throws std::out_of_range from at() rather than reading past the list.
    print(m_output, "{}(rdram, ctx);\n", context.functions.at(functionIndex).name);
}

void CGenerator::callNamedFunction(const std::string& name) { print(m_output, "{}(rdram, ctx);\n", name); }

void CGenerator::jumpToLabel(const std::string& label) { print(m_output, "    goto {};\n", label); }

void CGenerator::placeLabel(const std::string& label) { print(m_output, "{}:\n", label); }

// The index variable is declared without an initialiser: C++ refuses a goto
// past an initialised declaration, and a branch may jump over the table's addu.
void CGenerator::declareTableAddend(const JumpTable& table, int reg) {
    std::string& text = buffers().value;
    text.clear();
    appendRegister(text, reg);
    // The jr's address makes the name unique when a function holds several tables, and
    // openJumpTable spells the same name. The copy is taken at the addu because the index register
    // may be reused before the jr.
    print(m_output, "gpr jr_addend_{0:08X}; jr_addend_{0:08X} = {1};\n", table.jrVram, text);
}

// Leaves the brace open: what is emitted next runs only when the branch is taken, until
// closeBranch. The output buffer is passed empty because a comparison has no destination to merge.
void CGenerator::openBranch(const BranchOpDesc& desc, const InstrFields& fields) {
    TextBuffers& b = buffers();
    b.output.clear();
    b.expression.clear();
    binaryExpression(b.expression, desc.comparison, desc.inputs, b.output, fields);
    print(m_output, "if ({}) {{\n", b.expression);
}

void CGenerator::closeBranch() { m_output << "}\n"; }

// A dispatch on the index divides the kept addend by the entry size; one on the
// target compares the jump register's low word, taken back to the address the
// code was linked at when its section is placed elsewhere at run time.
void CGenerator::openJumpTable(const TranslationContext& context, const JumpTable& table, int reg) {
    if (!table.dispatchOnTarget) {
        // With 4-byte entries a kept addend of 12 gives 12 >> 2 = case 3; with 8-byte entries the
        // same case comes from 24 >> 3. The variable must already have been declared by
        // declareTableAddend for this jr.
        print(m_output, "switch (jr_addend_{:08X} >> {}) {{\n", table.jrVram, table.entrySize == 8 ? 3 : 2);
        return;
    }
    std::string& text = buffers().value;
    text.clear();
    // kSavedJumpTarget is not a register number: it selects the variable that saveJumpTarget
    // declared for the same jr.
    if (reg == kSavedJumpTarget) {
        append(text, "jump_target_{:08X}", table.jrVram);
    } else {
        appendRegister(text, reg);
    }
    const SectionInfo* section =
        table.sectionIndex < context.sections.size() ? &context.sections[table.sectionIndex] : nullptr;
    if (section && section->relocatable) {
        uint16_t placed = table.sectionIndex;
        // The emitted index follows the remap when there is one, while the link address below
        // still comes from the context's own section.
        if (const auto remap = context.sectionRemap.find(placed); remap != context.sectionRemap.end()) {
            placed = remap->second;
        }
        // For a section linked at 0x80100000 and placed at 0x80200000, a register holding
        // 0x80200040 loses the difference 0x100000 and matches the label at 0x80100040.
        print(m_output, "switch (U32({}) - (section_addresses[{}] - 0x{:08X}u)) {{\n", text, placed, section->vram);
    } else {
        print(m_output, "switch (U32({})) {{\n", text);
    }
}

// `caseValue` must be in the terms of the switch openJumpTable wrote: an entry's index, or a
// label's linked address. It is printed in decimal, so 0x80100040 appears as 2148532288.
void CGenerator::jumpTableCase(size_t caseValue, const std::string& label) {
    print(m_output, "case {}: goto {}; break;\n", caseValue, label);
}

void CGenerator::jumpTableFallback(uint32_t jrVram, uint32_t tableVram) {
    print(m_output, "default: switch_error(__func__, 0x{:08X}, 0x{:08X});\n", jrVram, tableVram);
}

void CGenerator::closeJumpTable() { m_output << "}\n"; }

void CGenerator::returnFromFunction(const TranslationContext& context, size_t) {
    // The trace macro goes ahead of the return, since nothing after the return would run.
    if (context.traceMode) m_output << "TRACE_RETURN()\n    ";
    m_output << "return;\n";
}

// A prefix to the instruction's own statement: the text ends with a new line's indentation so that
// the statement can follow directly.
void CGenerator::checkFloatMode(int fpr) { print(m_output, "CHECK_FR(ctx, {});\n    ", fpr); }

void CGenerator::checkNan(int fpr, bool isDouble) {
    print(m_output, "NAN_CHECK(ctx->f{}.{}); ", fpr, isDouble ? "d" : "fl");
}

void CGenerator::readStatusRegister(int reg) {
    // Register 0 cannot be assigned, and its text would be a literal, so the whole read is left
    // out.
    if (reg == 0) return;
    print(m_output, "ctx->r{} = cop0_status_read(ctx);\n", reg);
}

// Register 0 is a valid source here, unlike in the read above: it writes the value 0.
void CGenerator::writeStatusRegister(int reg) {
    std::string& text = buffers().value;
    text.clear();
    appendRegister(text, reg);
    print(m_output, "cop0_status_write(ctx, {});", text);
}

void CGenerator::readFpuControl(int reg) {
    if (reg == 0) return;
    print(m_output, "ctx->r{} = get_cop1_cs();\n", reg);
}

void CGenerator::writeFpuControl(int reg) {
    std::string& text = buffers().value;
    text.clear();
    appendRegister(text, reg);
    print(m_output, "set_cop1_cs({});\n", text);
}

// div and divu divide through the header's routines, which give the console's
// results for a zero divisor instead of a host fault.
void CGenerator::multiplyDivide(InstrId id, int rs, int rt) {
    TextBuffers& b = buffers();
    b.input0.clear();
    b.input1.clear();
    appendRegister(b.input0, rs);
    appendRegister(b.input1, rt);
    const std::string& a = b.input0;
    const std::string& c = b.input1;
    switch (id) {
    case InstrId::Mult:
        // The 64-bit product is split into halves, each sign-extended from 32 bits. For -1 times 2
        // the product is -2, so lo is -2 and hi is -1.
        print(m_output, "result = S64(S32({})) * S64(S32({})); lo = S32(result >> 0); hi = S32(result >> 32);\n", a, c);
        return;
    case InstrId::Multu:
        // The operands are zero-extended, yet the halves are still stored sign-extended:
        // 0xFFFFFFFF times 2 is 0x1FFFFFFFE, which leaves lo = -2 and hi = 1.
        print(m_output, "result = U64(U32({})) * U64(U32({})); lo = S32(result >> 0); hi = S32(result >> 32);\n", a, c);
        return;
    case InstrId::Div:
        print(m_output, "DIV32(S32({}), S32({}), &lo, &hi);\n", a, c);
        return;
    case InstrId::Divu:
        print(m_output, "DIVU32(U32({}), U32({}), &lo, &hi);\n", a, c);
        return;
    case InstrId::Dmult:
        // A 128-bit product does not fit in `result`, so the 64-bit multiplies hand lo and hi to a
        // routine to fill.
        print(m_output, "DMULT(S64({}), S64({}), &lo, &hi);\n", a, c);
        return;
    case InstrId::Dmultu:
        print(m_output, "DMULTU(U64({}), U64({}), &lo, &hi);\n", a, c);
        return;
    case InstrId::Ddiv:
        print(m_output, "DDIV(S64({}), S64({}), &lo, &hi);\n", a, c);
        return;
    case InstrId::Ddivu:
        print(m_output, "DDIVU(U64({}), U64({}), &lo, &hi);\n", a, c);
        return;
    default:
        // Any other instruction id writes nothing and raises no error.
        return;
    }
}

void CGenerator::systemCall(uint32_t address) {
    print(m_output, "kalvo_syscall_handler(rdram, ctx, 0x{:08X});\n", address);
}

// The address is printed in decimal here, unlike in systemCall: 0x80001000 appears as 2147487744.
void CGenerator::breakTrap(uint32_t address) { print(m_output, "do_break({});\n", address); }

void CGenerator::pauseSelf() { m_output << "pause_self(rdram);\n"; }

void CGenerator::triggerModEvent(uint32_t eventIndex) {
    // `eventIndex` is relative; the generated code adds base_event_index when it runs, so the same
    // text works wherever the events are placed.
    print(m_output, "kalvo_trigger_event(rdram, ctx, base_event_index + {});\n", eventIndex);
}

// The text must stay on one line, since anything after a line break would be compiled as code.
void CGenerator::comment(const std::string& text) { print(m_output, "// {}\n", text); }

// Declared without an initialiser, as the table addend is: a goto may pass it.
void CGenerator::saveJumpTarget(uint32_t jrVram, int reg) {
    std::string& text = buffers().value;
    text.clear();
    appendRegister(text, reg);
    // Has to be emitted ahead of the delay slot: the console takes the jump's target before that
    // instruction runs, so a later change to the register must not affect it.
    print(m_output, "gpr jump_target_{0:08X}; jump_target_{0:08X} = {1};\n", jrVram, text);
}

void CGenerator::callBySavedTarget(uint32_t jrVram) {
    // Needs a saveJumpTarget with the same `jrVram` earlier in the function, or the name is
    // undeclared in the emitted C.
    print(m_output, "LOOKUP_FUNC(jump_target_{:08X})(rdram, ctx);\n", jrVram);
}

}  // namespace N64Kalvo

// The translation of functions and instructions, written once for every
// generator type: G is either the Generator interface (every generator behind
// it) or a concrete generator whose operations are then called directly. The
// .cpp files instantiate it per generator type.
#pragma once

#include <cstdio>
#include <ostream>
#include <set>
#include <string>

#include <fmt/format.h>

#include "N64Kalvo/generator.h"
#include "N64Kalvo/operations.h"
#include "N64Kalvo/translate.h"

namespace N64Kalvo::detail {

// The relocation that applies to one instruction, resolved for the generator.
struct InstructionRelocation {
    bool found = false;
    uint8_t type = 0;  // 0: the instruction's own immediate is used
    // Not always an index into the context's sections: translateJal also compares it with
    // kSectionEvent and kSectionImport.
    uint32_t section = 0;
    uint32_t targetOffset = 0;
    // What the index refers to depends on `section`: translateJal uses it for an event, an import
    // symbol or an ordinary reference symbol.
    int64_t referenceSymbol = -1;  // the symbol index a reference keeps, -1 when none
};

// Resolves the relocation at `cursor` of the function's section when it lies at
// `address`. False (reported) when a local relocation names a section the
// context does not have.
bool resolveRelocation(const TranslationContext& context, const FunctionInfo& function, size_t cursor,
                       uint32_t address, InstructionRelocation& out);

// Places and jumps both take their label from here, so they agree on the spelling; 0x80001234
// gives L_80001234.
inline std::string labelName(uint32_t address) { return fmt::format("L_{:08X}", address); }

// What one function's instructions share while they are translated.
template <class G>
struct FunctionScope {
    // The references and spans point at objects that translateFunctionWith received or holds as
    // locals, so a scope must not outlive that call.
    G& generator;
    const TranslationContext& context;
    const FunctionInfo& function;
    size_t functionIndex;
    std::span<const JumpTable> jumpTables;
    // Addresses of table loads that are translated as additions.
    const std::unordered_set<uint32_t>& jumpTableLoads;
    // Addresses of additions that produce no code when the section uses a GOT.
    const std::unordered_set<uint32_t>& gpAdds;
    // The whole function is decoded beforehand, because an instruction looks ahead to its delay
    // slot and isDivisionCheck looks back.
    std::span<const Instruction> instructions;
    std::ostream& output;
    bool tagReferences;
    // One list per section; translateJal appends the targets that it calls by a generated name.
    StaticFunctionLists staticFunctions;

    // Null when the function's section index is outside the context, so callers test the result.
    const SectionInfo* section() const {
        return function.sectionIndex < context.sections.size() ? &context.sections[function.sectionIndex] : nullptr;
    }
};

// One instruction, with its delay slot and transfer of control.
template <class G>
class InstructionTranslation {
public:
    // The two trailing references are results for the driver, which reads them after translate().
    // `emitLinkBranch` says that the previous instruction was a call that jumps to after_N, so
    // this one must place that label behind itself.
    InstructionTranslation(const FunctionScope<G>& scope, size_t index, bool indent, bool emitLinkBranch,
                           int linkBranchNumber, size_t relocCursor, bool& needsLinkBranch, bool& branchLikely)
        : m_scope(scope),
          m_gen(scope.generator),
          m_out(scope.output),
          m_index(index),
          m_instruction(scope.instructions[index]),
          m_address(m_instruction.vram()),
          m_indent(indent),
          m_emitLinkBranch(emitLinkBranch),
          m_linkBranchNumber(linkBranchNumber),
          m_relocCursor(relocCursor),
          m_needsLinkBranch(needsLinkBranch),
          m_branchLikely(branchLikely) {}

    bool translate();

private:
    const std::string& name() const { return m_scope.function.name; }
    // Relies on m_end, which translate() sets; before that it is 0 and no target counts as inside.
    bool inFunction(uint32_t target) const { return target >= m_scope.function.vram && target < m_end; }

    // A false result is an error that has already been reported. True with `handled` false passes
    // the instruction on to the operation tables.
    bool translateDirect(InstrId id, bool& handled);
    void reportUnhandled(InstrId id) const;
    bool isDivisionCheck() const;
    // Leaves `handled` unchanged when no table has the id, and clears `ok` only when a branch
    // fails.
    void translateFromTables(InstrId id, bool& handled, bool& ok);

    // Transfers of control.
    bool translateJump();
    // With `tailCall` set the caller emits a return after the call, so no jump past the delay slot
    // is requested.
    bool translateJal(uint32_t target, bool tailCall, bool indent);
    bool translateBranch(uint32_t target);
    bool translateJumpRegister();
    bool translateJumpAndLinkRegister();
    bool translateDelaySlot(bool indent);
    bool translateIndirectCall(int reg);
    void emitAfterCallJump();
    // Whether the delay slot writes general register `reg`.
    bool slotWrites(int reg) const;
    // Keeps `reg` for the jump when its delay slot writes it: the register to
    // jump through afterwards (kSavedJumpTarget when kept, else `reg`).
    int keepJumpRegister(int reg);
    void callThrough(int reg);

    const FunctionScope<G>& m_scope;
    G& m_gen;
    std::ostream& m_out;
    size_t m_index;
    const Instruction& m_instruction;
    // Initialised from m_instruction, so it has to stay declared after it.
    uint32_t m_address;
    bool m_indent;
    bool m_emitLinkBranch;
    int m_linkBranchNumber;
    size_t m_relocCursor;
    bool& m_needsLinkBranch;
    bool& m_branchLikely;

    // Kept in 64 bits so that the end of a function reaching the top of the 32-bit address space
    // does not wrap to 0.
    uint64_t m_end = 0;  // the function's end address
    InstructionRelocation m_reloc;
    InstrFields m_fields;
};

// Writes the hook text, the disassembly as a comment and then the operation, either through
// translateDirect or from the tables. Both flags are cleared first because the driver's variables
// still hold the previous instruction's answer. False means that the whole function is given up.
template <class G>
bool InstructionTranslation<G>::translate() {
    m_needsLinkBranch = false;
    m_branchLikely = false;
    const FunctionInfo& function = m_scope.function;

    // Hooks are keyed by instruction index; the driver uses -1 for the function's start. A hook on
    // a delay slot appears with both copies of the slot, inside the transfer and at the slot's own
    // place.
    if (const auto hook = function.hookTexts.find(static_cast<int32_t>(m_index)); hook != function.hookTexts.end()) {
        m_out << "    " << hook->second << "\n";
        if (m_indent) m_out << "    ";
    }
    m_out << "    ";
    m_gen.comment(fmt::format("0x{:08X}: {}", m_address, m_instruction.disassemble()));

    // The lw (ld for 64-bit tables) of a jump-table entry leaves the entry's
    // address in its register; the dispatch itself works on the index kept at
    // the table's addu.
    InstrId id = m_instruction.id();
    // The swap works because a load and an immediate addition use the same rt, rs and immediate
    // fields: lw t9,16(at) comes out as t9 = at + 16.
    if (m_scope.jumpTableLoads.contains(m_address)) id = id == InstrId::Ld ? InstrId::Daddiu : InstrId::Addiu;
    const SectionInfo* section = m_scope.section();
    if (section && section->usesGot && m_scope.gpAdds.contains(m_address)) id = InstrId::Nop;

    // Has to come before the fields are filled in, since they carry the relocation to the
    // generator.
    if (!resolveRelocation(m_scope.context, function, m_relocCursor, m_address, m_reloc)) return false;
    m_end = function.vram + 4 * static_cast<uint64_t>(function.words.size());
    if (m_indent) m_out << "    ";

    m_fields = fieldsOf(m_instruction);
    // Without tagging the generator still gets the type, section and offset, but is not told that
    // they belong to a reference.
    m_fields.relocIsReference = m_scope.tagReferences && m_reloc.referenceSymbol >= 0;
    m_fields.relocType = m_reloc.type;
    m_fields.relocSection = m_reloc.section;
    m_fields.relocTargetOffset = m_reloc.targetOffset;

    // Two stages share `handled`: an addition may emit its table index in the first and still
    // needs the second for its own result.
    bool handled = false;
    if (!translateDirect(id, handled)) return false;
    bool ok = true;
    translateFromTables(id, handled, ok);
    if (!ok) return false;
    // An unknown instruction fails the function instead of being skipped, which would silently
    // change what the code does.
    if (!handled) {
        reportUnhandled(id);
        return false;
    }
    // A call emits its delay slot before calling, and the driver then emits the slot again at its
    // own address. For a jal at index 4 the output is slot 5, the call, a jump to after_0, slot 5
    // again and after_0. The label behind the second copy keeps the slot from running twice, while
    // branches to the slot's address still find it.
    if (m_emitLinkBranch) {
        m_out << "    ";
        m_gen.placeLabel(fmt::format("after_{}", m_linkBranchNumber));
    }
    return true;
}

template <class G>
bool InstructionTranslation<G>::translateDirect(InstrId id, bool& handled) {
    handled = true;
    switch (id) {
    // B is a branch that is always taken, so it needs no condition opened around it and shares the
    // jump path.
    case InstrId::J:
    case InstrId::B:
        return translateJump();
    case InstrId::Jal:
        return translateJal(m_instruction.branchTarget(), false, false);
    case InstrId::Jr:
        return translateJumpRegister();
    case InstrId::Jalr:
        return translateJumpAndLinkRegister();
    case InstrId::Add:
    case InstrId::Addu:
    case InstrId::Daddu:
        handled = false;  // the binary table translates the addition itself
        // Every table whose index this addu adds keeps it (two jr may share one addu).
        for (const JumpTable& table : m_scope.jumpTables) {
            // A table that dispatches on the loaded target has no use for the index.
            if (table.addendVram != m_address || table.dispatchOnTarget) continue;
            m_out << "    ";
            // Emitted before the addition itself, so the index is kept even when the addition
            // overwrites the register that holds it.
            m_gen.declareTableAddend(table, static_cast<int>(table.addendReg));
        }
        return true;
    case InstrId::Mult:
    case InstrId::Multu:
    case InstrId::Dmult:
    case InstrId::Dmultu:
    case InstrId::Div:
    case InstrId::Divu:
    case InstrId::Ddiv:
    case InstrId::Ddivu:
        m_out << "    ";
        m_gen.multiplyDivide(id, m_fields.rs, m_fields.rt);
        return true;
    case InstrId::Syscall:
        m_out << "    ";
        m_gen.systemCall(m_address);
        // The translated function returns right after the system call, so the code behind it is
        // not reached by falling through.
        m_out << "    ";
        m_gen.returnFromFunction(m_scope.context, m_scope.functionIndex);
        return true;
    case InstrId::Break:
        m_out << "    ";
        m_gen.breakTrap(m_address);
        return true;
    // Also reached by the GOT additions that translate() turned into Nop.
    case InstrId::Nop:
        m_out << "\n";
        return true;
    case InstrId::Mfc0:
    case InstrId::Mtc0: {
        // Only the status register (12) has a meaning for translated code.
        const bool read = id == InstrId::Mfc0;
        if (m_fields.rd != 12) {
            fmt::print(stderr, "Unhandled cop0 register in {}: {}\n", read ? "mfc0" : "mtc0", m_fields.rd);
            return false;
        }
        m_out << "    ";
        if (read) {
            m_gen.readStatusRegister(m_fields.rt);
        } else {
            m_gen.writeStatusRegister(m_fields.rt);
        }
        return true;
    }
    case InstrId::Cfc1:
    case InstrId::Ctc1: {
        const bool read = id == InstrId::Cfc1;
        // Only control register 31 is supported; another number fails the function.
        if (m_fields.fpuControlReg != 31) {
            fmt::print(stderr, "Invalid FP control register for {}: {}\n", read ? "cfc1" : "ctc1",
                       m_fields.fpuControlReg);
            return false;
        }
        m_out << "    ";
        if (read) {
            m_gen.readFpuControl(m_fields.rt);
        } else {
            m_gen.writeFpuControl(m_fields.rt);
        }
        return true;
    }
    default:
        handled = false;
        return true;
    }
}

// The instruction, where it is and in which function; a trap that checks a
// division's divisor says how mods avoid it.
template <class G>
void InstructionTranslation<G>::reportUnhandled(InstrId id) const {
    // The line is left open so that the hint below can follow on it.
    fmt::print(stderr, "Unhandled instruction: {} at 0x{:08X} in {} ({})", mnemonicOf(id), m_address, name(),
               m_instruction.disassemble());
    if (isDivisionCheck()) {
        fmt::print(stderr, ": a check for division by zero, which mods leave out by building with "
                           "-mno-check-zero-division");
    }
    fmt::print(stderr, "\n");
}

// teq divisor, zero with the compiler's divide-by-zero code 7, or right after a
// division by that register.
template <class G>
bool InstructionTranslation<G>::isDivisionCheck() const {
    // The trap must compare with register zero. In 0x00A001F4 the rt field is 0 and the code field
    // is 7, so the code alone settles it; with another code, the preceding instructions decide.
    if (m_instruction.id() != InstrId::Teq || m_instruction.rt() != 0) return false;
    if (((m_instruction.word() >> 6) & 0x3FF) == 7) return true;
    // Looks at no more than the two preceding instructions, and the second bound stops at the
    // function's start: at index 1 only index 0 is examined. The divisor is the division's rt,
    // which has to be the register the trap tests in rs.
    for (size_t back = 1; back <= 2 && back <= m_index; ++back) {
        const Instruction& before = m_scope.instructions[m_index - back];
        switch (before.id()) {
        case InstrId::Div:
        case InstrId::Divu:
        case InstrId::Ddiv:
        case InstrId::Ddivu:
            if (before.rt() == m_instruction.rs()) return true;
            break;
        default:
            break;
        }
    }
    return false;
}

// The tables are asked in turn and the first one that has the id translates it. The checks are
// emitted ahead of the operation, so they see the registers before it changes them.
template <class G>
void InstructionTranslation<G>::translateFromTables(InstrId id, bool& handled, bool& ok) {
    if (const BinaryOpDesc* op = findBinaryOp(id)) {
        m_out << "    ";
        if (op->checkFloatMode) {
            // The output is checked as well as the inputs, because the check concerns the
            // register's number, not its value.
            for (OperandKind kind : {op->output, op->inputs.kinds[0], op->inputs.kinds[1]}) {
                if (isFloatRegisterKind(kind)) m_gen.checkFloatMode(operandRegister(kind, m_fields));
            }
        }
        if (op->checkNan) {
            for (OperandKind kind : op->inputs.kinds) {
                // Depends on the order of OperandKind: the single and double register kinds must
                // be contiguous, with the singles first. The second argument then tells a double
                // from a single.
                if (kind >= OperandKind::SingleFd && kind <= OperandKind::DoubleFt) {
                    m_gen.checkNan(operandRegister(kind, m_fields), kind >= OperandKind::DoubleFd);
                }
            }
            // The checks share one line; this ends it and indents the operation that follows.
            m_out << "\n" << "    ";
        }
        m_gen.binaryOperation(*op, m_fields);
        handled = true;
    } else if (const UnaryOpDesc* op = findUnaryOp(id)) {
        m_out << "    ";
        if (op->checkFloatMode) {
            for (OperandKind kind : {op->output, op->input}) {
                if (isFloatRegisterKind(kind)) m_gen.checkFloatMode(operandRegister(kind, m_fields));
            }
        }
        if (op->checkNan) {
            // The same range test as for the binary operations, with the same dependence on the
            // order of OperandKind.
            if (op->input >= OperandKind::SingleFd && op->input <= OperandKind::DoubleFt) {
                m_gen.checkNan(operandRegister(op->input, m_fields), op->input >= OperandKind::DoubleFd);
            }
            m_out << "\n" << "    ";
        }
        m_gen.unaryOperation(*op, m_fields);
        handled = true;
    } else if (const BranchOpDesc* op = findBranchOp(id)) {
        m_out << "    ";
        // The delay slot and the jump are emitted inside the opened condition, so they run only
        // when the branch is taken. Otherwise control passes closeBranch and reaches the slot's
        // ordinary copy, which the driver emits next.
        m_gen.openBranch(*op, m_fields);
        m_out << "    ";
        const uint32_t target = m_instruction.branchTarget();
        // A branch that links is a conditional call, so it goes through translateJal, which also
        // requests the after_N label.
        if (!(op->andLink ? translateJal(target, false, false) : translateBranch(target))) {
            ok = false;
            return;
        }
        m_out << "    ";
        m_gen.closeBranch();
        // Tells the driver to jump over the next instruction on the path where the branch is not
        // taken.
        m_branchLikely = op->branchLikely;
        handled = true;
    } else if (const StoreOpDesc* op = findStoreOp(id)) {
        m_out << "    ";
        // Among the stores only this one has its floating-point register checked against the mode.
        if (op->kind == StoreKind::SDC1) m_gen.checkFloatMode(m_fields.ft);
        m_gen.storeOperation(*op, m_fields);
        handled = true;
    }
}

// ---- transfers of control ----------------------------------------------------------------------

template <class G>
bool InstructionTranslation<G>::translateDelaySlot(bool indent) {
    // A transfer at the very end of the function has no slot to emit, which counts as success.
    if (m_index + 1 >= m_scope.instructions.size()) return true;
    size_t cursor = m_relocCursor;
    if (const SectionInfo* section = m_scope.section()) {
        const std::vector<RelocInfo>& relocations = section->relocations;
        // The cursor may still stand on the transfer's own relocation, such as that of a jal. One
        // step forward is enough to reach the slot's entry; without it the slot would be resolved
        // against the wrong relocation.
        if (cursor + 1 < relocations.size() && relocations[cursor].address < m_address + 4) ++cursor;
    }
    // The slot's own out flags: nothing reads them.
    bool slotNeedsLinkBranch = false;
    bool slotBranchLikely = false;
    // This copy never places an after_N label. That belongs to the driver's copy, and a second one
    // would define the label twice.
    InstructionTranslation slot(m_scope, m_index + 1, indent, false, m_linkBranchNumber, cursor, slotNeedsLinkBranch,
                                slotBranchLikely);
    return slot.translate();
}

template <class G>
void InstructionTranslation<G>::emitAfterCallJump() {
    // translate() clears the flag, and only jalr and the calls that are not tail calls set it, so
    // jumps and returns emit nothing here.
    if (!m_needsLinkBranch) return;
    m_out << "    ";
    m_gen.jumpToLabel(fmt::format("after_{}", m_linkBranchNumber));
}

template <class G>
bool InstructionTranslation<G>::slotWrites(int reg) const {
    // Register 0 ignores writes, so its value cannot change in the slot.
    if (reg == 0 || m_index + 1 >= m_scope.instructions.size()) return false;
    const Instruction& slot = m_scope.instructions[m_index + 1];
    return (slot.writesRd() && static_cast<int>(slot.rd()) == reg) ||
           (slot.writesRt() && static_cast<int>(slot.rt()) == reg);
}

template <class G>
int InstructionTranslation<G>::keepJumpRegister(int reg) {
    // The processor reads the jump register before the delay slot runs, but the generated code
    // runs the slot first. For jr t9 with a slot that loads t9, the old value has to be saved, so
    // this must be called before translateDelaySlot.
    if (!slotWrites(reg)) return reg;
    m_out << "    ";
    m_gen.saveJumpTarget(m_address, reg);
    return kSavedJumpTarget;
}

template <class G>
void InstructionTranslation<G>::callThrough(int reg) {
    // The saved value is identified by the jump's address, the same one that keepJumpRegister
    // passed when saving it.
    if (reg == kSavedJumpTarget) {
        m_gen.callBySavedTarget(m_address);
    } else {
        m_gen.callByRegister(reg);
    }
}

template <class G>
bool InstructionTranslation<G>::translateJump() {
    const uint32_t target = m_instruction.branchTarget();
    if (target == m_address) {
        // A jump to itself is the idle loop: the runtime's pause stands in for it.
        m_out << "    ";
        m_gen.pauseSelf();
        return true;
    }
    // Tested before the search for functions, so a jump to the function's own start becomes a loop
    // and not a recursive call.
    if (inFunction(target)) {
        if (!translateDelaySlot(false)) return false;
        m_out << "    ";
        m_gen.jumpToLabel(labelName(target));
        emitAfterCallJump();
        return true;
    }
    if (m_scope.context.functionsByVram.contains(target)) {
        fmt::print(stdout, "[Info] Tail call in {} to 0x{:08X}\n", name(), target);
        // A jump into another function becomes a call followed by a return, so control goes back
        // to this function's caller.
        if (!translateJal(target, true, false)) return false;
        m_out << "    ";
        m_gen.returnFromFunction(m_scope.context, m_scope.functionIndex);
        return true;
    }
    fmt::print(stderr, "Unhandled branch in {} at 0x{:08X} to 0x{:08X}\n", name(), m_address, target);
    return false;
}

template <class G>
bool InstructionTranslation<G>::translateBranch(uint32_t target) {
    if (!inFunction(target)) {
        if (m_scope.context.functionsByVram.contains(target)) {
            fmt::print(stdout, "Tail call in {} to 0x{:08X}\n", name(), target);
            // The slot and the call are emitted inside the condition opened by
            // translateFromTables, as is the return after them.
            if (!translateJal(target, true, true)) return false;
            m_out << "    ";
            m_gen.returnFromFunction(m_scope.context, m_scope.functionIndex);
            return true;
        }
        // The target's label would be placed at the function's start (or
        // nowhere), silently running the wrong code: refuse the function.
        fmt::print(stderr, "Function {} is branching outside of the function (to 0x{:08X})\n", name(), target);
        return false;
    }
    if (!translateDelaySlot(true)) return false;
    m_out << "    " << "    ";
    m_gen.jumpToLabel(labelName(target));
    return true;
}

template <class G>
bool InstructionTranslation<G>::translateJal(uint32_t target, bool tailCall, bool indent) {
    const TranslationContext& context = m_scope.context;
    // Events are handled before any call target is looked up: the symbol index goes straight to
    // the generator and the encoded target is not used.
    if (m_reloc.found && m_reloc.section == kSectionEvent) {
        m_needsLinkBranch = !tailCall;
        if (indent) m_out << "    ";
        if (!translateDelaySlot(false)) return false;
        m_out << "    ";
        m_gen.triggerModEvent(static_cast<uint32_t>(m_reloc.referenceSymbol));
        emitAfterCallJump();
        return true;
    }

    // The target is settled before the delay slot is written, but the call is emitted after it.
    // These variables carry the decision across.
    enum class Call { Reference, Local, Named, Lookup } call = Call::Lookup;
    size_t localIndex = 0;
    std::string namedFunction;
    if (m_reloc.referenceSymbol >= 0) {
        if (m_reloc.type != kRelocMips26) {
            fmt::print(stderr, "Unsupported reloc type {} on jal instruction in {}\n", m_reloc.type, name());
            return false;
        }
        if (!context.allowJalAddends) {
            const size_t symbolIndex = static_cast<size_t>(m_reloc.referenceSymbol);
            const ReferenceSymbol* symbol = nullptr;
            if (m_reloc.section == kSectionImport) {
                if (symbolIndex < context.importSymbols.size()) symbol = &context.importSymbols[symbolIndex];
            } else if (symbolIndex < context.referenceSymbols.size()) {
                symbol = &context.referenceSymbols[symbolIndex];
            }
            if (!symbol) {
                fmt::print(stderr, "The jal at 0x{:08X} in {} names reference symbol {}, which the context lacks\n",
                           m_address, name(), symbolIndex);
                return false;
            }
            // A difference means that the call aims at a place inside or beyond the symbol. With
            // the symbol at 0x100 and a target offset of 0x108 the function is refused, unless the
            // context allows addends.
            if (m_reloc.targetOffset != symbol->sectionOffset) {
                fmt::print(stderr, "Function {} uses a MIPS_R_26 addend, which is not supported yet\n", name());
                return false;
            }
        }
        call = Call::Reference;
    } else {
        const uint16_t ownSection = m_scope.function.sectionIndex;
        // A relocation can direct the search to another section; without one, or with a section
        // value of 0xFFDC or more, the function's own section is searched.
        const uint16_t searched =
            m_reloc.found && m_reloc.section < 0xFFDC ? static_cast<uint16_t>(m_reloc.section) : ownSection;
        const JalTarget resolved = resolveJalTarget(context, searched, target);
        switch (resolved.kind) {
        case JalTargetKind::Found:
            call = Call::Local;
            localIndex = resolved.functionIndex;
            break;
        case JalTargetKind::StaticFunction:
            call = Call::Named;
            // Section 3 and target 0x80001234 give static_3_80001234. The target is recorded for
            // the caller at each such call, so a list can hold it more than once.
            namedFunction = fmt::format("static_{}_{:08X}", ownSection, target);
            if (ownSection < m_scope.staticFunctions.size()) m_scope.staticFunctions[ownSection].push_back(target);
            break;
        case JalTargetKind::RuntimeLookup:
            call = Call::Lookup;
            // No message when lookups were requested for all calls, since the result is then
            // expected.
            if (!context.useLookupForAllCalls) {
                fmt::print(stderr, "[Info] Ambiguous jal target 0x{:08X} in function {}, falling back to function lookup\n",
                           target, name());
            }
            break;
        case JalTargetKind::NotFound:
            fmt::print(stderr, "No function found for jal target: 0x{:08X}\n", target);
            return false;
        }
    }

    m_needsLinkBranch = !tailCall;
    if (indent) m_out << "    ";
    // Emitted ahead of the call because the processor runs the slot before the target's first
    // instruction.
    if (!translateDelaySlot(false)) return false;
    m_out << "    ";
    switch (call) {
    case Call::Reference:
        m_gen.callReferenceSymbol(context, static_cast<uint16_t>(m_reloc.section),
                                  static_cast<size_t>(m_reloc.referenceSymbol), m_reloc.targetOffset);
        break;
    case Call::Local:
        m_gen.callLocalFunction(context, localIndex);
        break;
    case Call::Named:
        m_gen.callNamedFunction(namedFunction);
        break;
    case Call::Lookup:
        m_gen.callByConstantAddress(target);
        break;
    }
    emitAfterCallJump();
    return true;
}

// Tries three meanings in turn: a return through ra, the dispatch of a known jump table, and
// otherwise a call through the register followed by a return.
template <class G>
bool InstructionTranslation<G>::translateJumpRegister() {
    const int rs = m_fields.rs;
    if (rs == 31) {
        if (!translateDelaySlot(false)) return false;
        m_out << "    ";
        m_gen.returnFromFunction(m_scope.context, m_scope.functionIndex);
        emitAfterCallJump();
        return true;
    }
    for (const JumpTable& table : m_scope.jumpTables) {
        // A table belongs to exactly one jr, recognised by its address.
        if (table.jrVram != m_address) continue;
        const int reg = keepJumpRegister(rs);
        if (!translateDelaySlot(false)) return false;
        m_out << "    ";
        m_gen.openJumpTable(m_scope.context, table, reg);
        for (size_t k = 0; k < table.entries.size(); ++k) {
            m_out << "    " << "    ";
            // The case value is the entry's position, or the target address for a table that
            // dispatches on it. With a second entry of 0x80001020 the case is 1 in the first form
            // and 0x80001020 in the other; both jump to L_80001020.
            m_gen.jumpTableCase(table.dispatchOnTarget ? table.entries[k] : k, labelName(table.entries[k]));
        }
        // Without a fall-through, a value that matches no entry ends in the fallback; with one, it
        // continues behind the closed table.
        if (!table.missFallsThrough) {
            m_out << "    " << "    ";
            m_gen.jumpTableFallback(m_address, table.vram);
        }
        m_out << "    ";
        m_gen.closeJumpTable();
        if (!table.missFallsThrough) return true;
        // No label of the function: the jump leaves it.
        fmt::print(stdout, "[Info] Indirect tail call in {}\n", name());
        m_out << "    ";
        // Calls directly instead of using translateIndirectCall, because the delay slot has
        // already been emitted above and would otherwise run twice.
        callThrough(reg);
        m_out << "    ";
        m_gen.returnFromFunction(m_scope.context, m_scope.functionIndex);
        return true;
    }
    fmt::print(stdout, "[Info] Indirect tail call in {}\n", name());
    if (!translateIndirectCall(rs)) return false;
    m_out << "    ";
    m_gen.returnFromFunction(m_scope.context, m_scope.functionIndex);
    return true;
}

template <class G>
bool InstructionTranslation<G>::translateJumpAndLinkRegister() {
    // Linking through a register other than ra is refused, since the translated call does not
    // store a return address there.
    if (m_fields.rd != 31) {
        fmt::print(stderr, "Invalid return address reg for jalr: f{}\n", m_fields.rd);
        return false;
    }
    // Control comes back behind a jalr, so the driver's copy of the delay slot has to be jumped
    // over.
    m_needsLinkBranch = true;
    const int reg = keepJumpRegister(m_fields.rs);
    if (!translateDelaySlot(false)) return false;
    m_out << "    ";
    callThrough(reg);
    emitAfterCallJump();
    return true;
}

// Used for jr only, where no link branch is requested, so the last step emits nothing and the
// caller adds the return.
template <class G>
bool InstructionTranslation<G>::translateIndirectCall(int reg) {
    const int target = keepJumpRegister(reg);
    if (!translateDelaySlot(false)) return false;
    m_out << "    ";
    callThrough(target);
    emitAfterCallJump();
    return true;
}

// ---- the driver ------------------------------------------------------------------------------------

template <class G>
bool translateFunctionWith(G& generator, const TranslationContext& context, size_t functionIndex,
                           std::ostream& output, StaticFunctionLists staticFunctions, bool tagReferences) {
    // Works in passes: decode the words and collect branch targets, find the jump tables, then
    // emit the instructions in address order. Labels must be complete before emission starts,
    // because a backward branch can aim at code that comes before it.
    if (functionIndex >= context.functions.size()) {
        fmt::print(stderr, "No function {} in the translation context\n", functionIndex);
        return false;
    }
    const FunctionInfo& function = context.functions[functionIndex];
    generator.beginFunction(function.name, functionIndex);
    if (context.traceMode) output << "    TRACE_ENTRY()\n";
    // A stubbed function gets an empty body; its words are not even decoded.
    if (function.stubbed) {
        generator.endFunction();
        return true;
    }

    // Sorted and without duplicates, so the emitting loop can walk it once alongside the
    // addresses.
    std::set<uint32_t> labels;
    std::vector<Instruction> instructions;
    instructions.reserve(function.words.size());
    // Key -1 is the hook for the function's start, written ahead of the first label, so that a
    // loop back to the first instruction does not repeat it.
    if (const auto hook = function.hookTexts.find(-1); hook != function.hookTexts.end()) {
        output << "    " << hook->second << "\n";
    }
    for (size_t i = 0; i < function.words.size(); ++i) {
        const Instruction& instruction =
            instructions.emplace_back(decodeImageWord(function.words[i], function.vram + 4 * static_cast<uint32_t>(i)));
        // Targets outside the function are labels too; jal targets never are.
        if (instruction.isBranch() || instruction.id() == InstrId::J) labels.insert(instruction.branchTarget());
    }

    std::vector<JumpTable> jumpTables;
    if (!analyzeFunction(context, function, instructions, jumpTables)) {
        fmt::print(stderr, "Failed to analyze {}\n", function.name);
        output.clear();
        return false;
    }
    std::unordered_set<uint32_t> jumpTableLoads;
    std::unordered_set<uint32_t> gpAdds;
    for (const JumpTable& table : jumpTables) {
        // A table that dispatches on the target needs the loaded value, so its load stays a real
        // load.
        if (!table.dispatchOnTarget) jumpTableLoads.insert(table.loadVram);
        // The entries are reached only through the table, so no branch has contributed their
        // labels.
        labels.insert(table.entries.begin(), table.entries.end());
    }
    for (const JumpTable& table : jumpTables) gpAdds.insert(table.gpAddVram);

    // Filled by position, so the order has to follow the members of FunctionScope.
    const FunctionScope<G> scope{generator, context,   function, functionIndex, jumpTables, jumpTableLoads,
                                 gpAdds,    instructions, output, tagReferences, staticFunctions};
    const std::vector<RelocInfo>& relocations = context.sections[function.sectionIndex].relocations;

    // Moves forward only, which requires the section's relocations to be sorted by address.
    size_t relocCursor = 0;
    bool inLikelySlot = false;
    int likelyBranches = 0;
    // Number of the next after_N label. A call uses the current number, the following instruction
    // places the label, and only then does the count go up.
    int linkBranches = 0;
    bool needsLinkBranch = false;
    bool branchLikely = false;
    auto nextLabel = labels.begin();
    for (size_t i = 0; i < instructions.size(); ++i) {
        const uint32_t address = function.vram + 4 * static_cast<uint32_t>(i);
        // Saved before translate() clears the variable through its reference.
        const bool hadLinkBranch = needsLinkBranch;
        branchLikely = false;
        // The fall-through path skips the delay slot of a branch-likely.
        if (inLikelySlot) generator.jumpToLabel(fmt::format("skip_{}", likelyBranches));
        // Placed after the jump to skip_N and before the instruction, so that a branch aimed at a
        // likely branch's slot still runs it.
        if (nextLabel != labels.end() && *nextLabel <= address) {
            generator.placeLabel(labelName(*nextLabel));
            ++nextLabel;
        }
        while (relocCursor + 1 < relocations.size() && relocations[relocCursor].address < address) ++relocCursor;

        InstructionTranslation<G> translation(scope, i, false, hadLinkBranch, linkBranches, relocCursor,
                                              needsLinkBranch, branchLikely);
        if (!translation.translate()) {
            fmt::print(stderr, "Could not translate {}: no code is produced for it\n", function.name);
            output.clear();
            return false;
        }
        // Placed behind the slot, where the fall-through path continues; the number goes up
        // afterwards so that the jump and its label agree.
        if (inLikelySlot) {
            output << "    ";
            generator.placeLabel(fmt::format("skip_{}", likelyBranches));
            ++likelyBranches;
        }
        if (hadLinkBranch) ++linkBranches;
        // Carried to the next round, because the instruction after a branch-likely is the slot to
        // jump over.
        inLikelySlot = branchLikely;
    }
    generator.endFunction();
    return true;
}

}  // namespace N64Kalvo::detail

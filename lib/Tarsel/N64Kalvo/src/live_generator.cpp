// The live generator's frames, calls, labels, branches and jump tables, the
// code block it finalizes into, and thunks.
#include "N64Kalvo/live_generator.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <ostream>

#include "N64Kalvo/analysis.h"
#include "N64Kalvo/context.h"
#include "live_state.h"

namespace N64Kalvo {

using namespace live;
using asmjit::imm;

namespace live {

// The runtime is created on first use and shared by every block and thunk. Code added to it has to
// be released through it as well, which releaseCode and NativeThunk::release do.
asmjit::JitRuntime& jitRuntime() {
    static asmjit::JitRuntime runtime;
    return runtime;
}

}  // namespace live

namespace {

// These two values fill call slots until setReferenceSiteTarget or bindImport stores an address.
// Generated code calls straight through the slot without testing for them, so each slot must be
// bound before its call can run.
constexpr uint64_t kUnboundReference = static_cast<uint64_t>(-2);
constexpr uint64_t kUnboundImport = static_cast<uint64_t>(-1);

// Address 0x80001234 gives "L_80001234". Jump tables find their targets by this name, so the
// labels placed for a function must be spelled the same way, or endFunction fails the generator.
std::string labelNameOf(uint32_t address) { return fmt::format("L_{:08X}", address); }

}  // namespace

// Every function gets its entry label up front, so a call can be emitted to a function whose code
// comes later. The begun flags record which of these labels have been bound.
LiveGenerator::State::State(size_t functionCount, const LiveSetup& liveSetup) : setup(liveSetup) {
    code.init(jitRuntime().environment());
    code.setErrorHandler(&errors);
    assembler = std::make_unique<x86::Assembler>(&code);
    entryLabels.reserve(functionCount);
    for (size_t i = 0; i < functionCount; ++i) entryLabels.push_back(assembler->newLabel());
    begun.assign(functionCount, false);
}

// The target goes through r11 as a full 64-bit address, because a host function may lie beyond the
// reach of a relative call. r11 carries no argument, so callers set up rdi, rsi and rdx first.
// Cached registers are not preserved here: callers use syncOut before and syncIn after.
void LiveGenerator::State::hostCall(const void* function) {
    a().mov(x86::r11, imm(reinterpret_cast<uint64_t>(function)));
    a().call(x86::r11);
}

void LiveGenerator::State::rdramArgument(const x86::Gp& dst) { a().mov(dst, S0); }

// Emits the shift, or shift and add, that was put off for this register. With a base, the result
// is base + (reg << shift): shift 2 scales the register by 4 in a single lea. Only the low words
// of the inputs matter, because the destination is 32 bits wide.
void LiveGenerator::State::realize(int reg) {
    if (!isDeferred(reg)) return;
    const Deferred d = deferred[reg];
    deferred[reg] = Deferred{};
    const x86::Gp& r = host(reg);
    if (d.base >= 0) {
        a().lea(r.r32(), x86::ptr(host(d.base), r, d.shift));
    } else {
        a().shl(r.r32(), imm(d.shift));
    }
    // A 32-bit write clears the upper half of the host register, so the sign extension a MIPS word
    // result needs is still owed. materialize pays it when the full value is wanted.
    held[reg] = Held::Low32;
}

// Must run before the register's host copy changes. A deferred sum that uses it as base still
// needs the old value, so that sum is computed now; a deferral of the register itself is dropped,
// as its value is about to be replaced.
void LiveGenerator::State::prepareWrite(int reg) {
    if (reg <= 0 || reg > 31) return;
    for (int other : cachedRegisters) {
        if (deferred[other].active && deferred[other].base == reg) realize(other);
    }
    deferred[reg] = Deferred{};
}

// Leaves the full 64-bit value in the host register: a low word of 0x80000000 becomes
// 0xFFFFFFFF80000000. realize has to come first, since it can turn an exact register into a low
// word. Registers outside the cache need nothing, because their slots are kept sign-extended.
void LiveGenerator::State::materialize(int reg) {
    realize(reg);
    if (!isCached(reg) || held[reg] == Held::Exact) return;
    const x86::Gp& r = host(reg);
    a().movsxd(r, r.r32());
    held[reg] = Held::Exact;
}

void LiveGenerator::State::materializeAll() {
    // Sums first: their bases are never deferred, but may be low words.
    for (int reg : cachedRegisters) realize(reg);
    for (int reg : cachedRegisters) materialize(reg);
}

void LiveGenerator::State::gprLoad(const x86::Gp& dst, int reg) {
    if (reg == 0) {
        a().xor_(dst.r32(), dst.r32());
    } else if (isCached(reg)) {
        materialize(reg);
        if (dst != host(reg)) a().mov(dst, host(reg));
    } else {
        a().mov(dst, gprSlot(reg));
    }
}

// Reads the low word only and so spares the sign extension. When dst is the register's own host no
// move is emitted, so callers must not rely on the upper half of dst.
void LiveGenerator::State::gprLoad32(const x86::Gp& dst, int reg) {
    realize(reg);
    if (reg == 0) {
        a().xor_(dst.r32(), dst.r32());
    } else if (isCached(reg)) {
        if (dst.r32() != host(reg).r32()) a().mov(dst.r32(), host(reg).r32());
    } else {
        // The host is little-endian, so the low word of an 8-byte slot is at the slot's start.
        a().mov(dst.r32(), x86::dword_ptr(S1, 8 * reg));
    }
}

// Writes to register 0 are dropped. For a cached register, how is only recorded, and a Low32 value
// is extended later if something needs all 64 bits. An uncached one is written to its slot at
// once.
void LiveGenerator::State::gprStore(int reg, const x86::Gp& src, Held how) {
    if (reg == 0) return;
    prepareWrite(reg);
    if (isCached(reg)) {
        if (src != host(reg)) a().mov(host(reg), src);
        held[reg] = how;
        return;
    }
    // Slots hold exact 64-bit values, so the extension cannot be put off here. It is done in
    // place, which changes the upper half of src.
    if (how == Held::Low32) a().movsxd(src, src.r32());
    a().mov(gprSlot(reg), src);
}

// The result may be an immediate 0, a host register or a context slot, and the caller must handle
// all three. Fetching it can emit code, including a shl that changes the flags, so it has to be
// done before the compare whose flags are needed.
asmjit::Operand LiveGenerator::State::gprOperand(int reg) {
    if (reg == 0) return imm(0);
    if (isCached(reg)) {
        materialize(reg);
        return host(reg);
    }
    return gprSlot(reg);
}

asmjit::Operand LiveGenerator::State::gprOperand32(int reg) {
    realize(reg);
    if (reg == 0) return imm(0);
    if (isCached(reg)) return host(reg).r32();
    return x86::dword_ptr(S1, 8 * reg);
}

// Brings the context up to date so that a callee, a hook or the caller sees every guest register.
// The host copies stay valid until something else writes the context or clobbers them.
void LiveGenerator::State::syncOut() {
    materializeAll();
    for (int reg : cachedRegisters) a().mov(gprSlot(reg), host(reg));
}

// Reloads the cache after code that may have changed the context or the host registers. Pending
// sums and low-word states are forgotten, so whatever they stood for must already have been
// written by syncOut.
void LiveGenerator::State::syncIn() {
    for (int reg : cachedRegisters) {
        a().mov(host(reg), gprSlot(reg));
        held[reg] = Held::Exact;
        deferred[reg] = Deferred{};
    }
}

// Undoes the frame built by beginFunction, in reverse order of its pushes. Pass sync as false when
// the context is already current or when the function's cache mapping no longer applies.
void LiveGenerator::State::epilogue(bool sync) {
    if (sync) syncOut();
    a().add(x86::rsp, imm(8));
    a().pop(x86::rbp);
    a().pop(S4);
    a().pop(S3);
    a().pop(S2);
    a().pop(S1);
    a().pop(S0);
    a().ret();
}

LiveGenerator::LiveGenerator(size_t functionCount, const LiveSetup& setup)
    : m_state(std::make_unique<State>(functionCount, setup)) {}

LiveGenerator::~LiveGenerator() = default;

bool LiveGenerator::failed() const { return m_state->failed; }

// ---- frames ----------------------------------------------------------------------------------

void LiveGenerator::beginFunction(const std::string& name, size_t functionIndex) {
    State& s = *m_state;
    // An entry label can be bound only once, so beginning the same function twice fails, as does
    // an index outside the count given at construction.
    if (functionIndex >= s.entryLabels.size() || s.begun[functionIndex]) return s.fail();
    s.functionName = name;
    s.cacheOf.fill(-1);
    s.held.fill(State::Held::Exact);
    s.deferred.fill(State::Deferred{});
    s.cachedRegisters.clear();
    s.cacheOn = true;
    // The plan must be set by planRegisters before this call, and it is used for one function
    // only: it is reset below so that it cannot carry over to the next.
    s.usesHiLo = s.nextPlan.usesHiLo;
    s.usesCondition = s.nextPlan.usesCondition;
    size_t hostCount = 0;
    for (const x86::Gp& r : kCacheRegisters) s.hosts[hostCount++] = r;
    // S2 holds the FPU condition, and S3 and S4 hold hi and lo. A function that uses neither lends
    // them to the cache, so a plan that wrongly denies a use would let guest registers and these
    // values overwrite each other.
    if (!s.usesCondition) s.hosts[hostCount++] = S2;
    if (!s.usesHiLo) {
        s.hosts[hostCount++] = S3;
        s.hosts[hostCount++] = S4;
    }
    // Registers are taken in plan order until the hosts run out, so the plan's front matters most.
    // Register 0, numbers out of range and repeats are skipped: a plan of 4, 2, 4 gives register 4
    // index 0 and register 2 index 1.
    for (int reg : s.nextPlan.registers) {
        if (reg <= 0 || reg > 31 || s.cacheOf[reg] >= 0 || s.cachedRegisters.size() == hostCount) continue;
        s.cacheOf[reg] = static_cast<int8_t>(s.cachedRegisters.size());
        s.cachedRegisters.push_back(reg);
    }
    s.nextPlan = RegisterPlan{};
    s.labels.clear();
    s.functionTables.clear();
    s.branchOpen = false;
    x86::Assembler& a = s.a();
    a.align(asmjit::AlignMode::kCode, 16);
    a.bind(s.entryLabels[functionIndex]);
    s.begun[functionIndex] = true;
    // Six pushes and 8 bytes after the return address leave rsp 16-byte aligned for calls.
    a.push(S0);
    a.push(S1);
    a.push(S2);
    a.push(S3);
    a.push(S4);
    a.push(x86::rbp);
    a.sub(x86::rsp, imm(8));
    // The two arguments, rdram and the context, move to registers that the frame keeps, since the
    // calls made below and later reuse rdi and rsi.
    a.mov(S0, x86::rdi);
    a.mov(S1, x86::rsi);
    // hi, lo and the condition start at 0, as the C text's locals do.
    if (s.usesCondition) a.xor_(S2.r32(), S2.r32());
    if (s.usesHiLo) {
        a.xor_(S3.r32(), S3.r32());
        a.xor_(S4.r32(), S4.r32());
    }
    // The hook runs before the cache is loaded. Nothing needs writing back for it, and the syncIn
    // that follows picks up any guest register it changed in the context.
    if (const auto hook = s.setup.entryHooks.find(functionIndex); hook != s.setup.entryHooks.end()) {
        if (!s.setup.runHook) return s.fail();
        s.rdramArgument(x86::rdi);
        a.mov(x86::rsi, S1);
        a.mov(x86::rdx, imm(static_cast<uint64_t>(hook->second)));
        s.hostCall(reinterpret_cast<const void*>(s.setup.runHook));
    }
    s.syncIn();
}

void LiveGenerator::planRegisters(const RegisterPlan& plan) { m_state->nextPlan = plan; }

void LiveGenerator::endFunction() {
    State& s = *m_state;
    // Code that runs past the last instruction returns, as the C text's closing brace does.
    s.epilogue();
    // An unplaced label was jumped to, or named by a table's miss, but never given an address.
    for (const auto& [name, label] : s.labels) {
        if (!label.placed) s.fail();
    }
    // Label names are valid only within one function, so table entries are turned from names into
    // assembler labels before the map is cleared. Their addresses are not known until finalize,
    // which fills the memory then.
    for (State::FunctionTable& table : s.functionTables) {
        State::FinishedTable finished;
        for (const std::string& name : table.labelNames) {
            const auto found = s.labels.find(name);
            if (found == s.labels.end() || !found->second.placed) {
                s.fail();
                continue;
            }
            finished.labels.push_back(found->second.label);
        }
        finished.memory = std::move(table.memory);
        s.finishedTables.push_back(std::move(finished));
    }
    s.functionTables.clear();
    s.labels.clear();
    s.cacheOf.fill(-1);
    s.cachedRegisters.clear();
    if (s.branchOpen) s.fail();
    s.branchOpen = false;
}

void LiveGenerator::returnFromFunction(const TranslationContext&, size_t functionIndex) {
    State& s = *m_state;
    // The context is written before the hook so that it sees the current guest registers. The
    // epilogue then skips its own sync, which would overwrite the hook's changes with older host
    // copies.
    s.syncOut();
    if (const auto hook = s.setup.returnHooks.find(functionIndex); hook != s.setup.returnHooks.end()) {
        if (!s.setup.runHook) return s.fail();
        s.rdramArgument(x86::rdi);
        s.a().mov(x86::rsi, S1);
        s.a().mov(x86::rdx, imm(static_cast<uint64_t>(hook->second)));
        s.hostCall(reinterpret_cast<const void*>(s.setup.runHook));
    }
    s.epilogue(false);
}

// ---- calls -----------------------------------------------------------------------------------

namespace {

// Calls the function get_function returned (in rax) with (rdram, context).
void callReturnedFunction(LiveGenerator::State& s) {
    // rax holds the target until the call, so only rdi and rsi may be written in between. The
    // caller has already done syncOut; the syncIn below completes the pair.
    s.rdramArgument(x86::rdi);
    s.a().mov(x86::rsi, S1);
    s.a().call(x86::rax);
    s.syncIn();
}

}  // namespace

// Asks getFunction for the host function at this guest address, then calls what it returns. One
// syncOut covers both calls, as no cached register is read between them.
void LiveGenerator::callByConstantAddress(uint32_t address) {
    State& s = *m_state;
    if (!s.setup.getFunction) return s.fail();
    s.syncOut();
    s.a().mov(x86::edi, imm(address));
    s.hostCall(reinterpret_cast<const void*>(s.setup.getFunction));
    callReturnedFunction(s);
}

void LiveGenerator::callByRegister(int reg) {
    State& s = *m_state;
    if (!s.setup.getFunction || reg < 0 || reg > 31) return s.fail();
    s.syncOut();
    if (reg == 0) {
        s.a().xor_(x86::edi, x86::edi);
    } else {
        // The slot is current after syncOut, so the target is read from the context whether or not
        // the register is cached.
        s.a().mov(x86::edi, x86::dword_ptr(S1, 8 * reg));
    }
    s.hostCall(reinterpret_cast<const void*>(s.setup.getFunction));
    callReturnedFunction(s);
}

void LiveGenerator::callLocalFunction(const TranslationContext&, size_t functionIndex) {
    State& s = *m_state;
    if (functionIndex >= s.entryLabels.size()) return s.fail();
    s.syncOut();
    s.rdramArgument(x86::rdi);
    s.a().mov(x86::rsi, S1);
    s.a().call(s.entryLabels[functionIndex]);
    s.syncIn();
    // The callee may not have been generated yet. finalize goes through this list and gives up if
    // a called function was never begun, as its label would have no address.
    s.localCalls.push_back(functionIndex);
}

void LiveGenerator::callReferenceSymbol(const TranslationContext&, uint16_t section, size_t symbolIndex,
                                        uint32_t targetOffset) {
    State& s = *m_state;
    const bool isImport = section == kSectionImport;
    // The slot's address is written into the code and into the site lists, so the container must
    // not move its elements as it grows.
    uint64_t& slot = s.callSlots->emplace_back(isImport ? kUnboundImport : kUnboundReference);
    if (isImport) {
        s.importSites.emplace(symbolIndex, &slot);
    } else {
        // The key packs the section into the low half and the offset into the high half: section 3
        // with offset 0x120 gives 0x0000012000000003. Imports are keyed by symbol index instead.
        s.referenceSites.emplace_back(static_cast<uint64_t>(section) | (static_cast<uint64_t>(targetOffset) << 32),
                                      &slot);
    }
    s.syncOut();
    s.a().mov(x86::rax, imm(reinterpret_cast<uint64_t>(&slot)));
    s.rdramArgument(x86::rdi);
    s.a().mov(x86::rsi, S1);
    // Calling through memory lets the target be bound, or bound again, after the code has been
    // finalized, with no change to the instructions.
    s.a().call(x86::qword_ptr(x86::rax));
    s.syncIn();
}

// A call by name alone is not supported in live code: the generator is marked as failed, and
// finalize then leaves the block not good.
void LiveGenerator::callNamedFunction(const std::string&) { m_state->fail(); }

// ---- labels and branches ---------------------------------------------------------------------

// Every cached register is exact wherever control meets: at labels and jumps.
void LiveGenerator::jumpToLabel(const std::string& label) {
    State& s = *m_state;
    s.materializeAll();
    s.a().jmp(s.namedLabel(label));
}

void LiveGenerator::placeLabel(const std::string& label) {
    State& s = *m_state;
    auto [entry, inserted] = s.labels.try_emplace(label);
    if (inserted) entry->second.label = s.a().newLabel();
    // A name placed twice keeps its first place.
    if (entry->second.placed) return;
    // The path that falls into the label must have the same register state as the paths that jump
    // to it. The extensions therefore go before the bind, where only the falling path runs them.
    s.materializeAll();
    s.a().bind(entry->second.label);
    entry->second.placed = true;
}

void LiveGenerator::declareTableAddend(const JumpTable&, int) {}

namespace {

bool isWordLowKind(OperandKind kind) {
    return kind == OperandKind::WordLowFd || kind == OperandKind::WordLowFs || kind == OperandKind::WordLowFt;
}

}  // namespace

void LiveGenerator::openBranch(const BranchOpDesc& desc, const InstrFields& fields) {
    State& s = *m_state;
    const UnaryKind m0 = desc.inputs.modifiers[0];
    const UnaryKind m1 = desc.inputs.modifiers[1];
    // Only one branch can be open at a time. The range test relies on the comparison kinds being
    // consecutive from Eq to Ge in BinaryKind. Operand forms this code does not emit fail here
    // instead of being compared wrongly.
    if (s.branchOpen || desc.comparison < BinaryKind::Eq || desc.comparison > BinaryKind::Ge ||
        (m0 != UnaryKind::Plain && m0 != UnaryKind::AsSigned) || m1 != UnaryKind::Plain ||
        isWordLowKind(desc.inputs.kinds[0]) || isWordLowKind(desc.inputs.kinds[1]) || fields.relocType != 0) {
        return s.fail();
    }
    // Done before the compare, so that both the taken and the skipping path start with exact
    // registers and no later extension depends on which path ran.
    s.materializeAll();
    // The operands as they are (host register, context slot or 0): cmp takes
    // a register or a slot first, so 0 or a slot against a slot goes through rax.
    auto operand = [&](OperandKind kind) -> std::optional<asmjit::Operand> {
        switch (kind) {
        case OperandKind::GprRd:
        case OperandKind::GprRs:
        case OperandKind::GprRt:
            return s.gprOperand(operandRegister(kind, fields));
        case OperandKind::FpuCondition:
            // Without the planned use, S2 may be holding a cached guest register, so reading it as
            // the condition would be wrong.
            if (!s.usesCondition) return std::nullopt;
            return S2;
        case OperandKind::Zero:
            return imm(0);
        default:
            return std::nullopt;
        }
    };
    const std::optional<asmjit::Operand> first = operand(desc.inputs.kinds[0]);
    const std::optional<asmjit::Operand> second = operand(desc.inputs.kinds[1]);
    if (!first || !second) return s.fail();
    asmjit::Operand left = *first;
    if (left.isImm() || (left.isMem() && second->isMem())) {
        s.a().emit(x86::Inst::kIdMov, x86::rax, left);
        left = x86::rax;
    }
    // The jump skips the taken path: the opposite condition.
    const x86::CondCode skip = x86::negateCond(integerCondition(desc.comparison, m0 == UnaryKind::AsSigned));
    // Nothing that changes the flags may be emitted between this compare and the jump. For an Eq
    // comparison the jump is a jne, so the code up to closeBranch runs only when the operands are
    // equal.
    s.a().emit(x86::Inst::kIdCmp, left, *second);
    s.openBranch = s.a().newLabel();
    s.a().j(skip, s.openBranch);
    s.branchOpen = true;
}

void LiveGenerator::closeBranch() {
    State& s = *m_state;
    if (!s.branchOpen) return s.fail();
    // The skipping path arrives here with exact registers. The taken path has to settle its own
    // before the bind, or the two would disagree on what the cache holds.
    s.materializeAll();
    s.a().bind(s.openBranch);
    s.branchOpen = false;
}

// ---- jump tables -----------------------------------------------------------------------------

asmjit::Label LiveGenerator::State::namedLabel(const std::string& name) {
    // Creates the label on first mention, so a jump can come before its target. The entry stays
    // unplaced until placeLabel binds it, which endFunction checks.
    auto [entry, inserted] = labels.try_emplace(name);
    if (inserted) entry->second.label = a().newLabel();
    return entry->second.label;
}

// A dispatch on the index: the jr register holds the address of the chosen
// entry (the entry's load was translated as an address computation); its
// distance from the table, rounded down to a whole entry as the C text's
// index >> 2 (>> 3 for .dword tables) is, picks the native entry.
// A dispatch on the target: the register holds the address of a label of the
// function (as linked: a relocatable section's run-time base is taken off);
// a native slot per word from the lowest label to the highest jumps to the
// label there, or, for words no label holds and addresses off the range, to
// the miss: switch_error, or the code after the dispatch.
void LiveGenerator::openJumpTable(const TranslationContext& context, const JumpTable& table, int reg) {
    State& s = *m_state;
    x86::Assembler& a = s.a();
    // kSavedJumpTarget is accepted beside the general registers and stands for the value stored by
    // saveJumpTarget. The entries must not be empty, as the target dispatch reads the first and
    // the last.
    if (table.entries.empty() || !s.setup.switchError || reg < 0 || reg > kSavedJumpTarget ||
        table.sectionIndex >= context.sections.size() || (table.entrySize != 4 && table.entrySize != 8)) {
        return s.fail();
    }
    s.materializeAll();
    const SectionInfo& section = context.sections[table.sectionIndex];
    uint32_t runtimeSection = table.sectionIndex;
    // The generated code needs the section's index at run time, which can differ from its index in
    // the context. With no map the two are taken as equal.
    if (section.relocatable && !s.setup.sectionIndexMap.empty()) {
        if (table.sectionIndex >= s.setup.sectionIndexMap.size()) return s.fail();
        runtimeSection = s.setup.sectionIndexMap[table.sectionIndex] & 0xFFFF;
    }
    if (reg == kSavedJumpTarget) {
        a.mov(x86::rax, x86::qword_ptr(x86::rsp));
    } else {
        s.gprLoad(x86::rax, reg);
    }
    State::FunctionTable native;
    const asmjit::Label stub = a.newLabel();
    if (!table.dispatchOnTarget) {
        for (uint32_t entry : table.entries) native.labelNames.push_back(labelNameOf(entry));
        if (section.relocatable) {
            if (!s.relocatedValue(x86::rcx, false, runtimeSection, table.vram - section.vram)) return;
        } else {
            // The table's address is sign-extended to match the register, which holds a full
            // 64-bit value: 0x80101000 becomes 0xFFFFFFFF80101000. Without this the subtraction
            // would leave a wrong upper half.
            a.mov(x86::rcx, imm(static_cast<int64_t>(static_cast<int32_t>(table.vram))));
        }
        a.sub(x86::rax, x86::rcx);
        a.mov(x86::ecx, imm(static_cast<uint32_t>(table.entrySize * table.entries.size())));
        // One unsigned compare covers both ends. An address below the table wraps to a huge
        // distance, and with five 4-byte entries any distance from 20 up goes to the stub.
        a.cmp(x86::rax, x86::rcx);
        a.jae(stub);
        a.and_(x86::eax, imm(~(table.entrySize - 1)));
        // Allocated now because its address is written into the code, and filled in finalize.
        // Ownership passes to the finished table and then to the block; the array itself must stay
        // where it is.
        native.memory = std::make_unique<uint64_t[]>(native.labelNames.size());
        a.mov(x86::rcx, imm(reinterpret_cast<uint64_t>(native.memory.get())));
        // Native slots are 8 bytes wide, so distances in a 4-byte table are doubled: a distance of
        // 9 was rounded to 8, which reads byte 16, the slot of entry 2. Distances in an 8-byte
        // table fit as they are.
        a.jmp(x86::qword_ptr(x86::rcx, x86::rax, table.entrySize == 4 ? 1 : 0));
    } else {
        // The entries must be in ascending order, since the first and last set the range and every
        // other entry is indexed from the first.
        const uint32_t low = table.entries.front();
        const uint32_t high = table.entries.back();
        if (high < low) return s.fail();
        const std::string miss = fmt::format("jt_miss_{:08X}", table.jrVram);
        // Entries 0x80001000 and 0x80001010 give five slots. The first and last get their labels,
        // and the three between keep the miss.
        native.labelNames.assign((high - low) / 4 + 1, miss);
        for (uint32_t entry : table.entries) {
            if ((entry - low) % 4 != 0) return s.fail();
            native.labelNames[(entry - low) / 4] = labelNameOf(entry);
        }
        const asmjit::Label missed = s.namedLabel(miss);
        if (section.relocatable) {
            // Takes the register back to its linked address. With a run-time base of 0x80400000
            // and a section linked at 0x80100000, 0x80400010 becomes 0x80100010, which can be
            // compared with the entries.
            if (!s.relocatedValue(x86::rcx, false, runtimeSection, 0)) return;
            a.sub(x86::eax, x86::ecx);
            a.add(x86::eax, imm(section.vram));
        }
        a.sub(x86::eax, imm(low));
        // Targets below the lowest label wrap to large unsigned values, so this compare rejects
        // them along with those past the end. The bit test after it sends addresses that are not
        // on a word boundary to the miss.
        a.cmp(x86::eax, imm(static_cast<uint32_t>(4 * native.labelNames.size())));
        a.jae(missed);
        a.test(x86::al, imm(3));
        a.jnz(missed);
        native.memory = std::make_unique<uint64_t[]>(native.labelNames.size());
        a.mov(x86::rcx, imm(reinterpret_cast<uint64_t>(native.memory.get())));
        // The 32-bit arithmetic above cleared the upper half of rax, so it can serve as a 64-bit
        // index. The scale of 2 turns 4-byte words into 8-byte slots.
        a.jmp(x86::qword_ptr(x86::rcx, x86::rax, 1));
        placeLabel(miss);
        // Falling through, the code after the dispatch runs (an indirect tail call).
        if (!table.missFallsThrough) a.jmp(stub);
    }
    // The stub is emitted by finalize, after all functions. The function's name is stored with it
    // because functionName will have moved on by then.
    if (!table.missFallsThrough) s.rangeSites.push_back({s.functionName, table.jrVram, table.vram, stub});
    s.functionTables.push_back(std::move(native));
}

// The value lives in the frame's own slot at [rsp] (the 8 bytes that keep the
// stack aligned), which no call below this frame reaches.
void LiveGenerator::saveJumpTarget(uint32_t, int reg) {
    State& s = *m_state;
    if (reg < 0 || reg > 31) return s.fail();
    s.gprLoad(x86::rax, reg);
    // There is one slot per frame, so a second save replaces the first. A target must be used
    // before another is saved.
    s.a().mov(x86::qword_ptr(x86::rsp), x86::rax);
}

void LiveGenerator::callBySavedTarget(uint32_t) {
    State& s = *m_state;
    if (!s.setup.getFunction) return s.fail();
    s.syncOut();
    // rsp is the same here as when the target was saved, so the slot is still at its top. Guest
    // addresses are 32 bits, and the low word is enough for the lookup.
    s.a().mov(x86::edi, x86::dword_ptr(x86::rsp));
    s.hostCall(reinterpret_cast<const void*>(s.setup.getFunction));
    callReturnedFunction(s);
}

// openJumpTable has already emitted the whole dispatch, misses included, so the case, fallback and
// closing steps have nothing to add.
void LiveGenerator::jumpTableCase(size_t, const std::string&) {}
void LiveGenerator::jumpTableFallback(uint32_t, uint32_t) {}
void LiveGenerator::closeJumpTable() {}
void LiveGenerator::checkFloatMode(int) {}
void LiveGenerator::checkNan(int, bool) {}
void LiveGenerator::comment(const std::string&) {}

// ---- runtime services --------------------------------------------------------------------------

void LiveGenerator::readStatusRegister(int reg) {
    State& s = *m_state;
    // A read into register 0 has no effect, so it is dropped before the handler is looked for and
    // does not fail a set-up that has none.
    if (reg == 0) return;
    if (!s.setup.cop0StatusRead || reg < 0 || reg > 31) return s.fail();
    s.syncOut();
    s.a().mov(x86::rdi, S1);
    s.hostCall(reinterpret_cast<const void*>(s.setup.cop0StatusRead));
    // The result goes to the context slot between the two syncs. syncIn then loads it into the
    // host register if this one is cached, so both cases need no separate code.
    s.a().mov(gprSlot(reg), x86::rax);
    s.syncIn();
}

void LiveGenerator::writeStatusRegister(int reg) {
    State& s = *m_state;
    if (!s.setup.cop0StatusWrite || reg < 0 || reg > 31) return s.fail();
    s.syncOut();
    s.a().mov(x86::rdi, S1);
    if (reg == 0) {
        s.a().xor_(x86::esi, x86::esi);
    } else {
        s.a().mov(x86::rsi, gprSlot(reg));
    }
    s.hostCall(reinterpret_cast<const void*>(s.setup.cop0StatusWrite));
    s.syncIn();
}

// cfc1 and ctc1 go through the runtime's own word, so C text and live code
// see one FPU control word, and its rounding mode and flush bit reach the
// host's floating point there.
void LiveGenerator::readFpuControl(int reg) {
    State& s = *m_state;
    if (reg == 0) return;
    if (reg < 0 || reg > 31 || !s.setup.getCop1Cs) return s.fail();
    s.syncOut();
    s.hostCall(reinterpret_cast<const void*>(s.setup.getCop1Cs));
    // The control word comes back as 32 bits, and slots must hold sign-extended values.
    s.a().movsxd(x86::rax, x86::eax);
    s.a().mov(gprSlot(reg), x86::rax);
    s.syncIn();
}

void LiveGenerator::writeFpuControl(int reg) {
    State& s = *m_state;
    if (reg < 0 || reg > 31 || !s.setup.setCop1Cs) return s.fail();
    s.syncOut();
    if (reg == 0) {
        s.a().xor_(x86::edi, x86::edi);
    } else {
        // The low word comes from the slot, which syncOut has just made current; register 0 is
        // passed as a plain zero above.
        s.a().mov(x86::edi, x86::dword_ptr(S1, 8 * reg));
    }
    s.hostCall(reinterpret_cast<const void*>(s.setup.setCop1Cs));
    s.syncIn();
}

// A mod's set-up carries no syscall handler: the code then fails to load
// instead of calling through an empty pointer.
void LiveGenerator::systemCall(uint32_t address) {
    State& s = *m_state;
    if (!s.setup.syscallHandler) return s.fail();
    s.syncOut();
    s.rdramArgument(x86::rdi);
    s.a().mov(x86::rsi, S1);
    s.a().mov(x86::edx, imm(address));
    s.hostCall(reinterpret_cast<const void*>(s.setup.syscallHandler));
    s.syncIn();
}

void LiveGenerator::breakTrap(uint32_t address) {
    State& s = *m_state;
    if (!s.setup.doBreak) return s.fail();
    s.syncOut();
    s.a().mov(x86::edi, imm(address));
    s.hostCall(reinterpret_cast<const void*>(s.setup.doBreak));
    s.syncIn();
}

void LiveGenerator::pauseSelf() {
    State& s = *m_state;
    if (!s.setup.pauseSelfHandler) return s.fail();
    s.syncOut();
    s.rdramArgument(x86::rdi);
    s.hostCall(reinterpret_cast<const void*>(s.setup.pauseSelfHandler));
    s.syncIn();
}

void LiveGenerator::triggerModEvent(uint32_t eventIndex) {
    State& s = *m_state;
    if (!s.setup.triggerEvent) return s.fail();
    s.syncOut();
    s.rdramArgument(x86::rdi);
    s.a().mov(x86::rsi, S1);
    // Event indexes in the code count from the set-up's base: base 10 and event 2 trigger event
    // 12. The sum is fixed when the code is generated.
    s.a().mov(x86::edx, imm(s.setup.baseEventIndex + eventIndex));
    s.hostCall(reinterpret_cast<const void*>(s.setup.triggerEvent));
    s.syncIn();
}

// ---- the block -------------------------------------------------------------------------------

void LiveGenerator::finalize(NativeCodeBlock& block) {
    State& s = *m_state;
    // Clearing the block first releases any code it held and means that every early return below
    // leaves it empty and not good.
    block = NativeCodeBlock();
    if (s.failed || !s.assembler) return;
    for (size_t index : s.localCalls) {
        if (!s.begun[index]) return;
    }
    x86::Assembler& a = s.a();
    // The generated code holds pointers to these characters. Each string has its own allocation,
    // because a short string keeps its text inside the object and would move when the vector
    // grows. The block takes ownership so the names last as long as the code.
    std::vector<std::unique_ptr<std::string>> names;
    if (!s.rangeSites.empty()) {
        // All stubs share one exit. This works because every function builds the same frame, so
        // one epilogue can take down any of them. It does not sync, as the cache mappings of the
        // functions are gone by now.
        const asmjit::Label exit = a.newLabel();
        for (const State::RangeSite& site : s.rangeSites) {
            a.bind(site.stub);
            names.push_back(std::make_unique<std::string>(site.function));
            a.mov(x86::rdi, imm(reinterpret_cast<uint64_t>(names.back()->c_str())));
            a.mov(x86::esi, imm(site.jrVram));
            a.mov(x86::edx, imm(site.tableVram));
            s.hostCall(reinterpret_cast<const void*>(s.setup.switchError));
            a.jmp(exit);
        }
        a.bind(exit);
        s.epilogue(false);
    }
    // Emitting the stubs can itself fail, so the flag is tested again before the code is handed to
    // the runtime.
    if (s.failed) return;
    void* code = nullptr;
    // Copies the code into executable memory. Label addresses are worked out only after this, from
    // the base it returns.
    if (jitRuntime().add(&code, &s.code) != asmjit::kErrorOk || !code) return;
    const uint64_t base = reinterpret_cast<uint64_t>(code);

    block.code = code;
    block.codeSize = s.code.codeSize();
    block.nameCopies = std::move(names);
    block.functionEntries.resize(s.entryLabels.size(), nullptr);
    // Functions that were never begun keep a null entry, so callers must test an entry before
    // using it.
    for (size_t i = 0; i < s.entryLabels.size(); ++i) {
        if (s.begun[i]) {
            block.functionEntries[i] = reinterpret_cast<LiveFunction>(base + s.code.labelOffsetFromBase(s.entryLabels[i]));
        }
    }
    for (State::FinishedTable& table : s.finishedTables) {
        for (size_t k = 0; k < table.labels.size(); ++k) {
            // Slots are filled in the order of the labels collected by endFunction, which is the
            // order the dispatch indexes them in. They hold absolute addresses, ready for the
            // indirect jump.
            table.memory[k] = base + s.code.labelOffsetFromBase(table.labels[k]);
        }
        block.jumpTables.push_back(std::move(table.memory));
    }
    s.finishedTables.clear();
    // The site lists point into callSlots, and so does the code, so all three move to the block
    // together.
    block.referenceSites = std::move(s.referenceSites);
    block.importSites = std::move(s.importSites);
    block.callSlots = std::move(s.callSlots);
    block.executableOffset = 0;
    // Without an assembler a further finalize returns an empty block, so a generator yields its
    // code once.
    s.assembler.reset();
    s.failed = false;
    block.good = true;
}

// The assignment releases the block's own code first, so this relies on code being null by default
// in a new object.
NativeCodeBlock::NativeCodeBlock(NativeCodeBlock&& other) noexcept { *this = std::move(other); }

NativeCodeBlock& NativeCodeBlock::operator=(NativeCodeBlock&& other) noexcept {
    if (this == &other) return *this;
    // The old code goes before its names, tables and slots are replaced, as it holds their
    // addresses.
    releaseCode();
    good = std::exchange(other.good, false);
    nameCopies = std::move(other.nameCopies);
    jumpTables = std::move(other.jumpTables);
    code = std::exchange(other.code, nullptr);
    codeSize = std::exchange(other.codeSize, 0);
    functionEntries = std::move(other.functionEntries);
    referenceSites = std::move(other.referenceSites);
    importSites = std::move(other.importSites);
    executableOffset = std::exchange(other.executableOffset, 0);
    callSlots = std::move(other.callSlots);
    return *this;
}

NativeCodeBlock::~NativeCodeBlock() { releaseCode(); }

// Clearing the pointer makes a repeated call do nothing. The tables, names and slots are left to
// their own members.
void NativeCodeBlock::releaseCode() {
    if (code) jitRuntime().release(code);
    code = nullptr;
}

void NativeCodeBlock::setReferenceSiteTarget(size_t site, const void* address) {
    *referenceSites[site].second = reinterpret_cast<uint64_t>(address);
}

void NativeCodeBlock::bindImport(size_t importIndex, const void* address) {
    // Each call to an import has its own slot, so an import called from three places has three to
    // fill. An index with no sites changes nothing.
    const auto [first, last] = importSites.equal_range(importIndex);
    for (auto it = first; it != last; ++it) *it->second = reinterpret_cast<uint64_t>(address);
}

// ---- thunks ----------------------------------------------------------------------------------

NativeThunk buildNativeThunk(const void* target, uint64_t value) {
    // Builds a small function that passes a fixed third argument: called with two arguments, it
    // ends in target(first, second, value), and target returns straight to the thunk's caller.
    NativeThunk thunk;
    asmjit::CodeHolder code;
    code.init(jitRuntime().environment());
    x86::Assembler a(&code);
    // rdi and rsi pass through; the jump leaves the caller's return address in place.
    a.mov(x86::rdx, imm(value));
    a.mov(x86::r11, imm(reinterpret_cast<uint64_t>(target)));
    a.jmp(x86::r11);
    void* entry = nullptr;
    // If the code cannot be added, the thunk is returned as it was constructed, so callers must
    // check its entry.
    if (jitRuntime().add(&entry, &code) != asmjit::kErrorOk) return thunk;
    thunk.code = entry;
    thunk.entry = reinterpret_cast<LiveFunction>(entry);
    return thunk;
}

void NativeThunk::release() {
    // Both pointers are cleared afterwards, so releasing the same thunk object twice does nothing
    // the second time.
    if (code) jitRuntime().release(code);
    code = nullptr;
    entry = nullptr;
}

// The general registers the function names most often, for the register
// cache, and whether it uses hi and lo or the FPU condition at all.
LiveGenerator::RegisterPlan planOf(const FunctionInfo& function) {
    LiveGenerator::RegisterPlan plan;
    plan.usesHiLo = false;
    plan.usesCondition = false;
    // An instruction counts eight times for every loop (backward branch) around it.
    std::vector<int> weight(function.words.size(), 1);
    std::vector<Instruction> instructions;
    instructions.reserve(function.words.size());
    for (size_t i = 0; i < function.words.size(); ++i) {
        const Instruction& instruction =
            instructions.emplace_back(decodeImageWord(function.words[i], function.vram + 4 * static_cast<uint32_t>(i)));
        const uint32_t target = instruction.branchTarget();
        // A branch to itself or to an earlier word inside the function counts as a loop, whose
        // body runs from the target to the branch. Branches that leave the function are ignored.
        if (instruction.isBranch() && target >= function.vram && target <= instruction.vram()) {
            // Weights multiply with nesting: 8 in one loop, 64 in two. The cap of 32768, reached
            // at five levels, stops the product from overflowing in deeply nested code.
            for (size_t k = (target - function.vram) / 4; k <= i; ++k) weight[k] = std::min(weight[k] * 8, 1 << 15);
        }
    }
    std::array<int, 32> uses{};
    for (size_t i = 0; i < instructions.size(); ++i) {
        const Instruction& instruction = instructions[i];
        if (!instruction.isValid()) continue;
        // rs and rt are counted even where an instruction uses those bits for something else. A
        // miscount only makes the cache less useful, since uncached registers work through their
        // slots.
        uses[instruction.rs()] += weight[i];
        uses[instruction.rt()] += weight[i];
        // Outside opcode 0 these bits are usually part of an immediate or name something other
        // than a general register.
        if (instruction.opcode() == 0) uses[instruction.rd()] += weight[i];
        // Each instruction that touches hi or lo must be listed. If one were left out,
        // beginFunction could give S3 and S4 to the cache while the code still used them for hi
        // and lo.
        switch (instruction.id()) {
        case InstrId::Mult:
        case InstrId::Multu:
        case InstrId::Div:
        case InstrId::Divu:
        case InstrId::Dmult:
        case InstrId::Dmultu:
        case InstrId::Ddiv:
        case InstrId::Ddivu:
        case InstrId::Mfhi:
        case InstrId::Mflo:
        case InstrId::Mthi:
        case InstrId::Mtlo:
            plan.usesHiLo = true;
            break;
        default:
            break;
        }
        const BinaryOpDesc* binary = findBinaryOp(instruction.id());
        const BranchOpDesc* branch = findBranchOp(instruction.id());
        // The condition counts as used when an instruction writes it or a branch reads it, so S2
        // is reserved in both cases.
        if ((binary && binary->output == OperandKind::FpuCondition) ||
            (branch && branch->inputs.kinds[0] == OperandKind::FpuCondition)) {
            plan.usesCondition = true;
        }
    }
    for (int reg = 1; reg < 32; ++reg) {
        // A register named once, outside any loop, gains nothing from being cached, as it must be
        // loaded on entry and written back on return. Register 0 is left out because it is
        // constant.
        if (uses[reg] >= 2) plan.registers.push_back(reg);
    }
    // The most used registers come first because beginFunction stops when its hosts run out. Ties
    // stay in register order, so the same function gets the same plan each time.
    std::stable_sort(plan.registers.begin(), plan.registers.end(), [&](int a, int b) { return uses[a] > uses[b]; });
    return plan;
}

bool translateFunctionLive(LiveGenerator& generator, const TranslationContext& context, size_t functionIndex,
                           std::ostream& output, StaticFunctionLists staticFunctions, bool tagReferences) {
    // The plan has to be in place before translation begins the function. An index out of range
    // gets no plan and is passed on for translateFunction to deal with.
    if (functionIndex < context.functions.size()) generator.planRegisters(planOf(context.functions[functionIndex]));
    return translateFunction(generator, context, functionIndex, output, staticFunctions, tagReferences);
}

}  // namespace N64Kalvo

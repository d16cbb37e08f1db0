// The live generator's state and the x86-64 emission helpers its operations
// share (live_generator.cpp: frames, calls, labels, branches, jump tables and
// the block; live_operations.cpp: the table-driven operations).
//
// Register plan of every generated function (System V):
//   rbx  S0  console memory base: console address A is at rbx + ((A + 2^31) mod 2^32),
//            which one 32-bit lea of the base register and offset gives
//   r12  S1  the CPU context
//   r13  S2  FPU condition     r14  S3  hi     r15  S4  lo
//   rax, rcx, rdx, r11  scratch (R0-R3); xmm0 FR0.
//   rbp, rsi, rdi, r8, r9, r10  the function's most used general registers,
//   and r13, r14, r15 too when it uses neither the FPU condition nor hi and lo.
// General register n lives in the context's slot n (byte 8n), floating-point
// register n at byte 256 + 8n, the odd-register view pointer at byte 528.
// A general register that the function uses most stays in one of the six
// cache registers for the whole function (the same one at every label); the
// context's slot is brought up to date before every call and return
// (syncOut) and read back after every call (syncIn), since callees, hooks and
// the runtime read and write the context.
// A cached register written by a 32-bit operation may hold only its low word
// right (Held::Low32): its value is that word sign-extended, which is done
// when something reads all 64 bits, and for every register before a label,
// a jump or a call, where all cached registers are exact.
// The array index of MIPS code (sll by 1 to 3, then addu of a base) may be
// left undone (Deferred): the host register keeps the unshifted index, and an
// address based on the register folds base, index and scale into one lea.
// Anything else that reads the register first does the work (realize), and a
// write to a deferred sum's base does it before the base changes.
#pragma once

#include <asmjit/x86.h>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "N64Kalvo/live_generator.h"

namespace N64Kalvo {

namespace x86 = asmjit::x86;

namespace live {

inline const x86::Gp S0 = x86::rbx;
inline const x86::Gp S1 = x86::r12;
inline const x86::Gp S2 = x86::r13;
inline const x86::Gp S3 = x86::r14;
inline const x86::Gp S4 = x86::r15;

inline constexpr int32_t kFprBase = 256;
inline constexpr int32_t kOddViewPointer = 528;

inline const x86::Gp kCacheRegisters[] = {x86::rbp, x86::rsi, x86::rdi, x86::r8, x86::r9, x86::r10};
inline constexpr size_t kMaxCached = 9;

inline x86::Mem gprSlot(int reg) { return x86::qword_ptr(S1, 8 * reg); }
inline x86::Mem fprSlot(int reg, uint32_t size) { return x86::ptr(S1, kFprBase + 8 * reg, size); }

// Executable memory of every block and thunk.
asmjit::JitRuntime& jitRuntime();

// The x86 condition of an integer comparison (Eq to Ge) after cmp a, b:
// signed or unsigned for the orderings.
inline x86::CondCode integerCondition(BinaryKind kind, bool isSigned) {
    using x86::CondCode;
    switch (kind) {
    case BinaryKind::Eq: return CondCode::kE;
    case BinaryKind::Ne: return CondCode::kNE;
    case BinaryKind::Lt: return isSigned ? CondCode::kL : CondCode::kB;
    case BinaryKind::Le: return isSigned ? CondCode::kLE : CondCode::kBE;
    case BinaryKind::Gt: return isSigned ? CondCode::kG : CondCode::kA;
    default: return isSigned ? CondCode::kGE : CondCode::kAE;
    }
}

}  // namespace live

class LiveErrorFlag final : public asmjit::ErrorHandler {
public:
    explicit LiveErrorFlag(bool& flag) : m_flag(flag) {}
    void handleError(asmjit::Error, const char*, asmjit::BaseEmitter*) override { m_flag = true; }

private:
    bool& m_flag;
};

struct LiveGenerator::State {
    State(size_t functionCount, const LiveSetup& liveSetup);

    LiveSetup setup;
    bool failed = false;
    LiveErrorFlag errors{failed};
    asmjit::CodeHolder code;
    std::unique_ptr<asmjit::x86::Assembler> assembler;

    std::string functionName;
    struct NamedLabel {
        asmjit::Label label;
        bool placed = false;
    };
    std::unordered_map<std::string, NamedLabel> labels;  // the current function's
    std::vector<asmjit::Label> entryLabels;
    std::vector<bool> begun;
    std::vector<size_t> localCalls;

    struct FunctionTable {
        std::vector<std::string> labelNames;
        std::unique_ptr<uint64_t[]> memory;
    };
    std::vector<FunctionTable> functionTables;
    struct FinishedTable {
        std::vector<asmjit::Label> labels;
        std::unique_ptr<uint64_t[]> memory;
    };
    std::vector<FinishedTable> finishedTables;

    std::unique_ptr<std::deque<uint64_t>> callSlots = std::make_unique<std::deque<uint64_t>>();
    std::vector<std::pair<uint64_t, uint64_t*>> referenceSites;
    std::unordered_multimap<size_t, uint64_t*> importSites;

    struct RangeSite {
        std::string function;
        uint32_t jrVram;
        uint32_t tableVram;
        asmjit::Label stub;
    };
    std::vector<RangeSite> rangeSites;

    // The cache of the current function: host register per general register, or none.
    std::array<int8_t, 32> cacheOf{};
    enum class Held : uint8_t { Exact, Low32 };
    std::array<Held, 32> held{};
    struct Deferred {
        bool active = false;
        uint8_t shift = 0;  // the value is (base +) the host register's << shift
        int8_t base = -1;   // a cached register that is not itself deferred, or -1
    };
    std::array<Deferred, 32> deferred{};
    std::vector<int> cachedRegisters;
    LiveGenerator::RegisterPlan nextPlan;  // for the next function begun
    // The current function's cache registers, and whether it keeps the FPU
    // condition (S2) and hi and lo (S3, S4) in theirs.
    std::array<x86::Gp, live::kMaxCached> hosts;
    bool usesHiLo = true;
    bool usesCondition = true;
    bool cacheOn = true;

    bool branchOpen = false;
    asmjit::Label openBranch;

    x86::Assembler& a() { return *assembler; }
    // The label of that name in the current function, made on first use.
    asmjit::Label namedLabel(const std::string& name);
    void fail() { failed = true; }

    // ---- emission helpers (live_operations.cpp) ----
    // A 64-bit integer view of an operand into `dst`; false for a refused kind.
    // `view` receives the odd-register view pointer.
    bool loadInteger(const x86::Gp& dst, OperandKind kind, const InstrFields& fields,
                     const x86::Gp& view = x86::r11);
    // Stores `src` (64-bit) to an output operand (32 bits for single and word views).
    bool storeInteger(OperandKind kind, const x86::Gp& src, const InstrFields& fields,
                      const x86::Gp& view = x86::r11);
    // The run-time address a relocation names, sign-extended, into `dst`.
    bool relocatedValue(const x86::Gp& dst, bool reference, uint32_t section, uint32_t targetOffset);
    // The host function call of the System V adaptor: integer arguments already
    // placed in rdi, rsi, rdx (and xmm0); the result in rax or xmm0.
    void hostCall(const void* function);
    void rdramArgument(const x86::Gp& dst);
    void epilogue(bool sync = true);
    // The general register's value into `dst` (64-bit), or its low word into
    // the 32-bit `dst`; `src` into the register (`how`: what of it is right).
    void gprLoad(const x86::Gp& dst, int reg);
    void gprLoad32(const x86::Gp& dst, int reg);
    void gprStore(int reg, const x86::Gp& src, Held how = Held::Exact);
    // The register as an instruction's operand: its host register, its
    // context slot, or 0 for register 0; all 64 bits, or the low word.
    asmjit::Operand gprOperand(int reg);
    asmjit::Operand gprOperand32(int reg);
    bool isCached(int reg) const { return reg > 0 && reg < 32 && cacheOn && cacheOf[reg] >= 0; }
    const x86::Gp& host(int reg) const { return hosts[cacheOf[reg]]; }
    // Makes a cached register's 64 bits right (its low word sign-extended).
    void materialize(int reg);
    void materializeAll();
    // Does a deferred register's work: its low word is then right.
    void realize(int reg);
    // Before a register is written: the deferred sums based on it are done,
    // and its own deferral dropped.
    void prepareWrite(int reg);
    bool isDeferred(int reg) const { return reg > 0 && reg < 32 && deferred[reg].active; }
    void syncOut();
    void syncIn();
};

}  // namespace N64Kalvo

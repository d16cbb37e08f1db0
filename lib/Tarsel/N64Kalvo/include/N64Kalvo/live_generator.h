// The live generator: mod code (and game functions translated again for hooks)
// becomes native x86-64 functions of the translated-function signature while
// the game starts. One generator collects every function of a context into one
// code block; the block's calls of game functions and of imports go through
// 8-byte slots in the block's own data, which linking writes (the code itself
// is never rewritten). Thunks add a fixed third argument to a call.
//
// The generator prints nothing: an operation it cannot express sets its
// failure flag, and finalize then gives a block that is not good.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "N64Kalvo/generator.h"
#include "N64Kalvo/translate.h"

struct kalvo_context;

namespace N64Kalvo {

// The translated-function signature: (console memory base, CPU context).
using LiveFunction = void (*)(uint8_t* rdram, kalvo_context* ctx);

// What generated code calls and reads of the runtime and the mod system.
struct LiveSetup {
    uint32_t baseEventIndex = 0;
    void (*cop0StatusWrite)(kalvo_context* ctx, uint64_t value) = nullptr;
    uint64_t (*cop0StatusRead)(kalvo_context* ctx) = nullptr;
    void (*switchError)(const char* function, uint32_t jrVram, uint32_t tableVram) = nullptr;
    // The runtime's get_cop1_cs and set_cop1_cs: cfc1 and ctc1 read and write the
    // one FPU control word that C text shares (its rounding mode and flush bit
    // act on the host's floating point). Without them code using cfc1 or ctc1
    // fails to translate.
    uint32_t (*getCop1Cs)() = nullptr;
    void (*setCop1Cs)(uint32_t value) = nullptr;
    void (*doBreak)(uint32_t vram) = nullptr;
    LiveFunction (*getFunction)(uint32_t address) = nullptr;
    // Empty for mods: a syscall then makes the translation fail.
    void (*syscallHandler)(uint8_t* rdram, kalvo_context* ctx, uint32_t vram) = nullptr;
    void (*pauseSelfHandler)(uint8_t* rdram) = nullptr;
    void (*triggerEvent)(uint8_t* rdram, kalvo_context* ctx, uint32_t eventIndex) = nullptr;
    // Read by the generated code each time it runs, so sections may be placed
    // after the code is generated.
    const uint32_t* referenceSectionAddresses = nullptr;
    const uint32_t* localSectionAddresses = nullptr;
    void (*runHook)(uint8_t* rdram, kalvo_context* ctx, size_t slot) = nullptr;
    std::unordered_map<size_t, size_t> entryHooks;   // function index to hook slot
    std::unordered_map<size_t, size_t> returnHooks;  // function index to hook slot
    // Runtime section number per context section (low 16 bits used); empty for mods.
    std::vector<uint32_t> sectionIndexMap;
};

// The code of one context's functions and what linking it needs. Moved, never copied.
class NativeCodeBlock {
public:
    NativeCodeBlock() = default;
    NativeCodeBlock(NativeCodeBlock&& other) noexcept;
    NativeCodeBlock& operator=(NativeCodeBlock&& other) noexcept;
    NativeCodeBlock(const NativeCodeBlock&) = delete;
    NativeCodeBlock& operator=(const NativeCodeBlock&) = delete;
    ~NativeCodeBlock();

    size_t referenceSiteCount() const { return referenceSites.size(); }
    // Target section in the low 16 bits, target offset in the upper 32 bits.
    uint64_t referenceSiteKey(size_t site) const { return referenceSites[site].first; }
    void setReferenceSiteTarget(size_t site, const void* address);
    // Every call of the import goes to `address`; an import without calls changes nothing.
    void bindImport(size_t importIndex, const void* address);

    bool good = false;
    // Function names the jump-table range stubs pass to switch_error.
    std::vector<std::unique_ptr<std::string>> nameCopies;
    std::vector<std::unique_ptr<uint64_t[]>> jumpTables;
    void* code = nullptr;
    size_t codeSize = 0;
    std::vector<LiveFunction> functionEntries;  // null for a function never begun
    // (key, call slot); a slot holds -2 until it is bound.
    std::vector<std::pair<uint64_t, uint64_t*>> referenceSites;
    // import index to call slot; a slot holds -1 (all ones) until it is bound.
    std::unordered_multimap<size_t, uint64_t*> importSites;
    // Calls are patched through data slots, so writable and executable addresses never differ.
    ptrdiff_t executableOffset = 0;
    // The call slots themselves (stable addresses).
    std::unique_ptr<std::deque<uint64_t>> callSlots;

private:
    void releaseCode();
};

struct NativeThunk {
    void* code = nullptr;
    LiveFunction entry = nullptr;
    // Frees the code; called once per built thunk.
    void release();
};

// A function of (rdram, ctx) that tail-calls target(rdram, ctx, value).
NativeThunk buildNativeThunk(const void* target, uint64_t value);

class LiveGenerator final : public Generator {
public:
    LiveGenerator(size_t functionCount, const LiveSetup& setup);
    ~LiveGenerator();
    LiveGenerator(const LiveGenerator&) = delete;
    LiveGenerator& operator=(const LiveGenerator&) = delete;

    // Generates the code of every translated function; call once, after the
    // last one. A failed translation gives a block that is not good.
    void finalize(NativeCodeBlock& block);
    bool failed() const;
    // The general registers the next function begun keeps in host registers,
    // most used first (at most six are taken, nine when the function uses
    // neither hi and lo nor the FPU condition, whose host registers it then
    // takes too); translateFunctionLive plans them.
    struct RegisterPlan {
        std::vector<int> registers;
        bool usesHiLo = true;
        bool usesCondition = true;
    };
    void planRegisters(const RegisterPlan& plan);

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

    struct State;

private:
    std::unique_ptr<State> m_state;
};

// One function through the translation driver with a live generator.
bool translateFunctionLive(LiveGenerator& generator, const TranslationContext& context, size_t functionIndex,
                           std::ostream& output, StaticFunctionLists staticFunctions, bool tagReferences);

}  // namespace N64Kalvo

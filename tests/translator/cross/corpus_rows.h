// The corpus's case tables as the host harnesses call them: every row of one
// image run over functions registered with the runtime's lookup (C text or
// live code alike), printing "function i result" as the reference driver does.
#pragma once

#include <map>
#include <span>
#include <string>

#include <fmt/format.h>

#include "kalvo/runtime.h"
#include "kit/corpus.h"
#include "support/console_memory.h"

namespace translator_test {

struct CorpusRow {
    const char* name;
    int signature;
    uint64_t args[4];
};

#define FH_CORPUS_ROW(function, signature, a0, a1, a2, a3) {#function, signature, {a0, a1, a2, a3}},

#include "switches_cases.h"
inline const CorpusRow kSwitches[] = {CORPUS_CASES(FH_CORPUS_ROW)};
#undef CORPUS_CASES
#include "delay_slots_cases.h"
inline const CorpusRow kDelaySlots[] = {CORPUS_CASES(FH_CORPUS_ROW)};
#undef CORPUS_CASES
#include "integers_cases.h"
inline const CorpusRow kIntegers[] = {CORPUS_CASES(FH_CORPUS_ROW)};
#undef CORPUS_CASES
#include "calls_cases.h"
inline const CorpusRow kCalls[] = {CORPUS_CASES(FH_CORPUS_ROW)};
#undef CORPUS_CASES
#include "floats_cases.h"
inline const CorpusRow kFloats[] = {CORPUS_CASES(FH_CORPUS_ROW)};
#undef CORPUS_CASES
#include "console_only_cases.h"
inline const CorpusRow kConsoleOnly[] = {CORPUS_CASES(FH_CORPUS_ROW)};
#undef CORPUS_CASES
#include "arith64_cases.h"
inline const CorpusRow kArith64[] = {CORPUS_CASES(FH_CORPUS_ROW)};
#undef CORPUS_CASES
#include "ops64_cases.h"
inline const CorpusRow kOps64[] = {CORPUS_CASES(FH_CORPUS_ROW)};
#undef CORPUS_CASES
#undef FH_CORPUS_ROW

struct CorpusImage {
    const char* image;
    std::span<const CorpusRow> rows;
};

// The five 32-bit images that qemu-mips runs, and the two 64-bit ones of qemu-mips64.
inline const CorpusImage kCorpus32[] = {
    {"switches", kSwitches}, {"delay_slots", kDelaySlots}, {"integers", kIntegers},
    {"calls", kCalls},       {"floats", kFloats},
};
inline const CorpusImage kCorpus64[] = {{"arith64", kArith64}, {"ops64", kOps64}};

inline constexpr uint32_t kFloatRegisterMode = 1u << 26;

// Calls every row's function (its console address from `addresses`) through
// the runtime's lookup and returns the lines the reference driver prints.
inline std::string run_corpus_rows(uint8_t* rdram, std::span<const CorpusRow> rows,
                                   const std::map<std::string, uint32_t>& addresses, bool is64) {
    fh_test::GameCaller caller(rdram);
    kalvo_context& ctx = caller.context();
    // The 64-bit ABI keeps the FPU in its 64-bit register mode.
    if (is64) cop0_status_write(&ctx, kFloatRegisterMode);
    std::string lines;
    for (size_t i = 0; i < rows.size(); ++i) {
        const CorpusRow& row = rows[i];
        const auto found = addresses.find(row.name);
        if (found == addresses.end()) {
            ADD_FAILURE() << "no function " << row.name;
            continue;
        }
        const uint32_t address = found->second;
        set_cop1_cs(0);
        std::string result;
        switch (row.signature) {
        case CORPUS_W:
            result = fmt::format("{:08x}", caller.call(address, {static_cast<uint32_t>(row.args[0]),
                                                                 static_cast<uint32_t>(row.args[1]),
                                                                 static_cast<uint32_t>(row.args[2]),
                                                                 static_cast<uint32_t>(row.args[3])})
                                               .v0);
            break;
        case CORPUS_L:
            ctx.r4 = row.args[0];
            ctx.r5 = row.args[1];
            caller.call(address);
            result = fmt::format("{:016x}", ctx.r2);
            break;
        case CORPUS_F:
            ctx.f12.u32l = static_cast<uint32_t>(row.args[0]);
            ctx.f14.u32l = static_cast<uint32_t>(row.args[1]);
            caller.call(address);
            result = fmt::format("{:08x}", ctx.f0.u32l);
            break;
        default:
            ctx.f12.u64 = row.args[0];
            ctx.f14.u64 = row.args[1];
            caller.call(address);
            result = fmt::format("{:016x}", ctx.f0.u64);
            break;
        }
        lines += fmt::format("{} {} {}\n", row.name, i, result);
    }
    set_cop1_cs(0);
    return lines;
}

// What the console-only rows give (qemu does not reproduce them): division by
// zero leaves the dividend in hi and -1 in lo (1 for a negative signed
// dividend); a float no 32-bit integer holds converts to 0x80000000.
inline constexpr const char* kConsoleOnlyLines =
    "div_lo 0 ffffffff\n"
    "div_hi 1 00000007\n"
    "div_lo 2 00000001\n"
    "div_hi 3 fffffff9\n"
    "divu_lo 4 ffffffff\n"
    "divu_hi 5 fffffff9\n"
    "cvt_w_s 6 80000000\n"
    "cvt_w_s 7 80000000\n"
    "cvt_w_s 8 80000000\n"
    "ceil_w_s 9 80000000\n"
    "ceil_w_s 10 80000000\n";

}  // namespace translator_test

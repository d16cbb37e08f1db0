// The corpus's case tables as the host harnesses call them: every row of one
// image run over functions registered with the runtime's lookup (C text or
// live code alike), printing "function i result" as the reference driver does.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
#include "long_long_cases.h"
inline const CorpusRow kLongLong[] = {CORPUS_CASES(FH_CORPUS_ROW)};
#undef CORPUS_CASES
#include "many_args_cases.h"
inline const CorpusRow kManyArgs[] = {CORPUS_CASES(FH_CORPUS_ROW)};
#undef CORPUS_CASES
#include "partial_cases.h"
inline const CorpusRow kPartial[] = {CORPUS_CASES(FH_CORPUS_ROW)};
#undef CORPUS_CASES
#include "compares_cases.h"
inline const CorpusRow kCompares[] = {CORPUS_CASES(FH_CORPUS_ROW)};
#undef CORPUS_CASES
#include "fpu_control_cases.h"
inline const CorpusRow kFpuControl[] = {CORPUS_CASES(FH_CORPUS_ROW)};
#undef CORPUS_CASES
#include "interpreters_cases.h"
inline const CorpusRow kInterpreters[] = {CORPUS_CASES(FH_CORPUS_ROW)};
#undef CORPUS_CASES
#include "tail_tables_cases.h"
inline const CorpusRow kTailTables[] = {CORPUS_CASES(FH_CORPUS_ROW)};
#undef CORPUS_CASES
#include "jump_register_slots_cases.h"
inline const CorpusRow kJumpRegisterSlots[] = {CORPUS_CASES(FH_CORPUS_ROW)};
#undef CORPUS_CASES
#include "sort_cases.h"
inline const CorpusRow kSort[] = {CORPUS_CASES(FH_CORPUS_ROW)};
#undef CORPUS_CASES
#include "parser_cases.h"
inline const CorpusRow kParser[] = {CORPUS_CASES(FH_CORPUS_ROW)};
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
#include "partial64_cases.h"
inline const CorpusRow kPartial64[] = {CORPUS_CASES(FH_CORPUS_ROW)};
#undef CORPUS_CASES
#include "floats64_cases.h"
inline const CorpusRow kFloats64[] = {CORPUS_CASES(FH_CORPUS_ROW)};
#undef CORPUS_CASES
#include "dispatch64_cases.h"
inline const CorpusRow kDispatch64[] = {CORPUS_CASES(FH_CORPUS_ROW)};
#undef CORPUS_CASES
#undef FH_CORPUS_ROW

// The rows of each corpus source, by the source's name.
struct CorpusSource {
    const char* source;
    std::span<const CorpusRow> rows;
};

inline const CorpusSource kCorpusSources[] = {
    {"switches", kSwitches},
    {"delay_slots", kDelaySlots},
    {"integers", kIntegers},
    {"calls", kCalls},
    {"floats", kFloats},
    {"long_long", kLongLong},
    {"many_args", kManyArgs},
    {"partial", kPartial},
    {"compares", kCompares},
    {"fpu_control", kFpuControl},
    {"interpreters", kInterpreters},
    {"tail_tables", kTailTables},
    {"jump_register_slots", kJumpRegisterSlots},
    {"sort", kSort},
    {"parser", kParser},
    {"console_only", kConsoleOnly},
    {"arith64", kArith64},
    {"ops64", kOps64},
    {"partial64", kPartial64},
    {"floats64", kFloats64},
    {"dispatch64", kDispatch64},
};

// One image the build made: a source at one optimisation level ("<source>_<level>").
struct CorpusImage {
    std::string image;
    std::span<const CorpusRow> rows;
    bool is64 = false;
};

// The images of the 32-bit or the 64-bit set, each with its source's rows,
// whose lines the reference program prints under qemu (console_only's lines
// are the console's own: kConsoleOnlyLines).
inline std::vector<CorpusImage> corpus_images(bool is64) {
    std::vector<CorpusImage> images;
    auto add = [&](const char* source, const char* level, int bits) {
        if ((bits == 64) != is64 || std::string_view(source) == "console_only") return;
        for (const CorpusSource& s : kCorpusSources) {
            if (std::string_view(s.source) == source) images.push_back({std::string(source) + "_" + level, s.rows, is64});
        }
    };
#define FH_CORPUS_IMAGE(source, level, bits) add(#source, #level, bits);
#include "corpus_images.h"
#undef FH_CORPUS_IMAGE
    return images;
}

// The levels console_only was built at, as image names.
inline std::vector<std::string> console_only_images() {
    std::vector<std::string> images;
#define FH_CORPUS_IMAGE(source, level, bits) \
    if (std::string_view(#source) == "console_only") images.push_back("console_only_" #level);
#include "corpus_images.h"
#undef FH_CORPUS_IMAGE
    return images;
}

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
            if (is64) {
                ctx.r4 = row.args[0];
                ctx.r5 = row.args[1];
                caller.call(address);
                result = fmt::format("{:016x}", ctx.r2);
            } else {
                // o32: each 64-bit argument in a register pair, high word first, the
                // result in v0 (high) and v1 (low).
                const auto word = [](uint64_t v) {
                    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v)));
                };
                ctx.r4 = word(row.args[0] >> 32);
                ctx.r5 = word(row.args[0]);
                ctx.r6 = word(row.args[1] >> 32);
                ctx.r7 = word(row.args[1]);
                caller.call(address);
                result = fmt::format("{:08x}{:08x}", static_cast<uint32_t>(ctx.r2), static_cast<uint32_t>(ctx.r3));
            }
            break;
        // Float arguments: o32 passes the second in $f14; n64 gives every argument
        // position its own register, the second in $f13.
        case CORPUS_F:
            ctx.f12.u32l = static_cast<uint32_t>(row.args[0]);
            (is64 ? ctx.f13 : ctx.f14).u32l = static_cast<uint32_t>(row.args[1]);
            caller.call(address);
            result = fmt::format("{:08x}", ctx.f0.u32l);
            break;
        default:
            ctx.f12.u64 = row.args[0];
            (is64 ? ctx.f13 : ctx.f14).u64 = row.args[1];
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

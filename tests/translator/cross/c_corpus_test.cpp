// The corpus through the C path, the main proof of the translation: each
// image placed at its link address in console memory, its functions (C text
// from the build-time tool, compiled into this program) registered with the
// runtime's function lookup and called over the image's case table, printing
// what the reference program prints under qemu. Results the console defines
// and qemu does not reproduce are checked against their values instead.
#include <gtest/gtest.h>

#include <map>
#include <span>
#include <string>

#include <fmt/format.h>

#include "corpus_files.h"
#include "kalvo/sections.h"
#include "kit/c_corpus.h"
#include "kit/corpus.h"
#include "support/console_memory.h"

// Named by the C text's relocation and event macros; the corpus images sit at
// their link addresses, so no relocation and no event reaches them.
uint32_t section_addresses[1] = {};
uint32_t reference_section_addresses[1] = {};
uint32_t base_event_index = 0;

namespace {

struct Row {
    const char* name;
    int signature;
    uint64_t args[4];
};

#define ROW(function, signature, a0, a1, a2, a3) {#function, signature, {a0, a1, a2, a3}},

#include "switches_cases.h"
const Row kSwitches[] = {CORPUS_CASES(ROW)};
#undef CORPUS_CASES
#include "delay_slots_cases.h"
const Row kDelaySlots[] = {CORPUS_CASES(ROW)};
#undef CORPUS_CASES
#include "integers_cases.h"
const Row kIntegers[] = {CORPUS_CASES(ROW)};
#undef CORPUS_CASES
#include "calls_cases.h"
const Row kCalls[] = {CORPUS_CASES(ROW)};
#undef CORPUS_CASES
#include "floats_cases.h"
const Row kFloats[] = {CORPUS_CASES(ROW)};
#undef CORPUS_CASES
#include "console_only_cases.h"
const Row kConsoleOnly[] = {CORPUS_CASES(ROW)};
#undef CORPUS_CASES
#include "arith64_cases.h"
const Row kArith64[] = {CORPUS_CASES(ROW)};
#undef CORPUS_CASES
#include "ops64_cases.h"
const Row kOps64[] = {CORPUS_CASES(ROW)};
#undef CORPUS_CASES

constexpr uint32_t kFloatRegisterMode = 1u << 26;

class CorpusInC : public fh_test::ConsoleMemoryTest {
protected:
    // "function i result" per row, as the reference driver prints them.
    std::string run(const std::string& image, std::span<const Row> rows, bool is64 = false) {
        const fh_test::MipsElfImage elf = translator_test::read_image(image);
        for (const fh_test::MipsElfSegment& segment : elf.segments) {
            for (uint32_t i = 0; i < segment.fileSize; ++i) {
                kalvo::write_u8(rdram, segment.vram + i, elf.image[segment.imageOffset + i]);
            }
        }
        const auto found = fh_test::c_corpus_registry().find(image);
        if (found == fh_test::c_corpus_registry().end()) {
            ADD_FAILURE() << "no C text for " << image;
            return {};
        }
        std::map<std::string, uint32_t> addresses;
        for (const fh_test::CCorpusFunction& f : found->second) {
            kalvo::add_function_lookup(f.vram, f.function);
            addresses[f.name] = f.vram;
        }

        fh_test::GameCaller caller(rdram);
        kalvo_context& ctx = caller.context();
        // The 64-bit ABI keeps the FPU in its 64-bit register mode.
        if (is64) cop0_status_write(&ctx, kFloatRegisterMode);
        std::string lines;
        for (size_t i = 0; i < rows.size(); ++i) {
            const Row& row = rows[i];
            const uint32_t address = addresses.at(row.name);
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
};

TEST_F(CorpusInC, PrintsWhatQemuMipsPrints) {
    const struct {
        const char* image;
        std::span<const Row> rows;
    } images[] = {
        {"switches", kSwitches}, {"delay_slots", kDelaySlots}, {"integers", kIntegers},
        {"calls", kCalls},       {"floats", kFloats},
    };
    for (const auto& [image, rows] : images) {
        SCOPED_TRACE(image);
        fh_test::clear_console_memory();
        EXPECT_EQ(run(image, rows), translator_test::run_reference(FH_QEMU_MIPS, image));
    }
}

TEST_F(CorpusInC, SixtyFourBitSetPrintsWhatQemuMips64Prints) {
    for (const auto& [image, rows] : {std::pair{"arith64", std::span<const Row>(kArith64)},
                                      std::pair{"ops64", std::span<const Row>(kOps64)}}) {
        SCOPED_TRACE(image);
        fh_test::clear_console_memory();
        EXPECT_EQ(run(image, rows, true), translator_test::run_reference(FH_QEMU_MIPS64, image));
    }
}

// Division by zero leaves the dividend in hi and -1 in lo (1 for a negative
// signed dividend); a float no 32-bit integer holds converts to the runtime
// header's defined value, 0x80000000.
TEST_F(CorpusInC, ResultsOnlyTheConsoleDefines) {
    EXPECT_EQ(run("console_only", kConsoleOnly),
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
              "ceil_w_s 10 80000000\n");
}

}  // namespace

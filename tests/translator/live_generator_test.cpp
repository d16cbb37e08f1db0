// The live generator's native code run for real: the console's defined edge
// values of its operations, the merging loads and stores against a model of
// their steps, the rounding modes and unordered compares, the cases it refuses,
// jump tables (a range stub that ends in switch_error), and the blocks and
// thunks the mod system links: reference and import slots, hooks, events,
// re-translated game functions.
#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "N64Kalvo/live_generator.h"
#include "N64Kalvo/operations.h"
#include "support/console_memory.h"
#include "translator/live_kit.h"
#include "translator/mips_assembler.h"
#include "translator/translation_fixture.h"

namespace live_generator_test {

using N64Kalvo::BinaryKind;
using N64Kalvo::InstrFields;
using N64Kalvo::InstrId;
using N64Kalvo::LiveGenerator;
using N64Kalvo::NativeCodeBlock;
using N64Kalvo::OperandKind;
using N64Kalvo::UnaryKind;
using translator_test::ContextBuilder;

// These numbers are MIPS register indexes, so kV0 is read back as ctx.r2, kA0 is set through
// ctx.r4 and kT1 through ctx.r9.
constexpr uint32_t kV0 = 2, kA0 = 4, kT0 = 8, kT1 = 9;
// Bit 31 is set, so a register holding this address must carry it sign-extended, as
// 0xFFFFFFFF80200000; the tests widen it through int32_t or sext32 before they store it in ctx.
constexpr uint32_t kData = 0x80200000;

// One function of the operations `emit` asks for, then a return.
using Emit = std::function<void(LiveGenerator&)>;

// Runs the whole generator sequence for one function with index 0: begin, the caller's operations,
// return, end, finalize. A refused operation shows up only in the block's `good` flag, so callers
// must check it, which `run` does. `emit` is called before this returns, so its lambda may capture
// locals by reference. The default setup has no local section table.
NativeCodeBlock buildFunction(const Emit& emit, N64Kalvo::LiveSetup setup = translator_test::runtime_live_setup(nullptr)) {
    static const N64Kalvo::TranslationContext context;
    LiveGenerator generator(1, setup);
    generator.beginFunction("f", 0);
    emit(generator);
    generator.returnFromFunction(context, 0);
    generator.endFunction();
    NativeCodeBlock block;
    generator.finalize(block);
    return block;
}

// The lookup result is dereferenced unchecked in these three helpers, so the id must belong to the
// family that is asked: a store id has to go through `store`, not `binary`.
void binary(LiveGenerator& g, InstrId id, InstrFields fields) { g.binaryOperation(*N64Kalvo::findBinaryOp(id), fields); }
void unary(LiveGenerator& g, InstrId id, InstrFields fields) { g.unaryOperation(*N64Kalvo::findUnaryOp(id), fields); }
void store(LiveGenerator& g, InstrId id, InstrFields fields) { g.storeOperation(*N64Kalvo::findStoreOp(id), fields); }

// The arguments run rd, rs, rt, unlike the operand order of assembly text. Immediate forms, loads
// and stores use rs as the source or base and rt as the target or stored register, so those
// callers pass 0 for rd.
InstrFields rdRsRt(int rd, int rs, int rt) {
    InstrFields f;
    f.rd = rd;
    f.rs = rs;
    f.rt = rt;
    return f;
}

// Runs blocks against emulated memory and one context that lasts for a whole test. Registers keep
// their values from one `run` to the next, so a test that loops over cases sets every register its
// result depends on before each call.
class LiveCode : public fh_test::ConsoleMemoryTest {
protected:
    void SetUp() override {
        fh_test::ConsoleMemoryTest::SetUp();
        fh_test::clear_console_memory();
        ctx = kalvo_context{};
        cop0_status_write(&ctx, 0);
        // Odd single registers are reached through this pointer, which must land on the upper word
        // of f0's slot for f1 to work. It is set after the status write so that this value stands.
        // It points into this very ctx, so a copy of the context would still refer to the
        // original's registers.
        ctx.f_odd = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(&ctx) + 260);
    }
    // The FPU control word lives outside ctx and its rounding mode acts on the host, so a mode
    // left behind, such as upward, would change the float results of later tests in the same
    // process.
    void TearDown() override {
        set_cop1_cs(0);
        fh_test::ConsoleMemoryTest::TearDown();
    }
    // A failed ASSERT leaves only this helper, not the calling test; the test goes on with an
    // unchanged ctx. An index with no entry makes `at` throw instead of calling a stray pointer.
    void run(const NativeCodeBlock& block, size_t function = 0) {
        ASSERT_TRUE(block.good);
        block.functionEntries.at(function)(rdram, &ctx);
    }
    kalvo_context ctx{};
};

// ---- fixed values ----------------------------------------------------------------------------------

TEST_F(LiveCode, AdduIntoRegisterZeroEmitsNothing) {
    // The empty function still holds whatever the generator puts around a body, so equal code
    // sizes mean that the addu added no bytes at all.
    const NativeCodeBlock empty = buildFunction([](LiveGenerator&) {});
    const NativeCodeBlock block = buildFunction([](LiveGenerator& g) { binary(g, InstrId::Addu, rdRsRt(0, kA0, kA0)); });
    ASSERT_TRUE(block.good);
    EXPECT_EQ(block.codeSize, empty.codeSize);
    // With r4 = 5 a sum that was written after all would show as 10 in r0.
    ctx.r4 = 5;
    run(block);
    EXPECT_EQ(ctx.r0, 0u);
}

// With the FPU's 32-bit register mode, odd f1 is the upper word of f0's slot.
TEST_F(LiveCode, LwcOneIntoAnOddRegisterChangesOnlyThatWord) {
    InstrFields f;
    f.rs = kA0;
    f.ft = 1;
    // ft and rt are the same five bits of a MIPS instruction, so both are set to describe the one
    // encoded register.
    f.rt = 1;
    f.imm16 = 4;
    const NativeCodeBlock block = buildFunction([&](LiveGenerator& g) { binary(g, InstrId::Lwc1, f); });
    kalvo::write_u32(rdram, kData + 4, 0xCAFEF00D);
    ctx.r4 = static_cast<uint64_t>(static_cast<int32_t>(kData));
    ctx.f0.u64 = 0x1111111122222222;
    ctx.f2.u64 = 0x3333333344444444;
    run(block);
    // The loaded word replaces the upper half and 0x22222222 stays below it. The check of f2
    // catches a load that went to a neighbouring slot.
    EXPECT_EQ(ctx.f0.u64, 0xCAFEF00D22222222);
    EXPECT_EQ(ctx.f2.u64, 0x3333333344444444u);
}

TEST_F(LiveCode, MultiplyAndDivideGiveTheConsolesHiAndLo) {
    // Dividing by zero leaves the dividend in hi; lo is all ones, or 1 when a signed dividend is
    // negative. Dividing the lowest value by -1 wraps: lo is the dividend, hi is 0. An x86 divide
    // instruction faults on both, so these rows also show that the code avoids it. Word forms
    // sign-extend each half, even unsigned ones: multu of two 0xFFFFFFFF is 0xFFFFFFFE00000001, so
    // hi is -2 and lo is 1.
    const struct {
        const char* name;
        InstrId id;
        uint64_t rs, rt, hi, lo;
    } cases[] = {
        {"div 7/0", InstrId::Div, 7, 0, 7, ~0ull},
        {"div -7/0", InstrId::Div, static_cast<uint64_t>(-7), 0, static_cast<uint64_t>(-7), 1},
        {"divu x/0", InstrId::Divu, 0x80000005ull, 0, 0xFFFFFFFF80000005ull, ~0ull},
        {"ddiv INT64_MIN/-1", InstrId::Ddiv, 0x8000000000000000ull, ~0ull, 0, 0x8000000000000000ull},
        {"ddiv x/0", InstrId::Ddiv, static_cast<uint64_t>(-9), 0, static_cast<uint64_t>(-9), 1},
        {"ddivu x/0", InstrId::Ddivu, 9, 0, 9, ~0ull},
        {"div 0x80000000/-1", InstrId::Div, 0xFFFFFFFF80000000ull, ~0ull, 0, 0xFFFFFFFF80000000ull},
        {"div -7/2", InstrId::Div, static_cast<uint64_t>(-7), 2, static_cast<uint64_t>(-1), static_cast<uint64_t>(-3)},
        {"divu 0xFFFFFFFF/2", InstrId::Divu, ~0ull, 2, 1, 0x7FFFFFFF},
        {"mult 0x7FFFFFFF*2", InstrId::Mult, 0x7FFFFFFF, 2, 0, static_cast<uint64_t>(-2)},
        {"multu 0xFFFFFFFF*0xFFFFFFFF", InstrId::Multu, ~0ull, ~0ull, static_cast<uint64_t>(-2), 1},
        {"dmult -1*-1", InstrId::Dmult, ~0ull, ~0ull, 0, 1},
        {"dmultu max*2", InstrId::Dmultu, ~0ull, 2, 1, static_cast<uint64_t>(-2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const NativeCodeBlock block = buildFunction([&](LiveGenerator& g) {
            g.multiplyDivide(c.id, kA0, 5);
            // hi and lo are copied to r2 and r3 inside the same function, so the results are seen
            // through mfhi and mflo, as translated code would see them.
            unary(g, InstrId::Mfhi, rdRsRt(kV0, 0, 0));
            unary(g, InstrId::Mflo, rdRsRt(3, 0, 0));
        });
        ctx.r4 = c.rs;
        ctx.r5 = c.rt;
        run(block);
        EXPECT_EQ(ctx.r2, c.hi);
        EXPECT_EQ(ctx.r3, c.lo);
    }
}

// ---- merging loads and stores -----------------------------------------------------------------------

uint64_t sext32(uint64_t v) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v))); }

// The merge steps over the console's memory layout, written out plainly; a
// word form's merged word is sign-extended into the whole register, as the
// processor's 64-bit operation gives it (lwr too, where it leaves bit 31).
uint64_t modelLoad(uint8_t* rdram, BinaryKind kind, uint64_t initial, uint32_t address) {
    // Traced for lwl at offset 1 over the pattern word 0x8192A3B4: the shift is 8 bits, the word
    // becomes 0x92A3B400, the mask clears only the lowest byte, and the register keeps its own
    // lowest byte there.
    const bool dword = kind == BinaryKind::LoadDL || kind == BinaryKind::LoadDR;
    const bool left = kind == BinaryKind::LoadDL || kind == BinaryKind::LoadWL;
    const uint32_t m = dword ? 7 : 3;
    uint32_t shift = address & m;
    const uint32_t aligned = address & ~m;
    const uint64_t unit = dword ? kalvo::read_u64(rdram, aligned) : sext32(kalvo::read_u32(rdram, aligned));
    // Left forms count from the start of the unit and right forms from its end. For lwr, offset 3
    // gives shift 0 and takes the whole word, while offset 0 gives 24 bits and takes a single
    // byte.
    if (!left) shift = m - shift;
    shift *= 8;
    // The mask marks the register bits that the load replaces. It also discards the ones that a
    // sign-extended word brings down in a right shift: 0xFFFFFFFF8192A3B4 >> 24 ends in 0xFF81,
    // and the mask 0xFF leaves 0x81.
    uint64_t mask = dword ? (left ? ~0ull << shift : ~0ull >> shift)
                          : sext32(left ? 0xFFFFFFFFu << shift : 0xFFFFFFFFu >> shift);
    uint64_t value = left ? unit << shift : unit >> shift;
    if (kind == BinaryKind::LoadWL) value = sext32(value);
    const uint64_t merged = (value & mask) | (initial & ~mask);
    // For word forms only the low 32 bits of the merge matter; the register's old upper half is
    // lost even when the load replaced a single byte.
    return dword ? merged : sext32(merged);
}

// The store counterpart reads the aligned unit, replaces the masked bytes and writes the unit
// back. For swl at offset 1 with a low word of 0x89ABCDEF over 0x8192A3B4, the value shifts to
// 0x89ABCD, the mask is 0x00FFFFFF and memory ends as 0x8189ABCD.
void modelStore(uint8_t* rdram, N64Kalvo::StoreKind kind, uint64_t v, uint32_t address) {
    const bool dword = kind == N64Kalvo::StoreKind::SDL || kind == N64Kalvo::StoreKind::SDR;
    const bool left = kind == N64Kalvo::StoreKind::SDL || kind == N64Kalvo::StoreKind::SWL;
    const uint32_t m = dword ? 7 : 3;
    uint32_t shift = address & m;
    const uint32_t aligned = address & ~m;
    const uint64_t unit = dword ? kalvo::read_u64(rdram, aligned) : sext32(kalvo::read_u32(rdram, aligned));
    if (!left) shift = m - shift;
    shift *= 8;
    // The value is not cut to 32 bits first. In swl, bits of the register's upper half can shift
    // down into the word, but they land exactly where the mask is clear: with a shift of 8, bits
    // 32-39 fall on bits 24-31.
    const uint64_t value = left ? v >> shift : v << shift;
    const uint64_t mask = dword ? (left ? ~0ull >> shift : ~0ull << shift)
                                : (left ? 0xFFFFFFFFu >> shift : 0xFFFFFFFFu << shift);
    const uint64_t merged = (value & mask) | (unit & ~mask);
    if (dword) {
        kalvo::write_u64(rdram, aligned, merged);
    } else {
        // The cast drops the upper half, which holds nothing but the sign extension of the word
        // that was read.
        kalvo::write_u32(rdram, aligned, static_cast<uint32_t>(merged));
    }
}

void fillPattern(uint8_t* rdram) {
    // The step 0x11 is odd, so the sixteen bytes (0x81, 0x92 up to 0xF8, then 0x09 up to 0x80) all
    // differ, and a byte taken from the wrong place shows in the result.
    for (uint32_t i = 0; i < 16; ++i) kalvo::write_u8(rdram, kData + i, static_cast<uint8_t>(0x81 + 0x11 * i));
}

TEST_F(LiveCode, MergingLoadsFollowTheirStepsAndTheCPathsRoutines) {
    // The word forms use only the first four values, by initialCount; the doubleword forms use all
    // eight.
    const uint64_t initials[] = {0, ~0ull, 0x0123456789ABCDEFull, 0xFEDCBA9876543210ull,
                                 0x7F7F7F7F7F7F7F7Full, 0x8000000000000001ull, 0x00000000FFFFFFFFull, 0x5555AAAA5555AAAAull};
    const struct {
        InstrId id;
        BinaryKind kind;
        gpr (*routine)(uint8_t*, gpr, gpr, gpr);
        uint32_t offsets;
        size_t initialCount;
    } loads[] = {
        {InstrId::Lwl, BinaryKind::LoadWL, kalvo::do_lwl, 4, 4},
        {InstrId::Lwr, BinaryKind::LoadWR, kalvo::do_lwr, 4, 4},
        {InstrId::Ldl, BinaryKind::LoadDL, kalvo::do_ldl, 8, 8},
        {InstrId::Ldr, BinaryKind::LoadDR, kalvo::do_ldr, 8, 8},
    };
    for (const auto& load : loads) {
        // rt is both the target and the source of the bytes that are kept, so r2 has to be loaded
        // with the initial value again before each run.
        InstrFields f = rdRsRt(0, kA0, kV0);
        const NativeCodeBlock block = buildFunction([&](LiveGenerator& g) { binary(g, load.id, f); });
        for (uint32_t offset = 0; offset < load.offsets; ++offset) {
            for (size_t i = 0; i < load.initialCount; ++i) {
                SCOPED_TRACE(testing::Message() << N64Kalvo::mnemonicOf(load.id) << " offset " << offset << " initial "
                                                << std::hex << initials[i]);
                fillPattern(rdram);
                const uint32_t address = kData + offset;
                ctx.r4 = sext32(address);
                ctx.r2 = initials[i];
                run(block);
                // The generated code is held against two separate references, the model above and
                // the runtime routine, so a failure of just one line tells which of them
                // disagrees.
                EXPECT_EQ(ctx.r2, modelLoad(rdram, load.kind, initials[i], address));
                EXPECT_EQ(ctx.r2, load.routine(rdram, initials[i], sext32(address), 0));
            }
        }
    }
}

TEST_F(LiveCode, MergingLoadEdges) {
    const uint32_t word = 0x89ABCDEF;
    kalvo::write_u32(rdram, kData, word);
    // The expected values are constants, so they stand even if the model and the routine shared a
    // mistake. In the third row the byte 0x89 replaces 0x88, giving 0x55667789; bit 31 is clear,
    // so the old upper half 0x11223344 becomes zero. In the last row 0xEF lands in the top byte
    // above the kept 0x776655, and bit 31 is set.
    const struct {
        InstrId id;
        uint32_t offset;
        uint64_t initial;
        uint64_t expected;
    } cases[] = {
        {InstrId::Lwl, 0, 0x1122334455667788ull, 0xFFFFFFFF89ABCDEFull},  // the whole word, sign-extended
        {InstrId::Lwr, 3, 0x1122334455667788ull, 0xFFFFFFFF89ABCDEFull},  // the whole word, sign-extended
        // Only the lowest byte of the word; the merged word is sign-extended
        // from the bit 31 the register kept.
        {InstrId::Lwr, 0, 0x1122334455667788ull, 0x0000000055667789ull},
        {InstrId::Lwr, 0, 0x00000000F0000000ull, 0xFFFFFFFFF0000089ull},
        {InstrId::Lwl, 3, 0x0000000088776655ull, 0xFFFFFFFFEF776655ull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << N64Kalvo::mnemonicOf(c.id) << " " << c.offset);
        const NativeCodeBlock block = buildFunction([&](LiveGenerator& g) { binary(g, c.id, rdRsRt(0, kA0, kV0)); });
        ctx.r4 = sext32(kData + c.offset);
        ctx.r2 = c.initial;
        run(block);
        EXPECT_EQ(ctx.r2, c.expected);
    }
}

TEST_F(LiveCode, MergingStoresFollowTheirStepsAndTheCPathsRoutines) {
    const uint64_t values[] = {0, ~0ull, 0x0123456789ABCDEFull, 0xFEDCBA9876543210ull,
                               0x7F7F7F7F7F7F7F7Full, 0x8000000000000001ull, 0x00000000FFFFFFFFull, 0x5555AAAA5555AAAAull};
    const struct {
        InstrId id;
        N64Kalvo::StoreKind kind;
        void (*routine)(uint8_t*, gpr, gpr, gpr);
        uint32_t offsets;
        size_t valueCount;
    } stores[] = {
        {InstrId::Swl, N64Kalvo::StoreKind::SWL, kalvo::do_swl, 4, 4},
        {InstrId::Swr, N64Kalvo::StoreKind::SWR, kalvo::do_swr, 4, 4},
        {InstrId::Sdl, N64Kalvo::StoreKind::SDL, kalvo::do_sdl, 8, 8},
        {InstrId::Sdr, N64Kalvo::StoreKind::SDR, kalvo::do_sdr, 8, 8},
    };
    for (const auto& s : stores) {
        const NativeCodeBlock block = buildFunction([&](LiveGenerator& g) { store(g, s.id, rdRsRt(0, kA0, kV0)); });
        for (uint32_t offset = 0; offset < s.offsets; ++offset) {
            for (size_t i = 0; i < s.valueCount; ++i) {
                SCOPED_TRACE(testing::Message() << N64Kalvo::mnemonicOf(s.id) << " offset " << offset << " value "
                                                << std::hex << values[i]);
                const uint32_t address = kData + offset;
                // Each of the three writers, model, routine and generated code, starts from a
                // fresh pattern. Without the refills, the later ones would merge into bytes
                // already stored, and a byte that was not written could pass as correct.
                fillPattern(rdram);
                modelStore(rdram, s.kind, values[i], address);
                // Both doublewords are kept although the store touches only the first, so a write
                // that runs past its aligned unit is caught too.
                const uint64_t modelled[2] = {kalvo::read_u64(rdram, kData), kalvo::read_u64(rdram, kData + 8)};
                fillPattern(rdram);
                // The store routine takes the value last, while the load routines above take the
                // old register value right after rdram.
                s.routine(rdram, sext32(address), 0, values[i]);
                const uint64_t routine[2] = {kalvo::read_u64(rdram, kData), kalvo::read_u64(rdram, kData + 8)};
                fillPattern(rdram);
                ctx.r4 = sext32(address);
                ctx.r2 = values[i];
                run(block);
                EXPECT_EQ(kalvo::read_u64(rdram, kData), modelled[0]);
                EXPECT_EQ(kalvo::read_u64(rdram, kData + 8), modelled[1]);
                EXPECT_EQ(kalvo::read_u64(rdram, kData), routine[0]);
                EXPECT_EQ(kalvo::read_u64(rdram, kData + 8), routine[1]);
            }
        }
    }
}

// ---- the FPU -------------------------------------------------------------------------------------------

// ctc1 and cfc1 of live code are the runtime's own word, which C text reads
// and writes: the console's bits of it, the rounding mode acting on the host.
TEST_F(LiveCode, FpuControlIsTheWordCTextShares) {
    const NativeCodeBlock write = buildFunction([](LiveGenerator& g) { g.writeFpuControl(kA0); });
    const NativeCodeBlock read = buildFunction([](LiveGenerator& g) { g.readFpuControl(kV0); });
    // The low two bits select the rounding mode, here 2 for upward. The other bits are set so that
    // those the console lacks can be seen to drop: 0xFFFFFFF6 & 0x0183FFFF is 0x0183FFF6.
    ctx.r4 = 0xFFFFFFF6;
    run(write);
    EXPECT_EQ(get_cop1_cs(), 0x0183FFF6u);  // bits 31-25 and 22-18 do not exist
    EXPECT_EQ(std::fegetround(), FE_UPWARD);
    // This is the opposite direction: the word is set from C++ and read by live code, so a private
    // copy kept by the generated code would return the earlier value.
    set_cop1_cs(0x01000001);
    run(read);
    EXPECT_EQ(ctx.r2, 0x01000001u);
}

// With the flush bit (FS, 24) set, a product below the smallest normal single
// is 0 on the console; without it, the denormal.
TEST_F(LiveCode, FlushBitFlushesDenormalResults) {
    InstrFields f;
    f.fd = 0;
    f.fs = 12;
    f.ft = 14;
    const NativeCodeBlock block = buildFunction([&](LiveGenerator& g) {
        // The control word is written in the same function just before the multiply, so the new
        // flush setting has to act on the next operation at once.
        g.writeFpuControl(kA0);
        binary(g, InstrId::MulS, f);
    });
    // The exact product is about 1e-40, below the smallest normal single of about 1.18e-38.
    // Counted in denormal steps of 2^-149 it is 71362, or 0x116C2. The flushing case runs first,
    // so the second one also shows that clearing the bit turns flushing off again.
    for (const auto& [control, product] : {std::pair{1u << 24, 0u}, std::pair{0u, 0x000116C2u}}) {
        SCOPED_TRACE(control);
        ctx.r4 = control;
        ctx.f12.u32l = 0x1E3CE508;  // 1e-20f
        ctx.f14.u32l = 0x1E3CE508;
        run(block);
        EXPECT_EQ(ctx.f0.u32l, product);
    }
}

float floatOf(uint32_t bits) { return std::bit_cast<float>(bits); }

TEST_F(LiveCode, ConversionsRoundAsTheConsoleDoes) {
    InstrFields f;
    f.fd = 2;
    f.fs = 12;
    // Each converter loads the control word from r4 before it converts, so one block serves all
    // four modes. `id` is captured by value, and `f` is shared by all converters.
    const auto converter = [&](InstrId id) {
        return buildFunction([&, id](LiveGenerator& g) {
            g.writeFpuControl(kA0);
            unary(g, id, f);
        });
    };
    const NativeCodeBlock cvt = converter(InstrId::CvtWS);
    const NativeCodeBlock round = converter(InstrId::RoundWS);
    const NativeCodeBlock trunc = converter(InstrId::TruncWS);
    const NativeCodeBlock floor = converter(InstrId::FloorWS);
    // Halves tell the modes apart: 2.5 gives 2, 2, 3, 2 and -2.5 gives -2, -2, -2, -3 over modes 0
    // to 3. 1.5 and 2.5 both becoming 2 in mode 0 shows ties going to even instead of away from
    // zero.
    const float inputs[] = {1.5f, -1.5f, 2.5f, -2.5f};
    // cvt.w.s by mode (nearest even, toward zero, upward, downward).
    const int32_t byMode[4][4] = {{2, -2, 2, -2}, {1, -1, 2, -2}, {2, -1, 3, -2}, {1, -2, 2, -3}};
    for (uint32_t mode = 0; mode < 4; ++mode) {
        for (size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " input " << inputs[i]);
            ctx.r4 = mode;
            ctx.f12.fl = inputs[i];
            run(cvt);
            EXPECT_EQ(static_cast<int32_t>(ctx.f2.u32l), byMode[mode][i]);
            // round.w halves to even whatever the mode.
            run(round);
            // r4 still holds the current mode, so round.w runs under each of them and must still
            // match the row of mode 0.
            EXPECT_EQ(static_cast<int32_t>(ctx.f2.u32l), byMode[0][i]);
        }
    }
    // NaN and values no word holds give the runtime header's 0x80000000.
    const struct {
        // 3e9 and -3e9 lie outside the signed 32-bit range, which ends at 2147483647 and
        // -2147483648.
        const NativeCodeBlock* block;
        float input;
        uint32_t expected;
    } edges[] = {
        {&cvt, std::numeric_limits<float>::quiet_NaN(), 0x80000000u}, {&round, floatOf(0x7F800000), 0x80000000u},
        {&round, -3e9f, 0x80000000u}, {&trunc, std::numeric_limits<float>::quiet_NaN(), 0x80000000u},
        {&trunc, -7.9f, static_cast<uint32_t>(-7)}, {&floor, -7.1f, static_cast<uint32_t>(-8)},
        {&floor, 3e9f, 0x80000000u},
    };
    for (const auto& e : edges) {
        SCOPED_TRACE(e.input);
        // Mode 0 is nearest, which would turn -7.9 into -8 and -7.1 into -7. The expected -7 from
        // trunc and -8 from floor must therefore come from the instructions themselves.
        ctx.r4 = 0;
        ctx.f12.fl = e.input;
        run(*e.block);
        EXPECT_EQ(ctx.f2.u32l, e.expected);
    }
}

TEST_F(LiveCode, FloatComparesOfNanFollowTheirKinds) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // When either operand is NaN, the unordered forms (un, ueq, ult, ule) give 1 and the ordered
    // ones (eq, lt, le) give 0. The rows without NaN check that the unordered forms still compare
    // ordinary numbers.
    const struct {
        InstrId id;
        float a, b;
        uint64_t expected;
    } cases[] = {
        {InstrId::CUnS, nan, 1.0f, 1},  {InstrId::CUnS, 1.0f, 2.0f, 0},  {InstrId::CUeqS, 1.0f, nan, 1},
        {InstrId::CUeqS, 1.0f, 1.0f, 1}, {InstrId::CUeqS, 1.0f, 2.0f, 0}, {InstrId::CUltS, nan, nan, 1},
        {InstrId::CUltS, 1.0f, 2.0f, 1}, {InstrId::CUltS, 2.0f, 1.0f, 0}, {InstrId::CUleS, nan, 0.0f, 1},
        {InstrId::CUleS, 2.0f, 2.0f, 1}, {InstrId::CUleS, 3.0f, 2.0f, 0}, {InstrId::CEqS, nan, nan, 0},
        {InstrId::CEqS, 2.0f, 2.0f, 1},  {InstrId::CLtS, nan, 1.0f, 0},   {InstrId::CLtS, 1.0f, 2.0f, 1},
        {InstrId::CLeS, 1.0f, nan, 0},   {InstrId::CLeS, 2.0f, 2.0f, 1},  {InstrId::CLeS, 3.0f, 2.0f, 0},
    };
    InstrFields f;
    f.fs = 12;
    f.ft = 14;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << N64Kalvo::mnemonicOf(c.id) << " " << c.a << " " << c.b);
        // The condition reaches a register through a branch on it.
        const NativeCodeBlock block = buildFunction([&](LiveGenerator& g) {
            binary(g, c.id, f);
            // What is emitted between openBranch and closeBranch runs only if the branch condition
            // holds, so r2 becomes 1 on a true compare and keeps the 0 set before the call
            // otherwise.
            g.openBranch(*N64Kalvo::findBranchOp(InstrId::Bc1t), InstrFields{});
            binary(g, InstrId::Addiu, [] {
                // addiu writes rt from rs plus the immediate; with rs as register zero this is
                // simply r2 = 1.
                InstrFields one = rdRsRt(0, 0, kV0);
                one.imm16 = 1;
                return one;
            }());
            g.closeBranch();
        });
        ctx.r2 = 0;
        ctx.f12.fl = c.a;
        ctx.f14.fl = c.b;
        run(block);
        EXPECT_EQ(ctx.r2, c.expected);
    }
    // The double forms compare in double precision: 1 + 2^-40 is not 1.
    const NativeCodeBlock eqD = buildFunction([&](LiveGenerator& g) {
        binary(g, InstrId::CEqD, f);
        // bc1f takes its body when the compare was false, so r2 = 1 here means not equal.
        g.openBranch(*N64Kalvo::findBranchOp(InstrId::Bc1f), InstrFields{});
        InstrFields one = rdRsRt(0, 0, kV0);
        one.imm16 = 1;
        binary(g, InstrId::Addiu, one);
        g.closeBranch();
    });
    ctx.r2 = 0;
    // A single has 24 significant bits and would round this to exactly 1.0; a double keeps it, so
    // comparing in the wrong width would leave r2 at 0.
    ctx.f12.d = 1.0 + std::ldexp(1.0, -40);
    ctx.f14.d = 1.0;
    run(eqD);
    EXPECT_EQ(ctx.r2, 1u);
}

// ---- refusals -----------------------------------------------------------------------------------------

TEST(LiveGenerator, RefusedCasesGiveABlockThatIsNotGood) {
    const N64Kalvo::TranslationContext context;
    // The refused operation itself reports nothing. The generator goes on through return and end,
    // and the refusal surfaces after finalize as a block with no code and no entries, so nothing
    // half-built can be called.
    const struct {
        const char* name;
        Emit emit;
    } cases[] = {
        {"a label never placed", [](LiveGenerator& g) { g.jumpToLabel("L_80001000"); }},
        {"a named call", [](LiveGenerator& g) { g.callNamedFunction("game_function"); }},
        {"a WordHigh operand",
         [](LiveGenerator& g) {
             g.unaryOperation({UnaryKind::Plain, OperandKind::WordHighFd, OperandKind::GprRt, false, false},
                              rdRsRt(0, 0, 4));
         }},
        {"a branch with a relocation",
         [](LiveGenerator& g) {
             InstrFields f = rdRsRt(0, 4, 5);
             f.relocType = N64Kalvo::kRelocMipsLo16;
             g.openBranch(*N64Kalvo::findBranchOp(InstrId::Beq), f);
             g.closeBranch();
         }},
        {"a branch on a float comparison",
         [](LiveGenerator& g) {
             // Some rows edit a copy of a valid descriptor, so the one changed field is what
             // causes the refusal.
             N64Kalvo::BranchOpDesc desc = *N64Kalvo::findBranchOp(InstrId::Beq);
             desc.comparison = BinaryKind::EqSingle;
             g.openBranch(desc, rdRsRt(0, 4, 5));
             g.closeBranch();
         }},
        {"ConstTrue",
         [](LiveGenerator& g) {
             N64Kalvo::BinaryOpDesc desc = *N64Kalvo::findBinaryOp(InstrId::Addu);
             desc.kind = BinaryKind::ConstTrue;
             g.binaryOperation(desc, rdRsRt(2, 4, 5));
         }},
        {"a syscall without a handler", [](LiveGenerator& g) { g.systemCall(0x80001000); }},
        {"a HI16 relocation on an addition",
         [](LiveGenerator& g) {
             // HI16 stands for the upper half of an address, which belongs in a lui; addiu adds a
             // low immediate.
             InstrFields f = rdRsRt(0, 4, 2);
             f.relocType = N64Kalvo::kRelocMipsHi16;
             binary(g, InstrId::Addiu, f);
         }},
    };
    // A local section table is supplied, so the relocation rows cannot be refused merely because
    // there is none. The table is static because the setup holds only a pointer to it.
    static uint32_t sections[1] = {0x80400000};
    N64Kalvo::LiveSetup setup = translator_test::runtime_live_setup(sections);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const NativeCodeBlock block = buildFunction(c.emit, setup);
        EXPECT_FALSE(block.good);
        EXPECT_EQ(block.code, nullptr);
        EXPECT_TRUE(block.functionEntries.empty());
    }

    // A local call of a function that was never begun.
    LiveGenerator generator(2, setup);
    // Two functions are announced but only index 0 is begun, so the call to index 1 has no code to
    // go to when finalize runs.
    generator.beginFunction("f", 0);
    generator.callLocalFunction(context, 1);
    generator.returnFromFunction(context, 0);
    generator.endFunction();
    NativeCodeBlock block;
    generator.finalize(block);
    EXPECT_FALSE(block.good);
}

// The mod system gives no syscall handler; game code translated again may.
TEST_F(LiveCode, SyscallCallsTheHandlerOfTheSetUp) {
    // The handler is a plain function pointer, so its lambda can capture nothing; a static local
    // is how the result gets back to the test.
    static uint32_t seen = 0;
    N64Kalvo::LiveSetup setup = translator_test::runtime_live_setup(nullptr);
    setup.syscallHandler = [](uint8_t*, kalvo_context*, uint32_t vram) { seen = vram; };
    run(buildFunction([](LiveGenerator& g) { g.systemCall(0x80001234); }, setup));
    EXPECT_EQ(seen, 0x80001234u);
}

// ---- jump tables ----------------------------------------------------------------------------------------

constexpr uint32_t F = ContextBuilder::kBase;
// The twelve instructions end at F + 48, so the table at F + 0x80 does not overlap them. Its low
// half 0x1080 is positive as a signed immediate, so lui 0x8000 needs no carry correction.
constexpr uint32_t kTable = F + 0x80;

// f(t1 = 4 x index): v0 = 1, 2 or 3 through a three-entry table.
ContextBuilder tableContext() {
    using namespace translator_test;
    // There is no range check before the lw, so an index past the table reaches the generated
    // dispatch itself. The three arms start at F + 24, F + 32 and F + 40; each is a jr with its
    // addiu in the delay slot.
    ContextBuilder c;
    c.function("dispatch", F,
               {lui(kT0, 0x8000), addiu(kT0, kT0, static_cast<int32_t>(kTable & 0xFFFF)), addu(kT0, kT0, kT1),
                lw(kT0, 0, kT0), jr(kT0), nop(), jr(kRa), addiu(kV0, kZero, 1), jr(kRa), addiu(kV0, kZero, 2), jr(kRa),
                addiu(kV0, kZero, 3)});
    c.word(kTable, F + 24);
    c.word(kTable + 4, F + 32);
    c.word(kTable + 8, F + 40);
    return c;
}

TEST_F(LiveCode, JumpTablesDispatchOnWholeEntries) {
    ContextBuilder c = tableContext();
    NativeCodeBlock block;
    ASSERT_TRUE(translator_test::translate_live(c.context, translator_test::runtime_live_setup(nullptr), block));
    ASSERT_EQ(block.jumpTables.size(), 1u);
    // A distance that is no multiple of 4 rounds down to its entry, as the C text's index >> 2 does.
    const struct {
        // An addend of 6 gives 6 >> 2 = 1, the second entry, so v0 = 2; 11 gives index 2 and v0 =
        // 3.
        uint64_t addend, v0;
    } cases[] = {{0, 1}, {4, 2}, {8, 3}, {6, 2}, {11, 3}};
    for (const auto& k : cases) {
        ctx.r9 = k.addend;
        run(block);
        EXPECT_EQ(ctx.r2, k.v0) << k.addend;
    }
}

TEST_F(LiveCode, AJumpTableReachedPastItsEndEndsInSwitchError) {
    ContextBuilder c = tableContext();
    NativeCodeBlock block;
    ASSERT_TRUE(translator_test::translate_live(c.context, translator_test::runtime_live_setup(nullptr), block));
    // 12 >> 2 is 3, one past the last index of the three-entry table.
    ctx.r9 = 12;
    // The statement runs in a child process, so the exit and the redirected output do not touch
    // this one. The pattern is matched against the child's standard error, hence the redirection.
    // The address 0x80001010 is F + 16, the jr of the dispatch, and 0x80001080 is kTable.
    EXPECT_EXIT(
        {
            // switch_error writes to standard output.
            dup2(STDERR_FILENO, STDOUT_FILENO);
            block.functionEntries[0](rdram, &ctx);
        },
        testing::ExitedWithCode(1), "Switch-case out of bounds in dispatch at 0x80001010 for jump table at 0x80001080");
}

// Game functions translated again for hooks: calls go through the runtime's
// lookup and tables through the runtime's section addresses.
TEST_F(LiveCode, RetranslatedGameFunctionsUseTheRuntimesLookupAndSections) {
    using namespace translator_test;
    ContextBuilder c = tableContext();
    c.context.sections[0].relocatable = true;
    c.context.useLookupForAllCalls = true;
    // caller: jal dispatch, then v1 = v0.
    c.function("caller", F + 0x100, {jal(F), nop(), jr(kRa), or_(3, kV0, kZero)});
    // Only entry 2 holds the real load address. If the index map were ignored, section 0 would
    // resolve to 0xDEAD0000 and the table read would miss.
    static uint32_t runtimeSections[3] = {0xDEAD0000, 0xBEEF0000, F};
    N64Kalvo::LiveSetup setup = runtime_live_setup(runtimeSections);
    setup.sectionIndexMap = {2};
    NativeCodeBlock block;
    ASSERT_TRUE(translate_live(c.context, setup, block));
    ctx.r9 = 8;
    run(block, 0);
    EXPECT_EQ(ctx.r2, 3u);

    static int lookedUp = 0;
    // Registered after the translation, so the call has to find it at run time. The replacement
    // returns 0x77, which the compiled dispatch in the same block cannot produce, so r3 tells
    // which of the two was called.
    kalvo::add_function_lookup(F, [](uint8_t*, kalvo_context* context) {
        ++lookedUp;
        context->r2 = 0x77;
    });
    run(block, 1);
    EXPECT_EQ(lookedUp, 1);
    EXPECT_EQ(ctx.r3, 0x77u);
}

// ---- blocks and thunks ---------------------------------------------------------------------------------

TEST(LiveBlock, ContextWithoutGameCallsHasNoReferenceSites) {
    // Nothing is executed here, only the block's bookkeeping is read, so the test needs neither
    // console memory nor a context.
    ContextBuilder c = tableContext();
    NativeCodeBlock block;
    ASSERT_TRUE(translator_test::translate_live(c.context, translator_test::runtime_live_setup(nullptr), block));
    EXPECT_EQ(block.referenceSiteCount(), 0u);
    EXPECT_TRUE(block.importSites.empty());
    EXPECT_EQ(block.executableOffset, 0);
}

struct Recorded {
    std::vector<uint64_t> values;
};
// Shared storage for callbacks that are plain function pointers and cannot capture. It outlives a
// test, so a user clears it before recording.
Recorded& recorded() {
    static Recorded r;
    return r;
}

TEST_F(LiveCode, ReferenceCallsReachTheirTargetOnceBound) {
    using namespace translator_test;
    ContextBuilder c;
    c.function("f", F, {jal(0), nop(), jr(kRa), nop()});
    // The symbol's section 5 and offset 0x120 must match those of the relocation below. The jal
    // itself encodes target 0, so the call can reach its function only through the relocation.
    c.context.referenceSymbols = {{"game_function", 5, 0x120, true}};
    c.reloc(0, F, N64Kalvo::kRelocMips26, 5, 0x120, true, 0);
    NativeCodeBlock block;
    ASSERT_TRUE(translate_live(c.context, runtime_live_setup(nullptr), block));
    ASSERT_EQ(block.referenceSiteCount(), 1u);
    // The key packs the section into the low 32 bits and the offset into the high ones:
    // 0x0000012000000005.
    EXPECT_EQ(block.referenceSiteKey(0), 5u | (uint64_t{0x120} << 32));
    // An unbound reference slot holds -2, while an unbound import slot holds -1, so the two kinds
    // can be told apart. A block must not be run while a slot it calls through still holds its
    // marker.
    EXPECT_EQ(*block.referenceSites[0].second, static_cast<uint64_t>(-2));
    // The unary plus turns the captureless lambda into a function pointer, which reinterpret_cast
    // can then convert; the closure object itself could not be cast.
    block.setReferenceSiteTarget(0, reinterpret_cast<const void*>(+[](uint8_t*, kalvo_context* context) {
        context->r2 = 0x51;
    }));
    run(block);
    EXPECT_EQ(ctx.r2, 0x51u);
}

TEST_F(LiveCode, OneBindingServesEveryCallOfAnImport) {
    using namespace translator_test;
    ContextBuilder c;
    c.function("f", F, {jal(0), nop(), jal(0), nop(), jr(kRa), nop()});
    // The relocations name import 1, so the list needs at least two entries.
    c.context.importSymbols.resize(2);
    c.reloc(0, F, N64Kalvo::kRelocMips26, N64Kalvo::kSectionImport, 0, true, 1);
    c.reloc(0, F + 8, N64Kalvo::kRelocMips26, N64Kalvo::kSectionImport, 0, true, 1);
    NativeCodeBlock block;
    ASSERT_TRUE(translate_live(c.context, runtime_live_setup(nullptr), block));
    ASSERT_EQ(block.importSites.count(1), 2u);
    for (const auto& [index, slot] : block.importSites) EXPECT_EQ(*slot, ~0ull);
    block.bindImport(0, nullptr);  // no calls: nothing changes
    // One bind fills both slots filed under index 1. Each call adds 1 to r2, so a slot left
    // unbound could not give the expected 2.
    block.bindImport(1, reinterpret_cast<const void*>(+[](uint8_t*, kalvo_context* context) { ++context->r2; }));
    ctx.r2 = 0;
    run(block);
    EXPECT_EQ(ctx.r2, 2u);
}

TEST_F(LiveCode, HooksRunAroundTheBodyAndEventsAddTheBaseIndex) {
    using namespace translator_test;
    recorded().values.clear();
    ContextBuilder c;
    c.function("f", F, {jr(kRa), addiu(kV0, kZero, 9)});
    N64Kalvo::LiveSetup setup = runtime_live_setup(nullptr);
    setup.runHook = [](uint8_t*, kalvo_context* context, size_t slot) {
        recorded().values.push_back(slot);
        recorded().values.push_back(context->r2);
    };
    // Each pair gives a function index and the slot number handed to runHook: function 0 has entry
    // slot 3 and return slot 4.
    setup.entryHooks = {{0, 3}};
    setup.returnHooks = {{0, 4}};
    NativeCodeBlock block;
    ASSERT_TRUE(translate_live(c.context, setup, block));
    run(block);
    // The entry hook sees r2 still 0 and the return hook sees 9, so the return hook runs after the
    // delay slot of the jr, where the value is set.
    EXPECT_EQ(recorded().values, (std::vector<uint64_t>{3, 0, 4, 9}));

    recorded().values.clear();
    setup.entryHooks.clear();
    setup.returnHooks.clear();
    setup.baseEventIndex = 10;
    setup.triggerEvent = [](uint8_t*, kalvo_context*, uint32_t event) { recorded().values.push_back(event); };
    run(buildFunction([](LiveGenerator& g) { g.triggerModEvent(2); }, setup));
    // The event number emitted is relative to the mod: 2 plus the base index 10 gives 12.
    EXPECT_EQ(recorded().values, (std::vector<uint64_t>{12}));
}

// Where the thunk's target returns to: a tail call leaves the thunk's caller there.
const void* g_returnAddress = nullptr;
uint64_t g_value = 0;

// The third argument is the value the thunk supplies; callers of the thunk pass only the first
// two. noinline keeps this a call of its own, so the recorded return address belongs to whoever
// entered it.
__attribute__((noinline)) void thunkTarget(uint8_t*, kalvo_context*, uint64_t value) {
    g_value = value;
    g_returnAddress = __builtin_return_address(0);
}

TEST_F(LiveCode, ThunksTailCallTheirTargetWithTheirValue) {
    N64Kalvo::NativeThunk thunk = N64Kalvo::buildNativeThunk(reinterpret_cast<const void*>(&thunkTarget), 5);
    ASSERT_NE(thunk.entry, nullptr);
    thunk.entry(rdram, &ctx);
    EXPECT_EQ(g_value, 5u);
    const auto* code = static_cast<const uint8_t*>(thunk.code);
    const auto* back = static_cast<const uint8_t*>(g_returnAddress);
    // A thunk that called its target would leave a return address inside its own code. With a
    // jump, the address is the one of the call to thunk.entry in this test. The check covers the
    // first 64 bytes of the thunk.
    EXPECT_FALSE(back >= code && back < code + 64) << "the target returned into the thunk";
    thunk.release();
    EXPECT_EQ(thunk.code, nullptr);
    EXPECT_EQ(thunk.entry, nullptr);
}

TEST(LiveBlock, BlocksMoveAndFreeTheirCode) {
    ContextBuilder c = tableContext();
    NativeCodeBlock block;
    ASSERT_TRUE(translator_test::translate_live(c.context, translator_test::runtime_live_setup(nullptr), block));
    // Kept to show that a move hands over the same code at the same address, so pointers into it
    // stay valid. The source is left with a null pointer and not good, which leaves one owner to
    // free the code.
    void* code = block.code;
    NativeCodeBlock moved(std::move(block));
    EXPECT_EQ(block.code, nullptr);
    EXPECT_FALSE(block.good);
    EXPECT_EQ(moved.code, code);
    EXPECT_TRUE(moved.good);
    moved = NativeCodeBlock();
    EXPECT_EQ(moved.code, nullptr);
}

}  // namespace

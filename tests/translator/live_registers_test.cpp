// The live generator's register cache through the whole translation:
// hand-assembled functions whose results depend on what the cache defers.
// A 32-bit result held as its low word must be sign-extended before anything
// reads all 64 bits; an array address left undone (sll, then addu of a base)
// must be done before its base changes, before a jump or label, and before
// anything else reads it; a function without hi and lo caches more registers.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "N64Kalvo/live_generator.h"
#include "support/console_memory.h"
#include "translator/live_kit.h"
#include "translator/mips_assembler.h"
#include "translator/translation_fixture.h"

namespace live_registers_test {

using namespace translator_test;

constexpr uint32_t kRegV0 = 2, kRegV1 = 3, kRegA0 = 4, kRegA1 = 5, kRegA2 = 6, kRegA3 = 7;
constexpr uint32_t kRegT0 = 8, kRegT1 = 9, kRegT2 = 10, kRegT3 = 11, kRegT4 = 12, kRegT5 = 13, kRegT6 = 14,
                   kRegT7 = 15, kRegT8 = 24;
constexpr uint32_t kFunction = ContextBuilder::kBase;
constexpr uint32_t kWords = 0x80200000;  // kWords + 4i holds kWordBase + i

uint64_t sext(uint32_t v) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v))); }

struct RegisterRow {
    const char* name;
    std::vector<uint32_t> code;
    uint64_t args[4];
    uint32_t wordBase;  // the words at kWords, 0 for none
    uint64_t v0;
    uint64_t v1;
    // More to check after the call (the context's other registers, memory).
    std::function<void(const kalvo_context&, uint8_t*)> also;
};

class LiveRegisters : public fh_test::ConsoleMemoryTest {
protected:
    // The function translated as the mod system does (planned registers),
    // called with the row's arguments.
    kalvo_context run(const RegisterRow& row) {
        ContextBuilder c;
        c.function("f", kFunction, row.code);
        N64Kalvo::NativeCodeBlock block;
        kalvo_context ctx{};
        if (!translate_live(c.context, runtime_live_setup(nullptr), block)) {
            ADD_FAILURE() << "no code";
            return ctx;
        }
        fh_test::clear_console_memory();
        if (row.wordBase != 0) {
            for (uint32_t i = 0; i < 64; ++i) kalvo::write_u32(rdram, kWords + 4 * i, row.wordBase + i);
        }
        cop0_status_write(&ctx, 0);
        ctx.f_odd = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(&ctx) + 260);
        ctx.r4 = row.args[0];
        ctx.r5 = row.args[1];
        ctx.r6 = row.args[2];
        ctx.r7 = row.args[3];
        block.functionEntries.at(0)(rdram, &ctx);
        return ctx;
    }
};

// The rows' loops, natively.
uint32_t manyRegistersLoop(uint32_t count) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i != count; ++i) sum = ((sum + ((((i + 3) ^ 5) + 7) << 1)) + 11) ^ 13;
    return sum;
}

uint32_t multiplyLoop(uint32_t count) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i != count; ++i) sum = (sum + (i + 3) * (i ^ 5)) ^ 7;
    return sum;
}

TEST_F(LiveRegisters, DeferredWorkIsDoneBeforeAnythingDependsOnIt) {
    const int32_t toL = offsetTo(kFunction + 8, kFunction + 20);
    const int32_t loop = offsetTo(kFunction + 60, kFunction + 28);
    const RegisterRow rows[] = {
        {"a 32-bit sum in its low word is sign-extended before a 64-bit compare reads it",
         {addu(kRegT0, kRegA0, kRegA1), sltu(kRegV0, kRegA2, kRegT0), or_(kRegV1, kRegT0, kZero), jr(kRa), nop()},
         {0x7FFFFFFF, 1, 0x0000000090000000ull, 0},
         0,
         1,
         0xFFFFFFFF80000000ull,
         {}},
        {"an element address uses its base from before the base changes",
         {or_(kRegT0, kRegA0, kZero), sll(kRegT0, kRegT0, 2), addu(kRegT0, kRegA1, kRegT0), addiu(kRegA1, kRegA1, 64),
          lw(kRegV0, 0, kRegT0), lw(kRegV1, 0, kRegA1), jr(kRa), nop()},
         {3, sext(kWords), 0, 0},
         0x1000,
         0x1003,
         0x1010,
         {}},
        {"an element address read whole is done and sign-extended",
         {or_(kRegT0, kRegA0, kZero), sll(kRegT0, kRegT0, 3), addu(kRegT0, kRegA1, kRegT0), or_(kRegV1, kRegT0, kZero),
          dsll32(kRegV0, kRegT0, 0), jr(kRa), nop()},
         {1, 0x7FFFFFF8, 0, 0},
         0,
         0x8000000000000000ull,
         0xFFFFFFFF80000000ull,
         {}},
        {"deferred work meets a branch, its delay slot and a label (taken)",
         {or_(kRegT0, kRegA0, kZero), sll(kRegT0, kRegT0, 2), beq(kRegA2, kZero, toL), addu(kRegT0, kRegA1, kRegT0),
          addiu(kRegT0, kRegT0, 1), or_(kRegV0, kRegT0, kZero), jr(kRa), nop()},
         {5, 100, 0, 0},
         0,
         120,
         0,
         {}},
        {"deferred work meets a branch, its delay slot and a label (not taken)",
         {or_(kRegT0, kRegA0, kZero), sll(kRegT0, kRegT0, 2), beq(kRegA2, kZero, toL), addu(kRegT0, kRegA1, kRegT0),
          addiu(kRegT0, kRegT0, 1), or_(kRegV0, kRegT0, kZero), jr(kRa), nop()},
         {5, 100, 1, 0},
         0,
         121,
         0,
         {}},
        {"an element address stored as a half-word and read by a bitwise operation",
         {or_(kRegT0, kRegA0, kZero), sll(kRegT0, kRegT0, 1), addu(kRegT0, kRegA1, kRegT0), sh(kRegT0, 2, kRegA2),
          xor_(kRegV1, kRegT0, kRegA0), lw(kRegV0, 0, kRegA2), jr(kRa), nop()},
         {0x1234, 0x10000, sext(kWords), 0},
         0,
         0x2468,
         0x1365C,
         {}},
        {"loads into the base of an element address and into the address's register",
         {or_(kRegT0, kRegA0, kZero), sll(kRegT0, kRegT0, 2), addu(kRegT0, kRegA1, kRegT0), lw(kRegA1, 0, kRegT0),
          lw(kRegV0, 4, kRegT0), lw(kRegT0, 8, kRegT0), or_(kRegV1, kRegT0, kZero), jr(kRa), nop()},
         {2, sext(kWords), 0, 0},
         0x2000,
         0x2003,
         0x2004,
         [](const kalvo_context& ctx, uint8_t*) { EXPECT_EQ(ctx.r5, 0x2002u); }},
        // Eleven busy registers, no hi or lo: nine of them in host registers.
        {"a loop over more registers than the cache holds",
         {or_(kRegV0, kZero, kZero), or_(kRegT0, kZero, kZero), addiu(kRegT1, kZero, 3), addiu(kRegT2, kZero, 5),
          addiu(kRegT3, kZero, 7), addiu(kRegT4, kZero, 11), addiu(kRegT5, kZero, 13), addu(kRegT6, kRegT0, kRegT1),
          xor_(kRegT7, kRegT6, kRegT2), addu(kRegT8, kRegT7, kRegT3), sll(kRegT8, kRegT8, 1),
          addu(kRegV0, kRegV0, kRegT8), addu(kRegV0, kRegV0, kRegT4), xor_(kRegV0, kRegV0, kRegT5),
          addiu(kRegT0, kRegT0, 1), bne(kRegT0, kRegA0, loop), nop(), jr(kRa), nop()},
         {1000, 0, 0, 0},
         0,
         sext(manyRegistersLoop(1000)),
         0,
         {}},
        // The same shape with multu: hi and lo keep their host registers.
        {"a loop with multu",
         {or_(kRegV0, kZero, kZero), or_(kRegT0, kZero, kZero), addiu(kRegT1, kZero, 3), addiu(kRegT2, kZero, 5),
          addiu(kRegT3, kZero, 7), nop(), nop(), addu(kRegT6, kRegT0, kRegT1), xor_(kRegT7, kRegT0, kRegT2),
          multu(kRegT6, kRegT7), mflo(kRegT8), nop(), addu(kRegV0, kRegV0, kRegT8), xor_(kRegV0, kRegV0, kRegT3),
          addiu(kRegT0, kRegT0, 1), bne(kRegT0, kRegA0, loop), nop(), jr(kRa), nop()},
         {1000, 0, 0, 0},
         0,
         sext(multiplyLoop(1000)),
         0,
         {}},
    };
    for (const RegisterRow& row : rows) {
        SCOPED_TRACE(row.name);
        const kalvo_context ctx = run(row);
        EXPECT_EQ(ctx.r2, row.v0);
        EXPECT_EQ(ctx.r3, row.v1);
        if (row.also) row.also(ctx, rdram);
    }
}

}  // namespace live_registers_test

// A mod's replacement is patched into a game function's first bytes and keeps only
// the calling convention. A caller compiled beside the function must not have drawn
// anything more from its body: here the replacement leaves every call-clobbered
// register and the red zone holding garbage, and the caller must still be right.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "kalvo/mods/code_handles.h"
#include "kalvo/runtime.h"
#include "patchable_calls/game_pair.h"
#include "support/console_memory.h"

extern "C" {
// What the replacement saw of its calls: how many, and the console-memory
// pointer each was given (the last one differing from the first, if any).
uint64_t fh_test_clobbering_calls = 0;
uint64_t fh_test_clobbering_first_rdram = 0;
uint64_t fh_test_clobbering_other_rdram = 0;
void fh_test_clobbering_increment(uint8_t*, kalvo_context*);
}

static_assert(offsetof(kalvo_context, r2) == 16 && offsetof(kalvo_context, r4) == 32);

// The replacement: the same result, then garbage in rax, rcx, rdx, rsi, rdi, r8-r11,
// xmm0-xmm15 and the 128 bytes below the stack pointer, all of which the calling
// convention lets a callee leave so.
asm(R"(
    .text
    .p2align 4
    .globl fh_test_clobbering_increment
    .type fh_test_clobbering_increment, @function
fh_test_clobbering_increment:
    incq fh_test_clobbering_calls(%rip)
    cmpq $0, fh_test_clobbering_first_rdram(%rip)
    jne 1f
    movq %rdi, fh_test_clobbering_first_rdram(%rip)
1:  cmpq fh_test_clobbering_first_rdram(%rip), %rdi
    je 2f
    movq %rdi, fh_test_clobbering_other_rdram(%rip)
2:  movq 32(%rsi), %rax
    addq $1, %rax
    movq %rax, 16(%rsi)
    movabsq $0x5a5a5a5a5a5a5a5a, %rax
    leaq -128(%rsp), %rcx
3:  movq %rax, (%rcx)
    addq $8, %rcx
    cmpq %rsp, %rcx
    jb 3b
    movq %rax, %rcx
    movq %rax, %rdx
    movq %rax, %rsi
    movq %rax, %rdi
    movq %rax, %r8
    movq %rax, %r9
    movq %rax, %r10
    movq %rax, %r11
    movq %rax, %xmm0
    movq %rax, %xmm1
    movq %rax, %xmm2
    movq %rax, %xmm3
    movq %rax, %xmm4
    movq %rax, %xmm5
    movq %rax, %xmm6
    movq %rax, %xmm7
    movq %rax, %xmm8
    movq %rax, %xmm9
    movq %rax, %xmm10
    movq %rax, %xmm11
    movq %rax, %xmm12
    movq %rax, %xmm13
    movq %rax, %xmm14
    movq %rax, %xmm15
    ret
    .size fh_test_clobbering_increment, .-fh_test_clobbering_increment
)");

namespace patched_callee_test {

// Patches the replacement in and runs the caller; the process's exit status says
// what went wrong (a caller that kept a pointer in a clobbered register crashes
// instead), so the patch never outlives the child it is made in.
[[noreturn]] void run_patched(uint8_t* rdram) {
    if (!kalvo::mods::write_jump_patch(reinterpret_cast<void*>(&fh_pair_increment),
                                       reinterpret_cast<const void*>(&fh_test_clobbering_increment)))
        std::_Exit(10);
    kalvo_context ctx{};
    ctx.r4 = 3;
    ctx.r5 = 7;
    ctx.r6 = 100;
    ctx.r7 = 0xFFFF;
    fh_pair_fold(rdram, &ctx);
    if (fh_test_clobbering_calls != 100) std::_Exit(11);
    if (fh_test_clobbering_first_rdram != reinterpret_cast<uint64_t>(rdram) || fh_test_clobbering_other_rdram != 0)
        std::_Exit(12);
    std::_Exit(ctx.r2 == fh_pair_expected_fold(3, 7, 100, 0xFFFF) ? 0 : 13);
}

TEST(PatchedCalleeTest, ACallerBesideAPatchedFunctionKeepsNothingInTheRegistersItsReplacementClobbers) {
    uint8_t* rdram = fh_test::console_memory();
    // Unpatched, the caller and its callee agree with the sum worked out here.
    kalvo_context ctx{};
    ctx.r4 = 3;
    ctx.r5 = 7;
    ctx.r6 = 100;
    ctx.r7 = 0xFFFF;
    fh_pair_fold(rdram, &ctx);
    ASSERT_EQ(ctx.r2, fh_pair_expected_fold(3, 7, 100, 0xFFFF));
    // Exit 10 or 11: the patch could not be made or did not take; 12: a call got a stale
    // console-memory pointer; 13: the result is wrong; a crash (a signal, or status 1
    // after the address sanitizer's report): the caller used a clobbered pointer.
    EXPECT_EXIT(run_patched(rdram), testing::ExitedWithCode(0), "");
}

}  // namespace patched_callee_test

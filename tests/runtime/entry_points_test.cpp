// Console-OS entry points: how each reads its arguments from the context and
// where its result lands (sign- or zero-extended v0, v0/v1 pairs, or no register
// touched at all), plus the ones whose arguments come from the caller's stack.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "audio/audio.h"
#include "kalvo/memory.h"
#include "kalvo/pi_entry_points.h"
#include "os/entry_points.h"
#include "platform/clock.h"
#include "queues/queues.h"
#include "support/console_memory.h"
#include "support/console_threads.h"
#include "threads/threads.h"
#include "timers/timers.h"
#include "vi/vi.h"

namespace entry_points_test {

using fh_test::thread_at;
using fh_test::ThreadScenario;
using fh_test::word_at;

constexpr uint64_t garbage = 0xDEADBEEFCAFEF00Dull;
constexpr uint32_t stack_top = 0x80600000;

// A context whose every register holds a distinct value, so a stray write shows.
kalvo_context filled_context() {
    kalvo_context ctx{};
    for (int i = 0; i < 32; ++i) ctx.r[i] = garbage + static_cast<uint64_t>(i);
    for (int i = 0; i < 32; ++i) ctx.f[i].u64 = garbage ^ static_cast<uint64_t>(i);
    ctx.hi = garbage - 1;
    ctx.lo = garbage - 2;
    ctx.r29 = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(stack_top)));
    return ctx;
}

// Everything except the registers a result may use.
void expect_same_except(const kalvo_context& before, const kalvo_context& after, std::initializer_list<int> results) {
    for (int i = 0; i < 32; ++i) {
        if (std::find(results.begin(), results.end(), i) != results.end()) continue;
        EXPECT_EQ(after.r[i], before.r[i]) << "r" << i;
    }
    EXPECT_EQ(std::memcmp(after.f, before.f, sizeof before.f), 0) << "floating-point registers";
    EXPECT_EQ(after.hi, before.hi);
    EXPECT_EQ(after.lo, before.lo);
}

class EntryPointTest : public fh_test::ConsoleMemoryTest {
protected:
    void SetUp() override {
        ConsoleMemoryTest::SetUp();
        vornic::vi_reset();
    }
    void TearDown() override { vornic::set_audio_frequency(vornic::default_audio_rate); }
};

// ---- results and untouched registers, as a table --------------------------------------------

TEST_F(EntryPointTest, ResultRegistersFollowTheConsoleConvention) {
    // A thread record with a negative priority, a latched framebuffer in kseg0.
    kalvo::write_u32(rdram, 0x80300000 + vornic::os_thread::priority, 0xFFFFFFFB);
    vornic::vi_use_placeholder(0x80700000);
    vornic::vi_latch_pending();

    enum class Result { none, v0 };
    struct Row {
        const char* name;
        kalvo_func function;
        uint64_t a0;
        Result result;
        uint64_t want_v0;
    };
    const Row rows[] = {
        // Empty routines keep every register, v0 included, whatever a0 holds.
        {"__osDisableInt", vornic::__osDisableInt_kalvo, 0, Result::none, 0},
        {"__osRestoreInt", vornic::__osRestoreInt_kalvo, 0xFFFFFFFFFFFFFF01ull, Result::none, 0},
        {"osSetIntMask", vornic::osSetIntMask_kalvo, 0x3FFF01, Result::none, 0},
        {"osInitialize", vornic::osInitialize_kalvo, 0, Result::none, 0},
        {"osInvalDCache", vornic::osInvalDCache_kalvo, 0x80100000, Result::none, 0},
        {"osInvalICache", vornic::osInvalICache_kalvo, 0x80100000, Result::none, 0},
        {"osWritebackDCache", vornic::osWritebackDCache_kalvo, 0x80100000, Result::none, 0},
        {"osWritebackDCacheAll", vornic::osWritebackDCacheAll_kalvo, 0, Result::none, 0},
        {"osDpSetNextBuffer", vornic::osDpSetNextBuffer_kalvo, 0x80100000, Result::none, 0},
        {"osSpTaskLoad", vornic::osSpTaskLoad_kalvo, 0x80100000, Result::none, 0},
        {"task_table_noop", vornic::task_table_noop_kalvo, 0, Result::none, 0},
        {"osSpTaskYield", vornic::osSpTaskYield_kalvo, 0, Result::none, 0},
        {"osCreateViManager", vornic::osCreateViManager_kalvo, 254, Result::none, 0},
        {"osViSetYScale", vornic::osViSetYScale_kalvo, 0, Result::none, 0},
        {"pi_noop", kalvo::pi_noop_kalvo, 0, Result::none, 0},
        // Fixed and pass-through results.
        {"osSpTaskYielded", vornic::osSpTaskYielded_kalvo, 0x80100000, Result::v0, 0},
        {"__osSetFpcCsr", vornic::__osSetFpcCsr_kalvo, 0x01000800, Result::v0, 0},
        {"osContReset", vornic::osContReset_kalvo, 0x80100000, Result::v0, 0},
        {"osGetMemSize", kalvo::osGetMemSize_kalvo, 0, Result::v0, 0x800000},
        // A negative priority is sign-extended.
        {"osGetThreadPri", vornic::osGetThreadPri_kalvo, 0xFFFFFFFF80300000ull, Result::v0, 0xFFFFFFFFFFFFFFFBull},
        // A kseg0 framebuffer comes back sign-extended, as the game's pointers are.
        {"osViGetCurrentFramebuffer", vornic::osViGetCurrentFramebuffer_kalvo, 0, Result::v0, 0xFFFFFFFF80700000ull},
        {"osCartRomInit", kalvo::osCartRomInit_kalvo, 0, Result::v0, 0xFFFFFFFF80800000ull},
        // Addresses: kseg0 and kseg1 lose their top three bits, anything else is
        // returned unchanged and zero-extended; only the low half of a0 counts.
        {"osVirtualToPhysical kseg0", vornic::osVirtualToPhysical_kalvo, 0xFFFFFFFF800C2760ull, Result::v0, 0x000C2760},
        {"osVirtualToPhysical kseg1", vornic::osVirtualToPhysical_kalvo, 0xFFFFFFFFBFFFFFFFull, Result::v0, 0x1FFFFFFF},
        {"osVirtualToPhysical TLB", vornic::osVirtualToPhysical_kalvo, 0x00400000, Result::v0, 0x00400000},
        {"osVirtualToPhysical kseg2", vornic::osVirtualToPhysical_kalvo, 0xFFFFFFFFC0001000ull, Result::v0, 0xC0001000},
        // The rate comes back as given, zero-extended.
        {"osAiSetFrequency", vornic::osAiSetFrequency_kalvo, 32000, Result::v0, 32000},
        {"osAiSetFrequency bit 31", vornic::osAiSetFrequency_kalvo, 0xFFFFFFFF8000BB80ull, Result::v0, 0x8000BB80},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        kalvo_context ctx = filled_context();
        ctx.r4 = row.a0;
        const kalvo_context before = ctx;
        row.function(rdram, &ctx);
        if (row.result == Result::none) {
            expect_same_except(before, ctx, {});
        } else {
            EXPECT_EQ(ctx.r2, row.want_v0) << std::hex << ctx.r2;
            expect_same_except(before, ctx, {2});
        }
    }
    EXPECT_EQ(vornic::audio_frequency(), 0x8000BB80u);
}

TEST_F(EntryPointTest, CartRomInitWritesOnlyTheHandleFields) {
    for (uint32_t i = 0; i < 0x14; ++i) kalvo::write_u8(rdram, kalvo::cart_pi_handle_address + i, 0xEE);
    kalvo_context ctx = filled_context();
    kalvo::osCartRomInit_kalvo(rdram, &ctx);
    for (uint32_t i = 0; i < 0x14; ++i) {
        SCOPED_TRACE(i);
        uint8_t want = 0xEE;
        if (i == 0x04 || i == 0x09) want = 0;                  // device type, domain
        if (i >= 0x0C && i < 0x10) want = i == 0x0C ? 0xB0 : 0;  // base 0xB0000000, big-endian
        EXPECT_EQ(kalvo::read_u8(rdram, kalvo::cart_pi_handle_address + i), want);
    }
}

// ---- the clock ---------------------------------------------------------------------------------

TEST_F(EntryPointTest, GetTimeSplitsTheTimeIntoSignExtendedHalves) {
    struct Row {
        uint64_t time;
        uint64_t want_v0;
        uint64_t want_v1_upper;  // the sign extension of the low word
    };
    // Low words far from a carry: the time runs on while the call is made.
    const Row rows[] = {
        {0x0000000380000000ull, 3, 0xFFFFFFFF},
        {0x8000000040000000ull, 0xFFFFFFFF80000000ull, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.time);
        vornic::set_console_time(row.time);
        kalvo_context ctx = filled_context();
        const kalvo_context before = ctx;
        vornic::osGetTime_kalvo(rdram, &ctx);
        EXPECT_EQ(ctx.r2, row.want_v0);
        EXPECT_EQ(ctx.r3 >> 32, row.want_v1_upper);
        const uint64_t elapsed = static_cast<uint32_t>(ctx.r3) - static_cast<uint32_t>(row.time);
        EXPECT_LT(elapsed, 30 * vornic::counts_per_second) << "time did not start from the value set";
        expect_same_except(before, ctx, {2, 3});
    }
    vornic::set_console_time(vornic::clock_count());
}

// The count's bit 31 is only set from about 46 s after the clock start, so a
// grandchild process reads it in a time namespace whose monotonic clock runs
// ahead of ours (it inherits our clock start).
TEST_F(EntryPointTest, GetCountIsZeroExtendedWithBit31Set) {
    const double period_s = 4294967296.0 / vornic::counts_per_second;
    const double elapsed_s = static_cast<double>(vornic::platform::monotonic_ns() - vornic::clock_start_ns()) / 1e9;
    const long phase = static_cast<long>(elapsed_s - period_s * static_cast<long>(elapsed_s / period_s));
    // Lands the count about 68 s into its 91.6 s period: bit 31 set for ~20 s either way.
    const long offset_s = 68 - phase;

    fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (unshare(CLONE_NEWTIME) != 0) _exit(77);
        FILE* offsets = std::fopen("/proc/self/timens_offsets", "w");
        if (offsets == nullptr) _exit(77);
        std::fprintf(offsets, "monotonic %ld 0\n", offset_s);
        if (std::fclose(offsets) != 0) _exit(77);
        const pid_t grandchild = fork();
        if (grandchild < 0) _exit(76);
        if (grandchild == 0) {
            kalvo_context ctx{};
            ctx.r2 = ~0ull;
            vornic::osGetCount_kalvo(nullptr, &ctx);
            if ((ctx.r2 & 0x80000000u) == 0) _exit(2);  // the clock did not move: nothing tested
            _exit((ctx.r2 >> 32) == 0 ? 0 : 1);
        }
        int status = 0;
        if (waitpid(grandchild, &status, 0) != grandchild || !WIFEXITED(status)) _exit(75);
        _exit(WEXITSTATUS(status));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no time namespaces here: cannot move the clock past bit 31";
    EXPECT_NE(WEXITSTATUS(status), 1) << "the upper half of v0 was not zero";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(EntryPointTest, GetCountIsTheLowHalfOfTheCount) {
    kalvo_context ctx = filled_context();
    const kalvo_context before = ctx;
    const uint32_t low = vornic::console_count();
    vornic::osGetCount_kalvo(rdram, &ctx);
    const uint32_t high = vornic::console_count();
    EXPECT_EQ(ctx.r2 >> 32, 0u);
    EXPECT_GE(static_cast<uint32_t>(ctx.r2), low);
    EXPECT_LE(static_cast<uint32_t>(ctx.r2), high);
    expect_same_except(before, ctx, {2});
}

// ---- message queues --------------------------------------------------------------------------

// Runs `body` on a host thread that sends like a game thread (directly, not
// posted). No console thread runs, so it may touch queue records.
template <typename F>
void on_game_thread(F body) {
    std::thread t([&] {
        vornic::mark_game_thread();
        body();
    });
    t.join();
}

TEST_F(EntryPointTest, NonBlockingQueueCallsAnswerMinusOneSignExtended) {
    constexpr uint32_t queue = 0x80210000, ring = 0x80210040, received = 0x80210100;
    on_game_thread([&] {
        struct Call {
            const char* name;
            kalvo_func function;
            uint64_t a1;
            uint64_t want_v0;
        };
        // A one-slot queue: the second send and the jam find it full, the second
        // receive finds it empty. a0 holds the queue sign-extended, as the game's do.
        const Call calls[] = {
            {"send into an empty queue", vornic::osSendMesg_kalvo, 0x11, 0},
            {"send into a full queue", vornic::osSendMesg_kalvo, 0x22, ~0ull},
            {"jam into a full queue", vornic::osJamMesg_kalvo, 0x33, ~0ull},
            {"receive", vornic::osRecvMesg_kalvo, received, 0},
            {"receive from an empty queue", vornic::osRecvMesg_kalvo, received, ~0ull},
        };
        kalvo_context ctx = filled_context();
        ctx.r4 = 0xFFFFFFFF00000000ull | queue;
        ctx.r5 = ring;
        ctx.r6 = 1;
        vornic::osCreateMesgQueue_kalvo(rdram, &ctx);
        for (const Call& call : calls) {
            SCOPED_TRACE(call.name);
            ctx.r5 = call.a1;
            ctx.r6 = 0;  // do not block
            ctx.r2 = garbage;
            call.function(rdram, &ctx);
            EXPECT_EQ(ctx.r2, call.want_v0);
        }
    });
    EXPECT_EQ(kalvo::read_u32(rdram, received), 0x11u);
    EXPECT_EQ(kalvo::read_u32(rdram, queue + vornic::os_mesg_queue::capacity), 1u);
    EXPECT_EQ(kalvo::read_u32(rdram, queue + vornic::os_mesg_queue::valid_count), 0u);
}

// ---- arguments on the caller's stack -----------------------------------------------------------

// Writes word arguments 4 and up where the caller leaves them (sp + 0x10 ...),
// in a frame opened on the calling console thread's stack.
void call_with_stack(uint8_t* rdram, kalvo_context* ctx, kalvo_func function, std::initializer_list<uint32_t> args) {
    kalvo::open_frame(ctx, 0x40);
    unsigned n = 0;
    for (uint32_t a : args) kalvo::set_arg_u32(rdram, ctx, n++, a);
    function(rdram, ctx);
    kalvo::close_frame(ctx, 0x40);
}

// The created thread records what it was started with.
void created_entry(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::write_u32(rdram, word_at(0), static_cast<uint32_t>(ctx->r4));
    kalvo::write_u32(rdram, word_at(1), static_cast<uint32_t>(ctx->r29));
    ctx->r4 = 0;
    vornic::osGetThreadPri_kalvo(rdram, ctx);
    kalvo::write_u32(rdram, word_at(2), static_cast<uint32_t>(ctx->r2));
    fh_test::trace(rdram, 1);
}

TEST_F(EntryPointTest, CreateThreadTakesStackAndPriorityFromTheCallersStack) {
    ThreadScenario s(rdram);
    kalvo::write_u32(rdram, word_at(10), s.entry_address(created_entry));
    s.create_thread(0, 1, 10, [](uint8_t* rdram, kalvo_context* ctx) {
        // thread, id, entry, argument; stack pointer and priority on the stack.
        call_with_stack(rdram, ctx, vornic::osCreateThread_kalvo,
                        {thread_at(1), 7, kalvo::read_u32(rdram, word_at(10)), 0xA5A5F00D, stack_top, 12});
        fh_test::trace(rdram, 1);
        ctx->r4 = thread_at(1);
        vornic::osStartThread_kalvo(rdram, ctx);  // higher priority: runs before this returns
        fh_test::trace(rdram, 2);
    });
    s.watch(1);
    ASSERT_TRUE(s.run({0}));
    EXPECT_EQ(fh_test::read_trace(rdram), (std::vector<fh_test::Step>{{1, 1}, {7, 1}, {1, 2}}));
    EXPECT_EQ(kalvo::read_u32(rdram, word_at(0)), 0xA5A5F00Du);
    EXPECT_EQ(kalvo::read_u32(rdram, word_at(1)), stack_top - 16);
    EXPECT_EQ(kalvo::read_u32(rdram, word_at(2)), 12u);
    EXPECT_EQ(kalvo::read_s32(rdram, thread_at(1) + vornic::os_thread::id), 7);
}

// osSetTimer: the countdown in the a2:a3 pair (a1 is the pair's padding), the
// interval, queue and message on the stack.
void timer_thread_entry(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t timer = fh_test::timer_at(0);
    const uint32_t queue = fh_test::queue_at(0);
    // 1 ms countdown, no interval.
    call_with_stack(rdram, ctx, vornic::osSetTimer_kalvo,
                    {timer, 0xFFFFFFFF, 0, static_cast<uint32_t>(vornic::counts_per_second / 1000), 0, 0, queue, 0x7173});
    kalvo::write_u32(rdram, word_at(3), static_cast<uint32_t>(ctx->r2));
    ctx->r4 = queue;
    ctx->r5 = word_at(4);
    ctx->r6 = 1;  // block until the timer fires
    vornic::osRecvMesg_kalvo(rdram, ctx);
    fh_test::trace(rdram, 1);
}

TEST_F(EntryPointTest, SetTimerReadsTheCountdownPairAndTheStackArguments) {
    ThreadScenario s(rdram);
    s.create_queue(0, 4);
    kalvo::write_u32(rdram, word_at(3), 0xFFFFFFFF);
    s.create_thread(0, 1, 10, timer_thread_entry);
    ASSERT_TRUE(s.run({0}));
    EXPECT_EQ(kalvo::read_u32(rdram, word_at(3)), 0u);
    EXPECT_EQ(kalvo::read_u32(rdram, word_at(4)), 0x7173u);
    EXPECT_EQ(kalvo::read_u32(rdram, fh_test::timer_at(0) + vornic::os_timer::queue), fh_test::queue_at(0));
    EXPECT_EQ(kalvo::read_u32(rdram, fh_test::timer_at(0) + vornic::os_timer::interval), 0u);
}

}  // namespace

/*
 * Checks the process-wide tables through which mods hook game functions and listen to events.
 * Functions are added under a slot or event index together with a mod index, the tables are
 * ordered by the registry, and running a slot or triggering an event calls them on a context that
 * is restored afterwards. Return hooks reach the hooked function's result through exported
 * getters, and an index outside a table ends the process.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kalvo/exports.h"
#include "kalvo/mods/hooks.h"
#include "kalvo/runtime.h"

namespace mod_hooks_test {

using kalvo::mods::ModRegistry;

// Hooks are plain function pointers without captures, so they report through globals. This one
// points at the running fixture's calls and is valid between SetUp and TearDown.
std::vector<std::string>* g_calls = nullptr;
std::vector<uint64_t> g_seen_a0;

// Records itself and what it saw, then clobbers registers the runner must restore.
template <int N>
void hook(uint8_t*, kalvo_context* ctx) {
    g_calls->push_back("hook" + std::to_string(N));
    g_seen_a0.push_back(ctx->r4);
    ctx->r4 = 0xDEAD0000u + N;
    ctx->r2 = 0xBEEF;
    ctx->r5 = 77;
}

class HookTablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls = &calls;
        g_seen_a0.clear();
        registry.add_game_registration("fh");
        for (const char* id : {"m0", "m1", "m2"}) {
            kalvo::mods::ModDescriptor mod;
            mod.mod_id = id;
            mod.display_name = id;
            mod.game_ids = {"fh"};
            registry.add_mod_record(std::move(mod), {}, {}, {});
        }
        registry.rebuild_order_positions();
    }
    void TearDown() override {
        kalvo::mods::clear_hook_slots();
        kalvo::mods::clear_event_table();
        g_calls = nullptr;
    }
    std::vector<std::string> calls;
    ModRegistry registry;
};

TEST_F(HookTablesTest, EntryHooksRunInModOrderReturnHooksInReverseEachOnTheSavedContext) {
    kalvo::mods::resize_hook_slots(2);
    // Slot 0 stays an entry slot; marking slot 1 as a return slot is what reverses its order.
    kalvo::mods::mark_return_hook_slot(1, true);
    // Added against the order: the ordering, not the adding, decides.
    kalvo::mods::add_hook(0, 1, hook<1>);
    kalvo::mods::add_hook(0, 0, hook<0>);
    kalvo::mods::add_hook(1, 0, hook<0>);
    kalvo::mods::add_hook(1, 1, hook<1>);
    kalvo::mods::order_hook_slots(registry);
    kalvo_context ctx{};
    ctx.r4 = 5;
    ctx.r2 = 9;
    kalvo::mods::run_hook(nullptr, &ctx, 0);
    kalvo::mods::run_hook(nullptr, &ctx, 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"hook0", "hook1", "hook1", "hook0"}));
    // Neither the next hook nor the hooked code sees a hook's register changes.
    EXPECT_EQ(g_seen_a0, (std::vector<uint64_t>{5, 5, 5, 5}));
    EXPECT_EQ(ctx.r4, 5u);
    EXPECT_EQ(ctx.r2, 9u);
    EXPECT_EQ(ctx.r5, 0u);
}

void read_s16(uint8_t* rdram, kalvo_context* ctx) {
    kalvo_context result{};
    // The getter is handed a zeroed context and still delivers the hooked function's value, so it
    // reads what the runner saved and uses the context just for its answer.
    kalvo::find_base_export("kalvohook_get_return_s16")(rdram, &result);
    g_seen_a0.push_back(result.r2);
    result = {};
    kalvo::find_base_export("kalvohook_get_return_u16")(rdram, &result);
    g_seen_a0.push_back(result.r2);
    (void)ctx;
}

TEST_F(HookTablesTest, ReturnGettersReadTheHookedFunctionsResult) {
    kalvo::mods::register_return_hook_exports();
    kalvo::mods::resize_hook_slots(1);
    kalvo::mods::add_hook(0, 0, read_s16);
    kalvo_context ctx{};
    // The low half is 0x8000: as s16 that is -32768, sign-extended to 64 bits, as u16 it is 32768.
    // The bit above the half is dropped.
    ctx.r2 = 0x00018000;
    kalvo::mods::run_hook(nullptr, &ctx, 0);
    ASSERT_EQ(g_seen_a0.size(), 2u);
    EXPECT_EQ(g_seen_a0[0], 0xFFFFFFFFFFFF8000ull);
    EXPECT_EQ(g_seen_a0[1], 32768u);

    // Outside any hook the bottom entry is zeroed.
    kalvo_context outside{};
    outside.r2 = 1234;
    kalvo::find_base_export("kalvohook_get_return_s32")(nullptr, &outside);
    EXPECT_EQ(outside.r2, 0u);

    struct Row {
        const char* name;
        uint64_t v0, v1, want_v0, want_v1;
    };
    // Narrow results are cut to their width first, then extended: 0x1FF becomes 0xFF, which is -1
    // as s8 and 255 as u8. The s64 getter fills both registers, the high word in v0 and the low
    // word in v1, each sign-extended on its own.
    const Row rows[] = {
        {"kalvohook_get_return_s32", 0x1'8000'0000ull, 0, 0xFFFFFFFF80000000ull, 0},
        {"kalvohook_get_return_s8", 0x1FF, 0, 0xFFFFFFFFFFFFFFFFull, 0},
        {"kalvohook_get_return_u8", 0x1FF, 0, 0xFF, 0},
        {"kalvohook_get_return_s64", 0x80000000ull, 0x7, 0xFFFFFFFF80000000ull, 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        kalvo::mods::clear_hook_slots();
        kalvo::mods::resize_hook_slots(1);
        // Static, because a lambda that has to convert to a function pointer can't capture locals.
        static const char* name;
        static kalvo_context got;
        name = row.name;
        kalvo::mods::add_hook(0, 0, [](uint8_t* rdram, kalvo_context*) {
            got = {};
            kalvo::find_base_export(name)(rdram, &got);
        });
        kalvo_context hooked{};
        hooked.r2 = row.v0;
        hooked.r3 = row.v1;
        kalvo::mods::run_hook(nullptr, &hooked, 0);
        EXPECT_EQ(got.r2, row.want_v0);
        EXPECT_EQ(got.r3, row.want_v1);
    }
}

template <int N>
void callback(uint8_t*, kalvo_context* ctx) {
    g_calls->push_back("cb" + std::to_string(N) + ":" + std::to_string(ctx->r2) + "," + std::to_string(ctx->r5));
    ctx->r2 = 100;
    ctx->r5 = 200;
}

TEST_F(HookTablesTest, EventCallbacksRunInModOrderAndRestoreRegisters) {
    kalvo::mods::resize_event_table(1);
    kalvo::mods::add_event_callback(0, 2, callback<2>);
    kalvo::mods::add_event_callback(0, 0, callback<0>);
    // Added as 2, then 0, and called as 0, then 2. The second callback still sees 1 and 2, not the
    // 100 and 200 the first one left.
    kalvo::mods::order_event_callbacks(registry);
    kalvo_context ctx{};
    ctx.r2 = 1;
    ctx.r5 = 2;
    kalvo::mods::kalvo_trigger_event(nullptr, &ctx, 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"cb0:1,2", "cb2:1,2"}));
    EXPECT_EQ(ctx.r2, 1u);
    EXPECT_EQ(ctx.r5, 2u);
}

TEST_F(HookTablesTest, OutOfRangeSlotOrEventEndsTheProcess) {
    kalvo::mods::resize_hook_slots(2);
    kalvo_context ctx{};
    EXPECT_EXIT(kalvo::mods::run_hook(nullptr, &ctx, 2), ::testing::ExitedWithCode(1),
                "Encountered an error with loaded mods: hook slot out of bounds");
    // No event table was sized in this test, so even index 0 is out of range.
    EXPECT_EXIT(
        {
            testing::internal::CaptureStdout();
            kalvo::mods::kalvo_trigger_event(nullptr, &ctx, 0);
        },
        ::testing::ExitedWithCode(1), "Encountered an error with loaded mods: event index out of bounds");
}

}  // namespace

// The test kit's neighbour fakes: a fake replaces a game function for one test,
// logs what it was told to show, answers with its results, and is reached both
// by direct calls and through the function tables; without it the real function
// runs.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <optional>

#include "front_end/front_end.h"
#include "kernel/kernel.h"
#include "rendering/rendering.h"
#include "support/game_rendering.h"

namespace neighbour_fakes_test {

using namespace fh_test::dl;

// The address under which call_at() finds the same function that game::gfx_invalidate_mode_cache
// names directly.
constexpr uint32_t k_invalidate_address = 0x0020FB08;

using FakesTest = fh_test::RenderingTest;

// The caches are set to 7 before each call because the real function leaves -1; starting from -1
// would hide a call that did nothing.
TEST_F(FakesTest, WithoutAFakeTheRealFunctionRuns) {
    set_mode_caches(7, 7);
    call(game::gfx_invalidate_mode_cache);
    EXPECT_EQ(combine_mode_cache(), -1);
    set_mode_caches(7, 7);
    call_at(k_invalidate_address);
    EXPECT_EQ(combine_mode_cache(), -1);
}

TEST_F(FakesTest, DirectAndTableCallsReachTheSameFake) {
    set_mode_caches(7, 7);
    {
        // Held in an inner scope so that its end, and with it the return of the real function,
        // falls inside the test.
        fh_test::Fakes local;
        local.fake("gfx_invalidate_mode_cache");
        call(game::gfx_invalidate_mode_cache);
        call_at(k_invalidate_address);
        EXPECT_EQ(local.calls().size(), 2u);
        EXPECT_EQ(combine_mode_cache(), 7) << "the real function did not run";
    }
    // The fake ends with its owner.
    call_at(k_invalidate_address);
    EXPECT_EQ(combine_mode_cache(), -1);
}

TEST_F(FakesTest, FakeShowsRegistersStackWordsMemoryAndFloats) {
    // An empty name leaves that register out of the row. Here the second argument is a pointer, so
    // the word it points to is shown as "rgba" instead of the address.
    fakes.fake("gfx_draw_filled_rect")
        .args({"state", "", "x0", "y0"})
        .word_at(1, "rgba")
        .stack(0x10, "x1")
        .stack(0x14, "y1")
        .f12("f12")
        .f14("f14");
    at(scratch).bytes({0x10, 0x20, 0x30, 0x40});
    fh_test::GameCaller caller(rdram);
    // Float registers are set on the context beforehand, as the argument list of call() fills only
    // integer registers and the stack.
    caller.context().f12.fl = 0.5f;
    caller.context().f14.fl = -2.0f;
    // The first four values go in registers; 320 and 240 land on the stack at 0x10 and 0x14, where
    // the fake was told to look.
    caller.call(game::gfx_draw_filled_rect, {game_state, scratch, 0xFFFFFFFF, 0x90000000, 320, 240});
    ASSERT_EQ(fakes.calls().size(), 1u);
    const fh_test::FakeCall& c = fakes.calls()[0];
    // The raw register is still recorded even though the row leaves it out.
    EXPECT_EQ(c.a[1], scratch);
    EXPECT_EQ(c.dl_position, dl_buffer);
    EXPECT_TRUE(same_rows({called(c)}, {called("gfx_draw_filled_rect", {{"state", game_state},
                                                                        {"x0", -1},
                                                                        {"y0", 0x90000000u},
                                                                        {"rgba", 0x10203040u},
                                                                        {"x1", 320},
                                                                        {"y1", 240},
                                                                        {"f12", 0.5f},
                                                                        {"f14", -2.0f}})}));
}

TEST_F(FakesTest, FakeAnswersWithItsResultsAndAction) {
    // Optional, so an action that never ran is distinct from one that saw zero.
    std::optional<uint32_t> seen;
    // The action gets the caller's memory and registers; r4 carries the first argument, 42.
    fakes.fake("podium_draw_stands").returns(0x80001234).returns_f0(1.5f).then([&](uint8_t* rdram, kalvo_context* ctx) {
        seen = static_cast<uint32_t>(ctx->r4);
        kalvo::write_u32(rdram, 0x80500000, 99);
    });
    fh_test::CallResult r = call(game::podium_draw_stands, {42});
    EXPECT_EQ(r.v0, 0x80001234u);
    EXPECT_EQ(r.f0, 1.5f);
    EXPECT_EQ(seen, 42u);
    EXPECT_EQ(kalvo::read_u32(rdram, 0x80500000), 99u);
    EXPECT_EQ(fakes.calls_of("podium_draw_stands").size(), 1u);
    EXPECT_TRUE(fakes.calls_of("menu_list_draw").empty());
}

// Both mistakes are reported as ordinary test failures with a telling message, which the macro
// catches and requires. The fakes are local to each block, so nothing stays replaced afterwards.
TEST_F(FakesTest, OnlyListedFunctionsCanBeFaked) {
    EXPECT_NONFATAL_FAILURE(
        {
            fh_test::Fakes local;
            local.fake("blk_entry");
        },
        "not listed as a seam");
    EXPECT_NONFATAL_FAILURE(
        {
            fh_test::Fakes local;
            local.fake("menu_list_draw");
            local.fake("menu_list_draw");
        },
        "replaced twice");
}

}  // namespace

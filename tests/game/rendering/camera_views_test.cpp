// The camera manager and its views: set-up on the heap, the view pool, camera
// modes and the viewport layout for one to four players.
#include <vector>

#include "camera_fixture.h"
#include "kalvo/sections.h"
#include "rendering/rendering.h"

namespace camera_test {
namespace camera_views_test {

using fh_test::FakeCall;

// Decides the two-player layout: 0 stacks the views, 1 puts them side by side.
constexpr uint32_t k_split = 0x800CD23A;
constexpr uint32_t k_clear_timer = 0x800E6EE8;
constexpr uint32_t k_mode_table = 0x800B0D38;

struct Rect {
    float x, y, w, h;
    // Compares the floats exactly, which works because the expected positions and sizes are whole
    // numbers.
    bool operator==(const Rect&) const = default;
};

class CameraViewsTest : public CameraTest {
protected:
    // In memory the size comes before the position: width at +0x2A8, height at +0x2AC, then x and
    // y.
    Rect rect(uint32_t view) const { return {f(view + 0x2B0), f(view + 0x2B4), f(view + 0x2A8), f(view + 0x2AC)}; }
    uint32_t list_count(uint32_t list) const { return word(list + 0x10); }
    std::vector<uint32_t> list_nodes(uint32_t list) const {
        std::vector<uint32_t> nodes;
        // A list starts with its first node and a node keeps its successor at +4. The limit of 32
        // ends the walk if the links form a ring.
        for (uint32_t n = word(list); n != 0 && nodes.size() < 32; n = word(n + 4)) nodes.push_back(n);
        return nodes;
    }
};

TEST_F(CameraViewsTest, LayoutGivesEachListedViewItsShareOfTheScreen) {
    // The same numbers the views are created with below, so it stands for a view the layout did
    // not write.
    const Rect untouched = {1, 2, 3, 4};
    struct Case {
        const char* name;
        // The number of views really listed and the count the layout reads are set separately, so
        // counts it has no layout for can be tried with views in place.
        uint32_t listed, count_word;
        uint8_t split;
        uint32_t height;
        std::vector<Rect> want;
    };
    const Case cases[] = {
        {"one", 1, 1, 0, 240, {{0, 0, 320, 240}}},
        {"two stacked, odd height", 2, 2, 0, 239, {{0, 0, 320, 119}, {0, 119, 320, 119}}},
        {"two side by side", 2, 2, 1, 240, {{0, 0, 160, 240}, {160, 0, 160, 240}}},
        {"three: lower right uncovered", 3, 3, 0, 240, {{0, 0, 160, 120}, {160, 0, 160, 120}, {0, 120, 160, 120}}},
        {"four", 4, 4, 1, 240, {{0, 0, 160, 120}, {160, 0, 160, 120}, {0, 120, 160, 120}, {160, 120, 160, 120}}},
        {"count 0", 1, 0, 0, 240, {untouched}},
        {"count 5", 4, 5, 0, 240, {untouched, untouched, untouched, untouched}},
    };
    // At height 239 each stacked view gets 239 / 2 = 119 lines and the second starts at 119, so
    // the last line belongs to neither. Counts 0 and 5 leave the listed views alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        at(camera_manager + 0x20).u32(0).u32(0).u32(0).u32(4).u32(0);
        at(0x800BD6A4).u32(c.height);
        at(k_split).u8(c.split);
        std::vector<uint32_t> views;
        for (uint32_t i = 0; i < c.listed; ++i) views.push_back(add_view(1, 2, 3, 4));
        at(camera_manager + 0x30).u32(c.count_word);
        // Set to wrong values in each case: the default view must be given the full screen even
        // when the count matches no layout.
        set_view_rect(default_view, 9, 9, 9, 9);
        run(game::cam_layout_viewports);
        EXPECT_EQ(rect(default_view), (Rect{0, 0, 320, static_cast<float>(c.height)}));
        for (size_t i = 0; i < views.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(rect(views[i]), c.want[i]);
        }
    }
}

TEST_F(CameraViewsTest, ApproachMovesSixteenPixelsAtMostAndRestartsTheClearTimer) {
    struct Case {
        const char* name;
        Rect from;
        Rect target;  // integers
        Rect want;
        float timer;  // 99: untouched
    };
    // A gap below 16 is closed in one call, 310 to 320 or 125 to 120; a wider one shrinks by 16,
    // 320 to 304. The height 100.75 is cut to 100 before the step, giving 116. The timer rows are
    // width, height, x and y, each with growing first and shrinking second.
    const Case cases[] = {
        {"width 10 short lands on it", {0, 0, 310, 240}, {0, 0, 320, 240}, {0, 0, 320, 240}, approach_timer[0][0]},
        {"width shrinks by 16", {0, 0, 320, 240}, {0, 0, 160, 240}, {0, 0, 304, 240}, approach_timer[0][1]},
        {"height grows, truncated first", {0, 0, 320, 100.75f}, {0, 0, 320, 240}, {0, 0, 320, 116}, approach_timer[1][0]},
        {"x grows", {0, 0, 160, 240}, {160, 0, 160, 240}, {16, 0, 160, 240}, approach_timer[2][0]},
        {"y shrinks onto target", {0, 125, 160, 120}, {0, 120, 160, 120}, {0, 120, 160, 120}, approach_timer[3][1]},
        {"at target: timer untouched", {0, 0, 320, 240}, {0, 0, 320, 240}, {0, 0, 320, 240}, 99},
    };
    uint32_t view = add_view(0, 0, 0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_view_rect(view, c.from.x, c.from.y, c.from.w, c.from.h);
        // 99 is none of the expected timer values except in the last case, where it proves that
        // nothing was written.
        put(k_clear_timer, {99.0f});
        // The call takes width and height before x and y, the other way round from Rect.
        run(game::cam_viewport_approach,
            {view, static_cast<uint32_t>(c.target.w), static_cast<uint32_t>(c.target.h),
             static_cast<uint32_t>(c.target.x), static_cast<uint32_t>(c.target.y)});
        EXPECT_EQ(rect(view), c.want);
        EXPECT_EQ(f(k_clear_timer), c.timer);
    }
}

TEST_F(CameraViewsTest, ManagerSetUpTakesItsBlocksFromTheHeapAndFillsItsFreeLists) {
    init_manager(2);
    std::vector<FakeCall> allocs = fakes.calls_of("heap_alloc_tagged");
    // Two blocks: 2 x 4016 = 8032 bytes for the views, then 16 x 36 = 576 bytes for the message
    // lines.
    ASSERT_EQ(allocs.size(), 2u);
    EXPECT_EQ(allocs[0].a[1], 2u * 0xFB0);
    EXPECT_EQ(allocs[0].a[2], 35u);
    EXPECT_EQ(allocs[0].a[3], 0x800A9550u);
    EXPECT_EQ(allocs[1].a[1], 16u * 36);
    EXPECT_EQ(allocs[1].a[3], 0x800A9558u);

    uint32_t views = word(camera_manager + 0x04);
    EXPECT_EQ(word(camera_manager + 0x00), heap_base);
    // The views start 16 bytes into the block. The block's own address is kept at +0x00 because
    // the release needs that one.
    EXPECT_EQ(views, heap_base + 16);
    EXPECT_EQ(word(camera_manager + 0x08), 2u);
    EXPECT_EQ(list_nodes(camera_manager + 0x0C), (std::vector<uint32_t>{views, views + 0xFB0}));
    EXPECT_EQ(list_count(camera_manager + 0x20), 0u);
    // The countdown for rebuilding the fixed projections starts at 2, not at 0.
    EXPECT_EQ(word(camera_manager + 0x38), 2u);
    EXPECT_EQ(list_count(camera_manager + 0xFFC), 16u);
    EXPECT_EQ(word(camera_manager + 0xFF8), 16u);
    // Eight shakes on the free list, at the manager's radius, nothing active.
    EXPECT_EQ(list_count(camera_manager + 0x12B0), 8u);
    EXPECT_EQ(list_count(camera_manager + 0x12C4), 0u);
    // The shake records are 84 bytes apart and keep their radius at +0x14.
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(f(camera_manager + 0x1010 + 84 * i + 0x14), manager_shake_radius);

    // A second set-up gives both blocks back (purging around the view array's
    // release) before it takes new ones.
    uint32_t old_views = word(camera_manager), old_lines = word(camera_manager + 0xFF0);
    fakes.clear_calls();
    run(game::cam_manager_init, {camera_manager, 1});
    std::vector<FakeCall> frees = fakes.calls_of("heap_free");
    ASSERT_EQ(frees.size(), 2u);
    EXPECT_EQ(frees[0].a[1], old_views);
    EXPECT_EQ(frees[1].a[1], old_lines);
    EXPECT_EQ(fakes.calls_of("res_purge").size(), 2u);
    EXPECT_EQ(list_count(camera_manager + 0x0C), 1u);
}

TEST_F(CameraViewsTest, PoolHandsOutResetViewsAndTakesReleasedOnesFirst) {
    init_manager(2);
    uint32_t array = word(camera_manager + 0x04);
    uint32_t first = run(game::cam_pool_take, {camera_manager}).v0;
    uint32_t second = run(game::cam_pool_take, {camera_manager}).v0;
    EXPECT_EQ(first, array);
    EXPECT_EQ(second, array + 0xFB0);
    // An empty pool gives 0, so a caller has to check the result before using it as a view.
    EXPECT_EQ(run(game::cam_pool_take, {camera_manager}).v0, 0u) << "the pool holds two";
    EXPECT_EQ(list_nodes(camera_manager + 0x20), (std::vector<uint32_t>{first, second}));

    // A released view goes back as it is and is reset when taken again.
    set_enabled(first, false);
    // Three fields are moved off their reset values, to tell the moment of the reset: not on
    // release, where the fade state stays 1, but on the next take.
    set_fade(first, 1, 0.5f);
    at(first + 0x4E0).u32(7);
    run(game::cam_pool_release, {camera_manager, first});
    EXPECT_EQ(byte(first + 0x511), 1u);
    EXPECT_EQ(list_nodes(camera_manager + 0x20), (std::vector<uint32_t>{second}));
    EXPECT_EQ(run(game::cam_pool_take, {camera_manager}).v0, first);
    EXPECT_EQ(byte(first + 0x510), 1u);
    EXPECT_EQ(byte(first + 0x511), 0u);
    EXPECT_EQ(word(first + 0x4E0), 0xFFFFFFFFu);
    // A view that is taken joins the end of the active list, so the reused one now comes after the
    // second.
    EXPECT_EQ(list_nodes(camera_manager + 0x20), (std::vector<uint32_t>{second, first}));
}

TEST_F(CameraViewsTest, ViewResetKeepsTheShakeTypesAndRunsTheModeHandler) {
    // Static so that the handler, a lambda without captures, can reach it. Each call adds two
    // entries, the view and the mode.
    static std::vector<uint32_t> entered;
    entered.clear();
    kalvo::add_function_lookup(0x0047F100, [](uint8_t*, kalvo_context* ctx) {
        entered.push_back(static_cast<uint32_t>(ctx->r4));
        entered.push_back(static_cast<uint32_t>(ctx->r5));
    });
    at(k_mode_table).u32(0x0047F100).u32(0);
    // A row is 8 bytes, so mode 3 begins at +24. Its enter handler is the same function as that of
    // mode 0; the mode argument tells the two calls apart.
    at(k_mode_table + 8 * 3).u32(0x0047F100).u32(0);
    uint32_t view = scratch;
    // Each axis starts with type 1 and four floats of 5; the reset must clear the float at +12 and
    // keep the type.
    for (uint32_t a = 0; a < 3; ++a) at(view + 0xD8 + 0x18 + 20 * a).u32(1).f32(5).f32(5).f32(5).f32(5);
    run(game::cam_view_init, {view});
    for (uint32_t a = 0; a < 3; ++a) {
        SCOPED_TRACE(a);
        uint32_t axis = view + 0xD8 + 0x18 + 20 * a;
        EXPECT_EQ(word(axis), 1u);
        EXPECT_EQ(f(axis + 12), 0.0f);
    }
    EXPECT_EQ(f(view + 0xD8 + 0x14), 1.0f);  // c1
    EXPECT_EQ(word(view + 0x50), 0xF00Du);
    EXPECT_EQ(f(view + 0x2A8), 320.0f);
    EXPECT_EQ(word(view + 0x504), 998u);
    // The reset enters mode 0 through the table, so that row's handler also runs for every view
    // taken from the pool.
    EXPECT_EQ(entered, (std::vector<uint32_t>{view, 0}));

    run(game::cam_set_mode, {view, 3});
    EXPECT_EQ(kalvo::read_u16(rdram, view + 0x08), 3u);
    EXPECT_EQ(entered, (std::vector<uint32_t>{view, 0, view, 3}));
    run(game::cam_set_mode, {view, 2});  // a row without an enter handler
    // Still four entries from the two earlier calls: a handler address of 0 is skipped and not
    // called.
    EXPECT_EQ(entered.size(), 4u);
}

// The view emission writes only the screen half of a viewport; the depth half
// (scale, then translation) is the reset's, in both frames' records, or every
// vertex of the view would lie at one depth.
TEST_F(CameraViewsTest, ViewResetGivesBothViewportsTheWholeDepthRange) {
    constexpr uint32_t k_viewports = 0x2B8, k_viewport_size = 16;
    uint32_t view = scratch;
    for (uint32_t p = 0; p < 2; ++p)
        at(view + k_viewports + k_viewport_size * p).u32(0xAAAAAAAA).u32(0xAAAAAAAA).u32(0xAAAAAAAA).u32(0xAAAAAAAA);
    run(game::cam_view_init, {view});
    for (uint32_t p = 0; p < 2; ++p) {
        SCOPED_TRACE(p);
        const uint32_t viewport = view + k_viewports + k_viewport_size * p;
        // The viewport was filled with 0xAA bytes beforehand, so both halfwords must come from the
        // reset. The depth scale is the third halfword, and the depth translation is the third of
        // the second group of four.
        EXPECT_EQ(kalvo::read_u16(rdram, viewport + 4), 0x3FFu) << "depth scale";
        EXPECT_EQ(kalvo::read_u16(rdram, viewport + 12), 0u) << "depth translation";
    }
}

using CameraHeapDeathTest = CameraViewsTest;

TEST_F(CameraHeapDeathTest, AFailedAllocationEndsTheGameNamingBlockAndSize) {
    // This style starts the test program afresh for each expected exit, so the child runs the test
    // from its beginning. What the child does to the manager or the heap never reaches this
    // process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    run(game::cam_manager_boot, {camera_manager});
    // Too little for the first block of 2 x 4016 = 8032 bytes, so the message must name the view
    // array.
    heap_left = 1000;
    EXPECT_EXIT(run(game::cam_manager_init, {camera_manager, 2}), ::testing::ExitedWithCode(1),
                "cam_manager_init could not allocate 8032 bytes for the camera view array");
    // Enough for the view array with about 100 bytes to spare, so it is the second request, 576
    // bytes, that fails.
    heap_left = 16 + 8032 + 100;
    EXPECT_EXIT(run(game::cam_manager_init, {camera_manager, 2}), ::testing::ExitedWithCode(1),
                "cam_manager_init could not allocate 576 bytes for the camera message lines");
    // The stand-alone allocation must report its own name, and the size for one view.
    heap_left = 100;
    EXPECT_EXIT(run(game::cam_views_alloc, {camera_manager, 1}), ::testing::ExitedWithCode(1),
                "cam_views_alloc could not allocate 4016 bytes for the camera view array");
}

}  // namespace
}  // namespace camera_test

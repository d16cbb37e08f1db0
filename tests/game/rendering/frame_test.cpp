// The frame's display list: the depth clear and, when part of the screen is left
// undrawn, the colour clear; then every listed view's passes, fades, menu pages
// and screen fills, and last the default view's 2D passes. Every routine it calls
// is a recording fake, so each test reads commands and calls as one table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "rendering/rendering.h"
#include "support/game_rendering.h"

namespace frame_test {

using namespace fh_test::dl;

// Addresses of game globals in the emulated memory. The width matters when a test writes one: the
// clear timer is read as a float, the freeze value is a 32-bit word and the multiplayer flag a
// single byte.
constexpr uint32_t k_screen_clear_timer = 0x800E6EE8;
constexpr uint32_t k_world_freeze = 0x800CD360;
constexpr uint32_t k_multiplayer = 0x800CD238;
constexpr uint32_t k_captions = 0x800E6BC0;
constexpr uint32_t k_char_pool = 0x800CBE48;
// Offsets from the start of a view. The viewports are two records of 16 bytes, one for each
// display list parity, so the current one lies at 0x2B8 + 16 x parity.
constexpr uint32_t k_view_menu_pages = 0x528;
constexpr uint32_t k_view_viewports = 0x2B8;

// Runs gfx_draw_frame for each test. The static helpers build the expected rows pass by pass and
// join puts them in frame order; frame_rows() holds calls and commands together, while commands()
// holds the display list alone for tests that look only at the clears or the scissor.
class FrameTest : public fh_test::RenderingTest {
protected:
    void SetUp() override {
        RenderingTest::SetUp();
        // An empty name leaves that argument out of the row, so only the entry is compared here.
        fakes.fake("res_mark_frame_use").args({"", "entry"});
        fakes.fake("light_frame_begin");
        fakes.fake("gfx_invalidate_mode_cache");
        fakes.fake("cam_emit_view").args({"view"});
        fakes.fake("scene_draw_view").args({"view", "world"});
        fakes.fake("podium_draw_stands");
        fakes.fake("cam_draw_view_overlays").args({"view"});
        fakes.fake("hud_draw_2d_overlay").args({"manager", "view"});
        fakes.fake("menu_list_draw").args({"pages"});
        fakes.fake("gfx_draw_screen_fills").args({"view"});
        // The colour arrives through a pointer in the second argument, so the fake records the
        // word it points to. The last two edges are read from the stack at 0x10 and 0x14, because
        // the MIPS calling convention passes only the first four words in registers.
        fakes.fake("gfx_draw_filled_rect")
            .args({"state", "", "x0", "y0"})
            .word_at(1, "rgba")
            .stack(0x10, "x1")
            .stack(0x14, "y1");
        fakes.fake("caption_draw_all").args({"captions"});
        fakes.fake("hud_draw_round_timer").args({"pool", "view"});
    }

    void draw_frame() { call(game::gfx_draw_frame, {camera_manager, world_record}); }

    // The opening commands down to the depth clear, then the colour clear when asked.
    std::vector<Row> opening(bool colour_clear, uint32_t parity = 0) const {
        // Fill mode writes to whatever the colour image is, so depth is cleared by pointing the
        // colour image at the depth buffer for one rectangle. The 32-bit fill colour holds the
        // 16-bit pixel value twice. The scissor must stay the sixth row, since the scissor test
        // picks it by index.
        std::vector<Row> rows = {
            call_dl(0x800B1000),
            call_dl(0x800B1030),
            pipesync(),
            cycle_type(cycle_fill),
            viewport(default_view + k_view_viewports + 16 * parity),
            scissor(0, 0, screen_width - 1, screen_height - 1),  // scale 4: whole pixels in 10.2
            setcombine(0xFCFFFFFF, 0xFFFE793C),
            render_mode(0),
            setcimg(0, 2, screen_width, depth_buffer),
            setfillcolor(0xFFFCFFFC),
            fillrect(0, 0, screen_width, screen_height),
        };
        // Cycle type, scissor and render mode still hold from the depth clear, so the second clear
        // needs just a new image, a new fill colour and the rectangle.
        if (colour_clear) {
            rows.push_back(setcimg(0, 2, screen_width, colour_buffer));
            rows.push_back(setfillcolor(0x00010001));
            rows.push_back(fillrect(0, 0, screen_width, screen_height));
        }
        return rows;
    }
    // The passes of one listed view, enabled or not.
    static std::vector<Row> view_passes(uint32_t view, bool enabled) {
        // The camera is emitted for a disabled view too; the scene and both overlay passes depend
        // on the enabled flag.
        std::vector<Row> rows = {called("cam_emit_view", {{"view", view}})};
        if (enabled) {
            rows.push_back(called("scene_draw_view", {{"view", view}, {"world", world_record}}));
            rows.push_back(called("cam_draw_view_overlays", {{"view", view}}));
            rows.push_back(called("hud_draw_2d_overlay", {{"manager", camera_manager}, {"view", view}}));
        }
        return rows;
    }
    static std::vector<Row> view_pages_and_fills(uint32_t view) {
        return {called("menu_list_draw", {{"pages", view + k_view_menu_pages}}),
                called("gfx_draw_screen_fills", {{"view", view}})};
    }
    // The default view's passes last in the frame, without a fade.
    static std::vector<Row> default_view_passes() {
        // There is no scene pass here, as the default view carries only 2D content. Keep the menu
        // pages as the last row: the fade and round timer tests insert their extra row at end() -
        // 1 and count on that.
        return {called("cam_emit_view", {{"view", default_view}}),
                called("hud_draw_2d_overlay", {{"manager", camera_manager}, {"view", default_view}}),
                called("caption_draw_all", {{"captions", k_captions}}),
                called("menu_list_draw", {{"pages", default_view + k_view_menu_pages}})};
    }
    // The whole colour word equals the alpha, which sits in the low byte, so the fade is black:
    // 100 means 0x00000064. The last two values are the right and bottom edges, not a width and
    // height.
    static Row fade_rect(uint32_t rgba, int x0, int y0, int x1, int y1) {
        return called("gfx_draw_filled_rect",
                      {{"state", game_state}, {"x0", x0}, {"y0", y0}, {"rgba", rgba}, {"x1", x1}, {"y1", y1}});
    }

    static std::vector<Row> join(std::initializer_list<std::vector<Row>> parts) {
        std::vector<Row> rows;
        for (const auto& part : parts) rows.insert(rows.end(), part.begin(), part.end());
        return rows;
    }
    // Reads everything from the start of the buffer to the current pointer, so a test that draws
    // several frames calls rewind_list before each one to compare a single frame.
    std::vector<Row> commands() const { return read(rdram, dl_buffer, dl_ptr()); }
};

// With no listed view nothing covers the screen, so the colour clear is expected. No
// res_mark_frame_use row appears, because the test leaves the manager's first word as the fixture
// set it.
TEST_F(FrameTest, EmptyViewListClearsAndDrawsTheDefaultView) {
    draw_frame();
    EXPECT_TRUE(same_rows(frame_rows(), join({{called("light_frame_begin")},
                                              opening(true),
                                              {called("gfx_invalidate_mode_cache")},
                                              default_view_passes()})));
}

TEST_F(FrameTest, ThreeViewsRestartTheClearTimerAndDrawEachView) {
    // Three quarters of a 320 x 240 screen: the lower right one stays uncovered, which is what
    // restarts the clear timer.
    uint32_t v1 = add_view(0, 0, 160, 120), v2 = add_view(160, 0, 160, 120), v3 = add_view(0, 120, 160, 120);
    at(camera_manager).u32(0x80123450);  // the view array's resource entry
    draw_frame();
    EXPECT_TRUE(same_rows(frame_rows(), join({{called("res_mark_frame_use", {{"entry", 0x80123450u}})},
                                              {called("light_frame_begin")},
                                              opening(true),
                                              {called("gfx_invalidate_mode_cache")},
                                              view_passes(v1, true),
                                              view_pages_and_fills(v1),
                                              view_passes(v2, true),
                                              view_pages_and_fills(v2),
                                              view_passes(v3, true),
                                              view_pages_and_fills(v3),
                                              default_view_passes()})));
    // Restarted, then counted down by one frame.
    EXPECT_EQ(f32_at(k_screen_clear_timer), clear_timer_restart - 1.0f);
}

TEST_F(FrameTest, FrozenWorldClearsUntilTheTimerRunsOut) {
    add_view(0, 0, 320, 240);
    set_frame_time(0.75f);
    struct Frame {
        uint32_t freeze;
        float timer_after;
        bool colour_clear;
    };
    // Restart 2: 1.25, 0.5, then below 0 and held at 0.
    const Frame frames[] = {{1, 1.25f, true}, {0, 0.5f, true}, {0, 0.0f, false}, {0, 0.0f, false}};
    int n = 0;
    for (const Frame& f : frames) {
        SCOPED_TRACE(n++);
        rewind_list();
        // Written for every frame, so the freeze lasts for the first one only and the later frames
        // just count down.
        at(k_world_freeze).u32(f.freeze);
        draw_frame();
        EXPECT_EQ(f32_at(k_screen_clear_timer), f.timer_after);
        EXPECT_TRUE(same_rows(commands(), opening(f.colour_clear)));
    }
}

// Both listed views are enabled and together fill the screen, yet neither gets a row, not even for
// its pages and fills, and the colour clear comes back. The default view's own passes still run
// although it is the disabled one.
TEST_F(FrameTest, DisabledDefaultViewSkipsEveryListedView) {
    add_view(0, 0, 160, 240);
    add_view(160, 0, 160, 240);
    set_enabled(default_view, false);
    draw_frame();
    EXPECT_TRUE(same_rows(frame_rows(), join({{called("light_frame_begin")},
                                              opening(true),
                                              {called("gfx_invalidate_mode_cache")},
                                              default_view_passes()})));
}

// The disabled right half is not drawn, so the colour clear is expected even though the two
// rectangles cover the screen. Its fade comes after the camera and before the menu pages: level
// 0.5 x 200 gives alpha 100, over x 160 to 160 + 160 = 320.
TEST_F(FrameTest, DisabledListedViewKeepsItsFadePagesAndFills) {
    uint32_t on = add_view(0, 0, 160, 240), off = add_view(160, 0, 160, 240);
    set_enabled(off, false);
    set_fade(off, 1, 0.5f);
    draw_frame();
    EXPECT_TRUE(same_rows(frame_rows(), join({{called("light_frame_begin")},
                                              opening(true),
                                              {called("gfx_invalidate_mode_cache")},
                                              view_passes(on, true),
                                              view_pages_and_fills(on),
                                              view_passes(off, false),
                                              {fade_rect(100, 160, 0, 320, 240)},
                                              view_pages_and_fills(off),
                                              default_view_passes()})));
}

// Up to the threshold alpha is level x scale, and past it alpha jumps to 255. The comparison is
// strict: a listed level of exactly 1 gives 200, while 1.5 gives 255. A level below 0 or one that
// is not a number gives 0.
TEST_F(FrameTest, FadeAlphaFromTheFadeLevel) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        bool listed;
        float level;
        uint32_t alpha;
    };
    // Listed views: threshold 1, scale 200; the default view: threshold 2, scale 100.
    const Case cases[] = {
        {"listed below 0", true, -0.5f, 0},  {"listed at 0", true, 0.0f, 0},
        {"listed inside", true, 0.3f, 60},   {"listed at the threshold", true, 1.0f, 200},
        {"listed above", true, 1.5f, 255},   {"default inside", false, 1.5f, 150},
        {"default above", false, 2.5f, 255}, {"not a number", true, nan, 0},
    };
    // Fractions chosen so that the order of adding and truncating shows. The right edge is 10.5 +
    // 100.7 = 111.2, hence 111, and the bottom 20.25 + 50.9 = 71.15, hence 71; truncating the
    // parts first would give 110 and 70.
    uint32_t listed = add_view(10.5f, 20.25f, 100.7f, 50.9f);
    set_view_rect(default_view, 10.5f, 20.25f, 100.7f, 50.9f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rewind_list();
        // Exactly one of the two views has a fade in each case, the other being set to mode 0, so
        // a single rectangle is expected whichever kind is under test.
        set_fade(listed, c.listed ? 1 : 0, c.level);
        set_fade(default_view, c.listed ? 0 : 1, c.level);
        draw_frame();
        std::vector<fh_test::FakeCall> rects = fakes.calls_of("gfx_draw_filled_rect");
        ASSERT_EQ(rects.size(), 1u);
        EXPECT_TRUE(same_rows({called(rects[0])}, {fade_rect(c.alpha, 10, 20, 111, 71)}));
    }
}

// Mode 2 draws a fade just as mode 1 does in the other tests. Level 1 at the default view's scale
// of 100 gives alpha 100, not the 200 a listed view would get.
TEST_F(FrameTest, DefaultViewFadeFollowsItsPassesBeforeItsPages) {
    set_fade(default_view, 2, 1.0f);
    draw_frame();
    std::vector<Row> passes = default_view_passes();
    passes.insert(passes.end() - 1, fade_rect(100, 0, 0, 320, 240));
    EXPECT_TRUE(
        same_rows(frame_rows(),
                  join({{called("light_frame_begin")}, opening(true), {called("gfx_invalidate_mode_cache")}, passes})));
}

TEST_F(FrameTest, HostileRectangleTruncatesWithoutUndefinedBehaviour) {
    // The left edge and the infinite top cannot be converted to an integer. The right edge can,
    // since -1e30 + 1e30 is 0, but the bottom stays infinite after adding 0. Level 2 is above the
    // listed threshold, so alpha is 255.
    uint32_t view = add_view(-1e30f, std::numeric_limits<float>::infinity(), 1e30f, 0.0f);
    set_fade(view, 1, 2.0f);
    draw_frame();
    std::vector<fh_test::FakeCall> rects = fakes.calls_of("gfx_draw_filled_rect");
    ASSERT_EQ(rects.size(), 1u);
    // Out-of-range conversions give the integer indefinite value.
    constexpr int indefinite = std::numeric_limits<int32_t>::min();
    EXPECT_TRUE(same_rows({called(rects[0])}, {fade_rect(255, indefinite, indefinite, 0, indefinite)}));
}

// The expected size fields are half the screen in quarter pixels: 320 / 2 x 4 = 640 and 240 / 2 x
// 4 = 480. The frame must write them to the half that its display list points at and leave the
// other half as it was.
TEST_F(FrameTest, DefaultViewportIsWrittenInTheFramesHalfOnly) {
    for (uint32_t parity : {0u, 1u}) {
        SCOPED_TRACE(parity);
        rewind_list();
        set_dl_parity(parity);
        // Both halves hold a pattern; the z fields must keep theirs.
        for (uint32_t half = 0; half < 2; ++half)
            at(default_view + k_view_viewports + 16 * half)
                .u16(0x1111)
                .u16(0x1111)
                .u16(0x01FF)
                .u16(0)
                .u16(0x1111)
                .u16(0x1111)
                .u16(0x0200)
                .u16(0);
        draw_frame();
        uint32_t mine = default_view + k_view_viewports + 16 * parity;
        uint32_t other = default_view + k_view_viewports + 16 * (1 - parity);
        const uint16_t want[] = {640, 480, 0x01FF, 0, 640, 480, 0x0200, 0};
        const uint16_t untouched[] = {0x1111, 0x1111, 0x01FF, 0, 0x1111, 0x1111, 0x0200, 0};
        for (uint32_t i = 0; i < 8; ++i) {
            EXPECT_EQ(kalvo::read_u16(rdram, mine + 2 * i), want[i]) << "field " << i;
            EXPECT_EQ(kalvo::read_u16(rdram, other + 2 * i), untouched[i]) << "field " << i;
        }
        // Passing the parity also checks that the viewport command points at the half just
        // written.
        EXPECT_TRUE(same_rows(commands(), opening(true, parity)));
    }
}

// The lower right corner is (size - 1) x scale, cut to the 12 bits of its field. At scale 16 x is
// 319 x 16 = 5104, which keeps 5104 - 4096 = 1008, while y is 239 x 16 = 3824 and still fits.
// Values that do not convert become 0x80000000, whose low 12 bits are 0.
TEST_F(FrameTest, ScissorComesFromTheScaledScreenSize) {
    struct Case {
        float scale;
        uint32_t x;  // 12-bit fields of the second word
        uint32_t y;
    };
    const Case cases[] = {
        {4.0f, 1276, 956},  // (319, 239) in quarter pixels
        {2.0f, 638, 478},
        {16.0f, (319 * 16) & 0xFFF, (239 * 16) & 0xFFF},  // kept to 12 bits
        {std::numeric_limits<float>::quiet_NaN(), 0, 0},  // indefinite, masked
        {1e10f, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        rewind_list();
        at(0x800A9590).f32(c.scale);
        draw_frame();
        std::vector<Row> rows = commands();
        // The scissor is the sixth command of the opening, so the list must be at least that long
        // before rows[5] is read.
        ASSERT_GE(rows.size(), 6u);
        EXPECT_TRUE(same_rows({rows[5]}, {raw(0xED000000, c.x << 12 | c.y)}));
    }
}

// One view covers the screen and nothing has started the clear timer, so this is a full frame
// without the colour clear. Game mode 17 adds the podium stands and the multiplayer flag adds the
// round timer.
TEST_F(FrameTest, PodiumModeAndMultiplayerAddTheirPasses) {
    uint32_t view = add_view(0, 0, 320, 240);
    set_game_mode(17);
    at(k_multiplayer).u8(1);
    draw_frame();
    std::vector<Row> passes = view_passes(view, true);
    // Index 2 places the stands right after the scene and before the view's overlays.
    passes.insert(passes.begin() + 2, called("podium_draw_stands"));
    std::vector<Row> screen = default_view_passes();
    screen.insert(screen.end() - 1, called("hud_draw_round_timer", {{"pool", k_char_pool}, {"view", default_view}}));
    EXPECT_TRUE(same_rows(frame_rows(), join({{called("light_frame_begin")},
                                              opening(false),
                                              {called("gfx_invalidate_mode_cache")},
                                              passes,
                                              view_pages_and_fills(view),
                                              screen})));
}

TEST_F(FrameTest, DefaultViewFogColourIsResetEveryFrame) {
    // Four different nonzero bytes, so that a reset of the first three shows and a write to the
    // fourth would too.
    at(default_view + 0x4E8).bytes({0x40, 0x50, 0x60, 0x70});
    draw_frame();
    EXPECT_EQ(kalvo::read_u8(rdram, default_view + 0x4E8), 0);
    EXPECT_EQ(kalvo::read_u8(rdram, default_view + 0x4E9), 0);
    EXPECT_EQ(kalvo::read_u8(rdram, default_view + 0x4EA), 0);
    EXPECT_EQ(kalvo::read_u8(rdram, default_view + 0x4EB), 0x70) << "alpha is not part of the reset";
}

}  // namespace

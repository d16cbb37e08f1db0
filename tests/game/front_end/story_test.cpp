// The story text screen over a fixture script of two pages and an end record:
// its phases in order, the veil clearing once a marked line's page begins, a
// page of its terminator alone, the drawing of a page, and the way out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "front_end/front_end.h"
#include "kernel/kernel.h"
#include "support/console_memory.h"
#include "support/neighbour_fakes.h"

namespace story_test {

// Steps the story screen through a script written into emulated memory and checks its state words
// and the drawing calls it makes, which are all fakes. story_init has to run after the script is
// written, since it takes the first page's hold time from it. story_step then moves the fade, the
// hold and the veil, and story_draw shows the current state without the tests needing a step
// first. The state words are also written directly to draw a chosen moment.
constexpr uint32_t script = 0x800C0E88, texts = 0x80520000;
constexpr uint32_t page_word = 0x801040A8, fade = 0x801040AC, finished = 0x801040B0, hold = 0x801040B4,
                   veil = 0x801040B8, veil_fading = 0x801040BC, phase = 0x801040C0;

// Five words, 20 bytes, as write_script lays them out. In a terminator, flag 0x2, step is the
// page's hold time instead of a line height.
struct Line {
    uint32_t flags;
    float step, scale;
    uint32_t colour, text;
};

class StoryTest : public fh_test::ConsoleMemoryTest {
protected:
    void SetUp() override {
        ConsoleMemoryTest::SetUp();
        caller = std::make_unique<fh_test::GameCaller>(rdram);
        // The tests depend on these values: 0.25 is the fade-in step, 1.0 its top and 0.5 the
        // fade-out step. 200 is the text's full alpha.
        at(0x800BD63C).f32(0.25f).f32(1.0f).f32(0.5f).f32(4.0f).f32(0.5f).skip(4).f32(200.0f);
        at(0x800AB698).f32(1.0f);
        at(0x800BD6A0).u32(320).u32(240);
        at(0x800CBF88 + 0xB0).f32(1.0f).f32(2.0f);
        // The red value is ten times the row number, so a colour call tells which of the 11 rows
        // was used.
        for (uint32_t row = 0; row < 11; ++row) at(0x800BCDD8 + 16 * row).f32(10.0f * row).f32(20.0f).f32(30.5f);
        fakes.fake("game_exit_mode10_reason1").args({"state"});
        fakes.fake("sprite_begin").args({"alpha"});
        fakes.fake("sprite_draw").args({"image", "frame", "x", "y"});
        fakes.fake("gfx2d_begin_fill");
        fakes.fake("gfx2d_fill_rect").args({"x0", "y0", "x1", "y1"}).stack(0x1C, "alpha");
        fakes.fake("text_begin");
        fakes.fake("text_set_color").args({"r", "g", "b"});
        fakes.fake("text_set_scale").f12("sx").f14("sy");
        fakes.fake("text_draw_string").args({"text", "x", "y", "alpha"});
    }
    void write_script(std::vector<Line> lines) {
        fh_test::BeWriter w(rdram, script);
        for (const Line& l : lines) w.u32(l.flags).f32(l.step).f32(l.scale).u32(l.colour).u32(l.text);
    }
    void init() { caller->call(game::story_init, {}); }
    void step() { caller->call(game::story_step, {}); }
    int32_t s32(uint32_t a) const { return kalvo::read_s32(rdram, a); }
    float f(uint32_t a) const { return kalvo::read_f32(rdram, a); }

    fh_test::Fakes fakes;
    std::unique_ptr<fh_test::GameCaller> caller;
};

// Page 1: a line and its terminator (holding 2); page 2: a line that starts the
// veil's fade and its terminator (holding 30); then the end.
const std::vector<Line> two_pages = {
    {0x0, 10.0f, 1.0f, 0, texts},     {0x2, 2.0f, 0, 0, 0},
    {0x10, 10.0f, 1.0f, 12, texts + 16}, {0x2, 30.0f, 0, 0, 0},
    {0x1, 0, 0, 0, 0},
};

TEST_F(StoryTest, PhasesRunInOrderAndTheVeilClearsOnceItsPageBegins) {
    write_script(two_pages);
    init();
    EXPECT_EQ(kalvo::read_u32(rdram, page_word), script);
    EXPECT_EQ(s32(phase), 1);
    EXPECT_EQ(f(hold), 2.0f);
    EXPECT_EQ(s32(veil), 180);
    EXPECT_EQ(s32(veil_fading), 0);
    // Fading in by 0.25 to 1.0, holding 2 (2 -> 1 -> 0 -> below), fading out by 0.5.
    std::vector<int32_t> phases;
    for (int i = 0; i < 9; ++i) {
        step();
        phases.push_back(s32(phase));
    }
    // Phase 1 fades in, 0 holds and 2 fades out. Four steps of 0.25 reach 1.0, three take the hold
    // from 2 to below 0, and two of 0.5 bring the fade to 0, where the next page begins in phase
    // 1.
    EXPECT_EQ(phases, (std::vector<int32_t>{1, 1, 1, 0, 0, 0, 2, 2, 1}));
    EXPECT_EQ(f(fade), 0.0f);
    // The first page has two records of 20 bytes, so the second starts 40 on.
    EXPECT_EQ(kalvo::read_u32(rdram, page_word), script + 40);
    EXPECT_EQ(f(hold), 30.0f);
    EXPECT_EQ(s32(veil), 180) << "the veil starts with the page";
    EXPECT_EQ(s32(veil_fading), 1);
    for (int i = 0; i < 22; ++i) step();
    // The veil loses 8 a step: 180 - 22 x 8 = 4. The next step would pass 0 and is held there.
    EXPECT_EQ(s32(veil), 4);
    step();
    EXPECT_EQ(s32(veil), 0);
    step();
    EXPECT_EQ(s32(veil), 0);
    EXPECT_TRUE(fakes.calls_of("game_exit_mode10_reason1").empty());
}

TEST_F(StoryTest, ATerminatorOnlyPageHoldsAndDrawsNoTextThenTheEndLeaves) {
    write_script({{0x2, 3.0f, 0, 0, 0}, {0x1, 0, 0, 0, 0}});
    init();
    int calls = 0;
    // The limit of 100 ends the loop if the screen never finishes. Drawing after each step means
    // the last draw comes with the finished word already set, and it still shows the image.
    while (s32(finished) == 0 && calls < 100) {
        step();
        ++calls;
        caller->call(game::story_draw, {});
    }
    EXPECT_EQ(calls, 4 + 4 + 2) << "fade in, hold 3 (3 -> 2 -> 1 -> 0 -> below), fade out";
    EXPECT_TRUE(fakes.calls_of("text_draw_string").empty());
    EXPECT_EQ(fakes.calls_of("sprite_draw").size(), 10u);
    const auto exits = fakes.calls_of("game_exit_mode10_reason1");
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0].a[0], 0x800C2760u);
    // Finished: nothing moves, the image and veil are still drawn, no text begins.
    const float f_before = f(fade);
    fakes.clear_calls();
    step();
    caller->call(game::story_draw, {});
    EXPECT_EQ(f(fade), f_before);
    EXPECT_TRUE(fakes.calls_of("game_exit_mode10_reason1").empty());
    EXPECT_TRUE(fakes.calls_of("text_begin").empty());
    EXPECT_EQ(fakes.calls_of("gfx2d_fill_rect").size(), 1u);
}

TEST_F(StoryTest, DrawsTheImageTheVeilAndThePageCentred) {
    // A plain line (step 10), a large line (step 10, scale 3) and a small one.
    write_script({{0x0, 10.0f, 1.0f, 3, texts},
                  {0x8, 10.0f, 3.0f, 14, texts + 16},
                  {0x4, 5.0f, 2.0f, 0, texts + 32},
                  {0x2, 2.0f, 0, 0, 0},
                  {0x1, 0, 0, 0, 0}});
    init();
    // A fade of 0.5 halves the text's 200 to the alpha of 100 checked below. The veil's 99 is
    // passed on as it is.
    kalvo::write_f32(rdram, fade, 0.5f);
    kalvo::write_u32(rdram, veil, 99);
    caller->call(game::story_draw, {});
    const auto image = fakes.calls_of("sprite_draw");
    ASSERT_EQ(image.size(), 1u);
    EXPECT_EQ(image[0].a[0], 1030u);
    const auto fill = fakes.calls_of("gfx2d_fill_rect");
    ASSERT_EQ(fill.size(), 1u);
    EXPECT_EQ(fill[0].a[2], 320u);
    EXPECT_EQ(fill[0].a[3], 240u);
    EXPECT_EQ(fill[0].shown.back().second, "99");
    // Heights (y scale 2): 20, 20 + 4 x 2, 10 + 4 x 2 = 66; the first line at 120 - 33.
    const auto lines = fakes.calls_of("text_draw_string");
    ASSERT_EQ(lines.size(), 3u);
    // A line's height moves the next one down: 87 + 20 = 107, then 107 + 28 = 135. x is 160, the
    // middle of the 320-wide screen.
    const int32_t ys[3] = {87, 107, 135};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i].a[0], texts + 16 * i);
        EXPECT_EQ(lines[i].a[1], 160u);
        EXPECT_EQ(static_cast<int32_t>(lines[i].a[2]), ys[i]);
        EXPECT_EQ(lines[i].a[3], 100u);
    }
    const auto colours = fakes.calls_of("text_set_color");
    ASSERT_EQ(colours.size(), 3u);
    // Row 3 has red 30, and index 14 comes back to it as 14 - 11. The blue of 30.5 arrives as the
    // whole number 30.
    EXPECT_EQ(colours[0].a[0], 30u);
    EXPECT_EQ(colours[1].a[0], 30u) << "index 14 is row 3";
    EXPECT_EQ(colours[2].a[2], 30u);
    const auto scales = fakes.calls_of("text_set_scale");
    ASSERT_EQ(scales.size(), 2u);
    EXPECT_EQ(scales[0].f12, 3.0f);
    EXPECT_EQ(scales[0].f14, 2.0f);
    EXPECT_EQ(scales[1].f12, 1.0f);
    EXPECT_EQ(scales[1].f14, 1.0f);
}

}  // namespace

// Flat rectangles and boxes as command tables, the screen fade's step, and the
// colour tints of the effect spawner.
#include <gtest/gtest.h>

#include <array>

#include "draw2d_fixture.h"

namespace draw2d_test {
namespace {

// Drawing routines run against an empty command list, and the words they append are compared with
// rows built by hand, so both the values and the order of the commands count. The fade and the
// small helpers are checked through the memory words they change. The tints write three result
// bytes, which a helper collects into one colour.
constexpr uint32_t k_fade_state = 0x800E6F00, k_fade_level = 0x800E6F04;

class FillTest : public Draw2dTest {
protected:
    // Corners are signed here but travel as 32-bit words, so -5 arrives as 0xFFFFFFFB and the
    // routine has to treat it as negative.
    void fill(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
        call(game::gfx2d_fill_rect, {static_cast<uint32_t>(x0), static_cast<uint32_t>(y0), static_cast<uint32_t>(x1),
                                     static_cast<uint32_t>(y1), r, g, b, a});
    }
    // Builds the expected rectangle command: lower right corner in the first word, upper left in
    // the second, each coordinate with two fraction bits. Corners (10, 20) and (110, 70) give
    // 0xF61B8118 and 0x00028050. Nothing is masked, so pass coordinates that are already wrapped
    // to 0 to 1023.
    static Row rect(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
        return raw(0xF6000000 | (x1 << 14) | (y1 << 2), (x0 << 14) | (y0 << 2));
    }
};

TEST_F(FillTest, BeginFillSetsFlatModes) {
    call(game::gfx2d_begin_fill);
    // The two mode setters are fakes, and their calls appear among the commands, so this also
    // fixes that they come after both commands.
    EXPECT_TRUE(same_rows(frame_rows(), {raw(0xE7000000, 0), raw(0xE3000A01, 0),
                                         called("static_0_0020BC94", {{"render", 21}}),
                                         called("func_0020B708", {{"combine", 25}})}));
}

TEST_F(FillTest, FillRectClampsAndWrapsItsCorners) {
    // Negative corners clamp to 0, while 1024 wraps to 0 in its ten bits. Only the lower y is
    // left: 10 << 2 is 0x28.
    fill(-5, -3, 1024, 10, 255, 0, 0, 128);
    EXPECT_TRUE(same_rows(commands(), {raw(0xE7000000, 0), raw(0xFA00FFFF, 0xFF000080), raw(0xF6000028, 0)}));
    // Without the rewind the next comparison would also see the first rectangle.
    rewind_list();
    fill(10, 20, 1033, 30, 0x1FF, 0x102, 0x3, 0x104);
    EXPECT_TRUE(same_rows(commands(), {raw(0xE7000000, 0), raw(0xFA00FFFF, 0xFF020304), rect(10, 20, 9, 30)}))
        << "only the low byte of each colour word, 1033 wraps to 9";
}

TEST_F(FillTest, BevelBoxLightAndDarkBands) {
    for (bool sunken : {false, true}) {
        SCOPED_TRACE(sunken);
        rewind_list();
        call(game::gfx2d_bevel_box, {10, 20, 110, 70, 3, sunken ? 1u : 0u, 200, 40, 0, 0x80});
        // Light doubles each component and stops at 255: 200 becomes 0xFF and 40 becomes 0x50.
        // Dark halves them to 0x64 and 0x14. Alpha stays as given.
        const uint32_t light = 0xFF5000 << 8 | 0x80, dark = 0x641400 << 8 | 0x80;
        // The first colour goes to the top and right bands, the second to the bottom and left; a
        // sunken box swaps them.
        const uint32_t a = sunken ? dark : light, b = sunken ? light : dark;
        // The bands overlap at the corners, so their order decides which colour shows there: the
        // left band comes last and covers the left end of the top one.
        EXPECT_TRUE(same_rows(commands(), {raw(0xE7000000, 0), raw(0xFA00FFFF, 0xC8280080), rect(10, 20, 110, 70),
                                           raw(0xE7000000, 0), raw(0xFA00FFFF, a), rect(10, 20, 110, 23),
                                           raw(0xE7000000, 0), raw(0xFA00FFFF, a), rect(107, 20, 110, 70),
                                           raw(0xE7000000, 0), raw(0xFA00FFFF, b), rect(10, 67, 110, 70),
                                           raw(0xE7000000, 0), raw(0xFA00FFFF, b), rect(10, 20, 13, 70)}));
    }
}

TEST_F(FillTest, OutlineRectFourBandsOneColour) {
    // The side bands run from 20 + 2 to 70 - 2, between the top and bottom ones, so no corner is
    // painted twice. The colour is set once for all four.
    call(game::gfx2d_outline_rect, {10, 20, 110, 70, 2, 1, 2, 3, 4});
    EXPECT_TRUE(same_rows(commands(), {raw(0xE7000000, 0), raw(0xFA00FFFF, 0x01020304), rect(10, 20, 110, 22),
                                       rect(10, 68, 110, 70), rect(10, 22, 12, 68), rect(108, 22, 110, 68)}));
}

TEST_F(FillTest, ScreenFadeStepByCase) {
    // Game data: full level, fade-in rate, maximum, fade-out rate.
    at(0x800A9968).f32(100.0f).f32(50.0f).f32(120.0f).f32(30.0f);
    call(game::screen_fade_reset);
    EXPECT_EQ(word(k_fade_state), 0u);
    EXPECT_EQ(f(k_fade_level), 100.0f);
    struct Case {
        const char* what;
        bool multi;
        uint32_t state;
        float level;
        uint32_t want_state;
        float want_level;
    };
    // A step moves the level by the whole rate: 10 + 50 is 60 and 50 - 30 is 20. At the ends it
    // stops and changes state: 150 is cut to 120 with state 0, and -10 is raised to 0 with state
    // 1.
    const Case cases[] = {
        {"multiplayer: nothing moves", true, 2, 10.0f, 2, 10.0f},
        {"multiplayer fading out", true, 3, 10.0f, 3, 10.0f},
        {"fading in", false, 2, 10.0f, 2, 60.0f},
        {"a fade-in overshooting ends at the maximum", false, 2, 100.0f, 0, 120.0f},
        {"fading out", false, 3, 50.0f, 3, 20.0f},
        {"a fade-out ends at 0, dark", false, 3, 20.0f, 1, 0.0f},
        {"dark stays", false, 1, 5.0f, 1, 5.0f},
        {"none stays", false, 0, 70.0f, 0, 70.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kalvo::write_u8(rdram, multiplayer, c.multi ? 1 : 0);
        at(k_fade_state).u32(c.state).f32(c.level);
        call(game::screen_fade_step);
        EXPECT_EQ(word(k_fade_state), c.want_state);
        EXPECT_EQ(f(k_fade_level), c.want_level);
    }
}

TEST_F(FillTest, SmallHelpers) {
    fakes.clear_calls();
    // The first word is null and must not reach the heap, so the two calls below lead to a single
    // free.
    at(scratch).u32(0).u32(0x80123450);
    call(game::util_free_at, {scratch});
    call(game::util_free_at, {scratch + 4});
    ASSERT_EQ(fakes.calls_of("heap_free").size(), 1u);
    EXPECT_EQ(fakes.calls_of("heap_free")[0].a[1], 0x80123450u);
    EXPECT_EQ(word(scratch + 4), 0x80123450u) << "the word is left as it is";
    // Only the low 16 bits count, read as signed: 0x1FFFF becomes 0xFFFF, which is -1, and 0x8000
    // is -32768.
    call(game::util_vec2_from_shorts, {scratch, 0x1FFFF, 0x8000});
    EXPECT_EQ(f(scratch), -1.0f);
    EXPECT_EQ(f(scratch + 4), -32768.0f);
}

// ---- colour tints ----------------------------------------------------------------
class TintTest : public Draw2dTest {
protected:
    void SetUp() override {
        Draw2dTest::SetUp();
        at(0x800BBB98).f32(1.0f).f32(1.0f).f32(1.0f);
    }
    std::array<uint8_t, 3> tint(kalvo_func f, int32_t control, uint32_t r, uint32_t g, uint32_t b) {
        const uint32_t out = scratch;
        // The filler makes a component that the routine fails to write show up as 0xEE. The three
        // outputs are neighbouring bytes, so a write wider than one byte can spoil the next.
        at(out).u32(0xEEEEEEEE);
        call(f, {static_cast<uint32_t>(control), r, g, b, out, out + 1, out + 2});
        return {byte(out), byte(out + 1), byte(out + 2)};
    }
    using Rgb = std::array<uint8_t, 3>;
};

TEST_F(TintTest, HueShiftKeepsTheBrightestComponent) {
    // 85 is a third of the 256 hue steps, so the components move round by one place, and -85 moves
    // them the other way.
    EXPECT_EQ(tint(game::color_from_hue, 85, 200, 100, 50), (Rgb{100, 50, 200}));
    EXPECT_EQ(tint(game::color_from_hue, -85, 200, 100, 50), (Rgb{50, 200, 100}));
    EXPECT_EQ(tint(game::color_from_hue, 0x100, 200, 100, 50), (Rgb{200, 100, 50})) << "hue 0 (low byte)";
    // Black must stay black for all 256 values of a signed byte.
    for (int32_t h = -128; h < 128; ++h) {
        SCOPED_TRACE(h);
        EXPECT_EQ(tint(game::color_from_hue, h, 0, 0, 0), (Rgb{0, 0, 0}));
    }
}

TEST_F(TintTest, TowardMaxAndDarken) {
    struct Case {
        kalvo_func f;
        int32_t p;
        uint32_t r, g, b;
        Rgb want;
    };
    // Toward the maximum, each component covers the given share of its distance to the largest:
    // with 100 as the largest, 50 becomes 75 and 0 becomes 50 at 50%. A grey has no distance to
    // cover. Darkening takes the share off: 4 less 25% is 3.
    const Case cases[] = {
        {game::color_toward_max_percent, 50, 100, 50, 0, {100, 75, 50}},
        {game::color_toward_max_percent, 100, 100, 50, 0, {100, 100, 100}},
        {game::color_toward_max_percent, 0, 100, 50, 0, {100, 50, 0}},
        {game::color_toward_max_percent, 40, 60, 60, 60, {60, 60, 60}},
        {game::color_darken_percent, 25, 200, 100, 4, {150, 75, 3}},
        {game::color_darken_percent, 100, 200, 100, 4, {0, 0, 0}},
        {game::color_darken_percent, 0, 200, 100, 4, {200, 100, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p << "% of " << c.r << "," << c.g << "," << c.b);
        EXPECT_EQ(tint(c.f, c.p, c.r, c.g, c.b), c.want);
    }
}

}  // namespace
}  // namespace draw2d_test

// The name entry: the letter ring, typing up to the maximum, deleting, ending
// with '<' or B; the selector sliding in with the page, the current letter, and
// the typed text with its blinking cursor.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "menu_fixture.h"
#include "support/maths_data.h"

namespace menu_test {
namespace name_entry_test {

constexpr uint32_t index_word = 0x800BD900, position = 0x800BD904, blink = 0x800BD908, length = 0x800BD90C,
                   maximum = 0x800BD910, text = 0x800BD914, ring = 0x800BD928;

class NameEntryTest : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        // Letters A..Z, then '<' (27 is '>' in the test ring's order below).
        fh_test::BeWriter w(rdram, ring);
        for (char c = 'A'; c <= 'Z'; ++c) w.u8(static_cast<uint8_t>(c));
        w.u8('<').u8('>');
        fh_test::MenuPageTemplate t;
        t.draw = cb_draw;
        page = open(main_list, add_template(t));
    }
    void init(uint32_t max) { caller->call(game::menu_text_entry_init, {max}); }
    uint32_t press(uint32_t buttons, uint32_t directions = 0) {
        fh_test::write_pad_frame(rdram, pad, {.buttons = buttons, .directions = directions});
        return caller->call(game::menu_text_entry_input, {page}).v0;
    }
    void select(int32_t i) { kalvo::write_u32(rdram, index_word, static_cast<uint32_t>(i)); }
    std::string typed() const {
        std::string s;
        for (uint32_t i = 0; i < 20 && kalvo::read_u8(rdram, text + i) != 0; ++i)
            s.push_back(static_cast<char>(kalvo::read_u8(rdram, text + i)));
        return s;
    }
    uint32_t page = 0;
};

TEST_F(NameEntryTest, RingWrapsBothWays) {
    init(8);
    EXPECT_EQ(press(0, fh_test::pad_left), 0u);
    EXPECT_EQ(word(index_word), 27u);
    press(0, fh_test::pad_right);
    EXPECT_EQ(word(index_word), 0u);
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{751, 751}));
}

TEST_F(NameEntryTest, TypingStopsAtTheMaximum) {
    for (uint32_t max : {16u, 8u}) {
        SCOPED_TRACE(max);
        init(max);
        for (int i = 0; i < 20; ++i) {
            select(i % 26);
            EXPECT_EQ(press(fh_test::pad_a), 0u);
        }
        EXPECT_EQ(word(length), max);
        EXPECT_EQ(word(position), max);
        EXPECT_EQ(typed(), std::string("ABCDEFGHIJKLMNOP").substr(0, max));
    }
    // A larger maximum is held at the field's 16 characters.
    init(40);
    EXPECT_EQ(word(maximum), 16u);
}

TEST_F(NameEntryTest, DeleteAndEnd) {
    init(8);
    select(27);  // '>'
    kalvo::write_f32(rdram, blink, 3.0f);
    EXPECT_EQ(press(fh_test::pad_a), 0u);
    EXPECT_EQ(f(blink), 0.0f) << "the blink restarts";
    EXPECT_EQ(word(length), 0u);
    EXPECT_EQ(word(position), 0u);
    EXPECT_EQ(typed(), "");
    for (int i : {7, 8}) {
        select(i);
        press(fh_test::pad_a);
    }
    select(27);
    press(fh_test::pad_a);
    EXPECT_EQ(typed(), "H");
    EXPECT_EQ(word(length), 1u);
    select(26);  // '<'
    EXPECT_EQ(press(fh_test::pad_a), 1u);
    EXPECT_EQ(typed(), "H");
    // Confirm and B on one frame: the letter is typed and the entry ends.
    select(2);
    EXPECT_EQ(press(fh_test::pad_a | fh_test::pad_b), 1u);
    EXPECT_EQ(typed(), "HC");
    EXPECT_EQ(press(fh_test::pad_b), 1u);
}

constexpr uint32_t view = main_list - 0x528;
constexpr uint32_t screen_w = 0x800BD6A0, screen_h = 0x800BD6A4;

class NameEntryDrawTest : public NameEntryTest {
protected:
    void SetUp() override {
        NameEntryTest::SetUp();
        fh_test::write_sdk_data(rdram);  // the cosine's tables
        kalvo::write_u32(rdram, screen_w, 320);
        kalvo::write_u32(rdram, screen_h, 240);
        kalvo::write_f32(rdram, view + 0xB0, 1.0f);
        kalvo::write_f32(rdram, view + 0xB4, 2.0f);
        // Blink period 4 of which 2 visible, text line y factor 50, cursor alpha
        // scale 100; the selector's angle scale pi, slide 50, bottom margin 7.5,
        // frame 0 offsets dy 3 and dx 4, letter scale 1.5 and y factor 10.
        fh_test::BeWriter(rdram, 0x800BBDC8).f32(4.0f).f32(2.0f).f32(50.0f).f32(100.0f);
        fh_test::BeWriter(rdram, 0x800BBDDC)
            .f32(static_cast<float>(M_PI)).f32(50.0f).f32(7.5f).f32(3.0f).f32(4.0f).f32(1.5f).f32(10.0f);
        kalvo::write_u8(rdram, 0x800C4513 + 2 * 'A', 10);  // font 1's widths
        kalvo::write_u8(rdram, 0x800C4513 + 2 * 'B', 12);
        kalvo::write_f32(rdram, page + 0x34, 2.0f);
        kalvo::write_f32(rdram, page + 0x38, 1.0f);
        fakes.fake("gfx2d_begin_fill");
        fakes.fake("text_begin");
        fakes.fake("sprite_begin").args({"alpha"});
        fakes.fake("func_002662B8").args({"text"}).returns(22);
        fakes.fake("gfx2d_bevel_box").then([this](uint8_t* r, kalvo_context* ctx) {
            std::vector<int32_t> a;
            for (unsigned n = 0; n < 10; ++n) a.push_back(kalvo::arg_s32(r, ctx, n));
            boxes.push_back(a);
        });
        fakes.fake("text_set_scale").then([this](uint8_t*, kalvo_context* ctx) {
            scales.push_back({ctx->f12.fl, ctx->f14.fl});
        });
        fakes.fake("text_draw_string").then([this](uint8_t* r, kalvo_context* ctx) {
            std::string t;
            for (uint32_t a = U32(ctx->r4); t.size() < 20 && kalvo::read_u8(r, a) != 0; ++a)
                t.push_back(static_cast<char>(kalvo::read_u8(r, a)));
            strings.push_back({t, S32(U32(ctx->r5)), S32(U32(ctx->r6)), S32(U32(ctx->r7)),
                               kalvo::read_s32(r, 0x800E6F08), kalvo::read_s32(r, 0x800E6F0C)});
        });
        fakes.fake("sprite_get_size").then([](uint8_t* r, kalvo_context* ctx) {
            if (U32(ctx->r4) != 1010 || U32(ctx->r5) != 0) return;
            kalvo::write_u32(r, U32(ctx->r6), 64);
            kalvo::write_u32(r, U32(ctx->r7), 32);
        });
        fakes.fake("sprite_draw").then([this](uint8_t* r, kalvo_context* ctx) {
            sprites.push_back({kalvo::arg_s32(r, ctx, 0), kalvo::arg_s32(r, ctx, 1), kalvo::arg_s32(r, ctx, 2),
                               kalvo::arg_s32(r, ctx, 3)});
        });
        init(8);
        fh_test::BeWriter(rdram, text).text("AB");
        kalvo::write_u32(rdram, position, 2);
        kalvo::write_u32(rdram, length, 2);
    }
    void draw_field() { caller->call(game::menu_text_entry_draw_field, {page}); }
    void draw(uint32_t with_text) { caller->call(game::menu_text_entry_draw, {page, with_text}); }

    struct Drawn {
        std::string text;
        int32_t x, y, alpha, align, font;
        bool operator==(const Drawn&) const = default;
    };
    std::vector<Drawn> strings;
    std::vector<std::vector<int32_t>> boxes, sprites;
    std::vector<std::pair<float, float>> scales;
};

TEST_F(NameEntryDrawTest, FieldCentresTheTextAndPutsTheCursorAfterTheEditPosition) {
    draw_field();
    // x0 = (320 - 22) / 2 = 149, the cursor after 'A' and 'B' (10 + 12), line y = 2 x 50.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], (std::vector<int32_t>{171, 116, 183, 118, 0, 0, 255, 255, 255, 200}));
    EXPECT_EQ(fakes.calls_of("func_002662B8")[0].a[0], text);
    EXPECT_EQ(strings, (std::vector<Drawn>{{"AB", 160, 100, 255, 1, 1}}));
    ASSERT_EQ(scales.size(), 1u);
    EXPECT_EQ(scales[0], std::make_pair(1.0f, 2.0f));
}

TEST_F(NameEntryDrawTest, CursorBlinksWithThePeriod) {
    struct Case {
        float timer_before, timer_after;
        bool cursor;
    } cases[] = {
        {0.0f, 1.0f, true},
        {1.0f, 2.0f, true},  // at the end of the visible part
        {2.5f, 3.5f, false},
        {3.5f, 0.5f, true},  // the period wraps
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timer_before);
        boxes.clear();
        strings.clear();
        kalvo::write_f32(rdram, blink, c.timer_before);
        draw_field();
        EXPECT_EQ(f(blink), c.timer_after);
        EXPECT_EQ(boxes.size(), c.cursor ? 1u : 0u);
        EXPECT_EQ(strings.size(), 1u) << "the text is drawn either way";
    }
}

TEST_F(NameEntryDrawTest, SelectorSlidesUpAsThePageOpensAndShowsTheCurrentLetter) {
    select(2);
    struct Case {
        float progress;
        int32_t y;  // 240 - 32 x 2 - 7.5 + cos(progress x pi) x 50
    } cases[] = {{0.0f, 218}, {1.0f, 118}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.progress);
        sprites.clear();
        strings.clear();
        scales.clear();
        kalvo::write_f32(rdram, page + 0x38, c.progress);
        draw(0);
        EXPECT_EQ(sprites, (std::vector<std::vector<int32_t>>{{1010, 1, 128, c.y}, {1010, 0, 132, c.y + 6}}))
            << "frame 1 centred at the bottom, frame 0 on it at (4 x 1, 3 x 2)";
        EXPECT_EQ(strings, (std::vector<Drawn>{{"C", 160, c.y + 20, 255, 1, 4}}));
        ASSERT_EQ(scales.size(), 1u);
        EXPECT_EQ(scales[0], std::make_pair(1.5f, 3.0f));
    }
    ASSERT_EQ(fakes.calls_of("sprite_begin").size(), 2u);
    EXPECT_EQ(fakes.calls_of("sprite_begin")[0].a[0], 255u);

    // With the flag the typed text follows the letter.
    strings.clear();
    draw(1);
    ASSERT_EQ(strings.size(), 2u);
    EXPECT_EQ(strings[0].text, "C");
    EXPECT_EQ(strings[1].text, "AB");
}

}  // namespace
}  // namespace menu_test

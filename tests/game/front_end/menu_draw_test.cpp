// The standard page drawing (panel, border, highlight, the draw-mode cache of the
// item callbacks) and the value items and steppers.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <string>

#include "menu_fixture.h"
#include "support/maths_data.h"

namespace menu_test {
namespace menu_draw_test {

using fh_test::MenuItemTemplate;
using fh_test::MenuPageTemplate;

constexpr uint32_t view = main_list - 0x528;
constexpr uint32_t dl = 0x80580000;
constexpr uint32_t sized_width = 0x80540000;  // kind-1 data: the width word
constexpr uint32_t draw_text_item = 0x00403348, draw_image_item = 0x00403448, value_adjust = 0x00400F2C,
                   value_getter = 0x004036CC;

// Sets fixed layout numbers and replaces the drawing calls by recorders: strings and highlight
// boxes go into vectors, display commands are read back from dl. With a view of 320 by 240 at
// scale 1, a panel at the default position is centred on (160, 120).
class MenuDrawTest : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        fh_test::write_sdk_data(rdram);
        kalvo::write_u32(rdram, 0x800CD9B8, dl);
        kalvo::write_f32(rdram, view + 0xB0, 1.0f);
        kalvo::write_f32(rdram, view + 0xB4, 1.0f);
        kalvo::write_f32(rdram, view + 0x2A8, 320.0f);
        kalvo::write_f32(rdram, view + 0x2AC, 240.0f);
        kalvo::write_f32(rdram, 0x800BBD2C, 0.5f);
        kalvo::write_f32(rdram, 0x800BBD30, 127.5f);
        kalvo::write_f32(rdram, 0x800BBD44, 1.0f);  // highlight pulse: offset, amplitude
        kalvo::write_f32(rdram, 0x800BBD48, 0.5f);
        for (uint32_t a : {0x800BBD58u, 0x800BBD5Cu, 0x800BBD04u, 0x800BBCF8u, 0x800BBCFCu, 0x800BBD00u})
            kalvo::write_f32(rdram, a, 1.0f);
        // A font record holds the cell width at 4, the line height at 8 and its own colour in
        // three bytes from 0x15; tests that need the others fill them in themselves.
        kalvo::write_u32(rdram, 0x800BD8A0 + 8, 40);  // font record 0: line height 40
        kalvo::write_u32(rdram, sized_width, 100);
        for (const char* name : {"gfx2d_begin_fill", "sprite_get_size", "text_begin", "text_set_scale", "sprite_draw"})
            fakes.fake(name);
        fakes.fake("text_set_color").args({"r", "g", "b"});
        // The strings as drawn, with the alignment word at the time.
        fakes.fake("text_draw_string").args({"text", "x", "y", "alpha"}).then([this](uint8_t* r, kalvo_context* ctx) {
            std::string text;
            for (uint32_t a = U32(ctx->r4); text.size() < 64 && kalvo::read_u8(r, a) != 0; ++a)
                text.push_back(static_cast<char>(kalvo::read_u8(r, a)));
            strings.push_back({text, S32(U32(ctx->r5)), S32(U32(ctx->r6)), S32(U32(ctx->r7)),
                               kalvo::read_s32(r, 0x800E6F08)});
        });
        fakes.fake("sprite_begin").args({"alpha"});
        fakes.fake("gfx2d_bevel_box").then([this](uint8_t* r, kalvo_context* ctx) {
            highlight_alphas.push_back(kalvo::arg_u32(r, ctx, 9));
        });
    }
    // Delay and progress are written after opening, overriding what the opening left there, so
    // that the page is drawn at a known point of its fade. With a delay of 2.0 the item callbacks
    // below get alpha 1 at progress 0.5 and 2 at 1.0.
    uint32_t open_drawn(MenuPageTemplate t, float delay, float progress) {
        const uint32_t page = open(main_list, add_template(t));
        kalvo::write_f32(rdram, page + 0x34, delay);
        kalvo::write_f32(rdram, page + 0x38, progress);
        return page;
    }
    void draw(uint32_t page) { caller->call(game::menu_page_draw, {page, main_list}); }
    // The word at 0x800CD9B8 is the write pointer into the command buffer and started at dl, so
    // the commands written so far are the eight-byte pairs between the two.
    std::vector<std::pair<uint32_t, uint32_t>> commands() const {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (uint32_t a = dl; a < word(0x800CD9B8); a += 8) out.emplace_back(word(a), word(a + 4));
        return out;
    }
    static MenuItemTemplate sized(uint32_t flags = 0) {
        return {.kind = 1, .flags = flags, .data = sized_width, .draw = cb_item_draw, .action = cb_action};
    }
    std::vector<uint32_t> highlight_alphas;
    // The align values seen in these tests are 0, where x is the left edge, and 2, where x is the
    // right edge.
    struct Drawn {
        std::string text;
        int32_t x, y, alpha, align;
        bool operator==(const Drawn&) const = default;
    };
    std::vector<Drawn> strings;
    std::vector<std::array<uint32_t, 3>> colours() const {
        std::vector<std::array<uint32_t, 3>> out;
        for (const fh_test::FakeCall& c : fakes.calls_of("text_set_color")) out.push_back({c.a[0], c.a[1], c.a[2]});
        return out;
    }
    // An item rectangle {index, width, height, left, right, top, bottom} in console memory.
    uint32_t rect(int32_t index, int32_t left, int32_t right, int32_t top, int32_t bottom) {
        fh_test::BeWriter(rdram, item_rect)
            .s32(index).s32(right - left).s32(bottom - top).s32(left).s32(right).s32(top).s32(bottom);
        return item_rect;
    }
    static constexpr uint32_t item_rect = 0x80548000;
};

TEST_F(MenuDrawTest, PanelAndBorder) {
    MenuPageTemplate t;
    t.draw = cb_draw;
    t.flags = 0x1;
    t.items = {sized(0x8)};
    const uint32_t page = open_drawn(t, 2.0f, 1.0f);
    draw(page);
    ASSERT_EQ(log().panel_rects.size(), 1u);
    // The logged rectangles use the same order as rect(): left, right, top, bottom from index 3.
    // The 100 by 40 item spans 160 - 50 to 160 + 50 and 120 - 20 to 120 + 20.
    const auto& p = log().panel_rects[0];
    EXPECT_EQ((std::array<int32_t, 4>{p[3], p[5], p[4], p[6]}), (std::array<int32_t, 4>{110, 100, 210, 140}));
    const auto& r = log().item_rects[0];
    EXPECT_EQ((std::array<int32_t, 5>{r[0], r[3], r[5], r[4], r[6]}), (std::array<int32_t, 5>{0, 110, 100, 210, 140}));
    const auto c = commands();
    ASSERT_EQ(c.size(), 4u * 6) << "four edges of sync, colour and four rectangles";
    EXPECT_EQ(c[0], std::make_pair(0xE7000000u, 0u));
    EXPECT_EQ(c[1], std::make_pair(0xFA00FFFFu, 0xBCAE96FFu));
    // A fill rectangle packs x from bit 14 and y from bit 2, the lower right corner in the first
    // word and the upper left in the second: here (102, 92) to (218, 93), a line that runs 8
    // outside the panel's 110, 100 and 210.
    EXPECT_EQ(c[2], std::make_pair(0xF6368174u, 0x00198170u));
    ASSERT_EQ(fakes.calls_of("sprite_begin").size(), 1u);
    EXPECT_EQ(fakes.calls_of("sprite_begin")[0].a[0], 255u);
}

TEST_F(MenuDrawTest, NothingVisibleDrawsNothingAndNegativeCornersClampToZero) {
    MenuPageTemplate t;
    t.draw = cb_draw;
    t.flags = 0x1;
    t.items = {sized()};
    uint32_t page = open_drawn(t, 2.0f, 1.0f);
    // 472 is the offset of a page's first item and 8 that of its flag word. The value replaces the
    // whole word, so 0x40000, which both cases of the label and value test carry, is cleared.
    kalvo::write_u32(rdram, page + 472 + 8, 0x80000);  // not visible
    draw(page);
    EXPECT_TRUE(commands().empty());
    EXPECT_TRUE(log().calls.empty() || log().calls.back().rfind("item draw", 0) != 0);
    EXPECT_TRUE(fakes.calls_of("gfx2d_begin_fill").empty());

    // Moves the page past the upper left of the screen. Both coordinates share one packed word, so
    // a negative one would spread its sign bits into its neighbours; each is held at 0 instead.
    t.x = -200;
    t.y = -150;
    page = open_drawn(t, 2.0f, 1.0f);
    draw(page);
    const auto c = commands();
    ASSERT_GE(c.size(), 3u);
    EXPECT_EQ(c[2].second, 0u) << "the upper-left corner left of and above the screen is written as 0";
}

TEST_F(MenuDrawTest, HighlightFadesAndFlagsHideOrShowIt) {
    // An alpha of 0 still draws the box, while an empty list means that no box is drawn. Item flag
    // 0x8 hides the highlight, and 0x10 brings it back in spite of 0x8.
    struct Case {
        uint32_t flags;
        float delay, progress;
        std::vector<uint32_t> alphas;
    } cases[] = {
        {0, 0.0f, 0.0f, {0}},
        {0, 2.0f, 1.0f, {2}},
        {0x8, 2.0f, 1.0f, {}},
        {0x18, 2.0f, 1.0f, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        highlight_alphas.clear();
        MenuPageTemplate t;
        t.draw = cb_draw;
        t.items = {sized(c.flags)};
        draw(open_drawn(t, c.delay, c.progress));
        EXPECT_EQ(highlight_alphas, c.alphas);
        EXPECT_EQ(static_cast<int32_t>(word(0x800BD89C)), -1);
    }
}

TEST_F(MenuDrawTest, ImageItemsShareOneSpriteSetUpUntilATextItem) {
    const uint32_t image = 0x80541000;
    // A word followed by the colour bytes. The expected 0x0A141E02 below is 10, 20, 30 with the
    // page's fade alpha 2 in the last byte, not the 0 stored here.
    fh_test::BeWriter(rdram, image).u32(7).bytes({10, 20, 30, 0});
    MenuItemTemplate img{.kind = 2, .flags = 0x8, .data = image, .draw = draw_image_item};
    MenuItemTemplate txt{.kind = 1, .flags = 0x8, .data = sized_width, .draw = draw_text_item};
    MenuPageTemplate t;
    t.draw = cb_draw;
    // The first image sets up sprite drawing and the second reuses it; the text switches the mode,
    // so the last image has to set up sprites again. That makes two sprite set-ups and one for
    // text, while the draw call and the colour are issued for each of the three images.
    t.items = {img, img, txt, img};
    draw(open_drawn(t, 2.0f, 1.0f));
    EXPECT_EQ(fakes.calls_of("sprite_begin").size(), 2u);
    EXPECT_EQ(fakes.calls_of("sprite_draw").size(), 3u);
    EXPECT_EQ(fakes.calls_of("text_begin").size(), 1u);
    size_t env = 0;
    for (const auto& c : commands())
        if (c.first == 0xFB000000u) {
            EXPECT_EQ(c.second, 0x0A141E02u);
            ++env;
        }
    EXPECT_EQ(env, 3u);
}

TEST_F(MenuDrawTest, LabelValueItemDrawsItsSecondStringRightAlignedAndDimmedWhenUnselectable) {
    const uint32_t data = 0x80546000, label = 0x80546100, value = 0x80546110;
    fh_test::BeWriter(rdram, data).u32(0).u32(label).u32(value);
    fh_test::BeWriter(rdram, label).text("Music");
    fh_test::BeWriter(rdram, value).text("On");
    fh_test::BeWriter(rdram, 0x800BD8A0 + 0x15).bytes({200, 100, 50});  // font 0's own colour
    kalvo::write_f32(rdram, 0x800BBD00, 0.5f);                           // unselectable brightness
    kalvo::write_f32(rdram, 0x800BBD54, 100.0f);                         // second string's alpha scale
    // The second case lacks 0x80000 and is dimmed. The label goes to half, 200, 100, 50 becoming
    // 100, 50, 25; the value comes out at a quarter, 255 * 0.25 = 63.75, cut to 63.
    struct Case {
        uint32_t flags;
        std::array<uint32_t, 3> label_colour, value_colour;
    } cases[] = {
        {0xC0000, {200, 100, 50}, {0, 255, 255}},
        {0x40000, {100, 50, 25}, {0, 63, 63}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        strings.clear();
        fakes.clear_calls();
        MenuPageTemplate t = {};
        t.draw = cb_draw;
        t.items = {{.flags = c.flags, .data = data, .draw = 0x00403368}};
        const uint32_t page = open_drawn(t, 2.0f, 0.5f);
        const uint32_t item = page + 472;
        kalvo::write_u32(rdram, item + 8, c.flags);
        // Called directly, so that the rectangle is the test's own. Half progress gives the label
        // alpha 1; the value's is scaled by the 100 set above.
        caller->call(0x00403368, {item, rect(1, 10, 90, 20, 40), 0x80548100, page});
        EXPECT_EQ(strings, (std::vector<Drawn>{{"Music", 10, 20, 1, 0}, {"On", 90, 20, 100, 2}}))
            << "the label at the left edge, the value ending at the right edge";
        EXPECT_EQ(colours(), (std::vector<std::array<uint32_t, 3>>{c.label_colour, c.value_colour}));
    }
}

TEST_F(MenuDrawTest, CharItemDrawsTheLowByteOfItsDataWordAsOneCharacter) {
    MenuPageTemplate t;
    t.draw = cb_draw;
    t.items = {{.kind = 6, .flags = 0x8, .data = 0x12345641, .draw = 0x0040341C}};
    const uint32_t page = open_drawn(t, 2.0f, 1.0f);
    caller->call(0x0040341C, {page + 472, rect(0, 30, 40, 50, 90), 0x80548100, page});
    EXPECT_EQ(strings, (std::vector<Drawn>{{"A", 30, 50, 2, 0}}));
    // Through the page drawing, the cell is sized by the font and the character
    // drawn at its place in the panel.
    kalvo::write_u32(rdram, 0x800BD8A0 + 4, 12);  // font 0's cell width
    strings.clear();
    draw(page);
    ASSERT_EQ(strings.size(), 1u);
    EXPECT_EQ(strings[0].text, "A");
    // The cell is 12 wide and 40 high and centred on (160, 120), so it starts at 154, 100.
    EXPECT_EQ(strings[0].x, 160 - 6);
    EXPECT_EQ(strings[0].y, 120 - 20);
}

MenuPageTemplate drawn() {
    MenuPageTemplate t;
    t.draw = cb_draw;
    return t;
}

class MenuValueTest : public MenuTest {
protected:
    std::string text_at(uint32_t a) const {
        std::string s;
        for (uint8_t c; s.size() < 64 && (c = kalvo::read_u8(rdram, a + static_cast<uint32_t>(s.size()))) != 0;)
            s.push_back(static_cast<char>(c));
        return s;
    }
};

TEST_F(MenuValueTest, ValueItemsReadWriteAndFormat) {
    const uint32_t desc = 0x80542000, value = 0x80543000;
    // The descriptor, from offset 0: label (0 for none), type, minimum, maximum, two floats, the
    // getter's address and at 0x1C the value's address, which is the word the getter returns. Type
    // 6 is an unsigned byte.
    fh_test::BeWriter(rdram, desc).u32(0).s32(6).f32(0.0f).f32(255.0f).f32(1.0f).f32(1.0f).u32(value_getter).u32(value);
    // The formatting as calls: the number as a double in a2/a3 (shown in the
    // number buffer as its whole part), then the label (or plain) format.
    std::vector<std::string> formats;
    fakes.fake("sprintf").then([&](uint8_t* r, kalvo_context* ctx) {
        const uint32_t out = U32(ctx->r4), format = U32(ctx->r5);
        std::string text;
        if (format == 0x800BBBB0) {
            // A double takes an even register pair, high word first, so a2 holds its upper half
            // and a3 its lower.
            const uint64_t bits = (static_cast<uint64_t>(U32(ctx->r6)) << 32) | U32(ctx->r7);
            text = std::to_string(static_cast<int>(std::bit_cast<double>(bits)));
        } else if (format == 0x800BBBB8) {
            text = text_at(U32(ctx->r6)) + text_at(U32(ctx->r7));
        } else {
            text = text_at(U32(ctx->r6));
        }
        formats.push_back(fh_test::show_word(format));
        fh_test::BeWriter(r, out).text(text.c_str());
    });
    kalvo::write_u8(rdram, value, 255);
    MenuPageTemplate t;
    t.draw = cb_draw;
    t.items = {{.kind = 7, .flags = 0x20000, .data = desc, .draw = cb_item_draw, .action = value_adjust}};
    const uint32_t page = open(main_list, add_template(t));
    const uint32_t item = page + 472;
    // At 255 a step right must be held at the maximum; added to the byte unchecked it would wrap
    // to 0. A step left then gives 254.
    fh_test::write_pad_frame(rdram, pad, {.directions = fh_test::pad_right});
    caller->call(value_adjust, {item, page, main_list});
    EXPECT_EQ(kalvo::read_u8(rdram, value), 255u) << "an unsigned byte at its maximum stays there";
    fh_test::write_pad_frame(rdram, pad, {.directions = fh_test::pad_left});
    caller->call(value_adjust, {item, page, main_list});
    EXPECT_EQ(kalvo::read_u8(rdram, value), 254u);
    EXPECT_EQ(text_at(caller->call(game::menu_value_text, {item}).v0), "254");
    // Formatting takes two steps: the number alone, then the plain format, chosen because the
    // label word is 0.
    EXPECT_EQ(formats, (std::vector<std::string>{"0x800BBBB0", "0x800BBBC0"}));

    // Type 9: reads 0.0, formats as 0, is never written.
    fh_test::BeWriter(rdram, desc + 4).s32(9);
    EXPECT_EQ(caller->call(game::menu_value_get, {item}).f0, 0.0f);
    EXPECT_EQ(text_at(caller->call(game::menu_value_text, {item}).v0), "0");
    caller->call(game::menu_value_set, {item, std::bit_cast<uint32_t>(7.0f)});
    EXPECT_EQ(kalvo::read_u8(rdram, value), 254u);
    // A labelled signed half.
    fh_test::BeWriter(rdram, desc).u32(0x80544000).s32(4);
    fh_test::BeWriter(rdram, 0x80544000).text("x");
    // -3.7 is cut towards zero to -3, not rounded to -4. The text is then the label x followed by
    // -3, three characters long.
    caller->call(game::menu_value_set, {item, std::bit_cast<uint32_t>(-3.7f)});
    EXPECT_EQ(kalvo::read_s16(rdram, value), -3);
    EXPECT_EQ(text_at(caller->call(game::menu_value_text, {item}).v0), "x-3");
    EXPECT_EQ(caller->call(game::menu_item_text_length, {item}).v0, 3u);
}

TEST_F(MenuValueTest, Steppers) {
    const uint32_t page = open(main_list, add_template(drawn()));
    // v is the value, the fixed 1 the step, lo and hi the inclusive limits. The pad frame is
    // written anew on each call, so no button carries over.
    auto step = [&](kalvo_func fn, uint32_t dirs, uint32_t buttons, int32_t v, int32_t lo, int32_t hi, bool wrap) {
        fh_test::write_pad_frame(rdram, pad, {.buttons = buttons, .directions = dirs});
        return static_cast<int32_t>(caller->call(fn, {page, static_cast<uint32_t>(v), 1, static_cast<uint32_t>(lo),
                                                      static_cast<uint32_t>(hi), wrap ? 1u : 0u})
                                        .v0);
    };
    for (kalvo_func fn : {game::menu_step_value, game::menu_step_value_lr}) {
        // Left and right together cancel out. At a limit the step either wraps to the other end, 0
        // to 5 and 5 to 0, or stays where it is.
        EXPECT_EQ(step(fn, fh_test::pad_left | fh_test::pad_right, 0, 2, 0, 5, false), 2);
        EXPECT_EQ(step(fn, fh_test::pad_left, 0, 0, 0, 5, true), 5);
        EXPECT_EQ(step(fn, fh_test::pad_right, 0, 5, 0, 5, true), 0);
        EXPECT_EQ(step(fn, fh_test::pad_left, 0, 0, 0, 5, false), 0);
        EXPECT_EQ(step(fn, fh_test::pad_right, 0, 5, 0, 5, false), 5);
    }
    EXPECT_EQ(step(game::menu_step_value, 0, fh_test::pad_a, 2, 0, 5, false), 3) << "confirm steps up";
    EXPECT_EQ(step(game::menu_step_value_lr, 0, fh_test::pad_a, 2, 0, 5, false), 2);
}

TEST_F(MenuValueTest, TrivialCallbacks) {
    const uint32_t back_t = add_template(drawn());
    MenuPageTemplate t = drawn();
    t.back = back_t;
    t.items = {{.data = 0x80545000, .draw = cb_item_draw}};
    const uint32_t page = open(main_list, add_template(t));
    fh_test::BeWriter(rdram, 0x80545000 + 0x1C).u32(0x12345678);
    EXPECT_EQ(caller->call(0x004036CC, {page + 472}).v0, 0x12345678u);
    EXPECT_EQ(caller->call(0x004036C4, {}).v0, 0u);
    EXPECT_EQ(caller->call(0x004036A4, {page + 472, page, main_list}).v0, 1u);
    // The new page is at the head of the list, so the list's first word leads to it. Its template
    // names no back page, so the same callback returns 0 there.
    EXPECT_EQ(word(word(main_list) + 0x18), back_t);
    EXPECT_EQ(caller->call(0x004036A4, {word(main_list) + 472, word(main_list), main_list}).v0, 0u);
}

}  // namespace
}  // namespace menu_test

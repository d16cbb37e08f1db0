// The name entry's input: the letter ring, typing up to the maximum, deleting,
// ending with '<' or B.
#include <gtest/gtest.h>

#include <string>

#include "menu_fixture.h"

namespace menu_test {
namespace {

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

}  // namespace
}  // namespace menu_test

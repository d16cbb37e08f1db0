// Cheat codes over a fixture table of 26 entries: exact matches only, unused
// entries never match, an accepted code switches its cheats on and unlocks
// characters once, the code-entry page's ending, and the cheats page's items.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "menu_fixture.h"

namespace menu_test {
namespace cheats_test {

// The tests put cheat codes, templates and option words into the emulated memory, run the game's
// routines on them and read the same words back. A typed code goes through the matcher, which sets
// the switched-on and unlocked words and the character mask and opens a confirmation page. The
// menu routines then turn those words into a cursor position, item flags and item texts. The
// switched-on and unlocked words are independent, so tests of the cheats page set each of them
// directly.
constexpr uint32_t options = 0x800CD220, on = options, unlocked = options + 4, characters = options + 8;
// Each table entry is 12 bytes: code address, display name address, cheat bits. The matcher takes
// its input from the typed buffer, not from an argument.
constexpr uint32_t table = 0x800BD958, typed = 0x800BD914, texts = 0x80520000;
constexpr uint32_t confirm_page = 0x00415608, confirm_text = 0x80103508, main_page = 0x00415A90;

class CheatsTest : public MenuTest {
protected:
    void SetUp() override {
        // The base setup comes first, because the writes, fakes and page opening below rely on
        // what it prepares.
        MenuTest::SetUp();
        // Entry 0 "ABC" (cheats 0x1 and characters 4 and 5), entry 5 "XYZZY" (cheat
        // 0x4), every other entry unused (code address 0).
        for (uint32_t k = 0; k < 26; ++k) at(table + 12 * k).u32(0).u32(0).u32(0);
        // The strings lie back to back with their terminators: "ABC" takes 4 bytes, so "Fast feet"
        // starts at +4, "XYZZY" at +14 and "Slow" at +20. Changing a text moves the offsets used
        // in the entries below.
        at(texts).text("ABC").text("Fast feet").text("XYZZY").text("Slow");
        // 0x1801 is cheat 0x1 plus 0x800 and 0x1000, the bits that unlock characters 4 and 5.
        at(table).u32(texts).u32(texts + 4).u32(0x1801);
        // Entries 1 to 4 are unused, so finding this one shows that the search steps over empty
        // entries instead of stopping at the first.
        at(table + 12 * 5).u32(texts + 14).u32(texts + 20).u32(0x4);
        // Characters 0 to 3 are unlocked from the start, so a code has to add to this mask and not
        // replace it.
        kalvo::write_u32(rdram, characters, 15);
        // With the formatter faked, a test checks which buffer, format and name were passed, not
        // the finished text.
        fakes.fake("sprintf").args({"buffer", "format", "name"});
        // The routines open these pages by fixed template address, so an empty template must stand
        // at each one.
        fh_test::write_menu_template(rdram, confirm_page, {});
        fh_test::write_menu_template(rdram, main_page, {});
        page = open(main_list, add_template({}));
    }
    // Returns the matcher's answer, 1 for an accepted code and 0 otherwise. The page and list are
    // passed along because an accepted code opens a page.
    uint32_t match(const char* text) {
        at(typed).text(text);
        return caller->call(game::cheat_code_match, {page, main_list}).v0;
    }
    bool confirming() { return caller->call(game::menu_list_has_template, {main_list, confirm_page}).v0 != 0; }
    uint32_t page = 0;
};

TEST_F(CheatsTest, OnlyTheWholeCodeMatches) {
    // The rows cover a code cut short, one with an extra letter and one in the wrong case.
    for (const char* text : {"AB", "ABCD", "", "abc", "XYZZ"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(match(text), 0u);
    }
    // These checks come before the accepted code, since that one changes the same words.
    EXPECT_EQ(word(on), 0u);
    EXPECT_EQ(word(unlocked), 0u);
    EXPECT_FALSE(confirming());
    EXPECT_EQ(match("XYZZY"), 1u);
    EXPECT_EQ(word(on), 0x4u);
}

TEST_F(CheatsTest, AnAcceptedCodeSwitchesOnUnlocksCharactersAndConfirmsOnce) {
    EXPECT_EQ(match("ABC"), 1u);
    EXPECT_EQ(word(on), 0x1801u);
    EXPECT_EQ(word(unlocked), 0x1801u);
    // 0x0F gains bits 4 and 5, 0x30, which gives 0x3F.
    EXPECT_EQ(word(characters), 0x3Fu);
    EXPECT_TRUE(confirming());
    ASSERT_EQ(fakes.calls_of("sprintf").size(), 1u);
    EXPECT_EQ(fakes.calls_of("sprintf")[0].a[0], confirm_text);
    EXPECT_EQ(fakes.calls_of("sprintf")[0].a[1], 0x800BBF48u);
    EXPECT_EQ(fakes.calls_of("sprintf")[0].a[2], texts + 4);

    // Again while the confirmation is up: unlocked again, no second page, and a
    // character bit set meanwhile by someone else waits for a later code.
    kalvo::write_u32(rdram, on, 0);
    // The second match must merge into this word: 0x4000 | 0x1801 is 0x5801. Had 0x4000 also been
    // handed on to the character mask, moved down seven places like 0x800 to 0x10, the mask would
    // be 0xBF and not 0x3F.
    kalvo::write_u32(rdram, unlocked, 0x4000);
    // An unchanged heap position shows that no second page was allocated.
    const uint32_t heap_before = heap_next;
    EXPECT_EQ(match("ABC"), 1u);
    EXPECT_EQ(word(on), 0x1801u);
    EXPECT_EQ(word(unlocked), 0x5801u);
    EXPECT_EQ(word(characters), 0x3Fu);
    EXPECT_EQ(heap_next, heap_before);
    EXPECT_EQ(fakes.calls_of("sprintf").size(), 1u);
}

TEST_F(CheatsTest, StringCompare) {
    // The strings start at offsets 0, 4, 7 and 0xB, which are the addresses used in the rows.
    at(0x80530000).text("ABC").text("AB").text("ABD").text("\xF0");
    // A null address on either side gives -1, so the result is not symmetric there. A string that
    // is a prefix of the other sorts first. Byte 0xF0 is 240 when unsigned and sorts after "A"; as
    // a signed byte it would be -16 and sort before it.
    const struct Row {
        uint32_t a, b;
        int32_t want;
    } rows[] = {
        {0, 0x80530000, -1},          {0x80530000, 0, -1},          {0x80530004, 0x80530000, -1},
        {0x80530000, 0x80530004, 1},  {0x80530000, 0x80530000, 0},  {0x80530000, 0x80530007, -1},
        {0x8053000B, 0x80530000, 1},  // unsigned bytes
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(fh_test::show_word(r.a) + " " + fh_test::show_word(r.b));
        EXPECT_EQ(S32(caller->call(game::cheat_str_compare, {r.a, r.b}).v0), r.want);
    }
}

TEST_F(CheatsTest, AWrongCodeGoesBackUnlessTheMainPageIsThere) {
    fh_test::MenuPageTemplate t;
    // The way back leads to the main page, which is not open yet, so the first B press has to open
    // it.
    t.back = main_page;
    const uint32_t entry = open(main_list, add_template(t));
    at(0x800BD928).text("ABCDEFGHIJKLMNOPQRSTUVWXYZ<>", false);
    caller->call(game::cheat_entry_init, {entry, main_list});
    EXPECT_EQ(word(0x800BD910), 16u);
    at(typed).text("NOPE");
    // With no button down the step returns 0 and opens nothing, even though a wrong code is in the
    // buffer.
    fh_test::write_pad_frame(rdram, pad, {});
    EXPECT_EQ(caller->call(game::cheat_entry_step, {entry, main_list}).v0, 0u);
    EXPECT_FALSE(caller->call(game::menu_list_has_template, {main_list, main_page}).v0);
    fh_test::write_pad_frame(rdram, pad, {.buttons = fh_test::pad_b});
    EXPECT_EQ(caller->call(game::cheat_entry_step, {entry, main_list}).v0, 1u);
    EXPECT_TRUE(caller->call(game::menu_list_has_template, {main_list, main_page}).v0);
    const uint32_t heap_before = heap_next;
    // B still ends the entry page with 1 when the main page is already in the list; only the
    // opening is left out.
    fh_test::write_pad_frame(rdram, pad, {.buttons = fh_test::pad_b});
    EXPECT_EQ(caller->call(game::cheat_entry_step, {entry, main_list}).v0, 1u);
    EXPECT_EQ(heap_next, heap_before) << "the main page is open already";
}

TEST_F(CheatsTest, CheatsPageCursorStartsOnTheFirstUnlockedCheat) {
    // The cursor is the number of the lowest unlocked cheat, counted from 1: 0x600 has bits 9 and
    // 10, so it gives 10. Bit 10 is the last one that counts; 0x800 alone falls back to 1, as no
    // cheats do. The page is reused between rows, so each init must set the cursor afresh.
    for (auto [bits, want] : {std::pair{0x4u, 3}, {0u, 1}, {0x400u, 11}, {0x800u, 1}, {0x600u, 10}}) {
        SCOPED_TRACE(bits);
        kalvo::write_u32(rdram, unlocked, bits);
        caller->call(game::cheat_page_init, {page, main_list});
        EXPECT_EQ(cursor(page), want);
    }
}

TEST_F(CheatsTest, EachCheatItemShowsItsStateAndToggles) {
    const struct Row {
        kalvo_func toggle, refresh;
        uint32_t bit, on_text, off_text;
    } rows[] = {
        {game::cheat_toggle_1, game::cheat_refresh_1, 0x1, 0x800BE688, 0x800BE69C},
        {game::cheat_toggle_2, game::cheat_refresh_2, 0x2, 0x800BE6B0, 0x800BE6C0},
        {game::cheat_toggle_3, game::cheat_refresh_3, 0x4, 0x800BE6D0, 0x800BE6E0},
        {game::cheat_toggle_4, game::cheat_refresh_4, 0x8, 0x800BE6F0, 0x800BE704},
        {game::cheat_toggle_5, game::cheat_refresh_5, 0x10, 0x800BE718, 0x800BE728},
        {game::cheat_toggle_6, game::cheat_refresh_6, 0x20, 0x800BE738, 0x800BE744},
        {game::cheat_toggle_7, game::cheat_refresh_7, 0x40, 0x800BE750, 0x800BE760},
        {game::cheat_toggle_8, game::cheat_refresh_8, 0x80, 0x800BE770, 0x800BE780},
        {game::cheat_toggle_9, game::cheat_refresh_9, 0x100, 0x800BE794, 0x800BE7A4},
    };
    constexpr uint32_t item = 0x80540000;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.bit);
        // All the other bits are set in both words, so a routine that tested or flipped the wrong
        // bit would fail here.
        kalvo::write_u32(rdram, on, ~r.bit);
        kalvo::write_u32(rdram, unlocked, ~r.bit);
        // 0x40000 makes the item visible and 0x80000 selectable. The refresh of a locked cheat
        // clears only the first.
        kalvo::write_u32(rdram, item + 8, 0x40000 | 0x80000);
        EXPECT_EQ(caller->call(r.refresh, {item, page, main_list}).v0, 0u);
        EXPECT_EQ(word(item + 8), 0x80000u) << "locked: hidden";
        EXPECT_EQ(word(item + 0x14), r.off_text);
        // Now this cheat alone is unlocked, the opposite of the first half, and the refresh must
        // bring the visible flag back.
        kalvo::write_u32(rdram, unlocked, r.bit);
        EXPECT_EQ(caller->call(r.toggle, {item, page, main_list}).v0, 0u);
        EXPECT_EQ(word(on), 0xFFFFFFFFu);
        caller->call(r.refresh, {item, page, main_list});
        EXPECT_EQ(word(item + 8), 0xC0000u);
        EXPECT_EQ(word(item + 0x14), r.on_text);
        // A second toggle restores the starting word, so the routine flips its bit and leaves the
        // rest alone.
        caller->call(r.toggle, {item, page, main_list});
        EXPECT_EQ(word(on), ~r.bit);
    }
    // The general pair does the same for any mask.
    kalvo::write_u32(rdram, on, 0);
    caller->call(game::cheat_toggle_mask, {item, 0x80000000u});
    EXPECT_EQ(word(on), 0x80000000u);
    kalvo::write_u32(rdram, unlocked, 0x80000000u);
    // The last two arguments are the on and off texts. The refresh stores the chosen one as it is,
    // so small marker values do.
    caller->call(game::cheat_item_refresh, {item, 0x80000000u, 0x11, 0x22});
    EXPECT_EQ(word(item + 0x14), 0x11u);
    EXPECT_EQ(word(item + 8) & 0x40000, 0x40000u);
}

TEST_F(CheatsTest, EntryAndSpecialItemsShowOnlyWhenTheirCheatsAllow) {
    constexpr uint32_t item = 0x80540000;
    // A missing cheat bit clears visible (0x40000). Multiplayer clears selectable (0x80000) on the
    // single-only item and leaves it visible.
    const struct Row {
        kalvo_func f;
        uint32_t on_bits, unlocked_bits;
        uint8_t multiplayer;
        uint32_t want_flags;  // from visible and selectable
    } rows[] = {
        {game::cheat_menu_entry_show_1, 0, 0x1000, 0, 0x80000},  // only a character bit
        {game::cheat_menu_entry_show_1, 0, 0x80000000, 0, 0xC0000},
        {game::cheat_menu_entry_show_2, 0, 0x400, 0, 0xC0000},
        {game::cheat_menu_entry_show_2, 0, 0, 0, 0x80000},
        {game::cheat_item_single_only, 0, 0, 0, 0x80000},
        {game::cheat_item_single_only, 0x80, 0, 0, 0xC0000},
        {game::cheat_item_single_only, 0x80, 0, 1, 0x40000},
        {game::cheat_item_needs_0x100, 0x80, 0, 0, 0x80000},
        {game::cheat_item_needs_0x100, 0x100, 0, 0, 0xC0000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(fh_test::show_word(r.on_bits) + " " + fh_test::show_word(r.unlocked_bits));
        kalvo::write_u32(rdram, on, r.on_bits);
        kalvo::write_u32(rdram, unlocked, r.unlocked_bits);
        kalvo::write_u8(rdram, options + 0x18, r.multiplayer);
        // Both flags start set, so the wanted value shows exactly which one the routine cleared.
        kalvo::write_u32(rdram, item + 8, 0xC0000);
        EXPECT_EQ(caller->call(r.f, {item, page, main_list}).v0, 0u);
        EXPECT_EQ(word(item + 8), r.want_flags);
    }
}

}  // namespace
}  // namespace menu_test

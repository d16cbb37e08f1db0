// Menu pages and lists: building from templates, opening and closing, the list
// passes; the input pass of a page: its states, cursor moves, activation, B and
// the interface sounds.
#include <gtest/gtest.h>

#include "menu_fixture.h"

namespace menu_test {
namespace {

using fh_test::MenuItemTemplate;
using fh_test::MenuPageTemplate;
using fh_test::PadFrame;
using fh_test::pad_a;
using fh_test::pad_b;
using fh_test::pad_left;
using fh_test::pad_right;

// Bit 0x40000 makes an item visible. The cursor stops on an item only when 0x80000 is set too.
constexpr uint32_t selectable = 0xC0000;

MenuPageTemplate plain(int n = 1) {
    MenuPageTemplate t;
    t.draw = cb_draw;
    for (int i = 0; i < n; ++i) t.items.push_back({.draw = cb_item_draw, .action = cb_action});
    return t;
}

using MenuPageTest = MenuTest;

// The page is one heap block: a 472-byte header, the items at 40 bytes each, then storage for the
// model items in item order. Here that is 472 + 4 x 40 = 632, then 1072 for the actor item up to
// 1704, then 440 for the prop item, 2144 in all.
TEST_F(MenuPageTest, BuildSizesLinksAndFillsThePage) {
    MenuPageTemplate t;
    t.draw = cb_draw;
    t.open = cb_open;
    t.flags = 0x3;
    t.cursor = 2;
    t.x = -5;
    t.y = 7;
    t.back = 0x00416000;
    // The four items cover the cases of the build action, which needs both flag 0x200000 and an
    // action. Item 1 has both, item 2 lacks the flag and item 3 lacks the action, so only item 1
    // runs its action while the page is built.
    t.items = {{.kind = 0, .flags = 0x40, .x = 3, .y = 4, .left = -1, .right = 1, .up = 2, .down = -2, .data = 0x800E0000,
                .draw = cb_item_draw},
               {.kind = 4, .flags = 0x200000, .draw = cb_item_draw, .action = cb_action},
               {.kind = 5, .draw = cb_item_draw, .action = cb_action},
               {.kind = 7, .flags = 0x200000, .draw = cb_item_draw}};
    const uint32_t tmpl = add_template(t);
    // Leaves input pending on the pad, so that the zeros checked at the end prove that opening a
    // page clears it. Otherwise the press that opened a page could act on it as well.
    fh_test::write_pad_frame(rdram, pad, {.buttons = 0x8000, .held = 0x1, .directions = 0});
    kalvo::write_u32(rdram, pad + 0xCC, 5);
    const uint32_t page = open(main_list, tmpl);
    ASSERT_NE(page, 0u);
    const auto allocs = fakes.calls_of("heap_alloc_tagged");
    ASSERT_EQ(allocs.size(), 1u);
    EXPECT_EQ(allocs[0].a[0], 0u);
    EXPECT_EQ(allocs[0].a[1], 2144u);
    EXPECT_EQ(allocs[0].a[2], 59u);
    EXPECT_EQ(allocs[0].a[3], 0x800BBD4Cu);
    EXPECT_EQ(page, heap_base + 16);
    EXPECT_EQ(cursor(page), 2);
    EXPECT_EQ(half(page + 2), -5);
    EXPECT_EQ(half(page + 4), 7);
    EXPECT_EQ(word(page + 0x08), 3u);
    // The page keeps the heap handle, not just its own address, because closing hands that handle
    // to `heap_free`.
    EXPECT_EQ(word(page + 0x0C), heap_base);
    EXPECT_EQ(word(page + 0x10), page + 472);
    EXPECT_EQ(word(page + 0x14), 4u);
    EXPECT_EQ(word(page + 0x18), tmpl);
    EXPECT_EQ(word(page + 0x1C), 0u);
    EXPECT_EQ(word(page + 0x20), 0x11u);
    EXPECT_EQ(word(page + 0x24), pad);
    EXPECT_EQ(word(page + 0x28), 0x22u);
    EXPECT_EQ(state(page), 0);
    EXPECT_EQ(word(page + 0x3C), main_list - 0x528);
    EXPECT_EQ(word(page + 0x40), main_list);
    const uint32_t item0 = page + 472;
    EXPECT_EQ(word(item0 + 0x08), 0xC0040u);
    EXPECT_EQ(half(item0 + 0x0C), 3);
    EXPECT_EQ(half(item0 + 0x0E), 4);
    // The steps are four signed bytes in the order left, right, up, down: -1 is FF, 1 is 01, 2 is
    // 02 and -2 is FE.
    EXPECT_EQ(word(item0 + 0x10), 0xFF0102FEu);
    EXPECT_EQ(word(item0 + 0x14), 0x800E0000u);
    EXPECT_EQ(word(item0 + 0x18), word(tmpl));
    EXPECT_EQ(word(item0 + 0x1C), 0xFFFFFFFFu);
    EXPECT_EQ(word(item0 + 0x24), page);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(word(item0 + 40 * i), i);
        EXPECT_EQ(word(item0 + 40 * i + 0x08) & 0xC0000, 0xC0000u);
    }
    EXPECT_EQ(word(item0 + 40 + 0x20), page + 632);
    EXPECT_EQ(word(page + 632 + 0x424), 1u);
    EXPECT_EQ(word(item0 + 80 + 0x20), page + 1704);
    EXPECT_EQ(word(page + 1704 + 0x1B0), 1u);
    // The open callback once, then the build actions of the items that have one.
    EXPECT_EQ(log().calls, (std::vector<std::string>{"open " + fh_test::show_word(page) + " " + fh_test::show_word(main_list),
                                                     "action " + fh_test::show_word(item0 + 40) + " " +
                                                         fh_test::show_word(page) + " " +
                                                         fh_test::show_word(main_list)}));
    EXPECT_EQ(word(pad + 0xC0), 0u);
    EXPECT_EQ(word(pad + 0xC4), 0u);
    EXPECT_EQ(word(pad + 0xCC), 0u);
    EXPECT_EQ(word(main_list), page);
    EXPECT_EQ(word(main_list + 0x10), 1u);
}

TEST_F(MenuPageTest, ZeroItemsNoMemoryAndThePageCounter) {
    const uint32_t empty = add_template(plain(0));
    const uint32_t page = open(main_list, empty);
    ASSERT_NE(page, 0u);
    // With no items the block is just the header, and the item pointer still points to its end.
    EXPECT_EQ(alloc_sizes.back(), 472u);
    EXPECT_EQ(word(page + 0x10), page + 472);
    EXPECT_EQ(word(page + 0x14), 0u);
    EXPECT_EQ(half(page + 0x2E), 0);

    heap_fails = true;
    // The list's head, its count and its next page number must all be unchanged after a failed
    // allocation.
    EXPECT_EQ(open(main_list, empty), 0u);
    EXPECT_EQ(word(main_list + 0x10), 1u) << "nothing linked or counted";
    EXPECT_EQ(word(main_list), page);
    EXPECT_EQ(half(main_list + 0x14), 1);
    heap_fails = false;

    std::vector<int16_t> numbers;
    for (int i = 0; i < 4; ++i) numbers.push_back(half(open(main_list, empty) + 0x2E));
    // Page numbers run from 0 to 3 and then start again. The first page took 0 and the failed open
    // used none up, so the next four get 1, 2, 3 and 0.
    EXPECT_EQ(numbers, (std::vector<int16_t>{1, 2, 3, 0}));
    EXPECT_EQ(word(main_list + 0x10), 5u);
}

// A page's +0x18 is the template it was built from and +0x1C the template that B returns to. A
// child gets its parent's template as the way back, while a sibling takes over the parent's own
// way back.
TEST_F(MenuPageTest, ChildAndSiblingBackTemplates) {
    const uint32_t grand = add_template(plain());
    MenuPageTemplate pt = plain();
    pt.back = grand;
    const uint32_t parent_t = add_template(pt), child_t = add_template(plain()), sibling_t = add_template(plain());
    const uint32_t parent = open(main_list, parent_t);
    const uint32_t child = caller->call(game::menu_page_open_child, {main_list, parent, child_t}).v0;
    const uint32_t sibling = caller->call(game::menu_page_open_sibling, {main_list, parent, sibling_t}).v0;
    EXPECT_EQ(word(child + 0x1C), parent_t);
    EXPECT_EQ(word(sibling + 0x1C), 0u) << "the parent was opened without a back template of its own";
    // The three values given to the parent when it was opened carry over to both kinds of new
    // page.
    for (uint32_t p : {child, sibling}) {
        EXPECT_EQ(word(p + 0x20), 0x11u);
        EXPECT_EQ(word(p + 0x24), pad);
        EXPECT_EQ(word(p + 0x28), 0x22u);
    }
    // B on the child opens the parent's template; back from the parent's page opens
    // its template's back template.
    const uint32_t again = caller->call(game::menu_page_open_back, {main_list, child}).v0;
    EXPECT_EQ(word(again + 0x18), parent_t);
    EXPECT_EQ(word(again + 0x1C), grand) << "back template = that template's own back template";
    // The parent's +0x1C is 0, so the back template named in its template is used instead.
    const uint32_t up = caller->call(game::menu_page_open_back, {main_list, parent}).v0;
    EXPECT_EQ(word(up + 0x18), grand);
    // The page from `grand` has no way back in itself or in its template, so nothing opens and the
    // result is 0.
    const uint32_t none = caller->call(game::menu_page_open_back, {main_list, up}).v0;
    EXPECT_EQ(none, 0u);
    // A sibling of a page that has its own back template keeps it.
    const uint32_t sib2 = caller->call(game::menu_page_open_sibling, {main_list, again, sibling_t}).v0;
    EXPECT_EQ(word(sib2 + 0x1C), grand);
}

TEST_F(MenuPageTest, CloseCountAndHasTemplate) {
    MenuPageTemplate t = plain();
    t.close = cb_close;
    const uint32_t a_t = add_template(t), b_t = add_template(plain());
    const uint32_t a = open(main_list, a_t), b = open(main_list, b_t);
    EXPECT_EQ(caller->call(game::menu_count_open, {main_list}).v0, 2u);
    EXPECT_EQ(caller->call(game::menu_list_has_template, {main_list, a_t}).v0, 1u);
    // A page in state 4 is still linked, but neither the count nor the template search includes
    // it. State 3, set a few lines on, is enough to hide it from the template search.
    kalvo::write_u16(rdram, b + 0x2C, 4);
    EXPECT_EQ(caller->call(game::menu_count_open, {main_list}).v0, 1u);
    EXPECT_EQ(caller->call(game::menu_list_has_template, {main_list, b_t}).v0, 0u);
    kalvo::write_u16(rdram, b + 0x2C, 3);
    EXPECT_EQ(caller->call(game::menu_list_has_template, {main_list, b_t}).v0, 0u);
    EXPECT_EQ(caller->call(game::menu_list_owner_view, {main_list}).v0, 0x800CBF88u);
    fh_test::write_pad_frame(rdram, pad, {.buttons = 0x8000, .held = 3});
    // Closing directly skips the closing animation: the callback runs, the pad is cleared, and the
    // page is unlinked and freed within this one call.
    caller->call(game::menu_page_close, {main_list, a});
    EXPECT_EQ(log().calls, (std::vector<std::string>{"close " + fh_test::show_word(a) + " " + fh_test::show_word(main_list)}));
    EXPECT_EQ(word(pad + 0xC4), 0u);
    EXPECT_EQ(word(pad + 0xC0), 0u);
    EXPECT_EQ(word(main_list + 0x10), 1u);
    EXPECT_EQ(word(main_list), b);
    const auto frees = fakes.calls_of("heap_free");
    ASSERT_EQ(frees.size(), 1u);
    // The handle can still be read from the closed page because the fake `heap_free` records the
    // call and leaves the memory as it was.
    EXPECT_EQ(frees[0].a[1], word(a + 0x0C));
}

// New pages go in at the head of the list, so the draw pass has to work from the other end to put
// newer pages on top of older ones.
TEST_F(MenuPageTest, DrawPassOldestFirst) {
    const uint32_t t = add_template(plain());
    const uint32_t a = open(main_list, t), b = open(main_list, t);
    caller->call(game::menu_list_draw, {main_list});
    EXPECT_EQ(log().calls, (std::vector<std::string>{"draw " + fh_test::show_word(a), "draw " + fh_test::show_word(b)}));
}

using MenuInputTest = MenuTest;

// The states are 0 waiting, 1 opening, 2 open, 3 closing and 4 waiting to be removed. With these
// timings a page needs four passes to open, which is why other tests call `input` four times
// before they press anything.
TEST_F(MenuInputTest, StatesOpenAndClose) {
    const uint32_t t = add_template(plain());
    const uint32_t page = open(main_list, t);
    std::vector<int16_t> states;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(input(page), 0u);
        states.push_back(state(page));
    }
    EXPECT_EQ(states, (std::vector<int16_t>{0, 1, 1, 2}));
    EXPECT_FLOAT_EQ(f(page + 0x34), 2.0f);
    EXPECT_FLOAT_EQ(f(page + 0x38), 1.0f);
    // This counter goes up by one on each pass, whatever the state, so it is 4 here.
    EXPECT_FLOAT_EQ(f(page + 0x30), 4.0f);

    // Closing from the open state: two passes to progress 0, two more for the delay.
    log().action_result = 1;
    fh_test::write_pad_frame(rdram, pad, {.buttons = pad_a});
    update();
    EXPECT_EQ(state(page), 3);
    // The pad is emptied so that A is not seen again during the closing passes.
    fh_test::write_pad_frame(rdram, pad, {});
    int passes = 0;
    // The limit of 10 turns a page that never goes away into a failed check instead of an endless
    // loop.
    while (word(main_list + 0x10) != 0 && passes < 10) {
        update();
        ++passes;
    }
    EXPECT_EQ(passes, 4) << "removed on the 4th pass after closing began";
    EXPECT_EQ(fakes.calls_of("heap_free").size(), 1u);
}

// Each page has one kind of frame callback, so the two answers can be tested apart. A result of 1
// moves the page straight from state 0 to 3, without its ever having opened.
TEST_F(MenuInputTest, CallbackResultsCloseEvenWhileWaiting) {
    MenuPageTemplate t = plain();
    t.frame = cb_frame;
    const uint32_t page_t = add_template(t);
    MenuPageTemplate u = plain();
    u.items[0].frame = cb_item_frame;
    const uint32_t item_t = add_template(u);
    const uint32_t p = open(main_list, page_t), q = open(main_list, item_t);
    log().page_result = 1;
    input(p);
    EXPECT_EQ(state(p), 3);
    log().item_result = 1;
    input(q);
    EXPECT_EQ(state(q), 3);
}

// All three pages have half a pass of delay left, so a single update has to remove them all. The
// list walk must therefore know the next page before it frees the one it is on.
TEST_F(MenuInputTest, RemovingAPageDoesNotSkipTheNext) {
    MenuPageTemplate t = plain();
    t.close = cb_close;
    const uint32_t tmpl = add_template(t);
    const uint32_t a = open(main_list, tmpl), b = open(main_list, tmpl), c = open(main_list, tmpl);
    for (uint32_t p : {a, b, c}) {
        kalvo::write_u16(rdram, p + 0x2C, 4);
        kalvo::write_f32(rdram, p + 0x34, 0.5f);
    }
    update();
    EXPECT_EQ(word(main_list + 0x10), 0u);
    EXPECT_EQ(log().calls.size(), 3u);
    EXPECT_EQ(fakes.calls_of("heap_free").size(), 3u);
}

TEST_F(MenuInputTest, OtherViewsWaitWhileTheMainListHasAPage) {
    // A second view at 0x80510000, with its list at the same 0x528 offset as the main one.
    const uint32_t other = 0x80510000 + 0x528;
    init_list(other);
    const uint32_t tmpl = add_template(plain());
    const uint32_t p = open(other, tmpl);
    update(other);
    EXPECT_FLOAT_EQ(f(p + 0x34), 1.0f);
    const uint32_t m = open(main_list, tmpl);
    update(other);
    EXPECT_FLOAT_EQ(f(p + 0x34), 1.0f) << "the other view's page waits";
    caller->call(game::menu_list_draw, {other});
    EXPECT_EQ(log().calls, (std::vector<std::string>{"draw " + fh_test::show_word(p)})) << "but is drawn";
    caller->call(game::menu_page_close, {main_list, m});
    update(other);
    EXPECT_FLOAT_EQ(f(p + 0x34), 2.0f);
}

TEST_F(MenuInputTest, FadeKeepsAnimatingButIgnoresThePad) {
    const uint32_t page = open(main_list, add_template(plain(2)));
    for (int i = 0; i < 4; ++i) input(page);
    ASSERT_EQ(state(page), 2);
    kalvo::write_u16(rdram, fade_state, 1);
    fh_test::write_pad_frame(rdram, pad, {.buttons = pad_a, .directions = pad_right});
    // Gives item 0 a step to item 1. Together with A and right on the pad, both a move and an
    // activation would be possible, so only the fade holds them back.
    kalvo::write_u8(rdram, page + 472 + 0x11, 1);
    input(page);
    EXPECT_FLOAT_EQ(f(page + 0x30), 5.0f);
    EXPECT_EQ(cursor(page), 0);
    EXPECT_TRUE(log().calls.empty());
    EXPECT_TRUE(sounds().empty());
}

// A row of five selectable items; each step 1 right and -1 left.
MenuPageTemplate row(int n = 5) {
    MenuPageTemplate t = plain(n);
    for (MenuItemTemplate& i : t.items) {
        i.left = -1;
        i.right = 1;
    }
    return t;
}

// The direction argument equals the offset of the step byte in the item: 16 is +0x10, left, and 17
// is +0x11, right. From 0 a step of -1 wraps to 4, and from 4 a step of 1 wraps to 0. Sound 751
// goes with each move.
TEST_F(MenuInputTest, CursorWrapsBothWays) {
    const uint32_t page = open(main_list, add_template(row()));
    caller->call(game::menu_cursor_move, {page, 16});
    EXPECT_EQ(cursor(page), 4);
    caller->call(game::menu_cursor_move, {page, 17});
    EXPECT_EQ(cursor(page), 0);
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{751, 751}));
}

// Left takes the cursor from 2 to 1, and item 1's step of 2 then takes it to 3. In the other order
// it would go to 3 and back to 2, so the result shows which direction is handled first.
TEST_F(MenuInputTest, LeftAndRightTogetherMoveLeftThenRight) {
    MenuPageTemplate t = row();
    t.cursor = 2;
    t.items[1].right = 2;  // from 1, right lands on 3
    const uint32_t page = open(main_list, add_template(t));
    fh_test::write_pad_frame(rdram, pad, {.directions = pad_left | pad_right});
    input(page);
    EXPECT_EQ(cursor(page), 3);
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{751, 751}));
}

TEST_F(MenuInputTest, SkipsUnselectableItemsAndRecordsTheWayBack) {
    MenuPageTemplate t = row();
    t.items[1].flags = 0x2000;  // remembers the way back when reached moving right
    t.items[2].flags = 0x2000;
    t.items[3].flags = 0x2000;
    const uint32_t page = open(main_list, add_template(t));
    // The flags are replaced after opening because the page build adds both `selectable` bits to
    // the items.
    kalvo::write_u32(rdram, page + 472 + 40 + 0x08, 0x2000 | 0x40000);     // item 1 visible only
    kalvo::write_u32(rdram, page + 472 + 80 + 0x08, 0x2000 | selectable);  // item 2 selectable
    caller->call(game::menu_cursor_move, {page, 17});
    EXPECT_EQ(cursor(page), 2);
    EXPECT_EQ(kalvo::read_s8(rdram, page + 472 + 40 + 0x10), -1) << "item 1 leads back to item 0";
    // Steps are relative to the item that holds them, so -1 on item 2 means item 1. Leading back
    // to item 0 would take -2.
    EXPECT_EQ(kalvo::read_s8(rdram, page + 472 + 80 + 0x10), -1) << "item 2 leads back to item 1, not 0";
    EXPECT_EQ(kalvo::read_s8(rdram, page + 472 + 80 + 0x11), 1) << "the right step is untouched";
}

// The steps lead 1, 2, 3, 4, 0 and back to 1 without finding an item to stop on. The search has to
// end there instead of going round for ever.
TEST_F(MenuInputTest, NoSelectableItemInTheChainKeepsTheCursor) {
    MenuPageTemplate t = row();
    t.cursor = 1;
    const uint32_t page = open(main_list, add_template(t));
    for (uint32_t i = 0; i < 5; ++i) kalvo::write_u32(rdram, page + 472 + 40 * i + 0x08, 0x40000);
    caller->call(game::menu_cursor_move, {page, 17});
    EXPECT_EQ(cursor(page), 1);
    EXPECT_TRUE(sounds().empty());
}

// The cases show flag 0x2 letting B close the page and open the back page, and flag 0x4 silencing
// it. Without 0x2, B does nothing. A leaves the page open because the action answers 0.
TEST_F(MenuInputTest, SoundsOfActivationBackAndSilentPages) {
    struct Case {
        uint32_t flags;
        uint32_t buttons;
        std::vector<uint32_t> sounds;
        int16_t state;
    } cases[] = {
        {0x2, pad_a, {750}, 2},
        {0x2, pad_b, {750}, 3},
        {0x6, pad_a, {}, 2},
        {0x6, pad_b, {}, 3},
        {0x0, pad_b, {}, 2},
    };
    const uint32_t back_t = add_template(plain());
    for (const Case& c : cases) {
        // Puts the flags above bit 16 and the buttons below, so one number in a failure message
        // names the case.
        SCOPED_TRACE(c.flags * 0x10000 + c.buttons);
        MenuPageTemplate t = plain();
        t.flags = c.flags;
        t.back = back_t;
        // Starting the list afresh drops the pages of the previous case, so the head checked below
        // belongs to this one.
        init_list(main_list);
        const uint32_t page = open(main_list, add_template(t));
        for (int i = 0; i < 4; ++i) input(page);
        // The fakes keep recording across cases, so without this the sounds of earlier cases would
        // be counted again.
        fakes.clear_calls();
        fh_test::write_pad_frame(rdram, pad, {.buttons = c.buttons});
        input(page);
        EXPECT_EQ(sounds(), c.sounds);
        EXPECT_EQ(state(page), c.state);
        if (c.buttons == pad_b && c.state == 3) {
            EXPECT_EQ(word(word(main_list) + 0x18), back_t) << "B opened the back page";
        }
    }
}

// The action callback sets the suppression word while it runs, and the input pass reads it
// afterwards and clears it. The mute therefore lasts for one activation, and the second press is
// heard.
TEST_F(MenuInputTest, SuppressionWordSkipsOneConfirmSound) {
    const uint32_t page = open(main_list, add_template(plain()));
    for (int i = 0; i < 4; ++i) input(page);
    fh_test::write_pad_frame(rdram, pad, {.buttons = pad_a});
    log().action_suppresses = true;
    input(page);
    EXPECT_TRUE(sounds().empty());
    EXPECT_EQ(word(suppress), 0u) << "cleared after the activation";
    log().action_suppresses = false;
    // `sounds` returns everything since the test began, so a single 750 also confirms that the
    // first press was silent.
    input(page);
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{750}));
}

// Flag 0x20000 makes left and right activate the item instead of moving the cursor, so the cursor
// stays at 0 even though the item has a right step.
TEST_F(MenuInputTest, ActivationNeedsTheOpenStateAndLeftRightActivateFlaggedItems) {
    MenuPageTemplate t = plain();
    t.items[0].flags = 0x20000;
    t.items[0].right = 1;
    const uint32_t page = open(main_list, add_template(t));
    fh_test::write_pad_frame(rdram, pad, {.directions = pad_right});
    input(page);
    EXPECT_TRUE(log().calls.empty()) << "waiting pages do not activate";
    fh_test::write_pad_frame(rdram, pad, {});
    // The pass made while right was held already counted towards opening, so three more complete
    // the four.
    for (int i = 0; i < 3; ++i) input(page);
    ASSERT_EQ(state(page), 2);
    fh_test::write_pad_frame(rdram, pad, {.directions = pad_right});
    input(page);
    EXPECT_EQ(log().calls.size(), 1u) << "right activates once";
    EXPECT_EQ(cursor(page), 0);
    // An item without an action closes the page when activated.
    MenuPageTemplate u = plain();
    // With no action there is no result to ask for, and activation closes the page by itself.
    u.items[0].action = 0;
    const uint32_t q = open(main_list, add_template(u));
    for (int i = 0; i < 4; ++i) input(q);
    fh_test::write_pad_frame(rdram, pad, {.buttons = pad_a});
    input(q);
    EXPECT_EQ(state(q), 3);
}

}  // namespace
}  // namespace menu_test

// Section 1's general callbacks: openers and the way back, quitting, the title
// page's two timer expiries, the level selection's wrap and its close, the text
// entry's insert and delete, and the constant callbacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "menu_fixture.h"

namespace menu_test {
namespace menu_callbacks_test {

constexpr uint32_t options = 0x800CD220, game_state = 0x800C2760;
// A step of the level selection moves selection, and level_set_stage_from_id then fills episode
// and stage_kind for the new level.
constexpr uint32_t world = 0x800C2A80, selection = world + 0x0C, episode = world + 0x1780, stage_kind = world + 0x1784;

// Opens one page from an empty template before each test, so that a callback can be run on it and
// judged by its result, the pages it opens and the calls it makes.
class MenuCallbacksTest : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        fakes.fake("game_request_mode").args({"state", "mode"});
        parent = open(main_list, add_template({}));
    }
    // The page the next allocation holds (the fixture's heap hands out blocks in order).
    uint32_t next_page() const { return heap_next + 16; }
    // Callbacks take the item, the page and the list in that order. The item is 0 here, so a
    // callback that reads its item needs a direct call. A result of 1 goes with leaving the page,
    // 0 with staying on it.
    uint32_t action(kalvo_func f, uint32_t page) { return caller->call(f, {0, page, main_list}).v0; }
    bool has_template(uint32_t tmpl) { return caller->call(game::menu_list_has_template, {main_list, tmpl}).v0 != 0; }
    // Heap and sound effect calls are left out, so a test can compare the whole remaining sequence
    // in order without depending on page allocation or on the sounds played.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const fh_test::FakeCall& c : fakes.calls())
            if (c.name != "heap_alloc_tagged" && c.name != "heap_free" && c.name != "snd_play_flat") out.push_back(c.name);
        return out;
    }
    std::vector<uint32_t> modes() const {
        std::vector<uint32_t> out;
        for (const fh_test::FakeCall& c : fakes.calls_of("game_request_mode")) out.push_back(c.a[1]);
        return out;
    }
    uint32_t parent = 0;
};

TEST_F(MenuCallbacksTest, OpenersCloseTheirPageAndTheChildInheritsItsWords) {
    const struct Row {
        kalvo_func opener;
        uint32_t tmpl;
    } rows[] = {
        {game::menu_open_page_1, 0x00414C00}, {game::menu_open_page_2, 0x004157D8},
        {game::menu_open_page_3, 0x004152C0}, {game::menu_open_page_4, 0x004153A8},
        {game::menu_open_page_5, 0x00415840}, {game::menu_open_page_6, 0x00416D98},
        {game::menu_open_page_7, 0x00414C00}, {game::menu_open_page_8, 0x00415650},
        {game::menu_open_page_9, 0x004157D8}, {game::menu_open_page_10, 0x00415A90},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(fh_test::show_word(r.tmpl));
        // An opener names its template by a fixed address, so a template has to be in place there
        // before the call.
        fh_test::write_menu_template(rdram, r.tmpl, {});
        const uint32_t child = next_page();
        EXPECT_EQ(action(r.opener, parent), 1u);
        // A page keeps its template at 0x18, the template to return to at 0x1C, and from 0x20 the
        // three words that the child takes over, the pad address being the middle one.
        EXPECT_EQ(word(child + 0x18), r.tmpl);
        EXPECT_EQ(word(child + 0x20), 0x11u);
        EXPECT_EQ(word(child + 0x24), pad);
        EXPECT_EQ(word(child + 0x28), 0x22u);
        EXPECT_EQ(word(child + 0x1C), word(parent + 0x18)) << "B leads back to the opener";
    }
}

// The page is opened with given_back as its way back while its template names own_back; going back
// must follow the template. In the second half given_back, which names no back page, is the
// template, and own_back is passed in and must be ignored.
TEST_F(MenuCallbacksTest, BackDefaultAlwaysTakesTheTemplatesOwnBackPage) {
    const uint32_t own_back = add_template({}), given_back = add_template({});
    fh_test::MenuPageTemplate t;
    t.back = own_back;
    const uint32_t tmpl = add_template(t);
    const uint32_t page = caller->call(game::menu_page_open_full, {main_list, tmpl, given_back, 0x11, pad, 0x22}).v0;
    const uint32_t back = next_page();
    EXPECT_EQ(action(game::menu_back_default, page), 1u);
    EXPECT_EQ(word(back + 0x18), own_back);

    // No back page of its own: nothing opens, and the page still closes.
    const uint32_t bare = caller->call(game::menu_page_open_full, {main_list, given_back, own_back, 0x11, pad, 0x22}).v0;
    const uint32_t heap_before = heap_next;
    EXPECT_EQ(action(game::menu_back_default, bare), 1u);
    EXPECT_EQ(heap_next, heap_before);
}

TEST_F(MenuCallbacksTest, QuitStopsTheMusicAndLeavesByTheKindOfGame) {
    fakes.fake("snd_music_play").args({"id", "flag"});
    fakes.fake("snd_music_unmute");
    fakes.fake("snd_music_stop");
    fakes.fake("game_exit_mode10_reason1").args({"state"});
    fakes.fake("game_exit_mode10_reason2").args({"state"});
    for (uint8_t match : {0, 1}) {
        SCOPED_TRACE(match);
        fakes.clear_calls();
        kalvo::write_u8(rdram, options + 0x18, match);
        EXPECT_EQ(action(game::menu_quit_game, parent), 1u);
        const char* exit = match ? "game_exit_mode10_reason2" : "game_exit_mode10_reason1";
        EXPECT_EQ(names(), (std::vector<std::string>{"snd_music_play", "snd_music_unmute", "snd_music_stop", exit}));
        EXPECT_EQ(fakes.calls_of("snd_music_play")[0].a[0], 0xFFFFFFFFu);
        EXPECT_EQ(fakes.calls_of(exit)[0].a[0], game_state);
    }
    EXPECT_EQ(action(game::menu_request_mode15, parent), 1u);
    EXPECT_EQ(modes(), std::vector<uint32_t>{15});
}

// title_page_step sets scores_shown on the first expiry, and title_open_main refuses to open while
// it is set. title_steps tells the two expiries apart: at 0 the scores open and it becomes 1, at 1
// mode 4 is requested and it returns to 0.
constexpr uint32_t title_timer = 0x80103550, title_steps = 0x800BDAE8, scores_shown = 0x800BDAEC;
constexpr uint32_t main_page = 0x00415A90, score_page = 0x00416BE0;

TEST_F(MenuCallbacksTest, TitleShowsTheScoresThenStartsTheAttractMode) {
    fh_test::write_menu_template(rdram, score_page, {});
    fh_test::write_menu_template(rdram, main_page, {});
    // The first float is the wait before the scores, the second the wait loaded once they are
    // shown. 2.0 gives two quiet passes and expires on the third; 3.0 gives three more quiet
    // passes and expires on the seventh.
    at(0x800BBFE0).f32(2.0f).f32(3.0f);
    caller->call(game::title_timer_init, {parent, main_list});
    EXPECT_EQ(f(title_timer), 2.0f);
    std::vector<uint32_t> results;
    for (int pass = 1; pass <= 7; ++pass) {
        results.push_back(caller->call(game::title_page_step, {parent, main_list}).v0);
        if (pass == 3) {
            EXPECT_TRUE(has_template(score_page));
            EXPECT_EQ(word(scores_shown), 1u);
            EXPECT_EQ(word(title_steps), 1u);
            EXPECT_EQ(f(title_timer), 3.0f);
            EXPECT_TRUE(modes().empty());
        }
    }
    EXPECT_EQ(results, (std::vector<uint32_t>{0, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(modes(), std::vector<uint32_t>{4});
    EXPECT_EQ(word(title_steps), 0u);

    // While the main page is open the timer stands.
    open(main_list, main_page);
    kalvo::write_f32(rdram, title_timer, 0.5f);
    EXPECT_EQ(caller->call(game::title_page_step, {parent, main_list}).v0, 0u);
    EXPECT_EQ(f(title_timer), 0.5f);
}

TEST_F(MenuCallbacksTest, TitleOpensTheMainPageOnlyOnceTheScoresHaveGone) {
    fh_test::write_menu_template(rdram, main_page, {});
    kalvo::write_u32(rdram, scores_shown, 1);
    const uint32_t heap_before = heap_next;
    // Refused on the flag alone: no score page is open here, and the callback returns 0 without
    // allocating a page.
    EXPECT_EQ(action(game::title_open_main, parent), 0u);
    EXPECT_EQ(heap_next, heap_before);
    kalvo::write_u32(rdram, scores_shown, 0);
    const uint32_t child = next_page();
    EXPECT_EQ(action(game::title_open_main, parent), 1u);
    EXPECT_EQ(word(child + 0x18), main_page);
}

// Replaces the level lookup by arithmetic, so the expected episode and stage kind can be worked
// out from the index. Index 16 gives id 116, hence episode 11 and stage kind 6.
class LevelSelectTest : public MenuCallbacksTest {
protected:
    void SetUp() override {
        MenuCallbacksTest::SetUp();
        // Level ids 100 + index; an id's episode is its tens, its stage kind its units.
        fakes.fake("level_id_of_selection").args({"world"}).then([](uint8_t* r, kalvo_context* ctx) {
            kalvo::set_result_u32(ctx, 100 + kalvo::read_u32(r, selection));
        });
        fakes.fake("level_set_stage_from_id").args({"world", "id"}).then([](uint8_t* r, kalvo_context* ctx) {
            kalvo::write_u32(r, episode, U32(ctx->r5) / 10);
            kalvo::write_u32(r, stage_kind, U32(ctx->r5) % 10);
        });
    }
    // Writes the same values the fakes would produce, then runs the page's init last so that it
    // starts from them. select(3) gives id 103, episode 10 and stage kind 3.
    void select(int32_t i) {
        kalvo::write_u32(rdram, selection, U32(i));
        kalvo::write_u32(rdram, episode, U32(100 + i) / 10);
        kalvo::write_u32(rdram, stage_kind, U32(100 + i) % 10);
        caller->call(game::menu_levelsel_init, {parent, main_list});
    }
    void close() { caller->call(game::menu_levelsel_close, {parent, main_list}); }
};

TEST_F(LevelSelectTest, SelectionWrapsBothWays) {
    // 16 is the last index, so the next step lands on 0: id 100, episode 10, stage kind 0. A step
    // back from 0 returns to 16, and one more gives an ordinary 15.
    select(16);
    EXPECT_EQ(action(game::menu_levelsel_next, parent), 0u);
    EXPECT_EQ(word(selection), 0u);
    EXPECT_EQ(word(episode), 10u);
    EXPECT_EQ(word(stage_kind), 0u);
    EXPECT_EQ(action(game::menu_levelsel_prev, parent), 0u);
    EXPECT_EQ(word(selection), 16u);
    action(game::menu_levelsel_prev, parent);
    EXPECT_EQ(word(selection), 15u);
}

TEST_F(LevelSelectTest, OnlyARealChangeReloadsTheLevel) {
    select(3);
    kalvo::write_u32(rdram, episode, 99);  // changed by someone else, not on this page
    close();
    // Puts the episode back from 99 to 10 and starts a new visit to the page. One step forward and
    // one back end on index 3 again, which must not count as a change.
    select(3);
    action(game::menu_levelsel_next, parent);
    action(game::menu_levelsel_prev, parent);
    close();
    EXPECT_TRUE(modes().empty());
    select(3);
    action(game::menu_levelsel_next, parent);
    close();
    EXPECT_EQ(modes(), std::vector<uint32_t>{12});
    EXPECT_EQ(fakes.calls_of("game_request_mode")[0].a[0], game_state);
}

TEST_F(LevelSelectTest, NumbersFillTheLastThreeCharactersOfTheItemText) {
    fakes.fake("sprintf").then([](uint8_t* r, kalvo_context* ctx) {
        ASSERT_EQ(U32(ctx->r5), 0x800BBDF8u);
        fh_test::BeWriter(r, U32(ctx->r4)).text(std::to_string(U32(ctx->r6)).c_str());
    });
    fh_test::MenuPageTemplate t;
    t.items = {{.kind = 0, .data = 0x80510000}};
    const uint32_t page = open(main_list, add_template(t));
    const uint32_t item = word(page + 0x10);
    const struct Row {
        kalvo_func f;
        uint32_t word, value;
        const char* text_before;
        const char* want;
    } rows[] = {
        {game::menu_levelsel_episode_text, episode, 4, "Episode ---", "Episode 4"},
        {game::menu_levelsel_kind_text, stage_kind, 12, "Kind: ---", "Kind: 12"},
        {game::menu_levelsel_kind_text, stage_kind, 12, "--", "--"},  // too short: left as it is
    };
    // "Episode ---" has eleven characters, so the number goes to offset 8, and the terminator
    // behind the 4 cuts off the remaining dashes. "Kind: ---" has nine, so 12 goes to offset 6.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.want);
        at(0x80510000).text(r.text_before);
        kalvo::write_u32(rdram, r.word, r.value);
        EXPECT_EQ(caller->call(r.f, {item, page, main_list}).v0, 0u);
        std::string got;
        for (uint32_t i = 0; kalvo::read_u8(rdram, 0x80510000 + i) != 0; ++i)
            got.push_back(static_cast<char>(kalvo::read_u8(rdram, 0x80510000 + i)));
        EXPECT_EQ(got, r.want);
    }
}

// Five words of state, then 20 bytes of text up to the ring of characters to choose from. letter
// is an index into the ring, position the place in the text where the next insert goes.
constexpr uint32_t letter = 0x800BD900, position = 0x800BD904, blink = 0x800BD908, length = 0x800BD90C,
                   maximum = 0x800BD910, text = 0x800BD914, ring = 0x800BD928;

class TextEditTest : public MenuCallbacksTest {
protected:
    void SetUp() override {
        MenuCallbacksTest::SetUp();
        at(ring).text("ABCDEFGHIJKLMNOPQRSTUVWXYZ<>", false);
        caller->call(game::menu_text_entry_init, {3});
    }
    // blink is set to 2.0 first so that reading 0.0 afterwards proves the insert restarted it,
    // which holds even when the text is full and the letter is refused.
    void type(int32_t i) {
        kalvo::write_u32(rdram, letter, U32(i));
        kalvo::write_f32(rdram, blink, 2.0f);
        EXPECT_EQ(action(game::menu_text_entry_insert, parent), 0u);
        EXPECT_EQ(f(blink), 0.0f);
    }
    std::string typed() const {
        std::string s;
        for (uint32_t i = 0; i < 18 && kalvo::read_u8(rdram, text + i) != 0; ++i)
            s.push_back(static_cast<char>(kalvo::read_u8(rdram, text + i)));
        return s;
    }
};

TEST_F(TextEditTest, InsertStopsAtTheMaximumAndDeleteAtEmpty) {
    // The indices spell H, E, L, L; the fourth is refused at the maximum of three and leaves
    // length and position at 3.
    for (int i : {7, 4, 11, 11}) type(i);
    EXPECT_EQ(typed(), "HEL");
    EXPECT_EQ(word(length), 3u);
    EXPECT_EQ(word(position), 3u);
    // One delete more than there are characters: the last runs on empty text and must not take
    // length or position below 0.
    for (int k = 0; k < 4; ++k) {
        kalvo::write_f32(rdram, blink, 2.0f);
        EXPECT_EQ(action(game::menu_text_entry_delete, parent), 0u);
        EXPECT_EQ(f(blink), 0.0f);
    }
    EXPECT_EQ(typed(), "");
    EXPECT_EQ(word(length), 0u);
    EXPECT_EQ(word(position), 0u);
    type(0);
    EXPECT_EQ(typed(), "A");
}

TEST_F(TextEditTest, AnEditPositionInsideTheTextMovesTheRestRight) {
    for (int i : {0, 1}) type(i);
    // Moves back between A and B. The Z goes in at index 1, B shifts to index 2, and the position
    // follows the new letter to 2.
    kalvo::write_u32(rdram, position, 1);
    type(25);
    EXPECT_EQ(typed(), "AZB");
    EXPECT_EQ(word(position), 2u);
}

TEST(ConstantCallbacksTest, AnswerTheirConstantOrLeaveV0) {
    uint8_t* rdram = fh_test::console_memory();
    const struct Row {
        kalvo_func f;
        uint32_t want;
    } rows[] = {
        {game::menu_ret0_1, 0}, {game::menu_ret0_2, 0},  {game::menu_ret0_3, 0},  {game::menu_ret0_4, 0},
        {game::menu_ret0_5, 0}, {game::menu_ret0_6, 0},  {game::menu_ret0_7, 0},  {game::menu_ret0_8, 0},
        {game::menu_ret0_9, 0}, {game::menu_ret0_10, 0}, {game::menu_ret0_11, 0}, {game::menu_ret1_1, 1},
        {game::menu_ret1_2, 1}, {game::menu_ret1_3, 1},  {game::menu_ret1_4, 1},  {game::menu_ret1_5, 1},
        {game::menu_ret1_6, 1}, {game::menu_ret1_7, 1},  {game::menu_ret1_8, 1},  {game::menu_ret1_9, 1},
        {game::menu_ret1_10, 1}, {game::menu_empty_1, 77}, {game::menu_empty_2, 77}, {game::menu_empty_3, 77},
        {game::menu_empty_4, 77}, {game::opt_empty_1, 77}, {game::opt_empty_2, 77},
    };
    kalvo_context ctx{};
    for (const Row& r : rows) {
        // 77 is neither of the constants, so a callback that leaves the result register alone
        // shows it unchanged. It is set again for each row because the row before may have
        // overwritten it.
        ctx.r2 = 77;
        r.f(rdram, &ctx);
        EXPECT_EQ(U32(ctx.r2), r.want);
    }
}

}  // namespace
}  // namespace menu_test

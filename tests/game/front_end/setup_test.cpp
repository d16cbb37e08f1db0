// Setting up play: the multiplayer settings' values and texts, distinct
// characters, the match rules at the start, the ready page with connected and
// missing controllers, and the single player's controller.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "menu_fixture.h"

namespace menu_test {
namespace setup_test {

// Drives the game's menu routines over an emulated console memory and checks the bytes, words and
// recorded calls they leave. The settings live in one options block, which a test fills before a
// call and reads back after it. A routine for a menu item gets its input from run(), which writes
// a pad frame and passes the item, its page and the list. The ready page reads the controllers'
// own frames instead, so its tests connect controllers and store a player count before stepping
// it.
constexpr uint32_t options = 0x800CD220, game_state = 0x800C2760;
constexpr uint32_t player_count = options + 0x1E, arena = options + 0x1D, time_limit = options + 0x1B,
                   score_limit = options + 0x1C;
constexpr uint32_t controllers = 0x800E3EB0, connected_count = 0x800ADA52;
constexpr uint32_t time_left = 0x800CD368, rules_cleared = 0x800CD36C, rules_score = 0x800CD370,
                   match_result = 0x800CD374, time_flag = 0x800CD378;
constexpr uint32_t settings_page = 0x00415988, single_page = 0x00415B38, selection = 0x800BDAC0;
constexpr uint32_t label_value = 0x80510000;

// Player records are 18 bytes apart, so player 2's begins at options + 0x55. The tests use byte 0
// as the active mark, byte 1 as the control choice, byte 2 as the controller and byte 3 as the
// character.
uint32_t mp(uint32_t p) { return options + 0x31 + 18 * p; }
uint32_t controller(uint32_t i) { return controllers + 560 * i; }

class GameSetupTest : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        fakes.fake("game_request_mode").args({"state", "mode"});
        fakes.fake("game_begin_world").args({"state"});
        fakes.fake("sprintf").args({"buffer", "format", "value"});
        fh_test::MenuPageTemplate t;
        t.items = {{.kind = 2}};
        page = open(main_list, add_template(t));
        item = word(page + 0x10);
        // value_text() reads the word 8 bytes into this label, so the item has to point at it
        // before a text routine runs.
        kalvo::write_u32(rdram, item + 0x14, label_value);
    }
    // Clears all four controllers before marking the listed ones, so a second call can also unplug
    // a controller and drops presses left in the frames. The count is the list's length, so a port
    // must not be named twice.
    void connect(std::initializer_list<uint32_t> ports) {
        for (uint32_t i = 0; i < 4; ++i) {
            kalvo::write_u32(rdram, controller(i), 0);
            fh_test::write_pad_frame(rdram, controller(i), {});
        }
        for (uint32_t i : ports) kalvo::write_u32(rdram, controller(i), 1);
        kalvo::write_u8(rdram, connected_count, static_cast<uint8_t>(ports.size()));
    }
    uint32_t run(kalvo_func f, fh_test::PadFrame frame = {}) {
        fh_test::write_pad_frame(rdram, pad, frame);
        return caller->call(f, {item, page, main_list}).v0;
    }
    uint32_t value_text() const { return word(label_value + 8); }
    uint8_t byte(uint32_t a) const { return kalvo::read_u8(rdram, a); }
    uint32_t page = 0, item = 0;
};

const fh_test::PadFrame left{.directions = fh_test::pad_left}, right{.directions = fh_test::pad_right},
    press_a{.buttons = fh_test::pad_a};

TEST_F(GameSetupTest, PlayerCountStaysWithinTheControllers) {
    // With port 2 empty and port 3 in use, the bound is the number connected, 3, and not the
    // position of the last controller. Right from 2 gives 3, then wraps to 2.
    connect({0, 1, 3});
    kalvo::write_u8(rdram, player_count, 2);
    std::vector<int> seen;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(run(game::mp_player_count_adjust, right), 0u);
        seen.push_back(byte(player_count));
    }
    EXPECT_EQ(seen, (std::vector<int>{3, 2, 3}));
    const struct Row {
        uint8_t stored, shown;
        uint32_t text;
    } rows[] = {{4, 3, 0x800BEAB4}, {1, 2, 0x800BEAB0}, {0, 2, 0x800BEAB0}, {2, 2, 0x800BEAB0}, {3, 3, 0x800BEAB4}};
    // Showing the text also corrects the stored count: 4 drops to the 3 connected, while 0 and 1
    // rise to 2.
    for (const Row& r : rows) {
        SCOPED_TRACE(int{r.stored});
        kalvo::write_u8(rdram, player_count, r.stored);
        EXPECT_EQ(run(game::mp_player_count_text), 0u);
        EXPECT_EQ(byte(player_count), r.shown);
        EXPECT_EQ(value_text(), r.text);
    }
    connect({0, 1, 2, 3});
    kalvo::write_u8(rdram, player_count, 4);
    run(game::mp_player_count_text);
    EXPECT_EQ(value_text(), 0x800BEAB8u);
}

TEST_F(GameSetupTest, PlayersGetCharactersOfTheirOwn) {
    connect({0, 1, 2, 3});
    const struct Row {
        std::vector<uint8_t> before, after;
    } rows[] = {
        {{3, 3}, {3, 0}},
        {{0, 0, 0, 0}, {0, 1, 2, 3}},
        {{1, 200, 0}, {1, 0, 2}},       // a character number from a restored save
        {{0xFF, 0xFF, 19, 19}, {0, 1, 19, 2}},
        {{0, 1, 2, 3}, {0, 1, 2, 3}},
    };
    // The results fit players being settled in order: a valid number not yet taken is kept,
    // otherwise the lowest free one is given. In {1, 200, 0} player 0 keeps 1, player 1 gets 0 for
    // 200, and player 2 finds 0 taken and gets 2.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.before.size());
        for (uint32_t p = 0; p < r.before.size(); ++p) kalvo::write_u8(rdram, mp(p) + 3, r.before[p]);
        // Stepping left from one above lands on the count under test.
        kalvo::write_u8(rdram, player_count, static_cast<uint8_t>(r.before.size() + 1));
        // A count of 5 is out of range with four controllers, so the row of four starts at 3 and
        // steps right. A step has to happen either way, because the adjust routine is what
        // reassigns the characters.
        if (r.before.size() == 4) kalvo::write_u8(rdram, player_count, 3);
        run(game::mp_player_count_adjust, r.before.size() == 4 ? right : left);
        ASSERT_EQ(byte(player_count), r.before.size());
        for (uint32_t p = 0; p < r.after.size(); ++p) EXPECT_EQ(byte(mp(p) + 3), r.after[p]) << p;
    }
}

TEST_F(GameSetupTest, ArenaAndLimitsWrapAndShowTheirTexts) {
    struct Row {
        kalvo_func adjust;
        uint32_t field;
        uint8_t start;
        fh_test::PadFrame press;
        uint8_t want;
    };
    // The arena behaves as -1 to 16 with -1 stored as 0xFF: left from 0xFF wraps to 16, right from
    // it gives 0. The time limit wraps between 0 and 30, the score limit between 0 and 99. A steps
    // up like right, taking a score limit of 99 to 0.
    const Row rows[] = {
        {game::mp_arena_adjust, arena, 0xFF, left, 16},     {game::mp_arena_adjust, arena, 16, right, 0xFF},
        {game::mp_arena_adjust, arena, 0xFF, right, 0},     {game::mp_time_limit_adjust, time_limit, 30, right, 0},
        {game::mp_time_limit_adjust, time_limit, 0, left, 30}, {game::mp_score_limit_adjust, score_limit, 99, press_a, 0},
        {game::mp_score_limit_adjust, score_limit, 0, left, 99},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(fh_test::show_word(r.field) + " " + std::to_string(r.start));
        kalvo::write_u8(rdram, r.field, r.start);
        EXPECT_EQ(run(r.adjust, r.press), 0u);
        EXPECT_EQ(byte(r.field), r.want);
    }
    for (auto [v, text] : {std::pair{0xFF, 0x800BEAC4u}, {0, 0x800BEACCu}, {16, 0x800BEB84u}, {17, 0x1234u}}) {
        SCOPED_TRACE(v);
        // The marker 0x1234 shows whether the routine wrote a text at all. It survives for 17,
        // which is past the last arena.
        kalvo::write_u32(rdram, label_value + 8, 0x1234);
        kalvo::write_u8(rdram, arena, static_cast<uint8_t>(v));
        run(game::mp_arena_text);
        EXPECT_EQ(value_text(), text);
    }
    // A limit of 0 has a fixed text and makes no sprintf call, so the three limit texts shown
    // below record two formats.
    kalvo::write_u8(rdram, time_limit, 0);
    run(game::mp_time_limit_text);
    EXPECT_EQ(value_text(), 0x800BEB9Cu);
    kalvo::write_u8(rdram, time_limit, 7);
    kalvo::write_u8(rdram, score_limit, 12);
    run(game::mp_time_limit_text);
    EXPECT_EQ(value_text(), 0x800BEBA0u);
    run(game::mp_score_limit_text);
    EXPECT_EQ(value_text(), 0x800BEBB4u);
    const auto formats = fakes.calls_of("sprintf");
    ASSERT_EQ(formats.size(), 2u);
    EXPECT_EQ(formats[0].a[1], 0x800BBF68u);
    EXPECT_EQ(formats[0].a[2], 7u);
    EXPECT_EQ(formats[1].a[1], 0x800BBF70u);
    EXPECT_EQ(formats[1].a[2], 12u);
}

TEST_F(GameSetupTest, StartingAMatchSetsItsRulesAndPlayers) {
    // Both start routines read their factors from here. The menu start uses the last two: a limit
    // of 5 gives 5 x 30 = 150 and 0 gives -2. match_rules_set uses the first two: 2 gives 2 x 60 =
    // 120 and 0 gives -1.
    at(0x800BBFC0).f32(60.0f).f32(-1.0f).f32(30.0f).f32(-2.0f);
    connect({1, 3});
    for (uint8_t limit : {0, 5}) {
        SCOPED_TRACE(int{limit});
        // All players start active and the result and cleared rule start with stale values, so the
        // checks prove that the routine wrote them.
        for (uint32_t p = 0; p < 4; ++p) kalvo::write_u8(rdram, mp(p), 1);
        kalvo::write_u8(rdram, player_count, 2);
        kalvo::write_u8(rdram, time_limit, limit);
        kalvo::write_u8(rdram, score_limit, 9);
        kalvo::write_u32(rdram, match_result, 5);
        kalvo::write_f32(rdram, rules_cleared, 3.0f);
        // This word of the page selects the path: settings_page has the match rules set, while
        // single_page, used further down, leaves the time flag at its old value.
        kalvo::write_u32(rdram, page + 0x1C, settings_page);
        fakes.clear_calls();
        EXPECT_EQ(run(game::game_start_from_menu), 0u);
        EXPECT_EQ(word(time_flag), limit == 0 ? 0u : 1u);
        EXPECT_EQ(f(time_left), limit == 0 ? -2.0f : 150.0f);
        EXPECT_EQ(word(rules_score), 9u);
        EXPECT_EQ(word(match_result), 0u);
        EXPECT_EQ(f(rules_cleared), 0.0f);
        EXPECT_EQ(byte(options + 0x18), 1);
        EXPECT_EQ(byte(options + 0x19), 4);
        // Connected controllers go to players in port order, so ports 1 and 3 serve players 0 and
        // 1. Players 2 and 3 are beyond the count of 2 and lose their active mark.
        const uint8_t want[4][2] = {{1, 1}, {1, 3}, {0, 0}, {0, 0}};  // active, controller
        for (uint32_t p = 0; p < 4; ++p) {
            EXPECT_EQ(byte(mp(p)), want[p][0]) << p;
            if (want[p][0]) { EXPECT_EQ(byte(mp(p) + 2), want[p][1]) << p; }
        }
        ASSERT_EQ(fakes.calls_of("game_begin_world").size(), 1u);
        EXPECT_EQ(fakes.calls_of("game_begin_world")[0].a[0], game_state);
    }
    // From the single-play path only play begins.
    kalvo::write_u32(rdram, page + 0x1C, single_page);
    kalvo::write_u32(rdram, time_flag, 7);
    run(game::game_start_from_menu);
    EXPECT_EQ(word(time_flag), 7u);
    EXPECT_EQ(fakes.calls_of("game_begin_world").size(), 2u);

    // The rules routine: f12 = time limit, a1 = score limit.
    for (float t : {0.0f, 2.0f}) {
        // The time limit travels in a float register, so the context is filled by hand, with a
        // stack pointer sign-extended from 32 bits as MIPS registers hold it.
        kalvo_context ctx{};
        ctx.r29 = static_cast<gpr>(static_cast<int32_t>(fh_test::GameCaller::default_stack_top));
        ctx.f12.fl = t;
        ctx.r5 = 4;
        game::match_rules_set(rdram, &ctx);
        EXPECT_EQ(word(time_flag), t == 0.0f ? 0u : 1u);
        EXPECT_EQ(f(time_left), t == 0.0f ? -1.0f : 120.0f);
        EXPECT_EQ(word(rules_score), 4u);
    }
}

// Gives the ready page a back page with a template of its own, so a test can see that the page
// finished by finding that template in the list. Init runs before a test connects controllers or
// sets the count; both take effect at the next step.
class MatchReadyPageTest : public GameSetupTest {
protected:
    void SetUp() override {
        GameSetupTest::SetUp();
        back = add_template({});
        fh_test::MenuPageTemplate t;
        t.back = back;
        ready = open(main_list, add_template(t));
        caller->call(game::mp_ready_init, {ready, main_list});
    }
    // Empties the four frames first, so a press lasts one step and counts as released in the next
    // unless it is passed again.
    uint32_t step(std::vector<std::pair<uint32_t, fh_test::PadFrame>> presses = {}) {
        for (uint32_t i = 0; i < 4; ++i) fh_test::write_pad_frame(rdram, controller(i), {});
        for (auto [port, frame] : presses) fh_test::write_pad_frame(rdram, controller(port), frame);
        return caller->call(game::mp_ready_step, {ready, main_list}).v0;
    }
    bool back_open() { return caller->call(game::menu_list_has_template, {main_list, back}).v0 != 0; }
    uint32_t back = 0, ready = 0;
};

TEST_F(MatchReadyPageTest, FinishesOnceAllAreReadyAndOpensItsBackPageOnce) {
    connect({0, 2});
    // Ports 0 and 2 serve players 0 and 1. A toggles readiness, so player 0 goes on, off and on
    // again before port 2 completes the pair and the step returns 1.
    kalvo::write_u8(rdram, player_count, 2);
    EXPECT_EQ(step({{0, press_a}}), 0u);
    EXPECT_EQ(step({{0, press_a}}), 0u) << "toggled back off";
    EXPECT_EQ(step({{0, press_a}, {1, press_a}}), 0u) << "port 1 plays for nobody";
    EXPECT_FALSE(back_open());
    EXPECT_EQ(step({{2, press_a}}), 1u);
    EXPECT_TRUE(back_open());
    // A second opening of the back page would take heap memory, so an unmoved heap_next shows that
    // none took place.
    const uint32_t heap_before = heap_next;
    EXPECT_EQ(step(), 0u);
    EXPECT_EQ(heap_next, heap_before);
}

TEST_F(MatchReadyPageTest, ControlChoiceWrapsBothWays) {
    connect({1, 2});
    kalvo::write_u8(rdram, player_count, 2);
    // Port 2 belongs to player 1, the second connected. The choice has two values, so left from 0
    // wraps to 1 and right from 1 wraps to 0.
    step({{2, left}});
    EXPECT_EQ(byte(mp(1) + 1), 1);
    step({{2, right}});
    EXPECT_EQ(byte(mp(1) + 1), 0);
    step({{1, right}});
    EXPECT_EQ(byte(mp(0) + 1), 1);
    step({{1, right}});
    EXPECT_EQ(byte(mp(0) + 1), 0);
}

TEST_F(MatchReadyPageTest, APlayerWithoutAControllerIsNeverReady) {
    connect({0, 1});
    kalvo::write_u8(rdram, player_count, 3);  // one more than the controllers (a controller pulled)
    kalvo::write_u8(rdram, mp(2) + 1, 0);
    // The odd number of steps matters: A toggles, so players 0 and 1 are both ready after the
    // first and third, and player 2 alone keeps the page from finishing.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(step({{0, press_a}, {1, press_a}, {2, press_a}, {3, press_a}}), 0u);
    EXPECT_EQ(kalvo::read_u8(rdram, 0x80103548 + 2), 0);
    EXPECT_FALSE(back_open());
    // Two ready players, then the second's controller goes.
    kalvo::write_u8(rdram, player_count, 2);
    caller->call(game::mp_ready_init, {ready, main_list});
    EXPECT_EQ(step({{0, press_a}}), 0u);
    connect({0});
    EXPECT_EQ(step(), 0u);
    EXPECT_FALSE(back_open());
}

TEST_F(GameSetupTest, SinglePlayerTakesTheFirstControllerPressingA) {
    connect({0, 1, 2, 3});
    // The active marks start at 1 to show that they are cleared even when nobody has pressed a
    // button.
    for (uint32_t p = 0; p < 4; ++p) kalvo::write_u8(rdram, mp(p), 1);
    kalvo::write_u8(rdram, options + 0x1F, 0);
    kalvo::write_u8(rdram, options + 0x21, 9);
    caller->call(game::single_pick_controller, {});
    EXPECT_EQ(byte(options + 0x1F), 0) << "nobody pressed: left as it was";
    EXPECT_EQ(byte(options + 0x21), 9);
    for (uint32_t p = 0; p < 4; ++p) EXPECT_EQ(byte(mp(p)), 0);
    fh_test::write_pad_frame(rdram, controller(2), press_a);
    fh_test::write_pad_frame(rdram, controller(3), {.buttons = 0x1000});
    caller->call(game::single_pick_controller, {});
    EXPECT_EQ(byte(options + 0x1F), 1);
    EXPECT_EQ(byte(options + 0x21), 2);
    fakes.clear_calls();
    EXPECT_EQ(run(game::single_start), 0u);
    ASSERT_EQ(fakes.calls_of("game_request_mode").size(), 1u);
    EXPECT_EQ(fakes.calls_of("game_request_mode")[0].a[1], 13u);
}

TEST_F(GameSetupTest, JoinedOnlyWhenEveryConnectedControllersPlayerIsActive) {
    connect({});
    EXPECT_EQ(caller->call(game::mp_all_joined, {}).v0, 0u);
    // Players are matched by port number here, not by order of connection as at a match start.
    // Player 1's cleared mark is ignored because port 1 is empty, and the result is 2, the number
    // joined. One missing player makes it 0.
    connect({0, 2});
    kalvo::write_u8(rdram, mp(0), 1);
    kalvo::write_u8(rdram, mp(1), 0);
    kalvo::write_u8(rdram, mp(2), 1);
    EXPECT_EQ(caller->call(game::mp_all_joined, {}).v0, 2u);
    kalvo::write_u8(rdram, mp(2), 0);
    EXPECT_EQ(caller->call(game::mp_all_joined, {}).v0, 0u);
}

TEST_F(GameSetupTest, OpenersSetTheKindOfGameAndTheSelectionsNextPage) {
    for (uint32_t t : {settings_page, single_page, selection}) fh_test::write_menu_template(rdram, t, {});
    connect({0, 1});
    // Both ways into the selection page open the same template and differ in the next page they
    // store in it. A selection_next of 0 means the row makes no such check.
    const struct Row {
        kalvo_func f;
        uint32_t opened;
        int multiplayer;  // -1: left as it was
        uint32_t selection_next;
    } rows[] = {
        {game::single_open_setup, single_page, 0, 0},
        {game::mp_open_setup, settings_page, 1, 0},
        {game::mp_open_selection, selection, -1, settings_page},
        {game::single_pick_controller_open, selection, -1, single_page},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(fh_test::show_word(r.opened));
        // 7 is none of the values checked for, so a match proves a write: 1 and 4 for multiplayer,
        // 0 and 1 for single player.
        kalvo::write_u8(rdram, options + 0x18, 7);
        kalvo::write_u8(rdram, options + 0x19, 7);
        kalvo::write_u32(rdram, selection + 0x24, 0);
        const uint32_t child = heap_next + 16;
        EXPECT_EQ(run(r.f), 1u);
        EXPECT_EQ(word(child + 0x18), r.opened);
        if (r.multiplayer >= 0) {
            EXPECT_EQ(byte(options + 0x18), r.multiplayer);
            EXPECT_EQ(byte(options + 0x19), r.multiplayer ? 4 : 1);
        }
        if (r.selection_next != 0) { EXPECT_EQ(word(selection + 0x24), r.selection_next); }
    }
    // Mode 13 is the one single_start requests, and it leaves the byte alone; mode 10 clears it.
    for (auto [mode, want] : {std::pair{13u, 7}, {10u, 0}}) {
        kalvo::write_u32(rdram, 0x800CD344, mode);
        kalvo::write_u8(rdram, options + 0x18, 7);
        EXPECT_EQ(caller->call(game::single_mode_set, {}).v0, 1u);
        EXPECT_EQ(byte(options + 0x18), want);
    }
    // With one controller the item loses bit 0x80000, leaving 0x40000. The word is refilled on
    // each pass so the second does not start from the first's result.
    for (auto [count, want] : {std::pair{1, 0x40000u}, {2, 0xC0000u}}) {
        kalvo::write_u8(rdram, connected_count, static_cast<uint8_t>(count));
        kalvo::write_u32(rdram, item + 8, 0xC0000);
        run(game::mp_item_enable);
        EXPECT_EQ(word(item + 8), want);
    }
}

}  // namespace
}  // namespace menu_test

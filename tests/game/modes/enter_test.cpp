// The modes' enter handlers as call tables: the per-mode reset, attract
// sequences, the front end, play (fresh and restarted), the match, the menus and
// the front-end screen set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modes_fixture.h"

namespace modes_test {
namespace {

// The expected calls spell these addresses out as text, such as pool=0x800CBE48, so a change here
// has to be made in those strings too.
constexpr uint32_t manager = 0x800CBF48, pool = 0x800CBE48, stack = 0x800CC4B0, overlay = 0x800C4370;

// The fixture records what the enter handlers call and lets a few fakes answer with values chosen
// by the test. A handler's work is then judged in two ways: by the ordered list of calls, and by
// the words it leaves in memory, since the faked routines themselves change nothing there.
class EnterTest : public ModesTest {
protected:
    void SetUp() override {
        ModesTest::SetUp();
        fake_all({{"cam_manager_init", {"manager", "views"}},
                  {"char_pool_init", {"pool", "characters"}},
                  {"coll_init_tables", {}},
                  {"screen_fade_reset", {"overlay"}},
                  {"menu_list_init", {"stack"}},
                  {"level_request_transition", {"world", "id", "style"}},
                  {"fx_system_init", {"effects"}},
                  {"snd_music_play", {"track", "flag"}},
                  {"level_load_blob", {"world"}},
                  {"level_request_level", {"world", "id"}},
                  {"cam_fade_from_black", {"view", "speed"}},
                  {"char_pool_respawn_all", {"pool"}},
                  {"save_restore", {}},
                  {"hud_msg_post_timed", {"manager", "view", "text"}},
                  {"cont_rumble_reset_all", {}},
                  {"cont_set_rumble_all", {"on"}},
                  {"player_rank_sort", {}},
                  {"cam_pool_release", {"manager", "view"}},
                  {"cam_layout_viewports", {"manager"}},
                  {"levelflow_queue_intro", {}},
                  {"story_init", {}},
                  {"story_step", {}}});
        // The fake captures the fixture and reads has_point when it is called, so a row of a table
        // can change the answer without registering the fake again.
        fakes.fake("level_pick_point").args({"world", "id"}).then([this](uint8_t*, kalvo_context* ctx) {
            kalvo::set_result_u32(ctx, has_point);
        });
        // The third argument has no name and does not appear in the expected lines, which show the
        // stack, the template and the pad. The returned page address is checked in
        // MenuWithoutTheReset.
        fakes.fake("menu_page_open").args({"stack", "template", "", "pad"}).returns(0x80530000);
        // The result has a bit set above the low 16 bits. The tests expect level 777 from it, so a
        // handler has to drop the upper half; using the whole word would give 66313.
        fakes.fake("level_set_variant").args({"world", "variant"}).returns(0x10000 + 777);
        fakes.fake("level_id_of_selection").args({"world"}).returns(42);
        fakes.fake("levelflow_queue_by_kind").args({"kind"}).then([this](uint8_t*, kalvo_context* ctx) {
            kalvo::set_result_u32(ctx, queued_level);
        });
        // The frame counter and the freeze word start out non-zero, so that the reset's clearing
        // of them can be seen. MenuWithoutTheReset depends on the same 55 to show that nothing was
        // cleared.
        set_word(0x800AB690, 55);
        set_word(state + 0xAC00, 1);
    }

    // The reset's calls for a pending level.
    static std::vector<std::string> reset_calls(uint32_t pending_level) {
        // The order is fixed, and the collision tables are set up twice in a row. The transition
        // carries the level that is pending when the reset runs, so a handler that picks a level
        // has to store it beforehand.
        return {"coll_init_tables",
                "coll_init_tables",
                "screen_fade_reset overlay=0x800C4370",
                "menu_list_init stack=0x800CC4B0",
                "level_request_transition world=0x800C2A80 id=" + std::to_string(pending_level) + " style=0",
                "fx_system_init effects=0x800C4918"};
    }
    // Checks what the reset leaves in memory. The view value goes into three consecutive floats,
    // and each mode reads it from a constant of its own, which is why the tests write different
    // values at different addresses.
    void expect_reset_words(float view) {
        EXPECT_EQ(word(0x800AB690), 0u) << "mode frame counter";
        EXPECT_EQ(word(state + 0xAC00), 0u) << "freeze word";
        for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(f32(0x800AB69C + 4 * i), view) << i;
    }
    static std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    }

    // By default a start point is found. The test framework builds a new fixture for each test, so
    // a value changed in one test does not reach the next.
    uint32_t has_point = 1;
    uint32_t queued_level = 0;
};

TEST_F(EnterTest, ResetOfItsOwn) {
    // The constant that belongs to the plain reset. 0.25 is exact in binary, so it can be compared
    // for equality.
    set_f32(0x800A76BC, 0.25f);
    set_word(pending, 321);
    run(0x00209B80);
    EXPECT_EQ(calls(), reset_calls(321));
    expect_reset_words(0.25f);
}

TEST_F(EnterTest, FrontEndPageByExitReasonAndItsStartLevel) {
    set_f32(0x800A76B0, 0.75f);
    struct Row {
        // Only exit reason 2 selects the page 0x00415988. The last row uses reason 1 to show that
        // the other page is not tied to reason 0.
        const char* what;
        uint32_t reason, point;
        const char* page;
        uint32_t pending;
    } rows[] = {{"after a match", 2, 1, "0x00415988", 100},
                {"otherwise", 0, 1, "0x00415C20", 100},
                {"no point for level 100", 1, 0, "0x00415C20", 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        fakes.clear_calls();
        set_word(exit_reason, r.reason);
        has_point = r.point;
        // Both bytes get values that differ from the 0 and 1 expected afterwards, so the check
        // shows that the handler wrote them.
        kalvo::write_u8(rdram, state + 0xAAD8, 1);
        kalvo::write_u8(rdram, state + 0xAAD9, 3);
        run(0x00208D2C);
        std::vector<std::string> after = {"level_pick_point world=0x800C2A80 id=100"};
        // The reset has already requested level 100 by the time the point is looked up. Without a
        // point a second request, for level 0, replaces it, and the pending word becomes 0 as
        // well.
        if (r.point == 0) after.push_back("level_request_transition world=0x800C2A80 id=0 style=0");
        after.push_back(std::string("menu_page_open stack=0x800CC4B0 template=") + r.page + " pad=0x800E3C60");
        after.push_back("snd_music_play track=10 flag=0");
        EXPECT_EQ(calls(), join({{"cam_manager_init manager=0x800CBF48 views=1",
                                  "char_pool_init pool=0x800CBE48 characters=1"},
                                 reset_calls(100),
                                 after}));
        EXPECT_EQ(word(pending), r.pending);
        EXPECT_EQ(word(front_end_flag), 1u);
        EXPECT_EQ(kalvo::read_u8(rdram, state + 0xAAD8), 0u);
        EXPECT_EQ(kalvo::read_u8(rdram, state + 0xAAD9), 1u);
        expect_reset_words(0.75f);
    }
}

// Adds two players to the fixture: two views in a list, two characters in another, and a link from
// each character to its view. The play handler walks these lists when it fades the views, respawns
// on a restart or posts a message to every player.
class PlayEnterTest : public EnterTest {
protected:
    static constexpr uint32_t views[2] = {0x80540000, 0x80541000};
    static constexpr uint32_t chars[2] = {0x80550000, 0x80552000};
    void SetUp() override {
        EnterTest::SetUp();
        set_f32(0x800A76B4, 0.5f);
        // The player count. It returns as views=2 and characters=2 in the set-up calls of a fresh
        // start.
        kalvo::write_u8(rdram, state + 0xAAD9, 2);
        set_word(state + 0x9808, views[0]);
        // The next view is linked at offset 4, while characters are linked at offset 0x159C. The
        // two lists must not be walked with the same offset.
        set_word(views[0] + 4, views[1]);
        set_word(state + 0x9708, chars[0]);
        set_word(chars[0] + 0x159C, chars[1]);
        for (uint32_t i = 0; i < 2; ++i) set_word(chars[i] + 0xA54, views[i]);
        // The game's table word of variant index 4 names the variant.
        set_word(kWorld + 0x1778, 4);
        // Entries are four bytes wide, so index 4 lies 16 bytes into the table. The address stored
        // there is the text expected in the players' messages.
        set_word(0x800AB58C + 16, 0x800BE500);
    }
    // SetUp above can use this constant before its declaration, because function bodies inside a
    // class are compiled with the whole class in view.
    static constexpr uint32_t kWorld = 0x800C2A80;
};

TEST_F(PlayEnterTest, FreshStartAndRestart) {
    const std::string fade = "cam_fade_from_black view=";
    // The speed follows a pointer argument, so it is passed in an integer register and recorded as
    // the bits of the float, not as a decimal number.
    const std::string speed = " speed=" + fh_test::show_word(fbits(0.2f));
    struct Row {
        const char* what;
        uint32_t reason, restore;
        std::vector<std::string> first;
    } rows[] = {
        {"fresh start",
         1,
         0,
         {"cam_manager_init manager=0x800CBF48 views=2", "char_pool_init pool=0x800CBE48 characters=2"}},
        {"fresh start restoring the save",
         2,
         1,
         {"cam_manager_init manager=0x800CBF48 views=2", "char_pool_init pool=0x800CBE48 characters=2",
          "save_restore"}},
        {"restart", 0, 1, {fade + "0x80540000" + speed, fade + "0x80541000" + speed, "char_pool_respawn_all pool=0x800CBE48"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        fakes.clear_calls();
        // The handler clears the exit reason, so it has to be stored again for every row. Reason 0
        // means a restart: the pools are kept, both views fade in and the characters respawn.
        set_word(exit_reason, r.reason);
        set_word(0x800AB6C4, r.restore);
        run(0x00208E94);
        // After the differing first calls all three starts follow the same path: load the level
        // data, ask for the selected level, look up its point, reset, and then set the rumble.
        EXPECT_EQ(calls(), join({r.first,
                                 {"level_load_blob world=0x800C2A80", "level_id_of_selection world=0x800C2A80",
                                  "level_pick_point world=0x800C2A80 id=42"},
                                 reset_calls(42),
                                 {"cont_rumble_reset_all", "cont_set_rumble_all on=1"}}));
        EXPECT_EQ(word(exit_reason), 0u);
        // The restart row sets the word to 1 and expects to find it unchanged, with no
        // save_restore call. The fresh start that restores uses it up and leaves 0.
        EXPECT_EQ(word(0x800AB6C4), r.reason == 0 ? 1u : 0u) << "the restore word is used by a fresh start only";
        EXPECT_EQ(word(pending), 42u);
        expect_reset_words(0.5f);
        // The play handler also copies its view constant to a further word outside the three that
        // the reset fills.
        EXPECT_EQ(f32(0x800E6F04), 0.5f);
        EXPECT_EQ(word(0x800E6F00), 3u);
    }
}

TEST_F(PlayEnterTest, LevelOfTheStayWordTheVariantOrTheSelection) {
    const std::string post = "hud_msg_post_timed manager=0x800CBF48 view=";
    struct Row {
        const char* what;
        uint32_t stay;
        // The stay word takes precedence and gives level 500. Without it, a set multiplayer byte
        // leads to the variant's level, 777, and a clear one to the selection's, 42.
        uint8_t multiplayer;
        // Signed, because -1 asks for a random variant. It is stored as the byte 0xFF and must be
        // passed on as -1, not as 255.
        int8_t variant;
        uint32_t point;
        std::vector<std::string> choice;
        // The first number is the level whose point is looked up, the second the one left pending.
        // They differ only when no point is found, where 42 is asked for and 0 remains.
        uint32_t asked, level;
    } rows[] = {
        {"stay", 1, 1, 3, 1, {}, 500, 500},
        {"selection", 0, 0, -1, 1, {"level_id_of_selection world=0x800C2A80"}, 42, 42},
        {"variant", 0, 1, 3, 1, {"level_set_variant world=0x800C2A80 variant=3"}, 777, 777},
        {"random variant: every player hears its name",
         0,
         1,
         -1,
         1,
         {"level_set_variant world=0x800C2A80 variant=-1", post + "0x80540000 text=0x800BE500",
          post + "0x80541000 text=0x800BE500"},
         777,
         777},
        {"stay in multiplayer with the random variant",
         1,
         1,
         -1,
         1,
         {post + "0x80540000 text=0x800BE500", post + "0x80541000 text=0x800BE500"},
         500,
         500},
        {"no start point", 0, 0, 0, 0, {"level_id_of_selection world=0x800C2A80"}, 42, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        fakes.clear_calls();
        // Every row is a fresh start, so the record begins with the two pool calls and the level
        // load. The slice below relies on these three.
        set_word(exit_reason, 1);
        set_word(0x800AB534, r.stay);
        kalvo::write_u8(rdram, 0x800CD238, r.multiplayer);
        kalvo::write_u8(rdram, state + 0xAADD, static_cast<uint8_t>(r.variant));
        has_point = r.point;
        run(0x00208E94);
        // Between the level load (third call) and the reset with the rumble (the last eight).
        std::vector<std::string> got = calls();
        // The reset makes six calls and the rumble two, so 3 + 8 = 11 is the least that the slice
        // needs. With fewer calls its start would lie beyond its end.
        ASSERT_GE(got.size(), 11u);
        std::vector<std::string> want = r.choice;
        want.push_back("level_pick_point world=0x800C2A80 id=" + std::to_string(r.asked));
        EXPECT_EQ((std::vector<std::string>(got.begin() + 3, got.end() - 8)), want);
        EXPECT_EQ(word(pending), r.level);
        // The stay word serves a single start. If it were kept, the next start would remain on
        // level 500 too.
        EXPECT_EQ(word(0x800AB534), 0u);
        // The message's duration is the fourth argument. The fake names only three, so the
        // duration is missing from the recorded text and is checked here, as the bits of 3.0.
        for (const fh_test::FakeCall& c : fakes.calls_of("hud_msg_post_timed")) EXPECT_EQ(c.a[3], fbits(3.0f));
    }
}

TEST_F(EnterTest, MatchKeepsTheLastCharacterOnly) {
    constexpr uint32_t chars[3] = {0x80550000, 0x80552000, 0x80554000};
    constexpr uint32_t views[2] = {0x80540000, 0x80541000};
    set_f32(0x800A76B8, 0.125f);
    // The pool's free (+0xC) and used (+0x20) lists link characters through +0x159C (next) and +0x15A0 (prev).
    for (uint32_t list : {pool + 0xC, pool + 0x20}) {
        // Each list header holds the offsets of the links inside a character, so both lists have
        // to be given them before a character can be moved from one to the other.
        set_word(list + 8, 0x15A0);
        set_word(list + 12, 0x159C);
    }
    // The used list is described by its head, its tail at +0x24 and its count at +0x30. These have
    // to agree with the links written in the loop below, since the release walks and unlinks them.
    set_word(pool + 0x20, chars[0]);
    set_word(pool + 0x24, chars[2]);
    set_word(pool + 0x30, 3);
    for (uint32_t i = 0; i < 3; ++i) {
        set_word(chars[i] + 0x159C, i < 2 ? chars[i + 1] : 0);
        set_word(chars[i] + 0x15A0, i > 0 ? chars[i - 1] : 0);
    }
    set_word(chars[0] + 0xA54, views[0]);
    // A character without a view is released too, but must not cause a cam_pool_release call. Only
    // the first character's view appears in the expected calls.
    set_word(chars[1] + 0xA54, 0);
    set_word(chars[2] + 0xA54, views[1]);
    // The view list holds just the last character's view, so one fade is expected. Its speed,
    // 0x3E000000, is 0.125.
    set_word(state + 0x9808, views[1]);
    // The old pending level must be replaced by 650 before the reset runs, or the transition would
    // be requested for level 7.
    set_word(pending, 7);
    run(0x00209270);
    EXPECT_EQ(calls(), join({{"player_rank_sort", "cam_pool_release manager=0x800CBF48 view=0x80540000",
                              "cam_layout_viewports manager=0x800CBF48",
                              "cam_fade_from_black view=0x80541000 speed=0x3E000000"},
                             reset_calls(650),
                             {"levelflow_queue_intro"}}));
    EXPECT_EQ(word(pool + 0x20), chars[2]) << "the last character stays in use";
    EXPECT_EQ(word(pool + 0x30), 1u);
    // Each released character goes to the front of the free list. The first is released, then the
    // second, so the second is the head and points to the first.
    EXPECT_EQ(word(pool + 0xC), chars[1]) << "the released ones head the free list, last released first";
    EXPECT_EQ(word(chars[1] + 0x159C), chars[0]);
    EXPECT_EQ(word(chars[0] + 0xA54), 0u);
    EXPECT_EQ(word(chars[2] + 0xA54), views[1]);
    EXPECT_EQ(word(pending), 650u);
    // This is the countdown that the match's draw handler lowers, as FrontEndScreenMatchAndScene
    // shows: with 2, the podium is set up on the second drawn frame.
    EXPECT_EQ(word(0x800AB7B8), 2u);
    EXPECT_EQ(kalvo::read_u8(rdram, state + 0xAAD8), 0u);
    EXPECT_EQ(kalvo::read_u8(rdram, state + 0xAAD9), 1u);
    expect_reset_words(0.125f);
}

TEST_F(EnterTest, MenusOpenTheirPages) {
    struct Row {
        const char* what;
        // The view field is the address of the handler's own constant, not its value. The two
        // pending fields show whether the handler replaces the level before the reset; the handler
        // after play always leaves 100 here, and 500 beforehand only changes the page.
        uint32_t address, view, pending_before, pending_after;
        std::vector<std::string> before;
        const char* page;
    } rows[] = {
        {"menu", 0x0020ADB8, 0x800A76FC, 9, 9, {}, "0x00416D50"},
        {"menu over fading views", 0x0020AEA4, 0x800A7700, 9, 9, {"cam_fade_from_black view=0x80540000 speed=0x3F000000"},
         "0x00415CA8"},
        {"menu after play", 0x0020AFF4, 0x800A7704, 9, 100, {}, "0x00415DD0"},
        {"menu after play, staying", 0x0020AFF4, 0x800A7704, 500, 100, {}, "0x00415E58"},
    };
    // One view is placed in the list for the handler that fades the views. The other rows expect
    // no fade although the view is there. The speed 0x3F000000 is 0.5.
    set_word(state + 0x9808, 0x80540000);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        fakes.clear_calls();
        set_f32(r.view, 1.5f);
        set_word(pending, r.pending_before);
        run(r.address);
        EXPECT_EQ(calls(), join({r.before, reset_calls(r.pending_after),
                                 {std::string("menu_page_open stack=0x800CC4B0 template=") + r.page + " pad=0x800E3C60"}}));
        expect_reset_words(1.5f);
        // The constant is cleared after its row, so a later handler that read the wrong address
        // would get 0 and not 1.5.
        set_f32(r.view, 0.0f);
    }
}

TEST_F(EnterTest, MenuWithoutTheReset) {
    run(0x0020A154);
    // The list holds none of the reset's calls, so the pending level is not requested again and
    // the menu opens directly after the two pools are set up.
    EXPECT_EQ(calls(), (std::vector<std::string>{"cam_manager_init manager=0x800CBF48 views=1",
                                                 "char_pool_init pool=0x800CBE48 characters=1",
                                                 "menu_page_open stack=0x800CC4B0 template=0x00415EA0 pad=0x800E3C60"}));
    EXPECT_EQ(word(0x80103DC8), 0u);
    EXPECT_EQ(word(0x80103BCC), 2u);
    EXPECT_EQ(word(0x80103DBC), 1u);
    EXPECT_EQ(word(0x80103DD8), 1u);
    EXPECT_EQ(kalvo::read_u16(rdram, 0x80103BD0), 1u);
    // The address that the faked menu_page_open returned, which shows that the handler keeps the
    // opened page.
    EXPECT_EQ(word(0x80103DB8), 0x80530000u);
    EXPECT_EQ(word(0x800AB690), 55u) << "the mode's state is kept";
}

TEST_F(EnterTest, AttractSequencesQueueTheirKindAndLoadItsLevel) {
    struct Row {
        uint32_t address, kind;
    } rows[] = {{0x0020A4E4, 85}, {0x0020A714, 100}, {0x0020A924, 90}, {0x0020AA98, 110},
                {0x0020AC0C, 111}, {0x0020B388, 321}, {0x0020B540, 77}};
    // The handler at 0x0020B388 takes its kind from this word, so 321 is stored here. The one at
    // 0x0020B540 takes it from its second argument, the 77 passed below, and the others ignore
    // both.
    set_word(0x80103554, 321);
    for (const Row& r : rows) {
        // A negative answer means that no level was queued for the kind. The handler then requests
        // level 0, so -3 must not reach level_request_level.
        for (int32_t level : {12, -3}) {
            SCOPED_TRACE(std::to_string(r.address) + " level " + std::to_string(level));
            fakes.clear_calls();
            queued_level = static_cast<uint32_t>(level);
            // Set again for each run, because every one of these handlers clears the frame counter
            // itself, without the reset's calls.
            set_word(0x800AB690, 9);
            run(r.address, {state, 77});
            EXPECT_EQ(calls(), (std::vector<std::string>{
                                   "cam_manager_init manager=0x800CBF48 views=1",
                                   "char_pool_init pool=0x800CBE48 characters=1",
                                   "levelflow_queue_by_kind kind=" + std::to_string(r.kind),
                                   "level_request_level world=0x800C2A80 id=" + std::to_string(level < 0 ? 0 : level),
                                   "level_load_blob world=0x800C2A80"}));
            EXPECT_EQ(word(0x800AB690), 0u);
        }
    }
}

TEST_F(EnterTest, FrontEndScreenSet) {
    set_word(pending, 4);
    run(0x0020B110);
    // The record is not emptied between the two handlers, so the expected list covers both in
    // turn. The pending level 4 passes through the reset unchanged.
    run(0x0020B1C8);
    EXPECT_EQ(calls(), join({reset_calls(4), {"story_init", "snd_music_play track=20 flag=0", "story_step"}}));
}

}  // namespace
}  // namespace modes_test

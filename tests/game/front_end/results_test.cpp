// The end of a level: the results counting up one value per tick, the music
// after its delay, the action that replays the level or moves on to the prompt,
// the slot hand-over of episode 1's stage kind 3, the briefing's texts, and the
// pages of a player who is out.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "front_end/front_end.h"
#include "support/console_memory.h"
#include "support/front_end_kit.h"
#include "support/neighbour_fakes.h"

namespace results_test {

constexpr uint32_t world = 0x800C2A80, level_to_load = world + 0x187C, episode = world + 0x1780,
                   previous_episode = world + 0x177C, stage_kind = world + 0x1784;
constexpr uint32_t character = 0x80548000, page = 0x80540000, list = 0x80541000, view = 0x80550000;
constexpr uint32_t controllers = 0x800E3EB0;
constexpr uint32_t finished = 0x800BDB04, moved_on = 0x8010371C, last_level = 0x80103720, replay = 0x800AB534;
constexpr uint32_t labels[4] = {0x800BEC98, 0x800BECAC, 0x800BECBC, 0x800BECE4};
constexpr uint32_t value_format = 0x800BC030;

// Address of record i; the records are 560 bytes apart.
uint32_t controller(uint32_t i) { return controllers + 560 * i; }

// Drives the results routines by hand, one call per tick, with the level, slot, sound and mode
// routines as fakes. The time values are whole numbers, so delays can be counted in steps.
class ResultsTest : public fh_test::ConsoleMemoryTest {
protected:
    void SetUp() override {
        ConsoleMemoryTest::SetUp();
        caller = std::make_unique<fh_test::GameCaller>(rdram);
        at(0x800AB698).f32(1.0f);
        at(0x800BC038).f32(3.0f).f32(1.0f);
        at(0x800BDB10).f32(1.0f);
        kalvo::write_u32(rdram, page + 0x20, character);
        // Controller 2 rather than 0, so code that simply takes the first controller would be
        // noticed.
        kalvo::write_u32(rdram, page + 0x24, controller(2));
        kalvo::write_u32(rdram, page + 0x3C, view);
        kalvo::write_u32(rdram, level_to_load, 7);
        kalvo::write_u32(rdram, episode, 2);
        fakes.fake("sprintf").args({"buffer", "format", "a2", "a3"}).stack(0x10, "s0").stack(0x14, "s1");
        fakes.fake("snd_music_play").args({"id", "speaker"});
        fakes.fake("game_request_mode").args({"state", "mode"});
        fakes.fake("level_select_next").args({"world"});
        fakes.fake("level_id_of_selection").args({"world"}).returns(33);
        fakes.fake("level_set_stage_from_id").args({"world", "id"}).then([this](uint8_t* r, kalvo_context*) {
            // The old episode must be copied before it is overwritten; the game code compares the
            // two to see whether the episode changed.
            kalvo::write_u32(r, previous_episode, kalvo::read_u32(r, episode));
            kalvo::write_u32(r, episode, next_episode);
            kalvo::write_u32(r, stage_kind, next_kind);
        });
        fakes.fake("slot_reset_all");
        fakes.fake("slot_reset_and_assign").args({"slot", "", "value"});
        fakes.fake("player_reset_inventory").args({"character"});
        fakes.fake("level_end_prompt").args({"page", "list", "index", "controller"});
    }
    // Puts the four statistics into the character as bytes and then opens the results, which take
    // them from there.
    void show(std::vector<uint8_t> stats) {
        for (uint32_t i = 0; i < 4; ++i) kalvo::write_u8(rdram, character + 0x1584 + i, stats[i]);
        caller->call(game::level_show_results, {character});
    }
    uint32_t step() { return caller->call(game::results_count_step, {page, list}).v0; }
    // The action takes the page and list as its second and third arguments, unlike the step.
    uint32_t act() { return caller->call(game::results_level_next, {0, page, list}).v0; }
    // The values counted so far: {statistic, value} from each reformatted text.
    std::vector<std::pair<int, uint32_t>> counted() const {
        // Keeps the texts made with the value format and turns the label address into a number
        // from 1 to 4. The label-only texts from the opening are left out, so the list begins with
        // the first counted value.
        std::vector<std::pair<int, uint32_t>> v;
        for (const auto& c : fakes.calls_of("sprintf"))
            if (c.a[1] == value_format)
                for (int n = 0; n < 4; ++n)
                    if (c.a[2] == labels[n]) v.push_back({n + 1, c.a[3]});
        return v;
    }
    uint32_t word(uint32_t a) const { return kalvo::read_u32(rdram, a); }

    fh_test::Fakes fakes;
    std::unique_ptr<fh_test::GameCaller> caller;
    // The same episode as in SetUp, so moving on does not count as a change of episode unless a
    // test sets another.
    uint32_t next_episode = 2, next_kind = 1;
};

TEST_F(ResultsTest, StatisticsCountOneValuePerTickAndMusicFollowsTheDelay) {
    // 5 + 0 + 3 + 2 gives ten values and so ten steps. The zero statistic takes no step of its
    // own, and the end is reported one step after the last value.
    show({5, 0, 3, 2});
    EXPECT_EQ(fakes.calls_of("game_request_mode")[0].a[1], 14u);
    // Each text starts as its label alone.
    EXPECT_EQ(fakes.calls_of("sprintf").size(), 4u);
    std::vector<size_t> music_at;
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(step(), 0u);
        // Notes the step in which a new music call first appears. The expected index 2 is the
        // third step: a delay of 3.0 at 1.0 per step.
        if (fakes.calls_of("snd_music_play").size() > music_at.size()) music_at.push_back(i);
        EXPECT_EQ(word(finished), 0u) << i;
    }
    EXPECT_EQ(counted(), (std::vector<std::pair<int, uint32_t>>{{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {3, 1}, {3, 2},
                                                                {3, 3}, {4, 1}, {4, 2}}));
    step();
    EXPECT_EQ(word(finished), 1u);
    EXPECT_EQ(music_at, (std::vector<size_t>{2}));
    EXPECT_EQ(fakes.calls_of("snd_music_play")[0].a[0], 13u);
    EXPECT_EQ(word(0x800BDB0C), 1u);
}

TEST_F(ResultsTest, HoldingAHurriesTheCountAndZeroStatisticsFinishAtOnce) {
    show({5, 0, 0, 0});
    // The button is held on the page's own controller, record 2.
    fh_test::write_pad_frame(rdram, controller(2), {.held = 0x8000});
    for (int i = 0; i < 3; ++i) step();
    // A held A moves the count on by 4 in a step and stops at the target: 4, then 5 rather than 8.
    // The third step finds nothing left and sets finished.
    EXPECT_EQ(counted(), (std::vector<std::pair<int, uint32_t>>{{1, 4}, {1, 5}}));
    EXPECT_EQ(word(finished), 1u);

    fakes.clear_calls();
    show({0, 0, 0, 0});
    // With four zeros a single step reaches the end without writing a value.
    step();
    EXPECT_EQ(word(finished), 1u);
    EXPECT_TRUE(counted().empty());
}

TEST_F(ResultsTest, ActionBeforeTheEndOnlyRestoresAndAReplayRepeats) {
    show({1, 2, 0, 0});
    // Level and episode are changed after the results opened, so the values 7 and 2 below can only
    // come from the copies made at the opening.
    kalvo::write_u32(rdram, level_to_load, 99);
    kalvo::write_u32(rdram, episode, 9);
    fakes.clear_calls();
    EXPECT_EQ(act(), 0u);
    EXPECT_TRUE(fakes.calls().empty());
    EXPECT_EQ(word(level_to_load), 7u);
    EXPECT_EQ(word(episode), 2u);
    // An early press also clears the statistics in the character. The results keep their own copy,
    // so the count can go on to its end afterwards.
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(kalvo::read_u8(rdram, character + 0x1584 + i), 0);
    EXPECT_EQ(word(0x801036F0), 2u);

    while (word(finished) == 0) step();
    // Pressing twice gives the same outcome twice, since the replay branch does not set moved_on.
    for (int press = 0; press < 2; ++press) {
        SCOPED_TRACE(press);
        fakes.clear_calls();
        act();
        // The second statistic is put back into the character from the saved copy, after the early
        // press had cleared it.
        EXPECT_EQ(kalvo::read_u8(rdram, character + 0x1585), 2);
        // 500 is the level to load that marks a replay; the level the player came from is no
        // longer in this word.
        EXPECT_EQ(word(level_to_load), 500u);
        ASSERT_EQ(fakes.calls_of("game_request_mode").size(), 1u);
        EXPECT_EQ(fakes.calls_of("game_request_mode")[0].a[1], 13u);
        EXPECT_EQ(word(replay), 1u);
        EXPECT_EQ(word(moved_on), 0u);
        EXPECT_TRUE(fakes.calls_of("level_end_prompt").empty());
    }
}

TEST_F(ResultsTest, NextLevelLooksUpTheLevelAndPromptsOnce) {
    // Distinct values make the index found by the search unambiguous. Entries 3 and 17 are
    // replaced, so the rows cover a hit near the start, the last entry and, with 116 = 100 + 16,
    // the one before it.
    for (uint32_t i = 0; i < 18; ++i) kalvo::write_u16(rdram, 0x800BDB14 + 2 * i, static_cast<uint16_t>(100 + i));
    kalvo::write_u16(rdram, 0x800BDB14 + 2 * 3, 7);
    kalvo::write_u16(rdram, 0x800BDB14 + 2 * 17, 1234);
    kalvo::write_u8(rdram, 0x800CD242, 2);
    kalvo::write_u32(rdram, 0x800CBE68, 0x80549000);
    const struct Row {
        uint32_t level, index, next_episode;
    } rows[] = {{7, 3, 2}, {1234, 17, 3}, {116, 16, 2}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.level);
        kalvo::write_u32(rdram, level_to_load, r.level);
        kalvo::write_u32(rdram, episode, 2);
        // Starts at 1 so that the change to 0 on moving on can be seen.
        kalvo::write_u32(rdram, replay, 1);
        show({0, 0, 0, 0});
        // With all statistics zero one step is enough to set finished, which the action requires.
        step();
        next_episode = r.next_episode;
        fakes.clear_calls();
        // The second press must do nothing: once moved_on is set, neither the next level nor the
        // prompt is asked for again.
        for (int press = 0; press < 2; ++press) act();
        const auto prompt = fakes.calls_of("level_end_prompt");
        ASSERT_EQ(prompt.size(), 1u);
        EXPECT_EQ(prompt[0].a[0], page);
        EXPECT_EQ(prompt[0].a[1], list);
        EXPECT_EQ(prompt[0].a[2], r.index);
        // The same number as the page's controller record, controller(2).
        EXPECT_EQ(prompt[0].a[3], 2u);
        EXPECT_EQ(word(replay), 0u);
        EXPECT_EQ(word(moved_on), 1u);
        EXPECT_EQ(fakes.calls_of("level_select_next").size(), 1u);
        // Slots and inventory are reset only when the new level belongs to another episode; of the
        // three rows that is the one going from 2 to 3.
        const bool changed = r.next_episode != 2;
        EXPECT_EQ(fakes.calls_of("slot_reset_all").size(), changed ? 1u : 0u);
        if (changed) {
            EXPECT_EQ(fakes.calls_of("slot_reset_and_assign")[0].a[0], 2u);
            // This is the character stored at 0x800CBE68, not the one on the results page.
            EXPECT_EQ(fakes.calls_of("player_reset_inventory")[0].a[0], 0x80549000u);
        }
    }
    // A replay's level-to-load of 500 leaves the last level as it was.
    kalvo::write_u32(rdram, last_level, 42);
    kalvo::write_u32(rdram, level_to_load, 500);
    show({0, 0, 0, 0});
    EXPECT_EQ(word(last_level), 42u);
}

TEST_F(ResultsTest, SlotThreeHandsItsIdsToTheFirstFreeFields) {
    kalvo::write_u32(rdram, episode, 1);
    kalvo::write_u32(rdram, stage_kind, 3);
    const uint32_t slots = 0x800EAC98;
    // Writes eight ids as four slots of two. A slot is 12 bytes, with its ids at offsets 4 and 8.
    auto fields = [&](std::vector<int32_t> v) {
        for (uint32_t s = 0; s < 4; ++s)
            for (uint32_t k = 0; k < 2; ++k) kalvo::write_u32(rdram, slots + 12 * s + 4 + 4 * k, U32(v[2 * s + k]));
    };
    auto read = [&] {
        std::vector<int32_t> v;
        for (uint32_t s = 0; s < 4; ++s)
            for (uint32_t k = 0; k < 2; ++k) v.push_back(kalvo::read_s32(rdram, slots + 12 * s + 4 + 4 * k));
        return v;
    };
    // -1 marks a free field, searched from slot 0 on. In the first row 5 goes to the second field
    // of slot 0 and 6 to the first of slot 1, and both fields of slot 3 become free.
    const struct Row {
        std::vector<int32_t> before, after;
    } rows[] = {
        {{7, -1, -1, 8, 9, 9, 5, 6}, {7, 5, 6, 8, 9, 9, -1, -1}},
        // No free field: slot 3 keeps its ids.
        {{1, 2, 3, 4, 7, 8, 5, 6}, {1, 2, 3, 4, 7, 8, 5, 6}},
        // Negative ids stay; only one field is free.
        {{1, 2, 3, -1, 7, 8, -2, 6}, {1, 2, 3, 6, 7, 8, -2, -1}},
    };
    for (const Row& r : rows) {
        fields(r.before);
        // Set before the results open, because the hand-over happens in that call and clears this
        // word. It is cleared even when no id could move.
        kalvo::write_u32(rdram, 0x800B2FB4, 1);
        show({0, 0, 0, 0});
        EXPECT_EQ(read(), r.after);
        EXPECT_EQ(word(0x800B2FB4), 0u);
    }
    // Elsewhere the slots stay as they are.
    kalvo::write_u32(rdram, stage_kind, 2);
    // There are free fields and ids to move, so the stage kind alone decides that nothing happens,
    // and the word at 0x800B2FB4 stays 1.
    fields({1, -1, -1, -1, -1, -1, 5, 6});
    kalvo::write_u32(rdram, 0x800B2FB4, 1);
    show({0, 0, 0, 0});
    EXPECT_EQ(read(), (std::vector<int32_t>{1, -1, -1, -1, -1, -1, 5, 6}));
    EXPECT_EQ(word(0x800B2FB4), 1u);
}

TEST_F(ResultsTest, BriefingTextsByEpisodeAndStage) {
    fakes.fake("gfx2d_quads_alloc").args({"record"});
    // A table word encodes its own index, so an argument of 0x1000 + n proves that line n was
    // chosen.
    for (uint32_t i = 0; i < 200; ++i) kalvo::write_u32(rdram, 0x800BEDF0 + 4 * i, 0x1000 + i);
    for (uint32_t i = 0; i < 16; ++i) kalvo::write_u32(rdram, 0x800BEDC0 + 4 * i, 0x2000 + i);
    // A stage has 7 lines, so the first is the episode's start plus 7 x (kind - 1): for episode 5
    // and kind 3 that is 98 + 14 = 112. Episode 0 shares the start of episode 6.
    const struct Row {
        uint32_t episode, kind, first_line;
    } rows[] = {{6, 2, 119 + 7}, {0, 1, 119}, {2, 1, 28}, {5, 3, 98 + 14}, {1, 2, 7}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.episode);
        fakes.clear_calls();
        next_episode = r.episode;
        next_kind = r.kind;
        caller->call(game::brief_page_init, {page, list});
        // The id is the 33 returned by level_id_of_selection. The fake then stores the episode and
        // kind that the texts below must use, so the stage has to be set before the texts are
        // made.
        EXPECT_EQ(fakes.calls_of("level_set_stage_from_id")[0].a[1], 33u);
        const auto f = fakes.calls_of("sprintf");
        // One heading, two titles and seven lines.
        ASSERT_EQ(f.size(), 10u);
        EXPECT_EQ(f[0].a[0], 0x80103678u);
        EXPECT_EQ(f[0].a[1], 0x800BBFE8u);
        EXPECT_EQ(f[0].a[2], 0x800BEDB0u);
        EXPECT_EQ(f[0].a[3], r.episode);
        // The fifth and sixth arguments are passed on the stack, at 0x10 and 0x14 from the
        // caller's stack pointer.
        EXPECT_EQ(kalvo::read_u32(rdram, f[0].sp + 0x10), 0x800BEDB8u);
        EXPECT_EQ(kalvo::read_u32(rdram, f[0].sp + 0x14), r.kind);
        for (uint32_t t = 0; t < 2; ++t) {
            EXPECT_EQ(f[1 + t].a[0], 0x80103558u + 32 * t);
            // The table has two titles for an episode, side by side: episode 5 uses words 10 and
            // 11.
            EXPECT_EQ(f[1 + t].a[2], 0x2000 + 2 * r.episode + t);
        }
        for (uint32_t k = 0; k < 7; ++k) {
            EXPECT_EQ(f[3 + k].a[0], 0x80103598 + 32 * k);
            EXPECT_EQ(f[3 + k].a[1], 0x800BBFF8u);
            EXPECT_EQ(f[3 + k].a[2], 0x1000 + r.first_line + k);
        }
        EXPECT_EQ(fakes.calls_of("gfx2d_quads_alloc")[0].a[0], 0x800C4370u);
    }
}

TEST_F(ResultsTest, BriefingDrawsTitlesThenLinesAdvancingByEmptiness) {
    for (const char* f : {"menu_page_draw", "text_begin_perspective", "text_set_color", "text_set_scale"}) fakes.fake(f);
    fakes.fake("text_draw_string_quads").args({"text", "x", "y", "alpha"});
    // From this data the drawing takes the full alpha of 255, the first line's y of 100, and the
    // advances of 10 and 4.
    at(0x800BC014).f32(1.0f).f32(255.0f).f32(100.0f).f32(10.0f).f32(4.0f).f32(1.0f);
    // The page's 0.5 scales the alpha to 127.5, which is cut to the 127 checked below.
    at(page + 0x34).f32(1.0f).f32(0.5f);
    for (uint32_t k : {0u, 2u}) kalvo::write_u8(rdram, 0x80103598 + 32 * k, 'A');
    caller->call(game::brief_page_draw, {page, list});
    std::vector<uint32_t> texts, ys;
    for (const auto& c : fakes.calls_of("text_draw_string_quads")) {
        texts.push_back(c.a[0]);
        ys.push_back(c.a[2]);
        EXPECT_EQ(c.a[3], 127u);
    }
    EXPECT_EQ(texts, (std::vector<uint32_t>{0x80103558, 0x80103578, 0x80103598, 0x801035B8, 0x801035D8, 0x801035F8,
                                            0x80103618, 0x80103638, 0x80103658}));
    // The titles are at 66 and 86. A line with text moves the next one down by 10, an empty one by
    // 4: 100, 110, 114, 124, and then steps of 4. Empty lines are still passed to the drawing
    // routine.
    EXPECT_EQ(ys, (std::vector<uint32_t>{66, 86, 100, 110, 114, 124, 128, 132, 136}));
    EXPECT_EQ(kalvo::read_u32(rdram, 0x800E6F08), 1u);
    EXPECT_EQ(kalvo::read_u32(rdram, 0x800E6F0C), 3u);
}

// Adds a score table, a character with its own view and controller, and fakes for the pages, fades
// and rumble, to follow a player from the out page to the high score, the continue or the exit.
class PlayerOutTest : public ResultsTest {
protected:
    void SetUp() override {
        ResultsTest::SetUp();
        // Ten entries of 16 bytes with the score in the last word, falling from 1000 to 100.
        for (uint32_t i = 0; i < 10; ++i) kalvo::write_u32(rdram, 0x800CD29C + 16 * i + 12, 1000 - 100 * i);
        kalvo::write_u32(rdram, character + 0xA54, view);
        // A different controller from the page's record 2, so the check on the opened page shows
        // that the character's own is passed on.
        kalvo::write_u32(rdram, character + 0xAF4, controller(1));
        at(0x800BBE08).f32(2.5f).f32(1.5f);
        fakes.fake("menu_page_open").args({"list", "template", "a", "controller"}).stack(0x10, "b");
        fakes.fake("game_exit_mode10_reason1").args({"state"});
        fakes.fake("cam_fade_from_black").args({"view", "speed"});
        fakes.fake("cam_fade_to_black").args({"view", "speed"});
        fakes.fake("cont_rumble_reset_all");
        fakes.fake("cont_set_rumble_all").args({"setting"});
        fakes.fake("game_reload_level_players").args({"state"});
    }
    // The names in call order, without the text formatting, for tests that care about the
    // sequence.
    std::vector<std::string> names() const {
        std::vector<std::string> v;
        for (const auto& c : fakes.calls())
            if (c.name != "sprintf") v.push_back(c.name);
        return v;
    }
};

TEST_F(PlayerOutTest, OutPageLeadsToHighScoreContinueOrExit) {
    const struct Row {
        uint32_t score;
        int16_t continues;
        uint32_t opened;
    } rows[] = {{950, 0, 0x00416C88}, {100, 2, 0x00415538}, {100, 0, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.opened);
        kalvo::write_u32(rdram, character + 0xA7C, r.score);
        kalvo::write_u16(rdram, character + 0xA80, static_cast<uint16_t>(r.continues));
        // Cleared for each row, because the step sets it to 1 and it would otherwise carry over.
        kalvo::write_u32(rdram, 0x800CD360, 0);
        caller->call(game::out_page_init, {page, list});
        fakes.clear_calls();
        // The timer (1.5 here) runs out on the second frame without a button.
        EXPECT_EQ(caller->call(game::out_page_step, {page, list}).v0, 0u);
        EXPECT_TRUE(fakes.calls().empty());
        EXPECT_EQ(caller->call(game::out_page_step, {page, list}).v0, 1u);
        // After the step has acted once, further calls return 0 and open nothing more; the single
        // opened page below confirms it.
        EXPECT_EQ(caller->call(game::out_page_step, {page, list}).v0, 0u);
        EXPECT_EQ(word(0x800CD360), 1u);
        const auto opened = fakes.calls_of("menu_page_open");
        if (r.opened == 0) {
            EXPECT_TRUE(opened.empty());
            EXPECT_EQ(fakes.calls_of("game_exit_mode10_reason1").size(), 1u);
            continue;
        }
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].a[0], view + 0x528);
        EXPECT_EQ(opened[0].a[1], r.opened);
        EXPECT_EQ(opened[0].a[2], character);
        EXPECT_EQ(opened[0].a[3], controller(1));
        EXPECT_EQ(kalvo::read_u32(rdram, opened[0].sp + 0x10), 0u);
        if (r.opened == 0x00416C88) {
            EXPECT_EQ(word(0x80104094), 950u);
            // The rank counts from 0: behind 1000 and ahead of 900 is place 1.
            EXPECT_EQ(kalvo::read_s32(rdram, 0x801040A0), 1);
        }
    }
}

TEST_F(PlayerOutTest, ReplayOffersTheExtraItemAndAButtonActsAtOnce) {
    kalvo::write_u32(rdram, page + 0x10, 0x80544000);
    kalvo::write_u32(rdram, page + 0x14, 2);
    // The flag word checked lies 48 bytes into the block that page + 0x10 points to.
    const uint32_t flags = 0x80544000 + 40 + 8;
    kalvo::write_u32(rdram, level_to_load, 500);
    kalvo::write_u32(rdram, flags, 0x3);
    caller->call(game::out_page_init, {page, list});
    // The replay level 500 adds the bits 0xC0000 and keeps the two that were there. Opening the
    // page again for another level takes them away, so the page's data can be used again.
    EXPECT_EQ(word(flags), 0xC0003u);
    // A replay gets the longer time of 2.5 instead of 1.5.
    EXPECT_EQ(kalvo::read_f32(rdram, 0x801034FC), 2.5f);
    EXPECT_EQ(names(), (std::vector<std::string>{"cam_fade_from_black", "cont_rumble_reset_all", "cont_set_rumble_all"}));
    EXPECT_EQ(word(0x800E6F00), 2u);
    kalvo::write_u32(rdram, level_to_load, 7);
    caller->call(game::out_page_init, {page, list});
    EXPECT_EQ(word(flags), 0x3u);

    fh_test::write_pad_frame(rdram, controller(2), {.held = 0x4000});
    kalvo::write_u32(rdram, character + 0xA7C, 10);
    fakes.clear_calls();
    // The first step already returns 1, without waiting for the timer. The score of 10 is below
    // the table and no continue is left, so the result is the exit.
    EXPECT_EQ(caller->call(game::out_page_step, {page, list}).v0, 1u);
    EXPECT_EQ(fakes.calls_of("game_exit_mode10_reason1").size(), 1u);
}

TEST_F(PlayerOutTest, ContinueIsTakenOnceAndQuitDependsOnThePlayers) {
    kalvo::write_u16(rdram, character + 0xA80, 3);
    kalvo::write_u32(rdram, character + 0xA7C, 77);
    kalvo::write_u32(rdram, character + 0x1588, 77);
    caller->call(game::continue_page_init, {page, list});
    // Without an accepted continue the step has nothing to do and returns 0.
    EXPECT_EQ(caller->call(game::continue_page_step, {page, list}).v0, 0u);
    // Accepting twice takes one continue, from 3 to 2, and clears both score words. The action
    // itself returns 0; the reload is left to the next step.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(caller->call(game::continue_accept, {0, page, list}).v0, 0u);
    EXPECT_EQ(kalvo::read_s16(rdram, character + 0xA80), 2);
    EXPECT_EQ(word(character + 0xA7C), 0u);
    EXPECT_EQ(word(character + 0x1588), 0u);
    // The step after the accept reloads the level and returns 1. The step after that returns 0, so
    // a second reload cannot follow.
    EXPECT_EQ(caller->call(game::continue_page_step, {page, list}).v0, 1u);
    EXPECT_EQ(caller->call(game::continue_page_step, {page, list}).v0, 0u);
    EXPECT_EQ(fakes.calls_of("game_reload_level_players").size(), 1u);
    // The continues text shows the count.
    EXPECT_EQ(fakes.calls_of("sprintf").back().a[0], 0x80103490u);
    EXPECT_EQ(fakes.calls_of("sprintf").back().a[3], 2u);

    for (uint32_t in_play : {1u, 2u}) {
        SCOPED_TRACE(in_play);
        fakes.clear_calls();
        kalvo::write_u32(rdram, 0x800CBE78, in_play);
        // Set again for both rounds, since the round with two players clears it.
        kalvo::write_u16(rdram, character + 0xA48, 1);
        EXPECT_EQ(caller->call(game::continue_quit, {0, page, list}).v0, 1u);
        // With one player in play quitting ends the game. With two, the character's word at 0xA48
        // is cleared instead and the game goes on for the other player.
        EXPECT_EQ(fakes.calls_of("game_exit_mode10_reason1").size(), in_play == 1 ? 1u : 0u);
        EXPECT_EQ(kalvo::read_s16(rdram, character + 0xA48), in_play == 1 ? 1 : 0);
        ASSERT_EQ(fakes.calls_of("cam_fade_to_black").size(), 1u);
        EXPECT_EQ(fakes.calls_of("cam_fade_to_black")[0].a[0], view);
        // The speed is recorded as the raw bits of the float 0.2.
        EXPECT_EQ(fakes.calls_of("cam_fade_to_black")[0].a[1], 0x3E4CCCCDu);
    }
}

}  // namespace

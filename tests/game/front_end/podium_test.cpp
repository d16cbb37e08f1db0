// The end of a match: the players' ranking, the podium's stands placed at the
// level's points and drawn by shared rank, the podium sequence and voice timer,
// the results page's title and quit action, and the ranking list's formats.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "front_end/front_end.h"
#include "support/console_memory.h"
#include "support/level_builder.h"
#include "support/neighbour_fakes.h"

namespace podium_test {

// The ranking is four pointers, 16 bytes, and the stands begin right behind it, so a fifth pointer
// would overwrite the first stand. A stand is 12 bytes: the shared rank, a height in whole units
// and the actor.
constexpr uint32_t player_count = 0x800CD23E, ranked = 0x80104040, ranking = 0x80104048, stands = 0x80104058;
constexpr uint32_t clear_winner = 0x800C0D58, clear_last = 0x800C0D5C;
constexpr uint32_t timer_on = 0x800C0D60, timer_left = 0x800C0D64, frame_time = 0x800AB698;
constexpr uint32_t match_result = 0x800CD374, end_reason = 0x800CD37C, game_kind = 0x800CBE78;
constexpr uint32_t world = 0x800C2A80, class_entry = 0x80580000, height_entry = 0x80580100;
constexpr uint32_t page = 0x80540000, character = 0x80548000, view = 0x80550000;

// A player's setup is 18 bytes long. The tests use byte +3, the character slot, and byte +6, the
// score; the ranking holds the addresses of these records.
uint32_t setup(uint32_t p) { return 0x800CD251 + 18 * p; }

// The ranking and podium code run for real, while the level lookups, spawning and drawing are
// faked with answers that show in their values which id or index was asked for.
class PodiumTest : public fh_test::ConsoleMemoryTest {
protected:
    void SetUp() override {
        ConsoleMemoryTest::SetUp();
        caller = std::make_unique<fh_test::GameCaller>(rdram);
        level = std::make_unique<fh_test::LevelBuilder>(rdram);
        first_actor = level->actors(4);
        // The slots' character keys, and the level's ids: the characters and the three stand models.
        for (uint32_t s = 0; s < 4; ++s) kalvo::write_u16(rdram, 0x800ADA64 + 12 * s, static_cast<uint16_t>(101 + s));
        // The position in this list is the model's index: 6004, 6005 and 6006 are entries 4, 5 and
        // 6.
        level->u16_ids(0x78, {101, 102, 103, 104, 6004, 6005, 6006});
        // Not a whole number on purpose: the stand must store 7, which shows that the height is
        // cut off and not rounded to 8.
        at(height_entry + 0x30).f32(7.9f);
        kalvo::write_u32(rdram, fh_test::gfx_dl_ptr, 0x80590000);
        // A found point has its own id as x and 0.5 as heading, so a mixed-up point would be
        // visible. For an id in missing the output is left unwritten and the answer is 0.
        fakes.fake("level_pick_point").args({"world", "id", "out"}).then([this](uint8_t* r, kalvo_context* ctx) {
            const uint32_t id = U32(ctx->r5);
            const bool found = missing.count(id) == 0;
            if (found) fh_test::BeWriter(r, U32(ctx->r6)).f32(float(id)).f32(2.0f).f32(3.0f).f32(0.5f);
            kalvo::set_result_u32(ctx, found ? 1 : 0);
        });
        // Class 620 of kind 1 and any id of kind 11 are found; other lookups give 0, so a wrong
        // kind or id shows up as a null entry.
        fakes.fake("world_find_block44_entry").args({"world", "kind", "id"}).then([](uint8_t*, kalvo_context* ctx) {
            kalvo::set_result_u32(ctx, U32(ctx->r5) == 1 && U32(ctx->r6) == 620 ? class_entry
                                       : U32(ctx->r5) == 11                      ? height_entry
                                                                                 : 0);
        });
        fakes.fake("world_find_floor_tri").returns(0x805A0000);
        // The first four arguments are in registers and the rest on the caller's stack, so floor,
        // x and yaw are recorded by their stack offsets.
        fakes.fake("actor_spawn_from_pool")
            .args({"pool", "index", "type", "class"})
            .stack(0x10, "floor")
            .stack(0x14, "x")
            .stack(0x20, "yaw")
            .then([this](uint8_t* r, kalvo_context* ctx) {
                // Hands out the prepared actors in order. Four were reserved, so a test that sets
                // up the podium again must put spawned back to 0. Each actor also gets its own
                // 0x40-byte block at +0x334.
                const uint32_t a = level->actor(spawned++);
                kalvo::write_u32(r, a + 0x334, 0x80560000 + 0x40 * spawned);
                kalvo::set_result_u32(ctx, a);
            });
        fakes.fake("cue_voice_slot_set").args({"slot", "mode", "value"});
        // The entry's address is the base plus the index, so 0x80570004 in a check means model
        // index 4.
        fakes.fake("world_block40_entry").args({"world", "index"}).then([](uint8_t*, kalvo_context* ctx) {
            kalvo::set_result_u32(ctx, 0x80570000 + U32(ctx->r5));
        });
        fakes.fake("guMtxF2L").args({"from", "to"});
        fakes.fake("model_draw_lit_mtx").args({"", "", "entry", "matrix"});
    }
    // Player p gets character slot p and score s[p], and the sort runs at once, so tests can go
    // straight to the podium or the table.
    void scores(std::vector<uint8_t> s) {
        kalvo::write_u8(rdram, player_count, static_cast<uint8_t>(s.size()));
        for (uint32_t p = 0; p < s.size(); ++p) {
            kalvo::write_u8(rdram, setup(p) + 3, static_cast<uint8_t>(p));
            kalvo::write_u8(rdram, setup(p) + 6, s[p]);
        }
        caller->call(game::player_rank_sort);
    }
    // Picks one named argument out of the recorded calls, in call order. Base 0 lets the recorded
    // text be decimal or hexadecimal, but it must be a number.
    std::vector<uint32_t> shown(const std::string& fake, const char* what) const {
        std::vector<uint32_t> v;
        for (const auto& c : fakes.calls_of(fake))
            for (const auto& [name, text] : c.shown)
                if (name == what) v.push_back(static_cast<uint32_t>(std::stoll(text, nullptr, 0)));
        return v;
    }
    uint32_t word(uint32_t a) const { return kalvo::read_u32(rdram, a); }
    std::vector<uint32_t> ranks() const {
        std::vector<uint32_t> v;
        for (uint32_t i = 0; i < 4; ++i) v.push_back(word(stands + 12 * i));
        return v;
    }

    fh_test::Fakes fakes;
    std::unique_ptr<fh_test::GameCaller> caller;
    std::unique_ptr<fh_test::LevelBuilder> level;
    // The key alone counts, not the stored value, because the fake asks whether the id is present.
    std::map<uint32_t, bool> missing;
    uint32_t first_actor = 0, spawned = 0;
};

TEST_F(PodiumTest, RankingSortsByScoreAndKeepsEqualScoresInOrder) {
    const struct Row {
        std::vector<uint8_t> scores;
        std::vector<uint32_t> order;
        uint32_t winner, last;
    } rows[] = {
        {{3, 5, 5, 1}, {1, 2, 0, 3}, 0, 1},
        {{4, 4, 4, 4}, {0, 1, 2, 3}, 0, 0},
        {{1, 9, 2}, {1, 2, 0}, 1, 1},
        // Scores are unsigned bytes: 200 ranks above 100.
        {{100, 200}, {1, 0}, 1, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.scores.size());
        scores(r.scores);
        EXPECT_EQ(word(ranked), r.scores.size());
        for (uint32_t i = 0; i < r.order.size(); ++i) EXPECT_EQ(word(ranking + 4 * i), setup(r.order[i])) << i;
        EXPECT_EQ(word(clear_winner), r.winner);
        EXPECT_EQ(word(clear_last), r.last);
    }
    // A stored count beyond four (a restored save) ranks four and writes nothing past them.
    kalvo::write_u32(rdram, stands, 0xA5A5A5A5);
    kalvo::write_u8(rdram, player_count, 7);
    caller->call(game::player_rank_sort);
    EXPECT_EQ(word(stands), 0xA5A5A5A5u);
}

TEST_F(PodiumTest, StandsStandAtTheirPointsAndShareRanks) {
    // The rows are already sorted by score, so stand i belongs to player i. Points and modes are
    // listed in stand order, and their number is the number of stands expected. A clear winner
    // doesn't by itself decide the points: 4, 3, 2, 1 starts at 653 but 5, 3, 1 at 651.
    const struct Row {
        std::vector<uint8_t> scores;
        std::vector<uint32_t> points, modes, ranks;
    } rows[] = {
        // Equal top scores share rank 0.
        {{4, 4}, {651, 652}, {2, 2}, {0, 0}},
        // A clear last place gets no stand; the last stand's character talks in mode 5.
        {{5, 3, 1}, {651, 652}, {2, 5}, {0, 1}},
        {{4, 3, 2, 2}, {651, 652, 654, 655}, {2, 2, 2, 2}, {0, 1, 2, 2}},
        {{4, 3, 2, 1}, {653, 651, 652}, {2, 2, 5}, {0, 1, 2}},
        {{6, 3}, {653}, {5}, {0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.points.size());
        fakes.clear_calls();
        spawned = 0;
        // Fills the ranks with a value that is none of the expected ones, and switches the timer
        // on, so that the setup must be what writes the ranks and turns the timer off.
        for (uint32_t i = 0; i < 4; ++i) kalvo::write_u32(rdram, stands + 12 * i, 0xEEEE);
        kalvo::write_u32(rdram, timer_on, 1);
        scores(r.scores);
        caller->call(game::podium_setup, {world});
        EXPECT_EQ(shown("level_pick_point", "id"), r.points);
        EXPECT_EQ(shown("cue_voice_slot_set", "mode"), r.modes);
        for (uint32_t i = 0; i < r.points.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(word(stands + 12 * i), r.ranks[i]);
            // The 7.9 of the height entry without its fraction.
            EXPECT_EQ(word(stands + 12 * i + 4), 7u);
            EXPECT_EQ(word(stands + 12 * i + 8), level->actor(i));
            // The ranked player's character type, at its point with the point's heading.
            EXPECT_EQ(kalvo::read_u16(rdram, level->actor(i) + 0xD8), 101 + (word(ranking + 4 * i) - setup(0)) / 18);
        }
        EXPECT_EQ(word(timer_on), 0u);
        const auto spawn = fakes.calls_of("actor_spawn_from_pool");
        ASSERT_FALSE(spawn.empty());
        EXPECT_EQ(spawn[0].a[0], world + 0x171C);
        EXPECT_EQ(spawn[0].a[3], class_entry);
        EXPECT_EQ(word(spawn[0].sp + 0x10), 0x805A0000u);
        EXPECT_EQ(kalvo::read_f32(rdram, spawn[0].sp + 0x20), 0.5f);
    }
}

TEST_F(PodiumTest, StandModelsFollowSharedRanksAndMissingPointsDrawNothing) {
    // Ranks 0, 0 both stand on model 6004 (index 4 of the level's ids).
    scores({4, 4});
    caller->call(game::podium_setup, {world});
    caller->call(game::podium_draw_stands);
    // Both players have rank 0, so both stands use model 4 + 0; without shared ranks the second
    // would be on 6005.
    EXPECT_EQ(shown("model_draw_lit_mtx", "entry"), (std::vector<uint32_t>{0x80570004, 0x80570004}));
    // Each stand's fixed-point matrix has its own slot of this frame's parity.
    EXPECT_EQ(shown("guMtxF2L", "to"), (std::vector<uint32_t>{0x80103E40, 0x80103EC0}));

    fakes.clear_calls();
    spawned = 0;
    // Point 652 belongs to the second stand. That stand keeps its place with an actor of 0, and
    // the ones after it don't move up.
    missing[652] = true;
    scores({4, 3, 2, 2});
    caller->call(game::podium_setup, {world});
    EXPECT_EQ(word(stands + 12 + 8), 0u);
    // An odd frame. A stand's matrices are 0x80 apart, with 0x40 added on odd frames, so the first
    // is at 0x80103E40 + 0x40 = 0x80103E80.
    kalvo::write_u32(rdram, 0x800AB694, 1);
    caller->call(game::podium_draw_stands);
    EXPECT_EQ(shown("model_draw_lit_mtx", "entry"), (std::vector<uint32_t>{0x80570004, 0x80570006, 0x80570006}));
    // Stands 0, 2 and 3 are drawn. Stand 2 is at 0x80103E40 + 0x100 + 0x40 = 0x80103F80, so the
    // slot follows the stand's number and the skipped stand leaves its own unused.
    EXPECT_EQ(shown("guMtxF2L", "to"), (std::vector<uint32_t>{0x80103E80, 0x80103F80, 0x80104000}));
}

TEST_F(PodiumTest, IntroSequenceAndVoiceTimer) {
    fakes.fake("levelflow_queue_by_kind").args({"kind"});
    for (uint32_t last : {1u, 0u}) {
        kalvo::write_u32(rdram, clear_last, last);
        caller->call(game::levelflow_queue_intro);
    }
    EXPECT_EQ(shown("levelflow_queue_by_kind", "kind"), (std::vector<uint32_t>{301, 300}));

    at(frame_time).f32(1.0f);
    at(timer_left).f32(2.0f);
    // With the timer off the tick answers 0 and leaves the time at 2.0, although a frame time is
    // set.
    EXPECT_EQ(caller->call(game::mode_timer_tick).v0, 0u);
    EXPECT_EQ(kalvo::read_f32(rdram, timer_left), 2.0f);
    kalvo::write_u32(rdram, timer_on, 1);
    std::vector<uint32_t> answers;
    // The time goes 2, 1, 0: reaching exactly 0 already answers 1, and so does the tick after it.
    for (int i = 0; i < 3; ++i) answers.push_back(caller->call(game::mode_timer_tick).v0);
    EXPECT_EQ(answers, (std::vector<uint32_t>{0, 1, 1}));
}

class ResultsPageTest : public PodiumTest {
protected:
    void SetUp() override {
        PodiumTest::SetUp();
        // The page finds its character at +0x20 and its view at +0x3C, so both pointers must be
        // there before any drawing or quitting.
        kalvo::write_u32(rdram, page + 0x20, character);
        kalvo::write_u32(rdram, page + 0x3C, view);
        at(view + 0xB0).f32(1.0f).f32(1.0f);
        kalvo::write_u32(rdram, 0x800BD6A0, 320);
        for (const char* f : {"text_begin", "sprite_begin", "text_set_scale"}) fakes.fake(f);
        fakes.fake("text_set_color").args({"r", "g", "b"});
        fakes.fake("text_draw_string").args({"text", "x", "y"});
        fakes.fake("sprintf").args({"buffer", "format", "value"});
        fakes.fake("func_002662B8").returns(10);
        fakes.fake("game_exit_mode10_reason2").args({"state"});
        fakes.fake("player_enter_level_end").args({"pool"});
    }
};

TEST_F(ResultsPageTest, TitleFollowsTheEndReason) {
    scores({2, 1});
    const struct Row {
        // Reasons 1 to 3 have a title of their own. For 0 and 4 no such title is drawn, so the
        // first text is the table's, 0x800BCAB0.
        uint32_t reason, title;
    } rows[] = {{1, 0x800BCB34}, {2, 0x800BCB48}, {3, 0x800BCB54}, {0, 0x800BCAB0}, {4, 0x800BCAB0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.reason);
        fakes.clear_calls();
        kalvo::write_u32(rdram, end_reason, r.reason);
        caller->call(game::results_page_draw, {page, 0});
        // The end reason's title comes first; without one the table's own title is first.
        ASSERT_FALSE(shown("text_draw_string", "text").empty());
        EXPECT_EQ(shown("text_draw_string", "text")[0], r.title);
    }
}

TEST_F(ResultsPageTest, ScoreOfOneIsSingularInTheTableAndTheRankingList) {
    scores({1, 2});
    caller->call(game::results_draw_table, {page});
    caller->call(game::podium_draw_ranking);
    // Sorted best first: 2 then 1, in the table and then the list.
    EXPECT_EQ(shown("sprintf", "format"), (std::vector<uint32_t>{0x800BCAE0, 0x800BCAD8, 0x800BCAE0, 0x800BCAD8}));
    EXPECT_EQ(shown("sprintf", "value"), (std::vector<uint32_t>{2, 1, 2, 1}));
}

TEST_F(ResultsPageTest, QuitDependsOnTheGameKindAndTheMatch) {
    // An empty call name means that no faked function may run. In kind 2 the result word decides:
    // with 0 the level end is entered with reason 1, and with 1 the quit just clears the
    // character's word at +0xA48, as it does in kind 3.
    const struct Row {
        int32_t kind;
        uint32_t over;
        const char* call;
        uint32_t reason;
        int16_t human;
    } rows[] = {
        {1, 0, "game_exit_mode10_reason2", 0, 1},
        {2, 0, "player_enter_level_end", 1, 1},
        {2, 1, "", 0, 0},
        {3, 0, "", 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.kind * 10 + r.over);
        fakes.clear_calls();
        kalvo::write_u32(rdram, game_kind, U32(r.kind));
        kalvo::write_u32(rdram, match_result, r.over);
        kalvo::write_u32(rdram, end_reason, 0);
        // Starts at 1 in each round, so a 0 afterwards was written by the quit.
        kalvo::write_u16(rdram, character + 0xA48, 1);
        EXPECT_EQ(caller->call(game::results_quit, {0, page, 0}).v0, 1u);
        // Counts calls to all the fakes, so a second, unexpected one fails here even when the
        // first has the right name.
        EXPECT_EQ(fakes.calls().size(), std::string(r.call).empty() ? 0u : 1u);
        if (!std::string(r.call).empty()) {
            EXPECT_EQ(fakes.calls()[0].name, r.call);
        }
        EXPECT_EQ(word(end_reason), r.reason);
        EXPECT_EQ(kalvo::read_s16(rdram, character + 0xA48), r.human);
    }
}

}  // namespace

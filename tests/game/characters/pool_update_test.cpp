// The pool's pass of every frame over loose records, with the character update,
// the controls and the sound, menu and level-flow neighbours faked: the freeze,
// the release of records no player holds, who may pause, the match end by time,
// countdown and score, the attached actors' step and the first player's hits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "character_fixture.h"

namespace character_test {
namespace {

// Records are linked by hand instead of being built by char_pool_init, and the neighbours are
// faked, so a test controls what the pass sees through memory and the three answers kept at the
// end of the class.
class PoolUpdateTest : public CharacterTest {
protected:
    static constexpr uint32_t views = 0x80780000, controllers = 0x80790000, entries = 0x807A0000;
    static constexpr uint32_t game_state = 0x800C2760, menu_list = 0x800CC4B0;
    static constexpr uint32_t reason = 0x800CD37C;

    void SetUp() override {
        CharacterTest::SetUp();
        header_init();
        // Fills the rows of states 0 to 21, which include state 17, the one the end of a round
        // gives every player.
        for (int32_t s = 0; s < 22; ++s) state_row(s, 0, 1.0f, 0);
        for (const char* n : {"player_update", "cont_rumble_reset_all", "snd_music_mute", "snd_stop_all",
                              "snd_listener_update_off", "snd_stream_stop", "levelflow_stop", "actor_run_ai",
                              "actor_update", "cue_voice_enemy_hit", "world_spawn_entry_effect"})
            fakes.fake(n).args({"a0", "a1", "a2"});
        fakes.fake("player_map_controls").args({"input", "entry"});
        fakes.fake("snd_attached_list").returns(0x80123400);
        fakes.fake("snd_attached_pause_all").args({"list"});
        fakes.fake("menu_page_open").args({"list", "template", "character", "controller"});
        // The answer is read from the member at the time of the call, so a test can open or close
        // the menu between two calls without installing the fake again.
        fakes.fake("menu_count_open").args({"list"}).then([this](uint8_t*, kalvo_context* ctx) {
            kalvo::set_result_u32(ctx, menu_open);
        });
        fakes.fake("levelflow_is_active").then([this](uint8_t*, kalvo_context* ctx) {
            kalvo::set_result_u32(ctx, sequence);
        });
        fakes.fake("levelflow_in_window").returns(0);
        // Start counts as pressed only on the controller whose address is in start_on. The value 0
        // matches none of the test's controllers, so by default nobody presses it.
        fakes.fake("cont_start_pressed").args({"controller"}).then([this](uint8_t*, kalvo_context* ctx) {
            kalvo::set_result_u32(ctx, static_cast<uint32_t>(ctx->r4) == start_on ? 1 : 0);
        });
        fakes.fake("cam_pool_release").args({"manager", "view"});
        fakes.fake("game_request_mode").args({"state", "mode"});
        // With a factor of 1 each call takes exactly 1.0 off a timer, which lets the tests count
        // calls instead of fractions.
        at(frame_time_factor).f32(1.0f);
    }
    // A player's record k: its view, controller and set-up entry.
    // Records are added in order of k; the previous links and the tail are set too,
    // so the list's own removal works on them.
    uint32_t player(uint32_t k, int16_t kind = 1) {
        const uint32_t c = loose(k);
        at(c + ch::prev).u32(k == 0 ? 0 : records + ch::size * (k - 1));
        at(H + game::char_pool::used_list + 4).u32(c);
        s16_at(c + ch::control_kind, kind);
        s16_at(c + ch::health, 100);
        at(c + ch::view).u32(views + 0x1000 * k);
        // Zero here means the view is free. A nonzero word locks it, and the character is then
        // neither updated nor able to pause.
        at(views + 0x1000 * k + 0x538).u32(0);
        at(c + ch::input).u32(controllers + 0x100 * k);
        at(c + ch::setup_entry).u32(entries + 0x20 * k);
        return c;
    }
    uint32_t controller(uint32_t k) const { return controllers + 0x100 * k; }
    void pass() { call(game::char_pool_update, {H}); }
    // The round end is a call of its own, so timers and scores can be stepped without running the
    // character pass.
    void round_end() { call(game::char_pool_check_round_end, {H}); }
    std::vector<uint32_t> updated() const {
        std::vector<uint32_t> got;
        for (const auto& call : fakes.calls_of("player_update")) got.push_back(call.a[0]);
        return got;
    }

    uint32_t menu_open = 0, sequence = 0, start_on = 0;
};

// Control kind 0 marks a record that no player holds. The freeze skips only player_update: the
// pass still moves the camera, maps the controls and returns the unheld record and its view.
TEST_F(PoolUpdateTest, FreezeStopsUpdatesButCamerasControlsAndReleasesGoOn) {
    const uint32_t p0 = player(0), p1 = player(1, 0);
    at(game::match::freeze).u32(1);
    pass();
    EXPECT_TRUE(updated().empty());
    EXPECT_EQ(fakes.calls_of("cam_set_target").size(), 1u) << "the player's camera follows";
    // Two calls, so the controls of the unheld record are still mapped in the very pass that
    // releases it.
    EXPECT_EQ(fakes.calls_of("player_map_controls").size(), 2u);
    EXPECT_EQ(fakes.calls_of("player_map_controls")[0].a[0], p0 + ch::input);
    EXPECT_EQ(used(), (std::vector<uint32_t>{p0})) << "the record no player holds is released";
    EXPECT_EQ(free_records(), (std::vector<uint32_t>{p1}));
    EXPECT_EQ(word(p1 + ch::view), 0u);
    EXPECT_EQ(fakes.calls_of("cam_pool_release").at(0).a[1], views + 0x1000);
    at(game::match::freeze).u32(0);
    pass();
    EXPECT_EQ(updated(), (std::vector<uint32_t>{p0}));
}

TEST_F(PoolUpdateTest, CameraFollowsTheEyeWithItsBob) {
    const uint32_t p = player(0);
    set_vec(p + game::actor::position, 1.0f, 2.0f, 3.0f);
    at(p + game::actor::heading).f32(0.5f);
    at(p + ch::eye_term).f32(0.25f);
    // The values are sums of powers of two, so the additions are exact and the results can be
    // compared bit for bit.
    at(p + ch::view_pitch).f32(1.0f).f32(2.0f).f32(3.0f).f32(0.5f).f32(0.25f).f32(0.125f).f32(10.0f).f32(4.0f).f32(20.0f);
    at(p + ch::eye_lowering).f32(1.0f);
    at(p + ch::surface_level).f32(6.0f);
    at(0x800ADA58).f32(9.0f);
    pass();
    const auto target = fakes.calls_of("cam_set_target").at(0);
    EXPECT_EQ(target.a[0], views);
    EXPECT_EQ(target.a[2], fbits(0.5f));
    EXPECT_EQ(target.a[3], fbits(1.25f)) << "pitch + bob - eye term";
    // Four of these are plain sums: 2 + 0.25, 3 + 0.125, x as 1 + 10 and z as 3 + 20. The last is
    // the value stored at 0x800ADA58 just before the pass.
    const std::vector<uint32_t> want{fbits(2.25f), fbits(3.125f), fbits(11.0f), fbits(2.0f), fbits(23.0f),
                                     fbits(9.0f)};
    EXPECT_EQ(std::vector<uint32_t>(target_stack.begin(), target_stack.begin() + 6), want);
    EXPECT_EQ(target_stack[12], fbits(9.0f));
}

// One pass gives back at most one record: the second is still on the used list afterwards,
// although it has no player either.
TEST_F(PoolUpdateTest, OnlyTheFirstOfTwoUnheldRecordsIsReleased) {
    const uint32_t a = player(0, 0), b = player(1, 0);
    pass();
    EXPECT_EQ(used(), (std::vector<uint32_t>{b}));
    EXPECT_EQ(free_records(), (std::vector<uint32_t>{a}));
}

TEST_F(PoolUpdateTest, StartPausesOnlyALivePlayerWithAFreeView) {
    const uint32_t p0 = player(0), p1 = player(1);
    // The two players are kept from pausing for different reasons, one by having no health and the
    // other by a locked view. The dead one is still updated in both passes.
    s16_at(p0 + ch::health, 0);
    at(views + 0x1000 + 0x538).u32(1);
    for (uint32_t k : {0u, 1u}) {
        start_on = controller(k);
        pass();
    }
    EXPECT_TRUE(fakes.calls_of("menu_page_open").empty());
    EXPECT_EQ(updated(), (std::vector<uint32_t>{p0, p0})) << "a locked view's character is not updated";
    // The live player with a free view pauses.
    at(views + 0x1000 + 0x538).u32(0);
    start_on = controller(1);
    pass();
    ASSERT_EQ(fakes.calls_of("menu_page_open").size(), 1u);
    const auto page = fakes.calls_of("menu_page_open")[0];
    EXPECT_EQ((std::vector<uint32_t>{page.a[0], page.a[1], page.a[2], page.a[3]}),
              (std::vector<uint32_t>{menu_list, 0x00415490, p1, controller(1)}));
    EXPECT_EQ(word(game::match::freeze), 1u);
    EXPECT_EQ(word(0x800CD35C), 1u);
    EXPECT_EQ(word(0x800E6F00), 2u);
    EXPECT_EQ(fakes.calls_of("snd_attached_pause_all").at(0).a[0], 0x80123400u);
    // A running sequence is skipped instead.
    at(game::match::freeze).u32(0);
    sequence = 1;
    pass();
    EXPECT_EQ(fakes.calls_of("menu_page_open").size(), 1u);
    EXPECT_EQ(fakes.calls_of("levelflow_stop").size(), 1u);
    EXPECT_EQ(word(game::match::freeze), 0u);
}

TEST_F(PoolUpdateTest, OnePlayerGameHasNoRoundEnd) {
    player(0);
    // With these values a single step would bring both timers to zero and end the round, so
    // finding them unchanged shows that nothing is counted down outside multiplayer.
    at(game::match::time_left).f32(1.0f).f32(0.5f).u32(1);
    round_end();
    EXPECT_EQ(f32(game::match::time_left), 1.0f);
    EXPECT_EQ(f32(game::match::countdown), 0.5f);
    EXPECT_TRUE(fakes.calls_of("game_request_mode").empty());
}

TEST_F(PoolUpdateTest, TimeRunsOutThenTheCountdownEndsTheLevel) {
    set_multiplayer(true);
    const uint32_t p0 = player(0), p1 = player(1);
    // The first word is the countdown used when time runs out, the next the one used for a reached
    // score. The first call takes the time from 1 to 0 and loads 2; the second and third bring it
    // to 1 and 0, and only the third ends the level.
    at(0x800A85FC).f32(2.0f).f32(5.0f);
    at(game::match::time_left).f32(1.0f);
    round_end();
    EXPECT_EQ(f32(game::match::time_left), 0.0f);
    EXPECT_EQ(word(reason), 2u);
    EXPECT_EQ(f32(game::match::countdown), 2.0f) << "started in the frame the time ran out";
    round_end();
    EXPECT_EQ(f32(game::match::countdown), 1.0f);
    EXPECT_TRUE(fakes.calls_of("game_request_mode").empty());
    round_end();
    EXPECT_EQ(f32(game::match::countdown), 0.0f);
    EXPECT_EQ(s16(p0 + ch::state), 17);
    EXPECT_EQ(s16(p1 + ch::state), 17);
    EXPECT_EQ(word(game::match::ended), 1u);
    ASSERT_EQ(fakes.calls_of("game_request_mode").size(), 1u);
    EXPECT_EQ(fakes.calls_of("game_request_mode")[0].a[0], game_state);
    EXPECT_EQ(fakes.calls_of("game_request_mode")[0].a[1], 17u);
    EXPECT_EQ(fakes.calls_of("cont_set_rumble_all").at(0).a[0], 0u);
}

TEST_F(PoolUpdateTest, AScoreLimitReachedByAnyPlayerStartsTheCountdown) {
    set_multiplayer(true);
    player(0);
    player(1);
    player(2);
    at(0x800A8600).f32(5.0f);
    at(game::match::score_limit).s32(3);
    // Only the third player's entry has a score, so the search has to go through the whole list. A
    // score of 2 is below the limit of 3, and reaching 3 exactly is enough.
    at(entries + 0x20 * 2 + 6).u8(2);
    round_end();
    EXPECT_EQ(f32(game::match::countdown), 0.0f);
    at(entries + 0x20 * 2 + 6).u8(3);
    menu_open = 1;
    round_end();
    EXPECT_EQ(f32(game::match::countdown), 0.0f) << "not while a menu is open";
    menu_open = 0;
    round_end();
    EXPECT_EQ(word(reason), 3u);
    EXPECT_EQ(f32(game::match::countdown), 5.0f);
}

TEST_F(PoolUpdateTest, AttachedActorsFollowUnlessThePauseFreezes) {
    set_multiplayer(true);
    const uint32_t p = player(0);
    set_vec(p + game::actor::position, 1.0f, 2.0f, 3.0f);
    at(p + game::actor::heading).f32(0.5f);
    // A freeze of 1 stops the attached actors and 2 lets them run. The calls are cleared in each
    // round, so the checks after the loop see only those made with 2.
    for (uint32_t freeze : {1u, 2u}) {
        fakes.clear_calls();
        at(game::match::freeze).u32(freeze);
        call(game::char_pool_update_attached, {H});
        EXPECT_EQ(fakes.calls_of("actor_run_ai").size(), freeze == 1 ? 0u : 2u) << freeze;
    }
    EXPECT_EQ(fakes.calls_of("actor_run_ai")[0].a[0], p + ch::weapon_actor);
    EXPECT_EQ(fakes.calls_of("actor_run_ai")[1].a[0], p + ch::third_person);
    EXPECT_VEC_EQ(vec(p + ch::weapon_actor + game::actor::position), 1.0f, 2.0f, 3.0f);
    EXPECT_VEC_EQ(vec(p + ch::third_person + game::actor::position), 1.0f, 2.0f, 3.0f);
    EXPECT_EQ(f32(p + ch::weapon_actor + game::actor::heading), 0.5f);
    EXPECT_EQ(u16(p + ch::weapon_actor + game::actor::attach_mask), 16u);
}

TEST_F(PoolUpdateTest, FirstPlayerCountsAnEnemyOnceAndOtherVictimsEveryTime) {
    const uint32_t p = player(0);
    // The hit is credited by comparing its source with the first record of the array, so the
    // header has to name the array as well as the list.
    at(H + game::char_pool::first).u32(p);
    at(H + game::char_pool::count).u32(1);
    at(p).u8(1);
    const uint32_t enemy = 0x807B0000, other = 0x807B1000, enemy_class = 0x807C0000, other_class = 0x807C0100;
    at(enemy_class).u32(12);
    at(other_class).u32(3);
    at(enemy + game::actor::class_record).u32(enemy_class);
    at(other + game::actor::class_record).u32(other_class);
    // Starts at 10 and is expected to end at 9: three hits on the same enemy take off one, and
    // hits on the other victim take off nothing.
    at(W + 0x18B0).u32(10);
    // This field of the victim's block at 0x168 names who caused the hit, and changing it later is
    // what makes the same call count nothing.
    for (uint32_t v : {enemy, other}) at(v + 0x168 + 0x108).u32(p);
    for (int i = 0; i < 3; ++i) {
        call(game::player_score_hit, {enemy, enemy + 0x168});
        call(game::player_score_hit, {other, other + 0x168});
    }
    EXPECT_EQ(byte(p + ch::statistics), 1u) << "the enemy once";
    EXPECT_EQ(byte(p + ch::statistics + 2), 3u) << "the other victim on every call";
    EXPECT_EQ(word(W + 0x18B0), 9u);
    // The voice cue is asked for on all six calls, including the enemy's second and third hits,
    // which no longer change the statistics.
    EXPECT_EQ(fakes.calls_of("cue_voice_enemy_hit").size(), 6u);
    // Another player's hit, or a hit by no actor, counts nothing.
    fakes.clear_calls();
    at(other + 0x168 + 0x108).u32(p + ch::size);
    call(game::player_score_hit, {other, other + 0x168});
    at(other + 0x168 + 0x108).u32(p + ch::weapon_actor);
    at(p + ch::weapon_actor).u8(2);
    call(game::player_score_hit, {other, other + 0x168});
    EXPECT_EQ(byte(p + ch::statistics + 2), 3u);
    EXPECT_TRUE(fakes.calls_of("cue_voice_enemy_hit").empty());
}

}  // namespace
}  // namespace character_test

// A character's frame with every routine it calls in other files faked and
// logged: the order of its steps with and without the movement pass, the input
// block restored, the death check, the touch reactions, the blocked jump, the
// fall-out surfaces and their remembered level word, the deadly floor's hold,
// the ammunition option and the single-player hint countdown.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "character_fixture.h"

namespace character_test {
namespace player_update_test {

using Names = std::vector<std::string>;

// Guest addresses for the three native hooks below. The tests store them in guest tables, and
// use_code makes a call to such an address run the matching function.
constexpr uint32_t frame_hook_at = 0x00300000, item_handler_at = 0x00300040, enter_hook_at = 0x00300080;
// The hooks are plain functions and cannot capture the fixture, so they reach its log and the
// wanted handler result through these globals. SetUp sets both again for each test.
Names* g_log = nullptr;
uint32_t g_item_result = 0;

void frame_hook(uint8_t* rdram, kalvo_context* ctx) {
    g_log->push_back("frame_hook");
    // The hook may spend the pressed bits and change the input: the frame undoes it.
    kalvo::write_u32(rdram, static_cast<uint32_t>(ctx->r4) + 0xB10, 0);
    kalvo::write_u32(rdram, static_cast<uint32_t>(ctx->r4) + 0xAF8, 0x12345678);
}
// The result decides what becomes of a touched item: 0 lets it be pushed, 1 makes it disappear.
void item_handler(uint8_t*, kalvo_context* ctx) {
    g_log->push_back("item_handler");
    kalvo::set_result_u32(ctx, g_item_result);
}
void enter_hook(uint8_t*, kalvo_context*) { g_log->push_back("enter_hook"); }

// Each faked routine writes its name to one shared log and then runs an optional action from the
// act map. The hooks write to the same log, so the order of hooks and routines can be compared in
// one list.
class PlayerUpdateTest : public CharacterTest {
protected:
    // The character and its body are one address under two names; the expectations use whichever
    // role an argument plays. The behaviour block begins 0x168 bytes in.
    static constexpr uint32_t c = records, b = records, h = records + 0x168;
    static constexpr uint32_t controller = 0x80710000, params = 0x80720000, touched = 0x80730000;
    static constexpr uint32_t surf_a = 0x80740000, surf_b = 0x80740100, tri = 0x80750000;
    static constexpr uint32_t contact = 0x800EA574, touched_trigger = 0x800EA560;
    static constexpr uint32_t option_word = 0x800CD220, game_mode = 0x800CD340, countdown = 0x800ADA5C;
    static constexpr uint32_t world_level = W + 0x187C, remembered = W + 0x1884, remembered_level = W + 0x1888;

    void SetUp() override {
        CharacterTest::SetUp();
        g_log = &log;
        g_item_result = 0;
        use_code({{frame_hook_at, frame_hook}, {item_handler_at, item_handler}, {enter_hook_at, enter_hook}});
        // State rows are 24 bytes. The word at +4 is the frame hook and the next one the collision
        // parameters, so whichever of the 22 states a test enters, the hook is logged.
        for (int32_t s = 0; s < 22; ++s) {
            state_row(s, 0, 1.0f, 0);
            at(state_table + 24 * static_cast<uint32_t>(s) + 4).u32(frame_hook_at).u32(params);
        }
        for (const char* n :
             {"actor_sense_surroundings", "actor_update", "actor_physics_step", "player_effects_update",
              "levelflow_is_active", "slot_all_active", "cue_voice_event", "actor_timer0_ramp", "actor_surface_record",
              "player_surface_speed", "player_track_surface_level", "actor_on_ground", "player_check_surface_12",
              "player_check_surface_18", "player_check_falling", "player_check_swim", "player_check_aim_zoom",
              "player_check_knockdown", "view_cover_update", "actor_apply_motion", "floor_height_at",
              "player_take_damage", "player_surface_effects", "trig_fire_by_id", "coll_move", "world_actor_contacts",
              "trig_fire_for_actor", "actor_despawn", "actor_push_target", "actor_msg_init", "actor_deliver_message",
              "player_check_stub_a", "player_check_stub_b", "player_touch_level_item", "level_show_results",
              "hud_msg_post", "actor_floor_height", "world_set_actor_kind",
              "actor_play_random_anim", "player_cycle_weapon", "player_update_view"}) {
            // The name is copied into the lambda because the loop variable is gone by the time the
            // fake runs. The action is looked up at call time, so a test can replace an entry in
            // act after SetUp.
            fakes.fake(n).then([this, name = std::string(n)](uint8_t* rd, kalvo_context* ctx) {
                log.push_back(name);
                auto it = act.find(name);
                if (it != act.end()) it->second(rd, ctx);
            });
        }
        // player_place_at_start is the fixture's fake.
        act["actor_surface_record"] = [this](uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, surf); };
        act["actor_on_ground"] = [](uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, 1); };
        // The move also swaps the current surface, which lets the frame see one surface before
        // moving and another after. The swap stays, so a test that updates repeatedly has to set
        // surf again first. Argument 4 is the fifth, the collision parameters.
        act["coll_move"] = [this](uint8_t*, kalvo_context* ctx) {
            surf = surf_after;
            move_class = kalvo::arg_u32(rdram, ctx, 4);
            kalvo::set_result_u32(ctx, moved);
        };
        act["floor_height_at"] = [this](uint8_t*, kalvo_context* ctx) { ctx->f0.fl = floor; };
        act["actor_floor_height"] = [](uint8_t*, kalvo_context* ctx) { ctx->f0.fl = 2.0f; };
        at(frame_time_factor).f32(1.0f);
        at(0x800AB690).u32(5);  // not the mode's first frame
        at(c + ch::input).u32(controller);
        at(b + game::actor::floor_tri).u32(tri);
        // State 3 with health 100 is the quiet starting point: the death check does not fire, and
        // the blocked jump test has to choose state 4 for itself.
        s16_at(c + ch::state, 3);
        s16_at(c + ch::health, 100);
        at(params).u32(0);
    }
    void update() { call(game::player_update, {c}); }
    uint32_t arg(const std::string& name, size_t i, unsigned reg) const { return fakes.calls_of(name).at(i).a[reg]; }
    // Counts in the shared log and not in the fakes' records, because the hooks are not fakes and
    // appear only here.
    size_t count(const std::string& name) const {
        size_t n = 0;
        for (const std::string& s : log) n += s == name;
        return n;
    }
    void place_body(float x, float y, float z) { set_vec(b + game::actor::position, x, y, z); }

    Names log;
    std::map<std::string, std::function<void(uint8_t*, kalvo_context*)>> act;
    uint32_t surf = 0, surf_after = 0, moved = 0, move_class = 0;
    float floor = -100.0f;
};

// The complete log is compared, so an extra, missing or moved step fails the test. No contact and
// no surface are reported, which keeps the reactions out of the list.
TEST_F(PlayerUpdateTest, StepsInOrderWithAndWithoutTheMovementPass) {
    const Names outside_before{"actor_sense_surroundings", "actor_update", "actor_physics_step",
                               "player_effects_update", "actor_timer0_ramp"};
    const Names pass{"actor_sense_surroundings", "actor_surface_record", "player_surface_speed",
                     "player_track_surface_level", "actor_on_ground", "player_check_surface_12",
                     "player_check_surface_18", "player_check_falling", "player_check_swim", "player_check_aim_zoom",
                     "player_check_knockdown", "view_cover_update", "frame_hook", "player_surface_effects",
                     "actor_surface_record", "coll_move", "actor_surface_record", "world_actor_contacts"};
    const Names outside_after{"actor_surface_record", "world_set_actor_kind", "actor_play_random_anim",
                              "levelflow_is_active", "player_update_view"};
    Names full = outside_before;
    full.insert(full.end(), pass.begin(), pass.end());
    full.insert(full.end(), outside_after.begin(), outside_after.end());
    update();
    EXPECT_EQ(log, full);
    EXPECT_EQ(arg("coll_move", 0, 0), b);
    EXPECT_EQ(move_class, params) << "the state row's collision parameters";
    EXPECT_EQ(arg("view_cover_update", 0, 0), c + ch::view_cover);
    // The flag has to be clear again by the end of the frame; left on, it would outlast the move
    // it belongs to.
    EXPECT_EQ(word(b + game::actor::flags) & game::actor::collision_move, 0u) << "set only during the move";
    // With a frame time of zero or less the eighteen steps of the pass drop out, while the five
    // before and the five after still run. The factor itself must read the same afterwards,
    // negative value included.
    for (float f : {0.0f, -1.0f}) {
        log.clear();
        at(frame_time_factor).f32(f);
        update();
        Names skipped = outside_before;
        skipped.insert(skipped.end(), outside_after.begin(), outside_after.end());
        EXPECT_EQ(log, skipped) << "frame time " << f;
        EXPECT_EQ(f32(frame_time_factor), f) << "restored";
    }
}

TEST_F(PlayerUpdateTest, InputBlockIsRestoredAfterThePass) {
    std::vector<uint32_t> block;
    for (uint32_t i = 0; i < 11; ++i) {
        // Word 0 stays the controller address set up by the fixture. The others get distinct
        // values, word 3 being 0x4003 for instance, so a word restored to the wrong place is
        // noticed.
        const uint32_t w = i == 0 ? controller : 0x1000u * (i + 1) + i;
        at(c + ch::input + 4 * i).u32(w);
        block.push_back(w);
    }
    update();
    for (uint32_t i = 0; i < 11; ++i) EXPECT_EQ(word(c + ch::input + 4 * i), block[i]) << "word " << i;
    // Confirms that the hook ran during the frame, since a skipped pass would leave the block
    // untouched and pass for no reason.
    EXPECT_EQ(count("frame_hook"), 1u);
}

TEST_F(PlayerUpdateTest, DeathEntersState16OnceWithItsCueAndTriggers) {
    // Health 0 in an ordinary state must lead to state 16, one voice cue and the actor's triggers
    // with event 1. The second frame finds the state already entered and repeats nothing.
    s16_at(c + ch::health, 0);
    update();
    EXPECT_EQ(s16(c + ch::state), 16);
    ASSERT_EQ(fakes.calls_of("cue_voice_event").size(), 1u);
    const auto cue = fakes.calls_of("cue_voice_event")[0];
    EXPECT_EQ((std::vector<uint32_t>{cue.a[0], cue.a[1], cue.a[2], cue.a[3]}), (std::vector<uint32_t>{b, 131, 0xFFFFFFFF, 1}));
    const auto fire = fakes.calls_of("trig_fire_for_actor").at(0);
    EXPECT_EQ((std::vector<uint32_t>{fire.a[0], fire.a[1], fire.a[2]}), (std::vector<uint32_t>{b, 1, b}));
    EXPECT_EQ(count("player_check_surface_12"), 0u) << "no state checks at health 0";
    update();
    EXPECT_EQ(fakes.calls_of("cue_voice_event").size(), 1u) << "once";
    // States 15 and 16 both count as dying already, so zero health neither changes them nor sounds
    // the cue again.
    for (int16_t s : {15, 16}) {
        s16_at(c + ch::state, s);
        update();
        EXPECT_EQ(s16(c + ch::state), s);
    }
    EXPECT_EQ(fakes.calls_of("cue_voice_event").size(), 1u);
}

TEST_F(PlayerUpdateTest, TouchedActorsArePushedTakenOrMessaged) {
    // A nonzero result from the move reports a contact, and the touched actor is then found
    // through default_query.
    moved = 1;
    at(default_query).u32(touched);
    at(touched).u8(1);
    // One item row: a zero word, type 101, a zero halfword and the handler's address. Of the types
    // tried below, just 101 has an entry here.
    at(0x800B1E4C).u32(0).u16(101).u16(0).u32(item_handler_at);
    struct Case {
        uint16_t type;
        uint32_t result;
        const char* reaction;
    } cases[] = {{101, 0, "actor_push_target"}, {101, 1, "actor_despawn"}, {102, 1, ""}, {7, 0, "actor_push_target"},
                 {1023, 1, ""}};
    // Type 101 follows its handler's result. Type 7 has no row and is simply pushed. Types 102 and
    // 1023 are neither pushed nor removed, which the empty reaction stands for. Event 2 goes out
    // to the triggers in all five rows.
    for (const Case& k : cases) {
        log.clear();
        fakes.clear_calls();
        kalvo::write_u16(rdram, touched + game::actor::type_code, k.type);
        g_item_result = k.result;
        update();
        EXPECT_EQ(count("actor_push_target") + count("actor_despawn"), k.reaction[0] ? 1u : 0u) << k.type;
        if (k.reaction[0] != 0) {
            EXPECT_EQ(count(k.reaction), 1u) << k.type << " " << k.result;
        }
        EXPECT_EQ(count("item_handler"), k.type == 101 ? 1u : 0u) << k.type;
        EXPECT_EQ(arg("trig_fire_for_actor", 0, 1), 2u) << "the touched actor's triggers, event 2";
    }
    // The messenger of sub-kind 15.
    fakes.clear_calls();
    kalvo::write_u16(rdram, touched + game::actor::type_code, 1004);
    at(touched + 0x198).u8(15);
    uint32_t kind = 0, message = 0;
    // The action notes the address of the message being prepared. The delivery must receive that
    // same address, which ties the two calls to one message. The fifth argument comes off the
    // stack, so it is fetched here.
    act["actor_msg_init"] = [&](uint8_t* rd, kalvo_context* ctx) {
        kind = kalvo::arg_u32(rd, ctx, 4);
        message = static_cast<uint32_t>(ctx->r4);
    };
    update();
    const auto init = fakes.calls_of("actor_msg_init").at(0);
    // The fourth argument is a float passed as raw bits; 0x4223D70A is 40.96.
    EXPECT_EQ((std::vector<uint32_t>{init.a[1], init.a[2], init.a[3], kind}),
              (std::vector<uint32_t>{touched, 4, 0x4223D70A, 0x80000}));
    const auto deliver = fakes.calls_of("actor_deliver_message").at(0);
    EXPECT_EQ((std::vector<uint32_t>{deliver.a[0], deliver.a[1], deliver.a[2]}), (std::vector<uint32_t>{c, h, message}));
    at(touched + 0x198).u8(14);
    fakes.clear_calls();
    update();
    EXPECT_TRUE(fakes.calls_of("actor_msg_init").empty());
    EXPECT_TRUE(fakes.calls_of("actor_push_target").empty()) << "a messenger is never pushed";
}

TEST_F(PlayerUpdateTest, BlockedJumpFallsWithoutItsEnterHook) {
    moved = 1;
    // State 5 gets an enter hook so that a normal state change would leave a trace in the log. The
    // blocked jump has to reach state 5 without one.
    state_row(5, enter_hook_at, 1.0f, 0);
    at(state_table + 24 * 5 + 4).u32(frame_hook_at).u32(params);
    // The factor for the horizontal speeds after the bump: 2 becomes 1 and 4 becomes 2, while the
    // upward speed of 3 is cut to zero.
    at(0x800A82D0).f32(0.5f);
    // Contact kind 2 is the one that ends a jump. The last part of the test repeats state 4 with
    // kind 3 and expects the jump to go on.
    at(contact).u32(2);
    s16_at(c + ch::state, 4);
    at(b + 0x1C).f32(3.0f);
    at(c + ch::forward_speed).f32(2.0f).f32(4.0f);
    at(c + ch::state_time).f32(7.0f);
    update();
    EXPECT_EQ(s16(c + ch::state), 5);
    EXPECT_EQ(f32(b + 0x1C), 0.0f);
    EXPECT_EQ(f32(c + ch::forward_speed), 1.0f);
    EXPECT_EQ(f32(c + ch::side_speed), 2.0f);
    EXPECT_EQ(count("enter_hook"), 0u);
    EXPECT_EQ(f32(c + ch::state_time), 8.0f) << "the time in state runs on";
    // Falling down already: the vertical speed stays.
    at(b + 0x1C).f32(-3.0f);
    update();
    EXPECT_EQ(f32(b + 0x1C), -3.0f);
    // Another contact kind changes nothing.
    at(contact).u32(3);
    s16_at(c + ch::state, 4);
    update();
    EXPECT_EQ(s16(c + ch::state), 4);
}

TEST_F(PlayerUpdateTest, FallOutComparesIntegerPartsOfFloorAndBody) {
    surf = surf_a;
    surf_after = surf_b;
    at(surf_b + 0x44).u32(0x40000);
    kalvo::write_u16(rdram, surf_b + 0x48, 7);
    // The body at 4.2 has the integer part 4. Floors of 4.9 and 4.0 share it and place the
    // character, even though 4.9 is above the body; 3.9 gives 3 and does not. NaN and 1e30 in
    // either direction do not fit an integer and must place nobody.
    struct Case {
        float floor;
        bool placed;
    } cases[] = {{3.9f, false}, {4.9f, true}, {4.0f, true},
                 {std::numeric_limits<float>::quiet_NaN(), false}, {1e30f, false}, {-1e30f, false}};
    for (const Case& k : cases) {
        fakes.clear_calls();
        // The previous update ended on surf_b. Without going back to surf_a the frame would begin
        // on a fall-out surface and place nobody.
        surf = surf_a;
        place_body(0.0f, 4.2f, 0.0f);
        floor = k.floor;
        update();
        EXPECT_EQ(fakes.calls_of("player_place_at_start").size(), k.placed ? 1u : 0u) << k.floor;
    }
    // Without the floor test, parameter 1 by the surface's bit.
    at(surf_b + 0x44).u32(0x40000 | 0x200000);
    kalvo::write_u16(rdram, surf_b + 0x54, 0x1);
    fakes.clear_calls();
    surf = surf_a;
    update();
    ASSERT_EQ(fakes.calls_of("player_place_at_start").size(), 1u);
    EXPECT_EQ(arg("player_place_at_start", 0, 1), 7u);
    EXPECT_EQ(arg("player_place_at_start", 0, 2), 1u);
    EXPECT_TRUE(fakes.calls_of("floor_height_at").empty());
    // Already on a fall-out surface before the move: nothing.
    at(surf_a + 0x44).u32(0x40000);
    fakes.clear_calls();
    surf = surf_a;
    update();
    EXPECT_TRUE(fakes.calls_of("player_place_at_start").empty());
}

TEST_F(PlayerUpdateTest, TwoFallOutsUseAndClearTheRememberedLevelWord) {
    at(world_level).u32(42);
    surf_after = surf_b;
    // Bit 0x10000000 asks for the current level word, 42, to be remembered. This first fall still
    // uses the surface's own 7; the memory is for the next one.
    at(surf_b + 0x44).u32(0x40000 | 0x200000 | 0x10000000);
    kalvo::write_u16(rdram, surf_b + 0x48, 7);
    surf = surf_a;
    update();
    EXPECT_EQ(arg("player_place_at_start", 0, 1), 7u);
    EXPECT_EQ(word(remembered), 1u);
    EXPECT_EQ(word(remembered_level), 42u);
    // Without the remembering bit the second fall takes the stored 42 in place of the surface's 9
    // and clears the marker, so the third fall is back to 9.
    at(surf_b + 0x44).u32(0x40000 | 0x200000);
    kalvo::write_u16(rdram, surf_b + 0x48, 9);
    surf = surf_a;
    update();
    EXPECT_EQ(arg("player_place_at_start", 1, 1), 42u) << "the remembered level word";
    EXPECT_EQ(word(remembered), 0u);
    surf = surf_a;
    update();
    EXPECT_EQ(arg("player_place_at_start", 2, 1), 9u) << "the memory is spent";
}

TEST_F(PlayerUpdateTest, DeadlyFloorHoldsABodyBeyondItsReachBelowTheFloor) {
    // A zero frame time leaves out the movement pass, so the body stays where the test puts it and
    // the hold is shown to work outside that pass.
    at(frame_time_factor).f32(0.0f);
    at(0x800A82D4).f32(25.0f).f32(0.5f);
    surf = surf_a;
    at(surf_a + 0x44).u32(0x4000);
    place_body(3.0f, 4.0f, 0.0f);
    update();
    EXPECT_EQ(f32(b + 8), 4.0f) << "a squared distance of exactly the limit";
    // The squared distance is 9 + 16 + 0.25 = 25.25, just past the limit of 25, so the height
    // becomes 2 - 0.5 = 1.5. The case before had exactly 25 and was left alone.
    place_body(3.0f, 4.0f, 0.5f);
    update();
    EXPECT_EQ(f32(b + 8), 1.5f) << "floor 2 less the depth";
    at(surf_a + 0x44).u32(0);
    place_body(30.0f, 4.0f, 0.0f);
    update();
    EXPECT_EQ(f32(b + 8), 4.0f) << "only a deadly floor";
}

TEST_F(PlayerUpdateTest, OptionWordFillsAmmunitionAndGivesWeapons) {
    at(frame_time_factor).f32(0.0f);
    // Counts run from 0 to 400, on both sides of 100. They must all end at 100, so the option sets
    // the count and does not merely top it up.
    for (uint32_t i = 0; i < 9; ++i) s16_at(c + ch::ammo + 2 * i, static_cast<int16_t>(i * 50));
    at(option_word).u32(0x8);
    update();
    for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(s16(c + ch::ammo + 2 * i), 100) << i;
    EXPECT_EQ(byte(c + ch::owned + 4), 0u);
    // Bit 0x4 gives the weapons and bit 0x8 the ammunition. The check before this line shows that
    // 0x8 alone did not hand out weapon 4.
    at(option_word).u32(0x4);
    update();
    for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(byte(c + ch::owned + i), 1u) << i;
}

TEST_F(PlayerUpdateTest, SinglePlayerHintCountdownCuesOnTheFrameItRunsOut) {
    at(game_mode).u32(13);
    // The countdown loses the frame time of 1 per update: 2, then 1, then 0 with the cue. Level
    // 500 has a cue of its own, 141, and level 7 gets 130.
    for (uint32_t level : {7u, 500u}) {
        at(world_level).u32(level);
        at(countdown).f32(2.0f);
        fakes.clear_calls();
        update();
        EXPECT_TRUE(fakes.calls_of("cue_voice_event").empty()) << "one frame left";
        EXPECT_EQ(f32(countdown), 1.0f);
        update();
        ASSERT_EQ(fakes.calls_of("cue_voice_event").size(), 1u);
        EXPECT_EQ(arg("cue_voice_event", 0, 1), level == 500 ? 141u : 130u);
        EXPECT_EQ(arg("cue_voice_event", 0, 0), b);
        EXPECT_EQ(f32(countdown), 0.0f);
        update();
        EXPECT_EQ(fakes.calls_of("cue_voice_event").size(), 1u) << "a spent countdown stays silent";
    }
    // Multiplayer never counts.
    set_multiplayer(true);
    at(countdown).f32(2.0f);
    update();
    EXPECT_EQ(f32(countdown), 2.0f);
}

}  // namespace
}  // namespace character_test

// The second group of state hooks: the walk and roll state changes, the
// knock-down's line, going out of play, floating, water, the jump, and the
// turning and looking step with the steering lock.
#include <gtest/gtest.h>

#include "character_fixture.h"

namespace character_test {
namespace {

// Runs the player's state hooks one at a time on a single character record and checks the fields
// they leave and the calls they make. SetUp writes the state rows, the tuning constants and a fake
// for each neighbour the hooks reach, so a test sets just the inputs of its own hook. Fixed
// answers from the fakes, such as a surface height of 10 and a caption time of 2.5, are the source
// of many expected numbers. Because the record is reused within a test, loops must restore what
// the previous case changed before they call again.
class ShortHooksTest : public CharacterTest {
protected:
    static constexpr uint32_t c = records, view = 0x80780000, controller = 0x80781000;
    static constexpr uint32_t block = 0x80782000, platform = 0x80783000, cls = 0x80784000;

    void SetUp() override {
        CharacterTest::SetUp();
        for (int32_t s : {2, 3, 15}) state_row(s, 0, 1.0f, -1);
        s16_at(c + ch::state, 2);
        at(c + ch::view).u32(view);
        at(c + ch::input).u32(controller);
        at(c + ch::setup_entry).u32(entry(1));
        at(c + game::actor::flags).u32(0x00100000);
        at(c + game::actor::class_record).u32(cls);
        // The upper half is filled on purpose: the hook should pass on the low 16 bits, 5, and not
        // the whole word.
        fakes.fake("snd_pick_variant").args({"player", "sound", "previous"}).returns(0x00010005);
        fakes.fake("snd_play_voice_flat").args({"index", "owner"});
        // The hook takes this float as the line's length, and the knock-down timer is set from it
        // plus a margin.
        fakes.fake("cue_caption_start").args({"slot", "index", "a2", "a3"}).returns_f0(2.5f);
        fakes.fake("menu_page_open").args({"list", "template", "a", "controller"});
        fakes.fake("cam_fade_to_black").args({"view", "speed"});
        fakes.fake("player_unmark_attached_actors").args({"character"});
        fakes.fake("cont_rumble_reset").args({"controller"});
        fakes.fake("cont_set_rumble").args({"controller", "setting"});
        fakes.fake("actor_surface_param").args({"actor"}).returns_f0(10.0f);
        fakes.fake("actor_surface_record").args({"actor"}).returns(0);
        fakes.fake("cam_wobble_reset").args({"view"});
        fakes.fake("cue_voice_event_138_139").args({"character", "one"});
        at(0x800A86F4).f32(2.0f);                             // roll time
        at(0x800A86F8).f32(0.75f).f32(1.0f).f32(1.25f);       // knock-down margins
        at(0x800A86D0).f32(3.0f).f32(1.5f);                   // jump strength, float depth a
        at(0x800A86D8).f32(0.5f).f32(0.25f).f32(-4.0f);       // water: slow, rise, rise floor
        at(frame_time_factor).f32(1.0f);
    }
    // Hooks get two arguments, and the tests pass the same record for both.
    void hook(kalvo_func f) { call(f, {c, c}); }
    size_t count(const char* name) const { return fakes.calls_of(name).size(); }
};

TEST_F(ShortHooksTest, WalkingStartsOnANonZeroSpeedOnly) {
    struct Case {
        // Negative zero has a bit set but equals zero as a float. The first two cases must stay in
        // state 2, so the speeds have to be compared as floats and not as words.
        float forward, side;
        int16_t want;
    } cases[] = {{-0.0f, 0.0f, 2}, {0.0f, -0.0f, 2}, {0.0f, 0.001f, 3}, {-0.5f, 0.0f, 3}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.side);
        s16_at(c + ch::state, 2);
        at(c + ch::state_time).f32(5.0f);
        at(c + ch::forward_speed).f32(k.forward).f32(k.side);
        hook(game::player_hook_go_state_3);
        EXPECT_EQ(s16(c + ch::state), k.want);
        // The state time restarts with the change of state and is left alone without one.
        EXPECT_EQ(f32(c + ch::state_time), k.want == 3 ? 0.0f : 5.0f);
    }
}

TEST_F(ShortHooksTest, TheRollWaitsOneFramePastItsTime) {
    // The roll time is 2.0 as well, so this is the boundary case.
    at(c + ch::state_time).f32(2.0f);
    hook(game::player_hook_go_state_15);
    EXPECT_EQ(s16(c + ch::state), 2) << "exactly the time is not past it";
    const float roll = f32(c + ch::view_roll);
    EXPECT_GT(roll, 0.0f);
    // 75 degrees is about 1.309 radians. The view moves part of the way on each call, and it does
    // so before the state changes.
    EXPECT_LT(roll, 1.309f);
    at(c + ch::state_time).f32(3.0f);
    hook(game::player_hook_go_state_15);
    EXPECT_EQ(s16(c + ch::state), 15);
    EXPECT_GT(f32(c + ch::view_roll), roll) << "still rolling toward 75 degrees";
}

TEST_F(ShortHooksTest, AKnockDownSpeaksOnlyWhenNoneRuns) {
    // Time left on the timer means a line is still running, so the hook must return before making
    // a single call.
    at(c + ch::knockdown_timer).f32(0.5f);
    hook(game::player_hook_knockdown_a);
    EXPECT_EQ(fakes.calls().size(), 0u);
    EXPECT_EQ(word(c + 0x338), 0u);
    EXPECT_EQ(f32(c + ch::knockdown_timer), 0.5f);

    struct Case {
        kalvo_func hook;
        float margin;
    } cases[] = {{game::player_hook_knockdown_a, 0.75f}, {game::player_hook_knockdown_b, 1.0f},
                 {game::player_hook_knockdown_c, 1.25f}};
    at(c + 0x334).u32(0x80790000);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.margin);
        fakes.clear_calls();
        at(c + ch::knockdown_timer).f32(0.0f);
        // Bit 0 is set beforehand to show that the hook adds bit 3 and keeps the rest, which gives
        // 0x9.
        at(c + 0x338).u32(0x1);
        hook(k.hook);
        const auto picks = fakes.calls_of("snd_pick_variant");
        ASSERT_EQ(picks.size(), 1u);
        EXPECT_EQ(picks[0].a[0], 0x800E7920u);
        EXPECT_EQ(picks[0].a[1], 407u);
        EXPECT_EQ(picks[0].a[2], 0u);
        const auto plays = fakes.calls_of("snd_play_voice_flat");
        ASSERT_EQ(plays.size(), 1u);
        EXPECT_EQ(plays[0].a[0], 5u) << "the pick taken as 16 bits";
        EXPECT_EQ(plays[0].a[1], c);
        const auto captions = fakes.calls_of("cue_caption_start");
        ASSERT_EQ(captions.size(), 1u);
        EXPECT_EQ(captions[0].a[0], 0x80790000u);
        EXPECT_EQ(captions[0].a[1], 5u);
        // With the first hook this is 2.5 + 0.75 = 3.25. The three hooks differ in their margin
        // alone.
        EXPECT_EQ(f32(c + ch::knockdown_timer), 2.5f + k.margin);
        EXPECT_EQ(word(c + 0x338), 0x9u);
    }
}

TEST_F(ShortHooksTest, GoingOutOfPlayByGameKind) {
    struct Case {
        const char* name;
        bool match;
        uint8_t score;
        uint32_t view;
        uint32_t page;  // 0 none
    } cases[] = {
        {"one player: the page at once", false, 0, view, 0x004155A0},
        {"a match going on: the waiting page", true, 0, view, 0x00416BB8},
        {"a match at its score limit: no page", true, 3, view, 0},
        {"no view: no fade, no page", true, 0, 0, 0},
        {"one player without a view: no page", false, 0, 0, 0},
    };
    loose(0);
    // A score of 3 has reached the limit and 0 has not, which separates the two match rows that
    // have a view.
    at(game::match::score_limit).u32(3);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        fakes.clear_calls();
        set_multiplayer(k.match);
        at(entry(1) + 6).u8(k.score);
        at(c + ch::view).u32(k.view);
        // The match rows clear this flag, so it is set again for each case.
        at(c + game::actor::flags).u32(0x00100000);
        call(game::player_hook_out, {c, c});
        EXPECT_EQ(flags(c), k.match ? 0u : 0x00100000u);
        EXPECT_EQ(count("player_unmark_attached_actors"), k.match ? 1u : 0u);
        EXPECT_EQ(count("cont_rumble_reset"), k.match ? 1u : 0u);
        const auto rumble = fakes.calls_of("cont_set_rumble");
        ASSERT_EQ(rumble.size(), k.match ? 1u : 0u);
        if (k.match) {
            EXPECT_EQ(rumble[0].a[0], controller);
            EXPECT_EQ(rumble[0].a[1], 0u);
        }
        const auto fades = fakes.calls_of("cam_fade_to_black");
        // The fade needs both a match and a view, while the rumble and the attached actors are
        // dealt with in a match even without a view.
        ASSERT_EQ(fades.size(), k.match && k.view != 0 ? 1u : 0u);
        if (!fades.empty()) {
            EXPECT_EQ(fades[0].a[0], view);
            EXPECT_EQ(fades[0].a[1], fbits(0.1f));
        }
        const auto pages = fakes.calls_of("menu_page_open");
        ASSERT_EQ(pages.size(), k.page != 0 ? 1u : 0u);
        if (k.page != 0) {
            EXPECT_EQ(pages[0].a[0], view + 0x528);
            EXPECT_EQ(pages[0].a[1], k.page);
            EXPECT_EQ(pages[0].a[2], c);
            EXPECT_EQ(pages[0].a[3], controller);
            // The fifth argument is passed on the stack, 16 bytes above the stack pointer at the
            // call.
            EXPECT_EQ(word(pages[0].sp + 16), 0u);
        }
    }
}

TEST_F(ShortHooksTest, FloatingHoldsTheBodyBelowTheSurfaceUnlessSurfaced) {
    struct Case {
        // Either of the bits 0x20000 and 0x40000 stops the hook. 0x80000 is a neighbouring bit
        // that must not.
        uint32_t behaviour;
        bool acts;
    } cases[] = {{0x20000, false}, {0x40000, false}, {0x80000, true}, {0, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.behaviour);
        at(c + game::actor::behaviour).u32(k.behaviour);
        set_vec(c + 4, 0.0f, 4.0f, 0.0f);
        set_vec(c + 0x18, 1.0f, 2.0f, 3.0f);
        at(c + ch::speed_factor).f32(2.0f);
        at(c + 0xB44).f32(-1.0f);
        hook(game::player_hook_float_a);
        if (!k.acts) {
            EXPECT_VEC_EQ(vec(c + 4), 0.0f, 4.0f, 0.0f);
            EXPECT_VEC_EQ(vec(c + 0x18), 1.0f, 2.0f, 3.0f);
            EXPECT_EQ(f32(c + 0xB44), -1.0f);
        } else {
            // Halfway toward the surface 10 less depth 1.5 x speed factor 2.
            EXPECT_EQ(f32(c + 8), 5.5f);
            // The vertical speed is cleared, so it cannot work against the height just set, and
            // the sideways speed is kept.
            EXPECT_VEC_EQ(vec(c + 0x18), 1.0f, 0.0f, 3.0f);
            // The new height is stored here as well, so the two must agree after the hook has
            // acted.
            EXPECT_EQ(f32(c + 0xB44), 5.5f);
        }
    }
}

TEST_F(ShortHooksTest, EnteringWaterSlowsLiftsAndSways) {
    at(c + ch::speed_factor).f32(2.0f);
    // The surface is at 10 and the speed factor is 2, so 9 is above the limit of 8 and gets
    // lowered.
    at(c + 0xB44).f32(9.0f);
    at(c + ch::forward_speed).f32(4.0f).f32(-2.0f);
    set_vec(c + 0x18, 0.0f, -20.0f, 0.0f);
    at(c + ch::drowning_flag).u32(1);
    hook(game::player_hook_enter_water);
    EXPECT_EQ(f32(c + 0xB44), 8.0f) << "the surface less the speed factor, when lower";
    EXPECT_EQ(f32(c + ch::forward_speed), 2.0f);
    EXPECT_EQ(f32(c + ch::side_speed), -1.0f);
    EXPECT_EQ(f32(c + 0x1C), -4.0f) << "-20 x 0.25 raised to the floor";
    EXPECT_EQ(word(c + ch::drowning_flag), 0u);
    ASSERT_EQ(count("cam_wobble_reset"), 1u);
    EXPECT_EQ(fakes.calls_of("cam_wobble_reset")[0].a[0], view);
    const auto cue = fakes.calls_of("cue_voice_event_138_139");
    ASSERT_EQ(cue.size(), 1u);
    EXPECT_EQ(cue[0].a[1], 1u);

    at(c + 0xB44).f32(7.0f);
    // -8 x 0.25 is -2, which is above the floor of -4, so this time the floor does not come in.
    set_vec(c + 0x18, 0.0f, -8.0f, 0.0f);
    hook(game::player_hook_enter_water);
    EXPECT_EQ(f32(c + 0xB44), 7.0f) << "kept when already lower";
    EXPECT_EQ(f32(c + 0x1C), -2.0f);
}

TEST_F(ShortHooksTest, AJumpAddsTheVelocityOfWhatTheBodyStandsOn) {
    // The class value 2 times the jump strength 3 gives the upward speed of 6.
    at(cls + 0x20).f32(2.0f);
    at(platform).u8(1);
    set_vec(platform + 0x18, 1.0f, 0.5f, -1.0f);
    struct Case {
        uint32_t support;
        uint8_t kind;
        float x, y, z;
    } cases[] = {{0, 1, 7.0f, 6.0f, 9.0f}, {platform, 1, 8.0f, 6.5f, 8.0f}, {platform, 2, 7.0f, 6.0f, 9.0f}};
    uint32_t support = 0;
    // The answer is captured by reference, so each case can change what the body stands on without
    // setting up the fake again.
    fakes.fake("actor_riding_platform").args({"actor"}).then([&support](uint8_t*, kalvo_context* x) {
        kalvo::set_result_u32(x, support);
    });
    for (const Case& k : cases) {
        SCOPED_TRACE(k.support + k.kind);
        support = k.support;
        at(platform).u8(k.kind);
        // The falling speed of -3 is replaced and not added to, or the first case would give 3
        // instead of 6. On a platform of kind 1 its velocity is added on top: 7 + 1, 6 + 0.5 and 9
        // - 1. Kind 2 adds nothing.
        set_vec(c + 0x18, 7.0f, -3.0f, 9.0f);
        hook(game::player_hook_jump);
        EXPECT_VEC_EQ(vec(c + 0x18), k.x, k.y, k.z);
    }
}

TEST_F(ShortHooksTest, TheSteeringLockStopsTurningAndLooking) {
    at(block).f32(1.0f).f32(0.5f).f32(0.5f).f32(1.0f).f32(1.0f).f32(1.0f);
    at(0x800A86A8).f32(0.0f).f32(1.0f).f32(1.0f).f32(1.0f).f32(1.0f).f32(1.0f).f32(1.0f).f32(1.0f).f32(-1.0f).f32(1.0f);
    at(c + ch::turn).f32(0.5f).f32(-0.8f);
    // Both passes use the same input and start from zero. The unlocked pass shows that this input
    // does turn and look, so the zeros of the locked pass come from the lock.
    for (uint32_t lock : {1u, 0u}) {
        SCOPED_TRACE(lock);
        at(c + 0x158C).u32(lock);
        at(c + game::actor::heading).f32(0.0f);
        at(c + ch::view_pitch).f32(0.0f);
        call(game::player_turn_and_look, {c, c, block});
        if (lock != 0) {
            EXPECT_EQ(f32(c + game::actor::heading), 0.0f);
            EXPECT_EQ(f32(c + ch::view_pitch), 0.0f);
        } else {
            EXPECT_GT(f32(c + game::actor::heading), 0.0f);
            EXPECT_GT(f32(c + ch::view_pitch), 0.0f);
        }
    }
}

}  // namespace
}  // namespace character_test

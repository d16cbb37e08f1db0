// Moving platforms: the travel machine frame by frame through the real AI step
// and state machine, with the flags that make it wait, hold and pause; the sink
// phases; the placement (easing, shape, bob, yaw, floor triangles); the transform;
// the animation ids and the trigger actions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "actors/moving_kinds.h"
#include "level_kind_fixture.h"
#include "math/math.h"

namespace actor_test {
namespace {

namespace ac = game::actor;
namespace bh = game::behaviour;
namespace pf = game::platform;

// Fixture for one platform whose numbers make a frame easy to follow: a frame lasts 0.5 and the
// travel time is 2.0, so progress moves by 0.5 / 2.0 = 0.25 a frame, and each wait of 1.0 lasts
// two frames. Tests override single class fields after SetUp, and the looped ones call SetUp again
// to start each case afresh.
class PlatformTest : public LevelKindTest {
protected:
    void SetUp() override {
        LevelKindTest::SetUp();
        // Each row holds the state number and two function addresses. The first is the enter
        // function, which RequestsAreUsedUpUnlessKept calls directly. States 0 and 2 wait at home
        // and at the end; states 1 and 3 travel out and back.
        table(pf::state_table, {{0, 0x0024A3E8, 0x0024A414},
                                {1, 0x0024A4B4, 0x0024A510},
                                {2, 0x0024A5B0, 0x0024A5DC},
                                {3, 0x0024A67C, 0x0024A6D8}});
        level.set_u32(cls + game::class_rec::id, 2);
        level.set_f32(pf::progress_limit, 1.0f);
        level.set_f32(pf::out_end, 1.0f);
        level.set_f32(pf::bob_start, 3.0f);
        level.set_f32(pf::half_yaw, 0.5f);
        level.set_f32(pf::spin_factor, 2.0f);
        // Multipliers of the bob phase in the second, third and fourth sine, and the common factor
        // of their sum. The four sines case of the placement test builds its expected height from
        // the same 2, 3, 5 and 0.25, so both places must change together.
        level.set_f32(pf::bob_c1, 2.0f);
        level.set_f32(pf::bob_c2, 3.0f);
        level.set_f32(pf::bob_c3, 5.0f);
        level.set_f32(pf::bob_k, 0.25f);
        level.set_f32(pf::shake_low, -0.5f);
        level.set_f32(pf::shake_high, 0.5f);
        level.set_f32(pf::shake_time, 0.5f);
        // math_ease_sine: (1 - cos(clamp(x, 0, 1) * pi)) * 0.5
        level.set_floats(0x800A9A80, {1.0f, 3.14159265f, 1.0f, 0.5f});
        // Shape 1 keeps the level's floor triangles out of most tests; the floor triangle test
        // switches to 0. Bob mode 3 and yaw mode 3 add no motion and easing 1 is linear, so by
        // default the wanted height depends on home, rise, progress and the sink offset alone.
        kalvo::write_u16(rdram, cls + pf::shape, 1);
        kalvo::write_u8(rdram, cls + pf::bob_mode, 3);
        kalvo::write_u8(rdram, cls + pf::easing, 1);
        kalvo::write_u8(rdram, cls + pf::yaw_mode, 3);
        level.set_f32(cls + pf::travel_time, 2.0f);
        level.set_f32(cls + pf::home_wait, 1.0f);
        level.set_f32(cls + pf::end_wait, 1.0f);
        level.set_f32(cls + pf::rise, 4.0f);
        // Tests that loop over cases call SetUp once per case, while the fakes need registering
        // just once per test. What has to be fresh for each case must therefore stand above this
        // line.
        if (!first_set_up()) return;
        fakes.fake("trig_fire_for_actor").args({"actor", "mask", "by"});
        fakes.fake("actor_sense_surroundings").args({"actor", "behaviour"});
        fakes.fake("actor_physics_step").args({"actor", "behaviour"});
        // A fixed random value makes the shake exact: every axis of the offset becomes 0.25, which
        // lies inside the range -0.5 to 0.5 set above.
        fakes.fake("rand_float_range").returns_f0(0.25f);
    }
    // Writes the home point into the behaviour block before the set-up runs, and the set-up leaves
    // it there: the think test later finds the wanted position at exactly this point. A test that
    // changes class fields the set-up reads must do so before calling this.
    void init() {
        level.set_floats(b + pf::home, {1.5f, -2.0f, 8.0f});
        hook(game::platform_init);
    }
    // One frame of the world pass for the platform: its AI step, at frame time
    // 0.5 (the state step scales the factor by the row's speed for the update).
    void frame() {
        // Written again for every frame, so a factor scaled during the previous step cannot carry
        // over and each frame starts from the same 0.5.
        level.set_f32(frame_time_factor, 0.5f);
        hook(game::actor_ai_step);
    }
    float progress() const { return f32(b + pf::progress); }
    void set_behaviour(uint32_t flags) { level.set_u32(b + bh::flags, flags); }
    // The trigger masks fired since the last SetUp, in call order; the mask is the second argument
    // of the faked call.
    std::vector<uint32_t> masks() const {
        std::vector<uint32_t> r;
        for (const fh_test::FakeCall& c : fakes.calls_of("trig_fire_for_actor")) r.push_back(c.a[1]);
        return r;
    }
    // The frames (1-based) at which the state changed, up to `frames`.
    std::vector<std::pair<int, int>> run(int frames) {
        // The starting state is not recorded, and the state is sampled once after each frame, so
        // two changes inside one frame would show as one. Pairs are (frame, new state).
        std::vector<std::pair<int, int>> changes;
        int last = state();
        for (int i = 1; i <= frames; ++i) {
            frame();
            // The assignment inside the argument stores the new state in the pair and also makes
            // it the value the next frame is compared with.
            if (state() != last) changes.emplace_back(i, last = state());
        }
        return changes;
    }
};

using Changes = std::vector<std::pair<int, int>>;

TEST_F(PlatformTest, SetUpFromItsClass) {
    level.set_f32(cls + pf::start_progress, 0.5f);
    level.set_u32(cls + game::level_kind::class_flags, pf::starts_still);
    // Values other than zero, so that the zeros expected below prove that the set-up clears the
    // offset and the counter and does not merely find them clear.
    level.set_f32(b + pf::offset, 7.0f);
    level.set_f32(b + pf::sink_counter, 7.0f);
    // Both bits are set beforehand and just state_changed is expected afterwards: with
    // starts_still in the class flags, the set-up takes the active bit away.
    set_flags(a, ac::active | ac::state_changed);
    init();
    EXPECT_EQ(word(b + bh::state_table), pf::state_table);
    EXPECT_EQ(word(b + bh::think_hook), 0x0024A314u);
    EXPECT_EQ(word(b + bh::transform_hook), 0x0024A1F4u);
    EXPECT_EQ(progress(), 0.5f);
    EXPECT_EQ(f32(b + pf::bob_phase), 1.5f);
    EXPECT_EQ(f32(b + pf::offset), 0.0f);
    EXPECT_EQ(f32(b + pf::sink_counter), 0.0f);
    EXPECT_EQ(state(), 0);
    EXPECT_EQ(flags(a), ac::state_changed);
}

TEST_F(PlatformTest, TravelsOutAndBackWithItsWaits) {
    init();
    // Wait 0.5, 1.0: state 1 on frame 2. Progress 0.25, 0.5, 0.75, 1.0 on frames 3 to 6: state 2
    // on frame 6. Another two frames of waiting give state 3 on frame 8, and four frames back to 0
    // give state 0 on frame 12. A limit that is reached changes the state in that same frame, and
    // the new state's own work starts one frame later.
    EXPECT_EQ(run(12), (Changes{{2, 1}, {6, 2}, {8, 3}, {12, 0}}));
    EXPECT_EQ(progress(), 0.0f);
    // Entering states 1 and 3 fired the opened and closed triggers.
    EXPECT_EQ(masks(), (std::vector<uint32_t>{pf::opened_trigger, pf::closed_trigger}));
}

TEST_F(PlatformTest, FlagsThatHoldOrPauseTheTravel) {
    struct Case {
        const char* name;
        uint32_t flags, behaviour;
        int start_state;
        float start_progress;
        int frames;
        int state;
        float progress;
    };
    // The frame counts are chosen so that a missing hold would show. Six frames are three times
    // the wait of 1.0, while two frames are just enough to leave. Three paused frames would
    // otherwise move progress by 0.75, and the single frame of a case that goes on moves it by
    // 0.25, up from 0.5 to 0.75 or down to 0.25.
    const Case cases[] = {
        {"open request needed, none", pf::needs_open, 0, 0, 0.0f, 6, 0, 0.0f},
        {"open request needed, given", pf::needs_open, pf::open_request, 0, 0.0f, 2, 1, 0.0f},
        {"player needed, none", pf::leaves_home_with_player, 0, 0, 0.0f, 6, 0, 0.0f},
        {"player needed, on", pf::leaves_home_with_player, pf::player_on, 0, 0.0f, 2, 1, 0.0f},
        {"player holds at home", pf::player_holds_home, pf::player_on, 0, 0.0f, 6, 0, 0.0f},
        {"player holds at the end", pf::player_holds_end, pf::player_on, 2, 1.0f, 6, 2, 1.0f},
        {"close request needed, given", pf::needs_close, pf::close_request, 2, 1.0f, 2, 3, 1.0f},
        {"out pauses without a player", pf::out_needs_player, 0, 1, 0.5f, 3, 1, 0.5f},
        {"out pauses with a player", pf::out_without_player, pf::player_on, 1, 0.5f, 3, 1, 0.5f},
        {"out goes on with a player", pf::out_needs_player, pf::player_on, 1, 0.5f, 1, 1, 0.75f},
        {"back pauses without a player", pf::back_needs_player, 0, 3, 0.5f, 3, 3, 0.5f},
        {"back pauses with a player", pf::back_without_player, pf::player_on, 3, 0.5f, 3, 3, 0.5f},
        {"back goes on without a player", pf::back_without_player, 0, 3, 0.5f, 1, 3, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The class flags go in before the set-up, but state, progress and behaviour flags after
        // it, because the set-up writes state 0 and the class's start progress and would undo the
        // case's starting point.
        level.set_u32(cls + pf::flags, c.flags);
        init();
        set_state(c.start_state);
        level.set_f32(b + pf::progress, c.start_progress);
        set_behaviour(c.behaviour);
        run(c.frames);
        EXPECT_EQ(state(), c.state);
        EXPECT_EQ(progress(), c.progress);
    }
}

TEST_F(PlatformTest, RequestsAreUsedUpUnlessKept) {
    // One call of an enter function: the class flags, the function, the request bit it should
    // clear (0 when the class keeps it) and the trigger it should fire (0 for none).
    struct Case {
        uint32_t flags;
        kalvo_func enter;
        uint32_t request, mask;
    };
    // States 0 and 1 both use up the open request, states 2 and 3 the close request. The two
    // waiting states fire nothing; the two travelling ones fire their trigger whether or not the
    // request is kept.
    const Case cases[] = {
        {0, game::func_0024A3E8, pf::open_request, 0},
        {pf::keeps_open, game::func_0024A3E8, 0, 0},
        {0, game::func_0024A4B4, pf::open_request, pf::opened_trigger},
        {pf::keeps_open, game::func_0024A4B4, 0, pf::opened_trigger},
        {0, game::func_0024A5B0, pf::close_request, 0},
        {pf::keeps_close, game::func_0024A5B0, 0, 0},
        {0, game::func_0024A67C, pf::close_request, pf::closed_trigger},
        {pf::keeps_close, game::func_0024A67C, 0, pf::closed_trigger},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flags << " " << c.mask);
        SetUp();
        level.set_u32(cls + pf::flags, c.flags);
        // Both requests and an unrelated bit 1 are set, so the check also shows that an enter
        // function clears its own request and leaves the other one and the remaining flags alone.
        set_behaviour(pf::open_request | pf::close_request | 1);
        hook(c.enter);
        EXPECT_EQ(word(b + bh::flags), (pf::open_request | pf::close_request | 1) & ~c.request);
        EXPECT_EQ(masks(), c.mask ? std::vector<uint32_t>{c.mask} : std::vector<uint32_t>{});
    }
}

TEST_F(PlatformTest, TriggerActions) {
    init();
    // Sent out at once, awake.
    set_flags(a, 0);
    // The action leaves an open request, wakes the actor and switches to state 1 within the call,
    // without a frame in between. The enter function runs as part of that, which is why the
    // trigger has already fired and the request is gone below.
    hook(game::func_0024A778);
    EXPECT_EQ(state(), 1);
    EXPECT_EQ(flags(a), ac::active | ac::state_changed);
    // The request got the platform moving and was used up on entering state 1,
    // or kept when the class keeps it.
    EXPECT_EQ(word(b + bh::flags), 0u);
    EXPECT_EQ(masks(), std::vector<uint32_t>{pf::opened_trigger});
    // With both keep flags set, the request survives entering the state. This makes visible that
    // the actions really set it, since without the flags it is cleared before the test can look.
    level.set_u32(cls + pf::flags, pf::keeps_open | pf::keeps_close);
    set_state(0);
    hook(game::func_0024A778);
    EXPECT_EQ(word(b + bh::flags), pf::open_request);
    set_flags(a, 0);
    set_behaviour(0);
    hook(game::func_0024A7B8);
    EXPECT_EQ(state(), 3);
    EXPECT_EQ(flags(a), ac::active | ac::state_changed);
    EXPECT_EQ(word(b + bh::flags), pf::close_request);
    level.set_u32(cls + pf::flags, 0);
    // Requests and the wake leave the state.
    set_flags(a, 0);
    set_behaviour(0);
    // The first of these two adds the open request and the second adds the close request without
    // dropping the first. The state stays 3 through both and through the plain wake that follows.
    hook(game::func_0024A8F8);
    EXPECT_EQ(word(b + bh::flags), pf::open_request);
    hook(game::func_0024A920);
    EXPECT_EQ(word(b + bh::flags), pf::open_request | pf::close_request);
    EXPECT_EQ(flags(a), ac::active | ac::state_changed);
    set_flags(a, 0);
    call(game::func_0024A8E0, {a});
    EXPECT_EQ(flags(a), ac::active | ac::state_changed);
    EXPECT_EQ(state(), 3);
    // The world bit, on the actor and by number.
    set_flags(a, 0);
    // Enabling sets the world bit and marks the state as changed but does not make the actor
    // active. Disabling further down clears the bit and that mark together, leaving no flags at
    // all.
    call(game::func_0024A7F8, {a});
    EXPECT_TRUE(bit(a));
    EXPECT_EQ(flags(a), ac::state_changed);
    EXPECT_EQ(call(game::platform_enabled, {a}).v0, 1u);
    call(game::func_0024A868, {a});
    EXPECT_FALSE(bit(a));
    EXPECT_EQ(flags(a), 0u);
    const uint32_t p = parameters(0, 1);
    call(game::func_0024A838, {p});
    EXPECT_TRUE(bit(a));
    call(game::func_0024A8B0, {p});
    EXPECT_FALSE(bit(a));
}

// The test's own copy of the game's sine easing, with the input clamped to 0..1. For example
// ease(0.5) is 0.5, while ease(0.25) is about 0.146, well below linear.
float ease(float x) { return (1.0f - std::cos(std::min(std::max(x, 0.0f), 1.0f) * 3.14159265f)) * 0.5f; }

// The landed flag is set once and stays, so the counter grows by 0.5 a frame and reaches the
// trigger of 1.0 on frame 2, which starts phase 3, the shake. Phase 1 then sinks, phase 2 rises
// and phase 0 is idle again.
TEST_F(PlatformTest, ShakesSinksAndRisesBackFrameByFrame) {
    level.set_u32(cls + pf::flags, pf::shakes | pf::sinks);
    level.set_f32(cls + pf::sink_trigger, 1.0f);
    level.set_f32(cls + pf::sink_time, 1.0f);
    level.set_f32(cls + pf::sink_depth, 2.0f);
    init();
    set_behaviour(pf::landed);
    std::vector<std::pair<int, int>> changes;
    int last = 0;
    // Unlike the travel, a timed phase ends on the frame after its timer reaches the limit. The
    // sink starts on frame 4, is half done on frame 5 at -2 * 0.5 = -1, is complete at -2 on frame
    // 6 and gives way to the rise on frame 7. The rise likewise is back at 0 on frame 9 and ends
    // on frame 10.
    for (int i = 1; i <= 10; ++i) {
        frame();
        const int phase = kalvo::read_s8(rdram, b + pf::sink_phase);
        if (phase != last) changes.emplace_back(i, last = phase);
        if (i == 3) EXPECT_VEC_EQ(vec(b + pf::offset), 0.25f, 0.25f, 0.25f);
        if (i == 5) {
            EXPECT_FLOAT_EQ(f32(b + pf::offset + 4), -2.0f * ease(0.5f));
        }
        if (i == 6) {
            EXPECT_FLOAT_EQ(f32(b + pf::offset + 4), -2.0f);
        }
        if (i == 9) {
            EXPECT_FLOAT_EQ(f32(b + pf::offset + 4), 0.0f);
        }
    }
    EXPECT_EQ(changes, (Changes{{2, 3}, {4, 1}, {7, 2}, {10, 0}}));
    // The counter is back at zero once the platform is idle, so a further landing has to build up
    // to the trigger again.
    EXPECT_EQ(f32(b + pf::sink_counter), 0.0f);
}

TEST_F(PlatformTest, SinkPhaseCases) {
    struct Case {
        const char* name;
        uint32_t flags, behaviour;
        int8_t phase;
        float timer, counter;
        int8_t phase_after;
        float counter_after;
        bool active_after;
    };
    const uint32_t sink = pf::sinks;
    // Counting cases start at 0.5, one step short of the trigger of 1.0, so a single step decides
    // them. Cases in phase 1 start with the timer at the sink time of 1.0, the moment at which the
    // platform rises, stays down or stops. Falling with the stop flag loses the active bit from
    // timer 0, without waiting for that time.
    const Case cases[] = {
        {"no sink flags: idle stays idle", 0, pf::landed, 0, 0.0f, 0.5f, 0, 0.5f, true},
        {"counting needs a player: reset", sink | pf::counts_with_player, pf::landed, 0, 0.0f, 0.5f, 0, 0.0f, true},
        {"counting with a player", sink | pf::counts_with_player, pf::player_on, 0, 0.0f, 0.5f, 1, 1.0f, true},
        {"nothing landed, nothing counted", sink, 0, 0, 0.0f, 0.0f, 0, 0.0f, true},
        {"falling without sinking", pf::falls, pf::landed, 0, 0.0f, 0.5f, 4, 1.0f, true},
        {"sunk and stopped", sink | pf::stops, 0, 1, 1.0f, 0.0f, 1, 0.0f, false},
        {"rises only with a player: none", sink | pf::rises_with_player, 0, 1, 1.0f, 0.0f, 1, 0.0f, true},
        {"rises only with a player: on", sink | pf::rises_with_player, pf::player_on, 1, 1.0f, 0.0f, 2, 0.0f, true},
        {"rises only without a player: on", sink | pf::rises_without_player, pf::player_on, 1, 1.0f, 0.0f, 1, 0.0f,
         true},
        {"falling is final", pf::falls, 0, 4, 1.0f, 0.0f, 4, 0.0f, true},
        {"falling and stopping", pf::falls | pf::stops, 0, 4, 0.0f, 0.0f, 4, 0.0f, false},
        {"a phase outside 0..4 changes nothing", sink, pf::landed, 7, 0.25f, 0.5f, 7, 0.5f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        level.set_u32(cls + pf::flags, c.flags);
        level.set_f32(cls + pf::sink_trigger, 1.0f);
        level.set_f32(cls + pf::sink_time, 1.0f);
        level.set_f32(cls + pf::sink_depth, 2.0f);
        set_behaviour(c.behaviour);
        kalvo::write_u8(rdram, b + pf::sink_phase, static_cast<uint8_t>(c.phase));
        // The 5 is a marker. A phase change overwrites it with 0xFF, which matches none of the
        // states 0 to 3, so the row is entered again although the state number is the same.
        kalvo::write_u8(rdram, b + bh::entered_state, 5);
        level.set_f32(b + pf::sink_timer, c.timer);
        level.set_f32(b + pf::sink_counter, c.counter);
        // An offset that no case would produce by itself, so that the check for phase 7 can tell
        // an untouched height from a recomputed one.
        level.set_f32(b + pf::offset + 4, 9.0f);
        set_flags(a, ac::active);
        hook(game::platform_sink_step);
        EXPECT_EQ(kalvo::read_s8(rdram, b + pf::sink_phase), c.phase_after);
        EXPECT_EQ(f32(b + pf::sink_counter), c.counter_after);
        EXPECT_EQ((flags(a) & ac::active) != 0, c.active_after);
        // A change of phase has the row entered again for its animation.
        EXPECT_EQ(kalvo::read_u8(rdram, b + bh::entered_state), c.phase_after != c.phase ? 0xFF : 5);
        if (c.phase == 7) {
            EXPECT_EQ(f32(b + pf::sink_timer), 0.25f);
            EXPECT_EQ(f32(b + pf::offset + 4), 9.0f);
        }
    }
}

TEST_F(PlatformTest, AnimationBySinkPhaseAndState) {
    struct Case {
        int8_t phase, state;
        uint32_t id;
    };
    // The sink phase is looked at first. In phase 0 the state decides: 21100 while waiting (0, 2)
    // and 21110 while travelling (1, 3). Phases 1 to 4 have their own ids whatever the state. A
    // phase outside 0..4 gives 21100 even in state 1, where phase 0 would give 21110.
    const Case cases[] = {{0, 0, 21100}, {0, 1, 21110}, {0, 2, 21100}, {0, 3, 21110}, {1, 1, 21140},
                          {2, 0, 21140}, {3, 0, 21120}, {4, 3, 21130}, {7, 1, 21100}, {-1, 1, 21100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.phase) << " " << int(c.state));
        kalvo::write_u8(rdram, b + pf::sink_phase, static_cast<uint8_t>(c.phase));
        kalvo::write_u8(rdram, b + bh::state, static_cast<uint8_t>(c.state));
        EXPECT_EQ(call(game::platform_anim_id, {a}).v0, c.id);
    }
}

TEST_F(PlatformTest, PlacementOfTheWantedPositionAndYaw) {
    struct Case {
        const char* name;
        uint8_t easing, bob, yaw_mode;
        uint32_t row_flags;
        float progress, distance, bearing;
        V3 wanted;
        float yaw;
    };
    const float pi = 3.14159265f;
    // u is the bob phase and amp the bob amplitude. For these values the one sine adds 2 * 0.479 =
    // 0.959 and the four sines add 2 * 0.25 * 2.917 = 1.458 to the height.
    const float u = 0.5f, amp = 2.0f;
    const float four = amp * 0.25f * (std::sin(u) + std::sin(2 * u) + std::sin(3 * u) + std::sin(5 * u));
    // The height is home -2 plus rise 4 times the eased progress: 0 at half way and 2 at the end.
    // Progress 1.5 also gives 2, because the clamp applies to the calculation and the stored value
    // stays 1.5. Sideways travel adds the distance times the sine of the bearing to x and times
    // its cosine to z.
    const Case cases[] = {
        {"linear", 1, 3, 3, 0, 0.5f, 0, 0, {1.5f, 0.0f, 8.0f}, 0.25f},
        {"eased", 0, 3, 3, 0, 0.25f, 0, 0, {1.5f, -2.0f + 4.0f * ease(0.25f), 8.0f}, 0.25f},
        {"clamped", 1, 3, 3, 0, 1.5f, 0, 0, {1.5f, 2.0f, 8.0f}, 0.25f},
        {"sideways", 1, 3, 3, 0, 1.0f, 10.0f, pi / 2, {11.5f, 2.0f, 8.0f + 10.0f * std::cos(pi / 2)}, 0.25f},
        {"one sine", 1, 0, 3, 0, 0.0f, 0, 0, {1.5f, -2.0f + amp * std::sin(u), 8.0f}, 0.25f},
        {"four sines", 1, 1, 3, 0, 0.0f, 0, 0, {1.5f, -2.0f + four, 8.0f}, 0.25f},
        {"turn with travel", 1, 3, 0, 0, 0.5f, 0, 0, {1.5f, 0.0f, 8.0f}, 0.75f + 0.5f * 1.0f},
        {"spin", 1, 3, 1, 0, 0.0f, 0, 0, {1.5f, -2.0f, 8.0f}, 0.25f + 2.0f},
        {"spin held by the row", 1, 3, 1, pf::no_spin, 0.0f, 0, 0, {1.5f, -2.0f, 8.0f}, 0.25f},
        {"spin always", 1, 3, 2, pf::no_spin, 0.0f, 0, 0, {1.5f, -2.0f, 8.0f}, 0.25f + 2.0f},
        {"fixed yaw", 1, 3, 5, 0, 1.0f, 0, 0, {1.5f, 2.0f, 8.0f}, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        level.set_f32(cls + pf::distance, c.distance);
        level.set_f32(cls + pf::bearing, c.bearing);
        level.set_f32(cls + pf::bob_amplitude, amp);
        level.set_f32(cls + pf::turn, 1.0f);
        kalvo::write_u8(rdram, cls + pf::easing, c.easing);
        kalvo::write_u8(rdram, cls + pf::bob_mode, c.bob);
        kalvo::write_u8(rdram, cls + pf::yaw_mode, c.yaw_mode);
        level.set_floats(b + pf::home, {1.5f, -2.0f, 8.0f});
        // The home yaw differs from the current heading of 0.25, so the results show which one a
        // mode starts from: mode 0 sets the yaw from home, modes 1 and 2 add to the current
        // heading, and modes 3 and 5 leave it.
        level.set_f32(b + pf::home_yaw, 0.75f);
        level.set_f32(a + ac::heading, 0.25f);
        level.set_u32(b + bh::row_flags, c.row_flags);
        level.set_f32(b + pf::progress, c.progress);
        level.set_f32(b + pf::bob_phase, u);
        hook(game::platform_place);
        const V3 w = vec(b + bh::wanted);
        EXPECT_FLOAT_EQ(w.x, c.wanted.x);
        EXPECT_FLOAT_EQ(w.y, c.wanted.y);
        EXPECT_FLOAT_EQ(w.z, c.wanted.z);
        EXPECT_FLOAT_EQ(f32(a + ac::heading), c.yaw);
        EXPECT_EQ(f32(b + pf::progress), c.progress) << "kept as it was";
    }
    // The offsets of the sink phases add last.
    level.set_floats(b + pf::offset, {1.0f, -1.0f, 0.5f});
    level.set_f32(b + pf::progress, 0.0f);
    kalvo::write_u8(rdram, cls + pf::bob_mode, 3);
    hook(game::platform_place);
    EXPECT_VEC_EQ(vec(b + bh::wanted), 2.5f, -3.0f, 8.5f);
}

TEST_F(PlatformTest, TopOfFloorTrianglesFollowsTheWantedHeight) {
    fh_test::StandardLevel s(level);
    level.set_u32(a + ac::floor_tri, s.tri(fh_test::StandardLevel::flat_a));
    level.set_floats(a + ac::position, {5.0f, 1.0f, 5.0f});
    kalvo::write_u16(rdram, cls + pf::shape, 0);
    level.set_floats(b + pf::home, {5.0f, 1.0f, 5.0f});
    // Rise 0 without bob or offsets: the heights stay.
    level.set_f32(cls + pf::rise, 0.0f);
    level.set_f32(b + pf::progress, 0.5f);
    hook(game::platform_place);
    for (uint32_t v = 0; v < 4; ++v) EXPECT_EQ(f32(level.vertex(v) + 4), 0.0f) << v;
    // Half way up a rise of 4: the group is raised by the change of the wanted
    // height; the platform itself is moved by its update, not here.
    level.set_f32(cls + pf::rise, 4.0f);
    // The wanted height becomes 1 + 4 * 0.5 = 3, which is 2 above the platform's position at 1, so
    // the four vertices at 0 go to 2.
    hook(game::platform_place);
    for (uint32_t v = 0; v < 4; ++v) EXPECT_EQ(f32(level.vertex(v) + 4), 2.0f) << v;
    EXPECT_EQ(f32(level.vertex(4) + 4), 10.0f) << "another surface";
    EXPECT_VEC_EQ(vec(a + ac::position), 5.0f, 1.0f, 5.0f);
}

TEST_F(PlatformTest, TransformLimitsThePositionAndSwapsRows) {
    level.set_floats(a + ac::position, {30000.0f, 0.0f, 0.0f});
    level.set_floats(a + ac::scale, {1.0f, 2.0f, 3.0f});
    level.set_floats(a + ac::extra_rotation, {0, 0, 0, 1});
    level.set_floats(a + ac::body_tilt, {0, 0, 0, 1});
    level.set_f32(a + ac::heading, 0.0f);
    // The position field itself is cut to 20000, and the matrix takes its translation from the cut
    // value. Both rotations are the identity here, so what remains is the scale, with the second
    // and third rows exchanged: z with scale 3 comes before y with scale 2.
    hook(game::platform_transform);
    EXPECT_VEC_EQ(vec(a + ac::position), 20000.0f, 0.0f, 0.0f);
    const uint32_t m = a + ac::world_matrix;
    const float want[4][3] = {{1, 0, 0}, {0, 0, 3}, {0, 2, 0}, {20000, 0, 0}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(f32(m + 16 * r + 4 * c), want[r][c]) << r << "," << c;
    // The yaw turns the model about y: a quarter turn takes x to -z.
    level.set_f32(a + ac::heading, 3.14159265f / 2);
    level.set_floats(a + ac::scale, {1.0f, 1.0f, 1.0f});
    hook(game::platform_transform);
    // The absolute values leave the sign of the turned axis open. Together with the zero below,
    // this shows that the first row has swung out of x into z. The tolerance covers the rounding
    // of pi in single precision.
    EXPECT_NEAR(std::fabs(f32(m + 4 * 2)) + std::fabs(f32(m + 16 + 4 * 2)), 1.0f, 1e-5);
    EXPECT_NEAR(f32(m), 0.0f, 1e-6);
}

TEST_F(PlatformTest, ThinkFollowsTheWorldBitAndRunsEveryLayer) {
    init();
    level.set_f32(cls + pf::bob_rate, 2.0f);
    set_flags(a, ac::state_changed | ac::collision_move);
    // With the world bit clear, both flags are dropped, yet the bob phase still advances. A
    // disabled platform therefore comes back with its bob moved on, not where it stopped.
    hook(game::platform_think);
    EXPECT_EQ(flags(a), 0u);
    EXPECT_EQ(f32(b + pf::bob_phase), 1.0f);
    set_bit(a, true);
    hook(game::platform_think);
    EXPECT_EQ(flags(a), ac::collision_move);
    // The placement ran: the wanted position is the home point.
    EXPECT_VEC_EQ(vec(b + bh::wanted), 1.5f, -2.0f, 8.0f);
    // The no-op callback must leave alone the flag that the think step has just set.
    call(game::actor_noop_callback, {a, b});
    EXPECT_EQ(flags(a), ac::collision_move);
}

}  // namespace
}  // namespace actor_test

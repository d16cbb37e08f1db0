// Levers: set-up in the state of the world bit, announced to itself; the on and
// off points of the pull's animation, the second channel while it blends in, and
// the played-through pull; the return timer and the timed lever; the small hooks
// of the lever's rows; and the shared think hook with its three copies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "level_kind_fixture.h"

namespace actor_test {
namespace levers_test {

namespace ac = game::actor;
namespace bh = game::behaviour;
namespace lv = game::lever;

// Drives the lever hooks on actor a and its behaviour record b, with the real state changes and
// world bits but with events, triggers and voices faked. A lever's position shows in two places,
// its world bit and its state: state 0 goes with the bit set and event 6, state 1 with the bit
// clear and event 7. Tests that skip lever_init must store the state table in b themselves before
// set_state, which looks up its row there.
constexpr uint32_t row_hook_at = 0x00300000;
// Set by the one test that uses row_hook, to a vector local to that test.
std::vector<std::array<uint32_t, 4>>* g_row_hook_calls = nullptr;
// Keeps the four argument registers, so the test can prove that the think hook passes on all it
// was given.
void row_hook(uint8_t*, kalvo_context* ctx) {
    g_row_hook_calls->push_back({U32(ctx->r4), U32(ctx->r5), U32(ctx->r6), U32(ctx->r7)});
}

// Adds the lever's two-row table, its class points and the shorthands that place an animation at a
// chosen frame.
class LeverTest : public LevelKindTest {
protected:
    void SetUp() override {
        LevelKindTest::SetUp();
        table(lv::state_table, {{0}, {1}});
        // The two products are chosen to agree: 5 * 0.1 and 2 * 0.25 are both half of the
        // animation, so 5.0 of 10 frames is the turning point in both directions.
        level.set_f32(lv::on_scale, 0.1f);
        level.set_f32(lv::off_scale, 0.25f);
        kalvo::write_u8(rdram, cls + lv::on_point, 5);
        kalvo::write_u8(rdram, cls + lv::off_point, 2);
        // The memory above is written on each SetUp, the fakes are registered once.
        if (!first_set_up()) return;
        fakes.fake("actor_send_event").args({"receiver", "party", "event", "x"}).stack(0x10, "y").stack(0x14, "z").stack(
            0x18, "w3");
        fakes.fake("trig_fire_for_actor").args({"actor", "mask", "by"});
        fakes.fake("cue_voice_first_player").args({"line", "player"});
    }
    // The event numbers sent so far, in order; 6 announces on and 7 announces off.
    std::vector<uint32_t> events() const {
        std::vector<uint32_t> r;
        for (const fh_test::FakeCall& c : fakes.calls_of("actor_send_event")) r.push_back(c.a[2]);
        return r;
    }
    // The pull's animation: n frames, at frame t.
    void anim(int16_t n, float t) {
        // The length is a half-word 8 bytes into the channel whose first word is the time as a
        // float.
        kalvo::write_u16(rdram, a + ac::current_anim + 8, static_cast<uint16_t>(n));
        level.set_f32(a + ac::current_anim, t);
    }
    // Sets the flag as well as the second channel's length and time, since without the flag the
    // hooks go by the current animation.
    void blending(int16_t n, float t) {
        set_flags(a, flags(a) | ac::blending);
        kalvo::write_u16(rdram, a + ac::blend_length, static_cast<uint16_t>(n));
        level.set_f32(a + ac::blend_time, t);
    }
    float timer() const { return f32(b + lv::return_timer); }
    // The length goes in as the float's raw bits, because the call takes integer words.
    void extend(float t) { call(game::beh_extend_timer, {a, b, fbits(t)}); }
};

// The world bit decides the starting state, and the lever sends itself the matching event with its
// own position. Being in play changes neither; it only decides whether flag 0x40000000 is set.
TEST_F(LeverTest, SetUpInTheStateOfItsWorldBitAndAnnouncedToItself) {
    struct Case {
        bool bit, in_play;
        int8_t state;
        uint32_t event;
    };
    for (const Case& c : {Case{true, false, 0, 6}, Case{false, false, 1, 7}, Case{true, true, 0, 6}}) {
        SCOPED_TRACE(std::to_string(c.bit) + " in play " + std::to_string(c.in_play));
        SetUp();
        set_bit(a, c.bit);
        in_play(c.in_play);
        hook(game::lever_init);
        EXPECT_EQ(word(b + bh::state_table), lv::state_table);
        EXPECT_EQ(word(b + bh::think_hook), 0x0024C870u);
        EXPECT_EQ(state(), c.state);
        EXPECT_EQ(word(b + lv::start_state), static_cast<uint32_t>(c.state));
        const std::vector<fh_test::FakeCall> sent = fakes.calls_of("actor_send_event");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].a[0], a);
        EXPECT_EQ(sent[0].a[1], a);
        EXPECT_EQ(sent[0].a[2], c.event);
        // The position is the fixture's 1.5, -2, 8; x travels in a register, y and z on the stack.
        EXPECT_EQ(sent[0].a[3], fbits(1.5f));
        EXPECT_EQ(sent[0].shown[4].second, fh_test::show_word(fbits(-2.0f)));
        EXPECT_EQ(sent[0].shown[5].second, fh_test::show_word(fbits(8.0f)));
        EXPECT_EQ(sent[0].shown[6].second, "0");
        EXPECT_EQ(bit(a), c.bit) << "set-up leaves the bit";
        EXPECT_EQ((flags(a) & 0x40000000) != 0, !c.in_play);
    }
}

// The point is 5 * 0.1 times the length: 5.0 for 10 frames, 1.5 for 3. A two-frame animation does
// not wait for its point, unless a blend is running, in which case the blending channel's 10
// frames are measured instead. A play count of 1 also turns the lever on, but not during a blend.
TEST_F(LeverTest, TurnsOnAtItsPointOfThePull) {
    struct Case {
        const char* name;
        int16_t n;
        float t;
        bool blend;
        int16_t blend_n;
        float blend_t;
        uint8_t plays;
        bool on;
    };
    // c_on 5 at scale 0.1 of the frames: 5.0 of 10.
    const Case cases[] = {
        {"frame 4.5 of 10", 10, 4.5f, false, 0, 0, 0, false},
        {"frame 5.0 of 10", 10, 5.0f, false, 0, 0, 0, true},
        {"3 frames reach 1.5", 3, 1.5f, false, 0, 0, 0, true},
        {"2 frames at once", 2, 0.0f, false, 0, 0, 0, true},
        {"2 frames blending, 4.5 of 10", 2, 0.0f, true, 10, 4.5f, 0, false},
        {"2 frames blending, 5.0 of 10", 2, 0.0f, true, 10, 5.0f, 0, true},
        {"played through", 10, 0.0f, false, 0, 0, 1, true},
        {"played through while blending", 10, 0.0f, true, 10, 0.0f, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        set_bit(a, false);
        anim(c.n, c.t);
        if (c.blend) blending(c.blend_n, c.blend_t);
        set_play_count(c.plays);
        hook(game::lever_frame_on);
        EXPECT_EQ(bit(a), c.on);
        EXPECT_EQ(events(), c.on ? std::vector<uint32_t>{6} : std::vector<uint32_t>{}) << "once, even when both ways meet";
    }
    // No on point: only the played-through pull turns it on.
    SetUp();
    // 0xFF means no on point, so even the two-frame animation that turned on at once above must
    // wait for the play count.
    kalvo::write_u8(rdram, cls + lv::on_point, 0xFF);
    set_bit(a, false);
    anim(2, 0.0f);
    hook(game::lever_frame_on);
    EXPECT_FALSE(bit(a));
    set_play_count(1);
    hook(game::lever_frame_on);
    EXPECT_TRUE(bit(a));
    // Already on: nothing more is announced.
    fakes.clear_calls();
    // Frame 9 is well past the point, but the bit is already set and stops a second announcement.
    anim(10, 9.0f);
    hook(game::lever_frame_on);
    EXPECT_TRUE(events().empty());
}

// 2 * 0.25 * 10 = 5.0, so 4.9 is just short. The third call finds the bit already clear and sends
// nothing, so the list still holds a single 7.
TEST_F(LeverTest, TurnsOffAtItsOffPoint) {
    set_bit(a, true);
    anim(10, 4.9f);  // c_off 2 at scale 0.25: 5.0 of 10
    hook(game::lever_frame_off);
    EXPECT_TRUE(bit(a));
    anim(10, 5.0f);
    hook(game::lever_frame_off);
    EXPECT_FALSE(bit(a));
    EXPECT_EQ(events(), std::vector<uint32_t>{7});
    hook(game::lever_frame_off);
    EXPECT_EQ(events(), std::vector<uint32_t>{7});
}

// A longer time replaces a shorter one: 3 stays when 2 is asked for and becomes 4 when 4 is. Zero
// is the exception and stops the timer. The state time restarts only when the timer was stopped
// before.
TEST_F(LeverTest, TheTimerIsLengthenedOrStoppedButNeverShortened) {
    level.set_f32(b + bh::state_time, 1.25f);
    extend(3.0f);
    EXPECT_EQ(timer(), 3.0f);
    EXPECT_EQ(f32(b + bh::state_time), 0.0f) << "a timer that starts counts from now";
    level.set_f32(b + bh::state_time, 1.25f);
    extend(2.0f);
    EXPECT_EQ(timer(), 3.0f);
    extend(4.0f);
    EXPECT_EQ(timer(), 4.0f);
    EXPECT_EQ(f32(b + bh::state_time), 1.25f) << "a running timer keeps its time";
    extend(0.0f);
    EXPECT_EQ(timer(), 0.0f);
}

// Frame 0 starts the timer at 3.0 and sets the state time to 0. Each later frame adds 0.5 before
// the hook runs, so the state time reaches 3.0 on frame 6 and the lever goes to state 1. The
// hook's repeated requests for 3.0 meanwhile change nothing, as they are not longer.
TEST_F(LeverTest, ATimedLeverReturnsToOffSixFramesAfterItsTimerStarts) {
    level.set_u32(cls + game::level_kind::class_flags, lv::timed);
    level.set_f32(cls + lv::return_time, 3.0f);
    // lever_init is not run here, and set_state needs the table to find its row.
    level.set_u32(b + bh::state_table, lv::state_table);
    set_bit(a, true);
    set_state(0);
    anim(10, 0.0f);
    int returned = -1, started = -1;
    // Twelve frames leave room for a late return, which then fails the check on its number instead
    // of looping on.
    for (int frame = 0; frame < 12 && returned < 0; ++frame) {
        // The AI step counts the state time before the think hook runs.
        level.set_f32(b + bh::state_time, f32(b + bh::state_time) + 0.5f);
        hook(game::lever_frame_on);
        if (started < 0 && timer() != 0.0f) started = frame;
        if (state() == 1) returned = frame;
    }
    EXPECT_EQ(started, 0);
    EXPECT_EQ(returned, started + 6);
    // Once the pull has played through, the timer is not extended again.
    SetUp();
    level.set_u32(cls + game::level_kind::class_flags, lv::timed);
    level.set_f32(cls + lv::return_time, 3.0f);
    set_bit(a, true);
    set_play_count(1);
    hook(game::lever_frame_on);
    EXPECT_EQ(timer(), 0.0f);
}

// Walks the small hooks in pairs: one of each pair belongs to turning on and the other to turning
// off, for the triggers, the state and the bit of another actor.
TEST_F(LeverTest, RowHooks) {
    level.set_f32(b + lv::return_timer, 2.0f);
    hook(game::func_0024C8A4);
    hook(game::func_0024C8D4);
    const std::vector<fh_test::FakeCall> fired = fakes.calls_of("trig_fire_for_actor");
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ((std::array<uint32_t, 3>{fired[0].a[0], fired[0].a[1], fired[0].a[2]}), (std::array<uint32_t, 3>{a, 0x4000, a}));
    EXPECT_EQ((std::array<uint32_t, 3>{fired[1].a[0], fired[1].a[1], fired[1].a[2]}), (std::array<uint32_t, 3>{a, 0x8000, a}));
    EXPECT_EQ(timer(), 0.0f) << "the pulled triggers stop the timer";

    level.set_u32(b + bh::state_table, lv::state_table);
    set_state(1);
    call(game::func_0024C8F4, {a, b, parameters(0, 0, 0xFFFF)});
    EXPECT_EQ(state(), 0);
    EXPECT_TRUE(fakes.calls_of("cue_voice_first_player").empty());
    call(game::func_0024C964, {a, b});
    EXPECT_EQ(state(), 1);
    // A line number with its top bit set tells the two readings apart: sign-extended it would
    // arrive as 0xFFFF8123.
    call(game::func_0024C8F4, {a, b, parameters(0, 0, 0x8123)});
    const std::vector<fh_test::FakeCall> voiced = fakes.calls_of("cue_voice_first_player");
    ASSERT_EQ(voiced.size(), 1u);
    EXPECT_EQ(voiced[0].a[0], 0x8123u) << "the line as an unsigned half-word";
    EXPECT_EQ(voiced[0].a[1], 0xFFFFFFFFu);

    // The parameter record's bit is the bit of the actor at that index.
    const uint32_t other = level.actor(5);
    // Index 5 of the current level is actor 5, so the bit of actor 1, the lever under test, must
    // stay as it was.
    call(game::func_0024C934, {parameters(0, 5)});
    EXPECT_TRUE(bit(other));
    EXPECT_FALSE(bit(a));
    call(game::func_0024C980, {parameters(0, 5)});
    EXPECT_FALSE(bit(other));
}

// The direct turns set or clear the world bit and send the event too, and lever_is_on reads that
// bit back.
TEST_F(LeverTest, TurnsAndItsAnswer) {
    EXPECT_EQ(call(game::lever_is_on, {a}).v0, 0u);
    call(game::lever_turn_on, {a});
    EXPECT_EQ(call(game::lever_is_on, {a}).v0, 1u);
    call(game::lever_turn_off, {a});
    EXPECT_EQ(call(game::lever_is_on, {a}).v0, 0u);
    EXPECT_EQ(events(), (std::vector<uint32_t>{6, 7}));
}

// The four hooks must behave alike: call the current row's frame hook with the same four
// arguments, and do nothing when there is no row or the row's hook is 0.
TEST_F(LeverTest, TheSharedThinkHookRunsTheRowsFrameHook) {
    std::vector<std::array<uint32_t, 4>> calls;
    g_row_hook_calls = &calls;
    use_code({{row_hook_at, row_hook}});
    table(lv::state_table, {{0, 0, row_hook_at}, {1}});
    level.set_u32(b + bh::state_table, lv::state_table);
    for (kalvo_func think : {game::beh_think_row_hook, game::func_0024CBC8, game::func_0024D030, game::func_0024D3FC}) {
        calls.clear();
        // A zero row pointer is the condition before the first state is entered; it must be
        // checked before the row is read.
        level.set_u32(b + bh::state_row, 0);
        call(think, {a, b, 0x11, 0x22});
        EXPECT_TRUE(calls.empty()) << "no row yet";
        set_state(1);
        call(think, {a, b, 0x11, 0x22});
        EXPECT_TRUE(calls.empty()) << "a row without a frame hook";
        set_state(0);
        call(think, {a, b, 0x11, 0x22});
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0], (std::array<uint32_t, 4>{a, b, 0x11, 0x22}));
        set_state(1);
    }
    // The vector is local to this test, so the pointer is cleared before it goes out of scope.
    g_row_hook_calls = nullptr;
}

}  // namespace
}  // namespace actor_test

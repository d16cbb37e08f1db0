// Walkers, markers and the state-change callbacks: ordered markers reached by
// their inner radius, a later marker taking over with the next order below it,
// the first marker's voice line once, the remembered point, the turn rates, the
// walker step's health threshold, path advance and queued follow-ups, and the
// small callbacks that change state once the row has repeated.
#include <gtest/gtest.h>

#include <bit>

#include "behaviour_fixture.h"

namespace level_flow_test {
namespace {

// Gives the steering tests a marker: actor 1 gets a class record of its own, so writing the
// marker's order and radii leaves the walker's class record c alone. The steer and relation
// records sit in scratch memory and are passed to the callbacks by address.
class SteeringTest : public BehaviourTest {
protected:
    void SetUp() override {
        BehaviourTest::SetUp();
        marker = level.actor(1);
        mc = level.alloc(0x40);
        // The class word 13 is what makes an actor a marker here; the non-marker in the objective
        // list below carries 12 instead.
        level.set_u32(mc, 13);
        level.set_class(marker, mc);
        steer = scratch + 0x100;
        relation = scratch + 0x200;
        if (!first_set_up()) return;
        fakes.fake("cue_voice_event_140");
        fakes.fake("heap_free").args({"", "handle"});
        fakes.fake("actor_turn_toward").args({"", "", "rate", "yaw"});
    }
    // Splits the distance 0.6 to 0.8 over x and z, so the horizontal length equals it exactly: 60
    // gives (36, 7, 48). The height of 7 must not count, since it would make the length about 60.4
    // and a radius of 60 would miss.
    void marker_at(float distance, int16_t order, float inner, float outer) {
        kalvo::write_u16(rdram, mc + 0xC, static_cast<uint16_t>(order));
        level.set_f32(mc + 0x1C, inner);
        level.set_f32(mc + 0x18, outer);
        level.set_u32(steer + 0x48, marker);
        set_vec(steer + 0x5C, distance * 0.6f, 7.0f, distance * 0.8f);
    }
    void contact() { call(game::beh_marker_contact, {a, b, marker, steer}); }

    uint32_t marker = 0, mc = 0, steer = 0, relation = 0;
};

TEST_F(SteeringTest, TheFirstMarkerIsReachedInsideItsInnerRadius) {
    struct Row {
        float inner;
        bool reached;
    };
    // The distance stays at 60 while the inner radius moves around it, so the middle row shows
    // that the limit is inclusive. An outer radius of 0 keeps the halt of the outer ring out of
    // the recorded states.
    for (Row r : {Row{70.0f, true}, Row{60.0f, true}, Row{59.9f, false}}) {
        SCOPED_TRACE(r.inner);
        states.clear();
        marker_at(60.0f, 0, r.inner, 0.0f);
        contact();
        EXPECT_EQ(states, r.reached ? std::vector<int32_t>{45} : std::vector<int32_t>{});
    }
}

TEST_F(SteeringTest, ALaterMarkerTakesOverWithTheNextOrderBelowIt) {
    // Objective actors of the world (+0xF8): markers of orders 1, 2 and 4, and a non-marker.
    const uint32_t orders[] = {1, 4, 2};
    const uint32_t objective = W + 0xF8;
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t rec = level.alloc(0x40), cls = level.alloc(0x40);
        level.set_u32(cls, 13);
        kalvo::write_u16(rdram, cls + 0xC, static_cast<uint16_t>(orders[i]));
        level.set_u32(rec + 0x14, cls);
        level.set_u32(objective + 4 * (i + 1), rec);
    }
    const uint32_t other = level.alloc(0x40), other_class = level.alloc(0x40);
    level.set_u32(other_class, 12);
    kalvo::write_u16(rdram, other_class + 0xC, 2);
    level.set_u32(other + 0x14, other_class);
    // Goes into the fifth word after the list's start, one past the slot following the three
    // markers, so the entries are not contiguous.
    level.set_u32(objective + 4 * 5, other);

    marker_at(10.0f, 3, 20.0f, 40.0f);
    // The walker's current order, 5, is above the marker's 3, so the marker is accepted: +0x1A0
    // becomes 3 and +0x1A4 the next order, 2.
    level.set_u32(b + 0x1A0, 5);
    level.set_u32(b + 0x100, 0x80345670);
    contact();
    EXPECT_EQ(word(b), 0x40000000u);
    EXPECT_EQ(word(b + 0x1A0), 3u);
    EXPECT_EQ(word(b + 0x1A4), 2u);
    EXPECT_EQ(word(b + 0x100), 0u);
    ASSERT_EQ(fakes.calls_of("heap_free").size(), 1u);
    EXPECT_EQ(fakes.calls_of("heap_free")[0].a[1], 0x80345670u);
    EXPECT_TRUE(states.empty());

    // A marker above the current one is passed by.
    level.set_u32(b, 0);
    // The marker still has order 3 from above, so a current order of 2 must leave both words
    // untouched.
    level.set_u32(b + 0x1A0, 2);
    contact();
    EXPECT_EQ(word(b), 0u);
    EXPECT_EQ(word(b + 0x1A0), 2u);
}

TEST_F(SteeringTest, TheFirstMarkersOuterRadiusSpeaksOnce) {
    set_type(1003);
    // Distance 60 lies between the two radii, so the marker is heard but not reached and state 45
    // stays out of the list.
    marker_at(60.0f, 0, 30.0f, 80.0f);
    contact();
    contact();
    EXPECT_EQ(fakes.calls_of("cue_voice_event_140").size(), 1u);
    // This halfword remembers that the line was spoken. It silences the second contact only for
    // the voice; the halt, state 29, is requested both times.
    EXPECT_EQ(kalvo::read_u16(rdram, b + 0x1C0), 1);
    EXPECT_EQ(states, (std::vector<int32_t>{29, 29})) << "type 1003 on foot halts";
    // Flying, or another order: no halt, no line.
    states.clear();
    kalvo::write_u8(rdram, b + 0x177, 1);
    contact();
    marker_at(60.0f, 1, 30.0f, 80.0f);
    // Zeroed so that a line wrongly spoken for order 1 would raise the call count; left at 1, the
    // flag alone could explain the silence.
    kalvo::write_u16(rdram, b + 0x1C0, 0);
    contact();
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(fakes.calls_of("cue_voice_event_140").size(), 1u);
}

TEST_F(SteeringTest, TheRememberedPointAndTheTurnRates) {
    struct Row {
        float distance;
        uint8_t form;
        uint16_t type;
        bool cleared;
        float rate;
    };
    // The first two rows bracket the distance at which the remembered point is dropped: 64 still
    // clears it, 65 does not. The others cover the turn rates, where form 12 gives 0.04 even for
    // type 1018, whose rate is otherwise 0.08.
    for (Row r : {Row{64.0f, 0, 0, true, 0.2094395f}, Row{65.0f, 0, 0, false, 0.2094395f},
                  Row{10.0f, 11, 0, true, 0.04f}, Row{10.0f, 12, 1018, true, 0.04f}, Row{10.0f, 0, 1018, true, 0.08f}}) {
        SCOPED_TRACE(r.distance);
        fakes.clear_calls();
        set_form(r.form);
        set_type(r.type);
        level.set_u32(steer + 0x48, 0);
        level.set_f32(steer + 0x4C, 0.3f);
        set_vec(a + 4, 100.0f, 5.0f, 200.0f);
        // The point is 55 units below the actor, so a distance that counted height would be about
        // 84 in the first row and would not clear the bit.
        set_vec(b + 0x1B0, 100.0f + r.distance * 0.6f, -50.0f, 200.0f - r.distance * 0.8f);
        // Two bits are set so the check can tell clearing 0x80 alone from wiping the whole word.
        level.set_u32(b + 0x188, 0x81);
        call(game::beh_steer_to_target, {a, b, steer, relation});
        EXPECT_EQ(word(b + 0x188), r.cleared ? 0x1u : 0x81u);
        const auto turns = fakes.calls_of("actor_turn_toward");
        ASSERT_EQ(turns.size(), 1u);
        // The fake records arguments as raw 32-bit words, so floats are recovered by their bits
        // and compared exactly.
        EXPECT_EQ(std::bit_cast<float>(turns[0].a[2]), r.rate);
        EXPECT_EQ(std::bit_cast<float>(turns[0].a[3]), 0.3f);
    }
}

// Isolates the walker step from its services. The movement fake fills the steer record with the
// members below, and the action fake returns the chosen action; both read the members at call
// time, so a test can change them between steps.
class WalkerTest : public BehaviourTest {
protected:
    void SetUp() override {
        BehaviourTest::SetUp();
        if (!first_set_up()) return;
        // The steer record arrives as the third argument, in r6, and must be filled here because
        // the step reads its results after this call.
        fakes.fake("actor_drive_movement").args({"", "", "steer", "route"}).stack(0x10, "avoid").then(
            [this](uint8_t* r, kalvo_context* ctx) {
                const uint32_t s = static_cast<uint32_t>(ctx->r6);
                kalvo::write_u32(r, s + 0x04, target_word);
                kalvo::write_u32(r, s + 0x44, static_cast<uint32_t>(kind));
                kalvo::write_f32(r, s + 0x68, distance);
            });
        fakes.fake("actor_pick_weighted_action").then([this](uint8_t*, kalvo_context* ctx) {
            kalvo::set_result_u32(ctx, static_cast<uint32_t>(action));
        });
        fakes.fake("actor_relation_compute").args({"", "", "relation"});
        fakes.fake("beh_steer_to_target").args({"", "", "steer", "relation"});
        fakes.fake("path_waypoint_advance").args({"follower", "actor"});
        fakes.fake("actor_in_aim_cone").returns(0);
    }
    uint32_t target_word = 0;
    int32_t kind = 0;
    float distance = 100.0f;
    int32_t action = 0;
};

TEST_F(WalkerTest, AGunnerAtItsHealthThresholdEntersState16) {
    set_form(12);
    // The threshold is a fraction of maximum health and is inclusive: 50 of 100 is exactly 0.5 and
    // triggers, while 51 of 100 does not.
    level.set_f32(0x800EAC80, 0.5f);
    level.set_f32(b + 0x20, 0.4f);
    set_health(50, 100);
    call2(game::beh_walker_step);
    EXPECT_EQ(states, (std::vector<int32_t>{4, 16}));
    EXPECT_EQ(f32(b + 0x20), 0.0f) << "aim cleared";
    EXPECT_TRUE(fakes.calls_of("beh_steer_to_target").empty()) << "no steering outside states 4 and 5";
    states.clear();
    set_health(51, 100);
    call2(game::beh_walker_step);
    EXPECT_EQ(states, (std::vector<int32_t>{4}));
    // Calls are not cleared between the two steps, so this single call belongs to the second one,
    // which stayed in state 4.
    EXPECT_EQ(fakes.calls_of("beh_steer_to_target").size(), 1u);
}

TEST_F(WalkerTest, ThePathAdvancesOnArrival) {
    level.set_f32(0x800AA0F4, 5.0f);
    struct Row {
        int32_t kind;
        float distance;
        bool advances;
    };
    // Advancing needs both kind 3 and a distance of at most 5: the last row is well within range
    // but has kind 2.
    for (Row r : {Row{3, 5.0f, true}, Row{3, 5.5f, false}, Row{2, 1.0f, false}}) {
        fakes.clear_calls();
        kind = r.kind;
        distance = r.distance;
        call2(game::beh_walker_step);
        const auto advanced = fakes.calls_of("path_waypoint_advance");
        ASSERT_EQ(advanced.size(), r.advances ? 1u : 0u);
        if (r.advances) { EXPECT_EQ(advanced[0].a[0], b + 0x80); }
        const auto drive = fakes.calls_of("actor_drive_movement");
        ASSERT_EQ(drive.size(), 1u);
        EXPECT_EQ(drive[0].a[3], 1u);
        // The fifth argument lies on the stack at sp + 0x10, past the room for the four register
        // arguments, so it is read back from memory.
        EXPECT_EQ(kalvo::read_u32(rdram, drive[0].sp + 0x10), 1u);
    }
}

TEST_F(WalkerTest, WeightedActionsByTypeAndForm) {
    target_word = 1;
    struct Row {
        const char* what;
        int32_t action;
        uint16_t type;
        uint8_t form;
        uint32_t flags, word_114;
        std::vector<int32_t> want;
        int32_t queued, follow;
    };
    // Type 1017 reaches 18 by stages unless the word at +0x114 is set. With flag 4 it enters 50
    // and queues 18. Without it, it enters 51, queues 50 and holds 18 as the follow-up, which the
    // after-repeat callback plays out as 51, 50, 18.
    const Row rows[] = {
        {"18", 18, 0, 0, 0, 0, {4, 18}, -1, -1},
        {"18 for a gunner: nothing", 18, 0, 12, 0, 0, {4}, -1, -1},
        {"18 for 1017 with flag 4", 18, 1017, 0, 4, 0, {4, 50}, 18, -1},
        {"18 for 1017 with +0x114", 18, 1017, 0, 0, 1, {4, 18}, -1, -1},
        {"18 for 1017 without", 18, 1017, 0, 0, 0, {4, 51}, 50, 18},
        {"19", 19, 0, 0, 0, 0, {4, 19}, -1, -1},
        {"15 for form 11 out of aim", 15, 0, 11, 0, 0, {4, 15}, -1, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        states.clear();
        action = r.action;
        set_type(r.type);
        set_form(r.form);
        level.set_u32(b + 0x188, r.flags);
        level.set_u32(b + 0x114, r.word_114);
        // -1 means nothing is pending; both words are reset because an earlier row may have filled
        // them.
        level.set_u32(b + 0x1AC, static_cast<uint32_t>(-1));
        level.set_u32(b + 0x1A8, static_cast<uint32_t>(-1));
        set_health(100, 100);
        call2(game::beh_walker_step);
        EXPECT_EQ(states, r.want);
        EXPECT_EQ(kalvo::read_s32(rdram, b + 0x1AC), r.queued);
        EXPECT_EQ(kalvo::read_s32(rdram, b + 0x1A8), r.follow);
    }
}

TEST_F(BehaviourTest, AfterRepeatQueued) {
    struct Row {
        const char* what;
        uint8_t repeated;
        int32_t state, follow, queued;
        std::vector<int32_t> want;
        int32_t want_follow, want_queued;
    };
    // The rows fix the precedence once the row has repeated: a queued state wins and only its own
    // slot is emptied, then the follow-up, but only from state 50, and otherwise state 11.
    const Row rows[] = {
        {"state 50 with a follow-up", 1, 50, 18, -1, {18}, -1, -1},
        {"then nothing queued", 1, 18, -1, -1, {11}, -1, -1},
        {"a queued state first", 1, 50, 18, 7, {7}, 18, -1},
        {"a follow-up outside state 50", 1, 9, 18, -1, {11}, 18, -1},
        {"the row not yet repeated", 0, 50, 18, 7, {}, 18, 7},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        states.clear();
        entered_afresh.clear();
        kalvo::write_u8(rdram, b + 0xB3, r.repeated);
        // Cleared first, so the 0xFF that the state-change fake looks for can only have been
        // written by the callback under test.
        kalvo::write_u8(rdram, b + 0x31, 0);
        set_state_byte(r.state);
        level.set_u32(b + 0x1A8, static_cast<uint32_t>(r.follow));
        level.set_u32(b + 0x1AC, static_cast<uint32_t>(r.queued));
        call2(game::beh_after_repeat_queued);
        EXPECT_EQ(states, r.want);
        for (bool fresh : entered_afresh) EXPECT_TRUE(fresh);
        EXPECT_EQ(kalvo::read_s32(rdram, b + 0x1A8), r.want_follow);
        EXPECT_EQ(kalvo::read_s32(rdram, b + 0x1AC), r.want_queued);
    }
}

TEST_F(BehaviourTest, AfterRepeatState4AndTheSmallCallbacks) {
    kalvo::write_u8(rdram, b + 0xB3, 1);
    set_type(1017);
    level.set_u32(b + 0x188, 4);
    call2(game::beh_after_repeat_state4);
    EXPECT_EQ(states, (std::vector<int32_t>{51}));
    // State 4 is queued behind 51, so the walker returns to it after the interlude; type 1003
    // below re-enters 4 directly, even with the same flag set.
    EXPECT_EQ(word(b + 0x1AC), 4u);
    states.clear();
    set_type(1003);
    call2(game::beh_after_repeat_state4);
    EXPECT_EQ(states, (std::vector<int32_t>{4}));

    fakes.fake("levelflow_queue_by_id").args({"anchor", "key"});
    call(game::beh_queue_sequence, {a, b, 0x80345000});
    const auto queued = fakes.calls_of("levelflow_queue_by_id");
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].a[0], a);
    EXPECT_EQ(queued[0].a[1], 0x80345000u);

    for (uint32_t i = 0; i < 3; ++i) level.set_u32(b + 0x68 + 4 * i, 0x3F800000);
    // A guard word just past the three cleared ones, which shows that the clearing stops in time.
    level.set_u32(b + 0x74, 9);
    call2(game::beh_clear_jitter);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(word(b + 0x68 + 4 * i), 0u);
    EXPECT_EQ(word(b + 0x74), 9u);
}

TEST_F(BehaviourTest, ActivateUnmarked) {
    bool bit = true;
    // Captures the bit by reference, so the assignment further down changes the answer without a
    // new fake.
    fakes.fake("world_actor_bit_test").then([&](uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, bit ? 1 : 0); });
    set_flags(a, 1);
    call2(game::beh_activate_unmarked);
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(flags(a), 1u);
    bit = false;
    set_state_byte(3);
    call2(game::beh_activate_unmarked);
    EXPECT_TRUE(states.empty()) << "only an actor in state 0";
    set_state_byte(0);
    call2(game::beh_activate_unmarked);
    EXPECT_EQ(states, (std::vector<int32_t>{2}));
    // Activation adds 0x108000 and keeps the flag that was already set. It took both a clear world
    // bit and state 0; each of the earlier calls fails one condition.
    EXPECT_EQ(flags(a), 0x108001u);
}

}  // namespace
}  // namespace level_flow_test

// Level triggers as events reach them: arming, group counts, the fire test with
// its qualifiers and one-shots, firing now or deferred, and the execution of the
// action (effect, value, handler by level) through recording handlers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actor_fixture.h"
#include "actors/actors.h"
#include "kernel/world.h"

namespace actor_test {
namespace triggers_test {

using Trigger = fh_test::LevelBuilder::Trigger;
namespace ac = game::actor;

// The action table holds one row pointer per kind, at 4 * kind. The effect table holds 8-byte
// entries, a message address followed by a stream id.
constexpr uint32_t action_table = 0x800AC99C, effect_table = 0x800C0CC0;
constexpr uint32_t frame_count = 0x800AB690, effect_time = 0x800A7CD0, defer_multiplier = 0x800A7594;

// One call of a recording handler: which, its arguments and the trigger's
// sub-action, value and effect as the handler saw them.
struct HandlerCall {
    int handler;
    uint32_t a0, a1, a2;
    uint8_t sub;
    uint16_t value;
    uint8_t effect;
    // Lets a test compare a whole call at once, arguments and trigger fields together.
    bool operator==(const HandlerCall&) const = default;
};
// The recording handlers are plain functions and cannot capture a fixture, so they reach the
// running test through these two pointers, which SetUp aims at its own members.
std::vector<HandlerCall>* g_calls = nullptr;
std::function<void(uint8_t*, uint32_t)>* g_action = nullptr;

// Handler k at 0x00300000 + 16 k; own-level handlers get (actor, behaviour,
// trigger), other-level ones (trigger).
template <int K, bool Own>
void handler(uint8_t* rdram, kalvo_context* ctx) {
    // The arguments arrive in r4, r5 and r6: the own-level form has the trigger third, the
    // other-level form has it first.
    uint32_t t = static_cast<uint32_t>(Own ? ctx->r6 : ctx->r4);
    // The trigger's fields are read now, because an arm action gets a copy of the record and not
    // the record itself. Arguments the other-level form does not have are stored as 0, so leftover
    // register contents cannot upset a comparison.
    g_calls->push_back({K, static_cast<uint32_t>(ctx->r4), Own ? static_cast<uint32_t>(ctx->r5) : 0, Own ? t : 0,
                        kalvo::read_u8(rdram, t + 0x12), kalvo::read_u16(rdram, t + 8), kalvo::read_u8(rdram, t + 0x10)});
    // Runs after the push, so an action that counts g_calls finds its own call included. The
    // self-firing test derives its stack addresses from that count.
    if (*g_action) (*g_action)(rdram, t);
}
// For example, handler_at(3) is 0x00300030. SetUp ties these addresses to the recording functions
// through use_code.
constexpr uint32_t handler_at(int k) { return 0x00300000 + 16 * static_cast<uint32_t>(k); }

// Leaves value, effect, delay, compare and actor at their defaults; list() fills in the last two.
Trigger trigger(uint32_t condition, uint8_t kind, uint8_t sub, uint8_t group = 0, uint8_t flags = 0) {
    Trigger t;
    t.condition = condition;
    t.kind = kind;
    t.sub = sub;
    t.group = group;
    t.flags = flags;
    return t;
}

class TriggerTest : public ActorTest {
protected:
    // Table tests call this again for each row. The action table is written before the
    // first_set_up() return because a rebuilt level needs it again; the fakes after it do not.
    void SetUp() override {
        ActorTest::SetUp();
        calls.clear();
        action = nullptr;
        g_calls = &calls;
        g_action = &action;
        use_code({{handler_at(0), handler<0, true>},
                  {handler_at(1), handler<1, false>},
                  {handler_at(2), handler<2, true>},
                  {handler_at(3), handler<3, false>},
                  {handler_at(4), handler<4, true>},
                  {handler_at(5), handler<5, false>}});
        level.actors(4);
        level.bits({{4, 4, 4, 4}, {4, 4, 4, 4}}, 8);
        // list() gives its triggers a compare of 1, equal to this level, so they take the
        // own-level handler.
        level.set_level(1);
        level.set_word(0x04, 1);  // the level runs
        level.deferred_records(32);
        // With a factor of 1 a trigger's delay counts as written.
        level.set_f32(defer_multiplier, 1.0f);
        // Kinds 1 and 2: rows by sub-action {own-level, other-level}: sub 0 ->
        // handlers 0/1, sub 2 -> 2/3, sub 3 -> 4/5; kind 3 has no rows.
        rows = level.alloc(32);
        // A row is 8 bytes, the own-level address and then the other-level one. Sub 2 puts handler
        // 2 at rows + 16 and handler 3 at rows + 20; sub 1 gets two zeros.
        for (uint32_t sub = 0; sub < 4; ++sub) {
            int k = sub == 0 ? 0 : sub == 2 ? 2 : sub == 3 ? 4 : -1;
            level.set_u32(rows + 8 * sub, k < 0 ? 0 : handler_at(k));
            level.set_u32(rows + 8 * sub + 4, k < 0 ? 0 : handler_at(k + 1));
        }
        // Kinds 1 and 2 share the rows, so a kind 1 trigger finds both the arming action, sub 2,
        // and its own.
        level.set_u32(action_table + 4, rows);
        level.set_u32(action_table + 8, rows);
        level.set_u32(action_table + 12, 0);
        if (!first_set_up()) return;
        for (const char* name : {"hud_msg_post_keyed", "snd_play_stream", "actor_disable_class_1_12",
                                 "levelflow_queue_by_kind"})
            fakes.fake(name).args({"a0", "a1", "a2", "a3"});
        fakes.fake("cue_voice_trigger_144").args({"value", "play"}).then([this](uint8_t*, kalvo_context* ctx) {
            uint32_t v = U32(ctx->r4);
            // Reports a played cue for 160 to 164, and then only with voice_cues on, so that 162
            // can be tried both ways.
            kalvo::set_result_u32(ctx, voice_cues && v >= 160 && v <= 164 ? 1 : 0);
        });
    }
    // The pointers aim at members of a fixture that is about to be destroyed.
    void TearDown() override {
        g_calls = nullptr;
        g_action = nullptr;
    }

    // Triggers on their own level (1) aimed at actor 2 unless told otherwise.
    uint32_t list(int which, const std::vector<uint32_t>& keys, std::vector<Trigger> records) {
        // A compare of 0 counts as not given: the record gets level 1 and, if its actor is 0 too,
        // actor 2. A record with a compare of its own keeps its actor as it is. A test therefore
        // cannot ask for level 0 through this helper.
        for (Trigger& t : records)
            if (t.compare == 0) t.compare = 1, t.actor = t.actor == 0 ? 2 : t.actor;
        return level.triggers(which, keys, records);
    }
    // The routine takes the address of a 16-bit key, not the key itself, hence the scratch word.
    void surface_event(uint16_t key, uint32_t mask, uint32_t instigator = 0) {
        kalvo::write_u16(rdram, key_word, key);
        call(game::trig_fire_by_id, {key_word, mask, instigator});
    }
    void actor_event(uint32_t actor, uint32_t mask) { call(game::trig_fire_for_actor, {actor, mask, 0}); }
    uint8_t flags_of(uint32_t t) const { return byte(t + 0x0E); }
    bool slot_bit(uint32_t t) const { return call_const(game::world_bit_test_by_slot, {W, t}) != 0; }
    // Makes a caller of its own over the same memory, so that const helpers such as slot_bit can
    // run game code.
    uint32_t call_const(kalvo_func f, std::initializer_list<uint32_t> args) const {
        fh_test::GameCaller caller(rdram);
        return caller.call(f, args).v0;
    }
    // Handler numbers in call order.
    std::vector<int> handlers() const {
        std::vector<int> r;
        for (const HandlerCall& c : calls) r.push_back(c.handler);
        return r;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> r;
        for (const fh_test::FakeCall& c : fakes.calls()) r.push_back(c.name);
        return r;
    }

    uint32_t rows = 0, key_word = scratch + 0x40;
    bool voice_cues = false;
    std::vector<HandlerCall> calls;
    std::function<void(uint8_t*, uint32_t)> action;
};

TEST_F(TriggerTest, GroupOfThreeFiresOnceOnTheThirdMember) {
    list(2, {5, 6, 7}, {trigger(0x40, 2, 0, 1), trigger(0x40, 2, 0, 1), trigger(0x40, 2, 0, 1)});
    // One byte per group, here group 1, holding how many members have yet to act. It counts down,
    // and the group fires at the last one.
    kalvo::write_u8(rdram, level.counter_bytes() + 1, 3);
    surface_event(5, 0x40);
    // The same key again: the counter must stay at 2, or two members would be enough to fire the
    // group.
    surface_event(5, 0x40);
    EXPECT_EQ(byte(level.counter_bytes() + 1), 2) << "a member counts once";
    surface_event(6, 0x40);
    EXPECT_TRUE(calls.empty()) << "two members fire nothing";
    surface_event(7, 0x40);
    // The third event runs the actions of the whole group, in list order.
    EXPECT_EQ(handlers(), (std::vector<int>{0, 0, 0}));
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(calls[i].a2, level.trigger(2, i));
        // 0xF0 in total. Bit 0x10 marks a fired trigger; 0x80 is absent from the ungrouped trigger
        // of the arming test, which ends at 0x70.
        EXPECT_EQ(flags_of(level.trigger(2, i)), 0x10 | 0x20 | 0x40 | 0x80);
        EXPECT_TRUE(slot_bit(level.trigger(2, i)));
    }
    surface_event(7, 0x40);
    EXPECT_EQ(calls.size(), 3u) << "fired once";
}

// Bit 0x1 is the event proper, 0x800 and 0x1000 are qualifiers. A trigger with 0x801 needs both of
// its bits: 0x1 lacks the qualifier and 0x1001 brings a different one. In the flags byte 0x10
// means fired and 0x01 repeatable, so 0x11 fires again.
TEST_F(TriggerTest, FireTest) {
    struct Row {
        const char* what;
        uint32_t condition;
        uint8_t flags;
        uint32_t event;
        bool fires;
    } rows_[] = {
        {"matching event", 0x1, 0, 0x1, true},
        {"other event", 0x1, 0, 0x2, false},
        {"qualified trigger, plain event", 0x801, 0, 0x1, false},
        {"qualified trigger, qualified event", 0x801, 0, 0x801, true},
        {"other qualifier", 0x801, 0, 0x1001, false},
        {"plain trigger ignores qualifiers", 0x1, 0, 0x1801, true},
        {"fired one-shot", 0x1, 0x10, 0x1, false},
        {"fired repeatable", 0x1, 0x11, 0x1, true},
    };
    for (const Row& r : rows_) {
        SCOPED_TRACE(r.what);
        // A row leaves its trigger marked and its call recorded, so the next one starts from a
        // rebuilt level.
        SetUp();
        list(2, {9}, {trigger(r.condition, 2, 0, 0, r.flags)});
        surface_event(9, r.event);
        EXPECT_EQ(calls.size(), r.fires ? 1u : 0u);
    }
}

TEST_F(TriggerTest, FiredOneShotIsNotRefiredByAWalkButIsByItsGroup) {
    list(1, {2}, {trigger(0x20, 2, 0, 3)});
    // One member outstanding, so a single event completes the group.
    kalvo::write_u8(rdram, level.counter_bytes() + 3, 1);
    actor_event(level.actor(2), 0x20);
    EXPECT_EQ(calls.size(), 1u);
    actor_event(level.actor(2), 0x20);
    EXPECT_EQ(calls.size(), 1u);
    // Firing by group skips the fired check that stopped the second event.
    call(game::trig_fire_group, {W, 3});
    EXPECT_EQ(calls.size(), 2u);
    // An event of an actor outside the array finds no triggers.
    SetUp();
    list(1, {2}, {trigger(0x20, 2, 0)});
    // The trigger would match this event; the address is what rules it out. The flags byte still
    // at 0 shows that the record was not touched.
    actor_event(scratch + 0x1000, 0x20);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(flags_of(level.trigger(1, 0)), 0);
}

TEST_F(TriggerTest, KindOneArmsWithSubActionTwoThenFiresItsOwn) {
    level.set_f32(effect_time, 3.0f);
    Trigger t = trigger(0x1, 1, 3);
    t.value = 5;
    t.effect = 2;
    list(2, {4}, {t});
    uint32_t record = level.trigger(2, 0);
    // One event gives two handler calls: a kind 1 trigger arms and fires in the same pass.
    surface_event(4, 0x1);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].handler, 2) << "the arm action first";
    // The arm action runs as sub 2 while the record asks for sub 3. Working on a copy, with value
    // and effect zeroed, leaves the real record intact for the firing that follows.
    EXPECT_NE(calls[0].a2, record) << "on a copy";
    EXPECT_EQ(calls[0].sub, 2);
    EXPECT_EQ(calls[0].value, 0);
    EXPECT_EQ(calls[0].effect, 0);
    // Handler 4 is the own-level entry of sub 3. This time the record itself is passed, with its
    // value 5 and effect 2.
    EXPECT_EQ(calls[1], (HandlerCall{4, level.actor(2), level.actor(2) + ac::behaviour, record, 3, 5, 2}));
    // Only the trigger's own firing shows its effect and value.
    EXPECT_EQ(fakes.calls_of("hud_msg_post_keyed").size(), 1u);
    EXPECT_EQ(fakes.calls_of("levelflow_queue_by_kind").size(), 1u);
    EXPECT_EQ(flags_of(record), 0x10 | 0x20 | 0x40);
}

TEST_F(TriggerTest, DelayedTriggerRunsAtOnceDuringSetUpAndLaterInPlay) {
    Trigger t = trigger(0x1, 2, 0, 0, 0x02);
    // Fixed point with 0x2000 for 1.0.
    t.delay = 0x4000;  // 2.0
    list(2, {4}, {t});
    // Word 4 at 0 marks the set-up phase, in which the delay is ignored.
    level.set_word(0x04, 0);
    surface_event(4, 0x1);
    EXPECT_EQ(calls.size(), 1u) << "during set-up";

    SetUp();
    list(2, {4}, {t});
    surface_event(4, 0x1);
    EXPECT_TRUE(calls.empty()) << "deferred in play";
    // The slot bit is set when the trigger fires, not when its delayed action finally runs.
    EXPECT_TRUE(slot_bit(level.trigger(2, 0)));
    // The first step leaves the action waiting, the second one runs it.
    call(game::trig_run_deferred, {W});
    EXPECT_TRUE(calls.empty());
    call(game::trig_run_deferred, {W});
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(TriggerTest, HandlerFormByLevelAndTarget) {
    Trigger own = trigger(0x1, 2, 0), other = trigger(0x1, 2, 0), past = trigger(0x1, 2, 3);
    // Level 7 is not the current level 1, so this trigger takes the other-level handler. list()
    // leaves a compare that is already set.
    other.compare = 7;
    past.actor = 4;  // one past the world's four actors
    list(2, {1, 2, 3}, {own, other, past});
    surface_event(1, 0x1);
    surface_event(2, 0x1);
    surface_event(3, 0x1);
    // The third trigger asks for sub 3, whose own-level handler 4 would have shown up here. Actor
    // indexes run from 0 to 3, so index 4 gives no actor to pass.
    ASSERT_EQ(calls.size(), 2u) << "no own-level handler for a target past the actors";
    EXPECT_EQ(calls[0], (HandlerCall{0, level.actor(2), level.actor(2) + ac::behaviour, level.trigger(2, 0), 0, 0, 0}));
    EXPECT_EQ(calls[1], (HandlerCall{1, level.trigger(2, 1), 0, 0, 0, 0, 0}));
    EXPECT_TRUE(slot_bit(level.trigger(2, 2))) << "it still fired";
}

TEST_F(TriggerTest, EffectAndValueInPlay) {
    // A lambda because it has to be repeated after each SetUp. Entry 2 lies 16 bytes into the
    // effect table.
    auto effect_row = [this] {
        level.set_f32(effect_time, 3.0f);
        level.set_u32(frame_count, 77);
        level.set_u32(effect_table + 8 * 2, 0x80123400);
        level.set_u32(effect_table + 8 * 2 + 4, 30005);
    };
    // The wanted names are in exact call order. Value 5 is queued by kind, and 197 disables actors
    // first. 162 is queued unless the cue played; in that case the flags return to 0. Values 0, 1
    // and 1000 reach neither cue nor queue. Kind 3 has no rows and does nothing, yet is still
    // marked 0x10.
    struct Row {
        uint8_t kind;
        uint16_t value;
        bool cues;
        std::vector<std::string> want;
        bool handler;
        uint8_t flags_after;
    } rows_[] = {
        {2, 5, false, {"hud_msg_post_keyed", "snd_play_stream", "cue_voice_trigger_144", "levelflow_queue_by_kind"}, true, 0x10},
        {2, 197, false, {"hud_msg_post_keyed", "snd_play_stream", "actor_disable_class_1_12", "cue_voice_trigger_144", "levelflow_queue_by_kind"}, true, 0x10},
        {2, 162, true, {"hud_msg_post_keyed", "snd_play_stream", "cue_voice_trigger_144"}, true, 0x00},
        {2, 162, false, {"hud_msg_post_keyed", "snd_play_stream", "cue_voice_trigger_144", "levelflow_queue_by_kind"}, true, 0x10},
        {2, 0, false, {"hud_msg_post_keyed", "snd_play_stream"}, true, 0x10},
        {2, 1, false, {"hud_msg_post_keyed", "snd_play_stream"}, true, 0x10},
        {2, 1000, false, {"hud_msg_post_keyed", "snd_play_stream"}, true, 0x10},
        {3, 5, false, {}, false, 0x10},
    };
    for (const Row& r : rows_) {
        SCOPED_TRACE(testing::Message() << "kind " << int(r.kind) << " value " << r.value);
        SetUp();
        effect_row();
        voice_cues = r.cues;
        // The condition may be 0, since trig_fire is called directly and there is no event to
        // match.
        Trigger t = trigger(0, r.kind, 0);
        t.value = r.value;
        t.effect = 2;
        list(2, {1}, {t});
        call(game::trig_fire, {level.trigger(2, 0)});
        EXPECT_EQ(names(), r.want);
        EXPECT_EQ(calls.size(), r.handler ? 1u : 0u);
        EXPECT_EQ(flags_of(level.trigger(2, 0)), r.flags_after);
        if (!r.want.empty()) {
            const std::vector<fh_test::FakeCall> effects = fakes.calls_of("hud_msg_post_keyed");
            ASSERT_EQ(effects.size(), 1u);
            const fh_test::FakeCall& fx = effects[0];
            EXPECT_EQ(fx.a[0], 0x800CBF48u);
            EXPECT_EQ(fx.a[1], 0x800CBF88u);
            EXPECT_EQ(fx.a[2], 0x80123400u);
            EXPECT_EQ(fx.a[3], 77u);
            // The fifth argument, in the first stack slot after the 16 reserved bytes.
            EXPECT_EQ(kalvo::read_f32(rdram, fx.sp + 0x10), 3.0f);
            EXPECT_EQ(fakes.calls_of("snd_play_stream")[0].a[0], 30005u);
        }
        if (r.value == 5 && r.kind == 2) {
            EXPECT_EQ(fakes.calls_of("levelflow_queue_by_kind")[0].a[0], 5u);
        }
    }
    // During set-up only the handler runs.
    SetUp();
    level.set_word(0x04, 0);
    Trigger t = trigger(0, 2, 0);
    t.value = 5;
    t.effect = 2;
    list(2, {1}, {t});
    // Enters the execution step directly, without firing first. The handler has to run although
    // effect and value are passed over.
    call(game::trig_execute, {level.trigger(2, 0)});
    EXPECT_TRUE(names().empty());
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(TriggerTest, FlagSetByAnActionIsSeenLaterInTheWalk) {
    list(2, {4, 4}, {trigger(0x1, 2, 0), trigger(0x1, 2, 0)});
    uint32_t second = level.trigger(2, 1);
    // Puts the fired mark into the second record's flags byte while the first handler is still
    // running.
    action = [second](uint8_t* r, uint32_t) { kalvo::write_u8(r, second + 0x0E, 0x10); };
    surface_event(4, 0x1);
    // This holds only if the walk reads a record's flags on reaching it; a list of matches
    // collected beforehand would give 2 calls.
    EXPECT_EQ(calls.size(), 1u) << "the second was marked fired by the first's action";
}

TEST_F(TriggerTest, SelfFiringTriggerIsCutAtThirtyTwoLevels) {
    // Repeatable, because a one-shot would be stopped by its own fired mark after the first call.
    list(1, {2}, {trigger(0x1, 2, 0, 0, 0x01)});
    uint32_t target = level.actor(2);
    action = [target](uint8_t* r, uint32_t) {
        // Each nested call gets a stack 0x1000 bytes lower, so that it does not overwrite the
        // frames of callers still active: the first starts at 0x807EF000, the thirty-second would
        // start at 0x807D0000.
        fh_test::GameCaller caller(r, 0x807F0000 - 0x1000 * static_cast<uint32_t>(g_calls->size()));
        caller.call(game::trig_fire_for_actor, {target, 0x1, 0});
    };
    // The cut is reported on stderr; capturing it lets the test check the message.
    testing::internal::CaptureStderr();
    actor_event(target, 0x1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(calls.size(), 32u);
    EXPECT_NE(err.find("cut"), std::string::npos) << err;
    // The walk ends cleanly: a later event acts again.
    action = nullptr;
    // 32 + 1: the nesting count must have been wound back, otherwise this event would be cut as
    // well.
    actor_event(target, 0x1);
    EXPECT_EQ(calls.size(), 33u);
}

}  // namespace
}  // namespace actor_test

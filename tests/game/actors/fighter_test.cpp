// The fighter kind's own hooks: the set-up by slots, type and class flags; the
// think hook's behaviour-set swap, timers, mode requests, alert and highlight;
// the mode step; the message handler's damage, skill, damage kinds, pain sound,
// score and knock-back; the damage-stage and flash draw hooks; contact and the
// transform. The state table and behaviour-set table are test game data, the
// constants distinct, rand_next scripted and the neighbours faked.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <vector>

#include "actor_fixture.h"
#include "actors/actors.h"
#include "actors/character_record.h"
#include "kalvo/sections.h"
#include "math/math.h"

namespace actor_test {
namespace fighter_test {

namespace ac = game::actor;
namespace bh = game::behaviour;
namespace fg = game::fighter;

// Places of two tables in game memory: the behaviour sets, one pointer per slot value, and the
// state table that the set-up installs.
constexpr uint32_t sets_table = 0x800B0170, state_table = 0x800AF6E4;
// Code addresses that the tests invent; SetUp ties them to the three hooks below, so the tested
// code can call them through pointers in memory.
constexpr uint32_t entry_at = 0x00300000, each_at = 0x00300010, row_hook_at = 0x00300020;

// The hooks are plain functions and cannot capture the fixture, so they reach its log through this
// pointer. It is valid from SetUp to TearDown.
std::vector<char>* g_log = nullptr;
void entry_hook(uint8_t*, kalvo_context*) { g_log->push_back('E'); }
void each_hook(uint8_t*, kalvo_context*) { g_log->push_back('F'); }
void row_hook(uint8_t*, kalvo_context*) { g_log->push_back('R'); }

// Common ground for the hook tests in this file: an actor of class one, tuning constants with
// recognisable values, and faked neighbours. The derived fixtures add what thinking, messages and
// drawing need on top.
class FighterTest : public ActorTest {
protected:
    // Also called within tests to start a new case. What stands above the early return is restored
    // each time; the fakes below it stay registered and read the fixture's members when they are
    // called.
    void SetUp() override {
        ActorTest::SetUp();
        log.clear();
        g_log = &log;
        use_code({{entry_at, entry_hook}, {each_at, each_hook}, {row_hook_at, row_hook}});
        place_class_one_actor(a, b, c);
        // Distinct constants.
        level.set_f32(0x800A8AD8, 7.5f);     // set-up value
        level.set_f32(0x800AB69C, 2.0f);     // frame-time scale
        level.set_f32(0x800A8AF8, 50.0f);    // alert threshold
        level.set_f32(0x800A8AA8, 3.0f);     // score per point of maximum health
        level.set_f32(0x800A8AB0, 5.0f);     // knock-back, level
        level.set_f32(0x800A8AB4, 6.0f);     // knock-back, up
        level.set_f32(0x800A8AB8, 0.25f);    // stage 2 share
        level.set_f32(0x800A8AC8, 0.5f);     // stage 1 share
        // The value follows from the address, so an expected number names the word it came from:
        // 0x800A8AC0 holds 12. 0x800A8AC8 would be 14 but is left out, as it holds the stage 1
        // share.
        for (uint32_t k : {0x800A8ABCu, 0x800A8AC0u, 0x800A8AC4u, 0x800A8ACCu, 0x800A8AD0u, 0x800A8AD4u})
            level.set_f32(k, 11.0f + static_cast<float>((k - 0x800A8ABC) / 4));  // 11, 12, 13, 15, 16, 17
        level.set_f32(0x800A8BF0, 0.75f);    // flash colour
        level.set_f32(0x800A8BF4, 100.0f);   // flash alpha factor
        states.clear();
        draws.clear();
        if (!first_set_up()) return;
        // The state byte is stored as well, because later code in the same frame may look at the
        // state just entered.
        fakes.fake("actor_set_state").args({"actor", "behaviour", "state"}).then([this](uint8_t* m, kalvo_context* x) {
            states.push_back(static_cast<int32_t>(x->r6));
            kalvo::write_u8(m, static_cast<uint32_t>(x->r5) + bh::state, static_cast<uint8_t>(x->r6));
        });
        // Used to recognise a freshly drawn mode timer.
        fakes.fake("rand_float_range").returns_f0(9.25f);
        fakes.fake("rand_next").then([this](uint8_t*, kalvo_context* x) {
            // Stops the lambda before front() can touch an empty deque, and reports code that
            // draws where the test expects no chance.
            ASSERT_FALSE(draws.empty()) << "an unexpected draw";
            kalvo::set_result_u32(x, draws.front());
            draws.pop_front();
        });
        fakes.fake("actor_raise_alert_to_tier").args({"actor", "behaviour", "point", "tier"});
        fakes.fake("world_actor_bit_test").args({"world", "actor"}).then([this](uint8_t*, kalvo_context* x) {
            // Read at the time of the call, so a test sets world_bit after SetUp and before the
            // hook.
            kalvo::set_result_u32(x, world_bit);
        });
        fakes.fake("snd_play").args({"id"}).stack(0x10, "follow").stack(0x14, "owner");
        fakes.fake("actor_stop_attached_sound").args({"actor"});
        fakes.fake("cue_voice_by_actor_type").args({"character", "actor"});
        fakes.fake("actor_update_look_angles").args({"actor"});
        fakes.fake("world_nearest_node").args({"world", "path", "point"}).returns(42);
        fakes.fake("actor_emit_effect_forward").args({"actor", "kind"});
        // The stack words are read while the call runs: the caller's frame is gone after.
        fakes.fake("actor_broadcast_event").args({"actor", "party", "event", "unused"}).then(
            [this](uint8_t* m, kalvo_context* x) {
                const uint32_t sp = static_cast<uint32_t>(x->r29);
                // The word at +0x10 is the x of the event's position; those at +0x1C and +0x20
                // each pack two 16-bit values.
                event_words = {kalvo::read_u32(m, sp + 0x10), kalvo::read_u32(m, sp + 0x1C),
                               kalvo::read_u32(m, sp + 0x20)};
            });
        fakes.fake("heap_free").args({"", "block"});
        fakes.fake("tri_flood_clear_1000").args({"tri"});
        fakes.fake("gfx_queue_model").args({"model", "matrices", "flag", "lights"}).then(
            [this](uint8_t* m, kalvo_context* x) {
                const uint32_t sp = static_cast<uint32_t>(x->r29);
                // The seventh and eighth arguments, the draw variant and the signed draw byte.
                queue_words = {kalvo::read_u32(m, sp + 0x18), kalvo::read_u32(m, sp + 0x1C)};
            });
        fakes.fake("actor_draw_plain").args({"actor", "behaviour", "draw"}).then([this](uint8_t* m, kalvo_context*) {
            // Samples the override while the model would be drawn. Looking after the call is too
            // late, since the flash hook has switched it off again by then.
            mode_in_draw = kalvo::read_u32(m, 0x800AB8C8);
        });
        fakes.fake("actor_push_target").args({"pusher", "pushed"});
    }
    // The log is a member and dies with the fixture, so the global pointer must not outlive it.
    void TearDown() override { g_log = nullptr; }

    void slots(uint8_t s0, uint8_t s1, uint8_t s2) {
        for (uint32_t i = 0; i < 3; ++i) kalvo::write_u8(rdram, b + fg::slots + i, i == 0 ? s0 : i == 1 ? s1 : s2);
    }
    void set_type(uint16_t t) { kalvo::write_u16(rdram, a + ac::type_code, t); }
    void set_state_byte(int8_t s) { kalvo::write_u8(rdram, b + bh::state, static_cast<uint8_t>(s)); }
    // The current health and the health at the start, which serves as the maximum for the score
    // and the damage stages.
    void health(uint16_t now, uint16_t max) {
        kalvo::write_u16(rdram, b + bh::health, now);
        kalvo::write_u16(rdram, b + bh::start_health, max);
    }
    size_t count(const char* name) const { return fakes.calls_of(name).size(); }
    // Builds the record that the message hook takes: party, damage, reach and kind, one word each.
    // A party of 0 means that nobody stands behind the blow, and then there is no position to push
    // away from or to be alerted to.
    uint32_t message(uint32_t party, int32_t damage, float reach, uint32_t kind) {
        const uint32_t m = level.alloc(20);
        level.set_u32(m, party);
        level.set_u32(m + 4, static_cast<uint32_t>(damage));
        level.set_f32(m + 8, reach);
        level.set_u32(m + 12, kind);
        return m;
    }

    uint32_t a = 0, b = 0, c = 0;
    uint32_t world_bit = 0;
    // All bits set means that no plain draw has happened yet, which no real mode in these tests
    // can be mistaken for.
    uint32_t mode_in_draw = 0xFFFFFFFF;
    std::vector<int32_t> states;
    std::deque<uint32_t> draws;
    std::vector<char> log;
    std::vector<uint32_t> event_words, queue_words;  // stack words of the last call
};

// The first slot that is not 0 picks the movement mode, and mode 0 is taken when there is none.
// The type picks the draw hook and the first state, the class flags decide on alert and activity.
// A pooled actor keeps its flags under the inactive class flag 0x1000 and starts in 2, while an
// unpooled one loses 0x108000 and starts in 0.
TEST_F(FighterTest, SetUpBySlotsTypesAndClassFlags) {
    struct Case {
        const char* what;
        uint8_t s0, s1, s2;
        uint16_t type;
        uint32_t actor_flags, class_flags;
        // The answer of the faked world_actor_bit_test for this actor.
        uint32_t bit;
        int8_t mode;
        int32_t state;
        uint32_t draw_hook;
        bool alerted;
        uint32_t flags_after;
    } cases[] = {
        {"slots (0,0,0): mode 0", 0, 0, 0, 1, 0x8000, 0, 0, 0, 0, 0x1234, true, 0x8000},
        {"slots (0,5,0): mode 1", 0, 5, 0, 1, 0, 0, 0, 1, 0, 0x1234, true, 0},
        {"slots (0,0,7): mode 2", 0, 0, 7, 1, 0, 0, 0, 2, 0, 0x1234, true, 0},
        {"type 1009 flashes", 3, 0, 0, 1009, 0, 0, 0, 0, 0, 0x00246ED4, true, 0},
        {"type 2004 flashes", 3, 0, 0, 2004, 0, 0, 0, 0, 0, 0x00246ED4, true, 0},
        {"type 1004 flashes", 3, 0, 0, 1004, 0, 0, 0, 0, 0, 0x00246ED4, true, 0},
        {"type 7300 shows stages, never alerted", 3, 0, 0, 7300, 0, 0, 0, 0, 0, 0x00244268, false, 0},
        {"pooled starts in 2", 3, 0, 0, 1, 0x04100000, 0x1000, 0, 0, 2, 0x1234, true, 0x04100000},
        {"inactive class clears active and 0x8000", 3, 0, 0, 1, 0x00108000, 0x1000, 0, 0, 0, 0x1234, true, 0},
        {"type 101 with slot 0 not 10: '?'", 3, 0, 0, 101, 0, 0, 0, 0, '?', 0x1234, true, 0},
        {"type 104 with slot 0 = 10: state 0", 10, 0, 0, 104, 0, 0, 0, 0, 0, 0x1234, true, 0},
        {"calm class: no alert", 3, 0, 0, 1, 0, 0x8000, 0, 0, 0, 0x1234, false, 0},
        {"type 2005: no alert", 3, 0, 0, 2005, 0, 0, 0, 0, 0, 0x1234, false, 0},
        {"world bit 1 clears 0x8000", 3, 0, 0, 1, 0x8000, 0, 1, 0, 0, 0x1234, true, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SetUp();
        // The set-up reads the slots from the class record, not from the behaviour block, so they
        // are written there.
        kalvo::write_u8(rdram, c + 0x54, k.s0);
        kalvo::write_u8(rdram, c + 0x55, k.s1);
        kalvo::write_u8(rdram, c + 0x56, k.s2);
        level.set_u32(c + fg::class_flags, k.class_flags);
        kalvo::write_u16(rdram, c + fg::class_mask_15, 0x20);  // mode-0 field clear
        set_type(k.type);
        set_flags(a, k.actor_flags);
        // A marker: rows that expect 0x1234 check that the set-up leaves an existing draw hook
        // alone.
        level.set_u32(b + bh::draw_hook, 0x1234);
        world_bit = k.bit;
        call(game::fighter_init, {a, b});
        EXPECT_EQ(kalvo::read_s8(rdram, b + bh::movement_mode), k.mode);
        ASSERT_EQ(states.size(), 1u);
        EXPECT_EQ(states[0], k.state);
        EXPECT_EQ(word(b + bh::draw_hook), k.draw_hook);
        EXPECT_EQ(word(b + bh::state_table), state_table);
        EXPECT_EQ(word(b + bh::think_hook), 0x00244A6Cu);
        EXPECT_EQ(word(b + bh::message_hook), 0x00243CE8u);
        EXPECT_EQ(byte(b + fg::alerted), k.alerted ? 1 : 0);
        EXPECT_EQ(count("actor_raise_alert_to_tier"), k.alerted ? 1u : 0u);
        if (k.alerted) {
            const auto call_ = fakes.calls_of("actor_raise_alert_to_tier")[0];
            // The alert is raised at the actor's own position, with 3 as the tier.
            EXPECT_EQ(call_.a[2], a + ac::position);
            EXPECT_EQ(call_.a[3], 3u);
        }
        EXPECT_EQ(flags(a), k.flags_after);
        EXPECT_EQ(f32(b + fg::mode_timer), 9.25f);
        EXPECT_EQ(f32(b + 0x14), 7.5f);
        EXPECT_EQ(f32(b + fg::setup_164), 7.5f);
        EXPECT_EQ(byte(b + bh::byte_0e), 20);
        EXPECT_EQ(byte(b + bh::flinch_chain + 3), 0xFF);
        // The set-up writes into the class record here. As mode 0 has no field for action 15, the
        // class is marked so that the action is ruled out.
        EXPECT_EQ(word(c + fg::class_flags) & fg::class_no_action_15, fg::class_no_action_15);
    }
    // A mode-0 field of action 15 leaves the class flags alone.
    SetUp();
    kalvo::write_u16(rdram, c + fg::class_mask_15, 0x01);
    call(game::fighter_init, {a, b});
    EXPECT_EQ(word(c + fg::class_flags) & fg::class_no_action_15, 0u);
}

// An active, healthy actor in state 4 with two behaviour sets to choose from. The values are
// picked so that a plain think changes no state; each test then disturbs one of them.
class FighterThinkTest : public FighterTest {
protected:
    void SetUp() override {
        FighterTest::SetUp();
        set_flags(a, ac::active);
        health(100, 100);
        set_state_byte(4);
        // Set words: slot 0 -> the set itself at the table's first word; slot 3 -> another set.
        set0 = level.alloc(20);
        set3 = level.alloc(20);
        // The slot value is the index into the table, so slot 3 is found 12 bytes on.
        level.set_u32(sets_table, set0);
        level.set_u32(sets_table + 12, set3);
        for (uint32_t m = 0; m < 3; ++m) {
            // A set has its entry hook at +0, its frame hook at +4 and from +8 one state table per
            // movement mode. The last digit of these made-up tables is the mode.
            level.set_u32(set0 + 8 + 4 * m, 0x80600000 + m);
            level.set_u32(set3 + 8 + 4 * m, 0x80700000 + m);
        }
        // Set 0 gets no hooks, so running it must leave the log empty.
        level.set_u32(set3, entry_at);
        level.set_u32(set3 + 4, each_at);
        row = level.alloc(32);
        level.set_u32(b + bh::state_row, row);
        // Far from running out, so the mode step does not change states behind a test's back.
        level.set_f32(b + fg::mode_timer, 100.0f);
    }
    void think() { call(game::fighter_think, {a, b}); }
    uint32_t set0 = 0, set3 = 0, row = 0;
};

// The frame time staying at 1.0 shows that the hook returns before it scales anything. An alert of
// 80, well over the threshold of 50, must not wake the actor either.
TEST_F(FighterThinkTest, InactiveActorOnlyClearsFlags) {
    set_flags(a, 0x8000 | ac::collision_move);
    level.set_f32(b + fg::cooldown, 3.0f);
    level.set_f32(b + bh::alert, 80.0f);
    think();
    EXPECT_EQ(flags(a), ac::collision_move);
    EXPECT_EQ(f32(b + fg::cooldown), 3.0f);
    EXPECT_EQ(f32(b + fg::mode_timer), 100.0f);
    EXPECT_EQ(f32(frame_time_factor), 1.0f);
    EXPECT_TRUE(states.empty());
}

TEST_F(FighterThinkTest, BehaviourSetSwapsOnChangeAndRunsItsFrameHook) {
    // Slot 0 of mode 0 uses the table's first word.
    slots(0, 0, 0);
    think();
    EXPECT_EQ(word(b + bh::state_table), 0x80600000u);
    EXPECT_TRUE(log.empty());
    // Slot 3: the entry hook once, the frame hook every frame, then the row's hook.
    slots(3, 3, 0);
    think();
    think();
    EXPECT_EQ(word(b + bh::state_table), 0x80700000u);
    // One E for two frames: the entry hook belongs to the change, the frame hook to every think.
    EXPECT_EQ(std::string(log.begin(), log.end()), "EFF");
    level.set_u32(row + 8, row_hook_at);
    log.clear();
    kalvo::write_u8(rdram, b + bh::movement_mode, 1);
    think();
    EXPECT_EQ(word(b + bh::state_table), 0x80700001u);
    // The entry hook runs again although the set is the same, since the state table for mode 1 is
    // a different one. The row's hook comes last.
    EXPECT_EQ(std::string(log.begin(), log.end()), "EFR");
}

// The think hook multiplies the frame time by 2.0 before it counts, so one frame takes 2.0 from a
// timer: 100 becomes 98, and 1.5 stops at 0.
TEST_F(FighterThinkTest, TimersAndFrameTime) {
    slots(0, 0, 0);
    level.set_f32(b + fg::cooldown, 1.5f);
    kalvo::write_u8(rdram, b + fg::pain_counter, 98);
    think();  // frame time 1 x 2
    EXPECT_EQ(f32(frame_time_factor), 2.0f);
    EXPECT_EQ(f32(b + fg::cooldown), 0.0f) << "never below 0";
    EXPECT_EQ(f32(b + fg::mode_timer), 98.0f);
    EXPECT_EQ(byte(b + fg::pain_counter), 99);
    think();
    EXPECT_EQ(byte(b + fg::pain_counter), 99) << "counted to 99 only";
    for (int8_t held : {18, 19}) {
        SCOPED_TRACE(held);
        set_state_byte(held);
        // The factor is scaled in place and would be doubled again by each further think, so it is
        // put back to 1.0.
        level.set_f32(frame_time_factor, 1.0f);
        level.set_f32(b + fg::cooldown, 1.5f);
        think();
        // States 18 and 19 hold the cool-down; it starts to run once the actor has left them.
        EXPECT_EQ(f32(b + fg::cooldown), 1.5f);
    }
}

// A request leads into mode 2 from mode 1 by 32 and from mode 0 by 30, provided slot 2 is filled.
// When the request is gone, mode 2 is left by 33, provided slot 0 is filled. A request that is
// already met does nothing.
TEST_F(FighterThinkTest, ModeRequestsEnterTheChangeStates) {
    struct Case {
        uint8_t mode;
        bool request;
        uint8_t s0, s2;
        int32_t entered;  // -1 none
    } cases[] = {
        {1, true, 3, 4, 32}, {0, true, 3, 4, 30}, {0, true, 3, 0, -1},
        {2, false, 3, 4, 33}, {2, false, 0, 4, -1}, {2, true, 3, 4, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << int(k.mode) << " " << k.request << " " << int(k.s0) << int(k.s2));
        SetUp();
        kalvo::write_u8(rdram, b + bh::movement_mode, k.mode);
        slots(k.s0, 3, k.s2);
        level.set_u32(b + bh::flags, k.request ? fg::mode2_request : 0);
        think();
        if (k.entered < 0) EXPECT_TRUE(states.empty());
        else EXPECT_EQ(states, std::vector<int32_t>{k.entered});
    }
}

TEST_F(FighterThinkTest, AlertEntersStateThirteenThenDecays) {
    slots(3, 0, 0);
    level.set_floats(0x800AF38C, {1.0f, 2.0f, 3.0f});
    level.set_f32(b + bh::alert, 50.0f);
    think();
    EXPECT_TRUE(states.empty()) << "the threshold itself is calm";
    // Even a calm frame wears the alert down by the scaled frame time: 50 - 2 = 48.
    EXPECT_EQ(f32(b + bh::alert), 48.0f);
    level.set_f32(frame_time_factor, 1.0f);
    level.set_f32(b + bh::alert, 51.0f);
    think();
    EXPECT_EQ(states, std::vector<int32_t>{13});
    // On waking, the point at 0x800AF38C is copied to 0x800AF380, the alert point that the message
    // hook uses when no party is given.
    EXPECT_VEC_EQ(vec(0x800AF380), 1, 2, 3);
    EXPECT_EQ(byte(b + fg::alerted), 1);
    // Alerted: decays by the frame time; at 0 calm again and the path node re-picked.
    kalvo::write_u8(rdram, b + bh::path, 1);
    kalvo::write_u8(rdram, b + bh::path_id, 6);
    level.set_f32(frame_time_factor, 1.0f);
    level.set_f32(b + bh::alert, 2.5f);
    think();
    EXPECT_EQ(byte(b + fg::alerted), 1);
    // 2.5 - 2.0 leaves 0.5, so the actor stays alerted for this frame. The next one takes it to
    // the end and triggers the search, whose answer 42 becomes the path point.
    EXPECT_EQ(f32(b + bh::alert), 0.5f);
    level.set_f32(frame_time_factor, 1.0f);
    think();
    EXPECT_EQ(byte(b + fg::alerted), 0);
    EXPECT_EQ(u16(b + bh::path_point), 42);
    ASSERT_EQ(count("world_nearest_node"), 1u);
    EXPECT_EQ(fakes.calls_of("world_nearest_node")[0].a[1], 6u);
}

TEST_F(FighterThinkTest, HighlightSetsTheDisplayBitWhileItRuns) {
    slots(3, 0, 0);
    level.set_f32(b + 0xBC, 0.5f);
    think();
    EXPECT_EQ(u16(a + ac::attach_mask) & 0x2, 0x2);
    // The bit is decided before the time is taken off, so 0.5 still lights this frame. Unlike the
    // cool-down this timer may go below 0, here to -1.5.
    EXPECT_EQ(f32(b + 0xBC), -1.5f);
    level.set_f32(frame_time_factor, 1.0f);
    think();
    EXPECT_EQ(u16(a + ac::attach_mask) & 0x2, 0);
}

// Types 7300 and 1205 do not look around, and 2003 does so in state 11 but not in 4. An actor with
// 12 in slot 0 looks around when its special word is set.
TEST_F(FighterThinkTest, LookAnglesSkippedForStillTypes) {
    struct Case {
        uint16_t type;
        int8_t state;
        uint8_t s0;
        uint32_t special;
        bool looks;
    } cases[] = {{1, 4, 3, 0, true},    {7300, 4, 3, 0, false}, {1205, 4, 3, 0, false}, {2003, 4, 3, 0, false},
                 {2003, 11, 3, 0, true}, {1, 4, 12, 0, false},  {1, 4, 12, 4, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.type);
        SetUp();
        set_type(k.type);
        set_state_byte(k.state);
        slots(k.s0, 0, 0);
        level.set_u32(b + fg::special, k.special);
        think();
        EXPECT_EQ(count("actor_update_look_angles"), k.looks ? 1u : 0u);
    }
}

// Called directly, so the frame time is a plain 1.0 without the scale of the think hook. The timer
// stops at 0, which lets a late reload happen: in state 11 it waits there, and in state 4 it is
// drawn anew even if there is no slot to change to.
TEST_F(FighterThinkTest, ModeStepReloadsAtExactlyZeroInStateFour) {
    struct Case {
        const char* what;
        float timer;
        int8_t state;
        uint8_t mode, s0, s1;
        int32_t entered;
        float timer_after;
    } cases[] = {
        {"reload with no slot to change to", 1.0f, 4, 0, 3, 0, -1, 9.25f},
        {"mode 0 with slot 1: 29", 0.5f, 4, 0, 3, 5, 29, 9.25f},
        {"mode 1 with slot 0: 31", 0.0f, 4, 1, 3, 5, 31, 9.25f},
        {"time left: nothing", 1.5f, 4, 0, 3, 5, -1, 0.5f},
        {"state 11: timer stays at 0", 1.0f, 11, 0, 3, 5, -1, 0.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SetUp();
        level.set_f32(b + fg::mode_timer, k.timer);
        set_state_byte(k.state);
        kalvo::write_u8(rdram, b + bh::movement_mode, k.mode);
        slots(k.s0, k.s1, 0);
        // The answer is the mode in force during the call, not the one that the entered state will
        // lead to.
        EXPECT_EQ(call(game::fighter_mode_step, {a, b}).v0, k.mode);
        if (k.entered < 0) EXPECT_TRUE(states.empty());
        else EXPECT_EQ(states, std::vector<int32_t>{k.entered});
        EXPECT_EQ(f32(b + fg::mode_timer), k.timer_after);
    }
    // A blending actor outside a mode-step row answers 0.
    SetUp();
    // Mode 1 makes the two answers distinguishable; in mode 0 the blocked answer would look the
    // same as the normal one.
    kalvo::write_u8(rdram, b + bh::movement_mode, 1);
    set_flags(a, ac::blending);
    EXPECT_EQ(call(game::fighter_mode_step, {a, b}).v0, 0u);
    level.set_u32(b + bh::row_flags, fg::row_mode_step);
    EXPECT_EQ(call(game::fighter_mode_step, {a, b}).v0, 1u);
}

// The actor starts with 100 health over a maximum of 40, so a score built on the maximum cannot be
// confused with one built on the health. The pain counter stands at 11, the first value that
// allows a sound.
class FighterMessageTest : public FighterTest {
protected:
    void SetUp() override {
        FighterTest::SetUp();
        health(100, 40);
        set_type(1);
        slots(3, 0, 0);
        kalvo::write_u8(rdram, b + fg::pain_counter, 11);
        kalvo::write_u16(rdram, c + fg::class_pain_sound, 77);
        set_state_byte(4);
    }
    void deliver(uint32_t m) { call(game::fighter_message, {a, b, m}); }
    // A character whose body actor is the attacker.
    uint32_t character() {
        const uint32_t ch = level.alloc(5568);
        kalvo::write_u8(rdram, ch, 1);
        set_flags(ch, ac::character_body);
        // The handler finds whom to credit through this field; the message itself carries just the
        // party.
        level.set_u32(b + fg::last_attacker, ch);
        return ch;
    }
};

// Damage is taken off the health, down to 0, and added to the skill, up to 255: 31 damage turns a
// skill of 10 into 41. Half of the draws make a blow one step heavier. A draw counts by its last
// three digits, so 1499 acts as 499 and 2500 as 500.
TEST_F(FighterMessageTest, DamageSkillAndKinds) {
    struct Case {
        const char* what;
        uint16_t health;
        int32_t damage;
        uint8_t skill;
        uint32_t kind;
        std::deque<uint32_t> draws;
        uint16_t health_after;
        uint8_t skill_after;
        uint32_t kind_bits;
        std::vector<int32_t> states;
    } cases[] = {
        {"damage above health: 0 and state 40", 30, 31, 10, 0, {}, 0, 41, 0, {40}},
        {"skill 250 + 10 = 255", 100, 10, 250, 0, {}, 90, 255, 0, {}},
        {"skill 10 + 5 = 15", 100, 5, 10, 0, {}, 95, 15, 0, {}},
        {"0x200000 at 499 turns into 0x400000", 100, 0, 0, 0x200000, {1499}, 100, 0, 0x400000, {}},
        {"0x200000 at 500 stays", 100, 0, 0, 0x200000, {500}, 100, 0, 0x200000, {}},
        {"0x80000 at 499 turns into 0x100000", 100, 0, 0, 0x80000, {499}, 100, 0, 0x100000, {}},
        {"0x80000 at 500 stays", 100, 0, 0, 0x80000, {2500}, 100, 0, 0x80000, {}},
        {"other kinds draw nothing", 100, 0, 0, 0x100000, {}, 100, 0, 0x100000, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SetUp();
        health(k.health, 40);
        kalvo::write_u8(rdram, b + bh::skill, k.skill);
        // 0x780000 covers the four damage kinds. The old kinds must be wiped before the new one is
        // stored, while bit 0x1 is not theirs and stays.
        level.set_u32(b + bh::flags, 0x780000 | 0x1);
        draws = k.draws;
        deliver(message(0, k.damage, 0.0f, k.kind));
        EXPECT_EQ(u16(b + bh::health), k.health_after);
        EXPECT_EQ(byte(b + bh::skill), k.skill_after);
        EXPECT_EQ(word(b + bh::flags), k.kind_bits | 0x1);
        EXPECT_EQ(states, k.states);
        EXPECT_TRUE(draws.empty());
        // A message of damage 0 still raises the alert, at the alert point without a party.
        ASSERT_EQ(count("actor_raise_alert_to_tier"), 1u);
        EXPECT_EQ(fakes.calls_of("actor_raise_alert_to_tier")[0].a[2], 0x800AF380u);
    }
}

// A counter of 10 is one frame short: no sound, and the counter is left to run on. At 11 the sound
// plays and the count starts again from 0.
TEST_F(FighterMessageTest, PainSoundWaitsElevenFrames) {
    for (uint8_t counter : {10, 11}) {
        SCOPED_TRACE(int(counter));
        SetUp();
        kalvo::write_u8(rdram, b + fg::pain_counter, counter);
        deliver(message(0, 1, 0.0f, 0));
        EXPECT_EQ(count("snd_play"), counter == 11 ? 1u : 0u);
        EXPECT_EQ(byte(b + fg::pain_counter), counter == 11 ? 0 : counter);
    }
    // Not in state 47 or after a play-through, unless the blow kills.
    SetUp();
    set_state_byte(47);
    deliver(message(0, 1, 0.0f, 0));
    EXPECT_EQ(count("snd_play"), 0u);
    // The first blow left 99 health, so 200 is deadly, and a deadly blow is heard even in state
    // 47.
    deliver(message(0, 200, 0.0f, 0));
    ASSERT_EQ(count("snd_play"), 1u);
    EXPECT_EQ(fakes.calls_of("snd_play")[0].a[0], 77u);
}

// The score is three points per point of maximum health, 40 x 3 = 120, and is added in single
// player alone. The voice cue is for survivors: a kill stops the attached sound instead.
TEST_F(FighterMessageTest, KillScoresOnlyInSinglePlayer) {
    for (uint8_t multiplayer : {0, 1}) {
        SCOPED_TRACE(int(multiplayer));
        SetUp();
        const uint32_t ch = character();
        level.set_u32(ch + game::character::word_a7c, 1000);
        kalvo::write_u8(rdram, 0x800CD238, multiplayer);
        deliver(message(0, 150, 0.0f, 0));
        EXPECT_EQ(word(ch + game::character::word_a7c), multiplayer ? 1000u : 1120u) << "40 x 3 added";
        EXPECT_EQ(states, std::vector<int32_t>{40});
        EXPECT_EQ(count("actor_stop_attached_sound"), 1u);
        EXPECT_EQ(count("cue_voice_by_actor_type"), 0u);
    }
    // Alive: the voice cue, and a hit in 18 after a play-through goes back to 4.
    for (uint8_t multiplayer : {0, 1}) {
        SetUp();
        const uint32_t ch = character();
        kalvo::write_u8(rdram, 0x800CD238, multiplayer);
        // State 18 with a finished play-through is the case in which a survivor is sent back to 4.
        set_state_byte(18);
        kalvo::write_u8(rdram, b + bh::play_count, 1);
        deliver(message(0, 5, 0.0f, 0));
        EXPECT_EQ(states, std::vector<int32_t>{4});
        EXPECT_EQ(count("cue_voice_by_actor_type"), multiplayer ? 0u : 1u);
        if (!multiplayer) {
            EXPECT_EQ(fakes.calls_of("cue_voice_by_actor_type")[0].a[0], ch);
        }
    }
}

// The reach is exclusive, so a blow from exactly 10.0 away with a reach of 10.0 kills without a
// push. The death itself does not depend on the reach.
TEST_F(FighterMessageTest, KnockBackOnlyWithinReach) {
    const uint32_t party = level.alloc(ac::size);
    level.set_floats(party + ac::position, {0.0f, 0.0f, 0.0f});
    struct Case {
        float distance, reach;
        bool knocked;
    } cases[] = {{10.0f, 20.0f, true}, {10.0f, 10.0f, false}, {10.0f, 5.0f, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.reach);
        SetUp();
        level.set_floats(a + ac::position, {0.0f, 0.0f, -k.distance});
        health(10, 40);
        // Kind 0x200000 costs one draw; 600 leaves the kind as it is.
        draws = {600};
        deliver(message(party, 512, k.reach, 0x200000));
        EXPECT_EQ(states, std::vector<int32_t>{40});
        const V3 v = vec(a + ac::velocity);
        if (!k.knocked) {
            EXPECT_VEC_EQ(v, 0, 0, 0);
            continue;
        }
        // s = (20 - 10) / 20 x (512 >> 8) = 1: up 6, and 5 by the heading h of the
        // offset (0 here), x by cos h and z by sin h.
        EXPECT_EQ(v.y, 6.0);
        EXPECT_NEAR(v.x, 5.0, 1e-4);
        EXPECT_NEAR(v.z, 0.0, 1e-4);
    }
}

// 500 damage would kill any actor here, so an untouched health of 100 shows that the type is
// exempt. Types 101 and 104 still notice the attack, the others ignore it altogether.
TEST_F(FighterMessageTest, TypesThatTakeNoDamage) {
    struct Case {
        uint16_t type;
        bool alert;
    } cases[] = {{101, true}, {104, true}, {2005, false}, {1201, false}, {1205, false}, {1206, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.type);
        SetUp();
        set_type(k.type);
        deliver(message(0, 500, 0.0f, 0));
        EXPECT_EQ(u16(b + bh::health), 100);
        EXPECT_TRUE(states.empty());
        EXPECT_EQ(count("actor_raise_alert_to_tier"), k.alert ? 1u : 0u);
    }
    // Type 7300 takes damage without an alert; slot 0 of 12 raises none either.
    SetUp();
    set_type(7300);
    deliver(message(0, 30, 0.0f, 0));
    EXPECT_EQ(u16(b + bh::health), 70);
    EXPECT_EQ(count("actor_raise_alert_to_tier"), 0u);
    SetUp();
    slots(12, 0, 0);
    deliver(message(0, 30, 0.0f, 0));
    EXPECT_EQ(u16(b + bh::health), 70);
    EXPECT_EQ(count("actor_raise_alert_to_tier"), 0u);
}

// Draws type 7300, whose look depends on its damage. The draw record d has a flag at +0, the model
// at +0x0C and takes the chosen variant at +0x18.
class FighterDrawTest : public FighterTest {
protected:
    void SetUp() override {
        FighterTest::SetUp();
        set_type(7300);
        health(100, 100);
        // The undamaged look is variant 2; later stages count on from there.
        kalvo::write_u8(rdram, c + 0x0E, 2);  // first draw variant
        d = level.alloc(32);
        level.set_u32(d, 1);
        level.set_u32(d + 0x0C, 0x80123450);
        level.set_floats(a + ac::position, {1.0f, 2.0f, 3.0f});
        tri = level.alloc(16);
        level.set_u32(a + ac::floor_tri, tri);
    }
    void draw() { call(game::fighter_draw_stages, {a, b, d}); }
    uint32_t d = 0, tri = 0;
};

// The shares are inclusive: 50 of 100 is stage 1 and 25 of 100 is stage 2. The expected times, 11
// to 17, are the constants of the fixture and show that each pair of stage and model kind has its
// own word.
TEST_F(FighterDrawTest, StagesByHealthAndModelKind) {
    struct Case {
        int16_t model_kind;
        uint16_t health;
        int stage;
        float time;
        uint16_t v, r;
    } cases[] = {
        {78, 50, 1, 15.0f, 50, 300},  {77, 50, 1, 16.0f, 90, 400},  {5, 50, 1, 17.0f, 120, 500},
        {78, 25, 2, 11.0f, 100, 400}, {77, 25, 2, 12.0f, 150, 600}, {5, 25, 2, 13.0f, 220, 800},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.model_kind << " " << k.health);
        SetUp();
        kalvo::write_u16(rdram, c + fg::class_model_kind, static_cast<uint16_t>(k.model_kind));
        health(k.health, 100);
        draw();
        ASSERT_EQ(count("actor_emit_effect_forward"), 1u);
        // The effect number is the model kind plus 2000, so kind 78 emits 2078.
        EXPECT_EQ(fakes.calls_of("actor_emit_effect_forward")[0].a[1], uint32_t(k.model_kind + 2000));
        EXPECT_EQ(f32(b + fg::stage_effect_time), k.time);
        EXPECT_EQ(word(b + (k.stage == 2 ? fg::stage2_shown : fg::stage1_shown)), 1u);
        EXPECT_EQ(word(0x800AF398), 1u);
        const auto events = fakes.calls_of("actor_broadcast_event");
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].a[2], 12u);
        EXPECT_EQ(events[0].a[3], 0xFFFFFFFFu);
        EXPECT_EQ(event_words,
                  (std::vector<uint32_t>{fbits(1.0f), (uint32_t(k.v) << 16) | k.v, (uint32_t(k.v) << 16) | k.r}));
        // Variant: first + stage - 1 while the effect runs.
        EXPECT_EQ(word(d + 0x18), uint32_t(2 + k.stage - 1));
        EXPECT_EQ(word(b + bh::part_groups), 1u << (2 + k.stage - 1));
        EXPECT_EQ(count("tri_flood_clear_1000"), k.stage == 2 ? 1u : 0u);
    }
}

// Reaching stage 2 also changes the attacker: it is flagged as the bringer of the stage and its
// block is given back.
TEST_F(FighterDrawTest, StageTwoFreesTheAttackersBlockOnce) {
    const uint32_t attacker = level.alloc(ac::size);
    kalvo::write_u8(rdram, attacker, 1);
    level.set_u32(attacker + 0x268, 0x80456000);
    level.set_u32(b + fg::last_attacker, attacker);
    health(25, 100);
    set_flags(a, ac::collision_move);
    draw();
    EXPECT_EQ(flags(a) & ac::collision_move, 0u);
    EXPECT_EQ(word(attacker + ac::behaviour) & fg::stage_bringer, fg::stage_bringer);
    // Cleared with the free, so the second draw finds nothing to release.
    EXPECT_EQ(word(attacker + 0x268), 0u);
    ASSERT_EQ(count("heap_free"), 1u);
    EXPECT_EQ(fakes.calls_of("heap_free")[0].a[1], 0x80456000u);
    ASSERT_EQ(count("tri_flood_clear_1000"), 1u);
    EXPECT_EQ(fakes.calls_of("tri_flood_clear_1000")[0].a[0], tri);
    // A second hit in stage 2 emits nothing, and a word of 0 is never freed.
    health(10, 100);
    draw();
    EXPECT_EQ(count("actor_emit_effect_forward"), 1u);
    EXPECT_EQ(count("actor_broadcast_event"), 1u);
    EXPECT_EQ(count("heap_free"), 1u);
    SetUp();
    level.set_u32(b + fg::last_attacker, attacker);
    level.set_u32(attacker + 0x268, 0);
    health(25, 100);
    draw();
    EXPECT_EQ(count("heap_free"), 0u);
}

TEST_F(FighterDrawTest, QueuesTheModelWithTheVariant) {
    level.set_u32(0x800AB694, 1);
    kalvo::write_u8(rdram, b + bh::draw_byte, 0xFE);
    draw();
    ASSERT_EQ(count("gfx_queue_model"), 1u);
    const auto q = fakes.calls_of("gfx_queue_model")[0];
    // The model comes from the draw record, and the lights from 24 bytes into the actor's
    // lighting.
    EXPECT_EQ(q.a[0], 0x80123450u);
    EXPECT_EQ(q.a[2], 1u);
    EXPECT_EQ(q.a[3], a + ac::lighting + 24);
    // The variant, then the signed byte +0x174.
    EXPECT_EQ(queue_words, (std::vector<uint32_t>{2u, 0xFFFFFFFEu}));
    // The flag word of the draw record is switched off; the count below must then stay at 1.
    level.set_u32(d, 0);
    draw();
    EXPECT_EQ(count("gfx_queue_model"), 1u) << "no draw flag, no model";
}

// The override is on while the plain draw runs and off afterwards, so it cannot colour the next
// model. The alpha is the flash time before this frame is taken off: 0.5 x 100 = 50, after which
// 0.25 remains.
TEST_F(FighterTest, FlashOverridesTheColourDuringThePlainDraw) {
    const uint32_t d = level.alloc(32);
    level.set_f32(b + fg::flash_time, 0.5f);
    level.set_f32(frame_time_factor, 0.25f);
    call(game::fighter_draw_flash, {a, b, d});
    EXPECT_EQ(mode_in_draw, 3u);
    EXPECT_EQ(word(0x800AB8C8), 0u);
    EXPECT_EQ(f32(0x800AB8CC), 0.75f);
    EXPECT_EQ(f32(0x800AB8D4), 0.75f);
    EXPECT_EQ(f32(0x800AB8D8), 50.0f);
    EXPECT_EQ(f32(b + fg::flash_time), 0.25f);
    ASSERT_EQ(count("actor_draw_plain"), 1u);
    EXPECT_EQ(fakes.calls_of("actor_draw_plain")[0].a[2], d);
    level.set_f32(b + fg::flash_time, 0.0f);
    call(game::fighter_draw_flash, {a, b, d});
    // A flash that has run out still draws the actor, but without the override.
    EXPECT_EQ(mode_in_draw, 0u);
}

// The word at 0x800EA4C8 names the actor touched. If that is also the route goal, it is picked up
// and state 22 follows, and the push happens all the same.
TEST_F(FighterTest, ContactPicksUpTheRouteGoalAndPushes) {
    health(10, 10);
    const uint32_t box = level.alloc(ac::size);
    kalvo::write_u8(rdram, box, 1);
    level.set_class(box, level.class_record(5));
    level.set_u32(b + bh::route_goal, box);
    level.set_u32(0x800EA4C8, box);
    call(game::fighter_contact, {a, b});
    EXPECT_EQ(word(b + fg::carried), box);
    EXPECT_EQ(word(box + ac::behaviour + 0x154), a) << "linked both ways";
    EXPECT_EQ(states, std::vector<int32_t>{22});
    EXPECT_EQ(count("actor_push_target"), 1u);
    // Pushes except between the unpushable types 1005 to 1008.
    struct Case {
        uint16_t type;
        uint8_t s0;
        uint32_t word_184;
        // A row refuses the push when three things meet: a type from 1005 to 1008, 7 or 8 in slot
        // 0, and the word set. The last three rows each break one of them.
        bool pushed;
    } cases[] = {{1005, 7, 1, false}, {1008, 8, 1, false}, {1005, 7, 0, true}, {1009, 7, 1, true}, {1006, 3, 1, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.type);
        SetUp();
        health(10, 10);
        const uint32_t other = level.alloc(ac::size);
        kalvo::write_u8(rdram, other, 1);
        level.set_u32(0x800EA4C8, other);
        set_type(k.type);
        slots(k.s0, 0, 0);
        level.set_u32(b + fg::unpushable, k.word_184);
        call(game::fighter_contact, {a, b});
        EXPECT_EQ(count("actor_push_target"), k.pushed ? 1u : 0u);
        // The same from the other side.
        SetUp();
        // SetUp has replaced the level, so the touched actor and the contact word are arranged
        // again. This time the properties go to the other actor, and the outcome must be the same.
        health(10, 10);
        kalvo::write_u8(rdram, other, 1);
        level.set_u32(0x800EA4C8, other);
        kalvo::write_u16(rdram, other + ac::type_code, k.type);
        kalvo::write_u8(rdram, other + ac::behaviour + fg::slots, k.s0);
        level.set_u32(other + ac::behaviour + fg::unpushable, k.word_184);
        call(game::fighter_contact, {a, b});
        EXPECT_EQ(count("actor_push_target"), k.pushed ? 1u : 0u);
    }
    // Without health nothing at all.
    SetUp();
    // The health was not set after this SetUp, and a fighter without health ignores the contact.
    level.set_u32(0x800EA4C8, box);
    call(game::fighter_contact, {a, b});
    EXPECT_EQ(count("actor_push_target"), 0u);
}

// The header gives the first and last node to turn, 2 and 4, both included; 1 and 5 lie just
// outside.
TEST_F(FighterTest, NodeHookTurnsTheUpperBodyRangeOnly) {
    const uint32_t header = level.alloc(32), walk = level.alloc(0x80), m = level.alloc(64);
    kalvo::write_u8(rdram, header + 0x18, 2);
    kalvo::write_u8(rdram, header + 0x19, 4);
    level.set_u32(walk, a);
    level.set_u32(walk + 0x14, header);
    level.set_f32(b + bh::look_yaw, 1.5707964f);
    for (int32_t index : {1, 2, 4, 5}) {
        SCOPED_TRACE(index);
        // The hook turns the matrix in place, so each index needs a fresh one or the turns would
        // add up.
        call(game::mtx_identity, {m});
        level.set_u32(walk + 0x7C, static_cast<uint32_t>(index));
        call(game::fighter_node_turn, {m, walk});
        const bool turned = index == 2 || index == 4;
        EXPECT_NEAR(f32(m), turned ? 0.0 : 1.0, 1e-6);
        // A quarter turn moves the whole weight from the first element to the second. The sign is
        // left open on purpose by fabs.
        EXPECT_NEAR(std::fabs(f32(m + 4)), turned ? 1.0 : 0.0, 1e-6);
    }
    // No model header: nothing turns.
    call(game::mtx_identity, {m});
    // Node 3 is inside the former range, so the missing header alone must stop the turn.
    level.set_u32(walk + 0x7C, 3);
    level.set_u32(walk + 0x14, 0);
    call(game::fighter_node_turn, {m, walk});
    EXPECT_EQ(f32(m), 1.0f);
}

// A coordinate of 30000 is cut to 20000 in the actor as well as in the matrix, whose translation
// begins at +48. Scale 1 and rotations of (0, 0, 0, 1) add nothing, which leaves the axis exchange
// visible.
TEST_F(FighterTest, TransformLimitsThePosition) {
    level.set_floats(a + ac::scale, {1.0f, 1.0f, 1.0f});
    level.set_floats(a + ac::extra_rotation, {0.0f, 0.0f, 0.0f, 1.0f});
    level.set_floats(a + ac::body_tilt, {0.0f, 0.0f, 0.0f, 1.0f});
    level.set_floats(a + ac::position, {30000.0f, 0.0f, 0.0f});
    call(game::fighter_transform, {a, b});
    EXPECT_VEC_EQ(vec(a + ac::position), 20000, 0, 0);
    EXPECT_EQ(f32(a + ac::world_matrix + 48), 20000.0f);
    // Without tilt or turn the matrix is the identity with rows y and z exchanged.
    EXPECT_EQ(f32(a + ac::world_matrix), 1.0f);
    // +24 is the third element of the second row and +36 the second of the third row, the two
    // places where the exchange puts its ones.
    EXPECT_EQ(f32(a + ac::world_matrix + 24), 1.0f);
    EXPECT_EQ(f32(a + ac::world_matrix + 36), 1.0f);
    // A bank of a quarter turn about z turns the x axis into y.
    level.set_f32(b + fg::tilt_z, 1.5707964f);
    call(game::fighter_transform, {a, b});
    EXPECT_NEAR(f32(a + ac::world_matrix + 4), 1.0, 1e-6);
    EXPECT_NEAR(f32(a + ac::world_matrix), 0.0, 1e-6);
    // The plain variant is checked on another axis, and it applies the same limit.
    level.set_floats(a + ac::position, {0.0f, 30000.0f, 0.0f});
    call(game::fighter_transform_plain, {a, b});
    EXPECT_VEC_EQ(vec(a + ac::position), 0, 20000, 0);
}

}  // namespace
}  // namespace actor_test

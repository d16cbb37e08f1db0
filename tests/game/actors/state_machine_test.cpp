// The actor state machine: setting states over a chained state table (the row
// found, its on-enter hook, the counters, the flags and the fixed codes), and the
// per-frame step (the row's animation chosen from its animation word, the
// play-throughs counted over looping animations, the frame time scaled by the
// state's speed). The animation choosers are faked to record what they are asked.
#include <gtest/gtest.h>

#include <vector>

#include "actor_fixture.h"
#include "actors/actors.h"
#include "kalvo/sections.h"

namespace actor_test {
namespace {

namespace ac = game::actor;
namespace bh = game::behaviour;
namespace sr = game::state_row;

// A nonzero value in the world word makes actor_set_state store little more than the state byte.
// SetUp puts 4.5 at countdown_start, and a real change of state loads that value into
// state_countdown.
constexpr uint32_t world_word = 0x800C2A80, countdown_start = 0x800A8908;
// Rows hold their hooks as 32-bit addresses, so SetUp registers a host function under each of
// these numbers.
constexpr uint32_t hook_a_at = 0x00300000, hook_b_at = 0x00300010, hook_to_7_at = 0x00300020;
constexpr uint32_t chooser_at = 0x002A70B0;  // the last address the animation word takes for a chooser
// The two answers differ, so the id that reaches the variant choice tells which path produced it.
constexpr int32_t chooser_id = 33, list_id = 44;
// The animation state's fields, from the actor.
constexpr uint32_t anim_time = 0xF8, anim_current = 0xFC, anim_requested = 0xFE, anim_frames = 0x100,
                   anim_wrapped = 0x102;

struct HookCall {
    char hook;
    uint32_t actor, behaviour;
    int8_t state;  // the state byte while the hook runs
};
// The hooks are plain functions and cannot capture the fixture, so they reach its log through this
// pointer. SetUp aims it at the fixture's vector and TearDown clears it; a hook must not run
// outside that span, since log_hook does not test for null.
std::vector<HookCall>* g_hooks = nullptr;
// Takes the actor from r4 and the behaviour from r5. The state byte is read at once, because a
// later state change would overwrite what the hook saw.
void log_hook(char which, uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t b = static_cast<uint32_t>(ctx->r5);
    g_hooks->push_back({which, static_cast<uint32_t>(ctx->r4), b, kalvo::read_s8(rdram, b + bh::state)});
}
void hook_a(uint8_t* rdram, kalvo_context* ctx) { log_hook('A', rdram, ctx); }
void hook_b(uint8_t* rdram, kalvo_context* ctx) { log_hook('B', rdram, ctx); }
// An on-enter hook that moves straight on to state 7.
void hook_to_7(uint8_t* rdram, kalvo_context* ctx) {
    // Logged before the nested call, so the entry keeps the outer state 6 and stands ahead of the
    // entry of state 7's own hook.
    log_hook('7', rdram, ctx);
    // The actor and behaviour are still in r4 and r5 from the hook's own call, so just the state
    // code has to be replaced.
    ctx->r6 = 7;
    game::actor_set_state(rdram, ctx);
}
void chooser(uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, chooser_id); }

// One row as a test writes it. The defaults give no hook, no animation, speed 1, no lead and no
// flags, so {5, hook_a_at} is a full row with code 5 and an on-enter hook.
struct Row {
    int32_t code;
    uint32_t enter = 0, anim = 0;
    float speed = 1.0f;
    uint32_t lead = 0, flags = 0;
};

// Holds one actor with its behaviour, a log of hook runs and the faked choosers. Table tests call
// SetUp again for each case, so SetUp must put back whatever a case may have changed.
class StateMachineTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        hooks.clear();
        g_hooks = &hooks;
        use_code({{hook_a_at, hook_a}, {hook_b_at, hook_b}, {hook_to_7_at, hook_to_7}});
        kalvo::add_function_lookup(chooser_at, chooser);
        level.set_f32(countdown_start, 4.5f);
        level.set_f32(frame_time_factor, 0.5f);
        a = level.alloc(ac::size);
        // The behaviour lies inside the actor's own record, at a fixed offset.
        b = a + ac::behaviour;
        kalvo::write_u8(rdram, a, 1);
        // As signed bytes these marks read -1, which no row in these tests uses as its code. The
        // first set_state is therefore a real change, and the first step finds entered_state
        // different and enters the row.
        set_u8(b + bh::state, 0xFF);
        set_u8(b + bh::entered_state, 0xFF);
        set_u8(b + bh::row_variant, 0xFF);
        kalvo::write_u16(rdram, b + bh::row_anim, 0xFFFF);
        level.set_f32(b + bh::anim_speed_factor, 1.0f);
        // Tests call SetUp repeatedly, while the fakes are registered just on the first run. Their
        // call logs are therefore cleared separately where a test counts calls per case.
        if (first_set_up()) {
            // The answer is read from the member at the time of the call, so a test can change
            // variant between two steps.
            fakes.fake("actor_choose_anim_variant").args({"actor", "id", "avoid"}).then([this](uint8_t*, kalvo_context* ctx) {
                kalvo::set_result_s32(ctx, variant);
            });
            fakes.fake("actor_pick_weighted_anim").args({"actor", "list", "avoid"}).returns(list_id);
            fakes.fake("actor_stop_attached_sound").args({"actor", "behaviour"});
        }
    }
    void TearDown() override { g_hooks = nullptr; }

    // A block of rows ended by the end row, chained to `next`.
    uint32_t block(const std::vector<Row>& rows, uint32_t next = 0) {
        // A block is a 0x20-byte header, whose first word links to the next block, then the rows
        // and one end row. Two rows thus take 0x20 plus three row sizes.
        const uint32_t at = level.alloc(0x20 + sr::size * static_cast<uint32_t>(rows.size() + 1));
        level.set_u32(at, next);
        uint32_t r = at + 0x20;
        for (const Row& row : rows) {
            level.set_u32(r + sr::code, static_cast<uint32_t>(row.code));
            level.set_u32(r + sr::enter_hook, row.enter);
            level.set_u32(r + sr::anim, row.anim);
            level.set_f32(r + sr::speed, row.speed);
            level.set_u32(r + sr::lead, row.lead);
            level.set_u32(r + sr::flags, row.flags);
            r += sr::size;
        }
        // The end row is known by its code of -1.
        level.set_u32(r + sr::code, 0xFFFFFFFF);
        return at;
    }
    // The index is not checked. An index equal to the row count gives the end row, which the
    // search test uses to overwrite it.
    uint32_t row_of(uint32_t blk, uint32_t i) const { return blk + 0x20 + sr::size * i; }
    void use_table(uint32_t first) { level.set_u32(b + bh::state_table, first); }
    void set_u8(uint32_t address, uint8_t v) { kalvo::write_u8(rdram, address, v); }

    // Answers 1 when the state was set and 0 when no row was found or an on-enter hook moved on to
    // another state.
    int32_t set_state(int32_t code) {
        return static_cast<int32_t>(call(game::actor_set_state, {a, b, static_cast<uint32_t>(code)}).v0);
    }
    void step() { call(game::actor_state_step, {a, b}); }
    int8_t state() const { return kalvo::read_s8(rdram, b + bh::state); }
    uint8_t count() const { return byte(b + bh::play_count); }
    // The ids the variant choice was asked for, in call order, since the log was last cleared. An
    // empty list means that no choice was made.
    std::vector<uint32_t> chosen_ids() const {
        std::vector<uint32_t> ids;
        for (const fh_test::FakeCall& c : fakes.calls_of("actor_choose_anim_variant")) ids.push_back(c.a[1]);
        return ids;
    }

    uint32_t a = 0, b = 0;
    int32_t variant = 0;  // what the variant choice answers
    std::vector<HookCall> hooks;
};

// After the first real change the fields get values that a new change would overwrite, so the
// second call shows exactly which writes are skipped. The state_changed flag is set, and
// previous_state goes from 0x77 to 5, the state that was already in force.
TEST_F(StateMachineTest, SettingTheStateInForceAgainChangesOnlyTheMarks) {
    use_table(block({{5, hook_a_at}}));
    ASSERT_EQ(set_state(5), 1);
    ASSERT_EQ(hooks.size(), 1u);
    EXPECT_EQ(hooks[0].actor, a);
    EXPECT_EQ(hooks[0].behaviour, b);
    EXPECT_EQ(f32(b + bh::state_countdown), 4.5f);
    set_u8(b + bh::play_count, 3);
    level.set_f32(b + bh::state_time, 2.5f);
    level.set_f32(b + bh::state_countdown, 1.0f);
    level.set_u32(b + bh::flags, bh::play_counted);
    set_u8(b + bh::previous_state, 0x77);
    set_flags(a, 0);

    EXPECT_EQ(set_state(5), 1);
    EXPECT_EQ(hooks.size(), 1u) << "the hook runs once";
    EXPECT_EQ(count(), 3);
    EXPECT_EQ(f32(b + bh::state_time), 2.5f);
    EXPECT_EQ(f32(b + bh::state_countdown), 1.0f);
    EXPECT_EQ(word(b + bh::flags), bh::play_counted);
    EXPECT_EQ(flags(a), ac::state_changed);
    EXPECT_EQ(byte(b + bh::previous_state), 5);
}

// The row names animation 1 both times. The second entry asks for 2 because row_anim already holds
// 1, so the alternation comes from the step and not from the table.
TEST_F(StateMachineTest, QuestionMarkIsEnteredAnewAndAlternatesItsIdleAnimation) {
    const uint32_t t = block({{'?', hook_a_at, 1}});
    use_table(t);
    ASSERT_EQ(set_state('?'), 1);
    step();  // enters: animation 1
    // State and entered_state now agree, so this step makes no new choice; otherwise the list
    // checked below would hold a third id.
    step();
    EXPECT_EQ(s16(b + bh::row_anim), 1);
    EXPECT_EQ(set_state('?'), 1);
    EXPECT_EQ(hooks.size(), 2u) << "the hook runs again";
    EXPECT_EQ(byte(b + bh::entered_state), 0) << "so the next step enters the row again";
    step();
    EXPECT_EQ(chosen_ids(), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(s16(b + bh::row_anim), 2);
    EXPECT_EQ(kalvo::read_s8(rdram, b + bh::entered_state), '?');
}

TEST_F(StateMachineTest, WhileTheWorldWordIsSetOnlyTheStateByteIsStored) {
    const uint32_t t = block({{3, hook_a_at}, {4, hook_b_at}});
    use_table(t);
    ASSERT_EQ(set_state(3), 1);
    step();
    set_flags(a, 0);
    set_u8(b + bh::previous_state, 0x77);
    level.set_f32(b + bh::state_time, 2.5f);
    // Set after state 3 has its row and has been entered, so whatever stays unchanged below is a
    // skipped write and not an initial value.
    level.set_u32(world_word, 1);
    EXPECT_EQ(set_state(4), 1);
    EXPECT_EQ(state(), 4);
    // The state byte says 4 while the row is still that of 3. Code that reads the row must not
    // assume that its code equals the state byte.
    EXPECT_EQ(word(b + bh::state_row), row_of(t, 0));
    EXPECT_EQ(hooks.size(), 1u);
    EXPECT_EQ(flags(a), 0u);
    EXPECT_EQ(byte(b + bh::previous_state), 0x77);
    EXPECT_EQ(f32(b + bh::state_time), 2.5f);
    // The old row is entered again by the next step.
    step();
    // The step compares 4 with the entered 3 and enters again. Running on-enter hooks is the work
    // of actor_set_state, so the log does not grow.
    EXPECT_EQ(byte(b + bh::entered_state), 4);
    EXPECT_EQ(hooks.size(), 1u);
}

TEST_F(StateMachineTest, ACodeWithoutARowKeepsTheOldRowAndEntersItAgainWithoutItsHook) {
    const uint32_t t = block({{3, hook_a_at, 60}});
    use_table(t);
    ASSERT_EQ(set_state(3), 1);
    step();
    // A value other than 0, so that the reset made by the next entry can be seen.
    set_u8(b + bh::play_count, 5);
    // The answer is 0, yet the call is not without effect: state 9 is stored, and since it differs
    // from the entered 3 the next step enters the old row again.
    EXPECT_EQ(set_state(9), 0);
    EXPECT_EQ(state(), 9);
    EXPECT_EQ(word(b + bh::state_row), row_of(t, 0));
    EXPECT_EQ(f32(b + bh::state_time), 0.0f);
    step();
    EXPECT_EQ(hooks.size(), 1u);
    EXPECT_EQ(chosen_ids(), (std::vector<uint32_t>{60, 60})) << "the old row's animation chosen anew";
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(byte(b + bh::entered_state), 9);
    // No table at all: no row either.
    use_table(0);
    EXPECT_EQ(set_state(3), 0);
}

// The calls nest: setting 6 runs its hook, which sets 7 and runs hook B, and then the outer call
// finishes. The inner call copies 0x200 to row_flags before the outer one writes 0x100 over it, so
// the row and the flags end up from different rows.
TEST_F(StateMachineTest, AHookThatSetsAnotherStateMakesTheOuterCallFailWithItsOwnRowFlags) {
    const uint32_t t = block({{6, hook_to_7_at, 0, 1.0f, 0, 0x100}, {7, hook_b_at, 0, 1.0f, 0, 0x200}});
    use_table(t);
    // Row 6 exists and its hook has run, so 0 does not prove that a row was missing. A caller that
    // gets 0 may find a different state in force.
    EXPECT_EQ(set_state(6), 0);
    EXPECT_EQ(state(), 7);
    EXPECT_EQ(word(b + bh::state_row), row_of(t, 1));
    EXPECT_EQ(word(b + bh::row_flags), 0x100u) << "the outer row's flags are copied last";
    ASSERT_EQ(hooks.size(), 2u);
    EXPECT_EQ(hooks[0].hook, '7');
    EXPECT_EQ(hooks[0].state, 6) << "the hook runs with its own state set";
    EXPECT_EQ(hooks[1].hook, 'B');
}

TEST_F(StateMachineTest, RowFlagsAndTheFixedCodes) {
    struct Case {
        const char* what;
        int32_t from;
        uint32_t row_flags;
        uint32_t world;
        bool velocity_cleared, physics_on;
    } cases[] = {
        {"flag 0x4 clears the velocity", 1, 0x4, 0, true, false},
        {"other flags keep it", 1, 0x1B, 0, false, false},
        {"leaving '+' turns the physics on", '+', 0, 0, false, true},
        {"leaving ',' too", ',', 0, 0, false, true},
        {"even while the world word is set", '+', 0, 1, false, true},
        {"leaving '-' does not", '-', 0, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Gives each case a new actor, so velocity, flags and state do not carry over from the
        // case before.
        SetUp();
        use_table(block({{c.from}, {2, 0, 0, 1.0f, 0, c.row_flags}}));
        ASSERT_EQ(set_state(c.from), 1);
        level.set_floats(a + ac::velocity, {1, 2, 3});
        // Cleared after the first change, so a collision_move bit found below was set by leaving
        // that state.
        set_flags(a, 0);
        // Set after the first state has taken its row, so that the world word affects just the
        // change under test.
        level.set_u32(world_word, c.world);
        EXPECT_EQ(set_state(2), 1);
        EXPECT_EQ(state(), 2);
        const float kept = c.velocity_cleared ? 0.0f : 1.0f;
        EXPECT_VEC_EQ(vec(a + ac::velocity), kept * 1, kept * 2, kept * 3);
        EXPECT_EQ((flags(a) & ac::collision_move) != 0, c.physics_on);
        // With the world word set the new row is not taken, so there is no copy of its flags to
        // check.
        if (c.world == 0) {
            EXPECT_EQ(word(b + bh::row_flags), c.row_flags);
        }
    }
}

TEST_F(StateMachineTest, TheSearchTakesTheFirstMatchInChainOrderWithinItsBounds) {
    // Block one holds 5 (hook A) after 1; block two holds 5 (hook B) and 8.
    const uint32_t second = block({{5, hook_b_at}, {8, hook_b_at}});
    const uint32_t first = block({{1}, {5, hook_a_at}}, second);
    use_table(first);
    // Both blocks have a row for 5. The one in the first block wins although it is not that
    // block's first row, so a block is searched to its end before the link is followed.
    EXPECT_EQ(set_state(5), 1);
    EXPECT_EQ(word(b + bh::state_row), row_of(first, 1));
    EXPECT_EQ(set_state(8), 1);
    EXPECT_EQ(word(b + bh::state_row), row_of(second, 1));

    // A chain of 65 blocks: the 64th is searched, the 65th is not.
    std::vector<uint32_t> chain(65);
    uint32_t next = 0;
    // Runs from the last block to the first so that each block can be given the address of its
    // successor; the last gets 0. Block i holds code 20 + i, so 83 lies in chain[63], the 64th
    // block, and 84 in chain[64], the 65th.
    for (int i = 64; i >= 0; --i) chain[static_cast<size_t>(i)] = next = block({{20 + i}}, next);
    use_table(chain[0]);
    EXPECT_EQ(set_state(83), 1) << "block 64";
    EXPECT_EQ(word(b + bh::state_row), row_of(chain[63], 0));
    EXPECT_EQ(set_state(84), 0) << "block 65 lies past the search";
    // A block that never ends: its 256th row is seen, the 257th is not; and a
    // chain that leads back to itself ends the search.
    std::vector<Row> long_rows(258, Row{1});
    long_rows[255].code = 5;
    long_rows[256].code = 6;
    const uint32_t endless = block(long_rows);
    level.set_u32(row_of(endless, 258), 1);  // the end row overwritten
    // The block links to itself, so following links alone would not end. Codes 6 and 3 below must
    // still come back with 0.
    level.set_u32(endless, endless);
    use_table(endless);
    EXPECT_EQ(set_state(5), 1);
    EXPECT_EQ(word(b + bh::state_row), row_of(endless, 255));
    EXPECT_EQ(set_state(6), 0);
    EXPECT_EQ(set_state(3), 0);
}

TEST_F(StateMachineTest, TheAttachedSoundIsReleasedWhenARowIsFound) {
    use_table(block({{5}, {6}}));
    ASSERT_EQ(set_state(5), 1);
    EXPECT_TRUE(fakes.calls_of("actor_stop_attached_sound").empty());
    // A nonzero word here marks a sound as attached. In the change above the word had not been
    // set, and no release was asked for.
    level.set_u32(b + bh::attached_sound, 0x80123400);
    EXPECT_EQ(set_state(9), 0) << "no row: nothing released";
    EXPECT_TRUE(fakes.calls_of("actor_stop_attached_sound").empty());
    // The same word is still in place after the failed call, so this release shows that finding a
    // row is what triggers it.
    ASSERT_EQ(set_state(6), 1);
    auto calls = fakes.calls_of("actor_stop_attached_sound");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].a[0], a);
    EXPECT_EQ(calls[0].a[1], b);
}

// The cases sit on both sides of the address bounds: 0x002A70B0 is called as a function while
// 0x002A70B4 is taken as an id, and 0x800B7BB2 is still a list while 0x800B7BB3 is an id again.
TEST_F(StateMachineTest, TheAnimationWordNamesAnIdAChooserOrAWeightedList) {
    enum Kind { id, chooser_call, list, keeps };
    struct Case {
        uint32_t word;
        Kind kind;
        int32_t chosen;  // the id the variant choice is asked for
    } cases[] = {
        {0x00200524, id, 0x00200524},
        {0x00200528, keeps, 0},  // the world's bit test answers 0 for this record: no animation
        {chooser_at, chooser_call, chooser_id},
        {0x002A70B4, id, 0x002A70B4},
        {0x800AB52C, id, static_cast<int32_t>(0x800AB52C)},
        {0x800AB530, list, list_id},
        {0x800B7BB2, list, list_id},
        {0x800B7BB3, id, static_cast<int32_t>(0x800B7BB3)},
        {0, keeps, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word);
        SetUp();
        // The fakes keep their logs from case to case, and the checks below count the calls of a
        // single case.
        fakes.clear_calls();
        use_table(block({{4, 0, c.word, 2.0f, 0, 0x30}}));
        // The values up to the wrapped flag differ from what entering the row writes, so a field
        // that is kept and a field that is written can be told apart in each case.
        level.set_f32(b + bh::row_anim_speed, 7.0f);
        level.set_u32(b + bh::row_flags, 0x8);
        set_u8(b + bh::row_variant, 3);
        kalvo::write_u16(rdram, b + bh::row_anim, 9);
        // The same number that the variant choice will answer. The chosen variant is thus the one
        // already playing, which is the condition for its time going from 6 back to 0.
        kalvo::write_u16(rdram, a + anim_current, 2);
        level.set_f32(a + anim_time, 6.0f);
        kalvo::write_u16(rdram, a + anim_wrapped, 1);
        ASSERT_EQ(set_state(4), 1);
        // Set after set_state, so what is found below is the work of the step alone.
        set_u8(b + bh::play_count, 4);
        level.set_u32(b + bh::flags, bh::play_counted);
        variant = 2;
        step();
        EXPECT_EQ(f32(b + bh::row_anim_speed), 2.0f);
        // The 0x8 written earlier is gone by now: set_state replaced it with the row's 0x30, and
        // the step then copied that value to previous_row_flags.
        EXPECT_EQ(word(b + bh::previous_row_flags), 0x30u) << "the flags set_state copied";
        EXPECT_EQ(word(b + bh::row_flags), 0x30u);
        EXPECT_EQ(kalvo::read_s8(rdram, b + bh::entered_state), 4);
        const auto lists = fakes.calls_of("actor_pick_weighted_anim");
        EXPECT_EQ(lists.size(), c.kind == list ? 1u : 0u);
        if (c.kind == list) {
            EXPECT_EQ(lists[0].a[1], c.word);
            EXPECT_EQ(lists[0].a[2], 3u) << "the variant in force is avoided";
        }
        if (c.kind == keeps) {
            EXPECT_TRUE(chosen_ids().empty());
            EXPECT_EQ(s16(b + bh::row_anim), 9);
            EXPECT_EQ(byte(b + bh::row_variant), 3);
            EXPECT_EQ(count(), 4) << "the counters go on";
            EXPECT_EQ(f32(a + anim_time), 6.0f);
            continue;
        }
        ASSERT_EQ(chosen_ids(), (std::vector<uint32_t>{static_cast<uint32_t>(c.chosen)}));
        EXPECT_EQ(fakes.calls_of("actor_choose_anim_variant")[0].a[2], 3u);
        // The field is 16 bits wide and keeps the low half of the id: 0x00200524 is stored as
        // 0x0524, and 0x800AB52C as 0xB52C, which reads as negative.
        EXPECT_EQ(s16(b + bh::row_anim), static_cast<int16_t>(c.chosen));
        EXPECT_EQ(byte(b + bh::row_variant), 2);
        EXPECT_EQ(f32(a + anim_time), 0.0f) << "the variant playing starts again";
        EXPECT_EQ(count(), 0);
        EXPECT_EQ(word(b + bh::flags), 0u);
        EXPECT_EQ(s16(a + anim_requested), 2) << "and is requested";
    }
    // An id of -1 starts nothing but resets the counters; a choice other than the
    // variant playing leaves its frame alone.
    SetUp();
    fakes.clear_calls();
    // The first row has -1 as its animation word, which is not the same as 0: a word of 0 left the
    // counters alone in the cases above, while -1 resets them.
    use_table(block({{4, 0, 0xFFFFFFFF}, {5, 0, 12}}));
    ASSERT_EQ(set_state(4), 1);
    set_u8(b + bh::play_count, 4);
    step();
    EXPECT_TRUE(chosen_ids().empty());
    EXPECT_EQ(count(), 0);
    step();
    // SetUp left row_variant at 0xFF and the id of -1 chose no other, so there is no loop to wait
    // for and a single step raises the count from 0 to 1.
    EXPECT_EQ(count(), 1) << "then each frame counts: the row has no variant";
    // Variant 1 is playing and 0 will be chosen, so the time of 6 belongs to another animation and
    // must stay.
    kalvo::write_u16(rdram, a + anim_current, 1);
    level.set_f32(a + anim_time, 6.0f);
    variant = 0;
    ASSERT_EQ(set_state(5), 1);
    step();
    EXPECT_EQ(f32(a + anim_time), 6.0f);
}

TEST_F(StateMachineTest, EachLoopOfTheAnimationCountsOnce) {
    // Two loops of a 10-frame animation: before step k the frame position is
    // k mod 10 and the wrapped flag is set at k = 10 and 20. With lead L the
    // loop counts once the position reaches 10 - L, else at the wrap.
    struct Case {
        uint32_t lead;
        std::vector<int> counted_at;
    } cases[] = {{0, {10, 20}}, {3, {7, 17}}, {12, {10, 20}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lead);
        SetUp();
        use_table(block({{4, 0, 5, 1.0f, c.lead}}));
        ASSERT_EQ(set_state(4), 1);
        variant = 0;
        step();  // entered: variant 0 of animation 5
        // Written after the entering step so that the variant playing equals the row's variant 0;
        // the loop is then counted from this animation's position and wrap.
        kalvo::write_u16(rdram, a + anim_current, 0);
        kalvo::write_u16(rdram, a + anim_frames, 10);
        std::vector<int> counted;
        for (int k = 0; k <= 20; ++k) {
            level.set_f32(a + anim_time, static_cast<float>(k % 10));
            kalvo::write_u16(rdram, a + anim_wrapped, k > 0 && k % 10 == 0 ? 1 : 0);
            // Comparing the count before and after a step gives the exact frame of each count,
            // which the final total of 2 would not show.
            const uint8_t before = count();
            step();
            if (count() != before) counted.push_back(k);
            // The step clears the wrapped flag, so one wrap cannot be seen by two steps.
            EXPECT_EQ(s16(a + anim_wrapped), 0);
        }
        EXPECT_EQ(counted, c.counted_at);
        EXPECT_EQ(count(), 2);
    }
}

TEST_F(StateMachineTest, WithoutAVariantEveryFrameCountsAndAHeldOffRequestResets) {
    use_table(block({{4, 0, 5}, {6, 0, 5, 1.0f, 0, sr::force_anim}}));
    ASSERT_EQ(set_state(4), 1);
    // With -1 as the answer the row is entered without a variant, and from then on each step
    // counts a play.
    variant = -1;
    step();
    set_u8(b + bh::play_count, 255);
    // Cleared so that the play_counted bit checked below must come from this step.
    level.set_u32(b + bh::flags, 0);
    step();
    EXPECT_EQ(count(), 0) << "255 wraps to 0";
    EXPECT_EQ(word(b + bh::flags), bh::play_counted);

    // Variant 0 chosen while a cross-fade holds requests off: the request is
    // refused and the count starts again, unless the row forces it.
    for (int32_t code : {4, 6}) {
        SCOPED_TRACE(code);
        variant = 0;
        // The state fields are written by hand because 4 is already in force and setting it again
        // would change just the marks. The 0 in entered_state matches neither code, so the next
        // step enters the row and chooses variant 0.
        set_u8(b + bh::entered_state, 0);
        set_u8(b + bh::state, static_cast<uint8_t>(code));
        level.set_u32(b + bh::state_row, row_of(word(b + bh::state_table), code == 4 ? 0 : 1));
        step();
        kalvo::write_u16(rdram, a + anim_current, 0);
        // A request for 3 is pending while the row wants 0, so the field shows whether the step
        // managed to replace it.
        kalvo::write_u16(rdram, a + anim_requested, 3);
        kalvo::write_u16(rdram, a + anim_frames, 10);
        // Position 9 of 10, with no lead and no wrap, does not complete a loop. A changed count
        // can therefore come just from the refused request.
        level.set_f32(a + anim_time, 9.0f);
        set_flags(a, ac::blending);
        set_u8(b + bh::play_count, 6);
        level.set_u32(b + bh::flags, bh::play_counted);
        step();
        const bool forced = code == 6;
        EXPECT_EQ(s16(a + anim_requested), forced ? 0 : 3);
        // A refused request puts the count of 6 back to 0, since the row's animation is not
        // running yet. The forced request goes through and leaves the count and its flag alone.
        EXPECT_EQ(count(), forced ? 6 : 0);
        EXPECT_EQ(word(b + bh::flags), forced ? bh::play_counted : 0u);
    }
}

// The product is taken from left to right. SetUp's frame time of 0.5 times the row's speed 2 and
// the behaviour's 1.5 gives 1.5; own_speed leaves out the 1.5 and gives 1; the powered-up weapon
// doubles 1.5 to 3.
TEST_F(StateMachineTest, TheFrameTimeRunsAtTheStatesSpeed) {
    struct Case {
        const char* what;
        uint32_t row_flags;
        int16_t anim;
        bool weapon;
        float power_up, factor;
    } cases[] = {
        {"speed times the behaviour's factor", 0, 20220, false, 1.0f, 0.5f * 2.0f * 1.5f},
        {"the row's speed alone", sr::own_speed, 20220, false, 1.0f, 0.5f * 2.0f},
        {"a powered-up weapon doubles 20220", 0, 20220, true, 1.0f, 0.5f * 2.0f * 1.5f * 2.0f},
        {"but not 20250", 0, 20250, true, 1.0f, 0.5f * 2.0f * 1.5f},
        {"nor without the power-up", 0, 20220, true, 0.0f, 0.5f * 2.0f * 1.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        const uint32_t character = level.alloc(0x15C0);
        const uint32_t weapon_class = level.class_record(11), other_class = level.class_record(1);
        uint32_t w = a;
        if (c.weapon) {
            // The weapon is an actor inside the character's record, and its owner field leads back
            // to that character, whose power-up value decides the doubling.
            w = character + ac::character_weapon;
            level.set_u32(w + ac::behaviour + bh::owner, character);
        }
        const uint32_t wb = w + ac::behaviour;
        level.set_u32(w + ac::class_record, c.weapon ? weapon_class : other_class);
        level.set_f32(character + 0xAD0, c.power_up);
        // The animation word is 0, so entering the row keeps row_anim. The 20220 or 20250 written
        // below is thus still there when the speed is worked out.
        level.set_u32(wb + bh::state_table, block({{4, 0, 0, 2.0f, 0, c.row_flags}}));
        // SetUp prepared the behaviour of a alone. The weapon has its own, which needs the same
        // marks for the first change and the first entry to happen.
        set_u8(wb + bh::state, 0xFF);
        set_u8(wb + bh::entered_state, 0xFF);
        level.set_f32(wb + bh::anim_speed_factor, 1.5f);
        kalvo::write_u16(rdram, wb + bh::row_anim, static_cast<uint16_t>(c.anim));
        // Called directly because the set_state helper passes a and b, while the actor here may be
        // the weapon.
        ASSERT_EQ(call(game::actor_set_state, {w, wb, 4}).v0, 1u);
        call(game::actor_state_step, {w, wb});
        // The step writes its result over the frame time it has read, so a second step would scale
        // it once more. SetUp puts 0.5 back for the next case.
        EXPECT_EQ(f32(frame_time_factor), c.factor);
    }
}

}  // namespace
}  // namespace actor_test

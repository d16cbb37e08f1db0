// Gates: set-up by the world bit, the hooks that update the gate in a state as
// its class says, the opening and closing hooks with their bits and triggers, and
// the played-through hook that freezes the gate and closes it again when asked.
#include <gtest/gtest.h>

#include <vector>

#include "level_kind_fixture.h"

namespace actor_test {
namespace {

namespace ac = game::actor;
namespace bh = game::behaviour;
namespace gt = game::gate;
namespace lk = game::level_kind;

// Runs the gate hooks directly against the fixture's actor, behaviour and class records, then
// compares the words, flags, state and world bit they leave behind. Trigger fires go to a fake
// that records its arguments, and masks() turns those records into a list in call order while
// checking that the gate is both actor and instigator. Two tests call SetUp() again for each case,
// so what it does must be repeatable.
class GateTest : public LevelKindTest {
protected:
    void SetUp() override {
        LevelKindTest::SetUp();
        table(gt::state_table, {{0, 0x0024D10C}, {1, 0x0024D188}});
        level.set_u32(b + bh::state_table, gt::state_table);
        // The fake is registered on the first pass alone, while the state table above is written
        // on each pass.
        if (!first_set_up()) return;
        fakes.fake("trig_fire_for_actor").args({"actor", "mask", "by"});
    }
    std::vector<uint32_t> masks() const {
        std::vector<uint32_t> r;
        for (const fh_test::FakeCall& c : fakes.calls_of("trig_fire_for_actor")) {
            EXPECT_EQ(c.a[0], a);
            EXPECT_EQ(c.a[2], a);
            r.push_back(c.a[1]);
        }
        return r;
    }
};

TEST_F(GateTest, SetUpByTheWorldBit) {
    for (bool open : {false, true}) {
        SCOPED_TRACE(open ? "open" : "closed");
        SetUp();
        // Junk goes in first, so the checks below hold only if the hook itself writes the table
        // address and zeroes both words.
        level.set_u32(b + bh::state_table, 0);
        level.set_u32(b + gt::word_154, 7);
        level.set_u32(b + gt::close_after, 7);
        set_bit(a, open);
        hook(game::gate_init);
        EXPECT_EQ(word(b + bh::state_table), gt::state_table);
        EXPECT_EQ(word(b + bh::think_hook), 0x0024D030u);
        EXPECT_EQ(word(b + gt::word_154), 0u);
        EXPECT_EQ(word(b + gt::close_after), 0u);
        EXPECT_EQ(state(), open ? 1 : 0);
        EXPECT_EQ(bit(a), open);
        EXPECT_EQ((flags(a) & 0x40000000) != 0, open);
        EXPECT_TRUE(masks().empty());
    }
}

TEST_F(GateTest, UpdatedInAStateAsItsClassSays) {
    struct Case {
        kalvo_func hook;
        uint32_t field;
        int16_t value;
        uint32_t flags;
    };
    const uint32_t before = ac::state_changed | ac::collision_move;
    // Each hook heeds its own field: the closed hook with updated_open at 1 still drops active.
    // The open hook, when not updated, drops state_changed as well, leaving collision_move alone.
    // The -1 row shows that a nonzero value other than 1 also counts.
    const Case cases[] = {
        {game::func_0024D10C, gt::updated_closed, 1, before | ac::active},
        {game::func_0024D10C, gt::updated_closed, 0, before},
        {game::func_0024D10C, gt::updated_open, 1, before},
        {game::func_0024D188, gt::updated_open, -1, before | ac::active},
        {game::func_0024D188, gt::updated_open, 0, ac::collision_move},
        {game::func_0024D188, gt::updated_closed, 1, ac::collision_move},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.field << " " << c.value);
        kalvo::write_u16(rdram, cls + gt::updated_closed, 0);
        kalvo::write_u16(rdram, cls + gt::updated_open, 0);
        kalvo::write_u16(rdram, cls + c.field, static_cast<uint16_t>(c.value));
        // Active starts as the opposite of what the row expects, so a hook that leaves the flag
        // untouched fails.
        set_flags(a, before | (c.flags & ac::active ? 0 : ac::active));
        hook(c.hook);
        EXPECT_EQ(flags(a), c.flags);
    }
}

TEST_F(GateTest, OpeningAndClosingSetTheBitAndFireTheirTriggers) {
    hook(game::func_0024D1D0);
    EXPECT_TRUE(bit(a));
    hook(game::func_0024D144);
    EXPECT_FALSE(bit(a));
    // Comparing the whole list fixes both order and number: 0x80000, then 0x200000, and no other
    // fire up to here.
    EXPECT_EQ(masks(), (std::vector<uint32_t>{0x80000, 0x200000}));
    hook(game::func_0024D27C);
    EXPECT_EQ(state(), 1);
    hook(game::func_0024D2C8);
    EXPECT_EQ(state(), 0);
    EXPECT_EQ(call(game::actor_allow_trigger, {a, b}).v0, 1u);
    // These two take a parameter block and act on the actor it names, here 3, not on the gate
    // under test.
    call(game::func_0024D298, {parameters(0, 3)});
    EXPECT_TRUE(bit(level.actor(3)));
    call(game::func_0024D2E4, {parameters(0, 3)});
    EXPECT_FALSE(bit(level.actor(3)));
}

TEST_F(GateTest, OncePlayedThroughFreezesAndClosesWhenAsked) {
    const uint32_t running = ac::active | ac::state_changed;
    struct Case {
        uint8_t plays;
        bool freeze_class, close_after;
        int8_t state;
        uint32_t flags;
    };
    // Closing enters state 0 anew, whose on-enter hook keeps the gate updated.
    const Case cases[] = {
        {0, true, true, 1, running},  // not played through: nothing, even when asked to close
        {1, false, false, 1, running},
        {1, true, false, 1, 0},
        {1, true, true, 0, running},
        {1, false, true, 0, running},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.plays) << c.freeze_class << c.close_after);
        SetUp();
        set_state(1);
        level.set_u32(cls + lk::class_flags, c.freeze_class ? gt::freeze_played : 0);
        level.set_u32(b + gt::close_after, c.close_after ? 1 : 0);
        // Without this, closing into state 0 would drop active and the last two rows would not end
        // as running.
        kalvo::write_u16(rdram, cls + gt::updated_closed, 1);
        set_flags(a, running);
        set_play_count(c.plays);
        hook(game::func_0024D214);
        EXPECT_EQ(state(), c.state);
        EXPECT_EQ(flags(a), c.flags);
    }
}

}  // namespace
}  // namespace actor_test

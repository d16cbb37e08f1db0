// Trigger lists, groups, deferred firing and the restore on level entry.
#include <gtest/gtest.h>

#include <vector>

#include "world_fixture.h"

namespace world_test {
namespace {

using Trigger = fh_test::LevelBuilder::Trigger;

// Fields not named here keep the builder's defaults. The delay is the upper half of a 32-bit
// float, so 0x3F80 means 1.0 and 0x4000 means 2.0.
Trigger with(uint8_t group, uint8_t flags = 0, uint16_t delay = 0) {
    Trigger t;
    t.group = group;
    t.flags = flags;
    t.delay = delay;
    return t;
}

class TriggersTest : public WorldTest {
protected:
    static constexpr uint32_t first = scratch, count = scratch + 4;
    void SetUp() override {
        WorldTest::SetUp();
        level.actors(6);
        level.set_f32(0x800A7594, 2.0f);  // the delay multiplier of delayed triggers
        level.set_f32(0x800AB698, 1.0f);  // frame length
        // The switch word is sampled inside the fake because its value during an execution is gone
        // once the caller has written it again. The restore test reads these samples.
        fakes.fake("trig_execute").args({"trigger"}).then([this](uint8_t*, kalvo_context*) {
            switch_at_execution.push_back(word(0x800B2FC0));
        });
        fakes.fake("trig_fire").args({"trigger"});
        fakes.fake("trig_fire_positioned").args({"trigger"});
    }
    // Returns the first argument of each recorded call in call order, so comparing the result with
    // a vector checks the order of the triggers as well as which ones ran.
    std::vector<uint32_t> triggers_of(const char* fake) const {
        std::vector<uint32_t> r;
        for (const fh_test::FakeCall& c : fakes.calls_of(fake)) r.push_back(c.a[0]);
        return r;
    }
    std::vector<uint32_t> switch_at_execution;
};

TEST_F(TriggersTest, FindRunsOfKeys) {
    // Both key lists ascend and hold runs of equal keys. List 1 is keyed by actor index, list 2 by
    // a free halfword key.
    level.triggers(1, {0, 2, 2, 5}, {with(0), with(0), with(0), with(0)});
    level.triggers(2, {3, 5, 5, 5, 0xFFFF}, {with(0), with(0), with(0), with(0), with(0)});
    // This search takes its key by address. The halfword sits at scratch + 0x10, clear of the two
    // result words at scratch and scratch + 4.
    kalvo::write_u16(rdram, scratch + 0x10, 5);
    EXPECT_EQ(call(game::trig_find_by_key, {W, scratch + 0x10, first, count}).v0, 3u);
    EXPECT_EQ(word(first), level.trigger(2, 1));
    EXPECT_EQ(word(count), 3u);
    // 0xFFFF is the largest halfword and still an ordinary key here, found in the last place of
    // the list, not an end marker.
    kalvo::write_u16(rdram, scratch + 0x10, 0xFFFF);
    EXPECT_EQ(call(game::trig_find_by_key, {W, scratch + 0x10, first, count}).v0, 1u);
    EXPECT_EQ(word(first), level.trigger(2, 4));
    // Key 4 falls between 3 and 5, so the search misses inside the list and must clear both result
    // words.
    kalvo::write_u16(rdram, scratch + 0x10, 4);
    EXPECT_EQ(call(game::trig_find_by_key, {W, scratch + 0x10, first, count}).v0, 0u);
    EXPECT_EQ(word(first), 0u);
    EXPECT_EQ(word(count), 0u);

    // The actor's address is turned into its index: actor 2 matches the two keys of 2 at places 1
    // and 2.
    EXPECT_EQ(call(game::trig_find_for_actor, {W, level.actor(2), first, count}).v0, 2u);
    EXPECT_EQ(word(first), level.trigger(1, 1));
    EXPECT_EQ(call(game::trig_find_for_actor, {W, level.actor(5), first, count}).v0, 1u);
    EXPECT_EQ(word(first), level.trigger(1, 3));
    EXPECT_EQ(call(game::trig_find_for_actor, {W, level.actor(1), first, count}).v0, 0u);
    EXPECT_EQ(word(first), 0u);
    // Outside the actor array: count 0, the first word left as it was.
    level.set_u32(first, 0x5555);
    EXPECT_EQ(call(game::trig_find_for_actor, {W, scratch + 0x800, first, count}).v0, 0u);
    EXPECT_EQ(word(first), 0x5555u);
    EXPECT_EQ(word(count), 0u);

    // The second argument picks the list and the key is passed by value: 0 searches list 1, while
    // 7 searches list 2.
    EXPECT_EQ(call(game::trig_find_in_list, {W, 0, 2, first, count}).v0, 2u);
    EXPECT_EQ(word(first), level.trigger(1, 1));
    EXPECT_EQ(call(game::trig_find_in_list, {W, 7, 3, first, count}).v0, 1u);
    EXPECT_EQ(word(first), level.trigger(2, 0));
}

TEST_F(TriggersTest, GroupsWalkListOneThenTwo) {
    level.triggers(1, {0, 1, 2}, {with(1, 0x40), with(2), with(1, 0x40)});
    level.triggers(2, {0, 1}, {with(1, 0x40), with(0)});
    call(game::trig_fire_group, {W, 1});
    EXPECT_EQ(triggers_of("trig_fire"), (std::vector<uint32_t>{level.trigger(1, 0), level.trigger(1, 2), level.trigger(2, 0)}));
    // The group 2 member lacks 0x40 and is still passed on, so the walk itself does not filter by
    // the armed flag.
    call(game::trig_fire_group_positioned, {W, 2});
    EXPECT_EQ(triggers_of("trig_fire_positioned"), (std::vector<uint32_t>{level.trigger(1, 1)}));
    EXPECT_EQ(call(game::trig_group_all_armed, {W, 1}).v0, 1u);
    EXPECT_EQ(call(game::trig_group_all_armed, {W, 2}).v0, 0u);
    EXPECT_EQ(call(game::trig_group_all_armed, {W, 7}).v0, 1u) << "no members";
    // Both list 1 members stay armed, so the answer can change to 0 only if the check goes on into
    // list 2.
    kalvo::write_u8(rdram, level.trigger(2, 0) + 0xE, 0x01);
    EXPECT_EQ(call(game::trig_group_all_armed, {W, 1}).v0, 0u) << "a list-2 member unarmed";
}

TEST_F(TriggersTest, DelayedTriggersCountDownByTheFrame) {
    // One record for each trigger, so no deferral is forced to run another trigger early.
    level.deferred_records(3);
    // 0x4000 widens to 2.0; delayed triggers wait twice as long.
    level.triggers(2, {0, 1, 2}, {with(0, 0x02, 0x4000), with(0, 0x02, 0), with(0, 0x00, 0x4000)});
    const uint32_t slow = level.trigger(2, 0), now = level.trigger(2, 1), undelayed = level.trigger(2, 2);
    for (uint32_t t : {slow, now, undelayed}) call(game::trig_defer, {W, t});
    EXPECT_TRUE(triggers_of("trig_execute").empty()) << "nothing runs when deferred";
    // The pending list has its head at 0x1050 and its count 0x10 further on; the free list at
    // 0x1064 has the same layout. In a record, offset 4 links to the next, 8 holds the trigger and
    // 0xC the remaining delay.
    EXPECT_EQ(level.word(0x1050 + 0x10), 3u);
    // The newest at the head; delays as stored.
    uint32_t head = level.word(0x1050);
    EXPECT_EQ(word(head + 8), undelayed);
    EXPECT_EQ(kalvo::read_f32(rdram, head + 0xC), 2.0f) << "no multiplier without 0x02";
    EXPECT_EQ(kalvo::read_f32(rdram, word(head + 4) + 0xC), 0.0f);
    // The oldest record is last: 2.0 from the trigger times the multiplier 2.0 gives 4.0.
    EXPECT_EQ(kalvo::read_f32(rdram, word(word(head + 4) + 4) + 0xC), 4.0f);

    std::vector<std::vector<uint32_t>> per_pass;
    for (int pass = 0; pass < 6; ++pass) {
        // Clearing the calls first makes each entry hold the executions of that pass alone.
        fakes.clear_calls();
        call(game::trig_run_deferred, {W});
        per_pass.push_back(triggers_of("trig_execute"));
    }
    EXPECT_EQ(per_pass[0], (std::vector<uint32_t>{now})) << "delay 0: the next pass";
    EXPECT_TRUE(per_pass[1].empty());
    EXPECT_TRUE(per_pass[2].empty());
    // With a frame length of 1.0 the delay goes 3, 2, 1, 0, and the trigger runs in the pass that
    // reaches 0, which is index 3.
    EXPECT_EQ(per_pass[3], (std::vector<uint32_t>{slow})) << "4.0 after four frames";
    EXPECT_TRUE(per_pass[4].empty());
    EXPECT_TRUE(per_pass[5].empty()) << "a trigger without 0x02 never counts down";
    EXPECT_EQ(level.word(0x1050 + 0x10), 1u);
    EXPECT_EQ(level.word(0x1064 + 0x10), 2u);
    // The two finished records were unlinked from behind the head, so the head must be unchanged.
    EXPECT_EQ(level.word(0x1050), head);
}

TEST_F(TriggersTest, OneFreeRecordSecondDeferRunsTheFirst) {
    level.deferred_records(1);
    level.triggers(2, {0, 1}, {with(0, 0x02, 0x3F80), with(0, 0x02, 0x3F80)});
    const uint32_t a = level.trigger(2, 0), b = level.trigger(2, 1);
    call(game::trig_defer, {W, a});
    EXPECT_TRUE(triggers_of("trig_execute").empty());
    // With the free list empty, deferring b runs a at once, ahead of its delay, and takes over its
    // record.
    call(game::trig_defer, {W, b});
    EXPECT_EQ(triggers_of("trig_execute"), (std::vector<uint32_t>{a}));
    EXPECT_EQ(word(level.deferred_record(0) + 8), b) << "the record stays pending for the second";
    EXPECT_EQ(level.word(0x1050 + 0x10), 1u);
    fakes.clear_calls();
    // The delay of b is 1.0 times 2.0, so the first pass leaves 1.0 and the second runs it.
    call(game::trig_run_deferred, {W});
    EXPECT_TRUE(triggers_of("trig_execute").empty());
    call(game::trig_run_deferred, {W});
    EXPECT_EQ(triggers_of("trig_execute"), (std::vector<uint32_t>{b}));
    EXPECT_EQ(level.word(0x1064), level.deferred_record(0)) << "back on the free list";
}

TEST_F(TriggersTest, NoRecordsAtAllRunsTheTriggerAtOnce) {
    level.deferred_records(0);
    level.triggers(2, {0}, {with(0, 0x02, 0x4000)});
    // There is no free record and no pending one to take over, so the trigger runs immediately
    // despite its delay.
    call(game::trig_defer, {W, level.trigger(2, 0)});
    EXPECT_EQ(triggers_of("trig_execute"), (std::vector<uint32_t>{level.trigger(2, 0)}));
    EXPECT_EQ(level.word(0x1050), 0u);
}

TEST_F(TriggersTest, RestoreOnLevelEntry) {
    level.bits({{4, 4, 4, 4}, {4, 4, 4, 4}}, 4);
    level.set_level(1);
    struct Row {
        uint8_t kind, sub;
        bool restored;
    };
    // The paired rows sit on either side of a limit on the second field: kind 9 is restored at 3
    // but not at 4, kinds 1 and 10 at 4 but not at 5.
    const Row rows[] = {{9, 3, true}, {9, 4, false}, {1, 4, true}, {1, 5, false}, {10, 4, true}, {10, 5, false},
                        {2, 200, true}};
    std::vector<Trigger> list1, list2;
    std::vector<uint32_t> keys1, keys2;
    uint8_t slot = 0;
    for (const Row& r : rows) {
        Trigger t;
        t.kind = r.kind;
        t.sub = r.sub;
        // The increment comes before the parity tests below, so row 0 sees slot 1 and goes to list
        // 1. The rows then alternate, and the keys ascend in both lists: 1, 3, 5, 7 and 2, 4, 6.
        t.slot = slot++;
        (slot % 2 ? list1 : list2).push_back(t);
        (slot % 2 ? keys1 : keys2).push_back(slot);
    }
    // One more with its slot bit clear, and a set bit in level 0 only.
    Trigger unset;
    // Kind 2 is restored in the last row above, so what holds this one back is its bit. Key 100
    // keeps list 2 ascending.
    unset.kind = 2;
    unset.slot = 20;
    list2.push_back(unset);
    keys2.push_back(100);
    level.triggers(1, keys1, list1);
    level.triggers(2, keys2, list2);
    for (uint32_t s = 0; s < 7; ++s) call(game::world_bit3_set_at_level, {W, 1, s, 1});
    call(game::world_bit3_set_at_level, {W, 0, 20, 1});
    // Starting from 7 shows that both the 0 seen during the restore and the 1 left after it are
    // really written.
    level.set_u32(0x800B2FC0, 7);

    call(game::world_setup_triggers, {W});
    std::vector<uint32_t> want;
    // Place i of list 1 came from row 2i and place i of list 2 from row 2i + 1. The second loop
    // stops one short to leave out the extra trigger. With these rows the four list 1 triggers are
    // expected and none from list 2.
    for (uint32_t i = 0; i < list1.size(); ++i)
        if (rows[2 * i].restored) want.push_back(level.trigger(1, i));
    for (uint32_t i = 0; i + 1 < list2.size(); ++i)
        if (rows[2 * i + 1].restored) want.push_back(level.trigger(2, i));
    EXPECT_EQ(triggers_of("trig_execute"), want);
    EXPECT_EQ(switch_at_execution, std::vector<uint32_t>(want.size(), 0)) << "no level sequences while restoring";
    EXPECT_EQ(word(0x800B2FC0), 1u);
}

}  // namespace
}  // namespace world_test

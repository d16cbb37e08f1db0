// The character's companion: one per character (a filled slot or an empty pool
// spawns nothing and answers 0), the spawn point drawn x then z, the wear that
// stops at 0 and reaches state 40 once, contacts with the character's own
// party ignored, the orbit that holds above a busy character, the point pulled
// back when it strays, and the linked actors that drain themselves by 80.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "behaviour_fixture.h"

namespace level_flow_test {
namespace beh_companion_test {

using world_test::fbits;

// Runs the companion routines on emulated memory: the tests write words at fixed offsets, call a
// routine, then read back health, entered states, links and the calls the fakes recorded. Two
// words tie the pair together: the character's word at slot names the companion, and the
// companion's word at b + 0x64 names the character. Wear, absorbed damage and dismissal are told
// apart by what they do to these two. Where random values matter, the test takes its expected
// draws from ahead before the call that consumes them, because both read the same stream.
constexpr uint32_t query = 0x800EA4C8, slot = 0x15AC;

// SetUp builds the character and points the actor's owner word at it, but writes neither the
// character's slot nor the link at b + 0x64. A test that needs a companion already in place has to
// set them itself.
class CompanionTest : public StreamTest {
protected:
    void SetUp() override {
        StreamTest::SetUp();
        // The character: its body actor's owner word names the character itself.
        character = level.alloc(0x1600);
        level.set_u32(character + 0x1CC, character);
        set_vec(character + 4, 100.0f, 10.0f, 200.0f);
        level.set_f32(character + 0x70, 1.25f);
        set_vec(character + 0x18, 1.0f, 2.0f, 3.0f);
        level.set_u32(a + 0x1CC, character);
        set_type(1200);
        // The first two floats bound both offset draws, 0.5 is passed three times as the scale,
        // and 6.5 is the value a successful spawn copies to c + 0x34.
        level.set_floats(0x800AA470, {-4.0f, 4.0f, 0.5f, 6.5f});  // spawn range, scale, class +0x34
        fakes.fake("world_find_id").returns(9);
        fakes.fake("world_find_block44_entry").args({"world", "kind", "id"}).returns(0x80450000);
        fakes.fake("world_find_floor_tri").args({"world", "x", "y", "z"}).returns(0x80460000);
        // The answer is read from spawned at call time, so a test can choose it after SetUp; 0
        // plays the empty pool.
        fakes.fake("actor_spawn_from_pool").args({"pool", "index", "type", "entry"}).then([this](uint8_t*, kalvo_context* ctx) {
            kalvo::set_result_u32(ctx, spawned);
        });
        fakes.fake("cue_voice_enemy_special").args({"speaker", "type"});
        // The five message words are copied during the call, so the check does not depend on that
        // memory staying unchanged afterwards. A later delivery replaces the earlier copy.
        fakes.fake("actor_deliver_message").args({"receiver", "behaviour", "message"}).then([this](uint8_t* r, kalvo_context* ctx) {
            const uint32_t m = static_cast<uint32_t>(ctx->r6);
            message.clear();
            for (uint32_t i = 0; i < 5; ++i) message.push_back(kalvo::read_u32(r, m + 4 * i));
        });
    }
    uint32_t spawn() { return call(game::beh_companion_spawn, {character}).v0; }
    // The hook finds the touching actor through the word at query, so it must be written before
    // the call.
    void touch(uint32_t m) {
        level.set_u32(query, m);
        call2(game::beh_companion_touch);
    }

    uint32_t character = 0, spawned = 0;
    std::vector<uint32_t> message;
};

TEST_F(CompanionTest, OneCompanionPerCharacterDrawnXThenZ) {
    spawned = a;
    // Taken before spawn, which then draws the same two values. Swapped axes would show up, since
    // d[0] is added to x 100 and d[1] to z 200.
    const auto d = ahead({{-4.0f, 4.0f}, {-4.0f, 4.0f}});
    EXPECT_EQ(spawn(), 1u);
    EXPECT_EQ(word(character + slot), a);
    EXPECT_EQ(word(b + 0xD0), 0x00289A74u);
    EXPECT_EQ(word(b + 0xCC), 0x0028A1E8u);
    EXPECT_EQ(word(a + 0x1CC), character);
    EXPECT_EQ(f32(c + 0x34), 6.5f);
    const auto made = fakes.calls_of("actor_spawn_from_pool");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].a[0], W + 0x171C);
    EXPECT_EQ(made[0].a[1], 9u);
    EXPECT_EQ(made[0].a[2], 1200u);
    EXPECT_EQ(made[0].a[3], 0x80450000u);
    // The first four arguments are in registers; the other eleven words lie on the caller's stack
    // from sp + 0x10: floor triangle, position, yaw, the vector from character + 0x18, then the
    // scale three times.
    const uint32_t sp = made[0].sp;
    const uint32_t want[] = {0x80460000, fbits(100.0f + d[0]), fbits(10.0f), fbits(200.0f + d[1]), fbits(1.25f),
                             fbits(1.0f),  fbits(2.0f),        fbits(3.0f),  fbits(0.5f), fbits(0.5f), fbits(0.5f)};
    for (uint32_t i = 0; i < 11; ++i) EXPECT_EQ(kalvo::read_u32(rdram, sp + 0x10 + 4 * i), want[i]) << i;
    const auto block = fakes.calls_of("world_find_block44_entry");
    ASSERT_EQ(block.size(), 1u);
    EXPECT_EQ(block[0].a[1], 1u);
    EXPECT_EQ(block[0].a[2], 700u);

    // A filled slot: nothing is drawn or spawned.
    fakes.clear_calls();
    // Comparing the generator's state word shows that a refused spawn consumes no random number,
    // which would shift the later draws of everything on the stream.
    const uint32_t stream = word(rand_state);
    EXPECT_EQ(spawn(), 0u);
    EXPECT_TRUE(fakes.calls_of("actor_spawn_from_pool").empty());
    EXPECT_EQ(word(rand_state), stream);
    EXPECT_EQ(call(game::beh_companion_spawn, {0}).v0, 0u);
}

TEST_F(CompanionTest, AnEmptyPoolLeavesTheSlotAndRecords) {
    spawned = 0;
    // The 1.0 is a marker: a spawn that wrote the class value before checking the pool's answer
    // would leave 6.5 here.
    level.set_f32(c + 0x34, 1.0f);
    EXPECT_EQ(spawn(), 0u);
    EXPECT_EQ(word(character + slot), 0u);
    EXPECT_EQ(f32(c + 0x34), 1.0f);
    EXPECT_EQ(word(b + 0xD0), 0u);
}

TEST_F(CompanionTest, WearStopsAtZeroAndFallsOnceThenContactsAreIgnored) {
    const uint32_t enemy = level.actor(2), eb = enemy + 0x168;
    kalvo::write_u8(rdram, enemy, 1);
    level.set_u32(character + slot, a);
    level.set_u32(b + 0x64, character);
    // A contact costs 5, so 3 is held at 0 instead of becoming -2. State 40 is entered by the
    // contact that reaches 0, and the same contact clears the slot and the link.
    set_health(3, 100);
    touch(enemy);
    EXPECT_EQ(s16(b + 4), 0);
    EXPECT_EQ(states, (std::vector<int32_t>{40}));
    EXPECT_EQ(word(b + 0x108), enemy);
    EXPECT_EQ(word(character + slot), 0u) << "worn out with its link set: the slot is freed";
    EXPECT_EQ(word(b + 0x64), 0u);
    EXPECT_EQ(message, (std::vector<uint32_t>{character, 5, 0x41CCCCCC, 0x80000, 0}));
    EXPECT_EQ(word(eb + 0x108), a);
    ASSERT_EQ(fakes.calls_of("cue_voice_enemy_special").size(), 1u);
    EXPECT_EQ(fakes.calls_of("cue_voice_enemy_special")[0].a[1], 1200u);
    touch(enemy);
    EXPECT_EQ(states, (std::vector<int32_t>{40}));
    EXPECT_EQ(fakes.calls_of("actor_deliver_message").size(), 1u) << "health 0: the hook does nothing";

    // Worn from 10 to 5: no fall, and the slot stays while health is left.
    states.clear();
    // Slot and link are set again because the fall above cleared both; without that, a kept slot
    // could not be told from a freed one.
    set_health(10, 100);
    level.set_u32(character + slot, a);
    level.set_u32(b + 0x64, character);
    touch(enemy);
    EXPECT_EQ(s16(b + 4), 5);
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(word(character + slot), a);
}

TEST_F(CompanionTest, ItsOwnPartyAndNonActorsAreUntouched) {
    level.set_u32(character + slot, a);
    const uint32_t ally = level.actor(2), thing = level.actor(3);
    kalvo::write_u8(rdram, ally, 1);
    level.set_u32(ally + 0x1CC, character);
    kalvo::write_u8(rdram, thing, 2);
    kalvo::write_u8(rdram, character, 1);
    // The character and the ally are left out through their owner word, the thing through its
    // first byte of 2 instead of 1, and 0 stands for no contact. Health would drop to 95 if one of
    // them got through.
    for (uint32_t m : {character, ally, thing, 0u}) {
        SCOPED_TRACE(m);
        touch(m);
        EXPECT_EQ(s16(b + 4), 100);
        EXPECT_TRUE(fakes.calls_of("actor_deliver_message").empty());
    }
    // Type 7300 runs the hook to no effect at all.
    const uint32_t enemy = level.actor(1);
    kalvo::write_u8(rdram, enemy, 1);
    // This enemy is set up like the one that wears the companion in the test above, so the type
    // alone makes the difference here.
    set_type(7300);
    touch(enemy);
    EXPECT_EQ(s16(b + 4), 100);
    EXPECT_TRUE(fakes.calls_of("actor_deliver_message").empty());
}

TEST_F(CompanionTest, TheOrbitHoldsAboveABusyCharacterAndIsPulledBackWhenFar) {
    bool busy = false;
    fakes.fake("player_state_busy").then([&](uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, busy ? 1 : 0); });
    fakes.fake("actor_height").returns_f0(6.0f);
    fakes.fake("actor_turn_toward").args({"", "", "rate"});
    level.set_floats(0x800AA4B0, {3.0f, 0.5f, 0.25f, 50.0f});  // radius, height share, phase rate, limit
    level.set_f32(frame_factor, 2.0f);
    level.set_u32(character + 0x10, 0x80470000);
    const uint32_t steer = scratch, relation = scratch + 0x100;
    set_vec(a + 4, 100.0f, 30.0f, 200.0f);
    set_vec(a + 0x1B8, 0.0f, 44.0f, 0.0f);
    level.set_f32(a + 0x1C, 1.5f);
    level.set_f32(b + 0x184, 0.0f);
    // With phase 0 the point is x = 100 + 3 * sin 0 = 100 and z = 200 + 3 * cos 0 = 203. The phase
    // advances only after that, by 0.25 * 2 = 0.5, so the next call is the first to see it.
    call(game::beh_companion_orbit_step, {a, b, steer, relation});
    EXPECT_NEAR(f32(a + 0x1B8), 100.0, 1e-5);
    EXPECT_EQ(f32(a + 0x1BC), 44.0f) << "not busy: the orbit y stays";
    EXPECT_NEAR(f32(a + 0x1C0), 203.0, 1e-5);
    EXPECT_EQ(f32(a + 0x1C), 1.5f);
    EXPECT_EQ(f32(b + 0x184), 0.5f);
    EXPECT_EQ(word(a + 0x10), 0x80470000u);
    ASSERT_EQ(fakes.calls_of("actor_turn_toward").size(), 1u);
    EXPECT_EQ(fakes.calls_of("actor_turn_toward")[0].a[2], 0x3FA0D97Du);

    busy = true;
    // A busy character sets the height to 10 + 6 * 0.5 = 13 and stops the vertical speed. The x
    // value uses the phase of 0.5 left by the first call, so the order of these calls matters.
    call(game::beh_companion_orbit_step, {a, b, steer, relation});
    EXPECT_EQ(f32(a + 0x1BC), 10.0f + 6.0f * 0.5f);
    EXPECT_EQ(f32(a + 0x1C), 0.0f);
    EXPECT_NEAR(f32(a + 0x1B8), 100.0 + 3.0 * std::sin(0.5), 1e-5);

    // A point beyond the limit (the companion's own height, when not busy) becomes
    // the character's position.
    busy = false;
    // The stored orbit y is still 13 from the busy call, well within 50. The companion's own
    // height of 70 is 60 above the character, and that is what breaks the limit.
    set_vec(a + 4, 100.0f, 70.0f, 200.0f);
    call(game::beh_companion_orbit_step, {a, b, steer, relation});
    EXPECT_VEC_EQ(vec(a + 0x1B8), 100.0f, 10.0f, 200.0f);
}

TEST_F(CompanionTest, ALinkedActorWithoutItsLinkDrains80ACall) {
    // A long timer keeps the jitter redraw out of the drain checks.
    level.set_f32(b + 0x40, 100.0f);
    level.set_u32(b + 0x64, 0);
    set_health(200, 200);
    std::vector<int16_t> health;
    for (int i = 0; i < 4; ++i) {
        call2(game::beh_linked_drain_think);
        health.push_back(s16(b + 4));
    }
    // 200 falls by 80 to 120 and 40, then stops at 0 rather than -40. The fourth call finds health
    // already 0 and does not enter state 40 again.
    EXPECT_EQ(health, (std::vector<int16_t>{120, 40, 0, 0}));
    EXPECT_EQ(states, (std::vector<int32_t>{40}));
    EXPECT_EQ(word(b + 0x108), a);

    // A live link holds it; a fallen one drains it.
    const uint32_t linked = level.actor(2);
    level.set_u32(b + 0x64, linked);
    set_health(100, 100);
    // The linked actor's state byte decides: 4 counts as live, 40 as fallen. The same health of
    // 100 is kept in the first case and drops to 20 in the second.
    kalvo::write_u8(rdram, linked + 0x168 + 0x30, 4);
    call2(game::beh_linked_drain_think);
    EXPECT_EQ(s16(b + 4), 100);
    kalvo::write_u8(rdram, linked + 0x168 + 0x30, 40);
    call2(game::beh_linked_drain_think);
    EXPECT_EQ(s16(b + 4), 20);

    // The timer redraws itself and the middle jitter value.
    level.set_floats(0x800AA484, {1.0f, 2.0f, 3.0f, 4.0f});
    level.set_f32(b + 0x40, 0.5f);
    level.set_f32(b + 0x68, 9.0f);
    // The timer is drawn first and the value at b + 0x6C second. Their ranges do not overlap, so
    // swapped draws or bounds would fail; the 9.0 at b + 0x68 must survive.
    const auto d = ahead({{1.0f, 2.0f}, {3.0f, 4.0f}});
    call2(game::beh_linked_drain_think);
    EXPECT_EQ(f32(b + 0x40), d[0]);
    EXPECT_EQ(f32(b + 0x6C), d[1]);
    EXPECT_EQ(f32(b + 0x68), 9.0f);
}

// The companion takes the character's damage first: what exceeds its health goes
// through; worn out while linked it leaves the slot.
TEST_F(CompanionTest, AbsorptionLeavesTheCharacterWhatExceedsTheCompanion) {
    const uint32_t attacker = level.actor(2);
    // left is what the routine returns for the character to take, and health is what the companion
    // keeps. For 50 against 30 these are 20 and 0.
    struct Row {
        const char* name;
        bool with_character, in_slot, linked;
        int32_t amount;
        uint32_t source;
        int32_t left;
        int16_t health;
        bool falls, slot_kept;
    };
    const Row rows[] = {
        {"50 against 30, linked", true, true, true, 50, attacker, 20, 0, true, false},
        {"50 against 30, unlinked", true, true, false, 50, 0, 20, 0, true, true},
        {"10 against 30", true, true, true, 10, attacker, 0, 20, false, true},
        {"30 against 30", true, true, true, 30, attacker, 0, 0, true, false},
        {"amount 0", true, true, true, 0, attacker, 0, 30, false, true},
        {"amount -5", true, true, true, -5, attacker, -5, 30, false, true},
        {"no character", false, true, true, 50, attacker, 50, 30, false, true},
        {"empty slot", true, false, true, 50, attacker, 50, 30, false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        states.clear();
        set_health(30, 100);
        level.set_u32(character + slot, r.in_slot ? a : 0);
        level.set_u32(b + 0x64, r.linked ? character : 0);
        level.set_u32(b + 0x108, 0);
        const uint32_t got = call(game::beh_companion_absorb_damage,
                                  {r.with_character ? character : 0, r.source, static_cast<uint32_t>(r.amount)}).v0;
        EXPECT_EQ(static_cast<int32_t>(got), r.left);
        EXPECT_EQ(s16(b + 4), r.health);
        EXPECT_EQ(states, r.falls ? std::vector<int32_t>{40} : std::vector<int32_t>{});
        // The && binds before the ?:, so the row with an empty slot expects 0 even though
        // slot_kept is true.
        EXPECT_EQ(word(character + slot), r.slot_kept && r.in_slot ? a : 0u);
        // A health other than 30 means the hit landed. The word at b + 0x108 then names the
        // source, or the companion itself when the source is 0.
        if (r.health != 30) {
            EXPECT_EQ(word(b + 0x108), r.source != 0 ? r.source : a);
        }
    }
}

TEST_F(CompanionTest, DismissHitsFor80AndClearsSlotAndLink) {
    // Dismissal does not always wear the companion out: 100 leaves 20 and no state change, while
    // 50 stops at 0 and enters 40. Slot and link are cleared in both cases.
    for (int16_t h : {int16_t{100}, int16_t{50}}) {
        SCOPED_TRACE(h);
        states.clear();
        set_health(h, 100);
        level.set_u32(character + slot, a);
        level.set_u32(b + 0x64, character);
        call(game::beh_companion_dismiss, {character});
        EXPECT_EQ(s16(b + 4), h > 80 ? h - 80 : 0);
        EXPECT_EQ(states, h > 80 ? std::vector<int32_t>{} : std::vector<int32_t>{40});
        EXPECT_EQ(word(b + 0x108), a) << "the hit is in its own name";
        EXPECT_EQ(word(character + slot), 0u);
        EXPECT_EQ(word(b + 0x64), 0u);
    }
    // No character or an empty slot: nothing.
    set_health(100, 100);
    call(game::beh_companion_dismiss, {0});
    level.set_u32(character + slot, 0);
    call(game::beh_companion_dismiss, {character});
    EXPECT_EQ(s16(b + 4), 100);
}

TEST_F(CompanionTest, TakeDamageMessageTestsTheWholeAmountAndTakesItsLowHalf) {
    const uint32_t m = scratch;
    struct Row {
        const char* name;
        uint16_t health;
        uint32_t amount;
        int16_t left;
        bool falls;
    };
    // The comparison uses the full signed word, the subtraction its low 16 bits. 0x00010005 is
    // 65541, above 30, so health goes to 0; 0xFFFF0005 is negative, so it passes the comparison
    // and takes 5, leaving 25.
    const Row rows[] = {
        {"above health", 30, 50, 0, true},
        {"exactly health", 30, 30, 0, true},
        {"below health", 30, 12, 18, false},
        {"already 0", 0, 5, 0, false},
        {"high half makes it exceed", 30, 0x00010005, 0, true},
        {"negative word: only the low half is taken", 30, 0xFFFF0005, 25, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        states.clear();
        set_health(static_cast<int16_t>(r.health), 100);
        level.set_u32(m + 4, r.amount);
        call(game::beh_take_damage_msg, {a, b, m});
        EXPECT_EQ(s16(b + 4), r.left);
        EXPECT_EQ(states, r.falls ? std::vector<int32_t>{40} : std::vector<int32_t>{});
    }
}

TEST_F(CompanionTest, ThinkPicksAnActionAfreshOnlyWithASteerResult) {
    uint32_t result = 0, target = 0, action = 0;
    // The fake fills in the steer record as the movement routine would. It holds the locals by
    // reference, so the values set for each row reach it.
    fakes.fake("actor_drive_movement").args({"", "", "steer"}).then([&](uint8_t* r, kalvo_context* ctx) {
        kalvo::write_u32(r, static_cast<uint32_t>(ctx->r6) + 0x04, result);
        kalvo::write_u32(r, static_cast<uint32_t>(ctx->r6) + 0x48, target);
    });
    fakes.fake("actor_relation_compute").args({"", "", "relation"});
    fakes.fake("player_state_busy").returns(0);
    fakes.fake("actor_turn_toward").args({"", "", "rate", "yaw"});
    fakes.fake("actor_pick_weighted_action").then([&](uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, action); });
    struct Row {
        uint32_t result, target, action;
        bool picks, enters;
    };
    // Either a result or a target is enough to ask for an action. The last row is asked but
    // answers 0, which enters no state.
    const Row rows[] = {{0, 0, 17, false, false}, {1, 0, 17, true, true}, {0, 0x80470000, 17, true, true},
                        {1, 0, 0, true, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.result << " " << r.target << " " << r.action);
        fakes.clear_calls();
        states.clear();
        entered_afresh.clear();
        result = r.result, target = r.target, action = r.action;
        call2(game::beh_companion_think);
        // The orbit step runs on the same steer record (its turn) every call.
        ASSERT_EQ(fakes.calls_of("actor_turn_toward").size(), 1u);
        EXPECT_EQ(fakes.calls_of("actor_turn_toward")[0].a[2], 0x3FA0D97Du);
        // The relation record starts 136 bytes after the steer record, past the fields written at
        // +0x04 and +0x48.
        EXPECT_EQ(fakes.calls_of("actor_relation_compute")[0].a[2],
                  fakes.calls_of("actor_drive_movement")[0].a[2] + 136);
        EXPECT_EQ(fakes.calls_of("actor_pick_weighted_action").size(), r.picks ? 1u : 0u);
        EXPECT_EQ(states, r.enters ? std::vector<int32_t>{17} : std::vector<int32_t>{});
        if (r.enters) {
            EXPECT_TRUE(entered_afresh[0]);
        }
    }
}

TEST_F(CompanionTest, JitterInitDrawsInOrder) {
    level.set_floats(0x800AA4C0, {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f});
    level.set_f32(b + 0x40, 9.0f);
    // Five draws in a fixed order: three from one shared range, then one each for b + 0xA8 and b +
    // 0x160. The timer at b + 0x40 is set to 0 without a draw.
    const auto d = ahead({{1.0f, 2.0f}, {1.0f, 2.0f}, {1.0f, 2.0f}, {3.0f, 4.0f}, {5.0f, 6.0f}});
    call2(game::beh_jitter_init);
    EXPECT_EQ(f32(b + 0x68), d[0]);
    EXPECT_EQ(f32(b + 0x6C), d[1]);
    EXPECT_EQ(f32(b + 0x70), d[2]);
    EXPECT_EQ(f32(b + 0x40), 0.0f);
    EXPECT_EQ(f32(b + 0xA8), d[3]);
    EXPECT_EQ(f32(b + 0x160), d[4]);
}

}  // namespace
}  // namespace level_flow_test

// Pickup actors: the handler of the table row that answers the pickup (the
// weapon item's row found by its id, a character pickup's by its type), a
// refused touch leaving the pickup in play with its event-2 triggers fired, an
// accepted one taking it out of play in the character's name, the contact timer
// across moves, the turn toward form-10 actors within 100 units, and the call
// that speaks on the row's first play.
#include <gtest/gtest.h>

#include <bit>

#include "behaviour_fixture.h"

namespace level_flow_test {
namespace beh_pickups_test {

using world_test::fbits;

constexpr uint32_t query = 0x800EA4C8, contact = 0x800EA560;
// Stride and field offsets come from the rows the tests write: a weapon row is 20 bytes with its
// id at +4 and its handler at +0x10, a character row 12 bytes with its type at +4 and its handler
// at +8.
constexpr uint32_t weapon_table = 0x800B1CA0, char_table = 0x800B1E4C, characters_in_use = 0x800CBE68;
// Two code addresses that SetUp binds to the test's handlers. The tests store them in table rows,
// so the address a row holds decides which handler answers.
constexpr uint32_t handler_at = 0x00300000, other_handler_at = 0x00300040;
// The bits are about 0.20944, 12 degrees in radians. The rate is compared by bit pattern, so a
// constant that is merely close would fail.
constexpr float deg12 = std::bit_cast<float>(0x3E567751u);

struct Handled {
    uint32_t character, row;
};
// The handlers are plain functions with no access to the fixture, so they record through this
// pointer. SetUp must aim it at the fixture's vector before a touch can reach a handler.
std::vector<Handled>* g_handled = nullptr;
// The answer handler() gives: 0 refuses the pickup, 1 accepts it. It is global and outlives a
// fixture, so SetUp puts it back to 0.
uint32_t g_answer = 0;
void handler(uint8_t*, kalvo_context* ctx) {
    g_handled->push_back({static_cast<uint32_t>(ctx->r4), static_cast<uint32_t>(ctx->r5)});
    kalvo::set_result_u32(ctx, g_answer);
}
// Stands in rows that must not be chosen. It accepts and records 0xDEAD as the character, so a
// wrong lookup shows in the handler count, the character or the trigger list.
void other_handler(uint8_t*, kalvo_context* ctx) {
    g_handled->push_back({0xDEAD, static_cast<uint32_t>(ctx->r5)});
    kalvo::set_result_u32(ctx, 1);
}

class PickupTest : public StreamTest {
protected:
    void SetUp() override {
        StreamTest::SetUp();
        g_handled = &handled;
        g_answer = 0;
        use_code({{handler_at, handler}, {other_handler_at, other_handler}});
        body = level.actor(1);
        character = level.alloc(0x100);
        // The character is read through the touching body's +0x1CC. The handler must receive this
        // address, not the body's.
        level.set_u32(body + 0x1CC, character);
        set_flags(body, 0x8000000);
        kalvo::write_u8(rdram, body, 1);
        level.set_f32(0x800AA290, 2.0f);  // contact delay
        fakes.fake("trig_fire_for_actor").args({"actor", "mask", "instigator"});
        fakes.fake("actor_release_from_spawner");
        fakes.fake("actor_return_to_pool");
    }
    // Runs one move of the touch hook with `m` as the actor found by the query. The contact word
    // is written on each call and defaults to 0, so a touch meant for the handler does not arm the
    // contact timer.
    void touch(uint32_t m, uint32_t contact_word = 0) {
        level.set_u32(query, m);
        level.set_u32(contact, contact_word);
        call2(game::beh_pickup_touch);
    }
    // The masks in call order, so a test can tell "event 2, then 1" from the reverse. They
    // accumulate over touches until clear_calls.
    std::vector<uint32_t> trigger_masks() const {
        std::vector<uint32_t> out;
        for (const auto& c : fakes.calls_of("trig_fire_for_actor")) out.push_back(c.a[1]);
        return out;
    }

    uint32_t body = 0, character = 0;
    std::vector<Handled> handled;
};

TEST_F(PickupTest, TheWeaponPickupTakesTheRowHolding5206WhateverItsNumber) {
    set_type(1023);
    for (uint32_t i = 0; i < 9; ++i) {
        kalvo::write_u16(rdram, weapon_table + 20 * i + 4, static_cast<uint16_t>(5200 + i));
        // Every row starts with the other handler and row 6 is then overwritten, so a choice by
        // position instead of by id lands on the wrong one.
        level.set_u32(weapon_table + 20 * i + 0x10, other_handler_at);
    }
    // Row 6 holds 5206 with the test's handler.
    level.set_u32(weapon_table + 20 * 6 + 0x10, handler_at);
    g_answer = 1;
    touch(body);
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0].character, character);
    EXPECT_EQ(handled[0].row, weapon_table + 20 * 6);
    // Mask 2 is fired for the touch itself and mask 1 after the handler has accepted.
    EXPECT_EQ(trigger_masks(), (std::vector<uint32_t>{2, 1}));
    EXPECT_EQ(fakes.calls_of("trig_fire_for_actor")[1].a[2], character) << "taken in the character's name";
    EXPECT_EQ(word(b) & 0x20, 0x20u);

    // With no 5206 among the first nine (a tenth row does not count): event 2 only.
    handled.clear();
    fakes.clear_calls();
    // Clears the 0x20 left by the accepted touch. Without this the check for 0 at the end would
    // fail whatever the second touch did.
    level.set_u32(b, 0);
    kalvo::write_u16(rdram, weapon_table + 20 * 6 + 4, 1);
    kalvo::write_u16(rdram, weapon_table + 20 * 9 + 4, 5206);
    // The answer is still 1 here, so the missing mask 1 comes from no handler being called, not
    // from a refusal.
    touch(body);
    EXPECT_TRUE(handled.empty());
    EXPECT_EQ(trigger_masks(), (std::vector<uint32_t>{2}));
    EXPECT_EQ(word(b), 0u);
}

TEST_F(PickupTest, ACharacterPickupAsksItsRowsHandler) {
    set_type(102);
    // The types are out of order on purpose: 102 sits at index 2, so its row is at 2 x 12 = 24
    // bytes. An index computed as type minus 101 would give row 1, which holds 104.
    const int16_t types[] = {101, 104, 102, 103};
    for (uint32_t i = 0; i < 4; ++i) {
        kalvo::write_u16(rdram, char_table + 12 * i + 4, static_cast<uint16_t>(types[i]));
        level.set_u32(char_table + 12 * i + 8, i == 2 ? handler_at : other_handler_at);
    }
    // Both bits must survive the refused touch and be cleared by the accepted one, which is why
    // the flags are read after each.
    set_flags(a, 0x900000);
    touch(body);
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0].row, char_table + 24);
    EXPECT_EQ(trigger_masks(), (std::vector<uint32_t>{2})) << "refused: it stays in play";
    EXPECT_EQ(word(b), 0u);
    EXPECT_EQ(flags(a), 0x900000u);

    g_answer = 1;
    touch(body);
    // The calls were not cleared in between: the first 2 is from the refused touch, the 2 and 1
    // after it from the accepted one.
    EXPECT_EQ(trigger_masks(), (std::vector<uint32_t>{2, 2, 1}));
    EXPECT_EQ(word(b), 0x20u);
    EXPECT_EQ(flags(a), 0u);
}

TEST_F(PickupTest, OnlyACharactersActorTouchesAndHealthZeroDisablesTheHook) {
    set_type(102);
    kalvo::write_u16(rdram, char_table + 4, 102);
    level.set_u32(char_table + 8, handler_at);
    struct Row {
        const char* what;
        uint32_t flags;
        uint8_t kind;
        uint16_t type;
        int16_t health;
        size_t handled;
    };
    // Each failing row differs from the first in one condition: flag, kind byte, type or health.
    // Either flag 0x8000000 or 0x10000000 qualifies the toucher.
    const Row rows[] = {
        {"a character's body", 0x8000000, 1, 102, 100, 1}, {"a character's plain actor", 0x10000000, 1, 102, 100, 1},
        {"not a character's", 0x100000, 1, 102, 100, 0},     {"not an actor", 0x8000000, 2, 102, 100, 0},
        {"another type", 0x8000000, 1, 105, 100, 0},         {"health 0", 0x8000000, 1, 102, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        handled.clear();
        set_flags(body, r.flags);
        kalvo::write_u8(rdram, body, r.kind);
        set_type(r.type);
        set_health(r.health, 100);
        // The timer goes back to 0 before each row, so a 2.0 afterwards proves that this touch
        // armed it. The answer stays 0, so each accepted toucher is refused by the handler and the
        // pickup is still in play for the next row.
        level.set_f32(b + 0x194, 0.0f);
        touch(body, 1);
        EXPECT_EQ(handled.size(), r.handled);
        // The timer depends on the contact word, not on who touched: rows whose handler is not
        // called still arm it. Health 0 stops it as well.
        EXPECT_EQ(f32(b + 0x194), r.health == 0 ? 0.0f : 2.0f) << "the contact timer too";
    }
}

TEST_F(PickupTest, TheContactTimerArmsCountsAndReArms) {
    set_type(5);
    set_vec(b + 0x88, 1.0f, 2.0f, 3.0f);
    level.set_f32(frame_factor, 0.75f);
    std::vector<float> timers;
    for (int move = 0; move < 6; ++move) {
        // No actor is passed, only a contact, so the timer is exercised apart from the handler
        // lookup.
        touch(0, 1);
        timers.push_back(f32(b + 0x194));
    }
    // The first move arms 2.0, then each takes off 0.75: 1.25, 0.5, and 0.5 - 0.75 is held at 0.
    // The timer rests at 0 for that move and is armed again on the next one.
    EXPECT_EQ(timers, (std::vector<float>{2.0f, 1.25f, 0.5f, 0.0f, 2.0f, 1.25f}));
    // The timer is armed twice in the six moves, yet state 7 is requested once.
    EXPECT_EQ(states, (std::vector<int32_t>{7}));
    EXPECT_VEC_EQ(vec(b + 0x98), 1.0f, 2.0f, 3.0f);
    touch(0, 0);
    EXPECT_EQ(f32(b + 0x194), 1.25f) << "a move without contact leaves it";
}

class PickupMoveTest : public StreamTest {
protected:
    void SetUp() override {
        StreamTest::SetUp();
        if (!first_set_up()) return;
        fakes.fake("actor_turn_toward").args({"", "", "rate", "yaw"});
        // Returns x / 100 as the yaw, so the turn reveals which actor was aimed at: x = 30 gives
        // 0.3. The x coordinate arrives as float bits in r5 and the result goes back in f0.
        fakes.fake("actor_yaw_delta_to_point").args({"", "x", "y", "z"}).then([](uint8_t*, kalvo_context* ctx) {
            ctx->f0.fl = std::bit_cast<float>(static_cast<uint32_t>(ctx->r5)) / 100.0f;
        });
        fakes.fake("cue_voice_event").args({"speaker", "event", "fallback", ""});
    }
    // Expects exactly one turn since the last clear_calls, checks its 12-degree rate and returns
    // the wanted yaw. With no call it returns -1, a value none of the tests expect.
    float turned() {
        const auto t = fakes.calls_of("actor_turn_toward");
        EXPECT_EQ(t.size(), 1u);
        if (t.empty()) return -1;
        EXPECT_EQ(t[0].a[2], fbits(deg12));
        return std::bit_cast<float>(t[0].a[3]);
    }
};

TEST_F(PickupMoveTest, TheTurnTakesTheFirstForm10ActorWithinAHundredUnits) {
    // The world's update list: the pickup itself, a form-3 actor, a form-10 actor at
    // exactly 100 units, then two form-10 actors inside.
    const uint32_t list = W + 0xC88;
    const float xs[] = {0.0f, 10.0f, 100.0f, 99.99f, 50.0f};
    const uint8_t forms[] = {10, 3, 10, 10, 10};
    for (uint32_t i = 0; i < 5; ++i) {
        const uint32_t r = i == 0 ? a : level.alloc(0x368);
        // The others stand 30 higher than the pickup. The actor at x = 99.99 is about 104.4 away
        // in space but still counts, so the distance must be measured in plan.
        set_vec(r + 4, xs[i], 30.0f, 0.0f);
        kalvo::write_u8(rdram, r + 0x168 + 0x174, forms[i]);
        level.set_u32(list + 4 * i, r);
    }
    level.set_u32(W + 0xE88, 5);
    // The loop gave the pickup a height of 30 too, so it is moved back to the origin here. It has
    // form 10 at distance 0 and must be skipped as itself.
    set_vec(a + 4, 0.0f, 0.0f, 0.0f);
    level.set_f32(b + 0x190, 5.0f);
    call2(game::beh_pickup_turn_to_form10);
    // The actor at x = 50 is nearer but later in the list: the first match wins, not the closest.
    EXPECT_FLOAT_EQ(turned(), 0.9999f) << "the actor at 99.99 units";
    EXPECT_EQ(f32(b + 0x190), 4.0f);
    EXPECT_TRUE(states.empty());

    // A count of 3 leaves the pickup itself, the form-3 actor and the one at exactly 100 units, so
    // nothing qualifies. The 0.5 left at +0x190 runs out in this call, which requests state 3 and
    // zeroes +0x17C.
    level.set_u32(W + 0xE88, 3);
    level.set_f32(b + 0x190, 0.5f);
    level.set_f32(b + 0x17C, 3.0f);
    fakes.clear_calls();
    call2(game::beh_pickup_turn_to_form10);
    EXPECT_EQ(turned(), 0.0f) << "exactly 100 units does not count";
    EXPECT_EQ(states, (std::vector<int32_t>{3}));
    EXPECT_EQ(f32(b + 0x190), 0.0f);
    EXPECT_EQ(f32(b + 0x17C), 0.0f);
}

TEST_F(PickupMoveTest, TheCallFacesTheFirstCharacterAndSpeaksOnTheFirstPlay) {
    const uint32_t c = level.actor(2);
    set_vec(c + 4, 30.0f, 0.0f, 40.0f);  // 2500 squared
    // The limit is compared with the squared distance: 30 x 30 + 40 x 40 = 2500 lies just under
    // 2500.5.
    level.set_f32(0x800AA2D4, 2500.5f);
    level.set_u32(characters_in_use, c);
    const uint32_t slot = level.alloc(0x10);
    struct Row {
        const char* what;
        uint32_t slot;
        int16_t mode;
        uint8_t repeat;
        size_t spoken;
        std::vector<int32_t> want;
    };
    // Repeat 1 speaks and repeat 3 ends the call with state 3. Mode 1 silences repeat 1 only
    // through a slot: in the last two rows the slot's memory still holds mode 1, but the actor
    // does not point to it.
    const Row rows[] = {
        {"repeat 1", slot, 0, 1, 1, {}},          {"repeat 2", slot, 0, 2, 0, {}},
        {"repeat 3", slot, 0, 3, 0, {3}},         {"a slot in mode 1", slot, 1, 1, 0, {}},
        {"no slot: not mode 1", 0, 1, 1, 1, {}},  {"no slot, repeat 3", 0, 1, 3, 0, {3}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        fakes.clear_calls();
        states.clear();
        level.set_u32(a + 0x334, r.slot);
        kalvo::write_u16(rdram, slot + 8, static_cast<uint16_t>(r.mode));
        kalvo::write_u8(rdram, b + 0xB3, r.repeat);
        level.set_f32(b + 0x17C, 2.0f);
        call2(game::beh_char_pickup_call);
        EXPECT_EQ(turned(), 0.3f);
        const auto spoken = fakes.calls_of("cue_voice_event");
        ASSERT_EQ(spoken.size(), r.spoken);
        if (r.spoken) {
            EXPECT_EQ(spoken[0].a[0], a);
            EXPECT_EQ(spoken[0].a[1], 145u);
            EXPECT_EQ(spoken[0].a[2], 0xFFFFFFFFu);
        }
        EXPECT_EQ(states, r.want);
        EXPECT_EQ(f32(b + 0x17C), r.want.empty() ? 2.0f : 0.0f);
    }
    // Beyond the reach, or with no character in use, the wanted turn is 0.
    level.set_f32(0x800AA2D4, 2500.0f);
    // The limit is now exactly 2500, equal to the squared distance, so the bound is strict.
    fakes.clear_calls();
    call2(game::beh_char_pickup_call);
    EXPECT_EQ(turned(), 0.0f);
    level.set_u32(characters_in_use, 0);
    fakes.clear_calls();
    call2(game::beh_char_pickup_call);
    EXPECT_EQ(turned(), 0.0f);
}

TEST_F(PickupMoveTest, SpeechTimersFromTheStreamAndTheGoalReached) {
    set_type(103);
    level.set_floats(0x800AA2C4, {1.5f, 4.0f});  // stagger, first speech
    // Taken before the call, because the expected value needs the same number that the call will
    // draw.
    const int32_t r = ahead_int();
    call2(game::beh_char_pickup_init);
    // With a draw of 37, say, 37 % 30 = 7 and the timer is 7 + 4 + 2 x 1.5 = 14. The comparison is
    // exact, so the order of the float operations matters.
    EXPECT_EQ(f32(b + 0x198), (static_cast<float>(r % 30) + 4.0f) + 2.0f * 1.5f);

    fakes.fake("actor_drive_movement").args({"", "", "steer", "route"}).stack(0x10, "target");
    fakes.fake("actor_relation_compute");
    level.set_f32(0x800AA2BC, 10.0f);
    // Short enough to run out in one think. That requests state 62 and draws a new wait of 0 to 29
    // plus the 10 set above.
    level.set_f32(b + 0x198, 0.5f);
    level.set_u32(a + 0x334, level.alloc(0x10));
    set_state_byte(3);
    const int32_t next = ahead_int();
    call2(game::beh_char_pickup_think);
    EXPECT_EQ(states, (std::vector<int32_t>{62}));
    EXPECT_EQ(f32(b + 0x198), static_cast<float>(next % 30) + 10.0f);
    const auto drive = fakes.calls_of("actor_drive_movement");
    ASSERT_EQ(drive.size(), 1u);
    // The target is the fifth argument, passed on the stack at sp + 0x10.
    EXPECT_EQ(kalvo::read_u32(rdram, drive[0].sp + 0x10), 0u) << "no target";

    // Without a voice slot the wait ends once +0x190 has run out.
    states.clear();
    level.set_u32(a + 0x334, 0);
    set_state_byte(3);
    level.set_f32(b + 0x190, 0.0f);
    level.set_f32(b + 0x17C, 1.0f);
    call2(game::beh_char_pickup_think);
    EXPECT_EQ(states, (std::vector<int32_t>{3}));
    EXPECT_EQ(f32(b + 0x17C), 0.0f);

    // The goal in plan below the reach ends the flight (not in state 11).
    states.clear();
    level.set_f32(0x800AA2B8, 26.0f);
    set_vec(a + 4, 0.0f, 0.0f, 0.0f);
    // The goal is 5 away in plan, 25 squared, and 500 in height. It can only count as reached if
    // the height is ignored.
    set_vec(b + 0x1B0, 3.0f, 500.0f, 4.0f);
    level.set_f32(b + 0x17C, 1.0f);
    // The same position is tried twice: state 11 carries on, then state 5 ends the flight with
    // state 4 and a zeroed +0x17C.
    set_state_byte(11);
    call(game::beh_pickup_flight_step, {a, b, scratch, scratch + 0x100});
    EXPECT_TRUE(states.empty());
    set_state_byte(5);
    call(game::beh_pickup_flight_step, {a, b, scratch, scratch + 0x100});
    EXPECT_EQ(states, (std::vector<int32_t>{4}));
    EXPECT_EQ(f32(b + 0x17C), 0.0f);
}

}  // namespace
}  // namespace level_flow_test

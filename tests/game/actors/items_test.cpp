// Items: the tables searched in order with a refusing handler passing the item
// on, the touch of a level item, and each handler through its own entry point
// (weapons offered to the player slots, ammunition with its weapon, health,
// armour and the other power-ups with their colours, tokens), and the power-up
// timers' frame. The item tables are written where the game data has them; the
// player slots, voices and the companion are fakes.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "actor_fixture.h"
#include "actors/actors.h"
#include "actors/character_record.h"
#include "kernel/world.h"

namespace actor_test {
namespace items_test {

namespace ch = game::character;
namespace it = game::item_table;
namespace pu = game::power_up;

// Runs the item code on tables and records written into emulated memory, and judges it by the
// returned word, the memory it leaves and the calls the fakes recorded. Two paths are covered:
// item_apply_by_type reaches handler_a and handler_b through the handler word of a row and they
// log to g_handled, while handle() calls a real handler directly with the character and a row. The
// fakes read their answers from fixture members at call time, so a test sets those members before
// the call. Tests that walk a list of cases call SetUp() again for fresh state, and rows must then
// be written again.
constexpr uint32_t handler_a_at = 0x00300000, handler_b_at = 0x00300010;
constexpr uint32_t weapon_handler = 0x002755AC, ammo_handler = 0x00275900;
// The multiplayer flag is written as a byte, while the head of the used list and the pool count
// are written as words.
constexpr uint32_t multiplayer = 0x800CD238, used_head = 0x800CBE68, pool_count = 0x800CBE50;
constexpr uint32_t view = 0x80480000;
// Both floats are set to 2.5 in SetUp, and a refused weapon's message must carry that value back
// as its hold argument.
constexpr uint32_t refusal_weapon = 0x800A9CC8, refusal_ammo = 0x800A9CCC;

// One call of a recording handler: which of the two ran, and the character and row addresses it
// received in r4 and r5.
struct Handled {
    char which;
    uint32_t character, row;
};
// The handlers are plain functions and can't capture the fixture, so they reach its vector through
// this pointer. It is valid between SetUp and TearDown; a handler run outside that span would
// dereference null.
std::vector<Handled>* g_handled = nullptr;
// SetUp puts this back to 7. A value other than 0 and 1 shows that the handler's own answer is
// handed back, not a plain yes or no.
uint32_t g_b_answer = 0;
// Records the call and answers 0, the refusal that makes the search go on to the next table.
void handler_a(uint8_t*, kalvo_context* ctx) {
    g_handled->push_back({'A', U32(ctx->r4), U32(ctx->r5)});
    kalvo::set_result_u32(ctx, 0);
}
// Records the call and answers g_b_answer, so one handler can play both the taker (7) and a
// refuser (0).
void handler_b(uint8_t*, kalvo_context* ctx) {
    g_handled->push_back({'B', U32(ctx->r4), U32(ctx->r5)});
    kalvo::set_result_u32(ctx, g_b_answer);
}

// Holds one human character c with nine weapon records, and the members that steer the fakes'
// answers. Changing a member takes effect on the next faked call without registering the fake
// again.
class ItemTest : public ActorTest {
protected:
    // Also called from inside tests to start a case afresh. Everything above the first_set_up()
    // check is therefore repeated, while the fakes below it are registered once.
    void SetUp() override {
        ActorTest::SetUp();
        handled.clear();
        g_handled = &handled;
        g_b_answer = 7;
        // Binds the two made-up addresses to host functions, so that a row's handler word can be
        // called like game code.
        use_code({{handler_a_at, handler_a}, {handler_b_at, handler_b}});
        level.actors(4);
        level.bits({{8, 8, 8, 8}}, 4);
        level.set_level(0);
        c = level.alloc(ch::size);
        // A non-zero view is what makes c count as the human character; the weapon handler refuses
        // when it is 0.
        level.set_u32(c + ch::view, view);
        // Type 102 belongs to slot 2 under the fake slot_find_by_key, which subtracts 100.
        level.set_u32(c + ch::type_word, 102);
        level.set_u32(used_head, c);
        level.set_u32(pool_count, 4);
        // The current weapon is 2, so picking up weapon 5 counts as a step up and is requested at
        // once.
        kalvo::write_u16(rdram, c + ch::weapon, 2);
        // Half a unit per frame: a timer at 0.75 falls to 0.25 after one update.
        level.set_f32(frame_time_factor, 0.5f);
        // Weapon records: weapon k uses ammunition slot k (weapon 8 none), at most 50.
        for (uint32_t k = 0; k < 9; ++k) {
            const uint32_t w = level.alloc(0x20);
            // Weapon 8 gets 0xFFFF, which is -1 as a signed half-word, so no weapon record names
            // ammunition slot 8 and that slot has no maximum to fill up to.
            kalvo::write_u16(rdram, w + it::record_slot, static_cast<uint16_t>(k == 8 ? 0xFFFF : k));
            kalvo::write_u16(rdram, w + it::record_max_ammo, 50);
            level.set_u32(it::weapon_records + 4 * k, w);
        }
        for (uint32_t k : {refusal_weapon, refusal_ammo}) level.set_f32(k, 2.5f);
        // These defaults describe a character whose slots hold nothing yet: no slot has the id
        // (-1), slot 0 is open, and slot 3 is the one that accepts.
        slot_holding = -1;
        open_slot = 0;
        taking_slot = 3;
        companion = 0;
        slot_changes = true;
        if (!first_set_up()) return;
        // The first four arguments come from registers and the rest from the stack at 0x10
        // onwards, so "b" is entry 4 of a recorded call's shown list.
        fakes.fake("cam_screen_flash").args({"view", "alpha", "r", "g"}).stack(0x10, "b").stack(0x14, "up").stack(
            0x18, "hold").stack(0x1C, "down");
        fakes.fake("hud_msg_post").args({"manager", "view", "text"});
        fakes.fake("hud_msg_post_keyed").args({"manager", "view", "text", "id"}).stack(0x10, "hold");
        fakes.fake("cue_voice_item").args({"character", "by", "event"});
        fakes.fake("cue_voice_event_66_137").args({"type", "kind"});
        // With companion at 0 the spawn fails, which is how the refusal of the companion power-up
        // is provoked.
        fakes.fake("beh_companion_spawn").args({"character"}).then([this](uint8_t*, kalvo_context* ctx) {
            kalvo::set_result_u32(ctx, companion);
        });
        fakes.fake("slot_find_by_id").args({"id"}).then([this](uint8_t*, kalvo_context* ctx) {
            kalvo::set_result_s32(ctx, slot_holding);
        });
        fakes.fake("slot_find_open").then([this](uint8_t*, kalvo_context* ctx) { kalvo::set_result_s32(ctx, open_slot); });
        // The slot of type t is t - 100; only `taking_slot` takes an id.
        fakes.fake("slot_find_by_key").args({"key"}).then([](uint8_t*, kalvo_context* ctx) {
            kalvo::set_result_u32(ctx, U32(ctx->r4) - 100);
        });
        // A taking_slot outside the slots offered, such as 9, makes each offer fail.
        fakes.fake("slot_assign_id").args({"slot", "id"}).then([this](uint8_t*, kalvo_context* ctx) {
            kalvo::set_result_u32(ctx, static_cast<int32_t>(U32(ctx->r4)) == taking_slot ? 1 : 0);
        });
        // Answering 0 stands for a slot whose active state did not change, because it was active
        // already.
        fakes.fake("slot_set_active").args({"slot", "value"}).then([this](uint8_t*, kalvo_context* ctx) {
            kalvo::set_result_u32(ctx, slot_changes ? 1 : 0);
        });
        fakes.fake("actor_type_code").args({"record"}).then([this](uint8_t*, kalvo_context* ctx) {
            kalvo::set_result_u32(ctx, touched_type);
        });
        fakes.fake("fx_release_record").args({"record"});
        fakes.fake("world_bit_set_by_id").args({"world", "record", "on"});
        fakes.fake("trig_fire_by_id").args({"key", "mask", "by"});
    }
    // Runs before the fixture and its handled vector are destroyed, so the pointer does not
    // outlive its target.
    void TearDown() override { g_handled = nullptr; }

    // Row i of table t: descriptor, key, voice event, then the words after +8.
    uint32_t row(const it::Table& t, uint32_t i, int16_t key, uint32_t handler, uint32_t descriptor = 0,
                 int16_t voice = 0) {
        // Rows lie one after another from the table's address, row_size bytes apart, so index i
        // can leave earlier rows unwritten.
        const uint32_t r = t.address + t.row_size * i;
        level.set_u32(r + it::descriptor, descriptor);
        kalvo::write_u16(rdram, r + it::key, static_cast<uint16_t>(key));
        kalvo::write_u16(rdram, r + it::voice, static_cast<uint16_t>(voice));
        // The handler is the last word of a row whatever the table's row size, so it is placed
        // from the end and not at a fixed offset.
        level.set_u32(r + t.row_size - 4, handler);
        return r;
    }
    void set_s16(uint32_t at, int16_t v) { kalvo::write_u16(rdram, at, static_cast<uint16_t>(v)); }
    // Calls a handler with the arguments a table search would give it, character then row, and
    // returns its answer: 0 for refused, non-zero for taken.
    uint32_t handle(kalvo_func handler, uint32_t r) { return call(handler, {c, r}).v0; }
    size_t count(const char* name) const { return fakes.calls_of(name).size(); }
    // Ammunition counts are signed half-words, two bytes a slot, so slot 1 sits at ch::ammo + 2.
    int16_t ammo(uint32_t slot) const { return s16(c + ch::ammo + 2 * slot); }
    // Reads the full colour's four bytes and the four that follow as one array. A colour of 100,
    // 0, 200, 40 is followed by 50, 0, 100, 40: the colour channels halved and the last byte
    // unchanged.
    std::array<uint8_t, 8> colours() const {
        std::array<uint8_t, 8> r{};
        for (uint32_t i = 0; i < 8; ++i) r[i] = byte(c + pu::full_colour + i);
        return r;
    }

    std::vector<Handled> handled;
    uint32_t c = 0, touched_type = 0;
    int32_t slot_holding = -1, open_slot = 0, taking_slot = 3;
    uint32_t companion = 0;
    bool slot_changes = true;
};

// The same key is placed in several tables so that the order of the log proves the order of the
// search, and a refusal must move on to the next table, not to the next row.
TEST_F(ItemTest, TablesAreSearchedInOrderAndARefusingHandlerPassesTheItemOn) {
    const uint32_t w0 = row(it::weapons, 0, 5000, handler_a_at);
    row(it::weapons, 1, 5000, handler_b_at);  // a second row of the key is never asked
    const uint32_t a0 = row(it::ammunition, 0, 5000, handler_b_at);
    row(it::health, 0, 5000, handler_b_at);
    // The weapons row refuses through A, the ammunition row answers 7 through B, and that 7 comes
    // back. The health row of the same key is not reached, which is why two calls are logged.
    EXPECT_EQ(call(game::item_apply_by_type, {c, 0, 5000}).v0, 7u);
    ASSERT_EQ(handled.size(), 2u);
    EXPECT_EQ(handled[0].which, 'A');
    EXPECT_EQ(handled[0].row, w0);
    EXPECT_EQ(handled[1].which, 'B');
    EXPECT_EQ(handled[1].row, a0);
    EXPECT_EQ(handled[1].character, c);
    // All refuse: 0 after the last table.
    handled.clear();
    g_b_answer = 0;
    // Row 3 and not row 0, so the search must step through the rows of the last table to find the
    // key.
    row(it::characters, 3, 5000, handler_b_at);
    EXPECT_EQ(call(game::item_apply_by_type, {c, 0, 5000}).v0, 0u);
    EXPECT_EQ(handled.size(), 4u) << "weapons, ammunition, health, characters";
    // A type without rows: nothing asked.
    handled.clear();
    EXPECT_EQ(call(game::item_apply_by_type, {c, 0, 5001}).v0, 0u);
    EXPECT_TRUE(handled.empty());
}

// Follows a touched item from the check of its flags, through the table search, to the marking
// that keeps it from being taken twice.
TEST_F(ItemTest, TouchingALevelItem) {
    row(it::health, 0, 5000, handler_b_at);
    struct Case {
        const char* name;
        uint16_t flags;
        uint32_t pool_word, type;
        bool searched, taken;
    };
    // Flag 0x8 marks a pooled item, and its pool word then decides whether it is in use. For an
    // item without that flag a pool word of 0 does not matter.
    const Case cases[] = {
        {"no row", 0, 0, 5001, true, false},
        {"taken", 0, 0, 5000, true, true},
        {"pooled, not in use", 0x8, 0, 5000, false, false},
        {"pooled, in use", 0x8, 1, 5000, true, true},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        // Clears what the previous case left, recorded calls included, since the counts below are
        // exact for one case.
        SetUp();
        row(it::health, 0, 5000, handler_b_at);
        const uint32_t r = level.alloc(0x1C0);
        kalvo::write_u8(rdram, r, 3);
        kalvo::write_u16(rdram, r + it::record_flags, t.flags);
        level.set_u32(r + it::pool_flags, t.pool_word);
        touched_type = t.type;
        EXPECT_EQ(call(game::player_touch_level_item, {c, r}).v0, t.taken ? 7u : 0u);
        // A pooled item that is not in use is turned away before its type is even asked for.
        EXPECT_EQ(count("actor_type_code"), t.searched ? 1u : 0u);
        // Taking an item adds bit 1 and keeps the other flags, so 0x8 becomes 0x9; a refused item
        // keeps its flags unchanged.
        EXPECT_EQ(u16(r + it::record_flags), t.flags | (t.taken ? 1 : 0));
        const bool pooled = (t.flags & 0x8) != 0;
        // A pooled item goes back by releasing its record. An item placed in the level has its
        // world bit set and its triggers fired instead, so exactly one of the two ways is seen per
        // taken item.
        EXPECT_EQ(count("fx_release_record"), t.taken && pooled ? 1u : 0u);
        const std::vector<fh_test::FakeCall> bits = fakes.calls_of("world_bit_set_by_id");
        const std::vector<fh_test::FakeCall> fired = fakes.calls_of("trig_fire_by_id");
        ASSERT_EQ(bits.size(), t.taken && !pooled ? 1u : 0u);
        ASSERT_EQ(fired.size(), bits.size());
        if (bits.empty()) continue;
        // The world bit is switched on for the item's own record.
        EXPECT_EQ((std::array<uint32_t, 3>{bits[0].a[0], bits[0].a[1], bits[0].a[2]}), (std::array<uint32_t, 3>{W, r, 1}));
        // The trigger call gets the address 0x10 into the item record as its key, mask 0x400, and
        // the character as the one who caused it.
        EXPECT_EQ((std::array<uint32_t, 3>{fired[0].a[0], fired[0].a[1], fired[0].a[2]}),
                  (std::array<uint32_t, 3>{r + 0x10, 0x400, c}));
    }
}

// The row gives 25 up to a limit of 100: 50 becomes 75, and 95 would be 120 but stops at 100. At
// 100 the item is refused, and a health of 120 above the limit is left alone, not pulled down to
// it.
TEST_F(ItemTest, HealthUpToTheRowsLimit) {
    const uint32_t r = row(it::health, 0, 5400, 0, 0x80400000, 12);
    kalvo::write_u16(rdram, r + it::health_amount, 25);
    level.set_u32(r + it::health_limit, 100);
    struct Case {
        int16_t before, after;
        bool taken;
    };
    for (const Case& t : {Case{95, 100, true}, Case{50, 75, true}, Case{99, 100, true}, Case{100, 100, false},
                          Case{120, 120, false}}) {
        SCOPED_TRACE(t.before);
        fakes.clear_calls();
        set_s16(c + ch::health, t.before);
        EXPECT_EQ(handle(game::item_give_health, r), t.taken ? 1u : 0u);
        EXPECT_EQ(s16(c + ch::health), t.after);
        // Flash, message and voice go together with the taking, so a refused item stays silent.
        EXPECT_EQ(count("cam_screen_flash"), t.taken ? 1u : 0u);
        EXPECT_EQ(count("hud_msg_post"), t.taken ? 1u : 0u);
        EXPECT_EQ(count("cue_voice_item"), t.taken ? 1u : 0u);
    }
    // The feedback's words.
    set_s16(c + ch::health, 10);
    fakes.clear_calls();
    handle(game::item_give_health, r);
    const fh_test::FakeCall flash = fakes.calls_of("cam_screen_flash")[0];
    EXPECT_EQ((std::array<uint32_t, 4>{flash.a[0], flash.a[1], flash.a[2], flash.a[3]}),
              (std::array<uint32_t, 4>{view, 192, 50, 50}));
    std::vector<std::string> stacked;
    // Entries from 4 on are the stacked arguments as text: b 255, up 0, hold 0 and down 2.
    for (size_t i = 4; i < flash.shown.size(); ++i) stacked.push_back(flash.shown[i].second);
    EXPECT_EQ(stacked, (std::vector<std::string>{"255", "0", "0", "2"}));
    const fh_test::FakeCall effect = fakes.calls_of("hud_msg_post")[0];
    // The message text is the row's descriptor word, 0x80400000 as written by row() above.
    EXPECT_EQ((std::array<uint32_t, 3>{effect.a[0], effect.a[1], effect.a[2]}),
              (std::array<uint32_t, 3>{0x800CBF48, view, 0x80400000}));
    const fh_test::FakeCall voice = fakes.calls_of("cue_voice_item")[0];
    // The character is both the speaker and the one named as "by", and event 12 is the row's voice
    // half-word.
    EXPECT_EQ((std::array<uint32_t, 3>{voice.a[0], voice.a[1], voice.a[2]}), (std::array<uint32_t, 3>{c, c, 12}));
}

// Armour rises by 25 and stops at 100: 75 becomes exactly 100, 76 would be 101 and is cut to 100,
// and a full 100 is refused.
TEST_F(ItemTest, ArmourPowerUp) {
    const uint32_t r = row(it::power_ups, 2, 5102, 0);
    struct Case {
        int16_t before, after;
        bool taken;
    };
    for (const Case& t : {Case{50, 75, true}, Case{75, 100, true}, Case{76, 100, true}, Case{99, 100, true},
                          Case{100, 100, false}}) {
        SCOPED_TRACE(t.before);
        fakes.clear_calls();
        set_s16(c + ch::armour, t.before);
        EXPECT_EQ(handle(game::item_give_powerup, r), t.taken ? 1u : 0u);
        EXPECT_EQ(s16(c + ch::armour), t.after);
        EXPECT_EQ(count("cam_screen_flash"), t.taken ? 1u : 0u) << "a refusal gives no feedback";
    }
}

// The handler acts by the row's key. Speed brings a colour of its own, while the companion and an
// unknown key must leave the colour bytes as the speed power-up wrote them.
TEST_F(ItemTest, PowerUpColoursAndTheKeysWithoutOne) {
    const uint32_t speed = row(it::power_ups, 1, 5101, 0);
    const uint32_t companion_row = row(it::power_ups, 5, 5105, 0);
    const uint32_t unknown = row(it::power_ups, 4, 5110, 0);
    // The speed power-up's duration; it must turn up unchanged in the pu::speed timer, which
    // starts from 0 here.
    level.set_f32(0x800A9CEC, 10.0f);
    // Set beforehand so that the handler's clearing of the byte can be seen.
    kalvo::write_u8(rdram, c + pu::started, 1);
    EXPECT_EQ(handle(game::item_give_powerup, speed), 1u);
    const std::array<uint8_t, 8> speed_colours{100, 0, 200, 40, 50, 0, 100, 40};
    EXPECT_EQ(colours(), speed_colours);
    EXPECT_EQ(byte(c + pu::started), 0u);
    EXPECT_EQ(f32(c + pu::speed), 10.0f);
    // The companion power-up is refused while no companion appears.
    fakes.clear_calls();
    EXPECT_EQ(handle(game::item_give_powerup, companion_row), 0u);
    EXPECT_EQ(count("cam_screen_flash"), 0u);
    // The spawn was tried once, and its failure is what caused the refusal; there was no flash.
    EXPECT_EQ(count("beh_companion_spawn"), 1u);
    // Taken, it and an unknown key keep the last power-up's colour.
    companion = 1;
    // Key 5110 has no effect of its own, yet it is answered with 1 and treated as taken, just like
    // the companion once it appears.
    for (uint32_t r : {companion_row, unknown}) {
        kalvo::write_u8(rdram, c + pu::started, 1);
        EXPECT_EQ(handle(game::item_give_powerup, r), 1u);
        EXPECT_EQ(colours(), speed_colours);
        EXPECT_EQ(byte(c + pu::started), 0u);
    }
}

// Taking the protection adds 20 to its timer, copies the present body scale to the base scale and
// restarts the phase. Both pick-ups follow the same steps; the second differs in finding a timer
// already running.
TEST_F(ItemTest, ASecondProtectionExtendsTheTimerAndRebasesTheScale) {
    const uint32_t r = row(it::power_ups, 0, 5100, 0);
    level.set_f32(0x800A9CE8, 20.0f);
    // Three different components, so that a mixed-up or repeated axis would show.
    level.set_floats(c + game::actor::scale, {1.0f, 2.0f, 3.0f});
    // A phase other than 0 is planted before each pick-up to prove that it is reset.
    level.set_f32(c + pu::phase, 4.0f);
    EXPECT_EQ(handle(game::item_give_powerup, r), 1u);
    EXPECT_EQ(f32(c + pu::protection), 20.0f);
    EXPECT_VEC_EQ(vec(c + pu::base_scale), 1.0f, 2.0f, 3.0f);
    EXPECT_EQ(f32(c + pu::phase), 0.0f);
    const std::array<uint8_t, 8> colour{200, 0, 200, 40, 100, 0, 100, 40};
    EXPECT_EQ(colours(), colour);
    // Pulsed meanwhile: the second starts from the pulsed scale.
    level.set_f32(c + pu::protection, 3.5f);
    level.set_floats(c + game::actor::scale, {1.25f, 2.5f, 3.75f});
    level.set_f32(c + pu::phase, 4.0f);
    EXPECT_EQ(handle(game::item_give_powerup, r), 1u);
    // The 3.5 left on the timer and the new 20 add up to 23.5; the remaining time is not replaced.
    EXPECT_EQ(f32(c + pu::protection), 23.5f);
    EXPECT_VEC_EQ(vec(c + pu::base_scale), 1.25f, 2.5f, 3.75f);
    EXPECT_EQ(f32(c + pu::phase), 0.0f);
}

// Adds one weapon row, r, to the item fixture. Its number 5, slot 2 and amount 10 are all
// different, so a handler that read the wrong field would fail the checks.
class WeaponItemTest : public ItemTest {
protected:
    // Calling this again from a test writes the row anew, and r keeps pointing at a valid row.
    void SetUp() override {
        ItemTest::SetUp();
        // Row 5: key 5205, weapon 5, ammunition slot 2 by 10.
        r = row(it::weapons, 5, 5205, weapon_handler, 0x80400010, 9);
        set_s16(r + it::weapon_number, 5);
        set_s16(r + it::weapon_slot, 2);
        set_s16(r + it::weapon_amount, 10);
    }
    uint32_t r = 0;
};

// The offer starts at the human's own type and moves up by one on each refusal: type 102 leads to
// slot 2, which declines, and type 103 to slot 3, which accepts. The character then takes on the
// accepting type.
TEST_F(WeaponItemTest, OfferedToTheSlotsFromTheHumansTypeOn) {
    // The human (type 102) picks it up: slot 2 (type 102) refuses, slot 3 (type 103) takes.
    EXPECT_EQ(handle(game::item_give_weapon, r), 1u);
    std::vector<uint32_t> offered;
    for (const fh_test::FakeCall& k : fakes.calls_of("slot_find_by_key")) offered.push_back(k.a[0]);
    EXPECT_EQ(offered, (std::vector<uint32_t>{102, 103}));
    const std::vector<fh_test::FakeCall> cue = fakes.calls_of("cue_voice_event_66_137");
    ASSERT_EQ(cue.size(), 1u);
    // The cue names the new type, 103, with kind 0; activating a token's slot uses kind 1.
    EXPECT_EQ(cue[0].a[0], 103u);
    EXPECT_EQ(cue[0].a[1], 0u);
    EXPECT_EQ(word(c + ch::type_word), 103u);
    EXPECT_EQ(s16(c + ch::id), 3) << "the slot that took it";
    EXPECT_EQ(byte(c + ch::owned + 5), 1u);
    // The request is made because weapon 5 is higher than the current weapon 2.
    EXPECT_EQ(s16(c + pu::weapon_request), 5) << "5 over 2";
    EXPECT_EQ(count("hud_msg_post"), 0u) << "no screen effect for a weapon taken up at once";
    EXPECT_EQ(count("cam_screen_flash"), 1u);
    // The row's 10 rounds are added to an empty slot 2.
    EXPECT_EQ(ammo(2), 10);
}

TEST_F(WeaponItemTest, AWeaponNoHigherThanTheCurrentOneShowsItsEffect) {
    // Weapon 6 in hand outranks the 5 on offer, so no change of weapon is requested and the
    // message is shown instead.
    kalvo::write_u16(rdram, c + ch::weapon, 6);
    taking_slot = 2;  // the human's own type takes it
    EXPECT_EQ(handle(game::item_give_weapon, r), 1u);
    // The human's own type took the weapon, so there is no change of character to announce, and
    // type and id keep their values.
    EXPECT_EQ(count("cue_voice_event_66_137"), 0u);
    EXPECT_EQ(word(c + ch::type_word), 102u);
    EXPECT_EQ(s16(c + ch::id), 0);
    EXPECT_EQ(s16(c + pu::weapon_request), 0);
    EXPECT_EQ(count("hud_msg_post"), 1u);
    EXPECT_EQ(byte(c + ch::owned + 5), 1u);
}

// The ways around a plain pick-up. Holding the weapon already or playing multiplayer gives it
// without offering it to the slots; type 105 is refused before an offer; and four failed offers
// end in a refusal with a message.
TEST_F(WeaponItemTest, RefusalsAndTheOtherWays) {
    struct Case {
        const char* name;
        uint32_t type;
        int32_t holding, taking;
        bool mp;
        uint32_t taken;
        size_t messages, offers;
    };
    const Case cases[] = {
        {"no slot takes it", 102, -1, 9, false, 0, 1, 4},
        {"type 105", 105, -1, 3, false, 0, 0, 0},
        {"already held", 102, 1, 9, false, 1, 0, 0},
        {"multiplayer", 102, -1, 9, true, 1, 0, 0},
    };
    // SetUp comes first in each round because it would reset the members and the type that the
    // case then sets.
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        SetUp();
        level.set_u32(c + ch::type_word, t.type);
        slot_holding = t.holding;
        taking_slot = t.taking;
        kalvo::write_u8(rdram, multiplayer, t.mp ? 1 : 0);
        EXPECT_EQ(handle(game::item_give_weapon, r), t.taken);
        EXPECT_EQ(count("hud_msg_post_keyed"), t.messages);
        EXPECT_EQ(count("slot_find_by_key"), t.offers);
        // The expected answer, 0 or 1, doubles as the expected owned byte: a refused weapon must
        // not be marked as owned.
        EXPECT_EQ(byte(c + ch::owned + 5), t.taken);
        if (t.messages == 0) continue;
        const fh_test::FakeCall m = fakes.calls_of("hud_msg_post_keyed")[0];
        EXPECT_EQ((std::array<uint32_t, 4>{m.a[0], m.a[1], m.a[2], m.a[3]}),
                  (std::array<uint32_t, 4>{0x800CBF48, view, 0x800BE190, 39030}));
        // The hold time is a float passed on the stack as its raw bits, hence the comparison with
        // fbits(2.5f).
        EXPECT_EQ(m.shown[4].second, fh_test::show_word(fbits(2.5f)));
    }
    // Without a human character (no camera view on the used list): refused.
    SetUp();
    // The character stays on the used list but has no view, so the handler finds no human and
    // makes no offer.
    level.set_u32(c + ch::view, 0);
    EXPECT_EQ(handle(game::item_give_weapon, r), 0u);
    EXPECT_EQ(count("slot_find_by_key"), 0u);
}

// An ammunition row can bring its weapon along. The handler looks for the weapon's key among the
// slots, gives the weapon quietly if a slot is open, and then adds the ammunition row's own
// amount.
TEST_F(WeaponItemTest, AmmunitionThatComesWithItsWeapon) {
    // Weapons row 1: key 5202, weapon 1, slot 1 by 10 (quiet); ammunition row of slot 1 by 5.
    const uint32_t a = it::ammunition.address;
    // Kept as a lambda because each SetUp() below starts with fresh state and the rows have to be
    // written again.
    auto rows = [&] {
        const uint32_t w1 = row(it::weapons, 1, 5202, weapon_handler);
        set_s16(w1 + it::weapon_number, 1);
        set_s16(w1 + it::weapon_slot, 1);
        set_s16(w1 + it::weapon_amount, 10);
        row(it::ammunition, 0, 5302, ammo_handler, 0, 4);
        set_s16(a + it::ammo_slot, 1);
        set_s16(a + it::ammo_amount, 5);
    };
    rows();
    set_s16(c + ch::ammo + 2, 7);
    EXPECT_EQ(handle(game::item_give_ammo, a), 1u);
    EXPECT_EQ(byte(c + ch::owned + 1), 1u) << "the weapon came with it";
    // 7 + 5 = 12. Keeping the weapon's 10 as well would give 22, so the count from before the
    // weapon was given must be put back first.
    EXPECT_EQ(ammo(1), 12) << "the remembered 7 and the row's 5, not the weapon's 10";
    EXPECT_EQ(count("cam_screen_flash"), 1u) << "the weapon's part is quiet";
    ASSERT_EQ(count("slot_find_by_id"), 2u);
    EXPECT_EQ(fakes.calls_of("slot_find_by_id")[0].a[0], 5202u) << "the weapon's key";
    // No open slot: refused with the ammunition's message.
    SetUp();
    rows();
    // Without an open slot the weapon can't come along, and then the ammunition is refused as well
    // and its count stays at 0.
    open_slot = -1;
    EXPECT_EQ(handle(game::item_give_ammo, a), 0u);
    ASSERT_EQ(count("hud_msg_post_keyed"), 1u);
    EXPECT_EQ(ammo(1), 0);
    // Held already: only the ammunition.
    SetUp();
    rows();
    // Slot 0 is a real holder and must not be mistaken for "none", which is -1.
    slot_holding = 0;
    EXPECT_EQ(handle(game::item_give_ammo, a), 1u);
    EXPECT_EQ(byte(c + ch::owned + 1), 0u);
    EXPECT_EQ(ammo(1), 5);
    // A slot no weapon uses, or none: refused without a word.
    for (int16_t slot : {8, -1, 12}) {
        SetUp();
        rows();
        set_s16(a + it::ammo_slot, slot);
        EXPECT_EQ(handle(game::item_give_ammo, a), 0u) << slot;
        EXPECT_TRUE(fakes.calls().empty()) << slot;
    }
    // The weapon for the ammunition: slots 1 and 4 only.
    SetUp();
    rows();
    // Slot 2 brings no weapon along, so the answer is 0 even though a slot is open.
    set_s16(a + it::ammo_slot, 2);
    EXPECT_EQ(handle(game::item_weapon_for_ammo, a), 0u);
    set_s16(a + it::ammo_slot, 1);
    // When a slot holds the weapon already the answer is 1 whether or not there is room; with none
    // holding it, the answer depends on an open slot.
    slot_holding = 2;
    EXPECT_EQ(handle(game::item_weapon_for_ammo, a), 1u);
    slot_holding = -1;
    open_slot = -1;
    EXPECT_EQ(handle(game::item_weapon_for_ammo, a), 0u);
    open_slot = 1;
    EXPECT_EQ(handle(game::item_weapon_for_ammo, a), 1u);
    EXPECT_EQ(byte(c + ch::owned + 1), 1u);
}

// The maximum of 50 comes from the weapon record that uses the slot: 45 + 10 stops at 50 and still
// counts as added, while a full 50 adds nothing and answers 0. Slots 8 and 9 have no weapon, so
// there is no maximum and nothing is added.
TEST_F(ItemTest, AmmunitionIsAddedUpToTheWeaponsMaximum) {
    struct Case {
        int16_t before;
        int32_t slot, amount;
        uint32_t added;
        int16_t after;
    };
    for (const Case& t : {Case{45, 3, 10, 1, 50}, Case{10, 3, 10, 1, 20}, Case{50, 3, 10, 0, 50}, Case{0, 8, 10, 0, 0},
                          Case{0, 9, 10, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << t.before << " slot " << t.slot);
        // Slot 9 is outside the counts this test reads, so its start value is not written and its
        // result is judged by the answer alone.
        if (t.slot < 9) set_s16(c + ch::ammo + 2 * static_cast<uint32_t>(t.slot), t.before);
        EXPECT_EQ(call(game::item_add_ammo, {c, static_cast<uint32_t>(t.slot), static_cast<uint32_t>(t.amount)}).v0, t.added);
        if (t.slot < 9) {
            EXPECT_EQ(ammo(static_cast<uint32_t>(t.slot)), t.after);
        }
    }
}

// The token's key selects the slot by a mapping of the handler's own: 103 leads to slot 0 and 104
// to slot 3. The fake's rule of type minus 100 would give 3 and 4.
TEST_F(ItemTest, TokensActivateTheirCharactersSlot) {
    struct Case {
        int16_t key;
        uint32_t slot;
    };
    for (const Case& t : {Case{101, 1}, Case{102, 2}, Case{103, 0}, Case{104, 3}}) {
        fakes.clear_calls();
        const uint32_t r = row(it::characters, 0, t.key, 0);
        EXPECT_EQ(handle(game::item_activate_slot, r), 1u) << t.key;
        const std::vector<fh_test::FakeCall> set = fakes.calls_of("slot_set_active");
        ASSERT_EQ(set.size(), 1u);
        EXPECT_EQ(set[0].a[0], t.slot);
        EXPECT_EQ(set[0].a[1], 1u);
        const std::vector<fh_test::FakeCall> cue = fakes.calls_of("cue_voice_event_66_137");
        ASSERT_EQ(cue.size(), 1u);
        EXPECT_EQ(cue[0].a[0], static_cast<uint32_t>(t.key));
        EXPECT_EQ(cue[0].a[1], 1u);
    }
    const uint32_t r = row(it::characters, 0, 101, 0);
    // The slot reports no change, so the token is refused and left without a flash.
    slot_changes = false;
    fakes.clear_calls();
    EXPECT_EQ(handle(game::item_activate_slot, r), 0u) << "already active";
    EXPECT_EQ(count("cam_screen_flash"), 0u);
    slot_changes = true;
    kalvo::write_u8(rdram, multiplayer, 1);
    EXPECT_EQ(handle(game::item_activate_slot, r), 0u) << "multiplayer";
    kalvo::write_u8(rdram, multiplayer, 0);
    // Key 105 is no token of a character with a slot, so it is refused even outside multiplayer.
    EXPECT_EQ(handle(game::item_activate_slot, row(it::characters, 0, 105, 0)), 0u);
}

// Either of the bits 0x8000000 and 0x10000000 is enough, but the record must also be of kind 1.
// The neighbouring bit 0x4000000 alone must not pass.
TEST_F(ItemTest, ItemIsPlayerActor) {
    const uint32_t r = level.alloc(game::actor::size);
    for (uint8_t kind : {1, 2}) {
        for (uint32_t bits : {0u, 0x8000000u, 0x10000000u, 0x18000000u, 0x4000000u}) {
            kalvo::write_u8(rdram, r, kind);
            level.set_u32(r + game::actor::flags, bits);
            const bool want = kind == 1 && (bits & 0x18000000) != 0;
            // The actor is the second argument; the first is passed as 0.
            EXPECT_EQ(call(game::item_is_player_actor, {0, r}).v0, want ? 1u : 0u) << int(kind) << " " << bits;
        }
    }
}

// Sets the constants of the power-up frame to round values so that one update can be worked out by
// hand. With the frame factor of 0.5, each update takes 0.5 from a running timer.
class PowerUpTimerTest : public ItemTest {
protected:
    void SetUp() override {
        ItemTest::SetUp();
        level.set_f32(0x800A9CF8, 1.0f);   // pulse angle per phase
        level.set_f32(0x800A9CFC, 0.5f);   // pulse depth
        level.set_f32(0x800A9D00, 1.25f);  // pulse base
        level.set_f32(0x800A9D04, 2.0f);   // phase rate
        level.set_f32(0x800A9D08, 0.0001f);
        level.set_f32(0x800A9D18, 1.0f);
        level.set_f32(0x800A9D1C, 1.0f);
        level.set_f32(0x800A9D20, 1.0f);
        level.set_f32(0x800A9D50, 40.0f);
        for (uint32_t k : {0x800A9D24u, 0x800A9D34u, 0x800A9D44u}) level.set_f32(k, 3.0f);
        for (uint32_t k : {0x800A9D28u, 0x800A9D38u, 0x800A9D48u}) level.set_f32(k, 0.5f);
        level.set_u32(0x800AB690, 0);
    }
    // One frame of the power-up timers for c.
    void update() { call(game::player_effects_update, {c}); }
};

// The first update leaves 0.75 - 0.5 = 0.25 on the timer and scales the base by 1.25, and the
// phase moves on by 2.0 * 0.5 = 1. The next takes the timer below 0, which ends the effect but not
// the easing; the timer returns to 0 when the scale is back at its base.
TEST_F(PowerUpTimerTest, TheProtectionPulsesThenEasesBackToExactlyItsBase) {
    level.set_floats(c + pu::base_scale, {1.0f, 2.0f, 4.0f});
    level.set_f32(c + pu::protection, 0.75f);
    update();
    EXPECT_EQ(f32(c + pu::protection), 0.25f);
    EXPECT_VEC_EQ(vec(c + game::actor::scale), 1.25f, 2.5f, 5.0f);  // sin(0) * 0.5 + 1.25
    EXPECT_EQ(f32(c + pu::phase), 1.0f);
    EXPECT_EQ(word(c + pu::running), 1u);
    int frames = 0;
    // The bound of 100 turns an easing that never settles into a failed test instead of an endless
    // loop.
    while (f32(c + pu::protection) != 0.0f && frames < 100) {
        update();
        ++frames;
        // The power-up no longer counts as running while the body is still easing back.
        EXPECT_EQ(word(c + pu::running), 0u);
        if (f32(c + pu::protection) != 0.0f) {
            EXPECT_LT(f32(c + pu::protection), 0.0f) << "falling below 0 while the body eases back";
        }
    }
    // More than two frames shows a gradual return, not a jump to the base scale.
    EXPECT_GT(frames, 2);
    EXPECT_LT(frames, 100);
    EXPECT_EQ(f32(c + pu::protection), 0.0f);
    // An exact comparison on purpose: a small rest left in the scale would become part of the next
    // base scale, since a new protection copies the scale as it stands.
    EXPECT_VEC_EQ(vec(c + game::actor::scale), 1.0f, 2.0f, 4.0f);
}

// Unlike the protection, the speed timer has nothing to ease back: 0.75 falls to 0.25, and the
// next step, which would give -0.25, stops at 0.
TEST_F(PowerUpTimerTest, TimersRunDownToZeroAndTheColourCycles) {
    level.set_f32(c + pu::speed, 0.75f);
    for (uint32_t i = 0; i < 4; ++i) kalvo::write_u8(rdram, c + pu::full_colour + i, std::array<uint8_t, 4>{100, 0, 200, 40}[i]);
    for (uint32_t i = 0; i < 4; ++i) kalvo::write_u8(rdram, c + pu::half_colour + i, std::array<uint8_t, 4>{50, 0, 100, 40}[i]);
    update();
    EXPECT_EQ(f32(c + pu::speed), 0.25f);
    EXPECT_EQ(word(c + pu::running), 1u);
    // At mode frame 0: w = 1, each channel full + 2 * 0.5 * (half - full) = half; alpha 40.
    const std::array<uint8_t, 4> shown{byte(c + pu::shown_colour), byte(c + pu::shown_colour + 1),
                                       byte(c + pu::shown_colour + 2), byte(c + pu::shown_colour + 3)};
    EXPECT_EQ(shown, (std::array<uint8_t, 4>{50, 0, 100, 40}));
    update();
    EXPECT_EQ(f32(c + pu::speed), 0.0f) << "never left below 0";
    EXPECT_EQ(word(c + pu::running), 0u);
    // A colour scale no byte holds gives the checked conversion's word, not undefined behaviour.
    level.set_f32(0x800A9D50, 1e12f);
    // Another timer is started because the speed has run out and a running power-up is needed for
    // the colour to be worked out.
    level.set_f32(c + pu::third, 5.0f);
    // Planted so that the 0 expected below must have been written by this update.
    kalvo::write_u8(rdram, c + pu::shown_colour + 3, 7);
    update();
    EXPECT_EQ(byte(c + pu::shown_colour + 3), 0u);
}

}  // namespace
}  // namespace actor_test

// The actor effect-flag queries and the player queries, each as a table of
// records and the answer expected.
#include <gtest/gtest.h>

#include <vector>

#include "character_fixture.h"

namespace character_test {
namespace {

using game::actor::timer_flags;
namespace cp = game::char_pool;

// Each test writes fields straight into emulated memory, calls one game function with raw argument
// words and compares the returned register. The record c is reused from one table row to the next,
// so a field that a row does not write keeps its earlier value; the later steps of several tests
// rely on that.
class PlayerQueriesTest : public CharacterTest {
protected:
    // Integer and flag answers come back in v0 and float answers in f0, so the helper has to match
    // the kind of result the called function gives.
    uint32_t v0(kalvo_func f, std::initializer_list<uint32_t> args) { return call(f, args).v0; }
    float f0(kalvo_func f, std::initializer_list<uint32_t> args) { return call(f, args).f0; }
    uint32_t c = records;
};

TEST_F(PlayerQueriesTest, EffectFlagQueriesReadTheirBitAndAnswerZeroForNull) {
    struct Case {
        uint32_t flags;
        uint32_t timer0, timer1, clinger, both;
    };
    // Bit 0 is timer 0, bit 1 timer 1 and bit 2 the clinger. A set bit must answer exactly 1, not
    // its mask: 0x4 gives 1. The last row sets every bit except these three, so a query that tests
    // the whole word fails there.
    const Case cases[] = {
        {0x0, 0, 0, 0, 0}, {0x1, 1, 0, 0, 0}, {0x2, 0, 1, 0, 0},
        {0x3, 1, 1, 0, 1}, {0x4, 0, 0, 1, 0}, {0xFFFFFFF8, 0, 0, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.flags);
        at(c + timer_flags).u32(k.flags);
        EXPECT_EQ(v0(game::actor_timer0_armed, {c}), k.timer0);
        EXPECT_EQ(v0(game::actor_timer1_armed, {c}), k.timer1);
        EXPECT_EQ(v0(game::actor_has_clinger, {c}), k.clinger);
        EXPECT_EQ(v0(game::actor_timers_both_armed, {c}), k.both);
    }
    for (kalvo_func f : {game::actor_timer0_armed, game::actor_timer1_armed, game::actor_has_clinger,
                         game::actor_timers_both_armed, game::player_knocked_down, game::player_action_blocked,
                         game::player_level_word_set})
        EXPECT_EQ(v0(f, {0}), 0u);
    // The opposite of player_action_blocked also holds for null: blocked answers 0, so free
    // answers 1.
    EXPECT_EQ(v0(game::player_action_free, {0}), 1u);
}

TEST_F(PlayerQueriesTest, StateQueriesByState) {
    struct Case {
        int16_t state;
        uint32_t busy, down;
    };
    // The rows sit on both sides of each range edge: busy starts at 8, stops after 13, and resumes
    // for 19 to 21, where the player also counts as knocked down. State -1 checks that a negative
    // value falls in neither range.
    const Case cases[] = {{7, 0, 0},  {8, 1, 0},  {13, 1, 0}, {14, 0, 0}, {18, 0, 0},
                          {19, 1, 1}, {21, 1, 1}, {22, 0, 0}, {-1, 0, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.state);
        s16_at(c + ch::state, k.state);
        EXPECT_EQ(v0(game::player_state_busy, {c}), k.busy);
        EXPECT_EQ(v0(game::player_knocked_down, {c}), k.down);
    }
    for (int16_t s : {15, 16, 17}) {
        s16_at(c + ch::state, s);
        EXPECT_EQ(v0(game::player_state_busy, {c}), 0u) << s;
    }
}

TEST_F(PlayerQueriesTest, ActionBlockedWhileTransformedInTheBlockingAnimationOrOnAWall) {
    struct Case {
        const char* name;
        uint32_t flags;
        int32_t anim;
        int16_t state;
        uint32_t blocked;
    };
    // Each row after the first changes one thing from the free row, so a failure points at a
    // single condition. Flag value 2 blocks while value 1 does not.
    const Case cases[] = {{"free", 0, 20, 2, 0},
                          {"transformed", 2, 20, 2, 1},
                          {"size change only", 1, 20, 2, 0},
                          {"animation 9600", 0, 9600, 2, 1},
                          {"wall state", 0, 20, 14, 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        at(c + timer_flags).u32(k.flags);
        at(c + ch::anim_id).s32(k.anim);
        s16_at(c + ch::state, k.state);
        EXPECT_EQ(v0(game::player_action_blocked, {c}), k.blocked);
        EXPECT_EQ(v0(game::player_action_free, {c}), 1 - k.blocked);
    }
}

TEST_F(PlayerQueriesTest, AmmunitionAndItsIconBySlot) {
    // The position in the list is the weapon and the value its ammunition slot, -1 meaning none.
    // Weapon 3 therefore uses slot 4, whose 16-bit count lies 2 * 4 bytes into the ammunition
    // array and holds 17.
    weapons({-1, 0, -1, 4, -1, -1, -1, -1, 8});
    at(0x800ACEB8).u16(600).u16(601).u16(602).u16(603).u16(604);
    s16_at(c + ch::ammo + 2 * 4, 17);
    s16_at(c + ch::ammo + 2 * 8, 3);
    struct Case {
        uint32_t weapon;
        int32_t ammo, slot;
    };
    for (Case k : {Case{0, -1, -1}, Case{3, 17, 4}, Case{8, 3, 8}, Case{2, -1, -1}}) {
        SCOPED_TRACE(k.weapon);
        EXPECT_EQ(static_cast<int32_t>(v0(game::player_weapon_ammo, {c, k.weapon})), k.ammo);
        EXPECT_EQ(static_cast<int32_t>(v0(game::weapon_ammo_slot, {0, k.weapon})), k.slot);
    }
    // Weapon 9 and negative numbers never reach the table: poison it.
    at(weapon_table + 4 * 9).u32(0xFFFFFFF0);
    // Had entry 9 been read, the slot query would return -16 instead of -1. 0xFFFFFFFF is weapon
    // -1 passed as a word.
    for (uint32_t w : {9u, 0xFFFFFFFFu}) {
        EXPECT_EQ(static_cast<int32_t>(v0(game::player_weapon_ammo, {c, w})), -1) << w;
        EXPECT_EQ(static_cast<int32_t>(v0(game::weapon_ammo_slot, {0, w})), -1) << w;
    }

    struct Icon {
        int16_t weapon;
        int32_t want;
    };
    // Weapon 0 has no slot here yet must give 600, the first icon, while weapon 2, equally without
    // a slot, gives -1. Weapon 3 goes through slot 4 to 604.
    for (Icon k : {Icon{0, 600}, Icon{2, -1}, Icon{3, 604}, Icon{9, -1}, Icon{-1, -1}}) {
        SCOPED_TRACE(k.weapon);
        s16_at(c + ch::weapon, k.weapon);
        EXPECT_EQ(static_cast<int32_t>(v0(game::player_ammo_icon, {c})), k.want);
    }
}

TEST_F(PlayerQueriesTest, SpeedFactorsAndScaleRatio) {
    // Distinct primes make each product show which constants went into it: 35 can only be 5 * 7.
    at(0x800A8674).f32(2.0f).f32(3.0f).f32(5.0f).f32(7.0f).f32(11.0f).f32(13.0f).f32(17.0f);
    at(0x800A873C).f32(19.0f);
    const uint32_t cls = records + 0x3000;
    at(cls + 0x30).f32(0.5f);
    // Without a class record or a timer: the constants.
    EXPECT_EQ(f0(game::actor_speed_factor, {c}), 5.0f * 7.0f);
    EXPECT_EQ(f0(game::actor_speed_factor_b, {c}), 13.0f * 17.0f);
    EXPECT_EQ(f0(game::actor_scale_ratio, {c}), 19.0f);
    // A running size-change timer at half the saved y scale makes the base 0.5.
    at(c + timer_flags).u32(1);
    // 1.5 / 3.0 gives 0.5, which replaces the constants 5, 13 and 19 as the base. All values are
    // exact in binary, so comparing floats for equality holds.
    at(c + 0x38).f32(1.5f);
    at(c + 0x340).f32(3.0f);
    EXPECT_EQ(f0(game::actor_speed_factor, {c}), 0.5f * 7.0f);
    EXPECT_EQ(f0(game::actor_speed_factor_b, {c}), 0.5f * 17.0f);
    EXPECT_EQ(f0(game::actor_scale_ratio, {c}), 0.5f);
    // With a class record: the class's scale.
    at(c + 0x14).u32(cls);
    // The class record swaps the factor 7 for 3 and multiplies by the class's scale: 0.5 * 3 * 0.5
    // = 0.75. The second factor has no middle constant, only base times scale. The timer flag is
    // still set from above.
    EXPECT_EQ(f0(game::actor_speed_factor, {c}), 0.5f * 3.0f * 0.5f);
    EXPECT_EQ(f0(game::actor_speed_factor_b, {c}), 0.5f * 0.5f);
    at(c + timer_flags).u32(0);
    EXPECT_EQ(f0(game::actor_speed_factor, {c}), 2.0f * 3.0f * 0.5f);
    EXPECT_EQ(f0(game::actor_speed_factor_b, {c}), 11.0f * 0.5f);
}

TEST_F(PlayerQueriesTest, RoundOverAndScoreLimit) {
    const uint32_t a = loose(0), b = loose(1);
    at(a + ch::setup_entry).u32(entry(1));
    at(b + ch::setup_entry).u32(entry(2));
    // Scores 2 and 3 tell the highest score from the sum: a limit of 4 must not be reached,
    // although the two add up to 5.
    at(entry(1) + 6).u8(2);
    at(entry(2) + 6).u8(3);
    struct Case {
        const char* name;
        uint8_t multi;
        float countdown, time_left;
        uint32_t limit, time_on, over, reached;
    };
    // A limit of 0 means no score limit, and expired time counts only with time_on set. The
    // one-player row shows that the round is never over there, while the score limit query still
    // answers 1.
    const Case cases[] = {
        {"one-player with a countdown", 0, 5.0f, 0.0f, 3, 1, 0, 1},
        {"counting down", 1, 5.0f, 9.0f, 0, 0, 1, 0},
        {"time up", 1, 0.0f, 0.0f, 0, 1, 1, 0},
        {"time up, no limit on", 1, 0.0f, -1.0f, 0, 0, 0, 0},
        {"score 3 of 3", 1, 0.0f, 9.0f, 3, 1, 1, 1},
        {"score 3 of 4", 1, 0.0f, 9.0f, 4, 1, 0, 0},
        {"no score limit", 1, 0.0f, 9.0f, 0, 1, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        at(multiplayer_flag).u8(k.multi);
        // These are consecutive words in memory order, so time_left comes before countdown, the
        // reverse of the table's columns.
        at(game::match::time_left).f32(k.time_left).f32(k.countdown).u32(k.limit).u32(0).u32(k.time_on);
        EXPECT_EQ(v0(game::char_round_over, {H}), k.over);
        EXPECT_EQ(v0(game::char_score_limit_reached, {H}), k.reached);
    }
}

TEST_F(PlayerQueriesTest, AllConfirmedNeedsEveryPlayerAndThenClearsTheEndedWord) {
    const uint32_t a = loose(0), b = loose(1);
    at(a + ch::setup_entry).u32(entry(1));
    at(b + ch::setup_entry).u32(entry(2));
    at(game::match::ended).u32(1);
    at(entry(1) + 0x11).u8(1);
    // Only the value 1 counts as confirmed; 2 is nonzero but still holds the answer at 0.
    at(entry(2) + 0x11).u8(2);
    EXPECT_EQ(v0(game::char_all_confirmed, {H}), 0u);
    EXPECT_EQ(word(game::match::ended), 1u) << "the flag stays";
    at(entry(2) + 0x11).u8(1);
    EXPECT_EQ(v0(game::char_all_confirmed, {H}), 1u);
    EXPECT_EQ(word(game::match::ended), 0u);
    // Both confirmation bytes are still 1, so the 0 comes from the cleared ended word.
    EXPECT_EQ(v0(game::char_all_confirmed, {H}), 0u) << "nothing to confirm once cleared";
}

TEST_F(PlayerQueriesTest, LiveTargetByClassStateHealthAndClinger) {
    const uint32_t cls = records + 0x3000;
    at(c + 0x14).u32(cls);
    struct Case {
        const char* name;
        int32_t class_id;
        uint8_t state;
        int16_t health;
        uint32_t flags, want;
    };
    // Class 1 is judged by its state byte, whatever its health: '(' is live at health 0 and '/' is
    // not at 10. Classes 4, 7 and 11 need health above 0, and the clinger bit rules class 4 out.
    // Class 2 is no target even when healthy.
    const Case cases[] = {
        {"class 1 alive", 1, '(', 0, 0, 1},    {"class 1 state '/'", 1, '/', 10, 0, 0},
        {"class 4 healthy", 4, 0, 10, 0, 1},   {"class 4 with a clinger", 4, 0, 10, 4, 0},
        {"class 7 at 0", 7, 0, 0, 0, 0},       {"class 11 healthy", 11, 0, 1, 0, 1},
        {"class 2", 2, 0, 10, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        at(cls).s32(k.class_id);
        at(c + 0x198).u8(k.state);
        s16_at(c + 0x16C, k.health);
        at(c + timer_flags).u32(k.flags);
        EXPECT_EQ(v0(game::actor_is_live_target, {c}), k.want);
    }
    at(c + 0x14).u32(0);
    // Health is still 10 from the last row, so with the flags cleared the health and clinger
    // conditions cannot explain the 0.
    at(c + timer_flags).u32(0);
    EXPECT_EQ(v0(game::actor_is_live_target, {c}), 0u) << "no class record";
}

TEST_F(PlayerQueriesTest, CompanionAndMenuQueries) {
    EXPECT_EQ(v0(game::player_level_word_set, {c}), 0u);
    at(c + ch::companion).u32(0x80456000);
    EXPECT_EQ(v0(game::player_level_word_set, {c}), 1u);

    EXPECT_EQ(v0(game::player_menu_open, {c}), 0u) << "no view";
    const uint32_t view = records + 0x4000;
    at(c + ch::view).u32(view);
    EXPECT_EQ(v0(game::player_menu_open, {c}), 0u);
    // Any nonzero word would do in a plain test, but the answer must be 1, not the stored 2.
    at(view + 0x538).u32(2);
    EXPECT_EQ(v0(game::player_menu_open, {c}), 1u);
}

}  // namespace
}  // namespace character_test

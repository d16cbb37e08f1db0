// The hovering spinner: its health tiers (just below and at each bound, full
// health), spin rates that grow as health falls, the next hover height picked
// by the sign of the vertical speed, the wait that draws the next repeat count,
// the strike that hurts only a character's body in state 15. Killed actors stop
// and report (triggers for three classes only, score only for an actor's
// kill); dying actors leave play and end the level with the first character's
// results.
#include <gtest/gtest.h>

#include "behaviour_fixture.h"

namespace level_flow_test {
namespace beh_hover_test {

// Holds the actor that was touched, or 0 for none; the touch test writes it before each call.
constexpr uint32_t query = 0x800EA4C8;

// The fixture puts the floor at 2 for the hover heights and fills the data tables with values that
// differ enough to be told apart in the results. Messages are kept as a receiver followed by five
// words.
class HoverTest : public StreamTest {
protected:
    void SetUp() override {
        StreamTest::SetUp();
        fakes.fake("floor_height_at").args({"tri", "x", "z"}).returns_f0(2.0f);
        // The third argument points at the message in game memory, so its words are copied during
        // the call rather than looked up later, when that memory may have been reused.
        fakes.fake("actor_deliver_message").args({"receiver", "behaviour", "message"}).then([this](uint8_t* r, kalvo_context* ctx) {
            const uint32_t m = static_cast<uint32_t>(ctx->r6);
            std::vector<uint32_t> got{static_cast<uint32_t>(ctx->r4)};
            for (uint32_t i = 0; i < 5; ++i) got.push_back(kalvo::read_u32(r, m + 4 * i));
            delivered.push_back(got);
        });
        // Tier bounds, their wait ranges, and the spin constants.
        level.set_floats(0x800AA580, {0.2f, 11.0f, 12.0f, 0.4f, 13.0f, 0.6f, 15.0f, 16.0f, 0.8f, 17.0f, 18.0f, 19.0f});
        // Gains and bases are mixed in this table: the gains for the three spin rates are 0.5,
        // 0.25 and 0.125, the bases 0.01, 0.02 and 0.03, and 2.0 multiplies all three sums.
        level.set_floats(0x800AA560, {1.0f, 0.5f, 0.25f, 0.01f, 2.0f, 0.02f, 0.125f, 0.03f});
        // The two leading ones are the distances within which a hover height counts as reached; 5
        // and 3 are the heights above the floor for rising and not rising.
        level.set_floats(0x800AA550, {1.0f, 1.0f, 5.0f, 3.0f});
    }
    std::vector<std::vector<uint32_t>> delivered;
};

TEST_F(HoverTest, HealthTiersChooseWaitsAndRepeats) {
    struct Row {
        uint16_t health;
        float wait_low, wait_high;
        int32_t repeat_low, repeat_high;
    };
    // A health share exactly at a bound belongs to the tier above it: 19 of 100 waits 11 to 12,
    // while 20 is no longer below 0.2 and waits 13. That second tier has a single wait value for
    // both ends, and the tier from 0.6 starts its range at 0.
    const Row rows[] = {{19, 11.0f, 12.0f, 2, 4}, {20, 13.0f, 13.0f, 2, 3},  {39, 13.0f, 13.0f, 2, 3},
                        {40, 15.0f, 16.0f, 2, 2}, {59, 15.0f, 16.0f, 2, 2},  {60, 0.0f, 17.0f, 1, 1},
                        {79, 0.0f, 17.0f, 1, 1},  {80, 18.0f, 19.0f, 3, 4},  {100, 18.0f, 19.0f, 3, 4}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.health);
        set_health(static_cast<int16_t>(r.health), 100);
        // A value that no tier uses is written first, so that the low end of 0 in the tier from
        // 0.6 must really have been stored.
        level.set_f32(b + 0x194, -1.0f);
        call2(game::beh_hover_think);
        EXPECT_EQ(f32(b + 0x194), r.wait_low);
        EXPECT_EQ(f32(b + 0x198), r.wait_high);
        EXPECT_EQ(static_cast<int32_t>(word(b + 0x1A0)), r.repeat_low);
        EXPECT_EQ(static_cast<int32_t>(word(b + 0x1A4)), r.repeat_high);
    }
}

TEST_F(HoverTest, SpinsFasterAsHealthFallsAndCopiesItsAngles) {
    // The rates grow with the health lost, k = 0.75 here. The first becomes (0.01 + 0.5 * 0.75) *
    // 2 = 0.77.
    set_health(25, 100);  // k = 1 - 0.25
    level.set_floats(b + 0x17C, {0.1f, 0.2f, 0.3f, 0.01f, 0.02f, 0.03f});
    call2(game::beh_hover_think);
    // The angle moves by the rate stored before the call, giving 0.11; with the new rate of 0.77
    // it would be 0.87. So the angles must advance before the rates are replaced.
    EXPECT_EQ(f32(b + 0x17C), 0.1f + 0.01f);
    // The copies hold the angles after the advance, and they go to different places: the first and
    // third to the behaviour at 0x154 and 0x158, the second to the actor at 0x70.
    EXPECT_EQ(f32(b + 0x154), f32(b + 0x17C));
    EXPECT_EQ(f32(a + 0x70), f32(b + 0x180));
    EXPECT_EQ(f32(b + 0x158), f32(b + 0x184));
    EXPECT_EQ(f32(b + 0x184), 0.3f + 0.03f);
    const float k = 1.0f - 0.25f;
    EXPECT_EQ(f32(b + 0x188), (0.01f + 0.5f * k) * 2.0f);
    EXPECT_EQ(f32(b + 0x18C), (0.02f + 0.25f * k) * 2.0f);
    EXPECT_EQ(f32(b + 0x190), (0.03f + 0.125f * k) * 2.0f);
}

TEST_F(HoverTest, AReachedHoverHeightIsReplacedBySpeedSign) {
    struct Row {
        float y, target, vy, next;
    };
    // Within 1 below or 1 above the target it is reached: floor 2 plus 5 while
    // rising, plus 3 otherwise.
    const Row rows[] = {{10.0f, 10.5f, 1.0f, 7.0f},  {10.0f, 10.5f, 0.0f, 5.0f}, {10.0f, 9.5f, -1.0f, 5.0f},
                        {10.0f, 11.0f, 1.0f, 11.0f}, {10.0f, 9.0f, 1.0f, 9.0f}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.target << " " << r.vy);
        level.set_f32(a + 8, r.y);
        level.set_f32(b + 0x1AC, r.target);
        level.set_f32(a + 0x1C, r.vy);
        call2(game::beh_hover_think);
        EXPECT_EQ(f32(b + 0x1AC), r.next);
    }
}

TEST_F(HoverTest, InitStartsHoveringAboveTheFloor) {
    level.set_floats(0x800AA5B0, {0.1f, 0.2f, 0.3f, 4.0f, 6.0f, 1.5f});
    // The vertical speed and the float at b + 0x68 start at non-zero values so that the clearing
    // by the init can be seen.
    level.set_f32(a + 0x1C, 3.0f);
    level.set_f32(b + 0x68, 1.0f);
    // The expected draw has to be taken before the call, because the call itself moves the game's
    // stream on. The same holds for the other tests that use ahead.
    const auto d = ahead({{4.0f, 6.0f}});
    call2(game::beh_hover_init);
    EXPECT_EQ(word(b + 0xD0), 0x0028ADE4u);
    EXPECT_EQ(f32(b + 0x68), 0.0f);
    EXPECT_EQ(f32(b + 0x18C), 0.2f);
    EXPECT_EQ(f32(b + 0x198), 6.0f);
    EXPECT_EQ(f32(b + 0x19C), d[0]);
    // The init stores the repeat range 3 to 4 directly, the same range that the think step gives
    // at full health.
    EXPECT_EQ(word(b + 0x1A0), 3u);
    EXPECT_EQ(word(b + 0x1A4), 4u);
    EXPECT_EQ(f32(a + 0x1C), 0.0f);
    EXPECT_EQ(f32(b + 0x1AC), 2.0f + 1.5f);
}

TEST_F(HoverTest, TheWaitEndsInADrawnRepeatCountAndState43) {
    set_state_byte(11);
    level.set_f32(b + 0x19C, 5.0f);
    // One call takes 1 off the wait. With 5 it is still running afterwards, so the actor is sent
    // to state 4 and nothing is drawn.
    call2(game::beh_hover_wait);
    EXPECT_EQ(states, (std::vector<int32_t>{4}));
    EXPECT_EQ(f32(b + 0x19C), 4.0f);

    states.clear();
    level.set_f32(b + 0x19C, 0.5f);
    level.set_floats(b + 0x194, {7.0f, 9.0f});
    level.set_u32(b + 0x1A0, 3);
    level.set_u32(b + 0x1A4, 5);
    // The order of the draws matters, as both come from one stream: first the next wait from 7 to
    // 9, then the repeat count from 3 to 5, whose fraction is cut off. Swapping them would change
    // both results.
    const auto d = ahead({{7.0f, 9.0f}, {3.0f, 5.0f}});
    call2(game::beh_hover_wait);
    EXPECT_EQ(f32(b + 0x19C), d[0]);
    EXPECT_EQ(static_cast<int32_t>(word(b + 0x1A8)), static_cast<int32_t>(d[1]));
    EXPECT_EQ(states, (std::vector<int32_t>{43}));
}

TEST_F(HoverTest, RepeatsThenStrike) {
    struct Row {
        int32_t wanted;
        uint8_t played;
        bool strikes;
    };
    // The strike, state 15, comes once the count played at b + 0xB3 is at least the count wanted,
    // so 3 of 3 and 4 of 3 strike and 2 of 3 does not. A wanted count of 0 or -1 strikes without a
    // single repeat.
    const Row rows[] = {{0, 0, true}, {-1, 0, true}, {3, 2, false}, {3, 3, true}, {3, 4, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.wanted << " " << int(r.played));
        states.clear();
        level.set_u32(b + 0x1A8, static_cast<uint32_t>(r.wanted));
        kalvo::write_u8(rdram, b + 0xB3, r.played);
        call2(game::beh_hover_after_repeats);
        EXPECT_EQ(states, r.strikes ? std::vector<int32_t>{15} : std::vector<int32_t>{});
    }
}

TEST_F(HoverTest, OnlyTheStrikeHurtsAndOnlyACharacterBody) {
    const uint32_t t = level.actor(2), tc = level.alloc(0x40);
    level.set_class(t, tc);
    struct Row {
        int32_t state;
        uint32_t class_id, touched;
        bool hurts;
    };
    // Each later row breaks one condition of the first: a state other than 15, a class other than
    // 11, and no touched actor at all.
    const Row rows[] = {{15, 11, t, true}, {14, 11, t, false}, {15, 12, t, false}, {15, 11, 0, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.state << " " << r.class_id);
        delivered.clear();
        set_state_byte(r.state);
        level.set_u32(tc, r.class_id);
        level.set_u32(query, r.touched);
        call2(game::beh_hover_touch);
        if (!r.hurts) {
            EXPECT_TRUE(delivered.empty());
            continue;
        }
        ASSERT_EQ(delivered.size(), 1u);
        // The receiver comes first, then the message, which starts with the sender.
        EXPECT_EQ(delivered[0], (std::vector<uint32_t>{t, a, 4, 0x4223D70A, 0x80000, 0}));
    }
}

TEST_F(HoverTest, AKilledActorStopsAndReports) {
    fakes.fake("trig_fire_for_actor").args({"actor", "mask", "instigator"});
    fakes.fake("world_actor_bit_set").args({"world", "actor", "on"});
    fakes.fake("player_score_hit").args({"actor", "behaviour"});
    const uint32_t killer = level.actor(2);
    struct Row {
        uint32_t class_id;
        uint8_t killer_type;
        uint32_t attacker;
        bool fires, scores;
    };
    // Classes 1, 12 and 4 fire triggers, 11 and 2 do not. The score depends on the attacker alone:
    // it must be there and its first byte must be 1, so the type 2 killer and the missing one give
    // none, whatever the class.
    const Row rows[] = {{1, 1, killer, true, true}, {12, 1, killer, true, true}, {4, 2, killer, true, false},
                        {11, 1, killer, false, true}, {2, 1, 0, false, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.class_id);
        fakes.clear_calls();
        level.set_u32(c, r.class_id);
        kalvo::write_u8(rdram, killer, r.killer_type);
        level.set_u32(b + 0x108, r.attacker);
        // Health and flags are set again for each row, since the call brings health to 0 and
        // changes the flags.
        set_health(30, 100);
        set_flags(a, 0x800000 | 0x8000);
        call2(game::beh_killed_stop);
        EXPECT_EQ(s16(b + 4), 0);
        EXPECT_EQ(kalvo::read_u8(rdram, b + 0x31), 0xFF);
        // Bit 0x800000 is taken away and 0x1000000 added, while 0x8000 must survive; the dying
        // step is what removes that one later.
        EXPECT_EQ(flags(a), 0x1000000u | 0x8000u);
        const auto fired = fakes.calls_of("trig_fire_for_actor");
        ASSERT_EQ(fired.size(), r.fires ? 1u : 0u);
        if (r.fires) {
            EXPECT_EQ(fired[0].a[1], 1u);
        }
        if (r.fires) {
            // The dead actor itself is passed as the instigator, not its killer.
            EXPECT_EQ(fired[0].a[2], a);
        }
        const auto bit = fakes.calls_of("world_actor_bit_set");
        ASSERT_EQ(bit.size(), 1u);
        EXPECT_EQ(bit[0].a[0], W);
        EXPECT_EQ(bit[0].a[1], a);
        EXPECT_EQ(bit[0].a[2], 1u);
        EXPECT_EQ(fakes.calls_of("player_score_hit").size(), r.scores ? 1u : 0u);
    }
}

TEST_F(HoverTest, ADyingActorEndsTheLevelOnceItsTimeIsUp) {
    fakes.fake("actor_spawn_drops_once").args({"actor", "flags", "bits", "mask"});
    fakes.fake("level_show_results").args({"character"});
    level.set_f32(0x800AA5C8, 30.0f);
    level.set_u32(c + 0x20, 0x77);
    const uint32_t first = level.alloc(0x1600);
    struct Row {
        float time;
        uint32_t class_flags;
        int32_t characters;
        bool ends;
        uint32_t flags_left;
    };
    // The time must be over 30: at exactly 30 the flags stay as they were. After it, 0x1000000 and
    // 0x100000 are cleared, and 0x8000 too unless the class has flag 0x20. The last row has no
    // characters, so the level ends without results.
    const Row rows[] = {{30.0f, 0, 1, false, 0x1108000},
                        {30.5f, 0, 1, true, 0},
                        {30.5f, 0x20, 1, true, 0x8000},
                        {30.5f, 0, 0, true, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.time << " " << r.class_flags << " " << r.characters);
        fakes.clear_calls();
        // Bit 0x20 of this word marks an actor that has left play. It is cleared for each row, or
        // a row that ends would hide a failure in the next.
        level.set_u32(b, 0);
        level.set_f32(b + 0x3C, r.time);
        level.set_u32(c + 0x14, r.class_flags);
        level.set_u32(0x800CBE4C, first);
        // The pointer to the first character stays valid even in the row with a count of 0, so the
        // test shows that the count decides whether results appear.
        level.set_u32(0x800CBE50, static_cast<uint32_t>(r.characters));
        set_flags(a, 0x1000000 | 0x100000 | 0x8000);
        call2(game::beh_dying_level_end);
        EXPECT_EQ(flags(a), r.flags_left);
        EXPECT_EQ(word(b) & 0x20, r.ends ? 0x20u : 0u);
        const auto drops = fakes.calls_of("actor_spawn_drops_once");
        ASSERT_EQ(drops.size(), r.ends ? 1u : 0u);
        if (r.ends) {
            EXPECT_EQ(drops[0].a[1], b);
        }
        if (r.ends) {
            EXPECT_EQ(drops[0].a[2], 4u);
        }
        if (r.ends) {
            // The drop mask is read from the class at +0x20.
            EXPECT_EQ(drops[0].a[3], 0x77u);
        }
        const auto shown = fakes.calls_of("level_show_results");
        ASSERT_EQ(shown.size(), r.ends && r.characters > 0 ? 1u : 0u);
        if (!shown.empty()) {
            EXPECT_EQ(shown[0].a[0], first);
        }
    }
}

}  // namespace
}  // namespace level_flow_test

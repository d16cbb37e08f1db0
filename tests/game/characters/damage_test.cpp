// Hits on a character: protection, the guard, armour before health, the low-health
// and death cues, the view flash by strength; and the body's message handler with
// its killer by sender, the controller's rumble request and the kill counts.
#include <gtest/gtest.h>

#include <bit>

#include "character_fixture.h"

namespace character_test {
namespace {

// Drives player_take_damage and player_body_on_message on made-up character records, with the
// routines they call out to replaced by fakes that log their arguments. SetUp lays out two
// characters with 100 health, each with its own setup entry and both sharing one view and one
// controller. Tests then go in through hit() or message_from() and read back the record's fields,
// the count bytes of the entries and the logged calls. The fakes and the tests share absorbed,
// flash and rumble: the first is set before a hit, the other two hold just the latest call.
class DamageTest : public CharacterTest {
protected:
    // The two records are neighbours, so c has pool index 0 and killer index 1, while their setup
    // entries are entry(1) and entry(2).
    static constexpr uint32_t c = records, killer = records + ch::size;
    // names is filled as rows of 12 bytes picked by character id, with the name pointer at offset
    // 8: id 3 gives 0x800ADA64 + 36 + 8 = 0x800ADA90.
    static constexpr uint32_t options = 0x800CD220, names = 0x800ADA64;
    static constexpr uint32_t view = 0x80780000, controller = 0x80781000, message = 0x80782000;
    static constexpr uint32_t sender = 0x80783000, object = 0x80784000;

    void SetUp() override {
        CharacterTest::SetUp();
        fakes.fake("beh_companion_absorb_damage").args({"character", "actor", "damage"}).then(
            [this](uint8_t*, kalvo_context* ctx) {
                // What comes back is the damage left over, computed as signed: 30 with absorbed at
                // 10 returns 20. With absorbed at its default of 0 the whole amount goes through.
                kalvo::set_result_u32(ctx, static_cast<uint32_t>(static_cast<int32_t>(ctx->r6) - absorbed));
            });
        fakes.fake("cue_voice_event").args({"actor", "event", "fallback", "one"});
        fakes.fake("player_set_state").args({"character", "actor", "state"});
        fakes.fake("trig_fire_for_actor").args({"actor", "mask", "by"});
        // Only four arguments are named, so all eight are copied here by index. Clearing first
        // keeps the size at 8 after repeated flashes. Tests read index 1 as alpha, 2 to 4 as the
        // colour and 7 as the fade.
        fakes.fake("cam_screen_flash").args({"view", "alpha", "r", "g"}).then([this](uint8_t*, kalvo_context* ctx) {
            flash.clear();
            for (unsigned i = 0; i < 8; ++i) flash.push_back(kalvo::arg_u32(rdram, ctx, i));
        });
        fakes.fake("cue_voice_hit_by_actor").args({"actor", "sender", "one"});
        fakes.fake("cue_voice_hit_by_object").args({"actor", "sender", "one"});
        fakes.fake("snd_play").args({"sound", "x", "y", "z"});
        fakes.fake("hud_post_kill_message").args({"pool", "killer", "victim"});
        // The rumble request is captured the same way; its length and strength are the last two
        // values, kept as raw float bits.
        fakes.fake("world_post_events_by_id").args({"world", "list", "id", "a3"}).then([this](uint8_t*, kalvo_context* ctx) {
            rumble.clear();
            for (unsigned i = 0; i < 8; ++i) rumble.push_back(kalvo::arg_u32(rdram, ctx, i));
        });
        at(0x800A81C0).f32(0.5f).f32(4.0f).f32(0.75f);  // rumble per damage, most, length
        // Kill counts are indexed by a character's place in the pool, so the pool has to start at
        // c for the indices 0 and 1 expected below.
        at(H + game::char_pool::first).u32(c);
        for (uint32_t i = 0; i < 2; ++i) {
            const uint32_t r = c + ch::size * i;
            at(r).u8(1);
            // The ids 3 and 4 differ from both the pool indices and the entry numbers, so using
            // one in place of another gives a wrong name or count.
            s16_at(r + ch::id, static_cast<int16_t>(3 + i));
            at(r + ch::setup_entry).u32(entry(1 + i));
            at(r + ch::view).u32(view);
            at(r + ch::input).u32(controller);
            at(r + game::actor::flags).u32(0x08000000);
            // Offset 0x1CC names the character that owns an actor. The body and the weapon actor
            // both point back to the same record.
            at(r + 0x1CC).u32(r);
            at(r + ch::weapon_actor + 0x1CC).u32(r);
            s16_at(r + ch::health, 100);
        }
        at(names + 12 * 3 + 8).u32(0x80111300);
        at(names + 12 * 4 + 8).u32(0x80111400);
    }
    // The body actor starts at the record's own address, which is why the character can stand in
    // as the default actor.
    void hit(int32_t amount, uint32_t actor = c) { call(game::player_take_damage, {c, actor, static_cast<uint32_t>(amount)}); }
    // A damage message is two words, the sender's address and then the signed amount. A sender of
    // 0 means that nobody is named.
    void message_from(uint32_t from, int32_t damage, uint32_t to = c) {
        at(message).u32(from).s32(damage);
        call(game::player_body_on_message, {to, to + game::actor::behaviour, message});
    }
    // Both values are written together so that a case can't inherit armour left by the one before
    // it.
    void life(int16_t health, int16_t armour) {
        s16_at(c + ch::health, health);
        s16_at(c + ch::armour, armour);
    }
    size_t count(const char* name) const { return fakes.calls_of(name).size(); }
    uint8_t byte(uint32_t a) const { return kalvo::read_u8(rdram, a); }

    int32_t absorbed = 0;
    std::vector<uint32_t> flash, rumble;
};

// A running timer or bit 0 of the options blocks a hit, unless the amount reaches 999: 998 is
// stopped, 999 lands. Options 2 leaves bit 0 clear, so there the hit of 5 counts.
TEST_F(DamageTest, ProtectionPassesOnlyTheDeadlyAmount) {
    struct Case {
        float timer;
        uint32_t options;
        int32_t amount;
        bool applied;
    } cases[] = {
        {0.0f, 0, 5, true},   {2.0f, 0, 5, false},   {0.0f, 1, 5, false},   {2.0f, 1, 998, false},
        {2.0f, 1, 999, true}, {0.0f, 2, 5, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.timer << " " << k.options << " " << k.amount);
        fakes.clear_calls();
        // With 1000 health even the 999 hit leaves 1, so the subtraction is seen in full and no
        // death gets in the way.
        life(1000, 0);
        at(c + 0xAC8).f32(k.timer);
        at(options).u32(k.options);
        hit(k.amount);
        EXPECT_EQ(s16(c + ch::health), k.applied ? 1000 - k.amount : 1000);
        EXPECT_EQ(count("cam_screen_flash"), k.applied ? 1u : 0u);
    }
}

// Armour is used up before health: 25 damage on 10 armour takes those 10 and then 15 health,
// giving 85. Health stops at 0, as 10 health against 25 damage shows.
TEST_F(DamageTest, ArmourTakesThePointsFirstAndSetsTheFlashColour) {
    struct Case {
        int16_t health, armour;
        int32_t damage;
        int16_t health_after, armour_after;
        uint32_t green;
    } cases[] = {
        {100, 10, 25, 85, 0, 0},   {100, 25, 25, 100, 0, 0}, {100, 30, 25, 100, 5, 255},
        {100, 0, 25, 75, 0, 0},    {10, 0, 25, 0, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.health << " " << k.armour << " " << k.damage);
        life(k.health, k.armour);
        hit(k.damage);
        EXPECT_EQ(s16(c + ch::health), k.health_after);
        EXPECT_EQ(s16(c + ch::armour), k.armour_after);
        // The record holds three more copies of the health, and each must follow the main value
        // after a hit.
        for (uint32_t copy : {0x16Cu, 0x4D4u, 0x83Cu}) EXPECT_EQ(s16(c + copy), k.health_after) << std::hex << copy;
        ASSERT_EQ(flash.size(), 8u);
        EXPECT_EQ(flash[0], view);
        EXPECT_EQ(flash[2], 255u);
        // Green and blue depend on the armour left after the hit. 30 - 25 leaves 5 and a white
        // flash; 25 - 25 leaves none and the flash is red, even though health was not touched.
        EXPECT_EQ(flash[3], k.green);
        EXPECT_EQ(flash[4], k.green);
    }
}

// The cue needs health above 25 before the hit and below 25 after it, but not zero. 26 - 2 = 24
// plays it; 26 - 1 = 25 does not, nor does a start at 25, nor a hit that kills.
TEST_F(DamageTest, LowHealthCueOnlyWhenCrossingTwentyFive) {
    struct Case {
        int16_t health;
        int32_t damage;
        bool cue;
    } cases[] = {{26, 2, true}, {26, 1, false}, {25, 10, false}, {40, 16, true}, {26, 26, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.health << " hit " << k.damage);
        fakes.clear_calls();
        life(k.health, 0);
        hit(k.damage);
        const auto cues = fakes.calls_of("cue_voice_event");
        // A killing hit plays a voice event too, number 131, so the event number has to be checked
        // and not just that a cue was played.
        const bool low = !cues.empty() && cues[0].a[1] == 132;
        EXPECT_EQ(low, k.cue);
        if (low) {
            EXPECT_EQ(cues[0].a[0], c);
            EXPECT_EQ(cues[0].a[2], 0xFFFFFFFFu);
            EXPECT_EQ(cues[0].a[3], 1u);
        }
    }
}

// The alphas fit damage x 255 / 20, cut to a whole number and held between 128 and 255: 11 gives
// 140.25, so 140, and 10 gives 127.5, so the minimum of 128. The fade grows with damage as well,
// and the hit of 100 gets 21 because it kills.
TEST_F(DamageTest, FlashStrengthAndFadeByDamage) {
    struct Case {
        int32_t damage;
        uint32_t alpha, fade;
    } cases[] = {{1, 128, 4}, {10, 128, 4}, {11, 140, 4}, {19, 242, 8}, {20, 255, 8}, {90, 255, 8}, {100, 255, 21}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.damage);
        // Health is refilled for every case, so 90 still leaves 10 and only the last case ends in
        // death.
        life(100, 0);
        hit(k.damage);
        ASSERT_EQ(flash.size(), 8u);
        EXPECT_EQ(flash[1], k.alpha);
        EXPECT_EQ(flash[5], 0u);
        EXPECT_EQ(flash[6], 0u);
        EXPECT_EQ(flash[7], k.fade);
    }
}

TEST_F(DamageTest, AKillEntersDeathOnceAndADeadCharacterKeepsAbsorbing) {
    // The hit arrives through the weapon actor. The state change must still name the character's
    // record, while the cue and the trigger get the actor that was hit.
    const uint32_t through = c + ch::weapon_actor;
    life(30, 0);
    hit(40, through);
    EXPECT_EQ(s16(c + ch::health), 0);
    const auto states = fakes.calls_of("player_set_state");
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].a[0], c);
    EXPECT_EQ(states[0].a[1], through);
    // Death is state 16, entered with voice event 131 and a trigger of mask 1 that names the same
    // actor as target and as cause.
    EXPECT_EQ(states[0].a[2], 16u);
    const auto cues = fakes.calls_of("cue_voice_event");
    ASSERT_EQ(cues.size(), 1u);
    EXPECT_EQ(cues[0].a[0], through);
    EXPECT_EQ(cues[0].a[1], 131u);
    const auto triggers = fakes.calls_of("trig_fire_for_actor");
    ASSERT_EQ(triggers.size(), 1u);
    EXPECT_EQ(triggers[0].a[0], through);
    EXPECT_EQ(triggers[0].a[1], 1u);
    EXPECT_EQ(triggers[0].a[2], through);

    fakes.clear_calls();
    // clear_calls() does not touch this vector, so without clearing it the size check below would
    // pass on the flash of the first hit.
    flash.clear();
    s16_at(c + ch::armour, 20);
    hit(5, through);
    EXPECT_EQ(s16(c + ch::armour), 15) << "armour still absorbs";
    EXPECT_EQ(s16(c + ch::health), 0);
    EXPECT_EQ(count("player_set_state") + count("cue_voice_event") + count("trig_fire_for_actor"), 0u);
    ASSERT_EQ(flash.size(), 8u);
    // A hit of 5 would normally give alpha 128 and fade 4; at zero health the flash has full alpha
    // and the death fade whatever the amount.
    EXPECT_EQ(flash[1], 255u);
    EXPECT_EQ(flash[7], 21u);
}

TEST_F(DamageTest, GuardStateFifteenAndNoViewLeaveTheScreenAlone) {
    // The guard takes all 30, so nothing is left to apply: armour, health, the health copies and
    // the screen stay as they were.
    absorbed = 30;
    life(100, 10);
    hit(30);
    EXPECT_EQ(s16(c + ch::health), 100);
    EXPECT_EQ(s16(c + ch::armour), 10);
    EXPECT_EQ(s16(c + 0x16C), 0) << "the copies stay untouched";
    EXPECT_EQ(count("cam_screen_flash"), 0u);

    absorbed = 10;
    // 30 - 10 leaves 20. Armour takes 10 of it and health the other 10, which ends at 90 with no
    // armour left for the hits below.
    hit(30);
    EXPECT_EQ(s16(c + ch::health), 90) << "the guard takes its part first";
    EXPECT_EQ(count("cam_screen_flash"), 1u);

    absorbed = 0;
    s16_at(c + ch::state, 15);
    hit(5);
    EXPECT_EQ(s16(c + ch::health), 85);
    // The calls are not cleared in this test, so a count still at 1 means that this hit added no
    // flash although it cost 5 health.
    EXPECT_EQ(count("cam_screen_flash"), 1u) << "state 15 gets no flash";

    s16_at(c + ch::state, 2);
    at(c + ch::view).u32(0);
    hit(5);
    EXPECT_EQ(s16(c + ch::health), 80);
    EXPECT_EQ(count("cam_screen_flash"), 1u) << "no view, no flash";
}

TEST_F(DamageTest, MessagesAreIgnoredOnceTheRoundIsOver) {
    set_multiplayer(true);
    // A multiplayer countdown above zero marks the round as over; the handler then drops both the
    // damage and the rumble.
    at(game::match::countdown).f32(1.0f);
    message_from(0, 50);
    EXPECT_EQ(s16(c + ch::health), 100);
    EXPECT_TRUE(rumble.empty());
}

TEST_F(DamageTest, TimerZeroDoublesAndTheControllerRumblesByDamage) {
    message_from(0, 3);
    EXPECT_EQ(s16(c + ch::health), 97);
    ASSERT_EQ(rumble.size(), 8u);
    // The request goes to the list inside the controller at 0x14C with id 6. Its strength is 3
    // damage x 0.5 = 1.5, below the limit of 4.
    const std::vector<uint32_t> want = {0x800C2A80, controller + 0x14C, 6, 0, 0, 0, fbits(0.75f), fbits(1.5f)};
    EXPECT_EQ(rumble, want);

    at(c + game::actor::timer_flags).u32(1);
    at(c + game::actor::timer0_duration).f32(10.0f);
    // 6 doubles to 12, so 97 - 12 = 85. The rumble uses the doubled amount: 12 x 0.5 = 6 is cut to
    // 4, while the plain 6 would have asked for 3.
    message_from(0, 6);
    EXPECT_EQ(s16(c + ch::health), 85) << "doubled while timer 0 runs";
    EXPECT_EQ(rumble[7], fbits(4.0f)) << "capped";
}

TEST_F(DamageTest, SenderZeroKillCountsASuicideOnce) {
    s16_at(c + ch::health, 10);
    message_from(0, 50);
    const uint32_t e = entry(1);
    // A suicide fills the victim's own entry on both sides: byte 0x04 counts it, and index 0 goes
    // up in the killed-by bytes at 0x08 and in the killed bytes at 0x0C. The deaths at 0x05 and
    // the score at 0x06 stay at 0.
    EXPECT_EQ(byte(e + 0x10), 1);
    EXPECT_EQ(byte(e + 0x04), 1);
    EXPECT_EQ(byte(e + 0x08), 1);
    EXPECT_EQ(byte(e + 0x0C), 1);
    EXPECT_EQ(byte(e + 0x05) + byte(e + 0x06), 0);
    const auto posts = fakes.calls_of("hud_post_kill_message");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].a[0], H);
    EXPECT_EQ(posts[0].a[1], 0x80111300u);
    EXPECT_EQ(posts[0].a[2], 0x80111300u);

    // The second message finds health already at 0, so neither the counts nor the kill message may
    // repeat.
    message_from(0, 50);
    EXPECT_EQ(byte(e + 0x04), 1) << "a death is counted once per life";
    EXPECT_EQ(count("hud_post_kill_message"), 1u);
}

TEST_F(DamageTest, ACharactersActorMakesItsOwnerTheKiller) {
    at(sender).u8(1);
    // Three different coordinates let the checks on the hit sound prove that it plays at the
    // sender's position.
    set_vec(sender + 4, 1.0f, 2.0f, 3.0f);
    at(sender + game::actor::flags).u32(0x10000000);
    // The sender is not the killer's own record; the kill reaches that character through the owner
    // word at 0x1CC.
    at(sender + 0x1CC).u32(killer);
    kalvo::write_u16(rdram, sender + game::actor::type_code, 1000);
    kalvo::write_u8(rdram, entry(2) + 0x06, 255);
    s16_at(c + ch::health, 10);
    message_from(sender, 20);
    const auto hurt = fakes.calls_of("cue_voice_hit_by_actor");
    ASSERT_EQ(hurt.size(), 1u);
    EXPECT_EQ(hurt[0].a[0], c);
    EXPECT_EQ(hurt[0].a[1], sender);
    const auto sounds = fakes.calls_of("snd_play");
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0].a[0], 306u);
    EXPECT_EQ(sounds[0].a[1], fbits(1.0f));
    EXPECT_EQ(sounds[0].a[3], fbits(3.0f));
    EXPECT_EQ(byte(entry(2) + 0x06), 0) << "the killer's score wraps 255 -> 0";
    EXPECT_EQ(byte(entry(2) + 0x05), 0) << "the killer's deaths stay";
    EXPECT_EQ(byte(entry(1) + 0x05), 1) << "the victim's deaths";
    EXPECT_EQ(byte(entry(1) + 0x06), 0) << "the victim's score stays";
    // Both tallies are byte rows indexed by the other party: the victim's entry counts who killed
    // it, the killer's entry whom it killed.
    EXPECT_EQ(byte(entry(1) + 0x08 + 1), 1) << "killed by pool index 1";
    EXPECT_EQ(byte(entry(2) + 0x0C + 0), 1) << "killed pool index 0";
    EXPECT_EQ(byte(entry(1) + 0x04), 0);
    const auto posts = fakes.calls_of("hud_post_kill_message");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].a[1], 0x80111400u);
    EXPECT_EQ(posts[0].a[2], 0x80111300u);
}

// The sender's type byte decides where an owner is looked up: type 1 through its flags and 0x1CC,
// type 2 through the word at 0x108. Damage lands in all five cases, but only an owner that is a
// character gets the kill.
TEST_F(DamageTest, SendersWithoutACharacterKillUncounted) {
    struct Case {
        const char* name;
        uint8_t type;
        uint32_t flags, owner;
        bool counted;
        const char* cue;
    } cases[] = {
        {"actor of no character", 1, 0x01000000, 0, false, "cue_voice_hit_by_actor"},
        {"object of a character's body", 2, 0, killer, true, "cue_voice_hit_by_object"},
        {"object without an owner", 2, 0, 0, false, "cue_voice_hit_by_object"},
        {"object of an actor of no character", 2, 0, 1, false, "cue_voice_hit_by_object"},
        {"other record", 3, 0x18000000, 0, false, nullptr},
    };
    // This record is typed as an actor but has no flags that tie it to a character. Owner value 1
    // in the table is a marker that is swapped for this address below.
    const uint32_t plain_actor = records + 3 * ch::size;
    at(plain_actor).u8(1);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        fakes.clear_calls();
        // The counts add up, so both entries are zeroed before each case.
        for (uint32_t a = entry(1); a < entry(3); ++a) kalvo::write_u8(rdram, a, 0);
        // Writing the health is enough to start a new life, as the faked player_set_state leaves
        // the record's state alone.
        s16_at(c + ch::health, 10);
        at(sender).u8(k.type);
        at(sender + game::actor::flags).u32(k.flags);
        // The owner word is filled in every case, so the uncounted actor and the type 3 record
        // show that it is ignored without the right flags or type.
        at(sender + 0x1CC).u32(killer);
        at(sender + 0x108).u32(k.owner == 1 ? plain_actor : k.owner);
        message_from(sender, 20);
        EXPECT_EQ(s16(c + ch::health), 0);
        EXPECT_EQ(byte(entry(1) + 0x10), k.counted ? 1 : 0);
        EXPECT_EQ(byte(entry(2) + 0x06), k.counted ? 1 : 0);
        EXPECT_EQ(count("hud_post_kill_message"), k.counted ? 1u : 0u);
        EXPECT_EQ(count("cue_voice_hit_by_actor") + count("cue_voice_hit_by_object"), k.cue ? 1u : 0u);
        if (k.cue) {
            EXPECT_EQ(count(k.cue), 1u);
        }
    }
}

}  // namespace
}  // namespace character_test

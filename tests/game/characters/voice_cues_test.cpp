// Voice cues: the line's id from the speaker's voice set, the defined-id gate and
// its unchecked fallback, flat and positional starts with the slot's last pick,
// the hurt, object, enemy and item lines by their tables and random draws, the
// cooldowns and the gates, the trigger, group and scripted lines, and the level
// flow's window that silences every gated cue.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <string>

#include "voice_fixture.h"

namespace character_test {
namespace {

class VoiceCueTest : public VoiceTest {
protected:
    void SetUp() override {
        VoiceTest::SetUp();
        // Cooldown bases of the object, long object, actor, enemy, sighting and reaction lines.
        at(0x800A88B4).f32(10).f32(20).f32(30).f32(40).f32(50).f32(60).f32(0.5f);
        // The caption, message and screen routines are recorded but not run, so the tests can
        // check what the cues hand to them.
        fakes.fake("cue_caption_start").args({"slot", "index", "group", "leader"});
        fakes.fake("hud_msg_post").args({"manager", "view", "descriptor"});
        // This fixed record address comes back as the view argument of the message that event 140
        // posts.
        fakes.fake("game_screen_record").args({"state"}).returns(0x800CBF88);
    }
    // The event and the fallback are signed, and the casts carry them into unsigned registers. A
    // fallback of -1, meaning none, arrives as 0xFFFFFFFF.
    fh_test::CallResult event(uint32_t speaker, int32_t e, int32_t fallback, uint32_t flat) {
        return call(game::cue_voice_event, {speaker, static_cast<uint32_t>(e), static_cast<uint32_t>(fallback), flat});
    }
    // Defines every line of the speaker's set from 0 to 299 except these.
    void define_all_but(std::initializer_list<int32_t> missing) {
        // With a line defined, a cue speaks its own event. Leaving an event out makes the cue take
        // its fallback, which is how the tests tell the two apart.
        std::vector<int32_t> list;
        for (int32_t e = 0; e < 300; ++e)
            if (std::find(missing.begin(), missing.end(), e) == missing.end()) list.push_back(line(set_a, e));
        // define replaces the whole table, so lines from an earlier call in the same test are
        // gone.
        define(list);
    }
};

TEST_F(VoiceCueTest, EmptyTableSpeaksOnlyTheFallbackWithTheSlotsLastPick) {
    // The two halves differ, so the 7 expected in the variant pick proves that the low half is
    // what gets passed on.
    at(S + 0x34).u32(0x00050007);  // previous pick: the low half
    EXPECT_EQ(static_cast<int32_t>(event(A, 131, -1, 1).v0), -1);
    EXPECT_TRUE(picked().empty()) << "no fallback: nothing is asked of the sound player";

    EXPECT_EQ(event(A, 200, 5, 1).v0, 41u) << "the play's result";
    EXPECT_EQ(picked(), (std::vector<int32_t>{line(set_a, 5)}));
    const auto pick = fakes.calls_of("snd_pick_variant")[0];
    EXPECT_EQ(pick.a[0], player);
    EXPECT_EQ(pick.a[2], 7u);
    const auto played = fakes.calls_of("snd_play_voice_flat");
    ASSERT_EQ(played.size(), 1u);
    // 77 is the faked result of the variant pick. The id that gets played is this one, not the
    // line's own id.
    EXPECT_EQ(played[0].a[0], 77u);
    EXPECT_EQ(played[0].a[1], A) << "the speaker owns its line";

    // A defined id is kept; positional mode passes the speaker's place and itself.
    define({line(set_a, 200)});
    at(A + 4).f32(1).f32(2).f32(3);
    fakes.clear_calls();
    // With the flat argument at 0 the cue uses the positional player, whose faked result is 42
    // where the flat one gives 41.
    EXPECT_EQ(event(A, 200, 5, 0).v0, 42u);
    EXPECT_EQ(picked(), (std::vector<int32_t>{line(set_a, 200)}));
    const auto at_place = fakes.calls_of("snd_play_voice");
    ASSERT_EQ(at_place.size(), 1u);
    // The position goes in twice: by value as float bits in the registers and as a pointer to A +
    // 4 on the stack, followed by the speaker.
    EXPECT_EQ(at_place[0].a[1], fbits(1));
    EXPECT_EQ(at_place[0].a[3], fbits(3));
    EXPECT_EQ(kalvo::read_u32(rdram, at_place[0].sp + 0x10), A + 4);
    EXPECT_EQ(kalvo::read_u32(rdram, at_place[0].sp + 0x14), A);

    // No variant: nothing plays and the result says so.
    pick_result = -1;
    EXPECT_EQ(static_cast<int32_t>(event(A, 200, -1, 1).v0), -1);
    EXPECT_EQ(count("snd_play_voice_flat"), 0u);
}

TEST_F(VoiceCueTest, VoiceSetFollowsTypeCodeOrTheSavedType) {
    struct Row {
        uint16_t type;
        uint32_t effects;
        uint16_t saved;
        int32_t set;
    } rows[] = {
        {101, 0, 120, set_a},  // a speaker's own type
        {101, 0x2, 120, 30},   // a type change runs: the saved type
        {145, 0, 120, 30},     // not a speaker's type code
        {144, 0, 101, 54},     // the last speaker type
        {100, 0, 103, 13},
    };
    // Types 101 to 144 name a voice set directly. Outside that range, or with effect bit 0x2 set,
    // the saved type at +0x350 decides: type 145 with 120 saved gives set 30, the same as type 101
    // during a type change.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        fakes.clear_calls();
        kalvo::write_u16(rdram, A + 0xD8, r.type);
        at(A + 0x338).u32(r.effects);
        kalvo::write_u16(rdram, A + 0x350, r.saved);
        event(A, 9, 9, 1);
        EXPECT_EQ(picked(), (std::vector<int32_t>{line(r.set, 9)}));
        EXPECT_EQ(call(game::cue_voice_set_of, {A}).v0, static_cast<uint32_t>(r.set));
    }
}

TEST_F(VoiceCueTest, ObjectHitsSpeakByTheObjectsTypeAndDrawTheirCooldown) {
    constexpr uint32_t object = 0x80760000, owner = 0x80761000;
    define_all_but({15});
    struct Row {
        uint16_t type;
        uint32_t r1;
        // For type 2074 the owner's kind matters while r1 is below 200: kind 1 asks for event 15
        // and the others for 14. Event 15 is left undefined above, so both rows end at 14, the
        // second through its fallback.
        uint8_t owner_kind;
        uint16_t word_1e0;
        std::vector<uint32_t> extra;  // a fourth draw
        int32_t event;
        float cooldown;
    } rows[] = {
        {111, 0, 0, 0, {}, 0, 10 + 17},
        {105, 0, 0, 0, {}, 0, 10 + 17},
        {101, 0, 0, 0, {}, 16, 10 + 17},
        {112, 0, 0, 0, {}, 10, 10 + 17},
        {2099, 0, 0, 0, {40}, 5, 20 + 3},
        {2121, 0, 0, 0, {74}, 5, 20 + 0},
        {2074, 199, 0, 2003, {}, 14, 10 + 17},
        {2074, 199, 1, 2003, {}, 14, 10 + 17},  // 15 is not defined: its fallback 14
        {2074, 200, 1, 2003, {}, 0, 10 + 17},
        {2088, 0, 0, 0, {}, 17, 10 + 17},
    };
    // The usual cooldown is the base of 10 plus the third draw modulo 30. Types 2099 and 2121 take
    // the base of 20 and a fourth draw modulo 37: 40 leaves 3, and 74 leaves 0.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        fakes.clear_calls();
        // Each row stores a new cooldown, which would silence the next row if it were not cleared.
        at(S + 0x24).f32(0);
        at(object).u8(2).u8(0);
        kalvo::write_u16(rdram, object + 2, r.type);
        at(object + 0x108).u32(owner);
        at(owner).u8(r.owner_kind);
        kalvo::write_u16(rdram, object + 0x1E0, r.word_1e0);
        // Adding 5000 leaves r1 unchanged modulo 1000, so a cue that compared the raw draw with
        // its limits would pick a different event.
        draws = {r.r1 + 5000, 999, 1007};  // r1 = rand % 1000; the third draw's raw value % 30 = 17
        for (uint32_t v : r.extra) draws.push_back(v);
        drawn = 0;
        call(game::cue_voice_hit_by_object, {A, object});
        EXPECT_EQ(picked(), (std::vector<int32_t>{line(set_a, r.event)}));
        EXPECT_EQ(cooldown(), r.cooldown);
        // The number of draws is checked because every draw advances the random sequence. Three
        // are made whichever event is chosen, and four for the long cooldown.
        EXPECT_EQ(drawn, 3 + static_cast<int>(r.extra.size()));
    }
    // An object without an owner counts as one that is not 1: event 14.
    fakes.clear_calls();
    at(S + 0x24).f32(0);
    kalvo::write_u16(rdram, object + 2, 2074);
    at(object + 0x108).u32(0);
    // The 100 is below the limit of 200, so the owner is looked at, and here there is none to read
    // from.
    script({100, 0, 0});
    call(game::cue_voice_hit_by_object, {A, object});
    EXPECT_EQ(picked(), (std::vector<int32_t>{line(set_a, 14)}));
}

TEST_F(VoiceCueTest, HurtLinesNeedALivingUnheldOwnerAndACooledSlot) {
    struct Case {
        const char* what;
        // Each case spoils a single condition after the speaker has been set up in full, so the
        // silence can be put down to that condition.
        std::function<void()> arrange;
    } cases[] = {
        {"window open", [this] { window = true; }},
        {"no slot", [this] { at(A + 0x334).u32(0); }},
        {"cooldown running", [this] { at(S + 0x24).f32(0.5f); }},
        {"cooldown not a number", [this] { at(S + 0x24).f32(std::nanf("")); }},
        {"no owner", [this] { at(A + 0x1CC).u32(0); }},
        {"owner held by a clinger", [this] { at(A + 0x338).u32(0x4); }},
        {"owner dead", [this] { s16_at(A + ch::health, 0); }},
    };
    define_all_but({});
    for (const Case& c : cases) {
        for (kalvo_func cue : {game::cue_voice_hit_by_actor, game::cue_voice_hit_by_object}) {
            SCOPED_TRACE(c.what);
            // Set up again for each cue, because the case before may have removed the slot or the
            // owner, or changed the health.
            speaker(A, 101, S);
            at(S + 0x24).f32(0);
            window = false;
            c.arrange();
            // The cooldown is read after arrange, since two of the cases change it themselves.
            const float before = kalvo::read_f32(rdram, S + 0x24);
            fakes.clear_calls();
            drawn = 0;
            call(cue, {A, 0x80760000});
            EXPECT_TRUE(picked().empty());
            EXPECT_EQ(drawn, 0) << "no draw, so no cooldown";
            // Compared as bits because one case stores a NaN, and a NaN is not equal to itself as
            // a float.
            EXPECT_EQ(std::bit_cast<uint32_t>(kalvo::read_f32(rdram, S + 0x24)), std::bit_cast<uint32_t>(before));
        }
    }
    // The cooldown the first hurt line stores holds the second of the same frame.
    speaker(A, 101, S);
    fakes.clear_calls();
    // The actor line's cooldown is 30 plus the draw modulo 25: 8 gives 38 here, and 26 gives 31
    // further down.
    script({8});
    call(game::cue_voice_hit_by_actor, {A, 0});
    EXPECT_EQ(cooldown(), 30.0f + 8);
    // The slot now holds 38, so neither a second actor hit nor an object hit may speak. Both kinds
    // of hurt line share the one cooldown.
    call(game::cue_voice_hit_by_actor, {A, 0});
    call(game::cue_voice_hit_by_object, {A, 0x80760000});
    EXPECT_EQ(picked(), (std::vector<int32_t>{line(set_a, 0)}));
    // The empty table speaks no hurt line but still stores the cooldown.
    define({});
    at(S + 0x24).f32(0);
    fakes.clear_calls();
    script({26});
    call(game::cue_voice_hit_by_actor, {A, 0});
    EXPECT_TRUE(picked().empty());
    EXPECT_EQ(cooldown(), 30.0f + 1);
}

TEST_F(VoiceCueTest, EnemyLinesByVictimTypeAndKillWithTheCooldownEveryTime) {
    constexpr uint32_t victim = 0x80770000;
    define_all_but({43});
    struct Row {
        uint16_t type;
        bool killed;
        uint32_t r1, r2;
        int32_t event;  // -1 none
    } rows[] = {
        {1100, false, 499, 0, 60}, {1100, false, 500, 0, -1}, {1100, true, 0, 0, -1},
        {1104, false, 0, 0, 60},   {1003, true, 199, 0, 60},  {1003, true, 200, 299, 134},
        {1003, true, 200, 300, 40}, {1004, true, 200, 699, 134}, {1004, true, 200, 700, 42},
        {1003, false, 0, 0, -1},   {1000, true, 299, 0, 44},  {1000, true, 300, 0, 60},
        {1016, true, 499, 0, 53},  {1016, true, 500, 0, 60},  {1999, true, 0, 0, -1},
    };
    // The rows sit on both sides of each limit. A killed 1003 gives 60 for r1 below 200; above
    // that r2 decides, 134 below 300 and 40 from 300 on. For 1004 the second limit is 700 and the
    // other line is 42.
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.type << (r.killed ? " killed" : " hit") << " r1 " << r.r1);
        fakes.clear_calls();
        // A negative cooldown counts as run out, just as 0 does.
        at(S + 0x24).f32(-3);
        kalvo::write_u16(rdram, victim + 0xD8, r.type);
        // The third draw is 42, which modulo 37 leaves 5, so each row must store 40 + 5.
        script({r.r1, r.r2, 37 + 5});
        call(game::cue_voice_enemy_hit, {A, victim, r.killed ? 1u : 0u});
        EXPECT_EQ(picked(), r.event == -1 ? std::vector<int32_t>{} : std::vector<int32_t>{line(set_a, r.event)});
        // Checked for the silent rows too: the cooldown is stored even if no event was chosen.
        EXPECT_EQ(cooldown(), 40.0f + 5);
    }
    // The 1016 line falls back to 43 unchecked; type 1023 plays sound 801 at the victim.
    define({});
    fakes.clear_calls();
    at(S + 0x24).f32(0);
    kalvo::write_u16(rdram, victim + 0xD8, 1016);
    // With r1 at 0 the cue picks event 53, which the empty table lacks. It then speaks 43, also
    // undefined, since a fallback is not looked up.
    script({0, 0, 0});
    call(game::cue_voice_enemy_hit, {A, victim, 1});
    EXPECT_EQ(picked(), (std::vector<int32_t>{line(set_a, 43)}));
    at(S + 0x24).f32(0);
    kalvo::write_u16(rdram, victim + 0xD8, 1023);
    call(game::cue_voice_enemy_hit, {A, victim, 0});
    const auto sound = fakes.calls_of("snd_play");
    ASSERT_EQ(sound.size(), 1u);
    EXPECT_EQ(sound[0].a[0], 801u);
    // The sound follows the victim through a pointer to its position. The owner behind it is 0,
    // unlike voice lines, which pass their speaker.
    EXPECT_EQ(kalvo::read_u32(rdram, sound[0].sp + 0x10), victim + 4);
    EXPECT_EQ(kalvo::read_u32(rdram, sound[0].sp + 0x14), 0u);
}

TEST_F(VoiceCueTest, CreatureReactionsBySightingAndTheOtherCharactersLine) {
    constexpr uint32_t creature = 0x80770000;
    define_all_but({});
    struct Row {
        uint16_t type;
        uint32_t r1, r2;
        int32_t event;
        float cooldown;
    } rows[] = {
        {1004, 199, 0, 52, 50 + 3}, {1004, 200, 699, 42, 50 + 3}, {2003, 200, 700, 60, 50 + 3},
        {1003, 0, 299, 40, 60 + 3}, {1021, 0, 300, 60, 60 + 3},
    };
    // Types 1004 and 2003 store a cooldown on the base of 50 and speak 52 for r1 below 200;
    // otherwise r2 below 700 matters. Types 1003 and 1021 use the base of 60, and r2 splits at
    // 300.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        fakes.clear_calls();
        at(S + 0x24).f32(0);
        kalvo::write_u16(rdram, creature + 0xD8, r.type);
        // The order matters: the first two values are used up by the calling cue, so r1 and r2
        // must be third and fourth, and the cooldown's 93 comes last.
        script({0, 0, r.r1, r.r2, 93});  // by_actor_type draws twice before the reaction does
        call(game::cue_voice_by_actor_type, {A, creature});
        EXPECT_EQ(picked(), (std::vector<int32_t>{line(set_a, r.event)}));
        EXPECT_EQ(cooldown(), r.cooldown);
    }
    // Another character of class 1 answers with its hurt line at its own place.
    constexpr uint32_t other = 0x80780000, cls = 0x80781000;
    // The other character has no slot of its own, so the last pick has to come from the slot of
    // the character that reacts.
    speaker(other, 102, 0);
    // The class is reached through a pointer at +0x14, and its first word must be 1 for the
    // character to answer.
    at(other + 0x14).u32(cls);
    at(cls).u32(1);
    at(S + 0x34).u32(3);
    fakes.clear_calls();
    call(game::cue_voice_by_actor_type, {A, other});
    EXPECT_EQ(picked(), (std::vector<int32_t>{}));  // set 12's line 0 is not defined
    // Type 102 speaks from set 12. Until now the table held lines of set_a alone, which is why the
    // first call stayed silent.
    define({line(12, 0)});
    call(game::cue_voice_by_actor_type, {A, other});
    EXPECT_EQ(picked(), (std::vector<int32_t>{line(12, 0)}));
    EXPECT_EQ(fakes.calls_of("snd_pick_variant")[0].a[2], 3u) << "the speaker's last pick";
    const auto voice = fakes.calls_of("snd_play_voice");
    ASSERT_EQ(voice.size(), 1u);
    // The owner on the stack is the other character, although the cue was started for A.
    EXPECT_EQ(kalvo::read_u32(rdram, voice[0].sp + 0x14), other);
}

TEST_F(VoiceCueTest, ItemLinesReplaceThePickupSoundByChanceAndHealth) {
    struct Row {
        uint32_t item;
        int16_t health;
        uint32_t r;
        bool defined;
        int32_t event;  // -1: the pickup sound plays
    } rows[] = {
        {705, 29, 299, true, 61}, {705, 29, 300, true, -1}, {705, 30, 499, true, 61},
        {705, 30, 500, true, -1}, {705, 29, 0, false, -1},  {703, 100, 499, true, 60},
        {715, 100, 499, true, 65}, {700, 100, 299, true, 60}, {700, 100, 300, true, -1},
    };
    // Item 705 speaks below 300 while the health is under 30, and below 500 from 30 on. Item 700
    // splits at 300. An undefined line gives way to the pickup sound even with a draw of 0.
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.item << " health " << r.health << " r " << r.r);
        fakes.clear_calls();
        if (r.defined)
            define({line(set_a, 60), line(set_a, 61), line(set_a, 65)});
        else
            define({});
        s16_at(A + ch::health, r.health);
        script({r.r});
        call(game::cue_voice_item, {A, A, r.item});
        if (r.event == -1) {
            EXPECT_TRUE(picked().empty());
            ASSERT_EQ(count("snd_play_flat"), 1u);
            // The item's number is itself the id of the pickup sound.
            EXPECT_EQ(fakes.calls_of("snd_play_flat")[0].a[0], r.item);
        } else {
            EXPECT_EQ(picked(), (std::vector<int32_t>{line(set_a, r.event)}));
            EXPECT_EQ(count("snd_play_flat"), 0u);
            EXPECT_EQ(count("snd_play_voice_flat"), 1u);
        }
    }
}

TEST_F(VoiceCueTest, TriggerValuesAreTakenInSinglePlayWhileASlotIsFree) {
    struct Row {
        uint32_t value, play;
        bool window, multiplayer, all_active;
        uint32_t taken;
        size_t lines;
    } rows[] = {
        {163, 0, false, false, false, 1, 0}, {160, 1, false, false, false, 1, 1}, {164, 1, false, false, false, 1, 1},
        {165, 1, false, false, false, 0, 0}, {159, 1, false, false, false, 0, 0}, {162, 1, true, false, false, 0, 0},
        {162, 1, false, true, false, 0, 0},  {162, 1, false, false, true, 0, 0},
    };
    define({line(set_a, 144)});
    // Values 160 and 164 are taken, 159 and 165 are not. With play at 0 the value 163 is still
    // reported as taken but nothing is spoken. The window, multiplayer and a full set of active
    // slots each refuse 162.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value);
        fakes.clear_calls();
        window = r.window;
        all_active = r.all_active;
        set_multiplayer(r.multiplayer);
        EXPECT_EQ(call(game::cue_voice_trigger_144, {r.value, r.play}).v0, r.taken);
        EXPECT_EQ(picked().size(), r.lines);
    }
    EXPECT_EQ(picked(), (std::vector<int32_t>{}));
}

TEST_F(VoiceCueTest, GroupLineCaptionsOneLeaderAndMovesEveryMembersMouth) {
    constexpr uint32_t actors = 0x80800000, size = 872;
    const uint16_t types[] = {101, 127, 103, 105, 102};
    // The last actor has no slot. It must be skipped, not captioned through address 0.
    const uint32_t slots[] = {0x80790000, 0x80790100, 0x80790200, 0x80790300, 0};
    for (uint32_t i = 0; i < 5; ++i) speaker(actors + size * i, types[i], slots[i]);
    at(game::world::record + game::world::wr::actors).u32(actors);
    at(game::world::record + game::world::wr::actor_count).s32(5);
    // Collects each caption start as slot and leader mark, in the order of the actor array, and
    // checks on the way that all carry the picked id and the group mark.
    const auto starts = [&] {
        std::vector<std::pair<uint32_t, uint32_t>> out;  // slot, leader
        for (const auto& c : fakes.calls_of("cue_caption_start")) {
            EXPECT_EQ(c.a[1], 77u);
            EXPECT_EQ(c.a[2], 1u) << "a group line";
            out.emplace_back(c.a[0], c.a[3]);
        }
        return out;
    };
    // Who joins depends on the actor that leads. Led by the actor of type 127, types 101 and 103
    // join and 105 does not; led by type 101 in the next call, it stands alone.
    call(game::cue_voice_group, {actors + size, 20001});
    using Starts = std::vector<std::pair<uint32_t, uint32_t>>;
    EXPECT_EQ(starts(), (Starts{{slots[0], 0}, {slots[1], 1}, {slots[2], 0}}));
    ASSERT_EQ(count("snd_play_voice_flat"), 1u);
    // One sound serves the whole group, so it is started without an owner.
    EXPECT_EQ(fakes.calls_of("snd_play_voice_flat")[0].a[1], 0u);

    fakes.clear_calls();
    call(game::cue_voice_group, {actors, 20001});
    EXPECT_EQ(starts(), (Starts{{slots[0], 1}}));

    // Only the actors the array holds are read; a stream id starts the stream.
    fakes.clear_calls();
    // With a count of 2 the third actor is still in memory but must not be reached, so its slot is
    // missing from the result.
    at(game::world::record + game::world::wr::actor_count).s32(2);
    call(game::cue_voice_group, {actors + size, 30500});
    EXPECT_EQ(starts(), (Starts{{slots[0], 0}, {slots[1], 1}}));
    ASSERT_EQ(count("snd_start_stream"), 1u);
    EXPECT_EQ(fakes.calls_of("snd_start_stream")[0].a[1], 30500u);

    // No definition: no member is set up, the voice call gets -1; no array, no members.
    fakes.clear_calls();
    // A failed pick stops the captions, yet the voice player is still called and given the -1.
    pick_result = -1;
    call(game::cue_voice_group, {0, 20001});
    EXPECT_TRUE(starts().empty());
    EXPECT_EQ(fakes.calls_of("snd_play_voice_flat")[0].a[0], 0xFFFFFFFFu);
    pick_result = 77;
    fakes.clear_calls();
    // The count is still 2, so the null array itself has to stop the walk. The sound plays all the
    // same.
    at(game::world::record + game::world::wr::actors).u32(0);
    call(game::cue_voice_group, {actors, 20001});
    EXPECT_TRUE(starts().empty());
    EXPECT_EQ(count("snd_play_voice_flat"), 1u);
}

TEST_F(VoiceCueTest, ScriptedLinesUseTheParticipantsKeyRowAndReportTheLength) {
    constexpr uint32_t first = 0x80790000, last = 0x80790100;
    at(0x80104040).s32(2);
    at(0x80104048).u32(first).u32(last);
    at(first).u8(0).u8(0).u8(0).u8(2);  // key row 2
    at(last).u8(0).u8(0).u8(0).u8(1);
    // Key rows are 12 bytes long and begin with a type: row 2 holds 104, which leads to voice set
    // 14, and row 1 holds 110, which leads to set 20.
    kalvo::write_u16(rdram, 0x800ADA64 + 12 * 2, 104);
    kalvo::write_u16(rdram, 0x800ADA64 + 12 * 1, 110);
    at(0x800C41BC).u32(0x80123450);
    at(0x800A88E0).f32(2.5f);

    call(game::cue_voice_scripted, {24000});
    EXPECT_EQ(count("snd_play_flat"), 0u) << "the line is off";
    at(0x800C0D58).u32(1);
    call(game::cue_voice_scripted, {24000});
    ASSERT_EQ(count("snd_play_flat"), 1u);
    EXPECT_EQ(fakes.calls_of("snd_play_flat")[0].a[0], static_cast<uint32_t>(line(14, 102)));
    // The second argument is the value stored at 0x800C41BC, passed on as it is.
    EXPECT_EQ(fakes.calls_of("snd_play_flat")[0].a[1], 0x80123450u);

    // Definitions are 8 bytes each and are indexed by the picked id, 77. The low 12 bits of the
    // half-word at +2 hold the length: 0xF123 gives 0x123, or 291, so 293.5 is reported with the
    // 2.5 added.
    kalvo::write_u16(rdram, defs + 8 * 77 + 2, 0xF123);
    call(game::cue_voice_scripted, {24001});
    EXPECT_EQ(picked(), (std::vector<int32_t>{line(20, 103)}));
    EXPECT_EQ(word(0x800C0D60), 1u);
    EXPECT_EQ(kalvo::read_f32(rdram, 0x800C0D64), 0x123 + 2.5f);
    EXPECT_EQ(fakes.calls_of("snd_play_voice_flat")[0].a[0], 77u);

    // Without a picked id there is no definition to read, so the reported length is the added 2.5
    // alone.
    pick_result = -1;
    call(game::cue_voice_scripted, {24001});
    EXPECT_EQ(kalvo::read_f32(rdram, 0x800C0D64), 2.5f);

    // No participants: nothing is read or played.
    fakes.clear_calls();
    // The pointers stay in the list, so the count of 0 is what must keep both lines from reading
    // them.
    at(0x80104040).s32(0);
    call(game::cue_voice_scripted, {24001});
    call(game::cue_voice_scripted, {24000});
    EXPECT_TRUE(fakes.calls().empty());
}

TEST_F(VoiceCueTest, TheWindowSilencesEveryGatedCue) {
    // Every line of the set is defined and the cooldown is 0 for each row, so a missing window
    // check would show up as a spoken line or a draw.
    define_all_but({});
    window = true;
    constexpr uint32_t other = 0x80770000;
    kalvo::write_u16(rdram, other + 0xD8, 1004);
    struct Row {
        const char* name;
        kalvo_func cue;
        std::initializer_list<uint32_t> args;
    } rows[] = {
        {"event", game::cue_voice_event, {A, 3, 0, 1}},
        {"hit by actor", game::cue_voice_hit_by_actor, {A, 0}},
        {"hit by object", game::cue_voice_hit_by_object, {A, other}},
        {"by actor type", game::cue_voice_by_actor_type, {A, other}},
        {"creature", game::cue_voice_creature_reaction, {A, other, 1}},
        {"enemy", game::cue_voice_enemy_hit, {A, other, 1}},
        {"item", game::cue_voice_item, {A, A, 705}},
        {"special", game::cue_voice_enemy_special, {A, 1023}},
        {"141/142", game::cue_voice_event_141_142, {}},
        {"140", game::cue_voice_event_140, {}},
        {"100/136", game::cue_voice_event_100_136, {A}},
        {"138/139", game::cue_voice_event_138_139, {A, 1}},
        {"66/137", game::cue_voice_event_66_137, {101, 1}},
        {"trigger", game::cue_voice_trigger_144, {162, 1}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        fakes.clear_calls();
        drawn = 0;
        at(S + 0x24).f32(0);
        call(r.cue, r.args);
        // Asking whether the window is open is the one call a gated cue may make. It has to come
        // before the random draws too, or the sequence would shift.
        for (const auto& c : fakes.calls()) EXPECT_EQ(c.name, "levelflow_in_window");
        EXPECT_EQ(drawn, 0);
        EXPECT_EQ(cooldown(), 0.0f);
    }
    EXPECT_EQ(call(game::cue_voice_allowed).v0, 0u);
    // The ungated ones still speak.
    kalvo::write_u16(rdram, 0x800ADFCC, set_a);
    fakes.clear_calls();
    // These two take their voice set from the table at 0x800ADFCC, whose first entry is filled
    // above, and do not ask for the window.
    call(game::cue_voice_first_player, {12, 0xFFFFFFFF});
    call(game::cue_voice_play_direct, {0, 12});
    EXPECT_EQ(picked().size(), 2u);
}

TEST_F(VoiceCueTest, SmallerCuesPickTheirEvents) {
    // Sets 12 and 9 each get one line, so the cues that use another set than set_a can be
    // recognised in the list of picks.
    std::vector<int32_t> lines{line(12, 66), line(9, 8)};
    for (int32_t e = 0; e < 300; ++e)
        if (e != 100) lines.push_back(line(set_a, e));
    define(lines);
    kalvo::write_u16(rdram, 0x800ADFCC + 2 * 3, 9);
    // The value that chooses between 141 and 142 is passed in a float register, so the caller's
    // context is filled by hand: 0.75 gives 141 and 0.5 gives 142.
    fh_test::GameCaller caller(rdram);
    caller.context().f12.fl = 0.75f;
    caller.call(game::cue_voice_event_141_142, {});
    fh_test::GameCaller low(rdram);
    low.context().f12.fl = 0.5f;
    low.call(game::cue_voice_event_141_142, {});
    call(game::cue_voice_enemy_special, {A, 1023});
    call(game::cue_voice_enemy_special, {A, 1200});
    // Type 1100 has no special line. Its missing entry in the expected list is the check.
    call(game::cue_voice_enemy_special, {A, 1100});
    // 599 chooses event 100, which is undefined and falls back to 136, and 600 chooses 136
    // directly. The same line appears twice for two different reasons.
    script({599, 600});
    call(game::cue_voice_event_100_136, {A});  // 100 undefined: its fallback 136
    call(game::cue_voice_event_100_136, {A});
    call(game::cue_voice_event_66_137, {102, 1});
    call(game::cue_voice_play_direct, {3, 8});
    // A first argument of -1 plays nothing, so the expected list ends with the direct play before
    // it.
    call(game::cue_voice_first_player, {0xFFFFFFFF, 5});
    EXPECT_EQ(picked(), (std::vector<int32_t>{line(set_a, 141), line(set_a, 142), line(set_a, 50), line(set_a, 51),
                                              line(set_a, 136), line(set_a, 136), line(12, 66), line(9, 8)}));
    // 140 posts the screen effect on the main view after its line.
    call(game::cue_voice_event_140);
    ASSERT_EQ(count("hud_msg_post"), 1u);
    const auto post = fakes.calls_of("hud_msg_post")[0];
    EXPECT_EQ(post.a[0], 0x800CBF48u);
    EXPECT_EQ(post.a[1], 0x800CBF88u);
    EXPECT_EQ(post.a[2], 0x800A88D0u);
    // 138/139: the line by chance when defined, else the effect sound.
    fakes.clear_calls();
    script({199, 200});
    call(game::cue_voice_event_138_139, {A, 1});
    call(game::cue_voice_event_138_139, {A, 0});
    EXPECT_EQ(picked(), (std::vector<int32_t>{line(set_a, 139)}));
    ASSERT_EQ(count("snd_play_flat"), 1u);
    EXPECT_EQ(fakes.calls_of("snd_play_flat")[0].a[0], 9010u);
}

}  // namespace
}  // namespace character_test

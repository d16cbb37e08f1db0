// Breakable objects: hits of the accepted damage kinds taking the health down to
// the broken state (2 for classes that ask), set-up by the world bit, the broken
// and crumbling ends with their triggers, sounds, effects and drops (once per drop
// bit, and only while the level is in play), and the small hooks of their rows.
// The state table's broken rows run the real on-enter hooks; the drops are the
// real once-per-bit burst over a one-row drop table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "level_kind_fixture.h"

namespace actor_test {
namespace {

namespace ac = game::actor;
namespace bh = game::behaviour;
namespace br = game::breakable;
namespace lk = game::level_kind;

// SetUp builds the table here: one row of drop bit 0x10 and effect 77, closed by a zero word. A
// class mask without bit 0x10 therefore drops nothing.
constexpr uint32_t drop_effects = 0x800AE4FC, drop_effect = 77;
// Code addresses used as the on-enter hooks of states 1 and 2, so entering either state runs the
// real routine.
constexpr uint32_t break_hook = 0x0024CC28, crumble_hook = 0x0024CDA4;

class BreakableTest : public LevelKindTest {
protected:
    void SetUp() override {
        LevelKindTest::SetUp();
        // Row 0 has no hook, so returning an object to the whole state has no side effects and a
        // test can break it again.
        table(br::state_table, {{0}, {1, break_hook}, {2, crumble_hook}});
        level.set_u32(b + bh::state_table, br::state_table);
        level.set_u32(cls + lk::class_flags, br::takes_hits);
        level.set_u32(cls + br::broken_anim, 0);
        // Sounds and effects begin at 0xFFFFFFFF, and a test writes a number into those it wants
        // to see used.
        level.set_u32(cls + br::broken_effect, 0xFFFFFFFF);
        level.set_u32(cls + br::broken_sound, 0xFFFFFFFF);
        level.set_u32(cls + br::crumble_effect, 0xFFFFFFFF);
        level.set_u32(cls + br::crumble_sound, 0xFFFFFFFF);
        level.set_u32(drop_effects, 0x10);
        level.set_u32(drop_effects + 4, drop_effect);
        level.set_u32(drop_effects + 8, 0);
        // The starting health that the damage cases count down from.
        kalvo::write_u16(rdram, b + bh::health, 200);
        set_state(0);
        // Tests call SetUp again inside loops, while the fakes have to be registered only once per
        // test.
        if (!first_set_up()) return;
        fakes.fake("trig_fire_for_actor").args({"actor", "mask", "by"});
        // The fifth and sixth arguments are passed on the stack. They follow the four register
        // arguments, so the tests find them as shown[4] and shown[5].
        fakes.fake("snd_play").args({"id", "x", "y", "z"}).stack(0x10, "follow").stack(0x14, "owner");
        fakes.fake("actor_emit_effect_forward").args({"actor", "effect", "x", "y"}).stack(0x10, "z");
        fakes.fake("fx_spawn_at_probe_hit").args({"actor"}).stack(0x10, "effect");
        // A fixed draw keeps the spawned drops the same from run to run.
        fakes.fake("rand_float_range").returns_f0(0.5f);
    }
    // Hands the message straight to the object's handler, without the delivery code. Only the
    // amount and the kind are filled in. The default kind is the plain hit, which a class with
    // takes_hits accepts.
    void hit(int32_t damage, uint32_t kind = 0x80000) {
        const uint32_t m = level.alloc(20);
        level.set_u32(m + game::actor_message::amount, static_cast<uint32_t>(damage));
        level.set_u32(m + game::actor_message::kind, kind);
        call(game::breakable_on_message, {a, b, m});
    }
    uint16_t health() const { return u16(b + bh::health); }
    // Gives the order of the calls as well as their presence. Random draws are left out because
    // their number is not part of what is tested.
    std::vector<std::string> names() const {
        std::vector<std::string> r;
        for (const fh_test::FakeCall& c : fakes.calls())
            if (c.name != "rand_float_range") r.push_back(c.name);
        return r;
    }
};

TEST_F(BreakableTest, HitsOfAcceptedKindsTakeTheHealthDownToTheBrokenState) {
    struct Case {
        const char* name;
        uint32_t class_flags, kind;
        int32_t damage;
        uint16_t health;
        int8_t state;
    };
    // Health stops at 0: 300 on 200 gives 0, not -100, and 200 on 200 already breaks. A kind with
    // the blast bit counts as a blast even if the hit bit is set too, so a class taking only hits
    // ignores it. For INT32_MIN, 200 minus the damage is 2147483848, which wraps to a negative
    // number in 32 bits, and the object must still end broken at 0.
    const Case cases[] = {
        {"300 on 200", br::takes_hits, 0x80000, 300, 0, 1},
        {"300 on 200, class breaking to 2", br::takes_hits | br::breaks_to_2, 0x80000, 300, 0, 2},
        {"200 on 200", br::takes_hits, 0x80000, 200, 0, 1},
        {"50 on 200", br::takes_hits, 0x80000, 50, 150, 0},
        {"a blast on a class without blasts", br::takes_hits, 0x200000 | 0x80000, 100000, 200, 0},
        {"a blast on a class of blasts", br::takes_blasts, 0x200000, 50, 150, 0},
        {"a hit on a class of blasts alone", br::takes_blasts, 0x80000, 300, 200, 0},
        {"past the signed range", br::takes_hits, 0x80000, INT32_MIN, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Brings health back to 200 and state to 0. The class flags are reset as well, so they are
        // written after it.
        SetUp();
        level.set_u32(cls + lk::class_flags, c.class_flags);
        hit(c.damage, c.kind);
        EXPECT_EQ(health(), c.health);
        EXPECT_EQ(state(), c.state);
    }
}

TEST_F(BreakableTest, SetUpByTheWorldBit) {
    level.set_u32(cls + br::broken_sound, 0x00010020);
    level.set_u32(cls + br::broken_effect, 5);
    level.set_u32(cls + br::broken_drops, 0xFF);
    for (bool broken : {false, true}) {
        SCOPED_TRACE(broken ? "broken" : "whole");
        SetUp();
        // SetUp has just put 0xFFFFFFFF back into the sound and the effect, so they are given
        // again for each pass. Without them the silence of the broken case would prove nothing.
        level.set_u32(cls + br::broken_sound, 0x00010020);
        level.set_u32(cls + br::broken_effect, 5);
        level.set_u32(cls + br::broken_drops, 0xFF);
        // A null table and a state of 0xFF make sure that the values found afterwards were written
        // by breakable_init.
        level.set_u32(b + bh::state_table, 0);
        kalvo::write_u8(rdram, b + bh::state, 0xFF);
        // The world bit remembers across loads that the object was broken, and it alone decides
        // between state 0 and state 1 here.
        set_bit(a, broken);
        set_flags(a, ac::state_changed | ac::active);
        hook(game::breakable_init);
        EXPECT_EQ(word(b + bh::state_table), br::state_table);
        EXPECT_EQ(word(b + bh::think_hook), 0x0024CBC8u);
        EXPECT_EQ(word(b + bh::message_hook), 0x0024CF80u);
        EXPECT_EQ(state(), broken ? 1 : 0);
        EXPECT_EQ((flags(a) & ac::state_changed) != 0, !broken);
        EXPECT_EQ((flags(a) & ac::collision_move) != 0, !broken) << "whole objects can be hit";
        EXPECT_EQ((flags(a) & 0x40000000) != 0, broken) << "set up before play";
        // Broken before play: the triggers are asked, but no sound, effect or drops.
        EXPECT_EQ(names(), broken ? std::vector<std::string>{"trig_fire_for_actor"} : std::vector<std::string>{});
        // The class mask 0xFF includes the table's bit 0x10, so a drop was possible. Its once-only
        // bit must stay clear as long as nothing was dropped.
        EXPECT_EQ(word(b), 0u) << "no drop bit";
    }
}

TEST_F(BreakableTest, BreakingInPlayFiresSoundsEffectAndDropsOncePerBit) {
    // Sounds, effects and drops depend on this; the triggers do not, as
    // BreakingBeforePlayOnlyFiresTheTriggers shows.
    in_play(true);
    // The high half-word must not reach the sound call. The low one has its top bit set, so sign
    // extension would show as 0xFFFF8020 in place of 0x8020.
    level.set_u32(cls + br::broken_sound, 0x00018020);
    level.set_u32(cls + br::broken_effect, 5);
    level.set_u32(cls + br::broken_drops, 0x10);
    set_flags(a, ac::collision_move | ac::active | ac::state_changed);
    hit(300);
    EXPECT_EQ(state(), 1);
    EXPECT_TRUE(bit(a));
    // The class has 0 as its broken animation, so there is nothing to wait for and the object is
    // frozen on entering the state.
    EXPECT_EQ(flags(a) & (ac::collision_move | ac::active | ac::state_changed), 0u) << "freezes at once without an animation";
    EXPECT_EQ(names(), (std::vector<std::string>{"trig_fire_for_actor", "snd_play", "actor_emit_effect_forward",
                                                 "fx_spawn_at_probe_hit"}));
    const fh_test::FakeCall fired = fakes.calls_of("trig_fire_for_actor")[0];
    // The object is passed both as the actor and as the one who caused the trigger.
    EXPECT_EQ((std::array<uint32_t, 3>{fired.a[0], fired.a[1], fired.a[2]}), (std::array<uint32_t, 3>{a, 0x40000, a}));
    const fh_test::FakeCall sound = fakes.calls_of("snd_play")[0];
    EXPECT_EQ(sound.a[0], 0x8020u) << "the low half-word";
    EXPECT_EQ(sound.a[1], fbits(1.5f));
    EXPECT_EQ(sound.a[3], fbits(8.0f));
    EXPECT_EQ(sound.shown[4].second, "0");
    EXPECT_EQ(sound.shown[5].second, "0");
    const fh_test::FakeCall effect = fakes.calls_of("actor_emit_effect_forward")[0];
    EXPECT_EQ(effect.a[1], 5u);
    EXPECT_EQ(effect.shown[4].second, fh_test::show_word(fbits(8.0f)));
    // The mask 0xC covers two once-only bits, one for the drops of breaking and one for those of
    // crumbling. Only the first is used up so far.
    EXPECT_EQ(word(b) & 0xC, br::broken_drop_bit);

    // Broken again (the level's own order): drops of bit 4 are not spawned twice;
    // crumbling spawns its own once and keeps the world bit.
    fakes.clear_calls();
    // Going through the whole state enters state 1 anew, so its on-enter hook runs a second time.
    set_state(0);
    set_state(1);
    EXPECT_TRUE(fakes.calls_of("fx_spawn_at_probe_hit").empty());
    level.set_u32(cls + br::crumble_drops, 0x10);
    level.set_u32(cls + br::crumble_anim, 3);
    // Cleared by hand, so that a crumbling hook that set the bit would be caught.
    set_bit(a, false);
    set_flags(a, ac::collision_move | ac::active);
    // Run twice: the first pass spawns the drops and sets its bit, the second finds the bit set
    // and spawns nothing.
    for (int i = 0; i < 2; ++i) hook(game::func_0024CDA4);
    EXPECT_EQ(fakes.calls_of("fx_spawn_at_probe_hit").size(), 1u);
    EXPECT_EQ(word(b) & 0xC, 0xCu);
    EXPECT_FALSE(bit(a)) << "crumbling leaves the world bit";
    EXPECT_EQ(flags(a), ac::active) << "an animation to play: not frozen yet";
    // One from breaking again and two from the crumbling passes: triggers have no once-only bit
    // and fire on each entry.
    EXPECT_EQ(fakes.calls_of("trig_fire_for_actor").size(), 3u);
}

// The same class data as in play, but with in_play never called. The drop bit stays clear, so a
// drop that was not made is not counted as spent.
TEST_F(BreakableTest, BreakingBeforePlayOnlyFiresTheTriggers) {
    level.set_u32(cls + br::broken_sound, 0x20);
    level.set_u32(cls + br::broken_effect, 5);
    level.set_u32(cls + br::broken_drops, 0x10);
    hit(300);
    EXPECT_EQ(names(), std::vector<std::string>{"trig_fire_for_actor"});
    EXPECT_EQ(word(b), 0u);
}

TEST_F(BreakableTest, RowHooks) {
    // Animation callbacks.
    EXPECT_EQ(call(game::func_0024CBFC, {a, b}).v0, 21300u) << "default whole animation";
    // Three different numbers, so a callback reading its neighbour's field would return the wrong
    // one.
    level.set_u32(cls + br::whole_anim, 11);
    level.set_u32(cls + br::broken_anim, 12);
    level.set_u32(cls + br::crumble_anim, 13);
    EXPECT_EQ(call(game::func_0024CBFC, {a, b}).v0, 11u);
    EXPECT_EQ(call(game::func_0024CC18, {a, b}).v0, 12u);
    EXPECT_EQ(call(game::func_0024CD94, {a, b}).v0, 13u);
    // Freezing once played through, by class flag.
    struct Freeze {
        kalvo_func hook;
        uint32_t flag;
    };
    // Each hook is paired with its own class flag, and all four combinations of flag and play
    // count are tried.
    for (const Freeze& f : {Freeze{game::func_0024CD4C, br::freeze_broken}, Freeze{game::func_0024CEA8, br::freeze_crumbled}}) {
        for (uint32_t class_flags : {0u, f.flag}) {
            for (uint8_t plays : {0, 1}) {
                level.set_u32(cls + lk::class_flags, class_flags);
                set_flags(a, ac::active | ac::state_changed | ac::collision_move);
                set_play_count(plays);
                hook(f.hook);
                // Both are needed: the class must ask for it and the animation must have played
                // through at least once.
                const bool frozen = class_flags != 0 && plays != 0;
                // Freezing takes away active and state_changed but leaves collision_move, which is
                // the on-enter hook's to clear.
                EXPECT_EQ(flags(a), frozen ? ac::collision_move : ac::active | ac::state_changed | ac::collision_move)
                    << class_flags << " " << int(plays);
            }
        }
    }
    // The level's order to break.
    hook(game::func_0024CEF0);
    // No damage was dealt: the order alone enters the broken state and records it in the world
    // bit.
    EXPECT_EQ(state(), 1);
    EXPECT_TRUE(bit(a));
    // The parameter record's bit.
    call(game::func_0024CF2C, {parameters(0, 6)});
    // The bit belongs to actor 6, named by the parameter record, and not to the object under test.
    EXPECT_TRUE(bit(level.actor(6)));
    // The damage-kind tests.
    const uint32_t m = level.alloc(20);
    // The last kind carries both bits and has to be treated as a blast.
    for (uint32_t kind : {0x80000u, 0x200000u, 0x280000u}) {
        level.set_u32(m + game::actor_message::kind, kind);
        const bool blast = (kind & 0x200000) != 0;
        // This test returns the masked bit itself, 0x200000, while the next returns 0 or 1.
        // Callers may compare the first with zero but not with 1.
        EXPECT_EQ(call(game::func_0024CF5C, {m}).v0, blast ? 0x200000u : 0u);
        EXPECT_EQ(call(game::func_0024CF6C, {m}).v0, blast ? 0u : 1u);
    }
}

}  // namespace
}  // namespace actor_test

// The common trigger actions, called as the action table calls them: what each
// asks of the sound, voice and level-flow services, the slot bit it clears, and
// how the ones gated on a running sequence's firing keep still meanwhile.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actor_fixture.h"
#include "actors/actors.h"
#include "kernel/world.h"

namespace actor_test {
namespace {

namespace ac = game::actor;
// Words in game memory. Tests write the first to hold the gated handlers back, and read the other
// two to see what the ungated end handlers left there.
constexpr uint32_t sequence_firing = 0x800AC990, end_fade = 0x800B2FD0, end_results = 0x800B2FD4;

class TriggerActionTest : public ActorTest {
protected:
    // Also called by hand between table rows, so it must give the same start every time: the level
    // is rebuilt and the answers are reset on each run, while the fakes are registered behind
    // first_set_up().
    void SetUp() override {
        ActorTest::SetUp();
        level.actors(2);
        level.bits({{4, 4, 4, 4}}, 4);
        level.set_level(0);
        actor = level.actor(1);
        level.set_floats(actor + ac::position, {1.5f, -2.0f, 8.0f});
        // Has to come before the early return, or a true left by an earlier pass would survive
        // into a repeated set-up.
        in_window = voice_cue = false;
        if (!first_set_up()) return;
        for (const char* name : {"levelflow_queue_by_id", "snd_music_play", "snd_play", "snd_play_flat",
                                 "snd_set_ambient_sound", "cue_voice_scripted", "cue_voice_group",
                                 "actor_disable_class_1_12"})
            fakes.fake(name).args({"a0", "a1", "a2", "a3"});
        // The answer is looked up when the handler asks, so a test can flip in_window after set-up
        // without registering the fake again.
        fakes.fake("levelflow_in_window").then([this](uint8_t*, kalvo_context* ctx) {
            kalvo::set_result_u32(ctx, in_window ? 1 : 0);
        });
        fakes.fake("cue_voice_trigger_144").args({"value", "play"}).then([this](uint8_t*, kalvo_context* ctx) {
            kalvo::set_result_u32(ctx, voice_cue ? 1 : 0);
        });
    }
    // A trigger with this parameter and value, slot 3, its slot bit set.
    uint32_t trigger(uint16_t parameter, uint16_t value = 0, uint8_t flags = 0x10) {
        fh_test::LevelBuilder::Trigger t;
        t.parameter = parameter;
        t.value = value;
        t.flags = flags;
        t.slot = 3;
        uint32_t r = level.triggers(1, {1}, {t});
        // Set by hand so that a handler which clears the bit can be told from one that leaves it
        // alone.
        call(game::world_bit_set_by_slot, {W, r, 1});
        return r;
    }
    // Own-level form: the actor, its behaviour block, then the trigger. The remote handlers take
    // the trigger alone.
    void own(kalvo_func handler, uint32_t t) { call(handler, {actor, actor + ac::behaviour, t}); }
    bool slot_bit(uint32_t t) { return call(game::world_bit_test_by_slot, {W, t}).v0 != 0; }
    // Recorded calls in order, without the window query: that is a question a handler asks, not
    // something it sets going.
    std::vector<std::string> names() const {
        std::vector<std::string> r;
        for (const fh_test::FakeCall& c : fakes.calls())
            if (c.name != "levelflow_in_window") r.push_back(c.name);
        return r;
    }

    uint32_t actor = 0;
    bool in_window = false, voice_cue = false;
};

struct Gated {
    const char* name;
    kalvo_func handler;
    // True goes through own(); false passes the trigger as the single argument.
    bool own_form;
    std::vector<std::string> calls;  // with the sequence not firing
    uint32_t a0, a1;                 // of the last call: 0xA for the actor, 0xB for the trigger
};

TEST_F(TriggerActionTest, GatedHandlersKeepStillWhileASequenceFires) {
    // The parameter 0xFFFE shows how a handler widens it: music, ambient and voice pass it
    // unsigned, the two sound handlers sign-extend it to 0xFFFFFFFE. The 0x3FC00000 of the sound
    // row is the bit pattern of 1.5f, the actor's x.
    const Gated rows[] = {
        {"sequence", game::trig_act_sequence, true, {"cue_voice_trigger_144", "levelflow_queue_by_id"}, 0xA, 0xB},
        {"sequence remote", game::trig_act_sequence_remote, false, {"levelflow_queue_by_id"}, 0, 0xB},
        {"music", game::trig_act_music, true, {"snd_music_play"}, 0xFFFE, 0},
        {"sound", game::trig_act_sound, true, {"snd_play"}, 0xFFFFFFFE, 0x3FC00000},
        {"music remote", game::trig_act_music_remote, false, {"snd_music_play"}, 0xFFFE, 0},
        {"sound remote", game::trig_act_sound_remote, false, {"snd_play_flat"}, 0xFFFFFFFE, 0},
        {"listeners", game::trig_act_listeners, true, {"snd_set_ambient_sound"}, 0xFFFE, 0},
        {"listeners remote", game::trig_act_listeners_remote, false, {"snd_set_ambient_sound"}, 0xFFFE, 0},
        {"voice", game::trig_act_voice, true, {"cue_voice_group"}, 0xA, 0xFFFE},
        {"voice remote", game::trig_act_voice_remote, false, {"cue_voice_group"}, 0, 0xFFFE},
    };
    for (const Gated& g : rows) {
        SCOPED_TRACE(g.name);
        for (bool firing : {true, false}) {
            // Both passes need an empty call record and a fresh trigger, since the checks compare
            // the whole record.
            SetUp();
            level.set_u32(sequence_firing, firing ? 1 : 0);
            uint32_t t = trigger(0xFFFE, 20);
            if (g.own_form)
                own(g.handler, t);
            else
                call(g.handler, {t});
            if (firing) {
                EXPECT_TRUE(names().empty());
                EXPECT_TRUE(slot_bit(t)) << "kept for the next level set-up";
                continue;
            }
            EXPECT_EQ(names(), g.calls);
            EXPECT_FALSE(slot_bit(t));
            // For the sequence row this is the level-flow request, not the voice cue that comes
            // before it.
            const fh_test::FakeCall& last = fakes.calls().back();
            // 0xA and 0xB are swapped for the actor's and the trigger's address, which exist only
            // after set-up. A row therefore cannot use them as literal values.
            auto expect = [&](uint32_t want, uint32_t got) { EXPECT_EQ(got, want == 0xA ? actor : want == 0xB ? t : want); };
            expect(g.a0, last.a[0]);
            expect(g.a1, last.a[1]);
        }
    }
}

TEST_F(TriggerActionTest, SoundAtTheActorOrFlatInsideTheWindow) {
    uint32_t t = trigger(0x8001);
    own(game::trig_act_sound, t);
    // Kept in a named vector because the reference below points into it.
    const std::vector<fh_test::FakeCall> played = fakes.calls_of("snd_play");
    ASSERT_EQ(played.size(), 1u);
    const fh_test::FakeCall& at = played[0];
    // Bit 15 is set, so 0x8001 widens to -32767.
    EXPECT_EQ(at.a[0], 0xFFFF8001u) << "the id is signed";
    EXPECT_EQ(at.a[1], fbits(1.5f));
    EXPECT_EQ(at.a[2], fbits(-2.0f));
    EXPECT_EQ(at.a[3], fbits(8.0f));
    // Arguments five and six travel on the caller's stack, after the 16 bytes reserved for a0 to
    // a3: here a zero and then the actor.
    EXPECT_EQ(kalvo::read_u32(rdram, at.sp + 0x10), 0u);
    EXPECT_EQ(kalvo::read_u32(rdram, at.sp + 0x14), actor);

    in_window = true;
    // Without this, names() would still list the snd_play of the first half.
    fakes.clear_calls();
    t = trigger(12);
    own(game::trig_act_sound, t);
    EXPECT_EQ(names(), (std::vector<std::string>{"snd_play_flat"}));
    EXPECT_EQ(fakes.calls_of("snd_play_flat")[0].a[0], 12u);
    EXPECT_EQ(fakes.calls_of("snd_play_flat")[0].a[1], actor);
    EXPECT_FALSE(slot_bit(t));
}

// 24000 and 24001 are the scripted lines; the neighbours 23999 and 24002 pin both edges of that
// range.
TEST_F(TriggerActionTest, VoiceLines) {
    struct Row {
        uint16_t parameter;
        const char* routine;
    } rows[] = {{24000, "cue_voice_scripted"}, {24001, "cue_voice_scripted"}, {24002, "cue_voice_group"},
                {23999, "cue_voice_group"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.parameter);
        fakes.clear_calls();
        own(game::trig_act_voice, trigger(r.parameter));
        ASSERT_EQ(names(), (std::vector<std::string>{r.routine}));
        const fh_test::FakeCall& c = fakes.calls().back();
        // The scripted cue gets the id first; the group cue gets the actor first and the id
        // second.
        if (std::string(r.routine) == "cue_voice_scripted") {
            EXPECT_EQ(c.a[0], r.parameter);
        } else {
            EXPECT_EQ(c.a[0], actor);
            EXPECT_EQ(c.a[1], r.parameter);
        }
    }
}

TEST_F(TriggerActionTest, SequenceValues) {
    // 197 takes the class-1 and class-12 actors out of play first.
    uint32_t t = trigger(0, 197);
    own(game::trig_act_sequence, t);
    // The order counts as well: the actors are disabled before the cue is tried, and the request
    // is queued last.
    EXPECT_EQ(names(), (std::vector<std::string>{"actor_disable_class_1_12", "cue_voice_trigger_144",
                                                 "levelflow_queue_by_id"}));
    EXPECT_EQ(fakes.calls_of("cue_voice_trigger_144")[0].a[1], 1u) << "the cue plays its line";
    EXPECT_FALSE(slot_bit(t));
    // The flags byte keeps the 0x10 that trigger() gave it, so the trigger still counts as fired.
    EXPECT_EQ(byte(t + 0x0E), 0x10);

    // A voice cue that plays leaves the trigger ready and its slot bit set.
    fakes.clear_calls();
    // The cue now reports that it played, and the handler stops there: nothing is queued and the
    // flags byte goes from 0x10 back to 0.
    voice_cue = true;
    t = trigger(0, 161);
    own(game::trig_act_sequence, t);
    EXPECT_EQ(names(), (std::vector<std::string>{"cue_voice_trigger_144"}));
    EXPECT_EQ(byte(t + 0x0E), 0);
    EXPECT_TRUE(slot_bit(t));
}

TEST_F(TriggerActionTest, UngatedHandlers) {
    // This would silence the gated handlers; the ones below must act regardless.
    level.set_u32(sequence_firing, 1);
    uint32_t t = trigger(0, 4);
    // Several bits are set, so the result shows that just 0x00100000 is cleared.
    set_flags(actor, 0x02900001);
    own(game::trig_act_clear_actor_flag, t);
    EXPECT_EQ(flags(actor), 0x02800001u);
    // An earlier request of 9 is replaced by the trigger's value 4, not merged with it.
    level.set_u32(end_fade, 9);
    own(game::trig_act_end_fade, t);
    EXPECT_EQ(word(end_fade), 4u);
    own(game::trig_act_end_fade, trigger(0, 0));
    EXPECT_EQ(word(end_fade), 0u) << "value 0 takes the request back";
    // The trigger's value is 4, yet the word becomes 1: this handler raises a flag and ignores the
    // value.
    call(game::trig_act_end_results, {t});
    EXPECT_EQ(word(end_results), 1u);
    call(game::trig_act_nop_1, {t});
    call(game::trig_act_nop_2, {t});
    EXPECT_TRUE(names().empty());
    EXPECT_TRUE(slot_bit(t)) << "none of them touches the slot bit";
}

}  // namespace
}  // namespace actor_test

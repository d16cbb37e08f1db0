// The fighter kind's state hooks: the timed and follow-up hooks as a table,
// the mode changes, the skill raisers with their follow-ups, and the death
// hooks (spawner bookkeeping, the heap block, drops, vanishing, fading, the
// rising death). The services they call are faked where they leave the kind.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "actor_fixture.h"
#include "actors/actors.h"

namespace actor_test {
namespace {

namespace ac = game::actor;
namespace bh = game::behaviour;
namespace fg = game::fighter;

// Runs the state hooks for single frames on a class-one actor. A test writes the inputs into
// memory, calls the hook with the actor and its behaviour block, then reads back memory, the
// recorded service calls and the list of entered states.
class FighterStatesTest : public ActorTest {
protected:
    // Tests call this again in mid-test, so each case starts with a fresh actor and no recorded
    // calls. The fakes are registered on the first call alone, so anything that must start clean
    // for a case has to be reset above the early return.
    void SetUp() override {
        ActorTest::SetUp();
        place_class_one_actor(a, b, c);
        states.clear();
        if (!first_set_up()) return;
        // Records the requested state and also stores it in the behaviour block, so a hook that
        // runs next finds the new state. The play count and the state row are left as they were; a
        // test that needs another play count sets it itself.
        fakes.fake("actor_set_state").args({"actor", "behaviour", "state"}).then([this](uint8_t* m, kalvo_context* x) {
            states.push_back(static_cast<int32_t>(x->r6));
            kalvo::write_u8(m, static_cast<uint32_t>(x->r5) + bh::state, static_cast<uint8_t>(x->r6));
        });
        fakes.fake("trig_fire_for_actor").args({"actor", "mask", "by"});
        fakes.fake("trig_fire_by_id").args({"key", "mask", "by"});
        fakes.fake("world_actor_bit_set").args({"world", "actor", "on"});
        fakes.fake("world_actor_bit_test").returns(0);
        fakes.fake("heap_free").args({"", "block"});
        fakes.fake("player_score_hit").args({"actor", "behaviour"});
        fakes.fake("actor_spawn_drops_once").args({"actor", "flags", "bit", "mask"});
        fakes.fake("cue_voice_enemy_hit").args({"character", "actor", "zero"});
        fakes.fake("actor_stop_attached_sound").args({"actor"});
        fakes.fake("actor_return_to_pool").args({"actor"});
        // No test here writes 6.5 itself, so a field that reads 6.5 afterwards must have come from
        // this draw.
        fakes.fake("rand_float_range").returns_f0(6.5f);
        fakes.fake("levelflow_is_active").returns(0);
    }
    // Counts the calls since the last SetUp, not since the start of the test.
    size_t count(const char* name) const { return fakes.calls_of(name).size(); }
    void run(kalvo_func f) { call(f, {a, b}); }
    // Writes the byte directly, past the faked actor_set_state, so arranging a state leaves no
    // entry in states.
    void set_state_byte(int8_t s) { kalvo::write_u8(rdram, b + bh::state, static_cast<uint8_t>(s)); }
    void set_played(uint8_t n) { kalvo::write_u8(rdram, b + bh::play_count, n); }

    // The actor, its behaviour block and its class record. place_class_one_actor fills them in at
    // every SetUp, so an address copied out of them earlier may not belong to the present case.
    uint32_t a = 0, b = 0, c = 0;
    std::vector<int32_t> states;
};

TEST_F(FighterStatesTest, FollowUpsEnterTheirStatesWhenPlayedThrough) {
    struct Case {
        const char* what;
        kalvo_func hook;
        // Called after SetUp. The lambdas capture this and not b or c, so they write to the actor
        // of the fresh case.
        std::function<void()> arrange;
        bool played;
        // An empty list means that the hook must leave the state alone. The entry '?' is the
        // character code 63 used as a state number.
        std::vector<int32_t> states;
    } cases[] = {
        {"done then 11", game::fighter_done_then_11, [] {}, true, {11}},
        {"done then 11, not played", game::fighter_done_then_11, [] {}, false, {}},
        {"the copy", game::func_00247990, [] {}, true, {11}},
        {"done then any", game::fighter_done_then_any, [] {}, true, {'?'}},
        {"timer then 2", game::fighter_timer_then_2, [this] { level.set_f32(b + fg::step_timer, 1.0f); }, false, {2}},
        {"timer then 2, time left", game::fighter_timer_then_2, [this] { level.set_f32(b + fg::step_timer, 1.5f); },
         false, {}},
        {"activate if allowed", game::fighter_activate_if_allowed, [] {}, false, {2}},
        {"activate, quiet class", game::fighter_activate_if_allowed,
         [this] { level.set_u32(c + fg::class_flags, 0x800); }, false, {}},
        {"walk state: slot 2 of 10 walks the path at once", game::fighter_pick_walk_state,
         [this] { kalvo::write_u8(rdram, b + fg::slots + 2, 10); }, false, {3}},
        {"walk state: no path slot", game::fighter_pick_walk_state, [] {}, false, {4}},
        {"walk state: override waits", game::fighter_pick_walk_state, [this] { level.set_u32(c + 0x1C, 9); },
         false, {}},
        {"walk state: override played", game::fighter_pick_walk_state, [this] { level.set_u32(c + 0x1C, 9); },
         true, {4}},
        {"special a, slot 12: 48", game::fighter_special_done_a,
         [this] { kalvo::write_u8(rdram, b + fg::slots, 12); }, true, {48}},
        {"special b: 11", game::fighter_special_done_b, [] {}, true, {11}},
        {"wait activation in state 0", game::fighter_wait_activation, [] {}, false, {2}},
        {"wait activation in state 1", game::fighter_wait_activation, [this] { set_state_byte(1); }, false, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SetUp();
        k.arrange();
        set_played(k.played ? 1 : 0);
        states.clear();
        run(k.hook);
        EXPECT_EQ(states, k.states);
    }
}

// Each hook runs twice, before and after a play-through. The mode has to be stored on both frames,
// but state 4 is entered on the second one alone.
TEST_F(FighterStatesTest, ModeChangeHooksStoreTheirModeEveryFrame) {
    struct Case {
        kalvo_func hook;
        uint8_t mode;
    } cases[] = {{game::func_002479B8, 1}, {game::func_002479E4, 2}, {game::func_00247A10, 0},
                 {game::func_00247A38, 2}, {game::func_00247A64, 0}, {game::func_00247A8C, 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.mode));
        SetUp();
        // 7 is a mode that no row expects, so finding the row's mode afterwards proves that the
        // hook wrote it.
        kalvo::write_u8(rdram, b + bh::movement_mode, 7);
        run(k.hook);
        EXPECT_EQ(byte(b + bh::movement_mode), k.mode);
        EXPECT_TRUE(states.empty());
        // Spoils the byte again; without this the second check would pass on the value left by the
        // first run.
        kalvo::write_u8(rdram, b + bh::movement_mode, 7);
        set_played(1);
        run(k.hook);
        EXPECT_EQ(byte(b + bh::movement_mode), k.mode);
        EXPECT_EQ(states, std::vector<int32_t>{4});
    }
}

// The timer comes from the raised skill, not the old one. For the second row that is 3.0 + 0.25 x
// (0.5 x 20) = 5.5, where the old skill of 10 would give 4.25. Two rows end at 255, the largest
// value the skill byte can hold.
TEST_F(FighterStatesTest, SkillRaisersAndTheirFollowUps) {
    struct Case {
        kalvo_func raiser, follow_up;
        uint8_t skill, raised;
        // Addresses of the constants: two factors, the base and the ceiling. Each raiser has its
        // own four words, so the rows also check that no hook reads the constants of another.
        uint32_t ka, kb, kc, ceiling;
    } cases[] = {
        {game::func_00247BEC, game::func_00247C3C, 250, 255, 0x800A8C68, 0x800A8C6C, 0x800A8C70, 0x800A8C74},
        {game::func_00247C98, game::func_00247CE8, 10, 20, 0x800A8C78, 0x800A8C7C, 0x800A8C80, 0x800A8C84},
        {game::func_00247D44, game::func_00247D94, 236, 255, 0x800A8C88, 0x800A8C8C, 0x800A8C90, 0x800A8C94},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.skill));
        SetUp();
        level.set_f32(k.ka, 0.5f);
        level.set_f32(k.kb, 0.25f);
        level.set_f32(k.kc, 3.0f);
        level.set_f32(k.ceiling, 4.0f);
        kalvo::write_u8(rdram, b + bh::skill, k.skill);
        run(k.raiser);
        EXPECT_EQ(byte(b + bh::skill), k.raised);
        // The chosen constants are exact in binary, which is why the results can be compared with
        // EXPECT_EQ. A skill of 255 gives 34.875.
        const float timer = 3.0f + 0.25f * (0.5f * static_cast<float>(k.raised));
        EXPECT_EQ(f32(b + fg::step_timer), timer);
        // The follow-up caps the timer at its ceiling first, then counts down.
        run(k.follow_up);
        // All rows pass the ceiling, so this is 4.0 - 1.0 = 3.0. Counting down first and capping
        // afterwards would leave 4.0.
        EXPECT_EQ(f32(b + fg::step_timer), (timer > 4.0f ? 4.0f : timer) - 1.0f);
        level.set_f32(b + fg::step_timer, 1.0f);
        run(k.follow_up);
        // A single 11 also shows that the first follow-up, with 3.0 left on the timer, entered
        // nothing.
        EXPECT_EQ(states, std::vector<int32_t>{11});
    }
}

// The first half dies with a spawner and a heap block but no attacker, the second with an attacker
// but neither of the others. Together they show that each part of the bookkeeping depends on its
// own field.
TEST_F(FighterStatesTest, DeathBooksTheSpawnerAndFreesTheBlock) {
    const uint32_t spawner = level.alloc(ac::size);
    level.set_class(spawner, level.class_record(3));
    level.set_u32(spawner + ac::behaviour + 0x15C, 1);  // one alive
    level.set_u32(spawner + ac::behaviour + 0x158, 0);  // none left to make
    level.set_u32(b + bh::spawner, spawner);
    level.set_u32(b + bh::extra_block, 0x80345600);
    kalvo::write_u16(rdram, b + bh::health, 30);
    run(game::fighter_die);
    EXPECT_EQ(u16(b + bh::health), 0);
    EXPECT_EQ(byte(b + bh::entered_state), 0xFF);
    EXPECT_EQ(flags(a) & ac::root_motion, ac::root_motion);
    // Order matters here: the dying actor's own trigger fires first with mask 1, then the
    // spawner's with 0x400000, as its one living actor is gone and it has none left to make.
    const auto fired = fakes.calls_of("trig_fire_for_actor");
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[0].a[1], 1u);
    EXPECT_EQ(fired[1].a[0], spawner);
    EXPECT_EQ(fired[1].a[1], 0x400000u);
    EXPECT_EQ(count("world_actor_bit_set"), 1u);
    ASSERT_EQ(count("heap_free"), 1u);
    EXPECT_EQ(fakes.calls_of("heap_free")[0].a[1], 0x80345600u);
    // The pointer is cleared along with the free, so a later pass cannot free the same block
    // twice.
    EXPECT_EQ(word(b + bh::extra_block), 0u);
    EXPECT_EQ(count("player_score_hit"), 0u);
    // Without a spawner or block: nothing booked or freed; a killer actor scores.
    SetUp();
    const uint32_t killer = level.alloc(ac::size);
    kalvo::write_u8(rdram, killer, 1);
    level.set_u32(b + fg::last_attacker, killer);
    kalvo::write_u16(rdram, a + ac::type_code, 2004);
    run(game::fighter_die);
    EXPECT_EQ(count("trig_fire_for_actor"), 1u);
    EXPECT_EQ(count("heap_free"), 0u);
    EXPECT_EQ(count("player_score_hit"), 1u);
    // The expected word is 3 for this type, 2004. The stage drawing, by contrast, stores 1 in the
    // same field when it shows stage 2.
    EXPECT_EQ(word(b + fg::stage2_shown), 3u);
}

// Three frames: one before the play-through, one after it, and one with the state time at 2.5,
// past the 2.0 stored above. The voice cue must come once over all of them.
TEST_F(FighterStatesTest, DyingStepDropsOnceAndSpeaksOnce) {
    level.set_f32(0x800A8BD8, 2.0f);
    const uint32_t ch = level.alloc(ac::size);
    kalvo::write_u8(rdram, ch, 1);
    set_flags(ch, ac::character_body);
    level.set_u32(b + fg::last_attacker, ch);
    level.set_u32(c + 0x20, 0x70);
    level.set_f32(b + bh::state_time, 1.5f);
    run(game::fighter_dying_step);
    EXPECT_EQ(f32(b + bh::state_time), 0.0f) << "held at 0 until played through";
    EXPECT_EQ(count("actor_spawn_drops_once"), 0u);
    set_played(1);
    // Set so that the check for flags of 0 at the end proves the bit was cleared, not merely never
    // set.
    set_flags(a, ac::root_motion);
    run(game::fighter_dying_step);
    level.set_f32(b + bh::state_time, 2.5f);
    run(game::fighter_dying_step);
    EXPECT_EQ(count("cue_voice_enemy_hit"), 1u);
    const auto drops = fakes.calls_of("actor_spawn_drops_once");
    ASSERT_EQ(drops.size(), 2u) << "asked every frame; the bit it keeps makes it once";
    // The second argument is the address of the behaviour block, not a flag value; the service
    // gets the bit 4 and the drop mask 0x70 from the class record beside it.
    EXPECT_EQ(drops[0].a[1], b);
    EXPECT_EQ(drops[0].a[2], 4u);
    EXPECT_EQ(drops[0].a[3], 0x70u);
    EXPECT_EQ(word(b + bh::flags) & bh::removed, bh::removed);
    EXPECT_EQ(flags(a), 0u);
    EXPECT_EQ(states, std::vector<int32_t>{47});
}

// The draw hook is stored as a code address, so it is compared as a number. Both variants drop
// collision_move, but the first also sets 0x4 while the second leaves active in place.
TEST_F(FighterStatesTest, VanishingInstallsTheFadeHooks) {
    const uint32_t tri = level.alloc(16);
    level.set_u32(a + ac::floor_tri, tri);
    set_flags(a, ac::collision_move);
    kalvo::write_u16(rdram, a + ac::attach_mask, 0x7);
    run(game::fighter_vanish);
    EXPECT_EQ(word(b + bh::draw_hook), 0x00248614u);
    EXPECT_EQ(word(b + bh::flags), bh::removed);
    EXPECT_EQ(flags(a), 0x4u);
    EXPECT_EQ(u16(a + ac::attach_mask), 0);
    ASSERT_EQ(count("trig_fire_by_id"), 1u);
    EXPECT_EQ(fakes.calls_of("trig_fire_by_id")[0].a[0], tri);
    EXPECT_EQ(fakes.calls_of("trig_fire_by_id")[0].a[1], 0x80u);
    SetUp();
    // The same floor triangle as before, but for type 1014 the floor trigger must stay silent.
    kalvo::write_u16(rdram, a + ac::type_code, 1014);
    level.set_u32(a + ac::floor_tri, tri);
    run(game::fighter_vanish);
    EXPECT_EQ(count("trig_fire_by_id"), 0u);
    SetUp();
    set_flags(a, ac::collision_move | ac::active);
    run(game::fighter_vanish_b);
    EXPECT_EQ(word(b + bh::draw_hook), 0x00248674u);
    EXPECT_EQ(flags(a), ac::active);
}

// The limit is exclusive: at exactly 3.0 the actor stays, at 3.5 it goes back to the pool. The
// pooled bit survives while active and state_changed are cleared.
TEST_F(FighterStatesTest, FadeOutReturnsAPooledActor) {
    level.set_f32(0x800A8CA4, 3.0f);
    set_flags(a, ac::active | ac::state_changed | ac::pooled);
    level.set_f32(b + bh::state_time, 3.0f);
    run(game::fighter_fade_out_step);
    EXPECT_EQ(count("actor_return_to_pool"), 0u);
    level.set_f32(b + bh::state_time, 3.5f);
    run(game::fighter_fade_out_step);
    EXPECT_EQ(flags(a), ac::pooled);
    EXPECT_EQ(count("actor_return_to_pool"), 1u);
}

// The start hook sets the upward speed and gives up the extra block, and the step hook then
// changes that speed each frame. The word at W + 0x18B0 falls by one per death, here from 5 to 4.
TEST_F(FighterStatesTest, RisingDeathDoublesToTheCeiling) {
    level.set_f32(0x800A8C98, 0.75f);  // start
    level.set_f32(0x800A8C9C, 4.0f);   // ceiling
    level.set_f32(0x800A8CA0, 10.0f);  // time to state 46
    level.set_u32(W + 0x18B0, 5);
    level.set_u32(b + bh::extra_block, 0x80345600);
    run(game::fighter_die_rise);
    EXPECT_EQ(word(W + 0x18B0), 4u);
    EXPECT_EQ(word(b + bh::extra_block), 0u);
    EXPECT_EQ(f32(a + ac::velocity + 4), 0.75f);
    std::vector<float> speeds;
    for (int i = 0; i < 5; ++i) {
        run(game::fighter_rise_death_step);
        speeds.push_back(f32(a + ac::velocity + 4));
    }
    // The speed is compared before it is doubled, so it may pass the ceiling for one frame: 3.0 is
    // below 4.0 and becomes 6.0, the next step puts 6.0 back to 4.0, and 4.0 then holds.
    EXPECT_EQ(speeds, (std::vector<float>{1.5f, 3.0f, 6.0f, 4.0f, 4.0f}));
    EXPECT_TRUE(states.empty());
    level.set_f32(b + bh::state_time, 10.5f);
    run(game::fighter_rise_death_step);
    EXPECT_EQ(states, std::vector<int32_t>{46});
    EXPECT_EQ(word(b + bh::flags) & bh::removed, bh::removed);
}

// The halfword at +8 of the voice slot decides: 1 keeps the actor waiting, 0 lets it go on to
// state 4.
TEST_F(FighterStatesTest, VoiceWaitWithAndWithoutASlot) {
    const uint32_t voice = level.alloc(16);
    kalvo::write_u16(rdram, voice + 8, 1);
    level.set_u32(a + ac::voice_slot, voice);
    run(game::fighter_voice_wait);
    EXPECT_TRUE(states.empty()) << "the line is busy";
    kalvo::write_u16(rdram, voice + 8, 0);
    run(game::fighter_voice_wait);
    EXPECT_EQ(states, std::vector<int32_t>{4});
    // No voice slot counts as not busy.
    SetUp();
    kalvo::write_u16(rdram, a + ac::type_code, 1017);
    // With type 1017 and this special value the wait ends in 51 instead of 4, and leaves 4 in the
    // wait word.
    level.set_u32(b + fg::special, fg::special_4);
    run(game::fighter_voice_wait);
    EXPECT_EQ(states, std::vector<int32_t>{51});
    EXPECT_EQ(word(b + fg::voice_wait_word), 4u);
}

TEST_F(FighterStatesTest, ArmingHooks) {
    level.set_f32(0x800A8C24, 0.5f);
    level.set_f32(0x800A8C28, 0.25f);
    level.set_f32(0x800A8C2C, 2.0f);
    kalvo::write_u8(rdram, b + bh::skill, 40);
    level.set_u32(b + bh::flags, fg::connected);
    set_state_byte(18);
    run(game::fighter_arm_cooldown);
    // 2.0 + 0.25 x (0.5 x 40) = 7.0, the same form as the timers of the skill raisers.
    EXPECT_EQ(f32(b + fg::cooldown), 7.0f);
    EXPECT_EQ(word(b + bh::flags), 0u);
    kalvo::write_u8(rdram, b + fg::slots, 2);
    run(game::fighter_arm_cooldown);
    EXPECT_EQ(f32(b + fg::cooldown), 6.5f) << "the random cool-down of slot 2";
    // Slot 0 still holds 2, so an unchanged 1.0 shows that state 11 takes neither the computed nor
    // the random cool-down.
    set_state_byte(11);
    level.set_f32(b + fg::cooldown, 1.0f);
    run(game::fighter_arm_cooldown);
    EXPECT_EQ(f32(b + fg::cooldown), 1.0f);
    // Look-out: the shared class record takes its radius and depth.
    level.set_f32(0x800A8CAC, 12.5f);
    run(game::fighter_lookout_init);
    EXPECT_EQ(f32(b + fg::lookout_timer), 6.5f);
    EXPECT_EQ(f32(c + 0x24), 12.5f);
    EXPECT_EQ(f32(c + 0x28), 12.5f);
    EXPECT_EQ(word(b + fg::special), fg::special_8);
}

}  // namespace
}  // namespace actor_test

// The first-person weapon actor: the owner check that leaves the third-person
// actor inert, the think hook (cooldown, put-away requests, handlers, a dead owner,
// level sequences, the model kind), the pose in front of the camera with the
// split-screen offsets, the view-model variant, the model drawing of each weapon,
// the set-up, taking the requested weapon, the put-away step, the forced change,
// the shot release and the take handlers named by address.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "character_fixture.h"
#include "actors/actors.h"
#include "characters/weapon_actor.h"

namespace character_test {
namespace weapon_actor_test {

using Words = std::vector<uint32_t>;

// Code addresses under which SetUp registers the two hooks below. A test writes them into a row's
// word at +8 or a weapon record's word at +0x44, so a call made through those words ends up in the
// log.
constexpr uint32_t frame_hook_at = 0x00300000, weapon_handler_at = 0x00300040;
// The hooks are plain functions that cannot capture the fixture, so they reach its log through
// this pointer. SetUp points it at the current test's log, which means a hook may run only after
// SetUp.
std::vector<std::string>* g_log = nullptr;
void frame_hook(uint8_t*, kalvo_context*) { g_log->push_back("frame_hook"); }
void weapon_handler(uint8_t*, kalvo_context*) { g_log->push_back("weapon_handler"); }

// The state table that weapon_actor_init leaves at b + 0x28 when no other weapon is requested.
// SetUp gives its word at +0x10 the value 0x7FF, which differs from the 0x700 + w of the weapons'
// own tables.
constexpr uint32_t start_table = 0x800AD114;
constexpr uint32_t mode_frames = 0x800AB690, parity = 0x800AB694, game_mode = 0x800CD340;
constexpr uint32_t character_count = 0x800CBE78, split_orientation = 0x800CD23A;
constexpr uint32_t camera_manager = 0x800CBF48;
// The five split-screen offsets, in the order in which SetUp stores them from 0x800A7D90. They all
// differ, so the pose test can tell which one was added, and they are exact in binary.
constexpr float split_y = 0.25f, split_y_charge = 0.5f, split_z = -1.5f, split_side_x = 4.0f, split_side_y = -0.75f;

class WeaponActorTest : public CharacterTest {
protected:
    static constexpr uint32_t c = records;
    // Both weapon actors lie inside the character's record, 0x368 bytes apart, and each has its
    // behaviour block 0x168 bytes after its start. The handlers take the pair (actor, block), so a
    // test that passes one must pass the matching other.
    static constexpr uint32_t a = c + 0x368, b = a + 0x168, third = c + 0x6D0, third_b = third + 0x168;
    static constexpr uint32_t view = records + 0x8000, controller = records + 0x9000, draw = records + 0x9800;
    static constexpr uint32_t records_at = 0x80580000, record_size = 0x80;  // room for the word at +0x44
    static constexpr uint32_t tables = 0x80590000;

    // The constructor runs before SetUp, so the flag already holds when the base class does its
    // own set-up.
    WeaponActorTest() { fake_weapon_actor = false; }

    // Builds one character holding weapon 2, with both weapon actors owned by it, nine weapon
    // records and a log of the calls whose order matters. Tests change single fields from this
    // state, in which no weapon change is requested and no sequence runs.
    void SetUp() override {
        CharacterTest::SetUp();
        g_log = &log;
        use_code({{frame_hook_at, frame_hook}, {weapon_handler_at, weapon_handler}});
        // Every value carries the weapon's number, so a wrong record shows in the result. Weapon 2
        // has first-person kind 62, third-person kind 82, table word 0x702 and the word 0x4002 at
        // +0x40.
        for (uint32_t w = 0; w < 9; ++w) {
            at(weapon_table + 4 * w).u32(record(w));
            at(record(w)).u32(0x80123400 + w);  // the screen effect
            at(record(w) + 0x04).u16(static_cast<uint16_t>(60 + w)).u16(static_cast<uint16_t>(80 + w));
            at(record(w) + 0x1C).u16(static_cast<uint16_t>(w));
            at(record(w) + 0x3C).u32(table(w)).u32(0x4000 + w);
            at(table(w) + 0x10).u32(0x700 + w);
        }
        at(start_table + 0x10).u32(0x7FF);
        for (uint32_t s = 0; s < 24; ++s) state_row(static_cast<int32_t>(s), 0, 1.0f, 0);
        at(frame_time_factor).f32(1.0f);
        at(mode_frames).u32(100);
        at(0x800A7E58).f32(0.375f);
        // Three different values, so the pose test can tell their uses apart: 1.5 ends up in the
        // actor's words at +0x34, 2 is the length of the matrix rows, and 0.5 multiplies the
        // record's offset, turning (2, 4, 6) into (1, 2, 3).
        at(0x800ACF28).f32(1.5f).f32(2.0f).f32(0.5f);
        at(0x800A7D90).f32(split_y).f32(split_y_charge).f32(split_z).f32(split_side_x).f32(split_side_y);

        // The word at +0x1CC is the actor's owner. The third-person actor has the same owner as
        // the first-person one, so its being left alone cannot come from a missing owner.
        for (uint32_t x : {a, third}) at(x + 0x1CC).u32(c);
        at(c + ch::control_kind).u16(1);
        at(c + ch::health).u16(10);
        at(c + ch::view).u32(view);
        at(c + ch::input).u32(controller);
        // The current and the requested weapon start out equal, which means no change is wanted.
        // Writing half_b9c alone is then enough for a test to ask for another weapon.
        at(c + ch::weapon).u16(2);
        at(c + ch::half_b9c).u16(2);
        at(b + 0x28).u32(table(2));

        // The replacement stores the new state at +0x30 as well as logging it, because the think
        // hook reads the state back on the next frame. It stores it even when set_state_result is
        // 0. WeaponChangeTest skips it and runs the real state machine.
        if (fake_state_machine)
            fakes.fake("actor_set_state").args({"actor", "behaviour", "state"}).then([this](uint8_t* rd, kalvo_context* ctx) {
                const uint32_t bh = static_cast<uint32_t>(ctx->r5);
                kalvo::write_u8(rd, bh + 0x30, static_cast<uint8_t>(ctx->r6));
                log.push_back("state " + std::to_string(static_cast<int32_t>(ctx->r6)));
                kalvo::set_result_u32(ctx, set_state_result);
            });
        fakes.fake("levelflow_is_active").then([this](uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, sequence); });
        fakes.fake("player_stop_attached_sounds").args({"character"}).then([this](uint8_t*, kalvo_context*) {
            log.push_back("sounds stopped");
        });
        fakes.fake("world_set_actor_kind").args({"world", "actor", "kind", "table word"});
        fakes.fake("hud_msg_post").args({"manager", "view", "effect"});
        fakes.fake("player_fire_weapon").args({"character", "argument"});
        fakes.fake("snd_play_flat").args({"id", "owner"});
        fakes.fake("player_weapon_ammo").args({"character", "weapon"}).then([this](uint8_t*, kalvo_context* ctx) {
            kalvo::set_result_s32(ctx, ammo);
        });
        // Nine arguments are read for all five routines, although some cases name only eight; the
        // drawing test compares just as many words as its case lists. The name is captured by
        // value because the loop variable is gone when the routine is called.
        for (const char* n : {"model_draw_lit_a", "model_draw_lit_b", "model_draw_lit_c", "model_draw_lit_d", "gfx_queue_model"})
            fakes.fake(n).then([this, name = std::string(n)](uint8_t* rd, kalvo_context* ctx) {
                Words w;
                for (unsigned i = 0; i < 9; ++i) w.push_back(kalvo::arg_u32(rd, ctx, i));
                draws.push_back({name, w});
            });
    }

    static uint32_t record(uint32_t w) { return records_at + record_size * w; }
    static uint32_t table(uint32_t w) { return tables + 0x100 * w; }
    // Rows of the character's state table are 24 bytes long. This writes the halfword at +0x14 of
    // row 2 and puts the character in state 2, so the value takes effect at once. With 0 the
    // weapon may be out; with 1 it is put away and held there.
    void rest(int32_t r) { at(state_table + 24 * 2 + 0x14).u16(static_cast<uint16_t>(r)); at(c + ch::state).u16(2); }
    // Calls a handler by its address, for those that the tests know by number rather than by name.
    uint32_t call_at(uint32_t address, std::initializer_list<uint32_t> args) {
        return fh_test::GameCaller(rdram).call(address, args).v0;
    }
    // Runs one frame of the think hook with the log and the recorded calls emptied first, so the
    // checks that follow see that frame alone. The default is the first-person actor; the block is
    // derived from the actor, so the two cannot be mismatched.
    void think(uint32_t actor = a) {
        log.clear();
        fakes.clear_calls();
        call(game::weapon_view_think, {actor, actor + 0x168});
    }
    // Keeps just the state changes from the log, for checks where hooks or stopped sounds may be
    // logged as well.
    std::vector<std::string> states() const {
        std::vector<std::string> s;
        for (const std::string& l : log)
            if (l.rfind("state", 0) == 0) s.push_back(l);
        return s;
    }
    Words kinds() const {
        Words k;
        for (const auto& call : fakes.calls_of("world_set_actor_kind")) k.push_back(call.a[2]);
        return k;
    }

    // SetUp reads this once, so a derived fixture has to change it in its constructor; a change in
    // a test body comes too late.
    bool fake_state_machine = true;
    std::vector<std::string> log;
    std::vector<std::pair<std::string, Words>> draws;
    // The answers of two fakes: sequence is what levelflow_is_active returns, and set_state_result
    // what actor_set_state returns. Both are read at the time of the call, so a test may change
    // them between frames.
    uint32_t sequence = 0, set_state_result = 1;
    int32_t ammo = 50;
};

// The third-person actor is given everything that makes the first-person one act: a running
// cooldown, a frame hook, a weapon handler, a request for weapon 5 and a state that puts weapons
// away. An empty log and a cooldown still at 3 show that none of it was looked after.
TEST_F(WeaponActorTest, ThirdPersonActorAndOwnerlessActorAreInert) {
    // The third-person actor's think hook gives it the weapon's third-person model
    // and does nothing else: no cooldown, no put-away, no handler.
    at(third_b + 0x160).f32(3.0f);
    at(third_b + 0x2C).u32(state_table);
    at(state_table + 8).u32(frame_hook_at);
    at(record(2) + 0x44).u32(weapon_handler_at);
    at(c + ch::half_b9c).u16(5);
    rest(1);
    think(third);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(f32(third_b + 0x160), 3.0f);
    EXPECT_EQ(kinds(), (Words{82}));
    EXPECT_EQ(fakes.calls_of("world_set_actor_kind")[0].a[1], third);

    // Every handler leaves the third-person actor and an actor without an owner alone.
    at(a + 0x1CC + 0x10000).u32(0);
    // A second actor 0x10000 bytes further on, whose owner word has just been cleared.
    const uint32_t ownerless = a + 0x10000;
    // A pending shot, a forced change and a finished play-through are all waiting, with the
    // character at rest 0. A handler that went past its owner check would use one of them up, and
    // the values checked in and after the loop would differ.
    at(c + ch::pending_shot).u32(1);
    at(third_b + 0x1B4).u32(1);
    at(third_b + 0xB3).u8(1);
    rest(0);
    for (uint32_t actor : {third, ownerless}) {
        fakes.clear_calls();
        log.clear();
        EXPECT_EQ(call(game::weapon_actor_set_state, {actor, actor + 0x168, 4}).v0, 0u);
        call(game::weapon_actor_take_requested, {actor, actor + 0x168});
        call(game::player_release_pending_shot, {actor, actor + 0x168, 77});
        for (uint32_t h : {0x00225180u, 0x00225844u, 0x00225B70u, 0x00225C30u, 0x002261B8u, 0x002265F8u, 0x00226958u,
                           0x00226DB8u, 0x00226F98u})
            call_at(h, {actor, actor + 0x168});
        // The think hook is run for the ownerless actor alone, because for the third-person one it
        // does set a model, as shown above.
        call(game::weapon_view_think, {ownerless, ownerless + 0x168});
        EXPECT_TRUE(fakes.calls().empty()) << std::hex << actor << " " << fakes.calls()[0].name;
        EXPECT_EQ(s16(c + ch::weapon), 2);
        EXPECT_EQ(word(c + ch::pending_shot), 1u);
    }
    EXPECT_EQ(word(third_b + 0x1B4), 1u);
}

TEST_F(WeaponActorTest, ThinkHookCountsDownRunsHandlersAndPicksTheModel) {
    at(b + 0x2C).u32(state_table);
    at(state_table + 8).u32(frame_hook_at);
    at(record(2) + 0x44).u32(weapon_handler_at);
    at(b + 0x170).u32(9);
    // One frame takes 0.75 from 0.5 and leaves -0.25. The countdown runs only while the value is
    // above 0 and does not clamp, so the second frame leaves -0.25 alone.
    at(b + 0x160).f32(0.5f);
    at(frame_time_factor).f32(0.75f);
    rest(0);
    think();
    EXPECT_EQ(log, (std::vector<std::string>{"frame_hook", "weapon_handler"}));
    EXPECT_EQ(word(b + 0x170), 0u);
    EXPECT_EQ(f32(b + 0x160), -0.25f);  // ends below 0 ...
    think();
    EXPECT_EQ(f32(b + 0x160), -0.25f);  // ... and stays there
    // A human player's weapon actor shows the first-person model, with the table's word.
    ASSERT_EQ(kinds(), (Words{62}));
    EXPECT_EQ(fakes.calls_of("world_set_actor_kind")[0].a[3], 0x702u);
    // With control_kind 0 the same first-person actor gets the third-person kind: 82 instead of 62
    // for weapon 2.
    at(c + ch::control_kind).u16(0);
    think();
    EXPECT_EQ(kinds(), (Words{82}));

    // The character's state or another weapon's request puts the weapon away.
    rest(1);
    think();
    // The put-away comes before the hooks, so the frame hook and the weapon handler already run
    // with the weapon in state 1.
    EXPECT_EQ(log, (std::vector<std::string>{"state 1", "frame_hook", "weapon_handler"}));
    rest(0);
    at(c + ch::half_b9c).u16(5);
    think();
    EXPECT_EQ(states(), (std::vector<std::string>{"state 1"}));
    // The rest value and the request for weapon 5 are tested one after the other, and both ask for
    // state 1. When both hold, the change is asked for twice in the same frame.
    rest(1);
    think();
    EXPECT_EQ(states(), (std::vector<std::string>{"state 1", "state 1"}));

    // A current weapon outside 0..8 has no record: no weapon handler, no model.
    at(c + ch::half_b9c).u16(9);
    // Both fields become 9, so the frame holds no request and the missing record is the one thing
    // tested.
    at(c + ch::weapon).u16(9);
    rest(0);
    think();
    EXPECT_EQ(log, (std::vector<std::string>{"frame_hook"}));
    EXPECT_TRUE(kinds().empty());
}

// Health of 0 or below counts as dead. State 2 is asked for again on all three frames, although
// the block is already in it after the first, and the frame hook is left out while the weapon
// handler and the model choice go on. The cooldown goes 2, 1, 0 and then stays.
TEST_F(WeaponActorTest, DeadOwnerRestsEveryFrameWhileTheWeaponHandlerRuns) {
    at(b + 0x2C).u32(state_table);
    at(state_table + 8).u32(frame_hook_at);
    at(record(2) + 0x44).u32(weapon_handler_at);
    at(c + ch::half_b9c).u16(4);  // a request does not put a dead owner's weapon away
    at(b + 0x160).f32(2.0f);
    rest(1);
    for (int16_t health : {0, -5, 0}) {
        at(c + ch::health).u16(static_cast<uint16_t>(health));
        think();
        EXPECT_EQ(log, (std::vector<std::string>{"state 2", "sounds stopped", "weapon_handler"})) << health;
        EXPECT_EQ(fakes.calls_of("player_stop_attached_sounds")[0].a[0], c);
        EXPECT_EQ(kinds(), (Words{62}));
    }
    EXPECT_EQ(f32(b + 0x160), 0.0f);  // counted down only while above 0
}

// Either condition alone is enough: a running sequence in mode 13, or mode 14 without one. The
// first frame finds state 4, switches to state 2 and stops there, so neither the model nor the
// cooldown is touched. The next frame finds state 2 and does its normal work.
TEST_F(WeaponActorTest, LevelSequenceAndModeFourteenHoldTheWeaponInStateTwo) {
    at(b + 0x2C).u32(state_table);
    at(state_table + 8).u32(frame_hook_at);
    at(b + 0x160).f32(2.0f);
    struct Case {
        uint32_t sequence, mode;
    };
    for (Case k : {Case{1, 13}, Case{0, 14}}) {
        sequence = k.sequence;
        at(game_mode).u32(k.mode);
        at(b + 0x30).u8(4);
        think();
        EXPECT_EQ(log, (std::vector<std::string>{"state 2"}));
        EXPECT_TRUE(kinds().empty());
        EXPECT_EQ(f32(b + 0x160), 2.0f);
        // In state 2 the hook runs as usual.
        think();
        EXPECT_EQ(log, (std::vector<std::string>{"frame_hook"}));
        EXPECT_EQ(kinds(), (Words{62}));
        // The second frame has counted the cooldown down to 1, so it is restored for the next
        // case's check that the first frame leaves it at 2.
        at(b + 0x160).f32(2.0f);
    }
    // With neither condition true, state 4 is left alone and the frame hook runs in it.
    sequence = 0;
    at(game_mode).u32(13);
    at(b + 0x30).u8(4);
    think();
    EXPECT_EQ(log, (std::vector<std::string>{"frame_hook"}));
}

// The take copies the new record's table and its word at +0x40 into the block, clears the words at
// +0x154 and +0x158 and enters state 0. The effect is posted from 5 frames on: 4 gives none, 5
// gives one.
TEST_F(WeaponActorTest, TakingTheRequestedWeaponShowsItsEffectOnlyAfterFiveModeFrames) {
    at(b + 0x154).u32(1).u32(2);
    at(b + 0xDC).u32(0x55);
    struct Case {
        uint32_t frames;
        bool effect;
    };
    for (Case k : {Case{0, false}, Case{4, false}, Case{5, true}, Case{1000, true}}) {
        at(c + ch::weapon).u16(2);
        at(c + ch::half_b9c).u16(6);
        at(b + 0x154).u32(1).u32(2);
        at(mode_frames).u32(k.frames);
        log.clear();
        fakes.clear_calls();
        call(game::weapon_actor_take_requested, {a, b});
        EXPECT_EQ(s16(c + ch::weapon), 6);
        EXPECT_EQ(word(b + 0x28), table(6));
        EXPECT_EQ(word(b + 0xDC), 0x4006u);
        EXPECT_EQ(word(b + 0x154), 0u);
        EXPECT_EQ(word(b + 0x158), 0u);
        EXPECT_EQ(log, (std::vector<std::string>{"state 0"}));
        const auto posts = fakes.calls_of("hud_msg_post");
        ASSERT_EQ(posts.size(), k.effect ? 1u : 0u) << k.frames;
        if (k.effect) { EXPECT_EQ((Words{posts[0].a[0], posts[0].a[1], posts[0].a[2]}), (Words{camera_manager, view, 0x80123406u})); }
    }
    // The weapon already current still comes out, with nothing swapped and no effect.
    at(b + 0x28).u32(0x1234);
    at(b + 0x154).u32(1);
    log.clear();
    fakes.clear_calls();
    call(game::weapon_actor_take_requested, {a, b});
    EXPECT_EQ(log, (std::vector<std::string>{"state 0"}));
    EXPECT_EQ(word(b + 0x28), 0x1234u);
    EXPECT_EQ(word(b + 0x154), 1u);
    EXPECT_TRUE(fakes.calls_of("hud_msg_post").empty());
}

TEST_F(WeaponActorTest, SetUpClearsTheWeaponFieldsAndTakesTheWeaponOut) {
    // The fields are filled with a pattern first, so a 0 found afterwards was written by the
    // set-up. The word at +0x15C is the exception, as it receives the float 0.375 from 0x800A7E58.
    for (uint32_t o = 0x154; o < 0x17C; o += 4) at(b + o).u32(0xA5A5A5A5);
    at(b + 0xC4).u32(0).u32(0);
    call(game::weapon_actor_init, {a, b});
    EXPECT_EQ(word(b + 0x28), start_table);  // the same weapon: the start table stays
    EXPECT_EQ(word(b + 0xC4), 0x002234F0u);
    EXPECT_EQ(word(b + 0xC8), 0x002232B0u);
    for (uint32_t o : {0x154u, 0x158u, 0x160u, 0x168u, 0x16Cu, 0x170u, 0x174u, 0x178u}) EXPECT_EQ(word(b + o), 0u) << o;
    EXPECT_EQ(f32(b + 0x15C), 0.375f);
    EXPECT_EQ(log, (std::vector<std::string>{"state 0"}));
    // The third-person actor gets its hooks but is not taken out.
    log.clear();
    call(game::weapon_actor_init, {third, third_b});
    EXPECT_EQ(word(third_b + 0xC4), 0x002234F0u);
    EXPECT_TRUE(log.empty());
}

// For the first-person actor the state machine's answer is handed back unchanged, first 0 and then
// 1. The third-person actor gets 0 without the machine being asked, which is why the count of
// calls stays at two.
TEST_F(WeaponActorTest, StateChangeGoesThroughOnlyForTheFiringActor) {
    set_state_result = 0;
    log.clear();
    EXPECT_EQ(call(game::weapon_actor_set_state, {a, b, 7}).v0, 0u);
    set_state_result = 1;
    EXPECT_EQ(call(game::weapon_actor_set_state, {a, b, 7}).v0, 1u);
    const auto calls = fakes.calls_of("actor_set_state");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ((Words{calls[1].a[0], calls[1].a[1], calls[1].a[2]}), (Words{a, b, 7}));
    EXPECT_EQ(call(game::weapon_actor_set_state, {third, third_b, 7}).v0, 0u);
    EXPECT_EQ(fakes.calls_of("actor_set_state").size(), 2u);
}

// Three handlers share the same step. The byte at b + 0xB3 tells whether the animation has played
// through: while it is 0 the sounds stop and the two fire words are cleared, but weapon 2 stays.
// Once it is 1 and the character's state allows it, weapon 3 is taken.
TEST_F(WeaponActorTest, PutAwayWaitsForOnePlayThrough) {
    at(c + ch::half_b9c).u16(3);
    at(controller + 0x174).u32(0x99);
    at(b + 0x168).u32(0x99);
    rest(0);
    for (uint32_t handler : {0x00225844u, 0x00226F98u, 0x00225180u}) {
        at(c + ch::weapon).u16(2);
        at(b + 0x28).u32(table(2));
        at(b + 0xB3).u8(0);
        log.clear();
        call_at(handler, {a, b});
        EXPECT_EQ(log, (std::vector<std::string>{"sounds stopped"})) << std::hex << handler;
        EXPECT_EQ(word(controller + 0x174), 0u);
        EXPECT_EQ(word(b + 0x168), 0u);
        EXPECT_EQ(s16(c + ch::weapon), 2);
        // The character's state holding the weapon away keeps it in, played through or not.
        rest(1);
        at(b + 0xB3).u8(1);
        log.clear();
        call_at(handler, {a, b});
        EXPECT_EQ(s16(c + ch::weapon), 2);
        // Only state changes are checked here, since the step may still stop the sounds while the
        // weapon is held away.
        EXPECT_TRUE(states().empty());
        rest(0);
        log.clear();
        call_at(handler, {a, b});
        EXPECT_EQ(log, (std::vector<std::string>{"sounds stopped", "state 0"}));
        EXPECT_EQ(s16(c + ch::weapon), 3);
        EXPECT_EQ(word(b + 0x28), table(3));
    }
    // Without a bound controller there is no record to clear (an address near 0
    // lies outside console memory), and the step still runs.
    at(c + ch::input).u32(0);
    log.clear();
    call(game::weapon_put_away_step, {a, b});
    EXPECT_EQ(log, (std::vector<std::string>{"sounds stopped", "state 0"}));
}

// The word at +0x1B4 forces the change. The play-through byte is 0, so a normal put-away would
// have kept weapon 2; here weapon 7 is taken in the same call and the word is cleared, so it works
// once.
TEST_F(WeaponActorTest, ForcedChangeTakesTheWeaponAtOnce) {
    at(c + ch::half_b9c).u16(7);
    at(b + 0x1B4).u32(1);
    at(b + 0xB3).u8(0);
    // Each actor starts with a different low bit. Bit 0x100000 must be added to both without
    // losing the others, so 0x1 becomes 0x100001 and 0x2 becomes 0x100002.
    at(a + 0xF4).u32(0x1);
    at(third + 0xF4).u32(0x2);
    log.clear();
    call_at(0x00225180, {a, b});
    EXPECT_EQ(log, (std::vector<std::string>{"state 0"}));  // no put-away step
    EXPECT_EQ(s16(c + ch::weapon), 7);
    EXPECT_EQ(word(b + 0x28), table(7));
    EXPECT_EQ(word(b + 0x1B4), 0u);
    EXPECT_EQ(word(a + 0xF4), 0x100001u);
    EXPECT_EQ(word(third + 0xF4), 0x100002u);
}

// The release clears the pending word as it fires, so one armed shot gives one call however many
// times the event comes. The third argument goes on to player_fire_weapon unchanged.
TEST_F(WeaponActorTest, ShotReleaseFiresOnlyAPendingShot) {
    at(c + ch::pending_shot).u32(1);
    call(game::player_release_pending_shot, {a, 0, 0x2BC});
    auto fired = fakes.calls_of("player_fire_weapon");
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ((Words{fired[0].a[0], fired[0].a[1]}), (Words{c, 0x2BC}));
    EXPECT_EQ(word(c + ch::pending_shot), 0u);
    call(game::player_release_pending_shot, {a, 0, 0x2BC});
    EXPECT_EQ(fakes.calls_of("player_fire_weapon").size(), 1u);
}

// All these handlers swap the weapon without changing the state, and some do one thing more.
// 0x00226DB8 picks its sound by word_bb0, and 0x002265F8 clears that word when the ammo is below
// 10: 10 keeps it, 9 and -1 clear it.
TEST_F(WeaponActorTest, TakeHandlersByAddress) {
    struct Case {
        uint32_t address;
        uint32_t alternate;
        int32_t ammo;
        int32_t sound;  // -1 none
        uint32_t alternate_after;
    };
    for (Case k : {Case{0x00225B70, 1, 50, -1, 1}, Case{0x00225C30, 1, 50, -1, 1}, Case{0x002261B8, 1, 50, -1, 1},
                   Case{0x00226958, 1, 50, -1, 1}, Case{0x00226DB8, 1, 50, 20236, 1}, Case{0x00226DB8, 0, 50, 20536, 0},
                   Case{0x002265F8, 1, 10, -1, 1}, Case{0x002265F8, 1, 9, -1, 0}, Case{0x002265F8, 1, -1, -1, 0}}) {
        SCOPED_TRACE(testing::Message() << std::hex << k.address << std::dec << " ammo " << k.ammo);
        at(c + ch::weapon).u16(2);
        at(c + ch::half_b9c).u16(8);
        at(c + ch::word_bb0).u32(k.alternate);
        ammo = k.ammo;
        // The two groups of three words are filled with 5 and 6, so the checks can tell which
        // handler clears which of them: 0x002265F8 the word at b + 0x17C, 0x002261B8 the one at b
        // + 0x184, and 0x00226958 all three at c + 0xC0C.
        at(b + 0x17C).u32(5).u32(5).u32(5);
        at(c + 0xC0C).u32(6).u32(6).u32(6);
        log.clear();
        fakes.clear_calls();
        call_at(k.address, {a, b});
        EXPECT_EQ(s16(c + ch::weapon), 8);
        EXPECT_EQ(word(b + 0x28), table(8));
        EXPECT_TRUE(states().empty());
        EXPECT_EQ(word(c + ch::word_bb0), k.alternate_after);
        const auto sounds = fakes.calls_of("snd_play_flat");
        ASSERT_EQ(sounds.size(), k.sound < 0 ? 0u : 1u);
        if (k.sound >= 0) { EXPECT_EQ(sounds[0].a[0], static_cast<uint32_t>(k.sound)); }
        if (k.address == 0x002265F8) { EXPECT_EQ(fakes.calls_of("player_weapon_ammo")[0].a[1], 2u); }  // before the take
        EXPECT_EQ(word(b + 0x17C), k.address == 0x002265F8 ? 0u : 5u);
        EXPECT_EQ(word(b + 0x184), k.address == 0x002261B8 ? 0u : 5u);
        for (uint32_t o : {0xC0Cu, 0xC10u, 0xC14u}) EXPECT_EQ(word(c + o), k.address == 0x00226958 ? 0u : 6u);
    }
    log.clear();
    call_at(0x00225B68, {a, b});
    EXPECT_TRUE(log.empty());
}

// Character types 101 to 120 index the list, so 101 gives 2 and 105 gives 8. A type outside that
// range gives 4, and a null character gives -1.
TEST_F(WeaponActorTest, ViewModelVariant) {
    constexpr int32_t by_type[] = {2, 3, 0, 1, 8, 9, 10, 17, 18, 13, 15, 11, 12, 19, 5, 16, 14, 7, 6, 4};
    const auto variant = [&] { return static_cast<int32_t>(call(game::weapon_view_variant, {c}).v0); };
    for (uint32_t t = 0; t < 20; ++t) {
        at(c + ch::type_word).u32(101 + t);
        EXPECT_EQ(variant(), by_type[t]) << 101 + t;
    }
    for (uint32_t t : {0u, 100u, 121u, 0xFFFFFFFFu}) {
        at(c + ch::type_word).u32(t);
        EXPECT_EQ(variant(), 4) << t;
    }
    EXPECT_EQ(static_cast<int32_t>(call(game::weapon_view_variant, {0}).v0), -1);
    // The charge weapon by its first-person model kind: the actor's own variant.
    at(record(2) + 0x04).u16(3005);
    at(c + ch::type_word).u32(103);
    struct Case {
        int16_t state;
        int32_t word;
        int32_t variant;
    };
    // With kind 3005 the word at c + 0x644 decides instead of the type, which would give 0 for
    // 103. Words 0 to 2 are returned as they are and others give -1. State 11 gives -1 even though
    // its word is 1, so the state is tested too.
    for (Case k : {Case{2, 0, 0}, Case{2, 1, 1}, Case{2, 2, 2}, Case{2, 3, -1}, Case{2, -1, -1}, Case{11, 1, -1}}) {
        at(c + ch::state).u16(static_cast<uint16_t>(k.state));
        at(c + 0x644).s32(k.word);
        EXPECT_EQ(variant(), k.variant) << k.state << " " << k.word;
    }
}

TEST_F(WeaponActorTest, EachWeaponDrawsItsModelWithItsArguments) {
    const uint32_t m = 0x80ABCD00, n = 0x80AB0000;
    at(draw + 0xC).u32(m);
    at(a + 0xB8).u32(n);
    at(a + 0xF4).u32(0x20000000 | 0x100000 | 0x4);
    // These bytes are signed. 0xFD must arrive as the word 0xFFFFFFFD and 0xFE as 0xFFFFFFFE;
    // without the sign extension they would arrive as 253 and 254.
    at(b + 0x173).u8(0xFD);  // -3
    at(c + 0xBB3).u8(0xFE);  // -2
    at(c + ch::type_word).u32(105);  // variant 8
    at(parity).u32(1);
    // The values expected from the fields above. Parity 1 picks the second 24-byte slot at a +
    // 0x138. Of the actor's flags just 0x20000000 is passed on, with 0x100000 and 0x4 masked out,
    // and type 105 gives variant 8.
    const uint32_t d = a + 0x138 + 24, f = 0x20000000, p = 0xFFFFFFFD, v = 8;
    struct Case {
        uint16_t weapon;
        const char* routine;  // "" nothing drawn
        Words args;           // a0-a3, then the stack words
    };
    const Words actor_args{a, m, n, d, f, 0, p, v};
    const std::vector<Case> cases{
        {0, "model_draw_lit_c", actor_args},
        {1, "gfx_queue_model", {m, n, 1, d, f, 0, p, v, 4}},
        {2, "gfx_queue_model", {m, n, 1, d, f, 0, p, v, 4}},
        {3, "model_draw_lit_a", actor_args},
        {4, "model_draw_lit_d", {m, n, d, f, 0, p, v, 0xFFFFFFFE}},
        {5, "model_draw_lit_b", actor_args},
        {6, "gfx_queue_model", {m, n, 1, d, f, 0, p, v, 4}},
        {7, "gfx_queue_model", {m, n, 1, d, f, 0, p, v, 4}},
        {8, "gfx_queue_model", {m, n, 1, d, f, 0, p, v, 4}},
        {9, "", {}},
        {0xFFFF, "", {}},
    };
    for (const Case& k : cases) {
        at(c + ch::weapon).u16(k.weapon);
        draws.clear();
        call(game::weapon_view_draw, {a, b, draw});
        if (k.routine[0] == 0) {
            EXPECT_TRUE(draws.empty()) << k.weapon;
            continue;
        }
        ASSERT_EQ(draws.size(), 1u) << k.weapon;
        EXPECT_EQ(draws[0].first, k.routine) << k.weapon;
        const Words got(draws[0].second.begin(), draws[0].second.begin() + static_cast<long>(k.args.size()));
        EXPECT_EQ(got, k.args) << k.weapon;
    }
    // Frame parity 0 draws with the first slot; the charge weapon's variant -1 goes as a word of -1.
    at(parity).u32(0);
    at(c + ch::weapon).u16(0);
    at(record(0) + 0x04).u16(3005);
    at(c + ch::state).u16(11);
    draws.clear();
    call(game::weapon_view_draw, {a, b, draw});
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].second[3], a + 0x138);
    EXPECT_EQ(draws[0].second[7], 0xFFFFFFFFu);
}

TEST_F(WeaponActorTest, PoseInFrontOfTheCameraWithSplitScreenOffsets) {
    // The camera: a quarter turn about y, then the translation (10, 20, 30). A row
    // vector (x, y, z) turned by it becomes (z, y, -x).
    const float s = std::sqrt(0.5f);
    // The camera's rotation is the quaternion (0, s, 0, s), where s is the sine and the cosine of
    // 45 degrees, half of the quarter turn.
    at(view + 0x14C).f32(0.0f).f32(s).f32(0.0f).f32(s);
    at(view + 0x16C + 48).f32(10.0f).f32(20.0f).f32(30.0f);
    at(record(2) + 0x28).f32(2.0f).f32(4.0f).f32(6.0f);  // times 0.5: (1, 2, 3)
    at(record(4) + 0x28).f32(2.0f).f32(4.0f).f32(6.0f);
    at(record(4) + 0x04).u16(3005);
    struct Case {
        const char* name;
        uint8_t multiplayer, orientation;
        uint32_t count;
        uint16_t weapon;
        uint32_t actor;
        float ox, oy, oz;  // the offset before the turn
    };
    // The split offsets apply to exactly two characters in a multiplayer match and to the
    // first-person actor. For two stacked views the offset (1, 2.25, 1.5) turns into (1.5, 2.25,
    // -1), and the camera's translation makes it (11.5, 22.25, 29).
    const Case cases[] = {
        {"one player", 0, 0, 2, 2, a, 1, 2, 3},
        {"a match of one", 1, 0, 1, 2, a, 1, 2, 3},
        {"a match of three", 1, 0, 3, 2, a, 1, 2, 3},
        {"two, stacked", 1, 0, 2, 2, a, 1, 2 + split_y, 3 + split_z},
        {"two, stacked, charge", 1, 0, 2, 4, a, 1, 2 + split_y_charge, 3 + split_z},
        {"two, side by side", 1, 1, 2, 2, a, 1, 2 + split_side_y, 3},
        {"two, side by side, charge", 1, 1, 2, 4, a, 1 + split_side_x, 2 + split_side_y, 3},
        {"third-person actor", 1, 0, 2, 2, third, 1, 2, 3},
        {"no weapon record", 0, 0, 1, 12, a, 0, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        at(multiplayer_flag).u8(k.multiplayer);
        at(split_orientation).u8(k.orientation);
        at(character_count).u32(k.count);
        at(c + ch::weapon).u16(k.weapon);
        // Filling the matrix with 99 keeps one case's result from passing as the next one's.
        for (uint32_t i = 0; i < 16; ++i) at(k.actor + 0x78 + 4 * i).f32(99.0f);
        call(game::weapon_view_transform, {k.actor});
        for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(f32(k.actor + 0x34 + 4 * i), 1.5f);
        const uint32_t m = k.actor + 0x78;
        EXPECT_NEAR(f32(m + 48), 10.0f + k.oz, 1e-5);
        EXPECT_NEAR(f32(m + 52), 20.0f + k.oy, 1e-5);
        EXPECT_NEAR(f32(m + 56), 30.0f - k.ox, 1e-5);
    }
    // The scaling with rows 1 and 2 swapped, then turned: rows (0, 0, -2), (2, 0, 0), (0, 2, 0).
    const uint32_t m = a + 0x78;
    const float want[12] = {0, 0, -2, 0, 2, 0, 0, 0, 0, 2, 0, 0};
    for (uint32_t i = 0; i < 12; ++i)
        if (i % 4 != 3) { EXPECT_NEAR(f32(m + 4 * i), want[i], 1e-5) << i; }

    // Without a camera the matrix stays as it was.
    at(c + ch::view).u32(0);
    at(m + 48).f32(-7.0f);
    call(game::weapon_view_transform, {a});
    EXPECT_EQ(f32(m + 48), -7.0f);
}

// The weapon change through the real state machine: the state tables are blocks
// of rows {code, on-enter hook, per-frame hook, route, animation, speed, lead,
// flags}; the rows play no animation, so each frame of a row counts as one
// play-through.
class WeaponChangeTest : public WeaponActorTest {
protected:
    WeaponChangeTest() { fake_state_machine = false; }
    // Writes a weapon's state table: three rows from +0x20 for states 0, 1 and 2, then a code of
    // 0xFFFFFFFF that ends the list. State 1 alone has a per-frame hook, so it is the one state
    // that leads on to another by itself.
    void block(uint32_t w) {
        namespace sr = game::state_row;
        const uint32_t t = table(w);
        at(t).u32(0);
        const uint32_t rows[3][2] = {{0, 0}, {1, 0x00225844}, {2, 0}};  // state 1: the put-away step
        for (uint32_t i = 0; i < 3; ++i) {
            const uint32_t row = t + 0x20 + sr::size * i;
            at(row + sr::code).u32(rows[i][0]).u32(0).u32(rows[i][1]).u32(0).u32(0xFFFFFFFF).f32(1.0f).u32(0).u32(sr::own_speed);
        }
        at(t + 0x20 + 3 * sr::size).u32(0xFFFFFFFF);
    }
    // The think hook runs before the state step, so a state it enters is already stepped in the
    // same frame. Swapping the two would move the put-away by a frame and break the sequences
    // expected below.
    void frame() {
        call(game::weapon_view_think, {a, b});
        call(game::actor_state_step, {a, b});
    }
};

TEST_F(WeaponChangeTest, RequestedWeaponComesOutAfterThePutAwayPlayedThrough) {
    at(W).u32(0);  // no level load in progress: state changes find their rows
    block(2);
    block(5);
    at(b + 0xB2).u8(0xFF);  // no animation variant chosen
    at(b + 0x28).u32(table(2));
    call(game::actor_set_state, {a, b, 2});
    frame();
    ASSERT_EQ(kalvo::read_s8(rdram, b + 0x30), 2);
    ASSERT_EQ(word(b + 0x2C), table(2) + 0x20 + 2 * 32);

    at(c + ch::half_b9c).u16(5);
    fakes.clear_calls();
    std::vector<int> states, weapons;
    for (int f = 0; f < 5; ++f) {
        frame();
        states.push_back(kalvo::read_s8(rdram, b + 0x30));
        weapons.push_back(s16(c + ch::weapon));
    }
    // Put away on the request's frame, played through in the next, then out.
    EXPECT_EQ(states, (std::vector<int>{1, 1, 0, 0, 0}));
    // The weapon changes on the third frame, together with state 0, so the old weapon stays
    // current for as long as it is being put away.
    EXPECT_EQ(weapons, (std::vector<int>{2, 2, 5, 5, 5}));
    EXPECT_EQ(word(b + 0x28), table(5));
    EXPECT_EQ(word(b + 0x2C), table(5) + 0x20) << "state 0 of the new weapon's table";
    EXPECT_EQ(fakes.calls_of("hud_msg_post").size(), 1u);
    EXPECT_EQ(kinds().back(), 65u) << "the new weapon's model";
}

// Held fire through the real state machine and the weapon's fire-control
// handlers: state 2 readies (fire held starts state 4), state 4 arms a shot as it
// is entered and ends the fire after its row has played through, firing again
// when the cooldown has run out. Each frame ends with the shot event, which fires
// only an armed shot: shots come one cooldown apart, a row lasting no less than
// two frames.
TEST_F(WeaponChangeTest, HeldFireShootsOncePerCooldown) {
    namespace sr = game::state_row;
    constexpr uint32_t ready = 0x002246F0, end_of_fire = 0x0022372C, arm = 0x00225F90;
    at(W).u32(0);
    at(0x800A7E1C).f32(1.0f);
    at(0x800A7E5C).f32(1.0f);
    const uint32_t t = table(2);
    at(t).u32(0);
    const uint32_t rows[2][3] = {{2, 0, ready}, {4, arm, end_of_fire}};
    for (uint32_t i = 0; i < 2; ++i)
        at(t + 0x20 + sr::size * i).u32(rows[i][0]).u32(rows[i][1]).u32(rows[i][2]).u32(0).u32(0xFFFFFFFF).f32(1.0f)
            .u32(0).u32(sr::own_speed);
    at(t + 0x20 + 2 * sr::size).u32(0xFFFFFFFF);
    at(record(2) + 0x10).u32(0x4);  // repeats while held
    rest(2);
    struct Case {
        float interval;
        int spacing;
    };
    for (Case k : {Case{3.0f, 3}, Case{5.0f, 5}, Case{1.0f, 2}}) {
        SCOPED_TRACE(k.interval);
        at(record(2) + 0x14).f32(k.interval);
        // Each case starts with no cooldown left and the block back in state 2 before fire is
        // held, so nothing carries over from the case before.
        at(b + 0x160).f32(0.0f);
        at(b + 0xB2).u8(0xFF);
        at(b + 0x28).u32(t);
        at(b + 0x30).u8(0);
        call(game::actor_set_state, {a, b, 2});
        frame();
        at(c + 0xB0C).u32(0x2000);
        fakes.clear_calls();
        std::vector<int> shots;
        for (int f = 0; f < 40; ++f) {
            frame();
            // The fake keeps a record of its calls, so a shot shows as a higher count after the
            // event than before it.
            const size_t before = fakes.calls_of("player_fire_weapon").size();
            call(game::player_release_pending_shot, {a, b, 0x2BC});
            if (fakes.calls_of("player_fire_weapon").size() > before) shots.push_back(f);
        }
        ASSERT_FALSE(shots.empty());
        EXPECT_EQ(shots.front(), 0) << "the first shot at once";
        for (size_t i = 1; i < shots.size(); ++i) EXPECT_EQ(shots[i] - shots[i - 1], k.spacing) << i;
        // Frames 0 to 39 are counted and the first shot falls on 0. A spacing of 3 gives 39 / 3 +
        // 1 = 14 shots, 5 gives 8, and 2 gives 20, as the division drops the rest.
        EXPECT_EQ(static_cast<int>(shots.size()), (39 / k.spacing) + 1);
        // Fire let go: the weapon settles in state 2 and shoots no more.
        at(c + 0xB0C).u32(0);
        fakes.clear_calls();
        for (int f = 0; f < 8; ++f) {
            frame();
            call(game::player_release_pending_shot, {a, b, 0x2BC});
        }
        EXPECT_EQ(kalvo::read_s8(rdram, b + 0x30), 2);
        EXPECT_TRUE(fakes.calls_of("player_fire_weapon").empty());
    }
}

}  // namespace
}  // namespace character_test

// Choosing characters: the single-play choice among the level's four characters
// (held within 1 to 4, waiting while the chosen one talks, confirming), and the
// multiplayer grid (only unlocked free characters, ready and back with their
// delays, the portraits' tints, and restored choices outside the grid).
#include <gtest/gtest.h>

#include <vector>

#include "front_end/front_end.h"
#include "support/console_memory.h"
#include "support/front_end_kit.h"
#include "support/level_builder.h"
#include "support/neighbour_fakes.h"

namespace selection_test {

// Drives the two character selection screens one step at a time on console memory, with sound,
// voice, actor and mode calls replaced by fakes that record their arguments. SetUp builds a level,
// a page and the delay values that both screens read. The single-play tests write a cursor and a
// held pad, call charsel_step or charsel_confirm, and read back the cursor and the chosen actor.
// The multiplayer tests start through players, which must run before step because it sets up the
// choices and calls mpsel_init; after that they follow the owners table, the ready count and the
// leave timer.
constexpr uint32_t chosen = 0x801040CC, confirmed = 0x800C1DF0, time_left = 0x800C1DF4;
constexpr uint32_t owners = 0x801040E0, ready = 0x801040D0, ready_count = 0x801040F4, leaving = 0x800C1DF8,
                   leave_time = 0x800C1DFC;
// These are fields of the saved settings: the mask at offset 0x08 and the player count at 0x1E
// from 0x800CD220.
constexpr uint32_t unlock_mask = 0x800CD228, player_count = 0x800CD23E, grid = 0x800C1E64;
constexpr uint32_t page = 0x80540000, list = 0x80541000, view = 0x80550000, cursor = 0x80545000;
constexpr uint32_t slots = 0x80560000, display_list = 0x80570000;

// Controller blocks lie 560 bytes apart, one per player.
uint32_t controller(uint32_t i) { return 0x800E3EB0 + 560 * i; }
// Each player's setup takes 18 bytes and holds the character in byte 3, so player 1's choice is at
// 0x800CD266.
uint32_t choice(uint32_t p) { return 0x800CD251 + 18 * p + 3; }

class SelectionTest : public fh_test::ConsoleMemoryTest {
protected:
    void SetUp() override {
        ConsoleMemoryTest::SetUp();
        caller = std::make_unique<fh_test::GameCaller>(rdram);
        level = std::make_unique<fh_test::LevelBuilder>(rdram);
        level->actors(5);
        // The four playable characters (types 101-104, out of order) and a prop.
        const uint16_t types[5] = {103, 101, 500, 104, 102};
        // Actor i gets voice slot i, so the slots follow list order and not character order: type
        // 103 has the first slot and type 101 the second.
        for (uint32_t i = 0; i < 5; ++i) {
            kalvo::write_u16(rdram, level->actor(i) + 0xD8, types[i]);
            kalvo::write_u32(rdram, level->actor(i) + 0x334, slots + 0x40 * i);
            level->add_to_list(0xC88, 0xE88, level->actor(i));
        }
        // The table the game uses to turn a character index into an actor type, 12 bytes per
        // entry: index 0 is type 101 and index 3 is type 104.
        for (uint32_t s = 0; s < 4; ++s) kalvo::write_u16(rdram, 0x800ADA64 + 12 * s, static_cast<uint16_t>(101 + s));
        kalvo::write_u32(rdram, page + 0x24, controller(0));
        kalvo::write_u32(rdram, page + 0x3C, view);
        at(view + 0xB0).f32(1.0f).f32(1.0f);
        at(0x800AB698).f32(1.0f);
        // The delays here differ from one another, so a test can tell from the timer which of them
        // was loaded: 3.0 for going back, 1.5 for everyone being ready.
        at(0x800BD658).f32(2.0f);
        at(0x800BD664).f32(3.0f);
        at(0x800BD678).f32(1.5f);
        // Cell k holds character k, so in these tests a grid position and a character index are
        // the same number.
        for (uint32_t k = 0; k < 20; ++k) kalvo::write_u8(rdram, grid + k, static_cast<uint8_t>(k));
        fakes.fake("actor_set_state").args({"actor", "behaviour", "state"});
        fakes.fake("cue_voice_event").args({"actor", "event", "fallback", "flag"});
        fakes.fake("cue_voice_slot_set").args({"slot", "mode", "value"});
        fakes.fake("game_request_mode").args({"state", "mode"});
        fakes.fake("snd_play_flat").args({"id", "owner"});
        fakes.fake("cue_voice_play_direct").args({"type", "event"});
        // A fixed result keeps whatever the game draws at random the same on every run.
        fakes.fake("rand_next").returns(6);
        fakes.fake("cam_fade_from_black").args({"view", "speed"});
        fakes.fake("menu_cb_back").args({"item", "page", "list"});
    }
    uint32_t actor_of(uint16_t type) const {
        for (uint32_t i = 0; i < 5; ++i)
            if (kalvo::read_u16(rdram, level->actor(i) + 0xD8) == type) return level->actor(i);
        // Gives 0 when no actor has the type, which no expected actor address equals.
        return 0;
    }
    void hold(uint32_t held) { fh_test::write_pad_frame(rdram, controller(0), {.held = held}); }
    // Clears all four pads first, so that a press from an earlier step cannot act again through
    // another player. The frame then stays in place until the next press, and repeated steps see
    // it again.
    void press(uint32_t p, fh_test::PadFrame f) {
        for (uint32_t c = 0; c < 4; ++c) fh_test::write_pad_frame(rdram, controller(c), {});
        fh_test::write_pad_frame(rdram, controller(p), f);
    }
    // The voice state is a halfword at offset 8 of the slot the actor points to; nonzero means the
    // actor is still talking.
    void busy(uint32_t actor, uint16_t state) {
        kalvo::write_u16(rdram, kalvo::read_u32(rdram, actor + 0x334) + 8, state);
    }
    // The count, choices and mask have to be in memory before mpsel_init runs, since it fills the
    // owners table from the choices. Calling this again in a test starts the grid over.
    void players(std::vector<uint8_t> choices, uint32_t mask) {
        kalvo::write_u8(rdram, player_count, static_cast<uint8_t>(choices.size()));
        for (uint32_t p = 0; p < choices.size(); ++p) {
            kalvo::write_u8(rdram, choice(p), choices[p]);
            kalvo::write_u32(rdram, controller(p), 1);
        }
        kalvo::write_u32(rdram, unlock_mask, mask);
        caller->call(game::mpsel_init, {page, list});
    }
    // Gives 1 on the step that leaves the page and 0 while the page stays.
    uint32_t step() { return caller->call(game::mpsel_step, {page, list}).v0; }
    std::vector<uint32_t> sounds() const {
        std::vector<uint32_t> v;
        for (const auto& c : fakes.calls_of("snd_play_flat")) v.push_back(c.a[0]);
        return v;
    }
    uint32_t word(uint32_t a) const { return kalvo::read_u32(rdram, a); }
    uint8_t byte(uint32_t a) const { return kalvo::read_u8(rdram, a); }

    fh_test::Fakes fakes;
    std::unique_ptr<fh_test::GameCaller> caller;
    std::unique_ptr<fh_test::LevelBuilder> level;
};

TEST_F(SelectionTest, SingleChoiceStaysWithinTheFourAndWaitsForTheVoice) {
    caller->call(game::charsel_init, {page, list});
    // -1 stands for no earlier choice, so the first step has no actor to turn away.
    EXPECT_EQ(kalvo::read_s32(rdram, 0x801040C8), -1);
    kalvo::write_u16(rdram, cursor, 1);
    std::vector<int> seen;
    hold(fh_test::pad_right);
    for (int i = 0; i < 5; ++i) {
        caller->call(game::charsel_step, {cursor, page});
        seen.push_back(kalvo::read_s16(rdram, cursor));
        // Keeps the chosen actor's voice idle, as a talking actor would hold the cursor where it
        // is.
        busy(word(chosen), 0);
    }
    hold(fh_test::pad_left);
    for (int i = 0; i < 5; ++i) {
        caller->call(game::charsel_step, {cursor, page});
        seen.push_back(kalvo::read_s16(rdram, cursor));
    }
    // From 1, five steps right reach 4 and stay there; five steps left come back to 1 and stay
    // there, with no wrap at either end.
    EXPECT_EQ(seen, (std::vector<int>{2, 3, 4, 4, 4, 3, 2, 1, 1, 1}));
    EXPECT_EQ(word(chosen), actor_of(101));
    // The chosen one turns to the player and greets; the one left turns away.
    const auto states = fakes.calls_of("actor_set_state");
    ASSERT_GE(states.size(), 3u);
    // The first step only turns 102 to the player with state 64. The second moves on from 2 to 3,
    // so 102 gets state 63 before 103 is turned.
    EXPECT_EQ(states[0].a[0], actor_of(102));
    EXPECT_EQ(states[0].a[2], 64u);
    EXPECT_EQ(states[1].a[0], actor_of(102));
    EXPECT_EQ(states[1].a[2], 63u);
    EXPECT_EQ(states[2].a[0], actor_of(103));
    EXPECT_EQ(fakes.calls_of("cue_voice_event")[0].a[1], 146u);
    EXPECT_EQ(byte(actor_of(103) + 0x199), 255);

    // While the chosen one talks the choice waits.
    busy(word(chosen), 1);
    // Right is held at cursor 1, where an idle voice would let it move to 2, so staying at 1 shows
    // the wait.
    hold(fh_test::pad_right);
    caller->call(game::charsel_step, {cursor, page});
    EXPECT_EQ(kalvo::read_s16(rdram, cursor), 1);
}

TEST_F(SelectionTest, ConfirmingWaitsForTheVoiceThenSilencesTheOthers) {
    caller->call(game::charsel_init, {page, list});
    kalvo::write_u16(rdram, cursor, 3);
    // The step turns cursor 3 into the chosen actor, which confirm then works on.
    caller->call(game::charsel_step, {cursor, page});
    ASSERT_EQ(word(chosen), actor_of(103));
    busy(actor_of(103), 1);
    // Confirming during the voice line is dropped and not remembered: the flag stays 0 and a
    // second call is needed.
    caller->call(game::charsel_confirm, {0, page, list});
    EXPECT_EQ(word(confirmed), 0u);

    busy(actor_of(103), 0);
    // Drops the greeting recorded by the earlier step, so the first voice event below is the one
    // confirm plays.
    fakes.clear_calls();
    caller->call(game::charsel_confirm, {0, page, list});
    EXPECT_EQ(word(confirmed), 1u);
    EXPECT_EQ(fakes.calls_of("cue_voice_event")[0].a[1], 136u);
    std::vector<uint32_t> silenced;
    for (const auto& c : fakes.calls_of("cue_voice_slot_set")) {
        EXPECT_EQ(c.a[1], 5u);
        EXPECT_EQ(c.a[2], 0x466A2400u);  // 14985.0
        silenced.push_back(c.a[0]);
    }
    // The slots of 101, 104 and 102 in list order. The chosen 103 at offset 0 and the prop at 0x80
    // are left out.
    EXPECT_EQ(silenced, (std::vector<uint32_t>{slots + 0x40, slots + 0xC0, slots + 0x100}));

    fakes.clear_calls();
    for (int i = 0; i < 2; ++i) caller->call(game::charsel_step, {cursor, page});
    EXPECT_EQ(fakes.calls_of("cue_voice_slot_set").size(), 2u);
    // The stored character counts from 0 while the cursor counts from 1, so cursor 3 is saved as
    // 2.
    EXPECT_EQ(byte(0x800CD242), 2);
    // Two steps pass after confirming, and the mode change is requested once across them, not on
    // each step.
    ASSERT_EQ(fakes.calls_of("game_request_mode").size(), 1u);
    EXPECT_EQ(fakes.calls_of("game_request_mode")[0].a[1], 12u);
}

TEST_F(SelectionTest, GridMovesOnlyToUnlockedFreeCharacters) {
    // Two players and only characters 0 and 1 unlocked: nobody can move.
    players({0, 1}, 0x3);
    EXPECT_EQ(byte(owners), 0);
    EXPECT_EQ(byte(owners + 1), 1);
    // 255 marks a character that no player holds.
    EXPECT_EQ(byte(owners + 2), 255);
    EXPECT_EQ(byte(0x801040D8), 2);
    for (fh_test::PadFrame f : {fh_test::PadFrame{.directions = fh_test::pad_left},
                                fh_test::PadFrame{.directions = fh_test::pad_right}})
        for (uint32_t p = 0; p < 2; ++p) {
            press(p, f);
            step();
        }
    EXPECT_EQ(byte(choice(0)), 0);
    EXPECT_EQ(byte(choice(1)), 1);
    // A move that finds no free character is silent as well as without effect.
    EXPECT_TRUE(sounds().empty());

    // With 0, 1, 5 and 19 unlocked, player 0 walks right past the taken 1, and left wraps.
    players({0, 1}, 0x80023);
    const struct Row {
        uint32_t direction;
        uint8_t to;
    } rows[] = {{fh_test::pad_right, 5}, {fh_test::pad_right, 19}, {fh_test::pad_right, 0},
                {fh_test::pad_left, 19}, {fh_test::pad_left, 5}};
    for (const Row& r : rows) {
        press(0, {.directions = r.direction});
        step();
        EXPECT_EQ(byte(choice(0)), r.to);
        EXPECT_EQ(byte(owners + r.to), 0);
    }
    // Player 0 ended on 5, so the character it started with has been given up, while player 1
    // still owns 1.
    EXPECT_EQ(byte(owners), 255);
    EXPECT_EQ(byte(owners + 1), 1);
    EXPECT_EQ(sounds(), std::vector<uint32_t>(5, 751));
}

TEST_F(SelectionTest, RestoredChoicesOutsideTheGridStayInBounds) {
    // A marker at the byte that choice 200 would reach if it were used as an index into the owners
    // table, which covers 20 characters.
    kalvo::write_u8(rdram, owners + 200, 0xAB);
    players({0, 200}, 0x1);
    EXPECT_EQ(byte(owners + 200), 0xAB);
    // Nothing is free and unlocked: player 1 keeps its choice and hears nothing.
    press(1, {.directions = fh_test::pad_right});
    step();
    EXPECT_EQ(byte(choice(1)), 200);
    EXPECT_EQ(byte(owners + 200), 0xAB);
    EXPECT_TRUE(sounds().empty());
    // Once character 2 is unlocked the search finds it.
    kalvo::write_u32(rdram, unlock_mask, 0x5);
    step();
    EXPECT_EQ(byte(choice(1)), 2);
    EXPECT_EQ(byte(owners + 2), 1);

    const struct Row {
        uint32_t from, mask;
        int32_t step;
        uint32_t want;
    } rows[] = {{0, 0xE, 1, 1}, {0, 0xE, -1, 3}, {5, 0, 1, 5}, {7, 0, -1, 7}, {200, 0x10, 1, 4}};
    // Gives characters 0 and 2 to the players, so the search below has taken entries to pass over.
    players({0, 2}, 0);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.from);
        kalvo::write_u32(rdram, unlock_mask, r.mask);
        // Reads the mask afresh on each call. From 0 with 1, 2 and 3 unlocked, going left wraps to
        // 19 and comes down to 3; with nothing unlocked the start is returned, so 5 stays 5.
        EXPECT_EQ(caller->call(game::mpsel_next_free, {r.from, U32(r.step)}).v0, r.want);
    }
}

TEST_F(SelectionTest, ReadyAndBackLeaveAfterTheirDelays) {
    players({0, 1}, 0x3);
    press(0, {.buttons = fh_test::pad_a});
    step();
    // Button 0x1000 makes a player ready just as pad_a does.
    press(1, {.buttons = 0x1000});
    step();
    EXPECT_EQ(byte(ready_count), 2);
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{750, 750}));
    const auto voices = fakes.calls_of("cue_voice_play_direct");
    ASSERT_EQ(voices.size(), 2u);
    // The voice belongs to the player's character, here 1, and uses event 136, the same one that
    // confirming plays in single play.
    EXPECT_EQ(voices[1].a[0], 1u);
    EXPECT_EQ(voices[1].a[1], 136u);
    // A ready player does not move.
    press(0, {.directions = fh_test::pad_right});
    step();
    EXPECT_EQ(byte(choice(0)), 0);

    caller->call(game::mpsel_check_ready, {page, list});
    EXPECT_EQ(word(leaving), 1u);
    EXPECT_EQ(kalvo::read_f32(rdram, leave_time), 1.5f);
    // The 1.5 delay outlasts the first step and runs out on the second, which calls the back
    // callback once and returns 1.
    EXPECT_EQ(step(), 0u);
    EXPECT_TRUE(fakes.calls_of("menu_cb_back").empty());
    EXPECT_EQ(step(), 1u);
    ASSERT_EQ(fakes.calls_of("menu_cb_back").size(), 1u);
    EXPECT_EQ(fakes.calls_of("menu_cb_back")[0].a[1], page);

    // Readiness toggles off; B leaves after its own delay.
    players({0, 1}, 0x3);
    press(0, {.buttons = fh_test::pad_a});
    step();
    // The same press is seen a second time and takes the readiness back, so the count goes from 1
    // to 0.
    step();
    EXPECT_EQ(byte(ready_count), 0);
    EXPECT_EQ(byte(ready), 0);
    caller->call(game::mpsel_check_ready, {page, list});
    EXPECT_EQ(word(leaving), 0u);
    // One player pressing B is enough to leave, with nobody ready, and the timer starts at 3.0
    // instead of 1.5.
    press(1, {.buttons = fh_test::pad_b});
    step();
    EXPECT_EQ(word(leaving), 1u);
    EXPECT_EQ(kalvo::read_f32(rdram, leave_time), 3.0f);
}

TEST_F(SelectionTest, PortraitsAreTintedByOwnerAndLock) {
    // Covers the three kinds of portrait: 0 and 1 are owned, 2 is unlocked but free, and 3 to 19
    // are locked.
    players({0, 1}, 0x7);
    // Drawing appends at this pointer and moves it on, so the words between display_list and its
    // new value are what was drawn.
    kalvo::write_u32(rdram, fh_test::gfx_dl_ptr, display_list);
    for (const char* f : {"sprite_begin", "sprite_draw", "text_begin", "text_set_color", "text_draw_string", "sprintf"})
        fakes.fake(f);
    caller->call(game::mpsel_draw, {page, list});
    std::vector<uint32_t> tints;
    // Commands are two words long. Those starting with 0xFB000000 carry the tint in their second
    // word, and they come in grid order, one per cell.
    for (uint32_t a = display_list; a < word(fh_test::gfx_dl_ptr); a += 8)
        if (word(a) == 0xFB000000) tints.push_back(word(a + 4));
    // Locked portraits are black, owned ones white and the free one grey, all with full alpha.
    std::vector<uint32_t> want(20, 0x000000FF);
    want[0] = want[1] = 0xFFFFFFFF;
    want[2] = 0x7D7D7DFF;
    EXPECT_EQ(tints, want);
}

}  // namespace

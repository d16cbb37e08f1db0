// The modes' retrace handlers as tables over the mode words: attract sequences,
// the timer, intro and title screens, the timed match, and the controller-pak
// screen with its status pages and blinking line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modes_fixture.h"
#include "support/seams.h"

namespace modes_test {
namespace {

// Values of the halfword at state + 0xABE8 as fade_state() reads it. They tell two kinds of mode
// change apart: a requested mode behind a fade-out leaves 2 there, while an immediate switch
// leaves 1.
constexpr int16_t fade_none = 0, fade_in = 1, fade_out = 2;

// The attract sets' retrace handlers and their next modes.
struct AttractSet {
    // Address of the handler under test, called through run() with the game state as its one
    // argument.
    uint32_t retrace;
    uint32_t next;
};
// The last two sets have 10 as their next mode, which is also the front end's mode. For them the
// button rows expect 10 either way, so it is the first four sets that show which target a press
// picked.
constexpr AttractSet k_sets[] = {{0x0020A55C, 6}, {0x0020A78C, 7}, {0x0020A99C, 4}, {0x0020AB10, 9},
                                 {0x0020AC84, 10}, {0x0020B410, 10}};

class RetraceTest : public ModesTest {
protected:
    // Puts the mode words into a state where a store shows: 0xFFFF stands for no request, and the
    // 5.0 at 0xABEC lets a test see an immediate switch write 0.0 there. Latches and timers
    // outside these four words keep their values from one row to the next.
    void fresh_mode(uint32_t mode) {
        set_word(state + 0xABE0, mode);
        set_word(state + 0xABE4, 0xFFFF);
        kalvo::write_u16(rdram, state + 0xABE8, 0);
        set_f32(state + 0xABEC, 5.0f);
    }
};

TEST_F(RetraceTest, AttractButtonGoesToTheFrontEndOnlyFromMode8AfterTheFrontEnd) {
    // Stays 0 for the whole test, so the end of the sequence can't be what causes a request.
    uint32_t idle = 0;
    fakes.fake("levelflow_is_idle").then([&](uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, idle); });
    // A press starts a fade-out in all five rows; mode and flag decide just the target. Mode 8
    // with the flag at exactly 1 gives 10, while flag 2 or mode 9 falls back to the set's next
    // mode, so the flag is not a plain non-zero test.
    struct Row {
        const char* what;
        uint32_t mode, flag, button;
        bool to_front_end;
    } rows[] = {
        {"A in mode 8 after the front end", 8, 1, 0x8000, true},
        {"START in mode 8 after the front end", 8, 1, 0x1000, true},
        {"A in mode 8 before the front end", 8, 0, 0x8000, false},
        {"A in mode 9", 9, 1, 0x8000, false},
        {"A in mode 8 with the flag at 2", 8, 2, 0x8000, false},
    };
    for (const AttractSet& set : k_sets) {
        for (const Row& r : rows) {
            SCOPED_TRACE(std::to_string(set.retrace) + " " + r.what);
            fresh_mode(r.mode);
            set_word(front_end_flag, r.flag);
            // The extra bit 0x0020 is neither A nor START. It shows that the whole button word is
            // cleared, not just the bit that was acted on.
            set_word(buttons, r.button | 0x0020);
            run(set.retrace);
            EXPECT_EQ(fade_state(), fade_out);
            EXPECT_EQ(requested(), r.to_front_end ? 10u : set.next);
            EXPECT_EQ(current(), r.mode);
            EXPECT_EQ(word(buttons), 0u) << "the press is used up";
        }
    }
}

TEST_F(RetraceTest, AttractSequenceEndSwitchesAtOnce) {
    uint32_t idle = 0;
    fakes.fake("levelflow_is_idle").then([&](uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, idle); });
    for (const AttractSet& set : k_sets) {
        SCOPED_TRACE(set.retrace);
        fresh_mode(8);
        set_word(buttons, 0x0020);  // no A, no START
        // The fake reads this variable by reference, and the previous set left it at 1, so it has
        // to go back to 0 before the first retrace.
        idle = 0;
        run(set.retrace);
        EXPECT_EQ(fade_state(), fade_none);
        EXPECT_EQ(requested(), 0xFFFFu);
        idle = 1;
        run(set.retrace);
        // The four stores of an immediate switch.
        EXPECT_EQ(fade_state(), fade_in);
        // fresh_mode left 5.0 here, so the zero was written by the switch.
        EXPECT_EQ(f32(state + 0xABEC), 0.0f);
        // Mode 16 is the switch itself: it becomes the current mode at once, while the real target
        // waits in the requested word.
        EXPECT_EQ(current(), 16u);
        EXPECT_EQ(requested(), set.next);
        // Without A or START the button word is left as it was, unlike after a press.
        EXPECT_EQ(word(buttons), 0x0020u);
    }
    // The general form takes both modes.
    fresh_mode(9);
    // idle is still 1 from the loop, so the sequence has ended and A is down in the same retrace.
    // The request is 14, the third argument, so the press wins; with no button the second
    // argument, 12, is used.
    set_word(buttons, 0x8000);
    run(0x0020B5C0, {state, 12, 14});
    EXPECT_EQ(requested(), 14u);
    set_word(buttons, 0);
    idle = 1;
    run(0x0020B5C0, {state, 12, 14});
    EXPECT_EQ(requested(), 12u);
}

TEST_F(RetraceTest, TimerScreenMovesOnByMemorySize) {
    fake_all({{"pak_access_off", {}}, {"snd_music_play", {"track", "flag"}}});
    // Length of the screen, copied to the running timer at 0x800CD738 on entry. With frames of 1.5
    // the timer goes 2.0, 0.5, and then 0.0 rather than -1.0, because it is held at zero.
    set_f32(0x800A76E0, 2.0f);
    set_frame_time(1.5f);
    // Exactly 0x400000 leads to mode 5. Both a larger and a slightly smaller size lead to 3, so
    // the handler compares for equality and not against a limit.
    struct Row {
        uint32_t memory, next;
    } rows[] = {{0x400000, 5}, {0x800000, 3}, {0x3FF000, 3}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.memory);
        fresh_mode(1);
        set_word(0x800E1AA8, r.memory);
        run(0x0020A260);
        EXPECT_EQ(f32(0x800CD738), 2.0f);
        run(0x0020A298);
        EXPECT_EQ(f32(0x800CD738), 0.5f);
        EXPECT_EQ(fade_state(), fade_none);
        run(0x0020A298);
        EXPECT_EQ(f32(0x800CD738), 0.0f);
        EXPECT_EQ(fade_state(), fade_out);
        EXPECT_EQ(requested(), r.next);
    }
    // The rows share one call list, so the first two entries belong to the first row's entry
    // handler: pak access goes off before the music is stopped.
    EXPECT_EQ(calls().front(), "pak_access_off");
    EXPECT_EQ(calls()[1], "snd_music_play track=-1 flag=0");
}

TEST_F(RetraceTest, TitleChoosesOnceAndIgnoresLaterInput) {
    fake_all({{"snd_music_play", {"track", "flag"}}});
    set_f32(0x800A76E8, 3.0f);
    set_frame_time(1.0f);
    // One retrace of the title: the buttons held, the request expected from that retrace alone,
    // and the latch at 0x800AB6CC afterwards.
    struct Step {
        const char* what;
        uint32_t buttons;
        uint32_t want_requested;  // 0xFFFF: none
        uint32_t latch;
    };
    // With a length of 3.0 and frames of 1.0 the timer reads 2.0, 1.0, 0.0, so the third step of
    // the first row times out on reaching zero. The second row also runs five frames, longer than
    // the title lasts, to show that no time-out follows the choice made by START.
    struct Row {
        const char* what;
        uint32_t front_end_flag;
        std::vector<Step> steps;
    } rows[] = {
        {"times out into the attract sequence of mode 8",
         0,
         {{"2 left", 0, 0xFFFF, 0}, {"A ignored before the front end", 0x8000, 0xFFFF, 0}, {"time up", 0, 8, 1},
          {"later A ignored", 0x8000, 0xFFFF, 1}, {"later START ignored", 0x1000, 0xFFFF, 1}}},
        {"START after the front end goes to it",
         1,
         {{"START", 0x1000, 10, 1}, {"time-out ignored", 0, 0xFFFF, 1}, {"later", 0, 0xFFFF, 1},
          {"later A ignored", 0x8000, 0xFFFF, 1}, {"still", 0, 0xFFFF, 1}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        fresh_mode(2);
        set_word(front_end_flag, r.front_end_flag);
        // Entry reloads the timer and has to lower the latch too: the first row ends with it at 1,
        // and the START of the second row would otherwise be ignored.
        run(0x0020A3B4);
        EXPECT_EQ(f32(0x800CD738), 3.0f);
        for (const Step& s : r.steps) {
            SCOPED_TRACE(s.what);
            set_word(buttons, s.buttons);
            // Cleared before every step, so a handler that repeated its request after the latch
            // went up would be caught.
            set_word(state + 0xABE4, 0xFFFF);
            run(0x0020A3F8);
            EXPECT_EQ(requested(), s.want_requested);
            EXPECT_EQ(word(0x800AB6CC), s.latch);
            // This word runs opposite to the latch, 1 while the title still waits for a choice,
            // and the call at 0x00209C24 below gives the same answer.
            EXPECT_EQ(word(0x800AB678), s.latch == 0 ? 1u : 0u);
            fh_test::GameCaller caller(rdram);
            EXPECT_EQ(caller.call(0x00209C24).v0, s.latch == 0 ? 1u : 0u) << "title_active";
        }
    }
    EXPECT_EQ(calls().front(), "snd_music_play track=-1 flag=0");
    // The call at 0x00209C14 ends the title's timer in one go, whatever is left on it; no retrace
    // runs in between.
    set_f32(0x800CD738, 5.0f);
    run(0x00209C14);
    EXPECT_EQ(f32(0x800CD738), 0.0f);
}

TEST_F(RetraceTest, TitleButtonClearsTheButtonWord) {
    fake_all({{"snd_music_play", {}}});
    set_f32(0x800A76E8, 3.0f);
    set_frame_time(1.0f);
    set_word(front_end_flag, 1);
    run(0x0020A3B4);
    // A and START together, with the front-end flag up so that the press counts.
    set_word(buttons, 0x9000);
    run(0x0020A3F8);
    EXPECT_EQ(word(buttons), 0u);
}

TEST_F(RetraceTest, IntroLatchMovesOnAtTheFirstRetraceOfALaterVisit) {
    set_f32(0x800A76E4, 10.0f);
    // The order of the rows matters. The play time must exceed 10.0, so exactly 10.0 does nothing
    // and 10.5 raises the latch at 0x800AB7B4. Nothing lowers it before the last row, which
    // therefore moves on with a play time of 0.0.
    struct Row {
        const char* what;
        uint32_t buttons;
        float play_time;
        bool moves_on;
    } rows[] = {
        {"early, no button", 0, 3.0f, false},
        {"at the length", 0, 10.0f, false},
        {"past the length", 0, 10.5f, true},
        {"later visit, at once", 0, 0.0f, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        fresh_mode(4);
        set_word(buttons, r.buttons);
        set_f32(state + 0xABDC, r.play_time);
        run(0x0020A32C);
        EXPECT_EQ(fade_state(), r.moves_on ? fade_out : fade_none);
        EXPECT_EQ(requested(), r.moves_on ? 5u : 0xFFFFu);
        EXPECT_EQ(word(0x800AB7B4), r.moves_on ? 1u : 0u);
    }
    // A skip by button on a fresh latch.
    set_word(0x800AB7B4, 0);
    fresh_mode(4);
    // At a play time of zero, and with the latch just cleared, the button is the one remaining
    // reason to move on.
    set_f32(state + 0xABDC, 0.0f);
    set_word(buttons, 0x8000);
    run(0x0020A32C);
    EXPECT_EQ(requested(), 5u);
    EXPECT_EQ(word(0x800AB7B4), 1u);
    EXPECT_EQ(word(buttons), 0u);
}

TEST_F(RetraceTest, TimedMatchAndMatchResult) {
    uint32_t timer_end = 0, window = 1;
    fakes.fake("mode_timer_tick").then([&](uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, timer_end); });
    fakes.fake("levelflow_in_window").then([&](uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, window); });
    fake_all({{"cont_set_rumble_all", {"on"}}});
    // Each row sets the source that should not count to a value that would end the match. A
    // countdown of 0 holds everything back although the timer is out and the window closed; at -1
    // a timed match heeds the timer and ignores the closed window, and an untimed one does the
    // reverse.
    struct Row {
        const char* what;
        int32_t countdown;
        uint32_t timed, timer_end, window;
        int32_t want_mode;  // -1: nothing
        uint32_t want_reason;
        int16_t want_fade;
    } rows[] = {
        {"countdown running", 0, 1, 1, 0, -1, 7, fade_none},
        {"timer running", -1, 1, 0, 0, -1, 7, fade_none},
        {"timer out", -1, 1, 1, 0, 10, 2, fade_out},
        {"window open", -1, 0, 1, 1, -1, 7, fade_none},
        {"window closed", -1, 0, 0, 0, 10, 2, fade_in},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        fresh_mode(12);
        // An arbitrary start value: 7 afterwards means that no exit reason was written, 2 that the
        // match ended.
        set_word(exit_reason, 7);
        set_word(0x800AB7B8, static_cast<uint32_t>(r.countdown));
        set_word(0x800C0D5C, r.timed);
        timer_end = r.timer_end;
        window = r.window;
        run(0x0020B28C);
        EXPECT_EQ(requested(), r.want_mode < 0 ? 0xFFFFu : static_cast<uint32_t>(r.want_mode));
        EXPECT_EQ(word(exit_reason), r.want_reason);
        EXPECT_EQ(fade_state(), r.want_fade);
        // The untimed end is an immediate switch, so the current mode is already 16; the timed end
        // fades out first.
        if (r.want_fade == fade_in) {
            EXPECT_EQ(current(), 16u);
        }
    }
    // One retrace is enough here: no button, timer or window is prepared for mode 14, and it still
    // requests 11.
    fresh_mode(14);
    run(0x0020B520);
    EXPECT_EQ(requested(), 11u);
    EXPECT_EQ(fade_state(), fade_out);
}

// The controller-pak screen: after the fade-in it checks every frame; a change
// in the pak's presence puts up the page of the status; without a controller the
// check stops; once no page is open it fades out to mode 2.
class PakScreenTest : public ModesTest {
protected:
    static constexpr uint32_t screen_state = 0x800CD9A4, stop = 0x800CD9A0, blink = 0x800CD710,
                              last_answer = 0x800CD990, status = 0x80103DE4, connected = 0x800ADA51;
    static constexpr uint32_t page = 0x80510000;

    // The base set-up comes first, since it prepares the memory and registers the game's code. The
    // fakes capture this object, so a test can change present or code between two frames and the
    // next check sees it.
    void SetUp() override {
        ModesTest::SetUp();
        fake_all({{"gfx_draw_frame", {"manager", "world"}}, {"cont_track_paks", {}}, {"pak_state_reset", {}},
                  {"text_begin", {}}, {"text_set_scale", {}}});
        fakes.fake("cont_pak_present").args({"entry"}).then([this](uint8_t*, kalvo_context* ctx) {
            kalvo::set_result_u32(ctx, present);
        });
        fakes.fake("pak_check_status").then([this](uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, code); });
        fakes.fake("menu_page_open").args({"stack", "template", "", "pad"}).then([this](uint8_t* rd, kalvo_context* ctx) {
            kalvo::write_u32(rd, state + 0x9D50, page);
            kalvo::set_result_u32(ctx, page);
        });
        fakes.fake("menu_page_close").args({"stack", "page"}).then([](uint8_t* rd, kalvo_context*) {
            kalvo::write_u32(rd, state + 0x9D50, 0);
        });
        fakes.fake("text_draw_string").args({"string", "x", "y", "alpha"});
        // A controller is connected by default. The word set after it is the entry that the
        // presence check must receive as its first argument.
        kalvo::write_u8(rdram, connected, 1);
        set_word(0x80103DC8, 0x80520000);
    }
    // Template addresses of the pages opened so far, oldest first, taken from the second argument
    // of each call.
    std::vector<std::string> opened() const {
        std::vector<std::string> out;
        for (const fh_test::FakeCall& c : fakes.calls_of("menu_page_open")) out.push_back(fh_test::show_word(c.a[1]));
        return out;
    }

    // Answers of the two pak fakes. The defaults describe a pak that is present and ready, which
    // opens no page.
    uint32_t present = 1;
    uint32_t code = 0;
};

TEST_F(PakScreenTest, StatusCodesGiveTheirPages) {
    // The call stores the code in the status word and returns the template of its page. Codes 1
    // and -1 share one page, and 0 returns no page at all.
    struct Row {
        int32_t code;
        uint32_t page;
    } rows[] = {{-4, 0x4160F8}, {-9, 0x416310}, {-3, 0x416030}, {127, 0x415FA8}, {1, 0x4169D8}, {-1, 0x4169D8}, {0, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        code = static_cast<uint32_t>(r.code);
        fh_test::GameCaller caller(rdram);
        EXPECT_EQ(caller.call(0x0020979C).v0, r.page);
        EXPECT_EQ(word(status), static_cast<uint32_t>(r.code));
    }
    // Without a controller the code is 127, unasked.
    kalvo::write_u8(rdram, connected, 0);
    // Code 0 would give no page, so getting the page of 127 proves the fake's answer was not used.
    code = 0;
    fh_test::GameCaller caller(rdram);
    EXPECT_EQ(caller.call(0x0020979C).v0, 0x415FA8u);
    EXPECT_EQ(word(status), 127u);
}

TEST_F(PakScreenTest, ChecksAfterTheFadeInAndOpensThePageOfTheStatus) {
    // A leftover value, so that the 265 below is seen to come from the entry handler.
    set_word(blink, 7);
    run(0x0020A220);
    EXPECT_EQ(word(screen_state), 0u);
    EXPECT_EQ(word(blink), 265u);
    EXPECT_EQ(word(stop), 0u);

    kalvo::write_u16(rdram, state + 0xABE8, 1);  // still fading in
    run(0x00207E80);
    EXPECT_EQ(word(screen_state), 0u);
    kalvo::write_u16(rdram, state + 0xABE8, 0);
    run(0x00207E80);
    EXPECT_EQ(word(screen_state), 2u);
    // The last answer starts at -1, which equals neither 0 nor 1, so the first check counts as a
    // change whether or not a pak is in. The check itself waits for the next frame.
    EXPECT_EQ(word(last_answer), 0xFFFFFFFFu);
    EXPECT_TRUE(fakes.calls_of("cont_pak_present").empty());

    code = static_cast<uint32_t>(-4);
    run(0x00207E80);
    EXPECT_EQ(opened(), (std::vector<std::string>{"0x004160F8"}));
    EXPECT_EQ(word(screen_state), 1u);
    EXPECT_EQ(word(last_answer), 1u);
    EXPECT_EQ(word(stop), 0u);
    EXPECT_EQ(fakes.calls_of("cont_pak_present").back().a[0], 0x80520000u);
    // Zero rather than 0xFFFF, because this test doesn't call fresh_mode and the word has its
    // start value.
    EXPECT_EQ(requested(), 0u) << "a page is open";

    // The same answer again: nothing new.
    run(0x00207E80);
    EXPECT_EQ(opened().size(), 1u);
    // The pak taken out: the open page closes and the next one opens.
    present = 0;
    code = static_cast<uint32_t>(-9);
    run(0x00207E80);
    EXPECT_EQ(fakes.calls_of("menu_page_close").size(), 1u);
    EXPECT_EQ(opened(), (std::vector<std::string>{"0x004160F8", "0x00416310"}));
    // The player closes the page: a fade-out to mode 2.
    set_word(state + 0x9D50, 0);
    // The presence answer is unchanged, so no page is opened in its place; the empty page word
    // alone sends the screen on.
    run(0x00207E80);
    EXPECT_EQ(requested(), 2u);
    EXPECT_EQ(fade_state(), fade_out);
    // Six retraces have run, including the one during the fade-in and the one that leaves; the
    // entry handler draws nothing.
    EXPECT_EQ(fakes.calls_of("gfx_draw_frame").size(), 6u) << "the scene every frame";
}

TEST_F(PakScreenTest, NoControllerShows127AndStopsChecking) {
    kalvo::write_u8(rdram, connected, 0);
    run(0x0020A220);
    run(0x00207E80);
    run(0x00207E80);
    EXPECT_EQ(opened(), (std::vector<std::string>{"0x00415FA8"}));
    EXPECT_EQ(word(status), 127u);
    EXPECT_EQ(word(stop), 1u);
    EXPECT_TRUE(fakes.calls_of("pak_check_status").empty());
    // A changed answer would normally start a new status check. With the stop word up it isn't
    // even asked for, so the count stays at the one call made before.
    present = 0;
    run(0x00207E80);
    EXPECT_EQ(fakes.calls_of("cont_pak_present").size(), 1u) << "the check has stopped";
    EXPECT_TRUE(fakes.calls_of("text_draw_string").empty()) << "no line without a controller";
}

TEST_F(PakScreenTest, ReadyPakOpensNoPageAndMovesOn) {
    run(0x0020A220);
    run(0x00207E80);
    code = 0;
    // The first retrace only arms the check; this one performs it, finds no page to open and
    // requests mode 2 in the same frame.
    run(0x00207E80);
    EXPECT_TRUE(opened().empty());
    EXPECT_EQ(requested(), 2u);
}

TEST_F(PakScreenTest, BlinkingLineFadesOnceAPageIsOpen) {
    // A status with a page keeps the screen open for all forty frames, since nobody closes it
    // here.
    code = static_cast<uint32_t>(-4);
    run(0x0020A220);
    std::vector<std::string> alphas;
    for (int frame = 0; frame < 40; ++frame) {
        // Dropping the earlier calls makes each lookup below cover one frame, so "-" in the list
        // means that no line was drawn in that frame.
        fakes.clear_calls();
        run(0x00207E80);
        auto lines = fakes.calls_of("text_draw_string");
        alphas.push_back(lines.empty() ? "-" : fh_test::show_word(lines[0].a[3]));
        if (!lines.empty()) {
            EXPECT_EQ(lines[0].a[0], 0x800A7628u);
            EXPECT_EQ(lines[0].a[1], screen_width / 2);
        }
    }
    // 265 until the page opens, then down by 8 a frame (265 - 8n at frame n),
    // shown at most 255, gone at 0.
    EXPECT_EQ(alphas[0], "255");
    EXPECT_EQ(alphas[1], "255") << "257";
    EXPECT_EQ(alphas[2], "249");
    EXPECT_EQ(alphas[3], "241");
    EXPECT_EQ(alphas[33], "1");
    // Frame 33 has 265 - 264 = 1 left. Frame 34 would reach -7, which is held at 0, and a line of
    // alpha 0 is not drawn; the later frames leave the word at 0.
    EXPECT_EQ(alphas[34], "-");
    EXPECT_EQ(word(blink), 0u);
}

TEST_F(RetraceTest, VideoModeReappliedWhileTheResetFlagIsUp) {
    // One list for all three calls, so the comparison covers their order as well: mode, then
    // scale, then features. Setting a mode brings in that mode's own settings, so the other two
    // have to follow it.
    std::vector<std::string> seen;
    fh_test::ScopedSeam mode("vornic::osViSetMode_kalvo", [&](uint8_t*, kalvo_context* ctx) {
        seen.push_back("mode " + fh_test::show_word(static_cast<uint32_t>(ctx->r4)));
    });
    fh_test::ScopedSeam scale("vornic::osViSetYScale_kalvo", [&](uint8_t*, kalvo_context* ctx) {
        seen.push_back("y scale " + fh_test::show_float(ctx->f12.fl));
    });
    fh_test::ScopedSeam features("vornic::osViSetSpecialFeatures_kalvo", [&](uint8_t*, kalvo_context* ctx) {
        seen.push_back("features " + fh_test::show_word(static_cast<uint32_t>(ctx->r4)));
    });
    set_f32(0x800A770C, 0.75f);
    run(0x0020B21C);
    EXPECT_TRUE(seen.empty());
    // Set once for two retraces: the handler leaves the flag up and applies the mode again each
    // time. The word at 0x800BD6A8 picks the mode, 0 giving 0x800B3590 and 1 giving 0x800B3810.
    set_word(state + 0xABF8, 1);
    run(0x0020B21C);
    set_word(0x800BD6A8, 1);
    run(0x0020B21C);
    EXPECT_EQ(seen, (std::vector<std::string>{"mode 0x800B3590", "y scale " + fh_test::show_float(0.75f), "features 2",
                                              "mode 0x800B3810", "y scale " + fh_test::show_float(0.75f),
                                              "features 2"}));
}

}  // namespace
}  // namespace modes_test

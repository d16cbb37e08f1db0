// The controller-pak screen over the pak kit and the real menu pages: saving to
// an empty or a used slot, loading a good and a refused record, a pak swapped
// between listing and reading, the result notices, the cursors and the eight-row
// window, Z and pak changes, modal notices; and its page callbacks (entering from
// the menu, leaving, the note list, the checked answers, the repair).
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "front_end/pak.h"
#include "menu_fixture.h"
#include "support/maths_data.h"
#include "support/pak_kit.h"

namespace menu_test {
namespace pak_screen_test {

namespace gp = game::pak;
using fh_test::PakImage;

constexpr uint32_t screen_template = 0x00415EA0;
constexpr uint32_t nop = 0x0040355C;  // menu_cb_nop
// SetUp fills these templates with no items and do-nothing callbacks, so a notice stays open until
// the test closes it. The tests tell notices apart by template address alone.
constexpr uint32_t notices[] = {0x004160F8, 0x00416310, 0x00416398, 0x00416420, 0x004164A8, 0x00416530,
                                0x004165D8, 0x00416660, 0x004166E8, 0x00416770, 0x004167F8, 0x00416880,
                                0x00416908, 0x00416990, 0x004169D8, 0x004161C0, 0x00416268};
constexpr uint32_t pad0 = 0x800E3EB0;
// The status array holds four bytes per port with the accessory flag in byte 2: port 3's flag is
// at 0x800E47A6, just below pak_changes.
constexpr uint32_t status_array = 0x800E4798, pak_changes = 0x800E47A8;
constexpr uint32_t current_mode = 0x800CD340;
// The save record is built here before it goes to the pak. Its first word is the version, the body
// starts at +4, and the music volume lies at body offset 0x0C, so at saved + 0x10.
constexpr uint32_t saved = 0x80103A30, music_volume = 0x800CD22C;
// Listed notes are 28 bytes apart: the size word at +0, the name at +4 and the extension at +0x16.
constexpr uint32_t notes = 0x80103BD8;

// The screen's words.
constexpr uint32_t active = 0x800BDB78, success = 0x800BDB7C, state_word = 0x800BDB80, kind_word = 0x80103BCC,
                   selected = 0x80103D9C, first_row = 0x80103DA0, screen_page = 0x80103DB8, success_mode = 0x80103DBC,
                   controller = 0x80103DC8, option = 0x80103DCC, pad_word = 0x80103DD0, failure_mode = 0x80103DD8,
                   status = 0x80103DE4, delay = 0x80103DE8, focus = 0x80103DF0, answer = 0x80103DF8,
                   exit_reason = 0x800AB6C0, restore_pending = 0x800AB6C4;

const std::string k_chars = " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ!?-.,'&:/()+#*";

fh_test::PadFrame buttons(uint32_t b) {
    fh_test::PadFrame f;
    f.buttons = b;
    return f;
}
fh_test::PadFrame directions(uint32_t d) {
    fh_test::PadFrame f;
    f.directions = d;
    return f;
}

// The screen knows its own save by the game and company codes, so this entry must carry the real
// ones. The entries of other_note take a different code for each index and are never mistaken for
// it.
fh_test::PakEntry own_note() { return fh_test::pak_entry(gp::game_code, gp::company_code, "\x1F\x1F"); }
fh_test::PakEntry other_note(uint32_t i) { return fh_test::pak_entry(0x41424300 + i, 0x3132, "\x1F"); }

// The menu pages, the screen logic and the pak calls run for real against the simulated paks.
// Drawing, camera fades and mode requests are faked, so a test can count them and read their
// arguments.
class ControllerPakScreenTest : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        fh_test::write_sdk_data(rdram);
        at(gp::char_table).text(k_chars.c_str());
        at(0x800BC0EC).text("FERNHOLLOW");
        at(0x800BC244).f32(1.0f);
        at(0x800BDBC0).text("----");
        at(0x800BC1A0).f32(1.0f);
        at(0x800BC1A4).f32(100.0f);
        // With no items and no working callbacks a notice can't take an answer from the pad. Tests
        // write the answer word themselves and close the page, which keeps them free of the
        // notices' own layout.
        for (uint32_t t : notices) fh_test::write_menu_template(rdram, t, {.items = {}, .open = nop, .close = nop, .draw = nop, .frame = nop});
        // The screen's own template keeps its real callbacks: pak_screen_init on opening,
        // pak_screen_close on closing, pak_screen_page_draw for drawing and pak_screen_leave_step
        // each frame. The function table test at the end ties these addresses to the functions.
        fh_test::write_menu_template(
            rdram, screen_template, {.items = {}, .open = 0x0040B904, .close = 0x0040B974, .draw = 0x0040BABC, .frame = 0x0040B990});
        // Twelve is also the success mode that open_screen sets, and it is not the pak-check mode,
        // which the checked-answers test depends on.
        kalvo::write_u32(rdram, current_mode, 12);
        for (uint32_t p = 0; p < 4; ++p) plug(p, true);
        for (const char* name : {"text_begin", "text_set_scale", "text_set_color", "sprite_begin", "sprite_draw",
                                 "gfx2d_begin_fill", "cam_fade_from_black", "cam_fade_to_black", "game_request_mode"})
            fakes.fake(name);
        fakes.fake("gfx2d_fill_rect").args({"x0", "y0", "x1", "y1"});
        fakes.fake("text_draw_string").args({"text", "x", "y"});
    }

    void plug(uint32_t port, bool accessory) { kalvo::write_u8(rdram, status_array + 4 * port + 2, accessory ? 1 : 0); }
    int32_t s32(uint32_t a) const { return kalvo::read_s32(rdram, a); }

    // Opens the screen as its openers do and runs it until the pak is listed.
    void open_screen(int32_t kind) {
        // The words must be in place before the page opens, because its open callback already
        // reads pad_word. Kind 0 loads, 1 saves and 2 deletes; a failure mode of -1 names no mode.
        kalvo::write_u32(rdram, kind_word, static_cast<uint32_t>(kind));
        kalvo::write_u32(rdram, pad_word, pad0);
        kalvo::write_u32(rdram, controller, 0);
        kalvo::write_u32(rdram, success_mode, 12);
        kalvo::write_u32(rdram, failure_mode, static_cast<uint32_t>(-1));
        kalvo::write_u32(rdram, screen_page, open(main_list, screen_template));
        ASSERT_EQ(s32(active), 1);
        settle();
    }
    // Setting up and listing the pak takes several frames, with status nonzero until it is done.
    // The limit of 60 steps turns a pak that never settles into a failure instead of an endless
    // loop. A failed ASSERT returns from this helper alone, so the calling test runs on.
    void settle() {
        for (int i = 0; i < 60 && s32(status) != 0; ++i) step();
        ASSERT_EQ(s32(status), 0) << "the pak is set up and listed";
    }
    // Runs one frame of the screen. The pad is cleared afterwards, so a press lasts exactly one
    // step and a later step without an argument sees no buttons.
    void step(const fh_test::PadFrame& pad = {}) {
        fh_test::write_pad_frame(rdram, pad0, pad);
        caller->call(game::pak_screen_step);
        fh_test::write_pad_frame(rdram, pad0, {});
    }
    void press_a() { step(buttons(fh_test::pad_a)); }
    // The newest page of the main list, or 0.
    uint32_t top() const { return word(main_list); }
    uint32_t top_template() const { return top() != 0 ? word(top() + 0x18) : 0; }
    // Closes the newest page (a notice) as its answer leaves it.
    void close_top() { caller->call(game::menu_page_close, {main_list, top()}); }
    int32_t open_pages() { return static_cast<int32_t>(caller->call(game::menu_count_open, {main_list}).v0); }
    // A confirmation opened on the note list; the answer given and the notice closed.
    void answer_and_close(int32_t value) {
        kalvo::write_u32(rdram, answer, static_cast<uint32_t>(value));
        close_top();
        for (int i = 0; i < 4; ++i) step();
        step();
    }
    // Strings are read back from memory when this is called, not when they were drawn, so text
    // built in a reused buffer shows its last contents. A pointer below 0x80000000 gives an empty
    // string but still counts as a drawn text, and 40 characters is the limit for one without an
    // end.
    std::vector<std::string> texts_drawn() const {
        std::vector<std::string> out;
        for (const fh_test::FakeCall& c : fakes.calls_of("text_draw_string")) {
            std::string s;
            for (uint32_t a = c.a[0]; a >= 0x80000000 && kalvo::read_u8(rdram, a) != 0 && s.size() < 40; ++a)
                s += static_cast<char>(kalvo::read_u8(rdram, a));
            out.push_back(s);
        }
        return out;
    }

    fh_test::PakKit kit;
};

TEST_F(ControllerPakScreenTest, SavingToAnEmptySlotWritesTheRecordAndShowsTheSavedNotice) {
    // An easily recognised volume: 136 is 0x0088, so it must turn up as the bytes 00 88 in the
    // note written to the pak.
    kalvo::write_u16(rdram, music_volume, 136);
    open_screen(1);
    // The first press takes option 0 and moves the cursor to the list; the second one picks slot
    // 0, which is empty here.
    press_a();
    EXPECT_EQ(s32(focus), 1) << "option 0 gives the list the cursor";
    press_a();
    EXPECT_EQ(top_template(), 0x004164A8u) << "the empty slot's confirmation";
    // State 2 means that a confirmation waits for its answer, and state 4 that the screen is
    // finished and will close.
    EXPECT_EQ(kalvo::read_s16(rdram, state_word), 2);
    EXPECT_EQ(s32(delay), 4);

    // Opening and listing the pak may have left entries in the log. Clearing it makes the count
    // below cover the time under the confirmation alone.
    kit.clear_log();
    step();
    EXPECT_EQ(kit.writes(), 0) << "the confirmation is modal";
    answer_and_close(1);
    EXPECT_EQ(top_template(), 0x00416770u) << "the saved notice";
    EXPECT_EQ(kalvo::read_s16(rdram, state_word), 4);
    EXPECT_EQ(s32(success), 1);
    EXPECT_EQ(word(saved), 11u);
    EXPECT_EQ(kit.port(0).entry(0).game_code, gp::game_code);
    // The note holds the record: 412 bytes and its check byte in the first chunk.
    const std::vector<uint8_t> page = [&] {
        std::vector<uint8_t> v;
        for (uint32_t b = 0; b < 8; ++b)
            for (uint8_t x : kit.port(0).block(8 * (kit.port(0).entry(0).start & 0xFF) + b)) v.push_back(x);
        return v;
    }();
    // The record is stored big-endian: its first four bytes are the version, 11, and the body
    // follows at byte 4.
    EXPECT_EQ((page[0] << 24) | (page[1] << 16) | (page[2] << 8) | page[3], 11);
    EXPECT_EQ((page[4 + 0x0C] << 8) | page[4 + 0x0D], 136);
}

// Opened as the save prompt opens it, a child of a page that closes right
// after: its question still holds the screen until it is answered.
TEST_F(ControllerPakScreenTest, OpenedFromAClosingPageItsQuestionStaysModal) {
    // The prompt is an empty page whose one job is to be the parent. It closes before the first
    // step, so the screen must not depend on its parent staying open.
    const uint32_t prompt = open(main_list, add_template({}));
    kalvo::write_u32(rdram, kind_word, 1);
    kalvo::write_u32(rdram, pad_word, pad0);
    kalvo::write_u32(rdram, success_mode, 12);
    kalvo::write_u32(rdram, failure_mode, static_cast<uint32_t>(-1));
    EXPECT_EQ(caller->call(game::pak_screen_open_child, {0, prompt, main_list}).v0, 1u);
    caller->call(game::menu_page_close, {main_list, prompt});
    ASSERT_EQ(top_template(), screen_template);
    settle();
    press_a();
    press_a();
    ASSERT_EQ(top_template(), 0x004164A8u);
    kit.clear_log();
    // Eight steps are more than the delay of 4, so it is the open question that holds the screen
    // here and not the countdown.
    for (int i = 0; i < 8; ++i) step();
    EXPECT_EQ(kalvo::read_s16(rdram, state_word), 2) << "still waiting for the answer";
    EXPECT_EQ(kit.writes(), 0);
    answer_and_close(1);
    EXPECT_EQ(top_template(), 0x00416770u) << "the saved notice";
}

TEST_F(ControllerPakScreenTest, AUsedSlotAsksToSaveOverIt) {
    // Puts the game's own note in entry 0, on pages 5 and 6. The same two presses as for an empty
    // slot then lead to a different confirmation.
    kit.port(0).chain(0, own_note(), {5, 6});
    open_screen(1);
    kit.clear_log();
    press_a();
    press_a();
    EXPECT_EQ(top_template(), 0x00416530u);
    close_top();
    // As many steps as answer_and_close makes, so a write that was merely delayed would have
    // happened by now. The screen goes back to state 0 and can take another choice.
    for (int i = 0; i < 5; ++i) step();
    EXPECT_EQ(kit.writes(), 0) << "left without an answer: nothing is written";
    EXPECT_EQ(kalvo::read_s16(rdram, state_word), 0);
}

// Version 11 is the one the game writes. The round with 10 follows the same path, so the version
// is what makes the difference between the two results.
TEST_F(ControllerPakScreenTest, LoadingAppliesAGoodRecordAndRefusesAnotherVersion) {
    for (uint32_t version : {10u, 11u}) {
        SCOPED_TRACE(version);
        // A blank pak for each round, so that the second one doesn't find the note of the first.
        kit.set_port(0, PakImage::blank());
        // A save of music volume 200 on the pak, version as given.
        kalvo::write_u16(rdram, music_volume, 200);
        caller->call(game::save_record_build);
        // The version is replaced after the build, because save_record_build stamps its own.
        kalvo::write_u32(rdram, saved, version);
        open_screen(1);
        // Written through the screen's own function while the screen is open, as it needs the pak
        // that the screen has set up. Zero means success.
        ASSERT_EQ(caller->call(game::pak_screen_write_save, {saved, 0}).v0, 0u);
        caller->call(game::menu_page_close, {main_list, word(screen_page)});
        // The live volume now differs from the 200 in the record, so an applied record shows as
        // 200 and a refused one as 128. The two words below are cleared for the same reason: a
        // value of 1 can then come from this load alone.
        kalvo::write_u16(rdram, music_volume, 128);
        kalvo::write_u32(rdram, exit_reason, 0);
        kalvo::write_u32(rdram, restore_pending, 0);

        open_screen(0);
        press_a();
        // Loading asks no question: the second press reads the note and opens the result notice in
        // the same step.
        press_a();
        if (version == 10) {
            EXPECT_EQ(top_template(), 0x004167F8u) << "the load-failed notice";
            EXPECT_EQ(kalvo::read_u16(rdram, music_volume), 128) << "nothing of the record is applied";
            EXPECT_EQ(s32(success), 0);
        } else {
            EXPECT_EQ(top_template(), 0x004166E8u) << "the loaded notice";
            EXPECT_EQ(kalvo::read_u16(rdram, music_volume), 200);
            EXPECT_EQ(kalvo::read_s16(rdram, state_word), 4);
            EXPECT_EQ(s32(success), 1);
            EXPECT_EQ(word(exit_reason), 1u);
            EXPECT_EQ(word(restore_pending), 1u);
        }
        // Closes the notice first and then the screen under it, so the next round starts without
        // pages left over from this one.
        caller->call(game::menu_page_close, {main_list, top()});
        caller->call(game::menu_page_close, {main_list, word(screen_page)});
    }
}

// Another pak put in between the listing and the read: the read fails, nothing
// stale is applied and no loaded notice shows.
TEST_F(ControllerPakScreenTest, APakSwappedBeforeTheReadLoadsNothing) {
    kit.port(0).chain(0, own_note(), {5, 6});
    open_screen(0);
    // This leftover has the right version and a volume of 240. Code that applied the buffer
    // without a successful read would pass the version check and set the volume to 240.
    kalvo::write_u32(rdram, saved, 11);  // a record left from earlier
    kalvo::write_u16(rdram, saved + 4 + 0x0C, 240);
    PakImage other = PakImage::blank();
    // A different random word gives the new pak another identity. Its note table is blank too, so
    // the listed note is no longer there to be read.
    fh_test::PakId id;
    id.random = 0x1234;
    other.put_id(id);
    kit.set_port(0, other);
    press_a();
    press_a();
    EXPECT_NE(kalvo::read_u16(rdram, music_volume), 240);
    EXPECT_EQ(s32(success), 0);
    EXPECT_NE(top_template(), 0x004166E8u);
    EXPECT_EQ(word(restore_pending), 0u);
}

TEST_F(ControllerPakScreenTest, EachResultOpensItsNotice) {
    // A notice of 0 means that no page opens. The operation is the second argument of the function
    // under test: result -4 with operation 0 must open 0x004160F8, set state 3 and start a delay
    // of 4, while -3 with operation 2 opens nothing.
    struct Case {
        int32_t result, operation;
        uint32_t notice;
        int16_t state;
        int32_t delay;
    } cases[] = {
        {-11, 0, 0x00416908, 0, 0}, {-10, 2, 0x00416398, 0, 0}, {-9, 1, 0x00416398, 0, 0},
        {-4, 0, 0x004160F8, 3, 4},  {-3, 2, 0, 0, 0},           {-12, 2, 0x004167F8, 0, 0},
        {-7, 1, 0x00416880, 0, 0},  {-1, 0, 0x004169D8, 0, 0},  {5, 0, 0x004169D8, 0, 0},
        {0, 0, 0, 0, 0},
    };
    open_screen(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        // State and delay are reset for each case. Otherwise the 3 and 4 left by result -4 would
        // still be there for the next row, which expects zeros.
        kalvo::write_u16(rdram, state_word, 0);
        kalvo::write_u32(rdram, delay, 0);
        const int32_t before = open_pages();
        caller->call(game::func_0040985C, {static_cast<uint32_t>(c.result), static_cast<uint32_t>(c.operation)});
        EXPECT_EQ(open_pages(), before + (c.notice != 0 ? 1 : 0));
        if (c.notice != 0) {
            EXPECT_EQ(top_template(), c.notice);
            close_top();
        }
        EXPECT_EQ(kalvo::read_s16(rdram, state_word), c.state);
        EXPECT_EQ(s32(delay), c.delay);
    }
}

// A pak change while a confirmation is pending cancels it with its notice and
// moves on; Z moves on at once.
TEST_F(ControllerPakScreenTest, APakChangeCancelsAConfirmationAndZShowsTheNextPak) {
    kit.port(0).chain(0, own_note(), {5, 6});
    kit.set_port(1, PakImage::blank());
    open_screen(1);
    kit.clear_log();
    press_a();
    press_a();
    ASSERT_EQ(top_template(), 0x00416530u);
    // The change is reported while the question is open, and then the answer is yes. The change
    // must win over the answer: no write happens although saving was agreed to.
    kalvo::write_u32(rdram, pak_changes, 1);
    answer_and_close(1);
    EXPECT_EQ(top_template(), 0x004165D8u) << "the pak-changed notice";
    EXPECT_EQ(kit.writes(), 0);
    // The screen moves from port 0 to port 1, which was given a blank pak above.
    EXPECT_EQ(word(gp::state::current), 1u) << "the next controller's pak";
    close_top();

    // 0x2000 is the Z button. One step is enough to go from port 1 to port 2, with no question or
    // notice in between.
    step(buttons(0x2000));
    EXPECT_EQ(word(gp::state::current), 2u);
}

TEST_F(ControllerPakScreenTest, TheCursorStopsAtTheLastNoteAndTheWindowFollows) {
    // Three notes in entries 0 to 2 leave 13 of the 16 slots empty, enough to move the cursor well
    // past the last note.
    kit.port(0).chain(0, own_note(), {5, 6});
    kit.port(0).chain(1, other_note(1), {7});
    kit.port(0).chain(2, other_note(2), {8});
    open_screen(2);
    press_a();
    // Forgets what the earlier frames drew, so the counts below describe a single frame.
    fakes.clear_calls();
    step();
    const std::vector<std::string> drawn = texts_drawn();
    // That is 4 + 32 + 3 + 2 = 41 strings. With three notes in an eight-row window, five rows show
    // the empty-name text.
    EXPECT_EQ(drawn.size(), 4u + 8 * 4 + 3 + 2) << "headings, eight rows of four, space lines, two options";
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), "----"), 5) << "rows past the notes show the empty-name text";
    int yellow = 0;
    // Yellow is taken as equal, nonzero red and green with no blue, so white text and black text
    // don't count.
    for (const fh_test::FakeCall& c : fakes.calls_of("text_set_color")) yellow += c.a[0] == c.a[1] && c.a[0] != 0 && c.a[2] == 0;
    EXPECT_EQ(yellow, 1) << "the game's own note alone in yellow";
    std::vector<uint32_t> moves;
    // The window moves no further than it must: with the cursor on 8 and eight rows shown, the
    // first row is 8 - 7 = 1.
    for (int i = 0; i < 8; ++i) step(directions(fh_test::pad_down));
    EXPECT_EQ(s32(selected), 8);
    EXPECT_EQ(s32(first_row), 1) << "selection 8 shows rows 1 to 8";
    // Twelve more presses would reach 20, but the cursor stops at 15 and the window at 15 - 7 = 8.
    // Going up to 14 stays inside rows 8 to 15, so the window doesn't move.
    for (int i = 0; i < 12; ++i) step(directions(fh_test::pad_down));
    EXPECT_EQ(s32(selected), 15);
    EXPECT_EQ(s32(first_row), 8);
    step(directions(fh_test::pad_up));
    EXPECT_EQ(s32(selected), 14);
    EXPECT_EQ(s32(first_row), 8);
    // The presses were 8 + 12 + 1 = 21. Seven of the twelve reached row 15, and the five that
    // could go no further sound as well.
    EXPECT_EQ(sounds(), std::vector<uint32_t>(21, 751));

    // Deleting the empty slot 14 does nothing; the own note at 0 asks first.
    press_a();
    EXPECT_EQ(kalvo::read_s16(rdram, state_word), 0);
    EXPECT_EQ(open_pages(), 1);
    // Fourteen steps up bring the cursor from 14 back to the own note at row 0.
    for (int i = 0; i < 14; ++i) step(directions(fh_test::pad_up));
    press_a();
    EXPECT_EQ(top_template(), 0x00416420u);
    answer_and_close(1);
    EXPECT_EQ(top_template(), 0x00416660u) << "the deleted notice";
    // A game code of 0 marks the entry as free again on the pak itself.
    EXPECT_EQ(kit.port(0).entry(0).game_code, 0u);
}

TEST_F(ControllerPakScreenTest, OptionsLeadToTheListOrOut) {
    open_screen(0);
    // The second press down has nowhere to go: with two options the cursor stays on 1 and doesn't
    // wrap around to 0.
    step(directions(fh_test::pad_down));
    step(directions(fh_test::pad_down));
    EXPECT_EQ(kalvo::read_s16(rdram, option), 1) << "two options in the load kind";
    press_a();
    // Leaving by the option ends in the same state 4 as a finished save. The success word staying
    // 0 is what tells the two apart, and the next step then clears active.
    EXPECT_EQ(kalvo::read_s16(rdram, state_word), 4);
    step();
    EXPECT_EQ(s32(active), 0);
    EXPECT_EQ(s32(success), 0);
}

// ---- page callbacks ------------------------------------------------------------------

TEST_F(ControllerPakScreenTest, TheNoteListAsTheDrawingReadsIt) {
    // The pages are 256 bytes and the size is rounded down: 300 / 256 gives 1.
    kalvo::write_u32(rdram, notes + 28 * 3, 300);
    EXPECT_EQ(caller->call(game::pak_note_list_pages, {3}).v0, 1u);
    // A name that begins with a zero byte gives the placeholder text at 0x800BDBC0, the "----"
    // from SetUp; any other first byte gives the address of the name itself.
    kalvo::write_u8(rdram, notes + 28 * 2 + 4, 0);
    EXPECT_EQ(caller->call(game::pak_note_list_name, {2}).v0, 0x800BDBC0u);
    kalvo::write_u8(rdram, notes + 28 * 1 + 4, 'A');
    EXPECT_EQ(caller->call(game::pak_note_list_name, {1}).v0, notes + 28 + 4);
    EXPECT_EQ(caller->call(game::pak_note_list_ext, {1}).v0, notes + 28 + 0x16);
    kalvo::write_u32(rdram, 0x80103D98, 7);
    EXPECT_EQ(caller->call(game::pak_note_list_count).v0, 7u);
}

TEST_F(ControllerPakScreenTest, EnteringFromTheMenuPreparesTheLoadKind) {
    const uint32_t menu = open(main_list, add_template({}));
    // Pad records are 560 bytes apart, so this is the third controller. The one that pressed A is
    // the one the screen must follow, which is checked through pad_word, while the controller word
    // is 0.
    fh_test::write_pad_frame(rdram, pad0 + 560 * 2, buttons(fh_test::pad_a));
    EXPECT_EQ(caller->call(game::pak_screen_enter_from_menu, {0, menu, main_list}).v0, 1u);
    EXPECT_EQ(word(pad_word), pad0 + 560 * 2);
    EXPECT_EQ(s32(success_mode), 12);
    EXPECT_EQ(s32(controller), 0);
    EXPECT_EQ(s32(kind_word), 0);
    EXPECT_EQ(s32(failure_mode), -1);
    EXPECT_EQ(word(screen_page), top());
    EXPECT_EQ(top_template(), screen_template);
}

// The save of the main menu (save_prompt_open) names no controller: the page
// follows the first one rather than reading buttons at address 0.
TEST_F(ControllerPakScreenTest, AScreenOpenedWithoutAControllerFollowsTheFirst) {
    for (const uint32_t pad : {0u, pad0 + 560 * 3}) {
        kalvo::write_u32(rdram, pad_word, pad);
        const uint32_t page = open(main_list, screen_template);
        // The page keeps the address of its pad at +0x24. A pad_word of 0 is replaced by the first
        // controller, and any other value is taken as it is.
        EXPECT_EQ(word(page + 0x24), pad != 0 ? pad : pad0);
        close_top();
    }
}

TEST_F(ControllerPakScreenTest, LeavingDrainsThenGoesBackOnceOrToTheMode) {
    for (bool with_success : {false, true}) {
        SCOPED_TRACE(with_success);
        const uint32_t back = add_template({});
        const uint32_t menu = open(main_list, back);
        open_screen(0);
        // The page holds at +0x1C the template to go back to. It is put in by hand, since
        // open_screen opens the page without one.
        kalvo::write_u32(rdram, word(screen_page) + 0x1C, back);
        kalvo::write_u32(rdram, success_mode, 14);
        kalvo::write_u32(rdram, success, with_success ? 1 : 0);
        // The leave step has work to do once the screen is no longer active, so this stands in for
        // pak_screen_step having finished.
        kalvo::write_u32(rdram, active, 0);
        at(0x800BC248).f32(0.6f);
        fakes.clear_calls();
        const int32_t pages = open_pages();
        auto leave = [&] { return caller->call(game::pak_screen_leave_step, {word(screen_page), main_list}).v0; };
        EXPECT_EQ(leave(), 0u) << "still draining";
        EXPECT_EQ(leave(), 1u);
        // A third call shows what repeats. On success each call after the drain asks for mode 14
        // again, two requests in all; otherwise the back page must open once and not twice.
        EXPECT_EQ(leave(), 1u);
        if (with_success) {
            ASSERT_EQ(fakes.calls_of("game_request_mode").size(), 2u);
            EXPECT_EQ(fakes.calls_of("game_request_mode")[0].a[1], 14u);
            EXPECT_EQ(open_pages(), pages);
        } else {
            EXPECT_TRUE(fakes.calls_of("game_request_mode").empty());
            EXPECT_EQ(open_pages(), pages + 1) << "the back page, once";
        }
        while (top() != 0) close_top();
        (void)menu;
    }
}

// Answers that check the pak: with a change reported outside the pak-check mode
// they only close their page and keep the answer.
TEST_F(ControllerPakScreenTest, CheckedAnswersOnlyCloseAfterAPakChange) {
    const uint32_t menu = open(main_list, add_template({}));
    kalvo::write_u8(rdram, 0x800ADA53, 1);
    kalvo::write_u32(rdram, pak_changes, 1);
    for (kalvo_func f : {game::pak_answer_open_question, game::pak_answer_status, game::pak_answer_none,
                         game::pak_answer_repair}) {
        // Seven is none of the answers these callbacks give, so it survives only if they leave the
        // word alone.
        kalvo::write_u32(rdram, answer, 7);
        EXPECT_EQ(caller->call(f, {0, menu, main_list}).v0, 1u);
        EXPECT_EQ(s32(answer), 7);
        EXPECT_EQ(open_pages(), 1);
    }
    // With the change cleared, the same callback does its real work: it answers 1 and opens its
    // question. That shows the reported change was what held it back above.
    kalvo::write_u32(rdram, pak_changes, 0);
    EXPECT_EQ(caller->call(game::pak_answer_open_question, {0, menu, main_list}).v0, 1u);
    EXPECT_EQ(s32(answer), 1);
    EXPECT_EQ(top_template(), 0x004161C0u);
    EXPECT_EQ(caller->call(game::pak_answer_three, {0, menu, main_list}).v0, 1u);
    EXPECT_EQ(s32(answer), 3);
}

TEST_F(ControllerPakScreenTest, AFailedRepairReportsADeviceError) {
    const uint32_t menu = open(main_list, add_template({}));
    // An empty port makes the repair fail. The callback still returns 1 and opens a notice, and
    // the cause is left in status.
    kit.set_port(0, std::nullopt);
    EXPECT_EQ(caller->call(game::pak_answer_repair, {0, menu, main_list}).v0, 1u);
    EXPECT_EQ(s32(status), -12);
    EXPECT_EQ(top_template(), 0x00416268u);
}

TEST_F(ControllerPakScreenTest, TimedNoticesCloseOnceTheirTimeIsUpAndStartGoesToTheTitle) {
    // Set before the init call, which takes its starting time from here. It then runs 2.5, 1.5,
    // 0.5, -0.5: the third step goes below zero and answers 1, and later steps go on answering 1.
    at(0x800BC254).f32(2.5f);
    caller->call(game::pak_notice_timer_init, {0, main_list});
    std::vector<uint32_t> closes;
    for (int i = 0; i < 4; ++i) closes.push_back(caller->call(game::pak_notice_timer_step, {0, main_list}).v0);
    EXPECT_EQ(closes, (std::vector<uint32_t>{0, 0, 1, 1})) << "2.5 frames of factor 1";

    // Start, 0x1000, on the fourth controller: the pad that pressed it becomes the screen's pad,
    // and the mode asked for is 0.
    fh_test::write_pad_frame(rdram, pad0 + 560 * 3, buttons(0x1000));
    EXPECT_EQ(caller->call(game::pak_press_start, {0, 0, main_list}).v0, 0u);
    EXPECT_EQ(word(pad_word), pad0 + 560 * 3);
    ASSERT_EQ(fakes.calls_of("game_request_mode").size(), 1u);
    EXPECT_EQ(fakes.calls_of("game_request_mode")[0].a[1], 0u);
}

// Page templates name their callbacks by address, so a function missing from the runtime's table
// or bound to the wrong address would break pages that the tests above reach by pointer. This
// needs the code sections but not the menu fixture.
TEST(ControllerPakScreenFunctionTable, EveryAddressResolves) {
    fh_test::GameSections code;
    const std::pair<uint32_t, kalvo_func> rows[] = {
        {0x00406A34, game::pak_screen_enter_from_menu}, {0x00408C08, game::pak_screen_step},
        {0x00408EF4, game::pak_screen_input},           {0x00409284, game::pak_screen_refresh},
        {0x004094D4, game::pak_screen_list_cursor},     {0x004095C4, game::save_restore},
        {0x0040970C, game::pak_check_status},           {0x0040985C, game::func_0040985C},
        {0x00409A7C, game::pak_screen_draw},            {0x0040B39C, game::pak_screen_setup},
        {0x0040B490, game::pak_screen_teardown},        {0x0040B4B4, game::pak_screen_read_save},
        {0x0040B4F0, game::pak_screen_write_save},      {0x0040B530, game::pak_screen_delete_note},
        {0x0040B564, game::pak_screen_rescan},          {0x0040B59C, game::pak_screen_update_space},
        {0x0040B5DC, game::pak_note_list_pages},        {0x0040B5FC, game::pak_note_list_name},
        {0x0040B63C, game::pak_note_list_ext},          {0x0040B658, game::pak_screen_note_check},
        {0x0040B674, game::pak_note_list_count},        {0x0040B684, game::pak_screen_option_cursor},
        {0x0040B78C, game::save_record_build},          {0x0040B8B8, game::pak_screen_open_notice},
        {0x0040B904, game::pak_screen_init},            {0x0040B974, game::pak_screen_close},
        {0x0040B990, game::pak_screen_leave_step},      {0x0040BABC, game::pak_screen_page_draw},
        {0x0040BB08, game::pak_notice_timer_init},      {0x0040BB28, game::pak_notice_timer_step},
        {0x0040BB60, game::pak_answer_open_question},   {0x0040BBD4, game::pak_answer_status},
        {0x0040BC64, game::pak_answer_none},            {0x0040BCB4, game::pak_answer_repair},
        {0x0040BD70, game::pak_answer_three},           {0x0040BD84, game::pak_press_start},
        {0x0040BE04, game::pak_answer_yes_1},           {0x0040BE18, game::pak_answer_no_1},
        {0x0040BE28, game::pak_answer_yes_2},           {0x0040BE3C, game::pak_answer_no_2},
        {0x0040BE4C, game::pak_answer_yes_3},           {0x0040BE60, game::pak_answer_no_3},
    };
    for (const auto& [address, function] : rows) {
        SCOPED_TRACE(address);
        EXPECT_EQ(kalvo::get_function(address), function);
    }
}

}  // namespace
}  // namespace menu_test

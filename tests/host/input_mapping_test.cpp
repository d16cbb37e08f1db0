// The console pad as a function of everything one read gathers: keyboard,
// controller, stick layout, the game's menus, the options menu, inverted look and
// the ports reported without a controller; then the timed pad script.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "input/input.h"

namespace input_mapping_test {

using namespace fh::pad_button;

constexpr int16_t full = 32767;

// Builders for one row's input.
struct Keys {
    std::array<uint8_t, SDL_NUM_SCANCODES> down{};
    Keys& press(SDL_Scancode key) {
        down[key] = 1;
        return *this;
    }
};

struct Pad {
    fh::ControllerInput state;
    Pad& press(SDL_GameControllerButton b) {
        state.buttons[b] = true;
        return *this;
    }
    // Axis values as fractions of full travel, in SDL's orientation (down positive).
    Pad& axis(SDL_GameControllerAxis a, float v) {
        state.axes[a] = static_cast<int16_t>(v * full);
        return *this;
    }
    Pad& left(float x, float y) { return axis(SDL_CONTROLLER_AXIS_LEFTX, x).axis(SDL_CONTROLLER_AXIS_LEFTY, y); }
    Pad& right(float x, float y) { return axis(SDL_CONTROLLER_AXIS_RIGHTX, x).axis(SDL_CONTROLLER_AXIS_RIGHTY, y); }
};

struct Row {
    const char* name;
    int port;
    Keys keys;
    bool keyboard;  // the window has focus (port 0's keyboard is read)
    Pad pad;
    bool controller;
    bool sticks_n64;
    uint32_t game_menu_pages;
    bool invert_look;
    bool options_menu;
    int reported_ports;
    bool answers;
    uint16_t buttons;
    float x, y;
};

Row row(const char* name) {
    Row r{};
    r.name = name;
    r.reported_ports = 1;
    r.answers = true;
    return r;
}

fh::PadInput input_of(const Row& r) {
    fh::PadInput in;
    in.port = r.port;
    in.keys = r.keyboard ? r.keys.down.data() : nullptr;
    in.controller = r.controller ? &r.pad.state : nullptr;
    in.sticks_n64 = r.sticks_n64;
    in.console_known = true;
    in.game_menu_pages = r.game_menu_pages;
    in.invert_look = r.invert_look;
    in.options_menu_open = r.options_menu;
    in.reported_ports = r.reported_ports;
    return in;
}

std::vector<Row> rows() {
    std::vector<Row> t;
    Row r = row("twin: left stick up gives C up, no movement");
    r.controller = true;
    r.pad.left(0, -0.9f);
    r.buttons = c_up;
    t.push_back(r);

    r = row("twin: right stick 0.6 right moves");
    r.controller = true;
    r.pad.right(0.6f, 0);
    r.x = 0.6f;
    t.push_back(r);

    r = row("twin: right stick inside the dead zone gives nothing");
    r.controller = true;
    r.pad.right(0.1f, 0.1f);
    t.push_back(r);

    r = row("twin: right stick up is up, not rescaled past the dead zone");
    r.controller = true;
    r.pad.right(0, -0.2f);
    r.y = 0.2f;
    t.push_back(r);

    r = row("n64: left stick moves, right stick gives C right and C down");
    r.controller = true;
    r.sticks_n64 = true;
    r.pad.left(-0.5f, 0.5f).right(0.8f, 0.8f);
    r.buttons = c_right | c_down;
    r.x = -0.5f;
    r.y = -0.5f;
    t.push_back(r);

    r = row("buttons and both triggers beyond 0.3");
    r.controller = true;
    r.pad.press(SDL_CONTROLLER_BUTTON_A).press(SDL_CONTROLLER_BUTTON_X).press(SDL_CONTROLLER_BUTTON_START)
        .press(SDL_CONTROLLER_BUTTON_LEFTSHOULDER).press(SDL_CONTROLLER_BUTTON_DPAD_LEFT)
        .press(SDL_CONTROLLER_BUTTON_B).press(SDL_CONTROLLER_BUTTON_Y).axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0.31f);
    r.buttons = a | b | start | l | d_left | z;
    t.push_back(r);

    r = row("a trigger at 0.29 is not Z");
    r.controller = true;
    r.pad.axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0.29f);
    t.push_back(r);

    r = row("keyboard right plus right stick 0.8 clamps at 1");
    r.keyboard = true;
    r.keys.press(SDL_SCANCODE_RIGHT);
    r.controller = true;
    r.pad.right(0.8f, 0);
    r.x = 1.0f;
    t.push_back(r);

    r = row("keyboard: both sides held cancel, keys map to buttons");
    r.keyboard = true;
    r.keys.press(SDL_SCANCODE_A).press(SDL_SCANCODE_D).press(SDL_SCANCODE_W).press(SDL_SCANCODE_X)
        .press(SDL_SCANCODE_SPACE).press(SDL_SCANCODE_RETURN).press(SDL_SCANCODE_J).press(SDL_SCANCODE_G);
    r.buttons = a | z | start | c_left | d_down;
    r.y = 1.0f;
    t.push_back(r);

    r = row("keyboard in the background is not read");
    r.keys.press(SDL_SCANCODE_X).press(SDL_SCANCODE_UP);
    t.push_back(r);

    r = row("keyboard on port 1 is not read");
    r.port = 1;
    r.keyboard = true;
    r.keys.press(SDL_SCANCODE_X);
    r.controller = true;
    t.push_back(r);

    r = row("game menu: the larger stick moves, no C buttons, B gives B");
    r.controller = true;
    r.game_menu_pages = 1;
    r.pad.left(0, -0.7f).right(0.3f, 0).press(SDL_CONTROLLER_BUTTON_B);
    r.buttons = b;
    r.y = 0.7f;
    t.push_back(r);

    r = row("game menu: D-pad forces full deflection, down over up, right over left");
    r.controller = true;
    r.game_menu_pages = 2;
    r.pad.press(SDL_CONTROLLER_BUTTON_DPAD_UP).press(SDL_CONTROLLER_BUTTON_DPAD_DOWN)
        .press(SDL_CONTROLLER_BUTTON_DPAD_LEFT).press(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    r.buttons = d_up | d_down | d_left | d_right;
    r.x = 1.0f;
    r.y = -1.0f;
    t.push_back(r);

    r = row("invert look in play: up becomes down");
    r.controller = true;
    r.invert_look = true;
    r.pad.right(0, -0.6f);
    r.keyboard = true;
    r.keys.press(SDL_SCANCODE_LEFT);
    r.x = -1.0f;
    r.y = -0.6f;
    t.push_back(r);

    r = row("invert look in a game menu: up stays up");
    r.controller = true;
    r.invert_look = true;
    r.game_menu_pages = 1;
    r.pad.right(0, -0.6f);
    r.y = 0.6f;
    t.push_back(r);

    r = row("options menu open: an idle pad on every port");
    r.port = 2;
    r.controller = true;
    r.options_menu = true;
    r.pad.press(SDL_CONTROLLER_BUTTON_A).right(1, 1);
    t.push_back(r);

    r = row("port 1 without a controller does not answer");
    r.port = 1;
    r.answers = false;
    t.push_back(r);

    r = row("FH_PORTS 2: port 1 answers with an idle pad");
    r.port = 1;
    r.reported_ports = 2;
    t.push_back(r);

    r = row("FH_PORTS 2: port 2 still does not answer");
    r.port = 2;
    r.reported_ports = 2;
    r.answers = false;
    t.push_back(r);

    r = row("port 4 never answers");
    r.port = 4;
    r.controller = true;
    r.reported_ports = 8;
    r.answers = false;
    t.push_back(r);
    return t;
}

TEST(PadMapping, GatheredInputGivesTheConsolePad) {
    for (const Row& r : rows()) {
        SCOPED_TRACE(r.name);
        const std::optional<fh::PadState> pad = fh::map_pad(input_of(r));
        ASSERT_EQ(pad.has_value(), r.answers);
        if (!pad) continue;
        EXPECT_EQ(pad->buttons, r.buttons) << std::hex << pad->buttons;
        EXPECT_NEAR(pad->x, r.x, 1e-4f);
        EXPECT_NEAR(pad->y, r.y, 1e-4f);
    }
}

TEST(PadMapping, BeforeTheGameRunsTheMenuCountIsNotTrusted) {
    // Without console memory the menu word is not read: sticks give C buttons and
    // inverted look does not apply either.
    Pad pad;
    pad.left(0, -0.9f).right(0, -0.6f);
    fh::PadInput in;
    in.controller = &pad.state;
    in.console_known = false;
    in.game_menu_pages = 3;
    in.invert_look = true;
    const fh::PadState state = fh::map_pad(in).value();
    EXPECT_EQ(state.buttons, c_up);
    EXPECT_NEAR(state.y, 0.6f, 1e-4f);
}

TEST(PadMapping, ScriptAddsToPortZeroOnly) {
    fh::PadInput in;
    in.script = fh::PadState{start, 0.0f, 1.0f};
    in.reported_ports = 2;
    const fh::PadState zero = fh::map_pad(in).value();
    EXPECT_EQ(zero.buttons, start);
    EXPECT_EQ(zero.y, 1.0f);
    in.port = 1;
    const fh::PadState one = fh::map_pad(in).value();
    EXPECT_EQ(one.buttons, 0);
    EXPECT_EQ(one.y, 0.0f);
}

TEST(PadMapping, DeviceInfoByPort) {
    struct DeviceRow {
        int port;
        bool controller;
        int reported;
        uint64_t want;
    };
    const DeviceRow table[] = {
        {0, false, 1, 0x100000001}, {1, false, 1, 0}, {1, true, 1, 0x100000001}, {1, false, 2, 0x100000001},
        {3, false, 3, 0},           {4, true, 8, 0},  {-1, true, 8, 0},
    };
    for (const DeviceRow& r : table) {
        SCOPED_TRACE(r.port);
        EXPECT_EQ(fh::port_device_info(r.port, r.controller, r.reported), r.want);
    }
}

// ---- the pad script --------------------------------------------------------------------------

TEST(PadScriptParse, PartsAndNames) {
    const std::vector<fh::PadScriptEntry> entries =
        fh::parse_pad_script(";250:A+CU+LEFT+nonsense;no colon;;900:;x:B+RIGHT+UP");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].time_ms, 250u);
    EXPECT_EQ(entries[0].pad.buttons, a | c_up);
    EXPECT_EQ(entries[0].pad.x, -1.0f);
    EXPECT_EQ(entries[1].time_ms, 900u);
    EXPECT_EQ(entries[1].pad.buttons, 0);
    EXPECT_EQ(entries[2].time_ms, 0u) << "no leading number reads as 0";
    EXPECT_EQ(entries[2].pad.buttons, b);
    EXPECT_EQ(entries[2].pad.x, 1.0f);
    EXPECT_EQ(entries[2].pad.y, 1.0f);
    EXPECT_TRUE(fh::parse_pad_script("").empty());
    EXPECT_TRUE(fh::parse_pad_script(nullptr).empty());
}

TEST(PadScriptRun, HoldsReleasesAndHoldsOnAnInjectedClock) {
    fh::PadScript script(fh::parse_pad_script("1000:A;1500:;3000:START+UP"));
    struct Step {
        uint32_t now_ms;  // the clock; the first call starts the script at 20000
        bool active;
        uint16_t buttons;
        float y;
    };
    const Step steps[] = {
        {20000, false, 0, 0}, {20999, false, 0, 0}, {21000, true, a, 0},       {21499, true, a, 0},
        {21500, true, 0, 0},  {22999, true, 0, 0},  {23000, true, start, 1.0f}, {90000, true, start, 1.0f},
    };
    testing::internal::CaptureStderr();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.now_ms);
        const fh::PadScriptEntry* e = script.active(s.now_ms);
        ASSERT_EQ(e != nullptr, s.active);
        if (!e) continue;
        EXPECT_EQ(e->pad.buttons, s.buttons);
        EXPECT_EQ(e->pad.y, s.y);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[fh] pad script at 1000 ms: buttons 8000\n"
              "[fh] pad script at 1500 ms: buttons 0000\n"
              "[fh] pad script at 3000 ms: buttons 1000\n");
}

// The frame-counted form: "frames" as the first part switches the times to game
// frames; anywhere else, or with anything more, it is a part without ":" that
// adds nothing to a timed script.
TEST(PadScriptParse, FramesFirstMakesAFrameCountedScript) {
    struct ClockRow {
        const char* text;
        bool frames;
        size_t entries;
    };
    const ClockRow rows[] = {
        {"frames;0:START;2:;40:A+UP;41:", true, 4}, {"frames", true, 0},           {"frames;;3:B", true, 1},
        {"0:START;frames;2:", false, 2},            {"frames2;0:A", false, 1},     {" frames;0:A", false, 1},
        {"Frames;0:A", false, 1},                   {"frames:A;5:B", false, 2},    {"1000:A;1500:", false, 2},
        {"", false, 0},                             {nullptr, false, 0},
    };
    for (const ClockRow& r : rows) {
        SCOPED_TRACE(r.text != nullptr ? r.text : "(null)");
        EXPECT_EQ(fh::pad_script_counts_frames(r.text), r.frames);
        EXPECT_EQ(fh::parse_pad_script(r.text).size(), r.entries);
    }
    const std::vector<fh::PadScriptEntry> entries = fh::parse_pad_script("frames;0:START;2:;40:A+UP;41:");
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].time_ms, 0u);
    EXPECT_EQ(entries[0].pad.buttons, start);
    EXPECT_EQ(entries[2].time_ms, 40u);
    EXPECT_EQ(entries[2].pad.buttons, a);
    EXPECT_EQ(entries[2].pad.y, 1.0f);
    EXPECT_EQ(entries[3].pad.buttons, 0);
}

// A frame-counted script on a fake frame source, which the wall clock does not
// move: entries take effect in order at the first read at or after their
// frame, counted from the game's frame at the first read. One that comes late
// (frames built without a read of the pad, however many) still holds for its
// own length, and the ones after it wait; none is skipped or cut short.
TEST(PadScriptRun, TakesEachEntryInOrderAndHoldsItForItsFrames) {
    fh::PadScript script(fh::parse_pad_script("frames;2:A;4:;5:START+UP;6:;8:B;10:"), fh::PadScriptClock::frames);
    struct FrameRead {
        uint32_t game_frame;  // the game's frame count at the read
        uint32_t now_ms;      // the wall clock, which a frame-counted script ignores
        bool active;
        uint16_t buttons;
        float y;
    };
    const FrameRead reads[] = {
        {100, 0, false, 0, 0},      // the first read: the script's frame 0
        {100, 90000, false, 0, 0},  // the same game frame, long after
        {101, 5, false, 0, 0},
        {103, 5, true, a, 0},  // frame 3: A, one frame late
        {103, 6, true, a, 0},
        {104, 6, true, a, 0},  // frame 4: the release is due, but A has been held one frame of two
        {105, 6, true, 0, 0},  // 5: released; START is due and waits for the release's one frame
        {106, 6, true, start, 1.0f},
        {107, 6, true, 0, 0},
        {108, 7, true, 0, 0},  // 8: B is due; the release before it, late too, has one frame of two
        {109, 7, true, b, 0},
        {126, 7, true, 0, 0},  // 26: seventeen frames built without a read end B's two at once
        {900, 7, true, 0, 0},
    };
    testing::internal::CaptureStderr();
    for (const FrameRead& r : reads) {
        SCOPED_TRACE(testing::Message() << "game frame " << r.game_frame << " at " << r.now_ms << " ms");
        const fh::PadScriptEntry* e = script.active(r.now_ms, r.game_frame);
        ASSERT_EQ(e != nullptr, r.active);
        if (!e) continue;
        EXPECT_EQ(e->pad.buttons, r.buttons);
        EXPECT_EQ(e->pad.y, r.y);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[fh] pad script at frame 3: buttons 8000\n"
              "[fh] pad script at frame 5: buttons 0000\n"
              "[fh] pad script at frame 6: buttons 1000\n"
              "[fh] pad script at frame 7: buttons 0000\n"
              "[fh] pad script at frame 9: buttons 4000\n"
              "[fh] pad script at frame 26: buttons 0000\n");
}

// Reads far apart, or several at one frame: every entry of either form, a press
// and the release after it, is in force for at least one read, one new entry a
// read, so the game reads each press and reads the pad while the press is down
// before it is released. Entries due together (a script of zero-length steps,
// or a timed script whose reads came late) still come one a read.
TEST(PadScriptRun, EveryPressAndReleaseMeetsARead) {
    struct Read {
        uint32_t at;  // the game's frame (frame-counted) or the clock in ms (timed)
        uint16_t buttons;
    };
    struct Row {
        const char* script;
        std::vector<Read> reads;
    };
    const Row rows[] = {
        // Frames built with no read between: 3 and 4 pass unread, then 5 and 6.
        {"frames;3:A;4:;5:B;6:", {{0, 0}, {10, a}, {20, 0}, {30, b}, {40, 0}}},
        // Zero-length steps, all due at the second read.
        {"frames;3:A;3:;3:B;3:", {{0, 0}, {10, a}, {10, 0}, {11, b}, {12, 0}, {13, 0}}},
        // Several reads in one frame hold the press until its frame has passed.
        {"frames;1:A;2:", {{0, 0}, {1, a}, {1, a}, {1, a}, {2, 0}}},
        // A timed script read long after all its entries are due.
        {"1000:A;1100:;1200:B;1300:", {{0, 0}, {5000, a}, {5001, 0}, {5002, b}, {5003, 0}, {9000, 0}}},
        // A press shorter than the time between two reads.
        {"1000:START;1010:", {{0, 0}, {999, 0}, {1500, start}, {2000, 0}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.script);
        const bool frames = fh::pad_script_counts_frames(r.script);
        fh::PadScript script(fh::parse_pad_script(r.script),
                             frames ? fh::PadScriptClock::frames : fh::PadScriptClock::milliseconds);
        testing::internal::CaptureStderr();
        for (const Read& read : r.reads) {
            SCOPED_TRACE(read.at);
            const fh::PadScriptEntry* e = frames ? script.active(0, read.at) : script.active(read.at);
            EXPECT_EQ(e != nullptr ? e->pad.buttons : 0, read.buttons);
        }
        testing::internal::GetCapturedStderr();
    }
}

// Many entries due at once after a long gap still come one a frame, so even a
// one-frame press is read.
TEST(PadScriptRun, EntriesDueTogetherComeOneAFrame) {
    fh::PadScript script(fh::parse_pad_script("frames;1:A;2:;3:B;4:"), fh::PadScriptClock::frames);
    const uint32_t frames[] = {0, 50, 51, 52, 53, 54};
    const uint16_t want[] = {0, a, 0, b, 0, 0};
    for (size_t i = 0; i < std::size(frames); ++i) {
        SCOPED_TRACE(frames[i]);
        testing::internal::CaptureStderr();
        const fh::PadScriptEntry* e = script.active(0, frames[i]);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(e != nullptr ? e->pad.buttons : 0, want[i]);
        EXPECT_EQ(e != nullptr, i > 0);
    }
}

}  // namespace

// Routing of keys, controller buttons and sticks to the options menu and the
// full-screen toggle, with a recording menu in place of the options menu.
#include <gtest/gtest.h>

#include <unistd.h>

#include <vector>

#include "host_state.h"
#include "kalvo/runtime_state.h"
#include "settings/settings.h"
#include "support/child_process.h"
#include "window/window.h"

namespace window_events_test {

using fh::MenuAnswer;
using fh::MenuCommand;

// Feeds hand-built SDL events straight into fh::handle_event and compares the menu commands that
// come out with an expected list. Two fakes stand behind the menu hooks and share these globals:
// g_open says whether the menu counts as open, g_answer is what a command returns, and g_sent
// records the commands in order. The fixture resets them and installs the hooks before each of its
// tests. Neither fake changes g_open, so a toggle command leaves it as the test set it.
bool g_open = false;
MenuAnswer g_answer = MenuAnswer::nothing;
std::vector<MenuCommand> g_sent;

bool fake_is_open() { return g_open; }
MenuAnswer fake_command(MenuCommand command) {
    g_sent.push_back(command);
    return g_answer;
}

SDL_Event key(SDL_Keycode sym, bool repeat = false, uint16_t mod = KMOD_NONE) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

SDL_Event button(SDL_GameControllerButton b) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.button = static_cast<uint8_t>(b);
    return e;
}

SDL_Event axis(uint8_t which, int16_t value) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.axis = which;
    e.caxis.value = value;
    return e;
}

class MenuRouting : public ::testing::Test {
protected:
    void SetUp() override {
        g_open = false;
        g_answer = MenuAnswer::nothing;
        g_sent.clear();
        // g_open is already false here, so the axis events that follow put the sticks at rest
        // without sending a command.
        fh::set_menu_hooks({fake_is_open, fake_command});
        // Leave every stick at rest so earlier tests leave no state behind.
        for (uint8_t a = 0; a < 4; ++a) fh::handle_event(axis(a, 0));
    }
    void TearDown() override { fh::set_menu_hooks({}); }

    // Clearing first limits the result to the commands of this one event. Stick positions are not
    // cleared, so successive axis calls in a test build on each other.
    std::vector<MenuCommand> sent_by(const SDL_Event& event) {
        g_sent.clear();
        fh::handle_event(event);
        return g_sent;
    }
};

using Commands = std::vector<MenuCommand>;

TEST_F(MenuRouting, KeysWithTheMenuClosedOnlyToggleIt) {
    EXPECT_EQ(sent_by(key(SDLK_ESCAPE)), Commands{MenuCommand::toggle});
    EXPECT_EQ(sent_by(key(SDLK_ESCAPE, true)), Commands{}) << "holding Escape toggles once";
    EXPECT_EQ(sent_by(key(SDLK_RETURN)), Commands{});
    EXPECT_EQ(sent_by(key(SDLK_w)), Commands{});
    EXPECT_EQ(sent_by(button(SDL_CONTROLLER_BUTTON_A)), Commands{});
    EXPECT_EQ(sent_by(button(SDL_CONTROLLER_BUTTON_BACK)), Commands{MenuCommand::toggle});
    EXPECT_EQ(sent_by(button(SDL_CONTROLLER_BUTTON_GUIDE)), Commands{MenuCommand::toggle});
}

TEST_F(MenuRouting, KeysAndButtonsWithTheMenuOpen) {
    g_open = true;
    struct Row {
        SDL_Event event;
        Commands want;
        const char* what;
    };
    // The rows do not depend on their order, because g_open stays true even after a toggle row.
    // Directions act on key repeat, while ok, back and toggle act on the first press only.
    const Row rows[] = {
        {key(SDLK_a), {MenuCommand::left}, "A"},
        {key(SDLK_LEFT, true), {MenuCommand::left}, "Left repeats"},
        {key(SDLK_d), {MenuCommand::right}, "D"},
        {key(SDLK_RIGHT), {MenuCommand::right}, "Right"},
        {key(SDLK_w, true), {MenuCommand::up}, "W repeats"},
        {key(SDLK_UP), {MenuCommand::up}, "Up"},
        {key(SDLK_s), {MenuCommand::down}, "S"},
        {key(SDLK_DOWN, true), {MenuCommand::down}, "Down repeats"},
        {key(SDLK_x), {MenuCommand::ok}, "X"},
        {key(SDLK_RETURN), {MenuCommand::ok}, "Return"},
        {key(SDLK_SPACE), {MenuCommand::ok}, "Space"},
        {key(SDLK_SPACE, true), {}, "ok does not repeat"},
        {key(SDLK_c), {MenuCommand::back}, "C"},
        {key(SDLK_BACKSPACE), {MenuCommand::back}, "Backspace"},
        {key(SDLK_BACKSPACE, true), {}, "back does not repeat"},
        {key(SDLK_ESCAPE), {MenuCommand::toggle}, "Escape closes"},
        {key(SDLK_ESCAPE, true), {}, "Escape repeat"},
        {key(SDLK_q), {}, "other key"},
        {button(SDL_CONTROLLER_BUTTON_A), {MenuCommand::ok}, "button A"},
        {button(SDL_CONTROLLER_BUTTON_B), {MenuCommand::back}, "button B"},
        {button(SDL_CONTROLLER_BUTTON_DPAD_UP), {MenuCommand::up}, "d-pad up"},
        {button(SDL_CONTROLLER_BUTTON_DPAD_DOWN), {MenuCommand::down}, "d-pad down"},
        {button(SDL_CONTROLLER_BUTTON_DPAD_LEFT), {MenuCommand::left}, "d-pad left"},
        {button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT), {MenuCommand::right}, "d-pad right"},
        {button(SDL_CONTROLLER_BUTTON_X), {}, "button X"},
        {button(SDL_CONTROLLER_BUTTON_BACK), {MenuCommand::toggle}, "Back closes"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(sent_by(row.event), row.want);
    }
}

TEST_F(MenuRouting, AltReturnTogglesFullScreenAndNeverTheMenu) {
    g_open = true;
    // The expectations are relative to the starting value, since the flag outlives a single test.
    // Alt+Return flips it and F11 flips it back, so the test leaves it as found.
    const bool before = fh::fullscreen_flag.load();
    EXPECT_EQ(sent_by(key(SDLK_RETURN, false, KMOD_LALT)), Commands{});
    EXPECT_EQ(fh::fullscreen_flag.load(), !before);
    {
        std::lock_guard lock(fh::settings_mutex());
        EXPECT_EQ(fh::get_settings().fullscreen, !before);
    }
    EXPECT_EQ(sent_by(key(SDLK_RETURN, true, KMOD_RALT)), Commands{}) << "a held Alt+Return neither toggles nor activates";
    EXPECT_EQ(fh::fullscreen_flag.load(), !before);
    EXPECT_EQ(sent_by(key(SDLK_F11)), Commands{});
    EXPECT_EQ(fh::fullscreen_flag.load(), before);
    EXPECT_EQ(sent_by(key(SDLK_F11, true)), Commands{});
    EXPECT_EQ(fh::fullscreen_flag.load(), before);
}

TEST_F(MenuRouting, SticksMoveOncePerPushWithHysteresis) {
    g_open = true;
    // A push counts once the value passes 20000 in either direction, and the stick is released
    // inside 9000. So 25000 sends right, 15000 and a second 25000 send nothing, and 5000 frees the
    // stick for the next push.
    EXPECT_EQ(sent_by(axis(0, 25000)), Commands{MenuCommand::right});
    EXPECT_EQ(sent_by(axis(0, 15000)), Commands{}) << "between the thresholds the stick keeps its state";
    EXPECT_EQ(sent_by(axis(0, 25000)), Commands{});
    EXPECT_EQ(sent_by(axis(0, 5000)), Commands{});
    EXPECT_EQ(sent_by(axis(0, 25000)), Commands{MenuCommand::right}) << "released inside 9000, then pushed again";
    EXPECT_EQ(sent_by(axis(0, -25000)), Commands{MenuCommand::left}) << "straight to the other side";
    // -20001 is the first value past the threshold on the negative side. Each axis keeps its own
    // state: axis 0 is still held left while axes 1, 3 and 2 send their commands.
    EXPECT_EQ(sent_by(axis(1, -20001)), Commands{MenuCommand::up});
    EXPECT_EQ(sent_by(axis(3, 32767)), Commands{MenuCommand::down});
    // The lowest int16_t value has no positive counterpart in 16 bits, so a magnitude stored in
    // that type would not fit.
    EXPECT_EQ(sent_by(axis(2, -32768)), Commands{MenuCommand::left});
    EXPECT_EQ(sent_by(axis(1, 20000)), Commands{}) << "20000 itself is not a push";
    EXPECT_EQ(sent_by(axis(4, 32767)), Commands{}) << "triggers do not navigate";
    // Pushes with the menu closed move the state but send nothing.
    g_open = false;
    // Axis 3 was left held down above, so it returns to 0 first. The 30000 that follows is then a
    // new push, recorded while the menu is closed.
    EXPECT_EQ(sent_by(axis(3, 0)), Commands{});
    EXPECT_EQ(sent_by(axis(3, 30000)), Commands{});
    g_open = true;
    EXPECT_EQ(sent_by(axis(3, 30000)), Commands{}) << "the push was already counted";
}

TEST_F(MenuRouting, MenuAnswersQuitAndApply) {
    // A quit request sets the runtime's exit flag for good: look at it in a child.
    const fh_test::ChildResult child = fh_test::run_child([] {
        fh::set_menu_hooks({fake_is_open, [](MenuCommand) { return MenuAnswer::quit_game; }});
        fh::send_menu_command(MenuCommand::ok);
        // _exit ends the child here without running exit handlers or the rest of the test program.
        // The exit code carries the flag back, 0 for set.
        _exit(kalvo::exit_requested() ? 0 : 1);
    });
    ASSERT_TRUE(WIFEXITED(child.status));
    EXPECT_EQ(WEXITSTATUS(child.status), 0);

    g_answer = MenuAnswer::value_changed;
    {
        std::lock_guard lock(fh::settings_mutex());
        // Writing the setting directly leaves the apply step to the value_changed answer: a volume
        // of 30 has to arrive in volume_scale as 0.3.
        fh::get_settings().volume = 30;
    }
    fh::send_menu_command(MenuCommand::right);
    EXPECT_FLOAT_EQ(fh::volume_scale.load(), 0.3f) << "a changed value is applied at once";
    EXPECT_FALSE(kalvo::exit_requested());
}

TEST(MenuScript, ParsesTimedNamedCommands) {
    // Entries are split at semicolons and kept in written order, not sorted by time: 7 comes after
    // 3000. The empty entry, the one without a colon, Back with a capital and the unknown name are
    // dropped, while the unreadable time x counts as 0.
    const auto entries = fh::parse_menu_script("2000:toggle;;2500:down;nocolon;3000:ok;10:Back;7:back;x:up;5:bogus");
    struct Want {
        uint32_t ms;
        MenuCommand command;
    };
    const Want want[] = {{2000, MenuCommand::toggle}, {2500, MenuCommand::down}, {3000, MenuCommand::ok},
                         {7, MenuCommand::back},      {0, MenuCommand::up}};
    ASSERT_EQ(entries.size(), std::size(want));
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i].time_ms, want[i].ms);
        EXPECT_EQ(entries[i].command, want[i].command);
    }
    EXPECT_TRUE(fh::parse_menu_script(nullptr).empty());
    EXPECT_TRUE(fh::parse_menu_script("").empty());
}

}  // namespace

// The game window and the host's share of the main loop. Everything here runs on
// the main thread, which owns the SDL window and event queue, except where a
// comment says otherwise.
#pragma once

#include <SDL2/SDL.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "events/hooks.h"

namespace fh {

inline constexpr const char* window_title = "Fernhollow: Rozazuded";
inline constexpr int default_window_width = 1280;
inline constexpr int default_window_height = 960;

// window.cpp
// The game window; null until open_game_window succeeded.
extern std::atomic<SDL_Window*> game_window;

// Sets the controller hints and initialises SDL's video and game-controller
// subsystems; a failure ends the program (status 1). Returns no graphics data.
void* init_sdl_video();
// The display for the window: FH_DISPLAY when set, else the first display of
// exactly 3440 by 1440, else display 0.
int choose_display();
struct WindowPlace {
    int x, y, width, height;
};
// Where the window goes on `display`: FH_WINDOW ("x,y,width,height", relative to
// the display) when it reads as four integers and the display's bounds are known,
// else centred at 1280 by 960.
WindowPlace window_place(int display, const char* fh_window);
// The same for a display with the given bounds (null: unknown). A place outside
// SDL's int range, or a width or height of 0 or less, gives the centred default.
WindowPlace window_place_on(int display, const SDL_Rect* bounds, const char* fh_window);
// Creates the resizable game window (full screen comes later from the renderer),
// never smaller than the renderer's tools fit (640 by 480); a failure ends the
// program (status 1).
void open_game_window(vornic::WindowInfo* out, void* gfx_data);
// Writes the message to standard error and shows it in an error box titled with
// the window title; returns SDL's result. Any thread.
int show_fatal_box(const std::string& message);
// The error-display hook of the runtime: the runtime's report already wrote the
// line to standard error, so this only shows the box. Any thread.
void display_runtime_error(const std::string& message);
// A warning box titled with the window title, after which the program goes on
// (the caller writes the standard-error line). Any thread.
void show_warning_box(const std::string& message);

// The options menu's commands, sent by keys, controller buttons, sticks and the
// menu script.
enum class MenuCommand : int32_t { toggle = 0, up = 1, down = 2, left = 3, right = 4, ok = 5, back = 6 };

// What the options menu answers to a command.
enum class MenuAnswer : int32_t { nothing = 0, value_changed = 1, quit_game = 2 };

// The options menu as the event loop sees it. Until a menu is installed it is
// never open and commands go nowhere.
struct MenuHooks {
    bool (*is_open)() = nullptr;
    MenuAnswer (*command)(MenuCommand command) = nullptr;
};
void set_menu_hooks(const MenuHooks& hooks);
MenuHooks current_menu_hooks();
// Whether the options menu is on screen (false while none is installed). Any thread.
bool menu_is_open();

// events.cpp
// The window pump of the runtime's main loop, after every 1 ms sleep: the first
// call starts the game; then the menu script, the window aspect and every
// pending SDL event.
void pump_events(void* gfx_data);
// Sets window_aspect from the window's size and the aspect setting (the pump's
// step on every tick).
void update_window_aspect();
// One SDL event (the pump's step for each event).
void handle_event(const SDL_Event& event);
// Hands a command to the options menu and acts on its answer: quit or apply.
void send_menu_command(MenuCommand command);
// Flips full screen and hands the renderer the new configuration; the settings
// file is not written.
void toggle_fullscreen();

// menu_script.cpp
struct MenuScriptEntry {
    uint32_t time_ms;
    MenuCommand command;
};
// FH_MENU_SCRIPT: "time:name" parts separated by ";"; unreadable parts are dropped.
std::vector<MenuScriptEntry> parse_menu_script(const char* text);
// Sends the entries whose time (since the first run) has come, in order.
void run_menu_script();

}  // namespace fh

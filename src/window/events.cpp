/*
 * Drives one turn of the main loop: the pump starts the game once, plays the menu script,
 * refreshes the aspect and drains SDL's queue. Keys, controller buttons and sticks become menu
 * commands that meet in send_menu_command, the same entry the script uses, and the menu's answer
 * may end the program or apply settings. Full screen bypasses the menu and changes an atomic flag
 * and the settings record, which is touched under settings_mutex because other threads may use it.
 */
#include <array>
#include <atomic>

#include "host_state.h"
#include "input/input.h"
#include "events/event_threads.h"
#include "entry/end_signals.h"
#include "entry/startup.h"
#include "kalvo/launch.h"
#include "settings/settings.h"
#include "window/window.h"

namespace fh {

namespace {

// A stick must pass 20000 to move the selection once and come back inside 9000
// before it moves it again; in between it keeps its last state.
constexpr int axis_press = 20000;
constexpr int axis_release = 9000;

std::atomic<bool> g_game_started{false};
// Last direction per axis, -1, 0 or 1, indexed by SDL's axis number 0 to 3.
std::array<int, 4> g_menu_axis_state{};  // main thread only

// Alt+Return has to be tested before the menu's keys, or it would also count as ok. Repeats pass
// through for the direction keys, so a held key keeps moving the selection, while toggle, ok and
// back need a fresh press.
void handle_key(const SDL_KeyboardEvent& key) {
    const SDL_Keycode sym = key.keysym.sym;
    const bool repeat = key.repeat != 0;
    const bool alt = (key.keysym.mod & KMOD_ALT) != 0;
    if (!repeat && sym == SDLK_F11) return toggle_fullscreen();
    if (!repeat && sym == SDLK_RETURN && alt) return toggle_fullscreen();
    if (!repeat && sym == SDLK_ESCAPE) return send_menu_command(MenuCommand::toggle);
    if (!menu_is_open()) return;
    switch (sym) {
        case SDLK_a: case SDLK_LEFT: return send_menu_command(MenuCommand::left);
        case SDLK_d: case SDLK_RIGHT: return send_menu_command(MenuCommand::right);
        case SDLK_w: case SDLK_UP: return send_menu_command(MenuCommand::up);
        case SDLK_s: case SDLK_DOWN: return send_menu_command(MenuCommand::down);
        case SDLK_x: case SDLK_RETURN: case SDLK_SPACE:
            if (!repeat) send_menu_command(MenuCommand::ok);
            return;
        case SDLK_c: case SDLK_BACKSPACE:
            if (!repeat) send_menu_command(MenuCommand::back);
            return;
        default: return;
    }
}

// Toggle comes before the open check because it must also reach a closed menu.
void handle_button(uint8_t button) {
    if (button == SDL_CONTROLLER_BUTTON_BACK || button == SDL_CONTROLLER_BUTTON_GUIDE) {
        return send_menu_command(MenuCommand::toggle);
    }
    if (!menu_is_open()) return;
    switch (button) {
        case SDL_CONTROLLER_BUTTON_A: return send_menu_command(MenuCommand::ok);
        case SDL_CONTROLLER_BUTTON_B: return send_menu_command(MenuCommand::back);
        case SDL_CONTROLLER_BUTTON_DPAD_UP: return send_menu_command(MenuCommand::up);
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return send_menu_command(MenuCommand::down);
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return send_menu_command(MenuCommand::left);
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return send_menu_command(MenuCommand::right);
        default: return;
    }
}

// With one axis going 21000, 15000, 21000, only the first value sends a command; after a dip to
// 8000 the next push counts again. A swing straight from 21000 to -21000 counts at once, as the
// direction differs. The state is kept while the menu is closed too, so a stick already held when
// it opens does not move the selection.
void handle_axis(uint8_t axis, int value) {
    if (axis > 3) return;
    int direction;
    if (value > axis_press) {
        direction = 1;
    } else if (value < -axis_press) {
        direction = -1;
    } else {
        if (value > -axis_release && value < axis_release) g_menu_axis_state[axis] = 0;
        return;
    }
    if (g_menu_axis_state[axis] == direction) return;
    g_menu_axis_state[axis] = direction;
    if (!menu_is_open()) return;
    // Axes 0 and 2 are the sticks' X axes. SDL's Y values grow downwards, so negative means up.
    const bool horizontal = axis == 0 || axis == 2;
    if (horizontal) {
        send_menu_command(direction < 0 ? MenuCommand::left : MenuCommand::right);
    } else {
        send_menu_command(direction < 0 ? MenuCommand::up : MenuCommand::down);
    }
}

}  // namespace

// Works on a copy of the hooks, so the menu's callback runs without the hook mutex held.
void send_menu_command(MenuCommand command) {
    const MenuHooks hooks = current_menu_hooks();
    if (hooks.command == nullptr) return;
    switch (hooks.command(command)) {
        case MenuAnswer::quit_game: kalvo::request_quit(); break;
        case MenuAnswer::value_changed: apply_settings(); break;
        default: break;
    }
}

void toggle_fullscreen() {
    const bool fullscreen = !fullscreen_flag.load();
    fullscreen_flag.store(fullscreen);
    {
        std::lock_guard lock(settings_mutex());
        get_settings().fullscreen = fullscreen;
    }
    vornic::store_graphics_config(make_graphics_config(fullscreen));
}

void handle_event(const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT: kalvo::request_quit(); break;
        case SDL_KEYDOWN: handle_key(event.key); break;
        case SDL_CONTROLLERBUTTONDOWN: handle_button(event.cbutton.button); break;
        case SDL_CONTROLLERAXISMOTION: handle_axis(event.caxis.axis, event.caxis.value); break;
        // SDL gives a device index when a controller is added but an instance id when it is
        // removed.
        case SDL_CONTROLLERDEVICEADDED: controller_slots.add(event.cdevice.which); break;
        case SDL_CONTROLLERDEVICEREMOVED: controller_slots.remove(event.cdevice.which); break;
        default: break;
    }
}

void update_window_aspect() {
    if (SDL_Window* window = game_window.load()) {
        int width = 0, height = 0;
        SDL_GetWindowSize(window, &width, &height);
        if (width > 0 && height > 0) {
            bool expand;
            {
                // The options menu may change the record from another thread.
                std::lock_guard lock(settings_mutex());
                expand = get_settings().aspect == "expand";
            }
            // 1280 by 960 with "expand" stores about 1.333; any other aspect setting stores 0. A
            // window without a positive size leaves the last value, which also avoids dividing by
            // zero.
            window_aspect.store(expand ? static_cast<float>(width) / static_cast<float>(height) : 0.0f);
        }
    }
}

void pump_events(void*) {
    // A signal asked for the end: quit as closing the window does (before the
    // game even starts, when it came during the start-up).
    if (end_requested()) {
        kalvo::request_quit();
        return;
    }
    // The game starts only once the runtime's loop runs and the window exists.
    bool expected = false;
    // The exchange succeeds on the first call alone, so later ticks skip the start.
    if (g_game_started.compare_exchange_strong(expected, true)) kalvo::start_game_by_id(fernhollow_game_id, "");

    run_menu_script();

    // Polled on each tick, so a resize or a changed setting needs no event of its own.
    update_window_aspect();

    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) handle_event(event);
}

}  // namespace fh

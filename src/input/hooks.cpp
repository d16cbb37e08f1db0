/*
 * Gathers one port's input for the console and passes rumble back to its controller. A pad read
 * collects controller, keyboard, settings, game memory and script state into one record, and
 * map_pad turns that into the buttons and stick or into "no answer". Environment variables are
 * read once, at first use.
 */
#include <cstdlib>

#include "debug/switches.h"
#include "host_state.h"
#include "input/input.h"
#include "kalvo/runtime.h"
#include "window/window.h"

namespace fh {

namespace {

// The count field of the game's menu page list (menu_page_list, header at
// 0x800CC4B0): non-zero while one of the game's own menus is on screen.
constexpr uint32_t game_menu_page_count = 0x800CC4C0;
// The game's count of frames submitted (frame_counter): the clock of a
// frame-counted pad script.
constexpr uint32_t game_frame_counter = 0x800AB68C;

constexpr uint16_t rumble_strength = 0xFFFF;
// Renewed by the game while the motor runs; a lost "off" ends by itself.
constexpr uint32_t rumble_ms = 2000;

struct InputEnvironment {
    bool no_pad = std::getenv("FH_NOPAD") != nullptr;
    // Text that is not a number gives 0, so then no port answers on the strength of this setting
    // alone.
    int reported_ports = std::getenv("FH_PORTS") != nullptr ? std::atoi(std::getenv("FH_PORTS")) : 1;
};

const InputEnvironment& input_environment() {
    static const InputEnvironment environment;
    return environment;
}

PadScript& pad_script() {
    static PadScript script = [] {
        const char* text = std::getenv("FH_PAD_SCRIPT");
        return PadScript(parse_pad_script(text),
                         pad_script_counts_frames(text) ? PadScriptClock::frames : PadScriptClock::milliseconds);
    }();
    return script;
}

// Must run inside with_port, whose lock keeps the controller from being closed between these
// calls.
void read_controller(SDL_GameController* c, ControllerInput& out) {
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b)
        out.buttons[b] = SDL_GameControllerGetButton(c, static_cast<SDL_GameControllerButton>(b)) != 0;
    for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a)
        out.axes[a] = SDL_GameControllerGetAxis(c, static_cast<SDL_GameControllerAxis>(a));
}

bool window_has_focus() {
    SDL_Window* window = game_window.load();
    return window != nullptr && (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

// The lock is released on return, so the controller may be gone by the time the answer is used.
bool has_controller(int port) {
    return controller_slots.with_port(port, [](SDL_GameController* c) { return c != nullptr; });
}

}  // namespace

bool read_pad(int port, uint16_t* buttons, float* x, float* y) {
    if (port < 0 || port >= console_ports) return false;
    const InputEnvironment& environment = input_environment();
    PadInput in;
    in.port = port;
    in.reported_ports = environment.reported_ports;
    in.options_menu_open = menu_is_open();

    ControllerInput controller;
    // The state is copied out under the lock, so the mapping below needs neither the lock nor the
    // SDL handle. With FH_NOPAD set the slots are not even looked at.
    const bool with_controller = !environment.no_pad && controller_slots.with_port(port, [&](SDL_GameController* c) {
        if (c == nullptr) return false;
        read_controller(c, controller);
        return true;
    });
    if (with_controller) in.controller = &controller;
    // In all other cases `keys` stays null, so typing into another window does not reach the game.
    if (port == 0 && window_has_focus()) in.keys = SDL_GetKeyboardState(nullptr);

    in.sticks_n64 = sticks_n64.load();
    in.invert_look = invert_look_flag.load();
    uint8_t* rdram = console_memory_base.load();
    in.console_known = rdram != nullptr;
    if (rdram != nullptr) in.game_menu_pages = kalvo::read_u32(rdram, game_menu_page_count);
    // While the options menu is open the script is not asked, and since it moves on by at most one
    // entry per call, no entry is used up unseen. Before the game's memory is known, the frame
    // count is taken as 0.
    if (port == 0 && !in.options_menu_open) {
        const uint32_t game_frame = rdram != nullptr ? kalvo::read_u32(rdram, game_frame_counter) : 0;
        if (const PadScriptEntry* entry = pad_script().active(SDL_GetTicks(), game_frame)) in.script = entry->pad;
    }

    const std::optional<PadState> pad = map_pad(in);
    if (!pad) return false;
    // Reached only when the port answers, and with the controller lock already released.
    if (!in.options_menu_open) run_debug_switches(port);
    *buttons = pad->buttons;
    *x = pad->x;
    *y = pad->y;
    return true;
}

void set_pad_rumble(int port, bool on) {
    controller_slots.with_port(port, [on](SDL_GameController* c) {
        // The first strength is the low-frequency motor, left off. A new call replaces the running
        // effect, so strength 0 stops it at once and a repeated "on" starts the two seconds again.
        if (c != nullptr) SDL_GameControllerRumble(c, 0, on ? rumble_strength : 0, rumble_ms);
        return 0;
    });
}

uint64_t pad_device_info(int port) {
    return port_device_info(port, has_controller(port), input_environment().reported_ports);
}

void poll_pads() {}

}  // namespace fh

#include <algorithm>

#include "input/input.h"

namespace fh {

namespace {

constexpr float axis_scale = 1.0f / 32767.0f;
// Triggers press Z beyond this much of their travel.
constexpr float trigger_press = 0.3f;
// Sticks act as C buttons beyond half their travel.
constexpr float c_stick_press = 0.5f;
// A radius of 0.15 around the centre reads as no stick at all; beyond it the
// value is not rescaled.
constexpr float dead_zone_squared = 0.0225f;

struct KeyButton {
    SDL_Scancode key;
    uint16_t button;
};
// By physical position on a US layout.
constexpr KeyButton key_buttons[] = {
    {SDL_SCANCODE_X, pad_button::a},          {SDL_SCANCODE_C, pad_button::b},
    {SDL_SCANCODE_Z, pad_button::z},          {SDL_SCANCODE_SPACE, pad_button::z},
    {SDL_SCANCODE_RETURN, pad_button::start}, {SDL_SCANCODE_Q, pad_button::l},
    {SDL_SCANCODE_E, pad_button::r},          {SDL_SCANCODE_I, pad_button::c_up},
    {SDL_SCANCODE_K, pad_button::c_down},     {SDL_SCANCODE_J, pad_button::c_left},
    {SDL_SCANCODE_L, pad_button::c_right},    {SDL_SCANCODE_T, pad_button::d_up},
    {SDL_SCANCODE_G, pad_button::d_down},     {SDL_SCANCODE_F, pad_button::d_left},
    {SDL_SCANCODE_H, pad_button::d_right},
};

struct ControllerButton {
    SDL_GameControllerButton button;
    uint16_t console;
};
constexpr ControllerButton controller_buttons[] = {
    {SDL_CONTROLLER_BUTTON_A, pad_button::a},
    {SDL_CONTROLLER_BUTTON_X, pad_button::b},
    {SDL_CONTROLLER_BUTTON_START, pad_button::start},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, pad_button::l},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, pad_button::r},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, pad_button::d_up},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, pad_button::d_down},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, pad_button::d_left},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, pad_button::d_right},
};

// A stick in SDL's orientation (down positive).
struct Stick {
    float x = 0.0f;
    float y = 0.0f;
    float length_squared() const { return x * x + y * y; }
};

Stick stick(const ControllerInput& c, SDL_GameControllerAxis x, SDL_GameControllerAxis y) {
    return {c.axes[x] * axis_scale, c.axes[y] * axis_scale};
}

void add_keyboard(const uint8_t* keys, PadState& pad) {
    for (const KeyButton& k : key_buttons)
        if (keys[k.key]) pad.buttons |= k.button;
    if (keys[SDL_SCANCODE_LEFT] || keys[SDL_SCANCODE_A]) pad.x = -1.0f;
    if (keys[SDL_SCANCODE_RIGHT] || keys[SDL_SCANCODE_D]) pad.x += 1.0f;
    if (keys[SDL_SCANCODE_UP] || keys[SDL_SCANCODE_W]) pad.y = 1.0f;
    if (keys[SDL_SCANCODE_DOWN] || keys[SDL_SCANCODE_S]) pad.y -= 1.0f;
}

void add_controller(const ControllerInput& c, bool sticks_n64, bool game_menu_open, PadState& pad) {
    for (const ControllerButton& b : controller_buttons)
        if (c.buttons[b.button]) pad.buttons |= b.console;
    if (c.axes[SDL_CONTROLLER_AXIS_TRIGGERLEFT] * axis_scale > trigger_press ||
        c.axes[SDL_CONTROLLER_AXIS_TRIGGERRIGHT] * axis_scale > trigger_press) {
        pad.buttons |= pad_button::z;
    }

    const Stick left = stick(c, SDL_CONTROLLER_AXIS_LEFTX, SDL_CONTROLLER_AXIS_LEFTY);
    const Stick right = stick(c, SDL_CONTROLLER_AXIS_RIGHTX, SDL_CONTROLLER_AXIS_RIGHTY);
    // "twin": the right stick moves, the left gives the C buttons; "n64" the other way.
    const Stick& move_stick = sticks_n64 ? left : right;
    const Stick& c_stick = sticks_n64 ? right : left;

    Stick source;
    if (!game_menu_open) {
        if (c_stick.y < -c_stick_press) pad.buttons |= pad_button::c_up;
        if (c_stick.y > c_stick_press) pad.buttons |= pad_button::c_down;
        if (c_stick.x < -c_stick_press) pad.buttons |= pad_button::c_left;
        if (c_stick.x > c_stick_press) pad.buttons |= pad_button::c_right;
        source = move_stick;
    } else {
        // In the game's menus either stick moves the selection, and so does the
        // D-pad at full deflection; B backs out as it does on the console pad.
        source = c_stick.length_squared() > move_stick.length_squared() ? c_stick : move_stick;
        if (c.buttons[SDL_CONTROLLER_BUTTON_DPAD_UP]) source.y = -1.0f;
        if (c.buttons[SDL_CONTROLLER_BUTTON_DPAD_DOWN]) source.y = 1.0f;
        if (c.buttons[SDL_CONTROLLER_BUTTON_DPAD_LEFT]) source.x = -1.0f;
        if (c.buttons[SDL_CONTROLLER_BUTTON_DPAD_RIGHT]) source.x = 1.0f;
        if (c.buttons[SDL_CONTROLLER_BUTTON_B]) pad.buttons |= pad_button::b;
    }
    if (source.length_squared() > dead_zone_squared) {
        pad.x += source.x;
        pad.y -= source.y;
    }
}

}  // namespace

std::optional<PadState> map_pad(const PadInput& in) {
    if (in.port < 0 || in.port >= console_ports) return std::nullopt;
    if (in.port != 0 && in.controller == nullptr && in.port >= in.reported_ports) return std::nullopt;
    // The options menu takes every input while it is open.
    if (in.options_menu_open) return PadState{};

    const bool game_menu_open = in.console_known && in.game_menu_pages != 0;
    PadState pad;
    if (in.keys != nullptr && in.port == 0) add_keyboard(in.keys, pad);
    if (in.controller != nullptr) add_controller(*in.controller, in.sticks_n64, game_menu_open, pad);
    if (in.port == 0) {
        pad.buttons |= in.script.buttons;
        pad.x += in.script.x;
        pad.y += in.script.y;
    }
    // Only the camera in play is inverted; menus keep up as up.
    if (in.invert_look && in.console_known && !game_menu_open) pad.y = -pad.y;
    pad.x = std::clamp(pad.x, -1.0f, 1.0f);
    pad.y = std::clamp(pad.y, -1.0f, 1.0f);
    return pad;
}

uint64_t port_device_info(int port, bool has_controller, int reported_ports) {
    // Controller kind 1 in the low word, pak kind 1 (rumble) in the high word.
    constexpr uint64_t standard_with_rumble = 0x100000001ull;
    if (port < 0 || port >= console_ports) return 0;
    if (port == 0 || has_controller || port < reported_ports) return standard_with_rumble;
    return 0;
}

}  // namespace fh

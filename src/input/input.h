// The console pads as the keyboard and SDL game controllers drive them: one pad
// per console port, the keyboard on port 0 only, rumble back to the controller.
// The runtime's controller entry points call the hooks below on console threads
// while the main thread plugs and unplugs controllers.
#pragma once

#include <SDL2/SDL.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace fh {

// Console pad button bits.
namespace pad_button {
constexpr uint16_t a = 0x8000, b = 0x4000, z = 0x2000, start = 0x1000;
constexpr uint16_t d_up = 0x0800, d_down = 0x0400, d_left = 0x0200, d_right = 0x0100;
constexpr uint16_t l = 0x0020, r = 0x0010;
constexpr uint16_t c_up = 0x0008, c_down = 0x0004, c_left = 0x0002, c_right = 0x0001;
}  // namespace pad_button

constexpr int console_ports = 4;

// ---- controllers.cpp: the four ports' controllers ----------------------------------------
// One controller per console port. Plugging and unplugging (main thread) and every
// use of a port's controller (console threads) hold the one lock, so a controller
// is never closed while another thread uses it.
class ControllerSlots {
public:
    // Opens the controller at SDL's device index into the first empty port;
    // nothing when all four are taken. Returns the port, or -1.
    int add(int device_index);
    // Closes and empties every port holding the joystick `instance`.
    void remove(SDL_JoystickID instance);
    void close_all();
    // The joystick instance id in the port, or -1 when it is empty.
    SDL_JoystickID instance_in(int port);
    // Calls use(controller) with the lock held; the controller is null for an
    // empty port or a port outside 0-3.
    template <typename Use>
    auto with_port(int port, Use&& use) {
        std::lock_guard lock(m_mutex);
        return use(port >= 0 && port < console_ports ? m_slots[port] : nullptr);
    }

private:
    std::mutex m_mutex;
    std::array<SDL_GameController*, console_ports> m_slots{};
};
// The program's ports; never destroyed, since console threads may read a pad while
// the process exits.
extern ControllerSlots& controller_slots;

// ---- mapping.cpp: one pad read, from gathered input -------------------------------------
// A controller's state at the moment of the read, by SDL's game-controller layout.
struct ControllerInput {
    std::array<bool, SDL_CONTROLLER_BUTTON_MAX> buttons{};
    std::array<int16_t, SDL_CONTROLLER_AXIS_MAX> axes{};
};

struct PadState {
    uint16_t buttons = 0;
    float x = 0.0f;  // right positive
    float y = 0.0f;  // up positive
};

// Everything one read of one port depends on.
struct PadInput {
    int port = 0;
    bool options_menu_open = false;              // the host's options menu
    const uint8_t* keys = nullptr;               // SDL key states by scancode; null: keyboard not used
    const ControllerInput* controller = nullptr;  // null: no controller for the port
    int reported_ports = 1;                      // FH_PORTS: ports that answer without a controller
    bool sticks_n64 = false;                     // left stick is the console stick
    bool invert_look = false;
    bool console_known = false;                  // the game's memory is in place
    uint32_t game_menu_pages = 0;                // open pages of the game's own menus
    PadState script;                             // the pad script's entry in force (port 0)
};

// The pad the console sees, or nothing when the port does not answer. The stick
// is clamped to [-1, 1] on each axis.
std::optional<PadState> map_pad(const PadInput& in);
// The controller and pak kinds of a port: 0x100000001 (standard controller with a
// rumble pak) for port 0, for a port with a controller and for ports below
// `reported_ports`; 0 for any other port.
uint64_t port_device_info(int port, bool has_controller, int reported_ports);

// ---- pad_script.cpp: FH_PAD_SCRIPT ----------------------------------------------------------
struct PadScriptEntry {
    uint32_t time_ms;  // in a frame-counted script: the script's frame
    PadState pad;
};
// "time:NAME+NAME;..." (names "A" "B" "Z" "START" "L" "R" "CU" "CD" "CL" "CR" "DU"
// "DD" "DL" "DR" "UP" "DOWN" "LEFT" "RIGHT"); parts without ":" are dropped,
// unknown names add nothing, an empty name list releases everything.
std::vector<PadScriptEntry> parse_pad_script(const char* text);
// True when the script's first part is "frames": its times are then game frames,
// not milliseconds (the part itself, having no ":", adds no entry).
bool pad_script_counts_frames(const char* text);

// What a script's times count.
enum class PadScriptClock { milliseconds, frames };

class PadScript {
public:
    explicit PadScript(std::vector<PadScriptEntry> entries, PadScriptClock clock = PadScriptClock::milliseconds);
    // The entry in force at this read of the pad; null before the first entry's
    // time (and for an empty script). Prints a line at each change.
    // Entries take effect in order, each at the first read at or after its
    // time, and at most one a read: every entry, a press or its release, is in
    // force for at least one read, so however seldom the game reads the pad,
    // no press goes unread and none is released before a read saw it.
    // Timed: times count `now_ms` from the script's start, the time of the
    // first call.
    // Frame-counted: `game_frame` is the game's count of frames at this read,
    // and the script's frames count from its value at the first call. An entry
    // also waits for the one before to have been in force for its own length in
    // frames; so no entry is cut short, and one that comes late delays the rest.
    const PadScriptEntry* active(uint32_t now_ms, uint32_t game_frame = 0);

private:
    static constexpr size_t no_entry = static_cast<size_t>(-1);
    std::mutex m_mutex;
    std::vector<PadScriptEntry> m_entries;
    PadScriptClock m_clock;
    bool m_started = false;
    uint32_t m_start_ms = 0;
    uint32_t m_start_frame = 0;
    size_t m_in_force = no_entry;   // the entry in force
    uint32_t m_in_force_since = 0;  // and the script's time it took effect at
    const PadScriptEntry* m_reported = nullptr;
};

// ---- hooks.cpp: the runtime's input callbacks -----------------------------------------------
// The pad of `port` (0-3) from the keyboard, its controller and the pad script;
// false, outputs untouched, when nothing answers on that port.
bool read_pad(int port, uint16_t* buttons, float* x, float* y);
// The high-frequency motor on or off for two seconds; nothing without a controller.
void set_pad_rumble(int port, bool on);
uint64_t pad_device_info(int port);
// Nothing to do: every read asks SDL for the current state.
void poll_pads();

}  // namespace fh

// Host test kit: the program's start-up from the game's registration to the end
// of the runtime, in a child process of a death test. The program itself cannot
// get this far in a test (no test has the game's ROM), so the steps run here with
// a registration whose expected ROM is a synthetic image and whose entry is the
// test's; the shipped program's ROM check is not touched.
//
// Also the real renderer for such runs: no test has the game's microcode either,
// so the game's part writes a stand-in and the renderer is given a database that
// knows it as an F3DEX2 build.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kalvo/game.h"
#include "kalvo/launch.h"
#include "kalvo/runtime.h"
#include "support/window_pixels.h"

namespace Vesmer {
class Application;
}

namespace fh_test {

// What a test changes in the start-up; everything left empty is the program's own.
struct ProgramStart {
    kalvo_func entry = nullptr;  // the game's entry
    // The cartridge (big-endian); empty: a bare one named "Fernhollow".
    std::vector<uint8_t> image;
    // Changes to the game's registration (a mod game id, ...), before it is registered.
    std::function<void(kalvo::GameRegistration&)> game;
    // Registers the test's code sections in place of the game's.
    std::function<void()> sections;
    // The data folder (the pak's image file, the settings); empty: a temporary
    // one of the child's own. A second run on the same folder sees what the
    // first one left there.
    std::string data_folder;
    // The last step before the runtime starts, with the data folder set and the
    // ROM stored: changes to the runtime configuration, and whatever the test
    // puts into the data folder first.
    std::function<void(kalvo::RuntimeConfiguration&)> configure;
};

// Runs the start-up steps and the runtime, then leaves with exit(0) as main's
// return would, after writing "[test] runtime returned: exit flag F, window
// "TITLE" WxH resizable R" on standard error. Only for the child of a death
// test: it changes process-wide state and never returns.
[[noreturn]] void run_until_quit(const ProgramStart& start);
// The same with `entry` as the game's entry; `adjust` may change the runtime
// configuration first.
[[noreturn]] void run_until_quit(kalvo_func entry, void (*adjust)(kalvo::RuntimeConfiguration&) = nullptr);

// An entry's last step: asks the window loop to quit, as closing the window does.
void push_quit_event();

// ---- the real renderer with a stand-in microcode ---------------------------------------------

inline constexpr uint32_t stand_in_text_at = 0x80010000;
inline constexpr uint32_t stand_in_data_at = 0x80012000;

// The stand-in's text and data segments into console memory, where a task names them.
void write_stand_in_microcode(uint8_t* rdram);
// The stand-in at the segment sizes of the game's own frame task (4 KiB of
// text, 2 KiB of data), at the places that task names; the renderer knows
// this one too.
inline constexpr uint32_t game_stand_in_text_size = 4096;
inline constexpr uint32_t game_stand_in_data_size = 2048;
void write_game_stand_in_microcode(uint8_t* rdram, uint32_t text_at, uint32_t data_at);
// A graphics task at `task_at` running the list at `list_at` with the stand-in.
void write_stand_in_task(uint8_t* rdram, uint32_t task_at, uint32_t list_at);
// The renderer over the game window, knowing the stand-in: the runtime's
// renderer factory for a test (config.renderer.create_render_context).
std::unique_ptr<vornic::renderer::RendererContext> stand_in_renderer(uint8_t* rdram, vornic::WindowInfo window,
                                                                     bool developer_mode);
// The Application of the last renderer stand_in_renderer made (null before):
// for a test that drives it beyond the runtime's contract, such as loading
// texture packs into the running renderer.
Vesmer::Application* stand_in_application();

// An NTSC mode at `mode_at` for a `width` x 240 16-bit picture without gamma,
// as the game sets one before its first swap.
void write_video_mode(uint8_t* rdram, uint32_t mode_at, uint32_t width);

// Watches the game window from an X connection of its own on a thread of its
// own until `ready` holds (or the wait ends), writes "[test] " and `shown` or
// `missing` and a line end on standard error, and asks the window loop to quit.
void watch_game_window_then_quit(WindowCheck ready, std::string shown, std::string missing);

}  // namespace fh_test

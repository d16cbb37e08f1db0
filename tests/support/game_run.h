// Test kit: the game's kernel on the real runtime, in a child process (see
// child_process.h and the death tests that use it). The game runs from a test
// cartridge with the fake renderer until the test says it has seen enough.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kalvo/runtime.h"
#include "kalvo/launch.h"
#include "support/cartridge.h"

namespace fh_test {

// The ROM offset of a console address of the game's data image, as the program's
// entry copies it.
inline size_t data_image_offset(uint32_t address) { return 0x1000 + (address - 0x80000400); }

// A cartridge the kernel boots and paces frames from: thread priorities (the idle
// thread below the main thread), TV rates 50 and 60, measured-time scales, the
// fade rectangle and mode fade, the scissor scale, a 20-frame title, a 6-frame
// fade for level changes, three frame records and a 320 x 240 screen; and a
// minimal sound set (one bank, audio frames of a video field). Tests add their
// mode table rows and data.
CartridgeBuilder boot_cartridge(const std::string& name);
// The sound set of a cartridge: one bank in the region the sound set-up maps
// first, and audio frames of one video field.
void add_sound_set(CartridgeBuilder& rom);
// Places a word of the game's data image.
void data_word(CartridgeBuilder& rom, uint32_t address, uint32_t value);
// A test's own play mode as modes 0 and 1 of the mode table (enter, retrace and
// draw handlers by console address), and the game's switch as mode 16's retrace.
void play_mode_rows(CartridgeBuilder& rom, uint32_t enter, uint32_t retrace, uint32_t draw);

// A test's play mode: the console addresses its handlers take in the mode table
// (play_mode_rows) and the functions behind them.
struct PlayMode {
    uint32_t enter, retrace, draw;
    kalvo_func on_enter, on_retrace, on_draw;
};
// The start of a run with such a play mode, as a GameRun's entry calls it: the
// handlers registered at their addresses, an NTSC TV, then the program's entry.
void start_with_play_mode(uint8_t* rdram, kalvo_context* ctx, const PlayMode& mode);

// What the front end's video set-up leaves for the kernel: three frame buffers,
// the depth buffer, the display-list buffers and the RDP output buffer, all
// above the game's 8 MiB; and the sound set (write_sound_set).
void write_video_buffers(uint8_t* rdram);
// The sound heap the sound player's set-up takes, the audio library's constants
// and the audio microcode's data segment, so the real sound set-up runs over the
// boot cartridge's bank and empty definition tables.
void write_sound_set(uint8_t* rdram);

// What reached the audio sink of the run: buffers handed over by the audio
// interface, the byte length of the last, and the seconds from the first to the last.
struct AudioSinkStats {
    int buffers = 0;
    uint32_t last_bytes = 0;
    double seconds = 0;
};
AudioSinkStats audio_sink();

// One controller in port 1 whose buttons and stick stay at rest.
vornic::InputHooks idle_pads();

struct GameRun {
    std::vector<uint8_t> image;       // the cartridge (big-endian)
    kalvo_func entry = nullptr;       // the program's entry, as the host runs it
    vornic::InputHooks input;         // the pads
    uint32_t task_delay = 0;          // the fake renderer's longest time per graphics task, in µs
    std::function<bool()> done;       // asked at every event-loop turn: stop the game
    std::string folder_tag = "game";  // names the data folder of this run
    // Last changes to the runtime's configuration (the host's own hooks in place of the kit's).
    std::function<void(kalvo::RuntimeConfiguration&)> configure;
};

// Registers and imports the test game in a data folder of its own, registers the
// game's code sections, starts the runtime and returns once the game has been
// stopped (when `done` says so, or, with a line saying so, after ten minutes);
// the data folder is removed.
// False when the cartridge could not be imported.
bool run_game(const GameRun& run);

// The same in a test's child process: a cartridge that could not be imported ends
// the child with exit code 2 and a line saying so, for the parent to report.
void run_game_in_child(const GameRun& run);

}  // namespace fh_test

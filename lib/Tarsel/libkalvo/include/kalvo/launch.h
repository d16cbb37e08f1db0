// The runtime's front door and the game launch. The host registers its game,
// sets the data folder and calls start_runtime, which keeps the main thread in
// the window loop while the "Game Start Thread" waits for a start request, runs
// the game's entry, and everything is joined when the end is requested.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "events/hooks.h"
#include "kalvo/runtime.h"
#include "kalvo/version.h"

namespace kalvo {

// What the host hands to start_runtime. Every callback slot may be null except
// renderer.create_render_context.
struct RuntimeConfiguration {
    int argc = 0;
    const char* const* argv = nullptr;  // argv[0] is the program; the runtime's options follow
    ProjectVersion version;
    // The window for the renderer. With handle 0, thread 0xFFFFFFFF and
    // window.open_window set, the runtime opens the window itself.
    uint64_t window_handle = 0;
    uint32_t window_thread = 0xFFFFFFFF;
    vornic::RspHooks rsp;
    vornic::RendererHooks renderer;
    vornic::AudioHooks audio;
    vornic::InputHooks input;
    vornic::WindowHooks window;
    vornic::EventHooks events;
    vornic::ErrorHooks error;
    vornic::ThreadHooks threads;
    // Per MessageSource: 1 keeps a message for later when its queue is full, 0 drops it.
    std::array<uint8_t, 7> requeue_on_full{};
};

// ---- launch.cpp -------------------------------------------------------------------------
// Runs the program: stores the callbacks, opens the window, prepares the mods and
// the console memory, starts the "Game Start Thread" and pumps the window every
// 1 ms until the end is requested; then joins every runtime thread and returns.
// Called once, on the main thread, after the games were registered and the data
// folder was set. Returns at once (after the report) when the console memory
// cannot be reserved.
void start_runtime(const RuntimeConfiguration& config);
// Any thread: ends the main loop and wakes a start thread that still waits.
void request_quit();

struct GameStartArgument {
    uint8_t* rdram = nullptr;
    vornic::WindowInfo window;
};
// The body of the "Game Start Thread": starts the emulation's threads, then runs
// start requests until one starts the game or the end is requested. A failure to
// start the emulation (the renderer) is reported and requests the end.
void game_start_thread_body(GameStartArgument argument);

// ---- runtime_arguments.cpp ----------------------------------------------------------------
// The runtime's own options ("--game" mod game id, "--game-mode" mode id); every
// message goes to standard error. Starts the game when both check out.
void handle_runtime_arguments(int argc, const char* const* argv);

// ---- game_start.cpp ---------------------------------------------------------------------
// Selects the game and wakes the start thread. A second request while a game runs
// only replaces the selection. Tells the mod registry the game mode.
void start_game_by_id(const std::string& game_id, const std::string& game_mode);
// The selected game's id; throws std::bad_optional_access when none is selected.
std::string current_game_id();
// The selected game's mod game id (empty when none is selected).
std::string current_mod_game_id();

// Waits for a start request and runs it. True when the thread is done (the game's
// entry returned, or the end was requested); false after a failed start, to wait
// for the next request.
bool run_game_once(uint8_t* rdram, kalvo_context* ctx);
// Lays out console memory the way the console's boot code leaves it: the boot
// segment (1 MiB of ROM from offset 0x1000) at the entry address, the base patch
// data, and the low-memory words (TV type, ROM base, reset type, memory size).
void prepare_game_memory(uint8_t* rdram, kalvo_context* ctx, uint64_t entry_address);

}  // namespace kalvo

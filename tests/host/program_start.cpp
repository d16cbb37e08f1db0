/*
 * Boots the runtime on a small built cartridge image inside a temporary data folder, then prints
 * what became of the window. Settings are loaded and derived before the game is registered and the
 * configuration built. The entry passed in ends the run by queuing a quit event.
 */
#include "program_start.h"

#include <SDL2/SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "entry/startup.h"
#include "events/event_threads.h"
#include "host_state.h"
#include "kalvo/rom.h"
#include "kalvo/runtime_state.h"
#include "settings/settings.h"
#include "support/cartridge.h"
#include "window/window.h"

namespace fh_test {

void push_quit_event() {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    // SDL copies the event into its queue, so the local may go out of scope, and pushing from
    // another thread is allowed.
    SDL_PushEvent(&quit);
}

void run_until_quit(kalvo_func entry, void (*adjust)(kalvo::RuntimeConfiguration&)) {
    alarm(240);  // a hang fails the test instead of blocking it
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("FH_WINDOW");
    unsetenv("FH_DISPLAY");
    // Static because std::exit skips the destructors of locals but runs those of statics.
    static TempFolder data;
    kalvo::set_data_folder(data.path());
    std::string message;
    fh::load_settings(data.path(), message);
    fh::derive_setting_values();

    const auto image = CartridgeBuilder().name("Fernhollow").big_endian();
    const std::string rom = data.file("test.z64");
    write_file(rom, image);
    kalvo::GameRegistration game = fh::game_registration();
    game.rom_hash = kalvo::rom_image_hash(image);  // the test image stands in for the game's
    game.entry = entry;
    kalvo::register_game(game);
    fh::register_game_sections();
    kalvo::scan_stored_roms();
    fh::ensure_stored_rom(rom, fh::fernhollow_game_id);
    vornic::store_graphics_config(fh::make_graphics_config(fh::fullscreen_flag.load()));

    kalvo::ProjectVersion version;
    kalvo::parse_project_version(fh::program_version, version);
    kalvo::RuntimeConfiguration config = fh::make_runtime_configuration(version);
    // Runs last, so its changes override the values just built.
    if (adjust != nullptr) adjust(config);
    kalvo::start_runtime(config);

    // Without a window the report reads "" 0x0 resizable 0.
    SDL_Window* window = fh::game_window.load();
    int w = 0, h = 0;
    if (window != nullptr) SDL_GetWindowSize(window, &w, &h);
    std::fprintf(stderr, "[test] runtime returned: exit flag %d, window \"%s\" %dx%d resizable %d\n",
                 kalvo::exit_requested() ? 1 : 0, window ? SDL_GetWindowTitle(window) : "", w, h,
                 window && (SDL_GetWindowFlags(window) & SDL_WINDOW_RESIZABLE) ? 1 : 0);
    std::exit(0);
}

}  // namespace fh_test

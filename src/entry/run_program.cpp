#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "audio/sound.h"
#include "debug/crash.h"
#include "debug/ring.h"
#include "entry/fatal.h"
#include "entry/rom_identity.h"
#include "entry/startup.h"
#include "events/debug_events.h"
#include "events/event_threads.h"
#include "host_state.h"
#include "kalvo/rom.h"
#include "menu/menu.h"
#include "settings/settings.h"

namespace fh {

int run_program(int argc, const char* const* argv) {
    // Before any other thread exists.
    install_crash_handlers();
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    std::setvbuf(stdout, nullptr, _IONBF, 0);

    kalvo::ProjectVersion version;
    kalvo::parse_project_version(program_version, version);
    const std::filesystem::path exe_folder = executable_folder();

    CommandLine line = parse_command_line(argc, argv);
    append_environment_overrides(line.overrides);
    std::filesystem::path rom_path = line.rom_path;
    if (rom_path.empty()) rom_path = find_rom(exe_folder);

    // Sound opens before any video or window. The driver is SDL's choice (or
    // SDL_AUDIODRIVER's); the device itself belongs to the audio output.
    SDL_InitSubSystem(SDL_INIT_AUDIO);
    open_audio_output();

    const std::filesystem::path data_folder = choose_data_folder(line.data_folder);
    std::error_code ec;
    std::filesystem::create_directories(data_folder, ec);
    if (!std::filesystem::is_directory(data_folder, ec)) {
        fatal_error_exit("Could not create the data folder: " + data_folder.string(), exit_setup_failure);
    }
    redirect_logs(data_folder);
    std::fprintf(stderr, "[fh] Fernhollow: Rozazuded %s, data folder %s\n", program_version, data_folder.c_str());
    kalvo::set_data_folder(data_folder);

    std::string message;
    if (!load_settings(data_folder, message)) std::fprintf(stderr, "[fh] %s\n", message.c_str());
    if (!apply_overrides(line.overrides, message)) fatal_error_exit(message, exit_setup_failure);
    apply_launcher_mode(line.overrides);
    derive_setting_values();

    kalvo::register_game(game_registration());
    register_game_sections();
    kalvo::scan_stored_roms();
    if (!rom_identity().known) refuse_without_rom_identity(rom_path);
    ensure_stored_rom(rom_path, fernhollow_game_id);

    vornic::store_graphics_config(make_graphics_config(fullscreen_flag.load()));
    vornic::set_ring_recorder(log_ring_event);
    menu::install_menu();

    kalvo::start_runtime(make_runtime_configuration(version));
    return 0;
}

}  // namespace fh

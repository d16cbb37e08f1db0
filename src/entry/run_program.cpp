/*
 * Runs the program from first signal handler to the end of the game, as one sequence in which
 * later steps rely on earlier ones. The command line yields the paths and overrides, the data
 * folder is made and given to the runtime, then settings, game registration, ROM check and devices
 * follow. Failures that the player must fix end in fatal_error_exit, while an unwritable folder or
 * a failed settings load is only reported. Control stays in start_runtime while the game runs.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "audio/sound.h"
#include "debug/crash.h"
#include "debug/ring.h"
#include "entry/end_signals.h"
#include "entry/fatal.h"
#include "entry/rom_identity.h"
#include "entry/startup.h"
#include "events/debug_events.h"
#include "events/event_threads.h"
#include "host_state.h"
#include "kalvo/rom.h"
#include "menu/menu.h"
#include "settings/settings.h"
#include "window/window.h"

namespace fh {

namespace {

// The game runs all the same; the player learns before playing that nothing
// will be kept.
void warn_unwritable_data_folder(const std::filesystem::path& folder) {
    const std::string what = "The data folder " + folder.string() +
                             " cannot be written: changed settings and saves will not be kept.";
    const std::string hint = "Make it writable, or pass another folder with --data <folder>.";
    // The line is written before the box opens, so it is already out while the box waits; under a
    // launcher it is the only warning.
    std::fprintf(stderr, "[fh] %s %s\n", what.c_str(), hint.c_str());
    if (std::getenv("KALVOLAUNCHER") == nullptr) show_warning_box(what + "\n" + hint);
}

}  // namespace

int run_program(int argc, const char* const* argv) {
    // Before any other thread exists.
    install_crash_handlers();
    install_end_signal_handlers();
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    std::setvbuf(stdout, nullptr, _IONBF, 0);

    kalvo::ProjectVersion version;
    kalvo::parse_project_version(program_version, version);
    const std::filesystem::path exe_folder = executable_folder();

    CommandLine line = parse_command_line(argc, argv);
    // Help, version and errors are answered here, before a data folder is made or a ROM is
    // checked.
    if (line.action != CommandLineAction::run) return answer_command_line(line);
    append_environment_overrides(line.overrides);
    std::filesystem::path rom_path = line.rom_path;
    // The path may still be empty. That is no error yet, since a valid stored copy makes the file
    // unnecessary.
    if (rom_path.empty()) rom_path = find_rom(exe_folder);

    const std::filesystem::path data_folder = choose_data_folder(line.data_folder);
    std::error_code made;
    std::filesystem::create_directories(data_folder, made);
    std::error_code ec;
    // The folder itself decides, not the result of creating it. A separate error code keeps the
    // creation error for the message; if there was none, something else occupies the path.
    if (!std::filesystem::is_directory(data_folder, ec)) {
        const std::string reason = made ? made.message() : "something other than a folder is there";
        fatal_error_exit("Could not create the data folder: " + data_folder.string() + "\nThe reason: " + reason +
                             ". Pass a folder you may write to with --data <folder>.",
                         exit_setup_failure);
    }
    // Needs the data folder to exist, and comes before the lines below so that they reach the log
    // when one is used.
    redirect_logs(data_folder);
    std::fprintf(stderr, "[fh] Fernhollow: Rozazuded %s, data folder %s\n", program_version, data_folder.c_str());
    kalvo::set_data_folder(data_folder);
    if (!folder_is_writable(data_folder)) warn_unwritable_data_folder(data_folder);

    std::string message;
    if (!load_settings(data_folder, message)) std::fprintf(stderr, "[fh] %s\n", message.c_str());
    std::string failed_override;
    // Applied after the settings are loaded, so an override replaces the loaded value. Unlike a
    // failed load, a bad override is fatal, and the hint is looked up by the setting that failed.
    if (!apply_overrides(line.overrides, message, &failed_override)) {
        fatal_error_exit(message + "\n" + setting_hint(failed_override), exit_setup_failure);
    }
    apply_launcher_mode(line.overrides);
    derive_setting_values();

    kalvo::register_game(game_registration());
    register_game_sections();
    kalvo::scan_stored_roms();
    // Comes before the stored copy is considered: with no known identity the registered hash is 0,
    // so there is nothing to verify an image against.
    if (!rom_identity().known) refuse_without_rom_identity(rom_path);
    ensure_stored_rom(rom_path, fernhollow_game_id);

    // What the player has to supply is checked first, the machine's devices last:
    // a machine without sound says so only once the ROM is in place. Sound still
    // opens before any video or window.
    open_audio_output();

    vornic::store_graphics_config(make_graphics_config(fullscreen_flag.load()));
    vornic::set_ring_recorder(log_ring_event);
    menu::install_menu();

    // Asked to end during the start-up: no window opens.
    if (end_requested()) return 0;
    kalvo::start_runtime(make_runtime_configuration(version));
    return 0;
}

}  // namespace fh

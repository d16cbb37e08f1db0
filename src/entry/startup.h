// The program's start-up: command line and environment, the ROM search, the data
// folder and its log file, the game's registration with the runtime, the ROM
// check, and the runtime configuration. `run_program` runs these in order; the
// pieces are separate so the tests can run them one by one.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "kalvo/game.h"
#include "entry/rom_identity.h"
#include "kalvo/launch.h"

namespace fh {

inline constexpr const char* program_version = "0.1.0";
inline constexpr const char* fernhollow_game_id = "fernhollow.n64.us.1.0";
inline constexpr const char* rom_file_name = "Fernhollow (USA).z64";

// command_line.cpp
struct CommandLine {
    std::filesystem::path rom_path;     // "--rom"; empty when not given
    std::filesystem::path data_folder;  // "--data"; empty when not given
    std::vector<std::string> overrides; // "key=value" from "--volume" and "--set", in order
};
// "--rom", "--data", "--volume" and "--set" each take the next argument; an
// option without one, and anything else, is ignored.
CommandLine parse_command_line(int argc, const char* const* argv);

// folders.cpp
// The folder of the program file (from /proc/self/exe); empty when unknown.
std::filesystem::path executable_folder();
// "Fernhollow (USA).z64" in the current folder, the program's folder, its parent
// and its grandparent, in that order; empty when none is there.
std::filesystem::path find_rom(const std::filesystem::path& executable_folder);
// The data folder: "--data" when given, else KALVOLAUNCHER_DATA when set and not
// empty, else the user's data folder ($XDG_DATA_HOME or ~/.local/share) / "fernhollow".
std::filesystem::path choose_data_folder(const std::filesystem::path& data_override);
// When standard error is unusable or a launcher started the program: standard
// error and output go to logs/fernhollow.log in the data folder (the previous log
// kept as fernhollow.prev.log). True when they were redirected.
bool redirect_logs(const std::filesystem::path& data_folder);

// game.cpp
// The game as this program registers it.
kalvo::GameRegistration game_registration();
// Hands the game's two translated code sections (and no overlays) to the runtime.
void register_game_sections();
// The host's callbacks and version for start_runtime.
kalvo::RuntimeConfiguration make_runtime_configuration(const kalvo::ProjectVersion& version);

// rom_check.cpp
// Makes sure a verified copy of the game's ROM is stored: nothing to do when the
// stored copy checks out, else imports `rom_path`. Any failure ends the program.
void ensure_stored_rom(const std::filesystem::path& rom_path, const std::string& game_id);
// A build that does not know the supported image refuses any ROM without
// importing it: the "ROM not found", "Could not open" or "Wrong ROM" message and
// the line naming the build settings; status 3.
[[noreturn]] void refuse_without_rom_identity(const std::filesystem::path& rom_path);
// The "Wrong ROM" message, naming the supported image's SHA-1 when it is known.
std::string wrong_rom_message(const RomIdentity& identity);

// run_program.cpp
// The whole program; returns the process status after the game has ended.
int run_program(int argc, const char* const* argv);

}  // namespace fh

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
// What the command line asks for: run the game, print the options or the
// version, or nothing but a complaint.
enum class CommandLineAction { run, help, version, error };
struct CommandLine {
    CommandLineAction action = CommandLineAction::run;
    std::string error;                  // what was wrong, for `error`
    std::filesystem::path rom_path;     // "--rom"; empty when not given
    std::filesystem::path data_folder;  // "--data"; empty when not given
    std::vector<std::string> overrides; // "key=value" from "--volume" and "--set", in order
};
// "--rom", "--data", "--volume" and "--set" each take the next argument (whatever
// it is); a later "--rom" or "--data" replaces an earlier one. "-h" or "--help"
// and "--version" stop the reading. An option without its value, an unknown
// option or any other argument is an error, which stops it too.
CommandLine parse_command_line(int argc, const char* const* argv);
// The usage line, the options one per line, and the name with the version; each
// ends with a line feed.
std::string usage_text();
std::string help_text();
std::string version_text();
// Prints what a command line that does not run the game asks for and gives the
// process status: 0 after the options or the version (on standard output), 2
// after an error (what was wrong and the usage line, on standard error); -1,
// printing nothing, for a line that runs the game.
int answer_command_line(const CommandLine& line);

// folders.cpp
// The folder of the program file (from /proc/self/exe); empty when unknown.
std::filesystem::path executable_folder();
// The folders the ROM is looked for in, in order: the current folder, the
// program's folder, its parent and its grandparent (those that are known).
std::vector<std::filesystem::path> rom_search_folders(const std::filesystem::path& executable_folder);
// The first of them that holds "Fernhollow (USA).z64"; empty when none does.
std::filesystem::path find_rom(const std::filesystem::path& executable_folder);
// The data folder: "--data" when given, else KALVOLAUNCHER_DATA when set and not
// empty, else the user's data folder ($XDG_DATA_HOME or ~/.local/share) / "fernhollow".
std::filesystem::path choose_data_folder(const std::filesystem::path& data_override);
// Whether a file can be made in the folder (tried: the mode bits do not tell for
// every user or file system).
bool folder_is_writable(const std::filesystem::path& folder);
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
// "ROM not found ..." with the folders the search went through.
std::string rom_not_found_message(const std::filesystem::path& executable_folder);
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

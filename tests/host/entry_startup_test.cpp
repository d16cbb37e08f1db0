// The start-up steps one by one: command line, ROM search, data folder, log
// redirection, registration values and the stored-ROM shortcut.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "entry/rom_identity.h"
#include "audio/sound.h"
#include "entry/startup.h"
#include "fh_paths.h"
#include "kalvo/rom.h"
#include "kalvo/save.h"
#include "support/cartridge.h"
#include "support/program_run.h"
#include "support/child_process.h"

namespace {

namespace fs = std::filesystem;

// Calls the start-up functions directly rather than through the finished program. Parsing, ROM
// search and registration values are checked in the test process, while steps that change the
// environment, replace standard error or end the process run in a child whose exit status and
// output are read back. The identity settings are checked by running their CMake script. The
// current folder, the data folder and the registered games are process-wide, so the search tests
// put the current folder back and the stored-ROM tests register under ids of their own.
fh::CommandLine parse(std::vector<const char*> args) {
    // The parser expects the usual argv shape with the program's name first. The size is read
    // after the insertion, so {"--help"} gives a count of 2. No null pointer follows the last
    // entry, which leaves the count as the only bound.
    args.insert(args.begin(), "fernhollow");
    return fh::parse_command_line(static_cast<int>(args.size()), args.data());
}

TEST(CommandLine, OptionsTakeTheNextArgument) {
    struct Row {
        std::vector<const char*> args;
        const char* rom;
        const char* data;
        // Raw key=value texts in the order given, with --volume 20 turned into volume=20 at its
        // own place between the --set entries.
        std::vector<std::string> overrides;
    };
    // A repeated --rom or --data keeps the last value, while overrides pile up. Parsing does not
    // judge values: volume=150 passes here and is refused only when the overrides are applied.
    const Row rows[] = {
        {{}, "", "", {}},
        {{"--rom", "a.z64", "--rom", "b.z64"}, "b.z64", "", {}},
        {{"--data", "d1", "--data", "d2"}, "", "d2", {}},
        {{"--volume", "150"}, "", "", {"volume=150"}},
        {{"--set", "msaa=4", "--volume", "20", "--set", "sticks=n64"}, "", "", {"msaa=4", "volume=20", "sticks=n64"}},
        // A value is taken whatever it looks like.
        {{"--set", "--rom", "--rom", "-h"}, "-h", "", {"--rom"}},
        {{"--data", "--version"}, "", "--version", {}},
    };
    for (const Row& row : rows) {
        // The arguments are copied into strings because gtest prints a const char* with its
        // address, which would clutter the trace.
        SCOPED_TRACE(::testing::PrintToString(std::vector<std::string>(row.args.begin(), row.args.end())));
        const fh::CommandLine line = parse(row.args);
        EXPECT_EQ(line.action, fh::CommandLineAction::run);
        // An option that was not given leaves its path empty, which equals the path made from "".
        EXPECT_EQ(line.rom_path, fs::path(row.rom));
        EXPECT_EQ(line.data_folder, fs::path(row.data));
        EXPECT_EQ(line.overrides, row.overrides);
    }
}

// The usual conventions: help and version stop the reading wherever they stand;
// an option without its value, an unknown option and a stray argument are errors
// that name the argument.
TEST(CommandLine, HelpVersionAndMistakesStopTheReading) {
    struct Row {
        std::vector<const char*> args;
        fh::CommandLineAction action;
        // The text without the program's name or the usage line; it stays empty unless the action
        // is error.
        const char* error;
    };
    // The first deciding argument wins, so --help before --bogus gives help and --bogus before
    // --help gives an error. An option and its value must be separate arguments: --rom=x.z64 is
    // not split and is unknown as a whole. A lone "-" counts as an option, not as a stray
    // argument.
    const Row rows[] = {
        {{"--help"}, fh::CommandLineAction::help, ""},
        {{"-h"}, fh::CommandLineAction::help, ""},
        {{"--rom", "a.z64", "--help", "--bogus"}, fh::CommandLineAction::help, ""},
        {{"--version"}, fh::CommandLineAction::version, ""},
        {{"--version", "-h"}, fh::CommandLineAction::version, ""},
        {{"--bogus"}, fh::CommandLineAction::error, "unknown option \"--bogus\""},
        {{"--ROM", "x"}, fh::CommandLineAction::error, "unknown option \"--ROM\""},
        {{"--rom=x.z64"}, fh::CommandLineAction::error, "unknown option \"--rom=x.z64\""},
        {{"-"}, fh::CommandLineAction::error, "unknown option \"-\""},
        {{"Fernhollow (USA).z64"}, fh::CommandLineAction::error, "unexpected argument \"Fernhollow (USA).z64\""},
        {{"--volume", "20", "--rom"}, fh::CommandLineAction::error, "the option --rom needs a value"},
        {{"--set"}, fh::CommandLineAction::error, "the option --set needs a value"},
        {{"--bogus", "--help"}, fh::CommandLineAction::error, "unknown option \"--bogus\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(std::vector<std::string>(row.args.begin(), row.args.end())));
        const fh::CommandLine line = parse(row.args);
        EXPECT_EQ(line.action, row.action);
        EXPECT_EQ(line.error, row.error);
    }
}

// One line per option in the help, each naming its option.
TEST(CommandLine, TheHelpListsEveryOptionOnALineOfItsOwn) {
    const std::string help = fh::help_text();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    ASSERT_EQ(help.rfind(fh::usage_text(), 0), 0u) << "the usage line comes first";
    const char* options[] = {"--rom <path>", "--data <folder>", "--volume <0-100>", "--set <key>=<value>",
                             "-h, --help", "--version"};
    for (const char* option : options) {
        SCOPED_TRACE(option);
        // The newline and two spaces tie the match to the start of a line, so an option mentioned
        // in the usage line or inside another description does not count.
        const size_t at = help.find(std::string("\n  ") + option + " ");
        ASSERT_NE(at, std::string::npos) << help;
        const size_t end = help.find('\n', at + 1);
        // The distance includes the newline and the two spaces, so more than length + 8 means at
        // least 6 characters after the option's name. For --version, 9 characters long, the
        // distance must be 18 or more. A last line without a newline gives npos, which also
        // passes.
        EXPECT_GT(end - at, std::strlen(option) + 8) << "a line that says what the option does";
    }
    EXPECT_EQ(fh::version_text(), "Fernhollow: Rozazuded 0.1.0\n");
}

TEST(RomSearch, LooksInTheCurrentFolderThenBesideAndAboveTheProgram) {
    fh_test::TempFolder root;
    const fs::path exe = fs::path(root.path()) / "a" / "b" / "bin";
    const fs::path cwd = fs::path(root.path()) / "cwd";
    fs::create_directories(exe);
    fs::create_directories(cwd);
    // The current folder belongs to the whole process and later tests would inherit it. The checks
    // before it is put back are EXPECTs, which do not return early, so a failure still reaches the
    // last line.
    const fs::path previous = fs::current_path();
    fs::current_path(cwd);

    EXPECT_TRUE(fh::find_rom(exe).empty());
    // Filled from the last place searched to the first: grandparent, parent, program folder,
    // current folder. Earlier copies stay, so each round proves that the new place beats the ones
    // already filled.
    const fs::path places[] = {fs::path(root.path()) / "a", fs::path(root.path()) / "a" / "b", exe, cwd};
    for (const fs::path& place : places) {
        // Each newly placed copy is nearer in the search order than the ones before.
        fh_test::write_file((place / "Fernhollow (USA).z64").string(), {1});
        EXPECT_EQ(fh::find_rom(exe), place / "Fernhollow (USA).z64");
    }
    EXPECT_EQ(fh::find_rom({}), cwd / "Fernhollow (USA).z64") << "an unknown program folder is skipped";
    fs::current_path(previous);
}

TEST(RomSearch, NotPastTheGrandparent) {
    fh_test::TempFolder root;
    // From a/b/c the search climbs to a/b and a. The ROM placed in the root is one level further
    // up and must stay unseen.
    const fs::path exe = fs::path(root.path()) / "a" / "b" / "c";
    const fs::path cwd = fs::path(root.path()) / "cwd";
    fs::create_directories(exe);
    fs::create_directories(cwd);
    const fs::path previous = fs::current_path();
    fs::current_path(cwd);
    fh_test::write_file(root.file("Fernhollow (USA).z64"), {1});
    EXPECT_TRUE(fh::find_rom(exe).empty());
    // A folder (or anything else) by that name counts as found.
    fs::create_directories(exe.parent_path().parent_path() / "Fernhollow (USA).z64");
    EXPECT_EQ(fh::find_rom(exe), exe.parent_path().parent_path() / "Fernhollow (USA).z64");
    fs::current_path(previous);
}

TEST(DataFolder, OverrideThenLauncherThenTheUsersDataFolder) {
    // The child keeps the changed environment away from the other tests.
    const fh_test::ChildResult child = fh_test::run_child([] {
        setenv("KALVOLAUNCHER_DATA", "/launcher/data", 1);
        setenv("XDG_DATA_HOME", "/xdg", 1);
        setenv("HOME", "/home/player", 1);
        bool ok = fh::choose_data_folder("/given") == "/given";
        ok = ok && fh::choose_data_folder({}) == "/launcher/data";
        // An empty variable counts as unset, so the choice moves on to XDG_DATA_HOME instead of
        // yielding an empty path.
        setenv("KALVOLAUNCHER_DATA", "", 1);
        ok = ok && fh::choose_data_folder({}) == "/xdg/fernhollow";
        // The XDG rules accept absolute paths only, so a relative value is ignored and the default
        // under HOME is used, the same result as with the variable unset below.
        setenv("XDG_DATA_HOME", "relative", 1);
        ok = ok && fh::choose_data_folder({}) == "/home/player/.local/share/fernhollow";
        unsetenv("XDG_DATA_HOME");
        ok = ok && fh::choose_data_folder({}) == "/home/player/.local/share/fernhollow";
        // _exit skips the exit handlers and static destructors inherited from the test process,
        // which could otherwise act on its files.
        _exit(ok ? 0 : 1);
    });
    ASSERT_TRUE(WIFEXITED(child.status));
    EXPECT_EQ(WEXITSTATUS(child.status), 0);
}

// Standard error that is not there (a program started without one) goes to the
// log file, and standard output follows it.
TEST(Logs, ClosedStandardErrorGoesToTheLogFile) {
    // A static can be used in the lambda without a capture, and the parent can read the log from
    // the same folder after the child has ended.
    static fh_test::TempFolder data;
    const fh_test::ChildResult child = fh_test::run_child([] {
        unsetenv("KALVOLAUNCHER");
        if (fh::redirect_logs(data.path())) _exit(2);  // a usable standard error stays
        close(STDERR_FILENO);
        if (!fh::redirect_logs(data.path())) _exit(3);
        std::fprintf(stderr, "to stderr\n");
        std::printf("to stdout\n");
        // _exit does not flush stdio, so the printf text reaches the log only if standard output
        // is written through at the newline at the latest. Full buffering, the usual mode for a
        // file, would lose the line.
        _exit(0);
    });
    ASSERT_TRUE(WIFEXITED(child.status));
    ASSERT_EQ(WEXITSTATUS(child.status), 0) << child.output;
    std::ifstream in(fs::path(data.path()) / "logs" / "fernhollow.log");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "to stderr\nto stdout\n");
}

// A log file that cannot be opened leaves standard error where it was: the
// launcher still reads the messages, and no file opened later takes its place.
TEST(Logs, UnopenableLogKeepsStandardError) {
    // Static for the same reason as above: the lambda captures nothing.
    static fh_test::TempFolder data;
    {
        std::ofstream blocker(fs::path(data.path()) / "logs");  // a file where the folder belongs
    }
    const fh_test::ChildResult child = fh_test::run_child([] {
        // Being started by a launcher asks for the log file even though standard error is usable,
        // so the blocked folder is really tried.
        setenv("KALVOLAUNCHER", "1", 1);
        if (fh::redirect_logs(data.path())) _exit(2);
        std::fprintf(stderr, "still on stderr\n");
        const fs::path other = fs::path(data.path()) / "other.txt";
        // open returns the lowest free descriptor. Had the failed redirection left standard error
        // closed, this file would get its number and later messages would land in it.
        const int fd = open(other.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        _exit(fd == STDERR_FILENO ? 3 : 0);
    });
    ASSERT_TRUE(WIFEXITED(child.status));
    EXPECT_EQ(WEXITSTATUS(child.status), 0) << child.output;
    EXPECT_EQ(fh_test::count_of(child.output, "still on stderr\n"), 1u) << child.output;
}

TEST(Registration, TheGameAsRegistered) {
    const kalvo::GameRegistration game = fh::game_registration();
    // Compared with the build's own identity rather than a fixed number, so the test holds whether
    // or not the build was configured with one.
    EXPECT_EQ(game.rom_hash, fh::rom_identity().xxh3);
    EXPECT_EQ(game.internal_name, "Fernhollow");
    EXPECT_EQ(game.display_name, "Fernhollow");
    EXPECT_EQ(game.game_id, "fernhollow.n64.us.1.0");
    EXPECT_TRUE(game.mod_game_id.empty()) << "no mods are loaded for this game";
    EXPECT_EQ(game.save_type, static_cast<uint32_t>(kalvo::SaveKind::any));
    EXPECT_TRUE(game.name_check_flag);
    // The 32-bit address 0x80000400 sign-extended to 64 bits: its top bit is set, so the upper
    // half is all ones. The zero-extended form would not compare equal.
    EXPECT_EQ(game.entry_address, 0xFFFFFFFF80000400ull);
    EXPECT_NE(game.entry, nullptr);
    EXPECT_FALSE(game.uses_code_rom_callback);

    const kalvo::RuntimeConfiguration config = fh::make_runtime_configuration({0, 1, 0, ""});
    EXPECT_EQ(config.argc, 0);
    EXPECT_EQ(config.window_handle, 0u);
    EXPECT_EQ(config.window_thread, 0xFFFFFFFFu);
    EXPECT_NE(config.renderer.create_render_context, nullptr) << "the one mandatory slot";
    EXPECT_NE(config.window.init_video, nullptr);
    EXPECT_NE(config.window.open_window, nullptr);
    EXPECT_NE(config.window.pump, nullptr);
    EXPECT_NE(config.error.display_error, nullptr);
    const std::array<uint8_t, 7> requeue = {1, 1, 1, 0, 0, 0, 1};
    EXPECT_EQ(config.requeue_on_full, requeue);
}

TEST(Registration, WrongRomMessageNamesTheImageWhenKnown) {
    const char* sha1 = "0123456789abcdef0123456789abcdef01234567";
    EXPECT_EQ(fh::wrong_rom_message(fh::RomIdentity{true, 0x0123456789ABCDEFull, sha1}),
              std::string("Wrong ROM. This program needs Fernhollow (USA), SHA-1 ") + sha1 + ".");
    // A default RomIdentity counts as not known, so the sentence ends after the image's name.
    EXPECT_EQ(fh::wrong_rom_message(fh::RomIdentity{}), "Wrong ROM. This program needs Fernhollow (USA).")
        << "no made-up SHA-1";
}

// The build's identity settings, checked the way the configuration checks them.
TEST(Registration, MalformedIdentitySettingsStopTheConfiguration) {
    struct Row {
        const char* xxh3;
        const char* sha1;
        const char* refused;  // the variable named, or null when accepted
    };
    const char* sha1 = "0123456789abcdef0123456789ABCDEF01234567";
    // Both settings empty or both well formed are accepted, and hex digits may be in either case.
    // The hash is judged first, so "12345" is refused under its own name even when the SHA-1 is
    // empty too. 0123456789ABCDEG and 0x23456789ABCDEF have the right 16 characters, but G and x
    // are not hex digits. One setting without the other is refused under the name of the empty
    // one.
    const Row rows[] = {
        {"", "", nullptr},
        {"0123456789ABCDEF", sha1, nullptr},
        {"12345", "", "FH_ROM_XXH3"},
        {"12345", sha1, "FH_ROM_XXH3"},
        {"0123456789ABCDEG", sha1, "FH_ROM_XXH3"},
        {"0x23456789ABCDEF", sha1, "FH_ROM_XXH3"},
        {"", sha1, "FH_ROM_XXH3"},
        {"0123456789ABCDEF", "", "FH_ROM_SHA1"},
        {"0123456789ABCDEF", "0123456789abcdef", "FH_ROM_SHA1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.xxh3) + " / " + row.sha1);
        fh_test::ProgramSpec spec;
        spec.path = FH_CMAKE_COMMAND;
        // CMake defines -D variables for a script only when they come before -P, so the order of
        // these arguments matters.
        spec.args = {std::string("-DFH_ROM_XXH3=") + row.xxh3, std::string("-DFH_ROM_SHA1=") + row.sha1, "-P",
                     FH_ROM_IDENTITY_SCRIPT};
        const fh_test::ProgramRun run = fh_test::run_program(spec);
        ASSERT_TRUE(run.exited) << run.output;
        if (row.refused == nullptr) {
            EXPECT_EQ(run.exit_status, 0) << run.output;
        } else {
            EXPECT_NE(run.exit_status, 0);
            EXPECT_NE(run.output.find(std::string(row.refused) + " must be "), std::string::npos) << run.output;
        }
    }
}

// Every ROM failure names the file or folder involved and says what to do, after
// its first line; the status tells set-up (1) from ROM (3) failures.
struct RomFailureRow {
    const char* what;
    std::string rom;                // the path given; empty: none found
    int status;
    std::string first_line;
    std::string second_line;
};
// The child's function takes no arguments, so the row and the folder reach it through these two
// globals, which the test sets before starting the child. They point at the test's locals and are
// valid only while it runs.
const RomFailureRow* g_rom_failure_row = nullptr;
fh_test::TempFolder* g_rom_failure_data = nullptr;

// Each row expects ensure_stored_rom to end the process with status 1 or 3. Reaching the _exit(0)
// at the end means that no failure was reported, and that status matches no row.
[[noreturn]] void run_rom_failure_row() {
    setenv("KALVOLAUNCHER", "1", 1);  // the line only, no box
    // The search starts in the current folder, so this makes it the temporary one, which is also
    // the folder the first row expects in the message. Status 120 marks a failed set-up, as no row
    // expects it.
    if (chdir(g_rom_failure_data->path().c_str()) != 0) _exit(120);
    kalvo::set_data_folder(g_rom_failure_data->path());
    kalvo::GameRegistration game = fh::game_registration();
    game.game_id = "test.entry.failures";
    // The hash of the generated image replaces the registered one, so right.z64 passes the check
    // whatever identity the build has, and that row gets as far as storing the copy.
    game.rom_hash = kalvo::rom_image_hash(fh_test::CartridgeBuilder(0x2000).name("Fernhollow").big_endian());
    kalvo::register_game(game);
    // The data folder and the registration must be in place before the scan, which looks there for
    // the copies of registered games.
    kalvo::scan_stored_roms();
    fh::ensure_stored_rom(g_rom_failure_row->rom, game.game_id);
    _exit(0);
}

TEST(StoredRom, EachRomFailureSaysWhatToDoWithThePath) {
    fh_test::TempFolder data;
    g_rom_failure_data = &data;
    const std::string other = data.file("other.z64");
    fh_test::write_file(other, fh_test::CartridgeBuilder(0x2000).name("Other game").big_endian());
    fh_test::write_file(data.file("right.z64"), fh_test::CartridgeBuilder(0x2000).name("Fernhollow").big_endian());
    // A stored copy is named after the game id with .z64 added, so this must follow the id set in
    // run_rom_failure_row.
    const std::string copy = data.file("test.entry.failures.z64");
    // The child runs the same executable, so the program folders worked out here are the ones its
    // message names.
    const fs::path exe = fh::executable_folder();
    const RomFailureRow rows[] = {
        {"none found", "", 3, "ROM not found. Put \"Fernhollow (USA).z64\" beside the program or pass --rom <path>.",
         "Looked for it in " + fs::canonical(data.path()).string() + " (the current folder), " + exe.string() +
             " (the program's folder), " + exe.parent_path().string() + " and " +
             exe.parent_path().parent_path().string() + "."},
        {"missing", data.file("missing.z64"), 3, "Could not open the ROM file: " + data.file("missing.z64"),
         "Check that it exists, can be read and is not empty, or pass another with --rom <path>."},
        {"another game", other, 3, fh::wrong_rom_message(fh::rom_identity()),
         "The ROM belongs to another game: " + other + ". Pass the right image with --rom <path>."},
        {"no room for the copy", data.file("right.z64"), 1, "Could not store the ROM in the data folder: " + copy,
         "Make the folder writable, or pass another with --data <folder>."},
    };
    for (const RomFailureRow& row : rows) {
        SCOPED_TRACE(row.what);
        // A folder with something in it cannot be replaced by a file, not even by root, whom a
        // read-only folder would not stop. It stays for any row after it, so this row comes last.
        if (std::string(row.what) == "no room for the copy") fs::create_directories(fs::path(copy) / "inside");
        g_rom_failure_row = &row;
        const fh_test::ChildResult child = fh_test::run_child(run_rom_failure_row);
        ASSERT_TRUE(WIFEXITED(child.status)) << child.output;
        EXPECT_EQ(WEXITSTATUS(child.status), row.status) << child.output;
        EXPECT_NE(child.output.find(row.first_line + "\n" + row.second_line + "\n"), std::string::npos)
            << child.output;
    }
}

// Without a sound device the program says how to play without sound, after SDL's reason.
TEST(Sound, AnOutputThatCannotBeOpenedSaysHowToPlayWithoutSound) {
    const fh_test::ChildResult child = fh_test::run_child([] {
        setenv("KALVOLAUNCHER", "1", 1);
        // A driver name SDL does not have makes opening fail on every machine, with or without a
        // sound device.
        setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
        fh::open_audio_output();
        _exit(0);
    });
    ASSERT_TRUE(WIFEXITED(child.status)) << child.output;
    EXPECT_EQ(WEXITSTATUS(child.status), 1) << child.output;
    // SDL's reason varies, so any text is accepted as long as it stays on one line. The anchors
    // demand that these two lines are the whole output.
    EXPECT_TRUE(std::regex_search(child.output, std::regex("^SDL error opening audio device: [^\n]+\n"
                                                           "To play without sound, start the program with "
                                                           "SDL_AUDIODRIVER=dummy in its environment\\.\n$")))
        << child.output;
}

// With a verified copy stored, the player's file is never needed: a missing
// "--rom" file does not end the start-up.
TEST(StoredRom, ValidStoredCopyMakesTheRomPathUnused) {
    fh_test::TempFolder data;
    // This test runs in the test process itself, so the data folder and the registration outlive
    // it; the game id of its own keeps the entry apart from the others.
    kalvo::set_data_folder(data.path());
    const auto image = fh_test::CartridgeBuilder(0x2000).name("Fernhollow").big_endian();
    kalvo::GameRegistration game = fh::game_registration();
    game.game_id = "test.entry.stored";
    // The hash is taken from the image written below, so the import accepts it without the real
    // ROM.
    game.rom_hash = kalvo::rom_image_hash(image);
    kalvo::register_game(game);
    fh_test::write_file(data.file("player.z64"), image);
    ASSERT_EQ(kalvo::import_rom(data.file("player.z64"), game.game_id), kalvo::RomImportResult::success);
    // The scan after the import follows the path of a later start, which finds the copy in the
    // data folder and checks it.
    kalvo::scan_stored_roms();
    ASSERT_TRUE(kalvo::has_valid_stored_rom(game.game_id));
    // The path names a file that was never written. If it were opened, the start-up would end with
    // status 3, as in the "missing" row above, and take the whole test program with it.
    fh::ensure_stored_rom(data.file("missing.z64"), game.game_id);  // returns instead of ending the program
    SUCCEED();
}

}  // namespace

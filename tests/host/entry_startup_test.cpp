// The start-up steps one by one: command line, ROM search, data folder, log
// redirection, registration values and the stored-ROM shortcut.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "entry/rom_identity.h"
#include "entry/startup.h"
#include "fh_paths.h"
#include "kalvo/rom.h"
#include "kalvo/save.h"
#include "support/cartridge.h"
#include "support/program_run.h"
#include "support/child_process.h"

namespace {

namespace fs = std::filesystem;

fh::CommandLine parse(std::vector<const char*> args) {
    args.insert(args.begin(), "fernhollow");
    return fh::parse_command_line(static_cast<int>(args.size()), args.data());
}

TEST(CommandLine, OptionsTakeTheNextArgument) {
    struct Row {
        std::vector<const char*> args;
        const char* rom;
        const char* data;
        std::vector<std::string> overrides;
    };
    const Row rows[] = {
        {{}, "", "", {}},
        {{"--rom", "a.z64", "--rom", "b.z64"}, "b.z64", "", {}},
        {{"--data", "d1", "--data", "d2"}, "", "d2", {}},
        {{"--volume", "150"}, "", "", {"volume=150"}},
        {{"--set", "msaa=4", "--volume", "20", "--set", "sticks=n64"}, "", "", {"msaa=4", "volume=20", "sticks=n64"}},
        {{"--rom"}, "", "", {}},
        {{"--set"}, "", "", {}},
        {{"extra", "--ROM", "x", "--rom", "--data"}, "--data", "", {}},
        {{"--set", "--rom", "r.z64"}, "", "", {"--rom"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(std::vector<std::string>(row.args.begin(), row.args.end())));
        const fh::CommandLine line = parse(row.args);
        EXPECT_EQ(line.rom_path, fs::path(row.rom));
        EXPECT_EQ(line.data_folder, fs::path(row.data));
        EXPECT_EQ(line.overrides, row.overrides);
    }
}

TEST(RomSearch, LooksInTheCurrentFolderThenBesideAndAboveTheProgram) {
    fh_test::TempFolder root;
    const fs::path exe = fs::path(root.path()) / "a" / "b" / "bin";
    const fs::path cwd = fs::path(root.path()) / "cwd";
    fs::create_directories(exe);
    fs::create_directories(cwd);
    const fs::path previous = fs::current_path();
    fs::current_path(cwd);

    EXPECT_TRUE(fh::find_rom(exe).empty());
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
    const fh_test::ChildResult child = fh_test::run_child([] {
        setenv("KALVOLAUNCHER_DATA", "/launcher/data", 1);
        setenv("XDG_DATA_HOME", "/xdg", 1);
        setenv("HOME", "/home/player", 1);
        bool ok = fh::choose_data_folder("/given") == "/given";
        ok = ok && fh::choose_data_folder({}) == "/launcher/data";
        setenv("KALVOLAUNCHER_DATA", "", 1);
        ok = ok && fh::choose_data_folder({}) == "/xdg/fernhollow";
        setenv("XDG_DATA_HOME", "relative", 1);
        ok = ok && fh::choose_data_folder({}) == "/home/player/.local/share/fernhollow";
        unsetenv("XDG_DATA_HOME");
        ok = ok && fh::choose_data_folder({}) == "/home/player/.local/share/fernhollow";
        _exit(ok ? 0 : 1);
    });
    ASSERT_TRUE(WIFEXITED(child.status));
    EXPECT_EQ(WEXITSTATUS(child.status), 0);
}

// Standard error that is not there (a program started without one) goes to the
// log file, and standard output follows it.
TEST(Logs, ClosedStandardErrorGoesToTheLogFile) {
    static fh_test::TempFolder data;
    const fh_test::ChildResult child = fh_test::run_child([] {
        unsetenv("KALVOLAUNCHER");
        if (fh::redirect_logs(data.path())) _exit(2);  // a usable standard error stays
        close(STDERR_FILENO);
        if (!fh::redirect_logs(data.path())) _exit(3);
        std::fprintf(stderr, "to stderr\n");
        std::printf("to stdout\n");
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
    static fh_test::TempFolder data;
    {
        std::ofstream blocker(fs::path(data.path()) / "logs");  // a file where the folder belongs
    }
    const fh_test::ChildResult child = fh_test::run_child([] {
        setenv("KALVOLAUNCHER", "1", 1);
        if (fh::redirect_logs(data.path())) _exit(2);
        std::fprintf(stderr, "still on stderr\n");
        const fs::path other = fs::path(data.path()) / "other.txt";
        const int fd = open(other.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        _exit(fd == STDERR_FILENO ? 3 : 0);
    });
    ASSERT_TRUE(WIFEXITED(child.status));
    EXPECT_EQ(WEXITSTATUS(child.status), 0) << child.output;
    EXPECT_EQ(fh_test::count_of(child.output, "still on stderr\n"), 1u) << child.output;
}

TEST(Registration, TheGameAsRegistered) {
    const kalvo::GameRegistration game = fh::game_registration();
    EXPECT_EQ(game.rom_hash, fh::rom_identity().xxh3);
    EXPECT_EQ(game.internal_name, "Fernhollow");
    EXPECT_EQ(game.display_name, "Fernhollow");
    EXPECT_EQ(game.game_id, "fernhollow.n64.us.1.0");
    EXPECT_TRUE(game.mod_game_id.empty()) << "no mods are loaded for this game";
    EXPECT_EQ(game.save_type, static_cast<uint32_t>(kalvo::SaveKind::any));
    EXPECT_TRUE(game.name_check_flag);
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

// With a verified copy stored, the player's file is never needed: a missing
// "--rom" file does not end the start-up.
TEST(StoredRom, ValidStoredCopyMakesTheRomPathUnused) {
    fh_test::TempFolder data;
    kalvo::set_data_folder(data.path());
    const auto image = fh_test::CartridgeBuilder(0x2000).name("Fernhollow").big_endian();
    kalvo::GameRegistration game = fh::game_registration();
    game.game_id = "test.entry.stored";
    game.rom_hash = kalvo::rom_image_hash(image);
    kalvo::register_game(game);
    fh_test::write_file(data.file("player.z64"), image);
    ASSERT_EQ(kalvo::import_rom(data.file("player.z64"), game.game_id), kalvo::RomImportResult::success);
    kalvo::scan_stored_roms();
    ASSERT_TRUE(kalvo::has_valid_stored_rom(game.game_id));
    fh::ensure_stored_rom(data.file("missing.z64"), game.game_id);  // returns instead of ending the program
    SUCCEED();
}

}  // namespace

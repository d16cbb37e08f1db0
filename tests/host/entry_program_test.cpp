// The program as a player starts it: command line, environment, data folder, log
// file and the ROM check, up to the point where a missing or wrong ROM ends it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "entry/rom_identity.h"
#include "fh_paths.h"
#include "support/cartridge.h"
#include "support/child_process.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* rom_not_found =
    "ROM not found. Put \"Fernhollow (USA).z64\" beside the program or pass --rom <path>.";

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ProgramStart : public ::testing::Test {
protected:
    // Starts the program with an empty data folder, from an empty working folder,
    // with SDL's dummy audio; `launcher` sets KALVOLAUNCHER (logs to the file, no box).
    fh_test::ProgramRun start(std::vector<std::string> args, bool launcher,
                              std::vector<std::pair<std::string, std::string>> env = {}) {
        fh_test::ProgramRun run = fh_test::run_program(program_spec(std::move(args), launcher, std::move(env)));
        EXPECT_TRUE(run.started);
        EXPECT_FALSE(run.timed_out) << run.output;
        return run;
    }

    fh_test::ProgramSpec program_spec(std::vector<std::string> args, bool launcher = false,
                                      std::vector<std::pair<std::string, std::string>> env = {}) const {
        fh_test::ProgramSpec spec;
        spec.path = FH_PROGRAM_PATH;
        spec.args = {"--data", data_folder()};
        spec.args.insert(spec.args.end(), args.begin(), args.end());
        spec.set = {{"SDL_AUDIODRIVER", "dummy"}};
        spec.set.insert(spec.set.end(), env.begin(), env.end());
        spec.unset = {"FH_VOLUME", "FH_STICKS", "KALVOLAUNCHER", "KALVOLAUNCHER_DATA", "KALVOLAUNCHER_MODE"};
        if (launcher) {
            spec.set.push_back({"KALVOLAUNCHER", "1"});
        } else {
            // Without a display the error box cannot open, so the run cannot wait on it.
            spec.unset.push_back("DISPLAY");
            spec.unset.push_back("WAYLAND_DISPLAY");
        }
        spec.working_folder = m_work.path();
        return spec;
    }

    std::string data_folder() const { return m_data.path() + "/data"; }
    fs::path log_file() const { return fs::path(data_folder()) / "logs" / "fernhollow.log"; }
    std::string work_file(const std::string& name) const { return m_work.file(name); }

    fh_test::TempFolder m_data;
    fh_test::TempFolder m_work;
};

TEST_F(ProgramStart, NoRomEndsWithStatusThreeAndTheMessage) {
    const fh_test::ProgramRun run = start({}, false);
    ASSERT_TRUE(run.exited) << run.output;
    EXPECT_EQ(run.exit_status, 3);
    // "Beside the program" is named: the search's folders follow, the working folder first.
    const fs::path program_folder = fs::path(FH_PROGRAM_PATH).parent_path();
    EXPECT_NE(run.output.find(std::string(rom_not_found) + "\nLooked for it in " +
                              fs::canonical(m_work.path()).string() + " (the current folder), " +
                              program_folder.string() + " (the program's folder), " +
                              program_folder.parent_path().string() + " and " +
                              program_folder.parent_path().parent_path().string() + ".\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("[fh] Fernhollow: Rozazuded 0.1.0, data folder " + data_folder() + "\n"),
              std::string::npos)
        << run.output;
    // The data folder was made, with a settings file to edit.
    EXPECT_TRUE(fs::is_regular_file(fs::path(data_folder()) / "settings.cfg"));
    EXPECT_FALSE(fs::exists(log_file())) << "logs go to the file only for a launcher";
}

TEST_F(ProgramStart, LauncherRunWritesTheLogAndKeepsThePreviousOne) {
    fh_test::ProgramRun run = start({}, true);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exit_status, 3);
    EXPECT_EQ(run.output.find(rom_not_found), std::string::npos) << "standard error went to the log";
    const std::string first = read_text(log_file());
    EXPECT_NE(first.find("[fh] Fernhollow: Rozazuded 0.1.0, data folder "), std::string::npos) << first;
    EXPECT_NE(first.find(std::string(rom_not_found) + "\n"), std::string::npos) << first;
    EXPECT_EQ(first.find("[fh] process exiting through exit()"), std::string::npos) << "only with FH_TRACE";

    run = start({"--volume", "150"}, true);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(read_text(log_file().parent_path() / "fernhollow.prev.log"), first);
    EXPECT_NE(read_text(log_file()).find("Bad value for setting \"volume\": 150\n"), std::string::npos);
}

// Overrides are checked before the ROM: the first bad one ends the run with its
// own message, and the environment's come after the command line's.
TEST_F(ProgramStart, BadOverridesEndWithStatusOne) {
    struct Row {
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> env;
        const char* message;
    };
    const Row rows[] = {
        {{"--volume", "150"}, {}, "Bad value for setting \"volume\": 150\n"},
        {{"--set", "volume=20"}, {{"FH_VOLUME", "700"}}, "Bad value for setting \"volume\": 700\n"},
        {{"--set", "sticks=n64", "--set", "msaa=3"}, {}, "Bad value for setting \"msaa\": 3\n"},
        {{"--set", "volume=50"}, {{"FH_STICKS", "three"}}, "Bad value for setting \"sticks\": three\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        const fh_test::ProgramRun run = start(row.args, false, row.env);
        ASSERT_TRUE(run.exited) << run.output;
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_NE(run.output.find(row.message), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("ROM not found"), std::string::npos) << "the ROM check comes later";
    }
}

// The usual conventions: the options and the version on request, and a mistake
// named with the usage line, before anything else happens (no data folder is made).
TEST_F(ProgramStart, TheCommandLineAnswersHelpVersionAndMistakes) {
    struct Row {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> shown;
    };
    const std::string usage =
        "Usage: fernhollow [--rom <path>] [--data <folder>] [--volume <0-100>] [--set <key>=<value>]...\n";
    const Row rows[] = {
        {{"--help"}, 0, {usage, "\n  --rom <path>  ", "\n  --set <key>=<value>  ", "\n  --version  "}},
        {{"-h"}, 0, {usage, "\n  -h, --help  "}},
        {{"--version"}, 0, {"Fernhollow: Rozazuded 0.1.0\n"}},
        {{"--bogus"}, 2, {"fernhollow: unknown option \"--bogus\"\n" + usage}},
        // Once ignored, so that the ROM search ran.
        {{"--rom"}, 2, {"fernhollow: the option --rom needs a value\n" + usage}},
        {{"Fernhollow (USA).z64"}, 2, {"fernhollow: unexpected argument \"Fernhollow (USA).z64\"\n" + usage}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args.front());
        fs::remove_all(data_folder());
        const fh_test::ProgramRun run = start(row.args, false);
        ASSERT_TRUE(run.exited) << run.output;
        EXPECT_EQ(run.exit_status, row.status) << run.output;
        for (const std::string& text : row.shown) EXPECT_NE(run.output.find(text), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("[fh] "), std::string::npos) << "nothing started:\n" << run.output;
        EXPECT_FALSE(fs::exists(data_folder()));
    }
}

// What the player supplies is checked before the machine's devices: without a
// ROM and without sound, the ROM is what the player hears about.
TEST_F(ProgramStart, WithoutRomAndSoundTheRomComesFirst) {
    const fh_test::ProgramRun run = start({}, false, {{"SDL_AUDIODRIVER", "no-such-driver"}});
    ASSERT_TRUE(run.exited) << run.output;
    EXPECT_EQ(run.exit_status, 3);
    EXPECT_NE(run.output.find(rom_not_found), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("audio"), std::string::npos) << run.output;
}

// A bad override prints the refusal line that names the setting and the value, then a line
// saying what the setting takes.
TEST_F(ProgramStart, ABadOverrideSaysWhatTheSettingTakes) {
    struct Row {
        std::vector<std::string> args;
        const char* message;
    };
    const Row rows[] = {
        {{"--volume", "150"}, "Bad value for setting \"volume\": 150\nvolume takes a whole number from 0 to 100.\n"},
        {{"--set", "aspect=wide"}, "Bad value for setting \"aspect\": wide\naspect takes original or expand.\n"},
        {{"--set", "speed=2"},
         "Unknown setting: speed\nThe settings are volume, fullscreen, msaa, resolution, aspect, framerate, sticks, "
         "invert_look, api.\n"},
        {{"--set", "fullscreen"},
         "Setting needs the form key=value: fullscreen\nA setting is given as key=value, for example --set "
         "volume=80.\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        const fh_test::ProgramRun run = start(row.args, false);
        ASSERT_TRUE(run.exited) << run.output;
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_NE(run.output.find(row.message), std::string::npos) << run.output;
    }
}

// The line on leaving through exit() is a debugging aid: only with FH_TRACE.
TEST_F(ProgramStart, TheExitLineOnlyWithTheTraceSwitch) {
    fh_test::ProgramSpec spec = program_spec({});
    spec.unset.push_back("FH_TRACE");
    fh_test::ProgramRun run = fh_test::run_program(spec);
    ASSERT_TRUE(run.exited) << run.output;
    EXPECT_EQ(run.exit_status, 3);
    EXPECT_EQ(run.output.find("process exiting"), std::string::npos) << run.output;

    spec.set.push_back({"FH_TRACE", "1"});
    run = fh_test::run_program(spec);
    ASSERT_TRUE(run.exited) << run.output;
    EXPECT_EQ(run.exit_status, 3);
    EXPECT_NE(run.output.find("[fh] process exiting through exit()\n"), std::string::npos) << run.output;
}

// A data folder the player may not write to: one warning that nothing will be
// kept, then the start-up goes on (here to the ROM check) without writing there.
TEST_F(ProgramStart, AReadOnlyDataFolderIsWarnedAboutOnce) {
    fs::create_directories(data_folder());
    fh_test::ProgramSpec spec = program_spec({});
    if (geteuid() == 0) {
        // Root may write anywhere: the program runs as a user without rights.
        spec.user_id = fh_test::unprivileged_user_for(FH_PROGRAM_PATH);
        if (spec.user_id < 0) GTEST_SKIP() << "no unprivileged user may run the program here";
        fs::permissions(m_data.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
        fs::permissions(m_work.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    }
    fs::permissions(data_folder(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    fs::permissions(data_folder(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    const fh_test::ProgramRun run = fh_test::run_program(spec);
    fs::permissions(data_folder(), fs::perms::owner_all, fs::perm_options::add);
    ASSERT_TRUE(run.exited) << run.output;
    EXPECT_EQ(run.exit_status, 3) << "the start-up went on to the ROM check:\n" << run.output;
    const std::string warning = "[fh] The data folder " + data_folder() +
                                " cannot be written: changed settings and saves will not be kept. Make it writable, "
                                "or pass another folder with --data <folder>.\n";
    EXPECT_EQ(fh_test::count_of(run.output, warning), 1u) << run.output;
    EXPECT_NE(run.output.find(rom_not_found), std::string::npos) << run.output;
    EXPECT_TRUE(fs::is_empty(data_folder())) << "nothing was written there";

    // A folder that can be written draws no warning.
    const fh_test::ProgramRun writable = start({}, false);
    EXPECT_EQ(writable.output.find("cannot be written"), std::string::npos) << writable.output;
}

TEST_F(ProgramStart, GoodOverridesReachTheRomCheck) {
    const fh_test::ProgramRun run = start({"--volume", "0", "--set", "fullscreen=YES"}, false, {{"FH_STICKS", "n64"}});
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exit_status, 3) << run.output;
}

TEST_F(ProgramStart, RomsThatAreNotTheGameAreRefused) {
    // A well-formed cartridge image that carries the game's header name but is not
    // the supported image, as a modified or other-version dump would be.
    const auto image = fh_test::CartridgeBuilder(0x2000).name("Fernhollow").halfword_swapped();
    ASSERT_TRUE(fh_test::write_file(work_file("other.z64"), image));
    ASSERT_TRUE(fh_test::write_file(work_file("Fernhollow (USA).z64"), image));
    ASSERT_TRUE(fh_test::write_file(work_file("empty.z64"), {}));
    // Without the supported image's identity the build refuses every image and says how to give it one.
    const std::regex wrong_rom(fh::rom_identity().known
                                   ? "Wrong ROM\\. This program needs Fernhollow \\(USA\\), SHA-1 [0-9a-f]{40}\\.\n"
                                   : "Wrong ROM\\. This program needs Fernhollow \\(USA\\)\\.\nThis build does not know "
                                     "the supported image: configure it with FH_ROM_XXH3 \\(16 hex digits\\) and "
                                     "FH_ROM_SHA1 \\(40 hex digits\\)\\.\n");

    struct Row {
        std::vector<std::string> args;
        std::string message;  // empty: the wrong-ROM message
    };
    const Row rows[] = {
        {{"--rom", work_file("other.z64")}, ""},
        // Found in the working folder by the search.
        {{}, ""},
        {{"--rom", work_file("missing.z64")}, "Could not open the ROM file: " + work_file("missing.z64") + "\n"},
        {{"--rom", work_file("empty.z64")}, "Could not open the ROM file: " + work_file("empty.z64") + "\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args.empty() ? "search" : row.args.back());
        const fh_test::ProgramRun run = start(row.args, false);
        ASSERT_TRUE(run.exited) << run.output;
        EXPECT_EQ(run.exit_status, 3);
        if (row.message.empty()) {
            EXPECT_TRUE(std::regex_search(run.output, wrong_rom)) << run.output;
        } else {
            EXPECT_NE(run.output.find(row.message), std::string::npos) << run.output;
        }
        EXPECT_FALSE(fs::exists(fs::path(data_folder()) / "fernhollow.n64.us.1.0.z64")) << "nothing is stored";
    }
}

TEST_F(ProgramStart, DataFolderThatCannotBeMadeEndsWithStatusOne) {
    ASSERT_TRUE(fh_test::write_file(work_file("plain"), {1}));
    fh_test::ProgramSpec spec;
    spec.path = FH_PROGRAM_PATH;
    spec.args = {"--data", work_file("plain") + "/data"};
    spec.set = {{"SDL_AUDIODRIVER", "dummy"}, {"KALVOLAUNCHER", "1"}};
    spec.working_folder = m_work.path();
    const fh_test::ProgramRun run = fh_test::run_program(spec);
    ASSERT_TRUE(run.exited) << run.output;
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.output.find("Could not create the data folder: " + work_file("plain") + "/data\n"
                              "The reason: Not a directory. Pass a folder you may write to with --data <folder>.\n"),
              std::string::npos)
        << run.output;
}

// A stored copy that fails its check and cannot be removed is reported in one
// line and counts as absent: start-up goes on as without a copy, to the ROM
// search or the import, and nothing aborts.
TEST_F(ProgramStart, AStaleStoredCopyThatCannotBeRemovedCountsAsAbsent) {
    const fs::path copy = fs::path(data_folder()) / "fernhollow.n64.us.1.0.z64";
    const auto image = fh_test::CartridgeBuilder(0x2000).name("Fernhollow").big_endian();
    ASSERT_TRUE(fh_test::write_file(work_file("other.z64"), image));

    struct Row {
        const char* what;
        bool read_only_folder;  // else a folder stands in the copy's place
        std::vector<std::string> args;
        const char* then;
    };
    const Row rows[] = {
        {"a folder in its place", false, {}, rom_not_found},
        {"a folder in its place, a ROM given", false, {"--rom", work_file("other.z64")}, "Wrong ROM."},
        {"a stale copy in a read-only data folder", true, {}, rom_not_found},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(data_folder());
        fs::create_directories(data_folder());
        int user = -1;
        if (row.read_only_folder) {
            ASSERT_TRUE(fh_test::write_file(copy.string(), image));
            fs::permissions(data_folder(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                               fs::perms::group_exec | fs::perms::others_read |
                                               fs::perms::others_exec);
            if (geteuid() == 0) {
                // Root may delete anything: the program runs as a user without rights.
                user = fh_test::unprivileged_user_for(FH_PROGRAM_PATH);
                if (user < 0) {
                    std::printf("skipped: no unprivileged user may run the program here\n");
                    continue;
                }
                fs::permissions(m_data.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
                fs::permissions(m_work.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
            }
        } else {
            fs::create_directories(copy);
            ASSERT_TRUE(fh_test::write_file((copy / "inside").string(), {1}));
        }
        fh_test::ProgramSpec spec = program_spec(row.args);
        spec.user_id = user;
        const fh_test::ProgramRun run = fh_test::run_program(spec);
        fs::permissions(data_folder(), fs::perms::owner_all, fs::perm_options::add);
        ASSERT_TRUE(run.exited) << run.output;
        EXPECT_EQ(run.exit_status, 3) << run.output;
        EXPECT_NE(run.output.find("Could not remove the stored ROM copy " + copy.string() + " that failed its check: "),
                  std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find(row.then), std::string::npos) << run.output;
        EXPECT_TRUE(fs::exists(copy)) << "the copy stays where it could not be removed";
    }
}

TEST_F(ProgramStart, BadSettingsLineIsReportedAndStartUpGoesOn) {
    fs::create_directories(data_folder());
    {
        std::ofstream out(fs::path(data_folder()) / "settings.cfg");
        out << "volume = 40\nmsaa = 5\n";
    }
    const fh_test::ProgramRun run = start({}, false);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exit_status, 3) << "start-up reached the ROM check";
    EXPECT_NE(run.output.find("[fh] Bad value for setting \"msaa\": 5 (in settings.cfg)\n"), std::string::npos)
        << run.output;
}

}  // namespace

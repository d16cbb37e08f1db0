/*
 * Checks how the runtime gets from version text, game registrations and command-line arguments to
 * a chosen game and game mode. The first tests call the parser and register_game directly. The
 * fixture further down registers one game with an imported ROM and one without, feeds argument
 * lists to handle_runtime_arguments, and compares the stderr text, the start state and the current
 * ids. Registered games and the start state are shared by the whole process, so the tests use ids
 * of their own and the fixture sets the state back to idle after each test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kalvo/game.h"
#include "kalvo/launch.h"
#include "kalvo/mod_access.h"
#include "kalvo/rom.h"
#include "kalvo/runtime_state.h"
#include "kalvo/version.h"
#include "support/cartridge.h"
#include "support/test_game.h"

namespace runtime_start_test {

using ::testing::ExitedWithCode;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// ---- project versions -------------------------------------------------------------------

TEST(ProjectVersionTest, ParsesThreeNumbersAndAnOptionalSuffix) {
    struct Row {
        const char* text;
        bool ok;
        int32_t major, minor, patch;
        const char* suffix;
    };
    // Each number may go up to 65535: 65535 passes in all three places, while 70000 as major and
    // 65536 as minor are refused. 99999999999 does not even fit 32 bits, so it must be refused
    // rather than wrapped. A suffix has to open with "-" or "+", which is why "1.2.3-" passes and
    // "1.2.3x" does not.
    const Row rows[] = {
        {"0.1.0", true, 0, 1, 0, ""},
        {"1.2.3-beta", true, 1, 2, 3, "-beta"},
        {"1.2.3+build", true, 1, 2, 3, "+build"},
        {"01.2.3", true, 1, 2, 3, ""},
        {"65535.65535.65535", true, 65535, 65535, 65535, ""},
        {"1.2.3-", true, 1, 2, 3, "-"},
        {"", false, 0, 0, 0, ""},
        {"1", false, 0, 0, 0, ""},
        {"1.2", false, 0, 0, 0, ""},
        {"1.2.", false, 0, 0, 0, ""},
        {"1.2.x", false, 0, 0, 0, ""},
        {"1.2.3x", false, 0, 0, 0, ""},
        {"1.2.3.4", false, 0, 0, 0, ""},
        {".1.2", false, 0, 0, 0, ""},
        {"1..2", false, 0, 0, 0, ""},
        {"-1.2.3", false, 0, 0, 0, ""},
        {"70000.0.0", false, 0, 0, 0, ""},
        {"0.65536.0", false, 0, 0, 0, ""},
        {"0.0.99999999999", false, 0, 0, 0, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        // No row expects 7, 8, 9 or "unchanged", so these values show whether the parser wrote to
        // the output at all.
        kalvo::ProjectVersion v{7, 8, 9, "unchanged"};
        EXPECT_EQ(kalvo::parse_project_version(r.text, v), r.ok);
        if (r.ok) {
            EXPECT_EQ(v.major, r.major);
            EXPECT_EQ(v.minor, r.minor);
            EXPECT_EQ(v.patch, r.patch);
            EXPECT_EQ(v.suffix, r.suffix);
        } else {
            // A failed parse leaves the output as it was.
            EXPECT_EQ(v.major, 7);
            EXPECT_EQ(v.minor, 8);
            EXPECT_EQ(v.patch, 9);
            EXPECT_EQ(v.suffix, "unchanged");
        }
    }
}

// ---- registration -------------------------------------------------------------------------

TEST(RegisterGameTest, ASecondRegistrationOfAnIdKeepsTheFirst) {
    fh_test::TestGame game;
    game.game_id = "register.twice";
    game.display_name = "First";
    kalvo::GameRegistration first = game.registration({1, 2, 3, 4});
    EXPECT_TRUE(kalvo::register_game(first));
    game.display_name = "Second";
    // The repeated id still returns true, so the result does not tell whether this registration
    // was the one stored. The lookup below does.
    EXPECT_TRUE(kalvo::register_game(game.registration({5, 6, 7, 8})));

    const kalvo::GameRegistration* kept = kalvo::find_game("register.twice");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->display_name, "First");
    EXPECT_EQ(kept->rom_hash, first.rom_hash);
}

TEST(RegisterGameTest, OnlyAModGameIdIsMadeKnownToTheModRegistry) {
    fh_test::TestGame game;
    game.game_id = "register.for.mods";
    game.mod_game_id = "fh-register-mods";
    kalvo::register_game(game.registration({1, 1, 1, 1}));
    // The exact index depends on which games were registered earlier in the process, so only
    // "found" is checked; -1 stands for not found.
    EXPECT_GE(kalvo::mod_registry().game_index("fh-register-mods"), 0);

    game.game_id = "register.without.mods";
    game.mod_game_id = "";
    kalvo::register_game(game.registration({2, 2, 2, 2}));
    EXPECT_EQ(kalvo::mod_registry().game_index(""), -1);
}

TEST(RegisterGameDeathTest, AnEmptyDisplayNameEndsTheProcessWithStatusOne) {
    // The threadsafe style starts the test program again for the child process and runs this test
    // from its top, so the setup lines below are executed there too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    fh_test::TestGame game;
    game.game_id = "register.nameless";
    game.display_name = "";
    // Eq compares the whole stderr text, including the function name, path and number in it, so a
    // change to any of these has to be repeated here.
    EXPECT_EXIT(kalvo::register_game(game.registration({0, 0, 0, 0})), ExitedWithCode(1),
                ::testing::Eq("Game display name was not set.\n"
                              "Exiting with exit status '1'. Function register_game, at file "
                              "lib/Tarsel/libkalvo/src/kalvo:78\n"));
}

// ---- the runtime's own command line -------------------------------------------------------

// Two games the command line can name: one with a valid stored ROM, one without.
class RuntimeArgumentsTest : public ::testing::Test {
protected:
    // Runs once for the whole suite. An ASSERT that fails here leaves this function at once, so
    // the second game and the scan would be skipped. The scan comes last, when both games are
    // registered.
    static void SetUpTestSuite() {
        folder = new fh_test::TempFolder;
        kalvo::set_data_folder(folder->path());
        fh_test::TestGame game;
        game.game_id = "cli.with.rom";
        game.display_name = "CLI Game";
        game.mod_game_id = "fh-cli";
        ASSERT_TRUE(game.register_and_import(fh_test::CartridgeBuilder(0x2000).name("CLI").big_endian(),
                                             folder->path()));
        fh_test::TestGame missing;
        missing.game_id = "cli.without.rom";
        missing.display_name = "Romless Game";
        missing.mod_game_id = "fh-romless";
        // This game is registered without importing anything, which gives the tests their "(No
        // ROM)" entry.
        kalvo::register_game(missing.registration({9, 9, 9, 9}));
        kalvo::scan_stored_roms();
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }
    void SetUp() override { kalvo::set_data_folder(folder->path()); }
    // Two tests below end with the state at start, while others expect idle without setting it
    // themselves, so it is put back here.
    void TearDown() override {
        kalvo::close_all_mods_locked();
        kalvo::set_start_state(kalvo::StartState::idle);
    }

    // Passes args as a command line and returns what was printed to stderr. The program name goes
    // in front, so {"--game", "nope"} becomes argc 3 with "--game" at index 1. The array has no
    // null pointer after its last entry, unlike the one main gets.
    static std::string run(std::vector<const char*> args) {
        args.insert(args.begin(), "fernhollow");
        ::testing::internal::CaptureStderr();
        kalvo::handle_runtime_arguments(static_cast<int>(args.size()), args.data());
        return ::testing::internal::GetCapturedStderr();
    }

    static fh_test::TempFolder* folder;
};
fh_test::TempFolder* RuntimeArgumentsTest::folder = nullptr;

TEST_F(RuntimeArgumentsTest, NoArgumentsDoNothing) {
    EXPECT_EQ(run({}), "");
    EXPECT_EQ(kalvo::start_state(), kalvo::StartState::idle);
}

TEST_F(RuntimeArgumentsTest, UnknownGameListsEveryGameWithItsRomState) {
    const std::string out = run({"--game", "nope"});
    EXPECT_THAT(out, StartsWith("Game \"nope\" is not available. Possible options are:\n"));
    // Single lines are looked for instead of the full text, because the list can also hold games
    // registered by other tests in the same process.
    EXPECT_THAT(out, HasSubstr("\"fh-cli\" (CLI Game)\n"));
    EXPECT_THAT(out, HasSubstr("\"fh-romless\" (Romless Game) (No ROM)\n"));
    EXPECT_EQ(kalvo::start_state(), kalvo::StartState::idle);
}

TEST_F(RuntimeArgumentsTest, GameWithoutValidRomIsRefused) {
    const std::string out = run({"--game", "fh-romless"});
    // Two messages are expected in this order: first the reason, then the same refusal and list
    // that an unknown name gets.
    EXPECT_THAT(out, StartsWith("Game \"fh-romless\" does not have a valid ROM. Please select a ROM on the launcher "
                                "first.\nGame \"fh-romless\" is not available. Possible options are:\n"));
    EXPECT_EQ(kalvo::start_state(), kalvo::StartState::idle);
}

TEST_F(RuntimeArgumentsTest, GameAsLastArgumentAsksForAValue) {
    const std::string out = run({"--game"});
    EXPECT_THAT(out, StartsWith("No argument was specified for the game. Possible options are:\n"));
    EXPECT_THAT(out, HasSubstr("\"fh-cli\" (CLI Game)\n"));
    EXPECT_EQ(kalvo::start_state(), kalvo::StartState::idle);
}

TEST_F(RuntimeArgumentsTest, GameModeAloneSaysTheGameComesFirst) {
    EXPECT_EQ(run({"--game-mode"}),
              "No argument was specified for the game mode. The game must be specified first to show the options.\n");
    // A mode with a value but without a game is ignored.
    EXPECT_EQ(run({"--game-mode", "speedrun"}), "");
    EXPECT_EQ(kalvo::start_state(), kalvo::StartState::idle);
}

TEST_F(RuntimeArgumentsTest, KnownGameWithValidRomIsStartedAndOtherArgumentsAreIgnored) {
    // Arguments on both sides of the pair are unknown to the runtime; the empty output shows they
    // are passed over without a message.
    EXPECT_EQ(run({"--verbose", "--game", "fh-cli", "extra"}), "");
    EXPECT_EQ(kalvo::start_state(), kalvo::StartState::start);
    // The command line names a game by its mod game id, "fh-cli", while the current game is
    // reported by its registered id, "cli.with.rom".
    EXPECT_EQ(kalvo::current_game_id(), "cli.with.rom");
    EXPECT_EQ(kalvo::current_mod_game_id(), "fh-cli");
    EXPECT_EQ(kalvo::latest_game_mode_locked(), "");
}

// Game modes are mods of the game that declare a custom game mode.
void add_mode_mod(const std::string& id, const std::string& name, bool custom_gamemode, bool enabled) {
    // The game id ties the mod to the fixture's ROM-backed game. The record has to exist before it
    // can be enabled, and since mod is moved into the registry, the later call uses the id
    // parameter.
    kalvo::mods::ModDescriptor mod;
    mod.mod_id = id;
    mod.display_name = name;
    mod.game_ids = {"fh-cli"};
    mod.custom_gamemode = custom_gamemode;
    kalvo::mod_registry().add_mod_record(std::move(mod), {}, {}, {});
    if (enabled) kalvo::mod_registry().set_mod_enabled(id, true, false);
}

TEST_F(RuntimeArgumentsTest, GameModeChecksTheModsOfTheGame) {
    // These cover an enabled mode, a disabled mode and an enabled mod that is no mode.
    add_mode_mod("speedrun", "Speedrun", true, true);
    add_mode_mod("hardcore", "Hardcore", true, false);
    add_mode_mod("texture-pack", "Textures", false, true);

    // A disabled mode names itself, then the list shows which modes are disabled.
    std::string out = run({"--game", "fh-cli", "--game-mode", "hardcore"});
    // The full text can be compared here because the list holds just this game's modes. "speedrun"
    // comes first as it was added first, although "hardcore" sorts before it.
    EXPECT_EQ(out,
              "Game mode \"hardcore\" is disabled. Please enable it on the mods menu first.\n"
              "Game mode \"hardcore\" is not available. Possible options are:\n"
              "\"speedrun\" (Speedrun)\n"
              "\"hardcore\" (Hardcore) (Disabled)\n");
    EXPECT_EQ(kalvo::start_state(), kalvo::StartState::idle);

    // A mod that is no game mode is not one, enabled or not.
    out = run({"--game", "fh-cli", "--game-mode", "texture-pack"});
    EXPECT_THAT(out, StartsWith("Game mode \"texture-pack\" is not available. Possible options are:\n"));
    // The search is for the display name in brackets, since the id "texture-pack" already appears
    // in the refusal itself.
    EXPECT_THAT(out, Not(HasSubstr("(Textures)")));

    out = run({"--game", "fh-cli", "--game-mode"});
    EXPECT_THAT(out, StartsWith("No argument was specified for the game mode. Possible options are:\n"));
    EXPECT_EQ(kalvo::start_state(), kalvo::StartState::idle);

    // The mode may stand before the game. This run comes last because it moves the state to start,
    // which would break the idle checks above.
    EXPECT_EQ(run({"--game-mode", "speedrun", "--game", "fh-cli"}), "");
    EXPECT_EQ(kalvo::start_state(), kalvo::StartState::start);
    EXPECT_EQ(kalvo::latest_game_mode_locked(), "speedrun");
}

}  // namespace

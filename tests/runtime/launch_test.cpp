#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "kalvo/game.h"
#include "kalvo/launch.h"
#include "kalvo/memory.h"
#include "kalvo/mod_access.h"
#include "kalvo/pi.h"
#include "kalvo/rom.h"
#include "kalvo/runtime_state.h"
#include "support/cartridge.h"
#include "support/console_memory.h"
#include "support/test_game.h"

namespace launch_test {

using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

// ---- console memory at the launch ---------------------------------------------------------

class PrepareGameMemoryTest : public fh_test::ConsoleMemoryTest {
protected:
    void SetUp() override {
        ConsoleMemoryTest::SetUp();
        fh_test::CartridgeBuilder cart;
        // The header before 0x1000 must not be copied; the boot segment is
        // exactly 0x100000 bytes from ROM offset 0x1000.
        cart.u32(0x0FFC, 0xDEADBEEF).u32(0x1000, 0x01020304).u8(0x1005, 0x77).u8(0x100FFF, 0xA5).u8(0x101000, 0xEE);
        kalvo::set_rom_bytes(cart.big_endian());
    }
    void TearDown() override { kalvo::set_rom_bytes({}); }
};

TEST_F(PrepareGameMemoryTest, LeavesMemoryAsTheConsoleBootCodeDoes) {
    // Words a previous run left behind are replaced.
    kalvo::write_u32(rdram, 0x8000030C, 0xFFFFFFFF);
    kalvo_context ctx{};
    kalvo::init_context(&ctx);
    ctx.fr_mode = true;
    ctx.f_odd = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(&ctx) + 264);

    kalvo::prepare_game_memory(rdram, &ctx, 0xFFFFFFFF80000400ull);

    struct Word {
        uint32_t address;
        uint32_t value;
    };
    const Word words[] = {
        {0x80000300, 1},           // NTSC
        {0x80000308, 0xB0000000},  // ROM base
        {0x8000030C, 0},           // cold start
        {0x80000318, 0x00800000},  // 8 MiB
        {0x80000400, 0x01020304},  // first word of the boot segment
        {0x800003FC, 0},           // the header is not copied
    };
    for (const Word& w : words) {
        SCOPED_TRACE(w.address);
        EXPECT_EQ(kalvo::read_u32(rdram, w.address), w.value);
    }
    EXPECT_EQ(kalvo::read_u8(rdram, 0x80000405), 0x77);         // bytes follow the xor-3 rule
    EXPECT_EQ(kalvo::read_u8(rdram, 0x80000400 + 0xFFFFF), 0xA5);  // last byte of the segment
    EXPECT_EQ(kalvo::read_u8(rdram, 0x80000400 + 0x100000), 0);    // nothing beyond it
    EXPECT_FALSE(ctx.fr_mode);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(ctx.f_odd) - reinterpret_cast<uint8_t*>(&ctx), 260);
}

// ---- failed starts --------------------------------------------------------------------------

std::vector<uint8_t> small_cartridge() { return fh_test::CartridgeBuilder(0x2000).name("Fernhollow").big_endian(); }

std::vector<std::string> g_calls;
void record_init(uint8_t*, kalvo_context*) { g_calls.push_back("init"); }
void record_entry(uint8_t*, kalvo_context*) { g_calls.push_back("entry"); }

class FailedStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        kalvo::set_data_folder(data.path());
        g_calls.clear();
        kalvo::init_context(&ctx);
    }
    void TearDown() override {
        kalvo::close_all_mods_locked();
        kalvo::set_start_state(kalvo::StartState::idle);
        kalvo::set_rom_bytes({});
    }

    // Runs one start request on this thread and returns what it reported.
    std::string start(const std::string& game_id, bool& done) {
        kalvo::start_game_by_id(game_id, "");
        ::testing::internal::CaptureStderr();
        done = kalvo::run_game_once(fh_test::console_memory(), &ctx);
        return ::testing::internal::GetCapturedStderr();
    }

    fh_test::TempFolder data;
    kalvo_context ctx{};
};

TEST_F(FailedStartTest, MissingStoredRomIsReportedAndTheThreadWaitsAgain) {
    fh_test::TestGame game;
    game.game_id = "launch.deleted.rom";
    game.entry = record_entry;
    game.init_callback = record_init;
    ASSERT_TRUE(game.register_and_import(small_cartridge(), data.path()));
    std::filesystem::remove(kalvo::stored_rom_path(game.game_id));

    bool done = true;
    EXPECT_EQ(start(game.game_id, done), "Error opening stored ROM! Please restart this program.\n");
    EXPECT_FALSE(done);
    EXPECT_EQ(kalvo::start_state(), kalvo::StartState::idle);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_FALSE(kalvo::has_rom_image());
}

// A mod game id makes the start load the game's enabled mods; a mod that cannot
// load stops the start with one line per failed mod.
TEST_F(FailedStartTest, ModsThatFailToLoadAreListedAndTheGameDoesNotStart) {
    fh_test::TestGame game;
    game.game_id = "launch.modded";
    game.mod_game_id = "fh-modded";
    game.entry = record_entry;
    game.init_callback = record_init;
    ASSERT_TRUE(game.register_and_import(small_cartridge(), data.path()));
    for (const char* id : {"first-mod", "second-mod"}) {
        kalvo::mods::ModDescriptor mod;
        mod.mod_id = id;
        mod.display_name = std::string(id) + " name";
        mod.game_ids = {"fh-modded"};
        // Both need a mod that is not there.
        mod.dependencies = {kalvo::mods::ModDependency{"absent", kalvo::ProjectVersion{1, 0, 0, ""}, false}};
        mod.dependencies_by_id = {{"absent", 0}};
        kalvo::mod_registry().add_mod_record(std::move(mod), {}, {}, {});
        kalvo::mod_registry().set_mod_enabled(id, true, false);
    }

    bool done = true;
    EXPECT_EQ(start(game.game_id, done),
              "Error loading mods:\n\n"
              "first-mod name: Missing dependency (absent)\n"
              "second-mod name: Missing dependency (absent)\n\n");
    EXPECT_FALSE(done);
    EXPECT_EQ(kalvo::start_state(), kalvo::StartState::idle);
    // The init callback runs before the mods load; the entry never runs.
    EXPECT_EQ(g_calls, std::vector<std::string>{"init"});
}

// A quit request that comes after the start request but before the start thread
// woke drops the selection: the start thread ends without loading anything. The
// exit flag is set for good, so this runs in a child process.
void quit_between_request_and_wake_up() {
    fh_test::TempFolder data;
    kalvo::set_data_folder(data.path());
    fh_test::TestGame game;
    game.entry = record_entry;
    game.init_callback = record_init;
    if (!game.register_and_import(small_cartridge(), data.path())) _exit(2);
    kalvo::start_game_by_id(game.game_id, "");
    kalvo::request_quit();
    kalvo_context ctx{};
    kalvo::init_context(&ctx);
    const bool done = kalvo::run_game_once(fh_test::console_memory(), &ctx);
    std::fprintf(stderr, "done %d, state %d, ROM image %s, calls %zu\n", done, static_cast<int>(kalvo::start_state()),
                 kalvo::has_rom_image() ? "loaded" : "empty", g_calls.size());
    std::filesystem::remove_all(data.path());
    _exit(0);
}

TEST(LaunchDeathTest, QuitAfterTheStartRequestDropsTheSelectionAndEndsTheStart) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(quit_between_request_and_wake_up(), ExitedWithCode(0),
                HasSubstr("done 1, state 1, ROM image empty, calls 0\n"));
}

}  // namespace

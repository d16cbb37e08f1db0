// A game start with a mod game id on the real runtime: the enabled mod's ROM
// patch and clang-built code are in place when the game's entry runs, and the
// content kind its pack file marks hears of the enabling. The
// start takes the process-wide registries, so it runs in a child process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fh_paths.h"
#include "kalvo/game.h"
#include "kalvo/launch.h"
#include "kalvo/memory.h"
#include "kalvo/mod_access.h"
#include "kalvo/pi.h"
#include "kalvo/rom.h"
#include "kalvo/runtime_state.h"
#include "kalvo/sections.h"
#include "support/cartridge.h"
#include "support/console_memory.h"
#include "support/mod_kit.h"
#include "support/test_game.h"

// The game's function at the start of its boot segment, built as translated
// code is (KALVO_FUNC: 16-aligned, opaque to its callers) so a mod can replace it. Native: a0 * 2.
extern "C" KALVO_FUNC void fh_test_start_double(uint8_t*, kalvo_context* ctx) {
    asm volatile("" ::: "memory");
    ctx->r2 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(ctx->r4 * 2)));
}

namespace mod_game_start_test {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

constexpr uint32_t kBootRom = 0x1000;
constexpr uint32_t kEntryVram = 0x80000400;
constexpr uint32_t kScratch = 0x80300000;

kalvo::SectionFunction g_functions[] = {{fh_test_start_double, 0, 16}};
kalvo::CodeSection g_sections[] = {{kBootRom, kEntryVram, 0x100, g_functions, 1, nullptr, 0, 0, 0}};

// The game's entry: the patched ROM bytes through a cartridge read, the game
// function by its address and by name, and the placed code's first word.
void entry(uint8_t* rdram, kalvo_context*) {
    kalvo::read_rom(rdram, kScratch, kalvo::pi_rom_base + 0x2000, 8);
    std::string patched;
    for (uint32_t i = 0; i < 8; ++i) patched.push_back(static_cast<char>(kalvo::read_u8(rdram, kScratch + i)));
    kalvo_context ctx{};
    ctx.r4 = 5;
    kalvo::get_function(kEntryVram)(rdram, &ctx);
    const uint64_t by_address = ctx.r2;
    ctx = {};
    ctx.r4 = 5;
    fh_test_start_double(rdram, &ctx);
    const uint64_t by_name = ctx.r2;
    std::fprintf(stderr, "rom %s, v0 %llu %llu, code word %08X\n", patched.c_str(),
                 static_cast<unsigned long long>(by_address), static_cast<unsigned long long>(by_name),
                 kalvo::read_u32(rdram, 0x81000000));
    kalvo::request_quit();
}

void start_modded_game() {
    dup2(STDERR_FILENO, STDOUT_FILENO);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const fs::path data = fs::temp_directory_path() / ("fh_mod_start_" + std::to_string(getpid()));
    fs::create_directories(data);
    kalvo::set_data_folder(data);
    kalvo::set_current_project_version(kalvo::ProjectVersion{0, 1, 0, ""});
    kalvo::register_code_sections({g_sections, 1, 1}, {nullptr, 0});

    fh_test::TestGame game;
    game.game_id = "fh.mod.start";
    game.mod_game_id = "fh-e2e";
    game.entry = entry;
    fh_test::CartridgeBuilder cart;
    cart.name(game.internal_name);
    for (uint32_t i = 0x2000; i < 0x2008; ++i) cart.u8(i, static_cast<uint8_t>(i));
    const std::vector<uint8_t> image = cart.big_endian();
    if (!game.register_and_import(image, data.string())) {
        std::fprintf(stderr, "test cartridge import failed\n");
        _exit(2);
    }

    kalvo::set_up_mod_folders();
    // The texture-pack content kind the host adds before the scan; enabling
    // the mod tells it.
    kalvo::mods::ModContentKind pack_kind;
    pack_kind.file_name = "vesmer.json";
    pack_kind.on_enabled = [](kalvo::mods::ModRegistry&, kalvo::mods::ModRecord& record) {
        std::fprintf(stderr, "pack content of %s enabled\n", record.descriptor.mod_id.c_str());
    };
    kalvo::add_mod_content_kind(std::move(pack_kind));
    std::string error;
    if (!fh_test::write_patch_and_code_mod(kalvo::mods_folder_path() / "e2e_mod",
                                           {"e2e_mod", "fh-e2e", 0x2000, std::string(FH_MOD_MIPS) + "/bump.o", kBootRom,
                                            kEntryVram, {{"vesmer.json", "{}"}}},
                                           image, error)) {
        std::fprintf(stderr, "mod code: %s\n", error.c_str());
        _exit(2);
    }
    kalvo::open_mods();
    kalvo::set_mod_enabled_and_save("e2e_mod", true);

    kalvo_context ctx{};
    kalvo::init_context(&ctx);
    kalvo::start_game_by_id(game.game_id, "");
    const bool done = kalvo::run_game_once(fh_test::console_memory(), &ctx);
    std::fprintf(stderr, "start done %d\n", done);
    std::error_code ignored;
    fs::remove_all(data, ignored);
    _exit(0);
}

TEST(ModGameStartDeathTest, AnEnabledModsPatchAndClangBuiltCodeAreInPlaceWhenTheEntryRuns) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(start_modded_game(), ExitedWithCode(0),
                // The heap starts after the placed code: its 0x10 bytes and the 0x400-byte gap.
                AllOf(HasSubstr("pack content of e2e_mod enabled\n"),
                      HasSubstr("Initializing kalvo heap at offset 0x01000410 "),
                      HasSubstr("rom PATCHED!, v0 22 22, code word 00040840\nstart done 1\n")));
}

}  // namespace

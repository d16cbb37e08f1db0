// The characters' runs on the real kernel share their play mode: the boot's mode
// hands over at once to the game's play mode, whose enter, retrace and draw
// handlers are the test's own (three words 0x10 apart from `enter`), and the
// controller records take the stick at once.
#pragma once

#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "support/game_run.h"
#include "support/test_game.h"

namespace character_run {

// Data a run lays into the cartridge: bytes at a cartridge address.
using RomData = std::vector<std::pair<uint32_t, std::vector<uint8_t>>>;

// The cartridge: the boot's rows and the play mode's row naming the test's
// handlers, and the run's own data.
inline std::vector<uint8_t> play_cartridge(const std::string& name, uint32_t enter, uint32_t retrace, uint32_t draw,
                                           const RomData& data = {}) {
    fh_test::CartridgeBuilder rom = fh_test::boot_cartridge(name);
    for (const auto& [address, bytes] : data) rom.bytes(address, bytes);
    fh_test::play_mode_rows(rom, enter, retrace, draw);
    const uint32_t play_row = game::kernel::mode_row::table + 12 * static_cast<uint32_t>(game::kernel::mode_play);
    for (uint32_t i = 0; i < 3; ++i) fh_test::data_word(rom, play_row + 4 * i, enter + 0x10 * i);
    // The controller records' smoothing, set at boot.
    for (uint32_t address : {0x800A819Cu, 0x800A8190u}) fh_test::data_word(rom, address, std::bit_cast<uint32_t>(1.0f));
    return rom.big_endian();
}

// The enter handler: the boot's mode hands over to the play mode.
inline void enter_play_mode(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t state = static_cast<uint32_t>(ctx->r4);
    if (kalvo::read_s32(rdram, state + game::kernel::state::current_mode) != game::kernel::mode_play)
        game::kernel::call(game::game_set_mode_now, rdram, ctx, {state, static_cast<uint32_t>(game::kernel::mode_play)});
}

// The child's whole run: the play cartridge on the real kernel with the test's
// entry and pads until `done`; then the child prints `report` under `label` for
// the parent and ends (exit code 2 when the cartridge could not be imported).
[[noreturn]] inline void run_play_and_report(uint32_t enter, uint32_t retrace, uint32_t draw, kalvo_func entry,
                                             const vornic::InputHooks& input, std::function<bool()> done,
                                             const char* tag, const char* label, const std::string& report,
                                             const RomData& data = {}) {
    fh_test::GameRun run;
    run.image = play_cartridge(fh_test::TestGame().internal_name, enter, retrace, draw, data);
    run.entry = entry;
    run.input = input;
    run.done = std::move(done);
    run.folder_tag = tag;
    fh_test::run_game_in_child(run);
    std::fprintf(stderr, "%s:\n%s--\n", label, report.c_str());
    std::fflush(stderr);
    _exit(0);
}

}  // namespace character_run

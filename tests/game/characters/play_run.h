// The characters' runs on the real kernel share their play mode: the boot's mode
// hands over at once to the game's play mode, whose enter, retrace and draw
// handlers are the test's own (three words 0x10 apart from `enter`), and the
// controller records take the stick at once.
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "support/game_run.h"

namespace character_run {

// The cartridge: the boot's rows and the play mode's row naming the test's handlers.
inline std::vector<uint8_t> play_cartridge(const std::string& name, uint32_t enter, uint32_t retrace, uint32_t draw) {
    fh_test::CartridgeBuilder rom = fh_test::boot_cartridge(name);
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

}  // namespace character_run

// Function table of the game's kernel area, one row per function, by console address.
#include "functions.h"
#include "kernel/kernel.h"

namespace game {

namespace {
const FunctionRow g_rows[] = {
    GAME_ROW(0x00209C34, boot_game, 0),
};
}  // namespace

std::span<const FunctionRow> kernel_functions() { return g_rows; }

}  // namespace game

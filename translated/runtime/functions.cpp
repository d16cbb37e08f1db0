// The console-OS routines that the runtime core provides in place of the game's
// own code, at the console addresses where the game calls them.
#include "functions.h"
#include "kalvo/memory.h"

namespace game {

namespace {
using namespace kalvo;
const FunctionRow g_rows[] = {
    GAME_ROW(0x0029D308, osGetMemSize_kalvo, 0),
};
}  // namespace

std::span<const FunctionRow> runtime_functions() { return g_rows; }

}  // namespace game

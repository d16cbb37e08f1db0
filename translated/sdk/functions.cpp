// Function table of the game's sdk area, one row per function, by console address.
#include "functions.h"

namespace game {

std::span<const FunctionRow> sdk_functions() { return {}; }

}  // namespace game

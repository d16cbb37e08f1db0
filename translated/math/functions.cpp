// Function table of the game's math area, one row per function, by console address.
#include "functions.h"

namespace game {

std::span<const FunctionRow> math_functions() { return {}; }

}  // namespace game

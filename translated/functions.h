// The function table of each game area (rows sorted by console address).
#pragma once

#include <span>

#include "sections.h"

namespace game {

// Console-OS routines the runtime core provides in place of the game's own.
std::span<const FunctionRow> runtime_functions();

}  // namespace game

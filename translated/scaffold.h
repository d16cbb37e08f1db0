// Scaffolds: routines that other code already calls but whose own translation
// has not landed. Each says once that it ran and returns without doing anything;
// every area keeps its scaffolds in one file and lists them in its README.
#pragma once

#include <atomic>
#include <cstdint>

namespace game {

// Prints "[game] <name> 0x<address> is not translated yet; returning" the first
// time `noted` is passed, and nothing after that.
void note_scaffold_once(std::atomic<bool>& noted, const char* name, uint32_t address);
// The same for a routine whose console address is not known.
void note_scaffold_once(std::atomic<bool>& noted, const char* name);

}  // namespace game

// The runtime functions that mod code imports by name: the mod heap, the mod's
// own options, version and save file, paths, and a dependency test.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kalvo/runtime.h"

namespace kalvo::mods {

// "kalvo_alloc" and "kalvo_free" (plain).
void register_heap_exports();
// The option, version, save-file, path and dependency exports.
void register_mod_api_exports();

// Console address of a mod-heap block for `size` bytes, 0 when the heap gives none.
uint32_t alloc_in_mod_heap(uint8_t* rdram, uint32_t size);
void free_in_mod_heap(uint8_t* rdram, uint32_t console_address);
// Copies `text` and a 0 into a new heap block; v0 gets its address, or 0.
void return_heap_string(uint8_t* rdram, kalvo_context* ctx, std::string_view text);
// The 0-terminated string at a console address, cut at the end of console memory
// (an address outside it reads as empty) and after max_console_string bytes: the
// texts mods pass (option ids, mod ids, file names) are names, and memory a mod
// left without a 0 must not become a string of hundreds of megabytes.
inline constexpr uint32_t max_console_string = 4096;
std::string read_console_string(uint8_t* rdram, uint64_t address);
// Whether a mod may name a save file so: no path parts, no control characters.
bool is_plain_save_name(const std::string& name);

}  // namespace kalvo::mods

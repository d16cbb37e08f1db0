// The game's description as the host registers it, the registry of registered
// games, and the data folder where the runtime keeps its files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "kalvo/runtime.h"

namespace kalvo {

struct GameRegistration {
    // Builds the image from which the mod system reads the game's MIPS code.
    using CodeRomCallback = void (*)(std::vector<uint8_t>& out, std::span<const uint8_t> rom,
                                     const GameRegistration& game, const std::string& game_mode);

    uint64_t rom_hash = 0;       // XXH3-64 of the big-endian image, zero-padded to whole words
    std::string internal_name;   // expected at ROM offset 0x20
    std::string display_name;    // must not be empty
    std::string game_id;         // registry key; names the stored ROM copy and the save file
    std::string mod_game_id;     // empty: no mods are loaded for this game
    uint32_t save_type = 0;      // a SaveKind (kalvo/save.h)
    uint64_t reserved[2] = {0, 0};  // read by nothing
    bool name_check_flag = false;   // acted on by nothing
    CodeRomCallback code_rom_callback = nullptr;  // used only when uses_code_rom_callback
    bool uses_code_rom_callback = false;
    uint64_t entry_address = 0;  // sign-extended console address of the entry
    kalvo_func entry = nullptr;
    kalvo_func thread_create_callback = nullptr;  // on every new console thread's context
    kalvo_func init_callback = nullptr;           // once per start, before mods load
};

// Copies the registration into the registry; an id already registered keeps its
// first registration. Ends the process when the display name is empty.
// Registrations happen before the runtime starts; later reads take no lock.
bool register_game(const GameRegistration& game);
// The registration of `game_id`, or null. Stays valid for the whole process.
const GameRegistration* find_game(const std::string& game_id);
// Every registered game, in registration order.
std::vector<const GameRegistration*> registered_games();

// The data folder: set by the host before the runtime starts.
void set_data_folder(const std::filesystem::path& folder);
std::filesystem::path get_data_folder();

}  // namespace kalvo

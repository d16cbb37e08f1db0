// The player's ROM image: the import check, the verified copy kept in the data
// folder as the game id followed by ".z64", and the checks of that copy.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kalvo {

struct GameRegistration;

enum class RomImportResult : int32_t {
    success = 0,             // the game's image; the stored copy is written
    file_unreadable = 1,     // missing, not a regular file, too large, unreadable or empty
    not_a_rom = 2,           // the first four bytes match no cartridge byte order
    wrong_game = 3,          // hash and header name differ
    wrong_version = 5,       // hash differs, header name matches (or none registered)
    unknown_game = 6,        // the game id is not registered
    store_failed = 7,        // the game's image, but the copy in the data folder could not be written
};
const char* rom_import_result_text(RomImportResult result);

// Checks the image at `path` and, when it is the game's, stores it big-endian in
// the data folder through the safe-write protocol. Does not add to the valid set.
RomImportResult import_rom(const std::filesystem::path& path, const std::string& game_id);

// Re-checks every registered game's stored copy; a copy that fails is deleted.
// Ids that pass join the valid set, which only grows during a process.
void scan_stored_roms();
bool has_valid_stored_rom(const std::string& game_id);
// Makes the stored copy the runtime's ROM image when it still matches; deletes it
// and returns false otherwise.
bool load_stored_rom(const std::string& game_id);
// One game's stored copy: true when it matches; deleted when it does not.
bool check_stored_rom(const GameRegistration& game);

// The stored copy's path: data folder / (game id + ".z64").
std::filesystem::path stored_rom_path(const std::string& game_id);

// A regular file's whole content; empty when it is missing, not a regular file,
// larger than max_rom_file_bytes or cannot be read completely.
constexpr uint64_t max_rom_file_bytes = 256ull << 20;
std::vector<uint8_t> read_whole_file(const std::filesystem::path& path);

// XXH3-64 (seed 0) of an image.
uint64_t rom_image_hash(const std::vector<uint8_t>& image);

}  // namespace kalvo

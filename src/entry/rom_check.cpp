#include "entry/fatal.h"
#include "entry/rom_identity.h"
#include "entry/startup.h"
#include "kalvo/rom.h"

namespace fh {

namespace {

constexpr const char* rom_not_found_message =
    "ROM not found. Put \"Fernhollow (USA).z64\" beside the program or pass --rom <path>.";

}  // namespace

std::string wrong_rom_message(const RomIdentity& identity) {
    std::string message = "Wrong ROM. This program needs Fernhollow (USA)";
    if (identity.known) message += std::string(", SHA-1 ") + identity.sha1;
    return message + ".";
}

void refuse_without_rom_identity(const std::filesystem::path& rom_path) {
    std::string first;
    if (rom_path.empty()) {
        first = rom_not_found_message;
    } else if (kalvo::read_whole_file(rom_path).empty()) {
        first = "Could not open the ROM file: " + rom_path.string();
    } else {
        first = wrong_rom_message(RomIdentity{});
    }
    fatal_error_exit(first + "\n" + rom_identity_hint(), exit_rom_failure);
}

void ensure_stored_rom(const std::filesystem::path& rom_path, const std::string& game_id) {
    // A verified copy makes the player's file unnecessary: it is not even opened.
    if (kalvo::has_valid_stored_rom(game_id)) return;
    if (rom_path.empty()) fatal_error_exit(rom_not_found_message, exit_rom_failure);
    switch (kalvo::import_rom(rom_path, game_id)) {
        case kalvo::RomImportResult::success:
            return;
        case kalvo::RomImportResult::file_unreadable:
            fatal_error_exit("Could not open the ROM file: " + rom_path.string(), exit_rom_failure);
        case kalvo::RomImportResult::store_failed:
            // The image was right; the data folder refused the copy.
            fatal_error_exit("Could not store the ROM in the data folder: " + kalvo::stored_rom_path(game_id).string(),
                             exit_setup_failure);
        default:
            fatal_error_exit(wrong_rom_message(rom_identity()), exit_rom_failure);
    }
}

}  // namespace fh

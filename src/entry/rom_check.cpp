/*
 * Makes sure a verified ROM copy is in the data folder, or ends the program with a message the
 * player can act on. A valid stored copy settles it; otherwise the given path is imported and each
 * failed result becomes its own text and exit status. A build with no known identity takes the
 * refusing path instead, which reads the file only to pick the fitting message. Both paths leave
 * through fatal_error_exit, so a caller that gets control back has a stored ROM.
 */
#include <algorithm>
#include <system_error>

#include "entry/fatal.h"
#include "entry/rom_identity.h"
#include "entry/startup.h"
#include "kalvo/rom.h"

namespace fh {

namespace {

constexpr const char* rom_not_found_first_line =
    "ROM not found. Put \"Fernhollow (USA).z64\" beside the program or pass --rom <path>.";

std::string could_not_open_message(const std::filesystem::path& rom_path) {
    return "Could not open the ROM file: " + rom_path.string() +
           "\nCheck that it exists, can be read and is not empty, or pass another with --rom <path>.";
}

}  // namespace

std::string rom_not_found_message(const std::filesystem::path& exe_folder) {
    // "Beside the program" means little to a player who started it from a script:
    // every folder the search went through is named, once.
    std::error_code ec;
    const std::filesystem::path current = std::filesystem::current_path(ec);
    std::vector<std::filesystem::path> folders;
    std::vector<std::string> named;
    for (const std::filesystem::path& folder : rom_search_folders(exe_folder)) {
        // The search list can repeat a folder, as when the program is started from its own folder.
        // The first entry stays, and the current-folder label wins because it is tested first.
        if (std::find(folders.begin(), folders.end(), folder) != folders.end()) continue;
        folders.push_back(folder);
        std::string name = folder.string();
        if (!ec && folder == current) {
            name += " (the current folder)";
        } else if (folder == exe_folder) {
            name += " (the program's folder)";
        }
        named.push_back(std::move(name));
    }
    // No folder is known, so there is no list to add.
    if (named.empty()) return rom_not_found_first_line;
    std::string looked = "\nLooked for it in ";
    for (size_t i = 0; i < named.size(); ++i) {
        // Three folders read "A, B and C" and two read "A and B".
        if (i > 0) looked += i + 1 == named.size() ? " and " : ", ";
        looked += named[i];
    }
    return rom_not_found_first_line + looked + ".";
}

std::string wrong_rom_message(const RomIdentity& identity) {
    std::string message = "Wrong ROM. This program needs Fernhollow (USA)";
    if (identity.known) message += std::string(", SHA-1 ") + identity.sha1;
    return message + ".";
}

void refuse_without_rom_identity(const std::filesystem::path& rom_path) {
    std::string first;
    if (rom_path.empty()) {
        // An empty path means that neither --rom nor the search gave a file.
        first = rom_not_found_message(executable_folder());
    } else if (kalvo::read_whole_file(rom_path).empty()) {
        first = "Could not open the ROM file: " + rom_path.string();
    } else {
        // A default identity has known false, so the message leaves out the SHA-1.
        first = wrong_rom_message(RomIdentity{});
    }
    fatal_error_exit(first + "\n" + rom_identity_hint(), exit_rom_failure);
}

void ensure_stored_rom(const std::filesystem::path& rom_path, const std::string& game_id) {
    // A verified copy makes the player's file unnecessary: it is not even opened.
    if (kalvo::has_valid_stored_rom(game_id)) return;
    // Does not return, so the import below always gets a non-empty path.
    if (rom_path.empty()) fatal_error_exit(rom_not_found_message(executable_folder()), exit_rom_failure);
    const kalvo::RomImportResult result = kalvo::import_rom(rom_path, game_id);
    switch (result) {
        case kalvo::RomImportResult::success:
            return;
        case kalvo::RomImportResult::file_unreadable:
            fatal_error_exit(could_not_open_message(rom_path), exit_rom_failure);
        case kalvo::RomImportResult::store_failed:
            // The image was right; the data folder refused the copy.
            fatal_error_exit("Could not store the ROM in the data folder: " + kalvo::stored_rom_path(game_id).string() +
                                 "\nMake the folder writable, or pass another with --data <folder>.",
                             exit_setup_failure);
        // Every other result counts as a wrong image; the result's own text and the path follow.
        default:
            fatal_error_exit(wrong_rom_message(rom_identity()) + "\n" + kalvo::rom_import_result_text(result) + ": " +
                                 rom_path.string() + ". Pass the right image with --rom <path>.",
                             exit_rom_failure);
    }
}

}  // namespace fh

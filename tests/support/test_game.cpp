/*
 * Registers a test game with the runtime and imports its image, and lists the process's threads by
 * name from /proc. The two halves share nothing; the first works from the fields of `TestGame`,
 * the second reads the live process on each call.
 */
#include "support/test_game.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "kalvo/rom.h"
#include "support/cartridge.h"

namespace fh_test {

kalvo::GameRegistration TestGame::registration(const std::vector<uint8_t>& image) const {
    kalvo::GameRegistration game;
    // The identity is computed from the given bytes, so the file imported later must hold the same
    // image.
    game.rom_hash = kalvo::rom_image_hash(image);
    game.internal_name = internal_name;
    game.display_name = display_name;
    game.game_id = game_id;
    game.mod_game_id = mod_game_id;
    game.save_type = save_type;
    game.name_check_flag = true;
    game.entry_address = entry_address;
    game.entry = entry;
    game.thread_create_callback = thread_create_callback;
    game.init_callback = init_callback;
    return game;
}

bool TestGame::register_and_import(const std::vector<uint8_t>& image, const std::string& folder) const {
    kalvo::register_game(registration(image));
    const std::string path = folder + "/" + game_id + ".source.z64";
    if (!write_file(path, image)) return false;
    return kalvo::import_rom(path, game_id) == kalvo::RomImportResult::success;
}

namespace {

std::string thread_name_of(const std::filesystem::path& task) {
    std::ifstream comm(task / "comm");
    std::string name;
    if (comm) std::getline(comm, name);
    return name;
}

}  // namespace

std::vector<std::string> other_thread_names() {
    std::vector<std::string> names;
    // On Linux the main thread's id equals the process id, which is how its entry is recognised
    // below.
    const std::string self = std::to_string(getpid());
#ifdef __SANITIZE_THREAD__
    // ThreadSanitizer runs a background thread of its own that keeps the
    // program's name; it is no thread of the program.
    const std::string sanitizer_thread = thread_name_of("/proc/self");
#endif
    std::error_code error;
    // With the error code, a directory that cannot be opened gives an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
        if (entry.path().filename() == self) continue;
        // A thread that ends between the listing and this read leaves an empty name in the list.
        std::string name = thread_name_of(entry.path());
#ifdef __SANITIZE_THREAD__
        if (name == sanitizer_thread) continue;
#endif
        names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool thread_named(const std::string& name) {
    const std::vector<std::string> names = other_thread_names();
    // The kernel keeps 15 bytes of a thread name, so the wanted name is cut alike:
    // "background-worker" is looked up as "background-work".
    return std::find(names.begin(), names.end(), name.substr(0, 15)) != names.end();
}

}  // namespace fh_test

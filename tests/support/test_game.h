// Test kit: a game to launch. The registration mirrors the program's own (ids,
// names, save kind, entry address) unless a test changes a field; the ROM
// identity comes from the synthetic cartridge the test builds, since tests never
// have the game's image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kalvo/game.h"

namespace fh_test {

struct TestGame {
    std::string game_id = "fernhollow.n64.us.1.0";
    std::string internal_name = "Fernhollow";
    std::string display_name = "Fernhollow";
    std::string mod_game_id;  // empty: no mods load
    uint32_t save_type = 5;   // any save memory
    uint64_t entry_address = 0xFFFFFFFF80000400;
    kalvo_func entry = nullptr;
    kalvo_func init_callback = nullptr;
    kalvo_func thread_create_callback = nullptr;

    // The registration for a game whose ROM is `image` (big-endian).
    kalvo::GameRegistration registration(const std::vector<uint8_t>& image) const;
    // Registers the game for `image`, writes the image into `folder` and imports
    // it into the data folder (which must be set). True when the import succeeded.
    bool register_and_import(const std::vector<uint8_t>& image, const std::string& folder) const;
};

// Names of the calling process's threads other than the main thread (each cut to
// the platform's 15 bytes), sorted.
std::vector<std::string> other_thread_names();
// Whether a thread of that name exists in the calling process.
bool thread_named(const std::string& name);

}  // namespace fh_test

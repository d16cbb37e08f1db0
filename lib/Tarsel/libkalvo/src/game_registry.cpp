/*
 * Keeps the games the program has registered, by id and in registration order, along with the data
 * folder path. Registering copies the record into the map, then passes a non-empty mod game id on
 * to the mod system. The records and the folder path have separate mutexes.
 */
#include <memory>
#include <mutex>
#include <unordered_map>

#include "events/errors.h"
#include "kalvo/game.h"
#include "kalvo/mod_access.h"

namespace kalvo {

namespace {

struct Registry {
    std::mutex mutex;
    // Records are boxed so pointers handed out stay valid as the map grows.
    std::unordered_map<std::string, std::unique_ptr<GameRegistration>> by_id;
    // Registration order, which the map does not keep. The pointers refer to the boxes in by_id,
    // so a box must not be freed while it is listed here.
    std::vector<const GameRegistration*> order;
};

Registry& registry() {
    static Registry r;
    return r;
}

std::mutex g_folder_mutex;
std::filesystem::path g_data_folder;

}  // namespace

bool register_game(const GameRegistration& game) {
    if (game.display_name.empty()) {
        vornic::report_error("Game display name was not set.");
        vornic::exit_with_error("lib/Tarsel/libkalvo/src/kalvo", 78, "register_game", 1);
    }
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        // A new id first gets a null box, which is filled under the same lock so that no lookup
        // sees it empty. A repeated id keeps the first record, and the call still returns true.
        auto [it, inserted] = r.by_id.try_emplace(game.game_id);
        if (inserted) {
            it->second = std::make_unique<GameRegistration>(game);
            r.order.push_back(it->second.get());
        }
    }
    // Mods may name only games that registered a mod game id.
    if (!game.mod_game_id.empty()) add_mod_game_registration(game.mod_game_id);
    return true;
}

const GameRegistration* find_game(const std::string& game_id) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.by_id.find(game_id);
    return it == r.by_id.end() ? nullptr : it->second.get();
}

std::vector<const GameRegistration*> registered_games() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.order;
}

void set_data_folder(const std::filesystem::path& folder) {
    std::lock_guard lock(g_folder_mutex);
    g_data_folder = folder;
}

std::filesystem::path get_data_folder() {
    std::lock_guard lock(g_folder_mutex);
    return g_data_folder;
}

}  // namespace kalvo

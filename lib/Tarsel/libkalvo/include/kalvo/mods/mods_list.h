// The enabled-mod list "mods.json" and the config-saving thread, which writes it
// and the mods' configuration files in the background once changes have been
// quiet for a while, so that callers never wait for the disk and a burst of
// changes costs one write.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kalvo::mods {

class ModRegistry;

struct ModConfigQueueSaveMod {
    std::string mod_id;
};
struct ModConfigQueueSave {};
// Ends the thread; with write_pending it first writes what it still holds.
struct ModConfigQueueEnd {
    bool write_pending = false;
};
struct ModConfigSetLatestGamemode {};
using ModConfigAction =
    std::variant<ModConfigQueueSaveMod, ModConfigQueueSave, ModConfigQueueEnd, ModConfigSetLatestGamemode>;

// A blocking multi-producer queue of actions; adding never blocks.
class ConfigActionQueue {
public:
    ConfigActionQueue();
    ~ConfigActionQueue();
    void push(ModConfigAction action);
    bool try_pop(ModConfigAction& action);
    void pop(ModConfigAction& action);
    bool pop_for(ModConfigAction& action, std::chrono::milliseconds limit);
    size_t size_approx() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// How the thread waits for its next action. `quiet` empty: without a time limit;
// otherwise false when that long passed without an action (every call starts
// the period anew).
class QuietWait {
public:
    virtual ~QuietWait() = default;
    virtual bool next(ConfigActionQueue& queue, ModConfigAction& action,
                      std::optional<std::chrono::milliseconds> quiet) = 0;
};
constexpr std::chrono::milliseconds kConfigQuietPeriod{1000};
// Waits on the real clock.
std::shared_ptr<QuietWait> make_real_quiet_wait();

// The thread's body: started by the registry with the first change to save,
// ended by its destructor or flush_config_saves.
void config_saving_thread(ModRegistry& registry);

// ---- mods.json ----------------------------------------------------------------------------
// True when the file (or its ".bak" copy) parsed; the outputs are changed only
// then. `corrupt` reports a file that exists but neither it nor its backup parses.
bool read_mods_list(const std::filesystem::path& path, std::string& latest_game_mode,
                    std::set<std::string>& enabled_ids, std::vector<std::string>& order_ids, bool* corrupt = nullptr);
// The members of a parsed mods.json; the outputs as read_mods_list fills them.
void parse_mods_list(const nlohmann::json& root, std::string& latest_game_mode, std::set<std::string>& enabled_ids,
                     std::vector<std::string>& order_ids);
bool write_mods_list(const std::filesystem::path& path, const std::string& latest_game_mode,
                     const std::set<std::string>& enabled_ids, const std::vector<std::string>& order_ids);
bool read_json_with_backup(const std::filesystem::path& path, nlohmann::json& document);
// False (the list unchanged) for a value that is not an array; an element that is
// not a string empties the list and gives false.
bool to_string_list(const nlohmann::json& value, std::vector<std::string>& list);

}  // namespace kalvo::mods

/*
 * Keeps the mod list and each mod's settings on disk as JSON. Reading takes each known key on its
 * own, so one bad key does not cost the others. Saving is driven by actions pushed into a queue:
 * the saving loop gathers them until none has arrived for a quiet period, copies what it needs
 * from the registry under lock, then writes with the locks released. An end action stops the loop
 * and says whether the gathered changes are still written.
 */
#include "kalvo/mods/mods_list.h"

#include <blockingconcurrentqueue.h>

#include <cstdio>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "kalvo/json_input.h"
#include "kalvo/mods/mod_registry.h"
#include "kalvo/safe_file.h"

namespace kalvo::mods {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

FileCheck json_check() {
    FileCheck check;
    check.is_whole = [](std::string_view content) { return accept_json(content); };
    return check;
}

// Ids and game modes come from file names and the command line, which need not
// be UTF-8; the writer replaces what JSON cannot hold instead of throwing.
std::string dump_pretty(const json& document) { return document.dump(4, ' ', false, json::error_handler_t::replace); }

// Without a limit this blocks until an action comes, so it returns true. With one, false means the
// time ran out, which the saving loop takes as the end of a burst of changes.
class RealQuietWait : public QuietWait {
public:
    bool next(ConfigActionQueue& queue, ModConfigAction& action, std::optional<std::chrono::milliseconds> quiet) override {
        if (!quiet) {
            queue.pop(action);
            return true;
        }
        return queue.pop_for(action, *quiet);
    }
};

}  // namespace

// ---- the queue ------------------------------------------------------------------------------

struct ConfigActionQueue::Impl {
    moodycamel::BlockingConcurrentQueue<ModConfigAction> queue;
};

ConfigActionQueue::ConfigActionQueue() : m_impl(std::make_unique<Impl>()) {}
// Defaulted here, where Impl is complete, because unique_ptr cannot delete an incomplete type.
ConfigActionQueue::~ConfigActionQueue() = default;
void ConfigActionQueue::push(ModConfigAction action) { m_impl->queue.enqueue(std::move(action)); }
bool ConfigActionQueue::try_pop(ModConfigAction& action) { return m_impl->queue.try_dequeue(action); }
void ConfigActionQueue::pop(ModConfigAction& action) { m_impl->queue.wait_dequeue(action); }
bool ConfigActionQueue::pop_for(ModConfigAction& action, std::chrono::milliseconds limit) {
    return m_impl->queue.wait_dequeue_timed(action, limit);
}
size_t ConfigActionQueue::size_approx() const { return m_impl->queue.size_approx(); }

std::shared_ptr<QuietWait> make_real_quiet_wait() { return std::make_shared<RealQuietWait>(); }

// ---- mods.json ----------------------------------------------------------------------------

bool to_string_list(const json& value, std::vector<std::string>& list) {
    if (!value.is_array()) return false;
    // From here the result is all or nothing: ["a", 3] leaves the list empty. A value that is no
    // array has already returned with the old list untouched.
    list.clear();
    for (const json& element : value) {
        if (!element.is_string()) {
            list.clear();
            return false;
        }
        list.push_back(element.get<std::string>());
    }
    return true;
}

bool read_json_with_backup(const fs::path& path, json& document) {
    const SafeRead read = read_file_with_fallback(path, json_check());
    if (!read.whole) return false;
    std::string error;
    return parse_json(read.content, document, error);
}

// The keys follow different rules. Ids in enabled_mods are added to those already in the set, an
// array in mod_order replaces the old order, and a latest_game_mode that is not a string becomes
// empty. A missing key leaves its output as it was.
void parse_mods_list(const json& root, std::string& latest_game_mode, std::set<std::string>& enabled_ids,
                     std::vector<std::string>& order_ids) {
    if (!root.is_object()) return;
    if (auto it = root.find("enabled_mods"); it != root.end()) {
        std::vector<std::string> enabled;
        if (to_string_list(*it, enabled)) enabled_ids.insert(enabled.begin(), enabled.end());
    }
    if (auto it = root.find("mod_order"); it != root.end()) to_string_list(*it, order_ids);
    if (auto it = root.find("latest_game_mode"); it != root.end())
        latest_game_mode = it->is_string() ? it->get<std::string>() : std::string{};
}

bool read_mods_list(const fs::path& path, std::string& latest_game_mode, std::set<std::string>& enabled_ids,
                    std::vector<std::string>& order_ids, bool* corrupt) {
    const SafeRead read = read_file_with_fallback(path, json_check());
    // Lacking a whole copy is not enough to count as corrupt: with no source found and the main
    // file not reported unreadable, the result is false. Callers that do not need the answer may
    // pass null.
    if (corrupt) *corrupt = !read.whole && (read.source != ReadSource::none || read.main_unreadable);
    if (!read.whole) return false;
    json root;
    std::string error;
    if (!parse_json(read.content, root, error)) return false;
    parse_mods_list(root, latest_game_mode, enabled_ids, order_ids);
    return true;
}

bool write_mods_list(const fs::path& path, const std::string& latest_game_mode,
                     const std::set<std::string>& enabled_ids, const std::vector<std::string>& order_ids) {
    json document = json::object();
    // Set up as an array so that an empty set is written as [] and not as null, which
    // to_string_list would refuse.
    document["enabled_mods"] = json::array();
    for (const std::string& id : enabled_ids) document["enabled_mods"].push_back(id);
    document["latest_game_mode"] = latest_game_mode;
    document["mod_order"] = order_ids;
    return write_file_safely(path, dump_pretty(document), json_check());
}

// ---- the config-saving thread -------------------------------------------------------------------

void config_saving_thread(ModRegistry& registry) {
    ConfigActionQueue& queue = *registry.m_config_queue;
    QuietWait& wait = *registry.m_quiet_wait;
    // A set, so saving mods A, B and A again within one burst writes two files, not three.
    std::set<std::string> pending_configs;
    bool list_pending = false;
    enum class End { no, drop, after_writing };

    auto apply = [&](ModConfigAction& action) {
        if (auto* save_mod = std::get_if<ModConfigQueueSaveMod>(&action)) {
            pending_configs.insert(save_mod->mod_id);
        } else if (auto* end = std::get_if<ModConfigQueueEnd>(&action)) {
            return end->write_pending ? End::after_writing : End::drop;
        } else {
            list_pending = true;  // the mod list changed, or the latest game mode
        }
        return End::no;
    };

    // Documents are built under the locks and written after them, so slow disk work does not hold
    // up threads that need the registry.
    auto write_pending = [&]() {
        if (!pending_configs.empty()) {
            std::vector<std::pair<fs::path, std::string>> documents;
            {
                std::lock_guard registry_lock(registry.m_registry_mutex);
                // Without a configuration folder (a registry the runtime has not
                // set up) there is nowhere to keep the values.
                if (!registry.m_mod_config_folder.empty()) {
                    for (const std::string& id : pending_configs) {
                        auto it = registry.m_record_by_id.find(id);
                        if (it == registry.m_record_by_id.end()) continue;
                        // Taken while the registry lock is held; code that needs both must keep
                        // this order or risk a deadlock.
                        std::lock_guard config_lock(registry.m_config_mutex);
                        const config::Config& config = registry.m_records[it->second].config;
                        documents.emplace_back(config.file_path(), dump_pretty(config.to_json()));
                    }
                }
            }
            for (const auto& [path, content] : documents) write_file_safely(path, content, json_check());
            pending_configs.clear();
        }
        if (list_pending) {
            list_pending = false;
            std::set<std::string> enabled;
            std::vector<std::string> order;
            std::string latest;
            fs::path path;
            bool keep_corrupt = false;
            {
                std::lock_guard registry_lock(registry.m_registry_mutex);
                enabled = registry.m_enabled_ids;
                for (uint64_t r : registry.m_load_order) order.push_back(registry.m_records[r].descriptor.mod_id);
                latest = registry.m_latest_game_mode_id;
                path = registry.m_mods_list_path;
                // Reading the flag also resets it. Until it is set again, later writes skip the
                // copy below and so do not replace the broken list with a good one.
                keep_corrupt = std::exchange(registry.m_mods_list_corrupt, false);
            }
            if (path.empty()) return;
            if (keep_corrupt) {
                // The user's broken list is set aside, not silently replaced.
                std::error_code ec;
                fs::path source = path;
                if (!fs::is_regular_file(source, ec)) source = safe_write_backup_path(path);
                fs::path bad = path;
                bad += ".bad";
                // Errors land in ec and do not stop the write that follows. A .bad file from
                // before is replaced.
                fs::copy_file(source, bad, fs::copy_options::overwrite_existing, ec);
            }
            write_mods_list(path, latest, enabled, order);
        }
    };

    ModConfigAction action;
    for (;;) {
        // The first wait has no limit, so with nothing pending the thread sleeps here. The inner
        // loop then restarts the quiet period after each action, so a steady stream of changes is
        // written once it pauses or an end action arrives.
        wait.next(queue, action, std::nullopt);
        End end = apply(action);
        while (end == End::no && wait.next(queue, action, kConfigQuietPeriod)) end = apply(action);
        if (end == End::drop) return;
        write_pending();
        if (end == End::after_writing) return;
    }
}

}  // namespace kalvo::mods

/*
 * Owns the process's one mod registry and the mutex that guards it, and gives the rest of the
 * program locked access to it. The forwards take the mutex, make a single registry call and return
 * the result by value. At launch the folders and paths are set first, then the mods are opened;
 * pending config saves are flushed at exit, after the start thread has been joined. Code that
 * needs several registry calls under one lock takes the mutex and the registry directly.
 */
#include "kalvo/mod_access.h"

#include <cstdio>
#include <system_error>

#include "kalvo/game.h"

namespace kalvo {

namespace {

// The mutex is declared first, so it is built before the registry and destroyed after it.
struct ModContext {
    std::mutex mutex;
    mods::ModRegistry registry;
};

// A function-local static is built on the first call, so a static initializer in another source
// file can already use the registry, whatever order the files are initialized in.
ModContext& mod_context() {
    static ModContext context;
    return context;
}
// The registry exists before main runs, as the mod system expects.
[[maybe_unused]] ModContext& g_mod_context_at_start = mod_context();

// Runs the call at once, under the lock, which is why the lambdas below may capture their
// parameters by reference. The plain auto return type drops references, so a result is copied or
// moved out before the mutex is released. The mutex is not recursive: a thread that already holds
// it must not come here again, or it would deadlock.
template <typename F>
auto locked(F&& call) {
    std::lock_guard lock(mod_context().mutex);
    return call(mod_context().registry);
}

}  // namespace

// Takes no lock itself. While other threads may use the registry, the caller must hold
// mod_context_mutex(), as run_game_once does around load_enabled_mods.
mods::ModRegistry& mod_registry() { return mod_context().registry; }
// Holding this rules out calling the locked forwards below. That is why run_game_once lets go of
// it before it builds the failure message, which calls mod_details_by_id.
std::mutex& mod_context_mutex() { return mod_context().mutex; }

// ---- start-up ----------------------------------------------------------------------------

std::filesystem::path mods_folder_path() { return get_data_folder() / "mods"; }

// Must run before open_mods, which scans the mods folder made here. A folder that already exists
// is not an error.
void set_up_mod_folders() {
    const std::filesystem::path data = get_data_folder();
    // Without these folders no mod opens and no mod option is kept; the game
    // itself still runs.
    for (const char* name : {"mods", "mod_config"}) {
        // With an error_code the call reports a failure instead of throwing, so one folder that
        // cannot be made does not keep the loop from trying the other.
        std::error_code ec;
        std::filesystem::create_directories(data / name, ec);
        if (ec) std::fprintf(stderr, "Could not create the folder %s: %s\n", (data / name).c_str(), ec.message().c_str());
    }
    // No other thread exists yet: the path settings need no lock.
    mod_registry().set_mods_list_path(data / "mods.json");
    mod_registry().set_mod_config_folder(data / "mod_config");
}

// A mod that fails to open is only printed, and start-up goes on. The failures are returned by
// value, so the printing happens after the lock is released.
void open_mods() {
    const std::filesystem::path folder = mods_folder_path();
    std::vector<mods::ModOpenFailure> failures =
        locked([&](mods::ModRegistry& r) { return r.scan_mod_folder(folder); });
    for (const mods::ModOpenFailure& failure : failures) {
        std::printf("Error opening mod %ls: %s (%s)\n", failure.path.wstring().c_str(),
                    mods::mod_open_status_text(failure.status).c_str(), failure.detail.c_str());
    }
    // Comes after the scan, so the saved list is applied to a registry that already knows the mods
    // in the folder.
    mod_registry().apply_saved_mod_list();
}

void flush_mod_config_saves() { mod_registry().flush_config_saves(); }

// Called by register_game once it has released its own registry mutex, so the two locks are not
// nested there.
void add_mod_game_registration(const std::string& mod_game_id) {
    locked([&](mods::ModRegistry& r) { r.add_game_registration(mod_game_id); });
}

// ---- forwards ------------------------------------------------------------------------------

std::string mod_display_name_at(uint64_t index) {
    // Each forward locks on its own, so two calls in a row are not one atomic step: another thread
    // may change the registry between them.
    return locked([&](mods::ModRegistry& r) { return r.display_name_at(index); });
}
std::filesystem::path mod_file_path_at(uint64_t index) {
    return locked([&](mods::ModRegistry& r) { return r.file_path_at(index); });
}
mods::ModImport describe_mod_import(uint64_t mod_index, uint64_t import_index) {
    return locked([&](mods::ModRegistry& r) { return r.describe_import(mod_index, import_index); });
}
int32_t mod_dependency_status(uint64_t mod_index, const std::string& mod_id) {
    return locked([&](mods::ModRegistry& r) { return r.dependency_status(mod_index, mod_id); });
}
config::OptionValue read_mod_option_value(uint64_t index, const std::string& option_id) {
    return locked([&](mods::ModRegistry& r) { return r.config_value_at(index, option_id); });
}
ProjectVersion mod_version_at(uint64_t index) {
    return locked([&](mods::ModRegistry& r) { return r.version_at(index); });
}
std::string mod_id_at(uint64_t index) {
    return locked([&](mods::ModRegistry& r) { return r.mod_id_at(index); });
}
bool mod_enabled_by_user(const std::string& mod_id) {
    return locked([&](mods::ModRegistry& r) { return r.enabled_by_user(mod_id); });
}
bool mod_enabled_by_dependency(const std::string& mod_id) {
    return locked([&](mods::ModRegistry& r) { return r.enabled_by_dependency(mod_id); });
}
// Empty when the registry has no details for the id; the mod failure message then shows the id
// itself.
std::optional<mods::ModSummary> mod_details_by_id(const std::string& mod_id) {
    return locked([&](mods::ModRegistry& r) { return r.game_mode_info(mod_id); });
}
std::vector<mods::ModSummary> game_mod_details(const std::string& mod_game_id) {
    return locked([&](mods::ModRegistry& r) { return r.mod_details_for_game(mod_game_id); });
}
// start_game_by_id calls this while it holds the game-start mutex, so the lock order is game start
// first, then mod context. Code that holds the mod-context mutex must not take the game-start one,
// or the two threads could wait for each other.
void set_latest_game_mode_locked(const std::string& game_mode) {
    locked([&](mods::ModRegistry& r) { r.set_latest_game_mode(game_mode); });
}
void set_mod_enabled_and_save(const std::string& mod_id, bool enabled) {
    locked([&](mods::ModRegistry& r) { r.set_mod_enabled(mod_id, enabled, true); });
}
void close_all_mods_locked() {
    locked([&](mods::ModRegistry& r) { r.close_all_mods(); });
}
// The kind is taken by value and moved on, so the caller's object is copied at most once on the
// way in.
uint64_t add_mod_content_kind(mods::ModContentKind kind) {
    return locked([&](mods::ModRegistry& r) { return r.add_content_kind(std::move(kind)); });
}
bool add_mod_container_kind(const std::string& extension, std::vector<uint64_t> allowed_content_kinds,
                            bool manifest_required) {
    return locked([&](mods::ModRegistry& r) {
        return r.add_container_kind(extension, std::move(allowed_content_kinds), manifest_required);
    });
}
void add_mod_block_rule(const std::string& mod_id, int32_t reason, const ProjectVersion& version) {
    locked([&](mods::ModRegistry& r) { r.add_block_rule(mod_id, reason, version); });
}
bool mod_is_blocked_version(const std::string& mod_id, const ProjectVersion& version) {
    return locked([&](mods::ModRegistry& r) { return r.is_blocked_version(mod_id, version); });
}
int32_t mod_block_reason(const std::string& mod_id) {
    return locked([&](mods::ModRegistry& r) { return r.block_reason(mod_id); });
}
ProjectVersion mod_block_rule(const std::string& mod_id) {
    return locked([&](mods::ModRegistry& r) { return r.block_rule_for(mod_id); });
}
config::ConfigSchema mod_config_schema(const std::string& mod_id) {
    return locked([&](mods::ModRegistry& r) { return r.config_schema_of(mod_id); });
}
// The registry hands out a pointer, which would be unprotected once the lock is released, so the
// config is copied while the lock is held. A null pointer becomes an empty optional. The lambda
// names its return type because nullopt and a Config would otherwise deduce to different types.
std::optional<config::Config> mod_config_of(const std::string& mod_id) {
    return locked([&](mods::ModRegistry& r) -> std::optional<config::Config> {
        const config::Config* config = r.config_of(mod_id);
        if (!config) return std::nullopt;
        return *config;
    });
}
std::vector<uint8_t> mod_thumbnail(const std::string& mod_id) {
    return locked([&](mods::ModRegistry& r) { return r.thumbnail_of(mod_id); });
}
void set_mod_option_value_at(uint64_t index, const std::string& option_id, const config::OptionValue& value) {
    locked([&](mods::ModRegistry& r) { r.set_config_value_at(index, option_id, value); });
}
void set_mod_option_value(const std::string& mod_id, const std::string& option_id, const config::OptionValue& value) {
    locked([&](mods::ModRegistry& r) { r.set_config_value(mod_id, option_id, value); });
}
config::OptionValue mod_option_value(const std::string& mod_id, const std::string& option_id) {
    return locked([&](mods::ModRegistry& r) { return r.config_value(mod_id, option_id); });
}
std::string latest_game_mode_locked() {
    return locked([&](mods::ModRegistry& r) { return r.latest_game_mode(); });
}
std::string mod_id_for_file_locked(const std::filesystem::path& file_name) {
    return locked([&](mods::ModRegistry& r) { return r.mod_id_for_file(file_name); });
}
std::filesystem::path mod_path_for_id(const std::string& mod_id) {
    return locked([&](mods::ModRegistry& r) { return r.file_path_for_id(mod_id); });
}
int64_t mod_order_of(const std::string& mod_id) {
    return locked([&](mods::ModRegistry& r) { return r.order_of(mod_id); });
}
int64_t mod_at_order_position(uint64_t position) {
    return locked([&](mods::ModRegistry& r) { return r.load_order_entry(position); });
}
uint64_t count_game_mods(const std::string& mod_game_id, bool include_disabled) {
    return locked([&](mods::ModRegistry& r) { return r.game_mode_count(mod_game_id, include_disabled); });
}
void move_mod_in_order(const std::string& mod_game_id, const std::string& mod_id, uint64_t position) {
    locked([&](mods::ModRegistry& r) { r.set_mod_order(mod_game_id, mod_id, position); });
}
void set_keyed_registry_value(const std::string& key, const std::array<uint8_t, 16>& value) {
    locked([&](mods::ModRegistry& r) { r.set_keyed_value(key, value); });
}

// Needs no lock, as it works on the number alone. Values other than 1 to 3, including 0 and
// negative ones, get the default text.
std::string block_reason_text(int32_t reason) {
    switch (reason) {
        case 1: return "This mod has already been integrated into the game";
        case 2: return "This version of the mod is known to cause issues. Please update it";
        case 3: return "This mod is known to cause issues. Please uninstall it";
        default: return "Reason is unknown";
    }
}

}  // namespace kalvo

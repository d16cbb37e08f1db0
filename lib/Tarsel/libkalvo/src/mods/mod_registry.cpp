/*
 * Keeps the set of opened mods and their load order, enabled state, block rules, settings and
 * thumbnails. Content kinds, container kinds and games are registered first, because scanning and
 * add_mod_record look them up; apply_saved_mod_list then lays the saved order and enabled set over
 * the new records. A record is known by its index in m_records, which the id map, the file-name
 * map and the load order all hold, so these are filled and cleared together. Changes to be saved
 * go through queue_action_locked to a background thread. Registry state, config values, thumbnails
 * and that thread have separate mutexes.
 */
#include "kalvo/mods/mod_registry.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <system_error>

#include <unistd.h>

#include "kalvo/game.h"
#include "kalvo/mods/mod_files.h"
#include "kalvo/mods/mods_list.h"

namespace kalvo::mods {

namespace {

// Versions compare by major, then minor, then patch as signed numbers; suffixes
// do not take part.
int compare_versions(const ProjectVersion& a, const ProjectVersion& b) {
    // Numbers, not text, decide: 1.2.9 against 1.10.0 stops at minor, 2 < 10, and gives -1.
    if (a.major != b.major) return a.major < b.major ? -1 : 1;
    if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
    if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
    return 0;
}

// A rule of -1.-1.-1 without a suffix covers all versions. It needs its own test because
// compare_versions would rank 1.0.0 above it and let that version through.
bool blocks_every_version(const ProjectVersion& v) {
    return v.major == -1 && v.minor == -1 && v.patch == -1 && v.suffix.empty();
}

}  // namespace

// Everything comes from the descriptor except allows_runtime_toggle, which add_mod_record works
// out from the content kinds.
ModSummary ModRecord::summary() const {
    return ModSummary{descriptor.mod_id,       descriptor.display_name, descriptor.description,
                      descriptor.short_description, descriptor.version, descriptor.authors,
                      descriptor.dependencies, allows_runtime_toggle,   descriptor.enabled_by_default,
                      descriptor.custom_gamemode};
}

// The suffix is appended with no separator, so it has to bring its own: 1, 2, 3 and "-beta" give
// "1.2.3-beta".
std::string format_project_version(const ProjectVersion& version) {
    return std::to_string(version.major) + "." + std::to_string(version.minor) + "." + std::to_string(version.patch) +
           version.suffix;
}

// Puts the mod's loaded index on the code mod list. The id must already be in the loaded map when
// this handler runs, otherwise nothing is added.
void on_code_content_enabled(ModRegistry& registry, ModRecord& record) {
    auto it = registry.loaded_mods_by_id().find(record.descriptor.mod_id);
    if (it != registry.loaded_mods_by_id().end()) registry.code_mods().push_back(it->second);
}

// A null quiet_wait selects the real one, so a caller passes its own only to replace it. The queue
// exists from here on, while its thread does not.
ModRegistry::ModRegistry(std::shared_ptr<QuietWait> quiet_wait)
    : m_config_queue(std::make_unique<ConfigActionQueue>()),
      m_quiet_wait(quiet_wait ? std::move(quiet_wait) : make_real_quiet_wait()) {
    m_code_content_kind = add_content_kind(ModContentKind{"mod_syms.bin", false, on_code_content_enabled, {}, {}});
    m_patch_content_kind = add_content_kind(ModContentKind{"patch.bps", false, {}, {}, {}});
    add_container_kind("kvd", {}, true);
    // The config-saving thread starts with the first change it is to save: until
    // then it would only wait, and an idle thread that exists from static
    // initialisation on makes every fork of the process (the tests' child
    // processes) a hazard. A thread that cannot start throws std::system_error.
}

bool ModRegistry::config_thread_running() const {
    // A forked child inherits the thread object but not the thread.
    return m_config_thread && m_config_thread->joinable() && m_config_thread_process == ::getpid();
}

// Leaves m_config_thread empty in every case. A running thread gets the end marker and is joined,
// so this blocks until its function returns. The caller holds m_config_thread_mutex.
void ModRegistry::end_config_thread(bool write_pending) {
    if (config_thread_running()) {
        m_config_queue->push(ModConfigQueueEnd{write_pending});
        m_config_thread->join();
    } else if (m_config_thread && m_config_thread->joinable()) {
        (void)m_config_thread.release();  // another process's thread: never joined, never destroyed here
    }
    // By now the thread is joined or released. Destroying a std::thread that is still joinable
    // would call std::terminate.
    m_config_thread.reset();
}

ModRegistry::~ModRegistry() {
    std::lock_guard lock(m_config_thread_mutex);
    end_config_thread(false);
}

// Ends the thread with write_pending set, where the destructor passes false. The registry stays
// usable, since the next queued action starts a new thread.
void ModRegistry::flush_config_saves() {
    std::lock_guard lock(m_config_thread_mutex);
    end_config_thread(true);
}

void ModRegistry::queue_action_locked(int which, const std::string& mod_id) {
    // A change after the runtime's end (a runtime started again in the same
    // process) gets a fresh thread; the lock keeps every action either before a
    // flush's end or after the restart.
    std::lock_guard lock(m_config_thread_mutex);
    if (!config_thread_running()) {
        // Clears a thread object left over from a parent process before the assignment below,
        // which would otherwise destroy it while joinable.
        end_config_thread(false);
        m_config_thread = std::make_unique<std::thread>(config_saving_thread, std::ref(*this));
        m_config_thread_process = ::getpid();
    }
    // 0 saves one mod's config and is the only case that uses mod_id, 1 saves the mods list, and
    // any other number records the latest game mode.
    switch (which) {
        case 0: m_config_queue->push(ModConfigQueueSaveMod{mod_id}); break;
        case 1: m_config_queue->push(ModConfigQueueSave{}); break;
        default: m_config_queue->push(ModConfigSetLatestGamemode{}); break;
    }
}

// ---- set-up ----------------------------------------------------------------------------

uint64_t ModRegistry::add_content_kind(ModContentKind kind) {
    // The returned index is what records and container kinds store, so kinds are only appended
    // here: the first gets 0, the second 1.
    m_content_kinds.push_back(std::move(kind));
    return m_content_kinds.size() - 1;
}

bool ModRegistry::add_container_kind(const std::string& extension, std::vector<uint64_t> allowed_content_kinds,
                                     bool manifest_required) {
    // Content kinds have to be registered before a container kind that names them; one unknown
    // index rejects the whole call.
    for (uint64_t kind : allowed_content_kinds)
        if (kind >= m_content_kinds.size()) return false;
    // A path's extension starts at its last dot, so "a.b" could never match a scanned file. The
    // key is stored with its leading dot, "kvd" as ".kvd", to equal what extension() returns.
    if (extension.find('.') != std::string::npos) return false;
    ModContainerKind kind{std::move(allowed_content_kinds), manifest_required};
    // False also when the extension is already registered; the earlier entry then stays as it was.
    return m_container_kinds.try_emplace("." + extension, std::move(kind)).second;
}

void ModRegistry::add_game_registration(const std::string& mod_game_id) {
    // The index is the number of games registered so far, so ids get 0, 1, 2 in order of
    // registration. Repeating an id keeps its first index. Records resolve their games when they
    // are added, so a game registered later does not reach existing records.
    m_registered_games.try_emplace(mod_game_id, m_registered_games.size());
}

// Gives -1 for an unregistered game, a value belongs_to_game answers with false.
int64_t ModRegistry::game_index(const std::string& mod_game_id) const {
    auto it = m_registered_games.find(mod_game_id);
    return it == m_registered_games.end() ? -1 : static_cast<int64_t>(it->second);
}

void ModRegistry::add_embedded_mod(const std::string& name, const uint8_t* image, uint64_t size) {
    // Keeps the pointer and size, not the bytes, so the image must outlive every later scan. A
    // second image under the same name is ignored.
    m_embedded_mods.try_emplace(name, image, size);
}

void ModRegistry::set_mods_list_path(const std::filesystem::path& path) {
    std::lock_guard lock(m_registry_mutex);
    m_mods_list_path = path;
}
void ModRegistry::set_mod_config_folder(const std::filesystem::path& path) {
    std::lock_guard lock(m_registry_mutex);
    m_mod_config_folder = path;
}
// Returns a copy made under the lock, so the caller can use it while another thread sets a new
// path.
std::filesystem::path ModRegistry::mods_list_path() const {
    std::lock_guard lock(m_registry_mutex);
    return m_mods_list_path;
}
std::filesystem::path ModRegistry::mod_config_folder() const {
    std::lock_guard lock(m_registry_mutex);
    return m_mod_config_folder;
}

// ---- opening and order -----------------------------------------------------------------

std::vector<ModOpenFailure> ModRegistry::scan_mod_folder(const std::filesystem::path& mods_folder) {
    namespace fs = std::filesystem;
    std::vector<ModOpenFailure> failures;
    // Tested here as well as in close_all_mods, which would merely decline and return, leaving the
    // scan to add new records on top of the loaded ones.
    if (mods_loaded()) {
        std::printf("Cannot scan for mods while mods are loaded\n");
        return failures;
    }
    close_all_mods();
    std::error_code ec;
    // If the folder cannot be opened, ec is set and the loop does not run. That is not listed as a
    // failure, and the embedded mods below are still opened.
    fs::directory_iterator it(mods_folder, fs::directory_options::skip_permission_denied, ec);
    // The error-code forms throughout: one entry that cannot be read (a link
    // loop, a name that vanished) is that entry's failure, not the scan's end.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path path = it->path();
        const fs::path name = path.filename();
        std::error_code status_error;
        const fs::file_status st = fs::status(path, status_error);
        std::string detail;
        ModOpenStatus status = ModOpenStatus::good;
        if (status_error) {
            status = ModOpenStatus::file_error;
        } else if (fs::is_regular_file(st)) {
            const std::string extension = name.extension().string();
            auto kind = m_container_kinds.find(extension);
            // A file with no extension or an unregistered one is skipped without counting as a
            // failure, so other files may lie in the folder.
            if (extension.empty() || kind == m_container_kinds.end()) {
                std::printf("Skipping non-mod %s%s\n", name.stem().c_str(), name.extension().c_str());
                continue;
            }
            std::printf("Opening mod %s\n", name.stem().c_str());
            status = open_mod(*this, path, detail, kind->second.allowed_content_kinds, kind->second.manifest_required);
        } else if (fs::is_directory(st)) {
            std::printf("Opening mod %s\n", name.stem().c_str());
            // A directory is tried as a mod whatever its name, always with a manifest required,
            // because no container kind applies to it.
            status = open_mod(*this, path, detail, {}, true);
        } else {
            std::printf("Skipping non-mod %s%s\n", name.stem().c_str(), name.extension().c_str());
            continue;
        }
        if (status != ModOpenStatus::good) failures.push_back({path, status, detail});
    }
    // Embedded mods come after the folder, so a mod found there under the same id takes the place
    // of the built-in one. This works only if the registered name equals the mod id.
    for (const auto& [name, image] : m_embedded_mods) {
        if (m_record_by_id.count(name)) continue;
        std::string detail;
        const ModOpenStatus status = open_mod_in_memory(*this, image.first, image.second, detail, {}, true);
        if (status != ModOpenStatus::good) failures.push_back({name, status, detail});
    }
    return failures;
}

// Appends a record at index n and enters n in both maps and at the end of the load order.
// m_order_positions is not extended, so order_at gives -1 for the new record until the positions
// are rebuilt.
void ModRegistry::add_mod_record(ModDescriptor descriptor, config::Config config,
                                 std::vector<uint64_t> content_kinds_present, std::vector<uint8_t> thumbnail) {
    std::lock_guard lock(m_registry_mutex);
    const uint64_t n = m_records.size();
    ModRecord record;
    // Games that are not registered are dropped without an error; a mod may name several and still
    // be usable for the known ones.
    for (const std::string& game : descriptor.game_ids) {
        int64_t index = game_index(game);
        if (index >= 0) record.game_indices.push_back(static_cast<uint64_t>(index));
    }
    // One content kind that cannot change while a game runs is enough to rule out runtime
    // switching for the whole mod.
    for (uint64_t kind : content_kinds_present)
        if (kind < m_content_kinds.size() && !m_content_kinds[kind].allows_runtime_toggle)
            record.allows_runtime_toggle = false;
    // Both map keys are read from the descriptor, so these lines must stay ahead of the move
    // below.
    m_record_by_id.try_emplace(descriptor.mod_id, n);
    m_record_by_file_name.try_emplace(descriptor.mod_path.filename(), n);
    record.descriptor = std::move(descriptor);
    record.config = std::move(config);
    record.content_kinds_present = std::move(content_kinds_present);
    record.thumbnail = std::move(thumbnail);
    m_records.push_back(std::move(record));
    m_load_order.push_back(n);
}

void ModRegistry::close_all_mods() {
    std::lock_guard lock(m_registry_mutex);
    // The loaded mods' code and tables live in their records.
    if (mods_loaded()) {
        std::printf("Cannot close mods while mods are loaded\n");
        return;
    }
    m_record_by_id.clear();
    m_record_by_file_name.clear();
    m_records.clear();
    // The cache is keyed by mod id, so old bytes would otherwise be served for a mod opened later
    // under the same id. This takes the thumbnail mutex inside the registry mutex.
    drop_thumbnails();
    m_load_order.clear();
    m_order_positions.clear();
    m_opened_ids.clear();
    m_enabled_ids.clear();
    m_dependency_enabled_ids.clear();
}

// Expects the mods to be opened already: saved ids without a record are ignored. Rebuilds the load
// order first, then enables mods without queueing a save, since the state has just been read from
// disk.
void ModRegistry::apply_saved_mod_list() {
    std::set<std::string> saved_enabled;
    std::vector<std::string> saved_order;
    bool corrupt = false;
    const std::filesystem::path path = mods_list_path();
    if (!path.empty()) {
        // Starts from the current mode and is stored back only after a successful read, so a
        // failed read leaves the mode unchanged.
        std::string latest = latest_game_mode();
        if (read_mods_list(path, latest, saved_enabled, saved_order, &corrupt)) {
            std::lock_guard lock(m_registry_mutex);
            m_latest_game_mode_id = latest;
        }
    }
    if (corrupt) {
        std::fprintf(stderr,
                     "[mods] %s and its backup do not parse: mods start in their default order and state; the file "
                     "is kept as %s.bad when the list is next written\n",
                     path.c_str(), path.c_str());
        std::lock_guard lock(m_registry_mutex);
        m_mods_list_corrupt = true;
    }

    const uint64_t n = m_records.size();
    std::vector<uint64_t> keys(n);
    std::vector<bool> listed(n, false);
    std::iota(keys.begin(), keys.end(), 0);
    // Mods missing from the saved order keep their record index as key and so sort ahead of all
    // listed ones, whose keys start at n. With records A, B, C and saved order C, A the keys are
    // 4, 1, 3, which gives B, C, A. No two keys are equal, so the unstable sort has one possible
    // result.
    for (size_t p = 0; p < saved_order.size(); ++p) {
        auto it = m_record_by_id.find(saved_order[p]);
        if (it == m_record_by_id.end()) continue;
        keys[it->second] = n + p;
        listed[it->second] = true;
    }
    m_load_order.resize(n);
    std::iota(m_load_order.begin(), m_load_order.end(), 0);
    std::sort(m_load_order.begin(), m_load_order.end(), [&](uint64_t a, uint64_t b) { return keys[a] < keys[b]; });
    rebuild_order_positions();
    for (uint64_t r = 0; r < n; ++r) {
        const ModDescriptor& mod = m_records[r].descriptor;
        // The default applies only to mods the saved order does not mention. A listed mod that is
        // not in the enabled set was turned off and must stay off.
        if (saved_enabled.count(mod.mod_id) || (!listed[r] && mod.enabled_by_default))
            set_mod_enabled(mod.mod_id, true, false);
    }
}

// Moves one mod to a position that counts only the given game's mods, or all mods when the game id
// is empty. An id that is not opened changes nothing and queues no save.
void ModRegistry::set_mod_order(const std::string& mod_game_id, const std::string& mod_id, uint64_t position) {
    std::lock_guard lock(m_registry_mutex);
    const int64_t game = game_index(mod_game_id);
    auto found = m_record_by_id.find(mod_id);
    if (found == m_record_by_id.end()) return;
    const uint64_t v = found->second;
    uint64_t i = 0;
    bool inserted = false;
    bool removed = false;
    // Inserts and erases in one pass. With an empty game id, moving A to 1 in A, B, C, D erases A
    // at j = 0; j = 1 is then C with i = 1, so A goes in before C, giving B, A, C, D. Moving D to
    // 0 inserts first and erases the old entry when j reaches it.
    for (size_t j = 0; j < m_load_order.size() && !(inserted && removed); ++j) {
        if (!mod_game_id.empty() && !belongs_to_game(m_records[m_load_order[j]], game)) continue;
        if (i == position) {
            m_load_order.insert(m_load_order.begin() + static_cast<std::ptrdiff_t>(j), v);
            inserted = true;
        } else if (m_load_order[j] == v) {
            m_load_order.erase(m_load_order.begin() + static_cast<std::ptrdiff_t>(j));
            removed = true;
        }
        ++i;
    }
    // The position lies at or past the end of what was counted, so the mod goes last.
    if (!inserted) m_load_order.push_back(v);
    rebuild_order_positions();
    for (uint64_t kind : m_records[v].content_kinds_present) {
        if (kind < m_content_kinds.size() && m_content_kinds[kind].on_reordered)
            m_content_kinds[kind].on_reordered(*this);
    }
    queue_action_locked(1);
}

// Inverts the load order so order_at needs no search: order 1, 2, 0 gives positions 2, 0, 1. Must
// run after each change of order; a record not in the order keeps -1.
void ModRegistry::rebuild_order_positions() {
    m_order_positions.assign(m_records.size(), -1);
    for (size_t p = 0; p < m_load_order.size(); ++p) m_order_positions[m_load_order[p]] = static_cast<int64_t>(p);
}

// ---- enabling and blocking ---------------------------------------------------------------

void ModRegistry::enable_dependencies_of(const std::string& mod_id, std::set<std::string>& into,
                                         std::vector<std::string>* inserted) const {
    // Walks the required dependencies with a work list, adding their ids to the given set. An id
    // enters the set before it is queued, so mods that require each other do not loop: A needs B
    // and B needs A adds B, then A, then stops. The starting mod is added only through such a
    // cycle.
    std::vector<std::string> work{mod_id};
    while (!work.empty()) {
        const std::string id = work.back();
        work.pop_back();
        const ModRecord* record = record_for(id);
        // A dependency that is not opened still stands in the set, but has no record from which to
        // follow further ones.
        if (!record) continue;
        for (const ModDependency& dependency : record->descriptor.dependencies) {
            if (dependency.optional || into.count(dependency.mod_id)) continue;
            if (is_blocked_version(dependency.mod_id, dependency.version)) continue;
            into.insert(dependency.mod_id);
            work.push_back(dependency.mod_id);
            if (inserted) inserted->push_back(dependency.mod_id);
        }
    }
}

void ModRegistry::run_content_handlers(const std::string& mod_id, bool enabled) {
    auto it = m_record_by_id.find(mod_id);
    if (it == m_record_by_id.end()) return;  // an id that is not opened has nothing to switch
    ModRecord& record = m_records[it->second];
    for (size_t k = 0; k < record.content_kinds_present.size(); ++k) {
        const uint64_t kind = record.content_kinds_present[k];
        if (kind >= m_content_kinds.size()) continue;
        const auto& handler = enabled ? m_content_kinds[kind].on_enabled : m_content_kinds[kind].on_disabled;
        // A kind may leave a handler empty, as the patch kind does, and calling an empty
        // std::function would throw.
        if (handler) handler(*this, record);
    }
}

void ModRegistry::set_mod_enabled(const std::string& mod_id, bool enabled, bool save) {
    // One lock from start to end, handlers and the save included, so the two sets
    // change as one step for every reader.
    std::lock_guard lock(m_registry_mutex);
    const ModRecord* record = record_for(mod_id);
    if (!record) return;
    // While a game runs only a mod of that game whose content can change at once
    // may be switched; its content handlers then make the change take effect.
    const bool running = m_loaded_game != -1;
    if (running && !(record->allows_runtime_toggle && belongs_to_game(*record, m_loaded_game))) return;
    if (is_blocked_version(mod_id, record->descriptor.version)) return;
    if (enabled) {
        // The insert succeeds only when the user had not enabled the mod yet, so a repeated call
        // does not run the handlers again.
        if (m_enabled_ids.insert(mod_id).second) {
            if (running) run_content_handlers(mod_id, true);
            std::vector<std::string> newly_enabled;
            // New ids are collected only while a game runs; otherwise newly_enabled stays empty
            // and the loop below does nothing.
            enable_dependencies_of(mod_id, m_dependency_enabled_ids, running ? &newly_enabled : nullptr);
            for (const std::string& id : newly_enabled) run_content_handlers(id, true);
        }
    } else if (m_enabled_ids.erase(mod_id) != 0) {
        if (running) run_content_handlers(mod_id, false);
        // The dependency set is rebuilt from the mods still enabled, since it does not record who
        // needed what. If A and C both need B, turning A off still finds B through C; turning C
        // off as well leaves the set empty and B is dropped.
        std::set<std::string> still_required;
        for (const std::string& id : m_enabled_ids) enable_dependencies_of(id, still_required, nullptr);
        if (running) {
            for (const std::string& id : m_dependency_enabled_ids)
                if (!still_required.count(id)) run_content_handlers(id, false);
        }
        // Replaced only now because the loop above compares the old set with the new one.
        m_dependency_enabled_ids = std::move(still_required);
    }
    // Saved even when nothing changed: the caller asked for the list on disk.
    if (save) queue_action_locked(1);
}

bool ModRegistry::enabled_by_user(const std::string& mod_id) const { return m_enabled_ids.count(mod_id) != 0; }
bool ModRegistry::enabled_by_dependency(const std::string& mod_id) const {
    return m_dependency_enabled_ids.count(mod_id) != 0;
}

// A later rule for the same id replaces the earlier one, and a rule with reason 0 blocks nothing.
void ModRegistry::add_block_rule(const std::string& mod_id, int32_t reason, const ProjectVersion& version) {
    m_block_rules[mod_id] = ModBlockRule{reason, version};
}

bool ModRegistry::is_blocked_version(const std::string& mod_id, const ProjectVersion& version) const {
    auto it = m_block_rules.find(mod_id);
    if (it == m_block_rules.end() || it->second.reason == 0) return false;
    if (blocks_every_version(it->second.blocked_up_to)) return true;
    // The limit itself is blocked: a rule of 1.4.0 covers 1.3.9 and 1.4.0 but not 1.4.1. Suffixes
    // do not count, so 1.4.0-beta is covered too.
    return compare_versions(version, it->second.blocked_up_to) <= 0;
}

// Gives the rule's reason whatever version is installed; is_blocked_version tells whether a given
// version falls under it.
int32_t ModRegistry::block_reason(const std::string& mod_id) const {
    auto it = m_block_rules.find(mod_id);
    return it == m_block_rules.end() ? 0 : it->second.reason;
}

ProjectVersion ModRegistry::block_rule_for(const std::string& mod_id) const {
    auto it = m_block_rules.find(mod_id);
    return it == m_block_rules.end() ? ProjectVersion{} : it->second.blocked_up_to;
}

// ---- loading -------------------------------------------------------------------------------

ModLoadStatus ModRegistry::activate_mod_content(ModRecord& record, std::string& detail) {
    // Addresses from an earlier activation are dropped first, even if the version check then
    // fails.
    record.section_load_addresses.clear();
    if (compare_versions(current_project_version(), record.descriptor.minimum_kalvo_version) < 0) {
        // On this failure, detail carries the minimum version the mod asks for.
        detail = format_project_version(record.descriptor.minimum_kalvo_version);
        return ModLoadStatus::requires_newer_version;
    }
    // The code kind's handler looks the mod up among the loaded ones, so the mod must be entered
    // there before this call.
    for (uint64_t kind : record.content_kinds_present)
        if (kind < m_content_kinds.size() && m_content_kinds[kind].on_enabled) m_content_kinds[kind].on_enabled(*this, record);
    return ModLoadStatus::good;
}

// Returns 1 if the mod did not declare the dependency, 2 if it is declared but not loaded, 3 if
// the loaded version is too old and 0 if it fits. Asking for 2.1.0 with 2.0.5 loaded gives 3.
// mod_index must be a valid record index.
int32_t ModRegistry::dependency_status(uint64_t mod_index, const std::string& mod_id) const {
    const ModDescriptor& caller = m_records[mod_index].descriptor;
    auto declared = caller.dependencies_by_id.find(mod_id);
    if (declared == caller.dependencies_by_id.end()) return 1;
    auto loaded = m_loaded_mods_by_id.find(mod_id);
    if (loaded == m_loaded_mods_by_id.end()) return 2;
    const ProjectVersion& required = caller.dependencies[declared->second].version;
    return compare_versions(m_records[loaded->second].descriptor.version, required) < 0 ? 3 : 0;
}

// ---- queries --------------------------------------------------------------------------------

const ModRecord* ModRegistry::record_for(const std::string& mod_id) const {
    // The pointer leads into m_records, so it must not be kept across close_all_mods.
    auto it = m_record_by_id.find(mod_id);
    return it == m_record_by_id.end() ? nullptr : &m_records[it->second];
}

bool ModRegistry::belongs_to_game(const ModRecord& record, int64_t game) const {
    return game >= 0 && std::find(record.game_indices.begin(), record.game_indices.end(),
                                  static_cast<uint64_t>(game)) != record.game_indices.end();
}

std::string ModRegistry::display_name_at(uint64_t index) const {
    return index < m_records.size() ? m_records[index].descriptor.display_name : std::string();
}
// Unlike display_name_at, this and the next two accessors index directly: the caller must pass an
// index below the number of records.
std::string ModRegistry::mod_id_at(uint64_t index) const { return m_records[index].descriptor.mod_id; }
std::filesystem::path ModRegistry::file_path_at(uint64_t index) const { return m_records[index].descriptor.mod_path; }
ProjectVersion ModRegistry::version_at(uint64_t index) const { return m_records[index].descriptor.version; }
int64_t ModRegistry::order_at(uint64_t index) const {
    return index < m_order_positions.size() ? m_order_positions[index] : -1;
}

ModImport ModRegistry::describe_import(uint64_t mod_index, uint64_t import_index) const {
    // The import index comes from mod code: one the mod does not have describes nothing.
    if (mod_index >= m_records.size()) return {};
    const N64Kalvo::TranslationContext& context = m_records[mod_index].context;
    if (import_index >= context.importSymbols.size()) return {};
    const N64Kalvo::ImportSymbol& symbol = context.importSymbols[import_index];
    // An index beyond the dependency list names no mod, so only the symbol's name is returned,
    // with an empty mod id.
    if (symbol.dependencyIndex >= context.dependencies.size()) return {{}, symbol.name};
    return ModImport{context.dependencies[symbol.dependencyIndex], symbol.name};
}

std::filesystem::path ModRegistry::file_path_for_id(const std::string& mod_id) const {
    const ModRecord* record = record_for(mod_id);
    return record ? record->descriptor.mod_path : std::filesystem::path{};
}

// Searches the load order itself instead of the cached positions, with -1 for an id that is not
// opened.
int64_t ModRegistry::order_of(const std::string& mod_id) const {
    auto it = m_record_by_id.find(mod_id);
    if (it == m_record_by_id.end()) return -1;
    auto at = std::find(m_load_order.begin(), m_load_order.end(), it->second);
    return at == m_load_order.end() ? -1 : at - m_load_order.begin();
}

// The reverse of order_at: takes a position and gives the record index there, or -1 past the end.
int64_t ModRegistry::load_order_entry(uint64_t position) const {
    return position < m_load_order.size() ? static_cast<int64_t>(m_load_order[position]) : -1;
}

// Keys are bare file names, so a path with a folder in front finds nothing and gives an empty
// string.
std::string ModRegistry::mod_id_for_file(const std::filesystem::path& file_name) const {
    auto it = m_record_by_file_name.find(file_name);
    return it == m_record_by_file_name.end() ? std::string{} : m_records[it->second].descriptor.mod_id;
}

std::optional<ModSummary> ModRegistry::game_mode_info(const std::string& mod_id) const {
    const ModRecord* record = record_for(mod_id);
    if (!record) return std::nullopt;
    return record->summary();
}

std::vector<ModSummary> ModRegistry::mod_details_for_game(const std::string& mod_game_id) const {
    std::vector<ModSummary> out;
    const int64_t game = game_index(mod_game_id);
    // An empty game id selects all mods, while an unregistered one must give an empty list and not
    // be taken for "all". Results follow the load order.
    if (!mod_game_id.empty() && game < 0) return out;
    for (uint64_t r : m_load_order)
        if (mod_game_id.empty() || belongs_to_game(m_records[r], game)) out.push_back(m_records[r].summary());
    return out;
}

uint64_t ModRegistry::game_mode_count(const std::string& mod_game_id, bool include_disabled) const {
    uint64_t count = 0;
    for (const ModSummary& mod : mod_details_for_game(mod_game_id)) {
        if (!mod.custom_gamemode) continue;
        // A mod that is on only because another requires it counts as enabled too.
        if (include_disabled || enabled_by_user(mod.mod_id) || enabled_by_dependency(mod.mod_id)) ++count;
    }
    return count;
}

const config::ConfigSchema& ModRegistry::config_schema_of(const std::string& mod_id) const {
    const ModRecord* record = record_for(mod_id);
    // The fallback is a member, so the returned reference stays valid for an unknown id.
    return record ? record->config.schema() : m_empty_schema;
}

const config::Config* ModRegistry::config_of(const std::string& mod_id) const {
    const ModRecord* record = record_for(mod_id);
    return record ? &record->config : nullptr;
}

std::vector<uint8_t> ModRegistry::thumbnail_of(const std::string& mod_id) const {
    const ModRecord* record = record_for(mod_id);
    if (!record) return {};
    // Bytes held by the record win. Without them and without a file handle there is nothing to
    // load, so the empty vector is returned.
    if (!record->thumbnail.empty() || !record->descriptor.file_handle) return record->thumbnail;
    std::lock_guard lock(m_thumbnail_mutex);
    for (auto it = m_thumbnail_cache.begin(); it != m_thumbnail_cache.end(); ++it) {
        if (it->first == mod_id) {
            // The list runs from most to least recently used. splice relinks the node without
            // copying and keeps the iterator valid, so the next line may still read it.
            m_thumbnail_cache.splice(m_thumbnail_cache.begin(), m_thumbnail_cache, it);
            return it->second;
        }
    }
    std::vector<uint8_t> bytes = load_thumbnail(*record->descriptor.file_handle, mod_id);
    // An image larger than the whole budget is returned but not cached, as making room for it
    // would evict everything else. An empty result is cached, which avoids reading the file again;
    // the count limit bounds those entries, which add no bytes.
    if (bytes.size() <= kThumbnailCacheCap) {
        m_thumbnail_cache.emplace_front(mod_id, bytes);
        m_thumbnail_cache_bytes += bytes.size();
        while (m_thumbnail_cache_bytes > kThumbnailCacheCap || m_thumbnail_cache.size() > kThumbnailCacheCount) {
            m_thumbnail_cache_bytes -= m_thumbnail_cache.back().second.size();
            m_thumbnail_cache.pop_back();
        }
    }
    return bytes;
}

void ModRegistry::drop_thumbnails() {
    std::lock_guard lock(m_thumbnail_mutex);
    m_thumbnail_cache.clear();
    m_thumbnail_cache_bytes = 0;
}

config::OptionValue ModRegistry::config_value_at(uint64_t index, const std::string& option_id) const {
    if (index >= m_records.size()) return {};
    std::lock_guard lock(m_config_mutex);
    return m_records[index].config.value_of(option_id);
}

config::OptionValue ModRegistry::config_value(const std::string& mod_id, const std::string& option_id) const {
    auto it = m_record_by_id.find(mod_id);
    return it == m_record_by_id.end() ? config::OptionValue{} : config_value_at(it->second, option_id);
}

void ModRegistry::set_config_value_at(uint64_t index, const std::string& option_id, const config::OptionValue& value) {
    if (index >= m_records.size()) return;
    std::lock_guard lock(m_config_mutex);
    m_records[index].config.store_value(option_id, value);
    // Queues a save of this mod's own config, not of the mods list.
    queue_action_locked(0, m_records[index].descriptor.mod_id);
}

void ModRegistry::set_config_value(const std::string& mod_id, const std::string& option_id,
                                   const config::OptionValue& value) {
    auto it = m_record_by_id.find(mod_id);
    if (it != m_record_by_id.end()) set_config_value_at(it->second, option_id, value);
}

std::string ModRegistry::latest_game_mode() const {
    std::lock_guard lock(m_registry_mutex);
    return m_latest_game_mode_id;
}

void ModRegistry::set_latest_game_mode(const std::string& mode) {
    std::lock_guard lock(m_registry_mutex);
    m_latest_game_mode_id = mode;
    // 3 has no case of its own and takes the default branch. The queued action carries no mode, so
    // the member is set before it is queued.
    queue_action_locked(3);
}

void ModRegistry::set_keyed_value(const std::string& key, const std::array<uint8_t, 16>& value) {
    // The first value stored under a key stays; later calls with that key change nothing.
    m_keyed_values.try_emplace(key, value);
}

std::optional<std::array<uint8_t, 16>> ModRegistry::keyed_value(const std::string& key) const {
    auto it = m_keyed_values.find(key);
    if (it == m_keyed_values.end()) return std::nullopt;
    return it->second;
}

}  // namespace kalvo::mods

#include "kalvo/mods/mod_registry.h"

#include <algorithm>
#include <numeric>

#include "kalvo/game.h"

namespace kalvo::mods {

namespace {

// Versions compare by major, then minor, then patch as signed numbers; suffixes
// do not take part.
int compare_versions(const ProjectVersion& a, const ProjectVersion& b) {
    if (a.major != b.major) return a.major < b.major ? -1 : 1;
    if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
    if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
    return 0;
}

bool blocks_every_version(const ProjectVersion& v) {
    return v.major == -1 && v.minor == -1 && v.patch == -1 && v.suffix.empty();
}

}  // namespace

ModSummary ModRecord::summary() const {
    return ModSummary{descriptor.mod_id,       descriptor.display_name, descriptor.description,
                      descriptor.short_description, descriptor.version, descriptor.authors,
                      descriptor.dependencies, allows_runtime_toggle,   descriptor.enabled_by_default,
                      descriptor.custom_gamemode};
}

ModRegistry::ModRegistry() {
    add_content_kind(ModContentKind{"mod_syms.bin", false, {}, {}, {}});  // code mod
    add_content_kind(ModContentKind{"patch.bps", false, {}, {}, {}});     // ROM patch
    add_container_kind("kvd", {}, true);
}

// ---- set-up ----------------------------------------------------------------------------

uint64_t ModRegistry::add_content_kind(ModContentKind kind) {
    m_content_kinds.push_back(std::move(kind));
    return m_content_kinds.size() - 1;
}

bool ModRegistry::add_container_kind(const std::string& extension, std::vector<uint64_t> allowed_content_kinds,
                                     bool manifest_required) {
    for (uint64_t kind : allowed_content_kinds)
        if (kind >= m_content_kinds.size()) return false;
    if (extension.find('.') != std::string::npos) return false;
    ModContainerKind kind{std::move(allowed_content_kinds), manifest_required};
    return m_container_kinds.try_emplace("." + extension, std::move(kind)).second;
}

void ModRegistry::add_game_registration(const std::string& mod_game_id) {
    m_registered_games.try_emplace(mod_game_id, m_registered_games.size());
}

int64_t ModRegistry::game_index(const std::string& mod_game_id) const {
    auto it = m_registered_games.find(mod_game_id);
    return it == m_registered_games.end() ? -1 : static_cast<int64_t>(it->second);
}

void ModRegistry::set_mods_list_path(const std::filesystem::path& path) { m_mods_list_path = path; }
void ModRegistry::set_mod_config_folder(const std::filesystem::path& path) { m_mod_config_folder = path; }

// ---- opening and order -----------------------------------------------------------------

std::vector<ModOpenFailure> ModRegistry::scan_mod_folder(const std::filesystem::path&) {
    close_all_mods();
    // Mods are opened by the readers of packed and loose mods (manifest, content
    // kinds, configuration). This registry has none of them yet, so the scan
    // opens no mod and reports no failure; registered records come only through
    // add_mod_record.
    return {};
}

void ModRegistry::add_mod_record(ModDescriptor descriptor, config::Config config,
                                 std::vector<uint64_t> content_kinds_present, std::vector<uint8_t> thumbnail) {
    std::lock_guard lock(m_registry_mutex);
    const uint64_t n = m_records.size();
    ModRecord record;
    for (const std::string& game : descriptor.game_ids) {
        int64_t index = game_index(game);
        if (index >= 0) record.game_indices.push_back(static_cast<uint64_t>(index));
    }
    for (uint64_t kind : content_kinds_present)
        if (kind < m_content_kinds.size() && !m_content_kinds[kind].allows_runtime_toggle)
            record.allows_runtime_toggle = false;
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
    m_record_by_id.clear();
    m_record_by_file_name.clear();
    m_records.clear();
    m_load_order.clear();
    m_order_positions.clear();
    m_enabled_ids.clear();
    m_dependency_enabled_ids.clear();
}

void ModRegistry::apply_saved_mod_list() {
    // Without a saved list every mod keeps its opening order and exactly the mods
    // that enable themselves by default are enabled (with their dependencies).
    m_load_order.resize(m_records.size());
    std::iota(m_load_order.begin(), m_load_order.end(), 0);
    rebuild_order_positions();
    for (const ModRecord& record : m_records)
        if (record.descriptor.enabled_by_default) set_mod_enabled(record.descriptor.mod_id, true, false);
}

void ModRegistry::set_mod_order(const std::string& mod_game_id, const std::string& mod_id, uint64_t position) {
    std::lock_guard lock(m_registry_mutex);
    const int64_t game = game_index(mod_game_id);
    auto found = m_record_by_id.find(mod_id);
    if (found == m_record_by_id.end()) return;
    const uint64_t v = found->second;
    uint64_t i = 0;
    bool inserted = false;
    bool removed = false;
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
    if (!inserted) m_load_order.push_back(v);
    rebuild_order_positions();
    for (uint64_t kind : m_records[v].content_kinds_present) {
        if (kind < m_content_kinds.size() && m_content_kinds[kind].on_reordered)
            m_content_kinds[kind].on_reordered(*this);
    }
}

void ModRegistry::rebuild_order_positions() {
    m_order_positions.assign(m_records.size(), -1);
    for (size_t p = 0; p < m_load_order.size(); ++p) m_order_positions[m_load_order[p]] = static_cast<int64_t>(p);
}

// ---- enabling and blocking ---------------------------------------------------------------

void ModRegistry::enable_dependencies_of(const std::string& mod_id, std::set<std::string>& into) const {
    std::vector<std::string> work{mod_id};
    while (!work.empty()) {
        const std::string id = work.back();
        work.pop_back();
        const ModRecord* record = record_for(id);
        if (!record) continue;
        for (const ModDependency& dependency : record->descriptor.dependencies) {
            if (dependency.optional || into.count(dependency.mod_id)) continue;
            if (is_blocked_version(dependency.mod_id, dependency.version)) continue;
            into.insert(dependency.mod_id);
            work.push_back(dependency.mod_id);
        }
    }
}

void ModRegistry::set_mod_enabled(const std::string& mod_id, bool enabled, bool) {
    std::lock_guard lock(m_registry_mutex);
    const ModRecord* record = record_for(mod_id);
    if (!record) return;
    // Mods are never loaded by this registry, so no game runs and switching only
    // changes the sets.
    if (is_blocked_version(mod_id, record->descriptor.version)) return;
    if (enabled) {
        if (m_enabled_ids.insert(mod_id).second) enable_dependencies_of(mod_id, m_dependency_enabled_ids);
        return;
    }
    if (m_enabled_ids.erase(mod_id) == 0) return;
    std::set<std::string> still_required;
    for (const std::string& id : m_enabled_ids) enable_dependencies_of(id, still_required);
    m_dependency_enabled_ids = std::move(still_required);
}

bool ModRegistry::enabled_by_user(const std::string& mod_id) const { return m_enabled_ids.count(mod_id) != 0; }
bool ModRegistry::enabled_by_dependency(const std::string& mod_id) const {
    return m_dependency_enabled_ids.count(mod_id) != 0;
}

void ModRegistry::add_block_rule(const std::string& mod_id, int32_t reason, const ProjectVersion& version) {
    m_block_rules[mod_id] = ModBlockRule{reason, version};
}

bool ModRegistry::is_blocked_version(const std::string& mod_id, const ProjectVersion& version) const {
    auto it = m_block_rules.find(mod_id);
    if (it == m_block_rules.end() || it->second.reason == 0) return false;
    if (blocks_every_version(it->second.blocked_up_to)) return true;
    return compare_versions(version, it->second.blocked_up_to) <= 0;
}

int32_t ModRegistry::block_reason(const std::string& mod_id) const {
    auto it = m_block_rules.find(mod_id);
    return it == m_block_rules.end() ? 0 : it->second.reason;
}

ProjectVersion ModRegistry::block_rule_for(const std::string& mod_id) const {
    auto it = m_block_rules.find(mod_id);
    return it == m_block_rules.end() ? ProjectVersion{} : it->second.blocked_up_to;
}

// ---- loading -------------------------------------------------------------------------------

std::vector<ModLoadErrorDetails> ModRegistry::load_enabled_mods(const GameRegistration& game, const std::string&,
                                                               uint8_t*, uint32_t, uint32_t& bytes_used) {
    bytes_used = 0;
    std::vector<ModLoadErrorDetails> failures;
    const int64_t index = game_index(game.mod_game_id);
    if (index < 0) {
        failures.push_back({game.mod_game_id, ModLoadStatus::invalid_game, ""});
        return failures;
    }
    // This registry cannot place mod code yet: an enabled mod of the game is a
    // failure, so the game never starts without a mod the user asked for.
    for (uint64_t r : m_load_order) {
        const ModRecord& record = m_records[r];
        const std::string& id = record.descriptor.mod_id;
        if (!belongs_to_game(record, index) || !(enabled_by_user(id) || enabled_by_dependency(id))) continue;
        failures.push_back({id, ModLoadStatus::failed_to_load_code, "mod code loading is not available"});
    }
    return failures;
}

int32_t ModRegistry::dependency_status(uint64_t mod_index, const std::string& mod_id) const {
    if (!m_records[mod_index].descriptor.dependencies_by_id.count(mod_id)) return 1;
    return 2;  // no mod is loaded
}

// ---- queries --------------------------------------------------------------------------------

const ModRecord* ModRegistry::record_for(const std::string& mod_id) const {
    auto it = m_record_by_id.find(mod_id);
    return it == m_record_by_id.end() ? nullptr : &m_records[it->second];
}

bool ModRegistry::belongs_to_game(const ModRecord& record, int64_t game) const {
    return game >= 0 && std::find(record.game_indices.begin(), record.game_indices.end(),
                                  static_cast<uint64_t>(game)) != record.game_indices.end();
}

std::string ModRegistry::display_name_at(uint64_t index) const { return m_records[index].descriptor.display_name; }
std::string ModRegistry::mod_id_at(uint64_t index) const { return m_records[index].descriptor.mod_id; }
std::filesystem::path ModRegistry::file_path_at(uint64_t index) const { return m_records[index].descriptor.mod_path; }
ProjectVersion ModRegistry::version_at(uint64_t index) const { return m_records[index].descriptor.version; }
int64_t ModRegistry::order_at(uint64_t index) const {
    return index < m_order_positions.size() ? m_order_positions[index] : -1;
}

ModImport ModRegistry::describe_import(uint64_t, uint64_t) const {
    return {};  // imports exist only for loaded code mods
}

std::filesystem::path ModRegistry::file_path_for_id(const std::string& mod_id) const {
    const ModRecord* record = record_for(mod_id);
    return record ? record->descriptor.mod_path : std::filesystem::path{};
}

int64_t ModRegistry::order_of(const std::string& mod_id) const {
    auto it = m_record_by_id.find(mod_id);
    if (it == m_record_by_id.end()) return -1;
    auto at = std::find(m_load_order.begin(), m_load_order.end(), it->second);
    return at == m_load_order.end() ? -1 : at - m_load_order.begin();
}

int64_t ModRegistry::load_order_entry(uint64_t position) const {
    return position < m_load_order.size() ? static_cast<int64_t>(m_load_order[position]) : -1;
}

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
    if (!mod_game_id.empty() && game < 0) return out;
    for (uint64_t r : m_load_order)
        if (mod_game_id.empty() || belongs_to_game(m_records[r], game)) out.push_back(m_records[r].summary());
    return out;
}

uint64_t ModRegistry::game_mode_count(const std::string& mod_game_id, bool include_disabled) const {
    uint64_t count = 0;
    for (const ModSummary& mod : mod_details_for_game(mod_game_id)) {
        if (!mod.custom_gamemode) continue;
        if (include_disabled || enabled_by_user(mod.mod_id) || enabled_by_dependency(mod.mod_id)) ++count;
    }
    return count;
}

const config::ConfigSchema& ModRegistry::config_schema_of(const std::string& mod_id) const {
    const ModRecord* record = record_for(mod_id);
    return record ? record->config.schema : m_empty_schema;
}

const config::Config* ModRegistry::config_of(const std::string& mod_id) const {
    const ModRecord* record = record_for(mod_id);
    return record ? &record->config : nullptr;
}

const std::vector<uint8_t>& ModRegistry::thumbnail_of(const std::string& mod_id) const {
    const ModRecord* record = record_for(mod_id);
    return record ? record->thumbnail : m_empty_thumbnail;
}

config::OptionValue ModRegistry::config_value_at(uint64_t index, const std::string& option_id) const {
    if (index >= m_records.size()) return {};
    std::lock_guard lock(m_config_mutex);
    const auto& values = m_records[index].config.values;
    auto it = values.find(option_id);
    return it == values.end() ? config::OptionValue{} : it->second;
}

config::OptionValue ModRegistry::config_value(const std::string& mod_id, const std::string& option_id) const {
    auto it = m_record_by_id.find(mod_id);
    return it == m_record_by_id.end() ? config::OptionValue{} : config_value_at(it->second, option_id);
}

void ModRegistry::set_config_value_at(uint64_t index, const std::string& option_id, const config::OptionValue& value) {
    if (index >= m_records.size()) return;
    std::lock_guard lock(m_config_mutex);
    m_records[index].config.values[option_id] = value;
}

void ModRegistry::set_config_value(const std::string& mod_id, const std::string& option_id,
                                   const config::OptionValue& value) {
    auto it = m_record_by_id.find(mod_id);
    if (it != m_record_by_id.end()) set_config_value_at(it->second, option_id, value);
}

void ModRegistry::set_latest_game_mode(const std::string& mode) { m_latest_game_mode_id = mode; }

void ModRegistry::set_keyed_value(const std::string& key, const std::array<uint8_t, 16>& value) {
    m_keyed_values.try_emplace(key, value);
}

std::optional<std::array<uint8_t, 16>> ModRegistry::keyed_value(const std::string& key) const {
    auto it = m_keyed_values.find(key);
    if (it == m_keyed_values.end()) return std::nullopt;
    return it->second;
}

}  // namespace kalvo::mods

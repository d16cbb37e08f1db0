// One configuration: its options (for a mod, the schema from its manifest), their
// current values, the rules by which options disable or hide each other, and the
// file that keeps the values. The registry keeps one per opened mod; the
// functions exported to mods read the values and the config-saving thread writes
// them back. A configuration has no lock of its own: the registry guards it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kalvo::config {

enum class OptionKind : int32_t { enum_kind = 1, number = 2, string = 3, boolean = 4 };

// The kind named by a schema's "type" text ("Enum", "Number", "String", "Bool"),
// 0 for any other text.
int32_t option_kind_from_name(const std::string& name);

// Whether two Enum keys match: ASCII letters compared without regard to case.
bool same_enum_key(const std::string& a, const std::string& b);
// The key with its ASCII letters in upper case: two keys match exactly when
// their folded forms are equal, so a hash of folded keys finds a match at once.
std::string folded_enum_key(const std::string& key);

// Tag 0 none, 1 an Enum value, 2 a Number, 3 a String, 4 a Bool.
using OptionValue = std::variant<std::monostate, uint32_t, double, std::string, bool>;

struct EnumEntry {
    uint32_t value = 0;
    std::string key;  // matched without regard to ASCII case
    std::string display_text;
};

struct EnumData {
    std::vector<EnumEntry> entries;
    uint32_t default_value = 0;
};
struct NumberData {
    double min = 0;
    double max = 0;
    double step = 0;
    int32_t precision = 0;
    bool percent = false;
    double default_value = 0;
};
struct StringData {
    std::string default_value;
};
struct BoolData {
    bool default_value = false;
};

struct OptionSpec {
    std::string id;
    std::string name;
    std::string description;
    bool hidden = false;  // the option's own hidden flag
    OptionKind kind = OptionKind::boolean;
    // Must agree with kind.
    std::variant<EnumData, NumberData, StringData, BoolData> data = BoolData{};
};

// Rules that disable or hide a dependent option while a source option holds one
// of the listed values.
struct RuleTable {
    std::map<size_t, std::vector<size_t>> dependents_of;  // source index -> dependent indices
    std::map<std::pair<size_t, size_t>, std::vector<OptionValue>> values;  // (dependent, source) -> trigger values
};

struct ConfigSchema {
    std::vector<OptionSpec> options;                       // in the order added
    std::unordered_map<std::string, size_t> option_index;  // option id -> position in options
    RuleTable disabled_rules;
    RuleTable hidden_rules;
};

enum class OptionChangeKind : int32_t { loaded = 0, temporary = 1, current = 2 };
enum class ChangeCode : uint32_t { disabled = 0, hidden = 1, text = 2, flagged_values = 3, value = 4, description = 5 };

using ChangeCallback = std::function<void(const OptionValue& value, const OptionValue& old, OptionChangeKind kind)>;
using DocumentCheck = std::function<bool(const nlohmann::json& document)>;

class Config {
public:
    // A mod's configuration, named "Mod Config", stored as a mod configuration file.
    Config();
    // A plain configuration stored in the data folder as its storage object alone.
    Config(std::string name, std::string id, bool temp_mode);

    const std::string& name() const { return m_name; }
    const std::string& id() const { return m_id; }
    const std::string& file_name() const { return m_file_name; }
    bool is_mod_config() const { return m_is_mod_config; }
    bool temp_mode() const { return m_temp_mode; }
    bool loaded() const { return m_loaded; }
    void set_id(const std::string& id);
    void set_mod_version(const std::string& text) { m_mod_version = text; }
    const std::string& mod_version() const { return m_mod_version; }
    // The folder of the file; when empty, the data folder (its "mod_config"
    // folder for a mod configuration).
    void set_folder(const std::filesystem::path& folder) { m_folder = folder; }
    std::filesystem::path file_path() const;

    const ConfigSchema& schema() const { return m_schema; }
    const std::unordered_map<std::string, OptionValue>& value_map() const { return m_values; }
    const std::set<size_t>& changed_options() const { return m_changed_options; }
    const std::vector<std::pair<size_t, std::vector<ChangeCode>>>& pending_changes() const { return m_pending_changes; }

    // ---- options -------------------------------------------------------------------------
    void add_option(OptionSpec option);
    void add_enum_option(const std::string& id, const std::string& name, const std::string& description,
                         std::vector<EnumEntry> entries, uint32_t default_value, bool hidden);
    void add_number_option(const std::string& id, const std::string& name, const std::string& description, double min,
                           double max, double step, int32_t precision, bool percent, double default_value, bool hidden);
    void add_percent_option(const std::string& id, const std::string& name, const std::string& description,
                            double default_value, bool hidden);
    void add_string_option(const std::string& id, const std::string& name, const std::string& description,
                           const std::string& default_value, bool hidden);
    void add_bool_option(const std::string& id, const std::string& name, const std::string& description,
                         bool default_value, bool hidden);
    size_t option_count() const { return m_schema.options.size(); }
    // Throw std::out_of_range ("Option index out of range: N", "Option ID not found: ID").
    const OptionSpec& option_at(size_t index) const;
    const OptionSpec& option_by_id(const std::string& id) const;
    bool has_option(const std::string& id) const;
    OptionValue default_of(const std::string& id) const;

    // ---- values --------------------------------------------------------------------------
    OptionValue value_of(const std::string& id) const;
    OptionValue temp_value_of(const std::string& id) const;
    // Changes the value (the temporary one in temp mode) of a known option and
    // re-evaluates the rules it is the source of; an unknown id changes nothing.
    void store_value(const std::string& id, const OptionValue& value);
    void set_value(const std::string& id, const OptionValue& value);
    void apply_option_by_id(const std::string& id);
    bool apply_and_save();
    void revert_temp();
    void set_change_callback(const std::string& id, ChangeCallback callback);

    // ---- rules and display state -----------------------------------------------------------
    void set_disabled(const std::string& id, bool on);
    void set_hidden(const std::string& id, bool on);
    bool is_disabled_at(size_t index) const { return m_disabled.count(index) != 0; }
    bool is_hidden_at(size_t index) const;
    void set_option_text(const std::string& id, const std::string& text);
    std::string option_text(size_t index) const;
    void set_description(const std::string& id, const std::string& text);
    void set_enum_value_flag(const std::string& id, uint32_t value, bool on);
    bool enum_value_flagged(size_t index, uint32_t value) const;
    void add_disabled_rule(const std::string& dependent, const std::string& source, std::vector<OptionValue> values);
    void add_hidden_rule(const std::string& dependent, const std::string& source, std::vector<OptionValue> values);
    void apply_all_rules();

    // ---- files -----------------------------------------------------------------------------
    nlohmann::json to_json() const;
    bool save(const nlohmann::json& document);
    // Reads the stored values (the ".bak" copy when the file is missing or not
    // JSON). False only when a document was read and `check` refused it; the
    // values then stay as they were.
    bool load_with(const DocumentCheck& check);
    // The "storage" member of a mod configuration's document (null when absent),
    // else the document itself.
    const nlohmann::json& storage_of(const nlohmann::json& document) const;

    // Installed by the host or the tests; none in the program itself.
    std::function<void(int)> after_load;
    std::function<void()> after_save;
    std::unordered_map<std::string, std::function<OptionValue(const nlohmann::json&)>> value_readers;
    std::unordered_map<std::string, std::function<nlohmann::json(const OptionValue&)>> value_writers;

private:
    size_t index_of(const std::string& id) const;  // SIZE_MAX when unknown
    void evaluate_rules_of(size_t source);
    void set_disabled_at(size_t index, bool on);
    void set_hidden_at(size_t index, bool on);
    void record_change(size_t index, ChangeCode code);
    void clear_pending_changes();
    void apply_option(size_t index);
    void call_change(size_t index, const OptionValue& value, const OptionValue& old, OptionChangeKind kind);
    nlohmann::json values_to_json() const;
    OptionValue value_from_json(const nlohmann::json& value, const OptionSpec& option) const;
    void add_rule(RuleTable& table, const std::string& dependent, const std::string& source,
                  std::vector<OptionValue> values);

    std::string m_name = "Mod Config";
    std::string m_id;
    bool m_temp_mode = false;
    std::set<size_t> m_changed_options;
    bool m_loaded = false;
    bool m_is_mod_config = true;
    std::string m_file_name;
    std::string m_mod_version;
    std::filesystem::path m_folder;
    ConfigSchema m_schema;
    std::unordered_map<std::string, OptionValue> m_values;
    std::unordered_map<std::string, OptionValue> m_temp_values;
    std::unordered_map<size_t, ChangeCallback> m_change_callbacks;
    std::vector<std::pair<size_t, std::vector<ChangeCode>>> m_pending_changes;
    std::unordered_map<size_t, size_t> m_pending_positions;  // option index -> its place in m_pending_changes
    std::set<size_t> m_disabled;
    std::set<size_t> m_hidden;
    std::unordered_map<size_t, std::string> m_option_texts;
    std::unordered_map<size_t, std::set<uint32_t>> m_flagged_values;
};

}  // namespace kalvo::config

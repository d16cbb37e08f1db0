/*
 * Holds a list of typed options with their values, display state and JSON storage. Values are kept
 * by option id, while callbacks, rules, display state and pending changes use the option's index
 * in the schema, so options must be added before anything refers to them. In temp mode edits go to
 * a second layer, which apply_and_save copies to the current values and revert_temp discards;
 * otherwise they change the current values directly. A stored value runs the change callback if it
 * differs, then the rules of the options that depend on it. Loading replaces the values in both
 * layers and starts with no pending changes.
 */
#include "kalvo/mods/config.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "kalvo/game.h"
#include "kalvo/json_input.h"
#include "kalvo/safe_file.h"
#include "kalvo/version.h"

namespace kalvo::config {

namespace {

// The largest size_t cannot be a position in the options vector, so it can stand for an unknown
// id.
constexpr size_t kNoOption = SIZE_MAX;

// A stored or written Number of precision 0 becomes a 32-bit integer. The value
// may come from a hand-edited file, so out-of-range values saturate and NaN
// gives 0 instead of an undefined conversion.
int32_t truncate_to_int32(double value) {
    // NaN has to be caught first, as both comparisons below are false for it and it would reach
    // the cast. Values in range lose their fraction towards zero, so -2.7 becomes -2.
    if (std::isnan(value)) return 0;
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

// The data must hold the alternative that belongs to kind; std::get throws bad_variant_access
// otherwise.
OptionValue default_value(const OptionSpec& option) {
    switch (option.kind) {
        case OptionKind::enum_kind: return std::get<EnumData>(option.data).default_value;
        case OptionKind::number: return std::get<NumberData>(option.data).default_value;
        case OptionKind::string: return std::get<StringData>(option.data).default_value;
        case OptionKind::boolean: return std::get<BoolData>(option.data).default_value;
    }
    return {};
}

// Saving and loading share this check, so content that does not parse as JSON counts as not whole
// in both directions.
FileCheck json_check() {
    FileCheck check;
    check.is_whole = [](std::string_view content) { return accept_json(content); };
    return check;
}

// Changes only ASCII letters and does not depend on the locale, so the bytes of UTF-8 text pass
// through as they are.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool same_enum_key(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

// Two keys have the same folded form exactly when same_enum_key() calls them equal, so the folded
// form can serve as a lookup key.
std::string folded_enum_key(const std::string& key) {
    std::string folded = key;
    for (char& c : folded) c = upper(c);
    return folded;
}

// The names are matched with their case, so "Bool" gives 4 while "bool" gives 0, the result for an
// unknown name.
int32_t option_kind_from_name(const std::string& name) {
    static const std::unordered_map<std::string, int32_t> kinds = {
        {"Enum", 1}, {"Number", 2}, {"String", 3}, {"Bool", 4}};
    auto it = kinds.find(name);
    return it == kinds.end() ? 0 : it->second;
}

Config::Config() = default;

// Makes a config that is not a mod's: its file holds the bare values, and lies directly in the
// data folder unless another folder is set.
Config::Config(std::string name, std::string id, bool temp_mode)
    : m_name(std::move(name)), m_temp_mode(temp_mode), m_is_mod_config(false) {
    set_id(id);
}

// The file name follows the id, so later loads and saves use another file once the id changes.
void Config::set_id(const std::string& id) {
    m_id = id;
    m_file_name = id + ".json";
}

std::filesystem::path Config::file_path() const {
    // A folder that was set explicitly wins over both default places.
    std::filesystem::path folder = m_folder;
    if (folder.empty()) folder = m_is_mod_config ? get_data_folder() / "mod_config" : get_data_folder();
    return folder / m_file_name;
}

// ---- options ----------------------------------------------------------------------------

size_t Config::index_of(const std::string& id) const {
    auto it = m_schema.option_index.find(id);
    return it == m_schema.option_index.end() ? kNoOption : it->second;
}

void Config::add_option(OptionSpec option) {
    // The id and the default are copied out first, because the option is moved into the schema
    // below.
    const std::string id = option.id;
    const OptionValue initial = default_value(option);
    // An id that is already known keeps its first index, since try_emplace does not overwrite. The
    // new index is the size before the push, so these two lines must stay in this order.
    m_schema.option_index.try_emplace(id, m_schema.options.size());
    m_schema.options.push_back(std::move(option));
    m_values[id] = initial;
    // store_value() writes only to ids that are already in its layer, so in temp mode the entry
    // has to exist here from the start.
    if (m_temp_mode) m_temp_values[id] = initial;
}

void Config::add_enum_option(const std::string& id, const std::string& name, const std::string& description,
                             std::vector<EnumEntry> entries, uint32_t default_value, bool hidden) {
    add_option(OptionSpec{id, name, description, hidden, OptionKind::enum_kind,
                          EnumData{std::move(entries), default_value}});
}

void Config::add_number_option(const std::string& id, const std::string& name, const std::string& description,
                               double min, double max, double step, int32_t precision, bool percent,
                               double default_value, bool hidden) {
    add_option(OptionSpec{id, name, description, hidden, OptionKind::number,
                          NumberData{min, max, step, precision, percent, default_value}});
}

void Config::add_percent_option(const std::string& id, const std::string& name, const std::string& description,
                                double default_value, bool hidden) {
    // Whole steps from 0 to 100 with precision 0, so the value is written to the file as an
    // integer.
    add_number_option(id, name, description, 0, 100, 1, 0, true, default_value, hidden);
}

void Config::add_string_option(const std::string& id, const std::string& name, const std::string& description,
                               const std::string& default_value, bool hidden) {
    add_option(OptionSpec{id, name, description, hidden, OptionKind::string, StringData{default_value}});
}

void Config::add_bool_option(const std::string& id, const std::string& name, const std::string& description,
                             bool default_value, bool hidden) {
    add_option(OptionSpec{id, name, description, hidden, OptionKind::boolean, BoolData{default_value}});
}

const OptionSpec& Config::option_at(size_t index) const {
    // The two accessors that return a reference throw for an unknown option, as they have nothing
    // to refer to. The setters further down ignore unknown ids instead.
    if (index >= m_schema.options.size())
        throw std::out_of_range("Option index out of range: " + std::to_string(index));
    return m_schema.options[index];
}

const OptionSpec& Config::option_by_id(const std::string& id) const {
    const size_t index = index_of(id);
    if (index == kNoOption) throw std::out_of_range("Option ID not found: " + id);
    return m_schema.options[index];
}

bool Config::has_option(const std::string& id) const { return index_of(id) != kNoOption; }

OptionValue Config::default_of(const std::string& id) const {
    const size_t index = index_of(id);
    // An unknown id gives a default-constructed OptionValue rather than an exception, and
    // value_of() and temp_value_of() pass that on.
    return index == kNoOption ? OptionValue{} : default_value(m_schema.options[index]);
}

// ---- values -----------------------------------------------------------------------------

OptionValue Config::value_of(const std::string& id) const {
    auto it = m_values.find(id);
    return it != m_values.end() ? it->second : default_of(id);
}

OptionValue Config::temp_value_of(const std::string& id) const {
    auto it = m_temp_values.find(id);
    return it != m_temp_values.end() ? it->second : default_of(id);
}

void Config::call_change(size_t index, const OptionValue& value, const OptionValue& old, OptionChangeKind kind) {
    // An option without a callback, or with an empty one, is skipped.
    auto it = m_change_callbacks.find(index);
    if (it != m_change_callbacks.end() && it->second) it->second(value, old, kind);
}

void Config::store_value(const std::string& id, const OptionValue& value) {
    // Chooses the layer that edits go to; the current values stay as they are in temp mode until
    // they are applied.
    auto& target = m_temp_mode ? m_temp_values : m_values;
    auto it = target.find(id);
    const size_t index = index_of(id);
    // An unknown id is ignored, so a write cannot create a value that has no option.
    if (it == target.end() || index == kNoOption) return;
    const OptionValue old = it->second;
    it->second = value;
    if (m_temp_mode) {
        // This compares with the current value, not with the previous edit. With a current value
        // of 3, an edit to 5 marks the option as changed, and an edit back to 3 clears the mark.
        if (value != value_of(id))
            m_changed_options.insert(index);
        else
            m_changed_options.erase(index);
        if (value != old) call_change(index, value, old, OptionChangeKind::temporary);
    } else if (value != old) {
        call_change(index, value, old, OptionChangeKind::current);
    }
    // The rules run even if the value stayed the same, and after the write, because they read the
    // value back from its layer.
    evaluate_rules_of(index);
}

void Config::set_value(const std::string& id, const OptionValue& value) {
    store_value(id, value);
    const size_t index = index_of(id);
    // The change is recorded for a known option even when the new value equals the old one.
    if (index != kNoOption) record_change(index, ChangeCode::value);
}

void Config::apply_option(size_t index) {
    const std::string& id = m_schema.options[index].id;
    const OptionValue old = value_of(id);
    const OptionValue value = temp_value_of(id);
    // Written before the callback runs, so a callback that asks for the value already gets the new
    // one.
    m_values[id] = value;
    if (value != old) call_change(index, value, old, OptionChangeKind::current);
}

void Config::apply_option_by_id(const std::string& id) {
    const size_t index = index_of(id);
    if (index == kNoOption) return;
    // Brings over a single option without writing the file; the value reaches the disk with the
    // next save.
    apply_option(index);
    m_changed_options.erase(index);
}

bool Config::apply_and_save() {
    if (m_temp_mode) {
        // Every option goes through apply_option(), but callbacks run only for those whose value
        // differs. Outside temp mode there is nothing to bring over, and the current values are
        // saved directly.
        for (size_t i = 0; i < m_schema.options.size(); ++i) apply_option(i);
        m_changed_options.clear();
    }
    return save(to_json());
}

void Config::revert_temp() {
    if (!m_temp_mode) return;
    m_changed_options.clear();
    for (size_t i = 0; i < m_schema.options.size(); ++i) {
        const std::string& id = m_schema.options[i].id;
        const OptionValue old = temp_value_of(id);
        const OptionValue value = value_of(id);
        m_temp_values[id] = value;
        if (value != old) call_change(i, value, old, OptionChangeKind::temporary);
        // Recorded for every option, including those whose value did not change.
        record_change(i, ChangeCode::value);
    }
    // The rules look at the temporary values, so they run only after all of them are back.
    apply_all_rules();
}

void Config::set_change_callback(const std::string& id, ChangeCallback callback) {
    const size_t index = index_of(id);
    // The callback is stored under the index, so one set before its option is added is dropped. A
    // second call replaces the first callback.
    if (index != kNoOption) m_change_callbacks[index] = std::move(callback);
}

// ---- rules and display state ------------------------------------------------------------

void Config::record_change(size_t index, ChangeCode code) {
    // Changes are grouped by option in the order in which options were first touched. Changes to
    // options 4, 2 and 4 again give two entries: option 4 with two codes, then option 2 with one.
    // The position is the list's size before the push.
    auto [at, added] = m_pending_positions.try_emplace(index, m_pending_changes.size());
    if (added)
        m_pending_changes.push_back({index, {code}});
    else
        m_pending_changes[at->second].second.push_back(code);
}

// The list and the positions must be cleared together, or a later change would use a position that
// no longer exists.
void Config::clear_pending_changes() {
    m_pending_changes.clear();
    m_pending_positions.clear();
}

void Config::set_disabled_at(size_t index, bool on) {
    // insert and erase report whether the set really changed, so repeating the same state records
    // nothing.
    const bool changed = on ? m_disabled.insert(index).second : m_disabled.erase(index) != 0;
    if (changed) record_change(index, ChangeCode::disabled);
}

void Config::set_hidden_at(size_t index, bool on) {
    // An option that the schema hides stays hidden whatever rules or callers ask for, and a call
    // that changes nothing is not recorded.
    if (m_schema.options[index].hidden || (m_hidden.count(index) != 0) == on) return;
    if (on)
        m_hidden.insert(index);
    else
        m_hidden.erase(index);
    record_change(index, ChangeCode::hidden);
}

void Config::set_disabled(const std::string& id, bool on) {
    const size_t index = index_of(id);
    if (index != kNoOption) set_disabled_at(index, on);
}

void Config::set_hidden(const std::string& id, bool on) {
    const size_t index = index_of(id);
    if (index != kNoOption) set_hidden_at(index, on);
}

// Hidden by the schema or hidden at run time both count. The size test comes first so that any
// index may be passed.
bool Config::is_hidden_at(size_t index) const {
    return (index < m_schema.options.size() && m_schema.options[index].hidden) || m_hidden.count(index) != 0;
}

void Config::set_option_text(const std::string& id, const std::string& text) {
    const size_t index = index_of(id);
    if (index == kNoOption) return;
    m_option_texts[index] = text;
    record_change(index, ChangeCode::text);
}

std::string Config::option_text(size_t index) const {
    auto it = m_option_texts.find(index);
    return it == m_option_texts.end() ? std::string{} : it->second;
}

void Config::set_description(const std::string& id, const std::string& text) {
    const size_t index = index_of(id);
    if (index == kNoOption) return;
    // Overwrites the description in the schema itself, so the earlier text is not kept.
    m_schema.options[index].description = text;
    record_change(index, ChangeCode::description);
}

void Config::set_enum_value_flag(const std::string& id, uint32_t value, bool on) {
    const size_t index = index_of(id);
    if (index == kNoOption) return;
    // Each option has its own set of flagged values, made on first use. The flag is display state
    // and does not touch the chosen value.
    if (on)
        m_flagged_values[index].insert(value);
    else
        m_flagged_values[index].erase(value);
    record_change(index, ChangeCode::flagged_values);
}

bool Config::enum_value_flagged(size_t index, uint32_t value) const {
    auto it = m_flagged_values.find(index);
    return it != m_flagged_values.end() && it->second.count(value) != 0;
}

void Config::add_rule(RuleTable& table, const std::string& dependent, const std::string& source,
                      std::vector<OptionValue> values) {
    // Both options must already exist, otherwise the rule is dropped.
    const size_t d = index_of(dependent);
    const size_t s = index_of(source);
    if (d == kNoOption || s == kNoOption) return;
    // A pair's trigger values and its place among the source's dependents are made
    // together, so a new pair is a new dependent.
    auto [rule, added] = table.values.try_emplace({d, s});
    if (added) table.dependents_of[s].push_back(d);
    // Adding the same pair again extends its list of trigger values. Nothing is evaluated here:
    // the rule takes effect when its source is next stored, or when all rules are applied.
    rule->second.insert(rule->second.end(), std::make_move_iterator(values.begin()),
                        std::make_move_iterator(values.end()));
}

void Config::add_disabled_rule(const std::string& dependent, const std::string& source,
                               std::vector<OptionValue> values) {
    add_rule(m_schema.disabled_rules, dependent, source, std::move(values));
}

void Config::add_hidden_rule(const std::string& dependent, const std::string& source, std::vector<OptionValue> values) {
    add_rule(m_schema.hidden_rules, dependent, source, std::move(values));
}

void Config::evaluate_rules_of(size_t source) {
    const std::string& id = m_schema.options[source].id;
    // In temp mode the edited value decides, so dependents follow an edit before it is applied.
    const OptionValue value = m_temp_mode ? temp_value_of(id) : value_of(id);
    // The source triggers a rule when its value equals one in the list. With the values {0}, a
    // source of 0 disables the dependent and any other value enables it again, which also replaces
    // a state set by hand.
    auto triggered = [&](const RuleTable& table, size_t dependent) {
        auto it = table.values.find({dependent, source});
        if (it == table.values.end()) return false;
        return std::find(it->second.begin(), it->second.end(), value) != it->second.end();
    };
    if (auto it = m_schema.disabled_rules.dependents_of.find(source); it != m_schema.disabled_rules.dependents_of.end())
        for (size_t dependent : it->second) set_disabled_at(dependent, triggered(m_schema.disabled_rules, dependent));
    if (auto it = m_schema.hidden_rules.dependents_of.find(source); it != m_schema.hidden_rules.dependents_of.end())
        for (size_t dependent : it->second) set_hidden_at(dependent, triggered(m_schema.hidden_rules, dependent));
}

void Config::apply_all_rules() {
    for (size_t i = 0; i < m_schema.options.size(); ++i) evaluate_rules_of(i);
}

// ---- files ------------------------------------------------------------------------------

nlohmann::json Config::values_to_json() const {
    nlohmann::json storage = nlohmann::json::object();
    for (const OptionSpec& option : m_schema.options) {
        const OptionValue value = value_of(option.id);
        // A writer registered for the id takes over completely, whatever the option's kind.
        if (auto writer = value_writers.find(option.id); writer != value_writers.end()) {
            storage[option.id] = writer->second(value);  // an empty function throws bad_function_call
            continue;
        }
        switch (option.kind) {
            case OptionKind::enum_kind: {
                const uint32_t* chosen = std::get_if<uint32_t>(&value);
                // A value whose type does not fit the kind is left out of the file, here and in
                // the cases below, and the next load then gives the option its default.
                if (!chosen) break;
                for (const EnumEntry& entry : std::get<EnumData>(option.data).entries) {
                    if (entry.value == *chosen) {
                        // The key is stored instead of the number, so a file keeps its meaning
                        // when the numbers of the entries change. A value that matches no entry is
                        // left out.
                        storage[option.id] = entry.key;
                        break;
                    }
                }
                break;
            }
            case OptionKind::number: {
                const double* number = std::get_if<double>(&value);
                if (!number) break;
                // Precision 0 writes an integer, so 75.0 appears as 75 in the file; any other
                // precision keeps the full double.
                if (std::get<NumberData>(option.data).precision != 0)
                    storage[option.id] = *number;
                else
                    storage[option.id] = truncate_to_int32(*number);
                break;
            }
            case OptionKind::string:
                if (const auto* text = std::get_if<std::string>(&value)) storage[option.id] = *text;
                break;
            case OptionKind::boolean:
                if (const bool* flag = std::get_if<bool>(&value)) storage[option.id] = *flag;
                break;
        }
    }
    return storage;
}

nlohmann::json Config::to_json() const {
    // A mod's file wraps the values in "storage" beside its id and versions, while other configs
    // write the values as the whole document. storage_of() undoes this difference on loading.
    if (!m_is_mod_config) return values_to_json();
    const ProjectVersion v = current_project_version();
    nlohmann::json document = nlohmann::json::object();
    document["mod_id"] = m_id;
    document["mod_version"] = m_mod_version;
    document["kalvo_version"] =
        std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch) + v.suffix;
    document["storage"] = values_to_json();
    return document;
}

bool Config::save(const nlohmann::json& document) {
    // String values may come from mod code and need not be UTF-8: what JSON cannot
    // hold is replaced instead of failing the whole file.
    const std::string text = document.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
    const bool saved = write_file_safely(file_path(), text, json_check());
    // Runs whether or not the write succeeded; the result is reported only through the return
    // value.
    if (after_save) after_save();
    return saved;
}

// Returns a reference into the document or to a static null, so the document must outlive the
// result. A mod file that is no object, or that has no "storage", yields null and so no stored
// values.
const nlohmann::json& Config::storage_of(const nlohmann::json& document) const {
    static const nlohmann::json null_value;
    if (!m_is_mod_config) return document;
    if (!document.is_object()) return null_value;
    auto it = document.find("storage");
    return it == document.end() ? null_value : *it;
}

OptionValue Config::value_from_json(const nlohmann::json& value, const OptionSpec& option) const {
    // A registered reader sees the raw JSON, which is null when the file does not have the option,
    // so it has to cope with that.
    if (auto reader = value_readers.find(option.id); reader != value_readers.end() && reader->second)
        return reader->second(value);
    switch (option.kind) {
        case OptionKind::enum_kind: {
            const auto& data = std::get<EnumData>(option.data);
            if (value.is_string()) {
                const std::string& text = value.get_ref<const std::string&>();
                // Case is ignored and the first matching entry wins. An unknown key, or a value
                // that is no string, gives the default.
                for (const EnumEntry& entry : data.entries)
                    if (same_enum_key(entry.key, text)) return entry.value;
            }
            return data.default_value;
        }
        case OptionKind::number:
            // Integers count as numbers too, so the 75 written for precision 0 comes back as 75.0.
            if (value.is_number()) return value.get<double>();
            return std::get<NumberData>(option.data).default_value;
        case OptionKind::string:
            if (value.is_string()) return value.get<std::string>();
            return std::get<StringData>(option.data).default_value;
        case OptionKind::boolean:
            if (value.is_boolean()) return value.get<bool>();
            return std::get<BoolData>(option.data).default_value;
    }
    return {};
}

bool Config::load_with(const DocumentCheck& check) {
    const SafeRead read = read_file_with_fallback(file_path(), json_check());
    // Reported only if something was found but could not be used; with no file at all there is no
    // message.
    if (!read.whole && read.source != ReadSource::none) {
        const std::string depth = json_depth_error(read.content);
        std::fprintf(stderr, "[config] %s and its backup cannot be read%s%s; the options keep their values\n",
                     file_path().c_str(), depth.empty() ? "" : ": ", depth.c_str());
    }
    if (read.whole) {
        // Whole content is content that parses.
        nlohmann::json document;
        std::string error;
        parse_json(read.content, document, error);
        // The check comes before any value is touched, so a refused document leaves values and
        // loaded state as they were. This is the one case that returns false.
        if (check && !check(document)) return false;
        const nlohmann::json& storage = storage_of(document);
        static const nlohmann::json null_value;
        // The loop goes over the schema and not the file: an option missing from the file is
        // handled as null and gets its default unless a reader decides otherwise, and unknown ids
        // in the file are passed over.
        for (size_t i = 0; i < m_schema.options.size(); ++i) {
            const OptionSpec& option = m_schema.options[i];
            const nlohmann::json* stored = &null_value;
            if (storage.is_object()) {
                auto it = storage.find(option.id);
                if (it != storage.end()) stored = &*it;
            }
            const OptionValue value = value_from_json(*stored, option);
            m_values[option.id] = value;
            if (m_temp_mode) m_temp_values[option.id] = value;
            // Called for every option, changed or not, with the loaded value as both new and old.
            // Options later in the list still have their earlier values at this moment.
            call_change(i, value, value, OptionChangeKind::loaded);
        }
        // Rules wait until all values are in, since a source may come after its dependent in the
        // list. The pending changes they record are then dropped, so loading does not show up as a
        // series of edits.
        apply_all_rules();
        clear_pending_changes();
        m_loaded = true;
        if (after_load) after_load(0);
        return true;
    }
    // Edits are discarded first, otherwise the save below would apply them and write them out.
    if (m_temp_mode) revert_temp();
    // Writes a new file from the values in hand, for configs that are not a mod's; a mod's file is
    // left alone.
    if (!m_is_mod_config) apply_and_save();
    apply_all_rules();
    clear_pending_changes();
    m_loaded = true;
    return true;
}

}  // namespace kalvo::config

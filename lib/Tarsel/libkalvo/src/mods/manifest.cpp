// The manifest "mod.json" and the configuration schema it declares.
#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "kalvo/json_input.h"
#include "kalvo/mods/mod_files.h"

namespace kalvo::mods {

namespace {

using nlohmann::json;
using config::OptionKind;
using config::OptionValue;

constexpr ModOpenStatus kWrongType = ModOpenStatus::incorrect_manifest_field_type;
constexpr ModOpenStatus kMissing = ModOpenStatus::missing_manifest_field;

// The entries of Enum options by folded key, built once per option that a
// condition names: a schema of many options and entries is read in time that
// grows with its size, not with options times entries.
class EnumKeys {
public:
    // Value of the entry of `source` whose key matches `text`, or null.
    const uint32_t* find(const config::OptionSpec& source, const std::string& text) {
        // The map is keyed by the option's address, so an option must not move while this object
        // is in use; read_config_schema creates it after the last option has been added. The
        // entries are folded on the first lookup for an option and reused by later ones.
        auto [keys, added] = m_by_option.try_emplace(&source);
        // As a scan of the entries would, the last entry of a key wins.
        if (added)
            for (const config::EnumEntry& entry : std::get<config::EnumData>(source.data).entries)
                keys->second.insert_or_assign(config::folded_enum_key(entry.key), entry.value);
        auto it = keys->second.find(config::folded_enum_key(text));
        return it == keys->second.end() ? nullptr : &it->second;
    }

private:
    std::unordered_map<const config::OptionSpec*, std::unordered_map<std::string, uint32_t>> m_by_option;
};

// Declared early because read_config_schema calls these above their definitions, which follow
// parse_config_option in a second unnamed namespace block; both blocks are the same namespace
// within this source file.
bool read_option_condition(const json& option, config::Config& config, const std::string& key, EnumKeys& enums);
ModOpenStatus read_option_conditions(const json& option, config::Config& config, EnumKeys& enums);

// A missing optional field counts as good and leaves `out` as it was, so the caller's earlier
// value acts as the default. On failure `out` is also untouched and `detail` receives the key.
ModOpenStatus get_string_field(const json& object, const char* key, bool required, std::string& out,
                               std::string& detail) {
    auto it = object.find(key);
    if (it == object.end()) {
        if (!required) return ModOpenStatus::good;
        detail = key;
        return kMissing;
    }
    if (!it->is_string()) {
        detail = key;
        return kWrongType;
    }
    out = it->get<std::string>();
    return ModOpenStatus::good;
}

ModOpenStatus get_string_list_field(const json& object, const char* key, bool required,
                                    std::vector<std::string>& out, std::string& detail) {
    auto it = object.find(key);
    if (it == object.end()) {
        if (!required) return ModOpenStatus::good;
        detail = key;
        return kMissing;
    }
    if (!it->is_array()) {
        detail = key;
        return kWrongType;
    }
    // Collected apart and moved out at the end, so a wrong element halfway through leaves `out`
    // unchanged rather than half filled.
    std::vector<std::string> list;
    for (const json& element : *it) {
        if (!element.is_string()) {
            detail = key;
            return kWrongType;
        }
        list.push_back(element.get<std::string>());
    }
    out = std::move(list);
    return ModOpenStatus::good;
}

// The field is optional and `out` keeps its value when it is absent, so the caller sets the
// default before the call.
ModOpenStatus get_bool_field(const json& object, const char* key, bool& out, std::string& detail) {
    auto it = object.find(key);
    if (it == object.end()) return ModOpenStatus::good;
    if (!it->is_boolean()) {
        detail = key;
        return kWrongType;
    }
    out = it->get<bool>();
    return ModOpenStatus::good;
}

// The field is required. `detail` holds the key when the field is missing or not a string, but the
// offending text when it is a string that does not parse; `bad_text` lets each caller report its
// own status for that case.
ModOpenStatus get_version_field(const json& object, const char* key, ProjectVersion& out, ModOpenStatus bad_text,
                                std::string& detail) {
    std::string text;
    const ModOpenStatus status = get_string_field(object, key, true, text, detail);
    if (status != ModOpenStatus::good) return status;
    if (!parse_project_version(text, out)) {
        detail = text;
        return bad_text;
    }
    return ModOpenStatus::good;
}

// Required and optional dependencies are appended to the same vector and differ in the `optional`
// flag.
ModOpenStatus read_dependencies(const json& manifest, const char* key, bool optional, ModDescriptor& descriptor,
                                std::string& detail) {
    std::vector<std::string> entries;
    const ModOpenStatus status = get_string_list_field(manifest, key, false, entries, detail);
    if (status != ModOpenStatus::good) return status;
    for (const std::string& entry : entries) {
        ModDependency dependency;
        if (!parse_dependency_string(entry, dependency)) {
            detail = entry;
            return ModOpenStatus::invalid_dependency_string;
        }
        dependency.optional = optional;
        // The size before the push is the index the new entry will get. try_emplace keeps the
        // first index of an id: with "a", "b" required and then "a" optional, the vector has three
        // entries while "a" still maps to 0. This must run before the move below, which takes
        // mod_id away.
        descriptor.dependencies_by_id.try_emplace(dependency.mod_id, descriptor.dependencies.size());
        descriptor.dependencies.push_back(std::move(dependency));
    }
    return ModOpenStatus::good;
}

ModOpenStatus read_native_libraries(const json& manifest, ModDescriptor& descriptor, std::string& detail) {
    auto it = manifest.find("native_libraries");
    if (it == manifest.end()) return ModOpenStatus::good;
    // Set ahead of the checks so that each failing return below already names the field; it is
    // cleared again on success.
    detail = "native_libraries";
    if (!it->is_object()) return kWrongType;
    for (const auto& [name, functions] : it->items()) {
        // The name becomes a file beside the mod: it may not lead anywhere else.
        if (!is_safe_file_name(name) || !functions.is_array()) return kWrongType;
        NativeLibraryManifest library{name, {}};
        for (const json& function : functions) {
            if (!function.is_string()) return kWrongType;
            library.functions.push_back(function.get<std::string>());
        }
        descriptor.native_libraries.push_back(std::move(library));
    }
    detail.clear();
    return ModOpenStatus::good;
}

// A schema's "precision" is an integer; a floating value is truncated toward
// zero, and one beyond the 32-bit range saturates instead of overflowing.
int32_t precision_of(const json& value) {
    if (value.is_number_integer()) {
        // Unsigned values are handled apart because one above the int64_t range would not survive
        // the signed path; 3000000000 gives 2147483647 here.
        if (value.is_number_unsigned()) return static_cast<int32_t>(std::min<uint64_t>(value.get<uint64_t>(), INT32_MAX));
        const int64_t v = value.get<int64_t>();
        return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    }
    const double v = value.get<double>();
    // NaN compares false with both limits and would reach the cast below, where converting it to
    // an integer is undefined.
    if (std::isnan(v)) return 0;
    if (v <= static_cast<double>(INT32_MIN)) return INT32_MIN;
    if (v >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    // The value now lies strictly between the limits, so the cast is defined: 2.9 gives 2 and -2.9
    // gives -2.
    return static_cast<int32_t>(v);
}

// Reads the options in two passes. The first adds each option and the second reads the conditions
// between them, so a condition may name an option declared later in the array. A failure returns
// at once and leaves in `config` whatever was added before it.
ModOpenStatus read_config_schema(const json& schema, config::Config& config, std::string& detail) {
    if (!schema.is_object()) {
        detail = "config_schema";
        return kWrongType;
    }
    auto options = schema.find("options");
    if (options == schema.end()) {
        detail = "options";
        return ModOpenStatus::missing_config_schema_field;
    }
    if (!options->is_array()) {
        detail = "options";
        return kWrongType;
    }
    for (const json& option : *options) {
        const ModOpenStatus status = parse_config_option(option, config, detail);
        if (status != ModOpenStatus::good) return status;
    }
    EnumKeys enums;
    for (const json& option : *options) {
        // read_option_conditions reports one of two failures or good, so the two tests below cover
        // its errors.
        const ModOpenStatus status = read_option_conditions(option, config, enums);
        if (status == ModOpenStatus::invalid_disable_option_dependency) {
            detail = "disabled_from";
            return status;
        }
        if (status == ModOpenStatus::invalid_hidden_option_dependency) {
            detail = "hidden_from";
            return status;
        }
    }
    return ModOpenStatus::good;
}

}  // namespace

// Accepts an id, optionally followed by a colon and a version, split at the first colon:
// "some_mod:1.2.0" gives the id "some_mod" and version 1.2.0, while "some_mod" alone gives 0.0.0.
// `dependency` is written after both parts have passed, so a false result leaves it unchanged.
bool parse_dependency_string(const std::string& text, ModDependency& dependency) {
    const size_t colon = text.find(':');
    // Without a colon the position is npos, and substr then takes the whole text.
    const std::string id = text.substr(0, colon);
    ProjectVersion version{0, 0, 0, {}};
    if (colon != std::string::npos && !parse_project_version(std::string_view(text).substr(colon + 1), version))
        return false;
    // Besides these two special ids, an id is an ASCII letter or underscore followed by letters,
    // digits or underscores. An empty id, as in ":1.0.0", fails.
    bool valid = id == "*" || id == ".";
    if (!valid && !id.empty()) {
        auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
        valid = letter(id[0]);
        for (size_t i = 1; valid && i < id.size(); ++i) valid = letter(id[i]) || (id[i] >= '0' && id[i] <= '9');
    }
    if (!valid) return false;
    dependency.mod_id = id;
    dependency.version = std::move(version);
    return true;
}

// Builds the option in a local spec and adds it as the last step, so a failed option never reaches
// `config`. On failure `detail` names the field at fault, which for a value that is not an object
// at all is "id".
ModOpenStatus parse_config_option(const json& option, config::Config& config, std::string& detail) {
    constexpr ModOpenStatus kAbsent = ModOpenStatus::missing_config_schema_field;
    constexpr ModOpenStatus kBad = ModOpenStatus::incorrect_config_schema_type;
    auto fail = [&](ModOpenStatus status, const char* key) {
        detail = key;
        return status;
    };
    if (!option.is_object()) return fail(kAbsent, "id");
    config::OptionSpec spec;
    // Keeps a missing field apart from one of the wrong type, and leaves the naming of the key in
    // `detail` to the caller.
    auto required_string = [&](const char* key, std::string& out) {
        auto it = option.find(key);
        if (it == option.end()) return kAbsent;
        if (!it->is_string()) return kBad;
        out = it->get<std::string>();
        return ModOpenStatus::good;
    };
    for (const char* key : {"id", "name"}) {
        // The first letter tells the two keys apart: "id" fills spec.id and "name" fills
        // spec.name.
        const ModOpenStatus status = required_string(key, key[0] == 'i' ? spec.id : spec.name);
        if (status != ModOpenStatus::good) return fail(status, key);
    }
    if (auto it = option.find("description"); it != option.end()) {
        if (!it->is_string()) return fail(kBad, "description");
        spec.description = it->get<std::string>();
    }
    std::string type;
    if (const ModOpenStatus status = required_string("type", type); status != ModOpenStatus::good)
        return fail(status, "type");
    const int32_t kind = config::option_kind_from_name(type);
    // Zero is the result for a type name that is not known, so it must be refused before the cast
    // to OptionKind.
    if (kind == 0) return fail(kBad, "type");
    spec.kind = static_cast<OptionKind>(kind);

    switch (spec.kind) {
        case OptionKind::enum_kind: {
            config::EnumData data;
            if (auto it = option.find("options"); it != option.end()) {
                if (!it->is_array()) return fail(kBad, "options");
                // Uniqueness is judged on the folded key, the same form conditions are looked up
                // by, so two texts that fold alike are refused even if they are spelled
                // differently.
                std::unordered_set<std::string> keys;
                keys.reserve(it->size());
                data.entries.reserve(it->size());
                for (const json& entry : *it) {
                    if (!entry.is_string()) return fail(kBad, "options");
                    const std::string& text = entry.get_ref<const std::string&>();
                    if (!keys.insert(config::folded_enum_key(text)).second)
                        return fail(ModOpenStatus::duplicate_enum_strings, "options");
                    // An entry's value is its position in the array: "low", "mid", "high" get 0, 1
                    // and 2. Reordering the list in a manifest therefore changes what each number
                    // means.
                    data.entries.push_back({static_cast<uint32_t>(data.entries.size()), text, text});
                }
            }
            // The default is given as text and stored as the matching entry's value, "mid"
            // becoming 1 in a list of "low", "mid", "high". This needs the entries read above; a
            // default without any entries matches nothing and fails.
            if (auto it = option.find("default"); it != option.end()) {
                if (!it->is_string()) return fail(kBad, "default");
                const std::string& text = it->get_ref<const std::string&>();
                bool matched = false;
                for (const config::EnumEntry& entry : data.entries) {
                    if (config::same_enum_key(entry.key, text)) {
                        data.default_value = entry.value;
                        matched = true;
                        break;
                    }
                }
                if (!matched) return fail(ModOpenStatus::invalid_config_schema_default, "default");
            }
            spec.data = std::move(data);
            break;
        }
        case OptionKind::number: {
            config::NumberData data;
            struct Field {
                const char* key;
                double* target;
            };
            // Pairs each key with the member it fills, so the three fields share one type check. A
            // field that is absent keeps the initial value from NumberData.
            const Field numbers[] = {{"min", &data.min}, {"max", &data.max}, {"step", &data.step}};
            for (const Field& field : numbers) {
                auto it = option.find(field.key);
                if (it == option.end()) continue;
                if (!it->is_number()) return fail(kBad, field.key);
                *field.target = it->get<double>();
            }
            if (auto it = option.find("precision"); it != option.end()) {
                if (!it->is_number()) return fail(kBad, "precision");
                data.precision = precision_of(*it);
            }
            if (auto it = option.find("percent"); it != option.end()) {
                if (!it->is_boolean()) return fail(kBad, "percent");
                data.percent = it->get<bool>();
            }
            if (auto it = option.find("default"); it != option.end()) {
                if (!it->is_number()) return fail(kBad, "default");
                data.default_value = it->get<double>();
            }
            spec.data = data;
            break;
        }
        case OptionKind::string: {
            config::StringData data;
            if (auto it = option.find("default"); it != option.end()) {
                if (!it->is_string()) return fail(kBad, "default");
                data.default_value = it->get<std::string>();
            }
            spec.data = std::move(data);
            break;
        }
        case OptionKind::boolean: {
            config::BoolData data;
            if (auto it = option.find("default"); it != option.end()) {
                if (!it->is_boolean()) return fail(kBad, "default");
                data.default_value = it->get<bool>();
            }
            spec.data = data;
            break;
        }
    }
    // Reached once each field that is present has passed its check.
    config.add_option(std::move(spec));
    return ModOpenStatus::good;
}

namespace {

// Returns true when the option has no such condition, and false for one that is malformed, names
// an unknown option or yields no value to match. The rule is added to `config` here, so the second
// pass needs no further step.
bool read_option_condition(const json& option, config::Config& config, const std::string& key, EnumKeys& enums) {
    auto it = option.find(key);
    if (it == option.end()) return true;
    if (!it->is_object()) return false;
    // The two lookups are compared with end() before either is dereferenced, so a missing "id" or
    // "matches" gives false.
    auto source_id = it->find("id");
    auto matches = it->find("matches");
    if (source_id == it->end() || !source_id->is_string() || matches == it->end()) return false;
    const std::string& source = source_id->get_ref<const std::string&>();
    if (!config.has_option(source)) return false;
    const config::OptionSpec& source_option = config.option_by_id(source);
    std::vector<OptionValue> values;
    if (source_option.kind == OptionKind::boolean) {
        if (!matches->is_boolean()) return false;
        values.emplace_back(matches->get<bool>());
    } else if (source_option.kind == OptionKind::enum_kind) {
        if (!matches->is_array()) return false;
        // The list ends at the first element that is not a string or names no entry, and the
        // values before it still count: for entries "low" and "high", the list "low", "none",
        // "high" yields "low" alone.
        for (const json& match : *matches) {
            if (!match.is_string()) break;
            const uint32_t* found = enums.find(source_option, match.get_ref<const std::string&>());
            if (!found) break;
            values.emplace_back(*found);
        }
    }
    // Also rejects sources of the number and string kinds, for which neither branch above collects
    // a value.
    if (values.empty()) return false;
    // The first pass has already refused an option without a string "id", so neither at() nor
    // get() throws here.
    const std::string dependent = option.at("id").get<std::string>();
    // Any key other than "disabled_from" is taken as a hidden rule, so a third kind of condition
    // would need its own branch.
    if (key == "disabled_from")
        config.add_disabled_rule(dependent, source, std::move(values));
    else
        config.add_hidden_rule(dependent, source, std::move(values));
    return true;
}

// If the second condition fails, a disabled rule from the first has already been added to
// `config`.
ModOpenStatus read_option_conditions(const json& option, config::Config& config, EnumKeys& enums) {
    if (!read_option_condition(option, config, "disabled_from", enums))
        return ModOpenStatus::invalid_disable_option_dependency;
    if (!read_option_condition(option, config, "hidden_from", enums))
        return ModOpenStatus::invalid_hidden_option_dependency;
    return ModOpenStatus::good;
}

}  // namespace

// Fills the descriptor field by field and stops at the first error, so after a failure it holds a
// mix of new and earlier values. Dependencies and native libraries are appended without clearing,
// so the descriptor should start out empty. The order of the checks decides which of several
// errors gets reported.
ModOpenStatus parse_mod_manifest(ModDescriptor& descriptor, const std::vector<uint8_t>& manifest,
                                 std::string& detail, config::Config& config) {
    json root;
    std::string error;
    // The view covers the manifest's bytes without copying them and carries its length, so no
    // terminating zero is needed.
    if (!parse_json(std::string_view(reinterpret_cast<const char*>(manifest.data()), manifest.size()), root, error)) {
        detail = error;
        return ModOpenStatus::failed_to_parse_manifest;
    }
    if (!root.is_object()) return ModOpenStatus::invalid_manifest_schema;

    std::string game_id;
    ModOpenStatus status = get_string_field(root, "game_id", true, game_id, detail);
    if (status != ModOpenStatus::good) return status;
    // The manifest names a single game, which replaces any ids already in the list.
    descriptor.game_ids = {game_id};
    if ((status = get_string_field(root, "id", true, descriptor.mod_id, detail)) != ModOpenStatus::good) return status;
    // The id names the mod's configuration file and its saves folder.
    if (!is_safe_file_name(descriptor.mod_id)) {
        detail = "id";
        return kWrongType;
    }
    if ((status = get_string_field(root, "display_name", true, descriptor.display_name, detail)) != ModOpenStatus::good)
        return status;
    if ((status = get_string_field(root, "description", false, descriptor.description, detail)) != ModOpenStatus::good)
        return status;
    if ((status = get_string_field(root, "short_description", false, descriptor.short_description, detail)) !=
        ModOpenStatus::good)
        return status;
    if ((status = get_version_field(root, "version", descriptor.version, ModOpenStatus::invalid_version_string,
                                     detail)) != ModOpenStatus::good)
        return status;
    if ((status = get_string_list_field(root, "authors", true, descriptor.authors, detail)) != ModOpenStatus::good)
        return status;
    if ((status = get_version_field(root, "minimum_kalvo_version", descriptor.minimum_kalvo_version,
                                     ModOpenStatus::invalid_minimum_version_string, detail)) != ModOpenStatus::good)
        return status;
    // Both defaults are set before the reads because get_bool_field leaves its output alone when
    // the field is absent.
    descriptor.enabled_by_default = true;
    descriptor.custom_gamemode = false;
    if ((status = get_bool_field(root, "enabled_by_default", descriptor.enabled_by_default, detail)) !=
        ModOpenStatus::good)
        return status;
    if ((status = get_bool_field(root, "custom_gamemode", descriptor.custom_gamemode, detail)) != ModOpenStatus::good)
        return status;
    // Required dependencies go first, so for an id in both lists dependencies_by_id points at the
    // required entry.
    if ((status = read_dependencies(root, "dependencies", false, descriptor, detail)) != ModOpenStatus::good)
        return status;
    if ((status = read_dependencies(root, "optional_dependencies", true, descriptor, detail)) != ModOpenStatus::good)
        return status;
    if ((status = read_native_libraries(root, descriptor, detail)) != ModOpenStatus::good) return status;
    // Comes last, so `config` is not touched unless the rest of the manifest was accepted. A mod
    // without a schema is valid and adds no options.
    if (auto schema = root.find("config_schema"); schema != root.end())
        return read_config_schema(*schema, config, detail);
    return ModOpenStatus::good;
}

void parse_mod_config_storage(const std::string& mod_id, config::Config& config) {
    // Only a file of this mod with an object of values is taken; anything else
    // leaves the defaults (a configuration file copied from another mod, say).
    config.load_with([mod_id](const json& document) {
        if (!document.is_object()) return false;
        auto id = document.find("mod_id");
        auto storage = document.find("storage");
        return id != document.end() && id->is_string() && id->get_ref<const std::string&>() == mod_id &&
               storage != document.end() && storage->is_object();
    });
}

}  // namespace kalvo::mods

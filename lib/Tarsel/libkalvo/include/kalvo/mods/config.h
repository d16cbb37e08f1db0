// One mod's configuration: its options (the schema from its manifest) and their
// current values. The registry keeps one per opened mod; the functions exported
// to mods read the values.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace kalvo::config {

enum class OptionKind : int32_t { enum_kind = 1, number = 2, string = 3, boolean = 4 };

// Tag 0 none, 1 an Enum value, 2 a Number, 3 a String, 4 a Bool.
using OptionValue = std::variant<std::monostate, uint32_t, double, std::string, bool>;

struct OptionSpec {
    std::string id;
    std::string name;
    std::string description;
    bool hidden = false;
    OptionKind kind = OptionKind::boolean;
};

struct ConfigSchema {
    std::vector<OptionSpec> options;                       // in the order added
    std::unordered_map<std::string, size_t> option_index;  // option id -> position in options
};

struct Config {
    std::string name = "Mod Config";
    std::string id;  // the mod id
    ConfigSchema schema;
    std::unordered_map<std::string, OptionValue> values;  // current values by option id
};

}  // namespace kalvo::config

/*
 * Feeds manifest texts to the mod manifest parser and checks the status, the detail text, the
 * descriptor and the options that come back. The table tests name just the fields that differ from
 * a ready manifest: schema and option build the config_schema part, parse lays the changes over
 * the kit's text, and parse_text turns text into bytes and runs the parser. Every route ends in a
 * Parsed value, so a test first settles the status and then reads the descriptor or the
 * configuration. The failure table fixes which problem is reported and with what detail; the later
 * tests cover what accepted manifests turn into.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kalvo/mods/mod_files.h"
#include "support/mod_kit.h"

namespace manifest_test {

using nlohmann::json;
using kalvo::config::OptionKind;
using kalvo::config::OptionValue;
using kalvo::mods::ModOpenStatus;

// The four results of one parser call, kept together so that a test can return and inspect them by
// value. The status has no initial value and means something only once parse_text has assigned it.
struct Parsed {
    ModOpenStatus status;
    std::string detail;
    kalvo::mods::ModDescriptor descriptor;
    kalvo::config::Config config;
};

Parsed parse_text(const std::string& text) {
    Parsed p;
    // The parser takes bytes rather than a string, and the copy carries no terminating 0, so the
    // parser has to respect the length.
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    p.status = kalvo::mods::parse_mod_manifest(p.descriptor, bytes, p.detail, p.config);
    return p;
}

// A null among the changes stands for an absent field: the rows below that set one expect
// missing_manifest_field, not a type error.
Parsed parse(const json& changes) { return parse_text(fh_test::mod_manifest_text("m", changes)); }

// Builds {"config_schema": {"options": [...]}}. The JSON library reads a braced list of pairs that
// start with a string as an object, so the options are pushed one by one into an explicit array,
// which stays an array whatever the options look like.
json schema(const std::vector<json>& options) {
    json list = json::array();
    for (const json& o : options) list.push_back(o);
    return {{"config_schema", {{"options", list}}}};
}
// The entries of more are written last, so one named id, name or type would replace the base
// value. For "e" the display name is "e name", which keeps id and name distinct.
json option(const std::string& id, const std::string& type, const json& more = json::object()) {
    json o = {{"id", id}, {"name", id + " name"}, {"type", type}};
    for (const auto& [key, value] : more.items()) o[key] = value;
    return o;
}

TEST(ManifestTest, StatusAndDetailOfEachProblem) {
    // Shared by the rows whose conditions refer to an enum: its id is "e" and its entries are A
    // and B.
    const json enum_ab = option("e", "Enum", {{"options", {"A", "B"}}});
    struct Row {
        const char* what;
        json changes;
        ModOpenStatus status;
        const char* detail;
    };
    // For a missing or mistyped field the detail is the field's name; for a malformed version or
    // dependency it is the offending text itself, such as "1.2" or "a-b". Some rows pin down
    // precedence: with both conditions bad, disabled_from is the one reported, and a bad
    // hidden_from is still found after a good disabled_from. Matches that begin with an unknown
    // word are refused even though a known one follows.
    const Row rows[] = {
        {"empty authors", {{"authors", json::array()}}, ModOpenStatus::good, ""},
        {"no authors", {{"authors", nullptr}}, ModOpenStatus::missing_manifest_field, "authors"},
        {"author not a string", {{"authors", {"a", 1}}}, ModOpenStatus::incorrect_manifest_field_type, "authors"},
        {"no game", {{"game_id", nullptr}}, ModOpenStatus::missing_manifest_field, "game_id"},
        {"no minimum version", {{"minimum_kalvo_version", nullptr}}, ModOpenStatus::missing_manifest_field,
         "minimum_kalvo_version"},
        {"two-number version", {{"version", "1.2"}}, ModOpenStatus::invalid_version_string, "1.2"},
        {"version a number", {{"version", 1}}, ModOpenStatus::incorrect_manifest_field_type, "version"},
        {"bad minimum", {{"minimum_kalvo_version", "x"}}, ModOpenStatus::invalid_minimum_version_string, "x"},
        {"description a number", {{"description", 3}}, ModOpenStatus::incorrect_manifest_field_type, "description"},
        {"default flag a string", {{"enabled_by_default", "yes"}}, ModOpenStatus::incorrect_manifest_field_type,
         "enabled_by_default"},
        {"dependencies a string", {{"dependencies", "x"}}, ModOpenStatus::incorrect_manifest_field_type,
         "dependencies"},
        {"starts with a digit", {{"dependencies", {"1abc"}}}, ModOpenStatus::invalid_dependency_string, "1abc"},
        {"empty id before colon", {{"dependencies", {":1.0.0"}}}, ModOpenStatus::invalid_dependency_string,
         ":1.0.0"},
        {"minus sign", {{"optional_dependencies", {"a-b"}}}, ModOpenStatus::invalid_dependency_string, "a-b"},
        {"nothing after colon", {{"dependencies", {"abc:"}}}, ModOpenStatus::invalid_dependency_string, "abc:"},
        {"library to a string", {{"native_libraries", {{"lib", "f"}}}}, ModOpenStatus::incorrect_manifest_field_type,
         "native_libraries"},
        {"schema empty", {{"config_schema", json::object()}}, ModOpenStatus::missing_config_schema_field, "options"},
        {"schema not an object", {{"config_schema", 1}}, ModOpenStatus::incorrect_manifest_field_type,
         "config_schema"},
        {"options not an array", {{"config_schema", {{"options", 1}}}}, ModOpenStatus::incorrect_manifest_field_type,
         "options"},
        {"enum words differ in case", schema({option("e", "Enum", {{"options", {"Low", "low"}}})}),
         ModOpenStatus::duplicate_enum_strings, "options"},
        {"enum default names no entry", schema({option("e", "Enum", {{"options", {"Low"}}, {"default", "Mid"}})}),
         ModOpenStatus::invalid_config_schema_default, "default"},
        {"enum default without entries", schema({option("e", "Enum", {{"default", "Mid"}})}),
         ModOpenStatus::invalid_config_schema_default, "default"},
        {"type in lower case", schema({option("b", "bool")}), ModOpenStatus::incorrect_config_schema_type, "type"},
        {"option a number", schema({5}), ModOpenStatus::missing_config_schema_field, "id"},
        {"option without type", schema({{{"id", "x"}, {"name", "x"}}}), ModOpenStatus::missing_config_schema_field,
         "type"},
        {"number min a string", schema({option("n", "Number", {{"min", "0"}})}),
         ModOpenStatus::incorrect_config_schema_type, "min"},
        {"disabled from a string option",
         schema({option("s", "String"), option("b", "Bool", {{"disabled_from", {{"id", "s"}, {"matches", true}}}})}),
         ModOpenStatus::invalid_disable_option_dependency, "disabled_from"},
        {"matches start with no entry",
         schema({enum_ab, option("b", "Bool", {{"disabled_from", {{"id", "e"}, {"matches", {"X", "A"}}}}})}),
         ModOpenStatus::invalid_disable_option_dependency, "disabled_from"},
        {"bad hidden, good disabled",
         schema({enum_ab, option("b", "Bool",
                                 {{"disabled_from", {{"id", "e"}, {"matches", {"A"}}}},
                                  {"hidden_from", {{"id", "nobody"}, {"matches", true}}}})}),
         ModOpenStatus::invalid_hidden_option_dependency, "hidden_from"},
        {"both bad",
         schema({enum_ab, option("b", "Bool",
                                 {{"disabled_from", {{"id", "nobody"}, {"matches", true}}},
                                  {"hidden_from", {{"id", "nobody"}, {"matches", true}}}})}),
         ModOpenStatus::invalid_disable_option_dependency, "disabled_from"},
    };
    for (const Row& row : rows) {
        // Puts the row's words into any failure message, since all rows share the same two
        // expectations.
        SCOPED_TRACE(row.what);
        const Parsed p = parse(row.changes);
        EXPECT_EQ(p.status, row.status);
        // The accepted row's empty detail is a filler and is not compared.
        if (row.status != ModOpenStatus::good) {
            EXPECT_EQ(p.detail, row.detail);
        }
    }
    // These texts cannot be expressed as changes to a valid manifest, so they go to the parser
    // directly. Cut-off JSON fails to parse.
    EXPECT_EQ(parse_text("{\"id\": ").status, ModOpenStatus::failed_to_parse_manifest);
    // With comments skipped this would be an empty object, so the parse failure shows that
    // comments are not accepted.
    EXPECT_EQ(parse_text("{/* comment */}").status, ModOpenStatus::failed_to_parse_manifest);
    // Well-formed JSON whose root is not an object gets a status of its own, apart from a syntax
    // error.
    EXPECT_EQ(parse_text("[1]").status, ModOpenStatus::invalid_manifest_schema);
}

TEST(ManifestTest, VersionsAndDependencies) {
    // The ids "*" and "." pass although they are no ordinary names, and "abc" is listed twice on
    // purpose, once without a version.
    const Parsed p = parse({{"version", "1.2.3-beta"},
                            {"dependencies", {"abc", "abc:1.0.0", "*"}},
                            {"optional_dependencies", {".:1.0.0"}}});
    ASSERT_EQ(p.status, ModOpenStatus::good) << p.detail;
    EXPECT_EQ(kalvo::mods::format_project_version(p.descriptor.version), "1.2.3-beta");
    // The suffix keeps its leading hyphen, so formatting can append it as it stands.
    EXPECT_EQ(p.descriptor.version.suffix, "-beta");
    const auto& deps = p.descriptor.dependencies;
    // Required and optional dependencies share one list, required first: 3 + 1 = 4. The size is
    // asserted because the checks below index into it.
    ASSERT_EQ(deps.size(), 4u);
    EXPECT_EQ(deps[0].mod_id, "abc");
    // A dependency without a version gets 0.0.0.
    EXPECT_EQ(kalvo::mods::format_project_version(deps[0].version), "0.0.0");
    EXPECT_EQ(kalvo::mods::format_project_version(deps[1].version), "1.0.0");
    EXPECT_EQ(deps[2].mod_id, "*");
    EXPECT_EQ(deps[3].mod_id, ".");
    EXPECT_TRUE(deps[3].optional);
    EXPECT_FALSE(deps[1].optional);
    EXPECT_EQ(p.descriptor.dependencies_by_id.at("abc"), 0u);  // the first of two keeps the id
    EXPECT_TRUE(p.descriptor.enabled_by_default);
    EXPECT_FALSE(p.descriptor.custom_gamemode);
}

TEST(ManifestTest, NativeLibrariesInNameOrder) {
    // JSON objects here hold their keys sorted, so the libraries come out by name and not as
    // written. A library with an empty function list is accepted as well.
    const Parsed p = parse({{"native_libraries", {{"zlib", {"f", "g"}}, {"alib", json::array()}}}});
    ASSERT_EQ(p.status, ModOpenStatus::good);
    ASSERT_EQ(p.descriptor.native_libraries.size(), 2u);
    EXPECT_EQ(p.descriptor.native_libraries[0].name, "alib");
    EXPECT_EQ(p.descriptor.native_libraries[1].name, "zlib");
    EXPECT_EQ(p.descriptor.native_libraries[1].functions, (std::vector<std::string>{"f", "g"}));
}

TEST(ManifestTest, OptionsTakeTheirDefaults) {
    const Parsed p = parse(schema({option("e", "Enum", {{"options", {"Low", "High"}}, {"default", "HIGH"}}),
                                   option("b", "Bool"), option("n", "Number"),
                                   option("p", "Number", {{"precision", 2.9}, {"percent", true}, {"default", 3}}),
                                   option("s", "String", {{"default", "hi"}})}));
    ASSERT_EQ(p.status, ModOpenStatus::good) << p.detail;
    const auto& c = p.config;
    // The default "HIGH" finds "High" without regard to case and is stored as that entry's number,
    // 1. The comparison includes the stored type, hence the explicit uint32_t.
    EXPECT_EQ(c.value_of("e"), OptionValue{uint32_t{1}});
    EXPECT_EQ(c.value_of("b"), OptionValue{false});
    // An option with neither limits nor default is accepted and has zero in each number field.
    // std::get throws if the option was built as another type, which fails the test.
    const auto& bare = std::get<kalvo::config::NumberData>(c.option_by_id("n").data);
    EXPECT_EQ(bare.min, 0);
    EXPECT_EQ(bare.max, 0);
    EXPECT_EQ(bare.step, 0);
    EXPECT_EQ(bare.default_value, 0);
    EXPECT_EQ(bare.precision, 0);
    EXPECT_FALSE(bare.percent);
    const auto& number = std::get<kalvo::config::NumberData>(c.option_by_id("p").data);
    // A fractional precision is cut, not rounded: 2.9 becomes 2.
    EXPECT_EQ(number.precision, 2);
    EXPECT_TRUE(number.percent);
    // The manifest gives the integer 3, but a number option stores a double.
    EXPECT_EQ(c.value_of("p"), OptionValue{3.0});
    EXPECT_EQ(c.value_of("s"), OptionValue{std::string("hi")});
    const auto& entries = std::get<kalvo::config::EnumData>(c.option_by_id("e").data).entries;
    ASSERT_EQ(entries.size(), 2u);
    // The entry keeps the spelling of the options list, not that of the default, and serves as
    // both key and shown text.
    EXPECT_EQ(entries[1].key, "High");
    EXPECT_EQ(entries[1].display_text, "High");
}

TEST(ManifestTest, ConditionsBecomeRules) {
    // Rules refer to options by position: first is 0, e is 1, x is 2, self is 3 and last is 4. The
    // option "first" names one declared after it, so a condition may point forwards.
    const Parsed p = parse(schema({
        option("first", "Bool", {{"hidden_from", {{"id", "last", }, {"matches", true}}}}),
        option("e", "Enum", {{"options", {"A", "B"}}}),
        option("x", "Bool", {{"disabled_from", {{"id", "e"}, {"matches", {"A", "X", "B"}}}}}),
        option("self", "Bool", {{"disabled_from", {{"id", "self"}, {"matches", false}}}}),
        option("last", "Bool"),
    }));
    ASSERT_EQ(p.status, ModOpenStatus::good) << p.detail;
    // Each rule's key is the pair of the option affected and the option it depends on, in that
    // order; at throws if the rule is absent.
    const auto& disabled = p.config.schema().disabled_rules.values;
    // "x" (2) from "e" (1): only A, the read stopping at the unknown X.
    EXPECT_EQ(disabled.at({2, 1}), std::vector<OptionValue>{OptionValue{uint32_t{0}}});
    // An option may depend on itself, which gives equal positions in the key.
    EXPECT_EQ(disabled.at({3, 3}), std::vector<OptionValue>{OptionValue{false}});
    // The forward reference resolved: option 0 is hidden while option 4 is true.
    EXPECT_EQ(p.config.schema().hidden_rules.values.at({0, 4}), std::vector<OptionValue>{OptionValue{true}});
}

}  // namespace

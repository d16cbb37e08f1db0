/*
 * Stores option values, writes them as JSON to a temporary folder and reads them back, checking
 * what is kept, converted, dropped or replaced by a default. Two kinds of configuration appear: a
 * mod's, whose file wraps the values with the mod's id, and a plain one, whose file holds the
 * values alone. Tests that read a file mostly use a fresh configuration, so a value can only have
 * come from the file or the defaults. Others cover changes held back until applied, and rules by
 * which one option hides or disables another.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "kalvo/mods/config.h"
#include "kalvo/mods/mod_files.h"
#include "support/cartridge.h"
#include "support/mod_kit.h"

namespace config_test {

namespace fs = std::filesystem;
using nlohmann::json;
using kalvo::config::Config;
using kalvo::config::EnumEntry;
using kalvo::config::OptionValue;

class ConfigTest : public ::testing::Test {
protected:
    // A mod configuration of id "m" with an Enum, a Number of precision 0 and one of precision 2.
    Config mod_config() {
        Config c;
        c.set_id("m");
        c.set_folder(folder);
        // The defaults, 0 here and 1 for both numbers, are what the tests expect wherever a stored
        // value is refused. The order also fixes the indices 0 to 2.
        c.add_enum_option("quality", "Quality", "", {{0, "Low", "Low"}, {1, "High", "High"}}, 0, false);
        c.add_number_option("count", "Count", "", 0, 10, 1, 0, false, 1, false);
        c.add_number_option("scale", "Scale", "", 0, 10, 0.5, 2, false, 1, false);
        return c;
    }
    // Takes raw text, not a JSON value, so a test can also write a file that does not parse.
    void write(const std::string& name, const std::string& text) { fh_test::write_loose_mod(folder, {{name, text}}); }
    // Parses the file again, so comparisons do not depend on spacing or key order.
    json stored(const std::string& name) { return json::parse(fh_test::read_text(folder / name)); }

    fh_test::TempFolder temp;
    // Built from the temporary folder, which must therefore be declared first.
    fs::path folder{temp.path()};
};

TEST_F(ConfigTest, NumbersOfPrecisionZeroAreWrittenAsIntegers) {
    Config c = mod_config();
    // Precision 0 cuts the fraction off and does not round: 2.9 is written as 2.
    c.store_value("count", OptionValue{2.9});
    c.store_value("scale", OptionValue{2.25});
    c.store_value("quality", OptionValue{uint32_t{7}});  // an Enum value with no entry
    ASSERT_TRUE(c.save(c.to_json()));
    const json document = stored("m.json");
    EXPECT_EQ(document["mod_id"], "m");
    // The type is checked separately because the JSON library treats 2 and 2.0 as equal, so the
    // comparison below would accept either.
    ASSERT_TRUE(document["storage"]["count"].is_number_integer());
    EXPECT_EQ(document["storage"]["count"], 2);
    EXPECT_EQ(document["storage"]["scale"], 2.25);
    EXPECT_FALSE(document["storage"].contains("quality"));

    // The count comes back as a floating-point option value although the file holds an integer.
    // The quality was left out of the file, so it falls back to its default.
    Config back = mod_config();
    ASSERT_TRUE(back.load_with(nullptr));
    EXPECT_EQ(back.value_of("count"), OptionValue{2.0});
    EXPECT_EQ(back.value_of("quality"), OptionValue{uint32_t{0}});  // the default

    // Values no 32-bit integer holds saturate instead of overflowing.
    c.store_value("count", OptionValue{1e300});
    // Clamped to 2^31 - 1. The conversion is checked on the document alone, without writing a
    // file.
    EXPECT_EQ(c.to_json()["storage"]["count"], 2147483647);
}

TEST_F(ConfigTest, StoredValuesAreTakenAsTheyAreOrReplacedByTheDefault) {
    // One value of each kind: a number beyond the maximum of 10, an Enum name in mixed case, which
    // is matched without regard to case, and text where a number belongs.
    write("m.json", R"({"mod_id": "m", "storage": {"count": 99, "quality": "hIgH", "scale": "big"}})");
    Config c = mod_config();
    ASSERT_TRUE(c.load_with(nullptr));
    EXPECT_EQ(c.value_of("count"), OptionValue{99.0});  // outside min..max, kept
    EXPECT_EQ(c.value_of("quality"), OptionValue{uint32_t{1}});
    EXPECT_EQ(c.value_of("scale"), OptionValue{1.0});  // wrong type: the default
    EXPECT_TRUE(c.loaded());
}

TEST_F(ConfigTest, TheModsCheckKeepsTheDefaultsOfAForeignFile) {
    // Another mod's id, a storage that is not an object, and no id at all. Each offers a 5 that
    // must not replace the default of 1.
    const char* files[] = {
        R"({"mod_id": "other", "storage": {"count": 5}})",
        R"({"mod_id": "m", "storage": [5]})",
        R"({"storage": {"count": 5}})",
    };
    for (const char* text : files) {
        SCOPED_TRACE(text);
        write("m.json", text);
        // A new configuration for each text, so a value wrongly accepted from one cannot show up
        // in the next.
        Config c = mod_config();
        kalvo::mods::parse_mod_config_storage("m", c);
        EXPECT_EQ(c.value_of("count"), OptionValue{1.0});
    }
    // An unparsable file falls back to its backup.
    write("m.json", "{ broken");
    // Holds 4, which is neither the default nor a value from the files above, so it can only come
    // from the backup.
    write("m.json.bak", R"({"mod_id": "m", "storage": {"count": 4}})");
    Config c = mod_config();
    kalvo::mods::parse_mod_config_storage("m", c);
    EXPECT_EQ(c.value_of("count"), OptionValue{4.0});
}

TEST_F(ConfigTest, UnknownIdsAndIndices) {
    Config c = mod_config();
    // Storing under an unknown id is ignored without an exception and creates no entry, unlike the
    // lookups below, which throw.
    c.store_value("nothing", OptionValue{1.0});
    EXPECT_EQ(c.value_map().count("nothing"), 0u);
    EXPECT_EQ(c.value_of("count"), OptionValue{1.0});
    try {
        // Three options occupy indices 0 to 2, so 3 is the first one out of range.
        c.option_at(3);
        FAIL() << "no exception";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "Option index out of range: 3");
    }
    try {
        c.option_by_id("ghost");
        FAIL() << "no exception";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "Option ID not found: ghost");
    }
}

TEST_F(ConfigTest, TemporaryChangesAndTheirUndo) {
    // The last argument makes stored values wait as pending changes until they are applied; the
    // tests below pass false for a configuration without that step.
    Config c("Settings", "settings", true);
    c.set_folder(folder);
    c.add_bool_option("on", "On", "", false, false);
    std::vector<int> kinds;
    c.set_change_callback("on", [&](const OptionValue&, const OptionValue&, kalvo::config::OptionChangeKind kind) {
        kinds.push_back(static_cast<int>(kind));
    });
    // While the change is pending, value_of still returns the old value and changed_options lists
    // the option.
    c.store_value("on", OptionValue{true});
    EXPECT_EQ(c.changed_options().size(), 1u);
    EXPECT_EQ(c.value_of("on"), OptionValue{false});
    // Storing the value already in force withdraws the pending change, so nothing is left to
    // apply. The callback runs for this step too, with the same kind, hence two equal entries.
    c.store_value("on", OptionValue{false});
    EXPECT_TRUE(c.changed_options().empty());
    EXPECT_EQ(kinds, (std::vector<int>{1, 1}));
    c.store_value("on", OptionValue{true});
    // Makes the pending value the current one and writes it to disk in one call.
    ASSERT_TRUE(c.apply_and_save());
    EXPECT_EQ(c.value_of("on"), OptionValue{true});
    EXPECT_EQ(stored("settings.json"), json({{"on", true}}));  // a plain file is the storage alone
}

TEST_F(ConfigTest, RulesDisableAndHideButNeverUnhideAnOwnHiddenOption) {
    Config c;
    c.add_bool_option("source", "Source", "", false, false);
    c.add_bool_option("secret", "Secret", "", false, true);
    c.add_bool_option("plain", "Plain", "", false, false);
    c.add_hidden_rule("secret", "source", {OptionValue{true}});
    c.add_hidden_rule("plain", "source", {OptionValue{true}});
    c.add_disabled_rule("plain", "source", {OptionValue{false}});
    // Evaluates the rules for the starting value: with source false, plain (index 2) is disabled
    // but not hidden, and secret (index 1) is hidden by its own flag alone.
    c.apply_all_rules();
    EXPECT_TRUE(c.is_hidden_at(1));
    EXPECT_FALSE(c.is_hidden_at(2));
    EXPECT_TRUE(c.is_disabled_at(2));
    // Storing the source re-evaluates the rules that depend on it, with no further call: plain
    // changes from disabled to hidden.
    c.store_value("source", OptionValue{true});
    EXPECT_TRUE(c.is_hidden_at(2));
    EXPECT_FALSE(c.is_disabled_at(2));
    // The hidden rule on secret stops matching here. A rule's result must be combined with the
    // option's own flag, not written over it, or secret would become visible.
    c.store_value("source", OptionValue{false});
    EXPECT_TRUE(c.is_hidden_at(1));  // its own flag stays
    EXPECT_FALSE(c.is_hidden_at(2));
}

TEST_F(ConfigTest, APlainConfigurationWithoutAFileWritesItsDefaults) {
    Config plain("Settings", "plain", false);
    plain.set_folder(folder);
    plain.add_string_option("name", "Name", "", "default name", false);
    // With no file to read, loading still succeeds and creates one from the defaults.
    ASSERT_TRUE(plain.load_with(nullptr));
    EXPECT_EQ(stored("plain.json"), json({{"name", "default name"}}));

    // A mod's configuration writes nothing for itself.
    Config mod = mod_config();
    // Succeeds as well, but the defaults stay in memory and the folder gets no file.
    ASSERT_TRUE(mod.load_with(nullptr));
    EXPECT_FALSE(fs::exists(folder / "m.json"));
}

}  // namespace

// The mod system's JSON from outside, as a hostile or careless mod brings it:
// manifests, option files and "mods.json" nested deeper than any of ours are
// refused before a tree is built, and a manifest of many options and entries is
// read in time that grows with its size.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "kalvo/mods/config.h"
#include "kalvo/mods/mod_files.h"
#include "kalvo/mods/mods_list.h"
#include "support/cartridge.h"
#include "support/mod_kit.h"

namespace outside_json_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using kalvo::config::OptionValue;
using kalvo::mods::ModOpenStatus;

// `depth` arrays, one inside the other.
std::string nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

ModOpenStatus parse(const std::string& text, std::string& detail, kalvo::config::Config& config) {
    kalvo::mods::ModDescriptor descriptor;
    return kalvo::mods::parse_mod_manifest(descriptor, std::vector<uint8_t>(text.begin(), text.end()), detail,
                                           config);
}

// A manifest whose "authors" value is `value` (text spliced in as it stands).
std::string manifest_with_authors(const std::string& value) {
    std::string text = fh_test::mod_manifest_text("m", {{"authors", "@"}});
    return text.replace(text.find("\"@\""), 3, value);
}

TEST(OutsideJsonTest, ManifestsNestedTooDeepAreRefusedAndSaySo) {
    struct Case {
        size_t depth;  // of the "authors" value; the manifest's object adds one
        ModOpenStatus status;
    };
    // 63 arrays in the root object are 64 levels: read (and refused as authors); 64 are one too many.
    const Case cases[] = {{63, ModOpenStatus::incorrect_manifest_field_type},
                          {64, ModOpenStatus::failed_to_parse_manifest},
                          {500000, ModOpenStatus::failed_to_parse_manifest}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        std::string detail;
        kalvo::config::Config config;
        EXPECT_EQ(parse(manifest_with_authors(nested(c.depth)), detail, config), c.status);
        if (c.status == ModOpenStatus::failed_to_parse_manifest) {
            EXPECT_NE(detail.find("nested deeper than 64 levels"), std::string::npos) << detail;
        }
    }
}

TEST(OutsideJsonTest, DeepListsAndOptionFilesFallBackToTheirBackups) {
    fh_test::TempFolder temp;
    const fs::path folder = temp.path();
    const std::string deep = nested(400000);

    fh_test::write_loose_mod(folder, {{"mods.json", deep}, {"mods.json.bak", R"({"enabled_mods": ["kept"]})"}});
    std::string latest;
    std::set<std::string> enabled;
    std::vector<std::string> order;
    bool corrupt = true;
    EXPECT_TRUE(kalvo::mods::read_mods_list(folder / "mods.json", latest, enabled, order, &corrupt));
    EXPECT_EQ(enabled, std::set<std::string>{"kept"});
    EXPECT_FALSE(corrupt);
    fs::remove(folder / "mods.json.bak");
    EXPECT_FALSE(kalvo::mods::read_mods_list(folder / "mods.json", latest, enabled, order, &corrupt));
    EXPECT_TRUE(corrupt) << "a list that is there but cannot be read is reported";

    fh_test::write_loose_mod(folder, {{"m.json", deep}, {"m.json.bak", R"({"mod_id": "m", "storage": {"n": 4}})"}});
    kalvo::config::Config config;
    config.set_id("m");
    config.set_folder(folder);
    config.add_number_option("n", "N", "", 0, 10, 1, 0, false, 1, false);
    kalvo::mods::parse_mod_config_storage("m", config);
    EXPECT_EQ(config.value_of("n"), OptionValue{4.0});
    // Without a backup the values stay, and the file's refusal says why.
    fs::remove(folder / "m.json.bak");
    config.store_value("n", OptionValue{7.0});
    testing::internal::CaptureStderr();
    kalvo::mods::parse_mod_config_storage("m", config);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(config.value_of("n"), OptionValue{7.0});
    EXPECT_NE(err.find("m.json and its backup cannot be read: arrays and objects nested deeper than 64 levels"),
              std::string::npos)
        << err;
}

// 174,000 Enum entries, then 2,000 options whose conditions name that Enum and
// a Bool: a manifest of many options and entries, at the size the program met
// it (reading it took minutes when each entry was compared with every earlier
// one). The text is written out directly: building it as a tree would cost the
// test more than the reading.
std::string wide_manifest(uint32_t entries, uint32_t dependents, const std::string& extra_entry) {
    std::string options = R"({"id": "big", "name": "Big", "type": "Enum", "default": "V)" +
                          std::to_string(entries - 1) + R"(", "options": [)";
    for (uint32_t i = 0; i < entries; ++i) options += (i ? ", \"v" : "\"v") + std::to_string(i) + "\"";
    if (!extra_entry.empty()) options += ", \"" + extra_entry + "\"";
    options += R"(]}, {"id": "flag", "name": "Flag", "type": "Bool"})";
    for (uint32_t d = 0; d < dependents; ++d) {
        const std::string id = "d" + std::to_string(d);
        options += R"(, {"id": ")" + id + R"(", "name": ")" + id + R"(", "type": "Bool", )" +
                   R"("disabled_from": {"id": "flag", "matches": false}, )" +
                   R"("hidden_from": {"id": "big", "matches": ["V)" + std::to_string(d * 30) + R"(", "v1"]}})";
    }
    std::string text = fh_test::mod_manifest_text("m", {{"config_schema", {{"options", "@"}}}});
    return text.replace(text.find("\"@\""), 3, "[" + options + "]");
}

TEST(OutsideJsonTest, AManifestOfManyEntriesAndOptionsIsReadWhole) {
    constexpr uint32_t entries = 174000, dependents = 2000;
    fh_test::TempFolder temp;
    std::string detail;
    kalvo::config::Config config;
    config.set_id("m");
    config.set_folder(temp.path());
    ASSERT_EQ(parse(wide_manifest(entries, dependents, ""), detail, config), ModOpenStatus::good) << detail;
    const auto& big = std::get<kalvo::config::EnumData>(config.option_by_id("big").data);
    EXPECT_EQ(big.entries.size(), entries);
    EXPECT_EQ(big.default_value, entries - 1) << "the default matched without regard to case";
    const auto& hidden = config.schema().hidden_rules.values;
    EXPECT_EQ(hidden.size(), dependents);
    EXPECT_EQ(hidden.at({2 + 100, 0}), (std::vector<OptionValue>{OptionValue{uint32_t{3000}}, OptionValue{uint32_t{1}}}));
    EXPECT_EQ(config.schema().disabled_rules.dependents_of.at(1).size(), dependents);

    // The stored values go through the rules: every dependent starts disabled.
    kalvo::mods::parse_mod_config_storage("m", config);
    for (uint32_t d = 0; d < dependents; d += 333) EXPECT_TRUE(config.is_disabled_at(2 + d)) << d;
    EXPECT_TRUE(config.pending_changes().empty());

    // One entry more that equals an earlier one but for case is still a duplicate.
    kalvo::config::Config again;
    EXPECT_EQ(parse(wide_manifest(1000, 0, "V17"), detail, again), ModOpenStatus::duplicate_enum_strings);
    EXPECT_EQ(detail, "options");
}

}  // namespace
}  // namespace outside_json_test

// Stored mod options: any bytes as a mod's configuration file, read against a
// configuration of every option kind with the mod's check. Reading never throws,
// and the values read write back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kalvo/mods/config.h"
#include <nlohmann/json.hpp>

#include "kalvo/mods/mod_files.h"
#include "kit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kalvo::config::Config config;
    config.set_id("m");
    config.set_folder(fuzz::scratch_folder());
    config.add_enum_option("quality", "Quality", "", {{0, "Low", "Low"}, {1, "High", "High"}}, 0, false);
    config.add_number_option("count", "Count", "", 0, 10, 1, 0, false, 1, false);
    config.add_number_option("scale", "Scale", "", 0, 10, 0.5, 2, true, 1, false);
    config.add_string_option("name", "Name", "", "x", false);
    config.add_bool_option("on", "On", "", false, false);
    config.add_disabled_rule("scale", "on", {kalvo::config::OptionValue{true}});
    config.add_hidden_rule("name", "quality", {kalvo::config::OptionValue{uint32_t{1}}});
    fuzz::put_file(fuzz::scratch_folder() / "m.json", data, size);
    fuzz::put_file(fuzz::scratch_folder() / "m.json.bak", nullptr, 0);
    kalvo::mods::parse_mod_config_storage("m", config);
    (void)config.to_json().dump();
    return 0;
}

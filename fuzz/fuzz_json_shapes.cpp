// Every reader of outside JSON with deep and wide texts, which mutating bytes
// alone would take long to grow. The input describes a text: a reader byte, a
// repeat count (three bytes, at most 200,000), a unit (a length byte, then the
// bytes; each '#' in it becomes the repetition's number), a closer (a length
// byte, then the bytes) and the frame, the rest: the units, then as many
// closers, take the place of the frame's first '@' (or follow the frame). So
// "[" with "]" nests, and "\"v#\"," with "" lists distinct entries. The text goes
// to one reader: a mod manifest, "mods.json", a mod's option file, a texture pack
// database, a preset library or the renderer's user configuration. Each must
// refuse or read it without crashing, and in time that grows with its size.
#include <cstddef>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/user_configuration.h"
#include "kalvo/json_input.h"
#include "kalvo/mods/config.h"
#include "kalvo/mods/mod_files.h"
#include "kalvo/mods/mods_list.h"
#include "kit.h"
#include "textures/replacement_database.h"
#include "tools/presets.h"

namespace {

constexpr uint32_t max_repeats = 200000;
constexpr size_t max_text = size_t{4} << 20;

std::string bytes_of(fuzz::Input& in, size_t n) {
    if (n > in.left()) n = in.left();
    std::string s(reinterpret_cast<const char*>(in.rest()), n);
    for (size_t i = 0; i < n; ++i) in.byte();
    return s;
}

std::string shaped_text(fuzz::Input& in) {
    uint32_t repeats = static_cast<uint32_t>(in.byte()) << 16;
    repeats |= static_cast<uint32_t>(in.byte()) << 8;
    repeats |= in.byte();
    if (repeats > max_repeats) repeats = max_repeats;
    const std::string unit = bytes_of(in, in.byte() % 33);
    const std::string closer = bytes_of(in, in.byte() % 9);
    const std::string frame = bytes_of(in, in.left());
    std::string middle;
    for (uint32_t i = 0; i < repeats && middle.size() < max_text; ++i)
        for (char c : unit) {
            if (c == '#') middle += std::to_string(i);
            else middle += c;
        }
    for (uint32_t i = 0; i < repeats && middle.size() < 2 * max_text; ++i) middle += closer;
    const size_t at = frame.find('@');
    return at == std::string::npos ? frame + middle : frame.substr(0, at) + middle + frame.substr(at + 1);
}

void manifest(const std::string& text) {
    kalvo::mods::ModDescriptor descriptor;
    kalvo::config::Config config;
    config.set_id("m");
    config.set_folder(fuzz::scratch_folder());
    std::string detail;
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    if (kalvo::mods::parse_mod_manifest(descriptor, bytes, detail, config) != kalvo::mods::ModOpenStatus::good)
        return;
    // The stored values then go through the rules, as when the mod is opened.
    fuzz::put_file(fuzz::scratch_folder() / "m.json", nullptr, 0);
    kalvo::mods::parse_mod_config_storage("m", config);
}

void mods_list(const std::string& text) {
    const auto path = fuzz::scratch_folder() / "mods.json";
    fuzz::put_file(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    std::string latest;
    std::set<std::string> enabled;
    std::vector<std::string> order;
    kalvo::mods::read_mods_list(path, latest, enabled, order);
}

void option_file(const std::string& text) {
    kalvo::config::Config config;
    config.set_id("m");
    config.set_folder(fuzz::scratch_folder());
    config.add_enum_option("e", "E", "", {{0, "A", "A"}, {1, "B", "B"}}, 0, false);
    config.add_number_option("n", "N", "", 0, 10, 1, 0, false, 1, false);
    config.add_disabled_rule("n", "e", {kalvo::config::OptionValue{uint32_t{1}}});
    fuzz::put_file(fuzz::scratch_folder() / "m.json", reinterpret_cast<const uint8_t*>(text.data()), text.size());
    fuzz::put_file(fuzz::scratch_folder() / "m.json.bak", nullptr, 0);
    kalvo::mods::parse_mod_config_storage("m", config);
}

void pack_database(const std::string& text) {
    nlohmann::json document;
    std::string error;
    if (!kalvo::parse_json(text, document, error)) return;
    try {
        (void)Vesmer::ReplacementDatabase::fromJson(document);
    } catch (const nlohmann::json::exception&) {
    }
}

void preset_library(const std::string& text) {
    Vesmer::PresetSceneLibrary library;
    std::string error;
    library.addFromText(text, error);
}

void user_configuration(const std::string& text) {
    std::istringstream stream(text);
    Vesmer::UserConfiguration config;
    Vesmer::readUserConfiguration(stream, config);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::QuietStderr quiet;
    fuzz::Input in(data, size);
    const uint8_t reader = in.byte();
    const std::string text = shaped_text(in);
    switch (reader % 6) {
        case 0: manifest(text); break;
        case 1: mods_list(text); break;
        case 2: option_file(text); break;
        case 3: pack_database(text); break;
        case 4: preset_library(text); break;
        default: user_configuration(text); break;
    }
    return 0;
}

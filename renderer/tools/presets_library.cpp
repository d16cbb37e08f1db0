// The library file shared by the four preset kinds: reading, writing, and the
// base record's keys.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

#include <nlohmann/json.hpp>

#include "kalvo/json_input.h"
#include "kalvo/safe_file.h"
#include "tools/json_forms.h"
#include "tools/presets.h"

namespace Vesmer {

using nlohmann::json;

bool PresetBase::readJson(const json& object) {
    enabled = object.value("enabled", false);
    return true;
}

bool PresetBase::writeJson(json& object) const {
    object["enabled"] = enabled;
    return true;
}

namespace {

// A file whose text does not parse is never kept as the backup of a library.
const kalvo::FileCheck& libraryCheck() {
    static const kalvo::FileCheck check{size_t{256} << 20,
                                        [](std::string_view content) { return kalvo::accept_json(content); }};
    return check;
}

} // namespace

template <typename Preset>
void PresetLibrary<Preset>::fromJson(const json& document) {
    for (const json& element : requireArray(document.at("presets"), "presets")) {
        const std::string name = element.value("name", std::string());
        if (name.empty()) {
            continue;
        }
        Preset preset;
        if (preset.readJson(element)) {
            presets.insert_or_assign(name, std::move(preset));
        }
    }
}

template <typename Preset>
void PresetLibrary<Preset>::toJson(json& document) const {
    document = json::object();
    json& list = document["presets"] = json::array();
    for (const auto& [name, preset] : presets) {
        json object = json::object();
        object["name"] = name;
        preset.writeJson(object);
        list.push_back(std::move(object));
    }
}

template <typename Preset>
std::string PresetLibrary<Preset>::toText() const {
    json document;
    toJson(document);
    // A name cut inside a character by the editors' 255-byte fields is written
    // with the replacement character rather than failing the whole save.
    return document.dump(4, ' ', false, json::error_handler_t::replace) + "\n";
}

template <typename Preset>
bool PresetLibrary<Preset>::addFromText(std::string_view text, std::string& error) {
    json document;
    if (!kalvo::parse_json(text, document, error)) {
        return false;
    }
    // Read into a copy, so that a fault halfway through the list adds nothing.
    PresetLibrary<Preset> merged;
    merged.presets = presets;
    try {
        merged.fromJson(document);
    } catch (const json::exception& e) {
        error = e.what();
        return false;
    }
    presets = std::move(merged.presets);
    return true;
}

template <typename Preset>
bool PresetLibrary<Preset>::load(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
        std::fprintf(stderr, "Unable to open file at %s.\n", path.c_str());
        return false;
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        std::fprintf(stderr, "Unable to read file at %s.\n", path.c_str());
        return false;
    }
    std::string error;
    if (!addFromText(text, error)) {
        std::fprintf(stderr, "Unable to read the preset library at %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

template <typename Preset>
bool PresetLibrary<Preset>::save(const std::filesystem::path& path) const {
    std::ofstream out;
    kalvo::begin_safe_write(out, path, std::ios::binary);
    if (!out.is_open()) {
        std::fprintf(stderr, "Unable to save file to %s.\n", path.c_str());
        return false;
    }
    out << toText();
    out.close();
    if (out.fail() || !kalvo::finish_safe_write(path, libraryCheck())) {
        // The old file, if any, is still whole under its name.
        std::error_code ignored;
        std::filesystem::remove(kalvo::safe_write_temp_path(path), ignored);
        std::fprintf(stderr, "Error when saving file to %s.\n", path.c_str());
        return false;
    }
    return true;
}

template struct PresetLibrary<PresetScene>;
template struct PresetLibrary<PresetDrawCall>;
template struct PresetLibrary<PresetMaterial>;
template struct PresetLibrary<PresetLights>;

} // namespace Vesmer

/*
 * Turns light presets to and from JSON, adds their enabled lights to a frame's list, and finds
 * free names for lights. One visitor names the keys of a light's description, and the reader, the
 * writer and the file shape all run through it, so a key added there reaches all three. Lights
 * arrive by two routes, the loop in readJson or single records that a library reader hands to
 * readLight, and both end in a map keyed by light name.
 */
#include <cctype>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "common/json_forms.h"
#include "tools/presets.h"

namespace Vesmer {

using nlohmann::json;

// Appends without clearing, so lights already in the frame stay. A light needs both switches on,
// its preset's and its own; the order follows the maps, by preset name and then by light name.
void appendPresetLights(const PresetLightsLibrary& library, std::vector<LightDescription>& frameLights) {
    for (const auto& [presetName, preset] : library.presets) {
        if (!preset.enabled) {
            continue;
        }
        for (const auto& [lightName, light] : preset.lights) {
            if (light.enabled) {
                frameLights.push_back(light.description);
            }
        }
    }
}

namespace {

// The light's keys in record order; an absent key reads as a default record's
// value.
template <typename Light, typename Visit>
void visitLightMembers(Light& light, Visit&& visit) {
    static const LightDescription absent;
    visit("position", light.position, absent.position);
    visit("direction", light.direction, absent.direction);
    visit("diffuseColor", light.diffuseColor, absent.diffuseColor);
    visit("attenuationRadius", light.attenuationRadius, absent.attenuationRadius);
    visit("pointRadius", light.pointRadius, absent.pointRadius);
    visit("spotFalloffCosine", light.spotFalloffCosine, absent.spotFalloffCosine);
    visit("spotMaxCosine", light.spotMaxCosine, absent.spotMaxCosine);
    visit("specularColor", light.specularColor, absent.specularColor);
    visit("shadowOffset", light.shadowOffset, absent.shadowOffset);
    visit("attenuationExponent", light.attenuationExponent, absent.attenuationExponent);
    visit("flickerIntensity", light.flickerIntensity, absent.flickerIntensity);
    visit("groupBits", light.groupBits, absent.groupBits);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Adds one to the decimal number the name's trailing digits form; false when
// the carry ran past the first character (all nines became all zeros).
bool incrementTrailingNumber(std::string& name) {
    // Walks from the last character, turning nines to zeros until something takes the carry:
    // "lamp09" becomes "lamp10". When the carry meets a character that is no digit, a 1 goes in
    // right after it, so "lamp99" becomes "lamp100". Only a name made of nothing but nines, or an
    // empty one, runs out of characters.
    for (size_t i = name.size(); i-- > 0;) {
        if (!isDigit(name[i])) {
            name.insert(name.begin() + static_cast<std::ptrdiff_t>(i + 1), '1');
            return true;
        }
        if (name[i] != '9') {
            ++name[i];
            return true;
        }
        name[i] = '0';
    }
    return false;
}

} // namespace

json writeLightDescription(const LightDescription& light) {
    json object = json::object();
    visitLightMembers(light, JsonMemberWriter{object});
    return object;
}

LightDescription readLightDescription(const json& object) {
    LightDescription light;
    visitLightMembers(light, JsonMemberReader{requireObject(object, "description")});
    return light;
}

bool PresetLights::readJson(const json& object) {
    if (!PresetBase::readJson(object)) {
        return false;
    }
    const auto list = object.find("lights");
    if (list == object.end()) {
        // A preset without the "lights" key is refused, and the library reader then leaves it out
        // without failing the file. An empty list is accepted.
        return false;
    }
    for (const json& element : requireArray(*list, "lights")) {
        readLight(element, lights);
    }
    return true;
}

void PresetLights::readLight(const json& element, std::map<std::string, LightEntry>& lights) {
    // A light needs all three keys; a missing one fails the library read.
    const std::string name = element.at("name").get<std::string>();
    // Nameless elements are skipped before their other keys are looked up, so a missing
    // "description" fails the read only for a named light.
    if (name.empty()) {
        return;
    }
    LightEntry entry;
    entry.description = readLightDescription(element.at("description"));
    entry.enabled = element.at("enabled").get<bool>();
    // When a name comes twice the later light wins.
    lights.insert_or_assign(name, entry);
}

JsonShapePtr PresetLights::fileShape() {
    static const JsonShapePtr shape = [] {
        JsonShapeMembers description;
        // Only gives the visitor members to walk; the shape is built once and shared afterwards.
        LightDescription light;
        visitLightMembers(light, JsonMemberShape{description});
        const JsonShapePtr leaf = JsonShape::leaf();
        const JsonShapePtr element = JsonShape::object(
            {{"name", leaf}, {"description", JsonShape::object(std::move(description))}, {"enabled", leaf}});
        JsonShapeMembers members = baseShapeMembers();
        members.emplace_back("lights", JsonShape::records(element, LightList));
        return JsonShape::object(std::move(members));
    }();
    return shape;
}

bool PresetLights::writeJson(json& object) const {
    if (!PresetBase::writeJson(object)) {
        return false;
    }
    json& list = object["lights"] = json::array();
    for (const auto& [name, entry] : lights) {
        json element = json::object();
        element["name"] = name;
        element["description"] = writeLightDescription(entry.description);
        element["enabled"] = entry.enabled;
        list.push_back(std::move(element));
    }
    return true;
}

// A base ending in a digit counts up from the next number, so "lamp9" gives "lamp10" even when
// "lamp9" is free. Another base gets a suffix, "lamp_000" first.
std::string makeUniqueName(const std::map<std::string, LightEntry>& lights, const std::string& base) {
    if (!base.empty() && isDigit(base.back())) {
        std::string name = base;
        // Each step adds one, so the names tried are all distinct until the count
        // wraps to all zeros, which ends the search.
        while (incrementTrailingNumber(name)) {
            if (!lights.contains(name)) {
                return name;
            }
        }
        // Only an all-digit base gets here: "98" tries "99", wraps to "00", and that last name is
        // tested too before suffixes are tried.
        if (!lights.contains(name)) {
            return name;
        }
    }
    for (uint64_t i = 0;; ++i) {
        char suffix[32];
        // Three digits are a minimum width, so "_1000" follows "_999"; 32 bytes hold even the
        // largest 64-bit count.
        std::snprintf(suffix, sizeof(suffix), "_%03llu", static_cast<unsigned long long>(i));
        std::string name = base + suffix;
        if (!lights.contains(name)) {
            return name;
        }
    }
}

} // namespace Vesmer

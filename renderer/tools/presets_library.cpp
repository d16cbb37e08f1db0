// The library file shared by the four preset kinds: reading, writing, and the
// base record's keys.
#include <cstdio>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "kalvo/json_input.h"
#include "kalvo/safe_file.h"
#include "common/json_forms.h"
#include "common/json_records.h"
#include "common/platform.h"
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

JsonShapeMembers PresetBase::baseShapeMembers() {
    return {{"name", JsonShape::leaf()}, {"enabled", JsonShape::leaf()}};
}

namespace {

// A file whose text does not parse is never kept as the backup of a library.
const kalvo::FileCheck& libraryCheck() {
    static const kalvo::FileCheck check{size_t{256} << 20,
                                        [](std::string_view content) { return kalvo::accept_json(content); }};
    return check;
}

} // namespace

namespace {

constexpr int PresetList = 0;

// What a library reader reads of a file of the kind.
template <typename Preset>
const JsonShape& libraryShape() {
    static const JsonShapePtr shape = JsonShape::object(
        {{"presets", JsonShape::records(Preset::fileShape(), PresetList)}});
    return *shape;
}

// Receives the elements of "presets" (and, for light presets, of each one's "lights") as the
// parser completes them. The first fault is kept and raised only once the whole text has parsed,
// so that a text that does not parse says so, and faults come in the order a reader of the whole
// tree meets them. An element past the limits is such a fault: it ends the list's reading, so a
// file far past them costs its parse and no more presets than the limit.
template <typename Preset>
class LibrarySink final : public JsonRecordSink {
public:
    explicit LibrarySink(const PresetLibraryLimits& limits) : m_limits(limits) {}

    void beginList(int list) override {
        if (list == PresetList) {
            // A repeated "presets" starts over, as the whole tree holds its last occurrence only.
            m_added.clear();
            m_fault = nullptr;
            m_presetsRead = 0;
            m_lightsTaken = 0;
        }
        m_lights.clear();
        m_lightFault = nullptr;
        m_lightsRead = 0;
    }

    bool record(int list, const json& element) override {
        if (list != PresetList) {
            return readLight(element);
        }
        if (++m_presetsRead > m_limits.presets) {
            m_fault = tooMany(m_limits.presets, "presets");
            return false;
        }
        try {
            const std::string name = element.value("name", std::string());
            Preset preset;
            if (!name.empty() && preset.readJson(element)) {
                if constexpr (std::is_same_v<Preset, PresetLights>) {
                    // The element's "lights" came as records; its tree holds the list empty.
                    if (m_lightFault != nullptr) {
                        std::rethrow_exception(m_lightFault);
                    }
                    m_lightsTaken += m_lightsRead;
                    preset.lights = std::move(m_lights);
                }
                // A name read again replaces the earlier one in its node: each preset has one.
                auto [place, added] = m_added.try_emplace(name, std::move(preset));
                if (!added) {
                    place->second = std::move(preset);
                }
            }
        } catch (const json::exception&) {
            m_fault = std::current_exception();
        } catch (const std::length_error&) {
            m_fault = std::current_exception(); // the element's lights passed the limit
        }
        m_lights.clear();
        m_lightFault = nullptr;
        m_lightsRead = 0;
        return m_fault == nullptr;
    }

    // Adds what was read to presets, given what remains of the document, or raises the fault.
    // Each preset's node moves from the reading into presets, or its value replaces the one
    // held under its name: nothing is copied and no second node is made.
    void finish(const json& document, std::map<std::string, Preset>& presets) {
        requireArray(document.at("presets"), "presets");
        if (m_fault != nullptr) {
            std::rethrow_exception(m_fault);
        }
        while (!m_added.empty()) {
            auto node = m_added.extract(m_added.begin());
            const auto held = presets.insert(presets.end(), std::move(node));
            if (!node.empty()) {
                held->second = std::move(node.mapped()); // the name was held: the file's replaces it
            }
        }
    }

private:
    static std::exception_ptr tooMany(size_t limit, const char* what) {
        return std::make_exception_ptr(
            std::length_error("it holds more than " + std::to_string(limit) + " " + what));
    }

    bool readLight(const json& element) {
        if constexpr (std::is_same_v<Preset, PresetLights>) {
            // A preset's lights count as they are read, beside those of the presets taken before.
            if (m_lightsTaken + ++m_lightsRead > m_limits.lights) {
                m_lightFault = tooMany(m_limits.lights, "lights");
                return false;
            }
            try {
                PresetLights::readLight(element, m_lights);
                return true;
            } catch (const json::exception&) {
                m_lightFault = std::current_exception();
            }
        }
        return false;
    }

    const PresetLibraryLimits m_limits;
    std::map<std::string, Preset> m_added; // a name read again replaces the earlier one
    std::exception_ptr m_fault;
    size_t m_presetsRead = 0;                   // elements of this "presets", the skipped ones too
    std::map<std::string, LightEntry> m_lights; // of the element being read
    std::exception_ptr m_lightFault;
    size_t m_lightsRead = 0;  // elements of the element's "lights"
    size_t m_lightsTaken = 0; // lights of the presets taken so far
};

} // namespace

template <typename Preset>
void PresetLibrary<Preset>::fromJson(const json& document, const PresetLibraryLimits& limits) {
    LibrarySink<Preset> sink(limits);
    json rest;
    readJsonRecords(document, libraryShape<Preset>(), sink, rest);
    sink.finish(rest, presets);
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
bool PresetLibrary<Preset>::addFromText(std::string_view text, std::string& error, const PresetLibraryLimits& limits) {
    LibrarySink<Preset> sink(limits);
    json rest;
    if (!readJsonRecords(text, libraryShape<Preset>(), sink, rest, error)) {
        return false;
    }
    try {
        sink.finish(rest, presets);
    } catch (const json::exception& e) {
        error = e.what();
        return false;
    } catch (const std::length_error& e) {
        error = e.what();
        return false;
    }
    return true;
}

template <typename Preset>
bool PresetLibrary<Preset>::load(const std::filesystem::path& path, const PresetLibraryLimits& limits) {
    std::string text;
    int systemError = 0;
    switch (platformReadRegularFile(path, MaxRecordFileBytes, text, systemError)) {
    case PlatformFileRead::Read:
        break;
    case PlatformFileRead::NotOpened:
        std::fprintf(stderr, "Unable to open file at %s.\n", path.c_str());
        return false;
    case PlatformFileRead::NotRegular:
        std::fprintf(stderr, "Unable to read the preset library at %s: it is not a regular file\n", path.c_str());
        return false;
    case PlatformFileRead::TooLarge:
        std::fprintf(stderr, "Unable to read the preset library at %s: it is larger than %llu bytes\n", path.c_str(),
                     static_cast<unsigned long long>(MaxRecordFileBytes));
        return false;
    case PlatformFileRead::ReadFailed:
        std::fprintf(stderr, "Unable to read file at %s.\n", path.c_str());
        return false;
    }
    std::string error;
    if (!addFromText(text, error, limits)) {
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

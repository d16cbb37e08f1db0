// The library file shared by the four preset kinds: reading, writing, and the
// base record's keys.
#include <cstdio>
#include <exception>
#include <fstream>
#include <system_error>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "kalvo/json_input.h"
#include "kalvo/safe_file.h"
#include "common/json_forms.h"
#include "common/json_records.h"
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
// tree meets them.
template <typename Preset>
class LibrarySink final : public JsonRecordSink {
public:
    void beginList(int list) override {
        if (list == PresetList) {
            m_added.clear();
            m_fault = nullptr;
        }
        m_lights.clear();
        m_lightFault = nullptr;
    }

    bool record(int list, const json& element) override {
        if (list != PresetList) {
            return readLight(element);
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
                    preset.lights = std::move(m_lights);
                }
                m_added.insert_or_assign(name, std::move(preset));
            }
        } catch (const json::exception&) {
            m_fault = std::current_exception();
        }
        m_lights.clear();
        m_lightFault = nullptr;
        return m_fault == nullptr;
    }

    // Adds what was read to presets, given what remains of the document, or raises the fault.
    void finish(const json& document, std::map<std::string, Preset>& presets) {
        requireArray(document.at("presets"), "presets");
        if (m_fault != nullptr) {
            std::rethrow_exception(m_fault);
        }
        for (auto& [name, preset] : m_added) {
            presets.insert_or_assign(name, std::move(preset));
        }
    }

private:
    bool readLight(const json& element) {
        if constexpr (std::is_same_v<Preset, PresetLights>) {
            try {
                PresetLights::readLight(element, m_lights);
                return true;
            } catch (const json::exception&) {
                m_lightFault = std::current_exception();
            }
        }
        return false;
    }

    std::map<std::string, Preset> m_added; // a name read again replaces the earlier one
    std::exception_ptr m_fault;
    std::map<std::string, LightEntry> m_lights; // of the element being read
    std::exception_ptr m_lightFault;
};

} // namespace

template <typename Preset>
void PresetLibrary<Preset>::fromJson(const json& document) {
    LibrarySink<Preset> sink;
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
bool PresetLibrary<Preset>::addFromText(std::string_view text, std::string& error) {
    LibrarySink<Preset> sink;
    json rest;
    if (!readJsonRecords(text, libraryShape<Preset>(), sink, rest, error)) {
        return false;
    }
    try {
        sink.finish(rest, presets);
    } catch (const json::exception& e) {
        error = e.what();
        return false;
    }
    return true;
}

template <typename Preset>
bool PresetLibrary<Preset>::load(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
        std::fprintf(stderr, "Unable to open file at %s.\n", path.c_str());
        return false;
    }
    // The size is only a first guess: the file may be no regular file, or grow meanwhile.
    std::string text;
    std::error_code sizeUnknown;
    const uintmax_t size = std::filesystem::file_size(path, sizeUnknown);
    bool tooLarge = !sizeUnknown && size > MaxRecordFileBytes;
    if (!sizeUnknown && !tooLarge) {
        text.resize(size_t(size));
        in.read(text.data(), std::streamsize(size));
        text.resize(size_t(in.gcount()));
    }
    char piece[1 << 16];
    while (!tooLarge && (in.read(piece, sizeof(piece)) || in.gcount() > 0)) {
        tooLarge = text.size() + size_t(in.gcount()) > MaxRecordFileBytes;
        text.append(piece, tooLarge ? 0 : size_t(in.gcount()));
    }
    if (tooLarge) {
        std::fprintf(stderr, "Unable to read the preset library at %s: it is larger than %llu bytes\n", path.c_str(),
                     static_cast<unsigned long long>(MaxRecordFileBytes));
        return false;
    }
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

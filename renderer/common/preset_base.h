#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/json_records.h"

namespace Vesmer {

// A named set of rendering parameters that a developer edits while the game runs
// and keeps in a JSON library file. Every kind derives from this base and reads
// and writes its own keys after the base's; a new preset is enabled.
struct PresetBase {
    virtual ~PresetBase() = default;
    // Fills the preset from one element of a library's "presets" list; false when
    // the element is not a usable preset of the kind (the library then skips it).
    // A value of the wrong JSON type raises the JSON library's error. The base
    // reads "enabled", false when absent.
    virtual bool readJson(const nlohmann::json& object);
    // Stores the preset's members into the object; the base writes "enabled".
    virtual bool writeJson(nlohmann::json& object) const;
    // The keys of a library element that the library and the base read ("name", "enabled").
    // Each kind adds its own for the shape of its elements, its static fileShape(): what the
    // library reads of a file without the file's tree (common/json_records.h).
    static JsonShapeMembers baseShapeMembers();

    bool operator==(const PresetBase&) const = default;

    bool enabled = true;
};

// How much one read of a library may yield. The size bound (MaxRecordFileBytes) holds the text,
// not what it yields: 64 MiB of the smallest presets ({"name":"p1234567"}) is about 3.6 million
// of them, and of materials about 1.9 million, which took gigabytes and many seconds to hold.
// So each list is also bounded by count as it is read, far above any real library: a
// developer's library holds hundreds, and 100,000 presets as the tools write them (indented,
// every key) are already past the size bound, so the count binds only on compact text. A load
// at the bound holds its text and some tens of MiB of presets and takes a fraction of a second
// at -O2 (see bench/pack_bounds_bench); an element past the bound ends the reading and the
// library is refused, as a file past the size bound is.
// Every element of "presets" counts, those the kind skips too.
constexpr size_t MaxLibraryPresets = 100000;
// The light presets' lights, all of the library's together (a light is 80 bytes and its name;
// 100,000 of them hold about 20 MiB). A real preset holds tens.
constexpr size_t MaxLibraryLights = 100000;

struct PresetLibraryLimits {
    size_t presets = MaxLibraryPresets; // elements of the "presets" list
    size_t lights = MaxLibraryLights;   // elements of every light preset's "lights" list together
};

// Presets of one kind by name. Names are unique and never empty, and every
// listing, file and renderer pass visits them in byte-wise name order (upper
// case before lower case).
//
// The file is one object whose "presets" list holds an object per preset in
// name order, each with "name", "enabled" and the kind's keys, written with
// every object's keys sorted, an indent of four spaces and one final newline.
template <typename PresetType>
struct PresetLibrary {
    using Preset = PresetType;

    std::map<std::string, Preset> presets;

    // Adds the presets of the file at path to those held, a name read again
    // replacing the one held. A file that cannot be opened, is no regular file
    // (a FIFO or a device is refused at once, never waited on), is larger than
    // MaxRecordFileBytes, holds more presets or lights than the limits, is not
    // JSON or holds a value of the wrong type is reported in one line naming the
    // path and answers false; the library is then left as it was.
    bool load(const std::filesystem::path& path, const PresetLibraryLimits& limits = {});
    // Writes the whole library to path through a temporary file, keeping the old
    // file as its backup, so a failed save leaves the old file whole. False, with
    // one line naming the path, when the file could not be written.
    bool save(const std::filesystem::path& path) const;

    // Adds the presets of a library document: elements with an empty or missing
    // name, or that the kind does not accept, are skipped. Raises the JSON
    // library's errors on a value of the wrong type, and std::length_error past
    // the limits, and then adds nothing.
    void fromJson(const nlohmann::json& document, const PresetLibraryLimits& limits = {});
    // The library's document: {"presets": [...]} in name order.
    void toJson(nlohmann::json& document) const;

    // The file's text, as save writes it.
    std::string toText() const;
    // Parses a file's text and adds its presets, all or nothing; false with the
    // reason in error (the library unchanged) when the text is not a library
    // or holds more than the limits ("it holds more than N presets").
    // The text's tree is never built: memory is the text, the presets (each held
    // once, in the node it keeps in presets) and one element's small tree.
    bool addFromText(std::string_view text, std::string& error, const PresetLibraryLimits& limits = {});
};

} // namespace Vesmer

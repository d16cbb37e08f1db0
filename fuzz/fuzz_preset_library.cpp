// The preset library files of the four kinds: any bytes read as a library (the
// first byte picks the kind and, in its upper bits, small count bounds so that
// lists past them are reached; zero bits keep the tools' bounds) from their text, without the text's tree, taken or
// refused as the whole-tree parse and the reader of the parsed tree take or
// refuse them, with the same message and the same presets; then the library
// written and read back to the same text, as a save and a later load would.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kalvo/json_input.h"
#include "tools/presets.h"

namespace {

template <typename Library>
void readAndWrite(std::string_view text, const Vesmer::PresetLibraryLimits& limits) {
    Library library;
    std::string error;
    const bool read = library.addFromText(text, error, limits);
    if (!read && !library.presets.empty()) __builtin_trap();  // a failed read adds nothing

    nlohmann::json document;
    std::string treeError;
    if (!kalvo::parse_json(text, document, treeError)) {
        if (read || error != treeError) __builtin_trap();
        return;
    }
    Library fromTree;
    try {
        fromTree.fromJson(document, limits);
        if (!read || fromTree.toText() != library.toText()) __builtin_trap();
    } catch (const nlohmann::json::exception& fault) {
        if (read || error != fault.what()) __builtin_trap();
    } catch (const std::length_error& fault) {
        if (read || error != fault.what() || !fromTree.presets.empty()) __builtin_trap();
    }
    if (!read) {
        return;
    }
    const std::string saved = library.toText();
    Library again;
    if (!again.addFromText(saved, error)) __builtin_trap();
    if (again.toText() != saved) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    Vesmer::PresetLibraryLimits limits;
    if (const size_t presets = (data[0] >> 2) & 7; presets != 0) {
        limits.presets = presets;
    }
    if (const size_t lights = data[0] >> 5; lights != 0) {
        limits.lights = lights;
    }
    switch (data[0] & 3) {
    case 0:
        readAndWrite<Vesmer::PresetSceneLibrary>(text, limits);
        break;
    case 1:
        readAndWrite<Vesmer::PresetLibrary<Vesmer::PresetDrawCall>>(text, limits);
        break;
    case 2:
        readAndWrite<Vesmer::PresetMaterialLibrary>(text, limits);
        break;
    default:
        readAndWrite<Vesmer::PresetLightsLibrary>(text, limits);
        break;
    }
    return 0;
}

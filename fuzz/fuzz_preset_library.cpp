// The preset library files of the four kinds: any bytes read as a library (the
// first byte picks the kind) from their text, without the text's tree, taken or
// refused as the whole-tree parse and the reader of the parsed tree take or
// refuse them, with the same message and the same presets; then the library
// written and read back to the same text, as a save and a later load would.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kalvo/json_input.h"
#include "tools/presets.h"

namespace {

template <typename Library>
void readAndWrite(std::string_view text) {
    Library library;
    std::string error;
    const bool read = library.addFromText(text, error);
    if (!read && !library.presets.empty()) __builtin_trap();  // a failed read adds nothing

    nlohmann::json document;
    std::string treeError;
    if (!kalvo::parse_json(text, document, treeError)) {
        if (read || error != treeError) __builtin_trap();
        return;
    }
    Library fromTree;
    try {
        fromTree.fromJson(document);
        if (!read || fromTree.toText() != library.toText()) __builtin_trap();
    } catch (const nlohmann::json::exception& fault) {
        if (read || error != fault.what()) __builtin_trap();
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
    switch (data[0] & 3) {
    case 0:
        readAndWrite<Vesmer::PresetSceneLibrary>(text);
        break;
    case 1:
        readAndWrite<Vesmer::PresetLibrary<Vesmer::PresetDrawCall>>(text);
        break;
    case 2:
        readAndWrite<Vesmer::PresetMaterialLibrary>(text);
        break;
    default:
        readAndWrite<Vesmer::PresetLightsLibrary>(text);
        break;
    }
    return 0;
}

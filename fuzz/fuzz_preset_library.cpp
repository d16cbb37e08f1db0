// The preset library files of the four kinds: any bytes read as a library (the
// first byte picks the kind), then the library written and read back to the same
// text, as a save and a later load would.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/presets.h"

namespace {

template <typename Library>
void readAndWrite(std::string_view text) {
    Library library;
    std::string error;
    if (!library.addFromText(text, error)) {
        if (!library.presets.empty()) __builtin_trap();  // a failed read adds nothing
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

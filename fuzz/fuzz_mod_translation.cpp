// Mod code through the translation, as the mod system reads a code mod and
// translates it: the symbol file with its code image (split as
// fuzz::split_mod_input says), then every function of an accepted file
// translated to C text with the flags the mod system sets. Whatever the code and its relocations, each function's
// translation ends (translated, refused, or the C generator's error) without
// reading outside the context.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "N64Kalvo/symbol_file.h"
#include "N64Kalvo/translate.h"
#include "kit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The translator's notes go to standard output; they would only bury the fuzzer's.
    static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    std::span<const uint8_t> symbols, image;
    if (!fuzz::split_mod_input(data, size, symbols, image)) return 0;

    N64Kalvo::TranslationContext context;
    if (N64Kalvo::loadSymbolFile(symbols, image, {{0x00001000u, 0}, {0x00200400u, 1}}, context) != 0) return 0;
    context.keepReferenceLo16Hi16 = true;
    context.allowJalAddends = true;
    context.romBytes.assign(image.begin(), image.end());
    std::vector<std::vector<uint32_t>> staticFunctions(context.sections.size());
    // A refused function's one-line reasons would only bury the fuzzer's output.
    const fuzz::QuietStderr quiet_errors;
    for (size_t i = 0; i < context.functions.size(); ++i) {
        std::ostringstream text;
        try {
            N64Kalvo::translateFunctionToC(context, i, text, staticFunctions, true);
        } catch (const std::runtime_error&) {
            // An operand relocation the C text cannot express: refused, as the mod would be.
        }
    }
    return 0;
}

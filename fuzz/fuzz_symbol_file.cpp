// The mod symbol file with its code image, as the mod system reads a code mod.
// The first two bytes (little-endian) say how many of the following bytes are
// the symbol file; the rest is "mod_binary.bin". Whatever the input, the
// result is one of the five, a refused file leaves an empty context, and the
// code words sized for an accepted one fit in the image.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "N64Kalvo/symbol_file.h"
#include "kit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The reader's one-line messages go to standard output; they would only bury the fuzzer's.
    static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    std::span<const uint8_t> symbols, image;
    if (!fuzz::split_mod_input(data, size, symbols, image)) return 0;

    N64Kalvo::TranslationContext context;
    const uint8_t result = N64Kalvo::loadSymbolFile(symbols, image, {{0x00001000u, 0}, {0x00200400u, 1}}, context);
    if (result > 4) std::abort();
    if (result != 0) {
        if (!context.sections.empty() || !context.functions.empty() || !context.importSymbols.empty() ||
            !context.hooks.empty()) {
            std::abort();
        }
        return 0;
    }
    uint64_t codeBytes = 0;
    for (const N64Kalvo::FunctionInfo& function : context.functions) {
        if (function.sectionIndex >= context.sections.size()) std::abort();
        if (static_cast<uint64_t>(function.rom) + 4 * function.words.size() > image.size()) std::abort();
        codeBytes += 4 * function.words.size();
    }
    if (codeBytes > image.size()) std::abort();
    // What an accepted file holds stays within its memory cap.
    uint64_t held = context.sections.size() * sizeof(N64Kalvo::SectionInfo) +
                    context.functions.size() * N64Kalvo::kSymbolFunctionCost + codeBytes;
    for (const N64Kalvo::SectionInfo& section : context.sections)
        held += section.relocations.size() * sizeof(N64Kalvo::RelocInfo);
    if (held > N64Kalvo::symbolFileMemoryCap(symbols.size())) std::abort();
    for (size_t index : context.exportedFunctions) {
        if (index >= context.functions.size()) std::abort();
    }
    for (const N64Kalvo::Callback& callback : context.callbacks) {
        if (callback.functionIndex >= context.functions.size() ||
            callback.dependencyEventIndex >= context.dependencyEvents.size()) {
            std::abort();
        }
    }
    return 0;
}

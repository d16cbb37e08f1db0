// The corpus through the C path, the main proof of the translation: each
// image placed at its link address in console memory, its functions (C text
// from the build-time tool, compiled into this program) registered with the
// runtime's function lookup and called over the image's case table, printing
// what the reference program prints under qemu. Results the console defines
// and qemu does not reproduce are checked against their values instead.
#include <gtest/gtest.h>

#include <map>
#include <span>
#include <string>

#include <fmt/format.h>

#include "corpus_files.h"
#include "corpus_rows.h"
#include "fh_paths.h"
#include "kalvo/sections.h"
#include "kit/c_corpus.h"
#include "kit/corpus.h"
#include "support/console_memory.h"

// Named by the C text's relocation and event macros; the corpus images sit at
// their link addresses, so no relocation and no event reaches them.
uint32_t section_addresses[1] = {};
uint32_t reference_section_addresses[1] = {};
uint32_t base_event_index = 0;

namespace c_corpus_test {

using translator_test::CorpusRow;

class CorpusInC : public fh_test::ConsoleMemoryTest {
protected:
    // "function i result" per row, as the reference driver prints them.
    std::string run(const std::string& image, std::span<const CorpusRow> rows, bool is64 = false) {
        const fh_test::MipsElfImage elf = translator_test::read_image(image);
        for (const fh_test::MipsElfSegment& segment : elf.segments) {
            for (uint32_t i = 0; i < segment.fileSize; ++i) {
                kalvo::write_u8(rdram, segment.vram + i, elf.image[segment.imageOffset + i]);
            }
        }
        const auto found = fh_test::c_corpus_registry().find(image);
        if (found == fh_test::c_corpus_registry().end()) {
            ADD_FAILURE() << "no C text for " << image;
            return {};
        }
        std::map<std::string, uint32_t> addresses;
        for (const fh_test::CCorpusFunction& f : found->second) {
            kalvo::add_function_lookup(f.vram, f.function);
            addresses[f.name] = f.vram;
        }
        return translator_test::run_corpus_rows(rdram, rows, addresses, is64);
    }
};

// Every image of the set, at every optimisation level.
TEST_F(CorpusInC, PrintsWhatQemuMipsPrints) {
    for (const translator_test::CorpusImage& image : translator_test::corpus_images(false)) {
        SCOPED_TRACE(image.image);
        fh_test::clear_console_memory();
        EXPECT_EQ(run(image.image, image.rows), translator_test::run_reference(FH_QEMU_MIPS, image.image));
    }
}

TEST_F(CorpusInC, SixtyFourBitSetPrintsWhatQemuMips64Prints) {
    for (const translator_test::CorpusImage& image : translator_test::corpus_images(true)) {
        SCOPED_TRACE(image.image);
        fh_test::clear_console_memory();
        EXPECT_EQ(run(image.image, image.rows, true), translator_test::run_reference(FH_QEMU_MIPS64, image.image));
    }
}

// Division by zero and conversions no 32-bit integer holds.
TEST_F(CorpusInC, ResultsOnlyTheConsoleDefines) {
    for (const std::string& image : translator_test::console_only_images()) {
        SCOPED_TRACE(image);
        fh_test::clear_console_memory();
        EXPECT_EQ(run(image, translator_test::kConsoleOnly), translator_test::kConsoleOnlyLines);
    }
}

}  // namespace

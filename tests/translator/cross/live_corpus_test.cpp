// The corpus through the live generator: each image's functions translated by
// one generator into one native block, registered with the runtime's lookup
// and called over the image's case table, printing exactly what the reference
// program prints under qemu and what the C path prints. The relocated run
// reads the kit's mod files and places the code away from its link address, so
// every address in the code comes from the section table at run time (and
// every .word or .dword of an address is relocated as the mod system would).
#include <gtest/gtest.h>

#include <map>
#include <span>
#include <string>
#include <vector>

#include "N64Kalvo/symbol_file.h"
#include "corpus_files.h"
#include "corpus_rows.h"
#include "fh_paths.h"
#include "kit/c_corpus.h"
#include "translator/live_kit.h"
#include "support/console_memory.h"

namespace live_corpus_test {

using translator_test::CorpusRow;

class CorpusLive : public fh_test::ConsoleMemoryTest {
protected:
    void placeAtLinkAddress(const fh_test::MipsElfImage& elf) {
        for (const fh_test::MipsElfSegment& segment : elf.segments) {
            for (uint32_t i = 0; i < segment.fileSize; ++i) {
                kalvo::write_u8(rdram, segment.vram + i, elf.image[segment.imageOffset + i]);
            }
        }
    }

    // The C path's lines for the image (its functions registered at their addresses).
    std::string runC(const std::string& image, std::span<const CorpusRow> rows, bool is64) {
        fh_test::clear_console_memory();
        placeAtLinkAddress(translator_test::read_image(image));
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

    // The live lines: the image at its link address, one generator for all functions.
    std::string runLive(const std::string& image, std::span<const CorpusRow> rows, bool is64) {
        fh_test::clear_console_memory();
        const fh_test::MipsElfImage elf = translator_test::read_image(image);
        placeAtLinkAddress(elf);
        const N64Kalvo::TranslationContext context = fh_test::context_at_link_address(elf);
        std::vector<uint32_t> local(context.sections.size());
        for (size_t i = 0; i < local.size(); ++i) local[i] = context.sections[i].vram;
        blocks.emplace_back();
        if (!translator_test::translate_live(context, translator_test::runtime_live_setup(local.data()),
                                             blocks.back())) {
            ADD_FAILURE() << "live translation of " << image << " failed";
            return {};
        }
        std::map<std::string, uint32_t> addresses;
        for (size_t i = 0; i < context.functions.size(); ++i) {
            kalvo::add_function_lookup(context.functions[i].vram, blocks.back().functionEntries[i]);
            addresses[context.functions[i].name] = context.functions[i].vram;
        }
        return translator_test::run_corpus_rows(rdram, rows, addresses, is64);
    }

    // The mod system's path: mod files, sections placed `shift` bytes above
    // their link addresses after the code was generated, R_MIPS_32 words relocated.
    std::string runRelocated(const std::string& image, std::span<const CorpusRow> rows, bool is64, uint32_t shift) {
        const fh_test::MipsElfImage elf = translator_test::read_image(image);
        std::vector<uint8_t> symbols, binary;
        if (!fh_test::mod_files(elf, symbols, binary)) {
            ADD_FAILURE() << "no mod files for " << image;
            return {};
        }
        N64Kalvo::TranslationContext context;
        const uint8_t loaded = N64Kalvo::loadSymbolFile(symbols, binary, {}, context);
        EXPECT_EQ(loaded, 0);
        if (loaded != 0) return {};
        context.keepReferenceLo16Hi16 = true;
        context.allowJalAddends = true;
        context.romBytes = binary;

        localTables.emplace_back(context.sections.size(), 0u);
        std::vector<uint32_t>& local = localTables.back();
        blocks.emplace_back();
        if (!translator_test::translate_live(context, translator_test::runtime_live_setup(local.data()),
                                             blocks.back())) {
            ADD_FAILURE() << "live translation of " << image << " failed";
            return {};
        }
        // Placed only now: the code reads the table when it runs.
        for (size_t i = 0; i < context.sections.size(); ++i) {
            const N64Kalvo::SectionInfo& section = context.sections[i];
            local[i] = section.vram + shift;
            for (uint32_t k = 0; k < section.size; ++k) kalvo::write_u8(rdram, local[i] + k, binary[section.rom + k]);
            for (uint32_t k = 0; k < section.bssSize; ++k) kalvo::write_u8(rdram, local[i] + section.size + k, 0);
        }
        for (size_t i = 0; i < context.sections.size(); ++i) {
            const N64Kalvo::SectionInfo& section = context.sections[i];
            for (const N64Kalvo::RelocInfo& reloc : section.relocations) {
                if (reloc.referenceSymbol || reloc.targetSection >= local.size()) continue;
                const uint32_t at = reloc.address - section.vram + local[i];
                const uint32_t target = local[reloc.targetSection] + reloc.targetSectionOffset;
                if (reloc.type == N64Kalvo::kRelocMips32) {
                    kalvo::write_u32(rdram, at, target);
                } else if (reloc.type == N64Kalvo::kRelocMips64) {
                    // 64-bit code's .dword: the address sign-extended, high word first.
                    kalvo::write_u64(rdram, at, static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(target))));
                }
            }
        }
        std::map<std::string, uint32_t> addresses;
        for (size_t i = 0; i < context.functions.size(); ++i) {
            const N64Kalvo::FunctionInfo& function = context.functions[i];
            const uint32_t placed = function.vram - context.sections[function.sectionIndex].vram +
                                    local[function.sectionIndex];
            kalvo::add_function_lookup(placed, blocks.back().functionEntries[i]);
            addresses[function.name] = placed;
        }
        return translator_test::run_corpus_rows(rdram, rows, addresses, is64);
    }

    std::vector<N64Kalvo::NativeCodeBlock> blocks;
    std::vector<std::vector<uint32_t>> localTables;
};

// Every image of the set, at every optimisation level.
TEST_F(CorpusLive, PrintsWhatQemuMipsAndTheCPathPrint) {
    for (const translator_test::CorpusImage& image : translator_test::corpus_images(false)) {
        SCOPED_TRACE(image.image);
        const std::string reference = translator_test::run_reference(FH_QEMU_MIPS, image.image);
        const std::string live = runLive(image.image, image.rows, false);
        EXPECT_EQ(live, reference);
        EXPECT_EQ(live, runC(image.image, image.rows, false));
    }
}

TEST_F(CorpusLive, SixtyFourBitSetPrintsWhatQemuMips64AndTheCPathPrint) {
    for (const translator_test::CorpusImage& image : translator_test::corpus_images(true)) {
        SCOPED_TRACE(image.image);
        const std::string reference = translator_test::run_reference(FH_QEMU_MIPS64, image.image);
        const std::string live = runLive(image.image, image.rows, true);
        EXPECT_EQ(live, reference);
        EXPECT_EQ(live, runC(image.image, image.rows, true));
    }
}

TEST_F(CorpusLive, ResultsOnlyTheConsoleDefines) {
    for (const std::string& image : translator_test::console_only_images()) {
        SCOPED_TRACE(image);
        EXPECT_EQ(runLive(image, translator_test::kConsoleOnly, false), translator_test::kConsoleOnlyLines);
    }
}

// 0x18000 above the link address: low halves at or above 0x8000 make %hi carry.
TEST_F(CorpusLive, RelocatedModFilesPrintTheSameLines) {
    for (const bool is64 : {false, true}) {
        for (const translator_test::CorpusImage& image : translator_test::corpus_images(is64)) {
            SCOPED_TRACE(image.image);
            fh_test::clear_console_memory();
            EXPECT_EQ(runRelocated(image.image, image.rows, is64, 0x18000),
                      translator_test::run_reference(is64 ? FH_QEMU_MIPS64 : FH_QEMU_MIPS, image.image));
        }
    }
}

}  // namespace

// Test kit: reads a big-endian MIPS ELF file (ELF32 or ELF64, as the corpus's
// images are linked) into its functions, its loaded image and its relocations
// (types 2, 4, 5 and 6, and 18 for the .dword addresses of 64-bit code), and
// turns it into a translation context at its link address or into a
// "mod_syms.bin"/"mod_binary.bin" pair. A HI16/LO16 pair may point one past
// the end of its section (the end pointer of an array).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "N64Kalvo/context.h"

namespace fh_test {

struct MipsElfFunction {
    std::string name;
    uint32_t vram = 0;  // low 32 bits of the link address
    uint32_t size = 0;  // bytes
    uint16_t segment = 0;
};

struct MipsElfReloc {
    uint32_t address = 0;  // the relocated word
    uint8_t type = 0;      // 2 R_MIPS_32, 4 R_MIPS_26, 5 R_MIPS_HI16, 6 R_MIPS_LO16, 18 R_MIPS_64
    uint32_t target = 0;   // the address the relocation resolves to (symbol plus addend)
    uint16_t targetSegment = 0;
    std::string sectionName;  // the section holding the relocated word (".text", ".rodata"...)
};

// A loaded segment: its bytes in the file's (big-endian) order and the
// zero-initialised size after them.
struct MipsElfSegment {
    uint32_t vram = 0;
    uint32_t imageOffset = 0;  // offset of its bytes in MipsElfImage::image
    uint32_t fileSize = 0;
    uint32_t bssSize = 0;
};

struct MipsElfImage {
    bool is64 = false;
    std::vector<MipsElfSegment> segments;
    std::vector<uint8_t> image;              // every segment's bytes, one after another
    std::vector<MipsElfFunction> functions;  // by address
    std::vector<MipsElfReloc> relocations;   // by address
};

// Reads `path`; false with `error` set when it is not a MIPS ELF file of the
// corpus's kind (or holds a relocation of another type).
bool read_mips_elf(const std::string& path, MipsElfImage& out, std::string& error);

// A context with one section per segment at its link address (not
// relocatable: the code runs where it was linked), every function with its
// name and words, relocations per section, romBytes the image, and
// sectionFunctions filled.
N64Kalvo::TranslationContext context_at_link_address(const MipsElfImage& elf);

// The mod files of the image: the symbol file as writeSymbolFile writes it
// (every function exported under its name) and the binary. False when the
// writer reported an error.
bool mod_files(const MipsElfImage& elf, std::vector<uint8_t>& symbols, std::vector<uint8_t>& binary);

}  // namespace fh_test

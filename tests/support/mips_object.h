// Test kit: a mod's code from one object file that clang compiled for the
// console's CPU (big-endian o32, no PIC): the object's ".text" and its
// functions, turned into the "mod_syms.bin"/"mod_binary.bin" pair of a mod
// with one section.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "N64Kalvo/context.h"

namespace fh_test {

struct MipsObjectFunction {
    std::string name;
    uint32_t offset = 0;  // in .text
    uint32_t size = 0;    // bytes
};

struct MipsObjectText {
    std::vector<uint8_t> text;                  // the file's (big-endian) bytes
    std::vector<MipsObjectFunction> functions;  // by offset
};

// Reads `path`; false with `error` set when it is not a big-endian 32-bit MIPS
// relocatable object, has no ".text", or relocates words of its ".text" (the
// kit places code as it is, so such code would run unlinked).
bool read_mips_object_text(const std::string& path, MipsObjectText& out, std::string& error);

// The mod files of a section at `vram` holding the object's .text: every
// function exported under its name, with the given replacements (function
// indices are positions in `object.functions`). False when the writer
// reported an error.
bool mips_object_mod_files(const MipsObjectText& object, uint32_t vram,
                           const std::vector<N64Kalvo::FunctionReplacement>& replacements,
                           std::vector<uint8_t>& symbols, std::vector<uint8_t>& binary);

}  // namespace fh_test

// The mod symbol file ("mod_syms.bin"): where a code mod's sections and
// functions lie in its image ("mod_binary.bin"), how they are relocated, and
// what the mod imports, exports, triggers and hooks. Little-endian u32 fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "N64Kalvo/context.h"

namespace N64Kalvo {

// ROM address of each base-game code section to its index in the runtime's section table.
using GameSectionsByVrom = std::unordered_map<uint32_t, uint16_t>;

// Results of loadSymbolFile.
enum SymbolFileResult : uint8_t {
    kSymbolFileOk = 0,
    kSymbolFileBadHeader = 1,   // shorter than 12 bytes, or not the magic
    kSymbolFileBadVersion = 2,  // a version other than 1
    kSymbolFileBadBody = 3,     // a failed read or check (most print a line first)
    kSymbolFileCodeOutside = 4, // some function's code runs past the image's end
};

// What reading keeps for each function beyond its code words: the record, its
// place in the table by address and the allocations' own overhead.
constexpr uint64_t kSymbolFunctionCost = sizeof(FunctionInfo) + 96;
// Reading may hold this many times the file's size (or the floor, whichever is
// more) in sections, functions, relocations and code words: a file of many tiny
// functions would otherwise cost far more memory than its size suggests, and is
// refused instead.
constexpr uint64_t kSymbolMemoryPerFileByte = 3;
constexpr uint64_t kSymbolMemoryFloor = uint64_t{64} << 20;
uint64_t symbolFileMemoryCap(uint64_t fileSize);

// A read position over the symbol file's bytes. Every read of n records of s
// bytes fails, and moves nothing, when fewer than n x s bytes remain (computed
// without wrap-around).
class SymbolFileReader {
public:
    explicit SymbolFileReader(std::span<const uint8_t> bytes, size_t position = 0)
        : m_bytes(bytes), m_position(position) {}

    bool canRead(uint64_t count, uint64_t recordSize) const;
    bool readU32(uint32_t& value);
    // `count` records of `recordSize` bytes; `out` receives them raw.
    bool readRecords(uint64_t count, uint64_t recordSize, std::span<const uint8_t>& out);
    size_t position() const { return m_position; }
    size_t size() const { return m_bytes.size(); }
    size_t remaining() const { return m_bytes.size() - m_position; }
    bool atEnd() const { return m_position == m_bytes.size(); }

private:
    std::span<const uint8_t> m_bytes;
    size_t m_position = 0;
};

// Reads the symbol file and the image into `context` (replaced by a fresh one
// first, and again after any failure): 0 success, else the failure above.
// Messages go to standard output.
uint8_t loadSymbolFile(std::span<const uint8_t> symbolFile, std::span<const uint8_t> image,
                       const GameSectionsByVrom& gameSections, TranslationContext& context);

// Reads everything after the 12-byte header; true on success. `imageSize` is
// the size of the image the file describes: a function of a section whose image
// would run past it gets no words (its size is never allocated; loadSymbolFile
// then answers 4 for that section), and the functions' words together may not
// exceed it.
bool parseSymbolFileBody(SymbolFileReader& reader, const GameSectionsByVrom& gameSections,
                         TranslationContext& context, size_t imageSize);

// The context as symbol-file bytes (each section's functions taken from
// sectionFunctions); empty after an internal error, which is printed.
std::vector<uint8_t> writeSymbolFile(const TranslationContext& context);

}  // namespace N64Kalvo

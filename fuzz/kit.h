// Shared pieces of the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>

namespace fuzz {

// Reads the input in order; past its end it gives zeros.
class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    uint32_t word() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | byte();
        return v;
    }
    // What is left of the input, unread.
    const uint8_t* rest() const { return m_data + m_at; }
    size_t left() const { return m_size - m_at; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// A scratch folder for one fuzz process, on a memory file system when there is
// one (the safe writes sync every file), removed at exit.
const std::filesystem::path& scratch_folder();

// Replaces the file's content with `size` bytes (none: an empty file).
void put_file(const std::filesystem::path& path, const uint8_t* data, size_t size);

// A code mod's two files in one input: the first two bytes (little-endian) say
// how many of the following bytes are "mod_syms.bin", the rest is
// "mod_binary.bin". False for an input shorter than the two bytes.
bool split_mod_input(const uint8_t* data, size_t size, std::span<const uint8_t>& symbols,
                     std::span<const uint8_t>& image);

// While it lives, the C streams' standard error goes nowhere: the parsers' own
// one-line messages would only bury the fuzzer's. Sanitizer reports write to the
// descriptor itself and still show.
class QuietStderr {
public:
    QuietStderr();
    ~QuietStderr();
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    std::FILE* m_saved;
};

}  // namespace fuzz

// Test kit: a small RNC packer (methods 1 and 2 of the published format) and a
// generator of data shaped like a game's resources, so the decoders' tests build
// every packed stream they read. The packer is greedy and simple; it aims at
// streams that exercise the format (literal runs, overlapping matches, several
// chunks, both checksums), not at a good ratio.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace fh_test {

struct RncOptions {
    int method = 1;
    // Unpacked bytes per chunk.
    size_t chunk_size = 4096;
    // False: literals only (method 1 then has one sub-chunk per chunk and empty
    // distance and length tables).
    bool matches = true;
    // The header's chunk-count byte, when not the real count.
    int chunk_count_byte = -1;
};

// The packed stream with its 18-byte header.
std::vector<uint8_t> rnc_pack(std::span<const uint8_t> data, const RncOptions& options = {});

// The format's 16-bit checksum (reflected polynomial 0xA001, start 0).
uint16_t rnc_checksum(std::span<const uint8_t> data);

// Rewrites the header's packed-size or unpacked-size field and, to keep the
// header consistent otherwise, nothing else.
void rnc_set_sizes(std::vector<uint8_t>& stream, uint32_t unpacked, uint32_t packed);

// Bit writers in the two methods' orders, for tests that lay out a stream by
// hand. Both start a new unit of bits only when a bit needs it, and bytes written
// with `byte` go to the end of the stream, between the units, as the decoders
// read them.
class RncBits1 {
public:
    void bit(uint32_t b);
    // n bits of v, lowest first.
    void bits(uint32_t v, int n);
    // A code of n bits, most significant first (how the tables' codes are read).
    void code(uint32_t c, int n);
    void byte(uint8_t b) { m_out.push_back(b); }
    std::vector<uint8_t>& data() { return m_out; }

private:
    std::vector<uint8_t> m_out;
    size_t m_unit = 0;
    int m_used = 16;
};

class RncBits2 {
public:
    void bit(uint32_t b);
    // n bits of v, most significant first.
    void bits(uint32_t v, int n);
    void byte(uint8_t b) { m_out.push_back(b); }
    std::vector<uint8_t>& data() { return m_out; }

private:
    std::vector<uint8_t> m_out;
    size_t m_unit = 0;
    int m_used = 8;
};

// Wraps a hand-laid bitstream in a header for `unpacked` (its checksums right).
std::vector<uint8_t> rnc_wrap(int method, std::span<const uint8_t> unpacked, std::span<const uint8_t> packed,
                              uint8_t chunk_count);

// Deterministic data that looks like a game's resources: text, tables of small
// numbers, float records, repeated blocks, runs and some noise.
std::vector<uint8_t> game_like_data(size_t size, uint32_t seed);

}  // namespace fh_test

// RNC decompression, methods 1 and 2 of the published format, reading the
// packed bytes from console memory and writing the unpacked bytes there, byte by
// byte through the console's byte order. The header's checksums, leeway and
// chunk count are never read, and no key is applied.
//
// Packed data can come from a patched ROM or a mod, so both decoders keep their
// reads inside the packed size and their writes inside the unpacked size, refuse
// a match that reaches before the start of the output, and stop with a failure
// (v0 = 0) where a stream would break those bounds. Method 2 succeeds at its end
// marker. Method 1 has no end marker (it stops when the packed data is used up),
// so a method-1 stream that stops before the output block is full was cut short
// and fails too.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "kalvo/memory_map.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"

namespace game {

namespace {
using kalvo::read_u8;
using kalvo::write_u8;

using kernel::arg;

// Both ranges must lie in the console's RAM view; anything else is refused
// before a byte is touched.
bool in_rdram(uint32_t start, uint32_t size) {
    return start >= kalvo::memory_map::game_ram_begin &&
           uint64_t{start} + size <= kalvo::memory_map::rdram_view_end;
}

// The output block: writes stop at its end, matches reach back only into what
// this stream has written. The bytes are gathered in host order in a buffer of
// this thread's and stored into console memory in its byte order once, when the
// decoder stops, whether it succeeded or not; the buffer grows only with the
// bytes a stream really produces.
class Output {
public:
    Output(uint8_t* rdram, uint32_t start, uint32_t size) : m_rdram(rdram), m_start(start), m_size(size) {}
    ~Output() { flush(); }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    bool room(uint32_t n) const { return uint64_t{m_len} + n <= m_size; }
    bool full() const { return m_len == m_size; }
    bool put(uint8_t b) {
        if (!room(1)) return false;
        grow(1)[0] = b;
        return true;
    }
    // Copies n bytes from `distance` bytes back, one at a time, so an overlapping
    // copy repeats the most recent bytes.
    bool copy_back(uint32_t distance, uint32_t n) {
        if (distance == 0 || distance > m_len || !room(n)) return false;
        uint8_t* out = grow(n);
        const uint8_t* from = out - distance;
        if (distance >= n) {
            std::memcpy(out, from, n);
        } else {
            for (uint32_t i = 0; i < n; ++i) out[i] = from[i];
        }
        return true;
    }
    // Copies n bytes from console address `source` (already checked by the reader).
    void copy_from(uint32_t source, uint32_t n) {
        uint8_t* out = grow(n);
        const uint32_t from = kalvo::window_offset(source);
        for (uint32_t i = 0; i < n; ++i) out[i] = m_rdram[(from + i) ^ 3u];
    }

private:
    struct Buffer {
        std::unique_ptr<uint8_t[]> bytes;
        size_t capacity = 0;
    };

    // Room for n more bytes (the caller has checked them against the block).
    uint8_t* grow(uint32_t n) {
        Buffer& b = buffer();
        const size_t need = size_t{m_len} + n;
        if (need > b.capacity) {
            size_t capacity = std::max<size_t>({need, 2 * b.capacity, 4096});
            capacity = std::min<size_t>(capacity, std::max<size_t>(need, m_size));
            auto bigger = std::make_unique_for_overwrite<uint8_t[]>(capacity);
            if (m_len != 0) std::memcpy(bigger.get(), b.bytes.get(), m_len);
            b.bytes = std::move(bigger);
            b.capacity = capacity;
        }
        uint8_t* out = b.bytes.get() + m_len;
        m_len += n;
        return out;
    }
    static Buffer& buffer() {
        static thread_local Buffer b;
        return b;
    }
    void flush() {
        const uint8_t* in = buffer().bytes.get();
        const uint32_t to = kalvo::window_offset(m_start);
        const uint32_t n = m_len;
        uint32_t i = 0;
        // Whole console words at once: a word's four bytes lie reversed in host order.
        for (; i < n && ((to + i) & 3u) != 0; ++i) m_rdram[(to + i) ^ 3u] = in[i];
        for (; i + 4 <= n; i += 4) {
            uint32_t word;
            std::memcpy(&word, in + i, 4);
            word = __builtin_bswap32(word);
            std::memcpy(m_rdram + to + i, &word, 4);
        }
        for (; i < n; ++i) m_rdram[(to + i) ^ 3u] = in[i];
    }

    uint8_t* m_rdram;
    uint32_t m_start;
    uint32_t m_size;
    uint32_t m_len = 0;
};

// ---- method 1 --------------------------------------------------------------------------
// Bits are taken least significant first from 16-bit little-endian units. The
// buffer always holds the unit at the read position as a look-ahead above the
// rest of the current unit; literal bytes start at the read position, so after a
// literal run the look-ahead is taken again from behind the run. Look-ahead past
// the packed data reads as zero bits, and consuming any of them is a failure.
class M1Bits {
public:
    M1Bits(uint8_t* rdram, uint32_t start, uint32_t size) : m_rdram(rdram), m_pos(start), m_end(start + size) {
        m_buf = load(m_pos);
        m_count = 16;
        m_phantom = m_last_phantom;
    }

    uint32_t position() const { return m_pos; }
    uint32_t end() const { return m_end; }
    bool failed() const { return m_failed; }
    // The next 16 bits without consuming them.
    uint32_t peek() const { return m_buf & 0xFFFF; }

    void advance(int n) {
        if (n > m_count - m_phantom) {
            m_failed = true;
            n = m_count - m_phantom;
        }
        m_buf >>= n;
        m_count -= n;
        if (m_count < 16) {
            m_pos += 2;
            m_buf |= load(m_pos) << m_count;
            m_phantom += m_last_phantom;
            m_count += 16;
        }
    }
    // Up to 16 bits, first bit lowest.
    uint32_t get(int n) {
        uint32_t v = peek() & ((1u << n) - 1);
        advance(n);
        return v;
    }
    // Up to 32 bits.
    uint32_t get_wide(int n) {
        if (n <= 16) return get(n);
        uint32_t low = get(16);
        return low | (get(n - 16) << 16);
    }
    // n literal bytes from the read position to the output; then the look-ahead
    // is taken from behind them.
    bool copy_literals(Output& out, uint32_t n) {
        if (uint64_t{m_pos} + n > m_end || !out.room(n)) return false;
        out.copy_from(m_pos, n);
        m_pos += n;
        m_count -= 16;
        m_buf &= (1u << m_count) - 1;
        m_phantom = 0;
        m_buf |= load(m_pos) << m_count;
        m_phantom = m_last_phantom;
        m_count += 16;
        return true;
    }

private:
    // The 16-bit unit at `a`; bytes past the end read as 0 and are noted as
    // phantom bits at the top of the unit.
    uint32_t load(uint32_t a) {
        uint32_t lo = a < m_end ? read_u8(m_rdram, a) : 0;
        uint32_t hi = uint64_t{a} + 1 < m_end ? read_u8(m_rdram, a + 1) : 0;
        m_last_phantom = a >= m_end ? 16 : (uint64_t{a} + 1 >= m_end ? 8 : 0);
        return lo | (hi << 8);
    }

    uint8_t* m_rdram;
    uint32_t m_pos;
    uint32_t m_end;
    uint32_t m_buf = 0;
    int m_count = 0;
    int m_phantom = 0;
    int m_last_phantom = 0;
    bool m_failed = false;
};

// One of a chunk's three code tables: up to 31 symbols with code lengths up to
// 15, canonical codes by length and then by symbol. Short codes are found with
// one look-up in a 512-entry table indexed by the next 9 bits; longer ones by
// walking the lengths.
class M1Table {
public:
    static constexpr int fast_bits = 9;

    bool read(M1Bits& bits) {
        for (int& c : m_count) c = 0;
        for (uint16_t& f : m_fast) f = 0;
        m_max = 0;
        int symbols = static_cast<int>(bits.get(5));
        uint8_t length[32] = {};
        for (int s = 0; s < symbols; ++s) {
            length[s] = static_cast<uint8_t>(bits.get(4));
            ++m_count[length[s]];
            if (length[s] > m_max) m_max = length[s];
        }
        m_count[0] = 0;
        // Canonical codes: first code and first sorted index of every length.
        uint32_t code = 0;
        int index = 0;
        for (int len = 1; len <= 15; ++len) {
            m_first_code[len] = code;
            m_first_index[len] = index;
            index += m_count[len];
            code = (code + static_cast<uint32_t>(m_count[len])) << 1;
        }
        int next[16];
        for (int len = 1; len <= 15; ++len) next[len] = m_first_index[len];
        for (int s = 0; s < symbols; ++s)
            if (length[s] != 0) m_sorted[next[length[s]]++] = static_cast<uint8_t>(s);
        // The fast table: the code's bits in stream order (first bit lowest).
        for (int len = 1; len <= fast_bits && len <= m_max; ++len) {
            for (int i = 0; i < m_count[len]; ++i) {
                uint32_t c = m_first_code[len] + static_cast<uint32_t>(i);
                if (c >> len) continue;  // an over-full table: codes past the length's range cannot occur
                uint32_t reversed = 0;
                for (int b = 0; b < len; ++b) reversed |= ((c >> (len - 1 - b)) & 1u) << b;
                uint16_t entry = static_cast<uint16_t>((m_sorted[m_first_index[len] + i] << 4) | len);
                for (uint32_t k = reversed; k < (1u << fast_bits); k += 1u << len) m_fast[k] = entry;
            }
        }
        return !bits.failed();
    }

    // The symbol at the read position, or -1 when no code matches.
    int decode(M1Bits& bits) const {
        uint32_t peek = bits.peek();
        uint16_t entry = m_fast[peek & ((1u << fast_bits) - 1)];
        if (entry != 0) {
            bits.advance(entry & 15);
            return entry >> 4;
        }
        uint32_t code = 0;
        for (int len = 1; len <= m_max; ++len) {
            code = (code << 1) | ((peek >> (len - 1)) & 1u);
            uint32_t offset = code - m_first_code[len];
            if (offset < static_cast<uint32_t>(m_count[len])) {
                bits.advance(len);
                return m_sorted[m_first_index[len] + static_cast<int>(offset)];
            }
        }
        return -1;
    }

    // A value: symbols 0 and 1 stand for themselves, symbol n for 2^(n-1) plus
    // n - 1 further bits.
    bool value(M1Bits& bits, uint32_t* out) const {
        int n = decode(bits);
        if (n < 0) return false;
        *out = n < 2 ? static_cast<uint32_t>(n) : (1u << (n - 1)) | bits.get_wide(n - 1);
        return !bits.failed();
    }

private:
    int m_count[16] = {};
    uint32_t m_first_code[16] = {};
    int m_first_index[16] = {};
    uint8_t m_sorted[32] = {};
    uint16_t m_fast[1u << fast_bits] = {};
    int m_max = 0;
};

bool m1_decode(uint8_t* rdram, uint32_t input, uint32_t packed, uint32_t output, uint32_t unpacked) {
    if (!in_rdram(input, packed) || !in_rdram(output, unpacked)) return false;
    Output out(rdram, output, unpacked);
    M1Bits bits(rdram, input, packed);
    bits.advance(2);  // the lock and key flags
    M1Table literal_runs, distances, lengths;
    // Chunks go on while packed data remains, whatever the header's chunk count.
    while (!bits.failed() && static_cast<int32_t>(bits.position()) < static_cast<int32_t>(bits.end())) {
        if (!literal_runs.read(bits) || !distances.read(bits) || !lengths.read(bits)) return false;
        int32_t sub_chunks = static_cast<int32_t>(bits.get(16));
        for (;;) {
            uint32_t run;
            if (!literal_runs.value(bits, &run)) return false;
            if (run > 0 && !bits.copy_literals(out, run)) return false;
            if (--sub_chunks <= 0) break;
            uint32_t distance, length;
            if (!distances.value(bits, &distance) || !lengths.value(bits, &length)) return false;
            if (!out.copy_back(distance + 1, length + 2)) return false;
        }
    }
    return !bits.failed() && out.full();
}

// ---- method 2 --------------------------------------------------------------------------
// Bits are taken most significant first from single bytes; literal bytes and the
// bytes of offsets and long lengths come from the same stream, between them.
class M2Stream {
public:
    M2Stream(uint8_t* rdram, uint32_t start, uint32_t size) : m_rdram(rdram), m_pos(start), m_end(start + size) {}

    bool failed() const { return m_failed; }
    uint32_t byte() {
        if (m_pos >= m_end) {
            m_failed = true;
            return 0;
        }
        return read_u8(m_rdram, m_pos++);
    }
    uint32_t bit() {
        if (m_bits == 0) {
            m_buf = byte();
            m_bits = 8;
        }
        --m_bits;
        return (m_buf >> m_bits) & 1u;
    }
    uint32_t bits(int n) {
        uint32_t v = 0;
        while (n-- > 0) v = (v << 1) | bit();
        return v;
    }
    bool copy_literals(Output& out, uint32_t n) {
        if (uint64_t{m_pos} + n > m_end || !out.room(n)) return false;
        out.copy_from(m_pos, n);
        m_pos += n;
        return true;
    }

    // The length after a "10" prefix: 4 to 8 for a match, 9 for a literal run.
    // ("110" is a match of 2 with a one-byte offset, "1110" a match of 3, "1111"
    // a long match whose length byte follows.)
    uint32_t match_count() {
        uint32_t count = bit() + 4;
        if (bit()) count = ((count - 1) << 1) + bit();
        return count;
    }
    // A match offset, 1 to 4096: up to 4 high bits behind a short prefix, then
    // the low byte from the stream.
    uint32_t match_offset() {
        uint32_t high = 0;
        if (bit()) {
            high = bit();
            if (bit()) {
                high = ((high << 1) | bit()) | 4;
                if (!bit()) high = (high << 1) | bit();
            } else if (high == 0) {
                high = bit() + 2;
            }
        }
        return ((high << 8) | byte()) + 1;
    }

private:
    uint8_t* m_rdram;
    uint32_t m_pos;
    uint32_t m_end;
    uint32_t m_buf = 0;
    int m_bits = 0;
    bool m_failed = false;
};

bool m2_decode(uint8_t* rdram, uint32_t header, uint32_t packed, uint32_t output, uint32_t unpacked) {
    constexpr uint32_t header_size = 18;
    if (header > 0xFFFFFFFFu - header_size) return false;
    const uint32_t input = header + header_size;
    if (!in_rdram(input, packed) || !in_rdram(output, unpacked)) return false;
    Output out(rdram, output, unpacked);
    M2Stream in(rdram, input, packed);
    in.bits(2);  // the lock and key flags
    for (;;) {
        if (in.failed()) return false;
        if (!in.bit()) {
            uint32_t b = in.byte();
            if (in.failed() || !out.put(static_cast<uint8_t>(b))) return false;
            continue;
        }
        uint32_t count, offset;
        if (!in.bit()) {
            count = in.match_count();
            if (count == 9) {
                if (!in.copy_literals(out, (in.bits(4) + 3) * 4)) return false;
                continue;
            }
            offset = in.match_offset();
        } else if (!in.bit()) {
            count = 2;
            offset = in.byte() + 1;
        } else if (!in.bit()) {
            count = 3;
            offset = in.match_offset();
        } else {
            count = in.byte();
            if (count == 0) {
                // The chunk marker: a 1 goes on with the next chunk, a 0 ends the stream.
                if (in.bit()) continue;
                return !in.failed();
            }
            count += 8;
            offset = in.match_offset();
        }
        if (in.failed() || !out.copy_back(offset, count)) return false;
    }
}

}  // namespace

// rnc_unpack_m1  a0=packed data (after the 18-byte header) a1=output a2=packed size
// a3=unpacked size -> v0=1 decoded, 0 failed
void rnc_unpack_m1(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, m1_decode(rdram, arg(ctx, 0), arg(ctx, 2), arg(ctx, 1), arg(ctx, 3)) ? 1 : 0);
}

// rnc_unpack_m2  a0=header a1=output a2=packed size a3=unpacked size -> v0=1 decoded, 0 failed
// The bitstream starts behind the 18-byte header.
void rnc_unpack_m2(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, m2_decode(rdram, arg(ctx, 0), arg(ctx, 2), arg(ctx, 1), arg(ctx, 3)) ? 1 : 0);
}

// rnc_read_be32  a0=address -> v0=the four bytes there as one big-endian word
void rnc_read_be32(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = arg(ctx, 0);
    kalvo::set_result_u32(ctx, (uint32_t{read_u8(rdram, a)} << 24) | (uint32_t{read_u8(rdram, a + 1)} << 16) |
                                    (uint32_t{read_u8(rdram, a + 2)} << 8) | read_u8(rdram, a + 3));
}

}  // namespace game

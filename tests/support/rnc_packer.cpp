/*
 * Builds compressed RNC streams, and input data for them, so that tests can feed a decoder streams
 * whose unpacked form they know. Packing runs one way: rnc_pack checks the options, pack_m1 or
 * pack_m2 has a Matcher turn each chunk into tokens, a bit writer lays the tokens out, and
 * rnc_wrap puts sizes and checksums in front. One Matcher and one writer serve a whole stream, so
 * matches reach back over chunk borders and bits run on from chunk to chunk. Chunks therefore have
 * to be parsed in ascending order.
 */
#include "support/rnc_packer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <queue>
#include <random>
#include <stdexcept>

namespace fh_test {

namespace {

constexpr size_t header_size = 18;

void put_be32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    v[at] = static_cast<uint8_t>(x >> 24);
    v[at + 1] = static_cast<uint8_t>(x >> 16);
    v[at + 2] = static_cast<uint8_t>(x >> 8);
    v[at + 3] = static_cast<uint8_t>(x);
}

// One step of the parse: a literal byte (length 0) or a match.
struct Token {
    uint32_t length;
    uint32_t distance;
};

// Greedy parse of data[begin, end) with matches that may reach back into
// earlier chunks. Method 1 takes lengths 2 to 256 and distances up to 16384;
// method 2 length 2 within 256 bytes, lengths 3 to 263 within 4096 bytes.
class Matcher {
public:
    Matcher(std::span<const uint8_t> data, int method) : m_data(data), m_method(method) {
        m_head3.assign(1u << 16, -1);
        m_prev3.assign(data.size(), -1);
        m_last2.assign(1u << 16, -1);
    }

    // Positions inside a match are inserted too, so a later match can start anywhere in the data
    // already passed. The search at i comes before its insertion; otherwise a position would find
    // itself at distance 0.
    std::vector<Token> parse(size_t begin, size_t end, bool matches) {
        std::vector<Token> tokens;
        size_t i = begin;
        while (i < end) {
            Token t = matches ? best(i, end) : Token{0, 0};
            if (t.length == 0) {
                tokens.push_back(t);
                insert(i++);
                continue;
            }
            tokens.push_back(t);
            for (uint32_t k = 0; k < t.length; ++k) insert(i++);
        }
        return tokens;
    }

private:
    // The third byte is XORed in unshifted, so two positions with the same first two bytes and the
    // same hash also share the third. A chain candidate thus matches 0, 1 or at least 3 bytes, not
    // exactly 2, which leaves 2-byte matches to m_last2 and its own distance limit.
    uint32_t hash3(size_t i) const {
        return ((m_data[i] << 8) ^ (m_data[i + 1] << 4) ^ m_data[i + 2] ^ (m_data[i] >> 3) * 131u) & 0xFFFFu;
    }
    void insert(size_t i) {
        // The last two positions have no three bytes to hash, and the very last has no pair
        // either.
        if (i + 2 < m_data.size()) {
            uint32_t h = hash3(i);
            m_prev3[i] = m_head3[h];
            m_head3[h] = static_cast<int64_t>(i);
        }
        if (i + 1 < m_data.size()) m_last2[(m_data[i] << 8) | m_data[i + 1]] = static_cast<int64_t>(i);
    }
    Token best(size_t i, size_t end) const {
        const uint32_t max_len = m_method == 1 ? 256 : 263;
        const size_t max_dist = m_method == 1 ? 16384 : 4096;
        // Stopping at end keeps a match inside its chunk, so the token lengths add up to the
        // chunk's bytes.
        const uint32_t limit = static_cast<uint32_t>(std::min<size_t>(max_len, end - i));
        Token found{0, 0};
        if (limit >= 3 && i + 2 < m_data.size()) {
            int tries = 48;
            // The chain runs from the newest position to the oldest, so distances only grow and
            // the first one too far ends the search. The 48 tries bound the time spent on
            // repetitive data.
            for (int64_t c = m_head3[hash3(i)]; c >= 0 && tries-- > 0; c = m_prev3[static_cast<size_t>(c)]) {
                size_t dist = i - static_cast<size_t>(c);
                if (dist > max_dist) break;
                // The source may run past i into the bytes being matched. In "aaaaa" with i = 1
                // and c = 0, the result is length 4 at distance 1, which a byte-by-byte copy
                // reproduces.
                uint32_t len = 0;
                while (len < limit && m_data[static_cast<size_t>(c) + len] == m_data[i + len]) ++len;
                // Only a strictly longer match replaces the current one, so the nearest wins a
                // tie.
                if (len > found.length) found = {len, static_cast<uint32_t>(dist)};
                if (len == limit) break;
            }
        }
        if (found.length < 2 && limit >= 2 && i + 1 < m_data.size()) {
            int64_t c = m_last2[(m_data[i] << 8) | m_data[i + 1]];
            // Method 2 stores the distance of a 2-byte match, less 1, in a single byte.
            size_t limit2 = m_method == 1 ? max_dist : 256;
            if (c >= 0 && i - static_cast<size_t>(c) <= limit2) found = {2, static_cast<uint32_t>(i - static_cast<size_t>(c))};
        }
        // A hash collision can leave a 1-byte match here; it becomes a literal.
        if (found.length < 2) return {0, 0};
        return found;
    }

    std::span<const uint8_t> m_data;
    int m_method;
    // Newest position for each hash, or -1. m_prev3 links a position to the one before it with the
    // same hash, and m_last2 keeps just the newest position of each byte pair.
    std::vector<int64_t> m_head3;
    std::vector<int64_t> m_prev3;
    std::vector<int64_t> m_last2;
};

// ---- method 1 ------------------------------------------------------------------------
int value_symbol(uint32_t v) {
    if (v < 2) return static_cast<int>(v);
    int n = 0;
    while ((v >> n) != 0) ++n;
    return n;
}

// Huffman code lengths for the used symbols (at most 16 of them, so no code is
// longer than 15 bits); a lone symbol gets a 1-bit code.
std::array<int, 16> code_lengths(const std::array<uint32_t, 16>& freq) {
    std::array<int, 16> len{};
    struct Node {
        uint64_t weight;
        int index;
    };
    // 16 leaves and at most 15 merged nodes fit in 32 slots; -1 marks a node without a parent.
    std::vector<int> parent(32, -1);
    // The comparison is reversed because priority_queue keeps its largest element on top and the
    // lightest node is wanted. Ties go to the lower index, so equal frequencies give the same
    // lengths on each run.
    auto cmp = [](const Node& a, const Node& b) { return a.weight > b.weight || (a.weight == b.weight && a.index > b.index); };
    std::priority_queue<Node, std::vector<Node>, decltype(cmp)> heap(cmp);
    int used = 0;
    for (int s = 0; s < 16; ++s) {
        if (freq[s] == 0) continue;
        heap.push({freq[s], s});
        ++used;
    }
    // A lone symbol is never merged, so its depth would come out as 0 and its code would be empty.
    // With no symbol used, the code below leaves each length at 0.
    if (used == 1) {
        for (int s = 0; s < 16; ++s)
            if (freq[s]) len[s] = 1;
        return len;
    }
    int next = 16;
    while (heap.size() > 1) {
        Node a = heap.top();
        heap.pop();
        Node b = heap.top();
        heap.pop();
        parent[a.index] = next;
        parent[b.index] = next;
        heap.push({a.weight + b.weight, next++});
    }
    for (int s = 0; s < 16; ++s) {
        if (freq[s] == 0) continue;
        int depth = 0;
        // The depth is the number of steps up to the root. Weights 5, 2 and 1 first merge 2 with
        // 1, then the sum with 5, giving lengths 1, 2 and 2.
        for (int n = s; parent[n] >= 0; n = parent[n]) ++depth;
        len[s] = depth;
    }
    return len;
}

struct Table {
    std::array<int, 16> length{};
    std::array<uint32_t, 16> code{};
    // One past the highest used symbol. It is 0 for an empty table, whose header is then the 5-bit
    // count alone.
    int symbols = 0;

    explicit Table(const std::array<uint32_t, 16>& freq) {
        length = code_lengths(freq);
        for (int s = 0; s < 16; ++s)
            if (length[s]) symbols = s + 1;
        uint32_t c = 0;
        // Codes are numbered by length, then by symbol, and doubled on the way to the next length,
        // so a reader can rebuild them from the lengths alone. Lengths 1, 2, 2 give the codes 0,
        // 10, 11.
        for (int l = 1; l <= 15; ++l) {
            for (int s = 0; s < 16; ++s)
                if (length[s] == l) code[s] = c++;
            c <<= 1;
        }
    }
    void write_header(RncBits1& w) const {
        w.bits(static_cast<uint32_t>(symbols), 5);
        for (int s = 0; s < symbols; ++s) w.bits(static_cast<uint32_t>(length[s]), 4);
    }
    // The symbol tells the bit count, so the top bit is implied and only the s - 1 bits below it
    // follow. For 5 that is the code of symbol 3, then the two low bits 01.
    void write_value(RncBits1& w, uint32_t v) const {
        int s = value_symbol(v);
        w.code(code[s], length[s]);
        if (s >= 2) w.bits(v & ((1u << (s - 1)) - 1), s - 1);
    }
};

// A run of literals starting at literal_at, and the match that follows it.
struct SubChunk {
    uint32_t literals;
    size_t literal_at;
    Token match;  // length 0 for the last sub-chunk
};

std::vector<uint8_t> pack_m1(std::span<const uint8_t> data, const RncOptions& o, int* chunks) {
    RncBits1 w;
    w.bits(0, 2);  // no lock, no key
    Matcher matcher(data, 1);
    *chunks = 0;
    // The second condition lets empty input through once, which yields one chunk with one empty
    // sub-chunk.
    for (size_t begin = 0; begin < data.size() || (begin == 0 && *chunks == 0); begin += o.chunk_size) {
        size_t end = std::min(data.size(), begin + o.chunk_size);
        std::vector<Token> tokens = matcher.parse(begin, end, o.matches);
        std::vector<SubChunk> subs;
        SubChunk cur{0, begin, {0, 0}};
        size_t pos = begin;
        for (const Token& t : tokens) {
            if (t.length == 0) {
                ++cur.literals;
                ++pos;
                continue;
            }
            cur.match = t;
            subs.push_back(cur);
            pos += t.length;
            cur = {0, pos, {0, 0}};
        }
        // Pushed even with no literals left, so that a chunk ends on a sub-chunk without a match.
        subs.push_back(cur);
        // The tables stand in front of the values they encode, so everything is counted before
        // anything is written. Both passes must use the same offsets (distance - 1, length - 2),
        // or a value could meet a symbol that has no code.
        std::array<uint32_t, 16> lit_freq{}, dist_freq{}, len_freq{};
        for (const SubChunk& s : subs) {
            ++lit_freq[value_symbol(s.literals)];
            if (s.match.length) {
                ++dist_freq[value_symbol(s.match.distance - 1)];
                ++len_freq[value_symbol(s.match.length - 2)];
            }
        }
        Table lit(lit_freq), dist(dist_freq), len(len_freq);
        lit.write_header(w);
        dist.write_header(w);
        len.write_header(w);
        w.bits(static_cast<uint32_t>(subs.size()), 16);
        for (const SubChunk& s : subs) {
            lit.write_value(w, s.literals);
            for (uint32_t k = 0; k < s.literals; ++k) w.byte(data[s.literal_at + k]);
            if (s.match.length) {
                dist.write_value(w, s.match.distance - 1);
                len.write_value(w, s.match.length - 2);
            }
        }
        ++*chunks;
        if (end == data.size()) break;
    }
    return w.data();
}

// ---- method 2 ------------------------------------------------------------------------
void m2_offset(RncBits2& w, uint32_t distance) {
    uint32_t v = distance - 1, high = v >> 8;
    if (high == 0) {
        w.bit(0);
    } else if (high == 1) {
        w.bits(0b110, 3);
    } else if (high <= 3) {
        w.bits(0b100, 3);
        w.bit(high - 2);
    } else if (high <= 7) {
        // A 1 as third bit sets the two longest forms apart from 110 and 100. The top set bit of
        // high is implied: bit 2 here, bit 3 in the last form.
        w.bit(1);
        w.bit((high >> 1) & 1);
        w.bit(1);
        w.bit(high & 1);
        w.bit(1);
    } else {
        w.bit(1);
        w.bit((high >> 2) & 1);
        w.bit(1);
        w.bit((high >> 1) & 1);
        w.bit(0);
        w.bit(high & 1);
    }
    w.byte(static_cast<uint8_t>(v));
}

// The length after "10": 4 and 5 in two bits, 6 to 9 in three.
void m2_count(RncBits2& w, uint32_t count) {
    // The second bit tells the sizes apart: 0 ends the code, 1 announces a third bit. Count 9 is
    // not used for matches; it introduces a literal run.
    static const uint32_t codes[6][2] = {{0b00, 2}, {0b10, 2}, {0b010, 3}, {0b011, 3}, {0b110, 3}, {0b111, 3}};
    w.bits(codes[count - 4][0], static_cast<int>(codes[count - 4][1]));
}

std::vector<uint8_t> pack_m2(std::span<const uint8_t> data, const RncOptions& o, int* chunks) {
    RncBits2 w;
    w.bits(0, 2);
    Matcher matcher(data, 2);
    *chunks = 0;
    size_t begin = 0;
    // The body runs before the test, so empty input still gets a chunk with its end mark.
    do {
        size_t end = std::min(data.size(), begin + o.chunk_size);
        std::vector<Token> tokens = matcher.parse(begin, end, o.matches);
        size_t pos = begin;
        for (size_t t = 0; t < tokens.size();) {
            if (tokens[t].length == 0) {
                size_t run = 0;
                while (t + run < tokens.size() && tokens[t + run].length == 0) ++run;
                // Long runs go out in blocks of 12 to 72 bytes, in multiples of 4, so that n / 4 -
                // 3 fits in 4 bits. A run of 78 becomes a block of 72 (field 15) and six single
                // literals.
                while (run >= 12) {
                    size_t n = std::min<size_t>(72, run & ~size_t{3});
                    w.bits(0b10, 2);
                    m2_count(w, 9);
                    w.bits(static_cast<uint32_t>(n / 4 - 3), 4);
                    for (size_t k = 0; k < n; ++k) w.byte(data[pos++]);
                    run -= n;
                    t += n;
                }
                for (; run > 0; --run, ++t) {
                    w.bit(0);
                    w.byte(data[pos++]);
                }
                continue;
            }
            const Token& m = tokens[t++];
            if (m.length == 2) {
                w.bits(0b110, 3);
                w.byte(static_cast<uint8_t>(m.distance - 1));
            } else if (m.length == 3) {
                w.bits(0b1110, 4);
                m2_offset(w, m.distance);
            } else if (m.length <= 8) {
                w.bits(0b10, 2);
                m2_count(w, m.length);
                m2_offset(w, m.distance);
            } else {
                // Length 9 is stored as 1 and 263 as 255. The byte 0 stays free for the end of a
                // chunk.
                w.bits(0b1111, 4);
                w.byte(static_cast<uint8_t>(m.length - 8));
                m2_offset(w, m.distance);
            }
            pos += m.length;
        }
        // Advanced first, because the bit after the end mark says whether another chunk follows.
        begin = end;
        ++*chunks;
        w.bits(0b1111, 4);
        w.byte(0);
        w.bit(begin < data.size() ? 1 : 0);
    } while (begin < data.size());
    return w.data();
}

}  // namespace

// Space for a 16-bit unit is reserved at the end of the output and filled in later, while bytes
// written meanwhile land behind it. Opening a unit only on demand fixes that order: a byte written
// after the 16th bit comes before the next unit.
void RncBits1::bit(uint32_t b) {
    if (m_used == 16) {
        m_unit = m_out.size();
        m_out.push_back(0);
        m_out.push_back(0);
        m_used = 0;
    }
    // The low byte fills first, from its lowest bit, so the ninth bit is bit 0 of the second byte.
    if (b & 1) m_out[m_unit + (m_used >> 3)] |= static_cast<uint8_t>(1u << (m_used & 7));
    ++m_used;
}

void RncBits1::bits(uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bit((v >> i) & 1);
}

void RncBits1::code(uint32_t c, int n) {
    for (int i = n - 1; i >= 0; --i) bit((c >> i) & 1);
}

// Same scheme as in RncBits1, with units of one byte filled from the top bit down.
void RncBits2::bit(uint32_t b) {
    if (m_used == 8) {
        m_unit = m_out.size();
        m_out.push_back(0);
        m_used = 0;
    }
    if (b & 1) m_out[m_unit] |= static_cast<uint8_t>(0x80u >> m_used);
    ++m_used;
}

void RncBits2::bits(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) bit((v >> i) & 1);
}

// Works bit by bit without a table. Empty data gives 0, and the single byte 0x01 gives 0xC0C1.
uint16_t rnc_checksum(std::span<const uint8_t> data) {
    uint16_t crc = 0;
    for (uint8_t b : data) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

// Sizes and checksums come from the two spans as given; whether packed really unpacks to unpacked
// is not checked.
std::vector<uint8_t> rnc_wrap(int method, std::span<const uint8_t> unpacked, std::span<const uint8_t> packed,
                              uint8_t chunk_count) {
    std::vector<uint8_t> out;
    out.reserve(header_size + packed.size());
    out.resize(header_size);
    out[0] = 'R';
    out[1] = 'N';
    out[2] = 'C';
    out[3] = static_cast<uint8_t>(method);
    put_be32(out, 4, static_cast<uint32_t>(unpacked.size()));
    put_be32(out, 8, static_cast<uint32_t>(packed.size()));
    uint16_t cu = rnc_checksum(unpacked), cp = rnc_checksum(packed);
    out[12] = static_cast<uint8_t>(cu >> 8);
    out[13] = static_cast<uint8_t>(cu);
    out[14] = static_cast<uint8_t>(cp >> 8);
    out[15] = static_cast<uint8_t>(cp);
    out[16] = 0;
    out[17] = chunk_count;
    out.insert(out.end(), packed.begin(), packed.end());
    return out;
}

std::vector<uint8_t> rnc_pack(std::span<const uint8_t> data, const RncOptions& options) {
    if (options.method != 1 && options.method != 2) throw std::invalid_argument("RNC method must be 1 or 2");
    // A chunk size of 0 would never move the chunk loops forward.
    if (options.chunk_size == 0) throw std::invalid_argument("RNC chunk size must not be 0");
    int chunks = 0;
    std::vector<uint8_t> packed = options.method == 1 ? pack_m1(data, options, &chunks) : pack_m2(data, options, &chunks);
    uint8_t count = static_cast<uint8_t>(options.chunk_count_byte >= 0 ? options.chunk_count_byte : chunks);
    return rnc_wrap(options.method, data, packed, count);
}

// Both checksums keep their old values. The stream must already hold at least 12 bytes, since the
// fields are written in place.
void rnc_set_sizes(std::vector<uint8_t>& stream, uint32_t unpacked, uint32_t packed) {
    put_be32(stream, 4, unpacked);
    put_be32(stream, 8, packed);
}

std::vector<uint8_t> game_like_data(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out;
    out.reserve(size + 256);
    static const char* words[] = {"actor", "model", "level", "texture", "sound", "frame", "node", "light",
                                  "camera", "trigger", "path", "sprite", "font", "menu", "rumble", "world"};
    // Blocks are added whole, so the last one may overshoot; the resize at the end cuts it off.
    while (out.size() < size) {
        switch (rng() % 6) {
        case 0:  // text
            for (int n = static_cast<int>(rng() % 12) + 2; n > 0; --n) {
                const char* word = words[rng() % 16];
                out.insert(out.end(), word, word + std::strlen(word));
                out.push_back(rng() % 4 ? ' ' : '\0');
            }
            break;
        case 1:  // a table of small big-endian half-words
            for (int n = static_cast<int>(rng() % 48) + 8; n > 0; --n) {
                uint16_t v = static_cast<uint16_t>(rng() % 300);
                out.push_back(static_cast<uint8_t>(v >> 8));
                out.push_back(static_cast<uint8_t>(v));
            }
            break;
        case 2:  // float records: position, scale, flags
            for (int n = static_cast<int>(rng() % 8) + 1; n > 0; --n) {
                for (int k = 0; k < 4; ++k) {
                    // Quarter steps from -256 to 255.75, which a float holds exactly.
                    float f = static_cast<float>(static_cast<int>(rng() % 2048) - 1024) * 0.25f;
                    uint32_t bits;
                    std::memcpy(&bits, &f, 4);
                    for (int b = 3; b >= 0; --b) out.push_back(static_cast<uint8_t>(bits >> (8 * b)));
                }
                out.insert(out.end(), {0x00, 0x00, 0x01, static_cast<uint8_t>(rng() % 8)});
            }
            break;
        case 3:  // a copy of an earlier block
            // With too little data to copy from, nothing is added and the loop draws again.
            if (out.size() > 64) {
                size_t len = rng() % 200 + 4;
                // Starts 1 to 4000 bytes back, but not before the second byte. When len exceeds
                // that distance, the loop reads bytes it has just appended, so a start 3 bytes
                // back repeats a 3-byte pattern.
                size_t from = out.size() - std::min(out.size() - 1, static_cast<size_t>(rng() % 4000 + 1));
                for (size_t k = 0; k < len; ++k) out.push_back(out[from + k]);
            }
            break;
        case 4:  // a run
            out.insert(out.end(), rng() % 96 + 2, static_cast<uint8_t>(rng() % 3 == 0 ? 0xFF : 0));
            break;
        default:  // noise
            for (int n = static_cast<int>(rng() % 40) + 1; n > 0; --n) out.push_back(static_cast<uint8_t>(rng()));
            break;
        }
    }
    out.resize(size);
    return out;
}

}  // namespace fh_test

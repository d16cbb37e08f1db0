// The RNC decoders against streams the test kit's packer writes, each checked
// with an independent decoder of the published format as well; hand-laid streams
// for the edge cases; truncated, corrupted and fuzzed streams placed so that
// their last byte is the last byte of console memory, with a guard behind the
// output block.
#include <gtest/gtest.h>

#include <ancient/ancient.hpp>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "kalvo/memory_map.h"
#include "kernel_fixture.h"
#include "support/rnc_packer.h"

namespace kernel_test {
namespace {

using fh_test::RncBits1;
using fh_test::RncBits2;
using fh_test::RncOptions;

constexpr uint32_t output = 0x80400000;
constexpr uint32_t guard_size = 64;
constexpr uint8_t guard_byte = 0xEE;
constexpr uint8_t untouched = 0xCD;

uint32_t be32(const std::vector<uint8_t>& v, size_t at) {
    return (uint32_t{v[at]} << 24) | (uint32_t{v[at + 1]} << 16) | (uint32_t{v[at + 2]} << 8) | v[at + 3];
}

std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::optional<std::vector<uint8_t>> oracle(const std::vector<uint8_t>& stream) {
    try {
        ancient::Decompressor d(stream, true, true);
        return d.decompress(true);
    } catch (const ancient::Error&) {
        return std::nullopt;
    }
}

struct Decoded {
    bool ok = false;
    std::vector<uint8_t> out;  // the unpacked size's bytes of the output block
    bool guard_intact = false;
};

class RncTest : public KernelTest {
protected:
    // Decodes a stream (header included) as res_unpack calls the decoders, with
    // the header's sizes. At the end of console memory by default, so that a read
    // past the stream faults.
    Decoded ours(const std::vector<uint8_t>& stream, bool at_memory_end = true) {
        const uint32_t at = at_memory_end ? kalvo::memory_map::rdram_view_end - static_cast<uint32_t>(stream.size())
                                          : 0x80700000;
        put_bytes(at, stream);
        const uint32_t unpacked = be32(stream, 4), packed = be32(stream, 8);
        const uint32_t shown = std::min<uint32_t>(unpacked, 0x200000);
        for (uint32_t i = 0; i < shown; ++i) kalvo::write_u8(rdram, output + i, untouched);
        for (uint32_t i = 0; i < guard_size; ++i) kalvo::write_u8(rdram, output + unpacked + i, guard_byte);
        fh_test::CallResult r = stream[3] == 1 ? call(game::rnc_unpack_m1, {at + 18, output, packed, unpacked})
                                               : call(game::rnc_unpack_m2, {at, output, packed, unpacked});
        Decoded d;
        EXPECT_TRUE(r.v0 == 0 || r.v0 == 1) << r.v0;
        d.ok = r.v0 == 1;
        d.out = bytes(output, shown);
        d.guard_intact = true;
        for (uint32_t i = 0; i < guard_size; ++i) d.guard_intact &= kalvo::read_u8(rdram, output + unpacked + i) == guard_byte;
        return d;
    }
};

TEST_F(RncTest, PackedStreamsDecodeToTheirInputWithBothDecoders) {
    std::string runs(300, 'a');
    for (int i = 0; i < 200; ++i) runs += "abc";
    std::vector<uint8_t> block = fh_test::game_like_data(1000, 7);
    std::vector<uint8_t> repeated;
    for (int i = 0; i < 12; ++i) repeated.insert(repeated.end(), block.begin(), block.end());
    std::vector<uint8_t> noise(5000);
    std::mt19937 rng(3);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
    struct Row {
        const char* what;
        std::vector<uint8_t> data;
        size_t chunk_size;
        bool matches;
    };
    const Row rows[] = {
        {"game-like data in many chunks", fh_test::game_like_data(60000, 1), 4096, true},
        {"literals only", fh_test::game_like_data(3000, 2), 1024, false},
        {"overlapping runs", bytes_of(runs), 4096, true},
        {"long repeats", repeated, 5000, true},
        {"noise", noise, 4096, true},
        {"one byte", {0x42}, 4096, true},
    };
    for (int method : {1, 2}) {
        for (const Row& r : rows) {
            SCOPED_TRACE(::testing::Message() << "method " << method << ": " << r.what);
            std::vector<uint8_t> stream = fh_test::rnc_pack(r.data, {method, r.chunk_size, r.matches, -1});
            std::optional<std::vector<uint8_t>> theirs = oracle(stream);
            ASSERT_TRUE(theirs.has_value()) << "the independent decoder refused the stream";
            EXPECT_TRUE(*theirs == r.data) << "the independent decoder disagrees with the packer";
            Decoded d = ours(stream);
            EXPECT_TRUE(d.ok);
            EXPECT_TRUE(d.out == r.data);
            EXPECT_TRUE(d.guard_intact);
        }
    }
}

// Method 1 laid out by hand: a literal and a match of distance value 0 repeat
// the byte N + 2 times; a chunk of one sub-chunk with empty distance and length
// tables is one literal run.
TEST_F(RncTest, Method1EdgeRowsLaidByHand) {
    RncBits1 repeat;
    repeat.bits(0, 2);
    repeat.bits(2, 5), repeat.bits(1, 4), repeat.bits(1, 4);               // runs: symbols 0 and 1
    repeat.bits(1, 5), repeat.bits(1, 4);                                  // distances: symbol 0
    repeat.bits(4, 5), repeat.bits(0, 12), repeat.bits(1, 4);              // lengths: symbol 3 only
    repeat.bits(2, 16);                                                    // two sub-chunks
    repeat.code(1, 1), repeat.byte('Q');                                   // a run of 1: "Q"
    repeat.code(0, 1), repeat.code(0, 1), repeat.bits(1, 2);               // distance 0 + 1, length 5 + 2
    repeat.code(0, 1);                                                     // last run: 0
    std::vector<uint8_t> want_repeat(8, 'Q');

    RncBits1 single;
    single.bits(0, 2);
    single.bits(3, 5), single.bits(0, 8), single.bits(1, 4);  // runs: symbol 2 only
    single.bits(0, 5), single.bits(0, 5);                     // no distance, no length codes
    single.bits(1, 16);
    single.code(0, 1), single.bits(1, 1);  // 2 + 1 = 3 literals
    for (char c : std::string("xyz")) single.byte(static_cast<uint8_t>(c));

    struct Row {
        const char* what;
        std::vector<uint8_t> stream;
        std::vector<uint8_t> want;
    };
    const Row rows[] = {
        {"distance 0 repeats the last byte", fh_test::rnc_wrap(1, want_repeat, repeat.data(), 1), want_repeat},
        {"one sub-chunk, empty tables", fh_test::rnc_wrap(1, bytes_of("xyz"), single.data(), 1), bytes_of("xyz")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::optional<std::vector<uint8_t>> theirs = oracle(r.stream);
        ASSERT_TRUE(theirs.has_value());
        EXPECT_TRUE(*theirs == r.want);
        Decoded d = ours(r.stream);
        EXPECT_TRUE(d.ok);
        EXPECT_TRUE(d.out == r.want);
        EXPECT_TRUE(d.guard_intact);
    }
}

// The chunk count byte is never read: chunks go on while packed data remains.
// Method 2 bounds nothing by wrong header sizes that are too large, and stops
// with a failure when they are too small. The big-endian word reader reads four
// console bytes.
TEST_F(RncTest, HeaderFieldsTheDecodersDoNotTrust) {
    std::vector<uint8_t> data = fh_test::game_like_data(20000, 5);
    for (int count : {0, 1, 200}) {
        SCOPED_TRACE(::testing::Message() << "chunk count byte " << count);
        Decoded d = ours(fh_test::rnc_pack(data, {1, 2048, true, count}));
        EXPECT_TRUE(d.ok);
        EXPECT_TRUE(d.out == data);
    }
    std::vector<uint8_t> stream = fh_test::rnc_pack(data, {2, 4096, true, -1});
    const uint32_t unpacked = be32(stream, 4), packed = be32(stream, 8);
    struct Row {
        const char* what;
        uint32_t unpacked, packed;
        bool ok;
    };
    const Row rows[] = {
        {"both sizes too large", unpacked + 100, packed + 100, true},
        {"packed size one short", unpacked, packed - 1, false},
        {"unpacked size one short", unpacked - 1, packed, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<uint8_t> s = stream;
        fh_test::rnc_set_sizes(s, r.unpacked, r.packed);
        Decoded d = ours(s, /*at_memory_end=*/false);
        EXPECT_EQ(d.ok, r.ok);
        EXPECT_TRUE(d.guard_intact);
        if (r.ok) {
            EXPECT_TRUE(std::equal(data.begin(), data.end(), d.out.begin()));
        }
    }
    at(0x80100001).bytes({0x12, 0x34, 0x56, 0x78});
    EXPECT_EQ(call(game::rnc_read_be32, {0x80100001}).v0, 0x12345678u);
}

// Streams that break their bounds report the failure without reading past the
// packed data or writing past the output block.
TEST_F(RncTest, TruncatedAndCorruptedStreamsFail) {
    std::vector<uint8_t> data = fh_test::game_like_data(20000, 9);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> rows;
    for (int method : {1, 2}) {
        std::vector<uint8_t> whole = fh_test::rnc_pack(data, {method, 8192, true, -1});
        const size_t packed = whole.size() - 18;
        // Method 1's last unit may end in 8 bits of padding, so its last byte can
        // go without loss; two bytes always take a bit or a literal with them.
        const size_t last_needed = method == 1 ? packed - 2 : packed - 1;
        for (size_t keep : {size_t{0}, size_t{1}, size_t{3}, packed / 3, packed / 2, last_needed}) {
            std::vector<uint8_t> cut(whole.begin(), whole.begin() + 18 + static_cast<std::ptrdiff_t>(keep));
            fh_test::rnc_set_sizes(cut, static_cast<uint32_t>(data.size()), static_cast<uint32_t>(keep));
            rows.push_back({"method " + std::to_string(method) + " cut to " + std::to_string(keep), cut});
        }
        std::vector<uint8_t> small = whole;
        fh_test::rnc_set_sizes(small, 1000, static_cast<uint32_t>(packed));
        rows.push_back({"method " + std::to_string(method) + " output block too small", small});
    }
    // Method 1: a match before the first byte; a code that matches nothing; a
    // literal run longer than the data left.
    RncBits1 far;
    far.bits(0, 2);
    far.bits(2, 5), far.bits(1, 4), far.bits(1, 4);
    far.bits(4, 5), far.bits(0, 12), far.bits(1, 4);  // distances: symbol 3 (4 to 7)
    far.bits(1, 5), far.bits(1, 4);
    far.bits(2, 16);
    far.code(1, 1), far.byte('a');
    far.code(0, 1), far.bits(0, 2), far.code(0, 1);  // distance 4 + 1 after one byte
    far.code(0, 1);
    rows.push_back({"method 1 match before the start", fh_test::rnc_wrap(1, bytes_of("aaa"), far.data(), 1)});
    RncBits1 nomatch;
    nomatch.bits(0, 2);
    nomatch.bits(1, 5), nomatch.bits(1, 4);  // runs: symbol 0 with code "0"
    nomatch.bits(0, 5), nomatch.bits(0, 5);
    nomatch.bits(1, 16);
    nomatch.code(1, 1);  // "1" matches no code
    rows.push_back({"method 1 code that matches nothing", fh_test::rnc_wrap(1, bytes_of("a"), nomatch.data(), 1)});
    RncBits1 longrun;
    longrun.bits(0, 2);
    longrun.bits(8, 5), longrun.bits(0, 28), longrun.bits(1, 4);  // runs: symbol 7 (64 to 127)
    longrun.bits(0, 5), longrun.bits(0, 5);
    longrun.bits(1, 16);
    longrun.code(0, 1), longrun.bits(0, 6);  // 64 literals, 3 present
    for (char c : std::string("abc")) longrun.byte(static_cast<uint8_t>(c));
    rows.push_back({"method 1 run past the packed data", fh_test::rnc_wrap(1, std::vector<uint8_t>(64, 'a'), longrun.data(), 1)});
    // Method 2: a match before the first byte; a run of literals past the end.
    RncBits2 far2;
    far2.bits(0, 2);
    far2.bit(0), far2.byte('a');
    far2.bits(0b110, 3), far2.byte(4);  // length 2 from 5 back
    far2.bits(0b1111, 4), far2.byte(0), far2.bit(0);
    rows.push_back({"method 2 match before the start", fh_test::rnc_wrap(2, bytes_of("aaa"), far2.data(), 1)});
    RncBits2 run2;
    run2.bits(0, 2);
    run2.bits(0b10111, 5), run2.bits(15, 4);  // 72 literals
    for (int i = 0; i < 10; ++i) run2.byte('z');
    rows.push_back({"method 2 run past the packed data", fh_test::rnc_wrap(2, std::vector<uint8_t>(72, 'z'), run2.data(), 1)});

    for (const auto& [what, stream] : rows) {
        SCOPED_TRACE(what);
        Decoded d = ours(stream);
        EXPECT_FALSE(d.ok) << "the failure was not reported";
        EXPECT_TRUE(d.guard_intact) << "a write past the output block";
    }
}

// Random damage to packed streams of both methods: every decode ends, inside its
// bounds (a read past the stream would fault, a write past the output block would
// show in the guard). A reported success on a damaged stream is allowed: the
// format carries no check the decoders read.
TEST_F(RncTest, FuzzedStreamsStayInsideTheirBounds) {
    std::vector<std::vector<uint8_t>> bases;
    for (int method : {1, 2}) {
        bases.push_back(fh_test::rnc_pack(fh_test::game_like_data(3000, 11), {method, 1024, true, -1}));
        bases.push_back(fh_test::rnc_pack(fh_test::game_like_data(600, 12), {method, 4096, false, -1}));
    }
    for (uint32_t seed = 1; seed <= 1500; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        std::vector<uint8_t> s = bases[rng() % bases.size()];
        const uint32_t unpacked = be32(s, 4);
        switch (rng() % 4) {
        case 0:  // cut
            s.resize(18 + rng() % (s.size() - 18));
            fh_test::rnc_set_sizes(s, unpacked, static_cast<uint32_t>(s.size() - 18));
            break;
        case 1:  // a wrong unpacked size
            fh_test::rnc_set_sizes(s, rng() % (unpacked + 1), static_cast<uint32_t>(s.size() - 18));
            break;
        default:  // damaged bytes
            for (int n = static_cast<int>(rng() % 4) + 1; n > 0; --n)
                s[18 + rng() % (s.size() - 18)] ^= static_cast<uint8_t>(1u << (rng() % 8));
            break;
        }
        Decoded d = ours(s);
        ASSERT_TRUE(d.guard_intact);
    }
}

}  // namespace
}  // namespace kernel_test

#include "support/hash_floods.h"

#include <cstring>
#include <functional>
#include <stdexcept>
#include <unordered_map>

namespace fh_test {
namespace {

// The standard library's text hash, step by step: its state starts at
// seed ^ (length * mul) and takes each 8-byte block b as
// state = (state ^ mix(b * mul) * mul) * mul, where mix(v) = v ^ (v >> 47).
constexpr uint64_t mul = (uint64_t{0xc6a4a793} << 32) + 0x5bd1e995;
constexpr uint64_t seed = 0xc70f6907;

constexpr uint64_t inverse(uint64_t odd) {
    uint64_t x = odd;  // Newton's iteration doubles the correct low bits each step
    for (int i = 0; i < 6; ++i) x *= 2 - odd * x;
    return x;
}
constexpr uint64_t mul_inverse = inverse(mul);
static_assert(mul * mul_inverse == 1);

uint64_t shift_mix(uint64_t v) { return v ^ (v >> 47); }
// v ^ (v >> 47) is its own inverse: the top 47 bits are unchanged and
// determine the 17 bits mixed into the bottom.
uint64_t unshift_mix(uint64_t v) { return v ^ (v >> 47); }

uint64_t block_data(uint64_t block) { return shift_mix(block * mul) * mul; }
uint64_t block_for(uint64_t data) { return unshift_mix(data * mul_inverse) * mul_inverse; }

uint64_t load(const char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// The bytes a chosen block may hold: none of `forbidden`, and no zero byte.
struct Allowed {
    bool byte[256] = {};
    explicit Allowed(std::string_view forbidden) {
        for (int c = 1; c < 256; ++c) byte[c] = true;
        for (char c : forbidden) byte[static_cast<unsigned char>(c)] = false;
    }
    bool operator()(uint64_t block) const {
        for (int i = 0; i < 8; ++i)
            if (!byte[(block >> (8 * i)) & 0xff]) return false;
        return true;
    }
};

// Whether `block` is whole UTF-8 sequences (the shortest form of a code point below
// U+110000 that is no surrogate), its ASCII bytes `allowed` ones.
bool utf8_block(uint64_t block, const Allowed& allowed) {
    unsigned char b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(block >> (8 * i));
    for (int i = 0; i < 8;) {
        const unsigned char lead = b[i];
        if (lead < 0x80) {
            if (!allowed.byte[lead]) return false;
            ++i;
            continue;
        }
        const int length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
        if (length == 0 || i + length > 8) return false;
        // The second byte's range rules out overlong forms, surrogates and code points past U+10FFFF.
        const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
        if (b[i + 1] < low || b[i + 1] > high) return false;
        for (int k = 2; k < length; ++k)
            if ((b[i + k] & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

// std_hash_collisions with the first chosen block's bytes drawn from `alphabet`
// and the second kept when `accept` takes it.
template <class Accept>
std::vector<std::string> collisions_from(size_t count, std::string_view prefix, std::string_view suffix,
                                         std::string_view alphabet, const Accept& accept) {
    if (prefix.size() % 8 != 0) throw std::invalid_argument("prefix must be a multiple of 8 bytes");
    const size_t length = prefix.size() + 16 + suffix.size();
    uint64_t state = seed ^ (length * mul);
    for (size_t at = 0; at < prefix.size(); at += 8) state = (state ^ block_data(load(prefix.data() + at))) * mul;
    const uint64_t target = 0x5eed5eed5eed5eedull;  // the state after the two chosen blocks

    std::vector<std::string> texts;
    texts.reserve(count);
    std::string text(prefix);
    text.resize(prefix.size() + 16);
    text += suffix;
    // The first block counts up through the alphabet, its lowest byte fastest; the
    // second is what brings the state to `target`, kept only when its bytes are
    // allowed.
    size_t digits[8] = {};
    for (; texts.size() < count; ) {
        uint64_t first = 0;
        for (int i = 0; i < 8; ++i)
            first |= static_cast<uint64_t>(static_cast<unsigned char>(alphabet[digits[i]])) << (8 * i);
        for (int i = 0; i < 8 && ++digits[i] == alphabet.size(); ++i) digits[i] = 0;
        const uint64_t after_first = (state ^ block_data(first)) * mul;
        const uint64_t second = block_for(after_first ^ (target * mul_inverse));
        if (!accept(second)) continue;
        std::memcpy(text.data() + prefix.size(), &first, 8);
        std::memcpy(text.data() + prefix.size() + 8, &second, 8);
        texts.push_back(text);
    }
    // The construction is checked against the library itself, so a library
    // with another text hash fails here rather than in the tests' claims.
    const size_t expected = std::hash<std::string_view>()(texts.empty() ? std::string_view() : texts.front());
    for (const std::string& t : texts)
        if (std::hash<std::string_view>()(t) != expected)
            throw std::logic_error("the standard library's text hash is not the one these keys were built for");
    return texts;
}

}  // namespace

std::vector<std::string> std_hash_collisions(size_t count, std::string_view prefix, std::string_view suffix,
                                             std::string_view forbidden) {
    return collisions_from(count, prefix, suffix, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789",
                           Allowed(forbidden));
}

std::vector<std::string> times33_hash_collisions(uint32_t blocks, std::string_view prefix,
                                                 std::string_view suffix) {
    static constexpr const char* parts[] = {"az", "bY", "c8"};
    static_assert('a' * 33 + 'z' == 'b' * 33 + 'Y' && 'b' * 33 + 'Y' == 'c' * 33 + '8');
    size_t count = 1;
    for (uint32_t i = 0; i < blocks; ++i) count *= 3;
    std::vector<std::string> texts;
    texts.reserve(count);
    for (size_t n = 0; n < count; ++n) {
        std::string text(prefix);
        for (size_t digit = 0, rest = n; digit < blocks; ++digit, rest /= 3) text += parts[rest % 3];
        texts.push_back(text.append(suffix));
    }
    return texts;
}

std::vector<uint64_t> identity_hash_collisions(size_t count, uint64_t buckets, uint64_t first) {
    std::vector<uint64_t> values;
    values.reserve(count);
    for (size_t i = 0; i < count; ++i) values.push_back((first + i) * buckets);
    return values;
}

std::vector<std::string> lower_case_collisions(size_t count, std::string_view prefix, std::string_view suffix,
                                               std::string_view forbidden) {
    const Allowed allowed(forbidden);
    return collisions_from(count, prefix, suffix, "abcdefghijklmnopqrstuvwxyz0123456789",
                           [&allowed](uint64_t block) { return utf8_block(block, allowed); });
}

BucketCounts growth_bucket_counts(size_t count) {
    std::unordered_map<uint64_t, char> table;
    BucketCounts counts{1, table.bucket_count()};
    for (uint64_t i = 0; i < count; ++i) {
        table.emplace(i, 0);
        if (table.bucket_count() != counts.last) counts = {counts.last, table.bucket_count()};
    }
    return counts;
}

}  // namespace fh_test

#include "support/hash_floods.h"

#include <cstring>
#include <functional>
#include <stdexcept>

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

bool allowed(uint64_t block, std::string_view forbidden) {
    for (int i = 0; i < 8; ++i) {
        const char c = static_cast<char>(block >> (8 * i));
        if (c == 0 || forbidden.find(c) != std::string_view::npos) return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> std_hash_collisions(size_t count, std::string_view prefix, std::string_view suffix,
                                             std::string_view forbidden) {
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
    // The first block counts up through letters; the second is what brings the
    // state to `target`, kept only when its bytes are allowed.
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (uint64_t n = 0; texts.size() < count; ++n) {
        uint64_t first = 0;
        uint64_t rest = n;
        for (int i = 0; i < 8; ++i) {
            first |= static_cast<uint64_t>(static_cast<unsigned char>(letters[rest % 62])) << (8 * i);
            rest /= 62;
        }
        const uint64_t after_first = (state ^ block_data(first)) * mul;
        const uint64_t second = block_for(after_first ^ (target * mul_inverse));
        if (!allowed(second, forbidden)) continue;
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

}  // namespace fh_test

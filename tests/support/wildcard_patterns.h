// Patterns for the wildcard index's tests, and what the index stands in for.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "textures/wildcard_index.h"

namespace fh_test {

// What the index stands in for: every pattern tried in order, the last match kept.
inline size_t plainLastMatch(const std::vector<std::string> &patterns, const std::string &text) {
    size_t last = std::string::npos;
    for (size_t i = 0; i < patterns.size(); i++) {
        if (Vesmer::wildcardMatch(text, patterns[i])) {
            last = i;
        }
    }
    return last;
}

inline std::vector<const std::string *> pointersTo(const std::vector<std::string> &patterns) {
    std::vector<const std::string *> pointers;
    pointers.reserve(patterns.size());
    for (const std::string &pattern : patterns) {
        pointers.push_back(&pattern);
    }
    return pointers;
}

// A fixed sequence of pseudo-random numbers, and texts of given letters drawn from it.
struct LetterRandom {
    uint32_t state;
    uint32_t below(uint32_t bound) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % bound;
    }
    // Up to `longest` letters of `letters`.
    std::string text(const std::string &letters, uint32_t longest) {
        std::string result;
        for (uint32_t length = below(longest + 1); length > 0; length--) {
            result += letters[below(uint32_t(letters.size()))];
        }
        return result;
    }
};

// Six digits.
inline std::string number(uint32_t i) {
    char text[16];
    std::snprintf(text, sizeof(text), "%06u", i);
    return text;
}

// 16 random lower-case letters, the same for `i` in every run.
inline std::string randomKey(uint32_t i) {
    uint64_t state = 0x9E3779B97F4A7C15ull * (uint64_t(i) + 1);
    std::string key;
    for (int letter = 0; letter < 16; letter++) {
        state ^= state >> 29;
        state *= 0xBF58476D1CE4E5B9ull;
        state ^= state >> 32;
        key += char('a' + state % 26);
    }
    return key;
}

// `length` letters made of the 15-letter starts of randomKey(0) to randomKey(keys - 1), picked in a
// fixed order from `seed`, each start followed by one that does not begin with the letter its key
// goes on with: an automaton of those keys walks about 15 deep for each start, and no key is whole.
// A '/' in place of every 64th letter when `folders`.
inline std::string keyStarts(uint32_t keys, uint32_t seed, size_t length, bool folders = false) {
    std::string text;
    uint32_t state = seed * 2654435761u + 1;
    char after = 0; // the 16th letter of the last key whose start was written
    while (text.size() < length) {
        std::string key;
        do {
            state = state * 1103515245u + 12345u;
            key = randomKey((state >> 8) % keys);
        } while (key[0] == after);
        after = key[15];
        for (size_t at = 0; at < 15 && text.size() < length; at++) {
            text += folders && text.size() % 64 == 63 ? '/' : key[at];
        }
    }
    return text;
}

// One string of 33,349 random lower-case letters, the same in every run, and the keys of "*K*"
// filters that are its pieces: key `i` is the piece that starts at letter i / 3, 14, 15 or 16
// letters long (i % 3), so that 100,000 keys are every such piece and a text cut from the string
// holds three keys ending at each of its bytes (from the 16th on), each a suffix of the next:
// the automaton reports three keys a byte.
inline const std::string &pieceSource() {
    static const std::string source = [] {
        std::string letters;
        uint64_t state = 0x2545F4914F6CDD1Dull;
        while (letters.size() < 33349) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            letters += char('a' + (state >> 11) % 26);
        }
        return letters;
    }();
    return source;
}

inline std::string pieceKey(uint32_t i) {
    return pieceSource().substr(i / 3, 14 + i % 3);
}

// `length` letters of pieceSource() (at most all of it), from a place `seed` picks.
inline std::string pieceText(uint32_t seed, size_t length) {
    const std::string &source = pieceSource();
    length = std::min(length, source.size());
    return source.substr(size_t(seed) * 7919u % (source.size() - length + 1), length);
}

} // namespace fh_test

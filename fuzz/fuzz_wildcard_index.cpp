// The wildcard index against the plain matcher: the input's lines are patterns, those that start
// with '>' texts (the rest of the line), and every pattern is a text too. For each text the index
// must name the last pattern that wildcardMatch accepts, as trying them in order does. At most 64
// patterns and 128 texts, so that the plain side stays quick. A second search of each text,
// with a limit on its work of the input's first byte, must answer the same or Unfinished, and so
// must a second index whose build is limited to the input's second byte times 4,096 steps.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "textures/wildcard_index.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> patterns, texts;
    size_t start = 0;
    while (start <= size && patterns.size() < 64 && texts.size() < 128) {
        size_t end = start;
        while (end < size && data[end] != '\n') {
            end++;
        }
        std::string line(reinterpret_cast<const char*>(data) + start, end - start);
        if (!line.empty() && line[0] == '>') {
            texts.push_back(line.substr(1));
        } else {
            patterns.push_back(line);
            texts.push_back(line);
        }
        start = end + 1;
    }
    std::vector<const std::string*> pointers;
    for (const std::string& pattern : patterns) {
        pointers.push_back(&pattern);
    }
    Vesmer::WildcardIndex index(pointers);
    Vesmer::WildcardWork buildWork{size > 1 ? data[1] * uint64_t(4096) : 0u};
    Vesmer::WildcardIndex limitedIndex(pointers, &buildWork);
    for (const std::string& text : texts) {
        size_t expected = std::string::npos;
        for (size_t i = 0; i < patterns.size(); i++) {
            if (Vesmer::wildcardMatch(text, patterns[i])) {
                expected = i;
            }
        }
        if (index.lastMatch(text) != expected) {
            __builtin_trap();
        }
        // A search given little work answers right or Unfinished, never another pattern.
        Vesmer::WildcardWork work{size > 0 ? data[0] : 0u};
        const size_t limited = index.lastMatch(text, &work);
        if (limited != expected && limited != Vesmer::WildcardIndex::Unfinished) {
            __builtin_trap();
        }
        const size_t fromLimitedBuild = limitedIndex.lastMatch(text);
        if (fromLimitedBuild != (limitedIndex.stopped() ? Vesmer::WildcardIndex::Unfinished : expected)) {
            __builtin_trap();
        }
    }
    return 0;
}

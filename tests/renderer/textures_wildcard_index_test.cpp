#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "textures/wildcard_index.h"

namespace Vesmer {
namespace {

// What the index stands in for: every pattern tried in order, the last match kept.
size_t plainLastMatch(const std::vector<std::string> &patterns, const std::string &text) {
    size_t last = std::string::npos;
    for (size_t i = 0; i < patterns.size(); i++) {
        if (wildcardMatch(text, patterns[i])) {
            last = i;
        }
    }
    return last;
}

std::vector<const std::string *> pointersTo(const std::vector<std::string> &patterns) {
    std::vector<const std::string *> pointers;
    for (const std::string &pattern : patterns) {
        pointers.push_back(&pattern);
    }
    return pointers;
}

struct Random {
    uint32_t state;
    uint32_t below(uint32_t bound) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % bound;
    }
    std::string text(const std::string &letters, uint32_t longest) {
        std::string result;
        for (uint32_t length = below(longest + 1); length > 0; length--) {
            result += letters[below(uint32_t(letters.size()))];
        }
        return result;
    }
};

std::string number(uint32_t i) {
    char text[16];
    std::snprintf(text, sizeof(text), "%06u", i);
    return text;
}

// Random sets of short patterns over a few letters (so that they match, share their literal runs
// and repeat), with '*', '?', the empty pattern and runs longer than a key, against random short
// texts that hold '*' and '?' too: a '*' of the text faces a '*' of the pattern as a plain byte.
TEST(WildcardIndexTest, AnswersAsTryingEveryPatternInOrderDoes) {
    Random random{2024};
    const std::string longRun(WildcardIndex::MaxKeyLength + 3, 'a');
    for (int set = 0; set < 40; set++) {
        SCOPED_TRACE(set);
        std::vector<std::string> patterns = {"", "*", "?", "**", "*?", "?*"};
        const std::string letters = set % 2 ? "ab*?" : "ab/.*?";
        const uint32_t count = 1 + random.below(set % 4 == 0 ? 12 : 150);
        for (uint32_t i = 0; i < count; i++) {
            switch (random.below(6)) {
            case 0: // a repeat of an earlier one
                patterns.push_back(patterns[random.below(uint32_t(patterns.size()))]);
                break;
            case 1: // a run longer than a key, beside wildcards
                patterns.push_back(random.text("*?", 2) + longRun + random.text("ab*?", 3) +
                    (random.below(2) ? longRun.substr(2) + "b" : ""));
                break;
            default: patterns.push_back(random.text(letters, 8)); break;
            }
        }
        const WildcardIndex index(pointersTo(patterns));
        std::vector<std::string> texts = {"", "*", "?", "**", "a*", "*a", longRun, longRun + "b" + longRun};
        for (int i = 0; i < 400; i++) {
            texts.push_back(random.text(random.below(4) == 0 ? "ab*?" : "ab/.", 10));
        }
        for (int i = 0; i < 40; i++) {
            texts.push_back(random.text("*?", 2) + longRun.substr(random.below(4)) + random.text("ab*", 3) +
                longRun.substr(random.below(4)) + random.text("ab", 2));
        }
        for (const std::string &text : texts) {
            ASSERT_EQ(index.lastMatch(text), plainLastMatch(patterns, text)) << "\"" << text << "\"";
        }
    }
}

// Cases whose answer turns on one rule of the matcher or of the index.
TEST(WildcardIndexTest, EdgesOfTheRules) {
    struct Row {
        std::vector<std::string> patterns;
        std::string text;
        size_t last;
    };
    const size_t none = std::string::npos;
    const Row rows[] = {
        {{}, "a", none},
        {{""}, "", 0},
        {{""}, "a", none},
        {{"*", ""}, "", 1},
        {{"??", "???"}, "ab", 0},
        {{"??*", "a"}, "abc", 0},
        {{"?*?", "*"}, "", 1},
        {{"*", "*??*"}, "a", 0},
        // A '*' of the text is taken by a '*' of the pattern as a byte: "*?" then needs one more.
        {{"?", "*?"}, "*", 0},
        {{"?", "*?"}, "a", 1},
        {{"*?", "?"}, "**", 0},
        {{"*b", "x"}, "*ab", none},
        {{"a*c"}, "a*c", 0},
        // A repeated pattern is decided at its last position.
        {{"a*", "b*", "a*"}, "ab", 2},
        {{"a*", "*", "a*", "*"}, "b", 3},
        // Keys of long runs: the run's start or end bytes, never a run the text lacks.
        {{"0123456789abcdefXY*", "*0123456789abcdefXZ"}, "0123456789abcdefXY", 0},
        {{"*0123456789abcdefXY*"}, "0123456789abcdefX", none},
        {{"*0123456789abcdefXY", "0123456789abcdefX*"}, "0123456789abcdefXY", 1},
        // Keys that end inside others, found by the automaton's output links.
        {{"*bcd*", "*c*", "*abcde*"}, "xabcdex", 2},
        {{"*abcde*", "*c*", "*bcd*"}, "xabcdex", 2},
        {{"*abcde*", "*cd*", "*bcd?"}, "xabcdex", 1},
        {{"\xff*", "*\x80\xff*"}, "\x80\xff", 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE("\"" + row.text + "\"");
        ASSERT_EQ(plainLastMatch(row.patterns, row.text), row.last);
        EXPECT_EQ(WildcardIndex(pointersTo(row.patterns)).lastMatch(row.text), row.last);
    }
}

// The shapes a hostile pack uses to make every path try every filter. Each path is matched by
// its own filter alone (or by none), and finding that must try a bounded number of filters per
// path, not a share of all of them.
TEST(WildcardIndexTest, EachPathTriesAFewFiltersWhateverTheirShape) {
    constexpr uint32_t Count = 2000;
    struct Shape {
        const char *name;
        std::string (*pattern)(uint32_t);
        const char *pathEnd = ".png";
    };
    const Shape shapes[] = {
        {"literal start", [](uint32_t i) { return "textures/t" + number(i) + ".*"; }},
        {"literal end", [](uint32_t i) { return "*/t" + number(i) + ".png"; }},
        {"neither", [](uint32_t i) { return "*" + number(i) + "*"; }},
        {"neither, runs apart",
            [](uint32_t i) { return "*" + number(i).substr(0, 3) + "*" + number(i).substr(3) + "*"; }},
        {"one shared start", [](uint32_t i) { return "textures/*" + number(i) + "*"; }},
        {"one shared end", [](uint32_t i) { return "*" + number(i) + "*.png"; }},
        {"long shared run", [](uint32_t i) { return "textures/*" + number(i) + "_shared_run_of_texts.png"; },
            "_shared_run_of_texts.png"},
    };
    for (const Shape &shape : shapes) {
        SCOPED_TRACE(shape.name);
        std::vector<std::string> patterns;
        for (uint32_t i = 0; i < Count; i++) {
            patterns.push_back(shape.pattern(i));
        }
        const WildcardIndex index(pointersTo(patterns));
        size_t totalTried = 0, maxTried = 0;
        for (uint32_t i = 0; i < Count + 200; i++) {
            const std::string path = "textures/t" + number(i) + shape.pathEnd;
            size_t tried = 0;
            ASSERT_EQ(index.lastMatch(path, &tried), i < Count ? i : std::string::npos) << path;
            totalTried += tried;
            maxTried = std::max(maxTried, tried);
        }
        // A path tries a few filters, however many there are: not one more per thousand filters.
        EXPECT_LE(totalTried, size_t(Count + 200) * 4);
        EXPECT_LE(maxTried, 16u);
    }
}

} // namespace
} // namespace Vesmer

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
// its own filter alone (or by none), and finding that must take work that does not grow with the
// number of filters: eight times the filters may not cost a path three times the work (a search
// that tries a share of the filters costs eight times).
TEST(WildcardIndexTest, APathsWorkDoesNotGrowWithTheFiltersWhateverTheirShape) {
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
        // Every piece a digit most paths hold: only the order of the pieces tells them apart.
        {"pieces most paths share",
            [](uint32_t i) {
                std::string pattern = "*";
                for (const char digit : number(i)) {
                    pattern += std::string(1, digit) + "*";
                }
                return pattern;
            }},
        {"runs of '*' between shared pieces",
            [](uint32_t i) {
                std::string pattern = "***";
                for (const char digit : number(i)) {
                    pattern += std::string(1, digit) + std::string(1 + i % 3, '*');
                }
                return pattern;
            }},
    };
    for (const Shape &shape : shapes) {
        SCOPED_TRACE(shape.name);
        double perPath[2] = {};
        int run = 0;
        for (const uint32_t count : {500u, 4000u}) {
            std::vector<std::string> patterns;
            for (uint32_t i = 0; i < count; i++) {
                patterns.push_back(shape.pattern(i));
            }
            const WildcardIndex index(pointersTo(patterns));
            WildcardWork work;
            for (uint32_t i = 0; i < count + 200; i++) {
                const std::string path = "textures/t" + number(i) + shape.pathEnd;
                ASSERT_EQ(index.lastMatch(path, &work), i < count ? i : std::string::npos) << path;
            }
            perPath[run++] = double(work.used) / double(count + 200);
        }
        EXPECT_LE(perPath[1], 3 * perPath[0]) << perPath[0] << " steps a path with 500 filters, " << perPath[1]
                                              << " with 4000";
    }
}

// Filters whose pieces most paths hold, but which no path matches: their last piece is in no
// path. Ruling them out must not cost a path a try of each.
TEST(WildcardIndexTest, SharedPiecesNoPathEndsCostLittle) {
    double perPath[2] = {};
    int run = 0;
    for (const uint32_t count : {500u, 4000u}) {
        std::vector<std::string> patterns;
        for (uint32_t i = 0; i < count; i++) {
            std::string pattern = "*";
            for (const char digit : number(i)) {
                pattern += std::string(1, digit) + "*";
            }
            patterns.push_back(pattern + "q*");
        }
        const WildcardIndex index(pointersTo(patterns));
        WildcardWork work;
        for (uint32_t i = 0; i < count; i++) {
            ASSERT_EQ(index.lastMatch("textures/t" + number(i) + ".png", &work), std::string::npos);
        }
        perPath[run++] = double(work.used) / double(count);
    }
    EXPECT_LE(perPath[1], 3 * perPath[0]) << perPath[0] << " then " << perPath[1];
}

// A run of '*' reads as one: a filter of a long run then a letter costs a path no more than "*a".
TEST(WildcardIndexTest, ALongRunOfStarsCostsAsOne) {
    const std::string longRun = std::string(1 << 20, '*') + "a";
    const std::string shortRun = "*a";
    uint64_t used[2] = {};
    int run = 0;
    for (const std::string *pattern : {&shortRun, &longRun}) {
        const std::vector<std::string> patterns = {"*.png", *pattern, "*b"};
        const WildcardIndex index(pointersTo(patterns));
        WildcardWork work;
        for (const char *path : {"textures/a", "textures/a.png", "textures/b", "x"}) {
            ASSERT_EQ(index.lastMatch(path, &work), plainLastMatch(patterns, path)) << path;
        }
        used[run++] = work.used;
    }
    EXPECT_EQ(used[1], used[0]);
}

// With a limit on the work, an answer is Unfinished or the right one, never another; the work
// adds up over the texts and a spent limit stops every search that follows.
TEST(WildcardIndexTest, ALimitedSearchAnswersRightOrUnfinished) {
    Random random{77};
    std::vector<std::string> patterns;
    for (int i = 0; i < 300; i++) {
        patterns.push_back(random.text("ab*?", 7));
    }
    const WildcardIndex index(pointersTo(patterns));
    std::vector<std::string> texts;
    for (int i = 0; i < 300; i++) {
        texts.push_back(random.text(i % 5 == 0 ? "ab*" : "ab", 12));
    }
    for (const uint64_t limit : {uint64_t(0), uint64_t(50), uint64_t(400), uint64_t(5000), uint64_t(200000)}) {
        SCOPED_TRACE(limit);
        WildcardWork work{limit};
        size_t unfinished = 0, finishedAfterSpent = 0;
        for (const std::string &text : texts) {
            const bool spentBefore = work.spent();
            const size_t answer = index.lastMatch(text, &work);
            if (answer == WildcardIndex::Unfinished) {
                unfinished++;
                continue;
            }
            finishedAfterSpent += spentBefore ? 1 : 0;
            ASSERT_EQ(answer, plainLastMatch(patterns, text)) << "\"" << text << "\"";
        }
        EXPECT_EQ(finishedAfterSpent, 0u);
        EXPECT_EQ(unfinished != 0, work.spent());
    }
}

} // namespace
} // namespace Vesmer

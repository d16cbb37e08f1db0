#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/wildcard_patterns.h"
#include "textures/wildcard_index.h"

namespace Vesmer {
namespace {

using fh_test::number;
using fh_test::plainLastMatch;
using fh_test::pointersTo;


// Random sets of short patterns over a few letters (so that they match, share their literal runs
// and repeat), with '*', '?', the empty pattern and runs longer than a key, against random short
// texts that hold '*' and '?' too: a '*' of the text faces a '*' of the pattern as a plain byte.
TEST(WildcardIndexTest, AnswersAsTryingEveryPatternInOrderDoes) {
    fh_test::LetterRandom random{2024};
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
        WildcardIndex index(pointersTo(patterns));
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
            WildcardIndex index(pointersTo(patterns));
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
        WildcardIndex index(pointersTo(patterns));
        WildcardWork work;
        for (uint32_t i = 0; i < count; i++) {
            ASSERT_EQ(index.lastMatch("textures/t" + number(i) + ".png", &work), std::string::npos);
        }
        perPath[run++] = double(work.used) / double(count);
    }
    EXPECT_LE(perPath[1], 3 * perPath[0]) << perPath[0] << " then " << perPath[1];
}

// The build reads each pattern whole and counts what it reads: a run of '*' after a head is
// walked there, once, and not by the searches. So the work counted for an index and its searches
// grows with the bytes of the runs, and the searches' own share does not.
TEST(WildcardIndexTest, TheBuildCountsTheRunsOfStarsItReads) {
    uint64_t built[2] = {}, searched[2] = {};
    int at = 0;
    for (const size_t runLength : {size_t(16), size_t(4080)}) {
        std::vector<std::string> patterns;
        for (uint32_t i = 0; i < 200; i++) {
            std::string head;
            for (uint32_t bit = 0; bit < 8; bit++) {
                head += (i >> bit) & 1 ? '?' : 'x';
            }
            patterns.push_back(head + std::string(runLength, '*') + char('a' + i % 26));
        }
        WildcardWork build;
        WildcardIndex index(pointersTo(patterns), &build);
        WildcardWork search;
        for (uint32_t i = 0; i < 30; i++) {
            const std::string path = "xxxxxxxx/t" + number(i) + ".png";
            ASSERT_EQ(index.lastMatch(path, &search), plainLastMatch(patterns, path)) << path;
        }
        built[at] = build.used;
        searched[at++] = search.used;
    }
    EXPECT_GE(built[1] - built[0], uint64_t(200) * (4080 - 16)) << built[0] << " then " << built[1];
    EXPECT_EQ(searched[1], searched[0]);
}

// The build's work is counted and near-linear in the patterns' bytes, however long the runs of
// pieces they share: twice the shared run costs about twice, twice the patterns about twice.
TEST(WildcardIndexTest, TheBuildOfPatternsSharingLongRunsOfPiecesCostsTheirBytes) {
    auto patternsOf = [](uint32_t count, uint32_t sharedPieces) {
        std::vector<std::string> patterns;
        for (uint32_t i = 0; i < count; i++) {
            std::string pattern;
            for (uint32_t piece = 0; piece < sharedPieces; piece++) {
                pattern += "*a";
            }
            for (uint32_t bit = 0; bit < 14; bit++) {
                pattern += (i >> bit) & 1 ? "*b" : "*a";
            }
            patterns.push_back(pattern + "*");
        }
        return patterns;
    };
    auto buildWork = [&](uint32_t count, uint32_t sharedPieces, size_t &bytes) {
        const std::vector<std::string> patterns = patternsOf(count, sharedPieces);
        bytes = 0;
        for (const std::string &pattern : patterns) {
            bytes += pattern.size();
        }
        WildcardWork work;
        WildcardIndex index(pointersTo(patterns), &work);
        // The index still answers as trying every pattern does.
        for (const std::string &text : {std::string(200, 'a'), std::string("ab") + std::string(300, 'a')}) {
            EXPECT_EQ(index.lastMatch(text), plainLastMatch(patterns, text));
        }
        return work.used;
    };
    size_t bytes[3] = {};
    const uint64_t base = buildWork(4000, 100, bytes[0]);
    const uint64_t longerRuns = buildWork(4000, 200, bytes[1]);
    const uint64_t morePatterns = buildWork(8000, 100, bytes[2]);
    EXPECT_GE(base, bytes[0]) << "the build reads every byte";
    EXPECT_LE(double(longerRuns) / double(base), 2.5 * double(bytes[1]) / double(bytes[0]));
    EXPECT_LE(double(morePatterns) / double(base), 2.5);
}

// A build whose work passes the limit stops soon after (the work between two of its checks is a
// pattern's, a node's or a state's), and the index answers Unfinished to every text, with or without
// a limit of its own; given the work the whole build takes, it finishes and answers.
TEST(WildcardIndexTest, ABuildPastItsLimitStops) {
    std::vector<std::string> patterns;
    for (uint32_t i = 0; i < 20000; i++) {
        patterns.push_back("*" + fh_test::randomKey(i) + "*" + number(i) + "*");
    }
    const std::string text = "a/" + fh_test::randomKey(5) + "/" + number(5) + ".png";
    WildcardWork whole;
    EXPECT_EQ(WildcardIndex(pointersTo(patterns), &whole).lastMatch(text), 5u);
    ASSERT_GT(whole.used, uint64_t(20'000'000));
    constexpr uint64_t MostPastTheLimit = 1'000'000;
    for (const uint64_t limit : {uint64_t(0), whole.used / 100, whole.used / 3, whole.used - 1}) {
        SCOPED_TRACE(limit);
        WildcardWork work{limit};
        WildcardIndex index(pointersTo(patterns), &work);
        EXPECT_TRUE(index.stopped());
        EXPECT_TRUE(work.spent());
        EXPECT_LE(work.used, limit + MostPastTheLimit);
        EXPECT_EQ(index.lastMatch(text), WildcardIndex::Unfinished);
        WildcardWork more;
        EXPECT_EQ(index.lastMatch(text, &more), WildcardIndex::Unfinished);
    }
    WildcardWork enough{whole.used};
    WildcardIndex index(pointersTo(patterns), &enough);
    EXPECT_FALSE(index.stopped());
    EXPECT_EQ(enough.used, whole.used);
    EXPECT_EQ(index.lastMatch(text), 5u);
}

// With a limit on the work, an answer is Unfinished or the right one, never another; the work
// adds up over the texts and a spent limit stops every search that follows.
TEST(WildcardIndexTest, ALimitedSearchAnswersRightOrUnfinished) {
    fh_test::LetterRandom random{77};
    std::vector<std::string> patterns;
    for (int i = 0; i < 300; i++) {
        patterns.push_back(random.text("ab*?", 7));
    }
    WildcardIndex index(pointersTo(patterns));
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

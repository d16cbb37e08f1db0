// The wildcard index's counted steps against the work it does, tallied apart where the work is
// done: this program builds the index with VESMER_WILDCARD_TALLY. A loop, a library scan, a table
// probe or an automaton read that the steps leave out fails here, whatever the steps say of
// themselves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/hash_floods.h"
#include "support/wildcard_patterns.h"
#include "textures/wildcard_index.h"

namespace Vesmer {
namespace {

using fh_test::keyStarts;
using fh_test::plainLastMatch;
using fh_test::pointersTo;
using fh_test::randomKey;

WildcardTally since(const WildcardTally &before) {
    const WildcardTally &now = wildcardTally();
    return {now.bytes - before.bytes, now.scanned - before.scanned, now.lookups - before.lookups,
        now.probes - before.probes, now.nodes - before.nodes, now.states - before.states, now.reads - before.reads,
        now.misses - before.misses};
}

// The least steps the work stands for: a step for each byte looked at, slot probed, node reached,
// state read or table read, and one for every four bytes a vectorised scan passes.
uint64_t units(const WildcardTally &tally) {
    return tally.bytes + tally.scanned / 4 + tally.probes + tally.nodes + tally.states + tally.reads;
}

struct Tallied {
    uint64_t buildSteps = 0, searchSteps = 0;
    WildcardTally build, search;
};

// Builds an index of the patterns and searches each text with it, checking each answer against
// trying every pattern (or against npos, when `matchesNone` says that none matches, or against
// `answers`, one for each text, when given), and that the steps of the build and of each search
// cover their work.
Tallied buildAndSearch(const std::vector<std::string> &patterns, const std::vector<std::string> &texts,
    bool matchesNone = false, const std::vector<size_t> *answers = nullptr) {
    Tallied run;
    WildcardTally before = wildcardTally();
    WildcardWork build;
    WildcardIndex index(pointersTo(patterns), &build);
    run.build = since(before);
    run.buildSteps = build.used;
    EXPECT_GE(run.buildSteps, units(run.build)) << "the build";
    for (size_t i = 0; i < texts.size(); i++) {
        const std::string &text = texts[i];
        // Its work is not the index's.
        const size_t expected = answers != nullptr ? (*answers)[i]
            : matchesNone                          ? std::string::npos
                                                   : plainLastMatch(patterns, text);
        before = wildcardTally();
        WildcardWork search;
        const size_t answer = index.lastMatch(text, &search);
        const WildcardTally done = since(before);
        EXPECT_EQ(answer, expected) << text.substr(0, 64);
        EXPECT_GE(search.used, units(done)) << text.substr(0, 64);
        run.searchSteps += search.used;
        run.search.bytes += done.bytes;
        run.search.scanned += done.scanned;
        run.search.probes += done.probes;
        run.search.nodes += done.nodes;
        run.search.states += done.states;
        run.search.reads += done.reads;
        run.search.misses += done.misses;
    }
    return run;
}


// Every shape the other tests build, each build and search checked: the steps cover the bytes
// looked at, the slots probed, the nodes reached and the automaton states read.
TEST(WildcardTallyTest, TheStepsCoverTheWorkDoneWhateverTheShape) {
    struct Shape {
        const char *name;
        std::vector<std::string> patterns, texts;
    };
    std::vector<Shape> shapes;
    {
        fh_test::LetterRandom random{2024};
        Shape shape{"short patterns over few letters, '*' and '?' in texts too", {"", "*", "?", "**", "*?"}, {}};
        for (int i = 0; i < 300; i++) {
            shape.patterns.push_back(random.text("ab/.*?", 8));
        }
        for (int i = 0; i < 300; i++) {
            shape.texts.push_back(random.text(i % 4 ? "ab/." : "ab*?", 10));
        }
        shapes.push_back(shape);
    }
    const std::string run(1 << 16, '*');
    shapes.push_back({"long runs of '*' after a head, between pieces, leading",
        {"*.png", run + "a", "x?x" + run + "a", "*t" + run + "a" + run + "g" + run, "*b"},
        {"textures/a", "textures/a.png", "x", "xyxza", "tazg", "t*a*g", "*" + run}});
    shapes.push_back({"a literal piece that almost occurs at every place",
        {"*" + std::string(4063, 'a') + "b" + std::string(16, 'a') + "*",
            "*" + std::string(2000, 'a') + "b" + std::string(2079, 'a') + "*"},
        {std::string(65535, 'a')}});
    shapes.push_back({"a piece with '?' that almost occurs at every place",
        {"*" + std::string(300, 'a') + "?" + std::string(30, 'a') + "b*"}, {std::string(8192, 'a')}});
    {
        Shape shape{"patterns sharing a long run of pieces", {}, {std::string(400, 'a'), "ab" + std::string(300, 'a')}};
        for (uint32_t i = 0; i < 2000; i++) {
            std::string pattern;
            for (int piece = 0; piece < 100; piece++) {
                pattern += "*a";
            }
            for (uint32_t bit = 0; bit < 11; bit++) {
                pattern += (i >> bit) & 1 ? "*b" : "*a";
            }
            shape.patterns.push_back(pattern + "*");
        }
        shapes.push_back(shape);
    }
    {
        Shape shape{"keys of 16 random letters, texts of their starts and of whole keys", {}, {}};
        for (uint32_t i = 0; i < 3000; i++) {
            shape.patterns.push_back("*" + randomKey(i) + "*");
        }
        for (uint32_t i = 0; i < 20; i++) {
            shape.texts.push_back(keyStarts(3000, i, 4040));
            shape.texts.push_back(keyStarts(3000, i, 400) + randomKey(i * 97) + keyStarts(3000, i + 1, 400));
        }
        shapes.push_back(shape);
    }
    for (const Shape &shape : shapes) {
        SCOPED_TRACE(shape.name);
        const Tallied run = buildAndSearch(shape.patterns, shape.texts);
        EXPECT_GT(units(run.search), 0u);
    }
}

// A run of '*' is read as one '*' once, when the index is built: a search of a text without '*'
// does the same work whether the patterns' runs are one '*' or a million.
TEST(WildcardTallyTest, ARunOfStarsIsWalkedOnceWhenTheIndexIsBuilt) {
    const std::string run(1 << 20, '*');
    const std::vector<std::string> shortRuns = {"*.png", "*a", "x?x*a", "*t*a*g*", "*b"};
    const std::vector<std::string> longRuns = {"*.png", run + "a", "x?x" + run + "a", "*t" + run + "a" + run + "g" + run,
        "*b"};
    const std::vector<std::string> texts = {"textures/a", "textures/a.png", "textures/b", "x", "xyxza", "xyx/a", "tazg"};
    const Tallied once = buildAndSearch(shortRuns, texts);
    const Tallied longRun = buildAndSearch(longRuns, texts);
    EXPECT_EQ(longRun.search.bytes, once.search.bytes);
    EXPECT_EQ(longRun.search.scanned, once.search.scanned);
    EXPECT_EQ(longRun.searchSteps, once.searchSteps);
    // The build reads every run, and counts it.
    EXPECT_GE(longRun.build.bytes, 4 * run.size());
}

// A literal middle piece is searched for in time linear in the text and the piece, however nearly
// it occurs at every place of the text: a piece 120 times longer costs the text about what a short
// one does. A piece with '?' is tried place by place, each byte it compares counted.
TEST(WildcardTallyTest, APieceThatAlmostOccursEverywhereCostsTheTextAndThePiece) {
    auto searchWork = [](size_t textLength, const std::string &pattern) {
        return buildAndSearch({pattern}, {std::string(textLength, 'a')});
    };
    auto literal = [](size_t before, size_t after) {
        return "*" + std::string(before, 'a') + "b" + std::string(after, 'a') + "*";
    };
    const Tallied shortPiece = searchWork(65535, literal(16, 16));
    EXPECT_GE(shortPiece.search.bytes, 65535u);
    for (const auto &[before, after] : {std::pair<size_t, size_t>(2000, 2079), std::pair<size_t, size_t>(4063, 16)}) {
        SCOPED_TRACE(before);
        const Tallied longPiece = searchWork(65535, literal(before, after));
        EXPECT_LE(longPiece.search.bytes, shortPiece.search.bytes + 4 * (before + after + 1));
    }
    const size_t before = 300, after = 30, textLength = 8192;
    const Tallied wild = searchWork(textLength, "*" + std::string(before, 'a') + "?" + std::string(after, 'a') + "b*");
    EXPECT_GE(wild.search.bytes, uint64_t(textLength - before - after - 2) * (before + after + 2));
}

// An automaton too large for a core's caches costs each byte a read from further away: the
// same texts of 4,040 letters, made of the starts of the first 1,000 keys, walk about 15 states
// deep for each start against 1,000 "*K*" filters (the automaton fits the caches) and against
// 100,000 (it does not). The steps must count every read that a model of a 256 KiB cache misses
// as the several steps it costs, and so grow with the automaton.
TEST(WildcardTallyTest, ALargeAutomatonCountsTheReadsTheCacheMisses) {
    std::vector<std::string> texts;
    for (uint32_t i = 0; i < 24; i++) {
        texts.push_back(keyStarts(1000, i, 4040));
    }
    Tallied runs[2];
    int at = 0;
    for (const uint32_t count : {1000u, 100000u}) {
        std::vector<std::string> patterns;
        for (uint32_t i = 0; i < count; i++) {
            patterns.push_back("*" + randomKey(i) + "*");
        }
        runs[at++] = buildAndSearch(patterns, texts, true);
    }
    const uint64_t bytes = 24 * 4040;
    for (const Tallied &run : runs) {
        EXPECT_EQ(run.search.bytes, runs[0].search.bytes);
        EXPECT_GE(run.searchSteps, units(run.search) + 8 * run.search.misses)
            << run.search.misses << " misses in " << run.search.states << " states read";
    }
    EXPECT_GE(runs[1].search.misses, bytes / 2) << "the large automaton stays in the cache model";
    EXPECT_LE(runs[0].search.misses, bytes / 20) << "the small automaton leaves the cache model";
    EXPECT_GE(runs[1].searchSteps, 4 * runs[0].searchSteps)
        << runs[0].search.misses << " then " << runs[1].search.misses << " misses";
}

// Patterns chosen so that the standard library's fixed text hash gives them all one value, as a
// pack can: whole, for the table that finds repeated patterns, or in their one piece, for the
// table that counts the nodes sharing a key. Each look-up still probes a slot or two, and every
// probe is counted.
TEST(WildcardTallyTest, PatternsCollidingUnderAFixedHashProbeFewSlots) {
    struct Flood {
        const char *name;
        std::vector<std::string> patterns;
    };
    std::vector<Flood> floods(2);
    floods[0].name = "whole patterns";
    floods[0].patterns = fh_test::std_hash_collisions(20000, "textures", "*", "/\\.*?");
    floods[1].name = "the key of \"*K*\"";
    for (const std::string &key : fh_test::std_hash_collisions(20000, "", "", "/\\.*?")) {
        floods[1].patterns.push_back("*" + key + "*");
    }
    for (const Flood &flood : floods) {
        SCOPED_TRACE(flood.name);
        const std::vector<std::string> texts = {"textures/t000001.png", flood.patterns[7], flood.patterns[19999]};
        const Tallied run = buildAndSearch(flood.patterns, texts);
        EXPECT_GE(run.build.lookups, 20000u);
        EXPECT_LE(run.build.probes, 3 * run.build.lookups);
    }
}

// Filters "*K*" whose keys are every 14-, 15- and 16-letter piece of one random string, against
// texts cut from it: at each byte the automaton reports three keys, each a suffix of the next,
// and each key a text holds is looked for among the root's 100,000 keyed children and its node
// offered to the search. Those are reads at places the keys give, in tables past the cache: every
// read a model of a core's 256 KiB second-level cache misses must be counted at least as the index
// counts a read from the cache shared by the cores (64 steps), on top of a step for each unit of
// work, so that a step of this shape costs about what a step of the others does.
TEST(WildcardTallyTest, KeysReportedAtEveryByteCountTheReadsTheyMake) {
    std::vector<std::string> patterns;
    for (uint32_t i = 0; i < 100000; i++) {
        patterns.push_back("*" + fh_test::pieceKey(i) + "*");
    }
    std::vector<std::string> texts;
    std::vector<size_t> answers;
    for (uint32_t i = 0; i < 4; i++) {
        texts.push_back(fh_test::pieceText(i, 4040));
        // The last filter whose key the text holds: every filter is "*K*".
        size_t last = std::string::npos;
        for (size_t at = patterns.size(); at-- > 0 && last == std::string::npos;) {
            last = texts.back().find(fh_test::pieceKey(uint32_t(at))) != std::string::npos ? at : last;
        }
        answers.push_back(last);
    }
    const Tallied run = buildAndSearch(patterns, texts, false, &answers);
    // Every byte but the first 15 of each text ends three keys.
    EXPECT_GE(run.search.reads, 3u * texts.size() * (4040 - 15));
    EXPECT_GE(run.search.misses, run.search.reads / 10) << "the tables stay in the cache model";
    constexpr uint64_t SharedCacheRead = 64;
    EXPECT_GE(run.searchSteps, units(run.search) + SharedCacheRead * run.search.misses)
        << run.search.misses << " misses in " << run.search.reads << " reads and " << run.search.states
        << " states read";
}

} // namespace
} // namespace Vesmer

/*
 * Checks the replacement database from its JSON text to the files it resolves to: reading and
 * writing, the hash index, the wildcard filters and the look-up of entries in a pack. Where both
 * readers are tried, fromText and fromJson get the same input and must agree on entries, refusals
 * and messages, with `summary` or toJson as the form compared. Input comes from the helpers `read`
 * and `entry` or from generated text, and `resolve` runs resolvePaths over a file list held in
 * memory. Limits are fields of the database or arguments, so tests lower them instead of building
 * huge input. The closing tests feed chosen keys to the tables and measure the fullest bucket.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "kalvo/json_input.h"
#include "support/cartridge.h"
#include "support/hash_floods.h"
#include "support/wide_json.h"
#include "textures/file_system.h"
#include "textures/replacement_database.h"

namespace Vesmer {
namespace {

using nlohmann::json;

// Goes through the tree reader with the default limits. Text that is not JSON throws
// json::parse_error from the parse, before fromJson sees anything; a wrong type inside valid JSON
// throws from fromJson.
ReplacementDatabase read(const char *text) {
    return ReplacementDatabase::fromJson(json::parse(text));
}

// Sets the one hash text and leaves `hashes.rice` empty, so tests of the rice convention fill that
// in themselves. With the Auto defaults the filters and the configuration decide; any other code
// counts as declared by the entry.
ReplacementTexture entry(const std::string &path, const std::string &hash,
    uint32_t operation = ReplacementOperation::Auto, uint32_t shift = ReplacementShift::Auto) {
    ReplacementTexture texture;
    texture.path = path;
    texture.hashes.vesmer = hash;
    texture.operation = operation;
    texture.shift = shift;
    return texture;
}

// --- Reading and writing ---------------------------------------------------------------------

TEST(ReplacementDatabaseTest, ConfigurationDefaultsDependOnWhatIsPresent) {
    struct Row {
        const char *text;
        uint32_t autoPath, operation, shift, hashVersion;
    };
    // The defaults hang on whether a configuration stands in the text and on its version. Without
    // one the shift is Half and the hash version 5; an empty one counts as older than version 3,
    // so the shift is None and the hash version 1. Version 3 brings Half back but leaves the hash
    // version at 1. A hash version too large for 32 bits, such as 1e300, is held at 0xFFFFFFFF
    // instead of wrapping.
    const Row rows[] = {
        {"{}", 0, ReplacementOperation::Stream, ReplacementShift::Half, 5},
        {R"({"configuration": {}})", 0, ReplacementOperation::Stream, ReplacementShift::None, 1},
        {R"({"configuration": {"configurationVersion": 3}})", 0, ReplacementOperation::Stream,
            ReplacementShift::Half, 1},
        {R"({"configuration": {"configurationVersion": 2, "autoPath": "rice", "defaultOperation": "stall",
            "hashVersion": 4}})",
            1, ReplacementOperation::Stall, ReplacementShift::None, 4},
        // Unknown words, other letter case and values that are no strings read as code 0.
        {R"({"configuration": {"configurationVersion": 3, "autoPath": 7, "defaultOperation": "Stall",
            "defaultShift": "HALF", "hashVersion": 1e300}})",
            0, ReplacementOperation::Preload, ReplacementShift::None, 0xFFFFFFFFu},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        const ReplacementDatabase database = read(row.text);
        EXPECT_EQ(database.configuration.autoPath, row.autoPath);
        EXPECT_EQ(database.configuration.defaultOperation, row.operation);
        EXPECT_EQ(database.configuration.defaultShift, row.shift);
        EXPECT_EQ(database.configuration.hashVersion, row.hashVersion);
        // The version read serves to choose the defaults and is not kept: the rows with version 2,
        // version 3 and none at all end up holding 3, which is also what is written.
        EXPECT_EQ(database.configuration.configurationVersion, 3u);
        EXPECT_TRUE(database.textures.empty());
        EXPECT_EQ(database.toJson()["configuration"]["configurationVersion"], 3);
    }
    // Version 1 is checked through a fresh read, as no row above carries it: an old database is
    // written back as version 3.
    ReplacementDatabase old = read(R"({"configuration": {"configurationVersion": 1}})");
    EXPECT_EQ(old.toJson()["configuration"]["configurationVersion"], 3);
}

TEST(ReplacementDatabaseTest, EntriesRoundTripWithAutomaticKeysLeftOut) {
    // The raw string keeps JSON's own escapes, so "a\\b.png" here is the path a\b.png once parsed.
    // The three entries cover the older hash key alone, both hash keys together, and neither a
    // path nor a hash.
    const ReplacementDatabase database = read(R"({
        "textures": [
            {"path": "a\\b.png", "hashes": {"vesmerv1": "00000000000000aa", "rice": "r1"}},
            {"hashes": {"vesmer": "00000000000000bb", "vesmerv1": "00000000000000cc"}, "operation": "Preload",
             "shift": "none"},
            {"operation": "stall", "shift": "auto"}
        ],
        "operationFilters": [{"wildcard": "ui\\*"}],
        "shiftFilters": [{"wildcard": "*.dds", "shift": "none"}, {"wildcard": "x"}],
        "extraFiles": ["notes.txt"]
    })");
    // The third entry names no path and no hash and is kept all the same. The assertion stops the
    // test here on a wrong count, since the lines below index the list.
    ASSERT_EQ(database.textures.size(), 3u);
    // An entry's path keeps its backslash as read, unlike a filter's wildcard, which is turned to
    // forward slashes while reading. The path is turned later, when it is resolved against the
    // pack.
    EXPECT_EQ(database.textures[0].path, "a\\b.png");
    EXPECT_EQ(database.textures[0].hashes.vesmer, "00000000000000aa");
    EXPECT_EQ(database.textures[0].hashes.rice, "r1");
    EXPECT_EQ(database.textures[0].operation, ReplacementOperation::Auto);
    EXPECT_EQ(database.textures[1].hashes.vesmer, "00000000000000bb"); // "vesmer" wins
    EXPECT_EQ(database.textures[1].operation, ReplacementOperation::Preload); // capital: code 0
    EXPECT_EQ(database.textures[1].shift, ReplacementShift::None);
    EXPECT_EQ(database.textures[2].operation, ReplacementOperation::Stall);
    EXPECT_EQ(database.operationFilters[0].wildcard, "ui/*");
    // A filter without an operation reads as Stream, not as Auto, so a filter that matches always
    // gives a definite answer. The shift filter without a shift likewise reads as Half.
    EXPECT_EQ(database.operationFilters[0].operation, ReplacementOperation::Stream);
    EXPECT_EQ(database.shiftFilters[0].shift, ReplacementShift::None);
    EXPECT_EQ(database.shiftFilters[1].shift, ReplacementShift::Half);

    // `written` is const, and the const operator[] of the JSON library requires the key to exist.
    // Absent keys are therefore asked for with contains().
    const json written = database.toJson();
    const json &first = written["textures"][0];
    EXPECT_FALSE(first.contains("operation"));
    EXPECT_FALSE(first.contains("shift"));
    // The hash read from "vesmerv1" is written under "vesmer", so the older key is gone after one
    // round. The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(first["hashes"], (json{{"vesmer", "00000000000000aa"}, {"rice", "r1"}}));
    // The word "Preload" was read as code 0, and code 0 is written as "preload": the spelling is
    // normalised on the way through.
    EXPECT_EQ(written["textures"][1]["operation"], "preload");
    EXPECT_FALSE(written["textures"][2].contains("shift"));
    EXPECT_EQ(written["shiftFilters"][0], (json{{"wildcard", "*.dds"}, {"shift", "none"}}));
    EXPECT_EQ(written["extraFiles"], json::array({"notes.txt"}));

    // Reading the written tree again proves that a key left out means the same as Auto. If Auto
    // were written as some other word, or read back as the configuration's default, the second
    // generation would differ from the first.
    const ReplacementDatabase again = ReplacementDatabase::fromJson(written);
    ASSERT_EQ(again.textures.size(), 3u);
    EXPECT_EQ(again.textures[0].operation, ReplacementOperation::Auto);
    EXPECT_EQ(again.textures[0].shift, ReplacementShift::Auto);
    EXPECT_EQ(again.textures[1].shift, ReplacementShift::None);
    EXPECT_EQ(again.shiftFilters[0].shift, ReplacementShift::None);
    // Writing is stable after one round: the second tree equals the first in full, which also
    // covers the fields not checked one by one.
    EXPECT_EQ(again.toJson(), written);

    // Codes outside the tables are written as the first word.
    ReplacementDatabase odd;
    // 9, 7 and 8 match no word, and 7 and 8 also differ from the Auto codes 3 and 2, so the
    // entry's keys are written and not left out.
    odd.configuration.defaultOperation = 9;
    odd.textures.push_back(entry("", "1", 7, 8));
    const json oddJson = odd.toJson();
    EXPECT_EQ(oddJson["configuration"]["defaultOperation"], "preload");
    EXPECT_EQ(oddJson["textures"][0]["operation"], "preload");
    EXPECT_EQ(oddJson["textures"][0]["shift"], "none");
}

TEST(ReplacementDatabaseTest, SectionsOfTheWrongTypeYieldNoDatabase) {
    // Each text is valid JSON, so json::parse succeeds and the exception must come from fromJson.
    // A parse_error is a sibling of type_error and would not satisfy the check. The faults sit at
    // different depths: the document itself, a section, an element of a list and a field of an
    // element.
    const char *const documents[] = {
        R"({"textures": {}})",
        R"({"textures": [1]})",
        R"({"textures": [{"path": 5}]})",
        R"({"textures": [{"hashes": []}]})",
        R"({"configuration": []})",
        R"({"configuration": {"hashVersion": "5"}})",
        R"({"operationFilters": [{"wildcard": 1}]})",
        R"({"extraFiles": [1]})",
        R"([])",
    };
    for (const char *text : documents) {
        SCOPED_TRACE(text);
        EXPECT_THROW(read(text), json::type_error);
    }
}

// A database in one line: configuration (autoPath, defaultOperation, defaultShift, hashVersion),
// then each list's entries.
std::string summary(const ReplacementDatabase &database) {
    // An empty database read from "{}" gives "0 1 1 5 | | | |": automatic path 0, operation
    // Stream, shift Half, hash version 5, then four empty lists. The configuration version is left
    // out, so a caller that cares about it checks it separately.
    const ReplacementConfiguration &c = database.configuration;
    std::string text = std::to_string(c.autoPath) + " " + std::to_string(c.defaultOperation) + " " +
        std::to_string(c.defaultShift) + " " + std::to_string(c.hashVersion) + " |";
    // Five fields joined by commas, with empty ones kept in place: an entry with neither path nor
    // hashes and both codes 0 reads ",,,0,0". An entry that declares nothing ends in "3,2", the
    // two Auto codes.
    for (const ReplacementTexture &t : database.textures) {
        text += " " + t.path + "," + t.hashes.vesmer + "," + t.hashes.rice + "," + std::to_string(t.operation) + "," +
            std::to_string(t.shift);
    }
    // The bar is added even after an empty list, so an element that lands in the wrong list
    // changes the text.
    text += " |";
    for (const ReplacementOperationFilter &f : database.operationFilters) {
        text += " " + f.wildcard + "," + std::to_string(f.operation);
    }
    text += " |";
    for (const ReplacementShiftFilter &f : database.shiftFilters) {
        text += " " + f.wildcard + "," + std::to_string(f.shift);
    }
    text += " |";
    for (const std::string &file : database.extraFiles) {
        text += " " + file;
    }
    return text;
}

// The database file read from its text, without its tree, answers as the reader of the whole tree
// did: the same entries, defaults and refusals with the same message, whatever order the keys come
// in, whatever the file holds that is not read, and for keys given twice the last value.
TEST(ReplacementDatabaseTest, ReadingTheTextAnswersAsReadingItsTree) {
    struct Row {
        const char *what;
        std::string text;
        const char *expected; // summary, or the JSON library's message when no database is made
    };
    // 64 opening and 64 closing brackets. The rows put it inside an object, which is a level of
    // its own: the whole string makes 65 levels and is refused, while substr(1, 126) drops one
    // bracket at each end, leaving 63 arrays plus the object, exactly 64. The refusal names byte
    // 75 counted from zero: 12 characters stand before the first bracket, and the 64th bracket is
    // at 12 + 63.
    const std::string deep = std::string(64, '[') + std::string(64, ']');
    // The rows fall into two groups, databases that read and texts that are refused. In the first,
    // a version of 2.9 is cut to 2, not rounded to 3, so the shift stays 0, and -1 becomes
    // 4294967295. A repeated key replaces the earlier value whole: the second "hashes" drops the
    // first one's vesmer text. In the second, faults are reported in a fixed order, the
    // configuration's, then the entries', then the extra files', and a syntax error anywhere wins
    // over these type faults.
    const Row rows[] = {
        {"defaults", "{}", "0 1 1 5 | | | |"},
        {"an empty configuration is of version 1", R"({"configuration": {}})", "0 1 0 1 | | | |"},
        {"unknown keys anywhere",
            R"({"unknown": {"textures": [{"path": "x"}]}, "textures": [{"path": "a", "extra": [[0, 0]],
            "hashes": {"vesmer": "a1", "other": {"vesmer": "b2"}}}], "configuration": {"x": [1], "autoPath": "rice"}})",
            "1 1 0 1 | a,a1,,3,2 | | |"},
        {"values where words belong read as code 0",
            R"({"textures": [{"operation": [0, 0], "shift": {"a": 1}}], "configuration": {"defaultOperation": 2}})",
            "0 0 0 1 | ,,,0,0 | | |"},
        {"a boolean and a fraction as versions",
            R"({"configuration": {"hashVersion": true, "configurationVersion": 2.9}})", "0 1 0 1 | | | |"},
        {"a negative version wraps", R"({"configuration": {"configurationVersion": 3, "hashVersion": -1}})",
            "0 1 1 4294967295 | | | |"},
        {"vesmerv1 stands in for vesmer", R"({"textures": [{"hashes": {"vesmerv1": "c1", "rice": "r"}}]})",
            "0 1 1 5 | ,c1,r,3,2 | | |"},
        {"filters and extra files",
            R"({"extraFiles": ["a", "b"], "operationFilters": [{"wildcard": "a\\b"}],)"
            R"( "shiftFilters": [{"shift": "none"}]})",
            "0 1 1 5 | | a/b,1 | ,0 | a b"},
        {"a section given twice: the last", R"({"textures": [{"path": "first"}], "textures": [{"path": "second"}]})",
            "0 1 1 5 | second,,,3,2 | | |"},
        {"a wrong section given again right", R"({"textures": [{"path": 5}], "textures": []})", "0 1 1 5 | | | |"},
        {"a key of an entry given twice: the last, whole",
            R"({"textures": [{"path": "a", "path": "b", "hashes": {"vesmer": "a1"}, "hashes": {"rice": "r"}}]})",
            "0 1 1 5 | b,,r,3,2 | | |"},
        {"a configuration given twice: the last, whole",
            R"({"configuration": {"configurationVersion": 3}, "configuration": {"hashVersion": 2}})",
            "0 1 0 2 | | | |"},
        {"64 levels under an unknown key", R"({"unknown": )" + deep.substr(1, 126) + "}", "0 1 1 5 | | | |"},
        {"a section given again wrong", R"({"textures": [], "textures": 5})",
            "[json.exception.type_error.302] type must be array, but is number"},
        {"the document is no object", "[0, 0]", "[json.exception.type_error.306] cannot use value() with array"},
        {"nor is it", R"("text")", "[json.exception.type_error.306] cannot use value() with string"},
        {"an entry that is no object", R"({"textures": [0, {"path": "x"}]})",
            "[json.exception.type_error.306] cannot use value() with number"},
        {"a version that is null", R"({"configuration": {"hashVersion": null}})",
            "[json.exception.type_error.302] type must be number, but is null"},
        {"the configuration's fault comes first, wherever it stands",
            R"({"textures": [{"path": 1}], "configuration": []})",
            "[json.exception.type_error.306] cannot use value() with array"},
        {"the entries' fault comes before the extra files'",
            R"({"extraFiles": [1], "textures": [{"path": "a"}, {"path": []}]})",
            "[json.exception.type_error.302] type must be string, but is array"},
        {"a later syntax error comes before any type", R"({"textures": [{"path": 1}], "extraFiles": x})",
            "[json.exception.parse_error.101] parse error at line 1, column 43: syntax error while parsing value - "
            "invalid literal; last read: '\"extraFiles\": x'"},
        {"65 levels under an unknown key", R"({"unknown": )" + deep + "}",
            "arrays and objects nested deeper than 64 levels (at byte 75)"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ReplacementDatabase database;
        std::string error;
        // `expected` holds either a summary or a message, so a database made where a refusal was
        // due fails on the comparison as well. The local `read` hides the helper of that name
        // inside the loop.
        const bool read = ReplacementDatabase::fromText(row.text, database, error);
        EXPECT_EQ(read ? summary(database) : error, row.expected);
        if (read) {
            // Checked apart because `summary` does not show the configuration version.
            EXPECT_EQ(database.configuration.configurationVersion, 3u);
        }
        json document;
        std::string treeError;
        // Syntax errors and excessive nesting already stop the tree's parser, so there is no tree
        // to hand to fromJson. The message must equal the one fromText gave, which is why the same
        // `expected` serves both.
        if (!kalvo::parse_json(row.text, document, treeError)) {
            EXPECT_EQ(treeError, row.expected);
            continue;
        }
        // With a tree at hand, type faults arrive as exceptions. The base class json::exception is
        // caught so that a fault of another kind fails on its message instead of ending the test.
        try {
            EXPECT_EQ(summary(ReplacementDatabase::fromJson(document)), row.expected);
        } catch (const json::exception &fault) {
            // One side is made a std::string because two C strings would be compared by address,
            // not by content.
            EXPECT_EQ(fault.what(), std::string(row.expected));
        }
    }
}

// Wide arrays under keys the reader does not read, under single values and inside the entries
// cost nothing but their parse: the entries come out as a small database gives them.
TEST(ReplacementDatabaseTest, AWideDatabaseReadsItsEntries) {
    // The array goes into the text 15 times: twice before the textures, three times in each of the
    // four entries and once after the lists.
    const std::string zeros = fh_test::zeroElements(15);
    const std::string wide = "[" + zeros + "]";
    std::string text = R"({"unknown": )" + wide + R"(, "configuration": {"hashVersion": 4, "unknown": )" + wide +
        R"(}, "textures": [)";
    for (int i = 0; i < 4; i++) {
        // Here the wide array is also the value of "shift", a key the reader does use. A value
        // that is no string reads as code 0, so the entries end in "3,0": an automatic operation
        // but a declared shift of None.
        text += std::string(i ? "," : "") + R"({"path": "t)" + std::to_string(i) + R"(", "unknown": )" + wide +
            R"(, "hashes": {"vesmer": ")" + hashToText(0xa0 + i) + R"(", "unknown": )" + wide +
            R"(}, "shift": )" + wide + "}";
    }
    text += R"(], "extraFiles": ["notes.txt"], "unknown2": {"a": )" + wide + "}}";
    // Guards the test itself: below 921,600 bytes, about 61 KB for each copy of the array, the
    // text would no longer be the wide input this test is about.
    ASSERT_GT(text.size(), size_t(900) << 10);
    ReplacementDatabase database;
    std::string error;
    ASSERT_TRUE(ReplacementDatabase::fromText(text, database, error)) << error;
    EXPECT_EQ(summary(database), "0 1 0 4 | t0,00000000000000a0,,3,0 t1,00000000000000a1,,3,0 "
                                 "t2,00000000000000a2,,3,0 t3,00000000000000a3,,3,0 | | | notes.txt");
    // fromText has built the hash index as well, so the look-up works with no further call.
    EXPECT_EQ(database.getReplacement(0xa3).path, "t3");
}

// A text both readers refuse under `limits`: the text's reader with `fault` and `message`, leaving
// the database it was given as it was, the tree's reader with std::length_error and the message.
void expectRefused(const std::string &text, const ReplacementDatabaseLimits &limits, JsonRecordsFault fault,
    const std::string &message) {
    // The marker shows whether a refused reading touched the caller's database, and `found` starts
    // at None so that the fault must have been stored by the call.
    ReplacementDatabase database;
    database.extraFiles = {"untouched"};
    std::string error;
    JsonRecordsFault found = JsonRecordsFault::None;
    EXPECT_FALSE(ReplacementDatabase::fromText(text, database, error, limits, &found));
    EXPECT_EQ(found, fault);
    EXPECT_EQ(error, message);
    EXPECT_EQ(database.extraFiles, std::vector<std::string>{"untouched"});
    // json::parse is given no limits, so the tree itself is complete and the refusal can come only
    // from fromJson. An exception of another type is not caught here and fails the test.
    try {
        (void)ReplacementDatabase::fromJson(json::parse(text), limits);
        ADD_FAILURE() << "the tree was read";
    } catch (const std::length_error &refused) {
        EXPECT_EQ(refused.what(), message);
    }
}

// Each list of a database is bounded by count as it is read: a list at its bound reads, one past
// it is refused as the entry past the bound is met, with a message naming the list and the bound,
// from the text and from the tree alike. Bounds are lowered here; the documented ones are the
// defaults.
TEST(ReplacementDatabaseTest, EachListIsReadUpToItsBound) {
    // Four different bounds, so that a list checked against another list's bound would be refused
    // too early or too late.
    ReplacementDatabaseLimits limits;
    limits.textures = 5;
    limits.operationFilters = 4;
    limits.shiftFilters = 3;
    limits.extraFiles = 2;
    EXPECT_EQ(ReplacementDatabaseLimits().textures, 100000u);
    EXPECT_EQ(ReplacementDatabaseLimits().operationFilters, 100000u);
    EXPECT_EQ(ReplacementDatabaseLimits().shiftFilters, 100000u);
    EXPECT_EQ(ReplacementDatabaseLimits().extraFiles, 100000u);
    // Picks the list a key names, so one loop can check all four. Any key other than the first
    // three falls through to the extra files.
    auto count = [](const ReplacementDatabase &database, const std::string &key) {
        return key == "textures"       ? database.textures.size()
            : key == "operationFilters" ? database.operationFilters.size()
            : key == "shiftFilters"     ? database.shiftFilters.size()
                                        : database.extraFiles.size();
    };
    // The smallest element each list accepts. The textures all carry the same hash, which shows
    // that the bound counts entries of the list, not distinct hashes.
    const std::pair<const char *, const char *> lists[] = {
        {"textures", R"({"hashes": {"vesmer": "a1"}})"},
        {"operationFilters", "{}"},
        {"shiftFilters", "{}"},
        {"extraFiles", R"("")"},
    };
    // Must stand in the same order as `lists`, since the loop reads both with one index.
    const size_t bounds[] = {limits.textures, limits.operationFilters, limits.shiftFilters, limits.extraFiles};
    for (size_t list = 0; list < 4; list++) {
        const std::string key = lists[list].first;
        for (size_t entries : {bounds[list], bounds[list] + 1}) {
            SCOPED_TRACE(key + " " + std::to_string(entries));
            // The configuration comes first so that a reading that succeeds can also show that it
            // was kept beside the bounded list.
            std::string text = R"({"configuration": {"hashVersion": 4}, ")" + key + R"(": [)";
            for (size_t i = 0; i < entries; i++) {
                text += std::string(i ? ", " : "") + lists[list].second;
            }
            text += "]}";
            ReplacementDatabase database;
            // On success the marker must be gone. For the extra files at their bound of 2, a
            // reader that appended to the old list would give 3.
            database.extraFiles = {"untouched"};
            std::string error;
            // Starts at a fault so that a successful reading has to set it to None itself.
            JsonRecordsFault fault = JsonRecordsFault::Malformed;
            const bool read = ReplacementDatabase::fromText(text, database, error, limits, &fault);
            const std::string message = "\"" + key + "\" holds more than " + std::to_string(bounds[list]) + " elements";
            if (entries == bounds[list]) {
                // Reading at the bound is the inclusive side of the rule: with a bound of 5, five
                // textures read and the sixth is refused.
                ASSERT_TRUE(read) << error;
                EXPECT_EQ(fault, JsonRecordsFault::None);
                EXPECT_EQ(count(database, key), entries);
                EXPECT_EQ(database.configuration.hashVersion, 4u);
                EXPECT_EQ(count(ReplacementDatabase::fromJson(json::parse(text), limits), key), entries);
            } else {
                EXPECT_FALSE(read);
                // Reads the text again into a fresh database and puts the same text through the
                // tree reader, so both refusals are held to one message.
                expectRefused(text, limits, JsonRecordsFault::TooManyRecords, message);
                // The documented bounds take it.
                EXPECT_TRUE(ReplacementDatabase::fromText(text, database, error)) << error;
                EXPECT_EQ(count(database, key), entries);
            }
        }
    }
    // The entry past the bound ends the reading: what follows is not looked at, and a key given
    // again does not take the place of an occurrence past its bound.
    const char *const refused[] = {
        R"({"extraFiles": ["", "", ""], "textures": 5 x)",
        R"({"extraFiles": ["", "", ""], "extraFiles": []})",
    };
    // The first text breaks off in bad syntax after the third element, yet the fault is
    // TooManyRecords: the count is checked during the scan, while type faults wait until the text
    // is known to be well formed.
    for (const char *text : refused) {
        SCOPED_TRACE(text);
        ReplacementDatabase database;
        std::string error;
        JsonRecordsFault fault = JsonRecordsFault::None;
        EXPECT_FALSE(ReplacementDatabase::fromText(text, database, error, limits, &fault));
        EXPECT_EQ(fault, JsonRecordsFault::TooManyRecords);
        EXPECT_EQ(error, "\"extraFiles\" holds more than 2 elements");
    }
    // Each occurrence of a key given again is bounded alone; a text that is no database keeps
    // its kind of fault.
    ReplacementDatabase database;
    std::string error;
    JsonRecordsFault fault = JsonRecordsFault::None;
    // Four elements in all against a bound of 2, but two in each occurrence. The count starts
    // afresh with the second "extraFiles", whose elements replace the first ones.
    EXPECT_TRUE(ReplacementDatabase::fromText(R"({"extraFiles": ["a", "b"], "extraFiles": ["c", "d"]})", database,
        error, limits, &fault)) << error;
    EXPECT_EQ(database.extraFiles, (std::vector<std::string>{"c", "d"}));
    // A wrong element type and a text cut short are told apart from a passed bound: both are
    // Malformed, even with limits in force.
    EXPECT_FALSE(ReplacementDatabase::fromText(R"({"extraFiles": [1]})", database, error, limits, &fault));
    EXPECT_EQ(fault, JsonRecordsFault::Malformed);
    EXPECT_FALSE(ReplacementDatabase::fromText(R"({"extraFiles": [)", database, error, limits, &fault));
    EXPECT_EQ(fault, JsonRecordsFault::Malformed);
}

// A filter's wildcard longer than the bound refuses the database as the reader meets it, from the
// text and from a parsed tree alike; one at the bound reads. Either list, wherever the filter
// stands in it.
TEST(ReplacementDatabaseTest, AWildcardPastItsBoundRefusesTheDatabase) {
    ReplacementDatabaseLimits limits;
    limits.wildcardBytes = 16;
    EXPECT_EQ(ReplacementDatabaseLimits().wildcardBytes, MaxWildcardBytes);
    for (const char *key : {"operationFilters", "shiftFilters"}) {
        for (const size_t length : {size_t(16), size_t(17)}) {
            SCOPED_TRACE(std::string(key) + " " + std::to_string(length));
            // One star, length - 5 letters and the four characters of ".png" add up to `length`:
            // 11 letters for 16 bytes, 12 for 17.
            const std::string wildcard = "*" + std::string(length - 5, 'a') + ".png";
            // The tested wildcard stands second of three, so a check of just the first or the last
            // filter would not see it.
            const std::string text = R"({"textures": [{"hashes": {"vesmer": "a1"}}], ")" + std::string(key) +
                R"(": [{"wildcard": "*.dds"}, {"wildcard": ")" + wildcard + R"("}, {"wildcard": "ui/*"}]})";
            ReplacementDatabase database;
            std::string error;
            if (length == 16) {
                JsonRecordsFault fault = JsonRecordsFault::Malformed;
                ASSERT_TRUE(ReplacementDatabase::fromText(text, database, error, limits, &fault)) << error;
                EXPECT_EQ(fault, JsonRecordsFault::None);
                // One of the two lists is filled in each round and the other is empty, so the sum
                // is the filled list's size whichever key is under test.
                EXPECT_EQ(database.shiftFilters.size() + database.operationFilters.size(), 3u);
                // Comparing what both databases write covers all their written fields without
                // naming them.
                EXPECT_EQ(ReplacementDatabase::fromJson(json::parse(text), limits).toJson(), database.toJson());
                continue;
            }
            expectRefused(text, limits, JsonRecordsFault::ValuePastBound,
                "\"" + std::string(key) + "\" holds a wildcard of 17 bytes, more than 16");
            EXPECT_TRUE(ReplacementDatabase::fromText(text, database, error)) << "the documented bound takes it";
            // A key given again takes the list's place, as in a reader of the whole tree.
            const std::string again = text.substr(0, text.size() - 1) + R"(, ")" + key + R"(": [{"wildcard": "*"}]})";
            JsonRecordsFault fault = JsonRecordsFault::Malformed;
            ASSERT_TRUE(ReplacementDatabase::fromText(again, database, error, limits, &fault)) << error;
            EXPECT_EQ(ReplacementDatabase::fromJson(json::parse(again), limits).toJson(), database.toJson());
        }
    }
}

// --- Hashes, the index and the filters -------------------------------------------------------

TEST(ReplacementDatabaseTest, WildcardsMatchWithOneBacktrackingPoint) {
    struct Row {
        const char *text, *pattern;
        bool match;
    };
    // The last row is the one that needs going back: in "aXbXbc" the star first tries the b at
    // index 2, fails on the X after it, and must resume from the star until it reaches the "bc" at
    // index 4. The rows also fix that a star matches nothing at all, that "?" needs one character,
    // that letter case counts and that a star in the text is an ordinary character.
    const Row rows[] = {
        {"abc", "a*c", true}, {"abc", "a?c", true}, {"abc", "*", true}, {"", "**", true},
        {"abc", "a*b", false}, {"", "?", false}, {"aXbYc", "a*b*c", true}, {"", "", true},
        {"abc", "", false}, {"abc", "ABC", false}, {"a*c", "a*c", true}, {"aXbXbc", "a*bc", true},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(wildcardMatch(row.text, row.pattern), row.match) << row.text << " / " << row.pattern;
    }
}

// Reading is lenient: leading space and "0x" are accepted, and reading stops at the first
// character that is no hexadecimal digit, so "12g4" gives 0x12. Unreadable and empty texts both
// give 0, so a caller cannot tell them from a text that says zero.
TEST(ReplacementDatabaseTest, HashTextsParseLikeStrtoull) {
    EXPECT_EQ(hashFromText("0x1F"), 0x1Fu);
    EXPECT_EQ(hashFromText(" ff"), 255u);
    EXPECT_EQ(hashFromText("zz"), 0u);
    EXPECT_EQ(hashFromText(""), 0u);
    EXPECT_EQ(hashFromText("12g4"), 0x12u);
    // Seventeen digits overflow 64 bits; the value stays at the maximum instead of losing its top
    // digit.
    EXPECT_EQ(hashFromText("fffffffffffffffff"), ~uint64_t(0));
    // Writing always pads with zeros, to 16 lower-case digits here and to 8 in the 32-bit form. A
    // short text such as "ab" therefore does not come back in its first spelling.
    EXPECT_EQ(hashToText(0xAB), "00000000000000ab");
    EXPECT_EQ(hashToText(~uint64_t(0)), "ffffffffffffffff");
    EXPECT_EQ(hash32ToText(0xAB), "000000ab");
}

TEST(ReplacementDatabaseTest, TheLaterEntryOfAHashIsIndexedAndOverwrittenInPlace) {
    // "00000000000000ab" and "ab" are different texts but the same number, and the index goes by
    // the number. The first entry stays in the list, out of reach of a look-up by hash.
    ReplacementDatabase database = read(R"({"textures": [
        {"path": "first", "hashes": {"vesmer": "00000000000000ab"}},
        {"path": "second", "hashes": {"vesmer": "ab"}},
        {"path": "unnamed"}
    ]})");
    EXPECT_EQ(database.getReplacement(0xAB).path, "second");
    EXPECT_EQ(database.getReplacement("0xab").path, "second");
    // The position returned is that of the entry replaced, 1, and the list does not grow. The
    // entry at position 0 has the same hash but is not the indexed one, so it stays as it was.
    EXPECT_EQ(database.addReplacement(entry("third", "ab", ReplacementOperation::Stall)), 1u);
    ASSERT_EQ(database.textures.size(), 3u);
    EXPECT_EQ(database.textures[1].path, "third");
    EXPECT_EQ(database.textures[0].path, "first");
    EXPECT_EQ(database.getReplacement(0xAB).operation, ReplacementOperation::Stall);
    // An unknown hash is appended at the end, after the entry that has no hash, and can be looked
    // up at once.
    EXPECT_EQ(database.addReplacement(entry("new", "cd")), 3u);
    EXPECT_EQ(database.getReplacement(0xCD).path, "new");

    // A look-up that finds nothing still returns an entry: empty texts with the Auto codes, 3 for
    // the operation and 2 for the shift. Callers recognise it by the empty hash text.
    const ReplacementTexture unknown = database.getReplacement(0x1234);
    EXPECT_TRUE(unknown.path.empty());
    EXPECT_TRUE(unknown.hashes.vesmer.empty());
    EXPECT_TRUE(unknown.hashes.rice.empty());
    EXPECT_EQ(unknown.operation, 3u);
    EXPECT_EQ(unknown.shift, 2u);

    // Replaces the entry found under the old hash and moves its index key: the old hash must stop
    // answering and the new one must start.
    database.changeReplacementHash("cd", entry("moved", "ef"));
    EXPECT_TRUE(database.getReplacement(0xCD).hashes.vesmer.empty());
    EXPECT_EQ(database.getReplacement(0xEF).path, "moved");
    // No entry has the hash 999, so nothing is added under 777 either: this call changes entries
    // and never creates one.
    database.changeReplacementHash("999", entry("nothing", "777"));
    EXPECT_TRUE(database.getReplacement(0x777).hashes.vesmer.empty());
}

TEST(ReplacementDatabaseTest, AutomaticOperationsAndShiftsTakeTheLastMatchingFilter) {
    const ReplacementDatabase database = read(R"({
        "configuration": {"configurationVersion": 3, "defaultShift": "none"},
        "operationFilters": [{"wildcard": "*", "operation": "stall"}, {"wildcard": "*.png", "operation": "preload"}],
        "shiftFilters": [{"wildcard": "textures\\ui\\*"}]
    })");
    // Both filters match a.png, and the later one, "*.png", decides. For a.dds the first filter
    // alone matches. A declared Stream is returned as it is, although a filter matches the path.
    EXPECT_EQ(database.resolveOperation("a.png", ReplacementOperation::Auto), ReplacementOperation::Preload);
    EXPECT_EQ(database.resolveOperation("a.dds", ReplacementOperation::Auto), ReplacementOperation::Stall);
    EXPECT_EQ(database.resolveOperation("a.png", ReplacementOperation::Stream), ReplacementOperation::Stream);
    EXPECT_EQ(database.shiftFilters[0].wildcard, "textures/ui/*");
    // The filter gave no shift and so reads as Half, which is told apart from the configuration's
    // None. The hud path matches no filter and falls back to that None.
    EXPECT_EQ(database.resolveShift("textures/ui/button.png", ReplacementShift::Auto), ReplacementShift::Half);
    EXPECT_EQ(database.resolveShift("textures/hud.png", ReplacementShift::Auto), ReplacementShift::None);
    EXPECT_EQ(database.resolveShift("textures/ui/button.png", ReplacementShift::None), ReplacementShift::None);
}

// The index answers what trying every pattern in order answers: over a generated table of short
// patterns (literal starts and ends of every length, '?' and '*' anywhere, repeats, patterns
// without wildcards, the empty pattern) against every short path over the same letters.
TEST(ReplacementDatabaseTest, TheWildcardIndexFindsTheLastMatchingPatternAsAFullScanDoes) {
    // A fixed start value makes the table and the texts the same in every run, so a failure can be
    // repeated.
    uint32_t state = 12345;
    auto next = [&state](uint32_t bound) {
        // Unsigned arithmetic wraps by definition. The upper bits are used because the low bits of
        // such a generator repeat after few steps. `bound` must not be zero.
        state = state * 1103515245u + 12345u;
        return (state >> 16) % bound;
    };
    const std::string patternLetters = "ab/.*?";
    const std::string textLetters = "ab/.";
    // Fixed cases come first: the empty pattern, single wildcards, and "a" twice, at 2 and 7, so
    // that returning an earlier duplicate would show. The loop below adds 600 patterns of 0 to 6
    // letters.
    std::vector<std::string> patterns = {"", "*", "a", "ab", "?", "a*", "*a", "a", "**", "a?b", "*b*"};
    for (int i = 0; i < 600; i++) {
        std::string pattern;
        for (uint32_t length = next(7); length > 0; length--) {
            pattern += patternLetters[next(uint32_t(patternLetters.size()))];
        }
        patterns.push_back(pattern);
    }
    // The pointers refer to elements of `patterns`, so they are taken after the last push_back;
    // growing the vector later would leave them dangling.
    std::vector<const std::string *> pointers;
    for (const std::string &pattern : patterns) {
        pointers.push_back(&pattern);
    }
    WildcardIndex index(pointers);
    std::vector<std::string> texts = {""};
    // Builds the texts breadth first: each one shorter than 5 letters is extended by every letter,
    // and the list is walked by index because it grows meanwhile. That gives 1 + 4 + 16 + 64 + 256
    // + 1024 = 1365 texts, below the guard of 2000.
    for (size_t start = 0; start < texts.size() && texts.size() < 2000; start++) {
        if (texts[start].size() < 5) {
            for (char letter : textLetters) {
                texts.push_back(texts[start] + letter);
            }
        }
    }
    // Adds longer texts of 5 to 10 letters, beyond the length of any pattern, so that the stars
    // have to cover more than one letter.
    for (int i = 0; i < 300; i++) {
        std::string text;
        for (uint32_t length = 5 + next(6); length > 0; length--) {
            text += textLetters[next(uint32_t(textLetters.size()))];
        }
        texts.push_back(text);
    }
    for (const std::string &text : texts) {
        // The reference answer: the loop does not stop at a match, so the highest matching
        // position remains.
        size_t expected = std::string::npos;
        for (size_t i = 0; i < patterns.size(); i++) {
            if (wildcardMatch(text, patterns[i])) {
                expected = i;
            }
        }
        ASSERT_EQ(index.lastMatch(text), expected) << "\"" << text << "\"";
    }
    // The table above contains "*" and "**", so every text in it has a match. An index without
    // patterns covers the answer for none.
    EXPECT_EQ(WildcardIndex({}).lastMatch("a"), std::string::npos);
}

// Filters made to defeat the index (every piece but the last fits every path) spend the work a
// pass may take: the entries still to come keep the default, one line says how many, and every
// entry matched before is what the filters say.
TEST(ReplacementDatabaseTest, FiltersPastTheWorkBoundLeaveTheRestAtTheDefault) {
    ReplacementDatabase database;
    // Differs from the Stall the filters give, so the operation of an entry tells whether a filter
    // or the default set it.
    database.configuration.defaultOperation = ReplacementOperation::Preload;
    for (uint32_t i = 0; i < 400; i++) {
        std::string wildcard;
        for (uint32_t bit = 0; bit < 9; bit++) {
            wildcard += (i >> bit) & 1 ? "?*" : "?";
        }
        // The first filters match the paths that end in "x", all others none.
        database.operationFilters.push_back({wildcard + (i < 4 ? "*x" : "*q"), ReplacementOperation::Stall});
    }
    ResolvedMap resolved;
    // Odd hashes get a path ending in "x", which the first four filters match. The 150 even ones
    // end in ".png", match no filter and take the default in any case.
    for (uint64_t hash = 1; hash <= 300; hash++) {
        ResolvedReplacement entry;
        entry.hash = hash;
        entry.path = "textures/t" + std::to_string(hash) + (hash % 2 ? "x" : ".png");
        entry.declaredOperation = ReplacementOperation::Auto;
        resolved.emplace(hash, entry);
    }
    // The index's build counts against the same limit: past it by a million steps, some entries are
    // answered and the rest not.
    std::vector<const std::string *> wildcards;
    for (const ReplacementOperationFilter &filter : database.operationFilters) {
        wildcards.push_back(&filter.wildcard);
    }
    // Builds the same index once outside the database to learn its cost, so that the lower limit
    // follows the real figure and need not be adjusted when the index changes.
    WildcardWork build;
    WildcardIndex index(wildcards, &build);
    const uint64_t low = build.used + 1000000;
    for (const uint64_t limit : {MaxFilterWork, low}) {
        SCOPED_TRACE(limit);
        database.filterWorkLimit = limit;
        testing::internal::CaptureStderr();
        // Both passes use the same map. The second one starts from the Stall values left by the
        // first, so an entry past the limit must be set to the default, not just skipped.
        database.resolveOperations(resolved);
        const std::string messages = testing::internal::GetCapturedStderr();
        size_t matched = 0, defaulted = 0;
        for (const auto &[hash, entry] : resolved) {
            // Resolving the path on its own serves as the reference. An entry whose right answer
            // is the default counts as matched even when the pass never reached it.
            const uint32_t plain = database.resolveOperation(entry.path, ReplacementOperation::Auto);
            if (entry.operation == plain) {
                matched++;
            } else {
                // An entry that differs from the reference may hold nothing but the default; a
                // wrong filter's answer would be an error, not a lack of work.
                ASSERT_EQ(entry.operation, ReplacementOperation::Preload) << entry.path;
                defaulted++;
            }
        }
        if (limit == MaxFilterWork) {
            EXPECT_EQ(matched, resolved.size());
            EXPECT_EQ(messages, "");
        } else {
            EXPECT_GT(defaulted, 0u);
            EXPECT_GT(matched, 150u) << defaulted; // more than those no filter matches
            EXPECT_NE(messages.find("matching the operation filters took more than " + std::to_string(low) + " steps;"),
                std::string::npos)
                << messages;
            // One line break in all: the notice is given once for the pass, not once for each
            // entry left over.
            EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1);
        }
    }
}

// A pass builds the filters' index only when an entry asks for it, and the build's work counts:
// entries whose operation is declared cost nothing whatever the limit, and with a limit below what
// the build costs, an automatic entry keeps the default with one line.
TEST(ReplacementDatabaseTest, APassBuildsTheIndexOnlyForAutomaticEntries) {
    ReplacementDatabase database;
    database.configuration.defaultOperation = ReplacementOperation::Preload;
    for (uint32_t i = 0; i < 50; i++) {
        database.operationFilters.push_back({"*t" + std::to_string(i) + "*", ReplacementOperation::Stall});
    }
    // Far too little to build an index of 50 wildcards, so any attempt to build one shows up as a
    // message.
    database.filterWorkLimit = 100;
    ResolvedMap resolved;
    for (uint64_t hash = 1; hash <= 20; hash++) {
        ResolvedReplacement entry;
        entry.hash = hash;
        entry.path = "textures/t" + std::to_string(hash) + ".png";
        // Every path matches a filter that says Stall, so a filter applied by mistake to these
        // declared entries would change them.
        entry.declaredOperation = ReplacementOperation::Stream;
        resolved.emplace(hash, entry);
    }
    testing::internal::CaptureStderr();
    database.resolveOperations(resolved);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    for (const auto &[hash, entry] : resolved) {
        EXPECT_EQ(entry.operation, ReplacementOperation::Stream);
    }
    // One automatic entry among twenty is enough to start the build. The count in the message is
    // 1, so the 19 declared entries are not reported as left over.
    resolved[7].declaredOperation = ReplacementOperation::Auto;
    testing::internal::CaptureStderr();
    database.resolveOperations(resolved);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "[vesmer] texture pack database: matching the operation filters took more than 100 steps; 1 textures keep "
        "the default operation\n");
    EXPECT_EQ(resolved[7].operation, ReplacementOperation::Preload);
    // With the limit raised, the same map and database give the filter's answer: a pass that ran
    // out of work leaves nothing behind that would hold back the next one.
    database.filterWorkLimit = MaxFilterWork;
    database.resolveOperations(resolved);
    EXPECT_EQ(resolved[7].operation, ReplacementOperation::Stall);
}

// --- Resolution against a pack's files --------------------------------------------------------

// A pack that lists its files in the order given and answers for any of them.
class ListedFileSystem final : public FileSystem {
public:
    // The order given is kept, because it decides which file wins when two share an automatic key.
    explicit ListedFileSystem(std::vector<std::string> files) : m_files(std::move(files)) {}

    class Iterator final : public FileSystemIteratorImplementation {
    public:
        // Points into the file system's own vector, so an iterator is valid only while that object
        // lives and its list stays unchanged.
        Iterator(const std::vector<std::string> *files, size_t index) : m_files(files), m_index(index) {}
        // Does not check the position, so it must not be called on the end iterator, whose index
        // is one past the last file.
        const std::string &current() override { return (*m_files)[m_index]; }
        void increment() override { m_index++; }
        // The interface hands over the base type, so the cast turns an iterator of another file
        // system class into "not equal". Positions alone are compared; both iterators are expected
        // to come from one list.
        bool equals(const FileSystemIteratorImplementation &other) const override {
            auto *same = dynamic_cast<const Iterator *>(&other);
            return same != nullptr && same->m_index == m_index;
        }

    private:
        const std::vector<std::string> *m_files;
        size_t m_index;
    };

    FileSystemIterator begin() const override { return std::make_shared<Iterator>(&m_files, 0); }
    FileSystemIterator end() const override { return std::make_shared<Iterator>(&m_files, m_files.size()); }
    // Contents and sizes are never available here, so a resolution that passes these tests works
    // from names and exists() alone.
    bool load(const std::string &, uint8_t *, uint64_t) const override { return false; }
    uint64_t getSize(const std::string &) const override { return 0; }
    // An exact comparison, with letter case and slashes as listed; any normalising has to happen
    // before the call.
    bool exists(const std::string &path) const override {
        return std::find(m_files.begin(), m_files.end(), path) != m_files.end();
    }
    // Any path is answered as it is: only the resolution can keep paths inside the pack.
    std::string makeCanonical(const std::string &path) const override { return path; }

private:
    std::vector<std::string> m_files;
};

// Gathers what one call of resolvePaths yields: the entries found, the hashes whose explicit path
// led to no file, and the paths to be loaded ahead.
struct Resolution {
    ResolvedMap resolved;
    std::vector<uint64_t> missing;
    PackPathSet preload;
};

// The 2 is the pack's index, which the tests find again in `packIndex`. The file system is a
// temporary that ends with the call, so the results must not refer to it.
Resolution resolve(const ReplacementDatabase &database, std::vector<std::string> files, bool ignorePNG = false) {
    Resolution result;
    database.resolvePaths(ListedFileSystem(std::move(files)), 2, result.resolved, ignorePNG, &result.missing,
        &result.preload);
    return result;
}

// "(none)" tells a hash without a record from a record with an empty path.
std::string pathOf(const Resolution &resolution, uint64_t hash) {
    auto found = resolution.resolved.find(hash);
    return found != resolution.resolved.end() ? found->second.path : "(none)";
}

TEST(ReplacementResolutionTest, HashNamedFilesAreKeyedByTheirLowerCaseName) {
    ReplacementDatabase database;
    database.textures = {entry("", "0123456789abcdef"), entry("", "0123456789ABCDEF")};
    database.buildHashIndex();
    // The first two rows list the same files in opposite orders, and the one listed later holds
    // the key. The key is the file's name without its folder, up to the first dot, so ".old.png"
    // still counts. A .jpg and a name without an extension give no key.
    for (const auto &[files, expected] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"a/0123456789ABCDEF.dds", "b/0123456789abcdef.old.png"}, "b/0123456789abcdef.old.png"},
             {{"b/0123456789abcdef.old.png", "a/0123456789ABCDEF.dds"}, "a/0123456789ABCDEF.dds"},
             {{"0123456789abcdef.jpg", "0123456789abcdef"}, "(none)"},
         }) {
        const Resolution resolution = resolve(database, files);
        // The upper-case hash text is used as stored and finds no key; both texts name one hash,
        // which the first entry holds.
        EXPECT_EQ(resolution.resolved.size(), expected == "(none)" ? 0u : 1u);
        EXPECT_EQ(pathOf(resolution, 0x0123456789abcdef), expected);
        // An entry without a path that finds no file is not reported as missing; that list is for
        // entries that name one.
        EXPECT_TRUE(resolution.missing.empty());
    }
    database.textures = {entry("", "0123456789ABCDEF")};
    EXPECT_TRUE(resolve(database, {"0123456789abcdef.png"}).resolved.empty());
}

TEST(ReplacementResolutionTest, RiceNamesAreKeyedBetweenTheFirstHashMarkAndTheLastUnderscore) {
    ReplacementDatabase database;
    database.configuration.autoPath = ReplacementAutoPath::Rice;
    ReplacementTexture rice = entry("", "11");
    rice.hashes.rice = "abcd1234#3#1";
    ReplacementTexture other = entry("", "22");
    other.hashes.rice = "x";
    database.textures = {rice, other};
    // The first file's key runs from after the first "#" to the last "_" and is lower-cased:
    // "abcd1234#3#1". In the second name the last "_" stands before the "#", so nothing lies
    // between the marks and the hash "x" stays unfound. The path recorded has its backslash turned
    // to a slash.
    const Resolution resolution =
        resolve(database, {"dir\\NAME#ABCD1234#3#1_all.png", "NAME_ABCD#x.png", "readme.txt", "cover.jpg"});
    EXPECT_EQ(pathOf(resolution, 0x11), "dir/NAME#ABCD1234#3#1_all.png");
    EXPECT_EQ(pathOf(resolution, 0x22), "(none)");
    EXPECT_EQ(resolution.resolved.size(), 1u);
}

TEST(ReplacementResolutionTest, ExplicitPathsPreferDDSAndStayInsideThePack) {
    ReplacementDatabase database;
    // The first two entries mean the same file: slashes are turned and a known extension is
    // dropped before the look-up. The last four leave the pack by a parent step, an absolute path,
    // a parent step further in and a drive letter.
    database.textures = {entry("textures\\hud.png", "1"), entry("textures/hud", "2"), entry("gone.png", "3"),
        entry("../outside.png", "4"), entry("/etc/passwd", "5"), entry("a/../../up", "6"), entry("C:/x", "7")};
    // The files outside the pack are listed on purpose. This file system says they exist, so the
    // resolution has to turn them down by their path, not because they cannot be found.
    const std::vector<std::string> both = {"textures/hud.dds", "textures/hud.png", "../outside.png",
        "/etc/passwd.png", "a/../../up.png", "C:/x.png"};
    Resolution resolution = resolve(database, both);
    EXPECT_EQ(pathOf(resolution, 1), "textures/hud.dds");
    EXPECT_EQ(pathOf(resolution, 2), "textures/hud.dds");
    for (uint64_t outside : {4, 5, 6, 7}) {
        EXPECT_EQ(pathOf(resolution, outside), "(none)") << outside;
    }
    // Paths refused for leaving the pack count as missing just like gone.png, in the order of the
    // entries.
    EXPECT_EQ(resolution.missing, (std::vector<uint64_t>{3, 4, 5, 6, 7}));

    // Without the .dds both entries fall back to the .png, including the one written without an
    // extension.
    resolution = resolve(database, {"textures/hud.png"});
    EXPECT_EQ(pathOf(resolution, 1), "textures/hud.png");
    EXPECT_EQ(pathOf(resolution, 2), "textures/hud.png");
    // Ignoring PNG files: found, so not missing, but not recorded either.
    resolution = resolve(database, {"textures/hud.png"}, true);
    EXPECT_TRUE(resolution.resolved.empty());
    EXPECT_EQ(resolution.missing, (std::vector<uint64_t>{3, 4, 5, 6, 7}));
}

// The first two entries share the hash a1. Resolution keeps the first record, while a look-up in
// the hash index gives the later entry. The file explicit.png is in the pack, so the second entry
// loses by order, not for want of a file.
TEST(ReplacementResolutionTest, FirstRecordStaysAndPreloadCollectsOnlyResolvedPreloads) {
    ReplacementDatabase database = read(R"({
        "operationFilters": [{"wildcard": "pre/*", "operation": "preload"}],
        "textures": [
            {"hashes": {"vesmer": "00000000000000a1"}},
            {"path": "explicit.png", "hashes": {"vesmer": "00000000000000a1"}},
            {"path": "pre/declared.png", "hashes": {"vesmer": "00000000000000a2"}, "operation": "stream"},
            {"path": "pre/auto.png", "hashes": {"vesmer": "00000000000000a3"}, "shift": "none"}
        ]
    })");
    const Resolution resolution =
        resolve(database, {"pre/00000000000000a1.png", "explicit.png", "pre/declared.png", "pre/auto.png"});
    ASSERT_EQ(resolution.resolved.size(), 3u);
    // The filter is matched against the path found, pre/00000000000000a1.png, as the entry itself
    // names none. The declared codes stay Auto beside the resolved ones, so that a later pass can
    // decide anew.
    const ResolvedReplacement &first = resolution.resolved.at(0xa1);
    EXPECT_EQ(first.path, "pre/00000000000000a1.png");
    EXPECT_EQ(first.packIndex, 2u);
    EXPECT_EQ(first.operation, ReplacementOperation::Preload);
    EXPECT_EQ(first.declaredOperation, ReplacementOperation::Auto);
    EXPECT_EQ(first.shift, ReplacementShift::Half);
    EXPECT_EQ(first.declaredShift, ReplacementShift::Auto);
    EXPECT_EQ(resolution.resolved.at(0xa2).operation, ReplacementOperation::Stream);
    EXPECT_EQ(resolution.resolved.at(0xa3).shift, ReplacementShift::None);
    // The declared Stream keeps pre/declared.png out although the preload filter matches its path.
    // The parentheses shield the comma from the macro.
    EXPECT_EQ(resolution.preload, (PackPathSet{"pre/00000000000000a1.png", "pre/auto.png"}));

    // A changed default reaches the automatic entries alone.
    ResolvedMap resolved = resolution.resolved;
    database.operationFilters.clear();
    database.configuration.defaultOperation = ReplacementOperation::Stall;
    database.configuration.defaultShift = ReplacementShift::None;
    // The passes go by the declared codes, not by the resolved ones. Going by the resolved ones
    // would leave a1 at Preload, since that no longer reads as Auto.
    database.resolveOperations(resolved);
    database.resolveShifts(resolved);
    EXPECT_EQ(resolved.at(0xa1).operation, ReplacementOperation::Stall);
    EXPECT_EQ(resolved.at(0xa1).shift, ReplacementShift::None);
    EXPECT_EQ(resolved.at(0xa2).operation, ReplacementOperation::Stream);
}

TEST(ReplacementResolutionTest, AnotherAutoPathResolvesExplicitPathsOnly) {
    ReplacementDatabase database;
    // With this code neither naming convention applies: 00000000000000a1.png lies in the pack, yet
    // the entry without a path finds nothing. The explicit b.png is found as usual.
    database.configuration.autoPath = 2;
    database.textures = {entry("", "00000000000000a1"), entry("b.png", "b")};
    const Resolution resolution = resolve(database, {"00000000000000a1.png", "b.png"});
    EXPECT_EQ(resolution.resolved.size(), 1u);
    EXPECT_EQ(pathOf(resolution, 0xb), "b.png");
}

TEST(ReplacementResolutionTest, PathHelpers) {
    // Dropping an extension ignores its letter case and leaves the rest of the path as it is. An
    // extension that is not a replacement's stays on.
    EXPECT_EQ(removeKnownExtension("a/B.PNG"), "a/B");
    EXPECT_EQ(removeKnownExtension("a.dds"), "a");
    EXPECT_EQ(removeKnownExtension("a.jpg"), "a.jpg");
    EXPECT_EQ(removeKnownExtension(".png"), "");
    EXPECT_TRUE(isReplacementExtension(".dds"));
    // This check is strict about case and wants the dot, so a caller with a raw file name has to
    // lower-case the extension first.
    EXPECT_FALSE(isReplacementExtension(".DDS"));
    EXPECT_FALSE(isReplacementExtension("png"));
    // Bytes outside ASCII pass through unchanged, so a UTF-8 name is not damaged.
    EXPECT_EQ(toLowerAscii("AbC/Ä"), "abc/Ä");
    EXPECT_TRUE(endsWith("abc", "bc"));
    // A suffix longer than the text must give false before any position is computed from the
    // difference of the lengths.
    EXPECT_FALSE(endsWith("c", "bc"));
}

// Resolving a pack's entries in bulk gives what each entry's own resolution gives.
TEST(ReplacementDatabaseTest, BulkResolutionAgreesWithResolvingEachPath) {
    ReplacementDatabase database = read(R"({
        "configuration": {"defaultOperation": "stream", "defaultShift": "half"},
        "operationFilters": [{"wildcard": "*", "operation": "stall"}, {"wildcard": "ui/*", "operation": "preload"},
            {"wildcard": "*.dds", "operation": "stream"}, {"wildcard": "ui/?.png", "operation": "stall"},
            {"wildcard": "ui/*", "operation": "preload"}],
        "shiftFilters": [{"wildcard": "*b*", "shift": "none"}, {"wildcard": "hud/a.png", "shift": "half"}]
    })");
    // Each path is its own file in the pack, and none has a .dds beside its .png, so the resolved
    // paths equal these.
    const std::vector<std::string> paths = {"ui/a.png", "ui/bb.png", "ui/c.dds", "hud/a.png", "hud/b.png", "x.png"};
    for (size_t i = 0; i < paths.size(); i++) {
        // Hashes count from 1, so entry i is found again at i + 1 in the checks below.
        database.textures.push_back(entry(paths[i], hashToText(i + 1)));
    }
    database.buildHashIndex();
    Resolution resolution = resolve(database, paths);
    ASSERT_EQ(resolution.resolved.size(), paths.size());
    for (auto &[hash, resolved] : resolution.resolved) {
        SCOPED_TRACE(resolved.path);
        EXPECT_EQ(resolved.operation, database.resolveOperation(resolved.path, ReplacementOperation::Auto));
        EXPECT_EQ(resolved.shift, database.resolveShift(resolved.path, ReplacementShift::Auto));
        // 99 is no valid code. Both bulk passes below must overwrite it, so values left over from
        // resolvePaths cannot pass for their result.
        resolved.operation = resolved.shift = 99;
    }
    database.resolveOperations(resolution.resolved);
    database.resolveShifts(resolution.resolved);
    const uint32_t operations[] = {ReplacementOperation::Preload, ReplacementOperation::Preload,
        ReplacementOperation::Preload, ReplacementOperation::Stall, ReplacementOperation::Stall,
        ReplacementOperation::Stall};
    // "*b*" gives None to ui/bb.png and hud/b.png. For hud/a.png its own filter says Half, and the
    // others take the default, which is Half too.
    const uint32_t shifts[] = {ReplacementShift::Half, ReplacementShift::None, ReplacementShift::Half,
        ReplacementShift::Half, ReplacementShift::None, ReplacementShift::Half};
    for (size_t i = 0; i < paths.size(); i++) {
        SCOPED_TRACE(paths[i]);
        EXPECT_EQ(resolution.resolved.at(i + 1).operation, operations[i]);
        EXPECT_EQ(resolution.resolved.at(i + 1).shift, shifts[i]);
    }
}

// --- Keys a pack chooses to flood the tables a load fills -------------------------------------

// Under a fixed hash every key chosen to collide lands in one bucket, and each insertion and
// look-up walks all of them; keyed per process, they spread as any keys do, a handful in the
// fullest bucket.
constexpr size_t FloodKeys = 1500;
// Leaves room for chance clusters but is far below the 1500 a single shared bucket would hold, so
// the test does not depend on one particular spread.
constexpr size_t FloodBucketBound = 16;

// File names whose keys under the automatic convention (lower-cased) share one std::hash value
// spread over the listing's map, and the resolution still finds a file by its key there.
TEST(PackFileListingTest, NamesChosenToCollideUnderTheConventionSpreadOverItsMap) {
    // Nothing a path or the conventions read specially, and no capitals.
    std::string forbidden = "/\\.#_";
    // A slash or backslash would split the name into folders, a dot would end the key, and "#" or
    // "_" would move the marks of the rice form. A capital would be lower-cased and so change the
    // key and its hash value.
    for (char c = 'A'; c <= 'Z'; c++) {
        forbidden += c;
    }
    const std::vector<std::string> keys = fh_test::lower_case_collisions(FloodKeys, "", "", forbidden);
    struct Row {
        uint32_t autoPath;
        const char *before, *after; // around the key in the file's name
    };
    // The same keys are wrapped as each convention expects: "KEY.png" for the first,
    // "pack#KEY_all.dds" for the second. Both must give KEY back.
    for (const Row &row :
        {Row{ReplacementAutoPath::Vesmer, "", ".png"}, Row{ReplacementAutoPath::Rice, "pack#", "_all.dds"}}) {
        SCOPED_TRACE(row.autoPath);
        // A new folder for each convention, so the first round's files do not count in the second.
        fh_test::TempFolder folder;
        for (const std::string &key : keys) {
            ASSERT_TRUE(fh_test::write_file(folder.file(row.before + key + row.after), {'x'}));
        }
        // Uses a real directory, so the names pass through the same listing as a pack on disk.
        const FileSystemDirectory pack(folder.path());
        const PackFileListing listing = listPackFiles(pack, row.autoPath);
        EXPECT_EQ(listing.files.size(), FloodKeys);
        // As many keys as files: no two names were reduced to the same key. Without this, a small
        // bucket could come from lost entries.
        EXPECT_EQ(listing.byAutoKey.size(), FloodKeys);
        EXPECT_LE(fh_test::largest_bucket(listing.byAutoKey), FloodBucketBound);

        ReplacementDatabase database;
        database.configuration.autoPath = row.autoPath;
        // The key stands in both hash fields, so the entry is found under either convention. It
        // need not be hexadecimal, so the number it parses to is not predicted; the record is
        // fetched as the map's single element.
        ReplacementTexture texture = entry("", keys.back());
        texture.hashes.rice = keys.back();
        database.textures = {texture};
        ResolvedMap resolved;
        // The lists of missing hashes and of preloads are optional; null leaves them out.
        database.resolvePaths(pack, 0, resolved, false, nullptr, nullptr);
        ASSERT_EQ(resolved.size(), 1u);
        EXPECT_EQ(resolved.begin()->second.path, row.before + keys.back() + row.after);
    }
}

// Texture hashes chosen as multiples of the bucket counts a standard table of them passes through
// last spread over the database's index as any hashes do.
TEST(ReplacementDatabaseTest, HashesChosenAsBucketMultiplesSpreadOverTheIndex) {
    // The step is the product of the last two bucket counts, so each hash is a multiple of both.
    // Where an integer hashes to itself and the bucket is the remainder, all of them would fall
    // into bucket 0 before and after the last growth.
    const fh_test::BucketCounts buckets = fh_test::growth_bucket_counts(FloodKeys);
    std::string text = R"({"textures": [)";
    for (uint64_t hash : fh_test::identity_hash_collisions(FloodKeys, buckets.before * buckets.last)) {
        // The text's last character tells whether this is the first element: it is the opening
        // bracket then and a closing brace afterwards.
        text += std::string(text.back() == '[' ? "" : ",") + R"({"hashes": {"vesmer": ")" + hashToText(hash) +
            R"("}})";
    }
    text += "]}";
    ReplacementDatabase database;
    std::string error;
    ASSERT_TRUE(ReplacementDatabase::fromText(text, database, error)) << error;
    // The hashes are distinct, so each must have its own place in the index; the bucket check
    // below would mean little if some had been dropped.
    EXPECT_EQ(database.hashIndex.size(), FloodKeys);
    EXPECT_LE(fh_test::largest_bucket(database.hashIndex), FloodBucketBound);
}

} // namespace
} // namespace Vesmer

// The reader of record files without the text's tree: what a shape keeps of a document, the
// records it hands over one at a time, and faults reported as the whole-tree parse reports them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json_records.h"
#include "kalvo/json_input.h"
#include "support/wide_json.h"

namespace json_records_test {

using namespace Vesmer;
using nlohmann::json;

constexpr int ItemList = 7;
constexpr int NameList = 8;

// {"single": value, "vector": first three, "object": {"a"}, "items": records of {"id", "vector",
// "inner": {"x"}}, "names": records of values}
const JsonShape &testShape() {
    static const JsonShapePtr shape = [] {
        const JsonShapePtr leaf = JsonShape::leaf();
        const JsonShapePtr vector = JsonShape::array(leaf, 3);
        const JsonShapePtr item =
            JsonShape::object({{"id", leaf}, {"vector", vector}, {"inner", JsonShape::object({{"x", leaf}})}});
        return JsonShape::object({{"single", leaf},
            {"vector", vector},
            {"object", JsonShape::object({{"a", leaf}})},
            {"items", JsonShape::records(item, ItemList)},
            {"names", JsonShape::records(leaf, NameList)}});
    }();
    return *shape;
}

// The values of a tree, containers included.
size_t valuesOf(const json &value) {
    size_t count = 1;
    if (value.is_structured()) {
        for (const json &element : value) {
            count += valuesOf(element);
        }
    }
    return count;
}

// Keeps what it is handed, as "list:element" texts, and ends a list after `limit` records.
struct KeepingSink final : JsonRecordSink {
    void beginList(int list) override {
        events.push_back("begin " + std::to_string(list));
        taken = 0;
    }
    bool record(int list, const json &element) override {
        events.push_back(std::to_string(list) + ":" + element.dump());
        largest = std::max(largest, valuesOf(element));
        return ++taken < limit;
    }

    std::vector<std::string> events;
    size_t largest = 0; // values of the largest record handed over
    size_t limit = SIZE_MAX;
    size_t taken = 0;
};

struct Reading {
    bool read = false;
    std::string rest; // the pruned tree, dumped (numbers keep their kind: 1, 1.0, -1)
    std::vector<std::string> events;
    std::string error;
};

Reading readText(const std::string &text, size_t limit = SIZE_MAX) {
    Reading reading;
    KeepingSink sink;
    sink.limit = limit;
    json rest;
    reading.read = readJsonRecords(text, testShape(), sink, rest, reading.error);
    reading.rest = rest.dump();
    reading.events = sink.events;
    return reading;
}

TEST(JsonRecordsTest, OnlyWhatTheShapeReadsIsKeptAndContainersWhereValuesBelongAreKeptEmpty) {
    struct Row {
        const char *text;
        const char *rest;
        std::vector<std::string> events;
        bool keysRepeat = false; // a tree keeps only the last, so it is read from the text alone
    };
    const Row rows[] = {
        {R"({"other": [1, 2, {"single": 3}], "single": "x"})", R"({"single":"x"})", {}},
        {R"({"single": [1, [2]], "object": {"a": {"b": 1}, "c": [1]}})", R"({"object":{"a":{}},"single":[]})", {}},
        {R"({"single": 1.0, "vector": [-1, 2.5, null, true], "object": [{"a": 1}]})",
            R"({"object":[],"single":1.0,"vector":[-1,2.5,null]})", {}},
        {R"({"vector": [[1, 2], {"a": 1}], "object": 5})", R"({"object":5,"vector":[[],{}]})", {}},
        {R"({"items": [{"id": 1, "junk": [1, 2], "inner": {"x": [3], "y": 4}}, 2, [5]], "names": ["n", {"a": 1}]})",
            R"({"items":[],"names":[]})",
            {"begin 7", R"(7:{"id":1,"inner":{"x":[]}})", "7:2", "7:[]", "begin 8", R"(8:"n")", "8:{}"}},
        // A list under something else than an array is only its kind: no records, no list begun.
        {R"({"items": {"id": 1}, "names": "n"})", R"({"items":{},"names":"n"})", {}},
        // A key given again counts with its last value, whole.
        {R"({"single": 1, "single": [2], "object": {"a": 1}, "object": {}})", R"({"object":{},"single":[]})", {},
            true},
        {R"({"items": [{"id": 1}], "items": [{"id": 2}], "items": 3})", R"({"items":3})",
            {"begin 7", R"(7:{"id":1})", "begin 7", R"(7:{"id":2})"}, true},
        {"[1, [2], {}]", "[]", {}},
        {R"("text")", R"("text")", {}},
        {"-5", "-5", {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        const Reading reading = readText(row.text);
        ASSERT_TRUE(reading.read) << reading.error;
        EXPECT_EQ(reading.rest, row.rest);
        EXPECT_EQ(reading.events, row.events);
        if (!row.keysRepeat) {
            KeepingSink sink;
            json rest;
            readJsonRecords(json::parse(row.text), testShape(), sink, rest);
            EXPECT_EQ(rest.dump(), row.rest);
            EXPECT_EQ(sink.events, row.events);
        }
    }
}

// A wide document of about 1.4 MiB: at no time does the reader hold more than the pruned document
// and one record's tree, whatever the arrays under keys it does not read, under single values and
// past the elements it reads.
TEST(JsonRecordsTest, AWideDocumentIsReadARecordAtATime) {
    const std::string zeros = fh_test::zeroElements(16);
    std::string text = R"({"other": [)" + zeros + R"(], "single": [)" + zeros + R"(], "items": [)";
    for (int i = 0; i < 3; i++) {
        text += std::string(i ? "," : "") + R"({"id": )" + std::to_string(i) + R"(, "junk": [)" + zeros +
            R"(], "vector": [1, 2, 3, )" + zeros + R"(], "inner": {"x": "x", "y": [)" + zeros + "]}}";
    }
    text += "]}";
    ASSERT_GT(text.size(), size_t(1) << 20);
    KeepingSink sink;
    json rest;
    std::string error;
    ASSERT_TRUE(readJsonRecords(text, testShape(), sink, rest, error)) << error;
    EXPECT_EQ(rest.dump(), R"({"items":[],"single":[]})");
    ASSERT_EQ(sink.events.size(), 4u);
    EXPECT_EQ(sink.events[3], R"(7:{"id":2,"inner":{"x":"x"},"vector":[1,2,3]})");
    EXPECT_EQ(sink.largest, 8u); // the object, its id, the vector and three numbers, inner and x
    EXPECT_LE(valuesOf(rest), 3u);
}

TEST(JsonRecordsTest, ASinkThatEndsAListSkipsTheRestOfThatOccurrenceOnly) {
    const Reading reading =
        readText(R"({"items": [{"id": 1}, {"id": 2}, {"id": 3}], "names": ["a", "b"], "items": [{"id": 4}]})", 1);
    ASSERT_TRUE(reading.read) << reading.error;
    const std::vector<std::string> expected = {
        "begin 7", R"(7:{"id":1})", "begin 8", R"(8:"a")", "begin 7", R"(7:{"id":4})"};
    EXPECT_EQ(reading.events, expected);
}

// A record list bounded by count hands over at most its bound of elements: the element past it
// ends the reading there, with a message naming the list and the bound, whatever follows (a
// syntax error further on is not looked for). The tree's reading stops at the same element.
TEST(JsonRecordsTest, ABoundedListEndsTheReadingAtTheElementPastItsBound) {
    constexpr int Bounded = 3;
    static const JsonShapePtr shape = JsonShape::object({{"items", JsonShape::records(JsonShape::leaf(), Bounded,
        "items", 2)}, {"other", JsonShape::records(JsonShape::leaf(), 4)}});
    struct Row {
        std::string text;
        std::vector<std::string> events;
        JsonRecordsFault fault;
    };
    const std::string unbounded = "[" + fh_test::zeroElements(12) + "]"; // 4,096 elements, no bound
    const Row rows[] = {
        {R"({"items": [1, 2]})", {"begin 3", "3:1", "3:2"}, JsonRecordsFault::None},
        {R"({"items": []})", {"begin 3"}, JsonRecordsFault::None},
        {R"({"items": [1, 2, {}], "other": []})", {"begin 3", "3:1", "3:2"}, JsonRecordsFault::TooManyRecords},
        {R"({"items": [1, 2, 3, 4, 5] x)", {"begin 3", "3:1", "3:2"}, JsonRecordsFault::TooManyRecords},
        {R"({"items": [[1, 2, 3], {"a": [4, 5, 6]}]})", {"begin 3", "3:[]", "3:{}"}, JsonRecordsFault::None},
        // Each occurrence of a key given again is bounded alone.
        {R"({"items": [1, 2], "items": [3, 4]})", {"begin 3", "3:1", "3:2", "begin 3", "3:3", "3:4"},
            JsonRecordsFault::None},
        {R"({"items": [1, 2, 3], "items": []})", {"begin 3", "3:1", "3:2"}, JsonRecordsFault::TooManyRecords},
        {R"({"items": 5, "other": )" + unbounded + "}", {"begin 4"}, JsonRecordsFault::None},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text.substr(0, 80));
        KeepingSink sink;
        json rest;
        std::string error;
        JsonRecordsFault fault = JsonRecordsFault::Malformed;
        const bool read = readJsonRecords(row.text, *shape, sink, rest, error, &fault);
        EXPECT_EQ(read, row.fault == JsonRecordsFault::None);
        EXPECT_EQ(fault, row.fault);
        EXPECT_EQ(error, read ? "" : "\"items\" holds more than 2 elements");
        std::vector<std::string> events = sink.events;
        if (row.events.size() == 1 && row.events[0] == "begin 4") {
            EXPECT_EQ(events.size(), 4097u);
            events.resize(1);
        }
        EXPECT_EQ(events, row.events);
    }
    // The tree of an over-long list: refused at the same element.
    KeepingSink sink;
    json rest;
    std::string error;
    EXPECT_FALSE(readJsonRecords(json::parse(R"({"items": [1, 2, 3, 4]})"), *shape, sink, rest, &error));
    EXPECT_EQ(error, "\"items\" holds more than 2 elements");
    EXPECT_EQ(sink.events, (std::vector<std::string>{"begin 3", "3:1", "3:2"}));
    KeepingSink atBound;
    EXPECT_TRUE(readJsonRecords(json::parse(R"({"items": [1, 2]})"), *shape, atBound, rest, &error));
    EXPECT_EQ(rest.dump(), R"({"items":[]})");
    // Faults of the text keep their kind.
    JsonRecordsFault fault = JsonRecordsFault::None;
    EXPECT_FALSE(readJsonRecords(R"({"items": [1, 2)", *shape, sink, rest, error, &fault));
    EXPECT_EQ(fault, JsonRecordsFault::Malformed);
    EXPECT_FALSE(readJsonRecords(std::string(65, '[') + std::string(65, ']'), *shape, sink, rest, error, &fault));
    EXPECT_EQ(fault, JsonRecordsFault::Malformed);
}

// Texts the reader refuses get the whole-tree parse's own message, the nesting bound included
// (also under keys it does not read).
TEST(JsonRecordsTest, FaultsAreReportedAsTheWholeTreeParseReportsThem) {
    const std::string deep = std::string(64, '[') + std::string(64, ']');
    const std::string texts[] = {
        "",
        "{",
        R"({"single": 1} x)",
        "[1,]",
        R"({"single": /* no comments */ 1})",
        R"({"single": 1e400})",
        "{\"single\": \"\xff\"}",
        R"({"items": [{"id": 1}, {"id": 2)",
        R"({"other": )" + deep + "}",
        R"({"other": )" + deep.substr(1, 126) + "}", // 64 levels: read
    };
    for (const std::string &text : texts) {
        SCOPED_TRACE(text);
        json document;
        std::string treeError;
        const bool parsed = kalvo::parse_json(text, document, treeError);
        const Reading reading = readText(text);
        EXPECT_EQ(reading.read, parsed);
        EXPECT_EQ(reading.error, treeError);
    }
    EXPECT_NE(readText(R"({"other": )" + deep + "}").error.find("nested deeper than 64 levels"), std::string::npos);
}

} // namespace json_records_test

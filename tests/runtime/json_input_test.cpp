// The depth-bounded reading of JSON from outside: arrays and objects nested up to
// the limit are read, one level more is refused with a message, and brackets
// that are text do not count.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "kalvo/json_input.h"

namespace json_input_test {
namespace {

// Openers followed by as many closers: a depth of 2 gives [[]].
std::string arrays(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonInputTest, NestingUpToTheLimitIsReadAndOneLevelMoreIsRefused) {
    struct Case {
        const char* name;
        std::string text;
        bool taken;
    };
    // 63 objects wrapped around an innermost empty one make 64 levels; the next case adds an array
    // around them to reach 65.
    const std::string objects64 = [] {
        std::string t;
        for (int i = 0; i < 63; ++i) t += "{\"a\":";
        t += "{}";
        for (int i = 0; i < 63; ++i) t += "}";
        return t;
    }();
    // The escaped backslash closes its string, so the 64 arrays after it sit inside the outer one
    // and reach level 65. Leading closers must not push the count below zero: starting from -4, 65
    // openers would only reach 61.
    const Case cases[] = {
        {"64 arrays", arrays(64), true},
        {"65 arrays", arrays(65), false},
        {"64 objects", objects64, true},
        {"65 objects", "[" + objects64 + "]", false},
        {"a million arrays", arrays(1000000), false},
        {"brackets in a string", "[\"" + std::string(100, '[') + "\"]", true},
        {"an escaped quote keeps the string open", "[\"\\\"" + std::string(100, '{') + "\"]", true},
        {"an escaped backslash ends before the quote", "[\"\\\\\"," + arrays(64) + "]", false},
        {"closers first lend no depth", "]]]]" + arrays(65), false},
        {"64 levels one after another", arrays(64) + arrays(64), true},
        {"64 levels side by side", "[" + arrays(63) + "," + arrays(63) + "]", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only depth is judged here: two arrays in a row are not one JSON document, yet they pass.
        const std::string error = kalvo::json_depth_error(c.text);
        EXPECT_EQ(error.empty(), c.taken) << error;
        if (!c.taken) {
            EXPECT_NE(error.find("nested deeper than 64 levels"), std::string::npos) << error;
        }
    }
}

TEST(JsonInputTest, ParsingRefusesDeepAndBrokenTextsAndLeavesTheDocument) {
    struct Case {
        const char* name;
        std::string text;
        const char* error;  // a part of the message; empty when the text is read
    };
    // Byte 64 counts from zero and is the position of the 65th opening bracket, the first one over
    // the limit.
    const Case cases[] = {
        {"a document", R"({"a": [1, 2, {"b": null}]})", ""},
        {"too deep", arrays(100000), "nested deeper than 64 levels (at byte 64)"},
        {"broken", R"({"a": )", "parse error"},
        {"a comment", "// note\n{}", "parse error"},
        {"empty", "", "parse error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A known starting value, so that a refused text can be shown to leave the document
        // untouched.
        nlohmann::json document = "before";
        std::string error;
        const bool read = kalvo::parse_json(c.text, document, error);
        // The check without a result must reach the same verdict as the full parse.
        EXPECT_EQ(kalvo::accept_json(c.text), read);
        if (std::string(c.error).empty()) {
            EXPECT_TRUE(read) << error;
            EXPECT_EQ(document, nlohmann::json::parse(c.text));
        } else {
            EXPECT_FALSE(read);
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            EXPECT_EQ(document, "before");
        }
    }
}

}  // namespace
}  // namespace json_input_test

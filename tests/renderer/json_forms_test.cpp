/*
 * Checks how float vectors, tile descriptors and texture images are written to JSON and read back.
 * Written values are compared with their exact dumped text, then read again to show that nothing
 * is lost. Reading is also given unusual input: missing or surplus elements, absent keys, wrong
 * types and numbers too large for the field. Refusals are recognised by a fragment of the JSON
 * library's exception message.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/json_forms.h"

namespace json_forms_test {

using namespace Vesmer;
using nlohmann::json;

// Runs the read and hands back the exception's message. The fallback text contains none of the
// fragments searched for, so a read that wrongly succeeds fails its check. Exceptions of other
// types pass through.
template <typename Read>
std::string failureOf(Read read) {
    try {
        read();
    } catch (const json::exception& error) {
        return error.what();
    }
    return "no failure";
}

TEST(JsonForms, FloatVectorsWriteTheWidenedFloat) {
    EXPECT_EQ(writeVec3Json({0.03f, 1.0f, -2.5f}).dump(), "[0.029999999329447746,1.0,-2.5]");
    EXPECT_EQ(writeVec4Json({0.0f, 0.5f, 1.0f, 0.1f}).dump(), "[0.0,0.5,1.0,0.10000000149011612]");
    // Widening to double is exact and the dump has enough digits to restore that double, so
    // narrowing gives back the same float.
    const Float4 v{0.1f, -3.0f, 1e-7f, 12345.678f};
    EXPECT_EQ(readVec4Json(json::parse(writeVec4Json(v).dump())), v) << "the text form reads back exactly";
}

TEST(JsonForms, FloatVectorReading) {
    EXPECT_EQ(readVec3Json(json::parse("[1, 2, 3, 4]")), (Float3{1, 2, 3})) << "extra elements are ignored";
    EXPECT_EQ(readVec3Json(json::parse("[true, false, 18446744073709551615]")), (Float3{1, 0, 18446744073709551615.0f}));
    // 1e300 is beyond the float range, so it becomes infinity and raises no error.
    EXPECT_EQ(readVec3Json(json::parse("[1e300, -1e300, 0]")).x, std::numeric_limits<float>::infinity());
    EXPECT_EQ(readVec4Json(json::parse("[1, 2, 3, -4]")).w, -4.0f);

    EXPECT_NE(failureOf([] { readVec3Json(json::parse("[1, 2]")); }).find("array index 2 is out of range"),
              std::string::npos);
    EXPECT_NE(failureOf([] { readVec4Json(json::parse("[1, 2, 3]")); }).find("array index 3 is out of range"),
              std::string::npos);
    EXPECT_NE(failureOf([] { readVec3Json(json::parse("{\"x\": 1}")); }).find("cannot use at() with object"),
              std::string::npos);
    EXPECT_NE(failureOf([] { readVec3Json(json::parse("[1, \"2\", 3]")); }).find("type must be number, but is string"),
              std::string::npos);
}

TEST(JsonForms, TileDescriptorRoundTripsWithSortedKeys) {
    TileDescriptor tile;
    tile.fmt = 2;
    tile.siz = 1;
    tile.line = 0x1FF;
    tile.tmem = 0x100;
    tile.palette = 15;
    tile.cms = 2;
    tile.cmt = 1;
    tile.masks = 5;
    tile.maskt = 6;
    tile.shifts = 11;
    tile.shiftt = 15;
    tile.uls = 0xFFF;
    tile.ult = 4;
    tile.lrs = 0x7C;
    tile.lrt = 0xFFFF;
    // The library's default object keeps its keys sorted, so the expected text is alphabetical
    // whatever the order of assignment.
    const json written = writeTileDescriptorJson(tile);
    EXPECT_EQ(written.dump(),
              "{\"cms\":2,\"cmt\":1,\"fmt\":2,\"line\":511,\"lrs\":124,\"lrt\":65535,\"masks\":5,\"maskt\":6,"
              "\"palette\":15,\"shifts\":11,\"shiftt\":15,\"siz\":1,\"tmem\":256,\"uls\":4095,\"ult\":4}");
    EXPECT_EQ(readTileDescriptorJson(written), tile);

    // The address has its top bit set; it must be written as unsigned, or the text would show a
    // negative number.
    RDPImage image{0x80123450u, 4, 1, 320};
    EXPECT_EQ(writeTextureImageJson(image).dump(), "{\"address\":2148676688,\"fmt\":4,\"siz\":1,\"width\":320}");
    EXPECT_EQ(readTextureImageJson(writeTextureImageJson(image)), image);
}

TEST(JsonForms, RecordReadingDefaultsAndCutsToTheFieldWidth) {
    struct Row {
        const char* text;
        uint8_t fmt;
        uint16_t tmem;
        uint16_t uls;
    };
    // Integers keep their low bits: 300 - 256 = 44 in eight bits, and 65537 - 65536 = 1 in
    // sixteen. -2.5 truncates to -2, which wraps to 0xFFFE.
    const Row rows[] = {
        {R"({"fmt": 300, "tmem": 7, "uls": 1})", 44, 7, 1},
        {R"({"fmt": 2})", 2, 0, 0},                                   // absent keys read 0
        {R"({"fmt": -1, "tmem": 65537})", 255, 1, 0},                 // wrap to the width
        {R"({"fmt": 3.9, "tmem": -2.5, "uls": 1e300})", 3, 0xFFFE, 0xFFFF},  // floats truncate, saturate
        {R"({"fmt": true, "uls": -1e300})", 1, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        const TileDescriptor tile = readTileDescriptorJson(json::parse(r.text));
        EXPECT_EQ(tile.fmt, r.fmt);
        EXPECT_EQ(tile.tmem, r.tmem);
        EXPECT_EQ(tile.uls, r.uls);
    }
    // 4294967301 is 2^32 + 5, so 32 bits keep 5.
    EXPECT_EQ(readTextureImageJson(json::parse(R"({"address": 4294967301})")).address, 5u);
    EXPECT_NE(failureOf([] { readTileDescriptorJson(json::parse("[1]")); }).find("cannot use value() with array"),
              std::string::npos);
    // The default of 0 covers absent keys only; a present key of the wrong type throws.
    EXPECT_NE(failureOf([] { readTextureImageJson(json::parse(R"({"fmt": "RGBA"})")); })
                  .find("type must be number, but is string"),
              std::string::npos);
}

} // namespace
